/*
 * Checks the disc window's prompt and its progress bar. Prompt pumps the window and returns only
 * once it is answered, so a subclass plays the user from the idle hook, noting what is on screen
 * before it acts. The fixture supplies the text rows the window shows and withdraws them
 * afterwards.
 */
#include "Archive/DnDiscWindow.h"

#include <gtest/gtest.h>

#include <string>

#include "Archive/InInstall.h"
#include "Base/os/OsStr.h"

namespace {

const char* Rows(u32 row) {
    switch (row) {
    case 13: return "OK";
    case 24: return "Installing data archive...";
    case 25: return "Please insert disc %u.";
    case 26: return "Disable virus scanner if you experience installation issues.";
    default: return nullptr;
    }
}

// The whole text must match, so the prompt is found only with its disc number filled in.
bool Shows(DnDlg& dlg, const char16_t* text) {
    for (DnCtl* c : dlg.Controls())
        if (std::u16string(c->Text()) == text)
            return true;
    return false;
}

// The user, acting while the prompt pumps the window.
struct Scripted : DnDiscWindow {
    enum Act { kPressOk, kInsertDisc, kClose } act = kPressOk;
    int idles = 0;
    bool sawPrompt = false;
    void OnIdle() override {
        DnDiscWindow::OnIdle();
        // Two idle rounds pass without action, which shows that the prompt keeps waiting; the
        // third one acts.
        if (++idles < 3)
            return;  // a few rounds with nothing happening
        // Recorded before acting, because the answer ends the prompt and brings the bar back.
        sawPrompt = Shows(*this, u"Please insert disc 2.") && FindById(kOk) && !FindById(kBar);
        if (act == kPressOk)
            OnCommand(kOk);
        else if (act == kInsertDisc)
            OnDevice();
        else
            OsWindowClose(this);
    }
};

class DnDiscWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        DnSetTextRows(Rows);
        InTestReset();
        InInitialize(nullptr, kInGameGuid);
    }
    void TearDown() override { DnSetTextRows(nullptr); }
};

TEST_F(DnDiscWindowTest, PromptEndsOnOkOrANewDiscAndFailsWhenClosed) {
    for (Scripted::Act act : {Scripted::kPressOk, Scripted::kInsertDisc, Scripted::kClose}) {
        SCOPED_TRACE(int(act));
        Scripted w;
        EXPECT_TRUE(Shows(w, u"Installing data archive..."));
        w.act = act;
        EXPECT_EQ(w.Prompt(2), act == Scripted::kClose ? 0u : 1u);
        EXPECT_TRUE(w.sawPrompt);
        if (act == Scripted::kClose) {
            // Closing is remembered after Prompt returns: the next progress report yields 0.
            EXPECT_EQ(w.SetPercent(50), 0u);  // the merge stops
            continue;
        }
        // The install layout is back, the bar where it was.
        EXPECT_EQ(w.FindById(DnDiscWindow::kOk), nullptr);
        ASSERT_NE(w.FindById(DnDiscWindow::kBar), nullptr);
        EXPECT_EQ(w.SetPercent(140), 1u);
        EXPECT_EQ(w.FindById(DnDiscWindow::kBar)->Value(), 100u);
    }
}

TEST_F(DnDiscWindowTest, RangeStartsTheBarAtTheDiscsBefore) {
    DnDiscWindow w;
    w.SetRange(300, 700, 1000);
    // 300 of 1000 bytes lie on earlier discs, so the bar starts at 30, not 0.
    EXPECT_EQ(w.FindById(DnDiscWindow::kBar)->Value(), 30u);
}

}  // namespace
