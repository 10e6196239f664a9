#include "App/AppMain.h"
#include "Archive/DnModules.h"

int main(int argc, char** argv) {
    static ClientModules modules = *ClientDefaultModules();
    DnPlugClientModules(&modules);
    ClientSetModules(&modules);
    return ClientProcessMain(argc, argv);
}
