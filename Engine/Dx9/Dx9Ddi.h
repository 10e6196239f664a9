#pragma once
// The Direct3D 9 back end (id 3): its adapter and device records, its traits
// for the shared back-end code, and its command entry.
#include "Base/rtl/Array.h"
#include "Engine/Dx8/DxBackend.h"
#include "Engine/Dx8/DxGeoState.h"
#include "Engine/Dx9/Dx9State.h"
#include "Engine/Dx9/Dx9DrawState.h"
#include "Platform/PlatGfx9Device.h"

struct Dx9Adapter {
    u32 ordinal;
    u32 compatFlags;
    u32 deviceType;
    u32 capsFlags;
    u32 deviceId, vendorId;
    u32 clipPlanes;
    u32 vsConstCount;  // MaxVertexShaderConst clamped to [96, 256] when usable
    u32 vsConstLimit;  // 128 when usable
    u32 qualityMode;
    const u32* qualityTable;  // by antialiasing level 0..3
    u32 detailA, detailB;
    u32 psVersion;
    u32 textureStages;
    char16_t vendorName[32];
    u32 vsVersion;
    u32 videoMemory;
};

struct Dx9Traits;
template <class T>
struct DxTextureT;
using Dx9Texture = DxTextureT<Dx9Traits>;

struct Dx9Device {
    u32 clipPlaneCount;
    u32 index;
    u32 noDepthTarget;
    Dx9Adapter adapter;
    PlatGfx9Device* device;
    u32 lost;
    u32 internalError;
    u32 frameCounter;
    u32 videoMemory;
    u32 textureBytes;
    // Fog and haze as the draw code reads them.
    float fogColor[4];
    u32 fogArgb;
    u32 fogOn;
    float hazeStart, hazeHalfInvRange, hazeInvRange, hazeEndRatio;
    u32 hazeOn;
    float fogStart, fogEnd, fogInvRange, fogEndRatio;
    u32 sceneOpen;
    u32 vsMatrixCount;
    u32 multiSampleQuality, multiSampleType;
    void* overlay;
    u32 shaderQuality;
    u32 softwareVertexProcessing;
    u32 depthHasStencil;
    u32 trilinear;
    PlatGfxSurface* backBuffer;
    PlatGfxSurfaceDesc backBufferDesc;
    TArray<DxPlane> clipPlanes;
    i32 clipViewId;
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
    u64 lastPresent;
    u32 minFramePeriod;
    u32 bank;
    u32 stickyKeys[2];
    PlatRect clientRect;
    PlatRect insets;
    PlatGfxSurface* readBack;
    u32 readBackWidth, readBackHeight, readBackFormat;
    i32 renderTarget;
    float viewport[4];
    PlatWnd window;
    // Textures: the objects by id, the list least recently used first, the
    // engine formats usable as textures and as render targets, the stages,
    // and the levels hidden by the setting and by the budget.
    TArray<Dx9Texture*> textures;
    Dx9Texture* textureHead;
    Dx9Texture* textureTail;
    u32 textureMask, targetMask;
    u32 stageCount;
    i32 stageIds[7];
    u32 levelSetting;
    i32 reducedCount;  // may dip below 0 after a setting change
    u32 lastOverBudgetFrame;
    DxGeoState<Dx9Traits> geo;  // buffer heap and the draw state's bindings
    struct Dx9DeclCache* declCache;  // vertex declarations by extended code
    Dx9LightEntry lights[32];
    // What the device holds of render, sampler and stage states, and the
    // shader constants sent again after a reset.
    Dx9StateCache states{};
    PlatGfxPixelShader* pixelShader = nullptr;
    float vsShadow[kDx9VsShadowRegs][4]{};
    float psShadow[kDx9PsShadowRegs][4]{};
    // Material constants placed above c52, and which of them are known.
    float vsHighShadow[kDx9VsMaxRegs - kDx9VsShadowRegs][4]{};
    u32 vsHighKnown[kDx9VsMaxRegs / 32]{};
    // Material programs by id; null until first used.
    TArray<class Dx9ShaderProgram*> programs;
    // The fog colour passes sent last.
    u32 fogColorSent = 0;
    // Shaders by blob and key; made by the state reset when missing.
    struct Dx9ShaderCache* shaderCache = nullptr;
    PlatGfxVertexShader* vertexShader = nullptr;
    u32 vertexFormat = kDx9NoVertexFormat;  // the code whose declaration is set
    // What the draw code last sent.
    Dx9DrawState draw{};
};

