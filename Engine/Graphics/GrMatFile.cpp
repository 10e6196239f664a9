/*
 * Loads material images from files or memory into shared, reference-counted data and decodes their
 * chunks. An image is an 8-byte header holding signature and version, followed by chunks made of
 * an id, a length and that many bytes. Loading by name returns a data object at once and may leave
 * its record pending, to be finished by a later polling step or by a forced load. Loading from
 * memory shares one object between identical images. The lookup tables do not hold references, so
 * destroying a data object must also take it out of them.
 */
#include "Engine/Graphics/GrMatFile.h"

#include "Base/rtl/Assert.h"
#include "Base/rtl/Mem.h"

#include <cstddef>

#include "Base/os/File.h"
#include "Engine/Graphics/GrDev.h"
#include "Engine/Graphics/GrMaterial.h"
#include "Base/rtl/HashBytes.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"

namespace {

// Copies the bytes because a chunk length need not be a multiple of 4, so later words may be
// unaligned.
u32 ReadU32(const u8* p) {
    u32 v;
    MemCopy(&v, p, 4);
    return v;
}

}  // namespace

const GrMatChunkHeader* GrMatChunkFind(u32 size, const void* bytes, u32 id) {
    if (size < 16 || !bytes)
        return nullptr;
    const u8* p = static_cast<const u8*>(bytes);
    u64 at = 8;
    while (at + 8 <= size) {
        auto* h = reinterpret_cast<const GrMatChunkHeader*>(p + at);
        if (ReadU32(p + at) == id)
            return h;
        // A chunk at 8 with length 24 puts the next one at 8 + 8 + 24 = 40. The 64-bit position
        // keeps a huge length from wrapping back to an earlier chunk.
        at += 8 + u64(ReadU32(p + at + 4));
    }
    return nullptr;
}

// Null covers both an absent chunk and one whose length passes the end of the image. Callers tell
// them apart with GrMatChunkFind, which only needs the 8-byte chunk header to fit.
const u8* GrMatChunkData(u32 size, const void* bytes, u32 id, u32* dataSize) {
    const GrMatChunkHeader* h = GrMatChunkFind(size, bytes, id);
    *dataSize = 0;
    if (!h)
        return nullptr;
    const u8* data = reinterpret_cast<const u8*>(h) + 8;
    u64 at = u64(data - static_cast<const u8*>(bytes));
    u32 n = ReadU32(reinterpret_cast<const u8*>(h) + 4);
    if (at + n > size)
        return nullptr;
    *dataSize = n;
    return data;
}

const char* GrMatImageCheck(u32 size, const void* bytes) {
    if (!bytes || size < 8)
        return "No or insufficient data";
    const u8* p = static_cast<const u8*>(bytes);
    if (MemCompare(p, "AMAT", 4))
        return "Incorrect signature";
    if (ReadU32(p + 4) != GR_MAT_FILE_VERSION)
        return "Incorrect version";
    return nullptr;
}

bool GrMatReadGrmt(u32 size, const void* bytes, GrMatGrmt* out, const char** why) {
    u32 n;
    const u8* data = GrMatChunkData(size, bytes, GR_MAT_CHUNK_GRMT, &n);
    if (!data) {
        *why = GrMatChunkFind(size, bytes, GR_MAT_CHUNK_GRMT) ? "GRMT chunk runs past the data"
                                                              : "No GRMT chunk";
        return false;
    }
    // A longer chunk is accepted and its tail ignored.
    if (n < sizeof(GrMatGrmt)) {
        *why = "GRMT chunk too short";
        return false;
    }
    MemCopy(out, data, sizeof(GrMatGrmt));
    *why = nullptr;
    return true;
}

