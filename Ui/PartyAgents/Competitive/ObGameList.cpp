/*
 * Shows the games that can be observed, grouped by category, with a card of details for the
 * selected one. List owns the view of groups and the card; each Category holds a header and its
 * rows, and each Entry is one row. Requests go down as messages: an added game finds or creates
 * its group, which creates the row. Clicks come back up as notifications from row to group to
 * list, which updates the card and tells its parent. Game data is reached through a replaceable
 * table of functions, and a game's id is also the frame id of its row.
 */
#include "Ui/PartyAgents/Competitive/ObGameList.h"

#include <algorithm>

#include "App/PrApi.h"
#include "Base/os/File.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Rand.h"
#include "Base/rtl/Time.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlImageList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrMargins.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrText.h"
#include "Text/ConstChar.h"
#include "Text/ConstItem.h"
#include "Text/ConstTables.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlMissionImage.h"
#include "Ui/Controls/UiCtlPage.h"
#include "Ui/Controls/UiCtlSmall.h"
#include "Ui/Controls/UiCtlText.h"
#include "Ui/Controls/UiTabard.h"
#include "Ui/SkillsItems/Skills/GmCtlSkImage.h"

namespace {

const ObGameNeighbours kDefaults = {
    MsCliGetObservedMatchCount,
    MsCliGetObservedMatchId,
    MsCliGetObservedMatch,
    MsCliFindObservedMatch,
    MsCliObserveRequestList,
    MsCliObserveMatch,
    TimeGetMs,
    PrGetFlag,
    [](u32 index, u32 value) { PrSetFlag(index, value); },
    RandU32,
};
const ObGameNeighbours* g_n = &kDefaults;

constexpr u32 kWhite = 0xFFF0F0F0, kSelectedColour = 0xFFFFEAB8;
constexpr u32 kTeamFont = 8, kSmallFont = 7;
constexpr u32 kTextStyle = 0x28000, kVersusStyle = 0x29000, kPlainTitleStyle = 0x8000;
constexpr u32 kCentred = 64;
constexpr u32 kNoTeamColour = 7;
constexpr u32 kFirstCategoryFlag = 27, kFlaggedCategories = 9;
// Indexed by kind: kind 2 gives category 3, kind 9 gives 1. Entry 0 is not read, as
// ObGameCategoryOf handles kind 0 by its event.
constexpr u32 kCategoryOfKind[10] = {0, 7, 3, 4, 5, 8, 9, 6, 2, 1};
constexpr TextId kKindText = 2663;  // category 0
constexpr u32 kIconCells = 31;
// The largest minute count that can be turned into seconds in 32 bits: 71582788 * 60 is
// 4294967280, which still fits.
constexpr u32 kMaxMinutes = 0xFFFFFFFFu / 60;
constexpr u32 kButtons = FR_MOUSE_LEFT | FR_MOUSE_MIDDLE | FR_MOUSE_RIGHT;

// Shared by all rows: made when the row class registers and closed when it unregisters.
HFrameImageList s_icons = nullptr;

// At attach, wparam points to the creation parameter and does not hold it; null counts as 0.
FrParam CreationParam(FrParam wparam) {
    return wparam ? *reinterpret_cast<const FrParam*>(wparam) : 0;
}

// Answers 0 also for a child that is closing, so callers can test the handle and skip the work
// during teardown.
FrHandle Child(FrHandle frame, u32 id) {
    const FrHandle c = frame && FrFrameIsValid(frame) ? FrFrameGetChild(frame, id) : 0;
    return c && FrFrameIsValid(c) && !FrFrameIsClosing(c) ? c : 0;
}

// Sends the address of its own argument, so the colour can be read only during the send.
void Colour(FrHandle text, u32 argb) {
    if (text)
        FrFrameSend(text, CTL_TEXT_MSG_SET_COLOUR, FrParam(&argb), 0);
}

const ConstMissionRecord* Mission(u32 map) {
    return map < CONST_MISSION_COUNT ? ConstMissionGet(map) : nullptr;
}

// A team name from the server, as a coded string; text 3 when it is none.
const TextWord* TeamName(const MsCliMatchTeam& t) {
    const auto* coded = reinterpret_cast<const TextWord*>(t.name);
    if (coded && TextIsValidCoded(coded))
        return coded;
    LogPrintfA(2, "ObGameList: team name is not a coded string");
    return TextEncodeId(OB_TEXT_INVALID);
}

TextId EventName(u32 event) {
    return ConstObserveLookup(event);
}

// The groups live in the view's content, not in the view itself. Answers 0 when one of these
// frames is missing.
FrHandle ViewList(FrHandle frame) {
    const FrHandle view = Child(frame, OB_LIST_VIEW);
    const FrHandle list = view ? CtlViewGetContent(view) : 0;
    return list && FrFrameIsValid(list) ? list : 0;
}

// Appends the ids in list order without clearing the array, so several lists can be gathered into
// one. Each step asks for the item after the last id; item is set to 0 first so that an old handle
// cannot keep the loop going.
void Ids(FrHandle list, TArray<u32>* ids) {
    FrHandle item = 0;
    u32 id = 0;
    CtlFrameListGetRelative(list, CTL_FRAMELIST_FIRST, 0, &item, &id);
    while (item) {
        ids->Push(id);
        const u32 at = id;
        item = 0;
        CtlFrameListGetRelative(list, CTL_FRAMELIST_AFTER, at, &item, &id);
    }
}

// Looks the game up by the row's frame id each time, so sorting uses the current table. A game no
// longer found counts as 0 minutes.
u32 Minutes(FrHandle row) {
    const MsCliMatchFields* f = ObGameN().find(FrFrameGetId(row));
    if (!f)
        LogPrintfA(2, "ObGameList: game %u vanished while sorting", FrFrameGetId(row));
    return f ? f->value2 : 0;
}

// Equal minutes give 0 in both directions, so neither row is ranked above the other.
u32 CompareRows(FrHandle a, FrHandle b) {
    return Minutes(a) > Minutes(b) ? 1 : 0;
}

u32 CompareCategories(FrHandle a, FrHandle b) {
    return FrFrameGetId(a) > FrFrameGetId(b) ? 1 : 0;
}

// Messages between the list and its groups.
enum : u32 {
    // The kCat messages go from the list down to a group, the kCatNote codes from a group up to
    // the list, and the kEntryNote codes from a row to its group. The levels are separate, so 7
    // and 8 can be used twice.
    kCatClear = 64,
    kCatAdd = 66,
    kCatIds = 67,
    kCatEmpty = 68,
    kCatSelected = 70,
    kCatRemove = 71,
    kCatFirst = 72,
    kCatNoteSelect = 7,
    kCatNoteActivate = 8,
    kCatNoteToggled = 9,
    kCatNoteResort = 10,
    kCatNoteGame = 11,
    kEntryNoteSelect = 7,
    kEntryNoteActivate = 8,
};

// Lives on the stack of List::OnAdd, so a group has to read it while it attaches and must not keep
// the pointer.
struct CategoryParam {
    u32 category;
    const TextWord* header;
};

// ---------------------------------------------------------------- list

class List : public UiCtlBase {
public:
    // The frame is checked again after each step since creating a child can run code that ends it.
    void OnAttach(FrParam) override {
        const FrHandle frame = Frame();
        const CtlViewContent content{0, CtlFrameListSelectProc, 0};
        const FrHandle view = FrFrameCreate(frame, 0x8000, OB_LIST_VIEW, UiCtlViewProc, FrParam(&content), nullptr);
        if (!FrFrameIsValid(frame))
            return;
        if (view && FrFrameIsValid(view))
            FrFramePushProc(view, UiCtlBackgroundProc, 0);
        if (const FrHandle list = ViewList(frame))
            CtlFrameListSetComparator(list, CompareCategories);
        if (FrFrameIsValid(frame))
            FrFrameCreate(frame, 0x300, OB_LIST_CARD, ObGameCardProc, 0, nullptr);
    }

