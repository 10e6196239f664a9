// Building a skill template from an agent, the checks that decide whether a
// template can be loaded on an agent, and loading it.
#include <algorithm>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Client/Account/AcctCli.h"
#include "Client/Char/ChCliAttrib.h"
#include "Client/Char/ChCliPlayer.h"
#include "Client/Char/ChCliQuery.h"
#include "Client/Char/ChCliRequest.h"
#include "Client/Chat/CommCli.h"
#include "Client/Item/ItCliApi.h"
#include "Client/Item/ItCliContext.h"
#include "Client/Item/ItCliInv.h"
#include "Client/Mission/MsCli.h"
#include "Client/Party/PyCli.h"
#include "Text/ConstItem.h"
#include "Text/ConstTables.h"
#include "Ui/StoreVendorTemplates/Templates/Templates.h"

namespace {

constexpr u32 kSkillBarSlots = 8;
// One skill under two ids: 411 is the id templates store and 3068 the one shown on maps that use
// the skill set. TemplatesShownSkill and TemplatesStoredSkill swap them in opposite directions.
constexpr u32 kSkillSetStandIn = 411, kSkillSetShown = 3068;
constexpr u32 kMapFlagVariants = 0x40000, kMapTypeVariants = 4;
constexpr TextId kTypeNameSkills = 54246, kTypeNameEquipment = 54245;
constexpr TextId kBlockedProfession = 47356, kBlockedSecondary = 47352;

// Returns 0 when no inventory is known. The player's own agent is answered from the item context,
// another agent through its hero record, so an agent that is neither also gives 0.
u32 HelpersInventory(u32 agent) {
    if (!agent)
        return 0;
    if (agent == ChCliGetPlayerAgentId())
        return ItCliGetContext() && ItCliHasInventory() ? ItCliGetInventoryId() : 0u;
    const HeroAgent* hero = ChCliFindHeroByAgent(agent);
    return hero ? hero->inventory : 0u;
}

// The context, the inventory and the slot are tested before the item query; if one of them fails
// the slot reads as empty, which is 0. The query also fills `active`, which is not needed here.
u32 HelpersEquippedItem(u32 inventory, u32 slot) {
    if (!ItCliGetContext() || !ItCliInventoryFind(inventory) || slot >= ITCLI_EQUIP_SLOT_NONE)
        return 0;
    u32 active = 0;
    return ItCliGetEquippedItem(inventory, slot, &active);
}

bool InMap() {
    return MsCliGetContext() != nullptr;
}

// The entries are matched to the members of TemplatesNeighbours by position, so a new one must go
// in at the same place in both. The map queries answer 0 while there is no mission context, so
// callers need no test of their own.
const TemplatesNeighbours s_defaults = {
    [] { return InMap() ? MsCliIsObserving() : 0u; },
    [] { return InMap() ? MsCliGetInstanceType() : 0u; },
    [] { return InMap() ? MsCliGetMapFlags() : 0u; },
    [] { return InMap() ? MsCliGetMapType() : 0u; },
    [] { return InMap() ? ConstMapUsesSkillSet(MsCliGetMapId()) : 0u; },
    [] { return u32(ChCliGetPlayerAgentId()); },
    [] { return ChCliGetControlledPlayerFlag11(); },
    [](u32 agent) { return ChCliGetPrimaryProfession(agent); },
    [](u32 agent) { return ChCliGetSecondaryProfession(agent); },
    [](u32 agent) { return ChCliGetProfessionValue3(agent); },
    [](u32 agent, u32 attribute) {
        const ChCliAttribEntry* e = ChCliGetAttribute(agent, attribute);
        // An attribute the agent has no entry for reads as rank 0, which
        // TemplatesBuildSkillTemplate leaves out.
        return e ? e->rank : 0u;
    },
    [](u32 agent, u32 slot) {
        u32 skill = 0, copy = 0;
        return ChCliGetSkillbarSkill(agent, slot, &skill, &copy) ? skill : 0u;
    },
    [](u32 skill) { return skill < CONST_SKILL_COUNT ? ConstSkillGet(skill) : nullptr; },
    [](u32 row) { return row < CONST_PVP_ITEMS ? ConstItemPvpGet(row)->profession : TEMPLATE_NO_PROFESSION; },
    [](u32 row) {
        // A row beyond the table names no profession, so TemplatesCheckEquipment passes over it
        // instead of reading out of bounds.
        return row < CONST_PVP_UPGRADES ? ConstItemPvpUpgradeGet(row)->profession : TEMPLATE_NO_PROFESSION;
    },
    [](u32 agent) { return ChCliGetAgentName(agent); },
    [](u32 agent, u32 profession) { ChCliSetSecondaryProfession(agent, profession); },
    [](u32 agent, u32 count, const u32* ids, const u32* ranks) { ChCliAttribSetRanks(agent, count, ids, ranks); },
    [](u32 agent, u32 count, const u32* skills) { ChCliSkillBarRequestSet(agent, count, skills); },
    HelpersInventory,
    HelpersEquippedItem,
    // The PvP-created bits live in the item data's flags.
    [](u32 item) { return ItCliGetItem(item)->itemFlags; },
    [](u32 item) { return ItCliGetPvpItemId(item); },
    [](u32 inventory, u32 row, u32 count, const u32* upgrades, u32 colour, u32 slot, u32 flags) {
        ItCliCreatePvpItem(inventory, row, count, upgrades, colour, slot, flags);
    },
    [](u32 channel, const TextWord* coded) { CommCliPostText(channel, coded); },
    [](u32 id, FrParam w, FrParam l) { FrMsgBroadcast(id, w, l); },
    [](u32 type) { AcctCliTemplateScan(type); },
    [](u32 entry, SkillTemplate* out, u32* code) { return AcctCliLoadSkillTemplate(entry, out, code); },
    [](u32 entry, EquipmentTemplate* out, u32* code) { return AcctCliLoadEquipmentTemplate(entry, out, code); },
    [](u32 entry) { return AcctCliTemplateDisplayName(entry); },
    [](u32 entry) { return AcctCliTemplateKind(entry); },
    [](u32 inventory) {
        if (ItCliGetContext())
            ItCliRequestEquipDescription(inventory);
    },
    [](u32 inventory, EquipmentTemplate* out) {
        // The description is filled through a plain byte pointer, so the compiler cannot check the
        // layout; this stops the build if the struct's size changes.
        static_assert(sizeof(EquipmentTemplate) == 200);
        return ItCliGetContext() ? ItCliGetEquipDescription(inventory, reinterpret_cast<u8*>(out)) : 0u;
    },
    [] { return PyCliGetContext() ? PyCliIsLocked() : 0u; },
};
// Not null at any time: TemplatesSetNeighbours puts the defaults back when given null, and
// TemplatesN dereferences it untested.
const TemplatesNeighbours* s_n = &s_defaults;

bool IsOwn(u32 agent) {
    return agent != 0 && agent == TemplatesN().playerAgent();
}

// The other skill of a linked pair, or 0 for skill 0, a skill without a record or a link beyond
// the skill table. Callers take 0 as "no counterpart".
u32 HelpersCounterpart(u32 skill) {
    const ConstSkillRecord* r = skill ? TemplatesN().skill(skill) : nullptr;
    if (!r || r->linkedSkill >= CONST_SKILL_COUNT)
        return 0;
    return r->linkedSkill;
}

// Tells which side of a pair a skill is on: the flagged side is the one shown on variant maps, the
// unflagged side the one stored in templates.
bool HelpersLinked(u32 skill) {
    const ConstSkillRecord* r = skill ? TemplatesN().skill(skill) : nullptr;
    return r && (r->flags & SKILL_FLAG_LINKED) != 0;
}

}  // namespace

