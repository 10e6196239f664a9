// The CubeMap component: samples with DDS cube textures written by the
// builder from the DDS layout, the white stand-in for broken textures, the
// nearest-sample query with its grey fallback, and the characters' cube.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Engine/Graphics/GrBuild.h"
#include "Engine/Graphics/GrStartup.h"
#include "Engine/Graphics/GrTexInt.h"
#include "Engine/Map/CubeMapApi.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapObject.h"
#include "Engine/Map/MapQuery.h"
#include "Engine/Map/MsProgress.h"
#include "tests/Engine/Graphics/GrTestUtil.h"
#include "tests/Engine/Map/MapTestKit.h"

namespace {

using maptest::Bytes;

// Fixture for tests that need the graphics system running, with helpers to build component data,
// import it and compare cube textures texel by texel. The texture helpers look through the handle
// at the texture's data object and leave the handle passed in open.
class CubeMapTest : public GrTest {
protected:
    void SetUp() override {
        GrTest::SetUp();
        GrStartup();
    }
    static CubeMapSet* Import(const Bytes& b) { return CubeMapImport(u32(b.size()), b.data(), nullptr); }
    // The builder's data for each CubeMap fields object, in one run.
    static std::vector<Bytes> Encode(const std::vector<std::string>& fields) {
        std::vector<std::string> entries;
        for (const std::string& f : fields)
            entries.push_back(R"({"component": "CubeMap", "fields": )" + f + "}");
        return maptest::Encode(entries);
    }
    // The vector is spelled out so that the call goes to the overload above; there is one input,
    // so the answer is element 0.
    static Bytes Encode(const std::string& fields) { return Encode(std::vector<std::string>{fields})[0]; }
    // The same texels as the engine's own one-colour cube texture.
    static void ExpectColour(HGrTextureCube t, u32 argb) {
        HGrTextureCube want = GrBuildColorCubeTexture(argb, 0);
        auto* a = static_cast<CIGrTextureCubeData*>(GrTextureRefFromHandle(t)->data);
        auto* b = static_cast<CIGrTextureCubeData*>(GrTextureRefFromHandle(want)->data);
        ImgSize sa{}, sb{};
        u32 la = 0, lb = 0, flags = 0;
        a->GetInfo(&sa, &la, &flags);
        b->GetInfo(&sb, &lb, &flags);
        // A one-colour cube is 4 texels wide with three levels: 4, 2 and 1.
        EXPECT_EQ(sa.width, 4u);
        EXPECT_EQ(la, 3u);
        EXPECT_EQ(lb, 3u);
        EXPECT_EQ(a->GetFormat(), b->GetFormat());
        for (u32 f = 0; f < 6; ++f)
            for (u32 l = 0; l < 3; ++l) {
                ImgPixelFormat fmt{};
                ImgSize ls{};
                const u8* pa = *a->Level(f, l, &fmt, &ls);
                const u8* pb = *b->Level(f, l, &fmt, &ls);
                // Compares the first 8 bytes of a level, which is meaningful because the formats
                // were found equal above.
                EXPECT_EQ(std::memcmp(pa, pb, 8), 0) << f << " " << l;
            }
        // The reference texture was built here, so its handle is closed here; t remains the
        // caller's.
        HandleClose(want);
    }
    // Every texel of every face and level of a cube texture, checked
    // against one colour per face.
    static void ExpectFaces(HGrTextureCube t, u32 side, u32 levels, const u32 faces[6]) {
        auto* d = static_cast<CIGrTextureCubeData*>(GrTextureRefFromHandle(t)->data);
        // A failing ASSERT leaves this helper alone; the calling test carries on.
        ASSERT_EQ(d->GetKind(), GR_TEX_KIND_CUBE);
        ImgSize size{};
        u32 count = 0, flags = 0;
        d->GetInfo(&size, &count, &flags);
        EXPECT_EQ(size.width, side);
        EXPECT_EQ(count, levels);
        // The loop below reads texels as u32, which is valid for a 32-bit format, so a different
        // one must stop here.
        ASSERT_EQ(d->GetFormat(), IMG_FMT_ARGB8888);
        for (u32 f = 0; f < 6; ++f) {
            for (u32 l = 0; l < levels; ++l) {
                ImgPixelFormat fmt{};
                ImgSize ls{};
                const u32* texels = reinterpret_cast<const u32*>(*d->Level(f, l, &fmt, &ls));
                // The bounds come from the size reported for the level, since each level halves
                // the one before: 8x8 has 64 texels, the next 16.
                for (u32 i = 0; i < ls.width * ls.height; ++i)
                    ASSERT_EQ(texels[i], faces[f]) << "face " << f << " level " << l << " texel " << i;
            }
        }
    }
};

TEST_F(CubeMapTest, ImportReadsSamplesWithTheirCubeTextures) {
    // Six different colours expose swapped faces, and the varied alpha, including 0, exposes a
    // load that drops or forces it.
    const u32 faces[6] = {0xFF102030, 0x80405060, 0xFF708090, 0x00A0B0C0, 0xFFD0E0F0, 0x7F010203};
    std::string list = "[" + std::to_string(faces[0]);
    for (u32 i = 1; i < 6; ++i)
        list += ", " + std::to_string(faces[i]);
    list += "]";
    const Bytes data = Encode(R"({"samples": [{"pos": [1.5, -2, 30], "flags": 1, "dds": {"size": 8, "levels": 2,
        "faces": )" + list + R"(}}, {"pos": [4, 5, 6], "flags": 6, "dds": {"size": 16, "faces": )" + list + "}}]}");
    CubeMapSet* set = Import(data);
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->samples.Count(), 2u);
    const CubeMapSample& a = set->samples[0];
    EXPECT_EQ(a.x, 1.5f);
    EXPECT_EQ(a.y, -2.0f);
    EXPECT_EQ(a.z, 30.0f);
    EXPECT_EQ(a.flags, 1u);
    EXPECT_EQ(set->samples[1].flags, 6u);
    ExpectFaces(a.texture, 8, 2, faces);
    // No level count was given for this sample, and the builder writes the full chain for side 16:
    // 16, 8, 4, 2, 1.
    ExpectFaces(set->samples[1].texture, 16, 5, faces);
    CubeMapDestroy(set);
}