    void OnChildNotify(FrParam wparam) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        if (n->senderId != OB_LIST_VIEW || n->code != CTL_FRAMELIST_ITEM_NOTE || !n->first)
            return;
        // The outer record comes from the view; its first points to the note of the group inside,
        // where id is the category and first the group's own value.
        const auto* note = reinterpret_cast<const CtlFrameListNote*>(n->first);
        switch (note->code) {
        case kCatNoteGame: Select(note->id, u32(note->first), true); break;
        case kCatNoteActivate: FrFrameNotifyParent(Frame(), OB_LIST_NOTE_ACTIVATE, 0, 0); break;
        case kCatNoteToggled:
            // A toggled group changes its height, so a new layout is queued before the parent is
            // told.
            Refit();
            FrFrameNotifyParent(Frame(), OB_LIST_NOTE_TOGGLED, note->first, 0);
            break;
        case kCatNoteResort:
            if (const FrHandle list = ViewList(Frame()))
                CtlFrameListResortItem(list, note->id);
            Refit();
            break;
        default: break;
        }
    }

    void OnResized(FrParam wparam) override {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(wparam);
        const FrHandle frame = Frame();
        FrRect r{0, 0, s->clientWidth, s->clientHeight};
        if (const FrHandle card = Child(frame, OB_LIST_CARD)) {
            // Measured on a copy, so that r is still whole for the placement below.
            FrRect probe = r;
            FrSize wanted{0, 0};
            MarginsMeasure(card, 0x21, &probe, &wanted, nullptr);
            // The card may take at most half the height: with 400 available, a card of 180 is
            // shown and one of 220 is hidden, which leaves the room to the view.
            const bool fits = (r.top - r.bottom) / 2 >= wanted.height;
            FrFrameShow(card, fits ? 1 : 0);
            if (fits) {
                MarginsSizeSpec spec{MARGINS_HEIGHT_FIXED, 0, wanted.height, 0, 0, 0, 0};
                MarginsPlace(card, 0x121, &r, &spec);
            }
        }
        if (const FrHandle view = Child(frame, OB_LIST_VIEW))
            MarginsPlace(view, 0x60, &r, nullptr);
    }

    void OnMeasure(FrParam wparam) override {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        if (m && m->wanted)
            *m->wanted = FrSize{m->offeredWidth, m->offeredHeight};
    }

