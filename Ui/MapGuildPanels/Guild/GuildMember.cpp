// A roster line: the member's name and state, the action menu and its
// confirmation, and the member's tooltip.
#include <iterator>

#include "Base/os/File.h"
#include "Base/os/OsTime.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Time.h"
#include "Client/Guild/GuCli.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/DlgMsg.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrText.h"
#include "Text/ConstChar.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlDropMenu.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlPage.h"
#include "Ui/MapGuildPanels/Guild/FrBaseTip.h"
#include "Ui/MapGuildPanels/Guild/GuildOps.h"
#include "Ui/MapGuildPanels/Guild/GuildRoster.h"
#include "Ui/MapGuildPanels/Guild/GuildTransaction.h"

namespace guildmember {

constexpr u32 kTextStyle = 0x20300, kTextFlags = 16, kMenuStyle = 0x300;
// Ranks are compared with < and >= as well as for equality, by MenuButton and GuildMemberMenu, so
// the numbers must keep rising with authority.
constexpr u32 kGuest = 1, kInvitee = 2, kMember = 3, kOfficer = 4, kLeader = 5;
constexpr u32 kActionChat = 19;
// Indexed by a member's valueX, where 0 means offline. Both lookups turn a value of 4 or more into
// entry 1, so those bounds must change along with the table's size.
constexpr TextId kOnlineTexts[4] = {493, 494, 492, 491};
constexpr TextId kYes = 25, kNo = 26, kPlain = 8;
constexpr float kStateWidth = 100, kStateMargin = 8, kMenuMargin = 2, kIconWidth = 32, kIconHeight = 16;
constexpr float kTipMargin = 2;
constexpr u32 kTipLines = 6;
constexpr u32 kTipTimer = 0;
constexpr float kTipSeconds = 30;

// One sheet shared by the menu buttons of all lines. It lives from class registration to
// unregistration and is null outside that span, which the paint code tests for.
HFrameImageList s_icons = nullptr;

// A null never matches, not even another null, so an own name that is not known yet marks no line
// as the player's own. The comparison is exact and has no length limit: both strings must end in
// zero.
bool Same(const char16_t* a, const char16_t* b) {
    if (!a || !b)
        return false;
    for (u32 i = 0;; ++i) {
        if (a[i] != b[i])
            return false;
        if (!a[i])
            return true;
    }
}

// The menu's button: the icon sheet's cell 1 closed, 2 open.
u32 MenuButtonProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    u32 result = 0;
    // The drop menu's own button handling goes first, and whatever it answers is final. Only
    // messages it declines reach the switch below.
    if (UiDropMenuButtonMessage(msg, wparam, lparam, &result))
        return result;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
        return 0;
    case FR_MSG_CLASS_REGISTER: {
        char16_t name[FILE_NAME_CHARS];
        FileIdToName(GUILD_MEMBER_ICON_FILE, name);
        s_icons = FrImageListCreateFromFile(17, 7, 10, 32, 16, 64, 32, name, 3);
        return 0;
    }
    case FR_MSG_CLASS_UNREGISTER:
        HandleCloseSafe(s_icons);
        s_icons = nullptr;
        return 0;
    case FR_MSG_PAINT_REQUEST: {
        const auto* p = reinterpret_cast<const FrPaintRecord*>(wparam);
        // Drawing needs the loaded sheet and bit 0 of the dirty mask. The cell follows the
        // pointer: 2 while the button is hovered, otherwise 1.
        if (s_icons && p && (p->dirty & 1))
            FrFrameAddImage(msg->frame, FrRect{0, 0, p->width, p->height}, s_icons,
                            FrFrameIsHovered(msg->frame) ? 2 : 1, 0, nullptr);
        return 0;
    }
    case FR_MSG_MEASURE:
        if (const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam); m && m->wanted)
            *m->wanted = FrSize{kIconWidth, kIconHeight};
        return 0;
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

