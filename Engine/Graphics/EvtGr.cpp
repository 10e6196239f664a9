/*
 * Holds one duplicate of the frame device in s_device between EvtGrSetDevice and the close hook it
 * installs; EvtGrCloseDevice closes that duplicate and nulls s_device, so a device can be set
 * again afterwards.
 */
#include "Engine/Graphics/EvtGr.h"

#include "App/Evt.h"
#include "Base/rtl/Assert.h"

namespace {

HGrDevice s_device = nullptr;

}  // namespace

void EvtGrSetDevice(HGrDevice device) {
    if (!device)
        AssertFatal("device", "EvtGr", __LINE__);
    if (s_device)
        AssertFatal("!s_device", "EvtGr", __LINE__);
    s_device = HandleDup(device);
    EvtSetCloseHook(EvtGrCloseDevice);
    if (!GrDeviceValidate(s_device))
        AssertFatal("Failed to validate Gr device", "EvtGr", __LINE__);
}

void EvtGrCloseDevice() {
    if (!s_device)
        AssertFatal("s_device", "EvtGr", __LINE__);
    HandleClose(s_device);
    s_device = nullptr;
}

HGrDevice EvtGrHeldDevice() {
    return s_device;
}
