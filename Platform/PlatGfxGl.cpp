#include "Platform/PlatGfxGl.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "Platform/PlatDisplaySdl.h"

namespace {

// The surfaceless display lives for the process: terminating it unloads the
// driver modules, which leaves their allocations unattributable to leak checks.
EGLDisplay HeadlessDisplay(std::string* error) {
    static EGLDisplay display = EGL_NO_DISPLAY;
    static bool tried = false;
    if (!tried) {
        tried = true;
        EGLDisplay d = EGL_NO_DISPLAY;
        if (epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless"))
            d = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        EGLint major = 0, minor = 0;
        if (d != EGL_NO_DISPLAY && eglInitialize(d, &major, &minor))
            display = d;
    }
    if (display == EGL_NO_DISPLAY && error)
        *error = "no surfaceless EGL display";
    return display;
}

// How a device format lives in GL.
struct GlFormat {
    GLenum internal = 0, format = 0, type = 0;
    GLint swizzle[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
    enum Convert { None, A4L4, A8R3G3B2 } convert = None;
    bool compressed = false;
};

bool GlFormatOf(uint32_t f, GlFormat* g, bool renderTarget = false) {
    *g = {};
    auto set = [&](GLenum i, GLenum fo, GLenum t) {
        g->internal = i;
        g->format = fo;
        g->type = t;
    };
    auto swz = [&](GLint r, GLint gg, GLint b, GLint a) {
        g->swizzle[0] = r, g->swizzle[1] = gg, g->swizzle[2] = b, g->swizzle[3] = a;
    };
    switch (f) {
    case PLATGFX_FMT_A8R8G8B8:
        set(GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE);
        break;
    case PLATGFX_FMT_X8R8G8B8:
        set(GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE);
        swz(GL_RED, GL_GREEN, GL_BLUE, GL_ONE);
        break;
    case PLATGFX_FMT_R8G8B8:
        set(GL_RGBA8, GL_BGR, GL_UNSIGNED_BYTE);
        break;
    // Render targets in the small packed formats are kept RGBA8 inside: GL
    // renders to all of them then, and the round trip through 8 bits is
    // exact. Textures keep their own precision, as sampling sees it.
    case PLATGFX_FMT_R5G6B5:
        set(renderTarget ? GL_RGBA8 : GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5);
        break;
    case PLATGFX_FMT_X1R5G5B5:
        set(renderTarget ? GL_RGBA8 : GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV);
        swz(GL_RED, GL_GREEN, GL_BLUE, GL_ONE);
        break;
    case PLATGFX_FMT_A1R5G5B5:
        set(renderTarget ? GL_RGBA8 : GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV);
        break;
    case PLATGFX_FMT_A4R4G4B4:
        set(renderTarget ? GL_RGBA8 : GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV);
        break;
    case PLATGFX_FMT_X4R4G4B4:
        set(renderTarget ? GL_RGBA8 : GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV);
        swz(GL_RED, GL_GREEN, GL_BLUE, GL_ONE);
        break;
    case PLATGFX_FMT_R3G3B2:
        set(renderTarget ? GL_RGBA8 : GL_R3_G3_B2, GL_RGB, GL_UNSIGNED_BYTE_3_3_2);
        break;
    case PLATGFX_FMT_A8R3G3B2:
        set(GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE);
        g->convert = GlFormat::A8R3G3B2;
        break;
    case PLATGFX_FMT_A2R10G10B10:
        set(GL_RGB10_A2, GL_BGRA, GL_UNSIGNED_INT_2_10_10_10_REV);
        break;
    case PLATGFX_FMT_G16R16:
        set(GL_RG16, GL_RG, GL_UNSIGNED_SHORT);
        swz(GL_RED, GL_GREEN, GL_ONE, GL_ONE);
        break;
    case PLATGFX_FMT_L8:
        set(GL_R8, GL_RED, GL_UNSIGNED_BYTE);
        swz(GL_RED, GL_RED, GL_RED, GL_ONE);
        break;
    case PLATGFX_FMT_A8:
        set(GL_R8, GL_RED, GL_UNSIGNED_BYTE);
        swz(GL_ZERO, GL_ZERO, GL_ZERO, GL_RED);
        break;
    case PLATGFX_FMT_A8L8:
        set(GL_RG8, GL_RG, GL_UNSIGNED_BYTE);
        swz(GL_RED, GL_RED, GL_RED, GL_GREEN);
        break;
    case PLATGFX_FMT_A4L4:
        set(GL_RG8, GL_RG, GL_UNSIGNED_BYTE);
        swz(GL_RED, GL_RED, GL_RED, GL_GREEN);
        g->convert = GlFormat::A4L4;
        break;
    case PLATGFX_FMT_V8U8:
        set(GL_RG8_SNORM, GL_RG, GL_BYTE);
        swz(GL_RED, GL_GREEN, GL_ONE, GL_ONE);
        break;
    case PLATGFX_FMT_R32F:
        set(GL_R32F, GL_RED, GL_FLOAT);
        swz(GL_RED, GL_ONE, GL_ONE, GL_ONE);
        break;
    case PLATGFX_FMT_DXT1:
        g->internal = GL_COMPRESSED_RGBA_S3TC_DXT1_EXT;
        g->compressed = true;
        break;
    case PLATGFX_FMT_DXT2:  // premultiplied or not, the blocks decode alike
    case PLATGFX_FMT_DXT3:
        g->internal = GL_COMPRESSED_RGBA_S3TC_DXT3_EXT;
        g->compressed = true;
        break;
    case PLATGFX_FMT_DXT4:
    case PLATGFX_FMT_DXT5:
        g->internal = GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
        g->compressed = true;
        break;
    default:
        return false;
    }
    return true;
}

GLenum DepthInternal(uint32_t f) {
    return f == PLATGFX_FMT_D16 || f == PLATGFX_FMT_D16_LOCKABLE ? GL_DEPTH_COMPONENT16 : GL_DEPTH24_STENCIL8;
}

GLenum DepthAttachment(uint32_t f) {
    return DepthInternal(f) == GL_DEPTH24_STENCIL8 ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
}

// Sample count of a multisample type: 3 rounds up to 4, the non-maskable type takes 4.
GLsizei Samples(uint32_t type) {
    if (type == PLATGFX_MULTISAMPLE_NONE)
        return 0;
    if (type == PLATGFX_MULTISAMPLE_NONMASKABLE || type == 3)
        return 4;
    return GLsizei(type);
}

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

const char* kFetchFs = R"(#version 330 core
uniform sampler2D source;
uniform int level;
out vec4 colour;
void main() { colour = texelFetch(source, ivec2(gl_FragCoord.xy), level); }
)";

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
    bits[0] = bits[1] = bits[2] = 8;
}

}  // namespace

