// The attribute point list over random attribute events and clicks: entries
// of any rank, value, refund and cost, points of any size, drops of any
// attribute id, events for other agents, rebuilds, clicks on any row's
// buttons (a client that may destroy the list from inside the click) and
// paints between them. Nothing may crash or assert, and after a rebuild the
// rows are the client's attributes in its order.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Base/rtl/Prop.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrSystem.h"
#include "Text/TextCache.h"
#include "Ui/Controls/GmCharAttrib.h"
#include "Ui/MapGuildPanels/Character/AttribList.h"
#include "tests/Base/os/FileFake.h"
#include "tests/Engine/Frame/FrGrRecorder.h"
#include "tests/FuzzReader.h"

namespace {

// The client's side of the list: the readers answer from it and the steps edit it. Entry order
// matters, because the rebuild step compares the rows with it.
struct Fuzzed {
    std::vector<ChCliAttribEntry> entries;  // agent 5's, attributes 0-50 as the client holds them
    u32 points = 0, instance = 0, flag0 = 0, mapFlags = 0;
    // Set only around a single click in the step loop.
    bool destroyOnClick = false;
};
Fuzzed g_f;
FakeFileLayer g_files;
FrHandle g_parent, g_list;
constexpr u32 kAgent = 5;
constexpr u32 kStringFiles = 64;

// Answers for agent 5 alone; another agent gets null, as does an attribute not held. The pointer
// leads into g_f.entries, so it lasts only while that vector neither reallocates nor erases at or
// before the element.
ChCliAttribEntry* Find(u32 agent, u32 attribute) {
    if (agent != kAgent)
        return nullptr;
    for (ChCliAttribEntry& e : g_f.entries)
        if (e.attribute == attribute)
            return &e;
    return nullptr;
}

// Stands in for the client's answer to a row button. It may destroy the list before returning, so
// the code that called it resumes with its own frame gone. The result is 0 for a held attribute
// and 1 otherwise.
u32 Click(u32 agent, u32 attribute) {
    FuzzCheck(attribute <= ATTRIB_MAX);
    if (g_f.destroyOnClick && g_list)
        FrFrameDestroy(g_list);
    return Find(agent, attribute) ? 0u : 1u;
}

const AttribReaders kReaders = {
    [](u32 agent, u32 attribute) -> const ChCliAttribEntry* { return Find(agent, attribute); },
    [](u32) { return g_f.points; },
    [](u32 agent, u32* cursor) -> const ChCliAttribEntry* {
        // The cursor is a plain index into entries. With two entries it goes 0, 1, 2 and the third
        // call returns null, so the walk yields the client's own order.
        if (agent != kAgent || *cursor >= g_f.entries.size())
            return nullptr;
        return &g_f.entries[(*cursor)++];
    },
    Click,
    Click,
    [] { return g_f.instance; },
    [] { return g_f.flag0; },
    [] { return g_f.mapFlags; },
};

// Returns attributes by value, so an unknown one comes back as its id with zeros where kReaders
// would give null. Both tables share Find and therefore agree on held entries.
const GmClientHooks kTipHooks = {
    [](u32 agent, u32 attribute) {
        const ChCliAttribEntry* e = Find(agent, attribute);
        return e ? GmCharAttribute{e->attribute, e->rank, e->value, e->refund, e->cost}
                 : GmCharAttribute{attribute, 0, 0, 0, 0};
    },
    [](u32) { return g_f.points; },
    [](u32) { return 0; },
    [] { return g_f.instance; },
    [] { return g_f.flag0; },
};

// One-time setup for the process. The fake layer precedes the archive, and the readers and hooks
// precede the first list.
void Start() {
    frtest::InstallRecorder();
    FrScreenSetSize(1280, 1024);
    FrFrameRecordCreate(nullptr, 0, 0, [](const FrMessage* m, FrParam w, FrParam l) {
        return FrFrameDefProc(m, w, l);
    }, 0, nullptr);
    FileSetLayer(&g_files);
    ArchiveSetDefault(ArchiveOpen(u"/data/archive.dat", FILE_READ | FILE_WRITE, nullptr, nullptr));
    TextRegisterSlot();
    PropSetContext(PropContextCreate(PROP_FLAG_INTERACTIVE));
    TextSetFileLoader([](u32) {}, TEXT_STRINGS_PER_FILE);
    // String files reaching past the attribute names' text ids.
    static char16_t files[kStringFiles][FILE_NAME_CHARS];
    static const char16_t* names[kStringFiles];
    for (u32 i = 0; i < kStringFiles; ++i) {
        // Consecutive ids, 900001 to 900064, each formatted into its own static buffer that
        // outlives this function.
        FileIdToName(900001 + i, files[i]);
        names[i] = files[i];
    }
    TextSetLanguageFiles(0, kStringFiles, names);
    TextSetLanguage(0);
    AttribSetReaders(&kReaders);
    GmClientInstall(&kTipHooks);
    g_parent = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, [](const FrMessage* m, FrParam w, FrParam l) -> u32 {
        if (m->id == FR_MSG_ATTACH || m->id == FR_MSG_DETACH)
            return 0;
        return FrFrameDefProc(m, w, l);
    }, 0, nullptr);
    FrFrameSetRect(g_parent, {0, 0}, {1280, 1024});
    // Runs at process exit, as the root and parent serve all inputs: frames first, then deferred
    // handles, then messages.
    std::atexit([] {
        if (FrFrameRecord* root = FrRootRecordOrNull())
            FrFrameRecordDestroy(root);
        FrHandleReleaseDeferred();
        FrMsgShutdown();
    });
}

