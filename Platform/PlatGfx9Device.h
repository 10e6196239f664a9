#pragma once
// The recording graphics device and its objects. The device core checks
// every call against the platform's rules, keeps the objects' memory and the
// call log, and hands what passed to an executor (the null one here: clears,
// copies and locks still move real bytes, so read-backs carry data).
// Objects are reference counted; what the device binds is held by a separate
// bind count, so only the caller's references count as leaks.
#include <array>
#include <map>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "Platform/PlatGfx9.h"
#include "Platform/PlatGfxShader.h"

class PlatGfx9Device;
class PlatGfxBaseTexture;

class PlatGfxObject {
public:
    virtual uint32_t AddRef();
    virtual uint32_t Release();
    // The creating call as logged, "CreateTexture(64, 64, 1, 0x0, 21, 1)".
    const std::string& Creation() const { return creation_; }
    uint32_t RefCount() const { return refs_; }
    uint32_t Id() const { return id_; }
    virtual const char* Kind() const = 0;

protected:
    PlatGfxObject(PlatGfx9Device* device, std::string creation);
    virtual ~PlatGfxObject();
    friend class PlatGfx9Device;
    virtual void Bind();
    virtual void Unbind();
    PlatGfx9Device* device_;  // null once the device is gone
    uint32_t refs_ = 1;
    uint32_t binds_ = 0;
    bool deviceOwned_ = false;  // back buffer, automatic depth surface, texture levels
    uint32_t id_;
    std::string creation_;
};

class PlatGfxResource : public PlatGfxObject {
public:
    uint32_t SetPriority(uint32_t priority);
    uint32_t GetPriority() const { return priority_; }
    void PreLoad() {}
    uint32_t Pool() const { return pool_; }
    uint32_t Usage() const { return usage_; }

protected:
    friend class PlatGfx9Device;
    using PlatGfxObject::PlatGfxObject;
    uint32_t pool_ = 0, usage_ = 0, priority_ = 0;
    uint64_t videoBytes_ = 0;  // default-pool bytes charged to video memory
};

// Pixel memory of one surface, in the surface's own format.
struct PlatGfxImage {
    uint32_t width = 0, height = 0, format = 0;
    uint32_t pitch = 0, rows = 0;  // compressed formats: rows of 4x4 blocks
    std::vector<uint8_t> bytes;
};

class PlatGfxSurface : public PlatGfxResource {
public:
    const char* Kind() const override { return "Surface"; }
    uint32_t AddRef() override;
    uint32_t Release() override;
    PlatGfxResult GetDesc(PlatGfxSurfaceDesc* out);
    PlatGfxResult LockRect(PlatGfxLockedRect* out, const PlatGfxRect* rect, uint32_t flags);
    PlatGfxResult UnlockRect();

    const PlatGfxImage& Image() const { return image_; }
    PlatGfxImage& Image() { return image_; }
    PlatGfxBaseTexture* Container() const { return container_; }
    bool IsRenderTarget() const { return (usage_ & PLATGFX_USAGE_RENDERTARGET) != 0; }
    bool IsDepth() const { return (usage_ & PLATGFX_USAGE_DEPTHSTENCIL) != 0; }
    uint32_t MultiSample() const { return multiSample_; }
    bool Locked() const { return locked_; }
    uint32_t Level() const { return level_; }
    uint32_t Face() const { return face_; }
    // What the core's last write changed, for the executor's Written hook
    // (empty after a read-only lock).
    const PlatGfxRect& Changed() const { return changed_; }

private:
    friend class PlatGfx9Device;
    friend class PlatGfx8Device;
    friend class PlatGfxBaseTexture;
    using PlatGfxResource::PlatGfxResource;
    // A bound texture level keeps its whole texture alive.
    void Bind() override;
    void Unbind() override;
    PlatGfxImage image_;
    PlatGfxBaseTexture* container_ = nullptr;
    uint32_t level_ = 0, face_ = 0, multiSample_ = 0, multiSampleQuality_ = 0;
    bool locked_ = false, lockable_ = true;
    PlatGfxRect changed_ = {};
};

