#pragma once
// The frame framework's only way into the graphics engine: one table of
// operations. The engine installs its real calls; tests install a recorder.
// Every object is a handle of the handle layer, closed with HandleClose.
#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"
#include "Engine/Frame/Fr.h"

using HGrDevice = HandleRecord*;
using HGrTexture = HandleRecord*;
using HGrMaterial = HandleRecord*;
using HGrGeoset = HandleRecord*;
using HGrDynaset = HandleRecord*;
using HGrModel = HandleRecord*;
using HGrLight = HandleRecord*;
using HGrLightZone = HandleRecord*;
using HGrFont = HandleRecord*;

struct FrGrPoint {
    i32 x, y;
};
struct FrGrRect {
    i32 x0, y0, x1, y1;  // texels
};
struct FrGrViewport {
    float x0, y0, x1, y1;  // [0, 1] of the render target
};
struct FrGrMetrics {
    float first, lineHeight;
};

constexpr u32 FR_GR_FORMAT_ARGB8888 = 0;
constexpr u32 FR_GR_FORMAT_DXT1 = 15;  // 4 x 4 blocks of 8 bytes
constexpr u32 FR_GR_CAP_HW_CURSOR = 0x10;

struct FrGraphicsOps {
    // Textures.
    HGrTexture (*textureOpenFile)(const char16_t* name, u32 flags);
    HGrTexture (*textureCreate)(u32 format, u32 width, u32 height, u32 levels, u32 flags,
                                const void* pixels);
    HGrTexture (*textureCreateEmpty)(u32 format, u32 width, u32 height, u32 levels, u32 flags);
    HGrTexture (*textureDuplicate)(HGrTexture texture);
    void (*textureBltRect)(HGrTexture dest, const FrGrPoint* at, HGrTexture source,
                           const FrGrRect* rect, u32 option, u32 last);
    void (*textureBlt)(HGrTexture dest, const FrGrPoint* at, HGrTexture source, u32 last);
    void (*textureAddLevel)(HGrTexture texture, u32 flags, float a, float b, float c, float d);
    HGrTexture (*buildColorTexture)(u32 colour, u32 flags);

    // Materials.
    HGrMaterial (*materialCreate)(u32 count, const HGrTexture* textures, const u32* stageValues,
                                  const u32* stageFlags, const void* arraysA,
                                  const void* arraysB, u32 flags, u32 sort);
    HGrMaterial (*buildColorMaterial)(u32 bgra, u32 flags);

    // Geometry. Vertices of format 0x101 are five floats {x, y, z, u, v}.
    HGrGeoset (*geosetCreate)(u32 vertexCount, u32 format, const float* vertices,
                              u32 indexCount, const u16* indices, u32 flags);
    HGrDynaset (*dynasetCreate)(u32 format);
    void* (*dynasetLockVertices)(HGrDynaset dynaset, u32 count);
    void (*dynasetUnlockVertices)(HGrDynaset dynaset, const float* low, const float* high);

    // Models.
    HGrModel (*modelCreate)(u32 parts, const HGrGeoset* geosets, const HGrMaterial* materials);
    void (*modelSetTag)(HGrModel model, u32 tag);
    void (*modelSetLayer)(HGrModel model, u32 layer);
    void (*modelSetTransform)(HGrModel model, u32 slot);  // from the world stack
    void (*modelSetAlpha)(HGrModel model, u32 alpha);
    void (*modelSetColor)(HGrModel model, const u8* colour);  // four bytes B, G, R, A
    void (*modelSetVisible)(HGrModel model, u32 visible);
    void (*modelSetPartMaterial)(HGrModel model, u32 part, HGrMaterial material);
    void (*modelsAddRef)(u32 count, const HGrModel* models);
    void (*modelsRelease)(u32 count, const HGrModel* models);