// Braced initialisation evaluates left to right, so the fuzz bytes map to fields in a fixed order
// and an input replays the same way. One entry in eight or so gets CH_ATTRIB_NO_COST instead of a
// number.
ChCliAttribEntry RandomEntry(FuzzReader& r, u32 attribute) {
    auto value = [&r] { return r.Byte() % 4 ? r.Byte() % 20 : r.Word(); };
    return {attribute, value(), value(), value(), r.Byte() % 8 ? value() : CH_ATTRIB_NO_COST};
}

// The second field depends on the event: an attribute id for a drop, an entry pointer for an
// entry, the total for points. The record sits on the stack and is gone after the call.
void Broadcast(u32 id, u32 agent, uintptr_t second) {
    const ChCliAttribEvent e{agent, second};
    FrMsgBroadcast(id, FrParam(&e), 0);
}

// Looked up afresh each time, because a click can destroy the list; 0 then means there is nothing
// to inspect.
FrHandle View() {
    return g_list && FrFrameIsValid(g_list) ? FrFrameGetChild(g_list, ATTRIB_LIST_VIEW) : 0;
}

// Reads the row ids from first to last by asking for the row after the previous id.
std::vector<u32> Order() {
    std::vector<u32> out;
    const FrHandle view = View();
    FrHandle item = 0;
    u32 id = 0;
    if (view)
        CtlFrameListGetRelative(view, CTL_FRAMELIST_FIRST, 0, &item, &id);
    // The size limit ends the walk even if the links formed a ring. It lies above the 51 rows that
    // attributes 0 to 50 can fill.
    while (item && out.size() <= 64) {
        out.push_back(id);
        const u32 at = id;
        // Cleared before the call, so a lookup that finds no further row and leaves it alone ends
        // the loop.
        item = 0;
        CtlFrameListGetRelative(view, CTL_FRAMELIST_AFTER, at, &item, &id);
    }
    return out;
}

}  // namespace