GrMatGrsnResult GrMatReadGrsn(u32 size, const void* bytes, u32 textureCount,
                              u32 transformCount, GrMatFileStages* out, const char** why) {
    u32 n;
    const u8* data = GrMatChunkData(size, bytes, GR_MAT_CHUNK_GRSN, &n);
    if (!data) {
        if (!GrMatChunkFind(size, bytes, GR_MAT_CHUNK_GRSN)) {
            *why = nullptr;
            return GR_GRSN_MISSING;
        }
        *why = "GRSN chunk runs past the data";
        return GR_GRSN_BAD;
    }
    if (n < 24) {
        *why = "GRSN chunk too short";
        return GR_GRSN_BAD;
    }
    u32 count = ReadU32(data);
    if (count == 0 || count > GR_MAT_MAX_STAGES) {
        *why = "GRSN stage count out of range";
        return GR_GRSN_BAD;
    }
    // Each table offset counts from its own offset word.
    const u8* tables[5];
    for (u32 t = 0; t < 5; ++t) {
        i64 word = 4 + 4 * i64(t);
        // The offset is signed, so it is added in 64 bits and checked at both ends. Table 0 has
        // its word at 4: an offset of 20 puts it at 24, and with 2 stages n must be at least 32.
        i64 at = word + i32(ReadU32(data + u32(word)));
        if (at < 0 || at + 4 * i64(count) > i64(n)) {
            *why = "GRSN table outside the chunk";
            return GR_GRSN_BAD;
        }
        tables[t] = data + at;
    }
    // The output is filled while the entries are still being checked, so a later GR_GRSN_BAD
    // leaves it partly written.
    out->count = count;
    for (u32 i = 0; i < count; ++i) {
        out->ops[i] = GrMatFileOpToOp(ReadU32(tables[0] + 4 * i));
        i32 c = i32(ReadU32(tables[1] + 4 * i));
        out->coords[i] = c >= -3 ? c : -2;
        i32 x = i32(ReadU32(tables[2] + 4 * i));
        if (x < -1 || (x >= 0 && u32(x) >= transformCount)) {
            *why = "GRSN transform entry out of range";
            return GR_GRSN_BAD;
        }
        out->transforms[i] = x;
        out->flags[i] = GrMatFileStageFlagsToStageFlags(ReadU32(tables[3] + 4 * i));
        // An alpha-only stage needs its combine bit (the compiler's rule).
        if ((out->flags[i] & 0x200000) && !(out->flags[i] & 0x7)) {
            *why = "GRSN stage flags inconsistent";
            return GR_GRSN_BAD;
        }
        i32 s = i32(ReadU32(tables[4] + 4 * i));
        if (s < -1 || (s >= 0 && u32(s) >= textureCount)) {
            *why = "GRSN texture slot out of range";
            return GR_GRSN_BAD;
        }
        out->slots[i] = s;
    }
    *why = nullptr;
    return GR_GRSN_OK;
}

// Codes 6 to 14 move up by one to leave 6 free for code 15: 7 gives 8, 14 gives 15. Anything above
// 15 gives 0.
u32 GrMatFileOpToOp(u32 code) {
    if (code <= 5)
        return code;
    if (code <= 14)
        return code + 1;
    if (code == 15)
        return 6;
    return 0;
}

u32 GrMatFileStageFlagsToStageFlags(u32 f) {
    u32 out = f & 0x3;
    if (f & 0x200000)
        out |= 0x4;
    out |= (f & 0x7FFC) << 1;
    if (f & 0x10000)
        out |= 0x20000;
    if (f & 0x20000)
        out |= 0x40000;
    if (f & 0x100000)
        out |= 0x200000;
    // The test is true when two or more of the three low bits are set; they are then all dropped,
    // with no preference among them.
    u32 combine = out & 0x7;
    if (combine & (combine - 1))
        out &= ~0x7u;
    if ((out & 0x28) == 0x28)
        out &= ~0x28u;
    if ((out & 0x50) == 0x50)
        out &= ~0x50u;
    // These two tests must come after the conflicts are cleared, as each half is kept only if the
    // other survived. For f = 0x15, out starts as 0x29, loses 0x28 as a conflicting pair, and the
    // lone 0x1 is then dropped, giving 0.
    if (!(out & 0x7))
        out &= ~0x78u;
    if (!(out & 0x78))
        out &= ~0x7u;
    return out;
}

