// The observe panel and its team switch over the control kit's frame system
// with a scripted team table and plain rosters: the switch's row rule against
// a Python model, selection and its notifications, the panel's roster per
// team, and a team table that is not there yet.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <bit>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/Controls/CtlBtn.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/PartyAgents/Party/PtFrame.h"
#include "Ui/PartyAgents/Party/PtObserve.h"
#include "Ui/PartyAgents/Party/PtObserveButton.h"
#include "Text/ConstItem.h"
#include "Ui/Controls/UiCtlArt.h"
#include "tests/Engine/Controls/CtlTestKit.h"
#include "tests/TestPyRun.h"

namespace PtObserveTest {

using namespace frtest;

// Drives the observe switch, the panel around it, the team button and the party window as live
// frames, and checks what they place, draw and notify. The global g scripts the team keys and logs
// what the controls ask for; the fixture installs a neighbour table whose lambdas read g at call
// time, so a test that wants other teams changes g.keys before it makes the frame. Clicks and team
// records go in as messages, and the results come back through child handles, the kit's notes and
// the logs. The button tests keep this setup but put the real button procedure in place of the
// fake one and read the recording back end. Frames have to go before the neighbour tables they use
// are taken away.
struct Fake {
    std::vector<u32> keys;
    std::vector<u32> built;  // keys given to buttons by message 75
    std::vector<u32> rosters;  // keys of rosters made
} g;

// Swallows only message 75, so the keys can be checked without a real team button; clicks,
// checking and painting still run through the plain button, which the selection tests depend on.
u32 FakeButton(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == 75) {
        g.built.push_back(u32(wparam));
        return 1;
    }
    return CtlBtnProc(msg, wparam, lparam);
}

// A roster 40 units high that remembers its key.
u32 PlainRoster(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    // On attach wparam points at the creation parameter, and the roster's key is its first word. A
    // null pointer is left out of the log.
    if (msg->id == FR_MSG_ATTACH && wparam)
        g.rosters.push_back(u32(*reinterpret_cast<const FrParam*>(wparam)));
    // The fixed height gives the panel's measure something to add up. The answer ends here, so the
    // default procedure cannot overwrite it.
    if (msg->id == FR_MSG_MEASURE) {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        if (m && m->wanted)
            *m->wanted = FrSize{m->offeredWidth, 40};
        return 1;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

// Stream formatting drops the decimals of whole floats, so 25.0f prints as "25", which lets
// positions be compared as text with the model's lines and with literals.
std::string Text(FrPoint p) {
    std::ostringstream s;
    s << p.x << "," << p.y;
    return s.str();
}

class ObserveTest : public ctltest::CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        // g outlives each test, so the keys and both logs are set afresh here; a test starts with
        // teams 3, 5 and 7 unless it changes them.
        g = Fake{{3, 5, 7}, {}, {}};
        // Static because its address is handed over and must still be good after SetUp returns.
        // The lambdas capture nothing and reach the test's data through g.
        static const PtObserveNeighbours n{
            [](u32* out, u32 max) {
                // Copies no more than max keys, but the count returned below is that of the whole
                // table, even when the copy was cut short.
                for (u32 i = 0; i < g.keys.size() && i < max; ++i)
                    out[i] = g.keys[i];
                return u32(g.keys.size());
            },
            [](u32 key) { return u32(std::count(g.keys.begin(), g.keys.end(), key)); },
            [](u32) { return TextEncodeId(1); }, FakeButton, PlainRoster};
        PtObserveSetNeighbours(&n);
        parent = Parent();
    }
    // The parent goes first, while the scripted tables are still installed, so its children can
    // still call them as they are torn down.
    void TearDown() override {
        FrFrameDestroy(parent);
        PtObserveSetNeighbours(nullptr);
        PtFrameSetNeighbours(nullptr);
        CtlTest::TearDown();
    }
    // Sent to the switch, this message writes the selected key through wparam. Sent to the panel,
    // as further down, the same message writes a float height through lparam, so the two uses must
    // not be mixed up.
    static u32 Selected(FrHandle sw) {
        u32 key = 0;
        FrFrameSend(sw, PT_OBSERVE_MSG_HEIGHT, FrParam(&key), 0);
        return key;
    }
    // Team buttons have their key plus one as child id, because id 0 is the menu button: team 3 is
    // child 4.
    static u32 Checked(FrHandle sw, u32 key) { return CtlBtnIsChecked(FrFrameGetChild(sw, key + 1)); }

    FrHandle parent = 0;
};

