// The map window's flag layer: where the party and the first three heroes
// were told to go, each flag a quad of one image cell.
#include <cmath>
#include <cstring>

#include "Base/os/File.h"
#include "Base/rtl/Handle.h"
#include "Client/Char/ChCliQuest.h"
#include "Engine/Graphics/GrTrans.h"
#include "Ui/MapGuildPanels/WorldMap/GmMapLayers.h"

namespace {

constexpr u32 kFlagFile = 256682;
constexpr float kMarkerNear = 384.0f;  // world units
constexpr u32 kHeroEntries = 3;

// GM_MAP_UNSET in x alone marks a flag as not set; y is not looked at.
bool Placed(GmMapVec p) { return p.x != GM_MAP_UNSET; }

HGrModel FlagQuad(HGrMaterial material, u32 i, u32 k) {
    if (!material)
        return nullptr;
    // The sheet has four columns and two rows: i picks the flag's column and k its look. For i = 2
    // and k = 1 the cell runs from 0.5 to 0.75 across and from 0.5 to 1 down.
    const float u0 = float(i) / 4, u1 = float(i + 1) / 4, v0 = float(k) / 2, v1 = v0 + 0.5f;
    float white;
    const u32 bits = 0xFFFFFFFFu;
    // The colour sits in a float array but is read as bits, so the bytes are copied; a numeric
    // conversion would change them.
    std::memcpy(&white, &bits, sizeof white);
    const float v[24] = {-16, 16, 0, white, u0, v0, 16, 16, 0, white, u1, v0,
                         -16, -16, 0, white, u0, v1, 16, -16, 0, white, u1, v1};
    static constexpr u16 kIndices[6] = {0, 1, 2, 2, 1, 3};
    const FrGraphicsOps& gr = FrGr();
    HGrGeoset geoset = gr.geosetCreate(4, 0x109, v, 6, kIndices, 0);
    HGrModel model = geoset ? gr.modelCreate(1, &geoset, &material) : nullptr;
    HandleCloseSafe(geoset);
    return model;
}

// Whether a marker the map shows lies within reach of world point p.
bool NearShownMarker(const CMapWindowCamera* camera, GmMapVec p) {
    u32 cursor = 0;
    ChCliMarkerInfo info{};
    // The count bounds the walk even if the reader goes on returning markers.
    for (u32 n = 0; n <= CH_CLI_MARKER_LIMIT && GmMapLayerReadersInUse()->markerNext(&cursor, &info); ++n) {
        const float dx = info.position.x - p.x, dy = info.position.y - p.y;
        // Compares squares, so no root is needed. Written as a negated test, it also skips a
        // distance that is not a number.
        if (!(dx * dx + dy * dy <= kMarkerNear * kMarkerNear))
            continue;
        const GmMapVec at = GmMapWorldToPixel(camera->region, {info.position.x, info.position.y});
        if ((GmMapMarkerLookOf(info).flags & 1) || GmMapIsWholeMap() || GmMapIsExplored(at))
            return true;
    }
    return false;
}

}  // namespace

CMapLayerHeroFlags::CMapLayerHeroFlags(CMapWindow* window) : m_window(window) {
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(kFlagFile, name);
    if (HFrameImageList list = FrImageListCreateFromFile(17, 7, 18, 32, 32, 128, 64, name, 8)) {
        FrSize uvSize{};
        FrPoint uvOrigin{};
        // Every cell lies on the one sheet: its material serves all four flags.
        material = FrImageListGetImage(list, 0, &uvSize, &uvOrigin);
        HandleClose(list);
    }
    // Entry 0 is the party's flag and 1 to 3 are the heroes'. The entries are filled before the
    // Place calls, which read their model and variant.
    for (u32 i = 0; i < 4; ++i)
        entries[i] = {FlagQuad(material, i, 0), {GM_MAP_UNSET, GM_MAP_UNSET}, 0};
    const GmMapLayerReaders& r = *GmMapLayerReadersInUse();
    float at[2] = {GM_MAP_UNSET, GM_MAP_UNSET};
    r.partyFlag(at);
    Place(0, {at[0], at[1]});
    for (u32 n = 0; n < kHeroEntries; ++n) {
        AgentId agent = 0;
        float flag[2] = {GM_MAP_UNSET, GM_MAP_UNSET};
        // A refusal resets both values, so nothing the reader may have written is taken for a
        // position.
        if (!r.heroFlag(n, &agent, flag))
            flag[0] = flag[1] = GM_MAP_UNSET;
        Place(n + 1, {flag[0], flag[1]});
    }
}

