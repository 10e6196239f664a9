// The alliance page, its grouped list, the groups and the entries.
#include "Ui/MapGuildPanels/Guild/GuildAlliance.h"

#include <iterator>
#include <vector>

#include "Base/os/OsTime.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Client/Guild/GuCli.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/DlgMsg.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrText.h"
#include "Text/ConstChar.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlPage.h"
#include "Ui/Controls/UiCtlSmall.h"
#include "Ui/Controls/UiCtlText.h"
#include "Ui/Controls/UiTabard.h"
#include "Ui/MapGuildPanels/Guild/GuildContext.h"
#include "Ui/MapGuildPanels/Guild/GuildInvite.h"
#include "Ui/MapGuildPanels/Guild/GuildInviteEdit.h"
#include "Ui/MapGuildPanels/Guild/GuildOps.h"
#include "Ui/MapGuildPanels/Guild/GuildTransaction.h"
#include "Ui/MapGuildPanels/Guild/GuildWindow.h"
#include "Ui/SkillsItems/Skills/GmCtlSkImage.h"

namespace guildalliance {

constexpr u32 kViewStyle = 0x8000, kHeaderStyle = 0x300, kBoxStyle = 0x300, kEntriesStyle = 0x200;
constexpr u32 kNoticeStyle = 0x300, kNoticeFlags = 16, kTextStyle = 0x20000, kTextFlags = 16;
constexpr u32 kListStyle = 0x100, kTabardStyle = 0x1900;
constexpr i32 kBackLayer = -1;
// These values match GuCliAllianceEntry::kind. They also serve as group ids in the list and as bit
// numbers in the collapsed mask, so changing one affects all three uses.
constexpr u32 kInvited = 1, kMemberKind = 2, kLeading = 3, kKinds = 4;
constexpr u32 kSmallFont = 2, kTitleFont = 7, kTitleColour = 0xFFF0F0F0, kSelectedColour = 0xFFFFEAB8;
// Codes sent with FrFrameNotifyParent. An entry sends 7 and 8 to the frame list holding it; a
// group sends 7 and 9 to the frame list holding the groups. The shared 7 does not clash because
// the receivers differ.
constexpr u32 kSelectMe = 7, kEntryChosen = 9, kPressed = 7, kDoubleClick = 8;
// kNoFaction is also the starting value handed to guildFaction, so a lookup that writes nothing
// reads as no faction.
constexpr u32 kStatusTravel = 40, kStatusCape = 20, kNoFaction = 4, kTopRank = 5;
constexpr float kIndent = 16.0f, kButtonWidth = 150.0f;
constexpr TextId kYes = 25, kNo = 26;

const GuCliAllianceEntry* Entry(FrParam w) { return reinterpret_cast<const GuCliAllianceEntry*>(w); }

// Takes a snapshot of a list's item handles, so callers may add or remove items while looping over
// the result. A handle can go stale meanwhile, which is why loops that send messages test
// FrFrameIsValid first. A null list gives an empty vector.
std::vector<FrHandle> Items(FrHandle list) {
    std::vector<FrHandle> out;
    FrHandle item = 0;
    u32 id = 0;
    if (list)
        CtlFrameListGetRelative(list, CTL_FRAMELIST_FIRST, 0, &item, &id);
    while (item) {
        out.push_back(item);
        // Reset on each pass, so a call that finds no following item ends the loop. The id serves
        // as both input and output: it names the current item going in and the next one coming
        // out.
        FrHandle next = 0;
        CtlFrameListGetRelative(list, CTL_FRAMELIST_AFTER, id, &next, &id);
        item = next;
    }
    return out;
}

// By name over 32 code units; a pair with an unknown name keeps its order.
u32 EntryAfter(FrHandle a, FrHandle b) {
    const GuildOps& o = GuildOpsInUse();
    // The frame id of an entry is its guild index, set by Category::Add, so names are looked up
    // afresh and not stored in the row.
    const char16_t* na = o.name(FrFrameGetId(a));
    const char16_t* nb = o.name(FrFrameGetId(b));
    if (!na || !nb)
        return 0;
    for (u32 i = 0; i < 32; ++i) {
        // Plain code unit order, so case matters: "Zed" sorts before "abe" because 90 is less than
        // 97. A prefix sorts first, as its terminator 0 is less than the other name's next unit.
        if (na[i] != nb[i])
            return na[i] > nb[i] ? 1 : 0;
        // Both names end here, so they are equal; going on would read past the terminators.
        if (!na[i])
            break;
    }
    return 0;
}
// MakeGroup stores ~kind as user data, which reverses the order: ~3 is 0xFFFFFFFC, ~2 is
// 0xFFFFFFFD and ~1 is 0xFFFFFFFE. The leading guild's group therefore comes first and the invited
// group last.
u32 GroupAfter(FrHandle a, FrHandle b) { return FrFrameGetUserData(a) > FrFrameGetUserData(b) ? 1 : 0; }

// The message carries the address of the parameter itself, so the colour is readable just for the
// duration of the send.
void Colour(FrHandle t, u32 colour) {
    if (t)
        FrFrameSend(t, CTL_TEXT_MSG_SET_COLOUR, FrParam(&colour), 0);
}

// One guild's row inside a group. It keeps the guild index alone and fetches name, tag, cape and
// points through GuildOps on each refresh, so late guild records need no copy to be kept in step.
class Member : public UiCtlBase {
public:
    void OnAttach(FrParam w) override {
        // On attach the argument points at the creation parameter, so the entry pointer is one
        // dereference further away than in the GUILD_AMEMBER_SHOW message.
        const GuCliAllianceEntry* e = Entry(w ? *reinterpret_cast<const FrParam*>(w) : 0);
        ASSERT_MSG(e, "GuildAllianceMember: no entry");
        const FrHandle f = Frame();
        if (const FrHandle s = FrFrameCreate(f, 0, GUILD_AMEMBER_SELECT, GmCtlSelectionProc, 0, u"Selection");
            s && FrFrameIsValid(s))
            FrFrameSetLayer(s, kBackLayer);
        // Creating a child runs other procedures, so the code allows for this frame being gone
        // afterwards and tests it before each further step.
        if (!FrFrameIsValid(f))
            return;
        FrFrameCreate(f, 0, GUILD_AMEMBER_TABARD, UiTabardProc, 0, u"Tabard");
        const struct {
            u32 id, font;
            const char16_t* name;
        } texts[] = {{GUILD_AMEMBER_FACTION, kSmallFont, u"TxtFaction"},
                     {GUILD_AMEMBER_TITLE, kTitleFont, u"TxtTitle"},
                     {GUILD_AMEMBER_JOINED, kSmallFont, u"TxtJoinDate"}};
        for (const auto& t : texts) {
            if (!FrFrameIsValid(f))
                return;
            if (const FrHandle c = FrFrameCreate(f, kTextStyle, t.id, CtlTextProc, FrParam(TextEncodeId(0)), t.name);
                c && FrFrameIsValid(c)) {
                FrFrameSetFont(c, t.font);
                FrFrameSend(c, CTL_TEXT_MSG_SET_FLAGS, kTextFlags, 0);
                FrFrameSetMouseMask(c, 0, ~0u);
            }
        }
        if (!FrFrameIsValid(f))
            return;
        // The colour set here is the unselected one; Selected switches between it and
        // kSelectedColour.
        Colour(FrFrameGetChild(f, GUILD_AMEMBER_TITLE), kTitleColour);
        FrFrameSubscribe(f, GUCLI_EVENT_GUILD_FULL);
        FrFrameSubscribe(f, GUCLI_EVENT_GUILD);
        FrFrameApplyForm(f, u"GuildAllianceMember");
        // Filling comes last because Show and Refresh find the children by id and skip those that
        // do not exist.
        if (FrFrameIsValid(f))
            Show(w ? *reinterpret_cast<const FrParam*>(w) : 0);
    }

