// Composite part textures: the cache with its stand-ins for missing
// full-resolution files, components and their pending textures, copies and
// dyes into a model's layers (against a layer composed by Pillow), item
// icons and emblems.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "Engine/Graphics/GrBuild.h"
#include "Engine/Graphics/GrTexInt.h"
#include "Engine/Model/CpsComponent.h"
#include "Engine/Model/CpsData.h"
#include "Engine/Model/CpsTex.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlQuery.h"
#include "Engine/Model/MdlUiImpostor.h"
#include "Text/ConstWorld.h"
#include "tests/Engine/Model/MdlApiKit.h"

namespace cps_tex_test {

using namespace mdltest;

// The layer constants the tests install: layers of their own size and format,
// regions per (blit id, component) for every profession and sex, and type
// t's component t % 8 (types 16-19 undefined).
struct Layers {
    // Indexed by blit id. A test that changes an entry must do so before it creates a layer
    // texture, because the size is asked for at creation.
    u32 width[CPS_BLIT_IDS] = {64, 64, 64, 64, 64, 64};
    u32 height[CPS_BLIT_IDS] = {64, 64, 64, 64, 64, 64};
    // Only blit 2 is block-compressed by default; DyedLayers switches blit 0 to DXT5 for itself.
    ImgPixelFormat format[CPS_BLIT_IDS] = {IMG_FMT_ARGB8888, IMG_FMT_ARGB8888, IMG_FMT_DXT5,
                                           IMG_FMT_ARGB8888, IMG_FMT_ARGB8888, IMG_FMT_ARGB8888};
    // The key is {blit id, component}. One component may own several rectangles in a layer, and
    // they are handed out as one array.
    std::map<std::pair<u32, u32>, std::vector<CompositeRegion>> regions;
};

// The table's callbacks are plain function pointers and cannot capture, so they reach the settings
// through this one static. It outlives each test, which is why SetUp assigns it afresh.
Layers& L() {
    static Layers layers;
    return layers;
}

// Components follow from type % 8, so type 14 lands in component 6 and type 3 in component 3.
// Types from 16 on give 8, one past the last component. The region callback ignores its first two
// arguments, so the same rectangles hold for each profession and sex.
const CompositeLayerTable kLayers = {
    [](u32 type) { return type >= 16 ? 8u : type % 8; },
    [](u32 blit) { return L().format[blit]; },
    [](u32 blit, u32* w, u32* h) {
        *w = L().width[blit];
        *h = L().height[blit];
    },
    [](u32, u32, u32 blit, u32 component, u32* count) -> const CompositeRegion* {
        // Uses find rather than operator[], so asking for an absent key does not add an empty
        // entry to the map.
        auto it = L().regions.find({blit, component});
        *count = it == L().regions.end() ? 0 : u32(it->second.size());
        // The pointer leads into the stored vector and holds only until that entry is changed or
        // the map is cleared. An absent key gives null with a count of 0.
        return it == L().regions.end() ? nullptr : it->second.data();
    },
};

// An opaque ARGB DDS of seeded noise with every level.
std::string OpaqueDds(ImgSize size, u32 seed) {
    // The colours stay noise; only the alpha bytes are overwritten below.
    ImgHolder h = ImgNoise(IMG_FMT_ARGB8888, size, seed, 0);
    // The fourth byte of each ARGB word in memory is its alpha, so the inner loop starts at 3 and
    // steps by 4. Each level needs the pass, or the smaller ones would keep random alpha.
    for (u32 l = 0; l < h.levels; ++l)
        for (u32 i = 3; i < h.LevelBytes(l); i += 4)
            h.px[l][i] = 0xFF;
    return ImgEncode(u"x.dds", h);
}

// The same pixels as a DXT5 DDS: the formats dyes and masks go through.
std::string Dxt5(const std::string& argbDds) {
    // Decodes the DDS, converts each level to DXT5 and encodes it again. The result has lost
    // precision, so tests compare against the decoded DXT5 file and not against the ARGB original.
    ImgHolder a = ImgLoadBytes(argbDds);
    ImgHolder h;
    h.fmt = IMG_FMT_DXT5;
    h.size = a.size;
    h.levels = a.levels;
    // The destination needs the source's size and level count, since the blit below walks both
    // level tables together.
    h.px = GrImageAlloc(IMG_FMT_DXT5, a.size, a.levels, nullptr);
    GrImageBlt(h.px, nullptr, IMG_FMT_DXT5, a.px, nullptr, a.fmt, a.size, a.levels, 0);
    return ImgEncode(u"x.dds", h);
}

// An opaque ARGB DDS of gentle gradients (block compression keeps them
// close), every level.
std::string SmoothDds(ImgSize size) {
    // The noise serves only to get an allocated picture with its level table; each pixel of it is
    // replaced below.
    ImgHolder h = ImgNoise(IMG_FMT_ARGB8888, size, 1, 0);
    for (u32 l = 0; l < h.levels; ++l) {
        // Sides stop at 1: an 8 x 2 picture has a third level of 2 x 1, where a bare shift would
        // give height 0.
        const u32 w = std::max(1u, size.width >> l), ht = std::max(1u, size.height >> l);
        for (u32 y = 0; y < ht; ++y)
            for (u32 x = 0; x < w; ++x) {
                // Rows are tightly packed, 4 bytes a pixel.
                u8* p = h.px[l] + (size_t(y) * w + x) * 4;
                // Bytes run blue, green, red, alpha. Up to 128 x 128 no channel wraps: at x = y =
                // 127 they are 254, 254 and 167. A larger picture would wrap and lose the gentle
                // gradient that block compression needs.
                p[0] = u8(x + y);
                p[1] = u8(2 * y);
                p[2] = u8(40 + x);
                p[3] = 0xFF;
            }
    }
    return ImgEncode(u"x.dds", h);
}

// Fixture for the tests below. It installs the layer table and the unlimited edit budget, and it
// owns the components and texture handles the tests make, so a test that stops at a failed
// assertion still releases them.
class CpsTexTest : public MdlApiTest {
protected:
    void SetUp() override {
        MdlApiTest::SetUp();
        // Undoes the sizes, formats and regions of the previous test.
        L() = Layers();
        CompositeLayerTableInstall(&kLayers);
        ConstColorInit();
        // Every edit at once: the results are read straight after.
        GrTextureSetFrameBudget(0);
        GrTextureBudgetReset();
    }
    // Releases in order: components and the handles the tests hold first, then the cache, the
    // definitions and the installed callbacks, and the base fixture last. Settings that are global
    // to the process must be put back here, or they leak into the next test.
    void TearDown() override {
        for (CompositeComponent* c : m_components) {
            // Clearing comes before the delete because the component holds textures.
            ComponentClear(c);
            delete c;
        }
        m_components.clear();
        for (HGrTexture t : m_own)
            HandleCloseSafe(t);
        m_own.clear();
        CompositeCacheFlush();
        CompositeDataClear();
        CompositeLayerTableInstall(nullptr);
        CompositeSetDefaultSexSource(nullptr);
        CompositeSetItemSource(nullptr);
        // Ends the unlimited budget that SetUp chose.
        GrTextureSetFrameBudget(1);
        GrTextureBudgetReset();
        MdlApiTest::TearDown();
    }
    // Takes over a handle and returns it, so a call can be wrapped in place. TearDown closes it
    // once; the test must not close it as well.
    HGrTexture Own(HGrTexture t) {
        m_own.push_back(t);
        return t;
    }
    // The fixture keeps ownership, and the pointer stays valid until TearDown even as the vector
    // grows.
    CompositeComponent* NewComponent() {
        m_components.push_back(new CompositeComponent);
        return m_components.back();
    }
    // Record 0, then the given definitions: header, then words 1-11.
    static void Defs(const std::vector<std::vector<u32>>& defs) {
        // A single zero byte goes ahead of the words.
        std::string b(1, '\0');
        auto put = [&b](u32 w) {
            // Writes the low byte first whatever the host's byte order.
            for (u32 i = 0; i < 4; ++i)
                b += char(w >> (8 * i) & 0xFF);
        };
        // The empty record takes id 0, so the first definition passed in gets id 1.
        put(0);
        for (const auto& d : defs) {
            // Bit k - 1 of the header says that word k follows. {3 << 22, 0x101, 0x200, 0, 0x300}
            // sets bits 0, 1 and 3, giving header 0xC0000B and three words after it. Eleven words
            // use bits 0 to 10, clear of the flags 0x800 and 0x4000 that tests pass in d[0].
            u32 header = d[0];
            for (u32 k = 1; k < d.size(); ++k)
                if (d[k])
                    header |= 1u << (k - 1);
            put(header);
            // Zero words are left out, in step with the header bits; writing one would shift each
            // word after it.
            for (u32 k = 1; k < d.size(); ++k)
                if (d[k])
                    put(d[k]);
        }
        // A failed assertion here leaves only this helper; the calling test carries on.
        ASSERT_EQ(CompositeDataLoadBytes(b.data(), u32(b.size())), 1u);
    }
    // A model whose layers 0-2 are fresh layer textures.
    HModel LayeredModel(u32 detail = 0) {
        // Slots from 3 on stay null, so the model gets no texture there.
        HGrTexture t[MDL_BLIT_SLOTS] = {};
        for (u32 b = 0; b < 3; ++b)
            t[b] = CompositeCreateLayerTexture(b, detail, CPS_TEX_FLAGS);
        const float origin[3] = {};
        HModel m = Keep(ModelApiCreate(u"/none", origin, 0, t));
        // The model keeps its own references, so the local handles can go. The unused slots are
        // null, hence the tolerant close.
        for (HGrTexture h : t)
            HandleCloseSafe(h);
        return m;
    }
    // Level `level` as ARGB words, rows from the top.
    static std::vector<u32> Argb(HGrTexture h, u32 level = 0, ImgSize* size = nullptr,
                                 u32* levels = nullptr) {
        // Only looks through the handle; the caller still owns it.
        const u32 id = GrTextureRefGetId(GrTextureRefFromHandle(h));
        ImgSize s{};
        u32 n = 0, flags = 0;
        DdiTextureGetInfo(id, &s, &n, &flags);
        if (size)
            *size = s;
        if (levels)
            *levels = n;
        // The size reported is that of level 0, so the wanted level's sides are shifted down from
        // it and held at 1 or more.
        const u32 w = std::max(1u, s.width >> level), ht = std::max(1u, s.height >> level);
        std::vector<u32> px(size_t(w) * ht);
        // The blit converts from whatever format the texture has, so DXT5 and ARGB textures
        // compare alike. The pitch is in bytes: w words of 4.
        DdiTextureBlt(id, px.data(), IMG_FMT_ARGB8888, w * 4, level);
        return px;
    }
    // Mean distance of two pictures' colour channels.
    static double Distance(const std::vector<u32>& a, const std::vector<u32>& b) {
        // Not fatal, as a function returning a value cannot use ASSERT. The loop therefore checks
        // both sizes itself.
        EXPECT_EQ(a.size(), b.size());
        double sum = 0;
        for (size_t i = 0; i < a.size() && i < b.size(); ++i)
            for (u32 shift : {0u, 8u, 16u})
                sum += std::abs(int(a[i] >> shift & 0xFF) - int(b[i] >> shift & 0xFF));
        // Alpha is left out, so three channels count per pixel: a single pixel differing by 3, 0
        // and 6 gives 3.0. Empty input gives 0 instead of a division by zero.
        return a.empty() ? 0 : sum / (3.0 * double(a.size()));
    }
    // Reads level 0 of a model's layer. ModelGetTexture hands out a handle of its own, which is
    // closed here once the pixels are copied.
    std::vector<u32> Layer(HModel model, u32 blit) {
        HGrTexture t = nullptr;
        ModelGetTexture(model, blit, &t, nullptr);
        EXPECT_NE(t, nullptr);
        std::vector<u32> px = Argb(t);
        HandleClose(t);
        return px;
    }
    // Decodes the file's bytes directly, past the cache and the texture objects, to give the
    // expected pixels for what the code under test produced.
    static std::vector<u32> FileArgb(const std::string& dds, u32 level = 0) {
        ImgHolder h = ImgLoadBytes(dds);
        EXPECT_TRUE(h.ok);
        ImgLevelTable* argb = GrImageAlloc(IMG_FMT_ARGB8888, h.size, 0, nullptr);
        GrImageBlt(argb, nullptr, IMG_FMT_ARGB8888, h.px, h.pal, h.fmt, h.size, h.levels, 0);
        const u32 w = std::max(1u, h.size.width >> level), ht = std::max(1u, h.size.height >> level);
        std::vector<u32> words(size_t(w) * ht);
        // Copied out before the level table is freed below.
        MemCopy(words.data(), argb[level], u32(words.size() * 4));
        GrImageFree(argb);
        return words;
    }
    // Tests compare this list whole, so an unexpected extra message fails them as surely as a
    // missing one.
    static std::vector<std::u16string> Level2() { return Lines(2); }

