/*
 * Loads effect-set files into memory, checks them whole, opens their textures and answers lookups
 * straight from the raw bytes. A load copies the file into the set's data, runs the checker over
 * it and then sets the header pointer; the getters follow stored offsets from there with no bounds
 * tests of their own, so they lean on that check. Key and reference lookups are binary searches
 * that yield a row and a ref, which together pick an entry. Two static sets share one art root, to
 * which stored file names are joined. Clearing a set ends the life of the pointers handed out from
 * it.
 */
#include "Engine/Model/Amet.h"

#include <cstring>

#include "Base/os/File.h"
#include "Base/os/OsStr.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Engine/Graphics/GrBuild.h"
#include "Engine/Graphics/GrTex.h"
#include "Engine/Model/MdlLoad.h"
#include "Engine/Model/MdlPreload.h"
#include "Platform/PlatSysInfo.h"

namespace {

ModelEffectSet s_standard;
ModelEffectSet s_alternate;
// Shared by both sets and empty until a load succeeds; a failed load leaves the earlier value in
// place.
char16_t s_artRoot[OS_MAX_PATH] = {};

// Copies the bytes instead of casting, because `p` need not be aligned for a u32.
u32 Word(const u8* p) {
    u32 v;
    std::memcpy(&v, p, 4);
    return v;
}
u32 WordAt(const u8* p, u32 i) {
    // The index is widened first: in 32 bits, 4 * 0x40000000 would wrap to 0.
    return Word(p + 4 * u64(i));
}
// Where the self-relative offset stored at `p` leads.
const u8* Target(const u8* p) {
    // The offset is signed and counts from the field itself: a field at 100 holding -40 leads to
    // 60.
    return p + i64(i32(Word(p)));
}

// The art root of this process: $ArtRoot, else an "art" folder beside the
// data folder.
void ArtRootNow(char16_t out[OS_MAX_PATH]) {
    const std::u16string env = OsUtf8ToWide(PlatEnv("ArtRoot"));
    // The limit keeps room for the slash added below and the terminator. A longer value is treated
    // like an unset one.
    if (!env.empty() && env.size() < OS_MAX_PATH - 1) {
        StrCopyW(out, env.c_str(), OS_MAX_PATH);
    } else {
        char16_t data[OS_MAX_PATH];
        ExeGetDataDir(data, OS_MAX_PATH);
        if (!PathGetFullIn(out, u"../art", OS_MAX_PATH - 1, data))
            StrCopyW(out, u"art", OS_MAX_PATH);
    }
    // FileName joins root and name with no separator, so the root has to end in a slash; either
    // kind already there is kept.
    const u32 n = StrLenW(out);
    if (n && out[n - 1] != u'/' && out[n - 1] != u'\\' && n + 1 < OS_MAX_PATH) {
        out[n] = u'/';
        out[n + 1] = 0;
    }
}

// Checks a whole file against its buffer; every position in 64 bits.
class Checker {
public:
    // `root` must be the art root with its closing slash, since its length counts towards the path
    // limit in FileRef.
    Checker(const u8* base, u64 size, const char16_t* root)
        : m_b(base), m_size(size), m_rootLen(StrLenW(root)) {}

