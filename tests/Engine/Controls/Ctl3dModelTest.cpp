/*
 * Tests the 3D model control by replacing part of the graphics table and the model table with
 * functions that write lines to a shared log. Some of the replacements also forward to the table
 * installed before them, while others only log. SetUp installs the fakes before it creates the
 * control, and the tests then drive the control through its functions and messages. They compare
 * either the log or the count of live fake objects with what is expected. TearDown destroys the
 * frame first and then takes the fakes out again.
 */
#include "Engine/Controls/Ctl3dModel.h"

#include "Engine/Frame/FrGraphics.h"
#include "Engine/Model/MdlModel.h"
#include "tests/Engine/Controls/CtlTestKit.h"

using namespace ctltest;

namespace {

// Lights, zones and models of the fakes; each counts the live ones.
int g_live = 0;
// The count falls when the destructor runs, so a handle the control fails to close keeps g_live
// above zero and fails the check in TearDown.
struct FakeObject : RefObject {
    FakeObject() { ++g_live; }
    ~FakeObject() override { --g_live; }
};
HandleRecord* Fake(const char* type) {
    return HandleCreate(new FakeObject, type, 0, nullptr, nullptr);
}

Log g_calls;
FrGraphicsOps g_ops;
const FrGraphicsOps* g_rec = nullptr;
HGrModel g_part = nullptr;
std::map<HandleRecord*, std::string> g_names;

// Asks count first, because operator[] would insert an empty name for an unknown handle and shift
// the numbers that the zone and light fakes take from the map's size.
std::string N(HandleRecord* h) {
    return g_names.count(h) ? g_names[h] : "?";
}
// %g drops trailing zeros, so a direction logs as "{0 1 0}", while the light levels go through
// std::to_string and keep six decimals, 0.5 as "0.500000".
std::string V(const float* v) {
    char s[64];
    snprintf(s, sizeof s, "{%g %g %g}", v[0], v[1], v[2]);
    return s;
}
void Call(const std::string& s) {
    g_calls.push_back(s);
}

void InstallFakes() {
    // The table saved here must not be g_ops itself, or the forwarding lambdas below would call
    // themselves without end.
    g_rec = &FrGr();
    // Starting from a full copy keeps the entries that are not replaced below, such as
    // modelCreate, working as before.
    g_ops = *g_rec;
    g_ops.transPush = [](u32 s) { Call("push " + std::to_string(s)); g_rec->transPush(s); };
    g_ops.transPop = [](u32 s, u32 n) {
        Call("pop " + std::to_string(s) + " " + std::to_string(n));
        g_rec->transPop(s, n);
    };
    g_ops.transIdentity = [](u32 s) { Call("identity " + std::to_string(s)); g_rec->transIdentity(s); };
    g_ops.modelSetTransform = [](HGrModel m, u32 s) {
        Call("transform " + N(m) + " " + std::to_string(s));
        g_rec->modelSetTransform(m, s);
    };
    g_ops.deviceClear = [](HGrDevice, u32 f, u32 v) {
        Call("clear " + std::to_string(f) + " " + std::to_string(v));
    };
    // The count is logged but just the first handle is named, so the array must hold at least one
    // model. The view and light zone fakes do the same.
    g_ops.deviceRenderModels = [](HGrDevice, u32 n, const HGrModel* m, u32 f) {
        Call("render " + std::to_string(n) + " " + N(m[0]) + " " + std::to_string(f));
    };
    g_ops.lightZoneCreate = [](u32 f) {
        HandleRecord* z = Fake("HGrLightZone");
        // The right side is evaluated before the new key is inserted. With only "part" in the map
        // the size is 1, giving "zone1", and the light created next becomes "light2".
        g_names[z] = "zone" + std::to_string(g_names.size());
        Call("zone " + std::to_string(f));
        return z;
    };
    g_ops.lightCreateInZone = [](HGrLightZone z, const u8* c, float level) {
        HandleRecord* l = Fake("HGrLight");
        g_names[l] = "light" + std::to_string(g_names.size());
        Call("light " + N(z) + " " + std::to_string(c[0]) + "," + std::to_string(c[1]) + "," +
             std::to_string(c[2]) + " " + std::to_string(level));
        return l;
    };
    g_ops.lightSetDirection = [](HGrLight, const float* d) { Call("direction " + V(d)); };
    g_ops.lightSetColor2 = [](HGrLight, const u8* c, float level) {
        Call("colour2 " + std::to_string(c[0]) + " " + std::to_string(level));
    };
    g_ops.lightEnable = [](HGrLight l, u32 on) { Call("enable " + N(l) + " " + std::to_string(on)); };
    g_ops.transLookAt = [](u32 s, const float* e, const float* t, const float* u) {
        Call("lookat " + std::to_string(s) + " " + V(e) + " " + V(t) + " " + V(u));
    };
    g_ops.modelsSetView = [](u32 n, const HGrModel* m) {
        Call("view " + std::to_string(n) + " " + N(m[0]));
    };
    g_ops.modelsSetLightZone = [](u32 n, const HGrModel* m, HGrLightZone z) {
        Call("zoneof " + std::to_string(n) + " " + N(m[0]) + " " + N(z));
    };
    g_ops.deviceFogPush = [](HGrDevice) { Call("fogpush"); };
    g_ops.deviceFogPop = [](HGrDevice) { Call("fogpop"); };
    g_ops.deviceSetFog = [](HGrDevice, u32 on) { Call("fog " + std::to_string(on)); };
    g_ops.deviceSetHaze = [](HGrDevice, u32 on) { Call("haze " + std::to_string(on)); };
    // A null device is enough here, since the device fakes above ignore that argument.
    g_ops.deviceDefault = []() -> HGrDevice { return nullptr; };
    FrGraphicsInstall(&g_ops);
}

// A model yields one part per update.
const ModelOps kModels = {
    [](const char16_t* name, const float* p, u32 flags, const HGrTexture*) -> HModel {
        HandleRecord* m = Fake("HModel");
        g_names[m] = Narrow(name);
        Call("create " + Narrow(name) + " " + V(p) + " " + std::to_string(flags));
        return m;
    },
    [](HModel m, TArray<HandleRecord*>* parts, const ModelTime* t) {
        char s[32];
        snprintf(s, sizeof s, "%g", t->seconds);
        Call("update " + N(m) + " " + s);
        // The same part is handed out on each update, so the log reads "part" whichever model is
        // loaded.
        parts->Push(g_part);
    },
    [](HModel m, u32 key, u32 flags) {
        Call("play " + N(m) + " " + std::to_string(key) + " " + std::to_string(flags));
    },
};

class Ctl3dModelTest : public CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        InstallFakes();
        ModelInstall(&kModels);
        // Made by the saved table's modelCreate, so it is not a FakeObject and does not count in
        // g_live. Naming it first is what makes the numbering of zones and lights start at 1.
        g_part = FrGr().modelCreate(0, nullptr, nullptr);
        g_names[g_part] = "part";
        frame = Control(Parent(), Ctl3dModelProc, 0x140, 0, "m3d", {0, 0, 100, 100});
    }
    void TearDown() override {
        // A test may already have destroyed the frame, as LightsAndModelsAreReplaced does.
        if (FrFrameIsValid(frame))
            FrFrameDestroy(frame);
        // Must come after the frame is destroyed, because detaching is what closes the control's
        // last light, zone and model.
        EXPECT_EQ(g_live, 0);
        HandleClose(g_part);
        ModelInstall(nullptr);
        // The keys are addresses that later handles may reuse, and the numbering depends on an
        // empty map at the start.
        g_names.clear();
        g_calls.clear();
        FrGraphicsInstall(g_rec);
        CtlTest::TearDown();
    }
    void Light(float level, float level2) {
        const float dir[3] = {0, 1, 0};
        const u8 c[3] = {10, 20, 30}, c2[3] = {5, 5, 5};
        Ctl3dModelSetLight(frame, dir, c, level, c2, level2);
    }
    void Draw(FrParam time) {
        // The record lives on the stack and is passed by address, so it is valid just for the
        // duration of the send.
        FrCustomDrawRecord rec{time, 0, 0, 1, 1};
        FrMsgSendTop(FrHandleToRecord(frame), FR_MSG_CUSTOM_DRAW, reinterpret_cast<FrParam>(&rec), 0);
    }

    FrHandle frame = 0;
};

