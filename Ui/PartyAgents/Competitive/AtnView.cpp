// The tournament window's view page: title, rounds, view-mode menu, Back and
// Close over the party list; the list's categories, rows, column header and
// the mode menu's icons.
#include "Ui/PartyAgents/Competitive/AtnView.h"

#include <algorithm>
#include <cstdio>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrMargins.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrNonclient.h"
#include "Engine/Frame/FrText.h"
#include "Ui/Controls/UiCtlArt.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlDropMenu.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlList.h"
#include "Ui/Controls/UiCtlPage.h"
#include "Ui/Controls/UiCtlSmall.h"
#include "Ui/Controls/UiCtlText.h"
#include "Ui/Controls/UiTip.h"

// Named: the unity build joins this file's helpers with the window's.
namespace atnview {

constexpr u32 kFill = 0x60;
constexpr float kButtonWidth = 120;
constexpr u32 kTitleFont = 8, kHeaderFont = 3;
constexpr u32 kAllMouse = FR_MOUSE_LEFT | FR_MOUSE_MIDDLE | FR_MOUSE_RIGHT | FR_MOUSE_DROP | FR_MOUSE_HOVER |
                          FR_MOUSE_WHEEL;
// Rounds are numbered from 1, which leaves 0 free to mean none. The drop list counts from 0, so
// round r is item r - 1.
constexpr u32 kNoRound = 0;

// Folds a null parent, a missing child, an invalid one and a closing one into a single 0, so
// callers need one test. The answer holds only for the moment: after a send or a create the handle
// has to be fetched or checked again.
FrHandle Child(FrHandle frame, u32 id) {
    const FrHandle c = frame ? FrFrameGetChild(frame, id) : 0;
    return c && FrFrameIsValid(c) && !FrFrameIsClosing(c) ? c : 0;
}

// A missing child drops the message silently and the receiver's answer is thrown away. Callers
// that go on using their own frame check it afterwards, because a handler may have destroyed it.
void SendTo(FrHandle frame, u32 id, u32 msg, FrParam wparam = 0, FrParam lparam = 0) {
    if (const FrHandle c = Child(frame, id))
        FrFrameSend(c, msg, wparam, lparam);
}

void Show(FrHandle frame, u32 id, bool shown) {
    if (const FrHandle c = Child(frame, id))
        FrFrameShow(c, shown ? 1 : 0);
}

// False for a missing child as well as a hidden one. The layout code relies on this to give hidden
// children no room, and DataCheck reads the Back button's visibility through it.
bool Shown(FrHandle frame, u32 id) {
    const FrHandle c = Child(frame, id);
    return c && FrFrameIsShown(c);
}

// The colour is sent as the address of this function's own parameter, so the pointer is good only
// while the send runs.
void SetColour(FrHandle text, u32 colour) {
    if (text)
        FrFrameSend(text, CTL_TEXT_MSG_SET_COLOUR, FrParam(&colour), 0);
}

void SetTip(FrHandle frame, u32 text) {
    const TextWord* tip = TextEncodeId(text);
    // The tip's data size is in bytes and one word longer than TextCodedLen reports: a coded text
    // of length 3 is handed over as 4 * sizeof(TextWord) bytes.
    FrFrameSetTip(frame, 0, UiTipProc, tip, (TextCodedLen(tip) + 1) * sizeof(TextWord));
}

// Converts the client's fields into the caller's own record, so no pointer into the client's table
// is kept. Id 0 means no tournament and is not asked for. On failure *out is left untouched, which
// is why callers start from a zeroed record.
bool Lookup(u32 id, AtnRecord* out) {
    const MsCliTournFields* f = id ? AtnN().getTournament(id) : nullptr;
    if (!f)
        return false;
    *out = AtnRecordFrom(*f);
    return true;
}

// Gives the height a frame wants within the offered size, or 0 for a null frame, so that missing
// children add nothing to a sum or a maximum.
float Measured(FrHandle frame, float width, float height) {
    FrSize s{0, 0};
    if (frame)
        FrFrameMeasure(&s, frame, {width, height});
    return s.height;
}

// Places a frame at a fixed width within *r. The rectangle is shared by a row of such calls, each
// working in what the earlier ones left, so their order decides the columns. A null frame leaves
// *r whole and its neighbours take the room.
void PlaceWidth(FrHandle frame, u32 flags, FrRect* r, float width) {
    if (!frame)
        return;
    MarginsSizeSpec spec{MARGINS_WIDTH_FIXED, width, 0, 0, 0, 0, 0};
    MarginsPlace(frame, flags, r, &spec);
}

// ---------------------------------------------------------------- mode icons

HFrameImageList g_modeSheets[3] = {};
// The claim flag for the mode sheets: AtnModeIconProc passes its address to UiArtClaim on
// registering and to UiArtRelease on unregistering, and the two have to stay paired.
bool g_modeArt = false;

// The mode menu's button: the chosen mode's icon, opening the menu.
u32 ModeButtonProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY: {
        auto* q = reinterpret_cast<FrClassQuery*>(wparam);
        // Builds on the icon procedure, which itself builds on UiCtlToggleProc. What CtlPassOn
        // hands down from here reaches the icon painting first and the toggle box after it.
        q->base = AtnModeIconProc;
        q->baseParam = 0;
        return 0;
    }
    case FR_MSG_CLASS_REGISTER:
    // Not passed on: the icon procedure's register branch would load the three sheets again and
    // overwrite the handles in g_modeSheets, and its unregister branch would close sheets still in
    // use by the menu entries.
    case FR_MSG_CLASS_UNREGISTER: return 0;
    // Has to be caught ahead of UiDropMenuButtonMessage below, so that the value set by
    // ViewPage::OnMode gets to the toggle and from there into the painted icon.
    case UI_MENUBTN_MSG_VALUE: return CtlPassOn(msg, wparam, lparam);  // the toggle's paint value
    case FR_MSG_MOUSE_UP:
        // The toggle box would flip and report with the menu's codes.
        return 0;
    default: break;
    }
    u32 result = 0;
    // A true return means the drop menu dealt with the message and result holds its answer; the
    // remaining messages go down to the icon procedure.
    if (UiDropMenuButtonMessage(msg, wparam, lparam, &result))
        return result;
    return CtlPassOn(msg, wparam, lparam);
}

// ---------------------------------------------------------------- view page

class ViewPage : public UiCtlBase {
public:
    // Creates the page's children once. The rounds and the mode menu start hidden because no
    // tournament is set yet; RebuildRounds and EnableModes bring them out when there are rounds to
    // show.
    void OnAttach(FrParam) override {
        const FrHandle frame = Frame();
        // Creating a child can run code that destroys the child or this page, so the handle is
        // passed back only if both are still valid; otherwise the caller sees 0 and leaves it
        // alone.
        const auto make = [&](u32 style, u32 id, FrMsgProc proc, FrParam param) {
            const FrHandle c = FrFrameCreate(frame, style, id, proc, param, nullptr);
            return FrFrameIsValid(frame) && c && FrFrameIsValid(c) ? c : FrHandle(0);
        };
        make(0x100, ATN_VIEW_DETAIL, AtnTournamentDetailProc, 0);
        if (const FrHandle t = make(0x20100, ATN_VIEW_TITLE, UiCtlTextProc, 0))
            FrFrameSetFont(t, kTitleFont);
        make(0x100, ATN_VIEW_ROUNDS, UiCtlDropListProc, 0);
        const UiDropMenuButton button{ModeButtonProc, 0};
        make(0x100, ATN_VIEW_MODES, UiCtlDropMenuProc, FrParam(&button));
        make(0x8100, ATN_VIEW_BACK, UiCtlBtnProc, FrParam(TextEncodeId(ATN_TEXT_BACK)));
        make(0x8100, ATN_VIEW_CLOSE, UiCtlBtnProc, FrParam(TextEncodeId(ATN_TEXT_CLOSE)));
        make(0, ATN_VIEW_PARTIES, AtnPartyListProc, 0);
        if (!FrFrameIsValid(frame))
            return;
        Show(frame, ATN_VIEW_ROUNDS, false);
        Show(frame, ATN_VIEW_MODES, false);
    }

