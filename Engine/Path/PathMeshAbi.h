#pragma once
// The optional path-mesh library as the client calls it: interfaces whose
// virtual functions sit in the library's slot order, the slots the client
// never calls kept as placeholders. None has a virtual destructor (that
// would take two slots); slot 0 of the root, path and collision objects is
// their release. The library owns every object it hands out.
#include "Base/rtl/Types.h"

struct PmPosition {
    i32 x;
    i32 y;
    i32 cell;  // -1: off the mesh
};
static_assert(sizeof(PmPosition) == 12);

constexpr i32 PM_OFF_MESH = -1;

#define PM_SLOT(n) \
    virtual void Slot##n() {}

class PmShape;
class PmContext;

// The client's object; the library reports through slot 1.
class PmErrorHandler {
public:
    virtual void Destroy() = 0;                                        // 0
    virtual i32 Report(const char* type, const char* description) = 0;  // 1

protected:
    ~PmErrorHandler() = default;
};

class PmCollision {
public:
    virtual void Release() = 0;            // 0
    virtual void GetLine(i32 line[4]) = 0;  // 1: x0, y0, x1, y1

protected:
    ~PmCollision() = default;
};

class PmPath {
public:
    virtual void Release() = 0;  // 0
    virtual i32 Size() = 0;      // 1
    PM_SLOT(2)
    PM_SLOT(3)
    virtual const PmPosition* Positions() = 0;  // 4

protected:
    ~PmPath() = default;
};

class PmMesh {
public:
    PM_SLOT(0) PM_SLOT(1) PM_SLOT(2) PM_SLOT(3) PM_SLOT(4) PM_SLOT(5) PM_SLOT(6) PM_SLOT(7) PM_SLOT(8)
    PM_SLOT(9) PM_SLOT(10) PM_SLOT(11) PM_SLOT(12) PM_SLOT(13) PM_SLOT(14) PM_SLOT(15) PM_SLOT(16)
    PM_SLOT(17)
    virtual PmPosition PositionAt(i32 x, i32 y, i32 z) = 0;  // 18
    PM_SLOT(19) PM_SLOT(20) PM_SLOT(21) PM_SLOT(22) PM_SLOT(23) PM_SLOT(24) PM_SLOT(25) PM_SLOT(26)
    PM_SLOT(27) PM_SLOT(28) PM_SLOT(29)
    virtual float HeightAt(PmPosition position) = 0;  // 30
    PM_SLOT(31) PM_SLOT(32) PM_SLOT(33) PM_SLOT(34) PM_SLOT(35) PM_SLOT(36) PM_SLOT(37) PM_SLOT(38)
    PM_SLOT(39) PM_SLOT(40) PM_SLOT(41) PM_SLOT(42) PM_SLOT(43)
    virtual void PrepareCollision(PmShape* shape, const char* const* options) = 0;  // 44
    virtual void PreparePaths(PmShape* shape, const char* const* options) = 0;      // 45
    PM_SLOT(46) PM_SLOT(47) PM_SLOT(48) PM_SLOT(49) PM_SLOT(50) PM_SLOT(51) PM_SLOT(52) PM_SLOT(53)
    PM_SLOT(54) PM_SLOT(55) PM_SLOT(56) PM_SLOT(57) PM_SLOT(58) PM_SLOT(59) PM_SLOT(60) PM_SLOT(61)
    PM_SLOT(62)
    // Null when the way is free; *cell is then the target's.
    virtual PmCollision* FirstCollision(PmShape* shape, PmContext* context, PmPosition from, i32 x, i32 y,
                                        i32* cell) = 0;  // 63
    PM_SLOT(64) PM_SLOT(65)
    virtual PmPath* FindPath(PmShape* shape, PmContext* context, PmPosition from, PmPosition to) = 0;  // 66
    PM_SLOT(67) PM_SLOT(68) PM_SLOT(69)
    virtual PmPath* SmoothPath(PmShape* shape, PmPath* path, PmContext* context, const char* const* options,
                               i32 mode, i32 steps, float weight0, float weight1) = 0;  // 70

protected:
    ~PmMesh() = default;
};

class PmRoot {
public:
    virtual void Release() = 0;  // 0
    PM_SLOT(1) PM_SLOT(2) PM_SLOT(3) PM_SLOT(4) PM_SLOT(5) PM_SLOT(6) PM_SLOT(7)
    // count vertices as x, y pairs.
    virtual PmShape* NewShape(i32 count, const i32* coordinates) = 0;  // 8
    virtual PmMesh* LoadMesh(const char* format, i32 size, const char* data,
                             const char* const* options) = 0;  // 9
    PM_SLOT(10) PM_SLOT(11) PM_SLOT(12) PM_SLOT(13) PM_SLOT(14) PM_SLOT(15) PM_SLOT(16) PM_SLOT(17)
    virtual void ReleaseMeshes() = 0;  // 18

protected:
    ~PmRoot() = default;
};

#undef PM_SLOT

// The library's export that stands for its ordinal 1.
extern "C" {
using PmEntry = PmRoot* (*)(PmErrorHandler* handler);
}