class PlatGfxBaseTexture : public PlatGfxResource {
public:
    uint32_t GetLevelCount() const { return uint32_t(levels_); }
    uint32_t SetLOD(uint32_t lod);
    uint32_t GetLOD() const { return lod_; }
    bool IsCube() const { return faces_ == 6; }
    uint32_t Format() const { return format_; }
    // Level l of face f.
    PlatGfxSurface* Level(uint32_t face, uint32_t level) const;
    // Dirty rectangle of a face's top level (empty: right <= left).
    PlatGfxRect Dirty(uint32_t face = 0) const { return dirty_[face]; }

protected:
    friend class PlatGfx9Device;
    friend class PlatGfxSurface;
    using PlatGfxResource::PlatGfxResource;
    ~PlatGfxBaseTexture() override;
    PlatGfxResult LevelDesc(uint32_t level, PlatGfxSurfaceDesc* out);
    PlatGfxResult LockLevel(uint32_t face, uint32_t level, PlatGfxLockedRect* out, const PlatGfxRect* rect,
                            uint32_t flags, const char* call);
    PlatGfxResult UnlockLevel(uint32_t face, uint32_t level, const char* call);
    PlatGfxResult MarkDirty(uint32_t face, const PlatGfxRect* rect, const char* call);
    void AddDirty(uint32_t face, const PlatGfxRect& rect);
    uint32_t format_ = 0, levels_ = 0, faces_ = 1, lod_ = 0;
    PlatGfxRect dirty_[6] = {};
    std::vector<PlatGfxSurface*> surfaces_;  // face-major
};

class PlatGfxTexture : public PlatGfxBaseTexture {
public:
    const char* Kind() const override { return "Texture"; }
    PlatGfxResult GetLevelDesc(uint32_t level, PlatGfxSurfaceDesc* out) { return LevelDesc(level, out); }
    PlatGfxResult GetSurfaceLevel(uint32_t level, PlatGfxSurface** out);
    PlatGfxResult LockRect(uint32_t level, PlatGfxLockedRect* out, const PlatGfxRect* rect, uint32_t flags);
    PlatGfxResult UnlockRect(uint32_t level);
    PlatGfxResult AddDirtyRect(const PlatGfxRect* rect);

private:
    friend class PlatGfx9Device;
    using PlatGfxBaseTexture::PlatGfxBaseTexture;
};

class PlatGfxCubeTexture : public PlatGfxBaseTexture {
public:
    const char* Kind() const override { return "CubeTexture"; }
    PlatGfxResult GetLevelDesc(uint32_t level, PlatGfxSurfaceDesc* out) { return LevelDesc(level, out); }
    PlatGfxResult GetCubeMapSurface(uint32_t face, uint32_t level, PlatGfxSurface** out);
    PlatGfxResult LockRect(uint32_t face, uint32_t level, PlatGfxLockedRect* out, const PlatGfxRect* rect,
                           uint32_t flags);
    PlatGfxResult UnlockRect(uint32_t face, uint32_t level);
    PlatGfxResult AddDirtyRect(uint32_t face, const PlatGfxRect* rect);

private:
    friend class PlatGfx9Device;
    using PlatGfxBaseTexture::PlatGfxBaseTexture;
};

class PlatGfxBuffer : public PlatGfxResource {
public:
    PlatGfxResult Lock(uint32_t offset, uint32_t size, void** out, uint32_t flags);
    PlatGfxResult Unlock();
    PlatGfxResult GetDesc(PlatGfxBufferDesc* out);
    const std::vector<uint8_t>& Bytes() const { return bytes_; }
    uint32_t LockCount() const { return locks_; }
    // Grows with every lock that may write, so a copy elsewhere knows it is stale.
    uint32_t Version() const { return version_; }
    uint32_t Format() const { return format_; }

protected:
    friend class PlatGfx9Device;
    using PlatGfxResource::PlatGfxResource;
    std::vector<uint8_t> bytes_;
    uint32_t format_ = 0, fvf_ = 0, locks_ = 0, version_ = 0;
    bool vertex_ = true;
};