const TemplatesNeighbours* TemplatesDefaultNeighbours() {
    return &s_defaults;
}

// Keeps the pointer without copying the table, so the table must outlive its use. Null returns to
// the defaults.
void TemplatesSetNeighbours(const TemplatesNeighbours* n) {
    s_n = n ? n : &s_defaults;
}

const TemplatesNeighbours& TemplatesN() {
    return *s_n;
}

u32 TemplateWindowType(u32 kind) {
    switch (kind) {
    case TEMPLATE_WINDOW_CODE_EQUIP:
    case TEMPLATE_WINDOW_LOAD_EQUIP:
    case TEMPLATE_WINDOW_SAVE_EQUIP: return TEMPLATE_TYPE_EQUIPMENT;
    case TEMPLATE_WINDOW_CODE_SKILL:
    case TEMPLATE_WINDOW_LOAD_SKILL:
    case TEMPLATE_WINDOW_SAVE_SKILL: return TEMPLATE_TYPE_SKILLS;
    default: return TEMPLATE_TYPE_NONE;
    }
}

const TextWord* TemplatesTypeName(u32 storage, u32 type) {
    ASSERT_MSG(storage == 0, "template type name of another storage than a file");
    ASSERT_MSG(type <= TEMPLATE_TYPE_EQUIPMENT, "template type name of no type");
    return TextEncodeId(type == TEMPLATE_TYPE_SKILLS ? kTypeNameSkills : kTypeNameEquipment);
}

