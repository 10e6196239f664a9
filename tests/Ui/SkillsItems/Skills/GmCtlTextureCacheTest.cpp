/*
 * Exercises the skill texture cache through fake texture operations, so no device or art file is
 * needed. kFake records in g_opens which files were opened, how many conversion targets were made
 * and how many handles are open, and the tests compare that with the uses, count and order the
 * cache reports. The fixture gives each test clean counters and a new cache, and ends by checking
 * that no handle is left open. Handles and uses are separate debts: HandleClose settles the first,
 * Release the second.
 */
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "Ui/SkillsItems/Skills/GmCtlTextureCache.h"

namespace {

// A texture that knows what it was made from; a conversion keeps its source.
struct FakeTexture : RefObject {
    u32 fileId = 0;
    bool converted = false;
    ImgPixelFormat format = 0;
    ImgSize size{};
};

// live goes up whenever a handle is made and down when one is closed, so it must be back at zero
// once everyone has let go.
struct Opens {
    std::map<u32, u32> byId;
    u32 created = 0, live = 0;
};
Opens g_opens;

void OnClose(HandleRecord*) {
    --g_opens.live;
}
// Counts the first handle here and further ones in the last callback, since each ends in its own
// OnClose. Without that second count live would wrap below zero.
HGrTexture Make(FakeTexture* t) {
    ++g_opens.live;
    return HandleCreate(t, "HGrTexture", 0, OnClose, [](HandleRecord*, HandleRecord*) { ++g_opens.live; });
}
FakeTexture* Of(HGrTexture h) {
    return static_cast<FakeTexture*>(HandleLookup(h, 0));
}

// The entries are positional: open a file, create a conversion target, convert. The last copies
// only the file id, so a converted texture can still be traced to its source.
const GmCtlTextureOps kFake = {
    [](u32 fileId, u32 flags) {
        EXPECT_EQ(flags, 0x30u);
        ++g_opens.byId[fileId];
        auto* t = new FakeTexture;
        t->fileId = fileId;
        return Make(t);
    },
    [](ImgPixelFormat format, const ImgSize& size, u32 flags) {
        EXPECT_EQ(flags, 0x30u);
        ++g_opens.created;
        auto* t = new FakeTexture;
        t->converted = true;
        t->format = format;
        t->size = size;
        return Make(t);
    },
    [](HGrTexture dst, HGrTexture src) { Of(dst)->fileId = Of(src)->fileId; },
};

class TextureCache : public ::testing::Test {
protected:
    // The operations go in before the cache is created. The threadsafe style runs each death test
    // in a re-executed child process, so the call that dies leaves the parent's cache untouched.
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        g_opens = {};
        GmCtlTextureSetOps(&kFake);
        cache = GmCtlTextureCacheCreate();
    }
    // The cache goes before the count is checked, because its entries hold handles too. A test
    // must release its uses first, as destroying a cache with an entry in use is fatal.
    void TearDown() override {
        if (cache)
            GmCtlTextureCacheDestroy(cache);
        EXPECT_EQ(g_opens.live, 0u);
        GmCtlTextureSetOps(nullptr);
    }
    std::vector<u32> Order() const {
        std::vector<u32> ids(GmCtlTextureCacheCount(cache));
        GmCtlTextureCacheOrder(cache, ids.data(), u32(ids.size()));
        return ids;
    }
    GmCtlTextureCache* cache = nullptr;
};

