// The root's procedure for the options frame (root child 0) and the box
// that asks whether to leave the map or log out (root child 1).
#include "Engine/Frame/FrKey.h"
#include "Text/ConstChar.h"
#include "Engine/Controls/DlgMsg.h"
#include "Ui/Pregame/UiApi.h"
#include "Ui/Pregame/UiGame.h"
#include "Ui/Pregame/UiRoot.h"

namespace {

// Attach registers these three keys and detach removes them with the same flags, so both loops
// must keep walking this one list. A new action also needs a case under FR_MSG_KEY_DOWN, or it
// falls through to the default procedure.
constexpr u32 kActions[] = {UI_ACTION_CUSTOMIZE, UI_ACTION_OPTIONS, UI_ACTION_LEAVE};
constexpr u32 kBroadcasts[] = {UI_MSG_MAP_STARTING, UI_MSG_LEAVE_BOX, UI_MSG_OPTIONS};
constexpr u32 kHotkeyFlags = 4;

const UiRootNeighbours& N() {
    return *UiRootNeighboursInUse();
}

// A child that is not there is skipped, so callers need not check whether the box or the options
// frame is open.
void Destroy(FrHandle root, u32 id) {
    if (const FrHandle child = FrFrameGetChild(root, id))
        FrFrameDestroy(child);
}

void Label(FrHandle box, u32 message, u32 text) {
    FrFrameSend(box, message, reinterpret_cast<FrParam>(TextEncodeId(text)), 0);
}

// Any box already open is destroyed before the new one is created under the same child id, so a
// repeated request replaces the box instead of adding a second.
void LeaveBox(FrHandle root) {
    const u32 mode = UiGetScreenMode();
    if (mode == UI_SCREEN_ACCOUNT_EDIT || mode == UI_SCREEN_LOGIN || mode == UI_SCREEN_LOADING ||
        mode == UI_SCREEN_LEAVING)
        return;
    const bool game = mode == UI_SCREEN_GAME;
    Destroy(root, UI_ROOT_LEAVE_BOX);
    const FrHandle box = N().messageBox(root, UI_ROOT_LEAVE_BOX, game ? 0xD5400 : 0xD5000, TextEncodeId(1145), 0);
    Label(box, DLG_MSG_MSG_LABEL_6, 25);
    // Text 26 moves between labels: in the game it goes on label 2 because label 4 carries 58772,
    // elsewhere it takes label 4 and label 2 is not set.
    if (game) {
        Label(box, DLG_MSG_MSG_LABEL_4, 58772);
        Label(box, DLG_MSG_MSG_LABEL_2, 26);
    } else {
        Label(box, DLG_MSG_MSG_LABEL_4, 26);
    }
}

// The screen mode is read again here because it may have changed while the box was open. Code 11
// leaves from any mode that passes the check; code 9 leaves only from the game and elsewhere just
// closes the box, as code 7 does.
void OnLeaveBox(FrHandle root, const FrNotifyRecord* note) {
    const u32 mode = UiGetScreenMode();
    if (mode == UI_SCREEN_LOGIN || mode == UI_SCREEN_LOADING || mode == UI_SCREEN_LEAVING)
        return;
    const bool game = mode == UI_SCREEN_GAME;
    if (note->code == 11 || (note->code == 9 && game)) {
        FrFrameDestroy(note->sender);
        const u32 toSelection = note->code == 9 ? 1 : 0;
        if (toSelection)
            N().missionInvalidateAccess();
        // The second word is 1 for code 9 and 0 for code 11. The array lives on this stack frame,
        // so a receiver must copy what it wants to keep.
        const u32 payload[2] = {1, toSelection};
        UiNeighboursInUse()->frameBroadcast(UI_MSG_LEAVE, reinterpret_cast<FrParam>(payload), 0);
        Destroy(root, UI_ROOT_OPTIONS);
    } else if (note->code == 7 || note->code == 9) {
        FrFrameDestroy(note->sender);
    }
}

// In the game, customize gives style 0x820 and options gives 32. Outside it customize is ignored
// and options gives 0x420, so every style used has bit 32 set.
void Options(FrHandle root, u32 action) {
    const u32 mode = UiGetScreenMode();
    if (mode == UI_SCREEN_LOADING || mode == UI_SCREEN_NONE)
        return;
    u32 style = 0;
    if (mode == UI_SCREEN_GAME)
        style = action == UI_ACTION_CUSTOMIZE ? 0x820 : 32;
    else if (action == UI_ACTION_CUSTOMIZE)
        return;
    else
        style = 0x420;
    // Either action closes a frame that is already open, whichever style it was created with;
    // switching from one style to the other therefore takes two presses.
    if (const FrHandle open = FrFrameGetChild(root, UI_ROOT_OPTIONS)) {
        FrFrameDestroy(open);
        return;
    }
    u32 position = 0, key = 0;
    // With no key bound to the options action, the frame is created with a null hotkey name.
    const TextWord* hotkey = FrKeyFindKeyForAction(UI_ACTION_OPTIONS, &position, &key) ? ConstKeyName(key) : nullptr;
    UiGameNeighboursInUse()->optionsCreate(root, style, TextEncodeId(1345), hotkey);
    FrFrameApplyForm(root, u"UiOptions");
}

}  // namespace

u32 UiOptionsProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle root = msg->frame;
    switch (msg->id) {
    case FR_MSG_ATTACH:
        for (u32 action : kActions)
            N().addHotkey(root, action, kHotkeyFlags);
        for (u32 id : kBroadcasts)
            N().subscribe(root, id);
        return 0;
    case FR_MSG_DETACH:
        for (u32 action : kActions)
            FrFrameRemoveHotkey(root, action, kHotkeyFlags);
        for (u32 id : kBroadcasts)
            N().unsubscribe(root, id);
        return 0;
    case FR_MSG_KEY_DOWN:
        switch (reinterpret_cast<const FrKeyEvent*>(wparam)->key) {
        case UI_ACTION_LEAVE:
            LeaveBox(root);
            return 1;
        case UI_ACTION_OPTIONS:
        case UI_ACTION_CUSTOMIZE:
            Options(root, reinterpret_cast<const FrKeyEvent*>(wparam)->key);
            return 1;
        default:
            break;
        }
        break;
    case FR_MSG_CHILD_NOTIFY: {
        const auto* note = reinterpret_cast<const FrNotifyRecord*>(wparam);
        if (note->senderId == UI_ROOT_LEAVE_BOX)
            OnLeaveBox(root, note);
        break;
    }
    // Both frames go when a map starts, and the message still continues to the default procedure,
    // unlike the two requests below, which end here with 0.
    case UI_MSG_MAP_STARTING:
        Destroy(root, UI_ROOT_LEAVE_BOX);
        Destroy(root, UI_ROOT_OPTIONS);
        break;
    case UI_MSG_LEAVE_BOX:
        LeaveBox(root);
        return 0;
    case UI_MSG_OPTIONS:
        Options(root, UI_ACTION_OPTIONS);
        return 0;
    default:
        break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}
