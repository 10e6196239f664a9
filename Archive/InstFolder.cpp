/*
 * Picks the installation folder and proves that it can take the install. InChooseInstallFolder
 * builds an InstFolderDialog over a folder provider and hands it to the view, which drives it
 * until Ok or Cancel closes it. Ok passes the edited path to InValidateInstallFolder, which makes
 * the missing folders, tries a write, checks the free space and removes what it made. View,
 * message box and provider are file-level pointers, so a view must be set before a folder can be
 * chosen.
 */
#include "Archive/InstFolder.h"

#include <string>

#include "Archive/InInstall.h"
#include "Archive/InstCheck.h"
#include "Base/os/OsPath.h"
#include "Base/os/OsStr.h"
#include "Base/os/OsWindow.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Path.h"
#include "Base/rtl/Str.h"
#include "Platform/PlatFile.h"
#include "Platform/PlatInstall.h"

namespace {


// In units of 1,000,000 bytes, as the free space is counted below.
constexpr u32 kRequiredMb = 3600;
// Shares the number range of the system error codes and selects text 4 instead of 5 in the
// message.
constexpr u32 kBadPath = 3;

void (*s_view)(InstFolderDialog*) = nullptr;
void (*s_messageBox)(PlatWnd, const char16_t*, const char16_t*) = nullptr;
InstFolderProvider* s_provider = nullptr;
u64 s_testDiskFree = ~0ull;

// Adds a slash only where none ends the folder: "/" and "a" give "/a", not "//a".
std::u16string Joined(const std::u16string& folder, const std::u16string& name) {
    if (folder.empty() || folder.back() == u'/' || folder.back() == u'\\')
        return folder + name;
    return folder + u'/' + name;
}

class FileSystemFolders : public InstFolderProvider {
public:
    std::vector<InstFolderEntry> Children(const std::u16string& path) override {
        std::vector<InstFolderEntry> out;
        if (path.empty()) {
            char16_t home[OS_MAX_PATH];
            GetPersonalDir(home, OS_MAX_PATH);
            char16_t folder[OS_MAX_PATH];
            // Home is the folder that holds the personal directory; it is left out when either
            // lookup gives nothing.
            if (home[0] && PathGetDir(folder, home, OS_MAX_PATH) && folder[0])
                out.push_back({u"Home", folder, true});
            out.push_back({u"/", u"/", true});
            return out;
        }
        std::vector<PlatDirEntry> entries;
        // A folder that cannot be listed looks like an empty one, so Expand takes away its
        // expander.
        if (PlatDirList(OsWideToUtf8(path).c_str(), &entries) != PLAT_ERR_NONE)
            return out;
        for (const PlatDirEntry& e : entries)
            if ((e.kind & PLAT_KIND_DIR) && !(e.kind & PLAT_KIND_HIDDEN)) {
                const std::u16string name = OsUtf8ToWide(e.name);
                // Claims children without looking, which saves listing every sub-folder; Expand
                // corrects it once the folder is opened.
                out.push_back({name, Joined(path, name), true});
            }
        return out;
    }
};

std::u16string Text(u32 index) {
    char16_t text[1024];
    InGetTextW(index, 1024, text);
    return text;
}

void Tell(PlatWnd owner, const char16_t* text) {
    InstShowMessage(owner, text, Text(4).c_str());
}

}  // namespace

void InstShowMessage(PlatWnd owner, const char16_t* text, const char16_t* caption) {
    if (!owner)
        owner = OsWindowGetLast();
    if (s_messageBox)
        s_messageBox(owner, text, caption);
    else
        LogPrintfW(2, u"%s: %s", caption, text);
}

// Climbs to the nearest path that exists, then creates downwards. With only "/a" present, "/a/b/c"
// collects "/a/b/c" and "/a/b", makes "/a/b" first, and leaves created as "/a/b/c", "/a/b".
u32 InstMakeFolders(const std::string& folder, std::vector<std::string>* created) {
    std::vector<std::string> missing;
    std::string at = folder;
    while (at.size() > 1 && at.back() == '/')
        at.pop_back();
    while (at.size() > 1 && PlatPathKind(at.c_str()) == 0) {
        missing.push_back(at);
        const size_t slash = at.find_last_of('/');
        if (slash == std::string::npos)
            return kBadPath;
        // Keeps the root's own slash: "/a" becomes "/", which ends the climb, rather than an empty
        // string.
        at.erase(slash == 0 ? 1 : slash);
    }
    // A file in the way is refused here, before anything has been made.
    if (!(PlatPathKind(at.c_str()) & PLAT_KIND_DIR))
        return kBadPath;
    for (size_t i = missing.size(); i-- > 0;) {
        if (const u32 error = PlatDirCreate(missing[i].c_str()))
            return error;
        // Recorded only once made, so after a failure the caller can remove exactly these.
        created->insert(created->begin(), missing[i]);
    }
    return 0;
}

void InstSetFolderDialogView(void (*run)(InstFolderDialog*)) {
    s_view = run;
}

void InstSetMessageBox(void (*show)(PlatWnd, const char16_t*, const char16_t*)) {
    s_messageBox = show;
}

void InstSetFolderProvider(InstFolderProvider* provider) {
    s_provider = provider;
}

void InstTestSetDiskFree(u64 bytes) {
    s_testDiskFree = bytes;
}

InstFolderProvider* InstFileSystemFolders() {
    static FileSystemFolders folders;
    return &folders;
}

// Loads the top level at once. The provider is not owned and must outlive the dialog.
InstFolderDialog::InstFolderDialog(InstFolderProvider* provider, const char16_t* initialPath,
                                   PlatWnd owner)
    : edit(initialPath), m_provider(provider), m_initial(initialPath), m_owner(owner) {
    Fill(-1, u"");
}

