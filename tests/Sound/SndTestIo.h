#pragma once
// File reads need the I/O layer started, once per process.
#include "Base/os/ExeIo.h"

inline void SndTestIoInit() {
    static const bool started = (ExeIoInit(), true);
    (void)started;
}
