/*
 * Exercises materials from creation to what a back end reads: they are built from op lists,
 * explicit passes, shader programs, or images in a file or in memory, and the checks look at the
 * render key, the texture set ids, the stage records and the log. Tests build on one fixture that
 * registers handles as they are made and closes them in TearDown, where the live counts must then
 * fall to zero. The usual path runs from a create call through the render key, whose program and
 * set ids feed the callbacks a back end would use. The log is part of the expected result, so a
 * stray message fails a test that compares it.
 */
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <iterator>
#include <set>

#include "Engine/Graphics/GrMatFile.h"
#include "Engine/Graphics/GrMaterial.h"
#include "tests/Engine/Graphics/GrTexTestUtil.h"

namespace {

// Binary mode keeps the image byte for byte on platforms that translate line ends. A missing
// fixture marks the test failed but does not stop it, and the caller then goes on with an empty
// image.
std::string Image(const char* name) {
    std::ifstream f(std::string(AMAT_FIXTURE_DIR) + "/" + name + ".amat", std::ios::binary);
    EXPECT_TRUE(f.good()) << name;
    return std::string(std::istreambuf_iterator<char>(f), {});
}

using Rec = std::array<i32, 9>;

// Flattens a stage so that whole records compare with ==. The order is relied on by index
// elsewhere: [4] is the texture slot and [6] the transform.
Rec Words(const GrMatStage& s) {
    return {s.operands, s.colorOp, s.alphaOp, s.flags, s.texture, s.coords, s.transform,
            s.program[0], s.program[1]};
}

// One pass through callback 23 as a back end asks for it.
std::vector<Rec> Pass(u32 program, u32 pass, std::vector<u32> earlier, u32 capacity,
                      u32* result = nullptr, u32* last = nullptr) {
    // The array handed to the callback holds the record counts of the earlier passes, followed by
    // the room for this one, and the callback overwrites that last entry with the count it wrote.
    // Pass 1 after a pass of 3 records, with capacity 8, goes in as {3, 8}. So earlier must hold
    // exactly pass entries on entry, or earlier[pass] below reads the wrong element. It is taken
    // by value, which leaves the caller's list unchanged.
    earlier.push_back(capacity);
    std::vector<GrMatStage> out(capacity);
    u32 flags = 0, lastPass = 0;
    u32 r = GrDdiCallback<GrCbMatGetStages>(GrDdiGetCallbacks(), GR_CB_MAT_GET_STAGES)(
        program, pass, earlier.data(), out.data(), &flags, &lastPass);
    if (result)
        *result = r;
    if (last)
        *last = lastPass;
    std::vector<Rec> recs;
    for (u32 i = 0; i < earlier[pass]; ++i)
        recs.push_back(Words(out[i]));
    return recs;
}

// The listener is a plain function with no fixture pointer, so the lines live in a static here.
// They outlast a single test, which is why SetUp clears them.
std::vector<std::string>& AllLog() {
    static std::vector<std::string> lines;
    return lines;
}

class GrMaterialTest : public GrTexTest {
protected:
    // The list is cleared and the listener added only after both init steps, so whatever those
    // steps log never shows up in a test's expected lines.
    void SetUp() override {
        GrTexTest::SetUp();
        GrMaterialInit();
        AllLog().clear();
        LogAddListener(&ListenAll);
    }
    // Materials have to be closed before the base class tears down, and the material, set and
    // program counts are checked in between, so a reference leaked by a test shows here. The data
    // and file record counts are checked only once the base TearDown has run.
    void TearDown() override {
        for (HGrMaterial h : m_materials)
            if (h->object)
                HandleClose(h);
        m_materials.clear();
        EXPECT_EQ(GrMaterialLiveCount(), 0u);
        EXPECT_EQ(GrMatTextureSetLiveCount(), 0u);
        EXPECT_EQ(GrMatProgramLiveCount(), 0u);
        LogRemoveListener(&ListenAll);
        GrTexTest::TearDown();
        EXPECT_EQ(GrMatDataLiveCount(), 0u);
        EXPECT_EQ(GrMatFileRecordCount(), 0u);
    }
    // Builds lines such as "2 Material ...", the level first, which is the form the expected
    // strings use. Each UTF-16 unit is cut down to one char, so comparisons hold for ASCII text
    // only.
    static void ListenAll(u32 level, const char16_t* text) {
        std::u16string t(text);
        AllLog().push_back(std::to_string(level) + " " + std::string(t.begin(), t.end()));
    }
    // Registers the handle for TearDown and returns it, so a create call can be wrapped in place.
    // A test that closes such a handle itself must also take it off the list.
    HGrMaterial Mat(HGrMaterial h) {
        m_materials.push_back(h);
        return h;
    }
    // The seed drives the noise, so different seeds give textures with different pixels.
    HGrTexture Tex(u32 seed, u32 flags = 0) {
        ImgHolder h = ImgNoise(IMG_FMT_ARGB8888, {4, 4}, seed, 0);
        return Keep(GrTextureCreate(h.px, IMG_FMT_ARGB8888, {4, 4}, h.levels, flags));
    }
    HGrTexture Cube() {
        ImgLevelTable** cube = ImgMemCreateCube(IMG_FMT_ARGB8888, {4, 4}, 0);
        return Keep(GrTextureCubeCreate(cube, IMG_FMT_ARGB8888, {4, 4}, 3, GR_TEX_OWN));
    }
    // More than a plain read: on a material whose file is still pending, this call forces the read
    // and resolves it. Tests about the unresolved state must check that state before calling it.
    static GrMatRenderKey Key(HGrMaterial m) {
        GrMatRenderKey k{};
        GrMaterialGetRenderKey(m, &k);
        return k;
    }
    // Copies the ids straight away, because the pointer refers to storage the material code owns
    // and the ids of a set can change later.
    static std::vector<u32> SetIds(u32 setId) {
        u32 n = 0;
        const u32* ids = GrDdiCallback<GrCbMatGetTextureIds>(GrDdiGetCallbacks(),
                                                             GR_CB_MAT_GET_TEXTURE_IDS)(setId, &n);
        return std::vector<u32>(ids, ids + n);
    }
    // The texture and transform vectors die when this returns, while a late file may be resolved
    // long after, so creation must take its own copy of both lists.
    HGrMaterial FromFile(const char16_t* name, std::vector<HGrTexture> tex,
                         std::vector<u32> transforms, u32 flags = 0) {
        return Mat(GrMaterialCreateFromFile(name, u32(tex.size()), tex.data(),
                                            u32(transforms.size()), transforms.data(), flags));
    }
    HGrMaterial FromData(const std::string& image, std::vector<HGrTexture> tex,
                         std::vector<u32> transforms, u32 flags = 0) {
        return Mat(GrMaterialCreateFromData(u32(image.size()), image.data(), u32(tex.size()),
                                            tex.data(), u32(transforms.size()),
                                            transforms.data(), flags));
    }
    std::vector<HGrMaterial> m_materials;
};

TEST_F(GrMaterialTest, OpaqueReplaceDropsWhatLiesBelowAndRecordsAreShared) {
    HGrTexture t[3] = {Tex(1), Tex(2), Tex(3)};
    // Op 0 in the middle is an opaque replace, so the texture under it cannot be seen: t[0] leaves
    // the set and slot numbering starts at t[1]. The result sorts as 2, the default order of an
    // opaque material.
    const u32 ops[3] = {7, 0, 13};
    HGrMaterial m = Mat(GrMaterialCreate(3, t, ops, nullptr, nullptr, nullptr, 0, 0));
    GrMatRenderKey k = Key(m);
    EXPECT_EQ(k.programFlags & GR_PROGRAM_TRANSLUCENT, 0u);
    EXPECT_EQ(k.sortOrder, 2u);
    EXPECT_EQ(SetIds(k.textureSetId), (std::vector<u32>{Id(t[1]), Id(t[2])}));
    EXPECT_EQ(GrMaterialGetTexCoordCount(m), 1u);
    EXPECT_EQ(GrMaterialIsValid(m), 1u);
    EXPECT_EQ(GrMaterialIsReady(m), 1u);

    HGrMaterial same = Mat(GrMaterialCreate(3, t, ops, nullptr, nullptr, nullptr, 0, 0));
    EXPECT_EQ(GrMaterialFromHandle(same), GrMaterialFromHandle(m));
    // The last argument is the sort order asked for. Asking for 3 gives a second material record,
    // yet the textures are the same, so both records point at one texture set. That makes two live
    // records for three handles.
    HGrMaterial other = Mat(GrMaterialCreate(3, t, ops, nullptr, nullptr, nullptr, 0, 3));
    EXPECT_NE(GrMaterialFromHandle(other), GrMaterialFromHandle(m));
    EXPECT_EQ(GrMaterialFromHandle(other)->set, GrMaterialFromHandle(m)->set);
    EXPECT_EQ(GrMaterialLiveCount(), 2u);

    // The engine route over refs reaches the same record.
    CIGrTextureRef* refs[3] = {Ref(t[0]), Ref(t[1]), Ref(t[2])};
    // This route returns the record itself rather than a handle, with a reference that the caller
    // must release. Without the Release below, the live count in TearDown would not reach zero.
    GrMaterial* r = GrMaterialCreateFromTextures(3, refs, ops, nullptr, nullptr, nullptr, 0, 0);
    EXPECT_EQ(r, GrMaterialFromHandle(m));
    r->Release();
}

// Asking for 0 means the default: 11 for translucent op 7 and 2 for opaque op 0, moved to 12 by
// flag 0x100000 and to 14 by 0x400000. An order that does not suit the blending is logged and
// replaced by the default, so op 7 asking for 2 ends at 11, while op 7 asking for 5 keeps 5.
TEST_F(GrMaterialTest, SortOrdersAndTheFlagsKept) {
    struct Case {
        std::vector<u32> ops;
        u32 flags, asked, sort;
        const char* log;
        u32 keptFlags;
    } cases[] = {
        {{7}, 0, 2, 11, "2 Sort order 2 not valid for translucent material", 0},
        {{7}, 0, 0, 11, nullptr, 0},
        {{7}, 0, 5, 5, nullptr, 0},
        {{0}, 0, 0, 2, nullptr, 0},
        {{0}, 0, 5, 2, "2 Sort order 5 not valid for opaque material", 0},
        {{0}, 0, 13, 13, nullptr, 0},
        {{0}, 0x100000, 0, 12, nullptr, 0x100000},
        {{0}, 0x300000, 0, 12, nullptr, 0x300000},
        {{7}, 0x400000, 0, 14, nullptr, 0x400000},
        // 0x20000..0x80000 stay only with a program whose passes blend differently.
        {{0}, 0x20000 | 0x2, 0, 2, nullptr, 0x2},
        {{7, 13}, 0xE0000, 0, 11, nullptr, 0xE0000},
    };
    // Materials of earlier cases stay alive until TearDown and equal inputs share a record, so the
    // running seed gives each case textures of its own.
    u32 seed = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.ops[0] << " flags " << std::hex << c.flags
                                          << " asked " << std::dec << c.asked);
        AllLog().clear();
        std::vector<HGrTexture> t;
        for (size_t i = 0; i < c.ops.size(); ++i)
            t.push_back(Tex(seed++));
        HGrMaterial m = Mat(GrMaterialCreate(u32(t.size()), t.data(), c.ops.data(), nullptr,
                                             nullptr, nullptr, c.flags, c.asked));
        GrMatRenderKey k = Key(m);
        EXPECT_EQ(k.sortOrder, c.sort);
        EXPECT_EQ(k.materialFlags, c.keptFlags);
        std::vector<std::string> want;
        if (c.log)
            want.push_back(c.log);
        // Compares the whole list, so a case without an expected message also fails if anything is
        // logged.
        EXPECT_EQ(AllLog(), want);
    }
    // Sort order 1 marks the program.
    HGrTexture t = Tex(99);
    const u32 op = 0;
    HGrMaterial m = Mat(GrMaterialCreate(1, &t, &op, nullptr, nullptr, nullptr, 0, 1));
    EXPECT_EQ(Key(m).programFlags & 0x2000, 0x2000u);
}

