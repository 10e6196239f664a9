/*
 * Routes each window message to the procedure of the back end that owns the window. While a
 * creator is set, the first message from an unknown window records its owner in the map, and later
 * messages find it there until DxWindowForget drops the entry.
 */
#include "Engine/Dx8/DxWindow.h"

#include <map>

namespace {

const DxImeLayer* s_ime = nullptr;
DxOverlayKeys s_overlayKeys{};
DxBackEndProc s_procs[4] = {};
u32 s_creator = 0;
std::map<PlatWnd, u32>& Owners() {
    static std::map<PlatWnd, u32> s_owners;
    return s_owners;
}

}  // namespace

const DxImeLayer* DxImeGet() {
    return s_ime;
}

void DxImeSet(const DxImeLayer* layer) {
    s_ime = layer;
}

DxOverlayKeys* DxOverlayKeysGet() {
    return &s_overlayKeys;
}

void DxWindowRegisterProc(u32 backEnd, DxBackEndProc proc) {
    ASSERT(backEnd == GR_BACKEND_DX8 || backEnd == GR_BACKEND_DX9);
    s_procs[backEnd] = proc;
}

void DxWindowSetCreator(u32 backEnd) {
    s_creator = backEnd;
}

void DxWindowForget(PlatWnd wnd) {
    Owners().erase(wnd);
}

intptr_t DxWindowClassProc(PlatWnd wnd, u32 msg, uintptr_t wParam, intptr_t lParam) {
    auto& owners = Owners();
    auto it = owners.find(wnd);
    u32 backEnd = 0;
    if (it != owners.end()) {
        backEnd = it->second;
    } else if (s_creator) {
        backEnd = s_creator;
        owners[wnd] = backEnd;
    }
    // Back end 0 means no owner, so s_procs[0] is never called.
    if (!backEnd || !s_procs[backEnd])
        return PlatDefWindowProc(wnd, msg, wParam, lParam);
    return s_procs[backEnd](wnd, msg, wParam, lParam);
}