    u32 OnAdd(FrParam wparam) {
        const auto* game = reinterpret_cast<const ObGame*>(wparam);
        const FrHandle list = ViewList(Frame());
        if (!game || !game->f || !list)
            return 0;
        const MsCliMatchFields& f = *game->f;
        const u32 category = ObGameCategoryOf(f.value3, f.value4);
        // A group is created with its first game and takes its header from that game; later games
        // of the category only add rows.
        FrHandle group = CtlFrameListGetItem(list, category);
        if (!group) {
            const CategoryParam param{category, ObGameHeaderText(category, f.value3, f.value4)};
            const CtlFrameListItem item{0x300, category, ObGameCategoryProc, FrParam(&param)};
            group = CtlFrameListAddItem(list, &item);
        }
        // The same ObGame pointer is passed on through the group to the new row.
        if (group && FrFrameIsValid(group))
            FrFrameSend(group, kCatAdd, wparam, 0);
        Refit();
        return 0;
    }

    // Stores the caller's array for OnIds, which answers the same message and gets only wparam.
    u32 OnIdsOut(FrParam lparam) {
        m_idsOut = reinterpret_cast<TArray<u32>*>(lparam);
        return 1;
    }

    u32 OnIds(FrParam wparam) {
        TArray<u32>* out = m_idsOut;
        const FrHandle list = ViewList(Frame());
        if (!out || !list)
            return 0;
        TArray<u32> groups;
        Ids(list, &groups);
        // Each group appends its rows if its open or collapsed state matches the requested kind,
        // so the result is in group order.
        for (u32 c : groups)
            if (const FrHandle g = CtlFrameListGetItem(list, c))
                FrFrameSend(g, kCatIds, wparam, FrParam(out));
        return 0;
    }

    u32 OnRemove(FrParam wparam) {
        const u32 id = u32(wparam);
        const FrHandle frame = Frame();
        const FrHandle list = ViewList(frame);
        if (!list)
            return 0;
        TArray<u32> groups;
        // The ids are copied first because groups are removed from the list during the loop.
        Ids(list, &groups);
        for (u32 c : groups) {
            const FrHandle g = CtlFrameListGetItem(list, c);
            if (!g)
                continue;
            // The category of the id is not known here, so each group is asked; a group without
            // that game ignores it.
            FrFrameSend(g, kCatRemove, id, 0);
            // Starts at 0, so a group that is gone and cannot answer is not removed again.
            u32 empty = 0;
            if (FrFrameIsValid(g))
                FrFrameSend(g, kCatEmpty, 0, FrParam(&empty));
            if (empty && FrFrameIsValid(list))
                FrFrameSend(list, CTL_FRAMELIST_MSG_REMOVE, c, 0);
            if (!FrFrameIsValid(frame) || !FrFrameIsValid(list))
                return 0;
        }
        Refit();
        // The card must not go on showing a removed game, so the selection is cleared and the
        // parent told. Id 0 is left out because m_selected uses it for no selection.
        if (id && id == m_selected)
            Select(0, 0, true);
        return 0;
    }

    u32 OnFirst(FrParam lparam) {
        auto* out = reinterpret_cast<u32*>(lparam);
        const FrHandle list = ViewList(Frame());
        u32 game = 0, category = 0;
        if (list) {
            TArray<u32> groups;
            Ids(list, &groups);
            for (u32 c : groups) {
                const FrHandle g = CtlFrameListGetItem(list, c);
                // Only the first shown group is asked; if it has no game, the answer is 0 and
                // later groups are not tried.
                if (!g || !FrFrameIsShown(g))
                    continue;
                FrFrameSend(g, kCatFirst, 0, FrParam(&game));
                category = c;
                break;
            }
        }
        // The caller gets the result through out, so no notification is sent.
        Select(category, game, false);
        if (out)
            *out = m_selected;
        return 0;
    }

    // Message 66 takes both arguments: the filter hands the array over first.
    static constexpr UiCtlMsgEntry<List> kMessages[] = {
        UiCtlAnswer(OB_LIST_MSG_ADD, &List::OnAdd),
        UiCtlFilter(OB_LIST_MSG_IDS, &List::OnIdsOut, UI_CTL_LPARAM),
        UiCtlAnswer(OB_LIST_MSG_IDS, &List::OnIds),
        UiCtlAnswer(OB_LIST_MSG_REMOVE, &List::OnRemove),
        UiCtlAnswer(OB_LIST_MSG_FIRST, &List::OnFirst, UI_CTL_LPARAM),
    };

private:
    TArray<u32>* m_idsOut = nullptr;
    u32 m_selected = 0;

    // The view fits its content only when it is laid out itself: a group or
    // row added after the window was placed would keep the size the content
    // had then (none, before the first games).
    void Refit() {
        if (const FrHandle view = Child(Frame(), OB_LIST_VIEW))
            FrFrameQueueLayout(view);
    }

    void Select(u32 category, u32 game, bool notify) {
        const FrHandle frame = Frame();
        const FrHandle list = ViewList(frame);
        // Stored before any frame is touched, as the calls below can end this one.
        m_selected = game;
        if (list) {
            // Game 0 means no selection: the list's mark is cleared and the card hides its
            // contents.
            if (game)
                CtlFrameListSelect(list, category);
            else
                CtlFrameListClearSelection(list);
        }
        if (!FrFrameIsValid(frame))
            return;
        if (const FrHandle card = Child(frame, OB_LIST_CARD))
            FrFrameSend(card, OB_CARD_MSG_SHOW, game, 0);
        if (notify && FrFrameIsValid(frame))
            FrFrameNotifyParent(frame, OB_LIST_NOTE_SELECTED, game, 0);
    }
};

