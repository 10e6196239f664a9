#pragma once
// The Direct3D 8 back end (id 2): its adapter and device records, its traits
// for the shared back-end code, and its command entry.
#include "Base/rtl/Array.h"
#include "Engine/Dx8/DxBackend.h"
#include "Engine/Dx8/DxDrawState.h"
#include "Engine/Dx8/DxGeoState.h"
#include "Platform/PlatGfx8.h"

struct DxAdapter {
    u32 ordinal;
    u32 compatFlags;  // older numbering
    u32 deviceType;
    u32 capsFlags;
    u32 deviceId, vendorId;
    u32 clipPlanes;
    u32 vsConst;  // 128 when vertex shaders are usable
    u32 detailA, detailB;
    u32 psVersion;
    u32 textureStages;
    char16_t vendorName[32];
    u32 videoMemory;
};

struct DxTraits;
struct DxShadState;
template <class T>
struct DxTextureT;
using DxTexture = DxTextureT<DxTraits>;

// One pair of frame-latency textures: a small render target and its
// system-memory copy (null = none).
struct DxLatencyPair {
    PlatGfxTexture* target;
    PlatGfxTexture* system;
};

struct DxDevice {
    u32 clipPlaneCount;
    u32 index;
    u32 noDepthTarget;
    DxAdapter adapter;
    PlatGfx8Device* device;
    u32 internalError;
    u32 frameCounter;  // never 0
    u32 videoMemory;
    u32 textureBytes;
    u32 fogOn;
    u32 hazeOn;
    u32 sceneOpen;
    u32 multiSampleType;
    void* overlay;
    u32 softwareVertexProcessing;
    u32 depthHasStencil;
    u32 trilinear;
    // The containers of the buffer, light and texture code: the buffer heap
    // and the draw state's bindings, the lights as last set, the texture
    // objects by id with their list (least recently used first), the engine
    // formats usable as textures and as render targets, the stages and the
    // levels hidden by the setting and by the budget.
    DxGeoState<DxTraits> geo;
    PlatGfxLight lights[32];
    u32 lightMask;  // lights the draw code has loaded
    TArray<DxTexture*> textures;
    DxTexture* textureHead;
    DxTexture* textureTail;
    u32 textureMask, targetMask;
    u32 stageCount;
    i32 stageIds[7];
    u32 levelSetting;
    i32 reducedCount;  // may dip below 0 after a setting change
    u32 lastOverBudgetFrame;
    TArray<DxPlane> clipPlanes;
    i32 clipViewId;
    PlatGfxSurface* backBuffer;
    PlatGfxSurfaceDesc backBufferDesc;
    u32 cursor;
    u32 cursorHotX, cursorHotY;
    i32 cursorTexture;
    PlatGfxSurface* backBufferDepth;
    PlatGfxSurface* extraDepth;
    u32 extraDepthWidth, extraDepthHeight;
    u32 depthFormat;
    PlatGfxDisplayMode desktopMode;
    PlatRect workArea;
    PlatGfxDisplayMode displayMode;
    u32 fogArgb;
    float hazeEnd, hazeStart, fogStart, fogEnd;
    u32 fogChanges;  // DX_FOG_CHANGED_* not yet sent
    TArray<DxLatencyPair> latency;  // at most one pair
    u32 slowFrames;
    u32 markIndex, flushIndex;
    u64 lastPresent;  // 100-ns units
    u32 lost;
    u32 minFramePeriod;  // ms, 0 = no cap
    u32 bank;
    u32 stickyKeys[2];
    PlatRect clientRect;
    PlatRect insets;
    PlatGfxSurface* readBack;  // image surface
    u32 readBackWidth, readBackHeight, readBackFormat;
    i32 renderTarget;
    float viewport[4];
    PlatWnd window;
    DxShadState* shad;  // vertex-shader objects and constants, made on first use
    DxDrawState draw;
};

struct DxTraits {
    using Api = PlatGfx8;
    using Adapter = DxAdapter;
    using Device = DxDevice;
    static constexpr bool kDx9 = false;
    static constexpr u32 kBackEndId = GR_BACKEND_DX8;
    static constexpr u32 kAdapterChunk = 2;
    static constexpr u32 kDefaultDetail = 1;
    static constexpr u32 kIdentifierFlags = PLATGFX_ENUM_NO_WHQL_LEVEL;
    static constexpr const char* kLibrary = "d3d8.dll";
    static constexpr const char* kCreateExport = "Direct3DCreate8";
    static inline u32 current = 0;

