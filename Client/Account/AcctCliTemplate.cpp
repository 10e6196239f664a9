/*
 * Keeps skill and equipment templates in a store that mirrors text files below the user's
 * documents folder. A scan records only the names of folders and files; a file's code is read and
 * decoded when its template is loaded, and the result then stays in the record. Saving encodes and
 * writes the file before it adds or updates the record, and renaming is a load, a save and a
 * delete in that order. Records are reached by id through two id tables and by name through two
 * hash indexes, so both have to change together. AcctCliTemplateStoreReset must run before the
 * store is used, because it reserves id 0 and sets up the indexes.
 */
#include <cstring>
#include <new>

#include "Archive/InInstall.h"
#include "Base/os/File.h"
#include "Base/os/OsPath.h"
#include "Base/os/OsStr.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Path.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/Str.h"
#include "Client/Account/AcctCliIntern.h"
#include "Engine/Frame/Fr.h"
#include "Text/ConstTables.h"

namespace {

// Indexed by kind, like kDataSize below, so the entries of both have to stay in the order of the
// kind values.
const char16_t* const kRoots[ACCTCLI_KINDS] = {u"Templates/Skills", u"Templates/Equipment"};
// Copies take this many bytes from the start of AcctCliTemplateData, so each kind's data has to
// begin at its first byte.
const u32 kDataSize[ACCTCLI_KINDS] = {sizeof(AcctSkillTemplate), sizeof(AcctEquipTemplate)};
constexpr char16_t kExt[] = u".txt";
// Counts the units of kExt without its terminator; copies that need the terminator add one.
constexpr u32 kExtUnits = 4;

// Id 0 of both tables.
AcctCliFolder s_noFolder;
// These two static records only occupy slot 0. Loops over ids start at 1 so that they never reach
// DeleteRecord, which would free memory that was not allocated.
AcctCliTemplate s_noTemplate;

AcctCliTemplateStore* Store() {
    AcctCliContext* c = AcctCliGetContext();
    ASSERT(c);
    return &c->store;
}

void Broadcast(u32 code, u32 value) {
    FrMsgBroadcast(code, FrParam(value), 0);
}

// The block is zeroed before the constructor runs. AddTemplate relies on that: it sets no storage,
// and its record has to count as storage 0 with no data loaded.
template <class T>
T* NewRecord() {
    return new (MEMALLOC(u32(sizeof(T)), MEM_FLAG_ZERO)) T();
}

// The record owns its name, a StrDupW copy, so pointers handed out by the name getters end here.
// Take the record out of its index and id table first, since both still refer to it.
template <class T>
void DeleteRecord(T* r) {
    MemFree(r->name);
    r->~T();
    MemFree(r);
}

// The multiplication binds tighter than the xor, so the kind is spread over the word before it is
// mixed in. Adding 1 makes kind 0 change the hash as well. Adding and finding must use the same
// formula.
u32 FolderHash(const char16_t* name, u32 kind) {
    return StrHashW(name) ^ (kind + 1) * 0x9E3779B9u;
}

// Storage and kind are packed into one number: storage 0 gives 1 for kind 0 and 2 for kind 1, and
// storage 1 with kind 0 gives 3. The same name can thus exist once for each pair.
u32 TemplateHash(const char16_t* name, u32 storage, u32 kind) {
    return StrHashW(name) ^ (storage * 2 + kind + 1) * 0x9E3779B9u;
}

// Different names can share a hash, so the predicate compares kind and full name as well. The
// result is null when there is no match.
AcctCliFolder* FindFolder(AcctCliTemplateStore* s, const char16_t* name, u32 kind) {
    return s->folderIndex.Find(FolderHash(name, kind), [&](const AcctCliFolder* f) {
        return f->kind == kind && !StrCmpW(f->name, name);
    });
}

AcctCliTemplate* FindTemplate(AcctCliTemplateStore* s, const char16_t* name, u32 storage, u32 kind) {
    return s->templateIndex.Find(TemplateHash(name, storage, kind), [&](const AcctCliTemplate* t) {
        return t->kind == kind && t->storage == storage && !StrCmpW(t->name, name);
    });
}

// Id 0 is turned into null before the lookup, because the table does hold a placeholder record
// there.
AcctCliFolder* Folder(u32 id) {
    AcctCliFolder* f = id ? Store()->folders.Find(id) : nullptr;
    ACCT_MUST(f, "AcctCliTemplate");
    return f;
}

AcctCliTemplate* Template(u32 id, const char* name = "AcctCliTemplate") {
    AcctCliTemplate* t = id ? Store()->templates.Find(id) : nullptr;
    ACCT_MUST(t, name);
    return t;
}

// Makes no check for duplicates; ScanTree looks the name up first. The id is kept in the record
// because RemoveFolder frees the slot by it.
void AddFolder(AcctCliTemplateStore* s, const char16_t* name, u32 kind) {
    AcctCliFolder* f = NewRecord<AcctCliFolder>();
    f->name = StrDupW(name);
    f->kind = kind;
    f->id = s->folders.Alloc(f);
    s->folderIndex.Add(f, FolderHash(name, kind));
}

// Null data leaves the record zeroed, which Load takes as "not read from its file yet". No event
// goes out from here: Save announces its addition itself, and a scan sends one event for the whole
// batch.
AcctCliTemplate* AddTemplate(AcctCliTemplateStore* s, const char16_t* name, u32 kind, const void* data) {
    AcctCliTemplate* t = NewRecord<AcctCliTemplate>();
    t->name = StrDupW(name);
    t->kind = kind;
    if (data)
        MemCopy(&t->data, data, kDataSize[kind]);
    t->id = s->templates.Alloc(t);
    s->templateIndex.Add(t, TemplateHash(name, 0, kind));
    return t;
}

void RemoveFolder(AcctCliTemplateStore* s, AcctCliFolder* f) {
    s->folderIndex.Remove(f);
    s->folders.Free(f->id);
    DeleteRecord(f);
}

void RemoveTemplate(AcctCliTemplateStore* s, AcctCliTemplate* t) {
    // The id is copied because the record is already gone when the event goes out. Whoever
    // receives the event can no longer look the id up.
    const u32 id = t->id;
    s->templateIndex.Remove(t);
    s->templates.Free(id);
    DeleteRecord(t);
    Broadcast(ACCTCLI_EVENT_TEMPLATE_REMOVED, id);
}

// Every kind's root below the user's documents folder; false (and empty)
// when there is none or the path does not fit.
bool RootPath(u32 kind, char16_t* out) {
    // The output needs room for OS_MAX_PATH units. It is emptied on failure, so a caller that
    // ignores the result, as AcctCliTemplateRootPath does, still hands on a terminated string.
    char16_t docs[OS_MAX_PATH];
    InGetUserDocumentsFolder(docs, OS_MAX_PATH);
    if (docs[0] && PathJoin(out, OS_MAX_PATH, docs, kRoots[kind]))
        return true;
    out[0] = 0;
    return false;
}

// The one place where a template name becomes a file path: its backslashes
// separate folders.
bool TemplatePath(u32 kind, const char16_t* name, char16_t* out) {
    if (!RootPath(kind, out))
        return false;
    u32 at = StrLenW(out);
    const u32 units = StrLenW(name);
    // The sum is the index of the terminator and so must stay below OS_MAX_PATH. A root of 30
    // units and a name of 10 give 30 + 1 + 10 + 4 = 45. The 64-bit sum cannot wrap.
    if (u64(at) + 1 + units + kExtUnits >= OS_MAX_PATH) {
        out[0] = 0;
        return false;
    }
    out[at++] = u'/';
    // The name Arena\B ends up as Arena/B.txt below the root. Save creates the folders on the way.
    for (u32 i = 0; i < units; ++i)
        out[at++] = name[i] == u'\\' ? u'/' : name[i];
    StrCopyW(out + at, kExt, kExtUnits + 1);
    return true;
}

// The name of a found folder or file (without ".txt"); false for a path
// that no clean template name leads back to, so nothing listed is
// unreadable.
bool FoundName(const char16_t* root, const char16_t* path, bool file, char16_t* out) {
    // This is the reverse of TemplatePath: a path is accepted only if the name made from it would
    // lead back to the same file.
    const u32 r = StrLenW(root);
    char16_t name[OS_MAX_PATH] = {};
    // The unit after the root must be a slash, or a sibling folder whose name merely begins like
    // the root would pass. It is read only after the first r units have matched, so it lies within
    // the string.
    bool plain = !StrCmpW(path, root, r) && path[r] == u'/';
    if (plain)
        StrCopyW(name, path + r + 1, OS_MAX_PATH);
    u32 units = StrLenW(name);
    if (file) {
        // The length test comes first because the comparison would otherwise start before the
        // buffer. A file named just ".txt" leaves no units, and the cleaning below refuses it.
        plain = plain && units >= kExtUnits && !StrCmpW(name + units - kExtUnits, kExt);
        units = plain ? units - kExtUnits : 0;
        name[units] = 0;
    }
    // A backslash that is part of a real file name has to be caught before the loop below turns
    // slashes into backslashes; afterwards the two could not be told apart.
    plain = plain && !StrFindCharW(name, u'\\');
    for (u32 i = 0; i < units; ++i)
        if (name[i] == u'/')
            name[i] = u'\\';
    // Cleaning must leave the name as it is. The file a.b.txt gives a.b, which cleans to ab, so it
    // is not listed. Names too long for the output are cut by the cleaning and fail the comparison
    // too.
    plain = plain && AcctCliTemplateCleanName(name, out, ACCTCLI_TEMPLATE_NAME_CHARS) && !StrCmpW(out, name);
    if (!plain)
        LogPrintfW(2, u"AcctCliTemplate: %s is no template name; not listed", path);
    return plain;
}

// Folders first, then files: every name the listing holds that the store
// does not know yet.
void ScanTree(AcctCliTemplateStore* s, u32 kind, const char16_t* root, bool files) {
    char16_t pattern[OS_MAX_PATH];
    if (!PathJoin(pattern, OS_MAX_PATH, root, files ? u"*.txt" : u"*"))
        return;
    TArray<PathFindEntry> found;
    PathFindFiles(&found, pattern, (files ? PATH_FIND_FILES : PATH_FIND_FOLDERS) | PATH_FIND_RECURSE);
    char16_t name[ACCTCLI_TEMPLATE_NAME_CHARS];
    for (const PathFindEntry& e : found) {
        if (!FoundName(root, e.path, files, name))
            continue;
        // Templates saved before the scan are already in the store; the lookup keeps their ids and
        // data and avoids a second record. New ones get null data, so no file is opened during a
        // scan.
        if (files && !FindTemplate(s, name, 0, kind))
            AddTemplate(s, name, kind, nullptr);
        else if (!files && !FindFolder(s, name, kind))
            AddFolder(s, name, kind);
    }
}

// Takes out the kind's folders and its storage 0 templates, which a later scan can find again from
// disk; other storages stay. Walking by id rather than by pointer lets records be freed during the
// loop.
void Unload(AcctCliTemplateStore* s, u32 kind) {
    for (u32 id = 1; id < s->templates.Count(); ++id) {
        AcctCliTemplate* t = s->templates.Find(id);
        if (t && t->kind == kind && t->storage == 0)
            RemoveTemplate(s, t);
    }
    for (u32 id = 1; id < s->folders.Count(); ++id) {
        AcctCliFolder* f = s->folders.Find(id);
        if (f && f->kind == kind)
            RemoveFolder(s, f);
    }
    // Without this AcctCliTemplateScan would return at once and the list would stay empty.
    s->scan[kind] = ACCTCLI_SCAN_NONE;
}

// The whole file, when it is small enough to hold a code.
bool ReadFile(const char16_t* path, char* bytes) {
    // Searching for the exact path yields the size before the file is opened. Cleaned names
    // contain no * or ?, so the name itself cannot widen the search.
    TArray<PathFindEntry> found;
    PathFindFiles(&found, path, PATH_FIND_FILES);
    if (found.Count() != 1) {
        LogPrintfW(2, u"AcctCliTemplate: %s cannot be read", path);
        return false;
    }
    if (found[0].size > ACCTCLI_TEMPLATE_FILE_MAX) {
        LogPrintfW(2, u"AcctCliTemplate: %s holds more than a template code; not read", path);
        return false;
    }
    u32 error = 0;
    HFile file = FileOpen(path, FILE_READ, &error);
    if (!file) {
        LogPrintfW(2, u"AcctCliTemplate: %s cannot be read (%u)", path, error);
        return false;
    }
    u32 size = 0;
    const void* content = FileLock(file, &size);
    // The size is tested again on the locked content, since the file can change after the search.
    // The buffer needs ACCTCLI_TEMPLATE_FILE_MAX + 1 bytes, the last one for the terminator.
    const bool fits = content && size <= ACCTCLI_TEMPLATE_FILE_MAX;
    if (fits) {
        MemCopy(bytes, content, size);
        bytes[size] = 0;
    } else {
        LogPrintfW(2, u"AcctCliTemplate: %s holds more than a template code; not read", path);
    }
    if (content)
        FileUnlock(file, content);
    HandleClose(file);
    return fits;
}

// Returns 1 with the data in out, or 0 with the reason in result. The output is zeroed first, so a
// failed load leaves zeros there and not old contents.
u32 Load(u32 id, u32 kind, void* out, u32* result) {
    AcctCliTemplate* t = Template(id);
    ACCT_MUST(t->kind == kind && out && result, "AcctCliTemplate");
    *result = ACCTCLI_TEMPLATE_DONE;
    MemZero(out, kDataSize[kind]);
    // A nonzero first word marks data already held in memory, which is returned without touching
    // the disk. Anything else has to come from a file, and only storage 0 has files.
    if (t->data.words[0]) {
        MemCopy(out, &t->data, kDataSize[kind]);
        return 1;
    }
    ACCT_MUST(t->storage == 0, "AcctCliTemplate");
    char16_t path[OS_MAX_PATH];
    char bytes[ACCTCLI_TEMPLATE_FILE_MAX + 1];
    if (!TemplatePath(kind, t->name, path) || !ReadFile(path, bytes)) {
        *result = ACCTCLI_TEMPLATE_FILE_FAILED;
        return 0;
    }
    char16_t code[ACCTCLI_TEMPLATE_FILE_MAX + 1];
    OsAnsiToWide(code, bytes, ACCTCLI_TEMPLATE_FILE_MAX + 1);
    // Decoding goes into a local, so a code that breaks off halfway never reaches the record. The
    // record then stays zeroed and the next load tries the file again.
    AcctCliTemplateData data = {};
    const u32 ok = kind == ACCTCLI_KIND_SKILLS ? AcctSkillTemplateFromText(code, &data.skill)
                                               : AcctEquipTemplateFromText(code, &data.equip);
    if (!ok) {
        MemZero(&t->data, sizeof t->data);
        *result = ACCTCLI_TEMPLATE_UNDECODABLE;
        return 0;
    }
    // Skill ids come from a file and can hold any number, so the range test must precede
    // ConstSkillGet. A skill that is out of range or not available becomes 0, and the rest of the
    // template is kept.
    if (kind == ACCTCLI_KIND_SKILLS)
        for (u32& skill : data.skill.skills)
            if (skill && (skill >= CONST_SKILL_COUNT || ConstSkillGet(skill)->availability != 1))
                skill = 0;
    // A file may name slots no template stores; encoding it again would fail.
    if (kind == ACCTCLI_KIND_EQUIPMENT && AcctEquipTemplateDropUnstoredSlots(&data.equip))
        LogPrintfA(2, "AcctCliTemplate: items of slots 7 and 8 dropped from template %u", id);
    // The filtered data is what gets stored, so later loads and a rename work with the same
    // content the caller receives here.
    t->data = data;
    MemCopy(out, &t->data, kDataSize[kind]);
    return 1;
}

// The store is touched only after the file could be opened, so a refused name or path leaves it
// unchanged. With overwrite false, an existing file is refused and reported like any other file
// failure.
u32 Save(u32 kind, u32 storage, const char16_t* name, const AcctCliTemplateData* data, bool overwrite,
         u32* result) {
    ACCT_MUST(storage == 0 && name && data && result, "AcctCliTemplate");
    *result = ACCTCLI_TEMPLATE_DONE;
    char16_t clean[ACCTCLI_TEMPLATE_NAME_CHARS];
    if (!AcctCliTemplateCleanName(name, clean, ACCTCLI_TEMPLATE_NAME_CHARS)) {
        *result = ACCTCLI_TEMPLATE_BAD_NAME;
        return 0;
    }
    TArray<char16_t> code;
    if (kind == ACCTCLI_KIND_SKILLS)
        AcctSkillTemplateToText(&data->skill, &code);
    else
        AcctEquipTemplateToText(&data->equip, &code);
    // Allows two bytes for each unit plus a terminator. The size written is the string length, so
    // the terminator stays out of the file.
    TArray<char> bytes(code.Count() * 2 + 1);
    OsWideToAnsi(bytes.Ptr(), code.Ptr(), bytes.Count());
    const u32 size = u32(std::strlen(bytes.Ptr()));

    char16_t path[OS_MAX_PATH];
    u32 error = 0;
    HFile file = nullptr;
    // The order counts: the path must be valid before folders are created along it, and the
    // folders must exist before the file is opened.
    if (TemplatePath(kind, clean, path) && PathCreateDirs(path, PATH_CREATE_ALL | PATH_CREATE_FILE) == 0 &&
        (overwrite || !OsFileExists(path)))
        file = FileOpen(path, FILE_WRITE | FILE_SAFE, &error);
    if (!file) {
        LogPrintfW(2, u"AcctCliTemplate: template %s cannot be written", clean);
        *result = ACCTCLI_TEMPLATE_FILE_FAILED;
        return 0;
    }
    FileWrite(file, bytes.Ptr(), size);
    HandleClose(file);

    AcctCliTemplateStore* s = Store();
    // Saving over a known name keeps its record and id, so ids held elsewhere remain good; only a
    // new name gets a new id.
    if (AcctCliTemplate* t = FindTemplate(s, clean, 0, kind)) {
        MemCopy(&t->data, data, kDataSize[kind]);
        Broadcast(ACCTCLI_EVENT_TEMPLATE_UPDATED, t->id);
    } else {
        Broadcast(ACCTCLI_EVENT_TEMPLATE_ADDED, AddTemplate(s, clean, kind, data)->id);
    }
    return 1;
}

// Names are relative to the kind's root, so the folder must begin the name:
// found anywhere, "Arena\\" would also claim "X\\Arena\\B".
bool InFolder(const char16_t* name, const char16_t* folder) {
    // The folder is passed with its closing backslash. "Arena\" then claims Arena\B but not
    // Arena\Sub\C, because the rest of that name holds another backslash.
    const u32 length = StrLenW(folder);
    return !StrCmpW(name, folder, length) && !StrFindCharW(name + length, u'\\', OS_MAX_PATH);
}

// Resumes after the id in the cursor, so callers begin with 0. If ids 2 and 5 match, three calls
// leave 2, 5 and 0 in the cursor, and the last returns 0. The 64-bit id keeps the largest cursor
// value from wrapping back to slot 0.
template <class T, class Pred>
u32 Next(const IdMgr<T>& ids, u32* cursor, Pred pred) {
    ASSERT(cursor);
    for (u64 id = u64(*cursor) + 1; id < ids.Count(); ++id)
        if (T* r = ids.Find(u32(id)); r && pred(r)) {
            *cursor = u32(id);
            return 1;
        }
    *cursor = 0;
    return 0;
}

}  // namespace

