/*
 * Shows the progress of a disc installation in one dialog window and asks there for the next disc.
 * The installer reaches it through a table of plain functions, whose void pointer is the window
 * itself. A request replaces the progress layout and puts it back before it returns; the percent
 * is kept outside the bar, so it survives the change.
 */
#include "Archive/DnDiscWindow.h"

#include <string>

#include "Archive/InInstall.h"
#include "Base/os/OsStr.h"
#include "Base/rtl/Str.h"
#include "Platform/PlatThread.h"

namespace {

constexpr u32 kWidth = 512, kHeight = 360;
constexpr u32 kRowInstalling = 24, kRowInsert = 25, kRowVirus = 26;

// The cast is valid because create hands out a DnDiscWindow pointer, not one to a base class.
DnDiscWindow* W(void* window) {
    return static_cast<DnDiscWindow*>(window);
}

const DnDiscUi kUi = {
    []() -> void* { return new DnDiscWindow; },
    [](void* w, u32 disc) { return W(w)->Prompt(disc); },
    [](void* w, u64 copied, u64 disc, u64 total) { W(w)->SetRange(copied, disc, total); },
    [](void* w, u32 percent) { return W(w)->SetPercent(percent); },
    [](void* w) { delete W(w); },
};

}  // namespace

DnDiscWindow::DnDiscWindow() {
    Create(OsWideToUtf8(InGetProductName()).c_str(), kWidth, kHeight, 1);
    InstallLayout();
}

void DnDiscWindow::InstallLayout() {
    ClearControls();
    const std::u16string virus = DnTextRow(kRowVirus), installing = DnTextRow(kRowInstalling);
    // Controls draw in list order, so the full-size box comes first; later it would cover the
    // rest.
    AddControls({new DnFilledBox(0, {0, 0, i32(kWidth), i32(kHeight)}, DN_FACE),
                 new DnImage(0, {26, 20, 486, 156}, *DnPictureImage()),
                 new DnText(0, {26, 180, 486, 220}, DN_BLACK, DN_TEXT_CENTER | DN_TEXT_LINES,
                            virus.c_str()),
                 new DnText(0, {26, 250, 486, 270}, DN_BLACK, DN_TEXT_BOLD, installing.c_str()),
                 new DnPercentBar(kBar, {26, 280, 486, 300}, DN_BAR, DN_WHITE, m_percent)});
    MarkDirty();
    OsWindowRedraw(this);
}

void DnDiscWindow::PromptLayout(u32 disc) {
    ClearControls();
    char text[256];
    StrPrintfA(text, sizeof(text), DnTextRowUtf8(kRowInsert).c_str(), disc);
    const std::u16string prompt = OsUtf8ToWide(text), ok = DnTextRow(DN_ROW_OK);
    AddControls({new DnFilledBox(0, {0, 0, i32(kWidth), i32(kHeight)}, DN_FACE),
                 new DnImage(0, {26, 20, 486, 156}, *DnPictureImage()),
                 new DnText(0, {26, 190, 486, 230}, DN_BLACK, DN_TEXT_CENTER | DN_TEXT_LINES,
                            prompt.c_str()),
                 new DnButton(kOk, {206, 280, 306, 304}, DN_CTL_TAB_STOP | DN_CTL_DEFAULT, DN_FACE,
                              DN_BLACK, ok.c_str())});
    MarkDirty();
    OsWindowRedraw(this);
}

u32 DnDiscWindow::Prompt(u32 disc) {
    PromptLayout(disc);
    // Clears an answer left from an earlier request, which would otherwise end this one at once.
    m_ok = m_retry = false;
    u32 answer = 0;
    for (;;) {
        if (m_ok || m_retry) {
            answer = 1;
            break;
        }
        // A closed window ends the wait with 0, even if OK was pressed in the same pump.
        if (!OsWindowPump(0) || !Exists())
            break;
        if (m_ok || m_retry) {
            answer = 1;
            break;
        }
        PlatSleepMs(10);
    }
    if (Exists())
        InstallLayout();
    return answer;
}

void DnDiscWindow::SetRange(u64 copied, u64 discBytes, u64 totalBytes) {
    // Nothing done out of 1 leaves just the share of the discs before.
    SetPercent(DnDiscPercent(0, 1, discBytes, copied, totalBytes));
}

u32 DnDiscWindow::SetPercent(u32 percent) {
    if (!Exists())
        return 0;
    m_percent = percent > 100 ? 100 : percent;
    // The bar exists only in the progress layout, so that layout has to be in place.
    SetValue(kBar, m_percent);
    MarkDirty();
    OsWindowRedraw(this);
    // Pumping here lets the window take a close while the installer is busy; Exists then reports
    // it.
    OsWindowPump(0);
    return Exists();
}

const DnDiscUi* DnDiscWindowUi() {
    return &kUi;
}
