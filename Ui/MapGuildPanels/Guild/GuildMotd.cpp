// The message-of-the-day editor and the guild history.
#include "Ui/MapGuildPanels/Guild/GuildMotd.h"

#include "Base/os/OsTime.h"
#include "Base/rtl/Log.h"
#include "Client/Guild/GuCli.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrKey.h"
#include "Engine/Frame/FrText.h"
#include "Text/ConstChar.h"
#include "Ui/Controls/GmClock.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlEdit.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlPage.h"
#include "Ui/MapGuildPanels/Guild/GuildOps.h"

namespace guildmotd {

constexpr u32 kTitleStyle = 0x20000, kAuthorStyle = 0x32000, kEditStyle = 0xB8000, kButtonStyle = 0x8000;
constexpr u32 kViewStyle = 0x8000;
constexpr u32 kTitleFont = 8;
constexpr TextId kMotdTitle = 580, kAuthorText = 579, kEditingText = 578, kEmptyText = 0;
constexpr TextId kEditText = 18, kCancelText = 24, kSubmitText = 23;
constexpr TextId kHistoryTitle = 577, kHistoryLine = 31279, kUnknownText = 3;
constexpr float kLineMargin = 4.0f;
// Compared with the notification codes of the edit box, not with key codes.
constexpr u32 kEnter = 9, kEscape = 10;
// Our relation moves put a frame last with mode 1 and no sibling (mode 0 puts it first).
constexpr u32 kToLast = 1;

// Turns a null into an empty string, so that clearing the box and having no message yet take the
// same path.
const char16_t* OrEmpty(const char16_t* t) { return t ? t : u""; }

// Shows the guild's message and its author, and switches between reading and editing through
// m_editing. Edit opens the box, and Submit or Cancel closes it again. While it is open, incoming
// announcements are ignored so they cannot overwrite what is being typed; after that the guild
// client's text is the source once more.
class Motd : public UiCtlBase {
public:
    void OnAttach(FrParam) override {
        const FrHandle f = Frame();
        if (const FrHandle t = FrFrameCreate(f, kTitleStyle, GUILD_MOTD_TITLE, CtlTextProc,
                                             FrParam(TextEncodeId(kMotdTitle)), u"TxtTitle");
            t && FrFrameIsValid(t))
            FrFrameSetFont(t, kTitleFont);
        if (!FrFrameIsValid(f))
            return;
        FrFrameCreate(f, kAuthorStyle, GUILD_MOTD_AUTHOR, CtlTextProc, FrParam(TextEncodeId(kEmptyText)), u"TxtAuthor");
        if (!FrFrameIsValid(f))
            return;
        if (const FrHandle e = FrFrameCreate(f, kEditStyle, GUILD_MOTD_EDIT, GmClockEditProc, 0, u"EditMessage");
            e && FrFrameIsValid(e))
            FrFrameSend(e, CTL_EDIT_MSG_SET_CAPACITY, GUILD_MOTD_CHARS, 0);
        // The text ids and frame names sit in one table, so a further button needs only a row here
        // and one in UpdateButtons.
        const struct {
            u32 id;
            TextId text;
            const char16_t* name;
        } buttons[] = {
            {GUILD_MOTD_BTN_EDIT, kEditText, u"BtnEdit"},
            {GUILD_MOTD_BTN_CANCEL, kCancelText, u"BtnCancel"},
            {GUILD_MOTD_BTN_SUBMIT, kSubmitText, u"BtnSubmit"},
        };
        for (const auto& b : buttons) {
            if (!FrFrameIsValid(f))
                return;
            FrFrameCreate(f, kButtonStyle, b.id, UiCtlBtnProc, FrParam(TextEncodeId(b.text)), b.name);
        }
        if (!FrFrameIsValid(f))
            return;
        // Applied once all the named children exist.
        FrFrameApplyForm(f, u"GuildMotd");
        if (!FrFrameIsValid(f))
            return;
        const GuildOps& o = GuildOpsInUse();
        // Starts read-only. This also sets the buttons for the current rank before the stored text
        // is filled in.
        SetEditing(false);
        SetEditText(o.motd());
        SetAuthor(GuildMotdAuthorLine(o.motdAuthor()));
        if (!FrFrameIsValid(f))
            return;
        // Subscribed last, so Changed and Rank find the panel complete.
        FrFrameSubscribe(f, GUCLI_EVENT_ANNOUNCEMENT);
        FrFrameSubscribe(f, GUCLI_EVENT_RANK);
    }

