/*
 * Finds the special folders, writes shortcut files and records game library entries and folder
 * notices in memory. A folder comes either from the environment and fixed paths or, once a test
 * root is set, from a sub folder of that root. The root, the system description, the failure mask
 * and both records are shared state under s_lock, which is released before any file is touched.
 * The shortcut writers check the failure mask first, then their arguments, and only then open the
 * file.
 */
#include "Platform/PlatShell.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

namespace {

std::mutex s_lock;
std::string s_root;
bool s_haveSystem = false;
PlatShellSystem s_system{};
// Mask of PLAT_SHELL_FAIL_* bits; 3 makes both the shortcut writers and the game library fail.
uint32_t s_fail = 0;
std::vector<PlatGameEntry> s_games;
std::vector<std::string> s_notified;

constexpr uint32_t kErrorFail = 0x80004005u;
constexpr uint32_t kErrorNotFound = 0x80070490u;

const char* KindName(PlatShellFolder which) {
    switch (which) {
    case PlatShellFolder::CommonPrograms: return "CommonPrograms";
    case PlatShellFolder::UserPrograms: return "UserPrograms";
    case PlatShellFolder::CommonDesktop: return "CommonDesktop";
    case PlatShellFolder::UserDesktop: return "UserDesktop";
    case PlatShellFolder::CommonAppData: return "CommonAppData";
    case PlatShellFolder::LocalAppData: return "LocalAppData";
    case PlatShellFolder::CommonStartMenu: return "CommonStartMenu";
    }
    return "Other";
}

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    // Only an absolute path counts. An unset, empty or relative variable gives an empty string,
    // which callers take as not available.
    return v && *v == '/' ? v : "";
}

std::string Home() {
    return Env("HOME");
}

std::string DataHome() {
    std::string d = Env("XDG_DATA_HOME");
    if (!d.empty())
        return d;
    std::string h = Home();
    return h.empty() ? "" : h + "/.local/share";
}

std::string RealFolder(PlatShellFolder which) {
    switch (which) {
    case PlatShellFolder::UserPrograms: {
        std::string d = DataHome();
        return d.empty() ? "" : d + "/applications";
    }
    case PlatShellFolder::UserDesktop: {
        std::string d = Env("XDG_DESKTOP_DIR");
        if (!d.empty())
            return d;
        std::string h = Home();
        return h.empty() ? "" : h + "/Desktop";
    }
    case PlatShellFolder::LocalAppData: return DataHome();
    case PlatShellFolder::CommonPrograms: return "/usr/local/share/applications";
    case PlatShellFolder::CommonAppData: return "/usr/local/share";
    // Empty means there is no such folder, and PlatShellFolderPath hands that on without trying to
    // create anything.
    case PlatShellFolder::CommonDesktop:
    case PlatShellFolder::CommonStartMenu: return "";
    }
    return "";
}

// Makes each prefix that ends before a slash, then the whole path: "/a/b" gives "/a" at i = 2 and
// "/a/b" at i = 4. Starting at 1 steps over the leading slash, which would give an empty prefix.
bool MakeFolders(const std::string& folder) {
    for (size_t i = 1; i <= folder.size(); ++i) {
        if (i == folder.size() || folder[i] == '/') {
            const std::string part = folder.substr(0, i);
            if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST)
                return false;
        }
    }
    // EEXIST above also covers a plain file of that name, so only this check proves that the
    // result is a directory.
    struct stat st {};
    return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Null counts as having no break, which lets PlatShellWriteLink pass its optional arguments
// unchecked.
bool HasLineBreak(const char* text) {
    for (; text && *text; ++text)
        if (*text == '\n' || *text == '\r')
            return true;
    return false;
}

// Replaces an existing file's content but refuses a link as the last path component. A failed
// write removes the file, so no half-written shortcut stays behind.
int WriteText(const char* path, const std::string& text) {
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0)
        return errno;
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // Saved before close and unlink, either of which may change errno.
            const int error = n < 0 ? errno : EIO;
            close(fd);
            unlink(path);
            return error;
        }
        done += static_cast<size_t>(n);
    }
    return close(fd) == 0 ? 0 : errno;
}

