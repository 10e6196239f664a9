// The frame framework's graphics table on the real engine, installed when
// the interface starts the frame system. A null device stands for the
// device the frame system started with.
#include <bit>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Handle.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Graphics/GrBuild.h"
#include "Engine/Graphics/GrDev.h"
#include "Engine/Graphics/GrFont.h"
#include "Engine/Graphics/GrGeoset.h"
#include "Engine/Graphics/GrLight.h"
#include "Engine/Graphics/GrMaterial.h"
#include "Engine/Graphics/GrModel.h"
#include "Engine/Graphics/GrModelQueue.h"
#include "Engine/Graphics/GrTex.h"
#include "Engine/Graphics/GrTrans.h"
#include "Engine/Graphics/GrTexInt.h"
#include "Engine/Image/ImgFile.h"
#include "Engine/Image/ImgMem.h"
#include "Ui/Pregame/UiFrameGraphics.h"

namespace {

// Adapts the frame system's drawing calls to the engine: kOps lists one function per operation,
// and the small functions before it convert argument types, edge order and colour packing.
// UiFrameGraphicsInstall keeps its own duplicate of the device handle here and hands the table to
// the frame system. Calls that take a device go through Dev, which puts this handle in place of
// null. Apart from it, the only state is s_listRefs, which pairs the references taken and dropped
// on models.
HGrDevice s_device = nullptr;

HGrDevice Dev(HGrDevice device) {
    return device ? device : s_device;
}

ImgPixelFormat Format(u32 format) {
    return ImgPixelFormat(format);
}

// Builds a texture from one tightly packed image. Only the first level is filled from pixels;
// further levels, or all of them when pixels is null, stay as ImgMemCreate left them. A level
// count of 0 is raised to 1 both here and in the final call, so the table and the texture agree.
HGrTexture TextureCreate(u32 format, u32 width, u32 height, u32 levels, u32 flags, const void* pixels) {
    const ImgSize size{width, height};
    ImgLevelTable* table = ImgMemCreate(Format(format), size, levels ? levels : 1, nullptr);
    if (!table)
        return nullptr;
    if (pixels) {
        // The size is worked out in 64 bits because the bit count outgrows 32 bits first: 16384 by
        // 16384 at 32 bits is over 8 billion bits. A 256 by 256 image at 16 bits copies 131072
        // bytes.
        const u64 bits = u64(ImgFmtGetBitsPerPixel(Format(format)));
        std::memcpy(table[0], pixels, size_t(u64(width) * height * bits / 8));
    }
    // GR_TEX_OWN goes with the level table, which is not freed here afterwards.
    return GrTextureCreate(table, Format(format), size, levels ? levels : 1, flags | GR_TEX_OWN);
}

// Coordinates are turned into unsigned values, so a negative one would become a huge offset;
// callers must clip first.
void TextureBltRect(HGrTexture dest, const FrGrPoint* at, HGrTexture source, const FrGrRect* rect, u32 option,
                    u32 last) {
    const ImgRect r{u32(rect->x0), u32(rect->y0), u32(rect->x1), u32(rect->y1)};
    GrTextureBltRect(dest, u32(at->x), u32(at->y), source, r, option, last);
}

void TextureBlt(HGrTexture dest, const FrGrPoint* at, HGrTexture source, u32 last) {
    GrTextureBlt(dest, u32(at->x), u32(at->y), source, last);
}

// The record's word is its brightness, kept as the float's bits.
void TextureAddLevel(HGrTexture texture, u32 brightness, float contrast, float hue, float saturation, float value) {
    // Reinterprets the bits instead of converting the number: 0x3F800000 means 1.0, not
    // 1065353216.0. The call adjusts the colours of the texture it is given.
    GrTextureAdjustColor(texture, std::bit_cast<float>(brightness), contrast, hue, saturation, value);
}

// Both untyped arrays are read as i32 elements, so callers must pass that layout.
HGrMaterial MaterialCreate(u32 count, const HGrTexture* textures, const u32* stageValues, const u32* stageFlags,
                           const void* arraysA, const void* arraysB, u32 flags, u32 sort) {
    return GrMaterialCreate(count, textures, stageValues, stageFlags, static_cast<const i32*>(arraysA),
                            static_cast<const i32*>(arraysB), flags, sort);
}

// The engine's signature takes mutable pointers, so const is cast away to match it.
HGrGeoset GeosetCreate(u32 vertexCount, u32 format, const float* vertices, u32 indexCount, const u16* indices,
                       u32 flags) {
    return GrGeosetCreate(vertexCount, format, const_cast<float*>(vertices), indexCount, const_cast<u16*>(indices),
                          flags);
}

void DynasetUnlock(HGrDynaset dynaset, const float* low, const float* high) {
    GrDynasetUnlockVertices(dynaset, low, high);
}

HGrModel ModelCreate(u32 parts, const HGrGeoset* geosets, const HGrMaterial* materials) {
    return GrModelCreate(parts, geosets, materials, nullptr, nullptr);
}

// The bytes come in the order blue, green, red, alpha: 10, 20, 30, FF in hex packs to FF302010.
// The light functions below take red first.
void ModelSetColor(HGrModel model, const u8* colour) {
    const u32 argb = u32(colour[3]) << 24 | u32(colour[2]) << 16 | u32(colour[1]) << 8 | colour[0];
    GrModelSetColor(model, &argb);
}

// References on the model objects, kept by handle: the handle may be closed
// before the list lets go.
std::unordered_map<HGrModel, std::vector<GrModel*>> s_listRefs;

// Takes one reference per list entry, so a handle listed twice gets two. The handles must still be
// open here, because this is where they are resolved to objects.
void ModelsAddRef(u32 count, const HGrModel* models) {
    for (u32 i = 0; i < count; ++i) {
        GrModel* m = GrModelFromHandle(models[i]);
        m->AddRef();
        s_listRefs[models[i]].push_back(m);
    }
}

// Drops one reference per entry through the stored pointer, without resolving the handle again.
// Each call must match an earlier ModelsAddRef: after two adds, the first release leaves one
// pointer and the second empties the entry.
void ModelsRelease(u32 count, const HGrModel* models) {
    for (u32 i = 0; i < count; ++i) {
        auto found = s_listRefs.find(models[i]);
        ASSERT(found != s_listRefs.end() && !found->second.empty());
        found->second.back()->Release();
        found->second.pop_back();
        // Removing the empty entry keeps the map from growing with every handle it has seen, and
        // lets the assertion catch a release too many.
        if (found->second.empty())
            s_listRefs.erase(found);
    }
}

void TransFrustum(u32 stack, const FrRect* nearRect, float nearDepth, float farDepth) {
    // The view's rectangle at the far distance, left, top, right, bottom.
    const float k = nearDepth != 0.0f ? farDepth / nearDepth : 1.0f;
    // Scales the near rectangle out to the far plane. With near 1 and far 1000, a left edge of
    // -0.5 becomes -500; a near depth of 0 leaves the rectangle unscaled instead of dividing by
    // zero.
    const float rect[4] = {nearRect->left * k, nearRect->top * k, nearRect->right * k, nearRect->bottom * k};
    GrTransFrustum(stack, rect, farDepth);
}

// The engine takes the rectangle as left, top, right, bottom, its "top"
// being the edge that lands at -1: our bottom.
void TransOrtho(u32 stack, const FrRect* r, float depth) {
    const float rect[4] = {r->left, r->bottom, r->right, r->top};
    GrTransOrtho(stack, rect, depth);
}

// Fractions are cut off, not rounded: a line height of 13.7 asks for 13.
HGrFont FontCreate(u32 flag, const FrGrMetrics* metrics) {
    return GrFontCreate(flag, GrFontSize{u32(metrics->first), u32(metrics->lineHeight)});
}

// The last character is inclusive here but the engine is given one past it: 0x20 to 0x7E is passed
// as 0x20 and 0x7F. The sum is wider than 16 bits, so a last character of 0xFFFF gives 0x10000 and
// does not wrap to 0.
void FontAddFace(HGrFont font, char16_t first, char16_t last, const char16_t* face) {
    GrFontAddRange(font, first, u32(last) + 1, face);
}

void FontGetMetrics(FrGrMetrics* out, HGrFont font) {
    const GrFontSize cell = GrFontGetCellSize(font);
    *out = FrGrMetrics{float(cell.width), float(cell.height)};
}

// The fitted count is both written to outCount and returned, so outCount must not be null.
u32 FontFitText(HGrFont font, const char16_t* text, u32 count, float width, float lineHeight, u32 flags,
                u32* outCount, float* outWidth) {
    GrFontMeasureText(font, text, count, width, lineHeight, flags, outCount, outWidth);
    return *outCount;
}

HGrModel FontBuildModel(HGrFont font, const char16_t* text, u32 count, float lineHeight, const FrPoint* position,
                        const FrRect* rect, u32 colour, u32 flags) {
    const GrFontPos at{position->x, position->y, 0.0f};
    // The clip is filled as left, bottom, right, top, the same order as in TransOrtho. The
    // rectangle is read unconditionally and must be given.
    const GrFontClip clip{rect->left, rect->bottom, rect->right, rect->top};
    return GrFontBuildModel(font, text, count, lineHeight, at, clip, colour, flags);
}

void DeviceClear(HGrDevice device, u32 flags, u32 argb) {
    GrDeviceClear(Dev(device), flags, &argb);
}

// The caller's buffer needs width times height 32-bit pixels: 640 by 480 takes 307200 of them.
bool DeviceCapture(HGrDevice device, u32 width, u32 height, u32* pixels) {
    const ImgSize size{width, height};
    return GrDeviceCapture(Dev(device), IMG_FMT_ARGB8888, &size, pixels) != 0;
}

// Interface models never take a view of their own: they are drawn in the
// view current when they are first drawn.
void DeviceRenderModels(HGrDevice device, u32 count, const HGrModel* models, u32 flags) {
    // Every model has its view before the whole list is drawn in one call. A model that already
    // has one is skipped, so it keeps that view even if the current one has changed since.
    for (u32 i = 0; i < count; ++i)
        if (!GrModelFromHandle(models[i])->view)
            GrModelSetView(models[i]);
    GrDeviceRenderModels(Dev(device), count, models, flags);
}

void DeviceSetViewport(HGrDevice device, const FrGrViewport* r) {
    const float rect[4] = {r->x0, r->y0, r->x1, r->y1};
    GrDeviceSetViewport(Dev(device), rect);
}

HGrLight LightCreate(HGrLightZone zone, const u8* rgb, float level) {
    // Alpha is forced to FF and red comes first: 10, 20, 30 in hex packs to FF102030.
    const u32 colour = 0xFF000000u | u32(rgb[0]) << 16 | u32(rgb[1]) << 8 | rgb[2];
    return GrLightCreateInZone(zone, 0, colour, level);
}

void LightSetColor2(HGrLight light, const u8* rgb, float level) {
    GrLightSetColor2(light, 0xFF000000u | u32(rgb[0]) << 16 | u32(rgb[1]) << 8 | rgb[2], level);
}

// Any decodable picture whose sides the texture layer takes; the levels
// are those the file brings.
HGrTexture TextureDecode(const void* data, u32 size, u32 flags) {
    ImgLevelTable* pixels = nullptr;
    ImgPixelFormat format = IMG_FMT_COUNT;
    ImgSize dims{0, 0};
    u32 levels = 0;
    if (!data || !GrImageLoad(size, data, &pixels, nullptr, &format, &dims, &levels))
        return nullptr;
    // The picture is decoded by now, so a refusal has to free it. Refused are sides the texture
    // layer does not take, no levels at all, and more levels than the size allows.
    if (!GrTexGoodSize(dims) || !levels || levels > ImgCalcLevelCount(dims)) {
        GrImageFree(pixels);
        return nullptr;
    }
    return GrTextureCreate(pixels, format, dims, levels, flags | GR_TEX_OWN);
}

// Entries are matched to the fields of FrGraphicsOps by position alone. A new one must go at the
// same place in both, since two neighbours with the same signature can be swapped without a
// compile error. The lambdas capture nothing, which lets them convert to plain function pointers.
const FrGraphicsOps kOps = {
    GrTextureOpenFile,
    TextureCreate,
    [](u32 format, u32 width, u32 height, u32 levels, u32 flags) {
        // The level count is passed on as given; unlike in TextureCreate, 0 is not raised to 1.
        return GrTextureCreateEmpty(Format(format), ImgSize{width, height}, levels, flags);
    },
    GrTextureDuplicate,
    TextureBltRect,
    TextureBlt,
    TextureAddLevel,
    [](u32 colour, u32 flags) { return GrBuildColorTextureEx(colour, flags); },
    MaterialCreate,
    [](u32 bgra, u32 flags) { return GrBuildColorMaterial(bgra, flags, 0); },
    GeosetCreate,
    [](u32 format) { return GrDynasetCreate(format, 0); },
    GrDynasetLockVertices,
    DynasetUnlock,
    ModelCreate,
    GrModelSetTag,
    GrModelSetLayer,
    GrModelSetTransform,
    GrModelSetAlpha,
    ModelSetColor,
    GrModelSetVisible,
    GrModelSetPartMaterial,
    ModelsAddRef,
    ModelsRelease,
    GrTransIdentity,
    GrTransPush,
    GrTransPop,
    GrTransTranslate,
    GrTransScaleOffset,
    GrTransMultiplyRows,
    TransFrustum,
    FontCreate,
    GrFontCreateBuiltin,
    FontAddFace,
    FontGetMetrics,
    FontFitText,
    FontBuildModel,
    [](HGrDevice device, u32 bank, u32 setting, u32 value) { GrDeviceSetSetting(Dev(device), bank, setting, value); },
    [](HGrDevice device, u32 setting) { return GrDeviceGetSetting(Dev(device), setting); },
    [](HGrDevice device, u32 bank, u32 setting) { return GrDeviceGetBankSetting(Dev(device), bank, setting); },
    [](HGrDevice device) { return GrDeviceGetBank(Dev(device)); },
    [](HGrDevice device, u32 bank) { GrDeviceSelectBank(Dev(device), bank); },
    [](HGrDevice device) { GrDeviceValidate(Dev(device)); },
    DeviceClear,
    [](HGrDevice device) { GrDevicePresent(Dev(device)); },
    DeviceCapture,
    DeviceRenderModels,
    DeviceSetViewport,
    [](HGrDevice device, HGrTexture texture, i32 hotX, i32 hotY) {
        const i32 hot[2] = {hotX, hotY};
        GrDeviceSetCursor(Dev(device), texture, hot);
    },
    [] { return s_device ? GrDeviceGetSetting(s_device, GR_SET_CAPS) : 0u; },
    GrModelSetTextureTransform,
    GrLightZoneCreate,
    LightCreate,
    [](HGrLight light, const float* direction) { GrLightSetDirection(light, direction, 1); },
    LightSetColor2,
    [](HGrLight light, u32 on) { on ? GrLightEnable(light) : GrLightDisable(light); },
    GrTransLookAt,
    [](u32 count, const HGrModel* models) { GrModelsSetView(count, models); },
    GrModelsSetLightZone,
    [](HGrDevice device) { GrDevicePushFog(Dev(device)); },
    [](HGrDevice device) { GrDevicePopFog(Dev(device)); },
    [](HGrDevice, u32) {},  // fog and haze of interface models stay as the scene set them
    [](HGrDevice, u32) {},
    [] { return s_device; },
    [](HGrDevice device, u32 kind, u32 a, u32 b) { GrDeviceImeCommand(Dev(device), kind, a, b); },
    [](HGrDevice device, u32 adapter, u32 index, u32* width, u32* height, u32* bits, u32* refresh) {
        // Display modes are asked of the backend, not the device, so the backend is looked up
        // first.
        return GrDeviceEnumMode(GrDeviceGetBackend(Dev(device)), adapter, index, width, height, bits,
                                refresh);
    },
    [](HGrDevice device) { return GrDeviceValidate(Dev(device)); },
    [](HGrDevice device) { return GrDeviceGetBackend(Dev(device)); },
    TransOrtho,
    GrDynasetSetIndices,
    GrMaterialCreateEx,
    [](HGrDevice device, HGrMaterial material) { return GrDeviceMaterialSupported(Dev(device), material); },
    TextureDecode,
};

}  // namespace

// Null uninstalls: the held handle is closed and the frame system gets a null table. Otherwise the
// device is duplicated, so the caller keeps its own handle and may close it. The old handle is
// closed before the new one is duplicated, so the argument must be the caller's own handle and not
// the one the table returns.
void UiFrameGraphicsInstall(HGrDevice device) {
    HandleCloseSafe(s_device);
    s_device = device ? HandleDup(device) : nullptr;
    // The table comes last, so its functions already find the device if they are called during
    // installation.
    FrGraphicsInstall(device ? &kOps : nullptr);
}

// The table is a constant that lives as long as the program and is returned whether or not it is
// installed.
const FrGraphicsOps* UiFrameGraphicsOps() {
    return &kOps;
}