    void OnChildNotify(FrParam w) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(w);
        if (!n)
            return;
        switch (n->senderId) {
        case GUILD_MOTD_BTN_EDIT:
            if (n->code == CTL_BTN_CLICKED)
                Edit();
            break;
        case GUILD_MOTD_BTN_CANCEL:
            if (n->code == CTL_BTN_CLICKED)
                Cancel();
            break;
        case GUILD_MOTD_BTN_SUBMIT:
            if (n->code == CTL_BTN_CLICKED)
                Submit();
            break;
        case GUILD_MOTD_EDIT:
            // A read-only box has nothing to submit or cancel.
            if (n->code == kEnter && m_editing)
                Click(GUILD_MOTD_BTN_SUBMIT);
            else if (n->code == kEscape && m_editing)
                Click(GUILD_MOTD_BTN_CANCEL);
            break;
        default:
            break;
        }
    }

    void Changed(FrParam w) {
        const auto* e = reinterpret_cast<const GuCliAnnouncementEvent*>(w);
        // Nothing is lost by dropping the event: Cancel reads the message from the guild client
        // again.
        if (!e || m_editing)
            return;  // an officer's edit in progress stays
        SetEditText(e->text);
        if (FrFrameIsValid(Frame()))
            SetAuthor(GuildMotdAuthorLine(e->author));
    }
    void Rank(FrParam w) {
        const u32* p = reinterpret_cast<const u32*>(w);
        // The event's first value is taken as the own rank; without a parameter the guild client
        // is asked.
        const u32 rank = p ? p[0] : GuildOpsInUse().ownRank();
        // Losing the right during an edit discards the typed text and closes the box. The buttons
        // are updated below in either case, since a rank change matters to a reader too.
        if (rank < GUILD_MOTD_EDIT_RANK && m_editing)
            Cancel();
        if (FrFrameIsValid(Frame()))
            UpdateButtons();
    }

    static constexpr UiCtlMsgEntry<Motd> kMessages[] = {
        UiCtlObserve(GUCLI_EVENT_ANNOUNCEMENT, &Motd::Changed),
        UiCtlObserve(GUCLI_EVENT_RANK, &Motd::Rank),
    };

private:
    FrHandle Child(u32 id) const { return FrFrameGetChild(Frame(), id); }
    void Click(u32 id) {
        // Sends the button a click instead of calling Submit or Cancel directly, so that the keys
        // go through the button as the mouse does.
        if (const FrHandle b = Child(id))
            FrFrameSend(b, CTL_BTN_MSG_CLICK, 0, 0);
    }

    void UpdateButtons() {
        // Gives three layouts: only Edit for someone who may edit and is reading, Cancel and
        // Submit while editing, and no button at all below the required rank.
        const bool may = GuildOpsInUse().ownRank() >= GUILD_MOTD_EDIT_RANK;
        const struct {
            u32 id;
            bool shown;
        } rows[] = {
            {GUILD_MOTD_BTN_EDIT, may && !m_editing},
            {GUILD_MOTD_BTN_CANCEL, may && m_editing},
            {GUILD_MOTD_BTN_SUBMIT, may && m_editing},
        };
        // Our FrFrameEnable shows and FrFrameShow enables.
        for (const auto& r : rows)
            if (const FrHandle b = Child(r.id)) {
                // Each button is fetched by id just before use, so one that has gone by then is
                // skipped.
                FrFrameShow(b, may);
                FrFrameEnable(b, r.shown);
            }
    }