    // Works from the outside in: header, then the tables it points to, then the records inside
    // them. The flag and the two counts are stored first because the later steps test against
    // them.
    bool Run() {
        // The header fields below are read at fixed positions with no further test, so this must
        // come first.
        if (m_size < AMET_HEADER_BYTES)
            return false;
        m_ids = (H(12) & AMET_FLAG_IDS) != 0;
        const u64 k = H(16), b = H(32);
        m_t = H(52);
        m_c = H(60);
        u64 keys, recs, refs, rows, textures, colors;
        if (!Array(20, k, 4, &keys) || !Array(28, k, 4, &recs) || !Array(36, b, 4, &refs) ||
            !Array(40, k, 4, &rows) || !Array(56, m_t, 4, &textures) ||
            !Array(64, m_c, 4, &colors))
            return false;
        // Keys must rise strictly, as FindWord needs sorted words; a duplicate fails too. With no
        // key or one key there is nothing to compare.
        for (u64 i = 1; i < k; ++i)
            if (W(keys + 4 * i - 4) >= W(keys + 4 * i))
                return false;
        for (u64 i = 0; i < k; ++i) {
            u64 rec;
            if (!Array(recs + 4 * i, 1, AMET_RECORD_BYTES, &rec) || !Effect(rec))
                return false;
        }
        if (!References(refs, b))
            return false;
        for (u64 i = 0; i < m_t; ++i)
            if (!FileRef(textures + 4 * i, false))
                return false;
        // The entries form a grid: each of the k keys has a row of b entries, one per reference.
        for (u64 i = 0; i < k; ++i) {
            u64 row;
            if (!Array(rows + 4 * i, b, AMET_ENTRY_BYTES, &row))
                return false;
            for (u64 j = 0; j < b; ++j)
                if (!Entry(row + AMET_ENTRY_BYTES * j))
                    return false;
        }
        return true;
    }

private:
    u32 W(u64 at) const { return Word(m_b + at); }
    u32 H(u64 at) const { return W(at); }
    // The offset at `at` (itself inside) to `count` elements of `bytes`.
    bool Array(u64 at, u64 count, u64 bytes, u64* target) const {
        // The offset field must lie in the file before it can be read.
        if (at + 4 > m_size)
            return false;
        // Signed 64-bit, so a backward offset past the start shows up as negative instead of
        // wrapping.
        const i64 to = i64(at) + i32(W(at));
        // Compares with the bytes left after `to`: in a file of 100 bytes, a target of 92 has room
        // for two 4-byte elements, not three. A count of 0 may point right at the end.
        if (to < 0 || u64(to) > m_size || count * bytes > m_size - u64(to))
            return false;
        *target = u64(to);
        return true;
    }
    // Finds a terminated UTF-16 string and its length without the terminator: a target of 200 with
    // the zero unit at 210 gives 5. An odd offset is refused, as names are later read through
    // char16_t pointers.
    bool WString(u64 at, u64* target, u64* chars) const {
        if (!Array(at, 0, 2, target) || (*target & 1))
            return false;
        for (u64 p = *target; p + 2 <= m_size; p += 2)
            if (m_b[p] == 0 && m_b[p + 1] == 0) {
                *chars = (p - *target) / 2;
                return true;
            }
        return false;
    }
    // The terminator must come before the end of the file; a string starting right at the end has
    // no bytes left and fails.
    bool AString(u64 at) const {
        u64 to;
        if (!Array(at, 0, 1, &to))
            return false;
        return std::memchr(m_b + to, 0, m_size - to) != nullptr;
    }
    // A record holds a stage count and offsets to five parallel arrays, which AmetEffectStage
    // reads back by the same index.
    bool Effect(u64 rec) const {
        const u64 n = W(rec + 4);
        u64 ops, kinds, indexes, flags, coords;
        if (!Array(rec + 8, n, 4, &ops) || !Array(rec + 12, n, 4, &kinds) ||
            !Array(rec + 16, n, 4, &indexes) || !Array(rec + 20, n, 4, &flags) ||
            !Array(rec + 24, n, 4, &coords))
            return false;
        for (u64 j = 0; j < n; ++j) {
            const u32 kind = W(kinds + 4 * j), index = W(indexes + 4 * j);
            // An index is tested just for colour and texture sources, against the table it selects
            // from; other kinds pass with whatever index they hold.
            if (kind > AMET_SOURCE_NONE || i32(W(coords + 4 * j)) < -3 ||
                (kind == AMET_SOURCE_COLOR && index >= m_c) ||
                (kind == AMET_SOURCE_TEXTURE && index >= m_t))
                return false;
        }
        return true;
    }
    // Strict order again, by id or by name without regard to case. Two names that differ only in
    // case therefore fail, and AmetFindReferenceName relies on that.
    bool References(u64 refs, u64 b) const {
        if (m_ids) {
            for (u64 i = 1; i < b; ++i)
                if (W(refs + 4 * i - 4) >= W(refs + 4 * i))
                    return false;
            return true;
        }
        const char16_t* last = nullptr;
        for (u64 i = 0; i < b; ++i) {
            u64 to, chars;
            if (!WString(refs + 4 * i, &to, &chars))
                return false;
            const auto* name = reinterpret_cast<const char16_t*>(m_b + to);
            if (last && StrCmpIW(last, name) >= 0)
                return false;
            last = name;
        }
        return true;
    }
    // A texture entry or a replacement file: an archive id, or a name that
    // stays under the art root. `optional` lets 0 or "" stand for none.
    bool FileRef(u64 at, bool optional) const {
        if (m_ids) {
            const u32 id = W(at);
            return (optional && id == 0) || (id != 0 && u64(id) <= FILE_MAX_ID);
        }
        if (optional && W(at) == 0)
            return true;
        u64 to, chars;
        if (!WString(at, &to, &chars))
            return false;
        if (chars == 0)
            return optional;
        const auto* name = reinterpret_cast<const char16_t*>(m_b + to);
        // A name such as "c:x" selects a drive and would not stay under the art root.
        const bool drive = chars >= 2 && name[1] == u':';
        // Strictly less, because the joined path also needs its terminator: a root of 20 and a
        // name of 30 take 51 units.
        return !drive && PathIsRelative(name) && !ModelNameHasParentSegment(name) &&
               m_rootLen + chars < OS_MAX_PATH;
    }
    // An entry has an optional replacement file, m texture replacements and p parameters, the last
    // two as parallel arrays.
    bool Entry(u64 e) const {
        if (!FileRef(e, true))
            return false;
        const u64 m = W(e + 4), p = W(e + 16);
        u64 kinds, indexes, names, pkinds, values;
        if (!Array(e + 8, m, 4, &kinds) || !Array(e + 12, m, 4, &indexes) ||
            !Array(e + 20, p, 4, &names) || !Array(e + 24, p, 4, &pkinds) ||
            !Array(e + 28, p, 4, &values))
            return false;
        for (u64 j = 0; j < m; ++j) {
            const u32 kind = W(kinds + 4 * j);
            // An index into the set's textures is tested for AMET_REPL_TEXTURE alone; the index of
            // an AMET_REPL_OWN item is left unchecked.
            if ((kind != AMET_REPL_TEXTURE && kind != AMET_REPL_OWN) ||
                (kind == AMET_REPL_TEXTURE && W(indexes + 4 * j) >= m_t))
                return false;
        }
        for (u64 j = 0; j < p; ++j) {
            // Name and value are treated as table indexes for constants alone, so those of other
            // kinds are not tested.
            if (W(pkinds + 4 * j) != AMET_PARAM_CONSTANT)
                continue;
            u64 table, value;
            // No count is read for the name and value tables, so each use proves its own reach:
            // index 5 needs six elements to fit.
            if (!Array(48, u64(W(names + 4 * j)) + 1, 4, &table) ||
                !AString(table + 4 * u64(W(names + 4 * j))) ||
                !Array(72, u64(W(values + 4 * j)) + 1, 16, &value))
                return false;
        }
        return true;
    }

