// The splash and repair windows of the patch step. There is no screen here:
// a window that waits for its OK button also writes its message to the
// terminal, where a line (or the end of the input) answers it.
#include <atomic>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "Archive/DnPatch.h"
#include "Archive/DnProgress.h"
#include "Archive/InstFolder.h"
#include "Base/os/ExeTimer.h"
#include "Base/os/OsPath.h"
#include "Base/os/OsStr.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Platform/PlatThread.h"
#include "Text/Const.h"
#include "App/AppMain.h"

// Draws the windows of the patch step and lets a terminal line stand in for a button press. A
// detached reader thread counts the lines it gets; a window that waits notes the count, announces
// its message, and takes a changed count or the end of input as its answer. The patch and install
// windows are state machines driven by repeated Update calls: state 0 builds the controls, later
// states follow the download status, and Update returns 0 once the window is finished. Button
// presses arrive through OnCommand and change the same state.
char16_t* DnInstallFolderBuffer();
bool DnHasInstalledProgram();

namespace {

constexpr u32 kWidth = 512, kHeight = 360;
// Control ids are unique only within one window: 6 is the OK button of the patch window but the
// elapsed text of the install window.
constexpr u32 kPatchBar = 2, kPatchStatus = 3, kPatchFiles = 4, kPatchOk = 6;
constexpr u32 kInstallBar = 5, kInstallOk = 4, kInstallChange = 2, kInstallConfirm = 3;
constexpr u32 kInstallElapsed = 6;

// Lines read from the terminal, and whether the input has ended: a window
// shown after the end must not wait for a line that cannot come.
std::atomic<u32> s_answers{0};
std::atomic<bool> s_inputEnded{false};
std::mutex s_lastLock;
std::string s_lastLine;  // guarded by s_lastLock
std::once_flag s_readerStarted;
std::atomic<bool> s_terminal{true};

// The mark must be taken before Announce, or a quick answer is missed. Once the input has ended
// this holds for every mark, so later windows count as answered at once.
bool AnsweredSince(u32 mark) {
    return s_answers.load() != mark || s_inputEnded.load();
}

void StartReader() {
    std::call_once(s_readerStarted, [] {
        std::thread([] {
            std::string line;
            while (std::getline(std::cin, line)) {
                {
                    // The line is stored before the count goes up, so whoever sees the new count
                    // finds that line or a later one.
                    std::lock_guard<std::mutex> guard(s_lastLock);
                    s_lastLine = line;
                }
                s_answers.fetch_add(1);
            }
            s_inputEnded.store(true);
        }).detach();
    });
}

std::u16string Row(u32 row) {
    return OsUtf8ToWide(ConstTxtEmbGet(row));
}

// The row's text serves as the format string, so its placeholders must fit the three values. Row 0
// means an empty line.
std::u16string Line(const DnStatusLine& line) {
    if (!line.row)
        return u"";
    char text[256];
    StrPrintfA(text, sizeof(text), ConstTxtEmbGet(line.row), line.values[0], line.values[1],
               line.values[2]);
    return OsUtf8ToWide(text);
}

DnTrackStatus Convert(const FcStatusRecord& r) {
    // Only the total size is checked; the fields are matched by hand below, so a field added to
    // one record must be added to both.
    static_assert(sizeof(DnTrackStatus) == sizeof(FcStatusRecord));
    return DnTrackStatus{r.received,        r.size,     r.filesDone,  r.filesDoneWithoutDownload,
                         r.entriesReleased, r.filesRequested, r.totalBytes, r.waiting};
}

void Announce(const std::u16string& message) {
    const std::string text = OsWideToUtf8(message);
    LogPrintfA(1, "%s", text.c_str());
    std::fprintf(stderr, "tolvanir: %s\n[OK: press Enter]\n", text.c_str());
    std::fflush(stderr);
    if (s_terminal.load())
        StartReader();
}

class RepairWindow final : public DnDlg {
public:
    RepairWindow() {
        Create(DN_PRODUCT_NAME, kWidth, 120, 0);
        const std::u16string text = Row(7);
        AddControls({new DnFilledBox(0, {0, 0, 512, 120}, DN_FACE),
                     new DnText(0, {16, 20, 496, 44}, DN_BLACK, 0, text.c_str()),
                     new DnBar(1, {16, 60, 496, 80}, DN_BAR, 0)});
    }
};
RepairWindow* s_repair = nullptr;

// The pass hook receives nothing but the window, so the mark reaches AnswerError through this
// variable.
u32 s_errorMark = 0;
void AnswerError(DnDlg* window) {
    if (AnsweredSince(s_errorMark))
        OsWindowClose(window);
}

class InstalledDialog final : public DnDlg {
public:
    void OnCommand(u32 id) override {
        if (id >= 1 && id <= 3)
            pressed = id;
    }
    u32 pressed = 0;
};

}  // namespace

