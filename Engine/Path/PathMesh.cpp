/*
 * Bridges the map's path queries to an optional library loaded at run time. PmCreate loads it and
 * obtains a root and the agent's shape, PmLoadMesh hands it the mesh data, and the altitude and
 * trace calls turn positions into the library's integer coordinates and copy its answers back. The
 * bridge's pointers carry all the state: a null root means no library and a null mesh makes
 * queries return nothing. The root has to be released before the library is unloaded, since its
 * code lives there.
 */
#include "Engine/Path/PathMesh.h"

#include <cmath>
#include <new>
#include <string>

#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/RtlMath.h"
#include "Platform/PlatLibrary.h"
#include "Platform/PlatPath.h"
#include "Platform/PlatPathMesh.h"

// Six x, y pairs going round a hexagon centred on the origin, 20 units across on both axes.
// NewShape is given the number of pairs, 6, not the 12 values.
const i32 g_pmShape[PM_SHAPE_VERTICES * 2] = {0, 10, 10, 3, 10, -3, 0, -10, -10, -3, -10, 3};

namespace {

// The largest magnitude MathRoundToInt takes.
constexpr double kCoordLimit = 2097151.0;
constexpr i32 kSmoothSteps = 20;
constexpr float kSmoothWeight0 = 0.3f;
constexpr float kSmoothWeight1 = 0.4f;
// The walk itself and one slide along the edge it met.
constexpr u32 kTraceLegs = 2;

// Read each time a bridge is created, so a change does not touch bridges that already exist.
std::string s_folder;  // test override

class ErrorHandler final : public PmErrorHandler {
public:
    // The object was built by placement new in MEMALLOC memory, so it is destroyed and freed in
    // two steps; delete would not match that allocation.
    void Destroy() override {
        this->~ErrorHandler();
        MemFree(this);
    }
    // The library's texts are arguments, never the format.
    i32 Report(const char* type, const char* description) override {
        LogPrintfW(2, u"Path error (%S): %S", type ? type : "", description ? description : "");
        return 0;
    }
};

// Only ever the program's own folder: a planted file in the working folder
// or on the search path would run inside the client.
std::string LibraryPath() {
    std::string folder = s_folder;
    if (folder.empty()) {
        folder = PlatGetExePath();
        // "/opt/game/client" gives "/opt/game". A program directly under the root leaves an empty
        // folder, which the absolute-path test below turns away.
        const size_t slash = folder.rfind('/');
        if (slash == std::string::npos)
            return {};
        folder.resize(slash);
    }
    if (folder.empty() || folder[0] != '/')
        return {};
    return folder + "/" + PLAT_PATH_MESH_FILE;
}

// Callers release the root first: that call runs code inside the module, and the root was given
// the error handler. The root, mesh and shape pointers are not touched here.
void Unload(PmBridge* bridge) {
    if (bridge->errorHandler)
        bridge->errorHandler->Destroy();
    PlatLibraryUnload(bridge->module);
    bridge->errorHandler = nullptr;
    bridge->module = nullptr;
    bridge->entry = nullptr;
}

void Open(PmBridge* bridge) {
    const std::string path = LibraryPath();
    if (path.empty())
        return;
    bridge->module = PlatLibraryLoad(path.c_str(), nullptr);
    if (!bridge->module)
        return;
    bridge->entry = reinterpret_cast<PmEntry>(PlatLibrarySymbol(bridge->module, PLAT_PATH_MESH_ENTRY));
    if (!bridge->entry) {
        Unload(bridge);
        return;
    }
    bridge->errorHandler = new (MEMALLOC(sizeof(ErrorHandler), 0)) ErrorHandler;
    // The root is created with this handler, so the handler must outlive it.
    bridge->root = bridge->entry(bridge->errorHandler);
    if (bridge->root)
        bridge->shape = bridge->root->NewShape(i32(PM_SHAPE_VERTICES), g_pmShape);
    // A library that gives no root or no shape cannot be asked anything.
    if (!bridge->root || !bridge->shape) {
        if (bridge->root)
            bridge->root->Release();
        bridge->root = nullptr;
        bridge->shape = nullptr;
        Unload(bridge);
    }
}

bool RoundCoord(double v, i32* out) {
    // The negated comparison turns NaN away as well as values out of range, and it is made before
    // the conversion to float and integer.
    if (!(std::fabs(v) <= kCoordLimit))
        return false;
    *out = MathRoundToInt(float(v));
    return true;
}

// False when the point is off the mesh or beyond any map.
bool Locate(PmBridge* bridge, float x, float y, PmPosition* position) {
    i32 ix = 0, iy = 0;
    if (!RoundCoord(x, &ix) || !RoundCoord(y, &iy))
        return false;
    *position = bridge->mesh->PositionAt(ix, iy, PM_QUERY_Z);
    return position->cell != PM_OFF_MESH;
}

AgentPos Point(double x, double y) {
    return {float(x), float(y), 0, nullptr};
}

// A point on the far side of the edge's line goes back by one unit, across
// the edge's longer axis.
void CorrectSide(i32* x, i32* y, const i32 e[4]) {
    const double ex = double(e[2]) - e[0];
    const double ey = double(e[3]) - e[1];
    // Compares the two halves of a cross product, so a point on the line or left of the edge's
    // direction stays put. For the edge (0, 0) to (10, 0), the point (5, -1) compares 0 with -10
    // and is moved to (5, 0). The shift is a single unit, meant for rounding: (5, -7) only becomes
    // (5, -6).
    if ((double(*x) - e[0]) * ey <= ex * (double(*y) - e[1]))
        return;
    if (std::fabs(ex) < std::fabs(ey))
        *x += ey <= 0 ? 1 : -1;
    else
        *y += ex < 0 ? -1 : 1;
}

}  // namespace

