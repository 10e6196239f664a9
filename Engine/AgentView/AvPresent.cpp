/*
 * Works out how a character is presented: the colour and text of its name, highlight, labels,
 * pointer hits, filter tests, team colour and glow, and the bar over its head. Facts about
 * players, guilds and teams come through one replaceable table of functions, and the graphics
 * calls of the bar through another. The bar's shared resources have to be initialized before a bar
 * is created. A bar then owns its vertices, which are rewritten when its fraction or mode changes,
 * while drawing only places the models.
 */
#include "Engine/AgentView/AvPresent.h"

#include <bit>
#include <cmath>

#include "Base/os/File.h"
#include "Base/rtl/Log.h"
#include "Engine/AgentView/AvChar.h"
#include "Engine/AgentView/AvManager.h"
#include "Engine/AgentView/AvSeq.h"
#include "Engine/Graphics/GrGeoset.h"
#include "Engine/Graphics/GrMaterial.h"
#include "Engine/Graphics/GrModel.h"
#include "Engine/Graphics/GrTex.h"
#include "Engine/Graphics/GrTrans.h"
#include "Text/ConstItem.h"
#include "Text/ConstTables.h"

namespace {

constexpr u32 kPresTeamColours = 0x40000;
constexpr u32 kPresGrey = 0xffa0a0a0;
constexpr u32 kPresTeamEffect = 10;
constexpr u32 kPresBarStack = 2;

// Entries are matched to members by position, so a member added to the type needs its default at
// the same place here.
const AvPresentOps kPresentDefaults = {
    [](AgentId agent) { return AvClient().charName(agent); },
    []() -> u32 { return 0; },
    [](u32) -> const char16_t* { return nullptr; },
    []() -> u32 { return 0; },
    [](u32) -> u32 { return 0; },
    [](u32) -> u32 { return 0; },
    [](u32) -> const u32* { return nullptr; },
    [](u32, u32* out) -> u32 {
        *out = 0;
        return 0;
    },
    [](u32) -> u32 { return 0; },
    [](u32, u32, u32) -> const TextWord* { return nullptr; },
    []() -> u32 { return 0; },
    AvMapGetFlags,
    [](AvCharView*) {},
    [](AvCharView*, const u32*, u32) {},
    [](AvCharView*, u32) {},
};
const AvPresentOps* s_present = &kPresentDefaults;

const AvBarGfxOps kBarGfxDefaults = {
    [](u32 fileId) -> HandleRecord* {
        char16_t name[FILE_NAME_CHARS];
        return AvFileIdToName(fileId, name) ? GrTextureOpenFile(name, 0) : nullptr;
    },
    [](HandleRecord* texture) -> HandleRecord* {
        // One texture fills both stages, which read it through coordinate sets 0 and 1, the two
        // pairs that a bar vertex carries.
        const HGrTexture textures[2] = {texture, texture};
        const u32 ops[2] = {7, 7};
        const u32 stageFlags[2] = {394, 384};
        const i32 coords[2] = {0, 1};
        return GrMaterialCreate(2, textures, ops, stageFlags, coords, nullptr, 0, 0);
    },
    [](u32 vertexCount, const void* vertices, u32 indexCount, const u16* indices) -> HandleRecord* {
        return GrGeosetCreate(vertexCount, AV_BAR_VERTEX_FORMAT, const_cast<void*>(vertices),
                              indexCount, const_cast<u16*>(indices), 0);
    },
    [](HandleRecord* geometry, HandleRecord* material) -> HandleRecord* {
        return GrModelCreate(1, &geometry, &material, nullptr, nullptr);
    },
    GrModelClone,
    []() -> HandleRecord* { return GrDynasetCreate(AV_BAR_VERTEX_FORMAT, 0); },
    GrDynasetSetIndices,
    GrDynasetLockVertices,
    [](HandleRecord* dynaset, const float* min, const float* max) {
        GrDynasetUnlockVertices(dynaset, min, max);
    },
    [](HandleRecord* model, u32 part, u32 argb) { GrModelSetPartColor(model, part, &argb); },
    GrTransIdentity,
    GrTransMultiplyRows,
    GrTransScale,
    GrModelSetTransform,
    GrModelSetView,
};
const AvBarGfxOps* s_barGfx = &kBarGfxDefaults;

struct PresBarShared {
    HandleRecord* material = nullptr;
    HGrModel marker = nullptr;
    u32 ready = 0;
};
PresBarShared s_bars;

// Two triangles for each of the four quads, in the corner order PresQuad writes: left pair, then
// right pair. The pattern 0 2 1, 1 2 3 repeats four higher for each quad.
constexpr u16 kPresBarIndices[AV_BAR_INDICES] = {
    0, 2, 1, 1, 2, 3, 4, 6, 5, 5, 6, 7, 8, 10, 9, 9, 10, 11, 12, 14, 13, 13, 14, 15,
};

u32 PresThreeQuarters(u32 argb) {
    // Alpha is kept and each colour byte rounds down: 0xffff0000 becomes 0xffbf0000, as 255 * 3 /
    // 4 is 191.
    u32 out = argb & 0xff000000;
    for (u32 shift = 0; shift < 24; shift += 8)
        out |= (((argb >> shift & 0xff) * 3 / 4) & 0xff) << shift;
    return out;
}

u32 PresWithAlpha(u32 argb, u32 alpha) {
    return (argb & 0x00ffffff) | alpha << 24;
}

// The record the agent's data lives in; the view's copy while it has none.
const IAgentView::CCharData& PresRecord(const AvCharView* v) {
    if (v->m_agent)
        if (const IAgentView::CCharData* d = AvCharFindData(v->m_agent))
            return *d;
    return v->m_copy;
}

void PresQuad(AvBarVertex* q, float p, float texStart, float c, float r, u32 mode) {
    // The bar is 27 units wide and centred, so a start of 0 with a width of 1 runs from -13.5 to
    // 13.5. The first texture pair starts at texStart, the second follows the position on the bar.
    // Both keep a margin of 2 out of 256 at either end, so 0 maps to 2 / 256 and 1 to 254 / 256.
    // The row numbers pick bands of 32 out of 128, of which 28 are used: 28 / 128 is the 0.21875
    // below.
    const float left = 27.0f * p - 13.5f;
    const float right = 27.0f * (p + c) - 13.5f;
    const float s0 = (252.0f * texStart + 2.0f) / 256.0f;
    const float s1 = (252.0f * p + 2.0f) / 256.0f;
    const float span = 252.0f * c / 256.0f;
    const float t0 = (32.0f * r + 2.0f) / 128.0f;
    const float t1 = (32.0f * float(mode) + 2.0f) / 128.0f;
    const float xs[4] = {left, left, right, right};
    const float zs[4] = {1.5f, -1.5f, 1.5f, -1.5f};
    for (u32 i = 0; i < 4; ++i) {
        const bool atRight = i >= 2;
        const bool low = (i & 1) != 0;
        q[i] = {0.0f,
                xs[i],
                zs[i],
                atRight ? s0 + span : s0,
                low ? t0 + 0.21875f : t0,
                atRight ? s1 + span : s1,
                low ? t1 + 0.21875f : t1};
    }
}

void PresBarRefill(AvCharOverheadBar* bar) {
    if (!bar->dynaset)
        return;
    void* to = s_barGfx->dynasetLock(bar->dynaset, AV_BAR_VERTICES);
    if (to)
        AvBarFill(bar->fraction, bar->mode, static_cast<AvBarVertex*>(to));
    // The bounds are those of the whole bar at any fraction, because the four quads together
    // always cover its full width.
    const float min[3] = {0.0f, -13.5f, -1.5f};
    const float max[3] = {0.0f, 13.5f, 1.5f};
    s_barGfx->dynasetUnlock(bar->dynaset, min, max);
}

void PresBarPlace(HGrModel model, const float rows[3][4], float scale, TArray<HGrModel>* list) {
    if (!model)
        return;
    // Starting from identity keeps the transform of the model placed before out of this one.
    s_barGfx->transIdentity(kPresBarStack);
    s_barGfx->transMultiplyRows(kPresBarStack, rows[0], rows[1], rows[2]);
    if (scale != 1.0f)
        s_barGfx->transScale(kPresBarStack, scale);
    s_barGfx->modelSetTransform(model, 0);
    s_barGfx->modelSetView(model);
    // The list holds its own reference, closed after the frame.
    list->Push(HandleDup(model));
}

u32 PresAllegianceBit(u32 allegiance, const u32 (&bits)[6]) {
    // An allegiance outside 1 to 6 gives 0, which fails the need test in PassesFilter but also
    // matches none of its exclusions.
    return allegiance >= 1 && allegiance <= 6 ? bits[allegiance - 1] : 0;
}

}  // namespace

