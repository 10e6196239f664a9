#include "Platform/PlatThread.h"

#include <unistd.h>

void PlatThreadParkForever() {
    for (;;)
        pause();
}