    const u8* m_b;
    u64 m_size;
    // Counts the closing slash.
    u64 m_rootLen;
    bool m_ids = false;
    u64 m_t = 0, m_c = 0;
};

// With ids, the word at `field` is itself the id and `stored` is not used, so callers pass null.
// Otherwise `stored` is appended to the current art root; FileRef has already limited the joined
// length.
void FileName(const ModelEffectSet* set, const u8* field, const char16_t* stored,
              char16_t out[OS_MAX_PATH]) {
    if (AmetFlags(set) & AMET_FLAG_IDS) {
        FileIdToName(Word(field), out);
        return;
    }
    StrCopyW(out, s_artRoot, OS_MAX_PATH);
    const u32 n = StrLenW(out);
    StrCopyW(out + n, stored, OS_MAX_PATH - n);
}

// Binary search of a sorted u32 array.
bool FindWord(const u8* words, u32 count, u32 value, u32* at) {
    // The value, if present, lies in [lo, hi). In 3, 7, 9 a search for 9 tries index 1, moves lo
    // to 2 and finds it there. A count of 0 returns false and leaves `at` unwritten.
    u32 lo = 0, hi = count;
    while (lo < hi) {
        const u32 mid = lo + (hi - lo) / 2;
        const u32 v = WordAt(words, mid);
        if (v == value) {
            *at = mid;
            return true;
        }
        if (v < value)
            lo = mid + 1;
        else
            hi = mid;
    }
    return false;
}

const char16_t* NameAt(const u8* field) {
    return reinterpret_cast<const char16_t*>(Target(field));
}

}  // namespace

ModelEffectSet* ModelEffectsStandard() {
    return &s_standard;
}

ModelEffectSet* ModelEffectsAlternate() {
    return &s_alternate;
}

const char16_t* ModelArtRoot() {
    return s_artRoot;
}

// Closes the textures before dropping the arrays that hold them. Entry, effect and name pointers
// into the data must not be used afterwards; the generation changes with each clear, so a kept
// copy of the number can show that the set was emptied.
void ModelEffectsClear(ModelEffectSet* set) {
    ASSERT(set != nullptr);
    for (HGrTexture t : set->textures)
        HandleCloseSafe(t);
    for (HGrTexture t : set->colorTextures)
        HandleCloseSafe(t);
    set->textures.Free();
    set->colorTextures.Free();
    set->header = nullptr;
    set->data.Truncate(0);
    ++set->generation;
}