CMapLayerHeroFlags::~CMapLayerHeroFlags() {
    for (GmMapFlagEntry& e : entries)
        HandleCloseSafe(e.model);
    HandleCloseSafe(material);
}

void CMapLayerHeroFlags::SetTransform(u32 i) {
    GmMapFlagEntry& e = entries[i];
    if (!e.model)
        return;
    const GmMapVec p = GmMapWorldToPixel(m_window->camera->region, e.at);
    const FrGraphicsOps& gr = FrGr();
    gr.transPush(GR_TRANS_WORLD);
    gr.transIdentity(GR_TRANS_WORLD);
    // Map pixels grow downwards and the drawn world upwards, hence the negated y.
    const float at[3] = {p.x, -p.y, 0};
    gr.transTranslate(GR_TRANS_WORLD, at);
    // Undoes the camera's zoom so that flags keep their size on screen: at zoom 0.5 the quad is
    // scaled by 2. The zoom must not be zero.
    const float s = 1.0f / m_window->camera->GetZoom();
    const float scale[3] = {s, s, s}, none[3] = {0, 0, 0};
    gr.transScaleOffset(GR_TRANS_WORLD, scale, none);
    gr.modelSetTransform(e.model, 0);
    gr.transPop(GR_TRANS_WORLD, 1);
}

// Stores the position, hides an unset flag, and otherwise picks the look by nearby markers. The
// quad is rebuilt when the look changes or no model exists; if that fails, the old model and
// variant stay.
void CMapLayerHeroFlags::Place(u32 i, GmMapVec world) {
    if (i >= 4)
        return;
    GmMapFlagEntry& e = entries[i];
    e.at = world;
    const bool visible = Placed(world);
    if (e.model)
        FrGr().modelSetVisible(e.model, visible ? 1 : 0);
    if (!visible)
        return;
    const u32 k = NearShownMarker(m_window->camera, world) ? 1 : 0;
    if (k != e.variant || !e.model) {
        HGrModel model = FlagQuad(material, i, k);
        if (model) {
            HandleCloseSafe(e.model);
            e.model = model;
            e.variant = k;
        }
    }
    // Needed after a rebuild too, since a new model has no transform yet.
    SetTransform(i);
}

// A party event carries two floats; a hero event carries the agent id followed by two floats. They
// arrive as raw words, so their bits are copied.
void CMapLayerHeroFlags::OnEvent(u32 id, FrParam data) {
    const auto* d = reinterpret_cast<const u32*>(data);
    if (!d)
        return;
    if (id == GM_MAP_EVENT_PARTY_FLAG) {
        float at[2];
        std::memcpy(at, d, sizeof at);
        Place(0, {at[0], at[1]});
        return;
    }
    if (id != GM_MAP_EVENT_HERO_FLAG)
        return;
    // The agent's place in the hero list, counted from 1; an agent outside
    // it takes the entry after the last hero.
    u32 entry = 1;
    AgentId agent = 0;
    float ignored[2];
    // If the reader answers for two heroes, the second one ends at entry 2 and an unlisted agent
    // at 3. With three or more, an agent outside the first three passes 3 and is dropped.
    while (entry <= kHeroEntries + 1 && GmMapLayerReadersInUse()->heroFlag(entry - 1, &agent, ignored) && agent != d[0])
        ++entry;
    if (entry > kHeroEntries)
        return;
    float at[2];
    std::memcpy(at, d + 1, sizeof at);
    Place(entry, {at[0], at[1]});
}

// Zoom affects the scale and not the look, so the transforms are renewed without searching the
// markers again.
void CMapLayerHeroFlags::OnZoomChanged() {
    for (u32 i = 0; i < 4; ++i)
        if (Placed(entries[i].at))
            SetTransform(i);
}

// Packs the placed flags that have a model into one array, applies the camera's view to them and
// renders them in one call.
void CMapLayerHeroFlags::Draw() {
    HGrModel models[4];
    u32 count = 0;
    for (const GmMapFlagEntry& e : entries)
        if (e.model && Placed(e.at))
            models[count++] = e.model;
    if (!count)
        return;
    GmMapLayerApplyView(m_window->camera, count, models);
    FrGr().deviceRenderModels(nullptr, count, models, 0);
}
