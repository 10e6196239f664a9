/*
 * Drives real windows through the Plat calls and checks the results against what xwininfo, xprop,
 * xdpyinfo and xdotool read from the X server. The fixture starts the display, registers a window
 * class whose procedure records what it hears in one shared list, and shows a window titled after
 * the running test. Tests clear that list, cause a change, pump the queue for a while and then
 * count what arrived. Changes come either from the program's own calls or from xdotool and wmctrl
 * acting as the user. Windows are found again by title, so the title must be current whenever one
 * is looked up.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "Platform/PlatDisplay.h"
#include "Platform/PlatListen.h"
#include "Platform/PlatSockNotify.h"
#include "Platform/PlatSocket.h"
#include "Platform/PlatThread.h"
#include "Platform/PlatWindow.h"
#include "tests/Platform/display/DisplayTools.h"

using display_tools::Field;
constexpr auto Tool = display_tools::Run;
using display_tools::WindowOf;

namespace {

// One message as the procedure heard it; inCall tells a delivery made inside a program call from
// one that came through the queue.
struct Got {
    uint32_t msg;
    uintptr_t wParam;
    intptr_t lParam;
    bool inCall;
};
std::vector<Got> s_got;
bool s_inCall = false;
// Raised by a test just around a program call, so that Proc can mark what is delivered before that
// call returns.
bool s_applying = false;

// Records first and acts afterwards, so the list also holds messages the default procedure then
// handles.
intptr_t Proc(PlatWnd wnd, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    s_got.push_back(Got{msg, wParam, lParam, s_inCall || s_applying});
    // Stopping here keeps the window alive after a close request; the last step of the
    // user-changes test relies on it.
    if (msg == PLAT_WM_CLOSE)
        return 0;
    return PlatDefWindowProc(wnd, msg, wParam, lParam);
}

void Pump(uint32_t ms) {
    const uint32_t start = PlatMonotonicMs();
    PlatMsg m;
    // The unsigned difference stays right when the millisecond counter wraps: from 0xFFFFFFF0 to
    // 0x10 it is 32.
    while (PlatMonotonicMs() - start < ms) {
        if (PlatPeekMessage(&m, 0))
            PlatDispatchMessage(&m);
        else
            PlatSleepMs(5);
    }
}

// Pumps until a message of that id arrives or 15 s pass (a busy machine's
// window manager answers late).
bool PumpFor(uint32_t msg) {
    const uint32_t start = PlatMonotonicMs();
    PlatMsg m;
    while (PlatMonotonicMs() - start < 15000) {
        if (PlatPeekMessage(&m, 0)) {
            PlatDispatchMessage(&m);
            // Compared after the dispatch, so the list already holds the message when this returns
            // true. Only queued messages end the wait; one sent straight to the procedure does
            // not.
            if (m.msg == msg)
                return true;
        } else {
            PlatSleepMs(5);
        }
    }
    return false;
}

int Count(uint32_t msg) {
    int n = 0;
    for (const Got& g : s_got)
        n += g.msg == msg;
    return n;
}

struct RealWindow : ::testing::Test {
    PlatWnd wnd = 0;
    std::string title;
    PlatWnd second = 0;  // a test's second window, if it makes one
    void SetUp() override {
        ASSERT_EQ(PlatDisplayStart(true), PlatDisplayKind::Real) << "no display answered";
        PlatWindowRegisterClass("RealTest", Proc);
        // The test's name in the title keeps the lookup by title from finding another test's
        // window.
        title = std::string("Real ") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        wnd = PlatWindowCreateEx("RealTest", title.c_str(), PLAT_WS_OVERLAPPEDWINDOW, 100, 100, 400,
                                 300, 0, nullptr);
        ASSERT_NE(wnd, 0u);
        PlatWindowShow(wnd, PLAT_SW_SHOW);
        // Lets the messages of creating and showing arrive and then drops them, so a test counts
        // only what it causes itself.
        Pump(100);
        s_got.clear();
    }
    void TearDown() override {
        // Windows go before the display stops. A second window is kept in the fixture so that it
        // is destroyed here even when an assertion ends the test early.
        if (second)
            PlatWindowDestroy(second);
        PlatWindowDestroy(wnd);
        PlatDisplayStop();
    }
    // Client and frame as the X server has them.
    void ExpectGeometry(const char* step) { ExpectGeometryOf(wnd, title, step); }
    // Takes the window both ways, by handle for the Plat calls and by title for the tools. A
    // failed assertion leaves only this helper, and the trace adds the step's name to each
    // failure.
    void ExpectGeometryOf(PlatWnd w, const std::string& name, const char* step) {
        SCOPED_TRACE(step);
        const std::string id = WindowOf(name);
        ASSERT_FALSE(id.empty());
        const std::string client = Tool({"xwininfo", "-id", id});
        // The frame is a window of its own on the server, so it is asked for by its own id.
        const std::string frame = Tool({"xwininfo", "-id", display_tools::FrameOf(id)});
        // The client's 0, 0 converted to screen coordinates is its upper-left corner.
        int32_t x = 0, y = 0;
        PlatWindowClientToScreen(w, &x, &y);
        PlatRect c{}, r{};
        PlatWindowGetClientRect(w, &c);
        PlatWindowGetRect(w, &r);
        EXPECT_EQ(x, Field(client, "Absolute upper-left X"));
        EXPECT_EQ(y, Field(client, "Absolute upper-left Y"));
        // Right and bottom serve as the client's size because its rectangle starts at 0, 0. The
        // outer rectangle is in screen coordinates, so its size needs the differences below.
        EXPECT_EQ(c.right, Field(client, "Width"));
        EXPECT_EQ(c.bottom, Field(client, "Height"));
        EXPECT_EQ(r.left, Field(frame, "Absolute upper-left X"));
        EXPECT_EQ(r.top, Field(frame, "Absolute upper-left Y"));
        EXPECT_EQ(r.right - r.left, Field(frame, "Width"));
        EXPECT_EQ(r.bottom - r.top, Field(frame, "Height"));
    }
};

}  // namespace

TEST_F(RealWindow, GeometryTitleAndScreenAgreeWithTheServer) {
    ExpectGeometry("shown");
    PlatWindowMove(wnd, 200, 150, 500, 350);
    ExpectGeometry("moved");
    PlatWindowShow(wnd, PLAT_SW_MAXIMIZE);
    EXPECT_TRUE(PlatWindowIsMaximized(wnd));
    ExpectGeometry("maximised");
    PlatWindowShow(wnd, PLAT_SW_RESTORE);
    ExpectGeometry("restored");

    // Looked up before the title changes, since the old title would no longer find the window.
    const std::string id = WindowOf(title);
    // The title goes in as UTF-16, with the emoji as a surrogate pair, and must come back as
    // UTF-8.
    PlatWindowSetTitleW(wnd, u"Caf\u00e9 \U0001F600 window");
    EXPECT_EQ(Tool({"xdotool", "getwindowname", id}), "Caf\u00e9 \U0001F600 window\n");
    // In code page 1252 the byte DF is the sharp s. The literal is split because "\xdfe" would be
    // read as one longer escape.
    PlatWindowSetTitleA(wnd, "Stra\xdf" "e", 1252);
    EXPECT_EQ(Tool({"xdotool", "getwindowname", id}), "Stra\u00dfe\n");
    // The lookups by title below need the original one back.
    PlatWindowSetTitle(wnd, title.c_str());

    // Full screen: a popup in front of all covers the whole screen.
    PlatWindowSetStyle(wnd, PLAT_WS_POPUP | PLAT_WS_SYSMENU | PLAT_WS_VISIBLE);
    // The zero position and size are ignored because of the two flags, so covering the screen has
    // to follow from the popup style and the topmost place.
    PlatWindowSetPos(wnd, PLAT_HWND_TOPMOST, 0, 0, 0, 0,
                     PLAT_SWP_NOMOVE | PLAT_SWP_NOSIZE | PLAT_SWP_FRAMECHANGED);
    const std::string dpy = Tool({"xdpyinfo"});
    const size_t at = dpy.find("dimensions:");
    ASSERT_NE(at, std::string::npos);
    // The label is 11 characters long and strtol skips the blanks after it. From "dimensions:
    // 1920x1080" it reads 1920 and stops at the x; the height is read after that x.
    const long screenW = std::strtol(dpy.c_str() + at + 11, nullptr, 10);
    const long screenH = std::strtol(dpy.c_str() + dpy.find('x', at + 12) + 1, nullptr, 10);
    const std::string client = Tool({"xwininfo", "-id", WindowOf(title)});
    EXPECT_EQ(Field(client, "Absolute upper-left X"), 0);
    EXPECT_EQ(Field(client, "Absolute upper-left Y"), 0);
    EXPECT_EQ(Field(client, "Width"), screenW);
    EXPECT_EQ(Field(client, "Height"), screenH);
    ExpectGeometry("full screen");

    PlatDisplayMode mode;
    PlatDisplayDesktopMode(&mode);
    EXPECT_EQ(long(mode.width), screenW);
    EXPECT_EQ(long(mode.height), screenH);
    EXPECT_EQ(mode.format, PLAT_FORMAT_X8R8G8B8);
    bool listed = false;
    for (const PlatDisplayMode& m : PlatDisplayModes())
        listed = listed || (m.width == mode.width && m.height == mode.height);
    EXPECT_TRUE(listed);
    // The work area as the window manager publishes it.
    const std::string area = Tool({"xprop", "-root", "_NET_WORKAREA"});
    PlatRect work;
    PlatDisplayWorkArea(&work);
    char expect[96];
    // The property lists x, y, width and height, not corners: a work area from 0, 27 to 1920, 1080
    // becomes "= 0, 27, 1920, 1053". The equals sign ties the match to the start of the list.
    std::snprintf(expect, sizeof expect, "= %d, %d, %d, %d", work.left, work.top,
                  work.right - work.left, work.bottom - work.top);
    EXPECT_NE(area.find(expect), std::string::npos) << area;
}

// A maximised frame has no side or bottom edges; a window made meanwhile
// still gets the normal frame, and moving it changes no size.
TEST_F(RealWindow, AWindowMadeWhileAnotherIsMaximisedGetsTheNormalFrame) {
    PlatWindowShow(wnd, PLAT_SW_MAXIMIZE);
    ASSERT_TRUE(PlatWindowIsMaximized(wnd));
    const std::string secondTitle = title + " second";
    second = PlatWindowCreateEx("RealTest", secondTitle.c_str(), PLAT_WS_OVERLAPPEDWINDOW, 120, 90,
                                400, 300, 0, nullptr);
    ASSERT_NE(second, 0u);
    PlatWindowShow(second, PLAT_SW_SHOW);
    Pump(100);
    ExpectGeometryOf(second, secondTitle, "shown");
    s_got.clear();
    // The size is the one given at creation, so a size message here would mean that the frame was
    // measured wrongly.
    PlatWindowMove(second, 150, 120, 400, 300);
    Pump(100);
    EXPECT_EQ(Count(PLAT_WM_SIZE), 0);
    ExpectGeometryOf(second, secondTitle, "moved");
}

TEST_F(RealWindow, ProgramChangesComeInsideTheCallAndUserChangesThroughTheQueue) {
    // A program move while settings are applied: heard inside the call,
    // and its echo never comes back.
    s_applying = true;
    // Both position and size differ from those the window was created with, so a move and a size
    // message are due, in that order and without any pumping.
    PlatWindowMove(wnd, 180, 140, 420, 310);
    s_applying = false;
    ASSERT_EQ(s_got.size(), 2u);
    EXPECT_EQ(s_got[0].msg, PLAT_WM_MOVE);
    EXPECT_EQ(s_got[1].msg, PLAT_WM_SIZE);
    EXPECT_TRUE(s_got[0].inCall && s_got[1].inCall);
    s_got.clear();
    Pump(200);
    EXPECT_EQ(Count(PLAT_WM_MOVE) + Count(PLAT_WM_SIZE), 0);

    // The user moves it.
    const std::string id = WindowOf(title);
    Tool({"xdotool", "windowmove", "--sync", id, "300", "200"});
    ASSERT_TRUE(PumpFor(PLAT_WM_MOVE));
    // Pumps on after the first move message, so that a repeated one would show up in the count.
    Pump(200);
    EXPECT_EQ(Count(PLAT_WM_MOVE), 1);
    int32_t x = 0, y = 0;
    std::string info;
    // The program and the server may disagree for a moment after the move, so both are read again
    // until they match. The last readings stay in x, y and info for the expectations below.
    display_tools::PumpUntil(
        [&] {
            // The point is converted in place, so each try must start from 0, 0.
            x = y = 0;
            PlatWindowClientToScreen(wnd, &x, &y);
            info = Tool({"xwininfo", "-id", id});
            return x == Field(info, "Absolute upper-left X") && y == Field(info, "Absolute upper-left Y");
        },
        15000);
    EXPECT_EQ(x, Field(info, "Absolute upper-left X"));
    EXPECT_EQ(y, Field(info, "Absolute upper-left Y"));
    for (const Got& g : s_got)
        if (g.msg == PLAT_WM_MOVE) {
            // The client position is packed with y in the high 16 bits and x in the low: 300, 200
            // gives 0x00C8012C.
            EXPECT_EQ(g.lParam, intptr_t((uint32_t(y) << 16) | uint32_t(x)));
        }

    // The user maximises: the procedure is asked (and the default maximises).
    s_got.clear();
    Tool({"wmctrl", "-i", "-r", id, "-b", "add,maximized_vert,maximized_horz"});
    ASSERT_TRUE(PumpFor(PLAT_WM_SYSCOMMAND));
    Pump(100);
    ASSERT_EQ(Count(PLAT_WM_SYSCOMMAND), 1);
    for (const Got& g : s_got)
        if (g.msg == PLAT_WM_SYSCOMMAND) {
            EXPECT_EQ(g.wParam, PLAT_SC_MAXIMIZE);
        }
    // The default procedure did it.
    EXPECT_TRUE(display_tools::PumpUntil([&] { return PlatWindowIsMaximized(wnd); }, 15000));

    // The user closes: the procedure hears it and the window stays.
    s_got.clear();
    Tool({"wmctrl", "-i", "-c", id});
    ASSERT_TRUE(PumpFor(PLAT_WM_CLOSE));
    Pump(100);
    // Proc swallowed the close message, so nothing may have destroyed the window.
    EXPECT_TRUE(PlatWindowExists(wnd));
    EXPECT_EQ(Count(PLAT_WM_DESTROY), 0);
}

TEST_F(RealWindow, SocketNoticesArriveWhileTheDisplayFloods) {
    uint16_t port = 0;
    const int listener = PlatListenLoopback(&port);
    ASSERT_GE(listener, 0);
    uint32_t error = 0;
    const PlatSock sock = PlatSockCreate(&error);
    constexpr uint32_t kNotice = 0x8321;
    // Selected before connecting, so that the connect notice is covered too.
    ASSERT_TRUE(PlatSockSelect(sock, wnd, kNotice, PLAT_FD_READ | PLAT_FD_CONNECT | PLAT_FD_CLOSE));
    // Address and port go in network byte order: the address is loopback, and port 0x1F90 is
    // passed as 0x901F, the cast dropping the bits shifted above 16.
    PlatSockConnect(sock, 0x0100007F, uint16_t((port >> 8) | (port << 8)));
    const int peer = PlatListenAccept(listener, 5000);
    ASSERT_GE(peer, 0);
    // The pointer sweeps over the window all along: a stream of display events.
    std::atomic<bool> stop{false};
    const std::string id = WindowOf(title);
    std::thread flood([&] {
        while (!stop)
            Tool({"xdotool", "mousemove", "--window", id, "10", "10", "mousemove", "--window", id,
                 "200", "150", "mousemove", "--window", id, "100", "100"});
    });
    int reads = 0;
    for (int i = 0; i < 5; ++i) {
        const char byte = char('a' + i);
        ASSERT_TRUE(PlatSocketSendAll(peer, &byte, 1, 1000));
        const uint32_t start = PlatMonotonicMs();
        bool got = false;
        PlatMsg m;
        // Peeks by hand instead of using Pump, so the test can take the read notice itself and
        // time each byte separately, at 3 s.
        while (!got && PlatMonotonicMs() - start < 3000) {
            if (!PlatPeekMessage(&m, 0)) {
                PlatSleepMs(1);
                continue;
            }
            // The low 16 bits of lParam carry the event. Other notices, such as the connect, are
            // dispatched like any message.
            if (m.msg == kNotice && (m.lParam & 0xFFFF) == PLAT_FD_READ) {
                char in = 0;
                // Each round sends and reads one byte, so nothing is left over to be taken for the
                // next round's byte.
                EXPECT_EQ(PlatSockRecv(sock, &in, 1, &error), 1);
                EXPECT_EQ(in, byte);
                got = true;
                ++reads;
            } else {
                PlatDispatchMessage(&m);
            }
        }
        EXPECT_TRUE(got) << i;
    }
    // Must come before the join, as the thread loops until it sees the flag.
    stop = true;
    flood.join();
    EXPECT_EQ(reads, 5);
    PlatSockClose(sock);
    PlatSocketClose(peer);
    PlatSocketClose(listener);
}