void TemplatesPostChat(const TextWord* coded) {
    TemplatesN().postChat(TEMPLATE_CHAT_CHANNEL, coded);
}

void TemplatesPackEquipment(EquipmentTemplate* t) {
    AcctEquipTemplateDropUnstoredSlots(t);
}

u32 TemplatesDecodeEquipment(const char16_t* code, EquipmentTemplate* t) {
    return AcctCliTemplateDecodeEquipment(code, t);
}

// Turns a stored skill id into the one to display on the current map; TemplatesStoredSkill goes
// the other way. The pair swap comes first and the skill set test sees its result, so 411 becomes
// 3068 where the map uses the skill set and stays 411 elsewhere.
u32 TemplatesShownSkill(u32 skill) {
    const TemplatesNeighbours& n = TemplatesN();
    if ((n.mapFlags() & kMapFlagVariants) || n.mapType() == kMapTypeVariants) {
        const u32 counterpart = HelpersCounterpart(skill);
        // A flagged skill is already the variant. Without this test its own link would turn it
        // back into the stored form.
        if (counterpart && !HelpersLinked(skill))
            skill = counterpart;
    }
    if (skill == kSkillSetStandIn && n.mapUsesSkillSet())
        skill = kSkillSetShown;
    return skill;
}

// Reads the agent's professions, ranks and skill bar into a cleared template. Skills pass through
// TemplatesStoredSkill, so the result does not depend on which variant the bar holds.
void TemplatesBuildSkillTemplate(u32 agent, SkillTemplate* out) {
    ASSERT(out);
    const TemplatesNeighbours& n = TemplatesN();
    *out = SkillTemplate{};
    const u32 primary = n.primary(agent), secondary = n.secondary(agent);
    // A value outside the profession range is stored as 0, so the template never carries it.
    out->primary = primary < TEMPLATE_NO_PROFESSION ? primary : 0;
    out->secondary = secondary < TEMPLATE_NO_PROFESSION ? secondary : 0;
    u32 dropped = 0;
    for (u32 a = 0; a < CONST_ATTRIBUTE_COUNT; ++a) {
        const u32 rank = n.attributeRank(agent, a);
        if (!rank)
            continue;
        // The ranks come from the server: a thirteenth cannot be stored.
        if (out->attributeCount == TEMPLATE_MAX_ATTRIBUTES) {
            // Counting goes on past the limit so that the log line can give the full number: with
            // 14 ranked attributes, 12 are stored, dropped ends at 2 and the line says 14.
            ++dropped;
            continue;
        }
        out->attributes[out->attributeCount] = a;
        out->ranks[out->attributeCount] = rank;
        ++out->attributeCount;
    }
    if (dropped)
        LogPrintfA(2, "Templates: agent %u has %u attributes above 12; the first 12 kept", agent,
                   TEMPLATE_MAX_ATTRIBUTES + dropped);
    // Visits slots 7 down to 0. The decrement sits in the condition, so the unsigned counter is
    // not used after it wraps.
    for (u32 slot = kSkillBarSlots; slot-- > 0;)
        out->skills[slot] = TemplatesStoredSkill(n.skillbarSkill(agent, slot));
    AcctCliTemplateTrimSecondary(out);
}

