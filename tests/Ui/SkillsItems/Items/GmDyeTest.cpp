// The dye window: the mix, histogram and warning against a model written
// from the rules (dye_oracle.py), the slots' stack rule, drops and removals,
// Apply's request, and the preview's doll (own equipment, the dyed item in
// its slot, focus, backdrop), over fakes of the item client and the model.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrRecord.h"
#include "Ui/SkillsItems/Items/GmDoll.h"
#include "Ui/SkillsItems/Items/GmDye.h"
#include "tests/TestPyRun.h"
#include "tests/Ui/SkillsItems/Items/ItemArtKit.h"

namespace GmDyeTest {
namespace {

using namespace itemskit;

constexpr u32 kRed = 2, kBlue = 3, kWhite = 4;

struct Props {
    u32 type = 10, flags = 0, colours = 0, quantity = 1, dyeable = 0;
};
struct Fakes {
    std::map<u32, Props> items;
    std::vector<std::string> sent;
    u32 appearance = 0x1234, characterFlags = 0;
    std::map<u32, u32> equipped;
};
Fakes& F() {
    static Fakes f;
    return f;
}
const Props& P(u32 item) {
    static const Props none{};
    const auto it = F().items.find(item);
    return it == F().items.end() ? none : it->second;
}

const GmDyeOps kFake = {
    [](u32 item) -> u32 { return F().items.count(item) ? 1 : 0; },
    [](u32 item) { return P(item).type; },
    [](u32 item) { return P(item).flags; },
    [](u32 item) { return P(item).colours; },
    [](u32 item) { return P(item).quantity; },
    // Item types 100 to 108 are worn in slots 0 to 8.
    [](u32 type) { return type >= 100 && type < 109 ? type - 100 : 9u; },
    [](u32 item) { return P(item).dyeable; },
    [] { return F().appearance; },
    [] { return F().characterFlags; },
    [](u32 slot) {
        const auto it = F().equipped.find(slot);
        return it == F().equipped.end() ? 0u : it->second;
    },
    [](u32 item, u32 count, const u32* dyes) {
        std::string s = "109 " + std::to_string(item) + " " + std::to_string(count);
        for (u32 i = 0; i < count; ++i)
            s += " " + std::to_string(dyes[i]);
        F().sent.push_back(s);
    },
    [](u32 file) { F().sent.push_back("sound " + std::to_string(file)); },
    [](u32 colour) -> TextId { return 500 + colour; },
    [](u32 colour) -> u32 {
        switch (colour) {
        case kRed: return 0xFFFF0000;
        case kBlue: return 0xFF0000FF;
        case kWhite: return 0xFFFFFFFF;
        default: return 0xFF000000 | colour * 0x101010;
        }
    },
};

// The doll's model: nothing but handles.
struct Thing : RefObject {};
HandleRecord* NewHandle(const char* type) { return HandleCreate(new Thing, type, 0, nullptr, nullptr); }
const GmDollModelOps kModel = {
    [](u32, u32, u32, HModel* model) -> HCompositePlayer {
        *model = NewHandle("HModel");
        return NewHandle("HCompositePlayer");
    },
    [](HCompositePlayer, u32) { return true; },
    [](HCompositePlayer, u32, u32, u32, u32) {},
    [](HCompositePlayer, u32, u32, u32) {},
    [](HandleRecord*) -> HModel { return NewHandle("HModel"); },
    [](HCompositePlayer, HModel, const u32*, const u32*, u32, u32) {},
    [](u32) { return true; },
    [](HModel) { return false; },
    [](HModel, TArray<HandleRecord*>*, float, u32) {},
    [](HModel) { return -72.0f; },
    [](HModel, u32, TArray<Vec3>*, TArray<Vec3>*) {},
    [](HModel) { return 1.0f; },
    [](HModel, float) {},
    [](HModel, u32) {},
    [] { return false; },
};

// Dyes: two red ones of one each, a stack of two reds, blue, white, a
// mixed one; the item to dye is worn in slot 2.
constexpr u32 kRed1 = 70, kRed2 = 71, kRedStack = 72, kBlue1 = 73, kWhite1 = 74, kMixed = 75, kItem = 80;

class Dye : public ItemArtTest {
protected:
    void SetUp() override {
        ItemArtTest::SetUp();
        F() = Fakes{};
        GmDyeInstall(&kFake);
        GmDollSetModelOps(&kModel);
        F().items[kRed1] = {10, 0, kRed, 1, 0};
        F().items[kRed2] = {10, 0, kRed, 1, 0};
        F().items[kRedStack] = {10, 0, kRed, 2, 0};
        F().items[kBlue1] = {10, 0, kBlue, 1, 0};
        F().items[kWhite1] = {10, 0, kWhite, 1, 0};
        F().items[kMixed] = {10, 0, kBlue << 4 | kRed, 1, 0};
        F().items[kItem] = {102, 0, 0, 1, 1};
        for (const auto& [id, p] : F().items)
            Fake().items[id] = {1, kInventory, 5000, 0, 901, false};
        Fake().held = {5000};
    }
    void TearDown() override {
        ItemArtTest::TearDown();
        GmDollSetModelOps(nullptr);
        GmDyeInstall(nullptr);
    }
    FrHandle Window(u32 dye, u32 item) {
        m_param = {dye, item};
        const FrHandle w = Control(m_parent, GmDyeProc, 0, FrParam(&m_param), "dye", {100, 100, 500, 700});
        Settle();
        return w;
    }
    static FrHandle SlotOf(FrHandle w, u32 i) { return FrFrameGetChild(w, GM_DYE_SLOT_FIRST + i); }
    // A drop query and, when accepted and asked, the drop.
    static i32 Drop(FrHandle target, u32 kind, u32 item, bool drop = true) {
        i32 result = 0;
        FrDragMsg d{0, 0, kind, &item, intptr_t(&result), 0, 0};
        FrMsgSendTop(FrHandleToRecord(target), FR_MSG_DROP_PROGRESS, FrParam(&d), 0);
        if (drop && result) {
            FrDragMsg e{0, 0, kind, &item, intptr_t(&result), 0, 0};
            FrMsgSendTop(FrHandleToRecord(target), FR_MSG_DROP, FrParam(&e), 0);
        }
        return result;
    }
    static GmDyeInspect Inspect(FrHandle w) {
        GmDyeInspect s{};
        EXPECT_TRUE(GmDyeGetInspect(w, &s));
        return s;
    }
    static GmDollState Doll(FrHandle w) {
        GmDollState s{};
        FrFrameSend(FrFrameGetChild(w, GM_DYE_PREVIEW), GM_DOLL_QUERY, FrParam(&s), 0);
        return s;
    }
    static std::string Slots(FrHandle w) {
        const GmDyeInspect s = Inspect(w);
        std::string out;
        for (u32 d : s.slots)
            out += (out.empty() ? "" : " ") + std::to_string(d);
        return out;
    }

