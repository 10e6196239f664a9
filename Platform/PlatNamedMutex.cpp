#include "Platform/PlatNamedMutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <string>

#include "Platform/PlatThread.h"

struct PlatNamedMutex {
    int fd = -1;
    bool held = false;
};

namespace {

std::mutex s_folderLock;
std::string s_folder;

std::string Folder() {
    std::lock_guard<std::mutex> lock(s_folderLock);
    if (s_folder.empty()) {
        const char* run = std::getenv("XDG_RUNTIME_DIR");
        if (run && *run)
            s_folder = std::string(run) + "/tolvanir-locks";
        else
            s_folder = "/tmp/tolvanir-locks-" + std::to_string(getuid());
    }
    return s_folder;
}

// The folder must be ours and closed to everyone else.
bool PrivateFolder(const std::string& folder) {
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st{};
    if (lstat(folder.c_str(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 077) != 0) {
        errno = EACCES;
        return false;
    }
    return true;
}

std::string FileName(const char* name) {
    std::string out;
    for (const char* p = name; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '_' || c == '.') {
            out += static_cast<char>(c);
        } else {
            char buf[4];
            std::snprintf(buf, sizeof(buf), "%%%02X", c);
            out += buf;
        }
    }
    if (out.size() > 200) {  // keep within the file-name limit, still unique
        uint64_t h = 1469598103934665603ull;
        for (const char* p = name; *p; ++p)
            h = (h ^ static_cast<unsigned char>(*p)) * 1099511628211ull;
        char buf[20];
        std::snprintf(buf, sizeof(buf), "~%016llx", static_cast<unsigned long long>(h));
        out = out.substr(0, 160) + buf;
    }
    return out + ".lock";
}

// The file holds 'H' while a holder owns the lock and 'R' once released.
void Mark(int fd, char state) {
    if (pwrite(fd, &state, 1, 0) != 1) {
        // The lock itself still works; only the abandoned report suffers.
    }
}

bool TryTake(PlatNamedMutex* m, bool* abandoned) {
    if (flock(m->fd, LOCK_EX | LOCK_NB) != 0)
        return false;
    char state = 0;
    *abandoned = pread(m->fd, &state, 1, 0) == 1 && state == 'H';
    Mark(m->fd, 'H');
    m->held = true;
    return true;
}

}  // namespace

void PlatNamedMutexSetFolder(const char* folder) {
    std::lock_guard<std::mutex> lock(s_folderLock);
    s_folder = folder ? folder : "";
}

PlatNamedMutex* PlatNamedMutexCreate(const char* name, bool owned, bool* exists, uint32_t* error) {
    *exists = false;
    if (error)
        *error = 0;
    const std::string folder = Folder();
    int fd = -1;
    if (PrivateFolder(folder))
        fd = open((folder + "/" + FileName(name)).c_str(),
                  O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        if (error)
            *error = static_cast<uint32_t>(errno);
        return nullptr;
    }
    auto* m = new (std::nothrow) PlatNamedMutex;
    if (!m) {
        close(fd);
        if (error)
            *error = ENOMEM;
        return nullptr;
    }
    m->fd = fd;
    bool abandoned = false;
    if (!TryTake(m, &abandoned)) {
        *exists = true;
    } else if (!owned) {
        // Free: nobody holds it now. Leave it as we found it.
        Mark(fd, abandoned ? 'H' : 'R');
        flock(fd, LOCK_UN);
        m->held = false;
    }
    return m;
}

PlatMutexWait PlatNamedMutexWait(PlatNamedMutex* m, uint32_t ms) {
    const uint32_t start = PlatMonotonicMs();
    for (;;) {
        bool abandoned = false;
        if (TryTake(m, &abandoned))
            return abandoned ? kPlatMutexAbandoned : kPlatMutexAcquired;
        const uint32_t spent = PlatMonotonicMs() - start;
        if (spent >= ms)
            return kPlatMutexTimedOut;
        PlatSleepMs(ms - spent < 10 ? ms - spent : 10);
    }
}

void PlatNamedMutexRelease(PlatNamedMutex* m) {
    if (!m->held)
        return;
    Mark(m->fd, 'R');
    flock(m->fd, LOCK_UN);
    m->held = false;
}

void PlatNamedMutexClose(PlatNamedMutex* m) {
    if (!m)
        return;
    close(m->fd);
    delete m;
}
