/*
 * Carries out a device's clears, draws, blits and presents on OpenGL 3.3 core, on a surfaceless
 * EGL display or in an SDL window. A surface has two copies, system-memory bytes and GL storage;
 * Upload and Download move pixels between them as flags say which is newer. Draw turns the
 * device's states into a key, finds or builds the program for it and sends what differs from its
 * last call. Other entry points call Current first, which undoes the bindings Draw leaves. GL
 * objects are found by the address of the core object they mirror, so Released, Dropping and
 * DeviceGone must come before that address is reused.
 */
#include "Platform/PlatGfxGl.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>
#include <SDL.h>

#include <dlfcn.h>
#include <link.h>
#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "Platform/PlatDisplaySdl.h"
#include "Platform/PlatGfxGlsl.h"

namespace {

// The surfaceless display lives until the process exits, and ends then:
// until it ends, the driver's worker threads run, and the leak checker's
// thread tracer at exit has crashed beside them. Its driver module stays
// loaded, or the driver's allocations would be unattributable to leak checks.
EGLDisplay s_headless = EGL_NO_DISPLAY;
// Set before the first attempt, so a failure is remembered too: later calls report the error at
// once and do not try the driver again.
bool s_headlessTried = false;
// Raised in CreateHeadless once a context exists, lowered in the executor's destructor.
int s_headlessContexts = 0;  // live contexts on it

// Exit handler, registered by HeadlessDisplay. It does nothing while an executor still has a
// context on the display, because that executor's destructor has GL calls to make.
void EndHeadlessDisplay() {
    if (s_headless == EGL_NO_DISPLAY || s_headlessContexts > 0)
        return;
    // Walks the loaded modules to pin the driver. RTLD_NOLOAD finds a module that is in memory
    // already and loads nothing; RTLD_NODELETE keeps it mapped when its last handle is closed.
    // This has to come before eglTerminate, which may close that handle.
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            // A string_view may not be built from a null pointer, so a module without a name
            // becomes an empty one, which matches neither search.
            const std::string_view name = info->dlpi_name ? info->dlpi_name : "";
            if (name.find("_dri.so") != std::string_view::npos || name.find("libgallium") != std::string_view::npos)
                dlopen(info->dlpi_name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
            // Zero tells dl_iterate_phdr to go on; another value would end the walk at this
            // module.
            return 0;
        },
        nullptr);
    // A context that is current outlives eglTerminate until it is released, so the thread lets go
    // of it first.
    eglMakeCurrent(s_headless, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglTerminate(s_headless);
    eglReleaseThread();
    s_headless = EGL_NO_DISPLAY;
}

// Opens the shared display on the first call and returns the same one from then on. After a failed
// first call the answer stays EGL_NO_DISPLAY, with the reason written to error when the caller
// gave one.
EGLDisplay HeadlessDisplay(std::string* error) {
    if (!s_headlessTried) {
        s_headlessTried = true;
        EGLDisplay d = EGL_NO_DISPLAY;
        // Asked of EGL_NO_DISPLAY, the query covers the client extensions, which can be read
        // before a display exists. Without the extension d stays EGL_NO_DISPLAY and eglInitialize
        // is not reached.
        if (epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless"))
            d = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        EGLint major = 0, minor = 0;
        if (d != EGL_NO_DISPLAY && eglInitialize(d, &major, &minor)) {
            s_headless = d;
            // Runs after the destructors of executors made from here on.
            std::atexit(EndHeadlessDisplay);
        }
    }
    if (s_headless == EGL_NO_DISPLAY && error)
        *error = "no surfaceless EGL display";
    return s_headless;
}

// How a device format lives in GL.
struct GlFormat {
    // internal is how GL stores the pixels; format and type describe the bytes handed over. For
    // block-compressed formats the last two stay 0.
    GLenum internal = 0, format = 0, type = 0;
    GLint swizzle[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
    // Layouts that Upload expands by hand before GL gets them. Stretch refuses them, so the core
    // copies those itself.
    enum Convert { None, A4L4, A8R3G3B2 } convert = None;
    bool compressed = false;
};

// Channel orders by what the device format lacks or repeats.
constexpr GLint kRgba[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
// For the X formats: alpha reads as one, whatever the unused bits hold.
constexpr GLint kRgb1[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ONE};
// Two stored channels; blue and alpha, which the format lacks, read as one.
constexpr GLint kRg11[4] = {GL_RED, GL_GREEN, GL_ONE, GL_ONE};
constexpr GLint kR111[4] = {GL_RED, GL_ONE, GL_ONE, GL_ONE};
constexpr GLint kLum[4] = {GL_RED, GL_RED, GL_RED, GL_ONE};
// Storage with two channels: red holds the luminance, spread over the colour, and green holds the
// alpha.
constexpr GLint kLumAlpha[4] = {GL_RED, GL_RED, GL_RED, GL_GREEN};
// The one stored channel is the alpha, and the colour reads as black.
constexpr GLint kAlpha[4] = {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED};

// One row of kGlFormats. GlFormatOf copies it into a GlFormat and picks between the two internal
// formats.
struct GlFormatRow {
    uint32_t device;
    GLenum internal;
    // Render targets in the small packed formats are kept RGBA8 inside: GL
    // renders to all of them then, and the round trip through 8 bits is
    // exact. Textures keep their own precision, as sampling sees it.
    GLenum targetInternal;  // 0: as textures
    GLenum format, type;    // 0: compressed blocks
    const GLint* swizzle;
    GlFormat::Convert convert;
};

// GlFormatOf searches this by the device column. GL_BGRA with a _REV type names the bits of a word
// from the low end: in 1_5_5_5_REV blue takes bits 0 to 4 and alpha bit 15. A row whose format is
// 0 counts as compressed, so an uncompressed format must not be added with a 0 there.
constexpr GlFormatRow kGlFormats[] = {
    {PLATGFX_FMT_A8R8G8B8, GL_RGBA8, 0, GL_BGRA, GL_UNSIGNED_BYTE, kRgba, GlFormat::None},
    {PLATGFX_FMT_X8R8G8B8, GL_RGBA8, 0, GL_BGRA, GL_UNSIGNED_BYTE, kRgb1, GlFormat::None},
    {PLATGFX_FMT_R8G8B8, GL_RGBA8, 0, GL_BGR, GL_UNSIGNED_BYTE, kRgba, GlFormat::None},
    {PLATGFX_FMT_R5G6B5, GL_RGB565, GL_RGBA8, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, kRgba, GlFormat::None},
    {PLATGFX_FMT_X1R5G5B5, GL_RGB5_A1, GL_RGBA8, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, kRgb1, GlFormat::None},
    {PLATGFX_FMT_A1R5G5B5, GL_RGB5_A1, GL_RGBA8, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, kRgba, GlFormat::None},
    {PLATGFX_FMT_A4R4G4B4, GL_RGBA4, GL_RGBA8, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, kRgba, GlFormat::None},
    {PLATGFX_FMT_X4R4G4B4, GL_RGBA4, GL_RGBA8, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, kRgb1, GlFormat::None},
    {PLATGFX_FMT_R3G3B2, GL_R3_G3_B2, GL_RGBA8, GL_RGB, GL_UNSIGNED_BYTE_3_3_2, kRgba, GlFormat::None},
    {PLATGFX_FMT_A8R3G3B2, GL_RGBA8, 0, GL_BGRA, GL_UNSIGNED_BYTE, kRgba, GlFormat::A8R3G3B2},
    {PLATGFX_FMT_A2R10G10B10, GL_RGB10_A2, 0, GL_BGRA, GL_UNSIGNED_INT_2_10_10_10_REV, kRgba, GlFormat::None},
    {PLATGFX_FMT_G16R16, GL_RG16, 0, GL_RG, GL_UNSIGNED_SHORT, kRg11, GlFormat::None},
    {PLATGFX_FMT_L8, GL_R8, 0, GL_RED, GL_UNSIGNED_BYTE, kLum, GlFormat::None},
    {PLATGFX_FMT_A8, GL_R8, 0, GL_RED, GL_UNSIGNED_BYTE, kAlpha, GlFormat::None},
    {PLATGFX_FMT_A8L8, GL_RG8, 0, GL_RG, GL_UNSIGNED_BYTE, kLumAlpha, GlFormat::None},
    {PLATGFX_FMT_A4L4, GL_RG8, 0, GL_RG, GL_UNSIGNED_BYTE, kLumAlpha, GlFormat::A4L4},
    {PLATGFX_FMT_V8U8, GL_RG8_SNORM, 0, GL_RG, GL_BYTE, kRg11, GlFormat::None},
    {PLATGFX_FMT_R32F, GL_R32F, 0, GL_RED, GL_FLOAT, kR111, GlFormat::None},
    {PLATGFX_FMT_DXT1, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, 0, kRgba, GlFormat::None},
    // Premultiplied or not, the blocks decode alike.
    {PLATGFX_FMT_DXT2, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, 0, kRgba, GlFormat::None},
    {PLATGFX_FMT_DXT3, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, 0, kRgba, GlFormat::None},
    {PLATGFX_FMT_DXT4, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, 0, kRgba, GlFormat::None},
    {PLATGFX_FMT_DXT5, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, 0, kRgba, GlFormat::None},
};

// Fills g from the row for f. An unknown format leaves g at its defaults and returns false, so
// callers have to test the result before they use internal. For R5G6B5 the storage is GL_RGB565,
// or GL_RGBA8 with renderTarget set.
bool GlFormatOf(uint32_t f, GlFormat* g, bool renderTarget = false) {
    *g = {};
    for (const GlFormatRow& row : kGlFormats) {
        if (row.device != f)
            continue;
        g->internal = renderTarget && row.targetInternal ? row.targetInternal : row.internal;
        g->format = row.format;
        g->type = row.type;
        std::copy(row.swizzle, row.swizzle + 4, g->swizzle);
        g->convert = row.convert;
        g->compressed = row.format == 0;
        return true;
    }
    return false;
}

// Just the two 16-bit formats get plain depth storage. Any other value gets depth with stencil,
// including formats that have no stencil bits of their own; PlatGfxFormatHasStencil is what Draw
// asks about those.
GLenum DepthInternal(uint32_t f) {
    return f == PLATGFX_FMT_D16 || f == PLATGFX_FMT_D16_LOCKABLE ? GL_DEPTH_COMPONENT16 : GL_DEPTH24_STENCIL8;
}

// Follows the choice of DepthInternal. A 16-bit surface on the combined point would also count as
// the stencil attachment, and the framebuffer would be incomplete.
GLenum DepthAttachment(uint32_t f) {
    return DepthInternal(f) == GL_DEPTH24_STENCIL8 ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
}

// The alpha a colour clear writes: targets without alpha keep theirs at
// one, as blending with them reads it.
float ClearAlpha(uint32_t f, uint32_t color) {
    // The same formats as in FormatHasAlpha, which masks the alpha writes of draws: the two lists
    // must stay alike, or a clear and a draw would treat one target's alpha differently.
    bool alpha = f == PLATGFX_FMT_A8R8G8B8 || f == PLATGFX_FMT_A1R5G5B5 || f == PLATGFX_FMT_A4R4G4B4 ||
                 f == PLATGFX_FMT_A8 || f == PLATGFX_FMT_A8R3G3B2 || f == PLATGFX_FMT_A2R10G10B10;
    // 0x80FF0000 gives 128 / 255, about 0.502, on A8R8G8B8, and 1.0 on X8R8G8B8.
    return alpha ? float(color >> 24) / 255.0f : 1.0f;
}

// Sample count of a multisample type: 3 rounds up to 4, the non-maskable type takes 4.
GLsizei Samples(uint32_t type) {
    // Zero is also what makes Storage give a colour surface a texture and not a renderbuffer.
    if (type == PLATGFX_MULTISAMPLE_NONE)
        return 0;
    if (type == PLATGFX_MULTISAMPLE_NONMASKABLE || type == 3)
        return 4;
    // Other types are their own sample count: type 8 asks for 8. Storage then caps the result at
    // the driver's limit.
    return GLsizei(type);
}

// One triangle made from gl_VertexID, with no vertex buffer. Ids 0, 1 and 2 give p = (0, 0), (2,
// 0) and (0, 2), so clip positions (-1, -1), (3, -1) and (-1, 3): the part inside the viewport is
// the whole target. The core profile still wants a vertex array bound, which is what the state's
// vao is for.
const char* kFullScreenVs = R"(#version 330 core
void main() {
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

// Rows are top-down in the source, bottom-up on screen: the pass flips.
// The ramp is applied in integers so the result is exactly ramp >> 8.
const char* kPresentFs = R"(#version 330 core
uniform sampler2D source;
uniform usampler2D ramp;
uniform ivec3 bits;
uniform vec2 scale;  // source texels per target pixel
out vec4 colour;
uint Quantise(float c, int b) {
    uint v = uint(round(clamp(c, 0.0, 1.0) * 255.0)) >> uint(8 - b);
    uint r = v << uint(8 - b);
    for (int s = b; s < 8; s += b)
        r |= v << uint(8 - b) >> uint(s);
    return r;
}
void main() {
    ivec2 size = textureSize(source, 0);
    ivec2 p = min(ivec2(floor(gl_FragCoord.xy * scale)), size - 1);
    vec4 c = texelFetch(source, ivec2(p.x, size.y - 1 - p.y), 0);
    uint r = texelFetch(ramp, ivec2(int(Quantise(c.r, bits.x)), 0), 0).r >> 8u;
    uint g = texelFetch(ramp, ivec2(int(Quantise(c.g, bits.y)), 0), 0).g >> 8u;
    uint b = texelFetch(ramp, ivec2(int(Quantise(c.b, bits.z)), 0), 0).b >> 8u;
    colour = vec4(vec3(r, g, b) / 255.0, 1.0);
}
)";

// Copies a level with no filtering but through the texture's swizzle, so FetchLevel gets the
// channels as a draw would sample them. gl_FragCoord sits on pixel centres, and cutting off its
// fraction gives the texel's own index: 2.5 becomes 2.
const char* kFetchFs = R"(#version 330 core
uniform sampler2D source;
uniform int level;
out vec4 colour;
void main() { colour = texelFetch(source, ivec2(gl_FragCoord.xy), level); }
)";

// Builds a program from two texts and returns its name, or 0 when it does not link. Compile
// results are not looked at apart, since a program with a stage that failed to compile cannot link
// either. The caller owns the name.
GLuint Compile(const char* vs, const char* fs) {
    auto stage = [](GLenum kind, const char* text) {
        GLuint s = glCreateShader(kind);
        glShaderSource(s, 1, &text, nullptr);
        glCompileShader(s);
        return s;
    };
    GLuint v = stage(GL_VERTEX_SHADER, vs), f = stage(GL_FRAGMENT_SHADER, fs);
    GLuint p = glCreateProgram();
    glAttachShader(p, v);
    glAttachShader(p, f);
    glLinkProgram(p);
    // GL keeps a deleted shader while a program has it attached, so both go away with the program.
    glDeleteShader(v);
    glDeleteShader(f);
    GLint ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        glDeleteProgram(p);
        return 0;
    }
    return p;
}

// Bits per colour channel a back-buffer format shows.
void FormatBits(uint32_t f, GLint* bits) {
    // These counts feed Quantise in the present shader, which cuts a channel to the format's bits
    // and fills the low bits by repeating them. With 5 bits the byte 130 becomes 130 >> 3 = 16,
    // then 128 | 4 = 132, and 132 is the place read in the ramp.
    switch (f) {
    case PLATGFX_FMT_R5G6B5:
        bits[0] = 5, bits[1] = 6, bits[2] = 5;
        return;
    case PLATGFX_FMT_X1R5G5B5:
    case PLATGFX_FMT_A1R5G5B5:
        bits[0] = bits[1] = bits[2] = 5;
        return;
    case PLATGFX_FMT_A4R4G4B4:
    case PLATGFX_FMT_X4R4G4B4:
        bits[0] = bits[1] = bits[2] = 4;
        return;
    }
    // Formats not listed count as 8 bits: Quantise then leaves the byte as it is.
    bits[0] = bits[1] = bits[2] = 8;
}

}  // namespace

// What stands behind a PlatGfxGlExecutor: the context, the GL twins of the core's objects and the
// record of what Draw last sent. The maps hold bare addresses as keys and keep nothing alive.
// Storage, Upload, Download and Attach expect the context to be current; their callers see to that
// with Current, or with MakeCurrent in Draw.
struct PlatGfxGlState {
    // GL's side of one surface. cpuNewer starts true, so the first Upload sends the bytes the
    // surface already has. The two flags are not set together: whoever sets gpuNewer has run
    // Upload or cleared cpuNewer, and Written clears gpuNewer.
    struct Surf {
        GLuint tex = 0, rb = 0;  // standalone surfaces only; levels live in their texture
        // allocated means for a standalone surface that Storage has made its GL object, and for a
        // level of a texture that Upload has specified the level's storage.
        bool cpuNewer = true, gpuNewer = false, allocated = false;
        PlatGfxRect pending{};  // what changed since GL last had the level; empty: all
        // A depth surface whose stencil holds one value throughout: a depth
        // clear then clears the stencil to that value too, a plain fill where
        // the software rasteriser would otherwise mask every word.
        bool stencilKnown = false;
        // Says nothing about the surface while stencilKnown is false, even though a partial clear
        // writes it then too.
        uint8_t stencilValue = 0;
    };
    // A working executor has either context or sdlContext. MakeCurrent and the destructor choose
    // their path by sdlContext.
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    SDL_Window* window = nullptr;  // with a display: the render window and its context
    SDL_GLContext sdlContext = nullptr;
    PlatWnd wnd = 0;
    PlatGfxPacer pacer;
    std::string renderer;
    // A software rasteriser decodes a block again for every texel it reads,
    // which doubled the cost of drawing with such a texture: there the blocks
    // go to GL decoded, once, at upload.
    bool decodeBlocks = false;
    // Present sets width and height; pixels lag behind until Frame reads them back.
    PlatGfxFrame frame;
    // The presented picture stays in frameTex; its pixels are read back only
    // when asked for (frameStale), as few callers look at it.
    GLuint frameTex = 0;
    // The size frameTex was made with. Present specifies the texture again when the back buffer's
    // size differs.
    uint32_t frameTexW = 0, frameTexH = 0;
    bool frameStale = false;
    // An unordered_map does not move its elements when it grows, so the references Storage hands
    // out stay valid while other surfaces are added. Erasing the entry itself ends them.
    std::unordered_map<const PlatGfxSurface*, Surf> surfs;
    // One GL name for a whole texture, its faces and levels included.
    std::unordered_map<const PlatGfxBaseTexture*, GLuint> textures;
    // vao has no attributes and serves the full-screen passes; drawVao belongs to Draw. drawFbo
    // and readFbo are scratch framebuffers, given their attachment anew where they are used.
    GLuint vao = 0, drawFbo = 0, readFbo = 0, presentProg = 0, fetchProg = 0, gammaTex = 0;
    GLint maxSamples = 4;

    // ---- Drawing ----
    struct Program {
        // 0 after a failed build. The entry is kept all the same, and Draw returns on it without
        // drawing.
        GLuint name = 0;
        bool shaderInputs = false;  // locations are the shader's v registers
        // A location of -1 means the linked program has no such uniform. GL ignores writes to -1,
        // so the tests for it in Draw and FixedUniforms just save gathering values nobody reads.
        GLint halfPixel = -1, screen = -1, depth = -1, texMatrix = -1, clipPlane = -1;
        GLint world = -1, view = -1, proj = -1, normalMatrix = -1, viewNormal = -1;
        GLint light = -1, material = -1, ambient = -1, fog = -1;
        GLint factor = -1, fogColor = -1, alphaFunc = -1, alphaRef = -1, bump = -1, bumpL = -1, psConst = -1;
        // The (usage, index) each attribute location takes; 0xFFFF: none.
        uint16_t inputs[16];
    };
    // GL's copy of a vertex or index buffer, filled again by Draw when the core's version number
    // has moved. filled is needed beside version, since the 0 of a new entry could equal a real
    // version.
    struct Buffer {
        GLuint name = 0;
        uint32_t version = 0;
        bool filled = false;
    };
    // Driver features found in Setup. clipControl goes into the vertex key; without mirrorOnce
    // that address mode becomes a repeated mirror; without anisotropy the sampler parameter is not
    // set.
    bool clipControl = false, anisotropy = false, mirrorOnce = false;
    // userVbo and userIbo take vertices and indices that a draw passes by pointer. constUbo sits
    // at uniform binding 0, paletteUbo at binding 1; MakeProgram points the shader blocks at the
    // same numbers.
    GLuint sceneFbo = 0, drawVao = 0, userVbo = 0, userIbo = 0, constUbo = 0, paletteUbo = 0;
    // What sceneFbo has attached. After a release either may still be
    // attached under a freed name: kUnknown then makes the next use detach
    // whatever is there, so a stale depth surface cannot leave the
    // framebuffer incomplete.
    static constexpr GLuint kUnknown = ~GLuint(0);
    GLuint sceneColour = 0, sceneDepth = 0;
    GLint sceneColourLevel = -1;
    // Whose constants constUbo holds, and at which version. The buffer is shared by the executor's
    // devices, and two devices may well have the same version number, so both are compared. The
    // palette pair below works alike.
    const PlatGfx9Device* constDevice = nullptr;
    uint32_t constVersion = ~0u;
    const PlatGfx9Device* paletteDevice = nullptr;
    uint32_t paletteVersion = ~0u;
    // The key is the byte string Draw builds from its states. lastProgram points into this map,
    // which holds good as the map grows.
    std::unordered_map<std::string, Program> programs;
    std::vector<std::string> sources;  // every program text made, vertex then fragment
    std::unordered_map<const PlatGfxBuffer*, Buffer> buffers;
    std::unordered_map<std::string, GLuint> samplers;
    std::unordered_map<std::string, GLuint> stageObjects;  // compiled texts, shared by programs

