// The quest log window, its list, groups, entries and details panes.
#include "Ui/PartyAgents/Agents/QuestLog.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "Base/rtl/Array.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Client/Char/ChCliContext.h"
#include "Client/Mission/MsCli.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/DlgMsg.h"
#include "Engine/Frame/FrMargins.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrText.h"
#include "Text/ConstTables.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlPage.h"
#include "Ui/Controls/UiCtlSmall.h"
#include "Ui/Controls/UiCtlText.h"
#include "Ui/Controls/UiTip.h"
#include "Ui/PartyAgents/Agents/QuestLogRules.h"
#include "Ui/SkillsItems/Skills/GmCtlSkImage.h"

namespace quest_log {

// Shows the player's quests and the current mission as a grouped, sorted list with a details pane
// and an abandon button. Client events reach the window, which hands entry keys down through list
// and group to the entries by message. A click climbs back up as notifications until the window
// swaps the details and asks the client to change the active quest. Client data is read through
// the replaceable table g_n, and the groups' open state outlives the window. Most steps test their
// frame again after a create, send or notify, since other frame code runs inside those calls.
constexpr u32 kNone = 0xFFFFFFFFu;
constexpr u32 kEventAdded = QUEST_EVENT_ADDED, kEventDescribed = QUEST_EVENT_DESCRIBED;
constexpr u32 kEventRemoved = QUEST_EVENT_REMOVED, kEventActive = QUEST_EVENT_ACTIVE;
constexpr u32 kEventMarked = QUEST_EVENT_MARKED;
constexpr u32 kObjectiveAdded = NOTICE_EVENT_LABELLED, kObjectiveDone = NOTICE_EVENT_LABELLED_FLAG;
constexpr u32 kObjectiveText = NOTICE_EVENT_LABELLED_TEXT;
// Despite its name this is the set of all three button bits. The entry label passes it to
// FrFrameSetMouseMask so that the label does not take the presses meant for the entry.
constexpr u32 kNoMouse = FR_MOUSE_LEFT | FR_MOUSE_MIDDLE | FR_MOUSE_RIGHT;
// Height offered when a child is measured for its natural height, so that wrapped text reports
// what it needs instead of being bounded by the pane.
constexpr float kTall = 10000.0f;

// Group notifications to the list, list notifications to the window.
constexpr u32 kGroupWantsSelection = 7, kGroupLostEntry = 8, kGroupChose = 9, kGroupRetitled = 10;
constexpr u32 kListShowNothing = 6, kListChose = 7;
// kEntryPressed and kGroupWantsSelection share the value 7 because both go to a parent running
// CtlFrameListSelectProc: the group's entry list for one, the outer group list for the other. The
// value 8 has two meanings as well, told apart by the level that receives it: Group reads it as
// kEntryLaidOut and List as kGroupLostEntry.
constexpr u32 kEntryPressed = 7, kEntryLaidOut = 8;

// Only type 0 counts as a town. The default instanceType yields kNone without a mission context,
// so that case falls on the outside-town side.
bool InTown(u32 instanceType) {
    return instanceType == 0;
}

// The range check comes before the table lookup, so an unknown map id never reaches
// ConstMissionGet. The result 0 means no name, and callers test for it before encoding a text id.
u32 NoneMapName(u32 map) {
    const ConstMissionRecord* r = QuestMapKnown(map) ? ConstMissionGet(map) : nullptr;
    return r ? r->name : 0;
}

// The entries are positional and must keep the field order of QuestLogNeighbours. Each one that
// reads client state tests its context first and gives a neutral answer without it: kNone ends an
// enumeration, 0 means no data, and requests are dropped. The window can thus be built before the
// client state exists.
const QuestLogNeighbours kDefaults = {
    [](u32* cursor) { return ChCliGetContext() ? ChCliNextQuest(cursor) : kNone; },
    [](u32 quest, ChCliQuestTitle* out) {
        *out = {u"", u"", 0};
        // The output was set to empty strings above, so a caller that ignores the result, as
        // ChallengeEntry::Title does, still reads valid pointers.
        return ChCliGetContext() ? ChCliGetQuestTitleTexts(quest, out) : 0u;
    },
    [](u32 quest, ChCliQuestDescription* out) {
        // Without a context the output stays as the caller left it, so callers have to initialise
        // the description themselves, as Challenge::Fill does.
        return ChCliGetContext() ? ChCliGetQuestDescription(quest, out) : 0u;
    },
    [](u32* quest, ChCliMarkerPos* marker, u32* map) {
        // Without a context all three outputs are filled by hand, because Log::Build reads the
        // marker even when the result says that no quest is active.
        if (ChCliGetContext())
            return ChCliGetActiveQuest(quest, marker, map);
        *quest = 0;
        *marker = ChCliMarkerPosNone();
        *map = QUEST_MAP_NONE;
        return 0u;
    },
    [](u32 quest) {
        if (ChCliGetContext())
            ChCliQuestSend18(quest);
    },
    [](u32 quest) {
        if (ChCliGetContext())
            ChCliQuestSend19(quest);
    },
    [] {
        if (ChCliGetContext())
            ChCliQuestClearActive();
    },
    [](u32 quest) {
        if (ChCliGetContext())
            ChCliQuestShow(quest);
    },
    [](u32* cursor) { return ChCliGetContext() ? ChCliNextLabelledEntry(cursor) : kNone; },
    [](u32 id, ChCliLabelledOut* out) {
        *out = {u"", 0};
        return ChCliGetContext() ? ChCliGetLabelledEntry(id, out) : 0u;
    },
    [] { return MsCliGetContext() ? MsCliGetMapId() : QUEST_MAP_NONE; },
    [] { return MsCliGetContext() ? MsCliGetInstanceType() : kNone; },
    NoneMapName,
};
// One table serves every quest log frame of the program. It is a plain pointer, read anew at each
// call, so a replacement takes effect at once, also for windows already open.
const QuestLogNeighbours* g_n = &kDefaults;

// ---------------------------------------------------------------- helpers

// A server text that is no valid coded string counts as empty.
std::vector<TextWord> CopyCoded(const TextWord* coded) {
    if (!coded || !TextIsValidCoded(coded))
        return {};
    // The length leaves out the terminator, which is appended below. A non-empty result therefore
    // always ends in 0 and has at least two words, and code that needs the bare text takes size()
    // - 1.
    const u32 n = TextCodedLen(coded);
    if (!n)
        return {};
    std::vector<TextWord> out(coded, coded + n);
    out.push_back(0);
    return out;
}
std::vector<TextWord> CopyCoded(const char16_t* text) {
    return CopyCoded(reinterpret_cast<const TextWord*>(text));
}

// The id counts for quests only. Two mission keys, or two empty keys, are equal whatever their ids
// hold.
bool SameKey(const QuestKey& a, const QuestKey& b) {
    return a.kind == b.kind && (a.kind != QUEST_KEY_QUEST || a.id == b.id);
}

// Turns a key into the item id used inside a group's list. Anything that is not a quest becomes 0,
// the mission's item, so callers must not pass an empty key here.
u32 ListKey(const QuestKey& k) {
    return k.kind == QUEST_KEY_QUEST ? QuestEntryKey(k.id) : 0u;
}

// Inverse of ListKey: 0 is the mission, and 0x80000005 gives quest 5. The offset here must match
// the one in QuestEntryKey, or selections would come back under the wrong quest id.
QuestKey KeyOfListKey(u32 listKey) {
    return listKey == 0 ? QuestKey{QUEST_KEY_MISSION, kNone} : QuestKey{QUEST_KEY_QUEST, listKey - 0x80000000u};
}

// A quest the client has no title for yields no flags, so callers treat it as an ordinary quest.
u32 QuestFlags(u32 quest) {
    ChCliQuestTitle t{u"", u"", 0};
    return g_n->title(quest, &t) ? t.flags : 0u;
}

// The size starts at zero, so a child that fills in nothing takes no room in the sums of the
// layout code.
FrSize Measure(FrHandle child, float width, float height) {
    FrSize out{};
    FrFrameMeasure(&out, child, FrSize{width, height});
    return out;
}

// Yields 0 both for a missing view and for a view that reports no content, so one test covers the
// two cases.
FrHandle ViewContent(FrHandle view) {
    FrHandle content = 0;
    if (view)
        FrFrameSend(view, CTL_VIEW_MSG_GET_CONTENT, 0, FrParam(&content));
    return content;
}

// A size inside the list changed: every frame up to the window lays out
// again (the lists and views measure their items only then).
void RelayoutUp(FrHandle frame) {
    // The walk ends at the frame that runs QuestLogProc, after queueing it too. The bound of 12
    // levels and the null test end it when a pane is used outside the window.
    for (u32 depth = 0; frame && depth < 12; ++depth, frame = FrFrameGetParent(frame)) {
        FrFrameQueueLayout(frame);
        if (FrFrameHasProc(frame, QuestLogProc))
            return;
    }
}

// The program-wide expanded state of the groups, by the hash of the title.
struct GroupState {
    std::vector<TextWord> title;
    u32 expanded;
};
// A function-local static, built on first use and kept until the program ends. That is how a group
// that was removed, or a window that was closed, comes back opened or collapsed as the player left
// it.
std::unordered_map<u32, GroupState>& GroupStates() {
    static std::unordered_map<u32, GroupState> states;
    return states;
}
// StrHashW reads up to a terminator, which the vector has because CopyCoded appends it. An empty
// title has no data to read and gets the fixed hash 0.
u32 TitleHash(const std::vector<TextWord>& title) {
    return title.empty() ? 0u : StrHashW(reinterpret_cast<const char16_t*>(title.data()));
}
// try_emplace adds a state only when the hash is new, so a known group keeps its setting and a new
// one starts expanded. The returned reference stays good when the map grows, since unordered_map
// does not move its elements.
GroupState& GroupStateOf(const std::vector<TextWord>& title) {
    auto [it, added] = GroupStates().try_emplace(TitleHash(title), GroupState{title, 1});
    return it->second;
}

// Creation data lent to a Group. List::Add points title at a local vector, so Group has to copy
// the text while it is being created.
struct QuestGroupCreate {
    const TextWord* title;
    u32 order;
};
struct QuestTaskCreate {
    const TextWord* text;
    u32 done;
};

// ---------------------------------------------------------------- task row

struct Task : CtlObject {
    void OnCreate(FrParam p) {
        // The parameter holds the address of the creation pointer, not the pointer itself, hence
        // the extra dereference. The other OnCreate methods unpack their data in the same way.
        const auto* c = p ? *reinterpret_cast<const QuestTaskCreate* const*>(p) : nullptr;
        const FrHandle f = Frame();
        const std::vector<TextWord> text = CopyCoded(c ? c->text : nullptr);
        if (text.empty())
            LogPrintfA(2, "QuestTask: a task without text");
        FrFrameCreate(f, 0x300, 1, CtlTextMlProc, FrParam(text.empty() ? nullptr : text.data()), nullptr);
        if (FrFrameIsValid(f) && !FrFrameTestStyle(f, QUEST_TASK_NO_BULLET))
            FrFrameCreate(f, 0, 0, UiCtlBulletProc, 0, nullptr);
        if (FrFrameIsValid(f))
            SetDone(c ? c->done : 0);
    }

