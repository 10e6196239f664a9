/*
 * Shows skills as a scrolling list of groups, with menus that choose grouping, layout and skill
 * set, and a card for the selected skill. The skills live in the group frames, so the list works
 * out a group key for each skill through the current scheme function and sends the skill to the
 * frame with that key. Menu choices for grouping and layout are written to preferences and come
 * back as value events, which change the list. Open flags come from the shared context, looked up
 * by agent, list kind, grouping and key. The option menus and their icons are separate frame
 * classes here, sharing one option table and three image sheets.
 */
#include "Ui/SkillsItems/Skills/GmSkListCtl.h"

#include <algorithm>
#include <cstdint>

#include "App/PrApi.h"
#include "Base/os/File.h"
#include "Base/rtl/Array.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Handle.h"
#include "Client/Char/ChCliSeam.h"
#include "Client/Mission/MsCli.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlImageList.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrMargins.h"
#include "Engine/Frame/FrMouse.h"
#include "Text/ConstTables.h"
#include "Ui/Controls/UiCtlDropMenu.h"
#include "Ui/Controls/UiCtlPage.h"
#include "Ui/Controls/UiCtlStat.h"
#include "Ui/Controls/UiCtlText.h"
#include "Ui/Controls/UiTip.h"
#include "Ui/SkillsItems/Skills/GmSkCard.h"
#include "Ui/SkillsItems/Skills/GmSkListGroup.h"

namespace {

// ---------------------------------------------------------------- neighbours

const GmSkListCtlNeighbours kListDefaults = {
    PrGetValue,
    PrSetValue,
    PrGetFlag,
    [] { return ConstMapUsesSkillSet(MsCliGetMapId()); },
    [](u32 id, const u32* words) { FrMsgBroadcast(id, FrParam(words), 0); },
};
// Not null: the setter puts the defaults back when given null, so callers use it without a check.
const GmSkListCtlNeighbours* g_listN = &kListDefaults;

// ---------------------------------------------------------------- options

const GmSkListOption kKind1[] = {{2, 2, 57742, 57743}, {1, 1, 57740, 57741}, {0, 0, 57738, 57739}};
// Kind 2 tells zero from non-zero; its non-zero option stands for them all.
const GmSkListOption kKind2[] = {{1, 3, 57747, 57748}, {0, 4, 57749, 57750}};
// Array order is the order in which the menu lists the options, not the order of their values. The
// first number is the value sent to the parent, the second the icon.
const GmSkListOption kKind3[] = {
    {0, 5, 901, 57811},     {4, 8, 57816, 57817},   {6, 10, 57825, 57826}, {2, 7, 57814, 57815},
    {7, 11, 57827, 57828}, {5, 9, 57823, 57824}, {3, 2, 59867, 59868},    {1, 6, 57812, 57813},
};
const GmSkListOption kKind4[] = {{2, 14, 57751, 57752}, {1, 13, 57755, 57756}, {0, 12, 57753, 57754}};
const GmSkListOption kKind5[] = {{1, 15, 89070, 89071}, {0, 16, 89072, 89073}};
// Stands in until the first kind message, so that SkOption::current can be read without a null
// check. Its icon number lies past the icon table and draws no picture.
constexpr GmSkListOption kNoOption = {0, GM_SKOPTION_NO_ICON, GM_SKOPTION_NO_TEXT, GM_SKOPTION_NO_TEXT};

// Returns null for a kind outside 1 to 5 and for a value the kind does not list. Kind 2 folds its
// value first, so 7 becomes 1 and finds the non-zero option.
const GmSkListOption* FindOption(u32 kind, u32 value) {
    u32 n = 0, code = 0;
    const GmSkListOption* options = GmSkListOptions(kind, &n, &code);
    if (kind == 2)
        value = value ? 1 : 0;
    for (u32 i = 0; options && i < n; ++i)
        if (options[i].value == value)
            return &options[i];
    return nullptr;
}

// One option menu. Its kind stays 0 until the first kind message arrives, and the message that
// sets a value also selects the kind, so the same class serves the grouping, layout and skill set
// menus.
struct SkOption : CtlObject {
    u32 kind = 0;
    const GmSkListOption* current = &kNoOption;

    FrHandle Menu() const { return FrFrameGetChild(Frame(), GM_SKOPTION_MENU); }

    void OnCreate(FrParam);

    // Pushes the current option's icon to the menu button and rebuilds the button's tip. Run it
    // after a change of option or of the enabled state, as both decide what is shown.
    void RefreshTip() {
        const FrHandle menu = Menu();
        if (!menu)
            return;
        FrFrameSend(menu, UI_DROPMENU_MSG_BUTTON_VALUE, current->icon, 0);
        FrHandle button = 0;
        if (FrFrameIsValid(menu))
            FrFrameSend(menu, UI_DROPMENU_MSG_GET_BUTTON, FrParam(&button), 0);
        // Sending to the menu may have destroyed it, so the button can be missing or stale at this
        // point.
        if (!button || !FrFrameIsValid(button))
            return;
        // An enabled menu describes its current option. A disabled one shows a fixed text instead,
        // one for kinds 1 and 2 and another for the rest.
        const u32 text = FrFrameIsEnabled(menu) ? current->description
                         : kind == 1 || kind == 2 ? GM_SKOPTION_TIP_OPEN
                                                  : GM_SKOPTION_TIP_OTHER;
        const TextWord* tip = TextEncodeId(text);
        // The size is in bytes and covers one word beyond the coded length, for the terminator.
        FrFrameSetTip(button, 0, UiTipProc, tip, (TextCodedLen(tip) + 1) * sizeof(TextWord));
    }