    // A program of two texts; each text is compiled once (llvmpipe's compile is the slow part).
    GLuint Link(const std::string& vs, const std::string& fs) {
        auto stage = [&](GLenum kind, const std::string& text) {
            // A missing entry is created as 0, which is not a shader's name, so 0 stands for a
            // text that has not been compiled yet.
            GLuint& sh = stageObjects[text];
            if (!sh) {
                sh = glCreateShader(kind);
                const char* t = text.c_str();
                glShaderSource(sh, 1, &t, nullptr);
                glCompileShader(sh);
            }
            return sh;
        };
        GLuint v = stage(GL_VERTEX_SHADER, vs), f = stage(GL_FRAGMENT_SHADER, fs);
        GLuint p = glCreateProgram();
        glAttachShader(p, v);
        glAttachShader(p, f);
        glLinkProgram(p);
        // Detached but not deleted: the compiled shaders stay in stageObjects for other programs
        // with the same text, until DeletePrograms.
        glDetachShader(p, v);
        glDetachShader(p, f);
        GLint ok = 0;
        glGetProgramiv(p, GL_LINK_STATUS, &ok);
        if (!ok) {
            glDeleteProgram(p);
            return 0;
        }
        return p;
    }
    // Each vertex format code is expanded once; Draw works from a pointer to the vector in here.
    std::unordered_map<uint32_t, std::vector<PlatGfxVertexElement>> fvfElements;

    // Draw leaves its bindings in place for the next draw and sends only what
    // differs from what it last sent: llvmpipe revalidates whatever is
    // touched. Everything else works from the bindings it expects (vertex
    // array, framebuffer and samplers unbound, texture unit 0), so Current
    // puts them back and forgets what Draw knew.
    struct DrawCache {
        bool bound = false;  // Draw's bindings are in place and the fields below true
        GLuint program = 0, arrayBuffer = 0, elementBuffer = 0;
        GLenum activeUnit = GL_TEXTURE0;
        // While known is false the other fields say nothing about GL's state, and Draw must send
        // the location whatever they hold.
        struct Attrib {
            bool known = false, enabled = false;
            GLuint buffer = 0;
            GLint size = 0;
            GLenum type = 0;
            GLboolean norm = GL_FALSE;
            GLsizei stride = 0;
            uint64_t offset = 0;
        } attribs[16];
        bool valuesKnown[16] = {};  // the current value of a location without an array
        float values[16][4] = {};
        GLuint textures[8] = {}, samplers[8] = {};  // texture 0: not known
        GLenum targets[8] = {};
        // The sampler states last resolved for a unit. While they match, Draw needs neither the
        // lookup in samplers nor a bind.
        uint32_t samplerKeys[8][10] = {};
        // Render states: the values last sent, as one block so one compare tells.
        struct States {
            GLint viewport[4];
            float depthRange[2];
            uint32_t enables;  // bit per Cap
            GLenum depthFunc, blendSrc, blendDst, blendEq, cullFace, polygonMode;
            uint32_t depthMask;
            // Four flags of one byte fill one 4-byte slot, so the member after them starts on a
            // word of its own, as differ needs.
            GLboolean colorMask[4];
            float polygonOffset[2], blendColor[4];
            GLenum stencilFunc, stencilFail, stencilZFail, stencilPass;
            GLint stencilRef;
            GLuint stencilMask, stencilWriteMask;
            GLenum frontFace;
        } states;
        // differ turns a member's offset into one of the 64 bits of statesKnown, one for each
        // 4-byte word. A larger struct would need shifts beyond the mask, and members of another
        // alignment would not start on a word.
        static_assert(sizeof(States) <= 64 * 4 && alignof(States) == 4);
        // Which slots of states (by 4-byte word offset) and which enables GL holds as recorded.
        uint64_t statesKnown = 0;
        uint32_t enablesKnown = 0;
        uint32_t samplerUnits = 0;  // units with a sampler bound
    };
    DrawCache dc;

    // Puts back the bindings other code counts on and drops the whole cache, so the next Draw
    // sends its states anew. That is why code between draws may change GL state without restoring
    // it, as long as it has called Current first. The context must be current here.
    void Settle() {
        if (!dc.bound)
            return;
        // A bound sampler object overrides the texture's own filter and wrap parameters, and would
        // do so for whatever is bound to the unit next.
        for (uint32_t i = 0; i < 8; ++i)
            if (dc.samplerUnits >> i & 1)
                glBindSampler(i, 0);
        glActiveTexture(GL_TEXTURE0);
        glBindVertexArray(0);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        dc = DrawCache{};
    }

    // Glue that binds textures on the active unit outside Draw's own
    // bookkeeping (uploads, new storage).
    void TexturesTouched() {
        // The slot is set to 0, not to the new name, since this function is not told which name
        // gets bound. Draw takes 0 as unknown and binds again.
        if (dc.activeUnit >= GL_TEXTURE0 && dc.activeUnit < GL_TEXTURE0 + 8)
            dc.textures[dc.activeUnit - GL_TEXTURE0] = 0;
    }

    std::string programKey, lastProgramKey, samplerKey;  // kept buffers: no allocation per draw
    // Would dangle once programs is cleared, so DeletePrograms resets it first.
    Program* lastProgram = nullptr;
    // 256 vectors of four floats, 4096 bytes as a uniform block.
    static constexpr size_t kConstFloats = 256 * 4;
    float constScratch[kConstFloats];
    // 256 matrices of 16 floats make 16384 bytes, which is the block size that GL 3.3 guarantees.
    // A larger palette would have to ask for the driver's limit.
    float paletteScratch[256 * 16];

    // A thread has one current context across EGL and the window system's
    // GL: the other kind is released first.
    void Current() {
        // In this order, as the calls in Settle act on whichever context is current.
        MakeCurrent();
        Settle();
    }
    // Binds the context and leaves Draw's cached bindings alone. Draw uses this one; code that
    // expects clean bindings goes through Current.
    void MakeCurrent() {
        if (sdlContext) {
            if (SDL_GL_GetCurrentContext() == sdlContext)
                return;
            ReleaseEgl();
            SDL_GL_MakeCurrent(window, sdlContext);
        } else {
            if (eglGetCurrentContext() == context)
                return;
            // SDL is asked about a current context only when its video part is running; a headless
            // program may not have started it.
            if (SDL_WasInit(SDL_INIT_VIDEO) && SDL_GL_GetCurrentContext())
                SDL_GL_MakeCurrent(SDL_GL_GetCurrentWindow(), nullptr);
            eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context);
        }
    }
    // Static, because CreateForWindow has to call it before its executor has a context. It
    // releases whatever EGL context the thread has, maybe that of another executor, which binds
    // its own again at its next call.
    static void ReleaseEgl() {
        EGLDisplay d = eglGetCurrentDisplay();
        if (d != EGL_NO_DISPLAY)
            eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }

