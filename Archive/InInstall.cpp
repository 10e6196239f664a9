/*
 * Installs, records and uninstalls a program with its file, folders, shortcuts and registry
 * values, for the machine or for the current user. BuildList turns a target path into an ordered
 * list of Action objects, and InInstallProgram runs it through RunList, which settles the scope
 * and rolls back on failure. The lines the actions report as made are stored in one registry value
 * under the install key. InUninstall rebuilds the list from the installed path and undoes, last
 * action first, what both list and record name. InInitialize must run first, as product name and
 * GUID text go into paths and keys.
 */
#include "Archive/InInstall.h"

#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Archive/InstCheck.h"
#include "Archive/InstFolder.h"
#include "Base/os/OsPatch.h"
#include "Base/os/OsPath.h"
#include "Base/os/OsReg.h"
#include "Base/os/OsStr.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Path.h"
#include "Base/rtl/Str.h"
#include "Base/rtl/Time.h"
#include "Platform/PlatFile.h"
#include "Platform/PlatJpeg.h"
#include "Platform/PlatShell.h"
#include "Text/Const.h"

const u8 kInGameGuid[16] = {0x3c, 0x5e, 0x91, 0x4b, 0x0d, 0x27, 0x46, 0x4f,
                            0xa8, 0x61, 0x2e, 0x7b, 0x90, 0x15, 0xc4, 0xd2};