void AvPresentInstall(const AvPresentOps* ops) {
    // Null puts the defaults back. The table is kept by pointer, so an installed one has to
    // outlive its use.
    s_present = ops ? ops : &kPresentDefaults;
}

const AvPresentOps& AvPresentOpsGet() {
    return *s_present;
}

void AvBarGfxInstall(const AvBarGfxOps* ops) {
    s_barGfx = ops ? ops : &kBarGfxDefaults;
}

const AvBarGfxOps& AvBarGfx() {
    return *s_barGfx;
}

// Name colour, name text, highlight and labels.

u32 AvCharNameColour(const AvCharView* v, u32 variant) {
    const u32 instance = AvMapGetInstanceType();
    const u32 dead = (v->m_viewFlags & AV_CHAR_VIEW_DEAD) != 0;
    // Players in instance type 0 are coloured by their relation alone and return here, so neither
    // the grey of the dead nor a team colour applies to them.
    if (v->m_player && instance == 0) {
        if (v->m_viewFlags & AV_CHAR_OWN)
            return 0xff40ff40;
        u32 second = 0;
        if (s_present->playerInfo(v->m_player, &second) && second <= 1)
            return 0xff9bbeff;
        return 0xff6060ff;
    }
    u32 colour = dead ? kPresGrey
                 : v->m_allegiance == 3 ? 0xffff0000
                 : v->m_allegiance == 6 ? 0xffa0ff00
                                        : 0xff00ff00;
    if (instance == 1 && (s_present->mapFlags() & kPresTeamColours)) {
        // A team colour replaces the allegiance colour and the grey; the dead get it at three
        // quarters instead. Without a team, allegiance 3 turns grey once there is more than one
        // team.
        const u32 team = PresRecord(v).team;
        if (team) {
            colour = variant == 1 ? ConstTeamColorLight(team) : ConstTeamColor(team);
            if (dead)
                colour = PresThreeQuarters(colour);
        } else if (s_present->teamCount() > 1 && v->m_allegiance == 3) {
            colour = kPresGrey;
        }
    }
    return colour;
}