    // Transform stacks: 0 projection, 1 view, 2 world, 3 texture.
    void (*transIdentity)(u32 stack);
    void (*transPush)(u32 stack);
    void (*transPop)(u32 stack, u32 count);
    void (*transTranslate)(u32 stack, const float* offset3);
    void (*transScaleOffset)(u32 stack, const float* scale3, const float* offset3);
    void (*transMultiplyRows)(u32 stack, const float* row0, const float* row1, const float* row2);
    void (*transFrustum)(u32 stack, const FrRect* nearRect, float nearDepth, float farDepth);

    // Fonts.
    HGrFont (*fontCreate)(u32 flag, const FrGrMetrics* metrics);
    HGrFont (*fontCreateDefault)();
    void (*fontAddFace)(HGrFont font, char16_t first, char16_t last, const char16_t* face);
    void (*fontGetMetrics)(FrGrMetrics* out, HGrFont font);
    u32 (*fontFitText)(HGrFont font, const char16_t* text, u32 count, float width,
                       float lineHeight, u32 flags, u32* outCount, float* outWidth);
    HGrModel (*fontBuildModel)(HGrFont font, const char16_t* text, u32 count, float lineHeight,
                               const FrPoint* position, const FrRect* rect, u32 colour,
                               u32 flags);

    // The device; null stands for the default device.
    void (*deviceSetSetting)(HGrDevice device, u32 bank, u32 setting, u32 value);
    u32 (*deviceGetSetting)(HGrDevice device, u32 setting);
    u32 (*deviceGetBankSetting)(HGrDevice device, u32 bank, u32 setting);
    u32 (*deviceGetBank)(HGrDevice device);
    void (*deviceSelectBank)(HGrDevice device, u32 bank);
    void (*deviceValidate)(HGrDevice device);
    void (*deviceClear)(HGrDevice device, u32 flags, u32 argb);
    void (*devicePresent)(HGrDevice device);
    // Reads the picture back as ARGB 8888 rows; false when it cannot.
    bool (*deviceCapture)(HGrDevice device, u32 width, u32 height, u32* pixels);
    void (*deviceRenderModels)(HGrDevice device, u32 count, const HGrModel* models, u32 flags);
    void (*deviceSetViewport)(HGrDevice device, const FrGrViewport* rect);
    void (*deviceSetCursor)(HGrDevice device, HGrTexture texture, i32 hotX, i32 hotY);
    u32 (*adapterCaps)();  // capability flags of the current adapter

    // The texture transform of one texture stage of a model, copied from
    // the top of the texture stack (3).
    void (*modelSetTextureTransform)(HGrModel model, u32 stage);

    // Lights, the view and fog, for models drawn in 3D inside the interface.
    HGrLightZone (*lightZoneCreate)(u32 flags);
    HGrLight (*lightCreateInZone)(HGrLightZone zone, const u8* rgb, float level);
    void (*lightSetDirection)(HGrLight light, const float* direction3);
    void (*lightSetColor2)(HGrLight light, const u8* rgb, float level);
    void (*lightEnable)(HGrLight light, u32 on);
    void (*transLookAt)(u32 stack, const float* eye3, const float* target3, const float* up3);
    void (*modelsSetView)(u32 count, const HGrModel* models);
    void (*modelsSetLightZone)(u32 count, const HGrModel* models, HGrLightZone zone);
    void (*deviceFogPush)(HGrDevice device);
    void (*deviceFogPop)(HGrDevice device);
    void (*deviceSetFog)(HGrDevice device, u32 on);
    void (*deviceSetHaze)(HGrDevice device, u32 on);
    HGrDevice (*deviceDefault)();
    // Input-method command 0-6 for the window the device renders to; null
    // where no window takes them.
    void (*deviceImeCommand)(HGrDevice device, u32 kind, u32 a, u32 b);
    // Display modes of an adapter: non-zero while the index names one.
    u32 (*deviceEnumMode)(HGrDevice device, u32 adapter, u32 index, u32* width, u32* height,
                          u32* bits, u32* refresh);
    // Takes the changed settings now; 0 when the device cannot.
    u32 (*deviceValidateNow)(HGrDevice device);
    u32 (*deviceGetBackend)(HGrDevice device);  // 2, 3, or 4 without a device
    // A parallel projection: the rectangle {left, bottom, right, top} to
    // -1..1 on both axes, depths 0..depth to 0..1.
    void (*transOrtho)(u32 stack, const FrRect* rect, float depth);
    // The 16-bit index list of a dynamic geometry set, copied; 0 drops it.
    void (*dynasetSetIndices)(HGrDynaset dynaset, u32 count, const u16* indices);
    // A material of explicit passes: per pass its op and stage count, per
    // stage its operands, texture (null: none), colour and alpha ops, flags,
    // coordinate set and transform (null transforms: none).
    HGrMaterial (*materialCreateEx)(u32 passCount, const u32* passOps, const u32* passStageCounts,
                                    u32 stageCount, const u32* operands, const HGrTexture* textures,
                                    const u32* colorOps, const u32* alphaOps, const u32* stageFlags,
                                    const i32* coords, const i32* transforms, u32 flags, u32 sort);
    // Non-zero when the device can draw the material.
    u32 (*deviceMaterialSupported)(HGrDevice device, HGrMaterial material);
    // An image file's bytes decoded into a texture; null when they do not
    // decode.
    HGrTexture (*textureDecode)(const void* data, u32 size, u32 flags);
};