// The first seed is eight blocks of 9 bytes, one per op. All zeros starts with no entries and
// keeps sending agent 0; 0x05 and 0x06 both land on the click step, choosing child 1 and child 0
// of a row.
extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    std::string s;
    for (u32 op = 0; op < 8; ++op)
        s += std::string(1, char(op)) + std::string("\x05\x03\x01\x07\x02\x09\x04\x06", 8);
    seeds->push_back(s);
    seeds->push_back(std::string(128, '\x00'));
    seeds->push_back(std::string(200, '\x05'));
    seeds->push_back(std::string(200, '\x06'));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = false;
    if (!started) {
        Start();
        started = true;
    }
    FuzzReader r{data, size};
    g_f = Fuzzed{};
    // Up to eleven draws. A repeated attribute is skipped, which keeps ids unique, as Find and the
    // row comparison rely on.
    for (u32 n = r.Byte() % 12; n; --n) {
        const u32 attribute = r.Byte() % (ATTRIB_MAX + 1);
        if (!Find(kAgent, attribute))
            g_f.entries.push_back(RandomEntry(r, attribute));
    }
    // With unique ids there can be at most ATTRIB_MAX + 1 entries, so a later push_back stays
    // within this capacity. It has to come before the step loop and after the reset of g_f, which
    // replaces the vector.
    g_f.entries.reserve(ATTRIB_MAX + 1);  // event pointers stay valid
    g_f.points = r.Byte() % 2 ? r.Byte() : r.Word();
    g_list = FrFrameCreate(g_parent, r.Byte() % 2 ? 0x700 : 0x300, 0, AttribListProc, 0, nullptr);
    if (g_list)
        FrFrameSetRect(g_list, {0, 0}, {300, 400});
    for (u32 steps = 0; r.More() && steps < 80 && g_list && FrFrameIsValid(g_list); ++steps) {
        switch (r.Byte() % 8) {
        // Mostly agent 5; otherwise 0 to 7, for most of which the readers hold no entries.
        case 0: FrFrameSend(g_list, ATTRIB_LIST_MSG_AGENT, r.Byte() % 4 ? kAgent : r.Byte() % 8, 0); break;
        // Only the event is sent; the entry stays in g_f.entries. Rows and client may therefore
        // differ until the next rebuild. Ids up to 59 and arbitrary words go past the valid range.
        case 1: Broadcast(CH_ATTRIB_EVENT_DROPPED, r.Byte() % 4 ? kAgent : r.Word(), r.Byte() % 4 ? r.Byte() % 60 : r.Word()); break;
        case 2: {
            const u32 attribute = r.Byte() % (ATTRIB_MAX + 1);
            ChCliAttribEntry* e = Find(kAgent, attribute);
            if (!e) {
                g_f.entries.push_back(RandomEntry(r, attribute));
                e = &g_f.entries.back();
            } else {
                *e = RandomEntry(r, attribute);
            }
            // The agent may be a stranger while the pointer still names one of agent 5's entries,
            // so the list has to go by the agent.
            Broadcast(CH_ATTRIB_EVENT_ENTRY, r.Byte() % 4 ? kAgent : r.Word(), uintptr_t(e));
            break;
        }
        case 3: {
            g_f.points = r.Byte() % 2 ? r.Byte() : r.Word();
            g_f.instance = r.Byte() % 3;
            g_f.flag0 = r.Byte() % 2;
            g_f.mapFlags = r.Byte() % 2 ? ATTRIB_MAP_FLAG_LOCKED : r.Word();
            // Sent after the four values change, so the total in the event equals what the points
            // reader returns.
            Broadcast(CH_ATTRIB_EVENT_POINTS, kAgent, g_f.points);
            break;
        }
        case 4: {
            // The client's set rebuilt: drop some, then the rows are its own.
            if (!g_f.entries.empty() && r.Byte() % 2)
                g_f.entries.erase(g_f.entries.begin() + r.Byte() % g_f.entries.size());
            const u32 p[3] = {kAgent, r.Byte(), r.Byte()};
            FrMsgBroadcast(ATTRIB_EVENT_PROFESSIONS, FrParam(p), 0);
            std::vector<u32> want;
            for (const ChCliAttribEntry& e : g_f.entries)
                want.push_back(e.attribute);
            const FrHandle view = View();
            // An empty list is let through, since it may be showing an agent without entries. If
            // there are rows, they must equal the client's attributes one for one, in order.
            if (view && !Order().empty())
                FuzzCheck(Order() == want);
            break;
        }
        case 5:
        case 6: {
            const FrHandle view = View();
            if (!view || g_f.entries.empty())
                break;
            const ChCliAttribEntry& e = g_f.entries[r.Byte() % g_f.entries.size()];
            // Can be 0 even for a held attribute, for instance after a drop event removed its row.
            const FrHandle row = CtlFrameListGetItem(view, e.attribute);
            g_f.destroyOnClick = r.Byte() % 16 == 0;
            // Goes two levels down: child 0 or 1 of the row, then that child's own child 0, which
            // receives the click.
            const FrHandle button = row ? FrFrameGetChild(FrFrameGetChild(row, r.Byte() % 2), 0) : 0;
            if (button)
                FrFrameSend(button, CTL_BTN_MSG_CLICK, 0, 0);
            // Cleared straight away, so that no later step destroys the list by way of Click.
            g_f.destroyOnClick = false;
            break;
        }
        default:
            // Layout comes before painting, so the paint sees the rows where the earlier steps
            // moved them.
            FrRectRelayoutPass();
            FrContentTick(0);
            break;
        }
    }
    if (g_list && FrFrameIsValid(g_list))
        FrFrameDestroy(g_list);
    // The old handle must not reach Click or View when the next input begins.
    g_list = 0;
    FrHandleReleaseDeferred();
    return 0;
}
