// The help guide: its recent lists, the window, the guide list and the
// groups of topic links.
#include "Ui/Game/GmHelpGuide.h"

#include <algorithm>
#include <iterator>
#include <span>
#include <string_view>
#include <utility>

#include "Base/os/OsUrl.h"
#include "Base/rtl/Array.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Client/Char/ChCliContext.h"
#include "Client/Char/ChCliNotice.h"
#include "Client/Char/ChCliPlayer.h"
#include "Client/Char/ChCliQuery.h"
#include "Client/Char/ChCliQuest.h"
#include "Client/Guild/GuCli.h"
#include "Client/Mission/MsCli.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextSelectable.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrMargins.h"
#include "Engine/Frame/FrText.h"
#include "Text/ConstTables.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlEdit.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlPage.h"
#include "Ui/Controls/UiCtlSmall.h"
#include "Ui/Controls/UiCtlWebLink.h"
#include "Ui/Pregame/UiApi.h"

namespace {

// Keeps short lists of recently noted missions and skills and shows them, with quests, guilds, the
// player's own build and fixed pages, as groups of links under a search line. Noting something new
// puts it at the front of its list and broadcasts an event; the groups subscribe to that and to
// client events, and the ones concerned empty and refill themselves. The window holds a view, the
// view a guide list, and the guide list one group per kind. Game data is read through a
// replaceable table of functions. Recent lists live in a context created and destroyed from
// outside, open states as long as the group class is registered.
constexpr u32 kLastMap = CONST_MISSION_COUNT - 1;
// Text id used where there is nothing to say: group headers carry it until their real title is
// set, and GmHelpGuideMissionTypeText falls back to it.
constexpr u32 kNoText = 3;
constexpr u32 kNoProfession = 11;
constexpr u32 kBarSlots = 8;

// ---------------------------------------------------------------- context

struct Context {
    // Newest first, and the first missionCount entries are valid. The skills below follow the same
    // rule with skillCount.
    GmHelpMission missions[GM_HELP_MAX_MISSIONS];
    u32 missionCount;
    u32 skills[GM_HELP_MAX_SKILLS];
    u32 skillCount;
};
// Null outside a game session. Notes are then dropped and the recent lists read as empty.
Context* g_context = nullptr;
// One bit per group kind, set while that kind is open. It belongs to the class and not to a group,
// so a reopened window finds its groups as they were left.
BitArray* g_open = nullptr;

// Moves the entry equal to `value` to the front, or inserts it there and
// drops the oldest past `limit`. False when it was the newest already.
template <class T, class Eq>
bool NoteFront(T* list, u32* count, u32 limit, const T& value, Eq eq) {
    // An entry that is the newest already changes nothing, so the callers broadcast no event and
    // no group rebuilds.
    if (*count && eq(list[0], value))
        return false;
    u32 at = 0;
    while (at < *count && !eq(list[at], value))
        ++at;
    // Not found: the list grows by one while there is room, and `at` becomes the last slot, whose
    // entry the shift overwrites. With limit 3 and A B C, noting D gives at = 2 and then D A B.
    // Noting C instead finds it at 2 and gives C A B. The limit must be at least 1, or `at` would
    // wrap below zero.
    if (at == *count) {
        if (*count < limit)
            ++*count;
        at = *count - 1;
    }
    // Runs from the back so that each entry is copied before it is overwritten. `value` must not
    // refer into the list, since the shift would change it before it is stored.
    for (u32 i = at; i > 0; --i)
        list[i] = list[i - 1];
    list[0] = value;
    return true;
}

// ---------------------------------------------------------------- neighbours

const char16_t* QuestLabel(u32 quest) {
    ChCliQuestTitle title{};
    if (!ChCliGetContext())
        return nullptr;
    if (!ChCliGetQuestTitleTexts(quest, &title))
        return nullptr;
    return title.text2;
}

// The cursor starts at 0 and is left behind the guild returned, so repeated calls walk the whole
// array. Empty slots are skipped; null means the end, or no guild context.
const char16_t* NextGuildName(u32* cursor) {
    const GuCliContext* c = GuCliGetContext();
    if (!c)
        return nullptr;
    while (*cursor < c->guilds.byIndex.Count()) {
        const GuildClient::Guild* g = c->guilds.byIndex[(*cursor)++];
        if (g)
            return g->name;
    }
    return nullptr;
}

const char16_t* NextInviteName(u32* cursor) {
    if (!GuCliGetContext())
        return nullptr;
    const GuCliInvite* invite = GuCliNextInvite(cursor);
    return invite ? invite->guildName : nullptr;
}

// An empty slot and a failed lookup both give 0, which the callers treat as no skill.
u32 BarSkill(u32 agent, u32 slot) {
    u32 skill = 0, copy = 0;
    return ChCliGetSkillbarSkill(agent, slot, &skill, &copy) ? skill : 0u;
}

// Outside a game session the clients have no context: nothing to list.
const GmHelpGuideNeighbours kDefaults = {
    [](u32* cursor) { return ChCliGetContext() ? ChCliNextQuest(cursor) : 0xFFFFFFFFu; },
    QuestLabel,
    [](u32* cursor) { return ChCliGetContext() ? ChCliNextLabelledEntry(cursor) : 0xFFFFFFFFu; },
    [] { return MsCliGetContext() ? MsCliGetMapId() : 0u; },
    [] { return MsCliGetContext() ? MsCliGetInstanceType() : 0u; },
    NextGuildName,
    NextInviteName,
    [] { return ChCliGetContext() ? u32(ChCliGetPlayerAgentId()) : 0u; },
    ChCliGetPrimaryProfession,
    ChCliGetSecondaryProfession,
    BarSkill,
};
// Data access goes through this pointer and not straight to the clients. The two profession
// lookups and the skill bar have no context check of their own in the defaults, so the groups call
// them just for a non-zero player agent.
const GmHelpGuideNeighbours* g_n = &kDefaults;

// ---------------------------------------------------------------- labels

struct TypeRow {
    // Text ids for flag 1 and flag 0, in that order. Row 4 is {0, 70147}: flag 0 has a text and
    // flag 1 has none.
    u32 flag1, flag0;  // 0: no text
};
// By map type 0-20.
constexpr TypeRow kTypeTexts[] = {
    {70143, 70144}, {70150, 70151}, {70145, 0},     {70146, 0},     {0, 70147},     {70148, 70149},
    {70148, 70149}, {70148, 70149}, {70148, 70149}, {70148, 70149}, {0, 70152},     {70153, 70154},
    {70150, 70151}, {0, 70155},     {0, 0},         {0, 70142},     {70140, 70141}, {0, 0},
    {71286, 0},     {0, 77604},     {3, 0},
};

constexpr u32 kMissionLabel = 70139;
constexpr u32 kNameLabel = 8;
constexpr u32 kProfessionLabel = 70157;

// ---------------------------------------------------------------- groups

struct Topic {
    // The message that gives a link its target, sent with the two parameters below. A null label
    // sends no label message.
    u32 message;
    FrParam first, second;
    const TextWord* label;
};

// Indexed by group kind: 0 quests, 1 guilds, 2 recent missions, 3 recent skills, 4 own professions
// and skill bar, 5 general pages. The switches in Build and OnRebuild use the same numbers, so
// they must change together.
constexpr u32 kGroupTitles[GM_HELP_GROUP_KINDS] = {69095, 70159, 70160, 70161, 70162, 69096};
struct General {
    u32 page, text;
};
constexpr General kGeneral[] = {{4, 69093}, {5, 69091}, {19, 70158}, {3, 69090}};

// Answers 1 when a belongs after b and 0 otherwise, equal labels included. The labels are asked
// from the links themselves, so the order follows the text a link holds at the time of the
// comparison.
u32 LabelOrder(FrHandle a, FrHandle b) {
    TArray<char16_t> ta, tb;
    FrFrameSend(a, UI_WEBLINK_MSG_GET_LABEL, FrParam(&ta), 0);
    FrFrameSend(b, UI_WEBLINK_MSG_GET_LABEL, FrParam(&tb), 0);
    return CtlTextCompareNatural(ta.Ptr(), tb.Ptr()) > 0 ? 1 : 0;
}

bool SkillOnBar(u32 agent, u32 skill) {
    for (u32 slot = 0; slot < kBarSlots; ++slot)
        if (g_n->skillbarSkill(agent, slot) == skill)
            return true;
    return false;
}

bool ValidProfession(u32 p) {
    // Accepts 1 to 10; 0 and 11 both mean there is no profession to list.
    return p != 0 && p < kNoProfession;
}

// One group of links of a single kind, with a header that opens and closes it if it has the
// grouped style. The enabled state of its list is the open state: layout and measuring skip a
// disabled list. Refilling goes through Build, which empties the list first.
class Group : public UiCtlBase {
public:
    void OnAttach(FrParam wparam) override {
        const FrHandle frame = Frame();
        // wparam points at the creation parameter, which is the kind that GuideList::Fill passes.
        // It must be read first, since the open state, sorting and content all depend on it.
        m_kind = u32(*reinterpret_cast<const FrParam*>(wparam));
        ASSERT_MSG(m_kind < GM_HELP_GROUP_KINDS, "help guide group kind");
        const bool grouped = FrFrameTestStyle(frame, GM_HELP_GROUPED) != 0;
        // Without a header nothing could open the group: it stays open.
        const u32 open = grouped ? GmHelpGuideGroupOpen(m_kind) : 1u;
        if (grouped) {
            const FrHandle header = FrFrameCreate(frame, 0x300, GM_HELP_GROUP_HEADER, UiCtlGroupHeaderProc,
                                                  FrParam(TextEncodeId(kNoText)), nullptr);
            // Creating children and sending messages can run other handlers, so the group checks
            // that its own frame still exists before it goes on. Later steps repeat the check for
            // the same reason.
            if (!FrFrameIsValid(frame))
                return;
            if (FrFrameIsValid(header)) {
                FrFrameSend(header, UI_GROUP_MSG_SET_OPEN, open, 0);
                FrFrameSend(header, UI_GROUP_MSG_SET_TITLE, FrParam(TextEncodeId(kNoText)), 0);
            }
        }
        const FrHandle list = FrFrameCreate(frame, 0x300, GM_HELP_GROUP_LIST, CtlFrameListProc, 0, nullptr);
        if (!FrFrameIsValid(frame) || !FrFrameIsValid(list))
            return;
        FrFrameEnable(list, open);
        // Just quests and guilds are sorted by label. Recent missions and skills are added newest
        // first, and the own build in the order of its slots. The comparator is set before Build
        // so that it is in place when the links are added.
        if (m_kind <= 1)
            CtlFrameListSetComparator(list, LabelOrder);
        Build();
        if (!FrFrameIsValid(frame))
            return;
        if (const FrHandle header = FrFrameGetChild(frame, GM_HELP_GROUP_HEADER))
            FrFrameSend(header, UI_GROUP_MSG_SET_TITLE, FrParam(TextEncodeId(kGroupTitles[m_kind])), 0);
        // Each group subscribes to all events whatever its kind, and OnRebuild picks the ones that
        // concern it. Doing this last means the list is there and filled once before an event can
        // ask for a rebuild.
        for (u32 id : kRebuildEvents)
            FrFrameSubscribe(frame, id);
    }

