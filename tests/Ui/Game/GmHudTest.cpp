// The HUD's queued notices: notification texts and their timing in a real
// frame queue, the announcement window, the blurb's lines, bullets, sound
// and queue turns, hints and unlock notices: pictures, durations, chat.
#include <algorithm>
#include <string>
#include <vector>

#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrSystem.h"
#include "Text/ConstTables.h"
#include "Text/ConstWorld.h"
#include "Ui/SkillsItems/Items/GmDoll.h"
#include "Ui/Controls/UiFrameQueue.h"
#include "Ui/Game/GmHud.h"
#include "Ui/Game/GmViewWindows.h"
#include "tests/Ui/Game/GmHudKit.h"

namespace GmHudTest {

using namespace gmhudtest;

// Only the length matters to the callers: it sets the reading time (1 s plus 0.075 s a character)
// and, for the blurb, the measured width.
std::u16string Chars(u32 n) {
    return std::u16string(n, u'x');
}

// ---------------------------------------------------------------- notification texts

class NotifyTextTest : public HudTest {
public:
    // Seconds until `f` is no longer the queue's active item, in steps of 0.05.
    static float ActiveFor(FrHandle f) {
        // Gives up after 399 steps, just under 20 s, and returns -1, which no caller's expectation
        // matches. The answer is a whole number of steps, so it can come one step late; callers
        // allow 0.06 for that.
        for (u32 k = 1; k < 400; ++k) {
            Tick(0.05f);
            if (UiFrameQueueActive() != f)
                return float(k) * 0.05f;
        }
        return -1;
    }
};

TEST_F(NotifyTextTest, ShownTimeFollowsTheTextAndTheNextWaitsForItsTurn) {
    const FrHandle queue = Queue();
    // The frames get only a raw pointer to the words, so the buffers are kept in locals that live
    // to the end of the test.
    const Words one = Lit(Chars(1)), hundred = Lit(Chars(100));
    const FrHandle a = Add(queue, GmNotifyTextProc, FrParam(one.data()));
    const FrHandle b = Add(queue, GmNotifyTextProc, FrParam(hundred.data()));
    ASSERT_TRUE(FrFrameIsValid(a) && FrFrameIsValid(b));
    EXPECT_EQ(UiFrameQueueActive(), a);
    EXPECT_FALSE(FrFrameIsShown(b));
    Deliver();  // both texts are ready: a fades in, b asks and is told to wait
    EXPECT_EQ(UiFrameQueueActive(), a);
    EXPECT_FALSE(FrFrameIsShown(b));
    // One character reads in 1.075 s: the minimum of 4 s holds; a hundred
    // take 8.5 s and the 1-s margin. Each starts closing when its time is up
    // (notification 7), and the queue moves on at once.
    EXPECT_NEAR(ActiveFor(a), 4.0f, 0.06f);
    EXPECT_EQ(UiFrameQueueActive(), b);
    EXPECT_TRUE(FrFrameIsShown(b));
    // Counted from the moment b took the turn, not from its creation: the wait behind a costs it
    // nothing. 1 + 100 x 0.075 = 8.5, and the margin makes 9.5.
    EXPECT_NEAR(ActiveFor(b), 9.5f, 0.06f);
    EXPECT_EQ(UiFrameQueueActive(), 0u);
    Tick(1.1f);  // both faded out and go at the next pass
    FrContentTick(0);
    EXPECT_FALSE(FrFrameIsValid(a));
    EXPECT_FALSE(FrFrameIsValid(b));
}

TEST_F(NotifyTextTest, UnreadableServerTextIsNotQueuedAndTheQueueGoesOn) {
    const FrHandle queue = Queue();
    const Words empty{0};
    const TextWord junk[] = {0x0001, 0x0002, 0};
    // Three unusable texts: no pointer, a lone terminator, and words that do not form a coded
    // text. Each goes through the same queue, so a leftover of one round would show in the next.
    for (const TextWord* text : {static_cast<const TextWord*>(nullptr), empty.data(), junk}) {
        const FrHandle f = Add(queue, GmNotifyTextProc, FrParam(text));
        // Checked before a tick or delivery: the item must not hold the turn even for a moment, or
        // it would block the items behind it.
        EXPECT_EQ(UiFrameQueueActive(), 0u);
        // The frame is still there after Add and is expected to be gone only after these content
        // passes.
        FrContentTick(0);
        FrContentTick(0);
        EXPECT_FALSE(FrFrameIsValid(f));
    }
    const Words ok = Lit(u"ok");
    // A good text after the three bad ones gets the turn at once, which shows that none of them is
    // still holding it.
    const FrHandle f = Add(queue, GmNotifyTextProc, FrParam(ok.data()));
    EXPECT_EQ(UiFrameQueueActive(), f);
    Deliver();
}

TEST_F(NotifyTextTest, StopFromTheQueueFadesOutWithoutNotice) {
    // The fake queue reads its reply through this pointer; 1 grants the turn when the text asks
    // for it.
    u32 answer = 1;
    const FrHandle q = FakeQueue(&answer);
    const Words text = Lit(u"stop");
    const FrHandle f = FrFrameCreate(q, 0, 0, GmNotifyTextProc, FrParam(text.data()), nullptr);
    Deliver();
    // Throws away what was logged while the text was shown, so that the last check sees only what
    // the stop causes.
    TakeNotes();
    // Starts at 1 so that the 0 below can only come from the frame, which writes its answer
    // through the pointer.
    u32 word = 1;
    FrFrameSend(f, UI_QUEUE_CHILD_CLOSE, FrParam(&word), 0);
    EXPECT_EQ(word, 0u);
    Tick(1.1f);
    FrContentTick(0);
    EXPECT_FALSE(FrFrameIsValid(f));
    // The queue gave the stop itself, so the frame must not send notification 7 as it does when
    // its own time runs out.
    EXPECT_TRUE(TakeNotes().empty());
}

TEST_F(NotifyTextTest, AnnouncementOpensOnlyWithAText) {
    // Ties the view's window table to the procedure: entry 7 has to open the announcement.
    EXPECT_EQ(GmViewWindowDef[7].proc, GmAnnouncementProc);
    // A zero parameter means there is no text. Creation still returns a handle, and the frame goes
    // in the content passes that follow.
    const FrHandle none = FrFrameCreate(parent, 0, 0, GmAnnouncementProc, 0, nullptr);
    FrContentTick(0);
    FrContentTick(0);
    EXPECT_FALSE(FrFrameIsValid(none));
    const Words text = Lit(u"Maintenance at noon");
    const FrHandle w = FrFrameCreate(parent, 0, 0, GmAnnouncementProc, FrParam(text.data()), nullptr);
    ASSERT_TRUE(FrFrameIsValid(w));
    // Child 0 is there right after creation, before the text has been delivered.
    EXPECT_NE(FrFrameGetChild(w, 0), 0u);
    Deliver();
}

// ---------------------------------------------------------------- blurb

class BlurbTest : public HudTest {
public:
    // Looked up again on each call through child 0 of the blurb, so no handle to the list is kept
    // here.
    FrHandle List() { return FrFrameGetChild(blurb, 0); }
    std::vector<FrHandle> Lines() {
        std::vector<FrHandle> out;
        // Relation 1 from 0 gives the list's first child and relation 5 the one after c; a zero
        // handle ends the walk. An empty list gives an empty vector.
        for (FrHandle c = FrFrameGetRelative(List(), 1, 0); c; c = FrFrameGetRelative(List(), 5, c))
            out.push_back(c);
        return out;
    }
    // Per line: 'b' a shown bullet, '-' a disabled one, 'h' none.
    std::string Bullets() {
        std::string s;
        for (FrHandle l : Lines()) {
            // A line's bullet is its child 1. Headings have no such child, while a lone ordinary
            // line has one that is disabled, which is why the string needs three letters.
            const FrHandle b = FrFrameGetChild(l, 1);
            s += !b ? 'h' : FrFrameIsEnabled(b) ? 'b' : '-';
        }
        return s;
    }
    // Sends one line the way the game does, by broadcast, so the blurb has to exist already to
    // hear it.
    void Line(const std::u16string& text, u32 flags) {
        // The words go into the fixture's vector first because the event carries only a pointer to
        // them, which the blurb may still need after this call.
        lines.push_back(Lit(text));
        // Laid out as the blurb reads the event: the text pointer, then the flags. It lives on the
        // stack and is valid only during the broadcast.
        const struct {
            const char16_t* text;
            u32 flags;
        } e{reinterpret_cast<const char16_t*>(lines.back().data()), flags};
        FrMsgBroadcast(GM_BLURB_EVENT_LINE, FrParam(&e), 0);
    }
    // Stored lines are read when the blurb is created, so a test that wants some must fill
    // g.stored before calling this.
    void Make() {
        queue = Queue();
        blurb = Add(queue, GmBlurbProc, 0, 0);
    }