    // The text shows the state by colour and by style flag 128, the bullet by message 68. A row
    // made with QUEST_TASK_NO_BULLET has no child 0, and then the text alone changes.
    void SetDone(u32 done) {
        const FrHandle f = Frame();
        if (const FrHandle t = FrFrameGetChild(f, 1)) {
            FrFrameSend(t, CTLTEXTML_MSG_TEXT_COLOUR, done ? QUEST_COLOUR_DONE : QUEST_COLOUR_TEXT, 0);
            if (FrFrameIsValid(t))
                FrFrameSend(t, CTLTEXTML_MSG_STYLE_FLAGS, done ? 128 : 0, 0);
        }
        if (!FrFrameIsValid(f))
            return;
        if (const FrHandle b = FrFrameGetChild(f, 0))
            FrFrameSend(b, 68, done ? 1 : 0, 0);
    }

    void OnMessage(const FrMessage* msg, FrParam w, FrParam) {
        if (msg->id == QUEST_TASK_MSG_DONE) {
            SetDone(u32(w));
        } else if (msg->id == QUEST_TASK_MSG_TEXT) {
            const std::vector<TextWord> text = CopyCoded(reinterpret_cast<const TextWord*>(w));
            // An empty or invalid text is refused instead of blanking the row, so the last good
            // wording stays visible.
            if (text.empty()) {
                LogPrintfA(2, "QuestTask: an empty task text left as it was");
                return;
            }
            if (const FrHandle t = FrFrameGetChild(Frame(), 1))
                FrFrameSend(t, CTLTEXTML_MSG_SET_TEXT, FrParam(text.data()), 0);
            // New wording may wrap to another number of lines, and the frames above measure the
            // row only during a layout.
            if (FrFrameIsValid(Frame()))
                RelayoutUp(Frame());
        }
    }

    void OnResized(FrParam p) {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(p);
        // The bullet goes first and takes its width out of r, so the text is placed in what
        // remains. OnMeasure uses the same order; if the two differed, the text would be measured
        // at a width it does not get.
        FrRect r{0, 0, s->clientWidth, s->clientHeight};
        if (const FrHandle b = FrFrameGetChild(Frame(), 0))
            MarginsPlace(b, MARGINS_TOP | MARGINS_LEFT | MARGINS_CONSUME_WIDTH, &r, nullptr);
        if (const FrHandle t = FrFrameGetChild(Frame(), 1))
            MarginsPlace(t, MARGINS_LEFT | MARGINS_CENTER, &r, nullptr);
    }

    void OnMeasure(FrParam p) {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(p);
        // The offered height is replaced by kTall so that the wrapped text reports its full
        // height. The row then asks for the whole offered width and for the height gathered in
        // size.
        FrRect r{0, 0, m->offeredWidth, kTall};
        FrSize size{0, 0};
        if (const FrHandle b = FrFrameGetChild(Frame(), 0))
            MarginsMeasure(b, MARGINS_TOP | MARGINS_LEFT | MARGINS_CONSUME_WIDTH, &r, &size, nullptr);
        if (const FrHandle t = FrFrameGetChild(Frame(), 1))
            MarginsMeasure(t, MARGINS_LEFT | MARGINS_CONSUME_WIDTH | MARGINS_CENTER, &r, &size, nullptr);
        *m->wanted = {m->offeredWidth, size.height};
    }
};

// Both records live on this stack frame and are passed by address, which works because the row
// copies the text and the done state while the send is running. The id is the item id within the
// list, and style becomes the row's frame style.
void AddTask(FrHandle list, u32 id, u32 style, const TextWord* text, u32 done) {
    const QuestTaskCreate c{text, done};
    const CtlFrameListItem item{style, id, QuestTaskProc, FrParam(&c)};
    FrFrameSend(list, CTL_FRAMELIST_MSG_ADD, FrParam(&item), 0);
}

// ---------------------------------------------------------------- quest pane

struct Challenge : CtlObject {
    u32 quest = kNone;

    FrHandle Tasks() const { return FrFrameGetChild(Frame(), 0); }
    FrHandle Description() const { return FrFrameGetChild(Frame(), 1); }
    FrHandle Location() const { return FrFrameGetChild(Frame(), 2); }

    void OnCreate(FrParam p) {
        const auto* k = p ? *reinterpret_cast<const QuestKey* const*>(p) : nullptr;
        // The Log window picks this proc for quest keys only, so another kind means that the pane
        // was created wrongly. The id is copied because the key belongs to the caller.
        ASSERT_MSG(k && k->kind == QUEST_KEY_QUEST, "QuestChallenge: not a quest");
        quest = k->id;
        const FrHandle f = Frame();
        FrFrameSubscribe(f, FR_MSG_LANGUAGE);
        FrFrameSubscribe(f, kEventDescribed);
        FrFrameCreate(f, 0x300, 0, CtlFrameListProc, 0, nullptr);
        if (!FrFrameIsValid(f))
            return;
        // The location line is child 2 although it stands between tasks and description on screen.
        // The accessors go by child id, and the position comes from OnResized alone.
        if (const FrHandle loc = FrFrameCreate(f, 0x300, 2, CtlTextProc, 0, nullptr)) {
            const u32 colour = QUEST_COLOUR_HEADING;
            FrFrameSend(loc, CTL_TEXT_MSG_SET_COLOUR, FrParam(&colour), 0);
        }
        if (!FrFrameIsValid(f))
            return;
        FrFrameCreate(f, 0x300, 1, CtlTextMlProc, 0, nullptr);
        // The details are requested only if Fill found none. Fill sends messages of its own, so
        // the frame is tested again before the request.
        if (FrFrameIsValid(f) && !Fill() && FrFrameIsValid(f))
            g_n->requestDetails(quest);
    }

    // False means just one thing: the client has no description yet. If the frame disappears
    // halfway the result is still true, so that the caller neither requests the details nor logs
    // them as missing.
    bool Fill() {
        const FrHandle f = Frame();
        ChCliQuestDescription d{u"", u"", u"", QUEST_MAP_NONE};
        if (!g_n->details(quest, &d))
            return false;
        const std::vector<TextWord> place = CopyCoded(d.text3);
        // Map ids from 877 up name no map.
        const u32 mapText = QuestMapKnown(d.value) ? g_n->mapName(d.value) : 0;
        if (const FrHandle loc = Location()) {
            // With both a place and a map name, text 1127 joins them. With only one of them, text
            // 1126 takes whichever there is. With neither, line stays null and the location line
            // is hidden, which also drops its share of the layout.
            const TextWord* line = nullptr;
            if (!place.empty() && mapText)
                line = TextEncodeIdArgs(1127, {TextArgCoded(10, place.data()), TextArgCoded(11, TextEncodeId(mapText))});
            else if (!place.empty())
                line = TextEncodeIdArgs(1126, {TextArgCoded(10, place.data())});
            else if (mapText)
                line = TextEncodeIdArgs(1126, {TextArgCoded(10, TextEncodeId(mapText))});
            FrFrameShow(loc, line ? 1 : 0);
            if (line && FrFrameIsValid(loc))
                FrFrameSend(loc, CTL_TEXT_MSG_SET_TEXT, FrParam(line), 0);
        }
        if (!FrFrameIsValid(f))
            return true;
        const std::vector<TextWord> log = CopyCoded(d.description2);
        // The objectives arrive as coded text, while the parser needs the displayed string. The
        // request is answered in OnTextReady, which clears the list itself; without objectives
        // nothing will answer, so old rows are cleared here.
        if (!log.empty())
            FrFrameRequestText(f, log.data(), 0);
        else if (const FrHandle t = Tasks())
            FrFrameSend(t, CTL_FRAMELIST_MSG_CLEAR, 0, 0);
        if (!FrFrameIsValid(f))
            return true;
        const std::vector<TextWord> text = CopyCoded(d.description1);
        if (text.empty())
            LogPrintfA(2, "No description text found for challenge %u", quest);
        if (const FrHandle desc = Description())
            FrFrameSend(desc, CTLTEXTML_MSG_SET_TEXT, FrParam(text.empty() ? TextEncodeId(1) : text.data()), 0);
        if (FrFrameIsValid(f))
            FrFrameQueueLayout(f);
        return true;
    }

