/*
 * Turns footsteps into textured decals draped over the terrain and keeps them in square map cells,
 * each with its own dynamic geometry and model. AvFootprintAdd filters a step, AvFootprintBuild
 * cuts its quad along the terrain grid, FpPack lays the vertices out for the active format, and
 * FpStore copies them into the cell and uploads it. AvFootprintCollect hands out the models around
 * the camera and so keeps those cells from early eviction. All of it shares s_fp, and
 * AvFootprintInitialize must run first because it picks the vertex format and the material.
 */
#include "Engine/AgentView/AvFootprint.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "Base/os/File.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Fifo.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Rand.h"
#include "Engine/AgentView/AvMap.h"
#include "Engine/AgentView/AvTrail.h"
#include "Engine/Graphics/GrDev.h"
#include "Engine/Graphics/GrGeoset.h"
#include "Engine/Graphics/GrMaterial.h"
#include "Engine/Graphics/GrModel.h"
#include "Engine/Graphics/GrTex.h"
#include "Engine/Graphics/GrTrans.h"

namespace {

// Squared distance: 9 means a foot must be at least 3 units from the last recorded one. Comparing
// squares spares a square root.
constexpr float kFpMinStep2 = 9.0f;
constexpr float kFpHalfWidth = 3.5f;
constexpr float kFpHalfLength = 7.0f;
// Cut points carry float error of world coordinates in the thousands: a
// vertex this close to a plane lies on it, or each later cut through a grid
// crossing would add copies of the crossing.
constexpr float kFpOnPlane = 1.0f / 1024.0f;
constexpr float kFpRoot2 = 0.70710677f;
// A stamp wider than this many grid squares is refused before any cutting:
// its pieces could not fit a cell's vertex buffer anyway.
constexpr i32 kFpMaxSquares = 24;

// intensity scales the tangent frame on the shader path; half picks t from 0 to 0.5 when 0, and
// from 0.5 to 1 when 1.
struct FpGround {
    float intensity;
    u32 half;
};
// Indexed by ground type / 4, so type 44 reads row 11: intensity 0.15, half 0. The plain path does
// not read this table.
constexpr FpGround kFpGroundTable[13] = {
    {0.0f, 0}, {1.0f, 0}, {1.0f, 0}, {4.0f, 0}, {4.0f, 0},  {1.0f, 0},  {0.1f, 0},
    {4.0f, 0}, {1.0f, 0}, {1.0f, 0}, {2.0f, 0}, {0.15f, 0}, {4.0f, 1},
};

// Size of one stored print. A cell's indices lie in the same order as its stamps, so a popped
// stamp tells how many indices to erase from the front.
struct FpStamp {
    u32 indexCount;
    u32 vertexCount;
};

// Owns both handles until FpCellDestroy closes them. credit plus the vertex counts of the queued
// stamps equals vertexCount, and FpStore relies on that sum to gather enough vertices before the
// queue runs empty.
struct FpCell {
    i32 cx = 0, cy = 0;
    HandleRecord* geometry = nullptr;
    HandleRecord* model = nullptr;
    Fifo<FpStamp> stamps;
    // Vertices given up by popped stamps and not reused yet. An old stamp can free more than the
    // new one needs; the rest is carried over.
    u32 credit = 0;
    // Starts as 0 to 0 and is only widened, so it contains height 0 and does not shrink when old
    // stamps are dropped.
    float zMin = 0.0f, zMax = 0.0f;
    u32 vertexCount = 0;
    u32 writePos = 0;
    std::vector<u8> vertices;
    std::vector<u16> indices;
};

// A point p is in front when dot(n, p) + d is positive. The normals built here have unit length,
// so the sum is a distance in world units and can be compared with kFpOnPlane.
struct FpPlane {
    float n[3];
    float d;
};

struct FpState {
    u32 shader = 0;
    HandleRecord* material = nullptr;
    float last[3] = {0, 0, 0};
    // Holds the same cells as the vector below: the map finds them by key, the vector keeps the
    // eviction order. A cell has to enter and leave both.
    std::unordered_map<u64, FpCell*> hash;
    std::vector<FpCell*> cells;  // least recently drawn first
    // Builder scratch.
    std::vector<AvFootprintVertex> verts;
    std::vector<u16> out;
    std::vector<FpPlane> planes;
    std::vector<std::vector<u32>> polys;
    std::vector<u32> front, back;
    std::vector<u8> packed;
    std::vector<u32> slots;
};
FpState s_fp;

// The cast to u32 stops a negative cy from sign-extending over cx: (1, -1) gives
// 0x00000001FFFFFFFF.
u64 FpKey(i32 cx, i32 cy) {
    return u64(u32(cx)) << 32 | u32(cy);
}

// Follows the current shader flag, so the flag must not change while cells hold packed vertices of
// the other size.
u32 FpStride() {
    return s_fp.shader ? u32(sizeof(AvFootprintVertexLit)) : u32(sizeof(AvFootprintVertex));
}

// Computes into a temporary first, so out may be the same array as a or b; AvFootprintBuild uses
// that.
void FpCross(const float a[3], const float b[3], float out[3]) {
    const float r[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                        a[0] * b[1] - a[1] * b[0]};
    out[0] = r[0];
    out[1] = r[1];
    out[2] = r[2];
}

// Ground normals default to -z here, so subtracting 1 puts the print one unit off the terrain on
// the side the normal points to.
float FpTerrainZ(float x, float y) {
    const AvGroundPos at = {x, y, 0, nullptr};
    return AvWorld().altitudeAt(&at, 0.0f) - 1.0f;
}

// Splits polygon `poly` by the plane into s_fp.front and s_fp.back; 0 when
// it lies on one side.
u32 FpSplit(const std::vector<u32>& poly, const FpPlane& plane) {
    const u32 m = u32(poly.size());
    float dist[64];
    std::vector<float> heap;
    float* d = dist;
    // Polygons of up to 64 corners use the stack array; a larger one switches to the vector.
    if (m > 64) {
        heap.resize(m);
        d = heap.data();
    }
    u32 anyFront = 0, anyBack = 0;
    for (u32 i = 0; i < m; ++i) {
        const AvFootprintVertex& v = s_fp.verts[poly[i]];
        d[i] = plane.n[0] * v.x + plane.n[1] * v.y + plane.n[2] * v.z + plane.d;
        // A NaN distance fails both tests and counts as behind, just as the side lambda below
        // classes it.
        if (d[i] > kFpOnPlane)
            anyFront = 1;
        else if (!(std::fabs(d[i]) <= kFpOnPlane))
            anyBack = 1;
    }
    if (!anyFront || !anyBack)
        return 0;
    auto side = [](float v) { return v > kFpOnPlane ? 1 : (std::fabs(v) <= kFpOnPlane ? 0 : -1); };
    s_fp.front.clear();
    s_fp.back.clear();
    for (u32 i = 0; i < m; ++i) {
        const u32 j = i + 1 == m ? 0 : i + 1;
        const int si = side(d[i]), sj = side(d[j]);
        // A corner on the plane has side 0 and goes to both halves, so they share it without a new
        // vertex.
        if (si >= 0)
            s_fp.front.push_back(poly[i]);
        if (si <= 0)
            s_fp.back.push_back(poly[i]);
        // Only an edge between the two sides makes a vertex: one from an
        // on-plane vertex would sit on top of it.
        if (si != 0 && sj != 0 && si != sj) {
            // Share of the way from corner i to corner j. Distances of 3 and -1 give 3 / 4 = 0.75.
            // The signs differ here, so the divisor is not zero.
            const float t = d[i] / (d[i] - d[j]);
            const AvFootprintVertex a = s_fp.verts[poly[i]], b = s_fp.verts[poly[j]];
            AvFootprintVertex v;
            v.x = a.x + (b.x - a.x) * t;
            v.y = a.y + (b.y - a.y) * t;
            // On a grid line the cut point lies exactly on it.
            if (plane.n[1] == 0.0f)
                v.x = -plane.d;
            else if (plane.n[0] == 0.0f)
                v.y = -plane.d;
            // The height is sampled again rather than interpolated, so the print bends with the
            // ground at the cut.
            v.z = FpTerrainZ(v.x, v.y);
            v.s = a.s + (b.s - a.s) * t;
            v.t = a.t + (b.t - a.t) * t;
            s_fp.verts.push_back(v);
            const u32 k = u32(s_fp.verts.size() - 1);
            s_fp.front.push_back(k);
            s_fp.back.push_back(k);
        }
    }
    return 1;
}

// The count is taken before the loop: back halves appended on the way already lie behind this
// plane and need no second test. Polygons are reached by index because push_back may move the
// vector's storage.
void FpCutAll(const FpPlane& plane) {
    const size_t n = s_fp.polys.size();
    for (size_t i = 0; i < n; ++i) {
        if (!FpSplit(s_fp.polys[i], plane))
            continue;
        s_fp.polys[i] = s_fp.front;
        s_fp.polys.push_back(s_fp.back);
    }
}

FpCell* FpCellFind(i32 cx, i32 cy) {
    auto it = s_fp.hash.find(FpKey(cx, cy));
    return it == s_fp.hash.end() ? nullptr : it->second;
}

// Removes the cell from the hash but not from s_fp.cells; the caller has to drop that pointer
// itself.
void FpCellDestroy(FpCell* c) {
    s_fp.hash.erase(FpKey(c->cx, c->cy));
    HandleCloseSafe(c->model);
    HandleCloseSafe(c->geometry);
    c->stamps.Free();
    delete c;
}

// Finds the cell or creates it, evicting the front of the list when the limit is reached.
FpCell* FpCellGet(i32 cx, i32 cy) {
    if (FpCell* c = FpCellFind(cx, cy))
        return c;
    auto* c = new FpCell;
    c->cx = cx;
    c->cy = cy;
    c->stamps.SetChunk(16);
    c->model = AvFootprintOpsGet().createCell(
        s_fp.material, s_fp.shader ? AV_FOOTPRINT_FORMAT_SHADER : AV_FOOTPRINT_FORMAT_PLAIN,
        &c->geometry);
    s_fp.hash[FpKey(cx, cy)] = c;
    // Runs before the new cell joins the list, so the cell about to be returned cannot be the one
    // evicted.
    if (s_fp.cells.size() >= AV_FOOTPRINT_MAX_CELLS) {
        FpCellDestroy(s_fp.cells.front());
        s_fp.cells.erase(s_fp.cells.begin());
    }
    s_fp.cells.push_back(c);
    return c;
}

// Fills s_fp.packed with exactly vertexCount * stride bytes, which FpStore then copies. In the lit
// format all vertices of a print share one normal and one tangent frame.
void FpPack(const AvFootprintPiece& piece, const float normal[3]) {
    const u32 stride = FpStride();
    s_fp.packed.resize(size_t(piece.vertexCount) * stride);
    u8* to = s_fp.packed.data();
    for (u32 i = 0; i < piece.vertexCount; ++i, to += stride) {
        const AvFootprintVertex& v = piece.vertices[i];
        if (!s_fp.shader) {
            std::memcpy(to, &v, sizeof v);
            continue;
        }
        AvFootprintVertexLit lit;
        lit.x = v.x;
        lit.y = v.y;
        lit.z = v.z;
        for (u32 k = 0; k < 3; ++k) {
            lit.normal[k] = normal[k];
            lit.tangent[k] = piece.tangent[k];
            lit.bitangent[k] = piece.bitangent[k];
        }
        lit.s = v.s;
        lit.t = v.t;
        std::memcpy(to, &lit, sizeof lit);
    }
}

// Sends the cell's whole vertex and index arrays again, not just the new stamp.
void FpUpload(FpCell* c) {
    const float lo[3] = {float(c->cx) * AV_FOOTPRINT_CELL, float(c->cy) * AV_FOOTPRINT_CELL,
                         c->zMin};
    const float hi[3] = {lo[0] + AV_FOOTPRINT_CELL, lo[1] + AV_FOOTPRINT_CELL, c->zMax};
    AvFootprintOpsGet().upload(c->geometry, c->vertices.data(), c->vertexCount, FpStride(),
                               c->indices.data(), u32(c->indices.size()), lo, hi);
}

void FpStore(FpCell* c, const AvFootprintPiece& piece) {
    const u32 stride = FpStride();
    const u32 v = piece.vertexCount, n = piece.indexCount;
    // While there is room the stamp is appended, and its indices move up by the vertices already
    // there: index 2 becomes 42 in a cell holding 40.
    if (c->vertexCount + v <= AV_FOOTPRINT_CELL_VERTICES) {
        c->vertices.insert(c->vertices.end(), s_fp.packed.begin(), s_fp.packed.end());
        for (u32 i = 0; i < n; ++i)
            c->indices.push_back(u16(piece.indices[i] + c->vertexCount));
        c->vertexCount += v;
    } else {
        // Full: the buffer turns into a ring of its current size and the
        // oldest stamps give their vertices up.
        if (v >= c->vertexCount) {
            LogPrintfA(2, "Footprint of %u vertices does not fit a cell of %u", v, c->vertexCount);
            return;
        }
        ASSERT(c->writePos < c->vertexCount);
        u32 dropped = 0;
        // With credit 3 and v 10, popping stamps of 4 and 6 vertices brings credit to 13; 3 remain
        // after the new stamp is paid for. Since v is below vertexCount, the queue holds enough.
        while (c->credit < v) {
            const FpStamp old = c->stamps.Pop();
            c->credit += old.vertexCount;
            dropped += old.indexCount;
        }
        s_fp.slots.resize(v);
        for (u32 i = 0; i < v; ++i) {
            std::memcpy(&c->vertices[size_t(c->writePos) * stride],
                        &s_fp.packed[size_t(i) * stride],
                        stride);
            // Records where each vertex landed, since a stamp may wrap. Four vertices written from
            // position 98 of 100 take slots 98, 99, 0 and 1, so index 2 becomes 0.
            s_fp.slots[i] = c->writePos;
            c->writePos = c->writePos + 1 == c->vertexCount ? 0 : c->writePos + 1;
        }
        // Triangles of dropped stamps must go as well, or they would be drawn with the vertices of
        // the new print.
        c->indices.erase(c->indices.begin(), c->indices.begin() + dropped);
        for (u32 i = 0; i < n; ++i)
            c->indices.push_back(u16(s_fp.slots[piece.indices[i]]));
        c->credit -= v;
    }
    c->stamps.Push({n, v});
    FpUpload(c);
}

// The device path and the graphics engine as they stand.
const AvFootprintOps kFpDefaults = {
    []() -> u32 {
        if (!GrDeviceExists())
            return 0;
        const u32 caps = GrDeviceGetSetting(nullptr, GR_SET_CAPS);
        // All the needed bits must be set and none of the refused ones; otherwise the plain path
        // is used.
        return (caps & AV_FOOTPRINT_CAPS_NEEDED) == AV_FOOTPRINT_CAPS_NEEDED &&
               !(caps & AV_FOOTPRINT_CAPS_REFUSED);
    },
    [](u32 shader, u32 fileId) -> HandleRecord* {
        char16_t name[FILE_NAME_CHARS];
        HandleRecord* texture =
            AvFileIdToName(fileId, name) ? GrTextureOpenFile(name, 16) : nullptr;
        if (!texture)
            return nullptr;
        HandleRecord* material =
            shader ? AvFootprintShaderMaterial(texture) : AvFootprintPlainMaterial(texture);
        // The local texture handle is closed whether or not a material came out of it.
        HandleClose(texture);
        // A null return for an unsupported shader material is what sends AvFootprintInitialize to
        // the plain one.
        if (material && shader && GrDeviceExists() && !GrDeviceMaterialSupported(nullptr, material)) {
            HandleClose(material);
            return nullptr;
        }
        return material;
    },
    [](HandleRecord* material, u32 format, HandleRecord** geometry) -> HandleRecord* {
        *geometry = GrDynasetCreate(format, 0);
        HGrGeometry part = *geometry;
        HGrModel model = GrModelCreate(1, &part, &material, nullptr, nullptr);
        // The vertices are in world units.
        GrTransPush(GR_TRANS_WORLD);
        // The identity is set between push and pop, so the caller's world transform comes back
        // afterwards.
        GrTransIdentity(GR_TRANS_WORLD);
        GrModelSetTransform(model, 0);
        GrTransPop(GR_TRANS_WORLD, 1);
        return model;
    },
    [](HandleRecord* geometry, const void* vertices, u32 count, u32 stride, const u16* indices,
       u32 indexCount, const float* min, const float* max) {
        void* to = GrDynasetLockVertices(geometry, count);
        if (to && count)
            std::memcpy(to, vertices, size_t(count) * stride);
        GrDynasetUnlockVertices(geometry, min, max);
        GrDynasetSetIndices(geometry, indexCount, indices);
    },
    [](const AvGroundPos* at, float* out) {
        float altitude = 0.0f;
        out[0] = out[1] = 0.0f;
        out[2] = -1.0f;
        // A failed query may have touched out, so the default normal is written again.
        if (at->plane == 0 && !AvWorld().queryAltitude(at, 0.0f, &altitude, out)) {
            out[0] = out[1] = 0.0f;
            out[2] = -1.0f;
        }
    },
};
const AvFootprintOps* s_fpOps = &kFpDefaults;

}  // namespace

