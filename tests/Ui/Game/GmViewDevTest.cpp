// The game view's developer commands: the key table with its fall-through,
// the preset and location cursors, the quick toggle, skill-use feedback,
// examine mode, the prop report, the animation monitor event and the
// frustum check.
#include <cmath>

#include "Base/rtl/Log.h"
#include "Base/os/File.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Graphics/GrTrans.h"
#include "Text/ConstTables.h"
#include "Ui/Game/GmAnim.h"
#include "Ui/Game/GmViewDev.h"
#include "Ui/Game/GmViewEvents6.h"
#include "tests/Ui/Game/GmViewInputKit.h"

namespace GmViewDevTest {

using namespace gmviewinput;
using Lines = std::vector<std::string>;

// Runs the game view's developer commands against scripted neighbours and compares the calls they
// make, line by line. DevNeighbours replaces the outside calls with lambdas that read settings
// from D() or W() and report through Say, whose lines Press returns. Chat lines and log lines
// collect in D() instead, through postChat, the ChatLineRecorder frame and the OnLog listener. The
// fixture resets this state and the commands' own run state before it opens a view, so a test
// starts from known cursors and switches.
struct DevWorld {
    u32 locations = 3;
    u32 pref50 = 0;
    u32 active = 1;
    u32 pick = 0;  // 0: no hit, else the prop + 1
    std::u16string propName;
    Lines chat;  // lines posted and broadcast, as their coded words
    Lines logs;
};
// The neighbour lambdas capture nothing, so what they share has to be reachable from a function.
// SetUp assigns a new DevWorld to the same object.
DevWorld& D() {
    static DevWorld d;
    return d;
}

std::string Wide(const char16_t* s) {
    return Narrow(s);
}

// Turns zero-terminated coded text into its numbers joined by dots, so words 5 and 7 give "5.7"
// and a mismatch is readable. A null pointer gives an empty string.
std::string Words(const TextWord* coded) {
    std::string out;
    for (; coded && *coded; ++coded)
        out += (out.empty() ? "" : ".") + std::to_string(*coded);
    return out;
}

void OnLog(u32 level, const char16_t* text) {
    // The level goes in front as a digit, and Logs reads it back from the first character.
    D().logs.push_back(std::to_string(level) + " " + Wide(text));
}

GmViewDevNeighbours DevNeighbours() {
    GmViewDevNeighbours n{};
    n.locationCount = [] { return D().locations; };
    n.walkToLocation = [](u32 index) { Say("walkTo " + N(index)); };
    // Coordinates are logged as whole tenths, cut towards zero: a pointer at (0.25, -0.5) is
    // logged as "2 -5".
    n.walkToMouse = [](const float p[2]) { Say("walkToMouse " + std::to_string(int(p[0] * 10)) + " " + std::to_string(int(p[1] * 10))); };
    n.mapRenderSwitch = [] { Say("mapRender"); };
    n.mapPrefStep = [] { Say("mapPref"); };
    n.mapOverlaySwitch = [] { Say("mapOverlay"); };
    n.mapDiagStep = [] { Say("mapDiag"); };
    n.mapDiagColour = [](const u8* b) { Say("mapColour " + N(b[0]) + " " + N(b[1]) + " " + N(b[2]) + " " + N(b[3])); };
    n.mapDetailFlip = [] { Say("detailFlip"); };
    n.mapOcclusionPlane = [] { Say("occlusion"); };
    n.pickProp = [](const float*, const float*, float reach, u32* prop) {
        Say("pick " + N(u32(reach)));
        *prop = D().pick ? D().pick - 1 : 0;
        return D().pick ? 1u : 0u;
    };
    // Returns a pointer into D().propName, valid until a test assigns another name.
    n.propFileName = [](u32) { return D().propName.c_str(); };
    n.modelSwitchCount = [](i32 d) { Say("modelCount " + std::to_string(d)); };
    n.impostorsSuspend = [](u32 on) { Say("impostors " + N(on)); };
    n.modelSecondSwitch = [] { Say("modelSecond"); };
    n.clothSwitch = [](u32 on) { Say("cloth " + N(on)); };
    n.agentTrackStep = [] { Say("track"); };
    n.saveAgentLog = [] { Say("saveLog"); };
    n.agentActive = [](u32) { return D().active; };
    n.agentName = [](u32) { return TextEncodeId(1000); };
    n.target = [] { return W().target; };
    n.freeCamera = [] { return W().freeCamera; };
    n.setFreeCamera = [](u32 on) {
        // The state is updated as well as logged, because freeCamera reads it back and the key has
        // to see its own effect.
        W().freeCamera = on;
        Say("setFree " + N(on));
    };
    // Zero intensity means off whatever the preset number, so the number is left out of that line.
    n.screenPreset = [](u32 k, float i) { Say(i == 0.0f ? "preset off" : "preset " + N(k)); };
    n.prefFlag = [](u32 index) { return index == GM_DEV_CONCISE_PREF ? D().pref50 : 0u; };
    n.setPrefFlag = [](u32 index, u32 value) {
        if (index == GM_DEV_CONCISE_PREF)
            D().pref50 = value;
    };
    n.send = [](const char16_t* line) { Say("send " + Wide(line)); };
    n.postChat = [](u32 channel, const TextWord* coded) { D().chat.push_back(N(channel) + " " + Words(coded)); };
    // The real unproject is kept, so the pick ray is worked out from the view's actual camera
    // state.
    n.unproject = GmViewDevDefaultNeighbours()->unproject;
    return n;
}

// Broadcast chat lines (the feedback's) are recorded by a listener frame.
u32 ChatLineRecorder(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id != GM_EVENT_CHAT_LINE)
        return FrFrameDefProc(msg, wparam, lparam);
    const auto* e = reinterpret_cast<const GmChatLineEvent*>(wparam);
    D().chat.push_back("broadcast " + N(e->channel) + " " + Words(e->text));
    return 0;
}