    // Turns clicks and choices into notes to the window and changes nothing itself: m_round and
    // the view mode move only when the matching message comes back through OnRound and OnMode.
    void OnChildNotify(FrParam wparam) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        const FrHandle frame = Frame();
        switch (n->senderId) {
        case ATN_VIEW_BACK:
            if (n->code == CTL_BTN_CLICKED)
                FrFrameNotifyParent(frame, ATN_VIEW_NOTE_BACK, 0, 0);
            break;
        case ATN_VIEW_CLOSE:
            if (n->code == CTL_BTN_CLICKED)
                FrFrameNotifyParent(frame, ATN_VIEW_NOTE_CLOSE, 0, 0);
            break;
        case ATN_VIEW_ROUNDS:
            // The first value is a zero-based item index, so item 2 is reported as round 3. A
            // negative index names no item and is dropped; without the signed cast it would pass
            // as a huge round number.
            if (n->code == CTL_DROP_SELECTED && i32(n->first) >= 0)
                FrFrameNotifyParent(frame, ATN_VIEW_NOTE_ROUND, u32(n->first) + 1, 0);
            break;
        case ATN_VIEW_MODES:
            // The entries are added at the moment the menu opens, not when the page is built. A
            // choice reports the entry's value, which FillModes sets to the view mode.
            if (n->code == UI_DROPMENU_OPENED)
                FillModes(n->sender);
            else if (n->code == UI_DROPMENU_CHOSEN)
                FrFrameNotifyParent(frame, ATN_VIEW_NOTE_MODE, n->first, 0);
            break;
        default: break;
        }
    }

    // Works from the top down on one shrinking rectangle: details, then the row with title, rounds
    // and mode menu, then the party list in what is left above the buttons. Every part must be
    // placed in this order, since each takes its space from r.
    void OnResized(FrParam wparam) override {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(wparam);
        const FrHandle frame = Frame();
        const float g = FrFrameGetFontHeight(frame);
        // The fields run left, bottom, right, top, with y growing upwards: the top edge is the
        // client height and the bottom edge is 0.
        FrRect r{0, 0, s->clientWidth, s->clientHeight};
        if (const FrHandle d = Child(frame, ATN_VIEW_DETAIL))
            MarginsPlace(d, 0x130, &r, nullptr);
        MarginsInsetRect(MARGINS_BOTTOM, &r, g);
        // The row under the details: the mode menu and the rounds at the
        // right, the title at the left.
        float row = 0;
        // The row is as high as its tallest visible child, so the title, rounds and menu share one
        // line whatever their fonts. Hidden children are left out of the maximum.
        for (u32 id : {u32(ATN_VIEW_MODES), u32(ATN_VIEW_ROUNDS), u32(ATN_VIEW_TITLE)})
            if (Shown(frame, id))
                row = std::max(row, Measured(Child(frame, id), r.right - r.left, r.top - r.bottom));
        // Keeps the row within what the details left over, and at 0 when they left less than
        // nothing. With 20 units left and a tallest child of 28 the row becomes 20.
        row = std::min(row, std::max(r.top - r.bottom, 0.0f));
        FrRect line{r.left, r.top - row, r.right, r.top};
        if (Shown(frame, ATN_VIEW_MODES)) {
            // Uses the row height for both sides, which makes the mode button square. It is placed
            // ahead of the rounds and the title because they get what remains of the line.
            MarginsSizeSpec spec{MARGINS_WIDTH_FIXED | MARGINS_HEIGHT_FIXED, row, row, 0, 0, 0, 0};
            MarginsPlace(Child(frame, ATN_VIEW_MODES), 0x8A, &line, &spec);
        }
        if (Shown(frame, ATN_VIEW_ROUNDS)) {
            MarginsSizeSpec spec{MARGINS_WIDTH_MIN, kButtonWidth, 0, 0, 0, 0, 0};
            MarginsPlace(Child(frame, ATN_VIEW_ROUNDS), 0x8A, &line, &spec);
        }
        if (const FrHandle t = Child(frame, ATN_VIEW_TITLE))
            MarginsPlace(t, 0x06, &line, nullptr);
        // Moves the top edge past the row and half a gap: with a font height of 16 and a row of 24
        // the rest starts 32 lower.
        MarginsInsetRect(MARGINS_TOP, &r, row + g / 2);
        // The buttons share a strip along the bottom; the list stays above it.
        FrRect strip = r;
        // The buttons are laid out in a copy of the rectangle, so r keeps its full width for the
        // list. Only the tallest button's height is carried back, through resultHeight, which
        // MarginsPlace fills in.
        float buttons = 0;
        for (const auto& [id, flags] : {std::pair{u32(ATN_VIEW_CLOSE), 0x89u}, {u32(ATN_VIEW_BACK), 0x09u}}) {
            if (!Shown(frame, id))
                continue;
            MarginsSizeSpec spec{MARGINS_WIDTH_MIN, kButtonWidth, 0, 0, 0, 0, 0};
            MarginsPlace(Child(frame, id), flags, &strip, &spec);
            buttons = std::max(buttons, spec.resultHeight);
        }
        // Leaves the buttons' height plus one gap below the list: 16 + 24 = 40 for a font height
        // of 16 and buttons of 24. With both buttons hidden the gap alone remains.
        MarginsInsetRect(MARGINS_BOTTOM, &r, g + buttons);
        if (const FrHandle list = Child(frame, ATN_VIEW_PARTIES))
            MarginsPlace(list, kFill, &r, nullptr);
    }

    // The visibility of Back is also the page's only record of whether there is a list to return
    // to: DataCheck chooses its note by it and OnState reports it. Hiding the button for another
    // reason would change both.
    u32 OnBack(FrParam enabled) {
        Show(Frame(), ATN_VIEW_BACK, enabled != 0);
        FrFrameQueueLayout(Frame());
        return 0;
    }

    u32 OnRedraw(FrParam) {
        const FrHandle frame = Frame();
        // Nothing is drawn until both a tournament and a round are set. DataCheck comes last
        // because it may notify the window that the page should go, and after that this call must
        // end.
        if (!m_tournament || m_round == kNoRound || !DataCheck())
            return 0;
        SendTo(frame, ATN_VIEW_PARTIES, ATN_PLIST_MSG_REFRESH);
        if (!FrFrameIsValid(frame))
            return 0;
        SendTo(frame, ATN_VIEW_DETAIL, ATN_DETAIL_MSG_REFRESH);
        if (FrFrameIsValid(frame))
            WriteTitle();
        return 0;
    }

    // Selects the round in the drop list and points the party list at it. The party list only
    // stores the pair and empties itself, so its rows appear with the next ATN_VIEW_MSG_REDRAW.
    u32 OnRound(FrParam wparam) {
        const u32 r = u32(wparam);
        if (r == kNoRound) {
            LogPrintfA(2, "AtnView: round 0 asked for");
            return 0;
        }
        const FrHandle frame = Frame();
        m_round = r;
        if (const FrHandle rounds = Child(frame, ATN_VIEW_ROUNDS))
            if (r - 1 < CtlDropListGetCount(rounds))
                FrFrameSend(rounds, CTL_DROP_MSG_SELECT, FrParam(r - 1), 0);
        if (!FrFrameIsValid(frame))
            return 0;
        // Tournament and round travel together in the order PartyList::OnSet reads them. The array
        // is local, so the receiver has to copy the numbers during the send.
        const u32 set[2] = {m_tournament, r};
        SendTo(frame, ATN_VIEW_PARTIES, ATN_PLIST_MSG_SET, FrParam(set));
        return 0;
    }

    // Saves the preference, updates the menu button's icon and tip, then tells the party list. The
    // list just keeps the mode, and the order of the rows changes at its next refresh.
    u32 OnMode(FrParam wparam) {
        const u32 m = u32(wparam);
        const FrHandle frame = Frame();
        AtnN().setViewMode(m);
        if (const FrHandle menu = Child(frame, ATN_VIEW_MODES)) {
            FrFrameSend(menu, UI_DROPMENU_MSG_BUTTON_VALUE, m, 0);
            FrHandle button = 0;
            if (FrFrameIsValid(menu))
                FrFrameSend(menu, UI_DROPMENU_MSG_GET_BUTTON, FrParam(&button), 0);
            if (button && FrFrameIsValid(button))
                SetTip(button, m == ATN_MODE_PAIRED ? ATN_TEXT_MODE_PAIRED_TIP : ATN_TEXT_MODE_LISTED_TIP);
        }
        if (FrFrameIsValid(frame))
            SendTo(frame, ATN_VIEW_PARTIES, ATN_PLIST_MSG_MODE, m);
        return 0;
    }

    // Compares the fresh record with the last status and round count, and rebuilds only on a
    // difference. Updates that touch other fields therefore leave the drop list's items and
    // selection alone.
    u32 OnDataChanged(FrParam) {
        const FrHandle frame = Frame();
        AtnRecord record{};
        if (!m_tournament || !Lookup(m_tournament, &record))
            return 0;
        SendTo(frame, ATN_VIEW_DETAIL, ATN_DETAIL_MSG_REFRESH);
        // Looked up a second time because refreshing the details ran other code, after which the
        // tournament may be gone or its record changed.
        if (!FrFrameIsValid(frame) || !Lookup(m_tournament, &record))
            return 0;
        const u32 status = AtnTournamentStatus(record);
        // The differences are taken before the members are overwritten, and the members are
        // written before the calls below, since EnableModes and RebuildRounds read them instead of
        // taking arguments.
        const bool statusChanged = status != m_status, countChanged = record.roundCount != m_roundCount;
        m_roundCount = record.roundCount;
        m_status = status;
        if (statusChanged)
            EnableModes();
        // A status change matters here even with the same number of rounds, because AtnRoundText
        // words the items differently before the start.
        if (FrFrameIsValid(frame) && (statusChanged || countChanged))
            RebuildRounds();
        return 0;
    }

    // Shows another tournament. One the client does not know counts as having 0 rounds, which
    // hides both the rounds and the mode menu.
    u32 OnTournament(FrParam wparam) {
        const FrHandle frame = Frame();
        m_tournament = u32(wparam);
        SendTo(frame, ATN_VIEW_DETAIL, ATN_DETAIL_MSG_SET, m_tournament);
        if (!FrFrameIsValid(frame))
            return 0;
        AtnRecord record{};
        m_roundCount = Lookup(m_tournament, &record) ? record.roundCount : 0;
        RebuildRounds();
        if (FrFrameIsValid(frame))
            EnableModes();
        return 0;
    }

    // Answers AtnViewGetState. The nonzero return tells that function the struct was really filled
    // in by this page.
    u32 OnState(FrParam lparam) {
        auto* out = reinterpret_cast<AtnViewState*>(lparam);
        *out = AtnViewState{m_roundCount, m_round, m_status, m_tournament, Shown(Frame(), ATN_VIEW_BACK)};
        return 1;
    }

    static constexpr u32 kStateQuery = 0x7FFFF010;
    static constexpr UiCtlMsgEntry<ViewPage> kMessages[] = {
        UiCtlAnswer(ATN_VIEW_MSG_BACK, &ViewPage::OnBack),
        UiCtlAnswer(ATN_VIEW_MSG_REDRAW, &ViewPage::OnRedraw),
        UiCtlAnswer(ATN_VIEW_MSG_ROUND, &ViewPage::OnRound),
        UiCtlAnswer(ATN_VIEW_MSG_MODE, &ViewPage::OnMode),
        UiCtlAnswer(ATN_VIEW_MSG_UPDATE, &ViewPage::OnDataChanged),
        UiCtlAnswer(ATN_VIEW_MSG_TOURNAMENT, &ViewPage::OnTournament),
        UiCtlAnswer(kStateQuery, &ViewPage::OnState, UI_CTL_LPARAM),
    };