    // Switches to an option and, if needed, to another kind. The value must belong to the new
    // kind; the lookup is asserted before anything is changed. The parent is not told, so a list
    // can set its menus without getting a notice back.
    void Set(u32 newKind, u32 value) {
        const GmSkListOption* option = FindOption(newKind, value);
        ASSERT_MSG(option, "GmSkListOption: a value outside its kind");
        const FrHandle f = Frame();
        // Entries already in the menu belong to the old kind and are dropped; the new kind's
        // entries are added when the menu next opens.
        if (newKind != kind) {
            kind = newKind;
            if (const FrHandle menu = Menu())
                FrFrameSend(menu, UI_DROPMENU_MSG_CLEAR, 0, 0);
            if (!FrFrameIsValid(f))
                return;
        }
        current = option;
        RefreshTip();
    }

    // Adds one entry per option of the current kind. The icon parameter packs the state above the
    // low byte and the icon number into it, the form the icon procedure unpacks. The menu is
    // rechecked on each turn because adding may destroy it.
    void Fill(FrHandle menu) {
        u32 n = 0, code = 0;
        const GmSkListOption* options = GmSkListOptions(kind, &n, &code);
        for (u32 i = 0; options && i < n && FrFrameIsValid(menu); ++i) {
            const UiDropMenuEntry entry{0, GmCtlSkListOptionIconProc, FrParam(GM_SKOPTICON_UNLIT << 8 | options[i].icon),
                                        TextEncodeId(options[i].title)};
            const UiDropMenuAdd add{FrParam(options[i].value), nullptr, FrParam(&entry)};
            FrFrameSend(menu, UI_DROPMENU_MSG_ADD, FrParam(&add), 0);
        }
    }

    // Fills the menu when it opens and handles a choice. The sender must be the menu itself, both
    // by id and by handle.
    void OnChildNotify(FrParam p) {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(p);
        if (!n || n->senderId != GM_SKOPTION_MENU || n->sender != Menu())
            return;
        if (n->code == UI_DROPMENU_OPENED) {
            Fill(n->sender);
        } else if (n->code == UI_DROPMENU_CHOSEN) {
            // The option is shown first and the parent told afterwards, with the code of the kind:
            // choosing value 4 in a kind 3 menu sends code 8 with 4. The count is fetched only
            // because the lookup writes through both pointers.
            const u32 value = u32(n->first);
            Set(kind, value);
            u32 count = 0, code = 0;
            GmSkListOptions(kind, &count, &code);
            if (FrFrameIsValid(Frame()))
                FrFrameNotifyParent(Frame(), code, value, 0);
        }
    }

    // The menu must change state before the tip is refreshed, since the tip text is picked by
    // asking the menu whether it is enabled.
    void OnEnable(FrParam p) {
        if (const FrHandle menu = Menu())
            FrFrameEnable(menu, p ? 1 : 0);
        if (FrFrameIsValid(Frame()))
            RefreshTip();
    }

    // The drop menu is as large as its button, which fills it.
    void OnMeasure(FrParam p) {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(p);
        FrHandle button = 0;
        if (const FrHandle menu = Menu())
            FrFrameSend(menu, UI_DROPMENU_MSG_GET_BUTTON, FrParam(&button), 0);
        // Without a button the wanted size is left as the caller set it.
        if (button)
            FrFrameMeasure(m->wanted, button, {m->offeredWidth, m->offeredHeight});
    }

    // The message id carries the kind and the parameter the value: the first id plus 2 with value
    // 4 selects kind 3, value 4.
    void OnMessage(const FrMessage* msg, FrParam w, FrParam) {
        if (msg->id >= GM_SKOPTION_MSG_KIND_FIRST && msg->id <= GM_SKOPTION_MSG_KIND_LAST)
            Set(msg->id - GM_SKOPTION_MSG_KIND_FIRST + 1, u32(w));
    }
};

// ---------------------------------------------------------------- option icon

HFrameImageList g_sheets[3] = {};

// Cells are square, so one size serves for both width and height; the last argument is the number
// of images in the sheet.
HFrameImageList LoadSheet(u32 file, u32 cell, u32 width, u32 height, u32 images) {
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(file, name);
    return FrImageListCreateFromFile(17, 7, 10, cell, cell, width, height, name, images);
}

// The list in the result is null while the sheets are not loaded, and the cell is -1 where there
// is no picture. Callers test the list before using the reference.
CtlImageRef RefOf(u32 state, u32 icon, bool hidden) {
    const GmSkListOptionCell c = GmSkListOptionCellOf(state, icon, hidden);
    return {g_sheets[c.sheet], c.cell};
}

// The frame's instance slot holds a number here, not a pointer: the icon in the low byte and the
// state in the byte above. Nothing is allocated, so nothing has to be freed.
uintptr_t& IconWord(const FrMessage* msg) {
    return *reinterpret_cast<uintptr_t*>(msg->instance);
}

// Redraws from the stored word and the frame's enabled state, so it has to be called after either
// of them changes.
void ShowIcon(const FrMessage* msg) {
    const u32 word = u32(IconWord(msg));
    const CtlImageRef ref = RefOf(word >> 8 & 0xFF, word & 0xFF, !FrFrameIsEnabled(msg->frame));
    if (ref.list)
        FrFrameSend(msg->frame, CTL_IMAGELIST_MSG_SET_IMAGE, FrParam(&ref), 0);
}

// The option menu's button: the current option's picture, opening the menu.
u32 OptionButtonProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY: {
        auto* q = reinterpret_cast<FrClassQuery*>(wparam);
        // Builds on the icon procedure and starts with no picture; the icon arrives later as the
        // button's value.
        q->base = GmCtlSkListOptionIconProc;
        q->baseParam = FrParam(GM_SKOPTICON_UNLIT << 8 | GM_SKOPTION_NO_ICON);
        return 0;
    }
    // Passing these on would run the icon procedure's loading and closing of the shared sheets for
    // this class too.
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    // The menu button's value is used directly as an icon number, matching the icon that
    // RefreshTip sends.
    case UI_MENUBTN_MSG_VALUE:
        FrFrameSend(msg->frame, GM_SKOPTICON_MSG_ICON, wparam, 0);
        return 0;
    case FR_MSG_HOVER:
    case FR_MSG_DRAG_END:
        // The picture's notices share their codes with the menu's open and close.
        return 0;
    default:
        break;
    }
    // The drop menu's button handling gets the message first; what it does not take goes on to the
    // icon class.
    u32 result = 0;
    if (UiDropMenuButtonMessage(msg, wparam, lparam, &result))
        return result;
    return CtlPassOn(msg, wparam, lparam);
}