    // Finds or makes the GL name of a texture and sets the parameters that do not change. The name
    // is recorded before the format is looked up, so a format without a row yields a name with no
    // storage, and later calls return that same name. A first call leaves the texture bound on the
    // active unit, hence TexturesTouched.
    GLuint Texture(const PlatGfxBaseTexture* t) {
        auto it = textures.find(t);
        if (it != textures.end())
            return it->second;
        GlFormat g;
        GLuint name = 0;
        glGenTextures(1, &name);
        textures[t] = name;
        if (!GlFormatOf(t->Format(), &g, (t->Usage() & PLATGFX_USAGE_RENDERTARGET) != 0))
            return name;
        // Levels get their storage with their first bytes (Upload).
        GLenum target = t->IsCube() ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
        TexturesTouched();
        glBindTexture(target, name);
        // Ends the chain at the levels the core has. GL's default range goes far beyond, and a
        // short chain would count as incomplete under a mipmapped filter.
        glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, GLint(t->GetLevelCount()) - 1);
        glTexParameteriv(target, GL_TEXTURE_SWIZZLE_RGBA, g.swizzle);
        // These filters count where no sampler object is bound, as in FetchLevel. In Draw the
        // unit's sampler object overrides them.
        glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST);
        glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        return name;
    }

    // GL storage for a standalone surface.
    Surf& Storage(const PlatGfxSurface* s) {
        Surf& st = surfs[s];
        // A level of a texture stops here with its entry alone: Texture and Upload make its
        // storage, and Upload must still find allocated false to know that it is the first.
        if (st.allocated || s->Container())
            return st;
        st.allocated = true;
        const PlatGfxImage& img = s->Image();
        // The surface may get fewer samples than asked: type 8 on a driver that ends at 4 gives 4.
        GLsizei samples = std::min<GLsizei>(Samples(s->MultiSample()), maxSamples);
        // Depth and multisampled surfaces get renderbuffers. They are reached through
        // framebuffers, and multisampled colour is resolved by a blit in Present and Download.
        if (s->IsDepth() || samples) {
            glGenRenderbuffers(1, &st.rb);
            glBindRenderbuffer(GL_RENDERBUFFER, st.rb);
            // Stays in force for a colour format that has no row or is compressed, as neither
            // gives something GL can render to.
            GLenum internal = GL_RGBA8;
            GlFormat g;
            if (s->IsDepth())
                internal = DepthInternal(img.format);
            else if (GlFormatOf(img.format, &g, true) && !g.compressed)
                internal = g.internal;
            // With 0 samples this is the same as glRenderbufferStorage, so one call serves plain
            // depth surfaces too.
            glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, internal, GLsizei(img.width),
                                             GLsizei(img.height));
            // A new depth surface with stencil is cleared to 0, the value stencilValue starts
            // with, so the result of ClearNewDepth can go straight into stencilKnown.
            if (!s->IsDepth())
                ClearNew(GL_RENDERBUFFER, st.rb);
            else
                st.stencilKnown = ClearNewDepth(st.rb, DepthAttachment(img.format));
            return st;
        }
        GlFormat g;
        glGenTextures(1, &st.tex);
        TexturesTouched();
        glBindTexture(GL_TEXTURE_2D, st.tex);
        const bool known = GlFormatOf(img.format, &g, s->IsRenderTarget());
        if (known) {
            // Compressed storage is made together with its bytes. The other formats get empty
            // storage here, which ClearNew clears for a render target and Upload fills with the
            // surface's bytes.
            if (g.compressed && decodeBlocks)
                UploadDecoded(GL_TEXTURE_2D, 0, img, {0, 0, int32_t(img.width), int32_t(img.height)}, true);
            else if (g.compressed)
                glCompressedTexImage2D(GL_TEXTURE_2D, 0, g.internal, GLsizei(img.width), GLsizei(img.height), 0,
                                       GLsizei(img.bytes.size()), img.bytes.data());
            else
                glTexImage2D(GL_TEXTURE_2D, 0, GLint(g.internal), GLsizei(img.width), GLsizei(img.height), 0,
                             GL_RED, GL_UNSIGNED_BYTE, nullptr);
            glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, g.swizzle);
        }
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        // Only known, uncompressed render targets are cleared: the others are not drawn to, or
        // cannot be attached.
        if (s->IsRenderTarget() && known && !g.compressed)
            ClearNew(GL_TEXTURE_2D, st.tex);
        return st;
    }

    // A new render target holds zeros, as the system-memory copy does: GL
    // leaves fresh storage undefined.
    void ClearNew(GLenum kind, GLuint name) {
        // This can run in the middle of Draw, since SceneTarget leads to Storage. The framebuffer,
        // scissor, colour mask and clear colour are therefore read first and put back at the end;
        // a change left behind would make Draw's record of sent states untrue.
        GLint drawBefore = 0;
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawBefore);
        GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
        GLboolean mask[4];
        glGetBooleanv(GL_COLOR_WRITEMASK, mask);
        GLfloat colour[4];
        glGetFloatv(GL_COLOR_CLEAR_VALUE, colour);
        GLuint fbo = 0;
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
        if (kind == GL_RENDERBUFFER)
            glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, name);
        else
            glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, name, 0);
        // A format GL cannot render to leaves the framebuffer incomplete. Then nothing is cleared
        // and the new storage keeps undefined contents.
        if (glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
            glDisable(GL_SCISSOR_TEST);
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            glClearColor(0, 0, 0, 0);
            glClear(GL_COLOR_BUFFER_BIT);
        }
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(drawBefore));
        glDeleteFramebuffers(1, &fbo);
        if (scissor)
            glEnable(GL_SCISSOR_TEST);
        glColorMask(mask[0], mask[1], mask[2], mask[3]);
        glClearColor(colour[0], colour[1], colour[2], colour[3]);
    }

    // A new depth surface holds zeros too; true when cleared.
    bool ClearNewDepth(GLuint rb, GLenum attachment) {
        // Saves and restores what it touches for the same reason as ClearNew: a depth surface is
        // first seen when SceneTarget asks for its storage, and Draw's cached states must stay
        // true.
        GLint drawBefore = 0;
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawBefore);
        GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST), depthMask = GL_TRUE;
        glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
        GLint stencilMask = 0xFF, stencilClear = 0;
        glGetIntegerv(GL_STENCIL_WRITEMASK, &stencilMask);
        glGetIntegerv(GL_STENCIL_CLEAR_VALUE, &stencilClear);
        GLfloat depthClear = 1.0f;
        glGetFloatv(GL_DEPTH_CLEAR_VALUE, &depthClear);
        GLuint fbo = 0;
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
        glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, attachment, GL_RENDERBUFFER, rb);
        // There is no colour attachment, so the draw buffer is switched off. The setting belongs
        // to this framebuffer object and goes away with it, which is why it is not restored.
        GLenum none = GL_NONE;
        glDrawBuffers(1, &none);
        const bool cleared = glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        if (cleared) {
            glDisable(GL_SCISSOR_TEST);
            // glClear obeys the write masks. With one left off by an earlier draw, the zeros would
            // not be written.
            glDepthMask(GL_TRUE);
            glStencilMask(0xFF);
            glClearDepth(0.0);
            glClearStencil(0);
            glClear(GL_DEPTH_BUFFER_BIT | (attachment == GL_DEPTH_STENCIL_ATTACHMENT ? GL_STENCIL_BUFFER_BIT : 0));
        }
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(drawBefore));
        glDeleteFramebuffers(1, &fbo);
        if (scissor)
            glEnable(GL_SCISSOR_TEST);
        glDepthMask(depthMask);
        glStencilMask(GLuint(stencilMask));
        glClearStencil(stencilClear);
        glClearDepth(double(depthClear));
        // False for a 16-bit surface even after the clear: it has no stencil whose value could be
        // known.
        return cleared && attachment == GL_DEPTH_STENCIL_ATTACHMENT;
    }

    // After a stencil clear to value over these regions of a depth surface.
    void StencilCleared(const PlatGfxSurface* ds, uint32_t value, const std::vector<PlatGfxRect>& regions) {
        // Keeps stencilKnown true to the surface, so that a later depth clear may fill the stencil
        // along with the depth. It has to be called for each stencil clear that is made.
        Surf& st = Storage(ds);
        const uint8_t v = uint8_t(value & 0xFF);
        const int32_t w = int32_t(ds->Image().width), h = int32_t(ds->Image().height);
        // One rectangle has to cover the surface by itself. Several that cover it between them are
        // not recognised, which errs towards unknown and costs speed, not correctness.
        const bool whole = std::any_of(regions.begin(), regions.end(), [&](const PlatGfxRect& r) {
            return r.left <= 0 && r.top <= 0 && r.right >= w && r.bottom >= h;
        });
        // A partial clear keeps the knowledge only when it writes the value already there. With a
        // known 0, a partial clear to 0 leaves it known; one to 5 leaves two values in the
        // surface, so it becomes unknown.
        st.stencilKnown = whole || (st.stencilKnown && st.stencilValue == v);
        st.stencilValue = v;
    }

    // Attaches a colour surface (or a depth surface) to the bound framebuffer.
    void Attach(GLenum fbo, const PlatGfxSurface* s) {
        // The point follows the surface's kind and format, so a caller that detaches has to work
        // it out in the same way, as Clear does.
        GLenum attachment = s->IsDepth() ? DepthAttachment(s->Image().format) : GL_COLOR_ATTACHMENT0;
        if (const PlatGfxBaseTexture* t = s->Container()) {
            // GL's six cube face targets are consecutive numbers, so the face index is added to
            // the first.
            GLenum tt = t->IsCube() ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + s->Face() : GL_TEXTURE_2D;
            // The level must have had its first Upload, which gives it storage; without that the
            // framebuffer is incomplete.
            glFramebufferTexture2D(fbo, attachment, tt, Texture(t), GLint(s->Level()));
            return;
        }
        Surf& st = Storage(s);
        if (st.rb)
            glFramebufferRenderbuffer(fbo, attachment, GL_RENDERBUFFER, st.rb);
        else
            glFramebufferTexture2D(fbo, attachment, GL_TEXTURE_2D, st.tex, 0);
    }

    // A rectangle of whole blocks (or up to the level's edge) into GL as
    // 8-bit pixels; a fresh level is sent whole.
    void UploadDecoded(GLenum target, GLint level, const PlatGfxImage& img, PlatGfxRect r, bool fresh) {
        uint32_t w = uint32_t(r.right - r.left), h = uint32_t(r.bottom - r.top);
        // The size is worked out in 64 bits, since w * h * 4 can exceed 32.
        std::vector<uint8_t> pixels(uint64_t(w) * h * 4);
        if (!PlatGfxDecodeBlocks(img.format, img.bytes.data(), img.bytes.size(), img.pitch, img.width, img.height,
                                 uint32_t(r.left), uint32_t(r.top), w, h, pixels.data())) {
            // On failure nothing is sent and the log gets an entry; GL's level stays as it was.
            PlatGfxLogAdd({"Upload", "", PLATGFX_ERR_INVALIDCALL, "compressed level bytes do not cover the level"});
            return;
        }
        // The decoded rows lie tight, so no row length may apply.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        if (fresh)
            glTexImage2D(target, level, GL_RGBA8, GLsizei(w), GLsizei(h), 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        else
            glTexSubImage2D(target, level, r.left, r.top, GLsizei(w), GLsizei(h), GL_RGBA, GL_UNSIGNED_BYTE,
                            pixels.data());
    }

    // The CPU bytes into GL when they are newer.
    void Upload(const PlatGfxSurface* s) {
        // Storage runs even when there is nothing to send, because callers attach the surface next
        // and it must exist in GL by then.
        Surf& st = Storage(s);
        if (!st.cpuNewer)
            return;
        // Cleared ahead of the returns below, so a surface that has no upload path is not examined
        // again until Written sets the flag.
        st.cpuNewer = false;
        const PlatGfxImage& img = s->Image();
        GlFormat g;
        // The bytes of depth and multisampled surfaces are not sent to GL, and a format without a
        // row has no storage to receive them.
        if (s->IsDepth() || s->MultiSample() || !GlFormatOf(img.format, &g))
            return;
        GLenum target = GL_TEXTURE_2D, bindTarget = GL_TEXTURE_2D;
        GLuint name = st.tex;
        GLint level = 0;
        if (const PlatGfxBaseTexture* t = s->Container()) {
            name = Texture(t);
            level = GLint(s->Level());
            if (t->IsCube()) {
                bindTarget = GL_TEXTURE_CUBE_MAP;
                target = GL_TEXTURE_CUBE_MAP_POSITIVE_X + s->Face();
            }
        }
        TexturesTouched();
        glBindTexture(bindTarget, name);
        // Rows of one-, two- and three-byte pixels need not be a multiple of 4 bytes long, which
        // GL's default alignment expects.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        // A level's first upload also specifies its storage; later ones send
        // only the rectangle that changed.
        bool fresh = s->Container() && !st.allocated;
        // For a standalone surface this is true already, as Storage has made its storage; fresh
        // concerns levels of textures.
        st.allocated = true;
        // Taken and emptied together, so changes after this upload start a new rectangle. An empty
        // one stands for the whole level.
        PlatGfxRect r = st.pending;
        st.pending = {};
        if (fresh || r.right <= r.left || r.bottom <= r.top)
            r = {0, 0, int32_t(img.width), int32_t(img.height)};
        if (g.compressed) {  // whole blocks, or up to the level's edge
            // A change from x 5 to 7 grows to 4 to 8. In a level 6 wide the right side stops at 6,
            // as GL takes a part block only where it meets the level's edge.
            r.left &= ~3;
            r.top &= ~3;
            r.right = std::min<int32_t>((r.right + 3) & ~3, int32_t(img.width));
            r.bottom = std::min<int32_t>((r.bottom + 3) & ~3, int32_t(img.height));
        }
        GLsizei rw = r.right - r.left, rh = r.bottom - r.top;
        // Here the storage is plain RGBA8, so later parts must go in decoded as well: one level
        // cannot mix both ways.
        if (g.compressed && decodeBlocks) {
            UploadDecoded(target, level, img, r, fresh);
            return;
        }
        if (g.compressed) {
            glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
            if (fresh)
                glCompressedTexImage2D(target, level, g.internal, GLsizei(img.width), GLsizei(img.height), 0,
                                       GLsizei(img.bytes.size()), img.bytes.data());
            else {
                // Block rows of the rectangle, gathered tight.
                uint32_t blockBytes = PlatGfxFormatBytes(img.format);
                // With blocks of 8 bytes, a rectangle 6 texels wide takes (6 + 3) / 4 = 2 blocks,
                // so 16 bytes a row.
                uint64_t rowBytes = uint64_t((rw + 3) / 4) * blockBytes;
                std::vector<uint8_t> blocks(rowBytes * uint64_t((rh + 3) / 4));
                // pitch counts the bytes of one row of blocks, so texel positions are divided by 4
                // first: top 8 starts at block row 2. The rectangle was widened to whole blocks
                // above, and the divisions leave no rest at its left and top.
                for (int32_t by = 0; by < (rh + 3) / 4; ++by)
                    std::memcpy(&blocks[by * rowBytes],
                                &img.bytes[uint64_t(r.top / 4 + by) * img.pitch + uint64_t(r.left / 4) * blockBytes],
                                rowBytes);
                glCompressedTexSubImage2D(target, level, r.left, r.top, rw, rh, g.internal, GLsizei(blocks.size()),
                                          blocks.data());
            }
            return;
        }
        const void* data = img.bytes.data();
        // Declared at this level because data may point into it until the GL call at the end.
        std::vector<uint8_t> converted;
        uint32_t bpp = PlatGfxFormatBytes(img.format);
        if (g.convert != GlFormat::None) {
            uint64_t n = uint64_t(rw) * uint64_t(rh);
            // A4L4 becomes two bytes a pixel and A8R3G3B2 four, matching the format and type in
            // their table rows.
            converted.resize(n * (g.convert == GlFormat::A4L4 ? 2 : 4));
            for (int32_t y = 0; y < rh; ++y)
                for (int32_t x = 0; x < rw; ++x) {
                    const uint8_t* p = &img.bytes[uint64_t(r.top + y) * img.pitch + uint64_t(r.left + x) * bpp];
                    uint64_t i = uint64_t(y) * uint64_t(rw) + uint64_t(x);
                    if (g.convert == GlFormat::A4L4) {
                        // The low half is the luminance and goes to red, the high half is the
                        // alpha and goes to green, as kLumAlpha reads them. Times 17 stretches 4
                        // bits over 8 exactly: 15 becomes 255 and 8 becomes 136.
                        converted[i * 2] = uint8_t((p[0] & 0xF) * 17);
                        converted[i * 2 + 1] = uint8_t((p[0] >> 4) * 17);
                    } else {
                        // The first byte holds blue in bits 0 and 1, green in 2 to 4 and red in 5
                        // to 7; the second byte is alpha. They are written as B, G, R, A to suit
                        // GL_BGRA.
                        uint8_t v = p[0];
                        // Two bits times 85 give 0, 85, 170 and 255.
                        converted[i * 4] = uint8_t((v & 3) * 85);
                        // Three bits are scaled to 255 with rounding: 3 gives (765 + 3) / 7 = 109.
                        // The added 3 is half of the divisor, rounded down.
                        converted[i * 4 + 1] = uint8_t((((v >> 2) & 7) * 255 + 3) / 7);
                        converted[i * 4 + 2] = uint8_t((((v >> 5) & 7) * 255 + 3) / 7);
                        converted[i * 4 + 3] = p[1];
                    }
                }
            data = converted.data();
            glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        } else {
            // GL counts the row length in pixels while pitch is in bytes. With it set, data can
            // point at the rectangle's corner inside the full image and the rows need no copying.
            glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(img.pitch / bpp));
            data = img.bytes.data() + uint64_t(r.top) * img.pitch + uint64_t(r.left) * bpp;
        }
        // For a fresh level the rectangle was set to the whole image, so data is at its first byte
        // and the full size can be given.
        if (fresh)
            glTexImage2D(target, level, GLint(g.internal), GLsizei(img.width), GLsizei(img.height), 0, g.format,
                         g.type, data);
        else
            glTexSubImage2D(target, level, r.left, r.top, rw, rh, g.format, g.type, data);
        // Back to tight rows, GL's default, for uploads that do not set a row length themselves.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    }

    // GL's pixels into the CPU bytes, in the surface's own layout.
    void Download(const PlatGfxSurface* s) {
        // Gets the pixels by attaching the surface to readFbo and reading that. A multisampled
        // surface is first resolved into a temporary renderbuffer, as glReadPixels cannot read
        // several samples.
        Surf& st = Storage(s);
        if (!st.gpuNewer)
            return;
        // cpuNewer is left false: the bytes written below are GL's own, and there is nothing to
        // send back.
        st.gpuNewer = false;
        PlatGfxImage& img = const_cast<PlatGfxSurface*>(s)->Image();
        // Depth contents are not read back; the bytes stay as they were.
        if (s->IsDepth())
            return;
        GLuint resolveFbo = 0, resolveRb = 0;
        glBindFramebuffer(GL_READ_FRAMEBUFFER, readFbo);
        Attach(GL_READ_FRAMEBUFFER, s);
        if (st.rb) {  // multisampled: resolve first
            glGenFramebuffers(1, &resolveFbo);
            glGenRenderbuffers(1, &resolveRb);
            glBindRenderbuffer(GL_RENDERBUFFER, resolveRb);
            glRenderbufferStorage(GL_RENDERBUFFER, img.format == PLATGFX_FMT_R32F ? GL_R32F : GL_RGBA8,
                                  GLsizei(img.width), GLsizei(img.height));
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolveFbo);
            glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, resolveRb);
            // A resolve may not scale, so both rectangles are the same and the filter has no
            // effect.
            glBlitFramebuffer(0, 0, GLint(img.width), GLint(img.height), 0, 0, GLint(img.width),
                              GLint(img.height), GL_COLOR_BUFFER_BIT, GL_NEAREST);
            glBindFramebuffer(GL_READ_FRAMEBUFFER, resolveFbo);
        }
        // Rows are packed with no gaps of GL's making; where the image has a longer pitch, the row
        // length set below accounts for it.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        uint32_t bpp = PlatGfxFormatBytes(img.format);
        // These three formats would lose precision in 8 bits a channel, so they are read in their
        // own format and type.
        if (img.format == PLATGFX_FMT_R32F || img.format == PLATGFX_FMT_A2R10G10B10 ||
            img.format == PLATGFX_FMT_G16R16) {
            GlFormat g;
            GlFormatOf(img.format, &g);
            glPixelStorei(GL_PACK_ROW_LENGTH, GLint(img.pitch / bpp));
            glReadPixels(0, 0, GLsizei(img.width), GLsizei(img.height), g.format, g.type, img.bytes.data());
            glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        } else if (img.format == PLATGFX_FMT_A8R8G8B8 || img.format == PLATGFX_FMT_X8R8G8B8) {
            // The pitch is turned into pixels of 4 bytes, so the rows land straight in the image.
            glPixelStorei(GL_PACK_ROW_LENGTH, GLint(img.pitch / 4));
            glReadPixels(0, 0, GLsizei(img.width), GLsizei(img.height), GL_BGRA, GL_UNSIGNED_BYTE, img.bytes.data());
            glPixelStorei(GL_PACK_ROW_LENGTH, 0);
            if (img.format == PLATGFX_FMT_X8R8G8B8)  // unused bits read back as ones
                for (uint32_t y = 0; y < img.height; ++y)
                    for (uint32_t x = 0; x < img.width; ++x)
                        img.bytes[uint64_t(y) * img.pitch + uint64_t(x) * 4 + 3] = 0xFF;
        } else {
            // The other formats are read as 8-bit BGRA and packed pixel by pixel. On a
            // little-endian machine the bytes 10 20 30 FF make the word 0xFF302010, with alpha at
            // the top and blue at the bottom.
            std::vector<uint32_t> argb(uint64_t(img.width) * img.height);
            glReadPixels(0, 0, GLsizei(img.width), GLsizei(img.height), GL_BGRA, GL_UNSIGNED_BYTE, argb.data());
            for (uint32_t y = 0; y < img.height; ++y) {
                uint8_t* row = &img.bytes[uint64_t(y) * img.pitch];
                const uint32_t* src = &argb[uint64_t(y) * img.width];
                if (img.format == PLATGFX_FMT_A8R8G8B8) {
                    std::memcpy(row, src, uint64_t(img.width) * 4);
                    continue;
                }
                uint32_t n = 0;
                for (uint32_t x = 0; x < img.width; ++x)
                    PlatGfxPackColor(img.format, src[x], row + uint64_t(x) * bpp, &n);
            }
        }
        if (resolveFbo) {
            glDeleteFramebuffers(1, &resolveFbo);
            glDeleteRenderbuffers(1, &resolveRb);
        }
        // GL_FRAMEBUFFER unbinds the read and the draw side together; the resolve above had bound
        // both.
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }

    // Frees a standalone surface's GL objects and its entry. For a level the two names are 0 and
    // just the flags go. Pixels that exist in GL alone are lost, so they have to be read back
    // beforehand if they matter.
    void Forget(const PlatGfxSurface* s) {
        auto it = surfs.find(s);
        if (it == surfs.end())
            return;
        // After the lookup, so a surface GL has not seen costs no change of context.
        Current();
        if (it->second.tex)
            glDeleteTextures(1, &it->second.tex);
        if (it->second.rb)
            glDeleteRenderbuffers(1, &it->second.rb);
        surfs.erase(it);
    }

    // Frees the twins of the core's objects, but keeps programs, samplers and the executor's own
    // framebuffers and buffers, which do not depend on a device. An object that is used again gets
    // a new twin.
    void FreeAll() {
        Current();
        for (auto& [s, st] : surfs) {
            if (st.tex)
                glDeleteTextures(1, &st.tex);
            if (st.rb)
                glDeleteRenderbuffers(1, &st.rb);
        }
        surfs.clear();
        for (auto& [t, name] : textures)
            glDeleteTextures(1, &name);
        textures.clear();
        for (auto& [b, buf] : buffers)
            glDeleteBuffers(1, &buf.name);
        buffers.clear();
        // A new device may get the address of the old one and reach the same version numbers. With
        // null here the next draw fills both uniform buffers again.
        constDevice = paletteDevice = nullptr;
        // The names freed above can be handed out again, and a new surface with such a name would
        // then look as if it were attached.
        sceneColour = sceneDepth = kUnknown;
        sceneColourLevel = -1;
    }

    // Uploads the levels whose bytes are newer than GL's, on the active unit.
    void PrepareLevels(const PlatGfxBaseTexture* texture) {
        // Runs for each textured stage of a draw; for a level with nothing new, Upload returns
        // after one look at its flag.
        for (uint32_t f = 0; f < (texture->IsCube() ? 6u : 1u); ++f)
            for (uint32_t l = 0; l < texture->GetLevelCount(); ++l)
                Upload(texture->Level(f, l));
    }

    // Attaches the device's render target to the bound sceneFbo, and its
    // depth surface when that covers the target; true when depth is attached.
    bool SceneTarget(PlatGfx9Device* device) {
        PlatGfxSurface* rt = device->RenderTarget();
        // First, since the target has to start from what the CPU wrote, and a level of a texture
        // needs its storage before it can be attached.
        Upload(rt);
        Surf& rtStore = Storage(rt);
        GLuint colourName = rt->Container() ? Texture(rt->Container()) : (rtStore.rb ? rtStore.rb : rtStore.tex);
        if (colourName != sceneColour || GLint(rt->Level()) != sceneColourLevel) {
            Attach(GL_FRAMEBUFFER, rt);
            sceneColour = colourName;
            sceneColourLevel = GLint(rt->Level());
        }
        PlatGfxSurface* ds = device->DepthStencil();
        // A smaller depth surface would make GL cut drawing to the size both have, and another
        // multisample type would make the framebuffer incomplete. In either case the draws run
        // without depth.
        bool depthFits = ds && ds->Image().width >= rt->Image().width && ds->Image().height >= rt->Image().height &&
                         ds->MultiSample() == rt->MultiSample();
        GLuint depthName = depthFits ? Storage(ds).rb : 0;
        if (depthName != sceneDepth) {
            // Both points are emptied before the new surface goes on. A 16-bit surface takes the
            // depth point alone, and the stencil of the one before would otherwise stay attached.
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
            if (depthFits)
                Attach(GL_FRAMEBUFFER, ds);
            sceneDepth = depthName;
        }
        return depthFits;
    }

    // Clears the device's targets through sceneFbo, colour and depth in one
    // go, as the draws that follow will find them attached: the software
    // rasteriser then starts those draws on cleared tiles instead of
    // finishing a clear of its own first. False (nothing done) when the
    // depth surface to clear does not fit the render target.
    bool ClearScene(PlatGfx9Device* device, uint32_t flags, uint32_t color, float z, uint32_t stencil,
                    const std::vector<PlatGfxRect>& regions) {
        PlatGfxSurface* rt = device->RenderTarget();
        if (!rt)
            return false;
        const bool colour = flags & PLATGFX_CLEAR_TARGET;
        // Depth and stencil flags without a depth surface are passed over, and the colour is still
        // cleared.
        const bool depth = (flags & (PLATGFX_CLEAR_ZBUFFER | PLATGFX_CLEAR_STENCIL)) && device->DepthStencil();
        glBindFramebuffer(GL_FRAMEBUFFER, sceneFbo);
        // SceneTarget has to run in either case. That the depth surface does not fit matters only
        // when it is to be cleared; a colour clear goes on without it.
        if (!SceneTarget(device) && depth) {
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            return false;
        }
        GLenum buffer = GL_COLOR_ATTACHMENT0;
        glDrawBuffers(1, &buffer);
        GLbitfield bits = 0;
        if (colour) {
            // glClear obeys the write masks, which the draws before may have narrowed. Current has
            // dropped Draw's record of them, so they can be changed here without being put back.
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            // The colour is packed as 0xAARRGGBB: 0xFF336699 gives 0.2, 0.4 and 0.6.
            glClearColor(float(color >> 16 & 0xFF) / 255.0f, float(color >> 8 & 0xFF) / 255.0f,
                         float(color & 0xFF) / 255.0f, ClearAlpha(rt->Image().format, color));
            bits |= GL_COLOR_BUFFER_BIT;
        }
        if (depth && (flags & PLATGFX_CLEAR_ZBUFFER)) {
            glDepthMask(GL_TRUE);
            glClearDepth(double(z));
            bits |= GL_DEPTH_BUFFER_BIT;
        }
        PlatGfxSurface* ds = device->DepthStencil();
        if (depth && (flags & PLATGFX_CLEAR_STENCIL)) {
            glStencilMask(0xFF);
            glClearStencil(GLint(stencil & 0xFF));
            bits |= GL_STENCIL_BUFFER_BIT;
            // Before the clears themselves, which is fine: the record depends on the regions and
            // the value, and nothing reads it in between.
            StencilCleared(ds, stencil, regions);
        } else if (depth && Storage(ds).stencilKnown) {  // the same value again: unchanged
            glStencilMask(0xFF);
            glClearStencil(GLint(Storage(ds).stencilValue));
            bits |= GL_STENCIL_BUFFER_BIT;
        }
        glEnable(GL_SCISSOR_TEST);
        // A clear is bounded by the scissor and not by the viewport. The rows are stored top
        // first, so the regions carry over unflipped. An empty list clears nothing.
        for (const PlatGfxRect& r : regions) {
            glScissor(r.left, r.top, r.right - r.left, r.bottom - r.top);
            glClear(bits);
        }
        glDisable(GL_SCISSOR_TEST);
        if (colour)
            Storage(rt).gpuNewer = true;
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return true;
    }

    Program MakeProgram(const PlatGfxVertexKey& vk, const PlatGfxFragmentKey& fk, const PlatGfxVertexShader* vs);
    GLuint Sampler(const uint32_t states[10]);

    // Deletes the programs, the samplers and then the compiled texts they were linked from.
    // Expects the context to be current; FreeAll has seen to that in the destructor.
    void DeletePrograms() {
        lastProgram = nullptr;
        for (auto& [k, p] : programs)
            glDeleteProgram(p.name);
        programs.clear();
        for (auto& [k, sm] : samplers)
            glDeleteSamplers(1, &sm);
        samplers.clear();
        for (auto& [k, sh] : stageObjects)
            glDeleteShader(sh);
        stageObjects.clear();
    }
};

// Makes no GL call. Until one of the Create functions has given it a context the executor is an
// empty shell, which the destructor drops at once.
PlatGfxGlExecutor::PlatGfxGlExecutor() : gl_(std::make_unique<PlatGfxGlState>()) {}

// Copes with an executor whose Setup failed halfway: names that were not generated are 0, and GL's
// delete calls ignore 0. Without a context there is nothing to free, and GL must not be called.
PlatGfxGlExecutor::~PlatGfxGlExecutor() {
    if (gl_->context == EGL_NO_CONTEXT && !gl_->sdlContext)
        return;
    // Also makes the context current, which the deletes below depend on.
    gl_->FreeAll();
    gl_->DeletePrograms();
    GLuint fbos[] = {gl_->drawFbo, gl_->readFbo, gl_->sceneFbo};
    glDeleteFramebuffers(3, fbos);
    glDeleteVertexArrays(1, &gl_->vao);
    glDeleteVertexArrays(1, &gl_->drawVao);
    GLuint names[] = {gl_->userVbo, gl_->userIbo, gl_->constUbo, gl_->paletteUbo};
    glDeleteBuffers(4, names);
    glDeleteProgram(gl_->presentProg);
    glDeleteProgram(gl_->fetchProg);
    glDeleteTextures(1, &gl_->gammaTex);
    glDeleteTextures(1, &gl_->frameTex);
    if (gl_->sdlContext) {
        // Released before it is deleted. The window's hold, taken in CreateForWindow after the
        // context was made, is given back last.
        SDL_GL_MakeCurrent(gl_->window, nullptr);
        SDL_GL_DeleteContext(gl_->sdlContext);
        PlatWindowSdlReleaseGl(gl_->window);
        return;
    }
    // A context that is still current would be marked for deletion only and live on, and so would
    // its memory.
    eglMakeCurrent(gl_->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(gl_->display, gl_->context);
    // Balances the count made in CreateHeadless. At zero the exit handler is free to end the
    // display.
    --s_headlessContexts;
}

// Makes an executor that draws with no window at all. On failure it returns null and, when error
// is given, the reason; the half-made executor is cleaned up by its destructor.
std::unique_ptr<PlatGfxGlExecutor> PlatGfxGlExecutor::CreateHeadless(std::string* error) {
    EGLDisplay display = HeadlessDisplay(error);
    if (display == EGL_NO_DISPLAY)
        return nullptr;
    std::unique_ptr<PlatGfxGlExecutor> e(new PlatGfxGlExecutor());
    PlatGfxGlState& s = *e->gl_;
    s.display = display;
    // Rendering goes to framebuffer objects only, so no configuration is needed.
    EGLConfig config = EGL_NO_CONFIG_KHR;
    // eglCreateContext makes contexts for the API bound here, and its default is OpenGL ES. The
    // two extensions allow a context without a configuration and without a surface, which is how
    // MakeCurrent binds it.
    if (!eglBindAPI(EGL_OPENGL_API) || !epoxy_has_egl_extension(display, "EGL_KHR_no_config_context") ||
        !epoxy_has_egl_extension(display, "EGL_KHR_surfaceless_context")) {
        if (error)
            *error = "no OpenGL configuration on the EGL display";
        return nullptr;
    }
    const EGLint contextAttribs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                                     EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                     EGL_NONE};
    s.context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttribs);
    if (s.context == EGL_NO_CONTEXT) {
        if (error)
            *error = "no OpenGL 3.3 core context";
        return nullptr;
    }
    // Counted once the context exists, so the returns above need no undoing. If Setup fails, the
    // destructor takes it back.
    ++s_headlessContexts;
    if (!e->Setup(error))
        return nullptr;
    return e;
}

