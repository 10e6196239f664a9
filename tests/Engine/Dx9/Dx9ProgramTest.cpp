// Material programs by id: made once, precompiled first, passes selected,
// released one by one and all together with the shader objects.
#include <vector>

#include "Engine/Dx9/Dx9Program.h"
#include "tests/Engine/Dx9/Dx9DeviceKit.h"

namespace {

// Swaps the two global program makers for lambdas that hand out fake programs, then checks how the
// device's program array is filled, queried and emptied. Fakes and makers share one static record:
// tests set its fields to steer what is offered next, and read its counters to see what was asked
// for, made and deleted. Each test starts with that record reset and a new device, and the real
// makers are put back afterwards.
struct Made {
    u32 precompiledAsked = 0, stagesMade = 0, deleted = 0;
    u32 precompiledPasses = 0;  // 0: no precompiled program offered
    bool offerEmpty = false;    // offer one that has no passes
    u32 stagePasses = 2;
    bool supported = true;
};
Made& M() {
    static Made s_made;
    return s_made;
}

class FakeProgram : public Dx9ShaderProgram {
public:
    // The pass count is fixed here, so changing the record later affects only programs made after
    // that; support, by contrast, is read at each call.
    FakeProgram(Dx9Device* dev, u32 id, u32 passes) : Dx9ShaderProgram(dev, id), passes_(passes) {}
    ~FakeProgram() override { ++M().deleted; }
    u32 ApplyPass(u32 pass, Dx9PassOut* out) override {
        out->passFlags = 0x100 + pass;
        return pass < passes_;
    }
    u32 PassCount() override { return passes_; }
    void KeyPart(u32, Dx9KeyPart* out) override { *out = Dx9KeyPart{-1, 0, 0, nullptr}; }
    bool Supported() override { return M().supported; }
    u32 passes_;
};

class Dx9ProgramTest : public Dx9DeviceKit {
protected:
    void SetUp() override {
        KitSetUp();
        M() = Made{};
        // The makers are global, so they are kept here for TearDown to restore.
        saved_ = *Dx9GetProgramMakers();
        *Dx9GetProgramMakers() = Dx9ProgramMakers{
            [](Dx9Device* dev, u32 id) -> Dx9ShaderProgram* {
                ++M().precompiledAsked;
                // Tested before precompiledPasses, so an empty offer wins even while that field is
                // still 3 from an earlier step.
                if (M().offerEmpty)
                    return new FakeProgram(dev, id, 0);
                return M().precompiledPasses ? new FakeProgram(dev, id, M().precompiledPasses) : nullptr;
            },
            [](Dx9Device* dev, u32 id) -> Dx9ShaderProgram* {
                ++M().stagesMade;
                return new FakeProgram(dev, id, M().stagePasses);
            }};
        dev_ = ReadyWith(0, DxFakeCallbacks());
    }
    void TearDown() override {
        KitDestroyDevices();
        *Dx9GetProgramMakers() = saved_;
        KitTearDown();
    }
    Dx9Device* dev_ = nullptr;
    Dx9ProgramMakers saved_{};
};

TEST_F(Dx9ProgramTest, MadeOnceStagesWhenNothingPrecompiled) {
    Dx9ShaderProgram* p = Dx9GetProgram(dev_, 5);
    EXPECT_EQ(Dx9GetProgram(dev_, 5), p);
    EXPECT_EQ(M().precompiledAsked, 1u);
    EXPECT_EQ(M().stagesMade, 1u);
    // The array grows to id + 1 entries, and the ids skipped over stay null.
    EXPECT_EQ(dev_->programs.Count(), 6u);
    for (u32 i = 0; i < 5; ++i)
        EXPECT_EQ(dev_->programs[i], nullptr);
    // A precompiled program is taken as it is.
    M().precompiledPasses = 3;
    EXPECT_EQ(Dx9GetProgram(dev_, 2)->PassCount(), 3u);
    EXPECT_EQ(M().stagesMade, 1u);
    // One without passes is dropped for the stage program.
    M().offerEmpty = true;
    EXPECT_EQ(Dx9GetProgram(dev_, 9)->PassCount(), 2u);
    // The one deletion is the empty precompiled fake; the stage program for id 9 then raises
    // stagesMade from 1 to 2.
    EXPECT_EQ(M().deleted, 1u);
    EXPECT_EQ(M().stagesMade, 2u);
}

TEST_F(Dx9ProgramTest, PassSelectionAndSupport) {
    Dx9PassOut out{};
    // 9 is a marker neither outcome writes: an accepted pass sets 0 or 1, with 1 on the final
    // pass, and a refused one leaves it alone.
    u32 last = 9;
    std::vector<u32> lasts;
    for (u32 pass = 0; pass < 2; ++pass) {
        EXPECT_EQ(Dx9SelectPass(dev_, 1, pass, &out, &last), 1u);
        EXPECT_EQ(out.passFlags, 0x100 + pass);
        lasts.push_back(last);
    }
    EXPECT_EQ(lasts, (std::vector<u32>{0, 1}));
    // Program 1 already exists with two passes, so only id 2 is made without any.
    M().stagePasses = 0;
    last = 9;
    EXPECT_EQ(Dx9SelectPass(dev_, 2, 0, &out, &last), 0u);
    EXPECT_EQ(last, 9u);
    EXPECT_EQ(Dx9ProgramSupported(dev_, 1), 0u);
    M().supported = false;
    EXPECT_EQ(Dx9ProgramSupported(dev_, 3), 7u);
}

TEST_F(Dx9ProgramTest, ReleasedAloneAndWithTheShaderObjects) {
    Dx9GetProgram(dev_, 1);
    Dx9GetProgram(dev_, 4);
    Dx9ProgramRelease(dev_, 40);  // beyond the array: nothing
    EXPECT_EQ(M().deleted, 0u);
    Dx9ProgramRelease(dev_, 1);
    EXPECT_EQ(M().deleted, 1u);
    EXPECT_EQ(dev_->programs[1], nullptr);
    Dx9ProgramRelease(dev_, 1);  // already gone
    EXPECT_EQ(M().deleted, 1u);
    Dx9GetProgram(dev_, 1);
    // Ids 1 and 4, then 1 again after its release.
    EXPECT_EQ(M().stagesMade, 3u);
    // A new texture filtering setting drops every program.
    EXPECT_EQ(Word(0, GR_DDI_APPLY_SETTINGS, 0x20000), 0u);
    // One released by hand plus the two still held, 1 and 4.
    EXPECT_EQ(M().deleted, 3u);
    EXPECT_EQ(dev_->programs.Count(), 0u);
    // Destroying the device drops the rest.
    Dx9GetProgram(dev_, 2);
    KitDestroyDevices();
    EXPECT_EQ(M().deleted, 4u);
}

TEST_F(Dx9ProgramTest, ThroughTheDdi) {
    // The query itself makes program 3, which is what the release below deletes.
    EXPECT_EQ(Word(0, GR_DDI_MATERIAL_SUPPORTED, 3), 0u);
    M().supported = false;
    EXPECT_EQ(Word(0, GR_DDI_MATERIAL_SUPPORTED, 4), 7u);
    GrDdiCmdReleaseId r{};
    r.type = 8;
    r.id = 3;
    EXPECT_EQ(Run(0, DxRecords().Add(r, GR_DDI_RELEASE_ID)), 0u);
    EXPECT_EQ(dev_->programs[3], nullptr);
    EXPECT_EQ(M().deleted, 1u);
    EXPECT_EQ(M().stagesMade, 2u);
}

TEST_F(Dx9ProgramTest, AProgramMustBeMade) {
    // The precompiled maker still offers nothing by default, so neither maker yields a program.
    Dx9GetProgramMakers()->stages = [](Dx9Device*, u32) -> Dx9ShaderProgram* { return nullptr; };
    EXPECT_DEATH(Dx9GetProgram(dev_, 0), "a\\[id\\]");
}

}  // namespace