// The guild client forgets all its members at once when the guild state
// is reset; a line may outlive its record until the roster is rebuilt.
const GuCliMember* Member(u32 id) {
    // Returns null after logging when the slot has no record, so each caller has to test the
    // result. Places where a vanished member is ordinary, such as a double-click or the tooltip,
    // ask GuildOps directly and stay silent.
    const GuCliMember* m = GuildOpsInUse().member(id);
    if (!m)
        LogPrintfA(2, "GuildMember: member %u is no longer known", id);
    return m;
}

// Keeps the member's slot in m_id, not a pointer, and looks the record up again for each later
// action. The roster drives it by messages: Show binds it to a record, Time passes the clock,
// Online reads back the last state. A menu choice goes from Fill to Choose, waits in m_action
// while the confirmation box is up, and ends in Confirmed, which starts the request.
class Entry : public UiCtlBase {
public:
    void OnAttach(FrParam w) override {
        // Two steps of indirection: w points at the creation parameter, and that parameter's value
        // is the member pointer. A null w gives a null member and trips the assert.
        const auto* m = reinterpret_cast<const GuCliMember*>(w ? *reinterpret_cast<const FrParam*>(w) : 0);
        ASSERT_MSG(m, "GuildMember: no member");
        m_id = m->slot;
        // Set only here. A line keeps the guest or member layout it was created with, even if Show
        // later binds it to another record.
        m_guest = m->rank == kGuest;
        const FrHandle f = Frame();
        static const UiDropMenuButton kButton{MenuButtonProc, 0};
        FrFrameCreate(f, kMenuStyle, GUILD_MEMBER_MENU, UiCtlDropMenuProc, FrParam(&kButton), nullptr);
        // Creating a child or sending a message can run code that destroys this frame. The local
        // handle is therefore tested after each such step, before this object or its children are
        // used again.
        if (!FrFrameIsValid(f))
            return;
        if (const FrHandle t = FrFrameCreate(f, kTextStyle, GUILD_MEMBER_NAME, CtlTextProc,
                                             FrParam(TextEncodeId(0)), nullptr);
            t && FrFrameIsValid(t)) {
            FrFrameSend(t, CTL_TEXT_MSG_SET_FLAGS, kTextFlags, 0);
            // A guest's name keeps the text control's default colour, and State returns early for
            // guests, so it is not dimmed later either.
            if (!m_guest)
                Colour(t, GUILD_MEMBER_COLOUR);
        }
        if (!FrFrameIsValid(f))
            return;
        if (!m_guest) {
            if (const FrHandle t = FrFrameCreate(f, kTextStyle, GUILD_MEMBER_STATE, CtlTextProc,
                                                 FrParam(TextEncodeId(0)), nullptr);
                t && FrFrameIsValid(t)) {
                FrFrameSend(t, CTL_TEXT_MSG_SET_FLAGS, kTextFlags, 0);
                Colour(t, GUILD_MEMBER_COLOUR);
            }
            if (!FrFrameIsValid(f))
                return;
        }
        FrFrameSubscribe(f, GUCLI_EVENT_RANK);
        // The tooltip is given the slot, not the record, so it can look the member up afresh each
        // time it refreshes.
        const FrParam id = m_id;
        FrFrameSetTip(f, 0, GuildMemberTipProc, &id, sizeof id);
        // Comes last because it fills the children created above.
        ShowMember(m);
    }

