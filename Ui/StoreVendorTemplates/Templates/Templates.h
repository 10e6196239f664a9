#pragma once
// Skill and equipment templates: the two records, the seven template windows
// the game view opens, their creation records and broadcasts, the browser's
// item ids, the chat lines that report file results, and the routines that
// build, check and apply a template on an agent.
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"
#include "Engine/Frame/Fr.h"
#include "Text/AcctTemplate.h"
#include "Text/ConstTables.h"
#include "Text/TextCoded.h"

enum TemplateType : u32 {
    TEMPLATE_TYPE_SKILLS = 0,
    TEMPLATE_TYPE_EQUIPMENT = 1,
    TEMPLATE_TYPE_NONE = 2,  // menus and lists only
};

using SkillTemplate = AcctSkillTemplate;
using EquipmentTemplate = AcctEquipTemplate;
static_assert(sizeof(SkillTemplate) == 140 && sizeof(EquipmentTemplate) == 200);

// The game view numbers its template windows by kind: rows 46-52 of its
// window table, children 63-69.
enum TemplateWindowKind : u32 {
    TEMPLATE_WINDOW_CODE_EQUIP = 0,
    TEMPLATE_WINDOW_CODE_SKILL = 1,
    TEMPLATE_WINDOW_LOAD_EQUIP = 2,
    TEMPLATE_WINDOW_LOAD_SKILL = 3,
    TEMPLATE_WINDOW_MANAGE = 4,
    TEMPLATE_WINDOW_SAVE_EQUIP = 5,
    TEMPLATE_WINDOW_SAVE_SKILL = 6,
    TEMPLATE_WINDOW_KINDS = 7,
};
constexpr u32 TEMPLATE_WINDOW_FIRST_ROW = 46;
constexpr u32 TemplateWindowRow(u32 kind) {
    return TEMPLATE_WINDOW_FIRST_ROW + kind;
}
// The type a window kind belongs to; the manage window to both (2).
u32 TemplateWindowType(u32 kind);

// Broadcasts that open, close and query the windows.
enum TemplateBroadcast : u32 {
    TEMPLATE_EVENT_CLOSE = 0x100001B2,   // const u32* kind
    TEMPLATE_EVENT_IS_OPEN = 0x100001B3, // const u32* kind; lparam: u32* answer
    TEMPLATE_EVENT_LOAD = 0x100001B4,    // const TemplateLoadParam*
    TEMPLATE_EVENT_MANAGE = 0x100001B5,  // const u32* type
    TEMPLATE_EVENT_SAVE = 0x100001B6,    // const TemplateSaveParam*
    TEMPLATE_EVENT_CODE = 0x100001B7,    // const TemplateCodeParam*
};
// The template service's and the game's broadcasts the windows watch.
enum TemplateWatchedEvent : u32 {
    TEMPLATE_EVENT_ENTRY_ADDED = 0x10000002,
    TEMPLATE_EVENT_ENTRY_REMOVED = 0x10000003,
    TEMPLATE_EVENT_SCANNED = 0x10000004,
    TEMPLATE_EVENT_ENTRY_CHANGED = 0x10000005,
    TEMPLATE_EVENT_HERO_LEFT = 0x1000003B,
    TEMPLATE_EVENT_SECONDARY_BITS = 0x1000004D,
    TEMPLATE_EVENT_EQUIPMENT = 0x100000F7,
    TEMPLATE_EVENT_PARTY_LOCK = 0x10000127,
    TEMPLATE_EVENT_CHAT_INSERT = 0x10000187,  // const char16_t*: into the chat input line
};

// Creation records of the windows (also the payloads of 0x100001B4-B7).
struct TemplateSaveParam {
    u32 type;
    u32 agent;  // 0: the template comes with the record
    union {
        SkillTemplate skill;
        EquipmentTemplate equipment;
        u32 words[50];
    } data;
};
static_assert(sizeof(TemplateSaveParam) == 208);
struct TemplateLoadParam {
    u32 type;
    u32 agent;  // never 0
};
struct TemplateManageParam {
    u32 type;  // 2 is taken as 0
};
// Field order fixed: the game view reads the second word as the type.
struct TemplateCodeParam {
    u32 agent;
    u32 type;
    const TArray<char16_t>* code;  // may be empty
    const char16_t* name;          // may be empty
};

// Browser-list item ids: ".." is 0, folder n is 2n, template entry n 2n + 1.
constexpr u32 TEMPLATE_ITEM_PARENT = 0;
constexpr u32 TemplateListItemId(u32 id, bool isTemplate) {
    return isTemplate ? id * 2 + 1 : id * 2;
}
constexpr bool TemplateListItemIsTemplate(u32 item) {
    return (item & 1) != 0;
}
constexpr u32 TemplateListItemEntry(u32 item) {
    return item / 2;
}