// ---------------------------------------------------------------- list

constexpr u32 kViewStyle = 0x8000, kGroupsStyle = CTL_FRAMELIST_SELECT_NEIGHBOUR, kOptionStyle = 0x100;
constexpr u32 kLabelStyle = 0x20100, kMenuStyle = 0x280;
// Both "none" values lie one past the valid range, so the first SetGrouping or SetLayout sees a
// difference and takes effect.
constexpr u32 kNoGrouping = GM_SKLIST_GROUPINGS, kNoLayout = 3, kViewStep = 64;
constexpr u32 kRegroupCapacity = 100;

// The list itself. Sending to a frame or creating one can destroy this control, so the methods
// keep the frame handle in a local and test it before they touch a member again.
struct SkListCtl : CtlObject {
    u32 agent = 0, filter = 0xFFFFFFFFu;
    GmSkListSpecFn spec = nullptr;
    u32 kind = GM_SKLIST_KIND_NONE, grouping = kNoGrouping, layout = kNoLayout;

    FrHandle Child(u32 id) const { return FrFrameGetChild(Frame(), id); }
    FrHandle View() const { return Child(GM_SKLISTCTL_VIEW); }
    bool Bare() const { return FrFrameTestStyle(Frame(), GM_SKLISTCTL_NO_CARD) != 0; }

    // Calls fn for each group in list order. The handles are collected before the first call, so
    // fn may change the list; groups that have gone by their turn are skipped, and the walk ends
    // if the control itself is gone.
    template <class Fn>
    void EachGroup(Fn fn) const {
        const FrHandle view = View();
        if (!view)
            return;
        TArray<FrHandle> groups;
        FrHandle g = 0;
        CtlFrameListGetRelative(view, CTL_FRAMELIST_FIRST, 0, &g, nullptr);
        while (g) {
            groups.Push(g);
            // The id must be read before the handle is cleared. A handle still zero after the call
            // marks the end of the list.
            const u32 id = FrFrameGetId(g);
            g = 0;
            CtlFrameListGetRelative(view, CTL_FRAMELIST_AFTER, id, &g, nullptr);
        }
        const FrHandle f = Frame();
        for (const FrHandle group : groups) {
            if (!FrFrameIsValid(f))
                return;
            if (FrFrameIsValid(group))
                fn(group);
        }
    }

    // Finds the group by computing the skill's key anew, so it is right only while the groups were
    // built with the present scheme and agent. Returns 0 if there is no view, scheme or such
    // group.
    FrHandle GroupOf(u32 skill) const {
        const FrHandle view = View();
        if (!view || !spec)
            return 0;
        u32 key = 0;
        spec(skill, agent, &key, nullptr, nullptr, nullptr);
        return CtlFrameListGetItem(view, key);
    }

