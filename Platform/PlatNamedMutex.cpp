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

#include <vector>

#include "Platform/PlatSysInfo.h"
#include "Platform/PlatThread.h"

struct PlatNamedMutex {
    int fd = -1;
    bool held = false;
};

namespace {

std::mutex s_folderLock;
std::string s_folder;    // set by the caller, used as it is
std::string s_resolved;  // the default place, once found usable
void (*s_notice)(const char*) = nullptr;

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

// A folder in which nobody else can create, rename or replace entries: ours
// or the system's, and open for writing to no one else.
bool ClosedParent(const std::string& folder) {
    struct stat st{};
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    return (st.st_uid == getuid() || st.st_uid == 0) && (st.st_mode & 022) == 0;
}

// Creates the missing folders of path below an existing one, owner-only.
void MakeParents(const std::string& path) {
    for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
        mkdir(path.substr(0, at).c_str(), 0700);
}

void Notice(const std::string& text) {
    if (s_notice)
        s_notice(text.c_str());
}

// The usual places first; when another user holds the shared one, a place
// under this user's home that no one else can create in.
bool ResolveDefault(std::string* out) {
    std::vector<std::string> places;
    const char* run = std::getenv("XDG_RUNTIME_DIR");
    if (run && *run == '/')
        places.push_back(std::string(run) + "/tolvanir-locks");
    places.push_back("/tmp/tolvanir-locks-" + std::to_string(getuid()));
    const std::string home = PlatHomeDir();
    const std::string state = std::getenv("XDG_STATE_HOME") && *std::getenv("XDG_STATE_HOME") == '/'
                                  ? std::string(std::getenv("XDG_STATE_HOME"))
                                  : home.empty() || home[0] != '/' ? std::string()
                                                                   : home + "/.local/state";
    if (!state.empty())
        places.push_back(state + "/tolvanir-locks");
    for (size_t i = 0; i < places.size(); ++i) {
        const std::string& place = places[i];
        const std::string parent = place.substr(0, place.rfind('/'));
        if (i + 1 == places.size() && i > 0)
            MakeParents(place);
        // The shared temporary folder is sticky: entries there stay their owners'.
        const bool shared = parent == "/tmp";
        if ((shared || ClosedParent(parent)) && PrivateFolder(place)) {
            if (i > 0)
                Notice("named mutexes: " + places[0] + " is not usable (another user's?); using " + place);
            *out = place;
            return true;
        }
    }
    Notice("named mutexes: no private folder for the lock files; mutexes are unavailable");
    errno = EACCES;
    return false;
}

// The folder for the lock files, checked private; false when none is.
bool Folder(std::string* out) {
    std::lock_guard<std::mutex> lock(s_folderLock);
    if (!s_folder.empty()) {
        *out = s_folder;
        return PrivateFolder(s_folder);
    }
    if (!s_resolved.empty() && PrivateFolder(s_resolved)) {
        *out = s_resolved;
        return true;
    }
    s_resolved.clear();
    if (!ResolveDefault(&s_resolved))
        return false;
    *out = s_resolved;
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
    s_resolved.clear();
}

void PlatNamedMutexSetNotice(void (*notice)(const char* text)) {
    std::lock_guard<std::mutex> lock(s_folderLock);
    s_notice = notice;
}

std::string PlatNamedMutexFolder() {
    std::string folder;
    return Folder(&folder) ? folder : std::string();
}

PlatNamedMutex* PlatNamedMutexCreate(const char* name, bool owned, bool* exists, uint32_t* error) {
    *exists = false;
    if (error)
        *error = 0;
    std::string folder;
    int fd = -1;
    if (Folder(&folder))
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
