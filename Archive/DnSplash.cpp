// The splash, repair and error windows of the patch step. There is no screen
// here: a window that waits for its button also writes its message to the
// terminal, where a line (or the end of the input) presses the button.
#include <atomic>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "Archive/DnPatch.h"
#include "Base/os/ExeTimer.h"
#include "Base/os/OsStr.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Platform/PlatThread.h"
#include "Text/Const.h"

namespace {

constexpr u32 kWidth = 512, kHeight = 360;
constexpr u32 kBarMax = 4096;
constexpr u32 kText = 0x000000;
constexpr u32 kBarColour = 0x1C5FA8;  // blue in the high byte of the BGR triple

// Lines read from the terminal; the end of the input counts as every later one.
std::atomic<u32> s_answers{0};
std::once_flag s_readerStarted;
std::atomic<bool> s_terminal{true};

void StartReader() {
    std::call_once(s_readerStarted, [] {
        std::thread([] {
            std::string line;
            while (std::getline(std::cin, line))
                s_answers.fetch_add(1);
            s_answers.store(0x40000000);
        }).detach();
    });
}

std::u16string Row(u32 row) {
    return OsUtf8ToWide(ConstTxtEmbGet(row));
}

std::u16string Format(u32 row, u32 a, u32 b = 0, u32 c = 0) {
    char text[256];
    StrPrintfA(text, sizeof(text), ConstTxtEmbGet(row), a, b, c);
    return OsUtf8ToWide(text);
}

void PaintRect(u8* pixels, u32 width, u32 height, i32 l, i32 t, i32 r, i32 b, u32 bgr) {
    for (i32 y = t; y < b && y < i32(height); ++y)
        for (i32 x = l; x < r && x < i32(width); ++x) {
            u8* p = pixels + (size_t(y) * width + size_t(x)) * 3;
            p[0] = u8(bgr >> 16);
            p[1] = u8(bgr >> 8);
            p[2] = u8(bgr);
        }
}

class RepairWindow final : public OsWindow {
public:
    RepairWindow() {
        OsWindowCreate(this, DN_PRODUCT_NAME, kWidth, 120, 0);
        OsWindowAddFont(this, 15, 0, 0);
    }
    ~RepairWindow() override { OsWindowDestroy(this); }
    void OnPaint(u8* pixels, u32 width) override {
        const std::u16string text = Row(7);
        OsWindowDrawText(this, {0, kText, {16, 16, i32(kWidth) - 16, 40}, 0, text.c_str(), nullptr});
        PaintRect(pixels, width, 120, 16, 60, 16 + i32(u64(kWidth - 32) * value / kBarMax), 80, kBarColour);
    }
    u32 value = 0;
};
RepairWindow* s_repair = nullptr;

class ErrorWindow final : public OsWindow {
public:
    explicit ErrorWindow(const char16_t* message) : m_message(message) {
        OsWindowCreate(this, DN_PRODUCT_NAME, kWidth, kHeight, 1);
        OsWindowAddFont(this, 15, 0, 0);
    }
    ~ErrorWindow() override { OsWindowDestroy(this); }
    void OnPaint(u8*, u32) override {
        const char16_t* line = m_message.c_str();
        for (i32 y = 40; line && *line && y < 300; y += 20) {
            const char16_t* next = nullptr;
            OsWindowDrawText(this, {0, kText, {24, y, i32(kWidth) - 24, y + 18}, OS_TEXT_WRAP, line,
                                    &next});
            if (next == line)
                break;
            line = next;
        }
        const std::u16string ok = Row(13);
        OsWindowDrawText(this, {0, kText, {220, 310, 292, 334}, OS_TEXT_CENTER, ok.c_str(), nullptr});
    }
    void OnInput(const OsInputRecord& record) override {
        if (record.kind == OS_INPUT_BUTTON_UP || (record.kind == OS_INPUT_KEY_DOWN && record.value == 13))
            pressed = true;
    }
    bool pressed = false;

private:
    std::u16string m_message;
};

void Announce(const std::u16string& message) {
    const std::string text = OsWideToUtf8(message);
    LogPrintfA(1, "%s", text.c_str());
    std::fprintf(stderr, "tolvanir: %s\n[OK: press Enter]\n", text.c_str());
    std::fflush(stderr);
    if (s_terminal.load())
        StartReader();
}

}  // namespace

