// The friends window, its list, status header, sections and entries.
#include "Ui/Game/GmFriends.h"

#include <cstring>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Str.h"
#include "Client/Char/ChCliPlayer.h"
#include "Client/Chat/FriendApi.h"
#include "Client/Mission/MsCli.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrKey.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Frame/FrSystem.h"
#include "Net/Login/Gc.h"
#include "Text/ConstTables.h"
#include "Text/TextCoded.h"
#include "Text/TextNameCheck.h"
#include "Ui/Controls/UiCtlEdit.h"
#include "Ui/Controls/UiCtlList.h"
#include "Ui/Controls/UiCtlPage.h"
#include "Ui/Controls/UiCtlSmall.h"
#include "Ui/Controls/UiReauth.h"
#include "Ui/Game/GmCharAction.h"
#include "Ui/Game/GmViewEvents6.h"

// One bit per section, bit 0 for section 0; a set bit means open. It lives outside the window, so
// the sections keep their state when the window is closed and opened again.
u32 GmFriendsExpanded = GM_FRIENDS_ALL_EXPANDED;

namespace {

struct SectionDef {
    // title is a text id; flags choose the entry actions, the clickable name and the add line;
    // relation is what a name typed in the section is filed under.
    u32 title, flags, relation;
};
// Indexed by the number GmFriendsEntryGroup returns, so the order must match it. Sections 0 and 1
// share relation 1 and are told apart there by status.
constexpr SectionDef kSections[GM_FRIENDS_SECTIONS] = {
    {486, 0x2D, 1}, {487, 0x0C, 1}, {488, 0x52, 2}, {59771, 0x0B, 3}, {59772, 0x0B, 4},
};
constexpr u32 kActionBits = 0x1F;
constexpr u32 kNameClickable = 0x01;
constexpr u32 kStatusRows = 4;
constexpr u32 kRowText[kStatusRows] = {494, 491, 492, 493};
// The status each row of the drop list stands for. kStatusRowOf is its inverse and has to change
// with it: row 1 is status 3, and kStatusRowOf[3] is 1.
constexpr u32 kRowStatus[kStatusRows] = {1, 3, 2, 0};
constexpr u32 kStatusRowOf[kStatusRows] = {3, 0, 2, 1};  // by own status
constexpr u32 kColourOnline = 0xFFFFEAB8u, kColourOffline = 0xFFA0A0A0u, kColourOther = 0xFFF0F0F0u,
              kColourHover = 0xFFFFF5DFu, kColourStatus = 0xFFF0F0F0u, kColourOwnName = 0xFFFFEAB8u;
constexpr u32 kTextStyle = 0x28000, kTextInertStyle = 0x28002, kTextFlags = 16, kOwnNameFont = 8;
constexpr u32 kEditStyle = 0x24B800, kSectionListStyle = 0x300, kViewStyle = 0x8080, kContentStyle = 0x80;
// The item ids of the two add lines index this table, so they must stay below 3.
constexpr u32 kAddHint[3] = {0, 497, 498};  // by item id
constexpr u32 kNameText = 489, kNameOnlyText = 8, kMapText = 2067, kStatusLabel = 490;
constexpr u32 kNameUnits = 20;

u32 s_windows = 0;

// The record of a slot, or null when the table does not hold it.
FriendRecord* Record(u32 slot) {
    // Each lookup walks the table from the start; FriendTableNext moves the cursor on until it
    // returns null.
    u32 cursor = 0;
    while (FriendRecord* r = FriendTableNext(&cursor))
        if (r->slot == slot)
            return r;
    return nullptr;
}

// Accepts a null frame, so a child lookup can be passed straight in, as the hover case does.
void SetColour(FrHandle text, u32 colour) {
    if (text)
        FrFrameSend(text, CTL_TEXT_MSG_SET_COLOUR, FrParam(&colour), 0);
}

// ---- entries

struct EntryParam {
    // Read while the entry attaches. The struct itself is on the sender's stack, so an entry must
    // not keep a pointer to it.
    const FriendRecord* record;
    u32 section;
};
struct Entry {
    // Holds the slot and not the record, so an action looks the record up afresh, and a copy of
    // the name, so sorting does not depend on the table.
    u32 slot = 0, section = 0;
    char16_t name[kNameUnits] = {};
};
enum : u32 { ENTRY_MSG_NAME = 64 };  // lparam: const char16_t**

u32 NameColour(u32 section) {
    return section == 0 ? kColourOnline : section == 1 ? kColourOffline : kColourOther;
}

const TextWord* NameLine(const FriendRecord& r, u32 section) {
    // Sections 1 and 2 show the bare name; the others add the map and a differing display name.
    // With name A and display name B, text 489 gets both; with two equal names, text 8 gets just
    // the one.
    const bool full = section != 1 && section != 2;
    const TextWord* text = full && r.displayName[0] && StrCmpW(r.displayName, r.name) != 0
                               ? TextEncodeIdArgs(kNameText, {TextArgStr(7, r.name), TextArgStr(8, r.displayName)})
                               : TextEncodeIdArgs(kNameOnlyText, {TextArgStr(7, r.name)});
    // The map id comes from the login server.
    if (full && r.mapId && r.mapId < CONST_MISSION_COUNT)
        if (const u32 map = ConstMissionGet(r.mapId)->name)
            text = TextAppendIdArgs(text, kMapText, {TextArgStr(7, u""), TextArgCoded(11, TextEncodeId(map))});
    return text;
}

// 0 means no word, and EntryBuild then creates no status child.
u32 StatusWord(u32 status) {
    return status == 2 ? 496 : status == 3 ? 495 : 0;
}

// The children are found again by id: 0 the action button, 1 the name, 2 the status if there is
// one. The frame is checked between the steps, as creating a child may end the entry.
void EntryBuild(FrHandle frame, Entry* e, const FriendRecord& r) {
    const u32 flags = kSections[e->section].flags;
    const GmCharActionParam action{flags & kActionBits, r.displayName};
    FrFrameCreate(frame, 0, 0, GmCharActionButtonProc, FrParam(&action), nullptr);
    if (!FrFrameIsValid(frame))
        return;
    // Bit 0x01 is set in 0x2D and 0x0B, so names in sections 0, 3 and 4 are clickable; 0x0C and
    // 0x52 lack it, so those in 1 and 2 are inert.
    const u32 style = (flags & kNameClickable) ? kTextStyle : kTextInertStyle;
    if (const FrHandle name = FrFrameCreate(frame, style, 1, CtlTextProc, FrParam(NameLine(r, e->section)), nullptr)) {
        FrFrameSend(name, CTL_TEXT_MSG_SET_FLAGS, kTextFlags, 0);
        SetColour(name, NameColour(e->section));
    }
    if (const u32 word = StatusWord(r.status); word && FrFrameIsValid(frame))
        if (const FrHandle status = FrFrameCreate(frame, kTextStyle, 2, CtlTextProc, FrParam(TextEncodeId(word)), nullptr))
            SetColour(status, kColourStatus);
}

// A null child yields a zero size, so an absent part takes no room.
FrSize Preferred(FrHandle child, float w, float h) {
    FrSize s{};
    if (child)
        FrFrameMeasure(&s, child, FrSize{w, h});
    return s;
}

// Button and status get their preferred widths at the two ends, and the name is stretched between
// them. At a width of 200 with a button of 20 and a status of 50, the name has 130.
void EntryLayout(FrHandle frame, const FrSizeRecord* size) {
    const float w = size->clientWidth, h = size->clientHeight;
    const FrHandle button = FrFrameGetChild(frame, 0), status = FrFrameGetChild(frame, 2);
    const float left = Preferred(button, w, h).width;
    const float right = status ? Preferred(status, w, h).width : 0;
    if (button) {
        const FrLayoutBlock at{FR_ANCHOR_LEFT | FR_ANCHOR_BOTTOM | FR_ANCHOR_TOP, 0, 0, left, 0};
        FrFrameSetLayout(button, &at);
    }
    if (status) {
        const FrLayoutBlock at{FR_ANCHOR_RIGHT | FR_ANCHOR_BOTTOM | FR_ANCHOR_TOP, right, 0, 0, 0};
        FrFrameSetLayout(status, &at);
    }
    if (const FrHandle name = FrFrameGetChild(frame, 1)) {
        const FrLayoutBlock at{FR_ANCHOR_LEFT | FR_ANCHOR_RIGHT | FR_ANCHOR_BOTTOM | FR_ANCHOR_TOP, left, 0, right, 0};
        FrFrameSetLayout(name, &at);
    }
}

// Non-zero when `a` comes after `b`.
u32 CompareNames(FrHandle a, FrHandle b) {
    // A comparator gets just the two handles, so the names are asked for by message; the empty
    // defaults keep the compare valid if a frame does not answer. Case is ignored, and equal names
    // give 0, so neither comes after the other.
    const char16_t* na = u"";
    const char16_t* nb = u"";
    FrFrameSend(a, ENTRY_MSG_NAME, 0, FrParam(&na));
    FrFrameSend(b, ENTRY_MSG_NAME, 0, FrParam(&nb));
    return StrCmpIW(na, nb) > 0;
}

// ---- sections

struct Section {
    u32 number = 0;
    bool allowed = true;   // below the limit
    bool pending = false;  // a typed name waits for its reply
};

FrHandle SectionList(FrHandle section) {
    return FrFrameGetChild(section, 0);
}

FrHandle SectionItem(FrHandle section, u32 id) {
    const FrHandle list = SectionList(section);
    return list ? CtlFrameListGetItem(list, id) : 0;
}

// The line needs all three: the section's flag, room below the limit and no name under way.
bool AddLineWanted(const Section& s, u32 id) {
    const u32 flag = id == GM_FRIENDS_SECTION_ADD_FRIEND ? GM_FRIENDS_FLAG_ADD_FRIEND : GM_FRIENDS_FLAG_ADD_IGNORE;
    return (kSections[s.number].flags & flag) && s.allowed && !s.pending;
}

// Brings the visible items into line with the section's state. It has to run after a change to the
// open bit, the limit, the pending mark or the entries, as nothing else updates them.
void SectionApply(FrHandle frame, const Section& s) {
    const FrHandle list = SectionList(frame);
    if (!list)
        return;
    const bool open = (GmFriendsExpanded >> s.number) & 1;
    bool addShown = false;
    for (u32 id : {GM_FRIENDS_SECTION_ADD_FRIEND, GM_FRIENDS_SECTION_ADD_IGNORE}) {
        if (!CtlFrameListGetItem(list, id))
            continue;
        const bool wanted = AddLineWanted(s, id);
        // A wanted line counts even in a closed section. Otherwise closing a section that has the
        // line but no entries would disable the whole frame, and the header that reopens it with
        // it.
        addShown = addShown || wanted;
        CtlFrameListShowItem(list, id, wanted && open);
    }
    CtlFrameListShowItem(list, GM_FRIENDS_SECTION_ENTRIES, open);
    const FrHandle entries = CtlFrameListGetItem(list, GM_FRIENDS_SECTION_ENTRIES);
    FrFrameEnable(frame, (entries && !CtlFrameListIsEmpty(entries)) || addShown);
}

void ClearAddLines(FrHandle frame) {
    for (u32 id : {GM_FRIENDS_SECTION_ADD_FRIEND, GM_FRIENDS_SECTION_ADD_IGNORE})
        if (const FrHandle edit = SectionItem(frame, id)) {
            // Focus is dropped just from an edit that has it, so focus elsewhere in the program is
            // left alone.
            if (FrFrameHasFocus(edit))
                FrFrameSetFocus(0);
            FrFrameSend(edit, CTL_EDIT_MSG_SET_TEXT, FrParam(u""), 0);
        }
}

void SectionBuild(FrHandle frame, Section* s) {
    const FrHandle list = FrFrameCreate(frame, kSectionListStyle, 0, CtlFrameListProc, 0, nullptr);
    if (!list || !FrFrameIsValid(frame))
        return;
    const SectionDef& def = kSections[s->number];
    const CtlFrameListItem header{0, GM_FRIENDS_SECTION_HEADER, UiCtlGroupHeaderProc, FrParam(TextEncodeId(def.title))};
    if (const FrHandle h = CtlFrameListAddItem(list, &header))
        FrFrameSend(h, UI_GROUP_MSG_SET_OPEN, (GmFriendsExpanded >> s->number) & 1, 0);
    // An edit is created just for the flag the section has; SectionApply and ClearAddLines skip
    // the ids that are not there.
    for (u32 id : {GM_FRIENDS_SECTION_ADD_FRIEND, GM_FRIENDS_SECTION_ADD_IGNORE}) {
        const u32 flag = id == GM_FRIENDS_SECTION_ADD_FRIEND ? GM_FRIENDS_FLAG_ADD_FRIEND : GM_FRIENDS_FLAG_ADD_IGNORE;
        if (!(def.flags & flag))
            continue;
        const CtlFrameListItem line{kEditStyle, id, UiCtlEditProc, 0};
        if (const FrHandle edit = CtlFrameListAddItem(list, &line)) {
            FrFrameSend(edit, CTL_EDIT_MSG_SET_CAPACITY, kNameUnits, 0);
            FrFrameSend(edit, CTL_EDIT_MSG_SET_PLACEHOLDER, FrParam(TextEncodeId(kAddHint[id])), 0);
        }
    }
    // The comparator is set while the list is still empty, so it is in place before the first
    // entry comes.
    const CtlFrameListItem entries{0, GM_FRIENDS_SECTION_ENTRIES, CtlFrameListProc, 0};
    if (const FrHandle e = CtlFrameListAddItem(list, &entries))
        CtlFrameListSetComparator(e, CompareNames);
    SectionApply(frame, *s);
}

void OnTyped(FrHandle frame, Section* s, FrHandle edit) {
    char16_t name[kNameUnits] = {};
    // Needs GM_FRIENDS_TYPED_CHARS to stay below kNameUnits, the size of the buffer, for the text
    // and its terminator to fit.
    FrFrameSend(edit, CTL_EDIT_MSG_GET_TEXT, GM_FRIENDS_TYPED_CHARS + 1, FrParam(name));
    name[GM_FRIENDS_TYPED_CHARS] = 0;
    // Normalising can leave nothing, which is why the empty check comes after it and not before.
    GmNameNormalize(name);
    if (!name[0])
        return;
    // Set before the parent is told, because the reply may come during that call. Set afterwards,
    // it would hide the add line with no reply left to bring it back.
    s->pending = true;
    SectionApply(frame, *s);
    // The name lies on this function's stack, so the parent has to use it before the notification
    // returns.
    if (FrFrameIsValid(frame))
        FrFrameNotifyParent(frame, 6, FrParam(name), 0);
}

// slot is the entry's item id; action is what its button chose, or 0 for a click on the name.
// Actions 2 and 4 both remove the record, and unknown ones do nothing.
void OnEntryAction(u32 slot, u32 action) {
    FriendRecord* r = Record(slot);
    ASSERT_MSG(r, "friends list: an entry the friend table does not hold");
    if (!r)
        return;
    switch (action) {
    case 0: {
        // Receivers get the address of this local pointer, so it is good for the length of the
        // broadcast.
        const char16_t* name = r->displayName;
        FrMsgBroadcast(GM_EVENT_PRIVATE_MESSAGE, FrParam(&name), 0);
        break;
    }
    case 1: FriendMove(slot, FRIEND_KIND_FRIEND); break;
    case 2:
    case 4: FriendRemove(slot); break;
    case 3: FriendMove(slot, FRIEND_KIND_IGNORED); break;
    default: break;
    }
}

void SectionNote(FrHandle frame, Section* s, const CtlFrameListNote* note) {
    if (note->id == GM_FRIENDS_SECTION_HEADER && note->code == UI_GROUP_TOGGLED) {
        const u32 bit = 1u << s->number;
        // first carries the new open state. Section 2 owns bit 4, which is set or cleared without
        // touching the others.
        GmFriendsExpanded = note->first ? (GmFriendsExpanded | bit) : (GmFriendsExpanded & ~bit);
        SectionApply(frame, *s);
    } else if (note->id == GM_FRIENDS_SECTION_ADD_FRIEND || note->id == GM_FRIENDS_SECTION_ADD_IGNORE) {
        if (note->code == CTL_EDIT_ENTER) {
            OnTyped(frame, s, note->item);
        } else if (note->code == CTL_EDIT_ESCAPE) {
            // Escape throws the typed text away and leaves the edit; Tab below leaves it with the
            // text kept.
            FrFrameSend(note->item, CTL_EDIT_MSG_SET_TEXT, FrParam(u""), 0);
            FrFrameSetFocus(0);
        } else if (note->code == CTL_EDIT_TAB) {
            FrFrameSetFocus(0);
        }
    } else if (note->id == GM_FRIENDS_SECTION_ENTRIES && note->code == CTL_FRAMELIST_ITEM_NOTE && note->first) {
        // An entry's note arrives wrapped: the entries list reports an item note whose first
        // points at a second note, with the slot as its id and the action as its first.
        const auto* inner = reinterpret_cast<const CtlFrameListNote*>(note->first);
        if (inner->code == 6)
            OnEntryAction(inner->id, u32(inner->first));
    }
}

// ---- list

FrHandle Content(FrHandle list) {
    // The items sit in the view's content frame, not directly under the list, so the view is asked
    // for it. Without a view the result is 0.
    const FrHandle view = FrFrameGetChild(list, 0);
    FrHandle content = 0;
    if (view)
        FrFrameSend(view, CTL_VIEW_MSG_GET_CONTENT, 0, FrParam(&content));
    return content;
}

FrHandle SectionFrame(FrHandle list, u32 section) {
    const FrHandle content = Content(list);
    const FrHandle f = content ? CtlFrameListGetItem(content, GM_FRIENDS_ITEM_FIRST_SECTION + section) : 0;
    ASSERT_MSG(f, "friends list: a missing section");
    return f;
}

void Place(FrHandle list, const FriendRecord* r) {
    const u32 section = GmFriendsEntryGroup(r->kind, r->status);
    // A record whose relation has no section is left out of the window.
    if (section == GM_FRIENDS_NO_SECTION)
        return;
    if (const FrHandle f = SectionFrame(list, section))
        FrFrameSend(f, GM_FRIENDS_MSG_ADD_ENTRY, FrParam(r), 0);
}

void ForSections(FrHandle list, u32 msg, FrParam wparam) {
    // The list is checked before each section, as the message just handled may have ended it.
    for (u32 k = 0; k < GM_FRIENDS_SECTIONS && FrFrameIsValid(list); ++k)
        if (const FrHandle f = SectionFrame(list, k))
            FrFrameSend(f, msg, wparam, 0);
}

void UpdateLimits(FrHandle list) {
    // Sections 0 and 2 are told whether there is room. At exactly the maximum the count is no
    // longer below it, and the add line goes.
    if (const FrHandle f = SectionFrame(list, 0))
        FrFrameSend(f, GM_FRIENDS_MSG_LIMIT, FriendTableKindCount(FRIEND_KIND_FRIEND) < GM_FRIENDS_MAX_FRIENDS, 0);
    if (const FrHandle f = SectionFrame(list, 2))
        FrFrameSend(f, GM_FRIENDS_MSG_LIMIT, FriendTableKindCount(FRIEND_KIND_IGNORED) < GM_FRIENDS_MAX_IGNORED, 0);
}

void ListBuild(FrHandle frame) {
    const CtlViewContent content{kContentStyle, CtlFrameListProc, 0};
    const FrHandle view = FrFrameCreate(frame, kViewStyle, 0, UiCtlViewProc, FrParam(&content), nullptr);
    const FrHandle items = view && FrFrameIsValid(frame) ? Content(frame) : 0;
    if (!items)
        return;
    const CtlFrameListItem status{0, GM_FRIENDS_ITEM_STATUS, GmFriendsStatusProc, 0};
    CtlFrameListAddItem(items, &status);
    // The sections must exist before the records are placed, since Place looks them up. A section
    // reads its number through &k while it is created, so the loop variable can serve for all of
    // them.
    for (u32 k = 0; k < GM_FRIENDS_SECTIONS && FrFrameIsValid(items); ++k) {
        const CtlFrameListItem section{0, GM_FRIENDS_ITEM_FIRST_SECTION + k, GmFriendsSectionProc, FrParam(&k)};
        CtlFrameListAddItem(items, &section);
    }
    u32 cursor = 0;
    while (const FriendRecord* r = FriendTableNext(&cursor))
        Place(frame, r);
    FrFrameSubscribe(frame, FR_MSG_APP_EVENT);
    UpdateLimits(frame);
    for (u32 id : {FRIEND_EVENT_ADDED, FRIEND_EVENT_FAILED, FRIEND_EVENT_REMOVED, FRIEND_EVENT_CHANGED})
        FrFrameSubscribe(frame, id);
}

void OnTypedName(u32 section, const char16_t* name) {
    ASSERT_MSG(section < GM_FRIENDS_SECTIONS, "friends list: a section without a relation");
    if (section >= GM_FRIENDS_SECTIONS || !name || !name[0])
        return;
    const u32 relation = kSections[section].relation;
    // A name already in the table is moved, not added, so typing an ignored name in the friends
    // section turns that record into a friend and makes no second one.
    if (FriendRecord* r = FriendFindByName(name))
        FriendMove(r->slot, relation);
    else
        FriendAdd(name, name, relation);
}

// The list is child 0 and the other content child 1, and just one of them exists at a time.
void CreateContent(FrHandle frame, u32 loggedIn) {
    if (loggedIn)
        FrFrameCreate(frame, 0x80, 0, GmFriendsListProc, 0, nullptr);
    else
        FrFrameCreate(frame, 0x80, 1, UiReauthProc, 0, nullptr);
}

// Tested first in the window procedures here, which then answer 0 before they read the frame or
// the instance.
bool IsClassMessage(const FrMessage* msg) {
    return msg->id == FR_MSG_CLASS_QUERY || msg->id == FR_MSG_CLASS_REGISTER || msg->id == FR_MSG_CLASS_UNREGISTER;
}

}  // namespace