const TextWord* AvCharNameText(const AvCharView* v) {
    const TextWord* name = s_present->agentName(v->m_agent);
    if (!name)
        return nullptr;
    if (v->m_player) {
        // Tested before the guild, so the own character's name then goes without a tag.
        if ((v->m_viewFlags & AV_CHAR_OWN) && s_present->ownNameOverride())
            return name;
        const u32 guild = PresRecord(v).guild;
        const char16_t* tag = guild ? s_present->guildTag(guild) : nullptr;
        if (!tag)
            return name;
        // The default form for a name with a tag. Only instance type 0 tells guilds apart, and the
        // own guild is tested before the allied ones.
        TextId id = 2067;
        if (AvMapGetInstanceType() == 0) {
            if (guild == s_present->ownGuild())
                id = 2068;
            else if (s_present->guildAllied(guild) && s_present->allianceKind(guild) > 1)
                id = 32577;
        }
        return TextEncodeIdArgs(id, {TextArgCoded(10, name), TextArgStr(8, tag)});
    }
    // Players have returned above, so this form is for the others; a dead player's name reads as
    // in life.
    if (v->m_viewFlags & AV_CHAR_VIEW_DEAD)
        return TextEncodeIdArgs(2027, {TextArgCoded(10, name)});
    return name;
}

