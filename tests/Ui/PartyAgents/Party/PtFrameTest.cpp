// The party window over the control kit's frame system with scripted
// clients and the stand-in bodies: the body and skin by the map, the title
// rules, the resize rule, the tint, the forwarded messages and the child
// notifications.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Client/Party/PyCli.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrNonclient.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/PartyAgents/Party/PtFrame.h"
#include "tests/Engine/Controls/CtlTestKit.h"

namespace PtFrameTest {

struct Fake {
    // titles counts calls to partySize and stands for "the title was recomputed"; size 3 and max 8
    // are the two numbers expected in the sized title.
    u32 observing = 0, instance = 0, size = 3, max = 8, ownKey = 5, titles = 0;
    bool formation = true, boundKey = true;
    // The tint test replays this generator from the same seed, so the two seeds must stay equal.
    std::mt19937 random{1234};
} g;

std::vector<u32> g_looks;

// Pushed onto a window with FrFramePushProc, it notes the look and still hands the message on, so
// the window behaves as it would without the recorder.
u32 LookRecorder(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == UI_DLG_MSG_SET_LOOK)
        g_looks.push_back(u32(wparam));
    return FrFrameDefProc(msg, wparam, lparam);
}

// Copies the coded words into a comparable string; a null pointer becomes "(none)", so a missing
// title or hotkey can be an ordinary expected value.
std::u16string Words(const TextWord* w) {
    return w ? std::u16string(w, w + TextCodedLen(w)) : u"(none)";
}

class PartyFrameTest : public ctltest::CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        g = Fake{};
        g_looks.clear();
        // Static because PtFrameSetNeighbours gets its address and the windows use the table after
        // SetUp has returned. It starts from the defaults, so entries not replaced below keep
        // their default behaviour.
        static PtFrameNeighbours n;
        n = *PtFrameDefaultNeighbours();
        n.observing = [] { return g.observing; };
        n.instanceType = [] { return g.instance; };
        n.formationMap = [] { return g.formation; };
        n.partySize = [] {
            ++g.titles;
            return g.size;
        };
        n.maxPartySize = [] { return g.max; };
        n.ownTeamKey = [] { return g.ownKey; };
        // The key stays readable in the low bits: key 9 gives 0xFF000009, which the tint test
        // expects back as 0xBE000009. Key 0 means no colour.
        n.teamColour = [](u32 key) { return key ? 0xFF000000u | key : 0u; };
        // The index lands in the low byte, so a recorded look shows which colour index the window
        // drew.
        n.colour = [](u32 index) { return 0xFF112200u | index; };
        // Key 9 alone has a name, which lets the tint test tell the observed team's title from the
        // plain one.
        n.teamName = [](u32 key) { return key == 9 ? TextEncodeId(777) : nullptr; };
        // The action number is encoded into the key text, so the expected hotkey also proves which
        // action the window asked about.
        n.actionKey = [](u32 action) { return g.boundKey ? TextEncodeIdArgs(888, {TextArgNum(1, action)}) : nullptr; };
        n.random = [] { return u32(g.random()); };
        // The window's side of its bodies: a scripted body raises their notes.
        n.observeProc = PtBodyStandInProc;
        // The roster body is not replaced, so a map with teams gets the default one; the last test
        // relies on that when it looks for content inside the scroll view.
        n.formationProc = PtBodyStandInProc;
        PtFrameSetNeighbours(&n);
    }
    void TearDown() override {
        PtFrameSetNeighbours(nullptr);
        CtlTest::TearDown();
    }
    // The entry in names labels the window in the parent's log, which is where strings such as
    // "party7=44" get their prefix.
    FrHandle Open(FrHandle parent) {
        const FrHandle f = FrFrameCreate(parent, 0x20, 88, PtFrameProc, 0, u"Party");
        names[f] = "party";
        return f;
    }
    // Asks PtFrameTitle directly for the title as it would be now. If the call leaves the key
    // pointer null, the hotkey reads "(none)".
    static std::u16string Title(FrHandle f, std::u16string* hotkey = nullptr) {
        const TextWord* key = nullptr;
        const std::u16string t = Words(PtFrameTitle(f, &key));
        if (hotkey)
            *hotkey = Words(key);
        return t;
    }
    static FrSize Size(FrHandle f) {
        // A pending resize has to be carried out by the layout pass before the geometry is read.
        FrRectRelayoutPass();
        FrSize s{0, 0};
        FrFrameGetGeometry(f, nullptr, &s, nullptr, nullptr);
        return s;
    }
    static FrSize MinSize(FrHandle f) {
        FrSize s{0, 0};
        FrFrameGetMinSize(&s, f);
        return s;
    }
    static void Place(FrHandle f, FrSize size) {
        FrFrameSetSize(f, size);
        FrRectRelayoutPass();
    }
    // The first payload word is the party, with 0 for the own one. The array lives on this stack
    // frame, so receivers may use it only during the broadcast.
    static void Change(u32 code, u32 party) {
        const u32 payload[4] = {party, 1, 2, 3};
        FrMsgBroadcast(code, FrParam(payload), 0);
    }
};