private:
    // The tournament may have left the mission client's table: back to the
    // list, or away when the window was opened on it alone.
    bool DataCheck() {
        // Returns false once the window has been notified, and the caller must then stop without
        // touching the page's children.
        if (AtnN().getTournament(m_tournament))
            return true;
        const bool back = Shown(Frame(), ATN_VIEW_BACK);
        FrFrameNotifyParent(Frame(), back ? ATN_VIEW_NOTE_BACK : ATN_VIEW_NOTE_CLOSE, 0, 0);
        return false;
    }

    // Words the title by phase: 0 and 5 share the waiting text, 1 has the sign-up text, and the
    // others, such as phase 3, name the phase kind inside a common sentence. Leaves the old title
    // in place when the record is gone.
    void WriteTitle() {
        AtnRecord record{};
        const FrHandle title = Child(Frame(), ATN_VIEW_TITLE);
        if (!title || !Lookup(m_tournament, &record))
            return;
        const TextWord* text = nullptr;
        if (record.phase == 0 || record.phase == 5)
            text = TextEncodeId(ATN_TEXT_TITLE_WAITING);
        else if (record.phase == 1)
            text = TextEncodeId(ATN_TEXT_TITLE_SIGNUP);
        else
            text = TextEncodeIdArgs(ATN_TEXT_TITLE_PHASE, {TextArgCoded(10, AtnPhaseKindText(record))});
        CtlTextSetText(title, text);
    }

    void EnableModes() {
        const FrHandle frame = Frame();
        // The menu shows only when a mode can make a difference: AtnPartyFill ignores the mode for
        // ATN_STATUS_BEFORE and lists nothing for ATN_STATUS_NONE, and without rounds there is
        // nothing to arrange.
        Show(frame, ATN_VIEW_MODES, m_status != ATN_STATUS_BEFORE && m_status != ATN_STATUS_NONE && m_roundCount);
        FrFrameQueueLayout(frame);
    }

    // Refills the drop list from m_roundCount and m_status, then restores the selection that
    // clearing it lost. Both members must be up to date before the call.
    void RebuildRounds() {
        const FrHandle frame = Frame();
        const FrHandle rounds = Child(frame, ATN_VIEW_ROUNDS);
        if (!rounds)
            return;
        FrFrameSend(rounds, CTL_DROP_MSG_CLEAR, 0, 0);
        if (!FrFrameIsValid(rounds))
            return;
        FrFrameShow(rounds, m_roundCount != 0);
        // An own round of 0 matches no item, since the items start at 1. It is used before the
        // start, when no round is marked as the player's own.
        const u32 own = m_status == ATN_STATUS_BEFORE ? 0 : AtnN().ownRound(m_tournament);
        // Items go in from round 1 upwards, which keeps item index i - 1 in step with round i;
        // OnChildNotify and the selects depend on that. The frame is checked on each turn because
        // adding an item may run other code.
        for (u32 i = 1; i <= m_roundCount && FrFrameIsValid(rounds); ++i)
            CtlDropListAddItem(rounds, AtnRoundText(m_status, i, own), i);
        // The test for kNoRound comes first because 0 - 1 would wrap round to the largest u32.
        // With round 3 remembered and 5 items, item 2 is selected.
        if (FrFrameIsValid(rounds) && m_round != kNoRound && m_round - 1 < CtlDropListGetCount(rounds))
            FrFrameSend(rounds, CTL_DROP_MSG_SELECT, FrParam(m_round - 1), 0);
        if (FrFrameIsValid(frame))
            FrFrameQueueLayout(frame);
    }

    static void FillModes(FrHandle menu) {
        static constexpr struct {
            u32 value, text;
        } kEntries[] = {{ATN_MODE_LISTED, ATN_TEXT_MODE_LISTED}, {ATN_MODE_PAIRED, ATN_TEXT_MODE_PAIRED}};
        for (const auto& e : kEntries) {
            if (!FrFrameIsValid(menu))
                return;
            // The mode goes in twice: as the parameter of the entry's icon procedure, and in the
            // add record below as the value reported when the entry is chosen.
            const UiDropMenuEntry entry{0, AtnModeIconProc, FrParam(e.value), TextEncodeId(e.text)};
            const UiDropMenuAdd add{FrParam(e.value), nullptr, FrParam(&entry)};
            FrFrameSend(menu, UI_DROPMENU_MSG_ADD, FrParam(&add), 0);
        }
    }

    u32 m_roundCount = 0;
    u32 m_round = kNoRound;
    // The last status worked out from the record, kept so that OnDataChanged can tell a change of
    // status from other updates.
    u32 m_status = ATN_STATUS_NONE;
    u32 m_tournament = 0;
};

