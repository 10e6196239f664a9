// Direct3D 8 draw batches on the recording device: the choice between the
// fixed-function and the shader path, pass selection by the vertex-shader
// flag, light enables and light constants, the world transform, and a
// driver faulting inside a draw call; the programs, shader objects and the
// engine stood in for.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Base/rtl/Log.h"
#include "Engine/Dx8/DxDraw.h"
#include "tests/Engine/Dx9/Dx9DeviceKit.h"
#include "tests/Engine/Dx9/DxBatchKit.h"
#include "tests/Engine/Dx9/DxEngineFake.h"

namespace {

// Runs draw batches through DxDrawBatch while hooks stand in for the code around it. The hooks
// share one Fakes record: they take their answers from it, and some write down there what they
// were asked. The fixture resets that record and installs the hooks, then a test changes a few
// fields, builds a Batch, draws it and compares the notes in Fakes, the device's call log and the
// cached state in dev_->draw. Both notes and log accumulate, so a test clears them between batches
// it wants to tell apart.
struct Fakes {
    std::map<u32, u32> passes;  // program id -> pass count (default 1)
    u32 stages = 2;
    std::vector<std::string> selected;  // "id:pass:vs"
    std::vector<std::string> shaders;   // "fvf:dirs:points" per shader binding
    float view[16], projection[16], eye[3];
    float part4[16], part3[12];
    i32 textures[7] = {0, -1, -1, -1, -1, -1, -1};
    u32 stageFlags[7] = {};
    i32 transforms[7] = {-1, -1, -1, -1, -1, -1, -1};
    // Two lists of seven in one array: FakeLists hands out element 0 as the start of the first and
    // element 7 as the start of the second.
    u32 lists[14] = {};
    u32 textureIds[1] = {7};
    u32 skins = 0;  // upload raises the vertex-shader flag
    u32 lastStage = 0;  // the last stage's flag word
};
// The hooks are plain function pointers without a context argument, so they reach the test's
// settings through this one static record.
Fakes& F() {
    static Fakes f;
    return f;
}

// The call is noted before the pass count is checked, so a request for a pass beyond the last is
// recorded too. With the default count of 1, pass 0 succeeds with last set, and a draw loop that
// asked for pass 1 anyway would show up as an extra entry such as "1:1:0".
u32 FakeSelect(DxDevice*, u32 id, u32 pass, u32 vs, DxShadPassOut* out) {
    F().selected.push_back(std::to_string(id) + ":" + std::to_string(pass) + ":" + std::to_string(vs));
    // The count() test comes first because passes[id] alone would insert a zero for an id no test
    // has set, and pass 0 of that program would then be refused.
    const u32 count = F().passes.count(id) ? F().passes[id] : 1;
    if (pass >= count)
        return 0;
    *out = {};
    out->stages = F().stages;
    // The pointers lead into the static record, so they stay valid after the hook returns.
    out->textures = F().textures;
    out->stageFlags = F().stageFlags;
    out->transforms = F().transforms;
    out->vertexShader = -1;
    out->last = pass + 1 == count;
    return 1;
}
u32 FakeLastStage(DxDevice*, u32, u32) {
    return F().lastStage;
}
void FakeLists(DxDevice*, u32, u32, u32, const u32** tc, const u32** tt) {
    *tc = F().lists;
    *tt = F().lists + 7;
}
bool FakeBindShader(DxDevice* dev, const DxShadKeyInput& in, u32* flags) {
    // An entry such as "18:8:0" reads as vertex format 0x12 with eight directional and no point
    // lights.
    F().shaders.push_back(std::to_string(in.fvf) + ":" + std::to_string(in.dirLights) + ":" +
                          std::to_string(in.pointLights));
    DxShadOf(dev).currentHandle = 1;
    *flags = 0x3F;
    return true;
}
void FakeFlush(DxDevice*, const DxShadOverride*, u32) {}
void FakePixel(DxDevice*, u32, u32, u32, const DxShadOverride*, u32) {}

// The draw's geometry id is its vertex format; vertex-block bits: 1 not
// indexed, 2 nothing to draw, 4 pre-transformed.
DxUpload<DxTraits> FakeUpload(DxDevice* dev, u32, const GrDdiCmdDraw* d, u32* vs) {
    DxUpload<DxTraits> u{};
    // Nothing to draw: the zeroed upload goes back before any buffer is allocated, and the
    // vertex-shader flag stays as it was.
    if (d->vertexBlockId & 2)
        return u;
    u.code = d->geometryId;
    u.vertices = DxBufferAllocVertices<DxTraits>(dev, d->geometryId, 16, 3, nullptr, true);
    if (!(d->vertexBlockId & 1))
        u.indices = DxBufferAllocIndices<DxTraits>(dev, 3, true);
    u.vertexCount = d->partIndex;
    u.pretransformed = d->vertexBlockId & 4 ? 1 : 0;
    // The flag is only raised here, not lowered, so a flag the caller has already set for the
    // program or for haze survives the upload.
    if (F().skins)
        *vs = 1;
    return u;
}
void FakeBind(DxDevice*, u32, const i32*, float) {}
void FakeView(u32, float camera[16], float projection[16], float eye[3]) {
    std::memcpy(camera, F().view, 64);
    std::memcpy(projection, F().projection, 64);
    std::memcpy(eye, F().eye, 12);
}
const float* FakePart4(u32, u32, u32* count) {
    *count = 1;
    return F().part4;
}
const float* FakePart3(u32, u32, u32* count) {
    *count = 1;
    return F().part3;
}
const u32* FakeTextureIds(u32, u32* count) {
    *count = 1;
    return F().textureIds;
}

// One graph of one series for the performance overlay.
void OneSeriesGraph(u32, const char16_t** title, u32* n, const char16_t* const** names, const u32** colors,
                    const float** range, u32* t, const char16_t* const**, u32* mask) {
    // Static storage, because the caller receives pointers to these arrays and reads them after
    // the return.
    static const char16_t* const kName[] = {u"Time"};
    static const u32 kColour[] = {0xFFFFFFFF};
    static const float kRange[] = {0, 100};
    *title = u"Frame";
    *n = 1;
    *names = kName;
    *colors = kColour;
    *range = kRange;
    *t = 0;
    *mask = 0;
}

std::vector<std::string>& Logged() {
    static std::vector<std::string> s;
    return s;
}
void Listen(u32, const char16_t* text) {
    std::u16string t(text);
    // Narrows character by character, which is enough for the plain ASCII messages compared here.
    Logged().push_back(std::string(t.begin(), t.end()));
}

class DxDrawTest : public DxDeviceKit<DxTraits> {
protected:
    void SetUp() override {
        // The hooks are global to the process, so the values found here are kept for TearDown to
        // put back.
        saved_ = *DxGetHooks();
        KitSetUp([] { *DxGetHooks() = DxHooks8{}; });
        dev_ = ReadyWith(0, DxFakeCallbacks());
        dev_->adapter.capsFlags = DX_CAPS_VS11;
        // Members of the record persist between tests; without this a pass count or skins flag
        // from one test would leak into the next.
        F() = Fakes{};
        const float id[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        std::memcpy(F().view, id, 64);
        std::memcpy(F().projection, id, 64);
        std::memcpy(F().part4, id, 64);
        // Element 12 is the x translation of a 4x4 matrix in row-vector layout. The 3x4 form below
        // holds the same 3 at index 3, so both part matrices describe one move. A world other than
        // the identity is what makes a change of world visible in the log.
        F().part4[12] = 3;  // moved along x
        const float p3[12] = {1, 0, 0, 3, 0, 1, 0, 0, 0, 0, 1, 0};
        std::memcpy(F().part3, p3, sizeof p3);
        DxDrawHooksReset();
        DxDrawHooks* h = DxGetDrawHooks();
        h->selectPass = &FakeSelect;
        h->lastStageFlags = &FakeLastStage;
        h->stageLists = &FakeLists;
        h->bindVertexShader = &FakeBindShader;
        h->flushVertexConsts = &FakeFlush;
        h->pixelConsts = &FakePixel;
        h->upload = &FakeUpload;
        h->bindTextures = &FakeBind;
        h->viewMatrices = &FakeView;
        h->partMatrices4x4 = &FakePart4;
        h->partMatrices3x4 = &FakePart3;
        DxState8().callbacks.slot[GR_CB_MAT_GET_TEXTURE_IDS] = reinterpret_cast<GrDdiProc>(&FakeTextureIds);
        LogAddListener(&Listen);
        Logged().clear();
        // Cleared last, so the calls made while the device was created do not count in a test.
        PlatGfxLogClear();
    }
    void TearDown() override {
        LogRemoveListener(&Listen);
        DxDrawHooksReset();
        // The devices go before the saved hooks return, so they are destroyed under the hooks they
        // ran with.
        KitDestroyDevices();
        *DxGetHooks() = saved_;
        KitTearDown();
    }
    u32 Draw(Batch& b) { return DxDrawBatch(dev_, b.Record()); }
    // Gives the argument text of the logged calls with this name; the tests compare it as strings,
    // for example "5, 1" for light 5 switched on.
    static std::vector<std::string> Calls(const char* call) {
        std::vector<std::string> out;
        for (const PlatGfxLogEntry& e : PlatGfxLogFilter(call))
            out.push_back(e.args);
        return out;
    }
    // A directional light as the light opcode leaves it.
    void Directional(u32 i, float ambient) {
        PlatGfxLight& l = dev_->lights[i];
        l = {};
        l.type = 3;
        l.direction[0] = float(i);
        l.direction[2] = 1;
        l.diffuse = {0.5f, float(i), 0.25f, 0};
        l.ambient = {ambient, 0, 0, 0.5f};
    }
    DxDevice* dev_ = nullptr;
    DxHooks8 saved_{};
};

using S = std::vector<std::string>;

// One stage is too few here, while the default of 2 passes. The draw runs in the death test's
// child process, so the fixture's own device is left usable for TearDown.
TEST_F(DxDrawTest, PassWithoutTextureStageIsFatal) {
    F().stages = 1;
    Batch b;
    b.Program(1, 0).Material(1).Draw(1);
    EXPECT_DEATH(Draw(b), "a pass without a texture stage");
}

// Two like draws go into one batch. The pass is selected once for both, since the flag does not
// change between them, but on the shader path the vertex shader is bound for each draw, hence 2 in
// the last column and 0 on the fixed path.
TEST_F(DxDrawTest, VertexShaderFlagChoosesThePath) {
    struct Case {
        const char* name;
        u32 programFlags, haze, materialFlags, skins;
        S selected;
        size_t shaders;
    } cases[] = {
        {"fixed", 0, 0, 0, 0, S{"1:0:0"}, 0},
        {"program asks for a shader", 0x20000000, 0, 0, 0, S{"1:0:1"}, 2},
        {"haze without fog off", 0, 1, 0, 0, S{"1:0:1"}, 2},
        {"haze with fog off", 0, 1, 0x100, 0, S{"1:0:0"}, 0},
        {"device skins", 0, 0, 0, 1, S{"1:0:1"}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        F().selected.clear();
        F().shaders.clear();
        F().skins = c.skins;
        dev_->hazeOn = c.haze;
        Batch b;
        b.Program(1, c.programFlags).Material(1).Draw(1, 0x12, 0, c.materialFlags).Draw(2, 0x12, 0, c.materialFlags);
        EXPECT_EQ(Draw(b), 0u);
        EXPECT_EQ(F().selected, c.selected);
        EXPECT_EQ(F().shaders.size(), c.shaders);
    }
    // Haze switched off: the next batch is back on the fixed path, with the
    // format as the vertex shader.
    dev_->hazeOn = 1;
    // The last case left skins at 1, which would keep raising the flag and hide the effect of
    // haze.
    F().skins = 0;
    Batch hazy;
    hazy.Program(1, 0).Material(1).Draw(1);
    EXPECT_EQ(Draw(hazy), 0u);
    dev_->hazeOn = 0;
    F().selected.clear();
    PlatGfxLogClear();
    Batch clear;
    clear.Program(1, 0).Material(1).Draw(1);
    EXPECT_EQ(Draw(clear), 0u);
    EXPECT_EQ(F().selected, S{"1:0:0"});
    // In Direct3D 8 a vertex format code is itself a valid vertex shader handle, so on the fixed
    // path the cached handle equals the format 0x12 and no shader object is bound.
    EXPECT_EQ(dev_->draw.vertexShader, 0x12u);
    EXPECT_EQ(dev_->device->Core()->Fvf(), 0x12u);
    EXPECT_EQ(dev_->device->Core()->VertexShader(), nullptr);
}

TEST_F(DxDrawTest, DifferentVertexShaderFlagsSelectThePassAgain) {
    Batch b;
    // Fog off on the second draw keeps it off the shader path under haze.
    dev_->hazeOn = 1;
    b.Program(1, 0).Material(1).Draw(1, 0x12, 0, 0).Draw(2, 0x12, 0, 0x100).Draw(3, 0x12, 0, 0x100);
    EXPECT_EQ(Draw(b), 0u);
    // The first draw needs the shader, the second does not, and the third agrees with the second:
    // two selections for three draws.
    EXPECT_EQ(F().selected, (S{"1:0:1", "1:0:0"}));
    EXPECT_EQ(PlatGfxLogFilter("DrawIndexedPrimitive").size(), 3u);
}

// Only lights whose enable bit changes are sent, from the top bit down. The first mask is 0x29
// (bits 5, 3, 0) and the second 0x48 (bits 6, 3). They differ in 0x61, so 6 goes on, 5 and 0 go
// off, and light 3, set in both, causes no call.
TEST_F(DxDrawTest, LightEnablesFromTheHighestDifferingBit) {
    for (u32 i = 0; i < 7; ++i)
        Directional(i, 0.1f);
    Batch first;
    first.Program(1, 0x80000).Material(1).Draw(1, 0x12, 0, 0, 0, (1u << 0) | (1u << 3) | (1u << 5));
    EXPECT_EQ(Draw(first), 0u);
    EXPECT_EQ(Calls("LightEnable"), (S{"5, 1", "3, 1", "0, 1"}));
    PlatGfxLogClear();
    Batch second;
    second.Program(1, 0x80000).Material(1).Draw(1, 0x12, 0, 0, 0, (1u << 3) | (1u << 6));
    // A vertex colour means the item is not lit: nothing changes for it.
    second.Draw(2, 0x52, 1, 0, 0, 1);
    EXPECT_EQ(Draw(second), 0u);
    EXPECT_EQ(Calls("LightEnable"), (S{"6, 1", "5, 0", "0, 0"}));
    EXPECT_EQ(dev_->draw.enabledLights, (1u << 3) | (1u << 6));
    std::vector<std::string> lighting;
    for (const std::string& a : Calls("SetRenderState"))
        if (a.rfind("137, ", 0) == 0)
            lighting.push_back(a);
    EXPECT_EQ(lighting, S{"137, 0x0"});  // the vertex-coloured item
}

// Mask 0x1FF names nine lights, but there are eight slots for directions (18 to 25) and eight for
// colours (26 to 33). They fill from the highest light down, so light 0 gets none, yet its ambient
// still counts in slot 17.
TEST_F(DxDrawTest, ShaderPathLoadsTheEightHighestLightsAndSumsEveryAmbient) {
    for (u32 i = 0; i < 9; ++i)
        Directional(i, 0.25f);
    Batch b;
    b.Program(1, 0x20080000).Material(1).Draw(1, 0x12, 0, 0, 0, 0x1FF);
    EXPECT_EQ(Draw(b), 0u);
    // A reference, so the later checks see what the following batches write.
    const DxShadState& s = DxShadOf(dev_);
    EXPECT_EQ(dev_->draw.dirCount, 8u);
    for (u32 i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        const float light = float(8 - i);  // lights 8 down to 1
        EXPECT_EQ(s.slots[18 + i], (DxVec4{light, 0, 1, 0}));
        EXPECT_EQ(s.slots[26 + i], (DxVec4{0.5f, light, 0.25f, 0}));
    }
    // Nine ambients of 0.25 give 2.25 in red; alpha starts at 1 and gains nine times 0.5, which
    // makes 5.5.
    EXPECT_EQ(s.slots[17], (DxVec4{9 * 0.25f, 0, 0, 1 + 9 * 0.5f}));
    EXPECT_EQ(F().shaders, S{"18:8:0"});
    EXPECT_EQ(dev_->lightMask, 0x1FFu);
    // The same mask again loads nothing; a light set anew is loaded again.
    DxShadOf(dev_).slots[17] = {0, 0, 0, 0};
    Batch again;
    again.Program(1, 0x20080000).Material(1).Draw(1, 0x12, 0, 0, 0, 0x1FF);
    EXPECT_EQ(Draw(again), 0u);
    EXPECT_EQ(s.slots[17], (DxVec4{0, 0, 0, 0}));
    // Forgetting one light is enough for the unchanged mask to be loaded again, and the sum is
    // rebuilt over all nine lights, not only light 4.
    DxDrawForgetLight(dev_, 4);
    EXPECT_EQ(Draw(again), 0u);
    EXPECT_EQ(s.slots[17], (DxVec4{9 * 0.25f, 0, 0, 1 + 9 * 0.5f}));
}

// In {0, 4, 4} the first item sends the part's world, the second the identity and the third
// nothing, so 2. In {4, 4} the reset state already counts as the identity, so 0.
TEST_F(DxDrawTest, PretransformedItemsSetTheIdentityWorldOnce) {
    // Block bit 4: pre-transformed. The part's world, then the identity once.
    struct Case {
        const char* name;
        std::vector<u32> blocks;
        size_t worlds;
    } cases[] = {
        {"after a normal item", {0, 4, 4}, 2},
        {"identity already in force", {4, 4}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DxDrawStateReset(dev_);
        PlatGfxLogClear();
        Batch b;
        b.Program(1, 0).Material(1);
        for (u32 i = 0; i < c.blocks.size(); ++i)
            b.Draw(i + 1, 0x12, 0, 0, c.blocks[i]);
        EXPECT_EQ(Draw(b), 0u);
        size_t worlds = 0;
        // 256 is the world transform; the comparison adds 1 for a matching call and 0 for the
        // rest.
        for (const std::string& a : Calls("SetTransform"))
            worlds += a.rfind("256,", 0) == 0;
        EXPECT_EQ(worlds, c.worlds);
        // Both cases end on a pre-transformed item, which leaves the flag at zero.
        EXPECT_EQ(dev_->draw.worldSet, 0u);
    }
}

TEST_F(DxDrawTest, DepthColourWritesAndTextureFactorByProgramFlags) {
    // Values as the device last holds them after a two-pass program.
    struct Case {
        const char* name;
        u32 programFlags, materialFlags, lastStage;
        S zfunc, zwrite, colorWrite;
    } cases[] = {
        {"later pass equal", 0, 0, 0, S{"0x3"}, S{}, S{"0xf"}},
        {"material keeps less-equal", 0, 0x40, 0, S{}, S{}, S{"0xf"}},
        {"program keeps less-equal", 0x40000000, 0, 0, S{}, S{}, S{"0xf"}},
        {"last stage draws equal", 0x4000000, 0, 0x80000, S{"0x3"}, S{"0x0"}, S{"0xf"}},
        {"write rule of the sort", 0x4400000, 0, 0, S{}, S{}, S{"0xf"}},
        {"no colour writes", 0x800000, 0, 0, S{"0x3"}, S{"0x0"}, S{"0x0"}},
        {"alpha only", 0x40, 4, 0, S{"0x3"}, S{}, S{"0x8"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DxDrawStateReset(dev_);
        // As an earlier batch left the device.
        dev_->draw.zFunc = PLATGFX_CMP_LESSEQUAL;
        dev_->draw.zWrite = dev_->draw.zEnable = 1;
        F().passes[1] = 2;
        F().lastStage = c.lastStage;
        PlatGfxLogClear();
        Batch b;
        b.Program(1, c.programFlags).Material(1).Draw(1, 0x12, 0, c.materialFlags);
        EXPECT_EQ(Draw(b), 0u);
        std::map<std::string, S> states;
        // Splits "23, 0x3" into the key "23" and the value "0x3"; the 2 skips the comma and the
        // space. Values for one state stay in the order they were sent.
        for (const std::string& a : Calls("SetRenderState"))
            states[a.substr(0, a.find(','))].push_back(a.substr(a.find(',') + 2));
        // 23 is the depth function, 14 the depth write and 168 the colour write mask. Looking up a
        // state that was not sent yields an empty list.
        EXPECT_EQ(states["23"], c.zfunc);
        EXPECT_EQ(states["14"], c.zwrite);
        EXPECT_EQ(states["168"], c.colorWrite);
    }
    // After a reset the first draw sends the depth states: a new device
    // need not hold what a cache would assume.
    DxDrawStateReset(dev_);
    F().passes[1] = 1;
    PlatGfxLogClear();
    Batch first;
    // Two draws but one value per state: the second draw finds the cache filled by the first.
    first.Program(1, 0).Material(1).Draw(1).Draw(2);
    EXPECT_EQ(Draw(first), 0u);
    std::map<std::string, S> sent;
    for (const std::string& a : Calls("SetRenderState"))
        sent[a.substr(0, a.find(','))].push_back(a.substr(a.find(',') + 2));
    EXPECT_EQ(sent["23"], S{"0x4"});
    EXPECT_EQ(sent["14"], S{"0x1"});
    EXPECT_EQ(sent["7"], S{"0x1"});
    // The texture factor: the colour into slot 70, cleared by flag 0x40000.
    PlatGfxLogClear();
    Batch tf;
    tf.Program(2, 0x20000).Material(1).Draw(1).Program(3, 0x40000).Draw(2, 0x12, 1);
    EXPECT_EQ(Draw(tf), 0u);
    std::vector<std::string> factors;
    for (const std::string& a : Calls("SetRenderState"))
        if (a.rfind("60, ", 0) == 0)
            factors.push_back(a.substr(4));
    // The colour 0x80ff4000 is alpha 128, red 255, green 64, blue 0. Slot 70 holds it as red,
    // green, blue, alpha, each over 255. Program 3 then clears both places, so the colour in the
    // slot needs the separate batch below.
    EXPECT_EQ(factors, (S{"0x80ff4000", "0x0"}));
    EXPECT_EQ(DxShadOf(dev_).slots[70], (DxVec4{0, 0, 0, 0}));
    Batch colour;
    colour.Program(2, 0x20000).Material(1).Draw(1);
    EXPECT_EQ(Draw(colour), 0u);
    EXPECT_EQ(DxShadOf(dev_).slots[70], (DxVec4{1, 64 / 255.0f, 0, 128 / 255.0f}));
}

TEST_F(DxDrawTest, ViewOncePerBatchAndBlendingStatesOnFormatChange) {
    // The device's creation left the state reset.
    EXPECT_EQ(dev_->draw.viewId, -1);
    // No comparison function has this value, so the first draw cannot match it and has to send the
    // state.
    EXPECT_EQ(dev_->draw.zFunc, 0xFFFFFFFFu);  // not yet sent
    Batch b;
    // 0x1000: the last weight holds four palette indexes.
    b.Program(1, 0).Material(1).Draw(1).Draw(2, 0x1012, 1).Draw(3, 0x1012, 1).Draw(4, 0x12, 2);
    EXPECT_EQ(Draw(b), 0u);
    std::vector<std::string> views, blend;
    for (const std::string& a : Calls("SetTransform"))
        if (a.rfind("2,", 0) == 0 || a.rfind("3,", 0) == 0)
            views.push_back(a.substr(0, 1));
    // 2 is the view and 3 the projection transform, sent once for all four draws.
    EXPECT_EQ(views, (S{"2", "3"}));
    for (const std::string& a : Calls("SetRenderState"))
        if (a.rfind("151, ", 0) == 0 || a.rfind("167, ", 0) == 0)
            blend.push_back(a);
    EXPECT_EQ(blend, (S{"151, 0x100", "167, 0x1", "151, 0x0", "167, 0x0"}));
    // The view is forgotten at the end of a batch.
    PlatGfxLogClear();
    EXPECT_EQ(Draw(b), 0u);
    views.clear();
    for (const std::string& a : Calls("SetTransform"))
        if (a.rfind("2,", 0) == 0)
            views.push_back(a.substr(0, 1));
    EXPECT_EQ(views, S{"2"});
}

TEST_F(DxDrawTest, FormatSetAgainAfterThePerformanceOverlay) {
    GrDdiProc* slots = DxState8().callbacks.slot;
    slots[GR_CB_PERF_GRAPH_GET_INFO] = reinterpret_cast<GrDdiProc>(&OneSeriesGraph);
    // The plus sign turns the lambda into a function pointer, which the cast requires.
    slots[GR_CB_MARK_USED] = reinterpret_cast<GrDdiProc>(+[](u32, u32, u32) {});
    const PlatGfx9Device* core = dev_->device->Core();
    Batch b;
    b.Program(1, 0).Material(1).Draw(1, 0x12);
    EXPECT_EQ(Draw(b), 0u);
    EXPECT_EQ(core->Fvf(), 0x12u);
    // A frame with the overlay, which draws with formats of its own.
    EXPECT_EQ(Word(0, GR_DDI_PERF_HUD, 1), 0u);
    float sample = 50;
    GrDdiCmdPerfSample s{};
    s.graphId = 1;
    s.samples = reinterpret_cast<const u32*>(&sample);
    EXPECT_EQ(Run(0, DxRecords().Add(s, GR_DDI_PERF_GRAPH_SAMPLE)), 0u);
    EXPECT_EQ(Word(0, GR_DDI_PRESENT, 0), 0u);
    // Guards the last check: had the overlay left 0x12 in place, the batch would pass even if it
    // trusted an outdated cache.
    ASSERT_NE(core->Fvf(), 0x12u);
    EXPECT_EQ(Draw(b), 0u);
    EXPECT_EQ(core->Fvf(), 0x12u);
}

TEST_F(DxDrawTest, DriverFaultInsideADrawEndsTheBatch) {
    // The first DrawPrimitive call faults. Both draws carry block bit 1, not indexed, since an
    // indexed draw would go through DrawIndexedPrimitive and miss the fault.
    PlatGfxScriptFault("DrawPrimitive", 1);
    Batch b;
    b.Program(1, 0).Material(1).Draw(1, 0x12, 0, 0, 1).Draw(2, 0x12, 0, 0, 1);
    EXPECT_EQ(Draw(b), 3u);
    EXPECT_EQ(Logged(), S{"Exception inside DrawPrimitive."});
    EXPECT_EQ(dev_->internalError, 1u);
    EXPECT_EQ(PlatGfxLogFilter("DrawPrimitive").size(), 0u);  // the second draw never ran
    // The batch must let go of its buffers on the failing path too; otherwise the device would
    // keep the streams of an unfinished batch bound.
    EXPECT_EQ(dev_->device->Core()->Stream(0).buffer, nullptr);
    EXPECT_EQ(dev_->device->Core()->Indices(), nullptr);
    EXPECT_EQ(dev_->geo.inBatch, 0u);
    // The next batch answers at once.
    EXPECT_EQ(Draw(b), 3u);
}

}  // namespace