// Status matters for friends alone: offline and unknown go to section 1, other statuses to section
// 0.
u32 GmFriendsEntryGroup(u32 relation, u32 status) {
    switch (relation) {
    case FRIEND_KIND_FRIEND: return status == FRIEND_STATUS_OFFLINE || status == FRIEND_STATUS_UNKNOWN ? 1 : 0;
    case FRIEND_KIND_IGNORED: return 2;
    case FRIEND_KIND_LOCAL_3: return 3;
    case FRIEND_KIND_LOCAL_4: return 4;
    default: return GM_FRIENDS_NO_SECTION;
    }
}

// Like the two functions below, answers 0 for a section out of range instead of reading past the
// table.
u32 GmFriendsGroupFlags(u32 section) {
    return section < GM_FRIENDS_SECTIONS ? kSections[section].flags : 0;
}
u32 GmFriendsGroupTitle(u32 section) {
    return section < GM_FRIENDS_SECTIONS ? kSections[section].title : 0;
}
u32 GmFriendsGroupRelation(u32 section) {
    return section < GM_FRIENDS_SECTIONS ? kSections[section].relation : 0;
}

// Without a child the wanted size stays as the caller set it.
void FrDesiredSizeOfFirstChild(FrHandle frame, const FrMeasureRecord* measure) {
    if (!measure || !measure->wanted)
        return;
    if (const FrHandle child = FrFrameGetChild(frame, 0))
        FrFrameMeasure(measure->wanted, child, FrSize{measure->offeredWidth, measure->offeredHeight});
}