    void OnChildNotify(FrParam w) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(w);
        if (!n)
            return;
        if (n->senderId == GUILD_MEMBER_MENU) {
            // The menu is filled each time it opens, not when the line is created, so its items
            // match the ranks and online state of that moment.
            if (n->code == UI_DROPMENU_OPENED)
                Fill(FrFrameGetChild(Frame(), GUILD_MEMBER_MENU));
            else if (n->code == UI_DROPMENU_CHOSEN)
                Choose(u32(n->first));
        } else if (n->senderId == GUILD_MEMBER_CONFIRM) {
            // Code 4 is the No button and 6 the Yes button, matching the labels Choose sets.
            // Clearing m_action on No leaves Confirmed nothing to act on.
            if (n->code == DLG_MSG_CLICKED_4)
                m_action = 0;
            else if (n->code == DLG_MSG_CLICKED_6)
                Confirmed();
        }
    }

    void OnMouseDown(FrParam w) override {
        const auto* m = reinterpret_cast<const FrMouseMsg*>(w);
        if (!m || m->button != 0)
            return;
        const FrHandle f = Frame();
        FrFrameNotifyParent(f, 7, 0, 0);  // asks the group's list for the selection
        // The notification above may lead to this line being destroyed, so the frame is tested
        // before m_id is read.
        if (!m->doubleClick || !FrFrameIsValid(f))
            return;
        const GuCliMember* r = GuildOpsInUse().member(m_id);
        // A double-click is a shortcut to private chat and does nothing for a member who is
        // offline.
        if (r && r->valueX)
            Chat(r);
    }

    void OnPlaced(FrParam) override {
        // The tooltip opens toward the middle of the screen.
        FrSize size{};
        FrFrameGetGeometry(Frame(), nullptr, &size, nullptr, nullptr);
        FrPoint centre{};
        // The line's centre is converted out of its own coordinates, since GuildMemberTipPlacement
        // compares it with the screen width. This has to be redone on each placing, as the line
        // may have moved to the other half.
        FrFramePointToFrame(&centre, Frame(), {size.width / 2, size.height / 2}, 0);
        float width = 0, height = 0;
        FrScreenGetSize(&width, &height);
        const GuildTipPlacement p = GuildMemberTipPlacement(centre.x, width);
        FrFrameSetTipPlacement(Frame(), p.anchor, p.align, {0, 0});
    }

    void OnMeasure(FrParam w) override {
        // Takes the full width offered and a height of one text row plus 4.
        if (const auto* m = reinterpret_cast<const FrMeasureRecord*>(w); m && m->wanted)
            *m->wanted = {m->offeredWidth, FrFrameGetFontHeight(Frame()) + 4};
    }
    void OnResized(FrParam w) override {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(w);
        if (!s)
            return;
        const FrHandle f = Frame();
        // For a width of 400 and a height of 20, the menu button sits at y = (20 - 16) / 2 = 2,
        // the name starts at 2 * 2 + 32 = 36 and the state at 400 - 100 - 8 = 292. The name is
        // then 292 - 36 = 256 wide. A guest has no state text, so the name runs on to 392 and is
        // 356 wide.
        const float h = s->clientHeight, width = s->clientWidth;
        if (const FrHandle b = FrFrameGetChild(f, GUILD_MEMBER_MENU))
            FrFrameSetRect(b, {kMenuMargin, (h - kIconHeight) / 2}, {kIconWidth, kIconHeight});
        const float left = kMenuMargin * 2 + kIconWidth;
        const float stateLeft = width - kStateWidth - kStateMargin;
        if (const FrHandle t = FrFrameGetChild(f, GUILD_MEMBER_STATE))
            FrFrameSetRect(t, {stateLeft, 0}, {kStateWidth, h});
        if (const FrHandle t = FrFrameGetChild(f, GUILD_MEMBER_NAME))
            FrFrameSetRect(t, {left, 0}, {(m_guest ? width - kStateMargin : stateLeft) - left, h});
    }

    void Rank(FrParam) {
        // A rank change can only affect whether the menu button is offered; the name and state
        // texts stay as they are.
        if (const GuCliMember* m = Member(m_id))
            MenuButton(m);
    }

    // Answers with the value State last stored, without asking the guild client, so it is as
    // current as the last Show or Time message.
    u32 Online(FrParam) { return m_online; }
    u32 Show(FrParam w) {
        // Here the message parameter is the record pointer itself, unlike in OnAttach. It must not
        // be null, because ShowMember asserts on it.
        ShowMember(reinterpret_cast<const GuCliMember*>(w));
        return 0;
    }
    u32 Time(FrParam w) {
        // The parameter is the current time in milliseconds. Passing false for forced means the
        // text is rewritten only when the displayed value would differ.
        if (const GuCliMember* m = Member(m_id))
            State(m, false, u32(w));
        return 0;
    }
    u32 Selected(FrParam) { return 0; }

    static constexpr UiCtlMsgEntry<Entry> kMessages[] = {
        UiCtlAnswer(GUILD_MEMBER_MSG_ONLINE, &Entry::Online),
        UiCtlAnswer(GUILD_MEMBER_MSG_SHOW, &Entry::Show),
        UiCtlAnswer(GUILD_MEMBER_MSG_TIME, &Entry::Time),
        UiCtlAnswer(64, &Entry::Selected),  // the list's selection messages
        UiCtlAnswer(65, &Entry::Selected),
        UiCtlObserve(GUCLI_EVENT_RANK, &Entry::Rank),
    };