    void OnChildNotify(FrParam wparam) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        if (n->senderId == GM_HELP_GROUP_HEADER && n->code == UI_GROUP_TOGGLED) {
            const u32 open = n->first ? 1u : 0u;
            if (const FrHandle list = List())
                FrFrameEnable(list, open);
            // Remembered for the kind, so that the next group of this kind attaches in the same
            // state. The layout is queued because opening or closing changes the wanted height.
            if (g_open)
                g_open->SetField(m_kind, 1, open);
            FrFrameQueueLayout(Frame());
            return;
        }
        if (n->senderId != GM_HELP_GROUP_LIST)
            return;
        if (n->code == FR_NOTIFY_DESTROYED) {
            Clear();
            return;
        }
        // `first` carries the address of the list's note about one item, so it must be non-zero
        // before it is read.
        if (n->code != CTL_FRAMELIST_ITEM_NOTE || !n->first)
            return;
        const auto* item = reinterpret_cast<const CtlFrameListNote*>(n->first);
        // A link reports a change of its ready state with this code: non-zero means it became
        // ready, zero that it no longer is. Both keep m_marked equal to the number of ready links.
        if (item->code == 6) {
            if (item->first)
                Raise();
            else
                Lower();
        } else if (item->code == UI_WEBLINK_OPENED_NOTE) {
            // Places just this one item anew. For quests and guilds its place depends on the label
            // that LabelOrder reads.
            if (const FrHandle list = List())
                CtlFrameListResortItem(list, item->id);
        }
    }

