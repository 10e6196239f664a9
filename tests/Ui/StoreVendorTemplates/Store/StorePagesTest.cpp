// The start page, the promotion page, the shop's product list with its tiles,
// the promotion banners and the field markers on real frames, with a test
// host answering for the store window (its session, shop and product
// broadcasts) and a sale test the tests choose.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Base/os/File.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlImageList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrText.h"
#include "Net/Login/Gc.h"
#include "Text/TextLang.h"
#include "Ui/Pregame/UiApi.h"
#include "Ui/StoreVendorTemplates/Store/StoreFile.h"
#include "Ui/StoreVendorTemplates/Store/StorePages.h"
#include "Ui/StoreVendorTemplates/Store/StoreProducts.h"
#include "Ui/StoreVendorTemplates/Store/StoreSession.h"
#include "Ui/StoreVendorTemplates/Store/StoreTabs.h"
#include "Ui/StoreVendorTemplates/Store/StoreWindow.h"
#include "tests/Engine/Controls/CtlTestKit.h"
#include "tests/TestOracle.h"
#include "tests/Ui/StoreVendorTemplates/Store/StoreStringsKit.h"

namespace storepagestest {

namespace {

// Tests that use this script write one request per line, "featured", "banner" or "band" followed
// by numbers, and expect one answer line for each in the same order, so answers are matched to
// cases by index.
constexpr const char* kOracle = "tests/Ui/StoreVendorTemplates/Store/store_pages_oracle.py";

// What the store window would answer and what reached it.
struct Host {
    // HostProc hands out a pointer to this object, so a test sets up the store by changing its
    // fields before it creates the page that will ask for them.
    StoreSession session;
    // Shop and product broadcasts share one log, as "shop 1" or "product 73", so a test checks
    // their order as well as their content.
    std::vector<std::string> broadcasts;
    std::vector<std::string> sounds;
    std::set<u32> sold;  // the sale test's yes
    // Overrides the sold set: while it is true every product gets a yes, whatever the set holds.
    bool sellAll = false;
    // Counts each question to the sale test. A list asks about its products when it is rebuilt, so
    // a count that stays at 0 shows that no rebuild took place.
    u32 saleAsks = 0;
};
// The callbacks below are plain functions without a user pointer, so they reach the running test's
// Host through this. It must be set before anything can call them and stay set until the frames
// are gone.
Host* s_host;

// Plays the store window. It answers the session request by writing a pointer through l, logs the
// two broadcasts with their number from w, and leaves other messages to the default procedure.
u32 HostProc(const FrMessage* m, FrParam w, FrParam l) {
    switch (m->id) {
    case STORE_BC_GET_SESSION:
        if (l)
            *reinterpret_cast<StoreSession**>(l) = &s_host->session;
        return 0;
    case STORE_BC_ENTER_SHOP: s_host->broadcasts.push_back("shop " + std::to_string(w)); return 0;
    case STORE_BC_PRODUCT_SHOWN: s_host->broadcasts.push_back("product " + std::to_string(w)); return 0;
    default: return FrFrameDefProc(m, w, l);
    }
}

// Installed by the tests that want products on sale; without it the store's own test answers no.
// It counts the question before answering, so refused products count too.
u32 HostSaleTest(u32 product) {
    ++s_host->saleAsks;
    return s_host->sellAll || s_host->sold.count(product) ? 1 : 0;
}

// Logs the sound as its file id in decimal, which lets a test compare it with
// STORE_CLICK_SOUND_FILE without knowing the name.
void HostSound(const char16_t* name, u32) { s_host->sounds.push_back(std::to_string(FileNameToId(name))); }
// Takes the place of the store file requester and drops each request, so the tests run without any
// file being fetched.
void NoRequests(u32, const u32*, u32) {}

// GoogleTest builds a new fixture object for each test, so session fields, logs and counters start
// out fresh. The hooks set in SetUp are global, however, and must be taken back in TearDown.
class StorePagesTest : public ctltest::CtlTest {
protected:
    Host host;
    // A member and not a local of SetUp, because its address is given to UiSetNeighbours and has
    // to stay good until TearDown withdraws it.
    UiNeighbours neighbours{};

