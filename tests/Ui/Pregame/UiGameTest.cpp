// The interface controller over the recording graphics back end, with its
// neighbours recorded: screen modes, the screen flow of notifications and
// broadcasts, travel, world entry, the character summary, map loading and
// the download stage.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <set>

#include "App/AppOptions.h"
#include "Base/rtl/Str.h"
#include "Net/Login/Gc.h"
#include "Text/ConstTables.h"
#include "Ui/Pregame/UiState.h"
#include "Ui/Pregame/UiGameIntern.h"
#include "Ui/Pregame/UiChSelect.h"
#include "Ui/Pregame/UiChSummary.h"
#include "Ui/Pregame/UiLoading.h"
#include "Text/TextCache.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrSystem.h"
#include "App/Evt.h"
#include "tests/Net/Login/PeerUtil.h"
#include "tests/Ui/Pregame/UiGameKit.h"
#include "tests/Ui/Pregame/UiRootKit.h"
#include "tests/Ui/Pregame/UiStateKit.h"

// Named after the file, so that its helpers may share a build unit with others.
namespace uigametest {

using namespace gametest;
using Lines = std::vector<std::string>;
using Ids = std::set<u32>;

namespace {

// Runs the controller as a child of the test root, with the recorder for its neighbours. Tests put
// children, flags and answers in place, send one notification or broadcast, then compare the
// children left and the lines logged.
class GameTest : public roottest::RootTest {
protected:
    void SetUp() override {
        RootTest::SetUp();
        statetest::Install();
    }
    // Undoes SetUp in reverse: the state kit goes first, while the root it was installed over
    // still stands.
    void TearDown() override {
        statetest::Uninstall();
        RootTest::TearDown();
    }
    // Looked up by id on each call, so no handle is held across a step that may destroy the frame.
    FrHandle Game() const { return Child(UI_ROOT_GAME); }
    FrHandle Sub(u32 id) const { return FrFrameGetChild(Game(), id); }
    // Closing frames are left out, because a frame can still be found by its id after it has begun
    // to close.
    Ids Children() const {
        Ids out;
        for (u32 id = 0; id < UI_GAME_CHILDREN; ++id)
            if (const FrHandle c = Sub(id); c && !FrFrameIsClosing(c))
                out.insert(id);
        return out;
    }
    // Only these children, made by the recorder.
    void Make(const Ids& ids) {
        // Starts from no children at all. The ids are a std::set, so children are made in
        // ascending order however a row lists them.
        FrFrameDestroyChildren(Game());
        for (u32 id : ids)
            UiGameMakeChild(id, 0, 0);
    }
    // Sends the record a child would send its parent. The record lives on this stack frame, so it
    // is valid only for the length of the send. The named child need not be up: the first test
    // notifies as the creation screen while just the pre-game scene exists.
    void Notify(u32 child, u32 code, FrParam first = 0) {
        FrNotifyRecord note{Sub(child), child, code, first, 0, 0};
        FrMsgSendTop(FrHandleToRecord(Game()), FR_MSG_CHILD_NOTIFY, reinterpret_cast<FrParam>(&note), 0);
    }
    // The payload travels as wparam; a message whose text comes in lparam passes null for it.
    void Tell(u32 id, const void* payload = nullptr, FrParam lparam = 0) {
        FrMsgBroadcast(id, reinterpret_cast<FrParam>(payload), lparam);
    }
    // The requests and announcements of a step: the lines with these
    // beginnings.
    static Lines Requests(size_t from) {
        // Lines with other beginnings, such as those for music, skills or map loading, are
        // dropped, so a flow row does not depend on them. For children, class messages to the
        // pre-game scene (5) and the loading screen (0) are kept.
        static const char* const kPrefixes[] = {
            "logout", "login travel", "game travel", "reconnect", "decline", "cancel", "retry", "begin create",
            "page", "broadcast", "child 5 message", "child 0 message", "summary", "friend status", "log"};
        Lines out;
        for (size_t i = from; i < G().log.size(); ++i)
            for (const char* p : kPrefixes)
                if (G().log[i].rfind(p, 0) == 0) {
                    out.push_back(G().log[i]);
                    // A line may match two beginnings: "logout" starts with both "logout" and
                    // "log". Stopping at the first match keeps it from being listed twice.
                    break;
                }
        return out;
    }
};

// Follows the controller from the root's attach to its own destruction: what it shows and starts,
// when it asks the scene to log in, and what it shuts down.
TEST_F(GameTest, AttachShowsThePregameSceneAndLogsInWithTheStartBlock) {
    // Made at the root's attach without a start-block password: no login.
    EXPECT_EQ(Children(), Ids{UI_GAME_PREGAME});
    EXPECT_EQ(G().Lines("mission start").size(), 1u);
    EXPECT_EQ(G().Lines("skill art").size(), 1u);
    EXPECT_TRUE(G().Lines("child 5 message 73").empty());
    EXPECT_EQ(UiGameGetDownloadStage(), 1u);
    EXPECT_EQ(UiGameGetFlags(), 0u);
    for (u32 id : {0x10000013u, 0x1000010Du, 0x1000016Eu, 0x10000178u})
        EXPECT_EQ(G().Lines("subscribe " + std::to_string(id)).size(), 0u);  // logged in hex
    EXPECT_EQ(G().Lines("subscribe 1000016E").size(), 1u);

    // With account, password and character the scene is asked to log in.
    const struct {
        const char16_t *account, *password, *character;
        bool login;
    } rows[] = {{u"a@b", u"pw", u"Aldo", true},
                {u"a@b", u"", u"Aldo", false},
                {u"a@b", u"pw", u"", false},
                {u"", u"pw", u"Aldo", false}};
    for (const auto& r : rows) {
        G().log.clear();
        // The account is read back from the mission client, whereas password and character are
        // start values, so a row sets them in different places.
        G().missionAccount = r.account;
        G().password = r.password;
        G().character = r.character;
        Notify(UI_GAME_CHAR_CREATE, 6);  // logout, then the pre-game scene
        // Message 73 is the login request. Each row after the first empties one of the three
        // values, and any one missing is enough to suppress it.
        EXPECT_EQ(G().Lines("child 5 message 73").size(), r.login ? 1u : 0u) << (r.login ? "login" : "none");
        EXPECT_EQ(G().Lines("broadcast 10000141").size(), 1u);
    }

    // Detach leaves the map, stops the mission client and the friend list.
    G().log.clear();
    // The log was cleared just before, so each shutdown line must come from this destruction, and
    // exactly once.
    FrFrameDestroy(Game());
    for (const char* line : {"mission stop", "friend stop", "skill clear", "composites released"})
        EXPECT_EQ(G().Lines(line).size(), 1u) << line;
}

// The rows fix which child decides when several are up. Creation (3) wins in {3, 4, 5, 6}, the
// store (4) wins over the scene and over the game view, the game view (6) wins over loading (0),
// and loading wins over account editing in {0, 2, 5}. Children 1, 7, 8 and 9 decide nothing, so
// together they give no mode.
TEST_F(GameTest, ScreenModeFollowsTheChildrenInOrder) {
    const struct {
        Ids children;
        // The pregame column is what the scene answers when asked for its mode. It shows in the
        // result just where child 5 alone decides, as in the four rows with {5}.
        u32 leaving, pregame, mode;
    } rows[] = {
        {{}, 0, 2, UI_SCREEN_NONE},
        {{5}, 0, 1, UI_SCREEN_LOGIN},
        {{5}, 0, 2, UI_SCREEN_CHAR_SELECT},
        {{5}, 0, 3, UI_SCREEN_PLAY_TYPE},
        {{5}, 0, 5, UI_SCREEN_PREGAME},
        {{2, 5}, 0, 2, UI_SCREEN_ACCOUNT_EDIT},
        {{0}, 0, 2, UI_SCREEN_LOADING},
        {{0, 2, 5}, 0, 2, UI_SCREEN_LOADING},
        {{0, 6}, 0, 2, UI_SCREEN_GAME},
        {{0, 6}, 1, 2, UI_SCREEN_LEAVING},
        {{4, 5}, 0, 2, UI_SCREEN_STORE},
        {{4, 6}, 0, 2, UI_SCREEN_STORE},
        {{3, 4, 5, 6}, 0, 2, UI_SCREEN_CHAR_CREATE},
        {{1, 7, 8, 9}, 0, 2, UI_SCREEN_NONE},
    };
    for (const auto& r : rows) {
        Make(r.children);
        // Written straight into the controller's state, so the mode is tested without the
        // broadcast that would set the flag.
        UiGameS().flags = r.leaving ? u32(UI_GAME_LEAVING) : 0u;
        G().pregameMode = r.pregame;
        EXPECT_EQ(UiGetScreenMode(), r.mode) << r.children.size() << " children, mode " << r.mode;
    }
    // A child being destroyed does not count.
    Make({0, 5});
    G().pregameMode = 2;
    const FrHandle loading = Sub(UI_GAME_LOADING);
    // The close may finish at once or leave the frame closing for a while. The expectation holds
    // only for the second case, hence the check on the handle first.
    FrFrameClose(loading);
    if (FrFrameIsValid(loading) && FrFrameIsClosing(loading)) {
        EXPECT_EQ(UiGetScreenMode(), UI_SCREEN_CHAR_SELECT);
    }
}

// The first word says whether this is a leave at all: with 0 the flags stay as they were, creation
// flag included. With 1, the second word picks the goal: 0 adds the to-login flag, 1 removes it
// even if it was set before, as the third row shows.
TEST_F(GameTest, LeaveBroadcastSetsTheFlags) {
    const struct {
        u32 before, word0, word1, after;
    } rows[] = {
        {0, 1, 0, UI_GAME_LEAVING | UI_GAME_TO_LOGIN},
        {0, 1, 1, UI_GAME_LEAVING},
        {UI_GAME_TO_LOGIN, 1, 1, UI_GAME_LEAVING},
        {UI_GAME_TO_LOGIN | UI_GAME_CREATING, 0, 0, UI_GAME_TO_LOGIN | UI_GAME_CREATING},
    };
    for (const auto& r : rows) {
        UiGameS().flags = r.before;
        const u32 payload[2] = {r.word0, r.word1};
        Tell(UI_MSG_LEAVE, payload);
        EXPECT_EQ(UiGameGetFlags(), r.after) << r.word0 << r.word1;
    }
}

// One row per line of the notification table and per broadcast of the
// screen flow.
enum : u32 { kBroadcast = 100 };
// One step of the screen flow: the children and flags before it, the message, then the children
// and requests expected after it. The trailing answers have defaults and are given by position, so
// a row ending in "0, 0" means no reconnect on offer and a reconnect that fails, while "0, 1, 0,
// 1" sets the second end query.
struct FlowRow {
    const char* name;
    Ids before;
    u32 flags;
    u32 source, code;  // source kBroadcast: code is the message
    std::vector<u32> payload;
    Ids after;
    Lines requests;
    u32 canReconnect = 0, reconnectOk = 1, endAnswer = 0, endAnswer2 = 0, missionState = 0;
};

// Each row is a full step of its own. In "reconnect failed", children 6 and 9 are up and 9 sends
// code 6; the controller logs "reconnect", is told 0, and so logs out, which leaves the scene (5)
// with child 17 over it. With the answer 1 the same step just removes child 9.
TEST_F(GameTest, ScreenFlowTable) {
    const u32 creating = UI_GAME_CREATING;
    // The payload's first word carries the code that tells the map-ended and map-failed rows
    // apart; the zeros after it fill the record. Request lists are exact and ordered, so an extra
    // or swapped call fails the row.
    const std::vector<FlowRow> rows = {
        {"account created", {1, 5}, 0, 1, 6, {}, {1, 5}, {"child 5 message 77 1"}},
        {"account edited", {2, 5}, 0, 2, 6, {}, {2, 5}, {"child 5 message 77 1"}},
        {"account help", {2, 5}, 0, 2, 7, {}, {2, 5}, {"page 48"}},
        {"creation logs out", {3, 5}, creating, 3, 6, {}, {5},
         {"friend status 0", "logout", "broadcast 10000050 0 0", "broadcast 10000141"}},
        {"creation left", {3, 5}, creating, 3, 7, {}, {3, 5}, {"broadcast 1000009A 0 0"}},
        {"store closed", {4, 5}, 0, 4, 6, {}, {4, 5}, {"child 5 message 77 1", "child 5 message 76 0"}},
        {"create account", {5}, 0, 5, 6, {}, {1, 5}, {"child 5 message 77 0"}},
        {"edit account", {5}, 0, 5, 7, {}, {2, 5}, {"child 5 message 77 0"}},
        {"forgotten password", {5}, 0, 5, 8, {}, {1, 5}, {"child 5 message 77 0"}},
        {"choose account", {5}, 0, 5, 9, {}, {2, 5}, {}},
        {"store", {5}, 0, 5, 10, {}, {4, 5}, {"child 5 message 77 0"}},
        {"account named", {5}, 0, 5, 13, {}, {5}, {}},
        {"creation asked", {5}, 0, 5, 14, {}, {5, 8}, {"begin create 0"}},
        {"creation wait cancelled", {5, 8}, creating, 8, 7, {}, {5}, {"cancel"}},
        {"travel wait cancelled", {5, 13}, 0, 13, 7, {}, {5}, {"cancel", "broadcast 1000016F"}},
        {"wait box gone", {5, 8}, 0, 8, 3, {}, {5, 8}, {}},
        {"reconnect", {6, 9}, 0, 9, 6, {}, {6}, {"reconnect"}},
        {"reconnect failed", {6, 9}, 0, 9, 6, {}, {5, 17},
         {"reconnect", "friend status 0", "logout", "broadcast 10000050 0 0", "broadcast 10000141"}, 0, 0},
        {"reconnect declined", {6, 9}, 0, 9, 7, {}, {5},
         {"decline reconnect", "friend status 0", "logout", "broadcast 10000050 0 0", "broadcast 10000141"}},
        {"login reconnect", {5, 10}, 0, 10, 6, {}, {5},
         {"broadcast 10000050 1 0", "friend status 1", "reconnect"}},
        {"login reconnect failed", {5, 10}, 0, 10, 6, {}, {5, 17},
         {"broadcast 10000050 1 0", "friend status 1", "reconnect"}, 0, 0},
        {"login reconnect declined", {5, 10}, 0, 10, 7, {}, {5}, {"decline reconnect"}},
        {"travel box retry", {6, 12}, 0, 12, 11, {}, {6, 12, 13}, {"login travel map 0 549 -3 0 -1"}},
        {"travel box no", {6, 12}, 0, 12, 9, {}, {6, 12}, {"broadcast 1000016F"}},
        {"leave box logout", {6, 15}, 0, 15, 6, {}, {5},
         {"friend status 0", "logout", "broadcast 10000050 0 0", "broadcast 10000141"}},
        {"leave box selection", {6, 15}, 0, 15, 7, {}, {5}, {"friend status 0", "broadcast 10000050 0 0"}},
        {"travel error logout", {5, 16}, 0, 16, 6, {}, {5},
         {"friend status 0", "logout", "broadcast 10000050 0 0", "broadcast 10000141", "broadcast 1000016F"}},
        {"travel error retry", {5, 16}, 0, 16, 7, {}, {5, 13, 16}, {"retry"}},
        // Broadcasts.
        {"map starting", {5, 13}, 0, kBroadcast, UI_MSG_MAP_STARTING, {0, 0, 0, 0}, {0}, {}},
        {"map starting in creation", {3, 5}, creating, kBroadcast, UI_MSG_MAP_STARTING, {0, 0, 0, 0}, {3, 5}, {}},
        {"map ended", {0, 6}, 0, kBroadcast, UI_MSG_MAP_ENDED, {0}, {5},
         {"friend status 0", "broadcast 10000050 0 0"}},
        {"map ended with error", {0, 6}, 0, kBroadcast, UI_MSG_MAP_ENDED, {5}, {5, 17},
         {"friend status 0", "broadcast 10000050 0 0"}},
        {"map ended to login", {6}, UI_GAME_TO_LOGIN, kBroadcast, UI_MSG_MAP_ENDED, {1}, {5},
         {"friend status 0", "logout", "broadcast 10000050 0 0", "broadcast 10000141"}},
        {"map ended, reconnect offered", {6}, 0, kBroadcast, UI_MSG_MAP_ENDED, {7}, {9}, {}, 1},
        {"map ended, code 7 without reconnect", {6}, 0, kBroadcast, UI_MSG_MAP_ENDED, {7}, {5, 17},
         {"friend status 0", "broadcast 10000050 0 0"}},
        {"map ended, handled elsewhere", {0, 6}, 0, kBroadcast, UI_MSG_MAP_ENDED, {5}, {0}, {}, 0, 1, 0, 1},
        {"map ended, reconnecting", {0, 6}, 0, kBroadcast, UI_MSG_MAP_ENDED, {5}, {0}, {}, 0, 1, 0, 0, 0x20},
        {"map ended in creation", {3, 5}, creating, kBroadcast, UI_MSG_MAP_ENDED, {0}, {5},
         {"child 5 message 64 0"}, 0, 1, 1},
        {"connect failed, code 0", {5, 8, 13}, 0, kBroadcast, UI_MSG_MAP_FAILED, {0, 0, 0, 0, 0, 0, 0, 0}, {5, 8},
         {}},
        {"connect failed, code 1", {5, 13}, 0, kBroadcast, UI_MSG_MAP_FAILED, {1, 0, 0, 0, 0, 0, 0, 0}, {5},
         {"decline reconnect", "friend status 0", "logout", "broadcast 10000050 0 0", "broadcast 10000141"}},
        {"connect failed, code 1 in creation", {3, 5, 8}, creating, kBroadcast, UI_MSG_MAP_FAILED,
         {1, 0, 0, 0, 0, 0, 0, 0}, {3, 5}, {"decline reconnect"}},
        {"connect failed, reconnect", {5, 13}, 0, kBroadcast, UI_MSG_MAP_FAILED, {187, 0, 0, 0, 0, 0, 0, 0}, {5, 9},
         {}, 1},
        {"connect failed, account", {5, 13}, 0, kBroadcast, UI_MSG_MAP_FAILED, {106, 0, 0, 0, 0, 0, 0, 0},
         {2, 5, 14}, {"decline reconnect"}},
        {"connect failed, other", {5, 13}, 0, kBroadcast, UI_MSG_MAP_FAILED, {5, 0, 0, 0, 0, 0, 0, 0}, {5, 16},
         {"decline reconnect"}},
        {"creation map", {5, 8}, creating, kBroadcast, UI_MSG_CHAR_CREATE_MAP, {}, {3, 5},
         {"child 5 message 65 0"}},
        {"creation map unasked", {5, 8}, 0, kBroadcast, UI_MSG_CHAR_CREATE_MAP, {}, {5}, {}},
        {"agents report", {0}, 0, kBroadcast, UI_MSG_AGENTS_REPORT, {}, {0, 6}, {"child 0 message 64 0"}},
        {"agents report, no loading screen", {5}, 0, kBroadcast, UI_MSG_AGENTS_REPORT, {}, {6},
         {"log 2 UI_MSG_AGENT_INIT_REPORTING was received while there was no load screen. (s_flags = 0) "
          "(s_missionConnectFlags = 0)"}},
        {"game view shown", {0, 6}, 0, kBroadcast, UI_MSG_GAME_VIEW_SHOW, {}, {0, 6}, {}},
    };
    // The rows share one controller and one recorder, so every input is written again for each of
    // them. An answer left over, such as a reconnect on offer, would change the outcome of the
    // next row.
    for (const FlowRow& r : rows) {
        Make(r.before);
        UiGameS().flags = r.flags;
        G().canReconnect = r.canReconnect;
        G().reconnectOk = r.reconnectOk;
        G().endAnswer = r.endAnswer;
        G().endAnswer2 = r.endAnswer2;
        G().state = r.missionState;
        // A creation map is met with the scene at the play type, the other steps with it at the
        // character selection.
        G().pregameMode = r.code == UI_MSG_CHAR_CREATE_MAP ? UI_SCREEN_PLAY_TYPE : UI_SCREEN_CHAR_SELECT;
        // The request a retry repeats: "travel box retry" expects "login travel map 0 549 -3 0 -1"
        // because of this line.
        UiGameS().last = UiTravelToMap(549);
        // Taken after Make, so lines logged while the children were set up are not counted as
        // requests of the step.
        const size_t from = G().log.size();
        if (r.source == kBroadcast)
            Tell(r.code, r.payload.empty() ? nullptr : r.payload.data());
        else
            Notify(r.source, r.code);
        EXPECT_EQ(Children(), r.after) << r.name;
        EXPECT_EQ(Requests(from), r.requests) << r.name;
    }
}

// With text language 7, territories 5 and 6 answer the create and forgotten-password codes (6 and
// 8) with web page 26 and leave the scene alone. Territory 4 gets child 1 for the same codes.
TEST_F(GameTest, AccountCreationOpensTheWebPageInSomeTerritories) {
    UiLanguageSelect(7, UI_LANGUAGE_TEXT);
    // The rows mean nothing unless the language took effect, so the test stops here if the
    // selection was turned down.
    ASSERT_EQ(UiLanguageGetEffective(UI_LANGUAGE_TEXT), 7);
    const struct {
        i32 territory;
        u32 code;
        bool page;
    } rows[] = {{5, 6, true}, {6, 8, true}, {4, 6, false}, {4, 8, false}};
    for (const auto& r : rows) {
        Make({5});
        G().territory = r.territory;
        G().log.clear();
        Notify(UI_GAME_PREGAME, r.code);
        EXPECT_EQ(G().Lines("page"), r.page ? Lines{"page 26"} : Lines{}) << r.territory << " " << r.code;
        EXPECT_EQ(Children(), r.page ? Ids{5} : (Ids{1, 5})) << r.territory << " " << r.code;
    }
    // The selection outlives the test, so it is put back for those that follow.
    UiLanguageReset();
}

TEST_F(GameTest, CreationRequestSetsTheFlagsAndHidesTheScreens) {
    Make({5});
    // The 1 sent with the code does two jobs: it sets the argument flag beside the creating flag
    // and is passed on in "begin create 1". The flow table covers the same code with 0.
    Notify(UI_GAME_PREGAME, 14, 1);
    EXPECT_EQ(UiGameGetFlags(), UI_GAME_CREATING | UI_GAME_CREATING_ARG);
    EXPECT_FALSE(FrFrameIsShown(Sub(5)));
    EXPECT_EQ(G().Lines("begin create"), Lines{"begin create 1"});
    // The creation map: stage 2, child 3 with the argument flag.
    G().pregameMode = UI_SCREEN_PLAY_TYPE;
    Tell(UI_MSG_CHAR_CREATE_MAP);
    EXPECT_EQ(Children(), (Ids{3, 5}));
    EXPECT_EQ(UiGameGetDownloadStage(), 2u);
    // The argument given when creation was asked for comes back as the sort key of child 3, so it
    // has to survive from the request to the arrival of the map.
    EXPECT_EQ(FrHandleToRecord(Sub(3))->relation.sortKey, 1);
    // Cancelling the wait box shows them again.
    Make({5, 6, 13});
    // Hidden by hand, so that being shown afterwards can only come from the cancelled wait.
    FrFrameShow(Sub(5), 0);
    Notify(UI_GAME_TRAVEL_WAIT, 7);
    EXPECT_TRUE(FrFrameIsShown(Sub(5)));
}

// One login result is sent twice with different contents: first with an account key, value 37 set
// and a character to reconnect, then with none of these and no home region.
TEST_F(GameTest, LoginStepsInOrder) {
    GcLoginResult result{};
    StrCopyW(result.accountName, u"tester@example.com", 64);
    result.region = 2;
    result.accountId[0] = 9;
    G().flags[37] = 1;
    G().reconnect = u"Mira";
    G().log.clear();
    // The login writes the account key into the current context, which is read below, so the
    // contexts must exist before the notification and go only after the last one.
    UiContextsCreate();
    Notify(UI_GAME_PREGAME, 11, reinterpret_cast<FrParam>(&result));
    const Lines expected = {"guild reset", "account name tester@example.com", "crash account tester@example.com",
                            "account preferences", "territory 2", "value 21 2"};
    // Other lines may fall between the steps, so the expected ones are picked out in log order. A
    // step done twice would add an entry and one done out of turn would swap two, and both fail
    // the comparison.
    Lines got;
    for (const std::string& line : G().log)
        for (const std::string& e : expected)
            if (line == e)
                got.push_back(line);
    EXPECT_EQ(got, expected);
    EXPECT_EQ(G().Lines("broadcast 100000C9").size(), 1u);
    EXPECT_EQ(G().Lines("child 5 message 74").size(), 1u);
    // The first word of the result's account id is the first word of the context's key.
    EXPECT_EQ(UiContextGet()->key[0], 9u);
    // Reconnect box and the skill offer; no account editing with an account key.
    EXPECT_EQ(Children(), (Ids{5, 7, 10}));

    // No home region and no account key: the account editing frame.
    result.region = -1;
    result.accountId[0] = 0;
    G().flags[37] = 0;
    G().reconnect.clear();
    Make({5});
    Notify(UI_GAME_PREGAME, 11, reinterpret_cast<FrParam>(&result));
    // Children 7 and 10 stay away now that value 37 and the reconnect name are cleared.
    EXPECT_EQ(Children(), (Ids{2, 5}));
    UiContextsDestroy();
}

// When the game view comes up, language and region are stored twice: values 3 and 5 take the
// language, 4 and 6 the region. With region -2 just the first pair is written. Map types 4, 19 and
// 14 store nothing.
TEST_F(GameTest, GameViewKeepsTheDistrictPreferences) {
    const struct {
        u32 mapType, language;
        i32 region;
        Lines values;
    } rows[] = {
        {1, 3, 2, {"value 3 3", "value 4 2", "value 5 3", "value 6 2"}},
        {1, 3, -2, {"value 3 3", "value 4 -2"}},
        {4, 3, 2, {}},
        {19, 3, 2, {}},
        {14, 3, 2, {}},
        // Out of range: logged, nothing written.
        {1, 18, 2, {}},
        {1, 3, 7, {}},
    };
    for (const auto& r : rows) {
        Make({0});
        G().map = 12;
        G().mapTypes[12] = r.mapType;
        G().districtLanguage = r.language;
        G().region = r.region;
        G().log.clear();
        // The report arrives with the loading screen up, which is the ordinary way to the game
        // view, so no complaint about a missing load screen adds to the log count below.
        Tell(UI_MSG_AGENTS_REPORT);
        EXPECT_EQ(G().Lines("value"), r.values) << r.mapType << " " << r.language << " " << r.region;
        // Language 18 and region 7 are the values turned away, each with one line at level 2. Rows
        // skipped for their map type log nothing.
        EXPECT_EQ(G().Lines("log 2").size(), r.language > 17 || r.region == 7 ? 1u : 0u);
        // The indicator starts in each row, also where no preference is written.
        EXPECT_EQ(G().Lines("indicator"), Lines{"indicator 1"});
    }
}

// A request goes to the game server only with a connection, no observing and a mission state of 0.
// The fourth and fifth rows are connected but fail one of the other two conditions, so they use
// the login server. UiTravelToDistrict(100, 2, 4, 1) takes district 2, language 4, region 1, and
// is logged as "100 1 2 4".
TEST_F(GameTest, TravelGoesToTheLoginServerUnlessConnected) {
    const u32 key[4] = {0xAB, 1, 2, 3};
    const struct {
        u32 connected, observing, state;
        UiTravelRequest request;
        const char* line;
        bool waitBox;
    } rows[] = {
        {0, 0, 0, UiTravelToMap(100), "login travel map 0 100 -3 0 -1", true},
        {0, 0, 0, UiTravelByKey(key), "login travel key 2 AB", true},
        {0, 0, 0, UiTravelDefault(), "login travel map 1 0 -3 0 -1", true},
        {1, 1, 0, UiTravelToDistrict(100, 2, 4, 1), "login travel map 0 100 1 2 4", true},
        {1, 0, 1, UiTravelToMap(100), "login travel map 0 100 -3 0 -1", true},
        {1, 0, 0, UiTravelToDistrict(100, 2, 4, 1), "game travel map 100 1 2 4 1", false},
        {1, 0, 0, UiTravelByKey(key), "game travel key AB 1", false},
        {1, 0, 0, UiTravelDefault(), "game travel default 1", false},
    };
    for (const auto& r : rows) {
        // The game view is made so that its visibility can be checked: travel by the login server
        // hides it behind the wait box, travel by the game server leaves it shown with no box.
        Make({5, 6});
        G().connected = r.connected;
        G().observing = r.observing;
        G().state = r.state;
        const size_t from = G().log.size();
        UiGameTravel(&r.request, 1);
        EXPECT_EQ(Requests(from), Lines{r.line}) << r.line;
        EXPECT_EQ(Children().count(UI_GAME_TRAVEL_WAIT), r.waitBox ? 1u : 0u) << r.line;
        EXPECT_EQ(FrFrameIsShown(Sub(6)), r.waitBox ? 0u : 1u) << r.line;
        // The request is remembered whichever way it went, so that a retry can repeat it.
        EXPECT_EQ(std::memcmp(UiGameLastRequest(), &r.request, sizeof r.request), 0);
    }
    // A competitive map asks with the flag.
    G().connected = 0;
    // Type 14 is a competitive map, which turns the first number of the login line from 0 to 1.
    G().mapTypes[300] = 14;
    const size_t from = G().log.size();
    const UiTravelRequest competitive = UiTravelToMap(300);
    UiGameTravel(&competitive, 0);
    EXPECT_EQ(Requests(from), Lines{"login travel map 1 300 -3 0 -1"});
}

// With a connection each broadcast becomes a game travel line. Home is map 549, and travel to the
// last map carries flag 0 where the others carry 1.
TEST_F(GameTest, TravelBroadcastsMakeTheirRequests) {
    G().connected = 1;
    G().lastMap = 33;
    const u32 key[4] = {0x77, 0, 0, 0};
    // The payload holds language before district, the log line district before language: {200, 1,
    // 4, 3} is logged as "200 1 3 4".
    const u32 district[4] = {200, 1, 4, 3};  // map, region, language, district
    const struct {
        u32 id;
        const void* payload;
        const char* line;
    } rows[] = {
        {UI_MSG_TRAVEL_HOME, nullptr, "game travel map 549 -3 0 -1 1"},
        {UI_MSG_TRAVEL_KEY, key, "game travel key 77 1"},
        {UI_MSG_TRAVEL_LAST, nullptr, "game travel map 33 -3 0 -1 0"},
        {UI_MSG_TRAVEL_DEFAULT, nullptr, "game travel default 1"},
        {UI_MSG_TRAVEL_MAP, district, "game travel map 200 1 3 4 1"},
    };
    for (const auto& r : rows) {
        const size_t from = G().log.size();
        Tell(r.id, r.payload);
        EXPECT_EQ(Requests(from), Lines{r.line}) << r.line;
    }
    // With no last map the broadcast must make no request at all, not one for a made-up map.
    G().lastMap = UI_MAP_NONE;
    const size_t from = G().log.size();
    Tell(UI_MSG_TRAVEL_LAST);
    EXPECT_EQ(Requests(from), Lines{});
}

// The rows follow the order of choice. A given map is used as it is; without one the record's key
// comes first, then the reset option, which skips the summary even though it names key 0x22, then
// the summary's key, and last the summary's map. Map 0 is the fallback: for a summary that does
// not parse, for ids 880 and 882, and for maps of type 21.
TEST_F(GameTest, EnteringTheWorldChoosesTheRequest) {
    const struct {
        u32 map, key, resetmap, parsed, parsedMap, parsedKey, mapType;
        i32 home;
        const char* line;
    } rows[] = {
        {UI_MAP_NONE, 0x11, 0, 1, 40, 0, 1, 0, "login travel key 2 11"},
        {UI_MAP_NONE, 0, 1, 1, 40, 0x22, 1, 0, "login travel map 0 0 -3 0 -1"},
        {UI_MAP_NONE, 0, 0, 0, 40, 0, 1, 0, "login travel map 0 0 -3 0 -1"},
        {UI_MAP_NONE, 0, 0, 1, 40, 0x22, 1, 0, "login travel key 2 22"},
        // The district choice (region 0, language 0 from the preferences)
        // when the home region shares its group.
        {UI_MAP_NONE, 0, 0, 1, 40, 0, 1, 0, "login travel map 0 40 0 0 0"},
        {UI_MAP_NONE, 0, 0, 1, 40, 0, 1, -1, "login travel map 0 40 -3 0 -1"},
        {UI_MAP_NONE, 0, 0, 1, 880, 0, 1, 0, "login travel map 0 0 -3 0 -1"},
        {UI_MAP_NONE, 0, 0, 1, 40, 0, 21, 0, "login travel map 0 0 -3 0 -1"},
        {55, 0, 0, 0, 0, 0, 1, 0, "login travel map 0 55 -3 0 -1"},
        {877 + 5, 0, 0, 0, 0, 0, 1, 0, "login travel map 0 0 -3 0 -1"},
        {56, 0, 0, 0, 0, 0, 21, 0, "login travel map 0 0 -3 0 -1"},
    };
    // Static because the controller is handed its address and not a copy made here. The last line
    // of the test takes it away again.
    static UiNeighbours choice;
    choice = *UiDefaultNeighbours();
    choice.prGetValue = [](u32) { return 0u; };
    choice.missionGet = [](u32) -> const ConstMissionRecord* { return nullptr; };
    // Decides between a district and a plain map travel: home 0 turns summary map 40 into "40 0 0
    // 0", home -1 into "40 -3 0 -1".
    choice.homeRegion = [] { return G().home; };
    UiSetNeighbours(&choice);
    for (const auto& r : rows) {
        G().options[PARAM_RESETMAP] = r.resetmap;
        G().parsed = r.parsed;
        G().parsedMap = r.parsedMap;
        G().parsedKey[0] = r.parsedKey;
        // Cleared per row, or a map given type 21 in one row would keep it in the next.
        G().mapTypes.clear();
        G().mapTypes[r.parsedMap] = r.mapType;
        G().mapTypes[r.map] = r.mapType;
        G().home = r.home;
        UiEnterRecord record{};
        record.key[0] = r.key;
        record.status = 4;
        record.name = u"Aldo";
        const size_t from = G().log.size();
        UiGameEnterWorld(r.map, &record);
        const Lines got = Requests(from);
        ASSERT_FALSE(got.empty());
        // The travel is the last request of the entry. The state broadcast and the friend status
        // have to come before it, in that order.
        EXPECT_EQ(got.back(), r.line) << r.line << " map " << r.map << " parsed " << r.parsed;
        EXPECT_EQ(got.front(), "broadcast 10000050 1 0");
        EXPECT_EQ(got[1], "friend status 1");
    }
    UiSetNeighbours(nullptr);
}

// The summary of the map left is the character list's summary blob: what
// the selection shows of the character on the way back.
UiChSummary DecodedSummary() {
    // Reads the blob with the same decoder the character list uses, so the tests check the meaning
    // of the bytes and not their layout.
    UiChSummary out;
    UiChSummaryInit(&out);
    // A blob that does not decode fails here, yet the initialised summary is still returned and
    // the caller's own checks run on it.
    EXPECT_EQ(UiChSummaryDecode(&out, u32(G().summary.size()), G().summary.data(), nullptr), 1u);
    return out;
}

// Builds one full summary and checks each field, then varies map type, guild status, map and
// equipment, and last checks when leaving a map sends it.
TEST_F(GameTest, CharacterSummaryOfTheMapLeft) {
    struct PlainMaps {
        // The source of map flags is global. Setting it in a constructor and clearing it in the
        // destructor restores it even when a failed ASSERT leaves the test early.
        PlainMaps() { UiChSummarySetMapFlagsSource([](u32) { return 0u; }); }
        ~PlainMaps() { UiChSummarySetMapFlagsSource(nullptr); }
    } plainMaps;
    // The summary keeps its position from one send to the next, so a test has to start from an
    // empty one.
    UiGameSummaryReset();
    G().hasEquipment = 1;
    G().playerFlag = 1;
    G().equipment.profession[0] = 3;
    G().equipment.profession[1] = 5;
    G().equipment.level = 20;
    G().equipment.values[0] = 0x1234;  // appearance word
    G().equipment.values[1] = 2;       // campaign
    G().equipment.values[2] = 1;       // item flag
    // Seven items, one unknown: left out, and the summary keeps five.
    const u32 items[] = {500, 666, 501, 502, 503, 504, 505};
    G().equipment.itemCount = 7;
    // Dyes run 10 to 16 in step with the items, so each entry can be traced. Item 666 with dye 11
    // is unknown and dropped, 505 with dye 16 would be the sixth and is cut, which leaves dyes 10,
    // 12, 13, 14 and 15.
    for (u32 i = 0; i < 7; ++i) {
        G().equipment.items[i] = items[i];
        G().equipment.dyes[i] = 10 + i;
        // As the dyes start at the even number 10, this equals the lowest bit of the item's dye,
        // which is how the flags are checked after the gap left by 666.
        G().equipment.itemFlags[i] = i & 1;
    }
    G().unknownItems.insert(666);
    G().missionCharacter = u"Aldo";
    G().map = 120;
    G().mapValue = 9;
    G().mapTypes[120] = 4;  // a guild hall
    G().hasGuild = 1;
    G().guild = {40, {0xA1, 0xA2, 0xA3, 0xA4}};
    UiGameSendCharacterSummary(UI_MAP_NONE, 2, 0);
    ASSERT_EQ(G().Lines("summary"), Lines{"summary Aldo 62"});
    {
        const UiChSummary d = DecodedSummary();
        EXPECT_EQ(d.mapId, 120u);
        EXPECT_EQ(d.mapWord, 9u);
        EXPECT_EQ(std::vector<u32>(d.key, d.key + 4), (std::vector<u32>{0xA1, 0xA2, 0xA3, 0xA4}));
        EXPECT_EQ(d.appearance, 0x1234u);
        EXPECT_EQ(d.campaign, 2u);
        EXPECT_EQ(d.level, 20u);
        EXPECT_EQ(d.secondary, 5u);
        EXPECT_EQ(d.typeFlag, 1u);
        EXPECT_EQ(d.itemFlag, 1u);
        ASSERT_EQ(d.items.Count(), 5u);
        const u32 kept[] = {500, 501, 502, 503, 504};
        const u32 dyes[] = {10, 12, 13, 14, 15};
        for (u32 i = 0; i < 5; ++i) {
            EXPECT_EQ(d.items[i].item, kept[i]);
            EXPECT_EQ(d.items[i].dye, dyes[i]);
            EXPECT_EQ(d.items[i].flag, dyes[i] & 1) << "the flags follow their items";
        }
    }
    EXPECT_EQ(G().Lines("log 2").size(), 1u);

    // Maps of type 0 and competitive maps keep the position the summary had;
    // a guild below status 40 puts no key; no current map or no own
    // character sends none.
    const struct {
        // The mapAfter column is 0 where the map is not taken over, since the summary was reset
        // just before. Guild status 40 is the lowest that puts a key: with 39 map 130 is written
        // but the key stays 0.
        u32 type, status, map, equipment, mapAfter, key;
    } rows[] = {{0, 40, 130, 1, 0, 0},           {14, 40, 130, 1, 0, 0},   {4, 39, 130, 1, 130, 0},
                {4, 40, 130, 1, 130, 0xA1},      {1, 40, UI_MAP_NONE, 1, 0, 0}, {1, 40, 130, 0, 0, 0}};
    for (const auto& r : rows) {
        UiGameSummaryReset();
        G().summary.clear();
        G().mapTypes[130] = r.type;
        G().guild.status = r.status;
        G().map = r.map;
        G().hasEquipment = r.equipment;
        UiGameSendCharacterSummary(UI_MAP_NONE, 2, 0);
        // Nothing was sent in these rows, so there is no blob to decode.
        if (r.map == UI_MAP_NONE || !r.equipment) {
            EXPECT_TRUE(G().summary.empty());
            continue;
        }
        const UiChSummary d = DecodedSummary();
        EXPECT_EQ(d.mapId, r.mapAfter) << r.type;
        EXPECT_EQ(d.key[0], r.key) << r.type;
    }

    // Leaving a map sends it, unless creation is under way or another window
    // handles the end.
    G().map = 120;
    G().hasEquipment = 1;
    // Only the first row sends a summary, but the view stops, the map unloads and the graphics are
    // flushed in all three.
    const struct {
        u32 flags, answer;
        size_t sent;
    } leaves[] = {{0, 0, 1}, {UI_GAME_CREATING, 0, 0}, {0, 1, 0}};
    for (const auto& l : leaves) {
        G().log.clear();
        UiGameS().flags = l.flags;
        G().endAnswer = l.answer;
        // Unloading clears this in the recorder, so each round has to load the map again.
        G().mapLoaded = 1;
        UiGameLeaveMap();
        EXPECT_EQ(G().Lines("summary").size(), l.sent) << l.flags << l.answer;
        EXPECT_EQ(G().Lines("agent view stop").size(), 1u);
        EXPECT_EQ(G().Lines("map unload").size(), 1u);
        EXPECT_EQ(G().Lines("graphics flushed").size(), 1u);
    }
}

// Each item's byte is its dye byte (0 undyed, 43 dyed with the default
// byte): the summary keeps it whole, as the pre-game scene dresses with it.
TEST_F(GameTest, SummaryItemsKeepTheirDyeBytes) {
    // Holds the global source of map flags for the length of this test.
    struct PlainMaps {
        PlainMaps() { UiChSummarySetMapFlagsSource([](u32) { return 0u; }); }
        ~PlainMaps() { UiChSummarySetMapFlagsSource(nullptr); }
    } plainMaps;
    UiGameSummaryReset();
    G().hasEquipment = 1;
    G().equipment = UiSummaryEquipment{};
    G().equipment.profession[0] = 3;
    // Both ends of a byte and two values between. If the controller cut the byte down to a single
    // bit, 7, 43 and 255 would all come back as 1.
    const u32 bytes[] = {0, 7, 43, 255};
    G().equipment.itemCount = 4;
    for (u32 i = 0; i < 4; ++i) {
        G().equipment.items[i] = 500 + i;
        // The same value for all items and unlike the bytes, so a flag taken from the wrong field
        // would show.
        G().equipment.dyes[i] = 0x1234;
        G().equipment.itemFlags[i] = bytes[i];
    }
    G().missionCharacter = u"Aldo";
    G().map = 120;
    G().mapTypes[120] = 1;
    UiGameSendCharacterSummary(UI_MAP_NONE, 2, 0);
    const UiChSummary d = DecodedSummary();
    ASSERT_EQ(d.items.Count(), 4u);
    for (u32 i = 0; i < 4; ++i)
        EXPECT_EQ(d.items[i].flag, bytes[i]) << i;
}

// Professions come from the server, four bits wide: one above 10, in the
// equipment or in the appearance word, sends no summary but a log line,
// whether the summary is asked for by broadcast or by leaving the map.
TEST_F(GameTest, SummaryWithAProfessionOutOfRangeIsNotSent) {
    // Keeps map flags at 0 for the test and gives the source back at its end.
    struct PlainMaps {
        PlainMaps() { UiChSummarySetMapFlagsSource([](u32) { return 0u; }); }
        ~PlainMaps() { UiChSummarySetMapFlagsSource(nullptr); }
    } plainMaps;
    // The values index both the names and the profession array below, so their order must stay the
    // same.
    enum Slot : u32 { kPrimary, kSecondary, kAppearance };
    const char* const kSlots[] = {"primary", "secondary", "appearance"};
    G().hasEquipment = 1;
    G().equipment.level = 20;
    G().equipment.itemCount = 0;
    G().missionCharacter = u"Aldo";
    G().map = 120;
    G().mapTypes[120] = 1;
    for (u32 slot : {kPrimary, kSecondary, kAppearance}) {
        // Runs through all that four bits can hold: 0 to 10 must be sent, 11 to 15 must not.
        for (u32 value = 0; value < 16; ++value) {
            for (bool leave : {false, true}) {
                SCOPED_TRACE(std::string(kSlots[slot]) + " " + std::to_string(value) + (leave ? " leave" : " ask"));
                UiGameSummaryReset();
                G().summary.clear();
                G().log.clear();
                // Valid professions to start from; the next line replaces one of them, so a
                // refusal can only come from the slot under test. The third goes into the
                // appearance word: 3 << 20 is 0x300000, which makes the word 0x301234.
                u32 profession[3] = {3, 5, 3};
                profession[slot] = value;
                G().equipment.profession[0] = profession[kPrimary];
                G().equipment.profession[1] = profession[kSecondary];
                // The appearance word holds the primary profession in bits 20-23.
                G().equipment.values[0] = 0x1234 | profession[kAppearance] << 20;
                if (leave) {
                    UiGameS().flags = 0;
                    G().endAnswer = 0;
                    // The unload of the round before cleared it, and the check below expects the
                    // map to be unloaded again.
                    G().mapLoaded = 1;
                    UiGameLeaveMap();
                    EXPECT_EQ(G().Lines("map unload").size(), 1u) << "the map goes all the same";
                } else {
                    // The same three values the other tests pass to UiGameSendCharacterSummary
                    // directly.
                    const u32 payload[3] = {UI_MAP_NONE, 2, 0};
                    Tell(UI_MSG_CHAR_SUMMARY, payload);
                }
                const bool valid = value <= 10;
                EXPECT_EQ(G().Lines("summary").size(), valid ? 1u : 0u);
                EXPECT_EQ(G().Lines("log 2 Character summary profession invalid").size(), valid ? 0u : 1u);
                if (!valid)
                    continue;
                const UiChSummary d = DecodedSummary();
                // The primary profession is read from the appearance word and not from the
                // equipment. When the primary slot is set to 7 the summary still says 3, the value
                // in the word.
                EXPECT_EQ(UiChSummaryPrimaryProfession(&d), profession[kAppearance]);
                EXPECT_EQ(d.secondary, profession[kSecondary]);
            }
        }
    }
    G().hasEquipment = 0;
}

// A map load runs from the unsubscribe to the present inside one broadcast, and the controller
// hands its answer back through the block the event points to.
TEST_F(GameTest, MapLoadInItsSteps) {
    // The mission client's record as it sends it, the answer in its block.
    const float position[4] = {10, 0, 1, 0};
    MsCliMapLoadBlock block{7, position, 0, 1, 0};
    const MsCliMapLoadEvent load{u"map.dat", 44, 1, 10, 0, 3.14159265f, 1, &block};
    G().log.clear();
    Tell(MSCLI_EVENT_MAP_LOAD, &load);
    EXPECT_EQ(block.result, 1u);
    // The whole log is compared, so a further neighbour call anywhere in the load breaks this. The
    // mode C0000002 belongs to stage 4 and is set at once here, without waiting for ticks. The
    // camera line gives the start at 10 and a direction of -1 and -1, got from the position and
    // the angle near pi.
    const Lines expected = {"unsubscribe 37", "download flush", "download mode C0000002", "music fade 500",
                            "map load map.dat", "map id 44", "music 44 0", "agent bounds -100 400",
                            "agent view start", "camera 10 -1 -1", "present"};
    EXPECT_EQ(G().log, expected);
    EXPECT_EQ(UiGameGetDownloadStage(), 4u);
    // The map's flags: with bit 0 the loading screen hears the readiness.
    Make({0});
    // Sent with just the loading screen up, so the one message counted is the one passed on to
    // child 0.
    Tell(UI_MSG_LOADING_READY);
    EXPECT_EQ(G().Lines("child 0 message 64").size(), 1u);

    // A map that does not load stops after the result.
    G().loadResult = 0;
    G().log.clear();
    Tell(MSCLI_EVENT_MAP_LOAD, &load);
    // The block still held the 1 of the first load, so a 0 shows that a failure is written too and
    // not just left out.
    EXPECT_EQ(block.result, 0u);
    // Nothing may follow the failed load: no map id, no music, no camera.
    EXPECT_EQ(G().log.back(), "map load map.dat");
}

// A stage is only noted when it is set and takes effect on the second tick after that. Stages 1
// and 2 share a mode, but stage 1 also drops the background downloads.
TEST_F(GameTest, DownloadStageReachesTheFileClientOnTheSecondTick) {
    const struct {
        u32 stage;
        Lines lines;
    } rows[] = {
        {1, {"download flush", "download mode 40000002", "download drop background", "unsubscribe 37"}},
        {2, {"download flush", "download mode 40000002", "unsubscribe 37"}},
        {3, {"download flush", "download mode 1", "unsubscribe 37"}},
        {4, {"download flush", "download mode C0000002", "unsubscribe 37"}},
    };
    for (const auto& r : rows) {
        UiGameSetDownloadStage(r.stage);
        G().log.clear();
        FrMsgSendTop(FrHandleToRecord(Game()), FR_MSG_TICK, 0, 0);
        // The first tick must stay silent; the second brings the whole list.
        EXPECT_TRUE(G().log.empty());
        FrMsgSendTop(FrHandleToRecord(Game()), FR_MSG_TICK, 0, 0);
        EXPECT_EQ(G().log, r.lines) << r.stage;
        // Setting a stage again restarts the count.
        UiGameSetDownloadStage(r.stage);
        G().log.clear();
        // One tick after setting the same stage again is silent, so the count began anew and did
        // not go on from the ticks already made.
        FrMsgSendTop(FrHandleToRecord(Game()), FR_MSG_TICK, 0, 0);
        EXPECT_TRUE(G().log.empty());
    }
}

TEST_F(GameTest, ObserveBroadcastEntersWithTheStartAccount) {
    // Longer than a character name may be: the account is passed on in full, the character name is
    // cut to 19 characters plus its terminator, giving "a-very-long-account".
    G().account = u"a-very-long-account-name@example.com";
    // No summary can be parsed, so the entry falls back to map 0.
    G().parsed = 0;
    Tell(UI_MSG_OBSERVE);
    EXPECT_EQ(G().Lines("account name").back(), "account name a-very-long-account-name@example.com");
    EXPECT_EQ(G().Lines("character name").back(), "character name a-very-long-account");
    EXPECT_EQ(G().Lines("login travel").back(), "login travel map 0 0 -3 0 -1");
}

// Box labels are keyed by 66 plus the button's number, so 70, 71 and 72 are buttons 4, 5 and 6.
// The code a button sends is its number plus 5: button 4 gives 9 and button 6 gives 11, the codes
// used in the flow table.
TEST_F(GameTest, NoticesAndSkillPreloads) {
    Tell(UI_MSG_NOTICE, nullptr);
    // A notice without a text makes no box.
    EXPECT_EQ(Children().count(UI_GAME_NOTICE), 0u);
    Tell(UI_MSG_NOTICE, TextEncodeId(5));
    const statetest::Box* notice = statetest::S().FindBox(UI_GAME_NOTICE);
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->text, statetest::W(TextEncodeId(5)));
    EXPECT_EQ(notice->labels.at(71), statetest::W(TextEncodeId(23)));  // button 5
    // The travel box takes its text in lparam, where the notice takes it in wparam.
    Tell(UI_MSG_TRAVEL_BOX, nullptr, reinterpret_cast<FrParam>(TextEncodeId(6)));
    const statetest::Box* travel = statetest::S().FindBox(UI_GAME_TRAVEL_BOX);
    ASSERT_NE(travel, nullptr);
    EXPECT_EQ(travel->labels.at(70), statetest::W(TextEncodeId(26)));  // button 4, code 9
    EXPECT_EQ(travel->labels.at(72), statetest::W(TextEncodeId(25)));  // button 6, code 11
    // As the mission client sends it: the count and a pointer to the ids.
    const u32 skills[] = {101, 102, 103, 104, 105};
    const MsCliSkillIconsEvent icons{5, skills};
    Tell(MSCLI_EVENT_SKILL_ICONS, &icons);
    // One call per id, in the order of the array, for as many as the count says.
    EXPECT_EQ(G().Lines("skill preload"), (Lines{"skill preload 101", "skill preload 102", "skill preload 103",
                                                 "skill preload 104", "skill preload 105"}));
}

// Map ids from servers and character summaries go through the real table
// lookups: one beyond the table is no map, and the game view comes once.
TEST_F(GameTest, ServerMapIdsBeyondTheTableAndRepeatedAgentReports) {
    static UiGameNeighbours real;
    real = *GameRecorder();
    // The recorder would answer type 1 for an unknown map, which hides the case. The real lookup
    // has to cope with ids beyond its table.
    real.mapType = UiGameDefaultNeighbours()->mapType;
    UiSetGameNeighbours(&real);
    static UiNeighbours choice;
    choice = *UiDefaultNeighbours();
    choice.prGetValue = [](u32) { return 0u; };
    choice.homeRegion = [] { return 0; };
    UiSetNeighbours(&choice);
    // Gives an empty string when nothing was requested, as back() on an empty vector is undefined.
    const auto last = [](size_t from) {
        const Lines got = Requests(from);
        return got.empty() ? std::string() : got.back();
    };
    for (u32 map : {877u, 900u, 0xFFFFu, 0xFFFFFFFFu}) {
        SCOPED_TRACE(map);
        // Play on a character whose summary names the map, no key.
        Make({5});
        G().parsed = 1;
        G().parsedMap = map;
        UiEnterRecord record{};
        record.status = 1;
        record.name = u"Aldo";
        size_t from = G().log.size();
        UiGameEnterWorld(UI_MAP_NONE, &record);
        // On entry an id beyond the table is replaced by map 0, the same as having no map.
        EXPECT_EQ(last(from), "login travel map 0 0 -3 0 -1");
        // A travel broadcast naming it.
        const u32 travel[4] = {map, 0, 0, 0};
        from = G().log.size();
        Tell(UI_MSG_TRAVEL_MAP, travel);
        // A travel broadcast passes the id on unchanged and leaves it to the server, unlike the
        // entry above. There is no connection, so it takes the login route.
        EXPECT_EQ(last(from), "login travel map 0 " + std::to_string(map) + " 0 0 0");
        // The agents report while the mission client is on that map.
        G().map = map;
        Make({0});
        Tell(UI_MSG_AGENTS_REPORT);
        EXPECT_EQ(Children(), (Ids{0, 6}));
        // Again while the view is up: the view stays.
        const FrHandle view = Sub(UI_GAME_VIEW);
        from = G().log.size();
        Tell(UI_MSG_AGENTS_REPORT);
        // The same handle proves that the view was kept and not destroyed and made again.
        EXPECT_EQ(Sub(UI_GAME_VIEW), view);
        EXPECT_EQ(Requests(from), (Lines{"log 2 Agents report while the game view is up: ignored"}));
    }
    G().map = UI_MAP_NONE;
    // Both static tables are taken out again before the test ends.
    UiSetNeighbours(nullptr);
    UiSetGameNeighbours(GameRecorder());
}

// A login the loopback login server finishes with a game server's address
// offers the reconnect box; "Yes" hands its character to the mission client.
TEST_F(GameTest, LoginOfferingAReconnectThroughTheLoopbackLoginServer) {
    // The same login with and without a game server's address, so the box is shown to depend on
    // the address alone.
    for (const bool offered : {false, true}) {
        peer::Server server(offered ? "--reconnect 127.0.0.9" : "");
        peer::Session session(server.port);
        GcLogin(u"tester@example.com", u"correct horse", u"Mira Tosk", nullptr);
        // Runs the session until the login event arrives, so the result sent on below is one that
        // came over the connection.
        GcLoginResult result = peer::LoginResult(session.RunUntil(GC_EVENT_LOGIN));
        ASSERT_EQ(result.result, 0u) << server.Transcript();
        static UiGameNeighbours table;
        table = *GameRecorder();
        // Takes the name from the login that just happened; the recorder would answer from its own
        // reconnect string, which is empty here.
        table.reconnectCharacter = UiGameDefaultNeighbours()->reconnectCharacter;
        UiSetGameNeighbours(&table);
        Make({5});
        // Needed just for the notification, since the login step writes the account key into the
        // context.
        UiContextsCreate();
        Notify(UI_GAME_PREGAME, 11, reinterpret_cast<FrParam>(&result));
        UiContextsDestroy();
        EXPECT_EQ(Children().count(UI_GAME_RECONNECT_LOGIN), offered ? 1u : 0u) << server.Transcript();
        if (offered) {
            G().log.clear();
            // Code 6 is "Yes". The character's name must reach the mission client for the
            // reconnect, and the box must go.
            Notify(UI_GAME_RECONNECT_LOGIN, 6);
            EXPECT_EQ(G().Lines("character name"), Lines{"character name Mira Tosk"});
            EXPECT_EQ(G().Lines("reconnect"), Lines{"reconnect"});
            EXPECT_EQ(Children().count(UI_GAME_RECONNECT_LOGIN), 0u);
        }
        // Logged out while server and session still exist, as both end with this round of the
        // loop.
        GcLogOut();
        UiSetGameNeighbours(GameRecorder());
    }
}

// Play on the selection hands up its play record: the character's name goes
// to the mission client and a keyed record travels by its key.
TEST_F(GameTest, PlayRecordOfTheSelectionTravelsByItsKey) {
    Make({5});
    UiChPlayRecord play{};
    // Bytes 1 to 16. The first four, 1, 2, 3, 4, read as a little-endian word make 0x04030201,
    // which is logged without its leading zero as "4030201".
    for (u32 i = 0; i < 16; ++i)
        play.key[i] = u8(i + 1);
    StrCopyW(play.name, u"Mira Tosk", 20);
    play.summarySize = 3;
    play.status = 1;
    G().log.clear();
    Notify(UI_GAME_PREGAME, 12, reinterpret_cast<FrParam>(&play));
    EXPECT_EQ(G().Lines("character name"), (Lines{"character name Mira Tosk"}));
    EXPECT_EQ(G().Lines("login travel"), (Lines{"login travel key 2 4030201"}));
    EXPECT_EQ(Children(), (Ids{5, UI_GAME_TRAVEL_WAIT}));
}

// The road past a travel with the real loading screen, the mission client
// faked: the travel waits in its box; the connection's start brings the
// loading screen, whose address line shows the game server once it ticks,
// or a failed travel brings the travel error box. The server closing with
// code 7 offers the reconnect box over it, and "No" logs out to the login
// screen.
TEST_F(GameTest, LoadingScreenHoldsWhileTheGameServerRuns) {
    // Static so that plain functions without captures can read it. It drives both the address and
    // the offer to reconnect.
    static u32 connected = 0;
    struct Fake {
        static u32 Address(char16_t* out, u32 capacity) {
            // No address without a connection, nor into a buffer too small for the name and its
            // terminator.
            if (!connected || capacity < 20)
                return 0;
            StrCopyW(out, u"127.0.3.9:6112", capacity);
            return 1;
        }
    };
    // Two ways out of the same wait: the connection starts and the loading screen replaces the
    // other children, or code 5 brings child 16 over the scene.
    const struct {
        u32 failure;  // of the travel; 0: the connection starts
        Ids after;
    } rows[] = {{0, {0}}, {5, {5, 16}}};
    peer::EnsureIo();  // the loading screen's file reads
    // The loading screen's texts are asked for and never arrive.
    TextSetFileLoader([](u32) {}, TEXT_STRINGS_PER_FILE);
    // A hundred entries naming one file that does not exist, with a loader that does nothing, so
    // the screen has to work without its texts.
    static const std::vector<std::u16string> files(100, u"no-such-strings-file");
    std::vector<const char16_t*> names;
    for (const std::u16string& f : files)
        names.push_back(f.c_str());
    TextSetLanguageFiles(0, u32(names.size()), names.data());
    for (const auto& r : rows) {
        SCOPED_TRACE(r.failure);
        connected = 0;
        static UiGameNeighbours table;
        table = *GameRecorder();
        // A resume record is kept only for a connection that was made.
        table.missionCanReconnect = [] { return connected; };
        // The real loading screen; the other screens recorded.
        table.childProc = [](u32 id) { return id == UI_GAME_LOADING ? LdFrameProc : GameRecorder()->childProc(id); };
        UiSetGameNeighbours(&table);
        static LdNeighbours loading;
        loading = *LdDefaultNeighbours();
        loading.serverAddress = Fake::Address;
        LdSetNeighbours(&loading);
        Make({5});
        const UiTravelRequest request = UiTravelToMap(40);
        UiGameTravel(&request, 0);
        EXPECT_EQ(Children(), (Ids{5, UI_GAME_TRAVEL_WAIT}));
        if (r.failure) {
            // The first word is the failure, the rest of the record is zero.
            const u32 failed[8] = {r.failure};
            FrMsgBroadcast(UI_MSG_MAP_FAILED, reinterpret_cast<FrParam>(failed), 0);
            EXPECT_EQ(Children(), r.after);
            // This branch skips the end of the loop body, so it has to put both neighbour tables
            // back itself.
            LdSetNeighbours(nullptr);
            UiSetGameNeighbours(GameRecorder());
            continue;
        }
        const u32 starting[3] = {40, 0, 0};
        FrMsgBroadcast(UI_MSG_MAP_STARTING, reinterpret_cast<FrParam>(starting), 0);
        connected = 1;
        EXPECT_EQ(Children(), r.after) << "connected, the loading screen holds";
        // The screen's address line shows the server once the screen ticks.
        ASSERT_EQ(LdLoadingFrame(), Sub(UI_GAME_LOADING));
        const FrHandle line = FrFrameGetChild(LdLoadingFrame(), LD_CHILD_SERVER_IP);
        // The line starts hidden and is filled by the tick, not when the frame is made or the
        // connection starts.
        EXPECT_FALSE(FrFrameIsShown(line));
        FrTickRecord tick{0.05f, 0.05f};
        FrMsgSendTop(FrHandleToRecord(LdLoadingFrame()), FR_MSG_TICK, reinterpret_cast<FrParam>(&tick), 0);
        EXPECT_TRUE(FrFrameIsShown(line));
        TArray<char16_t> shown;
        FrFrameSend(line, CTL_TEXT_MSG_GET_STORED, 0, reinterpret_cast<FrParam>(&shown));
        const TextWord* text = TextEncodeIdArgs(LD_TEXT_WRAP, {TextArgStr(7, u"127.0.3.9:6112")});
        // The stored text is still coded, so it is compared word for word with the same text id
        // and argument encoded here. TextCodedLen gives the end of the expected words.
        EXPECT_EQ(std::u16string(shown.Ptr()), std::u16string(text, text + TextCodedLen(text)));
        const u32 closed = 7;
        FrMsgBroadcast(UI_MSG_MAP_ENDED, reinterpret_cast<FrParam>(&closed), 0);
        // Cleared only after the broadcast: the controller asks whether it can reconnect while
        // handling it, and that answer is this variable. Cleared earlier, no reconnect would be on
        // offer.
        connected = 0;
        EXPECT_EQ(Children(), (Ids{0, UI_GAME_RECONNECT}));
        G().log.clear();
        Notify(UI_GAME_RECONNECT, 7);  // "No"
        EXPECT_EQ(G().Lines("logout").size(), 1u);
        EXPECT_EQ(Children(), (Ids{5}));
        // With the loading screen destroyed its own record of the frame must be gone as well.
        EXPECT_EQ(LdLoadingFrame(), 0u);
        LdSetNeighbours(nullptr);
        UiSetGameNeighbours(GameRecorder());
    }
}

// The screens of each screen mode, as the controller's children.
struct ModeScreens {
    // What has to be in place for the controller to report a mode: its children, the scene's
    // answer and the flags. The game and leaving rows have the same child and differ in the flag
    // alone.
    u32 mode;
    Ids children;
    u32 pregame, flags;
};
// The order matters to one user: the last test takes the game as kModes[8].
const ModeScreens kModes[] = {
    {UI_SCREEN_ACCOUNT_EDIT, {2, 5}, 2, 0}, {UI_SCREEN_LOGIN, {5}, 1, 0},     {UI_SCREEN_CHAR_SELECT, {5}, 2, 0},
    {UI_SCREEN_PLAY_TYPE, {5}, 3, 0},       {UI_SCREEN_CHAR_CREATE, {3, 5}, 2, 0},
    {UI_SCREEN_PREGAME, {5}, 5, 0},         {UI_SCREEN_STORE, {4, 5}, 2, 0},  {UI_SCREEN_LOADING, {0}, 2, 0},
    {UI_SCREEN_GAME, {6}, 2, 0},            {UI_SCREEN_LEAVING, {6}, 2, UI_GAME_LEAVING},
    {UI_SCREEN_NONE, {}, 2, 0},
};

// Adds the root's own frames, the options and the leave box, which open and close according to the
// controller's screen mode.
class OptionsTest : public GameTest {
protected:
    // Puts the controller into a mode and confirms it. Options or leave box left by the round
    // before are destroyed, because the next key press would otherwise close them and not open
    // them.
    void Enter(const ModeScreens& m) {
        Make(m.children);
        G().pregameMode = m.pregame;
        UiGameS().flags = m.flags;
        ASSERT_EQ(UiGetScreenMode(), m.mode);
        for (u32 id : {UI_ROOT_OPTIONS, UI_ROOT_LEAVE_BOX})
            if (const FrHandle c = Child(id))
                FrFrameDestroy(c);
        roottest::R().boxes.clear();
    }
    // Answers the leave box the way the box itself would, as a child notification to the root.
    void RootNotify(u32 code) {
        FrNotifyRecord note{Child(UI_ROOT_LEAVE_BOX), UI_ROOT_LEAVE_BOX, code, 0, 0, 0};
        Send(FR_MSG_CHILD_NOTIFY, reinterpret_cast<FrParam>(&note));
    }
    // A frame that has begun to close counts as gone, even though its id still finds it.
    bool Open(u32 id) const {
        const FrHandle c = Child(id);
        return c && !FrFrameIsClosing(c);
    }
};

TEST_F(OptionsTest, LeaveBoxByScreenMode) {
    using roottest::W;
    for (const ModeScreens& m : kModes) {
        for (bool byKey : {true, false}) {
            Enter(m);
            if (byKey)
                Key(FR_MSG_KEY_DOWN, UI_ACTION_LEAVE, 0);  // F12
            else
                FrMsgBroadcast(UI_MSG_LEAVE_BOX, 0, 0);
            // In these modes there is nothing to leave or a leave is not possible, so neither the
            // key nor the broadcast brings a box.
            const bool none = m.mode == 0 || m.mode == 1 || m.mode == 7 || m.mode == 9;
            ASSERT_EQ(roottest::R().boxes.size(), none ? 0u : 1u) << m.mode;
            EXPECT_EQ(Open(UI_ROOT_LEAVE_BOX), !none) << m.mode;
            if (none)
                continue;
            const roottest::Box& box = roottest::R().boxes[0];
            // In the game the box has a third choice. Its style differs by 0x400, button 4 takes
            // text 58772, and text 26, which button 4 carries elsewhere, moves to the key 67.
            const bool game = m.mode == UI_SCREEN_GAME;
            EXPECT_EQ(box.style, game ? 0xD5400u : 0xD5000u);
            EXPECT_EQ(box.text, W(TextEncodeId(1145)));
            std::map<u32, roottest::Words> labels = {{72, W(TextEncodeId(25))}};
            labels[70] = W(TextEncodeId(game ? 58772 : 26));
            if (game)
                labels[67] = W(TextEncodeId(26));
            EXPECT_EQ(box.labels, labels) << m.mode;
        }
    }
}

// Code 11 leaves for the login screen from either mode. Code 9 leaves the game for the selection
// and invalidates the access, but at the selection it merely closes the box. Code 6 at the
// selection is no answer, so the box stays.
TEST_F(OptionsTest, LeaveBoxAnswers) {
    const struct {
        u32 mode, code;
        bool boxGone, leaves;
        u32 flags;
        bool invalidated;
    } rows[] = {
        {UI_SCREEN_GAME, 9, true, true, UI_GAME_LEAVING, true},
        {UI_SCREEN_GAME, 11, true, true, UI_GAME_LEAVING | UI_GAME_TO_LOGIN, false},
        {UI_SCREEN_GAME, 7, true, false, 0, false},
        {UI_SCREEN_CHAR_SELECT, 11, true, true, UI_GAME_LEAVING | UI_GAME_TO_LOGIN, false},
        {UI_SCREEN_CHAR_SELECT, 9, true, false, 0, false},
        {UI_SCREEN_CHAR_SELECT, 6, false, false, 0, false},
    };
    for (const auto& r : rows) {
        for (const ModeScreens& m : kModes)
            if (m.mode == r.mode)
                Enter(m);
        // The options are opened first because leaving closes them: whether they are still open
        // tells whether the answer led to a leave.
        Key(FR_MSG_KEY_DOWN, UI_ACTION_OPTIONS, 0);
        Key(FR_MSG_KEY_DOWN, UI_ACTION_LEAVE, 0);
        ASSERT_TRUE(Open(UI_ROOT_LEAVE_BOX));
        roottest::R().log.clear();
        RootNotify(r.code);
        EXPECT_EQ(!Open(UI_ROOT_LEAVE_BOX), r.boxGone) << r.mode << " " << r.code;
        EXPECT_EQ(UiGameGetFlags(), r.flags) << r.mode << " " << r.code;
        EXPECT_EQ(!Open(UI_ROOT_OPTIONS), r.leaves) << r.mode << " " << r.code;
        EXPECT_EQ(roottest::R().Lines("access invalidated").size(), r.invalidated ? 1u : 0u);
    }
    // While logging in, loading or leaving the answers do nothing.
    for (u32 mode : {UI_SCREEN_LOGIN, UI_SCREEN_LOADING, UI_SCREEN_LEAVING}) {
        // The box does not open in the login, loading and leaving modes, so it is opened in the
        // game and the controller is then moved to the mode beneath it.
        for (const ModeScreens& m : kModes)
            if (m.mode == UI_SCREEN_GAME)
                Enter(m);
        Key(FR_MSG_KEY_DOWN, UI_ACTION_LEAVE, 0);
        for (const ModeScreens& m : kModes)
            if (m.mode == mode) {
                Make(m.children);
                G().pregameMode = m.pregame;
                UiGameS().flags = m.flags;
            }
        RootNotify(11);
        // The box staying open shows that the answer was ignored altogether.
        EXPECT_TRUE(Open(UI_ROOT_LEAVE_BOX)) << mode;
    }
}

// Covers each mode with both keys. The game takes either key, with style 0x20 or, for customizing,
// 0x820. Loading and no mode take neither, and the remaining modes take the options key alone,
// with style 0x420.
TEST_F(OptionsTest, OptionsFrameByScreenModeAndItsToggle) {
    for (const ModeScreens& m : kModes) {
        for (u32 action : {UI_ACTION_OPTIONS, UI_ACTION_CUSTOMIZE}) {
            Enter(m);
            G().log.clear();
            Key(FR_MSG_KEY_DOWN, action, 0);
            u32 style = 0;  // none
            if (m.mode == UI_SCREEN_GAME)
                style = action == UI_ACTION_CUSTOMIZE ? 0x820 : 0x20;
            else if (m.mode != UI_SCREEN_LOADING && m.mode != UI_SCREEN_NONE && action == UI_ACTION_OPTIONS)
                style = 0x420;
            // Formats the style as the recorder does, in upper case hex without a prefix, or
            // expects no line at all where the style is 0.
            EXPECT_EQ(G().Lines("options"), style ? Lines{"options " + [&] {
                char text[16];
                std::snprintf(text, sizeof text, "%X", style);
                return std::string(text);
            }()} : Lines{}) << m.mode << " " << action;
            EXPECT_EQ(Open(UI_ROOT_OPTIONS), style != 0);
            if (!style)
                continue;
            // The recorder keeps just the first word of the title, so that is what is compared.
            EXPECT_EQ(G().optionsTitle, TextEncodeId(1345)[0]);
            // The key toggles it; the broadcast acts as F11.
            Key(FR_MSG_KEY_DOWN, action, 0);
            EXPECT_FALSE(Open(UI_ROOT_OPTIONS));
            FrMsgBroadcast(UI_MSG_OPTIONS, 0, 0);
            EXPECT_EQ(Open(UI_ROOT_OPTIONS), m.mode == UI_SCREEN_GAME || action == UI_ACTION_OPTIONS);
        }
    }
    // A map connection starting closes both.
    Enter(kModes[8]);
    Key(FR_MSG_KEY_DOWN, UI_ACTION_OPTIONS, 0);
    Key(FR_MSG_KEY_DOWN, UI_ACTION_LEAVE, 0);
    const u32 starting[4] = {};
    FrMsgBroadcast(UI_MSG_MAP_STARTING, reinterpret_cast<FrParam>(starting), 0);
    EXPECT_FALSE(Open(UI_ROOT_OPTIONS));
    EXPECT_FALSE(Open(UI_ROOT_LEAVE_BOX));
}

}  // namespace

}  // namespace uigametest
