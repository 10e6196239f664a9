#include "App/AppMain.h"

int main(int argc, char** argv) {
    return ClientProcessMain(argc, argv);
}
