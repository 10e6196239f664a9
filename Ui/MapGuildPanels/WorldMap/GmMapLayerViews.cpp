// The map window's picture layers: the map's own picture in whole-map mode,
// the continent's map view otherwise.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Base/os/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Client/Char/ChCliQuest.h"
#include "Engine/Graphics/GrTrans.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/UiTip.h"
#include "Ui/MapGuildPanels/WorldMap/GmMapLayers.h"
#include "Ui/MapGuildPanels/WorldMap/GmMapRecord.h"

namespace {

// Provides the two background layers, the view, pick and tip helpers that the marker and observer
// layers use too, and the factory for layers. The image layer cuts its picture into tiles once,
// when constructed, and afterwards updates just the shade at the map's edge. The region layer
// drives a map view: it is set up once, given the camera's rectangle at each Update and adjusted
// by events in between. The image works in graphics space with y negated, while the region's view
// takes map pixels unchanged.
constexpr u32 kEventExplored = 0x1000008d;
constexpr u32 kEventRegions = 0x100000ca;
constexpr u32 kEventQuestClear = 0x10000149;
constexpr u32 kEventQuestGone = 0x1000014b;
constexpr u32 kQuestEvents[] = {0x10000147, 0x1000014a, 0x1000014c, 0x1000014d};
constexpr u32 kWholeMapFlag = 0x40000;
// World units turned into map pixels, the unit in which the explored area is refreshed.
constexpr float kExploredReach = 5000.0f / GM_MAP_WORLD_PER_PIXEL;
constexpr float kImageEdge = 32.0f;
// A picture wider or taller than this many tiles is not a map picture.
constexpr u32 kImageTileLimit = 64;

const ConstMissionRecord* LayerMapRecord() {
    const GmMapWindowReaders& r = GmMapWindowReadersInUse();
    const u32 map = r.mapId();
    // Returns null when there is no current map, so callers must test the record before reading
    // it.
    return map < GM_MAP_NONE ? r.mapRecord(map) : nullptr;
}

GmMapRectF ClampBoundsGraphics(const CMapWindowCamera* camera) {
    const GmMapRectF c = GmMapClampRectF(camera);
    // Negating y also swaps its ends: 100 to 300 becomes -300 to -100, and y0 remains the smaller.
    return {c.x0, -c.y1, c.x1, -c.y0};
}

// Touching edges count as inside, so a camera that has not moved passes the test.
bool Inside(const GmMapRectF& inner, const GmMapRectF& outer) {
    return outer.x0 <= inner.x0 && inner.x1 <= outer.x1 && outer.y0 <= inner.y0 && inner.y1 <= outer.y1;
}

// Returns null if either the texture or the material fails; otherwise the caller must close the
// material.
HGrMaterial TileMaterial(const u8* blocks) {
    const FrGraphicsOps& gr = FrGr();
    HGrTexture texture = gr.textureCreate(FR_GR_FORMAT_DXT1, GM_MAP_IMAGE_TILE, GM_MAP_IMAGE_TILE, 1, 32, blocks);
    if (!texture)
        return nullptr;
    u32 op = 7, stage = 410;
    HGrMaterial material = gr.materialCreate(1, &texture, &op, &stage, nullptr, nullptr, 992, 0);
    HandleClose(texture);
    return material;
}

}  // namespace

void GmMapLayerApplyView(CMapWindowCamera* camera, u32 count, const HGrModel* models) {
    if (!count)
        return;
    // Needs to run before the models are rendered, as the layers' Draw methods do. Both transform
    // stacks are pushed and popped, so a layer's view does not leak into later drawing.
    const GmMapView view = GmMapApplyView(camera);
    const FrGraphicsOps& gr = FrGr();
    gr.transPush(GR_TRANS_PROJECTION);
    gr.transPush(GR_TRANS_CAMERA);
    gr.transIdentity(GR_TRANS_CAMERA);
    const float shift[3] = {view.translate.x, view.translate.y, 0};
    gr.transTranslate(GR_TRANS_CAMERA, shift);
    gr.transIdentity(GR_TRANS_PROJECTION);
    const FrRect ortho{0, 0, view.size.x, view.size.y};
    gr.transOrtho(GR_TRANS_PROJECTION, &ortho, 1);
    // The models must receive the view here, while the camera and projection are still on the
    // stacks.
    gr.modelsSetView(count, models);
    gr.transPop(GR_TRANS_CAMERA, 1);
    gr.transPop(GR_TRANS_PROJECTION, 1);
}