namespace {

using U16 = std::u16string;

// Guards the texts, product name and GUID text below, which are filled in before this becomes
// true.
bool s_initialised = false;
std::string s_texts[IN_TEXT_COUNT];
U16 s_productName;
U16 s_guidText;
// Stands in for RealHandover when set; null means the real one runs.
u32 (*s_handover)(const void*, u32, const void*, u32, const char16_t*, u32) = nullptr;

constexpr const char16_t* kVendorKey = u"Software\\Tolvanir\\";
constexpr const char16_t* kRecordValue = u"Installed";

// MACHINE and USER serve twice: as the scope of an action and as the scope a run has settled on.
// An action with neither belongs to both scopes. OPTIONAL lets a run go on when the action fails.
// The literals further down combine these, so 0xD is machine, optional and notify, and 0xE is the
// same for the user.
enum : u32 {
    ACT_MACHINE = 0x1,
    ACT_USER = 0x2,
    ACT_OPTIONAL = 0x4,
    ACT_NOTIFY = 0x8,
};

void NeedInit() {
    if (!s_initialised)
        AssertFatal("InInitialize was called", TL_FILE, __LINE__);
}

U16 InstallKey() {
    return U16(kVendorKey) + AppGetName();
}

// Compares the whole value, so callers pass a single scope bit; a mix such as 0x5 would select the
// user root.
OsRegKey Root(u32 scope) {
    return scope == ACT_MACHINE ? kOsRegLocalMachine : kOsRegCurrentUser;
}

char16_t RootCode(OsRegKey root) {
    return root == kOsRegLocalMachine ? u'M' : u'U';
}

// Inverse of RootCode for the letters it writes; a code other than M reads as the user root.
OsRegKey RootOfCode(char16_t code) {
    return code == u'M' ? kOsRegLocalMachine : kOsRegCurrentUser;
}

U16 Text(u32 index) {
    char16_t text[1024];
    InGetTextW(index, 1024, text);
    return text;
}

// A text used as a file name: separators would reach other folders.
U16 FileName(const U16& text) {
    // Examples: "A/B" becomes "A_B", an empty text becomes "_", and ".." becomes "_..". Control
    // characters go too, which keeps line breaks and tabs out of the record lines built from these
    // names.
    U16 out = text;
    for (char16_t& c : out)
        if (c == u'/' || c == u'\\' || c < 0x20)
            c = u'_';
    if (out.empty() || out == u"." || out == u"..")
        out = u"_" + out;
    return out;
}

// An empty folder gives back the bare name, so the result is then relative; AddGameEntries tests
// for that.
U16 Join(const U16& folder, const U16& name) {
    if (folder.empty() || folder.back() == u'/')
        return folder + name;
    return folder + u'/' + name;
}

// "/opt/game/run" gives "/opt/game", "/run" gives "/" and a name without a slash gives an empty
// text.
U16 DirOf(const U16& path) {
    const size_t slash = path.find_last_of(u'/');
    if (slash == U16::npos)
        return U16();
    return slash == 0 ? U16(u"/") : path.substr(0, slash);
}

// Empty when PathSetExt fails.
U16 WithExt(const U16& path, const char16_t* ext) {
    char16_t out[OS_MAX_PATH];
    if (!PathSetExt(out, path.c_str(), ext, OS_MAX_PATH))
        return U16();
    return out;
}

std::string Utf8(const U16& text) {
    return OsWideToUtf8(text);
}

// Every folder from the top down to path, path last.
std::vector<U16> FolderChain(const U16& path) {
    std::vector<U16> chain;
    // Starting at 1 keeps the leading slash from ending a part. For "/a/b" the loop stops at i = 2
    // with "/a" and at i = 4 with "/a/b". The check of path[i - 1] drops empty parts from doubled
    // or trailing slashes, and the bare root.
    for (size_t i = 1; i <= path.size(); ++i)
        if (i == path.size() || path[i] == u'/')
            if (path[i - 1] != u'/')
                chain.push_back(path.substr(0, i));
    return chain;
}

// Every key from the top down to key, key last, without empty parts.
std::vector<U16> KeyChain(const U16& key) {
    std::vector<U16> chain;
    U16 at;
    size_t i = 0;
    // kVendorKey ends in a backslash, and dropping the empty part makes it yield "Software" and
    // "Software\Tolvanir". Do and Candidates both go through here, so their key lines are spelled
    // alike and can be matched as text.
    while (i < key.size()) {
        size_t j = key.find(u'\\', i);
        if (j == U16::npos)
            j = key.size();
        if (j > i) {
            if (!at.empty())
                at += u'\\';
            at.append(key, i, j - i);
            chain.push_back(at);
        }
        i = j + 1;
    }
    return chain;
}

bool KeyExists(OsRegKey root, const U16& key) {
    OsRegKey k = OsRegOpenKey(root, key.c_str(), kOsRegRead);
    OsRegCloseKey(k);
    return k != nullptr;
}

U16 ReadString(OsRegKey root, const U16& key, const char16_t* name) {
    // The buffer starts zeroed, so a read that stores nothing gives an empty text. Callers
    // therefore treat an empty result as an absent value. The size also bounds the record, which
    // is kept as a single string.
    std::vector<char16_t> buf(32768);
    OsRegKey k = OsRegOpenKey(root, key.c_str(), kOsRegRead);
    OsRegReadString(k, name, u32(buf.size()), buf.data());
    OsRegCloseKey(k);
    return buf.data();
}

bool ReadDword(OsRegKey root, const U16& key, const char16_t* name, u32* out) {
    OsRegKey k = OsRegOpenKey(root, key.c_str(), kOsRegRead);
    const u32 found = OsRegReadDword(k, name, out);
    OsRegCloseKey(k);
    return found != 0;
}

// A record line does not say whether the value is a string or a number, so both readings are
// tried.
bool ValueExists(OsRegKey root, const U16& key, const U16& name) {
    u32 n = 0;
    return !ReadString(root, key, name.c_str()).empty() || ReadDword(root, key, name.c_str(), &n);
}

// Writes and reads back: the registry layer reports no write errors.
bool WriteString(OsRegKey root, const U16& key, const U16& name, const U16& text) {
    OsRegKey k = OsRegCreateKey(root, key.c_str(), kOsRegAllAccess);
    if (!k)
        return false;
    OsRegWriteString(k, name.c_str(), text.c_str());
    OsRegCloseKey(k);
    // A text too long for the buffer in ReadString cannot compare equal, so it is reported as not
    // written.
    return ReadString(root, key, name.c_str()) == text;
}

bool WriteDword(OsRegKey root, const U16& key, const U16& name, u32 value) {
    OsRegKey k = OsRegCreateKey(root, key.c_str(), kOsRegAllAccess);
    if (!k)
        return false;
    OsRegWriteDword(k, name.c_str(), value);
    OsRegCloseKey(k);
    u32 back = 0;
    // The found flag is needed beside the comparison: back starts at 0, and without the flag an
    // absent value would pass for a written 0.
    return ReadDword(root, key, name.c_str(), &back) && back == value;
}

void DeleteValue(OsRegKey root, const U16& key, const U16& name) {
    OsRegKey k = OsRegOpenKey(root, key.c_str(), kOsRegAllAccess);
    OsRegDeleteValue(k, name.c_str());
    OsRegCloseKey(k);
}

bool PathIsThere(const U16& path) {
    return PlatPathKind(Utf8(path).c_str()) != 0;
}

// Record lines: "D folder", "F file", "K root key", "V root key<TAB>name",
// "G guid". Undoing one removes what it names; true when it is gone.
bool UndoLine(const U16& line) {
    // A line needs its kind, a blank and at least one character of body. Anything shorter names
    // nothing, so it counts as already undone.
    if (line.size() < 3)
        return true;
    const U16 body = line.substr(2);
    switch (line[0]) {
    case u'D':
        PlatDirRemove(Utf8(body).c_str());  // only when empty: other files stay
        return true;
    case u'F':
        PlatFileDelete(Utf8(body).c_str());
        // The answer comes from looking again, not from the delete call, so a file that was gone
        // beforehand counts as removed.
        return !PathIsThere(body);
    case u'K': {
        // The body is a root letter, a blank and the key, so the key starts at index 2.
        if (body.size() < 3)
            return true;
        const OsRegKey root = RootOfCode(body[0]);
        OsRegDeleteKey(root, body.substr(2).c_str());  // refused while it holds others' keys
        return true;
    }
    case u'V': {
        const size_t tab = body.find(u'\t');
        // Requiring the tab at 2 or later keeps tab - 2 below from wrapping round. For the body "M
        // Software\X<TAB>Path" the tab is at 12, the key is the 10 characters from index 2, and
        // the name is "Path".
        if (body.size() < 3 || tab == U16::npos || tab < 2)
            return true;
        const OsRegKey root = RootOfCode(body[0]);
        const U16 key = body.substr(2, tab - 2), name = body.substr(tab + 1);
        DeleteValue(root, key, name);
        return !ValueExists(root, key, name);
    }
    case u'G': {
        const u32 hr = PlatGameLibraryRemove(Utf8(body).c_str());
        // A refused removal is logged but does not count as something left behind.
        if (hr)
            LogPrintfA(2, "RemoveGame failed with 0x%08x", hr);
        return true;
    }
    default:
        return true;
    }
}

// One step of an installation. Do appends a line to made for each thing it creates, and Undo takes
// those lines back through UndoLine. Candidates must spell its lines exactly as Do does, because
// an uninstall matches them as text against the record. A failing Do may leave lines in made;
// RunList calls Undo for those.
class Action {
public:
    explicit Action(u32 flags) : flags(flags) {}
    virtual ~Action() = default;
    virtual bool Do() = 0;
    // The record lines this action can make, in the order it makes them.
    virtual std::vector<U16> Candidates() const { return {}; }
    // Removes what this action made (or, for an uninstall, what the record
    // says an earlier run made); false when something made stays.
    virtual bool Undo() {
        bool all = true;
        // Backwards, so a folder's contents and a key's values go before the folder or key itself.
        // UndoLine stands left of && so that it runs for the remaining lines even after one has
        // failed.
        for (size_t i = made.size(); i-- > 0;)
            all = UndoLine(made[i]) && all;
        made.clear();
        return all;
    }
    // Not from the record: an uninstall runs it as it is.
    virtual bool UndoAlways() const { return false; }

