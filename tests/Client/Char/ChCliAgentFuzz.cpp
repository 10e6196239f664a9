// Agent value, state, profession, player, NPC, name, held-item, skill and
// effect messages with any agents, numbers and values, mixed with character
// agents coming and going, agent events, the accessors and the controlled
// character's requests, in a real agent world: no fault, the tables stay
// within their limits and the player groups stay consistent (every member's
// leader is the group's owner, and a player with a leader is in its group
// once); the skill and effect tables stay sorted with one entry per key;
// so do the attribute, hero, pet and morale tables, every attribute record's
// shown list and ranks stay in range, every active hero has its pool entry,
// and the score series match the sample count.
//   Each operation: one byte of op, then its argument bytes (missing bytes
//   read as 0).
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "Base/rtl/Prop.h"
#include "Client/Char/ChCliAgent.h"
#include "Client/Char/ChCliAgentEvent.h"
#include "Client/Char/ChCliAgentState.h"
#include "Client/Char/ChCliAttrib.h"
#include "Client/Char/ChCliBuff.h"
#include "Client/Char/ChCliHeld.h"
#include "Client/Char/ChCliHero.h"
#include "Client/Char/ChCliObserver.h"
#include "Client/Char/ChCliPlayer.h"
#include "Client/Char/ChCliSeam.h"
#include "Client/Char/ChCliSkill.h"
#include "Client/Char/CharMsg.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/Agent/AgHooks.h"
#include "Engine/Agent/AgWorld.h"
#include "Text/ConstTables.h"
#include "Text/TextCoded.h"
#include "tests/FuzzReader.h"

