#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/PlatExec.h"
#include "Platform/PlatGfxGl.h"
#include "Platform/PlatWindow.h"

namespace {

void FailOnLeak(const std::string& text) { ADD_FAILURE() << text; }

PlatGfxGlExecutor* Executor() {
    static std::unique_ptr<PlatGfxGlExecutor> e = [] {
        std::string error;
        auto made = PlatGfxGlExecutor::CreateHeadless(&error);
        if (!made)
            ADD_FAILURE() << error;
        return made;
    }();
    return e.get();
}

std::string TempPath(const std::string& name) { return std::string(TL_TEST_BUILD_DIR) + "/gfxdraw_" + name; }

// Runs a program and gives its standard output; the exit code in *code.
std::string RunChild(const std::vector<std::string>& argv, int* code) {
    int error = 0;
    PlatChild* child = PlatChildStart(argv, &error);
    if (!child)
        return {};
    std::string out;
    char buf[4096];
    for (;;) {
        long n = PlatChildRead(child, PLAT_CHILD_OUTPUT, buf, sizeof buf, 60000);
        if (n <= 0)
            break;
        out.append(buf, size_t(n));
    }
    PlatChildWait(child, 60000, code);
    PlatChildClose(child);
    return out;
}

// The expected values of the outside oracle, one line each.
std::vector<std::string> Oracle(const std::string& mode, const std::string& input) {
    std::string file = TempPath(mode + ".txt");
    std::ofstream(file) << input;
    int code = -1;
    std::string out = RunChild({TL_TEST_PYTHON, std::string(TL_TEST_SOURCE_DIR) + "/tools/gfx/draworacle.py", mode, file},
                          &code);
    EXPECT_EQ(code, 0) << "oracle " << mode;
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    return lines;
}

uint32_t Hex(const std::string& s) { return uint32_t(std::stoul(s, nullptr, 16)); }

std::string HexText(uint32_t v) {
    char t[12];
    std::snprintf(t, sizeof t, "%08X", v);
    return t;
}

// Largest channel difference of two ARGB colours.
int Diff(uint32_t a, uint32_t b) {
    int d = 0;
    for (int s = 0; s < 32; s += 8)
        d = std::max(d, std::abs(int(a >> s & 0xFF) - int(b >> s & 0xFF)));
    return d;
}

struct ScreenVertex {
    float x, y, z, rhw;
    uint32_t diffuse, specular;
    float u, v;
};
constexpr uint32_t kScreenFvf = PLATGFX_FVF_XYZRHW | PLATGFX_FVF_DIFFUSE | PLATGFX_FVF_SPECULAR | PlatGfxFvfTex(1);

uint32_t FloatBits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

class PlatGfxGlDraw : public ::testing::Test {
protected:
    static constexpr uint32_t kSize = 32;
    void SetUp() override {
        ASSERT_NE(Executor(), nullptr);
        PlatGfxSystem sys = PlatGfxDefaultSystem();
        sys.adapters[0] = PlatGfxGlAdapter(*Executor());
        PlatGfxConfigure(sys);
        PlatGfxLogClear();
        oldLeak_ = PlatGfxSetLeakHandler(FailOnLeak);
        static bool registered = PlatWindowRegisterClass("PlatGfxGlDrawTest", PlatDefWindowProc);
        (void)registered;
        wnd_ = PlatWindowCreate("PlatGfxGlDrawTest", "draw");
        ASSERT_NE(wnd_, 0u);
        d3d_ = PlatGfxCreate9(PLATGFX_SDK_VERSION9);
        PlatGfxPresentParams p{};
        p.backBufferWidth = p.backBufferHeight = kSize;
        p.backBufferFormat = PLATGFX_FMT_X8R8G8B8;
        p.swapEffect = PLATGFX_SWAPEFFECT_DISCARD;
        p.deviceWindow = wnd_;
        p.windowed = 1;
        p.enableAutoDepthStencil = 1;
        p.autoDepthStencilFormat = PLATGFX_FMT_D24S8;
        p.flags = PLATGFX_PRESENTFLAG_LOCKABLE_BACKBUFFER;
        ASSERT_EQ(d3d_->CreateDevice(0, PLATGFX_DEVTYPE_HAL, wnd_, PLATGFX_CREATE_HARDWARE_VERTEXPROCESSING, &p, &dev_,
                                     Executor()),
                  PLATGFX_OK);
        sourcesSeen_ = Executor()->ProgramSources().size();
        dev_->SetRenderState(PLATGFX_RS_LIGHTING, 0);
        dev_->SetRenderState(PLATGFX_RS_CULLMODE, PLATGFX_CULL_NONE);
        dev_->SetRenderState(PLATGFX_RS_ZENABLE, 0);
    }
    void TearDown() override {
        for (PlatGfxBaseTexture* t : textures_)
            t->Release();
        for (PlatGfxSurface* t : surfaces_)
            t->Release();
        if (dev_)
            dev_->Release();
        if (d3d_)
            d3d_->Release();
        PlatWindowDestroy(wnd_);
        PlatGfxSetLeakHandler(oldLeak_);
        PlatGfxConfigure(PlatGfxDefaultSystem());
        ValidateNewSources();
    }

