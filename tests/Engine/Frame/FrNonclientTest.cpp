// Nonclient zones as scripted mouse input: zone messages, move and resize
// past the threshold, the close box, zone cursors; and decoded titles.
#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Base/rtl/Prop.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrNonclient.h"
#include "Text/TextCache.h"
#include "Text/TextDecode.h"
#include "tests/Base/os/FileFake.h"
#include "tests/Engine/Frame/FrGrRecorder.h"
#include "tests/Engine/Frame/FrTestKit.h"

using namespace frtest;
using Log = std::vector<std::string>;

namespace {

// The window's zones, in its own coordinates (300 x 200): corners of 8,
// edges of 4, a close box of 16 at the top right, a title bar of 20.
u32 ZoneAt(float x, float y, float w, float h) {
    // Y grows upwards here: "bottom" is y below 4 and "top" is the last 4 units under h.
    bool left = x < 4, right = x >= w - 4, bottom = y < 4, top = y >= h - 4;
    bool cl = x < 8, cr = x >= w - 8, cb = y < 8, ct = y >= h - 8;
    // The corner squares overlap the edge strips, so they are tested first. Local (298, 2) lies in
    // both the right and bottom strips, yet must come out as the bottom-right corner.
    if (ct && cl)
        return FR_ZONE_TOP_LEFT;
    if (ct && cr)
        return FR_ZONE_TOP_RIGHT;
    if (cb && cr)
        return FR_ZONE_BOTTOM_RIGHT;
    if (cb && cl)
        return FR_ZONE_BOTTOM_LEFT;
    if (top)
        return FR_ZONE_TOP;
    if (right)
        return FR_ZONE_RIGHT;
    if (bottom)
        return FR_ZONE_BOTTOM;
    if (left)
        return FR_ZONE_LEFT;
    // Reached after the corners and edges have taken their share. A press at screen (385, 290) on
    // the window at 100,100 is local (285, 190): past 276 and 176, short of the corner at 292 and
    // 192, so it hits the close box.
    if (x >= w - 24 && y >= h - 24)
        return FR_ZONE_CLOSE;
    if (y >= h - 24)
        return FR_ZONE_TITLE;
    // The plain hit value. The zone messages in these tests report it as zone 0, not 1.
    return 1;
}

// Drives one 300 x 200 window of class 1 with made-up mouse events and records what its handler
// hears as short strings. A test moves, presses and releases, then compares Take() with the
// expected messages and Rect() with the expected geometry. Layout is deferred, so a new rectangle
// has to go through a relayout pass before it is read or hit.
class FrNonclientTest : public FrameTest {
protected:
    void SetUp() override {
        // The recorder goes in before the frame system starts and comes out after it has shut
        // down, so it sees the whole life of the objects counted in TearDown.
        InstallRecorder();
        Rec().hardwareCursor = true;
        FrameTest::SetUp();
        FrScreenSetSize(1600, 1200);  // one unit per pixel
        FrRectRelayoutPass();
        K().logging = false;
        FrFrameSetMouseMask(RootHandle(), 0, 0xFFFFFFFFu);
        OnMessage(1, [this](const FrMessage* m, FrParam w, FrParam) -> std::optional<u32> {
            switch (m->id) {
            case FR_MSG_HIT_TEST_FRAME: {
                auto* hit = reinterpret_cast<FrHitRecord*>(w);
                // Replaces just the plain hit. Any other value already in the result is left as it
                // was.
                if (*hit->result == 1)
                    *hit->result = ZoneAt(hit->x, hit->y, hit->width, hit->height);
                return 0;
            }
            case FR_MSG_NONCLIENT_ZONE: {
                auto* z = reinterpret_cast<const FrZoneMsg*>(w);
                // The c number is a bit mask of the zones that changed: 513 is bit 9 plus bit 0,
                // so zone 9 was entered or left in exchange for none.
                log.push_back("35 p" + std::to_string(z->pressed) + " h" +
                              std::to_string(z->hover) + " c" + std::to_string(z->changed) +
                              (z->flags ? " dbl" : ""));
                return 0;
            }
            case FR_MSG_PAINT_REQUEST: {
                auto* p = reinterpret_cast<const FrPaintRecord*>(w);
                log.push_back("8 p" + std::to_string(p->pressedZone) + " h" +
                              std::to_string(p->hoverZone));
                return 0;
            }
            case FR_MSG_QUERY_CLOSE:
                log.push_back("7");
                // Logged but not answered: breaking out returns nullopt, unlike the cases that
                // return 0. The close test relies on the window going away after this.
                break;
            case FR_MSG_MOVE_BEGIN:
            case FR_MSG_MOVE_END:
            case FR_MSG_RESIZE_BEGIN:
            case FR_MSG_RESIZE_END:
                // The state bits are read while the message is being handled, which shows their
                // order: already set at a begin message (65536 resizing, 32768 moving), already
                // cleared at an end message.
                log.push_back(std::to_string(m->id) + " state" +
                              std::to_string(FrHandleToRecord(m->frame)->state &
                                             (FR_STATE_MOVING | FR_STATE_RESIZING)));
                return 0;
            case FR_MSG_MOUSE_DOWN:
            case FR_MSG_MOUSE_UP:
                log.push_back(std::to_string(m->id));
                break;
            default:
                break;
            }
            return std::nullopt;
        });
        win = FrFrameCreate(0, 0, 0, kProc[1], 0, nullptr);
        FrFrameSetRect(win, FrPoint{100, 100}, FrSize{300, 200});
        FrRectRelayoutPass();
    }
    void TearDown() override {
        // The frames have to go first, since the title count and the live object count are both
        // expected to be zero once they are gone. The model cache is flushed before the second
        // count because it may still hold objects.
        FrameTest::TearDown();
        EXPECT_EQ(FrTitleCount(), 0u);
        FrModelFlushCache();
        EXPECT_EQ(RecLiveObjects(), 0);
        RemoveRecorder();
    }
    static FrMouseEvent Ev(u32 button, float x, float y, u32 held) {
        // Events carry positions as fractions of the screen, so the unit coordinates used by the
        // tests are divided by the 1600 x 1200 set in SetUp. The two must be changed together.
        return FrMouseEvent{button, 0, x / 1600.0f, y / 1200.0f, held, 0};
    }
    void Move(float x, float y, u32 held = 0) {
        FrMouseEvent e = Ev(5, x, y, held);
        FrOnMouseMove(&e);
    }
    void Down(float x, float y, u32 flags = 0) {
        FrMouseEvent e = Ev(0, x, y, 1);
        e.flags = flags;
        FrOnMouseDown(&e);
    }
    void Up(float x, float y) {
        FrMouseEvent e = Ev(0, x, y, 0);
        FrOnMouseUp(&e);
    }
    // Press at one point, drag to another, release there.
    void Drag(float x0, float y0, float x1, float y1) {
        // Settles pending geometry first, so the press is tested against the present rectangle.
        // The pass at the end applies what the drag asked for.
        FrRectRelayoutPass();
        Move(x0, y0);
        Down(x0, y0);
        Move(x1, y1, 1);
        Up(x1, y1);
        FrRectRelayoutPass();
    }
    std::string Rect() {
        FrRectRelayoutPass();
        FrPoint pos{};
        FrSize size{};
        FrFrameGetGeometry(win, &pos, &size, nullptr, nullptr);
        return std::to_string(int(pos.x)) + "," + std::to_string(int(pos.y)) + " " +
               std::to_string(int(size.width)) + "x" + std::to_string(int(size.height));
    }
    Log Take() {
        Log out;
        // Swapping empties the member, so each call returns what was logged since the last one.
        out.swap(log);
        return out;
    }
    Log Cursor() {
        // The cursor reaches the recorder when it is rendered, so that happens before the log is
        // read. Lines not starting with "cursor" are dropped.
        FrCursorRender();
        Log out;
        for (const std::string& l : TakeRecLog())
            if (l.rfind("cursor", 0) == 0)
                out.push_back(l);
        return out;
    }
    FrHandle win = 0;
    Log log;
};

TEST_F(FrNonclientTest, ResizeByEdgesAndCorners) {
    // Within 4 units of the press nothing changes: no 52, no 53.
    Drag(398, 200, 401, 202);
    EXPECT_EQ(Rect(), "100,100 300x200");
    // Hover, press, release. The release at x 401 is outside the window, which ends at 400, so the
    // last message clears pressed and hover together.
    EXPECT_EQ(Take(), (Log{"35 p0 h9 c513", "35 p9 h9 c513", "35 p0 h0 c513"}));

    // The right edge 100 to the right: 100 wider, the state bit while it lasts.
    Move(398, 200);
    Down(398, 200);
    Move(498, 200, 1);
    EXPECT_TRUE(FrHandleToRecord(win)->state & FR_STATE_RESIZING);
    Up(498, 200);
    EXPECT_EQ(Rect(), "100,100 400x200");
    EXPECT_EQ(Take(), (Log{"35 p0 h9 c513", "35 p9 h9 c513", "52 state65536", "53 state0",
                           "35 p0 h0 c513"}));
    // Far to the left: width 10, or the minimum width.
    Drag(498, 200, 0, 200);
    // The drag goes 498 to the left from a width of 400, which would give -98. It stops at 10.
    EXPECT_EQ(Rect(), "100,100 10x200");
    FrFrameSetRect(win, FrPoint{100, 100}, FrSize{300, 200});
    FrFrameSetMinSize(win, 120, 0);
    Drag(398, 200, 0, 200);
    EXPECT_EQ(Rect(), "100,100 120x200");
    FrFrameSetMaxSize(win, 150, 0);
    // The window is now 120 wide and its right edge is at 220, so x 218 is in the edge strip. The
    // drag asks for 120 + 782 = 902 and gets the maximum, 150.
    Drag(218, 200, 1000, 200);
    EXPECT_EQ(Rect(), "100,100 150x200");
    // Zero lifts the limits again; the corner drag below needs a width of 350.
    FrFrameSetMinSize(win, 0, 0);
    FrFrameSetMaxSize(win, 0, 0);

    // The top-left corner keeps the bottom-right corner where it was.
    FrFrameSetRect(win, FrPoint{100, 100}, FrSize{300, 200});
    // 50 to the left and 30 up: left goes 100 to 50, width 300 to 350, height 200 to 230. The
    // corner at (400, 100) stays.
    Drag(102, 298, 52, 328);
    EXPECT_EQ(Rect(), "50,100 350x230");
    // The bottom edge down and the left edge right.
    Drag(200, 101, 200, 61);
    // 40 down: the bottom goes from 100 to 60 and the height from 230 to 270, so the top stays at
    // 330.
    EXPECT_EQ(Rect(), "50,60 350x270");
    Drag(51, 200, 81, 200);
    EXPECT_EQ(Rect(), "80,60 320x270");
    Take();
}

TEST_F(FrNonclientTest, MoveByTheTitle) {
    Move(200, 290);
    EXPECT_EQ(Take(), (Log{"35 p0 h12 c4097"}));
    // The flag value 1 is passed through to the zone message, where it shows as "dbl" in the log.
    Down(200, 290, 1);
    Move(202, 288, 1);  // within the threshold
    EXPECT_EQ(Rect(), "100,100 300x200");
    Move(230, 250, 1);
    EXPECT_TRUE(FrHandleToRecord(win)->state & FR_STATE_MOVING);
    Move(1000, 1000, 1);  // off the frame: the move goes on
    Move(230, 250, 1);
    // Places the window at 130,60 before the release. The pointer at (230, 250) is then local
    // (100, 190), still on the title, so the last zone message keeps h12.
    FrRectRelayoutPass();
    Up(230, 250);
    // The offset from the press point is what counts: (30, -40) added to 100,100. The trip to
    // (1000, 1000) leaves no trace.
    EXPECT_EQ(Rect(), "130,60 300x200");
    EXPECT_EQ(Take(),
              (Log{"35 p12 h12 c4097 dbl", "50 state32768", "51 state0", "35 p0 h12 c4097"}));
    // The client area gets the button as ever, and nothing moves.
    Move(200, 150);
    EXPECT_EQ(Take(), (Log{"35 p0 h0 c4097"}));
    Down(200, 150);
    Up(200, 150);
    EXPECT_EQ(Take(), (Log{"28", "38"}));
    EXPECT_EQ(Rect(), "130,60 300x200");
}

TEST_F(FrNonclientTest, TheCloseBoxClosesOnlyWhenReleasedOverIt) {
    // Pressed, moved off and back, released over it: asked to close.
    Move(385, 290);
    Down(385, 290);
    Move(200, 150, 1);
    Move(385, 290, 1);
    // Drops the zone messages of the press and the detour, so that the release is checked alone.
    Take();
    Up(385, 290);
    EXPECT_EQ(Take(), (Log{"7"}));
    EXPECT_FALSE(FrFrameIsValid(win));
    EXPECT_EQ(FrGetPointerFrame(), 0u);

    // Released elsewhere: nothing.
    win = FrFrameCreate(0, 0, 0, kProc[1], 0, nullptr);
    FrFrameSetRect(win, FrPoint{100, 100}, FrSize{300, 200});
    FrRectRelayoutPass();
    Move(385, 290);
    Down(385, 290);
    Move(200, 150, 1);
    Up(200, 150);
    // Leaving the box with the button held reports hover 0 but keeps it pressed (p2 h0). That is
    // what lets the pointer come back and still close. The mask 5 is bit 2 plus bit 0.
    EXPECT_EQ(Take(), (Log{"35 p0 h2 c5", "35 p2 h2 c5", "35 p2 h0 c5", "35 p0 h0 c5"}));
    EXPECT_TRUE(FrFrameIsValid(win));
}

TEST_F(FrNonclientTest, ZoneCursorsAndThePaintRecord) {
    FrCursorSetStandard(3, u"updown", 16, 16);
    FrCursorSetStandard(5, u"slant", 8, 8);
    FrHandle other = Make(0, 0);
    FrFrameSetRect(other, FrPoint{600, 100}, FrSize{100, 100});
    FrRectRelayoutPass();
    Move(200, 150);
    EXPECT_EQ(Cursor(), (Log{"cursor new1 0,0"}));
    Move(200, 298);  // the top edge
    EXPECT_EQ(Cursor(), (Log{"cursor updown 16,16"}));
    Move(650, 150);  // another frame: the arrow again
    EXPECT_EQ(Cursor(), (Log{"cursor new1 0,0"}));
    Move(398, 102);  // a corner, then empty space
    EXPECT_EQ(Cursor(), (Log{"cursor slant 8,8"}));
    Move(1000, 1000);
    EXPECT_EQ(Cursor(), (Log{"cursor new1 0,0"}));

    // The paint record carries the zones of the frame under the pointer.
    Move(385, 290);
    Down(385, 290);
    Take();
    FrContentInvalidate(win, 0, 0);
    FrContentInvalidate(other, 0, 0);
    FrContentTick(0);
    Log got = Take();
    // One line for two invalidated frames: other is of class 0, and the logging handler is set for
    // class 1.
    EXPECT_EQ(got, (Log{"8 p2 h2"}));
    // Released away from the box, so the window survives for the second paint.
    Move(200, 150, 1);
    Up(200, 150);
    Take();
    FrContentInvalidate(win, 0, 0);
    FrContentTick(0);
    EXPECT_EQ(Take(), (Log{"8 p0 h0"}));
}

TEST_F(FrNonclientTest, AFrameLeavingMidResizeEndsIt) {
    Move(398, 200);
    Down(398, 200);
    Move(450, 200, 1);
    Take();
    FrFrameEnable(win, 0);
    // Disabling the frame ends the resize at once, in the same order as a release: the end message
    // first, then the zones cleared.
    EXPECT_EQ(Take(), (Log{"53 state0", "35 p0 h0 c513"}));
    EXPECT_EQ(FrHandleToRecord(win)->state & FR_STATE_RESIZING, 0u);
    Up(450, 200);
    EXPECT_TRUE(Take().empty());
    FrFrameEnable(win, 1);
    // Destroyed while resizing: no role and no state left behind.
    Move(450, 200);
    Down(450, 200);
    Move(500, 200, 1);
    FrFrameDestroy(win);
    EXPECT_EQ(FrGetPointerFrame(), 0u);
    // The button comes up after its frame is gone, and must not reach for the old record.
    Up(500, 200);
    EXPECT_EQ(FrTitleCount(), 0u);
}

using FrNonclientDeathTest = FrNonclientTest;
TEST_F(FrNonclientDeathTest, FatalChecks) {
    // In this style the death test's child process runs the test again from the start up to the
    // fatal statement, instead of carrying on from a fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Move(200, 290);
    // The next check destroys the nonclient part of a frame that is still the pointer's. An
    // assert, because that check means nothing if the pointer is elsewhere.
    ASSERT_EQ(FrGetPointerFrame(), win);
    EXPECT_FR_FATAL(FrNcDestroy(FrHandleToRecord(win)), "FrNonclient");
    u32 zone = 0;
    EXPECT_FR_FATAL(FrNcPaintZones(FrHandleToRecord(win), &zone, nullptr), "FrNonclient");
    EXPECT_FR_FATAL(FrFrameSetTitle(win, nullptr), "FrNonclient");
}

// ---------------------------------------------------------------- titles

constexpr u32 kFile = 0x48000;  // row 0 of the decode strings

// Holds streams back until a test sets ready, so a title can be watched while it is still pending.
class GatedLayer : public FakeFileLayer {
public:
    bool ready = false;
    bool StreamIsReady(FileArchiveVolume*, u32, u32) override { return ready; }
};

void NoLoader(u32) {}

// Feeds titles through the real text decoding, from a string file placed in a fake archive.
// Requests stay pending behind the gate in m_layer until Deliver() opens it, which lets tests act
// between asking for a title and getting it.
class FrTitleTest : public FrameTest {
protected:
    void SetUp() override {
        InstallRecorder();
        FrameTest::SetUp();
        FrScreenSetSize(1600, 1200);
        // Has to precede ArchiveOpen, so that the archive is opened on the fake layer and has a
        // stream table to fill below.
        FileSetLayer(&m_layer);
        m_archive = ArchiveOpen(u"/data/archive.dat", FILE_READ | FILE_WRITE, nullptr, nullptr);
        ArchiveSetDefault(m_archive);
        // The strings come from the test build directory, so the build must have put them there.
        std::ifstream in(std::string(TL_TEST_BUILD_DIR) + "/tests/Text/strings/decode/0/0.bin",
                         std::ios::binary);
        FakeFileLayer::Archive(FileGetVolume(m_archive))->streams[{kFile, 0}] =
            std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        TextRegisterSlot();
        m_ctx = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropSetContext(m_ctx);
        TextSetFileLoader(NoLoader, TEXT_STRINGS_PER_FILE);
        FileIdToName(kFile, m_name);
        const char16_t* names[1] = {m_name};
        TextSetLanguageFiles(0, 1, names);
        TextSetLanguage(0);
    }
    void TearDown() override {
        // Taken down in reverse: the frames with their titles, then the text context, which is
        // unset before it is destroyed, then the archive, and the file layer it was opened on
        // last.
        FrameTest::TearDown();
        EXPECT_EQ(FrTitleCount(), 0u);
        PropSetContext(nullptr);
        PropContextDestroy(m_ctx);
        HandleCloseSafe(m_archive);
        FileSetLayer(nullptr);
        FrModelFlushCache();
        RemoveRecorder();
    }
    void Deliver() {
        m_layer.ready = true;
        // A fixed number of rounds, as reading and decoding need not finish in a single update.
        for (int i = 0; i < 20; ++i)
            TextCacheUpdate(32);
    }
    static std::string Str(const char16_t* s) {
        std::string out;
        for (; *s; ++s)
            out += char(*s);
        return out;
    }
    GatedLayer m_layer;
    HArchive m_archive = nullptr;
    PropContext* m_ctx = nullptr;
    char16_t m_name[FILE_NAME_CHARS];
};

TEST_F(FrTitleTest, EmptyUntilDecodedThenRepainted) {
    FrHandle a = Make(0, 0), b = Make(0, 0);
    FrFrameSetRect(a, FrPoint{0, 0}, FrSize{10, 10});
    FrFrameSetRect(b, FrPoint{0, 0}, FrSize{10, 10});
    FrRectRelayoutPass();
    FrFrameSetTitle(a, TextEncodeId(17));        // "apple"
    FrFrameSetTitleHotkey(a, TextEncodeId(18));  // "pear"
    FrFrameSetTitle(b, TextEncodeId(17));
    FrFrameSetTitle(b, TextEncodeId(18));  // replaces the first
    // The gate is still closed, so a pending title reads as an empty string.
    EXPECT_EQ(Str(FrFrameGetTitle(a)), "");
    EXPECT_EQ(Str(FrFrameGetTitleHotkey(b)), "");
    // Uses up the paint that new frames are due anyway. The paints seen later then come from the
    // titles arriving.
    FrContentTick(0);  // the first paint
    TakeLog();
    K().logging = true;
    Deliver();
    EXPECT_EQ(Str(FrFrameGetTitle(a)), "apple");
    EXPECT_EQ(Str(FrFrameGetTitleHotkey(a)), "pear");
    EXPECT_EQ(Str(FrFrameGetTitle(b)), "pear");
    FrContentTick(0);
    Log painted;
    for (const std::string& l : TakeLog())
        if (l.size() > 2 && l.compare(l.size() - 2, 2, ":8") == 0)
            painted.push_back(l);
    // Sorted because the order of painting is not what is tested.
    std::sort(painted.begin(), painted.end());
    EXPECT_EQ(painted, (Log{"A@" + std::to_string(a) + ":8", "A@" + std::to_string(b) + ":8"}));

    // Decoded again (cached: at once); a frame's end removes its entry and
    // cancels what is pending.
    FrTitlesRedecode();
    EXPECT_EQ(Str(FrFrameGetTitle(a)), "apple");
    // Entries are counted by frame, not by string: a has both a title and a hotkey but counts
    // once.
    EXPECT_EQ(FrTitleCount(), 2u);
    FrFrameDestroy(a);
    EXPECT_EQ(FrTitleCount(), 1u);
    EXPECT_FR_FATAL(FrFrameSetTitle(b, nullptr), "FrNonclient");
    EXPECT_FR_FATAL(FrFrameSetTitleHotkey(b, nullptr), "FrNonclient");
}

TEST_F(FrTitleTest, PendingTitlesOfADestroyedFrameNeverArrive) {
    FrHandle a = Make(0, 0), c = Make(a, 0);
    FrFrameSetTitle(c, TextEncodeId(17));
    FrFrameSetTitleHotkey(c, TextEncodeId(18));
    FrFrameSetTitle(a, TextEncodeId(18));
    // Takes the child c along, so three pending requests on two frames are cancelled.
    FrFrameDestroy(a);
    EXPECT_EQ(FrTitleCount(), 0u);
    Deliver();  // a stale answer would be fatal
    FrHandle d = Make(0, 0);
    EXPECT_EQ(Str(FrFrameGetTitle(d)), "");
}

}  // namespace