class PlatGfxVertexBuffer : public PlatGfxBuffer {
public:
    const char* Kind() const override { return "VertexBuffer"; }

private:
    friend class PlatGfx9Device;
    using PlatGfxBuffer::PlatGfxBuffer;
};

class PlatGfxIndexBuffer : public PlatGfxBuffer {
public:
    const char* Kind() const override { return "IndexBuffer"; }

private:
    friend class PlatGfx9Device;
    using PlatGfxBuffer::PlatGfxBuffer;
};

class PlatGfxVertexDeclaration : public PlatGfxObject {
public:
    const char* Kind() const override { return "VertexDeclaration"; }
    const std::vector<PlatGfxVertexElement>& Elements() const { return elements_; }

private:
    friend class PlatGfx9Device;
    using PlatGfxObject::PlatGfxObject;
    std::vector<PlatGfxVertexElement> elements_;  // without the end element
};

class PlatGfxShaderObject : public PlatGfxObject {
public:
    PlatGfxResult GetFunction(void* data, uint32_t* size);
    const PlatGfxShaderProgram& Program() const { return program_; }

protected:
    friend class PlatGfx9Device;
    using PlatGfxObject::PlatGfxObject;
    std::vector<uint32_t> tokens_;
    PlatGfxShaderProgram program_;
};

class PlatGfxVertexShader : public PlatGfxShaderObject {
public:
    const char* Kind() const override { return "VertexShader"; }

private:
    friend class PlatGfx9Device;
    using PlatGfxShaderObject::PlatGfxShaderObject;
};

class PlatGfxPixelShader : public PlatGfxShaderObject {
public:
    const char* Kind() const override { return "PixelShader"; }

private:
    friend class PlatGfx9Device;
    using PlatGfxShaderObject::PlatGfxShaderObject;
};

// One accepted draw as the executor sees it.
struct PlatGfxDrawCall {
    uint32_t primitive = 0, primitiveCount = 0;
    uint32_t count = 0;        // vertices (non-indexed) or indices (indexed) the primitives use
    uint32_t startVertex = 0;  // non-indexed: the first vertex
    int32_t baseVertex = 0;    // indexed: added to every index
    uint32_t minIndex = 0, vertexRange = 0;
    uint32_t startIndex = 0;
    bool indexed = false;
    // Drawing from user memory (the UP calls): stream 0 and the indices come from here.
    const void* userVertices = nullptr;
    uint32_t userStride = 0;
    const void* userIndices = nullptr;
    uint32_t userIndexFormat = 0;
};

// What runs the recorded calls. Every hook is called after the core accepted
// the call and updated its own memory; the null executor does nothing more.
class PlatGfxExecutor {
public:
    virtual ~PlatGfxExecutor() = default;
    // regions: the rectangles to clear, already cut to the viewport.
    virtual void Clear(PlatGfx9Device*, uint32_t /*flags*/, uint32_t /*color*/, float /*z*/,
                       uint32_t /*stencil*/, const std::vector<PlatGfxRect>& /*regions*/) {}
    virtual void Draw(PlatGfx9Device*, const PlatGfxDrawCall&) {}
    // ValidateDevice: PLATGFX_OK with the passes, or the reason the stages cannot be drawn.
    virtual PlatGfxResult Validate(PlatGfx9Device*, uint32_t* passes);
    virtual void Present(PlatGfx9Device*) {}
    virtual void Reset(PlatGfx9Device*) {}
    virtual void Released(PlatGfx9Device*, PlatGfxObject*) {}
    // The core is about to read a surface's bytes (locks, copies): an
    // executor holding newer pixels elsewhere brings them into the image.
    virtual void Reading(PlatGfx9Device*, PlatGfxSurface*) {}
    // The core changed a surface's bytes (unlocks, copies).
    virtual void Written(PlatGfx9Device*, PlatGfxSurface*) {}
    // StretchRect done on the executor's own copies (rectangles checked,
    // filter POINT, LINEAR or NONE); false: the core copies its bytes.
    virtual bool Stretch(PlatGfx9Device*, PlatGfxSurface* /*source*/, const PlatGfxRect& /*sourceRect*/,
                         PlatGfxSurface* /*dest*/, const PlatGfxRect& /*destRect*/, uint32_t /*filter*/) {
        return false;
    }
    // A swap-chain surface is about to be deleted (reset, device release).
    virtual void Dropping(PlatGfx9Device*, PlatGfxSurface*) {}
    // True when the executor clears render targets itself and brings the
    // pixels back on Reading, so the core need not fill its copy.
    virtual bool ClearsTargets() const { return false; }
    // The device is going away; objects still referenced outlive it.
    virtual void DeviceGone(PlatGfx9Device*) {}
};