// Checks the row rule twice: the bare placing and measuring functions against the model, then a
// live switch against positions worked out by hand.
TEST_F(ObserveTest, SwitchRowsFollowThePythonModel) {
    // The rows cover a wrap into two rows, a single team, no teams, a width that holds one button
    // per row, and a width of 0.
    const struct {
        u32 teams;
        float width, height;
    } cases[] = {{5, 100, 49}, {1, 200, 24}, {0, 50, 24}, {3, 58, 80}, {4, 24, 200}, {8, 250, 60}, {2, 0, 30}};
    std::string input;
    std::vector<std::string> got;
    for (const auto& c : cases) {
        // The widths and heights are whole numbers, so the casts to int lose nothing and the model
        // gets the same values as the C++ functions.
        input += std::to_string(c.teams) + " " + std::to_string(int(c.width)) + " " + std::to_string(int(c.height)) + "\n";
        // One slot more than there are teams: the last one is for the menu button, so even the
        // case with 0 teams needs a slot.
        std::vector<FrPoint> at(c.teams + 1);
        PtObserveSwitchPlace(c.teams, c.width, c.height, at.data());
        std::string line;
        for (const FrPoint& p : at)
            line += (line.empty() ? "" : " ") + Text(p);
        const FrSize m = PtObserveSwitchMeasure(c.teams, c.width);
        std::ostringstream s;
        s << line << " | " << m.width << " x " << m.height;
        got.push_back(s.str());
    }
    // The model gets every case in a single run and answers with one line per case, in the same
    // order.
    std::string want;
    ASSERT_EQ(TestPyRunArgs({std::string(TL_TEST_SOURCE_DIR) + "/tests/Ui/PartyAgents/Party/observe_switch_oracle.py"},
                            input, &want),
              0);
    std::istringstream lines(want), asked(input);
    // The input is read in step with the answers only so that a mismatch can print the case that
    // caused it. Running out of model lines stops the test.
    for (const std::string& line : got) {
        std::string w, a;
        ASSERT_TRUE(std::getline(lines, w));
        std::getline(asked, a);
        EXPECT_EQ(line, w) << a;
    }

    // Five teams in a switch 100 wide: four on the top row, the fifth and the
    // menu button 8 apart on the second; the live switch places them so.
    g.keys = {1, 2, 3, 4, 5};
    // Buttons are 24 wide and 1 apart, so four take 4 * 24 + 3 = 99 of the 100 units and a fifth
    // has to start a new row.
    const FrHandle sw = FrFrameCreate(parent, 0x300, 0, PtObserveSwitchProc, 0, nullptr);
    FrSize measured{};
    FrFrameMeasure(&measured, sw, FrSize{100, 0});
    // Two rows of 24 with 1 between them: 24 + 1 + 24 = 49.
    EXPECT_FLOAT_EQ(measured.height, 49);
    FrFrameSetRect(sw, {0, 0}, {100, measured.height});
    Paint();
    std::vector<std::string> places;
    // Ids 2 to 6 are teams 1 to 5, and id 0, asked for last, is the menu button.
    for (u32 id : {2u, 3u, 4u, 5u, 6u, 0u}) {
        FrPoint at{};
        FrSize size{};
        FrFrameGetGeometry(FrFrameGetChild(sw, id), &at, &size, nullptr, nullptr);
        places.push_back(Text(at) + "/" + Text(FrPoint{size.width, size.height}));
    }
    // y grows upwards, so the first row is the one at 25. On the second row team 5 ends at 24, and
    // the gap of 8 puts the menu button at 32.
    EXPECT_EQ(places, (std::vector<std::string>{"0,25/24,24", "25,25/24,24", "50,25/24,24", "75,25/24,24",
                                                "0,0/24,24", "32,0/24,24"}));
    // Each team button gets its key once, in table order; the menu button gets none.
    EXPECT_EQ(g.built, (std::vector<u32>{1, 2, 3, 4, 5}));
    EXPECT_TRUE(FrFrameHasTip(FrFrameGetChild(sw, 0)));
    EXPECT_TRUE(FrFrameHasTip(FrFrameGetChild(sw, 3)));
}