// Ids beyond the skill table become 0, an empty slot. A flagged variant is taken back to its
// counterpart and an unflagged skill is kept, so storing an already stored id changes nothing.
u32 TemplatesStoredSkill(u32 skill) {
    if (skill >= CONST_SKILL_COUNT)
        return 0;
    const u32 counterpart = HelpersCounterpart(skill);
    if (counterpart && HelpersLinked(skill))
        skill = counterpart;
    return skill == kSkillSetShown ? kSkillSetStandIn : skill;
}

// Returns 1 if the template can be loaded, else 0 with the causes combined as bits in `reasons`,
// which may be null. While observing, the agent is not examined and the locked bit is the sole
// reason.
u32 TemplatesCheckSkills(u32 agent, const SkillTemplate* t, u32* reasons) {
    ASSERT_MSG(agent && t, "template check without an agent");
    const TemplatesNeighbours& n = TemplatesN();
    u32 r = 0;
    if (n.observing()) {
        if (reasons)
            *reasons = TEMPLATE_REASON_LOCKED;
        return 0;
    }
    if (n.instanceType() != 0)
        r |= TEMPLATE_REASON_LOCKED;
    if (n.primary(agent) != t->primary)
        r |= TEMPLATE_REASON_PROFESSION;
    // The secondary is tested just for the player's own agent, and not when the template makes no
    // use of it. Other agents get no secondary reason.
    if (IsOwn(agent) && AcctCliTemplateUsesSecondary(t)) {
        const u32 bits = n.secondaryBits(agent);
        // The range test must come first, as shifting a 32-bit value by 32 or more is undefined.
        // Secondary 5, for example, needs bit 0x20.
        if (t->secondary >= 32 || !(bits & (1u << t->secondary)))
            r |= TEMPLATE_REASON_SECONDARY;
    }
    if (reasons)
        *reasons = r;
    return r == 0 ? 1 : 0;
}

// Works like TemplatesCheckSkills, but takes the profession from the items. `profession` is preset
// to TEMPLATE_NO_PROFESSION so that the early returns leave it defined.
u32 TemplatesCheckEquipment(u32 agent, const EquipmentTemplate* t, u32* reasons, u32* profession) {
    ASSERT_MSG(agent && t, "template check without an agent");
    const TemplatesNeighbours& n = TemplatesN();
    u32 r = 0, prof = TEMPLATE_NO_PROFESSION;
    if (profession)
        *profession = prof;
    if (n.observing()) {
        if (reasons)
            *reasons = TEMPLATE_REASON_LOCKED;
        return 0;
    }
    // This refusal carries no reason bits, so a caller must go by the return value and not take
    // reasons of 0 as permission.
    if (IsOwn(agent) && !n.playerFlag11()) {
        if (reasons)
            *reasons = 0;
        return 0;
    }
    if (n.instanceType() != 0)
        r |= TEMPLATE_REASON_LOCKED;
    const u32 primary = n.primary(agent);
    const u32 count = std::min<u32>(t->itemCount, 7);
    for (u32 i = 0; i < count; ++i) {
        const AcctEquipItem& it = t->items[i];
        // Items in slots 0 and 1 have no say in the profession.
        if (it.slot < 2 || it.slot > 8)
            continue;
        u32 p = TEMPLATE_NO_PROFESSION;
        // An item row decides by itself; the upgrades are consulted only when the template names
        // no row.
        if (it.item) {
            p = n.pvpItemProfession(it.item);
        } else {
            // The last upgrade that names a profession decides.
            for (u32 k = std::min<u32>(it.upgradeCount, 3); k-- > 0;) {
                const u32 up = n.pvpUpgradeProfession(it.upgrades[k]);
                if (up != TEMPLATE_NO_PROFESSION) {
                    p = up;
                    break;
                }
            }
        }
        // Neutral items neither block the template nor overwrite a profession found earlier.
        if (p == TEMPLATE_NO_PROFESSION)
            continue;
        prof = p;
        if (p != primary)
            r |= TEMPLATE_REASON_PROFESSION;
    }
    if (profession)
        *profession = prof;
    if (reasons)
        *reasons = r;
    return r == 0 ? 1 : 0;
}