void AcctCliTemplateStoreReset(AcctCliTemplateStore* s) {
    // True only on the first call, since slot 0 stays occupied afterwards. Later calls just empty
    // the store.
    if (!s->folders.Count()) {
        s->folders.Alloc(&s_noFolder);
        s->templates.Alloc(&s_noTemplate);
        s->folderIndex.Initialize(offsetof(AcctCliFolder, node), 8);
        s->templateIndex.Initialize(offsetof(AcctCliTemplate, node), 8);
    }
    for (u32 kind = 0; kind < ACCTCLI_KINDS; ++kind)
        Unload(s, kind);
    // Unload leaves templates of other storages in place; this loop removes them.
    for (u32 id = 1; id < s->templates.Count(); ++id)
        if (AcctCliTemplate* t = s->templates.Find(id))
            RemoveTemplate(s, t);
}

// Drops leading blanks, then leading dots, and then all forbidden characters, dots included;
// backslashes stay as folder separators. "  ..a/b?.txt " becomes "abtxt". Returns 0 when nothing
// is left.
u32 AcctCliTemplateCleanName(const char16_t* name, char16_t* out, u32 n) {
    ASSERT(name && out && n);
    while (*name && *name <= 32)
        ++name;
    while (*name == u'.')
        ++name;
    u32 k = 0;
    // Keeps one unit for the terminator; a longer name is cut, not refused.
    for (; *name && k + 1 < n; ++name) {
        const char16_t c = *name;
        if (c < 32 || c == u'"' || StrFindCharW(u".*:/<>|?", c))
            continue;
        out[k++] = c;
    }
    // Runs after the cut, so a blank that ends up last because of it goes too.
    while (k && out[k - 1] <= 32)
        --k;
    out[k] = 0;
    return k ? 1 : 0;
}