// ---------------------------------------------------------------- party list

class PartyList : public UiCtlBase {
public:
    // Sets up two views over the same area, one with the categories and one with a single line of
    // text. Refresh shows one or the other; until its first run the text view stands alone.
    void OnAttach(FrParam) override {
        const FrHandle frame = Frame();
        const CtlViewContent categories{0, CtlFrameListProc, 0};
        const FrHandle view = FrFrameCreate(frame, 0x8000, ATN_PLIST_VIEW, UiCtlViewProc, FrParam(&categories), nullptr);
        if (!FrFrameIsValid(frame))
            return;
        if (view && FrFrameIsValid(view)) {
            FrFramePushProc(view, UiCtlBackgroundProc, 0);
            // The column header is the view's extra frame, not one of the categories, so clearing
            // the list leaves it in place. It is switched on and off with CTL_VIEW_MSG_SHOW_EXTRA.
            const CtlViewContent header{0, AtnPartyHeaderProc, 0};
            if (FrFrameIsValid(view))
                CtlViewSetExtra(view, &header);
        }
        if (!FrFrameIsValid(frame))
            return;
        const CtlViewContent text{0x100, UiCtlTextProc, 0};
        const FrHandle empty = FrFrameCreate(frame, 0x8000, ATN_PLIST_EMPTY, UiCtlViewProc, FrParam(&text), nullptr);
        if (!FrFrameIsValid(frame))
            return;
        if (empty && FrFrameIsValid(empty))
            FrFramePushProc(empty, UiCtlBackgroundProc, 0);
        if (FrFrameIsValid(frame))
            Show(frame, ATN_PLIST_VIEW, false);
    }

    void OnResized(FrParam wparam) override {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(wparam);
        for (u32 id : {u32(ATN_PLIST_VIEW), u32(ATN_PLIST_EMPTY)}) {
            // A fresh rectangle for each view, because placing a frame takes its space out of the
            // rectangle and both views must get the whole area.
            FrRect r{0, 0, s->clientWidth, s->clientHeight};
            if (const FrHandle c = Child(Frame(), id))
                MarginsPlace(c, kFill, &r, nullptr);
        }
    }

    u32 OnRefresh(FrParam) {
        Refresh();
        return 0;
    }

    // Stores the tournament and round for the next refresh. The old rows go at once, so that one
    // round's parties never stand under another round's number while the new ones are awaited.
    u32 OnSet(FrParam wparam) {
        const auto* w = reinterpret_cast<const u32*>(wparam);
        if (!w)
            return 0;
        m_tournament = w[0];
        m_round = w[1];
        const FrHandle frame = Frame();
        if (const FrHandle list = Categories())
            FrFrameSend(list, CTL_FRAMELIST_MSG_CLEAR, 0, 0);
        AtnRecord record{};
        // An unknown tournament counts as kind 0, which gives the header its ordinary name column.
        const u32 kind = Lookup(m_tournament, &record) ? record.kind : 0;
        if (FrFrameIsValid(frame))
            if (const FrHandle view = Child(frame, ATN_PLIST_VIEW))
                if (const FrHandle header = CtlViewGetExtra(view))
                    FrFrameSend(header, ATN_HEAD_MSG_KIND, kind, 0);
        return 0;
    }

    u32 OnMode(FrParam wparam) {
        m_mode = u32(wparam);
        return 0;
    }

    static constexpr UiCtlMsgEntry<PartyList> kMessages[] = {
        UiCtlAnswer(ATN_PLIST_MSG_REFRESH, &PartyList::OnRefresh),
        UiCtlAnswer(ATN_PLIST_MSG_SET, &PartyList::OnSet),
        UiCtlAnswer(ATN_PLIST_MSG_MODE, &PartyList::OnMode),
    };

private:
    // Asks the view for its content each time instead of keeping the handle, as the view or its
    // content may have been destroyed in between.
    FrHandle Categories() const {
        const FrHandle view = Child(Frame(), ATN_PLIST_VIEW);
        return view ? CtlViewGetContent(view) : 0;
    }

    // Rebuilds the list from nothing: reads the round's parties, lets AtnPartyFill decide
    // categories and order, adds a row for each result, then shows either the list or the no-data
    // text. Nothing is carried over from the old rows.
    void Refresh() {
        const FrHandle frame = Frame();
        FrHandle list = Categories();
        if (list)
            FrFrameSend(list, CTL_FRAMELIST_MSG_CLEAR, 0, 0);
        if (!FrFrameIsValid(frame))
            return;
        AtnRecord record{};
        const bool known = Lookup(m_tournament, &record);
        const MsCliMatchRecord* round = known ? AtnN().round(m_tournament, m_round) : nullptr;
        m_status = known ? AtnTournamentStatus(record) : ATN_STATUS_NONE;
        // Before the start AtnRowBuild fills the name column alone, so the column header is hidden
        // along with the columns it would label.
        SendTo(frame, ATN_PLIST_VIEW, CTL_VIEW_MSG_SHOW_EXTRA, round && m_status != ATN_STATUS_BEFORE ? 1 : 0);
        if (!FrFrameIsValid(frame))
            return;
        if (round && m_status != ATN_STATUS_NONE) {
            std::vector<AtnParty> parties;
            std::vector<AtnFillParty> keys;
            // The end of the parties is marked by a null, not by a count. They are stored in the
            // order read because an opponent is named by its index in the round, and that must
            // match the index in both vectors.
            for (u32 i = 0;; ++i) {
                const MsCliMatchParty* p = AtnN().party(m_tournament, m_round, i);
                if (!p)
                    break;
                parties.push_back(AtnPartyFrom(*p));
                keys.push_back({parties.back().opponent, parties.back().state, parties.back().group});
            }
            std::vector<AtnFillRow> rows;
            AtnPartyFill(m_status, m_mode, keys, &rows);
            for (const AtnFillRow& row : rows) {
                // Fetched and checked again for every row, since adding the one before may have
                // taken the list or this frame away.
                list = Categories();
                if (!list || !FrFrameIsValid(frame))
                    return;
                Add(list, row.category, row.band, parties[row.index]);
            }
        }
        if (!FrFrameIsValid(frame))
            return;
        // What decides is whether the round's record arrived, not how many parties it has: a round
        // that arrived with no parties still shows the list, empty.
        Show(frame, ATN_PLIST_VIEW, round != nullptr);
        Show(frame, ATN_PLIST_EMPTY, round == nullptr);
        if (!round)
            if (const FrHandle empty = Child(frame, ATN_PLIST_EMPTY))
                if (const FrHandle text = CtlViewGetContent(empty))
                    CtlTextSetText(text, TextEncodeId(m_status != ATN_STATUS_BEFORE ? ATN_TEXT_NO_DATA
                                                                                     : ATN_TEXT_NO_DATA_BEFORE));
        if (FrFrameIsValid(frame))
            FrFrameQueueLayout(frame);
    }

