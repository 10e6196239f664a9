// The player composite over the builder's composite files and part models:
// choosing and substituting assets, the parts combined and textured, item
// composites over body parts, appearance changes, emblems, the equipment
// summary, item previews, and random appearance words and item sets.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "Engine/Graphics/GrCloud.h"
#include "Engine/Graphics/GrTexInt.h"
#include "Engine/Graphics/GrView.h"
#include "Engine/Model/CpsApi.h"
#include "Engine/Model/CpsData.h"
#include "Engine/Model/CpsPlayer.h"
#include "Engine/Model/CpsTex.h"
#include "Engine/Model/MdlCombine.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlQuery.h"
#include "tests/Engine/Model/MdlApiKit.h"

namespace cps_player_test {

using namespace mdltest;

// File ids of the fake archive. SetUp stores the skeleton and the twelve part models under them,
// part k at kPart + k.
constexpr u32 kSkeleton = 0x9000;
constexpr u32 kPart = 0x9100;  // part k of the builder's player
constexpr u32 kFaceTexture = 0x820, kHairTexture = 0x830;
constexpr u32 kParts = 12;

// Composite ids of the builder's player file.
enum : u32 {
    // Composite ids and part numbers differ: kFace0, 2, is part 0, kReplacing, 10, is part 8, and
    // kOnBase4, 17, is part 11. The expected combine lists below hold part numbers.
    kFace0 = 2, kFace1 = 3, kHair = 4, kBase3 = 5, kBase4 = 6,
    kKeeping = 9, kReplacing = 10, kOnHair = 11, kCoveringHair = 12,
    kDev = 13, kOtherProfession = 14, kNoComponent = 15, kEmblem = 16, kOnBase4 = 17,
};

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What the fakes answer and were asked.
struct World {
    // What the replaced getItem answers, by item id; an id missing here is an unknown item.
    std::map<u32, CompositeSlotInfo> items;
    std::map<u32, u32> bodyRows, headRows;
    // How many faces the fake table reports for races 0 to 2.
    u32 faces[3] = {1, 1, 1};
    std::vector<std::vector<u32>> combines;  // the part files of each combine
    // Keyed by layer and component. The layer table returns pointers into these vectors, so an
    // entry must not change while a caller still uses its regions.
    std::map<std::pair<u32, u32>, std::vector<CompositeRegion>> regions;
};

// The tables and ops below are functions without captures, so the state they answer from has to be
// reachable globally. SetUp assigns a fresh World for every test.
World& W() {
    static World w;
    return w;
}

// Skin colours are neutral; hair colour 1 shifts the hue.
const u8 kSkin[2][5] = {{128, 64, 0, 64, 128}, {128, 64, 0, 64, 128}};
// The first row equals the neutral one; the second differs in its first, third and fourth byte, so
// choosing colour 1 visibly changes the pixels.
const u8 kHairColours[2][5] = {{128, 64, 0, 64, 128}, {150, 64, 90, 120, 128}};

// The entries are matched by position. Both colour lookups offer two rows for races 0 to 2 and
// professions 1 to 10; outside that they set the count to 0 and return null, which is how the
// tests get a race or profession that is missing.
const CompositePlayerTables kTables = {
    [](u32 feature, u32 race, u32, u32) { return feature == 0 && race < 3 ? W().faces[race] : 0u; },
    [](u32, u32, u32, u32, u32*, u32*) { return false; },
    [](u32 race, u32, u32 p, u32* n) -> const u8* {
        *n = race < 3 && p >= 1 && p <= 10 ? 2 : 0;
        return *n ? kSkin[0] : nullptr;
    },
    [](u32 race, u32, u32 p, u32* n) -> const u8* {
        *n = race < 3 && p >= 1 && p <= 10 ? 2 : 0;
        return *n ? kHairColours[0] : nullptr;
    },
    [](u32) { return 0u; },
    [](u32 team) { return team ? 0xFF3366CCu : 0u; },
    [](u32 id, u32) { return W().bodyRows.count(id) ? W().bodyRows[id] : 0u; },
    [](u32 id, u32) { return W().headRows.count(id) ? W().headRows[id] : 0u; },
    []() -> HandleRecord* { return nullptr; },
};

// Base types are their component; item types 14-18 components 1, 2, 3, 4, 6.
const CompositeLayerTable kLayers = {
    [](u32 type) -> u32 {
        // Type 14 gives 1, 15 gives 2, 16 gives 3, 17 gives 4, 18 gives 6 and 19 gives 8, the
        // value for no component. Types 8 to 13 and those from 20 up give 8 as well.
        static const u32 kItems[6] = {1, 2, 3, 4, 6, 8};
        return type < 8 ? type : type >= 14 && type < 20 ? kItems[type - 14] : 8;
    },
    [](u32 blit) -> ImgPixelFormat {
        // The emblem layer alone is block-compressed; the others are plain 32-bit pixels, the form
        // in which Layer reads them back.
        return blit == CPS_BLIT_EMBLEM ? IMG_FMT_DXT5 : IMG_FMT_ARGB8888;
    },
    [](u32, u32* w, u32* h) { *w = *h = 64; },
    [](u32, u32, u32 blit, u32 component, u32* count) -> const CompositeRegion* {
        // Looks up with find and not with operator[], so asking for a component without regions
        // adds no entry; it answers null with a count of 0.
        auto it = W().regions.find({blit, component});
        *count = it == W().regions.end() ? 0 : u32(it->second.size());
        return *count ? it->second.data() : nullptr;
    },
};

// Turns a file name back into a part number by naming all twelve part files and comparing. 99
// stands for a name that is none of them and would show up in a combine list.
u32 PartOf(const char16_t* name) {
    for (u32 k = 0; k < kParts; ++k) {
        char16_t n[FILE_NAME_CHARS];
        FileIdToName(kPart + k, n);
        if (std::u16string(n) == name)
            return k;
    }
    return 99;
}

// Records the parts and gives each its own flags word.
const ModelCombineOps kCombine = {
    [](ModelFileDef*, ModelAnimDef*, HandleRecord* const*, u32 count, ModelFileDef* const* parts,
       u32* flags) {
        // Merges no geometry: it notes the part numbers in the order given and hands back 0x100
        // plus the part number as flags, so part 8 reports 0x108 and a test can tell whose flags a
        // slot shows.
        std::vector<u32> got;
        for (u32 i = 0; i < count; ++i) {
            got.push_back(PartOf(parts[i]->header.name));
            flags[i] = 0x100 + got.back();
        }
        W().combines.push_back(got);
    },
};

class CpsPlayerTest : public MdlApiTest {
protected:
    void SetUp() override {
        MdlApiTest::SetUp();
        // Clears the items, regions and recorded combines of the test before, ahead of the tables
        // that read them being installed.
        W() = World();
        CompositePlayerTablesInstall(&kTables);
        CompositeLayerTableInstall(&kLayers);
        CompositeSetPlayerOps(CompositePlayerRealOps());
        CompositeSetDefaultSexSource(CompositeDefaultPlayerSex);
        // A copy of the current client functions with getItem replaced. Being static, it is made
        // once, when the first test of this fixture runs, and used again by the later ones.
        static const CompositeClientOps client = [] {
            CompositeClientOps c = *CompositeGetClientOps();
            c.getItem = [](u32 id, CompositeSlotInfo* out) {
                auto it = W().items.find(id);
                if (it == W().items.end())
                    return false;
                *out = it->second;
                return true;
            };
            return c;
        }();
        CompositeSetClientOps(&client);
        ConstColorInit();
        // TearDown puts the frame budget back to 1 and resets it again, so this setting does not
        // reach other tests.
        GrTextureSetFrameBudget(0);
        GrTextureBudgetReset();
        // Regions: the skin layer's parts 3 and 4 as Pillow composes them,
        // face, hair covering and hair side by side on the armour layer.
        std::istringstream regions(Read(CPS_GOLDEN_DIR "/regions.txt"));
        // Lines that start with "component" carry the component number and the corners x0, y0, x1,
        // y1; other lines are skipped. A component named on several lines collects several
        // regions.
        for (std::string line; std::getline(regions, line);) {
            std::istringstream f(line);
            std::string word;
            f >> word;
            if (word != "component")
                continue;
            u32 comp;
            CompositeRegion r;
            f >> comp >> r.x0 >> r.y0 >> r.x1 >> r.y1;
            W().regions[{CPS_BLIT_SKIN, comp}].push_back(r);
        }
        // Component c gets the 16 by 16 square that starts at x = 16c: 0, 16 and 32. The Region
        // helper cuts out the same squares, so the two must be changed together.
        for (u32 c : {0u, 1u, 2u})
            W().regions[{CPS_BLIT_ARMOR, c}] = {{16 * c, 0, 16 * c + 16, 16}};
        PutStream(kSkeleton, "combine/skel");
        for (u32 k = 0; k < kParts; ++k)
            PutStream(kPart + k, "combine/player_part_" + std::to_string(k));
        // Full-size textures for base parts 3 and 4, the same images from which the expected skin
        // layer was composed.
        PutArchive(0x800, Read(CPS_GOLDEN_DIR "/part3.dds"));
        PutArchive(0x810, Read(CPS_GOLDEN_DIR "/part4.dds"));
        PutArchive(kFaceTexture, Opaque(11));
        PutArchive(kHairTexture, Opaque(12));
        // Comes last, when the tables, the item lookup and the archive files that a composite
        // needs are in place. A test may load another file over it.
        Load("player");
    }
    void TearDown() override {
        // Closes what a test left open. A handle whose object is already gone is passed over.
        for (HandleRecord* h : m_handles)
            if (h->object)
                HandleClose(h);
        m_handles.clear();
        // Runs while the tables and ops are still installed; they are removed after the check that
        // no composite is left alive.
        CompositeShutdown();
        EXPECT_EQ(CompositeLiveCount(), 0u);
        CompositeSetPlayerOps(nullptr);
        CompositeSetClientOps(nullptr);
        CompositeSetDefaultSexSource(nullptr);
        CompositePlayerTablesInstall(nullptr);
        CompositeLayerTableInstall(nullptr);
        CompositeDataClear();
        ModelCombineInstall(nullptr);
        ModelBuildInstall(nullptr);
        GrTextureSetFrameBudget(1);
        GrTextureBudgetReset();
        MdlApiTest::TearDown();
    }
    static std::string Opaque(u32 seed) {
        ImgHolder h = ImgNoise(IMG_FMT_ARGB8888, {16, 16}, seed, 0);
        // In this format the fourth byte of a pixel is its alpha, so the loop starts at 3 and
        // steps by 4. All mip levels are done, or a smaller level would still have noise as alpha.
        for (u32 l = 0; l < h.levels; ++l)
            for (u32 i = 3; i < h.LevelBytes(l); i += 4)
                h.px[l][i] = 0xFF;
        return ImgEncode(u"x.dds", h);
    }
    static void Load(const std::string& name) {
        const std::string b = Read(std::string(CPS_FIXTURE_DIR) + "/" + name + ".cps");
        ASSERT_EQ(CompositeDataLoadBytes(b.data(), u32(b.size())), 1u) << name;
    }
    // The counting combiner and the column build, for the cases that count.
    static void Fake() {
        // Swaps in recorders for the model build and the combine. Without this call W().combines
        // stays empty, so a test that counts combines has to call it first.
        ModelBuildInstall(&kFakeBuild);
        ModelCombineInstall(&kCombine);
    }
    // The handle is remembered so that TearDown closes it. The appearance comes before the flags
    // here, the other way round from CompositeCreatePlayer.
    HCompositePlayer Create(u32 appearance, u32 flags = 0, float* scale = nullptr) {
        const float origin[3] = {};
        HCompositePlayer h = CompositeCreatePlayer(flags, 0, appearance, origin, nullptr, scale);
        EXPECT_NE(h, nullptr);
        m_handles.push_back(h);
        return h;
    }
    // Reaches the object behind the handle, so tests can look at fields such as race, items and
    // textureDirty that have no query.
    static CICompositePlayer* P(HCompositePlayer h) {
        return static_cast<CICompositePlayer*>(CompositeFromHandle(h));
    }
    static void Item(u32 id, u32 composite, u16 colour = 0, u32 flags = CPS_ITEM_FLAG_COMPOSITE,
                     u8 dye = 0) {
        // Filled by position: composite, 0, dye, colour, 0, flags. The dye comes before the colour
        // here but after it in this helper's parameters.
        W().items[id] = CompositeSlotInfo{composite, 0, dye, colour, 0, flags};
    }
    // Reads the top level of one of the model's textures as 64 by 64 pixels, the size that kLayers
    // reports for every layer. The texture handle obtained from the model is closed here; with no
    // texture the result is empty and the test is marked failed.
    std::vector<u32> Layer(HModel model, u32 blit) {
        HGrTexture t = nullptr;
        ModelGetTexture(model, blit, &t, nullptr);
        EXPECT_NE(t, nullptr);
        if (!t)
            return {};
        const u32 id = GrTextureRefGetId(GrTextureRefFromHandle(t));
        std::vector<u32> px(64 * 64);
        DdiTextureBlt(id, px.data(), IMG_FMT_ARGB8888, 64 * 4, 0);
        HandleClose(t);
        return px;
    }
    // Cuts out the square of an armour component, 256 pixels row by row: for component 2 that is x
    // 32 to 47, y 0 to 15.
    static std::vector<u32> Region(const std::vector<u32>& layer, u32 component) {
        std::vector<u32> out;
        for (u32 y = 0; y < 16; ++y)
            for (u32 x = 16 * component; x < 16 * component + 16; ++x)
                out.push_back(layer[y * 64 + x]);
        return out;
    }
    static std::vector<u32> LastCombine() {
        // Empty when nothing was combined yet, so a comparison fails cleanly instead of reading
        // past the list.
        return W().combines.empty() ? std::vector<u32>() : W().combines.back();
    }