    void SetEditing(bool on) {
        // Must be set before UpdateButtons, which reads it to choose the buttons.
        m_editing = on;
        UpdateButtons();
        const FrHandle e = Child(GUILD_MOTD_EDIT);
        if (!e)
            return;
        // Read-only is the opposite of editing, hence the swapped values.
        FrFrameSend(e, CTL_EDIT_MSG_SET_READ_ONLY, on ? 0 : 1, 0);
        // Focus is taken only when editing starts; ReleaseFocus gives it up at the end.
        if (on && FrFrameIsValid(e))
            FrFrameSetFocus(e);
    }
    void ReleaseFocus() {
        // Clears the focus only if the edit box holds it, so that closing the editor does not take
        // it from another frame.
        if (const FrHandle e = Child(GUILD_MOTD_EDIT); e && FrGetFocusFrame() == e)
            FrFrameSetFocus(0);
    }
    void SetEditText(const char16_t* text) {
        if (const FrHandle e = Child(GUILD_MOTD_EDIT))
            FrFrameSend(e, CTL_EDIT_MSG_SET_TEXT, FrParam(OrEmpty(text)), 0);
    }
    void SetAuthor(const TextWord* line) {
        if (const FrHandle a = Child(GUILD_MOTD_AUTHOR))
            CtlTextSetText(a, line);
    }

    void Edit() {
        SetEditing(true);
        if (!FrFrameIsValid(Frame()))
            return;
        // Editing starts from the guild client's current message, and the author line gives way to
        // the editing notice until Submit or Cancel.
        SetEditText(GuildOpsInUse().motd());
        SetAuthor(TextEncodeId(kEditingText));
    }
    void Cancel() {
        SetEditing(false);
        if (!FrFrameIsValid(Frame()))
            return;
        const GuildOps& o = GuildOpsInUse();
        // Read again from the guild client, not from a copy made when editing began, so an
        // announcement that arrived meanwhile appears now.
        SetEditText(o.motd());
        SetAuthor(GuildMotdAuthorLine(o.motdAuthor()));
        ReleaseFocus();
    }
    void Submit() {
        // One character longer than the capacity given to the edit box, for the closing zero.
        // Zero-filled, so it is an empty message if the box cannot be found.
        char16_t text[GUILD_MOTD_CHARS + 1] = {};
        if (const FrHandle e = Child(GUILD_MOTD_EDIT))
            FrFrameSend(e, CTL_EDIT_MSG_GET_TEXT, GUILD_MOTD_CHARS + 1, FrParam(text));
        text[GUILD_MOTD_CHARS] = 0;
        const FrHandle f = Frame();
        const GuildOps& o = GuildOpsInUse();
        // Not waited for: the new text comes back with 0x100000D9.
        o.setMotd(text, 0);
        // Sending may end with this frame destroyed, so the local handle is tested before any
        // member is touched.
        if (!FrFrameIsValid(f))
            return;
        // Also clears m_editing, which lets Changed accept the announcement that brings the new
        // text back.
        SetEditing(false);
        if (!FrFrameIsValid(f))
            return;
        // Names the player as author at once, without waiting for the announcement. An empty
        // message has no author, so the line is cleared.
        SetAuthor(text[0] ? GuildMotdAuthorLine(o.ownName()) : TextEncodeId(kEmptyText));
        ReleaseFocus();
    }

    bool m_editing = false;
};

// A history line: a text with room above and below.
u32 HistoryLineProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
        // The text control as base does the drawing; only the margins differ, with 4 above and
        // below.
        reinterpret_cast<FrClassQuery*>(wparam)->base = CtlTextProc;
        return 0;
    case FR_MSG_MARGINS:
        if (lparam)
            *reinterpret_cast<FrRect*>(lparam) = FrRect{0, kLineMargin, 0, kLineMargin};
        return 0;
    default:
        break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

