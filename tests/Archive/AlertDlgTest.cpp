/*
 * Plays scripted input into the modal alert dialogs and checks their answers, the drawn pixels and
 * the order of outside effects. A test fills Script::passes and opens a dialog; the hook then
 * posts one entry on each pass, while the fake device and URL launcher append to Script::events.
 * This state is static and outlives a dialog, so the fixture resets it before each test, and a
 * test that opens another dialog first sets pass back to 0.
 */
#include "Archive/AlertDlg.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Base/os/OsUrl.h"

namespace {

struct Script {
    static inline std::vector<std::vector<PlatMsg>> passes;  // posted pass by pass
    static inline u32 pass = 0;
    static inline std::vector<std::string> events;
    static inline bool minimised = false;
    static inline std::function<void(AlertDlg*)> inspect;

    static void Hook(AlertDlg* w) {
        const PlatWnd wnd = OsWindowHandle(w);
        // Runs before any scripted input is posted, so the controls and pixels can be examined
        // while the dialog is still open.
        if (inspect && pass == 0)
            inspect(w);
        if (pass < passes.size()) {
            for (const PlatMsg& m : passes[pass])
                PlatPostMessage(wnd, m.msg, m.wParam, m.lParam);
        } else if (pass > 200) {
            PlatPostMessage(wnd, PLAT_WM_CLOSE, 0, 0);  // never hang a failing test
        }
        // Something for the waiting pump to take on every pass.
        PlatPostMessage(wnd, 0x0400, 0, 0);
        // Counts hook calls, so once the dialog returns it tells how long the dialog ran: a script
        // whose first entry ends it leaves a small number, the forced close one above 200.
        ++pass;
    }
};

// Packs y above the low 16 bits and x into them, so (340, 178) becomes 0x00B20154; x must stay
// within 0 to 65535 or it would spill into y.
PlatMsg Click(i32 x, i32 y, bool down) {
    return PlatMsg{0, down ? 0x201u : 0x202u, down ? 1u : 0u, intptr_t((y << 16) | x)};
}

// Key messages carry the scan code of the key's position.
PlatMsg KeyMsg(u32 vk, u32 scan, bool down) {
    // Enter pressed gives 0x001C0001; its release also sets bits 30 and 31, giving 0xC01C0001.
    return PlatMsg{0, down ? 0x100u : 0x101u, vk,
                   intptr_t((scan << 16) | 1 | (down ? 0 : 0xC0000000u))};
}
const PlatMsg kEnterDown = KeyMsg(0x0D, 0x1C, true), kEnterUp = KeyMsg(0x0D, 0x1C, false);
const PlatMsg kTabDown = KeyMsg(0x09, 0x0F, true);

// The minimise callback only logs and leaves Script::minimised alone, so using the link twice in
// one dialog logs it twice.
const AlertDevice kDevice{
    [] { return 1u; },
    [] { return Script::minimised ? 1u : 0u; },
    [] { Script::events.push_back("minimise"); },
};

class Alert : public ::testing::Test {
protected:
    void SetUp() override {
        Script::passes.clear();
        Script::pass = 0;
        Script::events.clear();
        Script::minimised = false;
        Script::inspect = nullptr;
        DnSetTextRows([](u32 row) -> const char* {
            switch (row) {
            case 52: return "Korvanthel";
            case 53: return "Yes";
            case 54: return "No";
            case 55: return "OK";
            default: return nullptr;
            }
        });
        OsUrlSetLanguage(0);
        // Logs the last argument and reports success, so no browser is started.
        OsUrlSetLauncher([](const std::vector<std::string>& argv) {
            Script::events.push_back("open " + argv.back());
            return true;
        });
        AlertSetDevice(&kDevice);
        AlertSetTestHook(Script::Hook);
    }
    void TearDown() override {
        AlertSetTestHook(nullptr);
        AlertSetDevice(nullptr);
        OsUrlSetLauncher(nullptr);
        DnSetTextRows(nullptr);
        EXPECT_EQ(OsWindowPump(0), 0u);  // nothing left behind
    }
};

TEST_F(Alert, QuestionAnswersByButtonKeyOrClose) {
    // Enter at once: the default button, Yes.
    Script::passes = {{kEnterDown, kEnterUp}};
    EXPECT_EQ(AlertAskYesNo(u"Start anyway?", u"The device is old.", 18), 1u);
    EXPECT_LT(Script::pass, 10u);
    // A click on No.
    Script::pass = 0;
    Script::passes = {{Click(340, 178, true), Click(340, 178, false)}};
    EXPECT_EQ(AlertAskYesNo(u"a", u"b", 18), 0u);
    // Tab to No, then Enter.
    Script::pass = 0;
    Script::passes = {{kTabDown, kEnterDown, kEnterUp}};
    EXPECT_EQ(AlertAskYesNo(u"a", u"b", 18), 0u);
    // The window closed by the system: No.
    Script::pass = 0;
    Script::passes = {{PlatMsg{0, PLAT_WM_CLOSE, 0, 0}}};
    EXPECT_EQ(AlertAskYesNo(u"a", u"b", 18), 0u);
    EXPECT_TRUE(Script::events.empty());
}

TEST_F(Alert, TheLinkOpensItsPageAndTheWindowStays) {
    char address[260];
    OsUrlGet(18, sizeof(address), address);
    // Click the link: the game window is minimised first, the page opens,
    // the window stays; then Tab and Enter reach the link from the keyboard,
    // and a click on OK ends it.
    Script::passes = {
        {Click(20, 132, true), Click(20, 132, false)},
        {},
        {kTabDown, kEnterDown, kEnterUp},
        {},
        {},
        {Click(300, 178, true), Click(300, 178, false)},
    };
    AlertShowMessage(u"The graphics device could not start.", 18);
    const std::vector<std::string> expected{"minimise", std::string("open ") + address, "minimise",
                                            std::string("open ") + address};
    EXPECT_EQ(Script::events, expected);
    // The click on OK is the sixth entry, so a window closed early by the link would leave a
    // smaller count.
    EXPECT_GE(Script::pass, 6u);

    // Already minimised: only the page opens.
    Script::events.clear();
    Script::pass = 0;
    Script::minimised = true;
    Script::passes = {{Click(20, 132, true), Click(20, 132, false)},
                      {Click(300, 178, true), Click(300, 178, false)}};
    AlertShowMessage(u"x", 18);
    EXPECT_EQ(Script::events, std::vector<std::string>{std::string("open ") + address});
}

TEST_F(Alert, AnEmptyMessageStillShowsTheButtonAndTheLink) {
    Script::inspect = [](AlertDlg* w) {
        EXPECT_EQ(OsWindowHasCloseBox(w), 0u);
        DnCtl* ok = w->FindById(2);
        DnCtl* link = w->FindById(1);
        // A failed ASSERT leaves only this lambda; the dialog goes on and the hook still posts the
        // Enter.
        ASSERT_TRUE(ok && link);
        EXPECT_EQ(std::u16string(ok->Text()), u"OK");
        EXPECT_NE(std::u16string(link->Text()), u"");
        OsWindowRedraw(w);
        u32 width, height;
        const u8* px = OsWindowPixels(w, &width, &height);
        ASSERT_TRUE(px);
        EXPECT_EQ(width, 600u);
        EXPECT_EQ(height, 200u);
        auto count = [&](i32 l, i32 t, i32 r, i32 b, u32 rgb) {
            int n = 0;
            for (i32 y = t; y < b; ++y)
                for (i32 x = l; x < r; ++x) {
                    // Three bytes a pixel, rows without padding, lowest colour byte first: pixel
                    // (16, 128) starts at (128 * 600 + 16) * 3 = 230448, and 0x003399 is stored as
                    // 99 33 00.
                    const u8* p = px + (size_t(y) * width + x) * 3;
                    n += u32(p[0] | (p[1] << 8) | (p[2] << 16)) == rgb;
                }
            return n;
        };
        EXPECT_EQ(count(16, 16, 584, 128, 0x000000), 0);  // no message text
        // This band holds the point (20, 132) that the link test clicks.
        EXPECT_GT(count(16, 128, 584, 144, 0x003399), 20);  // the address
        EXPECT_GT(count(262, 167, 338, 190, 0x000000), 20);  // button frame and label
    };
    Script::passes = {{kEnterDown, kEnterUp}};
    AlertShowMessage(u"", 18);
    EXPECT_LT(Script::pass, 10u);
}

}  // namespace
