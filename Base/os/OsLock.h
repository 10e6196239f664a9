#pragma once
// Re-entrant locks: every module lock of the program is one of these.
#include <mutex>

struct CritSect {
    std::recursive_mutex mutex;
};

// For locks inside raw memory; static and member locks are ready as built.
void CritSectInit(CritSect* cs);
void CritSectDelete(CritSect* cs);
void CritSectEnter(CritSect* cs);
void CritSectLeave(CritSect* cs);

class CritSectLock {
public:
    explicit CritSectLock(CritSect* cs) : m_cs(cs) { CritSectEnter(cs); }
    ~CritSectLock() { CritSectLeave(m_cs); }
    CritSectLock(const CritSectLock&) = delete;
    CritSectLock& operator=(const CritSectLock&) = delete;

private:
    CritSect* m_cs;
};
