// Skill icons of the requirement style bound to scripted agents, fed the
// five broadcasts they listen to with random payloads (null, short words,
// any agent, container and slot) between random class messages and content
// passes and ticks (recharge pairs with NaN, infinities, negatives and huge
// values), over random targets, statuses, state flags and weapons. Nothing
// may crash or assert.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrSystem.h"
#include "tests/Engine/Frame/FrGrRecorder.h"
#include "tests/Ui/SkillsItems/Skills/SkIconKit.h"

namespace {

// Hands out the fuzz input front to back. Once the bytes run out every read gives 0, so a
// half-read step still finishes with valid values instead of running past the buffer.
struct Reader {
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
    float Float() {
        static const float kSpecial[] = {0.0f, -1.0f, 3.0f, 1e30f, -0.0f, std::numeric_limits<float>::quiet_NaN(),
                                         std::numeric_limits<float>::infinity(), 10.0f};
        // The top bit picks the source. 0x85 takes four more bytes as raw float bits, while 0x05
        // picks entry 5, the NaN, so awkward values turn up without the fuzzer having to find
        // their bit patterns.
        const u32 b = Byte();
        if (b & 0x80) {
            const u32 w = Word();
            float f;
            std::memcpy(&f, &w, sizeof f);
            return f;
        }
        return kSpecial[b % std::size(kSpecial)];
    }
};

// The broadcast step indexes this with a literal 5, so a new entry needs that number changed too.
constexpr u32 kBroadcasts[] = {0x10000009, 0x1000000A, 0x10000020, 0x100000EC, 0x100000EF};
// Exclusive bound: skills 1 to 23 get records, and 0 is sent as "no skill".
constexpr u32 kSkills = 24;
FrHandle g_parent = 0;

void Start() {
    frtest::InstallRecorder();
    skkit::Install();
    FrScreenSetSize(1280, 1024);
    FrFrameRecordCreate(nullptr, 0, 0, [](const FrMessage* m, FrParam w, FrParam l) {
        return FrFrameDefProc(m, w, l);
    }, 0, nullptr);
    g_parent = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, [](const FrMessage* m, FrParam w, FrParam l) -> u32 {
        if (m->id == FR_MSG_ATTACH || m->id == FR_MSG_DETACH)
            return 0;
        return FrFrameDefProc(m, w, l);
    }, 0, nullptr);
    FrFrameSetRect(g_parent, {0, 0}, {1280, 1024});
    // Runs once at process exit, because frames outlive single inputs. The root goes first, then
    // the handles its destruction deferred, then the message system.
    std::atexit([] {
        if (FrFrameRecord* root = FrRootRecordOrNull())
            FrFrameRecordDestroy(root);
        FrHandleReleaseDeferred();
        FrMsgShutdown();
    });
}