void AcctCliTemplateScan(u32 kind) {
    ACCT_MUST(kind < ACCTCLI_KINDS, "AcctCliTemplate");
    AcctCliTemplateStore* s = Store();
    // A scan that is running also returns here, so a call made during one starts no second scan.
    // Only an unload makes another scan possible.
    if (s->scan[kind] != ACCTCLI_SCAN_NONE)
        return;
    s->scan[kind] = ACCTCLI_SCAN_RUNNING;
    char16_t root[OS_MAX_PATH];
    if (RootPath(kind, root)) {
        ScanTree(s, kind, root, false);
        ScanTree(s, kind, root, true);
    }
    // Set even when there is no root folder, so anyone waiting for the scan gets an answer, if an
    // empty one.
    s->scan[kind] = ACCTCLI_SCAN_DONE;
    Broadcast(ACCTCLI_EVENT_TEMPLATES_SCANNED, kind);
}

u32 AcctCliTemplateIsScanned(u32 kind) {
    ACCT_MUST(kind < ACCTCLI_KINDS, "AcctCliTemplate");
    return Store()->scan[kind] == ACCTCLI_SCAN_DONE ? 1 : 0;
}

void AcctCliTemplateUnload(u32 kind) {
    ACCT_MUST(kind < ACCTCLI_KINDS, "AcctCliTemplate");
    Unload(Store(), kind);
}