    // Creates a category when its first row arrives, so a category without rows never appears. The
    // category number doubles as the item's id, which is how later rows find it.
    void Add(FrHandle list, u32 category, u32 band, const AtnParty& party) {
        FrHandle item = CtlFrameListGetItem(list, category);
        if (!item) {
            const CtlFrameListItem add{0, category, AtnPartyCategoryProc, 0};
            item = CtlFrameListAddItem(list, &add);
            if (!item || !FrFrameIsValid(item))
                return;
            // The setup has to come before the first row: it tells the new category which one it
            // is, and with that its title and whether it starts open.
            const u32 setup[2] = {category, m_status};
            FrFrameSend(item, ATN_CAT_MSG_SETUP, FrParam(setup), 0);
            if (!FrFrameIsValid(item))
                return;
        }
        // Lives on the stack and is passed by address through the category to the row. That works
        // because Entry::OnSet builds its texts and copies the band during the send.
        AtnEntryRecord record{category, m_status, band, party};
        FrFrameSend(item, ATN_CAT_MSG_ADD2, FrParam(&record), 0);
    }

    u32 m_round = kNoRound;
    u32 m_status = ATN_STATUS_NONE;
    u32 m_mode = 2;
    u32 m_tournament = 0;
};

// ---------------------------------------------------------------- category

class Category : public UiCtlBase {
public:
    void OnAttach(FrParam) override {
        const FrHandle frame = Frame();
        FrFrameSetMouseMask(frame, 0, kAllMouse);
        FrFrameCreate(frame, 0x300, ATN_CAT_HEADER, UiCtlGroupHeaderProc, 0, nullptr);
        if (!FrFrameIsValid(frame))
            return;
        const FrHandle list = FrFrameCreate(frame, 0x1200, ATN_CAT_ENTRIES, CtlFrameListProc, 0, nullptr);
        if (list && FrFrameIsValid(list))
            FrFrameSetMouseMask(list, 0, kAllMouse);
    }

    void OnChildNotify(FrParam wparam) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        if (n->senderId != ATN_CAT_HEADER || n->code != UI_GROUP_TOGGLED)
            return;
        const bool open = n->first != 0;
        // The preference stores the opposite sense: opening the group writes collapsed = 0,
        // closing it writes 1. OnSetup reads it back when a refresh creates the category again, so
        // the choice outlives the frame.
        AtnN().setCollapsed(Preference(), open ? 0 : 1);
        Expand(open);
    }

    void OnResized(FrParam wparam) override {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(wparam);
        FrRect r{0, 0, s->clientWidth, s->clientHeight};
        const FrHandle frame = Frame();
        if (Shown(frame, ATN_CAT_HEADER))
            MarginsPlace(Child(frame, ATN_CAT_HEADER), 0x130, &r, nullptr);
        if (Shown(frame, ATN_CAT_ENTRIES))
            MarginsPlace(Child(frame, ATN_CAT_ENTRIES), kFill, &r, nullptr);
    }

    // Adds up the visible parts only, so a collapsed category shrinks to its header: a header of
    // 20 over rows of 96 measures 116 open and 20 closed.
    void OnMeasure(FrParam wparam) override {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        if (!m || !m->wanted)
            return;
        const FrHandle frame = Frame();
        float h = 0;
        for (u32 id : {u32(ATN_CAT_HEADER), u32(ATN_CAT_ENTRIES)})
            if (Shown(frame, id))
                h += Measured(Child(frame, id), m->offeredWidth, m->offeredHeight);
        *m->wanted = FrSize{m->offeredWidth, h};
    }

    u32 OnAdd(FrParam wparam) {
        const auto* record = reinterpret_cast<const AtnEntryRecord*>(wparam);
        const FrHandle list = Child(Frame(), ATN_CAT_ENTRIES);
        if (!record || !list)
            return 0;
        // Numbered in their order, so that each row can be found again.
        const CtlFrameListItem add{0, m_count, AtnPartyEntryProc, FrParam(record)};
        const FrHandle entry = CtlFrameListAddItem(list, &add);
        // The row is filled by this message; the record given as creation parameter is not used by
        // Entry::OnAttach.
        if (entry && FrFrameIsValid(entry))
            FrFrameSend(entry, ATN_ROW_MSG_SET, FrParam(record), 0);
        ++m_count;
        return 0;
    }

    u32 OnClear(FrParam) {
        if (const FrHandle list = Child(Frame(), ATN_CAT_ENTRIES))
            FrFrameSend(list, CTL_FRAMELIST_MSG_CLEAR, 0, 0);
        // The ids restart together with the emptied list, so the first new row is number 0 again.
        m_count = 0;
        return 0;
    }

    // Takes {category, status}, as PartyList::Add sends them, and sets the header, its title and
    // the open state to match.
    u32 OnSetup(FrParam wparam) {
        const auto* w = reinterpret_cast<const u32*>(wparam);
        if (!w)
            return 0;
        m_category = w[0];
        const FrHandle frame = Frame();
        // The plain category has no header to toggle and is kept open. It must return here,
        // because Preference() below asserts for it.
        if (m_category == ATN_CATEGORY_ALL_PLAIN) {
            Show(frame, ATN_CAT_HEADER, false);
            Expand(true);
            return 0;
        }
        Show(frame, ATN_CAT_HEADER, true);
        // While the tournament is open, AtnPartyFill can list both the group and everybody, and
        // the second category then gets a title of its own. When it is full there is just the one
        // list, with the general title.
        const u32 text = m_category == ATN_CATEGORY_GROUP    ? ATN_TEXT_CAT_GROUP
                         : w[1] == ATN_STATUS_OPEN ? ATN_TEXT_CAT_ALL_OPEN
                                                   : ATN_TEXT_CAT_ALL;
        SendTo(frame, ATN_CAT_HEADER, UI_GROUP_MSG_SET_TITLE, FrParam(TextEncodeId(text)));
        if (!FrFrameIsValid(frame))
            return 0;
        const bool open = AtnN().collapsed(Preference()) == 0;
        SendTo(frame, ATN_CAT_HEADER, UI_GROUP_MSG_SET_OPEN, open ? 1 : 0);
        if (FrFrameIsValid(frame))
            Expand(open);
        return 0;
    }

    static constexpr UiCtlMsgEntry<Category> kMessages[] = {
        UiCtlAnswer(ATN_CAT_MSG_ADD, &Category::OnAdd),
        UiCtlAnswer(ATN_CAT_MSG_ADD2, &Category::OnAdd),
        UiCtlAnswer(ATN_CAT_MSG_CLEAR, &Category::OnClear),
        UiCtlAnswer(ATN_CAT_MSG_SETUP, &Category::OnSetup),
    };

private:
    // Only these two categories have a header and thus a stored state. Anything else would
    // silently share the preference of ATN_CATEGORY_ALL, hence the assert.
    u32 Preference() const {
        ASSERT_MSG(m_category == ATN_CATEGORY_GROUP || m_category == ATN_CATEGORY_ALL,
                   "a tournament category without a collapsed state");
        return m_category == ATN_CATEGORY_GROUP ? ATN_PREF_COLLAPSED_GROUP : ATN_PREF_COLLAPSED_ALL;
    }

    void Expand(bool open) {
        const FrHandle frame = Frame();
        Show(frame, ATN_CAT_ENTRIES, open);
        FrFrameQueueLayout(frame);
        // Opening or closing changes the height OnMeasure reports, so the parent must lay out
        // again too, or the categories around this one would keep their old places.
        if (const FrHandle parent = FrFrameGetParent(frame))
            FrFrameQueueLayout(parent);
    }

    u32 m_category = ATN_CATEGORY_NONE;
    // The id for the next row. It grows on each add, even if the row could not be created, so no
    // id is used twice until OnClear.
    u32 m_count = 0;
};