TEST_F(GrMaterialTest, ExplicitAndShaderPassRoutes) {
    HGrTexture a = Tex(1);
    // A null texture entry gets slot -1 and stays out of the set.
    const u32 passOps[1] = {0}, counts[1] = {2}, operands[2] = {1, 0x10};
    HGrTexture tex[2] = {nullptr, a};
    const u32 colour[2] = {0, 13}, alpha[2] = {16, 16};
    HGrMaterial ex = Mat(GrMaterialCreateEx(1, passOps, counts, 2, operands, tex, colour, alpha,
                                            nullptr, nullptr, nullptr, 0, 0));
    GrMatRenderKey k = Key(ex);
    EXPECT_EQ(SetIds(k.textureSetId), (std::vector<u32>{Id(a)}));
    // One pass of two ops yields three records here. The slot in word 4 counts within the texture
    // set and not within the array passed in: a is tex[1], but the null entry was left out of the
    // set, so a gets slot 0.
    auto recs = Pass(k.programId, 0, {}, 8);
    ASSERT_EQ(recs.size(), 3u);
    EXPECT_EQ(recs[0][4], -1);
    EXPECT_EQ(recs[1][4], 0);

    const u8 code[4] = {1, 2, 3, 4};
    HGrMaterialProgram p = GrMaterialProgramCreate(0, 4, code, 0, nullptr);
    const u32 texCounts[1] = {1}, blend[1] = {0};
    HGrMaterial sp = Mat(GrMaterialCreateFromPrograms(1, &p, nullptr, texCounts, &a, nullptr,
                                                      nullptr, nullptr, blend, 0, 0));
    k = Key(sp);
    EXPECT_EQ(k.programFlags & GR_PROGRAM_SHADERS, u32(GR_PROGRAM_SHADERS));
    EXPECT_EQ(SetIds(k.textureSetId), (std::vector<u32>{Id(a)}));
    // The program handle is closed while sp is still open, so the material has to keep what it
    // needs of the program by itself.
    HandleClose(p);
}