HandleRecord* AvFootprintPlainMaterial(HandleRecord* texture) {
    const u32 op = 14, stageFlags = 384;
    // Material flag 4 as well hides the footprints on our device: left out.
    return GrMaterialCreate(1, &texture, &op, &stageFlags, nullptr, nullptr, 64u, 0);
}

HandleRecord* AvFootprintShaderMaterial(HandleRecord* texture) {
    return GrMaterialCreateFromData(kAvFootprintRecord.size, kAvFootprintRecord.bytes, 1, &texture,
                                    0, nullptr, 64u);
}

// Keeps the pointer, not a copy, so the table must outlive its use. Null brings the defaults back.
void AvFootprintInstall(const AvFootprintOps* ops) {
    s_fpOps = ops ? ops : &kFpDefaults;
}

const AvFootprintOps& AvFootprintOpsGet() {
    return *s_fpOps;
}

void AvFootprintInitialize() {
    s_fp.shader = AvFootprintOpsGet().shaderPath() ? 1 : 0;
    s_fp.material = AvFootprintOpsGet().createMaterial(
        s_fp.shader, s_fp.shader ? AV_FOOTPRINT_TEXTURE_SHADER : AV_FOOTPRINT_TEXTURE_PLAIN);
    if (!s_fp.material && s_fp.shader) {
        // The device refused the record (or it could not be made): the
        // plain look still shows the prints.
        LogPrintfA(2, "Footprints: the tangent-frame material is not available, plain instead");
        // The flag is cleared before the second attempt so that stride, cell format and material
        // agree on the plain path.
        s_fp.shader = 0;
        s_fp.material = AvFootprintOpsGet().createMaterial(0, AV_FOOTPRINT_TEXTURE_PLAIN);
    }
    if (!s_fp.material)
        LogPrintfA(2, "Footprints: no material, none will be drawn");
    // The step filter measures from here, so a first foot within 3 units of the origin is dropped.
    s_fp.last[0] = s_fp.last[1] = s_fp.last[2] = 0.0f;
    s_fp.planes.reserve(16);
    s_fp.polys.reserve(16);
    AvTrailGridInitialize();
}

