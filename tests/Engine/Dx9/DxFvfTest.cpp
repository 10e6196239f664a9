/*
 * Checks how engine vertex formats turn into Direct3D vertex codes and declarations, and how light
 * records are stored, in the Direct3D 8 and 9 back ends. The format tests go from plain
 * conversions to declarations built on the fixture's device, then to the cache that
 * Dx9SetVertexFormat fills. The light tests build a record with LightRecord, pass its header to
 * the back end and read the device's slot. Refused codes and records end the process, so they run
 * as death tests matched by message.
 */
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

#include "Engine/Dx8/DxFvf.h"
#include "tests/Engine/Dx9/DxBufferFixture.h"

namespace {

class Dx9FvfTest : public DxBufferTest<Dx9Traits> {};
class DxFvfTest : public DxBufferTest<DxTraits> {};

// Format bits 1, 2, 4 and 8 add position, matrix index, normal and colour, and each bit in 0xff00
// adds a texture coordinate pair. So 0x107 takes 12 + 4 + 12 + 8 = 36 bytes. Its two codes differ
// in how they mark the blend index: 0x1000 for UBYTE4, 0x8000 for D3DCOLOR.
TEST(DxFvf, Codes) {
    struct Case {
        u32 format, code8, size8, code9;
    } cases[] = {
        {0x107, 0x1116, 36, 0x8116},
        {0x001, 0x2, 12, 0x2},
        {0x10d, 0x152, 36, 0x152},
        {0x30f, 0x1256, 48, 0x8256},
        {0xff01, 0x802, 76, 0x802},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(DxFvfFromFormat(c.format), c.code8);
        EXPECT_EQ(DxFvfSize(c.code8), c.size8);
        EXPECT_EQ(DxFvfSize(c.code8), GrVertexFormatSize(c.format));
        EXPECT_EQ(Dx9FvfFromFormat(c.format), c.code9);
    }
    EXPECT_EQ(Dx9FvfFromFormat(0x141), 0x40102u);
    EXPECT_EQ(Dx9FvfFromFormat(0x135), 0x30112u);
    EXPECT_EQ(Dx9FvfFromFormat(0x13d), 0x30152u);
}

TEST(DxFvf, RefusedFormats) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(DxFvfFromFormat(0x10), "File: DxFvf");
    EXPECT_DEATH(DxFvfFromFormat(0x41), "File: DxFvf");
    EXPECT_DEATH(DxFvfFromFormat(0x81), "File: DxFvf");
    EXPECT_DEATH(DxFvfSize(0x4), "File: DxFvf");
    EXPECT_DEATH(DxFvfSize(0x902), "File: DxFvf");
    EXPECT_DEATH(Dx9FvfFromFormat(0x45), "File: Dx9Fvf");
    EXPECT_DEATH(Dx9FvfFromFormat(0x61), "File: Dx9Fvf");
    EXPECT_DEATH(Dx9FvfFromFormat(0x81), "File: Dx9Fvf");
}

// Writes the elements as usage.index@offset, the form the layout file uses. The end is the largest
// offset plus size, so it does not depend on element order. A type of 6 or above counts as zero
// bytes.
std::string Describe(const PlatGfxVertexDeclaration* d, u32* end) {
    std::string s;
    *end = 0;
    for (const PlatGfxVertexElement& e : d->Elements()) {
        s += (s.empty() ? "" : " ") + std::to_string(e.usage) + "." + std::to_string(e.usageIndex) + "@" +
             std::to_string(e.offset);
        const u32 sizes[] = {4, 8, 12, 16, 4, 4};
        *end = std::max(*end, e.offset + (e.type < 6 ? sizes[e.type] : 0u));
    }
    return s;
}

