/*
 * Answers the skill helpers' questions from one static World, which a test fills through W(). The
 * lambdas of kNeighbours read it on each call, so a change in the middle of a test shows at the
 * next question. Install empties the world before it sets the table, so a test must fill W() after
 * Install. Remove takes the table away but leaves the world's contents in place. LogLines works
 * apart from all this and gathers log text for as long as one object lives.
 */
#pragma once
// Scripted skills, maps, preferences, attributes and title tracks in place
// of the compiled tables and the client modules, for the skill helpers and
// the windows built on them.
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Base/os/OsStr.h"
#include "Base/rtl/Log.h"
#include "Client/Char/ChCliAttrib.h"
#include "Ui/SkillsItems/Skills/GmSkHelpers.h"

namespace skhelp {

struct World {
    std::map<u32, ConstSkillRecord> skills;
    std::map<u32, ConstMissionRecord> missions;
    u32 map = CONST_MISSION_COUNT;
    std::map<u32, u32> flags, values;  // preferences
    std::map<std::pair<u32, u32>, ChCliAttribEntry> attributes;  // {agent, attribute}
    std::set<u32> heroes;
    u32 player = 0, profession = 11;
    std::map<u32, std::pair<u32, u32>> tracks;  // track -> {rank index, rank scale}
    std::map<u32, std::pair<u32, u32>> ranks;   // rank index -> {flags, rank number}
    std::set<std::pair<u32, u32>> skillSet;     // {skill, profession or 0}
    bool realSkills = false;                    // the compiled table instead of `skills`
    u32 conciseReads = 0;                       // each description reads the preference
};

inline World& W() {
    static World w;
    return w;
}

// The record is only returned; the test has to put it into W().skills under its id. A zeroed
// record would name entry 0 as attribute, title track and linked skill, so these get values that
// stand for none; CONST_SKILL_COUNT is the first id the compiled lookup below refuses.
inline ConstSkillRecord Skill(u32 id, u32 type, u32 flags = 0) {
    ConstSkillRecord r{};
    r.id = id;
    r.type = type;
    r.flags = flags;
    r.attribute = GM_SK_NO_ATTRIBUTE;
    r.titleTrack = GM_SK_NO_TITLE_TRACK;
    r.linkedSkill = CONST_SKILL_COUNT;
    r.recharge = 0;
    return r;
}

// A coded string's words with its terminator, to compare.
inline std::vector<TextWord> Words(const TextWord* coded) {
    return std::vector<TextWord>(coded, coded + TextCodedLen(coded) + 1);
}
inline std::vector<TextWord> Num(TextId id, u32 value) {
    return Words(TextEncodeIdArgs(id, {TextArgNum(1, value)}));
}

// The pointer leads into the map itself, so it holds only until that entry is erased or Install
// replaces the world.
template <typename M, typename K>
auto Find(const M& m, const K& k) -> const typename M::mapped_type* {
    const auto it = m.find(k);
    return it == m.end() ? nullptr : &it->second;
}

inline const GmSkHelpersNeighbours kNeighbours = {
    [](u32 skill) -> const ConstSkillRecord* {
        if (W().realSkills)
            return skill < CONST_SKILL_COUNT ? ConstSkillGet(skill) : nullptr;
        return Find(W().skills, skill);
    },
    [] { return W().map; },
    [](u32 map) -> const ConstMissionRecord* { return Find(W().missions, map); },
    [](u32 index) {
        // Counted before the lookup, so a read of a preference that no test has set counts too.
        W().conciseReads += index == GM_SK_PREF_CONCISE;
        const u32* v = Find(W().flags, index);
        return v ? *v : 0u;
    },
    [](u32 index) {
        const u32* v = Find(W().values, index);
        return v ? *v : 0u;
    },
    [](u32 agent, u32 attribute) -> const ChCliAttribEntry* { return Find(W().attributes, std::make_pair(agent, attribute)); },
    [](u32 agent) { return W().heroes.count(agent) != 0; },
    [] { return W().player; },
    [](u32) { return W().profession; },
    [](u32* cursor) -> u32 {
        // Walks the tracks in ascending order. With tracks 2 and 5, a cursor of 0 gives 2 and
        // becomes 3, then gives 5 and becomes 6, then the end value comes back and the cursor
        // stays.
        const auto it = W().tracks.lower_bound(*cursor);
        if (it == W().tracks.end())
            return 0xFFFFFFFF;
        *cursor = it->first + 1;
        return it->first;
    },
    [](u32 track, u32* rank, u32* scale) {
        const auto* t = Find(W().tracks, track);
        // For an unknown track the two outputs keep whatever the caller had in them.
        if (t)
            std::tie(*rank, *scale) = *t;
        return t != nullptr;
    },
    [](u32 rank, u32* flags, u32* number) {
        const auto* r = Find(W().ranks, rank);
        if (r)
            std::tie(*flags, *number) = *r;
        return r != nullptr;
    },
    [](u32 skill, u32, u32 profession, bool) -> u32 { return W().skillSet.count({skill, profession}) != 0; },
};

inline void Install() {
    W() = World{};
    GmSkHelpersSetNeighbours(&kNeighbours);
}
inline void Remove() {
    GmSkHelpersSetNeighbours(nullptr);
}

// Log lines of levels 1 and 2 while it lives.
struct LogLines {
    // Listen has no object to work on, so this pointer leads it to the living one. Only one
    // LogLines may live at a time: a second would take over the lines, and its end would leave the
    // first deaf.
    static inline std::vector<std::string>* s_lines;
    std::vector<std::string> lines;
    static void Listen(u32 level, const char16_t* text) {
        if (s_lines && (level == 1 || level == 2))
            s_lines->push_back(OsWideToUtf8(text));
    }
    LogLines() {
        s_lines = &lines;
        LogAddListener(Listen);
    }
    ~LogLines() {
        // Unhooked before the pointer is cleared and the vector dies.
        LogRemoveListener(Listen);
        s_lines = nullptr;
    }
    std::vector<std::string> Take() {
        std::vector<std::string> out;
        // The swap leaves the store empty, so the next Take returns only later lines.
        out.swap(lines);
        return out;
    }
};

}  // namespace skhelp