    void OnResized(FrParam wparam) override {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(wparam);
        FrRect r{0, 0, s->clientWidth, s->clientHeight};
        if (const FrHandle header = FrFrameGetChild(Frame(), GM_HELP_GROUP_HEADER))
            MarginsPlace(header, 276, &r, nullptr);
        // The indent comes after the header, so the header keeps the full width and just the links
        // move 18 units in.
        MarginsInsetRect(MARGINS_LEFT, &r, kIndent);
        const FrHandle list = List();
        if (list && FrFrameIsEnabled(list))
            MarginsPlace(list, 304, &r, nullptr);
    }

    // Walks header, indent and list in the same order and with the same placement flags as
    // OnResized. Change both together, or the size asked for no longer fits what is placed. A
    // closed group asks for its header and the indent alone.
    void OnMeasure(FrParam wparam) override {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        FrRect r{0, 0, m->offeredWidth, m->offeredHeight};
        FrSize size{};
        if (const FrHandle header = FrFrameGetChild(Frame(), GM_HELP_GROUP_HEADER))
            MarginsMeasure(header, 276, &r, &size, nullptr);
        MarginsInsetRectSum(MARGINS_LEFT, &r, kIndent, &size);
        const FrHandle list = List();
        if (list && FrFrameIsEnabled(list))
            MarginsMeasure(list, 304, &r, &size, nullptr);
        *m->wanted = size;
    }

    // Writes 1 or 0, not the number of ready links, into the i32 that wparam points to.
    // GmHelpGroupMarked is the asking side.
    u32 OnMarked(FrParam wparam) {
        if (wparam)
            *reinterpret_cast<i32*>(wparam) = m_marked > 0 ? 1 : 0;
        return 0;
    }

    void OnRebuild(u32 event, FrParam wparam) {
        // Read before the event is looked at, so an event added to the subscriptions must pass
        // either null or the address of at least a u32. Both events broadcast by the recent lists
        // pass 0.
        const u32 agent = wparam ? *reinterpret_cast<const u32*>(wparam) : 0u;
        const bool own = agent != 0 && agent == g_n->playerAgent();
        bool rebuild = false;
        switch (event) {
        case 0x1000004E: rebuild = m_kind == 4 && own; break;
        // Kind 3 is concerned as well as kind 4, because it leaves out the skills that are on the
        // player's bar. Events about other agents are ignored.
        case 0x1000005E: rebuild = (m_kind == 3 || m_kind == 4) && own; break;
        case 0x10000147:
        case 0x1000014B:
        case 0x10000153: rebuild = m_kind == 0; break;
        case GM_HELP_EVENT_MISSIONS: rebuild = m_kind == 2; break;
        case GM_HELP_EVENT_SKILLS: rebuild = m_kind == 3; break;
        // An id without a case of its own rebuilds the guild group, so a new event for another
        // kind needs a case above.
        default: rebuild = m_kind == 1; break;  // the guild client's events
        }
        if (rebuild)
            Build();
    }

