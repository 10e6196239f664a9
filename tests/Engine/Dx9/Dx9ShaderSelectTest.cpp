// The lighting word of the vertex-shader key and the material constants
// placed from a shader's constant map, on the recording device.
#include <cstring>
#include <string>
#include <vector>

#include "Engine/Dx9/Dx9ShaderSelect.h"
#include "tests/Engine/Dx9/Dx9DeviceKit.h"

namespace {

TEST(Dx9LightingWord, FogLightsAndWrappedDiffuse) {
    struct Case {
        u32 bits, flags, fogOn, hazeOn, points, dirs, want;
    } cases[] = {
        {0, 0, 1, 0, 0, 0, 0x000},
        {0, 0, 1, 1, 0, 0, 1u << 6},
        {0, 0, 0, 0, 0, 0, 2u << 6},
        {0, 0, 0, 1, 0, 0, 2u << 6},      // fog off wins over haze
        {0, 0x100, 1, 1, 0, 0, 2u << 6},  // the material's own fog off
        {3, 0x800, 1, 0, 0, 0, 11u << 8},
        {1, 0, 1, 0, 2, 5, 1u << 8 | 2u << 3 | 5},
        {0, 0, 1, 0, 8, 8, 7u << 3 | 7},  // eight lights stop at seven
        {0, 0, 1, 0, 7, 0, 7u << 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Dx9LightingWord(c.bits, c.flags, c.fogOn, c.hazeOn, c.points, c.dirs), c.want)
            << c.bits << " " << c.flags << " " << c.points << " " << c.dirs;
}

class Dx9MaterialConstTest : public Dx9DeviceKit {
protected:
    void SetUp() override {
        KitSetUp();
        dev_ = ReadyWith(0, DxFakeCallbacks());
        PlatGfxLogClear();
    }
    void TearDown() override {
        KitDestroyDevices();
        KitTearDown();
    }
    // Registers written since the last look, then forgotten.
    static std::vector<std::string> Sent() {
        std::vector<std::string> out;
        for (const PlatGfxLogEntry& e : PlatGfxLogFilter("SetVertexShaderConstantF"))
            out.push_back(e.args.substr(0, e.args.find(',')));
        PlatGfxLogClear();
        return out;
    }
    void Place(const std::vector<u32>& map, const std::vector<Dx9ConstOverride>& overrides) {
        Dx9SetMaterialConstants(dev_, map.data(), static_cast<u32>(map.size() / 2), overrides.data(),
                                static_cast<u32>(overrides.size()), device_, 2, slots_);
    }
    Dx9Device* dev_ = nullptr;
    float device_[2][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}};
    i32 slots_[kDx9ConstSlots];
};

using V = std::vector<std::string>;

TEST_F(Dx9MaterialConstTest, OverridesThenDeviceValuesComparedWithTheShadow) {
    const std::vector<Dx9ConstOverride> overrides = {{1, {9, 9, 9, 9}}, {4, {0, 0, 0, 1}}, {6, {2, 2, 2, 2}}};
    // Built-in slots 3 and 49; material constants 0 (device), 1 (overridden,
    // register in the low 16 bits), 4 (override equal to the shadow), 6 and
    // 5 (no value anywhere).
    std::memcpy(dev_->vsShadow[20], overrides[1].value, sizeof(float) * 4);
    Place({3, 0x10, 49, 0x2A, 54 + 0, 12, 54 + 1, 0x30000 | 13, 54 + 4, 20, 54 + 5, 21}, overrides);
    EXPECT_EQ(Sent(), (V{"12", "13"}));
    for (u32 i = 0; i < kDx9ConstSlots; ++i)
        EXPECT_EQ(slots_[i], i == 3 ? 0x10 : i == 49 ? 0x2A : -1) << i;
    EXPECT_EQ(dev_->vsShadow[13][0], 9.0f);
    EXPECT_EQ(dev_->vsShadow[12][3], 4.0f);
    // Again: all in place.
    Place({54 + 0, 12, 54 + 1, 13}, overrides);
    EXPECT_EQ(Sent(), V{});
    // One float differs: sent.
    device_[0][2] = 3.5f;
    Place({54 + 0, 12}, overrides);
    EXPECT_EQ(Sent(), V{"12"});
}

TEST_F(Dx9MaterialConstTest, RegistersAboveTheDrawShadowKeepTheirOwn) {
    ASSERT_GE(dev_->adapter.vsConstCount, 96u);
    // c60 is not c52's neighbour in memory: it has a shadow of its own.
    Place({54 + 0, 60, 54 + 5, 61}, {});
    EXPECT_EQ(Sent(), (V{"60"}));  // id 5 has no value anywhere
    Place({54 + 0, 60}, {});
    EXPECT_EQ(Sent(), V{});
    Place({54 + 1, 60}, {});
    EXPECT_EQ(Sent(), V{"60"});
    // A reset forgets what the high registers held.
    Dx9StatesReset(dev_);
    PlatGfxLogClear();
    Place({54 + 1, 60}, {});
    EXPECT_EQ(Sent(), V{"60"});
    // Past the device's constants: nothing.
    Place({54 + 0, dev_->adapter.vsConstCount}, {});
    EXPECT_EQ(Sent(), V{});
}

}  // namespace