    // Replaces all rows with the objectives parsed from the displayed text. A null text is treated
    // as an empty string, and the row ids start again from 0, which is possible because the list
    // was cleared first.
    void OnTextReady(FrParam p) {
        const auto* t = reinterpret_cast<const FrTextReady*>(p);
        const FrHandle list = Tasks();
        if (!t || !list)
            return;
        FrFrameSend(list, CTL_FRAMELIST_MSG_CLEAR, 0, 0);
        const std::vector<QuestTask> tasks = QuestParseTasks(t->text ? std::u16string(t->text) : std::u16string());
        u32 id = 0;
        for (const QuestTask& task : tasks) {
            if (!FrFrameIsValid(list))
                return;
            // A task row accepts coded text only, so the plain string is wrapped as the literal
            // argument of text 8.
            const TextWord* coded = TextEncodeIdArgs(8, {TextArgStr(TEXT_ARG_STR_FIRST, task.text.c_str())});
            AddTask(list, id++, 0, coded, task.done ? 1 : 0);
        }
        if (FrFrameIsValid(Frame()))
            RelayoutUp(Frame());
    }

    // The task rows hold strings already put into the old language. Filling again requests the
    // objectives once more and so parses them in the new one.
    void OnLanguageChanged(FrParam) { Fill(); }

    void OnMessage(const FrMessage* msg, FrParam w, FrParam l) {
        if (msg->id == QUEST_PANE_MSG_KEY) {
            if (l)
                *reinterpret_cast<QuestKey*>(l) = {QUEST_KEY_QUEST, quest};
        } else if (msg->id == kEventDescribed) {
            const auto* e = reinterpret_cast<const u32*>(w);
            // Every open quest pane hears this event, so the id is compared first. An announcement
            // for this quest whose details are still absent is only logged, and no new request is
            // made, which keeps the two from chasing each other.
            if (e && *e == quest && !Fill())
                LogPrintfA(2, "QuestChallenge: details of quest %u announced but missing", quest);
        }
    }

    // Tasks, a font height, the location line and a font height, the description.
    void OnResized(FrParam p) {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(p);
        const float w = s->clientWidth, font = FrFrameGetFontHeight(Frame());
        // y counts down from the top edge, and each child is set by its lower corner. With height
        // 200, font 10, tasks 40, location 12 and description 60, the tasks sit at 160, the
        // location at 138 and the description at 68.
        float y = s->clientHeight;
        if (const FrHandle t = Tasks()) {
            const float h = Measure(t, w, kTall).height;
            FrFrameSetRect(t, FrPoint{0, y - h}, FrSize{w, h});
            y -= h;
        }
        y -= font;
        if (const FrHandle loc = Location(); loc && FrFrameIsShown(loc)) {
            const float h = Measure(loc, w, kTall).height;
            FrFrameSetRect(loc, FrPoint{0, y - h}, FrSize{w, h});
            y -= h;
            if (h > 0)
                y -= font;
        }
        if (const FrHandle d = Description()) {
            const float h = Measure(d, w, kTall).height;
            FrFrameSetRect(d, FrPoint{0, y - h}, FrSize{w, h});
        }
    }

    void OnMeasure(FrParam p) {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(p);
        const float w = m->offeredWidth, font = FrFrameGetFontHeight(Frame());
        // Adds up the same blocks and gaps as OnResized. For tasks 40, location 12, description 60
        // and font 10 this gives 10 + 40 + 22 + 60 = 132. A change to a gap has to be made in both
        // methods.
        float h = font;
        if (const FrHandle t = Tasks())
            h += Measure(t, w, kTall).height;
        if (const FrHandle loc = Location(); loc && FrFrameIsShown(loc))
            h += font + Measure(loc, w, kTall).height;
        if (const FrHandle d = Description())
            h += Measure(d, w, kTall).height;
        *m->wanted = {w, h};
    }
};

// ---------------------------------------------------------------- mission pane

struct MissionPane : CtlObject {
    FrHandle List() const { return ViewContent(FrFrameGetChild(Frame(), 0)); }

    void Add(u32 id) {
        const FrHandle list = List();
        if (!list)
            return;
        FrHandle old = 0;
        FrFrameSend(list, CTL_FRAMELIST_MSG_GET_ITEM, id, FrParam(&old));
        // An objective that already has a row is skipped, so a repeated announcement adds no
        // second line.
        if (old)
            return;
        ChCliLabelledOut o{u"", 0};
        if (!g_n->objective(id, &o))
            return;
        const std::vector<TextWord> text = CopyCoded(o.text);
        if (text.empty()) {
            LogPrintfA(2, "QuestMission: objective %u without text left out", id);
            return;
        }
        // Bit 0 of the flags asks for a bullet and bit 1 means done. Flags of 3 give a bulleted,
        // finished row; flags of 0 give an open row without a bullet.
        AddTask(list, id, (o.flags & 1) ? 0 : QUEST_TASK_NO_BULLET, text.data(), (o.flags & 2) ? 1 : 0);
    }

    FrHandle TaskOf(u32 id) const {
        FrHandle item = 0;
        if (const FrHandle list = List())
            FrFrameSend(list, CTL_FRAMELIST_MSG_GET_ITEM, id, FrParam(&item));
        return item;
    }

    void OnCreate(FrParam) {
        const FrHandle f = Frame();
        const CtlViewContent content{0x300, CtlFrameListProc, 0};
        FrFrameCreate(f, 0x8100, 0, UiCtlViewProc, FrParam(&content), nullptr);
        u32 cursor = 0;
        // The cursor starts at 0 and is advanced by the client until kNone comes back. The frame
        // is tested before each fetch, because Add runs other frame code.
        for (u32 id; FrFrameIsValid(f) && (id = g_n->nextObjective(&cursor)) != kNone;)
            Add(id);
        if (!FrFrameIsValid(f))
            return;
        FrFrameSubscribe(f, kObjectiveAdded);
        FrFrameSubscribe(f, kObjectiveDone);
        FrFrameSubscribe(f, kObjectiveText);
    }

    void OnMessage(const FrMessage* msg, FrParam w, FrParam l) {
        const auto* id = reinterpret_cast<const u32*>(w);
        switch (msg->id) {
        case QUEST_PANE_MSG_KEY:
            if (l)
                *reinterpret_cast<QuestKey*>(l) = {QUEST_KEY_MISSION, kNone};
            break;
        case kObjectiveAdded:
            if (id)
                Add(*id);
            break;
        case kObjectiveDone:
            // The event can only finish an objective; nothing in this pane reopens one. An id
            // without a row gives a null handle and is ignored.
            if (const FrHandle t = id ? TaskOf(*id) : 0)
                FrFrameSend(t, QUEST_TASK_MSG_DONE, 1, 0);
            break;
        case kObjectiveText:
            if (const FrHandle t = id ? TaskOf(*id) : 0) {
                ChCliLabelledOut o{u"", 0};
                // The result needs no test: if the client does not know the objective, o keeps its
                // empty text and the row stays as it was.
                g_n->objective(*id, &o);
                const std::vector<TextWord> text = CopyCoded(o.text);
                if (!text.empty())
                    FrFrameSend(t, QUEST_TASK_MSG_TEXT, FrParam(text.data()), 0);
            }
            break;
        default: break;
        }
    }

    void OnResized(FrParam p) {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(p);
        FrRect r{0, 0, s->clientWidth, s->clientHeight};
        if (const FrHandle v = FrFrameGetChild(Frame(), 0))
            MarginsPlace(v, MARGINS_TOP | MARGINS_LEFT | MARGINS_CONSUME_HEIGHT, &r, nullptr);
    }

    void OnMeasure(FrParam p) {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(p);
        FrRect r{0, 0, m->offeredWidth, m->offeredHeight};
        FrSize size{0, 0};
        if (const FrHandle v = FrFrameGetChild(Frame(), 0))
            MarginsMeasure(v, MARGINS_TOP | MARGINS_LEFT | MARGINS_CONSUME_HEIGHT, &r, &size, nullptr);
        *m->wanted = size;
    }
};

// ---------------------------------------------------------------- entries

// The entry base; D supplies the key, title and sort-first flag.
template <class D>
struct EntryCore : CtlObject {
    D& Self() { return *static_cast<D*>(this); }
    FrHandle Highlight() const { return FrFrameGetChild(Frame(), 0); }
    FrHandle Text() const { return FrFrameGetChild(Frame(), 1); }

