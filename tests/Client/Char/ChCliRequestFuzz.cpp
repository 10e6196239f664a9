// The request operations, the controls of the own character and the target
// test with any arguments inside their documented ranges, on a context the
// input shapes (own character present, dead or missing, instance type, map,
// path map, skill bar, item quantities, bundle, heroes), in a real agent
// world: no fault, and every message that leaves is a client message of the
// character set with at most the fields of its largest format.
//   Each operation: one byte of op, then its argument bytes (missing bytes
//   read as 0).
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Base/rtl/Prop.h"
#include "Client/Char/ChCliAgent.h"
#include "Client/Char/ChCliHeld.h"
#include "Client/Char/ChCliHero.h"
#include "Client/Char/ChCliQuery.h"
#include "Client/Char/ChCliRequest.h"
#include "Client/Char/ChCliSeam.h"
#include "Client/Char/ChCliSkill.h"
#include "Client/Char/CharMsg.h"
#include "Client/Char/CharSend.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/Agent/AgHooks.h"
#include "Engine/Agent/AgNotify.h"
#include "Engine/Agent/AgWorld.h"
#include "Engine/Map/MapObject.h"
#include "Text/TextCoded.h"
#include "tests/FuzzReader.h"

namespace {

constexpr AgentId kOwn = 5;
constexpr u32 kOwnPlayer = 3;
// The sum is 73: the message number, eight single fields, and four lists of up to 16 entries. A
// message with more slots than this stops the run.
constexpr u32 kMaxSlots = 1 + 2 + 16 + 2 + 16 + 2 + 16 + 2 + 16;  // message 81

// Coord spans -4096 to 4064 in steps of 32, while the map ends at 3072 on each side. An exhausted
// input reads as byte 0, which gives -4096, a point outside. Unit spans -1 up to 127/128 and never
// reaches 1.
struct Reader : FuzzReader {
    // Inside the map mostly, sometimes beyond its edges.
    float Coord() { return float(i32(Byte()) - 128) * 32.0f; }
    float Unit() { return float(i32(Byte()) - 128) / 128.0f; }
    // Values inside braces are evaluated left to right, so the bytes are used in the order x, y,
    // plane. The plane is limited to 0 to 3.
    AgentPos Pos() { return {Coord(), Coord(), Byte() & 3, nullptr}; }
};

// Answers that the captureless seam and hook callbacks give to the client code; Shape changes them
// between operations.
struct World {
    u32 instance = 1;
    bool hasMap = true;
    bool pathable = true;
    bool refuse = false;
    u32 quantityMask = 0;
    u32 sent = 0;
};
// This object outlives a single input. Run calls Shape before its first operation, which
// overwrites every setting, so the answers depend on the current input alone.
World g_world;

// Slot 0 is the message number and must lie in 13 to 102. The count is tested first, so an empty
// message is never read. Aborting is how the violation reaches the fuzzer, which treats it as a
// crash.
void Sink(const uintptr_t* slots, u32 count) {
    if (count == 0 || count > kMaxSlots || slots[0] < 13 || slots[0] > 102)
        std::abort();
    ++g_world.sent;
}

// Stands in for path finding with a path of one point, the target itself, or with none when
// refused or when there is no room for output. The clamp to 3000 keeps the end inside the 3072
// bounds, so 4064 becomes 3000; a NaN becomes -3000, because fmax returns its other argument.
void Walk(const AgentPos& to, u32 capacity, u32* count, AgentPos* out) {
    *count = 0;
    if (!g_world.refuse && capacity) {
        out[0] = to;
        out[0].x = std::fmin(std::fmax(out[0].x, -3000.0f), 3000.0f);
        out[0].y = std::fmin(std::fmax(out[0].y, -3000.0f), 3000.0f);
        *count = 1;
    }
}

AgHooks MakeHooks() {
    AgHooks h = *AgDefaultHooks();
    // This hook gets a displacement, so the start is added to form the target; the other one gets
    // the target directly.
    h.pathTrace = [](const AgentPos& s, const float* v, u32, u32 cap, u32* count, AgentPos* out) {
        Walk({s.x + v[0], s.y + v[1], s.plane, nullptr}, cap, count, out);
    };
    h.pathTraceTo = [](const AgentPos&, const AgentPos& t, u32, u32 cap, u32* count, AgentPos* out) {
        Walk(t, cap, count, out);
    };
    return h;
}

ChCliSeamOps MakeSeam() {
    ChCliSeamOps o = ChCliSeamDefaults();
    o.createNpcCharView = [](AgentId, u32) {};
    o.createPlayerCharView = [](AgentId, u32, u32) {};
    o.instanceType = []() -> u32 { return g_world.instance; };
    o.playerNumber = []() -> u32 { return kOwnPlayer; };
    // Spreads agents over the values 1 to 6 by number: agent 5 gets 6, agent 6 gets 1 and agent 7
    // gets 2.
    o.computeAllegiance = [](AgentId a) -> u32 { return 1 + a % 6; };
    o.broadcast = [](u32, uintptr_t) {};
    // Both outputs are written even when the item is reported as unknown, from 64 upwards. Item 9
    // has code 2 and type 6, as a multiple of three; item 8 has code 1 and type 3.
    o.itemInfo = [](u32 item, u32* code, u32* type) -> u32 {
        *code = item % 7;
        *type = item % 3 == 0 ? 6 : item % 5;
        return item < 64;
    };
    o.preloadModel = [](const char16_t*) {};
    // The callback runs inside the call, so no deferred work is left over for a later input.
    o.deferCall = [](void (*callback)()) { callback(); };
    // The rectangle matches the bounds given to the agent world for each input; change the two
    // together.
    o.mapBounds = [](MapRect* out) -> u32 {
        *out = {-3072, -3072, 3072, 3072};
        return g_world.hasMap;
    };
    o.isPathable = [](const AgentPos&) -> u32 { return g_world.pathable; };
    o.inOwnParty = [](u32 isPlayer, u32 value) -> u32 { return (value + isPlayer) & 1; };
    // The mask bit for item % 32 decides whether a quantity is known, and the modulo keeps the
    // shift below the word's width. A known quantity may still be 0.
    o.itemQuantity = [](u32 item, u32* quantity) -> u32 {
        *quantity = item % 4;
        return (g_world.quantityMask >> (item % 32)) & 1;
    };
    o.equippedItem = [](u32 slot, u32* word, u32* dye, u32* colour) -> u32 {
        *word = slot * 0x101;
        *dye = slot;
        *colour = slot * 0x1111;
        return slot & 1;
    };
    return o;
}

// Skill types 0..21 by id, some keeping the character moving.
const ConstSkillRecord* FuzzSkill(u32 skill) {
    // One static record is refilled on each call, so a returned pointer describes the latest skill
    // asked for. Skill 25, for example, gets type 3 and the flag. The result is never null.
    static ConstSkillRecord r;
    r = {};
    r.id = skill;
    r.type = skill % 22;
    r.flags = skill % 5 == 0 ? 0x800000 : 0;
    return &r;
}

void Create(AgentId id, u32 characterId, u32 createWord) {
    // An agent that already exists is left as it is, so a number is not created twice.
    if (AgWorldFindAgent(AgWorldGet(), AG_SET_SERVER, id))
        return;
    AgAgentInit in = {};
    in.id = id;
    in.kind = AG_KIND_CHARACTER;
    in.createParam = characterId;
    // The number spreads the agents out: 5 stands at (250, -200) and 6 at (300, -240).
    in.position = {float(id) * 50, -float(id) * 40, 0, nullptr};
    in.direction[0] = 1;
    in.speed = 200;
    in.speedFraction = 1;
    in.radius = 20;
    in.createWord = createWord;
    in.destination = in.legEnd = AgentPosNone();
    AgAgentCreate(in);
    // Delivered at once, because Run reads the controlled agent from the context right after its
    // Create calls.
    AgNotifyDeliver(AgWorldGet());
}

// Two input bytes make a text of 0 to 159 units, which leaves more input for further operations.
// Units run from 'A' to 'h' and are never zero, so c_str() shows the full length; seed 1 starts B,
// E, H.
std::u16string Text(Reader& r) {
    std::u16string s(r.Byte() % 160, u'a');
    const u32 seed = r.Byte();
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = char16_t(u'A' + (seed + i * 3) % 40);
    return s;
}

// One of the controlled character's states: there, dead or missing.
void Shape(Reader& r, ChCliAgent* own) {
    ChCliContext* c = ChCliContextGet();
    const u32 b = r.Byte();
    g_world.instance = b & 1;
    g_world.hasMap = (b & 2) == 0;
    g_world.pathable = (b & 4) == 0;
    g_world.refuse = (b & 8) != 0;
    // The caller keeps `own` even while the context's pointer is null, so a later Shape can bring
    // the character back. The state flags are assigned afresh, which drops whatever earlier
    // operations had set.
    if (own) {
        own->stateFlags = (b & 0x10) ? u32(CH_STATE_DISABLED) : 0u;
        if (b & 0x20)
            own->stateFlags |= CH_STATE_IMMOBILE;
        c->controlled = (b & 0x40) ? nullptr : own;
    }
    // Read whether or not there is an own character, so the number of bytes used stays the same.
    g_world.quantityMask = r.Word();
}

void Request(Reader& r, u32 op) {
    static const u32 kWords[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // Lists from one seed byte, so that a request takes few bytes.
    const u32 seed = r.Byte();
    u32 words[20];
    u32 quantities[20];
    ChCliPoint points[16];
    u8 bytes[256];
    // The values run from 0 to 69, past the 64 items that itemInfo knows, and quantities from 0 to
    // 3. Seed 10 gives 30, 37, 44 and so on.
    for (u32 i = 0; i < 20; ++i) {
        words[i] = (seed * 31 + i * 7) % 70;
        quantities[i] = (seed >> (i % 8)) % 4;
    }
    for (u32 i = 0; i < 16; ++i)
        points[i] = {i32((seed * 13 + i) % 256) - 128, i32((seed * 5 + i * 3) % 256) - 128};
    for (u32 i = 0; i < 256; ++i)
        bytes[i] = u8(seed + i);
    // Covers agents 0 to 11, of which Run creates only 5, 6 and 7, so many requests name an absent
    // one.
    const u32 a = r.Byte() % 12;
    // The modulus must be one more than the highest numbered case: 0 to 64 have their own case and
    // 65 falls to the default.
    switch (op % 66) {
    case 0: ChCliRequest23(a, r.Byte() % 3); break;
    case 1: ChCliRequest24(a, r.Byte()); break;
    case 2: ChCliRequest25(a); break;
    case 3: ChCliRequest28(a, r.Byte() % 8); break;
    case 4: ChCliRequest30(a, r.Pos()); break;
    case 5: ChCliRequest31(r.Pos()); break;
    case 6: ChCliRequest34(1 + r.Byte() % 37); break;
    case 7: ChCliRequest35(1 + r.Byte() % 38); break;
    case 8: ChCliHeroDismiss(1 + r.Byte() % 38); break;
    case 9: ChCliHeroDress(1 + r.Byte() % 38, r.Word()); break;
    case 10: ChCliRequest36(r.Byte()); break;
    case 11: ChCliRequest37(a, r.Word()); break;
    case 12: ChCliRequest38(a, r.Word()); break;
    case 13: ChCliSendAnnounce(r.Byte(), a); break;
    case 14: ChCliRequest40(a, r.Word()); break;
    case 15: ChCliRequest41(a, r.Word(), r.Word()); break;
    case 16: ChCliRequest42(a, r.Byte() & 1); break;
    case 17: ChCliRequest44(); break;
    case 18: ChCliRequest45(r.Word()); break;
    // The count goes up to 16, the size of `points`; a larger modulus would let the request read
    // past the array.
    case 19: ChCliRequest47(r.Word(), r.Byte() % 17, points); break;
    case 20: ChCliRequest48(r.Word()); break;
    case 21: ChCliRequest48Value(r.Word(), r.Byte()); break;
    case 22: ChCliDropBundle(); break;
    case 23: ChCliRequest51(r.Word()); break;
    case 24: ChCliUseItem(r.Word()); break;
    case 25: ChCliUseItemOn(a, r.Word()); break;
    case 26: ChCliRequest54(r.Byte()); break;
    case 27: ChCliRequest55(a); break;
    case 28: ChCliRequest56(r.Word(), r.Byte(), r.Byte() % 5, kWords); break;
    case 29: ChCliRequest57(r.Word(), r.Byte(), r.Word()); break;
    case 30: {
        // The strings are named locals because the request gets raw pointers into them, which must
        // stay valid for the whole call.
        const std::u16string name = Text(r), tag = Text(r);
        ChCliRequest58(r.Word(), name.c_str(), tag.c_str());
        break;
    }
    case 31: ChCliRequest60(r.Word(), kWords); break;
    case 32: ChCliRequest61(a, r.Byte() & 1); break;
    case 33: ChCliRequest63(r.Word()); break;
    case 34: ChCliRequest64(r.Byte() % 8); break;
    case 35: ChCliRequest67(a, r.Byte() & 1); break;
    case 36: ChCliRequest69(a, r.Byte()); break;
    case 37: ChCliRequest70(a); break;
    case 38: ChCliRequest71(r.Byte()); break;
    case 39: ChCliRequest72(r.Word()); break;
    // A modulus of 257 includes both the empty block and the full 256 bytes.
    case 40: ChCliRequest73(r.Byte() % 257, bytes); break;
    case 41: ChCliRequest76(r.Pos()); break;
    case 42: ChCliRequest77(a); break;
    case 43: {
        // Up to 20 entries: more than 16 are refused.
        const u32 given = r.Byte() % 21, received = r.Byte() % 21, lists = r.Byte();
        // Two bits of `lists` choose independently whether each side passes quantities or null.
        // Counts stop at 20, the length of both arrays, so even a refused count stays within them.
        ChCliTrade(r.Byte(), r.Word(), given, words, (lists & 1) ? quantities : nullptr, r.Word(), received, words,
                   (lists & 2) ? quantities : nullptr);
        break;
    }
    case 44: ChCliRequest79(r.Byte()); break;
    case 45: ChCliRequest80(r.Byte(), r.Byte(), r.Word(), r.Byte() % 17, words, r.Word(), r.Byte() % 17, words); break;
    case 46: {
        const std::u16string name = Text(r);
        ChCliRequest82(r.Byte(), name.c_str());
        break;
    }
    case 47: ChCliRequest83(r.Byte(), r.Word(), r.Byte()); break;
    case 48: ChCliRequest84(a, r.Byte(), r.Word(), r.Byte()); break;
    case 49: ChCliRequest85(a, r.Byte() & 1); break;
    case 50: ChCliRequest86(a, r.Word()); break;
    case 51: ChCliRequest87(r.Word()); break;
    case 52: ChCliRequest88(r.Word()); break;
    case 53: ChCliRequest90(r.Word(), r.Word()); break;
    case 54: ChCliRequest91(r.Word()); break;
    case 55: ChCliRequest92(); break;
    case 56: ChCliRequest93(); break;
    case 57: ChCliRequest94(r.Word()); break;
    case 58: ChCliRequest99(r.Byte(), r.Byte()); break;
    case 59: {
        const std::u16string name = Text(r);
        ChCliRequest101(name.c_str(), r.Byte() % 6);
        break;
    }
    case 60: {
        // The direction is passed as read, without being scaled to length 1, and can be zero when
        // both bytes are 128.
        const float d[2] = {r.Unit(), r.Unit()};
        ChCliMoveDirection(d, r.Unit(), r.Unit() * 400, r.Unit(), r.Byte() & 1);
        break;
    }
    case 61: ChCliMoveToPoint(r.Pos()); break;
    case 62: ChCliReportPosition(); break;
    case 63: ChCliUseSkill(r.Byte() % 12, r.Byte() % 8, a, r.Byte()); break;
    case 64: ChCliTurnControlled(r.Unit()); break;
    default: {
        const float f[2] = {r.Unit(), r.Unit()};
        ChCliSetControlledFacing(f);
        ChCliSetControlledKeepFacing(r.Byte() & 1);
        break;
    }
    }
}

void Run(Reader& r) {
    ChCliContext* c = ChCliContextGet();
    c->controlledPlayer = kOwnPlayer;
    c->ownAllegiance = 0x55;
    // The player entries and the NPC entry are set up before the agents that refer to them are
    // created.
    ChCliPlayerGrow(kOwnPlayer)->agent = kOwn;
    ChCliPlayerGrow(4)->agent = 6;
    ChCliNpcGrow(2);
    // The creation word equals ownAllegiance above; the other two agents get 0.
    Create(kOwn, CH_CLI_ID_PLAYER + kOwnPlayer, 0x55);
    Create(6, CH_CLI_ID_PLAYER + 4, 0);
    Create(7, CH_CLI_ID_NPC + 2, 0);
    ChCliAgent* own = c->controlled;
    // Heroes 1 to 5 exist, while the hero requests draw numbers up to 37 or 38, so known and
    // unknown heroes both occur.
    for (u32 hero = 1; hero < 6; ++hero)
        HeroDataAdd(hero, 5, 1, 2, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr);
    Shape(r, own);
    // The step limit bounds the time one long input can take; otherwise the loop ends when the
    // input is used up.
    for (u32 steps = 0; r.n && steps < 300; ++steps) {
        const u32 op = r.Byte();
        // The top three bits choose the operation and the low five are ignored. Values 4 to 7 all
        // lead to a request, so half of the possible bytes do.
        switch (op >> 5) {
        case 0:
            Shape(r, own);
            break;
        case 1: {
            u32 skills[8], copies[8];
            for (u32 i = 0; i < 8; ++i) {
                skills[i] = r.Byte() % 40;
                copies[i] = r.Byte() % 2;
            }
            SkillBarSet(r.Byte() % 12, 8, skills, copies, 1);
            // The recharge is for the own character, while the bar just set may belong to another
            // agent, so the skill need not be on the own bar.
            if (r.Byte() & 1)
                SkillRechargeStart(kOwn, skills[r.Byte() % 8], 0, r.Byte());
            break;
        }
        case 2:
            ChCliOnHeldItemSet(kOwn, 0, r.Byte() % 70);
            // Moves the first set's clock on by up to 2550, then delivers what that produced
            // before the next operation.
            AgTimerAdvance(&AgWorldGet()->sets[0].timer, r.Byte() * 10);
            AgNotifyDeliver(AgWorldGet());
            break;
        case 3: {
            // Seventeen is left out of the target types. The modulus below is the number of
            // entries, 19, and must follow a change to the list.
            static const u32 kTypes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 18, 19};
            ChCliCanTarget(kTypes[r.Byte() % 19], 1 + r.Byte() % 11);
            break;
        }
        default:
            Request(r, r.Byte());
            break;
        }
    }
}

// Runs once per process. The hooks and the seam are statics because they are installed by address
// and used for all later inputs.
bool Setup() {
    AgWorldRegisterSlot();
    TextRegisterSlot();
    CharMsgRegisterSlot();
    static const AgHooks hooks = MakeHooks();
    AgSetHooks(&hooks);
    static const ChCliSeamOps seam = MakeSeam();
    ChCliSeamInstall(&seam);
    ChCliRequestSetSkillLookup(FuzzSkill);
    CharSendSetSink(Sink);
    return true;
}

}  // namespace

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    std::string all;
    for (u32 op = 0; op < 66; ++op) {
        // 0x80 has top bits 4, which Run takes as a request; the next byte picks which one. A
        // request that reads fewer than its 40 filler bytes leaves the rest to be read as further
        // operations.
        all += char(0x80);
        all += char(op);
        all += std::string(40, char(op * 7 + 1));
    }
    seeds->push_back(all);
    // The first byte of an input goes to Shape: 0x10 starts with the own character disabled, and
    // 0x50 in the next seed also removes it as the controlled one. The plain seed starts with
    // 0x80, which sets none of the tested bits.
    seeds->push_back(std::string("\x10\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11", 18) + all);
    seeds->push_back(std::string(1, char(0x50)) + all);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = Setup();
    (void)ready;
    // Each input gets a fresh property context, so the state kept in it does not carry over. The
    // context must be current before the bounds and clocks are set.
    PropContext* previous = PropGetContext();
    PropContext* context = PropContextCreate(PROP_FLAG_INTERACTIVE);
    PropSetContext(context);
    AgWorldSetBounds({-3072, -3072, 3072, 3072});
    AgTimerSetTime(&AgWorldGet()->sets[0].timer, 10000);
    AgTimerSetTime(&AgWorldGet()->sets[1].timer, 10000);
    Reader r{{data, size}};
    Run(r);
    // The agents are removed and the notices delivered while this input's context is still
    // current; only then is the previous one restored and this one destroyed.
    AgRemoveAllAgents(0);
    AgNotifyDeliver(AgWorldGet());
    PropSetContext(previous);
    PropContextDestroy(context);
    return 0;
}
