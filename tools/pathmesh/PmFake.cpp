// A fake of the optional path-mesh library for tests: the slots the client
// calls, over the tiny grid mesh of PmFakeMesh.h. Every call is recorded with
// its arguments, one line each ("mesh.63 shape1 0 10,20,0 110 20"; objects
// the library hands out are named by kind and number). Built a second time
// without its entry export.
//
// Exports besides the entry, for the tests:
//   PmFakeLog()    the recorded lines, each ending in "\n"
//   PmFakeReset()  forget the record and restart the numbering
//   PmFakeLive()   paths and collisions handed out and not yet released
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Engine/Path/PathMeshAbi.h"
#include "Platform/PlatPathMesh.h"
#include "tools/pathmesh/PmFakeMesh.h"

// Keeps the plain C name, so the function can be looked up by name, and exports it even when the
// build hides symbols by default.
#define PM_FAKE_EXPORT extern "C" __attribute__((visibility("default")))

// The entry function's name is spelled out below, so this stops the build if the name the client
// looks up ever differs from it.
static_assert(std::string_view(PLAT_PATH_MESH_ENTRY) == "PathMeshOrdinal1");

// Outside the unnamed namespace, because the interface's signatures name this very type. The id is
// what the log prints.
class PmShape {
public:
    int id;
};
// Left empty: the calls note only whether a context was given.
class PmContext {};

