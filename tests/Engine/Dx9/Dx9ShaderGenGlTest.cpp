/*
 * Generates vertex shaders from key values, draws with them on a headless OpenGL-backed device and
 * compares sampled back buffer pixels with colours computed by a Python script. Each test fills a
 * Picture with the key, matrices, constants, vertices and sample points, then hands it to Draw.
 * Draw turns the scene into device calls, reads the image back, and asks Oracle for the expected
 * colours of the same scene. One OpenGL executor is shared by the whole process, while window and
 * device are made afresh for each test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/Dx9/Dx9ShaderGen.h"
#include "Platform/PlatGfxGl.h"
#include "Platform/PlatWindow.h"
#include "tests/Platform/GfxTestUtil.h"

namespace {

using gfxtest::RunChild;
using gfxtest::TempPath;

// Made on the first call and kept until the process ends. A failed creation is remembered too:
// later calls return null without another try, and the check in SetUp then stops the test.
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

// Formats a JSON array. The stream keeps its default six significant digits, so the script sees
// values rounded to that, while the device gets the full floats. An empty vector gives "[]".
std::string Floats(const std::vector<float>& v) {
    std::ostringstream s;
    s << "[";
    for (size_t i = 0; i < v.size(); ++i)
        s << (i ? ", " : "") << v[i];
    return s.str() + "]";
}

// One generated shader drawn on the OpenGL device, its pixels held against
// the numpy oracle's evaluation of the key for the same constants and vertices.
struct Picture {
    // The key: Draw passes lighting, format and words to the generator, and Oracle writes the same
    // three into the JSON, so both sides work from one description.
    u32 lighting = 0x80, format = 0x2;
    std::vector<u32> words;
    std::vector<float> world, view, proj;  // 16 floats each, rows
    std::vector<std::vector<float>> bones;  // 12 floats each
    // Slot number and its floats, four per register. Draw applies these after the matrix slots, so
    // an entry here replaces a matrix computed for the same slot.
    std::vector<std::pair<u32, std::vector<float>>> slots;
    struct Element {
        // For a D3DCOLOR element this is 4, one float per channel, although the packed vertex
        // holds just four bytes for it.
        u32 reg, type, usage, floats;  // floats read from the vertex
    };
    std::vector<Element> layout;
    // Taken four at a time as one quad, in triangle strip order: top left, top right, bottom left,
    // bottom right. The list must not be empty, since Draw divides by its size to get the stride.
    std::vector<std::vector<float>> vertices;  // per vertex, the elements' floats in order
    std::vector<u32> texture;                   // one row of ARGB texels; empty: diffuse stage
    std::vector<float> fog;                     // fog colour, empty: no fog
    // Sample points as x, y from the top left corner, each below kSize because Draw indexes the
    // image with them directly.
    std::vector<std::pair<u32, u32>> pixels;
};

class Dx9ShaderGenGl : public ::testing::Test {
protected:
    static constexpr u32 kSize = 32;
    // Clears the target, goes to the script as its background, and marks which expected pixels
    // count as drawn.
    static constexpr u32 kClear = 0xFF102030;

    void SetUp() override {
        ASSERT_NE(Executor(), nullptr);
        PlatGfxSystem sys = PlatGfxDefaultSystem();
        // Puts the OpenGL adapter in place of adapter 0 before the Direct3D object is created;
        // CreateDevice below then asks for adapter 0. TearDown restores the default system so that
        // later tests don't inherit this one.
        sys.adapters[0] = PlatGfxGlAdapter(*Executor());
        PlatGfxConfigure(sys);
        // SetUp runs for each test, but a function static is initialised once, so the window class
        // is registered a single time per process.
        static bool registered = PlatWindowRegisterClass("Dx9ShaderGenGl", PlatDefWindowProc);
        (void)registered;
        wnd_ = PlatWindowCreate("Dx9ShaderGenGl", "draw");
        ASSERT_NE(wnd_, 0u);
        d3d_ = PlatGfxCreate9(PLATGFX_SDK_VERSION9);
        PlatGfxPresentParams p{};
        p.backBufferWidth = p.backBufferHeight = kSize;
        p.backBufferFormat = PLATGFX_FMT_X8R8G8B8;
        p.swapEffect = PLATGFX_SWAPEFFECT_DISCARD;
        p.deviceWindow = wnd_;
        p.windowed = 1;
        // Direct3D 9 lets a back buffer be locked only when it was created with this flag, and
        // Draw reads its pixels that way.
        p.flags = PLATGFX_PRESENTFLAG_LOCKABLE_BACKBUFFER;
        ASSERT_EQ(d3d_->CreateDevice(0, PLATGFX_DEVTYPE_HAL, wnd_, PLATGFX_CREATE_HARDWARE_VERTEXPROCESSING, &p, &dev_,
                                     Executor()),
                  PLATGFX_OK);
        dev_->SetRenderState(PLATGFX_RS_LIGHTING, 0);
        // With culling off a quad shows whichever way its matrices turn the winding; with depth
        // testing off, later quads simply paint over earlier ones.
        dev_->SetRenderState(PLATGFX_RS_CULLMODE, PLATGFX_CULL_NONE);
        dev_->SetRenderState(PLATGFX_RS_ZENABLE, 0);
    }
    void TearDown() override {
        // Either pointer is still null if an assertion ended SetUp early. The device goes before
        // the object that created it.
        if (dev_)
            dev_->Release();
        if (d3d_)
            d3d_->Release();
        PlatWindowDestroy(wnd_);
        PlatGfxConfigure(PlatGfxDefaultSystem());
    }

    // Writes the scene as JSON to a temporary file, runs the script on it and returns one colour
    // per line of its output, in the order of pic.pixels. Draw checks that the count matches.
    std::vector<u32> Oracle(const Picture& pic) {
        std::ostringstream j;
        j << "{\"lw\": " << pic.lighting << ", \"fmt\": " << pic.format << ", \"words\": [";
        for (size_t i = 0; i < pic.words.size(); ++i)
            j << (i ? ", " : "") << pic.words[i];
        j << "], \"world\": " << Floats(pic.world) << ", \"view\": " << Floats(pic.view)
          << ", \"proj\": " << Floats(pic.proj) << ", \"bones\": [";
        for (size_t i = 0; i < pic.bones.size(); ++i)
            j << (i ? ", " : "") << Floats(pic.bones[i]);
        j << "], \"slots\": {";
        for (size_t i = 0; i < pic.slots.size(); ++i)
            j << (i ? ", " : "") << "\"" << pic.slots[i].first << "\": " << Floats(pic.slots[i].second);
        j << "}, \"vertices\": [";
        for (size_t v = 0; v < pic.vertices.size(); ++v) {
            j << (v ? ", " : "") << "{";
            size_t at = 0;
            for (size_t e = 0; e < pic.layout.size(); ++e) {
                // The script gets four components per element. Missing ones are zero, except that
                // a position gets w = 1: a FLOAT3 position becomes x, y, z, 1 and a FLOAT2 texture
                // coordinate u, v, 0, 0.
                std::vector<float> val(4, 0.0f);
                val[3] = pic.layout[e].usage == PLATGFX_DECLUSAGE_POSITION ? 1.0f : 0.0f;
                for (u32 k = 0; k < pic.layout[e].floats; ++k)
                    val[k] = pic.vertices[v][at++];
                j << (e ? ", " : "") << "\"" << pic.layout[e].reg << "\": " << Floats(val);
            }
            j << "}";
        }
        j << "], \"quads\": [";
        for (size_t q = 0; q * 4 < pic.vertices.size(); ++q)
            j << (q ? ", " : "") << "[" << 4 * q << ", " << 4 * q + 1 << ", " << 4 * q + 2 << ", " << 4 * q + 3 << "]";
        j << "], \"stage\": \"" << (pic.texture.empty() ? "diffuse" : "texture") << "\", \"texture\": {\"w\": "
          << pic.texture.size() << ", \"argb\": [";
        for (size_t i = 0; i < pic.texture.size(); ++i)
            j << (i ? ", " : "") << pic.texture[i];
        j << "]}, \"fog\": " << (pic.fog.empty() ? std::string("null") : Floats(pic.fog)) << ", \"clear\": " << kClear
          << ", \"size\": " << kSize << ", \"pixels\": [";
        for (size_t i = 0; i < pic.pixels.size(); ++i)
            j << (i ? ", " : "") << "[" << pic.pixels[i].first << ", " << pic.pixels[i].second << "]";
        j << "]}";
        std::string file = TempPath("vsgen_picture.json");
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before the child process opens it.
        std::ofstream(file) << j.str();
        int code = -1;
        std::string out = RunChild(
            {TL_TEST_PYTHON, std::string(TL_TEST_SOURCE_DIR) + "/tools/gfx/vsgen_oracle.py", "picture", file}, &code);
        // An ASSERT can't be used here, as it returns without a value. On failure the scene's JSON
        // is printed, since the file itself is removed next.
        EXPECT_EQ(code, 0) << j.str();
        std::remove(file.c_str());
        std::vector<u32> want;
        std::istringstream in(out);
        for (std::string l; std::getline(in, l);)
            want.push_back(gfxtest::Hex(l));
        return want;
    }

    // Generates and creates the shader, packs vertices and constants, draws, reads the image back
    // and compares it with Oracle. A failed ASSERT leaves this function at once, so the comparison
    // is reached only after a complete draw.
    void Draw(const Picture& pic) {
        std::vector<u32> tokens, map;
        ASSERT_TRUE(Dx9ShaderGenerate(&tokens, &map, pic.lighting, pic.format, u32(pic.words.size()),
                                      pic.words.data(), 20));
        PlatGfxVertexShader* vs = nullptr;
        ASSERT_EQ(dev_->CreateVertexShader(tokens.data(), &vs), PLATGFX_OK)
            << PlatGfxShaderDisassembleRaw(tokens.data(), tokens.size());
        std::vector<PlatGfxVertexElement> elements;
        u32 offset = 0;
        for (const Picture::Element& e : pic.layout) {
            elements.push_back({0, uint16_t(offset), uint8_t(e.type), 0, uint8_t(e.usage), 0});
            // Offsets count packed bytes, not source floats. In SkinnedTwoBones the position is at
            // 0, the indices at 12 and the colour at 28, which gives a stride of 32.
            offset += e.type == PLATGFX_DECLTYPE_D3DCOLOR ? 4 : 4 * e.floats;
        }
        elements.push_back(PLATGFX_DECL_END);
        PlatGfxVertexDeclaration* decl = nullptr;
        ASSERT_EQ(dev_->CreateVertexDeclaration(elements.data(), &decl), PLATGFX_OK);
        // Vertex bytes: floats as they are, a colour element packed as ARGB.
        std::vector<u8> bytes;
        for (const std::vector<float>& v : pic.vertices) {
            size_t at = 0;
            for (const Picture::Element& e : pic.layout) {
                if (e.type == PLATGFX_DECLTYPE_D3DCOLOR) {
                    // Channels are scaled to 0..255 and rounded, so inputs must lie within 0..1.
                    // The colour 0.2, 0.4, 0.8, 1 becomes 0xFF3366CC.
                    u32 c = 0;
                    const int shift[4] = {16, 8, 0, 24};  // r g b a
                    for (int k = 0; k < 4; ++k)
                        c |= u32(v[at + k] * 255.0f + 0.5f) << shift[k];
                    at += 4;
                    bytes.insert(bytes.end(), reinterpret_cast<u8*>(&c), reinterpret_cast<u8*>(&c) + 4);
                } else {
                    bytes.insert(bytes.end(), reinterpret_cast<const u8*>(&v[at]),
                                 reinterpret_cast<const u8*>(&v[at + e.floats]));
                    at += e.floats;
                }
            }
        }
        // Constants where the map says, each slot from the scene.
        auto mul = [](const std::vector<float>& a, const std::vector<float>& b) {
            // Row-major product a * b for column vectors, translation being the fourth number of a
            // row. The right-hand matrix acts first, so mul(view, world) applies world and then
            // view.
            std::vector<float> r(16, 0.0f);
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 4; ++j)
                    for (int k = 0; k < 4; ++k)
                        r[i * 4 + j] += a[i * 4 + k] * b[k * 4 + j];
            return r;
        };
        std::vector<std::vector<float>> slot(54);
        slot[1] = pic.view, slot[3] = pic.world, slot[4] = mul(pic.view, pic.world);
        // Slot 5 is built from slot 2, so slot 2 has to be filled first.
        slot[2] = mul(pic.proj, pic.view), slot[5] = mul(slot[2], pic.world);
        for (const auto& [s, rows] : pic.slots)
            slot[s] = rows;
        for (size_t i = 0; i < map.size(); i += 2) {
            // The map is a list of pairs: slot, then a word with the first register in the low
            // half and the register count in the high half. The word 0x40000 means four registers
            // starting at register 0.
            u32 s = map[i], reg = map[i + 1] & 0xFFFF, count = map[i + 1] >> 16;
            // Bones don't follow the word's register and count: bone b goes to the three registers
            // from 53 + 3b, so bone 1 starts at 56.
            if (s == 53) {
                for (size_t b = 0; b < pic.bones.size(); ++b)
                    dev_->SetVertexShaderConstantF(53 + 3 * u32(b), pic.bones[b].data(), 3);
                continue;
            }
            // A slot the scene never filled is empty and fails here, instead of the device reading
            // past its end. Four registers need 16 floats. The slot number itself must be below
            // 54.
            ASSERT_GE(slot[s].size(), 4 * count) << "slot " << s;
            dev_->SetVertexShaderConstantF(reg, slot[s].data(), count);
        }
        PlatGfxTexture* tex = nullptr;
        if (!pic.texture.empty()) {
            ASSERT_EQ(dev_->CreateTexture(u32(pic.texture.size()), 1, 1, 0, PLATGFX_FMT_A8R8G8B8, PLATGFX_POOL_MANAGED,
                                          &tex, nullptr),
                      PLATGFX_OK);
            PlatGfxLockedRect lr{};
            ASSERT_EQ(tex->LockRect(0, &lr, nullptr, 0), PLATGFX_OK);
            // The texture is one row high, so a single copy does and the pitch plays no part.
            std::memcpy(lr.bits, pic.texture.data(), pic.texture.size() * 4);
            tex->UnlockRect(0);
        }
        dev_->Clear(0, nullptr, PLATGFX_CLEAR_TARGET, kClear, 1, 0);
        dev_->BeginScene();
        dev_->SetVertexShader(vs);
        dev_->SetVertexDeclaration(decl);
        dev_->SetTexture(0, tex);
        // SELECTARG1 passes its argument through unchanged, so before fog a pixel is either the
        // texel or the interpolated vertex colour. That matches the "stage" value Oracle writes.
        u32 arg = tex ? PLATGFX_TA_TEXTURE : PLATGFX_TA_DIFFUSE;
        dev_->SetTextureStageState(0, PLATGFX_TSS_COLOROP, PLATGFX_TOP_SELECTARG1);
        dev_->SetTextureStageState(0, PLATGFX_TSS_COLORARG1, arg);
        dev_->SetTextureStageState(0, PLATGFX_TSS_ALPHAOP, PLATGFX_TOP_SELECTARG1);
        dev_->SetTextureStageState(0, PLATGFX_TSS_ALPHAARG1, arg);
        dev_->SetRenderState(PLATGFX_RS_FOGENABLE, pic.fog.empty() ? 0 : 1);
        if (!pic.fog.empty())
            dev_->SetRenderState(PLATGFX_RS_FOGCOLOR, 0xFF000000u | u32(pic.fog[0] * 255 + 0.5f) << 16 |
                                                          u32(pic.fog[1] * 255 + 0.5f) << 8 |
                                                          u32(pic.fog[2] * 255 + 0.5f));
        u32 stride = u32(bytes.size() / pic.vertices.size());
        for (size_t q = 0; q * 4 < pic.vertices.size(); ++q)
            EXPECT_EQ(dev_->DrawPrimitiveUP(PLATGFX_PT_TRIANGLESTRIP, 2, &bytes[q * 4 * stride], stride), PLATGFX_OK);
        dev_->EndScene();
        PlatGfxSurface* bb = nullptr;
        ASSERT_EQ(dev_->GetBackBuffer(0, 0, 0, &bb), PLATGFX_OK);
        PlatGfxLockedRect lr{};
        std::vector<u32> px(kSize * kSize);
        ASSERT_EQ(bb->LockRect(&lr, nullptr, PLATGFX_LOCK_READONLY), PLATGFX_OK);
        // Copied row by row because the surface pitch may be larger than the 128 bytes of a
        // 32-pixel row. Nothing is presented before this, as the DISCARD swap effect wouldn't keep
        // the contents.
        for (u32 y = 0; y < kSize; ++y)
            std::memcpy(&px[y * kSize], static_cast<u8*>(lr.bits) + y * u32(lr.pitch), kSize * 4);
        bb->UnlockRect();
        bb->Release();
        // Unbound before their release, so the device no longer refers to objects given up here.
        dev_->SetVertexShader(nullptr);
        dev_->SetVertexDeclaration(nullptr);
        dev_->SetTexture(0, nullptr);
        vs->Release();
        decl->Release();
        if (tex)
            tex->Release();

        std::vector<u32> want = Oracle(pic);
        ASSERT_EQ(want.size(), pic.pixels.size());
        size_t drawn = 0;
        // Counts expected colours that differ from the clear colour. Without this check, samples
        // that all missed the quad would match an empty image and prove nothing.
        for (u32 w : want)
            drawn += w != kClear;
        EXPECT_GE(drawn, 2u) << "the sampled pixels should mostly fall on the drawing";
        for (size_t i = 0; i < want.size(); ++i) {
            auto [x, y] = pic.pixels[i];
            // A difference of up to 3 is let through, which leaves room for rounding between the
            // device and the script.
            EXPECT_LE(gfxtest::DiffRgb(px[y * kSize + x], want[i]), 3)
                << "pixel " << x << "," << y << ": " << gfxtest::HexText(px[y * kSize + x]) << " want "
                << gfxtest::HexText(want[i]);
        }
    }

    PlatWnd wnd_ = 0;
    PlatGfx9* d3d_ = nullptr;
    PlatGfx9Device* dev_ = nullptr;
};

const std::vector<float> kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

TEST_F(Dx9ShaderGenGl, UnlitTextured) {
    Picture pic;
    pic.lighting = 0x80;
    pic.format = 0x102;
    pic.words = {0};
    // Maps x to 0.5x + 0.1 and y to 0.5y - 0.1, so the quad covers about pixels 10 to 25 both
    // ways. The first sample falls on the left texel, the next two on the right one, and the last
    // two on the background.
    pic.world = {0.5f, 0, 0, 0.1f, 0, 0.5f, 0, -0.1f, 0, 0, 1, 0, 0, 0, 0, 1};
    pic.view = kIdentity;
    pic.proj = kIdentity;
    pic.layout = {{0, PLATGFX_DECLTYPE_FLOAT3, PLATGFX_DECLUSAGE_POSITION, 3},
                  {7, PLATGFX_DECLTYPE_FLOAT2, PLATGFX_DECLUSAGE_TEXCOORD, 2}};
    pic.vertices = {{-1, 1, 0.5f, 0, 0}, {1, 1, 0.5f, 1, 0}, {-1, -1, 0.5f, 0, 1}, {1, -1, 0.5f, 1, 1}};
    pic.texture = {0xFFE02010, 0xFF20C040};
    pic.pixels = {{11, 18}, {19, 14}, {22, 16}, {2, 2}, {29, 29}};
    Draw(pic);
}

TEST_F(Dx9ShaderGenGl, LitWithFog) {
    Picture pic;
    pic.lighting = 0x101;  // one directional light into oD0, distance fog
    pic.format = 0x12;
    pic.world = kIdentity;
    // Moves the quad from z = 0 to z = 2. The projection scales that to 0.2 with w = 1; unscaled,
    // it would lie beyond the far plane and be clipped.
    pic.view = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 2, 0, 0, 0, 1};
    pic.proj = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0.1f, 0, 0, 0, 0, 1};
    pic.slots = {{6, {0.1f, 0.15f, 0.2f, 1}},
                 {15, {0, 0.6f, 0.8f, 0}},
                 {7, {0.8f, 0.6f, 0.4f, 0}},
                 {52, {0, 0, 0.25f, 1.2f}}};
    pic.layout = {{0, PLATGFX_DECLTYPE_FLOAT3, PLATGFX_DECLUSAGE_POSITION, 3},
                  {2, PLATGFX_DECLTYPE_FLOAT3, PLATGFX_DECLUSAGE_NORMAL, 3}};
    // Unit length, as 0.0784 + 0.9216 = 1. Its dot product with the vector in slot 15 is -0.936,
    // so the two point nearly opposite ways.
    const float n[3] = {0.0f, -0.28f, -0.96f};
    pic.vertices = {{-0.6f, 0.6f, 0, n[0], n[1], n[2]},
                    {0.6f, 0.6f, 0, n[0], n[1], n[2]},
                    {-0.6f, -0.6f, 0, n[0], n[1], n[2]},
                    {0.6f, -0.6f, 0, n[0], n[1], n[2]}};
    pic.fog = {0.9f, 0.9f, 0.95f};
    pic.pixels = {{16, 16}, {10, 12}, {21, 20}, {1, 30}};
    Draw(pic);
}

TEST_F(Dx9ShaderGenGl, SkinnedTwoBones) {
    Picture pic;
    pic.lighting = 0x180;  // vertex colour to oD0, no fog
    pic.format = 0x46;
    pic.world = kIdentity;
    pic.view = kIdentity;
    pic.proj = kIdentity;
    // Three rows per bone. Bone 0 shifts by (-0.5, 0.25); bone 1 halves the size and shifts by
    // (0.5, -0.25).
    pic.bones = {{1, 0, 0, -0.5f, 0, 1, 0, 0.25f, 0, 0, 1, 0}, {0.5f, 0, 0, 0.5f, 0, 0.5f, 0, -0.25f, 0, 0, 1, 0}};
    pic.layout = {{0, PLATGFX_DECLTYPE_FLOAT3, PLATGFX_DECLUSAGE_POSITION, 3},
                  {1, PLATGFX_DECLTYPE_FLOAT4, PLATGFX_DECLUSAGE_BLENDINDICES, 4},
                  {5, PLATGFX_DECLTYPE_D3DCOLOR, PLATGFX_DECLUSAGE_COLOR, 4}};
    for (int b = 0; b < 2; ++b) {
        // Times 768 this is 0.5 for bone 0 and 3.5 for bone 1, in step with the three registers
        // per bone. The half keeps the value away from a whole number, where rounding could tip it
        // to the register below.
        float index = (3.0f * float(b) + 0.5f) / 768.0f;
        float r = b ? 0.2f : 0.9f, g = b ? 0.4f : 0.3f, bl = b ? 0.8f : 0.1f;
        for (auto [x, y] : {std::pair{-0.3f, 0.3f}, {0.3f, 0.3f}, {-0.3f, -0.3f}, {0.3f, -0.3f}})
            pic.vertices.push_back({x, y, 0.5f, 0, 0, index, 0, r, g, bl, 1});
    }
    // The first sample hits bone 0's quad and the second bone 1's, just the two drawn pixels Draw
    // demands. The others are background; the centre (16, 16) would be covered if the bones had no
    // effect.
    pic.pixels = {{8, 12}, {24, 20}, {16, 16}, {8, 20}, {24, 12}};
    Draw(pic);
}

}  // namespace
