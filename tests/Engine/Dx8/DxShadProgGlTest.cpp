// Material passes on the OpenGL device of the older back end: every blend
// mode and the alpha-test variants drawn over a known background equal
// numpy's pixels (tools/gfx/dx8_blend_oracle.py) within 1 per channel.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "tests/Engine/Dx8/DxShadProgKit.h"

namespace {

constexpr u32 kEdge = 16;
using Texels = std::vector<u32>;  // kEdge x kEdge ARGB

// The field order has to match the vertex format given in Draw: four position floats, the diffuse
// colour, then one texture coordinate pair, 28 bytes in all. Moving or adding a field means
// changing that format too.
struct ScreenVertex {
    float x, y, z, rhw;
    u32 diffuse;
    float u, v;
};

class DxShadProgGl : public DxShadProgKit {
protected:
    void SetUp() override {
        ASSERT_NE(DxGlExecutor(), nullptr);
        Start(true);
        ASSERT_NE(dev_->device, nullptr);
    }
    // The textures go back before the kit destroys the device that made them.
    void TearDown() override {
        for (PlatGfxTexture* t : made_)
            t->Release();
        made_.clear();
        DxShadProgKit::TearDown();
    }
    // Takes two generator steps per texel: the first gives the 24 colour bits, the second the
    // alpha byte. seed_ runs on from call to call, so backgrounds and sources differ while a run
    // stays repeatable.
    Texels Random() {
        Texels t(kEdge * kEdge);
        for (u32& w : t) {
            seed_ = seed_ * 1103515245u + 12345u;
            const u32 rgb = seed_ >> 8 & 0xFFFFFF;
            seed_ = seed_ * 1103515245u + 12345u;
            w = (seed_ >> 16 & 0xFF) << 24 | rgb;
        }
        return t;
    }
    PlatGfxTexture* Upload(const Texels& t) {
        PlatGfxTexture* tex = nullptr;
        EXPECT_EQ(dev_->device->CreateTexture(kEdge, kEdge, 1, 0, PLATGFX_FMT_A8R8G8B8, PLATGFX_POOL_MANAGED, &tex),
                  PLATGFX_OK);
        PlatGfxLockedRect r{};
        EXPECT_EQ(tex->LockRect(0, &r, nullptr, 0), PLATGFX_OK);
        // Copied row by row because the pitch may be larger than the 64 bytes of a row.
        for (u32 y = 0; y < kEdge; ++y)
            std::memcpy(static_cast<u8*>(r.bits) + i64(y) * r.pitch, &t[y * kEdge], kEdge * 4);
        tex->UnlockRect(0);
        made_.push_back(tex);
        return tex;
    }
    // Twenty-four columns, 20 pixels apart, so 16-pixel tiles keep a 4-pixel gap; tile 25 starts
    // at (20, 20).
    static std::pair<u32, u32> Tile(u32 tile) { return {tile % 24 * 20, tile / 24 * 20}; }
    // Pass 0 of program `id` over tile `tile` with `texture` on stage 0.
    void Draw(u32 id, u32 tile, PlatGfxTexture* texture) {
        DxShadPassOut out{};
        ASSERT_EQ(DxShadSelectPass(dev_, id, 0, 0, &out), 1u);
        ASSERT_EQ(out.stages, 2u);
        auto& d = *dev_->device;
        d.SetTexture(0, texture);
        // The half-pixel shift puts texel centres on pixel centres under the Direct3D 8 raster
        // rule: pixel 0 lies 0.5 into a 16-wide quad, so u is 0.5/16, the middle of texel 0.
        // Without it the samples would fall on texel borders.
        const float x0 = float(Tile(tile).first) - 0.5f, y0 = float(Tile(tile).second) - 0.5f;
        const float x1 = x0 + kEdge, y1 = y0 + kEdge;
        const ScreenVertex v[4] = {{x0, y0, 0.5f, 1, 0xFFFFFFFF, 0, 0}, {x1, y0, 0.5f, 1, 0xFFFFFFFF, 1, 0},
                                   {x0, y1, 0.5f, 1, 0xFFFFFFFF, 0, 1}, {x1, y1, 0.5f, 1, 0xFFFFFFFF, 1, 1}};
        ASSERT_EQ(d.SetVertexShader(PLATGFX_FVF_XYZRHW | PLATGFX_FVF_DIFFUSE | PlatGfxFvfTex(1)), PLATGFX_OK);
        ASSERT_EQ(d.DrawPrimitiveUP(PLATGFX_PT_TRIANGLESTRIP, 2, v, sizeof(ScreenVertex)), PLATGFX_OK);
    }
    static std::string Hex(const Texels& t) {
        std::string out;
        char b[12];
        for (u32 w : t) {
            std::snprintf(b, sizeof b, out.empty() ? "%x" : ",%x", w);
            out += b;
        }
        return out;
    }
    static std::vector<std::string> Oracle(const std::vector<std::string>& requests) {
        const std::string in = DxScratch("in.txt"), out = DxScratch("out.txt");
        {
            // Closed at the end of this block, so the requests are written out before the script
            // starts.
            std::ofstream f(in);
            for (const std::string& r : requests)
                f << r << "\n";
        }
        const std::string cmd = std::string(TL_TEST_PYTHON) + " " + TL_TEST_SOURCE_DIR +
                                "/tools/gfx/dx8_blend_oracle.py < " + in + " > " + out;
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        std::vector<std::string> lines;
        std::ifstream f(out);
        for (std::string line; std::getline(f, line);)
            lines.push_back(line);
        EXPECT_EQ(lines.size(), requests.size());
        // Padded or cut to one line per request so the caller can index it; a lost answer is then
        // an empty line, which fails the stream check.
        lines.resize(requests.size());
        return lines;
    }