void DnTestSetTerminalAnswers(bool on) {
    s_terminal.store(on);
}

void DnRepairProgress(u32 step, u32 total) {
    if (step < total) {
        if (!s_repair)
            s_repair = new RepairWindow;
        s_repair->value = u32(u64(step) * kBarMax / total);
        OsWindowRedraw(s_repair);
        OsWindowPump(0);
        return;
    }
    if (s_repair) {
        s_repair->value = kBarMax;
        OsWindowRedraw(s_repair);
        delete s_repair;
        s_repair = nullptr;
    }
}

// Until the dialogs' error window is plugged in.
void DnErrorStandIn(const char16_t* message) {
    ErrorWindow window(message);
    OsWindowRedraw(&window);
    const u32 mark = s_answers.load();
    Announce(message);
    while (OsWindowPump(0) && !window.pressed && s_answers.load() == mark)
        PlatSleepMs(10);
}

DnProgressText DnProgressTexts(u32 phase, u64 bytes, u64 bytesPerSecond, i64 filesLeft) {
    DnProgressText out;
    const u32 kbps = u32((bytesPerSecond + 512) / 1024);
    switch (phase) {
    case 0:
        out.status = Row(14);
        break;
    case 2:
        if (bytes < 1024000)
            out.status = Format(18, u32(bytes / 1024), kbps);
        else
            out.status = Format(17, u32(bytes / 1024000), u32((bytes / 102400) % 10), kbps);
        break;
    case 3:
        out.status = Row(19);
        break;
    case 4:
        out.status = Row(20);
        break;
    case 5:
        out.status = Row(21);
        break;
    default:
        break;
    }
    if (filesLeft >= 0)
        out.files = Format(filesLeft == 1 ? 22 : 23, u32(filesLeft));
    return out;
}

DnSplashBase::~DnSplashBase() {
    if (m_open)
        OsWindowDestroy(this);
}

void DnSplashBase::Open() {
    if (m_open)
        return;
    m_open = true;
    OsWindowCreate(this, DN_PRODUCT_NAME, kWidth, kHeight, 1);
    OsWindowAddFont(this, 15, 0, 0);
    OsWindowAddFont(this, 22, 1, 0);
}

void DnSplashBase::Show(const char16_t* message) {
    m_message = message;
    m_button = true;
    m_answerMark = s_answers.load();
    OsWindowRedraw(this);
    Announce(m_message);
}

void DnSplashBase::Paint(u8* pixels, u32 width) {
    OsWindowDrawText(this, {1, kText, {0, 24, i32(kWidth), 50}, OS_TEXT_CENTER,
                            OsUtf8ToWide(DN_PRODUCT_NAME).c_str(), nullptr});
    if (m_button) {
        const char16_t* line = m_message.c_str();
        for (i32 y = 80; line && *line && y < 300; y += 20) {
            const char16_t* next = nullptr;
            OsWindowDrawText(this, {0, kText, {24, y, i32(kWidth) - 24, y + 18}, OS_TEXT_WRAP, line,
                                    &next});
            if (next == line)
                break;
            line = next;
        }
        const std::u16string ok = Row(13);
        OsWindowDrawText(this, {0, kText, {220, 310, 292, 334}, OS_TEXT_CENTER, ok.c_str(), nullptr});
        return;
    }
    PaintRect(pixels, width, kHeight, 24, 250, 24 + i32(u64(kWidth - 48) * m_bar / kBarMax), 266, kBarColour);
    OsWindowDrawText(this, {0, kText, {24, 280, i32(kWidth) - 24, 298}, 0, m_status.c_str(), nullptr});
    OsWindowDrawText(this, {0, kText, {24, 300, i32(kWidth) - 24, 318}, 0, m_files.c_str(), nullptr});
}

void DnSplashBase::OnInput(const OsInputRecord& record) {
    if (m_button &&
        (record.kind == OS_INPUT_BUTTON_UP || (record.kind == OS_INPUT_KEY_DOWN && record.value == 13)))
        Press();
}