void AvCharView::GetHighlight(u32 selected, AvHighlight* out) {
    // The alpha of the name colour is replaced, not scaled: 192 when selected, 96 otherwise.
    out->colour = PresWithAlpha(AvCharNameColour(this, 0), selected ? 192 : 96);
    // Style 0 needs both the map flag and allegiance 3; everything else gets 1.
    out->ringStyle = (s_present->mapFlags() & kPresTeamColours) && m_allegiance == 3 ? 0 : 1;
}

void AvCharView::GetLabels(AvLabelRecord* first, AvLabelRecord* second) {
    // Either record may be null when the caller wants just the other one.
    if (first) {
        const u32 colour = AvCharNameColour(this, 1);
        *first = {AvCharNameText(this), 0, colour, PresWithAlpha(colour, 192), 0};
    }
    if (second) {
        *second = {nullptr, 0, 0, 0, 0};
        // The record was cleared above, so a character without a title leaves a null text.
        if (m_player && AvMapGetInstanceType() == 0)
            if (const u32 title = s_present->playerTitle(m_player)) {
                const u32 variant = (m_viewFlags & AV_CHAR_BODY_VARIANT) ? 1 : 0;
                second->text = s_present->titleText(title, variant, 1);
                second->colour = PresThreeQuarters(AvCharNameColour(this, 1));
            }
    }
}

// Pointer and selection.

u32 AvCharView::HitTest(const float origin[3], const float direction[3], float* best) {
    // A view with no base opacity can't be picked.
    if (m_baseOpacity == 0)
        return 0;
    const float height = m_bounds[1].height;
    const float z = m_position[2];
    // The ray starts from the caller's best value, and only a hit writes a new one back, so one
    // value can be carried through a run of views.
    AvCylinderRay ray = {m_bounds[1].radius, 0.0f, 0.0f, {direction[0], direction[1], direction[2]},
                         *best};
    // z grows downwards: the band's top has the smaller z.
    if (m_viewFlags & AV_CHAR_VIEW_DEAD) {
        // With z at 0 and a height of 100, a dead character is hit from -20 to 0, a living one
        // from -80 to -20.
        ray.lowZ = z - 0.2f * height;
        ray.highZ = z;
    } else {
        ray.lowZ = z - 0.8f * height;
        ray.highZ = z - 0.2f * height;
    }
    if (!AvRayCylinderHit(m_position, origin, &ray))
        return 0;
    *best = ray.best;
    return 1;
}

u32 AvCharView::PassesFilter(u32 mask, u32* out) {
    static constexpr u32 kNeeds[6] = {0x1, 0x2, 0x8, 0x10, 0x40, 0x80};
    static constexpr u32 kDeadExclude[6] = {0x800, 0x1000, 0x2000, 0x4000, 0x8000, 0x10000};
    static constexpr u32 kLivingExclude[6] = {0x40000, 0x80000, 0x100000,
                                              0x200000, 0x400000, 0x800000};
    *out = 0;
    // A view without an agent has no record flags. If it is dead it therefore fails the 0x8 test
    // further down.
    const u32 record = m_agent ? AvCharClient().recordFlags(m_agent) : 0;
    if (record & 0x10000)
        return 0;
    // Three mask bits admit a character regardless of kind and allegiance: 0x100 players, 0x20
    // those with record flag 0x10, 0x4 those with the NPC marker. The exclusions below still apply
    // to them.
    const bool at_once = ((mask & 0x100) && m_player) || ((mask & 0x20) && (record & 0x10)) ||
                         ((mask & 0x4) && (m_viewFlags & AV_CHAR_NPC_MARKER));
    if (!at_once) {
        // Otherwise the mask has to share a bit with the kind and also hold the one for the
        // allegiance; allegiance 3, for instance, needs 0x8.
        const u32 need = PresAllegianceBit(m_allegiance, kNeeds);
        if (!(mask & m_kind) || !(mask & need))
            return 0;
    }
    if (m_viewFlags & AV_CHAR_VIEW_DEAD) {
        if (!(record & 0x8))
            return 0;
        if (mask & PresAllegianceBit(m_allegiance, kDeadExclude))
            return 0;
        if ((m_copy.stateFlags & 0x4) && (mask & 0x20000))
            return 0;
        // A float stored bit for bit in the word. The focus test below can still reject the view
        // after this, so the word counts only when the result is 1.
        if (mask & 0x4000000)
            *out = std::bit_cast<u32>(1.0f);
    } else if (mask & PresAllegianceBit(m_allegiance, kLivingExclude)) {
        return 0;
    }
    if ((mask & 0x2000000) && (m_viewFlags & AV_CHAR_FOCUSED))
        return 0;
    if ((mask & 0x8000000) && m_allegiance == 6)
        *out = std::bit_cast<u32>(1.0f);
    return 1;
}