void ModelEffectsClearAll() {
    ModelEffectsClear(&s_standard);
    ModelEffectsClear(&s_alternate);
}

u32 ModelEffectsCheck(const void* bytes, u32 size) {
    const auto* b = static_cast<const u8*>(bytes);
    char16_t root[OS_MAX_PATH];
    ArtRootNow(root);
    // The tests run left to right: the size test comes first so that the three words can be read,
    // and an empty buffer fails without being touched.
    return size > 12 && Word(b) == AMET_MAGIC && Word(b + 4) == 1 && Word(b + 8) < size &&
           Checker(b, size, root).Run();
}

// Replaces the set's content and returns 1, or returns 0 with the set left empty. The old content
// is gone even when the new file can't be opened.
u32 ModelEffectsInitialize(ModelEffectSet* set, const char16_t* name) {
    ASSERT(set && name);
    ModelEffectsClear(set);
    char16_t root[OS_MAX_PATH];
    ArtRootNow(root);
    bool ok = false;
    if (HFile file = FileOpen(name, FILE_READ | FILE_SHARED_RO, nullptr)) {
        u32 size = 0;
        if (const void* content = FileLock(file, &size)) {
            // The content is copied because the lock is released before the set is used. If the
            // lock fails, the data stays empty and the check below rejects it.
            const u32 at = set->data.Count();
            set->data.GrowTo(at + size, at + size);
            MemCopy(set->data.Ptr() + at, content, size);
            FileUnlock(file, content);
        }
        HandleClose(file);
        ok = ModelEffectsCheck(set->data.Ptr(), set->data.Count()) != 0;
    }
    if (!ok) {
        LogPrintfA(2, "ModelEffectsInitialize() failed on file '%S'", ModelFileLabel(name).text);
        ModelEffectsClear(set);
        return 0;
    }
    // Header and art root must be set before the texture loop: FileName takes the flags from the
    // one and the path prefix from the other. The header points into the data, so the data must
    // not be resized while it is in use.
    set->header = set->data.Ptr();
    StrCopyW(s_artRoot, root, OS_MAX_PATH);
    const u8* h = set->header;
    const u32 t = Word(h + 52), c = Word(h + 60);
    set->textures.SetCount(t);
    for (u32 i = 0; i < t; ++i) {
        char16_t file[OS_MAX_PATH];
        const u8* field = Target(h + 56) + 4 * u64(i);
        FileName(set, field, (AmetFlags(set) & AMET_FLAG_IDS) ? nullptr : NameAt(field), file);
        // Slot i matches index i in the file, so stored texture indexes can be used directly. The
        // result isn't tested here, and a texture that fails to open does not fail the load.
        set->textures[i] = GrTextureOpenFile(file, 0);
    }
    set->colorTextures.SetCount(c);
    for (u32 i = 0; i < c; ++i)
        set->colorTextures[i] = GrBuildColorTexture(WordAt(Target(h + 64), i));
    return 1;
}

// Empties both sets first, so an id of 0 or a null path leaves the matching set empty, as does a
// failed load.
void ModelEffectsStartup(u32 fileId, const char16_t* path) {
    ModelEffectsClearAll();
    if (fileId) {
        char16_t name[FILE_NAME_CHARS];
        FileIdToName(fileId, name);
        ModelEffectsInitialize(&s_standard, name);
    }
    if (path)
        ModelEffectsInitialize(&s_alternate, path);
}

u32 AmetFlags(const ModelEffectSet* set) {
    return set->header ? Word(set->header + 12) : 0;
}

// The row found serves both AmetEffect and AmetEntry, whose tables run parallel to the keys.
bool AmetFindKey(const ModelEffectSet* set, u32 key, u32* row) {
    if (!set->header)
        return false;
    return FindWord(Target(set->header + 20), Word(set->header + 16), key, row);
}

const u8* AmetEffect(const ModelEffectSet* set, u32 row) {
    ASSERT(set->header && row < Word(set->header + 16));
    // Two hops: the header leads to a table of offsets, and the slot for the row leads to the
    // record, counted from that slot.
    return Target(Target(set->header + 28) + 4 * u64(row));
}

u32 AmetEffectFlags(const u8* effect) {
    return Word(effect);
}

