/*
 * Keeps resource pools and state flags per agent, plus a table of professions, in step with
 * incoming messages. A pool or flag handler writes the agent's state record first and passes the
 * raw value on to the character agent only when that write was accepted and such an agent exists.
 * Float pool values arrive as fractions and are scaled by the pool's maximum before they are
 * stored against the world clock. Professions sit in one array ordered by agent id, so an
 * insertion must keep that order. A profession message updates its entry before the attribute code
 * runs, because that code reads the professions back from here.
 */
#include "Client/Char/ChCliAgentState.h"

#include <bit>
#include <cmath>

#include "Base/rtl/Log.h"
#include "Base/rtl/Prop.h"
#include "Client/Char/ChCliAgent.h"
#include "Client/Char/ChCliAttrib.h"
#include "Client/Char/ChCliHero.h"
#include "Client/Char/ChCliSeam.h"
#include "Engine/Agent/AgWorld.h"

namespace {

constexpr u32 kPool1 = 0, kPool2 = 1, kPool3 = 2;

// Yields 0 while the AG_PROP_SLOT property is not set, so the world clock is not asked for a time
// then.
u32 Now() {
    return PropGetSlot(AG_PROP_SLOT) ? AgWorldGetTime() : 0;
}

AgentStateRecord* Record(AgentId agent) {
    return ChCliAgentStateGrow(agent);
}

// Callers run this before they touch a pool, so a NaN or infinity from a message cannot enter the
// stored values, where later arithmetic would carry it on.
bool Finite(float v, const char* what, AgentId agent, u32 kind) {
    if (std::isfinite(v))
        return true;
    LogPrintfA(2, "ChCli: %s of agent %u, kind %u, is not a finite number; dropped", what, agent, kind);
    return false;
}

// pool value = base + delta at t, clamped (the pools' add).
void Add(CharPool* p, u32 t, float base, float delta) {
    CharPoolSet(p, t, base, delta, true);
}

// Caps only from above: with a maximum of 100, 130 is stored as 100, while a negative value is
// passed on as it is.
void SetValue(CharPool* p, u32 t, float v) {
    CharPoolSetValue(p, t, v < p->maximum ? v : p->maximum);
}

// The search steps over the table in strides of 5 words, the size of a ProfessionEntry, so the two
// must change together. On a miss, *at is the place where the agent would have to be inserted. An
// empty table is answered without touching its storage.
ProfessionEntry* FindProfession(AgentId agent, u32* at) {
    TArray<ProfessionEntry>& t = ChCliContextGet()->professions;
    const u32 i = t.Count() ? ChCliLowerBound(&t.Ptr()->agent, 5, t.Count(), agent) : 0;
    if (at)
        *at = i;
    return i < t.Count() && t[i].agent == agent ? t.Elem(i) : nullptr;
}

bool ProfessionAgentOk(AgentId agent, const char* what) {
    if (agent != 0 && agent < CH_CLI_AGENT_LIMIT)
        return true;
    LogPrintfA(2, "ChCli: %s for agent %u refused", what, agent);
    return false;
}

}  // namespace

u32 AgentStateSetPool2(AgentId agent, float a, float b) {
    AgentStateRecord* r = Record(agent);
    // Both floats are checked before either is used, so a bad rate also keeps the value from being
    // stored. The check stops at the first failure and logs that one alone.
    if (!r || !Finite(a, "pool 2 value", agent, 158) || !Finite(b, "pool 2 rate", agent, 158))
        return 0;
    const u32 t = Now();
    CharPool* p = &r->pools[kPool2];
    // With a maximum of 480, a value of 0.5 sets the pool to 240. The rate is scaled the same way
    // and set at the same time t.
    SetValue(p, t, a * p->maximum);
    CharPoolSetRate(p, t, b * p->maximum);
    return 1;
}

