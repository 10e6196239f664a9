#pragma once
// The terrain's texture and light state: render settings, the sun and the
// light levels, the shade colour, the overlay values and the names of the
// texture files the terrain is painted with.
#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Rand.h"
#include "Base/rtl/Types.h"
#include "Engine/Image/ImgMem.h"
#include "Engine/Terrain/TrnCodecShadow.h"
#include "Engine/Terrain/TrnTexBlendHi.h"
#include "Engine/Terrain/TrnTexFile.h"
#include "Engine/Terrain/TrnTexProgramData.h"

struct TrnTerrain;
struct TrnChunk;

// One per distinct layer file, shared by the layers naming it and kept by
// name while the texture state lives.
struct TrnTexSlot {
    TrnTexFileRecord file;  // name, images, atlas position, colour
};

struct TrnTex {
    // The terrain whose chunks the settings invalidate (none for a state of
    // its own).
    TrnTerrain* terrain;
    i32 renderKind;
    HandleRecord* mapTexture;  // the map's own ground texture (render kind 1)
    i32 optionalMode;
    i32 detail;
    u32 textureFlags;  // of every terrain texture, by the detail
    float ambient;
    float diffuse;
    u32 shadeColour;  // RGB565 in both halves
    float elevation;  // radians
    float sun[3];     // cos elevation, 0, sin elevation
    float overlayNScale;
    float overlayHeight;
    float overlayScale;
    float overlayStrength;
    // The layer list: slot and colour by layer number, the atlas the slots
    // sit in and every slot opened so far.
    TArray<u16> layerColours;
    TArray<TrnTexSlot*> layerSlots;
    TArray<TrnTexSlot*> slotCache;
    TrnTexAtlasLayout atlas;
    HandleRecord* atlasTexture;  // DXT3, 256 x 256 a slot, 6 levels
    RandLcg random;
    TrnTexBlendWarnings warnings;
    i32 orderChunk[2];  // chunk whose corner ordering is cached; (-1, -1) none
    u8 cornerOrder[32 * 32];  // its cells' ordering bytes, row-major
    u8 layerPriority[TRN_TEX_MAX_LAYERS];  // by layer number, from the map
    // The chunk texture under construction (one at a time): its decoded
    // shadow image, the light image (one byte a texel, 256 x 256 at most,
    // levels shrinking in its top-left corner) and the pending images.
    u8 shadowBits[TRN_SHADOW_IMAGE_BYTES];
    u8 lightImage[256 * 256];
    ImgLevelTable* lightPending;   // DXT5
    ImgLevelTable* colourPending;  // DXT1
    HandleRecord* blackTexture;    // made at first use
    // Programmable materials: per path (high first, high second, low) bit 0
    // not yet verified, bit 1 verified usable, neither unusable; the
    // overlay texture (the file's, or a red one made at first use) and the
    // programs, made at first use.
    i32 shaderPathFlags[3];
    // The light last handed to the light constants: ambient word, ambient,
    // diffuse word, diffuse, direction; valid once sent.
    u32 lightWords[2];
    float lightLevels[5];
    u32 lightSent;
    HandleRecord* overlayTexture;
    HandleRecord* programs[TRN_PROGRAM_COUNT];
    // The overlay file and the layer files in layer order (own copies);
    // opened by the texture work.
    char16_t* overlayName;
    TArray<char16_t*> layerNames;
};

void TrnTexCreate(TrnTex* tex);
void TrnTexDestroy(TrnTex* tex);
// The light byte of flat ground: min(1, ambient + diffuse x sin elevation)
// scaled to 255.
u8 TrnTexFlatLight(const TrnTex* tex);

// The texture detail preference (0..4) the textures are made for.
void TrnTexSetDetail(TrnTex* tex, i32 detail);
// The second variant of the fixed-function materials: the terrain's queued
// work finishes, then every loaded chunk gets new textures.
void TrnTexSetOptionalMode(TrnTex* tex, i32 mode);