TEST_F(TextureCache, AcquiresShareOneTextureAndReleasedEntriesStay) {
    HGrTexture a = nullptr, b = nullptr;
    GmCtlTextureCacheAcquire(cache, 7, &a);
    GmCtlTextureCacheAcquire(cache, 7, &b);
    EXPECT_EQ(Of(a), Of(b));
    EXPECT_EQ(g_opens.byId[7], 1u);
    EXPECT_EQ(GmCtlTextureCacheUses(cache, 7), 2);
    HGrTexture got = nullptr;
    GmCtlTextureCacheGet(cache, 7, &got);
    EXPECT_EQ(Of(got), Of(a));
    EXPECT_EQ(GmCtlTextureCacheUses(cache, 7), 2);
    for (HGrTexture h : {a, b, got})
        HandleClose(h);
    // Closing the handles did not lower the uses: each Acquire needs its own Release. At zero uses
    // the entry stays cached, and a further Release is fatal.
    GmCtlTextureCacheRelease(cache, 7);
    GmCtlTextureCacheRelease(cache, 7);
    EXPECT_EQ(GmCtlTextureCacheUses(cache, 7), 0);
    EXPECT_EQ(GmCtlTextureCacheCount(cache), 1u);
    EXPECT_DEATH(GmCtlTextureCacheRelease(cache, 7), "");
    EXPECT_DEATH(GmCtlTextureCacheGet(cache, 7, &got), "");  // nobody holds it
    EXPECT_DEATH(GmCtlTextureCacheGet(cache, 8, &got), "");
    EXPECT_DEATH(GmCtlTextureCacheRelease(cache, 8), "");
    // Acquire accepts a null out pointer and then only takes a use; Get does not, even while the
    // entry is held.
    GmCtlTextureCacheAcquire(cache, 7, nullptr);
    EXPECT_DEATH(GmCtlTextureCacheGet(cache, 7, nullptr), "");
    GmCtlTextureCacheRelease(cache, 7);
    EXPECT_EQ(g_opens.byId[7], 1u);
}

TEST_F(TextureCache, TrimFreesLeastRecentUnusedAndSkipsHeldOnes) {
    // Ids 1-150 in order of first use; two in five stay held (60 in use).
    std::vector<u32> held;
    for (u32 id = 1; id <= 150; ++id) {
        const bool hold = id % 5 == 0 || id % 5 == 2;
        GmCtlTextureCacheAcquire(cache, id, nullptr);
        if (hold)
            held.push_back(id);
        else
            GmCtlTextureCacheRelease(cache, id);
    }
    ASSERT_EQ(held.size(), 60u);
    GmCtlTextureCacheTrim(cache, 150);
    GmCtlTextureCacheTrim(cache, 200);
    EXPECT_EQ(GmCtlTextureCacheCount(cache), 150u);

    GmCtlTextureCacheTrim(cache, 100);
    // The 50 unused entries freed are the least recent: ids up to 83.
    std::vector<u32> expect;
    // Three ids in each five are unused, so the 16 groups up to 80 give 48, and 81 and 83 make 50.
    u32 freed = 0;
    for (u32 id = 1; id <= 150; ++id) {
        const bool hold = id % 5 == 0 || id % 5 == 2;
        if (!hold && freed < 50) {
            ++freed;
            continue;
        }
        expect.push_back(id);
    }
    EXPECT_EQ(Order(), expect);

    // Only held entries and 40 unused are left; a trim to 10 frees the 40
    // and keeps all 60 held, in their order.
    GmCtlTextureCacheTrim(cache, 10);
    EXPECT_EQ(Order(), held);
    for (u32 id : held)
        GmCtlTextureCacheRelease(cache, id);
}

TEST_F(TextureCache, RecencyMovesOnlyWithAHandle) {
    for (u32 id : {1u, 2u, 3u})
        GmCtlTextureCachePreload(cache, id);
    EXPECT_EQ(Order(), (std::vector<u32>{1, 2, 3}));
    EXPECT_EQ(GmCtlTextureCacheUses(cache, 1), 0);

    GmCtlTextureCachePreload(cache, 1);  // cached: neither count nor place change
    EXPECT_EQ(GmCtlTextureCacheUses(cache, 1), 0);
    EXPECT_EQ(Order(), (std::vector<u32>{1, 2, 3}));

    // Without an out pointer a use is taken but the entry keeps its place. Asking for a handle
    // moves it to the recent end, through Acquire for 2 and Get for 1.
    GmCtlTextureCacheAcquire(cache, 1, nullptr);
    EXPECT_EQ(Order(), (std::vector<u32>{1, 2, 3}));
    HGrTexture h = nullptr;
    GmCtlTextureCacheAcquire(cache, 2, &h);
    EXPECT_EQ(Order(), (std::vector<u32>{1, 3, 2}));
    HandleClose(h);
    GmCtlTextureCacheGet(cache, 1, &h);
    EXPECT_EQ(Order(), (std::vector<u32>{3, 2, 1}));
    HandleClose(h);
    GmCtlTextureCacheRelease(cache, 1);
    GmCtlTextureCacheRelease(cache, 2);
    EXPECT_EQ(g_opens.byId.size(), 3u);
}