private:
    static void Colour(FrHandle t, u32 colour) {
        // Sends the address of this function's own parameter, which is valid only until the call
        // returns.
        if (t)
            FrFrameSend(t, CTL_TEXT_MSG_SET_COLOUR, FrParam(&colour), 0);
    }
    static void Chat(const GuCliMember* r) {
        char16_t name[GUCLI_NAME_CHARS];
        for (u32 i = 0; i < GUCLI_NAME_CHARS; ++i)
            name[i] = r->secondName[i];
        // The last character is forced to zero so that a name filling the whole array still ends.
        // The broadcast carries this local copy, so a receiver must not keep the pointer.
        name[GUCLI_NAME_CHARS - 1] = 0;
        FrMsgBroadcast(GUILD_EVENT_PRIVATE_CHAT, FrParam(name), 0);
    }
    GuildMenuView View(const GuCliMember* m) const {
        const GuildOps& o = GuildOpsInUse();
        // Filled by position, so the order must match the fields of GuildMenuView. Whether the
        // line is the player's own is decided by comparing secondName with the own name.
        return {o.ownRank(), Same(m->secondName, o.ownName()), o.allianceLeader() != 0, o.allianceOthers() != 0,
                o.countMembers()};
    }

    void ShowMember(const GuCliMember* m) {
        ASSERT_MSG(m, "GuildMember: no member");
        // Rebinding the slot lets one line serve another member, as the Show message does.
        m_id = m->slot;
        if (const FrHandle t = FrFrameGetChild(Frame(), GUILD_MEMBER_NAME))
            FrFrameSend(t, CTL_TEXT_MSG_SET_TEXT, FrParam(TextEncodeIdArgs(kPlain, {TextArgStr(TEXT_ARG_STR_FIRST, m->secondName)})), 0);
        if (!FrFrameIsValid(Frame()))
            return;
        MenuButton(m);
        // Forced, because the stored state may belong to the previous member and could happen to
        // equal the new one's.
        if (FrFrameIsValid(Frame()))
            State(m, true, GuildOpsInUse().nowMs());
    }
    void MenuButton(const GuCliMember* m) {
        const GuildOps& o = GuildOpsInUse();
        const u32 rank = o.ownRank();
        // The button appears when the menu would have something to offer: the member is online and
        // can be messaged, an officer or leader outranks them, or the line is the player's own.
        // For example, an officer (4) gets it on an offline member (3) but not on another offline
        // officer.
        const bool shown = m->valueX || (rank >= kOfficer && rank > m->rank) || Same(m->secondName, o.ownName());
        // Our FrFrameEnable is the shown state.
        if (const FrHandle b = FrFrameGetChild(Frame(), GUILD_MEMBER_MENU))
            FrFrameEnable(b, shown ? 1 : 0);
    }
    void State(const GuCliMember* m, bool forced, u32 now) {
        // Stays zero for a member who is online or whose valueV is 0, so the comparison below has
        // a defined value in every case.
        TimeDuration d{};
        if (!m->valueX && m->valueV)
            TimeSplitDuration(GuildMemberOfflineSeconds(*m, now), &d);
        // Must be worked out before the two stored values are overwritten. Comparing the split
        // unit and count, not the raw seconds, avoids resetting the text on each clock message
        // while it would read the same.
        const bool changed = m->valueX != m_online || d.unit != m_shown.unit || d.count != m_shown.count;
        // Stored before the guest check below, so Online gives the right answer for guests too,
        // although they have no state text.
        m_online = m->valueX;
        m_shown = d;
        if ((!forced && !changed) || m_guest)
            return;
        // An online member gets the text for valueX. An offline one gets the elapsed count and
        // unit, or the plain entry 0 when the count is zero.
        const TextWord* text = m->valueX ? TextEncodeId(kOnlineTexts[m->valueX < 4 ? m->valueX : 1])
                               : d.count ? ConstTimeFormatUnitCount(d.count, d.unit)
                                         : TextEncodeId(kOnlineTexts[0]);
        const u32 colour = m->valueX ? GUILD_MEMBER_COLOUR : GUILD_MEMBER_COLOUR_OFFLINE;
        const FrHandle f = Frame();
        if (const FrHandle t = FrFrameGetChild(f, GUILD_MEMBER_STATE)) {
            CtlTextSetText(t, text);
            Colour(t, colour);
        }
        // The name takes the same colour as the state, so the whole line dims when the member goes
        // offline.
        if (FrFrameIsValid(f))
            Colour(FrFrameGetChild(f, GUILD_MEMBER_NAME), colour);
    }

    void Fill(FrHandle menu) {
        if (!menu)
            return;
        const GuCliMember* m = Member(m_id);
        if (!m)
            return;
        const GuildMenu items = GuildMemberMenu(*m, View(m));
        const char16_t* guild = GuildOpsInUse().name(0);
        // 4 stands for no group yet: GuildMemberMenu uses only 0 to 3, so no separator precedes
        // the first item. A leader opening the menu of an online member gets groups 0, 2, 2, 2,
        // and so a single separator, after the chat item.
        u32 group = 4;
        for (u32 i = 0; i < items.count && FrFrameIsValid(menu); ++i) {
            const GuildMenuItem& it = items.items[i];
            if (group != 4 && it.group != group)
                FrFrameSend(menu, UI_DROPMENU_MSG_ADD_SEPARATOR, 0, 0);
            group = it.group;
            if (!FrFrameIsValid(menu))
                break;
            // An item's text takes the member's name, the guild's name or no argument; the
            // member's name wins if both flags are set. A null guild name becomes an empty string.
            const TextWord* text = it.nameArg    ? TextEncodeIdArgs(it.text, {TextArgStr(TEXT_ARG_STR_FIRST, m->secondName)})
                                   : it.guildArg ? TextEncodeIdArgs(it.text, {TextArgStr(TEXT_ARG_STR_FIRST, guild ? guild : u"")})
                                                 : TextEncodeId(it.text);
            const UiDropMenuEntry entry{0, nullptr, 0, text};
            const UiDropMenuAdd add{it.action, nullptr, FrParam(&entry)};
            // The leader's leave, while others would be left behind, is offered unusable.
            FrFrameSend(menu, it.hidden ? UI_DROPMENU_MSG_ADD_DISABLED : UI_DROPMENU_MSG_ADD, FrParam(&add), 0);
        }
        m_group = group;
    }

    void Choose(u32 action) {
        // Looked up again because the record may have gone while the menu was open.
        const GuCliMember* m = Member(m_id);
        if (!m)
            return;
        // Chat needs no confirmation. The online state is tested again, since the member may have
        // left after the menu was filled.
        if (action == kActionChat) {
            if (m->valueX)
                Chat(m);
            return;
        }
        // An action without a question, for which the text is 0, ends here and sends nothing.
        const TextId text = GuildMemberConfirmText(action);
        if (!text)
            return;
        const FrHandle f = Frame();
        // An earlier box is removed first, so one confirmation at most is open and m_action
        // belongs to the one on screen.
        if (const FrHandle old = FrFrameGetChild(f, GUILD_MEMBER_CONFIRM))
            FrFrameDestroy(old);
        if (!FrFrameIsValid(f))
            return;
        m_action = action;
        // Actions 3 and 15 come from the player's own line and concern the guild, not another
        // member, so their questions carry no name.
        const bool named = action != 3 && action != 15;
        const TextWord* coded =
            named ? TextEncodeIdArgs(text, {TextArgStr(TEXT_ARG_STR_FIRST, m->secondName)}) : TextEncodeId(text);
        const FrHandle box = FrFrameCreate(f, GUILD_MEMBER_CONFIRM_STYLE, GUILD_MEMBER_CONFIRM, UiDlgMsgProc,
                                           FrParam(coded), nullptr);
        if (!box || !FrFrameIsValid(box))
            return;
        // Pushed before the labels are set. Labels 6 and 4 are the buttons whose clicks
        // OnChildNotify tells apart by the same numbers.
        FrFramePushProc(box, UiCtlDlgProc, 0);
        if (FrFrameIsValid(box))
            FrFrameSend(box, DLG_MSG_MSG_LABEL_6, FrParam(TextEncodeId(kYes)), 0);
        if (FrFrameIsValid(box))
            FrFrameSend(box, DLG_MSG_MSG_LABEL_4, FrParam(TextEncodeId(kNo)), 0);
    }

    void Confirmed() {
        // The pending action is taken and cleared before anything is sent, so a second click on
        // Yes finds 0 and cannot start the request twice.
        const u32 action = m_action;
        m_action = 0;
        if (!action)
            return;
        // These two requests take no target argument; the guild's name is passed only as the
        // accompanying text.
        if (action == 3 || action == 15) {
            const char16_t* guild = GuildOpsInUse().name(0);
            GuildRequestBegin(action, GuildArgNone(), guild ? guild : u"");
            return;
        }
        // The record may go while the request runs: its name is copied.
        const GuCliMember* m = GuildOpsInUse().member(m_id);
        if (!m)
            return;
        char16_t name[GUCLI_NAME_CHARS];
        // The request identifies the member by name, while the line, the menu and the question
        // show secondName. The two can differ, so they must not be swapped here.
        for (u32 i = 0; i < GUCLI_NAME_CHARS; ++i)
            name[i] = m->name[i];
        name[GUCLI_NAME_CHARS - 1] = 0;
        GuildRequestBegin(action, GuildArgText(name), name);
    }

    // m_online and m_shown hold what State last saw and are its basis for detecting a change.
    // m_action is 0 when no question is pending.
    u32 m_id = 0, m_online = 0, m_group = 4, m_action = 0;
    bool m_guest = false;
    TimeDuration m_shown{};
};

