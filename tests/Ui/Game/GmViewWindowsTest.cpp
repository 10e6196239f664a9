// The game view's window table against the typed table, opening, closing and
// re-opening windows, titles with key names, and stored placements.
#include <fstream>
#include <sstream>

#include "Engine/Frame/FrNonclient.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "tests/Ui/Game/GmViewInputKit.h"

namespace GmViewWindowsTest {

using namespace gmviewinput;

// A "-" cell stands for no value. Base 0 lets the prefix pick the radix, so "0x59" and "89" both
// give 89, while a leading zero would be read as octal. An empty or non-numeric cell makes stoul
// throw, which fails the test.
u32 Cell(const std::string& s) {
    return s == "-" ? GM_VIEW_NO_VALUE : u32(std::stoul(s, nullptr, 0));
}

TEST(GmViewWindowTable, EveryRowAsTyped) {
    std::ifstream in(std::string(TL_TEST_SOURCE_DIR) + "/tests/Ui/Game/window_table.tsv");
    ASSERT_TRUE(in.good());
    std::string line;
    std::getline(in, line);  // header
    u32 rows = 0;
    while (std::getline(in, line)) {
        std::istringstream cells(line);
        std::string kind, id, name, flags, style, remember, title, action, slot, placement;
        // Extraction splits on any whitespace, so a name may not contain a space, and a column
        // without a value needs its "-". A blank cell would shift every later column one to the
        // left.
        cells >> kind >> id >> name >> flags >> style >> remember >> title >> action >> slot >> placement;
        const u32 k = Cell(kind);
        // Rows must come in table order without gaps, because the kind doubles as the index below.
        // Both checks are ASSERTs so that a bad kind stops the test before GmViewWindowDef is
        // indexed.
        ASSERT_EQ(k, rows) << line;
        ASSERT_LT(k, GM_VIEW_WINDOW_KINDS);
        const GmViewWindowRow& r = GmViewWindowDef[k];
        EXPECT_EQ(k + GM_VIEW_WINDOW_FIRST_ID, Cell(id)) << line;
        EXPECT_EQ(Narrow(r.name), name) << line;
        EXPECT_EQ(r.dialogFlags, Cell(flags)) << line;
        EXPECT_EQ(r.style, Cell(style)) << line;
        EXPECT_EQ(r.remember, Cell(remember)) << line;
        EXPECT_EQ(r.title, Cell(title)) << line;
        EXPECT_EQ(r.action, Cell(action)) << line;
        EXPECT_EQ(r.slot, Cell(slot)) << line;
        EXPECT_EQ(r.placement, Cell(placement)) << line;
        EXPECT_NE(r.proc, nullptr) << line;
        ++rows;
    }
    // Catches a file that ends early; one with too many rows already stops at the range check in
    // the loop.
    EXPECT_EQ(rows, GM_VIEW_WINDOW_KINDS);
}

using GmViewWindows = ViewTest;

TEST_F(GmViewWindows, AParameterRecreatesTheWindowWithoutOneItIsOnlyActivated) {
    Open();
    const FrHandle first = GmViewShowWindow(view, 9, 1, 5);
    ASSERT_TRUE(first);
    EXPECT_EQ(Window(9), first);
    // The last argument of GmViewShowWindow ends up as the frame's user data, which is how this
    // test tells one creation from the next.
    EXPECT_EQ(FrFrameGetUserData(first), 5u);
    EXPECT_TRUE(FrFrameHasProc(first, UiCtlDlgProc));

    // Parameter 0 means "no parameter": the open window is returned as it is and keeps its 5.
    EXPECT_EQ(GmViewShowWindow(view, 9, 1, 0), first);
    EXPECT_EQ(FrFrameGetUserData(first), 5u);

    const FrHandle second = GmViewShowWindow(view, 9, 1, 7);
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    // The first frame is destroyed, not reused, so a handle kept across a call with a parameter
    // goes stale.
    EXPECT_FALSE(FrFrameIsValid(first));
    EXPECT_EQ(FrFrameGetUserData(second), 7u);

    EXPECT_EQ(GmViewShowWindow(view, 9, 0, 0), 0u);
    EXPECT_FALSE(Window(9));
    EXPECT_EQ(GmViewShowWindow(view, 9, 0, 0), 0u);  // closing a closed one

    GmViewToggleWindow(view, 9);
    EXPECT_TRUE(Window(9));
    GmViewToggleWindow(view, 9);
    EXPECT_FALSE(Window(9));
}

TEST_F(GmViewWindows, AHiddenChildIsCreatedDisabled) {
    Open();
    // The range is hidden before the window exists, so the disabled state has to come from
    // creation itself. The second window is opened after the range is shown again and must start
    // enabled.
    GmViewSetRangeShown(view, GM_HIDE_CINEMATIC, 0);
    const FrHandle hidden = GmViewShowWindow(view, GM_WINDOW_QUEST, 1, 0);
    ASSERT_TRUE(hidden);
    EXPECT_FALSE(FrFrameIsEnabled(hidden));
    GmViewSetRangeShown(view, GM_HIDE_CINEMATIC, 1);
    const FrHandle shown = GmViewShowWindow(view, GM_WINDOW_FRIENDS, 1, 0);
    ASSERT_TRUE(shown);
    EXPECT_TRUE(FrFrameIsEnabled(shown));
}

TEST_F(GmViewWindows, ClosingAllLeavesThePlayerTradeAndTellsTheChat) {
    Open();
    for (u32 kind : {0u, u32(GM_WINDOW_INVENTORY), u32(GM_WINDOW_TRADE), 56u})
        ASSERT_TRUE(GmViewShowWindow(view, kind, 1, 0)) << kind;
    GmViewCloseAllWindows(view);
    EXPECT_EQ(Extra(), (std::multiset<std::string>{"DlgTrade"}));
    // The whole log is compared, so closing several windows must give one chat entry, not one per
    // window.
    EXPECT_EQ(W().log, (std::vector<std::string>{"chat 64 0"}));
}

TEST_F(GmViewWindows, TheStandInAsksItsParentToCloseIt) {
    Open();
    // The lambda below captures nothing, so it can reach this list only through static storage. It
    // is cleared because a static keeps its contents when the test is repeated in one process.
    static std::vector<u32> codes;
    codes.clear();
    const FrHandle w = GmViewShowWindow(view, GM_WINDOW_QUEST, 1, 0);
    ASSERT_TRUE(w);
    FrFramePushProc(view, [](const FrMessage* m, FrParam wp, FrParam lp) -> u32 {
        if (m->id == FR_MSG_CHILD_NOTIFY)
            codes.push_back(reinterpret_cast<const FrNotifyRecord*>(wp)->code);
        // Passing the message on matters: the view's own handling must still run, or the window
        // would not be closed.
        return FrFrameDefProc(m, wp, lp);
    }, 0);
    FrFrameSend(w, GM_VIEW_STANDIN_ASK_CLOSE, 0, 0);
    EXPECT_EQ(codes.front(), u32(FR_NOTIFY_CLOSE_REQUEST));
    EXPECT_FALSE(FrFrameIsValid(w));
    EXPECT_FALSE(Window(GM_WINDOW_QUEST));
}

TEST_F(GmViewWindows, TheOpenStateOfRememberedWindowsIsStored) {
    Open();
    PrPlacement p{};
    GmViewShowWindow(view, GM_WINDOW_ATTRIBUTES, 1, 0);
    // 53 is the placement record of the attributes window. Opening sets its shown bit and closing
    // clears it.
    EXPECT_TRUE(PrIsPlacementSet(53));
    GmViewShowWindow(view, GM_WINDOW_ATTRIBUTES, 0, 0);
    EXPECT_FALSE(PrIsPlacementSet(53));
    GmViewShowWindow(view, 11, 1, 0);  // "Dye" is not remembered
    PrGetPlacement(56, &p);
    EXPECT_FALSE(p.flags & PR_PLACEMENT_SHOWN);
}

TEST_F(GmViewWindows, RememberedWindowsReopenWhereTheirSlotIsAvailable) {
    ASSERT_TRUE(GmStartMenuSlotAvailable(1));
    ASSERT_TRUE(GmStartMenuSlotAvailable(14));
    // The records are marked before Open, since that is when remembered windows are brought back.
    // Dye is marked too, although it is not a remembered window, to show that the bit alone does
    // not reopen it.
    for (u32 placement : {53u, 72u, 56u, 50u})  // Attributes, PartySearch, Dye, AgentCommander0
        PrSetPlacementShown(placement, true);
    Open();
    EXPECT_EQ(Extra(), (std::multiset<std::string>{"Attributes", "PartySearch"}));

    // Without a party the party search's slot is not available.
    W().menu.ownParty = 0;
    ASSERT_FALSE(GmStartMenuSlotAvailable(14));
    // Opening again repeats the restore with the slot now unavailable.
    Open();
    EXPECT_EQ(Extra(), (std::multiset<std::string>{"Attributes"}));
    EXPECT_TRUE(PrIsPlacementSet(72));  // still remembered for a map that allows it
}

// Key 30 is named "ab" and any other key "apple", so a title shows which key it was built from.
const TextWord* Names(u32 key) {
    return TextEncodeId(key == 30 ? ctltest::kAb : ctltest::kApple);
}

// Titles are not pending texts of the frame system: pump the text cache.
class GmViewTitles : public ViewTest {
protected:
    void DeliverTitles() {
        Paint();
        // The layer is ready only while the cache is pumped, and is set back so that later calls
        // start from the same state.
        m_layer.ready = true;
        for (int i = 0; i < 20; ++i)
            TextCacheUpdate(32);
        m_layer.ready = false;
    }
};

TEST_F(GmViewTitles, TitlesCarryTheFirstKeyAndFollowARebinding) {
    GmViewSetKeyNameSource(Names);
    Bind(30, 138);
    Open();
    const FrHandle attributes = GmViewShowWindow(view, GM_WINDOW_ATTRIBUTES, 1, 0);
    const FrHandle dye = GmViewShowWindow(view, 11, 1, 0);
    ASSERT_TRUE(attributes && dye);
    DeliverTitles();
    EXPECT_EQ(Narrow(FrFrameGetTitleHotkey(attributes)), "ab");
    EXPECT_EQ(Narrow(FrFrameGetTitleHotkey(dye)), "");

    // 138 is taken off key 30 before key 31 gets it, so only one key carries it and the title has
    // to change from "ab" to "apple".
    Bind(30, FR_KEY_NONE);
    Bind(31, 138);
    DeliverTitles();
    EXPECT_EQ(Narrow(FrFrameGetTitleHotkey(attributes)), "apple");

    // No key at all: the name stays.
    Bind(31, FR_KEY_NONE);
    DeliverTitles();
    EXPECT_EQ(Narrow(FrFrameGetTitleHotkey(attributes)), "apple");
}

// Layout flags 1, 2, 0x10, 8 and 4 stand for record bits 1 to 5.
TEST_F(GmViewWindows, SavedPlacementsComeBackForEveryAnchorCombination) {
    Open();
    const FrHandle w = GmViewShowWindow(view, GM_WINDOW_ATTRIBUTES, 1, 0);  // keeps width and height
    ASSERT_TRUE(w);
    const u32 bits[5][2] = {{FR_ANCHOR_FORM, 0x2}, {FR_ANCHOR_LEFT, 0x4}, {FR_ANCHOR_TOP, 0x8},
                            {FR_ANCHOR_RIGHT, 0x10}, {FR_ANCHOR_BOTTOM, 0x20}};
    // Runs through all 32 subsets of the five anchors. For example, combo 5 has bits 0 and 2: the
    // layout gets form and top (0x11), the record gains 0x2 and 0x8, and the first coordinate is
    // 15.
    for (u32 combo = 0; combo < 32; ++combo) {
        // The first coordinate differs in each round, so a record left from the round before
        // cannot pass. The fractions are exact in binary, which allows comparing floats with
        // EXPECT_EQ.
        FrLayoutBlock set{0, 10.0f + float(combo), 20.5f, 300.0f, 400.25f};
        u32 record = PR_PLACEMENT_SHOWN;  // the open bit is kept
        for (u32 b = 0; b < 5; ++b)
            if (combo & (1u << b)) {
                set.flags |= bits[b][0];
                record |= bits[b][1];
            }
        FrFrameSetLayout(w, &set);
        // The broadcast is what gets the layout written to the record.
        FrMsgBroadcast(UI_DLG_PLACED, w, 0);
        PrPlacement p{};
        PrGetPlacement(53, &p);
        EXPECT_EQ(p.flags, record) << combo;
        EXPECT_EQ(p.left, set.a);
        // The second layout value is stored as bottom and the fourth as top.
        EXPECT_EQ(p.bottom, set.b);
        EXPECT_EQ(p.right, set.c);
        EXPECT_EQ(p.top, set.d);

        // Wiping the layout first ensures that what is read back comes from the record.
        const FrLayoutBlock zero{};
        FrFrameSetLayout(w, &zero);
        GmViewApplyPlacement(w, 1, 1, 53);
        FrLayoutBlock got{};
        FrFrameGetLayout(w, &got);
        EXPECT_EQ(got.flags, set.flags) << combo;
        EXPECT_EQ(got.a, set.a);
        EXPECT_EQ(got.b, set.b);
        EXPECT_EQ(got.c, set.c);
        EXPECT_EQ(got.d, set.d);
    }
}

// 0x59 is 0x40 + 0x10 + 0x8 + 0x1, so bits 3 and 4 are set; 0x41 has neither.
TEST_F(GmViewWindows, KeepWidthAndHeightFollowDialogFlagBits3And4) {
    const PrPlacement stored{PR_PLACEMENT_LEFT | PR_PLACEMENT_BOTTOM, 10, 20, 300, 400};
    // Both records are written before the windows are created, because creation applies them.
    PrSetPlacement(53, &stored);  // Attributes, 0x59: keeps both
    PrSetPlacement(61, &stored);  // Inventory, 0x41: keeps neither
    Open();
    const FrHandle keeps = GmViewShowWindow(view, GM_WINDOW_ATTRIBUTES, 1, 0);
    const FrHandle resets = GmViewShowWindow(view, GM_WINDOW_INVENTORY, 1, 0);
    ASSERT_TRUE(keeps && resets);
    FrLayoutBlock a{}, b{}, expected{};
    FrFrameGetLayout(keeps, &a);
    FrFrameGetLayout(resets, &b);
    // The record's BOTTOM flag comes back as the layout's TOP anchor; the two sets of names do not
    // match here.
    EXPECT_EQ(a.flags, u32(FR_ANCHOR_LEFT | FR_ANCHOR_TOP));
    EXPECT_EQ(a.c, 300.0f);
    EXPECT_EQ(a.d, 400.0f);
    // The form's default size: what a zero width and height leave.
    const FrHandle probe = FrFrameCreate(root, 0, 2, GmViewStandInWindowProc, 0, nullptr);
    const FrLayoutBlock raw{FR_ANCHOR_LEFT | FR_ANCHOR_TOP, 10, 20, 300, 400};
    FrFrameSetLayout(probe, &raw);
    // The probe has the same anchors and position as the stored record, so zeroing its size gives
    // the values the inventory window should have.
    FrFrameSetWidth(probe, 0);
    FrFrameSetHeight(probe, 0);
    FrFrameGetLayout(probe, &expected);
    EXPECT_EQ(b.c, expected.c);
    EXPECT_EQ(b.d, expected.d);
    // Guards the comparison above: if the default width were 300 as well, a reset could not be
    // told from a kept size.
    EXPECT_NE(b.c, 300.0f);
    FrFrameDestroy(probe);
}

TEST_F(GmViewWindows, OnlyDirectChildrenWithARecordAreSaved) {
    Open();
    const FrLayoutBlock moved{FR_ANCHOR_RIGHT, 1, 2, 3, 4};
    // Recognises the moved layout in a record by its first and last values, 1 and 4, and the right
    // anchor.
    auto saved = [](u32 placement) {
        PrPlacement p{};
        PrGetPlacement(placement, &p);
        return p.left == 1 && p.top == 4 && (p.flags & PR_PLACEMENT_RIGHT);
    };
    // A frame with a window's id inside a window is not the window.
    const FrHandle quest = GmViewShowWindow(view, GM_WINDOW_QUEST, 1, 0);
    // It carries the inventory window's id but its parent is the quest window, so record 61 must
    // stay untouched.
    const FrHandle inner = FrFrameCreate(quest, 0, GM_WINDOW_INVENTORY + GM_VIEW_WINDOW_FIRST_ID,
                                         GmViewStandInWindowProc, 0, nullptr);
    FrFrameSetLayout(inner, &moved);
    FrMsgBroadcast(UI_DLG_PLACED, inner, 0);
    EXPECT_FALSE(saved(61));

    const FrHandle vendor = GmViewShowWindow(view, GM_WINDOW_VENDOR, 1, 0);
    FrFrameSetLayout(vendor, &moved);
    FrMsgBroadcast(UI_DLG_PLACED, vendor, 0);
    EXPECT_TRUE(saved(GM_VIEW_VENDOR_PLACEMENT));

    // Created directly under the view, not through GmViewShowWindow; being a child with this id is
    // enough to be saved.
    const FrHandle party = FrFrameCreate(view, 0x20, GM_VIEW_PARTY_WINDOW, GmViewStandInWindowProc, 0, u"Party");
    FrFrameSetLayout(party, &moved);
    FrMsgBroadcast(UI_DLG_PLACED, party, 0);
    EXPECT_TRUE(saved(GM_VIEW_PARTY_WINDOW_PLACEMENT));

    // A window without a record and a HUD child change nothing.
    PrPlacement before[PR_PLACEMENT_COUNT];
    // Taken before the announcement window opens, so the comparison at the end covers its opening
    // as well as both broadcasts.
    for (u32 k = 0; k < PR_PLACEMENT_COUNT; ++k)
        PrGetPlacement(k, &before[k]);
    const FrHandle announcement = GmViewShowWindow(view, 7, 1, 0);
    FrFrameSetLayout(announcement, &moved);
    FrMsgBroadcast(UI_DLG_PLACED, announcement, 0);
    FrFrameSetLayout(FrFrameGetChild(view, 13), &moved);
    FrMsgBroadcast(UI_DLG_PLACED, FrFrameGetChild(view, 13), 0);
    for (u32 k = 0; k < PR_PLACEMENT_COUNT; ++k) {
        PrPlacement now{};
        PrGetPlacement(k, &now);
        EXPECT_TRUE(PrPlacementsEqual(&now, &before[k])) << k;
    }
}

}  // namespace GmViewWindowsTest
