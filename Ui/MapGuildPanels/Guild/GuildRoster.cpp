// The roster page, its member list and the rank groups.
#include "Ui/MapGuildPanels/Guild/GuildRoster.h"

#include <iterator>
#include <vector>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Time.h"
#include "Client/Guild/GuCli.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrText.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlPage.h"
#include "Ui/Controls/UiCtlSmall.h"
#include "Ui/Controls/UiCtlText.h"
#include "Ui/Controls/UiTabard.h"
#include "Ui/MapGuildPanels/Guild/GuildContext.h"
#include "Ui/MapGuildPanels/Guild/GuildInvite.h"
#include "Ui/MapGuildPanels/Guild/GuildInviteEdit.h"
#include "Ui/MapGuildPanels/Guild/GuildOps.h"

namespace guildroster {

constexpr u32 kViewStyle = 0x8000, kTabardStyle = 0x1800, kHeaderStyle = 0x300, kBoxStyle = 0x300;
constexpr u32 kEntriesStyle = 0x200, kNoticeStyle = 0x300, kNoticeFlags = 16;
constexpr i32 kTabardLayer = -1;
constexpr u32 kGuest = 1, kInvitee = 2, kLeader = 5, kOfficerRank = 4;
// kNoKind is the inviteKind that means no invite box; the kinds that do make one here are 1 and 2.
constexpr u32 kNoKind = 3, kStatusHall = 40;
constexpr float kIndent = 16.0f;
constexpr u32 kEvents[] = {GUCLI_EVENT_MEMBER_ADDED, GUCLI_EVENT_MEMBER_REMOVED, GUCLI_EVENT_MEMBER_UPDATED,
                           GUCLI_EVENT_RANK, GUCLI_EVENT_GUILD_FULL};
// A group's notifications: an entry was chosen (7, then 9 with its member id).
constexpr u32 kSelectMe = 7, kEntryChosen = 9;

const GuCliMember* Record(FrParam w) { return reinterpret_cast<const GuCliMember*>(w); }

// Entries sort by their members; one whose record is gone stays where it is.
u32 EntryAfter(FrHandle a, FrHandle b) {
    const GuildOps& o = GuildOpsInUse();
    // An entry's frame id is the member slot that AddQuiet gave it, which is also the key for
    // looking up the record.
    const GuCliMember* ma = o.member(FrFrameGetId(a));
    const GuCliMember* mb = o.member(FrFrameGetId(b));
    return ma && mb && GuildMemberComesAfter(*ma, *mb, o.nowMs()) ? 1 : 0;
}

// The user data compared here is the place that MakeGroup stores, not the rank itself, because the
// display order differs from the rank order.
u32 GroupAfter(FrHandle a, FrHandle b) { return FrFrameGetUserData(a) > FrFrameGetUserData(b) ? 1 : 0; }

// Takes a snapshot of the handles, so that callers can remove items while they loop. A handle in
// the snapshot may have died by the time it is reached, which is why the loops that send messages
// test FrFrameIsValid first.
std::vector<FrHandle> Items(FrHandle list) {
    std::vector<FrHandle> out;
    FrHandle item = 0;
    u32 id = 0;
    if (list)
        CtlFrameListGetRelative(list, CTL_FRAMELIST_FIRST, 0, &item, &id);
    while (item) {
        out.push_back(item);
        FrHandle next = 0;
        // The walk steps from id to id: the current id goes in by value and the next one comes
        // back in the same variable. The walk ends when no next handle is written.
        CtlFrameListGetRelative(list, CTL_FRAMELIST_AFTER, id, &next, &id);
        item = next;
    }
    return out;
}

// One rank's group: a header, the entries, and for guests and invitees a notice and an invite box.
// It keeps its own member and online counts for the header, so whatever adds, removes or changes
// an entry must also go through Count.
class Category : public UiCtlBase {
public:
    void OnAttach(FrParam w) override {
        m_rank = u32(w ? *reinterpret_cast<const FrParam*>(w) : 0);
        const FrHandle f = Frame();
        // A set bit means collapsed, so an empty mask opens the groups. For rank 3 the bit is 8.
        const bool open = !(GuildContextGet()->collapsedMemberCategories & Bit());
        if (const FrHandle h = FrFrameCreate(f, kHeaderStyle, GUILD_MCAT_HEADER, UiCtlGroupHeaderProc,
                                             FrParam(Header()), nullptr);
            h && FrFrameIsValid(h))
            FrFrameSend(h, UI_GROUP_MSG_SET_OPEN, open ? 1 : 0, 0);
        // Creating a child and sending it messages runs other procedures, which may destroy this
        // frame; hence the handle is tested again after such steps.
        if (!FrFrameIsValid(f))
            return;
        if (const FrHandle l = FrFrameCreate(f, kEntriesStyle, GUILD_MCAT_ENTRIES, CtlFrameListSelectProc, 0, nullptr);
            l && FrFrameIsValid(l)) {
            FrFrameSetMouseMask(l, 0, ~0u);
            CtlFrameListSetComparator(l, EntryAfter);
        }
        if (!FrFrameIsValid(f))
            return;
        // Only these two ranks can have a notice or a box, and both depend on the own rank and the
        // guild status, so only they listen for those events. The direct call sets up the first
        // state without waiting for an event.
        if (m_rank == kGuest || m_rank == kInvitee) {
            FrFrameSubscribe(f, GUCLI_EVENT_RANK);
            FrFrameSubscribe(f, GUCLI_EVENT_STATUS);
            Extras(0);
        }
        if (FrFrameIsValid(f))
            ShowOpen(open);
    }