// Makes an executor that presents to an SDL window. The window has to be one made with
// SDL_WINDOW_OPENGL; otherwise the answer is null and a reason.
std::unique_ptr<PlatGfxGlExecutor> PlatGfxGlExecutor::CreateForWindow(PlatWnd wnd, std::string* error) {
    SDL_Window* window = PlatWindowSdl(wnd);
    if (!window || !(SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL)) {
        if (error)
            *error = "the window is not an OpenGL display window";
        return nullptr;
    }
    // SDL reads these attributes while it creates the context, so they must be set before.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    std::unique_ptr<PlatGfxGlExecutor> e(new PlatGfxGlExecutor());
    // SDL_GL_CreateContext makes its context current as well, and a thread can have one at a time
    // across both kinds.
    PlatGfxGlState::ReleaseEgl();
    PlatGfxGlState& s = *e->gl_;
    s.window = window;
    s.wnd = wnd;
    s.sdlContext = SDL_GL_CreateContext(window);
    if (!s.sdlContext) {
        if (error)
            *error = std::string("no OpenGL 3.3 core context on the window: ") + SDL_GetError();
        return nullptr;
    }
    // After the context exists, because the destructor gives the hold back just for executors that
    // have an sdlContext.
    PlatWindowSdlHoldGl(window);
    if (!e->Setup(error))
        return nullptr;
    return e;
}

// Tests what the driver must offer and makes the objects that live as long as the executor. After
// a false the Create functions drop the executor, whose destructor frees what had been made.
bool PlatGfxGlExecutor::Setup(std::string* error) {
    PlatGfxGlState& s = *gl_;
    // llvmpipe takes and gives back tens of megabytes of heap each frame (its
    // binned scene, each draw's vertex storage). glibc would return the top
    // of the heap to the system at every give-back, and the next frame would
    // fault every page in again: that alone cost as much as the drawing.
    // Free heap up to this much stays with the process.
    mallopt(M_TRIM_THRESHOLD, 128 << 20);
    s.Current();
    // The DXT rows of the format table need this extension, and no fallback exists for drivers
    // where the blocks go to GL as they are.
    if (!epoxy_has_gl_extension("GL_EXT_texture_compression_s3tc")) {
        if (error)
            *error = "the OpenGL driver lacks S3TC textures";
        return false;
    }
    s.renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    // Searched for as part of the string, since the renderer string holds more than the driver's
    // name.
    s.decodeBlocks =
        s.renderer.find("llvmpipe") != std::string::npos || s.renderer.find("softpipe") != std::string::npos;
    glGetIntegerv(GL_MAX_SAMPLES, &s.maxSamples);
    glGenVertexArrays(1, &s.vao);
    glGenFramebuffers(1, &s.drawFbo);
    glGenFramebuffers(1, &s.readFbo);
    glGenFramebuffers(1, &s.sceneFbo);
    glGenVertexArrays(1, &s.drawVao);
    GLuint names[4];
    glGenBuffers(4, names);
    s.userVbo = names[0], s.userIbo = names[1], s.constUbo = names[2], s.paletteUbo = names[3];
    // With GL_ZERO_TO_ONE the visible clip depth runs from 0 to w and not from -w to w. It stays
    // set for the life of the context, and Draw passes clipControl on in the vertex key so that
    // the program text fits the range in force.
    s.clipControl = epoxy_gl_version() >= 45 || epoxy_has_gl_extension("GL_ARB_clip_control");
    if (s.clipControl)
        glClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
    s.anisotropy = epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic") ||
                   epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic");
    s.mirrorOnce = epoxy_gl_version() >= 44 || epoxy_has_gl_extension("GL_ARB_texture_mirror_clamp_to_edge");
    s.presentProg = Compile(kFullScreenVs, kPresentFs);
    s.fetchProg = Compile(kFullScreenVs, kFetchFs);
    glGenTextures(1, &s.gammaTex);
    glBindTexture(GL_TEXTURE_2D, s.gammaTex);
    // An integer texture of one row: the present shader gets the 16-bit ramp entries unscaled and
    // takes their upper 8 bits.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB16UI, 256, 1, 0, GL_RGB_INTEGER, GL_UNSIGNED_SHORT, nullptr);
    // Integer textures cannot be filtered; with a linear filter the texture would be incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    if (!s.presentProg || !s.fetchProg) {
        if (error)
            *error = "the device's own programs do not build";
        return false;
    }
    return true;
}

const std::string& PlatGfxGlExecutor::Renderer() const { return gl_->renderer; }
// The picture of the last Present, read back on the first call after it. Although const, it makes
// the context current and uses GL. The reference leads to a member that later presents and reads
// change.
const PlatGfxFrame& PlatGfxGlExecutor::Frame() const {
    PlatGfxGlState& s = *gl_;
    if (s.frameStale) {
        s.frameStale = false;
        s.Current();
        PlatGfxFrame& f = s.frame;
        const GLsizei w = GLsizei(f.width), h = GLsizei(f.height);
        f.pixels.resize(uint64_t(w) * h);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, s.readFbo);
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s.frameTex, 0);
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        // Four bytes a pixel keep the rows on this alignment, so the vector is filled without
        // gaps.
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        glReadPixels(0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, f.pixels.data());
        // Detached, so that readFbo does not go on referring to frameTex.
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        // Rows are swapped in pairs from both ends, and the middle one of an odd height stays: 5
        // rows swap 0 with 4 and 1 with 3.
        for (GLsizei y = 0; y < h / 2; ++y)  // bottom-up on screen, top-down kept
            std::swap_ranges(f.pixels.begin() + int64_t(y) * w, f.pixels.begin() + int64_t(y + 1) * w,
                             f.pixels.begin() + int64_t(h - 1 - y) * w);
    }
    return s.frame;
}

// Tries ClearScene first, which clears colour and depth together. Where that declines, because the
// depth surface does not fit or there is no render target, the two are cleared one after the other
// through drawFbo, so that neither limits the other's size.
void PlatGfxGlExecutor::Clear(PlatGfx9Device* device, uint32_t flags, uint32_t color, float z, uint32_t stencil,
                              const std::vector<PlatGfxRect>& regions) {
    PlatGfxGlState& s = *gl_;
    s.Current();
    if (s.ClearScene(device, flags, color, z, stencil, regions))
        return;
    glBindFramebuffer(GL_FRAMEBUFFER, s.drawFbo);
    glEnable(GL_SCISSOR_TEST);
    auto run = [&](PlatGfxSurface* target, GLbitfield bits) {
        // A clear of some regions must leave the rest of the target right, so newer CPU bytes go
        // in first.
        s.Upload(target);
        s.Attach(GL_FRAMEBUFFER, target);
        // The draw and read buffers are settings of drawFbo itself, and its last user may have
        // left others. With depth alone attached both are switched off.
        GLenum buffer = target->IsDepth() ? GL_NONE : GL_COLOR_ATTACHMENT0;
        glDrawBuffers(1, &buffer);
        glReadBuffer(buffer);
        for (const PlatGfxRect& r : regions) {
            glScissor(r.left, r.top, r.right - r.left, r.bottom - r.top);
            glClear(bits);
        }
        // Detach so the next target's size alone decides.
        GLenum attachment = target->IsDepth() ? DepthAttachment(target->Image().format) : GL_COLOR_ATTACHMENT0;
        // Attaching renderbuffer 0 empties the point, whether a texture or a renderbuffer was
        // there.
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, attachment, GL_RENDERBUFFER, 0);
    };
    if ((flags & PLATGFX_CLEAR_TARGET) && device->RenderTarget()) {
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glClearColor(float(color >> 16 & 0xFF) / 255.0f, float(color >> 8 & 0xFF) / 255.0f,
                     float(color & 0xFF) / 255.0f, ClearAlpha(device->RenderTarget()->Image().format, color));
        run(device->RenderTarget(), GL_COLOR_BUFFER_BIT);
        // Set after run, whose Upload has to settle the CPU's changes first.
        s.Storage(device->RenderTarget()).gpuNewer = true;
    }
    if ((flags & (PLATGFX_CLEAR_ZBUFFER | PLATGFX_CLEAR_STENCIL)) && device->DepthStencil()) {
        GLbitfield bits = 0;
        if (flags & PLATGFX_CLEAR_ZBUFFER) {
            glDepthMask(GL_TRUE);
            glClearDepth(double(z));
            bits |= GL_DEPTH_BUFFER_BIT;
        }
        // On a 16-bit surface the stencil bit does nothing, as the framebuffer then has no
        // stencil.
        if (flags & PLATGFX_CLEAR_STENCIL) {
            glStencilMask(0xFF);
            glClearStencil(GLint(stencil & 0xFF));
            bits |= GL_STENCIL_BUFFER_BIT;
        }
        run(device->DepthStencil(), bits);
        if (flags & PLATGFX_CLEAR_STENCIL)
            s.StencilCleared(device->DepthStencil(), stencil, regions);
    }
    glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Shows the back buffer: resolves it if multisampled, draws it through the gamma ramp into
// frameTex, does the same pass onto the window if there is one, and waits for the blanks asked
// for. The back buffer itself is not changed. Without one nothing happens, the wait included.
void PlatGfxGlExecutor::Present(PlatGfx9Device* device) {
    PlatGfxGlState& s = *gl_;
    const uint32_t blanks = PlatGfxPresentBlanks(device->Params().presentationInterval);
    PlatGfxSurface* bb = device->BackBuffer();
    if (!bb)
        return;
    s.Current();
    // The CPU may have written to the back buffer since the last draw.
    s.Upload(bb);
    const PlatGfxImage& img = bb->Image();
    GLsizei w = GLsizei(img.width), h = GLsizei(img.height);
    PlatGfxGlState::Surf& st = s.Storage(bb);
    GLuint source = st.tex, temp = 0, tempFbo = 0, frameTex = 0;
    if (st.rb) {  // resolve a multisampled back buffer
        glGenTextures(1, &temp);
        glBindTexture(GL_TEXTURE_2D, temp);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        // With the range closed at level 0 the texture is complete, even under GL's default
        // mipmapped filter.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        glGenFramebuffers(1, &tempFbo);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, s.readFbo);
        glFramebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, st.rb);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, tempFbo);
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, temp, 0);
        // Resolves the samples; sizes are equal on both sides, as a resolve demands.
        glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        source = temp;
    }
    const PlatGfxGammaRamp& ramp = device->GammaRamp();
    // The three tables are interleaved into 256 RGB texels, the layout GL_RGB_INTEGER expects. The
    // ramp is sent with each present, so a change of it needs no notice.
    uint16_t lut[256 * 3];
    for (int i = 0; i < 256; ++i) {
        lut[i * 3] = ramp.red[i];
        lut[i * 3 + 1] = ramp.green[i];
        lut[i * 3 + 2] = ramp.blue[i];
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    // The ramp goes on unit 1 and the picture on unit 0, as the two sampler uniforms below say.
    // Unit 0 is active again afterwards, which the rest of the code expects.
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, s.gammaTex);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 256, 1, GL_RGB_INTEGER, GL_UNSIGNED_SHORT, lut);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, source);

    // The frame goes into a texture of its own and is kept.
    if (!s.frameTex || s.frameTexW != img.width || s.frameTexH != img.height) {
        if (!s.frameTex)
            glGenTextures(1, &s.frameTex);
        glBindTexture(GL_TEXTURE_2D, s.frameTex);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        s.frameTexW = img.width;
        s.frameTexH = img.height;
    }
    frameTex = s.frameTex;
    // Making frameTex may have taken over unit 0, so the source is bound once more. If it were
    // not, the pass would read the texture it draws into.
    glBindTexture(GL_TEXTURE_2D, source);
    glBindFramebuffer(GL_FRAMEBUFFER, s.drawFbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, frameTex, 0);
    GLenum buffer = GL_COLOR_ATTACHMENT0;
    glDrawBuffers(1, &buffer);
    glViewport(0, 0, w, h);
    // Left on by a draw, any of these could cut or change the full-screen pass. They need no
    // restoring, since Draw's record was dropped by Current.
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_CULL_FACE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glUseProgram(s.presentProg);
    glUniform1i(glGetUniformLocation(s.presentProg, "source"), 0);
    glUniform1i(glGetUniformLocation(s.presentProg, "ramp"), 1);
    GLint bits[3];
    FormatBits(img.format, bits);
    glUniform3iv(glGetUniformLocation(s.presentProg, "bits"), 1, bits);
    // Scale 1 reads one source texel for each pixel, so the kept frame has the back buffer's size.
    glUniform2f(glGetUniformLocation(s.presentProg, "scale"), 1.0f, 1.0f);
    glBindVertexArray(s.vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    s.frame.width = img.width;
    s.frame.height = img.height;
    // The pixels are left in GL; Frame fetches them if someone asks.
    s.frameStale = true;
    if (s.window) {  // the same pass onto the window, then the swap
        int dw = 0, dh = 0;
        // The drawable size is in pixels, which can differ from the window size on high-density
        // displays.
        SDL_GL_GetDrawableSize(s.window, &dw, &dh);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(0, 0, dw, dh);
        // Source texels for one window pixel: 640 over 1280 gives 0.5, so a texel covers two
        // pixels. The max keeps a window of size zero from causing a division by zero.
        glUniform2f(glGetUniformLocation(s.presentProg, "scale"), float(w) / float(std::max(dw, 1)),
                    float(h) / float(std::max(dh, 1)));
        glDrawArrays(GL_TRIANGLES, 0, 3);
        // The swap waits for the blanks; where the driver refuses that, we do.
        if (SDL_GL_SetSwapInterval(int(blanks)) != 0)
            s.pacer.Wait(blanks, device->DisplayMode().refreshRate);
        SDL_GL_SwapWindow(s.window);
    } else {
        // No window means no swap that could wait, so the pacer alone keeps the pace.
        s.pacer.Wait(blanks, device->DisplayMode().refreshRate);
    }
    glUseProgram(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (temp) {
        glDeleteTextures(1, &temp);
        glDeleteFramebuffers(1, &tempFbo);
    }
    // The software rasteriser's threads can still hold the back buffer as this
    // pass's source when the next frame draws into it; that frame then showed
    // nothing but its clear, about every other run.
    glFinish();
}

void PlatGfxGlExecutor::Reset(PlatGfx9Device*) {}

// Replaces the pacer as a whole, so nothing it had counted with the old clock carries over.
void PlatGfxGlExecutor::SetPaceClock(const PlatGfxPaceClock& clock) {
    gl_->pacer = PlatGfxPacer{clock, 0};
}

// The object must still be whole at this call: the casts and the walk over a texture's levels read
// it. Types other than textures, surfaces and buffers have no twin here and are passed over.
void PlatGfxGlExecutor::Released(PlatGfx9Device*, PlatGfxObject* object) {
    // GL names are reused: what the scene framebuffer holds is attached anew.
    gl_->sceneColour = gl_->sceneDepth = PlatGfxGlState::kUnknown;
    gl_->sceneColourLevel = -1;
    if (auto* t = dynamic_cast<PlatGfxBaseTexture*>(object)) {
        // The entries of levels own no GL names, so erasing them is enough. The one name they
        // share is deleted below.
        for (uint32_t f = 0; f < (t->IsCube() ? 6u : 1u); ++f)
            for (uint32_t l = 0; l < t->GetLevelCount(); ++l)
                gl_->surfs.erase(t->Level(f, l));
        auto it = gl_->textures.find(t);
        if (it != gl_->textures.end()) {
            gl_->Current();
            glDeleteTextures(1, &it->second);
            gl_->textures.erase(it);
        }
    } else if (auto* s = dynamic_cast<PlatGfxSurface*>(object)) {
        gl_->Forget(s);
    } else if (auto* b = dynamic_cast<PlatGfxBuffer*>(object)) {
        auto it = gl_->buffers.find(b);
        if (it != gl_->buffers.end()) {
            gl_->Current();
            glDeleteBuffers(1, &it->second.name);
            gl_->buffers.erase(it);
        }
    }
}

// Brings the bytes up to date before the core reads them. Unless GL has newer pixels it returns
// without touching the context, so asking often costs a lookup.
void PlatGfxGlExecutor::Reading(PlatGfx9Device*, PlatGfxSurface* surface) {
    auto it = gl_->surfs.find(surface);
    if (it == gl_->surfs.end() || !it->second.gpuNewer)
        return;
    gl_->Current();
    gl_->Download(surface);
}

// Notes which part of a surface the CPU has changed, to be sent by the next Upload. No GL call is
// made here, so many small writes cost one transfer.
void PlatGfxGlExecutor::Written(PlatGfx9Device*, PlatGfxSurface* surface) {
    PlatGfxGlState::Surf& st = gl_->surfs[surface];
    // c is a copy, but p is a reference: writing to it changes the entry's pending rectangle.
    PlatGfxRect c = surface->Changed(), &p = st.pending;
    if (c.right <= c.left || c.bottom <= c.top)
        return;  // a read-only lock: GL's copy is as new
    // An empty rectangle with cpuNewer set already means the whole surface, and joining it with c
    // would shrink it, so it is spelt out in full. With GL up to date the change starts a new
    // rectangle. Otherwise the two are joined: 0, 0 to 4, 4 and 8, 8 to 10, 10 become 0, 0 to 10,
    // 10.
    if (st.cpuNewer && (p.right <= p.left || p.bottom <= p.top))
        p = {0, 0, int32_t(surface->Image().width), int32_t(surface->Image().height)};  // already all
    else if (!st.cpuNewer)
        p = c;
    else
        p = {std::min(p.left, c.left), std::min(p.top, c.top), std::max(p.right, c.right), std::max(p.bottom, c.bottom)};
    st.cpuNewer = true;
    // From here on the bytes lead. Whoever writes a part of the surface must have called Reading
    // before, or the rest of GL's newer pixels would not reach the bytes.
    st.gpuNewer = false;
}

// Copies a rectangle inside GL, scaling if the sizes differ. False means nothing was copied and
// the core has to do it with its own bytes.
bool PlatGfxGlExecutor::Stretch(PlatGfx9Device*, PlatGfxSurface* source, const PlatGfxRect& sr, PlatGfxSurface* dest,
                                const PlatGfxRect& dr, uint32_t filter) {
    // Formats converted on upload stay with the core's copy.
    GlFormat gs, gd;
    // Compressed blocks cannot be attached to a framebuffer, and an unknown format has no storage.
    if (!GlFormatOf(source->Image().format, &gs, source->IsRenderTarget()) ||
        !GlFormatOf(dest->Image().format, &gd, dest->IsRenderTarget()) || gs.compressed || gd.compressed ||
        gs.convert != GlFormat::None || gd.convert != GlFormat::None)
        return false;
    PlatGfxGlState& g = *gl_;
    g.Current();
    g.Upload(source);
    g.Upload(dest);  // the blit keeps what lies outside its rectangle
    // Rows are top-down in GL's memory as in the core's, so the rectangles carry over unflipped.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, g.readFbo);
    g.Attach(GL_READ_FRAMEBUFFER, source);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, g.drawFbo);
    g.Attach(GL_DRAW_FRAMEBUFFER, dest);
    GLenum buffer = GL_COLOR_ATTACHMENT0;
    glDrawBuffers(1, &buffer);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // Errors left from earlier calls are drained, so that the test after the blit speaks of this
    // blit.
    while (glGetError() != GL_NO_ERROR) {
    }
    glBlitFramebuffer(sr.left, sr.top, sr.right, sr.bottom, dr.left, dr.top, dr.right, dr.bottom, GL_COLOR_BUFFER_BIT,
                      filter == PLATGFX_TEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
    // The draw framebuffer is the scratch one: detach so no later draw lands here.
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, 0);
    bool done = glGetError() == GL_NO_ERROR;  // a resolve into another format: the core copies
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (!done)
        return false;
    // The whole surface now counts as GL's, not just the rectangle: the Upload above brought the
    // rest over.
    PlatGfxGlState::Surf& st = g.surfs[dest];
    st.cpuNewer = false;
    st.gpuNewer = true;
    return true;
}

