// The account name page, its name lines and the confirm dialog.
#include "Ui/StoreVendorTemplates/Vendor/VnAcctNameSet.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Base/rtl/Array.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Str.h"
#include "Client/ChatApi/CtApi.h"
#include "Client/Char/ChCliContext.h"
#include "Client/Char/ChCliNotice.h"
#include "Client/Char/ChCliPlayer.h"
#include "Client/Char/ChCliRequest.h"
#include "Client/Chat/CommCli.h"
#include "Client/Mission/MsCli.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrKey.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrText.h"
#include "Net/Login/Gc.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlEdit.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlPage.h"
#include "Ui/Controls/UiCtlText.h"
#include "Ui/SkillsItems/Skills/GmCtlSkImage.h"
#include "Ui/StoreVendorTemplates/Vendor/VnService.h"

namespace {

// Lets the player choose one of the account's character names as the account name, type it again
// to confirm, and send it to the server. The page fills a list from the operations table, and the
// selected line decides whether the Set button shows. Set or a double click opens the confirm
// dialog, whose answer comes back as a child notification and sends the request. The page then
// waits for a done or failed event: done posts a chat text and leaves, failed shows an error and
// frees the page for another try. Two bits in m_flags hold these steps apart, and frames are
// tested for validity again after calls that may have ended them.
constexpr TextId kVnAcctHelp = 58767, kVnAcctSet = 58766, kVnAcctExit = 967, kVnAcctCurrent = 63278,
                 kVnAcctConfirmText = 58768, kVnAcctCancel = 24;
constexpr u32 kVnAcctHelpStyle = 0x100, kVnAcctButtonStyle = 0x8100, kVnAcctViewStyle = 0x8000,
              kVnAcctListStyle = 0x6000, kVnAcctConfirmStyle = 0x30, kVnAcctLineNameStyle = 0x8300,
              kVnAcctLineFlags = 64, kVnAcctCurrentFont = 2, kVnAcctEditStyle = 0x24CB00, kVnAcctOkStyle = 0x9300,
              kVnAcctCancelStyle = 0x8B00, kVnAcctChannel = 10;
constexpr u32 kVnAcctPlain = 0xFFF0F0F0u, kVnAcctSelected = 0xFFFFEAB8u;

// The entries are matched by position, so they must stay in the order in which VnAcctOps declares
// its members.
const VnAcctOps kVnAcctReal = {
    []() -> const char16_t* {
        // Without a context head there is no account name; Current turns the null into an empty
        // name.
        const ChCliSummary* head = ChCliGetContextHead();
        return head ? head->name : nullptr;
    },
    []() -> const char16_t* { return ChCliGetPlayerNameString(MsCliGetPlayerNumber()); },
    GcCharacterCount,
    [](u32 index, u32* firstWord, char16_t name[VN_ACCT_NAME_CHARS + 1]) {
        // A character that can't be read returns false with firstWord and name untouched, and Fill
        // skips it.
        GcCharacter c{};
        if (!GcGetCharacter(index, &c))
            return false;
        *firstWord = c.state;
        // The list is the login server's: its name need not end.
        std::memcpy(name, c.name, sizeof c.name);
        // The name buffer must have room for VN_ACCT_NAME_CHARS characters and this terminator.
        name[VN_ACCT_NAME_CHARS] = 0;
        return true;
    },
    [](const char16_t* name) { ChCliRequest82(0, name); },
    CommCliPostText,
};
// The page reaches account, character list, request and chat through this pointer. It is never
// null, because VnAcctSetOps puts the real table in place of a null one.
const VnAcctOps* s_vnAcctOps = &kVnAcctReal;
const VnAcctOps& AcctOps() { return *s_vnAcctOps; }

// Counts characters up to the terminator but stops at VN_ACCT_NAME_CHARS, so a full array without
// a terminator is not overrun. Null counts as length 0.
u32 VnAcctLength(const char16_t* s) {
    u32 n = 0;
    while (s && n < VN_ACCT_NAME_CHARS && s[n])
        ++n;
    return n;
}

// ---------------------------------------------------------------- name line

void VnAcctLineSelect(FrHandle f, bool on) {
    if (const FrHandle name = FrFrameGetChild(f, VN_ACCT_LINE_NAME)) {
        u32 colour = on ? kVnAcctSelected : kVnAcctPlain;
        FrFrameSend(name, CTL_TEXT_MSG_SET_COLOUR, reinterpret_cast<FrParam>(&colour), 0);
    }
    // Sending the colour runs another control's code, so the line is tested again before its
    // second child is looked up.
    if (FrFrameIsValid(f))
        if (const FrHandle h = FrFrameGetChild(f, VN_ACCT_LINE_HIGHLIGHT))
            FrFrameSend(h, GM_SELECTION_MSG_HOVERED, on ? 1 : 0, 0);
}

// ---------------------------------------------------------------- page

class VnAcctNameSet : public UiCtlBase {
public:
    void OnAttach(FrParam w) override {
        VnServiceTakeOffer(w, VN_SERVICE_ACCOUNT_NAME);
        // Kept in a local so that the later validity tests need not read this object again; Build
        // and Fill create children, and the frame may not outlive that.
        const FrHandle f = Frame();
        FrFrameSubscribe(f, VN_EVENT_DONE);
        FrFrameSubscribe(f, VN_EVENT_FAILED);
        if (!Build())
            return;
        // Fill comes before UpdateSet because it selects the first line, and UpdateSet judges the
        // button by the selected name.
        Fill();
        if (FrFrameIsValid(f))
            UpdateSet();
    }