struct PlatGfxStreamBinding {
    PlatGfxVertexBuffer* buffer = nullptr;
    uint32_t offset = 0, stride = 0;
};

class PlatGfx9Device {
public:
    uint32_t AddRef();
    uint32_t Release();

    PlatGfxResult TestCooperativeLevel();
    uint32_t GetAvailableTextureMem();
    PlatGfxResult EvictManagedResources();
    PlatGfxResult GetDirect3D(PlatGfx9** out);
    PlatGfxResult GetDeviceCaps(PlatGfxCaps* out);
    PlatGfxResult GetDisplayMode(uint32_t swapChain, PlatGfxDisplayMode* out);
    PlatGfxResult Reset(PlatGfxPresentParams* params);
    PlatGfxResult Present(const PlatGfxRect* source, const PlatGfxRect* dest, uint32_t window,
                          const void* dirtyRegion);
    PlatGfxResult GetBackBuffer(uint32_t swapChain, uint32_t index, uint32_t type, PlatGfxSurface** out);
    PlatGfxResult SetDialogBoxMode(uint32_t enable);
    void SetGammaRamp(uint32_t swapChain, uint32_t flags, const PlatGfxGammaRamp* ramp);
    void GetGammaRamp(uint32_t swapChain, PlatGfxGammaRamp* ramp);

