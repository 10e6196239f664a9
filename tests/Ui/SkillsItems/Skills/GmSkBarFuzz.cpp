// Skill bars of the HUD, town and deck-builder styles and a warm-up window,
// fed the bar broadcasts (0x10000058-0x1000005E, 0x10000189, 0x10000198) and
// the activation broadcasts (0x10000024/26/27) with random payloads: skill
// ids over the whole 32-bit range, any agent, slot, copy and float, null
// payloads; between agent changes, clicks, content passes and placements.
// The scripted client changes a bar only together with its bar broadcast,
// as the character client does. Nothing may crash or assert.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "Client/Char/ChCliSkill.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrSystem.h"
#include "tests/Engine/Frame/FrGrRecorder.h"
#include "tests/Ui/Game/GmFuzzKit.h"
#include "tests/Ui/SkillsItems/Skills/SkBarKit.h"
#include "tests/Ui/SkillsItems/Skills/SkIconKit.h"

namespace {

// Turns the input into values and gives 0 once it is used up, so a short input still completes the
// setup and the step it is in.
struct BarReader {
    const uint8_t* p;
    size_t n;
    bool More() const { return n > 0; }
    u32 Byte() {
        if (!n)
            return 0;
        --n;
        return *p++;
    }
    u32 Word() { return Byte() | Byte() << 8 | Byte() << 16 | Byte() << 24; }
    // Returns the bits of a float as a u32, since payloads are arrays of words. A byte with its
    // top bit set takes a raw word; otherwise the low three bits pick a special value, so 0x0B
    // gives index 3, which is 1.49.
    u32 Float() {
        static const float kSpecial[] = {0.0f, -1.0f, 1.5f, 1.49f, 1e30f, std::numeric_limits<float>::quiet_NaN(),
                                         std::numeric_limits<float>::infinity(), 4.0f};
        const u32 b = Byte();
        if (b & 0x80)
            return Word();
        u32 w;
        std::memcpy(&w, &kSpecial[b % std::size(kSpecial)], sizeof w);
        return w;
    }
    // Mostly skills of the table, sometimes any id.
    u32 Skill() {
        // For example 0x45 is 69 and gives skill 29. Ids below 40 are the ones Script sets an
        // owned value for.
        const u32 b = Byte();
        return b < 0xC0 ? b % 40 : b < 0xF0 ? Word() % 4000 : Word();
    }
};

// This is a count, so a byte % kAgents gives 0 to 4; 3 and 4 are agents that are neither the
// player nor a hero.
constexpr AgentId kAgents = 5;  // 0 none, 1 the player, 2 a hero
FrHandle g_parent = 0;

FakeFileLayer g_files;

// Runs once per process; all inputs share the frames and g_parent. At exit the root goes first,
// then the handles whose release was deferred, then the message system they used.
void Start() {
    gmfuzz::StartFrames(&g_files, 200);
    skkit::Install();
    skbar::Install();
    g_parent = gmfuzz::MakeParent();
    std::atexit([] {
        if (FrFrameRecord* root = FrRootRecordOrNull())
            FrFrameRecordDestroy(root);
        FrHandleReleaseDeferred();
        FrMsgShutdown();
    });
}

// Rebuilds the world from scratch, so one input cannot influence the next. It takes 53 bytes in a
// fixed order; adding or moving a read changes what every stored input means.
void Script(BarReader& r) {
    skbar::World& w = skbar::W();
    w = skbar::World{};
    w.instance = r.Byte() % 3;
    w.player = 1;
    w.heroes = {2};
    w.map = r.Byte() & 1 ? 723 : CONST_MISSION_COUNT;
    // An agent gets an empty bar unless the low two bits are 0, so broadcasts also reach agents
    // that have none.
    for (AgentId a = 1; a < kAgents; ++a)
        if (r.Byte() & 3)
            w.bars[a] = {};
    for (u32 s = 0; s < 40; ++s)
        w.owned[s] = r.Byte() % 3;
    w.keys.fill(0);
    w.keys[r.Byte() % FR_KEY_COUNT] = GM_SKBAR_ACTION_FIRST + r.Byte() % 8;
    w.selected = r.Byte() % kAgents;
    w.autoTarget = r.Byte() % kAgents;
    w.live = {AgentId(r.Byte() % kAgents)};
    w.targetable = {{r.Byte() % 20, AgentId(r.Byte() % kAgents)}};
}

void Send(u32 id, const std::vector<u32>& words, bool null) {
    FrMsgBroadcast(id, null ? 0 : FrParam(words.data()), 0);
}

}  // namespace

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    // 68 of these 96 bytes go into the setup. The other 28 make seven steps of four bytes, each a
    // charge gain of -1.0 for agent 1.
    seeds->push_back(std::string(96, '\x01'));
    std::string s(48, '\x01');
    for (u32 op = 0; op < 16; ++op)
        s += std::string(1, char(op)) + "\x01\x05\x00\x00\x00\x02\x03";
    seeds->push_back(s);
    seeds->push_back(std::string(200, '\xF3'));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = false;
    if (!started) {
        Start();
        started = true;
    }
    BarReader r{data, size};
    Script(r);
    constexpr u32 kStyles[3] = {0x3000, 0x3C00 | GM_SKBAR_STYLE_ART, 0x4500};
    FrHandle bars[3];
    for (u32 i = 0; i < 3; ++i) {
        bars[i] = FrFrameCreate(g_parent, kStyles[i], 10 + i, GmSkBarProc, 0, nullptr);
        FrFrameSetRect(bars[i], {float(r.Byte() * 4), float(r.Byte() * 4)}, {float(r.Byte() * 3), float(r.Byte())});
        FrFrameSend(bars[i], GM_SKBAR_MSG_AGENT, r.Byte() % kAgents, 0);
    }
    const FrHandle warmup = FrFrameCreate(g_parent, 0, 20, GmSkWarmupProc, 0, nullptr);
    FrFrameSetRect(warmup, {100, 300}, {400, 40});
    // Stops at the end of the input or after 200 steps, which bounds the time a long input can
    // take.
    for (u32 steps = 0; r.More() && steps < 200; ++steps) {
        const u32 op = r.Byte() % 16;
        const bool null = r.Byte() % 16 == 0;
        const AgentId agent = r.Byte() % kAgents;
        switch (op) {
        case 0: {  // the server changes a bar, then says so
            auto it = skbar::W().bars.find(agent);
            if (it != skbar::W().bars.end())
                it->second[r.Byte() % 8] = {r.Skill(), r.Byte() % 3};
            // A null payload is sent only if the agent has no bar. After a real change it would
            // hide which bar changed, and the bars shown would fall out of step with the world.
            Send(SKILL_EVENT_BAR, {agent}, null && it == skbar::W().bars.end());
            break;
        }
        case 1: Send(SKILL_EVENT_CHARGE_GAIN, {agent, r.Float()}, null); break;
        case 2: Send(SKILL_EVENT_CHARGES, {agent}, null); break;
        // Slots run from 0 to 9, so two of them lie past the eight of a bar.
        case 3: Send(SKILL_EVENT_SLOT_FLAG, {agent, r.Word() % 10, r.Byte()}, null); break;
        case 4: {
            const u32 id = r.Byte() & 1 ? SKILL_EVENT_PENDING : SKILL_EVENT_ACTIVATION;
            Send(id, {agent, r.Skill(), r.Byte() % 3, r.Byte()}, null);
            break;
        }
        case 5: Send(SKILL_EVENT_RECHARGE, {agent, r.Skill(), r.Byte() % 3, r.Float(), r.Float()}, null); break;
        case 6: FrMsgBroadcast(GM_SKBAR_EVENT_DECK_AGENT, r.Byte() & 1 ? agent : r.Word(), 0); break;
        case 7: FrMsgBroadcast(GM_SKBAR_EVENT_HINT, r.Byte() & 1 ? 6 + r.Byte() % 8 : r.Word(), 0); break;
        case 8: Send(GM_SKWARM_EVENT_STARTED, {r.Byte() & 1 ? 1u : agent, r.Skill(), r.Float()}, null); break;
        case 9: Send(GM_SKWARM_EVENT_STOPPED, {r.Byte() & 1 ? 1u : agent, r.Skill()}, null); break;
        case 10: Send(GM_SKWARM_EVENT_FINISHED, {r.Byte() & 1 ? 1u : agent, r.Skill()}, null); break;
        case 11: FrFrameSend(bars[r.Byte() % 3], GM_SKBAR_MSG_AGENT, agent, 0); break;
        case 12: {  // a click on a slot
            // A press may start a drag, and no release follows; FrCancelDrag ends it so that it
            // does not reach into later steps.
            const FrMouseMsg m{r.Byte() % 2, 0, 10, 10, 1, 1, 0};
            skbar::W().modifier = r.Byte() & 1;
            FrMsgSendTop(FrHandleToRecord(FrFrameGetChild(bars[r.Byte() % 3], r.Byte() % 8)), FR_MSG_MOUSE_DOWN,
                         FrParam(&m), 0);
            FrCancelDrag();
            break;
        }
        case 13:
            // Changes what the client reports without a broadcast, so the bars meet the new values
            // only when they next ask.
            skbar::W().instance = r.Byte() % 3;
            skbar::W().recharge[{agent, r.Byte() % 8}] = r.Word();
            skbar::W().charge[{agent, r.Byte() % 8}] = r.Word();
            break;
        case 14:
            FrFrameSetRect(bars[r.Byte() % 3], {float(r.Byte() * 5), float(r.Byte() * 4)},
                           {float(r.Byte() * 3), float(r.Byte() * 2)});
            break;
        // Only op 15 gets here: pending layout is done first, then content advances by 0 to
        // 31.875.
        default:
            FrRectRelayoutPass();
            FrContentTick(float(r.Byte()) / 8);
            break;
        }
        skbar::TakeSent();
    }
    // Everything made for this input is destroyed and the deferred handles are released, so just
    // the shared parent is left for the next one.
    for (FrHandle b : bars)
        FrFrameDestroy(b);
    FrFrameDestroy(warmup);
    FrHandleReleaseDeferred();
    return 0;
}
