#pragma once
// The effect icons' floater: a copy of the icon's image that zooms in over
// it, overshoots, settles and tells its parent it is done; and the tooltip
// of a maintained effect.
#include "Base/rtl/Types.h"
#include "Engine/Frame/Fr.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Services/AgentPos.h"
#include "Text/TextCoded.h"
#include "Ui/Game/GmEffectFloater.h"

// The floater's frame, sized by its frame: the size track is a factor of
// the frame's size and the offset track a fraction of it. The creation
// parameter is a GmEffectFloaterCreate whose image is a material and whose
// texture rectangle is {left, top, right, bottom}, ordered.
u32 GmEffectFloaterProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
constexpr u32 GM_FLOATER_LAYER = 5;

// A floater over an effect icon with the built-in tracks: normal, or the
// compact icon's smaller overshoot. The caller keeps its material.
FrHandle GmEffectFloaterCreateOver(FrHandle parent, u32 childId, bool compact, HGrMaterial material,
                                   const float texRect[4]);

// Where the floater's quad lies in its frame and its alpha byte.
struct GmEffectFloaterPlace {
    FrRect rect;
    u32 alpha;
};
GmEffectFloaterPlace GmEffectFloaterPlaceOf(const GmEffectFloater* floater, float width, float height);

// The maintained effect's tooltip: three lines from {buff, skill, agent}.
struct GmUpkeepInfoBlock {
    u32 buff, skill;
    AgentId target;
};
static_assert(sizeof(GmUpkeepInfoBlock) == 12);
u32 GmUpkeepInfoProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
void GmUpkeepInfoBuild(FrHandle tip, const GmUpkeepInfoBlock* block);
constexpr u32 GM_UPKEEP_SKILL_COLOUR = 0xFFFFFF80, GM_UPKEEP_TEXT_COLOUR = 0xFFFFFFFF;
constexpr u32 GM_UPKEEP_NOT_A_CHARACTER = 704, GM_UPKEEP_HINT = 1114;
constexpr u32 GM_UPKEEP_CHARACTER_VIEW = 219;

// What the tooltip reads of the agents.
struct GmUpkeepInfoNeighbours {
    u32 (*viewKind)(AgentId agent);
    const TextWord* (*agentName)(AgentId agent);  // null when unknown
};
const GmUpkeepInfoNeighbours* GmUpkeepInfoDefaultNeighbours();
void GmUpkeepInfoSetNeighbours(const GmUpkeepInfoNeighbours* n);  // null: the defaults
const GmUpkeepInfoNeighbours* GmUpkeepInfoNeighboursInUse();