    PlatGfxResult CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                uint32_t format, uint32_t pool, PlatGfxTexture** out, void* shared);
    PlatGfxResult CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, uint32_t format,
                                    uint32_t pool, PlatGfxCubeTexture** out, void* shared);
    PlatGfxResult CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, uint32_t pool,
                                     PlatGfxVertexBuffer** out, void* shared);
    PlatGfxResult CreateIndexBuffer(uint32_t length, uint32_t usage, uint32_t format, uint32_t pool,
                                    PlatGfxIndexBuffer** out, void* shared);
    PlatGfxResult CreateRenderTarget(uint32_t width, uint32_t height, uint32_t format, uint32_t multiSample,
                                     uint32_t quality, uint32_t lockable, PlatGfxSurface** out, void* shared);
    PlatGfxResult CreateDepthStencilSurface(uint32_t width, uint32_t height, uint32_t format,
                                            uint32_t multiSample, uint32_t quality, uint32_t discard,
                                            PlatGfxSurface** out, void* shared);
    PlatGfxResult CreateOffscreenPlainSurface(uint32_t width, uint32_t height, uint32_t format, uint32_t pool,
                                              PlatGfxSurface** out, void* shared);
    PlatGfxResult UpdateTexture(PlatGfxBaseTexture* source, PlatGfxBaseTexture* dest);
    PlatGfxResult GetRenderTargetData(PlatGfxSurface* renderTarget, PlatGfxSurface* dest);
    PlatGfxResult StretchRect(PlatGfxSurface* source, const PlatGfxRect* sourceRect, PlatGfxSurface* dest,
                              const PlatGfxRect* destRect, uint32_t filter);
    PlatGfxResult SetRenderTarget(uint32_t index, PlatGfxSurface* surface);
    PlatGfxResult GetRenderTarget(uint32_t index, PlatGfxSurface** out);
    PlatGfxResult SetDepthStencilSurface(PlatGfxSurface* surface);
    PlatGfxResult GetDepthStencilSurface(PlatGfxSurface** out);

    PlatGfxResult BeginScene();
    PlatGfxResult EndScene();
    PlatGfxResult Clear(uint32_t count, const PlatGfxRect* rects, uint32_t flags, uint32_t color, float z,
                        uint32_t stencil);
    PlatGfxResult SetTransform(uint32_t state, const PlatGfxMatrix* matrix);
    PlatGfxResult SetViewport(const PlatGfxViewport* viewport);
    PlatGfxResult GetViewport(PlatGfxViewport* out);
    PlatGfxResult SetMaterial(const PlatGfxMaterial* material);
    PlatGfxResult SetLight(uint32_t index, const PlatGfxLight* light);
    PlatGfxResult LightEnable(uint32_t index, uint32_t enable);
    PlatGfxResult SetClipPlane(uint32_t index, const float* plane);
    PlatGfxResult SetRenderState(uint32_t state, uint32_t value);
    PlatGfxResult GetRenderState(uint32_t state, uint32_t* value);
    PlatGfxResult SetTexture(uint32_t stage, PlatGfxBaseTexture* texture);
    PlatGfxResult SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value);
    PlatGfxResult SetSamplerState(uint32_t sampler, uint32_t type, uint32_t value);
    PlatGfxResult ValidateDevice(uint32_t* passes);

    PlatGfxResult DrawPrimitive(uint32_t type, uint32_t startVertex, uint32_t count);
    PlatGfxResult DrawIndexedPrimitive(uint32_t type, int32_t baseVertex, uint32_t minIndex, uint32_t vertices,
                                       uint32_t startIndex, uint32_t count);
    PlatGfxResult DrawPrimitiveUP(uint32_t type, uint32_t count, const void* data, uint32_t stride);
    PlatGfxResult DrawIndexedPrimitiveUP(uint32_t type, uint32_t minIndex, uint32_t vertices, uint32_t count,
                                         const void* indices, uint32_t indexFormat, const void* data,
                                         uint32_t stride);

    PlatGfxResult CreateVertexDeclaration(const PlatGfxVertexElement* elements, PlatGfxVertexDeclaration** out);
    PlatGfxResult SetVertexDeclaration(PlatGfxVertexDeclaration* declaration);
    PlatGfxResult SetFVF(uint32_t fvf);
    PlatGfxResult CreateVertexShader(const uint32_t* function, PlatGfxVertexShader** out);
    PlatGfxResult SetVertexShader(PlatGfxVertexShader* shader);
    PlatGfxResult SetVertexShaderConstantF(uint32_t start, const float* data, uint32_t count);
    PlatGfxResult SetStreamSource(uint32_t stream, PlatGfxVertexBuffer* buffer, uint32_t offset, uint32_t stride);
    PlatGfxResult SetIndices(PlatGfxIndexBuffer* buffer);
    PlatGfxResult CreatePixelShader(const uint32_t* function, PlatGfxPixelShader** out);
    PlatGfxResult SetPixelShader(PlatGfxPixelShader* shader);
    PlatGfxResult SetPixelShaderConstantF(uint32_t start, const float* data, uint32_t count);

    // Test side: what is alive, what is bound, the lost state.
    std::vector<std::string> LiveObjects() const;
    void LoseDevice(uint32_t lostAnswers = 1);
    bool Lost() const { return lost_ != LostState::None; }
    bool InScene() const { return inScene_; }
    const PlatGfxPresentParams& Params() const { return params_; }
    // The display mode GetDisplayMode answers, without a log entry.
    PlatGfxDisplayMode DisplayMode() const;
    PlatGfxSurface* RenderTarget() const { return renderTarget_; }
    PlatGfxSurface* DepthStencil() const { return depthStencil_; }
    uint32_t Behaviour() const { return behaviour_; }

    // State as the executor reads it at a draw.
    uint32_t RenderState(uint32_t state) const { return state < renderStates_.size() ? renderStates_[state] : 0; }
    uint32_t StageState(uint32_t stage, uint32_t type) const {
        return stage < stageStates_.size() && type < stageStates_[stage].size() ? stageStates_[stage][type] : 0;
    }
    uint32_t SamplerState(uint32_t sampler, uint32_t type) const {
        return sampler < samplerStates_.size() && type < samplerStates_[sampler].size() ? samplerStates_[sampler][type]
                                                                                         : 0;
    }
    const float* ClipPlane(uint32_t index) const { return clipPlanes_[index % clipPlanes_.size()].data(); }
    // View, projection, the 256 world matrices and the eight texture
    // matrices; null for others.
    const PlatGfxMatrix* Transform(uint32_t state) const;
    // Grows with every change of a world matrix.
    uint32_t WorldVersion() const { return worldVersion_; }
    const PlatGfxMaterial& Material() const { return material_; }
    // The lights set or enabled so far by index; enabled ones light vertices.
    struct LightSlot {
        PlatGfxLight light;
        bool enabled = false;
    };
    const std::map<uint32_t, LightSlot>& Lights() const { return lights_; }
    const PlatGfxViewport& Viewport() const { return viewport_; }
    PlatGfxBaseTexture* Texture(uint32_t stage) const { return stage < textures_.size() ? textures_[stage] : nullptr; }
    const PlatGfxStreamBinding& Stream(uint32_t stream) const { return streams_[stream % streams_.size()]; }
    PlatGfxIndexBuffer* Indices() const { return indices_; }
    PlatGfxVertexDeclaration* Declaration() const { return declaration_; }
    uint32_t Fvf() const { return fvf_; }
    PlatGfxVertexShader* VertexShader() const { return vertexShader_; }
    PlatGfxPixelShader* PixelShader() const { return pixelShader_; }
    const std::vector<float>& VertexConstants() const { return vsConstants_; }
    const std::vector<float>& PixelConstants() const { return psConstants_; }
    // Grows with every change of the vertex-shader constants.
    uint32_t VertexConstantsVersion() const { return vsConstantsVersion_; }

    // Used by the objects.
    void Forget(PlatGfxObject* object);
    // call and a const char* note: string literals (the log keeps the pointers).
    void Record(const char* call, const PlatGfxLogArgs& args, PlatGfxResult result, const char* note = "");
    void Record(const char* call, const PlatGfxLogArgs& args, PlatGfxResult result, std::string note);
    void Record(const char* call, std::string args, PlatGfxResult result, std::string note = {});
    bool Inject(const char* call, const PlatGfxLogArgs& args, PlatGfxResult* result);
    bool Inject(const char* call, const std::string& args, PlatGfxResult* result);
    const PlatGfxAdapterConfig& AdapterConfig() const { return adapterConfig_; }
    PlatGfxExecutor* Executor() const { return executor_; }
    PlatGfxSurface* BackBuffer() const { return backBuffer_; }
    const PlatGfxGammaRamp& GammaRamp() const { return gamma_; }