    u32 EntryCount() const { return m_entries; }
    u32 MarkedCount() const { return m_marked; }

    // Each id here needs its entry in kMessages and the other way round: one subscribes the frame,
    // the other routes the event to a handler.
    static constexpr u32 kRebuildEvents[] = {0x1000004E, 0x1000005E, 0x100000C5, 0x100000C6, 0x100000C7,
                                             0x100000C8, 0x100000C9, 0x100000CB, 0x100000D2, 0x100000D3,
                                             0x10000147, 0x1000014B, 0x10000153, GM_HELP_EVENT_MISSIONS,
                                             GM_HELP_EVENT_SKILLS};
    // The handler signature carries no event id, so each table entry binds its own id as the
    // template argument and passes it on to OnRebuild.
    template <u32 Event>
    void Rebuild(FrParam wparam) {
        OnRebuild(Event, wparam);
    }

    static constexpr UiCtlMsgEntry<Group> kMessages[] = {
        UiCtlAnswer(GM_HELP_GROUP_MSG_MARKED, &Group::OnMarked),
        UiCtlObserve(0x1000004E, &Group::Rebuild<0x1000004E>),
        UiCtlObserve(0x1000005E, &Group::Rebuild<0x1000005E>),
        UiCtlObserve(0x100000C5, &Group::Rebuild<0x100000C5>),
        UiCtlObserve(0x100000C6, &Group::Rebuild<0x100000C6>),
        UiCtlObserve(0x100000C7, &Group::Rebuild<0x100000C7>),
        UiCtlObserve(0x100000C8, &Group::Rebuild<0x100000C8>),
        UiCtlObserve(0x100000C9, &Group::Rebuild<0x100000C9>),
        UiCtlObserve(0x100000CB, &Group::Rebuild<0x100000CB>),
        UiCtlObserve(0x100000D2, &Group::Rebuild<0x100000D2>),
        UiCtlObserve(0x100000D3, &Group::Rebuild<0x100000D3>),
        UiCtlObserve(0x10000147, &Group::Rebuild<0x10000147>),
        UiCtlObserve(0x1000014B, &Group::Rebuild<0x1000014B>),
        UiCtlObserve(0x10000153, &Group::Rebuild<0x10000153>),
        UiCtlObserve(GM_HELP_EVENT_MISSIONS, &Group::Rebuild<GM_HELP_EVENT_MISSIONS>),
        UiCtlObserve(GM_HELP_EVENT_SKILLS, &Group::Rebuild<GM_HELP_EVENT_SKILLS>),
    };

private:
    static constexpr float kIndent = 18;

    FrHandle List() const { return FrFrameGetChild(Frame(), GM_HELP_GROUP_LIST); }

    void Raise() {
        // The parent hears just of the first link that becomes ready, and through Lower of the
        // last that stops. Three links becoming ready and unready again send one notification with
        // 1 and one with 0.
        if (m_marked++ == 0)
            FrFrameNotifyParent(Frame(), GM_HELP_GROUP_MARKED, 1, 0);
    }
    void Lower() {
        ASSERT_MSG(m_marked > 0, "help guide marked count");
        if (--m_marked == 0)
            FrFrameNotifyParent(Frame(), GM_HELP_GROUP_MARKED, 0, 0);
    }

    void Clear() {
        const FrHandle list = List();
        if (!list)
            return;
        // Takes the first item again and again until none is left, so no position has to survive a
        // removal.
        for (;;) {
            FrHandle item = 0;
            u32 id = 0;
            CtlFrameListGetRelative(list, CTL_FRAMELIST_FIRST, 0, &item, &id);
            if (!item)
                break;
            // The ready state must be asked before the removal, while the item still exists.
            // Lowering the count for each ready link brings it back to 0, which the assertion at
            // the end checks.
            u32 ready = 0;
            FrFrameSend(item, UI_WEBLINK_MSG_GET_READY, FrParam(&ready), 0);
            if (ready)
                Lower();
            FrFrameSend(list, CTL_FRAMELIST_MSG_REMOVE, id, 0);
            // Removing an item may take the list or the group itself down, and then nothing here
            // may be touched any more.
            if (!FrFrameIsValid(Frame()) || !FrFrameIsValid(list))
                return;
        }
        ASSERT_MSG(m_marked == 0, "help guide marked count after clearing");
    }

