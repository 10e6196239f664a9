#pragma once
// The Direct3D 8 back end (id 2): its adapter and device records, its traits
// for the shared back-end code, and its command entry.
#include "Base/rtl/Array.h"
#include "Engine/Dx8/DxBackend.h"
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

struct DxDevice {
    u32 clipPlaneCount;
    u32 index;
    u32 noDepthTarget;
    DxAdapter adapter;
    PlatGfx8Device* device;
    u32 internalError;
    u32 frameCounter;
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
    u32 fogChanges;
    u64 lastPresent;
    u32 lost;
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
    DxGeoState<DxTraits> geo;  // buffer heap and the draw state's bindings
    PlatGfxLight lights[32];   // as last set
    u32 lightMask;             // lights the draw code has loaded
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
};

u32 DxDdiExecute(u32 device, u32 bytes, const void* records);
// Places the entry in the engine's back-end table as id 2.
void DxInstall();

inline DxState<DxTraits>& DxState8() { return DxS<DxTraits>(); }