// ---------------------------------------------------------------- category

class Category : public UiCtlBase {
public:
    void OnAttach(FrParam wparam) override {
        const FrHandle frame = Frame();
        const auto* param = reinterpret_cast<const CategoryParam*>(CreationParam(wparam));
        if (param && param->category < OB_CATEGORIES)
            m_category = param->category;
        FrFrameSetMouseMask(frame, 0, kButtons);
        const FrHandle header = FrFrameCreate(frame, 0x300, OB_CAT_HEADER, UiCtlGroupHeaderProc,
                                              FrParam(param ? param->header : nullptr), nullptr);
        if (!FrFrameIsValid(frame))
            return;
        const FrHandle rows = FrFrameCreate(frame, 0x300, OB_CAT_ROWS, CtlFrameListSelectProc, 0, nullptr);
        if (!FrFrameIsValid(frame))
            return;
        if (rows) {
            CtlFrameListSetComparator(rows, CompareRows);
            FrFrameSetMouseMask(rows, 0, kButtons);
        }
        // The flag is stored for a collapsed group: 0 means open, and categories without a flag
        // start open.
        const u32 flag = ObGameCategoryFlag(m_category);
        const bool open = !(flag && ObGameN().prefFlag(flag));
        if (header && FrFrameIsValid(header))
            FrFrameSend(header, UI_GROUP_MSG_SET_OPEN, open ? 1 : 0, 0);
        if (rows && FrFrameIsValid(rows))
            FrFrameShow(rows, open ? 1 : 0);
    }

    void OnChildNotify(FrParam wparam) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        const FrHandle frame = Frame();
        if (n->senderId == OB_CAT_HEADER) {
            if (n->code == UI_GROUP_TOGGLED)
                Toggle(n->first != 0);
            else if (n->code == UI_GROUP_TITLE_SHOWN && n->first == 0)
                FrFrameNotifyParent(frame, kCatNoteResort, 0, 0);
            return;
        }
        if (n->senderId != OB_CAT_ROWS)
            return;
        // m_quiet is set while the group itself changes the selection, so only a selection made in
        // another way, such as by a click, is reported.
        if (n->code == CTL_FRAMELIST_SELECTED && !m_quiet) {
            const u32 game = u32(n->first);
            FrFrameNotifyParent(frame, kCatNoteSelect, 0, 0);
            // The first note may end this frame, so it is tested before the second.
            if (FrFrameIsValid(frame))
                FrFrameNotifyParent(frame, kCatNoteGame, game, 0);
        } else if (n->code == CTL_FRAMELIST_ITEM_NOTE && n->first) {
            const auto* note = reinterpret_cast<const CtlFrameListNote*>(n->first);
            if (note->code == kEntryNoteActivate)
                FrFrameNotifyParent(frame, kCatNoteActivate, 0, 0);
        }
    }

    void OnResized(FrParam wparam) override {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(wparam);
        FrRect r{0, 0, s->clientWidth, s->clientHeight};
        if (const FrHandle h = Child(Frame(), OB_CAT_HEADER))
            MarginsPlace(h, 0x130, &r, nullptr);
        // Collapsed rows are left out here and in OnMeasure, so a closed group is only as high as
        // its header.
        if (const FrHandle rows = Child(Frame(), OB_CAT_ROWS); rows && FrFrameIsShown(rows))
            MarginsPlace(rows, 0x130, &r, nullptr);
    }

    void OnMeasure(FrParam wparam) override {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        if (!m || !m->wanted)
            return;
        FrRect r{0, 0, m->offeredWidth, m->offeredHeight};
        FrSize size{0, 0};
        if (const FrHandle h = Child(Frame(), OB_CAT_HEADER))
            MarginsMeasure(h, 0x130, &r, &size, nullptr);
        if (const FrHandle rows = Child(Frame(), OB_CAT_ROWS); rows && FrFrameIsShown(rows))
            MarginsMeasure(rows, 0x130, &r, &size, nullptr);
        *m->wanted = size;
    }

    u32 OnClear(FrParam) {
        if (const FrHandle rows = Child(Frame(), OB_CAT_ROWS)) {
            // Clearing the rows must not look like a new choice to the list.
            m_quiet = true;
            CtlFrameListClearSelection(rows);
            m_quiet = false;
        }
        return 0;
    }

    u32 OnAdd(FrParam wparam) {
        const auto* game = reinterpret_cast<const ObGame*>(wparam);
        const FrHandle rows = Child(Frame(), OB_CAT_ROWS);
        // A game that already has a row is ignored, so repeated adds do not create duplicates.
        if (!game || !rows || CtlFrameListGetItem(rows, game->id))
            return 0;
        const CtlFrameListItem item{0x300, game->id, ObGameEntryProc, wparam};
        CtlFrameListAddItem(rows, &item);
        return 0;
    }

    u32 OnIds(FrParam wparam) {
        TArray<u32>* out = m_idsOut;
        const FrHandle rows = Child(Frame(), OB_CAT_ROWS);
        if (!out || !rows)
            return 0;
        // The visibility of the rows is the group's open state; Toggle keeps it in step with the
        // header.
        const bool open = FrFrameIsShown(rows) != 0;
        const u32 kind = u32(wparam);
        if (kind == OB_IDS_ALL || (kind == OB_IDS_COLLAPSED && !open) || (kind == OB_IDS_OPEN && open))
            Ids(rows, out);
        return 0;
    }

    u32 OnEmpty(FrParam lparam) {
        // A group without its rows frame counts as empty, so the list can remove it.
        if (auto* out = reinterpret_cast<u32*>(lparam)) {
            const FrHandle rows = Child(Frame(), OB_CAT_ROWS);
            *out = !rows || CtlFrameListIsEmpty(rows) ? 1 : 0;
        }
        return 0;
    }

    u32 OnRemove(FrParam wparam) {
        const FrHandle rows = Child(Frame(), OB_CAT_ROWS);
        if (rows && CtlFrameListGetItem(rows, u32(wparam))) {
            // Keeps a selection change caused by the removal from being reported; List::OnRemove
            // deals with the selection itself.
            m_quiet = true;
            FrFrameSend(rows, CTL_FRAMELIST_MSG_REMOVE, wparam, 0);
            m_quiet = false;
        }
        return 0;
    }

    u32 OnFirst(FrParam lparam) {
        // Answers 0 for an empty group. Otherwise it also marks the first row, quietly, as the
        // list selects the game itself after this answer.
        auto* out = reinterpret_cast<u32*>(lparam);
        u32 id = 0;
        if (const FrHandle rows = Child(Frame(), OB_CAT_ROWS)) {
            FrHandle item = 0;
            CtlFrameListGetRelative(rows, CTL_FRAMELIST_FIRST, 0, &item, &id);
            if (!item)
                id = 0;
            if (id) {
                m_quiet = true;
                CtlFrameListSelect(rows, id);
                m_quiet = false;
            }
        }
        if (out)
            *out = id;
        return 0;
    }

    u32 OnIdsOut(FrParam lparam) {
        m_idsOut = reinterpret_cast<TArray<u32>*>(lparam);
        return 1;
    }

    // Message 67 takes both arguments: the filter hands the array over first.
    static constexpr UiCtlMsgEntry<Category> kMessages[] = {
        UiCtlAnswer(kCatClear, &Category::OnClear),
        UiCtlAnswer(kCatAdd, &Category::OnAdd),
        UiCtlFilter(kCatIds, &Category::OnIdsOut, UI_CTL_LPARAM),
        UiCtlAnswer(kCatIds, &Category::OnIds),
        UiCtlAnswer(kCatEmpty, &Category::OnEmpty, UI_CTL_LPARAM),
        UiCtlAnswer(kCatRemove, &Category::OnRemove),
        UiCtlAnswer(kCatFirst, &Category::OnFirst, UI_CTL_LPARAM),
    };