u32 GmFriendsProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (IsClassMessage(msg))
        return 0;
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_ATTACH:
        ASSERT_MSG(s_windows == 0, "friends window: a second one");
        ++s_windows;
        CreateContent(frame, GcIsLoggedIn());
        if (FrFrameIsValid(frame))
            FrFrameSubscribe(frame, FR_MSG_APP_EVENT);
        return 0;
    case FR_MSG_DETACH:
        ASSERT_MSG(s_windows == 1, "friends window: unbalanced close");
        // At a count of 0 a plain decrement would wrap round to the largest u32, and the next
        // attach would then fail its check.
        s_windows = s_windows ? s_windows - 1 : 0;
        break;
    case FR_MSG_APP_EVENT: {
        const auto* e = reinterpret_cast<const FrAppEventRecord*>(wparam);
        // The size check covers the 4 bytes copied below; memcpy makes no demand on their
        // alignment.
        if (!e || e->code != GC_EVENT_LOGGED_IN || e->size < 4 || !e->extra)
            break;
        u32 state = 0;
        std::memcpy(&state, e->extra, 4);
        // The old content goes first, whichever of the two it was, and the state in the event
        // alone decides what replaces it.
        FrFrameDestroyChildren(frame);
        if (FrFrameIsValid(frame))
            CreateContent(frame, state);
        return 0;
    }
    default: break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

