#pragma once
// The template summary every template window shows: a title, the professions,
// the attributes and skill icons of a skill template or the item icons of an
// equipment template, a read error, and the button that opens the code
// window for it.
#include "Engine/Frame/Fr.h"
#include "Ui/StoreVendorTemplates/Templates/Templates.h"

enum TemplatesSummaryStyle : u32 {
    TEMPLATES_SUMMARY_CODE_BUTTON = 0x400,
    TEMPLATES_SUMMARY_TOOLTIP = 0x800,  // it and its children ignore the mouse
};
enum TemplatesSummaryMessage : u32 {
    TEMPLATES_SUMMARY_MSG_TITLE = 64,      // wparam: coded text or null
    TEMPLATES_SUMMARY_MSG_NAME = 65,       // wparam: coded text or null
    TEMPLATES_SUMMARY_MSG_AGENT = 66,      // wparam: agent id
    TEMPLATES_SUMMARY_MSG_EQUIPMENT = 67,  // wparam: const EquipmentTemplate*
    TEMPLATES_SUMMARY_MSG_ENTRY = 68,      // wparam: entry id, 0 nothing
    TEMPLATES_SUMMARY_MSG_SKILLS = 69,     // wparam: const SkillTemplate*
};
enum TemplatesSummaryChild : u32 {
    TEMPLATES_SUMMARY_CODE = 0,
    TEMPLATES_SUMMARY_SKILLS = 1,
    TEMPLATES_SUMMARY_EQUIPMENT = 2,
    TEMPLATES_SUMMARY_ERROR = 4,
    TEMPLATES_SUMMARY_TITLE = 5,
};
constexpr TextId TEMPLATES_ERROR_UNDECODABLE = 47349, TEMPLATES_ERROR_UNREADABLE = 47351,
                 TEMPLATES_ERROR_OTHER = 47350;
u32 TemplatesSummary(const FrMessage* msg, FrParam wparam, FrParam lparam);

// The skill summary: icons 0-7, attribute line 9, profession line 10.
enum TemplatesSkillSummaryMessage : u32 {
    TEMPLATES_PART_MSG_AGENT = 64,     // wparam: agent id
    TEMPLATES_PART_MSG_TEMPLATE = 65,  // wparam: the 140- or 200-byte template
};
constexpr u32 TEMPLATES_SKILL_ATTRIBUTES = 9, TEMPLATES_SKILL_PROFESSIONS = 10;
constexpr u32 TEMPLATES_PART_NO_MOUSE = 0x400;
u32 TemplatesSkillSummary(const FrMessage* msg, FrParam wparam, FrParam lparam);
// The equipment summary: profession line 0; item row j has the item icon
// j + 1 and the upgrade icons j + 11, j + 21, j + 31.
constexpr u32 TEMPLATES_EQUIP_PROFESSIONS = 0;
u32 TemplatesEquipSummary(const FrMessage* msg, FrParam wparam, FrParam lparam);

// The lines, as coded texts.
const TextWord* TemplatesSkillProfessionLine(u32 agent, const SkillTemplate& t);
const TextWord* TemplatesAttributeLine(const SkillTemplate& t);  // null: no attribute
// Null when the template names no profession (the line is disabled).
const TextWord* TemplatesEquipProfessionLine(u32 agent, const EquipmentTemplate& t);
const TextWord* TemplatesWarning(const TextWord* coded);

// Stand-in for the item icon control where none is installed (the running
// program installs the item windows' one): it keeps what the summary shows
// in it. Message 69 sets {colour, item or upgrade row, kind}.
constexpr u32 TEMPLATES_ITEM_ICON_MSG_SHOW = 69;
constexpr u32 TEMPLATES_ITEM_ICON_MSG_GET = 70;  // lparam: TemplatesItemIconShow*; 1 when set
struct TemplatesItemIconShow {
    u32 colour;
    u32 row;
    u32 kind;  // 1 item, 2 upgrade
};
u32 TemplatesItemIconStandIn(const FrMessage* msg, FrParam wparam, FrParam lparam);
// What a stand-in icon shows; false when it shows nothing.
bool TemplatesItemIconShown(FrHandle icon, TemplatesItemIconShow* out);
// The class the equipment summary gives its icons (tests and the real item
// icon control replace it).
void TemplatesSetItemIconProc(FrMsgProc proc);  // null: the stand-in
FrMsgProc TemplatesItemIconProc();  // the class in use

// Whether the code encoder takes the template: one built from an agent may
// hold values from the server that no code can carry.
bool TemplatesSkillsEncodable(const SkillTemplate& t);
bool TemplatesEquipmentEncodable(const EquipmentTemplate& t);