// Every format the back ends meet, declared at the offsets of its layout.
TEST_F(Dx9FvfTest, DeclarationsFollowTheVertexLayout) {
    std::ifstream in(DX_VERTEX_LAYOUT);
    ASSERT_TRUE(in.good());
    std::string line;
    u32 n = 0, colourAfterNormal = 0;
    // A line holds the format in hex, the stride and the expected elements, which are joined again
    // with single spaces to match Describe.
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string hex, want, part;
        u32 stride = 0;
        ls >> hex >> stride;
        while (ls >> part)
            want += (want.empty() ? "" : " ") + part;
        const u32 format = u32(std::stoul(hex, nullptr, 16));
        SCOPED_TRACE(line);
        ASSERT_EQ(GrVertexFormatSize(format), stride);
        PlatGfxVertexDeclaration* d = Dx9BuildDeclaration(dev_, Dx9FvfFromFormat(format));
        ASSERT_NE(d, nullptr);
        u32 end = 0;
        EXPECT_EQ(Describe(d, &end), want);
        EXPECT_EQ(end, stride);
        d->Release();
        ++n;
        colourAfterNormal += (format & 0x38) == 0x38;
    }
    // The exact count catches a layout file cut short, and the next check proves that formats with
    // all of the bits 0x38 were among them.
    EXPECT_EQ(n, 324u);
    EXPECT_GT(colourAfterNormal, 0u);
}

TEST_F(Dx9FvfTest, BlendIndexType) {
    for (u32 caps : {0u, u32(DX_CAPS_UBYTE4)}) {
        dev_->adapter.capsFlags = caps;
        PlatGfxVertexDeclaration* d = Dx9BuildDeclaration(dev_, 0x8116);
        ASSERT_NE(d, nullptr);
        // Element 1 is the blend index. Its type follows the device caps, although the code
        // carries the D3DCOLOR flag both times.
        EXPECT_EQ(d->Elements()[1].type, caps ? PLATGFX_DECLTYPE_UBYTE4 : PLATGFX_DECLTYPE_D3DCOLOR);
        d->Release();
    }
}

TEST_F(Dx9FvfTest, SetVertexFormatCachesDeclarations) {
    Dx9SetVertexFormat(dev_, 0x8116);
    EXPECT_EQ(Core()->Fvf(), 0x8116u);
    // 0x8116 goes to the device as a plain FVF code, so no cache is made for it.
    EXPECT_EQ(dev_->declCache, nullptr);

    Dx9SetVertexFormat(dev_, 0x40102);
    PlatGfxVertexDeclaration* first = Core()->Declaration();
    ASSERT_NE(first, nullptr);
    Dx9SetVertexFormat(dev_, 0x30112);
    Dx9SetVertexFormat(dev_, 0x40102);
    EXPECT_EQ(Core()->Declaration(), first);
    // Three calls with two distinct codes create two declarations, while each call still sets one
    // on the device.
    EXPECT_EQ(Calls("CreateVertexDeclaration"), 2u);
    EXPECT_EQ(Calls("SetVertexDeclaration"), 3u);

    // A refused declaration leaves the format as it was and is not cached.
    PlatGfxScriptFail("CreateVertexDeclaration", 1, PLATGFX_ERR_INVALIDCALL);
    Dx9SetVertexFormat(dev_, 0x10112);
    EXPECT_EQ(Core()->Declaration(), first);
    // The scripted failure covers one call, so the same code now succeeds: 2 creations, 1 refused
    // and 1 more make 4.
    Dx9SetVertexFormat(dev_, 0x10112);
    EXPECT_NE(Core()->Declaration(), first);
    EXPECT_EQ(Calls("CreateVertexDeclaration"), 4u);

    Dx9DeclCacheDestroy(dev_);
    EXPECT_EQ(dev_->declCache, nullptr);
    for (const std::string& s : Core()->LiveObjects())
        EXPECT_EQ(s.find("VertexDeclaration"), std::string::npos) << s;
    EXPECT_DEATH(Dx9SetVertexFormat(dev_, 0x40112), "File: Dx9Fvf");
}

// Words 1 to 3 and 4 to 6 are colours in blue, green, red order, words 7 to 9 the position or
// direction, and 10 and 11 the two ranges.
GrDdiCmdLight LightRecord(u32 slot, u32 kind, float rangeNear, float rangeFar, float v0 = 1) {
    GrDdiCmdLight c{};
    c.h.size = sizeof(c);
    c.h.opcode = GR_DDI_LIGHT;
    c.slot = slot;
    const float words[12] = {0, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, v0, 2 * v0, 3 * v0, rangeNear, rangeFar};
    std::memcpy(c.params, words, sizeof(words));
    c.params[0] = kind;
    return c;
}

u32 Bits(float f) {
    u32 u;
    std::memcpy(&u, &f, 4);
    return u;
}