struct Dx9Traits {
    using Api = PlatGfx9;
    using Adapter = Dx9Adapter;
    using Device = Dx9Device;
    static constexpr bool kDx9 = true;
    static constexpr u32 kBackEndId = GR_BACKEND_DX9;
    static constexpr u32 kAdapterChunk = 1;
    static constexpr u32 kDefaultDetail = 2;
    static constexpr u32 kIdentifierFlags = 0;
    static constexpr const char* kLibrary = "d3d9.dll";
    static constexpr const char* kCreateExport = "Direct3DCreate9";
    static inline u32 current = 0;  // device index of the record being run

    static u32 Compat(u32 flags) { return flags; }
    static Api* Create(PlatGfxProc proc);
    static u32 ExtraCaps(const PlatGfxCaps& caps, u32 compat);
    static void SetShaderFields(Adapter* a, const PlatGfxCaps& caps, u32 vsVersion, bool usable);
    static PlatGfxResult CheckMultiSample(Api* api, u32 ordinal, u32 type, u32* quality);
    static u32 QualityMode(Api* api, Adapter* a, u32 caps);
    static u32 ModeCount(Api* api, u32 ordinal);
    static PlatGfxResult EnumMode(Api* api, u32 ordinal, u32 mode, PlatGfxDisplayMode* out);
    static void Construct(Device* dev);
    // What creation sets beyond the shared steps.
    static void CreateExtra(Device* dev);
    // The handlers of the later parts built so far.
    static void FillHandlers(DxState<Dx9Traits>& s);
    static void Destruct(Device* dev);
    static bool ReleaseType(u32 type) { return type == 4 || type == 5 || type == 7 || type == 8 || type == 11; }

    // The device's life and frame in this back end's calls.
    using PresentParams = PlatGfxPresentParams;
    static constexpr u32 kRebuildMask = 0x2b8d;
    static PlatGfxResult GetBackBuffer(Device* dev, PlatGfxSurface** out) {
        return dev->device->GetBackBuffer(0, 0, PLATGFX_BACKBUFFER_TYPE_MONO, out);
    }
    static PlatGfxResult GetDisplayMode(Device* dev, PlatGfxDisplayMode* out) {
        return dev->device->GetDisplayMode(0, out);
    }
    static void GetGammaRamp(Device* dev, PlatGfxGammaRamp* ramp) { dev->device->GetGammaRamp(0, ramp); }
    static void SetGammaRamp(Device* dev, const PlatGfxGammaRamp* ramp) {
        dev->device->SetGammaRamp(0, PLATGFX_SGR_NO_CALIBRATION, ramp);
    }
    static u32 SurfaceBytes(PlatGfxSurface* surface);
    static void TexturesRelease(Device* dev, u32 destroy);
    static void TexturesRestore(Device* dev);
    static PlatGfxResult SetTarget(Device* dev, PlatGfxSurface* surface, PlatGfxSurface* depth) {
        const PlatGfxResult r = dev->device->SetRenderTarget(0, surface);
        if (r != PLATGFX_ERR_DRIVERINTERNALERROR)
            dev->device->SetDepthStencilSurface(depth);
        return r;
    }
    static PlatGfxResult CreateExtraDepth(Device* dev, u32 width, u32 height, PlatGfxSurface** out) {
        dev->device->EvictManagedResources();
        return dev->device->CreateDepthStencilSurface(width, height, dev->depthFormat, PLATGFX_MULTISAMPLE_NONE, 0,
                                                      1, out, nullptr);
    }
    static PlatGfxResult CopySurface(Device* dev, PlatGfxSurface* from, PlatGfxSurface* to) {
        return dev->device->StretchRect(from, nullptr, to, nullptr, PLATGFX_TEXF_NONE);
    }
    static PlatGfxResult CreateReadBackSurface(Device* dev, u32 width, u32 height, u32 format, PlatGfxSurface** out) {
        return dev->device->CreateOffscreenPlainSurface(width, height, format, PLATGFX_POOL_SYSTEMMEM, out, nullptr);
    }
    static PlatGfxResult ReadSurface(Device* dev, PlatGfxSurface* from, PlatGfxSurface* to) {
        return dev->device->GetRenderTargetData(from, to);
    }
    static PlatGfxResult MakeTexture(Device* dev, u32 width, u32 height, u32 levels, u32 usage, u32 format, u32 pool,
                                     PlatGfxTexture** out);
    static PlatGfxResult MakeCube(Device* dev, u32 edge, u32 levels, u32 usage, u32 format, u32 pool,
                                  PlatGfxCubeTexture** out);
};

u32 Dx9DdiExecute(u32 device, u32 bytes, const void* records);
// One record on device `device` (record `dev`, possibly null); *advance gets
// how far the walk moves.
u32 Dx9DdiDispatch(u32 device, Dx9Device* dev, const GrDdiHeader* record, u32 left, u32* advance);
// Places the entry in the engine's back-end table as id 3.
void Dx9Install();

inline DxState<Dx9Traits>& Dx9State() { return DxS<Dx9Traits>(); }