// A tooltip line: a text with room above and below.
u32 TipLineProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
        // Naming CtlTextProc as the base is what makes the line a text control. Only the margins
        // are answered here; other messages go to the default handler.
        reinterpret_cast<FrClassQuery*>(wparam)->base = CtlTextProc;
        return 0;
    case FR_MSG_MARGINS:
        if (lparam)
            *reinterpret_cast<FrRect*>(lparam) = FrRect{0, kTipMargin, 0, kTipMargin};
        return 0;
    default:
        break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

// The tooltip: six lines about the member, kept current.
class Tip : public UiCtlBase {
public:
    void OnAttach(FrParam w) override {
        // w points at the creation parameter, whose value is the address of the data given to
        // FrFrameSetTip in Entry::OnAttach. Its first element is the member's slot; without a
        // block the slot is 0.
        const auto* block = reinterpret_cast<const FrParam*>(w ? *reinterpret_cast<const FrParam*>(w) : 0);
        m_id = block ? u32(*block) : 0;
        const FrHandle f = Frame();
        // The loop index doubles as the child id, which Refresh uses to match children with its
        // arrays.
        for (u32 i = 0; i < kTipLines && FrFrameIsValid(f); ++i)
            FrFrameCreate(f, 0, i, TipLineProc, FrParam(TextEncodeId(0)), nullptr);
        if (!FrFrameIsValid(f))
            return;
        FrFrameSubscribe(f, GUCLI_EVENT_MEMBER_UPDATED);
        Refresh();
        if (FrFrameIsValid(f))
            FrFrameSetTimer(f, kTipTimer, kTipSeconds);
    }
    void OnTimer(FrParam w) override {
        const auto* t = reinterpret_cast<const FrTimerMessage*>(w);
        if (!t || t->id != kTipTimer)
            return;
        // Updates the elapsed offline time, which moves on without any event. The timer is then
        // set again for the next round, even if the member was not found.
        Refresh();
        if (FrFrameIsValid(Frame()))
            FrFrameSetTimer(Frame(), kTipTimer, kTipSeconds);
    }
    // The event's parameter is not examined, so an update to any member refreshes the tip. That
    // costs little and is always correct.
    void Changed(FrParam) { Refresh(); }