    void Add(const Topic& t) {
        const FrHandle list = List();
        if (!list)
            return;
        // The running number is the item id. Clear does not reset it, so ids are not reused: after
        // a first build with five links the next build starts at id 5.
        const CtlFrameListItem spec{GM_HELP_GROUPED, m_entries, UiCtlWebLinkProc, 0};
        const FrHandle item = CtlFrameListAddItem(list, &spec);
        ++m_entries;
        if (!item || !FrFrameIsValid(item))
            return;
        // Counts the state the link starts with, before it gets its topic. Later changes arrive as
        // notes in OnChildNotify.
        u32 ready = 0;
        FrFrameSend(item, UI_WEBLINK_MSG_GET_READY, FrParam(&ready), 0);
        if (ready)
            Raise();
        FrFrameSend(item, t.message, t.first, t.second);
        if (FrFrameIsValid(item) && t.label)
            FrFrameSend(item, UI_WEBLINK_MSG_SET_LABEL, FrParam(t.label), 0);
    }

    void AddMission(u32 map, u32 flag) {
        // GmHelpGuideMissionLabel asserts the map range, so the check has to come first.
        // BuildQuests passes the current instance type as the flag, and a value such as 2 ends
        // here with a log line and no link.
        if (map > kLastMap || flag > 1) {
            LogPrintfA(2, "GmHelpGuide: mission %u (flag %u) left out", map, flag);
            return;
        }
        Add({UI_WEBLINK_MSG_MAP, map, flag, GmHelpGuideMissionLabel(map, flag)});
    }
    void AddSkill(u32 skill) {
        if (skill >= CONST_SKILL_COUNT)
            return;
        Add({UI_WEBLINK_MSG_SKILL, skill, 0, TextEncodeId(ConstSkillGet(skill)->name)});
    }
    void AddProfession(u32 p) {
        Add({UI_WEBLINK_MSG_PROFESSION, p, 0,
             TextEncodeIdArgs(kProfessionLabel,
                              {TextArgCoded(TEXT_ARG_CODED_FIRST, TextEncodeId(ConstProfessionName(p)))})});
    }

    void Build() {
        // Clearing first makes Build fit for both the first fill and each rebuild. The check after
        // it covers a group that went away during the removals.
        Clear();
        if (!FrFrameIsValid(Frame()))
            return;
        switch (m_kind) {
        case 0: BuildQuests(); break;
        case 1: BuildGuilds(); break;
        case 2: {
            // Works on a copy, so a mission noted while the links are being added cannot shift the
            // entries under the loop.
            GmHelpMission recent[GM_HELP_MAX_MISSIONS];
            const u32 n = GmHelpGuideRecentMissions(recent);
            for (u32 i = 0; i < n; ++i)
                AddMission(recent[i].map, recent[i].flag);
            break;
        }
        case 3: {
            u32 recent[GM_HELP_MAX_SKILLS];
            const u32 n = GmHelpGuideRecentSkills(recent);
            // With agent 0 there is no bar to compare with, and the recent skills are listed
            // unfiltered.
            const u32 agent = g_n->playerAgent();
            u32 shown = 0;
            // The limit counts skills shown, not skills looked at. If the two newest are on the
            // bar, they are passed over and older ones take their places.
            for (u32 i = 0; i < n && shown < GM_HELP_KIND3_LIMIT; ++i) {
                if (agent && SkillOnBar(agent, recent[i]))
                    continue;
                AddSkill(recent[i]);
                ++shown;
            }
            break;
        }
        case 4: BuildOwn(); break;
        default:
            for (const General& g : kGeneral)
                Add({UI_WEBLINK_MSG_ADDRESS, g.page, 0, TextEncodeId(g.text)});
            break;
        }
    }

    void BuildQuests() {
        u32 cursor = 0;
        for (u32 quest; (quest = g_n->nextQuest(&cursor)) != 0xFFFFFFFF;) {
            const char16_t* label = g_n->questLabel(quest);
            // Quest ids and texts are the server's.
            if (quest >= 1440 || !label || !TextIsValidCoded(reinterpret_cast<const TextWord*>(label)))
                continue;
            Add({UI_WEBLINK_MSG_QUEST, quest, 0, reinterpret_cast<const TextWord*>(label)});
        }
        // Just the existence of one such entry matters: the cursor is used once and the id is
        // dropped. If there is one, the current map gets a link after the quests.
        u32 named = 0;
        if (g_n->nextNamedId(&named) != 0xFFFFFFFF)
            AddMission(g_n->mapId(), g_n->instanceType());
    }

    void BuildGuilds() {
        // Names already listed, so that a guild that also appears among the invites gets one link.
        // It holds pointers and not copies, so the names must stay in place until the build is
        // done.
        TArray<const char16_t*> seen;
        auto addName = [&](const char16_t* name) {
            if (!name || !name[0])
                return;
            for (const char16_t* s : seen)
                if (std::u16string_view(s) == std::u16string_view(name))
                    return;
            seen.Push(name);
            Add({UI_WEBLINK_MSG_GUILD, FrParam(name), 0,
                 TextEncodeIdArgs(kNameLabel, {TextArgStr(TEXT_ARG_STR_FIRST, name)})});
        };
        u32 cursor = 0;
        while (const char16_t* name = g_n->nextGuildName(&cursor))
            addName(name);
        // The invites have a cursor of their own, which must start at 0 again.
        cursor = 0;
        while (const char16_t* name = g_n->nextInviteName(&cursor))
            addName(name);
    }

