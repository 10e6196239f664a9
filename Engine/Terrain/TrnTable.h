#pragma once
// Subdivision tables shared by every terrain chunk (32 x 32 cells, 33 x 33
// lattice points, u east and v south from the chunk's top-left corner): the
// numbering of the lattice points, the bintree of right triangles the level
// of detail refines, the quadtree of boxes it selects with, and the links
// between them. One process-wide instance, read-only once built.
#include "Base/rtl/Types.h"

constexpr u32 TRN_LATTICE_SIDE = 33;
constexpr u32 TRN_LATTICE_POINTS = TRN_LATTICE_SIDE * TRN_LATTICE_SIDE;  // 1089
constexpr u32 TRN_TRI_LEVELS = 11;
constexpr u32 TRN_TRI_NODES = 4094;       // levels 0..10; level L: 2^(L+1) - 2 .. 2^(L+2) - 3
constexpr u32 TRN_BOXES = 1365;           // sizes 32, 16, 8, 4, 2, 1
constexpr u32 TRN_SPLIT_BOXES = 341;      // boxes of size 2 and more
constexpr u32 TRN_BOX_BITS = 4096;

// Corner of the bounding square holding the right angle (even levels), or
// side of the apex the hypotenuse lies on (odd levels).
constexpr u8 TRN_ORIENT_TOP_LEFT = 0, TRN_ORIENT_BOTTOM_RIGHT = 1, TRN_ORIENT_BOTTOM_LEFT = 2,
             TRN_ORIENT_TOP_RIGHT = 3, TRN_ORIENT_WEST = 4, TRN_ORIENT_NORTH = 5, TRN_ORIENT_EAST = 6,
             TRN_ORIENT_SOUTH = 7;

// Chunk edges a box touches.
constexpr u32 TRN_SIDE_WEST = 1, TRN_SIDE_EAST = 2, TRN_SIDE_NORTH = 4, TRN_SIDE_SOUTH = 8;

struct TrnUV {
    u32 u, v;
};

struct TrnTriangle {
    u32 apex;  // the right-angle vertex
    u32 b, c;  // the ends of the hypotenuse
};

struct TrnTable {
    // Lattice.
    TrnUV latticeVertex[TRN_LATTICE_POINTS];  // by vertex number
    u32 latticeIndex[TRN_LATTICE_POINTS];     // vertex number of (u, v) at u + 33 v

    // Bintree: the children of node n are 2n + 2 and 2n + 3.
    TrnTriangle triangle[TRN_TRI_NODES];
    u8 orientation[TRN_TRI_NODES];
    // The node sharing the hypotenuse; on the chunk's edge, the node of the
    // neighbouring chunk with the same segment.
    u32 hypNeighbour[TRN_TRI_NODES];
    u32 span[TRN_TRI_NODES];        // side of the bounding square
    TrnUV spanOrigin[TRN_TRI_NODES];
    u8 outerFlag[TRN_TRI_NODES];

    // Quadtree: the children of box c are 4c + 1 (NW), + 2 (NE), + 3 (SW), + 4 (SE).
    u32 boxSize[TRN_BOXES];
    TrnUV boxOrigin[TRN_BOXES];
    u32 boxSides[TRN_BOXES];  // TRN_SIDE_* bits
    u32 onWest[TRN_BOXES], onEast[TRN_BOXES], onNorth[TRN_BOXES], onSouth[TRN_BOXES];
    // The box of the same size across each side; past the chunk's edge the
    // one at the mirrored position of the neighbouring chunk.
    u32 boxWest[TRN_BOXES], boxEast[TRN_BOXES], boxNorth[TRN_BOXES], boxSouth[TRN_BOXES];
    u32 boxBitOffset[TRN_BOXES];  // of its 4 size^2 triangle bits in a 4096-bit array
    u32 boxDiamond[TRN_BOXES][2];  // bintree nodes making the box: orientation 0 or 2, then 1 or 3
    u32 curveNext[TRN_BOXES];      // successor on the closed curve through the box's level
    u8 curveEntry[TRN_SPLIT_BOXES];  // quadrant of the child the next level's curve enters by

    float texCoord[TRN_LATTICE_SIDE];  // k / 32 mapped into [1/2048, 2047/2048]
    u16 identity16[2048];
    u32 quotient256[256];    // 256 / i (entry 0: 0)
    u32 quotient65536[256];  // 65536 / i (entry 0: 0)
};

// Built on the first call (safe from any thread), then shared read-only;
// calling it once at start-up keeps the cost out of the first frames.
const TrnTable& TrnTableGet();