// Codes past the table get 2, the same order as code 1.
u32 GrMatFileSortOrder(u32 code) {
    static const u32 kOrders[12] = {1, 2, 3, 4, 7, 5, 6, 10, 11, 15, 16, 9};
    return code < 12 ? kOrders[code] : 2;
}

u32 GrMatGrmtFlagsToProgramFlags(u32 f) {
    u32 out = 0;
    if (f & 0x1)
        out |= 0x4000;
    if (f & 0x6)
        out |= 0x80000;
    // Sets two bits, one of which 0x40 also sets, so program flags cannot be mapped back to a
    // single source flag.
    if (f & 0x8)
        out |= 0x300000;
    if (f & 0x10)
        out |= 0x40000000;
    if (f & 0x20)
        out |= 0x20000;
    if (f & 0x40)
        out |= 0x100000;
    if (f & 0x80)
        out |= 0x4000000;
    if (f & 0x100)
        out |= 0x400000;
    return out;
}

u32 GrMatFlagsToProgramFlags(u32 m) {
    u32 out = 0;
    if (m & 0x1)
        out |= 0x2;
    out |= (m & 0x78) << 2;  // 0x8..0x40 -> 0x20..0x100
    // Exactly one of 16, 8 and 4 is set, and 0x80 takes precedence over 0x200000.
    if (m & 0x80)
        out |= 16;
    else if (m & 0x200000)
        out |= 8;
    else
        out |= 4;
    if (m & 0x100000)
        out |= 0x800000;
    const bool sorted = m & 0x700000;
    // 0x400000 counts only when neither 0x100000 nor 0x200000 is set, whereas any of the three
    // suppresses 0x10000 below.
    if ((m & 0x400000) && !(m & 0x300000))
        out |= 0x2000000;
    if ((m & 0x10000) && !sorted)
        out |= 0x10000;
    if (m & 0x1000000)
        out |= 0x80000;
    if (m & 0x800000)
        out |= 0x20000;
    if (m & 0x400)
        out |= 0x800 | 0x20000000;
    if (m & 0x8000)
        out |= 0x8000 | 0x20000000;
    return out;
}

// The asserted bits are ones that GrMatFlagsToProgramFlags translates and this mapping does not.
// Unlike that function, it adds no default bit: 0 gives 0.
u32 GrMatFileFlagsToProgramFlags(u32 m) {
    ASSERT(!(m & 0x718418));
    u32 out = 0;
    if (m & 0x80)
        out |= 0x10;
    if (m & 0x1)
        out |= 0x2;
    if (m & 0x40)
        out |= 0x100;
    if (m & 0x20)
        out |= 0x80;
    if (m & 0x4000)
        out |= 0x1000;
    return out;
}

// ---------------------------------------------------------------------------
// File records and material data.

struct GrMatFileRec {
    char16_t* name = nullptr;
    // Open only between the first load step and the end of the load.
    HFile file = nullptr;
    GrMatData* data = nullptr;  // not counted: the data owns the record
    u32 hash = 0;
    HashNode node{};
    // True exactly while the record is on the Pending list; change it through SetPending so the
    // two agree.
    bool pending = false;
    u32 pendingIndex = 0;
};

// Returns references, so the free functions here can assign to the fields as well as read them.
struct GrMatDataAccess {
    static TArray<u8>& Image(GrMatData* d) { return d->m_image; }
    static GrMatFileRec*& File(GrMatData* d) { return d->m_file; }
    static HashNode& Node(GrMatData* d) { return d->m_node; }
    static u32& Hash(GrMatData* d) { return d->m_hash; }
    static bool& Shared(GrMatData* d) { return d->m_shared; }
};