// Kinds without a case still return 1, so the caller goes on to hand them to the character agent.
u32 AgentStateIntValue(AgentId agent, u32 kind, u32 value) {
    AgentStateRecord* r = Record(agent);
    if (!r)
        return 0;
    const u32 t = Now();
    const bool adjust = !(r->flags & CH_STATE_DISABLED);
    switch (kind) {
    case 32:
        CharPoolSetFraction(&r->pools[kPool3], t, 1.0f);
        CharPoolSetRate(&r->pools[kPool3], t, 0.0f);
        break;
    case 41:
        // One maximum feeds both pools, which keeps their scales equal; kinds 52 and 62 compare
        // the values of these two pools directly.
        CharPoolSetMax(&r->pools[kPool1], t, i32(value), adjust);
        CharPoolSetMax(&r->pools[kPool2], t, i32(value), adjust);
        break;
    case 42:
        CharPoolSetMax(&r->pools[kPool3], t, i32(value), adjust);
        break;
    default:
        break;
    }
    return 1;
}

u32 AgentStateFloatValue(AgentId agent, u32 kind, float v) {
    AgentStateRecord* r = Record(agent);
    if (!r)
        return 0;
    // Sorts out kinds that touch no pool before the finite check. They count as accepted, so their
    // bits reach the character agent even when they do not form a finite float.
    switch (kind) {
    case 16: case 55: case 33: case 34: case 43: case 44: case 52: case 62:
        break;
    default:
        return 1;
    }
    if (!Finite(v, "pool value", agent, kind))
        return 0;
    const u32 t = Now();
    CharPool* p1 = &r->pools[kPool1];
    CharPool* p3 = &r->pools[kPool3];
    switch (kind) {
    case 16:
    case 55:
        Add(p3, t, CharPoolValueAt(p3, t), v * p3->maximum);
        break;
    case 33:
        SetValue(p1, t, v * p1->maximum);
        break;
    case 34:
        SetValue(p3, t, v * p3->maximum);
        break;
    case 43:
        CharPoolSetRate(p1, t, v * p1->maximum);
        break;
    case 44:
        CharPoolSetRate(p3, t, v * p3->maximum);
        break;
    case 52:
    case 62: {
        const float v2 = CharPoolValueAt(&r->pools[kPool2], t);
        const float v1 = CharPoolValueAt(p1, t);
        // The change starts from the lower of the two pools. With pool 1 at 80, pool 2 at 60, a
        // maximum of 100 and v = -0.25, pool 1 becomes 60 - 25 = 35, not 55.
        Add(p1, t, v2 < v1 ? v2 : v1, v * p1->maximum);
        break;
    }
    default:
        break;
    }
    return 1;
}

u32 AgentStateSetFlags(AgentId agent, u32 flags) {
    AgentStateRecord* r = Record(agent);
    if (!r)
        return 0;
    r->flags = flags;
    // A disabled agent gets all its pools emptied and stopped. Clearing the bit later restores
    // nothing; new values have to arrive by message.
    if (flags & CH_STATE_DISABLED) {
        const u32 t = Now();
        for (CharPool& p : r->pools) {
            CharPoolSetValue(&p, t, 0.0f);
            CharPoolSetRate(&p, t, 0.0f);
        }
    }
    return 1;
}

void ChCliOnAgentStateValues(AgentId agent, u32 a, u32 b) {
    AgentStateSetPool2(agent, std::bit_cast<float>(a), std::bit_cast<float>(b));
}

void ChCliOnAgentEventInt(u32 kind, AgentId agent, AgentId other, u32 value) {
    if (!AgentStateIntValue(agent, kind, value))
        return;
    if (ChCliAgent* a = ChCliAgentFind(agent))
        ChCliAgentAgentValue(a, kind, other, value);
}

void ChCliOnAgentEventFloat(u32 kind, AgentId agent, AgentId other, u32 value) {
    if (!AgentStateFloatValue(agent, kind, std::bit_cast<float>(value)))
        return;
    if (ChCliAgent* a = ChCliAgentFind(agent))
        ChCliAgentAgentValue(a, kind, other, value);
}

void ChCliOnAgentStateFlags(AgentId agent, u32 value) {
    if (!AgentStateSetFlags(agent, value))
        return;
    if (ChCliAgent* a = ChCliAgentFind(agent))
        ChCliAgentSetStateFlags(a, value);
}