class GmViewDev : public ViewTest {
protected:
    void SetUp() override {
        ViewTest::SetUp();
        D() = DevWorld{};
        static GmViewKeyNeighbours kn;
        kn = KeyNeighbours();
        // These three entries lead the view's key handling to the real developer functions; the
        // other key neighbours stay those of the kit.
        kn.devRegisterKeys = GmViewDevRegisterKeys;
        kn.devKeyDown = GmViewDevKeyDown;
        kn.devKeyUp = GmViewDevKeyUp;
        GmViewKeySetNeighbours(&kn);
        static GmViewDevNeighbours dn;
        dn = DevNeighbours();
        GmViewDevSetNeighbours(&dn);
        // The preset and location cursors and the switches live outside the view, so opening a new
        // one would not reset them between tests.
        GmViewDevResetRun();
        W().developer = 1;
        LogAddListener(OnLog);
        Open();
        chatListener = FrFrameCreate(root, 0, 2, ChatLineRecorder, 0, nullptr);
        FrFrameSubscribe(chatListener, GM_EVENT_CHAT_LINE);
    }
    void TearDown() override {
        FrFrameDestroy(chatListener);
        LogRemoveListener(OnLog);
        GmViewDevSetNeighbours(nullptr);
        // The frustum check works on the shared transform stacks, so they are reset for whatever
        // test comes next.
        GrTransTestReset();
        ViewTest::TearDown();
    }
    // Clears the call log first, so the result holds just what this press caused. It sends no
    // release; a test of a held key has to call GmViewHotkeyUp itself.
    Lines Press(u32 code, u32 modifier = GM_DEV_MODIFIER) {
        W().log.clear();
        GmViewHotkeyDown(view, code, modifier);
        return W().log;
    }
    // Returns the lines at or above the level but empties the whole list, including those filtered
    // out. A bare call therefore serves to drop earlier lines before a check.
    Lines Logs(u32 minLevel = 0) {
        Lines out;
        for (const std::string& l : D().logs)
            if (u32(l[0] - '0') >= minLevel)
                out.push_back(l);
        D().logs.clear();
        return out;
    }
    FrHandle chatListener = 0;
};

