/*
 * Reads the composite data file into three tables and answers lookups from them.
 * CompositeDataParse only walks the bytes and reports what it finds; the loader's callbacks copy
 * that into the race lists, one id pool shared by all lists, and the definitions, where a
 * definition's id is its position in the file. Pointers handed out by the lookups point into these
 * tables and hold only until the next load or clear.
 */
#include "Engine/Model/CpsData.h"

#include "Base/os/File.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Engine/Model/CpsTex.h"
#include "Text/ConstTables.h"

namespace {

constexpr u32 kListsPerRace = CPS_PROFESSIONS * CPS_LIST_KINDS;  // 220

// Per race: the counts, then the pool offsets, each indexed p x 20 + k.
// Offsets are kept in 32 bits so that a pool past 65535 ids cannot wrap.
struct RaceLists {
    u32 count[kListsPerRace];
    u32 offset[kListsPerRace];
};

struct Tables {
    TArray<RaceLists> races;
    TArray<u16> pool;
    TArray<CompositeDef> defs;
};

Tables& T() {
    static Tables t;
    return t;
}

u16 ReadU16(const u8* p) {
    // Assembled byte by byte because the ids may lie at odd addresses.
    return u16(p[0] | p[1] << 8);
}

u32 ReadU32(const u8* p) {
    return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24;
}

void OnRaceCount(void*, u32 count) {
    Tables& t = T();
    t.races.SetCount(count);
    if (count)
        MemZero(t.races.Ptr(), count * u32(sizeof(RaceLists)));
}

void OnList(void*, u32 race, u32 profession, u32 kind, u32 count, const u8* ids) {
    Tables& t = T();
    // Profession 2, kind 3 gives slot 2 x 20 + 3 = 43.
    const u32 slot = profession * CPS_LIST_KINDS + kind;
    RaceLists& r = t.races[race];
    r.count[slot] = count;
    // The list begins where the pool ends now, so the offset must be taken before the ids are
    // pushed.
    r.offset[slot] = t.pool.Count();
    t.pool.Reserve(count);
    for (u32 i = 0; i < count; ++i)
        t.pool.Push(ReadU16(ids + 2 * i));
}

void* OnHeader(void*, u32 header) {
    CompositeDef* d = T().defs.Add();
    // Words without a header bit are never written, so they must start at 0, which readers take as
    // no file; OnWord also asserts that its word is still 0.
    MemZero(d, sizeof *d);
    d->words[0] = header;
    // The pointer is good only until the next Add may move the array. That is enough, since the
    // parser delivers all words of one record before the next header.
    return d;
}

void OnWord(void*, void* record, u32 bit, u32 value) {
    CompositeDef* d = static_cast<CompositeDef*>(record);
    ASSERT(bit < CPS_FILE_WORDS && d->words[bit + 1] == 0);
    // Word 0 holds the header, so header bit 0 fills word 1 and bit 10 fills word 11.
    d->words[bit + 1] = value;
}

const CompositeDataCallbacks kLoader = {nullptr, OnRaceCount, OnList, OnHeader, OnWord};

// Appends without looking for duplicates: a file named by two definitions goes in twice.
void AppendFiles(const CompositeDef& d, bool lowResolution, TArray<u32>* files) {
    if (d.words[0] & CPS_HEADER_DEV)
        return;
    for (u32 w = 1; w < CPS_DEF_WORDS; ++w) {
        const u32 f = d.words[w];
        if (!f)
            continue;
        files->Push(lowResolution && CompositeFieldIsTexture(w) ? f + 1 : f);
    }
}

}  // namespace