namespace {

// What the tracker shows until the dialogs' tracker is plugged in.
struct Figures {
    u32 percent;
    u32 phase;
    u64 bytes;
    u64 rate;
    i64 filesLeft;
};

u32 s_baseBytes = 0, s_baseTime = 0;

Figures Track(u32 status, const FcStatusRecord& r) {
    Figures f{};
    f.phase = status <= 1 ? 0 : status == FC_STATUS_NO_SERVER ? 5 : 2;
    if (status == 2 || status == 3) {
        f.bytes = u64(u32(r.totalBytes - s_baseBytes));
        const u32 elapsed = ExeTimeGetMs() - s_baseTime;
        f.rate = elapsed ? f.bytes * 1000 / elapsed : 0;
        if (r.filesDone >= r.filesRequested)
            f.phase = r.entriesReleased < r.filesRequested ? 3 : 4;
        f.filesLeft = r.waiting ? -1 : i64(r.filesRequested) - i64(r.entriesReleased);
    } else {
        f.filesLeft = -1;
    }
    f.percent = r.filesRequested ? u32(u64(r.entriesReleased) * 100 / r.filesRequested) : 0;
    if (f.percent > 100)
        f.percent = 100;
    return f;
}

}  // namespace

u32 DnSplashPatchWindow::Update(u32 status, const FcStatusRecord& record) {
    if (state == 0) {
        Open();
        s_baseBytes = record.totalBytes;
        s_baseTime = ExeTimeGetMs();
        m_status = Row(14);
        state = 1;
    }
    if (state == 1) {
        Refresh(status, record);
        if (status > FC_STATUS_DONE) {
            ASSERT(status == FC_STATUS_NO_SERVER);
            state = 2;
            Show(Row(8).c_str());
        }
    }
    if (state == 3)
        return 0;
    if (state == 2 && s_answers.load() != m_answerMark) {
        state = 3;
        return 0;
    }
    return OsWindowPump(0);
}

void DnSplashPatchWindow::Press() {
    if (state == 2)
        state = 3;
}

void DnSplashPatchWindow::Refresh(u32 status, const FcStatusRecord& record) {
    const Figures f = Track(status, record);
    const u32 now = ExeTimeGetMs();
    if (m_refreshed && i32(now - m_lastRefresh) < 200 && f.percent != 100)
        return;
    const u64 key = u64(f.percent) << 48 ^ u64(f.phase) << 44 ^ f.bytes ^ f.rate << 20 ^
                    u64(f.filesLeft);
    if (m_refreshed && key == m_lastKey)
        return;
    m_refreshed = true;
    m_lastRefresh = now;
    m_lastKey = key;
    m_bar = f.percent * kBarMax / 100;
    const DnProgressText t = DnProgressTexts(f.phase, f.bytes, f.rate, f.filesLeft);
    m_status = t.status;
    m_files = t.files;
    OsWindowRedraw(this);
}

u32 DnSplashInstallWindow::Update(u32 status, const FcStatusRecord& record) {
    if (state == 0) {
        Open();
        m_status = Row(15);
        state = 1;
    }
    if (state == 1 || state == 4) {
        if (status > FC_STATUS_DONE) {
            state = 5;
            Show(Row(8).c_str());
        } else if (state == 1) {
            if (!m_started) {
                m_started = true;
                m_t0 = ExeTimeGetMs();
            }
            // The folder is the default one: no folder dialog in this build.
            if ((status == 2 || status == 3) && ExeTimeGetMs() - m_t0 >= 750) {
                state = 4;
                m_status = Row(16);
                OsWindowRedraw(this);
            }
        } else {
            m_bar = record.filesRequested
                        ? u32(u64(record.entriesReleased) * kBarMax / record.filesRequested)
                        : 0;
        }
    }
    if (state == 7)
        return 0;
    if ((state == 5 || state == 6) && s_answers.load() != m_answerMark) {
        state = 7;
        return 0;
    }
    return OsWindowPump(0);
}

void DnSplashInstallWindow::Press() {
    if (state == 5 || state == 6)
        state = 7;
}

void DnSplashInstallWindow::InstallFailed() {
    state = 6;
    Show(Row(9).c_str());
}