// The template must already pass TemplatesCheckSkills for this agent.
void TemplatesApplySkills(u32 agent, const SkillTemplate* t) {
    ASSERT_MSG(TemplatesCheckSkills(agent, t, nullptr), "skill template applied that does not pass its check");
    const TemplatesNeighbours& n = TemplatesN();
    ASSERT_MSG(n.primary(agent) == t->primary, "skill template of another primary profession applied");
    // The secondary goes first because the ranks and skills sent after it may belong to that
    // profession. A template that does not use its secondary leaves the agent's current one alone.
    if (AcctCliTemplateUsesSecondary(t))
        n.setSecondary(agent, t->secondary);
    const u32 count = std::min<u32>(t->attributeCount, TEMPLATE_MAX_ATTRIBUTES);
    n.setRanks(agent, count, t->attributes, t->ranks);
    n.setSkillBar(agent, kSkillBarSlots, t->skills);
}

// Creates PvP items slot by slot in the agent's inventory. Slots the template does not list are
// left as they are, and a skipped item does not stop the ones after it.
void TemplatesApplyEquipment(u32 agent, const EquipmentTemplate* t) {
    ASSERT_MSG(TemplatesCheckEquipment(agent, t, nullptr, nullptr),
               "equipment template applied that does not pass its check");
    const TemplatesNeighbours& n = TemplatesN();
    const bool own = IsOwn(agent);
    const u32 inventory = n.inventory(agent);
    if (!inventory) {
        LogPrintfA(2, "Templates: agent %u has no item container known; equipment template not loaded", agent);
        return;
    }
    const u32 count = std::min<u32>(t->itemCount, 7);
    for (u32 i = 0; i < count; ++i) {
        const AcctEquipItem& it = t->items[i];
        if (it.slot >= 7)
            continue;  // never stored
        const u32 current = n.equippedItem(inventory, it.slot);
        if (current && !(n.itemFlags(current) & TEMPLATE_PVP_ITEM_CREATED))
            continue;  // a real item stays
        u32 row = it.item;
        // Row 0 means the template gives upgrades and colour without a base item. For the player
        // the row of the item now worn in that slot is reused, and the slot is skipped if it is
        // empty or its item has no PvP row. For other agents row 0 is passed on as it is.
        if (!row && own) {
            if (!current)
                continue;
            row = n.itemPvpId(current);
            if (!row)
                continue;
        }
        n.createPvpItem(inventory, row, std::min<u32>(it.upgradeCount, 3), it.upgrades, it.colour, it.slot,
                        TEMPLATE_PVP_CREATE_FLAGS);
    }
}

// An agent's profession comes from the server and a check may name none
// (TEMPLATE_NO_PROFESSION): beyond the table it is named as profession 0.
namespace {
const TextWord* ProfessionWords(u32 profession) {
    return TextEncodeId(ConstProfessionName(profession < CONST_PROFESSION_COUNT ? profession : 0));
}
}  // namespace

// Builds the message for a refused template from the bits of a check. A profession mismatch wins
// over a missing secondary, and null means there is no text, as when the locked bit is the only
// one set. `professionB` is the profession the template needs, `professionC` its secondary.
const TextWord* TemplatesLoadBlockedText(u32 agent, u32 reasons, u32 professionB, u32 professionC) {
    const TemplatesNeighbours& n = TemplatesN();
    if (reasons & TEMPLATE_REASON_PROFESSION) {
        const u32 primary = n.primary(agent);
        const TextWord* name = n.agentName(agent);
        return TextEncodeIdArgs(
            kBlockedProfession,
            {TextArgCoded(10, ProfessionWords(professionB)), TextArgCoded(11, ProfessionWords(primary)),
             TextArgCoded(12, name ? name : TextEncodeId(3))});
    }
    if ((reasons & TEMPLATE_REASON_SECONDARY) && IsOwn(agent) && professionC)
        return TextEncodeIdArgs(
            kBlockedSecondary,
            {TextArgCoded(10, ProfessionWords(professionC))});
    return nullptr;
}
