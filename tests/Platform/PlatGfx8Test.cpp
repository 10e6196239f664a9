/*
 * Checks the older-shaped interface of a recording graphics device: creation, capabilities, call
 * results, shader handles, resets, render-target copies and surface sizes. Tests get the interface
 * object from D3d() and the device from Dev(), make calls, and compare the returned codes with
 * what the device's log or its Core() object holds afterwards. Much of the checking goes through
 * Core(), because an older call is accepted only if it also lands in the right core state, such as
 * a shader handle becoming both a declaration and a program. Objects made by a test are reference
 * counted and released by that test. Several tests depend on call order, since bound state and
 * refused resets carry over to the next call.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "GfxDeviceFixture.h"

namespace {

// mov oPos, v0 / mov oD0, v5 / mov oT0, v7: no dcl, the declaration feeds them.
const uint32_t kVsOlder[] = {PLATGFX_VS_1_1, 0x00000001, 0xC00F0000, 0x90E40000, 0x00000001, 0xD00F0000,
                             0x90E40005, 0x00000001, 0xE00F0000, 0x90E40007, PLATGFX_SHADER_END};
// mov oPos, v3: reads a register the declaration below does not feed.
const uint32_t kVsReadsV3[] = {PLATGFX_VS_1_1, 0x00000001, 0xC00F0000, 0x90E40003, PLATGFX_SHADER_END};
// Position float3 at 0, colour at 12, texcoord float2 at 16, from stream 0.
const uint32_t kDecl[] = {PlatGfxVsdStream(0), PlatGfxVsdReg(0, 2), PlatGfxVsdReg(5, 4), PlatGfxVsdReg(7, 1),
                          PLATGFX_VSD_END};

// Ties the shared device fixture to the older interface shape. The tests below use its inherited
// D3d(), Dev(), Windowed(), dev_ and wnd_, and add only a way to read the newest log note.
class PlatGfx8Fixture : public gfxtest::GfxDeviceFixture<gfxtest::Gfx8Shape> {
protected:
    PlatGfx8Fixture() : GfxDeviceFixture("PlatGfx8Test", "gfx8") {}
    // Looks at the newest entry only, so it must be called before another logged call is made. The
    // empty check is needed because back() on an empty vector is undefined.
    std::string LastNote() { return PlatGfxLog().empty() ? "" : PlatGfxLog().back().note; }
};

// Walks the interface object's questions where the older signatures differ: the mode calls take no
// format, and the multisample question has no output for quality levels.
TEST_F(PlatGfx8Fixture, InterfaceAnswersInTheOlderShape) {
    // The create function checks the version number it is given. The newer version constant yields
    // null, while the older one is accepted in the capabilities test below.
    EXPECT_EQ(PlatGfxCreate8(PLATGFX_SDK_VERSION9), nullptr);
    ASSERT_NE(D3d(), nullptr);
    PlatGfxAdapterIdentifier id{};
    EXPECT_EQ(D3d()->GetAdapterIdentifier(0, PLATGFX_ENUM_NO_WHQL_LEVEL, &id), PLATGFX_OK);
    EXPECT_STREQ(id.description, "Recording graphics device");
    // An unsupported flag value refuses the whole call, although the adapter index and the output
    // pointer are the same as in the accepted call above.
    EXPECT_EQ(D3d()->GetAdapterIdentifier(0, 0x80, &id), PLATGFX_ERR_INVALIDCALL);
    // Every mode of every format, not one format's.
    const PlatGfxAdapterConfig& a = PlatGfxConfiguration().adapters[0];
    ASSERT_EQ(D3d()->GetAdapterModeCount(0), a.modes.size());
    PlatGfxDisplayMode m{};
    // Valid mode indexes run from 0 to the count minus one. The last one must match the
    // configuration's last mode, and the count itself is refused.
    EXPECT_EQ(D3d()->EnumAdapterModes(0, uint32_t(a.modes.size() - 1), &m), PLATGFX_OK);
    EXPECT_EQ(m.format, a.modes.back().format);
    EXPECT_EQ(D3d()->EnumAdapterModes(0, uint32_t(a.modes.size()), &m), PLATGFX_ERR_INVALIDCALL);
    // Two samples are accepted, but the non-maskable type is an invalid call in this shape. The
    // newer interface accepts that type and reports its quality levels.
    EXPECT_EQ(D3d()->CheckDeviceMultiSampleType(0, PLATGFX_DEVTYPE_HAL, PLATGFX_FMT_X8R8G8B8, 1, 2), PLATGFX_OK);
    EXPECT_EQ(D3d()->CheckDeviceMultiSampleType(0, PLATGFX_DEVTYPE_HAL, PLATGFX_FMT_X8R8G8B8, 1,
                                                PLATGFX_MULTISAMPLE_NONMASKABLE),
              PLATGFX_ERR_INVALIDCALL);
}

// Runs the four combinations of two configuration switches, so that neither capability bit can be
// right merely because it follows the other.
TEST_F(PlatGfx8Fixture, CapsCarryTheConfiguredWindowedAndUbyte4Answers) {
    struct Case {
        bool windowed, ubyte4;
    } cases[] = {{true, true}, {false, true}, {true, false}, {false, false}};
    for (const Case& c : cases) {
        // Starting from the default system in each round keeps the switches of one round out of
        // the next. The configuration is installed before the interface object is created.
        PlatGfxSystem s = PlatGfxDefaultSystem();
        s.adapters[0].canRenderWindowed = c.windowed;
        s.adapters[0].ubyte4Readable = c.ubyte4;
        PlatGfxConfigure(s);
        PlatGfx8* d3d = PlatGfxCreate8(PLATGFX_SDK_VERSION8);
        ASSERT_NE(d3d, nullptr);
        PlatGfxCaps caps{};
        ASSERT_EQ(d3d->GetDeviceCaps(0, PLATGFX_DEVTYPE_HAL, &caps), PLATGFX_OK);
        EXPECT_EQ((caps.caps2 & PLATGFX_CAPS2_CANRENDERWINDOWED) != 0, c.windowed);
        // This bit has the opposite sense: it is set when the adapter cannot read the format. A
        // clear bit therefore has to match a true ubyte4 switch.
        EXPECT_EQ((caps.vertexProcessingCaps & PLATGFX_VTXPCAPS_NO_VSDT_UBYTE4) == 0, c.ubyte4);
        EXPECT_EQ(caps.vertexShaderVersion, PlatGfxVsVersion(1, 1));
        EXPECT_EQ(caps.pixelShaderVersion, PlatGfxPsVersion(1, 1));
        // The older shape reports 96 constants, although the newer interface reports 256 for the
        // default adapter. The constant rows in CallRules rely on this limit.
        EXPECT_EQ(caps.maxVertexShaderConst, 96u);
        d3d->Release();
    }
    // The device answers the same.
    PlatGfxConfigure(PlatGfxDefaultSystem());
    // The last round left both switches off. The default system goes back in first, so the
    // windowed bit expected here comes from that configuration.
    PlatGfxCaps caps{};
    ASSERT_EQ(Dev()->GetDeviceCaps(&caps), PLATGFX_OK);
    EXPECT_NE(caps.caps2 & PLATGFX_CAPS2_CANRENDERWINDOWED, 0u);
}

// Every rule of the older shape in one table: the call, its result, and what
// the log's last note says when it is refused.
TEST_F(PlatGfx8Fixture, CallRules) {
    PlatGfx8Device* d = Dev();
    ASSERT_NE(d, nullptr);
    // Sizes and formats are picked for the table: a 16 x 16 and a 32 x 32 target, two 16 x 16
    // images in different formats, and depth surfaces smaller and larger than the first target.
    PlatGfxSurface *rt = nullptr, *rt2 = nullptr, *img = nullptr, *img565 = nullptr, *small = nullptr,
                   *depth = nullptr;
    ASSERT_EQ(d->CreateRenderTarget(16, 16, PLATGFX_FMT_X8R8G8B8, 0, 0, &rt), PLATGFX_OK);
    ASSERT_EQ(d->CreateRenderTarget(32, 32, PLATGFX_FMT_X8R8G8B8, 0, 0, &rt2), PLATGFX_OK);
    ASSERT_EQ(d->CreateImageSurface(16, 16, PLATGFX_FMT_X8R8G8B8, &img), PLATGFX_OK);
    ASSERT_EQ(d->CreateImageSurface(16, 16, PLATGFX_FMT_R5G6B5, &img565), PLATGFX_OK);
    ASSERT_EQ(d->CreateDepthStencilSurface(8, 8, PLATGFX_FMT_D16, 0, &small), PLATGFX_OK);
    ASSERT_EQ(d->CreateDepthStencilSurface(32, 32, PLATGFX_FMT_D16, 0, &depth), PLATGFX_OK);
    PlatGfxSurfaceDesc desc{};
    ASSERT_EQ(img->GetDesc(&desc), PLATGFX_OK);
    // CreateImageSurface has no pool argument, so the description is the way to see that the
    // surface lies in system memory.
    EXPECT_EQ(desc.pool, PLATGFX_POOL_SYSTEMMEM);
    // Rows of the table fill these through reference captures, and later rows read them. A value
    // such as vs is therefore only meaningful once its creating row has run.
    uint32_t vs = 0, fixedDecl = 0, refused = 0, passes = 0;
    // Eight floats are two registers of four. The rows that ask for two registers thus pass a full
    // array, and their refusal is due to the register range alone.
    const float kOne[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    PlatGfxVertexBuffer* vb = nullptr;
    PlatGfxIndexBuffer* ib = nullptr;
    PlatGfxTexture* tex = nullptr;
    ASSERT_EQ(d->CreateVertexBuffer(256, 0, 0, PLATGFX_POOL_MANAGED, &vb), PLATGFX_OK);
    ASSERT_EQ(d->CreateIndexBuffer(64, 0, PLATGFX_FMT_INDEX16, PLATGFX_POOL_MANAGED, &ib), PLATGFX_OK);
    // Rectangles are left, top, right, bottom. The outside one reaches 20 on a surface 16 wide,
    // and the inside one, 4 x 4, reaches 18 when it is placed at offEdge.
    const PlatGfxRect inside{2, 2, 6, 6}, outside{10, 10, 20, 20}, twoRects[] = {{0, 0, 4, 4}, {4, 4, 8, 8}};
    const PlatGfxPoint offEdge{14, 14};
    // Rows run in order and share the device, so they must not be shuffled: handles are created
    // before they are set, deleted before they are deleted twice, and the last accepted state is
    // checked after the loop. Each call sits in a function object so that it reads vs or fixedDecl
    // when the row runs, not while the table is being built.
    struct Case {
        const char* what;
        std::function<PlatGfxResult()> call;
        PlatGfxResult want;
        const char* note;  // substring of the refusal's note
    } cases[] = {
        {"copy whole", [&] { return d->CopyRects(rt, nullptr, 0, img, nullptr); }, PLATGFX_OK, ""},
        {"copy list", [&] { return d->CopyRects(rt, twoRects, 2, img, nullptr); }, PLATGFX_OK, ""},
        {"copy to itself", [&] { return d->CopyRects(rt, nullptr, 0, rt, nullptr); }, PLATGFX_ERR_INVALIDCALL, ""},
        {"count without rects", [&] { return d->CopyRects(rt, nullptr, 2, img, nullptr); }, PLATGFX_ERR_INVALIDCALL,
         ""},
        {"formats differ", [&] { return d->CopyRects(rt, nullptr, 0, img565, nullptr); }, PLATGFX_ERR_INVALIDCALL,
         "formats differ"},
        {"source rect outside", [&] { return d->CopyRects(rt, &outside, 1, img, nullptr); },
         PLATGFX_ERR_INVALIDCALL, "outside the surface"},
        {"lands outside", [&] { return d->CopyRects(rt, &inside, 1, img, &offEdge); }, PLATGFX_ERR_INVALIDCALL,
         "outside the destination"},
        {"bigger source", [&] { return d->CopyRects(rt2, nullptr, 0, img, nullptr); }, PLATGFX_ERR_INVALIDCALL,
         "outside the destination"},
        {"depth copy", [&] { return d->CopyRects(small, nullptr, 0, depth, nullptr); }, PLATGFX_ERR_INVALIDCALL,
         "depth surfaces"},
        {"target and depth", [&] { return d->SetRenderTarget(rt2, depth); }, PLATGFX_OK, ""},
        {"keep target, drop depth", [&] { return d->SetRenderTarget(nullptr, nullptr); }, PLATGFX_OK, ""},
        {"depth too small", [&] { return d->SetRenderTarget(rt, small); }, PLATGFX_ERR_INVALIDCALL, "smaller"},
        {"image is no target", [&] { return d->SetRenderTarget(img, nullptr); }, PLATGFX_ERR_INVALIDCALL,
         "not a render target"},
        {"target as depth", [&] { return d->SetRenderTarget(rt, rt2); }, PLATGFX_ERR_INVALIDCALL,
         "not a depth surface"},
        {"zbias", [&] { return d->SetRenderState(PLATGFX_RS_ZBIAS, 16); }, PLATGFX_OK, ""},
        {"zbias beyond 16", [&] { return d->SetRenderState(PLATGFX_RS_ZBIAS, 17); }, PLATGFX_ERR_INVALIDCALL,
         "0 to 16"},
        {"software processing on a hardware device",
         [&] { return d->SetRenderState(PLATGFX_RS_SOFTWAREVERTEXPROCESSING, 1); }, PLATGFX_ERR_INVALIDCALL,
         "software"},
        {"sampler through the stage", [&] { return d->SetTextureStageState(1, 16, 2); }, PLATGFX_OK, ""},
        {"sampler through stage 8", [&] { return d->SetTextureStageState(8, 16, 2); }, PLATGFX_ERR_INVALIDCALL, ""},
        {"shader with declaration", [&] { return d->CreateVertexShader(kDecl, kVsOlder, &vs, 0); }, PLATGFX_OK,
         "handle"},
        {"fixed function declaration", [&] { return d->CreateVertexShader(kDecl, nullptr, &fixedDecl, 0); },
         PLATGFX_OK, "handle"},
        {"shader reads unfed register", [&] { return d->CreateVertexShader(kDecl, kVsReadsV3, &refused, 0); },
         PLATGFX_ERR_INVALIDCALL, "v3"},
        {"shader without declaration", [&] { return d->CreateVertexShader(nullptr, kVsOlder, &refused, 0); },
         PLATGFX_ERR_INVALIDCALL, ""},
        {"bad usage", [&] { return d->CreateVertexShader(kDecl, kVsOlder, &refused, 0x4); },
         PLATGFX_ERR_INVALIDCALL, ""},
        {"set by handle", [&] { return d->SetVertexShader(vs); }, PLATGFX_OK, ""},
        {"set unknown handle", [&] { return d->SetVertexShader(vs + 100); }, PLATGFX_ERR_INVALIDCALL,
         "no such handle"},
        {"set FVF code", [&] { return d->SetVertexShader(PLATGFX_FVF_XYZ | PLATGFX_FVF_DIFFUSE); }, PLATGFX_OK, ""},
        {"delete", [&] { return d->DeleteVertexShader(fixedDecl); }, PLATGFX_OK, ""},
        {"delete twice", [&] { return d->DeleteVertexShader(fixedDecl); }, PLATGFX_ERR_INVALIDCALL,
         "no such handle"},
        {"delete unknown pixel shader", [&] { return d->DeletePixelShader(7); }, PLATGFX_ERR_INVALIDCALL,
         "no such handle"},
        {"discard bytes", [&] { return d->ResourceManagerDiscardBytes(0); }, PLATGFX_OK, ""},
        {"last constant register", [&] { return d->SetVertexShaderConstant(95, kOne, 1); }, PLATGFX_OK, ""},
        {"constants beyond 96", [&] { return d->SetVertexShaderConstant(95, kOne, 2); }, PLATGFX_ERR_INVALIDCALL,
         "beyond the constant registers"},
        {"pixel constants", [&] { return d->SetPixelShaderConstant(7, kOne, 1); }, PLATGFX_OK, ""},
        {"pixel constants beyond 8", [&] { return d->SetPixelShaderConstant(7, kOne, 2); }, PLATGFX_ERR_INVALIDCALL,
         ""},
        {"stream without offset", [&] { return d->SetStreamSource(0, vb, 16); }, PLATGFX_OK, ""},
        {"indices with base vertex", [&] { return d->SetIndices(ib, 7); }, PLATGFX_OK, ""},
        {"texture without shared handle",
         [&] { return d->CreateTexture(8, 8, 1, 0, PLATGFX_FMT_A8R8G8B8, PLATGFX_POOL_MANAGED, &tex); }, PLATGFX_OK,
         ""},
        {"validate", [&] { return d->ValidateDevice(&passes); }, PLATGFX_OK, ""},
    };
    for (const Case& c : cases) {
        // The call is made first and its result kept, so that LastNote() below reads the note of
        // this row's call.
        PlatGfxResult r = c.call();
        EXPECT_EQ(r, c.want) << c.what << ": " << LastNote();
        // A note is checked for refusals, and for successes that name one, as the rows expecting
        // "handle" do. A refusal with an empty note passes this check for any text, since find("")
        // gives 0.
        if (r != PLATGFX_OK || *c.note) {
            EXPECT_NE(LastNote().find(c.note), std::string::npos) << c.what << ": " << LastNote();
        }
    }
    // Selecting the vertex format code came after selecting the handle. The core must hold the
    // format and no longer hold a shader, so the two choices replace each other.
    EXPECT_EQ(d->Core()->Fvf(), PLATGFX_FVF_XYZ | PLATGFX_FVF_DIFFUSE);
    EXPECT_EQ(d->Core()->VertexShader(), nullptr);
    // The row set state 16 of stage 1 to 2. The core holds it as state 5 of sampler 1, which shows
    // that the older numbers are translated and not passed on as they are.
    EXPECT_EQ(d->Core()->SamplerState(1, 5), 2u);  // stage state 16 is the mag filter
    uint32_t z = 0;
    EXPECT_EQ(d->GetRenderState(PLATGFX_RS_ZBIAS, &z), PLATGFX_OK);
    // The refused 17 came after the accepted 16, so reading back 16 shows that a refusal leaves
    // the earlier value in place.
    EXPECT_EQ(z, 16u);
    EXPECT_EQ(d->DeleteVertexShader(vs), PLATGFX_OK);
    // The 7 was passed with the index buffer. In this shape the base vertex belongs to SetIndices,
    // so the device has to remember it between calls.
    EXPECT_EQ(d->BaseVertex(), 7u);
    EXPECT_EQ(d->Core()->Stream(0).buffer, vb);
    EXPECT_EQ(d->Core()->Stream(0).offset, 0u);
    // Registers are stored as four floats each, so register 95 starts at float 380.
    EXPECT_EQ(d->Core()->VertexConstants()[95 * 4], 1.0f);
    EXPECT_EQ(passes, 1u);
    // Unbinding before the releases leaves neither buffer bound when the test gives up its
    // references.
    d->SetStreamSource(0, nullptr, 0);
    d->SetIndices(nullptr, 0);
    vb->Release();
    ib->Release();
    // The texture comes from a table row checked with EXPECT, which does not stop the test, so the
    // pointer can still be null here. The surfaces were asserted at the start.
    if (tex)
        tex->Release();
    for (PlatGfxSurface* s : {rt, rt2, img, img565, small, depth})
        s->Release();
}

// Follows one handle into the core. Setting it must bind a vertex declaration built from the
// declaration tokens and a program whose input registers match it.
TEST_F(PlatGfx8Fixture, ShaderHandleBindsDeclarationAndProgram) {
    PlatGfx8Device* d = Dev();
    uint32_t vs = 0;
    ASSERT_EQ(d->CreateVertexShader(kDecl, kVsOlder, &vs, 0), PLATGFX_OK);
    // The low bit marks the value as a handle. Adding 100, as the unknown-handle row in CallRules
    // does, keeps the value odd.
    EXPECT_EQ(vs & 1, 1u);
    ASSERT_EQ(d->SetVertexShader(vs), PLATGFX_OK);
    PlatGfxVertexDeclaration* decl = d->Core()->Declaration();
    ASSERT_NE(decl, nullptr);
    // Offsets follow from the sizes of the elements before: the position takes three floats, 12
    // bytes, so the colour starts at 12; the colour takes 4 bytes, so the texture coordinate
    // starts at 16.
    struct Want {
        uint16_t offset;
        uint8_t type, usage, usageIndex;
    } want[] = {{0, PLATGFX_DECLTYPE_FLOAT3, PLATGFX_DECLUSAGE_POSITION, 0},
                {12, PLATGFX_DECLTYPE_D3DCOLOR, PLATGFX_DECLUSAGE_COLOR, 0},
                {16, PLATGFX_DECLTYPE_FLOAT2, PLATGFX_DECLUSAGE_TEXCOORD, 0}};
    ASSERT_EQ(decl->Elements().size(), std::size(want));
    for (size_t i = 0; i < std::size(want); ++i) {
        const PlatGfxVertexElement& e = decl->Elements()[i];
        EXPECT_EQ(e.stream, 0);
        EXPECT_EQ(e.offset, want[i].offset) << i;
        EXPECT_EQ(e.type, want[i].type) << i;
        EXPECT_EQ(e.usage, want[i].usage) << i;
        EXPECT_EQ(e.usageIndex, want[i].usageIndex) << i;
    }
    // The program the core holds declares each fed register with its usage.
    const PlatGfxShaderProgram& prog = d->Core()->VertexShader()->Program();
    // Bits 0, 5 and 7 stand for registers v0, v5 and v7. The shader code has no declaring
    // instructions, so the declared mask has to come from the declaration, while the read mask
    // comes from the code.
    EXPECT_EQ(prog.inputsDeclared, 1u << 0 | 1u << 5 | 1u << 7);
    EXPECT_EQ(prog.inputsRead, 1u << 0 | 1u << 5 | 1u << 7);
    // The base vertex given with the indices reaches the draw.
    PlatGfxIndexBuffer* ib = nullptr;
    ASSERT_EQ(d->CreateIndexBuffer(64, 0, PLATGFX_FMT_INDEX16, PLATGFX_POOL_MANAGED, &ib), PLATGFX_OK);
    ASSERT_EQ(d->SetIndices(ib, 5), PLATGFX_OK);
    EXPECT_EQ(d->BaseVertex(), 5u);
    // The test's reference goes while the buffer is still bound. The SetIndices call that follows
    // takes the binding away as well.
    ib->Release();
    ASSERT_EQ(d->SetIndices(nullptr, 0), PLATGFX_OK);
}

// A windowed reset may name neither a refresh rate nor an interval other than the default. The
// accepted row is last because a refused reset leaves the device asking for another one.
TEST_F(PlatGfx8Fixture, ResetRefusesWindowedIntervalAndKeepsTheCore) {
    PlatGfx8Device* d = Dev();
    struct Case {
        uint32_t refresh, interval;
        PlatGfxResult want;
    } cases[] = {{60, 0, PLATGFX_ERR_INVALIDCALL},
                 {0, PLATGFX_PRESENT_INTERVAL_ONE, PLATGFX_ERR_INVALIDCALL},
                 {0, PLATGFX_PRESENT_INTERVAL_DEFAULT, PLATGFX_OK}};
    for (const Case& c : cases) {
        PlatGfx8PresentParams p = Windowed(80, 60);
        p.fullScreenRefreshRate = c.refresh;
        p.presentationInterval = c.interval;
        EXPECT_EQ(d->Reset(&p), c.want) << c.refresh << " " << c.interval;
        // After a refusal the device reports that it has not been reset, and the next successful
        // reset clears that. The first two rows therefore leave a state that the third has to
        // repair.
        EXPECT_EQ(d->TestCooperativeLevel(), c.want == PLATGFX_OK ? PLATGFX_OK : PLATGFX_ERR_DEVICENOTRESET);
    }
    EXPECT_EQ(d->Core()->Params().backBufferWidth, 80u);
    // Creation follows the same rule.
    PlatGfx8PresentParams p = Windowed();
    // The newer interface accepts the immediate interval in a window. Here it is refused at
    // creation, and the output pointer stays null.
    p.presentationInterval = PLATGFX_PRESENT_INTERVAL_IMMEDIATE;
    PlatGfx8Device* other = nullptr;
    EXPECT_EQ(D3d()->CreateDevice(0, PLATGFX_DEVTYPE_HAL, wnd_, PLATGFX_CREATE_HARDWARE_VERTEXPROCESSING, &p, &other),
              PLATGFX_ERR_INVALIDCALL);
    EXPECT_EQ(other, nullptr);
}

// The depth test starts on or off according to whether the device makes its own depth buffer, both
// at creation and after a reset.
TEST_F(PlatGfx8Fixture, DepthTestOnWithAnAutomaticDepthBuffer) {
    for (uint32_t automatic : {1u, 0u}) {
        SCOPED_TRACE(automatic ? "automatic depth buffer" : "none");
        PlatGfx8PresentParams p = Windowed();
        p.enableAutoDepthStencil = automatic;
        ASSERT_EQ(D3d()->CreateDevice(0, PLATGFX_DEVTYPE_HAL, wnd_, PLATGFX_CREATE_HARDWARE_VERTEXPROCESSING, &p, &dev_),
                  PLATGFX_OK);
        // Starting at 7, which is neither expected answer, shows that GetRenderState really wrote
        // a value.
        uint32_t z = 7;
        ASSERT_EQ(dev_->GetRenderState(PLATGFX_RS_ZENABLE, &z), PLATGFX_OK);
        EXPECT_EQ(z, automatic);
        // Flipping the state first makes the check after the reset meaningful, since a reset that
        // left states alone would give the opposite value.
        dev_->SetRenderState(PLATGFX_RS_ZENABLE, 1 - automatic);
        ASSERT_EQ(dev_->Reset(&p), PLATGFX_OK);
        ASSERT_EQ(dev_->GetRenderState(PLATGFX_RS_ZENABLE, &z), PLATGFX_OK);
        EXPECT_EQ(z, automatic);
        dev_->Release();
        // The pointer is cleared with the release, so that nothing later uses or releases the
        // destroyed device through the fixture.
        dev_ = nullptr;
    }
}

// The frame-latency pair: a 4 x 4 render-target texture cleared, then copied
// into a system-memory texture of the same format.
TEST_F(PlatGfx8Fixture, FrameLatencyPairCopiesTheClearedMark) {
    PlatGfx8Device* d = Dev();
    // One 16-bit and one 32-bit format run the same steps, so that pixel size and row pitch differ
    // between the rounds.
    for (uint32_t format : {PLATGFX_FMT_R5G6B5, PLATGFX_FMT_X8R8G8B8}) {
        PlatGfxTexture *target = nullptr, *sys = nullptr;
        ASSERT_EQ(d->CreateTexture(4, 4, 1, PLATGFX_USAGE_RENDERTARGET, format, PLATGFX_POOL_DEFAULT, &target),
                  PLATGFX_OK);
        ASSERT_EQ(d->CreateTexture(4, 4, 1, 0, format, PLATGFX_POOL_SYSTEMMEM, &sys), PLATGFX_OK);
        // All four pointers receive references from getters, which the loop at the end gives back.
        PlatGfxSurface *oldTarget = nullptr, *oldDepth = nullptr, *mark = nullptr, *copy = nullptr;
        ASSERT_EQ(d->BeginScene(), PLATGFX_OK);
        // Both current surfaces are fetched before the switch. Setting a target with a null depth
        // surface drops the depth surface, so it could not be restored without this reference.
        ASSERT_EQ(d->GetRenderTarget(&oldTarget), PLATGFX_OK);
        ASSERT_EQ(d->GetDepthStencilSurface(&oldDepth), PLATGFX_OK);
        ASSERT_EQ(target->GetSurfaceLevel(0, &mark), PLATGFX_OK);
        ASSERT_EQ(d->SetRenderTarget(mark, nullptr), PLATGFX_OK);
        ASSERT_EQ(d->Clear(0, nullptr, PLATGFX_CLEAR_TARGET, 0xFF00FF00, 0.0f, 0), PLATGFX_OK);
        ASSERT_EQ(d->SetRenderTarget(oldTarget, oldDepth), PLATGFX_OK);
        EXPECT_EQ(d->Core()->DepthStencil(), oldDepth);
        ASSERT_EQ(d->EndScene(), PLATGFX_OK);
        ASSERT_EQ(sys->GetSurfaceLevel(0, &copy), PLATGFX_OK);
        // The copy comes after the old target is back and the scene has ended. With no rectangles
        // and a count of zero it covers the whole surface.
        ASSERT_EQ(d->CopyRects(mark, nullptr, 0, copy, nullptr), PLATGFX_OK);
        PlatGfxLockedRect lr{};
        ASSERT_EQ(copy->LockRect(&lr, nullptr, PLATGFX_LOCK_READONLY), PLATGFX_OK);
        uint8_t px[4];
        uint32_t size = 0;
        // The expected bytes are computed once per format. For R5G6B5, full green packs to 0x07E0,
        // so size is 2 and only the first two bytes of px are compared.
        ASSERT_TRUE(PlatGfxPackColor(format, 0xFF00FF00, px, &size));
        // Rows are stepped by the pitch the lock returned, not by width times pixel size, because
        // the two need not be equal.
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 4; ++x)
                EXPECT_EQ(std::memcmp(static_cast<uint8_t*>(lr.bits) + y * lr.pitch + x * size, px, size), 0)
                    << format << " " << x << "," << y;
        copy->UnlockRect();
        for (PlatGfxSurface* s : {oldTarget, oldDepth, mark, copy})
            s->Release();
        target->Release();
        sys->Release();
    }
}

}  // namespace

// Checks the byte size that only the older description carries, for plain, depth and
// block-compressed formats.
TEST_F(PlatGfx8Fixture, SurfaceDescriptionsCarryTheirSize) {
    PlatGfx8Device* d = Dev();
    // Compressed sizes count whole 4 x 4 blocks, rounded up. A 10 x 6 surface is 3 blocks by 2, so
    // DXT1 at 8 bytes a block gives 48 and DXT5 at 16 gives 96.
    struct Row {
        uint32_t width, height, format, size;
    } rows[] = {{64, 32, PLATGFX_FMT_X8R8G8B8, 64 * 32 * 4},
                {64, 32, PLATGFX_FMT_R5G6B5, 64 * 32 * 2},
                {64, 32, PLATGFX_FMT_D24S8, 64 * 32 * 4},
                {10, 6, PLATGFX_FMT_DXT1, 3 * 2 * 8},
                {10, 6, PLATGFX_FMT_DXT5, 3 * 2 * 16}};
    for (const Row& r : rows) {
        PlatGfxSurface* s = nullptr;
        // Depth formats are made by a different call from images, so the row's format picks the
        // creating function.
        const bool depth = r.format == PLATGFX_FMT_D24S8;
        ASSERT_EQ(depth ? d->CreateDepthStencilSurface(r.width, r.height, r.format, 0, &s)
                        : d->CreateImageSurface(r.width, r.height, r.format, &s),
                  PLATGFX_OK)
            << r.format;
        PlatGfx8SurfaceDesc desc{};
        ASSERT_EQ(PlatGfx8GetDesc(s, &desc), PLATGFX_OK);
        EXPECT_EQ(desc.size, r.size) << r.format;
        EXPECT_EQ(desc.width, r.width);
        EXPECT_EQ(desc.format, r.format);
        s->Release();
    }
    // Null arguments give an error code and are not dereferenced.
    EXPECT_EQ(PlatGfx8GetDesc(nullptr, nullptr), PLATGFX_ERR_INVALIDCALL);
}
