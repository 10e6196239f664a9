#pragma once
// The skill-capture dialog's frame procedure (window kind 43): it routes
// the framework's messages to the skills windows' handlers and turns a
// skill unlocked while the dialog is open into an unlocked list entry.
#include "Base/rtl/Types.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Frame/Fr.h"

enum : u32 {
    GM_SK_CAPTURE_UNLOCKED = 0x10000051,  // {skill, 0, 0xFFFFFFFF}
    GM_SK_CAPTURE_ENDED = 0x10000053,
};
constexpr u32 GM_SK_CAPTURE_LIST = 3;  // child: the skill list
// Class messages of the skill list.
enum : u32 {
    GM_SK_LIST_ADD = 65,     // wparam: const GmSkListEntry*
    GM_SK_LIST_REMOVE = 66,  // wparam: skill
    GM_SK_LIST_COUNT = 69,   // wparam: skill; lparam: u32* the number of its entries
};
constexpr u32 GM_SK_STATE_LOCKED = 0, GM_SK_STATE_UNLOCKED = 3;

struct GmSkListEntry {
    u32 skill;
    u32 state;
};

// The dialog's controller: its frame.
struct GmSkCapture : CtlObject {};

// The dialog's handlers; the defaults are the dialog's own (GmSkCaptureDialog.h).
struct GmSkCaptureHandlers {
    void (*onAttach)(GmSkCapture* capture, FrParam record);
    void (*onQueryClose)(GmSkCapture* capture);
    void (*onChildNotify)(GmSkCapture* capture, const FrNotifyRecord* note);
    void (*onResized)(GmSkCapture* capture, const FrSizeRecord* size);
    void (*refresh)(GmSkCapture* capture);
};
const GmSkCaptureHandlers* GmSkCaptureDefaultHandlers();
void GmSkCaptureSetHandlers(const GmSkCaptureHandlers* h);  // null: the defaults
const GmSkCaptureHandlers* GmSkCaptureHandlersInUse();

// Bound to the frame's instance slot at attach; a second one is fatal.
GmSkCapture* GmSkCaptureCreate(const FrMessage* msg);
// Fatal without a controller.
GmSkCapture* GmSkCaptureGet(const FrMessage* msg);
void GmSkCaptureOnSkillUnlocked(GmSkCapture* capture, const u32* payload);

u32 GmSkCaptureProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