// The table separates faults that make a material invalid from those that are only logged. Too few
// textures or transforms is invalid, too many is logged and stays valid, and a mismatch of texture
// types is also only logged. A missing disk file logs a line, whereas a missing archive file logs
// none.
TEST_F(GrMaterialTest, FileOutcomes) {
    HGrTexture t0 = Tex(1), t1 = Tex(2), t2 = Tex(3), cube = Cube();
    struct Case {
        const char* fixture;  // null: no such file
        bool archive;
        std::vector<HGrTexture> tex;
        std::vector<u32> transforms;
        u32 valid;
        std::vector<std::string> log;
    } cases[] = {
        {"good", false, {t0, t1}, {5}, 1, {}},
        {"version3", false, {t0, t1}, {5}, 0,
         {"2 Failed to load material from '/m/f.amat': Incorrect version"}},
        {"short7", true, {t0, t1}, {5}, 0,
         {"2 Failed to load material from '0x000321': No or insufficient data"}},
        {"texarray9", false, {t0}, {}, 0, {"0 Material texArrayRange 9 invalid."}},
        {"transform9", false, {t0}, {}, 0, {"0 Material texTransformRange 9 invalid."}},
        {nullptr, true, {t0, t1}, {5}, 0, {}},
        {nullptr, false, {t0, t1}, {5}, 0, {"2 Material '/m/f.amat' file not found"}},
        {"nogrmt", false, {t0, t1}, {5}, 0, {}},
        {"grmt_past", false, {t0}, {}, 0,
         {"2 Material '/m/f.amat' header invalid: GRMT chunk runs past the data"}},
        {"grmt_short", true, {t0}, {}, 0,
         {"2 Material '0x000321' header invalid: GRMT chunk too short"}},
        {"good", false, {t0}, {5}, 0, {"0 Material expected 2 textures but got 1."}},
        {"good", false, {t0, t1, t2}, {5}, 1, {"0 Material expected 2 textures but got 3."}},
        {"good", false, {t0, t1}, {}, 0,
         {"0 Material /m/f.amat expected 1 texture transform indices but got 0."}},
        {"good", false, {t0, t1}, {5, 6}, 1,
         {"0 Material /m/f.amat expected 1 texture transform indices but got 2."}},
        {"good", false, {cube, t1}, {5}, 1,
         {"2 Material '/m/f.amat' texture types 0x0 don't match collage 0x1!"}},
        {"cube0", false, {cube}, {}, 1, {}},
        {"grsn_slot", false, {t0, t1}, {5}, 0,
         {"2 Material '/m/f.amat' stages invalid: GRSN texture slot out of range"}},
        {"grsn_offset", false, {t0, t1}, {5}, 0,
         {"2 Material '/m/f.amat' stages invalid: GRSN table outside the chunk"}},
        {"grsn_uncompilable", false, {t0}, {}, 0,
         {"2 Material '/m/f.amat' stages invalid: stages cannot be compiled"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fixture ? c.fixture : "missing") + (c.archive ? " archive" : "") +
                     " textures " + std::to_string(c.tex.size()) + " transforms " +
                     std::to_string(c.transforms.size()));
        // The cases share two names, one on disk and one in the archive. An image left over from
        // the previous case would be found by the cases that expect no file.
        m_files.disk.clear();
        FakeFileLayer::Archive(FileGetVolume(m_archive))->streams.clear();
        if (c.fixture) {
            if (c.archive)
                PutArchive(0x321, Image(c.fixture));
            else
                PutDisk("/m/f.amat", Image(c.fixture));
        }
        AllLog().clear();
        std::u16string name = c.archive ? ArchiveName(0x321) : u"/m/f.amat";
        HGrMaterial m = FromFile(name.c_str(), c.tex, c.transforms);
        EXPECT_EQ(GrMaterialIsValid(m), c.valid);
        EXPECT_EQ(GrMaterialIsReady(m), c.valid);
        EXPECT_EQ(AllLog(), c.log);
        HandleClose(m);
        // FromFile put this handle last, so pop_back removes the one just closed and TearDown does
        // not close it again. The record count must be zero here because a name with a live record
        // is not read again, and the next case would get the old image.
        m_materials.pop_back();
        EXPECT_EQ(GrMatFileRecordCount(), 0u);
    }
}