// The table in use; installing null removes it. Using the framework's
// graphics without a table is a programming error.
void FrGraphicsInstall(const FrGraphicsOps* ops);
const FrGraphicsOps& FrGr();

// Frame 2D models. Rectangles are {left, bottom, right, top} in UI units.
struct FrUv {
    float u, v;
};
struct FrInsets {
    float left, top, right, bottom;
};
constexpr u32 FR_MODEL_TAG = 0x66726D65;  // "frme"
constexpr u32 FR_MODEL_LAYER = 6;

HGrModel FrModelQuad(const FrRect& rect, FrUv a, FrUv b, HGrMaterial material);
HGrModel FrModelImageQuad(const FrRect& rect, const char16_t* texture, u32 texWidth,
                          u32 texHeight, const FrGrRect& image, u32 blend, u32 stageFlags);
HGrModel FrModelNineGrid(const FrRect& rect, const FrInsets& insets, const char16_t* texture,
                         u32 texWidth, u32 texHeight, u32 blend, u32 stageFlags);
HGrModel FrModelOutline(const FrRect& rect, u32 argb, u32 pattern);
// A new material handle over the cached texture; the caller closes it.
HGrMaterial FrModelMaterial(const char16_t* texture, u32 blend, u32 stageFlags);
void FrModelFlushCache();

// Image lists: numbered equal-sized cells kept in sheet textures.
using HFrameImageList = HandleRecord*;

HFrameImageList FrImageListCreate(u32 format, u32 blend, u32 stageFlags, u32 cellWidth,
                                  u32 cellHeight, u32 unused);
HFrameImageList FrImageListCreateFromFile(u32 format, u32 blend, u32 stageFlags, u32 cellWidth,
                                          u32 cellHeight, u32 sheetWidth, u32 sheetHeight,
                                          const char16_t* file, u32 imageCount);
void FrImageListAdd(HFrameImageList list, u32 format, u32 blend, u32 stageFlags);
void FrImageListSetParams(HFrameImageList list, u32 materialFlags, u32 sort);
FrSize FrImageListGetCellSize(HFrameImageList list);
u32 FrImageListAllocIndex(HFrameImageList list);
void FrImageListFreeIndex(HFrameImageList list, u32 index);
// Mode: bit 1 the plane written, bit 0 the blit's last argument.
void FrImageListSetImage(HFrameImageList list, u32 index, HGrTexture source, FrGrPoint from,
                         u32 option, u32 mode);
void FrImageListBlitAt(HFrameImageList list, u32 index, FrGrPoint offset, HGrTexture source,
                       const FrGrRect& rect, u32 option, u32 mode);
u32 FrImageListCopy(HFrameImageList list, u32 index, HFrameImageList other, u32 otherIndex,
                    u32 mode);