private:
    // Saves the state inverted, as the flag means collapsed, then sets header and rows to match.
    // The parent is told last, when the visibility already has its new value, so that a request
    // for the open or collapsed ids made in reply is answered correctly.
    void Toggle(bool open) {
        const FrHandle frame = Frame();
        if (const u32 flag = ObGameCategoryFlag(m_category))
            ObGameN().setPrefFlag(flag, open ? 0 : 1);
        if (const FrHandle h = Child(frame, OB_CAT_HEADER))
            FrFrameSend(h, UI_GROUP_MSG_SET_OPEN, open ? 1 : 0, 0);
        if (const FrHandle rows = Child(frame, OB_CAT_ROWS))
            FrFrameShow(rows, open ? 1 : 0);
        if (!FrFrameIsValid(frame))
            return;
        FrFrameQueueLayout(frame);
        FrFrameNotifyParent(frame, kCatNoteToggled, open ? 1 : 0, 0);
    }

    TArray<u32>* m_idsOut = nullptr;
    u32 m_category = OB_CATEGORIES;
    bool m_quiet = false;
};

// ---------------------------------------------------------------- card

class Card : public UiCtlBase {
public:
    void OnAttach(FrParam) override {
        const FrHandle frame = Frame();
        const struct {
            u32 id;
            FrMsgProc proc;
            u32 style;
            const char16_t* name;
        } kChildren[] = {
            {OB_CARD_TEAM1, CtlTextProc, kTextStyle, u"TxtTeam1"},
            {OB_CARD_TEAM2, CtlTextProc, kTextStyle, u"TxtTeam2"},
            {OB_CARD_VERSUS, CtlTextProc, kVersusStyle, u"TxtVersus"},
            {OB_CARD_TABARD1, UiTabardProc, 0, u"TabardTeam1"},
            {OB_CARD_TABARD2, UiTabardProc, 0, u"TabardTeam2"},
            {OB_CARD_MISSION, CtlTextProc, kTextStyle, u"TxtMission"},
            {OB_CARD_TIME, CtlTextProc, kTextStyle, u"TxtTime"},
            {OB_CARD_PICTURE, UiCtlMissionImageProc, 0, u"ImgMission"},
        };
        for (const auto& c : kChildren) {
            FrParam param = 0;
            // Only these two need a creation parameter: a fixed text, and a picture that starts
            // with no map.
            if (c.id == OB_CARD_VERSUS)
                param = FrParam(TextEncodeId(OB_TEXT_VERSUS));
            else if (c.id == OB_CARD_PICTURE)
                param = UI_MISSION_IMAGE_NONE;
            const FrHandle child = FrFrameCreate(frame, c.style, c.id, c.proc, param, c.name);
            if (!FrFrameIsValid(frame))
                return;
            if (!child || !FrFrameIsValid(child))
                continue;
            if (c.id == OB_CARD_TEAM1 || c.id == OB_CARD_TEAM2)
                FrFrameSetFont(child, kTeamFont);
            else if (c.id == OB_CARD_MISSION)
                FrFrameSetFont(child, kSmallFont);
            else if (c.id == OB_CARD_VERSUS)
                FrFrameSend(child, CTL_TEXT_MSG_SET_FLAGS, kCentred, 0);
            else if (c.id == OB_CARD_TABARD1)
                FrFrameSetLayer(child, -2);
            else if (c.id == OB_CARD_TABARD2)
                FrFrameSetLayer(child, -1);
            // Everything stays hidden until OnShowGame gets a game that exists.
            if (FrFrameIsValid(child))
                FrFrameShow(child, 0);
        }
        FrFrameApplyForm(frame, u"ObGameCard");
    }

