/*
 * Sets the client modules first, then runs the client process.
 */
#include "App/AppMain.h"
#include "Program/ClientProgram.h"

int main(int argc, char** argv) {
    ClientSetModules(ClientProgramModules());
    return ClientProcessMain(argc, argv);
}