    // Builds the children first, then applies the preferences, and subscribes to events last.
    // SetGrouping and SetLayout report to the menus, so those must exist by then, and an event
    // should not reach a half-built list.
    void OnCreate(FrParam) {
        const FrHandle f = Frame();
        const CtlViewContent content{kGroupsStyle, CtlFrameListSelectProc, 0};
        const FrHandle view = FrFrameCreate(f, kViewStyle, GM_SKLISTCTL_VIEW, UiCtlViewProc, FrParam(&content), nullptr);
        if (!FrFrameIsValid(f))
            return;
        if (FrFrameIsValid(view)) {
            FrFrameSend(view, CTL_VIEW_MSG_SET_STEP, kViewStep, 0);
            if (FrFrameIsValid(view))
                FrFramePushProc(view, UiCtlBackgroundProc, 0);
            if (FrFrameIsValid(view))
                CtlFrameListSetComparator(view, GmSkListCompareGroups);
        }
        // Only maps that use the skill set get this menu. It is set to kind 5 with value 0.
        if (FrFrameIsValid(f) && g_listN->mapUsesSkillSet()) {
            const FrHandle set =
                FrFrameCreate(f, kOptionStyle, GM_SKLISTCTL_SKILL_SET, GmCtlSkListOptionProc, 0, nullptr);
            if (FrFrameIsValid(set))
                FrFrameSend(set, GM_SKOPTION_MSG_KIND_FIRST + 4, 0, 0);
        }
        for (const u32 id : {GM_SKLISTCTL_GROUPING, GM_SKLISTCTL_LAYOUT})
            if (FrFrameIsValid(f))
                FrFrameCreate(f, kOptionStyle, id, GmCtlSkListOptionProc, 0, nullptr);
        if (FrFrameIsValid(f) && !Bare())
            FrFrameCreate(f, 0, GM_SKLISTCTL_CARD, GmCtlSkCardProc, 0, nullptr);
        if (FrFrameIsValid(f))
            FrFrameCreate(f, kLabelStyle, GM_SKLISTCTL_LABEL, UiCtlLabelProc, 0, nullptr);
        // The stored preference has to be a valid grouping, as SetGrouping asserts the range. This
        // call also sets the scheme; until then Add does nothing.
        if (FrFrameIsValid(f))
            SetGrouping(g_listN->prefValue(GM_SKLISTCTL_PREF_GROUPING));
        if (FrFrameIsValid(f))
            SetLayout(g_listN->prefValue(GM_SKLISTCTL_PREF_LAYOUT));
        for (const u32 id : {CH_CLI_EVENT_PROFESSIONS, u32(PR_EVENT_VALUE), GM_SKLIST_EVENT_OPEN})
            if (FrFrameIsValid(f))
                FrFrameSubscribe(f, id);
    }

    // An empty item sends skill 0 to the card. Only the three flag bits defined for list items are
    // passed on.
    void ShowOnCard(const GmSkListItem& item) {
        const FrHandle card = Child(GM_SKLISTCTL_CARD);
        if (!card)
            return;
        FrFrameSend(card, GM_SKCARD_MSG_SKILL, item.skill, 0);
        if (FrFrameIsValid(card))
            FrFrameSend(card, GM_SKCARD_MSG_FLAGS, item.flags & 7, 0);
    }

    // Asks the view for the selected group and that group for its skill. The result has skill 0 if
    // there is no view or no selection.
    GmSkListItem Selected() const {
        GmSkListItem item{};
        const FrHandle view = View();
        u32 key = 0;
        if (view && CtlFrameListGetSelection(view, &key))
            if (const FrHandle g = CtlFrameListGetItem(view, key))
                FrFrameSend(g, GM_SKGROUP_MSG_SELECTED, FrParam(&item), 0);
        return item;
    }

    // Puts the skill in the group for its key, creating the group when it is the first skill with
    // that key. Does nothing before a scheme is set.
    void Add(const GmSkListItem& item) {
        ASSERT_MSG(item.skill != 0, "GmSkListCtl: skill 0");
        const FrHandle f = Frame(), view = View();
        if (!view || !spec)
            return;
        u32 key = 0;
        spec(item.skill, agent, &key, nullptr, nullptr, nullptr);
        FrHandle group = CtlFrameListGetItem(view, key);
        bool first = false;
        if (!group) {
            // Has to be read before the group is added, because the list is no longer empty
            // afterwards.
            first = CtlFrameListIsEmpty(view) != 0;
            GmSkListGroupCreate c{};
            // Category, title and comparator are asked for only when a group is made; an existing
            // group already has them.
            spec(item.skill, agent, nullptr, &c.category, &c.title, &c.compare);
            const u32 open = GmSkListCtxIsOpen(agent, kind, grouping, key);
            // The group key doubles as the frame id. That is why other methods can use
            // FrFrameGetId or a notice's id as the key.
            const CtlFrameListItem rec{Bare() ? GM_SKLISTCTL_NO_CARD : 0, key, GmCtlSkListGroupProc, FrParam(&c)};
            group = CtlFrameListAddItem(view, &rec);
            if (!FrFrameIsValid(f) || !group || !FrFrameIsValid(group))
                return;
            // The agent, layout and open flag are set before the first skill goes in.
            FrFrameSend(group, GM_SKGROUP_MSG_AGENT, agent, 0);
            if (FrFrameIsValid(group) && layout != kNoLayout)
                FrFrameSend(group, GM_SKGROUP_MSG_LAYOUT, layout, 0);
            if (FrFrameIsValid(group))
                FrFrameSend(group, GM_SKGROUP_MSG_OPEN, open, 0);
            if (!FrFrameIsValid(f) || !FrFrameIsValid(group))
                return;
        }
        FrFrameSend(group, GM_SKGROUP_MSG_ADD, FrParam(&item), 0);
        // The first group of an empty list becomes the selected one.
        if (first && FrFrameIsValid(f) && FrFrameIsValid(view))
            CtlFrameListSelect(view, key);
    }

    // Removes the skill, and the group too once it is empty, so no bare title remains. Calling it
    // for a skill whose group does not exist is an error.
    void Remove(u32 skill) {
        const FrHandle group = GroupOf(skill);
        ASSERT_MSG(group, "GmSkListCtl: removing a skill the list does not hold");
        const FrHandle f = Frame();
        // Taken before the send, while the group is known to exist; it is needed later to remove
        // the group from the view.
        const u32 key = FrFrameGetId(group);
        FrFrameSend(group, GM_SKGROUP_MSG_REMOVE, skill, 0);
        if (!FrFrameIsValid(f) || !FrFrameIsValid(group))
            return;
        u32 empty = 0;
        FrFrameSend(group, GM_SKGROUP_MSG_IS_EMPTY, FrParam(&empty), 0);
        if (empty && FrFrameIsValid(f))
            if (const FrHandle view = View())
                FrFrameSend(view, CTL_FRAMELIST_MSG_REMOVE, key, 0);
    }