    void Build() {
        const FrHandle f = Frame();
        if (const FrHandle hl = FrFrameCreate(f, 0, 0, GmCtlSelectionProc, 0, u"Selection"))
            FrFrameSetLayer(hl, -1);
        if (!FrFrameIsValid(f))
            return;
        if (const FrHandle t = FrFrameCreate(f, 0x800, 1, CtlTextMlProc, 0, u"TxtName")) {
            FrFrameSend(t, CTLTEXTML_MSG_STYLE_FLAGS, 64, 0);
            if (FrFrameIsValid(t))
                FrFrameSetMouseMask(t, 0, kNoMouse);
        }
        if (!FrFrameIsValid(f))
            return;
        FrFrameApplyForm(f, u"GmQuestLog-Entry");
        if (FrFrameIsValid(f))
            FrFrameSubscribe(f, FR_MSG_LANGUAGE);
    }

    void Refresh() {
        const std::vector<TextWord> title = Self().Title();
        // The assertion binds the Title methods: an unnamed quest must come with a substitute
        // text, as ChallengeEntry::Title does with text 1.
        ASSERT_MSG(!title.empty(), "QuestEntry: an entry without a title");
        if (const FrHandle t = Text())
            FrFrameSend(t, CTLTEXTML_MSG_SET_TEXT, FrParam(title.data()), 0);
    }

    void SetSelected(u32 on) {
        if (const FrHandle hl = Highlight())
            FrFrameSend(hl, GM_SELECTION_MSG_SELECTED, on, 0);
        if (const FrHandle t = FrFrameIsValid(Frame()) ? Text() : 0)
            FrFrameSend(t, CTLTEXTML_MSG_TEXT_COLOUR, on ? QUEST_COLOUR_HEADING : QUEST_COLOUR_TEXT, 0);
    }

    // The entry does not select itself. It reports a press of button 0 to the list above, and its
    // look changes only when the list sends the selected message back.
    void OnMouseDown(FrParam p) {
        const auto* m = reinterpret_cast<const FrMouseMsg*>(p);
        if (m && m->button == 0)
            FrFrameNotifyParent(Frame(), kEntryPressed, 0, 0);
    }
    void OnHover(FrParam p) {
        if (const FrHandle hl = Highlight())
            FrFrameSend(hl, GM_SELECTION_MSG_HOVERED, u32(p) ? 1 : 0, 0);
    }
    void OnChildNotify(FrParam p) {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(p);
        // Only now is the displayed title known, which the sort order is based on, so the group is
        // told to sort this entry again. The height may have changed too, hence the new layout.
        if (n->senderId == 1 && n->code == CTLTEXTML_LAID_OUT && n->first == 0) {
            // The parent is fetched before the notification, because the entry itself may be gone
            // when the call returns.
            const FrHandle parent = FrFrameGetParent(Frame());
            FrFrameNotifyParent(Frame(), kEntryLaidOut, 0, 0);
            RelayoutUp(parent);
        }
    }
    void OnLanguageChanged(FrParam) { Refresh(); }

    void OnMessage(const FrMessage* msg, FrParam w, FrParam l) {
        switch (msg->id) {
        // Messages 66 to 71 are the private questions an entry answers, with the result written
        // through l. A number handled in this switch never reaches the derived OnOwnMessage.
        case FR_MSG_CREATED:
        case 69: Refresh(); break;
        case CTL_FRAMELIST_ITEM_DESELECTED: SetSelected(0); break;
        case CTL_FRAMELIST_ITEM_SELECTED: SetSelected(1); break;
        case 66:
            if (l)
                *reinterpret_cast<u32*>(l) = Self().SortFirst();
            break;
        case 67:
            if (l) {
                // Returns the title as displayed, in the current language, without zero
                // characters. EntryAfter compares these strings, so the order follows what the
                // player reads.
                TArray<char16_t> shown;
                if (const FrHandle t = Text())
                    FrFrameSend(t, CTLTEXTML_MSG_GET_DISPLAY, 0, FrParam(&shown));
                auto* out = reinterpret_cast<std::u16string*>(l);
                out->clear();
                for (const char16_t c : shown)
                    if (c)
                        out->push_back(c);
            }
            break;
        case 68:
            if (l)
                *reinterpret_cast<QuestKey*>(l) = Self().Key();
            break;
        case 70:
            if (l)
                *reinterpret_cast<std::vector<TextWord>*>(l) = Self().Title();
            break;
        case 71:
            if (l)
                *reinterpret_cast<u32*>(l) = Self().SortFirst();
            break;
        default: Self().OnOwnMessage(msg, w); break;
        }
    }

    void OnResized(FrParam p) {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(p);
        const FrRect full{0, 0, s->clientWidth, s->clientHeight};
        if (const FrHandle hl = Highlight()) {
            FrRect r = full;
            MarginsPlace(hl, MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, &r, nullptr);
        }
        if (const FrHandle t = Text()) {
            FrRect r = full;
            // The 4 units on each side must agree with the 8 that OnMeasure takes off the width.
            // At an offered width of 200 the text is measured at 192, and a text height of 12
            // makes the entry 16 high.
            MarginsInsetRect(MARGINS_LEFT | MARGINS_RIGHT, &r, 4);
            MarginsPlace(t, MARGINS_LEFT | MARGINS_CENTER | MARGINS_FILL_WIDTH, &r, nullptr);
        }
    }
    void OnMeasure(FrParam p) {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(p);
        float h = 0;
        if (const FrHandle t = Text())
            h = Measure(t, std::max(0.0f, m->offeredWidth - 8), kTall).height;
        *m->wanted = {m->offeredWidth, h + 4};
    }
};

// The base alone: the derived messages are programming errors.
struct AbstractEntry : EntryCore<AbstractEntry> {
    void OnCreate(FrParam) { Build(); }
    [[noreturn]] static void Abstract() { AssertFatal("Must be handled by a subclass.", "QuestLog.cpp", __LINE__); }
    QuestKey Key() { Abstract(); }
    std::vector<TextWord> Title() { Abstract(); }
    u32 SortFirst() { Abstract(); }
    void OnOwnMessage(const FrMessage*, FrParam) {}
};

// Entry of one quest. It keeps only the id and asks the client for title and flags each time, so a
// refresh always shows the current state.
struct ChallengeEntry : EntryCore<ChallengeEntry> {
    u32 quest = kNone;
    void OnCreate(FrParam p) {
        const auto* k = p ? *reinterpret_cast<const QuestKey* const*>(p) : nullptr;
        ASSERT_MSG(k && k->kind == QUEST_KEY_QUEST, "QuestChallengeEntry: not a quest");
        quest = k->id;
        Build();
        if (FrFrameIsValid(Frame()))
            FrFrameSubscribe(Frame(), kEventMarked);
    }
    QuestKey Key() { return {QUEST_KEY_QUEST, quest}; }
    std::vector<TextWord> Title() {
        ChCliQuestTitle t{u"", u"", 0};
        g_n->title(quest, &t);
        // In the client's record text2 is the quest's own name, while text1 names its group and is
        // read in List::GroupOf.
        std::vector<TextWord> name = CopyCoded(t.text2);
        if (name.empty())
            return CopyCoded(TextEncodeId(1));  // the server gave no name
        if (t.flags & QUEST_FLAG_TITLE_TEXT)
            return CopyCoded(TextEncodeIdArgs(1121, {TextArgCoded(10, name.data())}));
        return name;
    }
    u32 SortFirst() { return (QuestFlags(quest) & QUEST_FLAG_SORT_FIRST) ? 1 : 0; }
    void OnOwnMessage(const FrMessage* msg, FrParam w) {
        const auto* e = reinterpret_cast<const u32*>(w);
        // The flags read by Title and SortFirst may have changed. Setting the text again also
        // leads to the laid-out note, through which the group sorts the entry anew.
        if (msg->id == kEventMarked && e && *e == quest)
            Refresh();
    }
};

// Entry of the mission. It has a fixed title and no id, so a group can hold one at most.
struct MissionEntry : EntryCore<MissionEntry> {
    void OnCreate(FrParam p) {
        const auto* k = p ? *reinterpret_cast<const QuestKey* const*>(p) : nullptr;
        ASSERT_MSG(k && k->kind == QUEST_KEY_MISSION, "QuestMissionEntry: not the mission");
        Build();
    }
    QuestKey Key() { return {QUEST_KEY_MISSION, kNone}; }
    std::vector<TextWord> Title() { return CopyCoded(TextEncodeId(1122)); }
    u32 SortFirst() { return 0; }
    void OnOwnMessage(const FrMessage*, FrParam) {}
};

// Comparison callback for a group's entry list, nonzero when a belongs after b. The list knows its
// items only as frames, so the sort flag and the displayed title are fetched by message.
u32 EntryAfter(FrHandle a, FrHandle b) {
    u32 fa = 0, fb = 0;
    std::u16string ta, tb;
    FrFrameSend(a, 66, 0, FrParam(&fa));
    FrFrameSend(b, 66, 0, FrParam(&fb));
    FrFrameSend(a, 67, 0, FrParam(&ta));
    FrFrameSend(b, 67, 0, FrParam(&tb));
    return QuestEntryAfter(fa != 0, ta, fb != 0, tb) ? 1 : 0;
}

// ---------------------------------------------------------------- group

struct Group : CtlObject {
    std::vector<TextWord> title;
    // 3 is also what GroupAfter assumes for a group that does not answer.
    u32 order = 3;
    bool quiet = false;  // selecting for the window: no choice raised