namespace {

// All that the test exports read. The counters number objects from 1 by kind. `live` goes up in
// the constructors of paths and collisions and down in their Release; shapes are not part of it.
struct State {
    std::string log;
    int live = 0;
    int paths = 0;
    int collisions = 0;
    int shapes = 0;
};
State s_state;

// A line is cut at 511 characters, and the newline is added afterwards, so even a cut line stays a
// line of its own.
void Log(const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    s_state.log += line;
    s_state.log += '\n';
}

// Formatted by hand: the standard library's number formatting would make the
// library impossible to unload.
std::string Format(const char* format, ...) {
    // Results are cut at 255 characters.
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

std::string Name(const PmShape* shape) {
    return shape ? Format("shape%d", shape->id) : "0";
}

std::string Pos(const PmPosition& p) {
    return Format("%d,%d,%d", p.x, p.y, p.cell);
}

// Reads little-endian fields from untrusted-length data. A short read returns zero or an empty
// text, does not advance and clears `ok`, which is not set again. A caller can therefore read
// several fields and test once.
struct Reader {
    const uint8_t* p;
    const uint8_t* end;
    bool ok = true;
    uint32_t U32() {
        if (end - p < 4) {
            ok = false;
            return 0;
        }
        // Put together byte by byte, so neither the alignment of the data nor the host's byte
        // order matters.
        const uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        p += 4;
        return v;
    }
    // A 16-bit length and then that many bytes, without a terminator: 02 00 'o' 'k' gives "ok".
    std::string Text() {
        if (end - p < 2) {
            ok = false;
            return {};
        }
        const size_t n = size_t(p[0]) | size_t(p[1]) << 8;
        p += 2;
        if (size_t(end - p) < n) {
            ok = false;
            return {};
        }
        std::string s(reinterpret_cast<const char*>(p), n);
        p += n;
        return s;
    }
};

// Whether segment p-q properly crosses segment a-b: p and q strictly on
// both sides of the edge's line, the crossing within the edge.
bool Crosses(double px, double py, double qx, double qy, const int32_t* e, double* t) {
    // The edge is x0, y0, x1, y1. dp and dq tell on which side of its line p and q lie. For
    // (0,0)-(10,0) against the edge (4,-5)-(4,5), dp = 40 and dq = -60, so t = 40 / 100 = 0.4, the
    // crossing at x = 4.
    const double ex = double(e[2]) - e[0], ey = double(e[3]) - e[1];
    const double dp = ex * (py - e[1]) - ey * (px - e[0]);
    const double dq = ex * (qy - e[1]) - ey * (qx - e[0]);
    // Opposite signs are required, so a segment that ends on the line or runs parallel to it does
    // not cross. This also keeps dp - dq away from zero in the division below.
    if (!((dp < 0 && dq > 0) || (dp > 0 && dq < 0)))
        return false;
    const double dx = qx - px, dy = qy - py;
    // The same side test for the edge's two ends against the segment. Zero is let through here, so
    // passing exactly through an end of the edge counts as a crossing.
    const double da = dx * (e[1] - py) - dy * (e[0] - px);
    const double db = dx * (e[3] - py) - dy * (e[2] - px);
    if ((da < 0 && db < 0) || (da > 0 && db > 0))
        return false;
    *t = dp / (dp - dq);
    return true;
}

// A blocked move, handed to the client, who must call Release. It copies the edge, so it does not
// depend on the mesh's table after that.
class FakeCollision final : public PmCollision {
public:
    FakeCollision(const int32_t* edge) : id_(++s_state.collisions) {
        std::memcpy(edge_, edge, sizeof edge_);
        ++s_state.live;
    }
    // The object deletes itself, so it has to come from `new` and must not be used afterwards.
    void Release() override {
        Log("collision%d.0", id_);
        --s_state.live;
        delete this;
    }
    void GetLine(i32 line[4]) override {
        Log("collision%d.1", id_);
        std::memcpy(line, edge_, sizeof edge_);
    }
    int id() const { return id_; }

private:
    int id_;
    int32_t edge_[4];
};

// A path with its own copy of the points and of the mesh's flags, which can make it answer wrongly
// on purpose. It is freed by Release, as a collision is.
class FakePath final : public PmPath {
public:
    FakePath(std::vector<PmPosition> points, uint32_t flags)
        : id_(++s_state.paths), points_(std::move(points)), flags_(flags) {
        ++s_state.live;
    }
    void Release() override {
        Log("path%d.0", id_);
        --s_state.live;
        delete this;
    }
    // With the flag set the size is -5, to try the client on a nonsensical answer.
    i32 Size() override {
        Log("path%d.1", id_);
        return flags_ & PM_FAKE_NEGATIVE_SIZE ? -5 : i32(points_.size());
    }
    // The pointer belongs to the path and ends with it; with the flag set it is null although the
    // size is not zero.
    const PmPosition* Positions() override {
        Log("path%d.4", id_);
        return flags_ & PM_FAKE_NO_POINTS ? nullptr : points_.data();
    }
    int id() const { return id_; }
    const std::vector<PmPosition>& points() const { return points_; }

private:
    int id_;
    std::vector<PmPosition> points_;
    uint32_t flags_;
};

// A grid of square cells, numbered row by row from the origin, with one height for each and a list
// of blocking edges. The root owns it.
class FakeMesh final : public PmMesh {
public:
    // The order of the reads is the data's layout: seven header words, the heights, the edges,
    // then pairs of report texts. A false return can leave the mesh partly filled, and LoadMesh
    // then deletes it.
    bool Read(const uint8_t* data, size_t size, std::vector<std::pair<std::string, std::string>>* reports) {
        Reader r{data, data + size};
        if (r.U32() != PM_FAKE_MAGIC)
            return false;
        flags_ = r.U32();
        columns_ = r.U32();
        rows_ = r.U32();
        originX_ = int32_t(r.U32());
        originY_ = int32_t(r.U32());
        cellSize_ = r.U32();
        // Each cell takes four bytes, so more than size / 4 cells cannot be there; checking first
        // keeps a bad header from asking for a huge table. The product is taken in 64 bits, as
        // 65536 * 65536 would wrap to 0 in 32. A cell size of zero would be a division by zero in
        // CellOf.
        if (!r.ok || !cellSize_ || uint64_t(columns_) * rows_ > size / 4)
            return false;
        heights_.resize(size_t(columns_) * rows_);
        for (int32_t& h : heights_)
            h = int32_t(r.U32());
        const uint32_t edges = r.U32();
        // The same bound for edges, at 16 bytes each.
        if (!r.ok || edges > size / 16)
            return false;
        edges_.resize(edges * 4);
        for (int32_t& v : edges_)
            v = int32_t(r.U32());
        const uint32_t n = r.U32();
        for (uint32_t i = 0; r.ok && i < n; ++i) {
            std::string type = r.Text();
            std::string text = r.Text();
            reports->emplace_back(std::move(type), std::move(text));
        }
        return r.ok;
    }
    uint32_t flags() const { return flags_; }

    // Off the grid or in a hole the coordinates are kept and only the cell says so.
    PmPosition PositionAt(i32 x, i32 y, i32 z) override {
        Log("mesh.18 %d %d %d", x, y, z);
        return {x, y, CellOf(x, y)};
    }
    // Goes by the cell alone, not by x and y; a cell outside the grid has height 0.
    float HeightAt(PmPosition p) override {
        Log("mesh.30 %s", Pos(p).c_str());
        return p.cell >= 0 && size_t(p.cell) < heights_.size() ? float(heights_[size_t(p.cell)]) : 0.0f;
    }
    void PrepareCollision(PmShape* shape, const char* const* options) override {
        Log("mesh.44 %s %s", Name(shape).c_str(), options ? "options" : "0");
    }
    void PreparePaths(PmShape* shape, const char* const* options) override {
        Log("mesh.45 %s %s", Name(shape).c_str(), options ? "options" : "0");
    }
    // Returns the first edge in the way, or null with `*cell` set to the end point's cell. When
    // blocked, `*cell` is left untouched. `from.cell` is logged but has no effect on the result.
    PmCollision* FirstCollision(PmShape* shape, PmContext* context, PmPosition from, i32 x, i32 y,
                                i32* cell) override {
        Log("mesh.63 %s %s %s %d %d", Name(shape).c_str(), context ? "context" : "0", Pos(from).c_str(), x, y);
        // The flag reports the first edge in the list whatever the move, provided there is one.
        const int32_t* hit = flags_ & PM_FAKE_ALWAYS_BLOCK && !edges_.empty() ? edges_.data()
                                                                              : Blocker(from.x, from.y, x, y);
        if (hit) {
            auto* c = new FakeCollision(hit);
            Log("  -> collision%d", c->id());
            return c;
        }
        *cell = CellOf(x, y);
        return nullptr;
    }
    // Knows straight lines only: null if either end is off the mesh or an edge lies between them.
    // The cells on the way are not checked, so a point in the middle may carry PM_OFF_MESH.
    PmPath* FindPath(PmShape* shape, PmContext* context, PmPosition from, PmPosition to) override {
        Log("mesh.66 %s %s %s %s", Name(shape).c_str(), context ? "context" : "0", Pos(from).c_str(),
            Pos(to).c_str());
        if (from.cell < 0 || to.cell < 0 || Blocker(from.x, from.y, to.x, to.y))
            return nullptr;
        const double dx = double(to.x) - from.x, dy = double(to.y) - from.y;
        // Steps of at most one cell size: from (0,0) to (30,40) with size 10 is length 50, so five
        // steps and six points. The minimum of one gives a path between equal points two entries,
        // so a path is not empty.
        const int steps = std::max(1, int(std::ceil(std::sqrt(dx * dx + dy * dy) / cellSize_)));
        std::vector<PmPosition> points;
        for (int i = 0; i <= steps; ++i) {
            const int32_t px = int32_t(std::lround(from.x + dx * i / steps));
            const int32_t py = int32_t(std::lround(from.y + dy * i / steps));
            points.push_back({px, py, CellOf(px, py)});
        }
        auto* path = new FakePath(std::move(points), flags_);
        Log("  -> path%d", path->id());
        return path;
    }
    // Keeps just the first and last point, in a new path. The old one stays valid and is still the
    // client's to release. The cast requires a path that this library made.
    PmPath* SmoothPath(PmShape* shape, PmPath* path, PmContext* context, const char* const* options, i32 mode,
                       i32 steps, float weight0, float weight1) override {
        auto* fake = static_cast<FakePath*>(path);
        Log("mesh.70 %s path%d %s %s %d %d %g %g", Name(shape).c_str(), fake->id(), context ? "context" : "0",
            options ? "options" : "0", mode, steps, double(weight0), double(weight1));
        if (flags_ & PM_FAKE_NO_SMOOTHING)
            return nullptr;
        const auto& p = fake->points();
        auto* smoothed = new FakePath({p.front(), p.back()}, flags_);
        Log("  -> path%d", smoothed->id());
        return smoothed;
    }

private:
    // The difference is taken in 64 bits so that far-apart coordinates do not overflow, and
    // negatives are turned away before the unsigned division. With origin 0, size 10 and four
    // columns, (25,13) is column 2, row 1, cell 1 * 4 + 2 = 6.
    int32_t CellOf(int32_t x, int32_t y) const {
        const int64_t cx = (int64_t(x) - originX_), cy = (int64_t(y) - originY_);
        if (cx < 0 || cy < 0)
            return PM_OFF_MESH;
        const uint64_t col = uint64_t(cx) / cellSize_, row = uint64_t(cy) / cellSize_;
        if (col >= columns_ || row >= rows_)
            return PM_OFF_MESH;
        const size_t cell = size_t(row * columns_ + col);
        // A hole is a cell whose height has a reserved value; it counts as off the mesh.
        return heights_[cell] == PM_FAKE_HOLE ? PM_OFF_MESH : int32_t(cell);
    }
    // The edge the segment crosses first.
    const int32_t* Blocker(double px, double py, double qx, double qy) const {
        const int32_t* best = nullptr;
        // Crossings have t between 0 and 1, so the first one found beats 2. On a tie the edge
        // earlier in the list stays.
        double bestT = 2;
        for (size_t i = 0; i < edges_.size(); i += 4) {
            double t = 0;
            if (Crosses(px, py, qx, qy, &edges_[i], &t) && t < bestT) {
                bestT = t;
                best = &edges_[i];
            }
        }
        return best;
    }

    uint32_t flags_ = 0;
    uint32_t columns_ = 0, rows_ = 0;
    int32_t originX_ = 0, originY_ = 0;
    uint32_t cellSize_ = 1;
    // One height per cell, row by row.
    std::vector<int32_t> heights_;
    // Four numbers per edge, so edge n starts at index 4 * n.
    std::vector<int32_t> edges_;
};

// Owns the meshes and shapes it hands out and deletes them in Release. Paths and collisions are
// not its own. The error handler is only borrowed and must last for as long as meshes are loaded.
class FakeRoot final : public PmRoot {
public:
    explicit FakeRoot(PmErrorHandler* handler) : handler_(handler) {}
    void Release() override {
        Log("root.0");
        for (FakeMesh* m : meshes_)
            delete m;
        for (PmShape* s : shapes_)
            delete s;
        delete this;
    }
    // `coordinates` holds `count` x,y pairs, so twice that many numbers. They are recorded but not
    // kept.
    PmShape* NewShape(i32 count, const i32* coordinates) override {
        std::string line = Format("root.8 %d", count);
        for (i32 i = 0; i < count * 2; i += 2)
            line += Format(" %d,%d", coordinates[i], coordinates[i + 1]);
        // The text goes through "%s" so that it is not itself taken as a format.
        Log("%s", line.c_str());
        shapes_.push_back(new PmShape{++s_state.shapes});
        return shapes_.back();
    }
    // Accepts only the format "tok" with data of a positive size. These tests come before Read,
    // which relies on them.
    PmMesh* LoadMesh(const char* format, i32 size, const char* data, const char* const* options) override {
        Log("root.9 %s %d %s", format ? format : "(null)", size, options ? "options" : "0");
        auto* mesh = new FakeMesh;
        std::vector<std::pair<std::string, std::string>> reports;
        const bool ok = format && std::strcmp(format, "tok") == 0 && data && size > 0 &&
                        mesh->Read(reinterpret_cast<const uint8_t*>(data), size_t(size), &reports);
        // Passed on before the result is looked at, so a load that fails can still report.
        for (const auto& r : reports)
            handler_->Report(r.first.c_str(), r.second.c_str());
        // A refused mesh is deleted before it joins the list, so the root does not delete it
        // again.
        if (!ok || mesh->flags() & PM_FAKE_REFUSE) {
            delete mesh;
            return nullptr;
        }
        meshes_.push_back(mesh);
        return mesh;
    }
    // Pointers to the meshes end here, while shapes stay. Clearing the list keeps Release from
    // deleting the same meshes twice.
    void ReleaseMeshes() override {
        Log("root.18");
        for (FakeMesh* m : meshes_)
            delete m;
        meshes_.clear();
    }

private:
    PmErrorHandler* handler_;
    std::vector<FakeMesh*> meshes_;
    std::vector<PmShape*> shapes_;
};

}  // namespace

#ifndef PM_FAKE_NO_ENTRY
// Each call makes a new root, but the log and the numbering are shared by them all.
PM_FAKE_EXPORT PmRoot* PathMeshOrdinal1(PmErrorHandler* handler) {
    Log("entry %s", handler ? "handler" : "0");
    return new FakeRoot(handler);
}
#endif

// The pointer holds until the next recorded call or reset, as the text may then move; a caller who
// needs it longer must copy it.
PM_FAKE_EXPORT const char* PmFakeLog() {
    return s_state.log.c_str();
}

// Sets the live count to zero too, so it belongs at a point where no path or collision is out: one
// released later would take the count below zero.
PM_FAKE_EXPORT void PmFakeReset() {
    s_state = State{};
}

// Back at zero once the client has released each path and collision it was given since the last
// reset.
PM_FAKE_EXPORT int PmFakeLive() {
    return s_state.live;
}
