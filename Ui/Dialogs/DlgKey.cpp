/*
 * Runs the page on which keys are bound to actions. The working table has one entry per key
 * holding its action, and a key whose entry is its own number is unbound. Choosing an action lists
 * its keys, and the capture field reports a pressed key to the page, which then decides whether it
 * may be assigned. Assigning, removing, restoring defaults and reverting all change the working
 * table, refresh the controls and save at once, so there is no separate confirm step. The tables
 * and the captured key are shared by the whole module, which is why a second open page is asserted
 * against.
 */
#include "Ui/Dialogs/DlgKey.h"

#include <algorithm>
#include <cstring>

#include "App/PrApi.h"
#include "Base/rtl/Assert.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlList.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextSelectable.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrKey.h"
#include "Engine/Frame/FrMargins.h"
#include "Engine/Frame/FrText.h"
#include "Text/ConstChar.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlEdit.h"
#include "Ui/Controls/UiCtlList.h"
#include "Ui/Controls/UiCtlPage.h"
#include "Ui/Controls/UiCtlText.h"

namespace {

constexpr u32 kKeys = FR_KEY_COUNT;
constexpr u32 kEmptyText = 1, kTitleText = 38703, kActionsText = 167, kKeysText = 169,
              kCaptureText = 168, kBoundToText = 164, kUnboundText = 165, kAssignText = 20,
              kRemoveText = 21, kDefaultsText = 41930, kRevertText = 41982;
// The capture field swallows this key, and ShowCaptured would refuse to have it assigned.
constexpr u32 kKeyUnusable = 116;
constexpr u32 kTitleFont = 8;
// Marks the text request made for a key name, so that its answer can be told from other texts the
// edit box receives.
constexpr u32 kNameTag = 0x4B6579;  // the capture field's key-name request

// Module state: one page at a time.
u32 s_work[kKeys];
// The bindings as they were when the page was built. Saving does not change them, so Revert still
// works after several saved edits.
u32 s_opening[kKeys];
// The captured key waiting to be assigned, or -1 for none.
i32 s_key = -1;
u32 s_pages = 0;

FrHandle Child(FrHandle page, u32 id) {
    return FrFrameGetChild(page, id);
}

// The list sits inside a view, so selection and sort messages must go to the view's content and
// not to the child itself.
FrHandle ActionList(FrHandle page) {
    return CtlViewGetContent(Child(page, DLG_KEY_ACTIONS));
}

// List items use the action number as their id, so the selected id is the action. Something must
// be selected, which Build ensures before its first use.
u32 SelectedAction(FrHandle page) {
    CtlFrameListSelection sel{};
    FrFrameSend(ActionList(page), CTL_FRAMELIST_MSG_GET_SELECTION, 0, FrParam(&sel));
    ASSERT_MSG(sel.has, "DlgKey: no action selected");
    return sel.id;
}

bool Differs(const u32* a, const u32* b) {
    return std::memcmp(a, b, sizeof(u32) * kKeys) != 0;
}

void Save() {
    PrSetKeyBindings(kKeys, s_work);
}

// Each button is enabled only while pressing it would change the working table.
void UpdateTableButtons(FrHandle page) {
    FrFrameEnable(Child(page, DLG_KEY_DEFAULTS), Differs(s_work, PrDefaultKeyBindings()));
    FrFrameEnable(Child(page, DLG_KEY_REVERT), Differs(s_work, s_opening));
}

// Remembers the key and refreshes everything that depends on it. Assign, Remove and ShowAction all
// end up here, which also keeps the Defaults and Revert buttons current.
void ShowCaptured(FrHandle page, i32 k) {
    s_key = k;
    const u32 action = SelectedAction(page);
    // The sign test comes first because it guards the table access. A key already bound to the
    // selected action is refused, which also keeps Assign from adding the same row twice.
    const bool usable = k >= 0 && u32(k) != kKeyUnusable && s_work[k] != action;
    FrFrameEnable(Child(page, DLG_KEY_ASSIGN), usable);
    const FrHandle status = Child(page, DLG_KEY_STATUS);
    if (k < 0) {
        CtlTextSetText(status, TextEncodeId(kEmptyText));
    } else {
        const u32 bound = s_work[k];
        // For key 50, an entry of 50 means unbound and shows the unbound text; any other entry is
        // an action, whose name comes from the same lookup as key names.
        const TextWord* what = bound == u32(k) ? TextEncodeId(kUnboundText) : ConstKeyName(bound);
        CtlTextSetText(status, TextEncodeIdArgs(kBoundToText, {TextArgCoded(TEXT_ARG_CODED_FIRST, what)}));
    }
    UpdateTableButtons(page);
}

// The key number is stored as the cell's value, so Remove can find the key from a row without
// relying on row order.
void AddKeyRow(FrHandle list, u32 key) {
    CtlListCell cell{};
    cell.flags = CTL_CELL_TEXT | CTL_CELL_VALUE;
    cell.text = const_cast<char16_t*>(reinterpret_cast<const char16_t*>(ConstKeyName(key)));
    cell.value = key;
    FrFrameSend(list, CTL_LIST_MSG_INSERT, FrParam(&cell), 0);
}

// Shows the selected action's description and rebuilds its key list by scanning the whole table,
// as one action may have several keys.
void ShowAction(FrHandle page) {
    const u32 action = SelectedAction(page);
    CtlTextSetText(Child(page, DLG_KEY_DESCRIPTION), ConstKeyActionText(action));
    const FrHandle list = Child(page, DLG_KEY_KEYS);
    FrFrameSend(list, CTL_LIST_MSG_CLEAR, 0, 0);
    for (u32 k = 0; k < kKeys; ++k)
        if (s_work[k] == action)
            AddKeyRow(list, k);
    // The rebuilt list has no selected row, so there is nothing to remove yet.
    FrFrameEnable(Child(page, DLG_KEY_REMOVE), 0);
    // The captured key is kept when the action changes, but whether it can be assigned depends on
    // the action and is worked out again.
    ShowCaptured(page, s_key);
}

// Takes both table copies before creating any control, since everything shown is read from them.
void Build(FrHandle page) {
    std::memcpy(s_work, PrGetKeyBindings(), sizeof s_work);
    std::memcpy(s_opening, s_work, sizeof s_opening);
    s_key = -1;
    auto text = [page](u32 id, u32 style, u32 textId) {
        FrFrameCreate(page, style, id, UiCtlTextProc, FrParam(textId ? TextEncodeId(textId) : nullptr),
                      nullptr);
    };
    text(DLG_KEY_TITLE, 0x100, kTitleText);
    FrFrameSetFont(Child(page, DLG_KEY_TITLE), kTitleFont);
    text(DLG_KEY_ACTIONS_LABEL, 0x100, kActionsText);
    const CtlViewContent content{0, CtlFrameListSelectProc, 0};
    const FrHandle view =
        FrFrameCreate(page, 0x8000, DLG_KEY_ACTIONS, UiCtlViewProc, FrParam(&content), nullptr);
    FrFramePushProc(view, UiCtlBackgroundProc, 0);
    text(DLG_KEY_DESCRIPTION, 0x10100, 0);
    text(DLG_KEY_KEYS_LABEL, 0x100, kKeysText);
    const FrHandle keys = FrFrameCreate(page, 0, DLG_KEY_KEYS, UiCtlListProc, 0, nullptr);
    FrFramePushProc(keys, UiCtlBackgroundProc, 0);
    text(DLG_KEY_CAPTURE_LABEL, 0x100, kCaptureText);
    text(DLG_KEY_STATUS, 0x10100, 0);
    FrFrameCreate(page, 0x100, DLG_KEY_CAPTURE, DlgKeyCaptureProc, 0, nullptr);
    auto button = [page](u32 id, u32 style, u32 textId) {
        FrFrameCreate(page, style, id, UiCtlBtnProc, FrParam(TextEncodeId(textId)), nullptr);
    };
    button(DLG_KEY_ASSIGN, 0x89102, kAssignText);
    button(DLG_KEY_REMOVE, 0x88102, kRemoveText);
    button(DLG_KEY_DEFAULTS, 0x88100, kDefaultsText);
    // Created after the other children, because OnNotify and the resize handling take its presence
    // as proof that the rest exist. It starts disabled as the two tables are still equal.
    button(DLG_KEY_REVERT, 0x88100 | FR_STYLE_DISABLED, kRevertText);

    const FrHandle list = CtlViewGetContent(view);
    for (u32 a = DLG_KEY_FIRST_ACTION; a <= DLG_KEY_LAST_ACTION; ++a) {
        const CtlFrameListItem item{0x1000, a, UiCtlSelTextProc, FrParam(ConstKeyName(a))};
        CtlFrameListAddItem(list, &item);
    }
    CtlFrameListSetComparator(list, CtlTextSelectableCompare);
    CtlFrameListSort(list);
    // ShowAction asserts on a selection, so the first action is selected before it is called.
    FrFrameSend(list, CTL_FRAMELIST_MSG_SELECT, DLG_KEY_FIRST_ACTION, 0);
    ShowAction(page);
}

// Overwrites the key's entry, so a key bound to another action loses that binding, while other
// keys of the selected action keep theirs.
void Assign(FrHandle page) {
    const u32 action = SelectedAction(page);
    ASSERT_MSG(s_key >= 0 && u32(s_key) < kKeys, "DlgKey: captured key out of range");
    s_work[s_key] = action;
    // Must come before ShowCaptured, which resets the captured key to -1.
    AddKeyRow(Child(page, DLG_KEY_KEYS), u32(s_key));
    CtlEditSetText(Child(page, DLG_KEY_CAPTURE), u"");
    ShowCaptured(page, -1);
    Save();
}

void Remove(FrHandle page) {
    const FrHandle list = Child(page, DLG_KEY_KEYS);
    // Stays at -1 if the list reports no selection, which the assertion below catches.
    u32 row = u32(-1);
    FrFrameSend(list, CTL_LIST_MSG_GET_SELECTED, FrParam(&row), 0);
    ASSERT_MSG(row != u32(-1), "DlgKey: no key row selected");
    CtlListCell cell{};
    cell.flags = CTL_CELL_VALUE;
    cell.row = i32(row);
    FrFrameSend(list, CTL_LIST_MSG_GET, FrParam(&cell), 0);
    ASSERT_MSG(cell.value < kKeys, "DlgKey: removed key out of range");
    // Writing the key's own number is what makes it unbound.
    s_work[cell.value] = cell.value;
    FrFrameSend(list, CTL_LIST_MSG_REMOVE, FrParam(row), 0);
    FrFrameEnable(Child(page, DLG_KEY_REMOVE), 0);
    // The captured key may be the one just removed; its status then changes to unbound and it can
    // be assigned again.
    ShowCaptured(page, s_key);
    Save();
}

// Takes over a complete table for Defaults and Revert. The source must not overlap the working
// table, as memcpy does not allow that.
void Replace(FrHandle page, const u32* table) {
    std::memcpy(s_work, table, sizeof s_work);
    ShowAction(page);
    Save();
}

void OnNotify(FrHandle page, const FrNotifyRecord* n) {
    // Children report their layout while the page is still being built.
    if (n->code < FR_NOTIFY_CLASS_FIRST || !Child(page, DLG_KEY_REVERT))
        return;
    if (FrFrameGetParent(n->sender) != page)
        return;
    switch (n->senderId) {
    case DLG_KEY_ACTIONS:
        // The view passes its frame list's notifications on as its own.
        if (n->code == CTL_FRAMELIST_SELECTED) {
            ShowAction(page);
        } else if (n->code == CTL_FRAMELIST_ITEM_NOTE) {
            // Names arrive after the list was sorted: each finds its place,
            // and the selection stays on the action shown.
            const auto* note = reinterpret_cast<const CtlFrameListNote*>(n->first);
            if (note && note->code == CTL_TEXTSEL_DECODED && note->first == 0)
                CtlFrameListResortItem(ActionList(page), note->id);
        }
        break;
    case DLG_KEY_KEYS:
        if (n->code == CTL_LIST_SELECTED)
            FrFrameEnable(Child(page, DLG_KEY_REMOVE), i32(n->first) >= 0);
        break;
    case DLG_KEY_CAPTURE:
        if (n->code == DLG_KEY_CAPTURED)
            ShowCaptured(page, i32(n->first));
        break;
    case DLG_KEY_ASSIGN:
        if (n->code == 6)
            Assign(page);
        break;
    case DLG_KEY_REMOVE:
        if (n->code == 6)
            Remove(page);
        break;
    case DLG_KEY_DEFAULTS:
        if (n->code == 6)
            Replace(page, PrDefaultKeyBindings());
        break;
    case DLG_KEY_REVERT:
        if (n->code == 6) {
            u32 opening[kKeys];
            std::memcpy(opening, s_opening, sizeof opening);
            Replace(page, opening);
        }
        break;
    default:
        break;
    }
}

constexpr float kMinActionsWidth = 162.0f;
constexpr u32 kFillTop = MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_CONSUME_HEIGHT;

// Places the children in a rectangle whose vertical axis points up, with 0 at the bottom.
// MarginsPlace takes the space it uses off the rectangle it is given, so the order of the calls is
// the order on the page.
void Layout(FrHandle page, const FrSizeRecord* size) {
    if (size->clientWidth <= 0.0f || size->clientHeight <= 0.0f)
        return;
    const float line = FrFrameGetFontHeight(page);
    const float gap = line * 0.5f;
    FrRect r{0, 0, size->clientWidth, size->clientHeight};
    MarginsPlace(Child(page, DLG_KEY_TITLE), kFillTop, &r, nullptr);
    MarginsInsetRect(MARGINS_TOP, &r, gap);
    // Buttons along the bottom, from the left.
    FrRect row = r;
    float tallest = 0;
    // Relies on the ids from Assign to Revert being consecutive. The buttons eat into a copy of
    // the rectangle, so the page keeps its full width and loses only the height of the tallest
    // button plus a gap.
    for (u32 id = DLG_KEY_ASSIGN; id <= DLG_KEY_REVERT; ++id) {
        MarginsSizeSpec spec{};
        MarginsPlace(Child(page, id), MARGINS_BOTTOM | MARGINS_LEFT | MARGINS_CONSUME_WIDTH, &row, &spec);
        tallest = std::max(tallest, spec.resultHeight);
    }
    MarginsInsetRect(MARGINS_BOTTOM, &r, tallest + gap);
    // The action list on the left, as wide as the widest right-hand label.
    float width = kMinActionsWidth;
    for (u32 id : {DLG_KEY_KEYS_LABEL, DLG_KEY_CAPTURE_LABEL, DLG_KEY_STATUS}) {
        FrSize wanted{0, 0};
        FrFrameMeasure(&wanted, Child(page, id), {r.right - r.left, r.top - r.bottom});
        width = std::max(width, wanted.width);
    }
    // A wide label must not push the action list past the page's edge.
    width = std::min(width, r.right - r.left);
    FrRect left{r.left, r.bottom, r.left + width, r.top};
    MarginsPlace(Child(page, DLG_KEY_ACTIONS_LABEL), kFillTop, &left, nullptr);
    MarginsPlace(Child(page, DLG_KEY_ACTIONS), MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, &left, nullptr);
    // On a narrow page the column's left edge stops at the right border, leaving an empty column
    // and not one of negative width.
    FrRect right{std::min(r.left + width + gap, r.right), r.bottom, r.right, r.top};
    MarginsPlace(Child(page, DLG_KEY_DESCRIPTION), kFillTop, &right, nullptr);
    MarginsInsetRect(MARGINS_TOP, &right, gap);
    MarginsPlace(Child(page, DLG_KEY_KEYS_LABEL), kFillTop, &right, nullptr);
    // With a line height of 16 the gaps are 8, the key list is 40 high, and the capture field and
    // status share up to 72.
    MarginsSizeSpec keys{MARGINS_HEIGHT_FIXED, 0, line * 2.5f, 0, 0, 0, 0};
    MarginsPlace(Child(page, DLG_KEY_KEYS), kFillTop, &right, &keys);
    MarginsInsetRect(MARGINS_TOP, &right, gap);
    MarginsPlace(Child(page, DLG_KEY_CAPTURE_LABEL), kFillTop, &right, nullptr);
    FrRect capture{right.left, std::max(right.bottom, right.top - line * 4.5f), right.right, right.top};
    MarginsPlace(Child(page, DLG_KEY_CAPTURE), kFillTop, &capture, nullptr);
    MarginsPlace(Child(page, DLG_KEY_STATUS), kFillTop, &capture, nullptr);
}

// Keys the capture field hands to the edit box while it holds text.
bool PassedWithText(u32 c) {
    return c == 9 || c == 20 || c == 22;
}
constexpr u32 kClearKey = 18;
constexpr u32 kHotkeyTab = 9, kHotkeyFirst = 32, kHotkeyLast = 43;

// Claims key 9 and the twelve keys 32 to 43 for the field. It runs on focus changes, so they are
// claimed when the field gains focus and given back, with the same flags, when it loses it.
void Hotkeys(FrHandle field, bool add) {
    if (add) {
        FrFrameAddHotkey(field, kHotkeyTab, FR_HOTKEY_PRIORITY);
        for (u32 k = kHotkeyFirst; k <= kHotkeyLast; ++k)
            FrFrameAddHotkey(field, k, FR_HOTKEY_ANY_MODIFIERS);
    } else {
        FrFrameRemoveHotkey(field, kHotkeyTab, FR_HOTKEY_PRIORITY);
        for (u32 k = kHotkeyFirst; k <= kHotkeyLast; ++k)
            FrFrameRemoveHotkey(field, k, FR_HOTKEY_ANY_MODIFIERS);
    }
}

}  // namespace