    // Every program text the test made also passes the reference GLSL compiler.
    void ValidateNewSources() {
        const std::vector<std::string>& src = Executor()->ProgramSources();
        if (src.size() <= sourcesSeen_)
            return;
        std::vector<std::string> argv{"glslangValidator"};
        for (size_t i = sourcesSeen_; i < src.size(); ++i) {
            argv.push_back(TempPath(std::to_string(i) + (i % 2 ? ".frag" : ".vert")));
            std::ofstream(argv.back()) << src[i];
        }
        int code = -1;
        std::string out = RunChild(argv, &code);
        EXPECT_EQ(code, 0) << out;
        for (size_t i = 1; i < argv.size(); ++i)
            std::remove(argv[i].c_str());
    }

    PlatGfxTexture* Texture(uint32_t w, uint32_t h, const std::vector<uint32_t>& argb,
                            uint32_t format = PLATGFX_FMT_A8R8G8B8) {
        PlatGfxTexture* t = nullptr;
        EXPECT_EQ(dev_->CreateTexture(w, h, 1, 0, format, PLATGFX_POOL_MANAGED, &t, nullptr), PLATGFX_OK);
        PlatGfxLockedRect lr{};
        EXPECT_EQ(t->LockRect(0, &lr, nullptr, 0), PLATGFX_OK);
        uint32_t bpp = PlatGfxFormatBytes(format);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                std::memcpy(static_cast<uint8_t*>(lr.bits) + y * uint32_t(lr.pitch) + x * bpp, &argb[y * w + x], bpp);
        t->UnlockRect(0);
        textures_.push_back(t);
        return t;
    }

    // A quad over pixels [x0, x1) x [y0, y1) of the target.
    void Quad(float x0, float y0, float x1, float y1, uint32_t diffuse, uint32_t specular = 0xFF000000,
              float z = 0.5f) {
        ScreenVertex v[4] = {{x0 - 0.5f, y0 - 0.5f, z, 1, diffuse, specular, 0, 0},
                             {x1 - 0.5f, y0 - 0.5f, z, 1, diffuse, specular, 1, 0},
                             {x0 - 0.5f, y1 - 0.5f, z, 1, diffuse, specular, 0, 1},
                             {x1 - 0.5f, y1 - 0.5f, z, 1, diffuse, specular, 1, 1}};
        dev_->SetFVF(kScreenFvf);
        EXPECT_EQ(dev_->DrawPrimitiveUP(PLATGFX_PT_TRIANGLESTRIP, 2, v, sizeof(ScreenVertex)), PLATGFX_OK);
    }
    void Pixel(uint32_t x, uint32_t y, uint32_t diffuse, uint32_t specular = 0xFF000000) {
        Quad(float(x), float(y), float(x + 1), float(y + 1), diffuse, specular);
    }