TEST_F(ObserveTest, CheckingATeamMovesTheSelection) {
    const FrHandle sw = Control(parent, PtObserveSwitchProc, 0x300, 0, "switch", {0, 0, 200, 24});
    Paint();
    EXPECT_EQ(Selected(sw), 3u) << "the first team starts selected";
    EXPECT_TRUE(Checked(sw, 3));
    notes.clear();
    // Child 6 is the button of team 5. Clicking it has to uncheck team 3 as well as move the
    // selection.
    FrFrameSend(FrFrameGetChild(sw, 5 + 1), CTL_BTN_MSG_CLICK, 0, 0);
    EXPECT_EQ(Selected(sw), 5u);
    EXPECT_FALSE(Checked(sw, 3));
    EXPECT_TRUE(Checked(sw, 5));
    // A note reads as the control's name, the notification code and the new key. One click changes
    // two buttons but must raise only one note.
    EXPECT_EQ(notes, (std::vector<std::string>{"switch6=5"}));

    // A team record selects its key; key 0 and unknown keys keep the selection.
    const struct {
        u32 key, selected;
    } records[] = {{7, 7}, {0, 7}, {9, 7}, {3, 3}};
    // The rows share one switch, so their order matters: the 7 expected for keys 0 and 9 is the
    // selection left by the first row.
    for (const auto& r : records) {
        // The key is the fifth word of a team record; the words before it are left at 0 here.
        const u32 record[5] = {0, 0, 0, 0, r.key};
        FrFrameSend(sw, PT_OBSERVE_MSG_TEAM, FrParam(record), 0);
        EXPECT_EQ(Selected(sw), r.selected) << r.key;
    }

    // The menu button asks for the menu with its rectangle and the selection.
    PtObserveMenuRequest request{};
    // Filters on the code, since other notifications can arrive here whose first value is not a
    // pointer to a menu request.
    onNotify = [&](const FrNotifyRecord* n) {
        if (n->code == PT_OBSERVE_NOTE_MENU)
            request = *reinterpret_cast<const PtObserveMenuRequest*>(n->first);
    };
    FrFrameSend(FrFrameGetChild(sw, PT_OBSERVE_MENU), CTL_BTN_MSG_CLICK, 0, 0);
    // Team 3 is still selected from the last record sent above, not from the click on team 5.
    EXPECT_EQ(request.team, 3u);
    EXPECT_FLOAT_EQ(request.right - request.left, 24);
    // Top minus bottom is positive because y grows upwards.
    EXPECT_FLOAT_EQ(request.top - request.bottom, 24);
    // Three buttons at a step of 25 end at 74, and the gap of 8 before the menu button makes 82,
    // the same as 3 * 25 + 7.
    EXPECT_FLOAT_EQ(request.left, 3 * 25 + 7);
}

