// Icon caches against a counting loader, the cells of icon lists, and the
// tooltip contents: width caps, providers and their subscriptions.
#include <string>
#include <vector>

#include "Engine/Controls/CtlTextMl.h"
#include "Text/ConstItem.h"
#include "Text/ConstTables.h"
#include "Ui/Controls/UiIcon.h"
#include "Ui/Controls/UiServices.h"
#include "Ui/Controls/UiTip.h"
#include "tests/Ui/Controls/UiSkinKit.h"

using namespace uitest;

namespace {

// A texture that counts its end.
int g_freed = 0;
// Counts destructions, not closed handles: g_freed rises only when the texture object itself ends.
// That lets the tests tell an eviction that frees a texture from one where a caller still holds a
// handle.
struct CountedTexture : RecTexture {
    ~CountedTexture() override { ++g_freed; }
};

std::vector<std::string> g_loads;
// Writes its four arguments into the log and the texture's label as file/flags/a/b, with the flags
// as eight hex digits. The length of g_loads is thus the number of cache misses that reached the
// loader.
HGrTexture FakeLoad(u32 file, u32 flags, u32 a, u32 b) {
    char buf[64];
    snprintf(buf, sizeof buf, "%u/%08X/%u/%u", file, flags, a, b);
    g_loads.push_back(buf);
    auto* t = new CountedTexture;
    t->label = buf;
    return HandleCreate(t, "HGrTexture", 0, nullptr, nullptr);
}
// Gives each item its own file and a value that varies with the item. Item 5 becomes file 1005,
// flags 0x40, then 5 % 7 = 5 and 3, which the loader logs as "1005/00000040/5/3".
void FakeItem(u32 item, UiItemIconRecord* out) {
    *out = UiItemIconRecord{1000 + item, 0x40, item % 7, 3};
}

class UiIconTest : public CtlTest {
public:
    void SetUp() override {
        CtlTest::SetUp();
        parent = Parent();
        g_loads.clear();
        g_freed = 0;
        // Starts from the default services and replaces just the two that the item cache is tested
        // through.
        UiServices s = *UiDefaultServices();
        s.loadUiTexture = FakeLoad;
        s.itemGet = FakeItem;
        UiSetServices(&s);
    }
    void TearDown() override {
        // Empties the caches between tests. The tests count loads and evictions from zero, and an
        // icon left over from an earlier test would turn an expected load into a hit.
        UiIconShutdown();
        UiSetServices(nullptr);
        CtlTest::TearDown();
    }
    FrHandle parent = 0;
};

TEST_F(UiIconTest, AFullItemCacheEvictsTheLeastRecentlyUsedNotTheOldest) {
    for (u32 item = 1; item <= 54; ++item)
        UiIconCacheGet(UI_ICON_CACHE_ITEM, item);
    EXPECT_EQ(UiIconCacheCount(UI_ICON_CACHE_ITEM), 54u);
    EXPECT_EQ(g_loads.size(), 54u);
    EXPECT_EQ(g_loads[4], "1005/00000040/5/3");  // the record's file, flags and dyes
    // Moves item 1 from the oldest place to the most recently used one, which leaves item 2 as the
    // next to go when item 55 arrives.
    UiIconCacheGet(UI_ICON_CACHE_ITEM, 1);  // the oldest, used again: a hit
    EXPECT_EQ(g_loads.size(), 54u);
    UiIconCacheGet(UI_ICON_CACHE_ITEM, 55);
    EXPECT_EQ(g_loads.size(), 55u);
    EXPECT_EQ(g_freed, 1);
    EXPECT_TRUE(UiIconCacheHas(UI_ICON_CACHE_ITEM, 1));
    EXPECT_FALSE(UiIconCacheHas(UI_ICON_CACHE_ITEM, 2));
    EXPECT_EQ(UiIconCacheCount(UI_ICON_CACHE_ITEM), 54u);
    // The getter hands out a duplicate: the texture outlives its eviction
    // until the caller closes it.
    HGrTexture mine = UiIconItemGet(3);
    for (u32 item = 100; item < 160; ++item)
        UiIconCacheGet(UI_ICON_CACHE_ITEM, item);
    // The loop above fetched 60 new items into 54 places, so everything cached before it has been
    // pushed out, item 3 included.
    EXPECT_FALSE(UiIconCacheHas(UI_ICON_CACHE_ITEM, 3));
    // Taken after the eviction, so the one further destruction can come only from closing the
    // caller's handle.
    const int before = g_freed;
    HandleClose(mine);
    EXPECT_EQ(g_freed, before + 1);
    EXPECT_EQ(UiIconCacheCapacity(UI_ICON_CACHE_SKILL), 64u);
}

TEST_F(UiIconTest, RemovalMakesRoomAndInvalidationBroadcasts) {
    for (u32 item = 1; item <= 54; ++item)
        UiIconCacheGet(UI_ICON_CACHE_ITEM, item);
    UiIconItemForget(10);
    EXPECT_EQ(g_freed, 1);
    EXPECT_EQ(UiIconCacheCount(UI_ICON_CACHE_ITEM), 53u);
    // 53 + 1 is 54 again, exactly full, so this load needs no eviction.
    UiIconCacheGet(UI_ICON_CACHE_ITEM, 60);  // fills the room: nothing evicted
    EXPECT_EQ(g_freed, 1);
    EXPECT_TRUE(UiIconCacheHas(UI_ICON_CACHE_ITEM, 1));
    // Emptied by removals, a full-count cache still works.
    for (u32 item = 1; item <= 60; ++item)
        UiIconCacheRemove(UI_ICON_CACHE_ITEM, item);
    // The loop also removed keys that were not cached, such as 10 and 55 to 59; removing a missing
    // key does nothing.
    EXPECT_EQ(UiIconCacheCount(UI_ICON_CACHE_ITEM), 0u);
    UiIconCacheGet(UI_ICON_CACHE_ITEM, 7);

    std::vector<FrParam> seen;
    FrHandle listener = Make(parent, 1);
    FrFrameSubscribe(listener, UI_ICON_ITEM_CHANGED);
    OnMessage(1, [&](const FrMessage* m, FrParam w, FrParam) -> std::optional<u32> {
        if (m->id == UI_ICON_ITEM_CHANGED)
            seen.push_back(w);
        return std::nullopt;
    });
    const size_t loads = g_loads.size();
    // Drops the cached icon and broadcasts the item's id as the first parameter, so listeners know
    // which icon to fetch again.
    UiIconItemInvalidate(7);
    EXPECT_EQ(seen, std::vector<FrParam>{7});
    EXPECT_FALSE(UiIconCacheHas(UI_ICON_CACHE_ITEM, 7));
    HandleClose(UiIconItemGet(7));  // fetched again
    EXPECT_EQ(g_loads.size(), loads + 1);
    // The handler refers to the local vector above and must be gone before this test returns.
    OnMessage(1, nullptr);
}

TEST_F(UiIconTest, CompetitiveItemsAreKeyedByDyeAndItem) {
    HandleClose(UiIconPvpItemGet(5, 2));
    // The two arguments are folded into a single cache key; item 5 with dye 2 is stored under
    // 1702.
    EXPECT_TRUE(UiIconCacheHas(UI_ICON_CACHE_PVP_ITEM, 1702));
    const ConstItemPvpRecord* r = ConstItemPvpGet(5);
    char want[64];
    // The loader gets the record's flags with 0x20000000 added, then the dye and the item class.
    // Upgrades, checked below, get the same extra flag but zeros in the last two places.
    snprintf(want, sizeof want, "%u/%08X/2/%u", r->fileId, r->flags | 0x20000000u, r->itemClass);
    EXPECT_EQ(g_loads.back(), want);
    HandleClose(UiIconPvpUpgradeGet(9));
    const ConstItemPvpUpgradeRecord* u = ConstItemPvpUpgradeGet(9);
    snprintf(want, sizeof want, "%u/%08X/0/0", u->fileId, u->flags | 0x20000000u);
    EXPECT_EQ(g_loads.back(), want);
    // Skill icons open the icon file by its pseudo name with flags 80.
    static std::vector<u32> asked;
    asked.clear();
    // Copies the services now in force, so the fakes from SetUp stay in place beside the new skill
    // function.
    UiServices s = UiSvc();
    s.skillIconFileId = [](u32 skill) -> u32 { asked.push_back(skill); return 4242; };
    UiSetServices(&s);
    HGrTexture t = UiIconCacheGet(UI_ICON_CACHE_SKILL, 12);
    EXPECT_EQ(asked, std::vector<u32>{12});
    EXPECT_EQ(FileIdOfLabel(TextureOf(t)->label), 4242u);
    EXPECT_EQ(TextureOf(t)->flags, 80u);
}

// Blits of the test back end: "<dest plane label> last-argument".
std::vector<std::string> Blits() {
    std::vector<std::string> out;
    for (const std::string& line : TakeRecLog())
        if (line.rfind("blt ", 0) == 0)
            out.push_back(line.substr(line.find("<- ")) );
    return out;
}

TEST_F(UiIconTest, SkillCellsTakeTheIconInsetAndTheirOverlays) {
    UiIconOverlaysLoad();
    HFrameImageList list = UiIconCreateImageList(8, 0);
    EXPECT_FLOAT_EQ(FrImageListGetCellSize(list).width, 56.0f);
    u32 elite = 0, plain = 0;
    // Finds the first elite and the first plain skill in the tables instead of fixing their ids
    // here. Zero means not found yet, which is why the search starts at 1 and the assert below
    // rejects a slot left at 0.
    for (u32 s = 1; s < 3000 && (!elite || !plain); ++s) {
        u32& slot = (ConstSkillGet(s)->flags & SKILL_FLAG_ELITE) ? elite : plain;
        if (!slot)
            slot = s;
    }
    ASSERT_TRUE(elite && plain);
    const u32 cell = FrImageListAllocIndex(list);
    // Discards what was logged while the overlays were loaded and the list was made. Blits empties
    // the log as well, so each check below sees one call's drawing only.
    TakeRecLog();
    UiIconSetSkillCell(list, cell, plain, 0);
    std::vector<std::string> b = Blits();
    ASSERT_EQ(b.size(), 2u);
    // 4 to 60 is 56 units, just the cell size, so the icon's border is cut away and nothing is
    // scaled.
    EXPECT_NE(b[0].find("[4,4,60,60] 0 0"), std::string::npos) << b[0];  // the icon, 4 in
    EXPECT_NE(b[1].find("[0,0,56,56] 0 0"), std::string::npos) << b[1];  // overlay 0, slot 2
    UiIconSetSkillCell(list, cell, elite, UI_ICON_MARK_A | UI_ICON_MARK_B);
    b = Blits();
    ASSERT_EQ(b.size(), 5u);
    // The overlays lie in a grid of 56-unit squares, four to a row. Overlay 2 starts at 2 x 56 =
    // 112, overlay 3 at 168, and overlay 4 begins the second row at (0, 56).
    EXPECT_NE(b[2].find("[112,0,168,56] 0 1"), std::string::npos) << b[2];  // overlay 2, slot 3
    EXPECT_NE(b[3].find("[0,56,56,112] 0 1"), std::string::npos) << b[3];   // overlay 4
    EXPECT_NE(b[4].find("[168,0,224,56] 0 1"), std::string::npos) << b[4];  // overlay 3
    // Skill 0 stands for an empty cell: no icon is drawn, only one overlay.
    UiIconSetSkillCell(list, cell, 0, 0);
    b = Blits();
    ASSERT_EQ(b.size(), 1u);
    EXPECT_NE(b[0].find("[56,0,112,56] 0 0"), std::string::npos) << b[0];  // overlay 1
    // The dimmed look goes through a copy of the cell.
    UiIconSetSkillCell(list, cell, plain, UI_ICON_DIMMED);
    EXPECT_GE(Blits().size(), 4u);
    HandleClose(list);
}

// ------------------------------------------------------------ tooltips

// Answers the measure of the text with all the width it is offered.
std::vector<float> g_offered;
// Stands in front of the text control and takes over its measuring alone; other messages go on to
// the next procedure. Because it wants every unit it is offered, the measured width shows the
// tooltip's own cap.
u32 GreedyText(const FrMessage* msg, FrParam w, FrParam l) {
    if (msg->id == FR_MSG_MEASURE) {
        auto* m = reinterpret_cast<const FrMeasureRecord*>(w);
        g_offered.push_back(m->offeredWidth);
        *m->wanted = FrSize{m->offeredWidth, 30};
        return 0;
    }
    return FrFrameDefProc(msg, w, l);
}

TEST_F(UiIconTest, TooltipWidthFollowsItsStyle) {
    // With both style bits set the narrow cap wins, giving 200 and not 600.
    const std::pair<u32, float> cases[] = {{0, 400}, {UI_TIP_NARROW, 200}, {UI_TIP_WIDE, 600},
                                           {UI_TIP_NARROW | UI_TIP_WIDE, 200}};
    const TextWord* text = TextEncodeId(kApple);
    for (const auto& [style, cap] : cases) {
        FrHandle tip = FrFrameCreate(parent, style, 0, UiTipProc, FrParam(text), nullptr);
        FrHandle child = FrFrameGetChild(tip, 0);
        ASSERT_TRUE(child);
        EXPECT_TRUE(FrFrameHasProc(child, CtlTextMlProc));
        FrFramePushProc(child, GreedyText, 0);
        FrRect m{};
        FrFrameGetMargins(&m, tip);
        FrSize s{};
        // A width of 0 sets no limit of its own, so the result is the cap of the style plus the
        // margins.
        FrFrameMeasure(&s, tip, FrSize{0, 0});
        EXPECT_FLOAT_EQ(s.width - m.left - m.right, cap) << style;
        // The margins are added to the offer because the tooltip takes them off before it offers
        // the rest to its text. 150 is below even the narrow cap, so it must come through
        // unchanged.
        FrFrameMeasure(&s, tip, FrSize{150 + m.left + m.right, 0});  // narrower offers stand
        EXPECT_FLOAT_EQ(s.width - m.left - m.right, 150) << style;
        FrFrameDestroy(tip);
    }
}

struct Counts {
    int made = 0, destroyed = 0, asked = 0;
    std::vector<u32> messages;
    u32 answer = 0;
};
Counts g_counts;

// Serves a different text after the first request, so a refreshed tooltip can be told from one
// that kept its text, and logs each message it is passed.
class FakeProvider : public UiTipTextProvider {
public:
    FakeProvider() { ++g_counts.made; }
    ~FakeProvider() override { ++g_counts.destroyed; }
    const TextWord* GetText() override {
        // Counted before the comparison, so the first request sees 1 and gets "ab"; all later ones
        // get "apple".
        ++g_counts.asked;
        return TextEncodeId(g_counts.asked == 1 ? kAb : kApple);
    }
    u32 OnMessage(const FrMessage* msg, FrParam, FrParam) override {
        g_counts.messages.push_back(msg->id);
        // A nonzero answer makes the tooltip ask for its text again, while 0 keeps the present
        // one. Only 0x10000999 can give a nonzero answer here.
        return msg->id == 0x10000999 ? g_counts.answer : 0;
    }
    void GetSubscriptions(TArray<u32>* ids) override {
        ids->Push(0x10000999);
        ids->Push(0x10000998);
    }
};
// The tooltip is given this factory, not a provider. It makes its own provider when created and
// deletes it when destroyed, so nothing here frees the object.
UiTipTextProvider* MakeFake() {
    return new FakeProvider;
}

TEST_F(UiIconTest, AProviderKeepsTheTextAndEndsWithTheTooltip) {
    // The counts are global and must start from zero whichever test ran before.
    g_counts = Counts();
    FrHandle tip = FrFrameCreate(parent, 0, 0, UiTipProc2, FrParam(MakeFake), nullptr);
    FrHandle child = FrFrameGetChild(tip, 0);
    ASSERT_TRUE(child);
    EXPECT_EQ(g_counts.made, 1);
    EXPECT_EQ(g_counts.asked, 1);
    Deliver();
    Paint();
    EXPECT_EQ(Texts(child), V({"ab#FFFFFFFF"}));
    FrMsgBroadcast(0x10000998, 0, 0);  // subscribed, answered 0: the text stays
    EXPECT_EQ(g_counts.messages.back(), 0x10000998u);
    EXPECT_EQ(g_counts.asked, 1);
    g_counts.answer = 1;
    FrMsgBroadcast(0x10000999, 0, 0);
    EXPECT_EQ(g_counts.asked, 2);
    Deliver();
    Paint();
    EXPECT_EQ(Texts(child), V({"apple#FFFFFFFF"}));
    // The frame passes on only the ids that GetSubscriptions listed, so the provider must never
    // see this one.
    FrMsgBroadcast(0x10000997, 0, 0);  // not subscribed
    EXPECT_NE(g_counts.messages.back(), 0x10000997u);
    FrFrameDestroy(tip);
    EXPECT_EQ(g_counts.destroyed, 1);
}

using UiIconDeathTest = UiIconTest;

TEST_F(UiIconDeathTest, KeysOfZeroASecondOverlayLoadAndMissingTextsAreFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(UiIconItemGet(0), "icon key 0");
    // The item alone decides: a dye of 3 does not make item 0 a valid key.
    EXPECT_DEATH(UiIconPvpItemGet(0, 3), "icon key 0");
    EXPECT_DEATH(UiIconPvpUpgradeGet(0), "icon key 0");
    // Both loads run in the child process, so the test process itself never has the overlays
    // loaded.
    EXPECT_DEATH(
        {
            UiIconOverlaysLoad();
            UiIconOverlaysLoad();
        },
        "icon overlays loaded twice");
    FrHandle p = parent;
    EXPECT_DEATH(FrFrameCreate(p, 0, 0, UiTipProc, 0, nullptr), "tooltip without text");
    // A missing provider factory ends in the same fatal message as a missing text.
    EXPECT_DEATH(FrFrameCreate(p, 0, 0, UiTipProc2, 0, nullptr), "tooltip without text");
}

}  // namespace
