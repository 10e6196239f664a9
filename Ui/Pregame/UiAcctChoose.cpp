// The choice of a game account when one portal login covers several: a
// sorted list of the names, the first selected, and the log-in button that
// stays away for the account already held.
#include <cstring>

#include "Base/rtl/Array.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrMargins.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrText.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/UiCtlArt.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlPage.h"
#include "Ui/Controls/UiCtlText.h"
#include "Ui/Pregame/UiAcctDlg.h"
#include "Ui/Pregame/UiLogin.h"

namespace {

constexpr u32 kTextIntro = 88097, kTextCancel = 24, kTextLogin = 173;
constexpr u32 kIntroStyle = 256, kViewStyle = 0x8000, kListStyle = 0x6000, kButtonStyle = 0x8100;
constexpr u32 kNameStyle = 0x8300, kNameFormat = 64;
constexpr u32 kSupportPage = 10;
// Either bit keeps the log-in button hidden, whatever the selection is.
constexpr u32 kFlagHidden = 1, kFlagSubmitted = 2;
// Names are held in buffers of 64 units, terminator included, so at most 63 characters are kept.
// The chunk of 128 is set on the array that holds the submitted name.
constexpr u32 kNameChunk = 128, kNameChars = 64;
constexpr float kRowHeight = 32, kButtonWidth = 100;
// Codes a row sends upwards: 7 on a press, and 8 after it on a double press. The dialog sees them
// wrapped in a list note and acts only on 8.
constexpr u32 kRowNoteSelect = 7, kRowNoteActivate = 8;

// One per dialog, owned by the frame's instance slot from attach to detach. The name array holds
// the submitted name, because the parent is handed a pointer into it that has to outlive Submit.
struct ChooseState {
    FrHandle frame;
    u32 flags;
    TArray<char16_t> name;
};

// One per row, with its own copy of the name. It has no members that need a destructor, so zeroed
// memory is enough to start it and MemFree to end it.
struct RowState {
    FrHandle frame;
    char16_t name[kNameChars];
    u32 selected;
};

FrHandle Child(FrHandle frame, u32 id) {
    const FrHandle c = frame ? FrFrameGetChild(frame, id) : 0;
    return c && !FrFrameIsClosing(c) ? c : 0;
}

// The list is not a direct child of the dialog but the content of the view that has the list's id.
// It gives 0 while that view is missing or closing.
FrHandle List(FrHandle dialog) {
    const FrHandle view = Child(dialog, ACT_CHOOSE_LIST);
    return view ? CtlViewGetContent(view) : 0;
}

void RowName(FrHandle row, TArray<char16_t>* out) {
    // The array is set to an empty string first, so a row that gives no answer still leaves
    // something terminated for the callers to measure and compare.
    out->SetCount(1);
    (*out)[0] = 0;
    FrFrameSend(row, ACT_ACCTROW_MSG_NAME, reinterpret_cast<FrParam>(out), 0);
}

// The list's comparator. It knows rows only as frames, so it asks each for its name by message and
// leaves the order to ActDlgChooseAcctCompareNames.
u32 Compare(FrHandle a, FrHandle b) {
    TArray<char16_t> x, y;
    RowName(a, &x);
    RowName(b, &y);
    return ActDlgChooseAcctCompareNames(x.Ptr(), y.Ptr());
}

// The selected row's name; false without a selection.
bool SelectedName(FrHandle dialog, TArray<char16_t>* out) {
    const FrHandle list = List(dialog);
    if (!list)
        return false;
    // The list hands back the id of the selected item, which is then turned into the row's frame.
    // Each step can fail on its own, and each failure counts as no selection.
    u32 id = 0;
    if (!CtlFrameListGetSelection(list, &id))
        return false;
    const FrHandle row = CtlFrameListGetItem(list, id);
    if (!row)
        return false;
    RowName(row, out);
    return true;
}

// Works out the button's visibility afresh from the flags, the selection and the held account.
// Nothing is remembered between calls, so it has to be called after a change to any of them.
void UpdateButton(ChooseState* s) {
    const FrHandle button = Child(s->frame, ACT_CHOOSE_LOGIN);
    if (!button)
        return;
    u32 show = 0;
    if (!(s->flags & (kFlagHidden | kFlagSubmitted))) {
        TArray<char16_t> selected;
        if (SelectedName(s->frame, &selected)) {
            char16_t held[kNameChars] = {};
            // A selection shows the button by default; when heldAccount reports nothing, no
            // comparison takes place and it stays shown.
            show = 1;
            if (UiAcctN().heldAccount(held, kNameChars)) {
                // The last unit is forced to zero so that the comparison finds an end even if the
                // name filled the whole buffer.
                held[kNameChars - 1] = 0;
                const u32 n = StrLenW(selected.Ptr());
                show = StrCmpW(selected.Ptr(), held, n) != 0 ? 1 : 0;
            }
        }
    }
    FrFrameShow(button, show);
}

// Reached through the log-in button alone; a double press on a row gets here by clicking that
// button. It may run once for each dialog, and it needs a selected row.
void Submit(ChooseState* s) {
    ASSERT_MSG(!(s->flags & kFlagSubmitted), "account choice submitted twice");
    TArray<char16_t> selected;
    // The lookup stands outside the assertion because its result in the array is needed below,
    // whether or not the assertion is compiled in.
    const bool has = SelectedName(s->frame, &selected);
    ASSERT_MSG(has, "account choice without a selected row");
    const u32 n = StrLenW(selected.Ptr());
    // One more than the length, to take the terminator along: a name of 5 characters copies 6
    // units, which is 12 bytes.
    s->name.SetCount(n + 1);
    std::memcpy(s->name.Ptr(), selected.Ptr(), (n + 1) * sizeof(char16_t));
    // The flag is set before UpdateButton so that the call hides the button, and both come before
    // the notice. The parent may destroy the dialog on code 6 and free the state with it, so
    // nothing may use it after that call.
    s->flags |= kFlagSubmitted;
    UpdateButton(s);
    FrFrameNotifyParent(s->frame, 6, reinterpret_cast<FrParam>(s->name.Ptr()), 0);
}

void Create(ChooseState* s) {
    // The handle is copied out because the state is freed when the frame detaches. The validity
    // checks below must not have to read it from there.
    const FrHandle frame = s->frame;
    FrFrameCreate(frame, kIntroStyle, ACT_CHOOSE_TEXT, CtlTextMlProc,
                  reinterpret_cast<FrParam>(TextEncodeId(kTextIntro)), nullptr);
    FrFrameCreate(frame, kButtonStyle, ACT_CHOOSE_LOGIN, UiCtlBtnProc,
                  reinterpret_cast<FrParam>(TextEncodeId(kTextLogin)), nullptr);
    FrFrameCreate(frame, kButtonStyle, ACT_CHOOSE_CANCEL, UiCtlBtnProc,
                  reinterpret_cast<FrParam>(TextEncodeId(kTextCancel)), nullptr);
    const CtlViewContent content{kListStyle, CtlFrameListSelectProc, 0};
    const FrHandle view =
        FrFrameCreate(frame, kViewStyle, ACT_CHOOSE_LIST, UiCtlViewProc, reinterpret_cast<FrParam>(&content), nullptr);
    if (!FrFrameIsValid(frame))
        return;
    if (view)
        FrFramePushProc(view, UiCtlBackgroundProc, 0);
    // No list is treated like an empty one: the filling is skipped and the last step hides the
    // log-in button.
    const FrHandle list = List(frame);
    if (list) {
        const u32 count = UiAcctN().portalAccountCount();
        for (u32 i = 0; i < count; ++i) {
            // This buffer lasts for one turn of the loop. That is enough because the row copies
            // the name into its own state when it is attached.
            char16_t name[kNameChars] = {};
            UiAcctN().portalAccountName(i, name, kNameChars);
            name[kNameChars - 1] = 0;
            // The item id is the account's index in the portal's list, not its place on screen, so
            // sorting does not alter it.
            const CtlFrameListItem row{0, i, ActAcctRowProc, reinterpret_cast<FrParam>(name)};
            CtlFrameListAddItem(list, &row);
            if (!FrFrameIsValid(frame))
                return;
        }
        CtlFrameListSetComparator(list, Compare);
        FrHandle first = 0;
        u32 firstId = 0;
        // The first row is looked up only once the comparator is set. With "Bob" as item 0 and
        // "Anna" as item 1 the list starts with item 1, so selecting id 0 would pick the wrong
        // row.
        CtlFrameListGetRelative(list, CTL_FRAMELIST_FIRST, 0, &first, &firstId);
        if (first)
            CtlFrameListSelect(list, firstId);
        if (!FrFrameIsValid(frame))
            return;
    }
    // UpdateButton reads the selection, so it must follow the select call above. With no rows
    // there is nothing to log in with, and the button is hidden directly.
    if (list && !CtlFrameListIsEmpty(list))
        UpdateButton(s);
    else if (const FrHandle button = Child(frame, ACT_CHOOSE_LOGIN))
        FrFrameShow(button, 0);
}

void OnNotify(ChooseState* s, const FrNotifyRecord* n) {
    switch (n->senderId) {
    case ACT_CHOOSE_TEXT:
        if (n->code == CTLTEXTML_LINK_CLICK && n->first == 1)
            UiLoginN().openUrl(kSupportPage);
        break;
    case ACT_CHOOSE_LIST:
        if (n->code == CTL_FRAMELIST_ITEM_NOTE && n->first) {
            // The list wraps a row's own notice in a record and passes its address in the first
            // argument, so the row's code has to be read from there.
            const auto* note = reinterpret_cast<const CtlFrameListNote*>(n->first);
            // Once submitted the dialog only waits to go.
            if (note->code == kRowNoteActivate && !(s->flags & kFlagSubmitted))
                if (const FrHandle button = Child(s->frame, ACT_CHOOSE_LOGIN))
                    FrFrameSend(button, CTL_BTN_MSG_CLICK, 0, 0);
        } else if (n->code == CTL_FRAMELIST_SELECTED) {
            // A new selection can move on to or away from the held account, which changes whether
            // the button may be seen.
            UpdateButton(s);
        }
        break;
    case ACT_CHOOSE_CANCEL:
        if (n->code == CTL_BTN_CLICKED)
            FrFrameNotifyParent(s->frame, 7, 0, 0);
        break;
    case ACT_CHOOSE_LOGIN:
        if (n->code == CTL_BTN_CLICKED)
            Submit(s);
        break;
    default: break;
    }
}

void Layout(FrHandle frame, const FrSizeRecord* size) {
    FrRect rect{0, 0, size->clientWidth, size->clientHeight};
    // All the steps work on the same rect, so their order is part of the layout. The list comes
    // last and takes its place after the text and the buttons.
    MarginsPlace(Child(frame, ACT_CHOOSE_TEXT), 304, &rect, nullptr);
    MarginsInsetRect(16, &rect, FrFrameGetFontHeight(frame));
    MarginsSizeSpec button{};
    button.flags = 4;
    button.width = kButtonWidth;
    MarginsPlace(Child(frame, ACT_CHOOSE_CANCEL), 137, &rect, &button);
    // Both buttons use the same placement and the same size, and only the order of the calls sets
    // them apart. The record is rebuilt so that nothing the first call may have left in it reaches
    // the second.
    button = MarginsSizeSpec{};
    button.flags = 4;
    button.width = kButtonWidth;
    MarginsPlace(Child(frame, ACT_CHOOSE_LOGIN), 137, &rect, &button);
    MarginsPlace(Child(frame, ACT_CHOOSE_LIST), 96, &rect, nullptr);
}

// ------------------------------------------------------------ row

u32 HighlightProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER: return 0;
    case FR_MSG_ATTACH: {
        const u32 r = FrFrameDefProc(msg, wparam, lparam);
        if (FrFrameIsValid(msg->frame))
            FrFrameSetMouseMask(msg->frame, 0, ~0u);
        return r;
    }
    case FR_MSG_PAINT_REQUEST: {
        const auto* p = reinterpret_cast<const FrPaintRecord*>(wparam);
        // Bit 1 of the dirty mask is the same layer that the two messages below invalidate; a
        // paint of other layers draws nothing here.
        if (p->dirty & 1)
            UiArtDrawHighlight(msg->frame, p->frame, 0, FrFrameGetUserData(msg->frame) & 1,
                               FrFrameGetUserData(msg->frame) >> 1 & 1, nullptr);
        break;
    }
    case FR_MSG_CLASS_FIRST:  // the row's hover
        // Keeps the selected bit and replaces the hover bit. A selected row under the mouse holds
        // 3, and when the mouse leaves, 3 & 1 brings it back to 1.
        FrFrameSetUserData(msg->frame, (FrFrameGetUserData(msg->frame) & 1) | (wparam ? 2 : 0));
        FrFrameInvalidateLayers(msg->frame, 1);
        return 0;
    case FR_MSG_CLASS_FIRST + 1:  // selected
        // The mirror of the case above: the hover bit is kept and the selected bit replaced.
        FrFrameSetUserData(msg->frame, (FrFrameGetUserData(msg->frame) & 2) | (wparam ? 1 : 0));
        FrFrameInvalidateLayers(msg->frame, 1);
        return 0;
    default: break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

// Brings the three places that show the selection into step: the stored value, the text colour and
// the backdrop. A missing child is passed over, and the colour goes by address, from a local that
// lives through the send.
void SetRowColour(RowState* r, u32 selected) {
    r->selected = selected;
    if (const FrHandle text = Child(r->frame, ACT_ACCTROW_NAME)) {
        u32 colour = selected ? ACT_ACCTROW_COLOUR_SELECTED : ACT_ACCTROW_COLOUR;
        FrFrameSend(text, CTL_TEXT_MSG_SET_COLOUR, reinterpret_cast<FrParam>(&colour), 0);
    }
    if (const FrHandle h = Child(r->frame, ACT_ACCTROW_HIGHLIGHT))
        FrFrameSend(h, FR_MSG_CLASS_FIRST + 1, selected, 0);
}

// Gives null before attach has stored the state and after detach has cleared it, so callers have
// to test the result.
RowState* Row(const FrMessage* msg) {
    return static_cast<RowState*>(*msg->instance);
}

}  // namespace