    FrHandle Header() const { return FrFrameGetChild(Frame(), 0); }
    FrHandle Entries() const { return FrFrameGetChild(Frame(), 1); }

    void OnCreate(FrParam p) {
        const auto* c = p ? *reinterpret_cast<const QuestGroupCreate* const*>(p) : nullptr;
        title = CopyCoded(c ? c->title : nullptr);
        // An unusable title becomes text 1, since QUEST_GROUP_MSG_TITLE takes size() - 1 and needs
        // a vector that is not empty.
        if (title.empty())
            title = CopyCoded(TextEncodeId(1));
        order = c ? c->order : 3;
        const FrHandle f = Frame();
        const FrHandle header = FrFrameCreate(f, 0x300, 0, UiCtlGroupHeaderProc, FrParam(title.data()), nullptr);
        if (!FrFrameIsValid(f))
            return;
        const FrHandle list = FrFrameCreate(f, 0x300, 1, CtlFrameListSelectProc, 0, nullptr);
        if (!FrFrameIsValid(f) || !FrFrameIsValid(list))
            return;
        // The comparison is set before any entry can be added, as entries arrive only by
        // QUEST_GROUP_MSG_ADD after creation.
        FrFrameSend(list, CTL_FRAMELIST_MSG_SET_COMPARE, FrParam(EntryAfter), 0);
        // The remembered state goes to both the header and the entry list, so that the header's
        // sign and the visible entries agree from the start.
        const u32 open = GroupStateOf(title).expanded;
        if (FrFrameIsValid(header))
            FrFrameSend(header, UI_GROUP_MSG_SET_OPEN, open, 0);
        if (FrFrameIsValid(list))
            FrFrameShow(list, open);
    }

    QuestKey Selected() const {
        CtlFrameListSelection s{0, 0};
        if (const FrHandle list = Entries())
            FrFrameSend(list, CTL_FRAMELIST_MSG_GET_SELECTION, 0, FrParam(&s));
        // The flag has to be tested, not the id: item id 0 is a real selection, the mission.
        return s.has ? KeyOfListKey(s.id) : QuestKey{QUEST_KEY_NONE, kNone};
    }

    // Selects on behalf of the window. The SELECTED note arrives while the send is running, so the
    // flag needs to cover that one call only. Without it, showing the active quest would count as
    // a choice by the player and send a request back to the client.
    void SelectQuiet(u32 id) {
        const FrHandle list = Entries();
        if (!list)
            return;
        quiet = true;
        FrFrameSend(list, CTL_FRAMELIST_MSG_SELECT, id, 0);
        quiet = false;
    }

    void OnChildNotify(FrParam p) {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(p);
        const FrHandle f = Frame();
        if (n->senderId == 0) {
            if (n->code == UI_GROUP_TOGGLED) {
                const u32 open = u32(n->first) ? 1 : 0;
                if (const FrHandle list = Entries())
                    FrFrameShow(list, open);
                // Stored at once, so that a group with this title that is created later opens the
                // same way.
                GroupStateOf(title).expanded = open;
                // A hidden entry list is left out of OnMeasure, so toggling changes the group's
                // height and everything above has to be laid out again.
                if (FrFrameIsValid(f))
                    RelayoutUp(f);
            } else if (n->code == UI_GROUP_TITLE_SHOWN && n->first == 0) {
                FrFrameNotifyParent(f, kGroupRetitled, 0, 0);
            }
            return;
        }
        if (n->senderId != 1)
            return;
        switch (n->code) {
        case CTL_FRAMELIST_ITEM_NOTE: {
            const auto* note = reinterpret_cast<const CtlFrameListNote*>(n->first);
            if (note && note->code == kEntryLaidOut)
                FrFrameSend(n->sender, CTL_FRAMELIST_MSG_RESORT, note->id, 0);
            break;
        }
        case CTL_FRAMELIST_DESELECTED: {
            // The key lives on this stack frame and is passed by address. The receivers up to the
            // window must use it during the call, which they do.
            const QuestKey k = KeyOfListKey(u32(n->first));
            FrFrameNotifyParent(f, kGroupLostEntry, FrParam(&k), 0);
            break;
        }
        case CTL_FRAMELIST_SELECTED: {
            const QuestKey k = KeyOfListKey(u32(n->first));
            // Sent for quiet selections too, because the outer list has to move its selection to
            // this group in either case. Only the choice that follows is held back.
            FrFrameNotifyParent(f, kGroupWantsSelection, 0, 0);
            if (!quiet && FrFrameIsValid(f))
                FrFrameNotifyParent(f, kGroupChose, FrParam(&k), 0);
            break;
        }
        default: break;
        }
    }

    void OnMessage(const FrMessage* msg, FrParam w, FrParam l) {
        const FrHandle list = Entries();
        // The first parameter is read as a key for every message, and those that carry none leave
        // it null. Each case that needs a key tests for it, so a dropped key makes the message do
        // nothing.
        const QuestKey* key = reinterpret_cast<const QuestKey*>(w);
        // A quest id without a list key would name the mission's item.
        if (key && key->kind == QUEST_KEY_QUEST && !QuestIsListable(key->id))
            key = nullptr;
        switch (msg->id) {
        case QUEST_GROUP_MSG_CLEAR:
            if (list)
                FrFrameSend(list, CTL_FRAMELIST_MSG_CLEAR_SELECTION, 0, 0);
            break;
        case QUEST_GROUP_MSG_SELECT_FIRST:
            // Acts only while nothing in the group is selected, and only if the first entry is
            // visible. The selection is not quiet, so it is reported as a choice.
            if (list && Selected().kind == QUEST_KEY_NONE) {
                u32 first = 0;
                FrHandle item = 0;
                CtlFrameListRelative r{CTL_FRAMELIST_FIRST, 0, &item, &first};
                FrFrameSend(list, CTL_FRAMELIST_MSG_RELATIVE, FrParam(&r), 0);
                if (item && FrFrameIsShown(item))
                    FrFrameSend(list, CTL_FRAMELIST_MSG_SELECT, first, 0);
            }
            break;
        case QUEST_GROUP_MSG_ADD:
            if (list && key) {
                FrHandle old = 0;
                FrFrameSend(list, CTL_FRAMELIST_MSG_GET_ITEM, ListKey(*key), FrParam(&old));
                // Adding is idempotent: a key already listed is left alone. The window relies on
                // this, as it adds the mission again for each new objective.
                if (!old) {
                    const CtlFrameListItem item{0, ListKey(*key),
                                                key->kind == QUEST_KEY_QUEST ? QuestChallengeEntryProc
                                                                             : QuestMissionEntryProc,
                                                FrParam(key)};
                    FrFrameSend(list, CTL_FRAMELIST_MSG_ADD, FrParam(&item), 0);
                }
            }
            break;
        case QUEST_GROUP_MSG_IS_EMPTY:
            if (l) {
                // A group without its entry list counts as empty, so List can still clear it away.
                u32 empty = 1;
                if (list)
                    FrFrameSend(list, CTL_FRAMELIST_MSG_IS_EMPTY, 0, FrParam(&empty));
                *reinterpret_cast<u32*>(l) = empty;
            }
            break;
        case QUEST_GROUP_MSG_TITLE:
            if (l)
                *reinterpret_cast<std::u16string*>(l) =
                    std::u16string(reinterpret_cast<const char16_t*>(title.data()), title.size() - 1);
            break;
        case QUEST_GROUP_MSG_SELECTED:
            if (l)
                *reinterpret_cast<QuestKey*>(l) = Selected();
            break;
        case QUEST_GROUP_MSG_ORDER:
            if (l)
                *reinterpret_cast<u32*>(l) = order;
            break;
        case QUEST_GROUP_MSG_REMOVE:
            if (list && key) {
                FrHandle old = 0;
                FrFrameSend(list, CTL_FRAMELIST_MSG_GET_ITEM, ListKey(*key), FrParam(&old));
                if (old)
                    FrFrameSend(list, CTL_FRAMELIST_MSG_REMOVE, ListKey(*key), 0);
            }
            break;
        case QUEST_GROUP_MSG_SELECT:
            if (list && key) {
                FrHandle item = 0;
                FrFrameSend(list, CTL_FRAMELIST_MSG_GET_ITEM, ListKey(*key), FrParam(&item));
                // An entry that is missing or not shown is not selected, and the group then makes
                // no claim to the selection either.
                if (!item || !FrFrameIsShown(item))
                    break;
                SelectQuiet(ListKey(*key));
                // Repeated here beside the SELECTED note, so the outer list picks this group even
                // if the entry was already selected inside it and the select raised no note.
                if (FrFrameIsValid(Frame()))
                    FrFrameNotifyParent(Frame(), kGroupWantsSelection, 0, 0);
            }
            break;
        default: break;
        }
    }

    void OnResized(FrParam p) {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(p);
        FrRect r{0, 0, s->clientWidth, s->clientHeight};
        if (const FrHandle h = Header())
            MarginsPlace(h, MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_CONSUME_HEIGHT, &r, nullptr);
        // A collapsed list gets no rectangle, just as OnMeasure leaves it out. Both must use the
        // same test, or the space reserved and the space used would differ.
        if (const FrHandle list = Entries(); list && FrFrameIsShown(list))
            MarginsPlace(list, MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, &r, nullptr);
    }