// Returns 0 for run, 1 for reinstall, 2 for uninstall and 3 when the window closes without a valid
// choice.
u32 DnInstalledDialog(const char16_t* installedPath, u32 noRunOption, u32 internetCafe) {
    InstalledDialog w;
    w.Create(DN_PRODUCT_NAME, kWidth, kHeight, 1);
    const std::u16string where = Row(0), caption = Row(noRunOption || !internetCafe ? 1 : 2),
                         run = Row(internetCafe ? 6 : 3), reinstall = Row(4), uninstall = Row(5);
    w.AddControls({
        new DnFilledBox(0, {0, 0, 512, 360}, DN_FACE),
        new DnImage(0, {0, 0, 512, 84}, DN_IMAGE_BANNER),
        new DnText(0, {26, 96, 486, 116}, DN_BLACK, 0, where.c_str()),
        new DnText(0, {40, 120, 486, 160}, DN_BLACK, DN_TEXT_LINES | DN_TEXT_BOLD, installedPath),
        new DnText(0, {26, 170, 486, 190}, DN_BLACK, 0, caption.c_str()),
        new DnButton(2, {40, 250, 486, 274}, DN_CTL_TAB_STOP, DN_FACE, DN_BLACK, reinstall.c_str()),
        new DnButton(3, {40, 282, 486, 306}, DN_CTL_TAB_STOP, DN_FACE, DN_BLACK, uninstall.c_str()),
    });
    std::u16string menu = where + u"\n" + installedPath + u"\n" + caption + u"\n";
    if (!noRunOption) {
        w.AddControls({new DnButton(1, {40, 210, 486, 234}, DN_CTL_DEFAULT | DN_CTL_TAB_STOP,
                                    DN_FACE, DN_BLACK, run.c_str())});
        menu += u"1 " + run + u"\n";
    }
    menu += u"2 " + reinstall + u"\n3 " + uninstall + u"\n(type the number)";
    const u32 mark = s_answers.load();
    OsWindowRedraw(&w);
    Announce(menu);
    while (!w.pressed && OsWindowPump(0)) {
        if (AnsweredSince(mark)) {
            // A line given before the input ended still counts; anything
            // else, or the end alone, closes the window.
            std::string line;
            if (s_answers.load() != mark) {
                std::lock_guard<std::mutex> guard(s_lastLock);
                line = s_lastLine;
            }
            // Only a one-character line can choose: "2" gives 2, while an empty line gives 0 and
            // "x" gives 72, and both end up as 4. "1" also becomes 4 when the run option is
            // hidden.
            const u32 n = line.size() == 1 ? u32(line[0] - '0') : 0;
            w.pressed = (n == 1 && !noRunOption) || n == 2 || n == 3 ? n : 4;
            break;
        }
        PlatSleepMs(10);
    }
    const u32 pressed = w.pressed;
    w.Destroy();
    switch (pressed) {
    case 1:
        return 0;
    case 2:
        return 1;
    case 3:
        return 2;
    default:
        return 3;
    }
}

