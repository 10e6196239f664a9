/*
 * Answers the skill list's questions from the static World behind L() and records the open events
 * it sends out. Install resets the world, sets the neighbour table and then creates the list
 * context; Remove goes the opposite way, so the context lives only while the table is in place.
 */
#pragma once
// The client modules as the skill lists' remembered state reads them: the
// own agent, heroes by agent, attribute entries, professions and the player
// number, with the broadcasts recorded.
#include <algorithm>
#include <iterator>
#include <map>
#include <utility>
#include <vector>

#include "Client/Char/ChCliAttrib.h"
#include "Ui/SkillsItems/Skills/GmSkList.h"

namespace sklist {

struct Event {
    u32 agent, kind, grouping, key, open;
    bool operator==(const Event&) const = default;
};

struct World {
    u32 player = 100, playerNumber = 3, primary = 11, secondary = 11;
    std::map<u32, u32> heroes;  // agent -> hero id
    std::map<std::pair<u32, u32>, ChCliAttribEntry> attributes;
    std::vector<Event> broadcasts;
};

inline World& L() {
    static World w;
    return w;
}

inline const GmSkListNeighbours kNeighbours = {
    [] { return L().player; },
    [](u32 agent) {
        const auto it = L().heroes.find(agent);
        return it == L().heroes.end() ? 0xFFFFFFFFu : it->second;
    },
    [](u32* cursor) {
        // The cursor is a position in agent order, held to the map's size because advancing past
        // the end is undefined. With two heroes it goes 0, 1, 2; the third call returns 0 and
        // leaves it at 2.
        auto it = L().heroes.begin();
        std::advance(it, std::min<size_t>(*cursor, L().heroes.size()));
        if (it == L().heroes.end())
            return 0u;
        ++*cursor;
        return it->first;
    },
    [](u32 agent, u32 attribute) -> const ChCliAttribEntry* {
        const auto it = L().attributes.find({agent, attribute});
        return it == L().attributes.end() ? nullptr : &it->second;
    },
    [](u32) { return L().primary; },
    [](u32) { return L().secondary; },
    [] { return L().playerNumber; },
    [](u32 id, const u32* w) {
        // Other events are dropped before w is read, since only this one is known here to carry
        // five words.
        if (id == GM_SKLIST_EVENT_OPEN)
            L().broadcasts.push_back({w[0], w[1], w[2], w[3], w[4]});
    },
};

inline void Install() {
    L() = World{};
    GmSkListSetNeighbours(&kNeighbours);
    GmSkListCtxCreate();
}
inline void Remove() {
    GmSkListCtxDestroy();
    GmSkListSetNeighbours(nullptr);
}

}  // namespace sklist