TEST_F(TextureCache, ConversionAppliesToLaterEntriesOnly) {
    HGrTexture before = nullptr, after = nullptr, again = nullptr;
    GmCtlTextureCacheAcquire(cache, 10, &before);
    const GmCtlTextureConversion record{15, 64, 64};
    GmCtlTextureCacheSetConversion(cache, &record);
    // Id 10 is already cached, so it is handed out unconverted; 11 is new and goes through create
    // and convert.
    GmCtlTextureCacheAcquire(cache, 10, &again);
    GmCtlTextureCacheAcquire(cache, 11, &after);
    EXPECT_FALSE(Of(before)->converted);
    EXPECT_EQ(Of(again), Of(before));
    ASSERT_TRUE(Of(after)->converted);
    EXPECT_EQ(Of(after)->fileId, 11u);
    EXPECT_EQ(Of(after)->format, 15);
    EXPECT_EQ(Of(after)->size.width, 64u);
    EXPECT_EQ(Of(after)->size.height, 64u);
    EXPECT_EQ(g_opens.created, 1u);

    GmCtlTextureCacheSetConversion(cache, nullptr);
    GmCtlTextureCachePreload(cache, 12);
    EXPECT_EQ(g_opens.created, 1u);
    for (HGrTexture h : {before, after, again})
        HandleClose(h);
    GmCtlTextureCacheRelease(cache, 10);
    GmCtlTextureCacheRelease(cache, 10);
    GmCtlTextureCacheRelease(cache, 11);
}

TEST_F(TextureCache, DestroyWithAnEntryInUseIsFatal) {
    GmCtlTextureCacheAcquire(cache, 5, nullptr);
    // The destroy runs in the child process, so the cache still exists here and its use must be
    // released before TearDown.
    EXPECT_DEATH(GmCtlTextureCacheDestroy(cache), "");
    GmCtlTextureCacheRelease(cache, 5);
}

TEST_F(TextureCache, ManyEntriesGrowTheTableAndStayFindable) {
    for (u32 id = 1; id <= 2000; ++id)
        GmCtlTextureCachePreload(cache, id * 7919u);
    for (u32 id = 1; id <= 2000; ++id)
        ASSERT_EQ(GmCtlTextureCacheUses(cache, id * 7919u), 0) << id;
    // Zero means cached with no users, -1 not cached; 3 is no multiple of 7919, so it was never
    // added.
    EXPECT_EQ(GmCtlTextureCacheUses(cache, 3), -1);
    EXPECT_EQ(g_opens.byId.size(), 2000u);
}

TEST_F(TextureCache, SharedInstanceLivesFromFirstUserToLast) {
    ASSERT_EQ(GmCtlSharedTextureCache(), nullptr);
    EXPECT_DEATH(GmCtlSharedTextureCacheRelease(), "");
    EXPECT_DEATH(GmCtlSharedTextureCacheTrim(), "");
    GmCtlTextureCache* first = GmCtlSharedTextureCacheAcquire();
    EXPECT_EQ(GmCtlSharedTextureCacheAcquire(), first);
    EXPECT_EQ(GmCtlSharedTextureCacheUsers(), 2u);

    // An empty list may come with a null pointer; a count without a list is fatal.
    GmCtlSharedTextureCachePreload(0, nullptr);
    EXPECT_DEATH(GmCtlSharedTextureCachePreload(2, nullptr), "");
    std::vector<u32> ids;
    for (u32 id = 1; id <= 120; ++id)
        ids.push_back(id);
    GmCtlSharedTextureCachePreload(u32(ids.size()), ids.data());
    EXPECT_EQ(GmCtlTextureCacheCount(first), 120u);
    // The shared trim takes no limit and stops at 100: of 120 unused entries the oldest 20 go, so
    // 21 is the first one left.
    GmCtlSharedTextureCacheTrim();
    EXPECT_EQ(GmCtlTextureCacheCount(first), 100u);
    EXPECT_EQ(GmCtlTextureCacheUses(first, 20), -1);
    EXPECT_EQ(GmCtlTextureCacheUses(first, 21), 0);

    GmCtlSharedTextureCacheRelease();
    EXPECT_EQ(GmCtlSharedTextureCache(), first);
    GmCtlSharedTextureCacheRelease();
    EXPECT_EQ(GmCtlSharedTextureCache(), nullptr);
    EXPECT_EQ(GmCtlSharedTextureCacheUsers(), 0u);
}

}  // namespace