    void BuildOwn() {
        const u32 agent = g_n->playerAgent();
        if (!agent)
            return;
        // Primary first, then secondary; a character without a secondary profession gets one link
        // here.
        for (u32 p : {g_n->primary(agent), g_n->secondary(agent)})
            if (ValidProfession(p))
                AddProfession(p);
        for (u32 slot = 0; slot < kBarSlots; ++slot)
            if (const u32 skill = g_n->skillbarSkill(agent, slot))
                AddSkill(skill);
    }

    u32 m_kind = GM_HELP_GROUP_KINDS;
    u32 m_entries = 0;
    i32 m_marked = 0;
};

// ---------------------------------------------------------------- guide list

enum ListChild : u32 { kListGeneral = 0, kListPlayer = 1, kTextGeneral = 2, kTextPlayer = 3 };
// Order of the player's groups from first to last: quests, own build, recent skills, recent
// missions, guilds. The position becomes the item id and the value the group's kind.
constexpr u32 kPlayerKinds[] = {0, 4, 3, 2, 1};

// The content of the window's view: two titled lists, one with the general group and one with the
// player's groups. Both lists exist before the titles are made, and the groups are filled in last.
class GuideList : public UiCtlBase {
public:
    void OnAttach(FrParam) override {
        const FrHandle frame = Frame();
        for (u32 id : {kListGeneral, kListPlayer})
            if (!FrFrameIsValid(FrFrameCreate(frame, 0x300, id, CtlFrameListProc, 0, nullptr)))
                return;
        for (auto [id, text] : {std::pair{kTextGeneral, 69096u}, std::pair{kTextPlayer, 70163u}}) {
            const FrHandle t = FrFrameCreate(frame, 0x20300, id, CtlTextProc, FrParam(TextEncodeId(text)), nullptr);
            if (!FrFrameIsValid(frame))
                return;
            if (FrFrameIsValid(t))
                FrFrameSetFont(t, 8);
        }
        // The general group is created without a header, so it cannot be closed. The text above
        // the list stands for its title and uses the same id, 69096.
        constexpr u32 kGeneralKinds[] = {5};
        Fill(kListGeneral, kGeneralKinds);
        Fill(kListPlayer, kPlayerKinds);
    }

    void OnResized(FrParam wparam) override {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(wparam);
        FrRect r{0, 0, s->clientWidth, s->clientHeight};
        Arrange(&r, nullptr);
    }
    void OnMeasure(FrParam wparam) override {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        FrRect r{0, 0, m->offeredWidth, m->offeredHeight};
        FrSize size{};
        Arrange(&r, &size);
        *m->wanted = size;
    }

private:
    // Serves both layout and measuring, so the two cannot drift apart: with `measured` null the
    // children are placed, otherwise their sizes are summed into it. Both ways use the same order
    // and the gap of 12 between the general and the player's part.
    void Arrange(FrRect* r, FrSize* measured) {
        const FrHandle frame = Frame();
        auto place = [&](u32 id) {
            if (const FrHandle c = FrFrameGetChild(frame, id)) {
                if (measured)
                    MarginsMeasure(c, 304, r, measured, nullptr);
                else
                    MarginsPlace(c, 304, r, nullptr);
            }
        };
        place(kTextGeneral);
        place(kListGeneral);
        if (measured)
            MarginsInsetRectSum(MARGINS_TOP, r, 12, measured);
        else
            MarginsInsetRect(MARGINS_TOP, r, 12);
        place(kTextPlayer);
        place(kListPlayer);
    }

    void Fill(u32 id, std::span<const u32> kinds) {
        const FrHandle list = FrFrameGetChild(Frame(), id);
        if (!list)
            return;
        // Starts from an empty list, since the item ids below begin at 0 again.
        FrFrameSend(list, CTL_FRAMELIST_MSG_CLEAR, 0, 0);
        u32 next = 0;
        for (u32 kind : kinds) {
            // Kind 5 gets no grouped style and thus no header. The kind travels as the creation
            // parameter that Group::OnAttach reads.
            const CtlFrameListItem spec{kind == 5 ? 0u : GM_HELP_GROUPED, next++, GmHelpEntryGroupProc, FrParam(kind)};
            const FrHandle group = CtlFrameListAddItem(list, &spec);
            if (!FrFrameIsValid(Frame()))
                return;
            (void)group;
        }
    }
};

// ---------------------------------------------------------------- window

constexpr u32 kSearchText = 70138;
constexpr u32 kSearchChars = 256;

// The window itself: a search line with an edit field and a button, a divider, and a view that
// scrolls the guide list. It holds no state; the search text stays in the edit field.
class Guide : public UiCtlBase {
public:
    void OnAttach(FrParam) override {
        const FrHandle frame = Frame();
        FrFrameCreate(frame, 0x8100, GM_HELP_SEARCH, UiCtlBtnProc, FrParam(TextEncodeId(kSearchText)), nullptr);
        if (!FrFrameIsValid(frame))
            return;
        FrFrameCreate(frame, 0x100, GM_HELP_EDIT, UiCtlEditProc, 0, nullptr);
        if (!FrFrameIsValid(frame))
            return;
        FrFrameCreate(frame, 0x900, GM_HELP_DIVIDER, UiCtlDividerProc, 0, nullptr);
        if (!FrFrameIsValid(frame))
            return;
        const CtlViewContent content{0, GmHelpGuideListProc, 0};
        FrFrameCreate(frame, 0x8100, GM_HELP_VIEW, UiCtlViewProc, FrParam(&content), nullptr);
    }