TEST_F(GmViewDev, KeysActOnlyWithTheFlagAndModifierSixElseFallThrough) {
    struct Row {
        u32 developer, modifier, code;
        Lines expect;
    };
    // A "walk" line means the key was passed on: without the flag, with a modifier other than 6,
    // or with a code such as 82 that is no developer key. Code 69 gives nothing at all, so it is
    // taken without any neighbour call.
    const Row rows[] = {
        {1, 6, 41, {"send /.write"}},
        {1, 6, 90, {"send /.hotkey 1 4"}},
        {1, 2, 41, {"walk 41"}},
        {1, 0, 90, {"walk 90"}},
        {0, 6, 41, {"walk 41"}},
        {1, 6, 82, {"walk 82"}},
        {1, 6, 69, {}},
        {1, 6, 33, {"mapRender"}},
        {1, 6, 34, {"modelCount 1", "impostors 1"}},
        {1, 6, 35, {"modelSecond"}},
        {1, 6, 39, {"mapPref"}},
        {1, 6, 40, {"cloth 1"}},
        {1, 6, 65, {"saveLog"}},
        {1, 6, 70, {"setFree 1", "walkRegister", "freeRegister"}},
        {1, 6, 75, {"mapOverlay"}},
        {1, 6, 79, {"mapDiag"}},
        {1, 6, 80, {"mapColour 0 0 255 96"}},
        {1, 6, 83, {"track"}},
        {1, 6, 84, {"walkToMouse 2 -5"}},
        {1, 6, 86, {"detailFlip", "occlusion"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.code);
        W().developer = r.developer;
        W().freeCamera = 0;
        // The walk handler is told to accept this very code, so a key that falls through leaves a
        // visible line instead of vanishing.
        W().walkHandles = {r.code};
        // The switches remember their position between presses, so each row has to start from the
        // reset state to give the same line.
        GmViewDevResetRun();
        GmViewGetState()->pointer[0] = 0.25f;
        GmViewGetState()->pointer[1] = -0.5f;
        EXPECT_EQ(Press(r.code, r.modifier), r.expect);
    }
    // Switches flip back on the second press.
    GmViewDevResetRun();
    // The first press after the reset switches on; its lines are checked in the table above.
    Press(34);
    EXPECT_EQ(Press(34), (Lines{"modelCount -1", "impostors 0"}));
    Press(40);
    EXPECT_EQ(Press(40), (Lines{"cloth 0"}));
}

TEST_F(GmViewDev, DialogKeysOpenTheDeveloperDialogsOnce) {
    Press(36);
    Press(37);
    const FrHandle sound = FrFrameGetChild(view, GM_DEV_SOUND_DIALOG);
    const FrHandle text = FrFrameGetChild(view, GM_DEV_TEXT_DIALOG);
    ASSERT_TRUE(sound && text);
    // Second presses must keep the handles found before, which shows that the open dialogs are
    // neither replaced nor doubled.
    Press(36);
    Press(37);
    EXPECT_EQ(FrFrameGetChild(view, GM_DEV_SOUND_DIALOG), sound);
    EXPECT_EQ(FrFrameGetChild(view, GM_DEV_TEXT_DIALOG), text);
}

TEST_F(GmViewDev, PresetsCycleThenTurnOffAndLocationsWrapBothWays) {
    Lines presets;
    for (int k = 0; k < 10; ++k)
        for (const std::string& l : Press(38))
            presets.push_back(l);
    EXPECT_EQ(presets, (Lines{"preset 0", "preset 1", "preset 2", "preset 3", "preset 4", "preset 5", "preset 6",
                              "preset 7", "preset 8", "preset off"}));
    // After the ninth preset the tenth press turns it off and sets the cursor to -1, so the next
    // press starts again at preset 0.
    EXPECT_EQ(GmViewDevPresetCursor(), -1);
    // The cursor outlives the view.
    Press(38);
    Open();
    EXPECT_EQ(Press(38), (Lines{"preset 1"}));

    // With three locations key 26 steps back and key 27 forward. From the reset state the first
    // step back lands on 2, then 1; forward gives 2 and wraps to 0.
    EXPECT_EQ(Press(26), (Lines{"walkTo 2"}));
    EXPECT_EQ(Press(26), (Lines{"walkTo 1"}));
    EXPECT_EQ(Press(27), (Lines{"walkTo 2"}));
    EXPECT_EQ(Press(27), (Lines{"walkTo 0"}));
    // An empty list must make no call, since there is no index to wrap to.
    D().locations = 0;
    EXPECT_EQ(Press(27), (Lines{}));
}

TEST_F(GmViewDev, QuickToggleInvertsThePreferenceUntilItsKeyUp) {
    // Drops what opening the view has logged, so that the later check sees just the two toggle
    // lines.
    Logs();
    Press(68);
    EXPECT_EQ(D().pref50, 1u);
    EXPECT_TRUE(GmViewGetState()->flags & GM_VIEW_QUICK_TOGGLE);
    Press(68);  // held: no second engagement
    EXPECT_EQ(D().pref50, 1u);
    GmViewHotkeyUp(view, 68);
    EXPECT_EQ(D().pref50, 0u);
    EXPECT_FALSE(GmViewGetState()->flags & GM_VIEW_QUICK_TOGGLE);
    // The flag is already clear, so a second release must not write the preference again.
    GmViewHotkeyUp(view, 68);
    EXPECT_EQ(D().pref50, 0u);
    EXPECT_EQ(Logs(), (Lines{"0 Engaging quick-toggle of concise skill descriptions.",
                             "0 Disengaging quick-toggle of concise skill descriptions."}));

    // Through the keyboard: the key needs Ctrl and Shift until engaged, and
    // then its release reaches the view whatever is held.
    KeyDown(68);
    KeyUp(68);
    EXPECT_EQ(D().pref50, 0u);
    KeyDown(68, ctltest::kModCtrl | ctltest::kModShift);
    EXPECT_EQ(D().pref50, 1u);
    KeyUp(68);
    EXPECT_EQ(D().pref50, 0u);
    KeyDown(68);
    KeyUp(68);
    EXPECT_EQ(D().pref50, 0u);
    // Just the one press with Ctrl and Shift adds an engage and a disengage line; the presses
    // without modifiers before and after it leave no trace.
    EXPECT_EQ(Logs().size(), 2u);
}

TEST_F(GmViewDev, FeedbackLinesOnlyWhileSubscribedNameTheAgentOrText3) {
    // The agent comes first and the skill second, so this is agent 20 using skill 1.
    const u32 used[4] = {20, 1, 0, 0};
    FrMsgBroadcast(GM_DEV_EVENT_USED, FrParam(used), 0);
    EXPECT_TRUE(D().chat.empty());
    Press(76);
    EXPECT_TRUE(GmViewGetState()->flags & GM_VIEW_SKILL_FEEDBACK);
    const char16_t* words[] = {u" canceled ", u" executed ", u" used ", u" was interrupted while using ",
                               u" is warming up "};
    for (u32 k = 0; k < 5; ++k) {
        D().chat.clear();
        // Clearing active for the fourth event makes the line begin with text 3 in place of the
        // agent's name, which the others use.
        D().active = k != 3;
        // The five events have consecutive numbers starting at GM_DEV_EVENT_CANCELED, in the order
        // of the words above.
        FrMsgBroadcast(GM_DEV_EVENT_CANCELED + k, FrParam(used), 0);
        const TextWord* who = TextEncodeId(k == 3 ? 3 : 1000);
        // The expected line is built from three parts: who, then text 8 with the verb as its
        // string argument, then the skill's name. The spaces around the verb are part of the
        // argument.
        const TextWord* line = TextAppendId(
            TextAppendIdArgs(who, 8, {TextArgStr(TEXT_ARG_STR_FIRST, words[k])}), ConstSkillGet(1)->name);
        EXPECT_EQ(D().chat, (Lines{"broadcast 5 " + Words(line)}));
    }
    // A skill past the table: no name, a log line, still a line.
    D().chat.clear();
    D().active = 1;
    Logs();
    // The count is the first index past the skill table, 3410 in the lines expected below. The
    // command must check it before reading a name.
    const u32 unknown[2] = {20, CONST_SKILL_COUNT};
    FrMsgBroadcast(GM_DEV_EVENT_USED, FrParam(unknown), 0);
    ASSERT_EQ(D().chat.size(), 1u);
    // The skill monitor leaves it out too.
    EXPECT_EQ(Logs(2), (Lines{"2 GmSkMonitor: skill 3410 of agent 20 ignored",
                              "2 GmView: skill feedback for unknown skill 3410"}));
    // The second press ends the subscription, and the same event must then leave no line.
    Press(76);
    D().chat.clear();
    FrMsgBroadcast(GM_DEV_EVENT_USED, FrParam(used), 0);
    EXPECT_TRUE(D().chat.empty());
}

TEST_F(GmViewDev, ExamineModeTogglesWithItsLinesAndExaminesTheTarget) {
    const std::string on = Words(TextEncodeIdArgs(8, {TextArgStr(TEXT_ARG_STR_FIRST, u"Examine mode enabled.")}));
    const std::string off = Words(TextEncodeIdArgs(8, {TextArgStr(TEXT_ARG_STR_FIRST, u"Examine mode disabled.")}));
    FrMsgBroadcast(GM_DEV_EVENT_TOGGLE_EXAMINE, 0, 0);
    EXPECT_EQ(D().chat, (Lines{"10 " + on}));
    W().log.clear();
    W().target = 1234;
    const u32 selection[6] = {1234, 0, 0, 0, 0, 0};  // the agent view's whole event
    // Examine mode sends a command on a selection as well as on the examine event, hence two lines
    // for 1234. Target 4000000000 is above the signed 32-bit range and must be written unsigned;
    // target 0 sends nothing.
    FrMsgBroadcast(GM_EVENT_SELECTION, FrParam(selection), 0);
    FrMsgBroadcast(GM_DEV_EVENT_EXAMINE, 0, 0);
    W().target = 4000000000u;
    FrMsgBroadcast(GM_DEV_EVENT_EXAMINE, 0, 0);
    W().target = 0;
    FrMsgBroadcast(GM_DEV_EVENT_EXAMINE, 0, 0);
    EXPECT_EQ(W().log, (Lines{"send /.examine 1234", "send /.examine 1234", "send /.examine 4000000000"}));
    FrMsgBroadcast(GM_DEV_EVENT_TOGGLE_EXAMINE, 0, 0);
    EXPECT_EQ(D().chat.back(), "10 " + off);
    // Without the developer flag: no toggle, no command; the hotkeys event
    // ends examine mode.
    FrMsgBroadcast(GM_DEV_EVENT_TOGGLE_EXAMINE, 0, 0);
    // Examine mode was switched on again just before, so the silence that follows comes from the
    // missing developer flag and not from the mode being off.
    W().developer = 0;
    W().target = 7;
    W().log.clear();
    D().chat.clear();
    FrMsgBroadcast(GM_DEV_EVENT_TOGGLE_EXAMINE, 0, 0);
    FrMsgBroadcast(GM_DEV_EVENT_EXAMINE, 0, 0);
    EXPECT_TRUE(D().chat.empty());
    EXPECT_TRUE(W().log.empty());
    // The refused toggle must leave the mode as it was; it is the hotkeys event that clears it.
    EXPECT_TRUE(GmViewGetState()->flags & GM_VIEW_EXAMINE);
    FrMsgBroadcast(GM_EVENT_HOTKEYS, 0, 0);
    EXPECT_FALSE(GmViewGetState()->flags & GM_VIEW_EXAMINE);
}

TEST_F(GmViewDev, PropReportLogsTheHitByFileIdOrName) {
    // A reference to the view's own camera, so assigning to it is what the command reads at the
    // next press.
    GmViewCameraState& c = GmViewGetState()->camera;
    c = GmViewCameraState{{0, 0, -100}, {100, 0, -100}, 1.2f};
    char16_t pseudo[FILE_NAME_CHARS];
    // Makes the name that stands for a file id. The report has to recognise it and print 0x1234,
    // while an ordinary path is printed in quotes.
    FileIdToName(0x1234, pseudo);
    struct Case {
        u32 pick;
        std::u16string name;
        std::string line;
    };
    const Case cases[] = {
        {0, u"", "0 No prop intersection found"},
        {3, pseudo, "0 Intersection with prop file 0x1234 found"},
        {3, u"Models\\Tree.mdl", "0 Intersection with prop file \"Models\\Tree.mdl\" found"},
    };
    for (const Case& k : cases) {
        D().pick = k.pick;
        D().propName = k.name;
        Logs();
        EXPECT_EQ(Press(42), (Lines{"pick 25000"}));
        EXPECT_EQ(Logs(), (Lines{k.line}));
    }
    // No camera yet: no ray to cast.
    c = GmViewCameraState{};
    // The log line is the same as for a miss, so the empty call list is what shows that no pick
    // was attempted.
    EXPECT_EQ(Press(42), (Lines{}));
    EXPECT_EQ(Logs(), (Lines{"0 No prop intersection found"}));
}

TEST_F(GmViewDev, AnimationEventCreatesTheMonitorOnce) {
    const GmAnimRecord r{7, TextEncodeId(1000), TextEncodeId(1001), TextEncodeId(1002)};
    FrMsgBroadcast(GM_DEV_EVENT_ANIM, FrParam(&r), 0);
    const FrHandle monitor = FrFrameGetChild(view, GM_VIEW_MATCH_INTRO);
    ASSERT_TRUE(monitor);
    // The list item is found under the record's first field, 7 here. The second record, 8, must go
    // into the same monitor frame.
    EXPECT_TRUE(CtlFrameListGetItem(GmAnimMonitorList(monitor), 7));
    const GmAnimRecord second{8, TextEncodeId(1000), TextEncodeId(1001), TextEncodeId(1002)};
    FrMsgBroadcast(GM_DEV_EVENT_ANIM, FrParam(&second), 0);
    EXPECT_EQ(FrFrameGetChild(view, GM_VIEW_MATCH_INTRO), monitor);
    EXPECT_TRUE(CtlFrameListGetItem(GmAnimMonitorList(monitor), 8));
}

TEST_F(GmViewDev, FrustumCheckLogsOnlyADegenerateView) {
    Logs();
    const GmViewCameraState good{{0, 0, -500}, {1000, 0, -500}, 1.2f};
    GmViewCheckFrustum(&good);
    EXPECT_EQ(Logs(), (Lines{}));
    // Near 990000 neighbouring floats are 0.0625 apart, so the points of a view only a millionth
    // of a radian wide can round onto one another.
    const GmViewCameraState bad{{990000, 0, 0}, {990001, 0, 0}, 1e-6f};
    GmViewCheckFrustum(&bad);
    const Lines lines = Logs();
    // One heading, four lines for the view and eight corner points. The fov is logged twice, as
    // the second and the fifth line.
    ASSERT_EQ(lines.size(), 13u);
    EXPECT_EQ(lines[0], "2 Invalid frustum:");
    EXPECT_EQ(lines[1], "2 Fov = 0.000001");
    EXPECT_EQ(lines[2], "2 Position = 990000.000000, 0.000000, 0.000000");
    EXPECT_EQ(lines[3], "2 Target = 990001.000000, 0.000000, 0.000000");
    EXPECT_EQ(lines[4], lines[1]);
    for (u32 k = 0; k < 8; ++k)
        EXPECT_EQ(lines[5 + k].rfind("2 Point " + N(k) + ": ", 0), 0u) << lines[5 + k];
    // The camera stack is left as found.
    const GrMatrix* top = GrTransGetTop(GR_TRANS_CAMERA);
    for (u32 i = 0; i < 3; ++i)
        for (u32 j = 0; j < 3; ++j)
            EXPECT_EQ(top->m[i][j], i == j ? 1.0f : 0.0f);
    // Unknown values and a view without a direction are left alone.
    const float inf = INFINITY;
    const GmViewCameraState unknown{{inf, inf, inf}, {0, 0, 0}, 1.2f};
    GmViewCheckFrustum(&unknown);
    const GmViewCameraState still{{5, 5, 5}, {5, 5, 5}, 0.0f};
    GmViewCheckFrustum(&still);
    EXPECT_EQ(Logs(), (Lines{}));
}

}  // namespace GmViewDevTest