const char16_t* AcctCliTemplateFolderName(u32 folder) {
    return Folder(folder)->name;
}

u32 AcctCliTemplateFolderNext(u32 kind, const char16_t* folderPath, u32* cursor) {
    ACCT_MUST(folderPath, "AcctCliTemplate");
    return Next(Store()->folders, cursor,
                [&](const AcctCliFolder* f) { return f->kind == kind && InFolder(f->name, folderPath); });
}

u32 AcctCliTemplateNext(u32 kind, u32 storage, u32* cursor) {
    return Next(Store()->templates, cursor,
                [&](const AcctCliTemplate* t) { return t->kind == kind && t->storage == storage; });
}

u32 AcctCliTemplateNextInFolder(u32 kind, const char16_t* folderPath, u32* cursor) {
    ACCT_MUST(folderPath, "AcctCliTemplate");
    return Next(Store()->templates, cursor, [&](const AcctCliTemplate* t) {
        return t->kind == kind && t->storage == 0 && InFolder(t->name, folderPath);
    });
}

const char16_t* AcctCliTemplateName(u32 id) {
    return Template(id)->name;
}

// Arena\B is shown as B. The result points into the record's own name and lasts only as long as
// the record.
const char16_t* AcctCliTemplateDisplayName(u32 id) {
    const char16_t* name = Template(id)->name;
    const char16_t* slash = StrFindLastCharW(name, u'\\');
    return slash ? slash + 1 : name;
}

