// Parsing of the geometry and animation chunks of a bloated model stream.
// Every read goes through a bounded cursor over the chunk; counts times sizes
// are computed in 64 bits; a failure returns its code and the caller empties
// the definition, so nothing partial survives.
#include "Engine/Model/MdlLoad.h"

#include <algorithm>
#include <cstddef>

#include "Base/os/File.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/BufCursor.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Engine/Graphics/GrFvf.h"
#include "Engine/Graphics/GrGeoset.h"
#include "Engine/Graphics/GrMatConst.h"
#include "Engine/Model/MdlFvf.h"

namespace {

// This sentinel cannot clash with a real tail size. Sizes are built from 32-bit counts times small
// factors, so their 64-bit sums stay far below all ones.
constexpr u64 kBad = ~u64(0);
constexpr u32 kNoBone = 0xFFFFFFFFu;

// A block of `size` bytes; none for 0; false when the allocator cannot take it.
bool Alloc(u64 size, u8** out) {
    *out = nullptr;
    if (size == 0)
        return true;
    // The limit is tested on the 64-bit size, before the narrowing below. A size of 0x100000010
    // cut to 32 bits would turn into a request for 16 bytes, and the copy that follows would
    // overrun it.
    if (size > MEM_MAX_SIZE)
        return false;
    *out = static_cast<u8*>(MEMALLOC(u32(size), 0));
    return true;
}

bool Copy(BufCursor* c, u64 n, u8** out) {
    *out = nullptr;
    // The source bytes are claimed from the cursor before anything is allocated, so a false count
    // in a short chunk fails here and costs no memory. For n 0 no block is made and `out` stays
    // null.
    const u8* p = c->Take(n);
    if (!p || !Alloc(n, out))
        return false;
    if (n)
        MemCopy(*out, p, u32(n));
    return true;
}

// `count` records of a `base`-byte head and a tail whose size `tail` computes
// from the head (kBad: invalid), as one block of count pointers followed by
// a copy of the records.
template <class Tail>
bool Records(BufCursor* c, u32 count, u32 base, Tail tail, u8*** out) {
    *out = nullptr;
    if (count == 0)
        return true;
    // Two passes over the same bytes. The first walks the records in the chunk, bounds each head
    // and tail and finds the total size. The second walks the copy to fill the pointer table, and
    // can call `tail` without checks because the bytes are the ones already passed.
    const u8* start = c->Current();
    for (u32 i = 0; i < count; ++i) {
        const u8* head = c->Take(base);
        if (!head)
            return false;
        const u64 t = tail(head);
        if (t == kBad || !c->Skip(t))
            return false;
    }
    const u64 bytes = u64(c->Current() - start);
    u8* block;
    // Table and records share one allocation, so one pointer owns both. With 8-byte pointers, two
    // records of base 8 with tails 4 and 12 need 16 + 32 bytes: table[0] is at offset 16 and
    // table[1] at 28.
    if (!Alloc(u64(count) * sizeof(u8*) + bytes, &block))
        return false;
    auto** table = reinterpret_cast<u8**>(block);
    u8* copy = block + u64(count) * sizeof(u8*);
    MemCopy(copy, start, u32(bytes));
    for (u32 i = 0; i < count; ++i) {
        table[i] = copy;
        copy += base + tail(copy);
    }
    *out = table;
    return true;
}

// Track containers {u32 flags, u32 k; k times; k values of `valueBytes`}.
bool TrackRecords(BufCursor* c, u32 count, u32 valueBytes, u8*** out) {
    // Each key costs 4 bytes of time plus its value, with all times stored before all values.
    // Three keys of 16-byte values make a tail of 60 bytes. The count is word 1 of the head.
    return Records(c, count, MDL_TRACK_HEAD_BYTES,
                   [valueBytes](const u8* h) { return (4 + u64(valueBytes)) * MdlWord(h, 1); },
                   out);
}

// A key track as it is sampled: no keys, or two keys or more at rising times.
bool TrackOk(const u8* times, u32 n) {
    if (n == 1)
        return false;
    // Equal times fail as well as falling ones, so the span between neighbouring keys is above
    // zero. Times compare as signed ticks, and with no keys the loop does not run and the track
    // passes.
    for (u32 i = 1; i < n; ++i)
        if (MdlGetI32(times + 4 * i) <= MdlGetI32(times + 4 * (i - 1)))
            return false;
    return true;
}

// Takes the table that TrackRecords built. The times follow the head directly, and the key count
// in word 1 has already been bounded there.
bool ContainersOk(u8** tracks, u32 count) {
    for (u32 i = 0; i < count; ++i)
        if (!TrackOk(tracks[i] + MDL_TRACK_HEAD_BYTES, MdlWord(tracks[i], 1)))
            return false;
    return true;
}

// Reads a string table chunk: {u32 count; count terminated UTF-16 strings}.
// Missing, or a string without its terminator: nothing.
void LoadStringTable(HRiff riff, u32 id, u32* count, char16_t*** strings) {
    *count = 0;
    *strings = nullptr;
    // Both outputs are cleared first, so the early return and a malformed table both leave an
    // empty table. That is not reported as an error; later checks against the counts catch indexes
    // into a missing table.
    u32 size;
    const u8* data = RiffChunkLock(riff, id, &size);
    if (!data)
        return;
    BufCursor c(data, size);
    u32 n;
    if (c.Read(&n)) {
        const u8* first = c.Current();
        const u8* cursor = first;
        const u8* end = data + size;
        u32 read = 0;
        // Stops at the first string without a terminator before the end of the chunk. A huge n
        // costs little, since each string needs at least its terminator and the data soon runs
        // out.
        while (read < n && BufReadStringW(&cursor, end))
            ++read;
        const u64 bytes = u64(cursor - first);
        u8* block;
        if (read == n && n && Alloc(u64(n) * sizeof(char16_t*) + bytes, &block)) {
            // The pointers come first in the block and the text after them, copied as one run. The
            // walk to each terminator needs no end test because all n strings were seen to be
            // terminated above.
            auto** table = reinterpret_cast<char16_t**>(block);
            auto* text = reinterpret_cast<char16_t*>(block + u64(n) * sizeof(char16_t*));
            MemCopy(text, first, u32(bytes));
            for (u32 i = 0; i < n; ++i) {
                table[i] = text;
                while (*text)
                    ++text;
                ++text;
            }
            *count = n;
            *strings = table;
        }
    }
    // Reached on every path once the chunk is locked. The strings kept are copies, so nothing
    // points into the chunk after this.
    RiffChunkUnlock(riff, id);
}

// The second value is 64 bits wide so that callers can pass a bone number plus one without a wrap.
// They check the bone against MDL_MAX_BONES first, so the cast back loses nothing.
u32 MaxU32(u32 a, u64 b) {
    return b > a ? u32(b) : a;
}

// ---------------------------------------------------------------------------
// Geometry chunk.

class GeoLoader {
public:
    // The header is copied into the loader, and the cursor covers just the bytes after it. The
    // definition is borrowed and filled in place.
    GeoLoader(ModelFileDef* def, const ModelGeoHeaderBloated& h, const u8* data, u32 size)
        : m_def(def), m_h(h), m_c(data, size) {}

    u32 Run();

private:
    u32 Lights();
    u32 LightAnims();
    u32 Materials();
    u32 FileMaterials();
    u32 Cloth();
    u32 Lightning();
    u32 Meshes();
    u32 Shapes();
    u32 TriangleLists();
    u32 Streaks();
    u32 ActionLists();
    u32 Emitters();
    u32 Limits();
    // A part without a bone takes the slot after the largest bone.
    bool RaiseBone(u32 bone) {
        // The no-bone value counts as bone 0 here, so the reference count becomes at least 1, and
        // the flag records that such a part exists. Bones 3 and "none" give a count of 4 with the
        // flag set.
        if (bone == kNoBone) {
            m_def->flags |= MDL_FILE_NO_BONE;
            bone = 0;
        }
        if (bone >= MDL_MAX_BONES)
            return false;
        m_def->boneRefCount = MaxU32(m_def->boneRefCount, u64(bone) + 1);
        return true;
    }
    // Material numbers run through both tables: those below materials.count index the plain
    // materials, and the rest, less that count, the file materials.
    u32 MaterialTotal() const { return m_def->materials.count + m_def->fileMaterials.count; }
    // This total is complete only after every part section has loaded, which is why the checks
    // against it wait for Limits.
    u32 PartTotal() const {
        return m_def->meshCount + m_def->emitterCount + m_def->clothCount +
               m_def->lightningCount + m_def->streakCount;
    }