    void OnChildNotify(FrParam w) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(w);
        if (!n || n->code < FR_NOTIFY_CLASS_FIRST)
            return;
        switch (n->senderId) {
        case VN_ACCT_EXIT:
            if (n->code == CTL_BTN_CLICKED)
                VnServiceExit(Frame());
            break;
        case VN_ACCT_SET:
            if (n->code == CTL_BTN_CLICKED)
                OpenConfirm();
            break;
        case VN_ACCT_LIST:
            if (n->code == CTL_FRAMELIST_SELECTED || n->code == CTL_FRAMELIST_DESELECTED) {
                UpdateSet();
            } else if (n->code == CTL_FRAMELIST_ITEM_NOTE) {
                const auto* note = reinterpret_cast<const CtlFrameListNote*>(n->first);
                const FrHandle set = Child(VN_ACCT_SET);
                // A line reports a double click as code 8, and that opens the dialog just as Set
                // does. The button must be shown and enabled, because OpenConfirm itself does not
                // compare with the current name: without this test a double click on the name
                // already in use would open the dialog.
                if (note && note->code == 8 && set && FrFrameIsShown(set) && FrFrameIsEnabled(set))
                    OpenConfirm();
            }
            break;
        case VN_ACCT_CONFIRM:
            if (n->code == VN_ACCT_CONFIRMED || n->code == VN_ACCT_CANCELLED)
                CloseConfirm(n->code == VN_ACCT_CONFIRMED);
            break;
        default:
            break;
        }
    }

    void OnResized(FrParam w) override {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(w);
        if (s)
            Layout(s->clientWidth, s->clientHeight);
    }

    void OnDone(FrParam r) {
        // Answers count only while this page has a request out (bit 2) and only if they concern
        // the account name. An event for another service leaves the state alone.
        if (!(m_flags & 2) || !VnServiceAnswerIsFor(r, VN_SERVICE_ACCOUNT_NAME))
            return;
        m_flags &= ~2u;
        const FrHandle f = Frame();
        // m_requested still holds the name that was sent, which is why it is filled before the
        // request and not cleared before this text is built.
        AcctOps().postText(kVnAcctChannel,
                           TextEncodeIdArgs(VN_ACCT_DONE_TEXT, {TextArgStr(TEXT_ARG_STR_FIRST, m_requested)}));
        if (FrFrameIsValid(f))
            VnServiceExit(f);
    }
    void OnFailed(FrParam r) {
        if (!(m_flags & 2) || !VnServiceAnswerIsFor(r, VN_SERVICE_ACCOUNT_NAME))
            return;
        VnFailedRecord rec;
        // The record is copied first, so the error code is still at hand after UpdateSet has sent
        // messages to other controls.
        std::memcpy(&rec, reinterpret_cast<const void*>(r), sizeof rec);
        std::memset(m_requested, 0, sizeof m_requested);
        // The bit must be cleared before UpdateSet, which keeps the Set button hidden as long as a
        // request is pending.
        m_flags &= ~2u;
        const FrHandle f = Frame();
        UpdateSet();
        if (FrFrameIsValid(f))
            VnServiceShowError(f, VN_ACCT_ERROR, VN_SERVICE_ACCOUNT_NAME, rec.code);
    }
    // Gives the raw bits: 0 when idle, 1 with the dialog open, 2 while waiting for an answer.
    u32 OnGetState(FrParam) { return m_flags; }