// Frees a surface's twin without reading its pixels back. The scene's attachments are forgotten
// first, since the freed name may be given to another surface.
void PlatGfxGlExecutor::Dropping(PlatGfx9Device*, PlatGfxSurface* surface) {
    gl_->sceneColour = gl_->sceneDepth = PlatGfxGlState::kUnknown;
    gl_->sceneColourLevel = -1;
    gl_->Forget(surface);
}

void PlatGfxGlExecutor::DeviceGone(PlatGfx9Device*) { gl_->FreeAll(); }

// Reads a level as floats by drawing it into a temporary target, so the format's conversion and
// swizzle apply as they do in a draw. rgba receives four floats a texel, first stored row first.
// Cube textures are refused, as the program has a 2D sampler.
bool PlatGfxGlExecutor::FetchLevel(PlatGfx9Device*, PlatGfxBaseTexture* texture, uint32_t face, uint32_t level,
                                   std::vector<float>* rgba) {
    PlatGfxSurface* s = texture ? texture->Level(face, level) : nullptr;
    if (!s || texture->IsCube())
        return false;
    PlatGfxGlState& g = *gl_;
    // Makes the context current as well, so no GL call may come before this one.
    Prepare(texture);
    const PlatGfxImage& img = s->Image();
    GLsizei w = GLsizei(img.width), h = GLsizei(img.height);
    GLuint target = 0;
    glGenTextures(1, &target);
    glBindTexture(GL_TEXTURE_2D, target);
    // A float target keeps values outside 0 to 1 and the full precision of formats such as R32F.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, w, h, 0, GL_RGBA, GL_FLOAT, nullptr);
    glBindFramebuffer(GL_FRAMEBUFFER, g.drawFbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
    GLenum buffer = GL_COLOR_ATTACHMENT0;
    glDrawBuffers(1, &buffer);
    // Creating the target left it bound on this unit, so the source has to be bound after it.
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, g.Texture(texture));
    glViewport(0, 0, w, h);
    glDisable(GL_SCISSOR_TEST);
    glUseProgram(g.fetchProg);
    glUniform1i(glGetUniformLocation(g.fetchProg, "source"), 0);
    glUniform1i(glGetUniformLocation(g.fetchProg, "level"), GLint(level));
    glBindVertexArray(g.vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    rgba->resize(uint64_t(w) * h * 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_FLOAT, rgba->data());
    glUseProgram(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteTextures(1, &target);
    return glGetError() == GL_NO_ERROR;
}

// Sends a texture's changed levels ahead of use. It goes through Current, so the bindings are the
// plain ones afterwards, which FetchLevel builds on.
void PlatGfxGlExecutor::Prepare(PlatGfxBaseTexture* texture) {
    gl_->Current();
    gl_->PrepareLevels(texture);
}

void PlatGfxGlExecutor::Finish() {
    gl_->Current();
    glFinish();
}

// Benchmark of a bare upload: a scratch texture of the same size is kept between calls, so the
// time goes into the transfer and not into new storage. bgra must hold width * height * 4 bytes in
// tight rows.
void PlatGfxGlExecutor::RawUpload(const void* bgra, uint32_t width, uint32_t height) {
    gl_->Current();
    static GLuint tex = 0;  // one scratch texture per process is enough for a benchmark
    static uint32_t w = 0, h = 0;
    if (!tex || w != width || h != height) {
        if (!tex)
            glGenTextures(1, &tex);
        glBindTexture(GL_TEXTURE_2D, tex);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(width), GLsizei(height), 0, GL_BGRA, GL_UNSIGNED_BYTE,
                     nullptr);
        w = width, h = height;
    }
    glBindTexture(GL_TEXTURE_2D, tex);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GLsizei(width), GLsizei(height), GL_BGRA, GL_UNSIGNED_BYTE, bgra);
    // Waits for the transfer, so a timer around the call covers it.
    glFinish();
}

// Benchmark of a clear followed by a read. bgra needs room for width * height * 4 bytes. No
// glFinish is needed: glReadPixels into memory returns when the pixels are there.
void PlatGfxGlExecutor::RawClearAndRead(uint32_t width, uint32_t height, void* bgra) {
    gl_->Current();
    static GLuint rb = 0, fbo = 0;  // kept while the size stays, as the device keeps its target
    static uint32_t w = 0, h = 0;
    if (!fbo || w != width || h != height) {
        if (!fbo) {
            glGenRenderbuffers(1, &rb);
            glGenFramebuffers(1, &fbo);
        }
        glBindRenderbuffer(GL_RENDERBUFFER, rb);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, GLsizei(width), GLsizei(height));
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb);
        w = width, h = height;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glDisable(GL_SCISSOR_TEST);
    // In 8 bits the colour is 51, 102, 153, so a pixel reads back as the bytes 153, 102, 51, 255.
    glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glReadPixels(0, 0, GLsizei(width), GLsizei(height), GL_BGRA, GL_UNSIGNED_BYTE, bgra);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Benchmark of count full-size blits between two renderbuffers. Both are made again when the size