namespace {

// Coord turns a byte into a multiple of 8 from -1024 (byte 0) to 1016 (byte 255), well within the
// world bounds of 3072 either way. An exhausted input reads as 0 and so gives -1024.
struct Reader : FuzzReader {
    float Coord() { return float(i32(Byte()) - 128) * 8.0f; }
};

// The agent view's deferred calls, run when the input says.
std::deque<void (*)()>& Deferred() {
    // Filled by the deferCall hook and shared by the whole run. SkillsAndBuffsConsistent compares
    // its length with the context's chargeRefresh table, so every call queued here has to be run
    // and not just discarded.
    static std::deque<void (*)()> calls;
    return calls;
}

void RunDeferred() {
    if (Deferred().empty())
        return;
    // The call leaves the queue before it runs, so a callback that defers again adds to a queue
    // that no longer counts itself.
    void (*call)() = Deferred().front();
    Deferred().pop_front();
    call();
}

// Up to four points along the vector, kept well inside the map.
AgentPos g_trace[4];
// How many points of g_trace a trace may return; 0 stands for a path query that finds nothing.
// Control sets both before it moves the character, since the hooks read them during the move.
u32 g_traceCount = 0;

// Point i is the start plus i quarters of the vector plus its own small offset: with start.x 100
// and v[0] 200, the unshifted points are 100, 150, 200 and 250. Without a vector they cluster
// round the start. Clamping to 2500 keeps them inside the 3072 bounds, and the capacity check
// keeps the writes inside the caller's array.
void Trace(const AgentPos& start, const float* v, u32 capacity, u32* count, AgentPos* out) {
    *count = 0;
    for (u32 i = 0; i < g_traceCount && *count < capacity; ++i) {
        AgentPos p = g_trace[i];
        p.x = std::fmin(std::fmax(start.x + (v ? v[0] : 0) * float(i) * 0.25f + p.x, -2500.0f), 2500.0f);
        p.y = std::fmin(std::fmax(start.y + (v ? v[1] : 0) * float(i) * 0.25f + p.y, -2500.0f), 2500.0f);
        out[(*count)++] = p;
    }
}

// Only the two path queries are replaced. The second ignores its target, so the movement code also
// meets paths that never reach the destination asked for.
AgHooks MakeHooks() {
    AgHooks h = *AgDefaultHooks();
    h.pathTrace = [](const AgentPos& s, const float* v, u32, u32 cap, u32* count, AgentPos* out) {
        Trace(s, v, cap, count, out);
    };
    h.pathTraceTo = [](const AgentPos& s, const AgentPos&, u32, u32 cap, u32* count, AgentPos* out) {
        Trace(s, nullptr, cap, count, out);
    };
    return h;
}

// Stands in for the rest of the client with answers computed from the arguments alone, so one
// input gives the same answers every time. Several hooks fill their outputs even when they return
// 0, so callers have to go by the return value.
ChCliSeamOps MakeQuiet() {
    ChCliSeamOps o = ChCliSeamDefaults();
    o.createNpcCharView = [](AgentId, u32) {};
    o.createPlayerCharView = [](AgentId, u32, u32) {};
    o.instanceType = []() -> u32 { return 1; };
    o.playerNumber = []() -> u32 { return 3; };
    o.computeAllegiance = [](AgentId) -> u32 { return 1; };
    o.broadcast = [](u32, uintptr_t) {};
    // Two parties per team word below 4; items below 64 known, some bundles,
    // some costumes.
    o.findTeam = [](u32 key, u32 index, u32* party) -> u32 {
        *party = key * 2 + index;
        // Known teams get different party numbers: key * 2 + index runs from 0 for key 0, index 0
        // to 7 for key 3, index 1.
        return key < 4 && index < 2;
    };
    // Every third item gets type 6 and the others item % 5: item 9 gives code 2 and type 6, item 8
    // gives code 1 and type 3.
    o.itemInfo = [](u32 item, u32* code, u32* type) -> u32 {
        *code = item % 7;
        *type = item % 3 == 0 ? 6 : item % 5;
        return item < 64;
    };
    o.preloadModel = [](const char16_t*) {};
    // One agent in four is a hero: agents 1, 5 and 9 give heroes 5, 25 and 4. The remainder keeps
    // every number below 41.
    o.heroOfAgent = [](AgentId a, u32* hero) -> u32 {
        *hero = a * 5 % 41;
        return a % 4 == 1;
    };
    // Queued and not run at once, so that other messages, removals and resets can fall between the
    // request and the call.
    o.deferCall = [](void (*callback)()) { Deferred().push_back(callback); };
    o.selectedAgent = []() -> AgentId { return 3; };
    o.markerPosition = [](u32 marker, float out[2]) -> u32 {
        out[0] = float(marker % 7) * 300;
        out[1] = float(marker % 5) * -300;
        return marker < 6;
    };
    // Slots below 7 repeat their number in both low bytes, slot 3 giving 0x303, while higher ones
    // take an entry of the costume grid. Slot 4 reports nothing equipped, which keeps the empty
    // case in play.
    o.equippedItem = [](u32 slot, u32* word, u32* dye, u32* colour) -> u32 {
        *word = slot < 7 ? slot * 0x101 : ConstCostumeGridGet(1 + slot % 5, 0, 0);
        *dye = slot * 3;
        *colour = slot * 0x1111;
        return slot != 4;
    };
    return o;
}

// Requests go nowhere, as if sent.
const ChCliAttribSendOps kAttribSend = {
    []() -> u32 { return 1; },
    [](u32, u32, u32) {},
    [](u32, u32, u32) {},
    [](u32, u32, const u32*, const u32*) {},
};

// Bytes below 200 give 0 to 11: no agent, or one of the ids Create and Remove work on. The rest
// take a whole word, so handlers also meet ids far beyond their tables.
AgentId AnyAgent(Reader& r) {
    const u32 b = r.Byte();
    if (b < 200)
        return b % 12;
    return r.Word();
}

void Create(Reader& r) {
    const AgentId id = 1 + r.Byte() % 11;
    // An id still in the server set is left alone, so the world is never asked to hold the same id
    // twice there.
    if (AgWorldFindAgent(AgWorldGet(), AG_SET_SERVER, id))
        return;
    static const u32 kKinds[] = {CH_CLI_ID_PLAYER, CH_CLI_ID_NPC, 0x10000000, 0};
    // The two low bits choose the kind of character and the rest its number from 0 to 5: byte 9
    // gives an NPC with number 2. The last two kinds match neither the player nor the NPC
    // constant.
    const u32 b = r.Byte();
    AgAgentInit in = {};
    in.id = id;
    in.kind = AG_KIND_CHARACTER;
    in.createParam = kKinds[b & 3] + (b >> 2) % 6;
    // Reads inside braces happen left to right, so x takes the first byte on every compiler and a
    // saved input replays alike.
    in.position = {r.Coord(), r.Coord(), 0, nullptr};
    in.direction[0] = 1;
    in.speed = 200;
    in.speedFraction = 1;
    in.radius = 20;
    in.createWord = r.Byte() & 1;
    in.destination = in.legEnd = AgentPosNone();
    AgAgentCreate(in);
}

void Remove(Reader& r) {
    const AgentId id = 1 + r.Byte() % 11;
    // The server agent and its displayed counterpart are looked up separately, as either may be
    // gone. The flag check passes over an agent whose removal is done but still waiting for
    // delivery.
    for (u32 set : {AG_SET_SERVER, AG_SET_DISPLAYED}) {
        AgAgent* a = AgWorldFindAgent(AgWorldGet(), set, id);
        if (a && !(a->flags & AG_FLAG_REMOVED))
            AgentRemove(a);
    }
}

void Control(Reader& r) {
    ChCliContext* c = ChCliContextGet();
    ChCliAgent* a = c->controlled;
    const u32 op = r.Byte();
    // The requests need a controlled character that is active and not disabled. The op byte is
    // already read, so it is spent either way.
    if (!a || (a->stateFlags & CH_STATE_DISABLED) || !AgentIsActive(a->agent))
        return;
    // From 0 to 4 points are used, though all four are always read, which keeps the number of
    // bytes taken constant. Offsets run from -6.4 to 6.35 units.
    g_traceCount = r.Byte() % 5;
    for (u32 i = 0; i < 4; ++i)
        g_trace[i] = {float(i32(r.Byte()) - 128) * 0.05f, float(i32(r.Byte()) - 128) * 0.05f, r.Byte() & 1, nullptr};
    switch (op % 7) {
    case 0: {
        // Components run from -1 to just under 1 and are not normalised: byte 192 gives 0.5 and an
        // offset of 150, and two bytes of 128 give a zero direction.
        const float f[2] = {float(i32(r.Byte()) - 128) / 128, float(i32(r.Byte()) - 128) / 128};
        const float o[2] = {f[0] * 300, f[1] * 300};
        ChCliAgentMoveDirection(a, AgentGetPosition(a->agent), f, o, 1 + r.Byte() % 8);
        break;
    }
    case 1: {
        // The target lies at most 256 units from the current position on each axis, since a
        // quarter of Coord runs from -256 to 254.
        const AgentPos p = AgentGetPosition(a->agent);
        ChCliAgentMoveToPoint(a, {p.x + r.Coord() * 0.25f, p.y + r.Coord() * 0.25f, 0, nullptr});
        break;
    }
    case 2:
        // Nine input values from -1 to 1 in quarter steps: a byte of 0 gives -1, 4 gives 0 and 8
        // gives 1.
        ChCliAgentTurnInput(a, float(i32(r.Byte() % 9) - 4) / 4);
        break;
    case 3:
        ChCliAgentStop(a);
        break;
    case 4:
        ChCliAgentSetKeepFacing(a, r.Byte() & 1);
        break;
    case 5: {
        const float f[2] = {float(i32(r.Byte()) - 128), float(i32(r.Byte()) - 128)};
        ChCliAgentSetFacing(a, f);
        break;
    }
    default:
        ChCliAgentHalt(a);
        break;
    }
}

// Mostly small numbers, so that messages meet each other's entries.
u32 AnyNumber(Reader& r) {
    // Bytes below 240 give 0 to 9. From 240 to 254 the number lies below twice
    // CH_CLI_NUMBER_LIMIT, so both sides of the limit are tried, and 255 gives any word at all.
    const u32 b = r.Byte();
    if (b < 240)
        return b % 10;
    return b == 255 ? r.Word() : r.Word() % (2 * CH_CLI_NUMBER_LIMIT);
}

// A name of up to 40 units from the input, terminated.
struct Name {
    // Room for 40 units and the terminator. Each unit is between 1 and 200, never 0, so the text
    // ends exactly at its drawn length; length 0 gives an empty name. Callers pass the text of a
    // temporary, which lives only until the handler returns.
    char16_t text[41];
    explicit Name(Reader& r) {
        const u32 n = r.Byte() % 41;
        for (u32 i = 0; i < n; ++i)
            text[i] = char16_t(1 + r.Byte() % 200);
        text[n] = 0;
    }
};

// Calls the player, NPC and agent handlers directly, not through the message table as SkillMessage
// does. AnyNumber keeps the numbers small enough for records, leaders and groups to refer to one
// another.
void PlayerMessage(Reader& r) {
    switch (r.Byte() % 12) {
    case 0: {
        // Taken into a local before the call, because C++ leaves the order of argument evaluation
        // open and the bytes must be read in a fixed order.
        const u32 player = AnyNumber(r);
        const AgentId agent = AnyAgent(r);
        const u32 appearance = r.Word();
        const ChCliCharRecord rec = {0, 0, 0, appearance, r.Word(), 0, r.Byte(), 0};
        ChCliOnPlayerRecord(player, agent, &rec, Name(r).text);
        break;
    }
    case 1: {
        const u32 player = AnyNumber(r);
        ChCliOnPlayerName(player, Name(r).text);
        break;
    }
    case 2:
        ChCliOnPlayerCleared(AnyNumber(r));
        break;
    case 3: {
        const u32 player = AnyNumber(r);
        ChCliOnPlayerLeader(player, AnyNumber(r));
        break;
    }
    case 4: {
        const u32 player = AnyNumber(r);
        ChCliOnPlayerGroup(player, r.Byte());
        break;
    }
    case 5: {
        const u32 npc = AnyNumber(r);
        const ChCliCharRecord rec = {r.Word(), r.Word(), r.Word(), r.Word(), r.Word(), r.Byte(), 0, r.Byte()};
        ChCliOnNpcRecord(npc, &rec, Name(r).text);
        break;
    }
    case 6: {
        const u32 npc = AnyNumber(r);
        // All eight ids are filled whatever the count, which is at most 8, so the handler never
        // reads an unset entry.
        u32 ids[8];
        for (u32& id : ids)
            id = r.Byte();
        ChCliOnNpcComposite(npc, r.Byte() % 9, ids);
        break;
    }
    case 7: {
        const AgentId agent = AnyAgent(r);
        const u32 allegiance = r.Byte() % 6;
        static const u32 kKinds[] = {CH_CLI_ID_NPC, CH_CLI_ID_PLAYER, 0x10000000, 0};
        // The number added to the kind comes from AnyNumber, so the character word may name a
        // record that does not exist.
        ChCliOnNpcAgent(agent, allegiance, kKinds[r.Byte() & 3] + AnyNumber(r));
        break;
    }
    case 8:
        ChCliOnAgentLeft(AnyAgent(r));
        break;
    case 9: {
        const AgentId agent = AnyAgent(r);
        switch (r.Byte() % 4) {
        case 0:
            ChCliOnAgentListed(agent);
            break;
        case 1:
            ChCliOnAgentCustomName(agent, Name(r).text);
            break;
        case 2:
            ChCliOnAgentPackedWord(agent, r.Word());
            break;
        default:
            ChCliOnAgentProfessions(agent, r.Byte(), r.Byte());
            break;
        }
        break;
    }
    case 10: {
        const AgentId agent = AnyAgent(r);
        ChCliOnAgentCharacterOverride(agent, AnyNumber(r));
        break;
    }
    default: {
        const u32 player = AnyNumber(r);
        switch (r.Byte() % 4) {
        case 0:
            ChCliOnPlayerValue245(player, r.Word());
            break;
        case 1:
            ChCliOnOwnName(Name(r).text);
            break;
        case 2:
            ChCliOnOwnAllegiance(r.Byte() & 1);
            break;
        default:
            ChCliOnPartyPlayerAgent(player, AnyAgent(r));
            break;
        }
        break;
    }
    }
}

void HeldMessage(Reader& r) {
    const AgentId agent = AnyAgent(r);
    // Nine items are read even when a single slot is set. Numbers run to 69 while itemInfo knows
    // those below 64, so unknown items turn up too.
    u32 items[9];
    for (u32& item : items)
        item = r.Byte() % 70;
    switch (r.Byte() % 3) {
    case 0:
        ChCliOnHeldItemsHands(agent, items);
        break;
    case 1:
        ChCliOnHeldItemsAll(agent, items);
        break;
    default: {
        // Slots run from 0 to 10, past the nine entries that a full list carries.
        const u32 slot = r.Byte() % 11;
        ChCliOnHeldItemSet(agent, slot, items[0]);
        break;
    }
    }
}

// Results are dropped: the accessors are called to show that they cope with any agent or number in
// whatever state the messages left behind.
void Read(Reader& r) {
    const AgentId agent = AnyAgent(r);
    const u32 player = AnyNumber(r);
    u32 cursor = 0, id = 0;
    switch (r.Byte() % 10) {
    case 0:
        ChCliGetAgentName(agent);
        break;
    case 1:
        // A cursor beyond CH_CLI_COMPOSITE_MAX traps, which also catches an enumeration whose
        // cursor grows without end.
        while (CharCliCharacterEnumCompositeData(agent, &cursor, &id))
            if (cursor > CH_CLI_COMPOSITE_MAX)
                __builtin_trap();
        break;
    case 2:
        ChCliGetAgentPackedWord(agent);
        ChCliGetAgentValue36(agent);
        break;
    case 3:
        ChCliComputeAllegiance(agent);
        break;
    case 4:
        ChCliGetNpcAgentRecord(agent);
        ChCliGetAgentCharRecord(agent);
        ChCliGetAgentBaseCharRecord(agent);
        break;
    case 5:
        ChCliGetAgentHeldItem(agent, r.Byte() % 9);
        ChCliGetAgentBundleItem(agent);
        break;
    case 6:
        ChCliGetPlayerName(player);
        ChCliGetPlayerNameString(player);
        ChCliGetPlayerValue245(player);
        break;
    case 7:
        ChCliGetPlayerLeaderGroup(player);
        ChCliGetControlledPlayerFlag11();
        break;
    case 8:
        while (ChCliNextListedAgent(&cursor))
            ;
        break;
    default:
        ChCliGetPlayerAgentId();
        break;
    }
}

// Mostly skills of the demo table's interesting rows, now and then any.
u32 AnySkill(Reader& r) {
    // Bytes below 240 give 0 to 13. Above that, odd bytes give 3400 to 3419 and even ones any
    // 16-bit number, so values outside the skill table occur as well.
    const u32 b = r.Byte();
    return b < 240 ? b % 14 : (b & 1 ? 3400 + r.Byte() % 20 : r.Word() & 0xFFFF);
}

// Skill and effect messages mostly name a few agents, so that they meet.
AgentId FewAgents(Reader& r) {
    // About nine in ten land on agents 0 to 3, far fewer than AnyAgent spreads over, so that an
    // add and its later remove tend to name the same agent.
    const u32 b = r.Byte();
    return b < 230 ? b % 4 : AnyAgent(r);
}

u32 AnyCopy(Reader& r) {
    // Usually 0 to 3, with 0 included on purpose as a count or copy the handlers have to deal
    // with.
    const u32 b = r.Byte();
    return b < 250 ? b % 4 : r.Word();
}

void SkillMessage(Reader& r) {
    const ChCliMsgOps* op = ChCliMsgGetOps();
    const AgentId agent = FewAgents(r);
    u32 skill = AnySkill(r), copy = AnyCopy(r);
    // Mostly what the bar holds, so that messages meet its slots.
    const SkillBar* bar = SkillBarFind(agent);
    // When the agent has a bar, three times in four the message names one of its slots. An empty
    // slot keeps the random skill but still lends its copy. Without a bar no byte is spent on the
    // choice.
    if (bar && r.Byte() < 192) {
        const SkillBarSlot& s = bar->slots[r.Byte() % 8];
        skill = s.skill ? s.skill : skill;
        copy = s.copy;
    }
    // Setting a whole bar holds four of the 26 numbers, so that the slot, charge and recharge
    // messages have bars to act on.
    switch (r.Byte() % 26) {
    case 0:
    case 1:
    case 24:
    case 25: {
        // Both arrays are filled completely and the count is at most 8, so a short bar leaves
        // unused entries but never unset ones.
        u32 skills[8], copies[8];
        for (u32 i = 0; i < 8; ++i) {
            skills[i] = AnySkill(r);
            copies[i] = AnyCopy(r);
        }
        const u32 n = r.Byte() % 9;
        op->skillBarSet(agent, n, skills, copies, r.Byte() & 1);
        break;
    }
    case 2:
        // Slots 8 and 9 lie outside a bar and test the handler's own range check.
        op->skillBarSetSlot(agent, r.Byte() % 10, skill, copy);
        break;
    case 3:
        op->skillBarSetSlotFlag(agent, r.Byte(), r.Byte());
        break;
    case 4:
        op->skillBarSetSlotFlags(agent, r.Byte());
        break;
    case 5:
        op->skillActivationBegin(agent, skill, copy);
        break;
    case 6:
        op->skillActivationEnd(agent);
        break;
    case 7:
        op->skillChargeGain(agent, r.Byte() < 250 ? r.Byte() : r.Word());
        break;
    case 8:
        op->skillChargeClear(agent);
        break;
    case 9:
        op->skillChargeSet(agent, skill, copy, r.Byte() < 250 ? r.Byte() : r.Word());
        break;
    case 10:
        op->skillChargeUse(agent, skill, copy);
        break;
    case 11:
        op->skillPendingAdd(agent, skill, copy);
        break;
    case 12:
        op->skillPendingRemove(agent, skill, copy);
        break;
    case 13:
        op->skillRechargeStart(agent, skill, copy, r.Byte() < 250 ? r.Byte() : r.Word());
        break;
    case 14:
        op->skillRechargeEnd(agent, skill, copy);
        break;
    case 15:
        op->skillRechargeDisable(agent, skill, copy);
        break;
    case 16: {
        const u32 total = r.Word();
        op->skillRechargeResume(agent, skill, copy, total, r.Word());
        break;
    }
    case 17:
    case 18: {
        // Starts zeroed, and about four words in five stay 0, so the sets are sparse. The count
        // may be 0 or the full 128.
        u32 words[128] = {};
        const u32 n = r.Byte() % 129;
        for (u32 i = 0; i < n; ++i)
            words[i] = r.Byte() < 200 ? 0 : r.Word();
        // The two messages measure the same array differently: available takes a count of words,
        // unlocked a count of bytes, so 3 words are passed as 3 or as 12.
        if (r.Byte() & 1)
            op->skillAvailableAssign(n, words);
        else
            op->skillUnlockedAssign(4 * n, words);
        break;
    }
    case 19:
        op->skillAvailableAdd(skill, AnyCopy(r));
        break;
    case 20:
        op->skillAvailableSetCount(skill, AnyCopy(r));
        break;
    case 21:
        op->skillAvailableRemove(skill);
        break;
    case 22:
        op->skillAvailableReplace(skill, AnySkill(r), copy);
        break;
    default:
        op->removeAgentRecords(agent);
        break;
    }
}

void BuffMessage(Reader& r) {
    const ChCliMsgOps* op = ChCliMsgGetOps();
    const AgentId agent = FewAgents(r), other = FewAgents(r);
    // Ids mostly lie between 0 and 15, so that removals and extensions find effects added earlier
    // and repeated adds meet an id already in the table.
    const u32 skill = AnySkill(r), value = r.Byte(), id = r.Byte() < 250 ? r.Byte() % 16 : r.Word();
    switch (r.Byte() % 6) {
    case 0:
        op->buffSourceAdd(agent, other, skill, value, id);
        break;
    case 1:
        op->buffSourceRemove(agent, id);
        break;
    case 2:
        op->buffTargetAdd(agent, other, skill, value, id);
        break;
    case 3:
        op->buffTargetAddTimed(agent, skill, value, id, r.Word());
        break;
    case 4:
        op->buffTargetExtendTimed(agent, value, id, r.Word());
        break;
    default:
        op->buffTargetRemove(agent, id);
        break;
    }
}

// The interface's side: requests (no connection here, so they only look)
// and queries, with slots in range.
void SkillUse(Reader& r) {
    const AgentId agent = FewAgents(r);
    const u32 slot = r.Byte() % 8, other = r.Byte() % 8;
    // The cursor may start anywhere, even far past the end, and the availability enumeration has
    // to end cleanly from there.
    u32 skill = 0, copy = 0, cursor = r.Byte() < 200 ? r.Byte() : r.Word(), skills[9];
    for (u32& k : skills)
        k = AnySkill(r);
    switch (r.Byte() % 8) {
    case 0:
        SkillBarRequestSetSlot(agent, slot, skills[0], AnyCopy(r));
        break;
    case 1:
        // The count goes up to 9, one more than a bar holds, while the array has nine entries, so
        // the excess is the callee's to refuse and not an overrun here.
        SkillBarRequestSet(agent, r.Byte() % 10, skills);
        break;
    case 2:
        SkillBarRequestMove(agent, slot, other);
        break;
    case 3:
        SkillBarRequestHeroUse(agent, slot, AnyAgent(r));
        SkillBarRequestHeroCancel(agent, slot);
        break;
    case 4:
        SkillBarGetSlotSkill(agent, slot, &skill, &copy);
        SkillBarGetShownCharge(agent, slot);
        SkillBarGetRechargeRemaining(agent, slot);
        SkillBarIsSlotFlagSet(agent, slot);
        SkillBarIsSlotPending(agent, slot);
        SkillBarIsActiveSlot(agent, slot);
        break;
    case 5:
        // Every result must have copies and a skill inside the table. Counting the steps turns an
        // enumeration that fails to advance into a trap.
        for (u32 n = 0; SkillAvailableNext(&cursor, &skill, &copy); ++n) {
            if (!copy || skill >= CONST_SKILL_COUNT || n > CONST_SKILL_COUNT)
                __builtin_trap();
        }
        break;
    case 6: {
        u32 c = 0;
        while (BuffSourceNext(agent, &c))
            ;
        // The cursor belongs to one list and starts again from 0 for the targets.
        c = 0;
        while (BuffTargetNext(agent, &c))
            ;
        break;
    }
    default:
        RunDeferred();
        break;
    }
}

// Strictly ascending, so duplicates fail as well as disorder: keys 1, 3, 3 are refused because 3 <
// 3 is false. Empty and one-entry tables pass.
template <class T, class K>
bool Ascending(const TArray<T>& t, K key) {
    for (u32 i = 1; i < t.Count(); ++i)
        if (!(key(t[i - 1]) < key(t[i])))
            return false;
    return true;
}

bool SkillsAndBuffsConsistent(const ChCliContext* c) {
    const ChCliSkillTables& k = c->skills;
    // Besides the order of both tables, each waiting charge refresh must have exactly one call in
    // the view's queue, and no available bit may stand at or beyond CONST_SKILL_COUNT. With a
    // count of 100 that search would start in word 3 with the mask from bit 4 up.
    if (!Ascending(k.bars, [](const SkillBar& b) { return b.agent; }) ||
        !Ascending(k.copies, [](const SkillCopyCount& e) { return e.skill; }) ||
        k.chargeRefresh.Count() != Deferred().size() || k.available.FindSet(CONST_SKILL_COUNT / 32,
                                                                            ~0u << CONST_SKILL_COUNT % 32) >= 0)
        return false;
    // A skill whose last copy is gone must leave the table, so an entry with 0 copies is as wrong
    // as one above the maximum.
    for (const SkillCopyCount& e : k.copies)
        if (!e.copies || e.copies > SKILL_COPIES_MAX)
            return false;
    for (const SkillBar& b : k.bars) {
        // Slot flags hold one bit for each of the eight slots, hence 0xFF. The active slot may
        // equal SKILL_SLOT_NONE but not exceed it.
        if (b.slotFlags > 0xFF || b.activeSlot > SKILL_SLOT_NONE ||
            !Ascending(b.pending, [](const PendingSkillUse& p) { return p.key; }))
            return false;
        // A pending use counted down to 0 has to be removed, not kept as an empty entry.
        for (const PendingSkillUse& p : b.pending)
            if (!p.count)
                return false;
        for (const SkillBarSlot& s : b.slots)
            if (s.skill >= CONST_SKILL_COUNT)
                return false;
    }
    if (!Ascending(c->buffs, [](const BuffState& b) { return b.agent; }))
        return false;
    // Both lists of an agent are keyed by buffId, so an id may occur once as a source and once as
    // a target but not twice in either.
    for (const BuffState& b : c->buffs) {
        if (!Ascending(b.sources, [](const BuffSource& e) { return e.buffId; }) ||
            !Ascending(b.targets, [](const BuffTarget& e) { return e.buffId; }))
            return false;
    }
    return true;
}

// Checks the link between leader and members from both ends. Two passes are needed, since a
// player's leader may have a higher number and its group would not have been visited yet.
bool GroupsConsistent(const ChCliContext* c) {
    const u32 n = c->players.Count();
    std::vector<u32> seen(n, 0);
    for (u32 p = 0; p < n; ++p) {
        for (u32 m : c->players[p].group.members) {
            // The range test comes first because it guards the indexing after it. seen[m]++ yields
            // the old count, so the first visit passes and a second, in this group or another,
            // fails.
            if (m >= n || c->players[m].leader != p || seen[m]++)
                return false;
        }
    }
    for (u32 p = 0; p < n; ++p) {
        // Leader 0 means no leader; anyone with a leader must have been met in the first pass.
        if (c->players[p].leader && !seen[p])
            return false;
    }
    return true;
}

// Attribute, hero, pet, morale, observer and score messages and requests,
// mostly about a few agents, attributes of professions 1-3 and small hero
// ids, so that they meet.
void FeatureMessage(Reader& r) {
    const ChCliMsgOps* op = ChCliMsgGetOps();
    const AgentId agent = FewAgents(r);
    const u32 b = r.Byte();
    // Usually 0 to 15, sometimes up to 50 and rarely any word, so the table messages also get
    // attributes that do not exist.
    const u32 attribute = b < 240 ? b % 16 : b < 250 ? b % 51 : r.Word();
    const u32 rank = r.Byte() < 240 ? r.Byte() % 13 : r.Byte();
    // Six hero ids most of the time, so that adding, activating and disabling concern the same
    // hero; otherwise any 16-bit number.
    const u32 hero = r.Byte() < 240 ? r.Byte() % 6 : r.Word() & 0xFFFF;
    switch (r.Byte() % 24) {
    case 0:
        op->attribCreate(agent, r.Byte(), r.Byte());
        break;
    case 1:
        op->attribConfirm(agent, r.Byte() % 4);
        break;
    case 2:
        op->attribSetPoints(agent, r.Byte());
        break;
    case 3:
        op->attribSetSecondPoints(agent, r.Byte());
        break;
    case 4: {
        // Sixteen entries at most; only the first n are filled, and n is the count passed on.
        u32 ids[16], ranks[16], values[16];
        const u32 n = r.Byte() % 17;
        for (u32 i = 0; i < n; ++i) {
            ids[i] = r.Byte() < 250 ? r.Byte() % 16 : r.Byte();
            ranks[i] = r.Byte() < 250 ? r.Byte() % 13 : r.Byte();
            values[i] = r.Byte();
        }
        op->attribSetAll(agent, n, ids, ranks, values);
        break;
    }
    case 5:
        op->attribSetOne(agent, attribute, rank, r.Byte());
        break;
    case 6:
    case 7:
        // Raising and lowering are requests from the interface's side, so the attribute is kept in
        // range here, unlike in the messages above. What they send ends in kAttribSend.
        if (attribute < CH_ATTRIB_COUNT)
            (r.Byte() & 1 ? ChCliAttribRaise : ChCliAttribLower)(agent, attribute);
        break;
    case 8: {
        const u32 p = r.Byte() % 13, q = r.Byte() % 13;
        op->professionSet(agent, p, q, r.Byte());
        break;
    }
    case 9: {
        u32 look[5], colours[5];
        for (u32 i = 0; i < 5; ++i)
            look[i] = colours[i] = r.Byte();
        const u32 level = r.Byte(), mode = r.Byte() & 1;
        // A hero with a name may have either mode, while one without passes null and mode 0.
        if (r.Byte() & 1)
            op->heroDataAdd(hero, level, r.Byte(), r.Byte(), r.Word(), r.Word(), r.Byte(), r.Byte() & 1, mode, look, colours,
                            Name(r).text);
        else
            op->heroDataAdd(hero, level, r.Byte(), r.Byte(), r.Word(), r.Word(), r.Byte(), r.Byte() & 1, 0, look, colours,
                            nullptr);
        break;
    }
    case 10:
        op->heroActivate(hero, agent, r.Byte(), r.Byte() % 3);
        break;
    case 11:
        op->heroDeactivate(agent);
        break;
    case 12:
        switch (r.Byte() % 4) {
        case 0:
            op->heroDisable(hero);
            break;
        case 1:
            op->heroEnable(hero);
            break;
        case 2:
            op->heroSetValue2(hero, r.Word());
            break;
        default:
            // Set straight in the context, so that the appearance request is tried under changing
            // character flags.
            ChCliContextGet()->characterFlags = r.Byte();
            HeroSetAppearance(hero, r.Byte() & 3);
            break;
        }
        break;
    case 13: {
        const AgentPos point = {r.Coord(), r.Coord(), r.Byte(), nullptr};
        op->commandMoveToPoint(agent, &point);
        break;
    }
    case 14:
        op->heroPetSetAiMode(agent, r.Byte() % 3);
        break;
    case 15:
        op->heroPetSetTarget(agent, FewAgents(r));
        break;
    case 16: {
        const AgentId pet = FewAgents(r);
        op->petAdd(agent, pet, Name(r).text, r.Word(), r.Word(), r.Byte() % 3);
        break;
    }
    case 17:
        if (r.Byte() & 1)
            op->petRemove(agent);
        else
            op->petRename(agent, Name(r).text);
        break;
    case 18:
        op->moraleSet(agent, r.Word());
        break;
    case 19:
        if (r.Byte() & 1)
            op->observerFocusAgent(agent, r.Byte() & 1);
        else
            op->observerFocusMarker(r.Byte() % 8, r.Byte() & 1);
        break;
    case 20: {
        u32 words[64];
        // From 0 to 64 words, so both the empty message and the full array occur.
        const u32 n = r.Byte() % 65;
        for (u32 i = 0; i < n; ++i)
            words[i] = r.Byte();
        op->scoreWords(n, words);
        break;
    }
    case 21: {
        const u32 count = r.Byte() < 240 ? r.Byte() % 4 : r.Word();
        const u32 mask = r.Byte() < 240 ? r.Byte() % 8 : r.Word();
        // A reset takes any count. An append mostly passes the current sample count, which lets
        // the series grow, and otherwise a count that may not agree with what is stored.
        if (r.Byte() & 1)
            op->scoreReset(count, mask);
        else
            op->scoreAppend(r.Byte() < 200 ? ScoreGetSampleCount() : count, mask);
        break;
    }
    case 22: {
        // The cursor may start anywhere up to 39, and the column query likewise names teams and
        // series that need not exist.
        u32 cursor = r.Byte() % 40;
        while (ScoreNextTeam(&cursor))
            ;
        TArray<u32> column;
        ScoreGetColumn(r.Byte() % 40, r.Byte() % 3, &column);
        u32 at = 0;
        while (ChCliAttribNextShown(agent, &at))
            ;
        MoraleGet(agent);
        PetInfo pet;
        PetFind(agent, &pet);
        HeroIsDisabled(hero);
        break;
    }
    default:
        op->removeAgentRecords(agent);
        break;
    }
}

bool FeaturesConsistent(const ChCliContext* c) {
    // Six tables kept by key, each with at most one entry per agent, hero, owner or team.
    if (!Ascending(c->attribs, [](const ChCliAttribRecord& a) { return a.agent; }) ||
        !Ascending(c->heroes.pool, [](const HeroData& d) { return d.hero; }) ||
        !Ascending(c->heroes.agents, [](const HeroAgent& h) { return h.agent; }) ||
        !Ascending(c->pets, [](const PetEntry& p) { return p.owner; }) ||
        !Ascending(c->morale, [](const ChCliMorale& m) { return m.agent; }) ||
        !Ascending(c->observer.weights, [](const ObserverTeamWeight& w) { return w.team; }))
        return false;
    for (const ChCliAttribRecord& a : c->attribs) {
        // The shown list is sorted too, so an attribute can appear in it only once.
        if (!Ascending(a.shown, [](u32 id) { return id; }))
            return false;
        for (u32 id : a.shown)
            if (id >= CH_ATTRIB_COUNT)
                return false;
        for (const ChCliAttribEntry& e : a.entries)
            if (e.rank > CH_ATTRIB_MAX_RANK)
                return false;
        // Points are unsigned, so spending more than there are would wrap: 0 - 1 becomes
        // 0xFFFFFFFF. Anything in the upper half is taken for such an underflow.
        if (a.points > 0x7FFFFFFFu)
            return false;
    }
    for (const HeroAgent& h : c->heroes.agents) {
        // From the active side: each hero agent must have a pool entry that names the same agent.
        const HeroData* d = HeroFindData(h.hero);
        if (!d || d->agent != h.agent)
            return false;
    }
    // From the pool's side: agent 0 marks an inactive hero, and any other agent must lead back to
    // this same hero. Together with the loop above this rules out half-made links after a failed
    // activation or a removal.
    for (const HeroData& d : c->heroes.pool)
        if (d.hero >= CH_HERO_COUNT || (d.agent && (!HeroFindAgent(d.agent) || HeroFindAgent(d.agent)->hero != d.hero)))
            return false;
    for (const PetEntry& p : c->pets)
        if (!p.name)
            return false;
    // A series may be shorter than the sample count but never longer.
    for (const TArray<ScoreSample>& series : c->score.series)
        if (series.Count() > c->score.sampleCount)
            return false;
    return true;
}

void Event(Reader& r) {
    const AgentId id = 1 + r.Byte() % 11;
    AgAgent* server = AgWorldFindAgent(AgWorldGet(), AG_SET_SERVER, id);
    // No event is posted for an agent already removed, whose removal may still be in the queue.
    if (server && !(server->flags & AG_FLAG_REMOVED))
        AgNotifyPost(AgWorldGet(), AG_NOTIFY_EVENT, server, nullptr, r.Byte() & 3);
}

void Run(Reader& r) {
    ChCliContext* c = ChCliContextGet();
    // Set before any agent exists and drawn from 0 to 5, the same range as the numbers in Create,
    // so a player created later can turn out to be the controlled one.
    c->controlledPlayer = r.Byte() % 6;
    c->ownAllegiance = r.Byte() & 1;
    c->npcs.SetCount(r.Byte() % 5);
    // The count may be 0, in which case there is no first record to write to.
    if (c->npcs.Count())
        c->npcs[0].character.flags = 0x1030;
    // Ends when the bytes run out or after 400 operations, so a long input cannot make a run drag
    // on.
    for (u32 steps = 0; r.n && steps < 400; ++steps) {
        switch (r.Byte() % 27) {
        case 0:
            Create(r);
            break;
        case 1:
            Remove(r);
            break;
        case 2: {
            const AgentId a = AnyAgent(r);
            const u32 x = r.Word();
            ChCliOnAgentStateValues(a, x, r.Word());
            break;
        }
        case 3: {
            const u32 kind = r.Byte();
            const AgentId a = AnyAgent(r), other = AnyAgent(r);
            ChCliOnAgentEventInt(kind, a, other, r.Word());
            break;
        }
        case 4: {
            const u32 kind = r.Byte();
            const AgentId a = AnyAgent(r), other = AnyAgent(r);
            ChCliOnAgentEventFloat(kind, a, other, r.Word());
            break;
        }
        case 5: {
            const AgentId a = AnyAgent(r);
            ChCliOnAgentStateFlags(a, r.Word());
            break;
        }
        case 6: {
            const AgentId a = AnyAgent(r);
            const u32 p = r.Byte(), s = r.Byte();
            OnProfession(a, p, s, r.Byte());
            break;
        }
        case 7: {
            const AgentId a = AnyAgent(r);
            OnProfessionSecondaryBits(a, r.Word());
            break;
        }
        case 8:
            ProfessionRemoveAgent(AnyAgent(r));
            break;
        case 9: {
            // Up to 2040 ms per step. Both sets get the same amount, so the server's clock and the
            // displayed one stay level.
            const u32 ms = r.Byte() * 8;
            AgTimerAdvance(&AgWorldGet()->sets[AG_SET_SERVER].timer, ms);
            AgTimerAdvance(&AgWorldGet()->sets[AG_SET_DISPLAYED].timer, ms);
            break;
        }
        case 10:
        case 11:
            Control(r);
            break;
        case 12:
            Event(r);
            break;
        case 14:
        case 15:
        case 16:
            PlayerMessage(r);
            break;
        case 17:
            HeldMessage(r);
            break;
        case 18:
            Read(r);
            break;
        case 19:
            // The input chooses when to check, so a broken table can be caught near the message
            // that broke it and not only at the end.
            if (!GroupsConsistent(c) || !SkillsAndBuffsConsistent(c))
                __builtin_trap();
            break;
        case 20:
        case 21:
        case 22:
        case 23:
            // Skill and effect messages come in bursts, as after a map entry.
            for (u32 n = 1 + r.Byte() % 24; n-- && r.n;) {
                // Five parts skill messages, two parts effects and one part interface calls. The
                // last also run deferred calls, so the queue shrinks within a burst.
                const u32 kind = r.Byte() % 8;
                if (kind < 5)
                    SkillMessage(r);
                else if (kind < 7)
                    BuffMessage(r);
                else
                    SkillUse(r);
            }
            // Checked after the whole burst, while calls may still be waiting; their number has to
            // match the refresh table even then.
            if (!SkillsAndBuffsConsistent(c))
                __builtin_trap();
            break;
        case 24:
        case 25:
        case 26:
            // Up to 16 messages, cut short when the input ends, followed at once by the check of
            // their tables.
            for (u32 n = 1 + r.Byte() % 16; n-- && r.n;)
                FeatureMessage(r);
            if (!FeaturesConsistent(c))
                __builtin_trap();
            break;
        default: {
            // Deliveries come at safe points, so messages may meet removed
            // agents whose removal is still queued.
            const u32 b = r.Byte();
            // Byte 255 resets the context, other odd bytes deliver, and even ones do nothing,
            // leaving the queue to build up. `c` is used again after a reset, so a reset has to
            // clear the context in place.
            if (b == 0xFF)
                ChCliContextReset();
            else if (b & 1)
                AgNotifyDeliver(AgWorldGet());
            break;
        }
        }
    }
    // Removals still queued are delivered first, so the last check sees the tables as they stand
    // after every notification.
    AgNotifyDeliver(AgWorldGet());
    if (c->agentStates.Count() > CH_CLI_AGENT_LIMIT || c->players.Count() > CH_CLI_NUMBER_LIMIT ||
        c->npcs.Count() > CH_CLI_NUMBER_LIMIT || c->agentEntries.Count() > CH_CLI_AGENT_LIMIT ||
        !GroupsConsistent(c) || !SkillsAndBuffsConsistent(c) || !FeaturesConsistent(c))
        __builtin_trap();
    // The view runs what it still holds before the context goes.
    while (!Deferred().empty())
        RunDeferred();
}

// Runs once for the whole process. The slots must be registered before the first
// PropContextCreate, since a context gets its parts from them. The value returned only serves to
// initialise a static.
bool Setup() {
    AgWorldRegisterSlot();
    TextRegisterSlot();
    CharMsgRegisterSlot();
    // Static because the installer is given the address, which must stay valid for every later
    // input; the seam and message tables are static for the same reason.
    static const AgHooks hooks = MakeHooks();
    AgSetHooks(&hooks);
    static const ChCliSeamOps quiet = MakeQuiet();
    ChCliSeamInstall(&quiet);
    // Begins as a copy of the trace table. Each ApplyOps call then puts in its own module's
    // handlers, and the table is installed once all of them are in.
    static ChCliMsgOps ops = *ChCliMsgTraceOps();
    ChCliAgentStateApplyOps(&ops);
    ChCliAgentEventApplyOps(&ops);
    ChCliSkillApplyOps(&ops);
    ChCliBuffApplyOps(&ops);
    ChCliAttribApplyOps(&ops);
    ChCliHeroApplyOps(&ops);
    ChCliObserverApplyOps(&ops);
    ChCliContextApplyOps(&ops);
    ChCliMsgSetOps(&ops);
    ChCliAttribSetSendOps(&kAttribSend);
    ConstAttributeIndexBuild();
    return true;
}

}  // namespace

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    // Three agents, the controlled one moving, values of every pool kind.
    const u8 seed[] = {3, 1, 1, 0, 0, 1, 3, 0x80, 0x80, 1, 0, 2, 0x81, 0x90, 0,     10, 0,  3, 10,  10,
                       20, 20, 30, 30, 40, 40, 0, 0, 200, 150, 0, 4, 41, 3, 0, 100, 0, 0, 0, 4, 16, 3,
                       0,  0,  0,  0x3F, 9,  60, 12, 3,  1, 5, 3, 0x10, 0, 0, 0, 9, 255, 1, 5};
    // The length is given explicitly because the seed contains zero bytes, at which a plain C
    // string would end.
    seeds->push_back(std::string(reinterpret_cast<const char*>(seed), sizeof seed));
    // Random sessions reach the rarer paths sooner.
    u32 x = 0x2545F491;
    for (u32 n = 0; n < 16; ++n) {
        std::string s;
        for (u32 i = 0; i < 1200; ++i) {
            // A xorshift generator from a fixed start: the sixteen sessions of 1200 bytes are the
            // same on every run, and x carries on from one to the next so that they differ.
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            s.push_back(char(x >> 11));
        }
        seeds->push_back(s);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = Setup();
    (void)ready;
    // Each input gets a context of its own, so agents, tables and text do not carry over to the
    // next; the earlier context is put back at the end.
    PropContext* previous = PropGetContext();
    PropContext* context = PropContextCreate(PROP_FLAG_INTERACTIVE);
    PropSetContext(context);
    // Called with the new context current, as the world it changes is found through that context.
    // The bounds leave room round the 1024 of Create and the 2500 of Trace.
    AgWorldSetBounds({-3072, -3072, 3072, 3072});
    Reader r{{data, size}};
    Run(r);
    // Agents are removed and their notifications delivered while the context is still current,
    // because the handlers look up their tables in it. Only then is it swapped out and destroyed.
    AgRemoveAllAgents(0);
    AgNotifyDeliver(AgWorldGet());
    PropSetContext(previous);
    PropContextDestroy(context);
    return 0;
}