    u32 flags;
    // Filled by Do during an install, copied into the record by RunList, and filled from the
    // record during an uninstall.
    std::vector<U16> made;
};

class FolderAction : public Action {
public:
    FolderAction(u32 flags, U16 path) : Action(flags), m_path(std::move(path)) {}
    bool Do() override {
        std::vector<std::string> created;
        const u32 error = InstMakeFolders(Utf8(m_path), &created);
        // made has to run parent before child, as Candidates does, because undoing walks it
        // backwards and a folder is removed only when empty; the list is turned round for that.
        // Recording happens before the error is looked at, so folders made ahead of a failure can
        // be undone too.
        for (size_t i = created.size(); i-- > 0;)
            made.push_back(u"D " + OsUtf8ToWide(created[i]));
        return error == 0;
    }
    std::vector<U16> Candidates() const override {
        std::vector<U16> lines;
        for (const U16& f : FolderChain(m_path))
            lines.push_back(u"D " + f);
        return lines;
    }

private:
    U16 m_path;
};

// Makes folders like FolderAction but drops the list of created ones and offers no candidates.
// Neither a rollback nor an uninstall removes them, which suits shared places such as the desktop.
class KeptFolderAction : public Action {
public:
    KeptFolderAction(u32 flags, U16 path) : Action(flags), m_path(std::move(path)) {}
    bool Do() override {
        std::vector<std::string> created;
        return InstMakeFolders(Utf8(m_path), &created) == 0;
    }

private:
    U16 m_path;
};

// Writes the program itself. The data is borrowed, not copied, so it must outlive the list. An
// uninstall builds this action with null data and uses just its candidate line; Do is not called
// then.
class ProgramFileAction : public Action {
public:
    ProgramFileAction(u32 flags, U16 path, const void* data, u32 size)
        : Action(flags), m_path(std::move(path)), m_data(data), m_size(size) {}
    bool Do() override {
        // Written with the default mode: nobody else may change the program.
        if (!OsPatchWriteFile(m_path.c_str(), m_data, m_size, 0))
            return false;
        made.push_back(u"F " + m_path);
        return true;
    }
    std::vector<U16> Candidates() const override { return {u"F " + m_path}; }

private:
    U16 m_path;
    const void* m_data;
    u32 m_size;
};

class WriteFileAction : public Action {
public:
    WriteFileAction(u32 flags, U16 path, std::vector<u8> bytes)
        : Action(flags), m_path(std::move(path)), m_bytes(std::move(bytes)) {}
    bool Do() override {
        int fd = -1;
        if (PlatFileOpen(Utf8(m_path).c_str(), PLAT_OPEN_WRITE | PLAT_OPEN_CREATE, &fd))
            return false;
        // Recorded as soon as the file is open, before its content is written, so that Undo
        // deletes a half-written file as well.
        made.push_back(u"F " + m_path);
        // Opening does not ask for truncation, so the size is set to 0 first; otherwise the tail
        // of a longer older file would stay behind the new bytes.
        bool ok = PlatFileSetSize(fd, 0) == 0;
        if (ok && !m_bytes.empty())
            ok = PlatFileWriteAt(fd, m_bytes.data(), u32(m_bytes.size()), 0) == 0;
        ok = ok && PlatFileSync(fd) == 0;
        PlatFileClose(fd);
        return ok;
    }
    std::vector<U16> Candidates() const override { return {u"F " + m_path}; }

private:
    U16 m_path;
    std::vector<u8> m_bytes;
};

// Does nothing on install and deletes its file on uninstall, whether or not the record names it.
// It is meant for files that come into being outside the action list. A file that is already gone
// counts as success.
class DeleteOnUndoAction : public Action {
public:
    DeleteOnUndoAction(u32 flags, U16 path) : Action(flags), m_path(std::move(path)) {}
    bool Do() override { return true; }
    bool Undo() override {
        if (PathIsThere(m_path))
            PlatFileDelete(Utf8(m_path).c_str());
        return !PathIsThere(m_path);
    }
    bool UndoAlways() const override { return true; }

private:
    U16 m_path;
};

class ShortcutAction : public Action {
public:
    // m_path is built from m_folder, not from the folder parameter, which has been moved from by
    // then. This relies on m_folder being declared before m_path, since members are initialised in
    // declaration order.
    ShortcutAction(u32 flags, U16 folder, const U16& name, U16 target, U16 arguments, bool web)
        : Action(flags),
          m_folder(std::move(folder)),
          m_path(Join(m_folder, FileName(name) + (web ? u".url" : u".lnk"))),
          m_target(std::move(target)),
          m_arguments(std::move(arguments)),
          m_web(web) {}
    bool Do() override {
        const std::string path = Utf8(m_path);
        const int error = m_web ? PlatShellWriteWebLink(path.c_str(), Utf8(m_target).c_str())
                                : PlatShellWriteLink(path.c_str(), Utf8(m_target).c_str(),
                                                     Utf8(m_arguments).c_str());
        if (error) {
            LogPrintfA(2, "Shortcut '%s' not written [%d]", path.c_str(), error);
            return false;
        }
        made.push_back(u"F " + m_path);
        // The notice goes out after the link exists, and just for actions that carry the flag,
        // here those for the desktop and the game folders.
        if (flags & ACT_NOTIFY)
            PlatShellNotifyFolder(Utf8(m_folder).c_str());
        return true;
    }
    std::vector<U16> Candidates() const override { return {u"F " + m_path}; }

private:
    U16 m_folder, m_path, m_target, m_arguments;
    bool m_web;
};

// Creates a key and, when a name is given, one string or number value in it. With an empty name
// the key alone is the result.
class RegAction : public Action {
public:
    RegAction(u32 flags, U16 key, U16 name, U16 text)
        : Action(flags), m_key(std::move(key)), m_name(std::move(name)), m_text(std::move(text)) {}
    RegAction(u32 flags, U16 key, U16 name, u32 number)
        : Action(flags), m_key(std::move(key)), m_name(std::move(name)), m_number(number),
          m_isNumber(true) {}
    bool Do() override {
        const OsRegKey root = Root(flags & ACT_MACHINE ? ACT_MACHINE : ACT_USER);
        // The absent keys have to be collected before the create call, since afterwards nothing
        // tells new keys from old ones. If "Software" exists and "Software\Tolvanir\X" is wanted,
        // the list holds "Software\Tolvanir" and "Software\Tolvanir\X". Keys that were there
        // before are not recorded, so undoing leaves them.
        std::vector<U16> missing;
        for (const U16& k : KeyChain(m_key))
            if (!KeyExists(root, k))
                missing.push_back(k);
        OsRegKey key = OsRegCreateKey(root, m_key.c_str(), kOsRegAllAccess);
        // Checked again even when the create call failed, as it may have made some of the upper
        // keys; those are recorded and can be undone.
        for (const U16& k : missing)
            if (KeyExists(root, k))
                made.push_back(Line(u'K', k));
        if (!key)
            return false;
        OsRegCloseKey(key);
        if (m_name.empty())
            return true;
        const bool ok = m_isNumber ? WriteDword(root, m_key, m_name, m_number)
                                   : WriteString(root, m_key, m_name, m_text);
        // The value line comes after the key lines, so undoing deletes the value first and then
        // the keys, deepest first.
        if (ok)
            made.push_back(Line(u'V', m_key + u'\t' + m_name));
        return ok;
    }
    std::vector<U16> Candidates() const override {
        std::vector<U16> lines;
        for (const U16& k : KeyChain(m_key))
            lines.push_back(Line(u'K', k));
        if (!m_name.empty())
            lines.push_back(Line(u'V', m_key + u'\t' + m_name));
        return lines;
    }

private:
    // Builds "K root key" or "V root key<TAB>name". Do and Candidates share it so that their lines
    // agree character for character. The flags are cut down to one scope bit because Root compares
    // the whole value.
    U16 Line(char16_t kind, const U16& body) const {
        U16 line;
        line += kind;
        line += u' ';
        line += RootCode(Root(flags & ACT_MACHINE ? ACT_MACHINE : ACT_USER));
        line += u' ';
        return line + body;
    }
    U16 m_key, m_name, m_text;
    u32 m_number = 0;
    bool m_isNumber = false;
};

class GameLibraryAction : public Action {
public:
    GameLibraryAction(u32 flags, U16 program) : Action(flags), m_program(std::move(program)) {}
    bool Do() override {
        const u32 hr = PlatGameLibraryAdd(Utf8(s_guidText).c_str(), Utf8(m_program).c_str(),
                                          Utf8(DirOf(m_program)).c_str(),
                                          flags & ACT_MACHINE ? 3 : 2);
        if (hr) {
            LogPrintfA(2, "AddGame failed with 0x%08x", hr);
            return false;
        }
        made.push_back(u"G " + s_guidText);
        return true;
    }
    // The line holds the GUID and not the program path, as removal needs nothing else.
    std::vector<U16> Candidates() const override { return {u"G " + s_guidText}; }

private:
    U16 m_program;
};

using ActionList = std::vector<std::unique_ptr<Action>>;

template <class T, class... Args>
void Add(ActionList* list, Args&&... args) {
    list->push_back(std::make_unique<T>(std::forward<Args>(args)...));
}

// Puts the machine action ahead of its user twin. If the machine one succeeds, RunList skips the
// user one; if it is the first scoped action and is refused, the user twin runs instead.
void AddScoped(ActionList* list, const U16& key, const U16& name, const U16& text) {
    Add<RegAction>(list, ACT_MACHINE, key, name, text);
    Add<RegAction>(list, ACT_USER, key, name, text);
}

std::string MediaCenterDescription(const U16& run) {
    const std::string name = Utf8(s_productName);
    char text[1024];
    std::snprintf(text, sizeof(text),
                  "<application\r\n\tTitle = \"%s\"\r\n\tID = \"\"\r\n\tRun = \"%s\"\r\n\tBGColor = "
                  "\"RGB(0,0,0)\" \r\n\tName = \"%s\"\r\n\tCompanyName = \"Tolvanir\"\r\n\tStartImage "
                  "= \"%s.jpg\" \r\n\tThumbnailImage = \"%s.jpg\" \r\n\tSharedViewport = "
                  "\"\"\r\n\tNowPlayingDirective = \"\"\r\n>\r\n    <capabilitiesRequired\r\n        "
                  "directX=\"True\"\r\n        audio=\"False\"\r\n        video=\"False\"\r\n        "
                  "intensiveRendering=\"True\"\r\n        console=\"False\"\r\n    />\r\n</application>\r\n",
                  name.c_str(), Utf8(run).c_str(), name.c_str(), name.c_str(), name.c_str());
    return text;
}

std::vector<u8> StartPicture() {
    constexpr u32 kSide = 64;
    // 64 * 64 * 4 = 16384 zero bytes, which is a black square.
    std::vector<u8> pixels(kSide * kSide * 4, 0);
    std::vector<u8> jpeg;
    PlatJpegEncodeBgrx(pixels.data(), kSide, kSide, kSide * 4, 90, &jpeg);
    return jpeg;
}

U16 Folder(PlatShellFolder which, bool create) {
    return OsUtf8ToWide(PlatShellFolderPath(which, create));
}

void AddGameEntries(ActionList* list, const U16& program, const PlatShellSystem& sys) {
    const struct {
        PlatShellFolder where;
        u32 flags;
    } locations[2] = {{PlatShellFolder::CommonAppData, 0xD}, {PlatShellFolder::LocalAppData, 0xE}};
    // Both places are listed, and the scope settled by RunList decides which one is used. All
    // these entries are optional, so a system that refuses them can still be installed to.
    for (const auto& loc : locations) {
        const U16 base = Folder(loc.where, false);
        if (base.empty())
            continue;
        const U16 games = Join(base, u"Microsoft/Windows/GameExplorer/" + s_guidText);
        if (!sys.legacy)
            Add<GameLibraryAction>(list, loc.flags, program);
        const U16 play = Join(games, u"PlayTasks/0");
        Add<FolderAction>(list, loc.flags, play);
        Add<ShortcutAction>(list, loc.flags, play, U16(u"Play"), program, U16(), false);
        const U16 support0 = Join(games, u"SupportTasks/0");
        Add<FolderAction>(list, loc.flags, support0);
        Add<ShortcutAction>(list, loc.flags, support0, Text(9), Text(11), U16(), false);
        const U16 support1 = Join(games, u"SupportTasks/1");
        Add<FolderAction>(list, loc.flags, support1);
        Add<ShortcutAction>(list, loc.flags, support1, Text(10), Text(12), U16(), false);
    }
    if (sys.mediaCenter) {
        const U16 mc = sys.legacy ? Join(Folder(PlatShellFolder::CommonStartMenu, false),
                                         u"Programs/Accessories/Media Center/Media Center Programs")
                                  : Join(Folder(PlatShellFolder::CommonAppData, false),
                                         u"Media Center Programs");
        // When the shell gives no folder, Join returns a bare relative name such as "Media Center
        // Programs". The test for a leading slash keeps that from being created under the current
        // folder.
        if (!mc.empty() && mc[0] == u'/') {
            const U16 folder = DirOf(program);
            Add<FolderAction>(list, 0x5, mc);
            Add<ShortcutAction>(list, 0x5, folder, s_productName, program, U16(u"-mce"), false);
            // Has to equal the path ShortcutAction builds for the link added just above, because
            // the description starts the program through that link.
            const U16 run = Join(folder, FileName(s_productName) + u".lnk");
            const std::string description = MediaCenterDescription(run);
            Add<WriteFileAction>(list, 0x5, Join(mc, FileName(s_productName) + u".mcl"),
                                 std::vector<u8>(description.begin(), description.end()));
            Add<WriteFileAction>(list, 0x5, Join(mc, FileName(s_productName) + u".jpg"),
                                 StartPicture());
        }
    }
    if (sys.legacy) {
        const U16 upgrade =
            u"Software\\Microsoft\\Windows\\CurrentVersion\\GameUX\\GamesToFindOnWindowsUpgrade\\" +
            s_guidText;
        // These four carry no optional bit, so a failure within the chosen scope rolls the
        // installation back.
        Add<RegAction>(list, ACT_MACHINE, upgrade, U16(u"GDFBinaryPath"), program);
        Add<RegAction>(list, ACT_MACHINE, upgrade, U16(u"GameInstallPath"), DirOf(program));
        const U16 userUpgrade = u"Software\\Classes\\" + upgrade;
        Add<RegAction>(list, ACT_USER, userUpgrade, U16(u"GDFBinaryPath"), program);
        Add<RegAction>(list, ACT_USER, userUpgrade, U16(u"GameInstallPath"), DirOf(program));
    }
}

void AddMenuShortcuts(ActionList* list, const U16& program, const PlatShellSystem& sys) {
    struct Row {
        PlatShellFolder where;
        u32 flags;
        bool subFolder;
    };
    const Row nt[4] = {{PlatShellFolder::CommonPrograms, 0x5, true},
                       {PlatShellFolder::UserPrograms, 0x6, true},
                       {PlatShellFolder::CommonDesktop, 0xD, false},
                       {PlatShellFolder::UserDesktop, 0xE, false}};
    // These rows name user folders but carry the machine bit, so they take part in a run that
    // settled on the machine scope and are skipped in a user run.
    const Row nine[2] = {{PlatShellFolder::UserPrograms, 0x5, true},
                         {PlatShellFolder::UserDesktop, 0xD, false}};
    const Row* rows = sys.legacyNine ? nine : nt;
    const u32 count = sys.legacyNine ? 2 : 4;
    for (u32 i = 0; i < count; ++i) {
        U16 folder = Folder(rows[i].where, !sys.legacyNine);
        if (folder.empty())
            continue;
        // The menu rows get a folder named after the product with the two web links beside the
        // program link; the desktop rows get just the program link.
        if (rows[i].subFolder)
            folder = Join(folder, FileName(s_productName));
        Add<KeptFolderAction>(list, rows[i].flags, folder);
        Add<ShortcutAction>(list, rows[i].flags, folder, s_productName, program, U16(), false);
        if (rows[i].subFolder) {
            Add<ShortcutAction>(list, rows[i].flags, folder, Text(9), Text(11), U16(), true);
            Add<ShortcutAction>(list, rows[i].flags, folder, Text(10), Text(12), U16(), true);
        }
    }
}

// The actions that install program (the target) from data written to
// programFile; without data, the list an uninstall undoes.
ActionList BuildList(const U16& program, const U16& programFile, const void* data, u32 size) {
    // The order of the list matters. The program folder comes before the file in it, and the
    // vendor key is the first scoped action, so it is the one that tests whether the machine root
    // can be written. The optional entries come later, when the scope is already settled.
    const PlatShellSystem sys = PlatShellGetSystem();
    ActionList list;
    Add<FolderAction>(&list, 0, DirOf(program));
    Add<ProgramFileAction>(&list, 0, programFile, data, size);
    AddScoped(&list, kVendorKey, U16(), U16());
    AddScoped(&list, InstallKey(), u"Path", program);
    char16_t self[OS_MAX_PATH];
    InstGetProgramPath(self);
    AddScoped(&list, InstallKey(), u"Src", self);
    AddGameEntries(&list, program, sys);
    if (sys.legacy)
        AddMenuShortcuts(&list, program, sys);
    const U16 uninstall =
        U16(u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\") + s_productName;
    AddScoped(&list, uninstall, U16(), U16());
    AddScoped(&list, uninstall, u"DisplayName", s_productName);
    // The quotes keep a path with blanks together as one argument: "/opt/My Game/run" -uninstall.
    AddScoped(&list, uninstall, u"UninstallString", u"\"" + program + u"\" -uninstall");
    // Added at the end of the list, so the backward walk of an uninstall deletes these files
    // before FolderAction, at the head, tries to remove their folder, which works only when it is
    // empty.
    if (!data) {
        // The archive and a pending new program beside it; the user's own
        // files in that folder ("*.log" among them) are left alone.
        Add<DeleteOnUndoAction>(&list, 0, WithExt(program, u".dat"));
        Add<DeleteOnUndoAction>(&list, 0, WithExt(program, u".tmp"));
    }
    return list;
}

// Tells whether an action belongs to the scope that was not chosen. While bits is 0 nothing is
// skipped, and an action without a scope bit is not skipped at all.
bool Skipped(const Action& a, u32 bits) {
    return ((bits & ACT_MACHINE) && (a.flags & ACT_USER)) ||
           ((bits & ACT_USER) && (a.flags & ACT_MACHINE));
}

// Runs the list; on success *bits holds the scope that was written and
// *record every line the actions made.
bool RunList(ActionList& list, u32* bits, std::vector<U16>* record) {
    *bits = 0;
    // The list size stands for "nothing failed", as no index can reach it.
    size_t failed = list.size();
    for (size_t i = 0; i < list.size(); ++i) {
        Action& a = *list[i];
        if (Skipped(a, *bits))
            continue;
        if (a.Do()) {
            *bits |= a.flags & (ACT_MACHINE | ACT_USER);
            continue;
        }
        const u32 scope = a.flags & (ACT_MACHINE | ACT_USER);
        // No scope is settled yet, so a refusal here means the other scope is to be used. If the
        // machine vendor key fails, bits becomes ACT_USER, the remaining machine actions are
        // skipped and the user twin comes next. This test precedes the optional one, and once bits
        // is set it cannot apply again.
        if (scope && !(*bits & (ACT_MACHINE | ACT_USER))) {
            a.Undo();  // nothing of the refused scope stays behind
            *bits |= scope == ACT_MACHINE ? ACT_USER : ACT_MACHINE;
            continue;
        }
        if (a.flags & ACT_OPTIONAL) {
            a.Undo();
            continue;
        }
        failed = i;
        break;
    }
    if (failed == list.size()) {
        // Actions that were undone or skipped have an empty made and add nothing.
        for (const auto& a : list)
            record->insert(record->end(), a->made.begin(), a->made.end());
        return true;
    }
    // Starts at the failed action itself, since it may have done part of its work, and goes back
    // to the first. For failed = 3 it visits 3, 2, 1, 0.
    for (size_t i = failed + 1; i-- > 0;)
        if (!Skipped(*list[i], *bits))
            list[i]->Undo();
    return false;
}

std::vector<U16> SplitLines(const U16& text) {
    std::vector<U16> lines;
    size_t i = 0;
    while (i < text.size()) {
        size_t j = text.find(u'\n', i);
        if (j == U16::npos)
            j = text.size();
        // Drops empty lines: "a\nb\n" gives "a" and "b". An absent record gives an empty list.
        if (j > i)
            lines.push_back(text.substr(i, j - i));
        i = j + 1;
    }
    return lines;
}

std::vector<U16> ReadRecord(OsRegKey root) {
    return SplitLines(ReadString(root, InstallKey(), kRecordValue));
}

bool WriteRecord(OsRegKey root, const std::vector<U16>& lines) {
    U16 text;
    // The line break is the separator, so no line may contain one. HasControl for the target path
    // and FileName for the texts see to that.
    for (const U16& l : lines)
        text += l + u'\n';
    return WriteString(root, InstallKey(), kRecordValue, text);
}

// Used to refuse target paths with control characters, because a line break or tab in a path would
// split a record line or shift its fields.
bool HasControl(const U16& text) {
    for (char16_t c : text)
        if (c < 0x20 || c == 0x7f)
            return true;
    return false;
}

u32 RealHandover(const void* data, u32 size, const void* signature, u32 signatureSize,
                 const char16_t* target, u32 restart) {
    return OsPatchRun(data, size, signature, signatureSize, target, restart);
}

// The roots whose install key names an installed program.
std::vector<OsRegKey> InstalledRoots() {
    std::vector<OsRegKey> roots;
    for (OsRegKey root : {kOsRegCurrentUser, kOsRegLocalMachine})
        if (!ReadString(root, InstallKey(), u"Path").empty())
            roots.push_back(root);
    return roots;
}

}  // namespace

void InInitialize(const char* const texts[IN_TEXT_COUNT], const u8 guid[16]) {
    if (s_initialised)
        AssertFatal("!s_initialised", TL_FILE, __LINE__);
    ASSERT(guid);
    // Each text falls back by itself, so a caller may pass null for the whole array or for single
    // entries.
    for (u32 i = 0; i < IN_TEXT_COUNT; ++i)
        s_texts[i] = texts && texts[i] ? texts[i] : ConstTxtEmbGet(27 + i);
    char16_t name[OS_MAX_PATH];
    OsAnsiToWide(name, s_texts[0].c_str(), OS_MAX_PATH);
    s_productName = name;
    char16_t text[40];
    // The first three groups are read with the low byte first, the rest in byte order: 00 11 22 33
    // 44 55 66 77 88 99 AA BB CC DD EE FF prints as {33221100-5544-7766-8899-AABBCCDDEEFF}. That
    // is 38 characters and the terminator, within the 40. guid[3] is widened before the shift
    // because a byte of 0x80 or more would overflow a signed int.
    StrPrintfW(text, 40, u"{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
               u32(guid[0] | guid[1] << 8 | guid[2] << 16 | u32(guid[3]) << 24),
               u32(guid[4] | guid[5] << 8), u32(guid[6] | guid[7] << 8), u32(guid[8]), u32(guid[9]),
               u32(guid[10]), u32(guid[11]), u32(guid[12]), u32(guid[13]), u32(guid[14]),
               u32(guid[15]));
    s_guidText = text;
    s_initialised = true;
}

const char* InGetText(u32 index) {
    NeedInit();
    if (index >= IN_TEXT_COUNT)
        AssertFatal("index < IN_TEXT_COUNT", TL_FILE, __LINE__);
    // Points into the stored text, so the pointer holds until InInitialize assigns the texts anew.
    return s_texts[index].c_str();
}

void InGetTextW(u32 index, u32 size, char16_t* out) {
    ASSERT(size > 0 && out);
    OsAnsiToWide(out, InGetText(index), size);
}

const char16_t* InGetProductName() {
    NeedInit();
    return s_productName.c_str();
}

// Looks in the user root first and in the machine root when that has no path. out stays empty and
// the scope 0 when nothing usable is found, so callers test the first character. A user value that
// is present but unusable ends the search; the machine root is not tried then.
void InGetInstalledPath(u32 size, char16_t* out, u32* scopeBits) {
    ASSERT(size > 0 && out);
    out[0] = 0;
    if (scopeBits)
        *scopeBits = 0;
    U16 raw = ReadString(kOsRegCurrentUser, InstallKey(), u"Path");
    u32 bits = ACT_USER;
    if (raw.empty()) {
        raw = ReadString(kOsRegLocalMachine, InstallKey(), u"Path");
        bits = ACT_MACHINE;
    }
    // A relative name would depend on the folder the program was started in.
    if (raw.empty() || raw.size() >= OS_MAX_PATH || PathIsRelative(raw.c_str()))
        return;
    char16_t full[OS_MAX_PATH];
    // A path that does not fit with its terminator is given up rather than cut, since a shortened
    // path would name something else.
    if (!PathGetFull(full, raw.c_str(), OS_MAX_PATH) || StrLenW(full) + 1 > size)
        return;
    StrCopyW(out, full, size);
    if (scopeBits)
        *scopeBits = bits;
}

void InGetCdPath(char16_t* out, u32 size) {
    ASSERT(size > 0 && out);
    U16 cd = ReadString(kOsRegCurrentUser, InstallKey(), u"CD");
    if (cd.empty())
        cd = ReadString(kOsRegLocalMachine, InstallKey(), u"CD");
    // An overlong value becomes an empty text for the same reason: a cut path would point
    // elsewhere.
    StrCopyW(out, cd.size() < size ? cd.c_str() : u"", size);
}

// Takes the product name from the caller, so the key need not be that of the running program. A
// null text deletes the whole product key, not just the CD value. Both roots are tried and
// refusals are not reported.
void InSetCdPath(const char16_t* productName, const char16_t* text) {
    ASSERT(productName);
    const U16 key = U16(kVendorKey) + productName;
    for (OsRegKey root : {kOsRegLocalMachine, kOsRegCurrentUser}) {
        if (text)
            WriteString(root, key, u"CD", text);
        else
            OsRegDeleteKey(root, key.c_str());
    }
}

void InMarkChapterInstalled(i32 chapter) {
    char16_t name[64];
    // Chapter 3 gives the value name "Chapter 3".
    StrPrintfW(name, 64, u"%s %d", u"Chapter", chapter);
    for (OsRegKey root : InstalledRoots())
        WriteString(root, InstallKey(), name, u"1");
}

i32 InGetTerritory() {
    u32 value = 0;
    if (ReadDword(kOsRegCurrentUser, InstallKey(), u"Territory", &value) ||
        ReadDword(kOsRegLocalMachine, InstallKey(), u"Territory", &value))
        return i32(value);
    // Stands for "no territory stored" in either root.
    return -1;
}

void InSetTerritory(i32 territory) {
    for (OsRegKey root : InstalledRoots())
        WriteDword(root, InstallKey(), u"Territory", u32(territory));
}

void InGetUserDocumentsFolder(char16_t* out, u32 size) {
    ASSERT(size > 0 && out);
    out[0] = 0;
    // A legacy system uses the folder of the program itself; elsewhere it is a folder named after
    // the product inside the personal one. out is empty when the personal folder is unknown or the
    // result does not fit.
    if (PlatShellGetSystem().legacy) {
        PathGetExeDir(out, size);
        return;
    }
    char16_t documents[OS_MAX_PATH];
    GetPersonalDir(documents, OS_MAX_PATH);
    if (!documents[0])
        return;
    const U16 folder = Join(documents, FileName(InGetProductName()));
    StrCopyW(out, folder.size() < size ? folder.c_str() : u"", size);
}

u32 InCheckParentalAccess() {
    return 1;
}

// Returns 1 when the handover reports success and 0 otherwise. Checks come first, then the
// signature, then the action list, then the record, and the handover last, so it finds the program
// file already written.
u32 InInstallProgram(const void* data, u32 size, const void* signature, u32 signatureSize,
                     const char16_t* target, u32 restart) {
    NeedInit();
    ASSERT(data && size && target);
    const U16 program = target;
    // The 5 leaves room for a four-character extension such as ".tmp" and the terminator, so that
    // WithExt has space for the names derived from the target.
    if (program.empty() || program[0] != u'/' || HasControl(program) ||
        program.size() + 5 >= OS_MAX_PATH) {
        LogPrintfW(2, u"Install: refusing the target '%s'", target);
        return 0;
    }
    // Nothing is written for a program whose origin is unproven.
    if (!OsPatchSignatureGood(data, size, signature, signatureSize))
        return 0;
    char16_t self[OS_MAX_PATH];
    InstGetProgramPath(self);
    // When the running program is itself the target, the new one is written beside it as ".tmp"
    // and the handover is given that file. The registry and the shortcuts still name the final
    // path.
    const U16 programFile = program == self ? WithExt(program, u".tmp") : program;
    ActionList list = BuildList(program, programFile, data, size);
    u32 bits = 0;
    std::vector<U16> made;
    if (!RunList(list, &bits, &made)) {
        LogPrintfW(2, u"Install of '%s' failed and was rolled back", target);
        return 0;
    }
    // A reinstall keeps what the earlier run of this scope made.
    const OsRegKey root = Root(bits & ACT_MACHINE ? ACT_MACHINE : ACT_USER);
    // A second run finds the folders and keys in place and so does not report them as made. With
    // the old record "D /opt/a", "F /opt/a/x" and a new "F /opt/a/x", the result must still hold
    // the D line, or an uninstall would leave the folder. The set prevents duplicates.
    std::vector<U16> record = ReadRecord(root);
    const std::set<U16> known(record.begin(), record.end());
    for (const U16& line : made)
        if (!known.count(line))
            record.push_back(line);
    // A record that cannot be written is logged and does not stop the handover.
    if (!WriteRecord(root, record))
        LogPrintfA(1, "Install: the record of the installation was not written");
    return (s_handover ? s_handover : RealHandover)(data, size, signature, signatureSize,
                                                    programFile.c_str(), restart)
               ? 1
               : 0;
}

// Returns 1 when nothing is left or nothing was installed, and 0 when files or values stay. In the
// case of no installation it ends without a message.
u32 InUninstall() {
    NeedInit();
    char16_t installed[OS_MAX_PATH];
    u32 bits = 0;
    InGetInstalledPath(OS_MAX_PATH, installed, &bits);
    if (!installed[0])
        return 1;
    const OsRegKey root = Root(bits);
    // Must be read before the install key is deleted below, because the record is a value in that
    // key.
    const std::vector<U16> record = ReadRecord(root);
    const std::set<U16> recorded(record.begin(), record.end());
    // The install key is the product's own; the other root's copy may belong
    // to another installation.
    OsRegDeleteKey(root, InstallKey().c_str());
    ActionList list = BuildList(installed, installed, nullptr, 0);
    u32 left = 0;
    // Backwards through the list, so that shortcuts and files go before the folders made for them.
    for (size_t i = list.size(); i-- > 0;) {
        Action& a = *list[i];
        if (Skipped(a, bits))
            continue;
        if (a.UndoAlways()) {
            left += a.Undo() ? 0 : 1;
            continue;
        }
        // A line has to be both a candidate of this list and in the record. The record keeps
        // things alone that existed before the install, and the candidates keep a stray record
        // line from removing something this program does not make. Changing how a path or key is
        // spelled would therefore stop older records from matching.
        for (const U16& line : a.Candidates())
            if (recorded.count(line))
                a.made.push_back(line);
        // Deepest first, as Undo does.
        for (size_t k = a.made.size(); k-- > 0;) {
            const U16& line = a.made[k];
            // Only files and values are counted as left over; a folder or key that others still
            // use is meant to stay.
            if (!UndoLine(line) && (line[0] == u'F' || line[0] == u'V')) {
                LogPrintfW(2, u"Uninstall: '%s' stays", line.c_str());
                ++left;
            }
        }
        a.made.clear();
    }
    U16 text = Text(IN_TEXT_UNINSTALLED);
    if (left) {
        char16_t message[256];
        StrPrintfW(message, 256, u"Uninstall incomplete: %u items could not be removed.", left);
        text = message;
    }
    InstShowMessage(0, text.c_str(), s_productName.c_str());
    return left == 0 ? 1 : 0;
}

// Clears the flag alone, so InInitialize can be called again; the old texts and the handover set
// for tests remain.
void InTestReset() {
    s_initialised = false;
}

// Null brings RealHandover back.
void InTestSetHandover(u32 (*run)(const void*, u32, const void*, u32, const char16_t*, u32)) {
    s_handover = run;
}