// changes.
void PlatGfxGlExecutor::RawBlits(uint32_t width, uint32_t height, uint32_t count) {
    gl_->Current();
    static GLuint rb[2] = {}, fbo[2] = {};
    static uint32_t w = 0, h = 0;
    if (w != width || h != height) {
        if (fbo[0]) {
            glDeleteFramebuffers(2, fbo);
            glDeleteRenderbuffers(2, rb);
        }
        glGenRenderbuffers(2, rb);
        glGenFramebuffers(2, fbo);
        for (int i = 0; i < 2; ++i) {
            glBindRenderbuffer(GL_RENDERBUFFER, rb[i]);
            glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, GLsizei(width), GLsizei(height));
            glBindFramebuffer(GL_FRAMEBUFFER, fbo[i]);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb[i]);
            // Red is 0.2 in the first and 0.4 in the second, so the two start out different.
            glClearColor(0.2f * float(i + 1), 0.4f, 0.6f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
        }
        w = width;
        h = height;
    }
    glDisable(GL_SCISSOR_TEST);
    for (uint32_t i = 0; i < count; ++i) {
        // Blit 0 goes from the first to the second, blit 1 back again, and so on: each reads what
        // the one before wrote.
        glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo[i & 1]);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo[(i + 1) & 1]);
        glBlitFramebuffer(0, 0, GLint(width), GLint(height), 0, 0, GLint(width), GLint(height),
                          GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    glFinish();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// ---- Drawing ----

namespace {

// Components and GL layout of a declaration type; false for types not drawn.
bool AttribFormat(uint32_t type, GLint* size, GLenum* glType, GLboolean* normalised, uint32_t* bytes) {
    *normalised = GL_FALSE;
    switch (type) {
    // The float types are numbered from 0, so the number of components is the type plus one: three
    // floats are type 2 and take 12 bytes.
    case PLATGFX_DECLTYPE_FLOAT1:
    case PLATGFX_DECLTYPE_FLOAT2:
    case PLATGFX_DECLTYPE_FLOAT3:
    case PLATGFX_DECLTYPE_FLOAT4:
        *size = GLint(type) + 1, *glType = GL_FLOAT, *bytes = 4 * (type + 1);
        return true;
    // GL_BGRA in place of a size makes GL hand the shader R, G, B, A from bytes stored as B, G, R,
    // A. GL accepts it only for normalised attributes.
    case PLATGFX_DECLTYPE_D3DCOLOR:  // bytes B, G, R, A
        *size = GL_BGRA, *glType = GL_UNSIGNED_BYTE, *normalised = GL_TRUE, *bytes = 4;
        return true;
    case PLATGFX_DECLTYPE_UBYTE4:  // 0..255, not normalised
        *size = 4, *glType = GL_UNSIGNED_BYTE, *bytes = 4;
        return true;
    // Shorts passed as plain numbers: 300 arrives as 300.0.
    case 6:  // SHORT2
    case 7:  // SHORT4
        *size = type == 6 ? 2 : 4, *glType = GL_SHORT, *bytes = uint32_t(*size) * 2;
        return true;
    case 8:  // UBYTE4N
        *size = 4, *glType = GL_UNSIGNED_BYTE, *normalised = GL_TRUE, *bytes = 4;
        return true;
    // Normalised shorts: 32767 arrives as 1.0.
    case 9:   // SHORT2N
    case 10:  // SHORT4N
        *size = type == 9 ? 2 : 4, *glType = GL_SHORT, *normalised = GL_TRUE, *bytes = uint32_t(*size) * 2;
        return true;
    case 11:  // USHORT2N
    case 12:  // USHORT4N
        *size = type == 11 ? 2 : 4, *glType = GL_UNSIGNED_SHORT, *normalised = GL_TRUE, *bytes = uint32_t(*size) * 2;
        return true;
    case 15:  // FLOAT16_2
    case PLATGFX_DECLTYPE_FLOAT16_4:
        *size = type == 15 ? 2 : 4, *glType = GL_HALF_FLOAT, *bytes = uint32_t(*size) * 2;
        return true;
    }
    // Draw then treats the element as missing and gives the location a constant.
    return false;
}

// The elements a flexible vertex format stands for, all in stream 0.
std::vector<PlatGfxVertexElement> FvfElements(uint32_t fvf) {
    std::vector<PlatGfxVertexElement> e;
    // The running offset. Elements follow one another without gaps, so the order of the add calls
    // below is the order of the fields in a vertex.
    uint16_t o = 0;
    auto add = [&](uint8_t type, uint8_t usage, uint8_t index, uint16_t bytes) {
        e.push_back({0, o, type, 0, usage, index});
        o = uint16_t(o + bytes);
    };
    uint32_t pos = fvf & PLATGFX_FVF_POSITION_MASK;
    if (pos == PLATGFX_FVF_XYZRHW) {
        add(PLATGFX_DECLTYPE_FLOAT4, 9, 0, 16);  // POSITIONT
    } else if (pos) {
        add(PLATGFX_DECLTYPE_FLOAT3, PLATGFX_DECLUSAGE_POSITION, 0, 12);
        // Each step of 2 in the position code adds one float after the position. 0xE gives (14 -
        // 4) / 2 = 5; with a LASTBETA flag the last one holds four index bytes, which leaves 4
        // weights in 16 bytes and then 4 bytes of indices.
        if (pos >= PLATGFX_FVF_XYZB1 && pos <= 0xE) {
            uint32_t betas = (pos - 4) / 2;
            bool lastIndices = fvf & (PLATGFX_FVF_LASTBETA_UBYTE4 | PLATGFX_FVF_LASTBETA_D3DCOLOR);
            uint32_t weights = lastIndices ? betas - 1 : betas;
            if (weights)
                add(uint8_t(PLATGFX_DECLTYPE_FLOAT1 + weights - 1), PLATGFX_DECLUSAGE_BLENDWEIGHT, 0,
                    uint16_t(4 * weights));
            if (lastIndices)
                add(fvf & PLATGFX_FVF_LASTBETA_UBYTE4 ? PLATGFX_DECLTYPE_UBYTE4 : PLATGFX_DECLTYPE_D3DCOLOR,
                    PLATGFX_DECLUSAGE_BLENDINDICES, 0, 4);
        }
    }
    if (fvf & PLATGFX_FVF_NORMAL)
        add(PLATGFX_DECLTYPE_FLOAT3, PLATGFX_DECLUSAGE_NORMAL, 0, 12);
    if (fvf & PLATGFX_FVF_PSIZE)
        add(PLATGFX_DECLTYPE_FLOAT1, 4, 0, 4);
    if (fvf & PLATGFX_FVF_DIFFUSE)
        add(PLATGFX_DECLTYPE_D3DCOLOR, PLATGFX_DECLUSAGE_COLOR, 0, 4);
    if (fvf & PLATGFX_FVF_SPECULAR)
        add(PLATGFX_DECLTYPE_D3DCOLOR, PLATGFX_DECLUSAGE_COLOR, 1, 4);
    // The count field can say up to 15, but there are 8 texture coordinate sets.
    uint32_t sets = std::min<uint32_t>(fvf >> 8 & 0xF, 8);
    for (uint32_t i = 0; i < sets; ++i) {
        // Two bits for each set, from bit 16 upwards: set 1 reads bits 18 and 19.
        uint32_t f = fvf >> (16 + 2 * i) & 3;  // 0: two floats, 1: three, 2: four, 3: one
        uint32_t n = f == 0 ? 2 : f == 1 ? 3 : f == 2 ? 4 : 1;
        add(uint8_t(PLATGFX_DECLTYPE_FLOAT1 + n - 1), PLATGFX_DECLUSAGE_TEXCOORD, uint8_t(i), uint16_t(4 * n));
    }
    return e;
}

// The usage goes in the high byte and the index in the low one: usage 5 with index 2 gives 0x0502.
// 0xFFFF would take usage 255, so it is free to mean no input.
uint16_t UsageKey(uint32_t usage, uint32_t index) { return uint16_t((usage & 0xFF) << 8 | (index & 0xFF)); }

// The older shape's integer depth bias, kept among the render states.
constexpr uint32_t kZBias = 47;

// Codes 1 to 8 run in the same order as GL's functions from GL_NEVER to GL_ALWAYS, so 4 gives
// GL_LEQUAL. A code out of range passes everything.
GLenum Compare(uint32_t f) { return f >= 1 && f <= 8 ? GL_NEVER + (f - 1) : GL_ALWAYS; }

GLenum BlendFactor(uint32_t b, bool source) {
    switch (b) {
    case 1: return GL_ZERO;
    case 2: return GL_ONE;
    case 3: return GL_SRC_COLOR;
    case 4: return GL_ONE_MINUS_SRC_COLOR;
    case 5: return GL_SRC_ALPHA;
    case 6: return GL_ONE_MINUS_SRC_ALPHA;
    case 7: return GL_DST_ALPHA;
    case 8: return GL_ONE_MINUS_DST_ALPHA;
    case 9: return GL_DST_COLOR;
    case 10: return GL_ONE_MINUS_DST_COLOR;
    case 11: return GL_SRC_ALPHA_SATURATE;
    case 12: return source ? GL_SRC_ALPHA : GL_ONE_MINUS_SRC_ALPHA;  // both source alpha
    case 13: return source ? GL_ONE_MINUS_SRC_ALPHA : GL_SRC_ALPHA;  // both inverse source alpha
    case 14: return GL_CONSTANT_COLOR;
    case 15: return GL_ONE_MINUS_CONSTANT_COLOR;
    }
    // An unknown code gives one for the source and zero for the destination, which is the same as
    // no blending.
    return source ? GL_ONE : GL_ZERO;
}

GLenum StencilOp(uint32_t o) {
    // Place 0 is no operation code; it is filled so that codes 1 to 8 can be used as the index
    // directly.
    static const GLenum ops[] = {GL_KEEP, GL_KEEP, GL_ZERO, GL_REPLACE, GL_INCR, GL_DECR, GL_INVERT, GL_INCR_WRAP,
                                 GL_DECR_WRAP};
    return o < 9 ? ops[o] : GL_KEEP;
}

GLenum Mode(uint32_t primitive) {
    switch (primitive) {
    case PLATGFX_PT_POINTLIST: return GL_POINTS;
    case PLATGFX_PT_LINELIST: return GL_LINES;
    case PLATGFX_PT_LINESTRIP: return GL_LINE_STRIP;
    case PLATGFX_PT_TRIANGLESTRIP: return GL_TRIANGLE_STRIP;
    case PLATGFX_PT_TRIANGLEFAN: return GL_TRIANGLE_FAN;
    }
    return GL_TRIANGLES;
}

// Float states are kept as the bits of a float in a 32-bit integer: 0x3F800000 is 1.0. memcpy
// reads them so without breaking the aliasing rules.
float Bits(uint32_t v) {
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

// Writes R, G, B, A from a 0xAARRGGBB word: 0x80FFFFFF gives 1, 1, 1 and about 0.502. out needs
// room for four floats.
void Argb(uint32_t c, float* out) {
    out[0] = float(c >> 16 & 0xFF) / 255.0f, out[1] = float(c >> 8 & 0xFF) / 255.0f;
    out[2] = float(c & 0xFF) / 255.0f, out[3] = float(c >> 24) / 255.0f;
}

// Vectors are rows here, as in Apply, so the product takes them through a first and then through
// b: Multiply(world, view) goes from the model to the camera.
PlatGfxMatrix Multiply(const PlatGfxMatrix& a, const PlatGfxMatrix& b) {
    PlatGfxMatrix r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float v = 0.0f;
            for (int k = 0; k < 4; ++k)
                v += a.m[i][k] * b.m[k][j];
            r.m[i][j] = v;
        }
    return r;
}

bool FormatHasAlpha(uint32_t f) {
    return f == PLATGFX_FMT_A8R8G8B8 || f == PLATGFX_FMT_A1R5G5B5 || f == PLATGFX_FMT_A4R4G4B4 ||
           f == PLATGFX_FMT_A8 || f == PLATGFX_FMT_A8R3G3B2 || f == PLATGFX_FMT_A2R10G10B10;
}

// Appends the raw bytes of v. Padding would go into the key too and could make equal states look
// different, so T has to be a plain type whose bytes are all set.
template <class T>
void AppendKey(std::string* key, const T& v) {
    key->append(reinterpret_cast<const char*>(&v), sizeof v);
}

// The fixed-function pipeline a transformed draw runs, from the device's
// states and the vertex layout.
void FixedKey(const PlatGfx9Device* device, const std::vector<PlatGfxVertexElement>& elements, PlatGfxFixedKey* f,
              PlatGfxVertexKey* vk) {
    auto rs = [&](uint32_t state) { return device->RenderState(state); };
    const PlatGfxVertexElement *weights = nullptr, *indices = nullptr;
    bool diffuse = false, specular = false;
    for (const PlatGfxVertexElement& e : elements) {
        if (e.usage == PLATGFX_DECLUSAGE_BLENDWEIGHT && e.usageIndex == 0)
            weights = &e;
        else if (e.usage == PLATGFX_DECLUSAGE_BLENDINDICES && e.usageIndex == 0)
            indices = &e;
        else if (e.usage == PLATGFX_DECLUSAGE_COLOR && e.usageIndex == 0)
            diffuse = true;
        else if (e.usage == PLATGFX_DECLUSAGE_COLOR && e.usageIndex == 1)
            specular = true;
    }
    f->lighting = rs(PLATGFX_RS_LIGHTING) ? 1 : 0;
    // Read only with lighting on, so draws that differ just in unused light states share one
    // program.
    if (f->lighting) {
        uint32_t n = 0;
        // FixedUniforms walks the lights in the same order with the same limit. The two must skip
        // and stop alike, or one light's type would be paired with another's values.
        for (const auto& [index, slot] : device->Lights())
            if (slot.enabled && n < PLATGFX_MAX_ACTIVE_LIGHTS)
                f->lights[n++] = uint8_t(slot.light.type);
        f->specular = rs(PLATGFX_RS_SPECULARENABLE) ? 1 : 0;
        auto source = [&](uint32_t state) -> uint8_t {
            if (!rs(PLATGFX_RS_COLORVERTEX))
                return 0;
            uint32_t v = rs(state);
            // 1 and 2 name the vertex's first and second colour. 0 is neither, and it is also the
            // answer when the state asks for a colour this vertex layout does not have.
            return v == PLATGFX_MCS_COLOR1 && diffuse ? 1 : v == PLATGFX_MCS_COLOR2 && specular ? 2 : 0;
        };
        f->diffuseSource = source(PLATGFX_RS_DIFFUSEMATERIALSOURCE);
        f->ambientSource = source(PLATGFX_RS_AMBIENTMATERIALSOURCE);
        f->specularSource = source(PLATGFX_RS_SPECULARMATERIALSOURCE);
        f->emissiveSource = source(PLATGFX_RS_EMISSIVEMATERIALSOURCE);
    }
    f->normalize = rs(PLATGFX_RS_NORMALIZENORMALS) ? 1 : 0;
    f->localViewer = rs(PLATGFX_RS_LOCALVIEWER) ? 1 : 0;  // specular highlights and reflections
    if (rs(PLATGFX_RS_FOGENABLE)) {
        // Table fog is worked out per vertex too: eye depth interpolates exactly.
        uint32_t table = rs(PLATGFX_RS_FOGTABLEMODE), vertex = rs(PLATGFX_RS_FOGVERTEXMODE);
        // A table mode wins over the vertex mode when both are set.
        uint32_t mode = table ? table : vertex;
        f->fog = uint8_t(mode <= PLATGFX_FOG_LINEAR ? mode : 0);
        // Range fog applies to vertex fog alone, and not when the mode came out as none.
        f->rangeFog = !table && f->fog && rs(PLATGFX_RS_RANGEFOGENABLE) ? 1 : 0;
    }
    uint32_t blend = rs(PLATGFX_RS_VERTEXBLEND);
    bool indexed = rs(PLATGFX_RS_INDEXEDVERTEXBLENDENABLE) != 0;
    // n weights blend n + 1 matrices, so a state of 2 gives 3. With no weights a single matrix is
    // used, and then only if it is picked by index.
    uint32_t matrices = blend >= 1 && blend <= PLATGFX_VBF_3WEIGHTS ? blend + 1
                        : blend == PLATGFX_VBF_0WEIGHTS && indexed ? 1
                                                                   : 0;
    if (matrices) {
        f->blendMatrices = uint8_t(matrices);
        // The number of weights comes from the element's type, where FLOAT2 is 1 and gives 2, and
        // not from the render state.
        if (weights && weights->type <= PLATGFX_DECLTYPE_FLOAT4)
            f->blendWeights = uint8_t(weights->type + 1);
        // The two index types reach the shader in different forms, a normalised colour with its
        // bytes reordered or plain bytes, so the program has to know which one it gets.
        if (indexed && indices)
            f->blendIndices = indices->type == PLATGFX_DECLTYPE_D3DCOLOR ? 2 : 1;
    }
    for (uint32_t i = 0; i < 8; ++i) {
        // The upper half of the state says how the coordinates are made; Draw reads the set number
        // from the low bits. Modes above 3 count as none.
        uint32_t gen = device->StageState(i, PLATGFX_TSS_TEXCOORDINDEX) >> 16;
        f->stageGen[i] = uint8_t(gen <= 3 ? gen : 0);
    }
    // Stages that make their coordinates read no set.
    for (uint32_t i = 0; i < 8; ++i)
        if (f->stageGen[i])
            vk->stageSet[i] = 0;
}

// The inverse of a matrix's upper 3 x 3, row-major; zero when singular.
void Inverse3(const PlatGfxMatrix& m, float out[9]) {
    // Worked out in double, as the cofactors are differences of products and lose digits in float.
    auto a = [&](int r, int c) { return double(m.m[r][c]); };
    // The cofactors of the first row. They serve twice, for the determinant and as the first
    // column of the inverse.
    double c00 = a(1, 1) * a(2, 2) - a(1, 2) * a(2, 1), c01 = a(1, 2) * a(2, 0) - a(1, 0) * a(2, 2),
           c02 = a(1, 0) * a(2, 1) - a(1, 1) * a(2, 0);
    double det = a(0, 0) * c00 + a(0, 1) * c01 + a(0, 2) * c02;
    // A singular matrix gets the factor 0, so the result is zeros and not infinities.
    double k = det != 0.0 ? 1.0 / det : 0.0;
    double r[9] = {c00,
                   a(0, 2) * a(2, 1) - a(0, 1) * a(2, 2),
                   a(0, 1) * a(1, 2) - a(0, 2) * a(1, 1),
                   c01,
                   a(0, 0) * a(2, 2) - a(0, 2) * a(2, 0),
                   a(0, 2) * a(1, 0) - a(0, 0) * a(1, 2),
                   c02,
                   a(0, 1) * a(2, 0) - a(0, 0) * a(2, 1),
                   a(0, 0) * a(1, 1) - a(0, 1) * a(1, 0)};
    for (int i = 0; i < 9; ++i)
        out[i] = float(r[i] * k);
}

// A row vector (x, y, z, w) through a matrix.
void Apply(const PlatGfxMatrix& m, const float in[4], float out[4]) {
    for (int c = 0; c < 4; ++c)
        out[c] = in[0] * m.m[0][c] + in[1] * m.m[1][c] + in[2] * m.m[2][c] + in[3] * m.m[3][c];
}

// Sends the uniforms of the fixed-function vertex program, looking up just what this program has
// locations for. glUniform writes to the program in use, so prog must be the current one.
void FixedUniforms(PlatGfxGlState& s, PlatGfx9Device* device, const PlatGfxFixedKey& f,
                   const PlatGfxGlState::Program& prog) {
    const PlatGfxMatrix& view = *device->Transform(PLATGFX_TS_VIEW);
    const PlatGfxMatrix& world = *device->Transform(PLATGFX_TS_WORLD);
    // GL takes the 16 floats as columns, so the shader sees the transpose of a row matrix. There a
    // matrix times a column vector gives the same numbers as the row vector times the matrix does
    // here.
    glUniformMatrix4fv(prog.view, 1, GL_FALSE, &view.m[0][0]);
    glUniformMatrix4fv(prog.proj, 1, GL_FALSE, &device->Transform(PLATGFX_TS_PROJECTION)->m[0][0]);
    float n[9];
    if (prog.world >= 0)
        glUniformMatrix4fv(prog.world, 1, GL_FALSE, &world.m[0][0]);
    if (prog.normalMatrix >= 0) {
        // Inverse3 writes rows, and GL_TRUE keeps them as rows in the shader. The inverse times a
        // column normal equals the row normal times the inverse transpose, which keeps normals at
        // right angles to a surface under uneven scaling.
        Inverse3(Multiply(world, view), n);
        glUniformMatrix3fv(prog.normalMatrix, 1, GL_TRUE, n);
    }
    if (prog.viewNormal >= 0) {
        Inverse3(view, n);
        glUniformMatrix3fv(prog.viewNormal, 1, GL_TRUE, n);
    }
    if (f.blendMatrices) {
        // Binding 1 is where MakeProgram put the Palette block.
        glBindBufferBase(GL_UNIFORM_BUFFER, 1, s.paletteUbo);
        // 256 matrices are 16 KB, so they are sent again only when the device or its count of
        // world changes differs from what the buffer holds.
        if (s.paletteDevice != device || s.paletteVersion != device->WorldVersion()) {
            float* m = s.paletteScratch;
            for (uint32_t i = 0; i < 256; ++i)
                std::memcpy(&m[i * 16], device->Transform(PlatGfxWorldMatrix(i))->m, 64);
            glBindBuffer(GL_UNIFORM_BUFFER, s.paletteUbo);
            glBufferData(GL_UNIFORM_BUFFER, GLsizeiptr(sizeof s.paletteScratch), m, GL_DYNAMIC_DRAW);
            s.paletteDevice = device;
            s.paletteVersion = device->WorldVersion();
        }
    }
    if (prog.light >= 0) {
        // Seven vectors for each of eight lights: diffuse, specular, ambient, position, direction,
        // attenuation with range, and the cone with its falloff. Unused lights stay zero.
        float l[8 * 7 * 4] = {};
        uint32_t i = 0;
        for (const auto& [index, slot] : device->Lights()) {
            if (!slot.enabled || i >= PLATGFX_MAX_ACTIVE_LIGHTS)
                continue;
            const PlatGfxLight& L = slot.light;
            // 28 floats a light, so the third begins at float 56. i counts the enabled lights, not
            // the places they have in the device.
            float* b = l + i++ * 28;
            std::memcpy(b, &L.diffuse, 16);
            std::memcpy(b + 4, &L.specular, 16);
            std::memcpy(b + 8, &L.ambient, 16);
            // Lights are placed in the world; lighting runs in camera space.
            const float p[4] = {L.position[0], L.position[1], L.position[2], 1.0f};
            // With w = 0 the camera's translation does not act on a direction; the position has w
            // = 1 and moves with it.
            const float d[4] = {L.direction[0], L.direction[1], L.direction[2], 0.0f};
            Apply(view, p, b + 12);
            Apply(view, d, b + 16);
            // The view may scale, so the direction gets unit length again. A direction of zero
            // stays zero, which avoids a division by zero.
            float len = std::sqrt(b[16] * b[16] + b[17] * b[17] + b[18] * b[18]);
            for (int k = 16; k < 19 && len > 0.0f; ++k)
                b[k] /= len;
            b[20] = L.attenuation0, b[21] = L.attenuation1, b[22] = L.attenuation2, b[23] = L.range;
            // The cone angles are halved before the cosine is taken: an angle of 1.571 gives
            // cos(0.785), about 0.707.
            b[24] = std::cos(L.theta * 0.5f), b[25] = std::cos(L.phi * 0.5f), b[26] = L.falloff;
        }
        glUniform4fv(prog.light, 8 * 7, l);
    }
    if (prog.material >= 0) {
        const PlatGfxMaterial& m = device->Material();
        // Four colours and then the power in the first place of a fifth vector, whose rest stays
        // zero.
        float v[20] = {};
        std::memcpy(v, &m.diffuse, 16);
        std::memcpy(v + 4, &m.ambient, 16);
        std::memcpy(v + 8, &m.specular, 16);
        std::memcpy(v + 12, &m.emissive, 16);
        v[16] = m.power;
        glUniform4fv(prog.material, 5, v);
    }
    if (prog.ambient >= 0) {
        float a[4];
        Argb(device->RenderState(PLATGFX_RS_AMBIENT), a);
        glUniform4fv(prog.ambient, 1, a);
    }
    if (prog.fog >= 0) {
        // The divisor is worked out here once: start 10 and end 60 send 1 / 50 = 0.02. Equal
        // distances send 0 and not infinity.
        float start = Bits(device->RenderState(PLATGFX_RS_FOGSTART)), end = Bits(device->RenderState(PLATGFX_RS_FOGEND));
        glUniform3f(prog.fog, end, end != start ? 1.0f / (end - start) : 0.0f,
                    Bits(device->RenderState(PLATGFX_RS_FOGDENSITY)));
    }
}

}  // namespace

// Holds the texts of failed programs as well, since MakeProgram stores them before it links.
const std::vector<std::string>& PlatGfxGlExecutor::ProgramSources() const { return gl_->sources; }

// Makes the two texts, links them and looks up the uniform locations once for the life of the
// program. It leaves the new program in use and notes that in dc, so Draw's own check stays right.
PlatGfxGlState::Program PlatGfxGlState::MakeProgram(const PlatGfxVertexKey& vk, const PlatGfxFragmentKey& fk,
                                                    const PlatGfxVertexShader* vs) {
    Program prog;
    std::string vsText = PlatGfxGlslVertex(vk), fsText = PlatGfxGlslFragment(fk);
    sources.push_back(vsText);
    sources.push_back(fsText);
    prog.name = Link(vsText, fsText);
    if (!prog.name) {
        PlatGfxLogAdd({"Draw", "", PLATGFX_ERR_DRIVERINTERNALERROR, "a drawing program does not build"});
        return prog;  // kept: not tried again
    }
    GLuint p = prog.name;
    glUseProgram(p);
    dc.program = p;
    prog.halfPixel = glGetUniformLocation(p, "uHalfPixel");
    prog.screen = glGetUniformLocation(p, "uScreen");
    prog.depth = glGetUniformLocation(p, "uDepth");
    prog.world = glGetUniformLocation(p, "uWorld");
    prog.view = glGetUniformLocation(p, "uView");
    prog.proj = glGetUniformLocation(p, "uProj");
    prog.normalMatrix = glGetUniformLocation(p, "uNormalMatrix");
    prog.viewNormal = glGetUniformLocation(p, "uViewNormal");
    prog.light = glGetUniformLocation(p, "uLight");
    prog.material = glGetUniformLocation(p, "uMaterial");
    prog.ambient = glGetUniformLocation(p, "uAmbient");
    prog.fog = glGetUniformLocation(p, "uFog");
    GLuint palette = glGetUniformBlockIndex(p, "Palette");
    // The linker drops a block the text does not use, and then there is no index to bind.
    if (palette != GL_INVALID_INDEX)
        glUniformBlockBinding(p, palette, 1);
    prog.texMatrix = glGetUniformLocation(p, "uTexMatrix");
    prog.clipPlane = glGetUniformLocation(p, "uClipPlane");
    prog.factor = glGetUniformLocation(p, "uFactor");
    prog.fogColor = glGetUniformLocation(p, "uFogColor");
    prog.alphaFunc = glGetUniformLocation(p, "uAlphaFunc");
    prog.alphaRef = glGetUniformLocation(p, "uAlphaRef");
    prog.bump = glGetUniformLocation(p, "uBump");
    prog.bumpL = glGetUniformLocation(p, "uBumpL");
    prog.psConst = glGetUniformLocation(p, "uPsConst");
    // uTex0 to uTex7 read texture units 0 to 7 for good. Uniform values stay with their program,
    // so setting them once is enough.
    for (int i = 0; i < 8; ++i) {
        GLint loc = glGetUniformLocation(p, ("uTex" + std::to_string(i)).c_str());
        if (loc >= 0)
            glUniform1i(loc, i);
    }
    GLuint block = glGetUniformBlockIndex(p, "VsConstants");
    if (block != GL_INVALID_INDEX)
        glUniformBlockBinding(p, block, 0);
    std::fill(std::begin(prog.inputs), std::end(prog.inputs), uint16_t(0xFFFF));
    if (vs) {
        // With a vertex shader, location n is input register n, and the shader's declarations say
        // which usage it reads. Registers that are not declared keep 0xFFFF and take no array.
        prog.shaderInputs = true;
        for (const PlatGfxShaderInstr& in : vs->Program().instructions)
            if (in.opcode == PLATGFX_OP_DCL && in.dst.type == PLATGFX_REG_INPUT && in.dst.index < 16)
                prog.inputs[in.dst.index] = UsageKey(in.usage, in.usageIndex);
    } else {
        // Without a shader the locations have fixed meanings, shared with the generated text
        // through the PLATGFX_ATTR numbers.
        prog.inputs[PLATGFX_ATTR_POSITION] = UsageKey(PLATGFX_DECLUSAGE_POSITION, 0);
        prog.inputs[PLATGFX_ATTR_BLENDWEIGHT] = UsageKey(PLATGFX_DECLUSAGE_BLENDWEIGHT, 0);
        prog.inputs[PLATGFX_ATTR_BLENDINDICES] = UsageKey(PLATGFX_DECLUSAGE_BLENDINDICES, 0);
        prog.inputs[PLATGFX_ATTR_NORMAL] = UsageKey(PLATGFX_DECLUSAGE_NORMAL, 0);
        prog.inputs[PLATGFX_ATTR_DIFFUSE] = UsageKey(PLATGFX_DECLUSAGE_COLOR, 0);
        prog.inputs[PLATGFX_ATTR_SPECULAR] = UsageKey(PLATGFX_DECLUSAGE_COLOR, 1);
        for (uint32_t i = 0; i < 8; ++i)
            prog.inputs[PLATGFX_ATTR_TEXCOORD0 + i] = UsageKey(PLATGFX_DECLUSAGE_TEXCOORD, i);
    }
    return prog;
}

// The sampler object for a stage's sampler states 1 to 10, made on first use.
GLuint PlatGfxGlState::Sampler(const uint32_t states[10]) {
    // The ten states are the key, so stages with equal states share one object.
    samplerKey.assign(reinterpret_cast<const char*>(states), 10 * sizeof(uint32_t));
    auto found = samplers.find(samplerKey);
    if (found != samplers.end())
        return found->second;
    // The state types count from 1 and the array from 0.
    auto ss = [&](uint32_t type) { return states[type - 1]; };
    GLuint sm = 0;
    glGenSamplers(1, &sm);
    samplers.emplace(samplerKey, sm);
    auto wrap = [&](uint32_t a) -> GLint {
        switch (a) {
        case PLATGFX_TADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
        case PLATGFX_TADDRESS_CLAMP: return GL_CLAMP_TO_EDGE;
        case PLATGFX_TADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
        // Where the driver lacks the mode, the mirror image goes on repeating and does not stop
        // after the first.
        case PLATGFX_TADDRESS_MIRRORONCE: return mirrorOnce ? GL_MIRROR_CLAMP_TO_EDGE : GL_MIRRORED_REPEAT;
        }
        return GL_REPEAT;
    };
    glSamplerParameteri(sm, GL_TEXTURE_WRAP_S, wrap(ss(PLATGFX_SAMP_ADDRESSU)));
    glSamplerParameteri(sm, GL_TEXTURE_WRAP_T, wrap(ss(PLATGFX_SAMP_ADDRESSV)));
    glSamplerParameteri(sm, GL_TEXTURE_WRAP_R, wrap(ss(PLATGFX_SAMP_ADDRESSW)));
    float border[4];
    Argb(ss(PLATGFX_SAMP_BORDERCOLOR), border);
    glSamplerParameterfv(sm, GL_TEXTURE_BORDER_COLOR, border);
    uint32_t mag = ss(PLATGFX_SAMP_MAGFILTER), min = ss(PLATGFX_SAMP_MINFILTER), mip = ss(PLATGFX_SAMP_MIPFILTER);
    // Filters numbered above linear count as linear here; what anisotropy adds is set further
    // down.
    bool minLinear = min >= PLATGFX_TEXF_LINEAR;
    // Without a mip filter the choice falls on GL's filters that read the base level alone.
    GLint minFilter = mip == PLATGFX_TEXF_NONE ? (minLinear ? GL_LINEAR : GL_NEAREST)
                      : mip == PLATGFX_TEXF_POINT
                          ? (minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST)
                          : (minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR);
    glSamplerParameteri(sm, GL_TEXTURE_MIN_FILTER, minFilter);
    glSamplerParameteri(sm, GL_TEXTURE_MAG_FILTER, mag >= PLATGFX_TEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
    glSamplerParameterf(sm, GL_TEXTURE_LOD_BIAS, Bits(ss(PLATGFX_SAMP_MIPMAPLODBIAS)));
    // MAXMIPLEVEL names the most detailed level allowed, which is a lower bound for GL: 2 keeps
    // levels 0 and 1 out of use.
    glSamplerParameterf(sm, GL_TEXTURE_MIN_LOD, float(ss(PLATGFX_SAMP_MAXMIPLEVEL)));
    // The ratio is held between 1 and 16; 1 means no anisotropic filtering.
    if (anisotropy)
        glSamplerParameterf(sm, GL_TEXTURE_MAX_ANISOTROPY_EXT,
                            min == PLATGFX_TEXF_ANISOTROPIC || mag == PLATGFX_TEXF_ANISOTROPIC
                                ? float(std::clamp(ss(PLATGFX_SAMP_MAXANISOTROPY), 1u, 16u))
                                : 1.0f);
    return sm;
}

// Runs one draw call: layout, program, vertex and index data, targets, render states, uniforms,
// textures and then the draw. It may return at several points without drawing. For the next draw
// to be right even then, a GL call on cached state has to be paired with its record in dc at once.
void PlatGfxGlExecutor::Draw(PlatGfx9Device* device, const PlatGfxDrawCall& d) {
    PlatGfxGlState& s = *gl_;
    PlatGfxSurface* rt = device->RenderTarget();
    if (!rt)
        return;
    // Not Current, which would undo the bindings of the draw before and make this one send
    // everything again.
    s.MakeCurrent();
    PlatGfxGlState::DrawCache& dc = s.dc;
    // First draw since a Settle: the cache is empty, and the vertex array and framebuffer that the
    // rest of Draw builds on are bound here.
    if (!dc.bound) {
        glBindVertexArray(s.drawVao);
        glBindFramebuffer(GL_FRAMEBUFFER, s.sceneFbo);
        GLenum buffer = GL_COLOR_ATTACHMENT0;
        glDrawBuffers(1, &buffer);
        glActiveTexture(GL_TEXTURE0);
        dc.bound = true;
    }

    // Vertex layout.
    const std::vector<PlatGfxVertexElement>* elements = nullptr;
    if (PlatGfxVertexDeclaration* decl = device->Declaration()) {
        elements = &decl->Elements();
    } else {
        // No declaration: the layout comes from the vertex format code and is kept for the next
        // draw with the same code.
        auto it = s.fvfElements.find(device->Fvf());
        if (it == s.fvfElements.end())
            it = s.fvfElements.emplace(device->Fvf(), FvfElements(device->Fvf())).first;
        elements = &it->second;
    }
    PlatGfxVertexShader* vs = device->VertexShader();
    PlatGfxPixelShader* ps = device->PixelShader();

    // Program keys: structure only.
    PlatGfxVertexKey vk;
    vk.clipControl = s.clipControl;
    bool screen = false;
    for (const PlatGfxVertexElement& e : *elements) {
        // Usage 9 is a position that is already in screen space, as FvfElements makes it for
        // XYZRHW. Such vertices skip the transform.
        if (e.usage == 9)
            screen = true;
        // The number of components in each coordinate set, 2 for FLOAT2. Types beyond the plain
        // floats count as 4.
        if (e.usage == PLATGFX_DECLUSAGE_TEXCOORD && e.usageIndex < 8)
            vk.texSize[e.usageIndex] = uint8_t(e.type <= PLATGFX_DECLTYPE_FLOAT4 ? e.type + 1 : 4);
    }
    if (vs) {
        vk.kind = PlatGfxVertexKey::Shader;
        vk.shader = &vs->Program();
        // A vertex shader has no use for this, and leaving it set would split one shader over
        // several programs.
        std::fill(std::begin(vk.texSize), std::end(vk.texSize), 0);
    } else {
        vk.kind = screen ? PlatGfxVertexKey::Screen : PlatGfxVertexKey::Transform;
        for (uint32_t i = 0; i < 8; ++i) {
            // The set number is in the low bits; FixedKey takes the generation mode from the upper
            // half of the same state.
            vk.stageSet[i] = uint8_t(device->StageState(i, PLATGFX_TSS_TEXCOORDINDEX) & 7);
            vk.stageTransform[i] = uint16_t(device->StageState(i, PLATGFX_TSS_TEXTURETRANSFORMFLAGS) & 0x1FF);
        }
        if (!screen)
            FixedKey(device, *elements, &vk.fixed, &vk);
    }
    auto textureKind = [&](uint32_t stage) -> uint8_t {
        PlatGfxBaseTexture* t = device->Texture(stage);
        return t ? (t->IsCube() ? 2 : 1) : 0;
    };
    auto projected = [&](uint32_t stage) -> uint8_t {
        uint32_t f = device->StageState(stage, PLATGFX_TSS_TEXTURETRANSFORMFLAGS);
        if (!(f & PLATGFX_TTFF_PROJECTED))
            return 0;
        // The low byte is the number of coordinates. Outside 2 to 4 it is taken as 4.
        uint32_t count = f & 0xFF;
        return uint8_t(count >= 2 && count <= 4 ? count : 4);
    };
    PlatGfxFragmentKey fk;
    if (ps) {
        fk.shader = &ps->Program();
        for (uint32_t i = 0; i < 4; ++i) {
            fk.texture[i] = textureKind(i);
            // With a pixel shader just whether the stage is projected goes into the key, not the
            // count.
            fk.projected[i] = projected(i) ? 1 : 0;
        }
    } else {
        for (uint32_t i = 0; i < 8; ++i) {
            PlatGfxStageKey& st = fk.stages[i];
            st.colorOp = uint8_t(device->StageState(i, PLATGFX_TSS_COLOROP));
            // The first stage that is off, or whose operation is unknown, ends the chain.
            // stageCount stays at the stages before it, and the settings of later ones do not
            // reach the key.
            if (st.colorOp == PLATGFX_TOP_DISABLE || st.colorOp > PLATGFX_TOP_LERP)
                break;
            st.alphaOp = uint8_t(device->StageState(i, PLATGFX_TSS_ALPHAOP));
            const uint32_t cargs[3] = {PLATGFX_TSS_COLORARG0, PLATGFX_TSS_COLORARG1, PLATGFX_TSS_COLORARG2};
            const uint32_t aargs[3] = {PLATGFX_TSS_ALPHAARG0, PLATGFX_TSS_ALPHAARG1, PLATGFX_TSS_ALPHAARG2};
            for (int k = 0; k < 3; ++k) {
                st.colorArg[k] = uint8_t(device->StageState(i, cargs[k]) & 0x3F);
                st.alphaArg[k] = uint8_t(device->StageState(i, aargs[k]) & 0x3F);
            }
            st.resultArg = uint8_t(device->StageState(i, PLATGFX_TSS_RESULTARG) == PLATGFX_TA_TEMP ? PLATGFX_TA_TEMP
                                                                                                   : PLATGFX_TA_CURRENT);
            st.texture = textureKind(i);
            st.projected = projected(i);
            fk.stageCount = i + 1;
        }
        fk.specular = device->RenderState(PLATGFX_RS_SPECULARENABLE) != 0;
    }
    fk.fog = device->RenderState(PLATGFX_RS_FOGENABLE) != 0;
    fk.alphaTest = device->RenderState(PLATGFX_RS_ALPHATESTENABLE) != 0;

    // The key is built in a kept buffer, and a draw with the previous draw's
    // key skips the table.
    std::string& key = s.programKey;
    key.clear();
    // The parts have a fixed length up to stageCount, which says how many stages follow, so
    // different states cannot run together into the same bytes. clipControl is left out, as it
    // does not change within an executor.
    AppendKey(&key, vk.kind);
    AppendKey(&key, vk.texSize);
    AppendKey(&key, vk.stageSet);
    AppendKey(&key, vk.stageTransform);
    AppendKey(&key, vk.fixed);
    // The id goes in and not the address, which a later shader could have again. 0 stands for no
    // shader.
    AppendKey(&key, vs ? vs->Id() : 0u);
    AppendKey(&key, ps ? ps->Id() : 0u);
    AppendKey(&key, fk.texture);
    AppendKey(&key, fk.projected);
    AppendKey(&key, fk.stageCount);
    for (uint32_t i = 0; i < fk.stageCount; ++i)
        AppendKey(&key, fk.stages[i]);
    uint8_t flags = uint8_t(fk.specular | fk.fog << 1 | fk.alphaTest << 2);
    AppendKey(&key, flags);

    // Entries keep their address as the map grows, so lastProgram may point into it. A failed
    // build is stored as well, with name 0.
    if (!s.lastProgram || key != s.lastProgramKey) {
        auto found = s.programs.find(key);
        if (found == s.programs.end())
            found = s.programs.emplace(key, s.MakeProgram(vk, fk, vs)).first;
        s.lastProgramKey = key;
        s.lastProgram = &found->second;
    }
    const PlatGfxGlState::Program& prog = *s.lastProgram;
    if (!prog.name)
        return;

    // Vertex data: buffers copied to GL when their bytes changed, user memory streamed.
    uint64_t vertexEnd = d.indexed ? uint64_t(int64_t(d.baseVertex) + d.minIndex + d.vertexRange)
                                   : uint64_t(d.startVertex) + d.count;
    // Binds only on a change. The element binding belongs to the vertex array, so this record
    // holds as long as drawVao stays bound.
    auto bindBuffer = [&](GLenum target, GLuint name) {
        GLuint& bound = target == GL_ARRAY_BUFFER ? dc.arrayBuffer : dc.elementBuffer;
        if (bound != name) {
            glBindBuffer(target, name);
            bound = name;
        }
    };
    auto bufferName = [&](const PlatGfxBuffer* b, GLenum target) {
        PlatGfxGlState::Buffer& gb = s.buffers[b];
        if (!gb.name)
            glGenBuffers(1, &gb.name);
        // The bytes are sent again when the version has moved. Otherwise nothing is bound here, so
        // callers bind the buffer themselves where they need it.
        if (!gb.filled || gb.version != b->Version()) {
            bindBuffer(target, gb.name);
            // A new store each time: a draw still reading the old one keeps it (orphaning).
            glBufferData(target, GLsizeiptr(b->Bytes().size()), b->Bytes().data(), GL_DYNAMIC_DRAW);
            gb.filled = true;
            gb.version = b->Version();
        }
        return gb.name;
    };
    for (GLuint loc = 0; loc < 16; ++loc) {
        PlatGfxGlState::DrawCache::Attrib& a = dc.attribs[loc];
        const PlatGfxVertexElement* e = nullptr;
        if (prog.inputs[loc] != 0xFFFF)
            for (const PlatGfxVertexElement& el : *elements) {
                // Without a shader a screen-space position feeds the ordinary position input. A
                // vertex shader that wants it has to declare usage 9 itself.
                uint32_t usage = el.usage == 9 && !prog.shaderInputs ? PLATGFX_DECLUSAGE_POSITION : el.usage;
                if (UsageKey(usage, el.usageIndex) == prog.inputs[loc]) {
                    e = &el;
                    break;
                }
            }
        GLint size;
        GLenum type;
        GLboolean norm;
        uint32_t bytes;
        // A location with no usable element gets a constant in place of an array.
        if (!e || !AttribFormat(e->type, &size, &type, &norm, &bytes)) {
            if (!a.known || a.enabled)
                glDisableVertexAttribArray(loc);
            a.known = true;
            a.enabled = false;
            // Missing inputs read as 0, 0, 0, 1, but the fixed pipeline's diffuse colour reads as
            // white, so a texture multiplied by it keeps its colours.
            const float value[4] = {0.0f, 0.0f, 0.0f, 1.0f}, white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
            const float* v = !prog.shaderInputs && loc == PLATGFX_ATTR_DIFFUSE ? white : value;
            if (!dc.valuesKnown[loc] || std::memcmp(dc.values[loc], v, sizeof dc.values[loc])) {
                glVertexAttrib4f(loc, v[0], v[1], v[2], v[3]);
                std::memcpy(dc.values[loc], v, sizeof dc.values[loc]);
                dc.valuesKnown[loc] = true;
            }
            continue;
        }
        uint64_t offset = 0;
        uint32_t stride = 0;
        GLuint name = 0;
        if (d.userVertices) {
            // Vertices passed by pointer are a single stream, so elements of other streams are
            // switched off.
            if (e->stream != 0) {
                if (!a.known || a.enabled)
                    glDisableVertexAttribArray(loc);
                a.known = true;
                a.enabled = false;
                continue;
            }
            stride = d.userStride;
            if (e->offset + bytes > stride)
                return;  // an element beyond the vertex would read past the caller's memory
            name = s.userVbo;
            offset = e->offset;
        } else {
            const PlatGfxStreamBinding& sb = device->Stream(e->stream);
            if (!sb.buffer || !sb.stride)
                return;
            // The bytes the last vertex needs, not counting the rest of its stride. For 100
            // vertices of 32 bytes with a 12-byte element at 12: 99 * 32 + 12 + 12 = 3192. It is
            // worked out in 64 bits, so it cannot wrap around.
            uint64_t need = sb.offset + (vertexEnd ? (vertexEnd - 1) * sb.stride : 0) + e->offset + bytes;
            if (need > sb.buffer->Bytes().size())
                return;  // the vertices reach beyond the buffer: nothing is drawn
            name = bufferName(sb.buffer, GL_ARRAY_BUFFER);
            offset = uint64_t(sb.offset) + e->offset;
            stride = sb.stride;
        }
        if (!a.known || !a.enabled)
            glEnableVertexAttribArray(loc);
        // A pointer call fixes the buffer, layout and offset together, so a change in one of them
        // sends all.
        if (!a.known || !a.enabled || a.buffer != name || a.size != size || a.type != type || a.norm != norm ||
            a.stride != GLsizei(stride) || a.offset != offset) {
            // glVertexAttribPointer records the buffer bound at that moment, and bufferName may
            // have left another one bound.
            bindBuffer(GL_ARRAY_BUFFER, name);
            glVertexAttribPointer(loc, size, type, norm, GLsizei(stride), reinterpret_cast<const void*>(offset));
        }
        a = {true, true, name, size, type, norm, GLsizei(stride), offset};
    }
    // The data may come after the pointers, since those hold the buffer's name and not its
    // contents. A draw refused in the loop above has then copied nothing.
    if (d.userVertices) {
        bindBuffer(GL_ARRAY_BUFFER, s.userVbo);
        // The copy begins at the caller's first vertex, which is why the draws below use first
        // vertex 0 for user memory.
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertexEnd * d.userStride),
                     static_cast<const uint8_t*>(d.userVertices), GL_STREAM_DRAW);
    }
    GLenum indexType = GL_UNSIGNED_SHORT;
    uint64_t indexOffset = 0;
    if (d.indexed) {
        if (d.userIndices) {
            uint32_t isize = d.userIndexFormat == PLATGFX_FMT_INDEX32 ? 4 : 2;
            indexType = isize == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
            bindBuffer(GL_ELEMENT_ARRAY_BUFFER, s.userIbo);
            glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(uint64_t(d.count) * isize), d.userIndices,
                         GL_STREAM_DRAW);
        } else {
            PlatGfxIndexBuffer* ib = device->Indices();
            if (!ib)
                return;
            indexType = ib->Format() == PLATGFX_FMT_INDEX32 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
            // The explicit bind is needed, as bufferName binds only when it fills the buffer.
            bindBuffer(GL_ELEMENT_ARRAY_BUFFER, bufferName(ib, GL_ELEMENT_ARRAY_BUFFER));
            // GL wants bytes: start index 30 is offset 60 with 16-bit indices and 120 with 32-bit
            // ones.
            indexOffset = uint64_t(d.startIndex) * (indexType == GL_UNSIGNED_INT ? 4 : 2);
        }
    }

    // Target.
    PlatGfxSurface* ds = device->DepthStencil();
    // This may upload the target and bind a texture on the active unit, so it comes before the
    // stage loop, which binds again what was lost.
    const bool depthFits = s.SceneTarget(device);
    // The whole target counts as changed, however little the draw covers.
    s.Storage(rt).gpuNewer = true;
    // depthFits is true only with a depth surface, so ds is not null when it is used here.
    bool hasStencil = depthFits && PlatGfxFormatHasStencil(ds->Image().format);

    // Render states, each sent when it differs from what GL holds.
    auto rs = [&](uint32_t state) { return device->RenderState(state); };
    PlatGfxGlState::DrawCache::States& st = dc.states;
    // bit is the capability's place in the enables mask, and two capabilities must not share one:
    // 0 to 8 are used one by one below, 9 to 14 by the six clip distances.
    auto enable = [&](uint32_t bit, GLenum cap, bool on) {
        const uint32_t m = 1u << bit;
        if ((dc.enablesKnown & m) && ((st.enables & m) != 0) == on)
            return;
        if (on)
            glEnable(cap);
        else
            glDisable(cap);
        st.enables = on ? st.enables | m : st.enables & ~m;
        dc.enablesKnown |= m;
    };
    // True (and the slot updated) when GL may hold other values than these.
    auto differ = [&](auto& slot, const auto& value) {
        static_assert(sizeof slot == sizeof value);
        // The slot's bit is its byte offset divided by 4. depthRange follows the 16 bytes of
        // viewport, so it has bit 4. An array uses the bit of its first word alone.
        const uint64_t m = uint64_t(1) << ((reinterpret_cast<const char*>(&slot) - reinterpret_cast<const char*>(&st)) / 4);
        // Compares bytes and not numbers, so a NaN equals itself and is not sent again with each
        // draw.
        if ((dc.statesKnown & m) && std::memcmp(&slot, &value, sizeof slot) == 0)
            return false;
        std::memcpy(&slot, &value, sizeof slot);
        dc.statesKnown |= m;
        return true;
    };
    const PlatGfxViewport& vp = device->Viewport();
    // No flip is needed: rows are stored top first, so the platform's top is GL's row 0.
    const GLint viewport[4] = {GLint(vp.x), GLint(vp.y), GLsizei(vp.width), GLsizei(vp.height)};
    if (differ(st.viewport, viewport))
        glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    const float depthRange[2] = {vp.minZ, vp.maxZ};
    if (differ(st.depthRange, depthRange))
        glDepthRange(double(vp.minZ), double(vp.maxZ));
    enable(0, GL_SCISSOR_TEST, false);
    if (depthFits && rs(PLATGFX_RS_ZENABLE)) {
        enable(1, GL_DEPTH_TEST, true);
        // differ has stored the new value by the time it returns true, so the slot itself can be
        // passed on.
        if (differ(st.depthFunc, Compare(rs(PLATGFX_RS_ZFUNC))))
            glDepthFunc(st.depthFunc);
        if (differ(st.depthMask, uint32_t(rs(PLATGFX_RS_ZWRITEENABLE) ? GL_TRUE : GL_FALSE)))
            glDepthMask(GLboolean(st.depthMask));
    } else {
        // With the test off GL does not write depth either, so the function and the mask can stay
        // as they are.
        enable(1, GL_DEPTH_TEST, false);
    }
    float bias = Bits(rs(PLATGFX_RS_DEPTHBIAS)), slope = Bits(rs(PLATGFX_RS_SLOPESCALEDEPTHBIAS));
    // The older shape's integer bias: each step one depth unit nearer.
    uint32_t zbias = rs(kZBias);
    const bool offsetOn = depthFits && (bias != 0.0f || slope != 0.0f || zbias);
    enable(2, GL_POLYGON_OFFSET_FILL, offsetOn);
    enable(3, GL_POLYGON_OFFSET_LINE, offsetOn);
    enable(4, GL_POLYGON_OFFSET_POINT, offsetOn);
    if (offsetOn) {
        // Bias is in depth units; GL counts steps of the depth format.
        float steps = ds->Image().format == PLATGFX_FMT_D16 || ds->Image().format == PLATGFX_FMT_D16_LOCKABLE
                          ? 65535.0f
                          : 16777215.0f;
        // A bias of 0.001 on a 16-bit surface is 65.535 steps, and a kZBias value of 2 takes 2
        // steps off that.
        const float offset[2] = {slope, bias * steps - float(zbias)};
        if (differ(st.polygonOffset, offset))
            glPolygonOffset(offset[0], offset[1]);
    }
    if (hasStencil && rs(PLATGFX_RS_STENCILENABLE)) {
        enable(5, GL_STENCIL_TEST, true);
        const GLenum func = Compare(rs(PLATGFX_RS_STENCILFUNC));
        const GLint ref = GLint(rs(PLATGFX_RS_STENCILREF) & 0xFF);
        const GLuint mask = rs(PLATGFX_RS_STENCILMASK) & 0xFF;
        // The results are taken into variables before the test. Inside a chain of || the first
        // true one would skip the others, whose slots would keep old values although the call
        // below sends all three.
        const bool funcChanged = differ(st.stencilFunc, func);
        const bool refChanged = differ(st.stencilRef, ref);
        if (differ(st.stencilMask, mask) || funcChanged || refChanged)
            glStencilFunc(func, ref, mask);
        const GLenum fail = StencilOp(rs(PLATGFX_RS_STENCILFAIL)), zfail = StencilOp(rs(PLATGFX_RS_STENCILZFAIL)),
                     pass = StencilOp(rs(PLATGFX_RS_STENCILPASS));
        const bool failChanged = differ(st.stencilFail, fail);
        const bool zfailChanged = differ(st.stencilZFail, zfail);
        if (differ(st.stencilPass, pass) || failChanged || zfailChanged)
            glStencilOp(fail, zfail, pass);
        if (differ(st.stencilWriteMask, GLuint(rs(PLATGFX_RS_STENCILWRITEMASK) & 0xFF)))
            glStencilMask(st.stencilWriteMask);
        // A draw that may write stencil ends the knowledge of its value. With a write mask of 0,
        // or with KEEP in all three places, nothing is written and it stays.
        if (st.stencilWriteMask && (fail != GL_KEEP || zfail != GL_KEEP || pass != GL_KEEP))
            s.Storage(ds).stencilKnown = false;
    } else {
        enable(5, GL_STENCIL_TEST, false);
    }
    if (rs(PLATGFX_RS_ALPHABLENDENABLE)) {
        enable(6, GL_BLEND, true);
        const GLenum src = BlendFactor(rs(PLATGFX_RS_SRCBLEND), true), dst = BlendFactor(rs(PLATGFX_RS_DESTBLEND), false);
        const bool srcChanged = differ(st.blendSrc, src);
        if (differ(st.blendDst, dst) || srcChanged)
            glBlendFunc(src, dst);
        // Place 0 is no operation code and stands for add, as codes of 6 and up do.
        static const GLenum ops[] = {GL_FUNC_ADD, GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT, GL_MIN,
                                     GL_MAX};
        uint32_t op = rs(PLATGFX_RS_BLENDOP);
        if (differ(st.blendEq, op < 6 ? ops[op] : GLenum(GL_FUNC_ADD)))
            glBlendEquation(st.blendEq);
        float f[4];
        Argb(rs(PLATGFX_RS_BLENDFACTOR), f);
        if (differ(st.blendColor, f))
            glBlendColor(f[0], f[1], f[2], f[3]);
    } else {
        enable(6, GL_BLEND, false);
    }
    uint32_t mask = rs(PLATGFX_RS_COLORWRITEENABLE);
    // Targets without alpha keep theirs at one, as their reads see it.
    bool alphaTarget = FormatHasAlpha(rt->Image().format);
    // Bits 1, 2, 4 and 8 are red, green, blue and alpha.
    const GLboolean colorMask[4] = {GLboolean(mask & 1 ? GL_TRUE : GL_FALSE), GLboolean(mask & 2 ? GL_TRUE : GL_FALSE),
                                    GLboolean(mask & 4 ? GL_TRUE : GL_FALSE),
                                    GLboolean(mask & 8 && alphaTarget ? GL_TRUE : GL_FALSE)};
    if (differ(st.colorMask, colorMask))
        glColorMask(colorMask[0], colorMask[1], colorMask[2], colorMask[3]);
    // Rows are stored top first, so the platform's clockwise is GL's counter-clockwise.
    if (differ(st.frontFace, GLenum(GL_CCW)))
        glFrontFace(GL_CCW);
    // With this front face the triangles the platform calls clockwise are GL's front ones, so
    // culling clockwise means culling GL_FRONT. The other states leave cullFace alone when culling
    // is off.
    switch (rs(PLATGFX_RS_CULLMODE)) {
    case PLATGFX_CULL_CW:
        enable(7, GL_CULL_FACE, true);
        if (differ(st.cullFace, GLenum(GL_FRONT)))
            glCullFace(GL_FRONT);
        break;
    case PLATGFX_CULL_CCW:
        enable(7, GL_CULL_FACE, true);
        if (differ(st.cullFace, GLenum(GL_BACK)))
            glCullFace(GL_BACK);
        break;
    default:
        enable(7, GL_CULL_FACE, false);
    }
    uint32_t fill = rs(PLATGFX_RS_FILLMODE);
    // 1 is points and 2 is lines; other values fill.
    if (differ(st.polygonMode, GLenum(fill == 1 ? GL_POINT : fill == 2 ? GL_LINE : GL_FILL)))
        glPolygonMode(GL_FRONT_AND_BACK, st.polygonMode);
    enable(8, GL_MULTISAMPLE, rs(PLATGFX_RS_MULTISAMPLEANTIALIAS) != 0);
    // Vertices already in screen space are not clipped by the user's planes.
    uint32_t clip = vk.kind == PlatGfxVertexKey::Screen ? 0 : rs(PLATGFX_RS_CLIPPLANEENABLE);
    for (uint32_t i = 0; i < 6; ++i)
        enable(9 + i, GL_CLIP_DISTANCE0 + i, (clip >> i & 1) != 0);

    // Uniforms.
    if (dc.program != prog.name) {
        glUseProgram(prog.name);
        dc.program = prog.name;
    }
    // Clip space is 2 across, so one over the width is half a pixel: 1 / 640 is half of 2 / 640.
    // The max avoids a division by zero for an empty viewport.
    glUniform2f(prog.halfPixel, 1.0f / float(std::max(vp.width, 1u)), 1.0f / float(std::max(vp.height, 1u)));
    glUniform4f(prog.screen, float(vp.x), float(vp.y), float(std::max(vp.width, 1u)), float(std::max(vp.height, 1u)));
    glUniform2f(prog.depth, vp.minZ, vp.maxZ);
    if (vk.kind == PlatGfxVertexKey::Transform)
        FixedUniforms(s, device, vk.fixed, prog);
    // All eight matrices go as one array, in the order of the stages.
    if (prog.texMatrix >= 0) {
        float t[8 * 16];
        for (uint32_t i = 0; i < 8; ++i)
            std::memcpy(t + i * 16, device->Transform(PLATGFX_TS_TEXTURE0 + i)->m, 64);
        glUniformMatrix4fv(prog.texMatrix, 8, GL_FALSE, t);
    }
    if (prog.clipPlane >= 0) {
        // Disabled planes go as zeros, which keep everything: llvmpipe clips
        // by every distance the program writes, enabled or not.
        float planes[24] = {};
        for (uint32_t i = 0; i < 6; ++i)
            if (clip >> i & 1)
                std::memcpy(planes + 4 * i, device->ClipPlane(i), 16);
        glUniform4fv(prog.clipPlane, 6, planes);
    }
    float c4[4];
    Argb(rs(PLATGFX_RS_TEXTUREFACTOR), c4);
    glUniform4fv(prog.factor, 1, c4);
    Argb(rs(PLATGFX_RS_FOGCOLOR), c4);
    glUniform4fv(prog.fogColor, 1, c4);
    glUniform1i(prog.alphaFunc, GLint(rs(PLATGFX_RS_ALPHAFUNC)));
    glUniform1i(prog.alphaRef, GLint(rs(PLATGFX_RS_ALPHAREF) & 0xFF));
    // GL ignores a location of -1, so either of the two uniforms may be missing when both are
    // sent.
    if (prog.bump >= 0 || prog.bumpL >= 0) {
        float m[32], l[16];
        for (uint32_t i = 0; i < 8; ++i) {
            // The four states after one another are the entries of a 2 x 2 matrix, so their
            // numbers must follow BUMPENVMAT00 directly.
            for (uint32_t k = 0; k < 4; ++k)
                m[i * 4 + k] = Bits(device->StageState(i, PLATGFX_TSS_BUMPENVMAT00 + k));
            l[i * 2] = Bits(device->StageState(i, PLATGFX_TSS_BUMPENVLSCALE));
            l[i * 2 + 1] = Bits(device->StageState(i, PLATGFX_TSS_BUMPENVLOFFSET));
        }
        glUniformMatrix2fv(prog.bump, 8, GL_FALSE, m);
        glUniform2fv(prog.bumpL, 8, l);
    }
    // Sends eight vectors, so the device's pixel constants have to hold at least 32 floats.
    if (prog.psConst >= 0)
        glUniform4fv(prog.psConst, 8, device->PixelConstants().data());
    if (vs) {
        // This also sets the plain GL_UNIFORM_BUFFER binding, on which the glBufferData below
        // relies.
        glBindBufferBase(GL_UNIFORM_BUFFER, 0, s.constUbo);
        if (s.constDevice != device || s.constVersion != device->VertexConstantsVersion()) {
            float* c = s.constScratch;
            const std::vector<float>& src = device->VertexConstants();
            // More constants than the block holds are cut off, and fewer are filled up with zeros,
            // so the shader does not read old values.
            const size_t n = std::min<size_t>(src.size(), PlatGfxGlState::kConstFloats);
            std::copy(src.begin(), src.begin() + long(n), c);
            std::fill(c + n, c + PlatGfxGlState::kConstFloats, 0.0f);
            glBufferData(GL_UNIFORM_BUFFER, GLsizeiptr(sizeof s.constScratch), c, GL_DYNAMIC_DRAW);
            s.constDevice = device;
            s.constVersion = device->VertexConstantsVersion();
        }
    }

    // Textures and their samplers.
    uint32_t stages = ps ? 4 : fk.stageCount;
    for (uint32_t i = 0; i < stages; ++i) {
        PlatGfxBaseTexture* t = device->Texture(i);
        // The key has texture kind 0 for this stage, so the program was made knowing that it has
        // no texture.
        if (!t)
            continue;
        // Uploads bind on the active unit: this stage's, so earlier stages keep theirs.
        if (dc.activeUnit != GL_TEXTURE0 + i) {
            glActiveTexture(GL_TEXTURE0 + i);
            dc.activeUnit = GL_TEXTURE0 + i;
        }
        // An upload binds on this unit and then marks it unknown in dc, so this must come before
        // the test below.
        s.PrepareLevels(t);
        GLenum target = t->IsCube() ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
        const GLuint name = s.Texture(t);
        if (dc.textures[i] != name || dc.targets[i] != target) {
            glBindTexture(target, name);
            dc.textures[i] = name;
            dc.targets[i] = target;
        }
        // Sent with each draw: the base level belongs to the texture object, and the cache has no
        // field for it.
        glTexParameteri(target, GL_TEXTURE_BASE_LEVEL, GLint(t->GetLOD()));
        uint32_t sk[10];
        for (uint32_t k = 1; k <= 10; ++k)
            sk[k - 1] = device->SamplerState(i, k);
        // The unit's bit is tested as well as the states, because the zeros of a fresh cache are
        // no record of anything.
        if (!(dc.samplerUnits >> i & 1) || std::memcmp(dc.samplerKeys[i], sk, sizeof sk)) {
            const GLuint sm = s.Sampler(sk);
            if (!(dc.samplerUnits >> i & 1) || dc.samplers[i] != sm) {
                glBindSampler(i, sm);
                dc.samplers[i] = sm;
            }
            std::memcpy(dc.samplerKeys[i], sk, sizeof sk);
            dc.samplerUnits |= 1u << i;
        }
    }

    // GL adds the base vertex to each index, so a change of it leaves the attribute pointers, and
    // their cached records, as they are.
    if (d.indexed)
        glDrawElementsBaseVertex(Mode(d.primitive), GLsizei(d.count), indexType,
                                 reinterpret_cast<const void*>(indexOffset), d.userIndices ? 0 : d.baseVertex);
    else
        glDrawArrays(Mode(d.primitive), d.userVertices ? 0 : GLint(d.startVertex), GLsizei(d.count));
}

