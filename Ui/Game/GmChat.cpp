// The chat window: its children, its three states, sending and the keys of
// its two edits.
#include "Ui/Game/GmChat.h"

#include <cstring>
#include <string>
#include <utility>

#include "App/PrApi.h"
#include "Base/os/OsUrl.h"
#include "Base/rtl/Array.h"
#include "Base/rtl/Assert.h"
#include "Client/Chat/CommCli.h"
#include "Client/ChatApi/CtApi.h"
#include "Client/Mission/MsCli.h"
#include "Engine/AgentView/AvSelect.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlEditAutoComplete.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrKey.h"
#include "Engine/Frame/FrText.h"
#include "Net/Login/GcReq.h"
#include "Text/TextNameCheck.h"
#include "Ui/Controls/UiCtlArt.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlEdit.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlPage.h"
#include "Ui/Controls/UiCtlSmall.h"
#include "Ui/Controls/UiCtlText.h"
#include "Ui/Controls/UiCtlTip.h"
#include "Ui/Game/GmChatLog.h"
#include "Ui/Game/GmChatTabs.h"
#include "Ui/Pregame/UiApi.h"

namespace {

// Drives the chat window, in which Chat owns the child controls and SetState brings them into line
// with a state and a tab. Keys typed in the two edits reach Chat as notifications from
// GmChatEditFilterProc before the edit sees them. Changes to the text, the name or the tab lead to
// Check, which marks altered characters and stores the warnings that block Enter. Send composes
// the line, tries it as a local command and otherwise passes it on. Preferences, mission state and
// sending go through the table behind N(), while drafts, history and names come from the chat
// client directly.
const GmChatNeighbours s_defaults = {
    CommCliSendText,
    CommCliPostText,
    [] { return MsCliGetContext() ? MsCliIsObserving() : 0u; },
    [] { return MsCliGetContext() ? MsCliGetFlag3() : 0u; },
    [] { return MsCliGetContext() ? MsCliGetInstanceType() : 0u; },
    [] { return MsCliGetContext() ? MsCliIsCrossRegionMap() : 0u; },
    GcGetCurrentRegion,
    [] { return u32(AvGetSelectedAgent()); },
    [] { return u32(AvGetTarget()); },
    UiOpenUrlText,
    CtChatLogDump,
    PrGetFlag,
    [](u32 index, u32 value) { PrSetFlag(index, value); },
    PrGetValue,
    [](u32 index, u32 value) { PrSetValue(index, value); },
};
// Not null at any time: GmChatSetNeighbours turns null into the default table, so N() needs no
// test.
const GmChatNeighbours* s_n = &s_defaults;
const GmChatNeighbours& N() {
    return *s_n;
}

// The frame key codes the edits react to.
enum : u32 { kKeyEscape = 9, kKeyEnter = 20, kKeyPadEnter = 105, kKeyTab = 22, kKeyUp = 31, kKeyDown = 28 };
constexpr u32 kShift = 4;
// Notifications of the edit filter to the window.
enum : u32 { kNotifyColour = 12, kNotifyKey = 13 };
// Class messages of the edit filter and of the children.
enum : u32 { kEditMsgMarksReset = 78, kEditMsgTip = 79, kChildMsgState = 75, kTabsMsgState = 73 };
// Sent in place of a text id, this value makes the edit filter destroy its tip instead of setting
// a text.
constexpr u32 kNoTip = 100267;
constexpr u32 kTipChild = 0x1000000;
constexpr u32 kNameHint = 730;
constexpr u32 kHotkeyTabFlags = 0x20, kHotkeyCommandFlags = 4;
constexpr u32 kTabHighlightLayer = 7, kStateImageLayer = 5;

// A tab key taken by the window: the character it would type is dropped.
bool s_swallowChar = false;

// An absent edit reads as empty, so callers need not test the handle. The result ends at the first
// terminator in the buffer.
std::u16string EditText(FrHandle edit) {
    if (!edit)
        return {};
    char16_t buf[GM_CHAT_LINE_UNITS + 8] = {};
    CtlEditGetText(edit, u32(std::size(buf)), buf);
    return buf;
}

void SetEditText(FrHandle edit, const char16_t* text) {
    if (edit)
        CtlEditSetText(edit, text);
}

// The default table reports instance type 0 without a mission context too, so the introduction can
// also be active then. Send ends it by clearing the flag.
bool Intro() {
    return N().getFlag(GM_CHAT_FLAG_INTRO) && N().instanceType() == 0;
}

// Does nothing itself. It fills the proc slot that SetState swaps with GmChatPassiveProc, so the
// slot number stays valid in each state.
u32 PassProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return CtlPassOn(msg, wparam, lparam);
}

u32 PageContentProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return CtlPassOn(msg, wparam, lparam);
}

// The completion list holds one coded string per name, the name its literal
// argument; the edit takes the plain names, each terminated.
std::u16string LiteralNames(const TArray<TextWord>& coded) {
    // Each entry is scanned up to the string argument marker, copied up to the argument's end and
    // then skipped to its zero. An entry without the marker, or with an empty name, adds nothing.
    std::u16string out;
    const u32 n = coded.Count();
    u32 i = 0;
    while (i < n) {
        while (i < n && coded[i] != WORD_VALUE_BASE + TEXT_ARG_STR_FIRST && coded[i] != 0)
            ++i;
        if (i < n && coded[i] != 0) {
            std::u16string name;
            for (++i; i < n && coded[i] != TERM_INTERMEDIATE && coded[i] != 0; ++i) {
                if (coded[i] == u'\\' && i + 1 < n)
                    ++i;
                name.push_back(char16_t(coded[i]));
            }
            if (!name.empty()) {
                out += name;
                // The zeros are part of the string's size: the names Ann and Bo give 4 + 3 = 7
                // units.
                out.push_back(0);
            }
            while (i < n && coded[i] != 0)
                ++i;
        }
        ++i;  // the entry's terminator
    }
    return out;
}

class Chat : public UiCtlBase {
public:
    // ------------------------------------------------------------ build