TEST_F(ObserveTest, PanelRebuildsTheRosterPerTeam) {
    const FrHandle panel = Control(parent, PtObserveProc, 0x300, 0, "panel", {0, 0, 200, 300});
    Paint();
    EXPECT_EQ(g.rosters, (std::vector<u32>{3}));
    // Raised while the panel is being made, before the kit names it.
    EXPECT_EQ(notes, (std::vector<std::string>{"?6=3"}));
    const FrHandle sw = FrFrameGetChild(panel, PT_OBSERVE_SWITCH);
    const FrHandle first = FrFrameGetChild(panel, PT_OBSERVE_VIEW);
    // Without a first view the later check that its handle went invalid would prove nothing.
    ASSERT_NE(first, FrHandle(0));

    notes.clear();
    FrFrameSend(FrFrameGetChild(sw, 7 + 1), CTL_BTN_MSG_CLICK, 0, 0);
    EXPECT_EQ(g.rosters, (std::vector<u32>{3, 7}));
    // Only the panel's own note reaches the parent; the switch's note is taken up by the panel and
    // does not show under another name.
    EXPECT_EQ(notes, (std::vector<std::string>{"panel6=7"}));
    EXPECT_FALSE(FrFrameIsValid(first)) << "the old view goes";

    // This record goes to the panel and not to the switch. The checks on the buttons below show
    // that the panel passes the team on.
    const u32 record[5] = {0, 0, 0, 0, 5};
    FrFrameSend(panel, PT_OBSERVE_MSG_TEAM, FrParam(record), 0);
    // The panel and its switch both change team here, and a rebuild for each of them would show as
    // a second 5.
    EXPECT_EQ(g.rosters, (std::vector<u32>{3, 7, 5})) << "one roster per team record";
    EXPECT_EQ(notes, (std::vector<std::string>{"panel6=7", "panel6=5"}));
    EXPECT_TRUE(Checked(sw, 5));
    EXPECT_FALSE(Checked(sw, 7));

    // Layout: the switch on top, 8 lower the view filling the rest; the
    // measure adds them up.
    Paint();
    FrPoint at{};
    FrSize size{};
    FrFrameGetGeometry(FrFrameGetChild(panel, PT_OBSERVE_VIEW), &at, &size, nullptr, nullptr);
    // The view sits at the bottom of the panel, where y is 0, with the switch above it.
    EXPECT_FLOAT_EQ(at.y, 0);
    // 300 less the switch's row of 24 and the gap of 8 leaves 268.
    EXPECT_FLOAT_EQ(size.height, 300 - 24 - 8);
    float height = 0;
    FrFrameSend(panel, PT_OBSERVE_MSG_HEIGHT, 0, FrParam(&height));
    EXPECT_GT(height, 0);
    FrSize measured{};
    FrFrameMeasure(&measured, panel, FrSize{200, 0});
    // At 200 wide the three teams and the menu button fit one row, so the switch adds 24 and the
    // gap 8 to the view's height.
    EXPECT_FLOAT_EQ(measured.height, 24 + 8 + height);
}

// A party window opened before the server's team table: no roster until a
// team record names one, and then it is built.
TEST_F(ObserveTest, NoTeamsYetWaitsForTheTeamRecord) {
    // Emptied before the panel is made, because the panel picks its first team while it is being
    // created.
    g.keys.clear();
    const FrHandle panel = Control(parent, PtObserveProc, 0x300, 0, "panel", {0, 0, 200, 300});
    Paint();
    EXPECT_EQ(FrFrameGetChild(panel, PT_OBSERVE_VIEW), FrHandle(0));
    EXPECT_TRUE(notes.empty());
    // Starts at -1 so that the 0 expected below can only come from the panel writing it.
    float height = -1;
    FrFrameSend(panel, PT_OBSERVE_MSG_HEIGHT, 0, FrParam(&height));
    EXPECT_EQ(height, 0);
    // A record whose key is 0 names no team and must not build a roster either.
    const u32 zero[5] = {0, 0, 0, 0, 0};
    FrFrameSend(panel, PT_OBSERVE_MSG_TEAM, FrParam(zero), 0);
    EXPECT_EQ(FrFrameGetChild(panel, PT_OBSERVE_VIEW), FrHandle(0));
    EXPECT_TRUE(g.rosters.empty());
    // The table learns of team 5 before the record arrives, since a key the table does not have
    // would leave the selection as it was.
    g.keys = {5};
    const u32 record[5] = {0, 0, 0, 0, 5};
    FrFrameSend(panel, PT_OBSERVE_MSG_TEAM, FrParam(record), 0);
    EXPECT_EQ(g.rosters, (std::vector<u32>{5}));
    EXPECT_EQ(notes, (std::vector<std::string>{"panel6=5"}));
}