u32 GmFriendsListProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (IsClassMessage(msg))
        return 0;
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_ATTACH: ListBuild(frame); return 0;
    case FR_MSG_CHILD_NOTIFY: {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        if (!n || n->senderId != 0 || n->code != CTL_FRAMELIST_ITEM_NOTE || !n->first)
            break;
        const auto* note = reinterpret_cast<const CtlFrameListNote*>(n->first);
        // Code 6 from a section is a typed name. Taking GM_FRIENDS_ITEM_FIRST_SECTION off the item
        // id gives the section number back.
        if (note->code == 6 && note->id >= GM_FRIENDS_ITEM_FIRST_SECTION &&
            note->id < GM_FRIENDS_ITEM_FIRST_SECTION + GM_FRIENDS_SECTIONS)
            OnTypedName(note->id - GM_FRIENDS_ITEM_FIRST_SECTION, reinterpret_cast<const char16_t*>(note->first));
        return 0;
    }
    case FRIEND_EVENT_ADDED:
        if (const auto* e = reinterpret_cast<const FriendAddedEvent*>(wparam); e && e->record)
            Place(frame, e->record);
        UpdateLimits(frame);
        ForSections(frame, GM_FRIENDS_MSG_RESET_ADD, 1);
        return 0;
    // The 0 brings the add line back but keeps the typed name, so it can be corrected and sent
    // again.
    case FRIEND_EVENT_FAILED: ForSections(frame, GM_FRIENDS_MSG_RESET_ADD, 0); return 0;
    case FRIEND_EVENT_REMOVED:
        // The event carries just the slot, so it goes to each section; those without such an item
        // remove nothing.
        if (const auto* slot = reinterpret_cast<const u32*>(wparam))
            ForSections(frame, GM_FRIENDS_MSG_REMOVE, *slot);
        UpdateLimits(frame);
        ForSections(frame, GM_FRIENDS_MSG_RESET_ADD, 1);
        return 0;
    case FRIEND_EVENT_CHANGED:
        if (const auto* e = reinterpret_cast<const FriendChangedEvent*>(wparam); e && e->record) {
            // The changed record no longer tells which section showed it, so the entry is taken
            // out wherever it is and then built anew. This also refreshes its text and keeps a
            // slot from being listed twice.
            ForSections(frame, GM_FRIENDS_MSG_REMOVE, e->record->slot);
            if (FrFrameIsValid(frame))
                Place(frame, e->record);
        }
        UpdateLimits(frame);
        ForSections(frame, GM_FRIENDS_MSG_RESET_ADD, 1);
        return 0;
    default: break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