void DnTestSetTerminalAnswers(bool on) {
    s_terminal.store(on);
}

// The window is created on the first step below total and deleted when step reaches total. A total
// of 0 goes straight to the closing part, so the division never sees it, and the product is 64
// bits wide so that large step counts don't overflow.
void DnRepairProgress(u32 step, u32 total) {
    if (step < total) {
        if (!s_repair)
            s_repair = new RepairWindow;
        s_repair->SetValue(1, u32(u64(step) * DN_PROGRESS_FULL / total));
        OsWindowRedraw(s_repair);
        OsWindowPump(0);
        return;
    }
    if (s_repair) {
        s_repair->SetValue(1, DN_PROGRESS_FULL);
        OsWindowRedraw(s_repair);
        delete s_repair;
        s_repair = nullptr;
    }
}

// The dialogs' error window, answered from the terminal too.
void DnErrorTerminal(const char16_t* message) {
    ClientSetExitCode(1);  // the run stops on this error
    s_errorMark = s_answers.load();
    Announce(message ? message : u"");
    // The hook is set only while DnErrorShow runs, so that AnswerError cannot close other windows
    // with this mark.
    DnErrorSetPassHook(AnswerError);
    DnErrorShow(message);
    DnErrorSetPassHook(nullptr);
}

DnSplashBase::DnSplashBase() {
    Create(DN_PRODUCT_NAME, kWidth, kHeight, 1);
    DnTrackStart(0, 0);
}

DnSplashBase::~DnSplashBase() {
    DnTrackEnd();
    Destroy();
}

// Replaces all controls, so callers leave their progress state first and no longer update a bar
// that is gone. The button id comes from the caller because each window's OnCommand checks for its
// own.
void DnSplashBase::ShowError(u32 row, u32 buttonId) {
    ClientSetExitCode(1);  // the run stops on this error
    m_message = Row(row);
    m_okId = buttonId;
    m_answerMark = s_answers.load();
    ClearControls();
    const std::u16string ok = Row(13);
    AddControls({
        new DnFilledBox(0, {0, 0, 512, 360}, DN_FACE),
        new DnImage(0, {0, 0, 512, 84}, DN_IMAGE_BANNER),
        new DnFilledBox(0, {16, 100, 496, 300}, DN_WHITE),
        new DnText(0, {32, 116, 480, 284}, DN_BLACK, DN_TEXT_LINES, m_message.c_str()),
        new DnButton(buttonId, {218, 318, 294, 342}, DN_CTL_DEFAULT, DN_FACE, DN_BLACK, ok.c_str()),
    });
    OsWindowRedraw(this);
    Announce(m_message);
}

bool DnSplashBase::Answered() const {
    return AnsweredSince(m_answerMark);
}

// States: 0 not built, 1 following the download, 2 error waiting for an answer, 3 closed. One call
// can pass through several states, so a failure on the first call builds the window and replaces
// it with the error at once.
u32 DnSplashPatchWindow::Update(u32 status, const FcStatusRecord& record) {
    if (state == 0) {
        const std::u16string connecting = Row(14);
        AddControls({
            new DnFilledBox(0, {0, 0, 512, 360}, DN_FACE),
            new DnImage(0, {0, 0, 512, 84}, DN_IMAGE_BANNER),
            new DnImage(0, {26, 100, 486, 236}, *DnPictureImage()),
            new DnPercentBar(kPatchBar, {26, 256, 486, 276}, DN_BAR, DN_BLACK, 0),
            new DnText(kPatchStatus, {26, 288, 486, 308}, DN_BLACK, 0, connecting.c_str()),
            new DnText(kPatchFiles, {26, 312, 486, 332}, DN_BLACK, 0, u""),
        });
        state = 1;
    }
    if (state == 1) {
        Refresh(status, record);
        if (status > FC_STATUS_DONE) {
            ASSERT(status == FC_STATUS_NO_SERVER);
            state = 2;
            ShowError(8, kPatchOk);
        }
    }
    if (state == 2 && Answered())
        state = 3;
    if (state == 3)
        return 0;
    return OsWindowPump(0);
}