PmBridge* PmCreate() {
    // The zeroed memory is what makes an empty bridge: Open returns early on failure and leaves
    // the remaining pointers null.
    auto* bridge = static_cast<PmBridge*>(MEMALLOC(sizeof(PmBridge), MEM_FLAG_ZERO));
    Open(bridge);
    return bridge;
}

bool PmLoadMesh(PmBridge* bridge, u32 size, const u8* data) {
    if (!bridge->root)
        return false;
    // The old mesh goes before the new data is looked at, so a refused load leaves no mesh rather
    // than the previous one.
    if (bridge->mesh) {
        bridge->root->ReleaseMeshes();
        bridge->mesh = nullptr;
    }
    if (size > u32(INT32_MAX))
        return false;
    bridge->mesh = bridge->root->LoadMesh("tok", i32(size), reinterpret_cast<const char*>(data), nullptr);
    if (!bridge->mesh)
        return false;
    // Both preparations use the same shape that FirstCollision and FindPath are later called with;
    // a different shape there would need its own.
    bridge->mesh->PrepareCollision(bridge->shape, nullptr);
    bridge->mesh->PreparePaths(bridge->shape, nullptr);
    return true;
}

// Null comes back only when the library is present, there is data, and the mesh is refused. With
// no data or no library the caller gets a bridge for which PmHasMesh answers 0.
PmBridge* PmImport(u32 size, const u8* data) {
    PmBridge* bridge = PmCreate();
    // Without the library the map keeps its own path map.
    if (size && data && bridge->root && !PmLoadMesh(bridge, size, data)) {
        PmDestroy(bridge);
        return nullptr;
    }
    return bridge;
}

void PmDestroy(PmBridge* bridge) {
    if (!bridge)
        return;
    if (bridge->root)
        bridge->root->Release();
    Unload(bridge);
    MemFree(bridge);
}

u32 PmHasMesh(const PmBridge* bridge) {
    return bridge && bridge->mesh ? 1 : 0;
}

// The library's height is negated for the caller, so 120 becomes -120. A height that is not finite
// counts as no answer and leaves 0.
u32 PmAltitude(PmBridge* bridge, const AgentPos& point, float* height) {
    *height = 0;
    PmPosition at{};
    if (!PmHasMesh(bridge) || !Locate(bridge, point.x, point.y, &at))
        return 0;
    const float h = bridge->mesh->HeightAt(at);
    if (!std::isfinite(h))
        return 0;
    *height = -h;
    return 1;
}

void PmTraceTo(PmBridge* bridge, const AgentPos& from, const AgentPos& to, u32 smooth, u32 capacity,
               u32* count, AgentPos* out) {
    *count = 0;
    PmPosition a{}, b{};
    if (!PmHasMesh(bridge) || !Locate(bridge, from.x, from.y, &a) || !Locate(bridge, to.x, to.y, &b))
        return;
    PmMesh* mesh = bridge->mesh;
    PmPath* path = mesh->FindPath(bridge->shape, nullptr, a, b);
    if (!path)
        return;
    // Smoothing yields a second path object, so the first is released when it is replaced. If
    // smoothing gives nothing, the plain path is used.
    if (smooth) {
        PmPath* smoothed = mesh->SmoothPath(bridge->shape, path, nullptr, nullptr, 0, kSmoothSteps, kSmoothWeight0,
                                            kSmoothWeight1);
        if (smoothed) {
            path->Release();
            path = smoothed;
        }
    }
    const i32 size = path->Size();
    const PmPosition* points = size > 0 ? path->Positions() : nullptr;
    if (points) {
        // A path longer than capacity loses its tail, so the last point written need not be the
        // target. The points are copied out before the path that owns them is released.
        const u32 n = u32(size) < capacity ? u32(size) : capacity;
        for (u32 i = 0; i < n; ++i)
            out[i] = Point(points[i].x, points[i].y);
        *count = n;
    }
    path->Release();
}