private:
    friend class PlatGfx9;
    friend class PlatGfx8Device;
    enum class LostState { None, Lost, NotReset };
    PlatGfx9Device(PlatGfx9* d3d, uint32_t adapter, uint32_t behaviour, PlatGfxExecutor* executor);
    ~PlatGfx9Device();
    PlatGfxResult CheckParams(const PlatGfxPresentParams& params) const;
    void BuildSwapChain(const PlatGfxPresentParams& params);
    void DropSwapChain();
    void ResetState();
    void UnbindAll();
    template <class T>
    T* Track(T* object);
    template <class A>
    bool Injected(const char* call, const A& args, PlatGfxResult* result);
    PlatGfxResult CreateSurface(const char* call, const PlatGfxLogArgs& args, uint32_t width, uint32_t height,
                                uint32_t format, uint32_t pool, uint32_t usage, uint32_t multiSample,
                                uint32_t quality, bool lockable, PlatGfxSurface** out);
    // The faces' level chains of a new texture; false (the texture deleted)
    // when the default pool has no room for them.
    bool BuildLevels(PlatGfxBaseTexture* t, const std::string& creation, uint32_t faces, uint32_t width,
                     uint32_t height, uint32_t levels, uint32_t usage, uint32_t format, uint32_t pool);
    // A vertex buffer takes a vertex format, an index buffer an index format.
    template <class B>
    PlatGfxResult CreateBuffer(const char* call, const PlatGfxLogArgs& args, uint32_t length, uint32_t usage,
                               uint32_t fvfOrFormat, uint32_t pool, B** out, void* shared);
    PlatGfxResult CheckDraw(const char* call, const PlatGfxLogArgs& args, uint32_t type, uint32_t count);
    PlatGfxResult CreateShader(const char* call, const uint32_t* function, bool vertex, PlatGfxShaderObject** out);
    template <class T>
    void Rebind(T*& slot, std::type_identity_t<T>* object);

    uint32_t refs_ = 1;
    PlatGfx9* d3d_;
    uint32_t adapter_, behaviour_;
    PlatGfxAdapterConfig adapterConfig_;
    PlatGfxExecutor* executor_;
    PlatGfxExecutor nullExecutor_;
    PlatGfxPresentParams params_{};
    LostState lost_ = LostState::None;
    uint32_t lostAnswers_ = 0;
    bool inScene_ = false;
    std::vector<PlatGfxObject*> live_;
    PlatGfxSurface* backBuffer_ = nullptr;
    PlatGfxSurface* autoDepth_ = nullptr;
    PlatGfxSurface* renderTarget_ = nullptr;
    PlatGfxSurface* depthStencil_ = nullptr;
    std::array<PlatGfxBaseTexture*, 16> textures_{};
    std::array<PlatGfxStreamBinding, 16> streams_{};
    PlatGfxIndexBuffer* indices_ = nullptr;
    PlatGfxVertexDeclaration* declaration_ = nullptr;
    PlatGfxVertexShader* vertexShader_ = nullptr;
    PlatGfxPixelShader* pixelShader_ = nullptr;
    uint32_t fvf_ = 0;
    PlatGfxViewport viewport_{};
    PlatGfxGammaRamp gamma_{};
    std::vector<uint32_t> renderStates_;
    std::array<std::array<uint32_t, 33>, 8> stageStates_{};
    std::array<std::array<uint32_t, 14>, 16> samplerStates_{};
    std::array<std::array<float, 4>, 6> clipPlanes_{};
    std::array<PlatGfxMatrix, 10> transforms_{};  // view, projection, texture 0..7
    std::array<PlatGfxMatrix, 256> worlds_{};
    uint32_t worldVersion_ = 0;
    PlatGfxMaterial material_{};
    std::map<uint32_t, LightSlot> lights_;
    std::vector<float> vsConstants_, psConstants_;
    uint32_t vsConstantsVersion_ = 0;
    std::vector<PlatGfxRect> clearRegions_;  // kept: a clear allocates nothing
};

// Bytes per pixel (compressed formats: bytes per 4x4 block), 0 when the
// format is unknown here.
uint32_t PlatGfxFormatBytes(uint32_t format);
bool PlatGfxFormatCompressed(uint32_t format);
bool PlatGfxFormatDepth(uint32_t format);
bool PlatGfxFormatHasStencil(uint32_t format);
// The pixels of a compressed format's 4 x 4 blocks as R, G, B, A bytes: the
// rectangle (left, top, width, height) of a level width x height stored at
// pitch bytes per block row, into out (width x height x 4, rows tight).
// left and top are multiples of 4; false when the format is not compressed
// or the rectangle leaves the level or the bytes.
bool PlatGfxDecodeBlocks(uint32_t format, const uint8_t* blocks, uint64_t size, uint32_t pitch, uint32_t levelWidth,
                         uint32_t levelHeight, uint32_t left, uint32_t top, uint32_t width, uint32_t height,
                         uint8_t* out);
// An ARGB colour in the format's pixel layout, little-endian; false for
// formats that are not colour formats with a fixed layout.
bool PlatGfxPackColor(uint32_t format, uint32_t argb, uint8_t* out, uint32_t* size);
