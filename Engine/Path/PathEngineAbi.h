#pragma once
// The optional path-engine library as the client calls it: interfaces whose
// virtual functions sit in the library's slot order, the slots the client
// never calls kept as placeholders. None has a virtual destructor (that
// would take two slots); slot 0 of the root, path and collision objects is
// their release. The library owns every object it hands out.
#include "Base/rtl/Types.h"

struct PePosition {
    i32 x;
    i32 y;
    i32 cell;  // -1: off the mesh
};
static_assert(sizeof(PePosition) == 12);

constexpr i32 PE_OFF_MESH = -1;

#define PE_SLOT(n) \
    virtual void Slot##n() {}

class PeShape;
class PeContext;

// The client's object; the library reports through slot 1.
class PeErrorHandler {
public:
    virtual void Destroy() = 0;                                        // 0
    virtual i32 Report(const char* type, const char* description) = 0;  // 1

protected:
    ~PeErrorHandler() = default;
};

class PeCollision {
public:
    virtual void Release() = 0;            // 0
    virtual void GetLine(i32 line[4]) = 0;  // 1: x0, y0, x1, y1

protected:
    ~PeCollision() = default;
};

class PePath {
public:
    virtual void Release() = 0;  // 0
    virtual i32 Size() = 0;      // 1
    PE_SLOT(2)
    PE_SLOT(3)
    virtual const PePosition* Positions() = 0;  // 4

protected:
    ~PePath() = default;
};

class PeMesh {
public:
    PE_SLOT(0) PE_SLOT(1) PE_SLOT(2) PE_SLOT(3) PE_SLOT(4) PE_SLOT(5) PE_SLOT(6) PE_SLOT(7) PE_SLOT(8)
    PE_SLOT(9) PE_SLOT(10) PE_SLOT(11) PE_SLOT(12) PE_SLOT(13) PE_SLOT(14) PE_SLOT(15) PE_SLOT(16)
    PE_SLOT(17)
    virtual PePosition PositionAt(i32 x, i32 y, i32 z) = 0;  // 18
    PE_SLOT(19) PE_SLOT(20) PE_SLOT(21) PE_SLOT(22) PE_SLOT(23) PE_SLOT(24) PE_SLOT(25) PE_SLOT(26)
    PE_SLOT(27) PE_SLOT(28) PE_SLOT(29)
    virtual float HeightAt(PePosition position) = 0;  // 30
    PE_SLOT(31) PE_SLOT(32) PE_SLOT(33) PE_SLOT(34) PE_SLOT(35) PE_SLOT(36) PE_SLOT(37) PE_SLOT(38)
    PE_SLOT(39) PE_SLOT(40) PE_SLOT(41) PE_SLOT(42) PE_SLOT(43)
    virtual void PrepareCollision(PeShape* shape, const char* const* options) = 0;  // 44
    virtual void PreparePaths(PeShape* shape, const char* const* options) = 0;      // 45
    PE_SLOT(46) PE_SLOT(47) PE_SLOT(48) PE_SLOT(49) PE_SLOT(50) PE_SLOT(51) PE_SLOT(52) PE_SLOT(53)
    PE_SLOT(54) PE_SLOT(55) PE_SLOT(56) PE_SLOT(57) PE_SLOT(58) PE_SLOT(59) PE_SLOT(60) PE_SLOT(61)
    PE_SLOT(62)
    // Null when the way is free; *cell is then the target's.
    virtual PeCollision* FirstCollision(PeShape* shape, PeContext* context, PePosition from, i32 x, i32 y,
                                        i32* cell) = 0;  // 63
    PE_SLOT(64) PE_SLOT(65)
    virtual PePath* FindPath(PeShape* shape, PeContext* context, PePosition from, PePosition to) = 0;  // 66
    PE_SLOT(67) PE_SLOT(68) PE_SLOT(69)
    virtual PePath* SmoothPath(PeShape* shape, PePath* path, PeContext* context, const char* const* options,
                               i32 mode, i32 steps, float weight0, float weight1) = 0;  // 70

protected:
    ~PeMesh() = default;
};

class PeRoot {
public:
    virtual void Release() = 0;  // 0
    PE_SLOT(1) PE_SLOT(2) PE_SLOT(3) PE_SLOT(4) PE_SLOT(5) PE_SLOT(6) PE_SLOT(7)
    // count vertices as x, y pairs.
    virtual PeShape* NewShape(i32 count, const i32* coordinates) = 0;  // 8
    virtual PeMesh* LoadMesh(const char* format, i32 size, const char* data,
                             const char* const* options) = 0;  // 9
    PE_SLOT(10) PE_SLOT(11) PE_SLOT(12) PE_SLOT(13) PE_SLOT(14) PE_SLOT(15) PE_SLOT(16) PE_SLOT(17)
    virtual void ReleaseMeshes() = 0;  // 18

protected:
    ~PeRoot() = default;
};

#undef PE_SLOT

// The library's export that stands for its ordinal 1.
extern "C" {
using PeEntry = PeRoot* (*)(PeErrorHandler* handler);
}