    void OnChildNotify(FrParam w) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(w);
        if (!n)
            return;
        const FrHandle f = Frame();
        if (n->senderId == GUILD_MCAT_HEADER && n->code == UI_GROUP_TOGGLED) {
            u32& mask = GuildContextGet()->collapsedMemberCategories;
            // The state is kept in the shared context rather than in the group, so a group that is
            // dropped and made again comes back as the user left it. Closing rank 4 sets bit 16,
            // opening it clears that bit.
            mask = n->first ? (mask & ~Bit()) : (mask | Bit());
            ShowOpen(n->first != 0);
        } else if (n->senderId == GUILD_MCAT_ENTRIES && n->code == CTL_FRAMELIST_SELECTED) {
            FrFrameNotifyParent(f, kSelectMe, 0, 0);
            // The parent may react to the first notification by destroying this frame, so the
            // second, which carries the member id, is sent only if the frame survived.
            if (FrFrameIsValid(f))
                FrFrameNotifyParent(f, kEntryChosen, n->first, 0);
        }
    }

    void OnMeasure(FrParam w) override {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(w);
        if (!m || !m->wanted)
            return;
        *m->wanted = {m->offeredWidth, Layout(m->offeredWidth, false)};
    }
    void OnResized(FrParam w) override {
        if (const auto* s = reinterpret_cast<const FrSizeRecord*>(w))
            Layout(s->clientWidth, true, s->clientHeight);
    }

    // Brings the box and notice in line with what GuildMemberCategoryExtras now allows. It can run
    // any number of times: what already fits is left in place, and only the differences are
    // created or destroyed.
    void Extras(FrParam) {
        const GuildOps& o = GuildOpsInUse();
        const GuildCategoryExtras x = GuildMemberCategoryExtras(m_rank, o.ownRank(), o.status(0), o.observing());
        const FrHandle f = Frame();
        const FrHandle box = FrFrameGetChild(f, GUILD_MCAT_INVITE);
        // The box's user data remembers the kind it was made for. A box of the same kind survives
        // with its contents; one of another kind is destroyed here and made anew below.
        if (box && (x.inviteKind == kNoKind || FrFrameGetUserData(box) != x.inviteKind))
            FrFrameDestroy(box);
        if (!FrFrameIsValid(f))
            return;
        if (x.inviteKind != kNoKind && !FrFrameGetChild(f, GUILD_MCAT_INVITE)) {
            if (const FrHandle b = FrFrameCreate(f, kBoxStyle, GUILD_MCAT_INVITE, GuildInviteEditProc, x.inviteKind, nullptr);
                b && FrFrameIsValid(b))
                FrFrameSetUserData(b, x.inviteKind);
        }
        if (!FrFrameIsValid(f))
            return;
        FrHandle notice = FrFrameGetChild(f, GUILD_MCAT_NOTICE);
        if (!x.notice) {
            if (notice)
                FrFrameDestroy(notice);
        } else {
            if (!notice) {
                notice = FrFrameCreate(f, kNoticeStyle, GUILD_MCAT_NOTICE, CtlTextMlProc, 0, nullptr);
                if (notice && FrFrameIsValid(notice))
                    FrFrameSend(notice, CTLTEXTML_MSG_STYLE_FLAGS, kNoticeFlags, 0);
            }
            if (notice && FrFrameIsValid(notice))
                FrFrameSend(notice, CTLTEXTML_MSG_SET_TEXT, FrParam(TextEncodeId(x.notice)), 0);
        }
        if (FrFrameIsValid(f)) {
            // A box or notice made just now knows nothing of a collapsed group, so the header's
            // state is applied to the children again.
            ShowOpen(Open());
            FrFrameQueueLayout(f);
        }
    }