    // The render target's pixels, ARGB.
    std::vector<uint32_t> ReadBack(PlatGfxSurface* target = nullptr) {
        PlatGfxSurface* bb = target;
        if (!bb) {
            EXPECT_EQ(dev_->GetBackBuffer(0, 0, 0, &bb), PLATGFX_OK);
        }
        PlatGfxLockedRect lr{};
        std::vector<uint32_t> px;
        if (bb->LockRect(&lr, nullptr, PLATGFX_LOCK_READONLY) == PLATGFX_OK) {
            PlatGfxSurfaceDesc desc{};
            bb->GetDesc(&desc);
            px.resize(uint64_t(desc.width) * desc.height);
            for (uint32_t y = 0; y < desc.height; ++y)
                std::memcpy(&px[y * desc.width], static_cast<uint8_t*>(lr.bits) + y * uint32_t(lr.pitch), desc.width * 4);
            bb->UnlockRect();
        }
        if (!target)
            bb->Release();
        return px;
    }

    // A lockable A8R8G8B8 target made current; released with the fixture.
    PlatGfxSurface* AlphaTarget() {
        PlatGfxSurface* rt = nullptr;
        EXPECT_EQ(dev_->CreateRenderTarget(kSize, kSize, PLATGFX_FMT_A8R8G8B8, 0, 0, 1, &rt, nullptr), PLATGFX_OK);
        EXPECT_EQ(dev_->SetRenderTarget(0, rt), PLATGFX_OK);
        surfaces_.push_back(rt);
        return rt;
    }

    void Stage(uint32_t stage, uint32_t colorOp, uint32_t c1, uint32_t c2, uint32_t alphaOp, uint32_t a1, uint32_t a2) {
        dev_->SetTextureStageState(stage, PLATGFX_TSS_COLOROP, colorOp);
        dev_->SetTextureStageState(stage, PLATGFX_TSS_COLORARG1, c1);
        dev_->SetTextureStageState(stage, PLATGFX_TSS_COLORARG2, c2);
        dev_->SetTextureStageState(stage, PLATGFX_TSS_ALPHAOP, alphaOp);
        dev_->SetTextureStageState(stage, PLATGFX_TSS_ALPHAARG1, a1);
        dev_->SetTextureStageState(stage, PLATGFX_TSS_ALPHAARG2, a2);
    }
    // Diffuse straight through.
    void PlainStages() {
        Stage(0, PLATGFX_TOP_SELECTARG1, PLATGFX_TA_DIFFUSE, 0, PLATGFX_TOP_SELECTARG1, PLATGFX_TA_DIFFUSE, 0);
        Stage(1, PLATGFX_TOP_DISABLE, 2, 1, PLATGFX_TOP_DISABLE, 2, 1);
        dev_->SetTexture(0, nullptr);
    }

