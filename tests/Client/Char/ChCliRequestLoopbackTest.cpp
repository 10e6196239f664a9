// The request operations as the loopback game server (tools/login/
// game_server.py) decodes what they send: every operation under every
// state, then the moves, the position report, skill use, trades, bundles
// and heroes case by case. Each step ends with a marker message of the
// test's own, so the transcript splits into the steps' messages.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Client/Char/ChCliHeld.h"
#include "Client/Char/ChCliHero.h"
#include "Client/Char/ChCliSkill.h"
#include "Client/Char/CharSend.h"
#include "tests/Client/Char/ChCliRequestKit.h"
#include "tests/Client/GameRunKit.h"
#include "tests/Net/Login/PeerUtil.h"

namespace ChCliRequestLoopbackTest {

using chclirequestkit::Own;
using chclirequestkit::State;
using chclirequestkit::W;
using Lines = std::vector<std::string>;

// Sets the test's own messages apart from those under test. In the transcript it reads 51966, so
// step 0 ends with "MovementState value_1=51966 value_2=0".
constexpr u32 kMarker = 0xCAFE;

// Must match the decoded text of CharSendMovementState exactly; if it does not, no step is ever
// closed and Check() reports missing markers.
std::string Marker(size_t step) {
    return "MovementState value_1=" + std::to_string(kMarker) + " value_2=" + std::to_string(step);
}

// Run() only performs a call and notes what is expected; nothing is compared until Check() gets
// the whole transcript. A failure therefore shows up at the end, under the step's name.
class Steps {
public:
    void Run(const std::string& name, const std::function<void()>& call, const Lines& expected) {
        call();
        // Sent right after the call and before the lists grow, so the number is this step's own
        // index. A step that sends nothing still leaves its marker, which is how silence can be
        // checked.
        CharSendMovementState(kMarker, u32(steps_.size()));
        names_.push_back(name);
        steps_.push_back(expected);
    }
    // Gathers lines until the marker of the next open step, then compares them with that step. If
    // a marker is lost, its step stays open and swallows the lines and markers that follow, so the
    // first failure is the one to look at.
    void Check(const Lines& received) const {
        size_t step = 0;
        Lines segment;
        for (const std::string& line : received) {
            // The bound comes first because step equals the size once all steps are closed; later
            // lines then collect in the segment and fail the last check.
            if (step < steps_.size() && line == Marker(step)) {
                EXPECT_EQ(segment, steps_[step]) << names_[step];
                segment.clear();
                ++step;
            } else {
                segment.push_back(line);
            }
        }
        EXPECT_EQ(step, steps_.size()) << "markers missing";
        // Catches messages after the last marker. The text is built only on failure, when the
        // segment has a front element.
        EXPECT_TRUE(segment.empty()) << segment.front();
    }

private:
    std::vector<std::string> names_;
    std::vector<Lines> steps_;
};

class Loopback {
public:
    Loopback() : dir_(peer::FreshDir("tl_chcli_request_")) {
        // An empty send list, which is why the wait below looks for "sent 0 messages".
        std::ofstream(dir_ / "script.json") << "{\"send\": []}";
        run_ = std::make_unique<gamerun::GameRun>(dir_, std::initializer_list<void (*)()>{CharMsgRegister});
        run_->Connect();
        // The server reads client messages once it has the frame-rate report.
        EXPECT_TRUE(run_->PumpUntil([&] { return run_->Transcript().find("sent 0 messages") != std::string::npos; }))
            << run_->Transcript();
    }
    // Call this once, after the last step, since the transcript is taken on leaving the game.
    Lines Received() { return run_->ReceivedAfterLeaving(); }

private:
    // Declared before run_ because the game run is built from this directory; the run is also
    // destroyed first.
    std::filesystem::path dir_;
    std::unique_ptr<gamerun::GameRun> run_;
};

// Searches all calls recorded so far, so a test clears chclikit::Calls() before the step it asks
// about; an earlier stop would otherwise count.
bool Stopped() {
    for (const std::string& c : chclikit::Calls()) {
        if (c == "event 1000004f 0")
            return true;
    }
    return false;
}

TEST(ChCliRequestLoopback, EveryRequestSendsOnlyUnderItsCondition) {
    Loopback run;
    Steps steps;
    {
        chclirequestkit::Scope s;
        ASSERT_NE(s.own, nullptr);
        for (const chclirequestkit::Request& r : chclirequestkit::Requests()) {
            // Each request runs once per state, six steps in all, and an unmet condition expects
            // an empty list rather than skipping the step.
            for (const State& state : chclirequestkit::States()) {
                s.Enter(state);
                const bool holds = chclirequestkit::Holds(r.condition, state);
                steps.Run(std::string(r.name) + ", " + chclirequestkit::Describe(state), r.call,
                          holds ? r.lines : Lines{});
                s.Restore();
            }
        }
    }
    steps.Check(run.Received());
}

TEST(ChCliRequestLoopback, MovesReportsSkillsTradesAndHeroes) {
    Loopback run;
    Steps steps;
    chclirequestkit::Scope s;
    ASSERT_NE(s.own, nullptr);
    s.Restore();

    // Moving to a point: only inside the map's rectangle; a refused move
    // still tells the server, after stopping the character.
    const AgentPos to{300, 200, 0, nullptr};
    const Lines moveTo = {"MoveToPoint position={300,200} plane=0"};
    // The right edge itself is already outside: x 3072 equals the rectangle's maximum and is
    // turned down.
    steps.Run("outside to the right", [] { ChCliMoveToPoint({3072, 0, 0, nullptr}); }, {});
    steps.Run("outside at the top", [] { ChCliMoveToPoint({0, -3073, 0, nullptr}); }, {});
    W().hasMap = false;
    steps.Run("no map", [&] { ChCliMoveToPoint(to); }, {});
    W().hasMap = true;
    W().refuse = true;
    W().pathable = false;
    chclikit::Calls().clear();
    steps.Run("refused", [&] { ChCliMoveToPoint(to); }, moveTo);
    EXPECT_TRUE(Stopped());
    // The count runs since the scope began, so 1 also shows that the three steps before, outside
    // or without a map, never asked.
    EXPECT_EQ(W().pathableAsked, 1u);

    // Moving in a direction: 65 only when asked, with the direction code of
    // the two inputs' signs, also after a refusal.
    const float d[2] = {0.5f, 0.0f};
    steps.Run("not sent", [&] { ChCliMoveDirection(d, 1, 200, 0, 0); }, {});
    struct Code {
        float forward, sideways;
        u32 code;
    };
    // The signs pick the code: forward gives 2, 1, 3 for sideways -1, 0, 1; no forward input gives
    // 7, 1, 8; backward gives 5, 4, 6. No input at all shares code 1 with straight forward.
    for (const Code& k : {Code{1, -1, 2}, Code{1, 0, 1}, Code{1, 1, 3}, Code{0, -1, 7}, Code{0, 0, 1},
                          Code{0, 1, 8}, Code{-1, -1, 5}, Code{-1, 0, 4}, Code{-1, 1, 6}}) {
        steps.Run("direction code " + std::to_string(k.code), [&] { ChCliMoveDirection(d, k.forward, 200, k.sideways, 1); },
                  {"MoveDirection position={100,200} plane=0 direction={100,0} direction_code=" +
                   std::to_string(k.code)});
    }
    W().refuse = false;

    // The position report: once until the agent is 1 unit away or on another
    // plane from the last report.
    const Lines report = {"ReportPosition position={100,200} plane=0"};
    // A reference into the context, so the test can move the last report instead of the character,
    // which stays at {100, 200}.
    AgentPos& last = s.Ctx()->lastReportedPosition;
    steps.Run("first report", [] { ChCliReportPosition(); }, report);
    steps.Run("no movement", [] { ChCliReportPosition(); }, {});
    // Off by 0.9 on both axes, about 1.27 in a straight line, yet no report is due: the unit is
    // measured on each axis by itself.
    last = {100.9f, 199.1f, 0, nullptr};
    steps.Run("under a unit", [] { ChCliReportPosition(); }, {});
    // Exactly 1 on x, which is enough; the limit is inclusive.
    last = {99.0f, 200, 0, nullptr};
    steps.Run("a unit away", [] { ChCliReportPosition(); }, report);
    // The report just sent set the position back to the character's, so the plane is the only
    // difference.
    last.plane = 1;
    steps.Run("another plane", [] { ChCliReportPosition(); }, report);
    s.Enter({Own::Dead, 1});
    steps.Run("dead", [] { ChCliReportPosition(); }, {});
    s.Restore();

    // The map-position request needs the point inside the map.
    steps.Run("76 outside", [] { ChCliRequest76({-3073, 0, 0, nullptr}); }, {});
    W().hasMap = false;
    steps.Run("76 no map", [] { ChCliRequest76(chclirequestkit::Pos()); }, {});
    W().hasMap = true;

    // Skills: the user's slot decides. Slot 6 recharges, slot 7 is empty.
    const u32 skills[8] = {101, 102, 103, 104, 105, 106, 107, 0};
    const u32 copies[8] = {};
    SkillBarSet(chclirequestkit::kOwn, 8, skills, copies, 1);
    SkillRechargeStart(chclirequestkit::kOwn, 107, 0, 100);
    // A null line means that nothing is sent; stops tells whether the character is halted for the
    // skill.
    struct Use {
        u32 slot;
        const char* line;
        bool stops;
    };
    // By slot: type 14 has its own message; type 5 is sent and stops the character; types 0 and 17
    // are not sent; type 3 is sent without a stop; 106 is type 5 too, but its flag spares the
    // stop.
    for (const Use& k : {Use{0, "UseSkillType14 skill=101 copy=0 target=9 flag=1", true},
                         Use{1, "UseSkill skill=102 copy=0 target=9 flag=1", true}, Use{2, nullptr, false},
                         Use{3, nullptr, false}, Use{4, "UseSkill skill=105 copy=0 target=9 flag=1", false},
                         Use{5, "UseSkill skill=106 copy=0 target=9 flag=1", false}, Use{6, nullptr, false},
                         Use{7, nullptr, false}}) {
        chclikit::Calls().clear();
        steps.Run("slot " + std::to_string(k.slot), [&] { ChCliUseSkill(chclirequestkit::kOwn, k.slot, 9, 1); },
                  k.line ? Lines{k.line} : Lines{});
        EXPECT_EQ(Stopped(), k.stops) << k.slot;
        // A slot turns pending here exactly when its message went out, without waiting for an
        // answer.
        EXPECT_EQ(SkillBarIsSlotPending(chclirequestkit::kOwn, k.slot), k.line ? 1u : 0u) << k.slot;
    }
    for (const State& state : {State{Own::Alive, 0}, State{Own::Dead, 1}, State{Own::None, 1}}) {
        s.Enter(state);
        steps.Run("skill, " + chclirequestkit::Describe(state), [] { ChCliUseSkill(chclirequestkit::kOwn, 1, 9, 1); },
                  {});
        s.Restore();
    }

    // Trades: the quantities go only when one differs from the item's own.
    W().quantities = {{11, 3}, {12, 1}};
    const u32* items = chclirequestkit::kTradeItems;
    const u32 current[2] = {3, 1};
    // The second quantity shows that only the low byte is sent: 0x102 is 258 and arrives as 2.
    const u32 partial[2] = {3, 0x102};
    steps.Run("all current", [&] { ChCliTrade(1, 0, 2, items, current, 5, 0, nullptr, nullptr); },
              {"Trade kind=1 gold_given=0 items_given=[11,12] gold_received=5 items_received=[]"});
    steps.Run("one partial", [&] { ChCliTrade(1, 0, 2, items, partial, 5, 0, nullptr, nullptr); },
              {"TradeFlagged kind=1 gold_given=0 items_given=[11,12] flags_given=[3,2] gold_received=5 "
               "items_received=[] flags_received=[]"});
    // An item whose quantity is unknown cannot match, so the flagged form is sent although the
    // numbers equal those of the first trade. The received side passes no quantities, and its flag
    // is 1.
    W().quantities.erase(12);
    steps.Run("unknown item", [&] { ChCliTrade(1, 0, 2, items, current, 0, 1, items, nullptr); },
              {"TradeFlagged kind=1 gold_given=0 items_given=[11,12] flags_given=[3,1] gold_received=0 "
               "items_received=[11] flags_received=[1]"});
    // Seventeen entries are too many on either side, and the whole trade is dropped rather than
    // cut short.
    const u32 many[17] = {};
    steps.Run("17 entries", [&] { ChCliTrade(1, 0, 17, many, nullptr, 0, 0, nullptr, nullptr); }, {});
    steps.Run("17 received", [&] { ChCliTrade(1, 0, 0, nullptr, nullptr, 0, 17, many, nullptr); }, {});

    // Dropping a bundle needs one in hand; a dead character may drop it.
    steps.Run("no bundle", [] { ChCliDropBundle(); }, {});
    chclikit::Items() = {{900, 1, CH_CLI_ITEM_TYPE_BUNDLE}};
    ChCliOnHeldItemSet(chclirequestkit::kOwn, 0, 900);
    steps.Run("bundle", [] { ChCliDropBundle(); }, {"DropBundle"});
    s.Enter({Own::Dead, 1});
    steps.Run("bundle, dead", [] { ChCliDropBundle(); }, {"DropBundle"});
    s.Enter({Own::None, 1});
    steps.Run("bundle, no character", [] { ChCliDropBundle(); }, {});
    s.Restore();

    // Heroes: dismissed or dressed here at once; 35 follows in instance 0.
    s.Enter({Own::Alive, 0});
    steps.Run("dismiss", [] { ChCliHeroDismiss(5); }, {"HeroAppearance hero=5 appearance=0", "HeroRequest hero=5"});
    EXPECT_EQ(HeroIsDisabled(5), 1u);
    // The appearance sent is the argument plus one, 0 to 1 here and 3 to 4 below, which leaves 0
    // to mean dismissed.
    steps.Run("dress", [] { ChCliHeroDress(5, 0); }, {"HeroAppearance hero=5 appearance=1", "HeroRequest hero=5"});
    // The appearance message needs neither a character nor instance 0; only the request after it
    // falls away.
    s.Enter({Own::None, 1});
    steps.Run("dress, instance 1", [] { ChCliHeroDress(5, 3); }, {"HeroAppearance hero=5 appearance=4"});
    s.Restore();

    steps.Check(run.Received());
}

}  // namespace ChCliRequestLoopbackTest