    u32 ClearSelection(FrParam) {
        if (const FrHandle l = Entries())
            FrFrameSend(l, CTL_FRAMELIST_MSG_CLEAR_SELECTION, 0, 0);
        return 0;
    }
    // MemberList asks this before it drops a group, so the answer rests on m_count and not on a
    // walk over the entries.
    u32 IsEmpty(FrParam) { return m_count == 0 ? 1 : 0; }
    u32 Add(FrParam w) {
        AddQuiet(w);
        return RefreshHeader(0);
    }
    // Adds without touching the header, so that filling the list does not rebuild the title for
    // each member; the caller sends GUILD_MCAT_HEADER_REFRESH afterwards. Returns 0 whether or not
    // an entry was added.
    u32 AddQuiet(FrParam w) {
        const GuCliMember* m = Record(w);
        ASSERT_MSG(m, "GuildMemberCategory: a member without its record");
        const FrHandle l = Entries();
        if (!l)
            return 0;
        const CtlFrameListItem item{0, m->slot, GuildMemberProc, FrParam(m)};
        CtlFrameListAddItem(l, &item);
        // The entry is put in order by a resort of its own, through EntryAfter, once it exists and
        // its id can be looked up.
        if (FrFrameIsValid(l))
            CtlFrameListResortItem(l, m->slot);
        Count(1, m->valueX ? 1 : 0);
        return 0;
    }
    u32 RefreshHeader(FrParam) {
        if (const FrHandle h = FrFrameGetChild(Frame(), GUILD_MCAT_HEADER))
            FrFrameSend(h, UI_GROUP_MSG_SET_TITLE, FrParam(Header()), 0);
        return 0;
    }
    // Returns 1 only when this group held the member, which is how MemberList finds the right
    // group without knowing the member's old rank.
    u32 Remove(FrParam w) {
        const u32 id = u32(w);
        const FrHandle l = Entries();
        const FrHandle e = l ? CtlFrameListGetItem(l, id) : 0;
        if (!e)
            return 0;
        // This has to be asked while the entry still exists. The answer decides whether the online
        // count drops along with the member count.
        const u32 online = FrFrameSend(e, GUILD_MEMBER_MSG_ONLINE, 0, 0);
        FrFrameSend(l, CTL_FRAMELIST_MSG_REMOVE, id, 0);
        Count(-1, online ? -1 : 0);
        RefreshHeader(0);
        return 1;
    }
    // Returns 0 when the member has no entry here or its record now names another rank. MemberList
    // takes that as the sign to move the member between groups.
    u32 Update(FrParam w) {
        const GuCliMember* m = Record(w);
        ASSERT_MSG(m, "GuildMemberCategory: a member without its record");
        const FrHandle l = Entries();
        const FrHandle e = l ? CtlFrameListGetItem(l, m->slot) : 0;
        if (!e || m->rank != m_rank)
            return 0;
        // The old state first, so that the online count follows the change.
        const u32 before = FrFrameSend(e, GUILD_MEMBER_MSG_ONLINE, 0, 0);
        FrFrameSend(e, GUILD_MEMBER_MSG_SHOW, w, 0);
        if (FrFrameIsValid(l))
            CtlFrameListResortItem(l, m->slot);
        // The member count stays and the online count moves by the difference: a member who was
        // online and now has valueX 0 gives 0 - 1 = -1, so 3 online become 2.
        Count(0, i32(m->valueX ? 1 : 0) - i32(before ? 1 : 0));
        RefreshHeader(0);
        return 1;
    }
    // Returns the member id it selected, or 0 when the group has no entries.
    u32 SelectFirst(FrParam) {
        const FrHandle l = Entries();
        u32 id = 0;
        FrHandle first = 0;
        if (l)
            CtlFrameListGetRelative(l, CTL_FRAMELIST_FIRST, 0, &first, &id);
        if (!first)
            return 0;
        CtlFrameListSelect(l, id);
        return id;
    }
    u32 Time(FrParam w) {
        for (const FrHandle e : Items(Entries()))
            if (FrFrameIsValid(e))
                FrFrameSend(e, GUILD_MEMBER_MSG_TIME, w, 0);
        return 0;
    }
    // The parameter points to room for two u32 values, which receive the member count and then the
    // online count. With a null pointer nothing is written.
    u32 Counts(FrParam w) {
        if (auto* out = reinterpret_cast<u32*>(w)) {
            out[0] = m_count;
            out[1] = m_online;
        }
        return 0;
    }