    FrHandle queue = 0, blurb = 0;
    std::vector<Words> lines;
};

TEST_F(BlurbTest, NoStoredLinesReportsFinishedAndStaysInvisible) {
    Make();
    ASSERT_TRUE(FrFrameIsValid(blurb));
    // The blurb gives up its turn while being created, yet stays a valid frame: it is a lasting
    // item that waits for lines, not one that goes when finished.
    EXPECT_EQ(UiFrameQueueActive(), 0u);
    EXPECT_FALSE(FrFrameIsShown(blurb));
    EXPECT_EQ(FrFrameGetAlpha(blurb), 0.0f);
    EXPECT_TRUE(FrFrameHasProc(blurb, GmBlurbProc));
    EXPECT_TRUE(g.sounds.empty());
}

TEST_F(BlurbTest, StoredLinesFillTheListButWaitForTheNextLine) {
    // One heading and two ordinary lines: the bullets below read "hbb", as the heading has none
    // and the list is longer than one line.
    g.stored = {{Lit(u"one"), GM_BLURB_LINE_HEADING}, {Lit(u"two"), 0}, {Lit(u"three"), 0}};
    Make();
    EXPECT_EQ(Lines().size(), 3u);
    EXPECT_EQ(Bullets(), "hbb");
    // Old lines alone are no reason to show the blurb: it neither takes the turn nor sounds until
    // a line arrives by event.
    EXPECT_EQ(UiFrameQueueActive(), 0u);
    EXPECT_FALSE(FrFrameIsShown(blurb));
    EXPECT_TRUE(g.sounds.empty());
    Line(u"four", 0);
    EXPECT_EQ(UiFrameQueueActive(), blurb);  // asked for its turn and got it
    EXPECT_EQ(Lines().size(), 4u);
    EXPECT_EQ(g.sounds, std::vector<u32>{GM_BLURB_SOUND});
    Deliver();
}

TEST_F(BlurbTest, BulletsOnlyFromTheSecondLineAndNeverOnHeadings) {
    Make();
    Line(u"single", 0);
    // The only line has its bullet, but disabled. The second line then enables it as well as its
    // own, giving "bb".
    EXPECT_EQ(Bullets(), "-");
    Line(u"second", 0);
    EXPECT_EQ(Bullets(), "bb");
    Line(u"head", GM_BLURB_LINE_HEADING | GM_BLURB_LINE_NEW_NOTICE);
    // The new-notice flag empties the list first, so the heading stands alone instead of making
    // "bbh".
    EXPECT_EQ(Bullets(), "h");
    Line(u"under", 0);
    // Here the ordinary line is the second in the list, so its bullet is enabled from the start,
    // although it is the first one without a heading.
    EXPECT_EQ(Bullets(), "hb");
    Deliver();
}

TEST_F(BlurbTest, NewNoticeFlagAndClearingStartNewLists) {
    Make();
    Line(u"a", 0);
    Line(u"b", 0);
    Line(u"c", GM_BLURB_LINE_NEW_NOTICE);  // replaces the previous notice's lines
    EXPECT_EQ(Lines().size(), 1u);
    FrMsgBroadcast(GM_BLURB_EVENT_CLEARED, 0, 0);
    EXPECT_EQ(Lines().size(), 1u);  // kept until the next line
    Line(u"d", 0);
    // Still one line: c was dropped when d came. Had the clearing been forgotten, the list would
    // now hold two.
    EXPECT_EQ(Lines().size(), 1u);
    Deliver();
}

TEST_F(BlurbTest, SoundOnlyWhenTheNoticeIsNew) {
    Make();
    Line(u"a", 0);  // into an empty list, shown at once
    EXPECT_EQ(g.sounds.size(), 1u);
    Line(u"b", 0);  // a non-empty list of the shown item
    EXPECT_EQ(g.sounds.size(), 1u);
    Tick(21.1f);  // shown time over: leaves the queue, fades out
    EXPECT_EQ(UiFrameQueueActive(), 0u);
    Tick(1.1f);   // faded: hidden
    EXPECT_FALSE(FrFrameIsShown(blurb));
    Line(u"c", 0);  // arrives while not shown: queued, and the next show sounds
    EXPECT_EQ(UiFrameQueueActive(), blurb);
    EXPECT_EQ(g.sounds.size(), 2u);
    // A line while another item holds the turn waits; the sound comes with the show.
    const FrHandle other = Queue(5);
    const Words text = Lit(u"other");
    u32 stop = 1;
    // Takes the turn away by hand. The stop only gets the answer 0 and sends no notice, so the
    // test sends UI_QUEUE_DONE itself to free the turn for the item in the second queue.
    FrFrameSend(blurb, UI_QUEUE_CHILD_CLOSE, FrParam(&stop), 0);
    EXPECT_EQ(stop, 0u);
    FrFrameNotifyParent(blurb, UI_QUEUE_DONE, 0, 0);
    const FrHandle n = Add(other, GmNotifyTextProc, FrParam(text.data()));
    // The turn is shared between queues: with the blurb finished in the first one, the text in the
    // second is now the single active item.
    EXPECT_EQ(UiFrameQueueActive(), n);
    Line(u"d", GM_BLURB_LINE_NEW_NOTICE);
    // The line has been taken into the list, but the blurb is not shown, so the count stays at 2
    // for now.
    EXPECT_EQ(g.sounds.size(), 2u);
    // Clearing the second queue hands the turn back to the blurb, which had asked for it when line
    // d came. Its show brings the third sound.
    FrFrameSend(other, UI_QUEUE_MSG_CLEAR, 0, 0);
    EXPECT_EQ(UiFrameQueueActive(), blurb);
    EXPECT_EQ(g.sounds.size(), 3u);
    Deliver();
}

TEST_F(BlurbTest, DoubleClickAndQueryCloseHideAtOnce) {
    Make();
    // Mouse events are matched to frames by position, so the queue needs a real rectangle before
    // the blurb's centre can be pressed.
    FrFrameSetRect(queue, {0, 0}, {1600, 1200});
    Line(u"a", 0);
    Deliver();
    Tick(1.0f);
    // Geometry is brought up to date by the relayout pass; read before it, the centre would come
    // from an old layout.
    FrRectRelayoutPass();
    FrPoint at{};
    FrSize size{};
    FrFrameGetGeometry(blurb, &at, &size, nullptr, nullptr);
    const float x = at.x + size.width / 2, y = at.y + size.height / 2;
    Down(0, x, y);
    Up(0, x, y);
    EXPECT_EQ(UiFrameQueueActive(), blurb);  // a plain press leaves it
    FrMouseEvent e = Ev(0, x, y, 1);
    // This flag marks the press as a double click. The plain press at the same point above left
    // the item active.
    e.flags = 1;
    FrRectRelayoutPass();
    FrOnMouseDown(&e);
    // The same event serves for the release, with no button held any more.
    e.held = 0;
    FrOnMouseUp(&e);
    EXPECT_EQ(UiFrameQueueActive(), 0u);
    // Alpha is 0 with no tick in between: the item is hidden at once instead of fading as it does
    // when its time is over.
    EXPECT_EQ(FrFrameGetAlpha(blurb), 0.0f);
    // The double click only hid the item, so a later line makes it ask for a turn again.
    Line(u"b", 0);
    EXPECT_EQ(UiFrameQueueActive(), blurb);
    EXPECT_EQ(FrFrameClose(blurb), 0u);  // vetoed: the item stays with the view
    EXPECT_TRUE(FrFrameIsValid(blurb));
    EXPECT_EQ(UiFrameQueueActive(), 0u);
}

TEST_F(BlurbTest, MeasureCapsTheWidthAt500) {
    Make();
    Line(Chars(200), 0);
    Deliver();
    FrSize size{};
    // The offered width of 1500 is far above the cap, so the limit checked below comes from the
    // blurb and not from the space given.
    FrFrameMeasure(&size, blurb, FrSize{1500, 1000});
    EXPECT_LE(size.width, 500.0f + 40.0f);  // the list and the tip's margins
    EXPECT_GT(size.height, 10.0f);
}

// ---------------------------------------------------------------- hints

class HintTest : public HudTest {
public:
    // The callers pass temporaries, so the record is copied into a member whose address stays
    // valid for the frame. A second call overwrites it: use one hint at a time.
    FrHandle Hint(const GmHintRecord& r) {
        record = r;
        return FrFrameCreate(q, 0, 0, GmHintProc, FrParam(&record), nullptr);
    }
    void SetUp() override {
        HudTest::SetUp();
        // The queue gets the address of answer, so a test can change the reply while the hint is
        // alive.
        q = FakeQueue(&answer);
        FrFrameSubscribe(q, GM_HINT_EVENT_SHOWN);
    }
    u32 answer = 1;
    FrHandle q = 0;
    GmHintRecord record{};
};

TEST_F(HintTest, PictureByKindAndImage) {
    // Kinds 8 and up look into the skill slots at kind minus 6: kind 8 reads slot 2 and finds 777,
    // kind 9 reads the empty slot 3, kind 10 reads slot 4.
    g.slots[2] = 777;
    g.slots[4] = 3410;  // past the skill table: no icon, no fatal id
    g.goodImages = {5000};
    struct Case {
        u32 kind, image;
        u32 skillIcon;  // 0: none
        bool image1;
    } cases[] = {
        {8, 5000, 777, false},   // slot 2's skill, never the image
        {9, 5000, 0, false},     // an empty slot: no picture
        {10, 5000, 0, false},    // a skill id past the table
        {3, 5000, 0, true},      // other kinds: the image
        {3, 6000, 0, false},     // an image that does not open: none, and the hint still shows
        {3, 0, 0, false},
    };
    for (const Case& c : cases) {
        // A duration of 2000 is given and the text is null, so only the picture differs between
        // the cases.
        const FrHandle h = Hint({1, nullptr, c.image, 2000, c.kind});
        ASSERT_TRUE(FrFrameIsValid(h));
        const FrHandle icon = FrFrameGetChild(h, GM_HINT_SKILL);
        EXPECT_EQ(icon ? GmCtlSkImageGetSkill(icon) : 0u, c.skillIcon) << c.kind << " " << c.image;
        EXPECT_EQ(icon != 0, c.skillIcon != 0) << c.kind;
        EXPECT_EQ(FrFrameGetChild(h, GM_HINT_IMAGE) != 0, c.image1) << c.kind << " " << c.image;
        FrFrameDestroy(h);
    }
    // The log shows which images were tried: 5000 and 6000, once each, by kind 3. Kinds 8 to 10
    // never tried theirs, and image 0 is not looked up.
    EXPECT_EQ(g.images, (std::vector<u32>{5000, 6000}));
}

TEST_F(HintTest, ReadingTimeAndShowBroadcast) {
    const Words text = Lit(Chars(40));
    // The fourth field, the duration, is 0: the time has to be worked out from the text, so it is
    // unknown until the text is delivered.
    const FrHandle h = Hint({2, text.data(), 0, 0, 4});
    FrFrameSend(h, UI_QUEUE_CHILD_ACTIVE, 0, 0);  // duration not known yet: nothing
    EXPECT_EQ(FrFrameGetAlpha(h), 0.0f);
    Deliver();  // 1 + 40 x 0.075 = 4 s; the queue says yes
    EXPECT_EQ(TakeNotes(), Log({"?10"}));
    // The hint stays for its reading time and a 1-s margin, 4 + 1 = 5 s. At 4.9 s it must be
    // silent, and 0.2 s later it asks to leave.
    Tick(4.9f);
    EXPECT_TRUE(TakeNotes().empty());
    Tick(0.2f);
    EXPECT_EQ(TakeNotes(), Log({"?7"}));
}

TEST_F(HintTest, GivenDurationWaitsForTheQueue) {
    const Words text = Lit(u"hi");
    // The queue refuses the turn here, so the hint can be activated only by the message sent
    // below.
    answer = 0;
    const FrHandle h = Hint({3, text.data(), 0, 1500, 4});
    Deliver();
    Tick(10.0f);
    EXPECT_TRUE(TakeNotes().empty());  // a given duration asks nothing
    EXPECT_TRUE(TakeNotes().empty());
    // The time runs from this message and not from creation; the 10 s before it did not count.
    // 1500 ms and the 1-s margin make 2.5 s, between the checks at 2.4 and 2.6.
    FrFrameSend(h, UI_QUEUE_CHILD_ACTIVE, 0, 0);
    Tick(2.4f);
    EXPECT_TRUE(TakeNotes().empty());
    Tick(0.2f);
    EXPECT_EQ(TakeNotes(), Log({"?7"}));
    // Hide and the active question are open to other windows.
    GmHintHide(h, 1);
    // Hiding sends notification 7 again, even though the hint has already sent it when its time
    // ran out.
    EXPECT_EQ(TakeNotes(), Log({"?7"}));
    answer = 1;
    EXPECT_EQ(GmHintIsActive(h), 1u);
}

TEST_F(HintTest, PictureFollowsTheScreenHalf) {
    g.goodImages = {5000};
    const Words text = Lit(u"hint");
    const FrHandle h = Hint({4, text.data(), 5000, 1000, 3});
    Deliver();
    const FrHandle image = FrFrameGetChild(h, GM_HINT_IMAGE);
    // Each reading runs the relayout pass first, because moving the hint changes the picture's
    // place only there. The x is relative to the hint.
    auto imageX = [&] {
        FrPoint p{};
        FrSize s{};
        FrRectRelayoutPass();
        FrFrameGetGeometry(image, &p, &s, nullptr, nullptr);
        return p.x;
    };
    FrFrameSetRect(h, {100, 500}, {300, 120});
    const float left = imageX();
    FrFrameSetRect(h, {1100, 500}, {300, 120});
    const float right = imageX();
    EXPECT_LT(left, 50.0f);
    EXPECT_GT(right, 150.0f);
    // Back in the left half but 100 further right than at first: the picture must sit at the same
    // x, as only the half counts and not the exact position.
    FrFrameSetRect(h, {200, 500}, {300, 120});
    EXPECT_FLOAT_EQ(imageX(), left);
}

// ---------------------------------------------------------------- unlocks

class UnlockTest : public HudTest {
public:
    void SetUp() override {
        HudTest::SetUp();
        q = FakeQueue(&answer);
    }
    FrHandle Unlock(u32 kind, const void* payload) {
        // Kept in a member because the frame gets its address. The payload is not copied here, so
        // the caller keeps it alive, and a new call overwrites the record.
        param = GmUnlockParam{kind, payload};
        return FrFrameCreate(q, 0, 0, GmUnlockBlurbProc, FrParam(&param), nullptr);
    }
    // Seconds until the notice asks to leave, ticking in tenths.
    float ShownFor(FrHandle f) {
        // Old notes are dropped so that the first one seen in the loop is the request to leave.
        TakeNotes();
        (void)f;
        // Ends after 299 steps, 29.9 s, with -1 if the notice never asks.
        for (u32 k = 1; k < 300; ++k) {
            Tick(0.1f);
            if (!TakeNotes().empty())
                return float(k) * 0.1f;
        }
        return -1;
    }
    u32 answer = 1;
    FrHandle q = 0;
    GmUnlockParam param{};
};

TEST_F(UnlockTest, DurationFromTheDescription) {
    const Words name = Lit(u"Sword");
    struct Case {
        u32 chars;
        bool hasDescription;
        float seconds;
    } cases[] = {{0, false, 7.0f}, {0, true, 7.0f}, {100, true, 9.5f}, {10, true, 7.0f}};
    for (const Case& c : cases) {
        // Zero characters give a lone terminator, which differs from the null pointer of the first
        // case: both must end at the minimum time.
        const Words description = c.chars ? Lit(Chars(c.chars)) : Words{0};
        const GmUnlockItem item{1, name.data(), c.hasDescription ? description.data() : nullptr, 9000};
        const FrHandle f = Unlock(GM_UNLOCK_ITEM, &item);
        ASSERT_TRUE(FrFrameIsValid(f));
        FrFrameSend(f, UI_QUEUE_CHILD_ACTIVE, 0, 0);
        Deliver();
        EXPECT_NEAR(ShownFor(f), c.seconds, 0.15f) << c.chars;
        FrFrameDestroy(f);
    }
    // One entry a case: each notice asks for its image once, whatever its description.
    EXPECT_EQ(g.images, (std::vector<u32>{9000, 9000, 9000, 9000}));
}

TEST_F(UnlockTest, ChatLineOfEachKind) {
    // The first word is the id that the notice looks up in the constant tables; the other three
    // stay zero here.
    const GmUnlockWords skill{5, 0, 0, 0}, map{7, 0, 0, 0}, hero{3, 0, 0, 0};
    const Words name = Lit(u"Helm");
    const GmUnlockItem item{1, name.data(), nullptr, 1};
    struct Case {
        u32 kind;
        const void* payload;
        TextId chat;
        // The expected name is kept as the case's own words. For skills, maps and heroes it comes
        // from the constant tables, while an item brings its name in the payload.
        Words name;
        u32 picture;
    } cases[] = {
        {GM_UNLOCK_SKILL, &skill, 1159, Copy(TextEncodeId(ConstSkillGet(5)->name)), GM_UNLOCK_SKILL_ICON},
        {GM_UNLOCK_MAP, &map, 1158, Copy(TextEncodeId(ConstMissionGet(7)->name)), GM_UNLOCK_MAP_PICTURE},
        {GM_UNLOCK_HERO, &hero, 55786, Copy(TextEncodeId(ConstHeroGet(3)->texts[0])), GM_UNLOCK_DOLL},
        {GM_UNLOCK_ITEM, &item, 1157, name, GM_UNLOCK_PICTURE},
    };
    // With the queue refusing, the turn comes only from the message sent by hand, so exactly one
    // chat line has to appear for each kind.
    answer = 0;
    for (const Case& c : cases) {
        const Words& expectedName = c.name;
        g.chat.clear();
        const FrHandle f = Unlock(c.kind, c.payload);
        ASSERT_TRUE(FrFrameIsValid(f));
        EXPECT_NE(FrFrameGetChild(f, c.picture), 0u) << c.kind;
        EXPECT_EQ(FrFrameGetUserData(FrFrameGetChild(f, GM_UNLOCK_NAME)), c.kind);
        Deliver();
        FrFrameSend(f, UI_QUEUE_CHILD_ACTIVE, 0, 0);
        ASSERT_EQ(g.chat.size(), 1u) << c.kind;
        EXPECT_EQ(g.chat[0].first, 10u);
        // The whole coded text is compared: the kind's message with the name put in as a coded
        // argument. A wrong message or name would differ here.
        EXPECT_EQ(g.chat[0].second, Copy(TextEncodeIdArgs(c.chat, {TextArgCoded(10, expectedName.data())})));
        if (c.kind == GM_UNLOCK_SKILL) {
            EXPECT_EQ(GmCtlSkImageGetSkill(FrFrameGetChild(f, GM_UNLOCK_SKILL_ICON)), 5u);
        }
        FrFrameDestroy(f);
    }
}

TEST_F(UnlockTest, HeroDollFadesWithTheNotice) {
    const GmUnlockWords hero{3, 0, 0, 0};
    const FrHandle f = Unlock(GM_UNLOCK_HERO, &hero);
    Deliver();
    FrFrameSend(f, UI_QUEUE_CHILD_ACTIVE, 0, 0);
    const FrHandle doll = FrFrameGetChild(f, GM_UNLOCK_DOLL);
    // Fourteen steps of 0.1 s go past the end of the fade-in, so the doll is compared both while
    // the alpha rises and once it is steady.
    for (int k = 0; k < 14; ++k) {
        Tick(0.1f);
        // The tick message is also sent by hand after Tick, so that the doll's opacity is brought
        // up to date before it is asked for.
        const FrTickRecord step{0.1f, 0.1f};
        FrMsgBroadcastInternal(FR_MSG_TICK, FrParam(&step), 0);
        GmDollState s{};
        FrFrameSend(doll, GM_DOLL_QUERY, FrParam(&s), 0);
        EXPECT_EQ(s.opacity, FrFrameGetAlpha(f)) << k;
    }
    EXPECT_EQ(FrFrameGetAlpha(f), 1.0f);
}

TEST_F(UnlockTest, IdsBeyondTheTablesFinishAtOnce) {
    const GmUnlockWords hero{38, 0, 0, 0}, map{877, 0, 0, 0}, skill{3410, 0, 0, 0};
    const GmUnlockItem noName{1, nullptr, nullptr, 0};
    struct Case {
        u32 kind;
        // Three ids outside their tables, an item without a name, a kind that does not exist and a
        // null payload: six ways to have nothing to show.
        const void* payload;
    } cases[] = {{GM_UNLOCK_HERO, &hero}, {GM_UNLOCK_MAP, &map}, {GM_UNLOCK_SKILL, &skill},
                 {GM_UNLOCK_ITEM, &noName}, {7, &hero}, {GM_UNLOCK_MAP, nullptr}};
    for (const Case& c : cases) {
        TakeNotes();
        const FrHandle f = Unlock(c.kind, c.payload);
        // Notification 7 is expected right after creation, with no tick or delivery between.
        // Without it the queue would wait on a notice that has nothing to show.
        EXPECT_EQ(TakeNotes(), Log({"?7"})) << c.kind;
        FrContentTick(0);
        FrContentTick(0);
        EXPECT_FALSE(FrFrameIsValid(f)) << c.kind;
    }
    // Without a parameter there is not even a kind to read. Only the frame's going is checked
    // here, not its notification.
    const FrHandle none = FrFrameCreate(q, 0, 0, GmUnlockBlurbProc, 0, nullptr);
    FrContentTick(0);
    FrContentTick(0);
    EXPECT_FALSE(FrFrameIsValid(none));
}

TEST_F(UnlockTest, StopAnswersZeroAndDoubleClickDestroys) {
    const GmUnlockWords map{7, 0, 0, 0};
    const FrHandle stopped = Unlock(GM_UNLOCK_MAP, &map);
    Deliver();
    TakeNotes();
    u32 word = 1;
    FrFrameSend(stopped, UI_QUEUE_CHILD_CLOSE, FrParam(&word), 0);
    EXPECT_EQ(word, 0u);
    EXPECT_TRUE(TakeNotes().empty());
    FrFrameDestroy(stopped);

    const FrHandle f = Unlock(GM_UNLOCK_MAP, &map);
    Deliver();
    Tick(1.0f);
    FrFrameSetRect(f, {100, 100}, {300, 100});
    // The frame covers x from 100 to 400 and y from 100 to 200, so this point lies inside it.
    Down(0, 350, 150);  // a plain press keeps it
    Up(0, 350, 150);
    EXPECT_TRUE(FrFrameIsValid(f));
    FrMouseEvent e = Ev(0, 350, 150, 1);
    e.flags = 1;
    FrRectRelayoutPass();
    FrOnMouseDown(&e);
    // The frame is gone before the button comes up. The release that follows then finds no frame
    // there and must do no harm.
    EXPECT_FALSE(FrFrameIsValid(f));
    e.held = 0;
    FrOnMouseUp(&e);
}

TEST_F(UnlockTest, WithTheRealQueueOneAtATime) {
    // The fake queue and its notification handler are removed first, so that only the real queue
    // hands out turns.
    FrFrameDestroy(q);
    onNotify = nullptr;
    const FrHandle queue = Queue(1);
    const Words name = Lit(u"Shield");
    const GmUnlockItem item{1, name.data(), nullptr, 1};
    const GmUnlockParam p{GM_UNLOCK_ITEM, &item};
    const FrHandle a = Add(queue, GmUnlockBlurbProc, FrParam(&p), 1);
    const FrHandle b = Add(queue, GmUnlockBlurbProc, FrParam(&p), 2);
    Deliver();
    EXPECT_EQ(UiFrameQueueActive(), a);
    // Both texts have been delivered, yet one chat line was sent: a notice speaks when it gets its
    // turn, not when it is ready.
    EXPECT_EQ(g.chat.size(), 1u);
    // Just past the 7-s minimum of an item without a description. The first notice gives way, and
    // the second takes the turn and sends its own chat line.
    Tick(7.1f);
    EXPECT_EQ(UiFrameQueueActive(), b);
    EXPECT_EQ(g.chat.size(), 2u);
}

}  // namespace GmHudTest