// Team colour, cape and glow.

void AvCharRefreshTeamColour(AvCharView* v) {
    if (!(v->m_flags & AV_FLAG_ANIMATED) || v->m_agent == 0)
        return;
    const IAgentView::CCharData& record = PresRecord(v);
    const bool counts = (s_present->mapFlags() & kPresTeamColours) != 0;
    u32 team = record.team;
    // On a map that counts teams a team shows even with the cape hidden; in other cases the hidden
    // flag decides.
    const bool shown = (counts && team) || !(v->m_viewFlags & AV_CHAR_CAPE_HIDDEN);
    if (!shown || !counts)
        team = 0;
    if (v->m_player) {
        // The old cape goes first, so that none of the returns below leaves a stale one. A guild's
        // cape is then preferred and takes the team along; the plain team is the fallback.
        s_present->clearCape(v);
        if (!shown)
            return;
        if (record.guild)
            if (const u32* cape = s_present->guildCape(record.guild)) {
                s_present->setCape(v, cape, team);
                return;
            }
        if (team)
            s_present->setTeam(v, team);
        return;
    }
    if (team) {
        // The flag keeps repeated refreshes from adding the effect again, while the colour is set
        // each time.
        if (!(v->m_viewFlags & AV_CHAR_TEAM_COLOUR)) {
            v->m_viewFlags |= AV_CHAR_TEAM_COLOUR;
            if (v->m_model)
                AvScene().modelAddEffect(v->m_model, kPresTeamEffect);
        }
        const u32 c = ConstTeamColor(team);
        // The word holds alpha, red, green and blue from the top byte down: 0xffff8000 gives about
        // 1, 0.5, 0 and alpha 1.
        const float rgba[4] = {float(c >> 16 & 0xff) / 255.0f, float(c >> 8 & 0xff) / 255.0f,
                               float(c & 0xff) / 255.0f, float(c >> 24) / 255.0f};
        if (v->m_model)
            AvModelExt().setEffectColor(v->m_model, 0, rgba);
    } else if ((v->m_viewFlags & AV_CHAR_TEAM_COLOUR) && !(v->m_viewFlags & AV_CHAR_GLOW)) {
        // A glow uses this same effect, which is why a view with the glow flag doesn't get here.
        if (v->m_model)
            AvScene().modelRemoveEffect(v->m_model, kPresTeamEffect);
        v->m_viewFlags &= ~AV_CHAR_TEAM_COLOUR;
    }
}

void AvCharGlow(AvCharView* v, u32 glow) {
    // Glow indices reach here from the server: one past the table is refused.
    if (glow >= CONST_GLOW_COUNT) {
        LogPrintfA(2, "AvChar: glow %u of agent %u refused", glow, v->m_agent);
        return;
    }
    // Both flags are needed: the first stops a team refresh from adding the effect a second time,
    // the second stops it from taking the effect away.
    v->m_viewFlags |= AV_CHAR_TEAM_COLOUR | AV_CHAR_GLOW;
    if (!v->m_model)
        return;
    AvScene().modelAddEffect(v->m_model, kPresTeamEffect);
    // Red, green and blue are the first three bytes of the colour word.
    const u32 c = ConstGlowGet(glow)->colour;
    const float rgba[4] = {float(c & 0xff) / 255.0f, float(c >> 8 & 0xff) / 255.0f,
                           float(c >> 16 & 0xff) / 255.0f, 1.0f};
    AvModelExt().setEffectColor(v->m_model, 0, rgba);
}