    void OnAttach(FrParam) override {
        // The order matters: drafts are restored before the tab is picked, the tabs exist before
        // Usable is asked, and m_slot is filled before the first SetState replaces its proc.
        const FrHandle f = Frame();
        FrFrameCreate(f, 0x4000, GM_CHAT_CHILD_STATE_BUTTON, GmChatBtnProc, 0, u"BtnStateSwitch");
        // The filter is pushed on top of the edit, so it handles keys and drawing before the edit
        // does.
        if (const FrHandle e = FrFrameCreate(f, 0x808000, GM_CHAT_CHILD_MESSAGE, UiCtlEditProc, 0, u"EditMessage"))
            FrFramePushProc(e, GmChatEditFilterProc, 0);
        if (const FrHandle e = FrFrameCreate(f, 0x124B800, GM_CHAT_CHILD_NAME, UiCtlAutoCompleteProc, 0, u"EditName")) {
            FrFramePushProc(e, GmChatEditFilterProc, 0);
            FrFrameSend(e, CTL_EDIT_MSG_SET_CAPACITY, GM_CHAT_NAME_CHARS, 0);
            FrFrameSend(e, CTL_EDIT_MSG_SET_PLACEHOLDER, FrParam(TextEncodeId(kNameHint)), 0);
        }
        FrFrameCreate(f, 0, GM_CHAT_CHILD_FILTERS, GmChatFiltersProc, 0, u"Filters");
        if (const FrHandle log = FrFrameCreate(f, FR_STYLE_DISABLED, GM_CHAT_CHILD_LOG, GmChatLogProc, 0, u"Log"))
            FrFrameSetLayer(log, -1);
        if (!FrFrameIsValid(f))
            return;

        RestoreTexts();
        // m_state is still unset here, so BuildTabs only creates the control and leaves the first
        // SetState to the code below.
        BuildTabs();
        FrFrameApplyForm(f, u"GmChat");
        FrFramePushProc(f, UiCtlBackgroundProc, UI_BACK_DARK);
        m_slot = FrFramePushProc(f, PassProc, 0);

        u32 state = N().getValue(GM_CHAT_VALUE_STATE);
        // A stored value outside the real states opens the window passive.
        if (state >= GM_CHAT_STATE_UNSET)
            state = GM_CHAT_PASSIVE;
        u32 tab = N().getValue(GM_CHAT_VALUE_TAB);
        // Tab 5 is the whisper tab. It is reopened only if RestoreTexts has put a name into the
        // name edit.
        if (tab == 5 && EditText(Name()).empty())
            tab = 0;
        // The stored tab may be out of range, or hidden at present; both end at a usable one.
        tab = FirstUsable(tab < GM_CHAT_TABS ? tab : 0);
        if (state == GM_CHAT_PASSIVE && Intro())
            state = GM_CHAT_INPUT;
        SetState(state, tab);
        GiveCandidates();
        for (u32 t = GM_CHAT_TABS; t-- > 0;)
            FrFrameAddHotkey(f, GmChatTabAction(t), kHotkeyTabFlags);
        FrFrameAddHotkey(f, GM_CHAT_HOTKEY_COMMAND, kHotkeyCommandFlags);
        // Each event subscribed here has its handler in kMessages.
        for (u32 id : {CT_EVENT_NAMES, u32(GM_CHAT_EVENT_GUILD_SET), u32(GM_CHAT_EVENT_GUILD_CLEARED),
                       u32(GM_CHAT_EVENT_FLAG_CHANGED), u32(GM_CHAT_EVENT_INSERT)})
            FrFrameSubscribe(f, id);
    }

    void OnKeyDown(FrParam wparam) override {
        const auto* k = reinterpret_cast<const FrKeyEvent*>(wparam);
        if (!k)
            return;
        // Hotkeys arrive as key events whose code is the action, so the same lookup serves here
        // and in OnTabKey.
        const u32 tab = GmChatActionTab(k->key);
        if (tab != GM_CHAT_NO_TAB)
            SelectTab(tab);
        else if (k->key == GM_CHAT_HOTKEY_COMMAND)
            StartCommand();
    }

    void OnMeasure(FrParam) override {}

    void OnChildNotify(FrParam wparam) override {
        auto* n = reinterpret_cast<FrNotifyRecord*>(wparam);
        if (!n)
            return;
        switch (n->senderId) {
        case GM_CHAT_CHILD_STATE_BUTTON:
            if (n->code == CTL_BTN_CLICKED) {
                ASSERT_MSG(m_state <= GM_CHAT_INPUT, "GmChat: no such state");
                // Both open states close to passive, but opening with the button leads to the full
                // state, not to the input state.
                SetState(m_state == GM_CHAT_PASSIVE ? GM_CHAT_FULL : GM_CHAT_PASSIVE, m_tab);
            }
            break;
        case GM_CHAT_CHILD_MESSAGE:
            // The edit's text and focus are handed to the chat client as it goes away, and
            // RestoreTexts fetches them when a window is next attached.
            if (n->code == FR_NOTIFY_DESTROYED)
                Keep(n->sender, CtChatEditSaveMessage);
            else if (n->code == CTL_EDIT_CHANGED)
                Check(m_tab);
            else if (n->code == kNotifyColour && n->second)
                *reinterpret_cast<u32*>(n->second) = GmChatTextColour(m_tab, m_warnings, EditText(Message()));
            else if (n->code == kNotifyKey)
                OnMessageKey(reinterpret_cast<const FrKeyEvent*>(n->first));
            break;
        case GM_CHAT_CHILD_NAME:
            if (n->code == FR_NOTIFY_DESTROYED) {
                Keep(n->sender, CtChatEditSaveName);
            } else if (n->code == CTL_EDIT_CHANGED) {
                // The room left for the message depends on the length of the name, so the limit is
                // renewed with each change of the name.
                SetMessageLimit();
                Check(m_tab);
            } else if (n->code == kNotifyKey) {
                OnNameKey(reinterpret_cast<const FrKeyEvent*>(n->first));
            }
            break;
        case GM_CHAT_CHILD_LOG:
            if (n->code == GM_CHAT_LOG_NAME_CLICKED)
                StartWhisper(reinterpret_cast<const char16_t*>(n->first));
            break;
        case GM_CHAT_CHILD_TABS:
            // If SetState's own select message comes back as this notification, state and tab
            // already match and SetState returns at once.
            if (n->code == CTL_PAGE_SELECTED) {
                const u32 tab = u32(n->first);
                ASSERT_MSG(tab < GM_CHAT_TABS, "GmChat: no such tab");
                SetState(m_state, tab);
                FocusEdit();
            }
            break;
        default:
            break;
        }
    }

