// The map window's marker layer: the character client's map markers as
// icons copied into atlases of 16 cells, one model part an atlas.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "Base/os/File.h"
#include "Base/rtl/Handle.h"
#include "Client/Char/ChCliQuest.h"
#include "Engine/Graphics/GrTrans.h"
#include "Text/ConstItem.h"
#include "Ui/MapGuildPanels/WorldMap/GmMapLayers.h"

namespace {

// Gives each marker a fixed cell in an atlas texture and draws the markers as textured quads, with
// a separate highlight quad for the focused one. Refresh assigns the slot, copies the icon into
// its cell and drops the atlas geometry when a marker is new, gone or changes visibility. A null
// geometry is the sign of pending work: Update rebuilds it, then the model, then places the
// highlight, and Draw submits what Update left. Slots are not given back, so a marker number keeps
// its cell for the layer's life.
constexpr u32 kHighlightFile = 191421;
// A side of 128 over cells of 32 gives 4 columns and 4 rows. Refresh and Update both divide by a
// literal 4, so these sizes and the cell count must change together.
constexpr u32 kAtlasSide = 128;
constexpr u32 kCell = 32;
constexpr u32 kAtlasFlags = 112;
// Half an icon's side in view units. It is divided by the zoom, so an icon keeps its size on
// screen while the map scales under it.
constexpr float kMarkerHalf = 16.0f;
constexpr float kPickReach = 13.0f;
constexpr float kHighlightSize = 32.0f;

// Copies the bit pattern without converting the number, because the vertex list holds floats but
// its colour slot holds packed bytes. Opaque white reads as a NaN, so the result may be stored but
// not calculated with.
float MarkerBits(u32 v) {
    float f;
    std::memcpy(&f, &v, sizeof f);
    return f;
}

// Returns null if any step fails, and Update then shows no highlight. The caller owns the returned
// model.
HGrModel HighlightQuad() {
    const FrGraphicsOps& gr = FrGr();
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(kHighlightFile, name);
    HGrTexture texture = gr.textureOpenFile(name, 32);
    if (!texture)
        return nullptr;
    u32 op = 4, stage = 0;
    HGrMaterial material = gr.materialCreate(1, &texture, &op, &stage, nullptr, nullptr, 992, 0);
    HandleClose(texture);
    // Five floats a vertex: x, y, z, u, v. The quad has a side of 1 round the origin, so the scale
    // set in Update is its size outright.
    static constexpr float kVertices[20] = {-0.5f, 0.5f, 0, 0, 0, 0.5f, 0.5f, 0, 1, 0,
                                            -0.5f, -0.5f, 0, 0, 1, 0.5f, -0.5f, 0, 1, 1};
    static constexpr u16 kIndices[6] = {0, 1, 2, 2, 1, 3};
    HGrGeoset geoset = material ? gr.geosetCreate(4, 0x101, kVertices, 6, kIndices, 0) : nullptr;
    HGrModel model = geoset ? gr.modelCreate(1, &geoset, &material) : nullptr;
    HandleCloseSafe(geoset);
    HandleCloseSafe(material);
    if (model)
        gr.modelSetLayer(model, 6);
    return model;
}

}  // namespace

// Fills the look by position, so the member order of GmMapMarkerLook decides which value becomes
// which field.
GmMapMarkerLook GmMapMarkerLookOf(const ChCliMarkerInfo& info) { return {info.kind, info.value1, info.value2}; }

CMapLayerMarkers::CMapLayerMarkers(CMapWindow* window) : m_window(window) {
    highlight = HighlightQuad();
    u32 cursor = 0;
    ChCliMarkerInfo info{};
    // The client hands out each used number once; the bound keeps a broken
    // cursor from walking forever.
    for (u32 n = 0; n <= CH_CLI_MARKER_LIMIT && GmMapLayerReadersInUse()->markerNext(&cursor, &info); ++n)
        Refresh(info.number);
}

// The layer holds the geometry and material handles itself after the model is made, because a
// later rebuild builds the next model from them.
CMapLayerMarkers::~CMapLayerMarkers() {
    HandleCloseSafe(model);
    HandleCloseSafe(highlight);
    for (GmMapMarkerAtlas& a : atlases) {
        HandleCloseSafe(a.geometry);
        HandleCloseSafe(a.material);
        HandleCloseSafe(a.texture);
    }
}