// Outside a team map (or before the mission client has a context) the real
// table has no keys; asking the mission client for them would be fatal.
TEST_F(ObserveTest, TheRealTeamTableIsEmptyOutsideATeamMap) {
    u32 keys[4] = {};
    // Asks the default table directly, past the scripted one that the fixture installed.
    EXPECT_EQ(PtObserveDefaultNeighbours()->teamKeys(keys, 4), 0u);
}

// The observer's party window: checking another team retitles and retints
// the window in that team's colour.
std::vector<u32> g_looks;
// Logs the colour word of each look message and then passes it on, so the window still gets every
// message.
u32 LookRecorder(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == UI_DLG_MSG_SET_LOOK)
        g_looks.push_back(u32(wparam));
    return FrFrameDefProc(msg, wparam, lparam);
}

TEST_F(ObserveTest, PartyWindowTakesTheCheckedTeam) {
    // Static because the window code is given its address. It starts as a copy of the defaults,
    // and only the answers this test depends on are replaced.
    static PtFrameNeighbours n;
    n = *PtFrameDefaultNeighbours();
    n.observing = [] { return 1u; };
    n.instanceType = [] { return 1u; };
    n.formationMap = [] { return false; };
    n.partySize = [] { return 0u; };
    n.maxPartySize = [] { return 8u; };
    n.ownTeamKey = [] { return 0u; };
    // The key itself serves as the low bits of the colour, so a recorded look tells which team it
    // came from; key 0 has no colour.
    n.teamColour = [](u32 key) { return key ? 0xFF000000u | key : 0u; };
    n.teamName = [](u32 key) { return TextEncodeId(700 + key); };
    n.actionKey = [](u32) -> const TextWord* { return nullptr; };
    PtFrameSetNeighbours(&n);
    g_looks.clear();
    const FrHandle window = FrFrameCreate(parent, 0x20, 88, PtFrameProc, 0, u"Party");
    FrFrameSetSize(window, FrSize{300, 300});
    // Pushed after the window is made, so looks set during creation are not logged and the list
    // below holds only what the click caused.
    FrFramePushProc(window, LookRecorder, 0);
    const FrHandle panel = FrFrameGetChild(window, PT_FRAME_OBSERVE);
    ASSERT_NE(panel, FrHandle(0));
    // The panel keeps its selected key as user data, which here shows the choice without asking
    // the switch.
    EXPECT_EQ(FrFrameGetUserData(panel), 3u) << "the first team";
    const FrHandle sw = FrFrameGetChild(panel, PT_OBSERVE_SWITCH);
    FrFrameSend(FrFrameGetChild(sw, 5 + 1), CTL_BTN_MSG_CLICK, 0, 0);
    EXPECT_EQ(FrFrameGetUserData(panel), 5u);
    // Team 5's colour is 0xFF000005; the window keeps the low 24 bits and sets the top byte to
    // 0xBE.
    EXPECT_EQ(g_looks, (std::vector<u32>{0xBE000005}));
    const TextWord* hotkey = nullptr;
    const TextWord* title = PtFrameTitle(window, &hotkey);
    // 705 is 700 plus key 5, as the scripted teamName encodes it.
    const TextWord* want = TextEncodeId(705);
    ASSERT_NE(title, nullptr);
    // Compares the coded words over their coded length, because equal texts need not share a
    // pointer.
    EXPECT_EQ(std::u16string(title, title + TextCodedLen(title)), std::u16string(want, want + TextCodedLen(want)));
    FrFrameDestroy(window);
}

