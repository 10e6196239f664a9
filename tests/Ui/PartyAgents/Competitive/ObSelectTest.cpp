// The observer selection state: reconcile, shuffle and automatic pick, against
// the Python model and on the properties the turn order promises.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/Rand.h"
#include "Ui/PartyAgents/Competitive/ObContext.h"
#include "tests/TestOracle.h"

namespace ObSelectTest {

// Ids are parted by commas with none at the end, so {5, 3} gives "5,3" and an empty array gives an
// empty string.
std::string Join(const TArray<u32>& a) {
    std::string s;
    for (u32 v : a)
        s += (s.empty() ? "" : ",") + std::to_string(v);
    return s;
}

// One line holds the whole state, for example "r=- p=5,3 h= c=0 l=0" before any pick. The model's
// lines are compared with it as plain strings, so a change of spacing, order or letters here has
// to be made in the oracle too.
std::string StateLine(const std::string& result) {
    const ObSelectState& s = ObSelectGet();
    std::ostringstream o;
    o << "r=" << result << " p=" << Join(s.pool) << " h=" << Join(s.history) << " c=" << s.cursor
      << " l=" << s.lastPicked;
    return o.str();
}

// Reads until the stream fails, at the end of the line or at the first word that is not a number.
// A command without arguments gives an empty vector.
std::vector<u32> Numbers(std::istringstream& in) {
    std::vector<u32> v;
    u32 x;
    while (in >> x)
        v.push_back(x);
    return v;
}

// Runs the commands of the model on the state; one state line a command.
std::vector<std::string> RunScript(const std::string& script) {
    ObSelectClear();
    std::vector<std::string> lines;
    std::istringstream in(script);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string op;
        // A blank line gives no state line, so the result has one entry for each command and not
        // for each line of the script.
        if (!(words >> op))
            continue;
        // Commands other than pick leave the dash. A pick that finds no game shows "0", so the two
        // cases stay apart.
        std::string result = "-";
        // Parsed before the command is known. seed reads its two numbers with at(), which throws
        // when one is missing; sync and collapsed accept an empty list, which means no open or no
        // collapsed games.
        const std::vector<u32> args = Numbers(words);
        if (op == "seed")
            RandSeed(args.at(0), args.at(1));
        else if (op == "collapsed")
            ObSelectSetCollapsed(args.data(), u32(args.size()));
        else if (op == "sync")
            ObSelectReconcile(args.data(), u32(args.size()), RandU32);
        else if (op == "pick")
            result = std::to_string(ObSelectPick(RandU32));
        lines.push_back(StateLine(result));
    }
    return lines;
}

std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

// The state is program-wide; every test starts from an empty one.
struct ObSelect : ::testing::Test {
    void SetUp() override { ObSelectClear(); }
    // The random generator is put back to the pair 0 0 as well, since the tests seed it and the
    // seed would otherwise carry over into the next test.
    void TearDown() override {
        ObSelectClear();
        RandSeed(0, 0);
    }
};

TEST_F(ObSelect, ReconcileShuffleAndPickFollowTheModel) {
    const struct {
        const char* name;
        std::string script;
    } cases[] = {
        {"a full round and the wrap", "seed 7 9\nsync 5 3 9 12 4\n" + Repeat("pick\n", 14)},
        {"collapsed games are passed over",
         "seed 11 3\nsync 1 2 3 4 5 6\ncollapsed 2 5\n" + Repeat("pick\n", 9) + "collapsed\n" + Repeat("pick\n", 5)},
        {"games leave and join between picks",
         "seed 99 1\nsync 10 20 30 40 50\n" + Repeat("pick\n", 6) + "sync 20 40 60 70\n" + Repeat("pick\n", 6) +
             "sync 70\npick\npick\nsync 70 80 90\n" + Repeat("pick\n", 5)},
        {"the cursor drops for removals below it",
         "seed 3 4\nsync 1 2 3 4 5 6 7 8\n" + Repeat("pick\n", 11) + "sync 2 4 6 8\n" + Repeat("pick\n", 5) +
             "sync 8\npick\npick\n"},
        {"one game only", "seed 5 5\nsync 42\npick\npick\npick\nsync\npick\nsync 42 43\npick\npick\npick\n"},
        {"a repeated sync reshuffles the pool", "seed 1 2\nsync 1 2 3 4 5 6 7\nsync 1 2 3 4 5 6 7\nsync 7 6 5\n"},
        {"default seed", "seed 0 0\nsync 8 6 4 2\ncollapsed 4\n" + Repeat("pick\n", 8)},
    };
    // Each script begins with its own seed command, and RunScript clears the state, so the cases
    // do not depend on their order.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> got = RunScript(c.script);
        // Starts as a failure, so an oracle run that leaves the status unset does not count as a
        // success.
        int status = -1;
        const std::vector<std::string> want = TestOracleLines("tools/observe/observe_pick_oracle.py", c.script, &status);
        ASSERT_EQ(status, 0);
        // Has to stop the test on a mismatch, because the loop below indexes both lists by the
        // same i.
        ASSERT_EQ(got.size(), want.size());
        // The state carries over from command to command, so the first difference reported is the
        // one to look at; later ones may just follow from it.
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(got[i], want[i]) << "after command " << i + 1;
    }
}

