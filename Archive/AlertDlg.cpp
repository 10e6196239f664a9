/*
 * Shows a modal message or a yes/no question and lets the user open a web page from it. Each call
 * builds an AlertWindow, fills it with controls and pumps window events until a button closes it
 * or the pump stops. The device callbacks and the test hook are shared by all windows.
 */
#include "Archive/AlertDlg.h"

#include "Base/os/OsStr.h"
#include "Base/os/OsUrl.h"

namespace {

constexpr u32 kWidth = 600, kHeight = 200;
constexpr u32 kLink = 0xFF003399, kLinkHover = 0xFFFF3300;
constexpr u32 kLinkId = 1, kFirstButton = 2, kSecondButton = 3;
constexpr u32 kRowYes = 53, kRowNo = 54, kRowOk = 55;

AlertDevice s_device{};
void (*s_hook)(AlertDlg*) = nullptr;

class AlertWindow : public AlertDlg {
public:
    explicit AlertWindow(u32 webPage) : m_webPage(webPage) {}
    void OnCommand(u32 id) override {
        if (id == kLinkId) {
            // A null exists or minimise skips this step, while a null isMinimised counts as not
            // minimised. The link leaves the window open, so the question still waits for its
            // answer.
            if (s_device.exists && s_device.exists() && s_device.minimise &&
                !(s_device.isMinimised && s_device.isMinimised()))
                s_device.minimise();
            OsUrlOpen(m_webPage);
            return;
        }
        if (id == kFirstButton || id == kSecondButton) {
            answer = id == kFirstButton ? 1 : 0;
            finished = true;
            OsWindowClose(this);
        }
    }
    void Run() {
        while (!finished) {
            // The hook runs before the pump and may press a button itself, so finished is tested
            // again before the closed window is pumped.
            if (s_hook)
                s_hook(this);
            if (finished || !OsWindowPump(1))
                break;
        }
    }
    u32 answer = 0;
    bool finished = false;

private:
    u32 m_webPage;
};

std::u16string Address(u32 webPage) {
    char address[260];
    OsUrlGet(webPage, sizeof(address), address);
    return OsUtf8ToWide(address);
}

}  // namespace

void AlertSetDevice(const AlertDevice* device) {
    // The struct is copied, so the caller's may go away; null empties all three members.
    s_device = device ? *device : AlertDevice{};
}

void AlertSetTestHook(void (*hook)(AlertDlg* window)) {
    s_hook = hook;
}

void AlertShowMessage(const char16_t* message, u32 webPage) {
    // Held in a local so that the pointer given to the link stays valid until the window is
    // destroyed.
    const std::u16string address = Address(webPage);
    const std::u16string ok = DnTextRow(kRowOk);
    AlertWindow w(webPage);
    w.Create(DnTextRowUtf8(DN_ROW_PRODUCT).c_str(), kWidth, kHeight, 0);
    w.AddControls({
        new DnFilledBox(0, {0, 0, 600, 200}, DN_FACE),
        new DnText(0, {16, 16, 584, 128}, DN_BLACK, DN_TEXT_LINES, message ? message : u""),
        new DnButton(kFirstButton, {262, 167, 338, 190}, DN_CTL_DEFAULT, DN_FACE, DN_BLACK,
                     ok.c_str()),
        new DnLink(kLinkId, {16, 128, 584, 144}, kLink, kLinkHover, 0, address.c_str()),
    });
    w.Run();
    w.Destroy();
}

u32 AlertAskYesNo(const char16_t* first, const char16_t* second, u32 webPage) {
    const std::u16string address = Address(webPage);
    const std::u16string yes = DnTextRow(kRowYes), no = DnTextRow(kRowNo);
    AlertWindow w(webPage);
    w.Create(DnTextRowUtf8(DN_ROW_PRODUCT).c_str(), kWidth, kHeight, 0);
    // Both buttons are 76 wide with a gap of 8, 220 to 296 and 304 to 380, which centres the pair
    // on 300, half of kWidth.
    w.AddControls({
        new DnFilledBox(0, {0, 0, 600, 200}, DN_FACE),
        new DnText(0, {16, 16, 584, 96}, DN_BLACK, DN_TEXT_LINES, first ? first : u""),
        new DnText(0, {16, 128, 584, 144}, DN_BLACK, DN_TEXT_LINES, second ? second : u""),
        new DnButton(kFirstButton, {220, 167, 296, 190}, DN_CTL_DEFAULT, DN_FACE, DN_BLACK,
                     yes.c_str()),
        new DnButton(kSecondButton, {304, 167, 380, 190}, 0, DN_FACE, DN_BLACK, no.c_str()),
        new DnLink(kLinkId, {16, 96, 584, 128}, kLink, kLinkHover, DN_TEXT_LINES, address.c_str()),
    });
    w.Run();
    const u32 answer = w.finished ? w.answer : 0;
    w.Destroy();
    return answer;
}
