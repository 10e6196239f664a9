#include "App/AppMain.h"

#include <cstdio>

int ClientMain(int argc, char** argv) {
    (void)argc;
    (void)argv;
    std::printf("Tolvanir client: start-up sequence not yet available; exiting.\n");
    return 0;
}