    // Owned; cleared and deleted in TearDown.
    std::vector<CompositeComponent*> m_components;
    std::vector<HGrTexture> m_own;
};

// Follows one file through its states: only the low file present, asked for again, the full file
// arriving, and the low variant on its own. The order matters, since each step relies on the cache
// entry left by the one before.
TEST_F(CpsTexTest, AMissingFullFileIsStoodInForUntilItArrives) {
    // Plain and block-compressed files alike.
    for (const bool dxt : {false, true}) {
        SCOPED_TRACE(dxt);
        // The second pass counts entries from zero again.
        CompositeCacheFlush();
        // Each pass uses ids of its own, because the full file stored in the first pass would
        // otherwise be found at once in the second.
        const u32 f = dxt ? 0x1100 : 0x1000;
        const std::string low = dxt ? Dxt5(OpaqueDds({8, 8}, 1)) : OpaqueDds({8, 8}, 1);
        const std::string full = dxt ? Dxt5(OpaqueDds({16, 16}, 2)) : OpaqueDds({16, 16}, 2);
        // The low-resolution file of f is f + 1. Only that one exists so far.
        PutArchive(f + 1, low);
        // A value the call never gives, so an output left unwritten is noticed.
        u32 synth = 9;
        HGrTexture a = Own(CompositeTextureLoad(f, CPS_VARIANT_SUBSTITUTE, &synth));
        EXPECT_EQ(synth, 1u);
        ImgSize size{};
        u32 levels = 0;
        Argb(a, 0, &size, &levels);
        // Twice the low file's 8, the size a full file is taken to have.
        EXPECT_EQ(size.width, 16u);
        EXPECT_EQ(size.height, 16u);
        EXPECT_EQ(levels, 5u);  // the low file's four and one more
        for (u32 l = 0; l < 4; ++l)
            EXPECT_EQ(Argb(a, l + 1), FileArgb(low, l)) << l;
        EXPECT_TRUE(Level2().empty());
        // Asked again, in any variant, while the file is still missing: the
        // same stand-in.
        for (u32 v : {CPS_VARIANT_SUBSTITUTE, CPS_VARIANT_FULL}) {
            HGrTexture b = Own(CompositeTextureLoad(f, v, &synth));
            EXPECT_EQ(synth, 1u) << v;
            // Handles may differ; what must match is the texture data they lead to.
            EXPECT_EQ(GrTextureRefFromHandle(b)->data, GrTextureRefFromHandle(a)->data) << v;
        }
        EXPECT_EQ(CompositeTextureCacheCount(), 1u);
        // The file arrives: the next full request replaces the entry.
        PutArchive(f, full);
        HGrTexture c = Own(CompositeTextureLoad(f, CPS_VARIANT_SUBSTITUTE, &synth));
        EXPECT_EQ(synth, 0u);
        EXPECT_EQ(Argb(c), FileArgb(full));
        EXPECT_EQ(CompositeTextureCacheCount(), 1u);
        // The stand-in handed out earlier stays valid.
        Argb(a, 0, &size);
        EXPECT_EQ(size.width, 16u);
        // The low-resolution variant has an entry of its own.
        HGrTexture d = Own(CompositeTextureLoad(f, CPS_VARIANT_LOW, &synth));
        EXPECT_EQ(synth, 0u);
        EXPECT_EQ(Argb(d), FileArgb(low));
        EXPECT_EQ(CompositeTextureCacheCount(), 2u);
    }
}

TEST_F(CpsTexTest, SkinCacheBesideTheTextureCache) {
    PutArchive(0x2100, OpaqueDds({8, 8}, 4));
    HGrTexture part = Own(CompositeTextureLoad(0x2100, CPS_VARIANT_FULL, nullptr));
    HGrTexture skin = Own(GrBuildColorTexture(0xFF336699));
    // The texture cache already holds key 0x2100, so a null here shows that the two caches do not
    // share keys.
    EXPECT_EQ(CompositeCacheFind(CPS_CACHE_SKIN, 0x2100, nullptr), nullptr);
    CompositeCacheAdd(CPS_CACHE_SKIN, 7, skin, 0);
    CompositeCacheAdd(CPS_CACHE_SKIN, 7, skin, 0);  // replaces
    // Adding the same key twice must leave one entry.
    EXPECT_EQ(CompositeCacheCount(CPS_CACHE_SKIN), 1u);
    EXPECT_EQ(CompositeCacheCount(CPS_CACHE_TEXTURE), 1u);
    HGrTexture hit = Own(CompositeCacheFind(CPS_CACHE_SKIN, 7, nullptr));
    EXPECT_EQ(GrTextureRefFromHandle(hit)->data, GrTextureRefFromHandle(skin)->data);
    // Flushing drops both caches' references; the callers keep theirs.
    const u32 live = GrTextureLiveCount();
    CompositeCacheFlush();
    EXPECT_EQ(CompositeCacheCount(CPS_CACHE_SKIN) + CompositeCacheCount(CPS_CACHE_TEXTURE), 0u);
    EXPECT_EQ(GrTextureLiveCount(), live);
    EXPECT_NE(Argb(part).size(), 0u);
}

TEST_F(CpsTexTest, VariantsAndMissingFiles) {
    const std::string full = OpaqueDds({32, 16}, 3);
    PutArchive(0x2000, full);
    u32 synth = 9;
    // Variant 3: the full file less its first level, under the low key.
    HGrTexture half = Own(CompositeTextureLoad(0x2000, CPS_VARIANT_HALF, &synth));
    ImgSize size{};
    // Level 1 of a 32 x 16 file is 16 x 8, and it becomes level 0 here.
    EXPECT_EQ(Argb(half, 0, &size), FileArgb(full, 1));
    EXPECT_EQ(size.width, 16u);
    EXPECT_EQ(synth, 0u);
    // Nothing at all: logged, a texture all the same, no stand-in.
    HGrTexture none = Own(CompositeTextureLoad(0x3000, CPS_VARIANT_SUBSTITUTE, &synth));
    EXPECT_NE(none, nullptr);
    EXPECT_EQ(synth, 0u);
    HGrTexture low = Own(CompositeTextureLoad(0x3000, CPS_VARIANT_LOW, &synth));
    EXPECT_NE(low, nullptr);
    // 12288 is 0x3000 and 12289 is 0x3001. The first request reports the full file's id, the
    // second the low one's.
    EXPECT_EQ(Level2(), (std::vector<std::u16string>{u"Composite texture file 12288 missing.",
                                                     u"Composite texture file 12289 missing."}));
    // The half variant of 0x2000 and both requests for 0x3000: a failed load is cached as well.
    EXPECT_EQ(CompositeTextureCacheCount(), 3u);
    CompositeCacheFlush();
    EXPECT_EQ(CompositeTextureCacheCount(), 0u);
}

TEST_F(CpsTexTest, ComponentFlagsAndPendingTextures) {
    // The part type sits in the header from bit 22 up: 14 for the items here, 3 for the base part.
    const u32 item = 14u << 22, base = 3u << 22;
    // Word 1 is the geometry, words 2 and 3 texture A and its mask, words 4 and 5 texture B and
    // its mask. Words 6 to 10 repeat this for sex 1, as in definition 6.
    Defs({
        {base, 0x101, 0x200, 0, 0x300},                    // 1: base part, A and B
        {item | 0x4000, 0x102, 0x210, 0x220},              // 2: keep base, A with mask
        {item | 0x800, 0x103, 0, 0, 0x310},                // 3: whole B dyed, no mask
        {item, 0x104, 0x230, 0, 0x320, 0x330},             // 4: B with mask
        {item, 0x105, 0x240},                              // 5: no masks
        {item, 0, 0, 0, 0, 0, 0x601, 0x640, 0, 0x650, 0x660},  // 6: sex 1 only
    });
    // Each texture named above exists, so nothing may come back pending in the table of cases.
    for (u32 f : {0x200u, 0x210u, 0x220u, 0x230u, 0x240u, 0x300u, 0x310u, 0x320u, 0x330u,
                  0x640u, 0x650u, 0x660u})
        PutArchive(f, OpaqueDds({8, 8}, f));
    // Definitions 1 and 5 have no masks, yet only the base part is dyeable: an item needs a mask,
    // or bit 0x800 for B. Definition 6 asked for with sex 0 finds no words and yields neither
    // flags nor geometry.
    const struct {
        u32 id, sex, detail, flags, geometry;
    } cases[] = {
        {1, 0, 0, CPS_COMP_DYE_A | CPS_COMP_DYE_B, 0x101},
        {2, 0, 0, CPS_COMP_KEEP_BASE | CPS_COMP_DYE_A, 0x102},
        {3, 0, 0, CPS_COMP_DYE_B, 0x103},
        {4, 0, 1, CPS_COMP_DYE_B | CPS_COMP_LOW_DETAIL, 0x104},
        {5, 0, 0, 0, 0x105},
        {6, 1, 0, CPS_COMP_DYE_B, 0x601},
        {6, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        CompositeComponent* comp = NewComponent();
        u32 pending = 9, keep = 9;
        ComponentSetComposite(comp, c.id, c.sex, c.detail, &pending);
        EXPECT_EQ(pending, 0u);
        EXPECT_EQ(comp->flags, c.flags);
        EXPECT_EQ(ComponentGetGeometry(comp, &keep), c.geometry);
        EXPECT_EQ(keep, (c.flags & CPS_COMP_KEEP_BASE) ? 1u : 0u);
    }
    // Texture B's full file missing: a stand-in, pending until it arrives.
    Defs({{base, 0x101, 0, 0, 0x700}});
    // The low file of 0x700, which itself stays missing for now.
    PutArchive(0x701, OpaqueDds({8, 8}, 7));
    CompositeComponent* c = NewComponent();
    u32 pending = 0;
    ComponentSetComposite(c, 1, 0, 0, &pending);
    EXPECT_EQ(pending, 1u);
    // Each texture slot has its own bit from the shift on; only B's may be set.
    EXPECT_EQ(c->flags & CPS_COMP_SUBSTITUTES, 1u << (u32(CPS_COMP_SUBSTITUTE_SHIFT) + u32(CPS_TEXTURE_B)));
    // Refreshing while the file is still missing must leave the texture pending.
    ComponentRefreshTextures(c, &pending);
    EXPECT_EQ(pending, 1u);
    const std::string real = OpaqueDds({16, 16}, 8);
    PutArchive(0x700, real);
    ComponentRefreshTextures(c, &pending);
    EXPECT_EQ(pending, 0u);
    EXPECT_EQ(c->flags & CPS_COMP_SUBSTITUTES, 0u);
    // The component itself now holds the real texture, not merely a cleared flag.
    EXPECT_EQ(Argb(c->textures[CPS_TEXTURE_B]), FileArgb(real));
    // Low detail never waits: it reads the low-resolution file.
    CompositeComponent* lowDetail = NewComponent();
    ComponentSetComposite(lowDetail, 1, 0, 1, &pending);
    EXPECT_EQ(pending, 0u);
}

// Builds a skin layer from two parts and compares it word for word with a stored picture. ARGB
// throughout, so no compression loss needs a tolerance.
TEST_F(CpsTexTest, SkinLayerMatchesPillow) {
    std::ifstream in(CPS_GOLDEN_DIR "/regions.txt");
    for (std::string line; std::getline(in, line);) {
        std::istringstream f(line);
        std::string word;
        f >> word;
        if (word == "layer") {
            // Sets the layer size that LayeredModel later uses, so the file must be read before
            // the model is made.
            f >> L().width[0] >> L().height[0];
        } else {
            u32 comp;
            CompositeRegion r;
            f >> comp >> r.x0 >> r.y0 >> r.x1 >> r.y1;
            // Lines naming the same component add further rectangles to it, in file order.
            L().regions[{CPS_BLIT_SKIN, comp}].push_back(r);
        }
    }
    // Also catches an unreadable region file, which would leave the map empty.
    ASSERT_EQ(L().regions.size(), 2u);
    auto read = [](const std::string& name) {
        std::ifstream f(std::string(CPS_GOLDEN_DIR) + "/" + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    };
    PutArchive(0x800, read("part3.dds"));
    PutArchive(0x810, read("part4.dds"));
    // Base parts of types 3 and 4 (components 3 and 4) with texture B only.
    Defs({{3u << 22, 0x101, 0, 0, 0x800}, {4u << 22, 0x102, 0, 0, 0x810}});
    HModel model = LayeredModel();
    // Drops what was logged during set-up, so the last check sees only the copies.
    F().log.clear();
    for (u32 id : {1u, 2u}) {
        CompositeComponent* c = NewComponent();
        u32 pending = 9;
        ComponentSetComposite(c, id, 0, 0, &pending);
        ASSERT_EQ(pending, 0u);
        // The component index comes from the definition's type, here 3 and 4, and must match the
        // keys the region file filled in.
        ComponentApplyTextures(c, model, 1, 0, ComponentOfComposite(CompositeGetDef(id)), 0);
    }
    const std::vector<u32> got = Layer(model, CPS_BLIT_SKIN);
    const std::string want = read("layer.rgba");
    ASSERT_EQ(want.size(), got.size() * 4);
    for (size_t i = 0; i < got.size(); ++i) {
        const u32 rgba = ImgRd32(want, 4 * i);
        // The stored bytes run red, green, blue, alpha, so the word read has red lowest. Green and
        // alpha stay put while red and blue trade places: 0xFF332211 becomes 0xFF112233.
        const u32 argb = (rgba & 0xFF00FF00) | (rgba & 0xFF) << 16 | (rgba >> 16 & 0xFF);
        ASSERT_EQ(got[i], argb) << "x " << i % 64 << " y " << i / 64;
    }
    // No region runs past the layer: the copy was clipped, nothing logged.
    EXPECT_EQ(Level2(), std::vector<std::u16string>());
}

// Sides go up to a power of two (100 to 128, 200 to 256) and not below 4. The 40 x 100 case comes
// out 128 wide, although 64 would hold its 40 columns.
TEST_F(CpsTexTest, DyeSizes) {
    const struct {
        u32 w, h, dw, dh;
    } cases[] = {{100, 60, 128, 64}, {40, 100, 128, 128}, {64, 64, 64, 64}, {1, 2, 4, 4},
                 {200, 8, 256, 8}};
    for (const auto& c : cases) {
        const ImgSize s = CompositeDyeTextureSize(c.w, c.h);
        EXPECT_EQ(s.width, c.dw) << c.w << "x" << c.h;
        EXPECT_EQ(s.height, c.dh) << c.w << "x" << c.h;
    }
}

TEST_F(CpsTexTest, DyedLayers) {
    // Dyes go through block-compressed layers, as the game's are.
    L().width[0] = L().height[0] = 128;
    L().format[0] = IMG_FMT_DXT5;
    const u32 item = 14u << 22;  // component 6
    // The picture is smooth so that compressing it twice changes it little. The mask is opaque
    // throughout, so a masked dye is expected to cover the whole region and can be judged by the
    // same reference as the unmasked one.
    const std::string tex = Dxt5(SmoothDds({128, 128})), mask = Dxt5(OpaqueDds({128, 128}, 12));
    PutArchive(0x900, tex);
    PutArchive(0x910, mask);
    Defs({
        {item | 0x800, 0x101, 0, 0, 0x900},  // 1: whole B dyed
        {item, 0x102, 0, 0, 0x900},          // 2: B, not dyed
        {item, 0x103, 0, 0, 0x900, 0x910},   // 3: B through its mask
    });
    const ColorAdjust dye = {0.2f, 1.0f, 2.0f, 0.5f, 1.0f};
    // What the whole texture looks like dyed.
    HGrTexture reference = Own(GrTextureDuplicate(Own(CompositeTextureLoad(0x900, 0, nullptr))));
    // Works on a duplicate: recolouring the cached texture itself would also change what the
    // components load below.
    GrTextureAdjustColor(reference, dye.brightness, dye.contrast, dye.hue, dye.saturation,
                         dye.lightness);
    const std::vector<u32> dyed = Argb(reference), plain = FileArgb(tex);
    // Makes sure the dye changes the picture clearly, well beyond the 6.0 allowed below; otherwise
    // a plain copy could pass for a dyed one.
    ASSERT_GT(Distance(dyed, plain), 20.0);
    const struct {
        const char* what;
        CompositeRegion region;
        u32 id;
        bool isDyed;
    } cases[] = {
        {"bit 0x800 without a mask dyes the whole B texture", {8, 8, 40, 24}, 1, true},
        {"no dye bit: a plain copy", {8, 8, 40, 24}, 2, false},
        {"100 x 60 through a mask", {12, 20, 112, 80}, 3, true},
        {"40 x 100 through a mask", {20, 12, 60, 112}, 3, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Replaces the previous case's rectangle. Along with a fresh model, this leaves no pixels
        // from an earlier case in the layer.
        L().regions[{CPS_BLIT_SKIN, 6}] = {c.region};
        HModel model = LayeredModel();
        CompositeComponent* comp = NewComponent();
        ComponentSetComposite(comp, c.id, 0, 0, nullptr);
        // The dye has to be set before the textures are applied, as that is when it is used.
        ComponentSetDye(comp, dye);
        ComponentApplyTextures(comp, model, 1, 0, 6, 0);
        const std::vector<u32> got = Layer(model, CPS_BLIT_SKIN);
        const CompositeRegion& r = c.region;
        std::vector<u32> inside, wantDyed, wantPlain;
        for (u32 y = 0; y < 128; ++y) {
            for (u32 x = 0; x < 128; ++x) {
                const u32 v = got[y * 128 + x];
                if (x < r.x0 || x >= r.x1 || y < r.y0 || y >= r.y1) {
                    // Untouched pixels must be exactly zero, even in a DXT5 layer. That works
                    // because the rectangles have corners on multiples of 4, so no 4 x 4 block
                    // straddles an edge.
                    ASSERT_EQ(v, 0u) << x << "," << y;
                    continue;
                }
                // The region takes the texture's top left corner unscaled: with a region starting
                // at (12, 20), layer pixel (14, 21) is texture pixel (2, 1), index 130.
                const u32 at = (y - r.y0) * 128 + (x - r.x0);
                inside.push_back(v);
                wantDyed.push_back(dyed[at]);
                wantPlain.push_back(plain[at]);
            }
        }
        // Every row and column of the region took its part; the far
        // corner too (a dye texture cut short would leave it plain).
        const double toDyed = Distance(inside, wantDyed), toPlain = Distance(inside, wantPlain);
        // A mean difference, leaving room for the losses of repeated block compression.
        EXPECT_LT(c.isDyed ? toDyed : toPlain, 6.0);
        const u32 last = u32(inside.size()) - 1;
        const u32 far = inside[last];
        const u32 want = c.isDyed ? wantDyed[last] : wantPlain[last];
        // A single pixel may stray further than the mean, hence the wider tolerance.
        for (u32 shift : {0u, 8u, 16u})
            EXPECT_NEAR(double(far >> shift & 0xFF), double(want >> shift & 0xFF), 24.0);
    }
    // A part without regions in the layer leaves it alone.
    L().regions.clear();
    HModel model = LayeredModel();
    CompositeComponent* comp = NewComponent();
    ComponentSetComposite(comp, 3, 0, 0, nullptr);
    ComponentSetDye(comp, dye);
    ComponentApplyTextures(comp, model, 1, 0, 6, 0);
    // Compared with the layer of a model nothing was applied to.
    EXPECT_EQ(Layer(model, CPS_BLIT_SKIN), Layer(LayeredModel(), CPS_BLIT_SKIN));
}

TEST_F(CpsTexTest, HalfDetailLayersAreHalfSize) {
    // Given in full-detail pixels. At detail 1 they are halved, so 16..48 becomes 8..24.
    L().regions[{CPS_BLIT_ARMOR, 2}] = {{16, 16, 48, 48}};
    // Present and different from the low file, so reading the wrong one shows in the pixels.
    PutArchive(0xA00, OpaqueDds({32, 32}, 21));
    const std::string low = OpaqueDds({16, 16}, 22);
    PutArchive(0xA01, low);
    Defs({{2u << 22, 0x101, 0xA00}});
    HModel model = LayeredModel(1);
    CompositeComponent* c = NewComponent();
    ComponentSetComposite(c, 1, 0, 1, nullptr);
    ComponentApplyTextures(c, model, 0, 0, 2, 1);
    HGrTexture t = nullptr;
    ModelGetTexture(model, CPS_BLIT_ARMOR, &t, nullptr);
    ImgSize size{};
    const std::vector<u32> got = Argb(t, 0, &size);
    HandleClose(t);
    // The layer's 64 shifted down by the detail level of 1.
    EXPECT_EQ(size.width, 32u);
    const std::vector<u32> want = FileArgb(low);
    for (u32 y = 0; y < 32; ++y)
        for (u32 x = 0; x < 32; ++x) {
            // The halved region is 16 x 16, exactly the low file's size, so its pixels are copied
            // one to one and can be compared exactly.
            const bool inside = x >= 8 && x < 24 && y >= 8 && y < 24;
            ASSERT_EQ(got[y * 32 + x], inside ? want[(y - 8) * 16 + (x - 8)] : 0u) << x << "," << y;
        }
}

TEST_F(CpsTexTest, ItemIcons) {
    const u32 file = 0xB00;
    const std::string picture = Dxt5(SmoothDds({64, 64})), mask = Dxt5(OpaqueDds({64, 64}, 32));
    // Icons come from streams inside the model file, not from the archive: one stream holds the
    // picture, another the mask for dyeing.
    Volume()->streams[{file, MDL_STREAM_UI_IMPOSTOR}] = picture;
    Volume()->streams[{file, MDL_STREAM_IMPOSTOR2}] = mask;
    // Id 1 is an item and id 2 a base part, both naming the same model file. Only the item may
    // give an icon.
    Defs({{15u << 22, file}, {3u << 22, file}});
    const u32 dyeFlag = ITEM_FLAG_DYED;
    // Neutral: the plain picture.
    HGrTexture plain = Own(CompositeLoadUiTextureColored(file, 0, 0, 0));
    ImgSize size{};
    EXPECT_EQ(Argb(plain, 0, &size), FileArgb(picture));
    // Through the composite id: the same.
    HGrTexture viaId = Own(LoadUiTexture(1, CPS_ITEM_FLAG_COMPOSITE | dyeFlag, 0, 0));
    // Id 1 resolves to the model file through its definition, and the dye flag with neutral values
    // changes nothing.
    EXPECT_EQ(Argb(viaId), FileArgb(picture));
    // Dyed: a 64 x 64 texture of its own, in colour and different.
    HGrTexture dyed = Own(LoadUiTexture(file, dyeFlag, 3, 1));
    u32 levels = 0;
    const std::vector<u32> px = Argb(dyed, 0, &size, &levels);
    EXPECT_EQ(size.width, 64u);
    EXPECT_EQ(size.height, 64u);
    EXPECT_NE(GrTextureRefFromHandle(dyed)->data, GrTextureRefFromHandle(plain)->data);
    const u32 id = GrTextureRefGetId(GrTextureRefFromHandle(dyed));
    u32 format = 0, bits = 0;
    DdiTextureGetFormat(id, 0, &format, &bits);
    // The source picture is DXT5, so the format also shows that a new texture was built.
    EXPECT_EQ(format, u32(IMG_FMT_DXT3));
    EXPECT_NE(px, FileArgb(picture));
    EXPECT_TRUE(Level2().empty());
    // No geometry (an unknown id, a base part) and no picture.
    F().log.clear();
    for (u32 unknown : {7u, 2u}) {
        HGrTexture white = Own(LoadUiTexture(unknown, CPS_ITEM_FLAG_COMPOSITE, 0, 0));
        Argb(white, 0, &size);
        // The white fallback is recognised by its 4 x 4 size, where the real picture is 64 x 64.
        EXPECT_EQ(size.width, 4u);
    }
    HGrTexture missing = Own(LoadUiTexture(0xC00, dyeFlag, 0, 0));
    EXPECT_NE(missing, nullptr);
    // By item id: the item's look, or white for an item nobody knows.
    CompositeSetItemSource([](u32 item, CompositeItemLook* out) {
        // Returning false is how the source reports an item it does not know.
        if (item != 77)
            return false;
        *out = {1, CPS_ITEM_FLAG_COMPOSITE | ITEM_FLAG_DYED, 3, 1};
        return true;
    });
    // The look names composite 1 with the same dye values as the direct load above, so the pixels
    // must agree.
    EXPECT_EQ(Argb(Own(CompositeLoadItemUiTexture(77))), px);
    Argb(Own(CompositeLoadItemUiTexture(78)), 0, &size);
    EXPECT_EQ(size.width, 4u);
    // Two lines for each id without geometry, then one each for the missing picture and the
    // unknown item, in the order of the requests. The successful loads add nothing.
    EXPECT_EQ(Level2(),
              (std::vector<std::u16string>{
                  u"CICompositePlayer::GetCompositeGeometry(): unknown composite id 7",
                  u"LoadUiTexture(): Composite 7 does not have geometry.",
                  u"CICompositePlayer::GetCompositeGeometry(): Composite id 2 is not an item.",
                  u"LoadUiTexture(): Composite 2 does not have geometry.",
                  u"LoadUiTexture(): Model (fileId = 0xc00) missing ui texture.",
                  u"LoadUiTexture(): unknown item 78"}));
}

TEST_F(CpsTexTest, ItemGeometryFollowsTheDefaultSex) {
    Defs({{14u << 22, 0x11, 0, 0, 0, 0, 0x16},
          {14u << 22, 0x21, 0, 0, 0, 0, 0x26, 0, 0, 0, 0, 0x2B}});
    // Word 1 serves sex 0 and word 6 sex 1, as long as word 11 is absent. The second definition
    // fills all three to show that word 11 wins.
    EXPECT_EQ(CompositeItemGeometry(1, 0), 0x11u);
    EXPECT_EQ(CompositeItemGeometry(1, 1), 0x16u);
    EXPECT_EQ(CompositeItemGeometry(2, 1), 0x2Bu);  // word 11 serves both
    EXPECT_EQ(CompositeItemGeometry(2, 0), 0x2Bu);
}

TEST_F(CpsTexTest, EmblemsFollowTheirRecord) {
    // Patterns and second layers let what lies below show through. A
    // 256 x 64 emblem layer puts the guild emblem at x = 256 / 6 x 4 - 64.
    L().width[CPS_BLIT_EMBLEM] = 256;
    // A zero in the constants means there is no file for that place, so it is skipped instead of
    // being stored under id 0.
    for (u32 d = 0; d < 9; ++d)
        for (u32 k = 0; k < 2; ++k)
            if (ConstGuildPair(d)[k])
                PutArchive(ConstGuildPair(d)[k],
                           k ? Dxt5(GrTexDds(IMG_FMT_ARGB8888, {256, 64}, 40 + d))
                             : Dxt5(OpaqueDds({256, 64}, 50 + d)));
    for (u32 w = 0; w < 32; ++w)
        if (ConstGuildWord(w))
            PutArchive(ConstGuildWord(w), Dxt5(GrTexDds(IMG_FMT_ARGB8888, {256, 64}, 60 + w)));
    for (u32 e : {0u, 5u})
        PutArchive(ConstGuildEmblemFile(e), Dxt5(OpaqueDds({64, 64}, 100 + e)));
    const u32 plain[7] = {0, 0, 0, 1, 0, 0, 0};
    // The base for the comparisons: each record below differs from it in one element, so a changed
    // picture can be put down to that element.
    const u32 rich[7] = {0x35, 0x74, 0x12, 2, 3, 5, 7};
    // Only element 2 differs, the guild emblem's colour.
    const u32 otherGuildColour[7] = {0x35, 0x74, 0x61, 2, 3, 5, 7};
    const u32 noPattern[7] = {0x35, 0x74, 0x12, 2, 3, 5, 0};
    // The last element, 14, names no known pattern.
    const u32 badPattern[7] = {0x35, 0x74, 0x12, 2, 3, 5, 14};
    auto build = [&](u32 detail, const u32* record, u32 team) {
        HGrTexture t = Own(CompositeBuildDyedTextureNew(detail, record, team));
        EXPECT_NE(t, nullptr);
        return Argb(t);
    };
    const std::vector<u32> pPlain = build(0, plain, 0), pRich = build(0, rich, 0);
    const std::vector<u32> pTeam = build(0, rich, 3), pNoPattern = build(0, noPattern, 0);
    EXPECT_TRUE(Level2().empty());
    // An unknown pattern is logged and left out; the rest of the emblem is still built.
    EXPECT_EQ(build(0, badPattern, 0), pNoPattern);
    EXPECT_EQ(Level2(), std::vector<std::u16string>{u"Composite: unknown emblem pattern 14"});
    EXPECT_NE(pPlain, pRich);
    EXPECT_NE(pRich, pNoPattern);
    EXPECT_NE(pTeam, pRich);
    // Building the same record again gives the same pixels, so earlier builds left no mark on the
    // shared source textures.
    EXPECT_EQ(build(0, rich, 0), pRich);
    EXPECT_EQ(CompositeBuildDyedTextureNew(0, nullptr, 0), nullptr);
    // The guild emblem's colour shows only where the emblem lies.
    for (u32 detail : {0u, 1u}) {
        SCOPED_TRACE(detail);
        // With whole-number division 256 / 6 is 42, and 42 x 4 - 64 = 104; the emblem is 64 wide
        // and ends at 168. At detail 1 the range is 52 to 84.
        const u32 w = 256 >> detail, h = 64 >> detail, x0 = 104 >> detail, x1 = 168 >> detail;
        const std::vector<u32> a = build(detail, rich, 0), b = build(detail, otherGuildColour, 0);
        ASSERT_EQ(a.size(), size_t(w) * h);
        bool inside = false;
        for (u32 y = 0; y < h; ++y)
            for (u32 x = 0; x < w; ++x) {
                const bool same = a[y * w + x] == b[y * w + x];
                if (x < x0 || x >= x1)
                    ASSERT_TRUE(same) << x << "," << y;
                else
                    inside |= !same;
            }
        // Without this, a build that ignored the guild colour altogether would pass the comparison
        // outside the emblem.
        EXPECT_TRUE(inside);
    }
}

TEST_F(CpsTexTest, FilesOfUnusableFormatsAreRefusedNotFatal) {
    // Patterns blend into the emblem layer's alpha, which block formats
    // other than DXT5 cannot be served for; the files decide the format.
    ImgHolder h = ImgNoise(IMG_FMT_ARGB8888, {64, 64}, 5, 0);
    // Converts one noise picture to DXT3 by hand, as the Dxt5 helper covers only the other format.
    ImgHolder d3;
    d3.fmt = IMG_FMT_DXT3;
    d3.size = h.size;
    d3.levels = h.levels;
    d3.px = GrImageAlloc(IMG_FMT_DXT3, h.size, h.levels, nullptr);
    GrImageBlt(d3.px, nullptr, IMG_FMT_DXT3, h.px, nullptr, h.fmt, h.size, h.levels, 0);
    const std::string dxt3 = ImgEncode(u"x.dds", d3);
    const u32 design = 2;
    // Of the files this record uses, only the second of the design's pair gets the unusable
    // format; the others are DXT5.
    PutArchive(ConstGuildPair(design)[0], Dxt5(OpaqueDds({64, 64}, 1)));
    PutArchive(ConstGuildPair(design)[1], dxt3);
    PutArchive(ConstGuildWord(0), Dxt5(OpaqueDds({64, 64}, 2)));
    PutArchive(ConstGuildEmblemFile(0), Dxt5(OpaqueDds({64, 64}, 3)));
    // Element 3 picks the design whose second file is DXT3.
    const u32 record[7] = {0x35, 0x74, 0x12, design, 0, 0, 7};
    HGrTexture t = Own(CompositeBuildDyedTextureNew(0, record, 0));
    // The texture must still be readable after the refused steps.
    Argb(t);
    // Both refusals are logged and the build goes on to return a texture.
    EXPECT_EQ(Level2(), (std::vector<std::u16string>{
                            u"ProcessBlt(): No conversion from format 17 to 19 with flags 5",
                            u"ProcessUnpack(): No unpacking of format 17"}));
}

}  // namespace cps_tex_test