    void SetUp() override {
        CtlTest::SetUp();
        storestringskit::StoreUseStrings(m_archive);
        ConstStoreIndexBuild();
        // Comes before the host frame is created and subscribed, because from then on a broadcast
        // can reach HostProc, which uses this pointer unchecked.
        s_host = &host;
        StoreFileSetRequester(NoRequests);
        // Starts from a copy of the default neighbours and replaces just the sound entry, so the
        // other entries keep their usual behaviour.
        neighbours = *UiDefaultNeighbours();
        neighbours.sndPlay = HostSound;
        UiSetNeighbours(&neighbours);
        // Without this frame and its three subscriptions, pages would get no session and the
        // broadcast log would stay empty.
        const FrHandle h = FrFrameCreate(Parent(), 0, 77, HostProc, 0, nullptr);
        for (u32 id : {STORE_BC_GET_SESSION, STORE_BC_ENTER_SHOP, STORE_BC_PRODUCT_SHOWN})
            FrFrameSubscribe(h, id);
    }
    void TearDown() override {
        // Takes back the sale test too, although SetUp does not install one: tests do so
        // themselves, and the next test may count on the store's own answer.
        StoreSetSaleTest(nullptr);
        UiSetNeighbours(nullptr);
        StoreFileClear();
        StoreFileSetRequester(nullptr);
        CtlTest::TearDown();
        // Cleared after the base class has torn down its part, so a callback that arrives during
        // that step still finds the host.
        s_host = nullptr;
    }

    // Plays time forward: each step broadcasts dt seconds by address and then runs a layout pass,
    // so geometry read afterwards reflects the last step.
    void Update(float dt, int steps = 1) {
        for (int k = 0; k < steps; ++k) {
            FrMsgBroadcastInternal(FR_MSG_UPDATE, reinterpret_cast<FrParam>(&dt), 0);
            FrRectRelayoutPass();
        }
    }

    // Returns the ids in list order by asking for the first item and then for the one after the
    // last id seen. An empty list gives an empty vector.
    static std::vector<u32> Items(FrHandle list) {
        std::vector<u32> ids;
        u32 id = 0;
        FrHandle item = 0;
        CtlFrameListGetRelative(list, CTL_FRAMELIST_FIRST, 0, &item, &id);
        // The limit of 200 ends the walk even if the list kept handing out items, so a broken
        // order shows up as a wrong result and not as a hang.
        while (item && ids.size() < 200) {
            ids.push_back(id);
            const u32 at = id;
            // Reset before each call, so that a call which finds no further item and writes
            // nothing ends the loop.
            item = 0;
            CtlFrameListGetRelative(list, CTL_FRAMELIST_AFTER, at, &item, &id);
        }
        return ids;
    }

    // Sends the mouse-down straight to the frame, without any hit test or release. The coordinates
    // are those of the frame pressed, as the promotion page test relies on when it aims at a
    // child's position.
    void Press(FrHandle f, u32 button, float x = 5, float y = 5) {
        FrMouseMsg press{button, 0, x, y, 1, 0, 0};
        FrMsgSendTop(FrHandleToRecord(f), FR_MSG_MOUSE_DOWN, reinterpret_cast<FrParam>(&press), 0);
    }