// For models whose vertices are already in graphics space. Null is accepted, so callers can pass a
// creation result unchecked.
void GmMapLayerSetIdentity(HGrModel model) {
    if (!model)
        return;
    const FrGraphicsOps& gr = FrGr();
    gr.transPush(GR_TRANS_WORLD);
    gr.transIdentity(GR_TRANS_WORLD);
    gr.modelSetTransform(model, 0);
    gr.transPop(GR_TRANS_WORLD, 1);
}

GmMapLayerPick::GmMapLayerPick(const CMapWindowCamera* camera, float u, float v, float reach) {
    const GmMapVec pixel = GmMapFramePointToPixel(camera, u, v);
    m_at = {pixel.x, -pixel.y};
    // The limit starts at the reach, in map pixels and squared: a reach of 13 at zoom 0.5 is 26,
    // stored as 676.
    m_best = reach / camera->GetZoom();
    m_best *= m_best;
}

void GmMapLayerHoverTip(CMapWindow* window, const FrMouseMsg* msg, u32 item, const TextWord* label, u32* hovered) {
    // The caller's hovered value doubles as the sign that a tip is up, so it is set only with a
    // usable label, and the tip is cleared only if it was set.
    if (item && label && label[0]) {
        *hovered = item;
        // The size counts the terminating word as well and is given in bytes.
        FrFrameSetTip(window->frame, 0, UiTipProc, label, (TextCodedLen(label) + 1) * sizeof(TextWord));
        const GmMapVec size = window->camera->viewSize;
        // Mouse positions run from -1 to 1 with y upwards. The middle of an 800 by 600 view gives
        // 400 + 32 = 432 and -300 - 32 = -332, so y is counted down from the top as a negative
        // number.
        FrFrameSetTipPlacement(window->frame, 10, 10, {(msg->x + 1) / 2 * size.x + 32, (msg->y - 1) / 2 * size.y - 32});
    } else if (*hovered) {
        *hovered = 0;
        FrFrameClearTip(window->frame);
    }
}

// ---------------------------------------------------------------- image

CMapLayerImage::CMapLayerImage(CMapWindowCamera* camera) : m_camera(camera) {
    const ConstMissionRecord* m = LayerMapRecord();
    const u32 file = m ? GmMapRecImageFile(*m) : 0;
    std::vector<u8> blocks;
    u32 width = 0, height = 0;
    if (file && GmMapLayerReadersInUse()->dxt1Picture(file, &blocks, &width, &height) && width && height) {
        // Rounds up, so a single pixel past a whole tile takes another one. The 64-bit sum keeps a
        // very large width from wrapping to a small count.
        const u32 across = u32((u64(width) + GM_MAP_IMAGE_TILE - 1) / GM_MAP_IMAGE_TILE);
        const u32 down = u32((u64(height) + GM_MAP_IMAGE_TILE - 1) / GM_MAP_IMAGE_TILE);
        if (across > kImageTileLimit || down > kImageTileLimit) {
            LogPrintfA(2, "GmMapWindow: map picture %u of %u x %u pixels is too large", file, width, height);
        } else {
            std::vector<HGrMaterial> materials;
            std::vector<u8> tile(GM_MAP_DXT1_TILE_BYTES);
            // One failed tile ends both loops, and no model is made rather than one with holes.
            bool complete = true;
            for (u32 row = 0; row < down && complete; ++row)
                for (u32 column = 0; column < across && complete; ++column) {
                    HGrMaterial material = nullptr;
                    // Tiles are cut row by row, and the materials are handed to the model in that
                    // order.
                    if (GmMapCutDxt1Tile(blocks.data(), blocks.size(), width, height, column, row, tile.data()))
                        material = TileMaterial(tile.data());
                    complete = material != nullptr;
                    if (material)
                        materials.push_back(material);
                }
            if (complete) {
                const float w = float(across * GM_MAP_IMAGE_TILE), h = float(down * GM_MAP_IMAGE_TILE);
                // The model spans whole tiles, so it can be larger than the picture. It runs from
                // y = 0 down to -h, matching the negated map pixels.
                image = GmMapTiledModelCreate({0, -h, w, 0}, across, down, GM_MAP_IMAGE_TILE, GM_MAP_IMAGE_TILE,
                                              false, materials.data());
            } else {
                LogPrintfA(2, "GmMapWindow: map picture %u could not be cut into tiles", file);
            }
            // Runs whether or not a model was made, as the layer keeps no tile handles of its own.
            for (HGrMaterial material : materials)
                HandleClose(material);
            GmMapLayerSetIdentity(image);
            if (image) {
                columns = across;
                rows = down;
            }
        }
    }
    // Creates the edge shade at once, so Draw can use it before the first regular Update.
    Update(0);
}