struct PlatGfxGlState {
    struct Surf {
        GLuint tex = 0, rb = 0;  // standalone surfaces only; levels live in their texture
        bool cpuNewer = true, gpuNewer = false, allocated = false;
    };
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    SDL_Window* window = nullptr;  // with a display: the render window and its context
    SDL_GLContext sdlContext = nullptr;
    PlatWnd wnd = 0;
    std::string renderer;
    PlatGfxFrame frame;
    std::unordered_map<const PlatGfxSurface*, Surf> surfs;
    std::unordered_map<const PlatGfxBaseTexture*, GLuint> textures;
    GLuint vao = 0, drawFbo = 0, readFbo = 0, presentProg = 0, fetchProg = 0, gammaTex = 0;
    GLint maxSamples = 4;

    // A thread has one current context across EGL and the window system's
    // GL: the other kind is released first.
    void Current() {
        if (sdlContext) {
            if (SDL_GL_GetCurrentContext() == sdlContext)
                return;
            ReleaseEgl();
            SDL_GL_MakeCurrent(window, sdlContext);
        } else {
            if (eglGetCurrentContext() == context)
                return;
            if (SDL_WasInit(SDL_INIT_VIDEO) && SDL_GL_GetCurrentContext())
                SDL_GL_MakeCurrent(SDL_GL_GetCurrentWindow(), nullptr);
            eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context);
        }
    }
    static void ReleaseEgl() {
        EGLDisplay d = eglGetCurrentDisplay();
        if (d != EGL_NO_DISPLAY)
            eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }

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
        glBindTexture(target, name);
        glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, GLint(t->GetLevelCount()) - 1);
        glTexParameteriv(target, GL_TEXTURE_SWIZZLE_RGBA, g.swizzle);
        glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST);
        glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        return name;
    }

    // GL storage for a standalone surface.
    Surf& Storage(const PlatGfxSurface* s) {
        Surf& st = surfs[s];
        if (st.allocated || s->Container())
            return st;
        st.allocated = true;
        const PlatGfxImage& img = s->Image();
        GLsizei samples = std::min<GLsizei>(Samples(s->MultiSample()), maxSamples);
        if (s->IsDepth() || samples) {
            glGenRenderbuffers(1, &st.rb);
            glBindRenderbuffer(GL_RENDERBUFFER, st.rb);
            GLenum internal = GL_RGBA8;
            GlFormat g;
            if (s->IsDepth())
                internal = DepthInternal(img.format);
            else if (GlFormatOf(img.format, &g, true) && !g.compressed)
                internal = g.internal;
            glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, internal, GLsizei(img.width),
                                             GLsizei(img.height));
            return st;
        }
        GlFormat g;
        glGenTextures(1, &st.tex);
        glBindTexture(GL_TEXTURE_2D, st.tex);
        if (GlFormatOf(img.format, &g, s->IsRenderTarget())) {
            if (g.compressed)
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
        return st;
    }

    // Attaches a colour surface (or a depth surface) to the bound framebuffer.
    void Attach(GLenum fbo, const PlatGfxSurface* s) {
        GLenum attachment = s->IsDepth() ? DepthAttachment(s->Image().format) : GL_COLOR_ATTACHMENT0;
        if (const PlatGfxBaseTexture* t = s->Container()) {
            GLenum tt = t->IsCube() ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + s->Face() : GL_TEXTURE_2D;
            glFramebufferTexture2D(fbo, attachment, tt, Texture(t), GLint(s->Level()));
            return;
        }
        Surf& st = Storage(s);
        if (st.rb)
            glFramebufferRenderbuffer(fbo, attachment, GL_RENDERBUFFER, st.rb);
        else
            glFramebufferTexture2D(fbo, attachment, GL_TEXTURE_2D, st.tex, 0);
    }

    // The CPU bytes into GL when they are newer.
    void Upload(const PlatGfxSurface* s) {
        Surf& st = Storage(s);
        if (!st.cpuNewer)
            return;
        st.cpuNewer = false;
        const PlatGfxImage& img = s->Image();
        GlFormat g;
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
        glBindTexture(bindTarget, name);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        // A level's first upload also specifies its storage.
        bool fresh = s->Container() && !st.allocated;
        st.allocated = true;
        if (g.compressed) {
            glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
            if (fresh)
                glCompressedTexImage2D(target, level, g.internal, GLsizei(img.width), GLsizei(img.height), 0,
                                       GLsizei(img.bytes.size()), img.bytes.data());
            else
                glCompressedTexSubImage2D(target, level, 0, 0, GLsizei(img.width), GLsizei(img.height), g.internal,
                                          GLsizei(img.bytes.size()), img.bytes.data());
            return;
        }
        const void* data = img.bytes.data();
        std::vector<uint8_t> converted;
        uint32_t bpp = PlatGfxFormatBytes(img.format);
        if (g.convert != GlFormat::None) {
            uint64_t n = uint64_t(img.width) * img.height;
            converted.resize(n * (g.convert == GlFormat::A4L4 ? 2 : 4));
            for (uint32_t y = 0; y < img.height; ++y)
                for (uint32_t x = 0; x < img.width; ++x) {
                    const uint8_t* p = &img.bytes[uint64_t(y) * img.pitch + uint64_t(x) * bpp];
                    uint64_t i = uint64_t(y) * img.width + x;
                    if (g.convert == GlFormat::A4L4) {
                        converted[i * 2] = uint8_t((p[0] & 0xF) * 17);
                        converted[i * 2 + 1] = uint8_t((p[0] >> 4) * 17);
                    } else {
                        uint8_t v = p[0];
                        converted[i * 4] = uint8_t((v & 3) * 85);
                        converted[i * 4 + 1] = uint8_t((((v >> 2) & 7) * 255 + 3) / 7);
                        converted[i * 4 + 2] = uint8_t((((v >> 5) & 7) * 255 + 3) / 7);
                        converted[i * 4 + 3] = p[1];
                    }
                }
            data = converted.data();
            glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        } else {
            glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(img.pitch / bpp));
        }
        if (fresh)
            glTexImage2D(target, level, GLint(g.internal), GLsizei(img.width), GLsizei(img.height), 0, g.format,
                         g.type, data);
        else
            glTexSubImage2D(target, level, 0, 0, GLsizei(img.width), GLsizei(img.height), g.format, g.type, data);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    }

    // GL's pixels into the CPU bytes, in the surface's own layout.
    void Download(const PlatGfxSurface* s) {
        Surf& st = Storage(s);
        if (!st.gpuNewer)
            return;
        st.gpuNewer = false;
        PlatGfxImage& img = const_cast<PlatGfxSurface*>(s)->Image();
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
            glBlitFramebuffer(0, 0, GLint(img.width), GLint(img.height), 0, 0, GLint(img.width),
                              GLint(img.height), GL_COLOR_BUFFER_BIT, GL_NEAREST);
            glBindFramebuffer(GL_READ_FRAMEBUFFER, resolveFbo);
        }
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        uint32_t bpp = PlatGfxFormatBytes(img.format);
        if (img.format == PLATGFX_FMT_R32F || img.format == PLATGFX_FMT_A2R10G10B10 ||
            img.format == PLATGFX_FMT_G16R16) {
            GlFormat g;
            GlFormatOf(img.format, &g);
            glPixelStorei(GL_PACK_ROW_LENGTH, GLint(img.pitch / bpp));
            glReadPixels(0, 0, GLsizei(img.width), GLsizei(img.height), g.format, g.type, img.bytes.data());
            glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        } else if (img.format == PLATGFX_FMT_A8R8G8B8 || img.format == PLATGFX_FMT_X8R8G8B8) {
            glPixelStorei(GL_PACK_ROW_LENGTH, GLint(img.pitch / 4));
            glReadPixels(0, 0, GLsizei(img.width), GLsizei(img.height), GL_BGRA, GL_UNSIGNED_BYTE, img.bytes.data());
            glPixelStorei(GL_PACK_ROW_LENGTH, 0);
            if (img.format == PLATGFX_FMT_X8R8G8B8)  // unused bits read back as ones
                for (uint32_t y = 0; y < img.height; ++y)
                    for (uint32_t x = 0; x < img.width; ++x)
                        img.bytes[uint64_t(y) * img.pitch + uint64_t(x) * 4 + 3] = 0xFF;
        } else {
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
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }

    void Forget(const PlatGfxSurface* s) {
        auto it = surfs.find(s);
        if (it == surfs.end())
            return;
        Current();
        if (it->second.tex)
            glDeleteTextures(1, &it->second.tex);
        if (it->second.rb)
            glDeleteRenderbuffers(1, &it->second.rb);
        surfs.erase(it);
    }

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
    }
};