    static constexpr UiCtlMsgEntry<Category> kMessages[] = {
        UiCtlAnswer(GUILD_MCAT_CLEAR_SELECTION, &Category::ClearSelection),
        UiCtlAnswer(GUILD_MCAT_IS_EMPTY, &Category::IsEmpty),
        UiCtlAnswer(GUILD_MCAT_ADD, &Category::Add),
        UiCtlAnswer(GUILD_MCAT_ADD_QUIET, &Category::AddQuiet),
        UiCtlAnswer(GUILD_MCAT_HEADER_REFRESH, &Category::RefreshHeader),
        UiCtlAnswer(GUILD_MCAT_REMOVE, &Category::Remove),
        UiCtlAnswer(GUILD_MCAT_UPDATE, &Category::Update),
        UiCtlAnswer(GUILD_MCAT_SELECT_FIRST, &Category::SelectFirst),
        UiCtlAnswer(GUILD_MCAT_TIME, &Category::Time),
        UiCtlAnswer(GUILD_MCAT_COUNTS, &Category::Counts),
        UiCtlObserve(GUCLI_EVENT_RANK, &Category::Extras),
        UiCtlObserve(GUCLI_EVENT_STATUS, &Category::Extras),
    };

private:
    // Shifting a 32-bit value by 32 or more is undefined, so such ranks get no bit. Their groups
    // start open, and toggling them leaves the mask unchanged.
    u32 Bit() const { return m_rank < 32 ? 1u << m_rank : 0; }
    FrHandle Entries() const { return FrFrameGetChild(Frame(), GUILD_MCAT_ENTRIES); }
    const TextWord* Header() const { return GuildMemberCategoryHeader(m_rank, m_count, m_online); }
    bool Open() const {
        // The header writes its answer through the pointer; without a header the preset 1 stands
        // and the group counts as open.
        u32 open = 1;
        if (const FrHandle h = FrFrameGetChild(Frame(), GUILD_MCAT_HEADER))
            FrFrameSend(h, UI_GROUP_MSG_IS_OPEN, FrParam(&open), 0);
        return open != 0;
    }
    // Our FrFrameShow is the enabled state: children 1 to 3 only while open.
    void ShowOpen(bool open) {
        for (const u32 id : {GUILD_MCAT_INVITE, GUILD_MCAT_ENTRIES, GUILD_MCAT_NOTICE})
            if (const FrHandle c = FrFrameGetChild(Frame(), id))
                FrFrameShow(c, open ? 1 : 0);
        if (FrFrameIsValid(Frame()))
            FrFrameQueueLayout(Frame());
    }
    // Keeps 0 <= online <= count. The sums are made in signed 64 bits so that taking 1 from 0
    // shows up as -1 and trips the assertion, where u32 arithmetic would wrap to a huge count.
    void Count(i32 entries, i32 online) {
        const i64 count = i64(m_count) + entries, on = i64(m_online) + online;
        if (count < 0 || on < 0 || on > count)
            AssertFatal("member counts", "GuildMemberCategory", __LINE__);
        m_count = u32(count);
        m_online = u32(on);
    }

    // Header one line, then notice and box under it, then the entries; 16
    // units cut from the left. Returns the height used.
    float Layout(float width, bool place, float height = 0) {
        // With a line height of 20 and a width of 200, the header takes 20 and the gap 10. A
        // notice that measures 40 at width 184 then ends at 70, and entries of 100 bring the total
        // to 170.
        const FrHandle f = Frame();
        const float line = FrFrameGetFontHeight(f);
        float y = 0;
        auto put = [&](u32 id, float x) {
            const FrHandle c = FrFrameGetChild(f, id);
            // Children hidden by a collapsed group take no room, so a closed group shrinks to its
            // header. The header is laid out whether shown or not.
            if (!c || (id != GUILD_MCAT_HEADER && !FrFrameIsShown(c)))
                return;
            FrSize s{};
            FrFrameMeasure(&s, c, {width - x, 0});
            const float h = id == GUILD_MCAT_HEADER ? line : s.height;
            if (place)
                FrFrameSetRect(c, {x, height - y - h}, {width - x, h});
            y += h;
        };
        put(GUILD_MCAT_HEADER, 0);
        // The half line of space sets the notice and box off from the header, so it is added only
        // when one of them exists and the group is open.
        const bool extras = FrFrameGetChild(f, GUILD_MCAT_NOTICE) || FrFrameGetChild(f, GUILD_MCAT_INVITE);
        if (extras && Open())
            y += line / 2;
        put(GUILD_MCAT_NOTICE, kIndent);
        put(GUILD_MCAT_INVITE, kIndent);
        put(GUILD_MCAT_ENTRIES, kIndent);
        return y;
    }

    u32 m_rank = 0, m_count = 0, m_online = 0;
};

// A scrolling view around a list of groups, at most one for each rank, with the rank as the item
// id. Groups are made when a member first needs them and dropped when empty, and the list sees to
// it that only one entry is selected across them.
class MemberList : public UiCtlBase {
public:
    // The view fills the list.
    void OnResized(FrParam w) override {
        if (const auto* s = reinterpret_cast<const FrSizeRecord*>(w))
            if (const FrHandle v = FrFrameGetChild(Frame(), 0))
                FrFrameSetRect(v, {0, 0}, {s->clientWidth, s->clientHeight});
    }
    void OnAttach(FrParam) override {
        const FrHandle f = Frame();
        const CtlViewContent content{0, CtlFrameListSelectProc, 0};
        if (const FrHandle v = FrFrameCreate(f, kViewStyle, 0, UiCtlViewProc, FrParam(&content), nullptr);
            v && FrFrameIsValid(v)) {
            if (const FrHandle l = CtlViewGetContent(v))
                CtlFrameListSetComparator(l, GroupAfter);
            if (FrFrameIsValid(v))
                FrFramePushProc(v, UiCtlBackgroundProc, 0);
        }
    }