TEST_F(DxFvfTest, OlderLights) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        u32 kind;
        float rangeNear, rangeFar;
        float att0, att1, range;
    } cases[] = {
        {1, inf, 64, 1, 0, 1e19f},   // not attenuated
        {1, 0, 64, 0, 0.5f, 64},     // 32 / rangeFar
        {1, 0, 1e20f, 0, 32 / 1e20f, 1e19f},
        {0, 0, 64, 1, 0, 1e19f},     // directional lights never are
    };
    // All bits start set, so that slot 5 can be seen to clear its own: 0xFFFFFFDF remains.
    dev_->lightMask = 0xFFFFFFFFu;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rangeFar);
        const GrDdiCmdLight rec = LightRecord(5, c.kind, c.rangeNear, c.rangeFar);
        ASSERT_EQ(DxLightSet(dev_, &rec.h), DDI_OK);
        const PlatGfxLight& l = dev_->lights[5];
        EXPECT_EQ(l.type, c.kind ? 1u : 3u);
        EXPECT_EQ(l.diffuse.r, 0.3f);
        EXPECT_EQ(l.diffuse.b, 0.1f);
        EXPECT_EQ(l.ambient.r, 0.6f);
        EXPECT_EQ(l.diffuse.a, 0.0f);
        EXPECT_EQ((c.kind ? l.position : l.direction)[2], 3.0f);
        EXPECT_EQ((c.kind ? l.direction : l.position)[2], 0.0f);
        EXPECT_EQ(l.attenuation0, c.att0);
        EXPECT_EQ(l.attenuation1, c.att1);
        EXPECT_EQ(l.range, c.range);
    }
    EXPECT_EQ(Bits(dev_->lights[5].range), 0x5F0AC723u);
    EXPECT_EQ(dev_->lightMask, ~(1u << 5));
    EXPECT_EQ(Calls("SetLight"), 4u);

    // A lost device refuses the light without storing it, so slot 6 stays empty. The flag is
    // cleared again for the death tests.
    dev_->lost = 1;
    const GrDdiCmdLight other = LightRecord(6, 1, 0, 8);
    EXPECT_EQ(DxLightSet(dev_, &other.h), DDI_LOST);
    EXPECT_EQ(dev_->lights[6].type, 0u);
    dev_->lost = 0;
    // A v0 of 0 gives a directional light a zero vector, which is refused.
    const GrDdiCmdLight noDirection = LightRecord(6, 0, 0, 8, 0);
    EXPECT_DEATH(DxLightSet(dev_, &noDirection.h), "File: DxLight");
    const GrDdiCmdLight slot32 = LightRecord(32, 1, 0, 8);
    EXPECT_DEATH(DxLightSet(dev_, &slot32.h), "File: DxLight");
}

TEST_F(Dx9FvfTest, LightTable) {
    const GrDdiCmdLight rec = LightRecord(31, 1, 0, 64);
    ASSERT_EQ(Dx9LightSet(dev_, &rec.h), DDI_OK);
    const Dx9LightEntry& e = dev_->lights[31];
    EXPECT_EQ(e.kind, 1u);
    EXPECT_EQ(e.vector[0], 1.0f);
    EXPECT_EQ(e.vector[2], 3.0f);
    const float color[4] = {0.3f, 0.2f, 0.1f, 0}, color2[4] = {0.6f, 0.5f, 0.4f, 0};
    EXPECT_EQ(std::memcmp(e.color, color, 16), 0);
    EXPECT_EQ(std::memcmp(e.color2, color2, 16), 0);
    // This is 32 / 64, the value the older back end stores as attenuation1.
    EXPECT_EQ(e.invRange, 0.5f);
    EXPECT_EQ(e.range, 64.0f);
    const GrDdiCmdLight far = LightRecord(0, 0, 0, 1e25f);
    Dx9LightSet(dev_, &far.h);
    EXPECT_EQ(dev_->lights[0].range, 1e19f);
    // Lights stay in the device's own table and are not passed to SetLight.
    EXPECT_EQ(Calls("SetLight"), 0u);

    // A slot past the table is refused before anything is written.
    const GrDdiCmdLight slot32 = LightRecord(32, 1, 0, 8);
    EXPECT_DEATH(Dx9LightSet(dev_, &slot32.h), "File: DxLight");
}

}  // namespace