TEST_F(PartyFrameTest, BodySkinAndTitleByTheMap) {
    const std::u16string plain = Words(TextEncodeId(PT_FRAME_TITLE_PLAIN));
    const std::u16string sized = Words(TextEncodeIdArgs(PT_FRAME_TITLE_SIZE, {TextArgNum(1, 3), TextArgNum(2, 8)}));
    const std::u16string key = Words(TextEncodeIdArgs(888, {TextArgNum(1, PT_FRAME_TITLE_ACTION)}));
    // Observing outranks the instance type in choosing the body, while flags and hotkey still
    // follow the instance: the fourth row gets the observe body yet keeps 91 and the key. The
    // party size appears in the title only for the first row, in town with a formation and not
    // observing.
    const struct {
        const char* what;
        u32 observing, instance;
        bool formation;
        u32 body, flags;
        std::u16string title, hotkey;
    } cases[] = {
        {"town with formation", 0, 0, true, PT_FRAME_FORMATION, 88, sized, u"(none)"},
        {"town without formation", 0, 0, false, PT_FRAME_FORMATION, 64, plain, u"(none)"},
        {"map with teams", 0, 1, true, PT_FRAME_ROSTER, 91, plain, key},
        {"observing a map with teams", 1, 1, false, PT_FRAME_OBSERVE, 91, plain, key},
        {"observing a town", 1, 0, true, PT_FRAME_OBSERVE, 88, plain, u"(none)"},
    };
    for (const auto& c : cases) {
        g.observing = c.observing;
        g.instance = c.instance;
        g.formation = c.formation;
        const FrHandle parent = Parent();
        const FrHandle party = Open(parent);
        u32 bodies = 0;
        // Counting all three ids shows that the expected body is there and that no second one was
        // built beside it.
        for (u32 id : {PT_FRAME_ROSTER, PT_FRAME_FORMATION, PT_FRAME_OBSERVE})
            bodies += FrFrameGetChild(party, id) ? 1 : 0;
        EXPECT_EQ(bodies, 1u) << c.what;
        EXPECT_NE(FrFrameGetChild(party, c.body), 0u) << c.what;
        EXPECT_TRUE(FrFrameHasProc(party, UiCtlDlgProc)) << c.what;
        EXPECT_EQ(PtFrameDialogFlags(c.instance, c.formation), c.flags) << c.what;
        std::u16string hotkey;
        EXPECT_EQ(Title(party, &hotkey), c.title) << c.what;
        EXPECT_EQ(hotkey, c.hotkey) << c.what;
        // True for the second row alone, the case with flags 64.
        if (c.instance == 0 && !c.formation && !c.observing) {
            EXPECT_EQ(MinSize(party).width, 150) << c.what;
            EXPECT_EQ(MinSize(party).height, 50) << c.what;
            EXPECT_GE(Size(party).height, PT_STANDIN_HEIGHT) << c.what;  // measured at width 150
        }
        FrFrameDestroy(parent);
    }
    // Instance 1 is the case that shows a hotkey, so its absence here can come only from the
    // unbound key.
    g.instance = 1;
    g.boundKey = false;
    const FrHandle parent = Parent();
    std::u16string hotkey;
    Title(Open(parent), &hotkey);
    EXPECT_EQ(hotkey, u"(none)");  // nothing bound to the action
    FrFrameDestroy(parent);
}