    // The card is filled from whatever is selected afterwards. If the skill has no group the
    // selection stays as it was, and the card shows that.
    void Select(u32 skill) {
        const FrHandle f = Frame();
        if (const FrHandle group = GroupOf(skill))
            FrFrameSend(group, GM_SKGROUP_MSG_SELECT, skill, 0);
        if (FrFrameIsValid(f))
            ShowOnCard(Selected());
    }

    void Clear() {
        if (const FrHandle view = View())
            FrFrameSend(view, CTL_FRAMELIST_MSG_CLEAR, 0, 0);
    }

    // Rebuilds the list after keys have changed. Selection and items must be collected before
    // Clear, because the groups hold the only list of them. The old groups are reached by frame
    // and not by key, so it does not matter that the scheme or agent has already changed.
    void Regroup() {
        const FrHandle f = Frame();
        const GmSkListItem selected = Selected();
        TArray<GmSkListItem> items;
        items.SetChunk(kRegroupCapacity);
        EachGroup([&](FrHandle g) { FrFrameSend(g, GM_SKGROUP_MSG_ITEMS, FrParam(&items), 0); });
        if (!FrFrameIsValid(f))
            return;
        Clear();
        for (u32 i = 0; i < items.Count() && FrFrameIsValid(f); ++i)
            Add(items[i]);
        // Clearing loses the selection, so the old skill is selected again in its new group.
        if (selected.skill && FrFrameIsValid(f))
            Select(selected.skill);
    }

    // Needed whenever the agent or kind changes, as the flags are remembered separately for each.
    void ReadOpenStates() {
        EachGroup([&](FrHandle g) {
            FrFrameSend(g, GM_SKGROUP_MSG_OPEN, GmSkListCtxIsOpen(agent, kind, grouping, FrFrameGetId(g)), 0);
        });
    }

    // The menu is updated even if the scheme function turns out to be the same, in which case the
    // groups can stay.
    void SetGrouping(u32 g) {
        ASSERT_MSG(g < GM_SKLIST_GROUPINGS, "GmSkListCtl: grouping out of range");
        if (g == grouping)
            return;
        grouping = g;
        const FrHandle f = Frame();
        if (const FrHandle menu = Child(GM_SKLISTCTL_GROUPING))
            FrFrameSend(menu, GM_SKOPTION_MSG_KIND_FIRST + 2, g, 0);
        if (!FrFrameIsValid(f))
            return;
        const GmSkListSpecFn fn = GmCtlSkListGetGroupFunc(g);
        if (fn == spec)
            return;
        spec = fn;
        Regroup();
    }

    // A layout does not affect the keys, so existing groups are just told about it and nothing is
    // rebuilt.
    void SetLayout(u32 l) {
        ASSERT_MSG(l < kNoLayout, "GmSkListCtl: layout out of range");
        if (l == layout)
            return;
        layout = l;
        const FrHandle f = Frame();
        if (const FrHandle menu = Child(GM_SKLISTCTL_LAYOUT))
            FrFrameSend(menu, GM_SKOPTION_MSG_KIND_FIRST + 3, l, 0);
        if (FrFrameIsValid(f))
            EachGroup([&](FrHandle g) { FrFrameSend(g, GM_SKGROUP_MSG_LAYOUT, l, 0); });
    }

    // Tells the card and all groups about the agent. Under the profession grouping a skill's key
    // depends on the agent, so the list is rebuilt; in the end the open flags are read for the new
    // agent.
    void SetAgent(u32 a) {
        if (a == agent)
            return;
        agent = a;
        const FrHandle f = Frame();
        if (const FrHandle card = Child(GM_SKLISTCTL_CARD))
            FrFrameSend(card, GM_SKCARD_MSG_AGENT, a, 0);
        if (!FrFrameIsValid(f))
            return;
        EachGroup([&](FrHandle g) { FrFrameSend(g, GM_SKGROUP_MSG_AGENT, a, 0); });
        if (FrFrameIsValid(f) && grouping == GM_SKLIST_BY_PROFESSION)
            Regroup();
        if (FrFrameIsValid(f))
            ReadOpenStates();
    }

    void SetKind(u32 k) {
        ASSERT_MSG(k <= GM_SKLIST_KIND_NONE, "GmSkListCtl: list kind out of range");
        if (k == kind)
            return;
        kind = k;
        ReadOpenStates();
    }

    // The parent gets a pointer to the item, which may be a temporary of the caller, so it must
    // copy what it wants to keep.
    void ReportSelection(const GmSkListItem& item) {
        const FrHandle f = Frame();
        ShowOnCard(item);
        if (FrFrameIsValid(f))
            FrFrameNotifyParent(f, GM_SKLISTCTL_SELECTION, FrParam(&item), 0);
    }