// ---------------------------------------------------------------- party entry

class Entry : public UiCtlBase {
public:
    void OnAttach(FrParam) override {
        const FrHandle frame = Frame();
        FrFrameSetMouseMask(frame, 0, kAllMouse);
        // Relies on the row ids running without a gap from ATN_ROW_NAME to ATN_ROW_STATE. OnSet
        // walks the same range and also uses the id as index into AtnRowTexts::column.
        for (u32 id = ATN_ROW_NAME; id <= ATN_ROW_STATE; ++id) {
            FrFrameCreate(frame, id == ATN_ROW_NAME ? 0x28000 : 0x29000, id, UiCtlTextProc, 0, nullptr);
            if (!FrFrameIsValid(frame))
                return;
        }
    }

    void OnPaintRequest(FrParam wparam) override {
        const auto* p = reinterpret_cast<const FrPaintRecord*>(wparam);
        if (!p)
            return;
        const FrHandle frame = Frame();
        // A pair's band covers both rows: this one and its partner below.
        const FrRect band{4, -p->height, p->width - 4, p->height};
        // Only the first row of a pair paints, with band 0 or 2; its partner has 1 or 3 and lies
        // under the same quad. In a row 20 high the band runs from -20 to 20. Single rows paint no
        // band.
        if ((p->dirty & 1) && (m_band == 0 || m_band == 2)) {
            // White with an alpha of 64 or 32, that is 0x40FFFFFF or 0x20FFFFFF, so that
            // neighbouring pairs can be told apart.
            const u32 bgra = (m_band == 0 ? 64u : 32u) << 24 | 0xFFFFFF;
            HGrMaterial material = FrGr().buildColorMaterial(bgra, 0x3E0);
            if (material) {
                FrFrameAddQuad(frame, band, material, FrUv{1, 1}, FrUv{0, 0}, 0, nullptr);
                // The material is built anew for each paint, and this closes the handle obtained
                // above; without it each repaint would leave one behind.
                HandleClose(material);
            }
        }
        if (p->dirty & (1u << 7)) {
            // Stretches the whole 64 by 64 picture over a strip 48 wide and as high as the row. It
            // is drawn whatever the band, for single rows too.
            const UiArtName n = UiArtFile(ATN_ROW_BAND_FILE);
            FrFrameAddTexturedQuad(frame, FrRect{4, 0, 52, p->height}, n.text, 64, 64, FrTexelPoint{0, 0},
                                   FrTexelPoint{64, 64}, 7, 0, 7, nullptr);
        }
    }

    void OnResized(FrParam wparam) override {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(wparam);
        const FrHandle frame = Frame();
        FrRect r{0, 0, s->clientWidth, s->clientHeight};
        // Leaves 4 free on every side. The fixed columns then take their strips from the two ends,
        // each followed by a gap of 2.
        MarginsInsetRect(MARGINS_LEFT | MARGINS_RIGHT | MARGINS_TOP | MARGINS_BOTTOM, &r, 4);
        PlaceWidth(Child(frame, ATN_ROW_NUMBER), 0xC4, &r, 40);
        MarginsInsetRect(MARGINS_LEFT, &r, 2);
        PlaceWidth(Child(frame, ATN_ROW_STATE), 0xC8, &r, 100);
        MarginsInsetRect(MARGINS_RIGHT, &r, 2);
        PlaceWidth(Child(frame, ATN_ROW_SCORE), 0xC8, &r, 80);
        MarginsInsetRect(MARGINS_RIGHT, &r, 2);
        PlaceWidth(Child(frame, ATN_ROW_POINTS), 0xC8, &r, 80);
        MarginsInsetRect(MARGINS_RIGHT, &r, 2);
        // The name comes last and gets the remainder. In a row 600 wide that is 592 inside the
        // border, less 40 + 100 + 80 + 80 for the columns and 4 * 2 for the gaps: 284.
        if (const FrHandle name = Child(frame, ATN_ROW_NAME))
            MarginsPlace(name, kFill, &r, nullptr);
    }

    void OnMeasure(FrParam wparam) override {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        if (m && m->wanted)
            *m->wanted = FrSize{m->offeredWidth, ATN_ROW_HEIGHT};
    }

    // Fills the row from a record. A column without a text is hidden and not blanked, and the same
    // row can be set again later with other columns.
    u32 OnSet(FrParam wparam) {
        const auto* record = reinterpret_cast<const AtnEntryRecord*>(wparam);
        if (!record)
            return 0;
        const FrHandle frame = Frame();
        m_band = record->band;
        AtnRowTexts texts{};
        AtnRowBuild(*record, &texts);
        for (u32 id = ATN_ROW_NAME; id <= ATN_ROW_STATE; ++id) {
            const FrHandle c = Child(frame, id);
            if (!c)
                continue;
            if (texts.column[id])
                CtlTextSetText(c, texts.column[id]);
            if (!FrFrameIsValid(c))
                continue;
            SetColour(c, texts.colour);
            // Setting the text and the colour may each have run other code, so the child is
            // checked between the steps and the row itself at the end of each turn.
            if (FrFrameIsValid(c))
                FrFrameShow(c, texts.column[id] != nullptr);
            if (!FrFrameIsValid(frame))
                return 0;
        }
        // The band is painted by the row itself, not by its texts, so a changed band needs this to
        // show.
        FrFrameInvalidateContent(frame);
        return 0;
    }

    u32 OnBand(FrParam lparam) {
        *reinterpret_cast<u32*>(lparam) = m_band;
        return 1;
    }

    static constexpr u32 kBandQuery = 0x7FFFF011;
    static constexpr UiCtlMsgEntry<Entry> kMessages[] = {
        UiCtlAnswer(ATN_ROW_MSG_SET, &Entry::OnSet),
        UiCtlAnswer(kBandQuery, &Entry::OnBand, UI_CTL_LPARAM),
    };

private:
    // Neither 0 nor 2, so a row paints no band until its first ATN_ROW_MSG_SET.
    u32 m_band = 5;
};

// ---------------------------------------------------------------- column header

class Header : public UiCtlBase {
public:
    void OnAttach(FrParam) override {
        const FrHandle frame = Frame();
        FrFrameSetFont(frame, kHeaderFont);
        FrFrameCreate(frame, 0, ATN_HEAD_DIVIDER, UiCtlDividerProc, 0, nullptr);
        static constexpr struct {
            u32 id, style, text, tip;
        } kTexts[] = {
            {ATN_HEAD_NUMBER, 0x21000, 59851, 61752},
            {ATN_HEAD_NAME, 0x20800, ATN_TEXT_HEAD_NAME, 61750},
            {ATN_HEAD_SCORE, 0x21000, 59853, 61751},
            {ATN_HEAD_POINTS, 0x21000, 59852, 61753},
            {ATN_HEAD_STATE, 0x21000, 61754, 61755},
        };
        for (const auto& t : kTexts) {
            if (!FrFrameIsValid(frame))
                return;
            // The name column starts with its ordinary heading; OnKind replaces the text and tip
            // when the tournament's kind is known.
            const FrHandle c = FrFrameCreate(frame, t.style, t.id, UiCtlTextProc, FrParam(TextEncodeId(t.text)), nullptr);
            if (c && FrFrameIsValid(c))
                Tip(c, t.tip);
        }
    }

