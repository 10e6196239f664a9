#include "Ui/Dialogs/DlgCustomize.h"

u32 DlgCustomizeProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return FrFrameDefProc(msg, wparam, lparam);
}
