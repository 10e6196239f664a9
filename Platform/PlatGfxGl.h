#pragma once
// The executor that runs the graphics device on OpenGL 3.3 core. Headless it
// renders into framebuffer objects on an EGL surfaceless context and keeps
// each presented frame readable. The core stays the owner of every surface's
// bytes; this side keeps a GL copy of each and syncs whichever is older when
// the other is needed.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Platform/PlatGfx9Device.h"
#include "Platform/PlatGfxPace.h"
#include "Platform/PlatWindow.h"

struct PlatGfxGlState;
struct PlatGfxRawScene;

// A presented frame, rows top-down, A8R8G8B8 pixels.
struct PlatGfxFrame {
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> pixels;
};

class PlatGfxGlExecutor : public PlatGfxExecutor {
public:
    // A headless executor, or null with *error set when no context can be made.
    static std::unique_ptr<PlatGfxGlExecutor> CreateHeadless(std::string* error);
    // An executor drawing on a display window made GL-capable
    // (PlatWindowSdlUseGl on its class); null with *error set otherwise.
    static std::unique_ptr<PlatGfxGlExecutor> CreateForWindow(PlatWnd wnd, std::string* error);
    ~PlatGfxGlExecutor() override;

    // GL_RENDERER of the context.
    const std::string& Renderer() const;
    // The last presented frame (also kept with a window).
    const PlatGfxFrame& Frame() const;
    // What a shader fetching texel (x, y) of a texture level sees, RGBA in
    // [0, 1] (V8U8 in [-1, 1]), rows top-down; for tests of the formats.
    bool FetchLevel(PlatGfx9Device* device, PlatGfxBaseTexture* texture, uint32_t face, uint32_t level,
                    std::vector<float>* rgba);

    // Brings a texture's newer CPU levels to GL, as binding it for a draw does.
    void Prepare(PlatGfxBaseTexture* texture);
    // Waits for GL to finish what was issued.
    void Finish();
    // Raw GL beside the device, for the benchmarks: an upload of BGRA bytes
    // into a scratch texture, and a clear and read-back of a scratch target
    // (each kept from call to call while the size stays).
    void RawUpload(const void* bgra, uint32_t width, uint32_t height);
    void RawClearAndRead(uint32_t width, uint32_t height, void* bgra);
    // Raw GL copies: `count` whole glBlitFramebuffer copies between two
    // width x height scratch targets (kept from call to call while the size
    // stays), then waits for GL to finish.
    void RawBlits(uint32_t width, uint32_t height, uint32_t count);
    // Raw GL sprites beside the device's drawing: count quads of six (x, y,
    // u, v) vertices in pixels of a width x height target, textured from two
    // side x side BGRA textures and blended; one draw for all, or per sprite a
    // buffer upload, a texture change and a draw. Waits for GL to finish.
    void RawSprites(uint32_t width, uint32_t height, const float* vertices, uint32_t count, const void* bgra,
                    uint32_t side, bool perSprite);
    // Raw GL draw batch beside the device's: see PlatGfxRawScene. The first
    // call makes the programs, meshes and textures (kept for the process;
    // later calls must pass the same scene); every call clears, draws each
    // draw in order and waits for GL to finish.
    void RawBatch(const PlatGfxRawScene& scene);

    // The clock that paces presents where nothing else waits for the
    // display (headless, or a refused swap interval); the real one by default.
    void SetPaceClock(const PlatGfxPaceClock& clock);

    // Every drawing program's text made so far, vertex then fragment.
    const std::vector<std::string>& ProgramSources() const;

    void Draw(PlatGfx9Device*, const PlatGfxDrawCall& call) override;
    void Clear(PlatGfx9Device*, uint32_t flags, uint32_t color, float z, uint32_t stencil,
               const std::vector<PlatGfxRect>& regions) override;
    void Present(PlatGfx9Device*) override;
    void Reset(PlatGfx9Device*) override;
    void Released(PlatGfx9Device*, PlatGfxObject*) override;
    void Reading(PlatGfx9Device*, PlatGfxSurface*) override;
    void Written(PlatGfx9Device*, PlatGfxSurface*) override;
    bool Stretch(PlatGfx9Device*, PlatGfxSurface* source, const PlatGfxRect& sourceRect, PlatGfxSurface* dest,
                 const PlatGfxRect& destRect, uint32_t filter) override;
    void Dropping(PlatGfx9Device*, PlatGfxSurface*) override;
    void DeviceGone(PlatGfx9Device*) override;
    bool ClearsTargets() const override { return true; }

private:
    PlatGfxGlExecutor();
    bool Setup(std::string* error);
    std::unique_ptr<PlatGfxGlState> gl_;
};

// The default adapter described by the GL context's renderer.
PlatGfxAdapterConfig PlatGfxGlAdapter(const PlatGfxGlExecutor& executor);

// A frame of hand-written OpenGL 3.3 for the benchmarks: meshes of
// interleaved floats (position 3, normal 3, colour 4, texture 2) with 16-bit
// triangle indices; side x side BGRA textures laid one after another;
// programs lit (ambient and two directional lights from the normal) or
// unlit (the vertex colour), each its own program object; linear fog on
// the view depth. Matrices are row-major for row vectors. A draw changes
// program and texture only when they differ from the previous draw's.
struct PlatGfxRawMesh {
    const float* vertices;
    uint32_t vertexCount;
    const uint16_t* indices;
    uint32_t indexCount;
};
struct PlatGfxRawDraw {
    uint32_t program, texture, mesh;
    float world[16];
};
struct PlatGfxRawScene {
    uint32_t width = 0, height = 0;
    const PlatGfxRawMesh* meshes = nullptr;
    uint32_t meshCount = 0;
    const void* bgra = nullptr;
    uint32_t side = 0, textureCount = 0;
    const uint8_t* lit = nullptr;  // per program
    uint32_t programCount = 0;
    float view[16] = {}, projection[16] = {};
    float ambient[3] = {}, lightDir[2][3] = {}, lightColour[2][3] = {};
    float fogStart = 0, fogEnd = 1, fogColour[3] = {};
    uint32_t clearColour = 0;
    const PlatGfxRawDraw* draws = nullptr;
    uint32_t drawCount = 0;
};