    void OnChildNotify(FrParam wparam) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        if (n->senderId == GM_HELP_EDIT && n->code == CTL_EDIT_ENTER) {
            // Enter is turned into a click on the button, whose own notification then runs Search.
            // Both ways of searching share one path, and without the button Enter does nothing.
            if (const FrHandle button = FrFrameGetChild(Frame(), GM_HELP_SEARCH))
                FrFrameSend(button, CTL_BTN_MSG_CLICK, 0, 0);
        } else if (n->senderId == GM_HELP_SEARCH && n->code == CTL_BTN_CLICKED) {
            Search();
        }
    }

    void OnResized(FrParam wparam) override {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(wparam);
        const FrHandle frame = Frame();
        FrRect r{0, 0, s->clientWidth, s->clientHeight};
        const FrHandle button = FrFrameGetChild(frame, GM_HELP_SEARCH);
        const FrHandle edit = FrFrameGetChild(frame, GM_HELP_EDIT);
        FrSize b{};
        if (button)
            FrFrameMeasure(&b, button, FrSize{s->clientWidth, s->clientHeight});
        b.width = std::max(b.width, 100.0f);
        // Heights grow upwards, so the search line hangs from the top edge. In a client area of
        // 300 by 400 with a button measured 80 by 24, the button is widened to 100 and its line
        // starts at 400 - 24 = 376.
        const float lineBottom = r.top - b.height;
        if (button)
            FrFrameSetRect(button, FrPoint{r.right - b.width, lineBottom}, b);
        if (edit) {
            FrSize e{};
            FrFrameMeasure(&e, edit, FrSize{s->clientWidth, s->clientHeight});
            // The edit field takes what the button and a gap of 3 leave: 300 - 100 - 3 = 197 in
            // that example. A narrower window clamps the width to 0 instead of going negative.
            const float w = std::max(0.0f, r.right - b.width - 3 - r.left);
            // Centred on the height of the button: an edit field 20 high beside a button of 24 is
            // raised by 2.
            FrFrameSetRect(edit, FrPoint{r.left, lineBottom + (b.height - e.height) / 2}, FrSize{w, e.height});
        }
        r.top = std::max(lineBottom, r.bottom);  // a window lower than the search line
        if (const FrHandle divider = FrFrameGetChild(frame, GM_HELP_DIVIDER))
            MarginsPlace(divider, 289, &r, nullptr);
        if (const FrHandle view = FrFrameGetChild(frame, GM_HELP_VIEW))
            MarginsPlace(view, 352, &r, nullptr);
    }

private:
    void Search() {
        char address[UI_WEBLINK_ADDRESS_SIZE];
        // Zeroed, so a missing edit field counts as an empty search and opens the wiki page below.
        char16_t text[kSearchChars] = {};
        if (const FrHandle edit = FrFrameGetChild(Frame(), GM_HELP_EDIT))
            CtlEditGetText(edit, kSearchChars, text);
        if (text[0])
            OsUrlSearch(text, sizeof address, address);
        else
            OsUrlGet(GM_HELP_WIKI_PAGE, sizeof address, address);
        UiOpenUrlText(address);
    }
};

}  // namespace

// ---------------------------------------------------------------- context

void GmHelpGuideContextCreate() {
    ASSERT_MSG(!g_context, "second help guide context");
    g_context = new Context{};
}

void GmHelpGuideContextDestroy() {
    delete g_context;
    g_context = nullptr;
}

// Forgets both lists by their counts and leaves the old entries in the arrays. It broadcasts
// nothing, so groups on screen keep their links until their next rebuild.
void GmHelpGuideContextClear() {
    if (!g_context)
        return;
    g_context->missionCount = 0;
    g_context->skillCount = 0;
}

u32 GmHelpGuideContextExists() {
    return g_context ? 1 : 0;
}

void GmHelpGuideNoteMission(u32 map, u32 flag) {
    // Checked before the context, so a value out of range is logged outside a session too. The
    // lists therefore hold just maps that have a record and flags 0 and 1.
    if (map > kLastMap || flag > 1) {
        LogPrintfA(2, "GmHelpGuide: mission %u (flag %u) not noted", map, flag);
        return;
    }
    if (!g_context)
        return;  // outside a game session
    Context& c = *g_context;
    // Map and flag together identify an entry: the same map with flag 0 and with flag 1 takes two
    // places.
    if (NoteFront(c.missions, &c.missionCount, GM_HELP_MAX_MISSIONS, GmHelpMission{map, flag},
                  [](const GmHelpMission& a, const GmHelpMission& b) { return a.map == b.map && a.flag == b.flag; }))
        FrMsgBroadcast(GM_HELP_EVENT_MISSIONS, 0, 0);
}