    static u32 Variant() { return ConstStoreVariant(u32(GcGetHomeRegion()), TextGetLanguage()); }
    // A record with variant 0 fits every region and language; any other value must equal the
    // variant of the current ones.
    static bool RightVariant(u32 product) {
        const u32 v = StoreRecordVariant(ConstStoreGet(product));
        return v == 0 || v == Variant();
    }
};

// ------------------------------------------------------------------ featured offer

TEST(StoreFeaturedTest, IndexProductAndListFollowTheFirstMatchingFlag) {
    // Combining each of the 17 flags with each, itself included, covers single flags and all
    // pairs. With zero and all bits set that makes 291 flag values, tried under three feature
    // values, so 873 cases before the random ones.
    const u32 kFlags[] = {4,    8,     32,     64,     128,     256,     512,     1024,   2048,
                          4096, 8192,  0x4000, 0x8000, 0x10000, 0x20000, 0x40000, 0x80000};
    std::vector<std::pair<u32, u32>> cases;
    for (u32 features : {0u, 0x20000u, 0xFFFFFFFFu}) {
        cases.push_back({0, features});
        cases.push_back({0xFFFFFFFF, features});
        for (u32 a : kFlags)
            for (u32 b : kFlags)
                cases.push_back({a | b, features});
    }
    // The fixed seed gives the same 2000 cases on every run. Joining two draws with a bitwise and
    // leaves each bit set about one time in four, so the first matching flag varies more than it
    // would with dense values.
    std::mt19937 random(319);
    for (int k = 0; k < 2000; ++k)
        cases.push_back({u32(random()) & u32(random()), random() & 1 ? 0x20000u : 0u});
    std::ostringstream in;
    for (const auto& c : cases)
        in << "featured " << c.first << " " << c.second << "\n";
    // Starts at a failing value, so a script that was not run cannot pass for a success. The line
    // count is checked next, before want is indexed.
    int status = -1;
    const auto want = TestOracleLines(kOracle, in.str(), &status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(want.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto [flags, features] = cases[i];
        // Builds the line in the script's format: index, product, then the list slots, separated
        // by single blanks. The list depends on the flags alone, not on the features.
        std::string got = std::to_string(StoreFeaturedIndex(flags, features)) + " " +
                          std::to_string(StoreFeaturedProduct(flags, features));
        for (u32 k = 0; k < STORE_FEATURED_SLOTS; ++k)
            got += " " + std::to_string(StoreFeaturedList(flags)[k]);
        ASSERT_EQ(got, want[i]) << std::hex << flags << " " << features;
    }
}

TEST_F(StorePagesTest, TheFeaturedOfferEntersItsProductsShopOrDoesNothing) {
    // Flag 32 offers product 73 and flag 256 product 17. The shop number is the low byte of the
    // product's category and must be sent before the product. The last case has flags set, yet a
    // press must still send nothing.
    const struct {
        u32 flags;
        std::vector<std::string> want;
    } kCases[] = {
        {32, {"shop " + std::to_string(ConstStoreGet(73)->category & 0xFF), "product 73"}},
        {256, {"shop " + std::to_string(ConstStoreGet(17)->category & 0xFF), "product 17"}},
        {0, {}},
        {2048 | 4096, {}},
    };
    for (const auto& c : kCases) {
        host.session.promotionFlags = c.flags;
        host.broadcasts.clear();
        const FrHandle page = Control(Parent(), StoreStartPageProc, 0, 0, "start", {0, 0, 1024, 700});
        // Child 0 is the featured offer, and its user data holds the index that StoreFeaturedIndex
        // gives for the session's flags with no features set.
        const FrHandle featured = FrFrameGetChild(page, 0);
        ASSERT_TRUE(featured);
        EXPECT_EQ(FrFrameGetUserData(featured), StoreFeaturedIndex(c.flags, 0)) << c.flags;
        Press(featured, 0);
        EXPECT_EQ(host.broadcasts, c.want) << c.flags;
        // Other buttons do nothing.
        host.broadcasts.clear();
        Press(featured, 1);
        EXPECT_TRUE(host.broadcasts.empty());
        FrFrameDestroy(page);
    }
}

// ------------------------------------------------------------------ lists

TEST_F(StorePagesTest, ShopEntriesListTheSoldProductsOfTheRightVariantInOrder) {
    // Builds a new start page under the given flags and returns the product ids of its two
    // entries: [0] the start list, [1] the featured list. Child 2 of the page is a view, its
    // content holds the entries, and child 1 of an entry is the list of tiles.
    auto entries = [&](u32 flags) {
        host.session.promotionFlags = flags;
        const FrHandle page = Control(Parent(), StoreStartPageProc, 0, 0, "start", {0, 0, 1024, 700});
        const FrHandle list = CtlViewGetContent(FrFrameGetChild(page, 2));
        std::vector<std::vector<u32>> out;
        for (u32 k = 0; k < 2; ++k) {
            const FrHandle entry = CtlFrameListGetItem(list, k);
            // An ASSERT macro cannot be used here because it returns without a value and this
            // lambda returns a vector. A missing entry is therefore reported and read as empty.
            EXPECT_TRUE(entry) << k;
            out.push_back(entry ? Items(FrFrameGetChild(entry, 1)) : std::vector<u32>{});
        }
        EXPECT_EQ(Items(list), (std::vector<u32>{0, 1}));
        FrFrameDestroy(page);
        return out;
    };

    // The store's own sale test answers no: both entries stay empty.
    const auto none = entries(0);
    EXPECT_TRUE(none[0].empty() && none[1].empty());

    // A session answering yes for everything: the lists in their order, less
    // the products of another variant; a yes for some only: just those.
    StoreSetSaleTest(HostSaleTest);
    host.sellAll = true;
    std::vector<u32> start, otherVariant;
    for (u32 p : g_storeStartList)
        (RightVariant(p) ? start : otherVariant).push_back(p);
    // Without a product to leave out, the comparison below would pass even if the page ignored
    // variants altogether.
    EXPECT_FALSE(otherVariant.empty()) << "the start list has no product of another variant to skip";
    EXPECT_EQ(entries(0)[0], start);
    for (u32 flags : {0u, 2048u, 4096u, 8192u, 0x4000u, 0x10000u}) {
        std::vector<u32> featured;
        // The range check must come first: a slot can hold a filler such as 100, and RightVariant
        // would look that up as a product record.
        for (u32 k = 0; k < STORE_FEATURED_SLOTS; ++k)
            if (const u32 p = StoreFeaturedList(flags)[k]; p < STORE_PRODUCTS && RightVariant(p))
                featured.push_back(p);
        EXPECT_EQ(entries(flags)[1], featured) << flags;
    }
    EXPECT_LE(entries(4096)[1].size(), 3u) << "slots of 100 add nothing";
    host.sellAll = false;
    // Given in reverse and kept in a set ordered by id, yet the page must show start[0] before
    // start[2]: the order comes from the start list, not from the sale test.
    host.sold = {start[2], start[0]};
    EXPECT_EQ(entries(0)[0], (std::vector<u32>{start[0], start[2]}));

    // Tiles of the start list are large; the featured ones are not compact.
    host.sellAll = true;
    const FrHandle page = Control(Parent(), StoreStartPageProc, 0, 0, "start", {0, 0, 1024, 700});
    const FrHandle list = CtlViewGetContent(FrFrameGetChild(page, 2));
    const FrHandle tile = CtlFrameListGetItem(FrFrameGetChild(CtlFrameListGetItem(list, 0), 1), start[0]);
    ASSERT_TRUE(tile);
    EXPECT_TRUE(FrFrameTestStyle(tile, STORE_TILE_LARGE | STORE_TILE_COMPACT));
    EXPECT_TRUE(FrFrameGetChild(tile, 0) && FrFrameGetChild(tile, 1));
    EXPECT_FALSE(FrFrameGetChild(tile, 3)) << "compact tiles have no icon";
}

TEST_F(StorePagesTest, TheShopListRebuildsOnlyForAnotherShopSortsByRankAndKeepsItsScroll) {
    // Child 0 is the scrolling view; its content is the product list and its extra frame the
    // status text.
    const FrHandle shopList = Control(Parent(), StoreProductListProc, 0, 0, "list", {0, 0, 600, 300});
    const FrHandle view = FrFrameGetChild(shopList, 0);
    ASSERT_TRUE(view);
    const FrHandle list = CtlViewGetContent(view);
    const FrHandle status = CtlViewGetExtra(view);
    ASSERT_TRUE(list && status);
    // 120 steps of a sixtieth of a second, two seconds in all, let the slide end and the list be
    // rebuilt on the way.
    auto settle = [&] { Update(1.0f / 60, 120); };
    std::vector<u32> group1;
    for (u32 p = 0; p < STORE_PRODUCTS; ++p)
        if (StoreRecordGroup(ConstStoreGet(p)) == 1)
            group1.push_back(p);

    // The store's own sale test: the shop's list stays empty.
    FrMsgBroadcast(STORE_BC_SHOP_ENTERED, 1, 0);
    settle();
    EXPECT_TRUE(Items(list).empty());

    StoreSetSaleTest(HostSaleTest);
    host.sellAll = true;
    // Shop 1 is already the one shown, so entering it again would not rebuild. Going to shop 0
    // first makes the next entry a real change.
    FrMsgBroadcast(STORE_BC_SHOP_ENTERED, 0, 0);
    settle();
    FrMsgBroadcast(STORE_BC_SHOP_ENTERED, 1, 0);
    // Reset after the broadcast and before the updates, so the count covers the rebuild that
    // happens during the slide: one question for each product of the group.
    host.saleAsks = 0;
    settle();
    EXPECT_EQ(host.saleAsks, group1.size());
    std::vector<u32> items = Items(list);
    // Compares the content without regard to order but with duplicates counted. The loop after it
    // checks the order, where products of equal rank may stand either way round.
    EXPECT_EQ(std::multiset<u32>(items.begin(), items.end()), std::multiset<u32>(group1.begin(), group1.end()));
    for (size_t k = 1; k < items.size(); ++k)
        EXPECT_LE(StoreSortRank(items[k - 1]), StoreSortRank(items[k])) << items[k - 1] << " before " << items[k];

    // The shop already shown: no rebuild, no slide.
    host.saleAsks = 0;
    FrMsgBroadcast(STORE_BC_SHOP_ENTERED, 1, 0);
    settle();
    EXPECT_EQ(host.saleAsks, 0u);
    FrPoint at{};
    FrFrameGetGeometry(view, &at, nullptr, nullptr, nullptr);
    // The resting place of the view. Reading it here shows that the repeated entry left no slide
    // behind.
    EXPECT_NEAR(at.x, 10.0f, 1e-4);
    EXPECT_NEAR(at.y, 0.0f, 0.2f);

    // Emptying the cart rebuilds but keeps the scroll position.
    Deliver();
    Paint();
    // The position is read back and not taken to be 40, as the comparisons below need the value
    // the view really holds.
    CtlViewSetScrollY(view, 40);
    CtlViewBarState before{};
    CtlViewGetScrollY(view, &before);
    ASSERT_GT(before.pos, 0) << "the list must be long enough to scroll";
    host.saleAsks = 0;
    FrMsgBroadcast(STORE_BC_REMOVED, 0xFFFFFFFF, 0);
    // Checked without settling first: unlike a change of shop, this rebuild is done by the time
    // the broadcast returns.
    EXPECT_EQ(host.saleAsks, group1.size());
    CtlViewBarState after{};
    CtlViewGetScrollY(view, &after);
    EXPECT_EQ(after.pos, before.pos);
    FrMsgBroadcast(STORE_BC_ACCOUNT_DATA, 0, 0);
    CtlViewGetScrollY(view, &after);
    EXPECT_EQ(after.pos, before.pos);

    // Another shop slides the list and hides the status text until it is rebuilt.
    FrMsgBroadcast(STORE_BC_SHOP_ENTERED, 0, 0);
    // Two short steps are enough to catch the view on its way, well before settle lets it come to
    // rest. A negative y is further down.
    Update(1.0f / 60, 2);
    FrFrameGetGeometry(view, &at, nullptr, nullptr, nullptr);
    EXPECT_LT(at.y, -0.5f) << "the view slides down while the list changes";
    settle();
    EXPECT_NE(Items(list), items);
}

TEST_F(StorePagesTest, ATileHighlightsItsProductUnlessCompactAndEntersItsShopOnAClick) {
    const u32 product = g_storeStartList[3];
    // All four combinations of the two style bits, to show that only the compact bit decides
    // whether a tile has its icon, child 3, and its highlight, child 2.
    for (u32 style : {0u, STORE_TILE_LARGE, STORE_TILE_COMPACT, STORE_TILE_COMPACT | STORE_TILE_LARGE}) {
        const bool compact = style & STORE_TILE_COMPACT;
        const FrHandle tile =
            FrFrameCreate(Parent(), style, 5, StoreProductTileProc, FrParam(product), nullptr);
        FrFrameSetRect(tile, {0, 0}, {400, 250});
        // Starts at a value that is not the tile's product, so a message left unanswered would
        // show.
        u32 id = 999;
        FrFrameSend(tile, STORE_TILE_GET_ID, reinterpret_cast<FrParam>(&id), 0);
        EXPECT_EQ(id, product);
        EXPECT_EQ(FrFrameGetChild(tile, 3) != 0, !compact) << style;
        const FrHandle image = FrFrameGetChild(tile, 0);
        ASSERT_TRUE(image);
        EXPECT_EQ(FrFrameGetChild(FrFrameGetParent(image), 0), image);

        // The highlight frame exists only while the last product named is the tile's own: naming
        // it creates child 2, naming another removes it. The broadcast further down must have the
        // same effect as this direct message.
        FrFrameSend(tile, STORE_TILE_HIGHLIGHT, product, 0);
        EXPECT_EQ(FrFrameGetChild(tile, 2) != 0, !compact) << style;
        FrFrameSend(tile, STORE_TILE_HIGHLIGHT, product + 1, 0);
        EXPECT_FALSE(FrFrameGetChild(tile, 2)) << style;
        FrMsgBroadcast(STORE_BC_PRODUCT_SHOWN, product, 0);
        EXPECT_EQ(FrFrameGetChild(tile, 2) != 0, !compact) << style;
        FrMsgBroadcast(STORE_BC_PRODUCT_SHOWN, 7777, 0);
        EXPECT_FALSE(FrFrameGetChild(tile, 2)) << style;

        host.broadcasts.clear();
        host.sounds.clear();
        // Button 1 must do nothing. Button 0 sends the shop before the product and plays one
        // click, as the logs cleared just above show.
        Press(tile, 1);
        EXPECT_TRUE(host.broadcasts.empty());
        Press(tile, 0);
        EXPECT_EQ(host.broadcasts, (std::vector<std::string>{
                                       "shop " + std::to_string(ConstStoreGet(product)->category & 0xFF),
                                       "product " + std::to_string(product),
                                   }));
        EXPECT_EQ(host.sounds, std::vector<std::string>{std::to_string(STORE_CLICK_SOUND_FILE)});
        FrFrameDestroy(tile);
    }

    // Picture sizes by product and kind.
    const struct {
        u32 product;
        FrSize size;
    } kSizes[] = {{54, {230, 230}}, {37, {185, 256}}, {42, {185, 256}}, {56, {256, 256}}};
    for (const auto& s : kSizes) {
        const FrSize got = StoreProductImageSize(ConstStoreGet(s.product));
        EXPECT_EQ(got.width, s.size.width) << s.product;
        EXPECT_EQ(got.height, s.size.height) << s.product;
    }
    // The products with sizes of their own are left out; for the rest the kind decides the width:
    // 185 for kinds 1 and 3, otherwise 256.
    for (u32 p = 0; p < STORE_PRODUCTS; ++p) {
        if (p == 54 || p == 56 || (p >= 37 && p <= 42))
            continue;
        const u32 kind = StoreRecordPresentation(ConstStoreGet(p));
        EXPECT_EQ(StoreProductImageSize(ConstStoreGet(p)).width, kind == 1 || kind == 3 ? 185.0f : 256.0f) << p;
    }
    EXPECT_EQ(StoreSortRank(18), 0u);
    EXPECT_EQ(StoreSortRank(62), 61u);
    EXPECT_EQ(StoreSortRank(100), 99u);
}

// ------------------------------------------------------------------ banners and markers

TEST_F(StorePagesTest, BannersHoldTheirRowsChildrenAndPlaceTheirTextsByTheRules) {
    FrScreenSetSize(1280, 960);
    float screenW = 0, screenH = 0;
    // The size is read back so that the banners and the script's requests work from the same
    // width.
    FrScreenGetSize(&screenW, &screenH);
    // Which text children each banner must have: child 4 is the title, 5 the subtitle and 1 the
    // "more" text. Index 22 is there as a banner without any of them.
    const struct {
        u32 index;
        bool title, subtitle, more;
    } kChildren[] = {
        {0, false, false, false}, {1, true, true, false},  {2, true, true, true},    {3, true, true, true},
        {4, false, true, false},  {10, true, true, false}, {16, true, true, false},  {21, false, true, false},
        {22, false, false, false},
    };
    std::ostringstream in;
    // One banner's measured positions, in the order of the script's answer: subtitle, title, more.
    // An entry of has is false where the banner lacks that child.
    struct Placed {
        u32 index;
        bool has[3];
        FrPoint got[3];
    };
    std::vector<Placed> placed;
    for (const auto& c : kChildren) {
        const FrHandle banner = FrFrameCreate(Parent(), 0, 6, StorePromoBannerProc, c.index, nullptr);
        FrFrameSetRect(banner, {0, 0}, {screenW, 256});
        EXPECT_EQ(FrFrameGetChild(banner, 0) != 0, c.index < STORE_BANNERS) << c.index;
        EXPECT_EQ(FrFrameGetChild(banner, 4) != 0, c.title) << c.index;
        EXPECT_EQ(FrFrameGetChild(banner, 5) != 0, c.subtitle) << c.index;
        EXPECT_EQ(FrFrameGetChild(banner, 1) != 0, c.more) << c.index;
        // The row may only be read for an index below STORE_BANNERS; of the banners listed here,
        // just number 3 has no image in its row.
        if (c.index < STORE_BANNERS) {
            EXPECT_EQ(StoreBannerRowOf(c.index)->image == 0, c.index == 3);
        }

        host.sounds.clear();
        notes.clear();
        Press(banner, 0);
        // The note carries the index as its value, which is left out when it is zero: banner 10
        // gives "?6=10", banner 0 just "?6".
        EXPECT_EQ(notes, std::vector<std::string>{c.index ? "?6=" + std::to_string(c.index) : "?6"}) << c.index;
        EXPECT_EQ(host.sounds.size(), 1u);

        // Only banners with a subtitle are sent to the script, seven of the nine, so placed and
        // the request lines grow together and keep the same index.
        if (c.subtitle) {
            FrRectRelayoutPass();
            const FrHandle sub = FrFrameGetChild(banner, 5), title = FrFrameGetChild(banner, 4),
                           more = FrFrameGetChild(banner, 1);
            // Sizes start at zero and stay so for a missing child, which is how the request tells
            // the script that it takes no room.
            FrSize ss{}, ts{}, ms{};
            Placed p{c.index, {true, title != 0, more != 0}, {}};
            FrFrameGetGeometry(sub, &p.got[0], &ss, nullptr, nullptr);
            if (title)
                FrFrameGetGeometry(title, &p.got[1], &ts, nullptr, nullptr);
            if (more)
                FrFrameGetGeometry(more, &p.got[2], &ms, nullptr, nullptr);
            placed.push_back(p);
            in << "banner " << c.index << " " << screenW << " 1024 256 " << ss.height << " " << ts.height << " "
               << ms.width << " " << ms.height << " " << FrFrameGetFontHeight(banner) << "\n";
        }
        FrFrameDestroy(banner);
    }
    int status = -1;
    const auto want = TestOracleLines(kOracle, in.str(), &status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(want.size(), placed.size());
    for (size_t i = 0; i < placed.size(); ++i) {
        std::istringstream line(want[i]);
        for (u32 k = 0; k < 3; ++k) {
            float x = 0, y = 0;
            // Both numbers are read before a missing child is skipped; otherwise the next child
            // would be compared with the wrong pair.
            line >> x >> y;
            if (!placed[i].has[k])
                continue;
            EXPECT_NEAR(placed[i].got[k].x, x, 0.05f) << placed[i].index << " child " << k;
            EXPECT_NEAR(placed[i].got[k].y, y, 0.05f) << placed[i].index << " child " << k;
        }
    }
}

TEST_F(StorePagesTest, AMarkerShowsCellThreeWhileIncompleteAndCellOneOnceComplete) {
    const FrHandle marker = FrFrameCreate(Parent(), 0, 8, StoreFieldMarkerProc, 32943, nullptr);
    const FrHandle cell = FrFrameGetChild(marker, 0);
    ASSERT_TRUE(cell && FrFrameGetChild(marker, 1));
    EXPECT_EQ(CtlImageListGetIndex(cell), 1);
    // Any value but zero counts as incomplete, so 7 acts like 1. The zeros in between show that
    // the marker goes back to cell 1 each time.
    for (const auto& [flag, want] : {std::pair{1u, 3}, {0u, 1}, {7u, 3}, {0u, 1}}) {
        FrFrameSend(marker, STORE_MARKER_SET, flag, 0);
        EXPECT_EQ(CtlImageListGetIndex(cell), want) << flag;
    }
    FrSize size{};
    FrFrameMeasure(&size, marker, {1000, 1000});
    EXPECT_GE(size.height, 32.0f);
    EXPECT_GT(size.width, 32.0f);
}

// ------------------------------------------------------------------ promotion page

TEST_F(StorePagesTest, ThePromotionsPriceTextsFollowTheCurrencyAndItsOfferLeaves) {
    // Fetches the text in its stored, coded form. An empty array must not be indexed, so it is
    // turned into an empty string.
    auto stored = [](FrHandle text) {
        TArray<char16_t> s;
        FrFrameSend(text, CTL_TEXT_MSG_GET_STORED, 0, reinterpret_cast<FrParam>(&s));
        return std::u16string(s.Count() ? &s[0] : u"");
    };
    // Encodes an id the same way, word by word up to the closing zero, so the comparison is about
    // which text was set and not about its wording in a language.
    auto coded = [](u32 id) {
        const TextWord* w = TextEncodeId(id);
        std::u16string s;
        for (; *w; ++w)
            s.push_back(char16_t(*w));
        return s;
    };
    std::vector<std::vector<u32>> perCurrency(4);
    for (u32 currency = 0; currency < 4; ++currency) {
        // Set before the page is created, and a new page is made for each currency, so the texts
        // are those chosen at creation.
        host.session.currency = currency;
        const FrHandle page = Control(Parent(), StorePromoPageProc, 0, 0, "promo", {0, 0, 1024, 760});
        for (u32 c = STORE_PROMO_TEXT_FIRST; c <= STORE_PROMO_TEXT_LAST; ++c) {
            const FrHandle t = FrFrameGetChild(page, c);
            ASSERT_TRUE(t) << c;
            EXPECT_EQ(stored(t), coded(StorePromoText(c, currency))) << c << " in " << currency;
            perCurrency[currency].push_back(StorePromoText(c, currency));
        }
        FrFrameDestroy(page);
    }
    for (u32 c = STORE_PROMO_TEXT_FIRST; c <= STORE_PROMO_TEXT_LAST; ++c) {
        std::set<u32> ids;
        for (u32 currency = 0; currency < 4; ++currency)
            ids.insert(perCurrency[currency][c - STORE_PROMO_TEXT_FIRST]);
        // Only children 7 and 13 depend on the currency. Three ids over four currencies mean that
        // two of the currencies share a text.
        EXPECT_EQ(ids.size(), c == 7 || c == 13 ? 3u : 1u) << c;
    }
    // Child 7 reads 75241 in currency 2. Currency 9 lies outside the range and is taken as 3,
    // which gives 75242.
    EXPECT_EQ(StorePromoText(7, 2), 75241u);
    EXPECT_EQ(StorePromoText(13, 3), 63733u);
    EXPECT_EQ(StorePromoText(4, 0), 0u);
    EXPECT_EQ(StorePromoText(7, 9), 75242u) << "a currency from outside reads as the last";

    // Button 0 inside the offer leaves the page; elsewhere it only clicks.
    const FrHandle page = Control(Parent(), StorePromoPageProc, 0, 0, "promo", {0, 0, 1024, 760});
    FrRectRelayoutPass();
    FrPoint at{};
    FrSize size{};
    // Child 5 is the offer. The presses go to the page itself, so its position there is what tells
    // inside from outside.
    FrFrameGetGeometry(FrFrameGetChild(page, 5), &at, &size, nullptr, nullptr);
    notes.clear();
    host.sounds.clear();
    // Five units left of the offer, button 0 plays the click but sends no note. The next press is
    // inside with button 1 and does neither, hence one sound in total.
    Press(page, 0, at.x - 5, at.y + 5);
    Press(page, 1, at.x + 5, at.y + 5);
    EXPECT_TRUE(notes.empty());
    EXPECT_EQ(host.sounds.size(), 1u);
    Press(page, 0, at.x + 5, at.y + 5);
    EXPECT_EQ(notes, std::vector<std::string>{"promo6"});
    EXPECT_EQ(host.sounds.size(), 2u);
}

TEST_F(StorePagesTest, ThePromotionsBandChildrenSitWhereTheRulesPutThem) {
    std::ostringstream in;
    // Twelve numbers for each page width: x, y, width and height of children 5, 6 and 7 in turn,
    // the order in which the script answers.
    std::vector<std::vector<float>> got;
    for (float width : {1024.0f, 1280.0f}) {
        const FrHandle page = Control(Parent(), StorePromoPageProc, 0, 0, "promo", {0, 0, width, 900});
        Deliver();
        Paint();
        std::vector<float> rects;
        // The heights of children 6 and 7 come from the laid-out page and go into the request, so
        // the script works out the positions from the sizes found here.
        float heights[3] = {};
        for (u32 k = 0; k < 3; ++k) {
            FrPoint at{};
            FrSize size{};
            FrFrameGetGeometry(FrFrameGetChild(page, 5 + k), &at, &size, nullptr, nullptr);
            rects.insert(rects.end(), {at.x, at.y, size.width, size.height});
            heights[k] = size.height;
        }
        got.push_back(rects);
        in << "band " << width << " " << heights[1] << " " << heights[2] << "\n";
        // A height of zero would mean that the page had not been laid out, and the script would
        // then be working from an empty value.
        EXPECT_GT(heights[1], 0.0f);
        FrFrameDestroy(page);
    }
    int status = -1;
    const auto want = TestOracleLines(kOracle, in.str(), &status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(want.size(), got.size());
    for (size_t i = 0; i < got.size(); ++i) {
        std::istringstream line(want[i]);
        for (size_t k = 0; k < got[i].size(); ++k) {
            float v = 0;
            line >> v;
            EXPECT_NEAR(got[i][k], v, 0.05f) << i << " value " << k;
        }
    }
}

// ------------------------------------------------------------------ shop titles

TEST_F(StorePagesTest, AShopTitleEntersItsShopByAPressOrItsLink) {
    for (u32 shop : {0u, 1u}) {
        const FrHandle title = Control(Parent(), StoreShopTitleProc, 0, shop, "title", {0, 0, 600, 40});
        host.broadcasts.clear();
        host.sounds.clear();
        // Button 2 must not enter the shop. This is checked on its own, before the presses that
        // do.
        Press(title, 2);
        EXPECT_TRUE(host.broadcasts.empty());
        Press(title, 0);
        // Both children send the same notification, and the pair must add one entry to the one
        // from the press. That makes two broadcasts and two clicks for each title.
        FrFrameNotifyParent(FrFrameGetChild(title, 0), 7, 1, 0);
        FrFrameNotifyParent(FrFrameGetChild(title, 1), 7, 1, 0);
        const std::string enter = "shop " + std::to_string(shop);
        EXPECT_EQ(host.broadcasts, (std::vector<std::string>{enter, enter}));
        EXPECT_EQ(host.sounds.size(), 2u);
        FrFrameDestroy(title);
    }
}

}  // namespace
}  // namespace storepagestest