// The team button over the recording graphics back end: the team's colour
// and emblem records, the emblem's levels, the material's stages and its
// release, and the cells it draws by state.
struct ButtonFake {
    std::map<u32, u32> colours;  // team key -> colour index
    // The button is handed a pointer into this map. Map nodes do not move, so it stays good until
    // the key is erased or the map is replaced.
    std::map<u32, std::array<u32, 7>> emblems;
    std::vector<std::string> levelOps;  // "drop <label>", "unpack <label>"
} gb;

std::string Label(HGrTexture t) {
    return TextureOf(t)->label;
}

class ObserveButtonTest : public ObserveTest {
protected:
    void SetUp() override {
        // The base setup has to come first: it installs the table that is copied below, where only
        // the button procedure is replaced.
        ObserveTest::SetUp();
        gb = ButtonFake{};
        static const PtObserveButtonNeighbours n{
            [](u32 key) { return gb.colours.count(key) ? gb.colours[key] : 0u; },
            [](u32 key) -> const u32* { return gb.emblems.count(key) ? gb.emblems[key].data() : nullptr; },
            [](HGrTexture t) { gb.levelOps.push_back("drop " + Label(t)); },
            [](HGrTexture t) { gb.levelOps.push_back("unpack " + Label(t)); },
        };
        PtObserveButtonSetNeighbours(&n);
        static PtObserveNeighbours observe;
        observe = PtObserveN();
        observe.buttonProc = PtObserveButtonProc;
        PtObserveSetNeighbours(&observe);
    }
    void TearDown() override {
        // The base teardown destroys the buttons, so the button's own table is cleared only after
        // they are gone.
        ObserveTest::TearDown();
        PtObserveButtonSetNeighbours(nullptr);
    }
    // The recorder's label of an opened file: its name in UTF-8.
    static std::string ArtLabel(u32 file) {
        std::string out;
        const UiArtName name = UiArtFile(file);
        for (const char16_t* c = name.text; *c; ++c) {
            // Units below 0x80 take one byte, below 0x800 two and the rest three. For example
            // 0x101 gives 0xC0 | 4 = 0xC4 and then 0x80 | 1 = 0x81.
            const u32 v = *c;
            if (v < 0x80) {
                out += char(v);
            } else if (v < 0x800) {
                out += char(0xC0 | v >> 6);
                out += char(0x80 | (v & 0x3F));
            } else {
                out += char(0xE0 | v >> 12);
                out += char(0x80 | (v >> 6 & 0x3F));
                out += char(0x80 | (v & 0x3F));
            }
        }
        return out;
    }
    // "level <label> <brightness bits>" as the recorder logs a colour adjustment.
    static std::string Adjusted(const std::string& label, u32 colour, float shift) {
        ColorAdjust a{};
        ConstTeamColorAdjust(colour, &a);
        // The brightness is compared by its bits, so it must match exactly. The space at the end
        // stops a prefix match from accepting a longer number.
        return "level " + label + " " + std::to_string(std::bit_cast<u32>(a.brightness + shift)) + " ";
    }
};