    void OnMouseDown(FrParam w) override {
        const auto* m = reinterpret_cast<const FrMouseMsg*>(w);
        if (!m || m->button != 0)
            return;
        const FrHandle f = Frame();
        // The press goes out before the double click, so the parent has handled the press by the
        // time the double click starts the default action. Handling the press may destroy this
        // row, hence the test before the second notice.
        FrFrameNotifyParent(f, kPressed, 0, 0);
        if (m->doubleClick && FrFrameIsValid(f))
            FrFrameNotifyParent(f, kDoubleClick, 0, 0);
    }
    void OnHover(FrParam w) override {
        if (const FrHandle s = FrFrameGetChild(Frame(), GUILD_AMEMBER_SELECT))
            FrFrameSend(s, GM_SELECTION_MSG_HOVERED, w ? 1 : 0, 0);
    }
    void OnMeasure(FrParam w) override {
        if (const auto* m = reinterpret_cast<const FrMeasureRecord*>(w); m && m->wanted)
            *m->wanted = {m->offeredWidth, 64.0f};
    }

    u32 Deselected(FrParam) { return Selected(false); }
    u32 SelectedOn(FrParam) { return Selected(true); }
    // Binds the row to an entry, both at creation and when Category::Update passes a changed one.
    // The entry pointer is used during the call and not kept; just the guild index stays.
    u32 Show(FrParam w) {
        const GuCliAllianceEntry* e = Entry(w);
        if (!e)
            return 0;
        m_guild = e->guildIndex;
        const FrHandle f = Frame();
        const bool invited = e->kind == kInvited;
        if (const FrHandle t = FrFrameGetChild(f, GUILD_AMEMBER_JOINED)) {
            const TextWord* date = ConstTimeFormatDate(OsPackedTimeToFileTime(e->value), false);
            // An invited guild gets text 31678 around the date, a guild of another kind text 566.
            // With a value of 0 the text is still set, but the label is switched off below.
            CtlTextSetText(t, TextEncodeIdArgs(invited ? 31678 : 566, {TextArgCoded(TEXT_ARG_CODED_FIRST, date)}));
            if (FrFrameIsValid(t))
                FrFrameShow(t, e->value ? 1 : 0);  // our FrFrameShow is the enabled state
        }
        if (FrFrameIsValid(f))
            Refresh();
        return 0;
    }
    void GuildChanged(FrParam w) {
        const auto* e = reinterpret_cast<const GuCliGuildEvent*>(w);
        // Each row subscribes to the guild events, so a change to one guild reaches them all and
        // the index picks out the row concerned.
        if (e && e->guild == m_guild)
            Refresh();
    }

    static constexpr UiCtlMsgEntry<Member> kMessages[] = {
        UiCtlAnswer(CTL_FRAMELIST_ITEM_DESELECTED, &Member::Deselected),
        UiCtlAnswer(CTL_FRAMELIST_ITEM_SELECTED, &Member::SelectedOn),
        UiCtlAnswer(GUILD_AMEMBER_SHOW, &Member::Show),
        UiCtlObserve(GUCLI_EVENT_GUILD_FULL, &Member::GuildChanged),
        UiCtlObserve(GUCLI_EVENT_GUILD, &Member::GuildChanged),
    };

private:
    // Shared by the select and deselect messages of the frame list. Title colour and selection
    // frame change together; the frame is tested between them because the first send may have
    // removed the row.
    u32 Selected(bool on) {
        Colour(FrFrameGetChild(Frame(), GUILD_AMEMBER_TITLE), on ? kSelectedColour : kTitleColour);
        if (FrFrameIsValid(Frame()))
            if (const FrHandle s = FrFrameGetChild(Frame(), GUILD_AMEMBER_SELECT))
                FrFrameSend(s, GM_SELECTION_MSG_SELECTED, on ? 1 : 0, 0);
        return 0;
    }
    // Faction points, cape and title; the guild's record may come after
    // its alliance entry, and the title waits for it empty.
    void Refresh() {
        const GuildOps& o = GuildOpsInUse();
        const FrHandle f = Frame();
        // These values stand if the lookup writes nothing, so an unknown guild shows 0 points.
        u32 faction = kNoFaction, points = 0;
        o.guildFaction(m_guild, &faction, &points);
        if (const FrHandle t = FrFrameGetChild(f, GUILD_AMEMBER_FACTION))
            CtlTextSetText(t, TextEncodeIdArgs(34456, {TextArgNum(TEXT_ARG_NUM_FIRST, points)}));
        if (!FrFrameIsValid(f))
            return;
        if (const FrHandle t = FrFrameGetChild(f, GUILD_AMEMBER_TABARD)) {
            // Without a cape the tabard gets no new record and is switched off, so a cape set
            // earlier is not displayed as this guild's.
            const u32* cape = o.cape(m_guild);
            if (cape) {
                // The record lives on the stack and holds a pointer to the cape, so it is valid
                // during the send and no longer.
                const UiTabardRecord r{0, cape};
                FrFrameSend(t, UI_TABARD_MSG_SET, FrParam(&r), 0);
            }
            if (FrFrameIsValid(t))
                FrFrameShow(t, cape ? 1 : 0);
        }
        if (!FrFrameIsValid(f))
            return;
        const char16_t* name = o.name(m_guild);
        const char16_t* tag = o.tag(m_guild);
        // Name and tag are needed together for text 510; with one of them missing the title is
        // reset to text 0, until a guild event triggers another refresh.
        if (const FrHandle t = FrFrameGetChild(f, GUILD_AMEMBER_TITLE))
            CtlTextSetText(t, name && tag ? TextEncodeIdArgs(510, {TextArgStr(TEXT_ARG_STR_FIRST, name),
                                                                    TextArgStr(TEXT_ARG_STR_FIRST + 1, tag)})
                                          : TextEncodeId(0));
    }

