// The animation monitor's rows and window state, the colour overlay's
// material, and the performance overlay's shared graph, timer and line.
#include <cstring>

#include "App/PrApi.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Graphics/GrPerf.h"
#include "Net/Msg/MsgPerf.h"
#include "Ui/Game/GmAnim.h"
#include "Ui/Game/GmPerf.h"
#include "Ui/Game/GmViewDev.h"
#include "tests/Engine/Controls/CtlTestKit.h"

namespace GmAnimPerfTest {

using namespace ctltest;
using Lines = std::vector<std::string>;

std::u16string Stored(FrHandle text) {
    TArray<char16_t> out;
    FrFrameSend(text, CTL_TEXT_MSG_GET_STORED, 0, FrParam(&out));
    return std::u16string(out.Ptr(), out.Count() ? out.Count() - 1 : 0);
}

std::u16string Coded(const TextWord* w) {
    return std::u16string(reinterpret_cast<const char16_t*>(w), TextCodedLen(w));
}

class GmAnimPerf : public CtlTest {
protected:
    // The dialog skin reads the preferences.
    void SetUp() override {
        CtlTest::SetUp();
        static PrNeighbours pr;
        pr = *PrDefaultNeighbours();
        pr.broadcast = [](u32 id, const void* data, u32) { FrMsgBroadcast(id, FrParam(data), 0); };
        pr.setTimer = [](EvtTimerFn, u32, float) {};
        pr.killTimer = [](EvtTimerFn, u32) {};
        PrSetNeighbours(&pr);
        PrLoad();
    }
    void TearDown() override {
        PrSetNeighbours(nullptr);
        CtlTest::TearDown();
    }
    FrHandle Monitor() {
        const FrHandle m = FrFrameCreate(Parent(), 0, 0, GmAnimMonitorProc, 0, nullptr);
        FrFrameSetRect(m, {100, 100}, {600, 300});
        return m;
    }
    static void Send(FrHandle monitor, u32 agent, TextId sequence) {
        const GmAnimRecord r{agent, TextEncodeId(kAb), TextEncodeId(sequence), TextEncodeId(kApple)};
        FrFrameSend(monitor, GM_DEV_EVENT_ANIM, FrParam(&r), 0);
    }
    static u32 Rows(FrHandle monitor) {
        u32 n = 0;
        FrHandle item = 0;
        u32 id = 0;
        const FrHandle list = GmAnimMonitorList(monitor);
        for (CtlFrameListGetRelative(list, CTL_FRAMELIST_FIRST, 0, &item, &id); item;
             CtlFrameListGetRelative(list, CTL_FRAMELIST_AFTER, id, &item, &id))
            ++n;
        return n;
    }
};

TEST_F(GmAnimPerf, MonitorKeepsOneRowPerAgentAndOnlyDisablesOnClose) {
    const FrHandle m = Monitor();
    EXPECT_FALSE(FrFrameIsEnabled(m));
    Send(m, 7, kSave);
    EXPECT_TRUE(FrFrameIsEnabled(m));
    const FrHandle row = CtlFrameListGetItem(GmAnimMonitorList(m), 7);
    ASSERT_TRUE(row);
    EXPECT_EQ(Stored(FrFrameGetChild(row, 2)), Coded(TextEncodeId(kSave)));
    Send(m, 7, kAb);
    EXPECT_EQ(Rows(m), 1u);
    EXPECT_EQ(CtlFrameListGetItem(GmAnimMonitorList(m), 7), row);
    EXPECT_EQ(Stored(FrFrameGetChild(row, 2)), Coded(TextEncodeId(kAb)));
    EXPECT_EQ(Stored(FrFrameGetChild(row, 0)), Coded(TextEncodeIdArgs(GM_ANIM_AGENT_TEXT, {TextArgNum(1, 7)})));
    Send(m, 9, kAb);
    EXPECT_EQ(Rows(m), 2u);
    // Rows go by the agent; the last one gone disables the window.
    FrMsgBroadcast(GM_DEV_EVENT_ANIM_END, 7, 0);
    EXPECT_TRUE(FrFrameIsEnabled(m));
    FrMsgBroadcast(GM_DEV_EVENT_ANIM_END, 12, 0);
    FrMsgBroadcast(GM_DEV_EVENT_ANIM_END, 9, 0);
    EXPECT_EQ(Rows(m), 0u);
    EXPECT_FALSE(FrFrameIsEnabled(m));
    const GmAnimRecord r{3, TextEncodeId(kAb), TextEncodeId(kAb), TextEncodeId(kAb)};
    FrMsgBroadcast(GM_DEV_EVENT_ANIM, FrParam(&r), 0);
    EXPECT_TRUE(FrFrameIsEnabled(m));
    // Closing is refused: the window only goes out of sight.
    FrFrameClose(m);
    EXPECT_TRUE(FrFrameIsValid(m));
    EXPECT_FALSE(FrFrameIsEnabled(m));
    Deliver();
}

TEST_F(GmAnimPerf, RowCellsSitAtTheColumnsAndRowsNeverShrink) {
    const float w = 600;
    const float lefts[4] = {0, 60, 270, 375};
    const float widths[4] = {51, 201, 96, 234};
    for (u32 k = 0; k < 4; ++k) {
        EXPECT_NEAR(GmAnimColumnX[k] * w, lefts[k], 1e-3);
        EXPECT_NEAR(GmAnimCellWidth(k, w), widths[k], 1e-3);
    }
    const FrHandle m = Monitor();
    Send(m, 7, kApple);
    const FrHandle row = CtlFrameListGetItem(GmAnimMonitorList(m), 7);
    Deliver();
    FrSize tall{}, after{};
    FrFrameMeasure(&tall, row, FrSize{600, 1000});
    EXPECT_GT(tall.height, 0.0f);
    FrFrameMeasure(&after, row, FrSize{6000, 1000});
    EXPECT_EQ(after.height, tall.height);
    Deliver();
}

TEST_F(GmAnimPerf, OverlayMakesAMaterialOnlyForAColour) {
    const int before = RecLiveObjects();
    const u32 none = 0;
    const FrHandle empty = FrFrameCreate(Parent(), 128, 9, GmOverlayProc, FrParam(&none), nullptr);
    EXPECT_EQ(RecLiveObjects(), before + 0);
    FrFrameDestroy(empty);
    const u32 red = 0xFFFF0000u;
    const FrHandle overlay = FrFrameCreate(Parent(), 128, 9, GmOverlayProc, FrParam(&red), nullptr);
    EXPECT_GT(RecLiveObjects(), before);
    FrFrameDestroy(overlay);
    FrContentTick(0);
    EXPECT_EQ(RecLiveObjects(), before);
}

struct PerfWorld {
    Lines log;
    u32 counters[5] = {1, 2, 3, 3u << 20, 5};
    u32 graphics = 10, rates[2] = {100, 300};
    HGrPerfGraph graph = reinterpret_cast<HGrPerfGraph>(0x1234);
};
PerfWorld& P() {
    static PerfWorld p;
    return p;
}

GmPerfNeighbours PerfNeighbours() {
    GmPerfNeighbours n{};
    n.graphCreate = [](const char16_t* title, u32 count, const char16_t* const* names, const u32* colours,
                       const float range[2]) {
        std::string s = "graph " + Narrow(title) + " " + std::to_string(count);
        for (u32 k = 0; k < count; ++k)
            s += " " + Narrow(names[k]);
        char c[16];
        std::snprintf(c, sizeof c, " %08X", colours[0]);
        P().log.push_back(s + c + " " + std::to_string(int(range[1])));
        return P().graph;
    };
    n.graphAdd = [](HGrPerfGraph, const u32* samples) {
        float v[5];
        std::memcpy(v, samples, sizeof v);
        std::string s = "sample";
        for (float x : v)
            s += " " + std::to_string(x).substr(0, 4);
        P().log.push_back(s);
    };
    n.graphClose = [](HGrPerfGraph) { P().log.push_back("close"); };
    n.setTimer = [](EvtTimerFn, u32, float seconds) { P().log.push_back("timer " + std::to_string(seconds).substr(0, 3)); };
    n.killTimer = [](EvtTimerFn, u32) { P().log.push_back("kill"); };
    n.graphicsCounter = [](u32 index, u32 kind) { return P().graphics + index * 100 + kind; };
    n.messageRate = [](u32 d) { return P().rates[d]; };
    n.soundCounter = [](u32 k) { return P().counters[k]; };
    return n;
}

TEST_F(GmAnimPerf, PerfFramesShareOneGraphAndTimerAndTakeTheLine) {
    P() = PerfWorld{};
    static GmPerfNeighbours n;
    n = PerfNeighbours();
    GmPerfSetNeighbours(&n);
    const FrHandle a = FrFrameCreate(Parent(), 0, 7, GmPerfProc, 0, nullptr);
    const FrHandle b = FrFrameCreate(Parent(), 0, 7, GmPerfProc, 0, nullptr);
    EXPECT_EQ(P().log, (Lines{"graph Sounds 5 Sounds Streams Scripts Memory Cache Misses FF00FF00 100", "timer 0.0"}));
    EXPECT_EQ(GmPerfGraph(), P().graph);
    P().log.clear();
    const float update = 0.016f;
    FrMsgBroadcastInternal(FR_MSG_UPDATE, FrParam(&update), 0);
    // Each frame samples on its update: counter 3 in megabytes.
    EXPECT_EQ(P().log, (Lines{"sample 1.00 2.00 3.00 3.00 5.00", "sample 1.00 2.00 3.00 3.00 5.00"}));
    P().log.clear();
    GmPerfRefresh(nullptr, nullptr);
    const std::u16string first = Coded(TextEncodeIdArgs(
        GM_PERF_TEXT, {TextArgNum(1, 10 + 1200 + GR_PERF_LAST_FRAME), TextArgNum(2, 10 + 400 + GR_PERF_WINDOW),
                       TextArgNum(3, 300)}));
    EXPECT_EQ(Coded(GmPerfCodedText(a)), first);
    EXPECT_EQ(Coded(GmPerfCodedText(b)), first);
    EXPECT_EQ(P().log, (Lines{"timer 1.0"}));
    P().rates[0] = 900;
    GmPerfRefresh(nullptr, nullptr);
    EXPECT_NE(Coded(GmPerfCodedText(a)), first);
    P().log.clear();
    FrFrameDestroy(a);
    EXPECT_TRUE(P().log.empty());
    EXPECT_EQ(GmPerfFrameCount(), 1u);
    FrFrameDestroy(b);
    EXPECT_EQ(P().log, (Lines{"kill", "close"}));
    EXPECT_EQ(GmPerfGraph(), nullptr);
    Deliver();
    GmPerfSetNeighbours(nullptr);
}

}  // namespace GmAnimPerfTest
