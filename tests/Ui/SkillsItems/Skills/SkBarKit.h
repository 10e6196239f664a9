/*
 * Provides the skill bar with a complete table of neighbour functions backed by one World. Queries
 * read its maps and sets, while requests append text lines to sent, so a test can compare what the
 * bar asked for as plain strings. A test calls Install, fills W(), drives the bar, collects the
 * lines with TakeSent and ends with Remove; filling has to follow Install, which wipes the World.
 * Tests may also copy the table and swap single entries for real ones.
 */
#pragma once
// A scripted character client for the skill bar: bars, owned skills, the
// targets and the skill records, with every request the bar sends written
// down as a line. Requests change nothing: the server answers, not the bar.
#include <array>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Engine/Frame/FrKey.h"
#include "tests/Engine/Frame/FrGrRecorder.h"
#include "Ui/SkillsItems/Skills/GmSkBar.h"

namespace skbar {

struct Slot {
    u32 skill = 0, copy = 0;
};
using Key = std::pair<AgentId, u32>;  // agent, slot

// Absence is meaningful throughout: a key missing from a map read through At counts as 0, and an
// agent missing from bars has no bar at all, which is not the same as a bar of eight empty slots.
struct World {
    std::map<u32, ConstSkillRecord> skills;  // over the compiled table
    u32 instance = 1, map = CONST_MISSION_COUNT;
    AgentId player = 0;
    std::set<AgentId> heroes;
    std::map<AgentId, std::array<Slot, 8>> bars;
    std::map<Key, u32> charge, recharge, flag, active, inUse;
    std::map<u32, u32> owned, prefFlags, prefValues;
    std::set<std::pair<u32, u32>> skillSet;       // {skill, profession or 0}
    std::map<u32, std::set<u32>> conflictsWith;   // skill -> skills it pushes off
    bool modifier = false;
    AgentId selected = 0, autoTarget = 0, target = 0;
    std::set<AgentId> live;
    std::set<std::pair<u32, AgentId>> targetable;  // {target kind, agent}
    std::array<u32, FR_KEY_COUNT> keys{};
    std::vector<std::string> sent;
    std::vector<std::vector<TextWord>> posts;
    std::vector<u32> materials;  // colours of the colour materials made  // coded texts posted, with the terminator
};

// The local static of an inline function is one object for the whole program, so source files that
// include this kit share a single World.
inline World& W() {
    static World w;
    return w;
}

inline std::string N(u32 v) {
    return std::to_string(v);
}

template <typename M>
u32 At(const M& m, const typename M::key_type& k) {
    // Uses find instead of operator[], so a query never inserts an entry and works on a const map.
    const auto it = m.find(k);
    return it == m.end() ? 0u : it->second;
}

// Rewritten records take precedence over compiled ones. The pointer into the map stays good while
// other skills are added, but not past the next Install, which replaces the World.
inline const ConstSkillRecord* Record(u32 skill) {
    const auto it = W().skills.find(skill);
    if (it != W().skills.end())
        return &it->second;
    return skill < CONST_SKILL_COUNT ? ConstSkillGet(skill) : nullptr;
}

// A compiled record with the fields the bar reads set.
inline ConstSkillRecord& Define(u32 skill, u32 flags = 0, u32 targetKind = 0, u32 linked = CONST_SKILL_COUNT) {
    // The skill needs a compiled entry, because its record is the starting point. The returned
    // reference is the stored copy, so a test can go on changing fields the parameters don't
    // cover; defining the same skill again overwrites it.
    ConstSkillRecord r = *ConstSkillGet(skill);
    r.flags = flags;
    r.class2 = u8(targetKind);
    r.linkedSkill = linked;
    return W().skills[skill] = r;
}

inline const GmSkBarNeighbours kNeighbours = {
    Record,
    [] { return W().instance; },
    [] { return W().map; },
    [] { return W().player; },
    [](AgentId a) { return W().heroes.count(a) != 0; },
    [](AgentId a, u32 slot, u32* skill, u32* copy) -> u32 {
        // An unknown agent returns 0 and leaves both outputs untouched. The slot indexes an array
        // of eight without a check, so it must be 0 to 7.
        const auto it = W().bars.find(a);
        if (it == W().bars.end())
            return 0;
        *skill = it->second[slot].skill;
        *copy = it->second[slot].copy;
        return 1;
    },
    [](AgentId a, u32 s) { return At(W().charge, Key{a, s}); },
    [](AgentId a, u32 s) { return At(W().recharge, Key{a, s}); },
    [](AgentId a, u32 s) { return At(W().flag, Key{a, s}); },
    [](AgentId a, u32 s) { return At(W().active, Key{a, s}); },
    [](AgentId a, u32 s) { return At(W().inUse, Key{a, s}); },
    [](u32 skill) { return At(W().owned, skill); },
    [](u32 i) { return At(W().prefFlags, i); },
    [](u32 i) { return At(W().prefValues, i); },
    [](u32 skill, u32, u32 profession) { return W().skillSet.count({skill, profession}) ? 1u : 0u; },
    [](u32 skill, u32, const u32 bar[8]) {
        // Bit i is set when the skill in bar[i] is one that the new skill pushes off. With
        // conflictsWith[11] = {12, 14} and a bar starting 12, 0, 14, the mask is 1 | 4 = 5. A
        // skill without an entry skips the loop and gives 0.
        u32 mask = 0;
        const auto it = W().conflictsWith.find(skill);
        for (u32 i = 0; it != W().conflictsWith.end() && i < 8; ++i)
            if (it->second.count(bar[i]))
                mask |= 1u << i;
        return mask;
    },
    [] { return W().modifier; },
    [] { return W().selected; },
    [] { return W().autoTarget; },
    [] { return W().target; },
    [](AgentId a) { return W().live.count(a) != 0; },
    [](u32 kind, AgentId a) { return W().targetable.count({kind, a}) ? 1u : 0u; },
    [](AgentId a) { W().sent.push_back("select " + N(a)); },
    [](AgentId a, u32 slot, AgentId target, u32 m) {
        W().sent.push_back("use " + N(a) + " " + N(slot) + " " + N(target) + " " + N(m));
    },
    [](AgentId a, u32 slot, AgentId target) {
        W().sent.push_back("hero use " + N(a) + " " + N(slot) + " " + N(target));
    },
    [](AgentId a, u32 slot) { W().sent.push_back("hero cancel " + N(a) + " " + N(slot)); },
    [](AgentId a, u32 slot) { W().sent.push_back("hero toggle " + N(a) + " " + N(slot)); },
    [](AgentId a, u32 slot, u32 skill, u32 copy) {
        W().sent.push_back("set " + N(a) + " " + N(slot) + " " + N(skill) + " " + N(copy));
    },
    [](AgentId a, u32 from, u32 to) { W().sent.push_back("move " + N(a) + " " + N(from) + " " + N(to)); },
    [](u32 kind, AgentId a) { W().sent.push_back("announce " + N(kind) + " " + N(a)); },
    [](u32 channel, const TextWord* coded) {
        // The line is written even for a null text, so posts can hold fewer entries than there are
        // "post" lines.
        W().sent.push_back("post " + N(channel));
        if (coded)
            W().posts.emplace_back(coded, coded + TextCodedLen(coded) + 1);
    },
    [](u32 table[FR_KEY_COUNT]) {
        for (u32 i = 0; i < FR_KEY_COUNT; ++i)
            table[i] = W().keys[i];
        return FR_KEY_COUNT;
    },
    [](u32 argb, u32 flags) {
        // The colour is noted here because it is not among the arguments passed on to
        // materialCreate.
        W().materials.push_back(argb);
        const u32 ops[1] = {7}, stages[1] = {0};
        return FrGr().materialCreate(0, nullptr, ops, stages, nullptr, nullptr, flags, 0);
    },
};

inline void Install() {
    W() = World{};
    W().keys.fill(0);
    GmSkBarSetNeighbours(&kNeighbours);
}
// Detaches the bar but leaves the World as it is, so recorded lines can still be read until the
// next Install.
inline void Remove() {
    GmSkBarSetNeighbours(nullptr);
}

// Swapping empties the record, so each call returns the requests made since the last one. Posts
// and materials are not cleared.
inline std::vector<std::string> TakeSent() {
    std::vector<std::string> out;
    out.swap(W().sent);
    return out;
}

}  // namespace skbar
