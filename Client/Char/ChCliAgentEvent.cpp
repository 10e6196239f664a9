// Agent events and the other agent-view messages.
#include "Client/Char/ChCliAgentEvent.h"

#include <bit>
#include <cmath>

#include "Base/os/File.h"
#include "Base/rtl/Log.h"
#include "Client/Char/ChCliAgent.h"
#include "Client/Char/ChCliAgentState.h"
#include "Client/Char/ChCliContext.h"
#include "Client/Char/ChCliHero.h"
#include "Client/Char/ChCliMsgOps.h"
#include "Client/Char/ChCliPlayer.h"
#include "Client/Char/ChCliSeam.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/Agent/AgKind.h"

namespace {

void NoAgent(AgentId) {}
void NoAgentWord(AgentId, u32) {}

// Positional initialisers, so the order must match the fields of ChCliViewOps exactly. Several
// neighbours share a signature (event33 and event43, for instance), so the compiler accepts a
// swapped pair. Every entry is filled because the handlers call through the table without testing
// for null.
const ChCliViewOps kDefaults = {
    NoAgent,
    [](u32, AgentId) {},
    [](u32, AgentId, u32) {},
    [](u32, AgentId, AgentId, u32) {},
    [](AgentId, u32, u32) {},
    [](AgentId, u32, u32, u32) {},
    [](AgentId, u32, u32) {},
    [](AgentId, u32, u32) {},
    [](AgentId, u32, u32) {},
    [](AgentId, u32, float) {},
    [](AgentId, u32, u32) {},
    [](AgentId, u32, float) {},
    [](AgentId, float) {},
    [](AgentId, AgentId, float, u32, u32) {},
    [](AgentId, AgentId, u32, float, u32, u32) {},
    [](AgentId, float) {},
    [](AgentId, u32, float) {},
    [](AgentId, u32, u32) {},
    [](AgentId) -> u32 { return 0; },
    NoAgentWord,
    NoAgentWord,
    [](u32, u32, u32, const u32*, const u32*, const u32*) {},
    [](u32) {},
    [](u32, const float*, const float*) {},
    [](const AgentPos*, AgentId, u32, u32, u32) {},
    [](AgentId, const AgentPos*, u32, u32, u32, u32) {},
    [](AgentId, const AgentPos*, u32, u32, u32, u32) {},
    [](AgentId, u32, u32) {},
    [](AgentId, u32, u32) {},
    [](AgentId, const char16_t*, u32) {},
    [](AgentId, u32, u32, u32) {},
    NoAgentWord,
    NoAgentWord,
    NoAgent,
    [](const char16_t*, const float*) -> void* { return nullptr; },
    [](void*, u32) {},
    [](const AgentPos*) { return 0.0f; },
};
// Never null: ChCliSetViewOps replaces null with the defaults, which lets V() dereference it
// unchecked.
const ChCliViewOps* s_view = &kDefaults;

const ChCliViewOps& V() {
    return *s_view;
}

ChCliContext* C() {
    return ChCliContextGet();
}

// Bit 1 of presentationFlags switches off the presentation part of the integer and float events.
// The other handlers here don't consult it.
bool ViewsOff() {
    return (C()->presentationFlags & 2) != 0;
}

void ClearPending() {
    for (u32& p : C()->pending)
        p = 0;
}

// State comes first, then the view. Kinds 23 to 27 only store words, which a later 22 or 28 passes
// on and clears; kind 10 likewise leaves a value for the float events.
void OnEventInt(u32 kind, AgentId agent, AgentId other, u32 value) {
    ChCliOnAgentEventInt(kind, agent, other, value);
    ChCliContext* c = C();
    // These kinds also turn the agent towards the other one. The Find result needs no check, since
    // ChCliTurnTowards accepts null.
    if (kind == 4 || kind == 50 || kind == 60)
        ChCliTurnTowards(ChCliAgentFind(agent), other);
    else if (kind == 10)
        c->pendingEventValue = value;
    else if (kind == 64)
        c->agentEventIndex = agent;
    // Leaving here skips more than view calls: the agent entry values, the pending words, the hero
    // level and the kind 48 broadcast are all below. The turn, pendingEventValue and
    // agentEventIndex above are still handled.
    if (ViewsOff())
        return;
    const ChCliViewOps& v = V();
    u32* p = c->pending;
    switch (kind) {
    case 0:
        if (ChCliAgentEntry* e = ChCliAgentEntryGrow(agent))
            e->value0 = value;
        v.rebuildAppearance(agent);
        break;
    case 1: case 2: case 3: case 9: case 12: case 13: case 19: case 46: case 47: case 49: case 58: case 59:
        v.event(kind, agent);
        break;
    case 4: v.eventOther(4, agent, other, 0); break;
    case 6: v.setEffect(agent, value, 1); break;
    case 7: v.setEffect(agent, value, 0); break;
    case 11: case 29: case 30: case 31: case 39: case 65: case 66: v.eventValue(kind, agent, value); break;
    case 14:
    case 15:
        // other is the index into values14 or values15 and comes from the server, so only 0 to 4
        // may pass. It is unsigned, so one comparison covers the whole range.
        if (other > 4) {
            LogPrintfA(2, "ChCli: agent event %u for agent %u with slot %u dropped", kind, agent, other);
            break;
        }
        if (ChCliAgentEntry* e = ChCliAgentEntryGrow(agent))
            (kind == 14 ? e->values14 : e->values15)[other] = value;
        v.rebuildAppearance(agent);
        break;
    case 20: v.eventOther(20, agent, other, value); break;
    // Reaches the view as kind 20 with the agent as its own counterpart; the view never sees kind
    // 21.
    case 21: v.eventOther(20, agent, agent, value); break;
    case 22:
        // The first nonzero word decides the call, in the order p[3], p[4], p[2]; p[0] and p[1]
        // are used only when all three are zero. Example: 25 with value 7 sets p[2] = 7, and a
        // following 22 then calls event22B with 7, unless p[3] or p[4] is set.
        if (p[3])
            v.event22C(agent, value, p[3]);
        else if (p[4])
            v.event22D(agent, value, p[4]);
        else if (p[2])
            v.event22B(agent, value, p[2]);
        else
            v.event22(agent, value, p[1], p[0]);
        // Cleared after use so that the words of one event don't leak into the next 22 or 28.
        ClearPending();
        break;
    // Kind 23 fills p[0] and kind 27 fills p[4]. A repeated kind overwrites the earlier word.
    case 23: case 24: case 25: case 26: case 27: p[kind - 23] = value; break;
    case 28:
        // Ignores p[2] to p[4] and always takes the plain form, with bit 0x10 added to p[0]. The
        // clearing below still drops all the words.
        v.event22(agent, value, p[1], p[0] | 0x10);
        ClearPending();
        break;
    case 32:
        // The same two view calls that float kinds 44 with 0.0 and 34 with 1.0 would make.
        v.event43(agent, 1, 0.0f);
        v.event33(agent, 1, 1.0f);
        break;
    case 35: v.event63(agent, 0.4f); break;
    case 36:
    case 37:
        if (ChCliAgentEntry* e = ChCliAgentEntryGrow(agent))
            e->value36 = value;
        if (kind == 37)
            HeroSetLevel(agent, value);
        v.eventValue(kind, agent, value);
        break;
    case 38: v.eventOther(38, agent, other, value); break;
    case 41: case 42: v.event41(agent, kind - 41, value); break;
    case 48: {
        // The event carries a pointer to this local array, so a listener must copy the words if it
        // needs them after the broadcast.
        const u32 e[2] = {agent, value};
        ChCliSeam().broadcast(CH_CLI_EVENT_AGENT_48, reinterpret_cast<uintptr_t>(e));
        break;
    }
    case 50: case 60: v.eventOther(kind, agent, other, value); break;
    case 54: v.eventOther(54, agent, 0, value); break;
    default: break;
    }
}

void OnEventFloat(u32 kind, AgentId agent, AgentId other, u32 bits) {
    ChCliOnAgentEventFloat(kind, agent, other, bits);
    if (ViewsOff())
        return;
    // The word holds the float's bit pattern, not a number to convert: 0x3F800000 becomes 1.0.
    const float value = std::bit_cast<float>(bits);
    const ChCliViewOps& v = V();
    // A reference into the context, so the zero written below clears the stored value itself.
    // Kinds 16 to 18, 55 and 56 consume what integer kind 10 left; 52 and 53 pass 0 and leave it
    // in place.
    u32& pending = C()->pendingEventValue;
    switch (kind) {
    case 16: case 17: case 18:
        v.event16(agent, other, value, pending, kind - 16);
        pending = 0;
        break;
    case 33: case 34: v.event33(agent, kind - 33, value); break;
    case 43: case 44: v.event43(agent, kind - 43, value); break;
    case 52: case 53: v.event52(agent, other, 0, value, 0, kind - 52); break;
    case 55: case 56:
        v.event52(agent, other, 1, value, pending, kind - 55);
        pending = 0;
        break;
    case 61: v.event61(agent, value); break;
    case 62: v.event62(agent, 0, value); break;
    case 63: v.event63(agent, value); break;
    default: break;
    }
}

void OnEvent54(u32 agent, u32 a, u32 b) {
    if (!V().hasCharView(agent)) {
        LogPrintfA(2, "ChCli: message 54 for agent %u without a character view dropped", agent);
        return;
    }
    V().event54Msg(agent, a, b);
}

void OnByte72(u32 agent, u32 value) {
    if (V().hasCharView(agent))
        V().setByte72(agent, value);
}

void OnOwn92(u32 agent, u32 target, u32 value) {
    // The zero test keeps agent 0 from matching when the player agent id is itself 0.
    if (agent && agent == ChCliGetPlayerAgentId())
        V().event92(target, value);
}

void OnTargetInfo(u32 id, u32 a, u32 b, const u32* words, const u32* shorts, const u32* bytes) {
    V().targetInfo135(id, a, b, words, shorts, bytes);
}

void On136(u32 id) {
    V().event136(id);
}

void On137(u32 id, const Vec3* position, const Vec2* direction) {
    const float p[3] = {position->x, position->y, position->z};
    const float d[2] = {direction->x, direction->y};
    V().event137(id, p, d);
}

void On162(const AgentPos* position, u32 agent, u32 a, u32 b, u32 c) {
    V().event162(position, agent, a, b, c);
}

u32 KindOf(AgentId agent) {
    u32 kind = 0;
    void* object = nullptr;
    // 0 stands for an agent that doesn't exist. The object is fetched only because the call
    // returns both.
    return AgentGetKindAndObject(agent, &kind, &object) ? kind : 0;
}

void On165(u32 agent, const AgentPos* position, u32 a, u32 b, u32 c, u32 flag) {
    const u32 kind = KindOf(agent);
    if (!kind) {
        LogPrintfA(2, "ChCli: message 165 for agent %u, which does not exist, dropped", agent);
        return;
    }
    // An existing agent of any other kind is ignored without a log line.
    if (kind == AG_KIND_CHARACTER)
        V().charEvent165(agent, position, a, b, c, flag);
    else if (kind == AG_KIND_GADGET)
        V().gadgetEvent165(agent, position, a, b, c, flag);
}

void On168(u32 agent, u32 a, u32 b) {
    const u32 kind = KindOf(agent);
    if (kind == AG_KIND_CHARACTER)
        V().charEvent168(agent, a, b);
    else if (kind == AG_KIND_GADGET)
        V().gadgetEvent168(agent, a, b);
}

// Archive file ids from the server name files only within the id range.
bool FileIdOk(u32 file, u32 message) {
    if (file && file <= FILE_MAX_ID)
        return true;
    LogPrintfA(2, "ChCli: message %u with file id %u dropped", message, file);
    return false;
}

void OnSound(const AgentPos* position, u32 file) {
    if (!FileIdOk(file, 169))
        return;
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(file, name);
    // The position supplies only x and y here; the height is asked of the map.
    const float at[3] = {position->x, position->y, V().altitudeAt(position)};
    void* sound = V().playSound3d(name, at);
    if (!sound)
        return;
    TArray<void*>& s = C()->agentSounds;
    // Tested after the new sound has started, so with 256 held, one is stopped and removed and the
    // push brings the count back to 256.
    if (s.Count() >= CH_CLI_SOUNDS_MAX) {
        // The oldest goes: the list only serves to stop them at map leave.
        V().stopSound(s[0], 500);
        // Stopping releases the handle, so it must leave the list or ChCliStopAgentSounds would
        // stop it a second time.
        s.Delete(0);
    }
    s.Push(sound);
}

void OnFile170(u32 agent, u32 file) {
    if (!FileIdOk(file, 170))
        return;
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(file, name);
    V().setName170(agent, name, 4);
}

void On191(u32 agent) {
    if (!agent)
        return;
    V().event191(agent);
    if (agent == ChCliGetPlayerAgentId())
        ChCliSeam().broadcast(CH_CLI_EVENT_OWN_191, agent);
}

void On158(AgentId agent, u32 a, u32 b) {
    // The client's own state is updated before the view is told, as in the two handlers below.
    ChCliOnAgentStateValues(agent, a, b);
    V().event158(agent, 0, a, b);
}

void On241(AgentId agent, u32 value) {
    ChCliOnAgentStateFlags(agent, value);
    V().event241(agent, value);
}

void On242(AgentId agent, u32 value) {
    ChCliOnAgentStateFlags(agent, value);
    V().event242(agent, value);
}

}  // namespace

