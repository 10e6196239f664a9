// Inventory slots on the recording back end: the look each state gives the
// icon, the mouse protocol (clicks, double-clicks, drags out, the hover
// timer), the drop query against the salvage oracle, what each drop sends,
// the drag cursors, the confirmation children, and the shared dye test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Base/os/File.h"
#include "Engine/Frame/FrKey.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrRecord.h"
#include "Ui/Controls/UiIcon.h"
#include "Ui/SkillsItems/Items/GmCtlItemImage.h"
#include "Ui/SkillsItems/Items/GmItemHelpers.h"
#include "Ui/SkillsItems/Items/InvBag.h"
#include "Ui/SkillsItems/Items/InvBars.h"
#include "Ui/SkillsItems/Items/InvSlot.h"
#include "Ui/SkillsItems/Items/InvWindow.h"
#include "tests/Engine/Frame/FrGrRecorder.h"
#include "tests/TestOracle.h"
#include "tests/Ui/SkillsItems/Items/ItemArtKit.h"

namespace InvSlotTest {
namespace {

using namespace itemskit;

// What the fake item client knows of an item.
struct Props {
    u32 type = 20, flags = 0, value16 = 0, equippable = 0, slotMask = 0, equipSlot = 9;
    u32 bagInUse = 16, bagClass = 0, upgradeTarget = 46, kitKind = 8, dyeable = 0, fits = 0;
    u32 inventory = kInventory;
    u32 quantity = 1;
};

struct SlotFake {
    std::map<u32, Props> items;
    std::vector<std::string> sent;  // requests and sounds in order
    u32 sex = 0;
};
SlotFake& F() {
    static SlotFake f;
    return f;
}
const Props& P(u32 item) {
    static const Props none{};
    const auto it = F().items.find(item);
    return it == F().items.end() ? none : it->second;
}
void Note(const char* fmt, u32 a, u32 b = 0, u32 c = 0) {
    char line[96];
    std::snprintf(line, sizeof line, fmt, a, b, c);
    F().sent.push_back(line);
}

const InvSlotOps kFakeOps = {
    [](u32 item) -> u32 { return F().items.count(item) ? 1 : 0; },
    [](u32 item) { return P(item).type; },
    [](u32 item) { return P(item).flags; },
    [](u32 item) { return P(item).value16; },
    [](u32 item) { return P(item).equippable; },
    [](u32 item) { return P(item).slotMask; },
    [](u32 item) { return P(item).equipSlot; },
    [](u32 item, u32* inUse, u32* classValue) {
        *inUse = P(item).bagInUse;
        *classValue = P(item).bagClass;
    },
    [](u32, u32 upgrade) { return P(upgrade).fits; },
    [](u32 item) { return P(item).upgradeTarget; },
    [](u32 item) { return P(item).kitKind; },
    [](u32 type) -> u32 { return type == 20 ? 9 : 2; },
    [](u32 item) { return P(item).dyeable; },
    [](u32 item) { return P(item).inventory; },
    [] { return F().sex; },
    [](u32 target, u32 count, const u32* items) -> u32 {
        Note("109 %u %u %u", target, count, items[0]);
        return 1;
    },
    [](u32 kit, u32 target) -> u32 {
        Note("111 %u %u", kit, target);
        return 1;
    },
    [](u32 kit, u32 inventory, u32 item) -> u32 {
        Note("122 %u %u %u", kit, inventory, item);
        return 1;
    },
    [](u32 file) { Note("sound %u", file); },
    [](u32 item) { return P(item).quantity; },
};

constexpr u32 kSword = 100, kOther = 101, kBag = 102;
constexpr float kL = 100, kB = 100;  // the slot's corner; it is 52 x 64

std::string FileName(u32 id) {
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(id, name);
    return OsWideToUtf8(name);
}

class Slot : public ItemArtTest {
protected:
    void SetUp() override {
        ItemArtTest::SetUp();
        F() = SlotFake{};
        InvSlotInstall(&kFakeOps);
        for (u32 id : {kSword, kOther, kBag, 103u, 104u})
            Fake().items[id] = {id == kOther ? 5u : 1u, 0, 5000, 0, 901, false};
        Fake().held = {5000};
        F().items[kSword] = Props{};
        F().items[kOther] = Props{};
        F().items[kBag] = Props{};
        F().items[kBag].type = 3;
        onNotify = [this](const FrNotifyRecord* n) { Noted(n); };
        Rec().hardwareCursor = true;
    }
    void TearDown() override {
        onNotify = nullptr;
        ItemArtTest::TearDown();
        InvSlotInstall(nullptr);
    }
    void Noted(const FrNotifyRecord* n) {
        std::string s = std::to_string(n->code);
        // An element slot's click is its code 6.
        u32 code = Name(n->sender) == "element" && n->code == INV_ELEMENT_CLICK ? u32(INV_SLOT_CLICK) : n->code;
        // Bags and the bag bar raise plain values.
        if (Name(n->sender) == "bar" || Name(n->sender) == "bag")
            code = 0;
        switch (code) {
        case INV_SLOT_CLICK:
        case INV_SLOT_DOUBLE_CLICK: {
            const auto* p = reinterpret_cast<const FrPoint*>(n->first);
            char at[48];
            std::snprintf(at, sizeof at, "@%g,%g", p->x, p->y);
            s += at;
            break;
        }
        case INV_SLOT_STORE_DROP: {
            const auto* st = reinterpret_cast<const InvSlotStore*>(n->first);
            s += "=" + std::to_string(st->item) + (st->split ? "+split" : "");
            break;
        }
        case INV_SLOT_PAGE_DROPPED: s += "=page"; break;
        default: s += "=" + std::to_string(n->first); break;
        }
        seen.push_back(s);
    }
    FrHandle MakeSlot(u32 item, u32 state = INV_SLOT_STORE | INV_SLOT_QUANTITY, u32 accept = 0) {
        const FrHandle s = Control(m_parent, InvSlotProc, 0, 0, "slot", {kL, kB, kL + 52, kB + 64});
        FrFrameSend(s, INV_SLOT_MSG_STATE, state, 0);
        FrFrameSend(s, INV_SLOT_MSG_ACCEPT, accept, 0);
        FrFrameSend(s, INV_SLOT_MSG_ITEM, item, 0);
        Paint();
        return s;
    }
    // The icon's background cell, from its drawn quad: -1 when not drawn.
    static int BackCell(FrHandle slot) {
        HandleRecord* m = GmCtlItemImageDrawn(slot, 0);
        if (!m)
            return -1;
        const frtest::RecModel* r = frtest::ModelOf(m);
        const std::vector<float>& v = r->geosets.at(0)->vertices;
        float u = v[2 * 5 + 3], w = v[2 * 5 + 4];
        if (const auto t = r->textureTransforms.find(0); t != r->textureTransforms.end())
            u += t->second.m[3][0], w += t->second.m[3][1];
        const int col = int(std::lround((u * 128 - 0.5f) / 52)), row = int(std::lround((w * 128 - 0.5f) / 64));
        return row * 2 + col;
    }
    void DoubleDown(float x, float y) {
        FrRectRelayoutPass();
        FrMouseEvent e{0, 1, x / 1600.0f, y / 1200.0f, 1, 0};
        FrOnMouseDown(&e);
    }
    std::string Cursor() {
        FrCursorRender();
        std::string all;
        for (const std::string& l : TakeRecLog())
            if (l.rfind("cursor", 0) == 0)
                all = l;
        return all;
    }
    std::vector<std::string> TakeSeen() {
        std::vector<std::string> out;
        out.swap(seen);
        return out;
    }
    std::vector<std::string> TakeSent() {
        std::vector<std::string> out;
        out.swap(F().sent);
        return out;
    }
    // Sends a drop query and, when asked, the drop, straight to the slot.
    i32 Query(FrHandle slot, u32 kind, u32 item, u32 modifiers = 0, bool drop = false) {
        i32 answer = -1;
        FrDragMsg d{};
        d.parameter = kind;
        d.payload = &item;
        d.result = reinterpret_cast<intptr_t>(&answer);
        d.modifiers = modifiers;
        FrMsgSendTop(FrHandleToRecord(slot), FR_MSG_DROP_PROGRESS, FrParam(&d), 0);
        if (drop)
            FrMsgSendTop(FrHandleToRecord(slot), FR_MSG_DROP, FrParam(&d), 0);
        return answer;
    }
    std::vector<std::string> seen;
};

// A listener of the slots' broadcasts to the game view.
class Listened : public Slot {
protected:
    void SetUp() override {
        Slot::SetUp();
        OnMessage(2, [this](const FrMessage* m, FrParam w, FrParam) -> std::optional<u32> {
            if (m->id < 0x10000000u)
                return std::nullopt;
            const u32* p = reinterpret_cast<const u32*>(w);
            std::string s = "bc " + std::to_string(m->id & 0xFFF);
            const u32 words = m->id == 0x1000019Fu ? 4 : 2;
            for (u32 i = 0; i < words; ++i)
                s += " " + std::to_string(p[i]);
            F().sent.push_back(s);
            return 0;
        });
        const FrHandle l = Make(m_parent, 2);
        for (u32 id : {0x1000019Fu, 0x1000018Eu, 0x100000FFu})
            FrFrameSubscribe(l, id);
    }
};

TEST(InvSlotStyle, StateHighlightMarkKindAndItemGiveTheIconStyle) {
    constexpr u32 kPlain = INV_SLOT_KIND_PLAIN;
    const struct {
        u32 state, highlight, mark, kind, item, style;
    } cases[] = {
        {0, 0, 0, kPlain, 7, 0},
        {0, 0, 0, kPlain, 0, 0},
        {0, 0, 0, 2, 0, 0x1},
        {0, 0, 0, 2, 7, 0},
        {0, 0, 0, 13, 7, 0x3},
        {0, 0, 0, 16, 0, 0x3},
        {INV_SLOT_DIMMED, 0, 0, 13, 0, 0x6},
        {INV_SLOT_QUANTITY | INV_SLOT_MARK_A | INV_SLOT_MARK_B | INV_SLOT_TIP_LOW, 0, 0, kPlain, 7, 0x20 | 0x40 | 0x80 | 0x100},
        {INV_SLOT_HIGHLIGHT, 0, 0, kPlain, 7, 0x800},
        {0, 1, 0, kPlain, 7, 0x800},
        {INV_SLOT_AWAY | INV_SLOT_DIMMED, 0, 0, 13, 7, 0x1000},
        {INV_SLOT_QUANTITY, 0, 1, 2, 0, 0x1020},
        {INV_SLOT_DIMMED | INV_SLOT_HIGHLIGHT, 1, 0, 2, 0, 0x806},
        // Bits that steer drops leave the look alone.
        {INV_SLOT_BAG_PLAIN | INV_SLOT_BAG_CLASSED | INV_SLOT_STORE | INV_SLOT_FIXED | INV_SLOT_NO_EQUIPPED, 0, 0,
         kPlain, 7, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.state << " " << c.highlight << c.mark << " kind "
                                        << std::dec << c.kind << " item " << c.item);
        EXPECT_EQ(InvSlotIconStyle(c.state, c.highlight, c.mark, c.kind, c.item), c.style);
    }
}

TEST(InvSlotStyle, UpgradeSoundsAndKinds) {
    const struct {
        u32 target, flags, sound;
    } sounds[] = {
        {2, 1u << 16, 144763},  {2, 1u << 20, 144764},  {2, 0, 144762},         {5, 1u << 16, 144765},
        {5, 1u << 20, 144766},  {15, 1u << 16, 144767}, {15, 1u << 20, 144768}, {26, 1u << 16, 144769},
        {26, 1u << 20, 144770}, {27, 1u << 16, 144771}, {32, 1u << 20, 144772}, {35, 1u << 16, 144770},
        {36, 1u << 20, 144770}, {36, 0, 144762},        {46, 1u << 16, 144762}, {3, 1u << 20, 144762},
        {2, (1u << 16) | (1u << 20), 144763},
    };
    for (const auto& c : sounds) {
        SCOPED_TRACE(testing::Message() << c.target << " " << std::hex << c.flags);
        EXPECT_EQ(InvSlotUpgradeSound(c.target, c.flags), c.sound);
    }
    EXPECT_EQ(InvSlotUpgradeKind((1u << 16) | (1u << 20)), 0u);
    EXPECT_EQ(InvSlotUpgradeKind((1u << 20) | (1u << 26)), 1u);
    EXPECT_EQ(InvSlotUpgradeKind(1u << 26), 2u);
    EXPECT_EQ(InvSlotUpgradeKind(1u << 27), 3u);
}

TEST_F(Slot, ThePlaceLooksFollowStateItemAndMark) {
    const FrHandle s = MakeSlot(kSword, INV_SLOT_QUANTITY);
    EXPECT_EQ(BackCell(s), 0);
    // An item change repaints the place showing it.
    const u32 pictures = Fake().pictures;
    FrMsgBroadcast(UI_ICON_ITEM_CHANGED, kOther, 0);
    Paint();
    EXPECT_EQ(Fake().pictures, pictures);
    FrMsgBroadcast(UI_ICON_ITEM_CHANGED, kSword, 0);
    Paint();
    EXPECT_EQ(Fake().pictures, pictures + 1);
    FrFrameSend(s, INV_SLOT_MSG_UNAVAILABLE, 1, 0);
    Paint();
    EXPECT_EQ(BackCell(s), 2) << "the unavailable mark";
    FrFrameSend(s, INV_SLOT_MSG_ITEM, kOther, 0);
    Paint();
    EXPECT_EQ(BackCell(s), 0) << "a new item clears the mark";
    FrFrameSend(s, INV_SLOT_MSG_KIND, 3, 0);
    FrFrameSend(s, INV_SLOT_MSG_ITEM, 0, 0);
    Paint();
    EXPECT_EQ(BackCell(s), -1) << "an empty place draws its kind's picture instead";
    EXPECT_EQ(Rows(s, 0).size(), 1u);
    FrFrameSend(s, INV_SLOT_MSG_ITEM, 999, 0);
    Paint();
    EXPECT_EQ(Rows(s, 0).size(), 1u) << "an item the client does not hold reads as none";
    FrFrameSend(s, INV_SLOT_MSG_STATE, INV_SLOT_DIMMED, 0);
    Paint();
    EXPECT_TRUE(Rows(s, 0).empty()) << "a dimmed place draws no picture";
}

TEST_F(Slot, PressAndReleaseMakeClicksAndDragsOut) {
    const struct {
        const char* what;
        u32 item, state;
        float move;
        bool drags;
        u32 kind;
    } cases[] = {
        {"within 3 units", kSword, INV_SLOT_STORE, 2.9f, false, 0},
        {"just over 3 units", kSword, INV_SLOT_STORE, 3.05f, true, INV_DRAG_ITEM},
        {"a bag", kBag, INV_SLOT_STORE, 5, true, INV_DRAG_BAG},
        {"an empty place", 0, INV_SLOT_STORE, 5, false, 0},
        {"a fixed place", kSword, INV_SLOT_FIXED, 5, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const FrHandle s = MakeSlot(c.item, c.state);
        TakeSeen();
        Move(120, 130);
        Down(0, 120, 130);
        Move(120 + c.move, 130, 1);
        EXPECT_EQ(FrGetDragSource() == s, c.drags);
        if (c.drags) {
            EXPECT_NE(FrGetDragImage(), 0u);
            Paint();
            EXPECT_EQ(BackCell(s), 2) << "the place shows its item away";
            Up(0, 700, 700);
            Paint();
            EXPECT_EQ(BackCell(s), 0);
            EXPECT_EQ(TakeSeen(), std::vector<std::string>{"12=0"});
        } else {
            Up(0, 120 + c.move, 130);
            char at[32];
            std::snprintf(at, sizeof at, "7@%g,130", 120 + c.move);
            EXPECT_EQ(TakeSeen(), std::vector<std::string>{at});
        }
        FrFrameDestroy(s);
    }
}

TEST_F(Slot, ADragCarriesItsKindAndItem) {
    u32 kind = 0, item = 0;
    OnMessage(3, [&](const FrMessage* m, FrParam w, FrParam) -> std::optional<u32> {
        if (m->id != FR_MSG_DROP_PROGRESS)
            return std::nullopt;
        const auto* d = reinterpret_cast<const FrDragMsg*>(w);
        kind = d->parameter;
        item = *static_cast<const u32*>(d->payload);
        *reinterpret_cast<i32*>(d->result) = 3;
        return 0;
    });
    const FrHandle t = Make(m_parent, 3);
    FrFrameSetRect(t, {600, 600}, {200, 200});
    FrFrameSetMouseMask(t, FR_MOUSE_DROP, 0);
    MakeSlot(kBag);
    Move(120, 130);
    Down(0, 120, 130);
    Move(700, 700, 1);
    EXPECT_EQ(kind, u32(INV_DRAG_BAG));
    EXPECT_EQ(item, kBag);
    Up(0, 700, 700);
}

TEST_F(Slot, ADoubleClickIsAClickThenTheDoubleClick) {
    const FrHandle s = MakeSlot(kSword);
    Move(120, 130);
    Down(0, 120, 130);
    Up(0, 120, 130);
    DoubleDown(121, 131);
    Up(0, 121, 131);
    EXPECT_EQ(TakeSeen(), (std::vector<std::string>{"7@120,130", "8@121,131"})) << "the second release raises nothing";
    FrFrameSend(s, INV_SLOT_MSG_ITEM, 0, 0);
    DoubleDown(121, 131);
    Up(0, 121, 131);
    EXPECT_TRUE(TakeSeen().empty()) << "an empty place has no double-click";
}

TEST_F(Slot, AHoveringDragOpensOncePerEntry) {
    const FrHandle s = MakeSlot(kSword);
    FrHandle pinned = 0;
    FrMsgSendTop(FrHandleToRecord(s), FR_MSG_DRAG_OVER, 1, 0);
    FrTimerTickAll(0.4f);
    EXPECT_TRUE(TakeSeen().empty());
    FrMsgSendTop(FrHandleToRecord(s), FR_MSG_DRAG_OVER, 0, 0);
    FrTimerTickAll(0.2f);
    EXPECT_TRUE(TakeSeen().empty()) << "leaving early raises nothing";
    FrMsgSendTop(FrHandleToRecord(s), FR_MSG_DRAG_OVER, 1, 0);
    FrTimerTickAll(0.5f);
    FrTimerTickAll(0.5f);
    FrTimerTickAll(0.5f);
    EXPECT_EQ(TakeSeen(), std::vector<std::string>{"9=100"});
    // Bag 4 opens for equippable items only.
    F().items[kBag].bagInUse = INV_BAG_PINNED;
    pinned = MakeSlot(kBag);
    for (const bool equippable : {false, true}) {
        F().items[kOther].equippable = equippable;
        Query(pinned, INV_DRAG_ITEM, kOther);
        FrMsgSendTop(FrHandleToRecord(pinned), FR_MSG_DRAG_OVER, 1, 0);
        FrTimerTickAll(0.5f);
        FrMsgSendTop(FrHandleToRecord(pinned), FR_MSG_DRAG_OVER, 0, 0);
        EXPECT_EQ(TakeSeen(), equippable ? std::vector<std::string>{"9=102"} : std::vector<std::string>{});
    }
}

TEST_F(Slot, DropQueriesFollowTheOracle) {
    std::mt19937 rng(2902);
    auto pick = [&](std::initializer_list<u32> v) { return *(v.begin() + rng() % v.size()); };
    auto randomItem = [&]() {
        Props p;
        p.type = pick({3, 3, 9, 18, 20, 20, 24, 29, 31, 2});
        p.flags = 0;
        for (u32 b : {8u, 12u, 16u, 17u, 20u, 22u, 23u, 26u, 27u, 28u})
            if (rng() % 4 == 0)
                p.flags |= 1u << b;
        p.value16 = pick({0, 1513, 1513, 7});
        p.equippable = rng() % 2;
        p.slotMask = pick({0, 1, 2, 4, 0x100});
        p.equipSlot = pick({9, 9, 0, 3});
        p.bagInUse = pick({16, 16, 0, 1, 4});
        p.bagClass = pick({0, 0, 1, 5});
        p.upgradeTarget = pick({46, 46, 46, 2});
        p.kitKind = pick({8, 3, 6, 1, 3});
        p.dyeable = rng() % 2;
        p.fits = rng() % 2;
        return p;
    };
    auto fields = [](const Props* p) {
        if (!p)
            return std::string("-");
        std::ostringstream o;
        o << p->type << "," << p->flags << "," << p->value16 << "," << p->equippable << "," << p->slotMask << ","
          << p->equipSlot << "," << p->bagInUse << "," << p->bagClass << "," << p->upgradeTarget << ","
          << p->kitKind << "," << p->dyeable << "," << p->fits;
        return o.str();
    };
    const FrHandle s = MakeSlot(0);
    std::ostringstream script;
    std::vector<i32> got;
    const u32 kinds[] = {1, 5, 6, 11, 12, 13, 14};
    for (int i = 0; i < 1400; ++i) {
        const u32 kind = kinds[i % 7];
        const u32 state = pick({0, 1, 2, 3, 4, 5, 6, 7}) | (rng() % 3 == 0 ? 0x100u : 0u) |
                          (rng() % 3 == 0 ? 0x200u : 0u);
        const u32 accept = pick({0, 1, 2, 0x104});
        const bool filled = rng() % 5 != 0, same = filled && rng() % 6 == 0;
        const Props slot = randomItem(), drop = same ? slot : randomItem();
        F().items[kSword] = slot;
        F().items[kOther] = drop;
        FrFrameSend(s, INV_SLOT_MSG_STATE, state, 0);
        FrFrameSend(s, INV_SLOT_MSG_ACCEPT, accept, 0);
        FrFrameSend(s, INV_SLOT_MSG_ITEM, filled ? kSword : 0, 0);
        got.push_back(Query(s, kind, same ? kSword : kOther));
        script << kind << " " << state << " " << accept << " " << same << " " << fields(filled ? &slot : nullptr)
               << " " << fields(&drop) << "\n";
    }
    int status = 0;
    const std::vector<std::string> want =
        TestOracleLines("tests/Ui/SkillsItems/salvage_oracle.py", script.str(), &status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(want.size(), got.size());
    std::map<i32, int> answers;
    std::istringstream lines(script.str());
    std::string line;
    for (size_t i = 0; i < got.size(); ++i) {
        std::getline(lines, line);
        EXPECT_EQ(std::to_string(got[i]), want[i]) << line;
        ++answers[got[i]];
    }
    // Every answer the query knows came up.
    for (i32 a : {0, 2, 3, 6, 7, 8, 11, 12, 13})
        EXPECT_GT(answers[a], 0) << a;
}

TEST_F(Listened, DropsSendWhatTheirKindAsks) {
    F().items[kSword].upgradeTarget = 46;
    const struct {
        const char* what;
        u32 kind;
        std::function<void()> setup;
        u32 modifiers;
        std::vector<std::string> notes, sent;
    } cases[] = {
        {"stored", INV_DRAG_ITEM, [] {}, 0, {"10=101"}, {}},
        {"stored with Shift", INV_DRAG_ITEM, [] {}, 4, {"10=101+split"}, {}},
        {"taken by class",
         INV_DRAG_ITEM,
         [] {
             F().items[kOther].equippable = 1;
             F().items[kOther].slotMask = 4;
         },
         0,
         {"11=101"},
         {}},
        {"a bag", INV_DRAG_BAG, [] { F().items[kOther].type = 3; }, 4, {"10=101+split"}, {}},
        {"an upgrade",
         INV_DRAG_UPGRADE,
         [] {
             F().items[kOther].fits = 1;
             F().items[kOther].upgradeTarget = 5;
             F().items[kOther].flags = 1u << 20;
         },
         0,
         {},
         {"sound 144766", "bc 415 0 1 100 101"}},
        {"a dye on an item without class", INV_DRAG_DYE, [] { F().items[kSword].dyeable = 1; }, 0, {},
         {"109 100 1 101", "sound 91632"}},
        {"a dye on armour",
         INV_DRAG_DYE,
         [] {
             F().items[kSword].dyeable = 1;
             F().items[kSword].type = 24;
         },
         0,
         {},
         {"bc 398 101 100"}},
        {"a kit", INV_DRAG_KIT, [] {}, 0, {}, {"111 101 100", "sound 91622"}},
        {"a salvage kit", INV_DRAG_SALVAGE, [] { F().items[kOther].kitKind = 3; }, 0, {},
         {"bc 255 100 101", "122 101 7 100", "sound 91622"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        F().items[kSword] = Props{};
        F().items[kOther] = Props{};
        c.setup();
        const FrHandle s = MakeSlot(kSword, INV_SLOT_STORE | INV_SLOT_BAG_PLAIN, 4);
        TakeSeen();
        TakeSent();
        EXPECT_NE(Query(s, c.kind, kOther, c.modifiers, true), 0);
        EXPECT_EQ(TakeSeen(), c.notes);
        EXPECT_EQ(TakeSent(), c.sent);
        FrFrameDestroy(s);
    }
    // A slot holding a bag in use answers 8 where no rule takes the drop,
    // and then does nothing with it.
    F().items[kBag].bagInUse = 2;
    const FrHandle bag = MakeSlot(kBag, 0);
    TakeSeen();
    for (u32 kind : {6u, 12u}) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(Query(bag, kind, kOther, 0, true), INV_ACCEPT_NO_EFFECT);
        EXPECT_TRUE(TakeSeen().empty());
        EXPECT_TRUE(TakeSent().empty());
    }
    // Nothing takes kind 15; a page goes to an empty place.
    EXPECT_EQ(Query(bag, INV_DRAG_TARGETED, kOther), 0);
    const FrHandle empty = MakeSlot(0);
    EXPECT_EQ(Query(empty, INV_DRAG_TARGETED, kOther), 0);
    TakeSeen();
    EXPECT_EQ(Query(empty, INV_DRAG_PAGE, 0, 0, true), INV_ACCEPT_TAKEN);
    EXPECT_EQ(TakeSeen(), std::vector<std::string>{"6=page"});
}

TEST_F(Slot, DragCursorsFollowKindAndAnswer) {
    const FrHandle s = MakeSlot(kSword);
    Move(120, 130);
    EXPECT_EQ(Cursor(), "cursor " + FileName(134684) + " 7,14") << "the hover cursor of a place with an item";
    const std::string refused = "cursor " + FileName(89820) + " 0,0";
    const struct {
        u32 kind;
        intptr_t answer;
        std::string cursor;
    } cases[] = {
        {5, 0, refused},
        {6, 3, "cursor " + FileName(9075) + " 0,0"},
        {11, 2, "cursor " + FileName(9085) + " 0,0"},
        {13, 0, refused},
        {15, 0, refused},
        {14, 8, "cursor " + FileName(111825) + " 0,0"},
        {14, 12, "cursor " + FileName(111825) + " 0,0"},
        {14, 11, "cursor " + FileName(265534) + " 0,0"},
        {14, 0, refused},
        {14, 7, refused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " " << c.answer);
        FrDragMsg d{};
        d.parameter = c.kind;
        d.result = c.answer;
        FrMsgSendTop(FrHandleToRecord(s), FR_MSG_DRAG_PROGRESS, FrParam(&d), 0);
        EXPECT_EQ(Cursor(), c.cursor);
    }
    for (u32 kind : {7u, 8u, 9u, 10u}) {
        FrDragMsg d{};
        d.parameter = kind;
        EXPECT_DEATH(FrMsgSendTop(FrHandleToRecord(s), FR_MSG_DRAG_PROGRESS, FrParam(&d), 0), "kind the slot never");
    }
}

TEST_F(Slot, TargetedUsesDragWithTheirTexture) {
    const FrHandle s = MakeSlot(kSword);
    const HGrTexture tex = FrGr().buildColorTexture(0xFF00FF00, 0);
    const InvSlotUseDrag use{INV_DRAG_KIT, tex};
    FrFrameSend(s, INV_SLOT_MSG_USE_DRAG, FrParam(&use), 0);
    EXPECT_EQ(FrGetDragSource(), s);
    Paint();
    EXPECT_EQ(BackCell(s), 2);
    EXPECT_DEATH(FrFrameSend(s, INV_SLOT_MSG_USE_DRAG, FrParam(&use), 0), "second use drag");
    FrCancelDrag();
    Paint();
    EXPECT_EQ(BackCell(s), 0);
    EXPECT_EQ(TakeSeen(), std::vector<std::string>{"12=0"});
    FrFrameSend(s, INV_SLOT_MSG_USE_DRAG, FrParam(&use), 0) ;
    FrCancelDrag();
    HandleCloseSafe(tex);
}

TEST_F(Slot, TheItemLeavingItsBagCancelsItsDrag) {
    const FrHandle s = MakeSlot(kSword);
    Move(120, 130);
    Down(0, 120, 130);
    Move(130, 130, 1);
    ASSERT_EQ(FrGetDragSource(), s);
    const u32 other[4] = {kInventory, kOther, 0, 0}, own[4] = {kInventory, kSword, 0, 0};
    FrMsgBroadcast(0x100000EE, FrParam(other), 0);
    FrMsgBroadcast(0x100000EE, 0, 0);
    EXPECT_EQ(FrGetDragSource(), s) << "another item, or none";
    FrMsgBroadcast(0x100000EE, FrParam(own), 0);
    EXPECT_EQ(FrGetDragSource(), 0u);
    EXPECT_EQ(FrGetDragImage(), 0u);
    Paint();
    EXPECT_EQ(BackCell(s), 0);
    Up(0, 130, 130);
}

TEST_F(Slot, ConfirmationChildrenRunTheirUses) {
    FrHandle slot = 0;
    OnMessage(4, [&](const FrMessage* m, FrParam w, FrParam) -> std::optional<u32> {
        if (m->id != 74)
            return std::nullopt;
        u32* pair = reinterpret_cast<u32*>(w);
        pair[0] = kOther;
        pair[1] = kSword;
        return 0;
    });
    slot = MakeSlot(kSword);
    F().items[kOther].upgradeTarget = 2;
    F().items[kOther].flags = 1u << 16;
    const struct {
        u32 child, code;
        std::vector<std::string> sent;
    } cases[] = {
        {INV_SLOT_CONFIRM_UPGRADE, 11, {"sound 144763"}},
        {INV_SLOT_CONFIRM_SALVAGE, 6, {"122 101 7 100", "sound 91622"}},
        {INV_SLOT_CONFIRM_KIT, 6, {"111 101 100", "sound 91622"}},
        {INV_SLOT_CONFIRM_DYE, 6, {"109 100 1 101", "sound 91632"}},
        {INV_SLOT_CONFIRM_KIT, 7, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.child);
        const FrHandle child = Make(slot, 4, c.child);
        TakeSent();
        FrFrameNotifyParent(child, c.code, kOther, 0);
        EXPECT_EQ(TakeSent(), c.sent);
        FrFrameDestroy(child);
    }
}

// ---------------------------------------------------------------- element slots

class Element : public Slot {
protected:
    FrHandle MakeElement(u32 material, u32 item) {
        const FrHandle e =
            Control(m_parent, InvElementSlotProc, 0, FrParam(material), "element", {200, 200, 272, 224});
        FrFrameSend(e, INV_ELEMENT_MSG_ITEM, item, 0);
        Settle();
        return e;
    }
    std::string Picture(FrHandle e) {
        const std::vector<frtest::RecModel*> m = Models(e, INV_ELEMENT_LAYER);
        return m.size() == 1 ? m[0]->materials.at(0)->textures.at(0)->label : "-";
    }
};

TEST_F(Element, CountColourAndPicturesFollowHighlightAndQuantity) {
    TakeRecLog();
    const FrHandle first = MakeElement(3, 0);
    // Both art files are adjusted twice: brighter, then darker.
    std::vector<std::string> levels;
    for (const std::string& l : TakeRecLog())
        if (l.rfind("level", 0) == 0)
            levels.push_back(l.substr(l.find(' ', 6)));
    EXPECT_EQ(levels, (std::vector<std::string>{" 0 1 0 1 1.25", " 0 1 0 1 1.25", " 0 1 0 0.3 0.8",
                                                 " 0 1 0 0.3 0.8"}));
    F().items[kOther].quantity = 250;
    F().items[kSword].quantity = 0;
    const struct {
        u32 highlight, item;
        std::string count;
        u32 colour, set;
    } cases[] = {
        {0, 0, "0", INV_ELEMENT_NONE, 2},       {0, kSword, "0", INV_ELEMENT_NONE, 2},
        {0, kOther, "250", INV_ELEMENT_HELD, 1}, {1, kOther, "250", INV_ELEMENT_WHITE, 0},
        {1, 0, "0", INV_ELEMENT_WHITE, 0},
    };
    std::map<u32, std::string> pictures;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.highlight << " " << c.item);
        const FrHandle e = MakeElement(5, c.item);
        FrFrameSend(e, INV_ELEMENT_MSG_HIGHLIGHT, c.highlight, 0);
        Settle();
        const FrHandle count = FrFrameGetChild(e, INV_ELEMENT_COUNT_CHILD);
        ASSERT_NE(count, 0u);
        EXPECT_EQ(TextOf(count), c.count);
        EXPECT_EQ(Colour(e, INV_ELEMENT_COUNT_CHILD), c.colour);
        EXPECT_EQ(InvElementSlotSet(c.highlight, c.item == kOther ? 250 : 0), c.set);
        const std::string picture = Picture(e);
        EXPECT_NE(picture, "-");
        if (!pictures.count(c.set))
            pictures[c.set] = picture;
        EXPECT_EQ(picture, pictures[c.set]) << "one picture list per set";
        // The picture fills the square at the right end, the count the rest.
        const frtest::RecModel* m = Models(e, INV_ELEMENT_LAYER).at(0);
        const std::vector<float>& v = m->geosets.at(0)->vertices;
        float lo = 1e9f, hi = -1e9f;
        for (size_t i = 0; i < v.size(); i += 5)
            lo = std::min(lo, v[i]), hi = std::max(hi, v[i]);
        EXPECT_FLOAT_EQ(hi - lo, 24);
        EXPECT_EQ(RectOf(count).right, 72 - 23);
        EXPECT_EQ(RectOf(count).bottom, -3);
        EXPECT_EQ(FrFrameHasTip(e), 1u);
        FrFrameDestroy(e);
    }
    EXPECT_EQ(pictures.size(), 3u);
    FrFrameDestroy(first);
}

TEST_F(Element, ClicksDragsAndCursors) {
    std::vector<u32> kinds;
    OnMessage(3, [&](const FrMessage* m, FrParam w, FrParam) -> std::optional<u32> {
        if (m->id != FR_MSG_DROP_PROGRESS)
            return std::nullopt;
        const auto* d = reinterpret_cast<const FrDragMsg*>(w);
        kinds.push_back(d->parameter);
        *reinterpret_cast<i32*>(d->result) = 3;
        return 0;
    });
    const FrHandle t = Make(m_parent, 3);
    FrFrameSetRect(t, {600, 600}, {200, 200});
    FrFrameSetMouseMask(t, FR_MOUSE_DROP, 0);
    const FrHandle e = MakeElement(2, kOther);
    Move(250, 210);
    EXPECT_EQ(Cursor(), "cursor " + FileName(134684) + " 7,14");
    Down(0, 250, 210);
    Up(0, 251, 210);
    DoubleDown(251, 210);
    Up(0, 251, 210);
    EXPECT_EQ(TakeSeen(), std::vector<std::string>{"6@251,210"}) << "a click; a double-click does nothing";
    for (const u32 item : {kOther, kBag}) {
        FrFrameSend(e, INV_ELEMENT_MSG_ITEM, item, 0);
        Down(0, 250, 210);
        Move(700, 700, 1);
        EXPECT_EQ(FrGetDragSource(), e);
        Up(0, 700, 700);
    }
    EXPECT_EQ(kinds.back(), u32(INV_DRAG_BAG));
    EXPECT_EQ(kinds.front(), u32(INV_DRAG_ITEM));
    EXPECT_EQ(TakeSeen(), (std::vector<std::string>{"9=0", "9=0"}));
    FrDragMsg d{};
    d.parameter = INV_DRAG_ITEM;
    FrMsgSendTop(FrHandleToRecord(e), FR_MSG_DRAG_PROGRESS, FrParam(&d), 0);
    EXPECT_EQ(Cursor(), "cursor " + FileName(89820) + " 0,0");
    d.result = 3;
    FrMsgSendTop(FrHandleToRecord(e), FR_MSG_DRAG_PROGRESS, FrParam(&d), 0);
    EXPECT_EQ(Cursor(), "cursor " + FileName(9075) + " 0,0");
    d.parameter = INV_DRAG_UPGRADE;
    EXPECT_DEATH(FrMsgSendTop(FrHandleToRecord(e), FR_MSG_DRAG_PROGRESS, FrParam(&d), 0), "kind the slot never");
    FrFrameSend(e, INV_ELEMENT_MSG_ITEM, 0, 0);
    Down(0, 250, 210);
    Move(700, 700, 1);
    EXPECT_EQ(FrGetDragSource(), 0u) << "nothing to drag";
    Up(0, 700, 700);
}

// ---------------------------------------------------------------- bags

struct BagFake {
    std::map<u32, std::vector<u32>> bags;
    std::map<u32, u32> marks;
    std::set<u32> offered;
    u32 bagItem = 0;
    std::map<u32, u32> bagIds;  // per bag index, else bagItem
};
BagFake& B() {
    static BagFake b;
    return b;
}

const InvBagOps kBagOps = {
    [](u32 bagIndex, TArray<u32>* ids) -> u32 {
        ids->SetCount(0);
        for (u32 id : B().bags[bagIndex])
            ids->Push(id);
        return ids->Count();
    },
    [](u32 index) {
        const auto it = B().bagIds.find(index);
        return it == B().bagIds.end() ? B().bagItem : it->second;
    },
    [](u32 item) -> u32 { return F().items.count(item) ? 1 : 0; },
    [](u32 item) { return P(item).type; },
    [](u32 item) { return P(item).flags; },
    [](u32) { return 0u; },
    [](u32 item) -> u32 { return B().marks.count(item) ? 1 : 0; },
    [](u32 item) { return P(item).quantity; },
    [](u32 item) { return P(item).equippable; },
    [](u32 item, float out[5]) -> u32 {
        for (int i = 0; i < 5; ++i)
            out[i] = 0.5f;
        return P(item).value16 ? 1 : 0;
    },
    [](u32 item) { return P(item).kitKind; },
    [](u32 item) -> u32 { return B().offered.count(item) ? 1 : 0; },
    [](u32) { return TextEncodeId(900); },
    [] { return 77u; },
    [](u32 item) -> u32 {
        Note("115 %u", item);
        return 1;
    },
    [](u32 item) -> u32 {
        Note("110 %u", item);
        return 1;
    },
    [](u32 book, u32 page, u32 bagIndex, u32 place) -> u32 {
        char line[64];
        std::snprintf(line, sizeof line, "106 %u %u %u %u", book, page, bagIndex, place);
        F().sent.push_back(line);
        return 1;
    },
    [](u32 item) -> u32 {
        Note("129 %u", item);
        return 1;
    },
    [](u32 file) { Note("sound %u", file); },
    [](u32 item, u32* inUse, u32* classValue) {
        *inUse = P(item).bagInUse;
        *classValue = P(item).bagClass;
    },
    [](u32 item) { return P(item).equipSlot; },
    [](u32 item, u32 bagIndex, u32 place) -> u32 {
        Note("128 %u %u %u", item, bagIndex, place);
        return 1;
    },
    [](u32 bagIndex, u32 place) -> u32 {
        Note("119 %u %u", bagIndex, place);
        return 1;
    },
    [](u32 item, u32 bagIndex) -> u32 {
        Note("110 %u %u", item, bagIndex);
        return 1;
    },
    [](u32 item, u32 bagIndex) { Note("unequip %u %u", item, bagIndex); },
    [](u32 item) -> u32 {
        Note("108 %u", item);
        return 1;
    },
};

class Bags : public Slot {
protected:
    void SetUp() override {
        Slot::SetUp();
        B() = BagFake{};
        InvBagInstall(&kBagOps);
        for (u32 id = 110; id < 130; ++id) {
            Fake().items[id] = {1, 0, 5000, 0, 901, false};
            F().items[id] = Props{};
        }
        OnMessage(2, [this](const FrMessage* m, FrParam w, FrParam) -> std::optional<u32> {
            if (m->id < 0x10000000u || !w)
                return std::nullopt;
            u32* p = reinterpret_cast<u32*>(w);
            if (m->id == INV_EVENT_WHO_EQUIPS) {
                F().sent.push_back("who");
                p[0] = answer;
                return 0;
            }
            const u32 words = m->id == INV_EVENT_STORE ? 4 : 2;
            std::string s = "bc " + std::to_string(m->id & 0xFFF);
            for (u32 i = 0; i < words; ++i)
                s += " " + std::to_string(p[i]);
            F().sent.push_back(s);
            return 0;
        });
        const FrHandle l = Make(m_parent, 2);
        for (u32 id : {INV_EVENT_WHO_EQUIPS, INV_EVENT_EQUIP, INV_EVENT_STORE})
            FrFrameSubscribe(l, id);
    }
    void TearDown() override {
        Slot::TearDown();
        InvBagInstall(nullptr);
    }
    FrHandle MakeBag(u32 index, std::vector<u32> items) {
        B().bags[index] = std::move(items);
        const FrHandle b = Control(m_parent, InvBagProc, INV_BAG_STYLE_NO_FOOTER, FrParam(index), "bag");
        FrSize wanted{};
        FrFrameMeasure(&wanted, b, FrSize{1000, 1000});
        FrFrameSetRect(b, {300, 300}, wanted);
        Paint();
        return b;
    }
    static u32 ItemAt(FrHandle bag, u32 place) {
        u32 id = 0;
        FrFrameSend(InvBagSlot(bag, place), GM_ITEM_IMAGE_MSG_ITEM_ID, 0, FrParam(&id));
        return id;
    }
    static void Say(u32 id, std::vector<u32> words) { FrMsgBroadcast(id, FrParam(words.data()), 0); }
    u32 answer = 0;
};

TEST_F(Bags, TwentyPlacesInRowsOfFive) {
    const FrHandle b = MakeBag(1, std::vector<u32>(20, 0));
    EXPECT_EQ(RectOf(b).right - RectOf(b).left, 211);
    EXPECT_EQ(RectOf(b).top - RectOf(b).bottom, 206);
    const struct {
        u32 place;
        float x, y;
    } cases[] = {{0, 4, 206 - 52}, {4, 4 + 4 * 41, 206 - 52}, {5, 4, 206 - 102}, {19, 4 + 4 * 41, 206 - 202}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.place);
        const FrRect r = RectOf(InvBagSlot(b, c.place));
        EXPECT_EQ(r.left, c.x);
        EXPECT_EQ(r.bottom, c.y);
        EXPECT_EQ(r.right - r.left, 39);
        EXPECT_EQ(r.top - r.bottom, 48);
    }
    EXPECT_EQ(InvBagSlot(b, 20), 0u);
}

TEST_F(Bags, BroadcastsKeepThePlacesInStep) {
    B().offered = {111};
    FrHandle b = MakeBag(1, {110, 111, 0, 0, 0});
    EXPECT_EQ(ItemAt(b, 0), 110u);
    EXPECT_EQ(BackCell(InvBagSlot(b, 1)), 2) << "offered in a trade at creation";
    Say(INV_EVENT_WITHDRAWN, {111});
    Paint();
    EXPECT_EQ(BackCell(InvBagSlot(b, 1)), 0);
    Say(INV_EVENT_OFFERED, {110});
    Paint();
    EXPECT_EQ(BackCell(InvBagSlot(b, 0)), 2);
    // One place at a time, only for this bag.
    Say(0x100000EB, {kInventory, 112, 1, 3});
    Say(0x100000EB, {kInventory, 113, 2, 3});
    Say(0x100000EE, {kInventory, 111, 1, 1});
    EXPECT_EQ(ItemAt(b, 3), 112u);
    EXPECT_EQ(ItemAt(b, 1), 0u);
    Say(0x100000EB, {kInventory, 113, 1, 5});  // beyond the list: logged, ignored
    EXPECT_EQ(InvBagSlot(b, 5), 0u);
    // A compaction re-reads everything.
    B().bags[1] = {114, 0, 0, 0, 0};
    Say(0x100000E1, {kInventory, 2});
    EXPECT_EQ(ItemAt(b, 0), 110u) << "another bag";
    Say(0x100000E1, {kInventory, 1});
    EXPECT_EQ(ItemAt(b, 0), 114u);
    EXPECT_EQ(ItemAt(b, 3), 0u);
    // A new size rebuilds the slots and tells the parent.
    B().bags[1] = std::vector<u32>(10, 0);
    B().bags[1][9] = 115;
    TakeSeen();
    Say(0x100000E4, {kInventory, 1, 10});
    EXPECT_EQ(TakeSeen(), std::vector<std::string>{"7=0"});
    EXPECT_EQ(ItemAt(b, 9), 115u);
    // A removed or swapped bag closes.
    Say(0x100000E3, {kInventory, 2});
    EXPECT_TRUE(FrFrameIsValid(b));
    Say(0x100000E3, {kInventory, 1});
    EXPECT_FALSE(FrFrameIsValid(b));
    b = MakeBag(3, {0});
    Say(0x100000E2, {kInventory, 0, 3});
    EXPECT_FALSE(FrFrameIsValid(b));
}

TEST_F(Bags, StoringAsksForASplitOnlyFromTwo) {
    const FrHandle b = MakeBag(2, {110, 0, 0, 0, 0});
    F().items[111].quantity = 1;
    F().items[112].quantity = 2;
    const struct {
        u32 item, modifiers;
        std::string sent;
    } cases[] = {{111, 4, "bc 412 111 2 3 0"}, {112, 4, "bc 412 112 2 3 1"}, {112, 0, "bc 412 112 2 3 0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sent);
        TakeSent();
        EXPECT_EQ(Query(InvBagSlot(b, 3), INV_DRAG_ITEM, c.item, c.modifiers, true), INV_ACCEPT_TAKEN);
        EXPECT_EQ(TakeSent(), std::vector<std::string>{c.sent});
    }
    const InvBagStore store{112, 1};
    FrFrameSend(b, INV_BAG_MSG_STORE, FrParam(&store), 0);
    EXPECT_EQ(TakeSent(), std::vector<std::string>{"bc 412 112 2 255 1"});
}

TEST_F(Bags, DoubleClicksEquipUseOrWearBags) {
    F().items[110].equippable = 1;
    F().items[111].type = 3;
    F().items[112].flags = 1u << 24;
    F().items[112].type = 9;
    const FrHandle b = MakeBag(0, {110, 111, 112, 113, 0});
    const struct {
        u32 place, answer;
        std::vector<std::string> sent;
    } cases[] = {
        {0, 0, {"who", "bc 411 110 77"}},
        {0, 55, {"who", "bc 411 110 55"}},
        {1, 0, {"110 111"}},
        {2, 0, {"129 112"}},
        {3, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.place);
        answer = c.answer;
        TakeSent();
        const FrRect r = RectOf(InvBagSlot(b, c.place));
        Move(300 + r.left + 10, 300 + r.bottom + 10);
        DoubleDown(300 + r.left + 10, 300 + r.bottom + 10);
        Up(0, 300 + r.left + 10, 300 + r.bottom + 10);
        EXPECT_EQ(TakeSent(), c.sent);
    }
}

TEST_F(Bags, UsesStartTheirDragsByTypeAndKitKind) {
    std::vector<u32> kinds;
    OnMessage(3, [&](const FrMessage* m, FrParam w, FrParam) -> std::optional<u32> {
        if (m->id != FR_MSG_DROP_PROGRESS)
            return std::nullopt;
        kinds.push_back(reinterpret_cast<const FrDragMsg*>(w)->parameter);
        return 0;
    });
    const FrHandle t = Make(m_parent, 3);
    FrFrameSetRect(t, {900, 900}, {100, 100});
    FrFrameSetMouseMask(t, FR_MOUSE_DROP, 0);
    const struct {
        u32 type, kit;
        u32 drag;  // 0: none
        std::vector<std::string> sent;
    } cases[] = {
        {8, 8, INV_DRAG_UPGRADE, {}},
        {10, 8, INV_DRAG_DYE, {"sound 91633"}},
        {21, 8, INV_DRAG_TARGETED, {}},
        {29, 1, INV_DRAG_KIT, {"sound 91621"}},
        {29, 2, INV_DRAG_SALVAGE, {"sound 91621"}},
        {29, 6, INV_DRAG_SALVAGE, {"sound 91621"}},
        {29, 4, INV_DRAG_KIT, {"sound 91621"}},
        {29, 7, 0, {"129 113"}},
        {29, 8, 0, {}},  // a kit without its kind: logged, nothing else
        {33, 8, 0, {"129 113"}},
        {20, 8, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.kit);
        F().items[113].type = c.type;
        F().items[113].kitKind = c.kit;
        F().items[113].flags = 1u << 24;
        const FrHandle b = MakeBag(0, {0, 113});
        kinds.clear();
        TakeSent();
        const FrRect r = RectOf(InvBagSlot(b, 1));
        Move(300 + r.left + 10, 300 + r.bottom + 10);
        DoubleDown(300 + r.left + 10, 300 + r.bottom + 10);
        Up(0, 300 + r.left + 10, 300 + r.bottom + 10);
        EXPECT_EQ(FrGetDragSource() != 0, c.drag != 0);
        Move(950, 950);
        EXPECT_EQ(kinds.empty() ? 0u : kinds.back(), c.drag);
        Click(950, 950);
        EXPECT_EQ(TakeSent(), c.sent);
        EXPECT_EQ(FrGetDragSource(), 0u);
        FrFrameDestroy(b);
    }
}

TEST_F(Bags, ConfirmationsAndPages) {
    const FrHandle b = MakeBag(1, {110, 0, 0});
    F().items[110].type = 9;
    const FrHandle use = Make(b, 4, INV_BAG_CONFIRM_USE), wear = Make(b, 4, INV_BAG_CONFIRM_BAG);
    TakeSent();
    FrFrameNotifyParent(use, 6, 110, 0);
    FrFrameNotifyParent(wear, 6, 110, 0);
    FrFrameNotifyParent(wear, 6, 999, 0);
    EXPECT_EQ(TakeSent(), (std::vector<std::string>{"115 110", "129 110", "110 110"}));
    const u32 page[2] = {120, 4};
    i32 accepted = 0;
    FrDragMsg d{};
    d.parameter = INV_DRAG_PAGE;
    d.payload = page;
    d.result = reinterpret_cast<intptr_t>(&accepted);
    FrMsgSendTop(FrHandleToRecord(InvBagSlot(b, 2)), FR_MSG_DROP_PROGRESS, FrParam(&d), 0);
    FrMsgSendTop(FrHandleToRecord(InvBagSlot(b, 2)), FR_MSG_DROP, FrParam(&d), 0);
    EXPECT_EQ(accepted, INV_ACCEPT_TAKEN);
    EXPECT_EQ(TakeSent(), std::vector<std::string>{"106 120 4 1 2"});
}

// ---------------------------------------------------------------- bag bar and trash

class BagBar : public Bags {
protected:
    FrHandle MakeBar() {
        const FrHandle bar = Control(m_parent, InvBagsProc, 0, 0, "bar", {300, 300, 600, 360});
        // The form lays the places out in the program; here by hand.
        for (u32 p = 0; p <= INV_BARS_TRASH; ++p)
            FrFrameSetRect(FrFrameGetChild(bar, p), {5.0f + 50 * p, 5}, {39, 48});
        Paint();
        return bar;
    }
    static u32 BarItemAt(FrHandle bar, u32 place) {
        u32 id = 0;
        FrFrameSend(FrFrameGetChild(bar, place), GM_ITEM_IMAGE_MSG_ITEM_ID, 0, FrParam(&id));
        return id;
    }
};

TEST_F(BagBar, PlacesShowTheCarriedBagsAndFollowTheirBroadcasts) {
    B().bagItem = 120;
    const FrHandle bar = MakeBar();
    for (u32 p = 0; p < INV_BARS_PLACES; ++p)
        EXPECT_EQ(BarItemAt(bar, p), 120u) << p;
    EXPECT_EQ(InvBarsKind(0), 10u);
    EXPECT_EQ(InvBarsKind(4), 12u);
    Say(0x100000E3, {kInventory, 2});
    EXPECT_EQ(BarItemAt(bar, 2), 0u);
    Say(0x100000E0, {kInventory, 2, 121});
    Say(0x100000E0, {kInventory, 9, 122});  // beyond the bar: ignored
    EXPECT_EQ(BarItemAt(bar, 2), 121u);
    Say(0x100000E2, {kInventory, 2, 0});
    EXPECT_EQ(BarItemAt(bar, 0), 121u);
    EXPECT_EQ(BarItemAt(bar, 2), 120u);
    // Clicks and hovering drags tell the window which bag.
    TakeSeen();
    Move(330, 330);
    Click(330, 330);
    EXPECT_EQ(TakeSeen(), std::vector<std::string>{"6=0"});
    FrMsgSendTop(FrHandleToRecord(FrFrameGetChild(bar, 1)), FR_MSG_DRAG_OVER, 1, 0);
    FrTimerTickAll(0.5f);
    EXPECT_EQ(TakeSeen(), std::vector<std::string>{"7=1"});
}

TEST_F(BagBar, DropsOnABagPlace) {
    F().items[121].type = 3;  // a bag
    F().items[122].equipSlot = 3;
    F().items[123].quantity = 5;
    const struct {
        const char* what;
        u32 item, inUse, classValue;
        bool placeHoldsBag;
        u32 modifiers;
        std::vector<std::string> sent;
    } cases[] = {
        {"a bag in use, class 0, onto a bag", 121, 2, 0, true, 0, {"128 121 1 255"}},
        {"a bag in use, class 0, onto no bag", 121, 2, 0, false, 0, {"119 2 1"}},
        {"a bag in use, classed", 121, 2, 3, true, 0, {"119 2 1"}},
        {"a bag not in use onto a bag", 121, 16, 0, true, 4, {"bc 412 121 1 255 0"}},
        {"a bag not in use onto no bag", 121, 16, 0, false, 0, {"110 121 1"}},
        {"a bag not in use with a class value", 121, 16, 4, true, 0, {}},
        {"an equipped item", 122, 16, 0, true, 0, {"unequip 122 1"}},
        {"a stack with Shift", 123, 16, 0, true, 4, {"bc 412 123 1 255 1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        F().items[121].bagInUse = c.inUse;
        F().items[121].bagClass = c.classValue;
        B().bagItem = c.placeHoldsBag ? 120 : 0;
        const FrHandle bar = MakeBar();
        TakeSent();
        Query(FrFrameGetChild(bar, 1), c.item == 121 ? INV_DRAG_BAG : INV_DRAG_ITEM, c.item, c.modifiers, true);
        EXPECT_EQ(TakeSent(), c.sent);
        FrFrameDestroy(bar);
    }
}

TEST_F(BagBar, TheTrashAlwaysAsksFirst) {
    F().items[121].type = 3;
    const FrHandle bar = MakeBar();
    const FrHandle trash = FrFrameGetChild(bar, INV_BARS_TRASH);
    const struct {
        u32 kind, item, inUse, classValue;
        i32 answer;
    } cases[] = {
        {INV_DRAG_ITEM, 110, 16, 0, INV_ACCEPT_TRASH}, {INV_DRAG_BAG, 121, 16, 0, INV_ACCEPT_TRASH},
        {INV_DRAG_BAG, 121, 2, 0, INV_ACCEPT_TRASH},   {INV_DRAG_BAG, 121, 0, 0, 0},
        {INV_DRAG_BAG, 121, 16, 1, 0},                 {INV_DRAG_UPGRADE, 110, 16, 0, 0},
        {INV_DRAG_ITEM, 999, 16, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " " << c.inUse << " " << c.classValue);
        F().items[121].bagInUse = c.inUse;
        F().items[121].bagClass = c.classValue;
        EXPECT_EQ(Query(trash, c.kind, c.item), c.answer);
    }
    TakeSent();
    Query(trash, INV_DRAG_ITEM, 110, 0, true);
    const FrHandle box = FrFrameGetChild(trash, INV_TRASH_BOX);
    ASSERT_NE(box, 0u);
    EXPECT_TRUE(TakeSent().empty()) << "nothing before the answer";
    FrFrameNotifyParent(box, 7, 0, 0);
    EXPECT_TRUE(TakeSent().empty()) << "another answer";
    FrFrameNotifyParent(box, 10, 0, 0);
    EXPECT_EQ(TakeSent(), std::vector<std::string>{"108 110"});
}

// ---------------------------------------------------------------- the window

struct WindowFake {
    std::map<u32, u32> prefs;
    u32 pinned = 0;
    std::vector<std::string> told;
};
WindowFake& W() {
    static WindowFake w;
    return w;
}
const InvWindowOps kWindowOps = {
    [](u32 index) { return W().prefs[index]; },
    [](u32 index, u32 value) { W().prefs[index] = value; },
    [] { return 77u; },
    [](u32) -> const TextWord* { return nullptr; },
};

class Window : public BagBar {
protected:
    void SetUp() override {
        BagBar::SetUp();
        W() = WindowFake{};
        InvWindowInstall(&kWindowOps);
        B().bagItem = 120;
        OnMessage(5, [](const FrMessage* m, FrParam w, FrParam) -> std::optional<u32> {
            if (m->id != FR_MSG_CHILD_NOTIFY)
                return std::nullopt;
            const auto* n = reinterpret_cast<const FrNotifyRecord*>(w);
            if (n->code < FR_NOTIFY_CLASS_FIRST)
                return std::nullopt;
            if (n->code == INV_WINDOW_ASK_PIN)
                *reinterpret_cast<u32*>(n->first) = W().pinned;
            else
                W().told.push_back(std::to_string(n->code) + "=" + std::to_string(n->first));
            return 0;
        });
    }
    void TearDown() override {
        BagBar::TearDown();
        InvWindowInstall(nullptr);
    }
    FrHandle MakeWindow() {
        const FrHandle host = Make(m_parent, 5);
        FrFrameSetRect(host, {0, 0}, {1600, 1200});
        const FrHandle w = FrFrameCreate(host, 0, 0, InvWindowProc, 0, nullptr);
        FrFrameSetRect(w, {100, 100}, {260, 700});
        Paint();
        return w;
    }
    static void BarSays(FrHandle w, u32 code, u32 bag) {
        FrFrameNotifyParent(FrFrameGetChild(w, INV_WINDOW_BARS), code, bag, 0);
    }
    static std::vector<std::string> Told() {
        std::vector<std::string> out;
        out.swap(W().told);
        return out;
    }
};

TEST_F(Window, ClicksOpenSwitchAndCloseBags) {
    B().bagIds[3] = 0;
    const FrHandle w = MakeWindow();
    EXPECT_EQ(InvWindowOpenBag(w), INV_WINDOW_NO_BAG);
    EXPECT_EQ(Told(), std::vector<std::string>{});
    const struct {
        u32 bag, open;
        std::vector<std::string> told;
        u32 pref;
    } steps[] = {
        {1, 1, {"7=0", "6=1"}, 2},
        {2, 2, {"7=0", "6=2"}, 3},
        {2, INV_WINDOW_NO_BAG, {"7=0"}, 3},
        {3, INV_WINDOW_NO_BAG, {"7=0"}, 3},  // no bag in that place
        {4, 4, {"6=4"}, 5},                  // bag 4 opens without the warning
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.bag);
        BarSays(w, INV_BARS_CLICK, s.bag);
        EXPECT_EQ(InvWindowOpenBag(w), s.open);
        EXPECT_EQ(Told(), s.told);
        EXPECT_EQ(W().prefs[INV_WINDOW_PREF_BAG], s.pref);
        const u32 open = InvWindowOpenBag(w);
        for (u32 b = 0; b < INV_BARS_PLACES; ++b)
            EXPECT_EQ(FrFrameGetChild(w, b) != 0, b == open) << b;
    }
    // A removed bag closes; another bag's removal leaves it.
    BarSays(w, INV_BARS_CLICK, 1);
    Say(0x100000E3, {kInventory, 2});
    EXPECT_EQ(InvWindowOpenBag(w), 1u);
    Say(0x100000E3, {kInventory, 1});
    EXPECT_EQ(InvWindowOpenBag(w), INV_WINDOW_NO_BAG);
    EXPECT_EQ(FrFrameGetChild(w, 1), 0u);
}

TEST_F(Window, ThePinnedBagOverridesMemoryAndHovering) {
    W().prefs[INV_WINDOW_PREF_BAG] = 2;
    const FrHandle free = MakeWindow();
    EXPECT_EQ(InvWindowOpenBag(free), 1u) << "the remembered bag";
    BarSays(free, INV_BARS_HOVER, 0);
    EXPECT_EQ(InvWindowOpenBag(free), 0u) << "a drag hovering a place switches";
    FrFrameDestroy(free);
    W().pinned = 1;
    const FrHandle pinned = MakeWindow();
    EXPECT_EQ(InvWindowOpenBag(pinned), 4u);
    BarSays(pinned, INV_BARS_HOVER, 0);
    EXPECT_EQ(InvWindowOpenBag(pinned), 4u);
    FrFrameSend(pinned, INV_WINDOW_MSG_OPEN, 2, 0);
    FrFrameSend(pinned, INV_WINDOW_MSG_TOGGLE, 4, 0);
    EXPECT_EQ(InvWindowOpenBag(pinned), 4u);
    W().pinned = 0;
    FrFrameSend(pinned, INV_WINDOW_MSG_TOGGLE, 4, 0);
    EXPECT_EQ(InvWindowOpenBag(pinned), INV_WINDOW_NO_BAG);
    FrFrameSend(pinned, INV_WINDOW_MSG_PIN, 0, 0);
    EXPECT_EQ(InvWindowOpenBag(pinned), 4u);
}

TEST_F(Window, KeysOpenTheirBagsAndTheLayoutStacks) {
    const FrHandle w = MakeWindow();
    for (u32 k = 0; k < INV_WINDOW_ACTIONS; ++k) {
        SCOPED_TRACE(k);
        const FrKeyEvent e{INV_WINDOW_ACTION_FIRST + k, 0, 0};
        FrMsgSendTop(FrHandleToRecord(w), FR_MSG_KEY_DOWN, FrParam(&e), 0);
        EXPECT_EQ(InvWindowOpenBag(w), k);
        FrMsgSendTop(FrHandleToRecord(w), FR_MSG_KEY_DOWN, FrParam(&e), 0);
        EXPECT_EQ(InvWindowOpenBag(w), k) << "a key opens, never closes";
    }
    B().bags[1] = std::vector<u32>(20, 0);
    BarSays(w, INV_BARS_CLICK, 1);
    Paint();
    const FrRect bag = RectOf(FrFrameGetChild(w, 1)), bar = RectOf(FrFrameGetChild(w, INV_WINDOW_BARS));
    EXPECT_EQ(bag.top - bag.bottom, 206);
    EXPECT_LE(bag.top, bar.bottom) << "the bag sits under the bar";
    i32 answer = 0;
    FrDragMsg d{};
    d.parameter = 4;
    d.result = reinterpret_cast<intptr_t>(&answer);
    FrMsgSendTop(FrHandleToRecord(w), FR_MSG_DROP_PROGRESS, FrParam(&d), 0);
    EXPECT_EQ(answer, 5) << "storage gold is taken as a whole";
}

TEST(InvDye, TheDyeTestTakesThePlayersOwnUndyedItems) {
    constexpr u32 kPlayer = 5;
    const struct {
        bool held;
        u32 flags, type, owner;
        bool dyeable;
    } cases[] = {
        {true, 0, 24, kPlayer, true},      {false, 0, 24, kPlayer, false}, {true, 0x200, 24, kPlayer, false},
        {true, 0x1FF, 24, kPlayer, true},  {true, 0, 10, kPlayer, false},  {true, 0, 24, 0, false},
        {true, 0, 24, kPlayer + 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.held << " " << std::hex << c.flags << " " << std::dec << c.type << " "
                                        << c.owner);
        EXPECT_EQ(GmItemDyeableFrom(c.held, c.flags, c.type, c.owner, kPlayer), c.dyeable);
    }
}

}  // namespace
}  // namespace InvSlotTest