TEST_F(GrMaterialTest, EmbeddedImagesResolveAtOnce) {
    HGrTexture t0 = Tex(1), t1 = Tex(2);
    std::string good = Image("good");
    AllLog().clear();
    HGrMaterial m = FromData(good, {t0, t1}, {});
    EXPECT_EQ(AllLog(), (std::vector<std::string>{
                            "0 Embedded material expected 1 texture transform indices but got 0."}));
    // Nothing has queried the material yet, so this shows that an image in memory is resolved
    // during creation, unlike a file that may still be pending.
    EXPECT_EQ(GrMaterialFromHandle(m)->resolved, 1u);
    EXPECT_EQ(GrMaterialIsValid(m), 0u);
    HGrMaterial cube = FromData(Image("cube0"), {t0}, {});
    (void)cube;
    // The first number is what the image expects and the second what the caller passed, with bit 0
    // standing for slot 0. This image wants a cube there and got a flat texture, hence 0x1 against
    // 0x0.
    EXPECT_EQ(AllLog().back(), "2 Embedded material texture types 0x1 don't match collage 0x0!");
    // A copy of the same image shares the data, and equal inputs the record.
    HGrMaterial a = FromData(good, {t0, t1}, {3});
    // A separate buffer with the same bytes, so the sharing checked below must come from the
    // contents and not from the address.
    std::string copy = good;
    HGrMaterial b = FromData(copy, {t0, t1}, {3});
    EXPECT_EQ(GrMaterialFromHandle(a), GrMaterialFromHandle(b));
    EXPECT_EQ(GrMaterialIsValid(a), 1u);
    GrMatRenderKey k = Key(a);
    EXPECT_EQ(k.sortOrder, 7u);  // code 4
    EXPECT_EQ(k.programFlags, 0x4000000u);  // file flag 0x80
    EXPECT_EQ(GrMaterialGetTexCoordCount(a), 2u);
    EXPECT_EQ(GrMaterialGetTransformCount(a), 4u);
    // Another transform list is another program over the same data.
    HGrMaterial c = FromData(good, {t0, t1}, {4});
    EXPECT_NE(Key(c).programId, k.programId);
}