TEST_F(ObserveButtonTest, MaterialFromTheTeamColourAndEmblem) {
    // Emblem 173 maps to file 327680 + 173 = 327853, while 999 falls back to 327680, the same file
    // as emblem 0.
    const struct {
        u32 colour;           // the team's value; 0 draws as 7
        u32 emblem;           // word 5 of the record; ~0u for a team without one
        u32 file;             // the emblem texture's archive file
    } cases[] = {{2, 173, 327853}, {0, 0, 327680}, {5, 999, 327680}, {9, ~0u, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.colour);
        gb.colours[4] = c.colour;
        // The map lives on between cases, so the last emblem has to go or the case without one
        // would find it.
        gb.emblems.erase(4);
        if (c.emblem != ~0u)
            gb.emblems[4] = {0, 0, 0, 0, 0, c.emblem, 0};
        // Both logs are emptied before the button is made, so the counts below cover this case
        // alone.
        gb.levelOps.clear();
        TakeRecLog();
        const FrHandle b = FrFrameCreate(parent, PT_OBSERVE_BUTTON_STYLE, 5, PtObserveButtonProc, 0, nullptr);
        FrFrameSetRect(b, {10, 10}, {24, 24});
        FrFrameSend(b, PT_OBSERVE_BUTTON_MSG_TEAM, 4, 0);
        Paint();
        const u32 shown = c.colour ? c.colour : 7;
        std::vector<std::string> adjusted;
        // Keeps the recorder's order, which the checks rely on: the colour texture is adjusted
        // first and the emblem second.
        for (const std::string& line : TakeRecLog())
            if (line.rfind("level ", 0) == 0)
                adjusted.push_back(line);
        const std::vector<RecModel*> quads = Models(b, 0);
        ASSERT_EQ(quads.size(), 1u);
        ASSERT_EQ(quads[0]->materials.size(), 1u);
        const RecMaterial* m = quads[0]->materials[0];
        EXPECT_EQ(m->flags, 992u);
        ASSERT_FALSE(m->textures.empty());
        EXPECT_EQ(m->textures[0]->pixels, std::vector<u32>(16, 0xFFFF0000u)) << "a red one-colour texture";
        EXPECT_EQ(m->textures[0]->flags, 80u);
        ASSERT_FALSE(adjusted.empty());
        // The same team colour is used for both textures, shifted darker by 0.3 here and brighter
        // by 0.6 for the emblem.
        EXPECT_EQ(adjusted[0].rfind(Adjusted(m->textures[0]->label, shown, -0.3f), 0), 0u) << adjusted[0];
        if (c.emblem == ~0u) {
            EXPECT_EQ(m->textures.size(), 1u);
            EXPECT_EQ(adjusted.size(), 1u);
            EXPECT_TRUE(gb.levelOps.empty());
        } else {
            const std::string emblem = ArtLabel(c.file);
            ASSERT_EQ(m->textures.size(), 2u);
            EXPECT_EQ(m->textures[1]->label, emblem);
            EXPECT_EQ(m->textures[1]->flags, 80u);
            EXPECT_EQ(gb.levelOps, (std::vector<std::string>{"drop " + emblem, "drop " + emblem, "unpack " + emblem}));
            ASSERT_EQ(adjusted.size(), 2u);
            EXPECT_EQ(adjusted[1].rfind(Adjusted(emblem, shown, 0.6f), 0), 0u) << adjusted[1];
        }
        // The quad's art is turned over in v on both stages.
        for (u32 stage : {0u, 1u}) {
            ASSERT_TRUE(quads[0]->textureTransforms.count(stage)) << stage;
            EXPECT_FLOAT_EQ(quads[0]->textureTransforms[stage].m[1][1], -1);
        }
        FrFrameDestroy(b);
        Paint();
    }
}

TEST_F(ObserveButtonTest, MaterialReleasedAtDetach) {
    gb.colours[4] = 3;
    gb.emblems[4] = {0, 0, 0, 0, 0, 173, 0};
    // The class's shared sheets come with the first button.
    const FrHandle first = FrFrameCreate(parent, PT_OBSERVE_BUTTON_STYLE, 1, PtObserveButtonProc, 0, nullptr);
    Paint();
    // Counted after the first button exists, so the shared sheets are in the baseline and do not
    // look like a leak of the second button.
    const int before = RecLiveObjects();
    const FrHandle b = FrFrameCreate(parent, PT_OBSERVE_BUTTON_STYLE, 5, PtObserveButtonProc, 0, nullptr);
    FrFrameSetRect(b, {10, 10}, {24, 24});
    FrFrameSend(b, PT_OBSERVE_BUTTON_MSG_TEAM, 4, 0);
    FrFrameSend(b, PT_OBSERVE_BUTTON_MSG_TEAM, 4, 0);  // a rebuild replaces the material
    Paint();
    EXPECT_GT(RecLiveObjects(), before);
    FrFrameDestroy(b);
    Paint();
    // Equal counts mean that the material replaced by the second team message was released too,
    // not only the last one.
    EXPECT_EQ(RecLiveObjects(), before);
    FrFrameDestroy(first);
}

