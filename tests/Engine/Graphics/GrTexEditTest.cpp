/*
 * Exercises texture editing: blits, level removal, colour adjustment, copy on write between
 * duplicated handles, and the rectangle allocator behind texture sheets. An edit either runs at
 * once, or waits in its texture's own queue when the frame's budget is spent or its source has not
 * loaded; the frame end and a back end's pull are the two places seen here where waiting edits
 * run. The budget counter and the log outlive a single case, so the tests reset them wherever they
 * compare exact values. Results are checked as bytes of the data object, against snapshots, other
 * textures, the image library or a reference file. The sheet allocator is tested first on its own
 * and then through the textures it hands out.
 */
#include <fstream>
#include <functional>
#include <random>

#include "Engine/Graphics/GrTexSheet.h"
#include "Engine/Image/ImgAdj.h"
#include "Engine/Image/ImgUnpack.h"
#include "tests/Engine/Graphics/GrTexTestUtil.h"

// Stands outside the unnamed namespace so that argument-dependent lookup finds it from inside
// std::vector's comparison and the gtest macros, where an operator hidden in the namespace below
// would not be seen.
inline bool operator==(const ImgRect& a, const ImgRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

namespace {

// Far edges beyond any real size, relying on the blit to cut the rectangle to the source level in
// use. The same constant therefore means 64x64 at level 0 of a 64x64 source and 16x16 at level 2.
constexpr ImgRect kWhole{0, 0, 0xFFFFFFFF, 0xFFFFFFFF};

class GrTexEditTest : public GrTexTest {
protected:
    // The base fixture goes first, then the budget is switched on and its counter cleared, so that
    // what an earlier test spent cannot make this test's first edit wait.
    void SetUp() override {
        GrTexTest::SetUp();
        GrTextureSetFrameBudget(1);
        GrTextureBudgetReset();
    }
    // Some tests switch the budget off with 0, and a failed ASSERT would skip a reset at their
    // end, so the limit is put back here.
    void TearDown() override {
        GrTextureSetFrameBudget(1);
        GrTexTest::TearDown();
    }
    // A texture of seeded noise with every level given.
    HGrTexture Make(ImgPixelFormat format, ImgSize size, u32 seed, u32 flags = GR_TEX_EDITABLE) {
        // The 0 asks for the full chain, whose length comes back in h.levels. The pixels stay with
        // the local holder, so callers must not pass GR_TEX_OWN in flags.
        ImgHolder h = ImgNoise(format, size, seed, 0);
        return Keep(GrTextureCreate(h.px, format, size, h.levels, flags));
    }
    // Returns a copy, so a snapshot taken before an edit stays valid after it. The data object is
    // looked up on each call because an edit through a duplicated handle can put another object
    // behind the handle.
    static std::string Bytes(HGrTexture t, u32 level) {
        CIGrTexture2dData* d = Data(t);
        return std::string(reinterpret_cast<const char*>(d->pixels[level]),
                           size_t(ImgCalcFormatLevelBytes(d->format, d->size, level)));
    }
    // Works only for formats of four bytes a pixel with tightly packed rows. In a 16-wide texture
    // at level 1 the row is 8 pixels, so (3, 2) lies at byte (2 * 8 + 3) * 4 = 76.
    static u32 Pixel(HGrTexture t, u32 level, u32 x, u32 y) {
        CIGrTexture2dData* d = Data(t);
        u32 w = std::max(1u, d->size.width >> level);
        u32 v;
        std::memcpy(&v, d->pixels[level] + (size_t(y) * w + x) * 4, 4);
        return v;
    }
    // Spends the frame's budget with six blended blits from a large source.
    void SpendBudget() {
        // Each such blit costs 10, as the six-blit case below checks, so from a fresh counter the
        // loop runs six times and stops at 60. From then on even a small plain blit has to wait.
        // The two textures stay open, so live counts must be taken after this call.
        HGrTexture big = Make(IMG_FMT_ARGB8888, {128, 128}, 900);
        HGrTexture sink = Make(IMG_FMT_ARGB8888, {128, 128}, 901);
        while (GrTextureBudgetUsed() < 60)
            GrTextureBlt(sink, 0, 0, big, IMG_BLT_BLEND);
    }
};

// All cases share one fixture and run in table order. A failed ASSERT returns from its own lambda
// only, so the cases after it still run, and what a case changes globally it has to put back.
TEST_F(GrTexEditTest, EdgeCases) {
    const std::vector<std::pair<const char*, std::function<void()>>> cases = {
        {"partial blit into a texture without data leaves the rest zero",
         [&] {
             HGrTexture d = Keep(GrTextureCreateEmpty(IMG_FMT_ARGB8888, {16, 16}, 0, 0));
             HGrTexture s = Make(IMG_FMT_ARGB8888, {4, 4}, 1);
             GrTextureBlt(d, 4, 8, s, 0);
             // The texture was created without pixels; the first blit has to allocate the whole
             // chain and clear it, or the loop below would read stale memory.
             ASSERT_NE(Data(d)->pixels, nullptr);
             for (u32 k = 0; k < Data(d)->levelCount; ++k) {
                 const u32 w = std::max(1u, 16u >> k);
                 // The touched area at level k is rounded outwards: the near edge down, the far
                 // edge up. At level 3 columns 4 to 8 become 0 to 1 and rows 8 to 12 become 1 to
                 // 2, so of the 2x2 level only pixel (0, 1) may differ from zero.
                 const u32 x0 = 4 >> k, y0 = 8 >> k;
                 const u32 x1 = (8 + (1u << k) - 1) >> k, y1 = (12 + (1u << k) - 1) >> k;
                 for (u32 y = 0; y < w; ++y) {
                     for (u32 x = 0; x < w; ++x) {
                         if (x < x0 || x >= x1 || y < y0 || y >= y1) {
                             ASSERT_EQ(Pixel(d, k, x, y), 0u) << k << " " << x << " " << y;
                         }
                     }
                 }
             }
             for (u32 y = 0; y < 4; ++y)
                 for (u32 x = 0; x < 4; ++x)
                     EXPECT_EQ(Pixel(d, 0, 4 + x, 8 + y), Pixel(s, 0, x, y));
         }},
        {"a point past the right edge logs",
         [&] {
             HGrTexture d = Make(IMG_FMT_ARGB8888, {256, 16}, 2);
             HGrTexture s = Make(IMG_FMT_ARGB8888, {16, 16}, 3);
             const std::string before = Bytes(d, 0);
             // The start column 300 is past the width of 256, so nothing is left after clipping.
             // The edit is refused with one message and the target must stay as it was.
             GrTextureBlt(d, 300, 0, s, 0);
             EXPECT_EQ(Log(), std::vector<std::u16string>{
                                  u"ProcessBlt(): Rectangle entirely outside bounds"});
             EXPECT_EQ(Bytes(d, 0), before);
         }},
        {"a rectangle wider than the room left is cut at the edge",
         [&] {
             HGrTexture d = Make(IMG_FMT_ARGB8888, {16, 16}, 4);
             HGrTexture s = Make(IMG_FMT_ARGB8888, {16, 16}, 5);
             std::vector<u32> before;
             for (u32 i = 0; i < 256; ++i)
                 before.push_back(Pixel(d, 0, i % 16, i / 16));
             // Only 16 - 10 = 6 columns fit, so source columns 0 to 5 land in columns 10 to 15 and
             // the rest keep the pixels saved above.
             GrTextureBlt(d, 10, 0, s, 0);
             for (u32 y = 0; y < 16; ++y)
                 for (u32 x = 0; x < 16; ++x)
                     ASSERT_EQ(Pixel(d, 0, x, y), x >= 10 ? Pixel(s, 0, x - 10, y) : before[y * 16 + x]);
         }},
        {"level offset 2 from 64x64 into 16x16 copies the 16x16 level",
         [&] {
             HGrTexture d = Make(IMG_FMT_ARGB8888, {16, 16}, 6);
             HGrTexture s = Make(IMG_FMT_ARGB8888, {64, 64}, 7);
             // Source level 2 is 64 >> 2 = 16 pixels wide and lands on level 0. The target's five
             // levels then match source levels 2 to 6 one for one, copied rather than filtered
             // anew.
             GrTextureBltRect(d, 0, 0, s, kWhole, 2, 0);
             for (u32 k = 0; k < 5; ++k)
                 EXPECT_EQ(Bytes(d, k), Bytes(s, k + 2)) << k;
         }},
        {"a source with fewer levels from the offset than the destination",
         [&] {
             // Only the 64x64 and 32x32 levels exist, and GR_TEX_LEVELS keeps the cache from
             // generating the others.
             ImgHolder h = ImgNoise(IMG_FMT_ARGB8888, {64, 64}, 8, 2);
             HGrTexture s = Keep(GrTextureCreate(h.px, IMG_FMT_ARGB8888, {64, 64}, 2,
                                                 GR_TEX_EDITABLE | GR_TEX_LEVELS));
             HGrTexture d = Make(IMG_FMT_ARGB8888, {32, 32}, 9);
             // From offset 1 the source has a single level to give while the target has six. The
             // rectangle is measured in pixels of source level 1, not level 0, which is why the
             // check below reads that level at the same coordinates.
             GrTextureBltRect(d, 4, 4, s, {0, 0, 16, 16}, 1, 0);
             for (u32 y = 0; y < 16; ++y)
                 for (u32 x = 0; x < 16; ++x)
                     ASSERT_EQ(Pixel(d, 0, 4 + x, 4 + y), Pixel(s, 1, x, y));
         }},
        {"removing a level",
         [&] {
             // Both removals are refused. The DXT1 texture does have smaller levels, but its next
             // one would be 2x2, less than a 4x4 block; the other texture has a single level.
             HGrTexture dxt = Make(IMG_FMT_DXT1, {4, 4}, 10);
             HGrTexture one = Make(IMG_FMT_ARGB8888, {8, 8}, 11, GR_TEX_EDITABLE | GR_TEX_ONE_LEVEL);
             GrTextureRemoveLevel(dxt, 1);
             GrTextureRemoveLevel(one, 1);
             // Round brackets pick the count constructor: two copies of the message, one for each
             // refusal.
             EXPECT_EQ(Log(), std::vector<std::u16string>(
                                  2, u"ProcessRemoveLevel(): Attempted to remove last level"));
             // 256x8 has nine levels, down to 1x1. Dropping the largest leaves eight starting at
             // 128x4, and the old levels move up by one with their bytes unchanged.
             HGrTexture wide = Make(IMG_FMT_ARGB8888, {256, 8}, 12);
             const std::string level1 = Bytes(wide, 1), level2 = Bytes(wide, 2);
             GrTextureRemoveLevel(wide, 1);
             EXPECT_EQ(Data(wide)->size.width, 128u);
             EXPECT_EQ(Data(wide)->size.height, 4u);
             EXPECT_EQ(Data(wide)->levelCount, 8u);
             EXPECT_EQ(Bytes(wide, 0), level1);
             EXPECT_EQ(Bytes(wide, 1), level2);
         }},
        {"six blended blits from 128x128 run at once, the seventh next frame",
         [&] {
             HGrTexture s = Make(IMG_FMT_ARGB8888, {128, 128}, 13);
             HGrTexture d = Make(IMG_FMT_ARGB8888, {128, 128}, 14);
             for (u32 i = 0; i < 6; ++i) {
                 // The counter is read before each blit, so the sixth still starts at 50 and runs.
                 // An empty queue straight after the call shows that the edit did not wait.
                 EXPECT_EQ(GrTextureBudgetUsed(), 10 * i);
                 GrTextureBlt(d, 0, 0, s, IMG_BLT_BLEND);
                 EXPECT_EQ(Data(d)->opHead, nullptr) << i;
             }
             const std::string six = Bytes(d, 0);
             // The counter now stands at 60, so this blit is only queued and the pixels must not
             // change yet.
             GrTextureBlt(d, 0, 0, s, IMG_BLT_BLEND);
             EXPECT_NE(Data(d)->opHead, nullptr);
             EXPECT_EQ(Bytes(d, 0), six);
             // Clearing the counter makes room for the waiting blit, which the frame end then runs
             // at its usual cost of 10.
             GrTextureBudgetReset();
             GrTextureEndFrame();
             EXPECT_EQ(Data(d)->opHead, nullptr);
             EXPECT_NE(Bytes(d, 0), six);
             EXPECT_EQ(GrTextureBudgetUsed(), 10u);

             // A budget of 0 means no limit: seven blits, 70 in all, run without one being queued.
             GrTextureSetFrameBudget(0);
             GrTextureBudgetReset();
             for (u32 i = 0; i < 7; ++i)
                 GrTextureBlt(d, 0, 0, s, IMG_BLT_BLEND);
             EXPECT_EQ(Data(d)->opHead, nullptr);
             // Later cases in the table rely on the limit, and TearDown runs only after the last
             // of them.
             GrTextureSetFrameBudget(1);
         }},
        {"an edit through one of two duplicated handles separates them",
         [&] {
             HGrTexture a = Make(IMG_FMT_ARGB8888, {8, 8}, 15);
             HGrTexture b = Keep(GrTextureDuplicate(a));
             HGrTexture s = Make(IMG_FMT_ARGB8888, {8, 8}, 16);
             EXPECT_EQ(Data(a), Data(b));
             const std::string before = Bytes(a, 0);
             // The copy counter keeps running over the whole process, so only its growth is
             // compared.
             const u32 copies = GrTextureGetCopyCount();
             // Both handles share one data object until this write. The edit must first give b its
             // own copy, leaving a as its object's only user with its pixels untouched.
             GrTextureBlt(b, 0, 0, s, 0);
             EXPECT_NE(Data(a), Data(b));
             EXPECT_EQ(Bytes(a, 0), before);
             EXPECT_EQ(Bytes(b, 0), Bytes(s, 0));
             EXPECT_EQ(GrTextureGetCopyCount(), copies + 1);
             EXPECT_EQ(Data(a)->users, 1u);
         }},
        {"closing the last handle drops a blit into it, not one from it",
         [&] {
             SpendBudget();
             const u32 live = GrTextureLiveCount();
             // Not passed to Keep, because the case closes this handle itself; so it is with the
             // texture named from below.
             HGrTexture into = GrTextureCreateEmpty(IMG_FMT_ARGB8888, {8, 8}, 0, 0);
             HGrTexture s = Make(IMG_FMT_ARGB8888, {8, 8}, 17);
             GrTextureBlt(into, 0, 0, s, 0);
             EXPECT_NE(Data(into)->opHead, nullptr);
             // Nobody can see the result of the waiting blit any more, so it is dropped together
             // with its target. Of the two textures made since the count only s is left, hence
             // live + 1.
             HandleClose(into);
             EXPECT_EQ(GrTextureLiveCount(), live + 1);
             EXPECT_EQ(Data(s)->opHead, nullptr);

             ImgHolder h = ImgNoise(IMG_FMT_ARGB8888, {8, 8}, 18, 0);
             HGrTexture from = GrTextureCreate(h.px, IMG_FMT_ARGB8888, {8, 8}, h.levels, 0);
             HGrTexture c = Make(IMG_FMT_ARGB8888, {8, 8}, 19);
             GrTextureBlt(c, 0, 0, from, 0);
             EXPECT_NE(Data(c)->opHead, nullptr);
             // Here the closed texture is the source, and the waiting blit still needs its pixels.
             // It stays alive without a handle: s, from and c make live + 3 until the blit has
             // run, then live + 2.
             HandleClose(from);
             EXPECT_EQ(GrTextureLiveCount(), live + 3);
             GrTextureBudgetReset();
             GrTextureEndFrame();
             EXPECT_EQ(Data(c)->opHead, nullptr);
             EXPECT_EQ(GrTextureLiveCount(), live + 2);
             EXPECT_EQ(0, std::memcmp(Data(c)->pixels[0], h.px[0], 8 * 8 * 4));
         }},
    };
    for (const auto& [name, run] : cases) {
        SCOPED_TRACE(name);
        // Cases compare the whole log and exact counter values, so both start empty for each one.
        GrTexLogLines().clear();
        GrTextureBudgetReset();
        run();
    }
}

TEST_F(GrTexEditTest, BlockedTexturesWaitAsideWhileOthersRun) {
    // X waits for a source whose archive file has not arrived; Y only for
    // the budget.
    HGrTexture x = Make(IMG_FMT_ARGB8888, {8, 8}, 60);
    HGrTexture late = Keep(GrTextureOpenFile(ArchiveName(800).c_str(), 0));
    // Queued although the budget is untouched: the source has no pixels yet. This also shows that
    // a missing archive file leaves its texture pending rather than failed.
    GrTextureBlt(x, 0, 0, late, 0);
    ASSERT_NE(Data(x)->opHead, nullptr);
    // The blits in here must still run at once while x is blocked; a wait belongs to one texture,
    // not to all of them.
    SpendBudget();
    HGrTexture y = Make(IMG_FMT_ARGB8888, {8, 8}, 61);
    HGrTexture t = Make(IMG_FMT_ARGB8888, {8, 8}, 62);
    GrTextureBlt(y, 0, 0, t, 0);
    ASSERT_NE(Data(y)->opHead, nullptr);
    GrTextureBudgetReset();
    GrTextureEndFrame();
    EXPECT_EQ(Data(y)->opHead, nullptr);
    EXPECT_EQ(Bytes(y, 0), Bytes(t, 0));
    EXPECT_NE(Data(x)->opHead, nullptr);

    // The file arrives: its decode runs the blit waiting on it.
    ImgHolder src = ImgNoise(IMG_FMT_ARGB8888, {8, 8}, 63, 0);
    PutArchive(800, ImgEncode(u"x.dds", src));
    // A waiting archive file is looked for only once in ten passes, so ten frames are allowed
    // before the blit must have run.
    for (u32 i = 0; i < 10 && Data(x)->opHead; ++i)
        GrTextureEndFrame();
    EXPECT_EQ(Data(x)->opHead, nullptr);
    EXPECT_EQ(0, std::memcmp(Data(x)->pixels[0], src.px[0], 8 * 8 * 4));
}

// A texture closed while its file is still on the way lives on for the blit
// that reads it; its decode runs that blit and lets the texture go, file and
// all, while the file step still holds the file.
TEST_F(GrTexEditTest, TextureClosedWhileItsFileLoadsGoesAfterItsDecode) {
    HGrTexture x = Make(IMG_FMT_ARGB8888, {8, 8}, 64);
    // Counted after x and before the late texture, so an equal count at the end proves that the
    // closed source was freed.
    const u32 live = GrTextureLiveCount();
    HGrTexture late = GrTextureOpenFile(ArchiveName(801).c_str(), 0);
    GrTextureBlt(x, 0, 0, late, 0);
    HandleClose(late);
    // The blit must outlive the close of its source, since x is still open and waiting for the
    // result.
    ASSERT_NE(Data(x)->opHead, nullptr);
    ImgHolder src = ImgNoise(IMG_FMT_ARGB8888, {8, 8}, 65, 0);
    PutArchive(801, ImgEncode(u"x.dds", src));
    for (u32 i = 0; i < 10 && Data(x)->opHead; ++i)
        GrTextureEndFrame();
    EXPECT_EQ(Data(x)->opHead, nullptr);
    EXPECT_EQ(0, std::memcmp(Data(x)->pixels[0], src.px[0], 8 * 8 * 4));
    EXPECT_EQ(GrTextureLiveCount(), live);
}

TEST_F(GrTexEditTest, SharedDataThatAreNotCurrentAreCopiedInTurn) {
    SpendBudget();
    HGrTexture a = Make(IMG_FMT_ARGB8888, {8, 8}, 70);
    HGrTexture s1 = Make(IMG_FMT_ARGB8888, {8, 8}, 71);
    HGrTexture s2 = Make(IMG_FMT_ARGB8888, {4, 4}, 72);
    // With the budget spent this only queues, so a's data are out of date when b comes to share
    // them.
    GrTextureBlt(a, 0, 0, s1, 0);
    HGrTexture b = Keep(GrTextureDuplicate(a));
    const u32 copies = GrTextureGetCopyCount();
    // The separation happens at once, but b's new data cannot be filled until a's queued blit has
    // run. The order is then fixed: s1 into a, a's result into b, and s2 over b.
    GrTextureBlt(b, 0, 0, s2, 0);
    EXPECT_EQ(GrTextureGetCopyCount(), copies + 1);
    EXPECT_NE(Data(a), Data(b));
    EXPECT_EQ(Data(b)->ready, 0u);
    GrTextureBudgetReset();
    GrTextureEndFrame();
    EXPECT_EQ(Data(a)->opHead, nullptr);
    EXPECT_EQ(Data(b)->opHead, nullptr);
    EXPECT_EQ(Bytes(a, 0), Bytes(s1, 0));
    // Only the top left 4x4 may come from s2. Pixels of s1 everywhere else prove that b was filled
    // after a's blit had run, not before.
    for (u32 y = 0; y < 8; ++y)
        for (u32 x = 0; x < 8; ++x)
            ASSERT_EQ(Pixel(b, 0, x, y), x < 4 && y < 4 ? Pixel(s2, 0, x, y) : Pixel(s1, 0, x, y));
}

TEST_F(GrTexEditTest, BlitsMatchTheNumpyReference) {
    std::ifstream f(GR_BLIT_ORACLE, std::ios::binary);
    ASSERT_TRUE(f) << GR_BLIT_ORACLE;
    // A short read leaves the stream failed, which the check of f after each case's pixels turns
    // into a test failure. Words are read in the machine's own byte order, which has to be
    // little-endian for this file.
    auto word = [&f] {
        u32 v = 0;
        f.read(reinterpret_cast<char*>(&v), 4);
        return v;
    };
    ASSERT_EQ(word(), 0x4f425247u);  // "GRBO"
    const u32 count = word();
    // Without a limit each blit has run by the time its result is compared.
    GrTextureSetFrameBudget(0);
    u32 logged[3] = {}, whole = 0;
    for (u32 c = 0; c < count; ++c) {
        SCOPED_TRACE(c);
        u32 w[14];
        for (u32& v : w)
            v = word();
        // The word order of a case is target size, source size, source level count, target
        // position, the four edges of the source rectangle, level offset, flags and expected
        // message. The source levels, the target before the blit and the target after it follow.
        const ImgSize ds{w[0], w[1]}, ss{w[2], w[3]};
        const u32 levels = w[4], x = w[5], y = w[6], L = w[11], flags = w[12], log = w[13];
        const ImgRect rect{w[7], w[8], w[9], w[10]};
        ImgLevelTable* src = ImgMemCreate(IMG_FMT_ARGB8888, ss, 0, nullptr);
        for (u32 k = 0; k < levels; ++k)
            f.read(reinterpret_cast<char*>(src[k]),
                   std::streamsize(ImgCalcFormatLevelBytes(IMG_FMT_ARGB8888, ss, k)));
        ImgLevelTable* dst = ImgMemCreate(IMG_FMT_ARGB8888, ds, 0, nullptr);
        const u32 bytes = u32(ImgCalcFormatLevelBytes(IMG_FMT_ARGB8888, ds, 0));
        f.read(reinterpret_cast<char*>(dst[0]), bytes);
        std::string expect(bytes, '\0');
        f.read(expect.data(), bytes);
        ASSERT_TRUE(f);

        // GR_TEX_OWN hands both blocks to the textures, so nothing is freed here. The target is
        // given with one level, and the cache generates its others.
        HGrTexture s = GrTextureCreate(src, IMG_FMT_ARGB8888, ss, levels, GR_TEX_OWN);
        HGrTexture d = GrTextureCreate(dst, IMG_FMT_ARGB8888, ds, 1, GR_TEX_OWN | GR_TEX_EDITABLE);
        GrTexLogLines().clear();
        GrTextureBltRect(d, x, y, s, rect, L, flags);
        // Indexed by the expected message number; 0 stands for a blit that logs nothing.
        const char16_t* messages[3] = {nullptr, u"ProcessBlt(): Level offset beyond available level data",
                                       u"ProcessBlt(): Rectangle entirely outside bounds"};
        if (log)
            EXPECT_EQ(Log(), std::vector<std::u16string>{messages[log]});
        else
            EXPECT_TRUE(Log().empty());
        ++logged[log];
        ASSERT_EQ(Bytes(d, 0), expect);

        // The whole-texture path: the levels past the copied ones are mips.
        const ImgSize ls{std::max(1u, ss.width >> L), std::max(1u, ss.height >> L)};
        // Holds when the chosen source level has the target's size and the rectangle covers all of
        // it from the corner. Only then are further source levels copied as they are.
        if (!log && ls.width == ds.width && ls.height == ds.height && x == 0 && y == 0 &&
            rect.left == 0 && rect.top == 0 && rect.right >= ls.width && rect.bottom >= ls.height) {
            ++whole;
            CIGrTexture2dData* t = Data(d);
            // A case without a message has its offset inside the source's levels, so the
            // subtraction cannot wrap. A source of four levels at offset 1 gives three.
            const u32 n = std::min(t->levelCount, levels - L);
            ImgLevelTable* mips = ImgMemCreate(IMG_FMT_ARGB8888, ds, 0, nullptr);
            ImgBltLevels(mips, nullptr, IMG_FMT_ARGB8888, nullptr, t->pixels, nullptr,
                         IMG_FMT_ARGB8888, nullptr, ds, n, 0, nullptr);
            // The first n levels were taken from the texture itself and match trivially. What this
            // checks is that each level from n on is the library's mip of them.
            ImgMipGenerate(mips, IMG_FMT_ARGB8888, ds, nullptr, n, t->levelCount);
            for (u32 k = 0; k < t->levelCount; ++k)
                EXPECT_EQ(0, std::memcmp(mips[k], t->pixels[k],
                                         size_t(ImgCalcFormatLevelBytes(IMG_FMT_ARGB8888, ds, k))))
                    << k;
            GrImageFree(mips);
        }
        // Closed in each round instead of kept, so textures do not pile up over the whole
        // reference file.
        HandleClose(d);
        HandleClose(s);
    }
    // The seeded cases reach every path.
    EXPECT_GT(logged[0], 100u);
    EXPECT_GT(logged[1], 0u);
    EXPECT_GT(logged[2], 0u);
    // Without these counts a reference file lacking such cases would pass while leaving the code
    // path untested.
    EXPECT_GT(whole, 0u);
}

TEST_F(GrTexEditTest, RegionsGrowAndReachEveryDeviceHoldingTheTexture) {
    HGrDevice d1 = Create(), d2 = Create(), d3 = Create();
    HGrTexture t = Make(IMG_FMT_ARGB8888, {64, 64}, 30);
    HGrTexture s = Make(IMG_FMT_ARGB8888, {8, 8}, 31);
    GrTexPulled p;
    // Pulling a texture marks the device as holding it. The second device never pulls t, so it
    // must get neither regions nor releases for it.
    ASSERT_TRUE(GrTexPull(Index(d1), Id(t), 0, &p));
    ASSERT_TRUE(GrTexPull(Index(d3), Id(t), 0, &p));
    auto flushAll = [&] {
        // Cleared first, so that the result holds only what this round of flushes sent.
        GrRec().Clear();
        for (HGrDevice d : {d1, d2, d3})
            GrDeviceFlush(d);
        return GrRec().Opcode(GR_DDI_TEXTURE_REGION);
    };
    GrTextureBltRect(t, 4, 4, s, kWhole, 0, 0);
    GrTextureBltRect(t, 20, 30, s, {0, 0, 4, 4}, 0, 0);
    auto regions = flushAll();
    ASSERT_EQ(regions.size(), 2u);
    // The blits changed (4, 4) to (12, 12) and (20, 30) to (24, 34). One region covering both is
    // sent: the id, then left, top, right and bottom.
    for (const auto& r : regions)
        EXPECT_EQ(r.words, (std::vector<u32>{Id(t), 4, 4, 24, 34}));
    EXPECT_EQ(regions[0].device, Index(d1));
    EXPECT_EQ(regions[1].device, Index(d3));
    EXPECT_TRUE(flushAll().empty());

    // A whole change: no region until a back end has asked again.
    GrTextureRemoveLevel(t, 1);
    GrTextureBltRect(t, 0, 0, s, kWhole, 0, 0);
    auto released = GrRec().Opcode(GR_DDI_RELEASE_ID);
    EXPECT_TRUE(flushAll().empty());
    // Removing the level makes both holders drop the id, so the blit after it sends no region. The
    // recorder still holds the flush made on the line above.
    EXPECT_EQ(GrRec().Opcode(GR_DDI_RELEASE_ID).size(), 2u);
    // Only the first device asks again and counts as a holder once more, so the next blit reaches
    // it alone.
    ASSERT_TRUE(GrTexPull(Index(d1), Id(t), 0, &p));
    EXPECT_EQ(p.size.width, 32u);
    GrTextureBltRect(t, 8, 0, s, kWhole, 0, 0);
    regions = flushAll();
    ASSERT_EQ(regions.size(), 1u);
    EXPECT_EQ(regions[0].words, (std::vector<u32>{Id(t), 8, 0, 16, 8}));

    // Callback 34 runs the whole queue whatever the budget.
    SpendBudget();
    HGrTexture big = Make(IMG_FMT_ARGB8888, {128, 128}, 32);
    HGrTexture q = Make(IMG_FMT_ARGB8888, {128, 128}, 33);
    for (u32 i = 0; i < 3; ++i)
        GrTextureBlt(q, 0, 0, big, IMG_BLT_BLEND);
    EXPECT_NE(Data(q)->opHead, nullptr);
    // The three waiting blits run inside this pull, so the back end never reads pixels older than
    // the edits asked for. Their cost is still counted, which takes the counter past 60.
    ASSERT_TRUE(GrTexPull(Index(d2), Id(q), 0, &p));
    EXPECT_EQ(Data(q)->opHead, nullptr);
    EXPECT_GT(GrTextureBudgetUsed(), 60u);
}

TEST_F(GrTexEditTest, AdjustAndUnpackReachEveryLevel) {
    HGrTexture t = Make(IMG_FMT_ARGB8888, {16, 16}, 40);
    // The same format, size and seed give the same pixels as t, so the library calls below act on
    // an equal copy.
    ImgHolder ref = ImgNoise(IMG_FMT_ARGB8888, {16, 16}, 40, 0);
    GrTextureAdjustColor(t, 0.1f, 1.2f, 0.3f, 0.9f, 1.0f);
    ImgAdjMatrix m;
    ImgAdjMatrixInit(&m);
    // Both steps gather in one matrix that is applied once, and their order matters: brightness
    // and contrast first, then hue and saturation.
    ImgAdjBrightnessContrast(&m, 0.1f, 1.2f);
    ImgAdjHueSaturation(&m, 0.3f, 0.9f, 1.0f);
    ImgAdjApply(ref.px, IMG_FMT_ARGB8888, &ref.size, ref.levels, &m);
    ImgUnpackLevels(ref.px, IMG_FMT_ARGB8888, &ref.size, ref.levels, 1);
    // The 7 must give the same result as the 1 used for the reference.
    GrTextureUnpackLevels(t, 7);
    for (u32 k = 0; k < ref.levels; ++k)
        EXPECT_EQ(Bytes(t, k), ref.Bytes(k)) << k;
    EXPECT_EQ(GrTextureBudgetUsed(), 2u);
}

// ---- sheets

std::vector<ImgRect> Leaves(const CIGrRectangleSheet& s, std::vector<u32>* used = nullptr) {
    std::vector<ImgRect> out;
    s.ForEachLeaf([&](const GrSheetNode& n) {
        out.push_back(n.rc);
        // Appended in step with the rectangles, so entry i of both lists describes the same leaf.
        // The list is not emptied here; callers reusing it have to clear it.
        if (used)
            used->push_back(n.used);
    });
    return out;
}

TEST(GrTexSheet, SplitsMergesAndFits) {
    CIGrRectangleSheet s(256, 256);
    GrSheetNode* a = s.Alloc(256, 16);
    std::vector<u32> used;
    EXPECT_EQ(Leaves(s, &used), (std::vector<ImgRect>{{0, 0, 256, 16}, {0, 16, 256, 256}}));
    EXPECT_EQ(used, (std::vector<u32>{1, 0}));
    // The 240 high free part is cut twice, first into a strip 16 high and then at column 16 within
    // it. This gives four leaves, two of them in use.
    GrSheetNode* b = s.Alloc(16, 16);
    used.clear();
    EXPECT_EQ(Leaves(s, &used), (std::vector<ImgRect>{{0, 0, 256, 16},
                                                      {0, 16, 16, 32},
                                                      {16, 16, 256, 32},
                                                      {0, 32, 256, 256}}));
    EXPECT_EQ(used, (std::vector<u32>{1, 1, 0, 0}));
    // The freed square joins the rest of its strip, and the strip then joins the free part below,
    // which leaves the two leaves from before.
    s.Free(b);
    EXPECT_EQ(Leaves(s).size(), 2u);
    s.Free(a);
    EXPECT_EQ(Leaves(s), (std::vector<ImgRect>{{0, 0, 256, 256}}));
    EXPECT_EQ(s.freeArea, s.total);

    // A 126-wide free column: a quarter of the sheet is promised without a
    // look, smaller requests are probed and the probe leaves no trace.
    GrSheetNode* c = s.Alloc(130, 256);
    ASSERT_NE(c, nullptr);
    const auto before = Leaves(s);
    // 128 * 128 is exactly a quarter of 256 * 256, so the answer is yes although the free column
    // is only 126 wide. The failing Alloc below shows that a yes is no guarantee, and callers must
    // still check for null.
    EXPECT_TRUE(s.CanFit(128, 128));
    EXPECT_EQ(s.Alloc(128, 128), nullptr);
    EXPECT_TRUE(s.CanFit(64, 64));
    // One pixel wider than the free column, and small enough in area to be really probed.
    EXPECT_FALSE(s.CanFit(127, 16));
    EXPECT_FALSE(s.CanFit(256, 200));  // more than the free area
    EXPECT_EQ(Leaves(s), before);
    EXPECT_EQ(s.freeArea, 126u * 256u);
}

TEST(GrTexSheet, RandomSequencesNeverOverlap) {
    for (u32 side : {256u, 1024u}) {
        SCOPED_TRACE(side);
        CIGrRectangleSheet s(side, side);
        // Seeded with the side, so a failing sequence can be repeated.
        std::mt19937 rng(side);
        std::vector<GrSheetNode*> live;
        for (u32 step = 0; step < 3000; ++step) {
            // Two steps in three allocate, so the sheet tends to fill up. A null from Alloc is
            // then expected and simply not recorded.
            if (live.empty() || rng() % 3 != 0) {
                u32 w = 1 + rng() % (side / 8), h = 1 + rng() % (side / 8);
                // Half of the requests are squares of 4, 8, 16 or 32, which leaves mix with odd
                // sizes.
                if (rng() % 2)
                    w = h = 1u << (2 + rng() % 4);
                if (GrSheetNode* n = s.Alloc(w, h)) {
                    ASSERT_EQ(n->rc.right - n->rc.left, w);
                    ASSERT_EQ(n->rc.bottom - n->rc.top, h);
                    live.push_back(n);
                }
            } else {
                size_t i = rng() % live.size();
                s.Free(live[i]);
                live.erase(live.begin() + long(i));
            }
            if (step % 250 != 0)
                continue;
            // One counter for each pixel of the sheet. Too slow for every step, so it is built
            // once in 250.
            std::vector<u8> cover(size_t(side) * side);
            u64 area = 0;
            for (GrSheetNode* n : live) {
                ASSERT_LE(n->rc.right, side);
                ASSERT_LE(n->rc.bottom, side);
                for (u32 y = n->rc.top; y < n->rc.bottom; ++y)
                    for (u32 x = n->rc.left; x < n->rc.right; ++x)
                        ASSERT_EQ(cover[size_t(y) * side + x]++, 0) << x << " " << y;
                area += u64(n->rc.right - n->rc.left) * (n->rc.bottom - n->rc.top);
            }
            ASSERT_EQ(s.freeArea, s.total - area);
        }
        for (GrSheetNode* n : live)
            s.Free(n);
        // Freed in the order of the list, not in reverse, and the tree must still fold back into a
        // single leaf.
        EXPECT_EQ(Leaves(s).size(), 1u);
        EXPECT_EQ(s.freeArea, s.total);
    }
}

TEST_F(GrTexEditTest, SheetAllocationsAndTheirTexture) {
    HGrDevice d = Create();
    HGrTextureSheet h = GrTextureSheetCreate({64, 64});
    EXPECT_TRUE(GrTextureSheetCanFit(h, {64, 64}));
    ImgRect rc;
    HGrTexture a = GrTextureSheetAlloc(h, {64, 32}, &rc);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(rc, (ImgRect{0, 0, 64, 32}));
    EXPECT_EQ(GrTextureSheetAlloc(h, {64, 64}, &rc), nullptr);
    HGrTexture b = GrTextureSheetAlloc(h, {64, 32}, &rc);
    EXPECT_TRUE(GrTextureSheetIsFull(h));
    HGrTexture whole = GrTextureSheetGetTexture(h);
    // The allocations are handles on the sheet's one texture, not textures of their own.
    EXPECT_EQ(Data(whole), Data(a));
    EXPECT_EQ(Data(a)->flags & (GR_TEX_EDITABLE | GR_TEX_TARGET), GR_TEX_EDITABLE | GR_TEX_TARGET);
    // Closing an allocation's handle is what gives its rectangle back to the sheet.
    HandleClose(b);
    EXPECT_FALSE(GrTextureSheetIsFull(h));
    // The sheet goes first: its live allocation keeps only its record.
    HandleClose(h);
    HandleClose(whole);
    EXPECT_EQ(GrTextureLiveCount(), 1u);
    HandleClose(a);
    EXPECT_EQ(GrTextureLiveCount(), 0u);

    // Pixels blitted into a rectangle are what the back end pulls there.
    GrTextureSheet* fonts = GrTextureSheetNew({32, 32}, IMG_FMT_ARGB8888, GR_TEX_ONE_LEVEL);
    ImgHolder first = ImgNoise(IMG_FMT_ARGB8888, {16, 16}, 50, 1);
    ImgHolder second = ImgNoise(IMG_FMT_ARGB8888, {16, 8}, 51, 1);
    CIGrTextureRef* r1 = GrTextureSheetAllocBlt(fonts, {16, 16}, first.px, IMG_FMT_ARGB8888,
                                                first.size, 1, &rc);
    ASSERT_NE(r1, nullptr);
    ImgRect rc2;
    // The image is 16 wide but only 8x8 is asked for, so just its left half may arrive in the
    // sheet.
    CIGrTextureRef* r2 = GrTextureSheetAllocBlt(fonts, {8, 8}, second.px, IMG_FMT_ARGB8888,
                                                second.size, 1, &rc2);
    ASSERT_NE(r2, nullptr);
    GrTexPulled p;
    ASSERT_TRUE(GrTexPull(Index(d), GrTextureRefGetId(r1), 0, &p));
    EXPECT_EQ(p.size.width, 32u);
    EXPECT_EQ(p.levels, 1u);
    std::vector<u32> px(32 * 32);
    std::memcpy(px.data(), p.level[0].data(), px.size() * 4);
    // Steps by the image's own width, not the rectangle's, which differ for the second image.
    auto at = [&](const ImgHolder& h, u32 x, u32 y) {
        u32 v;
        std::memcpy(&v, h.px[0] + (size_t(y) * h.size.width + x) * 4, 4);
        return v;
    };
    for (u32 y = 0; y < 32; ++y)
        for (u32 x = 0; x < 32; ++x) {
            // Pixels outside both rectangles were never written and must read as zero.
            u32 want = 0;
            if (x >= rc.left && x < rc.right && y >= rc.top && y < rc.bottom)
                want = at(first, x - rc.left, y - rc.top);
            else if (x >= rc2.left && x < rc2.right && y >= rc2.top && y < rc2.bottom)
                want = at(second, x - rc2.left, y - rc2.top);
            ASSERT_EQ(px[y * 32 + x], want) << x << " " << y;
        }
    // The other order from the one above: here the allocations go before their sheet.
    r1->Release();
    r2->Release();
    GrTextureSheetDelete(fonts);
    GrTextureSheetDelete(nullptr);
}

}  // namespace
