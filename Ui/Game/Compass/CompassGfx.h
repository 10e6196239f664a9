#pragma once
// The small models the compass's layers draw with: materials over one art
// file, quads, discs and their transforms.
#include "Engine/Frame/FrGraphics.h"
#include "Ui/Game/Compass/CompassGeometry.h"

// One texture of archive file `file` opened with `textureFlags`, operation
// `op`, stage value `stage`, material flags 992 and sort order `sort`.
HGrMaterial CompassMaterial(u32 file, u32 textureFlags, u32 op, u32 stage, u32 sort);
// A quad (x0, y0)-(x1, y1) at depth 0 whose corners take the texture
// coordinates (u0, v1) at the lower left to (u1, v0) at the upper right;
// model layer 6. Null without a material.
HGrModel CompassQuadModel(const CompassRect& r, const CompassRect& uv, HGrMaterial material);
// A disc of `segments` around (cx, cy), texture coordinates 0..1 around
// 0.5 (v downward); model layer 6.
HGrModel CompassDiscModel(float cx, float cy, float radius, u32 segments, HGrMaterial material);
// A square that moves every frame. The frame framework owns the world
// transform of its content (the frame's place), so the square's own place
// goes into its vertices.
class CompassSprite {
public:
    // uv as for CompassQuadModel; the sprite keeps its own material reference.
    CompassSprite(HGrMaterial material, const CompassRect& uv);
    ~CompassSprite();
    CompassSprite(const CompassSprite&) = delete;
    CompassSprite& operator=(const CompassSprite&) = delete;
    // Centred on (x, y) of the frame, `size` wide, turned counter-clockwise
    // by `angle` radians.
    void Place(float x, float y, float size, float angle = 0);
    HGrModel Model() const { return m_model; }

private:
    HGrDynaset m_geometry = nullptr;
    HGrModel m_model = nullptr;
    CompassRect m_uv;
};
// Texture transform slot `slot` from three rows of four.
void CompassSetTextureRows(HGrModel model, u32 slot, const CompassRoseRows& rows);
