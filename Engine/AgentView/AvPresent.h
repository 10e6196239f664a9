#pragma once
// How a character view shows its character: name colour and text, the
// highlight and labels, the pointer hit test, the selection filter, team
// colour, cape and glow on the model, and the overhead bar with the target
// marker.
#include "Engine/AgentView/AvViews.h"

// The guild, party and character clients as the presentation reads them,
// and the composite calls of a player's view.
struct AvPresentOps {
    const TextWord* (*agentName)(AgentId agent);
    u32 (*ownNameOverride)();
    // Null when the tag is not known.
    const char16_t* (*guildTag)(u32 guild);
    u32 (*ownGuild)();
    u32 (*guildAllied)(u32 guild);
    u32 (*allianceKind)(u32 guild);
    // Null when the guild has no cape record.
    const u32* (*guildCape)(u32 guild);
    // 0 without a data block; else its second word in *out.
    u32 (*playerInfo)(u32 player, u32* out);
    u32 (*playerTitle)(u32 player);
    const TextWord* (*titleText)(u32 title, u32 bodyVariant, u32 withRank);
    u32 (*teamCount)();
    // The current map record's flag word (0x40000: team colours).
    u32 (*mapFlags)();
    void (*clearCape)(AvCharView* view);
    void (*setCape)(AvCharView* view, const u32* cape, u32 team);
    void (*setTeam)(AvCharView* view, u32 team);
};
// Null puts the defaults back (the agent's name; no guilds, titles, teams).
void AvPresentInstall(const AvPresentOps* ops);
const AvPresentOps& AvPresentOpsGet();

// The graphics calls of the overhead bars.
struct AvBarGfxOps {
    HandleRecord* (*textureOpen)(u32 fileId);
    // The two-stage material over the texture; the caller keeps its handle.
    HandleRecord* (*materialCreate)(HandleRecord* texture);
    HandleRecord* (*geosetCreate)(u32 vertexCount, const void* vertices, u32 indexCount,
                                  const u16* indices);
    HandleRecord* (*modelCreate)(HandleRecord* geometry, HandleRecord* material);
    HandleRecord* (*modelClone)(HandleRecord* model);
    HandleRecord* (*dynasetCreate)();
    void (*dynasetSetIndices)(HandleRecord* dynaset, u32 count, const u16* indices);
    void* (*dynasetLock)(HandleRecord* dynaset, u32 vertices);
    void (*dynasetUnlock)(HandleRecord* dynaset, const float min[3], const float max[3]);
    void (*modelSetPartColor)(HandleRecord* model, u32 part, u32 argb);
    void (*transIdentity)(u32 stack);
    void (*transMultiplyRows)(u32 stack, const float x[4], const float y[4], const float z[4]);
    void (*transScale)(u32 stack, float k);
    void (*modelSetTransform)(HandleRecord* model, u32 slot);
    void (*modelSetView)(HandleRecord* model);
};
void AvBarGfxInstall(const AvBarGfxOps* ops);
const AvBarGfxOps& AvBarGfx();

constexpr u32 AV_BAR_MATERIAL_FILE = 95099;
constexpr u32 AV_BAR_MARKER_FILE = 104587;
constexpr u32 AV_BAR_VERTEX_FORMAT = 769;
constexpr u32 AV_BAR_VERTICES = 16;
constexpr u32 AV_BAR_INDICES = 24;

struct AvBarVertex {
    float x, y, z;
    float s0, t0;
    float s1, t1;
};
static_assert(sizeof(AvBarVertex) == 28);

// The four quads of the bar for a fraction and a mode.
void AvBarFill(float fraction, u32 mode, AvBarVertex out[AV_BAR_VERTICES]);
const u16* AvBarIndices();  // AV_BAR_INDICES

struct AvCharOverheadBar {
    HandleRecord* dynaset;
    HGrModel bar;
    HGrModel marker;
    float fraction;
    u32 mode;
};

// The material and the marker model all bars share.
void AvBarInitialize();
void AvBarShutdown();
u32 AvBarReady();
AvCharOverheadBar* AvBarCreate();
void AvBarRelease(AvCharOverheadBar* bar);
void AvBarSetFraction(AvCharOverheadBar* bar, float value);
void AvBarSetMode(AvCharOverheadBar* bar, u32 mode);
void AvBarSetColour(AvCharOverheadBar* bar, u32 argb);
// Appends the bar (and the marker of the current target) when it shows.
void AvBarDraw(AvCharView* view, TArray<HGrModel>* list);

u32 AvCharNameColour(const AvCharView* view, u32 variant);
const TextWord* AvCharNameText(const AvCharView* view);
void AvCharRefreshTeamColour(AvCharView* view);
void AvCharGlow(AvCharView* view, u32 glow);

// The API's readers and setters of the presentation.
u32 AvGetCharNameColor(AgentId agent, u32 variant);  // 0 without a view
void AvCharApplyGlow(AgentId agent, u32 glow);