    static constexpr UiCtlMsgEntry<VnAcctNameSet> kMessages[] = {
        UiCtlObserve(VN_EVENT_DONE, &VnAcctNameSet::OnDone),
        UiCtlObserve(VN_EVENT_FAILED, &VnAcctNameSet::OnFailed),
        UiCtlAnswer(VN_ACCT_GET_STATE, &VnAcctNameSet::OnGetState),
    };

private:
    struct Line {
        // The id under which the line is added to the list: the character's index, or the
        // character count for the own name added by Fill.
        u32 id;
        char16_t name[VN_ACCT_NAME_CHARS + 1];
    };

    FrHandle Child(u32 id) const { return FrFrameGetChild(Frame(), id); }
    // The child with id VN_ACCT_LIST is the surrounding view. The items belong to its content, so
    // list calls must use this handle and not the view's.
    FrHandle List() const {
        const FrHandle view = Child(VN_ACCT_LIST);
        return view ? CtlViewGetContent(view) : 0;
    }

    FrHandle Button(u32 id, TextId text) {
        return FrFrameCreate(Frame(), kVnAcctButtonStyle, id, UiCtlBtnProc, reinterpret_cast<FrParam>(TextEncodeId(text)),
                             nullptr);
    }

    // Creates the help text, both buttons and the list. Returns false as soon as the page's frame
    // is no longer valid, and the caller must then stop without touching the page.
    bool Build() {
        const FrHandle f = Frame();
        FrFrameCreate(f, kVnAcctHelpStyle, VN_ACCT_HELP, CtlTextProc, reinterpret_cast<FrParam>(TextEncodeId(kVnAcctHelp)),
                      nullptr);
        if (!FrFrameIsValid(f))
            return false;
        Button(VN_ACCT_SET, kVnAcctSet);
        if (!FrFrameIsValid(f))
            return false;
        Button(VN_ACCT_EXIT, kVnAcctExit);
        if (!FrFrameIsValid(f))
            return false;
        const CtlViewContent content{kVnAcctListStyle, CtlFrameListSelectProc, 0};
        if (const FrHandle view =
                FrFrameCreate(f, kVnAcctViewStyle, VN_ACCT_LIST, UiCtlViewProc, reinterpret_cast<FrParam>(&content), nullptr))
            FrFramePushProc(view, UiCtlBackgroundProc, 0);
        return FrFrameIsValid(f) != 0;
    }

    // Copies the account name into a zeroed buffer, so the rest after the name is zero too. Fill
    // relies on that when it compares whole buffers with memcmp.
    void Current(char16_t out[VN_ACCT_NAME_CHARS + 1]) const {
        std::memset(out, 0, (VN_ACCT_NAME_CHARS + 1) * sizeof(char16_t));
        const char16_t* name = AcctOps().accountName();
        for (u32 i = 0; name && i < VN_ACCT_NAME_CHARS && name[i]; ++i)
            out[i] = name[i];
    }