TEST_F(PartyFrameTest, PartyChangesResizeAndRetitleOnlyTheOwnParty) {
    const FrHandle parent = Parent();
    const FrHandle party = Open(parent);
    const FrHandle body = FrFrameGetChild(party, PT_FRAME_FORMATION);
    ASSERT_NE(body, 0u);
    // The title reads the own party's size only when it is recomputed.
    g.titles = 0;
    g.size = 5;
    const FrSize bigger{300, 400};
    FrFrameSend(body, PT_STANDIN_MSG_SIZE, FrParam(&bigger), 0);

    // Not laid out yet (width 0): only the minimum follows the body
    // (measured height - list + 100); the placement stays as it was.
    FrLayoutBlock before{}, after{};
    // Both blocks start out zeroed, so a field the call leaves unset compares equal in the memcmp
    // below.
    FrFrameGetLayout(party, &before);
    Change(PYCLI_EVENT_HERO_ADDED, 1);
    EXPECT_EQ(MinSize(party).width, PT_FRAME_MIN_WIDTH);
    EXPECT_EQ(MinSize(party).height, 400 - PT_STANDIN_LIST + 100);
    FrFrameGetLayout(party, &after);
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
    EXPECT_EQ(g.titles, 0u);  // another party's change keeps the title

    Place(party, {120, 10});
    // The window is pushed back to 120 x 10 before each code, so every event must bring about the
    // growth itself and cannot pass on the size left by the one before. All are sent for party 1:
    // another party's change resizes the window too, but leaves the title alone.
    for (u32 code : {0x10000118u, 0x10000119u, 0x1000011Au, 0x1000011Cu, 0x10000120u, 0x10000125u, 0x1000012Fu}) {
        Place(party, {120, 10});
        Change(code, 1);
        EXPECT_GE(Size(party).width, PT_FRAME_MIN_WIDTH) << std::hex << code;
        EXPECT_GE(Size(party).height, 400 - PT_STANDIN_LIST + 100) << std::hex << code;
    }
    EXPECT_EQ(g.titles, 0u);
    Change(0x10000113, 0);  // outside the change set
    EXPECT_EQ(g.titles, 0u);
    // For the own party the title is recomputed exactly once, so the counter goes from 0 to 1.
    Change(PYCLI_EVENT_PLAYER_ADDED, 0);
    EXPECT_EQ(g.titles, 1u);
    FrFrameDestroy(parent);
}

TEST_F(PartyFrameTest, TintsFromTheOwnTeamTheObservedTeamAndAtRandom) {
    g.instance = 1;
    const FrHandle parent = Parent();
    const FrHandle own = Open(parent);
    FrFramePushProc(own, LookRecorder, 0);
    // Switched between the two creations: the first window was built with the roster body, the
    // second gets the observe panel, and both then live under one parent.
    g.observing = 1;
    const FrHandle observer = FrFrameCreate(parent, 0x20, 133, PtFrameProc, 0, nullptr);
    names[observer] = "observer";
    FrFramePushProc(observer, LookRecorder, 0);
    // The own team's colour at alpha 190 was sent at building, before the recorder.
    g_looks.clear();

    const FrHandle panel = FrFrameGetChild(observer, PT_FRAME_OBSERVE);
    ASSERT_NE(panel, 0u);
    // The panel raises note 6 with team key 9. The window stores the key as the panel's user data,
    // tints itself and takes the team's name; the single recorded look shows that the other window
    // was not tinted.
    FrFrameSend(panel, PT_STANDIN_MSG_RAISE, 6, 9);
    EXPECT_EQ(FrFrameGetUserData(panel), 9u);
    EXPECT_EQ(g_looks, (std::vector<u32>{0xBE000009}));
    EXPECT_EQ(Title(observer), Words(TextEncodeId(777)));

    // The replay matches only while nothing has drawn from g.random before the broadcasts; an
    // additional draw in the window code would shift the sequence and fail the comparison.
    std::mt19937 replay{1234};
    g_looks.clear();
    std::vector<u32> want;
    for (int i = 0; i < 20; ++i) {
        FrMsgBroadcast(PT_FRAME_RETINT, 0, 0);
        // One draw per window and broadcast makes 40 looks. A draw whose low three bits are 5
        // gives index 6 and so the look 0xBE112206.
        for (int w = 0; w < 2; ++w)
            want.push_back(0xBE112200u | ((replay() & 7) + 1));  // both windows, in turn
    }
    ASSERT_EQ(g_looks.size(), want.size());
    // Sorting leaves the order of the looks out of the test; only the set of drawn colours must
    // agree.
    std::vector<u32> sortedGot = g_looks, sortedWant = want;
    std::sort(sortedGot.begin(), sortedGot.end());
    std::sort(sortedWant.begin(), sortedWant.end());
    EXPECT_EQ(sortedGot, sortedWant);
    for (u32 look : g_looks) {
        EXPECT_EQ(look >> 24, PT_FRAME_TINT_ALPHA);
        EXPECT_GE(look & 0xFF, 1u);
        EXPECT_LE(look & 0xFF, 8u);
    }
    FrFrameDestroy(parent);
}