// Map pixels count y downwards while the layer's graphics space counts it upwards, hence the sign
// change.
GmMapVec CMapLayerMarkers::PointOf(const ChCliMarkerInfo& info) const {
    const GmMapVec p = GmMapWorldToPixel(m_window->camera->region, {info.position.x, info.position.y});
    return {p.x, -p.y};
}

void CMapLayerMarkers::Refresh(u32 m) {
    // Numbers come from the character client, which keeps them below its bound.
    if (!m || m >= CH_CLI_MARKER_LIMIT)
        return;
    // The marker number is the index: if 5 comes first the list grows to six entries, and the
    // unused ones keep id 0, which Update and Pick skip.
    if (entries.size() < size_t(m) + 1)
        entries.resize(size_t(m) + 1, GmMapMarkerEntry{0, 0, 0});
    GmMapMarkerEntry& e = entries[m];
    // Marks one atlas for rebuilding in the next Update; slot 22, for example, belongs to atlas 1.
    const auto dropGeometry = [this](u32 slot) {
        GmMapMarkerAtlas& a = atlases[slot / GM_MAP_MARKER_ATLAS_CELLS];
        HandleCloseSafe(a.geometry);
        a.geometry = nullptr;
    };
    ChCliMarkerInfo info{};
    if (!GmMapWindowReadersInUse().marker(m, &info)) {
        // A marker that is gone keeps its id and slot and is merely hidden, so it returns to the
        // same cell if the client brings the number back. A number never seen has nothing to hide.
        if (e.id) {
            e.shown = 0;
            dropGeometry(e.slot);
        }
        return;
    }
    const GmMapMarkerLook look = GmMapMarkerLookOf(info);
    const GmMapVec p = GmMapWorldToPixel(m_window->camera->region, {info.position.x, info.position.y});
    // The whole "or" chain is the condition of the choice: one true test is enough to show the
    // marker. The exploration test takes the point with y downwards, so PointOf would not do here.
    const u32 shown = (look.flags & 1) || GmMapIsWholeMap() || GmMapIsExplored(p) ? 1 : 0;
    const FrGraphicsOps& gr = FrGr();
    if (!e.id) {
        // Slots 0, 16, 32 and so on open a new atlas. It is added even if its texture could not be
        // made, so that slot / 16 stays a valid index.
        if (slots % GM_MAP_MARKER_ATLAS_CELLS == 0) {
            GmMapMarkerAtlas a{};
            a.texture = gr.textureCreateEmpty(FR_GR_FORMAT_ARGB8888, kAtlasSide, kAtlasSide, 0, kAtlasFlags);
            if (a.texture) {
                u32 op = 7, stage = 66;
                a.material = gr.materialCreate(1, &a.texture, &op, &stage, nullptr, nullptr, 992, 0);
            }
            atlases.push_back(a);
            rebuild = true;
        }
        // This must follow the push above, because dropGeometry looks up the atlas of the new
        // slot.
        e = {m, slots++, shown};
        dropGeometry(e.slot);
    } else if (e.shown != shown) {
        e.shown = shown;
        dropGeometry(e.slot);
    }
    // Taken after the push, which may move the atlases and leave an earlier reference dangling.
    GmMapMarkerAtlas& a = atlases[e.slot / GM_MAP_MARKER_ATLAS_CELLS];
    // From here on the icon is copied at each refresh, not just for a new marker, so a changed
    // icon or colour needs no new geometry.
    if (!a.texture || !look.icon || u64(look.icon) > FILE_MAX_ID)
        return;
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(look.icon, name);
    HGrTexture icon = gr.textureOpenFile(name, kAtlasFlags);
    if (!icon)
        return;
    // The recolouring call is optional in the graphics table; without it the icon is copied in its
    // own colours.
    if (look.colour && gr.textureAddLevel) {
        ColorAdjust c = COLOR_ADJUST_NEUTRAL;
        ConstTeamColorAdjust(look.colour, &c);
        // The brightness goes through as raw float bits; a plain cast would turn 0.5 into 0.
        gr.textureAddLevel(icon, std::bit_cast<u32>(c.brightness), c.contrast, c.hue, c.saturation, c.lightness);
    }
    const u32 cell = e.slot % GM_MAP_MARKER_ATLAS_CELLS;
    // Slot 22 is cell 6 of its atlas: column 2, row 1, so the icon lands at pixel (64, 32).
    const FrGrPoint at{i32(cell % 4 * kCell), i32(cell / 4 * kCell)};
    gr.textureBlt(a.texture, &at, icon, 0);
    HandleClose(icon);
}

