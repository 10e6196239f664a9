#pragma once
#include <mutex>

#include "Base/os/ExeIo.h"

inline void OsTestInit() {
    static std::once_flag once;
    std::call_once(once, [] { ExeIoInit(); });
}
