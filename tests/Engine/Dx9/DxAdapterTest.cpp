/*
 * Runs both back ends against a configurable graphics system and checks the adapter flags, shader
 * constants, display modes, video memory and load counting they report, then the engine's choice
 * between them. A test edits a PlatGfxSystem, passes it to PlatGfxConfigure, resets the back end
 * with DxTestReset and only then queries it. Results come from the query itself or from the shared
 * state behind DxS<T>(). That state outlives a query, so a changed setup needs a reset before
 * fresh values can be expected. T::kDx9 selects the expected values where the two back ends
 * differ.
 */
#include <functional>

#include "Engine/Graphics/GrDev.h"
#include "tests/Engine/Dx9/DxTestUtil.h"

namespace {

template <class T>
using DxAdapterTest = DxBackEndTest<T>;
TYPED_TEST_SUITE(DxAdapterTest, DxBackEnds, DxTestNames);

// Applies one change to the default first adapter and returns the flags that the back end then
// reports for it. The setup and version word go in before the reset, so the query after it loads
// from them.
template <class T>
u32 CapsOf(const std::function<void(PlatGfxAdapterConfig&)>& change, u32 versionWord = 0) {
    PlatGfxSystem sys = PlatGfxDefaultSystem();
    change(sys.adapters[0]);
    PlatGfxConfigure(sys);
    // Set on every call, so a row that uses 0x0A04 does not leak its version into the next row,
    // which passes 0.
    PlatVersionTestSet(versionWord);
    DxTestReset<T>();
    // A filled pattern rather than 0, so a query that succeeded without writing the flags would
    // not pass for an adapter with no capabilities.
    u32 flags = 0xDEADBEEF;
    EXPECT_EQ(DxBackEndTest<T>::AdapterInfo(0, &flags), 0u);
    return flags;
}

struct CapsRow {
    const char* what;
    std::function<void(PlatGfxAdapterConfig&)> change;
    u32 versionWord;
    // A bit in neither mask is left unchecked, so a row names only what its change affects.
    u32 on9, off9;  // bits that must be set / clear on the newer back end
    u32 on8, off8;  // the same on the older one
};

void Id(PlatGfxAdapterConfig& a, u32 vendor, u32 device) {
    a.identifier.vendorId = vendor;
    a.identifier.deviceId = device;
}

TYPED_TEST(DxAdapterTest, CapsRulesAndCorrections) {
    using T = TypeParam;
    const u32 vs = DX_CAPS_VS11 | DX_CAPS_VS_IN_USE;
    const CapsRow rows[] = {
        {"default adapter", [](auto&) {}, 0,
         0x1 | 0x2 | 0x4 | 0x8 | 0x10 | 0x20 | 0x40 | 0x800 | 0x1000 | vs | 0x400000 | 0x700, 0x8000 | 0x2000 | 0x4000,
         0x1 | 0x2 | 0x4 | 0x8 | 0x10 | 0x20 | 0x40 | 0x80 | 0x800 | 0x1000 | vs | 0x200000 | 0x400000 | 0x700,
         0x8000 | 0x2000 | 0x4000},
        {"no mipmapped cube filter", [](auto& a) { a.caps.cubeTextureFilterCaps &= ~PLATGFX_PTFILTERCAPS_MIPFPOINT; }, 0,
         0, 0x1, 0, 0x1},
        {"no anisotropic filter", [](auto& a) { a.caps.textureFilterCaps &= ~PLATGFX_PTFILTERCAPS_MINFANISOTROPIC; }, 0,
         0, 0x2, 0, 0x2},
        {"anisotropy 3", [](auto& a) { a.caps.maxAnisotropy = 3; }, 0, 0, 0x2, 0, 0x2},
        {"anisotropy 4", [](auto& a) { a.caps.maxAnisotropy = 4; }, 0, 0x2, 0, 0x2, 0},
        {"workaround: no anisotropy (ATI chip 13)", [](auto& a) { Id(a, 0x1002, 0x4237); }, 0, 0, 0x2, 0, 0x2},
        {"no trilinear", [](auto& a) { a.caps.textureFilterCaps &= ~PLATGFX_PTFILTERCAPS_MIPFLINEAR; }, 0, 0, 0x4, 0,
         0x4},
        {"no gamma", [](auto& a) { a.caps.caps2 &= ~PLATGFX_CAPS2_FULLSCREENGAMMA; }, 0, 0, 0x8, 0, 0x8},
        {"no hardware transform", [](auto& a) { a.caps.devCaps &= ~PLATGFX_DEVCAPS_HWTRANSFORMANDLIGHT; }, 0, 0, 0x40,
         0, 0x40},
        {"power-of-two only", [](auto& a) { a.caps.textureCaps &= ~PLATGFX_PTEXTURECAPS_NONPOW2CONDITIONAL; }, 0, 0,
         0x800, 0, 0x800},
        {"no power-of-two rule",
         [](auto& a) {
             // Both bits have to go. The row above clears only the conditional bit and loses
             // 0x800; with the power-of-two bit cleared too, 0x800 is reported again.
             a.caps.textureCaps &= ~(PLATGFX_PTEXTURECAPS_NONPOW2CONDITIONAL | PLATGFX_PTEXTURECAPS_POW2);
         },
         0, 0x800, 0, 0x800, 0},
        {"pixel shader 1.4", [](auto& a) { a.caps.pixelShaderVersion = PlatGfxPsVersion(1, 4); }, 0, 0x1000 | 0x2000,
         0x4000, 0x1000, 0x2000 | 0x4000},
        {"pixel shader 2.0", [](auto& a) { a.caps.pixelShaderVersion = PlatGfxPsVersion(2, 0); }, 0,
         0x1000 | 0x2000 | 0x4000, 0, 0x1000, 0x2000 | 0x4000},
        {"vertex shaders need pixel shader 1.1", [](auto& a) { a.caps.pixelShaderVersion = PlatGfxPsVersion(1, 0); },
         0, 0, 0x1000 | vs, 0, 0x1000 | vs},
        {"no vertex shaders", [](auto& a) { a.caps.vertexShaderVersion = 0; }, 0, 0x1000, vs, 0x1000, vs},
        {"workaround: vertex shader 1.1 forced (Intel chip 30)",
         [](auto& a) {
             // The identity alone would prove nothing, because the default adapter already has
             // these bits. With the shader version and hardware transform taken away, vs and 0x40
             // can only come from the workaround.
             Id(a, 0x8086, 0x2582);
             a.caps.vertexShaderVersion = 0;
             a.caps.devCaps &= ~PLATGFX_DEVCAPS_HWTRANSFORMANDLIGHT;
         },
         0, vs | 0x40, 0, vs | 0x40, 0},
        {"workaround: no pixel shader 1.1 and no vertex shaders (98)", [](auto&) {}, 0x0A04, 0, 0x1000 | vs,
         0x1000 | vs, 0},
        {"older: UBYTE4 unreadable", [](auto& a) { a.ubyte4Readable = false; }, 0, 0, 0x200000, 0, 0x200000},
        {"older: cannot render windowed", [](auto& a) { a.canRenderWindowed = false; }, 0, 0x400000, 0, 0, 0x400000},
        {"multisample 2 and 4 only", [](auto& a) { a.multiSampleTypes = {2, 4}; }, 0, 0x100 | 0x400, 0x200,
         0x100 | 0x400, 0x200},
        {"workaround: no multisampling (NVIDIA 5670)",
         [](auto& a) {
             // Needs both the device identity and the driver version. The default adapter reports
             // all of 0x700, so the cleared bits show the workaround at work.
             Id(a, 0x10DE, 0x0322);
             a.identifier.driverVersion = DxDriverVersion(6, 14, 10, 5670);
         },
         0, 0, 0x700, 0, 0x700},
    };
    for (const CapsRow& r : rows) {
        u32 f = CapsOf<T>(r.change, r.versionWord);
        // Picks the pair of masks for the back end under test. For "multisample 2 and 4 only", on
        // is 0x500 and off is 0x200, so the flags masked with 0x700 must be exactly 0x500.
        u32 on = T::kDx9 ? r.on9 : r.on8, off = T::kDx9 ? r.off9 : r.off8;
        EXPECT_EQ(f & on, on) << r.what << std::hex << " flags 0x" << f;
        EXPECT_EQ(f & off, 0u) << r.what << std::hex << " flags 0x" << f;
    }
}

TYPED_TEST(DxAdapterTest, ShaderConstantsAndTheForcedVersion) {
    using T = TypeParam;
    struct Row {
        // The newer back end keeps the count between 96 and 256: 64 is raised to 96, 200 passes
        // unchanged and 300 is cut to 256.
        u32 maxConst, count9;
    } rows[] = {{64, 96}, {96, 96}, {200, 200}, {300, 256}};
    for (const Row& r : rows) {
        CapsOf<T>([&](auto& a) { a.caps.maxVertexShaderConst = r.maxConst; });
        const auto& a = DxS<T>().adapters[0];
        if constexpr (T::kDx9) {
            EXPECT_EQ(a.vsConstCount, r.count9);
            // Stays at 128 whatever the adapter reports, as does the older back end's single value
            // below.
            EXPECT_EQ(a.vsConstLimit, 128u);
        } else {
            EXPECT_EQ(a.vsConst, 128u);
        }
    }
    // Without vertex shaders the constant count is 0, so the lower bound of 96 does not apply
    // here.
    CapsOf<T>([](auto& a) { a.caps.vertexShaderVersion = 0; });
    if constexpr (T::kDx9) {
        EXPECT_EQ(DxS<T>().adapters[0].vsConstCount, 0u);
    } else {
        EXPECT_EQ(DxS<T>().adapters[0].vsConst, 0u);
    }
    // The adapter reports no vertex shaders, yet the stored version must be 1.1 because the
    // workaround for this device overrides it.
    CapsOf<T>([](auto& a) {
        Id(a, 0x8086, 0x2582);
        a.caps.vertexShaderVersion = 0;
    });
    if constexpr (T::kDx9) {
        EXPECT_EQ(DxS<T>().adapters[0].vsVersion, PlatGfxVsVersion(1, 1));
        EXPECT_EQ(DxS<T>().adapters[0].compatFlags, 0x140000C1u);
    } else {
        // The older back end keeps its flags in its own layout, so the expected value goes through
        // DxCompatToDx8. It also lacks the lowest bit that the newer one has.
        EXPECT_EQ(DxS<T>().adapters[0].compatFlags, DxCompatToDx8(0x140000C0));
    }
}

// With the counted multisample types emptied, the newer back end falls back on quality levels. In
// these rows the vendor decides the table, while the number of qualities decides whether there is
// one and, for 0x10DE, whether 0x400 is added.
TYPED_TEST(DxAdapterTest, QualityTablesWhenNoCountedTypeWorks) {
    using T = TypeParam;
    struct Row {
        u32 vendor, qualities, caps;
        u32 table[4];
    } rows[] = {
        {0x10DE, 1, 0x100 | 0x200, {0, 0, 1, 2}},
        {0x10DE, 3, 0x100 | 0x200 | 0x400, {0, 0, 1, 2}},
        {0x1002, 1, 0x100 | 0x400, {0, 0, 0, 1}},
        {0x1002, 0, 0, {}},
    };
    for (const Row& r : rows) {
        u32 f = CapsOf<T>([&](auto& a) {
            Id(a, r.vendor, 0x0001);
            a.multiSampleTypes.clear();
            a.nonMaskableQualities = r.qualities;
        });
        if constexpr (T::kDx9) {
            EXPECT_EQ(f & 0x700, r.caps) << r.vendor << " " << r.qualities;
            const auto& a = DxS<T>().adapters[0];
            EXPECT_EQ(a.qualityMode, r.qualities ? 1u : 0u);
            // With 0 qualities there is no table to compare, so the empty table in the last row is
            // never read.
            if (r.qualities) {
                // An assertion that ends the test, since the loop below would otherwise read
                // through a null pointer.
                ASSERT_NE(a.qualityTable, nullptr);
                for (u32 i = 0; i < 4; ++i)
                    EXPECT_EQ(a.qualityTable[i], r.table[i]);
            }
        } else {
            // The older back end does not use quality levels, so no multisample bit is set in any
            // row.
            EXPECT_EQ(f & 0x700, 0u);
        }
    }
}

TYPED_TEST(DxAdapterTest, AdapterDescriptionAndModes) {
    using T = TypeParam;
    // Eight units hold seven characters and the terminator, which is why "Recordi" is expected
    // below.
    char16_t name[8];
    u32 flags = 0, memory = 0;
    EXPECT_EQ(this->AdapterInfo(0, &flags, &memory, name, 8), 0u);
    EXPECT_EQ(std::u16string(name), u"Recordi");  // cut to the capacity
    // A null name buffer still gets flags and memory.
    flags = memory = 0;
    EXPECT_EQ(this->AdapterInfo(0, &flags, &memory), 0u);
    EXPECT_NE(flags, 0u);
    EXPECT_EQ(memory, 128u << 20);
    // The default system has one adapter, so index 1 is out of range and gives 4.
    EXPECT_EQ(this->AdapterInfo(1, &flags), 4u);

    // Sends one display mode command and returns its result. The command carries pointers to the
    // caller's variables, which the back end fills in.
    auto mode = [](u32 adapter, u32 index, u32* w, u32* h, u32* bits, u32* hz) {
        GrDdiCmdDisplayMode c{};
        c.adapter = adapter;
        c.mode = index;
        c.width = w;
        c.height = h;
        c.bitsPerPixel = bits;
        c.refresh = hz;
        return DxRun<T>(0, DxRecords().Add(c, GR_DDI_DISPLAY_MODE));
    };
    const u32 count = T::kDx9 ? 8 : 16;  // the 32-bit modes, or every mode
    u32 w, h, bits, hz;
    for (u32 i = 0; i < count; ++i) {
        // Stops at the first failure, because the output variables start uninitialised and would
        // be compared below.
        ASSERT_EQ(mode(0, i, &w, &h, &bits, &hz), 0u) << i;
        // The condition groups as (T::kDx9 || i < 8), so the older back end expects 24 bits for
        // modes 0 to 7 and 16 for modes 8 to 15.
        EXPECT_EQ(bits, T::kDx9 || i < 8 ? 24u : 16u) << i;
    }
    EXPECT_EQ(mode(0, 0, &w, &h, &bits, &hz), 0u);
    EXPECT_EQ(w, 640u);
    EXPECT_EQ(h, 480u);
    EXPECT_EQ(hz, 60u);
    // One past the last mode gives 6, while an unknown adapter gives 4, so a caller can tell the
    // end of the modes from a bad adapter.
    EXPECT_EQ(mode(0, count, &w, &h, &bits, &hz), 6u);
    EXPECT_EQ(mode(1, 0, &w, &h, &bits, &hz), 4u);
    // Only the adapter description trims the slot the entry grew.
    EXPECT_EQ(DxS<T>().table.Count(), 1u);
    EXPECT_EQ(this->AdapterInfo(0, &flags), 0u);
    EXPECT_EQ(DxS<T>().table.Count(), 0u);
}

TYPED_TEST(DxAdapterTest, SkippedAdaptersAndLoadFailures) {
    using T = TypeParam;
    u32 flags;
    CapsOf<T>([](auto&) {});
    PlatGfxSystem sys = PlatGfxDefaultSystem();
    sys.adapters.push_back(PlatGfxDefaultAdapter());
    sys.adapters[0].caps.devCaps &= ~PLATGFX_DEVCAPS_HWRASTERIZATION;  // left out of the list
    PlatGfxConfigure(sys);
    DxTestReset<T>();
    EXPECT_EQ(this->AdapterInfo(0, &flags), 0u);
    EXPECT_EQ(DxS<T>().adapters.Count(), 1u);
    // The list is packed: index 0 now stands for the system's second adapter, and the ordinal
    // keeps its real position.
    EXPECT_EQ(DxS<T>().adapters[0].ordinal, 1u);
    EXPECT_EQ(this->AdapterInfo(1, &flags), 4u);

    // Goes through a missing library, a missing export and a creation call that returns null; all
    // three must give 5.
    for (int failure = 0; failure < 3; ++failure) {
        PlatGfxSystem broken = PlatGfxDefaultSystem();
        (failure == 0 ? broken.libraryMissing : failure == 1 ? broken.exportMissing : broken.createReturnsNull) = true;
        PlatGfxConfigure(broken);
        DxTestReset<T>();
        EXPECT_EQ(this->AdapterInfo(0, &flags), 5u) << failure;
        EXPECT_FALSE(DxBindAcquire<T>()) << failure;  // counted all the same
        // Exactly 1 also shows that the failed query above left no reference behind. The failed
        // acquire still has to be paired with a release.
        EXPECT_EQ(DxS<T>().refs, 1u);
        DxBindRelease<T>();
    }
}

TYPED_TEST(DxAdapterTest, BindingIsCountedAndUnloadedAtTheLastRelease) {
    using T = TypeParam;
    EXPECT_TRUE(DxBindAcquire<T>());
    EXPECT_TRUE(DxBindAcquire<T>());
    EXPECT_NE(DxS<T>().api, nullptr);
    // The first of two releases must leave the interface and the adapter list in place; only the
    // second one clears them.
    DxBindRelease<T>();
    EXPECT_NE(DxS<T>().api, nullptr);
    EXPECT_EQ(DxS<T>().adapters.Count(), 1u);
    DxBindRelease<T>();
    EXPECT_EQ(DxS<T>().api, nullptr);
    EXPECT_EQ(DxS<T>().module, nullptr);
    EXPECT_EQ(DxS<T>().adapters.Count(), 0u);
    // Death tests run their statement in a child process, so neither this release nor the acquire
    // below changes the count here, and refs is still 0 at the end.
    EXPECT_DEATH(DxBindRelease<T>(), "released more often");
    // A reference held when the process ends is a fault.
    EXPECT_DEATH(
        {
            DxBindAcquire<T>();
            std::exit(0);
        },
        "still referenced at exit");
    // Uncounted use loads it and keeps it.
    EXPECT_NE(DxBindGet<T>(), nullptr);
    EXPECT_EQ(DxS<T>().refs, 0u);
}

TYPED_TEST(DxAdapterTest, VideoMemory) {
    using T = TypeParam;
    struct Row {
        const char* what;
        u32 vendor, device, mb;
        // Each flag makes one source of the memory size fail, so the rows walk from diagnostics to
        // the older interface and then to no answer.
        bool diagFails, ddrawFails;
        u32 bytes;
    } rows[] = {
        {"diagnostics", 0, 0, 256, false, false, 256u << 20},
        {"16 MB workaround", 0x8086, 0x7800, 256, false, false, 16u << 20},
        {"64 MB workaround", 0x8086, 0x2582, 256, false, false, 64u << 20},
        {"8192 MB saturates", 0, 0, 8192, false, false, 0xFFFFFFFFu},
        {"4096 MB saturates", 0, 0, 4096, false, false, 0xFFFFFFFFu},
        {"4095 MB fits", 0, 0, 4095, false, false, 4095u << 20},
        {"diagnostics fail: the older interface", 0, 0, 512, true, false, 512u << 20},
        {"the older interface saturates too", 0, 0, 8192, true, false, 0xFFFFFFFFu},
        {"both fail", 0, 0, 512, true, true, 0},
    };
    for (const Row& r : rows) {
        PlatGfxSystem sys = PlatGfxDefaultSystem();
        // Rows with 0, 0 overwrite the default identity too, which keeps the device workarounds
        // out of them.
        Id(sys.adapters[0], r.vendor, r.device);
        sys.adapters[0].videoMemoryMB = r.mb;
        sys.diagnosticsFail = r.diagFails;
        sys.directDrawFails = r.ddrawFails;
        PlatGfxConfigure(sys);
        // The size is kept for the whole process, so without this reset every row would see the
        // first row's value. 4096 << 20 needs 33 bits and saturates, while 4095 << 20 still fits.
        DxTestReset<T>();
        // Starts at 1 so that the 0 expected when both sources fail has to be written by the
        // query.
        u32 flags, memory = 1;
        EXPECT_EQ(this->AdapterInfo(0, &flags, &memory), 0u);
        EXPECT_EQ(memory, r.bytes) << r.what;
    }
    // Once per process: a second adapter, and a later load, reuse the first value.
    PlatGfxSystem sys = PlatGfxDefaultSystem();
    sys.adapters.push_back(PlatGfxDefaultAdapter());
    PlatGfxConfigure(sys);
    DxTestReset<T>();
    u32 flags, memory = 0;
    EXPECT_TRUE(DxBindAcquire<T>());
    EXPECT_EQ(DxS<T>().adapters[1].videoMemory, 128u << 20);
    DxBindRelease<T>();
    // Reconfigured without a reset on purpose: the release has unloaded the back end, and the load
    // that follows must still report 128 MB.
    sys.adapters[0].videoMemoryMB = 999;
    PlatGfxConfigure(sys);
    EXPECT_EQ(this->AdapterInfo(1, &flags, &memory), 0u);
    EXPECT_EQ(memory, 128u << 20);
}

// The engine's choice between the back ends, on their real entries.
TYPED_TEST(DxAdapterTest, EngineProbePicksTheNewerBackEndWithShaders) {
    using T = TypeParam;
    // The body handles both back ends itself, so it runs for one type parameter only and is empty
    // for the other.
    if constexpr (T::kDx9) {
        DxTestReset<DxTraits>();
        Dx9Install();
        DxInstall();
        GrDeviceTestReset();
        EXPECT_EQ(GrDeviceChooseBackend(), GR_BACKEND_DX9);
        PlatGfxSystem sys = PlatGfxDefaultSystem();
        // Pixel shader 1.0 is below the 1.1 that the shader flags need, so the choice falls to the
        // older back end.
        sys.adapters[0].caps.pixelShaderVersion = PlatGfxPsVersion(1, 0);
        PlatGfxConfigure(sys);
        DxTestReset<Dx9Traits>();
        DxTestReset<DxTraits>();
        GrDeviceTestReset();
        EXPECT_EQ(GrDeviceChooseBackend(), GR_BACKEND_DX8);
        GrDeviceTestReset();
        DxTestReset<DxTraits>();
        // Clears both entries again so that the installed back ends do not stay registered for
        // later tests.
        GrDdiSetBackend(GR_BACKEND_DX8, nullptr);
        GrDdiSetBackend(GR_BACKEND_DX9, nullptr);
    }
}

}  // namespace
