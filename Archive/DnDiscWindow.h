#pragma once
// The disc installation's window: the splash picture, the overall progress
// and, while a disc is wanted, the request with an OK button.
#include "Archive/DnDisc.h"
#include "Archive/DnDlg.h"

class DnDiscWindow : public DnDlg {
public:
    static constexpr u32 kOk = 1;
    static constexpr u32 kBar = 2;

    DnDiscWindow();
    // 1 when OK was pressed or a device arrived, 0 when the window is gone.
    u32 Prompt(u32 disc);
    void SetRange(u64 copied, u64 discBytes, u64 totalBytes);
    // 0 when the window is gone.
    u32 SetPercent(u32 percent);

    void OnDevice() override { m_retry = true; }
    void OnCommand(u32 id) override {
        if (id == kOk)
            m_ok = true;
    }

private:
    void InstallLayout();
    void PromptLayout(u32 disc);
    bool m_ok = false;
    bool m_retry = false;
    u32 m_percent = 0;
};

// The disc installer's window table over DnDiscWindow.
const DnDiscUi* DnDiscWindowUi();