    void OnTimer(FrParam wparam) override {
        const auto* t = reinterpret_cast<const FrTimerMessage*>(wparam);
        if (!t || t->id != 0 || !m_game)
            return;
        const u32 now = ObGameN().nowMs();
        // Unsigned subtraction stays right when the millisecond clock wraps: from 4294960000 to
        // 52704 is 60000 ms, one minute.
        const u32 whole = (now - m_stamp) / 60000;
        if (whole) {
            // Added in 64 bits and capped, so neither the sum nor the later conversion to seconds
            // can overflow.
            m_minutes = std::min<u64>(u64(m_minutes) + whole, kMaxMinutes);
            m_stamp = now;
            ShowTime();
        }
        FrFrameSetTimer(Frame(), 0, OB_CARD_TIMER_SECONDS);
    }

    u32 OnShowGame(FrParam wparam) {
        const FrHandle frame = Frame();
        const u32 game = u32(wparam);
        const MsCliMatchFields* f = game ? ObGameN().find(game) : nullptr;
        if (game && !f)
            LogPrintfA(2, "ObGameCard: game %u vanished", game);
        // Holds 0 for a game that has vanished, which also keeps OnTimer from setting the timer
        // again.
        m_game = f ? game : 0;
        // Relies on the child ids running without a gap from OB_CARD_TEAM1 to OB_CARD_PICTURE.
        for (u32 id = OB_CARD_TEAM1; id <= OB_CARD_PICTURE; ++id)
            if (const FrHandle c = Child(frame, id))
                FrFrameShow(c, f ? 1 : 0);
        if (!f) {
            FrFrameKillTimer(frame, 0);
            return 0;
        }
        // The record's minutes are only the starting value; from here the card counts on by itself
        // from m_stamp.
        m_minutes = std::min(f->value2, kMaxMinutes);
        m_stamp = ObGameN().nowMs();
        ShowTime();
        FrFrameSetTimer(frame, 0, OB_CARD_TIMER_SECONDS);
        const MsCliMatchFields record = *f;  // window code below may change the table
        const u32 teams = record.teamCount;
        for (u32 slot = 0; slot < MSCLI_MATCH_TEAMS; ++slot) {
            // With one team, slot 0 shows it and slot 1 gets null, shown as the no-team text. A
            // count other than 1 or 2 gives null for both slots.
            const MsCliMatchTeam* team = (teams == 1 || teams == 2) && slot < teams ? &record.teams[slot] : nullptr;
            Team(slot, team);
            if (!FrFrameIsValid(frame))
                return 0;
        }
        const ConstMissionRecord* mission = Mission(record.value1);
        if (!mission)
            LogPrintfA(2, "ObGameCard: map %u is not in the map table", record.value1);
        // For an unknown map the name is emptied and the picture reset, so nothing of the previous
        // game stays visible.
        if (const FrHandle t = Child(frame, OB_CARD_MISSION)) {
            if (mission)
                CtlTextSetText(t, TextEncodeId(mission->name));
            else
                CtlTextSetPlainText(t, u"");
        }
        if (const FrHandle p = Child(frame, OB_CARD_PICTURE))
            FrFrameSend(p, UI_MISSION_IMAGE_MSG_SET, mission ? record.value1 : UI_MISSION_IMAGE_NONE, 0);
        return 0;
    }

    u32 OnMinutes(FrParam lparam) {
        *reinterpret_cast<u32*>(lparam) = m_minutes;
        return 1;
    }

    static constexpr u32 kMinutesQuery = 0x7FFFF001;
    static constexpr UiCtlMsgEntry<Card> kMessages[] = {
        UiCtlAnswer(OB_CARD_MSG_SHOW, &Card::OnShowGame),
        UiCtlAnswer(kMinutesQuery, &Card::OnMinutes, UI_CTL_LPARAM),
    };

private:
    void ShowTime() {
        if (const FrHandle t = Child(Frame(), OB_CARD_TIME))
            CtlTextSetText(t, TextEncodeIdArgs(OB_TEXT_TIME, {TextArgCoded(TEXT_ARG_CODED_FIRST,
                                                                           ConstTimeFormatDuration(m_minutes * 60))}));
    }