// Rebuilds the world, which persists between inputs, so the maps are cleared first. It takes 152
// to 155 bytes; a shorter input leaves none for the step loop.
void Script(Reader& r) {
    skkit::World& w = skkit::W();
    w.skills.clear();
    for (u32 id = 1; id < kSkills; ++id)
        w.skills[id] = skkit::Skill(id, r.Byte() % 30, r.Byte() % 2 ? 4 : 0, u8(r.Byte() % 11), r.Byte(), r.Byte(),
                                    u8(r.Byte() % 5));
    w.player = r.Byte() % 4;
    w.target = r.Byte() % 4;
    w.targetLive = r.Byte() & 1;
    w.allegiance = r.Byte() % 8;
    w.status = r.Byte() % 6;
    w.state = r.Word();
    w.observing = r.Byte() & 1;
    w.inventories.clear();
    w.weapons.clear();
    w.itemTypes.clear();
    // Chains agent to container to weapon to item type: agent 2 owns container 42, which holds
    // weapon 52. Agents without the bit have no inventory.
    for (AgentId a = 1; a < 4; ++a)
        if (r.Byte() & 1) {
            w.inventories[a] = 40 + a;
            w.weapons[40 + a] = 50 + a;
            w.itemTypes[50 + a] = r.Byte() % 40;
        }
    // Just one icon file counts as present. A byte of 30 gives 9006, so only skill 6 has its file.
    w.arrived = {9000 + r.Byte() % kSkills};
}

}  // namespace

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    seeds->push_back(std::string(128, '\x01'));
    seeds->push_back(std::string(160, '\x03'));
    std::string s(64, '\x02');
    for (u32 op = 0; op < 16; ++op)
        s += std::string(1, char(op)) + "\x01\x02\x03\x00\x01\x09\x00";
    seeds->push_back(s);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = false;
    if (!started) {
        Start();
        started = true;
    }
    Reader r{data, size};
    Script(r);
    FrHandle icons[3];
    for (u32 i = 0; i < 3; ++i) {
        // All three icons need the requirement style, since icons without it ignore the
        // broadcasts.
        const u32 style = GM_SKIMG_STYLE_REQUIREMENTS | (i == 1 ? GM_SKIMG_STYLE_TYPED : 0);
        icons[i] = FrFrameCreate(g_parent, style, 10 + i, GmCtlSkImageProc, 0, nullptr);
        FrFrameSetRect(icons[i], {float(70 * i), 0}, {64, 64});
        FrFrameSend(icons[i], GM_SKIMG_MSG_AGENT, 1 + i % 3, 0);
    }
    // The cap of 200 bounds the time spent on a long input.
    for (u32 steps = 0; r.More() && steps < 200; ++steps) {
        const FrHandle icon = icons[r.Byte() % 3];
        switch (r.Byte() % 8) {
        case 0:
        case 1: {
            u32 words[4];
            // Half the words stay below 60, where they can match the scripted agents, containers
            // 41 to 43 and weapons 51 to 53.
            for (u32& x : words)
                x = r.Byte() & 1 ? r.Word() : r.Byte() % 60;
            FrMsgBroadcast(kBroadcasts[r.Byte() % 5], r.Byte() % 8 ? FrParam(words) : 0, 0);
            break;
        }
        case 2:
            FrFrameSend(icon, GM_SKIMG_MSG_SKILL, r.Byte() % kSkills, 0);
            break;
        case 3:
            FrFrameSend(icon, GM_SKIMG_MSG_AGENT, r.Byte() % 5, 0);
            break;
        case 4: {
            const GmCtlSkTimes t{r.Float(), r.Float()};
            const GmCtlSkCharge c{r.Byte() % 6, r.Byte() % 6};
            // 0 is duration, 1 recharge, 2 and 3 charge, and 3 adds a blink. The payload type must
            // follow the message, as the receiver gets only an untyped pointer.
            const u32 which = r.Byte() % 4;
            const u32 msg = which == 0 ? GM_SKIMG_MSG_DURATION : which == 1 ? GM_SKIMG_MSG_RECHARGE : GM_SKIMG_MSG_CHARGE;
            FrFrameSend(icon, msg, r.Byte() % 8 == 0 ? 0 : msg == GM_SKIMG_MSG_CHARGE ? FrParam(&c) : FrParam(&t), 0);
            if (which == 3) {
                const float s = r.Float();
                // Never null, unlike the payload above: the control asserts on a null blink.
                FrFrameSend(icon, GM_SKIMG_MSG_BLINK, FrParam(&s), 0);
            }
            break;
        }
        case 5: {
            // These take a plain number. Messages 67, 71 and 78 take pointers and must stay out of
            // this list.
            static const u32 kSwitches[] = {64, 69, 70, 72, 73, 75, 76, 77, 79, 80};
            FrFrameSend(icon, kSwitches[r.Byte() % std::size(kSwitches)], r.Byte() % 3, 0);
            break;
        }
        case 6:
            // Keys stop at 117 because the control asserts on 118.
            FrFrameSend(icon, GM_SKIMG_MSG_KEY, r.Byte() % 118, 0);
            break;
        default: {
            // A frame: the sweeps tick, the content is drawn.
            const float step = float(r.Byte() % 40) * 0.1f;
            const FrTickRecord tick{step, step};
            FrMsgBroadcastInternal(FR_MSG_TICK, FrParam(&tick), 0);
            FrRectRelayoutPass();
            FrContentTick(0);
            break;
        }
        }
    }
    // The parent is reused, so icons must go before the next input creates ids 10 to 12 again. The
    // last content pass then runs without them.
    for (FrHandle icon : icons)
        FrFrameDestroy(icon);
    FrContentTick(0);
    return 0;
}
