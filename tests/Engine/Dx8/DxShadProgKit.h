/*
 * Gives tests a ready device whose material programs they write themselves. Mat stores record
 * lists under an id in the one shared Eng() instance, and the callbacks placed in the engine table
 * read them from there when the device asks for a pass. Start must finish before a test touches
 * dev_. Sent turns the platform's call log into short strings and empties it, so a test sees what
 * was sent since its last look.
 */
#pragma once
// The material-program tests' common ground: a material program stand-in
// behind callbacks 23 and 27, a device made ready on the recording (or the
// OpenGL) graphics device, and the state calls read back in one notation:
// "T stage state value" and "R state value", values in hex, stage states
// by their older numbers (the recording device logs the sampler ones apart).
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "Base/rtl/Log.h"
#include "Engine/Dx8/DxDevice.h"
#include "Engine/Dx8/DxShadProg.h"
#include "Platform/PlatGfx8.h"
#include "tests/Engine/Dx9/Dx9DeviceKit.h"
#include "tests/Engine/Dx9/DxEngineFake.h"
#include "tests/Engine/Dx9/DxOracle.h"
#include "tests/Engine/Dx9/DxTestUtil.h"

constexpr i32 U = GR_STAGE_UNUSED;
constexpr u32 N = 0xFFFFFFFF;

inline GrMatStage Rec(u32 operands, i32 colorOp, i32 alphaOp, u32 flags = 0, i32 texture = 0, i32 coords = 0,
                      i32 transform = -1) {
    return GrMatStage{i32(operands), colorOp, alphaOp, i32(flags), texture, coords, transform, {-1, -1}};
}
// The blend mode travels in the colour operation field, and the first field holds the unused mark
// where a texture stage has its operand bits. pixelShader goes into the first program slot.
inline GrMatStage End(i32 mode, u32 flags = 0, i32 pixelShader = -1) {
    return GrMatStage{U, mode, 24, i32(flags), -1, U, U, {pixelShader, -1}};
}

using States = std::map<u32, u32>;

// The states of a block part with `masks` masks, values from the highest bit down.
inline States ReadStates(const u32* b, u32 masks) {
    States s;
    // Values start right after the masks. With one mask, {0x6, 5, 9} reads as state 2 = 5 and
    // state 1 = 9; bit 23 of a second mask is state 55.
    u32 v = masks;
    for (u32 m = 0; m < masks; ++m)
        for (u32 bit = 32; bit-- > 0;)
            if (b[m] >> bit & 1)
                s[m * 32 + bit] = b[v++];
    return s;
}

// ps_1_1: mov r0, v0.
inline const std::vector<u32> kMovProgram = {0xFFFF0101u, 0x00000001u, 0x800F0000u, 0x90E40000u, 0x0000FFFFu};

// Per pass the record lists the material program can give, largest first;
// it gives the first that fits the room.
struct DxShadFakeEngine {
    // By program id, then pass, then alternative, then record.
    std::map<u32, std::vector<std::vector<std::vector<GrMatStage>>>> mats;
    std::map<u32, u32> flags;
    std::vector<std::vector<u32>> asked;
    std::vector<std::vector<u32>> marked;
    std::vector<u32> pixelProgram = kMovProgram;
};
// One shared instance, because the callbacks are plain functions with no context argument; Start
// empties it again for the next test.
inline DxShadFakeEngine& Eng() {
    static DxShadFakeEngine s_engine;
    return s_engine;
}

inline u32 DxShadFakeGetStages(u32 id, u32 pass, u32* caps, GrMatStage* records, u32* flags, u32* last) {
    // Copied before caps is written below, so a test sees the room that was offered, up to and
    // including this pass.
    Eng().asked.emplace_back(caps, caps + pass + 1);
    *flags = Eng().flags[id];
    *last = 0;
    const auto& passes = Eng().mats.at(id);
    if (pass < passes.size())
        for (const auto& alt : passes[pass])
            if (alt.size() <= caps[pass]) {
                std::copy(alt.begin(), alt.end(), records);
                // caps works both ways: room on entry, records written on return.
                caps[pass] = u32(alt.size());
                *last = pass + 1 == passes.size();
                return 1;
            }
    // Nothing fits: the answer is 0, but a plain two-record pass is still written, so the caller's
    // buffer needs room for two.
    records[0] = Rec(0x10, 0, 16, 0, -1, U);
    records[1] = End(0);
    caps[pass] = 2;
    return 0;
}
inline void DxShadFakeMarkUsed(u32 device, u32 type, u32 id) {
    Eng().marked.push_back({device, type, id});
}
inline void DxShadFakePixelProgram(u32, u32* size, const void** bytes, u32* count, const char* const** names) {
    *size = u32(Eng().pixelProgram.size() * 4);
    *bytes = Eng().pixelProgram.data();
    *count = 0;
    *names = nullptr;
}

