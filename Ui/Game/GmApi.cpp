/*
 * Answers small questions for other subsystems (camera start view, skill text, map state, item
 * labels, party membership) out of client modules and constant tables. Those reads go through g_n,
 * a table of function pointers that GmApiSetNeighbours can swap, so the answers follow the table
 * in use. The icon cache carries state between calls: GmSkillIconCacheAcquire has to run before
 * GmSkillIconCacheTrim, and a table swap forgets the acquired cache. GmBuildIconQuad stands apart
 * and builds a world model through the frame's graphics operations.
 */
#include "Ui/Game/GmApi.h"

#include <cstddef>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Handle.h"
#include "Client/Char/ChCliContext.h"
#include "Client/Char/ChCliPlayer.h"
#include "Client/Char/ChCliProgress.h"
#include "Client/Mission/MsCli.h"
#include "Engine/AgentView/AvApi.h"
#include "Ui/Game/GmCam.h"
#include "Ui/SkillsItems/Skills/GmCtlTextureCache.h"
#include "Ui/SkillsItems/Skills/GmSkHelpers.h"

// The map state and the skill description read these record words by their
// place in the compiled records.
static_assert(offsetof(ConstMissionRecord, continent) == 4);
static_assert(offsetof(ConstMissionRecord, mapType) == 12);
static_assert(offsetof(ConstMissionRecord, flags) == 16);
static_assert(offsetof(ConstMissionRecord, valueB) == 56);

namespace {

constexpr u32 kDescriptionPlain = 12, kDescriptionFull = 15;
constexpr u32 kIconCacheKeep = 100;
constexpr u32 kNoText = 100267;

// The skill windows' description over levels 0 to `mode`.
const TextWord* SkillText(u32 skill, u32 mode, u32 flags) {
    return GmSkDescriptionSpan(skill, 0, mode, flags);
}

// Entries are positional and must stay in the member order of GmApiNeighbours; two with the same
// signature, such as the first two, could change places without a compile error. The lambdas that
// test a context give 0, false or null while that client has none.
const GmApiNeighbours kDefaults = {
    [] { return MsCliGetContext() ? MsCliIsObserving() : 0u; },
    [] { return MsCliGetContext() ? MsCliGetPlayerNumber() : 0u; },
    [] { return ChCliGetContext() ? ChCliGetPlayerAgentId() : AgentId(0); },
    AvGetCharStateFlags,
    AvGetCharPlayerNumber,
    [](u32 player) { return PyCliGetContext() && PyCliFindPartyPlayer(0, player) != 0; },
    [](AgentId agent) { return PyCliGetContext() && PyCliFindMemberByAgent(0, agent) != nullptr; },
    [](u32 index) { return PyCliGetContext() ? PyCliGetHero(0, index) : nullptr; },
    [](u32 array, u32 map) { return ChCliGetContext() && ChCliGetMapFlagArray(array).Test(map); },
    ConstMissionGet,
    ConstSkillGet,
    SkillText,
    GmCtlSharedTextureCacheAcquire,
    GmCtlTextureCacheTrim,
};
// Never null, because GmApiSetNeighbours turns null into the defaults; the functions below call
// through it unchecked.
const GmApiNeighbours* g_n = &kDefaults;

// Result of the last acquire, kept for GmSkillIconCacheTrim; null before the first one and after a
// table swap.
GmSkillIconCache* g_iconCache = nullptr;

constexpr GmOrderPair kOrder0[] = {{1, 0}, {0, 1}};

// Label texts by type under {A, not A with B, neither}; a type whose A
// column depends on B has 0 there and takes the B column or no text.
struct LabelRow {
    u32 type;
    TextId a, b, none;
};
constexpr LabelRow kLabels[] = {
    {0, 53717, 8629, 8629},    {4, 53717, 8629, 8629},    {7, 53717, 8629, 8629},
    {13, 53717, 8629, 8629},   {16, 53717, 8629, 8629},   {19, 53717, 8629, 8629},
    {2, 8624, 8636, kNoText},  {5, 8625, 8637, kNoText},  {12, 0, 39659, kNoText},
    {15, 8626, 8638, kNoText}, {22, 0, 39660, kNoText},   {24, 0, 39661, kNoText},
    {26, 8627, 8639, kNoText}, {27, 8628, 8640, kNoText}, {32, 21694, 21697, kNoText},
    {35, 39535, 39539, kNoText}, {36, 39536, 39540, kNoText},
};

bool Set(u32 array, u32 map) {
    return g_n->mapFlag(array, map);
}

// Without an own agent this is false and no character state is read; otherwise bit 0x10 of the own
// agent's state decides.
bool OwnPartyAllowsOthers() {
    const AgentId own = g_n->ownAgent();
    return own && (g_n->charState(own) & 0x10);
}

}  // namespace

const GmApiNeighbours* GmApiDefaultNeighbours() {
    return &kDefaults;
}

// The table is kept by pointer, so it must outlive its use. The remembered icon cache came from
// the old table and must not reach the new table's trim, so it is dropped and has to be acquired
// again.
void GmApiSetNeighbours(const GmApiNeighbours* neighbours) {
    g_n = neighbours ? neighbours : &kDefaults;
    g_iconCache = nullptr;
}

const GmApiNeighbours* GmApiNeighboursInUse() {
    return g_n;
}