void ChCliTurnTowards(const ChCliAgent* a, AgentId other) {
    if (!a || !other || !AgentIsActive(other) || (a->agentFlags & CH_AGENT_NO_AUTO_TURN))
        return;
    float from[2], to[2];
    AgentGetPosition2d(a->agent, from);
    AgentGetPosition2d(other, to);
    // On the same spot there is no direction; atan2(0, 0) would yield 0 and turn the agent to that
    // angle.
    if (from[0] == to[0] && from[1] == to[1])
        return;
    // The angle is counter-clockwise from the positive x axis: from (0, 0) to (0, 5) it is about
    // 1.571. At 2.094 radians a second a quarter turn takes about 0.75 s.
    AgentTurnTo(a->agent, 0, std::atan2(to[1] - from[1], to[0] - from[0]), CH_AGENT_TURN_RATE);
}

void ChCliSetViewOps(const ChCliViewOps* ops) {
    // Only the pointer is kept, so the table must outlive its use here and have every entry set.
    s_view = ops ? ops : &kDefaults;
}

const ChCliViewOps& ChCliView() {
    return *s_view;
}

const ChCliViewOps& ChCliViewDefaults() {
    return kDefaults;
}

void ChCliStopAgentSounds() {
    ChCliContext* c = ChCliGetContext();
    if (!c)
        return;
    for (void* s : c->agentSounds)
        V().stopSound(s, 500);
    // The handles were released by the stops above, so none may stay in the list.
    c->agentSounds.Truncate(0);
}

// Plain assignment replaces whatever these entries held. The integer, float, 158, 241 and 242
// handlers therefore call the state functions themselves.
void ChCliAgentEventApplyOps(ChCliMsgOps* ops) {
    ops->agentEventInt = OnEventInt;
    ops->agentEventFloat = OnEventFloat;
    ops->agentEvent54 = OnEvent54;
    ops->agentByte72 = OnByte72;
    ops->ownAgentEvent92 = OnOwn92;
    ops->targetInfo = OnTargetInfo;
    ops->agentViewEvent136 = On136;
    ops->agentViewEvent137 = On137;
    ops->agentViewEvent162 = On162;
    ops->agentViewEvent165 = On165;
    ops->agentViewEvent168 = On168;
    ops->soundAtPosition = OnSound;
    ops->agentViewFile = OnFile170;
    ops->agentViewEvent191 = On191;
    ops->agentStateValues = On158;
    ops->agentStateValue241 = On241;
    ops->agentStateValue242 = On242;
}
