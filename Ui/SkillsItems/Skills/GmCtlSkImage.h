#pragma once
// The skill icon: a skill's icon texture inside a border chosen by its type,
// with overlay children its owner switches on and off by class messages;
// and the selection highlight that list entries place behind their rows.
#include "Base/rtl/Types.h"
#include "Engine/Frame/Fr.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Services/AgentPos.h"
#include "Text/ConstTables.h"

u32 GmCtlSkImageProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

enum GmCtlSkImageMsg : u32 {
    GM_SKIMG_MSG_CAPTURE = 64,    // -
    GM_SKIMG_MSG_MODEL = 65,      // lparam: GmCtlSkImageModel*
    GM_SKIMG_MSG_AGENT = 66,      // agent id
    GM_SKIMG_MSG_CHARGE = 67,     // const GmCtlSkCharge* or null
    GM_SKIMG_MSG_BLINK = 68,      // const float* seconds
    GM_SKIMG_MSG_MARK_A = 69,     // boolean
    GM_SKIMG_MSG_DIMMED = 70,     // boolean
    GM_SKIMG_MSG_DURATION = 71,   // const GmCtlSkTimes* or null
    GM_SKIMG_MSG_VEIL = 72,       // boolean
    GM_SKIMG_MSG_MARK_C = 73,     // boolean
    GM_SKIMG_MSG_KEY = 74,        // key code 0..117, 117 none
    GM_SKIMG_MSG_HOVER = 75,      // boolean
    GM_SKIMG_MSG_SPINNER = 76,    // boolean
    GM_SKIMG_MSG_MARK_B = 77,     // boolean
    GM_SKIMG_MSG_RECHARGE = 78,   // const GmCtlSkTimes* or null
    GM_SKIMG_MSG_DROP = 79,       // boolean
    GM_SKIMG_MSG_READY = 80,      // boolean
    GM_SKIMG_MSG_SKILL = 81,      // skill id 0..3409, 0 none
};

enum GmCtlSkImageChild : u32 {
    GM_SKIMG_CORNER_A = 0,
    GM_SKIMG_CHARGE = 1,
    GM_SKIMG_CAPTURE = 2,
    GM_SKIMG_DURATION = 3,
    GM_SKIMG_VEIL = 4,
    GM_SKIMG_MARK_C = 5,
    GM_SKIMG_KEY = 6,
    GM_SKIMG_LOADING = 7,
    GM_SKIMG_HOVER = 8,
    GM_SKIMG_SPINNER = 9,
    GM_SKIMG_CORNER_B = 10,
    GM_SKIMG_READY = 11,
    GM_SKIMG_RECHARGE = 12,
    GM_SKIMG_BADGES = 13,
    GM_SKIMG_DROP = 14,
    GM_SKIMG_CHILD_COUNT = 15,
};

// Icon frame styles: border and colour by the skill's type; requirement
// badges against the bound agent and its target.
constexpr u32 GM_SKIMG_STYLE_TYPED = 0x400;
constexpr u32 GM_SKIMG_STYLE_REQUIREMENTS = 0x800;
constexpr u32 GM_SKIMG_NO_KEY = 117;
constexpr u32 GM_SKIMG_LAYER = 5;
constexpr u32 GM_SKIMG_BORDER_SHEET = 265556;
constexpr u32 GM_SKIMG_EMPTY_SLOT = 265559;

struct GmCtlSkCharge {
    u32 value, maximum;
};
struct GmCtlSkTimes {
    float remaining, total;
};
// Message 65's answer: a handle the caller closes, the texture origin and size.
struct GmCtlSkImageModel {
    HGrModel model;
    float origin[2];
    float size[2];
};
// Message 65 to the badge child: its look; 6, 6, 9 show nothing.
struct GmCtlSkBadges {
    u32 type, condition, weapon, unmet;
};

// What the icon reads of the game; the defaults are the client modules and
// the graphics engine, and a stand-in where the owner is not built yet.
struct GmCtlSkImageNeighbours {
    const ConstSkillRecord* (*skill)(u32 skill);
    u32 (*iconFile)(u32 skill);
    u32 (*fileArrived)(u32 file);  // the archive holds it
    AgentId (*playerAgent)();
    AgentId (*target)();
    bool (*agentLive)(AgentId agent);
    u32 (*allegiance)(AgentId agent);
    u32 (*statusByte)(AgentId agent);  // 0-3, the status dot's value
    u32 (*stateFlags)(AgentId agent);
    u32 (*observing)();
    u32 (*agentInventory)(AgentId agent);  // the agent's item container, 0 none
    u32 (*equippedItem)(u32 inventory, u32 slot);
    u32 (*itemType)(u32 item);  // 0 for an unknown item
    HGrMaterial (*materialFromData)(u32 size, const void* bytes, u32 textureCount, const HGrTexture* textures,
                                    u32 flags);
};
const GmCtlSkImageNeighbours* GmCtlSkImageDefaultNeighbours();
void GmCtlSkImageSetNeighbours(const GmCtlSkImageNeighbours* n);  // null: the defaults
const GmCtlSkImageNeighbours* GmCtlSkImageNeighboursInUse();

// The built-in material records: icon and border; icon, border and dimming.
struct GmCtlSkMaterialRecord {
    const u8* bytes;
    u32 size;
};
GmCtlSkMaterialRecord GmCtlSkMaterialData(bool dimmed);

// The rules the icon draws and badges by; a null record is no skill.
u32 GmCtlSkBorderQuad(const ConstSkillRecord* skill, u32 style);
u32 GmCtlSkBorderCell(u32 quad);  // cell of the border sheet, 4 x 4
u32 GmCtlSkTypeColour(const ConstSkillRecord* skill, u32 style);  // 0xAARRGGBB
GmCtlSkBadges GmCtlSkComputeBadges(const ConstSkillRecord* skill, AgentId bound, u32 style);
u32 GmCtlSkWeaponBit(u32 itemType);

// Inspection for owners and tests.
u32 GmCtlSkImageGetSkill(FrHandle icon);
u32 GmCtlSkImageIconFile(FrHandle icon);

// A use of the shared icon texture cache, created when none exists; the
// game view holds one while it lives.
void GmCtlSkIconCacheAddRef();

// One quad at layer 6 over a texture rectangle: (x0, y0) takes (u, v + dv).
HGrModel GmCtlSkBuildQuadModel(const FrRect& rect, HGrMaterial material, FrPoint origin, FrSize size);

// The selection highlight: class message 64 selected, 65 hovered.
u32 GmCtlSelectionProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
enum GmCtlSelectionMsg : u32 {
    GM_SELECTION_MSG_SELECTED = 64,
    GM_SELECTION_MSG_HOVERED = 65,
};
// The attach step of small two-word control objects: no mouse buttons.
void CtlObjDisableMouse(FrHandle frame);