// GmCamDefaultView also yields a look-at point, which is dropped here.
void GmCameraDefaultView(const float ground[2], float heading, float eye[3]) {
    float lookAt[3];
    GmCamDefaultView(ground, heading, eye, lookAt);
}

// The skill must have a record. One without a title track is described over levels 0 to 12, one
// with a track over levels 0 to 15.
const TextWord* GmSkillDescription(u32 skill, u32 flags) {
    const ConstSkillRecord* r = g_n->skill(skill);
    ASSERT(r);
    const u32 mode = r->titleTrack == GM_SK_NO_TITLE_TRACK ? kDescriptionPlain : kDescriptionFull;
    return g_n->skillText(skill, mode, flags);
}

GmSkillIconCache* GmSkillIconCacheAcquire() {
    g_iconCache = g_n->iconCacheAcquire();
    return g_iconCache;
}

void GmSkillIconCacheTrim() {
    ASSERT(g_iconCache);
    g_n->iconCacheTrim(g_iconCache, kIconCacheKeep);
}

// Only kind 0 is answered from here, as a static table; other kinds get both table and count from
// the skill preferences.
const GmOrderPair* GmGetOrderTable(u32 kind, u32* count) {
    switch (kind) {
    case 0:
        *count = 2;
        return kOrder0;
    default:
        return GmSkListPrefValues(kind, count);
    }
}

u32 GmMapState(u32 map) {
    if (map == 38) {
        // Each of the three maps must be set in array 2 or array 4. With 116 and 117 set but 118
        // in neither, the answer is 10.
        for (u32 m : {116u, 117u, 118u})
            if (!Set(2, m) && !Set(4, m))
                return 10;
        return 5;
    }
    const ConstMissionRecord* r = g_n->mission(map);
    ASSERT(r);
    // The answer 10 needs every condition at once; one that fails leaves the record's own mapType.
    // valueB serves as an index into flag array 1, and 1440 is excluded before that lookup.
    if ((r->continent == 4 || r->continent == 5) && (r->flags & 0x100) && !Set(2, map) && !Set(3, map) &&
        r->valueB != 1440 && !Set(1, r->valueB))
        return 10;
    return r->mapType;
}

// Counts UTF-16 units up to the terminator: an empty text gives 1.0, 40 units give 4.0.
float GmTextReadingTime(const char16_t* text) {
    ASSERT(text);
    u32 n = 0;
    while (text[n])
        ++n;
    return 1.0f + 0.075f * float(n);
}

TextId GmItemTypeLabel(u32 type, u32 flags) {
    // This flag wins over the type, so even a type without a row gets a label.
    if (flags & 0x4000000)
        return 39906;
    const bool a = flags & 0x10000, b = flags & 0x100000;
    for (const LabelRow& row : kLabels) {
        if (row.type != type)
            continue;
        // Type 12 with 0x10000 alone gives kNoText, with 0x100000 as well 39659; type 2 with
        // 0x10000 gives 8624 whatever the other flag.
        if (a)
            return row.a ? row.a : (b ? row.b : kNoText);
        return b ? row.b : row.none;
    }
    return kNoText;
}

bool GmIsPartyPlayer(u32 player) {
    if (player == 0)
        return false;
    // While observing, every non-zero player passes. The own player passes without the state bit
    // that the others need.
    if (g_n->observing() || player == g_n->ownPlayer())
        return true;
    return OwnPartyAllowsOthers() && g_n->partyHasPlayer(player);
}

bool GmIsPartyAgent(AgentId agent) {
    if (agent == 0)
        return false;
    // An agent that has a player number is judged by that player alone; the tests below serve
    // agents without one.
    if (const u32 player = g_n->agentPlayer(agent))
        return GmIsPartyPlayer(player);
    if (g_n->observing() || agent == g_n->ownAgent())
        return true;
    return OwnPartyAllowsOthers() && g_n->partyHasAgent(agent);
}

HGrModel GmBuildIconQuad(const char16_t* name) {
    const FrGraphicsOps& gr = FrGr();
    const HGrTexture texture = gr.textureOpenFile(name, 32);
    if (!texture)
        return nullptr;
    const u32 op = 4, stage = 2458;
    const HGrMaterial material = gr.materialCreate(1, &texture, &op, &stage, nullptr, nullptr, 992, 11);
    // Five floats a vertex: x, y, z, then the texture coordinates. The corners run round the quad,
    // and the indices cut it along the diagonal from vertex 0 to vertex 2.
    static constexpr float kVertices[] = {-0.5f, -0.5f, 0, 0, 0, 0.5f,  -0.5f, 0, 1, 0,
                                          0.5f,  0.5f,  0, 1, 1, -0.5f, 0.5f,  0, 0, 1};
    static constexpr u16 kIndices[] = {0, 1, 2, 0, 2, 3};
    const HGrGeoset geoset = gr.geosetCreate(4, 0x101, kVertices, 6, kIndices, 0);
    const HGrModel model = material && geoset ? gr.modelCreate(1, &geoset, &material) : nullptr;
    if (model)
        gr.modelSetLayer(model, 6);
    // Closed on success and failure alike, so only the model handle leaves the function. After a
    // failed create the handle passed here is null.
    HandleCloseSafe(geoset);
    HandleCloseSafe(material);
    HandleCloseSafe(texture);
    return model;
}