    static constexpr UiCtlMsgEntry<Tip> kMessages[] = {
        UiCtlObserve(GUCLI_EVENT_MEMBER_UPDATED, &Tip::Changed),
    };

private:
    void Refresh() {
        const GuCliMember* m = GuildOpsInUse().member(m_id);
        if (!m)
            return;  // gone while the tip is up
        const bool minor = m->rank == kGuest || m->rank == kInvitee;
        const TextWord* lines[kTipLines] = {};
        bool enabled[kTipLines] = {true, !Same(m->name, m->secondName), true, true, !minor && m->text[0], !minor};
        // All six texts are built, including those of disabled lines, because the loop below sets
        // each child's text whatever its flag.
        lines[0] = TextEncodeIdArgs(kPlain, {TextArgStr(TEXT_ARG_STR_FIRST, m->secondName)});
        lines[1] = TextEncodeIdArgs(559, {TextArgStr(TEXT_ARG_STR_FIRST, m->name)});
        // Guests and invitees get a different wording around the same date, valueW.
        lines[2] = TextEncodeIdArgs(minor ? 553 : 554,
                                    {TextArgCoded(TEXT_ARG_CODED_FIRST, ConstTimeFormatDate(OsPackedTimeToFileTime(m->valueW), false))});
        lines[3] = TextEncodeIdArgs(555, {TextArgStr(TEXT_ARG_STR_FIRST, m->thirdName)});
        lines[4] = TextEncodeIdArgs(kPlain, {TextArgStr(TEXT_ARG_STR_FIRST, m->text)});
        const TextWord* state = TextEncodeId(kOnlineTexts[m->valueX < 4 ? m->valueX : 1]);
        // With a valueV the state is followed by the elapsed time up to now; without one there is
        // nothing to count from and the state stands alone.
        lines[5] = m->valueV ? TextEncodeIdArgs(38395, {TextArgCoded(TEXT_ARG_CODED_FIRST, state),
                                                        TextArgCoded(TEXT_ARG_CODED_FIRST + 1,
                                                                     ConstTimeFormatDuration(GuildMemberOfflineSeconds(
                                                                         *m, GuildOpsInUse().nowMs())))})
                             : TextEncodeIdArgs(557, {TextArgCoded(TEXT_ARG_CODED_FIRST, state)});
        const FrHandle f = Frame();
        for (u32 i = 0; i < kTipLines && FrFrameIsValid(f); ++i) {
            const FrHandle t = FrFrameGetChild(f, i);
            if (!t)
                continue;
            CtlTextSetText(t, lines[i]);
            if (FrFrameIsValid(t))
                FrFrameShow(t, enabled[i] ? 1 : 0);  // our FrFrameShow is the enabled state
        }
    }