void DnSplashPatchWindow::OnCommand(u32 id) {
    if (id == kPatchOk)
        state = 3;
}

void DnSplashPatchWindow::Refresh(u32 status, const FcStatusRecord& record) {
    const DnTrackFigures f = DnTrackUpdate(status, Convert(record));
    const u32 now = ExeTimeGetMs();
    // Redraws at most every 200 ms, except at 100 percent: after a redraw at 1000, a call at 1150
    // returns here. The tracker has already been given the record, so a skipped redraw loses no
    // figures. Unsigned subtraction keeps the interval right when the timer wraps.
    if (m_refreshed && now - m_lastRefresh < 200 && f.percent != 100)
        return;
    // m_lastRefresh stays as it was here, so after a quiet spell the next changed figure shows
    // without a further wait.
    if (m_refreshed && f.key == m_lastKey)
        return;
    m_refreshed = true;
    m_lastRefresh = now;
    m_lastKey = f.key;
    SetValue(kPatchBar, f.percent);
    SetText(kPatchStatus, Line(DnTrackStatusLine(f)).c_str());
    SetText(kPatchFiles, Line(DnTrackFilesLine(f)).c_str());
    OsWindowRedraw(this);
}

// Turns waiting time into a bar position that slows down: each step takes b / 4096 from the time,
// and b grows by about 1/1024 per step. For t = 1, b climbs by 3 from 4000 to 4096 in 32 steps,
// the 33rd takes the last millisecond, and the result is 33 unless DN_PROGRESS_FULL stops it
// earlier. The loop test keeps a from going negative, and i64 holds a * 4096 for any u32 time.
u32 DnConnectSteps(u32 t) {
    i64 a = t, b = 4000;
    u32 i = 0;
    if (a * 4096 / 4000 < 1)
        return 0;
    do {
        a -= b / 4096;
        b += b / 1024;
        ++i;
    } while (i != DN_PROGRESS_FULL && a * 4096 / b != 0);
    return i;
}

void DnSplashInstallWindow::Location() {
    ClearControls();
    const std::u16string change = Row(12), ok = Row(13);
    const char16_t* folder = DnInstallFolderBuffer();
    AddControls({
        new DnFilledBox(0, {0, 0, 512, 360}, DN_FACE),
        new DnImage(0, {0, 0, 512, 84}, DN_IMAGE_BANNER),
        new DnImage(0, {26, 100, 486, 236}, *DnPictureImage()),
        new DnText(0, {26, 256, 486, 300}, DN_BLACK, DN_TEXT_LINES, folder),
        new DnButton(kInstallChange, {140, 318, 240, 342}, DN_CTL_TAB_STOP, DN_FACE, DN_BLACK,
                     change.c_str()),
        new DnButton(kInstallConfirm, {272, 318, 372, 342}, DN_CTL_DEFAULT | DN_CTL_TAB_STOP,
                     DN_FACE, DN_BLACK, ok.c_str()),
    });
    state = 2;
    // A fresh mark for each showing, so the line that confirmed a rejected folder does not also
    // confirm the next one.
    m_answerMark = s_answers.load();
    OsWindowRedraw(this);
    Announce(u"Install to " + std::u16string(folder) + u"?");
}

void DnSplashInstallWindow::Downloading() {
    ClearControls();
    const std::u16string text = Row(16);
    AddControls({
        new DnFilledBox(0, {0, 0, 512, 360}, DN_FACE),
        new DnImage(0, {0, 0, 512, 84}, DN_IMAGE_BANNER),
        new DnBar(kInstallBar, {26, 256, 486, 276}, DN_BAR, 0),
        new DnText(0, {26, 288, 486, 308}, DN_BLACK, 0, text.c_str()),
    });
    // No real position equals this value, so the first progress figure is drawn even when it is 0.
    m_bar = ~0u;
    state = 4;
}