    u32 seed_ = 11;
    std::vector<PlatGfxTexture*> made_;
};

TEST_F(DxShadProgGl, BlendModesAndAlphaTestsOverAKnownBackground) {
    struct Case {
        i32 mode;
        u32 programFlags, stageFlags;
    };
    std::vector<Case> cases;
    for (i32 mode = 0; mode < 16; ++mode)
        cases.push_back({mode, 0, 0});
    // The high reference on the modes that test; the test asked for on
    // modes that do not test by themselves.
    for (i32 mode : {1, 2, 4, 5, 7, 8})
        cases.push_back({mode, 0, 0x40000});
    for (i32 mode : {3, 6, 9, 11, 12, 13, 15})
        cases.push_back({mode, 0x2, 0});
    cases.push_back({12, 0x2, 0x40000});

    // Kept clear of the ids 10 to 39 that the 30 cases take.
    constexpr u32 kBackground = 900;
    Mat(kBackground, {{{Rec(0x3, 0, 0), End(0)}}});
    ASSERT_EQ(DxDeviceOpenScene8(dev_), 0u);
    auto& d = *dev_->device;
    d.Clear(0, nullptr, PLATGFX_CLEAR_TARGET, 0xFF000000, 1.0f, 0);
    // Both quads of a tile lie at z 0.5; with the depth test off the second can't be rejected.
    d.SetRenderState(PLATGFX_RS_ZENABLE, 0);
    std::vector<std::string> requests;
    for (u32 i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const Texels background = Random(), source = Random();
        Draw(kBackground, i, Upload(background));
        Mat(10 + i, {{{Rec(0x3, 0, 0, c.stageFlags), End(c.mode)}}}, c.programFlags);
        Draw(10 + i, i, Upload(source));
        char head[64];
        // The oracle is told about the high reference as 0 or 1, not by the flag's own bit.
        std::snprintf(head, sizeof head, "draw %d %u %u ", c.mode, c.programFlags, c.stageFlags ? 1u : 0u);
        requests.push_back(head + Hex(source) + " " + Hex(background));
    }
    EXPECT_EQ(Word(0, GR_DDI_PRESENT, 0), 0u);
    const PlatGfxFrame& frame = DxGlExecutor()->Frame();
    const std::vector<std::string> want = Oracle(requests);
    for (u32 i = 0; i < cases.size(); ++i) {
        std::istringstream in(want[i]);
        u32 wrong = 0;
        for (u32 y = 0; y < kEdge; ++y)
            for (u32 x = 0; x < kEdge; ++x) {
                u32 w = 0;
                in >> std::hex >> w;
                const u32 got = frame.pixels[(Tile(i).second + y) * frame.width + Tile(i).first + x];
                bool bad = false;
                // Shifts 0, 8 and 16 cover blue, green and red; alpha isn't compared.
                for (u32 sh = 0; sh < 24; sh += 8)
                    bad |= std::abs(i32(w >> sh & 0xFF) - i32(got >> sh & 0xFF)) > 1;
                // wrong counts every bad pixel, but at most three per case are printed.
                if (bad && wrong++ < 3)
                    ADD_FAILURE() << "mode " << cases[i].mode << " flags " << cases[i].programFlags << "/"
                                  << cases[i].stageFlags << " at " << x << "," << y << " want " << std::hex << w
                                  << " got " << (got & 0xFFFFFF);
            }
        // False when the line held fewer than 256 readable numbers.
        EXPECT_TRUE(in) << i;
        EXPECT_EQ(wrong, 0u) << "case " << i;
    }
}

}  // namespace