HGrMaterial FrImageListGetImage(HFrameImageList list, u32 index, FrSize* uvSize,
                                FrPoint* uvOrigin);
HGrTexture FrImageListGetImageRect(HFrameImageList list, u32 index, FrSize* uvSize,
                                   FrPoint* uvOrigin);

// Operations on handles that draw into content layers; each only while the
// layer is being painted. Rectangles are pixel-snapped; an out model (may be
// null) receives the model, which stays the layer's.
struct FrTexelPoint {
    u32 x, y;
};
u32 FrFrameAddQuad(FrHandle frame, const FrRect& rect, HGrMaterial material, FrUv uvSize,
                   FrUv uvOrigin, u32 layer, HGrModel* out);
u32 FrFrameAddImage(FrHandle frame, const FrRect& rect, HFrameImageList list, u32 index,
                    u32 layer, HGrModel* out);
struct FrOutlineRecord {
    u32 colour;
    u32 pattern;  // 32-bit dash pattern
    u32 layer;
    HGrModel* out;  // may be null
};
void FrFrameAddOutline(FrHandle frame, const FrRect& rect, const FrOutlineRecord* outline);
// The frame places its models by their world transform, so a model that
// must also grow or shift inside the frame says so here: the frame keeps the
// scale (about the model's origin) and the offset and composes them with its
// own place now and after every repaint or move, for as long as it lives.
void FrFrameSetModelPlacement(FrHandle frame, HGrModel model, const float offset[3],
                              const float scale[3]);
// The layer takes its own references; the caller keeps its own.
u32 FrFrameAddModels(FrHandle frame, u32 count, const HGrModel* models, u32 layer);
HGrModel FrFrameAddTexturedQuad(FrHandle frame, const FrRect& rect, const char16_t* texture,
                                u32 texWidth, u32 texHeight, FrTexelPoint imagePos,
                                FrTexelPoint imageSize, u32 blend, u32 stageFlags, u32 layer,
                                HGrModel* out);
u32 FrFrameAddNineGrid(FrHandle frame, const FrRect& rect, const FrInsets& insets,
                       const char16_t* texture, u32 texWidth, u32 texHeight, u32 blend,
                       u32 stageFlags, u32 layer, HGrModel* out);
u32 FrFrameAddNineGridThirds(FrHandle frame, const FrRect& rect, const char16_t* texture,
                             u32 texWidth, u32 texHeight, u32 blend, u32 stageFlags, u32 layer,
                             HGrModel* out);
void FrFrameInvalidateContent(FrHandle frame);
void FrFrameInvalidateLayers(FrHandle frame, u32 mask);
void FrModelShutdown();  // releases the framework's cached textures and materials

// wparam of message 1 sent by FrFrameSendPaint: part 0 is the frame's own
// content, other parts are drawn by a skin above the class.
struct FrPartPaintRecord {
    u32 part;
    u32 partValue;
    FrRect rect;
    u32 layer;
    HGrModel* out;  // may be null
};
void FrFrameSendPaint(FrHandle frame, u32 part, u32 partValue, const FrRect& rect, u32 layer,
                      HGrModel* out);
struct FrTextOutput;
// wparam of the class message of FrFrameSendDrawText.
struct FrTextDrawRecord {
    const char16_t* text;
    u32 length;
    FrRect rect;
    u32 layoutFlags;
    u32 drawFlags;
    u32 word;  // for the receiving class
    FrTextOutput* output;
    TArray<HGrModel>* models;
};
u32 FrFrameSendDrawText(FrHandle frame, u32 id, const char16_t* text, u32 length,
                        const FrRect& rect, u32 layoutFlags, u32 drawFlags, u32 word,
                        FrTextOutput* output, TArray<HGrModel>* models);
u32 FrFrameAddTextRecord(FrHandle frame, const FrTextDrawRecord* record);

// A procedure other classes may name as their base: it paints the frame's
// content in the colour of each layer.
u32 FrSolidPaintProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