    // Handles a notice from a group, relayed by the view; its id is the group's key.
    void OnGroupNote(const CtlFrameListNote& note) {
        const FrHandle f = Frame();
        switch (note.code) {
        // Losing the selection is reported as an item with skill 0, which the parent must expect.
        case GM_SKGROUP_DESELECTED: ReportSelection(GmSkListItem{}); break;
        case GM_SKGROUP_DRAG_SIZE:
            FrFrameNotifyParent(f, GM_SKLISTCTL_DRAG_SIZE, note.first, note.second);
            break;
        case GM_SKGROUP_DRAG_ALLOWED:
            FrFrameNotifyParent(f, GM_SKLISTCTL_DRAG_ALLOWED, note.first, note.second);
            break;
        // The group is not opened here. The context records the change and announces it, and the
        // open event then updates this list and others showing the same groups.
        case GM_SKGROUP_TOGGLE: GmSkListCtxToggle(agent, kind, grouping, note.id); break;
        // Groups are sorted by their text, among other things, so one whose title has just become
        // available may have to move.
        case GM_SKGROUP_TEXT_SHOWN:
            if (const FrHandle view = View())
                CtlFrameListResortItem(view, note.id);
            // The title's height arrives with its text.
            if (FrFrameIsValid(note.item))
                FrFrameUpdateLayout(note.item);
            break;
        case GM_SKGROUP_ENTRY_SELECTED: {
            const auto* item = reinterpret_cast<const GmSkListItem*>(note.first);
            ASSERT_MSG(item && item->skill != 0, "GmSkListCtl: a selection of skill 0");
            ReportSelection(*item);
            break;
        }
        default: break;
        }
    }

    // Sends eight words: the two preference values, the five flags in words 2 to 6, and the chosen
    // option, 0 or 1, in word 7.
    void PickSkillSet(u32 value) {
        u32 words[8] = {g_listN->prefValue(GM_SKLISTCTL_PREF_SEED), g_listN->prefValue(GM_SKLISTCTL_PREF_COUNT)};
        for (u32 i = 0; i < 5; ++i)
            words[2 + i] = g_listN->prefFlag(GM_SKLISTCTL_PREF_POOL_FLAG + i);
        words[7] = value;
        g_listN->broadcast(GM_SKLISTCTL_EVENT_SKILL_SET, words);
    }

    // Accepts notices from direct children only. The numeric codes are those in the option table:
    // 8 for grouping, 9 for both layout and skill set, which are told apart by sender id.
    void OnChildNotify(FrParam p) {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(p);
        if (!n || FrFrameGetParent(n->sender) != Frame())
            return;
        switch (n->senderId) {
        case GM_SKLISTCTL_VIEW:
            if (n->code == CTL_FRAMELIST_ITEM_NOTE && n->first)
                OnGroupNote(*reinterpret_cast<const CtlFrameListNote*>(n->first));
            break;
        case GM_SKLISTCTL_SKILL_SET:
            if (n->code == 9)
                PickSkillSet(u32(n->first));
            break;
        case GM_SKLISTCTL_GROUPING:
            // Only the preference is written. The list regroups when the value event arrives, so a
            // change made elsewhere takes the same path.
            if (n->code == 8)
                g_listN->setPrefValue(GM_SKLISTCTL_PREF_GROUPING, u32(n->first));
            break;
        case GM_SKLISTCTL_LAYOUT:
            if (n->code == 9)
                g_listN->setPrefValue(GM_SKLISTCTL_PREF_LAYOUT, u32(n->first));
            break;
        case GM_SKLISTCTL_CARD:
            if (n->code == GM_SKCARD_NOTIFY_DRAG_SIZE || n->code == GM_SKCARD_NOTIFY_DRAG_ALLOWED)
                FrFrameNotifyParent(Frame(), n->code, n->first, n->second);
            break;
        default: break;
        }
    }

    // Places the menus and label along the top, the card at the bottom and the groups between
    // them. Heights are measured upwards, with top greater than bottom.
    void OnResized(FrParam p) {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(p);
        const float w = s->clientWidth, h = s->clientHeight;
        if (w == 0 || h == 0)
            return;
        FrRect r{0, 0, w, h};
        float c = 0;
        // Each menu takes width from the right, so layout ends up rightmost, then grouping, then
        // skill set. The tallest one sets the height of the row.
        for (const u32 id : {GM_SKLISTCTL_LAYOUT, GM_SKLISTCTL_GROUPING, GM_SKLISTCTL_SKILL_SET})
            if (const FrHandle menu = Child(id)) {
                MarginsSizeSpec spec{};
                MarginsPlace(menu, MARGINS_TOP | MARGINS_RIGHT | MARGINS_CONSUME_WIDTH, &r, &spec);
                c = std::max(c, spec.resultHeight);
            }
        MarginsInsetRect(MARGINS_TOP, &r, 4);
        if (const FrHandle label = Child(GM_SKLISTCTL_LABEL))
            MarginsPlace(label, MARGINS_TOP | MARGINS_LEFT, &r, nullptr);
        // The label used what the menus left over; the rest starts again from the full width, 2
        // below the row. With a height of 400 and menus 23 high, 375 remain.
        r = {0, 0, w, h};
        MarginsInsetRect(MARGINS_TOP, &r, c + 2);
        if (const FrHandle card = Child(GM_SKLISTCTL_CARD)) {
            const FrRect before = r;
            MarginsSizeSpec spec{MARGINS_HEIGHT_FIXED, 0, GM_SKLISTCTL_CARD_HEIGHT, 0, 0, 0, 0};
            MarginsPlace(card, MARGINS_BOTTOM | MARGINS_FILL_WIDTH | MARGINS_CONSUME_HEIGHT, &r, &spec);
            MarginsInsetRect(MARGINS_BOTTOM, &r, 3);
            // Tests what is left for the groups after the card and a gap of 3. If that is too
            // little, the card's space is given back to them.
            const bool room = r.top - r.bottom >= GM_SKLISTCTL_MIN_GROUPS_HEIGHT;
            if (!room)
                r = before;
            // Without room the view covers the card's place: it is not drawn.
            FrFrameShow(card, room ? 1 : 0);
        }
        if (const FrHandle view = View())
            MarginsPlace(view, MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, &r, nullptr);
    }