CMapLayerImage::~CMapLayerImage() {
    HandleCloseSafe(image);
    HandleCloseSafe(edge);
    HandleCloseSafe(edgeGeometry);
}

void CMapLayerImage::Update(float) {
    const float z = m_camera->GetZoom();
    // The visible size in map pixels: a view 800 wide at zoom 0.5 shows 1600.
    const float w = m_camera->viewSize.x / z, h = m_camera->viewSize.y / z;
    const GmMapVec c = m_camera->current;
    const GmMapRectF v{c.x - w / 2, -c.y - h / 2, c.x + w / 2, -c.y + h / 2};
    // The shade stays as it is while the view lies within the rectangle it was last made for, so
    // zooming in on the spot costs nothing.
    if (edge && Inside(v, shading))
        return;
    shading = v;
    const GmMapRectF b = ClampBoundsGraphics(m_camera);
    // Later passes change the geometry in place and keep the model; only the first creates both.
    if (edge)
        GmMapEdgeShadeUpdate(edgeGeometry, b, v, kImageEdge);
    else {
        edge = GmMapEdgeShadeCreate(b, v, kImageEdge, &edgeGeometry);
        GmMapLayerSetIdentity(edge);
    }
}

void CMapLayerImage::Draw() {
    if (!image)
        return;
    // The shade may be missing, in which case the count leaves its null entry out.
    HGrModel models[2] = {image, edge};
    const u32 count = edge ? 2 : 1;
    GmMapLayerApplyView(m_camera, count, models);
    FrGr().deviceRenderModels(nullptr, count, models, 0);
}

// ---------------------------------------------------------------- region

CMapLayerRegion::CMapLayerRegion(CMapWindowCamera* camera) : m_camera(camera) {
    // A map with no place on its continent has nothing around it to show:
    // its view would sit at the continent's corner with its bounds turned
    // inside out.
    ready = !GmMapRegionIsEmpty(camera->region) && GmMapViewInit(&view, camera->world, 0);
    // Update, OnEvent and both draw methods test ready and do nothing for such a map.
    if (!ready)
        return;
    const GmMapRectU& r = camera->region;
    GmMapViewSetRegion(&view, r.x0, r.y0, r.x1, r.y1);
    const GmMapRectF c = GmMapClampRectF(camera);
    GmMapViewSetBounds(&view, c.x0, c.y0, c.x1, c.y1);
    const ConstMissionRecord* m = LayerMapRecord();
    // The trail needs a nonzero instance type and a map record without the whole-map flag.
    const bool trail = GmMapWindowReadersInUse().instanceType() != 0 && m && !(GmMapRecFlags(*m) & kWholeMapFlag);
    GmMapViewSetTrail(&view, trail);
    GmMapViewSetDetail(&view, 1.0f);
    GmMapViewSetAlpha(&view, 1.0f);
    u32 quest = 0, map = GM_MAP_NONE;
    ChCliMarkerPos marker{};
    // A quest that is already active is read here, so it shows without waiting for a quest event.
    if (GmMapLayerReadersInUse()->activeQuest(&quest, &marker, &map))
        ShowQuest(quest, {marker.x, marker.y});
}

CMapLayerRegion::~CMapLayerRegion() { GmMapViewDestroy(&view); }