u32 AcctCliTemplateStorage(u32 id) {
    return Template(id)->storage;
}

u32 AcctCliTemplateKind(u32 id) {
    return Template(id)->kind;
}

void AcctCliTemplateRootPath(u32 kind, char16_t* out) {
    ACCT_MUST(kind < ACCTCLI_KINDS && out, "AcctCliTemplate");
    RootPath(kind, out);
}

u32 AcctCliLoadSkillTemplate(u32 id, AcctSkillTemplate* out, u32* result) {
    return Load(id, ACCTCLI_KIND_SKILLS, out, result);
}

u32 AcctCliLoadEquipmentTemplate(u32 id, AcctEquipTemplate* out, u32* result) {
    return Load(id, ACCTCLI_KIND_EQUIPMENT, out, result);
}

u32 AcctCliSaveSkillTemplate(u32 storage, const char16_t* name, const AcctSkillTemplate* data, u32* result) {
    ACCT_MUST(data, "AcctCliTemplate");
    // The wrapper gives Save one data type for both kinds, zeroed outside the part that is filled
    // in.
    AcctCliTemplateData d = {};
    d.skill = *data;
    return Save(ACCTCLI_KIND_SKILLS, storage, name, &d, true, result);
}

u32 AcctCliSaveEquipmentTemplate(u32 storage, const char16_t* name, const AcctEquipTemplate* data, u32* result) {
    ACCT_MUST(data, "AcctCliTemplate");
    AcctCliTemplateData d = {};
    d.equip = *data;
    return Save(ACCTCLI_KIND_EQUIPMENT, storage, name, &d, true, result);
}