    void OnResized(FrParam wparam) override {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(wparam);
        const FrHandle frame = Frame();
        FrRect r{0, 0, s->clientWidth, s->clientHeight};
        if (const FrHandle d = Child(frame, ATN_HEAD_DIVIDER))
            MarginsPlace(d, 0x21, &r, nullptr);
        MarginsInsetRect(MARGINS_LEFT | MARGINS_RIGHT, &r, 4);
        PlaceWidth(Child(frame, ATN_HEAD_NUMBER), 0x94, &r, 40);
        MarginsInsetRect(MARGINS_LEFT, &r, 2);
        PlaceWidth(Child(frame, ATN_HEAD_STATE), 0x98, &r, 100);
        MarginsInsetRect(MARGINS_RIGHT, &r, 2);
        PlaceWidth(Child(frame, ATN_HEAD_POINTS), 0x98, &r, 80);
        MarginsInsetRect(MARGINS_RIGHT, &r, 2);
        PlaceWidth(Child(frame, ATN_HEAD_SCORE), 0x98, &r, 80);
        MarginsInsetRect(MARGINS_RIGHT, &r, 2);
        if (const FrHandle name = Child(frame, ATN_HEAD_NAME))
            MarginsPlace(name, 0x30, &r, nullptr);
    }

    void OnMeasure(FrParam wparam) override {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        // Follows the header font set in OnAttach: a font height of 14 gives a header 20 high.
        if (m && m->wanted)
            *m->wanted = FrSize{m->offeredWidth, FrFrameGetFontHeight(Frame()) + 6};
    }

    // Kind 1 has its own heading and tip for the name column; every other kind, including the 0
    // sent for an unknown tournament, restores the pair used in OnAttach.
    u32 OnKind(FrParam kind) {
        const bool one = kind == 1;
        if (const FrHandle c = Child(Frame(), ATN_HEAD_NAME)) {
            CtlTextSetText(c, TextEncodeId(one ? ATN_TEXT_HEAD_NAME_KIND1 : ATN_TEXT_HEAD_NAME));
            if (FrFrameIsValid(c))
                Tip(c, one ? 61749 : 61750);
        }
        return 0;
    }

    static constexpr UiCtlMsgEntry<Header> kMessages[] = {
        UiCtlAnswer(ATN_HEAD_MSG_KIND, &Header::OnKind),
    };

private:
    static void Tip(FrHandle c, u32 text) {
        SetTip(c, text);
        FrFrameSetTipPlacement(c, 10, 3, FrPoint{0, 0});
        FrFrameSetMouseMask(c, FR_MOUSE_HOVER, 0);
    }
};

constexpr AtnPrefPair kModeValues[] = {{1, 0}, {0, 1}};

}  // namespace atnview

using atnview::kModeValues;

// ---------------------------------------------------------------- rules

u32 AtnTournamentStatus(const AtnRecord& r) {
    // The order of the tests matters. Phase 1 wins over any count, and zero parties is tested
    // before the limit, so a limit of 0 gives EMPTY and not FULL. With a limit of 16, 0 parties is
    // EMPTY, 15 is OPEN and 16 is FULL. ATN_STATUS_NONE is not returned; callers use it for an
    // unknown tournament.
    if (r.phase == 1)
        return ATN_STATUS_BEFORE;
    if (r.partyCount == 0)
        return ATN_STATUS_EMPTY;
    if (r.partyCount >= r.partyLimit)
        return ATN_STATUS_FULL;
    return ATN_STATUS_OPEN;
}

const AtnPrefPair* AtnPartyModePrefValues(u32* count) {
    *count = 2;
    // Points at a constant table that lives as long as the program, so the caller neither copies
    // nor frees it.
    return kModeValues;
}

AtnParty AtnPartyFrom(const MsCliMatchParty& p) {
    AtnParty a{};
    // One unit less than the field holds is copied, here and for the tag. The end stays zero from
    // a{}, so both are terminated even if the message fills its whole field.
    std::copy(p.name, p.name + MSCLI_PARTY_NAME_UNITS - 1, a.name);
    std::copy(p.tag, p.tag + MSCLI_PARTY_TAG_UNITS - 1, a.tag);
    // Made signed so that a value such as 0xFFFFFFFF becomes -1, which AtnPartyFill reads as no
    // opponent.
    a.opponent = i32(p.value2);
    // Gathers two parallel sets of six numbers, four from bytes and two from shorts. AtnRowBuild
    // shows t in the group category and s in the others, so the index of each number must mean the
    // same in both.
    for (u32 i = 0; i < 4; ++i) {
        a.s[i] = p.bytes1[i];
        a.t[i] = p.bytes2[i];
    }
    for (u32 i = 0; i < 2; ++i) {
        a.s[4 + i] = p.shorts1[i];
        a.t[4 + i] = p.shorts2[i];
    }
    a.rank = p.words[0];
    a.group = p.words[1];
    a.number = p.words[2];
    a.state = p.value3;
    return a;
}

// Works on indexes alone and touches no frames: each output row names a category, a party by its
// index in the input, and a band. Rows come out in display order, and whatever out held before is
// dropped.
void AtnPartyFill(u32 status, u32 mode, const std::vector<AtnFillParty>& parties, std::vector<AtnFillRow>* out) {
    out->clear();
    const u32 n = u32(parties.size());
    // Lists the parties in their given order without bands. The group category takes only those
    // with a nonzero group.
    const auto all = [&](u32 c) {
        for (u32 i = 0; i < n; ++i)
            if (c != ATN_CATEGORY_GROUP || parties[i].group)
                out->push_back({c, i, ATN_BAND_SINGLE});
    };
    // Puts pairs first and the remaining parties after them. Opponents {1, 0, 3, 2, -1} give rows
    // 0 to 3 with bands 0, 1, 2, 3, then party 4 as a single.
    const auto paired = [&](u32 c) {
        std::vector<bool> done(n), single(n);
        u32 band = 0;
        for (u32 i = 0; i < n; ++i) {
            // Skips a party already placed as somebody's partner. In the group category the group
            // is tested for the party that leads the pair; its opponent comes along with it.
            if (done[i] || (c == ATN_CATEGORY_GROUP && !parties[i].group))
                continue;
            // The opponent index is the server's: one naming no other party
            // (itself, or none the round holds) leaves the party single.
            const i32 o = parties[i].opponent;
            // The sign is tested before the cast, as -1 turned into u32 would be a huge index.
            const bool named = o >= 0 && u32(o) < n && u32(o) != i;
            // A pair needs both parties to name each other, so one party cannot be drawn into two
            // pairs. Two parties that are both ATN_STATE_OUT stay single; if only one is, the pair
            // stands.
            if (named && parties[u32(o)].opponent == i32(i) &&
                !(parties[i].state == ATN_STATE_OUT && parties[u32(o)].state == ATN_STATE_OUT)) {
                out->push_back({c, i, band});
                out->push_back({c, u32(o), band + 1});
                done[i] = done[u32(o)] = true;
                // Alternates between 0 and 2, with the partner at 1 or 3. Entry::OnPaintRequest
                // gives the two starting values different shades.
                band = band == 0 ? 2 : 0;
            } else {
                single[i] = true;
            }
        }
        for (u32 i = 0; i < n; ++i)
            if (single[i])
                out->push_back({c, i, ATN_BAND_SINGLE});
    };
    switch (status) {
    case ATN_STATUS_BEFORE: all(ATN_CATEGORY_ALL_PLAIN); break;
    case ATN_STATUS_EMPTY:
    case ATN_STATUS_OPEN:
        // The group comes first and follows the view mode. If the tournament is open, everybody is
        // then listed below as well, always unpaired, so a party with a group appears twice.
        if (mode == ATN_MODE_PAIRED)
            paired(ATN_CATEGORY_GROUP);
        else
            all(ATN_CATEGORY_GROUP);
        if (status == ATN_STATUS_OPEN)
            all(ATN_CATEGORY_ALL);
        break;
    case ATN_STATUS_FULL:
        if (mode == ATN_MODE_PAIRED)
            paired(ATN_CATEGORY_ALL);
        else
            all(ATN_CATEGORY_ALL);
        break;
    default: break;
    }
}