    // ------------------------------------------------------------ messages

    u32 OnCollapse(FrParam) {
        SetState(GM_CHAT_PASSIVE, m_tab);
        return 0;
    }
    u32 OnFocus(FrParam) {
        FocusEdit();
        return 0;
    }
    u32 OnIsPassive(FrParam out) {
        if (out)
            *reinterpret_cast<u32*>(out) = m_state == GM_CHAT_PASSIVE ? 1 : 0;
        return 0;
    }
    u32 OnExpand(FrParam) {
        // Acts only on a passive window, so a window in the input state is not enlarged.
        // OnOpenInput likewise leaves a full window alone.
        if (m_state == GM_CHAT_PASSIVE)
            SetState(GM_CHAT_FULL, m_tab);
        return 0;
    }
    u32 OnOpenInput(FrParam) {
        if (m_state == GM_CHAT_PASSIVE)
            SetState(GM_CHAT_INPUT, m_tab);
        return 0;
    }
    u32 OnWhisper(FrParam name) {
        StartWhisper(reinterpret_cast<const char16_t*>(name));
        return 0;
    }
    u32 OnNames(FrParam) {
        GiveCandidates();
        return 0;
    }
    u32 OnGuildSet(FrParam) {
        m_guild = true;
        BuildTabs();
        return 0;
    }
    u32 OnGuildCleared(FrParam) {
        m_guild = false;
        BuildTabs();
        return 0;
    }
    u32 OnFlagChanged(FrParam wparam) {
        const auto* change = reinterpret_cast<const u32*>(wparam);
        // Only index 4 and indices 7 to 10 rebuild the tabs; a change of 5 or 11, for instance, is
        // ignored.
        if (change && (change[0] == 4 || (change[0] >= 7 && change[0] <= 10)))
            BuildTabs();
        return 0;
    }
    u32 OnInsert(FrParam wparam) {
        InsertText(reinterpret_cast<const char16_t*>(wparam));
        return 0;
    }
    u32 OnGetState(FrParam out) {
        // The pointer must lead to three values. QueryState picks one by index, so this order and
        // the indices in the getters at the end must stay in step.
        auto* o = reinterpret_cast<u32*>(out);
        o[0] = m_state;
        o[1] = m_tab;
        o[2] = m_warnings;
        return 0;
    }

    static constexpr u32 kMsgGetState = 90;
    // The passive query is marked to take its argument from lparam, where its caller's out pointer
    // travels. The state query uses wparam like the other entries.
    static constexpr UiCtlMsgEntry<Chat> kMessages[] = {
        UiCtlAnswer(GM_CHAT_MSG_COLLAPSE, &Chat::OnCollapse),
        UiCtlAnswer(GM_CHAT_MSG_FOCUS, &Chat::OnFocus),
        UiCtlAnswer(GM_CHAT_MSG_IS_PASSIVE, &Chat::OnIsPassive, UI_CTL_LPARAM),
        UiCtlAnswer(GM_CHAT_MSG_EXPAND, &Chat::OnExpand),
        UiCtlAnswer(GM_CHAT_MSG_OPEN_INPUT, &Chat::OnOpenInput),
        UiCtlAnswer(GM_CHAT_MSG_WHISPER, &Chat::OnWhisper),
        UiCtlAnswer(kMsgGetState, &Chat::OnGetState),
        UiCtlAnswer(CT_EVENT_NAMES, &Chat::OnNames),
        UiCtlAnswer(GM_CHAT_EVENT_GUILD_SET, &Chat::OnGuildSet),
        UiCtlAnswer(GM_CHAT_EVENT_GUILD_CLEARED, &Chat::OnGuildCleared),
        UiCtlAnswer(GM_CHAT_EVENT_FLAG_CHANGED, &Chat::OnFlagChanged),
        UiCtlAnswer(GM_CHAT_EVENT_INSERT, &Chat::OnInsert),
    };

private:
    FrHandle Child(u32 id) const { return FrFrameGetChild(Frame(), id); }
    FrHandle Message() const { return Child(GM_CHAT_CHILD_MESSAGE); }
    FrHandle Name() const { return Child(GM_CHAT_CHILD_NAME); }
    FrHandle Tabs() const { return Child(GM_CHAT_CHILD_TABS); }

    // Takes the handle from the notification, since the edit is being destroyed, and stores
    // whether it had the focus along with the text.
    static void Keep(FrHandle edit, void (*save)(const char16_t*, u32)) {
        save(EditText(edit).c_str(), FrFrameHasFocus(edit));
    }

    static void Restore(FrHandle edit, u32 (*load)(TArray<char16_t>*, u32*)) {
        TArray<char16_t> text;
        u32 focus = 0;
        load(&text, &focus);
        // An empty draft changes nothing, and its stored focus is not restored either.
        if (!edit || text.Count() == 0 || !text[0])
            return;
        CtlEditSetText(edit, &text[0]);
        if (focus) {
            FrFrameSetFocus(edit);
            // Equal start and end make an empty selection, which puts the caret behind the
            // restored text.
            const u32 end = CtlEditGetLength(edit);
            CtlEditSetSelection(edit, end, end);
        }
    }

    // Without a login the chat client keeps no drafts.
    void RestoreTexts() {
        if (!CtChatEditIsRunning())
            return;
        Restore(Message(), CtChatEditLoadMessage);
        Restore(Name(), CtChatEditLoadName);
        // Without a saved name the most recent whisper partner is filled in, which also lets
        // OnAttach keep tab 5.
        if (EditText(Name()).empty())
            if (const char16_t* last = CtChatEditGetRecentName())
                SetEditText(Name(), last);
    }