void CMapLayerRegion::ShowQuest(u32 quest, GmMapVec world) {
    // An unset position is passed on unconverted, since the conversion would turn the marker value
    // into an ordinary point. Only x is tested for it.
    const GmMapVec q = world.x != GM_MAP_UNSET ? GmMapWorldToPixel(m_camera->region, world) : world;
    GmMapViewSetQuest(&view, i32(quest), {GM_MAP_UNSET, GM_MAP_UNSET}, q);
}

void CMapLayerRegion::Update(float dt) {
    if (!ready)
        return;
    const float z = m_camera->GetZoom();
    GmMapVec size{m_camera->viewSize.x / z, m_camera->viewSize.y / z};
    GmMapVec c = m_camera->current;
    // FitView may change both the size and the centre, so the rectangle is worked out after it.
    m_camera->FitView(&size, &c);
    const float x0 = c.x - size.x / 2, y0 = c.y - size.y / 2, x1 = c.x + size.x / 2, y1 = c.y + size.y / 2;
    GmMapViewSetVisibleRect(&view, x0, y0, x1, y1);
    GmMapViewSetViewRect(&view, x0, y0, x1, y1);
    GmMapViewSetPlayer(&view, m_camera->follow);
    GmMapViewStep(&view, dt);
}

void CMapLayerRegion::OnEvent(u32 id, FrParam data) {
    if (!ready)
        return;
    if (id == kEventExplored) {
        const GmMapVec p = m_camera->follow;
        // Refreshes just a square round the follow point, not the whole map.
        GmMapViewRefreshExplored(&view, p.x - kExploredReach, p.y - kExploredReach, p.x + kExploredReach,
                                 p.y + kExploredReach);
        return;
    }
    if (id == kEventRegions) {
        // The hook is optional; without it the event is simply used up.
        if (GmMapViewHooksInUse()->frontierBuild)
            GmMapViewHooksInUse()->frontierBuild(&view);
        return;
    }
    // This event and the two above are handled before the payload test, because they do not read
    // the payload.
    if (id == kEventQuestClear) {
        GmMapViewClearQuest(&view);
        return;
    }
    const auto* e = reinterpret_cast<const u32*>(data);
    if (!e)
        return;
    if (id == kEventQuestGone) {
        // Another quest's end must not wipe the one on show.
        if (view.quest == i32(e[0]))
            GmMapViewClearQuest(&view);
        return;
    }
    if (std::find(std::begin(kQuestEvents), std::end(kQuestEvents), id) == std::end(kQuestEvents))
        return;
    u32 active = 0, map = GM_MAP_NONE;
    ChCliMarkerPos marker{};
    // While the client reports an active quest, events about other quests are ignored. If it
    // reports none, the event's own quest is shown.
    if (GmMapLayerReadersInUse()->activeQuest(&active, &marker, &map) && active != e[0])
        return;
    float x, y;
    // Words 1 and 2 hold the bits of two floats, so they are copied rather than converted.
    std::memcpy(&x, &e[1], 4);
    std::memcpy(&y, &e[2], 4);
    ShowQuest(e[0], {x, y});
}

void CMapLayerRegion::Draw() {
    if (ready)
        GmMapViewDraw(&view);
}

void CMapLayerRegion::DrawOverlay() {
    if (ready)
        GmMapViewDrawOverlay(&view);
}

// ---------------------------------------------------------------- kinds

CMapLayer* GmMapLayerCreate(u32 kind, CMapWindow* window) {
    // The layers come from new, so the caller owns the result. An unknown kind yields a plain
    // layer instead of null.
    switch (kind) {
        case GM_MAP_LAYER_IMAGE:
            return new CMapLayerImage(window->camera);
        case GM_MAP_LAYER_REGION:
            return new CMapLayerRegion(window->camera);
        case GM_MAP_LAYER_HERO_FLAGS:
            return new CMapLayerHeroFlags(window);
        case GM_MAP_LAYER_MARKERS:
            return new CMapLayerMarkers(window);
        case GM_MAP_LAYER_OBSERVER:
            return new CMapLayerObserver(window);
        default:
            return new CMapLayer;  // no such kind: draws and takes nothing
    }
}