    void OnMeasure(FrParam p) {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(p);
        *m->wanted = {m->offeredWidth, m->offeredHeight};
    }

    void OnMessage(const FrMessage* msg, FrParam w, FrParam l) {
        switch (msg->id) {
        case GM_SKLISTCTL_MSG_CLEAR: Clear(); break;
        case GM_SKLISTCTL_MSG_ADD: {
            const auto* item = reinterpret_cast<const GmSkListItem*>(w);
            ASSERT(item);
            Add(*item);
            break;
        }
        case GM_SKLISTCTL_MSG_REMOVE: Remove(u32(w)); break;
        case GM_SKLISTCTL_MSG_IS_EMPTY: {
            const FrHandle view = View();
            *reinterpret_cast<u32*>(w) = !view || CtlFrameListIsEmpty(view) ? 1 : 0;
            break;
        }
        case GM_SKLISTCTL_MSG_SELECTED: *reinterpret_cast<GmSkListItem*>(w) = Selected(); break;
        // The count is zeroed before the lookup, so a skill without a group reports 0; otherwise
        // the group writes to the same pointer.
        case GM_SKLISTCTL_MSG_COPIES: {
            u32* out = reinterpret_cast<u32*>(l);
            *out = 0;
            if (const FrHandle g = GroupOf(u32(w)))
                FrFrameSend(g, GM_SKGROUP_MSG_COPIES, w, l);
            break;
        }
        case GM_SKLISTCTL_MSG_SELECT: Select(u32(w)); break;
        case GM_SKLISTCTL_MSG_AGENT: SetAgent(u32(w)); break;
        case GM_SKLISTCTL_MSG_FILTER: filter = u32(w); break;
        case GM_SKLISTCTL_MSG_KIND: SetKind(u32(w)); break;
        case GM_SKLISTCTL_MSG_LABEL:
            if (const FrHandle label = Child(GM_SKLISTCTL_LABEL))
                FrFrameSend(label, CTL_TEXT_MSG_SET_TEXT, w, 0);
            break;
        // A change of profession can move skills to another key only in the profession grouping.
        // Word 0 is the agent, and a list with no agent ignores the event.
        case CH_CLI_EVENT_PROFESSIONS: {
            const auto* words = reinterpret_cast<const u32*>(w);
            if (words && words[0] == agent && agent && grouping == GM_SKLIST_BY_PROFESSION)
                Regroup();
            break;
        }
        case PR_EVENT_VALUE: {
            const auto* words = reinterpret_cast<const u32*>(w);
            if (words && words[0] == GM_SKLISTCTL_PREF_GROUPING)
                SetGrouping(words[1]);
            else if (words && words[0] == GM_SKLISTCTL_PREF_LAYOUT)
                SetLayout(words[1]);
            break;
        }
        // Agent, kind and grouping must all match this list. A key without a group is ignored,
        // since Add reads the current flag when it creates one.
        case GM_SKLIST_EVENT_OPEN: {
            const auto* words = reinterpret_cast<const u32*>(w);
            if (!words || words[0] != agent || words[1] != kind || words[2] != grouping)
                break;
            if (const FrHandle view = View())
                if (const FrHandle g = CtlFrameListGetItem(view, words[3]))
                    FrFrameSend(g, GM_SKGROUP_MSG_OPEN, words[4], 0);
            break;
        }
        default: break;
        }
    }
};

// Defined outside the struct because the button procedure it names is declared after the struct.
// The menu starts with the empty option.
void SkOption::OnCreate(FrParam) {
    const UiDropMenuButton button{OptionButtonProc, 0};
    const FrHandle menu = FrFrameCreate(Frame(), kMenuStyle, GM_SKOPTION_MENU, UiCtlDropMenuProc, FrParam(&button), nullptr);
    if (FrFrameIsValid(Frame()) && menu && FrFrameIsValid(menu))
        RefreshTip();
}

}  // namespace

const GmSkListCtlNeighbours* GmSkListCtlDefaultNeighbours() {
    return &kListDefaults;
}

// Keeps the pointer, not a copy, so the table must outlive its use. It applies to all lists at
// once.
void GmSkListCtlSetNeighbours(const GmSkListCtlNeighbours* n) {
    g_listN = n ? n : &kListDefaults;
}

u32 GmCtlSkListProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return CtlInstanceProc<SkListCtl>(msg, wparam, lparam);
}

// Both output pointers must be non-null. An unknown kind gives null with count and code 0.
const GmSkListOption* GmSkListOptions(u32 kind, u32* count, u32* code) {
    struct Kind {
        const GmSkListOption* options;
        u32 count, code;
    };
    // Indexed by kind minus 1. The counts are written by hand and must be changed along with the
    // arrays above.
    static const Kind kinds[] = {
        {kKind1, 3, 6}, {kKind2, 2, 7}, {kKind3, 8, 8}, {kKind4, 3, 9}, {kKind5, 2, 9},
    };
    if (kind < 1 || kind > 5) {
        *count = 0;
        *code = 0;
        return nullptr;
    }
    *count = kinds[kind - 1].count;
    *code = kinds[kind - 1].code;
    return kinds[kind - 1].options;
}

