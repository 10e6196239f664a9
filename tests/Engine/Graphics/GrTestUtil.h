#pragma once
// Shared set-up of the graphics tests: the recording back end installed, the
// engine's process state started over, helpers for id objects and handles.
#include <gtest/gtest.h>

#include <cstring>

#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Graphics/GrDev.h"
#include "Engine/Graphics/GrId.h"
#include "Engine/Graphics/GrPerf.h"
#include "Engine/Image/ImgBlt.h"
#include "tests/Engine/Graphics/GrRecBackend.h"

class GrTest : public ::testing::Test {
protected:
    void SetUp() override {
        ImgConvRegisterAll();
        GrIdTestReset();
        GrDeviceTestReset();
        GrPerfTestReset();  // the process-wide frame history restarts with the device's count
        GrDdiTestResetCallbacks();
        std::memset(GrDeviceGetHooks(), 0, sizeof(GrDeviceHooks));
        GrRec().Install();
        GrRec().script.adapterFlags[GR_BACKEND_DX9] = GR_DDI_ADAPTER_SHADERS;
        // Each test on a log-once clock of its own, well past the repeat
        // window of the lines earlier tests logged.
        s_logNow += 3600000;
        LogTestSetClock([] { return s_logNow; });
    }
    void TearDown() override {
        for (HGrDevice h : m_handles)
            HandleClose(h);
        m_handles.clear();
        LogTestSetClock(nullptr);
    }
    // A device on the chosen back end, closed at the end of the test.
    HGrDevice Create(HGrDevice source = nullptr) {
        HGrDevice h = GrDeviceCreate(0, 0, source);
        EXPECT_NE(h, nullptr);
        if (h)
            m_handles.push_back(h);
        return h;
    }
    static u32 Index(HGrDevice h) { return GrIdFromHandle(GR_ID_DEVICE, h)->IdNumber(); }
    std::vector<HGrDevice> m_handles;
    static inline u32 s_logNow = 0;
};

// A texture as the device sees it: a type-11 id object behind a texture handle.
struct GrTestTexture : GrIdObject {
    GrTestTexture() { GrIdRegister(GR_ID_TEXTURE, this); }
};

inline HandleRecord* GrTestTextureHandle(GrIdObject* texture) {
    return HandleCreate(texture, "HGrTexture", HandleKey("grtx"), nullptr, nullptr);
}