void CMapLayerMarkers::Update(float) {
    const FrGraphicsOps& gr = FrGr();
    // An atlas whose geometry could not be created stays null and is therefore tried again at the
    // next Update.
    const bool missing = std::any_of(atlases.begin(), atlases.end(), [](const GmMapMarkerAtlas& a) { return !a.geometry; });
    if (missing) {
        std::vector<std::vector<float>> lists(atlases.size());
        // At zoom 0.5 the half side is 32 map pixels. The size is baked into the vertices, which
        // is why OnZoomChanged drops them.
        const float h = kMarkerHalf / m_window->camera->GetZoom();
        for (const GmMapMarkerEntry& e : entries) {
            if (!e.id)
                continue;
            ChCliMarkerInfo info{};
            // A marker the client no longer has sits at the origin.
            const GmMapVec p = GmMapWindowReadersInUse().marker(e.id, &info) ? PointOf(info) : GmMapVec{0, 0};
            const u32 cell = e.slot % GM_MAP_MARKER_ATLAS_CELLS;
            // Cell 6 gives u from 0.5 to 0.75 and v from 0.25 to 0.5, the same cell Refresh copied
            // to.
            const float u0 = float(cell % 4 * kCell) / kAtlasSide, v0 = float(cell / 4 * kCell) / kAtlasSide;
            const float u1 = u0 + float(kCell) / kAtlasSide, v1 = v0 + float(kCell) / kAtlasSide;
            // A hidden marker keeps its quad but with alpha 0 in the top byte.
            const float colour = MarkerBits(e.shown ? 0xFFFFFFFFu : 0x00FFFFFFu);
            const float quad[4][6] = {{p.x - h, p.y + h, 0, colour, u0, v0},
                                      {p.x + h, p.y + h, 0, colour, u1, v0},
                                      {p.x - h, p.y - h, 0, colour, u0, v1},
                                      {p.x + h, p.y - h, 0, colour, u1, v1}};
            std::vector<float>& list = lists[e.slot / GM_MAP_MARKER_ATLAS_CELLS];
            for (const auto& v : quad)
                list.insert(list.end(), v, v + 6);
        }
        for (size_t i = 0; i < atlases.size(); ++i) {
            GmMapMarkerAtlas& a = atlases[i];
            if (a.geometry)
                continue;
            // One quad is 4 vertices of 6 floats, so 24 floats. An atlas has at most 16 quads, and
            // 64 vertices fit 16-bit indices easily.
            const u32 quads = u32(lists[i].size() / 24);
            std::vector<u16> indices;
            for (u32 q = 0; q < quads; ++q)
                for (u16 k : {0, 1, 2, 2, 1, 3})
                    indices.push_back(u16(q * 4 + k));
            a.quads = quads;
            if (quads)
                a.geometry = gr.geosetCreate(quads * 4, 0x109, lists[i].data(), u32(indices.size()), indices.data(), 0);
        }
        // The device offers no way to swap one part's geometry: the atlas
        // model is made anew from every atlas.
        rebuild = true;
    }
    // Refresh also sets this flag when it adds an atlas. The step must come after the geometry
    // pass, since it gathers the handles made there.
    if (rebuild) {
        HandleCloseSafe(model);
        model = nullptr;
        std::vector<HGrGeoset> geosets;
        std::vector<HGrMaterial> materials;
        for (const GmMapMarkerAtlas& a : atlases)
            if (a.geometry && a.material) {
                // Both lists grow together, so part i pairs geometry i with material i; an atlas
                // lacking either is left out.
                geosets.push_back(a.geometry);
                materials.push_back(a.material);
            }
        if (!geosets.empty()) {
            model = gr.modelCreate(u32(geosets.size()), geosets.data(), materials.data());
            if (model)
                gr.modelSetLayer(model, 6);
            GmMapLayerSetIdentity(model);
        }
        ++modelBuilds;
        rebuild = false;
    }
    // The agent view's focus and the client's marker table follow different
    // messages: a focused marker the client no longer has gets no highlight.
    highlightOn = false;
    const u32 focus = GmMapWindowReadersInUse().focusMarker();
    ChCliMarkerInfo info{};
    if (highlight && focus && GmMapWindowReadersInUse().marker(focus, &info)) {
        const GmMapVec p = PointOf(info);
        // The transform is built on the world stack, handed to the model and popped again, so the
        // stack is left as it was found.
        gr.transPush(GR_TRANS_WORLD);
        gr.transIdentity(GR_TRANS_WORLD);
        const float at[3] = {p.x, p.y, 0};
        gr.transTranslate(GR_TRANS_WORLD, at);
        // A unit quad scaled by 32 / zoom covers the same area as an icon with a half side of 16 /
        // zoom.
        const float s = kHighlightSize / m_window->camera->GetZoom();
        const float scale[3] = {s, s, s}, none[3] = {0, 0, 0};
        gr.transScaleOffset(GR_TRANS_WORLD, scale, none);
        gr.modelSetTransform(highlight, 0);
        gr.transPop(GR_TRANS_WORLD, 1);
        highlightOn = true;
    }
}