    void GiveCandidates() {
        const FrHandle name = Name();
        if (!name)
            return;
        TArray<TextWord> names;
        CtChatEditCopyNames(&names);
        const std::u16string strings = LiteralNames(names);
        // The size is passed because the names are separated by zeros; a reader of the bare
        // pointer would stop after the first one.
        const CtlEditAutoCompleteSet set{strings.c_str(), 0, u32(strings.size())};
        FrFrameSend(name, CTL_EDIT_AC_MSG_SET, FrParam(&set), 0);
    }

    // ------------------------------------------------------------ tabs

    bool Usable(u32 tab) const {
        // A hidden tab still has its page, so the page must exist and its tab must be enabled as
        // well.
        const FrHandle tabs = Tabs();
        return tabs && CtlPageGetPage(tabs, i32(tab)) && CtlPageIsTabEnabled(tabs, i32(tab));
    }

    u32 FirstUsable(u32 tab) const {
        // Prefers the given tab, then takes the lowest usable one. With none usable it asserts and
        // answers 0.
        if (tab < GM_CHAT_TABS && Usable(tab))
            return tab;
        for (u32 t = 0; t < GM_CHAT_TABS; ++t)
            if (Usable(t))
                return t;
        ASSERT_MSG(false, "GmChat: no usable tab");
        return 0;
    }

    // Replaces the whole tab control, as titles and hidden tabs depend on observing and on the
    // guild. The selection and the enabled state are read from the old control before it is
    // destroyed.
    void BuildTabs() {
        const FrHandle f = Frame();
        i32 selected = i32(GM_CHAT_NO_TAB);
        u32 enabled = 1;
        if (const FrHandle old = Tabs()) {
            selected = CtlPageGetSelected(old);
            enabled = FrFrameIsEnabled(old);
            FrFrameDestroy(old);
        }
        const FrHandle tabs = FrFrameCreate(f, 0, GM_CHAT_CHILD_TABS, GmChatPageProc, 0, u"Tabs");
        if (!tabs)
            return;
        FrFrameSetLayer(tabs, -1);
        // The form is applied again so that the new control gets its place in the window.
        FrFrameApplyForm(f, u"GmChat");
        const bool observing = N().observing() != 0;
        const GmChatTabRow* rows = GmChatTabTable();
        for (u32 i = 0; i < GM_CHAT_TABS; ++i) {
            const GmChatTabRow& row = rows[i];
            const CtlPageRecord page{TextEncodeId(observing ? row.observerTitle : row.title), 0, i32(row.page),
                                     PageContentProc, 0};
            CtlPageAddPage(tabs, &page);
            // A hidden tab is added and then disabled rather than left out, so page ids keep
            // matching the tab numbers.
            if (GmChatTabHidden(row.page, observing, m_guild))
                FrFrameSend(tabs, CTL_PAGE_MSG_DISABLE_TAB, row.page, 0);
        }
        // The former page may have been hidden by this rebuild, so it is selected again only if
        // still usable.
        if (selected >= 0 && u32(selected) < GM_CHAT_TABS && Usable(u32(selected)))
            FrFrameSend(tabs, CTL_PAGE_MSG_SELECT, FrParam(selected), 0);
        FrFrameEnable(tabs, enabled);
        FrFrameSend(tabs, kTabsMsgState, m_state, 0);
        if (m_state != GM_CHAT_STATE_UNSET) {
            const u32 tab = FirstUsable(m_tab);
            m_tab = GM_CHAT_NO_TAB;  // the new control selects its page again
            const u32 state = m_state;
            // Without this reset SetState would see the same state and tab and return before
            // enabling, showing and checking anything for the new control.
            m_state = GM_CHAT_STATE_UNSET;
            SetState(state, tab);
        }
    }

    // ------------------------------------------------------------ states

    void SetState(u32 state, u32 tab) {
        // An unchanged pair ends here, which also stops notifications caused by SetState from
        // running it again.
        if (state == m_state && tab == m_tab)
            return;
        if (state > GM_CHAT_INPUT) {
            ASSERT_MSG(false, "GmChat: no such state");
            state = GM_CHAT_INPUT;
        }
        const bool intro = Intro();
        const GmChatStateLook look = GmChatStateLookFor(state, tab, intro);
        const FrHandle f = Frame();
        const u32 oldState = m_state, oldTab = m_tab;
        // The members change before the children are touched: SetMessageLimit and the colour
        // answer read m_tab, and notifications raised on the way must find the new values.
        m_state = state;
        m_tab = tab;

        // A disabled input child is not drawn either: the passive window
        // keeps the last form's places, and only the log shows there.
        const std::pair<FrHandle, bool> inputs[] = {
            {Child(GM_CHAT_CHILD_FILTERS), look.filters}, {Tabs(), look.tabs}, {Message(), look.message},
            {Name(), look.name}};
        for (const auto& [c, on] : inputs)
            if (c) {
                FrFrameEnable(c, on);
                FrFrameShow(c, on);
            }
        if (const FrHandle log = Child(GM_CHAT_CHILD_LOG)) {
            // The log stays enabled in each state; only whether it reacts to the user changes.
            FrFrameEnable(log, 1);
            GmChatLogSetInteractive(log, look.logInteractive);
        }
        FrFrameApplyForm(f, look.form);

        // In a passive look the slot holds the proc that drops hit tests and painting; otherwise
        // it holds the one that passes messages on.
        FrFrameReplaceProc(f, m_slot, look.passiveProc ? GmChatPassiveProc : PassProc, 0);
        FrFrameInvalidateContent(f);
        FrFrameQueueLayout(f);
        if (const FrHandle c = Child(GM_CHAT_CHILD_STATE_BUTTON))
            FrFrameSend(c, kChildMsgState, state, 0);
        if (const FrHandle c = Tabs())
            FrFrameSend(c, kTabsMsgState, state, 0);
        if (const FrHandle c = Message()) {
            // A look without a hint sends 0, so the hint of the previous tab does not linger.
            FrFrameSend(c, CTL_EDIT_MSG_SET_PLACEHOLDER, look.hint ? FrParam(TextEncodeId(look.hint)) : 0, 0);
            FrFrameSend(c, kEditMsgMarksReset, 0, 0);
        }
        SetMessageLimit();
        // Even an unchanged text has to be checked again, because the rules depend on the tab's
        // channel.
        Check(tab);
        if (tab != oldTab)
            if (const FrHandle c = Tabs())
                FrFrameSend(c, CTL_PAGE_MSG_SELECT, tab, 0);
        if (state != oldState)
            N().setValue(GM_CHAT_VALUE_STATE, state);
        // The first tab after attach or a rebuild is not stored, so a fallback does not overwrite
        // the preference: a stored 5 that opened as 0 for want of a name remains 5.
        if (oldTab != GM_CHAT_NO_TAB && tab != oldTab)
            N().setValue(GM_CHAT_VALUE_TAB, tab);
    }