    void Fill() {
        char16_t current[VN_ACCT_NAME_CHARS + 1];
        Current(current);
        char16_t own[VN_ACCT_NAME_CHARS + 1] = {};
        // The suffix is taken off so that the player's own name can match the plain names in the
        // character list.
        if (const char16_t* name = AcctOps().ownName())
            CtStripNameSuffix(own, name, VN_ACCT_NAME_CHARS + 1);
        std::vector<Line> lines;
        bool ownListed = false;
        const u32 count = AcctOps().characterCount();
        for (u32 i = 0; i < count; ++i) {
            Line l{i, {}};
            u32 first = 0;
            // Only characters whose first word is 0 are offered. With three characters whose words
            // are 0, 1 and 0, the lines get ids 0 and 2.
            if (!AcctOps().character(i, &first, l.name) || first != 0)
                continue;
            ownListed |= own[0] && std::memcmp(l.name, own, sizeof own) == 0;
            lines.push_back(l);
        }
        // The character being played is added if the list did not contain it. Its id is the count,
        // which no index can equal: with three characters they use 0 to 2 and this line gets 3.
        if (own[0] && !ownListed) {
            Line l{count, {}};
            std::memcpy(l.name, own, sizeof own);
            lines.push_back(l);
        }
        std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) {
            const u32 n = std::min(VnAcctLength(a.name), VnAcctLength(b.name));
            return StrCmpW(a.name, b.name, n) < 0;
        });
        const FrHandle f = Frame();
        for (const Line& l : lines) {
            // Looked up again on each pass, because adding the previous item may have changed or
            // ended the frames.
            const FrHandle list = List();
            if (!list || !FrFrameIsValid(f))
                return;
            VnAcctLineParam p{};
            std::memcpy(p.name, l.name, sizeof p.name);
            // An empty account name marks no line as current.
            p.current = current[0] && std::memcmp(l.name, current, sizeof current) == 0 ? 1 : 0;
            // The parameter lives only for this pass; VnAcctNameLineProc copies it into its own
            // instance while attaching.
            const CtlFrameListItem item{0, l.id, VnAcctNameLineProc, reinterpret_cast<FrParam>(&p)};
            CtlFrameListAddItem(list, &item);
        }
        // The lines have been sorted, so the first one shown need not have id 0 and its id is
        // taken from the vector.
        if (!lines.empty())
            if (const FrHandle list = List(); list && FrFrameIsValid(f))
                CtlFrameListSelect(list, lines.front().id);
    }

    // The selected line's name; empty without one.
    void Selected(char16_t out[VN_ACCT_NAME_CHARS + 1]) const {
        std::memset(out, 0, (VN_ACCT_NAME_CHARS + 1) * sizeof(char16_t));
        const FrHandle list = List();
        u32 id = 0;
        if (!list || !CtlFrameListGetSelection(list, &id))
            return;
        TArray<char16_t> name;
        // The line itself holds the name, so it is asked to copy it into the array. If no line
        // answers, the array stays empty and so does the result.
        if (const FrHandle line = CtlFrameListGetItem(list, id))
            FrFrameSend(line, VN_ACCT_LINE_COPY, reinterpret_cast<FrParam>(&name), 0);
        for (u32 i = 0; i < name.Count() && i < VN_ACCT_NAME_CHARS && name[i]; ++i)
            out[i] = name[i];
    }

    // Set is shown and enabled only when no dialog is open, no request is pending and a name other
    // than the current one is selected. Call it after a change to m_flags or to the selection, or
    // the button goes stale.
    void UpdateSet() {
        const FrHandle set = Child(VN_ACCT_SET);
        if (!set)
            return;
        char16_t selected[VN_ACCT_NAME_CHARS + 1], current[VN_ACCT_NAME_CHARS + 1];
        Selected(selected);
        Current(current);
        const u32 n = VnAcctLength(selected);
        // Comparing n + 1 characters includes the terminator. With "Ann" selected and "Anna"
        // current, n is 3: three characters alone would be equal, while the fourth, zero against
        // 'a', tells them apart.
        const bool on = !(m_flags & 3) && n && StrCmpW(selected, current, n + 1) != 0;
        FrFrameShow(set, on);
        if (FrFrameIsValid(set))
            FrFrameEnable(set, on);
    }

    void OpenConfirm() {
        if (m_flags & 3)
            return;
        char16_t selected[VN_ACCT_NAME_CHARS + 1];
        Selected(selected);
        if (!selected[0])
            return;
        // The bit is set before UpdateSet so that the button disappears while the dialog is open,
        // and a second click or double click ends at the test above.
        m_flags |= 1;
        const FrHandle f = Frame();
        UpdateSet();
        // The dialog copies the name while attaching, so passing the address of a local array is
        // enough.
        if (FrFrameIsValid(f))
            FrFrameCreate(f, kVnAcctConfirmStyle, VN_ACCT_CONFIRM, VnAcctConfirmProc, reinterpret_cast<FrParam>(selected),
                          nullptr);
        if (FrFrameIsValid(f))
            FrFrameUpdateLayout(f);
    }

    // Ends the dialog for both answers. It is destroyed before bit 1 is cleared, so a new one
    // can't be opened beside it.
    void CloseConfirm(bool send) {
        const FrHandle f = Frame();
        if (const FrHandle dialog = Child(VN_ACCT_CONFIRM))
            FrFrameDestroy(dialog);
        if (!FrFrameIsValid(f))
            return;
        m_flags &= ~1u;
        if (!send) {
            UpdateSet();
            return;
        }
        if (m_flags & 2)
            AssertFatal("!pending", "VnAcctNameSet", __LINE__);
        // The name is stored in the page because the request, and later the text in OnDone, both
        // read it from there.
        Selected(m_requested);
        m_flags |= 2;
        UpdateSet();
        // The request goes out last, with bit 2 already set: OnDone and OnFailed ignore an answer
        // that finds the bit clear.
        AcctOps().setName(m_requested);
    }

    // The size a child wants at the given width; a missing child counts as 0 by 0 and so takes no
    // room in Layout.
    FrSize Natural(u32 id, float width) const {
        FrSize out{0, 0};
        if (const FrHandle c = Child(id))
            FrFrameMeasure(&out, c, FrSize{width, 0});
        return out;
    }
    void Place(u32 id, float x, float y, float w, float h) const {
        // In a small window the computed width or height can fall below zero, for instance the
        // list's height, and is then raised to 0.
        if (const FrHandle c = Child(id))
            FrFrameSetRect(c, FrPoint{x, y}, FrSize{std::max(w, 0.0f), std::max(h, 0.0f)});
    }

    // Help on top, the buttons along the bottom at the right, the list in
    // between; the dialog centred. y grows upwards.
    void Layout(float width, float height) {
        const FrSize help = Natural(VN_ACCT_HELP, width);
        const float top = height - help.height;
        Place(VN_ACCT_HELP, 0, top, width, help.height);
        float band = 0, right = width;
        // Exit is placed first and so stands at the far right, with Set to its left. The band
        // grows to the taller of the two.
        for (const u32 id : {u32(VN_ACCT_EXIT), u32(VN_ACCT_SET)}) {
            const FrSize b = Natural(id, VN_ACCT_BUTTON_WIDTH);
            band = std::max(band, b.height);
            right -= VN_ACCT_BUTTON_WIDTH;
            Place(id, right, 0, VN_ACCT_BUTTON_WIDTH, band);
        }
        const float bottom = band + 4;
        // The list keeps 4 units free above and below. With height 300, help 40 high and buttons
        // 24 high, top is 260 and bottom 28, so the list is 228 high and reaches from 28 to 256.
        Place(VN_ACCT_LIST, 0, bottom, width, top - 4 - bottom);
        if (Child(VN_ACCT_CONFIRM)) {
            const FrSize d = Natural(VN_ACCT_CONFIRM, VN_ACCT_DIALOG_WIDTH);
            const float w = std::min(float(VN_ACCT_DIALOG_WIDTH), width);
            Place(VN_ACCT_CONFIRM, (width - w) / 2, (height - d.height) / 2, w, d.height);
        }
    }

    // Bit 1: the confirm dialog is open. Bit 2: a request is pending. They are never set together,
    // since the dialog opens only when both are clear and CloseConfirm clears the first before
    // setting the second.
    u32 m_flags = 0;
    char16_t m_requested[VN_ACCT_NAME_CHARS + 1] = {};
};