u32 AmetEffectStageCount(const u8* effect) {
    return Word(effect + 4);
}

AmetStage AmetEffectStage(const u8* effect, u32 j) {
    ASSERT(j < AmetEffectStageCount(effect));
    // The file keeps the model file's stored codes.
    AmetStage s;
    s.op = ModelTextureOp(WordAt(Target(effect + 8), j));
    s.source = WordAt(Target(effect + 12), j);
    s.index = WordAt(Target(effect + 16), j);
    // Keeps the low 17 bits: 0x20003 becomes 3.
    s.flags = ModelMaterialFlags(WordAt(Target(effect + 20), j) & 0x1FFFF);
    // Signed; the checker accepts nothing below -3.
    s.coord = i32(WordAt(Target(effect + 24), j));
    return s;
}

u32 AmetReferenceCount(const ModelEffectSet* set) {
    return set->header ? Word(set->header + 32) : 0;
}

bool AmetFindReferenceId(const ModelEffectSet* set, u32 id, u32* ref) {
    const u32 b = AmetReferenceCount(set);
    // A count of 0 also covers a set with no header, so the pointer isn't followed in that case.
    return b && FindWord(Target(set->header + 36), b, id, ref);
}

bool AmetFindReferenceName(const ModelEffectSet* set, const char16_t* name, u32* ref) {
    const u32 b = AmetReferenceCount(set);
    if (!b)
        return false;
    const u8* refs = Target(set->header + 36);
    u32 lo = 0, hi = b;
    while (lo < hi) {
        const u32 mid = lo + (hi - lo) / 2;
        const char16_t* stored = NameAt(refs + 4 * u64(mid));
        const int c = StrCmpIW(stored, name);
        if (c == 0) {
            // The order ignores case but a match must be exact: asking for "foo" where "Foo" is
            // stored fails. Stopping is right, since no second spelling can be in the table.
            if (StrCmpW(stored, name) != 0)
                return false;
            *ref = mid;
            return true;
        }
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return false;
}

const u8* AmetEntry(const ModelEffectSet* set, u32 row, u32 ref) {
    ASSERT(set->header && row < Word(set->header + 16) && ref < AmetReferenceCount(set));
    // The row's offset leads to its first entry, and `ref` steps along by whole entries.
    return Target(Target(set->header + 40) + 4 * u64(row)) + AMET_ENTRY_BYTES * u64(ref);
}

// False means the entry names no file, either by a zero word or, in a set of names, by an empty
// string; `out` is then untouched.
bool AmetEntryFile(const ModelEffectSet* set, const u8* entry, char16_t out[OS_MAX_PATH]) {
    if (Word(entry) == 0)
        return false;
    if (AmetFlags(set) & AMET_FLAG_IDS) {
        FileName(set, entry, nullptr, out);
        return true;
    }
    const char16_t* name = NameAt(entry);
    if (!*name)
        return false;
    FileName(set, entry, name, out);
    return true;
}

u32 AmetEntryTextureCount(const u8* entry) {
    return Word(entry + 4);
}

void AmetEntryTexture(const u8* entry, u32 i, u32* kind, u32* index) {
    ASSERT(i < AmetEntryTextureCount(entry));
    *kind = WordAt(Target(entry + 8), i);
    *index = WordAt(Target(entry + 12), i);
}

u32 AmetEntryParamCount(const u8* entry) {
    return Word(entry + 16);
}

// Returns the stored words as they are. Before using name and value as table indexes, the caller
// has to see that the kind is AMET_PARAM_CONSTANT.
AmetParam AmetEntryParam(const u8* entry, u32 i) {
    ASSERT(i < AmetEntryParamCount(entry));
    return {WordAt(Target(entry + 20), i), WordAt(Target(entry + 24), i),
            WordAt(Target(entry + 28), i)};
}

// Takes a name index from a constant parameter of the same set; there is no count here to test it
// against. The string lives in the set's data and lasts until the set is cleared.
const char* AmetConstantName(const ModelEffectSet* set, u32 nameIndex) {
    ASSERT(set->header != nullptr);
    return reinterpret_cast<const char*>(Target(Target(set->header + 48) + 4 * u64(nameIndex)));
}

void AmetConstantValue(const ModelEffectSet* set, u32 valueIndex, float out[4]) {
    ASSERT(set->header != nullptr);
    // Values are packed four floats apiece, so index 3 starts 48 bytes into the table.
    std::memcpy(out, Target(set->header + 72) + 16 * u64(valueIndex), 16);
}