    // Starting to type opens a passive window just to the input state, while a window that is
    // already open keeps its state.
    u32 InputState() const { return m_state == GM_CHAT_PASSIVE ? GM_CHAT_INPUT : m_state; }

    void FocusEdit() {
        const FrHandle name = Name();
        // An enabled, empty name edit comes first, since a whisper needs a recipient. In other
        // cases the message edit gets the focus if it is enabled.
        if (name && FrFrameIsEnabled(name) && EditText(name).empty())
            FrFrameSetFocus(name);
        else if (const FrHandle m = Message(); m && FrFrameIsEnabled(m))
            FrFrameSetFocus(m);
    }

    // The input state exists only while typing and falls back to passive; the full state stays and
    // merely loses the focus.
    void CloseInput() {
        FrFrameSetFocus(0);
        if (m_state == GM_CHAT_INPUT)
            SetState(GM_CHAT_PASSIVE, m_tab);
    }

    void SelectTab(u32 tab) {
        if (tab >= GM_CHAT_TABS || !Usable(tab))
            return;
        // The whisper tab also needs a recipient, so StartWhisper takes over the whole switch.
        if (tab == 5) {
            StartWhisper(nullptr);
            return;
        }
        SetState(InputState(), tab);
        SetEditText(Message(), u"");
        if (const FrHandle m = Message())
            FrFrameSetFocus(m);
    }

    // The recipient is the name passed in, else the one already in the edit, else the most recent
    // one. If there is none, the name edit gets the focus so that one can be typed.
    void StartWhisper(const char16_t* name) {
        if (!Usable(5))
            return;
        SetState(InputState(), 5);
        SetEditText(Message(), u"");
        if (name && *name) {
            char16_t cut[GM_CHAT_NAME_CHARS] = {};
            CtStripNameSuffix(cut, name, GM_CHAT_NAME_CHARS);
            SetEditText(Name(), cut);
            FocusMessage();
            return;
        }
        if (!EditText(Name()).empty()) {
            FocusMessage();
        } else if (const char16_t* last = CtChatEditGetRecentName()) {
            SetEditText(Name(), last);
            FocusMessage();
        } else if (const FrHandle n = Name()) {
            FrFrameSetFocus(n);
        }
    }

    void FocusMessage() {
        if (const FrHandle m = Message())
            FrFrameSetFocus(m);
    }

    void StartCommand() {
        SetState(InputState(), m_tab);
        SetEditText(Message(), u"/");
        if (const FrHandle m = Message()) {
            FrFrameSetFocus(m);
            // The caret goes behind the slash, so typing continues the command.
            CtlEditSetSelection(m, 1, 1);
        }
    }

    void InsertText(const char16_t* text) {
        if (!text)
            return;
        if (m_state == GM_CHAT_PASSIVE)
            SetState(GM_CHAT_FULL, m_tab);
        const std::u16string have = EditText(Message());
        const std::u16string add = text;
        // The text is appended whole or not at all. A sum equal to the limit still fits; a larger
        // one posts the refusal and leaves the message untouched.
        if (have.size() + add.size() > GM_CHAT_INSERT_UNITS) {
            N().post(7, TextEncodeId(GM_CHAT_INSERT_REFUSED_TEXT));
            return;
        }
        SetEditText(Message(), (have + add).c_str());
        SetMessageLimit();
        Check(m_tab);
    }

    // ------------------------------------------------------------ composing

    void SetMessageLimit() {
        if (const FrHandle m = Message())
            FrFrameSend(m, CTL_EDIT_MSG_SET_CAPACITY,
                        GmChatMessageLimit(m_tab, u32(EditText(Name()).size())), 0);
    }

    void Check(u32 tab) {
        // This also covers GM_CHAT_NO_TAB, which has no channel to look up.
        if (tab >= GM_CHAT_TABS)
            return;
        const FrHandle m = Message();
        const std::u16string raw = EditText(m);
        const u32 channel = GmChatTabChannel(tab);
        // Only channels 3, 11 and 12 outside observing ask the table; for the rest the text counts
        // as unrestricted.
        const bool regional = (channel == 3 || channel == 11 || channel == 12) && !N().observing();
        const bool unrestricted = !regional || N().unrestricted();
        char16_t checked[GM_CHAT_LINE_UNITS] = {};
        u32 bits = 0;
        GmChatTextCheck(checked, raw.c_str(), GM_CHAT_LINE_UNITS, u32(N().region()), unrestricted, &bits);
        const u32 old = m_warnings;
        m_warnings = bits;
        std::u16string kept = checked;
        TArray<u32> marks;
        bool any = false;
        for (size_t i = 0; i < raw.size(); ++i) {
            // Compared position by position, so a character the check changed or cut off is
            // marked: abc checked to "a c" gives 0, 1, 0, and checked to "a" gives 0, 1, 1.
            const u32 mark = i < kept.size() && kept[i] == raw[i] ? 0 : 1;
            any = any || mark;
            marks.Push(mark);
        }
        // With no mark set a count of 0 is sent, so marks from an earlier text do not remain.
        if (m)
            CtlEditSetCharList(m, any ? marks.Count() : 0, any ? &marks[0] : nullptr);
        // The tip is touched only when the warnings change, not on each keystroke.
        if (m && old != m_warnings)
            FrFrameSend(m, kEditMsgTip, GmChatWarningTip(m_warnings), 0);
    }