    u32 m_guild = 0;
};

// A collapsible group for one alliance kind: a header and a frame list whose items are keyed by
// guild index. The invited group also carries the invite box or a notice saying why inviting is
// not possible. It reports choices upward and leaves selection across groups to List.
class Category : public UiCtlBase {
public:
    void OnAttach(FrParam w) override {
        m_kind = u32(w ? *reinterpret_cast<const FrParam*>(w) : 0);
        const FrHandle f = Frame();
        // The open state lives in the guild context and not in the frame, so a group that is
        // dropped and made again comes back as the user left it. A set bit means collapsed.
        const bool open = !(GuildContextGet()->collapsedAllianceCategories & Bit());
        if (const FrHandle h = FrFrameCreate(f, kHeaderStyle, GUILD_ACAT_HEADER, UiCtlGroupHeaderProc,
                                             FrParam(GuildAllianceCategoryHeader(m_kind, 0)), nullptr);
            h && FrFrameIsValid(h))
            FrFrameSend(h, UI_GROUP_MSG_SET_OPEN, open ? 1 : 0, 0);
        if (!FrFrameIsValid(f))
            return;
        if (const FrHandle l = FrFrameCreate(f, kEntriesStyle, GUILD_ACAT_ENTRIES, CtlFrameListSelectProc, 0, nullptr);
            l && FrFrameIsValid(l)) {
            FrFrameSetMouseMask(l, 0, ~0u);
            // Set before the first entry arrives, since Add sorts each new item into place with
            // it.
            CtlFrameListSetComparator(l, EntryAfter);
        }
        if (!FrFrameIsValid(f))
            return;
        if (m_kind == kInvited) {
            // The message table lists these observers for each group, but the invited group alone
            // subscribes, so the others do not run Extras on these events.
            for (const u32 e : {GUCLI_EVENT_ALLIANCE_ADDED, GUCLI_EVENT_RANK, GUCLI_EVENT_VALUES_ST, GUCLI_EVENT_STATUS})
                FrFrameSubscribe(f, e);
            Extras();
        }
        if (FrFrameIsValid(f))
            ShowOpen(open);
    }

    void OnChildNotify(FrParam w) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(w);
        if (!n)
            return;
        const FrHandle f = Frame();
        if (n->senderId == GUILD_ACAT_HEADER && n->code == UI_GROUP_TOGGLED) {
            u32& mask = GuildContextGet()->collapsedAllianceCategories;
            // The notice carries the new state: nonzero is open and clears the bit. Closing the
            // group of kind 3 with an empty mask gives 8; opening it again gives 0.
            mask = n->first ? (mask & ~Bit()) : (mask | Bit());
            ShowOpen(n->first != 0);
        } else if (n->senderId == GUILD_ACAT_ENTRIES && n->code == CTL_FRAMELIST_SELECTED) {
            // The group first reports itself as pressed to the list of groups, then passes on the
            // chosen guild index. Either send can remove this frame, hence the test in between.
            FrFrameNotifyParent(f, kSelectMe, 0, 0);
            if (FrFrameIsValid(f))
                FrFrameNotifyParent(f, kEntryChosen, n->first, 0);
        } else if (n->senderId == GUILD_ACAT_ENTRIES && n->code == CTL_FRAMELIST_ITEM_NOTE && n->first) {
            const auto* note = reinterpret_cast<const CtlFrameListNote*>(n->first);
            // A double click is translated on its way up: 8 from the entry becomes 10 from the
            // group with the guild index, then 6 from List to the page, which presses a hall
            // button.
            if (note->code == kDoubleClick)
                FrFrameNotifyParent(f, 10, note->id, 0);  // a double click, up to the list
        }
    }
    // Measuring runs the same code as placing but moves nothing, so the two cannot disagree about
    // the height.
    void OnMeasure(FrParam w) override {
        if (const auto* m = reinterpret_cast<const FrMeasureRecord*>(w); m && m->wanted)
            *m->wanted = {m->offeredWidth, Layout(m->offeredWidth, false)};
    }
    void OnResized(FrParam w) override {
        if (const auto* s = reinterpret_cast<const FrSizeRecord*>(w))
            Layout(s->clientWidth, true, s->clientHeight);
    }

    void Event(FrParam w) { Extras(); (void)w; }
    // A new alliance entry changes the invite box or notice just when it is the player's own
    // guild, so entries of other guilds are passed over.
    void OwnEntry(FrParam w) {
        const GuCliAllianceEntry* e = Entry(w);
        if (e && e->guildIndex == GuildOpsInUse().ownIndex())
            Extras();
    }

    u32 ClearSelection(FrParam) {
        if (const FrHandle l = Entries())
            FrFrameSend(l, CTL_FRAMELIST_MSG_CLEAR_SELECTION, 0, 0);
        return 0;
    }
    // Appends a guild and counts it. List::Add takes the guild out of its former group first, so a
    // repeated entry does not raise the count twice.
    u32 Add(FrParam w) {
        const GuCliAllianceEntry* e = Entry(w);
        const FrHandle l = Entries();
        if (!e || !l)
            return 0;
        // The guild index becomes the item id, by which Remove, Update and List::Add find the row
        // again. The entry pointer travels as the creation parameter that Member::OnAttach reads.
        const CtlFrameListItem item{0, e->guildIndex, GuildAllianceMemberProc, w};
        CtlFrameListAddItem(l, &item);
        if (FrFrameIsValid(l))
            CtlFrameListResortItem(l, e->guildIndex);
        ++m_count;
        Header();
        return 0;
    }
    u32 IsEmpty(FrParam) { return m_count == 0 ? 1 : 0; }
    // Returns 1 if the guild was here and 0 if not. List::Remove relies on this to stop at the
    // right group.
    u32 Remove(FrParam w) {
        const FrHandle l = Entries();
        if (!l || !CtlFrameListGetItem(l, u32(w)))
            return 0;
        // The item was found, so a count of 0 means the count and the list have drifted apart;
        // subtracting would wrap it to 0xFFFFFFFF and the group would no longer pass as empty.
        if (m_count == 0)
            AssertFatal("removal from an empty group", "GuildAllianceCategory", __LINE__);
        FrFrameSend(l, CTL_FRAMELIST_MSG_REMOVE, w, 0);
        --m_count;
        Header();
        return 1;
    }
    // Returns the guild index of the entry selected, or 0 if the group has no entries.
    u32 SelectFirst(FrParam) {
        const FrHandle l = Entries();
        FrHandle first = 0;
        u32 id = 0;
        if (l)
            CtlFrameListGetRelative(l, CTL_FRAMELIST_FIRST, 0, &first, &id);
        if (!first)
            return 0;
        CtlFrameListSelect(l, id);
        return id;
    }
    // Refreshes a row in place and returns 1. A result of 0, for a guild not found here or of
    // another kind, tells List::Update to remove the guild and add it again.
    u32 Update(FrParam w) {
        const GuCliAllianceEntry* e = Entry(w);
        const FrHandle l = Entries();
        const FrHandle item = e && l ? CtlFrameListGetItem(l, e->guildIndex) : 0;
        if (!item || e->kind != m_kind)
            return 0;
        FrFrameSend(item, GUILD_AMEMBER_SHOW, w, 0);
        // The name may have become known or changed since the last sort, so the row is put back in
        // order.
        if (FrFrameIsValid(l))
            CtlFrameListResortItem(l, e->guildIndex);
        return 1;
    }
    u32 Count(FrParam) { return m_count; }