// Every open game is taken once before any is taken twice; a collapsed game
// never; the last pick never twice in a row.
TEST_F(ObSelect, EveryOpenGameHasItsTurnBeforeAnyRepeats) {
    RandSeed(1234, 5678);
    const std::vector<u32> open = {3, 8, 15, 16, 23, 42, 77};
    const std::vector<u32> collapsed = {100, 101};
    std::vector<u32> all = open;
    all.insert(all.end(), collapsed.begin(), collapsed.end());
    ObSelectSetCollapsed(collapsed.data(), u32(collapsed.size()));
    ObSelectReconcile(open.data(), u32(open.size()), RandU32);  // collapsed ones are not offered as open
    std::map<u32, int> taken;
    // 0 is the answer for no pick and no game here has that id, so the first comparison with the
    // previous pick cannot fail by chance.
    u32 previous = 0;
    for (int round = 0; round < 4; ++round) {
        for (size_t i = 0; i < open.size(); ++i) {
            const u32 id = ObSelectPick(RandU32);
            ASSERT_NE(id, 0u);
            EXPECT_NE(id, previous);
            EXPECT_EQ(std::count(collapsed.begin(), collapsed.end(), id), 0);
            ++taken[id];
            previous = id;
        }
        // After the first 7 picks for 7 open games, a count of one for each shows that none was
        // left out and none came twice.
        if (round == 0) {
            for (u32 id : open)
                EXPECT_EQ(taken[id], 1) << id;
        }
    }
    // Four rounds make 28 picks. An exact 4 for each game is not demanded, so a game may fall one
    // short.
    for (u32 id : open)
        EXPECT_GE(taken[id], 3) << id;  // the history wraps round by round
}

// With one game the rule against repeating the last pick leaves no candidate. The second pick
// returns 0, and lastPicked keeps 42 rather than being overwritten by the refusal.
TEST_F(ObSelect, TheOnlyGameIsRefusedTheSecondTime) {
    const u32 only = 42;
    ObSelectReconcile(&only, 1, RandU32);
    EXPECT_EQ(ObSelectPick(RandU32), only);
    EXPECT_EQ(ObSelectPick(RandU32), 0u);
    EXPECT_EQ(ObSelectGet().lastPicked, only);
}

// The cursor drops by one for each removed entry at an index below it. In the first case 2 (index
// 1) and 5 (index 4) go with the cursor at 4: only index 1 lies below, so the cursor becomes 3. In
// the third case all three entries lie below a cursor of 3, which gives 0.
TEST_F(ObSelect, RemovedGamesLeavePoolAndHistoryAndTheCursorFollows) {
    const struct {
        std::vector<u32> history;
        u32 cursor;
        std::vector<u32> open;
        std::vector<u32> wantHistory;
        u32 wantCursor;
    } cases[] = {
        {{1, 2, 3, 4, 5, 6}, 4, {1, 3, 4, 6, 7}, {1, 3, 4, 6}, 3},  // one below, the one at the cursor
        {{1, 2, 3}, 1, {1, 2}, {1, 2}, 1},                          // above the cursor: it stays
        {{1, 2, 3}, 3, {}, {}, 0},                                  // all gone
        {{4, 5}, 0, {4, 5}, {4, 5}, 0},
    };
    for (const auto& c : cases) {
        ObSelectClear();
        ObSelectState& s = ObSelectGet();
        // History and cursor are written straight into the state, so each case starts from an
        // exact position without picks that depend on random numbers.
        for (u32 id : c.history)
            s.history.Push(id);
        s.cursor = c.cursor;
        s.pool.Push(99);  // not open any more
        ObSelectReconcile(c.open.data(), u32(c.open.size()), RandU32);
        EXPECT_EQ(std::vector<u32>(s.history.begin(), s.history.end()), c.wantHistory);
        EXPECT_EQ(s.cursor, c.wantCursor);
        // The pool is shuffled, so it is compared as a set. In the first case the pool must be
        // {7}: the open games less those still in the history.
        std::set<u32> pool(s.pool.begin(), s.pool.end());
        std::set<u32> wantPool;
        for (u32 id : c.open)
            if (std::find(c.wantHistory.begin(), c.wantHistory.end(), id) == c.wantHistory.end())
                wantPool.insert(id);
        EXPECT_EQ(pool, wantPool);
        // A set hides repeats; equal sizes show that the pool holds no id twice.
        EXPECT_EQ(pool.size(), s.pool.Count());
    }
}

// A cursor left past the end by removals is read only within the history.
TEST_F(ObSelect, ACursorPastTheEndStillPicksWithinTheHistory) {
    // The pool is empty, so the pick has to come from the history {7, 8}. 8 was the last pick,
    // which leaves 7 as the one right answer although the cursor of 5 points past both entries.
    ObSelectState& s = ObSelectGet();
    for (u32 id : {7u, 8u})
        s.history.Push(id);
    s.cursor = 5;
    s.lastPicked = 8;
    EXPECT_EQ(ObSelectPick(RandU32), 7u);
    EXPECT_LT(s.cursor, s.history.Count());
}

}  // namespace ObSelectTest
