#include "App/AppMain.h"

int main(int argc, char** argv) {
    return ClientMain(argc, argv);
}