// ---------------------------------------------------------------- confirm
// The edit takes letters as well as digits (0x24C300 with the letters bit):
// with digits alone no name could be typed.

struct VnAcctConfirm {
    char16_t name[VN_ACCT_NAME_CHARS + 1] = {};
};

// True only if the typed text equals the name character for character, including where it ends.
// "Ann" typed for "Anna" fails at index 3, where zero meets 'a'. Without an edit control the typed
// text counts as empty.
bool VnAcctConfirmExact(FrHandle f, const VnAcctConfirm* c) {
    char16_t typed[VN_ACCT_NAME_CHARS + 1] = {};
    if (const FrHandle edit = FrFrameGetChild(f, VN_ACCT_CONFIRM_EDIT))
        CtlEditGetText(edit, VN_ACCT_NAME_CHARS + 1, typed);
    for (u32 i = 0; i <= VN_ACCT_NAME_CHARS; ++i) {
        if (typed[i] != c->name[i])
            return false;
        if (!typed[i])
            return true;
    }
    return true;
}

// Measures and places in one routine, so the height reported for the dialog matches the
// arrangement made later. With place false the height is not used, and the caller passes 0.
FrSize VnAcctConfirmPieces(FrHandle f, float width, float height, bool place) {
    const float line = FrFrameGetFontHeight(f);
    float y = 0;
    for (const u32 id : {u32(VN_ACCT_CONFIRM_TEXT), u32(VN_ACCT_CONFIRM_EDIT)}) {
        const FrHandle c = FrFrameGetChild(f, id);
        if (!c)
            continue;
        FrSize s{0, 0};
        FrFrameMeasure(&s, c, FrSize{width, 0});
        // y counts down from the top while the frame's coordinates grow upwards. At height 200
        // with a line of 16, a text 40 high goes to 160; y becomes 56, and an edit 20 high goes to
        // 124.
        if (place)
            FrFrameSetRect(c, FrPoint{0, height - y - s.height}, FrSize{width, s.height});
        y += s.height + line;
    }
    float band = 0, x = width;
    for (const u32 id : {u32(VN_ACCT_CONFIRM_CANCEL), u32(VN_ACCT_CONFIRM_OK)}) {
        const FrHandle c = FrFrameGetChild(f, id);
        if (!c)
            continue;
        FrSize s{0, 0};
        FrFrameMeasure(&s, c, FrSize{float(VN_ACCT_BUTTON_WIDTH), 0});
        band = std::max(band, s.height);
        // Cancel comes first and takes the right edge, OK the place to its left.
        x -= VN_ACCT_BUTTON_WIDTH;
        if (place)
            FrFrameSetRect(c, FrPoint{x, height - y - s.height}, FrSize{float(VN_ACCT_BUTTON_WIDTH), s.height});
    }
    return FrSize{float(VN_ACCT_DIALOG_WIDTH), y + band};
}

u32 VnAcctConfirmOwnProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle f = msg->frame;
    auto* c = msg->instance ? static_cast<VnAcctConfirm*>(*msg->instance) : nullptr;
    switch (msg->id) {
    case FR_MSG_ATTACH: {
        c = new VnAcctConfirm;
        *msg->instance = c;
        // The message's parameter points to the creation parameter, which is itself the pointer to
        // the name. Null at either level leaves the name empty.
        const auto* name = reinterpret_cast<const char16_t*>(wparam ? *reinterpret_cast<const FrParam*>(wparam) : 0);
        for (u32 i = 0; name && i < VN_ACCT_NAME_CHARS && name[i]; ++i)
            c->name[i] = name[i];
        if (const FrHandle t = FrFrameCreate(f, 0, VN_ACCT_CONFIRM_TEXT, CtlTextMlProc, 0, nullptr))
            FrFrameSend(t, CTLTEXTML_MSG_SET_TEXT,
                        reinterpret_cast<FrParam>(TextEncodeIdArgs(kVnAcctConfirmText, {TextArgStr(TEXT_ARG_STR_FIRST, c->name)})),
                        0);
        if (!FrFrameIsValid(f))
            return 0;
        if (const FrHandle edit = FrFrameCreate(f, kVnAcctEditStyle, VN_ACCT_CONFIRM_EDIT, UiCtlEditProc, 0, nullptr)) {
            // The capacity matches the buffer in VnAcctConfirmExact: the longest name and its
            // terminator.
            FrFrameSend(edit, CTL_EDIT_MSG_SET_CAPACITY, VN_ACCT_NAME_CHARS + 1, 0);
            if (FrFrameIsValid(edit))
                FrFrameSetFocus(edit);
        }
        if (!FrFrameIsValid(f))
            return 0;
        if (const FrHandle ok = FrFrameCreate(f, kVnAcctOkStyle, VN_ACCT_CONFIRM_OK, UiCtlBtnProc,
                                              reinterpret_cast<FrParam>(TextEncodeId(kVnAcctSet)), nullptr)) {
            // Nothing has been typed yet and OpenConfirm never passes an empty name, so OK starts
            // hidden and disabled. The edit's change notification brings it up.
            FrFrameShow(ok, 0);
            if (FrFrameIsValid(ok))
                FrFrameEnable(ok, 0);
        }
        if (!FrFrameIsValid(f))
            return 0;
        FrFrameCreate(f, kVnAcctCancelStyle, VN_ACCT_CONFIRM_CANCEL, UiCtlBtnProc,
                      reinterpret_cast<FrParam>(TextEncodeId(kVnAcctCancel)), nullptr);
        return 0;
    }
    case FR_MSG_DETACH:
        if (c) {
            *msg->instance = nullptr;
            delete c;
        }
        return 0;
    case FR_MSG_CHILD_NOTIFY: {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        if (!c || !n)
            break;
        if (n->senderId == VN_ACCT_CONFIRM_EDIT && n->code == CTL_EDIT_CHANGED) {
            const bool on = VnAcctConfirmExact(f, c);
            if (const FrHandle ok = FrFrameGetChild(f, VN_ACCT_CONFIRM_OK)) {
                FrFrameShow(ok, on);
                if (FrFrameIsValid(ok))
                    FrFrameEnable(ok, on);
            }
            return 0;
        }
        if (n->senderId == VN_ACCT_CONFIRM_OK && n->code == CTL_BTN_CLICKED) {
            // Only the exact name: a click queued before it changed.
            if (VnAcctConfirmExact(f, c))
                FrFrameNotifyParent(f, VN_ACCT_CONFIRMED, 0, 0);
            return 0;
        }
        if (n->senderId == VN_ACCT_CONFIRM_CANCEL && n->code == CTL_BTN_CLICKED) {
            FrFrameNotifyParent(f, VN_ACCT_CANCELLED, 0, 0);
            return 0;
        }
        break;
    }
    case FR_MSG_MEASURE: {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        if (m && m->wanted)
            *m->wanted = VnAcctConfirmPieces(f, float(VN_ACCT_DIALOG_WIDTH), 0, false);
        return 0;
    }
    case FR_MSG_RESIZED: {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(wparam);
        if (s)
            VnAcctConfirmPieces(f, s->clientWidth, s->clientHeight, true);
        break;
    }
    default:
        break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

}  // namespace