    // Handles that TearDown closes. A test that closes one itself has to take it out.
    std::vector<HandleRecord*> m_handles;
};

// Race 0, sex 0, profession 1, face 0, everything else 0.
const u32 kPlain = CompositeAppearanceMake(0, 0, 0, 1, 0, 0, 0, 0);

TEST_F(CpsPlayerTest, Scales) {
    const struct {
        // The sixteen heights spread 0.16 over fifteen steps from a base for profession and sex.
        // For profession 1, sex 0: height -8 gives 0.97, and height 7 gives 0.97 + 15 * 0.16 / 15
        // = 1.13. Height 0 is step 8, not the base.
        u32 profession, sex;
        i32 height;
        float want;
    } cases[] = {
        {1, 0, -8, 0.97f}, {1, 0, 7, 1.13f}, {3, 1, -8, 0.81f}, {3, 1, 7, 0.97f},
        {0, 0, 0, 1.0f - 0.08f + 8 * 0.16f / 15}, {15, 1, -8, 0.86f},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(CompositePlayerScale(c.profession, c.sex, c.height), c.want, 1e-6f)
            << c.profession << " " << c.sex << " " << c.height;
    // Packs every height from -8 to 7 and unpacks it again. The sex and profession next to it must
    // come back unchanged, which a negative height spilling its sign bits over the word would
    // break.
    for (i32 h = -8; h <= 7; ++h) {
        const u32 a = CompositeAppearanceMake(0, 0, 0, 3, 0, h, 1, 0);
        EXPECT_EQ(CompositeAppearanceHeight(a), h);
        EXPECT_EQ(CompositeAppearanceFeature(CPS_FEATURE_SEX, a), 1u);
        EXPECT_EQ(CompositeAppearanceFeature(CPS_FEATURE_PROFESSION, a), 3u);
    }
    // The model takes the scale and the caller hears of it.
    float scale = 0;
    HCompositePlayer h = Create(CompositeAppearanceMake(0, 0, 0, 1, 0, 7, 0, 0), 0, &scale);
    EXPECT_NEAR(scale, 1.13f, 1e-6f);
    EXPECT_NEAR(ModelGetScale(P(h)->model), 1.13f, 1e-6f);
}

// A full character: the chosen parts' triangles in the combined model, the
// item and part flags of the combination, and the skin layer as Pillow
// composes it.
TEST_F(CpsPlayerTest, AFullCharacterBuildsFromItsParts) {
    // This case runs without Fake, so the real model build and combine are used and the resulting
    // meshes and pixels can be read.
    GrViewStartup();
    GrCloudStartup();
    Item(500, kOnBase4);
    HModel model = nullptr;
    const float origin[3] = {};
    HCompositePlayer h = CompositeCreatePlayer(0, 0, kPlain, origin, &model, nullptr);
    ASSERT_NE(h, nullptr);
    m_handles.push_back(h);
    // The model handle returned through the out argument is the test's own, apart from the
    // composite's, and is handed to the kit to look after.
    Keep(model);
    CompositeSetSlotItem(h, 3, 500, 0);
    // Creation and the slot item just mark the composite dirty; the combine and the texture copies
    // happen here, after which nothing may be left waiting.
    CompositeUpdateAll();
    EXPECT_EQ(CompositeDirtyCount(), 0u);

    std::set<float> xs;
    const ModelObject* m = ModelFromHandle(model);
    for (u32 i = 0; i < m->fileDef->meshCount; ++i) {
        // Copied out with memcpy because a mesh is a run of bytes that need not be aligned for the
        // struct.
        ModelMeshHead head;
        std::memcpy(&head, m->fileDef->meshes[i], sizeof head);
        // A mesh has three index counts, and a count equal to the one before has no indices of its
        // own. Counts 6, 6, 6 take 6 words, 12 bytes; counts 6, 3, 3 take 9 words, 18 bytes. A
        // wrong sum here would make the vertex pointer below miss the vertices.
        u64 words = head.indexCounts[0];
        if (head.indexCounts[1] != head.indexCounts[0])
            words += head.indexCounts[1];
        if (head.indexCounts[2] != head.indexCounts[1])
            words += head.indexCounts[2];
        const u8* v = m->fileDef->meshes[i] + sizeof head + 2 * words;
        const u32 stride = GrVertexFormatSize(head.vertexFormat);
        // Reads the first float of each vertex, its x. The x values tell the parts apart, as every
        // part has its own range.
        for (u32 k = 0; k < head.vertexCount; ++k)
            xs.insert(MdlGetF32(v + u64(k) * stride));
    }
    // Face of race 0 (part 0), hair (2), base parts 3, 5 and 6 and the item
    // (11) in place of part 4; each quad spans x = 2k .. 2k + 1.
    std::set<float> want;
    for (u32 k : {0u, 2u, 3u, 5u, 6u, 11u})
        want.insert({2.0f * k, 2.0f * k + 1});
    EXPECT_EQ(xs, want);
    // The item on part 4 replaced part 4's geometry, and reports its flags.
    EXPECT_EQ(CompositeGetSlotClassFlags(h, 3), 0x100u + 11);
    // Part 4's textures were copied all the same.
    EXPECT_EQ(CompositeGetSlotClassFlags(h, 2), 0u);

    const std::vector<u32> got = Layer(model, CPS_BLIT_SKIN);
    const std::string layer = Read(CPS_GOLDEN_DIR "/layer.rgba");
    ASSERT_EQ(layer.size(), got.size() * 4);
    for (size_t i = 0; i < got.size(); ++i) {
        // The expected file stores red first, the layer has blue in the low byte, so red and blue
        // trade places. R 11, G 22, B 33, A FF reads as 0xFF332211 and becomes 0xFF112233.
        const u32 rgba = ImgRd32(layer, 4 * i);
        const u32 argb = (rgba & 0xFF00FF00) | (rgba & 0xFF) << 16 | (rgba >> 16 & 0xFF);
        ASSERT_EQ(got[i], argb) << "x " << i % 64 << " y " << i / 64;
    }
}

TEST_F(CpsPlayerTest, Cases) {
    Fake();
    Item(600, kKeeping);
    Item(601, kReplacing);
    Item(602, kOnHair);
    Item(603, kCoveringHair);
    Item(604, kOnBase4, 0, CPS_ITEM_FLAG_COMPOSITE | CPS_ITEM_DYE);
    Item(605, kOnBase4, 0x0003, CPS_ITEM_FLAG_COMPOSITE | CPS_ITEM_DYE, 5);
    // The parts of the plain character without items: face, hair and the four base parts, in the
    // order they are combined.
    const std::vector<u32> body = {0, 2, 3, 4, 5, 6};

    {
        SCOPED_TRACE("a new character combines its body once");
        HCompositePlayer h = Create(kPlain);
        CompositeUpdateAll();
        // Creating the character marks several things dirty, but they are settled in one combine.
        ASSERT_EQ(W().combines.size(), 1u);
        EXPECT_EQ(LastCombine(), body);
        EXPECT_EQ(P(h)->race, 0u);
    }
    {
        SCOPED_TRACE("a hair colour change re-textures face and hair, no recombine");
        HCompositePlayer h = Create(kPlain);
        CompositeUpdateAll();
        // The characters of the earlier blocks are still alive and their combines are still
        // recorded, so the count is compared with this one and not with a fixed number.
        const size_t combines = W().combines.size();
        HModel model = P(h)->model;
        const std::vector<u32> before = Layer(model, CPS_BLIT_ARMOR);
        float scale = 0;
        EXPECT_TRUE(CompositeSetAppearance(h, CompositeAppearanceMake(0, 1, 0, 1, 0, 0, 0, 0),
                                           &scale));
        // The low three bits stand for components 0 to 2: 5 has bit 0, the face, and bit 2, the
        // hair, but not bit 1, the covering between them.
        EXPECT_EQ(P(h)->textureDirty & 7, 5);
        CompositeUpdateAll();
        const std::vector<u32> after = Layer(model, CPS_BLIT_ARMOR);
        EXPECT_EQ(W().combines.size(), combines);
        EXPECT_NE(Region(before, 0), Region(after, 0));
        EXPECT_NE(Region(before, 2), Region(after, 2));
        EXPECT_NEAR(scale, CompositePlayerScale(1, 0, 0), 1e-6f);
    }
    {
        SCOPED_TRACE("a sex, race or profession change returns 0 and changes nothing");
        HCompositePlayer h = Create(kPlain);
        CompositeUpdateAll();
        const size_t combines = W().combines.size();
        // Bit 0 holds the sex and the top two bits the race. The third word changes the profession
        // and also the hair colour and height, and none of that may be taken over.
        for (u32 a : {kPlain ^ 1u, kPlain | 1u << 30,
                      CompositeAppearanceMake(0, 1, 0, 2, 0, 3, 0, 0)}) {
            float scale = 0;
            EXPECT_FALSE(CompositeSetAppearance(h, a, &scale));
            // Even when refused, the call reports the scale of the unchanged character, so height
            // 3 from the third word must not show here.
            EXPECT_NEAR(scale, CompositePlayerScale(1, 0, 0), 1e-6f);
        }
        EXPECT_EQ(P(h)->appearance, kPlain);
        EXPECT_EQ(CompositeDirtyCount(), 0u);
        CompositeUpdateAll();
        EXPECT_EQ(W().combines.size(), combines);
    }
    {
        SCOPED_TRACE("keep-base combines the body part below the item, replacing leaves it out");
        HCompositePlayer h = Create(kPlain);
        // The item sits on base part 3. Keeping the base, part 7 joins the list right after 3; the
        // replacing item puts part 8 where 3 was.
        CompositeSetSlotItem(h, 2, 600, 0);
        CompositeUpdateAll();
        EXPECT_EQ(LastCombine(), (std::vector<u32>{0, 2, 3, 7, 4, 5, 6}));
        CompositeSetSlotItem(h, 2, 601, 0);
        CompositeUpdateAll();
        EXPECT_EQ(LastCombine(), (std::vector<u32>{0, 2, 8, 4, 5, 6}));
        EXPECT_EQ(CompositeGetSlotClassFlags(h, 2), 0x108u);
    }
    {
        SCOPED_TRACE("a body part left out still has its dirty textures copied");
        HCompositePlayer h = Create(kPlain);
        CompositeSetSlotItem(h, 2, 601, 0);
        CompositeUpdateAll();
        EXPECT_EQ(LastCombine(), (std::vector<u32>{0, 2, 8, 4, 5, 6}));
        const std::vector<u32> skin = Layer(P(h)->model, CPS_BLIT_SKIN);
        // Looks at the first pixel of component 3's region. Part 3 is not in the combine, so a
        // pixel that is not 0 shows that its texture was copied anyway.
        const CompositeRegion& r = W().regions[{CPS_BLIT_SKIN, 3}][0];
        EXPECT_NE(skin[r.y0 * 64 + r.x0], 0u);
    }
    {
        SCOPED_TRACE("removing the hair item also clears the item covering the hair");
        HCompositePlayer h = Create(kPlain);
        CompositeSetSlotItem(h, 4, 602, 0);
        CompositeSetSlotItem(h, 5, 603, 0);
        CompositeUpdateAll();
        // The hair, part 2, is gone: part 10, the covering, and part 9, the hair item, are
        // combined between the face and the base parts.
        EXPECT_EQ(LastCombine(), (std::vector<u32>{0, 10, 9, 3, 4, 5, 6}));
        CompositeSetSlotItem(h, 4, 0, 0);
        // The items array is indexed by component and not by slot: 1 is the covering set through
        // slot 5, 2 the hair item set through slot 4. Clearing slot 4 has to empty both.
        EXPECT_EQ(P(h)->items[1].compositeId, 0u);
        EXPECT_EQ(P(h)->items[2].compositeId, 0u);
        CompositeUpdateAll();
        EXPECT_EQ(LastCombine(), body);
    }
    {
        SCOPED_TRACE("the equipment summary: an undyed dyeable item reports 43");
        HCompositePlayer h = Create(kPlain);
        CompositeSetSlotItem(h, 6, 604, 0);
        CompositeSetSlotItem(h, 3, 605, 0);
        CompositeSetSlotItem(h, 1, 602, 0);  // not a summary slot
        CompositeEquipment e;
        ASSERT_TRUE(CompositeGetEquipment(h, &e));
        EXPECT_EQ(e.appearance, kPlain);
        ASSERT_EQ(e.count, 2u);
        // The summary has its own order: the item of slot 6 comes first and that of slot 3 second,
        // though 3 is the lower slot. Both name the same composite, so the dyes tell them apart:
        // undyed for 604, and 5 with colour 3 for 605.
        EXPECT_EQ(e.ids[0], u32(kOnBase4));
        EXPECT_EQ(e.dyes[0], CPS_DYE_UNDYED);
        EXPECT_EQ(e.colours[1], 3u);
        EXPECT_EQ(e.dyes[1], 5u);
    }
}

// A face texture not yet downloaded is stood in for by its low-resolution
// file; the composite stays pending until the file arrives, then copies it.
TEST_F(CpsPlayerTest, StandInTexturesUntilTheFilesArrive) {
    Fake();
    // Takes the full face texture away and leaves its low-resolution file, which has the id one
    // higher.
    Volume()->streams.erase({kFaceTexture, 0});
    PutArchive(kFaceTexture + 1, GrTexDds(IMG_FMT_ARGB8888, {8, 8}, 5));
    HCompositePlayer h = Create(kPlain);
    EXPECT_EQ(P(h)->texturePending, 1u);
    // Updated twice while the file is missing: the composite stays dirty, but the second pass must
    // not combine again.
    CompositeUpdateAll();
    CompositeUpdateAll();
    EXPECT_EQ(CompositeDirtyCount(), 1u);
    EXPECT_EQ(W().combines.size(), 1u);
    const std::vector<u32> before = Layer(P(h)->model, CPS_BLIT_ARMOR);
    PutArchive(kFaceTexture, Opaque(11));
    CompositeUpdateAll();
    EXPECT_EQ(CompositeDirtyCount(), 0u);
    EXPECT_EQ(P(h)->texturePending, 0u);
    const std::vector<u32> after = Layer(P(h)->model, CPS_BLIT_ARMOR);
    // The face square changes when the real texture is copied in; the hair square, whose file was
    // there from the start, must not.
    EXPECT_NE(Region(before, 0), Region(after, 0));
    EXPECT_EQ(Region(before, 2), Region(after, 2));
}

TEST_F(CpsPlayerTest, ItemsThatDoNotFitAreLoggedAndSkipped) {
    Fake();
    HCompositePlayer h = Create(kPlain);
    CompositeUpdateAll();
    const size_t combines = W().combines.size();
    const struct {
        u32 id;
        const char16_t* line;
    } cases[] = {
        {kDev, u"Composite::ValidateComposite(): Composite item 13 marked with DEV flag used in "
               u"LIVE build"},
        {kOtherProfession, u"Composite item 14 is not compatible with character profession 1"},
        {kNoComponent, u"CICompositePlayer::SetItem(): Undefined component for composite item 15."},
        {40000, u"Composite::ValidateComposite(): unknown composite id 40000"},
    };
    // The log is emptied before each call, so exactly one error line per item is expected. None of
    // the four may mark the body for a new combine, which the count after the update checks.
    for (const auto& c : cases) {
        F().log.clear();
        CompositeSetItem(h, c.id, 0, 0);
        EXPECT_EQ(Lines(2), std::vector<std::u16string>{c.line});
    }
    CompositeUpdateAll();
    EXPECT_EQ(W().combines.size(), combines);
    // Slot items whose composite is unknown or of no component are no worse.
    Item(700, 40000);
    Item(701, kNoComponent);
    for (u32 item : {700u, 701u}) {
        CompositeSetSlotItem(h, 2, item, 0);
        EXPECT_EQ(CompositeGetSlotClassFlags(h, 2), 0u);
        // The slot is emptied again, so the second item does not start from what the first left
        // behind.
        CompositeSetSlotItem(h, 2, 0, 0);
    }
}

TEST_F(CpsPlayerTest, AssetGapsAreSearchedAround) {
    Fake();
    {
        SCOPED_TRACE("race 3 is a missing asset: the search starts from race 0");
        // The race is the top two bits of the word, so 3 can be written there although the file
        // has races 0 to 2.
        HCompositePlayer h = Create(kPlain | 3u << 30);
        EXPECT_EQ(P(h)->race, 0u);
        EXPECT_EQ(Lines(1), (std::vector<std::u16string>{
                                u"Composite: Missing race [race 3, sex 0, profession 1]",
                                u"Composite: Substituting [race 0, sex 0, profession 1]"}));
    }
    {
        SCOPED_TRACE("a profession beyond the tables likewise");
        F().log.clear();
        // Here just the profession is replaced, 13 by 1; race 1 and sex 1 were asked for and stay.
        HCompositePlayer h = Create(CompositeAppearanceMake(0, 0, 0, 13, 1, 0, 1, 0));
        EXPECT_EQ(P(h)->profession, 1u);
        EXPECT_EQ(P(h)->race, 1u);
        EXPECT_EQ(P(h)->sex, 1u);
    }
    {
        SCOPED_TRACE("a file without the faces of race 0 builds race 1, logging the gap");
        // Replaces the tables while the characters of the earlier blocks are still alive.
        Load("player_no_faces0");
        F().log.clear();
        HCompositePlayer h = Create(kPlain);
        CompositeUpdateAll();
        EXPECT_EQ(P(h)->race, 1u);
        EXPECT_EQ(P(h)->body[0].compositeId, u32(kFace1));
        EXPECT_EQ(Lines(1), (std::vector<std::u16string>{
                                u"Composite: Missing face [race 0, sex 0, profession 1]",
                                u"Composite: Substituting [race 1, sex 0, profession 1]"}));
    }
    {
        SCOPED_TRACE("a file with nothing gives the placeholder and a log line");
        Load("player_no_lists");
        F().log.clear();
        float scale = 0;
        HCompositePlayer h = Create(kPlain, 0, &scale);
        // Taken after the character was created, so it serves as the mark for the calls below.
        // With no assets, the slot item and the new appearance are accepted but lead to no
        // combine.
        const size_t combines = W().combines.size();
        // The placeholder is the model of no file, which the model code logs.
        EXPECT_EQ(Lines(2), (std::vector<std::u16string>{
                                u"Composite: Failed to find any composite assets [race 0, sex 0, "
                                u"profession 1]",
                                u"Model: file '' could not be opened (3)"}));
        EXPECT_FALSE(P(h)->assets);
        ASSERT_NE(P(h)->model, nullptr);
        EXPECT_NEAR(scale, CompositePlayerScale(1, 0, 0), 1e-6f);
        Item(800, kOnBase4);
        CompositeSetSlotItem(h, 3, 800, 0);
        EXPECT_TRUE(CompositeSetAppearance(h, kPlain | 2u << 15, nullptr));
        CompositeUpdateAll();
        EXPECT_EQ(W().combines.size(), combines);
    }
}

TEST_F(CpsPlayerTest, EmblemsAndItemPreviews) {
    Fake();
    HCompositePlayer h = Create(kPlain);
    CompositeUpdateAll();
    F().log.clear();
    // The pattern is the last of the seven words. It is logged as unknown, but the emblem's
    // geometry, part 11, is still combined with the body.
    const u32 record[CPS_EMBLEM_WORDS] = {0, 0, 0, 0, 0, 0, 99};  // a pattern no table has
    CompositeSetEmblem(h, record, 0);
    ASSERT_FALSE(Lines(2).empty());
    EXPECT_EQ(Lines(2)[0], u"Composite: unknown emblem pattern 99");
    CompositeUpdateAll();
    EXPECT_EQ(LastCombine(), (std::vector<u32>{0, 2, 3, 4, 5, 6, 11}));
    CompositeSetTeamEmblem(h, 2);
    // The fake team colour is 0xFF3366CC. Element 0 takes red, 0x33 / 255 = 0.2, and element 2
    // blue, 0xCC / 255 = 0.8.
    EXPECT_FLOAT_EQ(ModelFromHandle(P(h)->model)->effectVectors[CPS_EFFECT_TEAM][0], 0x33 / 255.0f);
    EXPECT_FLOAT_EQ(ModelFromHandle(P(h)->model)->effectVectors[CPS_EFFECT_TEAM][2], 0xCC / 255.0f);
    CompositeRemoveEmblem(h);
    CompositeUpdateAll();
    EXPECT_EQ(LastCombine(), (std::vector<u32>{0, 2, 3, 4, 5, 6}));

    // Previews: an item model from the item's composite on the skeleton of
    // its profession; ids from servers that are none end in an empty model.
    Item(900, kOnBase4);
    // Names a composite but lacks the composite flag, so it is refused as no composite item. Item
    // 902 has the flag but points to hair, which is not an item, and gets the other message.
    Item(901, 77, 0, 0);
    Item(902, kHair);
    const float origin[3] = {};
    F().log.clear();
    HModel m = Keep(CompositeCreateItemModel(900, origin));
    EXPECT_EQ(LastCombine(), std::vector<u32>{11});
    EXPECT_EQ(Lines(2), std::vector<std::u16string>());
    const struct {
        u32 item;
        const char16_t* line;
    } empties[] = {
        {0, u"CICompositePlayer::CreateItemModel(): Item 0 is no composite item."},
        {901, u"CICompositePlayer::CreateItemModel(): Item 901 is no composite item."},
        {902, u"CICompositePlayer::CreateItemModel(): Composite id 4 is not an item."},
        {12345, u"CICompositePlayer::CreateItemModel(): Item 12345 is no composite item."},
    };
    for (const auto& c : empties) {
        F().log.clear();
        // Calls the class function directly with a null first argument. Whatever comes back is
        // handed to the kit, so the empty models are released as well.
        Keep(CICompositePlayer::CreateItemModel(nullptr, c.item, origin));
        ASSERT_FALSE(Lines(2).empty());
        EXPECT_EQ(Lines(2)[0], c.line);
    }
    EXPECT_NE(m, nullptr);
    // Once this character is the default, the geometry query can choose by it: kOnBase4 gives the
    // file of part 11.
    CompositeSetDefault(h);
    EXPECT_EQ(CompositeGetGeometry(kOnBase4), kPart + 11);
}

// Random appearance words (race 3 and professions beyond 10 among them),
// item sets with unknown ids and damaged composite files never end the
// process.
TEST_F(CpsPlayerTest, RandomWordsAndItems) {
    Fake();
    // The seed is fixed, so a failing run can be repeated. Where one call draws several numbers
    // among its arguments, the compiler picks the order, so another compiler may see another
    // sequence.
    std::mt19937 rng(142);
    const u32 composites[] = {0, 1, kFace0, kHair, kKeeping, kReplacing, kOnHair, kCoveringHair,
                              kDev, kOtherProfession, kNoComponent, kEmblem, kOnBase4, 9999, 65535,
                              0xFFFFFFFF};
    // One item for each of the sixteen composites above, ids 1000 to 1015, with random colour and
    // dye; about half of them can be dyed.
    for (u32 i = 0; i < 16; ++i)
        Item(1000 + i, composites[i], u16(rng()), rng() % 2 ? CPS_ITEM_FLAG_COMPOSITE | CPS_ITEM_DYE
                                                            : CPS_ITEM_FLAG_COMPOSITE, u8(rng()));
    Item(1016, 0x9105, 0, 0);  // a plain model item
    const std::string file = Read(std::string(CPS_FIXTURE_DIR) + "/player.cps");
    // Rounds 0 to 19 use the full file, 20 to 39 the one without the faces of race 0, and 40 to 59
    // a freshly damaged copy.
    for (u32 round = 0; round < 60; ++round) {
        if (round == 20)
            Load("player_no_faces0");
        // Damaged files: bytes flipped, mostly among the definitions.
        if (round >= 40) {
            std::string b = file;
            for (u32 k = 0, n = 1 + rng() % 4; k < n; ++k) {
                // About half the flips fall in the last 400 bytes, where the definitions are, the
                // rest anywhere. The file must be at least 400 bytes long, or the subtraction
                // would wrap.
                const u32 at = rng() % 2 ? u32(b.size() - 1 - rng() % 400) : u32(rng() % b.size());
                b[at] = char(b[at] ^ (1u << rng() % 8));
            }
            // The result is left unchecked: a damaged file may load or be refused, and in both
            // cases the steps below have to work with the tables that result.
            CompositeDataLoadBytes(b.data(), u32(b.size()));
        }
        HCompositePlayer h = Create(rng(), rng() % 8);
        for (u32 step = 0; step < 30; ++step) {
            switch (rng() % 6) {
            // Item ids run from 1000 to 1017, and 1017 was never defined, so unknown items are
            // among them.
            case 0: CompositeSetSlotItem(h, rng() % CPS_SLOTS, 1000 + rng() % 18, rng() % 3); break;
            case 1: CompositeSetItem(h, 1 + rng() % 70000, rng(), rng() % 3); break;
            case 2: {
                // Mostly other words; else only the changeable features.
                const u32 a = rng() % 2 ? rng() : P(h)->appearance ^ (rng() & 0x3F0FFFFE);
                CompositeSetAppearance(h, a, nullptr);
                break;
            }
            case 3: CompositeSetPartVisibility(h, rng(), rng(), rng(), rng()); break;
            case 4: CompositeUpdateAll(); break;
            default: {
                const u32 record[CPS_EMBLEM_WORDS] = {u32(rng()), u32(rng()), u32(rng()), u32(rng()),
                                                      u32(rng()), u32(rng()), u32(rng() % 20)};
                // About half the calls pass null in place of a record.
                CompositeSetEmblem(h, rng() % 2 ? record : nullptr, rng() % 9);
            }
            }
        }
        CompositeUpdateAll();
        HandleClose(h);
        // The handle was closed just above, so it is dropped from the list; TearDown would
        // otherwise look into a closed handle.
        m_handles.clear();
    }
    EXPECT_EQ(CompositeLiveCount(), 0u);
}

}  // namespace cps_player_test