    // ------------------------------------------------------------ sending

    void Send() {
        const std::u16string raw = EditText(Message());
        const std::u16string line = GmChatCompose(m_tab, raw, EditText(Name()));
        // A dropped line leaves no trace, not even in the history.
        if (GmChatIsDropped(raw, line))
            return;
        // The text as typed goes into the history, before the command tests, so local commands can
        // be recalled as well.
        CtChatEditHistoryAdd(raw.c_str());
        // A command handled here is not sent to the chat and does not end the introduction.
        if (DevCommand(raw) || HelpCommand(raw))
            return;
        // A target goes along only with slash lines, and only while an agent is selected; plain
        // text is sent with 0.
        const u32 target = !raw.empty() && raw[0] == u'/' && N().selectedAgent() ? N().target() : 0;
        N().send(line.c_str(), target);
        // SetState does not store the tab the window opened on, so the first line sent stores it
        // once per window.
        if (!m_sent) {
            m_sent = true;
            N().setValue(GM_CHAT_VALUE_TAB, m_tab);
        }
        if (Intro()) {
            N().setFlag(GM_CHAT_FLAG_INTRO, 0);
            if (const FrHandle m = Message())
                FrFrameSend(m, CTL_EDIT_MSG_SET_PLACEHOLDER, 0, 0);
        }
    }

    bool DevCommand(const std::u16string& raw) {
        // For anyone else the text is not looked at here, so it continues as a help command or an
        // ordinary line.
        if (!N().developer())
            return false;
        i32 value = -1;
        std::u16string argument;
        if (!GmChatParseCommand(raw, GM_CHAT_DEV_COMMANDS, &value, &argument))
            return false;
        switch (value) {
        case 1:
            // With an argument, or with no agent selected, the line is not consumed and goes on
            // like other text.
            if (!N().selectedAgent() || !argument.empty())
                return false;
            FrMsgBroadcast(GM_CHAT_EVENT_EXAMINE, 0, 0);
            return true;
        case 2: FrMsgBroadcast(GM_CHAT_EVENT_TOGGLE_EXAMINE, 0, 0); return true;
        case 4: N().dump(); return true;
        default: return false;
        }
    }

    bool HelpCommand(const std::u16string& raw) {
        i32 value = -1;
        std::u16string argument;
        if (!GmChatParseCommand(raw, GM_CHAT_HELP_COMMANDS, &value, &argument))
            return false;
        if (value == 0) {
            char url[512] = {};
            // With an argument the address is a search for it; without one it is the plain wiki
            // address.
            if (argument.empty())
                OsUrlGet(GM_CHAT_WIKI_ADDRESS, sizeof url, url);
            else
                OsUrlSearch(argument.c_str(), sizeof url, url);
            N().openAddress(url);
            return true;
        }
        if (value == 1) {
            FrMsgBroadcast(GM_CHAT_EVENT_HELP, 0, 0);
            return true;
        }
        return false;
    }

    // ------------------------------------------------------------ keys

    void AfterEnterOrEscape() {
        // Clears the text, puts the history walk back to its start and closes the input, so the
        // next opening begins afresh.
        SetEditText(Message(), u"");
        CtChatEditHistoryReset();
        CloseInput();
    }

    void OnMessageKey(const FrKeyEvent* k) {
        if (!k)
            return;
        switch (k->key) {
        case kKeyEscape: AfterEnterOrEscape(); return;
        case kKeyEnter:
        case kKeyPadEnter:
            // While there are warnings Enter does nothing at all, and the text stays for
            // correction.
            if (m_warnings)
                return;
            Send();
            // Runs even if Send dropped the line, so Enter on an empty edit simply closes the
            // input.
            AfterEnterOrEscape();
            return;
        case kKeyTab:
            if (const FrHandle n = Name())
                FrFrameSetFocus(n);
            return;
        case kKeyUp:
        case kKeyDown:
            // At the end of the history the call yields null and the present text stays.
            if (const char16_t* h = k->key == kKeyUp ? CtChatEditHistoryBack() : CtChatEditHistoryForward()) {
                SetEditText(Message(), h);
                // A recalled line was typed under conditions that may have changed, so its
                // warnings are worked out again before Enter can send it.
                Check(m_tab);
            }
            return;
        default: OnTabKey(Message(), k); return;
        }
    }

    void OnNameKey(const FrKeyEvent* k) {
        if (!k)
            return;
        switch (k->key) {
        // Unlike Escape in the message edit, this keeps both texts and the place in the history.
        case kKeyEscape: CloseInput(); return;
        case kKeyEnter:
        case kKeyPadEnter:
            if (EditText(Name()).empty())
                CloseInput();
            else
                FocusMessage();
            return;
        case kKeyTab: FocusMessage(); return;
        default: OnTabKey(Name(), k); return;
        }
    }

    // Works only in an empty edit and with Shift held; otherwise these keys must remain ordinary
    // typing.
    void OnTabKey(FrHandle edit, const FrKeyEvent* k) {
        if (!EditText(edit).empty())
            return;
        const u32 tab = GmChatActionTab(k->key);
        if (tab == GM_CHAT_NO_TAB || !(k->modifiers & kShift))
            return;
        SelectTab(tab);
        // The character for this key is still to come, and by then the focus may be in the other
        // edit. The flag makes the filter drop it.
        s_swallowChar = true;
    }

    // Position of the replaceable proc, set in OnAttach and used by SetState.
    u32 m_slot = 0;
    bool m_sent = false;
    // Unset until the first SetState, and again for a moment in BuildTabs to force a full update.
    u32 m_state = GM_CHAT_STATE_UNSET;
    u32 m_tab = GM_CHAT_NO_TAB;
    // Bits from the last Check. Any bit blocks Enter; they also choose the tip and influence the
    // text colour.
    u32 m_warnings = 0;
    bool m_guild = true;
};