    static constexpr UiCtlMsgEntry<Category> kMessages[] = {
        UiCtlAnswer(GUILD_ACAT_CLEAR_SELECTION, &Category::ClearSelection),
        UiCtlAnswer(GUILD_ACAT_ADD, &Category::Add),
        UiCtlAnswer(GUILD_ACAT_IS_EMPTY, &Category::IsEmpty),
        UiCtlAnswer(GUILD_ACAT_REMOVE, &Category::Remove),
        UiCtlAnswer(GUILD_ACAT_SELECT_FIRST, &Category::SelectFirst),
        UiCtlAnswer(GUILD_ACAT_UPDATE, &Category::Update),
        UiCtlAnswer(GUILD_ACAT_COUNT, &Category::Count),
        UiCtlObserve(GUCLI_EVENT_ALLIANCE_ADDED, &Category::OwnEntry),
        UiCtlObserve(GUCLI_EVENT_RANK, &Category::Event),
        UiCtlObserve(GUCLI_EVENT_VALUES_ST, &Category::Event),
        UiCtlObserve(GUCLI_EVENT_STATUS, &Category::Event),
    };

private:
    // Shifting a 32-bit value by 32 or more is undefined. Such a kind gets no bit, so its group
    // counts as open and its toggling is not remembered.
    u32 Bit() const { return m_kind < 32 ? 1u << m_kind : 0; }
    FrHandle Entries() const { return FrFrameGetChild(Frame(), GUILD_ACAT_ENTRIES); }
    void Header() {
        if (const FrHandle h = FrFrameGetChild(Frame(), GUILD_ACAT_HEADER))
            FrFrameSend(h, UI_GROUP_MSG_SET_TITLE, FrParam(GuildAllianceCategoryHeader(m_kind, m_count)), 0);
    }
    // The header owns the current state and writes it through the pointer. The starting value 1
    // makes a group without a header count as open.
    bool Open() const {
        u32 open = 1;
        if (const FrHandle h = FrFrameGetChild(Frame(), GUILD_ACAT_HEADER))
            FrFrameSend(h, UI_GROUP_MSG_IS_OPEN, FrParam(&open), 0);
        return open != 0;
    }
    // Switches everything below the header. Layout leaves out children that are switched off, so a
    // closed group shrinks to one header line once the queued layout runs.
    void ShowOpen(bool open) {
        for (const u32 id : {GUILD_ACAT_INVITE, GUILD_ACAT_ENTRIES, GUILD_ACAT_NOTICE})
            if (const FrHandle c = FrFrameGetChild(Frame(), id))
                FrFrameShow(c, open ? 1 : 0);  // our FrFrameShow is the enabled state
        if (FrFrameIsValid(Frame()))
            FrFrameQueueLayout(Frame());
    }
    // Brings the invite box and the notice in line with the current guild state. It may run
    // repeatedly: an existing box or notice is reused, and whatever no longer applies is
    // destroyed.
    void Extras() {
        const GuildOps& o = GuildOpsInUse();
        u32 faction = kNoFaction, points = 0;
        o.guildFaction(0, &faction, &points);
        const TextId notice = GuildAllianceNotice(o.observing(), o.allianceLeader(), o.status(0), faction);
        const FrHandle f = Frame();
        // Notice 514 has two roles: it is the text displayed and also the sign that inviting is
        // possible, so it appears together with the box.
        const bool invite = notice == 514;
        if (const FrHandle box = FrFrameGetChild(f, GUILD_ACAT_INVITE); box && !invite)
            FrFrameDestroy(box);
        if (!FrFrameIsValid(f))
            return;
        // A box that already exists is left alone, so an event does not replace the one in use.
        if (invite && !FrFrameGetChild(f, GUILD_ACAT_INVITE))
            FrFrameCreate(f, kBoxStyle, GUILD_ACAT_INVITE, GuildInviteEditProc, 0, nullptr);
        if (!FrFrameIsValid(f))
            return;
        FrHandle n = FrFrameGetChild(f, GUILD_ACAT_NOTICE);
        // Notice 0, the answer while observing, means no text at all, so the frame goes away.
        if (!notice) {
            if (n)
                FrFrameDestroy(n);
        } else {
            if (!n) {
                n = FrFrameCreate(f, kNoticeStyle, GUILD_ACAT_NOTICE, CtlTextMlProc, 0, nullptr);
                if (n && FrFrameIsValid(n))
                    FrFrameSend(n, CTLTEXTML_MSG_STYLE_FLAGS, kNoticeFlags, 0);
            }
            // The text is set for a reused frame as well, since the notice id may have changed
            // with rank, status or faction.
            if (n && FrFrameIsValid(n))
                FrFrameSend(n, CTLTEXTML_MSG_SET_TEXT, FrParam(TextEncodeId(notice)), 0);
        }
        // Children just created do not know whether the group is closed. Applying the header's
        // state switches them to match and queues a layout.
        if (FrFrameIsValid(f))
            ShowOpen(Open());
    }
    // Stacks header, notice, invite box and entries downward and returns the total height. With
    // place false nothing moves and the height argument is unused.
    float Layout(float width, bool place, float height = 0) {
        const FrHandle f = Frame();
        const float line = FrFrameGetFontHeight(f);
        float y = 0;
        auto put = [&](u32 id, float x) {
            const FrHandle c = FrFrameGetChild(f, id);
            // The header counts in a closed group too; another child takes space just while it is
            // switched on.
            if (!c || (id != GUILD_ACAT_HEADER && !FrFrameIsShown(c)))
                return;
            FrSize s{};
            FrFrameMeasure(&s, c, {width - x, 0});
            const float h = id == GUILD_ACAT_HEADER ? line : s.height;
            if (place)
                FrFrameSetRect(c, {x, height - y - h}, {width - x, h});
            y += h;
        };
        put(GUILD_ACAT_HEADER, 0);
        // Half a line of space separates the header from a notice or invite box. A closed group
        // hides both, so it gets no gap.
        if ((FrFrameGetChild(f, GUILD_ACAT_NOTICE) || FrFrameGetChild(f, GUILD_ACAT_INVITE)) && Open())
            y += line / 2;
        put(GUILD_ACAT_NOTICE, kIndent);
        put(GUILD_ACAT_INVITE, kIndent);
        put(GUILD_ACAT_ENTRIES, kIndent);
        return y;
    }

    u32 m_kind = 0, m_count = 0;
};