// Lists guild events, one text line each. The stored events are added when the panel opens and
// later ones as they are announced, both through Add, which puts each at the end.
class History : public UiCtlBase {
public:
    void OnAttach(FrParam) override {
        const FrHandle f = Frame();
        if (const FrHandle t = FrFrameCreate(f, kTitleStyle, GUILD_HISTORY_TITLE, CtlTextProc,
                                             FrParam(TextEncodeId(kHistoryTitle)), u"TxtTitle");
            t && FrFrameIsValid(t))
            FrFrameSetFont(t, kTitleFont);
        if (!FrFrameIsValid(f))
            return;
        // The view's content is a frame list. Lines are added to that inner list, not to the view,
        // and GuildHistoryLines finds it.
        const CtlViewContent content{0, CtlFrameListProc, 0};
        FrFrameCreate(f, kViewStyle, GUILD_HISTORY_LIST, UiCtlViewProc, FrParam(&content), u"ListEvents");
        if (!FrFrameIsValid(f))
            return;
        FrFrameApplyForm(f, u"GuildHistory");
        const GuildOps& o = GuildOpsInUse();
        // Events are read by index from 0 until the client returns null, so no count is needed.
        // The list keeps the client's order.
        for (u32 i = 0; FrFrameIsValid(f); ++i) {
            const GuCliEvent* e = o.historyEvent(i);
            if (!e)
                break;
            Add(e);
        }
        // Subscribed after the stored events have been added, so later ones are placed below them.
        if (FrFrameIsValid(f))
            FrFrameSubscribe(f, GUCLI_EVENT_EVENT);
    }

    void Added(FrParam w) {
        if (const auto* e = reinterpret_cast<const GuCliEvent*>(w))
            Add(e);
    }

    static constexpr UiCtlMsgEntry<History> kMessages[] = {
        UiCtlObserve(GUCLI_EVENT_EVENT, &History::Added),
    };

private:
    void Add(const GuCliEvent* e) {
        const FrHandle list = GuildHistoryLines(Frame());
        // Without the view or its content there is nowhere to put the line, and the event is
        // skipped.
        if (!list)
            return;
        const TextWord* line = GuildHistoryLine(e->value, reinterpret_cast<const TextWord*>(e->text));
        // Each line gets a new id, counted from 1 and never reused while the panel lives, so two
        // lines cannot clash even if their events are identical.
        const CtlFrameListItem item{0, m_next++, HistoryLineProc, FrParam(line)};
        if (const FrHandle l = CtlFrameListAddItem(list, &item); l && FrFrameIsValid(l))
            FrFrameMoveSibling(l, kToLast, 0);
    }

    u32 m_next = 1;
};

}  // namespace guildmotd

u32 GuildMotdProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    using namespace guildmotd;
    return UiCtlInstanceProc<Motd>(msg, wparam, lparam);
}

u32 GuildHistoryProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    using namespace guildmotd;
    return UiCtlInstanceProc<History>(msg, wparam, lparam);
}

const TextWord* GuildMotdAuthorLine(const char16_t* author) {
    using namespace guildmotd;
    // A null and an empty author are treated alike: the line is blank, not a sentence with a
    // missing name.
    return author && author[0] ? TextEncodeIdArgs(kAuthorText, {TextArgStr(TEXT_ARG_STR_FIRST, author)})
                               : TextEncodeId(kEmptyText);
}

const TextWord* GuildHistoryLine(u32 packedTime, const TextWord* event) {
    using namespace guildmotd;
    // The event's words come from the server as they are.
    if (!event || !TextIsValidCoded(event)) {
        // An undecodable text is replaced by a fixed one, so the entry still appears with its
        // date. Passing it on would put invalid words inside the coded line built below.
        LogPrintfA(2, "GuildHistory: an event text that does not decode");
        event = TextEncodeId(kUnknownText);
    }
    // The date is the first coded argument and the event the second, and the text with this id has
    // to expect them in that order.
    return TextEncodeIdArgs(kHistoryLine,
                            {TextArgCoded(TEXT_ARG_CODED_FIRST, ConstTimeFormatDate(OsPackedTimeToFileTime(packedTime), false)),
                             TextArgCoded(TEXT_ARG_CODED_FIRST + 1, event)});
}

FrHandle GuildHistoryLines(FrHandle history) {
    using namespace guildmotd;
    // Goes from the panel to its view and from there to the content list, giving 0 if the panel or
    // the view is absent.
    const FrHandle v = history ? FrFrameGetChild(history, GUILD_HISTORY_LIST) : 0;
    return v ? CtlViewGetContent(v) : 0;
}