TEST_F(CubeMapTest, BrokenTextureDataBecomesWhiteWithTheLogLine) {
    const char* cases[] = {
        R"({"data": ""})",                              // no bytes
        R"({"data": "44445320"})",                      // the magic alone
        R"({"dds": {"caps2": 0}})",                     // a flat texture
        R"({"dds": {"caps2": 1536}})",                  // a cube without all faces
        R"({"dds": {"cut": 4}})",                       // the last face cut short
        R"({"dds": {"size": 2}})",                      // smaller than a cube texture can be
    };
    std::vector<std::string> fields;
    // An intact sample follows the broken one. Its position shows that the reader moved on by the
    // right amount after the bad texture.
    for (const char* sample : cases)
        fields.push_back(std::string(R"({"samples": [)") + sample + R"(, {"pos": [9, 9, 9]}]})");
    const std::vector<Bytes> data = Encode(fields);
    for (size_t i = 0; i < data.size(); ++i) {
        SCOPED_TRACE(cases[i]);
        // A new capture for each case, so exactly one line is expected: the broken sample logs
        // once and its neighbour not at all.
        maptest::LogCapture log;
        CubeMapSet* set = Import(data[i]);
        ASSERT_NE(set, nullptr);
        ASSERT_EQ(set->samples.Count(), 2u);
        ExpectColour(set->samples[0].texture, 0xFFFFFFFF);
        EXPECT_EQ(set->samples[1].z, 9.0f);
        EXPECT_EQ(log.lines(), std::vector<std::u16string>{u"Failed to load cubeMap sample cube texture data."});
        CubeMapDestroy(set);
    }
}

TEST_F(CubeMapTest, BrokenComponentDataFailsTheImport) {
    const std::vector<std::string> cases = {
        R"({"samples": [{"pos": [1, 2, 3]}, {"pos": [4, 5, 6]}]})",  // good
        R"({"magic": 1})", R"({"version": 1})", R"({"version": 3})",
        R"({"samples": [{}], "count": 2})",  // fewer samples than counted
        R"({"samples": [{}], "end": false})",
    };
    const std::vector<Bytes> data = Encode(cases);
    const Bytes& good = data[0];
    // Proves that the unaltered data imports, without which the failures below would show nothing.
    CubeMapSet* ok = Import(good);
    ASSERT_NE(ok, nullptr);
    CubeMapDestroy(ok);
    for (size_t i = 1; i < data.size(); ++i)
        EXPECT_EQ(Import(data[i]), nullptr) << cases[i];
    // A sample whose size runs past the data, and every cut of a good file.
    Bytes over = good;
    // One byte is changed in a copy of the good data, so the failure can come from nothing else.
    over[14] = 0x7F;
    EXPECT_EQ(Import(over), nullptr);
    for (size_t n = 0; n < good.size(); ++n) {
        // An exact-size copy for each proper prefix, so a read past the cut leaves the allocation.
        // Even a file short of one byte must fail.
        const Bytes cut(good.begin(), good.begin() + long(n));
        EXPECT_EQ(CubeMapImport(u32(n), n ? cut.data() : nullptr, nullptr), nullptr) << n;
    }
}

