// Mouse routing as scripted input with the messages each frame gets.
#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "Base/rtl/Log.h"
#include "Engine/Frame/FrKey.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrNonclient.h"
#include "tests/Engine/Frame/FrGrRecorder.h"
#include "tests/Engine/Frame/FrTestKit.h"

// Named after the file, so that its helpers may share a build unit with others.
namespace frmousetest {

using namespace frtest;
using Log = std::vector<std::string>;

namespace {

std::vector<std::string> g_keys;

std::vector<std::string> g_lines;
void Listen(u32 level, const char16_t* text) {
    std::string s = std::to_string(level) + ":";
    for (; *text; ++text)
        s += char(*text);
    g_lines.push_back(s);
}

class FrMouseTest : public FrameTest {
protected:
    void SetUp() override {
        InstallRecorder();
        FrameTest::SetUp();
        FrScreenSetSize(1600, 1200);  // one unit per pixel
        FrRectRelayoutPass();
        K().logging = false;
        g_keys.clear();
        OnMessage(0, [this](const FrMessage* m, FrParam w, FrParam) -> std::optional<u32> {
            std::string who = names.count(m->frame) ? names[m->frame] : "?";
            switch (m->id) {
            case FR_MSG_HIT_TEST_FRAME: {
                // Frames marked with user data answer nonclient zones too.
                auto* hit = reinterpret_cast<FrHitRecord*>(w);
                if (*hit->result == 1 && FrFrameGetUserData(m->frame)) {
                    float x = hit->x / hit->width, y = hit->y / hit->height;
                    if (x >= 0.8f && y >= 0.8f)
                        *hit->result = FR_ZONE_CLOSE;
                    else if (y >= 0.6f)
                        *hit->result = FR_ZONE_TITLE;
                    else if (x < 0.2f)
                        *hit->result = y < 0.2f ? FR_ZONE_BOTTOM_LEFT : FR_ZONE_LEFT;
                    else if (y < 0.2f)
                        *hit->result = FR_ZONE_BOTTOM;
                }
                break;
            }
            case FR_MSG_MOUSE_DOWN:
            case FR_MSG_MOUSE_MOVE:
            case FR_MSG_MOUSE_UP:
            case FR_MSG_WHEEL:
            case FR_MSG_LOCKED_MOVE: {
                auto* r = reinterpret_cast<const FrMouseMsg*>(w);
                if (m->id == FR_MSG_MOUSE_MOVE && !logMoves)
                    break;
                log.push_back(std::to_string(m->id) + who + " b" + std::to_string(i32(r->button)) +
                              " over" + std::to_string(r->over) + " held" +
                              std::to_string(r->held));
                break;
            }
            case FR_MSG_KEY_DOWN:
            case FR_MSG_KEY_UP:
                g_keys.push_back((m->id == FR_MSG_KEY_DOWN ? "down " : "up ") +
                                 std::to_string(reinterpret_cast<const FrKeyEvent*>(w)->key));
                break;
            case FR_MSG_HOVER:
            case FR_MSG_DRAG_OVER:
                log.push_back(std::to_string(m->id) + who + "=" + std::to_string(w));
                break;
            case FR_MSG_DRAG_END:
            case FR_MSG_DRAG_PROGRESS:
                log.push_back(std::to_string(m->id) + who + " r" +
                              std::to_string(reinterpret_cast<const FrDragMsg*>(w)->result));
                break;
            case FR_MSG_DROP_PROGRESS:
            case FR_MSG_DROP: {
                auto* d = reinterpret_cast<const FrDragMsg*>(w);
                *reinterpret_cast<i32*>(d->result) = accept;
                log.push_back(std::to_string(m->id) + who);
                break;
            }
            default:
                break;
            }
            if (onMessage)
                onMessage(m);
            return std::nullopt;
        });
    }
    void TearDown() override {
        FrCancelDrag();
        FrameTest::TearDown();
        EXPECT_EQ(FrMouseCaptureCount(), 0u);
        FrModelFlushCache();
        EXPECT_EQ(RecLiveObjects(), 0);
        RemoveRecorder();
    }
    FrHandle Box(const std::string& name, FrHandle parent, float x, float y, float w, float h,
                 u32 style = 0) {
        FrHandle f = Make(parent, 0, 0, style);
        FrFrameSetRect(f, FrPoint{x, y}, FrSize{w, h});
        FrRectRelayoutPass();
        names[f] = name;
        return f;
    }
    static FrMouseEvent Ev(u32 button, float x, float y, u32 held) {
        return FrMouseEvent{button, 0, x / 1600.0f, y / 1200.0f, held, 0};
    }
    void Move(float x, float y, u32 held = 0) {
        FrMouseEvent e = Ev(5, x, y, held);
        FrOnMouseMove(&e);
    }
    void Down(u32 button, float x, float y, u32 held) {
        FrMouseEvent e = Ev(button, x, y, held);
        FrOnMouseDown(&e);
    }
    void Up(u32 button, float x, float y, u32 held) {
        FrMouseEvent e = Ev(button, x, y, held);
        FrOnMouseUp(&e);
    }
    void Wheel(float x, float y, i32 delta, u32 held = 0) {
        FrMouseEvent e = Ev(u32(delta), x, y, held);
        FrOnMouseWheel(&e);
    }
    Log Take() {
        Log out;
        out.swap(log);
        return out;
    }
    std::map<FrHandle, std::string> names;
    Log log;
    bool logMoves = true;
    i32 accept = 0;
    std::function<void(const FrMessage*)> onMessage;
};

TEST_F(FrMouseTest, TopmostFrameAndTheInputBarrier) {
    FrHandle a = Box("A", 0, 100, 100, 100, 100);
    FrHandle b = Box("B", 0, 150, 150, 100, 100);
    Down(0, 175, 175, 1);
    Up(0, 175, 175, 0);
    EXPECT_EQ(Take(), (Log{"29B=1", "28B b0 over1 held1", "38B b0 over1 held0"}));
    // A right click falls through B, whose mask lacks 0x04, to A.
    FrFrameSetMouseMask(a, FR_MOUSE_RIGHT, 0);
    Down(2, 175, 175, 4);
    Up(2, 175, 175, 0);
    EXPECT_EQ(Take(), (Log{"29B=0", "29A=1", "28A b2 over1 held4", "38A b2 over1 held0"}));
    // A barrier later in the render list hides both; only itself is hit.
    FrHandle c = Box("C", 0, 500, 500, 100, 100, FR_STYLE_MODAL);
    FrContentTick(0);
    Down(0, 175, 175, 1);
    Up(0, 175, 175, 0);
    EXPECT_EQ(Take(), (Log{"29A=0"}));
    Down(0, 550, 550, 1);
    Up(0, 550, 550, 0);
    EXPECT_EQ(Take(), (Log{"29C=1", "28C b0 over1 held1", "38C b0 over1 held0"}));
    EXPECT_EQ(FrGetHoverFrame(), c);
    u32 code = 9;
    FrMouseEvent e = Ev(0, 550, 550, 0);
    EXPECT_EQ(FrMouseHitTest(&e, FR_MOUSE_LEFT, &code), FrHandleToRecord(c));
    EXPECT_EQ(code, 1u);
    e = Ev(0, 175, 175, 0);
    EXPECT_EQ(FrMouseHitTest(&e, FR_MOUSE_LEFT, &code), nullptr);
    e.x = INFINITY;  // a locked pointer has no position
    EXPECT_EQ(FrMouseHitTest(&e, FR_MOUSE_HOVER, &code), nullptr);
    EXPECT_EQ(code, 0u);
    (void)b;
}

// A disabled frame (or one under a disabled parent) is passed over: the
// frame beneath it gets the press and the hover; enabled again, it is hit.
TEST_F(FrMouseTest, DisabledFramesArePassedOver) {
    Box("A", 0, 100, 100, 100, 100);
    FrHandle b = Box("B", 0, 150, 150, 100, 100);
    FrHandle inner = Box("I", b, 10, 10, 50, 50);
    FrFrameEnable(b, 0);
    Take();
    Down(0, 175, 175, 1);
    Up(0, 175, 175, 0);
    EXPECT_EQ(Take(), (Log{"29A=1", "28A b0 over1 held1", "38A b0 over1 held0"}));
    u32 code = 0;
    FrMouseEvent e = Ev(0, 230, 230, 0);
    const FrFrameRecord* beneath = FrMouseHitTest(&e, FR_MOUSE_LEFT, &code);
    EXPECT_NE(beneath, FrHandleToRecord(b));
    EXPECT_NE(beneath, FrHandleToRecord(inner));
    FrFrameEnable(b, 1);
    Take();
    Down(0, 175, 175, 1);
    Up(0, 175, 175, 0);
    EXPECT_EQ(Take(), (Log{"29A=0", "29I=1", "28I b0 over1 held1", "38I b0 over1 held0"}));
}

TEST_F(FrMouseTest, CapturesFollowThePressedFrame) {
    FrHandle a = Box("A", 0, 100, 100, 100, 100);
    Box("D", 0, 300, 300, 200, 200);
    // Press, move off, release: the frame under the pointer gets nothing.
    Down(0, 120, 120, 1);
    Move(400, 400, 1);
    Up(0, 400, 400, 0);
    EXPECT_EQ(Take(),
              (Log{"29A=1", "28A b0 over1 held1", "36A b5 over0 held1", "38A b0 over0 held0"}));
    // A second button while one is held: pointer and hover stay.
    Move(120, 120);
    Take();
    Down(0, 120, 120, 1);
    Down(2, 400, 400, 5);
    EXPECT_EQ(FrGetHoverFrame(), a);
    Up(2, 400, 400, 1);
    Up(0, 120, 120, 0);
    EXPECT_EQ(Take(), (Log{"28A b0 over1 held1", "28A b2 over1 held5", "38A b2 over0 held1",
                           "38A b0 over1 held0"}));
    // Disabled while holding: one 38 from the last move, over 0.
    Down(0, 120, 120, 1);
    Move(130, 130, 1);
    Take();
    FrFrameEnable(a, 0);
    Up(0, 130, 130, 0);
    EXPECT_EQ(Take(), (Log{"38A b0 over0 held0", "29A=0"}));
    EXPECT_EQ(FrGetHoverFrame(), 0u);
    EXPECT_EQ(FrGetPointerFrame(), 0u);
}

// The hover broadcast, notification 5 to the pressed frame's parent, the
// window of a pressed frame activated, and -1..1 coordinates with 0x40.
TEST_F(FrMouseTest, HoverBroadcastNotificationActivationAndNormalisedCoordinates) {
    FrHandle w = Box("W", 0, 100, 100, 300, 300, FR_STYLE_WINDOW);
    FrHandle v = Box("V", 0, 600, 600, 100, 100, FR_STYLE_WINDOW);
    ASSERT_EQ(FrWindowTop(), FrHandleToRecord(v));
    FrHandle c = FrFrameCreate(w, FR_STYLE_CUSTOM_DRAW, 0, kProc[1], 0, nullptr);
    FrFrameSetRect(c, FrPoint{10, 10}, FrSize{100, 100});
    FrRectRelayoutPass();
    names[c] = "C";
    names[RootHandle()] = "R";
    FrHandle listener = Box("L", 0, 1000, 1000, 10, 10);
    FrFrameSubscribe(listener, FR_MSG_HOVER_CHANGED);
    Log seen;
    auto name = [&](FrHandle h) { return h ? (names.count(h) ? names[h] : "?") : "0"; };
    OnMessage(1, [&](const FrMessage* m, FrParam wp, FrParam) -> std::optional<u32> {
        if (m->id == FR_MSG_MOUSE_DOWN) {
            auto* r = reinterpret_cast<const FrMouseMsg*>(wp);
            seen.push_back("28C " + std::to_string(r->x) + " " + std::to_string(r->y));
        }
        return std::nullopt;
    });
    OnMessage(0, [&, hook = K().classes[0].hook](const FrMessage* m, FrParam wp,
                                                  FrParam lp) -> std::optional<u32> {
        if (m->id == FR_MSG_HOVER_CHANGED) {
            auto* h = reinterpret_cast<const FrHoverChange*>(wp);
            seen.push_back("59 " + name(h->hover) + " " + name(h->previous));
        } else if (m->id == FR_MSG_CHILD_NOTIFY &&
                   reinterpret_cast<const FrNotifyRecord*>(wp)->code == FR_NOTIFY_MOUSE_DOWN) {
            auto* n = reinterpret_cast<const FrNotifyRecord*>(wp);
            seen.push_back("40" + name(m->frame) + " code" + std::to_string(n->code) + " from " +
                           name(n->sender));
        }
        return hook(m, wp, lp);
    });
    Move(160, 160);
    Move(500, 500);
    Down(0, 135, 185, 1);
    Up(0, 135, 185, 0);
    EXPECT_EQ(seen, (Log{"59 C 0", "59 R C", "59 C R", "28C -0.500000 0.500000",
                         "40W code5 from C"}));
    EXPECT_EQ(FrWindowTop(), FrHandleToRecord(w));
    // The pointer leaving the window clears the hover frame; hiding the
    // frame under the pointer takes effect at the next refresh.
    seen.clear();
    FrOnMouseLeave();
    EXPECT_EQ(FrGetHoverFrame(), 0u);
    Move(160, 160);
    FrFrameShow(c, 0);
    EXPECT_EQ(FrGetHoverFrame(), c);
    FrMouseRefresh();
    EXPECT_EQ(FrGetHoverFrame(), w);
    FrMouseRefresh();  // nothing changed since: nothing happens
    EXPECT_EQ(seen, (Log{"59 0 C", "59 C 0", "59 W C"}));
    FrFrameShow(c, 1);
    Move(160, 160);
    // A dying hover frame leaves the role while its handle still names it.
    seen.clear();
    FrFrameDestroy(c);
    EXPECT_EQ(seen, (Log{"59 0 C"}));
    EXPECT_EQ(FrGetHoverFrame(), 0u);
}

TEST_F(FrMouseTest, ExtraButtonsRelativeMovesAndTheWheel) {
    FrHandle a = Box("A", 0, 100, 100, 100, 100);
    Box("B", 0, 150, 150, 100, 100);
    FrHandle d = Box("D", 0, 600, 600, 100, 100);
    // Buttons 4 and 5 arrive as the keys 110 and 111.
    FrFrameAddHotkey(d, 110, FR_HOTKEY_ANY_MODIFIERS);
    FrFrameAddHotkey(d, 111, FR_HOTKEY_ANY_MODIFIERS);
    Down(3, 120, 120, 8);
    Up(3, 120, 120, 0);
    Down(4, 120, 120, 16);
    EXPECT_EQ(g_keys, (Log{"down 110", "up 110", "down 111"}));
    EXPECT_TRUE(Take().empty());
    Up(4, 120, 120, 0);

    // The wheel reaches the topmost frame with 0x20, never the capture.
    FrFrameSetMouseMask(a, FR_MOUSE_WHEEL, 0);
    Down(0, 650, 650, 1);
    Take();
    Wheel(175, 175, 120, 1);
    EXPECT_EQ(Take(), (Log{"39A b120 over1 held0"}));

    // Locked moves go to the holders; one without a held button is
    // dropped with a line in the log.
    g_lines.clear();
    LogAddListener(Listen);
    FrMouseEvent rel{5, 0, 0.01f, -0.02f, 1, 0};
    FrOnMouseDelta(&rel);
    rel.held = 0;
    FrOnMouseDelta(&rel);
    LogRemoveListener(Listen);
    EXPECT_EQ(Take(), (Log{"37D b5 over0 held1"}));
    ASSERT_EQ(g_lines.size(), 1u);
    EXPECT_EQ(g_lines[0].substr(0, 2), "2:");
    Up(0, 650, 650, 0);
    (void)d;
}

TEST_F(FrMouseTest, DragAndDrop) {
    FrHandle a = Box("A", 0, 100, 100, 100, 100);
    FrHandle b = Box("B", 0, 400, 400, 100, 100);
    FrFrameSetMouseMask(b, FR_MOUSE_DROP, 0);
    // Escape during a drag: the source gets result 0, no drop.
    Down(0, 120, 120, 1);
    FrFrameBeginDrag(a, 0, 0, 7, "abc", 4);
    Move(450, 450, 1);
    Take();
    EXPECT_EQ(FrMouseOnEscape(9), 1u);
    EXPECT_EQ(Take(), (Log{"30A r0", "33B=0"}));
    EXPECT_EQ(FrGetDragSource(), 0u);
    Up(0, 450, 450, 0);
    Take();

    // Flag 1 and the button already up: the drop comes with the next press.
    accept = 1;
    Move(120, 120);
    Take();
    FrFrameBeginDrag(a, 0, 1, 7, nullptr, 0);
    Move(450, 450);
    EXPECT_EQ(Take(), (Log{"31A r0", "33B=1", "34B", "31A r1"}));
    Down(0, 450, 450, 1);
    EXPECT_EQ(Take(), (Log{"34B", "32B", "30A r1", "33B=0"}));
    Up(0, 450, 450, 0);
    EXPECT_TRUE(Take().empty());

    // Flag 0: the drop is the release; a refusing target gets no 32.
    accept = 0;
    Move(120, 120);
    Down(0, 120, 120, 1);
    FrFrameBeginDrag(a, 0, 0, 7, nullptr, 0);
    Move(450, 450, 1);
    Take();
    Up(0, 450, 450, 0);
    EXPECT_EQ(Take(), (Log{"34B", "30A r0", "33B=0", "38A b0 over0 held0"}));
}

TEST_F(FrMouseTest, DragImageFollowsThePointerAndIsNeverHit) {
    FrHandle a = Box("A", 0, 100, 100, 100, 100);
    FrHandle b = Box("B", 0, 400, 400, 100, 100);
    FrFrameSetMouseMask(b, FR_MOUSE_DROP, 0);
    Move(120, 120);
    Down(0, 120, 120, 1);
    FrFrameBeginDrag(a, 0, 0, 7, nullptr, 0);
    FrHandle img = FrDragImageCreate(0, kProc[0], 0, FrSize{50, 50}, FrPoint{10, 10});
    names[img] = "I";
    EXPECT_EQ(FrFrameGetId(img), 0xFFFFFFFEu);
    EXPECT_TRUE(FrFrameTestStyle(img, FR_STYLE_WINDOW));
    EXPECT_FR_FATAL(FrDragImageCreate(0, kProc[0], 0, FrSize{5, 5}, FrPoint{0, 0}), "FrCursor");
    Take();
    Move(450, 450, 1);
    FrRectRelayoutPass();
    FrPoint pos{};
    FrFrameGetGeometry(img, &pos, nullptr, nullptr, nullptr);
    EXPECT_EQ(pos.x, 440.0f);
    EXPECT_EQ(pos.y, 440.0f);
    EXPECT_EQ(Take(), (Log{"33B=1", "34B", "31A r0"}));
    EXPECT_EQ(FrGetDropTarget(), b);
    Up(0, 450, 450, 0);
    EXPECT_FALSE(FrFrameIsValid(img));
    EXPECT_EQ(FrGetDragImage(), 0u);
}

TEST_F(FrMouseTest, Tooltips) {
    // The tooltip class (B) wants 40 x 20 and fills itself with a frame.
    std::vector<FrParam> params;
    OnMessage(1, [&](const FrMessage* m, FrParam w, FrParam) -> std::optional<u32> {
        if (m->id == FR_MSG_ATTACH)
            params.push_back(*reinterpret_cast<FrParam*>(w));
        if (m->id == FR_MSG_MEASURE) {
            *reinterpret_cast<FrMeasureRecord*>(w)->wanted = FrSize{40, 20};
            return 0;
        }
        if (m->id == FR_MSG_CREATED) {
            FrHandle inner = Make(m->frame, 2);
            FrFrameSetRect(inner, FrPoint{0, 0}, FrSize{40, 20});
        }
        return std::nullopt;
    });
    auto at = [&](float x, float y) {
        Move(x, y);
        FrRectRelayoutPass();
        return FrGetTipWindow();
    };
    auto placed = [&] {
        FrRectRelayoutPass();
        FrPoint pos{};
        FrFrameGetGeometry(FrGetTipWindow(), &pos, nullptr, nullptr, nullptr);
        return std::to_string(int(pos.x)) + " " + std::to_string(int(pos.y));
    };
    FrHandle a = Box("A", 0, 100, 100, 100, 100);
    EXPECT_EQ(FrFrameHasTip(a), 0u);
    FrFrameSetTip(a, 0, kProc[1], nullptr, 0);
    EXPECT_EQ(FrFrameHasTip(a), 1u);
    FrHandle tip = at(150, 150);
    ASSERT_NE(tip, 0u);
    EXPECT_EQ(FrFrameGetId(tip), 0xFFFFFFFFu);
    EXPECT_EQ(placed(), "200 200");  // bottom left on the owner's top right
    // Onto the frame inside the tooltip: kept. Outside it: closed.
    EXPECT_EQ(at(210, 210), tip);
    EXPECT_NE(FrGetHoverFrame(), tip);
    EXPECT_EQ(at(1000, 1000), 0u);
    EXPECT_FALSE(FrFrameIsValid(tip));

    // Set again on the hovered owner: replaced at once; a block of size 0
    // goes by pointer, a sized one is copied.
    tip = at(150, 150);
    int block = 42;
    params.clear();
    FrFrameSetTip(a, 0, kProc[1], &block, 0);
    EXPECT_FALSE(FrFrameIsValid(tip));
    tip = FrGetTipWindow();
    ASSERT_NE(tip, 0u);
    ASSERT_EQ(params.size(), 1u);
    EXPECT_EQ(params[0], reinterpret_cast<FrParam>(&block));
    FrFrameSetTip(a, 0, kProc[1], &block, sizeof block);
    ASSERT_EQ(params.size(), 2u);
    EXPECT_NE(params[1], reinterpret_cast<FrParam>(&block));
    EXPECT_EQ(*reinterpret_cast<const int*>(params[1]), 42);

    // Left of the owner, right edge on its left edge, centred vertically;
    // the placement outlives a clear.
    FrFrameSetTipPlacement(a, 2, 4, FrPoint{0, 0});
    EXPECT_EQ(placed(), "60 140");
    FrFrameClearTip(a);
    EXPECT_EQ(FrGetTipWindow(), 0u);
    EXPECT_EQ(FrFrameHasTip(a), 0u);
    FrFrameSetTip(a, 0, kProc[1], nullptr, 0);
    EXPECT_EQ(placed(), "60 140");
    FrFrameSetTipPlacement(a, 2, 4, FrPoint{-5, 3});
    EXPECT_EQ(placed(), "55 143");
    EXPECT_FR_FATAL(FrFrameSetTip(a, 0, nullptr, nullptr, 0), "FrApi");
    EXPECT_FR_FATAL(FrFrameSetTip(a, 0, kProc[1], nullptr, 4), "FrApi");
    FrFrameDestroy(a);
    EXPECT_EQ(FrGetTipWindow(), 0u);
}

TEST_F(FrMouseTest, Cursors) {
    Rec().hardwareCursor = true;
    auto cursor = [] {
        FrCursorRender();
        Log out;
        for (const std::string& l : TakeRecLog())
            if (l.rfind("cursor", 0) == 0)
                out.push_back(l);
        return out;
    };
    FrHandle a = Box("A", 0, 100, 100, 100, 100);
    FrHandle b = Box("B", 0, 400, 400, 100, 100);
    FrFrameSetMouseMask(RootHandle(), 0, 0xFFFFFFFFu);  // nothing under an empty spot
    FrCursorSetStandard(3, u"hand", 5, 6);
    FrCursorSetStandard(1, u"busy", 1, 1);
    FrCursorSetDefault(1);
    FrFrameSetCursor(b, 3);
    EXPECT_EQ(cursor(), Log{"cursor busy 1,1"});
    Move(150, 150);  // a frame without its own: standard 0, the arrow
    EXPECT_EQ(cursor(), Log{"cursor new1 0,0"});
    Move(1000, 1000);  // nothing: the default index
    EXPECT_EQ(cursor(), Log{"cursor busy 1,1"});
    Move(450, 450);
    EXPECT_EQ(cursor(), Log{"cursor hand 5,6"});
    // Another frame's image is shown at once; the next hover change
    // replaces it.
    FrFrameSetCursorImage(a, u"pen", 2, 2);
    EXPECT_EQ(cursor(), Log{"cursor pen 2,2"});
    Move(150, 150);
    Move(450, 450);
    EXPECT_EQ(cursor(), Log{"cursor hand 5,6"});
    // Hide twice, show once: hidden; show again: back at the next picture.
    FrShowCursor(0);
    EXPECT_EQ(TakeRecLog(), Log{"cursor none 0,0"});
    FrShowCursor(0);
    FrShowCursor(1);
    EXPECT_TRUE(cursor().empty());
    FrShowCursor(1);
    EXPECT_EQ(cursor(), Log{"cursor hand 5,6"});
    // Clearing the hover frame's own cursor shows standard 0.
    FrFrameClearCursor(b);
    EXPECT_EQ(cursor(), Log{"cursor new1 0,0"});
    EXPECT_FR_FATAL(FrCursorSetDefault(6), "FrCursor");
    Rec().missingTexture = "gone";
    EXPECT_FR_FATAL(FrCursorSetStandard(0, u"gone", 0, 0), "FrCursor");
}

TEST_F(FrMouseTest, FrameCursorsByNameAndTextureAndADisplayChange) {
    Rec().hardwareCursor = true;
    auto cursor = [] {
        FrCursorRender();
        Log out;
        for (const std::string& l : TakeRecLog())
            if (l.rfind("cursor", 0) == 0 || l.rfind("blt", 0) == 0 || l.rfind("render", 0) == 0)
                out.push_back(l);
        return out;
    };
    FrHandle a = Box("A", 0, 100, 100, 100, 100);
    FrHandle b = Box("B", 0, 400, 400, 100, 100);
    FrFrameSetMouseMask(RootHandle(), 0, 0xFFFFFFFFu);
    Move(150, 150);
    EXPECT_EQ(cursor(), Log{"cursor new1 0,0"});
    // On the hovered frame: shown at once, with standard 0's hotspot.
    FrCursorSetStandard(0, u"std", 3, 4);
    FrFrameSetCursorByName(a, u"grip");
    EXPECT_EQ(cursor(), Log{"cursor grip 3,4"});
    // On another frame: nothing until it is hovered.
    FrFrameSetCursorByName(b, u"hand");
    EXPECT_TRUE(cursor().empty());
    Move(450, 450);
    EXPECT_EQ(cursor(), Log{"cursor hand 3,4"});
    // A texture laid over the hovered frame's own cursor: shown next picture.
    HGrTexture overlay = FrGr().textureOpenFile(u"overlay", 0);
    FrFrameSetCursorTexture(b, overlay);
    EXPECT_EQ(cursor(), (Log{"blt hand@0,0 <- overlay 1", "cursor hand 3,4"}));
    EXPECT_FR_FATAL(FrFrameSetCursorTexture(b, nullptr), "FrCursor");
    EXPECT_FR_FATAL(FrFrameSetCursorByName(b, nullptr), "FrCursor");
    HandleClose(overlay);

    // A display without a hardware cursor: drawn from then on; and back.
    Rec().hardwareCursor = false;
    FrCursorOnDisplayChange();
    ASSERT_NE(FrCursorDrawnModel(), nullptr);
    EXPECT_EQ(cursor(), Log{"render 0: hand"});
    Rec().hardwareCursor = true;
    FrCursorOnDisplayChange();
    EXPECT_EQ(FrCursorDrawnModel(), nullptr);
    EXPECT_EQ(cursor(), Log{"cursor hand 3,4"});
}

TEST_F(FrMouseTest, DrawnCursorFollowsThePointer) {
    Rec().hardwareCursor = false;
    Box("A", 0, 100, 100, 100, 100);
    Move(400, 300);
    HGrModel drawn = FrCursorDrawnModel();
    ASSERT_NE(drawn, nullptr);
    // The hotspot (0, 0) of the 32-pixel arrow lies on the pointer.
    EXPECT_NE(RowOf(drawn).find("[399.5 268.5 431.5 300.5]"), std::string::npos) << RowOf(drawn);
    Move(120, 130);
    EXPECT_NE(RowOf(drawn).find("[119.5 98.5 151.5 130.5]"), std::string::npos) << RowOf(drawn);
    TakeRecLog();
    FrCursorRender();
    Log log = TakeRecLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "render 0: new1");
    // Drawn over the whole screen: it shows where it lies.
    const FrRect shown = ScreenBoundsOf(drawn, 1600, 1200);
    EXPECT_NEAR(shown.left, 119.5f, 0.01f);
    EXPECT_NEAR(shown.top, 130.5f, 0.01f);
    for (u32 stack : {0u, 1u})
        EXPECT_TRUE(Rec().marks[stack].empty()) << stack;
    FrShowCursor(0);
    FrCursorRender();
    EXPECT_TRUE(TakeRecLog().empty());
    FrShowCursor(1);
}

TEST_F(FrMouseTest, Popups) {
    FrHandle p = Box("P", 0, 100, 100, 300, 300);
    FrHandle q = Box("Q", p, 10, 10, 50, 50, FR_STYLE_POPUP);
    EXPECT_EQ(FrGetPopupFrame(), q);
    Down(0, 300, 300, 1);  // on the parent
    Up(0, 300, 300, 0);
    EXPECT_TRUE(FrFrameIsValid(q));
    // A popup inside the popup stays with it; its end gives the role back.
    FrHandle r = Box("R", q, 1, 1, 10, 10, FR_STYLE_POPUP);
    EXPECT_EQ(FrGetPopupFrame(), r);
    FrFrameDestroy(r);
    EXPECT_EQ(FrGetPopupFrame(), q);
    Down(0, 1000, 1000, 1);  // empty space
    Up(0, 1000, 1000, 0);
    EXPECT_FALSE(FrFrameIsValid(q));
    EXPECT_EQ(FrGetPopupFrame(), 0u);
    Box("S", 0, 10, 10, 10, 10, FR_STYLE_POPUP);
    EXPECT_EQ(FrMouseOnEscape(9), 1u);
    EXPECT_EQ(FrGetPopupFrame(), 0u);
    EXPECT_EQ(FrMouseOnEscape(9), 0u);
}

// Random input with handlers that create, hide and destroy frames: every
// role names a live frame or none.
TEST_F(FrMouseTest, RandomInputWithFramesComingAndGoing) {
    std::mt19937 rng(47);
    auto pick = [&](u32 n) { return u32(rng() % n); };
    std::vector<FrHandle> frames;
    auto spawn = [&](FrHandle parent) {
        u32 style = pick(8) == 0 ? u32(FR_STYLE_POPUP) : 0u;
        FrHandle f = Make(parent, 0, 0, style);
        if (!FrFrameIsValid(f))
            return;
        FrFrameSetRect(f, FrPoint{float(pick(1400)), float(pick(1000))},
                       FrSize{float(20 + pick(300)), float(20 + pick(300))});
        FrFrameSetMouseMask(f, pick(64), 0);
        if (pick(4) == 0)
            FrFrameSetTip(f, 0, kProc[0], nullptr, 0);
        if (pick(3) == 0)
            FrFrameSetUserData(f, 1);
        frames.push_back(f);
    };
    for (int i = 0; i < 8; ++i)
        spawn(0);
    logMoves = false;
    bool busy = false;
    u32 dragsBegun = 0;
    onMessage = [&](const FrMessage* m) {
        bool zone = m->id >= FR_MSG_MOVE_BEGIN && m->id <= FR_MSG_RESIZE_END;
        dragsBegun += m->id == FR_MSG_MOVE_BEGIN || m->id == FR_MSG_RESIZE_BEGIN;
        if (busy || (!zone && (m->id < FR_MSG_MOUSE_DOWN || m->id > FR_MSG_WHEEL)) ||
            frames.empty())
            return;
        busy = true;
        FrHandle other = frames[pick(u32(frames.size()))];
        switch (pick(12)) {
        case 0:
            if (FrFrameIsValid(other))
                FrFrameDestroy(other);
            break;
        case 1:
            if (FrFrameIsValid(other))
                FrFrameShow(other, !FrFrameIsShown(other));
            break;
        case 2:
            spawn(FrFrameIsValid(other) ? other : 0);
            break;
        case 3:
            if (FrFrameIsValid(other))
                FrFrameEnable(other, !FrFrameIsEnabled(other));
            break;
        case 4:
            if (FrFrameIsValid(m->frame))
                FrFrameBeginDrag(m->frame, pick(3), pick(2), 1, "xy", pick(2) * 3);
            break;
        default:
            break;
        }
        busy = false;
    };
    u32 held = 0;
    for (int step = 0; step < 4000; ++step) {
        float x = float(pick(1600)), y = float(pick(1200));
        u32 button = pick(3) == 0 ? pick(5) : 0;  // mostly the left button
        switch (pick(6)) {
        case 0:
        case 1:
            Move(x, y, held);
            break;
        case 2:
            held |= 1u << button;
            Down(button, x, y, held);
            break;
        case 3:
            // Mostly a button that is down, so that often none is.
            if (held && pick(4) != 0)
                button = u32(__builtin_ctz(held));
            held &= ~(1u << button);
            Up(button, x, y, held);
            break;
        case 4:
            Wheel(x, y, pick(2) ? 120 : -120, held);
            break;
        default:
            if (pick(4) == 0)
                FrMouseOnEscape(9);
            else if (pick(3) == 0)
                FrOnMouseLeave();
            else {
                FrRectRelayoutPass();
                FrMouseRefresh();
            }
            break;
        }
        for (FrHandle role : {FrGetHoverFrame(), FrGetPointerFrame(), FrGetPopupFrame(),
                              FrGetDragSource(), FrGetDropTarget(), FrGetTipWindow()})
            ASSERT_TRUE(role == 0 || FrFrameIsValid(role)) << step;
        if (frames.size() < 4 || pick(50) == 0)
            spawn(0);
        FrHandleReleaseDeferred();
        log.clear();
    }
    onMessage = nullptr;
    // The extra buttons too: they hold keys that later tests press.
    for (u32 b = 0; b < 5; ++b)
        Up(b, 0, 0, 0);
    // Some frames were moved or resized, and none is left so once the
    // buttons are up.
    EXPECT_GT(dragsBegun, 0u);
    for (FrHandle f : frames) {
        if (FrFrameIsValid(f)) {
            EXPECT_EQ(FrHandleToRecord(f)->state & (FR_STATE_MOVING | FR_STATE_RESIZING), 0u);
        }
    }
}

}  // namespace

}  // namespace frmousetest