// A scrolling view around a frame list of groups, at most one per kind with the kind as item id.
// Groups are made on demand and dropped when empty. Each group's entry list has its own selection,
// so this class makes sure that one guild at a time is selected overall.
class List : public UiCtlBase {
public:
    // The view fills the list.
    void OnResized(FrParam w) override {
        if (const auto* s = reinterpret_cast<const FrSizeRecord*>(w))
            if (const FrHandle v = FrFrameGetChild(Frame(), 0))
                FrFrameSetRect(v, {0, 0}, {s->clientWidth, s->clientHeight});
    }
    void OnAttach(FrParam) override {
        const FrHandle f = Frame();
        // Tells the view to build a selectable frame list as its content; the groups become items
        // of that list and not children of this frame.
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
        if (!n || n->code != CTL_FRAMELIST_ITEM_NOTE || !n->first)
            return;
        const auto* note = reinterpret_cast<const CtlFrameListNote*>(n->first);
        const FrHandle f = Frame();
        // A double click in a group arrives as 10 and leaves as 6 with the guild index.
        if (note->code == 10) {
            FrFrameNotifyParent(f, 6, note->first, 0);
            return;
        }
        if (note->code != kEntryChosen)
            return;
        // Clears the selection in the other groups, since their lists know nothing of one another.
        // The note's id is the kind of the group that sent it, which keeps its selection.
        for (const FrHandle g : Items(Groups()))
            if (FrFrameIsValid(g) && FrFrameGetId(g) != note->id)
                FrFrameSend(g, GUILD_ACAT_CLEAR_SELECTION, 0, 0);
        m_selected = u32(note->first);
        if (FrFrameIsValid(f))
            FrFrameNotifyParent(f, 7, m_selected, 0);
    }

    u32 Add(FrParam w) {
        const GuCliAllianceEntry* e = Entry(w);
        if (!e)
            return 0;
        // Listed already: out of its old group first.
        for (const FrHandle g : Items(Groups()))
            if (CtlFrameListGetItem(GuildAllianceCategoryEntries(g), e->guildIndex)) {
                // If this guild was selected, Remove also clears the selection and tells the page.
                // A guild sits in one group at most, so the search ends here.
                Remove(e->guildIndex);
                break;
            }
        if (!FrFrameIsValid(Frame()))
            return 0;
        // Kinds are the server's: only 1 to 3 have a group.
        if (e->kind < kInvited || e->kind > kLeading) {
            LogPrintfA(2, "GuildAlliance: guild %u of alliance kind %u is not listed", e->guildIndex, e->kind);
            return 0;
        }
        // Group items are keyed by kind, so this finds the existing group or shows that one has to
        // be made.
        FrHandle g = CtlFrameListGetItem(Groups(), e->kind);
        if (!g)
            g = MakeGroup(e->kind);
        if (g)
            FrFrameSend(g, GUILD_ACAT_ADD, w, 0);
        return 0;
    }
    u32 Remove(FrParam w) {
        const u32 guild = u32(w);
        // The groups are asked in turn and the first to answer 1 held the guild.
        for (const FrHandle g : Items(Groups())) {
            if (!FrFrameIsValid(g) || !FrFrameSend(g, GUILD_ACAT_REMOVE, guild, 0))
                continue;
            const FrHandle f = Frame();
            // The page hears 7 with index 0 before the group may be dropped, so its buttons stop
            // referring to the removed guild.
            if (m_selected == guild) {
                m_selected = 0;
                FrFrameNotifyParent(f, 7, 0, 0);
                if (!FrFrameIsValid(f))
                    return 0;
            }
            DropIfEmpty(g);
            break;
        }
        return 0;
    }
    // Tries a refresh in place first, which keeps the selection. If the guild changed kind or was
    // not listed, it is removed and added again, and a selection on it is lost.
    u32 Update(FrParam w) {
        const GuCliAllianceEntry* e = Entry(w);
        if (!e)
            return 0;
        const FrHandle g = CtlFrameListGetItem(Groups(), e->kind);
        if (g && FrFrameSend(g, GUILD_ACAT_UPDATE, w, 0))
            return 0;
        Remove(e->guildIndex);
        if (FrFrameIsValid(Frame()))
            Add(w);
        return 0;
    }
    // Does not notify the page; Page::Cleared resets its own copy of the selection before sending
    // this message.
    u32 Clear(FrParam) {
        m_selected = 0;
        if (const FrHandle l = Groups())
            FrFrameSend(l, CTL_FRAMELIST_MSG_CLEAR, 0, 0);
        return 0;
    }
    u32 Keep(FrParam w) {
        // Stored before the rest because DropIfEmpty reads it. With the flag cleared, the invited
        // group goes if it is empty and stays while it has entries.
        m_keep = w != 0;
        const FrHandle g = CtlFrameListGetItem(Groups(), kInvited);
        if (m_keep && !g)
            MakeGroup(kInvited);
        else if (!m_keep && g)
            DropIfEmpty(g);
        return 0;
    }
    // Works the selection out again from the entry lists, so the stored index follows what they
    // report. The result is 0 if no group has one.
    u32 Selection(FrParam) {
        m_selected = 0;
        for (const FrHandle g : Items(Groups())) {
            u32 id = 0;
            const FrHandle entries = GuildAllianceCategoryEntries(g);
            if (entries && CtlFrameListGetSelection(entries, &id)) {
                m_selected = id;
                break;
            }
        }
        return m_selected;
    }

    static constexpr UiCtlMsgEntry<List> kMessages[] = {
        UiCtlAnswer(GUILD_ALIST_ADD, &List::Add),       UiCtlAnswer(GUILD_ALIST_REMOVE, &List::Remove),
        UiCtlAnswer(GUILD_ALIST_UPDATE, &List::Update), UiCtlAnswer(GUILD_ALIST_CLEAR, &List::Clear),
        UiCtlAnswer(GUILD_ALIST_KEEP, &List::Keep),     UiCtlAnswer(GUILD_ALIST_SELECTION, &List::Selection),
    };

private:
    FrHandle Groups() const { return GuildAllianceListGroups(Frame()); }
    FrHandle MakeGroup(u32 kind) {
        const FrHandle l = Groups();
        if (!l)
            return 0;
        const CtlFrameListItem item{0, kind, GuildAllianceCategoryProc, FrParam(kind)};
        const FrHandle g = CtlFrameListAddItem(l, &item);
        if (!g || !FrFrameIsValid(g))
            return 0;
        // The sort key can be set just after the item exists, so the group is first added unsorted
        // and then moved to its place.
        FrFrameSetUserData(g, ~kind);
        CtlFrameListResortItem(l, kind);
        return FrFrameIsValid(g) ? g : 0;
    }
    void DropIfEmpty(FrHandle g) {
        const u32 kind = FrFrameGetId(g);
        // The leader's invite box sits in this group, so it must survive without invited guilds
        // while the flag is set.
        if (m_keep && kind == kInvited)
            return;
        if (FrFrameSend(g, GUILD_ACAT_IS_EMPTY, 0, 0))
            if (const FrHandle l = Groups())
                FrFrameSend(l, CTL_FRAMELIST_MSG_REMOVE, kind, 0);
    }

