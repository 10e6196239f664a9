// The input-method layer on a real display: SDL editing events become
// compositions while it is on, and only characters after command 0.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Base/os/OsInput.h"
#include "Base/rtl/Mem.h"
#include "Engine/Controls/ImeInput.h"
#include "Platform/PlatDisplay.h"
#include "Platform/PlatIme.h"
#include "Platform/PlatInput.h"
#include "Platform/PlatThread.h"
#include "Platform/PlatWindow.h"

namespace {

// Hands each message to the OS input layer and returns its answer, so the records come from real
// window traffic.
intptr_t GameProc(PlatWnd wnd, uint32_t msg, uintptr_t w, intptr_t l) {
    return OsInputWndMessage(wnd, msg, w, l);
}

// What is kept of a record after its block is freed; text and composing are filled for
// compositions only.
struct Got {
    u32 kind;
    u32 value;
    std::u16string text;
    u32 composing;
};

class ImeReal : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before the display starts, because the language the test expects comes from this
        // locale.
        setenv("LC_ALL", "ja_JP.UTF-8", 1);
        ASSERT_EQ(PlatDisplayStart(true), PlatDisplayKind::Real);
        OsInputTestReset();
        PlatWindowRegisterClass("ImeReal", GameProc);
        wnd = PlatWindowCreateEx("ImeReal", "Ime window", PLAT_WS_OVERLAPPEDWINDOW, 100, 100, 300,
                                 200, 0, nullptr);
        ASSERT_NE(wnd, 0u);
        PlatWindowShow(wnd, PLAT_SW_SHOW);
        ImeInitialize();
        ImeAttachWindow(wnd);
        Pump(100);
        // Drops the records that showing and attaching the window caused.
        got.clear();
    }
    // Undoes SetUp backwards: the layer lets go of the window before it is destroyed, and the
    // display stops last.
    void TearDown() override {
        ImeDetachWindow();
        OsInputTestReset();
        PlatWindowDestroy(wnd);
        PlatDisplayStop();
        unsetenv("LC_ALL");
    }
    // Alternates between pumping messages and draining their records until the time is up, with at
    // least one round. It sleeps only when no message came, so a burst is handled without delay.
    void Pump(uint32_t ms) {
        const uint32_t start = PlatMonotonicMs();
        do {
            u32 quit = 0;
            bool any = false;
            while (OsInputPumpOne(&quit))
                any = true;
            OsInputRecord r;
            while (OsInputNext(&r)) {
                Got g{r.kind, r.value, {}, 0};
                if (void* b = OsInputTakeBlock(r.data)) {
                    if (r.kind == OS_INPUT_COMPOSITION) {
                        g.text = reinterpret_cast<const char16_t*>(static_cast<u8*>(b) + 32);
                        g.composing = static_cast<u32*>(b)[3];
                    }
                    // Blocks of other kinds are freed too, though nothing is read from them.
                    MemFree(b);
                }
                got.push_back(g);
            }
            if (!any)
                PlatSleepMs(5);
        } while (PlatMonotonicMs() - start < ms);
    }
    std::vector<Got> Of(u32 kind) const {
        std::vector<Got> out;
        for (const Got& g : got)
            if (g.kind == kind)
                out.push_back(g);
        return out;
    }
    PlatWnd wnd = 0;
    std::vector<Got> got;
};

TEST_F(ImeReal, EditingBecomesCompositionsUntilCommandZero) {
    EXPECT_EQ(ImeLanguageKind(), u32(IME_LANG_JAPANESE));
    ImeCommand(1, 0, 0);
    ImeSetText(u"ab", 3);
    // The caret stands behind "ab", so the composition is appended.
    ImeSetSelection(2, 2, 2);
    PlatImeTestPushEditing(wnd, "\u304b\u306a", 1, 0);
    // The pushed event arrives through the display's queue, so it needs time. Several updates may
    // come, and the last one counts.
    Pump(150);
    auto comps = Of(OS_INPUT_COMPOSITION);
    ASSERT_FALSE(comps.empty());
    EXPECT_EQ(comps.back().text, u"ab\u304b\u306a");
    EXPECT_EQ(comps.back().composing, 1u);

    // Off: the open composition goes, editing no longer composes, typed
    // text still comes as characters.
    ImeCommand(0, 0, 0);
    Pump(100);
    // Whatever closing the open composition gave is dropped, so only records made while the method
    // is off are judged.
    got.clear();
    PlatImeTestPushEditing(wnd, "x", 1, 0);
    // Pushed behind the editing event, so its arrival shows that the pump ran long enough for a
    // composition to have appeared.
    PlatImeTestPushText(wnd, "q");
    Pump(150);
    EXPECT_TRUE(Of(OS_INPUT_COMPOSITION).empty());
    const auto chars = Of(OS_INPUT_CHAR);
    ASSERT_FALSE(chars.empty());
    EXPECT_EQ(chars.back().value, u32(u'q'));
}

}  // namespace