void PmTrace(PmBridge* bridge, const AgentPos& from, const float movement[2], u32 stopAtContact, u32 capacity,
             u32* count, AgentPos* out) {
    *count = 0;
    PmPosition at{};
    if (!PmHasMesh(bridge) || !capacity || !Locate(bridge, from.x, from.y, &at))
        return;
    PmMesh* mesh = bridge->mesh;
    float startX = from.x, startY = from.y;
    float moveX = movement[0], moveY = movement[1];
    i32 edge[4] = {};
    for (u32 leg = 0; leg < kTraceLegs && *count < capacity; ++leg) {
        i32 tx = 0, ty = 0;
        if (!RoundCoord(startX + moveX, &tx) || !RoundCoord(startY + moveY, &ty))
            return;
        // Rounding can put the slide's target across the edge it should run along, where it would
        // meet that same edge again.
        if (leg)
            CorrectSide(&tx, &ty, edge);
        i32 cell = PM_OFF_MESH;
        PmCollision* collision = mesh->FirstCollision(bridge->shape, nullptr, at, tx, ty, &cell);
        if (!collision) {
            out[(*count)++] = Point(tx, ty);
            return;
        }
        collision->GetLine(edge);
        collision->Release();

        // Where the leg meets the edge's line; the start when they run parallel.
        const double dx = double(tx) - at.x, dy = double(ty) - at.y;
        const double ex = double(edge[2]) - edge[0], ey = double(edge[3]) - edge[1];
        const double den = dx * ey - dy * ex;
        double cx = at.x, cy = at.y;
        // Solves for t where at + t * d meets the edge's endless line. From (10, 20) towards (40,
        // -20) with the edge (0, 0) to (100, 0), den is 4000 and t is 2000 / 4000 = 0.5, so the
        // contact is (25, 0).
        if (den != 0) {
            const double t = ((edge[0] - double(at.x)) * ey - (edge[1] - double(at.y)) * ex) / den;
            cx = at.x + t * dx;
            cy = at.y + t * dy;
        }
        // The edge is treated as an endless line, so a nearly parallel leg can meet it very far
        // off; the range is checked before the conversion to i32, which is undefined for values
        // that do not fit.
        if (!(std::fabs(cx) <= kCoordLimit && std::fabs(cy) <= kCoordLimit))
            return;
        // The conversion cuts towards zero, which may step over the edge, so the side is corrected
        // before the point is written.
        i32 x = i32(cx), y = i32(cy);
        CorrectSide(&x, &y, edge);
        out[(*count)++] = Point(x, y);
        const double ee = ex * ex + ey * ey;
        if (stopAtContact || ee == 0)
            return;
        // Slide: what of the movement runs along the edge.
        const double k = (double(moveX) * ex + double(moveY) * ey) / ee;
        // The whole movement is projected, not just what remains after the contact. In the example
        // above the movement (30, -40) gives k = 3000 / 10000 = 0.3 and a slide of (30, 0), so the
        // second leg aims at (55, 0).
        moveX = float(k * ex);
        moveY = float(k * ey);
        startX = float(x);
        startY = float(y);
        // The slide starts in the contact point's own cell. If that point is off the mesh, the
        // contact stays as the last point written.
        at = mesh->PositionAt(x, y, PM_QUERY_Z);
        if (at.cell == PM_OFF_MESH)
            return;
    }
}

void PmSetLibraryFolder(const char* folder) {
    s_folder = folder ? folder : "";
}

namespace {

u32 HasMesh(const MapPathMesh* mesh) {
    return PmHasMesh(mesh);
}

bool QueryAltitude(MapPathMesh* mesh, const AgentPos& position, float* altitude) {
    return PmAltitude(mesh, position, altitude) != 0;
}

void Trace(MapPathMesh* mesh, const AgentPos& start, const float direction[2], u32 mode, u32 capacity, u32* count,
           AgentPos* out) {
    // A nonzero mode stops at the first contact here, while in TraceTo it asks for smoothing.
    PmTrace(mesh, start, direction, mode != 0, capacity, count, out);
}

void TraceTo(MapPathMesh* mesh, const AgentPos& start, const AgentPos& target, u32 mode, u32 capacity, u32* count,
             AgentPos* out) {
    PmTraceTo(mesh, start, target, mode != 0, capacity, count, out);
}

}  // namespace

// Filled by position, so the order must follow the members of MapPathMeshOps.
const MapPathMeshOps g_pmMapOps = {PmCreate, PmImport, PmDestroy, HasMesh, QueryAltitude, Trace, TraceTo};