    void OnChildNotify(FrParam w) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(w);
        // The inner list wraps what its items send: the code says that an item spoke, and first
        // points to the note with the group's rank as id, the group's own code and the member id.
        if (!n || n->code != CTL_FRAMELIST_ITEM_NOTE || !n->first)
            return;
        const auto* note = reinterpret_cast<const CtlFrameListNote*>(n->first);
        if (note->code != kEntryChosen)
            return;
        // One selection over all groups.
        for (const FrHandle g : Items(Groups()))
            if (FrFrameIsValid(g) && FrFrameGetId(g) != note->id)
                FrFrameSend(g, GUILD_MCAT_CLEAR_SELECTION, 0, 0);
        // Stored before the parent hears of it. The parent gets code 7 with the member id, and the
        // same code with 0 when the selected member leaves the list.
        m_selected = u32(note->first);
        if (FrFrameIsValid(Frame()))
            FrFrameNotifyParent(Frame(), 7, m_selected, 0);
    }

    u32 Add(FrParam w) { return Insert(w, GUILD_MCAT_ADD); }
    // Used for the first fill. Headers must follow it, or the group titles keep showing the counts
    // they were made with.
    u32 Fill(FrParam w) { return Insert(w, GUILD_MCAT_ADD_QUIET); }
    u32 Headers(FrParam) {
        for (const FrHandle g : Items(Groups()))
            if (FrFrameIsValid(g))
                FrFrameSend(g, GUILD_MCAT_HEADER_REFRESH, 0, 0);
        return 0;
    }
    // The caller has only the member's id, so the groups are asked one after another until one
    // answers that it held the entry. If none did, nothing happens and nobody is notified.
    u32 Remove(FrParam w) {
        const u32 id = u32(w);
        for (const FrHandle g : Items(Groups())) {
            if (!FrFrameIsValid(g) || !FrFrameSend(g, GUILD_MCAT_REMOVE, id, 0))
                continue;
            const FrHandle f = Frame();
            if (m_selected == id) {
                m_selected = 0;
                FrFrameNotifyParent(f, 7, 0, 0);
                // The parent's handler may have destroyed this list, and the steps below still use
                // it.
                if (!FrFrameIsValid(f))
                    return 0;
            }
            // Done last, since dropping the group destroys the frame that the steps above were
            // using.
            DropIfEmpty(g);
            break;
        }
        return 0;
    }
    u32 Update(FrParam w) {
        const GuCliMember* m = Record(w);
        ASSERT_MSG(m, "GuildRoster: a member change without its record");
        const FrHandle g = Group(m, false);
        // For a member going from rank 3 to 4, the lookup finds group 4 or none, and the update
        // fails because the entry sits in group 3. Remove then takes it from there and Add puts it
        // in group 4, making the group if needed. A member not listed at all is simply added. If
        // the moved member was selected, the selection is lost and the parent is told so.
        if (g && FrFrameSend(g, GUILD_MCAT_UPDATE, w, 0))
            return 0;
        // Its rank changed: out of the old group, into the new one.
        Remove(m->slot);
        if (FrFrameIsValid(Frame()))
            Add(w);
        return 0;
    }
    // The groups go as well as the members. The parent is not notified of the lost selection, and
    // m_keep stays as it was without the kept groups being made again here.
    u32 Clear(FrParam) {
        m_selected = 0;
        if (const FrHandle l = Groups())
            FrFrameSend(l, CTL_FRAMELIST_MSG_CLEAR, 0, 0);
        return 0;
    }
    // With a nonzero parameter the guest and invitee groups exist even without members, so that
    // their invite boxes have a place. With 0 they are dropped only if empty; a group with members
    // stays.
    u32 Keep(FrParam w) {
        m_keep = w != 0;
        for (const u32 rank : {kGuest, kInvitee}) {
            const FrHandle g = CtlFrameListGetItem(Groups(), rank);
            if (m_keep && !g)
                MakeGroup(rank);
            else if (!m_keep && g)
                DropIfEmpty(g);
            if (!FrFrameIsValid(Frame()))
                return 0;
        }
        return 0;
    }
    // Asks the entry lists themselves instead of trusting the remembered id, and refreshes
    // m_selected from the answer. The result is 0 when no group has a selection.
    u32 Selection(FrParam) {
        m_selected = 0;
        for (const FrHandle g : Items(Groups())) {
            const FrHandle entries = GuildMemberCategoryEntries(g);
            u32 id = 0;
            if (entries && CtlFrameListGetSelection(entries, &id)) {
                m_selected = id;
                break;
            }
        }
        return m_selected;
    }
    u32 Time(FrParam) {
        // The clock is read once, so the groups work out their times from the same moment.
        const u32 now = GuildOpsInUse().nowMs();
        for (const FrHandle g : Items(Groups()))
            if (FrFrameIsValid(g))
                FrFrameSend(g, GUILD_MCAT_TIME, now, 0);
        return 0;
    }

    static constexpr UiCtlMsgEntry<MemberList> kMessages[] = {
        UiCtlAnswer(GUILD_MLIST_ADD, &MemberList::Add),           UiCtlAnswer(GUILD_MLIST_FILL, &MemberList::Fill),
        UiCtlAnswer(GUILD_MLIST_HEADERS, &MemberList::Headers),   UiCtlAnswer(GUILD_MLIST_REMOVE, &MemberList::Remove),
        UiCtlAnswer(GUILD_MLIST_UPDATE, &MemberList::Update),     UiCtlAnswer(GUILD_MLIST_CLEAR, &MemberList::Clear),
        UiCtlAnswer(GUILD_MLIST_KEEP, &MemberList::Keep),         UiCtlAnswer(GUILD_MLIST_SELECTION, &MemberList::Selection),
        UiCtlAnswer(GUILD_MLIST_TIME, &MemberList::Time),
    };