    u32 m_id = 0;
};

}  // namespace guildmember

u32 GuildMemberProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<guildmember::Entry>(msg, wparam, lparam);
}

u32 GuildMemberTipProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    // Answered here, ahead of the shared instance handler, so that the class is based on the tip
    // control.
    if (msg->id == FR_MSG_CLASS_QUERY) {
        FrBaseIsUiCtlTip(reinterpret_cast<FrClassQuery*>(wparam));
        return 0;
    }
    return UiCtlInstanceProc<guildmember::Tip>(msg, wparam, lparam);
}

GuildTipPlacement GuildMemberTipPlacement(float centreX, float screenWidth) {
    // On a screen 1600 wide, a line centred at 1000 is past 800 and gets {3, 12}; one at exactly
    // 800 still counts as left and gets {5, 10}.
    return centreX > screenWidth / 2 ? GuildTipPlacement{3, 12} : GuildTipPlacement{5, 10};
}

// Covers every action GuildMemberMenu can offer except chat, which Choose handles before asking. A
// new menu action needs a row here, or choosing it does nothing.
TextId GuildMemberConfirmText(u32 action) {
    switch (action) {
    case 1: return 608;
    case 2: return 609;
    case 3: return 640;
    case 11: return 611;
    case 13: return 613;
    case 15: return 614;
    case 16: return 615;
    case 18: return 616;
    default: return 0;
    }
}