// ---------------------------------------------------------------- filters

class Filters : public UiCtlBase {
public:
    void OnAttach(FrParam) override {
        for (u32 id = kButtons; id-- > 0;) {
            const FrHandle b = FrFrameCreate(Frame(), CTL_BTN_CHECK, id, UiCtlBtnProc,
                                             FrParam(TextEncodeId(Label(id))), nullptr);
            // The stored setting says hidden while the button says shown, so the two are opposites
            // here and again in OnChildNotify.
            if (b)
                FrFrameSend(b, CTL_BTN_MSG_SET_CHECKED, CtChatLogIsChannelHidden(kChannels[id]) ? 0 : 1, 0);
        }
    }
    void OnChildNotify(FrParam wparam) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        if (!n || n->senderId >= kButtons || (n->code != CTL_BTN_CHECKED && n->code != CTL_BTN_UNCHECKED))
            return;
        const u32 flag = FilterFlag(kChannels[n->senderId]);
        ASSERT_MSG(flag != 0, "GmChat: channel without a filter flag");
        if (flag)
            N().setFlag(flag, n->code == CTL_BTN_CHECKED ? 0 : 1);
    }
    void OnResized(FrParam wparam) override {
        const auto* size = reinterpret_cast<const FrSizeRecord*>(wparam);
        if (!size)
            return;
        // Six equal columns: a width of 300 gives 50 each, and button 2 starts at 100.
        const float w = size->clientWidth / float(kButtons);
        for (u32 id = 0; id < kButtons; ++id)
            if (const FrHandle b = FrFrameGetChild(Frame(), id))
                FrFrameSetRect(b, FrPoint{w * float(id), 0}, FrSize{w, size->clientHeight});
    }

private:
    static constexpr u32 kButtons = 6;
    // The index is the button's child id and must match the order of kLabels below.
    static constexpr u32 kChannels[kButtons] = {3, 9, 11, 12, 0, 6};
    static u32 Label(u32 id) {
        static constexpr u32 kLabels[kButtons] = {718, 717, 720, 721, 27504, 716};
        // Button 2 carries another label while observing: 719 instead of 720.
        return id == 2 && N().observing() ? 719 : kLabels[id];
    }
    // The chat client's flags: channel 6 has one though it has no tab.
    static u32 FilterFlag(u32 channel) {
        if (channel == 6)
            return 6;
        for (u32 t = 0; t < GM_CHAT_TABS; ++t)
            if (GmChatTabTable()[t].channel == channel)
                return GmChatTabTable()[t].filterFlag;
        return 0;
    }
};

u32 QueryState(FrHandle chat, u32 index) {
    // These answers remain when there is no chat window, so the getters report an unset state, no
    // tab and no warnings.
    u32 out[3] = {GM_CHAT_STATE_UNSET, GM_CHAT_NO_TAB, 0};
    if (chat)
        FrFrameSend(chat, Chat::kMsgGetState, FrParam(out), 0);
    return out[index];
}

}  // namespace

const GmChatNeighbours* GmChatDefaultNeighbours() {
    return &s_defaults;
}

void GmChatSetNeighbours(const GmChatNeighbours* n) {
    // The pointer is kept, not the contents, so a table passed in must live as long as it is in
    // use.
    s_n = n ? n : &s_defaults;
}

u32 GmChatFrameProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<Chat>(msg, wparam, lparam);
}

u32 GmChatFiltersProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<Filters>(msg, wparam, lparam);
}

// Answers hit tests with 0, so the window's own area does not take the mouse, and leaves out its
// painting. Other messages go on.
u32 GmChatPassiveProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_HIT_TEST_CLIENT:
    case FR_MSG_HIT_TEST_FRAME:
    case FR_MSG_PAINT_REQUEST: return 0;
    default: return CtlPassOn(msg, wparam, lparam);
    }
}

u32 GmChatEditFilterProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_KEY_DOWN: {
        // The flag is cleared before the parent is told and read after: OnTabKey may set it in
        // between, and then the edit must not see the key.
        s_swallowChar = false;
        FrFrameNotifyParent(frame, kNotifyKey, wparam, 0);
        if (!FrFrameIsValid(frame))
            return 0;
        if (s_swallowChar)
            return 0;
        break;
    }
    case FR_MSG_CHARACTER:
        // The flag is shared by both edits because a tab key can move the focus between key and
        // character. It is used up by the first character.
        if (s_swallowChar) {
            s_swallowChar = false;
            return 0;
        }
        break;
    case FR_MSG_PAINT_REQUEST: {
        // The dirty layers are parked in the instance slot while the edit paints, so that the text
        // drawing message below can look at them.
        const auto* p = reinterpret_cast<const FrPaintRecord*>(wparam);
        *msg->instance = reinterpret_cast<void*>(uintptr_t(p ? p->dirty : 0));
        const u32 r = CtlPassOn(msg, wparam, lparam);
        if (FrFrameIsValid(frame))
            *msg->instance = nullptr;
        return r;
    }
    case CTL_EDIT_MSG_DRAW_TEXT: {
        u32 colour = 0;
        FrFrameNotifyParent(frame, kNotifyColour, 0, FrParam(&colour));
        // Chat answers the colour request only for the message edit. For the name edit it stays 0
        // and the edit draws its text itself.
        if (!colour || !FrFrameIsValid(frame))
            break;
        // Bit 6 is the layer the text is added to below. If it is not dirty the message counts as
        // handled and nothing is drawn.
        if (!(u32(reinterpret_cast<uintptr_t>(*msg->instance)) & (1u << 6)))
            return 0;
        const auto* r = reinterpret_cast<const FrTextDrawRecord*>(wparam);
        FrFrameAddText(frame, r->text, r->length, &r->rect, r->layoutFlags, -1, r->drawFlags, colour, r->output,
                       r->models, 6);
        return 0;
    }
    case FR_MSG_RESIZED:
        if (const FrHandle tip = FrFrameGetChild(frame, kTipChild)) {
            FrSize tipSize{};
            FrFrameMeasure(&tipSize, tip, FrSize{1e9f, 1e9f});
            FrPoint pos{};
            FrSize size{};
            FrSize parent{};
            FrFrameGetGeometry(frame, &pos, &size, &parent, nullptr);
            // The tip opens towards the parent's middle. An edit at 0 with width 100 in a parent
            // 400 wide has its centre at 50, below 200, so the tip starts at its right edge, x =
            // 100; on the far side it ends at the left edge.
            const float x = pos.x + size.width / 2 < parent.width / 2 ? size.width : -tipSize.width;
            const float y = pos.y + size.height / 2 < parent.height / 2 ? size.height : -tipSize.height;
            FrFrameSetRect(tip, FrPoint{x, y}, tipSize);
        }
        break;
    case kEditMsgMarksReset:
        FrFrameInvalidateContent(frame);
        return 0;
    case kEditMsgTip: {
        FrHandle tip = FrFrameGetChild(frame, kTipChild);
        if (u32(wparam) == kNoTip) {
            if (tip)
                FrFrameDestroy(tip);
            return 0;
        }
        // The tip is created on first need and reused after that; a new warning only exchanges its
        // text.
        if (!tip) {
            tip = FrFrameCreate(frame, 288, kTipChild, UiCtlTextProc, 0, nullptr);
            if (tip) {
                FrFramePushProc(tip, UiCtlTipProc, 0);
                FrFrameSetMaxSize(tip, 400, 0xFFFF);
            }
        }
        if (tip)
            CtlTextSetText(tip, TextEncodeId(u32(wparam)));
        return 0;
    }
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