    // Guild index of the chosen entry, 0 for none.
    u32 m_selected = 0;
    bool m_keep = false;
};

// The alliance page: it feeds entries and guild events to the list, keeps the selected guild and
// shows the buttons that fit it. A click on remove, leave or cancel goes through Confirm, then
// Begin, then Result. One request at a time may be pending, and the buttons stay hidden until its
// result arrives.
class Page : public UiCtlBase {
public:
    void OnAttach(FrParam) override {
        const FrHandle f = Frame();
        FrFrameCreate(f, kListStyle, GUILD_ALLY_LIST, GuildAllianceListProc, 0, nullptr);
        if (!FrFrameIsValid(f))
            return;
        if (const FrHandle t = FrFrameCreate(f, kTabardStyle, GUILD_ALLY_TABARD, UiTabardProc, 0, nullptr);
            t && FrFrameIsValid(t))
            FrFrameSetLayer(t, kBackLayer);
        // The two hall buttons depend on the state at creation and may be missing for the page's
        // lifetime, so code that looks them up must accept a null handle.
        const struct {
            u32 id;
            TextId text;
            bool make;
        } buttons[] = {{GUILD_ALLY_CANCEL, 509, true},
                       {GUILD_ALLY_REMOVE, 507, true},
                       {GUILD_ALLY_LEAVE, 565, true},
                       {GUILD_ALLY_LEAVE_HALL, 512, GuildIsInHall()},
                       {GUILD_ALLY_TRAVEL, 508, GuildTravelAllowed()}};
        for (const auto& b : buttons) {
            if (!FrFrameIsValid(f))
                return;
            if (b.make)
                FrFrameCreate(f, GUILD_ALLY_BUTTON_STYLE, b.id, UiCtlBtnProc, FrParam(TextEncodeId(b.text)), nullptr);
        }
        if (!FrFrameIsValid(f))
            return;
        const GuildOps& o = GuildOpsInUse();
        // The list is filled before Keep and Buttons run, as they work on what it holds.
        for (const GuCliAllianceEntry* e = o.nextAlliance(nullptr); e && FrFrameIsValid(f); e = o.nextAlliance(e))
            Send(GUILD_ALIST_ADD, FrParam(e));
        if (!FrFrameIsValid(f))
            return;
        Keep();
        Buttons();
        Invites();
        if (!FrFrameIsValid(f))
            return;
        if (const FrHandle l = FrFrameGetChild(f, GUILD_ALLY_LIST))
            m_selected = FrFrameSend(l, GUILD_ALIST_SELECTION, 0, 0);
        Cape();
        // Subscribing comes after the list, tabard and buttons have been set up, so the handlers
        // find the children they work on.
        for (const u32 e : {GUCLI_EVENT_ALLIANCE_ADDED, GUCLI_EVENT_ALLIANCE_REMOVED, GUCLI_EVENT_ALLIANCE_CLEARED,
                            GUCLI_EVENT_RANK, GUCLI_EVENT_GUILD_FULL, GUCLI_EVENT_GUILD, GUCLI_EVENT_INVITE_ADDED,
                            GUCLI_EVENT_INVITE_REMOVED, GUCLI_EVENT_RESULT})
            if (FrFrameIsValid(f))
                FrFrameSubscribe(f, e);
        // Run a second time because the first call came before the selection had been read back
        // from the list.
        if (FrFrameIsValid(f))
            Buttons();
    }