// Takes s_lock itself, so it must not be called with the lock held: std::mutex is not recursive.
// The game library functions already hold it and test s_fail directly.
bool Failing(uint32_t service) {
    std::lock_guard<std::mutex> lock(s_lock);
    return (s_fail & service) != 0;
}

}  // namespace

std::string PlatShellFolderPath(PlatShellFolder which, bool create) {
    std::string folder;
    {
        std::lock_guard<std::mutex> lock(s_lock);
        // With the root "/tmp/t", UserDesktop becomes "/tmp/t/UserDesktop". Only the choice of
        // path needs the lock; the disk work below runs without it.
        folder = s_root.empty() ? RealFolder(which) : s_root + "/" + KindName(which);
    }
    if (folder.empty())
        return folder;
    struct stat st {};
    if (stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return folder;
    // A path that is returned named an existing directory at the time of the check; without
    // create, a missing folder gives an empty string.
    return create && MakeFolders(folder) ? folder : "";
}

void PlatShellSetFolderRoot(const char* root) {
    std::lock_guard<std::mutex> lock(s_lock);
    s_root = root ? root : "";
}

PlatShellSystem PlatShellGetSystem() {
    std::lock_guard<std::mutex> lock(s_lock);
    return s_haveSystem ? s_system : PlatShellSystem{};
}

void PlatShellTestSetSystem(const PlatShellSystem* system) {
    std::lock_guard<std::mutex> lock(s_lock);
    s_haveSystem = system != nullptr;
    s_system = system ? *system : PlatShellSystem{};
}

int PlatShellWriteLink(const char* path, const char* target, const char* arguments) {
    if (Failing(PLAT_SHELL_FAIL_LINKS))
        return EIO;
    // One entry a line: a break inside a name would add entries.
    if (!path || !target || HasLineBreak(target) || HasLineBreak(arguments))
        return EINVAL;
    std::string text = "[Shortcut]\nTarget=";
    text += target;
    text += "\n";
    if (arguments && *arguments) {
        text += "Arguments=";
        text += arguments;
        text += "\n";
    }
    return WriteText(path, text);
}

int PlatShellWriteWebLink(const char* path, const char* url) {
    if (Failing(PLAT_SHELL_FAIL_LINKS))
        return EIO;
    if (!path || !url || HasLineBreak(url))
        return EINVAL;
    return WriteText(path, std::string("[InternetShortcut]\r\nURL=") + url + "\r\n");
}

void PlatShellNotifyFolder(const char* folder) {
    std::lock_guard<std::mutex> lock(s_lock);
    s_notified.push_back(folder ? folder : "");
}

uint32_t PlatGameLibraryAdd(const char* guid, const char* program, const char* folder,
                            uint32_t scope) {
    std::lock_guard<std::mutex> lock(s_lock);
    if (s_fail & PLAT_SHELL_FAIL_GAME_LIBRARY)
        return kErrorFail;
    // Adding a guid again overwrites its entry in place, so there is at most one entry for each
    // guid. PlatGameLibraryRemove relies on this when it stops at the first match.
    for (PlatGameEntry& e : s_games)
        if (e.guid == guid) {
            e = PlatGameEntry{guid, program, folder, scope};
            return 0;
        }
    s_games.push_back(PlatGameEntry{guid, program, folder, scope});
    return 0;
}

uint32_t PlatGameLibraryRemove(const char* guid) {
    std::lock_guard<std::mutex> lock(s_lock);
    if (s_fail & PLAT_SHELL_FAIL_GAME_LIBRARY)
        return kErrorFail;
    for (size_t i = 0; i < s_games.size(); ++i)
        if (s_games[i].guid == guid) {
            s_games.erase(s_games.begin() + static_cast<std::ptrdiff_t>(i));
            return 0;
        }
    return kErrorNotFound;
}

std::vector<PlatGameEntry> PlatGameLibraryEntries() {
    std::lock_guard<std::mutex> lock(s_lock);
    return s_games;
}

std::vector<std::string> PlatShellNotifiedFolders() {
    std::lock_guard<std::mutex> lock(s_lock);
    return s_notified;
}

void PlatShellTestFail(uint32_t services, bool reset) {
    std::lock_guard<std::mutex> lock(s_lock);
    // Replaces the mask instead of adding to it: passing 2 after 1 lets shortcuts work again.
    s_fail = services;
    if (reset) {
        s_games.clear();
        s_notified.clear();
    }
}