// Returns the live table and not a copy, so its contents change with later edits and when a page
// is built.
const u32* DlgKeyWorkingTable() {
    return s_work;
}

i32 DlgKeySelectedKey() {
    return s_key;
}

// An edit box that shows the name of the pressed key in place of typed text. It builds on the
// normal edit class and passes on what it does not handle itself.
u32 DlgKeyCaptureProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
        reinterpret_cast<FrClassQuery*>(wparam)->base = UiCtlEditProc;
        return 0;
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    case FR_MSG_KEY_DOWN: {
        const u32 c = reinterpret_cast<const FrKeyEvent*>(wparam)->key;
        const bool hasText = CtlEditGetLength(msg->frame) != 0;
        // With an empty box these keys are not passed on but captured like others, so they can be
        // bound too.
        if (PassedWithText(c) && hasText)
            break;
        // The first press empties the field and reports -1; pressed again on the empty box, the
        // key is itself captured.
        if (c == kClearKey && hasText) {
            CtlEditSetText(msg->frame, u"");
            FrFrameNotifyParent(msg->frame, DLG_KEY_CAPTURED, FrParam(-1), 0);
            return 0;
        }
        // Unusable and out-of-range keys end here unreported. The range test matters because the
        // page uses the reported key as an index into its table.
        if (c == kKeyUnusable || c >= kKeys)
            return 0;
        // The name comes back later as a text-ready message with this tag, while the page is told
        // of the key right away.
        FrFrameRequestText(msg->frame, ConstKeyName(c), kNameTag);
        FrFrameNotifyParent(msg->frame, DLG_KEY_CAPTURED, FrParam(c), 0);
        return 0;
    }
    case FR_MSG_KEY_UP:
        return 0;
    case FR_MSG_CHARACTER:
        return 0;  // typed characters never reach the box
    case FR_MSG_FOCUS:
        // Falls through to the edit class afterwards, so the box still handles the focus change
        // itself.
        Hotkeys(msg->frame, wparam != 0);
        break;
    case FR_MSG_TEXT_READY: {
        const auto* r = reinterpret_cast<const FrTextReady*>(wparam);
        if (r->tag == kNameTag) {
            CtlEditSetText(msg->frame, r->text);
            return 0;
        }
        break;
    }
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

u32 DlgKeyProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    case FR_MSG_ATTACH: {
        // A second page would overwrite the shared tables and the captured key of the first.
        ASSERT_MSG(s_pages == 0, "DlgKey: second key-binding page");
        ++s_pages;
        const u32 r = CtlPassOn(msg, wparam, lparam);
        // Children are added only after the chain has handled the attach, and only if the frame
        // outlived it.
        if (FrFrameIsValid(msg->frame))
            Build(msg->frame);
        return r;
    }
    case FR_MSG_DETACH:
        ASSERT_MSG(s_pages == 1, "DlgKey: unbalanced page close");
        --s_pages;
        break;
    case FR_MSG_CHILD_NOTIFY:
        OnNotify(msg->frame, reinterpret_cast<const FrNotifyRecord*>(wparam));
        break;
    case FR_MSG_RESIZED:
        // Resizes that arrive while the page is being built are not laid out, since some children
        // would be absent.
        if (FrFrameGetChild(msg->frame, DLG_KEY_REVERT))
            Layout(msg->frame, reinterpret_cast<const FrSizeRecord*>(wparam));
        break;
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}