    void OnChildNotify(FrParam w) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(w);
        if (!n)
            return;
        switch (n->senderId) {
        case GUILD_ALLY_LIST:
            // At most one hall button is usable. Leaving needs the own guild selected, and if that
            // button exists for the own guild, Buttons disables travel.
            if (n->code == 6) {
                // The default action: only a button that is both shown and usable.
                for (const u32 id : {GUILD_ALLY_LEAVE_HALL, GUILD_ALLY_TRAVEL})
                    if (const FrHandle b = FrFrameGetChild(Frame(), id); b && FrFrameIsEnabled(b) && FrFrameIsShown(b)) {
                        FrFrameSend(b, 64, 0, 0);
                        return;
                    }
            } else if (n->code == 7 && u32(n->first) != m_selected) {
                m_selected = u32(n->first);
                Buttons();
            }
            break;
        case GUILD_ALLY_REMOVE:
        case GUILD_ALLY_LEAVE:
        case GUILD_ALLY_CANCEL:
            // The numbers 12, 14 and 17 are request types for remove, leave and cancel. The same
            // value is stored on the dialog and later picks the branch in Begin.
            if (n->code == 6)
                Confirm(n->senderId == GUILD_ALLY_REMOVE ? 12 : n->senderId == GUILD_ALLY_LEAVE ? 14 : 17);
            break;
        case GUILD_ALLY_LEAVE_HALL:
            if (n->code == 6)
                FrMsgBroadcast(GUILD_EVENT_LEAVE_HALL, 0, 0);
            break;
        case GUILD_ALLY_TRAVEL:
            if (n->code == 6) {
                // Looked up at the moment of the click. With no selection or no id for the guild
                // there is no destination, so the click is logged and dropped.
                const u8* id = m_selected ? GuildOpsInUse().allianceGuildId(m_selected) : nullptr;
                if (!id) {
                    LogPrintfA(2, "GuildAlliance: travel without an allied guild selected");
                    return;
                }
                // Listeners get a local copy of the 16 bytes, so changes to the alliance data
                // during the broadcast do not alter it. The pointer is valid until the broadcast
                // returns.
                u8 copy[16];
                for (u32 i = 0; i < 16; ++i)
                    copy[i] = id[i];
                FrMsgBroadcast(GUILD_EVENT_TRAVEL_HALL, FrParam(copy), 0);
            }
            break;
        case GUILD_ALLY_CONFIRM:
            // Button 6 carries the yes label. The request type comes back from the user data that
            // Confirm put on the dialog.
            if (n->code == DLG_MSG_CLICKED_6)
                Begin(FrFrameGetUserData(n->sender));
            break;
        default:
            break;
        }
    }

    void OnResized(FrParam w) override {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(w);
        if (!s)
            return;
        const FrHandle f = Frame();
        if (const FrHandle t = FrFrameGetChild(f, GUILD_ALLY_TABARD))
            FrFrameSetRect(t, {0, 0}, {s->clientWidth, s->clientHeight});
        // Buttons line up from the left at 150 each, with hidden ones leaving no hole: if just
        // travel and leave show, they sit at 0 and 150.
        float x = 0, rowHeight = 0;
        for (const u32 id : {GUILD_ALLY_TRAVEL, GUILD_ALLY_LEAVE_HALL, GUILD_ALLY_LEAVE, GUILD_ALLY_REMOVE, GUILD_ALLY_CANCEL}) {
            const FrHandle b = FrFrameGetChild(f, id);
            if (!b || !FrFrameIsEnabled(b))
                continue;
            FrSize size{};
            FrFrameMeasure(&size, b, {kButtonWidth, 0});
            rowHeight = size.height > rowHeight ? size.height : rowHeight;
            FrFrameSetRect(b, {x, 0}, {kButtonWidth, size.height});
            x += kButtonWidth;
        }
        // The list takes what the tallest button leaves. For heights 24 and 28 in a page 600 high
        // it starts at 28 and is 572 high; with no button it fills the page.
        if (const FrHandle l = FrFrameGetChild(f, GUILD_ALLY_LIST))
            FrFrameSetRect(l, {0, rowHeight}, {s->clientWidth, s->clientHeight - rowHeight});
    }

    void Added(FrParam w) {
        const GuCliAllianceEntry* e = Entry(w);
        if (!e)
            return;
        Send(GUILD_ALIST_ADD, w);
        if (!FrFrameIsValid(Frame()))
            return;
        // The own entry can make the player's guild the leader or stop it leading, so the kept
        // invited group and the buttons are worked out again.
        if (e->guildIndex == GuildOpsInUse().ownIndex()) {
            Keep();
            Buttons();
        }
        if (e->kind == kLeading && FrFrameIsValid(Frame()))
            Cape();
    }
    void Removed(FrParam w) {
        // The event's first word is the guild index. If that guild was selected, List sends 7 with
        // 0 and the page's selection is reset through OnChildNotify.
        if (const auto* p = reinterpret_cast<const u32*>(w))
            Send(GUILD_ALIST_REMOVE, p[0]);
    }
    void Cleared(FrParam) {
        m_selected = 0;
        Send(GUILD_ALIST_CLEAR, 0);
        if (FrFrameIsValid(Frame()))
            Buttons();
    }
    void Rank(FrParam) {
        Keep();
        if (FrFrameIsValid(Frame()))
            Buttons();
    }
    void GuildChanged(FrParam w) {
        const auto* e = reinterpret_cast<const GuCliGuildEvent*>(w);
        // The page's tabard shows the leading guild, so changes to other guilds do not touch it.
        if (e && e->guild == GuildOpsInUse().allianceLeaderIndex())
            Cape();
    }
    void InviteChanged(FrParam) { Invites(); }
    void Result(FrParam w) {
        const auto* p = reinterpret_cast<const u32*>(w);
        // Request id 0 stands for nothing pending and must not match. The outcome itself is not
        // read here: success or failure, the buttons become available again.
        if (p && p[0] && p[0] == m_pending) {
            m_pending = 0;
            Buttons();
        }
    }

    static constexpr UiCtlMsgEntry<Page> kMessages[] = {
        UiCtlObserve(GUCLI_EVENT_ALLIANCE_ADDED, &Page::Added),
        UiCtlObserve(GUCLI_EVENT_ALLIANCE_REMOVED, &Page::Removed),
        UiCtlObserve(GUCLI_EVENT_ALLIANCE_CLEARED, &Page::Cleared),
        UiCtlObserve(GUCLI_EVENT_RANK, &Page::Rank),
        UiCtlObserve(GUCLI_EVENT_GUILD_FULL, &Page::GuildChanged),
        UiCtlObserve(GUCLI_EVENT_GUILD, &Page::GuildChanged),
        UiCtlObserve(GUCLI_EVENT_INVITE_ADDED, &Page::InviteChanged),
        UiCtlObserve(GUCLI_EVENT_INVITE_REMOVED, &Page::InviteChanged),
        UiCtlObserve(GUCLI_EVENT_RESULT, &Page::Result),
    };