constexpr u32 TEMPLATE_FOLDER_PATH_CHARS = 260;
constexpr u32 TEMPLATE_CHAT_CHANNEL = 10;
constexpr u32 TEMPLATE_NO_PROFESSION = 11;
constexpr u32 TEMPLATE_MAX_ATTRIBUTES = 12;

// Reason flags of the checks.
enum TemplateReason : u32 {
    TEMPLATE_REASON_LOCKED = 1,      // observing, or a map of another instance type
    TEMPLATE_REASON_SECONDARY = 2,   // the secondary profession is not unlocked
    TEMPLATE_REASON_PROFESSION = 16, // another primary profession
};

// Coded name of a type for the chat lines: 54246 skills, 54245 equipment.
const TextWord* TemplatesTypeName(u32 storage, u32 type);
// Posts a system line to the chat log's template channel.
void TemplatesPostChat(const TextWord* coded);

// What the routines read of the clients and the tables, and the requests
// they send. The defaults are the client modules; tests record.
struct TemplatesNeighbours {
    u32 (*observing)();
    u32 (*instanceType)();
    u32 (*mapFlags)();
    u32 (*mapType)();
    u32 (*mapUsesSkillSet)();
    u32 (*playerAgent)();
    u32 (*playerFlag11)();
    u32 (*primary)(u32 agent);    // 11 when unknown
    u32 (*secondary)(u32 agent);  // 11 when unknown
    u32 (*secondaryBits)(u32 agent);
    u32 (*attributeRank)(u32 agent, u32 attribute);  // 0 without one
    u32 (*skillbarSkill)(u32 agent, u32 slot);
    const ConstSkillRecord* (*skill)(u32 skill);  // null: no such skill
    u32 (*pvpItemProfession)(u32 row);            // 11 for any
    u32 (*pvpUpgradeProfession)(u32 row);
    const TextWord* (*agentName)(u32 agent);  // may be null
    void (*setSecondary)(u32 agent, u32 profession);
    void (*setRanks)(u32 agent, u32 count, const u32* attributes, const u32* ranks);
    void (*setSkillBar)(u32 agent, u32 count, const u32* skills);
    u32 (*inventory)(u32 agent);                 // the agent's item container; 0 when unknown
    u32 (*equippedItem)(u32 inventory, u32 slot);  // 0: none
    u32 (*itemFlags)(u32 item);
    u32 (*itemPvpId)(u32 item);
    void (*createPvpItem)(u32 inventory, u32 row, u32 count, const u32* upgrades, u32 colour, u32 slot, u32 flags);
    void (*postChat)(u32 channel, const TextWord* coded);
    void (*broadcast)(u32 id, FrParam wparam, FrParam lparam);
    void (*scan)(u32 type);
    // The template service's entries.
    u32 (*readSkills)(u32 entry, SkillTemplate* out, u32* code);
    u32 (*readEquipment)(u32 entry, EquipmentTemplate* out, u32* code);
    const char16_t* (*entryName)(u32 entry);
    u32 (*entryType)(u32 entry);
    // An item container's equipment: asked for, and copied once it arrived
    // (0 while it has not).
    void (*requestEquipment)(u32 inventory);
    u32 (*equipment)(u32 inventory, EquipmentTemplate* out);
    u32 (*partyLocked)();  // skill templates do not load while it is 1
};
const TemplatesNeighbours* TemplatesDefaultNeighbours();
void TemplatesSetNeighbours(const TemplatesNeighbours* n);  // null: the defaults
const TemplatesNeighbours& TemplatesN();

constexpr u32 TEMPLATE_PVP_ITEM_CREATED = 0x10000000;  // item flag
constexpr u32 TEMPLATE_PVP_CREATE_FLAGS = 255;

// Equipment slots 7 and 8 are never stored: their items are dropped and the
// rest packed in order. Templates read from files or pasted codes go
// through it too, so that encoding them again cannot fail.
void TemplatesPackEquipment(EquipmentTemplate* t);
// The skill shown in place of a stored one under the current map's rules.
u32 TemplatesShownSkill(u32 skill);

void TemplatesBuildSkillTemplate(u32 agent, SkillTemplate* out);
// A bar skill as templates store it: the variant a linked skill names, and
// the set skill's stand-in.
u32 TemplatesStoredSkill(u32 skill);
u32 TemplatesCheckSkills(u32 agent, const SkillTemplate* t, u32* reasons);
u32 TemplatesCheckEquipment(u32 agent, const EquipmentTemplate* t, u32* reasons, u32* profession);
void TemplatesApplySkills(u32 agent, const SkillTemplate* t);
void TemplatesApplyEquipment(u32 agent, const EquipmentTemplate* t);
// The reason a template cannot be loaded, as a coded text; null when the
// flags name no reason with a text.
const TextWord* TemplatesLoadBlockedText(u32 agent, u32 reasons, u32 professionB, u32 professionC);

// Decoding a pasted code, with the slot rule applied.
u32 TemplatesDecodeEquipment(const char16_t* code, EquipmentTemplate* t);