private:
    FrHandle Groups() const { return GuildMemberListGroups(Frame()); }
    u32 Insert(FrParam w, u32 msg) {
        const GuCliMember* m = Record(w);
        ASSERT_MSG(m, "GuildRoster: a member event without its record");
        // Listed already (an add for a held member): one entry per member.
        for (const FrHandle g : Items(Groups()))
            if (CtlFrameListGetItem(GuildMemberCategoryEntries(g), m->slot)) {
                // The entry may sit in a group other than the one the record's rank names now,
                // which is why the loop above searches them all. Removing it can also drop its old
                // group, so the snapshot is not used any further.
                Remove(m->slot);
                break;
            }
        if (!FrFrameIsValid(Frame()))
            return 0;
        if (const FrHandle g = Group(m, true))
            FrFrameSend(g, msg, w, 0);
        return 0;
    }
    // Makes the group with the rank both as its item id and as its creation parameter, from which
    // Category::OnAttach reads it. Returns 0 if the group was not made or did not survive.
    FrHandle MakeGroup(u32 rank) {
        const FrHandle l = Groups();
        if (!l)
            return 0;
        const CtlFrameListItem item{0, rank, GuildMemberCategoryProc, FrParam(rank)};
        const FrHandle g = CtlFrameListAddItem(l, &item);
        if (!g || !FrFrameIsValid(g))
            return 0;
        // The place can be stored only once the frame exists, after the list has already taken the
        // item in. The resort below is what moves the group to its proper position.
        FrFrameSetUserData(g, GuildMemberCategoryPlace(rank));
        CtlFrameListResortItem(l, rank);
        return FrFrameIsValid(g) ? g : 0;
    }
    // With make false this is a pure lookup, so an update cannot leave an empty group behind.
    FrHandle Group(const GuCliMember* m, bool make) {
        ASSERT_MSG(m, "GuildRoster: a member event without its record");
        const FrHandle l = Groups();
        if (!l)
            return 0;
        const FrHandle g = CtlFrameListGetItem(l, m->rank);
        return g ? g : make ? MakeGroup(m->rank) : 0;
    }
    void DropIfEmpty(FrHandle g) {
        const u32 rank = FrFrameGetId(g);
        // While m_keep is set, the guest and invitee groups stay when their last member goes.
        if (m_keep && (rank == kGuest || rank == kInvitee))
            return;
        if (FrFrameSend(g, GUILD_MCAT_IS_EMPTY, 0, 0))
            if (const FrHandle l = Groups())
                FrFrameSend(l, CTL_FRAMELIST_MSG_REMOVE, rank, 0);
    }

    // The slot of the selected member, with 0 meaning none.
    u32 m_selected = 0;
    bool m_keep = false;
};

