#pragma once
// The engine's graphics device on the headless OpenGL executor, for the
// tests that draw through the whole engine and read real pixels back.
#include <type_traits>

#include "Base/rtl/Handle.h"
#include "Engine/Dx8/DxDdi.h"
#include "Engine/Dx8/DxDraw.h"
#include "Engine/Dx9/Dx9Ddi.h"
#include "Engine/Dx9/Dx9Draw.h"
#include "Engine/Graphics/GrDev.h"
#include "Engine/Graphics/GrModelQueue.h"
#include "Engine/Graphics/GrStartup.h"
#include "tests/Engine/Dx9/Dx9DeviceKit.h"

template <class T>
class GlDeviceKitOf : public DxDeviceKit<T> {
protected:
    static constexpr bool kOlderBackEnd = std::is_same_v<T, DxTraits>;

    // The graphics engine started on the executor with the back end
    // installed; no device may exist yet.
    static void KitStartGlEngine() {
        DxDeviceKit<T>::KitUseGlDevice();
        GrStartup();
        GrModelQueueStartup();
        if constexpr (kOlderBackEnd) {
            DxInstall();
            DxDrawHooksReset();
        } else {
            Dx9Install();
            Dx9DrawHooksReset();
        }
    }
    // The engine started and a w x h device made on it in `*device`, which
    // the caller closes even when the device did not validate.
    static bool KitOpenGlDevice(u32 w, u32 h, HGrDevice* device) {
        KitStartGlEngine();
        *device = GrDeviceCreate(kOlderBackEnd ? GR_BACKEND_DX8 : GR_BACKEND_DX9, 0, nullptr);
        if (!*device) {
            ADD_FAILURE() << "no graphics device";
            return false;
        }
        GrDeviceSelectBank(*device, 2);
        GrDeviceSetSetting(*device, 2, GR_SET_WIDTH, w);
        GrDeviceSetSetting(*device, 2, GR_SET_HEIGHT, h);
        const u32 valid = GrDeviceValidate(*device);
        EXPECT_EQ(valid, 1u) << "the graphics device did not validate";
        return valid == 1u;
    }
    // After the device is closed.
    static void KitStopGlEngine() { DxHooksOf<T>().executor = nullptr; }
};

using GlDeviceKit = GlDeviceKitOf<Dx9Traits>;