// Benchmark of blended sprites in plain GL, either in one draw or, with perSprite, in a draw each
// with a texture change and a buffer update. A sprite is 6 vertices of 4 floats, x and y in pixels
// and then the texture coordinates. bgra holds side * side * 4 bytes.
void PlatGfxGlExecutor::RawSprites(uint32_t width, uint32_t height, const float* vertices, uint32_t count,
                                   const void* bgra, uint32_t side, bool perSprite) {
    gl_->Current();
    // One set of scratch objects per process is enough for a benchmark.
    static GLuint prog = 0, fbo = 0, rb = 0, vao = 0, vbo = 0, tex[2] = {};
    static GLint scale = -1;
    if (!prog) {
        prog = Compile(R"(#version 330 core
layout(location = 0) in vec4 a;
uniform vec2 scale;
out vec2 uv;
void main() { uv = a.zw; gl_Position = vec4(a.xy * scale - 1.0, 0.5, 1.0); }
)",
                       R"(#version 330 core
in vec2 uv;
uniform sampler2D t;
out vec4 o;
void main() { o = texture(t, uv); }
)");
        scale = glGetUniformLocation(prog, "scale");
        glGenFramebuffers(1, &fbo);
        glGenRenderbuffers(1, &rb);
        glBindRenderbuffer(GL_RENDERBUFFER, rb);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, GLsizei(width), GLsizei(height));
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb);
        glGenVertexArrays(1, &vao);
        glGenBuffers(1, &vbo);
        glGenTextures(2, tex);
        // Both textures get the same picture: they exist so that the sprites can switch between
        // them.
        for (GLuint t : tex) {
            glBindTexture(GL_TEXTURE_2D, t);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(side), GLsizei(side), 0, GL_BGRA, GL_UNSIGNED_BYTE, bgra);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        }
    }
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glViewport(0, 0, GLsizei(width), GLsizei(height));
    // Draws through the device may have left these states in any form, so those this test depends
    // on are set here.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glUseProgram(prog);
    // Pixels to clip space, with the rest done in the shader: in a width of 640, x = 320 gives 320
    // * 2 / 640 - 1 = 0.
    glUniform2f(scale, 2.0f / float(width), 2.0f / float(height));
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 16, nullptr);
    glActiveTexture(GL_TEXTURE0);
    if (!perSprite) {
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(count) * 6 * 16, vertices, GL_STREAM_DRAW);
        glBindTexture(GL_TEXTURE_2D, tex[0]);
        glDrawArrays(GL_TRIANGLES, 0, GLsizei(count * 6));
    } else {
        // Room for one sprite, which is written over before each draw.
        glBufferData(GL_ARRAY_BUFFER, 6 * 16, nullptr, GL_STREAM_DRAW);
        for (uint32_t i = 0; i < count; ++i) {
            // The two textures take turns, so each draw really changes the binding.
            glBindTexture(GL_TEXTURE_2D, tex[i & 1]);
            // 24 floats a sprite: 6 vertices of 4.
            glBufferSubData(GL_ARRAY_BUFFER, 0, 6 * 16, vertices + uint64_t(i) * 24);
            glDrawArrays(GL_TRIANGLES, 0, 6);
        }
    }
    // Waits for the drawing, so a timer around the call covers it.
    glFinish();
    glDisable(GL_BLEND);
    glBindVertexArray(0);
    glUseProgram(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// The default adapter under the renderer's name. snprintf cuts a name that is too long for the
// field and still ends it with a zero.
PlatGfxAdapterConfig PlatGfxGlAdapter(const PlatGfxGlExecutor& executor) {
    PlatGfxAdapterConfig a = PlatGfxDefaultAdapter();
    std::snprintf(a.identifier.description, sizeof a.identifier.description, "%s", executor.Renderer().c_str());
    return a;
}

// Benchmark of a scene of meshes in plain GL, with fixed buffers and a world matrix for each draw.
// The objects are made from sc on the first call and then kept, so later calls have to bring the
// same programs, textures, meshes and size; matrices, lights, fog and the draw list may change.
void PlatGfxGlExecutor::RawBatch(const PlatGfxRawScene& sc) {
    gl_->Current();
    struct Made {
        // rb holds the colour buffer first and the depth buffer second.
        GLuint fbo = 0, rb[2] = {};
        std::vector<GLuint> programs, textures, vaos, buffers;
        std::vector<uint32_t> indexCounts;
        struct Loc {
            // Stands at the same index in locs as its program in programs.
            GLint world, view, projection, ambient, dir, colour, fog, fogColour;
        };
        std::vector<Loc> locs;
    };
    // One set of objects per process is enough for a benchmark.
    static Made m;
    if (m.programs.empty()) {
        static const char* kVs = R"(#version 330 core
layout(location = 0) in vec3 p;
layout(location = 1) in vec3 n;
layout(location = 2) in vec4 c;
layout(location = 3) in vec2 t;
uniform mat4 world, view, projection;
uniform vec3 ambient, dir[2], colour[2];
uniform vec2 fog;
out vec4 shade;
out vec2 uv;
out float f;
void main() {
    vec4 w = world * vec4(p, 1.0);
    vec4 v = view * w;
    gl_Position = projection * v;
#ifdef LIT
    vec3 wn = mat3(world) * n;
    vec3 l = ambient;
    for (int i = 0; i < 2; ++i)
        l += max(dot(wn, -dir[i]), 0.0) * colour[i];
    shade = vec4(clamp(l, 0.0, 1.0), 1.0);
#else
    shade = c;
#endif
    uv = t;
    f = clamp((fog.y - v.z) / (fog.y - fog.x), 0.0, 1.0);
}
)";
        static const char* kFs = R"(#version 330 core
uniform sampler2D tex;
uniform vec3 fogColour;
in vec4 shade;
in vec2 uv;
in float f;
out vec4 o;
void main() {
    vec4 s = texture(tex, uv) * shade;
    o = vec4(mix(fogColour, s.rgb, f), s.a);
}
)";
        for (uint32_t i = 0; i < sc.programCount; ++i) {
            // #version must stay the first line, so the define goes in right behind it: "#version
            // 330 core" and its line break are 18 characters.
            const std::string vs = std::string(kVs).insert(18, sc.lit[i] ? "#define LIT\n" : "");
            const GLuint prog = Compile(vs.c_str(), kFs);
            m.programs.push_back(prog);
            m.locs.push_back({glGetUniformLocation(prog, "world"), glGetUniformLocation(prog, "view"),
                              glGetUniformLocation(prog, "projection"), glGetUniformLocation(prog, "ambient"),
                              glGetUniformLocation(prog, "dir"), glGetUniformLocation(prog, "colour"),
                              glGetUniformLocation(prog, "fog"), glGetUniformLocation(prog, "fogColour")});
        }
        m.textures.resize(sc.textureCount);
        glGenTextures(GLsizei(sc.textureCount), m.textures.data());
        // bgra holds the pictures one after another, side * side * 4 bytes each.
        for (uint32_t i = 0; i < sc.textureCount; ++i) {
            glBindTexture(GL_TEXTURE_2D, m.textures[i]);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(sc.side), GLsizei(sc.side), 0, GL_BGRA, GL_UNSIGNED_BYTE,
                         static_cast<const uint8_t*>(sc.bgra) + uint64_t(i) * sc.side * sc.side * 4);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        }
        m.vaos.resize(sc.meshCount);
        // Two buffers for a mesh: mesh i has its vertices at 2 * i and its indices at 2 * i + 1.
        m.buffers.resize(2 * size_t(sc.meshCount));
        glGenVertexArrays(GLsizei(sc.meshCount), m.vaos.data());
        glGenBuffers(GLsizei(2 * sc.meshCount), m.buffers.data());
        for (uint32_t i = 0; i < sc.meshCount; ++i) {
            const PlatGfxRawMesh& mesh = sc.meshes[i];
            glBindVertexArray(m.vaos[i]);
            glBindBuffer(GL_ARRAY_BUFFER, m.buffers[2 * i]);
            glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(mesh.vertexCount) * 48, mesh.vertices, GL_STATIC_DRAW);
            // This binding is stored in the mesh's vertex array, so binding the array at draw time
            // brings the indices along.
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m.buffers[2 * i + 1]);
            glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(mesh.indexCount) * 2, mesh.indices, GL_STATIC_DRAW);
            // 3 + 3 + 4 + 2 floats are the 48 bytes of a vertex; the attributes begin at 0, 12, 24
            // and 40.
            const GLint sizes[4] = {3, 3, 4, 2};
            uintptr_t at = 0;
            for (GLuint a = 0; a < 4; ++a) {
                glEnableVertexAttribArray(a);
                glVertexAttribPointer(a, sizes[a], GL_FLOAT, GL_FALSE, 48, reinterpret_cast<const void*>(at));
                at += uintptr_t(sizes[a]) * 4;
            }
            m.indexCounts.push_back(mesh.indexCount);
        }
        // With no vertex array bound, later element bindings cannot change the last mesh's.
        glBindVertexArray(0);
        glGenFramebuffers(1, &m.fbo);
        glGenRenderbuffers(2, m.rb);
        glBindRenderbuffer(GL_RENDERBUFFER, m.rb[0]);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, GLsizei(sc.width), GLsizei(sc.height));
        glBindRenderbuffer(GL_RENDERBUFFER, m.rb[1]);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, GLsizei(sc.width), GLsizei(sc.height));
        glBindFramebuffer(GL_FRAMEBUFFER, m.fbo);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m.rb[0]);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, m.rb[1]);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, m.fbo);
    glViewport(0, 0, GLsizei(sc.width), GLsizei(sc.height));
    // Set on each call, as the device's draws or another benchmark may have changed them in
    // between.
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glClearColor(float(sc.clearColour >> 16 & 0xFF) / 255.0f, float(sc.clearColour >> 8 & 0xFF) / 255.0f,
                 float(sc.clearColour & 0xFF) / 255.0f, 1.0f);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glActiveTexture(GL_TEXTURE0);
    // No index of a program or texture that exists, so the first draw binds both.
    uint32_t program = UINT32_MAX, texture = UINT32_MAX;
    for (uint32_t i = 0; i < sc.drawCount; ++i) {
        const PlatGfxRawDraw& d = sc.draws[i];
        const Made::Loc& loc = m.locs[d.program];
        // Switches are made only when the program differs from the draw before, so the order of
        // the list decides how many there are. The values below belong to the program and are set
        // again at each switch.
        if (d.program != program) {
            program = d.program;
            glUseProgram(m.programs[program]);
            glUniformMatrix4fv(loc.view, 1, GL_FALSE, sc.view);
            glUniformMatrix4fv(loc.projection, 1, GL_FALSE, sc.projection);
            glUniform3fv(loc.ambient, 1, sc.ambient);
            glUniform3fv(loc.dir, 2, &sc.lightDir[0][0]);
            glUniform3fv(loc.colour, 2, &sc.lightColour[0][0]);
            glUniform2f(loc.fog, sc.fogStart, sc.fogEnd);
            glUniform3fv(loc.fogColour, 1, sc.fogColour);
        }
        if (d.texture != texture) {
            texture = d.texture;
            glBindTexture(GL_TEXTURE_2D, m.textures[texture]);
        }
        glUniformMatrix4fv(loc.world, 1, GL_FALSE, d.world);
        glBindVertexArray(m.vaos[d.mesh]);
        // The null pointer is offset 0 in the mesh's own index buffer; the indices are 16 bits
        // wide.
        glDrawElements(GL_TRIANGLES, GLsizei(m.indexCounts[d.mesh]), GL_UNSIGNED_SHORT, nullptr);
    }
    glFinish();
    glBindVertexArray(0);
    glUseProgram(0);
    glDisable(GL_DEPTH_TEST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}