void OnProfession(AgentId agent, u32 primary, u32 secondary, u32 flag) {
    if (!ProfessionAgentOk(agent, "OnProfession"))
        return;
    u32 at = 0;
    ProfessionEntry* e = FindProfession(agent, &at);
    if (!e) {
        TArray<ProfessionEntry>& t = ChCliContextGet()->professions;
        t.Add();
        // Add has already raised the count, hence the extra -1. Inserting agent 7 among 2, 5 and 9
        // gives at = 2 and a count of 4, so one entry moves up.
        t.Move(at + 1, at, t.Count() - 1 - at);
        e = t.Elem(at);
        *e = {agent, 0, 0, 0, 0};
    }
    e->primary = primary;
    e->secondary = secondary;
    e->flag = flag;
    // The event lives on the stack, so its address is good only while the broadcast runs. The
    // table already holds the new values by then.
    ChCliProfessionEvent ev = {agent, primary, secondary};
    ChCliSeam().broadcast(CH_CLI_EVENT_PROFESSIONS, reinterpret_cast<uintptr_t>(&ev));
}

// Does not create an entry, so OnProfession must have run for the agent first.
void OnProfessionSecondaryBits(AgentId agent, u32 bits) {
    ProfessionEntry* e = FindProfession(agent, nullptr);
    if (!e) {
        LogPrintfA(2, "OnProfessionSecondaryBits (agent %d, secondaryBits %d): Agent not found in sort array",
                   i32(agent), i32(bits));
        return;
    }
    e->secondaryBits = bits;
    ChCliProfessionBitsEvent ev = {agent, bits};
    ChCliSeam().broadcast(CH_CLI_EVENT_PROF_BITS, reinterpret_cast<uintptr_t>(&ev));
}

void ChCliOnProfessionMsg(AgentId agent, u32 primary, u32 secondary, u32 flag) {
    OnProfession(agent, primary, secondary, flag ? 1 : 0);
    AttribProfessionChanged(agent);
}

// Removes the entry silently: no broadcast is sent, and an unknown agent is ignored.
void ProfessionRemoveAgent(AgentId agent) {
    u32 at = 0;
    if (FindProfession(agent, &at))
        ChCliContextGet()->professions.Delete(at);
}

u32 ProfessionGetPrimary(AgentId agent) {
    const ProfessionEntry* e = FindProfession(agent, nullptr);
    return e ? e->primary : CH_CLI_PROFESSION_NONE;
}

u32 ProfessionGetSecondary(AgentId agent) {
    const ProfessionEntry* e = FindProfession(agent, nullptr);
    return e ? e->secondary : CH_CLI_PROFESSION_NONE;
}

u32 ProfessionGetSecondaryBits(AgentId agent) {
    const ProfessionEntry* e = FindProfession(agent, nullptr);
    return e ? e->secondaryBits : 0;
}

u32 ProfessionGetFlag(AgentId agent) {
    const ProfessionEntry* e = FindProfession(agent, nullptr);
    return e ? e->flag : 0;
}

// An unknown agent has no profession, so the answer is 0 whatever value is asked for.
u32 ProfessionHas(AgentId agent, u32 profession) {
    const ProfessionEntry* e = FindProfession(agent, nullptr);
    return e && (e->primary == profession || e->secondary == profession) ? 1 : 0;
}

void ChCliAgentStateApplyOps(ChCliMsgOps* ops) {
    ASSERT(ops);
    ops->agentStateValues = ChCliOnAgentStateValues;
    ops->agentEventInt = ChCliOnAgentEventInt;
    ops->agentEventFloat = ChCliOnAgentEventFloat;
    ops->agentStateValue241 = ChCliOnAgentStateFlags;
    ops->agentStateValue242 = ChCliOnAgentStateFlags;
    ops->professionSet = ChCliOnProfessionMsg;
    ops->professionSecondaryBits = OnProfessionSecondaryBits;
}