TEST_F(ObserveButtonTest, CellsByState) {
    // Checked wins over pressed and hovered. Unchecked, the same pressed and hovered state gives
    // cell 2 with style 0 and cell 3 with the team button style.
    const struct {
        bool checked, pressed, hovered;
        u32 style, cell;
    } frames[] = {
        {true, true, true, PT_OBSERVE_BUTTON_STYLE, 1},   {false, true, true, 0, 2},
        {false, true, true, PT_OBSERVE_BUTTON_STYLE, 3},  {false, false, true, PT_OBSERVE_BUTTON_STYLE, 3},
        {false, false, false, PT_OBSERVE_BUTTON_STYLE, 0},
    };
    for (const auto& f : frames)
        EXPECT_EQ(PtObserveButtonFrameCell(f.checked, f.pressed, f.hovered, f.style), f.cell)
            << f.checked << f.pressed << f.hovered << " " << f.style;
    EXPECT_EQ(PtObserveButtonMenuCell(true), 5u);
    EXPECT_EQ(PtObserveButtonMenuCell(false), 4u);

    // A checked team button draws 4 units larger on every side and its
    // margins sit lower; the menu button keeps the plain button's.
    const FrHandle sw = Control(parent, PtObserveSwitchProc, 0x300, 0, "switch", {0, 0, 200, 24});
    Paint();
    // Team 3 is the first key, so it starts checked; team 5 stands for an unchecked button.
    const FrHandle checked = FrFrameGetChild(sw, 3 + 1), other = FrFrameGetChild(sw, 5 + 1);
    const FrHandle menu = FrFrameGetChild(sw, PT_OBSERVE_MENU);
    ASSERT_TRUE(CtlBtnIsChecked(checked));
    const std::vector<std::string> face = Rows(checked, 0), plain = Rows(other, 0);
    ASSERT_EQ(face.size(), 1u);
    ASSERT_EQ(plain.size(), 1u);
    // The button's place is 0 to 24, and 4 more on each side makes -4 to 28. Team 5 keeps its
    // plain place, 25 to 49.
    EXPECT_NE(face[0].find("[-4 -4 28 28]"), std::string::npos) << face[0];
    EXPECT_NE(plain[0].find("[25 0 49 24]"), std::string::npos) << plain[0];
    EXPECT_EQ(Models(checked, 1).size(), 1u) << "the frame cell";
    EXPECT_EQ(Models(menu, 0).size(), 1u) << "the menu cell";
    EXPECT_TRUE(Models(menu, 1).empty());
    FrRect m{};
    FrFrameGetMargins(&m, checked);
    // One unit moves from the top margin to the bottom one, so the sum stays 4 and the content
    // keeps its height.
    EXPECT_EQ((std::vector<float>{m.left, m.bottom, m.right, m.top}), (std::vector<float>{2, 3, 2, 1}));
    FrFrameGetMargins(&m, other);
    EXPECT_EQ((std::vector<float>{m.left, m.bottom, m.right, m.top}), (std::vector<float>{2, 2, 2, 2}));
    FrFrameGetMargins(&m, menu);
    EXPECT_EQ((std::vector<float>{m.left, m.bottom, m.right, m.top}), (std::vector<float>{4, 4, 4, 4}));
}

}  // namespace PtObserveTest