u32 AvGetCharNameColor(AgentId agent, u32 variant) {
    AvCharView* v = agent ? AvCharViewOf(agent) : nullptr;
    return v ? AvCharNameColour(v, variant) : 0;
}

void AvCharApplyGlow(AgentId agent, u32 glow) {
    if (AvCharView* v = agent ? AvCharViewOf(agent) : nullptr)
        AvCharGlow(v, glow);
}

// The overhead bar.

void AvBarFill(float f, u32 mode, AvBarVertex out[AV_BAR_VERTICES]) {
    // The filled part is a left cap, a middle and a right cap, and a fourth quad covers the rest.
    // A cap is 1 / 63 of the bar. At f = 0.5 the quads meet at about 0.016, 0.484 and 0.5. Below 2
    // / 63 the caps share the fill and the middle has no width: f = 0.02 gives two caps of 0.01.
    const float w = f < 0.031746034f ? f / 2.0f : 0.015873017f;
    // Texture row 2 is the filled look and row 3 the empty one. The right cap samples the far end
    // of its row, so the fill ends in the same shape at any length.
    PresQuad(out + 0, 0.0f, 0.0f, w, 2.0f, mode);
    PresQuad(out + 4, w, w, f - 2.0f * w, 2.0f, mode);
    PresQuad(out + 8, f - w, 1.0f - w, w, 2.0f, mode);
    PresQuad(out + 12, f, f, 1.0f - f, 3.0f, mode);
}

const u16* AvBarIndices() {
    return kPresBarIndices;
}

void AvBarInitialize() {
    ASSERT_MSG(!s_bars.ready, "overhead bar resources built twice");
    // Set before anything is loaded: a missing texture leaves its material or marker null, and
    // bars can still be created without them.
    s_bars.ready = 1;
    if (HandleRecord* texture = s_barGfx->textureOpen(AV_BAR_MATERIAL_FILE)) {
        s_bars.material = s_barGfx->materialCreate(texture);
        HandleClose(texture);
    }
    HandleRecord* texture = s_barGfx->textureOpen(AV_BAR_MARKER_FILE);
    if (!texture) {
        LogPrintfA(2, "AvChar: target marker texture %u missing", AV_BAR_MARKER_FILE);
        return;
    }
    HandleRecord* material = s_barGfx->materialCreate(texture);
    HandleClose(texture);
    // A square of 8 units. Its first texture pair covers 0.5 to 1 across the texture, its second 0
    // to 0.5.
    static const AvBarVertex kMarker[4] = {
        {0, -4, 4, 0.5f, 0, 0, 0},
        {0, 4, 4, 1.0f, 0, 0.5f, 0},
        {0, -4, -4, 0.5f, 1.0f, 0, 1.0f},
        {0, 4, -4, 1.0f, 1.0f, 0.5f, 1.0f},
    };
    static const u16 kMarkerIndices[6] = {0, 1, 2, 2, 1, 3};
    HandleRecord* geometry = s_barGfx->geosetCreate(4, kMarker, 6, kMarkerIndices);
    if (geometry && material)
        s_bars.marker = s_barGfx->modelCreate(geometry, material);
    // Either may be null here if its creation failed, in which case no marker model was made.
    HandleCloseSafe(geometry);
    HandleCloseSafe(material);
}

void AvBarShutdown() {
    ASSERT_MSG(s_bars.ready, "overhead bar resources released twice");
    HandleCloseSafe(s_bars.material);
    HandleCloseSafe(s_bars.marker);
    // Clears the ready flag as well, so the resources can be built again later.
    s_bars = PresBarShared();
}

u32 AvBarReady() {
    return s_bars.ready;
}