// The page itself: it holds the member list and the guild's tabard, fills the list from the guild
// client, and afterwards passes that client's events on as list messages.
class Roster : public UiCtlBase {
public:
    void OnAttach(FrParam) override {
        const FrHandle f = Frame();
        FrFrameCreate(f, 0, GUILD_ROSTER_MEMBERS, GuildMemberListProc, 0, u"Members");
        if (!FrFrameIsValid(f))
            return;
        if (const FrHandle t = FrFrameCreate(f, kTabardStyle, GUILD_ROSTER_TABARD, UiTabardProc, 0, u"Tabard");
            t && FrFrameIsValid(t))
            FrFrameSetLayer(t, kTabardLayer);
        if (!FrFrameIsValid(f))
            return;
        // Applied after both children exist, so that the form can find them by the names they were
        // created with.
        FrFrameApplyForm(f, u"GuildRoster");
        const GuildOps& o = GuildOpsInUse();
        const FrHandle list = FrFrameGetChild(f, GUILD_ROSTER_MEMBERS);
        u32 position = 0;
        // The position is the walker's cursor: it starts at 0 and nextMember moves it on until it
        // returns null.
        while (const GuCliMember* m = o.nextMember(&position)) {
            if (!list || !FrFrameIsValid(list))
                return;
            FrFrameSend(list, GUILD_MLIST_FILL, FrParam(m), 0);
        }
        if (!list || !FrFrameIsValid(list))
            return;
        // One refresh for each group after the quiet fill: 100 members in 4 groups cost 4 title
        // updates instead of 100.
        FrFrameSend(list, GUILD_MLIST_HEADERS, 0, 0);
        Keep(0);
        if (!FrFrameIsValid(f))
            return;
        Cape();
        // Subscribed only after the fill and the first Keep and Cape, so no event reaches a page
        // that is half set up.
        for (const u32 e : kEvents)
            FrFrameSubscribe(f, e);
        FrFrameSetTimer(f, GUILD_ROSTER_TIMER, GUILD_ROSTER_TIMER_SECONDS);
    }

    void OnTimer(FrParam w) override {
        const auto* t = reinterpret_cast<const FrTimerMessage*>(w);
        if (!t || t->id != GUILD_ROSTER_TIMER)
            return;
        Send(GUILD_MLIST_TIME, 0);
        // The timer is set again on each tick, which keeps the offline times moving for as long as
        // the page exists.
        if (FrFrameIsValid(Frame()))
            FrFrameSetTimer(Frame(), GUILD_ROSTER_TIMER, GUILD_ROSTER_TIMER_SECONDS);
    }

    void Added(FrParam w) { Send(GUILD_MLIST_ADD, w); }
    void Removed(FrParam w) {
        // The first u32 of the event is the member's slot, the id under which its entry is listed.
        if (const auto* p = reinterpret_cast<const u32*>(w))
            Send(GUILD_MLIST_REMOVE, p[0]);
    }
    void Changed(FrParam w) {
        // The name is the record's first field, so its address is also the address of the member
        // record that the list's Update expects.
        if (const auto* e = reinterpret_cast<const GuCliMemberUpdateEvent*>(w))
            Send(GUILD_MLIST_UPDATE, FrParam(e->name));
    }
    void Keep(FrParam) {
        const GuildOps& o = GuildOpsInUse();
        // Officers and the leader keep the guest and invitee groups: rank 4 or 5 sends 1, rank 3
        // sends 0. While observing, 0 is sent whatever the rank. This runs again on each rank
        // event.
        Send(GUILD_MLIST_KEEP, !o.observing() && o.ownRank() >= kOfficerRank ? 1 : 0);
    }
    void GuildChanged(FrParam w) {
        const auto* e = reinterpret_cast<const GuCliGuildEvent*>(w);
        // The event names a guild by index and may concern another guild, while the tabard shows
        // the own guild's cape only.
        if (e && e->guild == GuildOpsInUse().ownIndex())
            Cape();
    }

    static constexpr UiCtlMsgEntry<Roster> kMessages[] = {
        UiCtlObserve(GUCLI_EVENT_MEMBER_ADDED, &Roster::Added),
        UiCtlObserve(GUCLI_EVENT_MEMBER_REMOVED, &Roster::Removed),
        UiCtlObserve(GUCLI_EVENT_MEMBER_UPDATED, &Roster::Changed),
        UiCtlObserve(GUCLI_EVENT_RANK, &Roster::Keep),
        UiCtlObserve(GUCLI_EVENT_GUILD_FULL, &Roster::GuildChanged),
    };

private:
    void Send(u32 msg, FrParam w) {
        if (const FrHandle l = FrFrameGetChild(Frame(), GUILD_ROSTER_MEMBERS))
            FrFrameSend(l, msg, w, 0);
    }
    void Cape() {
        const FrHandle t = FrFrameGetChild(Frame(), GUILD_ROSTER_TABARD);
        if (!t)
            return;
        const u32* cape = GuildOpsInUse().cape(0);
        const UiTabardRecord r{0, cape};
        // The record lives on the stack, so it is good only for the length of this call. It is
        // sent even when the cape is null, and the tabard is then switched off below.
        FrFrameSend(t, UI_TABARD_MSG_SET, FrParam(&r), 0);
        if (FrFrameIsValid(t))
            FrFrameShow(t, cape ? 1 : 0);
    }
};

}  // namespace guildroster

u32 GuildRosterProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<guildroster::Roster>(msg, wparam, lparam);
}

u32 GuildMemberListProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<guildroster::MemberList>(msg, wparam, lparam);
}

u32 GuildMemberCategoryProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<guildroster::Category>(msg, wparam, lparam);
}