// Returns 1 when the first differing unit is greater in a than in b, otherwise 0. It compares raw
// UTF-16 units, not a language's alphabet: "Bob" against "Anna" gives 1, and "Zed" against "adam"
// gives 0, because Z is 90 and a is 97.
u32 ActDlgChooseAcctCompareNames(const char16_t* a, const char16_t* b) {
    const u32 n = StrLenW(a), m = StrLenW(b);
    const u32 shorter = n < m ? n : m;
    for (u32 i = 0; i < shorter; ++i)
        if (a[i] != b[i])
            return a[i] > b[i] ? 1 : 0;
    return 0;
}

u32 ActAcctRowProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER: return 0;
    case FR_MSG_ATTACH: {
        ASSERT_MSG(!*msg->instance, "account row attached twice");
        auto* r = static_cast<RowState*>(MEMALLOC(sizeof(RowState), MEM_FLAG_ZERO));
        r->frame = frame;
        // The message holds the address of the create parameter, which in turn points to the name.
        // Either may be null, and the name is then empty.
        const auto* name = reinterpret_cast<const char16_t*>(wparam ? *reinterpret_cast<const FrParam*>(wparam) : 0);
        StrCopyW(r->name, name ? name : u"", kNameChars);
        *msg->instance = r;
        // The state is already stored in the instance slot at this point, so a message that
        // reaches the row during the default handling finds it.
        const u32 result = FrFrameDefProc(msg, wparam, lparam);
        if (!FrFrameIsValid(frame))
            return result;
        if (const FrHandle h = FrFrameCreate(frame, 0, ACT_ACCTROW_HIGHLIGHT, HighlightProc, 0, nullptr))
            FrFrameSetLayer(h, -1);
        if (const FrHandle t = FrFrameCreate(frame, kNameStyle, ACT_ACCTROW_NAME, UiCtlTextProc, 0, nullptr)) {
            CtlTextSetPlainText(t, r->name);
            FrFrameSend(t, CTL_TEXT_MSG_SET_FLAGS, kNameFormat, 0);
        }
        // Run once both children exist, so that text and backdrop start out in the unselected
        // look. The check also guards the state, which is gone if the frame is.
        if (FrFrameIsValid(frame))
            SetRowColour(r, 0);
        return result;
    }
    case FR_MSG_DETACH:
        // The slot is cleared before the memory is freed, so a later message finds null and not a
        // stale pointer.
        if (RowState* r = Row(msg)) {
            *msg->instance = nullptr;
            MemFree(r);
        }
        break;
    case FR_MSG_MOUSE_DOWN: {
        const auto* m = reinterpret_cast<const FrMouseMsg*>(wparam);
        // Only a press of button 0 is taken, and it goes no further than this row. Other presses
        // fall through to the base.
        if (m && m->button == 0 && m->held) {
            FrFrameNotifyParent(frame, kRowNoteSelect, 0, 0);
            // A double press first makes the row the selected one.
            if (m->doubleClick & 1 && FrFrameIsValid(frame))
                FrFrameNotifyParent(frame, kRowNoteActivate, 0, 0);
            return 0;
        }
        break;
    }
    case FR_MSG_HOVER:
        if (const FrHandle h = Child(frame, ACT_ACCTROW_HIGHLIGHT))
            FrFrameSend(h, FR_MSG_CLASS_FIRST, FrFrameIsHovered(frame), 0);
        break;
    case FR_MSG_RESIZED: {
        const auto* size = reinterpret_cast<const FrSizeRecord*>(wparam);
        FrRect rect{0, 0, size->clientWidth, size->clientHeight};
        MarginsInsetRect(17, &rect, 2);
        if (const FrHandle h = Child(frame, ACT_ACCTROW_HIGHLIGHT))
            FrFrameSetRect(h, FrPoint{rect.left, rect.bottom}, FrSize{rect.right - rect.left, rect.top - rect.bottom});
        // The insets add up: the text starts from the rect already used for the backdrop and is
        // drawn in further, so the name stays inside the highlight.
        MarginsInsetRect(17, &rect, 2);
        MarginsInsetRect(12, &rect, 4);
        if (const FrHandle t = Child(frame, ACT_ACCTROW_NAME))
            FrFrameSetRect(t, FrPoint{rect.left, rect.bottom}, FrSize{rect.right - rect.left, rect.top - rect.bottom});
        return 0;
    }
    case FR_MSG_MEASURE: {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        // Each row takes the width it is offered and a fixed height, so the length of a name never
        // alters the list's spacing.
        if (m && m->wanted)
            *m->wanted = FrSize{m->offeredWidth, kRowHeight};
        return 0;
    }
    case ACT_ACCTROW_MSG_DESELECT:
        if (RowState* r = Row(msg))
            SetRowColour(r, 0);
        return 0;
    case ACT_ACCTROW_MSG_SELECT:
        if (RowState* r = Row(msg))
            SetRowColour(r, 1);
        return 0;
    case ACT_ACCTROW_MSG_NAME:
        // Answers RowName by filling the caller's array, terminator included. With no state or no
        // array it does nothing, and the caller keeps the empty string it put there.
        if (RowState* r = Row(msg); r && wparam) {
            auto* out = reinterpret_cast<TArray<char16_t>*>(wparam);
            const u32 n = StrLenW(r->name);
            out->SetCount(n + 1);
            std::memcpy(out->Ptr(), r->name, (n + 1) * sizeof(char16_t));
        }
        return 0;
    default: break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

