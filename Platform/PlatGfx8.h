#pragma once
// The older call shape of the recording graphics device. The same device core
// (objects, checks, call log, scripted failures, executor) under the calls the
// older back end makes: one SetRenderTarget for target and depth, copies by
// rectangle lists, the base vertex given with the indices, sampler states set
// through the stage states, vertex shaders as handles bound with their own
// declaration tokens, and FVF codes set through the vertex-shader call.
#include <cstdint>
#include <map>
#include <vector>

#include "Platform/PlatGfx9Device.h"

constexpr uint32_t PLATGFX_SDK_VERSION8 = 120;
constexpr uint32_t PLATGFX_ENUM_NO_WHQL_LEVEL = 0x2;
constexpr uint32_t PLATGFX_CAPS2_CANRENDERWINDOWED = 0x80000;
constexpr uint32_t PLATGFX_VTXPCAPS_NO_VSDT_UBYTE4 = 0x80;
// Render state only the older shape has: integer depth bias 0..16.
constexpr uint32_t PLATGFX_RS_ZBIAS = 47;
constexpr uint32_t PLATGFX_RS_SOFTWAREVERTEXPROCESSING = 153;

struct PlatGfx8PresentParams {
    uint32_t backBufferWidth, backBufferHeight, backBufferFormat, backBufferCount;
    uint32_t multiSampleType, swapEffect;
    uint32_t deviceWindow;
    uint32_t windowed, enableAutoDepthStencil, autoDepthStencilFormat, flags;
    uint32_t fullScreenRefreshRate, presentationInterval;
};

// The older shape's surface description: it also gives the surface's size
// in bytes.
struct PlatGfx8SurfaceDesc {
    uint32_t format, type, usage, pool, size, multiSampleType, width, height;
};
PlatGfxResult PlatGfx8GetDesc(PlatGfxSurface* surface, PlatGfx8SurfaceDesc* out);

struct PlatGfxPoint {
    int32_t x, y;
};

class PlatGfx8Device;

class PlatGfx8 {
public:
    uint32_t AddRef();
    uint32_t Release();

    uint32_t GetAdapterCount();
    PlatGfxResult GetAdapterIdentifier(uint32_t adapter, uint32_t flags, PlatGfxAdapterIdentifier* out);
    // Every mode of every format.
    uint32_t GetAdapterModeCount(uint32_t adapter);
    PlatGfxResult EnumAdapterModes(uint32_t adapter, uint32_t mode, PlatGfxDisplayMode* out);
    PlatGfxResult GetAdapterDisplayMode(uint32_t adapter, PlatGfxDisplayMode* out);
    PlatGfxResult CheckDeviceType(uint32_t adapter, uint32_t deviceType, uint32_t displayFormat,
                                  uint32_t backBufferFormat, uint32_t windowed);
    PlatGfxResult CheckDeviceFormat(uint32_t adapter, uint32_t deviceType, uint32_t adapterFormat, uint32_t usage,
                                    uint32_t resourceType, uint32_t format);
    PlatGfxResult CheckDeviceMultiSampleType(uint32_t adapter, uint32_t deviceType, uint32_t format,
                                             uint32_t windowed, uint32_t type);
    PlatGfxResult CheckDepthStencilMatch(uint32_t adapter, uint32_t deviceType, uint32_t adapterFormat,
                                         uint32_t renderTargetFormat, uint32_t depthFormat);
    PlatGfxResult GetDeviceCaps(uint32_t adapter, uint32_t deviceType, PlatGfxCaps* out);
    PlatGfxResult CreateDevice(uint32_t adapter, uint32_t deviceType, uint32_t focusWindow, uint32_t behaviour,
                               PlatGfx8PresentParams* params, PlatGfx8Device** out,
                               PlatGfxExecutor* executor = nullptr);

private:
    friend PlatGfx8* PlatGfxCreate8(uint32_t sdkVersion);
    PlatGfx8();
    ~PlatGfx8();
    uint32_t refs_ = 1;
    PlatGfx9* core_;
};

// The create export of the older library: a new interface object for sdk
// version 120, else null.
PlatGfx8* PlatGfxCreate8(uint32_t sdkVersion);

class PlatGfx8Device {
public:
    uint32_t AddRef();
    uint32_t Release();

