// The skill monitor, the weapon bar and the drop-bundle button fed their
// broadcasts with random payloads: agent ids over the whole 32-bit range,
// any skill, set, item and float (NaN, endless, negative), null payloads;
// between selections, clicks, drops, key changes, preference changes,
// content passes, ticks and placements. Nothing may crash or assert.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "Engine/Frame/FrKey.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrSystem.h"
#include "Ui/SkillsItems/Items/GmBundle.h"
#include "Ui/SkillsItems/Skills/GmSkHud.h"
#include "tests/Engine/Frame/FrGrRecorder.h"
#include "tests/Ui/Game/GmFuzzKit.h"
#include "tests/Ui/SkillsItems/Skills/SkIconKit.h"

namespace {

// Spends the fuzz input byte by byte and shapes it into values the controls may meet.
struct HudReader {
    const uint8_t* p;
    size_t n;
    bool More() const { return n > 0; }
    // Gives 0 once the input is used up, so a step that began on the last byte still runs to its
    // end and nothing is read past the buffer.
    u32 Byte() {
        if (!n)
            return 0;
        --n;
        return *p++;
    }
    u32 Word() { return Byte() | Byte() << 8 | Byte() << 16 | Byte() << 24; }
    // Returns the bits of a float, since payloads are arrays of words. A byte below 0x80 picks one
    // of the eight special values, for instance 0x0C gives 12 % 8 = 4, NaN; a higher one takes a
    // whole word, so any bit pattern can come up.
    u32 Float() {
        static const float kSpecial[] = {0.0f, -1.0f, 1.5f, 1e30f, std::numeric_limits<float>::quiet_NaN(),
                                         std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                                         4.0f};
        const u32 b = Byte();
        if (b & 0x80)
            return Word();
        u32 w;
        std::memcpy(&w, &kSpecial[b % std::size(kSpecial)], sizeof w);
        return w;
    }
    // Mostly a few agents, sometimes any id, the edges of the row range among them.
    u32 Agent() {
        static const u32 kEdges[] = {0, 0xFFFFFE, 0xFFFFFF, 0x1000000, 0xFFFFFFFF};
        const u32 b = Byte();
        // Three quarters of the byte values give ids 0 to 5, so that events often meet the same
        // agent. 0xC0 to 0xDF pick an edge, the rest a free word.
        return b < 0xC0 ? b % 6 : b < 0xE0 ? kEdges[b % std::size(kEdges)] : Word();
    }
    u32 Skill() {
        const u32 b = Byte();
        // Favours ids 0 to 39 in the same way, so that a stop or finish often names a skill that
        // was started.
        return b < 0xC0 ? b % 40 : Word();
    }
};

// The game state that the controls see. The tables below read it and some of their functions write
// it; each input starts with a fresh one.
struct World {
    AgentId player = 1, selected = 0, target = 0;
    bool modifier = false;
    u32 flags = 0xF, active = 0, bundle = 0;
    u32 items[4][2] = {};
    u32 keys[FR_KEY_COUNT] = {};
} g_w;

// The tables are constant and set once; an input changes their answers by changing g_w.
// Preferences 13 to 16 are bits 0 to 3 of the flags and any other index is off. The set number is
// taken modulo 4 because a broadcast can name any set.
const GmSkHudNeighbours kHud = {
    [] { return g_w.player; },
    [] { return g_w.selected; },
    [] { return g_w.target; },
    [] { return g_w.modifier; },
    [](u32) {},
    [](AgentId, u32) {},
    [](u32 index) -> u32 { return index >= 13 && index <= 16 ? (g_w.flags >> (index - 13)) & 1 : 0; },
    [] { return g_w.active; },
    [](u32 set, u32* a, u32* b) {
        *a = g_w.items[set % 4][0];
        *b = g_w.items[set % 4][1];
    },
    [](u32 item) -> u32 { return item & 1; },
    [](AgentId agent) { return agent == g_w.player ? g_w.bundle : 0u; },
    [](u32 set) { g_w.active = set; },  // the server may or may not confirm
    [] { g_w.bundle = 0; },
    [](AgentId, u32, u32) {},
    [](u32 table[117]) {
        // The parameter is really a pointer, so the size has to come from the source array; the
        // caller must have room for all of it.
        std::memcpy(table, g_w.keys, sizeof g_w.keys);
        return FR_KEY_COUNT;
    },
    [](u32) -> HGrTexture { return nullptr; },
};
// Reads and clears the same bundle as the table above, so the weapon bar and the button agree on
// what the player holds.
const GmBundleNeighbours kBundle = {
    [] { return g_w.player; },
    [](AgentId agent) { return agent == g_w.player ? g_w.bundle : 0u; },
    [] { g_w.bundle = 0; },
};

FrHandle g_parent = 0;
FakeFileLayer g_files;

// Runs once per process; the parent frame made here holds the controls of every input.
void Start() {
    gmfuzz::StartFrames(&g_files, 200);
    skkit::Install();
    GmSkHudSetNeighbours(&kHud);
    GmBundleSetNeighbours(&kBundle);
    g_parent = gmfuzz::MakeParent();
    // Registered after g_files was constructed, so it runs before g_files is destroyed. The root
    // frame goes first, then the released handles, and the message system last.
    std::atexit([] {
        if (FrFrameRecord* root = FrRootRecordOrNull())
            FrFrameRecordDestroy(root);
        FrHandleReleaseDeferred();
        FrMsgShutdown();
    });
}

// A null payload is sent as 0. The words live only until the call returns, so a receiver has to
// copy what it wants to keep.
void Send(u32 id, const std::vector<u32>& words, bool null) {
    FrMsgBroadcast(id, null ? 0 : FrParam(words.data()), 0);
}

}  // namespace

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    // All bytes 1: every step is operation 1, a change of target.
    seeds->push_back(std::string(96, '\x01'));
    std::string s(24, '\x01');
    for (u32 op = 0; op < 20; ++op)
        s += std::string(1, char(op)) + "\x01\x02\x05\x00\x00\x00\x02\x03";
    seeds->push_back(s);
    // 0xF3 takes the whole-word branch in Agent and Skill, and 0xF3 % 20 = 3, so every step
    // reports a used skill with ids far out of range.
    seeds->push_back(std::string(200, '\xF3'));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = false;
    if (!started) {
        Start();
        started = true;
    }
    HudReader r{data, size};
    // The first bytes choose the starting state. This must be done before the controls are
    // created, since they may ask the neighbours while being made.
    g_w = World{};
    g_w.selected = r.Agent();
    g_w.flags = r.Byte() & 0xF;
    g_w.active = r.Byte() % 4;
    g_w.bundle = r.Byte() & 1 ? r.Word() : 0;
    for (auto& set : g_w.items)
        for (u32& item : set)
            item = r.Byte() & 1 ? r.Word() : 0;
    // Binds one key to one of the four slot actions; the other keys stay 0.
    g_w.keys[r.Byte() % FR_KEY_COUNT] = GM_WBAR_ACTION_FIRST + r.Byte() % 4;

    // The three controls are made anew for each input and live side by side under the shared
    // parent, so one broadcast can reach all of them. Their width and height may be 0.
    const FrHandle monitor = FrFrameCreate(g_parent, 0, 101, GmSkMonitorProc, 0, nullptr);
    FrFrameSetRect(monitor, {100, 100}, {float(r.Byte()), float(r.Byte())});
    const FrHandle bar = FrFrameCreate(g_parent, 0, 112, GmWeaponBarProc, 0, nullptr);
    FrFrameSetRect(bar, {300, 100}, {float(r.Byte() * 2), float(r.Byte())});
    const FrHandle bundle = FrFrameCreate(g_parent, 0, 11, GmBundleProc, 0, nullptr);
    FrFrameSetRect(bundle, {500, 100}, {120, 30});
    // Ends with the data or after 200 steps, which bounds the time spent on a long input.
    for (u32 steps = 0; r.More() && steps < 200; ++steps) {
        const u32 op = r.Byte() % 20;
        // One byte value in sixteen makes the payload null. Operation, this byte and the agent are
        // read before the switch, so all steps begin alike even where the agent goes unused.
        const bool null = r.Byte() % 16 == 0;
        const u32 agent = r.Agent();
        switch (op) {
        case 0: FrMsgBroadcast(GM_SKMON_EVENT_VIEW_REMOVED, agent, 0); break;
        case 1: {
            // The state changes before the broadcast, so a control that asks for the selection
            // sees the agent named in the payload.
            g_w.selected = agent;
            Send(GM_SKMON_EVENT_TARGET, {r.Agent(), 1, r.Agent(), 0, agent, 1}, null);
            break;
        }
        case 2: Send(GM_SKMON_EVENT_STARTED, {agent, r.Skill(), r.Float()}, null); break;
        case 3: Send(GM_SKMON_EVENT_USED, {agent, r.Skill()}, null); break;
        case 4: Send(GM_SKMON_EVENT_STOPPED, {agent, r.Skill()}, null); break;
        case 5: Send(GM_SKMON_EVENT_FINISHED, {agent, r.Skill()}, null); break;
        // Half of the time the set is 0 to 4, where 4 is just past the last one; otherwise it is
        // any word.
        case 6: Send(GM_WBAR_EVENT_SWITCHED, {r.Word(), r.Byte() & 1 ? r.Byte() % 5 : r.Word()}, null); break;
        case 7: FrMsgBroadcast(GM_WBAR_EVENT_SWITCH_FAILED, 0, 0); break;
        case 8: Send(GM_WBAR_EVENT_SET_CHANGED, {r.Word(), r.Byte() & 1 ? r.Byte() % 5 : r.Word()}, null); break;
        case 9: FrMsgBroadcast(GM_WBAR_EVENT_ICON_CHANGED, r.Byte() & 1 ? g_w.items[r.Byte() % 4][0] : r.Word(), 0); break;
        case 10: {
            const u32 index = r.Byte() & 1 ? 13 + r.Byte() % 4 : r.Word();
            const u32 value = r.Byte() & 1;
            // Keeps the stored flag in step with the broadcast: index 14 sets or clears bit 1.
            // Indices outside 13 to 16 are sent as well but change nothing here.
            if (index >= 13 && index <= 16)
                g_w.flags = value ? g_w.flags | 1u << (index - 13) : g_w.flags & ~(1u << (index - 13));
            Send(GM_WBAR_EVENT_PREFERENCE, {index, value}, null);
            break;
        }
        case 11: Send(GM_BUNDLE_EVENT_TAKEN, {agent, r.Word()}, null); break;
        case 12: Send(GM_BUNDLE_EVENT_DROPPED, {agent}, null); break;
        case 13:
            g_w.modifier = r.Byte() & 1;
            FrFrameSend(bar, r.Byte() & 1 ? GM_WBAR_MSG_SELECT : GM_WBAR_MSG_CYCLE,
                        r.Byte() & 1 ? r.Byte() % 5 : r.Word(), 0);
            break;
        case 14: {  // a press or a drop on a slot
            const FrHandle slot = FrFrameGetChild(bar, GM_WBAR_SLOT_FIRST + r.Byte() % 4);
            if (!slot)
                break;
            const u32 item = r.Word();
            if (r.Byte() & 1) {
                const FrMouseMsg m{r.Byte() % 2, 0, 10, 10, 1, 1, 0};
                FrMsgSendTop(FrHandleToRecord(slot), FR_MSG_MOUSE_DOWN, FrParam(&m), 0);
            } else {
                // The drag message carries the address of accept for the answer and that of the
                // item as payload. Both are locals that outlive the two sends.
                i32 accept = 0;
                FrDragMsg d{1, 1, r.Byte() % 8, null ? nullptr : &item, intptr_t(&accept), 0, 0};
                FrMsgSendTop(FrHandleToRecord(slot), FR_MSG_DROP_PROGRESS, FrParam(&d), 0);
                // Cleared so that the drop does not start with the result left by the progress
                // message.
                d.result = 0;
                FrMsgSendTop(FrHandleToRecord(slot), FR_MSG_DROP, FrParam(&d), 0);
            }
            break;
        }
        case 15: {  // a modifier click on a monitor entry
            g_w.modifier = r.Byte() & 1;
            // The monitor may have no row and a row no entry, so both lookups can give 0 and the
            // click is then left out.
            const FrHandle row = FrFrameGetRelative(monitor, 0, 0);
            const FrHandle entry = row ? FrFrameGetRelative(row, 0, 0) : 0;
            if (entry) {
                const FrMouseMsg m{r.Byte() % 2, 0, 10, 10, 1, 1, 0};
                FrFrameNotifyParent(entry, 7, FrParam(&m), 0);
            }
            break;
        }
        case 16:
            // Wiped first, so exactly one key is bound afterwards. The action may be one past the
            // four slots.
            std::memset(g_w.keys, 0, sizeof g_w.keys);
            g_w.keys[r.Byte() % FR_KEY_COUNT] = GM_WBAR_ACTION_FIRST + r.Byte() % 5;
            FrMsgBroadcastInternal(FR_MSG_KEY_BINDINGS, 0, 0);
            break;
        case 17:
            // Moves and resizes one of the two controls. The height is 0 for about a third of the
            // byte values, to reach the layout with no room.
            FrFrameSetRect(r.Byte() & 1 ? bar : monitor, {float(r.Byte() * 4), float(r.Byte() * 4)},
                           {float(r.Byte() * 2), float(r.Byte() % 3 ? r.Byte() : 0)});
            break;
        case 18: {
            // Between 0 and just under 4 seconds, handed over by address for the length of the
            // broadcast.
            const float t = float(r.Byte()) / 64;
            FrMsgBroadcastInternal(FR_MSG_TICK, FrParam(&t), 0);
            break;
        }
        default:
            // Reached by operation 19 alone: lays out what has changed, then lets timers and
            // content run on by up to 31.875 seconds.
            FrRectRelayoutPass();
            FrTimerTickAll(float(r.Byte()) / 8);
            FrContentTick(float(r.Byte()) / 8);
            break;
        }
    }
    FrFrameDestroy(monitor);
    FrFrameDestroy(bar);
    FrFrameDestroy(bundle);
    // Handles of destroyed frames are released here, after all three controls are gone, so the
    // next input does not inherit them.
    FrHandleReleaseDeferred();
    return 0;
}
