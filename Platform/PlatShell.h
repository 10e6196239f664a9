#pragma once
// What the installer registers with the desktop: the special folders it
// puts shortcuts in, shortcut files, the game library and the media centre.
// Shortcuts are small text files; the game library is a recording stand-in
// that tests can tell to fail. Paths are UTF-8.
#include <cstdint>
#include <string>
#include <vector>

enum class PlatShellFolder : uint32_t {
    CommonPrograms,
    UserPrograms,
    CommonDesktop,
    UserDesktop,
    CommonAppData,
    LocalAppData,
    CommonStartMenu,
};

// Empty when this system has no such folder. With create, the folder and
// its parents are made when missing (empty when that fails).
std::string PlatShellFolderPath(PlatShellFolder which, bool create);
// Tests: every special folder is root/<name of the kind>; null: the real ones.
void PlatShellSetFolderRoot(const char* root);

// Which generation of desktop the installer meets. The default is the
// current one (game library, no start-menu shortcuts, no media centre).
struct PlatShellSystem {
    bool legacy;       // before the game library existed
    bool legacyNine;   // legacy only: the oldest family
    bool mediaCenter;  // a media-centre edition
};
PlatShellSystem PlatShellGetSystem();
void PlatShellTestSetSystem(const PlatShellSystem* system);  // null: default

// Shortcut files, replaced when present; 0 or errno.
int PlatShellWriteLink(const char* path, const char* target, const char* arguments);
int PlatShellWriteWebLink(const char* path, const char* url);
// The shell is told that a folder's content changed.
void PlatShellNotifyFolder(const char* folder);

// The game library (recording stand-in). scope: 3 all users, 2 this user.
struct PlatGameEntry {
    std::string guid;
    std::string program;
    std::string folder;
    uint32_t scope;
};
// 0 or an error code (HRESULT-like).
uint32_t PlatGameLibraryAdd(const char* guid, const char* program, const char* folder,
                            uint32_t scope);
uint32_t PlatGameLibraryRemove(const char* guid);
std::vector<PlatGameEntry> PlatGameLibraryEntries();
std::vector<std::string> PlatShellNotifiedFolders();

enum : uint32_t {
    PLAT_SHELL_FAIL_LINKS = 1,
    PLAT_SHELL_FAIL_GAME_LIBRARY = 2,
};
// Tests: the chosen services fail from now on; 0 clears. Also clears the
// records when reset is set.
void PlatShellTestFail(uint32_t services, bool reset);
