// The quest log fed random server data: quest tables with any ids (past the
// listable range too), flags, names and details (log texts with keywords,
// braces, malformed and long texts, map ids past the table), objectives,
// and the quest and objective broadcasts at a live log, between random
// notifications, presses, measures and reopenings. Nothing may crash or
// assert; an abandon only goes out in a town.
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "Engine/Frame/FrMouse.h"
#include "Text/TextCoded.h"
#include "Ui/PartyAgents/Agents/QuestLog.h"
#include "tests/FuzzReader.h"
#include "tests/Ui/Game/GmFuzzKit.h"
#include "tests/Ui/SkillsItems/Skills/SkIconKit.h"

namespace {

using Reader = FuzzReader;
using Words = std::vector<TextWord>;

// Turns fuzzer bytes into quests, objectives and user actions and plays them at a live quest log.
// The tables below hold the data, and the neighbour entries that Start installs serve it to the
// log, so a step changes a table and then broadcasts the matching event. Start runs once per
// process, while each input refills the tables, opens a window, takes at most 120 steps and
// destroys the window again. Quests and objectives hold bare pointers into g_texts, which is
// therefore cleared last, once the window is gone.
struct FuzzQuest {
    u32 id, flags, map;
    bool described;
    const char16_t *group, *name, *description, *log, *place;
};
struct FuzzObjective {
    u32 id, flags;
    const char16_t* text;
};

// Appending to a deque does not move its elements, so the pointers Text returns stay good until
// the list is cleared at the end of the input.
std::deque<Words> g_texts;
std::vector<FuzzQuest> g_quests;
std::vector<FuzzObjective> g_objectives;
u32 g_active = 0, g_instance = 0;
bool g_hasActive = false;
FakeFileLayer g_files;
FrHandle g_parent;

// Gives raw words closed by a zero, null, an empty text, or in two cases of five a coded text
// built from pieces. Null is a legal result, and the entries that serve quests and objectives turn
// it into an empty string.
const char16_t* Text(Reader& r) {
    Words w;
    switch (r.Byte() % 5) {
    case 0: {  // raw words
        const u32 n = r.Byte() % 12;
        for (u32 k = 0; k < n; ++k)
            w.push_back(TextWord(r.Word()));
        w.push_back(0);
        break;
    }
    case 1: return nullptr;
    case 2: w.push_back(0); break;
    default: {
        static const char16_t* const kPieces[] = {u"{s}", u"{sc}", u"{SC}", u"{", u"}", u"a", u"task ", u"{x}"};
        std::u16string s;
        // Half the texts have up to 11 pieces and the other half 200 to 455, so both short and
        // very long texts occur.
        for (u32 n = r.Byte() % 2 ? r.Byte() % 12 : 200 + r.Byte(); n; --n)
            s += kPieces[r.Byte() % 8];
        // The coded words are copied at once, together with the zero that ends them, so the text
        // does not depend on the encoder's buffer.
        const TextWord* coded = TextEncodeIdArgs(20, {TextArgStr(7, s.c_str())});
        w.assign(coded, coded + TextCodedLen(coded) + 1);
        break;
    }
    }
    g_texts.push_back(std::move(w));
    return reinterpret_cast<const char16_t*>(g_texts.back().data());
}

// Half of the ids fall in 0 to 7, so events often meet a quest in the table and duplicates arise.
// A quarter straddle 0x80000000, from 0x7FFFFFF0 to 0x8000000F, and the rest are arbitrary.
u32 Id(Reader& r) {
    switch (r.Byte() % 4) {
    case 0: return 0x7FFFFFF0u + r.Byte() % 32;
    case 1: return r.Word() << 16 | r.Word();
    default: return r.Byte() % 8;
    }
}

// The first match wins: a later quest with the same id stays hidden until the earlier one is
// erased.
const FuzzQuest* Find(u32 id) {
    for (const FuzzQuest& q : g_quests)
        if (q.id == id)
            return &q;
    return nullptr;
}

void Start() {
    gmfuzz::StartFrames(&g_files, 100);
    skkit::Install();
    // The table is static because its address is handed over and it must serve every later input
    // too.
    static QuestLogNeighbours n;
    n = *QuestLogDefaultNeighbours();
    // The cursor is an index into g_quests, and 0xFFFFFFFF ends the listing.
    n.nextQuest = [](u32* cursor) { return *cursor < g_quests.size() ? g_quests[(*cursor)++].id : 0xFFFFFFFFu; };
    n.title = [](u32 id, ChCliQuestTitle* out) {
        *out = {u"", u"", 0};
        const FuzzQuest* q = Find(id);
        if (!q)
            return 0u;
        *out = {q->group ? q->group : u"", q->name ? q->name : u"", q->flags};
        return 1u;
    };
    n.details = [](u32 id, ChCliQuestDescription* out) {
        const FuzzQuest* q = Find(id);
        // A quest without a description is refused like an unknown one, so the log also meets
        // quests that have a title but no details.
        if (!q || !q->described)
            return 0u;
        auto t = [](const char16_t* s) { return s ? s : u""; };
        *out = {t(q->description), t(q->log), t(q->place), q->map};
        return 1u;
    };
    n.active = [](u32* quest, ChCliMarkerPos* marker, u32* map) {
        *quest = g_active;
        *marker = ChCliMarkerPosNone();
        // Only odd ids get a marker. Map 877 is the first number for which mapName below returns
        // 0.
        if (g_active & 1)
            *marker = {1.0f, 2.0f, 0, 0};
        *map = 877;
        return g_hasActive ? 1u : 0u;
    };
    // The instance type is checked at the moment of the call, since a step may have changed it
    // after the window opened.
    n.abandon = [](u32) { FuzzCheck(g_instance == 0); };
    n.requestDetails = [](u32) {};
    n.clearActive = [] { g_hasActive = false; };
    n.setActive = [](u32 id) {
        g_hasActive = true;
        g_active = id;
    };
    n.nextObjective = [](u32* cursor) {
        return *cursor < g_objectives.size() ? g_objectives[(*cursor)++].id : 0xFFFFFFFFu;
    };
    n.objective = [](u32 id, ChCliLabelledOut* out) {
        *out = {u"", 0};
        for (const FuzzObjective& o : g_objectives)
            if (o.id == id) {
                *out = {o.text ? o.text : u"", o.flags};
                return 1u;
            }
        return 0u;
    };
    n.mapId = [] { return 12u; };
    n.instanceType = [] { return g_instance; };
    n.mapName = [](u32 map) { return map < 877 ? 20u : 0u; };
    QuestLogSetNeighbours(&n);
    g_parent = gmfuzz::MakeParent();
}

// Goes down up to seven levels, skipping up to five siblings on each. Running out of children or
// siblings ends the descent early, so the result may be the root itself, and callers that notify a
// parent must rule that out.
FrHandle AnyFrame(FrHandle root, Reader& r) {
    if (!root || !FrFrameIsValid(root))
        return 0;
    FrHandle c = root;
    for (u32 depth = r.Byte() % 8; c && depth; --depth) {
        FrHandle k = FrFrameGetRelative(c, 1, 0);
        for (u32 skip = r.Byte() % 6; k && skip; --skip)
            k = FrFrameGetRelative(c, 5, k);
        if (!k)
            break;
        c = k;
    }
    return c;
}

FrHandle Open(Reader& r) {
    const FrHandle w = FrFrameCreate(g_parent, 0, 56, QuestLogProc, 0, nullptr);
    // Sizes run from 0 by 0 to 765 by 1020, so the log is also laid out with no room.
    if (FrFrameIsValid(w))
        FrFrameSetRect(w, {10, 10}, {float(r.Byte() * 3), float(r.Byte() * 4)});
    return w;
}

}  // namespace

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    // Each seed repeats one byte 32 times, so the same value serves as choice and as argument, and
    // then ends in a mixed tail. Byte 11 selects step 0 again.
    for (u32 op = 0; op < 12; ++op)
        seeds->push_back(std::string(32, char(op)) + std::string("\x03\x07\x01\x09\x0b\x02\x05", 7));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = false;
    if (!started) {
        Start();
        started = true;
    }
    Reader r{data, size};
    // After the previous input these entries point at freed texts, so they must go before a window
    // can ask for them.
    g_quests.clear();
    g_objectives.clear();
    g_hasActive = r.Byte() & 1;
    g_active = Id(r);
    g_instance = r.Byte() % 3;
    // Braces evaluate their items from left to right, so the bytes are taken in field order and an
    // input replays the same way.
    for (u32 n = r.Byte() % 6; n; --n)
        g_quests.push_back({Id(r), r.Byte() & 0x7F, r.Byte() & 1 ? 877 + r.Byte() : r.Byte(), (r.Byte() & 1) != 0,
                            Text(r), Text(r), Text(r), Text(r), Text(r)});
    for (u32 n = r.Byte() % 3; n; --n)
        g_objectives.push_back({r.Byte() % 5, r.Byte() % 4, Text(r)});
    FrHandle window = Open(r);
    for (u32 steps = 0; r.More() && steps < 120; ++steps) {
        switch (r.Byte() % 11) {
        case 0: {  // a quest arrives or changes
            FuzzQuest q{Id(r), r.Byte() & 0x7F, r.Byte() & 1 ? 877 + r.Byte() : r.Byte(), (r.Byte() & 1) != 0,
                        Text(r), Text(r), Text(r), Text(r), Text(r)};
            // The quest enters the table before the broadcast, so a log that asks about it while
            // handling the event finds it.
            g_quests.push_back(q);
            FrMsgBroadcast(QUEST_EVENT_ADDED, FrParam(&q.id), 0);
            break;
        }
        case 1: {
            u32 id = Id(r);
            for (size_t k = 0; k < g_quests.size(); ++k)
                if (g_quests[k].id == id && (r.Byte() & 1)) {
                    g_quests.erase(g_quests.begin() + k);
                    break;
                }
            FrMsgBroadcast(QUEST_EVENT_REMOVED, FrParam(&id), 0);
            break;
        }
        case 2: {
            const QuestEvent e{Id(r), {1, 2, 0, 0}, r.Byte(), r.Byte()};
            FrMsgBroadcast((const u32[]){QUEST_EVENT_ACTIVE, QUEST_EVENT_MARKED, QUEST_EVENT_DESCRIBED}[r.Byte() % 3],
                           FrParam(&e), 0);
            break;
        }
        case 3: {  // objectives
            const LabelledEvent e{r.Byte() % 6, Text(r), r.Byte() % 4};
            // In half the cases the objective is announced but not stored, so the log may ask for
            // an id that is refused.
            if (r.Byte() & 1)
                g_objectives.push_back({e.id, e.flags, e.text});
            FrMsgBroadcast((const u32[]){NOTICE_EVENT_LABELLED, NOTICE_EVENT_LABELLED_FLAG,
                                         NOTICE_EVENT_LABELLED_TEXT}[r.Byte() % 3],
                           FrParam(&e), 0);
            break;
        }
        case 4: {  // a notification from anything in the window
            const FrHandle c = AnyFrame(window, r);
            if (c && c != window && FrFrameIsValid(c))
                FrFrameNotifyParent(c, 6 + r.Byte() % 5, 0, 0);
            break;
        }
        case 5: {  // the entry press, the abandon button and the asking's OK
            const u32 which = r.Byte() % 3;
            const FrHandle c = which == 0   ? AnyFrame(window, r)
                               : which == 1 ? FrFrameGetChild(window, QUEST_LOG_ABANDON)
                                            : FrFrameGetChild(window, QUEST_LOG_CONFIRM);
            // The code goes with the target: 7 for any frame, 6 for the abandon button and 10 for
            // the confirmation. Either child may be absent, hence the check.
            if (c && c != window && FrFrameIsValid(c))
                FrFrameNotifyParent(c, which == 0 ? 7 : which == 1 ? 6 : 10, 0, 0);
            break;
        }
        case 6:
            // These change without a broadcast, so an open window may still show the older state.
            g_instance = r.Byte() % 3;
            g_hasActive = r.Byte() & 1;
            g_active = Id(r);
            break;
        case 7: {  // closing and reopening
            if (window && FrFrameIsValid(window))
                FrFrameDestroy(window);
            window = Open(r);
            break;
        }
        case 8: {  // mouse over, press and release anywhere
            // The layout is brought up to date first, so the mouse meets the rectangles as they
            // are now. One event serves for move, press and release at the same point.
            FrRectRelayoutPass();
            FrMouseEvent e{0, 0, float(r.Byte()) / 255.0f, float(r.Byte()) / 255.0f, 1, 0};
            FrOnMouseMove(&e);
            FrOnMouseDown(&e);
            e.held = 0;
            FrOnMouseUp(&e);
            break;
        }
        case 9: {
            const FrHandle any = AnyFrame(window, r);
            if (any && FrFrameIsValid(any)) {
                FrSize s{};
                FrFrameMeasure(&s, any, FrSize{float(r.Byte() * 4), float(r.Byte() * 4)});
            }
            FrRectRelayoutPass();
            FrContentTick(0);
            break;
        }
        default:
            FrTimerTickAll(float(r.Byte()) / 16.0f);
            FrContentTick(float(r.Byte()) / 16.0f);
            break;
        }
    }
    if (window && FrFrameIsValid(window))
        FrFrameDestroy(window);
    // Content ticks once more after the window is destroyed and before the texts are freed, so
    // late work on a text still finds it.
    FrContentTick(0);
    g_texts.clear();
    return 0;
}