void AvFootprintShutdown() {
    // FpCellDestroy leaves s_fp.cells alone, which keeps this loop valid; the list is cleared
    // after it.
    for (FpCell* c : s_fp.cells)
        FpCellDestroy(c);
    s_fp.cells.clear();
    s_fp.hash.clear();
    HandleCloseSafe(s_fp.material);
    // AvFootprintAdd tests this pointer, so after shutdown it returns without drawing.
    s_fp.material = nullptr;
    s_fp.verts = {};
    s_fp.out = {};
    s_fp.planes = {};
    s_fp.polys = {};
    s_fp.packed = {};
    s_fp.slots = {};
    s_fp.front = {};
    s_fp.back = {};
    AvTrailGridShutdown();
}

// Builds a quad around p, 7 by 14 units at size 1, and cuts it until each piece lies in one half
// of a grid square. Returns 0 for input it refuses. The arrays in out belong to s_fp and last
// until the next build.
u32 AvFootprintBuild(const float normal[3], u32 variant, const float p[3], const float facing[3],
                     float size, u32 half, AvFootprintPiece* out) {
    *out = {};
    // Forward: the facing projected onto the ground plane.
    float f[3];
    FpCross(facing, normal, f);
    // normal x (facing x normal) is facing without its part along the normal. It is zero when the
    // two are parallel, and the length test below rejects that.
    FpCross(normal, f, f);
    const float fl = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
    if (!(fl > 0.0f) || !std::isfinite(fl) || !(size > 0.0f) || !std::isfinite(size))
        return 0;
    float side[3];
    for (float& k : f)
        k /= fl;
    FpCross(normal, f, side);
    for (u32 k = 0; k < 3; ++k) {
        side[k] *= kFpHalfWidth * size;
        f[k] *= kFpHalfLength * size;
    }
    const float base = variant < 2 ? 0.5f : 0.0f;
    // One of two neighbouring quarters of the texture is picked at random: s starts at 0.5 or 0.75
    // for variants 0 and 1, at 0 or 0.25 for the others.
    const float s0 = base + 0.25f * float(RandU32() & 1);
    const u32 mirrored = variant == 1 || variant == 3;
    const float sA = mirrored ? s0 + 0.25f : s0, sB = mirrored ? s0 : s0 + 0.25f;
    for (u32 k = 0; k < 3; ++k) {
        // The tangent must point the way s grows. Mirroring swaps sA and sB, so the tangent flips
        // too; t grows towards the heel, hence the negated forward.
        out->tangent[k] = mirrored ? -side[k] : side[k];
        out->bitangent[k] = -f[k];
    }
    const float tA = half ? 0.5f : 0.0f, tB = half ? 1.0f : 0.5f;

    s_fp.verts.clear();
    const float sx[4] = {-1, 1, 1, -1}, fx[4] = {1, 1, -1, -1};
    const float cs[4] = {sA, sB, sB, sA}, ct[4] = {tA, tA, tB, tB};
    float lo[2] = {INFINITY, INFINITY}, hi[2] = {-INFINITY, -INFINITY};
    for (u32 i = 0; i < 4; ++i) {
        AvFootprintVertex v;
        v.x = p[0] + sx[i] * side[0] + fx[i] * f[0];
        v.y = p[1] + sx[i] * side[1] + fx[i] * f[1];
        v.z = FpTerrainZ(v.x, v.y);
        v.s = cs[i];
        v.t = ct[i];
        lo[0] = std::fmin(lo[0], v.x);
        lo[1] = std::fmin(lo[1], v.y);
        hi[0] = std::fmax(hi[0], v.x);
        hi[1] = std::fmax(hi[1], v.y);
        s_fp.verts.push_back(v);
    }
    // An infinite bound makes the sum infinite or NaN, so one test covers all four.
    if (!std::isfinite(lo[0] + lo[1] + hi[0] + hi[1]))
        return 0;
    const double gx0 = std::floor(double(lo[0]) / AV_FOOTPRINT_GRID);
    const double gx1 = std::ceil(double(hi[0]) / AV_FOOTPRINT_GRID);
    const double gy0 = std::floor(double(lo[1]) / AV_FOOTPRINT_GRID);
    const double gy1 = std::ceil(double(hi[1]) / AV_FOOTPRINT_GRID);
    // Checked while still double: the limits on gx0, gy0 and the square count keep the casts to
    // i32 below in range.
    if (gx1 - gx0 > kFpMaxSquares || gy1 - gy0 > kFpMaxSquares || std::fabs(gx0) > 1e8 ||
        std::fabs(gy0) > 1e8) {
        LogPrintfA(2, "Footprint of size %g refused", double(size));
        return 0;
    }
    const i32 x0 = i32(gx0), x1 = i32(gx1), y0 = i32(gy0), y1 = i32(gy1);
    const i32 nx = x1 - x0, ny = y1 - y0;
    s_fp.polys.clear();
    s_fp.polys.push_back({0, 1, 2, 3});
    s_fp.planes.clear();
    // Inside a single square the grid lines cut nothing, so its diagonal from (x0, y0) is enough.
    if (nx < 2 && ny < 2) {
        s_fp.planes.push_back(
            {{-kFpRoot2, kFpRoot2, 0.0f}, float(x0 - y0) * AV_FOOTPRINT_GRID * kFpRoot2});
    } else {
        for (i32 k = x0; k <= x1; ++k)
            s_fp.planes.push_back({{1.0f, 0.0f, 0.0f}, -float(k) * AV_FOOTPRINT_GRID});
        for (i32 k = y0; k <= y1; ++k)
            s_fp.planes.push_back({{0.0f, 1.0f, 0.0f}, -float(k) * AV_FOOTPRINT_GRID});
        // Each plane is the diagonal y - x = const through grid point (k, y0). With x0 = 5, nx = 2
        // and ny = 1, k runs over 4, 5 and 6; starting ny to the left reaches the squares in the
        // upper rows.
        for (i32 i = 0, k = x0 - ny; i < nx + ny; ++i, ++k)
            s_fp.planes.push_back(
                {{-kFpRoot2, kFpRoot2, 0.0f}, float(k - y0) * AV_FOOTPRINT_GRID * kFpRoot2});
    }
    for (const FpPlane& plane : s_fp.planes)
        FpCutAll(plane);
    // Indices are 16 bits wide; more vertices than this would wrap when cast.
    if (s_fp.verts.size() > 0xFFFF)
        return 0;
    s_fp.out.clear();
    // The pieces of a convex quad stay convex, so a fan from the first corner covers each one:
    // five corners give three triangles.
    for (const std::vector<u32>& poly : s_fp.polys)
        for (size_t i = 2; i < poly.size(); ++i) {
            s_fp.out.push_back(u16(poly[0]));
            s_fp.out.push_back(u16(poly[i - 1]));
            s_fp.out.push_back(u16(poly[i]));
        }
    out->vertices = s_fp.verts.data();
    out->vertexCount = u32(s_fp.verts.size());
    out->indices = s_fp.out.data();
    out->indexCount = u32(s_fp.out.size());
    return out->vertexCount != 0;
}