u32 GmCtlSkListOptionProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return CtlInstanceProc<SkOption>(msg, wparam, lparam);
}

// Picks sheet and cell for a state and icon; cell -1 means no picture. For the option icons the
// lit picture follows the unlit one: icon 3 is cell 9, lit 10. The highest is 34 + 1 = 35, the
// last of the 36 images loaded.
GmSkListOptionCell GmSkListOptionCellOf(u32 state, u32 icon, bool hidden) {
    static const i32 kIconCells[GM_SKOPTION_NO_ICON] = {16, 14, 12, 9, 7, 18, 20, 22, 24, 26, 28, 30, 4, 2, 0, 34, 32};
    switch (state) {
    case 1: return {GM_SKOPTICON_SHEET_BUTTON, hidden ? 0 : 2};
    case 2: return {GM_SKOPTICON_SHEET_BUTTON, hidden ? 0 : 1};
    case 3: return {GM_SKOPTICON_SHEET_SINGLE, 0};
    case GM_SKOPTICON_LIT:
    case GM_SKOPTICON_UNLIT:
        // Must come before the table is indexed, as the "no icon" number lies outside it.
        if (icon >= GM_SKOPTION_NO_ICON)
            return {GM_SKOPTICON_SHEET_ICONS, -1};
        // Icons 3 and 4 share one hidden picture and icons 0 to 2 another. From icon 5 on there is
        // none, so a hidden icon 5 still gives 18.
        if (hidden && (icon == 3 || icon == 4))
            return {GM_SKOPTICON_SHEET_ICONS, 6};
        if (hidden && icon <= 2)
            return {GM_SKOPTICON_SHEET_ICONS, 11};
        return {GM_SKOPTICON_SHEET_ICONS, kIconCells[icon] + (state == GM_SKOPTICON_LIT ? 1 : 0)};
    default: return {GM_SKOPTICON_SHEET_ICONS, -1};
    }
}

u32 GmCtlSkListOptionIconProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY: {
        // Static because its address is handed back as the base parameter and has to stay valid
        // after this call returns. Each query overwrites it.
        static CtlImageRef ref;
        auto* q = reinterpret_cast<FrClassQuery*>(wparam);
        const u32 word = u32(q->param);
        ref = RefOf(word >> 8 & 0xFF, word & 0xFF, false);
        q->base = CtlImageListProc;
        q->baseParam = ref.list ? FrParam(&ref) : 0;
        return 0;
    }
    // The sheets are loaded once for the class and shared by its icons and by the menu buttons
    // built on it.
    case FR_MSG_CLASS_REGISTER:
        g_sheets[GM_SKOPTICON_SHEET_BUTTON] = LoadSheet(GM_SKOPTICON_FILE_BUTTON, 24, 64, 64, 3);
        g_sheets[GM_SKOPTICON_SHEET_ICONS] = LoadSheet(GM_SKOPTICON_FILE_ICONS, 24, 256, 128, 36);
        g_sheets[GM_SKOPTICON_SHEET_SINGLE] = LoadSheet(GM_SKOPTICON_FILE_SINGLE, 32, 32, 32, 1);
        return 0;
    case FR_MSG_CLASS_UNREGISTER:
        // Clearing the handles makes ShowIcon skip drawing instead of using a closed sheet.
        for (HFrameImageList& sheet : g_sheets) {
            HandleCloseSafe(sheet);
            sheet = nullptr;
        }
        return 0;
    case FR_MSG_ATTACH: {
        const u32 r = CtlPassOn(msg, wparam, lparam);
        // The creation parameter is already a packed word of state and icon, and is stored as it
        // came.
        IconWord(msg) = uintptr_t(*reinterpret_cast<const FrParam*>(wparam));
        return r;
    }
    // The slot holds a number, so it is only cleared, and the message still goes on to the base.
    case FR_MSG_DETACH:
        *msg->instance = nullptr;
        break;
    case UI_DROPENTRY_ICON_LIT: {
        const u32 word = u32(IconWord(msg));
        // Replaces the state and keeps the icon.
        IconWord(msg) = uintptr_t((wparam ? GM_SKOPTICON_LIT : GM_SKOPTICON_UNLIT) << 8 | (word & 0xFF));
        ShowIcon(msg);
        return 0;
    }
    case GM_SKOPTICON_MSG_ICON:
        // The reverse of the case above: the state is kept and only the low byte, the icon, is
        // replaced.
        IconWord(msg) = uintptr_t((IconWord(msg) & ~uintptr_t(0xFF)) | (u32(wparam) & 0xFF));
        ShowIcon(msg);
        return 0;
    case FR_MSG_ENABLE: {
        // Passed on first, then redrawn, because hidden pictures depend on the enabled state. The
        // base may have destroyed the frame, hence the check.
        const u32 r = CtlPassOn(msg, wparam, lparam);
        if (FrFrameIsValid(msg->frame))
            ShowIcon(msg);
        return r;
    }
    // A fixed size, whichever sheet the picture comes from; the image list's own measure is not
    // asked.
    case FR_MSG_MEASURE: {
        auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        *m->wanted = FrSize{23, 23};
        return 0;
    }
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}