class DxShadProgKit : public DxDeviceKit<DxTraits> {
protected:
    void SetUp() override { Start(false); }
    void Start(bool gl) {
        // Taken before the kit's setup blanks the hooks, so TearDown can put them back.
        saved_ = *DxGetHooks();
        KitSetUp([] { *DxGetHooks() = DxHooks8{}; });
        Eng() = DxShadFakeEngine{};
        if (gl) {
            KitUseGlDevice();
            DxFake().Set(DxFake().bank, GR_SET_WIDTH, 640);
            DxFake().Set(DxFake().bank, GR_SET_HEIGHT, 480);
        }
        DxFakeCallbacks();
        auto P = [](auto f) { return reinterpret_cast<GrDdiProc>(f); };
        DxFake().table.slot[GR_CB_MAT_GET_STAGES] = P(&DxShadFakeGetStages);
        DxFake().table.slot[GR_CB_MARK_USED] = P(&DxShadFakeMarkUsed);
        DxFake().table.slot[GR_CB_MAT_GET_PIXEL_PROGRAM] = P(&DxShadFakePixelProgram);
        LogAddListener(&Listen);
        Logged().clear();
        dev_ = ReadyWith(0, &DxFake().table);
        // Set by hand so that results don't hang on what the graphics device reports. The reset
        // below comes after these values, and the log is emptied last so the first Sent() doesn't
        // show setup calls.
        dev_->adapter.textureStages = 8;
        dev_->adapter.compatFlags = 0;
        dev_->adapter.capsFlags = DX_CAPS_VS11 | DX_CAPS_PS11;
        dev_->trilinear = 0;
        dev_->fogOn = 0;
        DxShadReset(dev_);
        PlatGfxLogClear();
    }
    void TearDown() override {
        // The devices go first, while the hooks and the log listener are still in place.
        KitDestroyDevices();
        LogRemoveListener(&Listen);
        *DxGetHooks() = saved_;
        KitTearDown();
    }
    static std::vector<std::string>& Logged() {
        static std::vector<std::string> s_logged;
        return s_logged;
    }
    static void Listen(u32, const char16_t* text) {
        std::u16string t(text);
        Logged().push_back(std::string(t.begin(), t.end()));
    }
    static void Mat(u32 id, std::vector<std::vector<std::vector<GrMatStage>>> passes, u32 flags = 0) {
        Eng().mats[id] = std::move(passes);
        Eng().flags[id] = flags;
    }
public:
    template <class... A>
    static std::string Fmt(const char* f, A... a) {
        char b[64];
        std::snprintf(b, sizeof b, f, a...);
        return b;
    }
    static std::string T(u32 stage, u32 state, u32 v) { return Fmt("T %u %u %x", stage, state, v); }
    static std::string R(u32 state, u32 v) { return Fmt("R %u %x", state, v); }
    // The state calls since the log was last cleared; the log is cleared.
    static std::vector<std::string> Sent() {
        // Sampler state 5, for one, comes out as stage state 16, so a test names a state the same
        // way whichever call carried it. A sampler state outside this table makes at() throw.
        static const std::map<u32, u32> kStageOfSampler = {{1, 13}, {2, 14}, {5, 16}, {6, 17},
                                                            {7, 18}, {8, 19}, {10, 21}};
        std::vector<std::string> out;
        for (const PlatGfxLogEntry& e : PlatGfxLog()) {
            unsigned a = 0, c = 0, d = 0;
            if (e.call == "SetTextureStageState" && std::sscanf(e.args.c_str(), "%u, %u, %x", &a, &c, &d) == 3)
                out.push_back(T(a, c, d));
            else if (e.call == "SetSamplerState" && std::sscanf(e.args.c_str(), "%u, %u, %x", &a, &c, &d) == 3)
                out.push_back(T(a, kStageOfSampler.at(c), d));
            else if (e.call == "SetRenderState" && std::sscanf(e.args.c_str(), "%u, %x", &a, &c) == 2)
                out.push_back(R(a, c));
            else if (e.call == "SetPixelShader")
                out.push_back("P " + (e.args == "null" ? std::string("0") : e.args));
        }
        PlatGfxLogClear();
        return out;
    }

protected:
    DxDevice* dev_ = nullptr;
    DxHooks8 saved_{};
};
