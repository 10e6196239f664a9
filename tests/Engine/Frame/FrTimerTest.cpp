// Frame timers and the screen size.
#include <cmath>

#include "Engine/Frame/FrText.h"
#include "tests/Engine/Frame/FrTestKit.h"

using namespace frtest;

namespace {

// The defaulted comparison tests the elapsed time for exact equality. That works because the ticks
// are sums of quarters and halves, which a float holds exactly.
struct Fired {
    FrHandle frame;
    u32 id;
    float elapsed;
    bool operator==(const Fired&) const = default;
};

class FrTimerTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        // The second argument of Make picks the handler class, so react[n] applies to frames made
        // with class n. A firing is recorded before the reaction runs, so it counts even if the
        // reaction destroys the frame.
        for (int cls = 0; cls < 4; ++cls) {
            OnMessage(cls, [this, cls](const FrMessage* m, FrParam w, FrParam) -> std::optional<u32> {
                if (m->id != FR_MSG_TIMER)
                    return std::nullopt;
                auto* t = reinterpret_cast<const FrTimerMessage*>(w);
                fired.push_back({m->frame, t->id, t->elapsed});
                if (react[cls])
                    react[cls](m->frame, t->id);
                return 0;
            });
        }
    }
    // Clears first, so the result holds the firings of this one tick, in the order they happened.
    std::vector<Fired> Tick(float seconds) {
        fired.clear();
        FrTimerTickAll(seconds);
        return fired;
    }
    std::vector<Fired> fired;
    std::function<void(FrHandle, u32)> react[4];
    using F = std::vector<Fired>;
};

// The delay is zero but the reported time is that of the tick. The second tick stays empty because
// a timer fires once and is gone.
TEST_F(FrTimerTest, ZeroSecondsFiresAtTheNextTickWithThatTicksTime) {
    FrHandle f = Make(0, 0);
    FrFrameSetTimer(f, 3, 0.0f);
    EXPECT_EQ(Tick(0.25f), (F{{f, 3, 0.25f}}));
    EXPECT_EQ(Tick(0.25f), F{});
}

TEST_F(FrTimerTest, TimersOfOneIdFireApartAndOneKillRemovesThemAll) {
    FrHandle f = Make(0, 0);
    FrFrameSetTimer(f, 1, 0.5f);
    FrFrameSetTimer(f, 1, 1.0f);
    FrFrameSetTimer(f, 2, 0.75f);
    EXPECT_EQ(Tick(0.5f), (F{{f, 1, 0.5f}}));
    // The elapsed time is what has really passed since the timer was set, not its delay: the 0.75
    // second timer is reached only at the second half-second tick and reports 1.0.
    EXPECT_EQ(Tick(0.5f), (F{{f, 1, 1.0f}, {f, 2, 1.0f}}));
    FrFrameSetTimer(f, 1, 0.5f);
    FrFrameSetTimer(f, 1, 0.5f);
    FrFrameSetTimer(f, 2, 0.5f);
    FrFrameKillTimer(f, 1);
    // Killing an id that no timer has is allowed and changes nothing; the one timer left is that
    // of id 2.
    FrFrameKillTimer(f, 9);
    EXPECT_EQ(FrTimerCount(FrHandleToRecord(f)), 1u);
    EXPECT_EQ(Tick(1.0f), (F{{f, 2, 1.0f}}));
    EXPECT_EQ(FrTimerCount(FrHandleToRecord(f)), 0u);
}

TEST_F(FrTimerTest, RearmingInsideTheHandler) {
    FrHandle f = Make(0, 0);
    FrHandle g = Make(0, 1);
    // A delayed timer set in the walk is visited by it: this tick counts.
    react[0] = [](FrHandle h, u32 id) { FrFrameSetTimer(h, id, 1.0f); };
    // A 0-second one waits for the next tick.
    react[1] = [](FrHandle h, u32 id) { FrFrameSetTimer(h, id, 0.0f); };
    FrFrameSetTimer(f, 1, 0.5f);
    FrFrameSetTimer(g, 2, 0.0f);
    EXPECT_EQ(Tick(0.5f), (F{{f, 1, 0.5f}, {g, 2, 0.5f}}));
    EXPECT_EQ(Tick(0.25f), (F{{g, 2, 0.25f}}));
    // The timer of f was set again in the first walk and already got that tick's 0.5. With two
    // ticks of 0.25 it reaches 0.5 + 0.25 + 0.25 = 1.0 and fires now. Had it started at the next
    // tick, it would be at 0.5 only.
    EXPECT_EQ(Tick(0.25f), (F{{f, 1, 1.0f}, {g, 2, 0.25f}}));
    // One shorter than the step fires once a tick, not again and again.
    FrHandle k = Make(0, 2);
    // Clearing the reactions does not remove timers already set. g still has its zero-second one,
    // which fires once more below, while f waits on a fresh 1 second timer that does not come due
    // in this test.
    react[0] = nullptr;
    react[1] = nullptr;
    react[2] = [](FrHandle h, u32 id) { FrFrameSetTimer(h, id, 0.1f); };
    FrFrameSetTimer(k, 3, 0.1f);
    EXPECT_EQ(Tick(0.25f), (F{{g, 2, 0.25f}, {k, 3, 0.25f}}));
    EXPECT_EQ(Tick(0.25f), (F{{k, 3, 0.25f}}));
}