u32 GmChatPageProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
        reinterpret_cast<FrClassQuery*>(wparam)->base = UiCtlPageProc;
        return 0;
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER: return 0;
    // The tab buttons take the mouse, the control's own area does not.
    case FR_MSG_HIT_TEST_CLIENT:
    case FR_MSG_HIT_TEST_FRAME: return 0;
    case CTL_PAGE_MSG_ADD: {
        const auto* page = reinterpret_cast<const CtlPageRecord*>(wparam);
        const FrHandle frame = msg->frame;
        // The base control must handle the message first, since it creates the tab button looked
        // up next.
        const u32 r = CtlPassOn(msg, wparam, lparam);
        if (page && FrFrameIsValid(frame))
            if (const FrHandle tab = FrFrameGetChild(frame, ~u32(page->id)))
                FrFramePushProc(tab, GmChatTabButtonProc, 0);
        return r;
    }
    case kTabsMsgState:
        FrFrameInvalidateContent(msg->frame);
        return 0;
    default: return CtlPassOn(msg, wparam, lparam);
    }
}

u32 GmChatTabButtonProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_PAINT_REQUEST: {
        const auto* p = reinterpret_cast<const FrPaintRecord*>(wparam);
        // The highlight lies in the caret layer: it shows while the tab has the focus.
        if (p && (p->dirty & 1) && (p->dirty & (1u << kTabHighlightLayer))) {
            const UiArtName art = UiArtFile(GM_CHAT_TAB_ART);
            FrFrameAddNineGrid(msg->frame, p->frame, FrInsets{32, 32, 32, 32}, art.text, 64, 64, 7, 0,
                               kTabHighlightLayer, nullptr);
        }
        break;
    }
    case FR_MSG_MARGINS:
        if (lparam)
            *reinterpret_cast<FrRect*>(lparam) = FrRect{0, 0, 0, 0};
        return 0;
    default: break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

namespace {

// The state button's controller: the state it shows and its two pictures.
struct StateButton {
    u32 state = GM_CHAT_STATE_UNSET;
    // Owned by this struct: loaded at attach and closed at detach.
    HFrameImageList images = nullptr;
};

}  // namespace

u32 GmChatBtnProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    auto* self = msg->instance ? static_cast<StateButton*>(*msg->instance) : nullptr;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
        reinterpret_cast<FrClassQuery*>(wparam)->base = UiCtlBtnProc;
        return 0;
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER: return 0;
    case FR_MSG_ATTACH:
        if (!self) {
            self = new StateButton;
            const UiArtName name = UiArtFile(GM_CHAT_STATE_ART);
            self->images = FrImageListCreateFromFile(2, 7, 18, 40, 32, 64, 64, name.text, 2);
            *msg->instance = self;
        }
        break;
    case FR_MSG_DETACH: {
        // Passed on first, so the base button finishes its own detach before the images and the
        // struct go.
        const u32 r = CtlPassOn(msg, wparam, lparam);
        if (self) {
            HandleCloseSafe(self->images);
            delete self;
        }
        return r;
    }
    case kChildMsgState:
        if (self)
            self->state = u32(wparam);
        FrFrameInvalidateContent(msg->frame);
        return 0;
    case FR_MSG_PAINT_REQUEST: {
        const auto* p = reinterpret_cast<const FrPaintRecord*>(wparam);
        // Nothing is drawn until Chat has sent a state. Then picture 0 stands for passive and
        // picture 1 for both open states.
        if (self && p && (p->dirty & (1u << kStateImageLayer)) && self->state != GM_CHAT_STATE_UNSET)
            FrFrameAddImage(msg->frame, p->client, self->images, self->state == GM_CHAT_PASSIVE ? 0 : 1,
                            kStateImageLayer, nullptr);
        break;
    }
    case FR_MSG_PAINT:
    case FR_MSG_MARGINS: return 0;
    default: break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

// A null handle is allowed here and in the two getters below; QueryState then answers with its
// defaults.
u32 GmChatGetState(FrHandle chat) {
    return QueryState(chat, 0);
}
u32 GmChatGetTab(FrHandle chat) {
    return QueryState(chat, 1);
}
u32 GmChatGetWarnings(FrHandle chat) {
    return QueryState(chat, 2);
}