private:
    void Send(u32 msg, FrParam w) {
        if (const FrHandle l = FrFrameGetChild(Frame(), GUILD_ALLY_LIST))
            FrFrameSend(l, msg, w, 0);
    }
    // True if the player belongs to a guild, holds rank 5 in it and that guild leads the alliance.
    // It gates removing, cancelling and keeping the invited group.
    bool Leads() const {
        const GuildOps& o = GuildOpsInUse();
        return o.ownIndex() && o.ownRank() == kTopRank && o.allianceLeader();
    }
    void Keep() {
        // A leader needs the invited group even with nobody invited, because the invite box lives
        // in it. An observer does not get it kept.
        Send(GUILD_ALIST_KEEP, !GuildOpsInUse().observing() && Leads() ? 1 : 0);
    }
    void Cape() {
        const FrHandle t = FrFrameGetChild(Frame(), GUILD_ALLY_TABARD);
        if (!t)
            return;
        const GuildOps& o = GuildOpsInUse();
        const u32 leader = o.allianceLeaderIndex();
        const u32* cape = o.cape(leader);
        if (cape) {
            const UiTabardRecord r{0, cape};
            FrFrameSend(t, UI_TABARD_MSG_SET, FrParam(&r), 0);
        }
        if (FrFrameIsValid(t))
            FrFrameShow(t, cape ? 1 : 0);
    }
    void Invites() {
        const FrHandle f = Frame();
        bool any = false;
        u32 position = 0;
        const GuildOps& o = GuildOpsInUse();
        // The position is a cursor that nextInvite advances through all invitations; those of
        // other kinds do not count.
        while (const GuCliInvite* i = o.nextInvite(&position))
            any = any || i->kind == GUILD_INVITE_ALLIANCE;
        const FrHandle list = FrFrameGetChild(f, GUILD_ALLY_INVITES);
        if (any && !list)
            FrFrameCreate(f, 0, GUILD_ALLY_INVITES, GuildInvitationListProc, GUILD_INVITE_ALLIANCE, u"InviteList");
        else if (!any && list)
            FrFrameDestroy(list);
        // The form follows the list frame that really exists and not the flag, so if the list
        // could not be created the page uses the plain form.
        if (FrFrameIsValid(f))
            FrFrameApplyForm(f, FrFrameGetChild(f, GUILD_ALLY_INVITES) ? u"GuildAlliance-IncomingInvites" : u"GuildAlliance");
    }

    // Our FrFrameEnable is the shown state and FrFrameShow the enabled one.
    void Buttons() {
        const GuildOps& o = GuildOpsInUse();
        const FrHandle f = Frame();
        // A pending request counts as no selection here, which hides all five buttons until the
        // result arrives.
        const bool sel = m_selected != 0 && m_pending == 0;
        const bool own = m_selected != 0 && m_selected == o.ownIndex();
        const u32 kind = m_selected ? o.allianceKind(m_selected) : 0;
        const u32 status = m_selected ? o.status(m_selected) : 0;
        const bool leads = Leads(), rank5 = o.ownRank() == kTopRank;
        const bool hall = FrFrameGetChild(f, GUILD_ALLY_LEAVE_HALL) != 0;
        // Shown adds the selection test to the conditions for enabled. Example: own guild
        // selected, rank 5, kind 2, status 45, inside the hall: leave and leave hall show, while
        // travel stays hidden because the player is already there.
        const struct {
            u32 id;
            bool shown, enabled;
        } rows[] = {
            {GUILD_ALLY_TRAVEL, sel && status >= kStatusTravel && kind != kInvited && !(own && hall), !(own && hall)},
            {GUILD_ALLY_REMOVE, sel && leads && !own && kind != kInvited, leads && !own && kind != kInvited},
            {GUILD_ALLY_LEAVE, sel && own && rank5 && kind != kLeading, own && rank5},
            {GUILD_ALLY_LEAVE_HALL, sel && own, own},
            {GUILD_ALLY_CANCEL, sel && leads && kind == kInvited, leads && kind == kInvited},
        };
        for (const auto& r : rows)
            if (const FrHandle b = FrFrameGetChild(f, r.id)) {
                FrFrameEnable(b, r.shown ? 1 : 0);
                FrFrameShow(b, r.enabled ? 1 : 0);
            }
        // OnResized gives positions to shown buttons alone and sizes the list by them, so a change
        // of visibility needs a new layout.
        if (FrFrameIsValid(f))
            FrFrameQueueLayout(f);
    }

    void Confirm(u32 type) {
        // The button rules keep these from happening; outside data must not end the program.
        if (!m_selected || m_pending) {
            LogPrintfA(2, "GuildAlliance: a confirmation without a selection or with a request pending");
            return;
        }
        const FrHandle f = Frame();
        // The dialog has a fixed child id, so an earlier one is destroyed before a new one takes
        // its place.
        if (const FrHandle old = FrFrameGetChild(f, GUILD_ALLY_CONFIRM))
            FrFrameDestroy(old);
        if (!FrFrameIsValid(f))
            return;
        const char16_t* name = GuildOpsInUse().name(m_selected);
        const TextWord* text = type == 14 ? TextEncodeId(597)
                               : type == 12 ? (name ? TextEncodeIdArgs(612, {TextArgStr(TEXT_ARG_STR_FIRST, name)}) : TextEncodeId(612))
                                            : TextEncodeIdArgs(1850, {TextArgStr(TEXT_ARG_STR_FIRST, name ? name : u"")});
        const FrHandle box = FrFrameCreate(f, GUILD_ALLY_CONFIRM_STYLE, GUILD_ALLY_CONFIRM, UiDlgMsgProc, FrParam(text), nullptr);
        if (!box || !FrFrameIsValid(box))
            return;
        // The dialog carries the request type until the yes click, so the page needs no field for
        // it.
        FrFrameSetUserData(box, type);
        FrFramePushProc(box, UiCtlDlgProc, 0);
        if (FrFrameIsValid(box))
            FrFrameSend(box, DLG_MSG_MSG_LABEL_6, FrParam(TextEncodeId(kYes)), 0);
        if (FrFrameIsValid(box))
            FrFrameSend(box, DLG_MSG_MSG_LABEL_4, FrParam(TextEncodeId(kNo)), 0);
    }

    void Begin(u32 type) {
        if (m_pending) {
            LogPrintfA(2, "GuildAlliance: a second request while one is pending");
            return;
        }
        if (!m_selected)
            return;
        const GuildOps& o = GuildOpsInUse();
        char16_t name[GUCLI_GUILD_NAME_CHARS] = {};
        // Leaving is a request about the alliance, so it names the leading guild; the other two
        // types name the selected guild.
        const char16_t* source = type == 14 ? o.name(o.allianceLeaderIndex()) : o.name(m_selected);
        // Copies one unit less than the buffer holds, and the buffer starts zeroed, so a long name
        // is cut but stays terminated. An unknown name leaves it empty.
        for (u32 i = 0; source && i + 1 < GUCLI_GUILD_NAME_CHARS && source[i]; ++i)
            name[i] = source[i];
        const FrHandle f = Frame();
        u32 id = 0;
        // Each type identifies its target differently: removal by guild index, leaving by no
        // argument, cancelling by guild name.
        if (type == 12)
            id = GuildRequestBegin(12, GuildArgIndex(m_selected), name);
        else if (type == 14)
            id = GuildRequestBegin(14, GuildArgNone(), name);
        else if (type == 17)
            id = GuildRequestBegin(17, GuildArgText(name), name);
        if (!FrFrameIsValid(f))
            return;
        // An id of 0, from a request that did not start or an unknown type, leaves nothing
        // pending, so the buttons stay usable.
        m_pending = id;
        Buttons();
    }

    u32 m_selected = 0, m_pending = 0;
};

}  // namespace guildalliance

// The four procedures mirror the nesting: the page creates the list, the list its groups and a
// group its rows, each by passing the next procedure.
u32 GuildAllianceProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<guildalliance::Page>(msg, wparam, lparam);
}
u32 GuildAllianceListProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<guildalliance::List>(msg, wparam, lparam);
}
u32 GuildAllianceCategoryProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<guildalliance::Category>(msg, wparam, lparam);
}
u32 GuildAllianceMemberProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<guildalliance::Member>(msg, wparam, lparam);
}

// The list's child 0 is the scrolling view and the groups sit in that view's content. A missing
// step gives 0.
FrHandle GuildAllianceListGroups(FrHandle list) {
    const FrHandle v = list ? FrFrameGetChild(list, 0) : 0;
    return v ? CtlViewGetContent(v) : 0;
}
FrHandle GuildAllianceCategoryEntries(FrHandle group) {
    return group ? FrFrameGetChild(group, GUILD_ACAT_ENTRIES) : 0;
}

const TextWord* GuildAllianceCategoryHeader(u32 kind, u32 count) {
    const TextId text = kind == 1 ? 506 : kind == 2 ? 505 : kind == 3 ? 504 : 100267;
    // The number appears from two entries up: kind 2 with 3 guilds gives text 33692 wrapping text
    // 505 and 3, while 0 or 1 gives text 505 alone.
    return count > 1 ? TextEncodeIdArgs(33692, {TextArgCoded(TEXT_ARG_CODED_FIRST, TextEncodeId(text)),
                                                TextArgNum(TEXT_ARG_NUM_FIRST, count)})
                     : TextEncodeId(text);
}

// The first obstacle found decides the notice, so the order matters. A leader with status 25 and
// faction 4 passes the limit of 20 and gets 33162; with faction 1 the result is 514. Without the
// lead it is 33164 whatever the rest.
TextId GuildAllianceNotice(u32 observing, u32 leads, u32 ownStatus, u32 ownFaction) {
    using namespace guildalliance;
    if (observing)
        return 0;
    if (!leads)
        return 33164;
    if (ownStatus < kStatusCape)
        return 33165;
    if (ownFaction == kNoFaction)
        return 33162;
    // Category::Extras compares against this number to decide on the invite box, so the two must
    // change together.
    return 514;
}