    void OnMeasure(FrParam p) {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(p);
        float h = 0;
        if (const FrHandle header = Header())
            h += Measure(header, m->offeredWidth, kTall).height;
        if (const FrHandle list = Entries(); list && FrFrameIsShown(list))
            h += Measure(list, m->offeredWidth, kTall).height;
        *m->wanted = {m->offeredWidth, h};
    }
};

// Comparison callback for the outer list, nonzero when a belongs after b, judged by each group's
// order number and title. The numbers start at 3, the default of Group::order.
u32 GroupAfter(FrHandle a, FrHandle b) {
    u32 oa = 3, ob = 3;
    std::u16string ta, tb;
    FrFrameSend(a, QUEST_GROUP_MSG_ORDER, 0, FrParam(&oa));
    FrFrameSend(b, QUEST_GROUP_MSG_ORDER, 0, FrParam(&ob));
    FrFrameSend(a, QUEST_GROUP_MSG_TITLE, 0, FrParam(&ta));
    FrFrameSend(b, QUEST_GROUP_MSG_TITLE, 0, FrParam(&tb));
    return QuestGroupAfter(oa, ta, ob, tb) ? 1 : 0;
}

// ---------------------------------------------------------------- list

struct List : CtlObject {
    FrHandle Groups() const { return FrFrameGetChild(Frame(), 0); }

    void OnCreate(FrParam) {
        const FrHandle list = FrFrameCreate(Frame(), 0x380, 0, CtlFrameListSelectProc, 0, nullptr);
        if (FrFrameIsValid(list))
            FrFrameSend(list, CTL_FRAMELIST_MSG_SET_COMPARE, FrParam(GroupAfter), 0);
    }

    // The group of a listed entry; false for a quest that cannot be listed.
    static bool GroupOf(const QuestKey& k, QuestGroup* out) {
        if (k.kind == QUEST_KEY_QUEST && !QuestIsListable(k.id)) {
            LogPrintfA(2, "QuestList: quest id %u left out", k.id);
            return false;
        }
        if (k.kind != QUEST_KEY_QUEST && k.kind != QUEST_KEY_MISSION)
            return false;
        // For the mission the record stays empty, so its group is decided by the first argument of
        // QuestGroupOf alone.
        ChCliQuestTitle t{u"", u"", 0};
        if (k.kind == QUEST_KEY_QUEST)
            g_n->title(k.id, &t);
        const std::vector<TextWord> name = CopyCoded(t.text1);
        const std::u16string groupName = name.empty() ? std::u16string()
                                                      : std::u16string(reinterpret_cast<const char16_t*>(name.data()),
                                                                       name.size() - 1);
        *out = QuestGroupOf(k.kind == QUEST_KEY_MISSION, t.flags, groupName, {});
        return true;
    }

    static std::vector<TextWord> TitleOf(const QuestGroup& g) {
        // Text 1123 takes the name of the current map as its argument. If the map has no name,
        // text 1 stands in, so the title still gets an argument.
        if (g.title == 1123) {
            const u32 name = g_n->mapName(g_n->mapId());
            return CopyCoded(TextEncodeIdArgs(1123, {TextArgCoded(10, TextEncodeId(name ? name : 1))}));
        }
        if (g.name.empty())
            return CopyCoded(TextEncodeId(g.title));
        const std::vector<TextWord> arg = CopyCoded(g.name.c_str());
        return CopyCoded(TextEncodeIdArgs(g.title, {TextArgCoded(10, arg.data())}));
    }

    FrHandle GroupItem(u32 key) const {
        FrHandle item = 0;
        if (const FrHandle list = Groups())
            FrFrameSend(list, CTL_FRAMELIST_MSG_GET_ITEM, key, FrParam(&item));
        return item;
    }

    void Add(const QuestKey& k) {
        QuestGroup g{};
        const FrHandle list = Groups();
        if (!list || !GroupOf(k, &g))
            return;
        FrHandle item = GroupItem(g.key);
        if (!item) {
            const std::vector<TextWord> title = TitleOf(g);
            const QuestGroupCreate c{title.data(), g.order};
            const CtlFrameListItem rec{0, g.key, QuestEntryGroupProc, FrParam(&c)};
            // The new frame is taken from the second parameter. Should it not be filled in, the
            // group is looked up by its key instead.
            FrFrameSend(list, CTL_FRAMELIST_MSG_ADD, FrParam(&rec), FrParam(&item));
            if (!item)
                item = GroupItem(g.key);
        }
        if (item && FrFrameIsValid(item))
            FrFrameSend(item, QUEST_GROUP_MSG_ADD, FrParam(&k), 0);
    }

    template <class Fn>
    void EachGroup(Fn fn) const {
        const FrHandle list = Groups();
        std::vector<FrHandle> items;
        // The handles are collected before the first call, because the callback for a removal
        // takes groups out of the very list being walked. Each handle is tested again just before
        // its use.
        for (FrHandle c = list ? FrFrameGetRelative(list, 1, 0) : 0; c; c = FrFrameGetRelative(list, 5, c))
            items.push_back(c);
        for (const FrHandle c : items)
            if (FrFrameIsValid(c))
                fn(c);
    }

    void OnMessage(const FrMessage* msg, FrParam w, FrParam l) {
        const auto* key = reinterpret_cast<const QuestKey*>(w);
        const FrHandle list = Groups();
        switch (msg->id) {
        case QUEST_LIST_MSG_ADD:
            if (key)
                Add(*key);
            break;
        case QUEST_LIST_MSG_SELECTED:
            if (l) {
                auto* out = reinterpret_cast<QuestKey*>(l);
                *out = {QUEST_KEY_NONE, kNone};
                CtlFrameListSelection s{0, 0};
                if (list)
                    FrFrameSend(list, CTL_FRAMELIST_MSG_GET_SELECTION, 0, FrParam(&s));
                // The outer list gives the selected group, and that group fills in the entry. If
                // either step finds nothing, the caller keeps the empty key written above.
                if (const FrHandle g = s.has ? GroupItem(s.id) : 0)
                    FrFrameSend(g, QUEST_GROUP_MSG_SELECTED, 0, FrParam(out));
            }
            break;
        case QUEST_LIST_MSG_REMOVE:
            if (!key)
                break;
            // Every group is asked, instead of the one GroupOf would name, because GroupOf depends
            // on the quest's title record, which may no longer be there. Groups without the entry
            // ignore the message.
            EachGroup([&](FrHandle g) {
                FrFrameSend(g, QUEST_GROUP_MSG_REMOVE, FrParam(key), 0);
                // Starts as not empty, so a group that vanished during the removal is not removed
                // a second time.
                u32 empty = 0;
                if (FrFrameIsValid(g))
                    FrFrameSend(g, QUEST_GROUP_MSG_IS_EMPTY, 0, FrParam(&empty));
                if (empty && FrFrameIsValid(list))
                    FrFrameSend(list, CTL_FRAMELIST_MSG_REMOVE, FrFrameGetId(g), 0);
            });
            break;
        case QUEST_LIST_MSG_SELECT: {
            if (!key || !list)
                break;
            if (key->kind == QUEST_KEY_NONE) {
                FrFrameSend(list, CTL_FRAMELIST_MSG_CLEAR_SELECTION, 0, 0);
                break;
            }
            // The group is worked out again from the client's current data and only looked up,
            // never created, so selecting cannot add an entry.
            QuestGroup g{};
            const FrHandle item = GroupOf(*key, &g) ? GroupItem(g.key) : 0;
            // The server may name a quest the log never listed.
            if (!item) {
                LogPrintfA(2, "QuestList: no group for an entry of kind %u", key->kind);
                break;
            }
            FrFrameSend(item, QUEST_GROUP_MSG_SELECT, FrParam(key), 0);
            break;
        }
        default: break;
        }
    }

    void OnChildNotify(FrParam p) {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(p);
        if (n->senderId != 0 || n->code != CTL_FRAMELIST_ITEM_NOTE)
            return;
        const auto* note = reinterpret_cast<const CtlFrameListNote*>(n->first);
        if (!note)
            return;
        // Passes group notes on to the window with the key pointer unchanged. The key still
        // belongs to the group's running notification, so the window has to use it before
        // returning.
        if (note->code == kGroupLostEntry)
            FrFrameNotifyParent(Frame(), kListShowNothing, note->first, 0);
        else if (note->code == kGroupChose)
            FrFrameNotifyParent(Frame(), kListChose, note->first, 0);
        else if (note->code == kGroupRetitled) {
            // The order depends on the title, so the group is sorted in again once its header
            // reports the title shown.
            FrFrameSend(n->sender, CTL_FRAMELIST_MSG_RESORT, note->id, 0);
            if (FrFrameIsValid(Frame()))
                RelayoutUp(n->sender);
        }
    }

