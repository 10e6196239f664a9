// Navigation record of multi-page flows: step sequences with the result of
// every step and the links they leave, and each misuse as a fatal assertion.
#include <sstream>
#include <string>
#include <vector>

#include "Ui/Controls/UiInterfaceState.h"
#include "tests/Engine/Frame/FrTestKit.h"

namespace {

// "next/back" of every state, "-" for -1.
std::string Links(const UiInterfaceState& s) {
    // States are joined by one space with no trailing one, so a 3-state chain without links reads
    // "-/- -/- -/-" and the number of pairs also shows the size of the link array.
    std::string out;
    for (const UiStateLinks& l : s.links) {
        auto one = [](i32 v) { return v < 0 ? std::string("-") : std::to_string(v); };
        out += (out.empty() ? "" : " ") + one(l.next) + "/" + one(l.back);
    }
    return out;
}

// Steps: "set i", "next i" (of the current state), "nextof i v", "fwd",
// "back", "rep i". Each step's result goes into the trace ("rep" and the
// moves give their return value, the setters nothing).
std::string Steps(UiInterfaceState* s, const std::string& steps) {
    // Words are split at white space and each operation reads its own arguments from the same
    // stream, so the script needs no separators beyond blanks.
    std::istringstream in(steps);
    std::string op, trace;
    // The i64 parameter holds signed and unsigned 32-bit results alike, so a -1 would show as -1
    // in the trace and not as a large number.
    auto put = [&](i64 v) { trace += (trace.empty() ? "" : " ") + std::to_string(v); };
    while (in >> op) {
        i32 a = 0, b = 0;
        if (op == "set") {
            in >> a;
            UiInterfaceStateSetCurrent(s, a);
        } else if (op == "next") {
            in >> a;
            UiInterfaceStateSetNext(s, a);
        } else if (op == "nextof") {
            in >> a >> b;
            UiInterfaceStateSetNextOf(s, a, b);
        } else if (op == "fwd") {
            put(UiInterfaceStateForward(s));
        } else if (op == "back") {
            put(UiInterfaceStateBack(s));
        } else if (op == "rep") {
            in >> a;
            put(UiInterfaceStateReplace(s, a));
        } else {
            // A misspelled operation fails the test, but the loop goes on; its arguments are then
            // read as operations and reported too.
            ADD_FAILURE() << op;
        }
    }
    return trace;
}

// One row: the chain to build, the script to run on it, and the three things compared afterwards.
struct StepCase {
    const char* what;
    u32 count;
    i32 initial;  // -1: Init without a current state
    const char* steps;
    const char* trace;
    i32 current;
    const char* links;
};

TEST(UiInterfaceState, StepSequences) {
    // Example, the replace row "next 1 fwd rep 3 back fwd": forward goes 0 to 1 and notes 0 as the
    // way back. Replacing 1 by 3 gives 3 that same way back and turns the next link of 0 to 3, so
    // back yields 0 and forward yields 3. State 1 keeps its own back link, hence "3/- -/0 -/-
    // -/0". Replace yields 1 here and 0 in the row where the state is already current.
    const StepCase cases[] = {
        {"a fresh chain has no current state", 3, -1, "", "", -1, "-/- -/- -/-"},
        {"InitAt makes the initial state current", 10, 2, "", "", 2,
         "-/- -/- -/- -/- -/- -/- -/- -/- -/- -/-"},
        {"forward records where it came from, back returns", 4, 0, "next 2 fwd back", "2 0", 0,
         "2/- -/- -/0 -/-"},
        {"back then forward returns to the state left", 4, 0, "next 1 fwd next 3 fwd back fwd",
         "1 3 1 3", 3, "1/- 3/0 -/- -/1"},
        {"back follows back links, not a history of visits", 4, 0,
         "next 1 fwd next 2 fwd back back", "1 2 1 0", 0, "1/- 2/0 -/1 -/-"},
        {"replace of the current state changes nothing", 3, 0, "next 1 fwd rep 1", "1 0", 1,
         "1/- -/0 -/-"},
        {"replace inherits the way back and relinks the state behind", 4, 0,
         "next 1 fwd rep 3 back fwd", "1 1 0 3", 3, "3/- -/0 -/- -/0"},
        {"replace without a back link touches no next link", 3, 1, "nextof 0 1 rep 2", "1", 2,
         "1/- -/- -/-"},
        {"branching by setting the next link", 5, 0, "next 1 next 4 fwd back", "4 0", 0,
         "4/- -/- -/- -/- -/0"},
    };
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.what);
        UiInterfaceState s;
        if (c.initial < 0)
            UiInterfaceStateInit(&s, c.count);
        else
            UiInterfaceStateInitAt(&s, c.count, c.initial);
        // The script has to run before the two checks below, which read the state it leaves
        // behind.
        EXPECT_EQ(Steps(&s, c.steps), c.trace);
        EXPECT_EQ(UiInterfaceStateGetCurrent(&s), c.current);
        EXPECT_EQ(Links(s), c.links);
    }
}