    void Team(u32 slot, const MsCliMatchTeam* team) {
        const FrHandle frame = Frame();
        if (const FrHandle name = Child(frame, slot ? OB_CARD_TEAM2 : OB_CARD_TEAM1)) {
            CtlTextSetText(name, team ? TeamName(*team) : TextEncodeId(OB_TEXT_NO_TEAM));
            Colour(name, team && team->value ? ConstTeamColorLight(team->value) : kWhite);
        }
        if (const FrHandle tabard = Child(frame, slot ? OB_CARD_TABARD2 : OB_CARD_TABARD1)) {
            // Must stay alive until the send is done, as record only points to it.
            u32 data[7] = {};
            UiTabardRecord record{kNoTeamColour, nullptr};
            // Three cases: with flagB the tabard gets the colour and all seven values, with only a
            // colour it gets no data, and otherwise it keeps kNoTeamColour. The five values fill
            // data 0 to 4, value16 goes to 5 and value8 to 6.
            if (team && team->flagB) {
                std::copy(team->values, team->values + 5, data);
                data[5] = team->value16;
                data[6] = team->value8;
                record = {team->value, data};
            } else if (team && team->value) {
                record = {team->value, nullptr};
            }
            FrFrameSend(tabard, UI_TABARD_MSG_SET, FrParam(&record), 0);
        }
    }

    u32 m_game = 0;
    u32 m_minutes = 0;
    // Clock time up to which m_minutes has been counted.
    u32 m_stamp = 0;
};

// ---------------------------------------------------------------- row

class Entry : public UiCtlBase {
public:
    void OnAttach(FrParam wparam) override {
        const FrHandle frame = Frame();
        const auto* game = reinterpret_cast<const ObGame*>(CreationParam(wparam));
        if (!game || !game->f) {
            LogPrintfA(2, "ObGameEntry: no game record");
            return;
        }
        // A copy, because creating child frames can run code that changes the table behind the
        // pointer.
        const MsCliMatchFields f = *game->f;
        // Events 1 to 24 get an extra text line and their own form.
        const bool special = f.value4 >= 1 && f.value4 <= 24;
        if (special) {
            const FrHandle t = FrFrameCreate(frame, kTextStyle, OB_ENTRY_EVENT, CtlTextProc,
                                             FrParam(TextEncodeId(EventName(f.value4))), u"TxtEvent");
            if (!FrFrameIsValid(frame))
                return;
            if (t && FrFrameIsValid(t))
                FrFrameSetFont(t, kSmallFont);
        }
        const FrHandle title = FrFrameCreate(frame, special ? kTextStyle : kPlainTitleStyle, OB_ENTRY_TITLE,
                                             CtlTextProc, FrParam(Title(f)), u"TxtTitle");
        if (!FrFrameIsValid(frame))
            return;
        if (title && FrFrameIsValid(title))
            FrFrameSend(title, CTL_TEXT_MSG_SET_FLAGS, kCentred, 0);
        const u32 icon = ObGameIcon(f.value1, f.value4);
        // Without a matching icon or a loaded icon list, the row simply has no icon child.
        if (icon != OB_NO_ICON && s_icons) {
            const CtlImageRef ref{s_icons, i32(icon)};
            FrFrameCreate(frame, 0, OB_ENTRY_ICON, CtlImageListProc, FrParam(&ref), u"Icon");
            if (!FrFrameIsValid(frame))
                return;
        }
        const FrHandle highlight = FrFrameCreate(frame, 0, OB_ENTRY_SELECT, GmCtlSelectionProc, 0, u"Select");
        if (!FrFrameIsValid(frame))
            return;
        if (highlight && FrFrameIsValid(highlight))
            FrFrameSetLayer(highlight, -2);
        FrFrameApplyForm(frame, special ? u"ObGameEntry-SpecialEvent" : u"ObGameEntry");
        // Gives the title its starting colour; otherwise it would be set only at the first
        // selection change.
        if (FrFrameIsValid(frame))
            SetSelected(false);
    }

    void OnMouseDown(FrParam wparam) override {
        const auto* m = reinterpret_cast<const FrMouseMsg*>(wparam);
        if (!m || m->button != 0 || !m->held)
            return;
        // Bit 0 of doubleClick turns the click into an activation. Either way the row does not
        // mark itself but waits for the selected message.
        FrFrameNotifyParent(Frame(), (m->doubleClick & 1) ? kEntryNoteActivate : kEntryNoteSelect, 0, 0);
    }

    void OnHover(FrParam) override {
        if (const FrHandle h = Child(Frame(), OB_ENTRY_SELECT))
            FrFrameSend(h, GM_SELECTION_MSG_HOVERED, FrFrameIsHovered(Frame()) ? 1 : 0, 0);
    }

    u32 OnDeselect(FrParam) {
        SetSelected(false);
        return 0;
    }
    u32 OnSelect(FrParam) {
        SetSelected(true);
        return 0;
    }

    static constexpr UiCtlMsgEntry<Entry> kMessages[] = {
        UiCtlAnswer(CTL_FRAMELIST_ITEM_DESELECTED, &Entry::OnDeselect),
        UiCtlAnswer(CTL_FRAMELIST_ITEM_SELECTED, &Entry::OnSelect),
    };

private:
    static const TextWord* Title(const MsCliMatchFields& f) {
        // One team is paired with the no-team text; with two, both names appear. Other counts give
        // the invalid text, so no team entry is read for them.
        if (f.teamCount == 1)
            return TextEncodeIdArgs(OB_TEXT_TITLE, {TextArgCoded(TEXT_ARG_CODED_FIRST, TeamName(f.teams[0])),
                                                    TextArgCoded(TEXT_ARG_CODED_FIRST + 1,
                                                                 TextEncodeId(OB_TEXT_NO_TEAM))});
        if (f.teamCount == 2)
            return TextEncodeIdArgs(OB_TEXT_TITLE, {TextArgCoded(TEXT_ARG_CODED_FIRST, TeamName(f.teams[0])),
                                                    TextArgCoded(TEXT_ARG_CODED_FIRST + 1, TeamName(f.teams[1]))});
        return TextEncodeId(OB_TEXT_INVALID);
    }

