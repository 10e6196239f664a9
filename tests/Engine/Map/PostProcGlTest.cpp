// The pass programs drawn by the engine on the OpenGL device (headless),
// read back and held against numpy's evaluation of each pass.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <gtest/gtest-spi.h>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Engine/Graphics/GrBuild.h"
#include "Engine/Graphics/GrDev.h"
#include "Engine/Graphics/GrMaterial.h"
#include "Engine/Graphics/GrTex.h"
#include "Engine/Image/ImgMem.h"
#include "Engine/Map/PostProc.h"
#include "tests/Engine/Dx9/GlDeviceKit.h"
#include "tests/Engine/Map/PostProcKit.h"

namespace {

// Both divide by 4, so the quarter sources are exactly 16 by 8 and the big one is 256 by 128.
constexpr u32 W = 64, H = 32;

// RGBA bytes of a texture, for numpy, and the texture itself.
struct Picture {
    u32 w = 0, h = 0;
    std::vector<u32> argb;
    // Stays null for pictures that only numpy reads.
    HGrTexture tex = nullptr;

    // Writes the channels in the order R, G, B, A whatever the byte order of the machine:
    // 0xFF102030 becomes 10 20 30 FF. The returned text is a JSON array of width, height and path,
    // ready to be placed in a job.
    std::string Save(const std::string& path) const {
        std::ofstream f(path, std::ios::binary);
        for (u32 p : argb) {
            const u8 rgba[4] = {u8(p >> 16), u8(p >> 8), u8(p), u8(p >> 24)};
            f.write(reinterpret_cast<const char*>(rgba), 4);
        }
        std::ostringstream s;
        s << "[" << w << ", " << h << ", \"" << path << "\"]";
        return s.str();
    }
};

// The fixed seed gives the same picture on each run. Noise lies in low to 255, so low = 160 gives
// channels of 160 to 255. Smooth values lie in 28 to 228 and so do not wrap when cut to a byte;
// low has no effect on them.
Picture Make(u32 w, u32 h, u32 seed, bool smooth, u32 low = 0) {
    Picture p;
    p.w = w;
    p.h = h;
    std::mt19937 rng(seed);
    for (u32 y = 0; y < h; ++y)
        for (u32 x = 0; x < w; ++x) {
            u32 c = 0xFF000000;
            for (u32 k = 0; k < 3; ++k) {
                // Smooth pictures change slowly, so that a shifted sample
                // hardly differs from the exact one.
                const u32 v = smooth ? u32(128 + 100 * std::sin(0.07 * (x + 1.3 * k * y) + k + seed))
                                     : low + rng() % (256 - low);
                c |= (v & 0xFF) << (8 * k);
            }
            p.argb.push_back(c);
        }
    ImgLevelTable* px = ImgMemCreate(IMG_FMT_ARGB8888, {w, h}, 1, nullptr);
    // Level 0 is filled as one tight block of w * h four-byte pixels, with no padding between
    // rows.
    std::memcpy(px[0], p.argb.data(), 4 * p.argb.size());
    p.tex = GrTextureCreate(px, IMG_FMT_ARGB8888, {w, h}, 1, GR_TEX_OWN);
    return p;
}

std::string Floats(const float* v) {
    std::ostringstream s;
    // Nine significant digits bring a float back unchanged from its text, so numpy computes with
    // the constants the device got.
    s.precision(9);
    s << "[" << v[0] << ", " << v[1] << ", " << v[2] << ", " << v[3] << "]";
    return s.str();
}

// Fixture for comparing drawn frames with numpy. A test clears or draws the frame, reads it with
// Capture, describes the same work as JSON with Apply and Job, and hands both to
// WrongAgainstNumpy.
class PostProcGlTest : public GlDeviceKit {
protected:
    void SetUp() override {
        ASSERT_NE(DxGlExecutor(), nullptr);
        PostProcTestReset();
        ASSERT_TRUE(KitOpenGlDevice(W, H, &device_));
        PostProcInit();
        // All bits set means that no pass was turned off. Without this check the comparisons would
        // run on a device that draws no passes.
        ASSERT_EQ(PostProcGetState().enabled, ~0u) << "the OpenGL device does not qualify";
    }
    // Runs also when SetUp stopped at a failed assertion, so the device may still be null. The
    // module lets go of its state first, then the held textures and models are closed while the
    // device still exists, and the engine stops last.
    void TearDown() override {
        PostProcTestReset();
        for (HandleRecord* h : held_)
            HandleClose(h);
        if (device_)
            HandleClose(device_);
        KitStopGlEngine();
        KitTearDown();
    }
    // Copies of a Picture share one raw handle, so the texture is registered here once and closed
    // in TearDown. Holding the same picture twice would close it twice.
    Picture Hold(Picture p) {
        held_.push_back(p.tex);
        return p;
    }
    std::vector<u32> Capture() {
        std::vector<u32> shot(W * H);
        const ImgSize size{W, H};
        EXPECT_EQ(GrDeviceCapture(device_, IMG_FMT_XRGB8888, &size, shot.data()), 1u);
        // The top byte of XRGB carries no colour; clearing it leaves plain RGB values to compare.
        for (u32& p : shot)
            p &= 0xFFFFFF;
        return shot;
    }
    void Clear(u32 argb) {
        // Goes back to the frame itself first, so that the clear does not land in a target set
        // earlier.
        PostProcSetTarget(nullptr, 1);
        GrDeviceClear(device_, 3, &argb);
        GrDeviceFlushScene(device_);
    }
    // Constants for a pass: set on the device, and as numpy's JSON.
    using Consts = std::vector<std::pair<u32, std::array<float, 4>>>;
    static std::string Apply(const Consts& values) {
        // Indexed by the constant's number, so the order here has to follow the POSTPROC_CONST_
        // values.
        static const char* const names[] = {"BloomAmount", "BlurParams", "DistortAFT", "MotionBlur", "Levels",
                                            "PostProcSaturation", "ScreenDimsInv", "PostProcTintColor",
                                            "PostProcTintColorComp", "TransferAmount"};
        std::string j = "{";
        for (const auto& [which, v] : values) {
            PostProcSetConst(which, v[0], v[1], v[2], v[3]);
            // Only the opening brace is there before the first entry, so a length above 1 means
            // that a comma is needed.
            j += std::string(j.size() > 1 ? ", " : "") + "\"" + names[which] + "\": " + Floats(v.data());
        }
        return j + "}";
    }
    // Pixels further than 2/255 from numpy's in any channel, outside a
    // border of `margin` pixels.
    u32 WrongAgainstNumpy(const std::string& job, const std::vector<u32>& frame, u32 margin = 0) {
        const std::string path = PostProcScratch("job.json"), out = PostProcScratch("want.rgb");
        // The job's closing brace is cut off to add the output path, so the job must end in a
        // brace. The temporary stream closes at the end of the statement, which puts the whole
        // file on disk before the script starts.
        std::ofstream(path) << job.substr(0, job.size() - 1) << ", \"out\": \"" << out << "\"}";
        EXPECT_EQ(PostProcOracle("pass " + path), 0) << job;
        std::ifstream in(out, std::ios::binary);
        std::vector<u8> want((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Three bytes a pixel, 6144 in all. Stopping here keeps the loop from reading past a short
        // result, and ~0 fails the caller's comparison with 0 too.
        if (want.size() != size_t(W) * H * 3) {
            ADD_FAILURE() << "numpy wrote " << want.size() << " bytes";
            return ~0u;
        }
        u32 wrong = 0;
        // The bounds are unsigned, so margin must not exceed H. A margin of 2 leaves 60 by 28
        // pixels.
        for (u32 y = margin; y < H - margin; ++y)
            for (u32 x = margin; x < W - margin; ++x) {
                const u32 i = y * W + x, got = frame[i];
                bool bad = false;
                for (u32 k = 0; k < 3; ++k)
                    bad |= std::abs(int(want[3 * i + k]) - int(got >> (16 - 8 * k) & 0xFF)) > 2;
                // The count goes up for each bad pixel, but only the first four are printed.
                if (bad && wrong++ < 4)
                    ADD_FAILURE() << x << "," << y << " want " << int(want[3 * i]) << " " << int(want[3 * i + 1])
                                  << " " << int(want[3 * i + 2]) << " got " << std::hex << got;
            }
        return wrong;
    }
    // Extra members must begin with a comma. The sources are saved as src0, src1 and so on under
    // the current test's name, so the next job in the same test overwrites them: run a job before
    // building another.
    std::string Job(const char* pass, const std::string& consts, const std::vector<Picture>& sources,
                    const std::string& extra = "") {
        std::string j = std::string("{\"pass\": \"") + pass + "\", \"size\": [" + std::to_string(W) + ", " +
                        std::to_string(H) + "], \"consts\": " + consts + ", \"sources\": [";
        for (size_t i = 0; i < sources.size(); ++i)
            j += (i ? ", " : "") + sources[i].Save(PostProcScratch("src" + std::to_string(i) + ".rgba"));
        return j + "]" + extra + "}";
    }

    HGrDevice device_ = nullptr;
    std::vector<HandleRecord*> held_;
};

TEST_F(PostProcGlTest, EachPassMatchesNumpy) {
    // Downsample reads a picture four times the frame in each direction, which is why its inverse
    // dimensions are 1/256 and 1/128 while the other passes use those of the frame.
    const Picture big = Hold(Make(4 * W, 4 * H, 1, false)), full = Hold(Make(W, H, 2, false)),
                  other = Hold(Make(W, H, 3, false)), quarter = Hold(Make(W / 4, H / 4, 4, false)),
                  smooth = Hold(Make(W, H, 5, true)), smoothQuarter = Hold(Make(W / 4, H / 4, 6, true));
    const std::array<float, 4> dims = {1.0f / W, 1.0f / H, 0, 0};
    struct Case {
        const char* name;
        u32 pass;
        std::vector<Picture> sources;
        Consts consts;
        u32 under = 0xFF000000;  // the frame before the pass
        u32 margin = 0;
    };
    using C = std::pair<u32, std::array<float, 4>>;
    // The same scaling as in the frame test below, 0.98 x + 0.008: 0.6 gives 0.596 and 0.4 gives
    // 0.4.
    const float b = 0.6f * 0.98f + 0.008f, s = 0.4f * 0.98f + 0.008f;
    const std::vector<Case> cases = {
        {"Downsample", POSTPROC_PASS_DOWNSAMPLE, {big},
         Consts{C{POSTPROC_CONST_SCREEN_DIMS_INV, {1.0f / (4 * W), 1.0f / (4 * H), 0, 0}}}},
        {"BlurA", POSTPROC_PASS_BLUR_A, {full}, Consts{C{POSTPROC_CONST_BLUR_PARAMS, {1.0f / W, 1.0f / H, 0, 1}}}},
        {"BlurB", POSTPROC_PASS_BLUR_B, {full}, Consts{C{POSTPROC_CONST_BLUR_PARAMS, {1.0f / W, 1.0f / H, 0, 1}}}},
        {"Copy", POSTPROC_PASS_COPY, {full}, Consts{C{POSTPROC_CONST_SCREEN_DIMS_INV, dims}}},
        {"Bloom", POSTPROC_PASS_BLOOM, {full, quarter},
         Consts{C{POSTPROC_CONST_SCREEN_DIMS_INV, dims}, C{POSTPROC_CONST_BLOOM_AMOUNT, {b, b, b, b}}}},
        {"BloomAlt", POSTPROC_PASS_BLOOM_ALT, {full, quarter},
         Consts{C{POSTPROC_CONST_SCREEN_DIMS_INV, dims}, C{POSTPROC_CONST_BLOOM_AMOUNT, {b, b, b, b}}}},
        {"Saturation", POSTPROC_PASS_SATURATION, {full, quarter},
         Consts{C{POSTPROC_CONST_SCREEN_DIMS_INV, dims}, C{POSTPROC_CONST_BLOOM_AMOUNT, {b, b, b, b}},
                 C{POSTPROC_CONST_SATURATION, {s, s, s, s}}}},
        {"Tint", POSTPROC_PASS_TINT, {full, quarter},
         Consts{C{POSTPROC_CONST_SCREEN_DIMS_INV, dims}, C{POSTPROC_CONST_BLOOM_AMOUNT, {0.1f, 0.1f, 0.1f, 0.1f}},
                 C{POSTPROC_CONST_SATURATION, {s, s, s, s}},
                 C{POSTPROC_CONST_TINT_COLOR, {0.9f, 0.5f, 0.2f, 0.7f}},
                 C{POSTPROC_CONST_TINT_COLOR_COMP, {0.1f, 0.5f, 0.8f, 0.7f}}}},
        {"MotionBlur", POSTPROC_PASS_MOTION_BLUR, {full},
         Consts{C{POSTPROC_CONST_SCREEN_DIMS_INV, dims}, C{POSTPROC_CONST_MOTION_BLUR, {0.1f, 0.8f, 0, 0.6f}}},
         0xFF3070A0},
        // The moved grid over smooth pictures, whose shifted samples hardly
        // differ from the exact ones; the frame's edge is left to coverage
        // rules.
        {"Distort", POSTPROC_PASS_DISTORT, {smooth, smoothQuarter},
         Consts{C{POSTPROC_CONST_SCREEN_DIMS_INV, dims}, C{POSTPROC_CONST_BLOOM_AMOUNT, {0.2f, 0.2f, 0.2f, 0.2f}},
                C{POSTPROC_CONST_SATURATION, {0.8f, 0.8f, 0.8f, 0.8f}},
                C{POSTPROC_CONST_TINT_COLOR, {0.3f, 0.6f, 0.9f, 0.5f}},
                C{POSTPROC_CONST_TINT_COLOR_COMP, {0.7f, 0.4f, 0.1f, 0.5f}},
                C{POSTPROC_CONST_DISTORT_AFT, {0.05f, 2.5f * 3.14159265f, 0.7f, 0}}},
         0xFF000000, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clear(c.under);
        std::vector<HGrTexture> src;
        for (const Picture& p : c.sources)
            src.push_back(p.tex);
        const std::string consts = Apply(c.consts);
        std::string under;
        // Motion blur mixes with what is already in the frame, so numpy also gets that frame: a
        // flat picture of the clear colour, with no texture behind it.
        if (c.pass == POSTPROC_PASS_MOTION_BLUR) {
            Picture frame{W, H, std::vector<u32>(W * H, c.under), nullptr};
            under = ", \"under\": " + frame.Save(PostProcScratch("under.rgba"));
        }
        // The distortion draws through a slot of its own; the other passes share the copy slot and
        // differ in pass and sources.
        const u32 slot = c.pass == POSTPROC_PASS_DISTORT ? POSTPROC_SLOT_DISTORT : POSTPROC_SLOT_COPY;
        PostProcDrawPass(slot, c.pass, nullptr, u32(src.size()), src.data());
        // Job only writes files and Capture only reads the frame, so it does not matter which
        // argument is evaluated first.
        EXPECT_EQ(WrongAgainstNumpy(Job(c.name, consts, c.sources, under), Capture(), c.margin), 0u);
    }
}

// A model showing the picture over the whole frame.
HGrModel FrameQuad(const Picture& p) {
    const u32 op = 0;
    HGrMaterial m = GrMaterialCreate(1, &p.tex, &op, nullptr, nullptr, nullptr, 992, 2);
    const float rect[4] = {0, 0, 1, 1};
    HGrModel model = GrBuildQuadModel(rect, 1, 0, m);
    // Gives up this function's hold on the material; the model is drawn later and keeps what it
    // needs. The caller closes the model.
    HandleClose(m);
    PostProcBindUnitView(model);
    return model;
}

// Draws the scene without passes first and gives that capture to numpy as the source, so that the
// comparison covers the passes and not how the quad itself is drawn. Each case then sends the
// scene through the whole chain.
TEST_F(PostProcGlTest, FrameThroughTheChainMatchesNumpy) {
    // A bright scene, so that the floor of the bloom amount shows.
    const Picture pic = Hold(Make(W, H, 7, false, 160));
    HGrModel scene = FrameQuad(pic);
    held_.push_back(scene);
    const u32 clear = 0xFF102030;
    GrDeviceClear(device_, 3, &clear);
    GrDeviceRenderModels(device_, 1, &scene, 0);
    GrDeviceFlushScene(device_);
    Picture plain{W, H, Capture(), nullptr};
    // Capture cleared the top byte, and Save writes it out as alpha, so the picture is made opaque
    // again.
    for (u32& p : plain.argb)
        p |= 0xFF000000;

    struct Case {
        const char* name;
        float bloom, tintAmount, saturation;
        u8 color[3];  // blue, green, red
        u32 pass;
    } cases[] = {
        {"Saturation", 0, 0, 0.5f, {255, 255, 255}, POSTPROC_PASS_SATURATION},
        {"Bloom", 0.7f, 0, 1.0f, {255, 255, 255}, POSTPROC_PASS_BLOOM},
        {"Tint", 0.2f, 0.6f, 0.9f, {40, 160, 250}, POSTPROC_PASS_TINT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PostProcEnvUpdate(PostProcEnvValues{c.bloom, {c.color[0], c.color[1], c.color[2]}, c.tintAmount, c.saturation},
                          1.0f / 60);
        // The trace is emptied so that the list compared below holds the passes of this render
        // alone.
        PostProcTraceGet() = PostProcTrace{};
        PostProcRender(1, &scene, 0, nullptr, 1, clear);
        const PostProcTrace& t = PostProcTraceGet();
        const std::vector<u32> passes(t.passes, t.passes + t.count);
        EXPECT_EQ(passes, (std::vector<u32>{POSTPROC_PASS_DOWNSAMPLE, POSTPROC_PASS_BLUR_A, POSTPROC_PASS_BLUR_B,
                                            POSTPROC_PASS_BLUR_A, POSTPROC_PASS_BLUR_B, c.pass}));
        const std::vector<u32> frame = Capture();
        const PostProcState& s = PostProcGetState();
        // Taken from the module's outputs after the update, not from the case. A bloom of 0 still
        // gives an amount of 0.008, and a saturation of 0.5 gives 0.498.
        const float b = s.outBloom * 0.98f + 0.008f, sat = s.outTint[1] * 0.98f + 0.008f;
        const float* k = s.outColor;
        // Bloom is a parameter so that the same constants can be tried again with the floor taken
        // out.
        auto consts = [&](float bloom) {
            std::ostringstream j;
            j.precision(9);
            j << "{\"BloomAmount\": [" << bloom << ", 0, 0, 0], \"PostProcSaturation\": [" << sat
              << ", 0, 0, 0], \"PostProcTintColor\": [" << k[0] << ", " << k[1] << ", " << k[2] << ", "
              << s.outTint[0] << "]}";
            return j.str();
        };
        EXPECT_EQ(WrongAgainstNumpy(Job((std::string("chain:") + c.name).c_str(), consts(b), {plain}), frame), 0u);
        if (c.bloom == 0) {
            // Without the floor of 0.008 the picture would be darker.
            ::testing::ScopedTrace quiet(__FILE__, __LINE__, "the frame without the bloom floor");
            // Declared outside the block below, because the count has to outlive the reporter that
            // swallows the failures.
            u32 missed = 0;
            {
                ::testing::TestPartResultArray ignored;
                ::testing::ScopedFakeTestPartResultReporter fake(
                    ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &ignored);
                // Numpy now works with a bloom of 0 and is expected to disagree. The failures this
                // raises go to the ignored list; only the count is kept.
                missed = WrongAgainstNumpy(Job((std::string("chain:") + c.name).c_str(), consts(0), {plain}), frame);
            }
            // More than 1024 of the 2048 pixels have to be off by more than the tolerance, which
            // shows that the comparison above can tell the floor from none. It stands after the
            // block so that its own failure is reported.
            EXPECT_GT(missed, W * H / 2);
        }
    }
}

TEST_F(PostProcGlTest, BrighteningQuadWhenThePassesAreOff) {
    // Shader quality 0 keeps the passes off; the bloom brightens the plain
    // frame through the quad: frame x 2 x floor(f x bloom x 255 + 128) / 255.
    GrDeviceSetSetting(device_, 2, GR_SET_SHADER_QUALITY, 0);
    // The levels come from f = 0.25 in mode 0 and 0.125 in mode 1: 0.25 x 0.5 x 255 + 128 =
    // 159.875 gives 159, and half that f gives 143. Bloom 2 reaches 255. Level 0 stands for no
    // quad at all, not for a black one.
    struct Case {
        u32 mode;
        float bloom;
        u32 level;
    } cases[] = {{0, 0.5f, 159}, {1, 0.5f, 143}, {0, 2.0f, 255}, {0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        PostProcSetEnvBloom(c.mode, c.bloom);
        PostProcStep(1.0f / 60);
        PostProcRender(0, nullptr, 0, nullptr, 1, 0xFF404040);
        // 0x40 is 64, so level 159 gives 79.8, rounded to 80; 143 gives 72 and 255 gives 128. With
        // no quad the clear colour stays at 64.
        const u32 want = c.level ? u32(std::lround(64.0 * c.level * 2 / 255)) : 64;
        u32 wrong = 0;
        for (u32 p : Capture())
            for (u32 k = 0; k < 24; k += 8)
                wrong += std::abs(int(p >> k & 0xFF) - int(want)) > 2;
        EXPECT_EQ(wrong, 0u) << want;
    }
}

}  // namespace