std::vector<u32> InstFolderDialog::TopItems() const {
    std::vector<u32> top;
    for (u32 i = 0; i < m_items.size(); ++i)
        if (m_items[i].parent < 0)
            top.push_back(i);
    return top;
}

void InstFolderDialog::Fill(i32 parent, const std::u16string& path) {
    // path may refer to an entry inside m_items, so it must not be used once push_back below has
    // possibly moved them. Parents are held as indexes for the same reason.
    for (InstFolderEntry& e : m_provider->Children(path)) {
        // Read before e is moved from.
        const bool expandable = e.hasChildren;
        m_items.push_back(Item{std::move(e), parent, {}, false, expandable});
        if (parent >= 0)
            m_items[u32(parent)].children.push_back(u32(m_items.size() - 1));
    }
}

void InstFolderDialog::Expand(u32 item) {
    ASSERT(item < m_items.size());
    if (m_items[item].filled)
        return;
    // Set even if nothing is found, so a level is asked for once and later changes on disk do not
    // show.
    m_items[item].filled = true;
    if (!m_items[item].entry.path.empty())
        Fill(i32(item), m_items[item].entry.path);
    if (m_items[item].children.empty())
        m_items[item].expandable = false;
}

void InstFolderDialog::Select(u32 item) {
    ASSERT(item < m_items.size());
    const std::u16string& path = m_items[item].entry.path;
    // The product name is appended to the chosen folder; an entry without a path brings back the
    // initial text.
    edit = path.empty() ? m_initial : Joined(path, InGetProductName());
}

void InstFolderDialog::Ok() {
    char16_t path[OS_MAX_PATH];
    StrCopyW(path, edit.c_str(), OS_MAX_PATH);
    // On refusal the user has already been told; the dialog stays open with the edit unchanged.
    if (!InValidateInstallFolder(m_owner, OS_MAX_PATH, path))
        return;
    edit = path;
    result = 1;
    closed = true;
}

void InstFolderDialog::Cancel() {
    result = 0;
    closed = true;
}

void InGetDefaultInstallFolder(u32 size, char16_t* out) {
    ASSERT(size > 0 && out);
    char16_t installed[OS_MAX_PATH];
    InstReadInstalledPath(OS_MAX_PATH, installed);
    char16_t folder[OS_MAX_PATH];
    // Without a registered program, the running program's own folder is offered.
    if (!installed[0] || !PathGetDir(folder, installed, OS_MAX_PATH))
        PathGetExeDir(folder, OS_MAX_PATH);
    StrCopyW(out, folder, size);
}

u32 InChooseInstallFolder(u32 size, char16_t* path) {
    ASSERT(size > 0 && path);
    if (!s_view) {
        LogPrintfA(2, "InChooseInstallFolder: no view to show the dialog");
        return 0;
    }
    InstFolderDialog dialog(s_provider ? s_provider : InstFileSystemFolders(), path,
                            OsWindowGetLast());
    s_view(&dialog);
    // A view that returns without closing the dialog counts as cancelled.
    if (!dialog.closed || dialog.result != 1)
        return 0;
    // The extra one is for the terminator; a path too long for the caller is refused and the
    // caller's buffer stays as it was.
    if (dialog.edit.size() + 1 > size)
        return 0;
    StrCopyW(path, dialog.edit.c_str(), size);
    return 1;
}

u32 InValidateInstallFolder(PlatWnd owner, u32 size, char16_t* path) {
    ASSERT(size > 0 && path);
    u32 code = 0;
    char16_t full[OS_MAX_PATH] = {};
    if (!path[0] || !PathGetFull(full, path, OS_MAX_PATH))
        code = kBadPath;
    // Folders this check makes, deepest first; only these are removed again.
    std::vector<std::string> created;
    // The folders are really made, as the write probe needs a place to write.
    if (!code)
        code = InstMakeFolders(OsWideToUtf8(full), &created);
    if (!code) {
        if (const int error = PlatFolderProbeWrite(OsWideToUtf8(full).c_str(), "_temp$.dat"))
            code = PlatErrorFromErrno(error, OsWideToUtf8(full).c_str());
    }
    // Collected here and shown only after the clean-up, so no folder made for the check waits on
    // an open message box.
    std::u16string message;
    if (code) {
        char16_t system[256];
        OsFormatSystemMessage(code, 256, system);
        char16_t text[1024];
        StrPrintfW(text, 1024, u"%s %s (%u)", Text(code == kBadPath ? 4 : 5).c_str(), system, code);
        message = text;
    } else {
        const u64 bytes = s_testDiskFree != ~0ull ? s_testDiskFree : OsGetDiskFree(full);
        // Rounds down: 3,599,999,999 bytes count as 3599 and are refused, 3,600,000,000 just pass.
        const u64 available = bytes / 1000000;
        if (available < kRequiredMb) {
            char16_t text[1024];
            StrPrintfW(text, 1024, Text(13).c_str(), kRequiredMb, u32(available));
            message = text;
        }
    }
    // Deepest first, so each folder has lost its child before its own turn. This runs on success
    // too: an accepted folder may have to be made again by the install.
    for (const std::string& folder : created)
        PlatDirRemove(folder.c_str());
    if (!message.empty()) {
        Tell(owner, message.c_str());
        return 0;
    }
    if (StrLenW(full) + 1 > size) {
        Tell(owner, Text(4).c_str());
        return 0;
    }
    // path changes only here, so a refused one keeps the caller's text.
    StrCopyW(path, full, size);
    return 1;
}