// Checks run from cheap to costly, and most refusals are silent. The whole print goes to the cell
// under the foot, even if it reaches over the cell's edge.
void AvFootprintAdd(const AvGroundPos& ground, const float foot[3], const float facing[3],
                    float size, u32 variant) {
    float rect[4];
    if (!AvScene().mapGetBounds(rect) || !s_fp.material)
        return;
    const float r = 7.0f * size;
    // Written as a negated conjunction so that a NaN foot or size is refused too.
    if (!(foot[0] - r >= rect[0] && foot[0] + r <= rect[2] && foot[1] - r >= rect[1] &&
          foot[1] + r <= rect[3]))
        return;
    const float d[3] = {foot[0] - s_fp.last[0], foot[1] - s_fp.last[1], foot[2] - s_fp.last[2]};
    if (d[0] * d[0] + d[1] * d[1] + d[2] * d[2] < kFpMinStep2)
        return;
    // Recorded before the plane and ground tests, so a step refused by those still counts for the
    // distance of the next. All callers share this one position.
    s_fp.last[0] = foot[0];
    s_fp.last[1] = foot[1];
    s_fp.last[2] = foot[2];
    if (ground.plane != 0)
        return;
    const u32 type = AvWorld().groundType(&ground);
    if (type == 8 || type == 12 || type == 28 || type == 40)
        return;
    // The plain path starts with half 1 and switches to 0 for three types. The shader path takes
    // the table's row, so type 48 gets half 1 there but half 0 on the plain path.
    FpGround g = {1.0f, 1};
    if (s_fp.shader)
        g = type / 4 < 13 ? kFpGroundTable[type / 4] : FpGround{1.0f, 0};
    else if (type == 24 || type == 44 || type == 48)
        g.half = 0;
    // floor rather than a cast, so small negative coordinates fall into cell -1 instead of sharing
    // cell 0.
    const double cx = std::floor(double(foot[0]) / AV_FOOTPRINT_CELL);
    const double cy = std::floor(double(foot[1]) / AV_FOOTPRINT_CELL);
    if (!(std::fabs(cx) < 1e9 && std::fabs(cy) < 1e9))
        return;
    FpCell* cell = FpCellGet(i32(cx), i32(cy));
    float n[3];
    AvFootprintOpsGet().groundNormal(&ground, n);
    AvFootprintPiece piece;
    if (!AvFootprintBuild(n, variant, foot, facing, size, g.half, &piece))
        return;
    if (piece.vertexCount > AV_FOOTPRINT_CELL_VERTICES) {
        LogPrintfA(2, "Footprint of %u vertices does not fit a cell", piece.vertexCount);
        return;
    }
    if (s_fp.shader)
        for (u32 k = 0; k < 3; ++k) {
            // The frame's length carries the strength of the print: at 0.1 it is a tenth as long.
            // This has to happen before FpPack copies it.
            piece.tangent[k] *= g.intensity;
            piece.bitangent[k] *= g.intensity;
        }
    cell->zMin = std::fmin(cell->zMin, foot[2] - 7.0f);
    cell->zMax = std::fmax(cell->zMax, foot[2] + 7.0f);
    FpPack(piece, n);
    FpStore(cell, piece);
}