TEST(UiInterfaceState, ValidityAndClearing) {
    UiInterfaceState s;
    UiInterfaceStateInitAt(&s, 3, 1);
    // With 3 states the valid indexes are 0 to 2, so -1 and 3 are the nearest values outside on
    // either side.
    EXPECT_EQ(UiInterfaceStateIsValid(&s, -1), 0u);
    EXPECT_EQ(UiInterfaceStateIsValid(&s, 2), 1u);
    EXPECT_EQ(UiInterfaceStateIsValid(&s, 3), 0u);
    UiInterfaceStateSetNext(&s, 2);
    UiInterfaceStateForward(&s);
    EXPECT_EQ(UiInterfaceStateGetBack(&s), 1);
    EXPECT_EQ(UiInterfaceStateGetNextOf(&s, 1), 2);
    // Clearing drops the links but keeps state 2 current. The next link then reads as -1, which is
    // an ordinary answer; without a current state the same read is fatal.
    UiInterfaceStateClearLinks(&s);
    EXPECT_EQ(UiInterfaceStateGetCurrent(&s), 2);
    EXPECT_EQ(Links(s), "-/- -/- -/-");
    EXPECT_EQ(UiInterfaceStateGetNext(&s), -1);

    // A chain of 0 states has no array and no valid index.
    UiInterfaceState empty;
    // Init accepts 0 states because it selects none, while InitAt with 0 states has no index it
    // could accept and is fatal in the death test.
    UiInterfaceStateInit(&empty, 0);
    EXPECT_EQ(empty.links.Ptr(), nullptr);
    EXPECT_EQ(UiInterfaceStateIsValid(&empty, 0), 0u);
    EXPECT_EQ(UiInterfaceStateGetCurrent(&empty), -1);
}

TEST(UiInterfaceStateDeath, EveryMisuseIsFatal) {
    // In this style the child process runs the test binary anew instead of continuing from a fork,
    // which is the sturdier choice when threads may exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto fresh = [](u32 count, i32 initial) {
        UiInterfaceState* s = new UiInterfaceState;  // ends with the process
        if (initial < 0)
            UiInterfaceStateInit(s, count);
        else
            UiInterfaceStateInitAt(s, count, initial);
        return s;
    };
    // Reads and moves of the current state need one.
    EXPECT_FR_FATAL(UiInterfaceStateGetNext(fresh(3, -1)), "UiInterfaceState");
    EXPECT_FR_FATAL(UiInterfaceStateGetBack(fresh(3, -1)), "UiInterfaceState");
    // The target 1 is valid, so the missing current state is the one thing left to object to.
    EXPECT_FR_FATAL(UiInterfaceStateSetNext(fresh(3, -1), 1), "UiInterfaceState");
    EXPECT_FR_FATAL(UiInterfaceStateForward(fresh(3, -1)), "UiInterfaceState");
    EXPECT_FR_FATAL(UiInterfaceStateBack(fresh(3, -1)), "UiInterfaceState");
    EXPECT_FR_FATAL(UiInterfaceStateReplace(fresh(3, -1), 1), "UiInterfaceState");
    // Moves along a missing link.
    EXPECT_FR_FATAL(UiInterfaceStateForward(fresh(3, 0)), "UiInterfaceState");
    // State 0 is current here, so what fails is the absent link and not the absent state.
    EXPECT_FR_FATAL(UiInterfaceStateBack(fresh(3, 0)), "UiInterfaceState");
    // Indexes outside the chain, and a chain of 0 states.
    EXPECT_FR_FATAL(UiInterfaceStateSetCurrent(fresh(3, -1), 3), "UiInterfaceState");
    // Although -1 is what GetCurrent reports for no state, it cannot be set to get back there.
    EXPECT_FR_FATAL(UiInterfaceStateSetCurrent(fresh(3, -1), -1), "UiInterfaceState");
    EXPECT_FR_FATAL(UiInterfaceStateInitAt(new UiInterfaceState, 0, 0), "UiInterfaceState");
    EXPECT_FR_FATAL(UiInterfaceStateGetNextOf(fresh(3, 0), 5), "UiInterfaceState");
    EXPECT_FR_FATAL(UiInterfaceStateGetBackOf(fresh(3, 0), -1), "UiInterfaceState");
    EXPECT_FR_FATAL(UiInterfaceStateReplace(fresh(3, 0), 7), "UiInterfaceState");
    // A state linked to itself.
    EXPECT_FR_FATAL(UiInterfaceStateSetNextOf(fresh(3, 0), 1, 1), "UiInterfaceState");
    // The indexes 1 and 2 exist in a chain of 3, so the refusal comes from both ends being equal.
    // SetNext below meets the same rule through the current state 0.
    EXPECT_FR_FATAL(UiInterfaceStateSetBackOf(fresh(3, 0), 2, 2), "UiInterfaceState");
    EXPECT_FR_FATAL(UiInterfaceStateSetNext(fresh(3, 0), 0), "UiInterfaceState");
}

}  // namespace