    PlatGfxResult TestCooperativeLevel() { return core_->TestCooperativeLevel(); }
    uint32_t GetAvailableTextureMem() { return core_->GetAvailableTextureMem(); }
    PlatGfxResult ResourceManagerDiscardBytes(uint32_t bytes);
    PlatGfxResult GetDeviceCaps(PlatGfxCaps* out);
    PlatGfxResult Reset(PlatGfx8PresentParams* params);
    PlatGfxResult Present(const PlatGfxRect* source, const PlatGfxRect* dest, uint32_t window,
                          const void* dirtyRegion) {
        return core_->Present(source, dest, window, dirtyRegion);
    }
    PlatGfxResult GetBackBuffer(uint32_t index, uint32_t type, PlatGfxSurface** out) {
        return core_->GetBackBuffer(0, index, type, out);
    }
    PlatGfxResult GetDisplayMode(PlatGfxDisplayMode* out) { return core_->GetDisplayMode(0, out); }
    void SetGammaRamp(uint32_t flags, const PlatGfxGammaRamp* ramp) { core_->SetGammaRamp(0, flags, ramp); }
    void GetGammaRamp(PlatGfxGammaRamp* ramp) { core_->GetGammaRamp(0, ramp); }

    PlatGfxResult CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, uint32_t format,
                                uint32_t pool, PlatGfxTexture** out) {
        return core_->CreateTexture(width, height, levels, usage, format, pool, out, nullptr);
    }
    PlatGfxResult CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, uint32_t format, uint32_t pool,
                                    PlatGfxCubeTexture** out) {
        return core_->CreateCubeTexture(edge, levels, usage, format, pool, out, nullptr);
    }
    PlatGfxResult CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, uint32_t pool,
                                     PlatGfxVertexBuffer** out) {
        return core_->CreateVertexBuffer(length, usage, fvf, pool, out, nullptr);
    }
    PlatGfxResult CreateIndexBuffer(uint32_t length, uint32_t usage, uint32_t format, uint32_t pool,
                                    PlatGfxIndexBuffer** out) {
        return core_->CreateIndexBuffer(length, usage, format, pool, out, nullptr);
    }
    PlatGfxResult CreateRenderTarget(uint32_t width, uint32_t height, uint32_t format, uint32_t multiSample,
                                     uint32_t lockable, PlatGfxSurface** out) {
        return core_->CreateRenderTarget(width, height, format, multiSample, 0, lockable, out, nullptr);
    }
    PlatGfxResult CreateDepthStencilSurface(uint32_t width, uint32_t height, uint32_t format, uint32_t multiSample,
                                            PlatGfxSurface** out) {
        return core_->CreateDepthStencilSurface(width, height, format, multiSample, 0, 0, out, nullptr);
    }
    // A lockable system-memory surface of any known format.
    PlatGfxResult CreateImageSurface(uint32_t width, uint32_t height, uint32_t format, PlatGfxSurface** out);
    // Copies rectangles between surfaces of one format without stretching;
    // rects null copies the whole source, points null keeps each position.
    PlatGfxResult CopyRects(PlatGfxSurface* source, const PlatGfxRect* rects, uint32_t count, PlatGfxSurface* dest,
                            const PlatGfxPoint* points);
    PlatGfxResult UpdateTexture(PlatGfxBaseTexture* source, PlatGfxBaseTexture* dest) {
        return core_->UpdateTexture(source, dest);
    }
    // surface null keeps the current target; depth null draws without depth.
    PlatGfxResult SetRenderTarget(PlatGfxSurface* surface, PlatGfxSurface* depth);
    PlatGfxResult GetRenderTarget(PlatGfxSurface** out) { return core_->GetRenderTarget(0, out); }
    PlatGfxResult GetDepthStencilSurface(PlatGfxSurface** out) { return core_->GetDepthStencilSurface(out); }

    PlatGfxResult BeginScene() { return core_->BeginScene(); }
    PlatGfxResult EndScene() { return core_->EndScene(); }
    PlatGfxResult Clear(uint32_t count, const PlatGfxRect* rects, uint32_t flags, uint32_t color, float z,
                        uint32_t stencil) {
        return core_->Clear(count, rects, flags, color, z, stencil);
    }
    PlatGfxResult SetTransform(uint32_t state, const PlatGfxMatrix* m) { return core_->SetTransform(state, m); }
    PlatGfxResult SetViewport(const PlatGfxViewport* v) { return core_->SetViewport(v); }
    PlatGfxResult GetViewport(PlatGfxViewport* v) { return core_->GetViewport(v); }
    PlatGfxResult SetMaterial(const PlatGfxMaterial* m) { return core_->SetMaterial(m); }
    PlatGfxResult SetLight(uint32_t index, const PlatGfxLight* l) { return core_->SetLight(index, l); }
    PlatGfxResult LightEnable(uint32_t index, uint32_t enable) { return core_->LightEnable(index, enable); }
    PlatGfxResult SetClipPlane(uint32_t index, const float* plane) { return core_->SetClipPlane(index, plane); }
    PlatGfxResult SetRenderState(uint32_t state, uint32_t value);
    PlatGfxResult GetRenderState(uint32_t state, uint32_t* value);
    PlatGfxResult SetTexture(uint32_t stage, PlatGfxBaseTexture* t) { return core_->SetTexture(stage, t); }
    // Stage states 13-21 and 25 are the sampler states of the stage.
    PlatGfxResult SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value);
    PlatGfxResult ValidateDevice(uint32_t* passes) { return core_->ValidateDevice(passes); }

    PlatGfxResult DrawPrimitive(uint32_t type, uint32_t startVertex, uint32_t count) {
        return core_->DrawPrimitive(type, startVertex, count);
    }
    // The base vertex is the one given with SetIndices.
    PlatGfxResult DrawIndexedPrimitive(uint32_t type, uint32_t minIndex, uint32_t vertices, uint32_t startIndex,
                                       uint32_t count) {
        return core_->DrawIndexedPrimitive(type, int32_t(baseVertex_), minIndex, vertices, startIndex, count);
    }
    PlatGfxResult DrawPrimitiveUP(uint32_t type, uint32_t count, const void* data, uint32_t stride) {
        return core_->DrawPrimitiveUP(type, count, data, stride);
    }
    PlatGfxResult DrawIndexedPrimitiveUP(uint32_t type, uint32_t minIndex, uint32_t vertices, uint32_t count,
                                         const void* indices, uint32_t indexFormat, const void* data,
                                         uint32_t stride) {
        return core_->DrawIndexedPrimitiveUP(type, minIndex, vertices, count, indices, indexFormat, data, stride);
    }
    PlatGfxResult SetStreamSource(uint32_t stream, PlatGfxVertexBuffer* buffer, uint32_t stride) {
        return core_->SetStreamSource(stream, buffer, 0, stride);
    }
    PlatGfxResult SetIndices(PlatGfxIndexBuffer* buffer, uint32_t baseVertex);

    // declaration: stream/register tokens up to the end token; function null
    // makes a fixed-function handle fed through that declaration. Handles are
    // odd, so they never collide with FVF codes.
    PlatGfxResult CreateVertexShader(const uint32_t* declaration, const uint32_t* function, uint32_t* handle,
                                     uint32_t usage);
    // An FVF code (even) or a handle from CreateVertexShader (odd).
    PlatGfxResult SetVertexShader(uint32_t handle);
    PlatGfxResult DeleteVertexShader(uint32_t handle);
    // Registers beyond the older shape's count (96 by default) are refused.
    PlatGfxResult SetVertexShaderConstant(uint32_t start, const void* data, uint32_t count);
    PlatGfxResult CreatePixelShader(const uint32_t* function, uint32_t* handle);
    PlatGfxResult SetPixelShader(uint32_t handle);
    PlatGfxResult DeletePixelShader(uint32_t handle);
    PlatGfxResult SetPixelShaderConstant(uint32_t start, const void* data, uint32_t count) {
        return core_->SetPixelShaderConstantF(start, static_cast<const float*>(data), count);
    }

    // The device core, as the executor and the tests read it.
    PlatGfx9Device* Core() const { return core_; }
    uint32_t BaseVertex() const { return baseVertex_; }
    uint32_t ZBias() const { return zbias_; }

private:
    friend class PlatGfx8;
    explicit PlatGfx8Device(PlatGfx9Device* core) : core_(core) {}
    ~PlatGfx8Device();
    struct VertexShaderEntry {
        PlatGfxVertexDeclaration* declaration = nullptr;
        PlatGfxVertexShader* shader = nullptr;  // null: fixed function through the declaration
    };
    void DropShaders();
    uint32_t VertexConstants() const;
    uint32_t refs_ = 1;
    PlatGfx9Device* core_;
    uint32_t baseVertex_ = 0, zbias_ = 0, softwareVertexProcessing_ = 0;
    uint32_t nextHandle_ = 1;
    std::map<uint32_t, VertexShaderEntry> vertexShaders_;
    std::map<uint32_t, PlatGfxPixelShader*> pixelShaders_;
};