// The callbacks run while the walk goes on, so by the time 0 is returned they may have delivered
// part of the file; the caller has to discard that.
u32 CompositeDataParse(const void* data, u32 size, const CompositeDataCallbacks* cb) {
    ASSERT(cb != nullptr && (data != nullptr || size == 0));
    const u8* p = static_cast<const u8*>(data);
    const u8* const end = p + size;
    if (size < 1)
        return 0;
    const u32 races = *p++;
    if (cb->raceCount)
        cb->raceCount(cb->param, races);
    for (u32 r = 0; r < races; ++r) {
        for (u32 prof = 0; prof < CPS_PROFESSIONS; ++prof) {
            for (u32 k = 0; k < CPS_LIST_KINDS; ++k) {
                if (end - p < 2)
                    return 0;
                const u32 count = ReadU16(p);
                p += 2;
                // Compares the bytes left with the bytes needed before moving the pointer, so it
                // cannot pass the end: a count of 300 needs 600 bytes.
                if (u64(end - p) < u64(count) * 2)
                    return 0;
                if (cb->list)
                    cb->list(cb->param, r, prof, k, count, p);
                p += size_t(count) * 2;
            }
        }
    }
    while (end - p >= 4) {
        const u32 header = ReadU32(p);
        p += 4;
        void* record = cb->header ? cb->header(cb->param, header) : nullptr;
        // The low 11 header bits tell which words follow, in ascending order. Header bits 0x5 are
        // followed by two values, for words 1 and 3.
        for (u32 bit = 0; bit < CPS_FILE_WORDS; ++bit) {
            if (!(header & (1u << bit)))
                continue;
            if (end - p < 4)
                return 0;
            if (cb->word)
                cb->word(cb->param, record, bit, ReadU32(p));
            p += 4;
        }
    }
    return 1;
}

void CompositeDataClear() {
    Tables& t = T();
    t.races.Free();
    t.pool.Free();
    t.defs.Free();
    t.pool.SetChunk(128);
    t.defs.SetChunk(5);
}

u32 CompositeDataLoadBytes(const void* data, u32 size) {
    CompositeDataClear();
    if (CompositeDataParse(data, size, &kLoader))
        return 1;
    // A failed walk may have filled the tables in part; emptied, they make every lookup miss
    // instead.
    CompositeDataClear();
    return 0;
}

u32 CompositeDataLoad(u32 fileId) {
    CompositeDataClear();
    // Start-up goes on without composites: every lookup then misses.
    HFile file = ArchiveHasDefault() ? FileOpenById(fileId, FILE_READ, nullptr) : nullptr;
    if (!file) {
        LogPrintfA(2, "Failed to open composite data file %#08x", fileId);
        return 0;
    }
    u32 size = 0;
    const void* data = FileLock(file, &size);
    const u32 ok = data ? CompositeDataLoadBytes(data, size) : 0;
    // The tables hold copies and no pointers into the locked bytes, so the lock can go as soon as
    // parsing is done.
    if (data)
        FileUnlock(file, data);
    HandleClose(file);
    if (!ok) {
        // Fetched again next time.
        ArchiveDeleteFile(nullptr, fileId);
        ArchiveSetFlushMode(nullptr, true);
        LogPrintfA(2, "Failed to parse composite data file %#08x (corrupt)", fileId);
    }
    return ok;
}

u32 CompositeRaceCount() {
    return T().races.Count();
}

u32 CompositeDefCount() {
    return T().defs.Count();
}

const CompositeDef* CompositeFindDef(u32 id) {
    const Tables& t = T();
    return id && id < t.defs.Count() ? &t.defs[id] : nullptr;
}

const CompositeDef* CompositeGetDef(u32 id) {
    const CompositeDef* d = CompositeFindDef(id);
    ASSERT(d != nullptr);
    return d;
}

const CompositeDef* CompositeFindDefLogged(u32 id, const char* what) {
    const CompositeDef* d = CompositeFindDef(id);
    if (!d)
        LogPrintfA(2, "%s: unknown composite id %u", what, id);
    return d;
}

const u16* CompositeGetList(u32 kind, u32 race, u32 profession, u32* count) {
    ASSERT(kind < CPS_LIST_KINDS && profession < CPS_PROFESSIONS && count != nullptr);
    const Tables& t = T();
    *count = 0;
    if (race >= t.races.Count())
        return nullptr;
    const u32 slot = profession * CPS_LIST_KINDS + kind;
    // An empty list is looked up once more, in the race one below the profession's chapter:
    // chapter 3 reads race 2. Chapter 0, or a race that is not loaded, reads race 0, which exists
    // because the race asked for passed the check above.
    if (!t.races[race].count[slot]) {
        const u32 chapter = ConstProfessionChapter(profession);
        race = chapter ? chapter - 1 : 0;
        if (race >= t.races.Count())
            race = 0;
        // The fallback list can be empty too; the count is still 0 from the start.
        if (!t.races[race].count[slot])
            return nullptr;
    }
    *count = t.races[race].count[slot];
    return t.pool.Ptr() + t.races[race].offset[slot];
}