u32 ActDlgChooseAcctProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
        reinterpret_cast<FrClassQuery*>(wparam)->base = CtlDefGroupProc;
        return 0;
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER: return 0;
    case FR_MSG_ATTACH: {
        ASSERT_MSG(!*msg->instance, "account choice attached twice");
        // The state contains an array with a constructor, so it is built in place over the zeroed
        // memory. Detach has to match this with an explicit destructor call before the memory is
        // freed.
        auto* s = new (MEMALLOC(sizeof(ChooseState), MEM_FLAG_ZERO)) ChooseState{};
        s->frame = frame;
        s->name.SetChunk(kNameChunk);
        *msg->instance = s;
        const u32 r = CtlPassOn(msg, wparam, lparam);
        if (FrFrameIsValid(frame))
            Create(s);
        return r;
    }
    case FR_MSG_DETACH:
        if (auto* s = static_cast<ChooseState*>(*msg->instance)) {
            *msg->instance = nullptr;
            // Frees the array's storage, and with it the name given to the parent by Submit. That
            // pointer is good only until this point.
            s->~ChooseState();
            MemFree(s);
        }
        break;
    case FR_MSG_CHILD_NOTIFY:
        if (auto* s = static_cast<ChooseState*>(*msg->instance)) {
            OnNotify(s, reinterpret_cast<const FrNotifyRecord*>(wparam));
            // Submitting or cancelling can end the dialog inside OnNotify. The state is then freed
            // as well, so only the copied handle may be looked at.
            if (!FrFrameIsValid(frame))
                return 0;
        }
        break;
    case FR_MSG_RESIZED:
        Layout(frame, reinterpret_cast<const FrSizeRecord*>(wparam));
        return 0;
    default: break;
    }
    return CtlPassOn(msg, wparam, lparam);
}