    ModelFileDef* m_def;
    ModelGeoHeaderBloated m_h;
    BufCursor m_c;
};

u32 GeoLoader::Run() {
    // The steps follow the order of the sections in the chunk, since the cursor moves forward
    // only. The order also serves the checks: materials must be known before meshes name them and
    // before emitters change them. The first nonzero code ends the load.
    u32 (GeoLoader::*const steps[])() = {
        &GeoLoader::Lights,    &GeoLoader::LightAnims, &GeoLoader::Materials,
        &GeoLoader::FileMaterials, &GeoLoader::Cloth,  &GeoLoader::Lightning,
        &GeoLoader::Meshes,    &GeoLoader::Shapes,     &GeoLoader::TriangleLists,
        &GeoLoader::Streaks,   &GeoLoader::ActionLists, &GeoLoader::Emitters};
    for (auto step : steps)
        if (u32 code = (this->*step)())
            return code;
    // Bytes left over mean that a count and the data disagree, even though each section parsed by
    // itself.
    if (!m_c.AtEnd())
        return MDL_LOAD_LEFT_OVER;

    const u32 hf = m_h.packed.headerFlags;
    // Flags are added with OR from here on, because earlier steps have already set some of them,
    // such as the no-bone flag and the two that materials can raise. An assignment would lose
    // those.
    if (m_def->emitterCount || m_def->clothCount || m_def->lightningCount)
        m_def->flags |= MDL_FILE_ANIMATED;
    if (hf & 0x1000)
        m_def->flags |= MDL_FILE_FLAG_20;
    if (hf & 0x8000)
        m_def->flags |= MDL_FILE_FLAG_4;
    if (hf & 0x10000)
        m_def->flags |= MDL_FILE_FLAG_8;
    m_def->modelSignature = m_h.packed.modelSignature;
    m_def->visSignature = m_h.packed.visSignature;
    m_def->headerFlags = hf;
    return Limits();
}

u32 GeoLoader::Lights() {
    if (!Copy(&m_c, u64(MDL_LIGHT_BYTES) * m_h.lightCount, &m_def->lights))
        return MDL_LOAD_LIGHTS;
    m_def->lightCount = m_h.lightCount;
    return 0;
}

u32 GeoLoader::LightAnims() {
    const u32 n = m_h.lightAnimCount;
    // A colour key is 4 bytes of time and 3 of colour, and a key of the other three tracks is 4
    // and 4. Two colour keys and three intensity keys give 14 + 24 = 38 bytes.
    auto tail = [](const u8* h) {
        return 7 * u64(MdlWord(h, 2)) + 8 * (u64(MdlWord(h, 3)) + MdlWord(h, 4) + MdlWord(h, 5));
    };
    if (!Records(&m_c, n, MDL_LIGHT_ANIM_HEAD_BYTES, tail, &m_def->lightAnims))
        return MDL_LOAD_LIGHTS;
    m_def->lightAnimCount = n;
    for (u32 i = 0; i < n; ++i) {
        u8* rec = m_def->lightAnims[i];
        const u32 light = MdlWord(rec, MDL_LIGHT_ANIM_LIGHT);
        // Light numbers count from 1 here, so 0 is refused and lightCount itself is valid. The
        // lights must have been loaded already.
        if (light < 1 || light > m_def->lightCount)
            return MDL_LOAD_LIMITS;
        // Four tracks: colour (3-byte values), intensity, near, far (floats).
        u8* times = rec + MDL_LIGHT_ANIM_HEAD_BYTES;
        for (u32 t = 0; t < 4; ++t) {
            const u32 keys = MdlWord(rec, MDL_LIGHT_ANIM_COLOR_KEYS + t);
            for (u32 k = 0; k < keys; ++k) {
                i32 ticks;
                // Times arrive as float seconds and are overwritten in place by ticks of the same
                // 4 bytes. The order check follows the conversion, because two times that differ
                // in seconds can fall on the same tick.
                if (!ModelSecondsToTicks(MdlGetF32(times + 4 * k), &ticks))
                    return MDL_LOAD_LIGHTS;
                MdlPutU32(times + 4 * k, u32(ticks));
            }
            if (!TrackOk(times, keys))
                return MDL_LOAD_LIMITS;
            // Steps over the times and values of this track to the next one. Three colour keys
            // take 21 bytes, so the next track need not start on a 4-byte boundary; times are read
            // and written through the Mdl helpers rather than a typed pointer.
            times += u64(keys) * (t == 0 ? 7 : 8);
        }
    }
    return 0;
}

u32 GeoLoader::Materials() {
    // The packed header is checked before its counts are used for any read or allocation.
    if (ModelGeoHeaderCheck(m_h.packed))
        return MDL_LOAD_MATERIALS;
    const u32 m = m_h.packed.materialCount, n = m_h.packed.stageCount;
    const u32 blit = m_h.packed.blitFlag;
    // The stage data lies in the stream as separate arrays, one after another, so these reads must
    // keep this order. The single test below covers all of them.
    const u8* recs = m_c.Take(u64(MDL_MATERIAL_BYTES) * m);
    const u8* flags = m_c.Take(2 * u64(n));
    const u8* coords = m_c.Take(n);
    const u8* words = m_c.Take(4 * u64(n));
    const u8* ops = m_c.Take(n);
    const u8* texs = m_c.Take(n);
    // Without a blit array this points at the texture bytes just to pass the null test; the loop
    // below does not read it while `blit` is 0.
    const u8* blits = blit ? m_c.Take(n) : texs;
    if (!recs || !flags || !coords || !words || !ops || !texs || !blits)
        return MDL_LOAD_MATERIALS;

    ModelMaterials& out = m_def->materials;
    u8* block;
    if (!Alloc(ModelMaterialsBytes(m, n), &block))
        return MDL_LOAD_MATERIALS;
    ModelMaterialsLayout(&out, block, m, n);
    out.blitFlag = blit;
    ModelStageTable& st = out.stages;

    u32 sum = 0;
    for (u32 i = 0; i < m; ++i) {
        const u8* r = recs + MDL_MATERIAL_BYTES * i;
        ModelMaterial& mat = out.records[i];
        ModelMaterialBits(r[0], &mat.stateBits, &mat.blendBits);
        mat.sortOrder = ModelSortOrder(r[1]);
        mat.colorKey = MdlGetU32(r + 2);
        mat.colorTrack = 0;
        mat.byte6 = r[6];
        mat.stageCount = r[7];
        if (r[6] == 8)
            return MDL_LOAD_MATERIALS;
        sum += r[7];
    }
    // The stage counts of all materials must add up to the stage total exactly. The later loop
    // gives each material the next run of stages and relies on this to stay inside the arrays.
    if (sum != n)
        return MDL_LOAD_MATERIALS;

    for (u32 j = 0; j < n; ++j) {
        st.flags[j] = ModelMaterialFlags(MdlGetU16(flags + 2 * j));
        // The byte is signed: 0xFF becomes -1 and 0xFD becomes -3, the lowest value accepted.
        // 0xFC, or -4, fails the load.
        st.coordSource[j] = i8(coords[j]);
        st.word[j] = MdlGetU32(words + 4 * j);
        st.word2[j] = 0;
        st.textureOp[j] = ModelTextureOp(ops[j]);
        st.textureIndex[j] = texs[j];
        // Slot 6 is also what ModelBlitSlot gives for code 0, so a file without blit bytes ends up
        // like one whose bytes are all zero.
        st.blit[j] = blit ? ModelBlitSlot(blits[j], texs[j]) : 6;
        if (st.coordSource[j] < -3)
            return MDL_LOAD_MATERIALS;
        // The low seven bits index the texture names, so 0x83 means name 3 with the top bit set. A
        // stage whose flags include 0x200000 is let through whatever its index.
        if ((texs[j] & 0x7f) >= m_def->textureNameCount && !(st.flags[j] & 0x200000))
            return MDL_LOAD_MATERIALS;
        // A negative source without flag 0x800 is accepted only with a zero word, and it marks the
        // whole file with flag 8.
        if (st.coordSource[j] < 0 && !(st.flags[j] & 0x800)) {
            if (st.word[j] != 0)
                return MDL_LOAD_MATERIALS;
            m_def->flags |= MDL_FILE_FLAG_8;
        }
    }
    // Needs the translated stage flags, hence a pass of its own. Stage flag 0x20 or 0x40 on any
    // stage of a material sets bit 0 of its blend bits, which ModelMaterialBits leaves clear.
    u32 first = 0;
    for (u32 i = 0; i < m; ++i) {
        ModelMaterial& mat = out.records[i];
        u32 any = 0;
        for (u32 j = first; j < first + mat.stageCount; ++j)
            any |= st.flags[j];
        if (any & 0x60)
            mat.blendBits |= 1;
        first += mat.stageCount;
    }
    for (u32 i = 0; i < m; ++i)
        if (out.records[i].stageCount > MDL_MAX_MATERIAL_STAGES)
            return MDL_LOAD_LIMITS;
    return 0;
}

u32 GeoLoader::FileMaterials() {
    const u32 fm = m_h.packed.fileMaterialCount;
    if (!fm)
        return 0;
    const u32 s = m_h.packed.slotCount, k = m_h.packed.namedCount, p = m_h.packed.paramCount;
    const u32 blit = m_h.packed.blitFlag;
    const u8* recs = m_c.Take(u64(MDL_FILE_MATERIAL_BYTES) * fm);
    const u8* slotFlags = m_c.Take(2 * u64(s));
    const u8* slotTex = m_c.Take(s);
    const u8* slotBlit = blit ? m_c.Take(s) : slotTex;
    const u8* namedA = m_c.Take(4 * u64(k));
    const u8* namedB = m_c.Take(4 * u64(k));
    if (!recs || !slotFlags || !slotTex || !slotBlit || !namedA || !namedB)
        return MDL_LOAD_MATERIALS;
    const u8* names = m_c.Current();
    const u8* cursor = names;
    for (u32 i = 0; i < k; ++i) {
        const u8* before = cursor;
        // The loader's cursor has not moved since `names` was taken, so names plus the bytes left
        // is the end of the chunk. Each name, terminator included, may take at most 0x10000 bytes.
        if (!BufReadStringA(&cursor, names + m_c.Left()) || cursor - before > 0x10000)
            return MDL_LOAD_MATERIALS;
    }
    const u64 nameBytes = u64(cursor - names);
    // Brings the cursor up to the end of the names scanned above. The parameter arrays start right
    // there.
    m_c.Skip(nameBytes);
    const u8* paramIds = m_c.Take(4 * u64(p));
    const u8* paramValues = m_c.Take(4 * u64(p));
    if (!paramIds || !paramValues)
        return MDL_LOAD_MATERIALS;

    // Records, slots and parameters, then the named entries at pointer
    // alignment and their names.
    const u64 words = u64(fm) * sizeof(ModelFileMaterial) + u64(s) * sizeof(ModelTextureSlot) +
                      u64(p) * sizeof(ModelParameter);
    // Rounds up to a multiple of 8 because a named entry holds a pointer: 44 bytes of records,
    // slots and parameters put the entries at 48. The names come last, as characters need no
    // alignment.
    const u64 namedAt = (words + 7) & ~u64(7);
    const u64 namesAt = namedAt + u64(k) * sizeof(ModelNamedEntry);
    u8* block;
    if (!Alloc(namesAt + nameBytes, &block))
        return MDL_LOAD_MATERIALS;
    ModelFileMaterials& out = m_def->fileMaterials;
    out.count = fm;
    out.slotCount = s;
    out.namedCount = k;
    out.paramCount = p;
    out.blitFlag = blit;
    out.records = reinterpret_cast<ModelFileMaterial*>(block);
    out.slots = reinterpret_cast<ModelTextureSlot*>(out.records + fm);
    out.params = reinterpret_cast<ModelParameter*>(out.slots + s);
    out.named = reinterpret_cast<ModelNamedEntry*>(block + namedAt);
    char* text = reinterpret_cast<char*>(block + namesAt);
    MemCopy(text, names, u32(nameBytes));

    // Gives each record a half-open range of named entries. Counts of 2, 0 and 3 give 0-2, 2-2 and
    // 2-5. The final value must equal the number of entries, or a range would reach past the
    // table.
    u32 running = 0;
    for (u32 i = 0; i < fm; ++i) {
        const u8* r = recs + MDL_FILE_MATERIAL_BYTES * i;
        ModelFileMaterial& f = out.records[i];
        ModelMaterialBits(r[0], &f.stateBits, &f.blendBits);
        f.blendBits |= 1;
        f.byte1 = r[1];
        f.byte6 = r[6];
        f.colorKey = MdlGetU32(r + 2);
        f.colorTrack = 0;
        f.firstNamed = running;
        running += r[7];
        f.endNamed = running;
        f.byte8 = r[8];
    }
    if (running != k)
        return MDL_LOAD_MATERIALS;
    for (u32 i = 0; i < s; ++i) {
        ModelTextureSlot& slot = out.slots[i];
        slot.flags = ModelMaterialFlags(slotFlags[2 * i]);  // the low byte only
        slot.textureIndex = slotTex[i];
        slot.blit = blit ? ModelBlitSlot(slotBlit[i], slotTex[i]) : 6;
    }
    // Entry names point at the copy inside this block rather than at the chunk, so they outlive
    // its unlocking. The text pointer advances one name per entry, in the order in which the names
    // were scanned.
    for (u32 i = 0; i < k; ++i) {
        ModelNamedEntry& e = out.named[i];
        e.word0 = MdlGetU32(namedA + 4 * i);
        e.word1 = MdlGetU32(namedB + 4 * i);
        e.zero = 0;
        e.name = text;
        e.id = GrMatConstRegister1(text);
        text += StrBytesA(text);
    }
    for (u32 i = 0; i < p; ++i) {
        ModelParameter& par = out.params[i];
        par.id = MdlGetU32(paramIds + 4 * i);
        par.track = 0;
        par.value = MdlGetU32(paramValues + 4 * i);
        // One parameter with a zero value marks the whole file with flag 4.
        if (par.value == 0)
            m_def->flags |= MDL_FILE_FLAG_4;
    }
    return 0;
}

u32 GeoLoader::Cloth() {
    if (!(m_h.packed.sections & MDL_GEO_CLOTH))
        return 0;
    u32 size, count;
    // The size word is read only to step over it; the extent of each record comes from its own
    // head. A section that is announced but holds no records is an error.
    if (!m_c.Read(&size) || !m_c.Read(&count) || count == 0)
        return MDL_LOAD_CLOTH;
    auto tail = [](const u8* p) {
        // The head is copied out because records need not be aligned in the stream.
        // ModelClothRecordSize covers head and tail, while Records wants the tail alone, so the
        // head is taken off and a size of 0 becomes the invalid mark.
        ModelClothHead h;
        MemCopy(&h, p, sizeof h);
        const u64 bytes = ModelClothRecordSize(h);
        return bytes ? bytes - sizeof h : kBad;
    };
    if (!Records(&m_c, count, sizeof(ModelClothHead), tail, &m_def->cloth))
        return MDL_LOAD_CLOTH;
    m_def->clothCount = count;
    for (u32 i = 0; i < count; ++i) {
        ModelClothHead h;
        MemCopy(&h, m_def->cloth[i], sizeof h);
        // The slot it hangs from, the pinned vertices and the texture sets
        // as the cloth object takes them; the weights come one per free vertex.
        if (h.slotByte < 1 || h.slotByte > 31 || h.lockedCount > h.vertexCount ||
            h.texSetCount > 8)
            return MDL_LOAD_LIMITS;
        // With the per-vertex flag, a weight list is either absent or has one entry per free
        // vertex: 20 vertices of which 4 are locked need 16 weights.
        if ((h.flags & MDL_CLOTH_C_PER_VERTEX) && h.weightCount &&
            h.weightCount != h.vertexCount - h.lockedCount)
            return MDL_LOAD_LIMITS;
        // Skips what lies between the head and the index list. With countA 2, countB 1, 10
        // vertices, 3 locked, one texture set and the flag clear, that is 12 + 12 + 200 = 224
        // bytes. A change to the record layout must be carried into this sum.
        const u8* indices = m_def->cloth[i] + sizeof h + 4 * (u64(h.countA) + h.countB) +
                            4 * u64((h.flags & MDL_CLOTH_C_PER_VERTEX) ? h.vertexCount
                                                                       : h.lockedCount) +
                            u64(h.vertexCount) * (12 + 8 * u64(h.texSetCount));
        for (u32 k = 0; k < h.indexCount; ++k)
            if (MdlGetU16(indices + 2 * k) >= h.vertexCount)
                return MDL_LOAD_LIMITS;
    }
    return 0;
}

u32 GeoLoader::Lightning() {
    if (!(m_h.packed.sections & MDL_GEO_LIGHTNING))
        return 0;
    const u32 n = m_h.lightningCount;
    const u8* recs = m_c.Take(u64(MDL_LIGHTNING_BYTES) * n);
    if (!n || !recs)
        return MDL_LOAD_LIGHTNING;
    // The entries of all records are pooled behind the records, so their counts are added up in 64
    // bits. Both totals must be above zero, though a single record may have none.
    u64 starts = 0, ends = 0;
    for (u32 i = 0; i < n; ++i) {
        starts += MdlWord(recs + MDL_LIGHTNING_BYTES * i, MDL_LIGHTNING_START_COUNT);
        ends += MdlWord(recs + MDL_LIGHTNING_BYTES * i, MDL_LIGHTNING_END_COUNT);
    }
    // Records, start entries and end entries lie one after another.
    const u64 rest = MDL_LIGHTNING_START_BYTES * starts + MDL_LIGHTNING_END_BYTES * ends;
    const u64 bytes = MDL_LIGHTNING_BYTES * u64(n) + rest;
    // The skip proves that the entries lie inside the chunk. As they follow the records directly,
    // the single copy below can take records and entries from `recs` in one go.
    if (!starts || !ends || !m_c.Skip(rest) || !Alloc(bytes, &m_def->lightning))
        return MDL_LOAD_LIGHTNING;
    MemCopy(m_def->lightning, recs, u32(bytes));
    m_def->lightningCount = n;
    // The two pools are found by offset inside the one block: start entries first, then end
    // entries.
    m_def->lightningB = m_def->lightning + MDL_LIGHTNING_BYTES * u64(n);
    m_def->lightningC = m_def->lightningB + MDL_LIGHTNING_START_BYTES * starts;
    for (u32 i = 0; i < n; ++i) {
        const u8* r = m_def->lightning + MDL_LIGHTNING_BYTES * i;
        if (MdlWord(r, MDL_LIGHTNING_START_COUNT) > MDL_MAX_LIGHTNING_POINTS ||
            MdlWord(r, MDL_LIGHTNING_END_COUNT) > MDL_MAX_LIGHTNING_POINTS)
            return MDL_LOAD_LIMITS;
    }
    return 0;
}

// Validates one loaded mesh as the geometry sets will take it.
bool MeshOk(const u8* rec, u32* largestBone) {
    ModelMeshHead h;
    MemCopy(&h, rec, sizeof h);
    const u32 format = h.vertexFormat;
    const u32 stride = GrVertexFormatSize(format);
    // A position is required, and more than one group requires a matrix index in each vertex to
    // tell the groups apart.
    if (!(format & GR_FVF_POSITION) || (h.groupCount > 1 && !(format & GR_FVF_MATRIX_INDEX)))
        return false;
    const u8* indices = rec + sizeof h;
    // Three index counts are given, but a list is stored only when its count differs from the one
    // before it. Counts 300, 300, 120 mean 420 stored indices; 300, 120, 300 mean 720.
    u64 listWords = h.indexCounts[0];
    if (h.indexCounts[1] != h.indexCounts[0])
        listWords += h.indexCounts[1];
    if (h.indexCounts[2] != h.indexCounts[1])
        listWords += h.indexCounts[2];
    for (u64 i = 0; i < listWords; ++i)
        if (MdlGetU16(indices + 2 * i) >= h.vertexCount)
            return false;
    const u8* vertices = indices + 2 * listWords;
    // The matrix index sits at byte 12, right after the three position floats, and selects one of
    // the mesh's groups.
    if (format & GR_FVF_MATRIX_INDEX)
        for (u32 v = 0; v < h.vertexCount; ++v)
            if (MdlGetU32(vertices + u64(v) * stride + 12) >= h.groupCount)
                return false;
    const u8* groups = vertices + u64(h.vertexCount) * stride;
    u64 bonesInGroups = 0;
    for (u32 g = 0; g < h.groupCount; ++g) {
        // A group is a range of the geometry set: one to four matrices.
        const u32 n = MdlGetU32(groups + 4 * g);
        if (n == 0 || n > 4)
            return false;
        bonesInGroups += n;
    }
    // The groups together may not use more bone indices than the mesh stores. Spare ones are
    // allowed, and the loop below checks those too.
    if (bonesInGroups > h.boneIndexCount)
        return false;
    const u8* bones = groups + 4 * u64(h.groupCount);
    for (u32 b = 0; b < h.boneIndexCount; ++b) {
        const u32 bone = MdlGetU32(bones + 4 * b);
        if (bone >= MDL_MAX_BONES)
            return false;
        *largestBone = std::max(*largestBone, bone);
    }
    return true;
}

u32 GeoLoader::Meshes() {
    const u32 n = m_h.meshCount;
    if (n > MDL_MAX_MESHES)
        return MDL_LOAD_MESHES;
    // Runs while the record still holds the file's vertex format. The format is translated in
    // place only after all records have been measured, and MeshOk then works with the graphics
    // format.
    auto tail = [](const u8* p) {
        ModelMeshHead h;
        MemCopy(&h, p, sizeof h);
        const u64 bytes = ModelMeshRecordSize(h);
        return bytes ? bytes - sizeof h : kBad;
    };
    if (!Records(&m_c, n, sizeof(ModelMeshHead), tail, &m_def->meshes))
        return MDL_LOAD_MESHES;
    m_def->meshCount = n;
    for (u32 i = 0; i < n; ++i) {
        u8* rec = m_def->meshes[i];
        const u32 format = MdlGetU32(rec + offsetof(ModelMeshHead, vertexFormat));
        MdlPutU32(rec + offsetof(ModelMeshHead, vertexFormat), ModelFvfToGraphics(format));
        u32 largest = 0;
        if (!MeshOk(rec, &largest) || MdlGetU16(rec) >= MaterialTotal())
            return MDL_LOAD_LIMITS;
        // The largest bone starts at 0, so even a mesh that lists no bones raises the count to 1.
        m_def->boneRefCount = MaxU32(m_def->boneRefCount, u64(largest) + 1);
    }
    return 0;
}

u32 GeoLoader::Shapes() {
    const u32 n = m_h.shapeCount;
    auto tail = [](const u8* h) {
        const u32 i = MdlWord(h, 0), v = MdlWord(h, 1);
        return i && v ? 2 * u64(i) + 12 * u64(v) : kBad;
    };
    if (!Records(&m_c, n, MDL_SHAPE_HEAD_BYTES, tail, &m_def->shapeData))
        return MDL_LOAD_MESHES;
    if (!n)
        return 0;
    // The indices of every shape are checked before the first geometry set is created, so none is
    // built from a bad list.
    for (u32 s = 0; s < n; ++s) {
        const u8* rec = m_def->shapeData[s];
        const u32 i = MdlWord(rec, 0), v = MdlWord(rec, 1);
        for (u32 k = 0; k < i; ++k)
            if (MdlGetU16(rec + MDL_SHAPE_HEAD_BYTES + 2 * k) >= v)
                return MDL_LOAD_LIMITS;
    }
    // The table is zeroed and its count set before the creation loop, so a failure part way leaves
    // null handles after the sets already made. The 32-bit product holds because each shape took
    // more bytes of the chunk than its handle needs.
    m_def->shapeGeosets =
        static_cast<HGrGeoset*>(MEMALLOC(n * u32(sizeof(HGrGeoset)), MEM_FLAG_ZERO));
    m_def->shapeCount = n;
    for (u32 s = 0; s < n; ++s) {
        u8* rec = m_def->shapeData[s];
        const u32 i = MdlWord(rec, 0), v = MdlWord(rec, 1);
        u8* indices = rec + MDL_SHAPE_HEAD_BYTES;
        m_def->shapeGeosets[s] = GrGeosetCreate(v, GR_FVF_POSITION, indices + 2 * u64(i), i,
                                                reinterpret_cast<u16*>(indices), 0);
        if (!m_def->shapeGeosets[s])
            return MDL_LOAD_MESHES;
    }
    return 0;
}

// Written by the conversion but not used: passed over by its count.
u32 GeoLoader::TriangleLists() {
    for (u32 t = 0; t < m_h.triangleListCount; ++t) {
        const u8* h = m_c.Take(MDL_TRIANGLE_LIST_HEAD_BYTES);
        if (!h)
            return MDL_LOAD_MESHES;
        const u32 i = MdlWord(h, 1), v = MdlWord(h, 2);
        // Nothing is kept, but the lists must still be measured exactly, as the streaks start at
        // the byte after the last one. Empty lists are refused.
        if (!i || !v || !m_c.Skip(2 * u64(i) + 12 * u64(v)))
            return MDL_LOAD_MESHES;
    }
    return 0;
}

u32 GeoLoader::Streaks() {
    const u32 a = m_h.streakCount, b = m_h.segmentCount;
    if (!a)
        return 0;
    // Streaks and segments lie back to back and are kept as one block, with `segments` pointing
    // into it. With no streaks the step returns before it looks at the segment count.
    const u64 bytes = u64(MDL_STREAK_BYTES) * a + u64(MDL_SEGMENT_BYTES) * b;
    if (!b || !Copy(&m_c, bytes, &m_def->streaks))
        return MDL_LOAD_STREAKS;
    m_def->streakCount = a;
    m_def->segmentCount = b;
    m_def->segments = m_def->streaks + MDL_STREAK_BYTES * a;
    for (u32 i = 0; i < a; ++i)
        if (!RaiseBone(MdlWord(m_def->streaks + MDL_STREAK_BYTES * i, MDL_STREAK_BONE)))
            return MDL_LOAD_LIMITS;
    return 0;
}

u32 GeoLoader::ActionLists() {
    const u32 n = m_h.actionListCount;
    // A list is a count word followed by entries of a kind and an index. Limits checks those once
    // all tables exist.
    auto tail = [](const u8* h) { return MDL_ACTION_ENTRY_BYTES * u64(MdlWord(h, 0)); };
    if (!Records(&m_c, n, 4, tail, &m_def->actionLists))
        return MDL_LOAD_ACTION_LISTS;
    m_def->actionListCount = n;
    return 0;
}

// A sort entry for one emitter part: its anchor byte as the key, the emitter that owns it and its
// place in the file.
struct PartSort {
    u8 key;
    u8 owner;
    u32 index;
};

u32 GeoLoader::Emitters() {
    const u32 e = m_h.emitterCount, p = m_h.emitterPartCount, o = m_h.obstacleCount;
    const u32 size = m_h.emitterBytes;
    const u8* src = m_c.Take(size);
    // The three arrays must fill the section exactly. The sum is made in 64 bits, so large counts
    // cannot wrap round to a matching size.
    if (!src || u64(MDL_EMITTER_BYTES) * e + u64(MDL_EMITTER_PART_BYTES) * p + 4 * u64(o) != size)
        return MDL_LOAD_EMITTERS;
    if (!size)
        return 0;
    // Each emitter owns the next run of parts; owners and ordinals are bytes.
    u64 owned = 0, obstacles = 0;
    for (u32 i = 0; i < e; ++i) {
        const u8* r = src + MDL_EMITTER_BYTES * i;
        const u32 parts = MdlWord(r, MDL_EMITTER_PART_COUNT);
        // 256 parts give ordinals 0 to 255, the most a byte can hold. The limit of 256 emitters
        // below does the same for the owner byte.
        if (parts > 256)
            return MDL_LOAD_LIMITS;
        owned += parts;
        obstacles += MdlWord(r, MDL_EMITTER_OBSTACLE_COUNT);
    }
    // The parts must be divided up exactly, because the loop that fills the sort array writes one
    // entry per owned part into room for p. Obstacles need only be enough.
    if (owned != p || obstacles > o)
        return MDL_LOAD_EMITTERS;
    if (e > 256)
        return MDL_LOAD_LIMITS;

    u8* block;
    // The extra two bytes per part hold the owner and ordinal arrays, placed behind the copied
    // section.
    if (!Alloc(u64(size) + 2 * u64(p), &block))
        return MDL_LOAD_EMITTERS;
    m_def->emitters = block;
    m_def->emitterParts = block + MDL_EMITTER_BYTES * u64(e);
    m_def->obstacles =
        reinterpret_cast<u32*>(m_def->emitterParts + MDL_EMITTER_PART_BYTES * u64(p));
    m_def->partOwner = block + size;
    m_def->partOrdinal = m_def->partOwner + p;
    m_def->emitterCount = e;
    m_def->emitterPartCount = p;
    m_def->obstacleCount = o;
    // Emitters and obstacles keep their file order and are copied straight over. The parts between
    // them are written below in sorted order.
    MemCopy(block, src, MDL_EMITTER_BYTES * e);
    MemCopy(m_def->obstacles, src + size - 4 * o, 4 * o);

    PartSort* order = p ? static_cast<PartSort*>(MEMALLOC(p * u32(sizeof(PartSort)), 0)) : nullptr;
    const u8* srcParts = src + MDL_EMITTER_BYTES * u64(e);
    for (u32 i = 0, part = 0; i < e; ++i)
        for (u32 k = MdlWord(src + MDL_EMITTER_BYTES * i, MDL_EMITTER_PART_COUNT); k; --k, ++part)
            order[part] = {srcParts[MDL_EMITTER_PART_BYTES * part + MDL_PART_ANCHOR_BYTE], u8(i),
                           part};
    // Sorts the parts by anchor byte; stable, so parts with the same anchor keep their file order.
    // The owner must be noted beforehand, since after the sort an emitter's parts no longer lie
    // together.
    std::stable_sort(order, order + p,
                     [](const PartSort& x, const PartSort& y) { return x.key < y.key; });
    // Numbers each emitter's parts in sorted order. If emitter 0 has anchors 5 and 2 and emitter 1
    // has anchor 2, the sorted owners are 0, 1, 0 and the ordinals 0, 0, 1.
    u32 seen[256] = {};
    for (u32 k = 0; k < p; ++k) {
        MemCopy(m_def->emitterParts + MDL_EMITTER_PART_BYTES * k,
                srcParts + MDL_EMITTER_PART_BYTES * u64(order[k].index), MDL_EMITTER_PART_BYTES);
        m_def->partOwner[k] = order[k].owner;
        m_def->partOrdinal[k] = u8(seen[order[k].owner]++);
    }
    MemFree(order);
    // An obstacle word above 3 is replaced by 0; it does not fail the load.
    for (u32 k = 0; k < o; ++k)
        if (m_def->obstacles[k] > 3)
            m_def->obstacles[k] = 0;

    const u32 m = m_def->materials.count;
    for (u32 i = 0; i < e; ++i) {
        const u8* r = block + MDL_EMITTER_BYTES * i;
        if (!RaiseBone(MdlWord(r, MDL_EMITTER_BONE)))
            return MDL_LOAD_LIMITS;
        const u32 mat = MdlWord(r, MDL_EMITTER_MATERIAL);
        // The material record itself is changed, so a mesh that shares the material sees the new
        // bits too. Sort orders 0 and 11 become 15, and other orders stay as the file gave them.
        if (mat < m) {
            ModelMaterial& rec = m_def->materials.records[mat];
            rec.blendBits |= 8;
            if (rec.sortOrder == 0 || rec.sortOrder == 11)
                rec.sortOrder = 15;
        } else if (u64(mat) - m < m_def->fileMaterials.count) {
            m_def->fileMaterials.records[mat - m].blendBits |= 8;
        } else {
            return MDL_LOAD_EMITTERS;
        }
        // What the cloud takes: a non-negative float at word 4, spawn words
        // only with the spawn word set.
        const float f4 = MdlWordF32(r, MDL_EMITTER_F4);
        // Written as a negated comparison so that a NaN fails along with negative values.
        if (!(f4 >= 0.0f))
            return MDL_LOAD_LIMITS;
        if (MdlWord(r, MDL_EMITTER_SPAWN) == 0 &&
            (MdlWord(r, 16) || MdlWord(r, 17) || MdlWord(r, 18) || MdlWordF32(r, 19) != 0.0f))
            return MDL_LOAD_LIMITS;
    }
    return 0;
}

// Indexes the file's own records give into its own tables.
u32 GeoLoader::Limits() {
    // Runs after every section, when the totals are final. Entry k of a list is the word pair at 1
    // + 2k, behind the count word.
    const u32 parts = PartTotal(), materials = MaterialTotal();
    for (u32 l = 0; l < m_def->actionListCount; ++l) {
        const u8* list = m_def->actionLists[l];
        for (u32 k = 0; k < MdlWord(list, 0); ++k) {
            const u32 kind = MdlWord(list, 1 + 2 * k), index = MdlWord(list, 2 + 2 * k);
            bool ok;
            switch (kind) {
            case 0:
            case 5:
                ok = index < parts;
                break;
            case 1:
                ok = index < m_def->lightCount;
                break;
            case 2:
                ok = index < m_def->emitterCount;
                break;
            case 3:
                ok = true;  // attach points: checked with the animation definition
                break;
            case 4:
                // Here the index counts from the first part after the meshes and emitters. With 3
                // meshes, 2 emitters, 1 cloth and 1 streak there are 7 parts, so 0 and 1 pass and
                // 2 does not. The 64-bit sum keeps a huge index from wrapping into range.
                ok = u64(m_def->meshCount) + m_def->emitterCount + index < parts;
                break;
            default:
                ok = false;
                break;
            }
            if (!ok)
                return MDL_LOAD_LIMITS;
        }
    }
    for (u32 i = 0; i < m_def->lightningCount; ++i)
        if (MdlWord(m_def->lightning + MDL_LIGHTNING_BYTES * i, MDL_LIGHTNING_MATERIAL) >=
            materials)
            return MDL_LOAD_LIMITS;
    for (u32 i = 0; i < m_def->streakCount; ++i)
        if (MdlWord(m_def->streaks + MDL_STREAK_BYTES * i, MDL_STREAK_MATERIAL) >= materials)
            return MDL_LOAD_LIMITS;
    return 0;
}

// Either chunk: its bloated header, the format version, then the sections.
template <class Loader, class Header, class Def>
u32 LoadChunk(Def* def, const u8* data, u32 size) {
    Header h;
    // The size is tested before the header is copied, and the version before any count in it is
    // used. The sections start right behind the bloated header.
    if (size < sizeof h)
        return MDL_LOAD_SHORT;
    MemCopy(&h, data, sizeof h);
    if (h.packed.version != MDL_FORMAT_VERSION)
        return MDL_LOAD_VERSION;
    Loader loader(def, h, data + sizeof h, size - u32(sizeof h));
    return loader.Run();
}

void LogFailure(const char16_t* name, u32 code) {
    ModelFileLabel label(name);
    LogPrintfA(2, "Model: load failed on '%S' (%u)", label.text, code);
}

// ---------------------------------------------------------------------------
// Animation chunk.

class AnimLoader {
public:
    AnimLoader(ModelAnimDef* def, const ModelAnimHeaderBloated& h, const u8* data, u32 size)
        : m_def(def), m_h(h), m_c(data, size) {}

