/*
 * Registers the client's modules first, then hands control to the process main.
 */
#include "App/AppMain.h"
#include "App/main/ClientProgram.h"

int main(int argc, char** argv) {
    ClientSetModules(ClientProgramModules());
    return ClientProcessMain(argc, argv);
}