// The third call moves f behind g, although f was the first to get a timer. Within a frame the
// timers keep the order in which they were set.
TEST_F(FrTimerTest, FramesAreVisitedByTheirLastTimerAdded) {
    FrHandle f = Make(0, 0), g = Make(0, 1);
    FrFrameSetTimer(f, 1, 0.0f);
    FrFrameSetTimer(g, 2, 0.0f);
    FrFrameSetTimer(f, 3, 0.0f);
    EXPECT_EQ(Tick(0.5f), (F{{g, 2, 0.5f}, {f, 1, 0.5f}, {f, 3, 0.5f}}));
}

TEST_F(FrTimerTest, DestroyedFramesTakeTheirTimersAlongEvenDuringTheWalk) {
    FrHandle gone = Make(0, 0);
    FrFrameSetTimer(gone, 1, 0.0f);
    FrFrameDestroy(gone);
    EXPECT_EQ(Tick(1.0f), F{});

    FrHandle a = Make(0, 1), b = Make(0, 0), c = Make(0, 0), d = Make(0, 2);
    for (FrHandle h : {a, b, c, d}) {
        FrFrameSetTimer(h, 1, 0.0f);
        FrFrameSetTimer(h, 2, 0.0f);
    }
    // a runs first and removes b and c before the walk reaches them, so none of their four timers
    // fire. Its second timer calls destroy again on handles that are already gone.
    react[1] = [b, c](FrHandle, u32) {
        FrFrameDestroy(b);
        FrFrameDestroy(c);
    };
    // d destroys itself in its first timer, so its second must not fire: three firings remain out
    // of eight set.
    react[2] = [](FrHandle self, u32) { FrFrameDestroy(self); };
    EXPECT_EQ(Tick(0.5f), (F{{a, 1, 0.5f}, {a, 2, 0.5f}, {d, 1, 0.5f}}));
    EXPECT_EQ(Tick(0.5f), F{});
}

using FrTimerDeathTest = FrTimerTest;

TEST_F(FrTimerDeathTest, NegativeOrInfiniteDelaysAreFatal) {
    FrHandle f = Make(0, 0);
    EXPECT_FR_FATAL(FrFrameSetTimer(f, 1, -0.5f), "FrApi");
    EXPECT_FR_FATAL(FrFrameSetTimer(f, 1, INFINITY), "FrApi");
    // NaN compares false with everything, so a plain test for a negative delay would let it
    // through.
    EXPECT_FR_FATAL(FrFrameSetTimer(f, 1, NAN), "FrApi");
    EXPECT_FR_FATAL(FrFrameSetTimer(0, 1, 1.0f), "FrApi");
}

// ---------------------------------------------------------------- screen

TEST_F(FrTimerTest, ScreenSizesAndTheResizeBroadcast) {
    FrHandle f = Make(0, 0);
    FrFrameSubscribe(f, FR_MSG_SCREEN_RESIZED);
    struct Case {
        u32 w, h;
        float width, height, pixel;
    };
    // The smallest window is widened to 792 x 594 units with the pixel size still 1. At 800 x 600
    // the scale is 0.9, so 800 / 0.9 gives about 889 units. A size of zero is accepted and keeps
    // the pixel size at 1.
    const Case cases[] = {
        {640, 480, 792.0f, 594.0f, 1.0f},
        {1024, 768, 1024.0f, 768.0f, 1.0f},
        {800, 600, 800.0f / 0.9f, 600.0f / 0.9f, 1.0f / 0.9f},
        {1920, 1080, 1920.0f, 1080.0f, 1.0f},
        {0, 0, 0.0f, 0.0f, 1.0f},
    };
    for (const Case& c : cases) {
        TakeLog();
        FrScreenSetSize(c.w, c.h);
        // The same size a second time must send nothing: the log below holds a single entry for
        // the two calls.
        FrScreenSetSize(c.w, c.h);
        float width, height;
        FrScreenGetSize(&width, &height);
        EXPECT_NEAR(width, c.width, 0.5f) << c.w << "x" << c.h;
        EXPECT_NEAR(height, c.height, 0.5f) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(FrGetPixelSize(), c.pixel);
        EXPECT_EQ(TakeLog(), (std::vector<std::string>{"A@2:63"}));
    }
    // The UI scale is the font scale: step 1 has lines twice as tall.
    FrFontRegister(0, 0, 0, 0, 8, 10, 0, nullptr, nullptr);
    FrFontRegister(0, 1, 0, 0, 8, 20, 0, nullptr, nullptr);
    FrSetFontSizeStep(1);
    // The last case left the screen at 0 x 0, so a real size is set again. The scale is 20 / 10 =
    // 2, which halves 1920 x 1080 to 960 x 540 units.
    FrScreenSetSize(1920, 1080);
    float width, height;
    FrScreenGetSize(&width, &height);
    EXPECT_EQ(width, 960.0f);
    EXPECT_EQ(height, 540.0f);
    EXPECT_EQ(FrGetPixelSize(), 0.5f);
    // FrTimerTest adds no teardown of its own, so the test drops the fonts it registered.
    FrFontShutdown();
}

}  // namespace