namespace {

THash<GrMatFileRec>& Files() {
    static THash<GrMatFileRec> t;
    if (t.SlotCount() == 0)
        t.Initialize(offsetof(GrMatFileRec, node), 8);
    return t;
}

// Points at data without holding a reference; the GrMatData destructor removes the entry.
struct DataEntry {
    HashNode node;
    GrMatData* data;
};
THash<DataEntry>& Images() {
    static THash<DataEntry> t;
    if (t.SlotCount() == 0)
        t.Initialize(offsetof(DataEntry, node), 8);
    return t;
}

TArray<GrMatFileRec*>& Pending() {
    static TArray<GrMatFileRec*> list;
    return list;
}

u32 s_records = 0;
u32 s_datas = 0;

// Does nothing if the state is unchanged, so a record is never listed twice. Removal shifts later
// records down and keeps their order.
void SetPending(GrMatFileRec* f, bool on) {
    TArray<GrMatFileRec*>& list = Pending();
    if (on == f->pending)
        return;
    if (on) {
        list.Push(f);
    } else {
        for (u32 i = 0; i < list.Count(); ++i)
            if (list[i] == f) {
                for (u32 j = i + 1; j < list.Count(); ++j)
                    list[j - 1] = list[j];
                list.SetCount(list.Count() - 1);
                break;
            }
    }
    f->pending = on;
}

// Unlinks the record from the list and the hash before freeing it, since both point into it. The
// owner's m_file is left alone, so a caller that keeps the data must clear it first.
void DestroyRecord(GrMatFileRec* f) {
    SetPending(f, false);
    if (f->file)
        HandleClose(f->file);
    Files().Remove(f);
    MemFree(f->name);
    delete f;
    --s_records;
}

// Archive names are shown by their id.
void LogLoadFailure(const GrMatFileRec* f, const char* reason) {
    u32 id = FileNameToId(f->name);
    if (id) {
        char buf[16];
        StrPrintfA(buf, sizeof buf, "%#08x", id);
        LogPrintfA(2, "Failed to load material from '%s': %s", buf, reason);
    } else {
        LogPrintfA(2, "Failed to load material from '%S': %s", f->name, reason);
    }
}

}  // namespace

GrMatData::~GrMatData() {
    if (m_file)
        DestroyRecord(m_file);
    if (m_shared) {
        THash<DataEntry>& t = Images();
        // Matches by address, not content; m_hash must still be the value the entry was added
        // under.
        DataEntry* e = t.Find(m_hash, [&](const DataEntry* x) { return x->data == this; });
        t.Remove(e);
        delete e;
    }
    --s_datas;
}

const char16_t* GrMatData::Name() const {
    return m_file ? m_file->name : nullptr;
}

void GrMatData::ForceLoad() {
    if (m_file)
        GrMaterialLoad(m_file, true);
}

// Returns 0 only when the file cannot be opened and its name has no id. A rejected image still
// returns 1 and ends the load, so finding the same name again does not retry it.
u32 GrMaterialLoad(GrMatFileRec* f, bool force) {
    if (!f->pending)
        return 1;
    if (!f->file) {
        u32 error = 0;
        f->file = FileOpen(f->name, FILE_READ, &error);
        if (!f->file) {
            SetPending(f, false);
            if (FileNameToId(f->name))
                return 1;
            LogPrintfA(2, "Material '%S' file not found", f->name);
            return 0;
        }
    }
    // Without force, an unready file stays open and pending for the next step.
    if (!force && !FileIsReady(f->file))
        return 1;
    u32 size = 0;
    const void* content = FileLock(f->file, &size);
    // Failed locks are passed on as size 0, so they share the reason given for short data.
    const char* reason = GrMatImageCheck(content ? size : 0, content);
    if (reason) {
        LogLoadFailure(f, reason);
    } else {
        TArray<u8>& image = GrMatDataAccess::Image(f->data);
        image.SetCount(size);
        MemCopy(image.Ptr(), content, size);
    }
    if (content)
        FileUnlock(f->file, content);
    HandleClose(f->file);
    f->file = nullptr;
    SetPending(f, false);
    return 1;
}

