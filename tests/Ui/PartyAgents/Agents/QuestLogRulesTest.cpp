// The quest log's rules: the task parser against its oracle
// (quest_tasks_oracle.py) on a table and on random texts of braces and
// keyword letters; the groups, entry keys, map ids and sort orders.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "Base/rtl/Str.h"
#include "Ui/PartyAgents/Agents/QuestLogRules.h"
#include "tests/Ui/PartyAgents/Agents/AgentsOracle.h"

namespace QuestLogRulesTest {

// Compares task lists as single lines of text such as "o:first|d:second", where "o" marks an open
// task and "d" a done one. Logs are held as narrow strings: Wide builds the parser's input, Spell
// narrows its result, and TaskOracle sends the whole batch to the script in one run. The other
// tests call the grouping, key and ordering rules directly, with no window and no shared state.
std::string Spell(const std::vector<QuestTask>& tasks) {
    std::string out;
    for (const QuestTask& t : tasks) {
        if (!out.empty())
            out += "|";
        out += t.done ? "d:" : "o:";
        for (char16_t c : t.text)
            out += char(c);
    }
    return out;
}

// Each log goes in as one line and the caller expects one line back for it, so a log must not
// contain a line break. An empty log still takes a line of its own.
std::vector<std::string> TaskOracle(const std::vector<std::string>& logs) {
    std::string input;
    for (const std::string& l : logs)
        input += l + "\n";
    return agentstest::RunOracle("quest_tasks_oracle.py", input);
}

// Each byte becomes one UTF-16 unit without decoding, which holds only for ASCII texts like the
// ones used here.
std::u16string Wide(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

TEST(QuestTasks, TableAndRandomTextsAgreeWithTheOracle) {
    const struct {
        std::string log, tasks;
    } table[] = {
        {"{s}first{sc}second", "o:first|d:second"},
        {"Find the lost ring", "o:Find the lost ring"},
        {"{SC}Done{S}open", "d:Done|o:open"},
        {"{s}first{s}", "o:first"},             // a trailing keyword adds nothing
        {"{sc}", ""},
        {"{s}a{b}c{sc}d", "o:a|o:{b}c|d:d"},   // a brace that opens no keyword starts a task
        {"{s}{sc}x", "o:{sc}x"},                // the text runs past its first character
        {"", ""},
    };
    std::vector<std::string> logs;
    for (const auto& row : table) {
        EXPECT_EQ(Spell(QuestParseTasks(Wide(row.log))), row.tasks) << row.log;
        logs.push_back(row.log);
    }
    // The fixed seed gives the same 300 texts on each run. Lengths run from 0 to 23, and the
    // letters include neither a line break nor the '|' that Spell puts between tasks.
    std::mt19937 rng(7);
    const std::string letters = "{}sScC a";
    for (int n = 0; n < 300; ++n) {
        std::string s(rng() % 24, ' ');
        for (char& c : s)
            c = letters[rng() % letters.size()];
        logs.push_back(s);
    }
    const std::vector<std::string> oracle = TaskOracle(logs);
    // Stops the test when the counts differ, because the loop below indexes both lists with the
    // same k.
    ASSERT_EQ(oracle.size(), logs.size());
    for (size_t k = 0; k < logs.size(); ++k)
        EXPECT_EQ(Spell(QuestParseTasks(Wide(logs[k]))), oracle[k]) << "'" << logs[k] << "'";
    // A long text without braces is one task.
    const std::u16string longText(20000, u'q');
    EXPECT_EQ(QuestParseTasks(longText).size(), 1u);
}

// The rows fix which flag wins: WITH_MAP beats ORDER_2, and so does ORDER_1. Orders 0 and 1 have
// fixed keys, so those quests share a group whatever their group text says, while orders 2 and 3
// take the hash of that text as key.
TEST(QuestGroups, OrderKeyAndTitleByFlags) {
    const std::u16string map = u"Lakeside", group = u"Old Roads";
    const u32 hash = StrHashW(group.c_str());
    const struct {
        bool mission;
        u32 flags;
        u32 order, key;
        TextId title;
        std::u16string name;
    } rows[] = {
        {true, 0, 0, 0, 1123, map},
        {false, QUEST_FLAG_WITH_MAP | QUEST_FLAG_ORDER_2, 0, 0, 1123, map},  // with the mission
        {false, QUEST_FLAG_ORDER_1 | QUEST_FLAG_ORDER_2, 1, 1, 1124, u""},
        {false, QUEST_FLAG_ORDER_2, 2, hash, 71288, group},
        {false, QUEST_FLAG_SORT_FIRST, 3, hash, 1125, group},
    };
    for (const auto& r : rows) {
        const QuestGroup g = QuestGroupOf(r.mission, r.flags, group, map);
        EXPECT_EQ(g.order, r.order) << r.flags;
        EXPECT_EQ(g.key, r.key) << r.flags;
        EXPECT_EQ(g.title, r.title) << r.flags;
        EXPECT_EQ(g.name, r.name) << r.flags;
    }
}

// An entry key is the quest id plus 0x80000000. The id 0x7FFFFFFF would give 0xFFFFFFFF, and it is
// the first one refused. Equal titles in equal orders are not "after" each other, so the
// comparison is strict.
TEST(QuestGroups, KeysMapsAndSortOrders) {
    EXPECT_EQ(QuestEntryKey(5), 0x80000005u);
    EXPECT_TRUE(QuestIsListable(0x7FFFFFFEu));
    EXPECT_FALSE(QuestIsListable(0x7FFFFFFFu));
    EXPECT_FALSE(QuestIsListable(0xFFFFFFFFu));
    EXPECT_TRUE(QuestMapKnown(876));
    EXPECT_FALSE(QuestMapKnown(877));
    EXPECT_FALSE(QuestMapKnown(5000));
    // Groups by order, then title; entries sort-first, then text.
    EXPECT_TRUE(QuestGroupAfter(1, u"A", 0, u"Z"));
    EXPECT_FALSE(QuestGroupAfter(0, u"Z", 1, u"A"));
    EXPECT_TRUE(QuestGroupAfter(3, u"Beta", 3, u"Alpha"));
    EXPECT_FALSE(QuestGroupAfter(3, u"Alpha", 3, u"Alpha"));
    EXPECT_TRUE(QuestEntryAfter(false, u"A", true, u"Z"));
    EXPECT_FALSE(QuestEntryAfter(true, u"Z", false, u"A"));
    EXPECT_TRUE(QuestEntryAfter(true, u"b", true, u"a"));
}

}  // namespace QuestLogRulesTest