u32 GmFriendsStatusProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (IsClassMessage(msg))
        return 0;
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_ATTACH: {
        // Outside a map there is no own player number, and no name.
        const TextWord* ownName = MsCliGetContext() ? ChCliGetPlayerName(MsCliGetPlayerNumber()) : nullptr;
        if (const FrHandle name = FrFrameCreate(frame, kTextStyle, 0, CtlTextProc, FrParam(ownName), u"CharName")) {
            FrFrameSend(name, CTL_TEXT_MSG_SET_FLAGS, kTextFlags, 0);
            FrFrameSetFont(name, kOwnNameFont);
            SetColour(name, kColourOwnName);
        }
        if (FrFrameIsValid(frame))
            FrFrameCreate(frame, kTextStyle, 1, CtlTextProc, FrParam(TextEncodeId(kStatusLabel)), u"StatusLabel");
        const FrHandle rows = FrFrameIsValid(frame) ? FrFrameCreate(frame, 0, 2, UiCtlDropListProc, 0, u"StatusList") : 0;
        if (!rows || !FrFrameIsValid(frame))
            return 0;
        for (u32 i = 0; i < kStatusRows; ++i) {
            const CtlDropListItem item{TextEncodeId(kRowText[i]), kRowStatus[i]};
            FrFrameSend(rows, CTL_DROP_MSG_ADD, FrParam(&item), 0);
        }
        // The instance slot holds a flag here and no object, so detach has nothing to free. It
        // must be cleared after the opening selection, or the user's own choices would be ignored
        // as well.
        const u32 own = FriendGetOwnStatus();
        *msg->instance = reinterpret_cast<void*>(1);  // the opening selection sends nothing
        // An own status outside the table is shown as status 0, which is row 3.
        FrFrameSend(rows, CTL_DROP_MSG_SELECT, own < kStatusRows ? kStatusRowOf[own] : kStatusRowOf[0], 0);
        if (!FrFrameIsValid(frame))
            return 0;
        *msg->instance = nullptr;
        FrFrameApplyForm(frame, u"FriendsListStatus");
        return 0;
    }
    case FR_MSG_CHILD_NOTIFY: {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        // first is the chosen row, and kRowStatus turns it into a status: row 1 sets status 3. The
        // bound keeps the index inside the table.
        if (n && n->senderId == 2 && n->code == CTL_DROP_SELECTED && !*msg->instance && n->first < kStatusRows)
            FriendSetOwnStatus(kRowStatus[n->first]);
        if (n && n->senderId == 2)
            return 0;
        break;
    }
    case FR_MSG_MEASURE: {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        if (m && m->wanted) {
            // The height is the name's plus the drop list's; the label adds nothing to it.
            const FrSize row = Preferred(FrFrameGetChild(frame, 2), m->offeredWidth, m->offeredHeight);
            const FrSize name = Preferred(FrFrameGetChild(frame, 0), m->offeredWidth, m->offeredHeight);
            *m->wanted = FrSize{m->offeredWidth, name.height + row.height};
        }
        return 0;
    }
    default: break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

