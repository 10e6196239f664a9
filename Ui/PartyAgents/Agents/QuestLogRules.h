#pragma once
// The quest log's rules that need no window: the task list a quest's log
// text spells, the group an entry belongs to, entry keys and the two sort
// orders. Quest ids, flags, map ids and log texts come from the server.
#include <string>
#include <vector>

#include "Base/rtl/Types.h"
#include "Text/TextCoded.h"

struct QuestTask {
    std::u16string text;
    bool done;
};
// Tasks of a decoded log text: each optionally opened by "{s}" (open) or
// "{sc}" (done), matched case-insensitively, and running to the next "{"
// after its first character. Empty tasks are left out.
std::vector<QuestTask> QuestParseTasks(const std::u16string& log);

constexpr u32 QUEST_FLAG_TITLE_TEXT = 0x2;
constexpr u32 QUEST_FLAG_SORT_FIRST = 0x4;
constexpr u32 QUEST_FLAG_KEEP_HERE = 0x8;
constexpr u32 QUEST_FLAG_WITH_MAP = 0x10;
constexpr u32 QUEST_FLAG_ORDER_1 = 0x20;
constexpr u32 QUEST_FLAG_ORDER_2 = 0x40;
constexpr u32 QUEST_MAP_NONE = 877;
constexpr u32 QUEST_ID_MAX = 0x7FFFFFFE;

// The group of an entry: order, key and title (text id with the name as
// argument 10, or none).
struct QuestGroup {
    u32 order;
    u32 key;
    TextId title;
    std::u16string name;  // the title's argument; empty for 1124
};
// `mission` for the mission entry; `mapName` the current map's name.
QuestGroup QuestGroupOf(bool mission, u32 flags, const std::u16string& groupName, const std::u16string& mapName);

// Entry keys inside a group: a quest's id + 0x80000000, the mission's 0.
// A quest id above QUEST_ID_MAX has no key and is not listed.
bool QuestIsListable(u32 quest);
u32 QuestEntryKey(u32 quest);
// A quest's map id names a map when it is below 877.
bool QuestMapKnown(u32 map);

// Non-zero when the first sorts after the second.
bool QuestGroupAfter(u32 orderA, const std::u16string& titleA, u32 orderB, const std::u16string& titleB);
bool QuestEntryAfter(bool firstA, const std::u16string& textA, bool firstB, const std::u16string& textB);