    GmDyeParam m_param{};
};

// The mix, histogram and warning of random slot contents agree with the
// model written from the rules.
TEST(GmDyeRules, AgreeWithTheOracle) {
    std::mt19937 rng(46);
    const u32 values[] = {0, 0, 1, 2, 3, 7, 13, 0x21, 0x22, 0x123, 0xDD, 0x4321, 0x3333, 0x111, 0x10, 0xF1};
    std::uniform_int_distribution<u32> pick(0, std::size(values) - 1), coin(0, 3);
    std::string input;
    std::vector<std::string> got;
    for (int n = 0; n < 400; ++n) {
        u32 c[GM_DYE_SLOTS];
        for (u32& v : c)
            v = values[pick(rng)];
        const bool has = coin(rng) != 0;
        const u32 flags = coin(rng) ? 0x20000000u : 0u;
        // The item's own colours: often another arrangement of the mix.
        u32 own = values[pick(rng)];
        if (coin(rng) == 0) {
            const u32 m = GmDyeMix(c);
            own = (m >> 4) | (m & 15) << 4 * (m > 15 ? 1 : 0);
        }
        input += std::to_string(c[0]) + " " + std::to_string(c[1]) + " " + std::to_string(c[2]) + " " +
                 std::to_string(c[3]) + " " + (has ? "1" : "0") + " " + std::to_string(flags) + " " +
                 std::to_string(own) + "\n";
        const u32 m = GmDyeMix(c);
        got.push_back(std::to_string(m) + " " + std::to_string(GmDyeHistogram(m)) + " " +
                      std::to_string(GmDyeWarning(c, has, flags, own)));
    }
    std::string want;
    ASSERT_EQ(TestPyRunArgs({std::string(TL_TEST_SOURCE_DIR) + "/tests/Ui/SkillsItems/dye_oracle.py"}, input, &want), 0);
    std::istringstream lines(want);
    std::istringstream in(input);
    std::string line, asked;
    for (const std::string& g : got) {
        ASSERT_TRUE(std::getline(lines, line));
        std::getline(in, asked);
        EXPECT_EQ(g, line) << asked;
    }
    // A colour four times carries into the next colour's count.
    EXPECT_EQ(GmDyeHistogram(0x2222), 1u << 6);
    EXPECT_EQ(GmDyeHistogram(0x222), 3u << 4);
}

TEST(GmDyeRules, FocusAndBackdrop) {
    GmDyeInstall(&kFake);
    const u32 kinds[] = {7, 8, 9, 10, 11, 12, 13, 9, 11};
    for (u32 slot = 0; slot < 9; ++slot) {
        u32 kind = 0;
        EXPECT_TRUE(GmDyeFocusKind(slot, &kind));
        EXPECT_EQ(kind, kinds[slot]) << slot;
    }
    u32 kind = 0;
    EXPECT_FALSE(GmDyeFocusKind(9, &kind));
    const struct {
        u32 mix, backdrop;
    } cases[] = {
        {0, 0xFF808080},
        {kRed, 0xFFFF0000},
        {kRed << 4 | kWhite, 0xFFFF8080},  // 255 - floor(255 / 2) on green and blue
        {kRed << 4 | kBlue, 0xFF800080},
        {kWhite << 8 | kWhite << 4 | kRed, 0xFFFFAAAA},
        {0xF2, 0xFFFF0000},  // colour 15 is no dye: left out
    };
    for (const auto& c : cases)
        EXPECT_EQ(GmDyeBackdrop(c.mix), c.backdrop) << std::hex << c.mix;
    GmDyeInstall(nullptr);
}

// The Part's cases: slots, warning and Apply after each series of steps.
TEST_F(Dye, SlotsAndWarnings) {
    const struct {
        const char* what;
        u32 first;
        std::vector<std::pair<u32, u32>> drops;  // {slot, dye}; slot 9: the preview
        u32 itemFlags, itemColours;
        const char* slots;
        u32 warning;
    } cases[] = {
        {"one dye", kRed1, {}, 0, 0, "70 0 0 0", 0},
        {"a stack of one moved on", kRed1, {{1, kRed1}}, 0, 0, "0 70 0 0", 0},
        {"a stack of two fills two", kRedStack, {{1, kRedStack}}, 0, 0, "72 72 0 0", 56453},
        {"a stack of two, a third slot", kRedStack, {{1, kRedStack}, {2, kRedStack}}, 0, 0, "72 0 72 0", 56453},
        {"two single reds", kRed1, {{1, kRed2}}, 0, 0, "70 71 0 0", 56453},
        {"red and blue", kRed1, {{2, kBlue1}}, 0, 0, "70 0 73 0", 0},
        {"red and blue on a red-blue item", kRed1, {{2, kBlue1}}, 0x20000000, kBlue << 4 | kRed, "70 0 73 0", 56452},
        {"red and blue on a blue-red item", kRed1, {{2, kBlue1}}, 0x20000000, kRed << 4 | kBlue, "70 0 73 0", 56452},
        {"red and blue on an undyed item", kRed1, {{2, kBlue1}}, 0, kBlue << 4 | kRed, "70 0 73 0", 0},
        {"red and blue on a red-red item", kRed1, {{2, kBlue1}}, 0x20000000, kRed << 4 | kRed, "70 0 73 0", 0},
        {"mixed beside single", kRed1, {{3, kMixed}}, 0, 0, "70 0 0 75", 56400},
        {"mixed alone", kMixed, {}, 0, 0, "75 0 0 0", 0},
        {"not a dye", kRed1, {{1, kItem}}, 0, 0, "70 0 0 0", 0},
        {"no dye at all", 0, {}, 0, 0, "0 0 0 0", 56450},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        F().items[kItem].flags = c.itemFlags;
        F().items[kItem].colours = c.itemColours;
        const FrHandle w = Window(c.first, kItem);
        for (const auto& [slot, dye] : c.drops)
            Drop(SlotOf(w, slot), GM_DYE_DRAG_ITEM, dye);
        Settle();
        EXPECT_EQ(Slots(w), c.slots);
        EXPECT_EQ(Inspect(w).warning, c.warning);
        EXPECT_EQ(FrFrameIsShown(FrFrameGetChild(w, GM_DYE_APPLY)) != 0, c.warning == 0);
        FrFrameDestroy(w);
    }
}

// Items leaving the inventory leave the window; a slot's dye dragged out
// empties the slot.
TEST_F(Dye, RemovalsAndDragsOut) {
    const FrHandle w = Window(kRed1, kItem);
    Drop(SlotOf(w, 1), GM_DYE_DRAG_ITEM, kBlue1);
    const u32 blueGone[2] = {0, kBlue1};
    FrMsgBroadcast(GM_DYE_EVENT_REMOVED, FrParam(blueGone), 0);
    EXPECT_EQ(Slots(w), "70 0 0 0");
    const u32 itemGone[2] = {0, kItem};
    FrMsgBroadcast(GM_DYE_EVENT_REMOVED, FrParam(itemGone), 0);
    Settle();
    EXPECT_EQ(Inspect(w).item, 0u);
    EXPECT_EQ(Inspect(w).warning, 56451u);
    EXPECT_FALSE(FrFrameIsShown(FrFrameGetChild(w, GM_DYE_APPLY)));
    // Dropped back on the preview, it is the item to dye again.
    EXPECT_EQ(Drop(FrFrameGetChild(w, GM_DYE_PREVIEW), GM_DYE_DRAG_ITEM, kItem), 3);
    EXPECT_EQ(Inspect(w).item, kItem);
    EXPECT_EQ(Inspect(w).warning, 0u);
    // Pressing a slot with a dye drags it away: the slot empties.
    const FrMouseMsg press{0, 0, 10, 10, 1, 1, 0};
    FrMsgSendTop(FrHandleToRecord(SlotOf(w, 0)), FR_MSG_MOUSE_DOWN, FrParam(&press), 0);
    EXPECT_EQ(Slots(w), "0 0 0 0");
    EXPECT_EQ(Inspect(w).warning, 56450u);
    FrCancelDrag();
}

// What the slots and the preview accept.
TEST_F(Dye, DropQueries) {
    F().items[kItem + 1] = {101, 0x200, 0, 1, 0};
    const FrHandle w = Window(0, kItem);
    const FrHandle slot = SlotOf(w, 0), preview = FrFrameGetChild(w, GM_DYE_PREVIEW);
    F().items[90] = {10, 0, 0, 1, 0};  // a dye without colours
    const struct {
        FrHandle target;
        u32 kind, item;
        i32 accept;
    } cases[] = {
        {slot, GM_DYE_DRAG_ITEM, kRed1, 3}, {slot, GM_DYE_DRAG_SLOT, kMixed, 3}, {slot, 8, kRed1, 0},
        {slot, GM_DYE_DRAG_ITEM, kItem, 0}, {slot, GM_DYE_DRAG_ITEM, 90, 0},     {slot, GM_DYE_DRAG_ITEM, 999, 0},
        {preview, GM_DYE_DRAG_ITEM, kItem, 3}, {preview, GM_DYE_DRAG_ITEM, kItem + 1, 0},
        {preview, GM_DYE_DRAG_SLOT, kItem, 0}, {preview, GM_DYE_DRAG_ITEM, kRed1, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Drop(c.target, c.kind, c.item, false), c.accept) << c.kind << " " << c.item;
}

// Apply: the item and the dyes of the filled slots in slot order, the
// sound, and the window gone.
TEST_F(Dye, ApplySendsTheDyes) {
    const FrHandle w = Window(kRed1, kItem);
    Drop(SlotOf(w, 3), GM_DYE_DRAG_ITEM, kBlue1);
    Drop(SlotOf(w, 2), GM_DYE_DRAG_ITEM, kWhite1);
    FrFrameSend(FrFrameGetChild(w, GM_DYE_APPLY), CTL_BTN_MSG_CLICK, 0, 0);
    EXPECT_EQ(F().sent, (std::vector<std::string>{"109 80 3 70 74 73", "sound 91632"}));
    EXPECT_FALSE(FrFrameIsValid(w));
    const FrHandle c = Window(kRed1, kItem);
    FrFrameSend(FrFrameGetChild(c, GM_DYE_CANCEL), CTL_BTN_MSG_CLICK, 0, 0);
    EXPECT_FALSE(FrFrameIsValid(c));
    EXPECT_EQ(F().sent.size(), 2u);
}

// The preview wears the own equipment, slots 7 and 8 only by the
// character's flags, and the item to dye in its slot with the mix.
TEST_F(Dye, PreviewDressesTheOwnCharacter) {
    for (u32 s = 0; s < 9; ++s)
        F().equipped[s] = 200 + s;
    const struct {
        u32 flags, itemType;
        std::vector<u32> items;
        u32 zoom;
    } cases[] = {
        {0, 102, {200, 201, kItem, 203, 204, 205, 206, 0, 0}, 9},
        {0x20, 102, {200, 201, kItem, 203, 204, 205, 206, 207, 0}, 9},
        {0xA0, 108, {200, 201, 202, 203, 204, 205, 206, 207, kItem}, 11},
        {0xA0, 100, {kItem, 201, 202, 203, 204, 205, 206, 207, 208}, 7},
        // Worn nowhere: still the item to dye, not shown, no focus.
        {0xA0, 20, {200, 201, 202, 203, 204, 205, 206, 207, 208}, GM_DOLL_NO_ZOOM},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.itemType);
        F().characterFlags = c.flags;
        F().items[kItem].type = c.itemType;
        const FrHandle w = Window(kMixed, kItem);
        const GmDollState s = Doll(w);
        EXPECT_EQ(s.appearance, 0x1234u);
        EXPECT_EQ(std::vector<u32>(s.items, s.items + 9), c.items);
        const u32 slot = c.itemType - 100;
        if (slot < 9) {
            EXPECT_EQ(s.dyes[slot], u32(kRed << 4 | kBlue));
        }
        EXPECT_EQ(s.zoomKind, c.zoom);
        EXPECT_EQ(Inspect(w).item, kItem);
        EXPECT_EQ(Inspect(w).warning, 0u);
        FrFrameDestroy(w);
    }
}

TEST_F(Dye, NeedsItsParameter) {
    EXPECT_DEATH(Control(m_parent, GmDyeProc, 0, 0, "dye"), "no parameter");
}

}  // namespace
}  // namespace GmDyeTest