TEST_F(GrMaterialTest, OneNameOneRecordOneRead) {
    PutArchive(0x400, Image("good"));
    HGrTexture t0 = Tex(1), t1 = Tex(2);
    std::u16string name = ArchiveName(0x400);
    // The counter runs on from whatever was loaded before, so the test compares the difference.
    const u32 before = m_files.loads;
    HGrMaterial a = FromFile(name.c_str(), {t0, t1}, {5});
    HGrMaterial b = FromFile(name.c_str(), {t0, t1}, {5});
    EXPECT_EQ(GrMaterialFromHandle(a), GrMaterialFromHandle(b));
    // Swapped textures make a different material, but the file name is the same, so the file
    // record and its single read are still shared.
    HGrMaterial c = FromFile(name.c_str(), {t1, t0}, {5});
    EXPECT_NE(GrMaterialFromHandle(c), GrMaterialFromHandle(a));
    EXPECT_EQ(GrMatFileRecordCount(), 1u);
    EXPECT_EQ(GrMaterialIsValid(a) + GrMaterialIsValid(c), 2u);
    EXPECT_EQ(m_files.loads - before, 1u);
}

TEST_F(GrMaterialTest, LateFileResolvesAtFirstQueryAndWaitsForTextures) {
    PutArchive(0x700, Image("good"));
    m_files.notReady.insert(0x700);
    PutArchive(0x701, GrTexDds(IMG_FMT_ARGB8888, {8, 8}, 3));
    m_files.notReady.insert(0x701);
    HGrTexture late = Keep(GrTextureOpenFile(ArchiveName(0x701).c_str(), 0));
    HGrTexture now = Tex(2);
    HGrMaterial m = FromFile(ArchiveName(0x700).c_str(), {late, now}, {5}, 0x2);
    EXPECT_EQ(GrMatFilePendingCount(), 1u);
    EXPECT_EQ(GrMaterialIsReady(m), 0u);  // not resolved yet
    EXPECT_EQ(GrMaterialFromHandle(m)->resolved, 0u);
    GrMaterialLoadPending();  // the frame pass leaves it while not ready
    EXPECT_EQ(GrMatFilePendingCount(), 1u);
    // The first query forces the read and resolves.
    EXPECT_EQ(Key(m).sortOrder, 7u);
    EXPECT_EQ(GrMatFilePendingCount(), 0u);
    EXPECT_EQ(GrMaterialIsValid(m), 1u);
    EXPECT_EQ(GrMaterialIsReady(m), 0u);  // a texture still loading
    m_files.notReady.clear();
    // The limit of 20 turns a texture that never finishes into a failed check below instead of an
    // endless loop.
    for (u32 i = 0; i < 20 && !GrMaterialIsReady(m); ++i)
        Passes(1);
    EXPECT_EQ(GrMaterialIsReady(m), 1u);
    // Without flag 0x2 only validity counts.
    HGrMaterial plain = FromFile(ArchiveName(0x700).c_str(), {late, now}, {5});
    EXPECT_EQ(GrMaterialIsReady(plain), 1u);
}