// A template never loaded is loaded first: its zeroed record would
// otherwise replace the file's code.
u32 AcctCliTemplateRename(u32 id, const char16_t* name, u32* result) {
    AcctCliTemplate* t = Template(id, "AcctCliApi");
    ACCT_MUST(name && result, "AcctCliApi");
    *result = ACCTCLI_TEMPLATE_DONE;
    AcctCliTemplateData data = {};
    if (!Load(id, t->kind, &data, result))
        return 0;
    // Without overwriting, a name already taken on disk is refused, the template's own name
    // included. The old file is deleted only after the new one is saved, so a failure up to here
    // loses nothing. The new name has its own id; the old id ends with the delete.
    if (!Save(t->kind, 0, name, &data, false, result))
        return 0;
    return AcctCliTemplateDelete(id, result);
}

u32 AcctCliTemplateDelete(u32 id, u32* result) {
    AcctCliTemplate* t = Template(id);
    ACCT_MUST(t->kind < ACCTCLI_KINDS && result, "AcctCliTemplate");
    *result = ACCTCLI_TEMPLATE_DONE;
    // The file goes first: if it cannot be deleted, the record stays and the template is still
    // listed. Other storages have only a record to remove.
    if (t->storage == 0) {
        char16_t path[OS_MAX_PATH];
        u32 error = 0;
        if (!TemplatePath(t->kind, t->name, path) || !FileDelete(path, &error)) {
            LogPrintfW(2, u"AcctCliTemplate: template %s cannot be deleted", t->name);
            *result = ACCTCLI_TEMPLATE_FILE_FAILED;
            return 0;
        }
    }
    RemoveTemplate(Store(), t);
    return 1;
}