PlatGfxGlExecutor::PlatGfxGlExecutor() : gl_(std::make_unique<PlatGfxGlState>()) {}

PlatGfxGlExecutor::~PlatGfxGlExecutor() {
    if (gl_->context == EGL_NO_CONTEXT && !gl_->sdlContext)
        return;
    gl_->FreeAll();
    GLuint fbos[] = {gl_->drawFbo, gl_->readFbo};
    glDeleteFramebuffers(2, fbos);
    glDeleteVertexArrays(1, &gl_->vao);
    glDeleteProgram(gl_->presentProg);
    glDeleteProgram(gl_->fetchProg);
    glDeleteTextures(1, &gl_->gammaTex);
    if (gl_->sdlContext) {
        SDL_GL_MakeCurrent(gl_->window, nullptr);
        SDL_GL_DeleteContext(gl_->sdlContext);
        return;
    }
    eglMakeCurrent(gl_->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(gl_->display, gl_->context);
}

std::unique_ptr<PlatGfxGlExecutor> PlatGfxGlExecutor::CreateHeadless(std::string* error) {
    EGLDisplay display = HeadlessDisplay(error);
    if (display == EGL_NO_DISPLAY)
        return nullptr;
    std::unique_ptr<PlatGfxGlExecutor> e(new PlatGfxGlExecutor());
    PlatGfxGlState& s = *e->gl_;
    s.display = display;
    // Rendering goes to framebuffer objects only, so no configuration is needed.
    EGLConfig config = EGL_NO_CONFIG_KHR;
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
    if (!e->Setup(error))
        return nullptr;
    return e;
}

std::unique_ptr<PlatGfxGlExecutor> PlatGfxGlExecutor::CreateForWindow(PlatWnd wnd, std::string* error) {
    SDL_Window* window = PlatWindowSdl(wnd);
    if (!window || !(SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL)) {
        if (error)
            *error = "the window is not an OpenGL display window";
        return nullptr;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    std::unique_ptr<PlatGfxGlExecutor> e(new PlatGfxGlExecutor());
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
    if (!e->Setup(error))
        return nullptr;
    return e;
}

bool PlatGfxGlExecutor::Setup(std::string* error) {
    PlatGfxGlState& s = *gl_;
    s.Current();
    if (!epoxy_has_gl_extension("GL_EXT_texture_compression_s3tc")) {
        if (error)
            *error = "the OpenGL driver lacks S3TC textures";
        return false;
    }
    s.renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    glGetIntegerv(GL_MAX_SAMPLES, &s.maxSamples);
    glGenVertexArrays(1, &s.vao);
    glGenFramebuffers(1, &s.drawFbo);
    glGenFramebuffers(1, &s.readFbo);
    s.presentProg = Compile(kFullScreenVs, kPresentFs);
    s.fetchProg = Compile(kFullScreenVs, kFetchFs);
    glGenTextures(1, &s.gammaTex);
    glBindTexture(GL_TEXTURE_2D, s.gammaTex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB16UI, 256, 1, 0, GL_RGB_INTEGER, GL_UNSIGNED_SHORT, nullptr);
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
const PlatGfxFrame& PlatGfxGlExecutor::Frame() const { return gl_->frame; }

void PlatGfxGlExecutor::Clear(PlatGfx9Device* device, uint32_t flags, uint32_t color, float z, uint32_t stencil,
                              const std::vector<PlatGfxRect>& regions) {
    PlatGfxGlState& s = *gl_;
    s.Current();
    glBindFramebuffer(GL_FRAMEBUFFER, s.drawFbo);
    glEnable(GL_SCISSOR_TEST);
    auto run = [&](PlatGfxSurface* target, GLbitfield bits) {
        s.Upload(target);
        s.Attach(GL_FRAMEBUFFER, target);
        GLenum buffer = target->IsDepth() ? GL_NONE : GL_COLOR_ATTACHMENT0;
        glDrawBuffers(1, &buffer);
        glReadBuffer(buffer);
        for (const PlatGfxRect& r : regions) {
            glScissor(r.left, r.top, r.right - r.left, r.bottom - r.top);
            glClear(bits);
        }
        // Detach so the next target's size alone decides.
        GLenum attachment = target->IsDepth() ? DepthAttachment(target->Image().format) : GL_COLOR_ATTACHMENT0;
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, attachment, GL_RENDERBUFFER, 0);
    };
    if ((flags & PLATGFX_CLEAR_TARGET) && device->RenderTarget()) {
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glClearColor(float(color >> 16 & 0xFF) / 255.0f, float(color >> 8 & 0xFF) / 255.0f,
                     float(color & 0xFF) / 255.0f, float(color >> 24) / 255.0f);
        run(device->RenderTarget(), GL_COLOR_BUFFER_BIT);
        s.Storage(device->RenderTarget()).gpuNewer = true;
    }
    if ((flags & (PLATGFX_CLEAR_ZBUFFER | PLATGFX_CLEAR_STENCIL)) && device->DepthStencil()) {
        GLbitfield bits = 0;
        if (flags & PLATGFX_CLEAR_ZBUFFER) {
            glDepthMask(GL_TRUE);
            glClearDepth(double(z));
            bits |= GL_DEPTH_BUFFER_BIT;
        }
        if (flags & PLATGFX_CLEAR_STENCIL) {
            glStencilMask(0xFF);
            glClearStencil(GLint(stencil & 0xFF));
            bits |= GL_STENCIL_BUFFER_BIT;
        }
        run(device->DepthStencil(), bits);
    }
    glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void PlatGfxGlExecutor::Present(PlatGfx9Device* device) {
    PlatGfxGlState& s = *gl_;
    PlatGfxSurface* bb = device->BackBuffer();
    if (!bb)
        return;
    s.Current();
    s.Upload(bb);
    const PlatGfxImage& img = bb->Image();
    GLsizei w = GLsizei(img.width), h = GLsizei(img.height);
    PlatGfxGlState::Surf& st = s.Storage(bb);
    GLuint source = st.tex, temp = 0, tempFbo = 0, frameTex = 0;
    if (st.rb) {  // resolve a multisampled back buffer
        glGenTextures(1, &temp);
        glBindTexture(GL_TEXTURE_2D, temp);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        glGenFramebuffers(1, &tempFbo);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, s.readFbo);
        glFramebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, st.rb);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, tempFbo);
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, temp, 0);
        glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        source = temp;
    }
    const PlatGfxGammaRamp& ramp = device->GammaRamp();
    uint16_t lut[256 * 3];
    for (int i = 0; i < 256; ++i) {
        lut[i * 3] = ramp.red[i];
        lut[i * 3 + 1] = ramp.green[i];
        lut[i * 3 + 2] = ramp.blue[i];
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, s.gammaTex);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 256, 1, GL_RGB_INTEGER, GL_UNSIGNED_SHORT, lut);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, source);

    // Headless: the frame goes into a texture of its own and is kept.
    glGenTextures(1, &frameTex);
    glBindTexture(GL_TEXTURE_2D, frameTex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, source);
    glBindFramebuffer(GL_FRAMEBUFFER, s.drawFbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, frameTex, 0);
    GLenum buffer = GL_COLOR_ATTACHMENT0;
    glDrawBuffers(1, &buffer);
    glViewport(0, 0, w, h);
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
    glUniform2f(glGetUniformLocation(s.presentProg, "scale"), 1.0f, 1.0f);
    glBindVertexArray(s.vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    PlatGfxFrame& f = s.frame;
    f.width = img.width;
    f.height = img.height;
    f.pixels.resize(uint64_t(w) * h);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glReadPixels(0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, f.pixels.data());
    for (GLsizei y = 0; y < h / 2; ++y)  // bottom-up on screen, top-down kept
        std::swap_ranges(f.pixels.begin() + int64_t(y) * w, f.pixels.begin() + int64_t(y + 1) * w,
                         f.pixels.begin() + int64_t(h - 1 - y) * w);
    if (s.window) {  // the same pass onto the window, then the swap
        int dw = 0, dh = 0;
        SDL_GL_GetDrawableSize(s.window, &dw, &dh);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(0, 0, dw, dh);
        glUniform2f(glGetUniformLocation(s.presentProg, "scale"), float(w) / float(std::max(dw, 1)),
                    float(h) / float(std::max(dh, 1)));
        glDrawArrays(GL_TRIANGLES, 0, 3);
        uint32_t interval = device->Params().presentationInterval;
        SDL_GL_SetSwapInterval(interval == PLATGFX_PRESENT_INTERVAL_IMMEDIATE ? 0 : 1);
        SDL_GL_SwapWindow(s.window);
    }
    glUseProgram(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteTextures(1, &frameTex);
    if (temp) {
        glDeleteTextures(1, &temp);
        glDeleteFramebuffers(1, &tempFbo);
    }
}

void PlatGfxGlExecutor::Reset(PlatGfx9Device*) {}

void PlatGfxGlExecutor::Released(PlatGfx9Device*, PlatGfxObject* object) {
    if (auto* t = dynamic_cast<PlatGfxBaseTexture*>(object)) {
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
    }
}

void PlatGfxGlExecutor::Reading(PlatGfx9Device*, PlatGfxSurface* surface) {
    auto it = gl_->surfs.find(surface);
    if (it == gl_->surfs.end() || !it->second.gpuNewer)
        return;
    gl_->Current();
    gl_->Download(surface);
}

void PlatGfxGlExecutor::Written(PlatGfx9Device*, PlatGfxSurface* surface) {
    PlatGfxGlState::Surf& st = gl_->surfs[surface];
    st.cpuNewer = true;
    st.gpuNewer = false;
}

void PlatGfxGlExecutor::Dropping(PlatGfx9Device*, PlatGfxSurface* surface) { gl_->Forget(surface); }

void PlatGfxGlExecutor::DeviceGone(PlatGfx9Device*) { gl_->FreeAll(); }

bool PlatGfxGlExecutor::FetchLevel(PlatGfx9Device*, PlatGfxBaseTexture* texture, uint32_t face, uint32_t level,
                                   std::vector<float>* rgba) {
    PlatGfxSurface* s = texture ? texture->Level(face, level) : nullptr;
    if (!s || texture->IsCube())
        return false;
    PlatGfxGlState& g = *gl_;
    Prepare(texture);
    const PlatGfxImage& img = s->Image();
    GLsizei w = GLsizei(img.width), h = GLsizei(img.height);
    GLuint target = 0;
    glGenTextures(1, &target);
    glBindTexture(GL_TEXTURE_2D, target);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, w, h, 0, GL_RGBA, GL_FLOAT, nullptr);
    glBindFramebuffer(GL_FRAMEBUFFER, g.drawFbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
    GLenum buffer = GL_COLOR_ATTACHMENT0;
    glDrawBuffers(1, &buffer);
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

void PlatGfxGlExecutor::Prepare(PlatGfxBaseTexture* texture) {
    gl_->Current();
    for (uint32_t f = 0; f < (texture->IsCube() ? 6u : 1u); ++f)
        for (uint32_t l = 0; l < texture->GetLevelCount(); ++l)
            gl_->Upload(texture->Level(f, l));
}

void PlatGfxGlExecutor::Finish() {
    gl_->Current();
    glFinish();
}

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
    glFinish();
}

void PlatGfxGlExecutor::RawClearAndRead(uint32_t width, uint32_t height, void* bgra) {
    gl_->Current();
    GLuint rb = 0, fbo = 0;
    glGenRenderbuffers(1, &rb);
    glBindRenderbuffer(GL_RENDERBUFFER, rb);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, GLsizei(width), GLsizei(height));
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glReadPixels(0, 0, GLsizei(width), GLsizei(height), GL_BGRA, GL_UNSIGNED_BYTE, bgra);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);
    glDeleteRenderbuffers(1, &rb);
}

PlatGfxAdapterConfig PlatGfxGlAdapter(const PlatGfxGlExecutor& executor) {
    PlatGfxAdapterConfig a = PlatGfxDefaultAdapter();
    std::snprintf(a.identifier.description, sizeof a.identifier.description, "%s", executor.Renderer().c_str());
    return a;
}
