// What the event system offers the interface: the device of render events,
// the close hook,
// the last screen size, the pointer lock and the Caps Lock toggle.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "App/EvtInternal.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Prop.h"
#include "Platform/PlatInput.h"

namespace {

u32 g_now = 1000;
u32 Now() {
    return g_now;
}

// Adds nothing to RefObject. The tests need only an object whose reference count they can read.
struct Device : RefObject {};

std::vector<HandleRecord*> g_renderDevices;
std::vector<u32> g_pointerEvents;

void OnRender(EvtCallRecord* call, const void*) {
    g_renderDevices.push_back(call->device);
}
// The first word of the payload is 0 when the pointer has been locked and 1 when it has been
// freed.
void OnPointer(EvtCallRecord*, const void* p) {
    u32 v;
    std::memcpy(&v, p, 4);
    g_pointerEvents.push_back(v);
}
void Start(EvtCallRecord*, const void*) {
    EvtRegisterHandler(EvtIdRender, OnRender, 0);
    EvtRegisterHandler(EvtIdMouseCapture, OnPointer, 0);
}

class EvtServices : public ::testing::Test {
protected:
    // Manual mode leaves every scheduler step to Run(). The last Run() here only starts the
    // context, so handlers are registered but no render has been delivered when a test body
    // begins.
    void SetUp() override {
        EvtTestSetManual(true);
        EvtTestSetClock(Now);
        EvtOsTestReset();
        g_renderDevices.clear();
        g_pointerEvents.clear();
        ctx = EvtContextCreate(EVT_CTX_INTERACTIVE, Start, 0, nullptr, nullptr, nullptr);
        ASSERT_EQ(EvtSchedule(ctx), 1u);
        Run();
    }
    // The close is only a request, so the scheduler has to be stepped until the context is gone.
    // That happens before the fake clock and manual mode are taken away, and the resets come last,
    // when no context should be left.
    void TearDown() override {
        Enter();
        EvtClose();
        Leave();
        for (int i = 0; i < 100 && EvtContextCount() > 0; ++i)
            Run();
        EvtTestSetClock(nullptr);
        EvtTestSetManual(false);
        EvtTestReset();
        EvtOsTestReset();
    }
    // One step as worker 1, then 20 ms on, so that the interactive context falls due again by the
    // next call.
    void Run() {
        EvtScheduler(g_now, 1);
        g_now += 20;
    }
    // Calls such as EvtClose and EvtSetRenderDevice take no context argument and act on the
    // current one. Pair each Enter() with a Leave(), or the context stays current beyond the block
    // that needed it.
    void Enter() { PropSetContext(EvtGetPropContext(ctx)); }
    void Leave() { PropSetContext(nullptr); }
    EvtContext* ctx = nullptr;
};

TEST_F(EvtServices, RenderEventsCarryTheDeviceTheContextHolds) {
    Run();
    auto* object = new Device;
    HandleRecord* device = HandleCreate(object, "HGrDevice", 0, nullptr, nullptr);
    Enter();
    EvtSetRenderDevice(device);
    Leave();
    HandleClose(device);  // the context keeps its own handle
    EXPECT_EQ(object->RefCount(), 1u);
    Run();
    // One render came before the device was set and one after, which is why the first entry is
    // null.
    ASSERT_EQ(g_renderDevices.size(), 2u);
    EXPECT_EQ(g_renderDevices[0], nullptr);
    ASSERT_NE(g_renderDevices[1], nullptr);
    EXPECT_EQ(HandleLookup(g_renderDevices[1], 0), object);
    Enter();
    // Null is fatal here, so it can't be used to clear the device.
    EXPECT_DEATH(EvtSetRenderDevice(nullptr), "EvtApi");
    Leave();
}

u32 g_closeA = 0, g_closeB = 0, g_renderDeviceRefsAtClose = 0;
Device* g_closeDevice = nullptr;
void CloseA() {
    ++g_closeA;
}
// Notes the device's reference count at the moment the hook runs, which shows whether the context
// had already let go of it.
void CloseB() {
    ++g_closeB;
    if (g_closeDevice)
        g_renderDeviceRefsAtClose = g_closeDevice->RefCount();
}

TEST_F(EvtServices, CloseHookRunsOnceAtDestructionAfterTheRenderDevice) {
    g_closeA = g_closeB = 0;
    auto* object = new Device;
    HandleRecord* device = HandleCreate(object, "HGrDevice", 0, nullptr, nullptr);
    g_closeDevice = object;
    Enter();
    EvtSetRenderDevice(device);
    EvtSetCloseHook(CloseA);
    EvtSetCloseHook(CloseB);  // replaces A
    EvtClose();
    Leave();
    Run();
    EXPECT_EQ(EvtContextCount(), 0u);
    EXPECT_EQ(g_closeA, 0u);
    EXPECT_EQ(g_closeB, 1u);
    EXPECT_EQ(g_renderDeviceRefsAtClose, 1u);  // the context's own handle is gone
    // Cleared before the handle is closed, since closing it may free the object that CloseB would
    // read.
    g_closeDevice = nullptr;
    HandleClose(device);
    // A fresh context for the fixture's tear-down.
    EvtTestReset();
    // ctx still points at the destroyed context, and TearDown() enters whatever ctx holds.
    ctx = EvtContextCreate(EVT_CTX_INTERACTIVE, Start, 0, nullptr, nullptr, nullptr);
    ASSERT_EQ(EvtSchedule(ctx), 1u);
    Run();
}

TEST_F(EvtServices, ScreenSizeIsTheLastOfEvent32) {
    // Both start at 1, so reading 0 proves that the call wrote them. No context is current here:
    // the size can be read without one.
    u32 w = 1, h = 1;
    u32 zero[2] = {0, 0};
    EvtPostInput(ctx, EvtIdWindowSize, 8, zero);
    Run();
    EvtGetScreenSize(&w, &h);
    EXPECT_EQ(w, 0u);
    EXPECT_EQ(h, 0u);
    u32 size[2] = {800, 600};
    EvtPostInput(ctx, EvtIdWindowSize, 8, size);
    Run();
    EvtGetScreenSize(&w, &h);
    EXPECT_EQ(w, 800u);
    EXPECT_EQ(h, 600u);
}

// Locking saves the pointer's place and hides it at once, before any scheduler step. Freeing puts
// it back at the saved 40, 30, so the move to 300, 200 made while locked is lost.
TEST_F(EvtServices, PointerLockHidesAndRestoresTheOsPointer) {
    PlatCursorSetPos(40, 30);
    PlatCursorShow(true);
    Enter();
    EXPECT_EQ(EvtPointerLock(7), 0u);  // not a mode of ours: nothing changes
    EXPECT_EQ(EvtPointerLock(EVT_POINTER_LOCKED), 1u);
    EXPECT_EQ(EvtPointerLock(EVT_POINTER_LOCKED), 1u);  // already locked: no second event
    Leave();
    EXPECT_FALSE(PlatCursorIsShown());
    Run();
    EXPECT_EQ(g_pointerEvents, std::vector<u32>({0}));
    PlatCursorSetPos(300, 200);
    Enter();
    EXPECT_EQ(EvtPointerLock(EVT_POINTER_FREE), 1u);
    Leave();
    Run();
    EXPECT_EQ(g_pointerEvents, std::vector<u32>({0, 1}));
    EXPECT_TRUE(PlatCursorIsShown());
    i32 x = 0, y = 0;
    PlatCursorGetPos(&x, &y);
    EXPECT_EQ(x, 40);
    EXPECT_EQ(y, 30);
}

TEST(EvtKeyToggled, OnlyCapsLock) {
    PlatKeySetToggled(0x14, true);
    // Argument 5 stands for platform key 0x14, while 11 below ends the process.
    EXPECT_EQ(EvtIsKeyToggled(5), 1u);
    PlatKeySetToggled(0x14, false);
    EXPECT_EQ(EvtIsKeyToggled(5), 0u);
    EXPECT_DEATH(EvtIsKeyToggled(11), "EvtOs");
}

}  // namespace