// Light settings; the loaded chunks are lit and textured again.
void TrnTexSetElevation(TrnTex* tex, float radians);
void TrnTexSetShadeColour(TrnTex* tex, u16 rgb565);
// A colour scaled down to a brightest channel of 0.15, as RGB565.
void TrnTexSetShadeColourRgb(TrnTex* tex, u8 r, u8 g, u8 b);
// The map's render kind (0..4) and its texture; the loaded chunks get new
// textures. For terrains of kind 0 only.
void TrnTexSetRenderKind(TrnTerrain* terrain, i32 kind);
void TrnTexSetMapTexture(TrnTerrain* terrain, HandleRecord* texture);
void TrnTexSetAmbient(TrnTex* tex, float level);
void TrnTexSetDiffuse(TrnTex* tex, float level);
// The overlay file (null or empty: none) and its four values.
void TrnTexSetOverlay(TrnTex* tex, const char16_t* name, float strength, float scale, float nScale,
                      float height);
// The layer files, in layer order; none gives the one default layer. Files
// that fail to load give white layers; more layers than the atlas holds give
// flat white ground (one default layer).
void TrnTexSetLayers(TrnTex* tex, u32 count, const char16_t* const* names);
// The layers' colours (RGB565) by layer number.
const u16* TrnTexGetLayerColours(const TrnTerrain* terrain, u32* count);

// The ordering byte (TrnTexOrderByte) of every cell of the chunk, from the
// map's corner layers and layer priorities; kept until another chunk comes.
void TrnTexOrderCorners(TrnTex* tex, const TrnTerrain* terrain, const TrnChunk* chunk);
// The variant generator starts from the chunk: row ^ (column << 16).
void TrnTexSeedChunk(TrnTex* tex, const TrnChunk* chunk);
// The cell's three passes as texture sets 0..2 of its four high-path
// vertices (north-west, north-east, south-west, south-east; `stride` bytes
// apart, set s at float 6 + 2 s).
void TrnTexBlendCell(TrnTex* tex, const TrnTerrain* terrain, const u8 cornerLayers[4], u8 ordering, u32 variant,
                     float* vertices, u32 stride);

// Materials of a finished chunk by render kind: high path over the atlas,
// low path over the chunk's colour texture (new references).
HandleRecord* TrnTexMaterialHigh(TrnTex* tex, const TrnChunk* chunk, HandleRecord* light);
HandleRecord* TrnTexMaterialLow(TrnTex* tex, const TrnChunk* chunk, HandleRecord* colour, HandleRecord* light);
// The texture task's finish (stage 5): the pending images become the
// chunk's textures and its pending material.
bool TrnTexFinishHigh(TrnTex* tex, TrnTerrain* terrain, u64* budget);
bool TrnTexFinishLow(TrnTex* tex, TrnTerrain* terrain, u64* budget);
// The texture of the chunk holding a terrain sample (a new reference) and
// its texture class; null and class 0 when it is not loaded or textured.
HandleRecord* TrnTexChunkTexture(const TrnTerrain* terrain, float x, float y, i32* textureClass);
// The light texture of the chunk holding a cell (counted from the terrain's
// top-left corner), a new reference, or null.
HandleRecord* TrnTexLightTextureAtCell(const TrnTerrain* terrain, u32 column, u32 row);
// The map's texture for a world point (the overlay materials' fourth
// texture), a new reference or null; none is set until the map sets one.
using TrnTexEnvironmentFn = HandleRecord* (*)(const float point[3]);
void TrnTexSetEnvironmentSource(TrnTexEnvironmentFn fn);
// The map's light of the frame: the light constants again when it changed.
void TrnTexMapLighting(TrnTex* tex, u32 ambientColour, float ambient, u32 diffuseColour, float diffuse,
                       const float direction[3]);
// The overlay values and the light as shader constants of the default device.
void TrnTexUploadOverlayConstants(const TrnTex* tex);
void TrnTexSetLightConstants(u32 ambientColour, float ambient, u32 diffuseColour, float diffuse,
                             const float direction[3]);