TEST_F(GrMaterialTest, FileProgramThroughTheBackEndCallbacks) {
    HGrDevice d = Create();
    const u32 dev = Index(d);
    HGrTexture t0 = Tex(1), t1 = Tex(2);
    PutDisk("/m/good.amat", Image("good"));
    HGrMaterial m = FromFile(u"/m/good.amat", {t0, t1}, {5});
    GrMatRenderKey k = Key(m);
    auto& rec = GrRec();
    EXPECT_EQ(rec.Callback<GrCbMatIsFileProgram>(dev, GR_CB_MAT_IS_FILE_PROGRAM)(k.programId), 1u);
    u32 n = 0;
    EXPECT_EQ(rec.Callback<GrCbMatGetTextureIds>(dev, GR_CB_MAT_GET_TEXTURE_IDS)(k.textureSetId,
                                                                                  &n)[1],
              Id(t1));
    EXPECT_EQ(n, 2u);

    // The same list as an ops program: file ops {0, 12} are ops {0, 13}, file
    // flags 0x6 are stage flags 0xA; only word 6 differs, mapped through the
    // caller's transform list.
    const u32 ops[2] = {0, 13}, flags[2] = {0, 0xA};
    const i32 coords[2] = {0, 1}, transforms[2] = {-1, 5};
    GrMatProgram* twin = GrMatProgramFindOps(2, ops, flags, coords, transforms, 0);
    // Both programs are walked at two capacities, 8 and 2, because the room offered affects how
    // the stages are split into passes. Each program gets its own counts back as the earlier list,
    // so a wrong count in one cannot hide in the other.
    for (u32 cap : {8u, 2u}) {
        std::vector<u32> earlier, twinEarlier;
        for (u32 pass = 0;; ++pass) {
            u32 r = 0, last = 0, tr = 0, tlast = 0;
            auto got = Pass(k.programId, pass, earlier, cap, &r, &last);
            auto want = Pass(twin->IdNumber(), pass, twinEarlier, cap, &tr, &tlast);
            EXPECT_EQ(r, 1u);
            ASSERT_EQ(got.size(), want.size());
            for (size_t i = 0; i < got.size(); ++i) {
                Rec w = want[i];
                // Slot 1 uses the file's one transform entry, which the caller's list {5} turns
                // into 5, and slot 0 has no transform and expects -1. Records with no texture slot
                // are compared as the twin gives them.
                if (w[4] == 1)
                    w[6] = 5;
                else if (w[4] == 0)
                    w[6] = -1;
                EXPECT_EQ(got[i], w) << "cap " << cap << " pass " << pass << " record " << i;
            }
            EXPECT_EQ(last, tlast);
            earlier.push_back(u32(got.size()));
            twinEarlier.push_back(u32(want.size()));
            // The pass limit ends the walk if the program never reports a last pass.
            if (last || pass > 4)
                break;
        }
    }
    // The program was fetched directly and not through a material, so its reference has to be
    // given back here for the program count to reach zero.
    twin->Release();

    // DX9S goes over as stored.
    u32 pf = 0, tc = 0;
    const u32* tl = nullptr;
    auto chunk = rec.Callback<GrCbMatGetDataChunk>(dev, GR_CB_MAT_GET_DATA_CHUNK);
    auto* h = static_cast<const u8*>(chunk(k.programId, GR_MAT_CHUNK_DX9S, &pf, &tc, &tl));
    ASSERT_NE(h, nullptr);
    // The pointer leads to the chunk header and not to its payload: four tag bytes, then the
    // length 0x14 in little-endian order, which is 20. The payload starts at byte 8 and holds the
    // values 0 to 19.
    EXPECT_EQ(std::memcmp(h, "DX9S\x14\0\0\0", 8), 0);
    for (u32 i = 0; i < 20; ++i)
        EXPECT_EQ(h[8 + i], i);
    EXPECT_EQ(pf, k.programFlags);
    ASSERT_EQ(tc, 1u);
    EXPECT_EQ(tl[0], 5u);
    EXPECT_EQ(chunk(k.programId, 0x4B4E554A, &pf, &tc, &tl), nullptr);

    // A chunk running past the data goes to no reader.
    PutDisk("/m/past.amat", Image("dx9s_past"));
    HGrMaterial past = FromFile(u"/m/past.amat", {t0}, {});
    EXPECT_EQ(chunk(Key(past).programId, GR_MAT_CHUNK_DX9S, &pf, &tc, &tl), nullptr);

    // Ops programs answer 0 to callback 29.
    const u32 op = 0;
    HGrMaterial plain = Mat(GrMaterialCreate(1, &t0, &op, nullptr, nullptr, nullptr, 0, 0));
    EXPECT_EQ(rec.Callback<GrCbMatIsFileProgram>(dev, GR_CB_MAT_IS_FILE_PROGRAM)(
                  Key(plain).programId),
              0u);
}