// The status is tested before the own round, so nothing is marked as the player's before the
// start. Afterwards, with own = 2, round 2 gets the own text and rounds 1 and 3 the ordinary one.
const TextWord* AtnRoundText(u32 status, u32 round, u32 own) {
    const u32 text = status == ATN_STATUS_BEFORE ? ATN_TEXT_ROUND_BEFORE
                     : round == own              ? ATN_TEXT_ROUND_OWN
                                                 : ATN_TEXT_ROUND;
    return TextEncodeIdArgs(text, {TextArgNum(1, round)});
}

u32 AtnStateText(u32 state) {
    static constexpr u32 kStates[12] = {61760, 61761, 61762, 61763, 63121, 63126,
                                        61764, 61765, 63123, 63122, 63125, 63247};
    // The ids are not consecutive, so they are looked up by state: 4 gives 63121. The state comes
    // from the party's message, and 12 or above falls to the general text instead of reading past
    // the table.
    return state < 12 ? kStates[state] : ATN_TEXT_STATE_OTHER;
}

// Builds every text of a row without touching frames. Before the start only the name is filled,
// and the null columns tell Entry::OnSet to hide theirs.
void AtnRowBuild(const AtnEntryRecord& r, AtnRowTexts* out) {
    *out = AtnRowTexts{};
    const AtnParty& p = r.party;
    const bool status = r.status != ATN_STATUS_BEFORE;
    const TextWord* name = p.tag[0] ? TextEncodeIdArgs(ATN_TEXT_NAME_TAG, {TextArgStr(7, p.name), TextArgStr(8, p.tag)})
                                    : TextEncodeIdArgs(ATN_TEXT_NAME, {TextArgStr(7, p.name)});
    // The name built above becomes an argument of a second text that adds the rank. Without a rank
    // it is wrapped as unranked, except before the start, when it stays bare.
    if (p.rank)
        name = TextEncodeIdArgs(ATN_TEXT_RANK, {TextArgCoded(10, name), TextArgNum(1, p.rank)});
    else if (status)
        name = TextEncodeIdArgs(ATN_TEXT_UNRANKED, {TextArgCoded(10, name)});
    out->column[ATN_ROW_NAME] = name;
    if (status) {
        out->column[ATN_ROW_NUMBER] = p.number ? TextEncodeIdArgs(ATN_TEXT_NUMBER, {TextArgNum(1, p.number)})
                                               : TextEncodeId(ATN_TEXT_NO_NUMBER);
        // The group category shows the party's second set of numbers, the others its first; the
        // score and the points below both read from the chosen set.
        const u32* s = r.category == ATN_CATEGORY_GROUP ? p.t : p.s;
        out->column[ATN_ROW_SCORE] =
            TextEncodeIdArgs(ATN_TEXT_SCORE, {TextArgNum(1, s[3] + s[0]), TextArgNum(2, s[1]), TextArgNum(3, s[2])});
        char digits[16];
        // Padded with zeros to three digits, so 7 becomes 007. The largest u32 has ten digits and
        // still fits in the buffer.
        std::snprintf(digits, sizeof digits, "%03u", s[4]);
        char16_t wide[16] = {};
        // The digits are plain ASCII, so widening them one by one is enough; the bound keeps the
        // last unit zero.
        for (u32 i = 0; digits[i] && i + 1 < 16; ++i)
            wide[i] = char16_t(digits[i]);
        out->column[ATN_ROW_POINTS] = TextEncodeIdArgs(ATN_TEXT_POINTS, {TextArgNum(1, s[5]), TextArgStr(7, wide)});
        out->column[ATN_ROW_STATE] = TextEncodeId(AtnStateText(p.state));
    }
    // Grey marks the list of everybody shown below the group while the tournament is still open.
    out->colour = r.status == ATN_STATUS_OPEN && r.category == ATN_CATEGORY_ALL ? ATN_ROW_COLOUR_GREY : ATN_ROW_COLOUR;
}

// Maps a part of the toggle box to a sheet and an image on it. Sheet 3 does not exist and means
// paint nothing, which AtnModeIconProc tests for.
AtnModeCell AtnModeIconCell(u32 part, u32 state) {
    switch (part) {
    case 1: return {1, 2};
    case 2: return {1, 1};
    case 3: return {2, 0};
    case 4:
    case 5: {
        if (state > 1)
            return {3, 0};
        // The state is turned round and chooses a pair of images, and part 4 takes the odd one.
        // State 0 gives image 3 for part 4 and 2 for part 5; state 1 gives 1 and 0.
        const u32 s = state == 0 ? 1 : 0;
        return {0, 2 * s + (part == 4 ? 1 : 0)};
    }
    default: return {3, 0};
    }
}

// ---------------------------------------------------------------- procedures

u32 AtnViewPartiesProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<atnview::ViewPage>(msg, wparam, lparam);
}

u32 AtnPartyListProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<atnview::PartyList>(msg, wparam, lparam);
}

u32 AtnPartyCategoryProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<atnview::Category>(msg, wparam, lparam);
}

u32 AtnPartyEntryProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<atnview::Entry>(msg, wparam, lparam);
}

u32 AtnPartyHeaderProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<atnview::Header>(msg, wparam, lparam);
}

// Paints the toggle box's parts from the three mode sheets.
u32 AtnModeIconProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY: reinterpret_cast<FrClassQuery*>(wparam)->base = UiCtlToggleProc; return 0;
    case FR_MSG_CLASS_REGISTER:
        // The sheets are loaded once for the class and shared by its frames. Their image counts of
        // 4, 3 and 1 cover the highest image AtnModeIconCell names on each sheet: 3, 2 and 0.
        UiArtClaim(&atnview::g_modeArt, __FILE__, __LINE__);
        atnview::g_modeSheets[0] = UiArtImageList(ATN_MODE_FILE_A, 24, 24, 128, 32, 4);
        atnview::g_modeSheets[1] = UiArtImageList(ATN_MODE_FILE_B, 24, 24, 64, 64, 3);
        atnview::g_modeSheets[2] = UiArtImageList(ATN_MODE_FILE_C, 32, 32, 32, 32, 1);
        return 0;
    case FR_MSG_CLASS_UNREGISTER:
        UiArtRelease(&atnview::g_modeArt, __FILE__, __LINE__);
        for (HFrameImageList& sheet : atnview::g_modeSheets) {
            HandleCloseSafe(sheet);
            // Cleared after closing, so that the paint branch's null test holds and no stale
            // handle is used or closed again.
            sheet = nullptr;
        }
        return 0;
    case FR_MSG_PAINT: {
        const auto* p = reinterpret_cast<const FrPartPaintRecord*>(wparam);
        // Part 0 is left to the toggle box. For the other parts the answer is 0 even when nothing
        // is painted, which keeps the toggle's own art from appearing instead.
        if (!p || p->part == 0)
            break;
        const AtnModeCell cell = AtnModeIconCell(p->part, p->partValue);
        if (cell.sheet < 3 && atnview::g_modeSheets[cell.sheet])
            FrFrameAddImage(msg->frame, p->rect, atnview::g_modeSheets[cell.sheet], cell.image, p->layer, p->out);
        return 0;
    }
    case FR_MSG_MEASURE: {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        if (m && m->wanted)
            *m->wanted = FrSize{24, 24};
        return 0;
    }
    default: break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

bool AtnPartyEntryGetBand(FrHandle entry, u32* band) {
    *band = 0;
    // False means no row answered. The band must then be ignored, because the 0 written above is
    // also the band of a real first row.
    return entry && FrFrameIsValid(entry) && FrFrameSend(entry, atnview::Entry::kBandQuery, 0, FrParam(band)) != 0;
}

bool AtnViewGetState(FrHandle view, AtnViewState* out) {
    *out = AtnViewState{};
    return view && FrFrameIsValid(view) && FrFrameSend(view, atnview::ViewPage::kStateQuery, 0, FrParam(out)) != 0;
}
