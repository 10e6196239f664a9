/*
 * Replaces the game state behind the template routines with one that a test can set. Scope resets
 * the global w and installs the table from Scripted, whose functions answer from w and write
 * requests to its log as lines of text. A test therefore fills w first, calls the routine, then
 * compares w.log or w.chat. Broadcast also passes events on to the real message system, except the
 * open question, which it answers itself. Neighbour functions that Scripted does not replace stay
 * the default ones.
 */
#pragma once
// A scripted world for the template routines: the agent's professions,
// attributes and skill bar, the map, the item containers, the template
// service's entries, and a log of every request, broadcast and chat line.
#include <map>
#include <string>
#include <vector>

#include "Text/ConstTables.h"
#include "Ui/StoreVendorTemplates/Templates/Templates.h"

namespace templateskit {

constexpr u32 kOwn = 5, kHero = 9;

// 11 is the world's answer for no profession, both for a fresh Agent and for an agent that was
// never added.
struct Agent {
    u32 primary = 11, secondary = 11, secondaryBits = 0;
    std::map<u32, u32> ranks;  // attribute -> rank
    u32 bar[8] = {};
    u32 inventory = 0;
};
struct Item {
    u32 flags = 0, pvpId = 0;
};
struct Entry {
    std::u16string name;
    u32 type = 0;
    // Only 3 makes the scripted reads return 1; another value plays a failed read.
    u32 code = 3;  // out code of a read
    SkillTemplate skills{};
    EquipmentTemplate equipment{};
};

struct World {
    u32 observing = 0, partyLocked = 0, instanceType = 0, mapFlags = 0, mapType = 0, skillSetMap = 0, flag11 = 1;
    std::map<u32, Agent> agents;
    std::map<u32, ConstSkillRecord> skills;
    std::map<u32, u32> itemProfession, upgradeProfession;  // rows; 11 when absent
    std::map<std::pair<u32, u32>, u32> equipped;            // {inventory, slot} -> item
    std::map<u32, Item> items;
    std::map<u32, Entry> entries;
    std::map<u32, u32> open;  // window kinds answered open by 0x100001B3
    std::vector<std::string> log;
    std::vector<std::pair<u32, std::vector<TextWord>>> chat;
    std::vector<TemplateCodeParam> codes;  // 0x100001B7 payloads, code copied below
    std::vector<std::u16string> codeTexts, codeNames;
};
// A global because the functions in Scripted capture nothing, and inline so that every file that
// includes this header shares one world.
inline World w;

// An empty list gives an empty string, so a create line without upgrades has two spaces after
// "ups".
inline std::string Join(u32 count, const u32* v) {
    std::string s;
    for (u32 i = 0; i < count; ++i)
        s += (i ? "," : "") + std::to_string(v[i]);
    return s;
}

// Adds the agent on first use. The scripted functions look with count first instead, so asking
// about an unknown agent does not create it.
inline Agent& A(u32 agent) {
    return w.agents[agent];
}

inline ConstSkillRecord SkillRecord(u32 id, u32 linked = CONST_SKILL_COUNT, u32 flags = 0, u8 attribute = 51) {
    ConstSkillRecord r{};
    r.id = id;
    r.linkedSkill = linked;
    r.flags = flags;
    r.attribute = attribute;
    r.availability = 1;
    return r;
}

inline void Broadcast(u32 id, FrParam wparam, FrParam lparam) {
    const u32* p = reinterpret_cast<const u32*>(wparam);
    char head[16];
    std::snprintf(head, sizeof head, "%x", id);
    std::string line = std::string("broadcast ") + head;
    switch (id) {
    case TEMPLATE_EVENT_IS_OPEN:
        // The answer goes into the word behind lparam, which is set to 1 for an open window and
        // otherwise left as the caller had it.
        if (lparam && w.open.count(p[0]))
            *reinterpret_cast<u32*>(lparam) = 1;
        return;  // a question, not an action
    case TEMPLATE_EVENT_CODE: {
        const auto* c = reinterpret_cast<const TemplateCodeParam*>(wparam);
        line += " " + std::to_string(c->agent) + " " + std::to_string(c->type);
        // The payload holds pointers, so the text is copied now. It ends at the first 0 or at the
        // array's count, whichever comes first, so a code without a terminator is not read past
        // its end.
        std::u16string code;
        for (u32 i = 0; i < c->code->Count() && (*c->code)[i]; ++i)
            code += (*c->code)[i];
        w.codeTexts.push_back(code);
        w.codeNames.push_back(c->name ? std::u16string(c->name) : u"");
        break;
    }
    case TEMPLATE_EVENT_MANAGE:
    case TEMPLATE_EVENT_CLOSE: line += " " + std::to_string(p[0]); break;
    // Reads two words from wparam, so an event with a one-word payload needs a case of its own
    // above.
    default: line += " " + std::to_string(p[0]) + " " + std::to_string(p[1]); break;
    }
    // Logged before it is passed on, so whatever the receivers log in turn comes after the event
    // that caused it.
    w.log.push_back(line);
    FrMsgBroadcast(id, wparam, lparam);
}

inline const TemplatesNeighbours* Scripted() {
    static TemplatesNeighbours n;
    // Starts again from the defaults on each call; n is static because the installed pointer is
    // used after the return.
    n = *TemplatesDefaultNeighbours();
    n.observing = [] { return w.observing; };
    n.partyLocked = [] { return w.partyLocked; };
    n.instanceType = [] { return w.instanceType; };
    n.mapFlags = [] { return w.mapFlags; };
    n.mapType = [] { return w.mapType; };
    n.mapUsesSkillSet = [] { return w.skillSetMap; };
    n.playerAgent = [] { return kOwn; };
    n.playerFlag11 = [] { return w.flag11; };
    n.primary = [](u32 a) { return w.agents.count(a) ? w.agents[a].primary : 11u; };
    n.secondary = [](u32 a) { return w.agents.count(a) ? w.agents[a].secondary : 11u; };
    n.secondaryBits = [](u32 a) { return w.agents.count(a) ? w.agents[a].secondaryBits : 0u; };
    n.attributeRank = [](u32 a, u32 attribute) {
        if (!w.agents.count(a) || !w.agents[a].ranks.count(attribute))
            return 0u;
        return w.agents[a].ranks[attribute];
    };
    n.skillbarSkill = [](u32 a, u32 slot) { return w.agents.count(a) ? w.agents[a].bar[slot] : 0u; };
    // The pointer goes into w.skills, whose entries do not move when others are added; it dies
    // when the next Scope replaces the world.
    n.skill = [](u32 id) -> const ConstSkillRecord* {
        auto it = w.skills.find(id);
        return it == w.skills.end() ? nullptr : &it->second;
    };
    n.pvpItemProfession = [](u32 row) { return w.itemProfession.count(row) ? w.itemProfession[row] : 11u; };
    n.pvpUpgradeProfession = [](u32 row) { return w.upgradeProfession.count(row) ? w.upgradeProfession[row] : 11u; };
    n.agentName = [](u32) { return TextEncodeIdArgs(8, {TextArgStr(7, u"Mhenlo")}); };
    n.setSecondary = [](u32 a, u32 p) { w.log.push_back("secondary " + std::to_string(a) + " " + std::to_string(p)); };
    n.setRanks = [](u32 a, u32 count, const u32* ids, const u32* ranks) {
        w.log.push_back("ranks " + std::to_string(a) + " " + Join(count, ids) + " / " + Join(count, ranks));
    };
    n.setSkillBar = [](u32 a, u32 count, const u32* skills) {
        w.log.push_back("bar " + std::to_string(a) + " " + Join(count, skills));
    };
    n.inventory = [](u32 a) { return w.agents.count(a) ? w.agents[a].inventory : 0u; };
    n.equippedItem = [](u32 inv, u32 slot) {
        auto it = w.equipped.find({inv, slot});
        return it == w.equipped.end() ? 0u : it->second;
    };
    n.itemFlags = [](u32 item) { return w.items.count(item) ? w.items[item].flags : 0u; };
    n.itemPvpId = [](u32 item) { return w.items.count(item) ? w.items[item].pvpId : 0u; };
    n.createPvpItem = [](u32 inv, u32 row, u32 count, const u32* ups, u32 colour, u32 slot, u32 flags) {
        w.log.push_back("create " + std::to_string(inv) + " row " + std::to_string(row) + " ups " + Join(count, ups) +
                        " colour " + std::to_string(colour) + " slot " + std::to_string(slot) + " flags " +
                        std::to_string(flags));
    };
    // Copies one word more than TextCodedLen, as Words does, so that the two compare equal.
    n.postChat = [](u32 channel, const TextWord* coded) {
        w.chat.emplace_back(channel, std::vector<TextWord>(coded, coded + TextCodedLen(coded) + 1));
    };
    n.broadcast = Broadcast;
    n.scan = [](u32 type) { w.log.push_back("scan " + std::to_string(type)); };
    // An id that is not in entries throws from at. The output is filled even on a failure code, so
    // only the return value and the code tell the two apart.
    n.readSkills = [](u32 id, SkillTemplate* out, u32* code) {
        const Entry& e = w.entries.at(id);
        *code = e.code;
        *out = e.skills;
        return e.code == 3 ? 1u : 0u;
    };
    n.readEquipment = [](u32 id, EquipmentTemplate* out, u32* code) {
        const Entry& e = w.entries.at(id);
        *code = e.code;
        *out = e.equipment;
        return e.code == 3 ? 1u : 0u;
    };
    n.entryName = [](u32 id) { return w.entries.at(id).name.c_str(); };
    n.entryType = [](u32 id) { return w.entries.at(id).type; };
    return &n;
}

// Installs the world for one test and takes it away again.
struct Scope {
    Scope() {
        w = World{};
        TemplatesSetNeighbours(Scripted());
    }
    ~Scope() { TemplatesSetNeighbours(nullptr); }
};

inline std::vector<TextWord> Words(const TextWord* coded) {
    return std::vector<TextWord>(coded, coded + TextCodedLen(coded) + 1);
}

}  // namespace templateskit