    void SetSelected(bool on) {
        const FrHandle frame = Frame();
        Colour(Child(frame, OB_ENTRY_TITLE), on ? kSelectedColour : kWhite);
        if (const FrHandle h = Child(frame, OB_ENTRY_SELECT))
            FrFrameSend(h, GM_SELECTION_MSG_SELECTED, on ? 1 : 0, 0);
    }
};

}  // namespace

const ObGameNeighbours* ObGameDefaultNeighbours() {
    return &kDefaults;
}

void ObGameSetNeighbours(const ObGameNeighbours* n) {
    g_n = n ? n : &kDefaults;
}

const ObGameNeighbours& ObGameN() {
    return *g_n;
}

// Kind 0 is split by event: 0 gives 10, 1 to 24 give 0 and higher ones give 12. Other kinds use
// the table, for example kind 7 gives 6, and kinds from 10 on give 13.
u32 ObGameCategoryOf(u32 kind, u32 event) {
    if (kind == 0)
        return event == 0 ? 10 : event <= 24 ? 0 : 12;
    return kind < 10 ? kCategoryOfKind[kind] : 13;
}

// Categories 0 to 8 map to preference flags 27 to 35. The answer 0 means that there is none, and
// callers test for it before reading or writing.
u32 ObGameCategoryFlag(u32 category) {
    // Category 9 (kind 6) has no flag of its own: like 10-13 it always opens.
    return category < kFlaggedCategories ? kFirstCategoryFlag + category : 0;
}

// Category 0 holds games of many events, so it has one fixed title; 10 to 12 are named after the
// event, with a numbered text if it has no name; the rest go by kind.
const TextWord* ObGameHeaderText(u32 category, u32 kind, u32 event) {
    if (category == 0)
        return TextEncodeId(kKindText);
    if (category >= 10 && category <= 12) {
        const TextId name = EventName(event);
        if (name != CONST_TEXT_NONE)
            return TextEncodeId(name);
        return TextEncodeIdArgs(OB_TEXT_UNNAMED_EVENT, {TextArgNum(TEXT_ARG_NUM_FIRST, event)});
    }
    if (kind < 10)
        return TextEncodeId(ConstObserveText(kind));
    return TextEncodeId(OB_TEXT_INVALID);
}

// The event decides first: 1 to 3 give 22 to 24, 4 to 12 give their own number, 13 and 14 give 29
// and 28. For other events the map decides, and the order of its tests matters, since the map type
// wins over the map number and valueD.
u32 ObGameIcon(u32 map, u32 event) {
    switch (event) {
    case 0: break;
    case 1: return 22;
    case 2: return 23;
    case 3: return 24;
    case 13: return 29;
    case 14: return 28;
    default:
        if (event >= 4 && event <= 12)
            return event;
        break;
    }
    const ConstMissionRecord* m = Mission(map);
    if (!m)
        return OB_NO_ICON;
    if (m->mapType == 3)
        return 0;
    if (m->mapType == 16)
        return 30;
    if (map == 75)
        return 3;
    // A valueD of 7 or more gives icon 2, 1 to 6 give icon 1, and less gives none.
    if (m->valueD >= 7)
        return 2;
    return m->valueD >= 1 ? 1 : OB_NO_ICON;
}

FrHandle ObGameListCategories(FrHandle list) {
    return list && FrFrameIsValid(list) ? ViewList(list) : 0;
}

// The card answers 1 when it has written the minutes; for a dead handle the result is false and
// out stays as it was.
bool ObGameCardMinutes(FrHandle card, u32* out) {
    return card && FrFrameIsValid(card) && FrFrameSend(card, Card::kMinutesQuery, 0, FrParam(out)) != 0;
}

u32 ObGameListProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<List>(msg, wparam, lparam);
}

u32 ObGameCategoryProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<Category>(msg, wparam, lparam);
}

u32 ObGameCardProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<Card>(msg, wparam, lparam);
}

// Handles the class messages here since they concern all rows and no single instance; the rest
// goes to Entry.
u32 ObGameEntryProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_REGISTER: {
        ASSERT_MSG(!s_icons, "ObGameEntry: icon list made twice");
        char16_t name[FILE_NAME_CHARS];
        FileIdToName(OB_ICON_FILE, name);
        // The 31 cells cover the icon numbers 0 to 30 that ObGameIcon can answer.
        s_icons = FrImageListCreateFromFile(19, 7, 0, 24, 24, 256, 128, name, kIconCells);
        return 0;
    }
    case FR_MSG_CLASS_UNREGISTER:
        HandleCloseSafe(s_icons);
        // Cleared so that the next registration passes its assertion and rows do not use a closed
        // list.
        s_icons = nullptr;
        return 0;
    default: return UiCtlInstanceProc<Entry>(msg, wparam, lparam);
    }
}
