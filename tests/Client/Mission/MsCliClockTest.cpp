// The mission clock, the progress bars and the feat details, fed wire bytes
// through the real channel decoder, on a clock the test sets.
#include <bit>
#include <cmath>

#include "tests/Client/Mission/MissionTestKit.h"

namespace MsCliClockTest {

using namespace missiontest;

// Members are built in this order and destroyed in reverse, so the context exists before the
// neighbours, the recorder and the channel, and outlives them.
struct Stores : ::testing::Test {
    World world;
    Neighbours calls;
    Events events;
    LogCapture log;
    Clock clock;
    Channel channel;

    // Checks that the connection was kept, so a message the client ignores is told apart from one
    // the decoder refused. The assertion leaves only this helper, not the test that called it.
    void Feed(const Wire& w) { ASSERT_EQ(channel.Feed(w), 1u); }
    // 0xFFFFFFFF stands for no clock. The odd start value would show up if the call reported a
    // clock without writing its time.
    static u32 ClockNow() {
        u32 out = 0xDEAD;
        return MsCliGetClock(&out) ? out : 0xFFFFFFFF;
    }
    // Bit 0 and bit 1 of flags come back as the two flags of the clock event: 2 reads "0 1" and 1
    // reads "1 0".
    void Start(const std::u16string& text, u32 flags, u32 elapsed, u32 limit) {
        Wire w;
        w.Id(387);
        Feed(Text(w, text).U8(flags).U32(elapsed).U32(limit));
    }
    // Floats go onto the wire as their raw bits, which also lets a test send a value that is not a
    // number.
    static u32 Bits(float f) { return std::bit_cast<u32>(f); }
    // The closing 7 and 8 are fixed and come back as pair0 and pair1.
    void AddBar(u32 index, const std::u16string& t1, const std::u16string& t2, u32 value, float rate, float fill) {
        Wire w;
        w.Id(414).U8(index);
        Text(w, t1);
        Text(w, t2);
        Feed(w.U8(value).U32(Bits(rate)).U32(Bits(fill)).U32(7).U32(8));
    }
    static MsCliProgress Bar(u32 index) {
        MsCliProgress p;
        EXPECT_EQ(MsCliGetProgress(index, &p), 1u) << index;
        return p;
    }
    // The kind 3 and the value 99 are fixed. The number of strings precedes them as one byte.
    void Detail(u32 category, u32 feat, u32 index, const std::u16string& text, std::vector<std::u16string> strings) {
        Wire w;
        w.Id(401).U16(category).U8(3).U8(feat).U8(index).U32(99);
        Text(w, text).U8(u32(strings.size()));
        for (const auto& s : strings)
            Text(w, s);
        Feed(w);
    }
    void Done(u32 category, u32 feat) { Feed(Wire().Id(402).U16(category).U8(feat)); }
};

TEST_F(Stores, ClockCountsDownToItsLimitOrUpWithout) {
    u32 out = 5;
    // Without a clock the call returns 0 and also clears the output, which held 5.
    EXPECT_EQ(MsCliGetClock(&out), 0u);
    EXPECT_EQ(out, 0u);
    Start(u"Escape", 2, 4000, 10000);
    // 10000 less the 4000 already elapsed.
    EXPECT_EQ(ClockNow(), 6000u);
    Clock::s_ms += 5999;
    EXPECT_EQ(ClockNow(), 1u);
    Clock::s_ms += 1;
    EXPECT_EQ(ClockNow(), 0u);
    // Far past the limit the time left stays 0; an unsigned subtraction without a bound would wrap
    // to a huge value.
    Clock::s_ms += 100000;
    EXPECT_EQ(ClockNow(), 0u);
    // A new start replaces it; limit 0 counts up.
    Start(u"", 1, 250, 0);
    EXPECT_EQ(ClockNow(), 250u);
    Clock::s_ms += 750;
    EXPECT_EQ(ClockNow(), 1000u);
    // The second start first reports the removal of the running clock, then the new one.
    EXPECT_EQ(events.Take(), (Lines{"0x10000091 0 1 \"Escape\"", "0x10000090", "0x10000091 1 0 \"\""}));
}

TEST_F(Stores, ClockMoveShortensNeverLengthensAndAStoppedClockHolds) {
    Start(u"Hold", 0, 3000, 0);
    events.Take();
    // The clock runs at 3000 elapsed, so a move to 5000 is ignored, an equal one changes nothing,
    // and 1000 is taken.
    Feed(Wire().Id(386).U32(5000));
    EXPECT_EQ(ClockNow(), 3000u) << "longer than the local elapsed time";
    Feed(Wire().Id(386).U32(3000));
    EXPECT_EQ(events.Take(), Lines{}) << "nothing changed, nothing told";
    Feed(Wire().Id(386).U32(1000));
    EXPECT_EQ(ClockNow(), 1000u);
    EXPECT_EQ(events.Take(), Lines{"0x10000091 0 0 \"Hold\""});

    // Stopping sets the elapsed time to 4200 and freezes it, so the 90 seconds that follow do not
    // count.
    Feed(Wire().Id(388).U32(4200));
    Clock::s_ms += 90000;
    EXPECT_EQ(ClockNow(), 4200u);
    Feed(Wire().Id(386).U32(4200));
    EXPECT_EQ(events.Take(), Lines{}) << "stop and an equal move say nothing";
    Feed(Wire().Id(386).U32(9000));
    EXPECT_EQ(ClockNow(), 9000u) << "a stopped clock takes any value";
    Clock::s_ms += 90000;
    EXPECT_EQ(ClockNow(), 9000u);
    Wire text;
    text.Id(389);
    Feed(Text(text, u"Renamed").U8(1));
    // Two events: the move to 9000 and the new text. The first still carries the old text.
    EXPECT_EQ(events.Take(), (Lines{"0x10000091 0 0 \"Hold\"", "0x10000091 1 0 \"Renamed\""}));
    Feed(Signal(385));
    EXPECT_EQ(ClockNow(), 0xFFFFFFFFu);
    // Without a clock every clock message is ignored.
    Feed(Signal(385));
    Feed(Wire().Id(386).U32(1));
    Feed(Wire().Id(388).U32(1));
    Feed(Text(Wire().Id(389), u"x").U8(0));
    // A single removal, although message 385 came twice.
    EXPECT_EQ(events.Take(), Lines{"0x10000090"});
    // A stopped clock with a limit shows the time left, forever.
    Start(u"", 0, 0, 10000);
    Feed(Wire().Id(388).U32(2500));
    Clock::s_ms += 50000;
    // 10000 less the 2500 at which it was stopped; the 50 seconds since do not count.
    EXPECT_EQ(ClockNow(), 7500u);
    events.Take();
}

TEST_F(Stores, ProgressFillMovesByRateWithinZeroAndOne) {
    AddBar(3, u"Gate", u"", 0xFF, 0.5f, 0.9f);
    AddBar(4, u"", u"Other", 1, -2.0f, 0.5f);
    const MsCliProgress p = Bar(3);
    EXPECT_EQ(std::u16string(p.text1), u"Gate");
    EXPECT_EQ(p.text2, nullptr) << "an empty text is null";
    EXPECT_EQ(p.value, -1) << "a signed byte";
    EXPECT_EQ(p.pair0, 7u);
    EXPECT_EQ(p.pair1, 8u);
    // After one second bar 3 would be at 0.9 + 0.5 = 1.4 and bar 4 at 0.5 - 2 = -1.5; both are
    // held at the ends of the range.
    MsCliProgressTick(1.0f);
    EXPECT_EQ(Bar(3).fill, 1.0f);
    EXPECT_EQ(Bar(4).fill, 0.0f) << "a negative rate stops at 0";
    // A sum with NaN is NaN, and each ordered comparison with it is false, so a clamp has to be
    // written with care to end at 0.
    Feed(Wire().Id(416).U8(4).U8(2).U32(Bits(NAN)).U32(Bits(0.25f)).U32(1).U32(2));
    MsCliProgressTick(1.0f);
    EXPECT_EQ(Bar(4).fill, 0.0f) << "not a number lands on 0";
    Feed(Wire().Id(416).U8(4).U8(2).U32(Bits(0.1f)).U32(Bits(0.25f)).U32(1).U32(2));
    MsCliProgressTick(0.5f);
    // 0.25 + 0.1 * 0.5 = 0.3, starting from the fill that message 416 set, not from the earlier
    // one.
    EXPECT_FLOAT_EQ(Bar(4).fill, 0.3f);
    Wire texts;
    texts.Id(417).U8(4);
    Text(texts, u"");
    Feed(Text(texts, u"Both"));
    EXPECT_EQ(Bar(4).text1, nullptr);
    EXPECT_EQ(std::u16string(Bar(4).text2), u"Both");
    Feed(Byte(415, 3));
    MsCliProgress gone{};
    // The 9 shows that a failed lookup clears the output instead of leaving old data in it.
    gone.index = 9;
    EXPECT_EQ(MsCliGetProgress(3, &gone), 0u);
    EXPECT_EQ(gone.index, 0u);
    EXPECT_EQ(MsCliGetProgress(99, &gone), 0u);
    // Two adds, three changes (416 twice, 417 once) and the removal. The ticks between them send
    // nothing.
    EXPECT_EQ(events.Take(), (Lines{"0x100000ab 3", "0x100000ab 4", "0x100000ad 4", "0x100000ad 4", "0x100000ad 4",
                                    "0x100000ac 3"}));
    EXPECT_EQ(log.Take(), Lines{});
}

// The server's mistakes end the process in the original: here they are
// logged and dropped.
TEST_F(Stores, ProgressMessagesForBadOrMissingBarsAreDropped) {
    // Index 31 is the last the table takes and 32 the first beyond it, so both sides of the bound
    // are tried.
    AddBar(31, u"Last", u"", 0, 0.0f, 0.0f);
    events.Take();
    AddBar(31, u"Again", u"", 0, 0.0f, 0.0f);
    AddBar(32, u"Beyond", u"", 0, 0.0f, 0.0f);
    Feed(Wire().Id(416).U8(5).U8(0).U32(0).U32(0).U32(0).U32(0));
    Feed(Text(Text(Wire().Id(417).U8(200), u"a"), u"b"));
    Feed(Byte(415, 6));
    // The second add for bar 31 did not replace the texts of the first.
    EXPECT_EQ(std::u16string(Bar(31).text1), u"Last");
    EXPECT_EQ(events.Take(), Lines{});
    // One line for each dropped message, in the order they were fed.
    EXPECT_EQ(log.Take(), (Lines{"MsCliProgress: bar 31 exists", "MsCliProgress: bar 32 is beyond the table",
                                 "MsCliProgress: message 416 names bar 5, which does not exist",
                                 "MsCliProgress: message 417 names bar 200, which does not exist",
                                 "MsCliProgress: message 415 names bar 6, which does not exist"}));
    // The reset empties the table.
    MsCliContextReset();
    MsCliProgress p;
    EXPECT_EQ(MsCliGetProgress(31, &p), 0u);
    // Ticking after the reset shows that the bars are gone from the list being walked as well as
    // from the lookup.
    MsCliProgressTick(1.0f);
}

TEST_F(Stores, FeatDetailsAreKeptUntilTheNextSet) {
    // Index 2 arrives before index 0, so the array has to grow past entries that are not there yet
    // and leave entry 1 null.
    Detail(0x1234, 7, 2, u"Second", {u"a", u"bb"});
    Detail(0x1234, 7, 0, u"First", {});
    EXPECT_EQ(MsCliGetFeatDetail(0x1234, 7, 1), nullptr) << "a gap";
    EXPECT_EQ(MsCliGetFeatDetail(0x1234, 7, 3), nullptr) << "beyond the array";
    EXPECT_EQ(MsCliGetFeatDetail(0x1234, 8, 0), nullptr) << "an unknown feat";
    const MsCliFeatDetail* d = MsCliGetFeatDetail(0x1234, 7, 2);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(std::u16string(d->text), u"Second");
    EXPECT_EQ(d->count, 2u);
    EXPECT_EQ(std::u16string(d->strings[0]), u"a");
    EXPECT_EQ(std::u16string(d->strings[1]), u"bb");
    // Entries past the count read as null, so a reader may also stop at the first null.
    EXPECT_EQ(d->strings[2], nullptr);
    EXPECT_EQ(d->category, 0x1234u);
    EXPECT_EQ(d->kind, 3u);
    EXPECT_EQ(d->value, 99u);
    Done(0x1234, 7);
    Done(0x9999, 1);  // unknown: ignored
    // 4660 is 0x1234 in decimal. The answer for the unknown feat adds no line.
    EXPECT_EQ(events.Take(), Lines{"0x10000084 4660 7"});
    EXPECT_NE(MsCliGetFeatDetail(0x1234, 7, 0), nullptr) << "kept after the answer";
    // The next detail starts a fresh set.
    Detail(0x1234, 7, 1, u"Fresh", {});
    // The old entry 0 is gone although the new detail has index 1: the whole set was dropped, not
    // just the entry being written.
    EXPECT_EQ(MsCliGetFeatDetail(0x1234, 7, 0), nullptr);
    EXPECT_NE(MsCliGetFeatDetail(0x1234, 7, 1), nullptr);
    // Answered twice in a row: the second answer frees what the first kept.
    Done(0x1234, 7);
    Done(0x1234, 7);
    EXPECT_EQ(MsCliGetFeatDetail(0x1234, 7, 1), nullptr);
    events.Take();
    MsCliContextReset();
    EXPECT_EQ(MsCliGetFeatDetail(0x1234, 7, 0), nullptr);
}

TEST_F(Stores, FeatRequestWithinAMinuteOfTheAnswerOnlyBroadcasts) {
    Detail(2, 3, 0, u"x", {});
    Done(2, 3);
    events.Take();
    // One millisecond short of a minute, the last moment at which the kept answer still serves.
    Clock::s_ms += 59999;
    MsCliRequestFeat(2, 3);
    // The same event that an answer from the server gives, so listeners handle both alike.
    EXPECT_EQ(events.Take(), Lines{"0x10000084 2 3"});
}

}  // namespace MsCliClockTest
