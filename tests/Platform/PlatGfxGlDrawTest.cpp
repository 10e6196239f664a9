/*
 * Draws small scenes through the device on a headless GL executor, reads the target back and
 * compares pixels. Expected colours come from tables worked out in the tests, from the Oracle
 * helper, which takes a text description of the cases and returns lines of results, or from a
 * stored picture. The larger tests give each case one pixel, case i at column i % kSize and row i
 * / kSize, so one readback settles a whole table. The fixture supplies textures, quads and render
 * targets, and drops its references to them after each test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "GfxDrawFixture.h"
#include "GfxTestUtil.h"
#include "Platform/PlatGfxGl.h"
#include "Platform/PlatWindow.h"

namespace {

// Makes the executor on the first call and returns the same one afterwards. If creation fails, the
// failure is recorded by that first call alone; later calls return null without another message.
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

using gfxtest::Hex;
using gfxtest::HexText;
using gfxtest::Oracle;

// Largest channel difference of two ARGB colours.
int Diff(uint32_t a, uint32_t b) {
    // Takes the largest difference and not the sum: 0xFF102030 against 0xFF112230 differs by 1 and
    // 2, which gives 2. The shift binds tighter than the mask, and the casts to int let a
    // difference go negative before abs.
    int d = 0;
    for (int s = 0; s < 32; s += 8)
        d = std::max(d, std::abs(int(a >> s & 0xFF) - int(b >> s & 0xFF)));
    return d;
}

// The field order is the one kScreenFvf describes: position with rhw, diffuse, specular, then one
// pair of texture coordinates. Its size is passed as the stride, so a change here needs the same
// change in the format.
struct ScreenVertex {
    float x, y, z, rhw;
    uint32_t diffuse, specular;
    float u, v;
};
constexpr uint32_t kScreenFvf = PLATGFX_FVF_XYZRHW | PLATGFX_FVF_DIFFUSE | PLATGFX_FVF_SPECULAR | PlatGfxFvfTex(1);

// Render and stage states are passed as uint32_t, so a float state travels as its bit pattern:
// 1.0f becomes 0x3F800000, not 1.
uint32_t FloatBits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

// Adds drawing helpers to the shared GL fixture. Texture and AlphaTarget store what they create in
// the two lists, so a test must not release those objects itself; objects a test creates directly
// are its own to release unless it adds them to a list.
class PlatGfxGlDraw : public gfxtest::GlDrawFixture<gfxtest::Gfx9Shape> {
protected:
    PlatGfxGlDraw()
        : GlDrawFixture(Executor, "PlatGfxGlDrawTest", "draw", PLATGFX_PRESENTFLAG_LOCKABLE_BACKBUFFER) {}
    // The test's own references go first and the base fixture's teardown runs last. A test stopped
    // early by an ASSERT still gets here, so listed objects are released in that case too.
    void TearDown() override {
        for (PlatGfxBaseTexture* t : textures_)
            t->Release();
        for (PlatGfxSurface* t : surfaces_)
            t->Release();
        GlDrawFixture::TearDown();
    }

    // Creates a one-level texture and fills it row by row. The vector holds one 32-bit word a
    // texel whatever the format, at least w * h of them; formats of fewer bytes take the first
    // bytes of each word, so bpp must not exceed 4. Rows are placed by the locked pitch, which may
    // be wider than w * bpp.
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
        // Pixel centres lie on whole coordinates in Direct3D 9 screen space, so the half-pixel
        // shift puts the edges between pixels: 0 to 16 becomes -0.5 to 15.5 and covers pixels 0 to
        // 15. With u running from 0 to 1, pixel x then samples at (x + 0.5) / 16, the centre of
        // texel x.
        ScreenVertex v[4] = {{x0 - 0.5f, y0 - 0.5f, z, 1, diffuse, specular, 0, 0},
                             {x1 - 0.5f, y0 - 0.5f, z, 1, diffuse, specular, 1, 0},
                             {x0 - 0.5f, y1 - 0.5f, z, 1, diffuse, specular, 0, 1},
                             {x1 - 0.5f, y1 - 0.5f, z, 1, diffuse, specular, 1, 1}};
        dev_->SetFVF(kScreenFvf);
        EXPECT_EQ(dev_->DrawPrimitiveUP(PLATGFX_PT_TRIANGLESTRIP, 2, v, sizeof(ScreenVertex)), PLATGFX_OK);
    }
    // Covers exactly one pixel. The default specular has alpha 0xFF, which as a fog factor means
    // no fog, so the colour is unaffected unless a test passes its own specular.
    void Pixel(uint32_t x, uint32_t y, uint32_t diffuse, uint32_t specular = 0xFF000000) {
        Quad(float(x), float(y), float(x + 1), float(y + 1), diffuse, specular);
    }

    // The render target's pixels, ARGB.
    std::vector<uint32_t> ReadBack(PlatGfxSurface* target = nullptr) {
        // With no target given it reads the back buffer, whose reference from GetBackBuffer is
        // released at the end; a target passed in keeps its reference count. If the lock fails the
        // result is empty, so callers check the size before indexing.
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
            // Copies row by row because the locked pitch may be wider than the picture. The result
            // is packed, so pixel (x, y) is at y * width + x. It takes four bytes a pixel, so the
            // target needs a 32-bit format.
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
        // Tests that check alpha draw here because the back buffer reads back with alpha 0xFF. The
        // target stays current, so its pixels must be read with ReadBack(target): ReadBack()
        // without an argument would read the back buffer instead.
        PlatGfxSurface* rt = nullptr;
        EXPECT_EQ(dev_->CreateRenderTarget(kSize, kSize, PLATGFX_FMT_A8R8G8B8, 0, 0, 1, &rt, nullptr), PLATGFX_OK);
        EXPECT_EQ(dev_->SetRenderTarget(0, rt), PLATGFX_OK);
        surfaces_.push_back(rt);
        return rt;
    }

    // Sets the operation and arguments 1 and 2 for colour and alpha. Argument 0 and the result
    // register are left as they were, so tests of three-argument operations or of the temp
    // register set those themselves.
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
        // Stage 0 passes the diffuse colour and alpha unchanged, and disabling stage 1 ends the
        // chain there. A test that calls this can read its vertex colour directly as the drawn
        // colour.
        Stage(0, PLATGFX_TOP_SELECTARG1, PLATGFX_TA_DIFFUSE, 0, PLATGFX_TOP_SELECTARG1, PLATGFX_TA_DIFFUSE, 0);
        Stage(1, PLATGFX_TOP_DISABLE, 2, 1, PLATGFX_TOP_DISABLE, 2, 1);
        dev_->SetTexture(0, nullptr);
    }

    // One reference is held here for each entry, given up in TearDown. Tests that create mipmapped
    // or cube textures themselves push them here instead of releasing them.
    std::vector<PlatGfxBaseTexture*> textures_;
    std::vector<PlatGfxSurface*> surfaces_;
};

// Draws a 16 x 16 texture over 16 x 16 pixels and demands exact texels. Random neighbours make a
// shift of a single texel, or filtering between two, show up as a wrong colour.
TEST_F(PlatGfxGlDraw, ScreenQuadReadsTheTexelGridExactly) {
    std::vector<uint32_t> texels(16 * 16);
    std::mt19937 rng(7);
    // The alpha is forced to 0xFF because the back buffer reads back opaque; random alpha would
    // fail the exact comparison.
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
    // Pixels outside the quad must keep the clear colour, so an edge that spills over by one row
    // or column fails as well.
    for (uint32_t y = 0; y < kSize; ++y)
        for (uint32_t x = 0; x < kSize; ++x)
            ASSERT_EQ(HexText(px[y * kSize + x]), HexText(x < 16 && y < 16 ? texels[y * 16 + x] : 0xFF123456u))
                << x << "," << y;
}

// Every stage operation with every argument kind and modifier, one pixel a
// case, against the oracle's reading of the published definitions.
TEST_F(PlatGfxGlDraw, StageOperationsMatchTheOracle) {
    // The arrays are indexed by stage first. The last index of carg and aarg is the argument
    // number: slot 0 is ARG0, which the three-argument operations read, and slots 1 and 2 are ARG1
    // and ARG2.
    struct Case {
        uint32_t stages;
        uint32_t cop[2], carg[2][3], aop[2], aarg[2][3], result[2], texel[2];
        uint32_t diffuse, specular, factor;
    };
    std::vector<Case> cases;
    // The fixed seed gives the same cases on each run, so a case number in a failure message can
    // be looked up again.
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
            // The three arguments get three different kinds and three different modifiers. With op
            // 5 and k 1, m is 2: ARG1 is CURRENT with alpha replicate, ARG0 is TFACTOR with both
            // modifiers and ARG2 is TEXTURE with complement.
            uint32_t m = (op + k) % 4;
            {
                Case c{};
                c.stages = 1;
                c.cop[0] = op;
                c.carg[0][0] = kinds[(k + 2) % 5] | mods[(m + 1) % 4];
                c.carg[0][1] = kinds[k] | mods[m];
                c.carg[0][2] = kinds[(k + 1) % 5] | mods[(m + 3) % 4];
                // The dot product and the operations that mix alpha into colour are defined for
                // the colour channels only, so the alpha side falls back to a plain modulate for
                // them.
                c.aop[0] = op == PLATGFX_TOP_DOTPRODUCT3 || (op >= PLATGFX_TOP_MODULATEALPHA_ADDCOLOR &&
                                                                op <= PLATGFX_TOP_MODULATEINVCOLOR_ADDALPHA)
                               ? PLATGFX_TOP_MODULATE
                               : op;
                // Keeps the argument's source, in the low four bits, and the complement flag.
                // Alpha replicate is dropped, since an alpha argument reads alpha anyway.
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
        // 7 and 25 share no factor, so the twelve steps pick twelve different offsets (0, 7, 14,
        // 21, 3 and so on) from the 25 operations. The bump operations are swapped for modulate,
        // as they would alter the second stage's coordinates.
        Case c{};
        c.stages = 2;
        c.cop[0] = PLATGFX_TOP_SELECTARG1 + (i * 7) % 25;
        if (c.cop[0] == PLATGFX_TOP_BUMPENVMAP || c.cop[0] == PLATGFX_TOP_BUMPENVMAPLUMINANCE)
            c.cop[0] = PLATGFX_TOP_MODULATE;
        c.aop[0] = PLATGFX_TOP_ADD;
        c.carg[0][0] = PLATGFX_TA_TFACTOR, c.carg[0][1] = PLATGFX_TA_TEXTURE, c.carg[0][2] = PLATGFX_TA_DIFFUSE;
        c.aarg[0][0] = PLATGFX_TA_TFACTOR, c.aarg[0][1] = PLATGFX_TA_TEXTURE, c.aarg[0][2] = PLATGFX_TA_DIFFUSE;
        // Odd cases write the temp register and leave CURRENT as it was; even cases write CURRENT.
        // The second stage reads both, so a result sent to the wrong register changes the pixel.
        c.result[0] = i % 2 ? PLATGFX_TA_TEMP : PLATGFX_TA_CURRENT;
        // Both choices read all three arguments, so ARG0 matters in the second stage whichever is
        // picked. Every third case, from the first on, uses multiply-add.
        c.cop[1] = i % 3 ? PLATGFX_TOP_LERP : PLATGFX_TOP_MULTIPLYADD;
        c.aop[1] = PLATGFX_TOP_BLENDCURRENTALPHA;
        c.carg[1][0] = PLATGFX_TA_TEMP, c.carg[1][1] = PLATGFX_TA_CURRENT, c.carg[1][2] = PLATGFX_TA_TEXTURE;
        c.aarg[1][0] = PLATGFX_TA_TEMP, c.aarg[1][1] = PLATGFX_TA_TEMP, c.aarg[1][2] = PLATGFX_TA_TEXTURE;
        c.result[1] = PLATGFX_TA_CURRENT;
        c.texel[0] = colour(), c.texel[1] = colour();
        c.diffuse = colour(), c.specular = colour(), c.factor = colour();
        cases.push_back(c);
    }
    // One pixel is drawn a case, so the table must fit the target. Adding operations or argument
    // kinds counts against this limit.
    ASSERT_LE(cases.size(), kSize * kSize);

    std::string input;
    for (const Case& c : cases) {
        for (uint32_t s = 0; s < c.stages; ++s) {
            char t[160];
            // One line a case: per stage the colour operation, its three arguments, the alpha
            // operation, its three arguments, the result register and the texel in hex. " | "
            // separates the stages, and " ; " comes before diffuse, specular and factor. The
            // argument order is ARG0, ARG1, ARG2, as in the arrays.
            std::snprintf(t, sizeof t, "%s%u %u %u %u %u %u %u %u %u %08X", s ? " | " : "", c.cop[s], c.carg[s][0],
                          c.carg[s][1], c.carg[s][2], c.aop[s], c.aarg[s][0], c.aarg[s][1], c.aarg[s][2], c.result[s],
                          c.texel[s]);
            input += t;
        }
        input += " ; " + HexText(c.diffuse) + " " + HexText(c.specular) + " " + HexText(c.factor) + "\n";
    }
    std::vector<std::string> expect = Oracle("stages", input);
    // The reply is matched to the cases by position, so a missing or extra line would shift all
    // later comparisons.
    ASSERT_EQ(expect.size(), cases.size());

    // One texture per case and stage, drawn on one pixel each of a target with alpha.
    PlatGfxSurface* target = AlphaTarget();
    dev_->Clear(0, nullptr, PLATGFX_CLEAR_TARGET, 0, 1, 0);
    dev_->BeginScene();
    std::vector<PlatGfxTexture*> made;
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        // Both stages are visited even for a one-stage case, because the case before may have left
        // stage 1 running. Disabling its colour operation is enough to end the chain.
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
                // Set for each stage in use: a case that wrote to TEMP would otherwise pass that
                // choice on to the next one.
                dev_->SetTextureStageState(s, PLATGFX_TSS_RESULTARG, c.result[s]);
                // A 1 x 1 texture gives the case's texel wherever the coordinates fall, so
                // coordinates and filtering play no part in the result. The texture lives until
                // TearDown.
                dev_->SetTexture(s, Texture(1, 1, {c.texel[s]}));
            } else {
                dev_->SetTextureStageState(s, PLATGFX_TSS_COLOROP, PLATGFX_TOP_DISABLE);
            }
        }
        dev_->SetRenderState(PLATGFX_RS_TEXTUREFACTOR, c.factor);
        // The state is set before this call and the draw uses what is current at that moment, so
        // the states of the next case must not reach back to this pixel.
        Pixel(uint32_t(i % kSize), uint32_t(i / kSize), c.diffuse, c.specular);
    }
    dev_->EndScene();
    std::vector<uint32_t> px = ReadBack(target);
    ASSERT_EQ(px.size(), kSize * kSize);
    int worst = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        // A difference of 1 in a channel is accepted, as the GPU and the oracle may round the last
        // bit differently.
        uint32_t want = Hex(expect[i]);
        int d = Diff(px[i], want);
        worst = std::max(worst, d);
        EXPECT_LE(d, 1) << "case " << i << ": " << input.substr(0, 0) << HexText(px[i]) << " want " << HexText(want)
                        << " op " << cases[i].cop[0];
    }
    // Puts the largest difference into the test report, so drift within the tolerance is visible
    // before it becomes a failure.
    RecordProperty("worst", worst);
}

}  // namespace

namespace {

// Every source and destination factor with the add operation, and every
// operation: the blend of a drawn pixel over a cleared one.
TEST_F(PlatGfxGlDraw, BlendFactorsAndOperationsMatchTheOracle) {
    // Factors and the operation are the raw state values; s is the colour drawn and d the colour
    // the pixel is cleared to before it.
    struct Case {
        uint32_t src, dst, op, s, d;
    };
    std::vector<Case> cases;
    std::mt19937 rng(113);
    // Thins the 15 x 15 pairs without losing a factor: db == 1 brings every source factor and sb
    // == 2 every destination factor. For example 3/6 is kept because its sum is 9, while 3/5 with
    // sum 8 is dropped.
    for (uint32_t sb = 1; sb <= 15; ++sb)
        for (uint32_t db = 1; db <= 15; ++db)
            if ((sb + db) % 3 == 0 || sb == db || db == 1 || sb == 2)  // every factor on both sides
                cases.push_back({sb, db, 1, uint32_t(rng()), uint32_t(rng())});
    // Each operation meets four pairs: 5/6, 6/5, 7/6 and 8/5. Both factors of each pair depend on
    // alpha, which is why the target must store it.
    for (uint32_t op = 1; op <= 5; ++op)
        for (uint32_t k = 0; k < 4; ++k)
            cases.push_back({5 + k, 6 - k % 2, op, uint32_t(rng()), uint32_t(rng())});
    // The source and destination pairs the material blend modes use.
    const uint32_t modes[][2] = {{2, 1}, {2, 2}, {5, 2}, {2, 5}, {2, 4}, {5, 6}, {6, 5}, {3, 4},
                                 {4, 3}, {2, 6}, {6, 2}, {9, 1}, {9, 3}, {1, 4}, {1, 2}, {1, 1}};
    for (const auto& m : modes)
        cases.push_back({m[0], m[1], 1, uint32_t(rng()), uint32_t(rng())});
    ASSERT_LE(cases.size(), kSize * kSize);
    // The four channels differ, so a blend factor with swapped channels gives a wrong colour
    // instead of passing unnoticed.
    const uint32_t factor = 0x80C04020;
    std::string input;
    for (const Case& c : cases)
        input += std::to_string(c.src) + " " + std::to_string(c.dst) + " " + std::to_string(c.op) + " " +
                 HexText(c.s) + " " + HexText(c.d) + " " + HexText(factor) + "\n";
    std::vector<std::string> expect = Oracle("blend", input);
    ASSERT_EQ(expect.size(), cases.size());

    PlatGfxSurface* target = AlphaTarget();
    PlainStages();
    // Blending and the constant factor stay fixed for the whole run; the two factors and the
    // operation change for each case.
    dev_->SetRenderState(PLATGFX_RS_ALPHABLENDENABLE, 1);
    dev_->SetRenderState(PLATGFX_RS_BLENDFACTOR, factor);
    dev_->BeginScene();
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        int32_t x = int32_t(i % kSize), y = int32_t(i / kSize);
        PlatGfxRect r{x, y, x + 1, y + 1};
        // Clears just this case's pixel to its destination colour. It has to come before the draw,
        // which blends over what the clear left there, and the one-pixel rectangle keeps finished
        // cases intact.
        dev_->Clear(1, &r, PLATGFX_CLEAR_TARGET, c.d, 1, 0);
        dev_->SetRenderState(PLATGFX_RS_SRCBLEND, c.src);
        dev_->SetRenderState(PLATGFX_RS_DESTBLEND, c.dst);
        dev_->SetRenderState(PLATGFX_RS_BLENDOP, c.op);
        Pixel(uint32_t(x), uint32_t(y), c.s);
    }
    dev_->EndScene();
    std::vector<uint32_t> px = ReadBack(target);
    ASSERT_EQ(px.size(), kSize * kSize);
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_LE(Diff(px[i], Hex(expect[i])), 1) << "case " << i << " " << cases[i].src << "/" << cases[i].dst
                                                   << " op " << cases[i].op << ": " << HexText(px[i]) << " want "
                                                   << expect[i];
}

// Draws sent back to back carry only the states that changed since the
// last one; each must still see all of its own. The same pixels drawn with
// other work on GL between them (after which everything is sent again) come
// out the same.
TEST_F(PlatGfxGlDraw, BackToBackDrawsSeeTheirOwnStates) {
    // Random alpha is kept here, unlike in the texel grid test, because the target stores alpha.
    std::vector<uint32_t> texels(4 * 4);
    std::mt19937 rng(29);
    for (uint32_t& t : texels)
        t = rng();
    PlatGfxTexture* textures[2] = {Texture(4, 4, texels), nullptr};
    // The first texture already holds its copy of the texels, so the vector can be reversed and
    // used again. The two textures then differ, and a draw that keeps the wrong one bound is seen.
    std::reverse(texels.begin(), texels.end());
    textures[1] = Texture(4, 4, texels);
    PlatGfxSurface* target = AlphaTarget();
    // Draws the same 128 quads in both modes; the flag adds a Finish after each quad and changes
    // nothing else. The clear at the start makes the second run independent of the pixels the
    // first one left.
    auto draw = [&](bool apart) {
        dev_->Clear(0, nullptr, PLATGFX_CLEAR_TARGET, 0x40806040, 1, 0);
        dev_->BeginScene();
        // The states change at different rates, taken from separate bits of i and from i % 5, so
        // neighbouring draws differ in changing sets of states. From 3 to 4, for example, blending
        // goes off, the factors go from 5/6 to 2/2 and a texture comes in, while the filter and
        // write mask stay.
        for (uint32_t i = 0; i < 128; ++i) {
            dev_->SetRenderState(PLATGFX_RS_ALPHABLENDENABLE, i & 1);
            dev_->SetRenderState(PLATGFX_RS_SRCBLEND, i & 2 ? 5 : 2);
            dev_->SetRenderState(PLATGFX_RS_DESTBLEND, i & 2 ? 6 : 2);
            dev_->SetRenderState(PLATGFX_RS_COLORWRITEENABLE, i % 5 ? 0xF : 0x5);
            const bool textured = i & 4;
            // Bit 5 picks the texture, so it swaps every 32 draws. Between textured groups stage 0
            // has no texture, and the Stage call after this line switches to an operation that
            // does not read one.
            dev_->SetTexture(0, textured ? textures[i >> 5 & 1] : nullptr);
            Stage(0, textured ? PLATGFX_TOP_MODULATE : PLATGFX_TOP_SELECTARG1, PLATGFX_TA_DIFFUSE,
                  PLATGFX_TA_TEXTURE, PLATGFX_TOP_SELECTARG1, PLATGFX_TA_DIFFUSE, 0);
            const uint32_t filter = i & 8 ? PLATGFX_TEXF_LINEAR : PLATGFX_TEXF_POINT;
            dev_->SetSamplerState(0, PLATGFX_SAMP_MAGFILTER, filter);
            dev_->SetSamplerState(0, PLATGFX_SAMP_MINFILTER, filter);
            // No stage reads the texture factor here, yet it differs in every draw, so no two
            // neighbouring draws carry an identical set of states.
            dev_->SetRenderState(PLATGFX_RS_TEXTUREFACTOR, 0xFF000000u | i * 0x010203u);
            // Quads of 2 x 2 pixels, sixteen to a row. In odd rows they are three pixels wide and
            // overlap the next quad's first column, so the order of the draws shows in the picture
            // too.
            Quad(float(i % 16) * 2, float(i / 16) * 2, float(i % 16) * 2 + 2 + float(i & 16 ? 1 : 0),
                 float(i / 16) * 2 + 2, 0x10000000u * (i % 16) | (i * 0x020406u & 0xFFFFFF));
            if (apart)
                Executor()->Finish();
        }
        dev_->EndScene();
        return ReadBack(target);
    };
    const std::vector<uint32_t> together = draw(false), apart = draw(true);
    ASSERT_EQ(together.size(), kSize * kSize);
    // Guards against an empty pass: two pictures that are both blank would be equal, so the
    // picture must also hold more than 64 different colours.
    EXPECT_EQ(std::set<uint32_t>(together.begin(), together.end()).size() > 64, true);
    // The match is exact, with no tolerance: both pictures come from the same executor and the
    // same draws, so rounding gives no reason for a difference.
    for (size_t i = 0; i < together.size(); ++i)
        ASSERT_EQ(HexText(together[i]), HexText(apart[i])) << i % kSize << "," << i / kSize;
    PlainStages();
}

// Draws the eight alpha functions as rows and three alphas around the reference as columns, then
// one row of fogged pixels, and reads everything back once. Alphas of 0x7F, 0x80 and 0x81 against
// 0x80 tell strict comparisons from those that include equality.
TEST_F(PlatGfxGlDraw, AlphaTestAtTheReferenceEdgesAndFog) {
    PlainStages();
    const uint32_t ref = 0x80;
    dev_->Clear(0, nullptr, PLATGFX_CLEAR_TARGET, 0xFF000000, 1, 0);
    dev_->BeginScene();
    dev_->SetRenderState(PLATGFX_RS_ALPHATESTENABLE, 1);
    dev_->SetRenderState(PLATGFX_RS_ALPHAREF, ref);
    for (uint32_t f = 1; f <= 8; ++f) {
        dev_->SetRenderState(PLATGFX_RS_ALPHAFUNC, f);
        // Column k has alpha 0x7F + k with white colour, so a pixel that passes turns white and
        // one that is rejected stays black from the clear.
        for (uint32_t k = 0; k < 3; ++k)
            Pixel(k, f, (ref - 1 + k) << 24 | 0xFFFFFF);
    }
    // The alpha test goes off here so that the fog pixels below are decided by fog alone.
    dev_->SetRenderState(PLATGFX_RS_ALPHATESTENABLE, 0);
    // Fog from the specular alpha of screen vertices.
    std::mt19937 rng(28);
    std::string input;
    std::vector<uint32_t> colours, fogs, factors;
    dev_->SetRenderState(PLATGFX_RS_FOGENABLE, 1);
    // The first five factors are 0, 63, 127, 191 and 255, so both ends of the range are covered
    // whatever the random numbers give; the rest are random.
    for (uint32_t i = 0; i < 20; ++i) {
        uint32_t c = rng() | 0xFF000000u, fc = rng(), k = i < 5 ? i * 255 / 4 : rng() & 0xFF;
        colours.push_back(c), fogs.push_back(fc), factors.push_back(k);
        input += HexText(c) + " " + HexText(fc) + " " + std::to_string(k) + "\n";
        dev_->SetRenderState(PLATGFX_RS_FOGCOLOR, fc);
        // The factor goes into the specular alpha: 255 keeps the drawn colour and 0 gives the fog
        // colour. The specular colour itself is zero and adds nothing.
        Pixel(i, 20, c, k << 24);
    }
    dev_->EndScene();
    std::vector<uint32_t> px = ReadBack();
    for (uint32_t f = 1; f <= 8; ++f)
        for (uint32_t k = 0; k < 3; ++k) {
            int a = int(ref) - 1 + int(k), r = int(ref);
            // Indexed by the function's value, which starts at 1, so slot 0 is a filler. Inserting
            // or moving an entry would shift the meaning of the rest.
            bool pass[] = {false, false, a < r, a == r, a <= r, a > r, a != r, a >= r, true};
            EXPECT_EQ(px[f * kSize + k], pass[f] ? 0xFFFFFFFFu : 0xFF000000u) << "function " << f << " alpha " << a;
        }
    std::vector<std::string> expect = Oracle("fog", input);
    ASSERT_EQ(expect.size(), colours.size());
    // The back buffer reads back opaque, so the expected alpha is forced to 0xFF before comparing.
    for (uint32_t i = 0; i < colours.size(); ++i)
        EXPECT_LE(Diff(px[20 * kSize + i], Hex(expect[i]) | 0xFF000000u), 1)
            << "fog " << factors[i] << ": " << HexText(px[20 * kSize + i]) << " want " << expect[i];
}

// Clears depth to 0.5 and stencil to 5, then draws a grid for each test: functions as rows, values
// below, at and above the stored one as columns. Depth uses columns 0 to 2, stencil 10 to 12, and
// the stencil increment is checked at columns 19 to 21 of row 1.
TEST_F(PlatGfxGlDraw, DepthAndStencilFunctions) {
    PlainStages();
    dev_->Clear(0, nullptr, PLATGFX_CLEAR_TARGET | PLATGFX_CLEAR_ZBUFFER | PLATGFX_CLEAR_STENCIL, 0xFF000000, 0.5f, 5);
    dev_->BeginScene();
    dev_->SetRenderState(PLATGFX_RS_ZENABLE, 1);
    // With depth writes off the stored 0.5 stays what the clear put there, so each depth is
    // measured against the same value.
    dev_->SetRenderState(PLATGFX_RS_ZWRITEENABLE, 0);
    const float zs[] = {0.25f, 0.5f, 0.75f};
    for (uint32_t f = 1; f <= 8; ++f) {
        dev_->SetRenderState(PLATGFX_RS_ZFUNC, f);
        for (uint32_t k = 0; k < 3; ++k)
            Quad(float(k), float(f), float(k + 1), float(f + 1), 0xFFFFFFFF, 0xFF000000, zs[k]);
    }
    // The depth test is switched off so that the stencil alone decides the pixels from here on.
    dev_->SetRenderState(PLATGFX_RS_ZENABLE, 0);
    dev_->SetRenderState(PLATGFX_RS_STENCILENABLE, 1);
    for (uint32_t f = 1; f <= 8; ++f) {
        dev_->SetRenderState(PLATGFX_RS_STENCILFUNC, f);
        for (uint32_t k = 0; k < 3; ++k) {
            // The references are 4, 5 and 6 against the stored 5. The comparison reads reference
            // first, so "less" passes for 4 and not for 6.
            dev_->SetRenderState(PLATGFX_RS_STENCILREF, 4 + k);
            Pixel(10 + k, f, 0xFFFFFFFF);
        }
    }
    // Operations: increment where drawn, then only the incremented pixel passes EQUAL 6.
    dev_->SetRenderState(PLATGFX_RS_STENCILFUNC, PLATGFX_CMP_ALWAYS);
    dev_->SetRenderState(PLATGFX_RS_STENCILPASS, 4);  // increment, saturating
    // With colour writes off, this draw changes nothing but the stencil: pixel (20, 1) goes from 5
    // to 6 and stays black. Its colour later can therefore only come from the green quad.
    dev_->SetRenderState(PLATGFX_RS_COLORWRITEENABLE, 0);
    Pixel(20, 1, 0xFFFFFFFF);
    dev_->SetRenderState(PLATGFX_RS_COLORWRITEENABLE, 0xF);
    // Back to keeping the stencil on a pass, so that the checking draw does not change the values
    // it tests.
    dev_->SetRenderState(PLATGFX_RS_STENCILPASS, 1);
    dev_->SetRenderState(PLATGFX_RS_STENCILFUNC, PLATGFX_CMP_EQUAL);
    dev_->SetRenderState(PLATGFX_RS_STENCILREF, 6);
    // Covers pixels 19 to 21. The two outer ones still hold 5 and must stay black, which shows
    // that the increment touched its own pixel only.
    Quad(19, 1, 22, 2, 0xFF00FF00);
    dev_->EndScene();
    std::vector<uint32_t> px = ReadBack();
    for (uint32_t f = 1; f <= 8; ++f)
        for (uint32_t k = 0; k < 3; ++k) {
            // depth: the drawn z against the stored 0.5
            int z = int(k) - 1;
            bool dpass[] = {false, false, z < 0, z == 0, z <= 0, z > 0, z != 0, z >= 0, true};
            EXPECT_EQ(px[f * kSize + k], dpass[f] ? 0xFFFFFFFFu : 0xFF000000u) << "depth function " << f << " z " << zs[k];
            // stencil: the reference against the stored 5
            int r = int(k) + 4;
            bool spass[] = {false, false, r < 5, r == 5, r <= 5, r > 5, r != 5, r >= 5, true};
            EXPECT_EQ(px[f * kSize + 10 + k], spass[f] ? 0xFFFFFFFFu : 0xFF000000u) << "stencil function " << f
                                                                                    << " ref " << r;
        }
    EXPECT_EQ(HexText(px[kSize + 19]), "FF000000");
    EXPECT_EQ(HexText(px[kSize + 20]), "FF00FF00");
    EXPECT_EQ(HexText(px[kSize + 21]), "FF000000");
}

// A depth-only clear keeps the stencil however it came to be: a whole clear,
// a draw that changed it, a clear of a part.
TEST_F(PlatGfxGlDraw, DepthOnlyClearsKeepTheStencil) {
    PlainStages();
    // Passes 0 as the stencil value on purpose: if the depth clear also wrote the stencil, the
    // values 5, 6 and 9 would be lost and the marks below would not appear.
    auto depthOnly = [&] { EXPECT_EQ(dev_->Clear(0, nullptr, PLATGFX_CLEAR_ZBUFFER, 0, 1.0f, 0), PLATGFX_OK); };
    dev_->Clear(0, nullptr, PLATGFX_CLEAR_TARGET | PLATGFX_CLEAR_ZBUFFER | PLATGFX_CLEAR_STENCIL, 0xFF000000, 1.0f, 5);
    depthOnly();
    dev_->BeginScene();
    dev_->SetRenderState(PLATGFX_RS_ZENABLE, 0);
    dev_->SetRenderState(PLATGFX_RS_STENCILENABLE, 1);
    dev_->SetRenderState(PLATGFX_RS_STENCILFUNC, PLATGFX_CMP_ALWAYS);
    dev_->SetRenderState(PLATGFX_RS_STENCILPASS, 4);  // increment, saturating
    dev_->SetRenderState(PLATGFX_RS_COLORWRITEENABLE, 0);
    // Raises the stencil at (1, 1) from 5 to 6 without touching the colour, giving a value that
    // came from a draw and not from a clear.
    Pixel(1, 1, 0xFFFFFFFF);
    dev_->EndScene();
    depthOnly();
    const PlatGfxRect part{4, 0, 8, 8};
    // Sets stencil 9 in columns 4 to 7 of rows 0 to 7. The colour and depth arguments are ignored
    // here, as only the stencil flag is given.
    dev_->Clear(1, &part, PLATGFX_CLEAR_STENCIL, 0, 1.0f, 9);
    depthOnly();
    dev_->BeginScene();
    dev_->SetRenderState(PLATGFX_RS_COLORWRITEENABLE, 0xF);
    // The marks must leave the stencil alone: the incrementing operation still set from above
    // would turn a matched 5 into 6, and the next mark would then paint over it.
    dev_->SetRenderState(PLATGFX_RS_STENCILPASS, 1);
    dev_->SetRenderState(PLATGFX_RS_STENCILFUNC, PLATGFX_CMP_EQUAL);
    const std::pair<uint32_t, uint32_t> marks[] = {{5, 0xFFFF0000}, {6, 0xFF00FF00}, {9, 0xFF0000FF}};
    // Each quad covers the whole 8 x 8 area but colours just the pixels whose stencil equals its
    // reference, so the final picture is a map of the stencil values.
    for (const auto& [ref, colour] : marks) {
        dev_->SetRenderState(PLATGFX_RS_STENCILREF, ref);
        Quad(0, 0, 8, 8, colour);
    }
    dev_->EndScene();
    std::vector<uint32_t> px = ReadBack();
    // Samples each region: the plain clear at (0, 0), the incremented pixel at (1, 1) and the
    // cleared part at (5, 1). The last two checks take (4, 7) and (3, 7), on either side of the
    // part's left edge.
    EXPECT_EQ(HexText(px[0]), "FFFF0000");
    EXPECT_EQ(HexText(px[kSize + 1]), "FF00FF00");
    EXPECT_EQ(HexText(px[kSize + 5]), "FF0000FF");
    EXPECT_EQ(HexText(px[7 * kSize + 4]), "FF0000FF");
    EXPECT_EQ(HexText(px[7 * kSize + 3]), "FFFF0000");
}

// Clip space keeps depth 0 and 1 and cuts beyond; the platform's clockwise is
// the front; planes cut (with every transform the identity, world space is
// clip space).
TEST_F(PlatGfxGlDraw, DepthRangeWindingAndClipPlanes) {
    // The vertices here have no rhw, so they go through the transforms and the clipper, unlike the
    // screen-space quads of the other tests.
    PlainStages();
    struct V {
        float x, y, z;
        uint32_t c;
    };
    dev_->SetFVF(PLATGFX_FVF_XYZ | PLATGFX_FVF_DIFFUSE);
    dev_->Clear(0, nullptr, PLATGFX_CLEAR_TARGET, 0xFF000000, 1, 0);
    dev_->BeginScene();
    // Pixel column i spans clip x from -1 + i/16 to -1 + (i+1)/16.
    auto quad = [&](uint32_t column, float z, uint32_t colour) {
        // One column is 1/16 wide in clip space: column 3 runs from -0.8125 to -0.75. The quad
        // spans the full height, so any row free of later draws can be read for it.
        float x0 = -1.0f + float(column) / 16.0f, x1 = x0 + 1.0f / 16.0f;
        V v[4] = {{x0, 1, z, colour}, {x1, 1, z, colour}, {x0, -1, z, colour}, {x1, -1, z, colour}};
        EXPECT_EQ(dev_->DrawPrimitiveUP(PLATGFX_PT_TRIANGLESTRIP, 2, v, sizeof(V)), PLATGFX_OK);
    };
    // The first two depths lie on the limits and must be drawn; the other two lie just outside.
    // GL's own clip range of -1 to 1 would let -0.001 through, so that value shows whether the 0
    // to 1 range is in force.
    const float zs[] = {0.0f, 1.0f, -0.001f, 1.001f};
    for (uint32_t i = 0; i < 4; ++i)
        quad(i, zs[i], 0xFFFFFFFF);
    // Winding: clockwise on screen is drawn under the default culling, the other way is not.
    dev_->SetRenderState(PLATGFX_RS_CULLMODE, PLATGFX_CULL_CCW);
    V cw[3] = {{0.0f, 1, 0.5f, 0xFFFF0000}, {1, 1, 0.5f, 0xFFFF0000}, {0.0f, 0, 0.5f, 0xFFFF0000}};
    V ccw[3] = {{0.0f, 0, 0.5f, 0xFF00FF00}, {1, 0, 0.5f, 0xFF00FF00}, {0.0f, -1, 0.5f, 0xFF00FF00}};
    // As listed, the second triangle is clockwise like the first; swapping its last two corners
    // reverses it.
    std::swap(ccw[1], ccw[2]);
    dev_->DrawPrimitiveUP(PLATGFX_PT_TRIANGLELIST, 1, cw, sizeof(V));
    dev_->DrawPrimitiveUP(PLATGFX_PT_TRIANGLELIST, 1, ccw, sizeof(V));
    // Culling is turned off so that the band below can be lost to the clip plane alone.
    dev_->SetRenderState(PLATGFX_RS_CULLMODE, PLATGFX_CULL_NONE);
    // A plane x >= -0.5 + 4/16 in clip space keeps the right part of a quad.
    float plane[4] = {1, 0, 0, 0.5f - 4.0f / 16.0f};
    // The plane keeps points where x + 0.25 >= 0. Clip x of -0.25 is (-0.25 + 1) * 16 = 12, so
    // column 12 is the first one kept.
    dev_->SetClipPlane(0, plane);
    dev_->SetRenderState(PLATGFX_RS_CLIPPLANEENABLE, 1);
    V band[4] = {{-1, -0.5f, 0.5f, 0xFF0000FF}, {0, -0.5f, 0.5f, 0xFF0000FF}, {-1, -0.75f, 0.5f, 0xFF0000FF},
                 {0, -0.75f, 0.5f, 0xFF0000FF}};
    dev_->DrawPrimitiveUP(PLATGFX_PT_TRIANGLESTRIP, 2, band, sizeof(V));
    dev_->SetRenderState(PLATGFX_RS_CLIPPLANEENABLE, 0);
    dev_->EndScene();
    std::vector<uint32_t> px = ReadBack();
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(HexText(px[5 * kSize + i]), i < 2 ? "FFFFFFFF" : "FF000000") << "depth " << zs[i];
    // Row 2 and row 18 at column 17 lie well inside the two triangles, away from their edges, so
    // the result depends on winding and not on the fill rule.
    EXPECT_EQ(HexText(px[2 * kSize + 17]), "FFFF0000");  // clockwise, drawn (upper right)
    EXPECT_EQ(HexText(px[18 * kSize + 17]), "FF000000");  // counter-clockwise, culled
    // Rows 24..27 hold the band; x < 12 is cut by the plane.
    EXPECT_EQ(HexText(px[25 * kSize + 6]), "FF000000");
    // Columns 11 and 12 sit on either side of the plane's cut, so an error of one column fails.
    EXPECT_EQ(HexText(px[25 * kSize + 11]), "FF000000");
    EXPECT_EQ(HexText(px[25 * kSize + 12]), "FF0000FF");
    EXPECT_EQ(HexText(px[25 * kSize + 15]), "FF0000FF");
}

}  // namespace

namespace {

// One shader and its inputs. For a pixel shader v is the diffuse colour and t both the texture
// coordinates and the texel; for a vertex shader v arrives as the texture coordinate input v1. The
// body holds one instruction a line and leaves its result in r0.
struct ShaderCase {
    const char* kind;  // "vs" or "ps"
    std::vector<std::pair<uint32_t, std::array<float, 4>>> consts;
    std::array<float, 4> v, t;
    const char* body;
};

// Every vs_1_1 and ps_1_1 instruction writes its result as the colour; the
// pixel must be the interpreter's evaluation of the published definition.
TEST_F(PlatGfxGlDraw, ShaderInstructionsMatchTheInterpreter) {
    // These values are multiples of 0.2, and 0.2 * 255 is 51, so they survive the trip through
    // 8-bit colours and texels without rounding.
    const std::array<float, 4> v{0.2f, 0.4f, 0.6f, 0.8f};
    const std::array<float, 4> t{0.8f, 0.6f, 0.4f, 0.2f};
    const auto C = [](float x, float y, float z, float w) { return std::array<float, 4>{x, y, z, w}; };
    // The same constants serve both kinds of shader; c4 to c7 are also the rows of the matrix
    // instructions. They include negative values and values above 1, so modifiers and saturation
    // have something to act on.
    const std::vector<std::pair<uint32_t, std::array<float, 4>>> k = {
        {0, C(0.25f, 0.5f, 0.75f, 0.5f)}, {1, C(0.5f, 0.25f, 0.125f, 1.5f)}, {2, C(0.125f, 0.25f, 0.5f, -0.75f)},
        {3, C(0.5f, 0.25f, 0.0f, 2.0f)},  {4, C(0.1f, 0.2f, 0.3f, 0.4f)},    {5, C(0.4f, 0.3f, 0.2f, 0.1f)},
        {6, C(0.2f, 0.2f, 0.2f, 0.2f)},   {7, C(0.3f, 0.1f, 0.4f, 0.1f)}};
    auto vs = [&](const char* body) { return ShaderCase{"vs", k, v, t, body}; };
    auto ps = [&](const char* body) { return ShaderCase{"ps", k, v, t, body}; };
    // To add a case, leave the result in r0 and nothing else: the loop below adds the version
    // line, the vertex declarations and the copy to oD0. The number of cases is bounded by the
    // target, one pixel each.
    std::vector<ShaderCase> cases = {
        // One constant register a vs_1_1 instruction: the others come through r1 and r2.
        vs("mov r0, v1"), vs("mov r1, c1\nadd r0, c0, r1.wzyx"), vs("mov r1, c1\nsub r0, r1.w, c0"),
        vs("mov r1, c1\nmov r2, c2\nmad r0, c0, r1, r2"), vs("mov r2, c2\nmul r0, c0, -r2.w"),
        vs("rcp r0, c1.w"), vs("rsq r0, c3.w"), vs("mov r1, c1\ndp3 r0, c0, r1"),
        vs("mov r1, c1\ndp4 r0, c0, r1"), vs("mov r1, c1\nmin r0, c0, r1"), vs("mov r1, c1\nmax r0, c0, r1"),
        vs("mov r1, c1\nslt r0, c0, r1"), vs("mov r1, c1\nsge r0, c0, r1"), vs("exp r0, c2.w"),
        vs("log r0, c1.w"), vs("lit r0, c3"), vs("mov r1, c1\ndst r0, c0, r1"), vs("frc r0, c1.w"),
        vs("expp r0, c2.w"), vs("logp r0, c1.w"),
        vs("m4x4 r0, v1, c4"), vs("m4x3 r0.xyz, v1, c4\nmov r0.w, c0.w"), vs("m3x4 r0, v1, c4"),
        vs("m3x3 r0.xyz, v1, c4\nmov r0.w, c1.x"), vs("m3x2 r0.xy, v1, c4\nmov r0.zw, c0"),
        vs("def c9, 0.75, 0.5, 0.25, 1\nmov r0, c9"),
        vs("mov r0, c0\nmov r0.yw, c1.x"),
        // Relative reads: inside, and beyond either end of the 256 registers.
        vs("def c10, 3, 255, -4, 0\nmov a0.x, c10.x\nmov r0, c[a0.x + 1]"),
        vs("def c10, 3, 255, -4, 0\nmov a0.x, c10.y\nmov r0, c[a0.x + 5]"),
        vs("def c10, 3, 255, -4, 0\nmov a0.x, c10.z\nmov r0, c[a0.x + 2]"),
        ps("mov r0, v0"), ps("add r0, c0, c1"), ps("sub r0, c1, c0"), ps("mad r0, c0, c1, v0"),
        ps("mul r0, c0, v0"), ps("dp3 r0, c0, c1"), ps("lrp r0, c0, c1, v0"),
        ps("mov r0, c0\ncnd r0, r0.a, c1, v0"), ps("mov r0, c2\ncnd r0, r0.a, c1, v0"),
        ps("mov r0, c0_bias"), ps("mov r0, c0_bx2"), ps("mov r0, 1-c0"), ps("mov r0, c0_x2"),
        ps("add r0, -c0, c1_x2"), ps("mul_x2 r0, c0, v0"), ps("mul_x4 r0, c0, v0"), ps("mul_d2 r0, c1, v0"),
        ps("sub_sat r0, c0, c1"), ps("add r0, c3, c3"), ps("mov r0.rgb, c0\n+mov r0.a, c4"),
        ps("def c5, 0.5, 0.25, 1, 0\nmul r0, c5, v0"), ps("nop\nmov r0, v0"),
        ps("tex t0\nmov r0, t0"), 
        // texcoord gives (u, v, w, 1); the interpreter hands back what it is given.
        ShaderCase{"ps", k, v, {t[0], t[1], t[2], 1.0f}, "texcoord t0\nmov r0, t0"},
        ps("texkill t0\nmov r0, v0"),
        ps("tex t0\ntexbem t1, t0\nmov r0, t1"), ps("tex t0\ntexbeml t1, t0\nmov r0, t1"),
        ps("tex t0\ntexreg2ar t1, t0\nmov r0, t1"), ps("tex t0\ntexreg2gb t1, t0\nmov r0, t1"),
        ps("tex t0\ntexm3x2pad t1, t0\ntexm3x2tex t2, t0\nmov r0, t2"),
        ps("tex t0\ntexm3x3pad t1, t0\ntexm3x3pad t2, t0\ntexm3x3tex t3, t0\nmov r0, t3"),
        ps("tex t0\ntexm3x3pad t1, t0\ntexm3x3pad t2, t0\ntexm3x3spec t3, t0, c0\nmov r0, t3"),
        ps("tex t0\ntexm3x3pad t1, t0\ntexm3x3pad t2, t0\ntexm3x3vspec t3, t0\nmov r0, t3"),
        ps("tex t0\ntex t1\nmul r1, t0, t1\nmad r0, r1, c0, -v0"),
    };
    // The relative-read cases read c4, c260 and c-2: give c4 a distinct value.
    std::string input;
    // Builds one record a shader: its kind, the constants, the v and t inputs, then the program
    // text, closed by a line of dashes. The version line comes from the kind, "vs" becoming
    // "vs_1_1".
    for (const ShaderCase& c : cases) {
        input += std::string(c.kind) + "\n";
        for (const auto& [r, x] : c.consts)
            input += "c" + std::to_string(r) + " " + std::to_string(x[0]) + " " + std::to_string(x[1]) + " " +
                     std::to_string(x[2]) + " " + std::to_string(x[3]) + "\n";
        char vt[128];
        std::snprintf(vt, sizeof vt, "v %g %g %g %g\nt %g %g %g %g\n", double(c.v[0]), double(c.v[1]),
                      double(c.v[2]), double(c.v[3]), double(c.t[0]), double(c.t[1]), double(c.t[2]), double(c.t[3]));
        input += vt;
        input += std::string(c.kind) + "_1_1\n";
        // Definitions go first.
        std::string defs, body;
        std::istringstream lines(c.body);
        // The rfind at position 0 is a test for the prefix "def ". Such lines are collected apart
        // so that they stand before the dcl lines added below; for "def c9, ..." followed by "mov
        // r0, c9" the first line goes to defs and the second to body.
        for (std::string l; std::getline(lines, l);)
            (l.rfind("def ", 0) == 0 ? defs : body) += l + "\n";
        input += defs;
        if (c.kind[0] == 'v')
            input += "dcl_position v0\ndcl_texcoord v1\nmov oPos, v0\n";
        input += body;
        // A pixel shader's colour is r0 itself, while a vertex shader has to copy it to the
        // diffuse output to make it visible.
        if (c.kind[0] == 'v')
            input += "mov oD0, r0\n";
        input += "----\n";
    }
    std::vector<std::string> out = Oracle("shader", input);
    // The oracle answers with two lines a shader: the token words at 2 * i and the evaluated
    // colour at 2 * i + 1.
    ASSERT_EQ(out.size(), cases.size() * 2);

    // Clamps before rounding, as an 8-bit target does: -0.3 becomes 0, 1.5 becomes 255 and 0.5
    // becomes 128. The interpreter's unclamped results pass through this as well before they are
    // compared.
    auto byte = [](float f) { return uint32_t(std::lround(std::clamp(f, 0.0f, 1.0f) * 255.0f)); };
    auto argb = [&](const std::array<float, 4>& c) {
        return byte(c[3]) << 24 | byte(c[0]) << 16 | byte(c[1]) << 8 | byte(c[2]);
    };
    // A single texel of colour t, so the texture instructions that compute or shift coordinates
    // read the same colour wherever they land.
    PlatGfxTexture* tex = Texture(1, 1, {argb(t)});
    PlatGfxSurface* target = AlphaTarget();
    PlainStages();
    const float one = 1.0f, zero = 0.0f;
    for (uint32_t s = 0; s < 4; ++s) {  // luminance of texbeml: scale 0, offset 1
        dev_->SetTextureStageState(s, PLATGFX_TSS_BUMPENVLSCALE, FloatBits(zero));
        dev_->SetTextureStageState(s, PLATGFX_TSS_BUMPENVLOFFSET, FloatBits(one));
    }
    // Two groups of four floats, 32 bytes in all, which is the layout of each row of q below and
    // the stride passed with it.
    const PlatGfxVertexElement vsDecl[] = {{0, 0, PLATGFX_DECLTYPE_FLOAT4, 0, PLATGFX_DECLUSAGE_POSITION, 0},
                                           {0, 16, PLATGFX_DECLTYPE_FLOAT4, 0, PLATGFX_DECLUSAGE_TEXCOORD, 0},
                                           PLATGFX_DECL_END};
    PlatGfxVertexDeclaration* decl = nullptr;
    ASSERT_EQ(dev_->CreateVertexDeclaration(vsDecl, &decl), PLATGFX_OK);
    // Releases the declaration on any way out of the test; the ASSERTs in the loop return early
    // and would skip a plain Release at the end.
    std::unique_ptr<PlatGfxVertexDeclaration, void (*)(PlatGfxVertexDeclaration*)> hold(
        decl, [](PlatGfxVertexDeclaration* d) { d->Release(); });
    dev_->Clear(0, nullptr, PLATGFX_CLEAR_TARGET, 0, 1, 0);
    dev_->BeginScene();
    std::vector<std::array<float, 4>> want;
    for (size_t i = 0; i < cases.size(); ++i) {
        const ShaderCase& c = cases[i];
        // Both lines begin with a word that is not data, read into word and dropped: the first
        // line then has the tokens in hex, the second four floats.
        std::istringstream tok(out[2 * i]), exp(out[2 * i + 1]);
        std::string word;
        tok >> word;
        std::vector<uint32_t> tokens;
        while (tok >> word)
            tokens.push_back(Hex(word));
        std::array<float, 4> e{};
        exp >> word >> e[0] >> e[1] >> e[2] >> e[3];
        want.push_back(e);
        // Sent again for each case. Pixel shaders of this version have eight constant registers,
        // so higher numbers are held back from them.
        for (const auto& [r, x] : c.consts) {
            if (c.kind[0] == 'v')
                dev_->SetVertexShaderConstantF(r, x.data(), 1);
            else if (r < 8)
                dev_->SetPixelShaderConstantF(r, x.data(), 1);
        }
        uint32_t x = uint32_t(i % kSize), y = uint32_t(i / kSize);
        if (c.kind[0] == 'v') {
            PlatGfxVertexShader* shader = nullptr;
            ASSERT_EQ(dev_->CreateVertexShader(tokens.data(), &shader), PLATGFX_OK) << c.body;
            dev_->SetVertexShader(shader);
            dev_->SetVertexDeclaration(decl);
            // Clip coordinates of pixel (x, y).
            float x0 = float(x) / 16.0f - 1.0f, x1 = x0 + 1.0f / 16.0f, y0 = 1.0f - float(y) / 16.0f,
                  y1 = y0 - 1.0f / 16.0f;
            // A one-pixel quad in strip order. Position is already in clip space with w of 1,
            // since the shader passes v0 straight to oPos, and the same v at all corners leaves
            // nothing to interpolate.
            float q[4][8] = {{x0, y0, 0.5f, 1, c.v[0], c.v[1], c.v[2], c.v[3]},
                             {x1, y0, 0.5f, 1, c.v[0], c.v[1], c.v[2], c.v[3]},
                             {x0, y1, 0.5f, 1, c.v[0], c.v[1], c.v[2], c.v[3]},
                             {x1, y1, 0.5f, 1, c.v[0], c.v[1], c.v[2], c.v[3]}};
            EXPECT_EQ(dev_->DrawPrimitiveUP(PLATGFX_PT_TRIANGLESTRIP, 2, q, 32), PLATGFX_OK);
            // Unbound before the next case, which may be a pixel shader drawn with screen vertices
            // and without a vertex shader.
            dev_->SetVertexShader(nullptr);
            shader->Release();
        } else {
            PlatGfxPixelShader* shader = nullptr;
            ASSERT_EQ(dev_->CreatePixelShader(tokens.data(), &shader), PLATGFX_OK) << c.body;
            dev_->SetPixelShader(shader);
            // All four stages get the same texture, as the longest matrix sequences sample at
            // stage 3.
            for (uint32_t s = 0; s < 4; ++s)
                dev_->SetTexture(s, tex);
            // Screen vertices with the colour and four texture sets of four.
            float fx = float(x) - 0.5f, fy = float(y) - 0.5f;
            struct PV {
                float x, y, z, rhw;
                uint32_t diffuse;
                float t[4][4];
            } q[4];
            for (int n = 0; n < 4; ++n) {
                // Bit 0 of n picks the column and bit 1 the row, so n from 0 to 3 gives the
                // corners in strip order, from fx and fy, which already hold the half-pixel shift.
                q[n].x = fx + float(n & 1), q[n].y = fy + float(n >> 1), q[n].z = 0.5f, q[n].rhw = 1;
                q[n].diffuse = argb(c.v);
                for (int s = 0; s < 4; ++s)
                    std::memcpy(q[n].t[s], c.t.data(), 16);
            }
            // Each texture set has a two-bit size field from bit 16 up, and the value 2 stands for
            // four floats; 0xAA is that value four times. Without it the sets would count as two
            // floats each and the stride would not match.
            dev_->SetFVF(PLATGFX_FVF_XYZRHW | PLATGFX_FVF_DIFFUSE | PlatGfxFvfTex(4) | 0xAA0000u);
            EXPECT_EQ(dev_->DrawPrimitiveUP(PLATGFX_PT_TRIANGLESTRIP, 2, q, sizeof(PV)), PLATGFX_OK);
            dev_->SetPixelShader(nullptr);
            for (uint32_t s = 0; s < 4; ++s)
                dev_->SetTexture(s, nullptr);
            shader->Release();
        }
    }
    dev_->EndScene();
    std::vector<uint32_t> px = ReadBack(target);
    ASSERT_EQ(px.size(), kSize * kSize);
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_LE(Diff(px[i], argb(want[i])), 1) << cases[i].kind << " " << cases[i].body << ": " << HexText(px[i])
                                                 << " want " << HexText(argb(want[i]));
}

}  // namespace

namespace {

// Matches position with rhw plus diffuse, 20 bytes, and serves as the stride of the buffers below;
// any change must follow the vertex format used with it.
struct ColourVertex {
    float x, y, z, rhw;
    uint32_t c;
};

// Screen vertices of a quad over pixels [x0, x1) x [y0, y1), strip order.
void QuadVertices(ColourVertex* v, float x0, float y0, float x1, float y1, uint32_t c) {
    // Writes four vertices, so v needs room for four. As a triangle list the same quad is indices
    // 0, 1, 2 and 2, 1, 3.
    v[0] = {x0 - 0.5f, y0 - 0.5f, 0.5f, 1, c};
    v[1] = {x1 - 0.5f, y0 - 0.5f, 0.5f, 1, c};
    v[2] = {x0 - 0.5f, y1 - 0.5f, 0.5f, 1, c};
    v[3] = {x1 - 0.5f, y1 - 0.5f, 0.5f, 1, c};
}

// Draws from static and dynamic buffers and from user memory, each quad at its own place and in
// its own colour. Picking the wrong vertices therefore shows either as a missing quad or as colour
// where none belongs.
TEST_F(PlatGfxGlDraw, BuffersIndicesOffsetsAndDiscard) {
    PlainStages();
    const uint32_t fvf = PLATGFX_FVF_XYZRHW | PLATGFX_FVF_DIFFUSE;
    PlatGfxVertexBuffer* vb = nullptr;
    ASSERT_EQ(dev_->CreateVertexBuffer(12 * sizeof(ColourVertex), PLATGFX_USAGE_WRITEONLY, fvf, PLATGFX_POOL_MANAGED,
                                       &vb, nullptr),
              PLATGFX_OK);
    void* p = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, &p, 0), PLATGFX_OK);
    // Three quads of four vertices: red from vertex 0, green from 4, blue from 8. Red is never
    // drawn, so it appears only if an offset or base vertex is ignored.
    QuadVertices(static_cast<ColourVertex*>(p), 0, 0, 4, 4, 0xFFFF0000);
    QuadVertices(static_cast<ColourVertex*>(p) + 4, 4, 0, 8, 4, 0xFF00FF00);
    QuadVertices(static_cast<ColourVertex*>(p) + 8, 8, 0, 12, 4, 0xFF0000FF);
    vb->Unlock();
    PlatGfxIndexBuffer* ib = nullptr;
    ASSERT_EQ(dev_->CreateIndexBuffer(12, PLATGFX_USAGE_WRITEONLY, PLATGFX_FMT_INDEX16, PLATGFX_POOL_MANAGED, &ib,
                                      nullptr),
              PLATGFX_OK);
    ASSERT_EQ(ib->Lock(0, 0, &p, 0), PLATGFX_OK);
    const uint16_t idx[6] = {0, 1, 2, 2, 1, 3};
    std::memcpy(p, idx, sizeof idx);
    ib->Unlock();
    PlatGfxVertexBuffer* dyn = nullptr;
    ASSERT_EQ(dev_->CreateVertexBuffer(4 * sizeof(ColourVertex), PLATGFX_USAGE_DYNAMIC | PLATGFX_USAGE_WRITEONLY,
                                       fvf, PLATGFX_POOL_DEFAULT, &dyn, nullptr),
              PLATGFX_OK);

    dev_->Clear(0, nullptr, PLATGFX_CLEAR_TARGET, 0xFF000000, 1, 0);
    dev_->BeginScene();
    dev_->SetFVF(fvf);
    dev_->SetIndices(ib);
    // The second quad through the base vertex, the third through a stream offset; not the first.
    dev_->SetStreamSource(0, vb, 0, sizeof(ColourVertex));
    // The base vertex 4 is added to each index, so index 3 reads vertex 7, the last of the green
    // quad.
    EXPECT_EQ(dev_->DrawIndexedPrimitive(PLATGFX_PT_TRIANGLELIST, 4, 0, 4, 0, 2), PLATGFX_OK);
    // The offset counts bytes: 8 * 20 = 160, where the blue quad begins, and the draw itself still
    // starts at vertex 0.
    dev_->SetStreamSource(0, vb, 8 * sizeof(ColourVertex), sizeof(ColourVertex));
    EXPECT_EQ(dev_->DrawPrimitive(PLATGFX_PT_TRIANGLESTRIP, 0, 2), PLATGFX_OK);
    // A vertex buffer changed between draws: each draw sees the bytes it was given.
    const uint32_t colours[3] = {0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF};
    for (uint32_t i = 0; i < 3; ++i) {
        // The same buffer is rewritten right after a draw that used it. If a draw read its
        // vertices late, several would show the last quad's place and colour, and the earlier
        // places would stay black.
        ASSERT_EQ(dyn->Lock(0, 0, &p, PLATGFX_LOCK_DISCARD), PLATGFX_OK);
        QuadVertices(static_cast<ColourVertex*>(p), float(i * 4), 8, float(i * 4 + 4), 12, colours[i]);
        dyn->Unlock();
        dev_->SetStreamSource(0, dyn, 0, sizeof(ColourVertex));
        EXPECT_EQ(dev_->DrawPrimitive(PLATGFX_PT_TRIANGLESTRIP, 0, 2), PLATGFX_OK);
    }
    // 16-bit indices from user memory, and a line along row 20.
    ColourVertex user[4];
    QuadVertices(user, 0, 14, 4, 18, 0xFFFF00FF);
    EXPECT_EQ(dev_->DrawIndexedPrimitiveUP(PLATGFX_PT_TRIANGLELIST, 0, 4, 2, idx, PLATGFX_FMT_INDEX16, user,
                                           sizeof(ColourVertex)),
              PLATGFX_OK);
    // Whole coordinates are pixel centres, so y of 20 runs through the middle of row 20; the
    // checks on rows 19 and 21 catch a line that is shifted or too thick.
    ColourVertex line[2] = {{2, 20, 0.5f, 1, 0xFFFFFFFF}, {20, 20, 0.5f, 1, 0xFFFFFFFF}};
    EXPECT_EQ(dev_->DrawPrimitiveUP(PLATGFX_PT_LINELIST, 1, line, sizeof(ColourVertex)), PLATGFX_OK);
    // An index outside the given vertices is refused before anything reads them.
    const uint16_t bad[3] = {0, 1, 9};
    // Four vertices are given, so the valid indices are 0 to 3 and the 9 must be refused.
    EXPECT_EQ(dev_->DrawIndexedPrimitiveUP(PLATGFX_PT_TRIANGLELIST, 0, 4, 1, bad, PLATGFX_FMT_INDEX16, user,
                                           sizeof(ColourVertex)),
              PLATGFX_ERR_INVALIDCALL);
    dev_->EndScene();
    std::vector<uint32_t> px = ReadBack();
    // Still black, which shows that neither draw from the static buffer fell back to the red quad.
    EXPECT_EQ(HexText(px[1 * kSize + 1]), "FF000000");
    EXPECT_EQ(HexText(px[1 * kSize + 5]), "FF00FF00");
    EXPECT_EQ(HexText(px[1 * kSize + 9]), "FF0000FF");
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(px[9 * kSize + i * 4 + 1], colours[i]) << i;
    EXPECT_EQ(HexText(px[15 * kSize + 2]), "FFFF00FF");
    EXPECT_EQ(HexText(px[20 * kSize + 10]), "FFFFFFFF");
    EXPECT_EQ(HexText(px[21 * kSize + 10]), "FF000000");
    EXPECT_EQ(HexText(px[19 * kSize + 10]), "FF000000");
    // The bindings are cleared before the test gives up its references, so the device is not left
    // with these buffers as its current ones.
    dev_->SetStreamSource(0, nullptr, 0, 0);
    dev_->SetIndices(nullptr);
    vb->Release();
    ib->Release();
    dyn->Release();
}

TEST_F(PlatGfxGlDraw, ShortBuffersDrawNothingAndOpaqueTargetsKeepAlphaOne) {
    PlainStages();
    const uint32_t fvf = PLATGFX_FVF_XYZRHW | PLATGFX_FVF_DIFFUSE;
    PlatGfxVertexBuffer* vb = nullptr;
    ASSERT_EQ(dev_->CreateVertexBuffer(4 * sizeof(ColourVertex), PLATGFX_USAGE_WRITEONLY, fvf, PLATGFX_POOL_MANAGED,
                                       &vb, nullptr),
              PLATGFX_OK);
    void* p = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, &p, 0), PLATGFX_OK);
    QuadVertices(static_cast<ColourVertex*>(p), 0, 0, 8, 8, 0xFFFFFFFF);
    vb->Unlock();
    dev_->Clear(0, nullptr, PLATGFX_CLEAR_TARGET, 0xFF000000, 1, 0);
    dev_->BeginScene();
    dev_->SetFVF(fvf);
    // Four vertices from the second on: the last reaches past the buffer's end.
    dev_->SetStreamSource(0, vb, sizeof(ColourVertex), sizeof(ColourVertex));
    dev_->DrawPrimitive(PLATGFX_PT_TRIANGLESTRIP, 0, 2);
    // Alpha 0 written to an X8R8G8B8 target reads back, and blends, as 1:
    // source times destination alpha keeps the source.
    ColourVertex quad[4];
    QuadVertices(quad, 10, 0, 14, 4, 0x00FF8040);
    // Drawn without blending, so this sets the colour of the destination and offers it an alpha of
    // 0.
    EXPECT_EQ(dev_->DrawPrimitiveUP(PLATGFX_PT_TRIANGLESTRIP, 2, quad, sizeof(ColourVertex)), PLATGFX_OK);
    dev_->SetRenderState(PLATGFX_RS_ALPHABLENDENABLE, 1);
    dev_->SetRenderState(PLATGFX_RS_SRCBLEND, 7);   // destination alpha
    dev_->SetRenderState(PLATGFX_RS_DESTBLEND, 1);  // zero
    // Covers columns 10 and 11 of the earlier quad, leaving 12 and 13 as they were. Had the target
    // kept the alpha of 0, source times destination alpha would turn these pixels black.
    QuadVertices(quad, 10, 0, 12, 4, 0x00204080);
    EXPECT_EQ(dev_->DrawPrimitiveUP(PLATGFX_PT_TRIANGLESTRIP, 2, quad, sizeof(ColourVertex)), PLATGFX_OK);
    dev_->SetRenderState(PLATGFX_RS_ALPHABLENDENABLE, 0);
    dev_->EndScene();
    std::vector<uint32_t> px = ReadBack();
    // Looks at the 8 x 8 area the short draw would have covered: the first eight rows, skipping
    // columns from 8 on, where the other quads are.
    for (uint32_t i = 0; i < 8 * kSize; ++i) {
        if (i % kSize < 8) {
            ASSERT_EQ(HexText(px[i]), "FF000000") << i;
        }
    }
    EXPECT_EQ(HexText(px[1 * kSize + 13]), "FFFF8040");
    EXPECT_EQ(HexText(px[1 * kSize + 10]), "FF204080");
    dev_->SetStreamSource(0, nullptr, 0, 0);
    vb->Release();
}

// Declaration types reach a vertex shader as published: D3DCOLOR with its
// bytes B, G, R, A; UBYTE4 unnormalised.
TEST_F(PlatGfxGlDraw, DeclarationTypesReachTheShader) {
    // Sends the colour input to the diffuse output and the byte input to the specular output, then
    // draws twice, with the stage selecting one and then the other, to read both back as pixels.
    PlainStages();
    const PlatGfxVertexElement elements[] = {{0, 0, PLATGFX_DECLTYPE_FLOAT4, 0, PLATGFX_DECLUSAGE_POSITION, 0},
                                             {0, 16, PLATGFX_DECLTYPE_D3DCOLOR, 0, PLATGFX_DECLUSAGE_COLOR, 0},
                                             {0, 20, PLATGFX_DECLTYPE_UBYTE4, 0, PLATGFX_DECLUSAGE_BLENDINDICES, 0},
                                             PLATGFX_DECL_END};
    PlatGfxVertexDeclaration* decl = nullptr;
    ASSERT_EQ(dev_->CreateVertexDeclaration(elements, &decl), PLATGFX_OK);
    // The constant is 1/255. UBYTE4 reaches the shader as 0 to 255, so 0x50 arrives as 80 and the
    // multiply brings it to 80/255; unscaled, any value of 1 or more would saturate.
    std::string text = "vs\nc0 0.00392156886 0.00392156886 0.00392156886 0.00392156886\nvs_1_1\n"
                       "dcl_position v0\ndcl_color v1\ndcl_blendindices v2\nmov oPos, v0\nmov oD0, v1\n"
                       "mul oD1, v2, c0\n";
    std::vector<std::string> out = Oracle("shader", text);
    ASSERT_EQ(out.size(), 2u);
    std::istringstream tok(out[0]);
    std::string word;
    tok >> word;
    std::vector<uint32_t> tokens;
    while (tok >> word)
        tokens.push_back(Hex(word));
    PlatGfxVertexShader* vs = nullptr;
    ASSERT_EQ(dev_->CreateVertexShader(tokens.data(), &vs), PLATGFX_OK);
    // The c0 line in the text is for the interpreter; the device needs the constant set
    // separately.
    const float c0[4] = {1.0f / 255, 1.0f / 255, 1.0f / 255, 1.0f / 255};
    dev_->SetVertexShaderConstantF(0, c0, 1);
    struct V {
        float p[4];
        uint8_t colour[4], indices[4];
    } q[4];
    for (int n = 0; n < 4; ++n) {
        // The corners span the whole of clip space, so the quad fills the target and no clear is
        // needed before it.
        q[n].p[0] = n & 1 ? 1.0f : -1.0f, q[n].p[1] = n & 2 ? -1.0f : 1.0f, q[n].p[2] = 0.5f, q[n].p[3] = 1.0f;
        // The values differ in every byte, so any mix-up in order shows: the bytes 10 20 30 40
        // read as B, G, R, A make 0x40302010, while 50 60 70 80 taken as r, g, b, a make
        // 0x80506070.
        const uint8_t bgra[4] = {0x10, 0x20, 0x30, 0x40}, ub[4] = {0x50, 0x60, 0x70, 0x80};
        std::memcpy(q[n].colour, bgra, 4);
        std::memcpy(q[n].indices, ub, 4);
    }
    PlatGfxSurface* target = AlphaTarget();
    dev_->SetVertexDeclaration(decl);
    dev_->SetVertexShader(vs);
    dev_->BeginScene();
    // Diffuse, then specular selected by the stage.
    EXPECT_EQ(dev_->DrawPrimitiveUP(PLATGFX_PT_TRIANGLESTRIP, 2, q, sizeof(V)), PLATGFX_OK);
    // Read before the second draw, which covers the same pixels and would overwrite them.
    std::vector<uint32_t> first = ReadBack(target);
    Stage(0, PLATGFX_TOP_SELECTARG1, PLATGFX_TA_SPECULAR, 0, PLATGFX_TOP_SELECTARG1, PLATGFX_TA_SPECULAR, 0);
    EXPECT_EQ(dev_->DrawPrimitiveUP(PLATGFX_PT_TRIANGLESTRIP, 2, q, sizeof(V)), PLATGFX_OK);
    dev_->EndScene();
    std::vector<uint32_t> second = ReadBack(target);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(HexText(first[5 * kSize + 5]), "40302010");
    // oD1 = (0x50, 0x60, 0x70, 0x80) / 255 as r, g, b, a.
    EXPECT_EQ(HexText(second[5 * kSize + 5]), "80506070");
    dev_->SetVertexShader(nullptr);
    dev_->SetVertexDeclaration(nullptr);
    vs->Release();
    decl->Release();
}

// Puts one value at a time into otherwise valid stage states and checks both the error and the
// pass count. Each row names its state, so the expected error says which check answered.
TEST_F(PlatGfxGlDraw, ValidateDeviceAnswersFromTheCombinerLimits) {
    struct Case {
        uint32_t stage, type, value;
        PlatGfxResult want;
    } cases[] = {
        {0, PLATGFX_TSS_COLOROP, PLATGFX_TOP_LERP, PLATGFX_OK},
        {0, PLATGFX_TSS_COLOROP, 27, PLATGFX_ERR_UNSUPPORTEDCOLOROPERATION},
        {0, PLATGFX_TSS_ALPHAOP, 0, PLATGFX_ERR_UNSUPPORTEDALPHAOPERATION},
        {0, PLATGFX_TSS_COLORARG1, 6, PLATGFX_ERR_UNSUPPORTEDCOLORARG},
        {0, PLATGFX_TSS_ALPHAARG2, 0x40, PLATGFX_ERR_UNSUPPORTEDALPHAARG},
        {1, PLATGFX_TSS_ALPHAOP, 99, PLATGFX_OK},  // stage 1 is disabled: not looked at
    };
    for (const Case& c : cases) {
        dev_->SetTextureStageState(c.stage, c.type, c.value);
        // Starts at a value that is neither expected answer, so a call that leaves the count
        // untouched fails: accepted states must give 1 and refused ones 0.
        uint32_t passes = 7;
        EXPECT_EQ(dev_->ValidateDevice(&passes), c.want) << c.type << " = " << c.value;
        EXPECT_EQ(passes, c.want == PLATGFX_OK ? 1u : 0u);
        // Restores the state the row changed; otherwise its bad value would answer for the rows
        // after it. The alpha operation goes back to 2 on stage 0 and to 1 on stage 1.
        PlatGfxResult reset = dev_->SetTextureStageState(c.stage, c.type,
                                                          c.type == PLATGFX_TSS_COLOROP   ? PLATGFX_TOP_MODULATE
                                                          : c.type == PLATGFX_TSS_ALPHAOP ? (c.stage ? 1u : 2u)
                                                          : c.type == PLATGFX_TSS_ALPHAARG2 ? PLATGFX_TA_CURRENT
                                                                                            : PLATGFX_TA_TEXTURE);
        EXPECT_EQ(reset, PLATGFX_OK);
    }
    // Comes last because the filter is not restored: any later check in this test would fail on
    // it.
    dev_->SetSamplerState(0, PLATGFX_SAMP_MINFILTER, 7);
    uint32_t passes = 0;
    EXPECT_EQ(dev_->ValidateDevice(&passes), PLATGFX_ERR_UNSUPPORTEDTEXTUREFILTER);
}

}  // namespace

namespace {

// Turns the oracle's token line into words for CreateVertexShader. The first word is a label and
// is dropped; the rest are hex.
std::vector<uint32_t> Tokens(const std::string& oracleLine) {
    std::istringstream tok(oracleLine);
    std::string word;
    tok >> word;
    std::vector<uint32_t> tokens;
    while (tok >> word)
        tokens.push_back(Hex(word));
    return tokens;
}

// A lit, fogged, alpha-tested scene with two texture stages, held against its
// stored picture (within 2 a channel: drivers round differently) and against
// itself drawn again (byte for byte).
TEST_F(PlatGfxGlDraw, GoldenScene) {
    // Transforms by c0 to c3, takes the normal's dot product with c4, floors it at c5.x, scales by
    // c6 and adds c7. The texture coordinates go out twice, the second time scaled by c8, and v
    // also serves as the fog factor.
    const char* vsText =
        "vs\nvs_1_1\ndcl_position v0\ndcl_normal v1\ndcl_texcoord v2\n"
        "m4x4 oPos, v0, c0\ndp3 r0.x, v1, c4\nmax r0.x, r0.x, c5.x\nmul r1, r0.x, c6\nadd oD0, r1, c7\n"
        "mov oT0, v2\nmul oT1, v2, c8\nmov oFog.x, v2.y\n";
    std::vector<std::string> out = Oracle("shader", vsText);
    ASSERT_EQ(out.size(), 2u);
    std::vector<uint32_t> tokens = Tokens(out[0]);
    PlatGfxVertexShader* vs = nullptr;
    ASSERT_EQ(dev_->CreateVertexShader(tokens.data(), &vs), PLATGFX_OK);
    const PlatGfxVertexElement elements[] = {{0, 0, PLATGFX_DECLTYPE_FLOAT3, 0, PLATGFX_DECLUSAGE_POSITION, 0},
                                             {0, 12, PLATGFX_DECLTYPE_FLOAT3, 0, PLATGFX_DECLUSAGE_NORMAL, 0},
                                             {0, 24, PLATGFX_DECLTYPE_FLOAT2, 0, PLATGFX_DECLUSAGE_TEXCOORD, 0},
                                             PLATGFX_DECL_END};
    PlatGfxVertexDeclaration* decl = nullptr;
    ASSERT_EQ(dev_->CreateVertexDeclaration(elements, &decl), PLATGFX_OK);
    std::vector<uint32_t> checker(64), ramp(16);
    // The squares with an odd sum are opaque, the others have alpha 0x30. Modulating cannot raise
    // that, so the alpha test against 0x40 cuts those squares out, apart from the filtered
    // borders.
    for (uint32_t i = 0; i < 64; ++i)
        checker[i] = ((i % 8 + i / 8) & 1) ? 0xFFE0C080u : 0x30406080u;
    // Red rises by 16 a texel and green falls by 16, from 255 to 15, so each of the sixteen texels
    // has its own colour.
    for (uint32_t i = 0; i < 16; ++i)
        ramp[i] = 0xFF000000u | (i * 16) << 16 | (255 - i * 16) << 8 | 0x80;
    PlatGfxTexture* t0 = Texture(8, 8, checker);
    PlatGfxTexture* t1 = Texture(4, 4, ramp);
    // Four faces of a pyramid seen from above, each with its own normal.
    struct V {
        float p[3], n[3], t[2];
    };
    std::vector<V> tris;
    const float apex[3] = {0, 0, 0.25f};
    const float corners[4][2] = {{-0.9f, 0.9f}, {0.9f, 0.9f}, {0.9f, -0.9f}, {-0.9f, -0.9f}};
    for (int f = 0; f < 4; ++f) {
        const float* a = corners[f];
        // The index wraps, so the last face joins corner 3 back to corner 0.
        const float* b = corners[(f + 1) % 4];
        // Turns the base edge by a right angle, gives it a z of 1 and scales to length one. For
        // the first face the edge is (1.8, 0), so the normal is (0, 1.8, 1) / 2.06, about (0,
        // 0.87, 0.49), leaning out through the top.
        float nx = (a[1] - b[1]), ny = (b[0] - a[0]), len = std::sqrt(nx * nx + ny * ny + 1.0f);
        float n[3] = {nx / len, ny / len, 1.0f / len};
        auto vtx = [&](const float* p, float z) {
            // u runs from 0.15 to 2.85 across the base, so the checker repeats, while v stays
            // between 0.05 and 0.95 and is therefore a usable fog factor as well.
            return V{{p[0], p[1], z}, {n[0], n[1], n[2]}, {(p[0] + 1) * 1.5f, (1 - p[1]) * 0.5f}};
        };
        tris.push_back(vtx(apex, apex[2]));
        tris.push_back(vtx(a, 0.75f));
        tris.push_back(vtx(b, 0.75f));
    }
    // One row a register, c0 to c8. The first four form an identity matrix, so the positions above
    // are already clip coordinates.
    const float c[9][4] = {{1, 0, 0, 0},       {0, 1, 0, 0},        {0, 0, 1, 0},     {0, 0, 0, 1},
                           {0.3f, 0.5f, 0.8f, 0}, {0, 0, 0, 0}, {0.9f, 0.8f, 0.7f, 1}, {0.2f, 0.2f, 0.25f, 0.5f},
                           {2, 2, 1, 1}};
    // Sets all the states the scene varies by itself, so the second call repeats the first and the
    // two pictures can be compared exactly.
    auto draw = [&] {
        dev_->Clear(0, nullptr, PLATGFX_CLEAR_TARGET | PLATGFX_CLEAR_ZBUFFER, 0xFF102030, 1, 0);
        dev_->BeginScene();
        dev_->SetVertexShaderConstantF(0, &c[0][0], 9);
        dev_->SetVertexShader(vs);
        dev_->SetVertexDeclaration(decl);
        dev_->SetTexture(0, t0);
        dev_->SetTexture(1, t1);
        dev_->SetSamplerState(0, PLATGFX_SAMP_MINFILTER, PLATGFX_TEXF_LINEAR);
        dev_->SetSamplerState(0, PLATGFX_SAMP_MAGFILTER, PLATGFX_TEXF_LINEAR);
        dev_->SetSamplerState(1, PLATGFX_SAMP_ADDRESSU, PLATGFX_TADDRESS_CLAMP);
        dev_->SetSamplerState(1, PLATGFX_SAMP_ADDRESSV, PLATGFX_TADDRESS_MIRROR);
        Stage(0, PLATGFX_TOP_MODULATE, PLATGFX_TA_TEXTURE, PLATGFX_TA_DIFFUSE, PLATGFX_TOP_MODULATE, PLATGFX_TA_TEXTURE,
              PLATGFX_TA_DIFFUSE);
        Stage(1, PLATGFX_TOP_ADDSIGNED, PLATGFX_TA_CURRENT, PLATGFX_TA_TEXTURE, PLATGFX_TOP_SELECTARG1,
              PLATGFX_TA_CURRENT, 0);
        dev_->SetRenderState(PLATGFX_RS_ZENABLE, 1);
        dev_->SetRenderState(PLATGFX_RS_ZFUNC, PLATGFX_CMP_LESSEQUAL);
        dev_->SetRenderState(PLATGFX_RS_ALPHATESTENABLE, 1);
        dev_->SetRenderState(PLATGFX_RS_ALPHAFUNC, PLATGFX_CMP_GREATER);
        dev_->SetRenderState(PLATGFX_RS_ALPHAREF, 0x40);
        dev_->SetRenderState(PLATGFX_RS_FOGENABLE, 1);
        dev_->SetRenderState(PLATGFX_RS_FOGCOLOR, 0xFF406080);
        EXPECT_EQ(dev_->DrawPrimitiveUP(PLATGFX_PT_TRIANGLELIST, 4, tris.data(), sizeof(V)), PLATGFX_OK);
        dev_->EndScene();
        return ReadBack();
    };
    std::vector<uint32_t> first = draw(), second = draw();
    ASSERT_EQ(first.size(), kSize * kSize);
    EXPECT_TRUE(first == second);
    dev_->SetVertexShader(nullptr);
    dev_->SetVertexDeclaration(nullptr);
    vs->Release();
    decl->Release();

    std::string path = std::string(TL_TEST_SOURCE_DIR) + "/tests/Platform/PlatGfxGlDrawGolden.argb";
    // With the variable set, the picture just drawn replaces the stored one and the test counts as
    // skipped. GTEST_SKIP returns at once, so the shader and declaration are released before this
    // point. The file is the raw pixel words with no header, kSize * kSize * 4 bytes.
    if (std::getenv("TL_UPDATE_GOLDEN")) {
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(first.data()),
                                                    std::streamsize(first.size() * 4));
        GTEST_SKIP() << "stored " << path;
    }
    std::vector<uint32_t> stored(kSize * kSize);
    std::ifstream in(path, std::ios::binary);
    // A missing file and one that is too short both fail here, before the comparison could run on
    // zeros.
    ASSERT_TRUE(in.read(reinterpret_cast<char*>(stored.data()), std::streamsize(stored.size() * 4))) << path;
    int worst = 0;
    for (size_t i = 0; i < stored.size(); ++i)
        worst = std::max(worst, Diff(first[i], stored[i]));
    EXPECT_LE(worst, 2);
    // The scene shows what it is meant to: lit faces, fog, cut-out texels.
    std::set<uint32_t> distinct(first.begin(), first.end());
    // A stored picture of an empty scene would match an empty drawing; asking for more than 20
    // colours rules that out.
    EXPECT_GT(distinct.size(), 20u);
    EXPECT_EQ(HexText(first[0]), "FF102030");  // outside the pyramid
}

}  // namespace

namespace {

// Address modes over a 2 x 2 texture sampled from u = -1 to 3 on eight pixels
// (one texel a pixel), and the level a draw samples under SetLOD and the
// sampler's largest level.
TEST_F(PlatGfxGlDraw, SamplerAddressModesAndLevels) {
    const uint32_t A = 0xFFFF0000, B = 0xFF00FF00, X = 0xFF0000FF;
    // Both rows are A, B, so v does not matter and a pixel's colour tells which column of the
    // texture was read.
    PlatGfxTexture* t = Texture(2, 2, {A, B, A, B});
    Stage(0, PLATGFX_TOP_SELECTARG1, PLATGFX_TA_TEXTURE, 0, PLATGFX_TOP_SELECTARG1, PLATGFX_TA_TEXTURE, 0);
    dev_->SetTexture(0, t);
    dev_->SetSamplerState(0, PLATGFX_SAMP_BORDERCOLOR, X);
    dev_->SetFVF(kScreenFvf);
    dev_->Clear(0, nullptr, PLATGFX_CLEAR_TARGET, 0xFF000000, 1, 0);
    dev_->BeginScene();
    const uint32_t modes[] = {PLATGFX_TADDRESS_WRAP, PLATGFX_TADDRESS_CLAMP, PLATGFX_TADDRESS_MIRROR,
                              PLATGFX_TADDRESS_BORDER};
    for (uint32_t m = 0; m < 4; ++m) {
        dev_->SetSamplerState(0, PLATGFX_SAMP_ADDRESSU, modes[m]);
        // Mode m is drawn on row m. Across eight pixels u grows by 0.5 a pixel, one texel, so
        // pixel x samples at -1 + (x + 0.5) / 2, a texel centre.
        float y0 = float(m) - 0.5f, y1 = y0 + 1.0f;
        ScreenVertex v[4] = {{-0.5f, y0, 0.5f, 1, 0, 0, -1, 0.25f},
                             {7.5f, y0, 0.5f, 1, 0, 0, 3, 0.25f},
                             {-0.5f, y1, 0.5f, 1, 0, 0, -1, 0.25f},
                             {7.5f, y1, 0.5f, 1, 0, 0, 3, 0.25f}};
        EXPECT_EQ(dev_->DrawPrimitiveUP(PLATGFX_PT_TRIANGLESTRIP, 2, v, sizeof(ScreenVertex)), PLATGFX_OK);
    }
    // Back to wrapping, so that the border mode of the last row does not reach the mipmap quads.
    dev_->SetSamplerState(0, PLATGFX_SAMP_ADDRESSU, PLATGFX_TADDRESS_WRAP);
    // Two levels, red over green: the base level follows SetLOD, then the sampler's largest level.
    PlatGfxTexture* mip = nullptr;
    ASSERT_EQ(dev_->CreateTexture(2, 2, 2, 0, PLATGFX_FMT_A8R8G8B8, PLATGFX_POOL_MANAGED, &mip, nullptr), PLATGFX_OK);
    textures_.push_back(mip);
    // Level 0 is 2 x 2 in red and level 1 a single green texel, so the colour of a quad names the
    // level it was read from.
    for (uint32_t l = 0; l < 2; ++l) {
        PlatGfxLockedRect lr{};
        ASSERT_EQ(mip->LockRect(l, &lr, nullptr, 0), PLATGFX_OK);
        for (uint32_t y = 0; y < (l ? 1u : 2u); ++y)
            for (uint32_t x = 0; x < (l ? 1u : 2u); ++x)
                std::memcpy(static_cast<uint8_t*>(lr.bits) + y * uint32_t(lr.pitch) + x * 4, l ? &B : &A, 4);
        mip->UnlockRect(l);
    }
    dev_->SetTexture(0, mip);
    dev_->SetSamplerState(0, PLATGFX_SAMP_MIPFILTER, PLATGFX_TEXF_POINT);
    Quad(0, 5, 2, 7, 0xFFFFFFFF);
    // The quads are 2 x 2 pixels, the size of level 0, so nothing but the level settings can make
    // them green. SetLOD is put back to 0 before the third quad, which then tests the sampler
    // state alone.
    mip->SetLOD(1);
    Quad(2, 5, 4, 7, 0xFFFFFFFF);
    mip->SetLOD(0);
    dev_->SetSamplerState(0, PLATGFX_SAMP_MAXMIPLEVEL, 1);
    Quad(4, 5, 6, 7, 0xFFFFFFFF);
    dev_->EndScene();
    std::vector<uint32_t> px = ReadBack();
    // Rows follow the modes above. In the mirror row pixel 0 samples u = -0.75, which reflects to
    // 0.75 and gives B; pixel 4 samples 1.25, which also reflects to 0.75. In the border row only
    // pixels 2 and 3 lie inside 0 to 1.
    const uint32_t want[4][8] = {{A, B, A, B, A, B, A, B},
                                 {A, A, A, B, B, B, B, B},
                                 {B, A, A, B, B, A, A, B},
                                 {X, X, A, B, X, X, X, X}};
    for (uint32_t m = 0; m < 4; ++m)
        for (uint32_t x = 0; x < 8; ++x)
            EXPECT_EQ(HexText(px[m * kSize + x]), HexText(want[m][x])) << "mode " << modes[m] << " x " << x;
    EXPECT_EQ(HexText(px[5 * kSize + 0]), HexText(A));
    EXPECT_EQ(HexText(px[5 * kSize + 2]), HexText(B));
    EXPECT_EQ(HexText(px[5 * kSize + 4]), HexText(B));
}

// Each texel of each face, reached along the direction through its centre
// by the published cube-face table (major axis, then sc and tc).
TEST_F(PlatGfxGlDraw, CubeFacesSampleAlongTheirDirections) {
    PlatGfxCubeTexture* cube = nullptr;
    ASSERT_EQ(dev_->CreateCubeTexture(2, 1, 0, PLATGFX_FMT_A8R8G8B8, PLATGFX_POOL_MANAGED, &cube, nullptr), PLATGFX_OK);
    textures_.push_back(cube);
    // Puts the face in red and the texel in green, so all 24 colours differ and a wrong pixel
    // tells where it was read from. Face 2, texel (1, 1) gives red 90 and green 180, which is
    // 0xFF5AB433.
    auto colour = [](uint32_t face, uint32_t x, uint32_t y) {
        return 0xFF000000u | (face * 40 + 10) << 16 | (y * 2 + x) * 60 << 8 | 0x33;
    };
    for (uint32_t f = 0; f < 6; ++f) {
        PlatGfxLockedRect lr{};
        ASSERT_EQ(cube->LockRect(f, 0, &lr, nullptr, 0), PLATGFX_OK);
        for (uint32_t y = 0; y < 2; ++y)
            for (uint32_t x = 0; x < 2; ++x) {
                uint32_t c = colour(f, x, y);
                std::memcpy(static_cast<uint8_t*>(lr.bits) + y * uint32_t(lr.pitch) + x * 4, &c, 4);
            }
        ASSERT_EQ(cube->UnlockRect(f, 0), PLATGFX_OK);
    }
    struct CubeVertex {
        float x, y, z, rhw;
        float s, t, r;
    };
    dev_->SetFVF(PLATGFX_FVF_XYZRHW | PlatGfxFvfTex(1) | 1u << 16);  // set 0 has three coordinates
    Stage(0, PLATGFX_TOP_SELECTARG1, PLATGFX_TA_TEXTURE, 0, PLATGFX_TOP_SELECTARG1, PLATGFX_TA_TEXTURE, 0);
    Stage(1, PLATGFX_TOP_DISABLE, 2, 1, PLATGFX_TOP_DISABLE, 2, 1);
    dev_->SetTexture(0, cube);
    dev_->Clear(0, nullptr, PLATGFX_CLEAR_TARGET, 0xFF000000, 1, 0);
    dev_->BeginScene();
    for (uint32_t f = 0; f < 6; ++f)
        for (uint32_t y = 0; y < 2; ++y)
            for (uint32_t x = 0; x < 2; ++x) {
                // On a face, coordinates run from -1 to 1 around its centre, so the centres of two
                // texels lie at -0.5 and 0.5.
                float sc = x ? 0.5f : -0.5f, tc = y ? 0.5f : -0.5f;
                // The row is the face number, in the order +X, -X, +Y, -Y, +Z, -Z. The component
                // of size 1 is the largest, so it picks the face, and the other two place the
                // texel with the signs that face calls for.
                const float dirs[6][3] = {{1, -tc, -sc}, {-1, -tc, sc}, {sc, 1, tc},
                                          {sc, -1, -tc}, {sc, -tc, 1},  {-sc, -tc, -1}};
                const float* d = dirs[f];
                float px = float(f * 2 + x) - 0.5f, py = float(y) - 0.5f;
                // The four corners carry the same direction, so the whole pixel samples one point
                // of one face. Face f takes columns 2f and 2f + 1, with the texel rows as pixel
                // rows 0 and 1.
                CubeVertex v[4] = {{px, py, 0.5f, 1, d[0], d[1], d[2]},
                                   {px + 1, py, 0.5f, 1, d[0], d[1], d[2]},
                                   {px, py + 1, 0.5f, 1, d[0], d[1], d[2]},
                                   {px + 1, py + 1, 0.5f, 1, d[0], d[1], d[2]}};
                EXPECT_EQ(dev_->DrawPrimitiveUP(PLATGFX_PT_TRIANGLESTRIP, 2, v, sizeof(CubeVertex)), PLATGFX_OK);
            }
    dev_->EndScene();
    std::vector<uint32_t> px = ReadBack();
    for (uint32_t f = 0; f < 6; ++f)
        for (uint32_t y = 0; y < 2; ++y)
            for (uint32_t x = 0; x < 2; ++x)
                EXPECT_EQ(HexText(px[y * kSize + f * 2 + x]), HexText(colour(f, x, y)))
                    << "face " << f << " texel " << x << "," << y;
}

}  // namespace