    PlatWnd wnd_ = 0;
    PlatGfx9* d3d_ = nullptr;
    PlatGfx9Device* dev_ = nullptr;
    PlatGfxLeakHandler oldLeak_ = nullptr;
    size_t sourcesSeen_ = 0;
    std::vector<PlatGfxBaseTexture*> textures_;
    std::vector<PlatGfxSurface*> surfaces_;
};

TEST_F(PlatGfxGlDraw, ScreenQuadReadsTheTexelGridExactly) {
    std::vector<uint32_t> texels(16 * 16);
    std::mt19937 rng(7);
    for (uint32_t& t : texels)
        t = rng() | 0xFF000000u;
    PlatGfxTexture* t = Texture(16, 16, texels);
    dev_->Clear(0, nullptr, PLATGFX_CLEAR_TARGET, 0xFF123456, 1, 0);
    dev_->BeginScene();
    dev_->SetTexture(0, t);
    Quad(0, 0, 16, 16, 0xFFFFFFFF);
    dev_->EndScene();
    std::vector<uint32_t> px = ReadBack();
    ASSERT_EQ(px.size(), kSize * kSize);
    for (uint32_t y = 0; y < kSize; ++y)
        for (uint32_t x = 0; x < kSize; ++x)
            ASSERT_EQ(HexText(px[y * kSize + x]), HexText(x < 16 && y < 16 ? texels[y * 16 + x] : 0xFF123456u))
                << x << "," << y;
}

// Every stage operation with every argument kind and modifier, one pixel a
// case, against the oracle's reading of the published definitions.
TEST_F(PlatGfxGlDraw, StageOperationsMatchTheOracle) {
    struct Case {
        uint32_t stages;
        uint32_t cop[2], carg[2][3], aop[2], aarg[2][3], result[2], texel[2];
        uint32_t diffuse, specular, factor;
    };
    std::vector<Case> cases;
    std::mt19937 rng(35);
    auto colour = [&] { return rng(); };
    const uint32_t kinds[] = {PLATGFX_TA_DIFFUSE, PLATGFX_TA_CURRENT, PLATGFX_TA_TEXTURE, PLATGFX_TA_TFACTOR,
                              PLATGFX_TA_SPECULAR};
    const uint32_t mods[] = {0, PLATGFX_TA_COMPLEMENT, PLATGFX_TA_ALPHAREPLICATE,
                             PLATGFX_TA_COMPLEMENT | PLATGFX_TA_ALPHAREPLICATE};
    for (uint32_t op = PLATGFX_TOP_SELECTARG1; op <= PLATGFX_TOP_LERP; ++op) {
        if (op == PLATGFX_TOP_BUMPENVMAP || op == PLATGFX_TOP_BUMPENVMAPLUMINANCE)
            continue;  // a bump stage changes the next stage's coordinates: its own case below
        // Each operation meets every argument kind; the modifiers turn over
        // so each kind meets each of them across the operations.
        for (uint32_t k = 0; k < 5; ++k) {
            uint32_t m = (op + k) % 4;
            {
                Case c{};
                c.stages = 1;
                c.cop[0] = op;
                c.carg[0][0] = kinds[(k + 2) % 5] | mods[(m + 1) % 4];
                c.carg[0][1] = kinds[k] | mods[m];
                c.carg[0][2] = kinds[(k + 1) % 5] | mods[(m + 3) % 4];
                c.aop[0] = op == PLATGFX_TOP_DOTPRODUCT3 || (op >= PLATGFX_TOP_MODULATEALPHA_ADDCOLOR &&
                                                                op <= PLATGFX_TOP_MODULATEINVCOLOR_ADDALPHA)
                               ? PLATGFX_TOP_MODULATE
                               : op;
                for (int a = 0; a < 3; ++a)
                    c.aarg[0][a] = (c.carg[0][a] & 0xF) | (c.carg[0][a] & PLATGFX_TA_COMPLEMENT);
                c.result[0] = PLATGFX_TA_CURRENT;
                c.texel[0] = colour();
                c.diffuse = colour(), c.specular = colour(), c.factor = colour();
                cases.push_back(c);
            }
        }
    }
    // Two stages: the first into temp or current, the second reading both.
    for (uint32_t i = 0; i < 12; ++i) {
        Case c{};
        c.stages = 2;
        c.cop[0] = PLATGFX_TOP_SELECTARG1 + (i * 7) % 25;
        if (c.cop[0] == PLATGFX_TOP_BUMPENVMAP || c.cop[0] == PLATGFX_TOP_BUMPENVMAPLUMINANCE)
            c.cop[0] = PLATGFX_TOP_MODULATE;
        c.aop[0] = PLATGFX_TOP_ADD;
        c.carg[0][0] = PLATGFX_TA_TFACTOR, c.carg[0][1] = PLATGFX_TA_TEXTURE, c.carg[0][2] = PLATGFX_TA_DIFFUSE;
        c.aarg[0][0] = PLATGFX_TA_TFACTOR, c.aarg[0][1] = PLATGFX_TA_TEXTURE, c.aarg[0][2] = PLATGFX_TA_DIFFUSE;
        c.result[0] = i % 2 ? PLATGFX_TA_TEMP : PLATGFX_TA_CURRENT;
        c.cop[1] = i % 3 ? PLATGFX_TOP_LERP : PLATGFX_TOP_MULTIPLYADD;
        c.aop[1] = PLATGFX_TOP_BLENDCURRENTALPHA;
        c.carg[1][0] = PLATGFX_TA_TEMP, c.carg[1][1] = PLATGFX_TA_CURRENT, c.carg[1][2] = PLATGFX_TA_TEXTURE;
        c.aarg[1][0] = PLATGFX_TA_TEMP, c.aarg[1][1] = PLATGFX_TA_TEMP, c.aarg[1][2] = PLATGFX_TA_TEXTURE;
        c.result[1] = PLATGFX_TA_CURRENT;
        c.texel[0] = colour(), c.texel[1] = colour();
        c.diffuse = colour(), c.specular = colour(), c.factor = colour();
        cases.push_back(c);
    }
    ASSERT_LE(cases.size(), kSize * kSize);

    std::string input;
    for (const Case& c : cases) {
        for (uint32_t s = 0; s < c.stages; ++s) {
            char t[160];
            std::snprintf(t, sizeof t, "%s%u %u %u %u %u %u %u %u %u %08X", s ? " | " : "", c.cop[s], c.carg[s][0],
                          c.carg[s][1], c.carg[s][2], c.aop[s], c.aarg[s][0], c.aarg[s][1], c.aarg[s][2], c.result[s],
                          c.texel[s]);
            input += t;
        }
        input += " ; " + HexText(c.diffuse) + " " + HexText(c.specular) + " " + HexText(c.factor) + "\n";
    }
    std::vector<std::string> expect = Oracle("stages", input);
    ASSERT_EQ(expect.size(), cases.size());

    // One texture per case and stage, drawn on one pixel each of a target with alpha.
    PlatGfxSurface* target = AlphaTarget();
    dev_->Clear(0, nullptr, PLATGFX_CLEAR_TARGET, 0, 1, 0);
    dev_->BeginScene();
    std::vector<PlatGfxTexture*> made;
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        for (uint32_t s = 0; s < 2; ++s) {
            if (s < c.stages) {
                dev_->SetTextureStageState(s, PLATGFX_TSS_COLOROP, c.cop[s]);
                dev_->SetTextureStageState(s, PLATGFX_TSS_ALPHAOP, c.aop[s]);
                const uint32_t ca[3] = {PLATGFX_TSS_COLORARG0, PLATGFX_TSS_COLORARG1, PLATGFX_TSS_COLORARG2};
                const uint32_t aa[3] = {PLATGFX_TSS_ALPHAARG0, PLATGFX_TSS_ALPHAARG1, PLATGFX_TSS_ALPHAARG2};
                for (int a = 0; a < 3; ++a) {
                    dev_->SetTextureStageState(s, ca[a], c.carg[s][a]);
                    dev_->SetTextureStageState(s, aa[a], c.aarg[s][a]);
                }
                dev_->SetTextureStageState(s, PLATGFX_TSS_RESULTARG, c.result[s]);
                dev_->SetTexture(s, Texture(1, 1, {c.texel[s]}));
            } else {
                dev_->SetTextureStageState(s, PLATGFX_TSS_COLOROP, PLATGFX_TOP_DISABLE);
            }
        }
        dev_->SetRenderState(PLATGFX_RS_TEXTUREFACTOR, c.factor);
        Pixel(uint32_t(i % kSize), uint32_t(i / kSize), c.diffuse, c.specular);
    }
    dev_->EndScene();
    std::vector<uint32_t> px = ReadBack(target);
    ASSERT_EQ(px.size(), kSize * kSize);
    int worst = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        uint32_t want = Hex(expect[i]);
        int d = Diff(px[i], want);
        worst = std::max(worst, d);
        EXPECT_LE(d, 1) << "case " << i << ": " << input.substr(0, 0) << HexText(px[i]) << " want " << HexText(want)
                        << " op " << cases[i].cop[0];
    }
    RecordProperty("worst", worst);
}

}  // namespace
