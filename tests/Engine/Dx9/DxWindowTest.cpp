/*
 * Drives the window side of the DirectX back ends on a headless platform, running each test once
 * per back end in the typed list. The fixture installs recording hooks, creates device 0 on a fake
 * engine, and the tests then send window messages or execute command records. Results are read
 * back from the device, the platform and the logs. Bank 2 is windowed, 0 full screen and 1 hidden;
 * the fake engine, the device and the visible-window count must agree on the bank, so tests change
 * it through SetBank. The logs are statics shared by the whole process, so SetUp empties them.
 */
#include <deque>

#include "Base/os/OsInput.h"
#include "Engine/Dx8/DxWindow.h"
#include "Platform/PlatInput.h"
#include "tests/Engine/Dx9/DxEngineFake.h"
#include "tests/Engine/Dx9/DxTestUtil.h"

namespace {

// The hooks in the table below are lambdas without captures, which can become plain function
// pointers, so they reach this log through a static. One line of text per call lets a test compare
// order and arguments in a single vector.
struct ImeLog {
    std::vector<std::string> calls;
};
ImeLog& Ime() {
    static ImeLog s_log;
    return s_log;
}
const DxImeLayer kRecordingIme = {
    [] { Ime().calls.push_back("startup"); },
    [](PlatWnd) { Ime().calls.push_back("attach"); },
    [](PlatWnd) { Ime().calls.push_back("detach"); },
    [](u32 on) { Ime().calls.push_back("fullscreen " + std::to_string(on)); },
    [](PlatWnd, u32 kind, u32 a, u32 b) {
        Ime().calls.push_back("command " + std::to_string(kind) + " " + std::to_string(a) + " " +
                              std::to_string(b));
    },
};

// The settings application as the window sees it: follows the engine's
// bank and answers from a script (true when the script is empty).
struct ApplyScript {
    // One entry per application in call order, so the size also tells how often the window code
    // tried again.
    std::vector<u32> masks;
    std::deque<bool> answers;
    std::vector<u32> refreshSeen;  // bank 0's setting 8 at each call
};
ApplyScript& Applies() {
    static ApplyScript s_script;
    return s_script;
}

// The bank is followed even when the scripted answer is false, so after a refusal the device stays
// in the refused bank until the window code applies again. The refresh rate is noted before the
// answer is given, and an unset one is noted as 0.
template <class T>
bool ScriptedApply(typename T::Device* dev, u32 mask) {
    ApplyScript& a = Applies();
    a.masks.push_back(mask);
    a.refreshSeen.push_back(DxFake().Has(0, GR_SET_REFRESH) ? DxFake().settings[0][GR_SET_REFRESH] : 0);
    // The old bank is taken off the count before the new one is added. Going from 2 to 0 leaves
    // the count as it was, while going from 2 to 1 lowers it by one.
    if (dev->bank != DX_BANK_HIDDEN)
        --DxWin<T>().visibleWindows;
    dev->bank = DxFake().bank;
    if (dev->bank != DX_BANK_HIDDEN)
        ++DxWin<T>().visibleWindows;
    if (a.answers.empty())
        return true;
    bool ok = a.answers.front();
    a.answers.pop_front();
    return ok;
}

template <class T>
u32 WindowDestroy(typename T::Device* dev, const GrDdiHeader*) {
    // The window is already 0 when a test has destroyed it by command, as the last test does.
    if (dev->window)
        PlatWindowDestroy(dev->window);
    DxBindRelease<T>();
    return DDI_OK;
}

// Both planes are copied here, so a test can look at them after the command has returned and
// whatever the caller did with its buffers.
struct CursorPlanes {
    u32 bits = 0;
    std::vector<u8> colour, mask;
};
CursorPlanes& Planes() {
    static CursorPlanes s_planes;
    return s_planes;
}
u32 CaptureCursor(const void* colour, u32 bits, const u8* mask, i32, i32) {
    Planes().bits = bits;
    // The cursor is 32 x 32 whatever the texture's size: 4096 bytes at 32 bits a pixel, 2048 at
    // 16. The mask has one bit a pixel, 32 * 32 / 8 = 128 bytes.
    Planes().colour.assign(static_cast<const u8*>(colour), static_cast<const u8*>(colour) + 32 * 32 * bits / 8);
    Planes().mask.assign(mask, mask + 128);
    // A made-up handle, which the cursor test expects to find in the device and in the window
    // class.
    return 0x77;
}

// Leaves each test with device 0 created and windowed on a 1920 x 1080 desktop. The tests reach
// its state through dev.
template <class T>
class DxWindowTest : public DxBackEndTest<T> {
protected:
    void SetUp() override {
        DxBackEndTest<T>::SetUp();
        DxFake() = DxEngineFake{};
        Applies() = ApplyScript{};
        Ime() = ImeLog{};
        Planes() = CursorPlanes{};
        // The screen must be configured before the device is created, because creation stores the
        // desktop mode, work area and frame insets in the device. The work area is 40 pixels
        // shorter than the desktop, so a test can tell which of the two was used.
        PlatHeadlessScreen screen = PlatHeadlessDefault();
        screen.desktop = {1920, 1080, 60, PLAT_FORMAT_X8R8G8B8};
        screen.workArea = {0, 0, 1920, 1040};
        screen.insets = {8, 30, 8, 8};
        PlatHeadlessConfigure(screen);
        PlatGfxSystem sys = PlatGfxDefaultSystem();
        // The graphics layer keeps its own desktop mode, set here to match the window layer's.
        sys.adapters[0].desktop = {1920, 1080, 60, PLATGFX_FMT_X8R8G8B8};
        PlatGfxConfigure(sys);
        DxState<T>& s = DxS<T>();
        s.create = &DxDeviceCreateBase<T>;
        s.destroy = &WindowDestroy<T>;
        // The whole state is replaced first and the hooks are put in afterwards; the other way
        // round would wipe them.
        DxWin<T>() = DxWinState<T>{};
        DxWin<T>().apply = &ScriptedApply<T>;
        DxWin<T>().createCursor = &CaptureCursor;
        // Installed before the device is created, so that the startup and attach calls made during
        // creation are logged.
        DxImeSet(&kRecordingIme);
        ASSERT_EQ(CreateFake(0), 0u);
        dev = this->Dev(0);
        ASSERT_NE(dev->window, 0u);
    }
    void TearDown() override {
        DxBackEndTest<T>::TearDown();
        DxImeSet(nullptr);
        DxWin<T>() = DxWinState<T>{};
        PlatHeadlessConfigure(PlatHeadlessDefault());
        // Messages still queued would otherwise be seen by the next test, and a left-over quit
        // message would satisfy the last-window test by mistake.
        PlatMsg m;
        while (PlatPeekMessage(&m, 0)) {
        }
        OsInputTestReset();
        PlatProcessSetPriority(PLAT_PRIORITY_NORMAL);
    }
    // Runs a create record for the given device and returns the command's status, 0 on success.
    // The title comes from the fake engine, so a test sets it before calling.
    static u32 CreateFake(u32 device) {
        GrDdiCmdCreate c{};
        c.callbacks = DxFakeCallbacks();
        return DxRun<T>(device, DxRecords().Add(c, GR_DDI_CREATE_DEVICE));
    }
    // Moves the engine and the device to a bank together without applying any settings, so nothing
    // is added to the masks log.
    void SetBank(u32 bank) {
        DxFake().bank = bank;
        // The count changes only when exactly one of the two banks is the hidden one. 2 to 0
        // leaves it alone, 2 to 1 subtracts one and 1 to 0 adds one.
        if ((dev->bank == DX_BANK_HIDDEN) != (bank == DX_BANK_HIDDEN))
            DxWin<T>().visibleWindows += bank == DX_BANK_HIDDEN ? -1 : 1;
        dev->bank = bank;
    }
    intptr_t Send(u32 msg, uintptr_t w, intptr_t l) { return PlatSendMessage(dev->window, msg, w, l); }
    typename T::Device* dev = nullptr;
};
TYPED_TEST_SUITE(DxWindowTest, DxBackEnds, DxTestNames);

TYPED_TEST(DxWindowTest, CreationClassTitleAndInsets) {
    using T = TypeParam;
    auto* dev = this->dev;
    EXPECT_EQ(PlatWindowGetTitle(dev->window), "Untitled");
    EXPECT_EQ(PlatWindowGetStyle(dev->window) & PLAT_WS_OVERLAPPEDWINDOW, PLAT_WS_OVERLAPPEDWINDOW);
    // The window carries its device as user data.
    EXPECT_EQ(PlatWindowGetUserData(dev->window), intptr_t(dev));
    EXPECT_EQ(dev->insets.left, 8);
    EXPECT_EQ(dev->insets.top, 30);
    EXPECT_EQ(dev->desktopMode.width, 1920u);
    EXPECT_EQ(dev->workArea.bottom, 1040);
    EXPECT_EQ(dev->bank, 2u);
    EXPECT_EQ(dev->frameCounter, 1u);
    EXPECT_EQ(dev->cursorTexture, -1);
    EXPECT_EQ(DxWin<T>().visibleWindows, 1u);
    // The exact comparison also proves that no fullscreen or command call is made during creation.
    EXPECT_EQ(Ime().calls, (std::vector<std::string>{"startup", "attach"}));
    // The title goes through the ANSI code page (the engine's 8-bit text).
    DxFake().title = "Zo\xc3\xab";
    ASSERT_EQ(this->CreateFake(1), 0u);
    EXPECT_EQ(PlatWindowGetTitle(this->Dev(1)->window), "Zo\xc3\xab");
    // The window command returns its result through a pointer in the record, so the variable must
    // outlive the call.
    u32 handle = 0;
    GrDdiCmdWindow w{};
    w.window = &handle;
    EXPECT_EQ(DxRun<T>(1, DxRecords().Add(w, GR_DDI_WINDOW)), 0u);
    EXPECT_EQ(handle, this->Dev(1)->window);
}

// Each row sets a bank, a parent and up to four settings, places the window, and checks both the
// client rectangle and the settings written back. In the first row the work area less the insets
// gives 1920 - 8 - 8 = 1904 by 1040 - 30 - 8 = 1002, starting at 8, 30.
TYPED_TEST(DxWindowTest, PlacementTable) {
    using T = TypeParam;
    auto* dev = this->dev;
    struct Row {
        const char* what;
        u32 bank, parent;
        // Unset differs from 0: a zero is stored as a setting, while INT32_MIN leaves the key out
        // of the bank.
        i32 x, y, w, h;  // settings 6, 7, 10, 11; INT32_MIN = unset
        PlatRect want;
    } rows[] = {
        {"windowed, too large: the work area less the frame", 2, 0, INT32_MIN, INT32_MIN, 4000, 4000,
         {8, 30, 8 + 1904, 30 + 1002}},
        {"left of the work area stays (unsigned)", 2, 0, -20, 100, 640, 480, {-20, 100, 620, 580}},
        {"above the frame is pulled down", 2, 0, 100, 10, 640, 480, {100, 30, 740, 510}},
        {"full screen takes the desktop", 0, 0, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, {0, 0, 1920, 1080}},
        {"full screen, sized by settings", 0, 0, INT32_MIN, INT32_MIN, 800, 600, {0, 0, 800, 600}},
        {"a parent window: no frame", 2, 77, 0, 0, 4000, 4000, {0, 0, 1920, 1040}},
        {"hidden: 256 x 256 at the frame", 1, 0, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, {8, 30, 264, 286}},
    };
    for (const Row& r : rows) {
        // A fresh engine for every row, so that neither settings nor logged writes carry over from
        // the row before.
        DxFake() = DxEngineFake{};
        DxFakeCallbacks();
        DxFake().parent = r.parent;
        this->SetBank(r.bank);
        const i32 values[4] = {r.x, r.y, r.w, r.h};
        const u32 keys[4] = {GR_SET_WINDOW_X, GR_SET_WINDOW_Y, GR_SET_WIDTH, GR_SET_HEIGHT};
        for (u32 i = 0; i < 4; ++i)
            if (values[i] != INT32_MIN)
                DxFake().Set(r.bank, keys[i], u32(values[i]));
        DxPlaceWindow<T>(dev);
        EXPECT_EQ(dev->clientRect.left, r.want.left) << r.what;
        EXPECT_EQ(dev->clientRect.top, r.want.top) << r.what;
        EXPECT_EQ(dev->clientRect.right, r.want.right) << r.what;
        EXPECT_EQ(dev->clientRect.bottom, r.want.bottom) << r.what;
        // Placement writes back position and size, four settings in all, even when the row set
        // none of them. The values that Set stores are not logged as writes.
        ASSERT_EQ(DxFake().writes.size(), 4u) << r.what;
        for (const auto& wr : DxFake().writes) {
            EXPECT_EQ(wr.bank, r.bank);
            // Placement writes with mark 0, whereas a move or size made by the user is written
            // with mark 1, as ProcedureTable checks.
            EXPECT_EQ(wr.mark, 0u);
        }
        EXPECT_EQ(DxFake().settings[r.bank][GR_SET_WIDTH], u32(r.want.right - r.want.left)) << r.what;
    }
}

TYPED_TEST(DxWindowTest, StyleAndMoves) {
    using T = TypeParam;
    auto* dev = this->dev;
    DxFake().Set(2, GR_SET_WINDOW_X, 100);
    DxFake().Set(2, GR_SET_WINDOW_Y, 200);
    DxFake().Set(2, GR_SET_WIDTH, 640);
    DxFake().Set(2, GR_SET_HEIGHT, 480);
    DxSetWindowStyle<T>(dev);
    // Held up during the move, because move and size messages that arrive while applying write no
    // settings.
    DxWin<T>().applying = 1;
    DxMoveWindow<T>(dev);
    DxWin<T>().applying = 0;
    PlatRect outer{};
    PlatWindowGetRect(dev->window, &outer);
    // The settings describe the client area and the frame is added around it: 100 - 8 = 92 on the
    // left and 200 - 30 = 170 at the top.
    EXPECT_EQ(outer.left, 92);
    EXPECT_EQ(outer.top, 170);
    EXPECT_EQ(outer.right, 100 + 640 + 8);
    EXPECT_EQ(outer.bottom, 200 + 480 + 8);
    EXPECT_FALSE(PlatWindowIsTopmost(dev->window));

    this->SetBank(0);
    DxSetWindowStyle<T>(dev);
    EXPECT_EQ(PlatWindowGetStyle(dev->window) & (PLAT_WS_POPUP | PLAT_WS_SYSMENU), PLAT_WS_POPUP | PLAT_WS_SYSMENU);
    EXPECT_TRUE(PlatWindowIsTopmost(dev->window));
    // Cleared so that only writes caused by the full-screen move below can show up.
    DxFake().writes.clear();
    DxFake().Set(0, GR_SET_WIDTH, 800);
    DxFake().Set(0, GR_SET_HEIGHT, 600);
    DxMoveWindow<T>(dev);  // a maximised size changes no setting
    EXPECT_TRUE(DxFake().writes.empty());
    DxFake().Set(0, GR_SET_WINDOW_X, 5);
    // A full-screen window must sit at the origin, so an X of 5 is fatal. The death test runs the
    // call in a child process, and this one goes on.
    EXPECT_DEATH(DxMoveWindow<T>(dev), "off the origin");
}

TYPED_TEST(DxWindowTest, ProcedureTable) {
    using T = TypeParam;
    auto* dev = this->dev;
    // WM_CLOSE never destroys.
    EXPECT_EQ(this->Send(PLAT_WM_CLOSE, 0, 0), 0);
    EXPECT_TRUE(PlatWindowExists(dev->window));
    // A nonzero result tells the system that the background needs no erasing.
    EXPECT_EQ(this->Send(DX_WM_ERASEBKGND, 0, 0), 1);

    struct MoveRow {
        const char* what;
        u32 msg;
        uintptr_t w;
        bool applying, minimised;
        bool written;
    } moves[] = {
        {"move", PLAT_WM_MOVE, 0, false, false, true},
        {"move while applying", PLAT_WM_MOVE, 0, true, false, false},
        {"move while minimised", PLAT_WM_MOVE, 0, false, true, false},
        {"size", PLAT_WM_SIZE, PLAT_SIZE_RESTORED, false, false, true},
        {"size while applying", PLAT_WM_SIZE, PLAT_SIZE_RESTORED, true, false, false},
        {"size minimised", PLAT_WM_SIZE, PLAT_SIZE_MINIMIZED, false, false, false},
        {"size maximised", PLAT_WM_SIZE, PLAT_SIZE_MAXIMIZED, false, false, false},
    };
    for (const MoveRow& r : moves) {
        // Minimised before the log is cleared, so that messages raised by the change of state are
        // not counted against the row.
        if (r.minimised)
            PlatWindowShow(dev->window, PLAT_SW_MINIMIZE);
        DxFake().writes.clear();
        DxWin<T>().applying = r.applying;
        // The two 16-bit halves pack to 0x012CFFFB: 300 in the high half and -5 in the low one.
        // The low half must be sign-extended, giving 0xFFFFFFFB and not 65531, or windows left of
        // the primary screen would jump.
        this->Send(r.msg, r.w, intptr_t(u32(u16(i16(-5))) | u32(300) << 16));
        DxWin<T>().applying = 0;
        // Copied before the window is restored, since restoring may send messages that write
        // settings of their own.
        auto writes = DxFake().writes;
        if (r.minimised)
            PlatWindowShow(dev->window, PLAT_SW_RESTORE);
        if (!r.written) {
            EXPECT_TRUE(writes.empty()) << r.what;
            continue;
        }
        ASSERT_EQ(DxFake().writes.size(), 2u) << r.what;
        const u32 k0 = r.msg == PLAT_WM_MOVE ? GR_SET_WINDOW_X : GR_SET_WIDTH;
        EXPECT_EQ(DxFake().writes[0].k, k0) << r.what;
        EXPECT_EQ(DxFake().writes[0].value, u32(-5)) << r.what;
        EXPECT_EQ(DxFake().writes[1].value, 300u) << r.what;
        EXPECT_EQ(DxFake().writes[0].mark, 1u) << r.what;
    }

    // A display change re-applies in the windowed bank only.
    for (u32 bank : {2u, 0u, 1u}) {
        this->SetBank(bank);
        Applies().masks.clear();
        this->Send(PLAT_WM_DISPLAYCHANGE, 32, 0);
        EXPECT_EQ(Applies().masks, bank == 2 ? std::vector<u32>{0x2005} : std::vector<u32>{}) << bank;
    }
    // Hit tests: the client everywhere in full screen.
    this->SetBank(0);
    // 1 is the client-area hit code. The point 0, 0 would lie in the frame of a windowed window.
    EXPECT_EQ(this->Send(DX_WM_NCHITTEST, 0, 0), 1);
    this->SetBank(2);
    // The cursor message is swallowed only with the workaround.
    dev->adapter.compatFlags |= DX_COMPAT_SWALLOW_SETCURSOR;
    EXPECT_EQ(this->Send(DX_WM_SETCURSOR, dev->window, 1), 0);

    // Deactivation lowers the priority even windowed; activation clips in full screen only.
    u32 sticky[2] = {8, PLAT_SKF_HOTKEYACTIVE | 1};
    PlatStickyKeysSet(sticky);
    this->Send(PLAT_WM_ACTIVATEAPP, 1, 0);
    EXPECT_EQ(PlatProcessPriority(), PLAT_PRIORITY_NORMAL);
    u32 now[2];
    PlatStickyKeysGet(now);
    EXPECT_EQ(now[1], 1u);
    PlatRect clip;
    EXPECT_FALSE(PlatCursorGetClip(&clip));
    this->Send(PLAT_WM_ACTIVATEAPP, 0, 0);
    EXPECT_EQ(PlatProcessPriority(), PLAT_PRIORITY_IDLE);
    PlatStickyKeysGet(now);
    EXPECT_EQ(now[1], PLAT_SKF_HOTKEYACTIVE | 1u);
    // The same two messages again in full screen, where activation confines the cursor and
    // deactivation lets it go.
    this->SetBank(0);
    this->Send(PLAT_WM_ACTIVATEAPP, 1, 0);
    EXPECT_TRUE(PlatCursorGetClip(&clip));
    this->Send(PLAT_WM_ACTIVATEAPP, 0, 0);
    EXPECT_FALSE(PlatCursorGetClip(&clip));

    // Messages reach the OS input layer unless the window is hidden.
    auto records = [&](u32 bank) {
        OsInputTestReset();
        this->SetBank(bank);
        this->Send(PLAT_WM_ACTIVATEAPP, 1, 0);
        u32 n = 0;
        OsInputRecord rec;
        while (OsInputNext(&rec))
            n += rec.kind == OS_INPUT_ACTIVATE_APP;
        return n;
    };
    EXPECT_EQ(records(2), 1u);
    EXPECT_EQ(records(1), 0u);
}

// Follows the bank through switches that succeed and switches that are refused, with the script
// deciding each answer. Because the scripted application follows the bank even when refusing, the
// final bank shows that the window code applied again to get back.
TYPED_TEST(DxWindowTest, AltEnterAndMaximise) {
    auto* dev = this->dev;
    // Alt+Enter reaches the window as a key-menu system command with the carriage return as its
    // character.
    auto altEnter = [&] { return this->Send(PLAT_WM_SYSCOMMAND, PLAT_SC_KEYMENU, DX_VK_RETURN); };
    // 2 -> 0 and back.
    EXPECT_EQ(altEnter(), 0);
    EXPECT_EQ(dev->bank, 0u);
    EXPECT_EQ(Applies().masks, (std::vector<u32>{0x80}));
    altEnter();
    EXPECT_EQ(dev->bank, 2u);
    // Bank 1 swallows it; other system keys too.
    this->SetBank(1);
    Applies().masks.clear();
    EXPECT_EQ(altEnter(), 0);
    EXPECT_EQ(this->Send(PLAT_WM_SYSCOMMAND, PLAT_SC_KEYMENU, 'f'), 0);
    EXPECT_TRUE(Applies().masks.empty());
    EXPECT_EQ(dev->bank, 1u);

    // Refresh rate 85 refused: retried at 0, which works: 0 stays.
    this->SetBank(2);
    DxFake().Set(0, GR_SET_REFRESH, 85);
    Applies() = ApplyScript{};
    // The first application, at 85, is refused and the second, at 0, is accepted.
    Applies().answers = {false, true};
    altEnter();
    EXPECT_EQ(dev->bank, 0u);
    EXPECT_EQ(Applies().refreshSeen, (std::vector<u32>{85, 0}));
    EXPECT_EQ(DxFake().settings[0][GR_SET_REFRESH], 0u);
    // Both refused: 85 is put back and the window returns to bank 2.
    this->SetBank(2);
    DxFake().Set(0, GR_SET_REFRESH, 85);
    Applies() = ApplyScript{};
    // The third application is the return to bank 2. It already sees 85 again, so the rate is
    // restored before the window goes back and not after.
    Applies().answers = {false, false, true};
    altEnter();
    EXPECT_EQ(Applies().refreshSeen, (std::vector<u32>{85, 0, 85}));
    EXPECT_EQ(DxFake().settings[0][GR_SET_REFRESH], 85u);
    EXPECT_EQ(dev->bank, 2u);
    // Going windowed fails: back to full screen, no refresh retry.
    this->SetBank(0);
    Applies() = ApplyScript{};
    // Two applications in all: bank 2 is refused, then bank 0 is accepted.
    Applies().answers = {false, true};
    altEnter();
    EXPECT_EQ(Applies().masks.size(), 2u);
    EXPECT_EQ(dev->bank, 0u);

    // Maximise goes full screen, or stays windowed when that fails.
    this->SetBank(2);
    Applies() = ApplyScript{};
    EXPECT_EQ(this->Send(PLAT_WM_SYSCOMMAND, PLAT_SC_MAXIMIZE, 0), 0);
    EXPECT_EQ(dev->bank, 0u);
    this->SetBank(2);
    Applies() = ApplyScript{};
    // The refresh setting is still 85 from above, yet maximising does not retry at 0. A retry
    // would take the true answer and stay in bank 0; instead the second application is the return
    // to bank 2.
    Applies().answers = {false, true};
    this->Send(PLAT_WM_SYSCOMMAND, PLAT_SC_MAXIMIZE, 0);
    EXPECT_EQ(dev->bank, 2u);
    EXPECT_EQ(Applies().masks, (std::vector<u32>{0x80, 0x80}));
    EXPECT_FALSE(PlatWindowIsMaximized(dev->window));
}

// Feeds textures of several sizes and alphas through the cursor command and examines the planes
// handed to the cursor maker. A mask bit of 1 is a transparent pixel, 0 an opaque one.
TYPED_TEST(DxWindowTest, CursorFromATexture) {
    using T = TypeParam;
    auto* dev = this->dev;
    auto cursor = [&](u32 texture) {
        GrDdiCmdCursor c{};
        c.textureId = texture;
        c.hotX = 3;
        c.hotY = 4;
        return DxRun<T>(0, DxRecords().Add(c, GR_DDI_CURSOR));
    };
    // The depth of the colour plane follows the display format, so it is set before the first
    // command.
    dev->displayMode.format = PLATGFX_FMT_X8R8G8B8;
    EXPECT_EQ(cursor(9), 0u);
    EXPECT_EQ(dev->cursor, 0x77u);
    EXPECT_EQ(PlatWindowClassCursor(dev->window), 0x77u);
    EXPECT_EQ(Planes().bits, 32u);
    u32 first;
    std::memcpy(&first, Planes().colour.data(), 4);
    EXPECT_EQ(first, 0xFF123456u);
    EXPECT_EQ(Planes().mask[0], 0u);
    // Alpha is converted first, then colour. The second number fits one row of 32 pixels: 32 bytes
    // at 8 bits, 128 bytes at 32 bits.
    EXPECT_EQ(DxFake().blts, (std::vector<std::pair<u32, u32>>{{IMG_FMT_A8, 32}, {IMG_FMT_ARGB8888, 128}}));

    // Alpha below 128 everywhere: nothing shows.
    DxFake().texAlpha = 127;
    dev->cursor = 0;
    cursor(9);
    for (u8 b : Planes().mask)
        EXPECT_EQ(b, 0xFF);
    for (u8 b : Planes().colour)
        EXPECT_EQ(b, 0);

    // A larger texture fills larger buffers; the cursor is its top-left corner.
    DxFake().texAlpha = 255;
    DxFake().texWidth = DxFake().texHeight = 64;
    dev->cursor = 0;
    cursor(9);
    // The last mask byte covers columns 24 to 31 of row 31, so the texture reaches the far corner.
    EXPECT_EQ(Planes().mask[127], 0u);
    // A smaller one is padded transparent.
    DxFake().texWidth = DxFake().texHeight = 16;
    dev->cursor = 0;
    cursor(9);
    EXPECT_EQ(Planes().mask[0], 0x00);
    // A mask row is 4 bytes. Byte 2 covers columns 16 to 23, just right of the 16-pixel texture,
    // and byte 31 * 4 = 124 starts the bottom row, well below it.
    EXPECT_EQ(Planes().mask[2], 0xFF);
    EXPECT_EQ(Planes().mask[31 * 4], 0xFF);

    // A 16-bit back buffer gets a 16-bit colour plane.
    dev->displayMode.format = PLATGFX_FMT_R5G6B5;
    DxFake().blts.clear();
    dev->cursor = 0;
    cursor(9);
    EXPECT_EQ(Planes().bits, 16u);
    // A row of the 16-pixel texture at two bytes a pixel is 32 bytes.
    EXPECT_EQ(DxFake().blts[1], (std::pair<u32, u32>{IMG_FMT_RGB565, 32}));

    // No texture: no cursor; without a HAL device: 7.
    dev->cursor = 0;
    EXPECT_EQ(cursor(u32(-1)), 0u);
    EXPECT_EQ(PlatWindowClassCursor(dev->window), 0u);
    dev->adapter.capsFlags &= ~DX_CAPS_HAL;
    EXPECT_EQ(cursor(9), 7u);
}

struct KeyLog {
    std::vector<std::pair<std::string, u32>> keys;
};
KeyLog& Keys() {
    static KeyLog s_keys;
    return s_keys;
}

// Tab arrives as an ordinary character, other overlay keys as system characters, meaning with Alt
// held. A plain 'a' must therefore leave no entry.
TYPED_TEST(DxWindowTest, OverlayKeysAndTheDeviceCursor) {
    auto* dev = this->dev;
    Keys() = KeyLog{};
    // The key table is shared by the process, so the original handlers are kept and put back.
    DxOverlayKeys saved = *DxOverlayKeysGet();
    DxOverlayKeysGet()->tab = [](void*, u32 shift) { Keys().keys.push_back({"tab", shift}); };
    DxOverlayKeysGet()->character = [](void*, u32 ch) { Keys().keys.push_back({"char", ch}); };
    this->Send(DX_WM_CHAR, DX_VK_TAB, 0);  // no overlay: nothing
    int overlay;
    // Any address that is not null will do, since the recording handlers ignore the pointer.
    dev->overlay = &overlay;
    this->Send(DX_WM_CHAR, 'a', 0);
    this->Send(DX_WM_CHAR, DX_VK_TAB, 0);
    this->Send(DX_WM_SYSCHAR, 'x', 0);
    // Detached before the fixture tears the device down, because it points at a local variable.
    dev->overlay = nullptr;
    *DxOverlayKeysGet() = saved;
    EXPECT_EQ(Keys().keys, (std::vector<std::pair<std::string, u32>>{{"tab", 0}, {"char", 'x'}}));

    // Over the window the device's cursor is the one shown.
    std::vector<u32> colour(32 * 32, 0xFF000000);
    std::vector<u8> mask(128, 0);
    dev->cursor = PlatCursorCreateColor(colour.data(), 32, mask.data(), 0, 0);
    ASSERT_NE(dev->cursor, 0u);
    // Starts from no cursor, so the check passes only if the mouse message sets the device's one.
    PlatCursorSet(0);
    this->Send(DX_WM_MOUSEMOVE, 0, 0);
    EXPECT_EQ(PlatCursorCurrent(), dev->cursor);
    // Taken out of use before it is destroyed, and then cleared from the device so that no stale
    // handle is left there.
    PlatCursorSet(0);
    PlatCursorDestroy(dev->cursor);
    dev->cursor = 0;
}

// The other program's window of its known class is hidden and told to go.
intptr_t MomProc(PlatWnd wnd, u32 msg, uintptr_t w, intptr_t l) {
    // Logged next to the input-method calls, which gives one common order for both.
    if (msg == PLAT_WM_DESTROY || msg == DX_WM_NCDESTROY)
        Ime().calls.push_back("mom " + std::to_string(msg));
    return PlatDefWindowProc(wnd, msg, w, l);
}

TYPED_TEST(DxWindowTest, TheOtherProgramsWindowIsHidden) {
    PlatWindowRegisterClass("MOM Class", &MomProc);
    PlatWnd mom = PlatWindowCreateEx("MOM Class", "mom", PLAT_WS_VISIBLE | PLAT_WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, 0,
                                     nullptr);
    ASSERT_NE(mom, 0u);
    // Drops the calls made for device 0, so index 0 is the first thing the second creation does.
    Ime().calls.clear();
    ASSERT_EQ(this->CreateFake(1), 0u);
    EXPECT_FALSE(PlatWindowIsVisible(mom));
    // 2 is the destroy message and 130 the non-client destroy. Both come before any input-method
    // call for the new window.
    EXPECT_EQ(Ime().calls[0], "mom 2");
    EXPECT_EQ(Ime().calls[1], "mom 130");
    // Being sent those messages did not destroy the window, so the test still has to.
    PlatWindowDestroy(mom);
}

TYPED_TEST(DxWindowTest, InputMethodAndTheLastWindow) {
    using T = TypeParam;
    auto* dev = this->dev;
    auto ime = [](u32 kind, u32 a, u32 b) {
        GrDdiCmdIme c{};
        c.kind = kind;
        c.a = a;
        c.b = b;
        return DxRun<T>(0, DxRecords().Add(c, GR_DDI_IME));
    };
    Ime().calls.clear();
    // Each kind from 0 to 6 must pass through exactly once. The first argument is kind + 1, so
    // kind 3 logs "command 3 4 9".
    for (u32 kind = 0; kind <= 6; ++kind)
        EXPECT_EQ(ime(kind, kind + 1, 9), 0u);
    EXPECT_EQ(Ime().calls.size(), 7u);
    EXPECT_EQ(Ime().calls[3], "command 3 4 9");
    EXPECT_DEATH(ime(7, 0, 0), "above 6");

    // Destroying the last visible window asks to quit and resets the priority.
    PlatProcessSetPriority(PLAT_PRIORITY_IDLE);
    EXPECT_EQ(DxRun<T>(0, DxRecords().Op(GR_DDI_DESTROY_WINDOW)), 0u);
    EXPECT_EQ(dev->window, 0u);
    EXPECT_EQ(dev->bank, 1u);
    EXPECT_EQ(DxWin<T>().visibleWindows, 0u);
    EXPECT_EQ(PlatProcessPriority(), PLAT_PRIORITY_NORMAL);
    EXPECT_EQ(Ime().calls.back(), "detach");
    PlatMsg m;
    bool quit = false;
    // Reads the queue to its end, because the quit message may stand behind others.
    while (PlatPeekMessage(&m, 0))
        quit |= m.msg == PLAT_WM_QUIT;
    EXPECT_TRUE(quit);
    // Without a window the input-method commands do nothing.
    Ime().calls.clear();
    // Kind 9 was fatal territory while the window existed, being above 6. Returning 0 now shows
    // that the missing window is noticed before the kind is checked.
    EXPECT_EQ(ime(9, 0, 0), 0u);
    EXPECT_TRUE(Ime().calls.empty());
}

}  // namespace
