#pragma once
#include <chrono>
#include <string>
#include <thread>

#include "Platform/PlatFile.h"

// A released volume closes its OS file once the queued work has run: waits
// until the file can be opened exclusively again. False on a time-out.
inline bool WaitFileClosed(const std::string& path) {
    for (int i = 0; i < 30000; ++i) {
        int fd = -1;
        if (PlatFileOpen(path.c_str(), PLAT_OPEN_WRITE, &fd) == 0) {
            PlatFileClose(fd);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}