    u32 Run();

private:
    u32 Bounds();
    u32 AttachPoints();
    u32 Bones();
    u32 VisTracks();
    u32 Events();
    u32 Sequences();
    u32 Layers();
    u32 SoundEvents();
    u32 TextureAnims();
    u32 Tracks();
    u32 TimedActions();

    ModelAnimDef* m_def;
    ModelAnimHeaderBloated m_h;
    BufCursor m_c;
};

u32 AnimLoader::Run() {
    // The order is that of the stream, and later steps lean on earlier ones: bones are checked
    // against the attach points, sequences point into the events, and layers name bones.
    u32 (AnimLoader::*const steps[])() = {
        &AnimLoader::Bounds,     &AnimLoader::AttachPoints, &AnimLoader::Bones,
        &AnimLoader::VisTracks,  &AnimLoader::Events,       &AnimLoader::Sequences,
        &AnimLoader::Layers,     &AnimLoader::SoundEvents,  &AnimLoader::TextureAnims,
        &AnimLoader::Tracks,     &AnimLoader::TimedActions};
    for (auto step : steps)
        if (u32 code = (this->*step)())
            return code;

    const ModelAnimHeader& p = m_h.packed;
    if (p.flags & MDL_ANIM_FLAG_1)
        m_def->flags |= MDL_ANIM_HEADER_1;
    if (p.flags & (MDL_ANIM_IMPOSTOR_A | MDL_ANIM_IMPOSTOR_B))
        m_def->flags |= MDL_ANIM_IMPOSTOR;
    m_def->flags |= MDL_ANIM_ANIMATED;
    // Bone 0 exists here, because Bones refuses a count of zero. Its key block opens with three
    // 16-bit key counts, and all three at zero mean that the bone does not move.
    const u8* keys = m_def->bones[0].keys;
    const bool stillBone = m_def->boneCount == 1 && MdlGetU16(keys) == 0 &&
                           MdlGetU16(keys + 2) == 0 && MdlGetU16(keys + 4) == 0;
    // The animated flag is set first and dropped only if every condition holds: one sequence, one
    // bone without keys, a non-negative bone word, and no visibility, colour or texture tracks.
    if (m_def->sequenceCount == 1 && !m_def->visibilityTrackCount && stillBone &&
        m_def->boneWord >= 0 && !m_def->colorTrackCount && !m_def->textureAnimCount)
        m_def->flags &= ~u32(MDL_ANIM_ANIMATED);

    m_def->impostorDistance = p.impostorDistance;
    // Without a distance in the file, one is derived from bound set 0 and held between 3000 and
    // 16000. Values 500 and 800 give max(1000, 800) times about 6.788, so roughly 6788; values 100
    // and 180 give about 1358, which is raised to 3000.
    if (p.impostorDistance <= 0.0f) {
        const ModelBounds& b = m_def->bounds[0];
        float d = std::max(2.0f * b.values[0], b.values[1]) * 5.2083335f * 1.3032253f;
        m_def->impostorDistance = d < 3000.0f ? 3000.0f : d > 16000.0f ? 16000.0f : d;
    }
    m_def->modelSignature = p.modelSignature;
    m_def->visSignature = p.visSignature;
    m_def->collisionWordB = p.collisionWordB;
    m_def->defaultLinkLocation = p.defaultLinkLocation;
    m_def->fileScale = p.fileScale;
    return 0;
}

u32 AnimLoader::Bounds() {
    const u32 n = m_h.packed.boundCount;
    const u8* recs = m_c.Take(sizeof(ModelBoundRecord) * u64(n));
    if (!recs)
        return MDL_LOAD_BOUNDS;
    if (!n)
        return 0;  // the defaults stay
    for (u32 set = 0; set < 3; ++set) {
        // The first record marked with the set number wins. A set without a record falls back to
        // record 0, so records for sets 0 and 2 alone leave set 1 with the first record in the
        // file.
        u32 pick = 0;
        for (u32 i = 0; i < n; ++i)
            if (MdlWord(recs + sizeof(ModelBoundRecord) * i, 0) == set) {
                pick = i;
                break;
            }
        ModelBoundRecord r;
        MemCopy(&r, recs + sizeof r * pick, sizeof r);
        for (u32 k = 0; k < 3; ++k)
            m_def->bounds[set].values[k] = r.values[k];
    }
    return 0;
}

u32 AnimLoader::AttachPoints() {
    const u32 n = m_h.attachCount;
    u8* block;
    if (!Copy(&m_c, sizeof(ModelAttachRecord) * u64(n), &block))
        return MDL_LOAD_ATTACH_POINTS;
    m_def->attachPoints = reinterpret_cast<ModelAttachRecord*>(block);
    m_def->attachPointCount = n;
    return 0;
}

// Key block sizes: {u16 a, b, c} and the tracks; times are 4 bytes a key.
u64 BoneKeyBytes(const u8* counts) {
    // The first and third tracks use 4 + 12 bytes a key and the second, rotation, 4 + 16. Counts
    // 2, 3 and 0 give 32 + 60 = 92 bytes, without the 6 bytes of the counts themselves.
    return 16 * (u64(MdlGetU16(counts)) + MdlGetU16(counts + 4)) + 20 * u64(MdlGetU16(counts + 2));
}

u32 AnimLoader::Bones() {
    const u32 n = m_h.boneCount;
    const u8* heads = m_c.Take(sizeof(ModelBoneHead) * u64(n));
    if (!n || !heads)
        return MDL_LOAD_BONES;
    const u8* keys = m_c.Current();
    // The stream holds all bone heads first and then one key block per bone, in the same order.
    // This pass bounds and measures the blocks so that bones and keys can share one allocation.
    for (u32 i = 0; i < n; ++i) {
        const u8* counts = m_c.Take(6);
        if (!counts || !m_c.Skip(BoneKeyBytes(counts)))
            return MDL_LOAD_BONES;
    }
    const u64 keyBytes = u64(m_c.Current() - keys);
    u8* block;
    if (!Alloc(sizeof(ModelBone) * u64(n) + keyBytes, &block))
        return MDL_LOAD_BONES;
    m_def->bones = reinterpret_cast<ModelBone*>(block);
    m_def->boneCount = n;
    m_def->boneWord = m_h.boneWord;
    u8* copy = block + sizeof(ModelBone) * u64(n);
    MemCopy(copy, keys, u32(keyBytes));
    u64 anchored = 0;
    u32 depth = 0;  // levels of the bone walk below the placement
    for (u32 i = 0; i < n; ++i) {
        ModelBone& b = m_def->bones[i];
        ModelBoneHead h;
        MemCopy(&h, heads + sizeof h * i, sizeof h);
        // A bone goes back at least to the placement, never above it.
        const u32 steps = h.flags & MDL_BONE_PARENT_STEPS;
        // With steps 1 a bone hangs from the previous bone, and with 2 it is that bone's sibling.
        // Starting at depth 0, steps 1, 1, 2, 3 give depths 1, 2, 2, 1. The first bone can
        // therefore only have 1, and steps of depth + 1 return to the placement.
        if (steps < 1 || steps > depth + 1)
            return MDL_LOAD_LIMITS;
        depth = depth + 2 - steps;
        for (u32 k = 0; k < 3; ++k)
            b.pivot[k] = h.pivot[k];
        b.flags = h.flags;
        b.keys = copy;
        // Adds up how many attach points the bones claim in their flag bits. The total is compared
        // with the number loaded once all bones are read.
        anchored += (h.flags >> MDL_BONE_ATTACH_SHIFT) & MDL_BONE_ATTACH_MASK;
        // Translation, rotation and scale: times, then 12-, 16- and 12-byte values.
        const u8* track = copy + 6;
        for (u32 t = 0; t < 3; ++t) {
            const u32 count = MdlGetU16(copy + 2 * t);
            if (!TrackOk(track, count))
                return MDL_LOAD_LIMITS;
            track += u64(count) * (t == 1 ? 20 : 16);
        }
        // Moves to the next bone's block by the same size the measuring pass used, so the copy is
        // walked exactly as the chunk was.
        copy += 6 + BoneKeyBytes(copy);
    }
    if (anchored > m_def->attachPointCount)
        return MDL_LOAD_LIMITS;
    return 0;
}

u32 AnimLoader::VisTracks() {
    const u32 n = m_h.visTrackCount;
    auto tail = [](const u8* h) { return 4 * u64(MdlWord(h, 1)); };
    if (!Records(&m_c, n, MDL_VIS_TRACK_HEAD_BYTES, tail, &m_def->visibilityTracks))
        return MDL_LOAD_VIS_TRACKS;
    m_def->visibilityTrackCount = n;
    if (n > MDL_MAX_VIS_TRACKS)
        return MDL_LOAD_LIMITS;
    // A track with a single key is refused, the same rule that TrackOk applies to other tracks.
    for (u32 i = 0; i < n; ++i)
        if (MdlWord(m_def->visibilityTracks[i], 1) == 1)
            return MDL_LOAD_LIMITS;
    return 0;
}

u32 AnimLoader::Events() {
    const u32 n = m_h.eventCount;
    const u8* times = m_c.Take(5 * u64(n));
    if (!times)
        return MDL_LOAD_EVENTS;
    if (!n)
        return 0;
    u8* block;
    if (!Alloc(sizeof(ModelEvent) * u64(n), &block))
        return MDL_LOAD_EVENTS;
    m_def->events = reinterpret_cast<ModelEvent*>(block);
    m_def->eventCount = n;
    // All times come before all ids, 5 bytes an event in total. With three events the ids start at
    // byte 12. The times are stored in seconds, not in the ticks of the file.
    const u8* ids = times + 4 * u64(n);
    for (u32 k = 0; k < n; ++k)
        m_def->events[k] = {ids[k], ModelTicksToSeconds(MdlGetI32(times + 4 * k))};
    return 0;
}

u32 AnimLoader::Sequences() {
    const u32 n = m_h.packed.sequenceCount;
    const u8* recs = m_c.Take(sizeof(ModelSequenceRecord) * u64(n));
    u8* block;
    if (!n || !recs || !Alloc(sizeof(ModelSequence) * u64(n), &block))
        return MDL_LOAD_SEQUENCES;
    m_def->sequences = reinterpret_cast<ModelSequence*>(block);
    m_def->sequenceCount = n;
    for (u32 i = 0; i < n; ++i) {
        ModelSequenceRecord r;
        // The part may equal depCount, so its values run from 0 to depCount inclusive. The events
        // form a half-open range: first 4 and end 7 mean three events.
        MemCopy(&r, recs + sizeof r * i, sizeof r);
        // The part names a dependency and the events lie in the event list.
        if (r.part > m_def->depCount || r.firstEvent > r.endEvent || r.endEvent > m_def->eventCount)
            return MDL_LOAD_SEQUENCES;
        // With no events at all, the check above forces both ends of the range to 0, so the null
        // pointer goes with a count of 0.
        m_def->sequences[i] = {r.key,   r.part,  r.wordA,
                               r.wordB, r.wordD, r.wordC,
                               u32(r.endEvent - r.firstEvent),
                               m_def->events ? m_def->events + r.firstEvent : nullptr};
    }
    return 0;
}

u32 AnimLoader::Layers() {
    const u32 n = m_h.layerCount;
    auto tail = [](const u8* h) { return 4 * u64(MdlWord(h, 3)); };
    if (!Records(&m_c, n, MDL_LAYER_HEAD_BYTES, tail, &m_def->layers))
        return MDL_LOAD_LAYERS;
    m_def->layerCount = n;
    // Bone numbers count from 1.
    for (u32 i = 0; i < n; ++i) {
        const u8* rec = m_def->layers[i];
        for (u32 k = 0; k < MdlWord(rec, 3); ++k) {
            const u32 bone = MdlGetU32(rec + MDL_LAYER_HEAD_BYTES + 4 * k);
            if (bone < 1 || bone > m_def->boneCount)
                return MDL_LOAD_LIMITS;
        }
    }
    return 0;
}

u32 AnimLoader::SoundEvents() {
    const u32 n = m_h.soundEventCount, records = m_h.soundRecordCount;
    if (!n && !records)
        return 0;
    const u64 bytes = MDL_SOUND_EVENT_BYTES * u64(n) + MDL_SOUND_RECORD_BYTES * u64(records);
    if (!Copy(&m_c, bytes, &m_def->soundEvents))
        return MDL_LOAD_SOUND_EVENTS;
    m_def->soundEventCount = n;
    m_def->soundRecordCount = records;
    // The event records start after n words of 4 bytes at the head of the block. Their name index
    // refers to the sound name table, which must be loaded before this chunk.
    const u8* events = m_def->soundEvents + 4 * u64(n);
    for (u32 i = 0; i < n; ++i) {
        ModelSoundEventRecord r;
        MemCopy(&r, events + sizeof r * i, sizeof r);
        if (r.nameIndex >= m_def->soundNameCount)
            return MDL_LOAD_LIMITS;
    }
    return 0;
}

u32 AnimLoader::TextureAnims() {
    const u32 n = m_h.textureAnimCount;
    const u8* heads = m_c.Take(MDL_TEXTURE_ANIM_HEAD_BYTES * u64(n));
    if (!heads)
        return MDL_LOAD_TEXTURE_ANIMS;
    if (!n)
        return 0;
    const u8* keys = m_c.Current();
    auto keyBytes = [](const u8* counts) {
        return 16 * (u64(MdlGetU16(counts)) + MdlGetU16(counts + 2));
    };
    // Same layout as the bones: all heads, then one block of two 16-bit counts and keys per
    // animation. Both tracks use 16 bytes a key, so counts 2 and 3 make 80 bytes after the counts.
    for (u32 i = 0; i < n; ++i) {
        const u8* counts = m_c.Take(4);
        if (!counts || !m_c.Skip(keyBytes(counts)))
            return MDL_LOAD_TEXTURE_ANIMS;
    }
    const u64 total = u64(m_c.Current() - keys);
    u8* block;
    if (!Alloc(sizeof(ModelTextureAnim) * u64(n) + total, &block))
        return MDL_LOAD_TEXTURE_ANIMS;
    m_def->textureAnims = reinterpret_cast<ModelTextureAnim*>(block);
    m_def->textureAnimCount = n;
    u8* copy = block + sizeof(ModelTextureAnim) * u64(n);
    MemCopy(copy, keys, u32(total));
    for (u32 i = 0; i < n; ++i) {
        ModelTextureAnim& t = m_def->textureAnims[i];
        for (u32 k = 0; k < 5; ++k)
            t.head[k] = MdlWord(heads + MDL_TEXTURE_ANIM_HEAD_BYTES * i, k);
        t.keys = copy;
        // Translation and scale: times, then 12-byte vectors.
        const u8* track = copy + 4;
        for (u32 k = 0; k < 2; ++k) {
            const u32 count = MdlGetU16(copy + 2 * k);
            if (!TrackOk(track, count))
                return MDL_LOAD_LIMITS;
            track += 16 * u64(count);
        }
        copy += 4 + keyBytes(copy);
    }
    return 0;
}

u32 AnimLoader::Tracks() {
    struct Kind {
        u32 count;
        u32 valueBytes;
        u32 code;
        u32* outCount;
        u8*** out;
        // Whether the key times must pass TrackOk. The unnamed tracks have this off and are only
        // checked for size.
        bool sampled;
    } kinds[] = {
        {m_h.colorTrackCount, 4, MDL_LOAD_COLOR_TRACKS, &m_def->colorTrackCount,
         &m_def->colorTracks, true},
        {m_h.unnamedTrackCount, 4, MDL_LOAD_TRACK_CONTAINERS, &m_def->unnamedTrackCount,
         &m_def->unnamedTracks, false},
        {m_h.scalarTrackCount, 4, MDL_LOAD_SCALAR_TRACKS, &m_def->scalarTrackCount,
         &m_def->scalarTracks, true},
        {m_h.byteTrackCount, 1, MDL_LOAD_BYTE_TRACKS, &m_def->byteTrackCount,
         &m_def->byteTracks, true},
        {m_h.float4TrackCount, 16, MDL_LOAD_FLOAT4_TRACKS, &m_def->float4TrackCount,
         &m_def->float4Tracks, true},
    };
    // The rows stand in stream order. All five kinds are read before any key times are checked, so
    // a truncated section reports its own code rather than the limits code.
    for (const Kind& k : kinds) {
        if (!TrackRecords(&m_c, k.count, k.valueBytes, k.out))
            return k.code;
        *k.outCount = k.count;
    }
    for (const Kind& k : kinds)
        if (k.sampled && !ContainersOk(*k.out, k.count))
            return MDL_LOAD_LIMITS;
    return 0;
}

u32 AnimLoader::TimedActions() {
    const u32 n = m_h.timedActionCount;
    u8 *times, *actions;
    if (!Copy(&m_c, 4 * u64(n), &times))
        return MDL_LOAD_TIMED_ACTIONS;
    // Stored in the definition before the second copy is tried, so that if the copy fails the
    // first block already has an owner and is not lost.
    m_def->timedActionTimes = reinterpret_cast<u32*>(times);
    if (!Copy(&m_c, 8 * u64(n), &actions))
        return MDL_LOAD_TIMED_ACTIONS;
    m_def->timedActions = reinterpret_cast<u32*>(actions);
    m_def->timedActionCount = n;
    return 0;
}

// Opens the files named in chunk 4008 through the definition cache.
u32 LoadDependencies(ModelAnimDef* def, const char16_t* name) {
    // Runs after the animation chunk has been parsed, because each dependency's bone count is
    // compared with this definition's own.
    const ModelDepOps* ops = ModelDepGetOps();
    for (u32 i = 0; i < def->depCount; ++i) {
        ModelAnimDef* dep = ops->open(name, def->depNames[i]);
        if (!dep || !dep->sequenceCount) {
            LogFailure(name, MDL_LOAD_DEPENDENCY_EMPTY);
            // A dependency opened but without sequences is released here, since it has not been
            // stored yet. One with the wrong bone count is stored first and stays with the
            // definition that the caller then empties.
            if (dep)
                ops->release(dep, 1);
            return MDL_LOAD_DEPENDENCY;
        }
        def->deps[i] = dep;
        // Its sequences pose this skeleton's bones.
        if (dep->boneCount != def->boneCount)
            return MDL_LOAD_LIMITS;
    }
    return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Code translations.

void ModelMaterialBits(u32 f, u32* stateBits, u32* blendBits) {
    // Bits 1 and 2 of the source each set a state bit, and both together add a third: 0x06 gives
    // 0xE0000. The blend bits keep source bit 1 and move bits 4 and 5 down to 2 and 3, so 0x16
    // gives blend bits 6.
    u32 s = 0;
    if (f & 2)
        s |= 0x20000;
    if (f & 4)
        s |= 0x80000;
    if ((f & 6) == 6)
        s |= 0x40000;
    if (f & 1)
        s |= 0x80;
    if (f & 8)
        s |= 0x40;
    *stateBits = s;
    *blendBits = ((f >> 2) & 0x0c) | (f & 2);
}

u32 ModelMaterialFlags(u32 f) {
    static const u32 kMap[17] = {0x1,   0x2,    0x8,    0x20,   0x200000, 0x40000,
                                 0x800, 0x80,   0x100,  0x200,  0x400,    0x10,
                                 0x40,  0x4000, 0x8000, 0x20000, 0x80000};
    // After the mapping, opposing pairs cancel, and the groups 0x3 and 0x78 survive only together.
    // Source 0x5 maps to 0x9 and stays; 0x1 alone ends as 0; 0x7 maps to 0xB, loses 0x3 as a pair
    // and then 0x8 with it. The pairs must be cancelled before the two group tests.
    u32 g = 0;
    for (u32 bit = 0; bit < 17; ++bit)
        if (f & (1u << bit))
            g |= kMap[bit];
    if ((g & 0x3) == 0x3)
        g &= ~0x3u;
    if ((g & 0x28) == 0x28)
        g &= ~0x28u;
    if ((g & 0x50) == 0x50)
        g &= ~0x50u;
    if (!(g & 0x3))
        g &= ~0x78u;
    if (!(g & 0x78))
        g &= ~0x3u;
    return g;
}

u32 ModelTextureOp(u32 code) {
    static const u32 kOps[13] = {0, 3, 4, 5, 7, 8, 13, 14, 1, 2, 9, 10, 6};
    return code < 13 ? kOps[code] : 0;
}

u32 ModelSortOrder(u32 byte1) {
    static const u32 kOrders[11] = {0, 1, 2, 3, 4, 5, 5, 5, 11, 11, 15};
    // The top bit is ignored, so 0x83 counts as code 3. Several codes share an order, and codes
    // from 11 up give 0. Emitters may later raise an order of 0 or 11 to 15.
    const u32 code = byte1 & 0x7f;
    return code < 11 ? kOrders[code] : 0;
}

u32 ModelBlitSlot(u32 b, u32 textureIndex) {
    static const u32 kSlots[7] = {6, 0, 1, 2, 3, 4, 5};
    // The low five bits are the code and bit 0x20 is carried over: 0x22 gives 1 with the bit,
    // 0x21. Code 5 counts only for texture bytes of 128 and up. The fallback 6 comes back without
    // the extra bit.
    const u32 code = b & 0x1f;
    if (code >= 7 || (code == 5 && textureIndex < 128))
        return 6;
    return kSlots[code] | (b & 0x20);
}

// ---------------------------------------------------------------------------

u32 ModelFileDefLoad(ModelFileDef* def, const char16_t* name, HRiff riff) {
    ASSERT(def && name && riff);
    // The texture names must be in place before the geometry chunk, whose material stages are
    // checked against their count.
    LoadStringTable(riff, MDL_CHUNK_TEXTURE_NAMES, &def->textureNameCount, &def->textureNames);
    LoadStringTable(riff, MDL_CHUNK_NAMES2, &def->names2Count, &def->names2);
    u32 size;
    u32 code = 0;
    if (const u8* data = RiffChunkLock(riff, MDL_CHUNK_GEOMETRY, &size)) {
        code = LoadChunk<GeoLoader, ModelGeoHeaderBloated>(def, data, size);
        RiffChunkUnlock(riff, MDL_CHUNK_GEOMETRY);
    } else {
        ModelFileDefEmpty(def);  // nothing filled
    }
    if (code) {
        LogFailure(name, code);
        // A failed load gives back an emptied definition, not a partly filled one. A file without
        // a geometry chunk is emptied as well but returns 0, so a zero code does not promise any
        // parts.
        ModelFileDefEmpty(def);
    }
    // Set last, after any emptying, so that a name without a file id is marked whether or not the
    // load succeeded.
    if (!FileNameToId(name))
        def->flags |= MDL_FILE_LOOSE;
    return code;
}

u32 ModelAnimDefLoad(ModelAnimDef* def, const char16_t* name, HRiff riff) {
    ASSERT(def && name && riff);
    // These tables come before the animation chunk because its sequences are checked against the
    // dependency count and its sound events against the sound name count.
    LoadStringTable(riff, MDL_CHUNK_SOUND_NAMES, &def->soundNameCount, &def->soundNames);
    LoadStringTable(riff, MDL_CHUNK_DEPENDENCIES, &def->depCount, &def->depNames);
    LoadStringTable(riff, MDL_CHUNK_ANIM_STRINGS2, &def->animStrings2Count, &def->animStrings2);
    // Zeroed so that slots whose dependency has not been opened read as null if the load stops
    // early.
    if (def->depCount)
        def->deps = static_cast<ModelAnimDef**>(
            MEMALLOC(def->depCount * u32(sizeof(ModelAnimDef*)), MEM_FLAG_ZERO));
    u32 size;
    const u8* data = RiffChunkLock(riff, MDL_CHUNK_ANIMATION, &size);
    if (!data) {
        ModelAnimDefEmpty(def);  // nothing filled
        return 0;
    }
    u32 code = LoadChunk<AnimLoader, ModelAnimHeaderBloated>(def, data, size);
    RiffChunkUnlock(riff, MDL_CHUNK_ANIMATION);
    // Dependencies are opened only after this file's own chunk has loaded and been unlocked, so a
    // bad file does not pull in others.
    if (!code)
        code = LoadDependencies(def, name);
    if (code) {
        LogFailure(name, code);
        ModelAnimDefEmpty(def);
    }
    return code;
}

u32 ModelDefsCheckPair(const ModelFileDef* file, const ModelAnimDef* anim) {
    ASSERT(file && anim);
    // Attach points anchored by bones, in order from the first.
    u32 anchored = 0;
    // Emitter parts name their anchor by its place among the attach points the bones claim. Bones
    // that claim 2, 0 and 1 points allow anchors 0 to 2. The file loader cannot test this, as the
    // bones belong to the animation definition.
    for (u32 i = 0; i < anim->boneCount; ++i)
        anchored += (anim->bones[i].flags >> MDL_BONE_ATTACH_SHIFT) & MDL_BONE_ATTACH_MASK;
    for (u32 k = 0; k < file->emitterPartCount; ++k)
        if (file->emitterParts[MDL_EMITTER_PART_BYTES * k + MDL_PART_ANCHOR_BYTE] >= anchored)
            return MDL_LOAD_LIMITS;
    for (u32 l = 0; l < file->actionListCount; ++l) {
        const u8* list = file->actionLists[l];
        // Completes the check for entries of kind 3, which Limits lets through because the attach
        // points were not at hand there.
        for (u32 k = 0; k < MdlWord(list, 0); ++k)
            if (MdlWord(list, 1 + 2 * k) == 3 && MdlWord(list, 2 + 2 * k) >= anim->attachPointCount)
                return MDL_LOAD_LIMITS;
    }
    // Neither this definition nor any opened dependency may have more visibility tracks than the
    // file has action lists.
    if (anim->visibilityTrackCount > file->actionListCount)
        return MDL_LOAD_LIMITS;
    for (u32 i = 0; i < anim->depCount; ++i)
        if (anim->deps[i] && anim->deps[i]->visibilityTrackCount > file->actionListCount)
            return MDL_LOAD_LIMITS;
    return 0;
}

void ModelMaterialsLayout(ModelMaterials* out, u8* block, u32 m, u32 n) {
    out->count = m;
    out->stageCount = n;
    out->records = reinterpret_cast<ModelMaterial*>(block);
    // Behind the records lie seven arrays of n 4-byte elements, so the block must hold m records
    // and 7n words. For n 5, `word` starts at word 10, `blit` at word 30, and the arrays end at
    // word 35. Only pointers and counts are set here; the caller fills the contents and the blit
    // flag.
    auto* arrays = reinterpret_cast<u32*>(block + u64(m) * sizeof(ModelMaterial));
    ModelStageTable& st = out->stages;
    st.flags = arrays;
    st.coordSource = reinterpret_cast<i32*>(arrays + n);
    st.word = arrays + 2 * n;
    st.word2 = arrays + 3 * n;
    st.textureOp = arrays + 4 * n;
    st.textureIndex = arrays + 5 * n;
    st.blit = arrays + 6 * n;
}
