// Effect monitors in both modes fed the effect, value, morale, map-counter
// and preference broadcasts with random payloads (map ids over the whole
// range): skill and buff ids over the whole range,
// NaN, endless and negative durations, any level and source, null
// payloads; between agent changes, clicks, ticks, content passes and
// placements. The scripted client keeps its lists consistent with what it
// broadcasts, as the character client does. Nothing may crash or assert.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "Client/Char/ChCliBuff.h"
#include "Text/ConstTables.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrSystem.h"
#include "Ui/Controls/UiIcon.h"
#include "Ui/SkillsItems/Items/GmEffect.h"
#include "tests/Engine/Frame/FrGrRecorder.h"
#include "tests/Ui/Game/GmFuzzKit.h"
#include "tests/Ui/SkillsItems/Skills/SkIconKit.h"

namespace {

// Turns a byte string into a bounded run of monitor activity. The reader hands out bytes, ids and
// floats, the global world holds what the callback tables answer, and the entry point resets that
// world, builds three monitors and plays up to 200 steps against them. A step changes the world
// first where it has something to store and then broadcasts, so a monitor that asks back through
// the callbacks meets the state it was just told about. The frame system and the parent frame are
// set up once and shared by all inputs, while the monitors live for one input.
struct EffectReader {
    const uint8_t* p;
    size_t n;
    bool More() const { return n > 0; }
    u32 Byte() {
        // An exhausted reader keeps answering 0, so a step cut short by the end of the input still
        // completes with zeros instead of reading past the buffer.
        if (!n)
            return 0;
        --n;
        return *p++;
    }
    u32 Word() { return Byte() | Byte() << 8 | Byte() << 16 | Byte() << 24; }
    float Float() {
        static const float kSpecial[] = {0.0f, -1.0f, 1.5f, 10.0f, 1e30f, std::numeric_limits<float>::quiet_NaN(),
                                         std::numeric_limits<float>::infinity(), 0.2f};
        const u32 b = Byte();
        // The top bit chooses raw float bits, which reach denormals and odd NaNs; otherwise the
        // byte picks a listed value, so 0x03 gives 10.0 and 0x05 gives NaN.
        if (b & 0x80) {
            const u32 w = Word();
            float f;
            std::memcpy(&f, &w, sizeof f);
            return f;
        }
        return kSpecial[b % std::size(kSpecial)];
    }
    u32 Skill() {
        // Three quarters of the bytes give ids 0 to 39 so that steps meet the same skills again;
        // 0xC0 to 0xDF give 3400 to 3419 (0xC0 is 192, 192 % 20 = 12, so 3412), and the rest give
        // a raw word.
        const u32 b = Byte();
        return b < 0xC0 ? b % 40 : b < 0xE0 ? 3400 + b % 20 : Word();
    }
    u32 Buff() {
        // Small ids 0 to 23 are favoured because a refresh or removal does something only when it
        // hits a buff that was added before.
        const u32 b = Byte();
        return b < 0xE0 ? b % 24 : Word();
    }
};

constexpr AgentId kAgents = 4;
// All state the fake callbacks read. The agent ids 0 to 3 index the arrays directly, so each
// callback checks its agent against kAgents before the lookup, as the steps also send raw agent
// words.
struct World {
    std::vector<BuffTarget> targets[kAgents];
    std::vector<BuffSource> sources[kAgents];
    u32 morale[kAgents] = {100, 100, 100, 100};
    u32 now = 1000;
    bool modifier = false, noTips = false;
    u32 values[kAgents] = {};
    u32 mapId = 0, first = 0, second = 0, flags34 = 0;
    ConstMissionRecord map{};
} g_w;

// Compiled map records never carry bonus sub-kinds 1 and 3.
constexpr u32 kSubKinds[] = {0, 2, 4, 5, 6};

const GmEffectStateNeighbours kStateFakes = {
    [](u32 agent) { return agent < kAgents ? g_w.values[agent] : 0u; },
    [] { return g_w.mapId; },
    // The table's bound as the client's, the record a random one.
    [](u32 map) -> const ConstMissionRecord* {
        // The default table decides only whether the id is in range; the contents come from the
        // random record, so the id and the record vary independently.
        return GmEffectStateDefaultNeighbours()->mapRecord(map) ? &g_w.map : nullptr;
    },
    [] { return g_w.first; },
    [] { return g_w.second; },
    [](u32) { return g_w.flags34; },
    [] { return AgentId(1); },
    [](AgentId agent) -> const TextWord* { return agent == 2 ? TextEncodeId(5) : nullptr; },
};

// Draws a new current map. Half the ids are a single byte and therefore low; the others are raw
// words that mostly lie far outside any table.
void RandomMap(EffectReader& r) {
    g_w.mapId = r.Byte() & 1 ? r.Byte() : r.Word();
    g_w.map = ConstMissionRecord{};
    g_w.map.mapType = r.Byte() % 8;
    // Drawn from the allowed list because GmEffectMapStateOf ends the process on sub-kinds 1 and 3
    // of a bonus map, which would stop the run for data the program rules out.
    g_w.map.continent = kSubKinds[r.Byte() % std::size(kSubKinds)];
    // Either exactly the counter-map flag or random bits with that flag cleared, so both kinds of
    // map come up about equally often.
    g_w.map.flags = r.Byte() & 1 ? 0x10000000u : r.Word() & ~0x10000000u;
    g_w.flags34 = r.Byte() % 4;
}

// The two list callbacks walk by cursor: each call returns the entry at the cursor and moves it
// on, and null ends the walk. Types run from 0 to 32, odd agents count as live, and the actions
// that would reach a server do nothing.
const GmEffectNeighbours kFakes = {
    [](u32 skill) { return skill % 33; },
    [](u32 agent, u32* cursor) -> const BuffTarget* {
        return agent < kAgents && *cursor < g_w.targets[agent].size() ? &g_w.targets[agent][(*cursor)++] : nullptr;
    },
    [](u32 agent, u32* cursor) -> const BuffSource* {
        return agent < kAgents && *cursor < g_w.sources[agent].size() ? &g_w.sources[agent][(*cursor)++] : nullptr;
    },
    [](u32 agent) { return agent < kAgents ? g_w.morale[agent] : 0u; },
    [] { return g_w.now; },
    [](AgentId agent) { return agent % 2 == 1; },
    [](AgentId) {},
    [] { return g_w.modifier; },
    [](u32) {},
    [](u32 index) -> u32 { return index == GM_EFFECT_PREF_NO_TIPS && g_w.noTips; },
    [] { return true; },
    [](AgentId, u32) {},
    [](u32, AgentId) {},
    [](AgentId, u32) {},
    [](u32) {},
};

FrHandle g_parent = 0;
FakeFileLayer g_files;

void Start() {
    gmfuzz::StartFrames(&g_files, 200);
    skkit::Install();
    GmEffectSetNeighbours(&kFakes);
    GmEffectStateSetNeighbours(&kStateFakes);
    g_parent = gmfuzz::MakeParent();
    // Runs at process exit because no single input owns the shared frames. The root goes first, so
    // its frames are destroyed while the icon and message systems they use are still up.
    std::atexit([] {
        if (FrFrameRecord* root = FrRootRecordOrNull())
            FrFrameRecordDestroy(root);
        UiIconShutdown();
        FrHandleReleaseDeferred();
        FrMsgShutdown();
    });
}

// Walks to the child numbered pick % 8 in child order and stays on the last one when there are
// fewer. Returns 0 for a monitor without icons, which the caller has to check.
FrHandle AnyIcon(FrHandle monitor, u32 pick) {
    FrHandle c = FrFrameGetRelative(monitor, 1, 0);
    for (u32 i = 0; c && i < pick % 8; ++i)
        if (const FrHandle next = FrFrameGetRelative(monitor, 5, c))
            c = next;
    return c;
}

}  // namespace

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    // With all bytes 1 each step decodes as op 1, a refresh.
    seeds->push_back(std::string(96, '\x01'));
    std::string s(16, '\x01');
    for (u32 op = 0; op < 18; ++op)
        s += std::string(1, char(op)) + "\x01\x02\x05\x03\x81\x00\x00\x20\x41\x02";
    seeds->push_back(s);
    // With all bytes 0xE3 each step decodes as 227 % 18 = 11, so this seed only moves and resizes
    // monitors.
    seeds->push_back(std::string(200, '\xE3'));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = false;
    if (!started) {
        Start();
        started = true;
    }
    EffectReader r{data, size};
    // The world is rebuilt before any monitor exists, so no effect, morale or map from the
    // previous input can change how this one plays and a failing input replays alone.
    g_w = World{};
    for (AgentId a = 0; a < kAgents; ++a) {
        g_w.morale[a] = r.Byte() & 1 ? r.Byte() : 100;
        g_w.values[a] = r.Byte() & 1 ? r.Word() : 0;
    }
    RandomMap(r);
    constexpr u32 kStyles[3] = {0, GM_EFFECT_STYLE_MAINTAINED | GM_EFFECT_STYLE_FILL, GM_EFFECT_STYLE_COMPACT};
    FrHandle monitors[3];
    // One monitor per style under distinct child ids. Width and height come from single bytes, so
    // empty rectangles occur, and each monitor is given its agent before the first step.
    for (u32 i = 0; i < 3; ++i) {
        monitors[i] = FrFrameCreate(g_parent, kStyles[i], 70 + i, GmEffectFrameProc, 0, nullptr);
        FrFrameSetRect(monitors[i], {float(r.Byte() * 5), float(r.Byte() * 4)}, {float(r.Byte() * 2), float(r.Byte())});
        FrFrameSend(monitors[i], GM_EFFECT_MSG_AGENT, r.Byte() % kAgents, 0);
    }
    // The step limit bounds the time one input can take. Where a payload is chosen by Byte() % 16,
    // a drained reader gives 0 and the broadcast goes out with a null payload.
    for (u32 steps = 0; r.More() && steps < 200; ++steps) {
        const u32 op = r.Byte() % 18;
        const AgentId agent = r.Byte() % kAgents;
        switch (op) {
        case 0: {  // an effect lands, then is told
            const u32 skill = r.Byte() % 8 ? r.Skill() : GM_EFFECT_MAP_SKILL;
            const BuffTarget t{skill, r.Word() % 200, r.Buff(), r.Byte() % kAgents, r.Float(), g_w.now - r.Byte()};
            // Stored before the broadcast, and the event points at the stored entry. That pointer
            // holds for the whole broadcast since the callbacks only read the lists and never grow
            // them.
            g_w.targets[agent].push_back(t);
            const BuffTargetEvent e{agent, &g_w.targets[agent].back()};
            FrMsgBroadcast(GM_EFFECT_EVENT_ADDED, r.Byte() % 16 ? FrParam(&e) : 0, 0);
            break;
        }
        case 1: {
            const BuffExtendEvent e{r.Buff(), r.Word() % 200, r.Float()};
            FrMsgBroadcast(GM_EFFECT_EVENT_REFRESH, r.Byte() % 16 ? FrParam(&e) : 0, 0);
            break;
        }
        case 2: {
            const u32 buff = r.Buff();
            // Takes at most one matching entry from each agent's list; the break follows the erase
            // at once, so the index is not used on the shifted list.
            for (auto& list : g_w.targets)
                for (size_t k = 0; k < list.size(); ++k)
                    if (list[k].buffId == buff) {
                        list.erase(list.begin() + long(k));
                        break;
                    }
            FrMsgBroadcast(GM_EFFECT_EVENT_REMOVED, buff, 0);
            break;
        }
        case 3: {
            const BuffSource b{r.Skill(), r.Word(), r.Buff(), r.Byte() % kAgents};
            g_w.sources[agent].push_back(b);
            const BuffSourceEvent e{agent, &g_w.sources[agent].back()};
            FrMsgBroadcast(GM_EFFECT_EVENT_SOURCE_ADDED, r.Byte() % 16 ? FrParam(&e) : 0, 0);
            break;
        }
        case 4: {
            const u32 w[2] = {agent, r.Buff()};
            FrMsgBroadcast(GM_EFFECT_EVENT_SOURCE_REMOVED, r.Byte() % 16 ? FrParam(w) : 0, 0);
            break;
        }
        case 5: {
            g_w.morale[agent] = r.Byte() & 1 ? 100 : r.Word();
            const u32 w[2] = {agent, g_w.morale[agent]};
            FrMsgBroadcast(GM_EFFECT_EVENT_MORALE, r.Byte() % 16 ? FrParam(w) : 0, 0);
            break;
        }
        case 6: {
            g_w.noTips = r.Byte() & 1;
            const u32 w[2] = {r.Byte() & 1 ? GM_EFFECT_PREF_NO_TIPS : r.Word(), g_w.noTips};
            FrMsgBroadcast(GM_EFFECT_EVENT_PREFERENCE, FrParam(w), 0);
            break;
        }
        case 7: FrFrameSend(monitors[r.Byte() % 3], GM_EFFECT_MSG_AGENT, r.Byte() & 1 ? agent : r.Word(), 0); break;
        case 8: FrFrameSend(monitors[r.Byte() % 3], GM_EFFECT_MSG_ICON_SIZE, r.Word(), 0); break;
        case 9: {  // a click on an icon
            g_w.modifier = r.Byte() & 1;
            if (const FrHandle icon = AnyIcon(monitors[r.Byte() % 3], r.Byte())) {
                const FrMouseMsg m{r.Byte() % 2, r.Byte() % 2, 5, 5, 1, 1, 0};
                FrMsgSendTop(FrHandleToRecord(icon), FR_MSG_MOUSE_DOWN, FrParam(&m), 0);
            }
            break;
        }
        case 10: {
            const float t = r.Float();
            // The clock only moves forward, by up to 2.55 s, and is drawn apart from the tick
            // length, so elapsed time by clock and by ticks can disagree.
            g_w.now += r.Byte() * 10;
            FrMsgBroadcastInternal(FR_MSG_TICK, FrParam(&t), 0);
            break;
        }
        case 11:
            FrFrameSetRect(monitors[r.Byte() % 3], {float(r.Byte() * 6), float(r.Byte() * 5)},
                           {float(r.Byte() * 2), float(r.Byte())});
            break;
        case 12: FrFrameSend(monitors[r.Byte() % 3], GM_EFFECT_MSG_AGENT, 0, 0); break;
        case 14: {
            g_w.values[agent] = r.Byte() & 1 ? 0 : r.Word();
            // One byte value in eight replaces the agent with a raw word, so the broadcast can
            // name an agent other than the one whose value was stored.
            const u32 w[2] = {r.Byte() % 8 ? agent : r.Word(), g_w.values[agent]};
            FrMsgBroadcast(GM_EFFECT_EVENT_VALUE, r.Byte() % 16 ? FrParam(w) : 0, 0);
            break;
        }
        case 15: {
            g_w.first = r.Byte() & 1 ? r.Byte() : r.Word();
            g_w.second = r.Byte() & 1 ? r.Byte() : r.Word();
            const u32 w[2] = {g_w.first, g_w.second};
            FrMsgBroadcast(GM_EFFECT_EVENT_COUNTERS, r.Byte() % 16 ? FrParam(w) : 0, 0);
            break;
        }
        case 16:
            g_w.flags34 = r.Byte() % 4;
            FrMsgBroadcast(GM_EFFECT_EVENT_MAP_BIT, r.Byte() % 16 ? FrParam(&g_w.flags34) : 0, 0);
            break;
        case 17:
            RandomMap(r);
            FrMsgBroadcast(GM_EFFECT_EVENT_MAP_BIT, 0, 0);
            break;
        default:
            // Op 13 has no case of its own and lands here: a layout pass, then a content tick of
            // up to 31.875 s.
            FrRectRelayoutPass();
            FrContentTick(float(r.Byte()) / 8);
            break;
        }
    }
    // Destroyed with each input so that the next one can create children 70 to 72 again; the
    // deferred handle releases follow once the frames are gone.
    for (FrHandle m : monitors)
        FrFrameDestroy(m);
    FrHandleReleaseDeferred();
    return 0;
}
