/*
 * Sets up a per-user folder with marker files and answers version queries for the driver module
 * inside it. PlatFileVersionGet gets the folder from PlatSystemFolder and compares normalised
 * paths, so other paths get no version. The folder path is cached under a mutex once every step
 * has succeeded; after a failure the next call tries again.
 */
#include "Platform/PlatDsound.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

namespace {

// A folder of our own, never one another user could have made for us.
bool OwnFolder(const std::string& path) {
    // An existing entry is accepted here, since an earlier run may have left it; the checks below
    // decide whether it can be used.
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st;
    // lstat does not follow a symlink, so a link to a folder fails S_ISDIR. Mode 0755 passes the
    // write-bit test, 0775 does not.
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() &&
           (st.st_mode & 0022) == 0;
}

bool Marker(const std::string& path) {
    // Without O_TRUNC an existing file keeps its contents.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

std::string Normalise(const std::string& path) {
    std::string out;
    for (char c : path) {
        // Converting before the duplicate test lets mixed runs collapse: a\/b becomes a/b.
        if (c == '\\')
            c = '/';
        if (c == '/' && !out.empty() && out.back() == '/')
            continue;
        out += c;
    }
    return out;
}

}  // namespace

std::string PlatSystemFolder() {
    static std::mutex mutex;
    static std::string folder;
    std::lock_guard<std::mutex> lock(mutex);
    if (!folder.empty())
        return folder;
    const char* base = std::getenv("XDG_RUNTIME_DIR");
    if (!base || !*base)
        base = std::getenv("TMPDIR");
    if (!base || !*base)
        base = "/tmp";
    const std::string path = std::string(base) + "/tl-system-" + std::to_string(getuid());
    // Order matters: each folder must exist before anything is created in it.
    if (!OwnFolder(path) || !OwnFolder(path + "/drivers") || !Marker(path + "/d3d9.dll") ||
        !Marker(path + "/drivers/" + kPlatDsDriverModule))
        return {};
    folder = path;
    return folder;
}

bool PlatFileVersionGet(const std::string& path, PlatFileVersion* version) {
    if (!version)
        return false;
    const std::string system = PlatSystemFolder();
    if (system.empty() ||
        Normalise(path) != Normalise(system + "/drivers/" + kPlatDsDriverModule))
        return false;
    version->versionMs = 0x00010000;  // 1.0.0.1
    version->versionLs = 0x00000001;
    version->language = 0x409;
    version->codePage = 1200;
    version->companyName = "Tl Sound Works";
    return true;
}