// Adds the models of up to nine cells, the camera's own and its neighbours; cells without stamps
// yet or outside that square are not created here.
void AvFootprintCollect(TArray<HGrModel>* list) {
    const float* eye = AvGetCameraEye();
    const double ex = std::floor(double(eye[0]) / AV_FOOTPRINT_CELL);
    const double ey = std::floor(double(eye[1]) / AV_FOOTPRINT_CELL);
    if (!std::isfinite(ex) || !std::isfinite(ey) || std::fabs(ex) > 1e9 || std::fabs(ey) > 1e9)
        return;
    for (i32 dy = -1; dy <= 1; ++dy)
        for (i32 dx = -1; dx <= 1; ++dx) {
            FpCell* c = FpCellFind(i32(ex) + dx, i32(ey) + dy);
            if (!c)
                continue;
            // The list receives its own duplicate, so evicting the cell later closes just the
            // cell's handle.
            if (c->model)
                list->Push(HandleDup(c->model));
            // Moving the cell to the back marks it as recently drawn. The search finds it because
            // the hash and the list hold the same cells.
            auto it = std::find(s_fp.cells.begin(), s_fp.cells.end(), c);
            s_fp.cells.erase(it);
            s_fp.cells.push_back(c);
        }
}

u32 AvFootprintCellCount() {
    return u32(s_fp.cells.size());
}

// index is a place in the eviction order, which AvFootprintCollect changes. The returned pointers
// go into the cell's own vectors and become stale when it is stamped again or destroyed.
AvFootprintCellState AvFootprintGetCell(u32 index) {
    ASSERT(index < s_fp.cells.size());
    const FpCell* c = s_fp.cells[index];
    return {c->cx,
            c->cy,
            c->vertexCount,
            u32(c->indices.size()),
            c->stamps.Count(),
            s_fp.shader ? AV_FOOTPRINT_FORMAT_SHADER : AV_FOOTPRINT_FORMAT_PLAIN,
            c->vertices.data(),
            c->indices.data(),
            c->zMin,
            c->zMax};
}

const float* AvFootprintLastPosition() {
    return s_fp.last;
}

u32 AvFootprintShaderFlag() {
    return s_fp.shader;
}
