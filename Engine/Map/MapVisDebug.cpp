// The visibility debug view: built from the visibility state after a query,
// drawn by the map's render when the debug detail is on.
#include "Engine/Map/MapVisDebug.h"

#include <cfloat>
#include <cmath>

#include "Engine/Graphics/GrBuild.h"
#include "Engine/Graphics/GrMaterial.h"
#include "Engine/Graphics/GrModel.h"
#include "Engine/Graphics/GrTex.h"
#include "Engine/Image/ImgFmt.h"
#include "Engine/Image/ImgMem.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Map/PostProc.h"

namespace {

constexpr u32 N = MAP_VIS_CELLS;
constexpr u32 P = MAP_VIS_DEBUG_PICTURE;
// Unsigned arithmetic, so N must not be smaller than P; otherwise the offset wraps to a huge cell
// number.
constexpr u32 kPictureOffset = (N - P) / 2;  // window cells left out on each side
// Indexed by what ClassOf returns, so the order must stay hidden, seen, water.
constexpr u32 kColours[3] = {MAP_VIS_DEBUG_HIDDEN, MAP_VIS_DEBUG_SEEN, MAP_VIS_DEBUG_WATER};
// Where the picture sits on the screen, in a unit square.
constexpr float kQuadRect[4] = {0.70f, 0.70f, 0.98f, 0.98f};

MapVisDebugView s_view = {};

void Close(HandleRecord** h) {
    HandleCloseSafe(*h);
    *h = nullptr;
}

// 0 hidden, 1 seen, 2 water seen; before frustum clipping, as the sweep left it.
u32 ClassOf(u32 column, u32 row) {
    // Layer 1 is tested first, so a cell marked in both layers counts as water.
    if (MapVisLayerBit(1, column, row))
        return 2;
    return MapVisLayerBit(0, column, row) ? 1 : 0;
}

// Rejects NaN, infinities and -FLT_MAX in either height, so that no such value reaches a box
// corner or the shade range.
bool OnMap(float top, float bottom) {
    return std::isfinite(top) && std::isfinite(bottom) && top != -FLT_MAX && bottom != -FLT_MAX;
}

void AddBox(TArray<GrBuildVertex>* v, TArray<u16>* idx, const float lo[3], const float hi[3]) {
    // Six faces, four corners each, so every face keeps its own normal.
    static const struct {
        // Corners are listed so that triangles 0-1-2 and 2-1-3 cover the face. The first face, {0,
        // 2, 4, 6}, has bit 0 clear throughout, so x is lo[0] at all four.
        float n[3];
        u8 corners[4];  // bit 0 x, bit 1 y, bit 2 z from hi
    } kFaces[6] = {
        {{-1, 0, 0}, {0, 2, 4, 6}}, {{1, 0, 0}, {1, 5, 3, 7}}, {{0, -1, 0}, {0, 4, 1, 5}},
        {{0, 1, 0}, {2, 3, 6, 7}},  {{0, 0, -1}, {0, 1, 2, 3}}, {{0, 0, 1}, {4, 6, 5, 7}},
    };
    for (const auto& f : kFaces) {
        // Indices are 16 bits wide. BuildColumns adds at most 32 x 32 boxes of 24 vertices, 24576
        // in all, so base fits; a much larger MAP_VIS_DEBUG_CELLS would overflow it.
        const u16 base = u16(v->Count());
        for (u32 k = 0; k < 4; ++k) {
            const u8 c = f.corners[k];
            GrBuildVertex x = {c & 1 ? hi[0] : lo[0], c & 2 ? hi[1] : lo[1], c & 4 ? hi[2] : lo[2],
                               f.n[0], f.n[1], f.n[2], float(k & 1), float(k >> 1)};
            v->Push(x);
        }
        const u16 quad[6] = {base, u16(base + 1), u16(base + 2), u16(base + 2), u16(base + 1),
                             u16(base + 3)};
        for (u16 i : quad)
            idx->Push(i);
    }
}

// Sorts the cells around the camera into one vertex list per class, since each model is built with
// a single material and so a single colour.
void BuildColumns(const MapVisState& st) {
    TArray<GrBuildVertex> vertices[3];
    TArray<u16> indices[3];
    const i32 half = i32(MAP_VIS_DEBUG_CELLS / 2);
    const float cell = MAP_VIS_CELL_SIZE;
    // With half = 16 this covers camera - 16 to camera + 15, so the camera cell is not quite in
    // the middle.
    for (i32 r = st.cameraRow - half; r < st.cameraRow + half; ++r)
        for (i32 c = st.cameraColumn - half; c < st.cameraColumn + half; ++c) {
            // The cell numbers stay signed until here: near the window's edge they can be
            // negative, which a cast to u32 would turn into huge columns.
            if (c < 0 || r < 0 || c >= i32(N) || r >= i32(N))
                continue;
            float top, bottom;
            MapVisGetCell(u32(c), u32(r), &top, &bottom);
            if (!OnMap(top, bottom))
                continue;
            // The window's origin counts in steps of 96 units from the map's edges, the cells in
            // MAP_VIS_CELL_SIZE. Rows run south, so they lower the north coordinate.
            const float west = st.mapWest + float(st.originColumn) * 96.0f + float(c) * cell;
            const float north = st.mapNorth - float(st.originRow) * 96.0f - float(r) * cell;
            const float lo[3] = {west, north - cell, std::fmin(top, bottom)};
            const float hi[3] = {west + cell, north, std::fmax(top, bottom)};
            const u32 k = ClassOf(u32(c), u32(r));
            AddBox(&vertices[k], &indices[k], lo, hi);
        }
    for (u32 k = 0; k < 3; ++k) {
        // A box has 6 x 4 = 24 vertices, so this gives back the number of cells.
        s_view.columnCounts[k] = vertices[k].Count() / 24;
        if (!vertices[k].Count())
            continue;
        HGrMaterial material = GrBuildColorMaterialDefault(kColours[k]);
        s_view.columns[k] = GrBuildModelFromVertices(vertices[k].Count(), vertices[k].Ptr(),
                                                     indices[k].Count(), indices[k].Ptr(), material);
        HandleClose(material);
    }
}

// Clamps each part to 0..1 and rounds it to its bit width: 0.5 in green is 31.5 of 63 and becomes
// 32.
u16 Pack565(float r, float g, float b) {
    auto q = [](float x, u32 bits) {
        const float m = float((1u << bits) - 1);
        return u32(std::lround(std::fmin(std::fmax(x, 0.0f), 1.0f) * m));
    };
    return u16(q(r, 5) << 11 | q(g, 6) << 5 | q(b, 5));
}

void BuildPicture(const MapVisState& st) {
    // Ground shade by the cells' lowest surface over the picture; heights grow downward.
    float high = FLT_MAX, low = -FLT_MAX;
    for (u32 j = 0; j < P; ++j)
        for (u32 i = 0; i < P; ++i) {
            float top, bottom;
            MapVisGetCell(i + kPictureOffset, j + kPictureOffset, &top, &bottom);
            if (!OnMap(top, bottom))
                continue;
            high = std::fmin(high, bottom);
            low = std::fmax(low, bottom);
        }
    // Flat ground, or a picture with no cell on the map, would make the span zero or negative; 1
    // keeps the division below defined.
    const float span = low > high ? low - high : 1.0f;
    s_view.pixels.SetCount(P * P);
    for (u32 j = 0; j < P; ++j)
        for (u32 i = 0; i < P; ++i) {
            const u32 c = i + kPictureOffset, r = j + kPictureOffset;
            float top, bottom;
            MapVisGetCell(c, r, &top, &bottom);
            u16 pixel = 0;  // off the map: black
            if (i32(c) == st.cameraColumn && i32(r) == st.cameraRow) {
                pixel = 0xFFFF;
            } else if (OnMap(top, bottom)) {
                // With high 10 and low 30, a cell at 20 gets 0.35 + 0.65 * 10 / 20 = 0.675. The
                // lowest ground keeps 0.35, so its class colour still shows.
                const float b = 0.35f + 0.65f * (low - bottom) / span;  // higher is brighter
                switch (ClassOf(c, r)) {
                case 0: pixel = Pack565(0.6f * b, 0.2f * b, 0.2f * b); break;
                case 1: pixel = Pack565(0.3f * b, b, 0.3f * b); break;
                default: pixel = Pack565(0.3f * b, 0.5f * b, b); break;
                }
            }
            s_view.pixels[j * P + i] = pixel;
        }
    ImgLevelTable level = reinterpret_cast<u8*>(s_view.pixels.Ptr());
    // The texture copies the pixels: ours stay for the tests.
    s_view.texture = GrTextureCreate(&level, IMG_FMT_RGB565, ImgSize{P, P}, 1, GR_TEX_LEVELS);
    const u32 op = 0;
    HGrMaterial material =
        GrMaterialCreate(1, &s_view.texture, &op, nullptr, nullptr, nullptr, 0, 0);
    s_view.quad = GrBuildQuadModel(kQuadRect, 1, 0.0f, material);
    HandleClose(material);
}

}  // namespace

void MapVisDebugFree() {
    for (HandleRecord*& h : s_view.columns)
        Close(&h);
    for (u32& n : s_view.columnCounts)
        n = 0;
    Close(&s_view.quad);
    Close(&s_view.texture);
    s_view.pixels.Truncate(0);
}

void MapVisDebugDraw() {
    // Freeing comes first so that the early returns leave an empty view and not the columns of an
    // older query.
    MapVisDebugFree();
    if (!MapVisHasMasks())
        return;
    const MapVisState& st = *MapVisGetState();
    if (st.cameraColumn < 0)
        return;
    BuildColumns(st);
    BuildPicture(st);
}

void MapVisDebugRender(u32 pass, TArray<HandleRecord*>* list) {
    if (pass == 0) {
        for (HandleRecord* h : s_view.columns)
            if (h)
                list->Push(h);
        return;
    }
    if (!s_view.quad)
        return;
    list->Push(s_view.quad);
    PostProcBindUnitView(s_view.quad);
}

const MapVisDebugView* MapVisDebugGet() {
    return &s_view;
}
