// The skill-capture dialog's frame procedure.
#include "Ui/Game/GmSkCapture.h"

#include <new>

#include "Text/ConstTables.h"
#include "Ui/Game/GmSkCaptureDialog.h"

namespace {

// Routes the dialog frame's messages to a replaceable table of handler functions, which starts out
// as the dialog's own. Attach binds a controller to the frame's instance slot, later messages
// fetch it from there, and detach destroys it. The unlock message is worked out here on the list
// child instead, and the table only gets a refresh at the end. Handlers may destroy frames, so a
// frame is tested for validity before it is used again.
const GmSkCaptureHandlers* s_h = GmSkCaptureDialogHandlers();

const GmSkCaptureHandlers& H() {
    return *s_h;
}

// Each message is acted on first, then passed down the chain.
void Act(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_QUERY_CLOSE:
        (void)lparam;  // the close is not vetoed
        H().onQueryClose(GmSkCaptureGet(msg));
        return;
    case FR_MSG_ATTACH: {
        GmSkCapture* capture = GmSkCaptureCreate(msg);
        // The parameter points to a record whose first word is handed on; without a record the
        // handler gets 0.
        H().onAttach(capture, wparam ? *reinterpret_cast<const FrParam*>(wparam) : 0);
        if (!FrFrameIsValid(msg->frame))
            return;
        FrFrameSubscribe(msg->frame, GM_SK_CAPTURE_UNLOCKED);
        FrFrameSubscribe(msg->frame, GM_SK_CAPTURE_ENDED);
        return;
    }
    case FR_MSG_DETACH: CtlInstanceDestroyObject<GmSkCapture>(msg); return;
    case FR_MSG_CHILD_NOTIFY:
        if (wparam)
            H().onChildNotify(GmSkCaptureGet(msg), reinterpret_cast<const FrNotifyRecord*>(wparam));
        return;
    case FR_MSG_RESIZED:
        if (wparam)
            H().onResized(GmSkCaptureGet(msg), reinterpret_cast<const FrSizeRecord*>(wparam));
        return;
    case GM_SK_CAPTURE_UNLOCKED:
        if (wparam)
            GmSkCaptureOnSkillUnlocked(GmSkCaptureGet(msg), reinterpret_cast<const u32*>(wparam));
        return;
    case GM_SK_CAPTURE_ENDED: FrFrameDestroy(msg->frame); return;
    default: return;
    }
}

}  // namespace

const GmSkCaptureHandlers* GmSkCaptureDefaultHandlers() {
    return GmSkCaptureDialogHandlers();
}

void GmSkCaptureSetHandlers(const GmSkCaptureHandlers* h) {
    // Only the pointer is kept, so a caller's table must outlive its use here.
    s_h = h ? h : GmSkCaptureDialogHandlers();
}

const GmSkCaptureHandlers* GmSkCaptureHandlersInUse() {
    return s_h;
}

GmSkCapture* GmSkCaptureCreate(const FrMessage* msg) {
    if (*msg->instance)
        AssertFatal("", "GmSkCapture", 30);
    void* block = MemAlloc(sizeof(GmSkCapture), 0, "GmSkCapture", 31);
    auto* capture = new (block) GmSkCapture();
    *msg->instance = capture;
    // The bound object's first word is its frame.
    *reinterpret_cast<FrHandle*>(capture) = msg->frame;
    return capture;
}

GmSkCapture* GmSkCaptureGet(const FrMessage* msg) {
    return CtlInstanceGet<GmSkCapture>(msg);
}

void GmSkCaptureOnSkillUnlocked(GmSkCapture* capture, const u32* payload) {
    const FrHandle frame = capture->Frame();
    const FrHandle list = FrFrameGetChild(frame, GM_SK_CAPTURE_LIST);
    if (!list)
        return;
    const u32 skill = payload[0];
    // The id is the server's: the list holds only skills of the table.
    if (skill == 0 || skill >= CONST_SKILL_COUNT)
        return;
    // Starts at 0 so that a list that leaves it unwritten counts as not holding the skill; a skill
    // that was not offered is thus not added.
    u32 count = 0;
    FrFrameSend(list, GM_SK_LIST_COUNT, skill, FrParam(&count));
    if (count == 0 || !FrFrameIsValid(list))
        return;
    // The entry is replaced rather than changed in place: a listed {25, 0} goes out and {25, 3}
    // comes in.
    FrFrameSend(list, GM_SK_LIST_REMOVE, skill, 0);
    if (!FrFrameIsValid(list))
        return;
    const GmSkListEntry entry{skill, GM_SK_STATE_UNLOCKED};
    FrFrameSend(list, GM_SK_LIST_ADD, FrParam(&entry), 0);
    if (FrFrameIsValid(frame))
        H().refresh(capture);
}

u32 GmSkCaptureProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    Act(msg, wparam, lparam);
    // A frame that died in Act must not reach the default procedure; its handle was copied
    // beforehand for this test.
    if (frame && !FrFrameIsValid(frame))
        return 0;
    return FrFrameDefProc(msg, wparam, lparam);
}