TEST_F(CubeMapTest, NearestSampleAndTheGreyFallback) {
    // The vector type is written out because a bare list of two literals could also be taken as
    // one std::string built from a pair of pointers.
    const std::vector<Bytes> data = Encode(std::vector<std::string>{"{}", R"({"samples": [{"pos": [3, 4, 0]}, {"pos": [0, -5, 0], "flags": 1},
        {"pos": [0, 0, 10], "flags": 1}]})"});
    CubeMapSet* empty = Import(data[0]);
    ASSERT_NE(empty, nullptr);
    const float points[3][3] = {{0, 0, 0}, {1e6f, -1e6f, 5}, {-3, 4, 1}};
    HGrTextureCube grey = CubeMapFindNearest(empty, points[0]);
    ASSERT_NE(grey, nullptr);
    // The same handle must come back wherever the point is, so the grey texture is made once and
    // kept by the set. It is not closed here, as the query lends the handle.
    for (const auto& p : points)
        EXPECT_EQ(CubeMapFindNearest(empty, p), grey);
    ExpectColour(grey, 0xFF808080);
    EXPECT_EQ(CubeMapGetForCharacters(empty, 1), nullptr);
    CubeMapDestroy(empty);

    // Samples 0 and 1 are equally far from the origin, 2 is nearest to (0, 0, 9).
    CubeMapSet* set = Import(data[1]);
    ASSERT_NE(set, nullptr);
    struct Case {
        float p[3];
        u32 sample;
    } cases[] = {{{0, 0, 0}, 0}, {{0, 0, 9}, 2}, {{0, -4, 0}, 1}, {{3, 4, 0.1f}, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(CubeMapFindNearest(set, c.p), set->samples[c.sample].texture) << c.sample;
    // A set with samples does not create the grey texture, even after several queries.
    EXPECT_EQ(set->fallback, nullptr);
    // The first sample does not serve characters.
    EXPECT_EQ(CubeMapGetForCharacters(set, 1), nullptr);
    CubeMapDestroy(set);
}

TEST_F(CubeMapTest, CharactersGetTheFirstSampleByKind) {
    CubeMapSet* set = Import(Encode(R"({"samples": [{"pos": [3, 4, 0], "flags": 1}, {"flags": 1}]})"));
    ASSERT_NE(set, nullptr);
    // The last kind has every bit set, including the sample's flag, and still gets nothing, so
    // kind is not matched as a bit mask.
    for (u32 kind : {0u, 2u, 0xFFFFFFFFu})
        EXPECT_EQ(CubeMapGetForCharacters(set, kind), nullptr) << kind;
    HGrTextureCube t = CubeMapGetForCharacters(set, 1);
    ASSERT_NE(t, nullptr);
    // Compares the textures behind the handles, because the returned handle is a reference of its
    // own and may differ from the set's.
    EXPECT_EQ(GrTextureRefFromHandle(t), GrTextureRefFromHandle(set->samples[0].texture));
    CubeMapDestroy(set);
    // The reference outlives the set.
    EXPECT_EQ(GrTextureRefFromHandle(t)->data->GetKind(), GR_TEX_KIND_CUBE);
    // Unlike the nearest-sample query, this one gives the caller a reference to close.
    HandleClose(t);
}

TEST_F(CubeMapTest, TheMapsRowLoadsTheComponentAndAnswersForTheCurrentMap) {
    const std::vector<Bytes> files = maptest::BuildMaps({R"({"client": {"omit": ["CubeMap"]}, "components": [
        {"component": "CubeMap", "fields": {"samples": [{"pos": [1, 1, 1], "flags": 1}]}}]})",
        R"({"client": {"omit": ["CubeMap"]}, "components": [{"component": "CubeMap", "fields": {"version": 1}}]})"});
    const Bytes& file = files[0];
    MsProgress progress;
    // The progress object has to be initialised before a load; both loads in this test share it.
    MsProgressInit(&progress, nullptr, nullptr);
    MapObject* map = MapDataLoad(MAP_KIND_CLIENT, u"cube", file.data(), u32(file.size()), &progress);
    ASSERT_NE(map, nullptr);
    ASSERT_NE(map->cubeMaps, nullptr);
    ASSERT_EQ(map->cubeMaps->samples.Count(), 1u);
    // The two queries below take no map and answer for the current one, so it has to be set first.
    MapSetCurrent(map);
    const float p[3] = {5, 5, 5};
    EXPECT_EQ(MapGetCubeMapTexture(p), map->cubeMaps->samples[0].texture);
    HGrTextureCube t = MapGetCubeMap(1);
    EXPECT_NE(t, nullptr);
    // EXPECT_NE does not end the test, so t may still be null here. The reference is released
    // before the map goes.
    HandleCloseSafe(t);
    MapSetCurrent(nullptr);  // frees the map
    // A broken component fails the load.
    EXPECT_EQ(MapDataLoad(MAP_KIND_CLIENT, u"cube", files[1].data(), u32(files[1].size()), &progress), nullptr);
}

}  // namespace
