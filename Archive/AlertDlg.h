#pragma once
// Message and question windows for problems the game's own interface cannot
// show (a graphics device that will not start): modal, on the calling
// thread, each with a link to a web page that explains the problem.
#include "Archive/DnDlg.h"
#include "Base/rtl/Types.h"

// The alert build of the dialog: buttons follow the mouse, links draw
// underlined, device records are ignored.
class AlertDlg : public DnDlg {
public:
    AlertDlg() : DnDlg(true) {}
};

// The game's graphics window, minimised before a web page opens. Members
// may be null; the default is no device.
struct AlertDevice {
    u32 (*exists)();
    u32 (*isMinimised)();
    void (*minimise)();
};
void AlertSetDevice(const AlertDevice* device);

void AlertShowMessage(const char16_t* message, u32 webPage);
// 1 for Yes, 0 for No or a window that went away.
u32 AlertAskYesNo(const char16_t* first, const char16_t* second, u32 webPage);

// Test hook: called on each pass of the modal loop with the open window
// (null: none), so tests can feed it input.
void AlertSetTestHook(void (*hook)(AlertDlg* window));