void GmHelpGuideNoteSkill(u32 skill) {
    // Keeps ids without a constant record out of the list.
    if (skill >= CONST_SKILL_COUNT) {
        LogPrintfA(2, "GmHelpGuide: skill %u not noted", skill);
        return;
    }
    if (!g_context)
        return;
    Context& c = *g_context;
    if (NoteFront(c.skills, &c.skillCount, GM_HELP_MAX_SKILLS, skill, [](u32 a, u32 b) { return a == b; }))
        FrMsgBroadcast(GM_HELP_EVENT_SKILLS, 0, 0);
}

// Copies the missions newest first and returns how many are valid. `out` must have room for
// GM_HELP_MAX_MISSIONS entries, since the size in the parameter is not checked; entries past the
// count stay untouched.
u32 GmHelpGuideRecentMissions(GmHelpMission out[GM_HELP_MAX_MISSIONS]) {
    if (!g_context)
        return 0;
    const Context& c = *g_context;
    std::copy_n(c.missions, c.missionCount, out);
    return c.missionCount;
}

u32 GmHelpGuideRecentSkills(u32 out[GM_HELP_MAX_SKILLS]) {
    if (!g_context)
        return 0;
    const Context& c = *g_context;
    std::copy_n(c.skills, c.skillCount, out);
    return c.skillCount;
}

u32 GmHelpGuideGroupOpen(u32 kind) {
    // Before the class is registered and after it is unregistered there is no state, and a group
    // with a header starts closed.
    return g_open && g_open->Test(kind) ? 1u : 0u;
}

u32 GmHelpGuideGroupWords() {
    return g_open ? g_open->WordCount() : 0u;
}

u32 GmHelpGuideMissionTypeText(u32 mapType, u32 flag) {
    u32 text = 0;
    // The bounds check leaves the text at 0 for unknown types or flags, the same value as an empty
    // table field, so both reach the fallback. Type 4 with flag 0 gives 70147; with flag 1 it
    // gives 0, is logged and returns 3. Type 20 with flag 1 takes 3 straight from the table and
    // logs nothing.
    if (mapType < std::size(kTypeTexts) && flag <= 1)
        text = flag ? kTypeTexts[mapType].flag1 : kTypeTexts[mapType].flag0;
    if (text)
        return text;
    LogPrintfA(2,
               "CHelpEntryGroupFrame::CreateEntryForWikiMission() ERROR: There's no type string for missionId %u "
               "and missionMap (%u)",
               mapType, flag);
    return kNoText;
}

const TextWord* GmHelpGuideMissionLabel(u32 map, u32 flag) {
    // Callers must check the range first, as AddMission does. The label joins two coded texts, the
    // map's name and the text for its type.
    ASSERT_MSG(map <= kLastMap, "help guide mission");
    const ConstMissionRecord* record = ConstMissionGet(map);
    const u32 type = GmHelpGuideMissionTypeText(record->mapType, flag);
    return TextEncodeIdArgs(kMissionLabel, {TextArgCoded(TEXT_ARG_CODED_FIRST, TextEncodeId(record->name)),
                                            TextArgCoded(TEXT_ARG_CODED_FIRST + 1, TextEncodeId(type))});
}

const GmHelpGuideNeighbours* GmHelpGuideDefaultNeighbours() {
    return &kDefaults;
}

void GmHelpGuideSetNeighbours(const GmHelpGuideNeighbours* n) {
    // Keeps the pointer and not a copy, so the table must live as long as it is set; null brings
    // the defaults back. Groups already on screen are not rebuilt by the change.
    g_n = n ? n : &kDefaults;
}

// ---------------------------------------------------------------- procedures

u32 GmHelpGuideProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<Guide>(msg, wparam, lparam);
}

u32 GmHelpGuideListProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<GuideList>(msg, wparam, lparam);
}

u32 GmHelpEntryGroupProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_REGISTER:
        // The open states are made and freed with the class, not with a frame. These two messages
        // are answered here and do not reach a Group instance.
        ASSERT_MSG(!g_open, "help guide group state registered twice");
        g_open = new BitArray();
        return 0;
    case FR_MSG_CLASS_UNREGISTER:
        delete g_open;
        g_open = nullptr;
        return 0;
    default:
        return UiCtlInstanceProc<Group>(msg, wparam, lparam);
    }
}

// Counts the items present in the list by walking it. The group's own running number cannot serve,
// since it keeps rising over rebuilds.
u32 GmHelpGroupEntryCount(FrHandle group) {
    u32 count = 0;
    if (const FrHandle list = FrFrameGetChild(group, GM_HELP_GROUP_LIST)) {
        FrHandle item = 0;
        u32 id = 0;
        CtlFrameListGetRelative(list, CTL_FRAMELIST_FIRST, 0, &item, &id);
        while (item) {
            ++count;
            // Continues from the id just visited, and the same call overwrites it with the next
            // one. The walk ends when no item comes back.
            CtlFrameListGetRelative(list, CTL_FRAMELIST_AFTER, id, &item, &id);
        }
    }
    return count;
}

u32 GmHelpGroupMarked(FrHandle group) {
    // Starts at 0, so a group that does not answer counts as having no ready link. Otherwise the
    // result is 1 or 0.
    i32 marked = 0;
    FrFrameSend(group, GM_HELP_GROUP_MSG_MARKED, FrParam(&marked), 0);
    return u32(marked);
}
