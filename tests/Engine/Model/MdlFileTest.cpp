/*
 * Checks how model files are told apart, how their packed chunks relate to the bloated ones, and
 * how header limits, record sizes and format codes are worked out. Tests that need file data read
 * fixtures, where ".s0" streams hold packed chunks and ".s2" streams the bloated ones, and go
 * through one helper that copies a chunk into a string, so no lock outlives a comparison. One test
 * builds its own stream in memory instead. The others need no stream: they walk tables whose rows
 * pair an input with its expected answer, often with rows just inside and just outside a limit.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "Engine/Graphics/GrFvf.h"
#include "Engine/Model/MdlFvf.h"
#include "tests/Engine/Model/MdlTestKit.h"

namespace {

using namespace mdltest;

// A chunk of a builder stream as bytes; empty when absent.
std::string Chunk(const std::string& stream, u32 id) {
    HRiff riff = RiffOpen(0, u32(stream.size()), stream.data());
    EXPECT_NE(riff, nullptr);
    if (!riff)
        return {};
    u32 size;
    // The lock gives null for an absent chunk, and size is read only when it does not. The bytes
    // are copied before the unlock and the close, so the result does not depend on the stream
    // staying open.
    const u8* data = RiffChunkLock(riff, id, &size);
    std::string out = data ? std::string(reinterpret_cast<const char*>(data), size) : std::string();
    if (data)
        RiffChunkUnlock(riff, id);
    RiffClose(riff);
    return out;
}

TEST(MdlFile, OnlyVersions2And5AreModelFiles) {
    // The loop runs one past RIFF_MAX_VERSION, so the first number beyond the known range is
    // checked as well.
    for (u32 v = 0; v <= RIFF_MAX_VERSION + 1; ++v)
        EXPECT_EQ(ModelRiffVersionIsModel(v), v == 2 || v == 5) << v;
    const std::string packed2 = ReadFixture("full.s0"), packed5 = ReadFixture("v5.s0");
    EXPECT_EQ(RiffGetVersion(u32(packed2.size()), packed2.data()), 2u);
    EXPECT_EQ(RiffGetVersion(u32(packed5.size()), packed5.data()), 5u);
    // Only a version-5 file carries the two impostor images.
    EXPECT_EQ(Chunk(packed5, MDL_CHUNK_UI_IMPOSTOR), "IMG1IMG1IMG1");
    EXPECT_EQ(Chunk(packed5, MDL_CHUNK_IMPOSTOR2), "IMG2");
    EXPECT_EQ(Chunk(packed2, MDL_CHUNK_UI_IMPOSTOR), "");
    EXPECT_EQ(Chunk(packed2, MDL_CHUNK_IMPOSTOR2), "");
}

// The bloated headers begin with the packed header bytes unchanged, the two
// unread words included. (The builder's packed animation chunk leaves out
// the coded sections, bones among them, and says so in its flags.)
TEST(MdlFile, BloatedHeadersCarryThePackedBytes) {
    const std::string packed = ReadFixture("plain.s0"), bloated = ReadFixture("plain.s2");
    const std::string pg = Chunk(packed, MDL_CHUNK_PACKED_GEOMETRY), bg = Chunk(bloated, MDL_CHUNK_GEOMETRY);
    const std::string pa = Chunk(packed, MDL_CHUNK_PACKED_ANIMATION), ba = Chunk(bloated, MDL_CHUNK_ANIMATION);
    // These stop the test before the copies below, which take whole headers from the chunk and
    // would read past the end of a short one.
    ASSERT_GE(pg.size(), 48u);
    ASSERT_GE(bg.size(), 84u);
    ASSERT_GE(pa.size(), 44u);
    ASSERT_GE(ba.size(), 88u);
    EXPECT_EQ(pg.substr(0, 48), bg.substr(0, 48));
    // The comparison covers bytes 0 to 7 and 12 to 43 of the 44-byte packed header. Bytes 8 to 11
    // are the flags, which differ between the two streams.
    EXPECT_EQ(pa.substr(0, 8), ba.substr(0, 8));
    EXPECT_EQ(pa.substr(12, 32), ba.substr(12, 32));  // the packed flags drop coded sections

    ModelGeoHeader g;
    std::memcpy(&g, pg.data(), sizeof g);
    EXPECT_EQ(g.version, MDL_FORMAT_VERSION);
    EXPECT_EQ(g.word4, 0x44444444u);
    EXPECT_EQ(g.word20, 0x20202020u);
    EXPECT_EQ(ModelGeoHeaderCheck(g), 0u);
    ModelGeoHeaderBloated gb;
    // The 0xAA fill makes any byte that the bloat leaves unwritten show up as nonzero. The packed
    // header takes 48 bytes and the remaining 36 must be cleared, which gives 84.
    std::memset(&gb, 0xAA, sizeof gb);
    ModelGeoHeaderBloat(g, &gb);
    EXPECT_EQ(std::memcmp(&gb, pg.data(), 48), 0);
    const u8 zero[36] = {};
    EXPECT_EQ(std::memcmp(reinterpret_cast<u8*>(&gb) + 48, zero, 36), 0);

    ModelAnimHeader a;
    std::memcpy(&a, pa.data(), sizeof a);
    EXPECT_EQ(a.word4, 0x99999999u);
    ModelAnimHeaderBloated ab;
    std::memset(&ab, 0xAA, sizeof ab);
    ModelAnimHeaderBloat(a, &ab);
    EXPECT_EQ(std::memcmp(&ab, pa.data(), 44), 0);
    EXPECT_EQ(std::memcmp(reinterpret_cast<u8*>(&ab) + 44, zero, 36), 0);
    EXPECT_EQ(ab.float4TrackCount, 0u);
}

// Packed string chunks are {u32 version 1; string table}; the bloated chunk
// is the table alone, and 4009 keeps the version word.
TEST(MdlFile, PackedAndBloatedStringChunks) {
    const std::string packed = ReadFixture("full.s0"), bloated = ReadFixture("full.s2");
    struct Case {
        u32 packedId;
        bool keepsVersion;
    } cases[] = {{MDL_CHUNK_PACKED_TEXTURE_NAMES, false}, {MDL_CHUNK_PACKED_SOUND_NAMES, false},
                 {MDL_CHUNK_PACKED_MERGE_LIST, false},    {MDL_CHUNK_PACKED_NAMES2, false},
                 {MDL_CHUNK_PACKED_ANIM_STRINGS2, false}, {MDL_CHUNK_PACKED_OPAQUE, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.packedId);
        const std::string p = Chunk(packed, c.packedId);
        const std::string b = Chunk(bloated, ModelChunkBloatedId(c.packedId));
        // More than four bytes means there is a table after the version word, so the version read
        // stays in bounds and substr(4) is not empty.
        ASSERT_GT(p.size(), 4u);
        EXPECT_EQ(MdlGetU32(p.data()), MDL_STRING_CHUNK_VERSION);
        EXPECT_EQ(b, c.keepsVersion ? p : p.substr(4));
    }
}

TEST(MdlFile, ChunkIds) {
    // The step between the ids is not constant: 3001 maps to 4001 (+1000), 3002 to 4004 (+1002)
    // and 3009 to 4014 (+1005), so it cannot be replaced by an addition. Ids next to the packed
    // range, and an id that is already bloated, give 0.
    const u32 pairs[][2] = {{3000, 4000}, {3001, 4001}, {3002, 4004}, {3003, 4005}, {3004, 4006},
                            {3005, 4008}, {3006, 4009}, {3007, 4011}, {3008, 4013}, {3009, 4014},
                            {3010, 0},    {4000, 0},    {2999, 0}};
    for (const auto& p : pairs)
        EXPECT_EQ(ModelChunkBloatedId(p[0]), p[1]) << p[0];
}

// A packed chunk of four bytes or fewer counts as absent; the chunked-file
// writer leaves empty chunks out.
TEST(MdlFile, EmptyPackedChunksLeaveNothing) {
    HRiff out = RiffCreate(2);
    // Each chunk is written between a begin and an end. The buffer must be sized before the copy,
    // and an empty string skips the copy but still opens and ends its chunk.
    auto put = [&](u32 id, const std::string& bytes) {
        TArray<u8>* buffer = RiffChunkBeginWrite(out, id);
        buffer->SetCount(u32(bytes.size()));
        if (!bytes.empty())
            std::memcpy(buffer->Ptr(), bytes.data(), bytes.size());
        RiffChunkEndWrite(out, id);
    };
    put(MDL_CHUNK_PACKED_TEXTURE_NAMES, std::string("\1\0\0\0", 4));
    put(MDL_CHUNK_PACKED_SOUND_NAMES, std::string("\1\0\0\0\0", 5));
    put(MDL_CHUNK_PACKED_NAMES2, "");
    TArray<u8> bytes;
    RiffWrite(out, &bytes);
    RiffClose(out);
    // Five bytes come first, then each stored chunk costs 8 bytes plus its data: 5 + (8 + 4) + (8
    // + 5) = 30. The empty third chunk adds nothing, not even its 8 bytes.
    EXPECT_EQ(bytes.Count(), 5u + 8 + 4 + 8 + 5);

    HRiff in = RiffOpen(0, bytes.Count(), bytes.Ptr());
    ASSERT_NE(in, nullptr);
    // The odd start value proves that a failed lock sets the size to 0 instead of leaving it
    // alone.
    u32 size = 99;
    EXPECT_EQ(ModelPackedChunkLock(in, MDL_CHUNK_PACKED_TEXTURE_NAMES, &size), nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(ModelPackedChunkLock(in, MDL_CHUNK_PACKED_NAMES2, &size), nullptr);
    EXPECT_EQ(ModelPackedChunkLock(in, MDL_CHUNK_PACKED_ANIM_STRINGS2, &size), nullptr);
    // Five bytes is the smallest chunk that counts as present. The size reported still includes
    // the version word, and only this successful lock needs an unlock.
    EXPECT_NE(ModelPackedChunkLock(in, MDL_CHUNK_PACKED_SOUND_NAMES, &size), nullptr);
    EXPECT_EQ(size, 5u);
    RiffChunkUnlock(in, MDL_CHUNK_PACKED_SOUND_NAMES);
    RiffClose(in);
}

TEST(MdlFile, GeometryHeaderLimits) {
    // Every row changes one field of a zeroed header, which passes by itself, so a code of 11 can
    // only come from that field. The last values accepted are 254 materials, 255 named, 127 stages
    // and blit flag 7.
    struct Case {
        const char* what;
        void (*change)(ModelGeoHeader*);
        u32 code;
    } cases[] = {
        {"zero", [](ModelGeoHeader*) {}, 0},
        {"254 materials", [](ModelGeoHeader* h) { h->materialCount = 254; }, 0},
        {"255 materials", [](ModelGeoHeader* h) { h->materialCount = 255; }, 11},
        {"255 file materials", [](ModelGeoHeader* h) { h->fileMaterialCount = 255; }, 11},
        {"255 named", [](ModelGeoHeader* h) { h->namedCount = 255; }, 0},
        {"256 named", [](ModelGeoHeader* h) { h->namedCount = 256; }, 11},
        {"127 stages", [](ModelGeoHeader* h) { h->stageCount = 127; }, 0},
        {"128 stages", [](ModelGeoHeader* h) { h->stageCount = 128; }, 11},
        {"256 parameters", [](ModelGeoHeader* h) { h->paramCount = 256; }, 11},
        {"blit 7", [](ModelGeoHeader* h) { h->blitFlag = 7; }, 0},
        {"blit 8", [](ModelGeoHeader* h) { h->blitFlag = 8; }, 11},
    };
    for (const Case& c : cases) {
        ModelGeoHeader h{};
        c.change(&h);
        EXPECT_EQ(ModelGeoHeaderCheck(h), c.code) << c.what;
    }
}

TEST(MdlFile, MeshRecordSizes) {
    // An index list adds words only when its count differs from the one before it: {6, 3, 3}
    // stores 6 + 3 = 9 words, {6, 6, 6} stores 6, and {6, 3, 6} stores all 15. To that come 36
    // bytes of head, the vertices, 4 bytes per group and per bone, and 12 per kept entry. A zero
    // first index count, vertex count, group count or bone count makes the whole size 0.
    struct Case {
        u32 counts[3];
        u32 vertices, format, groups, bones, kept;
        // The last row adds up to about 240 billion bytes, so a sum done in 32 bits would wrap and
        // fail it.
        u64 size;
    } cases[] = {
        // 9 index words, vertices of 36 bytes (format 0x107).
        {{6, 3, 3}, 4, 0x17, 2, 3, 2, 36 + 18 + 4 * 36 + 4 * 5 + 24},
        {{6, 6, 6}, 4, 0x17, 1, 1, 0, 36 + 12 + 4 * 36 + 8},
        {{6, 3, 6}, 4, 0x17, 1, 1, 0, 36 + 30 + 4 * 36 + 8},
        {{3, 3, 0}, 3, 0x3015, 1, 1, 0, 36 + 6 + 3 * 56 + 8},
        {{0, 3, 3}, 4, 0x17, 1, 1, 0, 0},
        {{3, 3, 3}, 0, 0x17, 1, 1, 0, 0},
        {{3, 3, 3}, 4, 0x17, 0, 1, 0, 0},
        {{3, 3, 3}, 4, 0x17, 1, 0, 0, 0},
        {{3, 3, 3}, 0xFFFFFFFF, 0x17, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
         36 + 6 + 36 * u64(0xFFFFFFFF) + 8 * u64(0xFFFFFFFF) + 12 * u64(0xFFFFFFFF)},
    };
    for (const Case& c : cases) {
        ModelMeshHead h{};
        std::memcpy(h.indexCounts, c.counts, sizeof c.counts);
        h.vertexCount = c.vertices;
        h.vertexFormat = c.format;
        h.groupCount = c.groups;
        h.boneIndexCount = c.bones;
        h.keptCount = c.kept;
        EXPECT_EQ(ModelMeshRecordSize(h), c.size) << c.counts[0] << " " << c.vertices;
    }
}

TEST(MdlFile, ClothRecordSizes) {
    // The arguments follow the order of the assignments below, with countA and countB fixed at 1.
    // Vertices take 12 bytes plus 8 per texture set, so one set gives 20 and two give 28.
    auto head = [](u8 t, u16 v, u32 i, u32 l, u32 r, u16 n, u16 y, u16 s, u16 q, u32 d, u8 flags) {
        ModelClothHead h{};
        h.countA = 1;
        h.countB = 1;
        h.texSetCount = t;
        h.vertexCount = v;
        h.indexCount = i;
        h.lockedCount = l;
        h.recordCount = r;
        h.weightCount = n;
        h.renderConstraintCount = y;
        h.simConstraintCount = s;
        h.simVertexCount = q;
        h.simIndexCount = d;
        h.flags = flags;
        return h;
    };
    // Direct, C per vertex: 46 + 5 x 20 + 12 + 36 + 12 + 32 + 4 x (1 + 1 + 5).
    EXPECT_EQ(ModelClothRecordSize(head(1, 5, 6, 2, 1, 3, 4, 0, 0, 0, 0x42)), 266u);
    // A simulation mesh of 4 of 6 vertices binds 2: C = L = 1.
    const ModelClothHead sim = head(2, 6, 9, 1, 0, 0, 5, 3, 4, 6, 0);
    // The bound count is the vertices less the simulation vertices, 6 - 4 = 2. With 7 simulation
    // vertices the same subtraction would go below zero, which is why that head has size 0.
    EXPECT_EQ(ModelClothBoundCount(sim), 2u);
    EXPECT_EQ(ModelClothRecordSize(sim), 46u + 6 * 28 + 18 + 40 + 24 + 12 + 12 + 36);
    // More simulation vertices than vertices is no record; direct ignores them.
    EXPECT_EQ(ModelClothRecordSize(head(2, 6, 9, 1, 0, 0, 5, 3, 7, 6, 0)), 0u);
    EXPECT_EQ(ModelClothBoundCount(head(2, 6, 9, 1, 0, 0, 5, 3, 7, 6, 0x02)), 0u);

    ModelClothHeadPacked p{};
    p.countA = 1;
    p.countB = 2;
    p.texSetCount = 1;
    p.vertexCount = 4;
    p.indexCount = 6;
    p.lockedCount = 2;
    p.recordCount = 1;
    p.weightEntryCount = 2;
    // The 4-byte entries number countA + countB + lockedCount = 1 + 2 + 2. Six indices take 12
    // bytes, the one record 36 and the two weight entries 3 each, 185 in all. With the per-vertex
    // flag the four vertices replace the two locked ones, which adds 8.
    EXPECT_EQ(ModelClothPackedRecordSize(p), 31u + 4 * (1 + 2 + 2) + 4 * 20 + 12 + 36 + 6);
    p.flags = MDL_CLOTH_C_PER_VERTEX;
    EXPECT_EQ(ModelClothPackedRecordSize(p), 31u + 4 * (1 + 2 + 4) + 4 * 20 + 12 + 36 + 6);
}

TEST(MdlFvf, ModelFormToGraphicsForm) {
    // The rows differ by one feature at a time: 0x17 has bit 0x2 over 0x15 and is 4 bytes larger,
    // and the two bits of 0x3000 add 24 bytes to 32, giving 56.
    const u32 cases[][3] = {
        // model format, graphics format, vertex size
        {0x17, 0x107, 36},     // skinned, one texture set
        {0x15, 0x105, 32},
        {0x3015, 0x135, 56},   // tangent and binormal
        {0x801, 0x8001, 20},   // texture set 7
        {0x1, 0x1, 12},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ModelFvfToGraphics(c[0]), c[1]) << std::hex << c[0];
        EXPECT_EQ(GrVertexFormatSize(ModelFvfToGraphics(c[0])), c[2]) << std::hex << c[0];
    }
}

TEST(MdlCodes, MaterialFlags) {
    // Sources survive only beside exactly one combine bit: 0x1 | 0x4 gives 0x1 | 0x8 = 0x9, while
    // 0x4 alone gives 0. In the row of independent bits, eleven bits go in and eleven come out.
    const u32 cases[][2] = {
        {0x0, 0x0},
        {0x1, 0x0},            // a combine bit without a source is dropped
        {0x1 | 0x4, 0x9},
        {0x1 | 0x8, 0x21},
        {0x2 | 0x800, 0x12},
        {0x1 | 0x2 | 0x8, 0x0},  // both combine bits: none, then no sources
        {0x2 | 0x4 | 0x8, 0x0},  // 0x8 and 0x20 together cancel
        {0x1 | 0x800 | 0x1000, 0x0},  // 0x10 and 0x40 together cancel
        {0x4, 0x0},
        {0xE7F0 | 0x10000, 0x2ECF80},  // the bits that map one to one
        {0x10, 0x200000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ModelMaterialFlags(c[0]), c[1]) << std::hex << c[0];
}

TEST(MdlCodes, TablesOfStageCodes) {
    const u32 ops[][2] = {{0, 0}, {1, 3}, {5, 8}, {7, 14}, {8, 1}, {12, 6}, {13, 0}, {255, 0}};
    for (const auto& c : ops)
        EXPECT_EQ(ModelTextureOp(c[0]), c[1]) << c[0];
    // The top bit of the byte is ignored, so 0x84 reads as code 4. Codes 11 and 0x7F have no entry
    // and give 0.
    const u32 sorts[][2] = {{0, 0}, {5, 5}, {7, 5}, {8, 11}, {10, 15}, {11, 0}, {0x84, 4}, {0x7F, 0}};
    for (const auto& c : sorts)
        EXPECT_EQ(ModelSortOrder(c[0]), c[1]) << c[0];
    // Low codes 1 to 6 give the slot one below them, and 0 or 7 gives slot 6. Code 5 also needs a
    // texture index of at least 128: with 127 it falls back to 6. Bit 0x20 is carried into a valid
    // slot, as in 0x25 to 0x24, and bit 0x40 is dropped.
    const u32 blits[][3] = {
        // code, texture index, slot
        {0, 0, 6}, {1, 0, 0}, {6, 0, 5}, {5, 127, 6}, {5, 128, 4}, {0x21, 0, 0x20},
        {7, 0, 6}, {0x3F, 200, 6}, {0x25, 0x81, 0x24}, {0x40 | 2, 0, 1},
    };
    for (const auto& c : blits)
        EXPECT_EQ(ModelBlitSlot(c[0], c[1]), c[2]) << c[0] << " " << c[1];
    // Each bit adds its own part, so the row with all six is the union of the others: state 0x80 |
    // 0x40 | 0xE0000 and blend 0x2 | 0xC.
    const u32 bits[][3] = {{0x0, 0, 0},       {0x1, 0x80, 0},      {0x2, 0x20000, 0x2},
                           {0x6, 0xE0000, 0x2}, {0x8, 0x40, 0},     {0x30, 0, 0xC},
                           {0x3F, 0xE00C0, 0xE}};
    for (const auto& c : bits) {
        // Both start unset, so the function has to write both even for code 0.
        u32 state, blend;
        ModelMaterialBits(c[0], &state, &blend);
        EXPECT_EQ(state, c[1]) << c[0];
        EXPECT_EQ(blend, c[2]) << c[0];
    }
}

}  // namespace