TEST_F(GrMaterialTest, BrokenStageListsGetTheFallbackPass) {
    HGrTexture t0 = Tex(1), t1 = Tex(2);
    // Stands in for a stage list that cannot be used, so a back end still has two records to draw
    // with. The callback returns 0 with it, where a normal pass returns 1.
    const std::vector<Rec> fallback = {{0x10, 0, 16, 0, -1, 0x7FFFFFFF, -1, -1, -1},
                                       {0x7FFFFFFF, 0, 24, 0, -1, 0x7FFFFFFF, 0x7FFFFFFF, -1, -1}};
    struct Case {
        const char* fixture;
        std::vector<HGrTexture> tex;
        std::vector<u32> transforms;
    } cases[] = {{"grsn_uncompilable", {t0}, {}},
                 {"grsn_slot", {t0, t1}, {5}},
                 {"grsn_transform", {t0, t1}, {5}},
                 {"grsn_past", {t0, t1}, {5}},
                 {"grsn_alphaonly", {t0, t1}, {5}},
                 {"nogrmt", {t0, t1}, {5}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        HGrMaterial m = FromData(Image(c.fixture), c.tex, c.transforms);
        EXPECT_EQ(GrMaterialIsValid(m), 0u);
        // Starts at 9 so that the 0 checked below must have been written by the callback.
        u32 r = 9;
        EXPECT_EQ(Pass(Key(m).programId, 0, {}, 8, &r), fallback);
        EXPECT_EQ(r, 0u);
    }
    // No GRSN at all: the fallback too, but the material stays valid.
    HGrMaterial none = FromData(Image("texarray9").substr(0, 8) + Image("good").substr(8, 32),
                                {t0, t1}, {5});
    // The image is 40 bytes long: the first 8 of one fixture, then bytes 8 to 39 of good. A
    // missing stage chunk does not make the material invalid, while a broken one does.
    EXPECT_EQ(GrMaterialIsValid(none), 1u);
    EXPECT_EQ(Pass(Key(none).programId, 0, {}, 8), fallback);
}

TEST_F(GrMaterialTest, ShaderQualityPicksTheWantedTextures) {
    HGrDevice d = Create();
    const u32 dev = Index(d);
    HGrTexture t0 = Tex(1), t1 = Tex(2);
    HGrMaterial m = FromData(Image("good"), {t0, t1}, {5});  // masks 1, 3, 3, 2
    GrDeviceSelectBank(d, 2);
    // Clears the recorder before the flush, so only wants sent by this flush are counted. Word 0
    // of an entry is skipped and each later word is a bitmap of 32 ids, so bit 5 of word 2 means
    // id (2 - 1) * 32 + 5 = 37.
    auto wanted = [&] {
        GrRec().Clear();
        GrDeviceFlush(d);
        std::set<u32> ids;
        for (const GrRecEntry& e : GrRec().Opcode(GR_DDI_WANTED_TEXTURES))
            for (u32 w = 1; w < e.words.size(); ++w)
                for (u32 b = 0; b < 32; ++b)
                    if (e.words[w] >> b & 1)
                        ids.insert((w - 1) * 32 + b);
        return ids;
    };
    // The quality indexes the masks and each mask bit is a texture slot: quality 0 reads mask 1
    // and wants t0, quality 1 reads 3 and wants both, quality 3 reads 2 and wants t1. Quality 2
    // has the same mask as 1.
    const std::pair<u32, std::set<u32>> cases[] = {
        {0, {Id(t0)}}, {1, {Id(t0), Id(t1)}}, {3, {Id(t1)}}};
    for (const auto& [q, ids] : cases) {
        GrDeviceSetSetting(d, 2, GR_SET_SHADER_QUALITY, q);
        // Flushed before the quality is read back on the next line. The wants made there go out
        // with the later flush inside wanted().
        GrDeviceFlush(d);
        GrMaterialWantTextures(m, dev, GrDeviceGetShaderQuality(dev), 1.5f);
        EXPECT_EQ(wanted(), ids) << q;
    }
    // Built programs want every texture.
    const u32 ops[2] = {0, 3};
    HGrTexture both[2] = {t0, t1};
    HGrMaterial plain = Mat(GrMaterialCreate(2, both, ops, nullptr, nullptr, nullptr, 0, 0));
    // Quality 3 left out t0 for the file material above, so getting both ids here shows that no
    // mask is applied.
    GrMaterialWantTextures(plain, dev, 3, 0.0f);
    EXPECT_EQ(wanted(), (std::set<u32>{Id(t0), Id(t1)}));
}

TEST_F(GrMaterialTest, CopyOnWriteRefreshesTheSetIds) {
    HGrTexture a = Tex(1, GR_TEX_EDITABLE);
    HGrTexture b = Keep(GrTextureDuplicate(a));
    HGrTexture s = Tex(3);
    const u32 op = 0;
    HGrMaterial m = Mat(GrMaterialCreate(1, &b, &op, nullptr, nullptr, nullptr, 0, 0));
    const u32 set = Key(m).textureSetId;
    // The set was built from b, but an unwritten duplicate still shares the id of its source.
    EXPECT_EQ(SetIds(set), (std::vector<u32>{Id(a)}));
    GrTextureSetFrameBudget(0);
    GrTextureBlt(b, 0, 0, s, 0);
    GrTextureSetFrameBudget(1);
    ASSERT_NE(Id(a), Id(b));
    // The blit gave b an id of its own. The set keeps its set id and reports the new texture id,
    // so a key taken earlier stays usable.
    EXPECT_EQ(SetIds(set), (std::vector<u32>{Id(b)}));
}

TEST_F(GrMaterialTest, DroppedSetsAndProgramsAreReleasedWhereBuilt) {
    HGrDevice d = Create();
    const u32 dev = Index(d);
    HGrTexture t = Tex(1);
    const u32 op = 0;
    // Not registered through Mat, because the test closes both handles itself. The ids are saved
    // in k while the record is still alive.
    HGrMaterial m = GrMaterialCreate(1, &t, &op, nullptr, nullptr, nullptr, 0, 0);
    HGrMaterial twin = GrMaterialCreate(1, &t, &op, nullptr, nullptr, nullptr, 0, 0);
    GrMatRenderKey k = Key(m);
    // Marks both ids as built on this device, since a release is sent only to devices that have
    // used the id.
    GrIdMarkUsed(dev, GR_ID_TEXTURE_SET, k.textureSetId);
    GrIdMarkUsed(dev, GR_ID_STAGE_PROGRAM, k.programId);
    auto releases = [&] {
        GrRec().Clear();
        GrDeviceFlush(d);
        std::set<std::pair<u32, u32>> out;
        for (const GrRecEntry& e : GrRec().Opcode(GR_DDI_RELEASE_ID))
            out.insert({e.words[0], e.words[1]});
        return out;
    };
    HandleClose(m);
    EXPECT_TRUE(releases().empty());  // the twin handle still holds the record
    HandleClose(twin);
    EXPECT_EQ(releases(), (std::set<std::pair<u32, u32>>{{GR_ID_TEXTURE_SET, k.textureSetId},
                                                         {GR_ID_STAGE_PROGRAM, k.programId}}));
}

TEST_F(GrMaterialTest, DeviceAsksTheBackEndAboutValidMaterialsOnly) {
    HGrDevice d = Create();
    HGrTexture t = Tex(1);
    const u32 op = 0;
    HGrMaterial m = Mat(GrMaterialCreate(1, &t, &op, nullptr, nullptr, nullptr, 0, 0));
    GrRec().Clear();
    EXPECT_EQ(GrDeviceMaterialSupported(d, m), 1u);
    auto asked = GrRec().Opcode(GR_DDI_MATERIAL_SUPPORTED);
    ASSERT_EQ(asked.size(), 1u);
    // The question carries one word, the program id from the render key.
    EXPECT_EQ(asked[0].words, (std::vector<u32>{Key(m).programId}));
    GrRec().script.answer[GrDeviceGetBackend(d)][GR_DDI_MATERIAL_SUPPORTED] = GR_DDI_NOT_SUPPORTED;
    EXPECT_EQ(GrDeviceMaterialSupported(d, m), 0u);

    HGrMaterial bad = FromData(Image("texarray9"), {t}, {});
    // An invalid material is answered with 0 without asking, so the recorder must stay empty after
    // this call.
    GrRec().Clear();
    EXPECT_EQ(GrDeviceMaterialSupported(d, bad), 0u);
    EXPECT_TRUE(GrRec().Opcode(GR_DDI_MATERIAL_SUPPORTED).empty());
}

TEST_F(GrMaterialTest, ArgumentErrorsAreFatal) {
    HGrTexture t = Tex(1);
    const u32 op = 0, bigOp = 16;
    // Death tests run the call in a child process, so nothing made there reaches this test's
    // counts and the handles need no Mat. The empty pattern accepts whatever message the child
    // prints.
    EXPECT_DEATH(GrMaterialCreate(0, &t, &op, nullptr, nullptr, nullptr, 0, 0), "");
    EXPECT_DEATH(GrMaterialCreate(1, &t, &op, nullptr, nullptr, nullptr, 0, 17), "");
    HGrTexture two[2] = {t, t};
    // The first op is valid and only the second is out of range, so the check has to look past the
    // first entry.
    const u32 ops[2] = {0, bigOp};
    EXPECT_DEATH(GrMaterialCreate(2, two, ops, nullptr, nullptr, nullptr, 0, 0), "");
    u32 n = 0;
    EXPECT_DEATH(GrMatCbGetTextureIds(77, &n), "");
}

}  // namespace
