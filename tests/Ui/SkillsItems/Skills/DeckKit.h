/*
 * Feeds the deck builder from one shared World through two tables of callbacks, kFakes and
 * kListFakes. A test fills the World, lets the code under test run against the tables, then reads
 * back the logs that the callbacks and the two fake window procedures append to. Because the World
 * is a single static object, what one test leaves in it is still there for the next one in the
 * same process.
 */
#pragma once
// The client modules, preferences and the other families' windows as the deck
// builder reads them, with its requests and broadcasts written down.
#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Engine/Frame/FrMouse.h"
#include "Ui/SkillsItems/Skills/GmDeckBuilder.h"
#include "Ui/SkillsItems/Skills/GmSkBar.h"
#include "Ui/SkillsItems/Skills/GmSkListCtl.h"

namespace deckkit {

constexpr AgentId kPlayer = 100, kHero = 200, kHero2 = 210, kStranger = 300;
constexpr u32 kHeroId = 7, kHero2Id = 8;

// The client modules, preferences and the other families' windows as the
// deck builder reads them; requests and broadcasts written down.
struct World {
    // An entry here wins over the compiled record of the same id, so a test can alter one skill
    // and leave the others as they are.
    std::map<u32, ConstSkillRecord> records;  // over the compiled table
    AgentId player = kPlayer;
    // Handed out by pointer during a walk, so the vector must not grow while a caller still holds
    // one.
    std::vector<HeroAgent> heroes;
    std::map<u32, HeroData> heroData;
    // An agent without an entry reads as 11 for primary and secondary, and as 0 for mask.
    std::map<AgentId, u32> primary, secondary, mask;
    std::vector<std::pair<u32, u32>> known;  // skill, copies
    std::map<AgentId, std::array<u32, 8>> bars;
    // Left empty, the callback answers a null pointer, which differs from an array with no bits
    // set.
    std::optional<BitArray> unlocked;
    u32 mapType = 0, mapFlags = 0, instance = 0, skillSetMap = 0;
    std::map<u32, u32> flags, values;
    std::vector<u32> pool;
    std::vector<u32> poolArgs;  // seed, count
    std::map<AgentId, std::u16string> names;
    std::vector<std::pair<AgentId, u32>> chosen;
    std::vector<std::pair<u32, u32>> broadcasts;  // id, wparam
    std::vector<u32> posts;
    // Given out by address, so writes by the code under test land here directly.
    u32 words[8] = {};
    AgentId rosterAgent = 0;
    std::vector<std::string> rosterLog, menuLog;
};
inline World& W() {
    static World w;
    return w;
}

// The posse roster: answers the agent it holds, takes a preselection.
inline u32 FakeRoster(const FrMessage* msg, FrParam w, FrParam l) {
    // w is the address that receives the agent; a null w falls through to the default procedure.
    if (msg->id == 64 && w) {
        *reinterpret_cast<u32*>(w) = W().rosterAgent;
        return 0;
    }
    // The preselection also becomes the held agent, so a later message 64 answers with it.
    if (msg->id == 65) {
        W().rosterLog.push_back("preselect " + std::to_string(w));
        W().rosterAgent = u32(w);
        return 0;
    }
    return FrFrameDefProc(msg, w, l);
}
inline u32 FakeMenu(const FrMessage* msg, FrParam w, FrParam l) {
    // Logs the message as "id=value" and still passes it on to the default procedure.
    if (msg->id == 64 || msg->id == 65)
        W().menuLog.push_back(std::to_string(msg->id) + "=" + std::to_string(w));
    if (msg->id == FR_MSG_MEASURE) {
        *reinterpret_cast<const FrMeasureRecord*>(w)->wanted = {30, 20};
        return 0;
    }
    return FrFrameDefProc(msg, w, l);
}

// Uses find, not the index operator, so asking for a missing key does not add it.
template <typename M, typename K>
inline u32 At(const M& m, const K& k, u32 otherwise = 0) {
    const auto it = m.find(k);
    return it == m.end() ? otherwise : it->second;
}

// The initialisers are matched by position, so their order must follow the fields of
// GmDeckNeighbours.
inline const GmDeckNeighbours kFakes = {
    FakeRoster,
    FrFrameDefProc,
    FakeMenu,
    []() -> u32* { return W().words; },
    [](u32 skill) -> const ConstSkillRecord* {
        const auto it = W().records.find(skill);
        if (it != W().records.end())
            return &it->second;
        // The bound is tested first, so the compiled table is never asked for an id past its end.
        return skill < CONST_SKILL_COUNT ? ConstSkillGet(skill) : nullptr;
    },
    [] { return W().player; },
    [](u32* cursor) -> const HeroAgent* { return *cursor < W().heroes.size() ? &W().heroes[(*cursor)++] : nullptr; },
    [](u32 hero) -> const HeroData* {
        const auto it = W().heroData.find(hero);
        return it == W().heroData.end() ? nullptr : &it->second;
    },
    [](AgentId a) { return At(W().primary, a, 11); },
    [](AgentId a) { return At(W().secondary, a, 11); },
    [](AgentId a) { return At(W().mask, a); },
    [](u32* cursor, u32* skill, u32* copies) -> u32 {
        // At the end of the list the outputs are left untouched and 0 stops the walk.
        if (*cursor >= W().known.size())
            return 0;
        *skill = W().known[*cursor].first;
        *copies = W().known[*cursor].second;
        ++*cursor;
        return 1;
    },
    [](AgentId a, u32 slot, u32* skill, u32* copy) -> u32 {
        *copy = 0;
        // The slot indexes an array of eight unchecked, so it must be 0 to 7; an agent without a
        // bar reads as empty slots.
        const auto it = W().bars.find(a);
        *skill = it == W().bars.end() ? 0 : it->second[slot];
        return *skill != 0;
    },
    []() -> const BitArray* { return W().unlocked ? &*W().unlocked : nullptr; },
    [] { return W().mapType; },
    [] { return W().mapFlags; },
    [] { return W().instance; },
    [] { return W().skillSetMap; },
    [](u32 i) { return At(W().flags, i); },
    [](u32 i, u32 v) {
        // Stored before the broadcast, so a listener that reads the flag back sees the new value.
        // This broadcast bypasses the World's broadcasts log.
        W().flags[i] = v;
        const u32 words[2] = {i, v};
        FrMsgBroadcast(GM_SKBAR_EVENT_PREFERENCE, FrParam(words), 0);
    },
    [](u32 i) { return At(W().values, i); },
    [](TArray<u32>* out, u32 seed, u32 count, const u32*) {
        // Keeps the last request only; the whole pool is pushed whatever count was asked for.
        W().poolArgs = {seed, count};
        for (const u32 s : W().pool)
            out->Push(s);
    },
    [](AgentId a) -> const TextWord* {
        const auto it = W().names.find(a);
        return it == W().names.end() ? nullptr : TextEncodeIdArgs(8, {TextArgStr(7, it->second.c_str())});
    },
    [](AgentId, u32 which) { return which ? 4u : 17u; },
    [](u32 channel, const TextWord*) { W().posts.push_back(channel); },
    [](AgentId a, u32 p) { W().chosen.push_back({a, p}); },
    [](u32 id, FrParam w, FrParam l) {
        // Logged before it is sent, so broadcasts made by listeners through this callback come
        // later in the log.
        W().broadcasts.push_back({id, u32(w)});
        FrMsgBroadcast(id, w, l);
    },
};

inline const GmSkListCtlNeighbours kListFakes = {
    [](u32) { return 0u; },
    [](u32, u32) { return 1u; },
    [](u32) { return 0u; },
    [] { return 0u; },
    [](u32, const u32*) {},
};

}  // namespace deckkit
