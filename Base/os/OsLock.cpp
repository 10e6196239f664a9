#include "Base/os/OsLock.h"

#include <new>

void CritSectInit(CritSect* cs) {
    new (cs) CritSect;
}

void CritSectDelete(CritSect* cs) {
    cs->~CritSect();
}

void CritSectEnter(CritSect* cs) {
    cs->mutex.lock();
}

void CritSectLeave(CritSect* cs) {
    cs->mutex.unlock();
}
