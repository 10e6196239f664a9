// The quest log's rules without a window.
#include "Ui/PartyAgents/Agents/QuestLogRules.h"

#include "Base/rtl/Str.h"

namespace {

// Folds ASCII A to Z only, so "{SC}" matches "{sc}" while any other character must match exactly.
char16_t QuestLower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c;
}

// Length of the keyword at `at` (0: none) and whether it marks a done task.
size_t QuestKeyword(const std::u16string& log, size_t at, bool* done) {
    auto match = [&](const char16_t* word) {
        size_t k = 0;
        for (; word[k]; ++k)
            if (at + k >= log.size() || QuestLower(log[at + k]) != word[k])
                return size_t(0);
        return k;
    };
    if (const size_t n = match(u"{sc}")) {
        *done = true;
        return n;
    }
    *done = false;
    return match(u"{s}");
}

}  // namespace

std::vector<QuestTask> QuestParseTasks(const std::u16string& log) {
    std::vector<QuestTask> tasks;
    size_t at = 0;
    while (at < log.size()) {
        bool done = false;
        const size_t start = at + QuestKeyword(log, at, &done);
        // The search starts one character past the task's start, so a "{" that opens no keyword
        // stays in the text and the loop always advances. "{x}ab{s}cd" gives "{x}ab" (from 0 to
        // 5), then "cd" (from 8 to 10), both open.
        size_t end = start < log.size() ? log.find(u'{', start + 1) : log.size();
        if (end == std::u16string::npos)
            end = log.size();
        // A keyword at the very end spells an empty task: nothing to show.
        if (end > start)
            tasks.push_back({log.substr(start, end - start), done});
        at = end;
    }
    return tasks;
}

QuestGroup QuestGroupOf(bool mission, u32 flags, const std::u16string& groupName, const std::u16string& mapName) {
    // The tests run in order of precedence: an entry with both the map flag and an order flag
    // lands in group 0.
    if (mission || (flags & QUEST_FLAG_WITH_MAP))
        return {0, 0, 1123, mapName};
    if (flags & QUEST_FLAG_ORDER_1)
        return {1, 1, 1124, {}};
    // The key is derived from the name, so quests with equal group names share a group.
    const u32 key = StrHashW(groupName.c_str());
    if (flags & QUEST_FLAG_ORDER_2)
        return {2, key, 71288, groupName};
    return {3, key, 1125, groupName};
}

bool QuestIsListable(u32 quest) {
    return quest <= QUEST_ID_MAX;
}

u32 QuestEntryKey(u32 quest) {
    // Ids 0 to 0x7FFFFFFE map to 0x80000000 to 0xFFFFFFFE, so a listed quest never takes the
    // mission's key 0.
    return QuestIsListable(quest) ? quest + 0x80000000u : 0u;
}

bool QuestMapKnown(u32 map) {
    return map < QUEST_MAP_NONE;
}

bool QuestGroupAfter(u32 orderA, const std::u16string& titleA, u32 orderB, const std::u16string& titleB) {
    if (orderA != orderB)
        return orderA > orderB;
    return titleA > titleB;
}

bool QuestEntryAfter(bool firstA, const std::u16string& textA, bool firstB, const std::u16string& textB) {
    // With one entry marked first, the other sorts after it: A unmarked and B marked gives true.
    if (firstA != firstB)
        return firstB;
    return textA > textB;
}