    static u32 Compat(u32 flags) { return DxCompatToDx8(flags); }
    static Api* Create(PlatGfxProc proc);
    static u32 ExtraCaps(const PlatGfxCaps& caps, u32 compat);
    static void SetShaderFields(Adapter* a, const PlatGfxCaps& caps, u32 vsVersion, bool usable);
    static PlatGfxResult CheckMultiSample(Api* api, u32 ordinal, u32 type, u32* quality);
    static u32 QualityMode(Api*, Adapter*, u32) { return 0; }
    static u32 ModeCount(Api* api, u32 ordinal);
    static PlatGfxResult EnumMode(Api* api, u32 ordinal, u32 mode, PlatGfxDisplayMode* out);
    static void Construct(Device* dev);
    // What creation sets beyond the shared steps.
    static void CreateExtra(Device* dev);
    // The handlers of the later parts built so far.
    static void FillHandlers(DxState<DxTraits>& s);
    static void Destruct(Device* dev);
    static bool ReleaseType(u32 type) { return type == 4 || type == 5 || (type >= 7 && type <= 11); }

    // The device's life and frame in this back end's calls.
    using PresentParams = PlatGfx8PresentParams;
    static constexpr u32 kRebuildMask = 0x2b85;
    static PlatGfxResult GetBackBuffer(Device* dev, PlatGfxSurface** out) {
        return dev->device->GetBackBuffer(0, PLATGFX_BACKBUFFER_TYPE_MONO, out);
    }
    static PlatGfxResult GetDisplayMode(Device* dev, PlatGfxDisplayMode* out) {
        return dev->device->GetDisplayMode(out);
    }
    static void GetGammaRamp(Device* dev, PlatGfxGammaRamp* ramp) { dev->device->GetGammaRamp(ramp); }
    static void SetGammaRamp(Device* dev, const PlatGfxGammaRamp* ramp) {
        dev->device->SetGammaRamp(PLATGFX_SGR_NO_CALIBRATION, ramp);
    }
    // From the description's byte size.
    static u32 SurfaceBytes(PlatGfxSurface* surface);
    static void TexturesRelease(Device* dev, u32 destroy);
    static void TexturesRestore(Device* dev);
    static PlatGfxResult SetTarget(Device* dev, PlatGfxSurface* surface, PlatGfxSurface* depth) {
        return dev->device->SetRenderTarget(surface, depth);
    }
    static PlatGfxResult CreateExtraDepth(Device* dev, u32 width, u32 height, PlatGfxSurface** out) {
        dev->device->ResourceManagerDiscardBytes(0);
        return dev->device->CreateDepthStencilSurface(width, height, dev->depthFormat, PLATGFX_MULTISAMPLE_NONE, out);
    }
    static PlatGfxResult CopySurface(Device* dev, PlatGfxSurface* from, PlatGfxSurface* to) {
        return dev->device->CopyRects(from, nullptr, 0, to, nullptr);
    }
    static PlatGfxResult CreateReadBackSurface(Device* dev, u32 width, u32 height, u32 format, PlatGfxSurface** out) {
        return dev->device->CreateImageSurface(width, height, format, out);
    }
    static PlatGfxResult ReadSurface(Device* dev, PlatGfxSurface* from, PlatGfxSurface* to) {
        return dev->device->CopyRects(from, nullptr, 0, to, nullptr);
    }
    static PlatGfxResult MakeTexture(Device* dev, u32 width, u32 height, u32 levels, u32 usage, u32 format, u32 pool,
                                     PlatGfxTexture** out) {
        return dev->device->CreateTexture(width, height, levels, usage, format, pool, out);
    }
    static PlatGfxResult MakeCube(Device* dev, u32 edge, u32 levels, u32 usage, u32 format, u32 pool,
                                  PlatGfxCubeTexture** out) {
        return dev->device->CreateCubeTexture(edge, levels, usage, format, pool, out);
    }
    // Only this back end: the frame-latency textures and the fog state.
    static void LatencyCreate(Device* dev);
    static void LatencyRelease(Device* dev);
    static void LatencyMark(Device* dev);
    static void LatencyFlush(Device* dev);
    static void FogSend(Device* dev);
    static void FogResend(Device* dev);
};

u32 DxDdiExecute(u32 device, u32 bytes, const void* records);
// Places the entry in the engine's back-end table as id 2.
void DxInstall();

inline DxState<DxTraits>& DxState8() { return DxS<DxTraits>(); }