u32 CompositeGetType(u32 id) {
    const CompositeDef* d = CompositeFindDef(id);
    return d ? CompositeDefType(*d) : CPS_TYPE_NONE;
}

u32 CompositeIsItem(u32 id) {
    const CompositeDef* d = CompositeFindDef(id);
    // The null test cannot be replaced by CompositeGetType, whose answer for an unknown id, 20,
    // would pass as an item type.
    return d && CompositeDefType(*d) >= CPS_TYPE_FIRST_ITEM;
}

u32 CompositeMatches(u32 id, u32 profession, u32 type) {
    const CompositeDef* d = CompositeFindDef(id);
    return d && CompositeDefProfession(*d) == profession && CompositeDefType(*d) == type;
}

u32 ComponentOfComposite(const CompositeDef* def) {
    ASSERT(def != nullptr);
    return CompositeComponentOfType(CompositeDefType(*def));
}

u32 CompositeFieldIsTexture(u32 word) {
    static const u8 kIsTexture[CPS_FILE_WORDS] = {0, 1, 1, 1, 1, 0, 1, 1, 1, 1, 0};
    // Word 0 is the header and has no entry in the table, hence the range from 1 and the index one
    // lower.
    ASSERT(word >= 1 && word <= CPS_FILE_WORDS);
    return kIsTexture[word - 1];
}

void CompositeFileName(u32 fileId, char16_t* out, u32 capacity) {
    ASSERT(fileId != 0 && i32(fileId) > 0 && out != nullptr && capacity >= 4);
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(fileId, name);
    u32 i = 0;
    // Stops one short of the capacity to leave room for the terminator; a longer name is cut, to 3
    // characters for a capacity of 4.
    for (; i + 1 < capacity && name[i]; ++i)
        out[i] = name[i];
    out[i] = 0;
}

void CompositeAddToManifest(u32 count, const u32* ids, TArray<u32>* files) {
    ASSERT(files != nullptr && (count == 0 || ids != nullptr));
    for (u32 i = 0; i < count; ++i) {
        const CompositeDef* d = CompositeFindDefLogged(ids[i], "CompositeAddToManifest()");
        if (!d)
            continue;
        // Only a notice: the files of a non-item are appended all the same.
        if (CompositeDefType(*d) < CPS_TYPE_FIRST_ITEM)
            LogPrintfA(1, "Non-item composite %u requested for manifest", ids[i]);
        AppendFiles(*d, false, files);
    }
}

void CompositeAddBaseToManifest(TArray<u32>* files) {
    ASSERT(files != nullptr);
    const Tables& t = T();
    // The lists share ids across races and professions: one bit per id.
    TArray<u8> seen;
    seen.SetCount(t.defs.Count());
    if (seen.Count())
        MemZero(seen.Ptr(), seen.Count());
    for (const RaceLists& r : t.races) {
        for (u32 prof = 0; prof < CPS_PROFESSIONS; ++prof) {
            for (u32 kind = CPS_LIST_BASE_FIRST; kind <= CPS_LIST_BASE_LAST; ++kind) {
                const u32 slot = prof * CPS_LIST_KINDS + kind;
                for (u32 i = 0; i < r.count[slot]; ++i) {
                    const u32 id = t.pool[r.offset[slot] + i];
                    // The bounds test must come before the look into seen, which has one element
                    // per definition.
                    if (id == 0 || id >= t.defs.Count() || seen[id])
                        continue;
                    seen[id] = 1;
                    AppendFiles(t.defs[id], false, files);
                }
            }
        }
    }
}

void CompositeAddAllToManifest(TArray<u32>* files) {
    ASSERT(files != nullptr);
    const Tables& t = T();
    for (u32 id = 1; id < t.defs.Count(); ++id)
        AppendFiles(t.defs[id], true, files);
}