u32 VnAcctNameSetProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<VnAcctNameSet>(msg, wparam, lparam);
}

u32 VnAcctConfirmProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    // The focus group is the base: the keyboard goes to the first control.
    if (msg->id == FR_MSG_CLASS_QUERY) {
        reinterpret_cast<FrClassQuery*>(wparam)->base = CtlDefGroupProc;
        return 0;
    }
    return VnAcctConfirmOwnProc(msg, wparam, lparam);
}

u32 VnAcctNameLineProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle f = msg->frame;
    auto* p = msg->instance ? static_cast<VnAcctLineParam*>(*msg->instance) : nullptr;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    case FR_MSG_ATTACH: {
        p = new VnAcctLineParam{};
        *msg->instance = p;
        // The whole record is copied, since Fill's parameter is gone after the item is added.
        // Without a parameter the line has an empty name and is not current.
        if (const FrParam param = wparam ? *reinterpret_cast<const FrParam*>(wparam) : 0)
            std::memcpy(p, reinterpret_cast<const void*>(param), sizeof *p);
        char16_t name[VN_ACCT_NAME_CHARS + 1] = {};
        std::memcpy(name, p->name, sizeof p->name);
        if (const FrHandle t = FrFrameCreate(f, kVnAcctLineNameStyle, VN_ACCT_LINE_NAME, CtlTextProc, 0, nullptr)) {
            FrFrameSend(t, CTL_TEXT_MSG_SET_FLAGS, kVnAcctLineFlags, 0);
            if (FrFrameIsValid(t))
                FrFrameSend(t, CTL_TEXT_MSG_SET_PLAIN, reinterpret_cast<FrParam>(name), 0);
        }
        if (!FrFrameIsValid(f))
            return 0;
        if (const FrHandle h = FrFrameCreate(f, 0, VN_ACCT_LINE_HIGHLIGHT, GmCtlSelectionProc, 0, nullptr))
            FrFrameMoveSibling(h, 2, 0);  // behind its siblings
        if (!FrFrameIsValid(f))
            return 0;
        // Only the line of the present account name gets this extra label, so the resize code must
        // cope with its absence.
        if (p->current)
            if (const FrHandle t = FrFrameCreate(f, 0, VN_ACCT_LINE_CURRENT, CtlTextProc,
                                                 reinterpret_cast<FrParam>(TextEncodeId(kVnAcctCurrent)), nullptr)) {
                FrFrameSetFont(t, kVnAcctCurrentFont);
                if (FrFrameIsValid(t))
                    FrFrameSend(t, CTL_TEXT_MSG_SET_FLAGS, kVnAcctLineFlags, 0);
            }
        if (FrFrameIsValid(f))
            VnAcctLineSelect(f, false);
        return 0;
    }
    case FR_MSG_DETACH:
        if (p) {
            *msg->instance = nullptr;
            delete p;
        }
        return 0;
    case FR_MSG_MOUSE_DOWN: {
        const auto* m = reinterpret_cast<const FrMouseMsg*>(wparam);
        if (m && m->button == 0) {
            // Code 8 is a double click, which the page takes as a wish to set the name; 7 is a
            // single press. Other mouse buttons go on to the default handling.
            FrFrameNotifyParent(f, m->doubleClick ? 8 : 7, 0, 0);
            return 0;
        }
        break;
    }
    case FR_MSG_HOVER:
        if (const FrHandle h = FrFrameGetChild(f, VN_ACCT_LINE_HIGHLIGHT))
            FrFrameSend(h, GM_SELECTION_MSG_SELECTED, wparam, 0);
        break;
    case FR_MSG_MEASURE: {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        if (m && m->wanted)
            *m->wanted = FrSize{m->offeredWidth, float(VN_ACCT_ROW_HEIGHT)};
        return 0;
    }
    case FR_MSG_RESIZED: {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(wparam);
        if (!s)
            break;
        float right = s->clientWidth;
        if (const FrHandle cur = FrFrameGetChild(f, VN_ACCT_LINE_CURRENT)) {
            FrSize c{0, 0};
            FrFrameMeasure(&c, cur, FrSize{0, 0});
            right -= c.width;
            FrFrameSetRect(cur, FrPoint{right, 0}, FrSize{c.width, s->clientHeight});
        }
        if (const FrHandle h = FrFrameGetChild(f, VN_ACCT_LINE_HIGHLIGHT))
            FrFrameSetRect(h, FrPoint{0, 0}, FrSize{s->clientWidth, s->clientHeight});
        // A label wider than the line would make the rest negative, so the name's width stops at
        // 0.
        if (const FrHandle n = FrFrameGetChild(f, VN_ACCT_LINE_NAME))
            FrFrameSetRect(n, FrPoint{0, 0}, FrSize{std::max(right, 0.0f), s->clientHeight});
        break;
    }
    case VN_ACCT_LINE_UNSELECT:
    case VN_ACCT_LINE_SELECT:
        VnAcctLineSelect(f, msg->id == VN_ACCT_LINE_SELECT);
        return 0;
    case VN_ACCT_LINE_COPY:
        if (auto* out = reinterpret_cast<TArray<char16_t>*>(wparam); out && p) {
            // The array is emptied first, so old content does not mix with the name. The
            // terminator is pushed too, so "Ann" gives a count of 4, and Selected stops at the
            // zero.
            out->SetCount(0);
            for (u32 i = 0; i < VN_ACCT_NAME_CHARS && p->name[i]; ++i)
                out->Push(p->name[i]);
            out->Push(0);
        }
        return 0;
    default:
        break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

// Null brings back the real operations. Only the pointer is kept, so the given table must stay
// alive for as long as it is set.
void VnAcctSetOps(const VnAcctOps* ops) { s_vnAcctOps = ops ? ops : &kVnAcctReal; }