TEST_F(Ctl3dModelTest, OneDrawInTheExpectedOrder) {
    const float eye[3] = {1, 2, 3}, target[3] = {4, 5, 6};
    Ctl3dModelSetEye(frame, eye);
    FrFrameSend(frame, CTL_3DMODEL_MSG_SET_TARGET, reinterpret_cast<FrParam>(target), 0);
    Light(0.5f, 0.25f);
    Ctl3dModelSetModel(frame, u"knight.mdl");
    Ctl3dModelPlay(frame, 0x41424344, 2);
    // Setting the model already runs one update at time 0, before any draw. The play key
    // 0x41424344 is logged in decimal as 1094861636.
    EXPECT_EQ(g_calls, (Log{
                           "zone 1",
                           "light zone1 10,20,30 0.500000",
                           "direction {0 1 0}",
                           "colour2 5 0.250000",
                           "enable light2 0",
                           "create knight.mdl {0 0 0} 50",
                           "identity 2",
                           "update knight.mdl 0",
                           "transform part 2",
                           "play knight.mdl 1094861636 2",
                       }));
    g_calls.clear();
    Draw(2);
    // The light is on just around the render call, and the fog state and both transform stacks are
    // restored afterwards: each push of stack 0 or 1 has its pop of one entry.
    EXPECT_EQ(g_calls, (Log{
                           "update knight.mdl 2",
                           "push 0",
                           "push 1",
                           "identity 0",
                           "identity 1",
                           "lookat 1 {1 2 3} {4 5 6} {0 0 -1}",
                           "view 1 part",
                           "zoneof 1 part zone1",
                           "clear 2 0",
                           "enable light2 1",
                           "fogpush",
                           "fog 0",
                           "haze 0",
                           "render 1 part 0",
                           "enable light2 0",
                           "fogpop",
                           "pop 0 1",
                           "pop 1 1",
                       }));
}

TEST_F(Ctl3dModelTest, LightsAndModelsAreReplaced) {
    Light(1, 0);
    Light(1, 0);
    EXPECT_EQ(g_live, 2);  // one light, one zone
    // With both levels at zero the control keeps neither light nor zone, so the count drops from 2
    // to 0.
    Light(0, 0);
    EXPECT_EQ(g_live, 0);
    Ctl3dModelSetModel(frame, u"a.mdl");
    Ctl3dModelSetModel(frame, u"b.mdl");
    EXPECT_EQ(g_live, 1);
    Light(1, 0);
    // One model, one light and one zone.
    EXPECT_EQ(g_live, 3);
    FrFrameDestroy(frame);  // detach closes them all
    EXPECT_EQ(g_live, 0);
}

TEST_F(Ctl3dModelTest, DrawingWithoutALightIsFatal) {
    // The model is set but Light is not called, so the draw has to stop with the control's fatal
    // error.
    Ctl3dModelSetModel(frame, u"a.mdl");
    EXPECT_FR_FATAL(Draw(0), "Ctl3dModel");
}

}  // namespace