    void OnResized(FrParam p) {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(p);
        if (const FrHandle list = Groups())
            FrFrameSetRect(list, FrPoint{0, 0}, FrSize{s->clientWidth, s->clientHeight});
    }
    void OnMeasure(FrParam p) {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(p);
        *m->wanted = {0, 0};
        if (const FrHandle list = Groups())
            *m->wanted = Measure(list, m->offeredWidth, m->offeredHeight);
    }
};

// ---------------------------------------------------------------- confirmation

struct AbandonDialog : CtlObject {
    QuestKey key{QUEST_KEY_NONE, kNone};
    void OnMessage(const FrMessage* msg, FrParam w, FrParam l) {
        if (msg->id == QUEST_ABANDON_MSG_GET) {
            ASSERT_MSG(l, "QuestAbandonDialog: no result");
            *reinterpret_cast<QuestKey*>(l) = key;
        } else if (msg->id == QUEST_ABANDON_MSG_SET) {
            ASSERT_MSG(w, "QuestAbandonDialog: no key");
            key = *reinterpret_cast<const QuestKey*>(w);
        }
    }
};

// ---------------------------------------------------------------- window

struct Log : CtlObject {
    QuestKey shown{QUEST_KEY_NONE, kNone};

    FrHandle Child(u32 id) const { return FrFrameGetChild(Frame(), id); }
    FrHandle ListView() const { return Child(QUEST_LOG_LIST); }

    FrHandle Heading(u32 id, u32 text) {
        const FrHandle h = FrFrameCreate(Frame(), 0x24100, id, CtlTextProc, FrParam(TextEncodeId(text)), nullptr);
        if (!FrFrameIsValid(h))
            return 0;
        FrFrameSetFont(h, 8);
        const u32 colour = QUEST_COLOUR_HEADING;
        if (FrFrameIsValid(h))
            FrFrameSend(h, CTL_TEXT_MSG_SET_COLOUR, FrParam(&colour), 0);
        return h;
    }

    void OnCreate(FrParam) {
        const FrHandle f = Frame();
        FrFrameCreate(f, 0x8100, QUEST_LOG_ABANDON, UiCtlBtnProc, FrParam(TextEncodeId(QUEST_TEXT_ABANDON)), nullptr);
        if (!FrFrameIsValid(f))
            return;
        const CtlViewContent list{0, QuestListProc, 0};
        if (const FrHandle v = FrFrameCreate(f, 0x8100, QUEST_LOG_LIST, UiCtlViewProc, FrParam(&list), nullptr))
            FrFramePushProc(v, UiCtlBackgroundProc, 0);
        if (!FrFrameIsValid(f))
            return;
        Heading(QUEST_LOG_HEADING_LIST, 1120);
        if (FrFrameIsValid(f))
            Heading(QUEST_LOG_HEADING_DETAILS, 1128);
        if (FrFrameIsValid(f))
            FrFrameCreate(f, 0x8100, QUEST_LOG_DETAILS, UiCtlViewProc, 0, nullptr);
        if (!FrFrameIsValid(f))
            return;
        // The form gives the window its size; the children are placed by
        // the layout.
        FrFrameApplyForm(f, u"GmQuestLog");
        if (!FrFrameIsValid(f))
            return;
        // These events change the list or the selection. New descriptions, marks and objective
        // changes are heard by the panes and entries that display them.
        for (const u32 e : {kEventAdded, kEventRemoved, kEventActive, kObjectiveAdded})
            FrFrameSubscribe(f, e);
        Build();
    }

    void Build() {
        const FrHandle f = Frame();
        u32 cursor = 0;
        // Quests are listed before anything is selected, because selecting works only for entries
        // that already exist. The cursor starts at 0 and kNone ends the walk.
        for (u32 q; (q = g_n->nextQuest(&cursor)) != kNone && FrFrameIsValid(f);)
            ListAdd({QUEST_KEY_QUEST, q});
        u32 objectiveCursor = 0;
        // One fetch is enough: the mission gets its single entry if there is at least one
        // objective.
        const bool mission = g_n->nextObjective(&objectiveCursor) != kNone;
        if (mission && FrFrameIsValid(f))
            ListAdd({QUEST_KEY_MISSION, kNone});
        u32 quest = 0, map = QUEST_MAP_NONE;
        ChCliMarkerPos marker = ChCliMarkerPosNone();
        const bool active = g_n->active(&quest, &marker, &map) != 0;
        const ChCliMarkerPos far = ChCliMarkerPosNone();
        const bool marked = marker.x != far.x || marker.y != far.y;
        if (!FrFrameIsValid(f))
            return;
        // The active quest wins if it has a marker or if there is no mission to show. An active
        // quest without a marker gives way to a running mission. With neither, nothing is
        // selected.
        if (active && (marked || !mission))
            Show({QUEST_KEY_QUEST, quest}, true);
        else if (mission)
            Show({QUEST_KEY_MISSION, kNone}, true);
        if (FrFrameIsValid(f))
            UpdateAbandon();
    }

    void ListAdd(const QuestKey& k) {
        // The message goes to the view, not to the list inside it, so this path relies on the view
        // passing it on to its content. The other list messages of the window do the same.
        if (const FrHandle v = ListView())
            FrFrameSend(v, QUEST_LIST_MSG_ADD, FrParam(&k), 0);
    }

    QuestKey ListSelected() const {
        QuestKey k{QUEST_KEY_NONE, kNone};
        if (const FrHandle v = ListView())
            FrFrameSend(v, QUEST_LIST_MSG_SELECTED, 0, FrParam(&k));
        return k;
    }

    void Show(const QuestKey& key, bool select) {
        const FrHandle f = Frame();
        ASSERT_MSG(key.kind <= QUEST_KEY_NONE, "QuestLog: unknown entry kind");
        // The list goes first, before the comparison with shown. Deselecting the old entry comes
        // back as kListShowNothing, which empties the pane and sets shown to the empty key;
        // filling the pane earlier would let that note wipe it.
        if (select) {
            if (const FrHandle v = ListView())
                FrFrameSend(v, QUEST_LIST_MSG_SELECT, FrParam(&key), 0);
            if (!FrFrameIsValid(f))
                return;
        }
        // The same entry keeps its existing pane instead of being built anew, for example when the
        // client confirms a quest the player has just chosen.
        if (SameKey(key, shown))
            return;
        shown = key;
        if (const FrHandle details = Child(QUEST_LOG_DETAILS)) {
            const CtlViewContent content{0, key.kind == QUEST_KEY_QUEST ? QuestChallengeProc : QuestMissionProc,
                                         FrParam(&key)};
            // The pane copies what it needs from the key during creation, so content and key may
            // be locals of the caller. An empty key sends 0, which leaves the view without
            // content.
            FrFrameSend(details, CTL_VIEW_MSG_SET_CONTENT, key.kind == QUEST_KEY_NONE ? 0 : FrParam(&content), 0);
        }
        if (FrFrameIsValid(f))
            UpdateAbandon();
    }

    void UpdateAbandon() {
        const FrHandle b = Child(QUEST_LOG_ABANDON);
        if (!b)
            return;
        // Goes by the list's selection, not by shown, so the button always refers to the entry
        // OpenConfirmation would ask about.
        const QuestKey k = ListSelected();
        const QuestAbandonState s =
            QuestAbandonStateOf(k.kind, k.kind == QUEST_KEY_QUEST ? QuestFlags(k.id) : 0, g_n->instanceType());
        // Our show is visibility, our enable is taking input.
        FrFrameShow(b, s.enabled);
        if (FrFrameIsValid(b))
            FrFrameEnable(b, s.shown);
        if (!FrFrameIsValid(b))
            return;
        if (s.tip) {
            const TextWord* tip = TextEncodeId(s.tip);
            // The size is in bytes and includes the terminator, which TextCodedLen leaves out:
            // three words of text make four words to copy.
            FrFrameSetTip(b, 0, UiTipProc, tip, (TextCodedLen(tip) + 1) * sizeof(TextWord));
            if (FrFrameIsValid(b))
                FrFrameSetTipPlacement(b, 4, 2, FrPoint{0, 0});
        } else {
            FrFrameClearTip(b);
        }
        if (FrFrameIsValid(Frame()))
            FrFrameQueueLayout(Frame());
    }

    void OpenConfirmation() {
        const FrHandle f = Frame();
        const u32 type = g_n->instanceType();
        // The place is checked again when the button is pressed, as the button's state dates from
        // the last UpdateAbandon.
        if (!InTown(type)) {
            LogPrintfA(2, "QuestLog: abandon asked outside a town (instance type %u)", type);
            return;
        }
        const QuestKey k = ListSelected();
        if (k.kind != QUEST_KEY_QUEST)
            return;
        // An older box goes first, so there is at most one child with this id and its stored key
        // is the one being asked about.
        if (const FrHandle old = Child(QUEST_LOG_CONFIRM))
            FrFrameDestroy(old);
        if (!FrFrameIsValid(f))
            return;
        const FrHandle box = FrFrameCreate(f, 0x22400, QUEST_LOG_CONFIRM, UiDlgMsgProc,
                                           FrParam(TextEncodeId(QUEST_TEXT_CONFIRM)), nullptr);
        if (!FrFrameIsValid(box))
            return;
        FrFramePushProc(box, UiCtlDlgProc, 0);
        if (FrFrameIsValid(box))
            FrFramePushProc(box, QuestAbandonDialogProc, 0);
        // The key can be stored only after QuestAbandonDialogProc is on the box, since that proc
        // is what answers the message.
        if (FrFrameIsValid(box))
            FrFrameSend(box, QUEST_ABANDON_MSG_SET, FrParam(&k), 0);
        if (FrFrameIsValid(box))
            FrFrameSend(box, DLG_MSG_MSG_LABEL_5, FrParam(TextEncodeId(23)), 0);
        if (FrFrameIsValid(box))
            FrFrameSend(box, DLG_MSG_MSG_LABEL_2, FrParam(TextEncodeId(24)), 0);
    }