// Builds the list purely from its two arguments, with no frame or guild client involved. Items are
// added in group order, because Fill draws a separator wherever the group changes.
GuildMenu GuildMemberMenu(const GuCliMember& m, const GuildMenuView& v) {
    using namespace guildmember;
    GuildMenu out{};
    auto add = [&](u32 group, u32 action, TextId text, bool hidden = false, bool nameArg = true, bool guildArg = false) {
        // Items beyond the array's size are dropped without notice, so the array must be large
        // enough for the longest menu.
        if (out.count < std::size(out.items))
            out.items[out.count++] = {group, action, text, hidden, nameArg, guildArg};
    };
    const u32 r = v.ownRank;
    if (!v.self) {
        if (m.valueX)
            add(0, kActionChat, 443);
        // Guests get no rank actions: besides chat there is only action 18, offered from officer
        // upward.
        if (m.rank == kGuest) {
            if (r > kMember)
                add(1, 18, 548);
        } else if (r >= kOfficer) {
            if (m.rank == kMember)
                add(2, 16, 568);
            if (m.rank < r && m.rank == kInvitee)
                add(2, 11, 563);
            // The rank must be strictly below the viewer's. An officer gets action 13 on members
            // but not on fellow officers, while a leader gets it on both.
            if (m.rank < r && (m.rank == kMember || m.rank == kOfficer))
                add(2, 13, 562);
            // Only the leader gets these: action 2 on members and officers, and action 1 on
            // officers alone.
            if (r == kLeader && m.rank > kInvitee) {
                add(2, 2, 561);
                if (m.rank == kOfficer)
                    add(2, 1, 560);
            }
        }
        return out;
    }
    // From here on the line is the player's own. Guests and invitees get an empty menu.
    if (r <= kInvitee)
        return out;
    // Anyone below leader gets action 15. The leader gets action 3 in one of three wordings,
    // tested in order: other guilds in an alliance they lead, other members in the guild, or
    // neither. The first two set the hidden flag, which Fill turns into a disabled item, so only a
    // leader alone in the guild can choose it.
    if (r < kLeader)
        add(3, 15, 564);
    else if (v.allianceLeader && v.allianceOthers)
        add(3, 3, 1852, true, false, true);
    else if (v.members > 1)
        add(3, 3, 641, true, false, true);
    else
        add(3, 3, 567, false, false);
    return out;
}