// Takes one reference for the caller whether the data is found or new. The image may still be
// empty on return; ForceLoad completes a pending one.
GrMatData* GrMatDataFromFile(const char16_t* name) {
    ASSERT(name != nullptr);
    u32 hash = StrHashW(name);
    GrMatFileRec* f = Files().Find(hash, [&](const GrMatFileRec* r) { return !StrCmpW(r->name, name); });
    if (f) {
        f->data->AddRef();
        return f->data;
    }
    auto* data = new GrMatData;
    ++s_datas;
    data->AddRef();
    f = new GrMatFileRec;
    ++s_records;
    f->name = StrDupW(name);
    f->hash = hash;
    f->data = data;
    Files().Add(f, hash);
    SetPending(f, true);
    GrMatDataAccess::File(data) = f;
    if (!GrMaterialLoad(f, false)) {
        // Cleared first so that the data's destructor does not destroy the record again. The
        // caller still gets an empty data object, now nameless, and the next request for this name
        // tries the file afresh.
        GrMatDataAccess::File(data) = nullptr;
        DestroyRecord(f);
    }
    return data;
}

GrMatData* GrMatDataFromImage(u32 size, const void* bytes) {
    ASSERT(size == 0 || bytes != nullptr);
    u32 hash;
    HashBytes(&hash, bytes, size);
    THash<DataEntry>& t = Images();
    DataEntry* e = t.Find(hash, [&](const DataEntry* x) {
        // Sizes are compared first, so MemCompare never reads past the shorter image.
        return x->data->Size() == size && !MemCompare(x->data->Bytes(), bytes, size);
    });
    if (e) {
        e->data->AddRef();
        return e->data;
    }
    auto* data = new GrMatData;
    ++s_datas;
    data->AddRef();
    TArray<u8>& image = GrMatDataAccess::Image(data);
    image.SetCount(size);
    if (size)
        MemCopy(image.Ptr(), bytes, size);
    GrMatDataAccess::Hash(data) = hash;
    GrMatDataAccess::Shared(data) = true;
    t.Add(new DataEntry{{}, data}, hash);
    return data;
}

void GrMaterialLoadPending() {
    // A step takes its record off the list; walk a copy.
    TArray<GrMatFileRec*> list;
    for (GrMatFileRec* f : Pending())
        list.Push(f);
    // GrMaterialLoad does not delete records, so the copied pointers stay valid throughout the
    // walk.
    for (GrMatFileRec* f : list)
        GrMaterialLoad(f, false);
}

// Finishes a pending load before searching. The result points into the data's own image, so the
// caller must keep its reference while using it.
const GrMatChunkHeader* GrMatDataChunkFind(GrMatData* data, u32 id) {
    data->ForceLoad();
    return GrMatChunkFind(data->Size(), data->Bytes(), id);
}

u32 GrMatFileRecordCount() {
    return s_records;
}

u32 GrMatFilePendingCount() {
    return Pending().Count();
}

u32 GrMatDataLiveCount() {
    return s_datas;
}

// Until this has run, the device hook does not point at the polling step, and only forced loads or
// direct calls finish pending files.
void GrMaterialInit() {
    GrDeviceGetHooks()->materialLoadPending = &GrMaterialLoadPending;
    GrDdiSetCallback(GR_CB_MAT_GET_TEXTURE_IDS, reinterpret_cast<GrDdiProc>(&GrMatCbGetTextureIds));
    GrDdiSetCallback(GR_CB_MAT_GET_DATA_CHUNK, reinterpret_cast<GrDdiProc>(&GrMatCbGetDataChunk));
}