// The view is child 0 of the member list, and the groups are in the view's content. A null list or
// a missing view gives 0.
FrHandle GuildMemberListGroups(FrHandle memberList) {
    const FrHandle v = memberList ? FrFrameGetChild(memberList, 0) : 0;
    return v ? CtlViewGetContent(v) : 0;
}

FrHandle GuildMemberCategoryEntries(FrHandle group) {
    return group ? FrFrameGetChild(group, GUILD_MCAT_ENTRIES) : 0;
}

// Turns a rank into its position from the top: leader, officers, rank 3, guests, invitees, then
// unknown ranks. Ranks 2, 5 and 1 map to 4, 0 and 3 and so are shown as 5, 1, 2.
u32 GuildMemberCategoryPlace(u32 rank) {
    switch (rank) {
    case 5: return 0;
    case 4: return 1;
    case 3: return 2;
    case 1: return 3;
    case 2: return 4;
    default: return 5;
    }
}

const TextWord* GuildMemberCategoryHeader(u32 rank, u32 count, u32 online) {
    using namespace guildroster;
    constexpr TextId kNames[] = {100267, 35881, 36692, 36696, 36699, 36697};
    // The table is indexed by rank, and ranks past its end share the text of rank 0.
    const TextId name = rank < std::size(kNames) ? kNames[rank] : 100267;
    // The leader's group and empty groups show the bare name. Guests get the total only, as the
    // guest text takes a single number. Other ranks get online before total, so 2 online out of 7
    // members are passed as 2, 7.
    if (rank == kLeader || count == 0)
        return TextEncodeId(name);
    if (rank == kGuest)
        return TextEncodeIdArgs(33692, {TextArgCoded(TEXT_ARG_CODED_FIRST, TextEncodeId(name)),
                                        TextArgNum(TEXT_ARG_NUM_FIRST, count)});
    return TextEncodeIdArgs(35880, {TextArgCoded(TEXT_ARG_CODED_FIRST, TextEncodeId(name)),
                                    TextArgNum(TEXT_ARG_NUM_FIRST, online), TextArgNum(TEXT_ARG_NUM_FIRST + 1, count)});
}

// Returns the notice's text id, where 0 means none, and the kind of the invite box. For observers
// and for ranks other than guest and invitee the result is empty.
GuildCategoryExtras GuildMemberCategoryExtras(u32 rank, u32 ownRank, u32 ownStatus, u32 observing) {
    using namespace guildroster;
    if (observing || (rank != kGuest && rank != kInvitee))
        return {0, kNoKind};
    if (rank == kGuest)
        return ownRank < kOfficerRank ? GuildCategoryExtras{36693, kNoKind} : GuildCategoryExtras{516, 2};
    if (ownRank < kOfficerRank)
        return {36694, kNoKind};
    // Inviting members needs a guild status of at least 40 on top of officer rank. For an officer,
    // status 39 gives notice 36695 without a box, and status 40 gives notice 515 with box kind 1.
    return ownStatus < kStatusHall ? GuildCategoryExtras{36695, kNoKind} : GuildCategoryExtras{515, 1};
}

u32 GuildMemberOfflineSeconds(const GuCliMember& m, u32 nowMs) {
    // Outside data: kept in 64 bits and capped.
    const u64 s = u64(m.valueV) * 60 + (nowMs - m.time) / 1000;
    return s > 0xFFFFFFFFull ? 0xFFFFFFFFu : u32(s);
}

// Sorts online members first, then offline ones with a known time from the most recent to the
// longest ago, then those with valueV 0. Ties at any step fall through to the name.
bool GuildMemberComesAfter(const GuCliMember& a, const GuCliMember& b, u32 nowMs) {
    const bool onA = a.valueX != 0, onB = b.valueX != 0;
    if (onA != onB)
        return onB;
    if (!onA) {
        const bool knownA = a.valueV != 0, knownB = b.valueV != 0;
        if (knownA != knownB)
            return knownB;
        if (knownA) {
            TimeDuration da{}, db{};
            TimeSplitDuration(GuildMemberOfflineSeconds(a, nowMs), &da);
            TimeSplitDuration(GuildMemberOfflineSeconds(b, nowMs), &db);
            // The times are compared as split into unit and count, not as raw seconds. Two members
            // whose times split alike therefore tie and are ordered by name.
            if (da.unit != db.unit)
                return da.unit > db.unit;
            if (da.count != db.count)
                return da.count > db.count;
        }
    }
    // Names compare by character code, so capitals precede small letters: "Zed" (90) comes before
    // "amy" (97). A name that is the start of another comes first, because its terminating 0 is
    // the smaller value. The bound covers names that fill the array without a terminator.
    for (u32 i = 0; i < GUCLI_NAME_CHARS; ++i) {
        if (a.name[i] != b.name[i])
            return a.name[i] > b.name[i];
        if (!a.name[i])
            break;
    }
    // Equal members must give false in both directions, or the sort would have no consistent order
    // for them.
    return false;
}