AvCharOverheadBar* AvBarCreate() {
    ASSERT_MSG(s_bars.ready, "overhead bar without its resources");
    // A new bar is full and in mode 0. Its three handles may each stay null, which the colour,
    // refill and placing code check for.
    AvCharOverheadBar* bar = new AvCharOverheadBar{nullptr, nullptr, nullptr, 1.0f, 0};
    bar->dynaset = s_barGfx->dynasetCreate();
    if (bar->dynaset) {
        PresBarRefill(bar);
        s_barGfx->dynasetSetIndices(bar->dynaset, AV_BAR_INDICES, kPresBarIndices);
        if (s_bars.material)
            bar->bar = s_barGfx->modelCreate(bar->dynaset, s_bars.material);
    }
    // Cloned so that each bar can give its marker a colour and a place of its own.
    if (s_bars.marker)
        bar->marker = s_barGfx->modelClone(s_bars.marker);
    return bar;
}

void AvBarRelease(AvCharOverheadBar* bar) {
    if (!bar)
        return;
    HandleCloseSafe(bar->bar);
    HandleCloseSafe(bar->marker);
    HandleCloseSafe(bar->dynaset);
    delete bar;
}

void AvBarSetFraction(AvCharOverheadBar* bar, float value) {
    // Values are held to 0 to 1; one that is not a number fails the comparison and becomes 0.
    const float v = value > 0.0f ? std::fmin(value, 1.0f) : 0.0f;
    // Small changes are skipped without being stored, so they add up: from 0.5, a value of 0.504
    // does nothing and 0.506 refills. Reaching 0 always counts, so an empty bar never keeps a
    // sliver.
    const bool moved = std::fabs(v - bar->fraction) >= 0.005f;
    if (moved || (v == 0.0f && bar->fraction != 0.0f)) {
        bar->fraction = v;
        PresBarRefill(bar);
    }
}

void AvBarSetMode(AvCharOverheadBar* bar, u32 mode) {
    if (mode == bar->mode)
        return;
    bar->mode = mode;
    // The mode picks the row of the second texture pair, which is part of the vertices.
    PresBarRefill(bar);
}

void AvBarSetColour(AvCharOverheadBar* bar, u32 argb) {
    if (bar->bar)
        s_barGfx->modelSetPartColor(bar->bar, 0, argb);
    if (bar->marker)
        s_barGfx->modelSetPartColor(bar->marker, 0, argb);
}

void AvBarDraw(AvCharView* v, TArray<HGrModel>* list) {
    AvCharOverheadBar* bar = v->m_overheadBar;
    if (!bar || AvMapGetInstanceType() == 0 ||
        (v->m_viewFlags & (AV_CHAR_OWN | AV_CHAR_VIEW_DEAD)))
        return;
    const float distance = AvDistanceFromEye(v->m_position);
    // Both ends are included. Written as a negation, the test also turns away a distance that is
    // not a number.
    if (!(distance >= 100.0f && distance <= 3000.0f))
        return;
    const u32 marked = v->m_flags & (AV_FLAG_HOVERED | AV_FLAG_TARGETED | AV_FLAG_SECONDARY);
    // An unmarked character shows its bar only below the full level; a hovered, targeted or
    // secondary one shows it at any level.
    if (!marked && AvCharBarLevel(v->m_copy.bars[1]) >= 1.0f)
        return;
    if (!AvIsActive())
        return;
    AvBarSetMode(bar, marked ? 1 : 0);
    const float* h = AvGetCameraDirection();
    const float x = v->m_position[0], y = v->m_position[1];
    const float top = v->m_position[2] - v->m_bounds[1].height;
    // Turns the bar with the camera: for a direction of (1, 0) its width runs along the world's y
    // axis. The third row flips z, as z grows downwards, and sets the bar 16 units above the top
    // of the bounds.
    float rows[3][4] = {
        {-h[0], h[1], 0.0f, x}, {-h[1], -h[0], 0.0f, y}, {0.0f, 0.0f, -1.0f, top - 16.0f}};
    PresBarPlace(bar->bar, rows, marked ? 2.25f : 1.0f, list);
    if (v->m_flags & AV_FLAG_TARGETED) {
        // Only the height changes for the marker, which swings 2.5 units either way around 29
        // units above the top.
        rows[2][3] = top - 29.0f + 2.5f * std::sin(AvCharMarkerPhase());
        PresBarPlace(bar->marker, rows, 1.5f, list);
    }
}
