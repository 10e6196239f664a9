// The continent map view: building its models, stepping and drawing them.
#include "Ui/MapGuildPanels/WorldMap/GmMapView.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

#include "Base/os/File.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Handle.h"
#include "Engine/AgentView/AvTrail.h"
#include "Engine/Graphics/GrTrans.h"
#include "Engine/Image/ImgFmt.h"
#include "Text/ConstWorld.h"
#include "Ui/MapGuildPanels/WorldMap/GmMapFrontier.h"
#include "Ui/MapGuildPanels/WorldMap/GmMapTiles.h"

namespace {

constexpr u32 kOverlayTwoFiles[2] = {78881, 78880};
constexpr u32 kOverlaySecondFile = 72304;
constexpr u32 kOverlayThirdFile = 72168;
constexpr u32 kTrailFile = 66630;
constexpr u32 kMarkerFile = 111829;
constexpr u32 kQuadFormat = 0x101;
// Also caps the cells of one tiled model (256 x 256) and the tile span that
// GmMapViewSetVisibleRect computes.
constexpr u32 kGridLimit = 256;    // cells a side of any grid
constexpr u32 kFogLimit = 4096;    // texels a side of a fog texture
// 16384 quads of 4 vertices make 65536 vertices, so the highest index is 65535, the last one a u16
// can hold.
constexpr u32 kTrailQuads = 16384;  // 16-bit indices
constexpr float kTrailCellPixels = AV_TRAIL_CELL / GM_MAP_WORLD_PER_PIXEL;
// Two triangles over the corner order QuadVertices writes: top left, top right, bottom left,
// bottom right. The two must change together.
constexpr u16 kQuadIndices[6] = {0, 1, 2, 2, 1, 3};

// Worlds above 6 give file 0, which OpenFileTexture turns into a null texture; a background cell
// then falls back to black.
u32 GmMapViewTileFile(u32 level, u32 world, u32 x, u32 y) {
    return world <= 6 ? ConstWorldMapTile(level, world, x, y) : 0;
}

const GmMapViewHooks kGmMapViewDefaultHooks = {
    GmMapViewTileFile, AvGetTrailGrid,  GmMapTilesStep,     GmMapTilesTouch,
    GmMapTilesAdd,     GmMapFogCompute, GmMapFrontierBuild, GmMapFrontierModels,
};
// One table shared by all views. It is never null, because GmMapViewSetHooks puts the defaults
// back for a null argument, but single entries may be null and are tested before most calls.
const GmMapViewHooks* s_gmMapViewHooks = &kGmMapViewDefaultHooks;
const GmMapViewHooks& Hooks() { return *s_gmMapViewHooks; }

// Both coordinates must be finite; a point with one non-finite coordinate counts as unset.
bool IsSet(GmMapVec p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// Rounds down, so 0.5 gives 127 and only a full 1.0 gives 255; values outside 0 to 1 are clamped
// before the cast.
u8 AlphaByte(float a) { return static_cast<u8>(std::clamp(std::floor(a * 255.0f), 0.0f, 255.0f)); }

// File 0 means no picture and gives null. Otherwise the caller owns the returned handle and has to
// close it.
HGrTexture OpenFileTexture(u32 file, u32 flags) {
    if (!file)
        return nullptr;
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(file, name);
    return FrGr().textureOpenFile(name, flags);
}

// A one-stage material; the texture reference stays the caller's.
HGrMaterial StageMaterial(HGrTexture texture, u32 op, u32 stage, u32 flags, u32 sort) {
    if (!texture)
        return nullptr;
    return FrGr().materialCreate(1, &texture, &op, &stage, nullptr, nullptr, flags, sort);
}

// The texture is closed as soon as the material exists, so the material's own hold on it is what
// keeps it alive. A missing file gives a null material.
HGrMaterial FileMaterial(u32 file, u32 op, u32 stage, u32 flags, u32 sort) {
    HGrTexture t = OpenFileTexture(file, 0);
    HGrMaterial m = StageMaterial(t, op, stage, flags, sort);
    HandleCloseSafe(t);
    return m;
}

// Vertices are five floats each: x, y, z, u, v. The material stays the caller's, while the geoset
// is closed here and lives on through the model. A null material gives a null model, so callers
// can chain without checks.
HGrModel QuadModel(const float v[20], HGrMaterial material) {
    if (!material)
        return nullptr;
    const FrGraphicsOps& gr = FrGr();
    HGrGeoset g = gr.geosetCreate(4, kQuadFormat, v, 6, kQuadIndices, 0);
    HGrModel m = g ? gr.modelCreate(1, &g, &material) : nullptr;
    HandleCloseSafe(g);
    return m;
}

// Graphics y points up, so y1 is the top edge and takes v0, which sets the picture upright.
void QuadVertices(float v[20], float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1) {
    const float q[20] = {x0, y1, 0, u0, v0, x1, y1, 0, u1, v0, x0, y0, 0, u0, v1, x1, y0, 0, u1, v1};
    std::copy(q, q + 20, v);
}

// The whole continent's quad, taking the material's reference.
HGrModel ContinentQuad(const CMapView* v, HGrMaterial material) {
    float q[20];
    const float w = float(v->gridA[0]) * 512.0f, h = float(v->gridA[1]) * 512.0f;
    // Map y runs down and graphics y up, so the continent lies between -h and 0. The v range is
    // scaled by the side ratio to keep texels square: a grid of 8 x 6 tiles ends at v = 0.75.
    QuadVertices(q, 0, -h, w, 0, 0, 0, 1, float(v->gridA[1]) / float(v->gridA[0]));
    HGrModel m = QuadModel(q, material);
    HandleCloseSafe(material);
    return m;
}

void SetTextureTransform(HGrModel model, u32 stage, float scale, float offsetX, float offsetY) {
    if (!model)
        return;
    const FrGraphicsOps& gr = FrGr();
    // The model takes its texture matrix from the top of the stack, so the matrix is built on a
    // pushed entry and popped again, leaving the stack as it was found.
    gr.transPush(GR_TRANS_TEXTURE);
    gr.transIdentity(GR_TRANS_TEXTURE);
    const float s[3] = {scale, scale, 1}, o[3] = {offsetX, offsetY, 0};
    gr.transScaleOffset(GR_TRANS_TEXTURE, s, o);
    gr.modelSetTextureTransform(model, stage);
    gr.transPop(GR_TRANS_TEXTURE, 1);
}

void SetColour(HGrModel model, u8 a, bool allBytes) {
    if (!model)
        return;
    // With allBytes the colour bytes follow the alpha down, so at 0 all four bytes are 0. Without
    // it the colour stays white and only the alpha byte fades.
    const u8 c = allBytes ? a : 255;
    const u8 colour[4] = {c, c, c, a};
    FrGr().modelSetColor(model, colour);
}

// Null models are skipped here, so anything that failed to build simply drops out of the draw. The
// list takes no reference of its own.
void Add(CMapView* v, HGrModel m) {
    if (m)
        v->list.push_back(m);
}

// Records the list length as the end of a group, which starts where the last one ended. With ends
// {1} and 3 models listed it pushes 3, a group of models 1 and 2. A group with nothing in it is
// not recorded, so no render call gets a count of 0.
void EndGroup(CMapView* v) {
    const u32 last = v->groupEnds.size() ? v->groupEnds[v->groupEnds.size() - 1] : 0;
    if (v->list.size() > last)
        v->groupEnds.push_back(u32(v->list.size()));
}

// Must run after each change of bounds or shading, since the edge vertices are computed from both.
void Rebuild(CMapView* v) {
    if (!v->edgeGeometry)
        return;
    GmMapRectF b;
    float w;
    GmMapViewEdgeParams(v, &b, &w);
    GmMapEdgeShadeUpdate(v->edgeGeometry, b, v->shading, w);
}

void ReleaseModel(HGrModel* m) {
    HandleCloseSafe(*m);
    *m = nullptr;
}

void BuildOverlays(CMapView* v) {
    const FrGraphicsOps& gr = FrGr();
    if (v->full) {
        HGrTexture t[2] = {OpenFileTexture(kOverlayTwoFiles[0], 0), OpenFileTexture(kOverlayTwoFiles[1], 0)};
        // Both pictures are needed for the two-stage material; if one is missing the overlay stays
        // null and is left out of the draw.
        if (t[0] && t[1]) {
            const u32 ops[2] = {7, 7}, stages[2] = {3610, 3610};
            // Both stages read the same coordinate set but have a texture transform each, which
            // lets GmMapViewStep scroll them separately.
            const i32 coords[2] = {0, 0}, transforms[2] = {0, 1};
            v->overlayTwo = ContinentQuad(v, gr.materialCreate(2, t, ops, stages, coords, transforms, 992, 0));
        }
        HandleCloseSafe(t[0]);
        HandleCloseSafe(t[1]);
        v->overlaySecond = ContinentQuad(v, FileMaterial(kOverlaySecondFile, 15, 3610, 0, 0));
    }
    v->overlayThird = ContinentQuad(v, FileMaterial(kOverlayThirdFile, 15, 3610, 0, 0));
    // The quad's u runs 0 to 1 over the full width, so this scale sets how much of the map one
    // texture unit covers. For a grid of 8 x 16 tiles it is 4096 / 192 = 21.33, and one unit spans
    // 192 map pixels.
    const float s = float(std::min(v->gridA[0], v->gridA[1])) * 512.0f / 192.0f;
    SetTextureTransform(v->overlayThird, 0, s, 0, 0);
}

HGrMaterial BlackMaterial() {
    u32 black[16];
    std::fill(black, black + 16, 0xFF000000u);
    HGrTexture t = FrGr().textureCreate(FR_GR_FORMAT_ARGB8888, 4, 4, 1, 0, black);
    HGrMaterial m = StageMaterial(t, 7, 410, 992, 0);
    HandleCloseSafe(t);
    return m;
}

// One material a cell; a cell without its own picture shows black. Returns
// false when not even the black one could be made.
bool CellMaterials(std::vector<HGrMaterial>* out, u32 count, HGrMaterial (*make)(CMapView*, u32), CMapView* v) {
    // Made only when the first cell lacks a picture, then shared. Each such cell gets its own
    // duplicated reference, because TiledFromMaterials closes one handle per cell.
    HGrMaterial black = nullptr;
    for (u32 i = 0; i < count; ++i) {
        HGrMaterial m = make(v, i);
        if (!m) {
            if (!black)
                black = BlackMaterial();
            if (!black)
                break;
            m = HandleDup(black);
        }
        out->push_back(m);
    }
    HandleCloseSafe(black);
    return out->size() == count;
}

HGrModel TiledFromMaterials(const CMapView* v, u32 columns, u32 rows, u32 tile, bool overlap,
                            std::vector<HGrMaterial>& materials, bool complete) {
    // The materials are closed whether or not a model came out, also after an incomplete build.
    // The vector still holds the dead handles afterwards, so it has to be cleared before it is
    // used again.
    const GmMapRectF r{0, -float(v->gridA[1]) * 512.0f, float(v->gridA[0]) * 512.0f, 0};
    HGrModel m = complete ? GmMapTiledModelCreate(r, columns, rows, tile, tile, overlap, materials.data()) : nullptr;
    for (HGrMaterial h : materials)
        HandleClose(h);
    return m;
}

HGrMaterial BackgroundCell(CMapView* v, u32 i) {
    // Cells are numbered row by row: with 4 columns, cell 6 is column 2 of row 1.
    const u32 file = Hooks().tileFile(1, v->world, i % v->gridB[0], i / v->gridB[0]);
    HGrTexture t = OpenFileTexture(file, 48);
    HGrMaterial m = StageMaterial(t, 7, 410, 992, 0);
    HandleCloseSafe(t);
    return m;
}

HGrMaterial FogCell(CMapView* v, u32 i) {
    const FrGraphicsOps& gr = FrGr();
    HGrTexture fog = gr.textureCreateEmpty(IMG_FMT_DXT3, v->fogSize, v->fogSize, 1, 368);
    if (!fog)
        return nullptr;
    // The file's picture is copied into a texture of the view's own, which can then be written to
    // as explored cells change. Without a source file the cell still keeps its texture.
    if (HGrTexture source = OpenFileTexture(Hooks().tileFile(2, v->world, i % v->gridC[0], i / v->gridC[0]), 2)) {
        const FrGrPoint at{0, 0};
        gr.textureBlt(fog, &at, source, 0);
        HandleClose(source);
    }
    // The view keeps this reference until GmMapViewDestroy. The position in the list is how a fog
    // patch finds its texture, so cells must be made in row order.
    v->fogTextures.push_back(fog);
    return StageMaterial(fog, 7, 410, 0, 0);
}

void BuildMarkers(CMapView* v) {
    const FrGraphicsOps& gr = FrGr();
    HGrMaterial m = FileMaterial(kMarkerFile, 7, 2458, 992, 0);
    float q[20];
    // A unit quad centred on the origin, so that GmMapViewDrawOverlay can scale and turn it about
    // its middle.
    QuadVertices(q, -0.5f, -0.5f, 0.5f, 0.5f, 0, 0, 1, 1);
    for (GmMapViewMarker& marker : v->markers) {
        marker.quad = QuadModel(q, m);
        if (marker.quad) {
            // Hidden until GmMapViewSetQuest finds a set point for the marker.
            gr.modelSetVisible(marker.quad, 0);
            gr.modelSetLayer(marker.quad, 6);
        }
    }
    HandleCloseSafe(m);
}

void BuildTrail(CMapView* v) {
    const FrGraphicsOps& gr = FrGr();
    // The view holds on to the dynaset beside the model, because RebuildTrail refills it in place
    // each time the trail changes.
    v->trailGeometry = gr.dynasetCreate(kQuadFormat);
    HGrMaterial m = FileMaterial(kTrailFile, 7, 402, 992, 15);
    if (v->trailGeometry && m) {
        v->trail = gr.modelCreate(1, &v->trailGeometry, &m);
        if (v->trail)
            gr.modelSetLayer(v->trail, 6);
    }
    HandleCloseSafe(m);
}

// Negates y and swaps the two edges so that y0 stays the smaller: {0, 0, 100, 50} becomes {0, -50,
// 100, 0}.
GmMapRectF ToGraphics(float x0, float y0, float x1, float y1) { return {x0, -y1, x1, -y0}; }

// Exact comparison is enough, since it only decides whether the edge geometry has to be computed
// again.
bool RectsEqual(const GmMapRectF& a, const GmMapRectF& b) {
    return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}

void RebuildTrail(CMapView* v, const u16* grid, u32 columns, u32 rows) {
    std::vector<float> vertices;
    std::vector<u16> indices;
    const GmMapRectU& rg = v->region;
    for (u32 i = 0; i < rows; ++i)
        for (u32 j = 0; j < columns && indices.size() / 6 < kTrailQuads; ++j) {
            const u16 c = grid[u64(i) * columns + j];
            if (!c)
                continue;
            // A nonzero cell packs the point's place inside the cell: bits 0 to 5 across and bits
            // 6 to 11 up, each 0 to 63. A value of 63 gives fx = 1 and fy = 0, the cell's lower
            // right corner. The top four bits do not move the point.
            const float fx = float(c & 63) / 63.0f, fy = float((c >> 6) & 63) / 63.0f;
            const float x = float(rg.x0) + (float(j) + fx) * kTrailCellPixels;
            // Grid rows count upwards from the region's lower edge y1, while map y grows
            // downwards, hence the subtraction.
            const float y = float(rg.y1) - (float(i) + fy) * kTrailCellPixels;
            float q[20];
            // Each point becomes a square of 8 x 8 map pixels centred on it, with y negated for
            // graphics space.
            QuadVertices(q, x - 4, -y - 4, x + 4, -y + 4, 0, 0, 1, 1);
            const u16 base = static_cast<u16>(vertices.size() / 5);
            vertices.insert(vertices.end(), q, q + 20);
            for (u16 k : kQuadIndices)
                indices.push_back(static_cast<u16>(base + k));
        }
    const FrGraphicsOps& gr = FrGr();
    const u32 n = u32(vertices.size() / 5);
    if (void* out = gr.dynasetLockVertices(v->trailGeometry, n)) {
        std::copy(vertices.begin(), vertices.end(), static_cast<float*>(out));
        // The bounding box handed over is the whole continent, not one measured from the points.
        const GmMapRectF g = ToGraphics(v->continent.x0, v->continent.y0, v->continent.x1, v->continent.y1);
        const float low[3] = {g.x0, g.y0, 0}, high[3] = {g.x1, g.y1, 0};
        gr.dynasetUnlockVertices(v->trailGeometry, low, high);
    }
    gr.dynasetSetIndices(v->trailGeometry, u32(indices.size()), indices.data());
    ++v->trailBuilds;
}

// Rebuilds the trail only when the player's trail cell differs from the one last built for. The
// stored cell starts at -1, which no clamped cell can equal, so the first call with a grid always
// builds.
void UpdateTrail(CMapView* v) {
    if (!v->trailOn || !v->trail)
        return;
    u32 columns = 0, rows = 0;
    const u16* grid = Hooks().trailGrid(&columns, &rows);
    if (!grid || !columns || !rows)
        return;
    const GmMapRectU& rg = v->region;
    // Map pixels from the region's lower left corner, turned into world units and then into cells,
    // the inverse of the step RebuildTrail uses.
    const double cx = (double(v->player.x) - rg.x0) * GM_MAP_WORLD_PER_PIXEL / AV_TRAIL_CELL;
    const double cy = (double(rg.y1) - v->player.y) * GM_MAP_WORLD_PER_PIXEL / AV_TRAIL_CELL;
    // Clamping happens in double before the cast, since casting an out-of-range value to an
    // integer is undefined. A non-finite position falls to cell 0.
    const i64 cell[2] = {std::isfinite(cx) ? i64(std::clamp(cx, 0.0, double(columns - 1))) : 0,
                         std::isfinite(cy) ? i64(std::clamp(cy, 0.0, double(rows - 1))) : 0};
    if (cell[0] == v->trailCell[0] && cell[1] == v->trailCell[1])
        return;
    v->trailCell[0] = cell[0];
    v->trailCell[1] = cell[1];
    RebuildTrail(v, grid, columns, rows);
}

// Gives the models an orthographic view of the view rectangle, one unit a map pixel, and restores
// both matrix stacks.
void ApplyView(const CMapView* v, u32 count, const HGrModel* models) {
    const FrGraphicsOps& gr = FrGr();
    gr.transPush(GR_TRANS_PROJECTION);
    gr.transPush(GR_TRANS_CAMERA);
    gr.transIdentity(GR_TRANS_CAMERA);
    // Moves the rectangle's lower left corner to the origin. For a view of {1000, 500, 1800, 1100}
    // the shift is {-1000, 1100}, so map point (1000, 1100), at graphics y -1100, lands on (0, 0)
    // of an 800 x 600 area.
    const float shift[3] = {-v->view.x0, v->view.y1, 0};
    gr.transTranslate(GR_TRANS_CAMERA, shift);
    gr.transIdentity(GR_TRANS_PROJECTION);
    const FrRect ortho{0, 0, v->viewSize.x, v->viewSize.y};
    gr.transOrtho(GR_TRANS_PROJECTION, &ortho, 1);
    gr.modelsSetView(count, models);
    gr.transPop(GR_TRANS_CAMERA, 1);
    gr.transPop(GR_TRANS_PROJECTION, 1);
}

void FogPass(CMapView* v, float x) {
    // At full fog GmMapViewDraw has skipped its detail branch, so the background under the fog has
    // not been listed yet and joins this group.
    if (x == 1.0f)
        Add(v, v->background);
    const u8 a = AlphaByte(x * v->alpha);
    SetColour(v->fog, a, false);
    Add(v, v->fog);
    EndGroup(v);
    // Hands the overlay over to marker 1 at the fog's alpha, replacing what the detail branch
    // chose before.
    v->chosen = 1;
    v->chosenAlpha = a;
}

}  // namespace

const GmMapViewHooks* GmMapViewDefaultHooks() { return &kGmMapViewDefaultHooks; }
// Only the pointer is kept, so the table must outlive its use. Null brings the defaults back.
void GmMapViewSetHooks(const GmMapViewHooks* hooks) { s_gmMapViewHooks = hooks ? hooks : &kGmMapViewDefaultHooks; }
const GmMapViewHooks* GmMapViewHooksInUse() { return s_gmMapViewHooks; }

HGrModel GmMapTiledModelCreate(const GmMapRectF& r, u32 columns, u32 rows, u32 tileWidth, u32 tileHeight,
                               bool overlap, const HGrMaterial* materials) {
    const u64 cells = u64(columns) * rows;
    // The product is taken in 64 bits, so large counts cannot wrap past the limit; zero cells or
    // zero tile sides would lead to divisions by zero below.
    if (!cells || cells > u64(kGridLimit) * kGridLimit || !tileWidth || !tileHeight)
        return nullptr;
    const FrGraphicsOps& gr = FrGr();
    // Map pixels per texel, taken from the width alone and used for both axes.
    const float p = (r.x1 - r.x0) / (float(columns) * float(tileWidth));
    // With overlap, neighbouring tiles share their border texel, so each advances one texel less
    // than its size. A 512 tile at 4 map pixels a texel covers 511 x 4 = 2044, and the whole grid
    // ends short of r by one texel a column.
    const float ov = overlap ? 1.0f : 0.0f;
    const float w = (float(tileWidth) - ov) * p, h = (float(tileHeight) - ov) * p;
    // Half a texel in from each side, so sampling runs from the first texel's centre to the last
    // one's and does not reach past the picture's border.
    const float u0 = 0.5f / float(tileWidth), v0 = 0.5f / float(tileHeight);
    std::vector<HGrGeoset> geosets;
    for (u32 row = 0; row < rows; ++row)
        for (u32 col = 0; col < columns; ++col) {
            float q[20];
            const float x = r.x0 + float(col) * w, top = r.y1 - float(row) * h;
            QuadVertices(q, x, top - h, x + w, top, u0, v0, 1 - u0, 1 - v0);
            HGrGeoset g = gr.geosetCreate(4, kQuadFormat, q, 6, kQuadIndices, 0);
            if (!g)
                break;
            geosets.push_back(g);
        }
    // The model pairs geosets with materials by position, so a single failed geoset means no model
    // at all. The geosets are closed either way.
    HGrModel m = geosets.size() == cells ? gr.modelCreate(u32(cells), geosets.data(), materials) : nullptr;
    for (HGrGeoset g : geosets)
        HandleClose(g);
    return m;
}

void GmMapEdgeShadeGeometry(const GmMapRectF& b, const GmMapRectF& v, float w, float out[80], u16 indices[48]) {
    // The centres of the first and last rows of the 32-texel ramp, where it holds 255 and 0. The
    // shade is therefore full on the border of b and outside it, and fades to nothing w inside.
    constexpr float e = 1.0f / 64, g = 63.0f / 64;
    // Points 0 to 11 are the border of b with its line w further in; points 12 to 15 are the
    // corners of the outer rectangle v.
    const float pts[16][3] = {
        {b.x0, b.y1, e},     {b.x0 + w, b.y1, g}, {b.x0, b.y0, e},     {b.x0 + w, b.y0, g},
        {b.x1 - w, b.y1, g}, {b.x1, b.y1, e},     {b.x1 - w, b.y0, g}, {b.x1, b.y0, e},
        {b.x0, b.y1 - w, g}, {b.x1, b.y1 - w, g}, {b.x0, b.y0 + w, g}, {b.x1, b.y0 + w, g},
        {v.x0, v.y1, e},     {v.x1, v.y1, e},     {v.x0, v.y0, e},     {v.x1, v.y0, e},
    };
    for (u32 i = 0; i < 16; ++i) {
        const float q[5] = {pts[i][0], pts[i][1], 0, pts[i][2], pts[i][2]};
        std::copy(q, q + 5, out + i * 5);
    }
    // Eight quads: first the four fading strips along the left, right, top and bottom of b, which
    // overlap at the corners, then four filling the space between b and v.
    static const u16 kTriangles[48] = {0,  1, 3, 0,  3,  2,  4,  5,  7, 4, 7, 6, 0,  5, 9,  0, 9, 8,  10, 11, 7,  10, 7,  2,
                                       12, 0, 2, 12, 2, 14, 13, 15, 5, 5, 15, 7, 12, 13, 5, 12, 5, 0, 14, 2,  15, 2,  7, 15};
    std::copy(kTriangles, kTriangles + 48, indices);
}

void GmMapEdgeShadeUpdate(HGrDynaset geometry, const GmMapRectF& b, const GmMapRectF& v, float w) {
    if (!geometry)
        return;
    float vertices[80];
    u16 indices[48];
    GmMapEdgeShadeGeometry(b, v, w, vertices, indices);
    const FrGraphicsOps& gr = FrGr();
    if (void* out = gr.dynasetLockVertices(geometry, 16)) {
        std::copy(vertices, vertices + 80, static_cast<float*>(out));
        // The bounding box is the union of both rectangles, because b may reach beyond v.
        const float low[3] = {std::min(b.x0, v.x0), std::min(b.y0, v.y0), 0};
        const float high[3] = {std::max(b.x1, v.x1), std::max(b.y1, v.y1), 0};
        gr.dynasetUnlockVertices(geometry, low, high);
    }
    gr.dynasetSetIndices(geometry, 48, indices);
}

// On success the caller owns both the model and the dynaset in *geometry, which later updates
// need. On failure both are null.
HGrModel GmMapEdgeShadeCreate(const GmMapRectF& b, const GmMapRectF& v, float w, HGrDynaset* geometry) {
    const FrGraphicsOps& gr = FrGr();
    *geometry = nullptr;
    u8 ramp[32 * 32];
    for (u32 i = 0; i < 32; ++i)
        std::fill(ramp + i * 32, ramp + i * 32 + 32, static_cast<u8>(255 - 255 * i / 31));
    HGrTexture t = gr.textureCreate(IMG_FMT_L8, 32, 32, 1, 0, ramp);
    HGrMaterial m = StageMaterial(t, 15, 154, 992, 15);
    HandleCloseSafe(t);
    HGrDynaset g = m ? gr.dynasetCreate(kQuadFormat) : nullptr;
    HGrModel model = g ? gr.modelCreate(1, &g, &m) : nullptr;
    HandleCloseSafe(m);
    if (!model) {
        HandleCloseSafe(g);
        return nullptr;
    }
    GmMapEdgeShadeUpdate(g, b, v, w);
    *geometry = g;
    return model;
}

void GmMapViewEdgeParams(const CMapView* v, GmMapRectF* b, float* w) {
    // Pulls the border in by 4 map pixels for each background tile past the first on the longer
    // side: a 4 x 3 grid gives 12.
    const float k = 4.0f * (float(std::max(v->gridB[0], v->gridB[1])) - 1.0f);
    *b = {v->bounds.x0 + k, v->bounds.y0 + k, v->bounds.x1 - k, v->bounds.y1 - k};
    const GmMapRectF c = ToGraphics(v->continent.x0, v->continent.y0, v->continent.x1, v->continent.y1);
    // Strict comparison: rectangles that merely touch do not overlap and get the narrow 16-pixel
    // fade instead of 85.
    const bool overlap = std::max(c.x0, v->bounds.x0) < std::min(c.x1, v->bounds.x1) &&
                         std::max(c.y0, v->bounds.y0) < std::min(c.y1, v->bounds.y1);
    *w = overlap ? 85.0f : 16.0f;
}

// Overwrites the view without releasing anything, so a view that already holds models must go
// through GmMapViewDestroy first. Returns false, with no models built, when the world has no
// record or a grid side is outside 1 to 256. A picture or model that cannot be made does not fail
// the call.
bool GmMapViewInit(CMapView* v, u32 world, u32 full) {
    *v = CMapView{};
    v->world = world;
    v->full = full;
    v->firstTouch = 1;
    v->quest = -1;
    v->alpha = v->detail = v->scale = 1.0f;
    // No real cell is negative, so the first trail update cannot be skipped.
    v->trailCell[0] = v->trailCell[1] = -1;
    for (GmMapViewMarker& m : v->markers)
        m.point = {GM_MAP_UNSET, GM_MAP_UNSET};
    const ConstWorldRecord* rec = GmMapWindowReadersInUse().worldRecord(world);
    if (!rec)
        return false;
    const i32 dims[6] = {rec->width0, rec->height0, rec->width1, rec->height1, rec->width2, rec->height2};
    // Must come before the grids are used: later code divides by their sides and multiplies them
    // in 32 bits.
    for (i32 d : dims)
        if (d <= 0 || u32(d) > kGridLimit)
            return false;
    v->gridA[0] = u32(rec->width0), v->gridA[1] = u32(rec->height0);
    v->gridB[0] = u32(rec->width1), v->gridB[1] = u32(rec->height1);
    v->gridC[0] = u32(rec->width2), v->gridC[1] = u32(rec->height2);
    // Texels a side of one fog texture, at one texel for 8 map pixels. A grid A width of 32 tiles
    // with 2 fog columns gives 32 x 512 / 8 / 2 = 1024.
    v->fogSize = v->gridA[0] * 512 / 8 / v->gridC[0];
    v->continent = {float(rec->originX), float(rec->originY), float(rec->width), float(rec->height)};
    v->shading = v->bounds = ToGraphics(v->continent.x0, v->continent.y0, v->continent.x1, v->continent.y1);

    BuildOverlays(v);
    GmMapRectF b;
    float w;
    GmMapViewEdgeParams(v, &b, &w);
    v->edge = GmMapEdgeShadeCreate(b, v->shading, w, &v->edgeGeometry);

    std::vector<HGrMaterial> cells;
    bool complete = CellMaterials(&cells, v->gridB[0] * v->gridB[1], BackgroundCell, v);
    v->background = TiledFromMaterials(v, v->gridB[0], v->gridB[1], 512, true, cells, complete);

    // A fog texture holds whole 4 x 4 blocks, and the device takes only
    // power-of-two sides: a world record asking for another gets no fog.
    if (v->fogSize >= 4 && v->fogSize <= kFogLimit && std::has_single_bit(v->fogSize)) {
        // TiledFromMaterials has closed the background's handles, so they must go before the fog's
        // are added.
        cells.clear();
        complete = CellMaterials(&cells, v->gridC[0] * v->gridC[1], FogCell, v);
        // Runs once the fog textures exist, as CellMaterials has just made them.
        if (Hooks().fogCompute)
            Hooks().fogCompute(v);
        v->fog = TiledFromMaterials(v, v->gridC[0], v->gridC[1], v->fogSize, false, cells, complete);
    }
    if (Hooks().frontierBuild)
        Hooks().frontierBuild(v);
    BuildTrail(v);
    BuildMarkers(v);
    // Everything but the markers stands in map pixels as built.
    const FrGraphicsOps& gr = FrGr();
    gr.transPush(GR_TRANS_WORLD);
    gr.transIdentity(GR_TRANS_WORLD);
    for (HGrModel m : {v->background, v->overlayTwo, v->overlaySecond, v->overlayThird, v->edge, v->trail, v->fog})
        if (m)
            gr.modelSetTransform(m, 0);
    gr.transPop(GR_TRANS_WORLD, 1);
    // A step of zero time puts the scrolling overlays' texture transforms in place before the
    // first draw.
    GmMapViewStep(v, 0);
    return true;
}

// Releases what the view owns, including the tile cache and the frontier. Models, dynasets and
// lists are nulled or emptied, so no closed handle stays behind in them.
void GmMapViewDestroy(CMapView* v) {
    HGrModel* models[] = {&v->background, &v->overlayTwo, &v->overlaySecond, &v->overlayThird, &v->edge,
                          &v->trail,      &v->fog,        &v->markers[0].quad, &v->markers[1].quad};
    for (HGrModel* m : models)
        ReleaseModel(m);
    HandleCloseSafe(v->edgeGeometry);
    HandleCloseSafe(v->trailGeometry);
    v->edgeGeometry = v->trailGeometry = nullptr;
    GmMapTilesDestroy(v);
    GmMapFrontierRelease(v);
    for (size_t i = 0; i < v->fogTextures.size(); ++i)
        HandleClose(v->fogTextures[i]);
    v->fogTextures.clear();
    v->list.clear();
    v->groupEnds.clear();
}

void GmMapViewStep(CMapView* v, float dt) {
    v->time += dt;
    if (Hooks().tilesStep)
        Hooks().tilesStep(v, dt);
    if (v->full) {
        const float t = v->time, c = float(std::min(v->gridA[0], v->gridA[1])) / 12.0f;
        // The two stages of this overlay differ in scale and speed, so its patterns drift against
        // each other. After 10 s stage 0 has moved by 0.1 of the texture and stage 1 by 0.05.
        SetTextureTransform(v->overlayTwo, 0, c, -0.01f * t, 0.01f * t);
        SetTextureTransform(v->overlaySecond, 0, 3 * c, -0.01f * t, 0.01f * t);
        SetTextureTransform(v->overlayTwo, 1, 1.5f * c, -0.005f * t, 0.005f * t);
    }
    GmMapViewMarker& quest = v->markers[1];
    if (IsSet(quest.point)) {
        // An eighth of pi radians a second, one full turn in 16 s. The wrap adds at most one turn
        // a step.
        quest.angle -= dt * 0.3926991f;
        if (quest.angle < 0)
            quest.angle += 6.2831853f;
    }
}

void GmMapViewSetVisibleRect(CMapView* v, float x0, float y0, float x1, float y1) {
    const float w = x1 - x0, h = y1 - y0;
    if (!std::isfinite(w) || !std::isfinite(h) || !std::isfinite(x0) || !std::isfinite(y0))
        return;
    // Sizes within 0.01 of the last count as unchanged, so rounding noise while panning does not
    // recompute the span.
    if (std::fabs(w - v->visibleSize.x) > 0.01f || std::fabs(h - v->visibleSize.y) > 0.01f) {
        v->visibleSize = {w, h};
        // The extra tile covers a rectangle that is not aligned to the grid: 1000 pixels give 2 +
        // 1 = 3, and from x = 500 to 1500 it does touch columns 0, 1 and 2.
        v->span[0] = u32(std::clamp(std::ceil(w / 512.0f) + 1.0f, 1.0f, float(kGridLimit)));
        v->span[1] = u32(std::clamp(std::ceil(h / 512.0f) + 1.0f, 1.0f, float(kGridLimit)));
    }
    // Floor rather than truncation, so x0 = -10 falls in column -1 and not 0. The clamp keeps the
    // cast in range.
    v->origin[0] = i32(std::clamp(std::floor(x0 / 512.0f), -65536.0f, 65536.0f));
    v->origin[1] = i32(std::clamp(std::floor(y0 / 512.0f), -65536.0f, 65536.0f));
    if (Hooks().tilesTouch)
        Hooks().tilesTouch(v);
    // Cleared only after the hook has run, so the hook can still tell the first call from later
    // ones.
    v->firstTouch = 0;
}

// The hook acts only as a switch here; the work goes straight to GmMapTilesRefresh.
void GmMapViewRefreshExplored(CMapView* v, float x0, float y0, float x1, float y1) {
    // Without the fog hook the fog stays as its files drew it.
    if (Hooks().fogCompute)
        GmMapTilesRefresh(v, x0, y0, x1, y1);
}

void GmMapViewSetViewRect(CMapView* v, float x0, float y0, float x1, float y1) {
    v->view = {x0, y0, x1, y1};
    v->viewSize = {x1 - x0, y1 - y0};
    const GmMapRectF g = ToGraphics(x0, y0, x1, y1);
    // The shaded area only grows here, to cover every view rectangle seen since the bounds were
    // last set; a view inside it costs no rebuild.
    const GmMapRectF s{std::min(v->shading.x0, g.x0), std::min(v->shading.y0, g.y0), std::max(v->shading.x1, g.x1),
                       std::max(v->shading.y1, g.y1)};
    if (!RectsEqual(s, v->shading)) {
        v->shading = s;
        Rebuild(v);
    }
}

void GmMapViewSetBounds(CMapView* v, float x0, float y0, float x1, float y1) {
    const GmMapRectF g = ToGraphics(x0, y0, x1, y1);
    if (RectsEqual(g, v->bounds))
        return;
    // Drops the growth from earlier view rectangles; the next GmMapViewSetViewRect widens the
    // shading again if needed.
    v->bounds = v->shading = g;
    Rebuild(v);
}

void GmMapViewSetRegion(CMapView* v, u32 x0, u32 y0, u32 x1, u32 y1) { v->region = {x0, y0, x1, y1}; }

void GmMapViewSetPlayer(CMapView* v, GmMapVec player) {
    // A player at (0, 0) counts as not placed yet. The first real position sets the quest again,
    // because the arrow's angle depends on where the player stands.
    const bool wasUnset = v->player.x == 0 && v->player.y == 0;
    v->player = player;
    if (wasUnset)
        GmMapViewSetQuest(v, v->quest, v->markers[0].point, v->markers[1].point);
}

void GmMapViewSetQuest(CMapView* v, i32 quest, GmMapVec point0, GmMapVec point1) {
    v->quest = quest;
    v->markers[0].point = point0;
    v->markers[1].point = point1;
    GmMapViewMarker& arrow = v->markers[0];
    arrow.angle = 0;
    // Without a target or a region there is no direction to take, and the arrow keeps angle 0.
    if (IsSet(point0) && !GmMapRegionIsEmpty(v->region)) {
        const GmMapVec r = {(float(v->region.x0) + float(v->region.x1)) / 2, (float(v->region.y0) + float(v->region.y1)) / 2};
        const GmMapVec toR{point0.x - r.x, point0.y - r.y}, toP{point0.x - v->player.x, point0.y - v->player.y};
        // The arrow points from the region's centre to the target, unless the player is on the far
        // side of it. With centre (100, 100) and target (200, 100), a player at (150, 100) keeps
        // that direction, while one at (300, 100) makes the dot product negative and the arrow
        // points from the player instead.
        const GmMapVec d = toP.x * toR.x + toP.y * toR.y >= 0 ? toR : toP;
        // Map y runs down, so it is negated to get an angle with y up.
        arrow.angle = std::atan2(-d.y, d.x);
    }
    const FrGraphicsOps& gr = FrGr();
    for (u32 i = 0; i < 2; ++i) {
        GmMapViewMarker& m = v->markers[i];
        if (!m.quad)
            continue;
        gr.modelSetVisible(m.quad, IsSet(m.point) ? 1 : 0);
        gr.transPush(GR_TRANS_TEXTURE);
        gr.transIdentity(GR_TRANS_TEXTURE);
        // Both markers share one picture: marker 0 shows its right half and marker 1 its left.
        const float s[3] = {0.5f, 1, 1}, o[3] = {i == 0 ? 0.5f : 0.0f, 0, 0};
        gr.transScaleOffset(GR_TRANS_TEXTURE, s, o);
        gr.modelSetTextureTransform(m.quad, 0);
        gr.transPop(GR_TRANS_TEXTURE, 1);
    }
}

void GmMapViewClearQuest(CMapView* v) { GmMapViewSetQuest(v, -1, {GM_MAP_UNSET, GM_MAP_UNSET}, {GM_MAP_UNSET, GM_MAP_UNSET}); }

void GmMapViewSetAlpha(CMapView* v, float alpha) {
    ASSERT(alpha >= 0 && alpha <= 1);
    v->alpha = alpha;
}

void GmMapViewSetDetail(CMapView* v, float detail) {
    ASSERT(detail >= 0 && detail <= 1);
    v->detail = detail;
}

void GmMapViewSetScale(CMapView* v, float scale) { v->scale = scale; }

void GmMapViewSetTrail(CMapView* v, bool on) { v->trailOn = on ? 1 : 0; }

// Collects the models back to front in groups, then renders each group in its own call. It also
// leaves the marker choice and its alpha for GmMapViewDrawOverlay, which has to run afterwards.
void GmMapViewDraw(CMapView* v) {
    UpdateTrail(v);
    v->list.clear();
    v->groupEnds.clear();
    const float d = v->detail;
    const u8 a = AlphaByte(v->alpha);
    SetColour(v->background, a, false);
    if (d != 0) {
        Add(v, v->background);
        // The tiles go out in a call of their own: within one call the render
        // list orders equal depths by stage-program id, and those ids are
        // reused as windows close and open, which could put the background
        // over the tiles.
        EndGroup(v);
        // The fourth root brings the tiles in early: a detail of 0.0625 already gives 0.5.
        const float x = std::pow(d, 0.25f);
        if (Hooks().tilesAdd)
            Hooks().tilesAdd(v, x);
        EndGroup(v);
        // Marker 0 is chosen when it has a point, but below full detail the FogPass that follows
        // switches to marker 1.
        v->chosen = IsSet(v->markers[0].point) ? 0 : 1;
        v->chosenAlpha = AlphaByte(x * v->alpha);
        if (d < 1)
            FogPass(v, 1 - d);
    } else {
        FogPass(v, 1);
    }
    if (Hooks().frontierModels) {
        std::vector<HGrModel> frontier;
        Hooks().frontierModels(v, &frontier);
        for (size_t i = 0; i < frontier.size(); ++i) {
            SetColour(frontier[i], a, false);
            Add(v, frontier[i]);
        }
        EndGroup(v);
    }
    // These overlays follow the detail, down to fully faded at detail 0.
    const u8 faded = AlphaByte(v->alpha * d);
    SetColour(v->overlayThird, faded, true);
    Add(v, v->overlayThird);
    EndGroup(v);
    if (v->full) {
        SetColour(v->overlaySecond, faded, true);
        Add(v, v->overlaySecond);
        // Full up to detail 0.75, gone from 0.95 on; at 0.85 it is at half, byte 127 with a view
        // alpha of 1.
        SetColour(v->overlayTwo, AlphaByte(std::clamp(1 - (d - 0.75f) * 5, 0.0f, 1.0f) * v->alpha), false);
        Add(v, v->overlayTwo);
        EndGroup(v);
    }
    if (v->trailOn) {
        SetColour(v->trail, faded, true);
        Add(v, v->trail);
        EndGroup(v);
    }
    SetColour(v->edge, a, true);
    Add(v, v->edge);
    EndGroup(v);

    const FrGraphicsOps& gr = FrGr();
    // The view is set once for the whole list, before the groups are rendered from it.
    if (v->list.size())
        ApplyView(v, u32(v->list.size()), v->list.data());
    // Each stored end is also the start of the next group. Nothing is left over, since an EndGroup
    // follows the last Add.
    u32 first = 0;
    for (size_t i = 0; i < v->groupEnds.size(); ++i) {
        gr.deviceRenderModels(nullptr, v->groupEnds[i] - first, &v->list[first], 0);
        first = v->groupEnds[i];
    }
    v->list.clear();
    v->groupEnds.clear();
}

void GmMapViewDrawOverlay(CMapView* v) {
    // Uses the choice from the last GmMapViewDraw; a chosen marker without a point draws nothing.
    GmMapViewMarker& m = v->markers[v->chosen & 1];
    if (!m.quad || !IsSet(m.point))
        return;
    const FrGraphicsOps& gr = FrGr();
    gr.transPush(GR_TRANS_WORLD);
    gr.transIdentity(GR_TRANS_WORLD);
    const float at[3] = {m.point.x, -m.point.y, 0};
    gr.transTranslate(GR_TRANS_WORLD, at);
    // The unit quad becomes 24 map pixels a side at scale 1.
    const float s = v->scale * 24.0f;
    const float scale[3] = {s, s, s}, none[3] = {0, 0, 0};
    gr.transScaleOffset(GR_TRANS_WORLD, scale, none);
    // A turn about -z by the angle.
    const float c = std::cos(m.angle), n = std::sin(m.angle);
    const float row0[4] = {c, n, 0, 0}, row1[4] = {-n, c, 0, 0}, row2[4] = {0, 0, 1, 0};
    gr.transMultiplyRows(GR_TRANS_WORLD, row0, row1, row2);
    gr.modelSetTransform(m.quad, 0);
    gr.transPop(GR_TRANS_WORLD, 1);
    u32 alpha = v->chosenAlpha;
    // At full detail the marker fades as the player comes within 36 map pixels of it: at distance
    // 18 an alpha of 255 becomes 127, and at 0 it vanishes.
    if (v->detail == 1) {
        const float dx = m.point.x - v->player.x, dy = m.point.y - v->player.y;
        const float dist = std::sqrt(dx * dx + dy * dy);
        if (dist < 36)
            alpha = u32(std::floor(float(alpha) * dist / 36));
    }
    const u8 colour[4] = {255, 255, 255, static_cast<u8>(std::min(alpha, 255u))};
    gr.modelSetColor(m.quad, colour);
    // The marker is not in the draw list, so it needs the view applied on its own.
    ApplyView(v, 1, &m.quad);
    gr.deviceRenderModels(nullptr, 1, &m.quad, 0);
}