    void Abandon(FrHandle box) {
        QuestKey k{QUEST_KEY_NONE, kNone};
        FrFrameSend(box, QUEST_ABANDON_MSG_GET, 0, FrParam(&k));
        ASSERT_MSG(k.kind == QUEST_KEY_QUEST, "QuestLog: an abandon confirmation without a quest");
        // The entry stays listed for now. It leaves the list, and the box is closed, when
        // kEventRemoved arrives for the quest.
        g_n->abandon(k.id);
    }

    void Choose(const QuestKey& k) {
        // The list has already made the selection, so only the details follow.
        Show(k, false);
        if (!FrFrameIsValid(Frame()))
            return;
        if (k.kind == QUEST_KEY_MISSION) {
            g_n->clearActive();
        } else if (k.kind == QUEST_KEY_QUEST) {
            u32 quest = 0, map = QUEST_MAP_NONE;
            ChCliMarkerPos marker = ChCliMarkerPosNone();
            const bool active = g_n->active(&quest, &marker, &map) != 0;
            // Asks the client only if the quest is not the active one yet, so clicking the same
            // entry again sends nothing.
            if (!active || quest != k.id)
                g_n->setActive(k.id);
        }
    }

    void OnChildNotify(FrParam p) {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(p);
        switch (n->senderId) {
        case QUEST_LOG_ABANDON:
            if (n->code == 6)
                OpenConfirmation();
            break;
        case QUEST_LOG_CONFIRM:
            if (n->code == DLG_MSG_CLICKED_5)
                Abandon(n->sender);
            break;
        case QUEST_LOG_LIST:
            // A lost selection empties the details but does not touch the active quest; only a
            // choice does that.
            if (n->code == kListShowNothing)
                Show({QUEST_KEY_NONE, kNone}, false);
            else if (n->code == kListChose && n->first)
                Choose(*reinterpret_cast<const QuestKey*>(n->first));
            break;
        default: break;
        }
    }

    void OnMessage(const FrMessage* msg, FrParam w, FrParam) {
        const auto* id = reinterpret_cast<const u32*>(w);
        const FrHandle f = Frame();
        switch (msg->id) {
        case kEventAdded:
            if (id && QuestIsListable(*id)) {
                ListAdd({QUEST_KEY_QUEST, *id});
                // A newly added quest is selected and shown straight away, replacing whatever the
                // player was looking at.
                if (FrFrameIsValid(f))
                    Show({QUEST_KEY_QUEST, *id}, true);
            }
            break;
        case kEventRemoved: {
            if (!id)
                break;
            const QuestKey k{QUEST_KEY_QUEST, *id};
            if (const FrHandle v = ListView())
                FrFrameSend(v, QUEST_LIST_MSG_REMOVE, FrParam(&k), 0);
            if (const FrHandle box = FrFrameIsValid(f) ? Child(QUEST_LOG_CONFIRM) : 0) {
                QuestKey held{QUEST_KEY_NONE, kNone};
                FrFrameSend(box, QUEST_ABANDON_MSG_GET, 0, FrParam(&held));
                // The question is withdrawn only if it was about the removed quest. A box about
                // another quest stays open.
                if (SameKey(held, k) && FrFrameIsValid(box))
                    FrFrameDestroy(box);
            }
            if (FrFrameIsValid(f))
                UpdateAbandon();
            break;
        }
        case kEventActive:
            if (id && QuestIsListable(*id))
                Show({QUEST_KEY_QUEST, *id}, true);
            break;
        case kObjectiveAdded:
            ListAdd({QUEST_KEY_MISSION, kNone});
            // The mission entry is ensured for each new objective, but it is shown only if nothing
            // is selected, so that an objective does not pull the player away from a quest.
            if (FrFrameIsValid(f) && ListSelected().kind == QUEST_KEY_NONE)
                Show({QUEST_KEY_MISSION, kNone}, true);
            break;
        default: break;
        }
    }

    void OnResized(FrParam p) {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(p);
        FrRect r{0, 0, s->clientWidth, s->clientHeight};
        // 1. The list heading.
        if (const FrHandle h = Child(QUEST_LOG_HEADING_LIST))
            MarginsPlace(h, MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_CONSUME_HEIGHT, &r, nullptr);
        MarginsInsetRect(MARGINS_TOP, &r, 4);
        // 2. The list: 40 % of what is left, at least 80.
        {
            // A copy, so that the side inset of 2 applies to the list alone; only the new top edge
            // is carried back to r.
            FrRect in = r;
            MarginsInsetRect(MARGINS_LEFT | MARGINS_RIGHT, &in, 2);
            // With 376 left, the list gets 150.4. With 150 left, 40 % would be 60, so it gets 80.
            const float height = std::max(80.0f, 0.4f * std::max(0.0f, in.top - in.bottom));
            if (const FrHandle v = ListView()) {
                MarginsSizeSpec spec{MARGINS_HEIGHT_FIXED, 0, height, 0, 0, 0, 0};
                MarginsPlace(v, MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_CONSUME_HEIGHT, &in, &spec);
            } else {
                // Without a list the same height is taken off, so the rest of the window keeps its
                // place.
                in.top -= height;
            }
            r.top = in.top;
        }
        // 3. The abandon button and the details heading side by side.
        MarginsInsetRect(MARGINS_TOP, &r, 4);
        float tallest = 0;
        {
            FrRect row = r;
            const FrHandle b = Child(QUEST_LOG_ABANDON);
            if (b && FrFrameIsShown(b)) {
                // The button is at least 100 wide and is placed before the heading, which then
                // takes its place in the width that remains.
                MarginsSizeSpec spec{MARGINS_WIDTH_MIN, 100, 0, 0, 0, 0, 0};
                MarginsPlace(b, MARGINS_TOP | MARGINS_RIGHT | MARGINS_CONSUME_WIDTH, &row, &spec);
                tallest = std::max(tallest, spec.resultHeight);
            }
            if (const FrHandle h = Child(QUEST_LOG_HEADING_DETAILS)) {
                MarginsSizeSpec spec{0, 0, 0, 0, 0, 0, 0};
                MarginsPlace(h, MARGINS_TOP | MARGINS_LEFT | MARGINS_CONSUME_WIDTH, &row, &spec);
                tallest = std::max(tallest, spec.resultHeight);
            }
        }
        // Neither child used up height in r, since the two share a row, so the row is taken off
        // here by its taller member. A button of 22 and a heading of 18 move the top down by 27.
        MarginsInsetRect(MARGINS_TOP, &r, tallest + 5);
        // 4. The details fill the rest.
        if (const FrHandle d = Child(QUEST_LOG_DETAILS))
            MarginsPlace(d, MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, &r, nullptr);
    }
};

}  // namespace quest_log

using quest_log::InTown;

// The tests run from the strongest reason down. No quest, or one with QUEST_FLAG_WITH_MAP, gives
// all zeros; QUEST_FLAG_KEEP_HERE comes before the place, so such a quest gets its own tip outside
// a town as well. Only a quest that passes all three gets {1, 1, 0}.
QuestAbandonState QuestAbandonStateOf(u32 kind, u32 flags, u32 instanceType) {
    if (kind != QUEST_KEY_QUEST || (flags & QUEST_FLAG_WITH_MAP))
        return {0, 0, 0};
    if (flags & QUEST_FLAG_KEEP_HERE)
        return {1, 0, QUEST_TIP_KEEP_HERE};
    if (!InTown(instanceType))
        return {1, 0, QUEST_TIP_OUTSIDE_TOWN};
    return {1, 1, 0};
}

const QuestLogNeighbours* QuestLogDefaultNeighbours() {
    return &quest_log::kDefaults;
}
// Only the pointer is kept, so the table must live for as long as it is set. Null brings the
// defaults back, which means g_n is never null and is used without a test.
void QuestLogSetNeighbours(const QuestLogNeighbours* n) {
    quest_log::g_n = n ? n : &quest_log::kDefaults;
}

// This and the procs below each tie a frame to one object type through CtlInstanceProc. The
// address matters as well: RelayoutUp recognises the window by this proc.
u32 QuestLogProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return CtlInstanceProc<quest_log::Log>(msg, wparam, lparam);
}
u32 QuestAbandonDialogProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return CtlInstanceProc<quest_log::AbandonDialog>(msg, wparam, lparam);
}
u32 QuestListProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return CtlInstanceProc<quest_log::List>(msg, wparam, lparam);
}
u32 QuestEntryGroupProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return CtlInstanceProc<quest_log::Group>(msg, wparam, lparam);
}
u32 QuestEntryProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return CtlInstanceProc<quest_log::AbstractEntry>(msg, wparam, lparam);
}
u32 QuestChallengeEntryProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return CtlInstanceProc<quest_log::ChallengeEntry>(msg, wparam, lparam);
}
u32 QuestMissionEntryProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return CtlInstanceProc<quest_log::MissionEntry>(msg, wparam, lparam);
}
u32 QuestChallengeProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return CtlInstanceProc<quest_log::Challenge>(msg, wparam, lparam);
}
u32 QuestMissionProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return CtlInstanceProc<quest_log::MissionPane>(msg, wparam, lparam);
}
u32 QuestTaskProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return CtlInstanceProc<quest_log::Task>(msg, wparam, lparam);
}
