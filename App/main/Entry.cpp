#include "App/AppMain.h"
#include "Archive/DnModules.h"
#include "Archive/InModules.h"

int main(int argc, char** argv) {
    static ClientModules modules = *ClientDefaultModules();
    InPlugClientModules(&modules);
    DnPlugClientModules(&modules);
    ClientSetModules(&modules);
    return ClientProcessMain(argc, argv);
}