// Keeps the connecting phase visible: the bar creeps for at least 750 ms, then stands full for 500
// ms before this returns true. If the connection is there after 200 ms and calls come often, the
// result turns true at about 1250 ms.
bool DnSplashInstallWindow::Connecting(bool connected) {
    const u32 now = ExeTimeGetMs();
    if (!m_started) {
        m_started = true;
        m_t0 = now;
    }
    u32 bar;
    if (!connected || now - m_t0 < 750) {
        bar = DnConnectSteps(now - m_t0);
    } else {
        if (!m_connected) {
            m_connected = true;
            m_t1 = now;
            AddControls({new DnText(kInstallElapsed, {26, 312, 486, 332}, DN_BLACK, 0, u"")});
        }
        bar = DN_PROGRESS_FULL;
        char16_t text[32];
        StrPrintfW(text, 32, u"%u", (now - m_t1) / 2);
        SetText(kInstallElapsed, text);
        OsWindowRedraw(this);
    }
    if (bar != m_bar) {
        m_bar = bar;
        SetValue(kInstallBar, bar);
        OsWindowRedraw(this);
    }
    return m_connected && now - m_t1 >= 500;
}

// States: 0 not built, 1 connecting, 2 asking for the folder, 3 folder confirmed but not
// validated, 4 downloading, 5 download error, 6 install error, 7 closed. A rejected folder leads
// from 3 back to 2.
u32 DnSplashInstallWindow::Update(u32 status, const FcStatusRecord& record) {
    if (state == 0) {
        const std::u16string text = Row(15);
        AddControls({
            new DnFilledBox(0, {0, 0, 512, 360}, DN_FACE),
            new DnImage(0, {0, 0, 512, 84}, DN_IMAGE_BANNER),
            new DnBar(kInstallBar, {26, 256, 486, 276}, DN_BAR, 0),
            new DnText(0, {26, 288, 486, 308}, DN_BLACK, 0, text.c_str()),
        });
        state = 1;
    }
    // Only states 1 and 4 react to a failure, so one that arrives during the folder question does
    // not replace it.
    if ((state == 1 || state == 4) && status > FC_STATUS_DONE) {
        state = 5;
        ShowError(8, kInstallOk);
    } else if (state == 1) {
        if (Connecting(status == 2 || status == 3)) {
            if (DnHasInstalledProgram())
                Downloading();
            else
                Location();
        }
    } else if (state == 3) {
        char16_t* folder = DnInstallFolderBuffer();
        if (InValidateInstallFolder(0, OS_MAX_PATH, folder))
            Downloading();
        else
            Location();
    } else if (state == 4) {
        const DnTrackFigures f = DnTrackUpdate(status, Convert(record));
        if (f.progress != m_bar) {
            m_bar = f.progress;
            SetValue(kInstallBar, m_bar);
            OsWindowRedraw(this);
        }
    }
    // Headless, the terminal confirms the folder or closes an error.
    if (state == 2 && Answered())
        state = 3;
    if ((state == 5 || state == 6) && Answered())
        state = 7;
    if (state == 7)
        return 0;
    return OsWindowPump(0);
}

void DnSplashInstallWindow::OnCommand(u32 id) {
    if (id == kInstallChange && state == 2) {
        // Location runs again to show the new folder and take a new mark; when the chooser returns
        // false the question stays as it is.
        if (InChooseInstallFolder(OS_MAX_PATH, DnInstallFolderBuffer()))
            Location();
    } else if (id == kInstallConfirm && state == 2) {
        state = 3;
    } else if (id == kInstallOk && (state == 5 || state == 6)) {
        state = 7;
    }
}

void DnSplashInstallWindow::InstallFailed() {
    state = 6;
    ShowError(9, kInstallOk);
}