// Returns 0 for no hit, which is free to mean that because Refresh refuses marker 0. Positions are
// read from the client at the time of the call, not from the geometry.
u32 CMapLayerMarkers::Pick(float u, float v) const {
    GmMapLayerPick pick(m_window->camera, u, v, kPickReach);
    for (const GmMapMarkerEntry& e : entries) {
        ChCliMarkerInfo info{};
        if (!e.id || !e.shown || !GmMapWindowReadersInUse().marker(e.id, &info))
            continue;
        const GmMapVec p = PointOf(info);
        if (pick.Nearer(p))
            pick.Take(p, e.id);
    }
    return pick.found;
}

u32 CMapLayerMarkers::OnMouseDown(const FrMouseMsg* msg) {
    const u32 marker = Pick(msg->x, msg->y);
    if (!marker)
        return 0;
    // The click is sent only while observing, but a hit on a marker is reported as taken either
    // way.
    if (GmMapWindowReadersInUse().observing())
        GmMapLayerReadersInUse()->sendMarkerClick(marker);
    return 1;
}

void CMapLayerMarkers::OnHover(const FrMouseMsg* msg) {
    const u32 marker = Pick(msg->x, msg->y);
    if (marker == hovered)
        return;
    ChCliMarkerInfo info{};
    const bool known = marker && GmMapWindowReadersInUse().marker(marker, &info);
    // A marker without a known label passes null, which clears the tip and sets hovered back to 0.
    GmMapLayerHoverTip(m_window, msg, marker, known ? reinterpret_cast<const TextWord*>(info.label) : nullptr,
                       &hovered);
}

void CMapLayerMarkers::OnEvent(u32 id, FrParam data) {
    // The event data is the marker number itself, not a pointer to it.
    if (id == GM_MAP_EVENT_MARKER)
        Refresh(u32(data));
}

void CMapLayerMarkers::OnZoomChanged() {
    // The old model stays in use until Update replaces it. The highlight needs nothing here, as
    // its scale is worked out at each Update.
    for (GmMapMarkerAtlas& a : atlases) {
        HandleCloseSafe(a.geometry);
        a.geometry = nullptr;
    }
}

void CMapLayerMarkers::Draw() {
    if (!model && !highlightOn)
        return;
    HGrModel models[2];
    u32 count = 0;
    // The highlight goes in ahead of the icons; Draw keeps this order when it submits them.
    if (highlightOn)
        models[count++] = highlight;
    if (model)
        models[count++] = model;
    GmMapLayerApplyView(m_window->camera, count, models);
    FrGr().deviceRenderModels(nullptr, count, models, 0);
}