u32 GmFriendsSectionProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (IsClassMessage(msg))
        return 0;
    const FrHandle frame = msg->frame;
    auto* s = msg->instance ? static_cast<Section*>(*msg->instance) : nullptr;
    switch (msg->id) {
    case FR_MSG_ATTACH: {
        // wparam leads to the creation parameter, which is itself a pointer to the number. A bad
        // number leaves the instance null, and the cases below check for that.
        const auto* number = reinterpret_cast<const u32*>(*reinterpret_cast<const FrParam*>(wparam));
        ASSERT_MSG(number && *number < GM_FRIENDS_SECTIONS, "friends list: no such section");
        if (!number || *number >= GM_FRIENDS_SECTIONS)
            return 0;
        s = new Section;
        s->number = *number;
        *msg->instance = s;
        SectionBuild(frame, s);
        return 0;
    }
    case FR_MSG_DETACH:
        delete s;
        *msg->instance = nullptr;
        break;
    case FR_MSG_CHILD_NOTIFY: {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        if (s && n && n->senderId == 0 && n->code == CTL_FRAMELIST_ITEM_NOTE && n->first) {
            SectionNote(frame, s, reinterpret_cast<const CtlFrameListNote*>(n->first));
            return 0;
        }
        break;
    }
    case GM_FRIENDS_MSG_ADD_ENTRY: {
        const auto* r = reinterpret_cast<const FriendRecord*>(wparam);
        const FrHandle entries = SectionItem(frame, GM_FRIENDS_SECTION_ENTRIES);
        ASSERT_MSG(entries, "friends list: a missing entry list");
        if (!s || !r || !entries)
            return 0;
        // The entry copies what it needs from p while it attaches. The slot becomes the item id,
        // which is how removal and entry actions find the entry later.
        const EntryParam p{r, s->number};
        const CtlFrameListItem item{0, r->slot, GmFriendsEntryProc, FrParam(&p)};
        CtlFrameListAddItem(entries, &item);
        if (FrFrameIsValid(frame))
            SectionApply(frame, *s);
        return 0;
    }
    case GM_FRIENDS_MSG_LIMIT:
        if (s) {
            s->allowed = wparam != 0;
            SectionApply(frame, *s);
        }
        return 0;
    case GM_FRIENDS_MSG_REMOVE:
        if (const FrHandle entries = SectionItem(frame, GM_FRIENDS_SECTION_ENTRIES); s && entries) {
            if (CtlFrameListGetItem(entries, u32(wparam)))
                FrFrameSend(entries, CTL_FRAMELIST_MSG_REMOVE, wparam, 0);
            if (FrFrameIsValid(frame))
                SectionApply(frame, *s);
        }
        return 0;
    case GM_FRIENDS_MSG_RESET_ADD:
        if (s) {
            // The pending mark goes in both cases, the text just when wparam is non-zero.
            // SectionApply runs last, so that it sees the mark cleared and shows the line again.
            s->pending = false;
            if (wparam)
                ClearAddLines(frame);
            if (FrFrameIsValid(frame))
                SectionApply(frame, *s);
        }
        return 0;
    case FR_MSG_RESIZED:
        // Anchored on four sides with no offsets, the list fills the section.
        if (const FrHandle list = SectionList(frame)) {
            const FrLayoutBlock fill{FR_ANCHOR_LEFT | FR_ANCHOR_BOTTOM | FR_ANCHOR_RIGHT | FR_ANCHOR_TOP, 0, 0, 0, 0};
            FrFrameSetLayout(list, &fill);
        }
        return 0;
    case FR_MSG_MEASURE: FrDesiredSizeOfFirstChild(frame, reinterpret_cast<const FrMeasureRecord*>(wparam)); return 0;
    default: break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

u32 GmFriendsEntryProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (IsClassMessage(msg))
        return 0;
    const FrHandle frame = msg->frame;
    auto* e = msg->instance ? static_cast<Entry*>(*msg->instance) : nullptr;
    switch (msg->id) {
    case FR_MSG_ATTACH: {
        const auto* p = reinterpret_cast<const EntryParam*>(*reinterpret_cast<const FrParam*>(wparam));
        if (!p || !p->record || p->section >= GM_FRIENDS_SECTIONS)
            return 0;
        e = new Entry;
        e->slot = p->record->slot;
        e->section = p->section;
        StrCopyW(e->name, p->record->name, kNameUnits);
        *msg->instance = e;
        EntryBuild(frame, e, *p->record);
        return 0;
    }
    case FR_MSG_DETACH:
        delete e;
        *msg->instance = nullptr;
        break;
    case ENTRY_MSG_NAME:
        // The pointer leads into the entry itself and is good until the entry detaches.
        if (lparam)
            *reinterpret_cast<const char16_t**>(lparam) = e ? e->name : u"";
        return 0;
    case FR_MSG_MARGINS:
        if (lparam)
            *reinterpret_cast<FrRect*>(lparam) = FrRect{0, 1, 0, 1};
        return 0;
    case FR_MSG_MOUSE_DOWN: {
        const auto* m = reinterpret_cast<const FrMouseMsg*>(wparam);
        // A click on a clickable name sends 0, which OnEntryAction takes as the private message.
        if (e && m && m->button == 0 && (kSections[e->section].flags & kNameClickable))
            FrFrameNotifyParent(frame, 6, 0, 0);
        return 0;
    }
    case FR_MSG_HOVER:
        // Child 1 is the name; when the mouse leaves, it gets its section's colour back.
        if (e)
            SetColour(FrFrameGetChild(frame, 1), wparam ? kColourHover : NameColour(e->section));
        return 0;
    case FR_MSG_CHILD_NOTIFY: {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        if (n && n->senderId == 0 && n->code == GM_CHAR_ACTION_CHOSEN) {
            // The choice goes up under code 6 like a click on the name, so the section handles
            // both in one form.
            FrFrameNotifyParent(frame, 6, n->first, 0);
            return 0;
        }
        break;
    }
    case FR_MSG_RESIZED:
        if (wparam)
            EntryLayout(frame, reinterpret_cast<const FrSizeRecord*>(wparam));
        return 0;
    case FR_MSG_MEASURE: {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        // An entry takes the width it is offered, and the action button alone sets its height.
        if (m && m->wanted)
            *m->wanted = FrSize{m->offeredWidth, Preferred(FrFrameGetChild(frame, 0), m->offeredWidth, m->offeredHeight).height};
        return 0;
    }
    default: break;
    }
    return CtlPassOn(msg, wparam, lparam);
}