u32 AcctCliTemplateCodeKind(const char16_t* text) {
    ACCT_MUST(text, "AcctCliTemplate");
    TArray<u8> bytes;
    AcctTemplateTextToBytes(text, &bytes);
    BitReader reader;
    BitReaderInitArray(&reader, bytes);
    // The classifier needs somewhere to decode to; both results are thrown away and only the kind
    // is returned.
    AcctSkillTemplate skill = {};
    AcctEquipTemplate equip = {};
    return AcctTemplateClassify(&reader, &skill, &equip);
}

void AcctCliTemplateEncodeSkills(const AcctSkillTemplate* t, TArray<char16_t>* out) {
    AcctSkillTemplateToText(t, out);
}

u32 AcctCliTemplateDecodeSkills(const char16_t* code, AcctSkillTemplate* t) {
    return AcctSkillTemplateFromText(code, t);
}

void AcctCliTemplateEncodeEquipment(const AcctEquipTemplate* t, TArray<char16_t>* out) {
    AcctEquipTemplateToText(t, out);
}

u32 AcctCliTemplateDecodeEquipment(const char16_t* code, AcctEquipTemplate* t) {
    if (!AcctEquipTemplateFromText(code, t))
        return 0;
    // Drops the same slots as Load does, so a decoded template can be encoded again.
    AcctEquipTemplateDropUnstoredSlots(t);
    return 1;
}

u32 AcctCliTemplateUsesSecondary(const AcctSkillTemplate* t) {
    ACCT_MUST(t, "AcctCliTemplate");
    // The call below changes its argument, so it gets a copy; AcctCliTemplateTrimSecondary lets it
    // change the caller's template.
    AcctSkillTemplate copy = *t;
    return AcctSkillTemplateDropUnusedSecondary(&copy);
}

u32 AcctCliTemplateTrimSecondary(AcctSkillTemplate* t) {
    return AcctSkillTemplateDropUnusedSecondary(t);
}