TEST_F(PartyFrameTest, MessagesAndNotificationsBetweenTheViewAndTheBody) {
    for (u32 observing : {0u, 1u}) {
        g.observing = observing;
        notes.clear();
        const FrHandle parent = Parent();
        const FrHandle party = Open(parent);
        const FrHandle body = FrFrameGetChild(party, observing ? PT_FRAME_OBSERVE : PT_FRAME_FORMATION);
        ASSERT_NE(body, 0u);
        names[body] = "body";
        // 99 is none of the expected answers, so a message nobody answers fails the check.
        u32 mode = 99;
        FrFrameSend(party, PT_FRAME_MSG_MODE, FrParam(&mode), 0);
        EXPECT_EQ(mode, observing ? 1u : 2u);

        const FrSize bigger{260, 500};
        FrFrameSend(body, PT_STANDIN_MSG_SIZE, FrParam(&bigger), 0);
        // Shrinks the window first, so that the height checked below must come from the resize
        // requested by note 8.
        Place(party, {210, 10});
        FrFrameSend(body, PT_STANDIN_MSG_RAISE, 8, 0);  // the body asks for a resize
        EXPECT_GE(Size(party).height, 500 - PT_STANDIN_LIST + 100) << observing;

        // The same two notes have different meanings per body. With the formation, 7 is used up by
        // a resize and 6 reaches the parent as "party8=55"; with the observe panel, 7 goes up
        // unchanged and 6 is kept as the team key 55.
        FrFrameSend(body, PT_STANDIN_MSG_RAISE, 7, 44);
        FrFrameSend(body, PT_STANDIN_MSG_RAISE, 6, 55);
        FrFrameClose(party);  // the parent decides
        // Formation: 6 becomes 8, 7 resizes; observe panel: 7 passes on, 6 is the team.
        const std::vector<std::string> want =
            observing ? std::vector<std::string>{"party7=44", "party6"} : std::vector<std::string>{"party8=55", "party6"};
        std::vector<std::string> got;
        for (const std::string& s : notes)
            got.push_back(s);
        EXPECT_EQ(got, want) << observing;
        FrFrameDestroy(parent);
    }
    // The roster body is the remaining case and answers mode 0.
    g.observing = 0;
    g.instance = 1;
    const FrHandle parent = Parent();
    const FrHandle party = Open(parent);
    u32 mode = 99;
    FrFrameSend(party, PT_FRAME_MSG_MODE, FrParam(&mode), 0);
    EXPECT_EQ(mode, 0u);
    FrHandle content = 0;
    FrFrameSend(FrFrameGetChild(party, PT_FRAME_ROSTER), CTL_VIEW_MSG_GET_CONTENT, 0, FrParam(&content));
    EXPECT_NE(content, 0u);  // the roster inside the scroll view
    FrFrameDestroy(parent);
}

}  // namespace PtFrameTest
