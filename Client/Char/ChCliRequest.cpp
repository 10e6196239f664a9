/*
 * Gates the player's requests and passes them on: the small tests at the top decide from the
 * connection, the context's controlled agent and the seam's instance type whether a call reaches
 * its CharSend function. Alive rests on Exists and Exists on Connected, so testing Alive covers
 * the other two. Many requests are only such a gate, while hero looks, skill use, trades and
 * movement do local work before they send. They share the character context, with its controlled
 * agent and last reported position, and the replaceable skill lookup. The turning and facing calls
 * at the end act on the controlled agent alone.
 */
#include "Client/Char/ChCliRequest.h"

#include <cmath>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Client/Char/ChCliAgent.h"
#include "Client/Char/ChCliContext.h"
#include "Client/Char/ChCliHeld.h"
#include "Client/Char/ChCliHero.h"
#include "Client/Char/ChCliSeam.h"
#include "Client/Char/ChCliSkill.h"
#include "Client/Char/CharSend.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/Agent/AgTrack.h"
#include "Engine/Map/MapObject.h"
#include "Engine/Model/CpsApi.h"
#include "Text/ConstTables.h"

namespace {

constexpr u32 kHeroPartyMax = 37;
constexpr u32 kHeroMax = 38;
constexpr u32 kSkillTypeNone = 0;
constexpr u32 kSkillTypeNoUse = 17;
constexpr u32 kSkillTypeOwnMessage = 14;
constexpr u32 kSkillFlagKeepMoving = 0x800000;

// ChCliUseSkill reads skill records through this pointer. It is never null, because the setter
// turns null into ConstSkillGet.
ConstSkillLookup s_skillLookup = ConstSkillGet;

bool Connected() {
    return CharSendCanSend();
}

ChCliAgent* Controlled() {
    return ChCliContextGet()->controlled;
}

// The connection is tested first, so without one the context is not read and the character counts
// as absent even if its pointer is still set.
bool Exists() {
    return Connected() && Controlled();
}

// False both without a character and with one whose disabled bit is set. The local stays null in
// the first case, so the flags are read only from a real agent.
bool Alive() {
    const ChCliAgent* a = Exists() ? Controlled() : nullptr;
    return a && !(a->stateFlags & CH_STATE_DISABLED);
}

bool Instance(u32 type) {
    return Connected() && ChCliSeam().instanceType() == type;
}

// Passes the controlled agent on untested, so callers check Alive or Exists first.
void Stop() {
    ChCliAgentStop(Controlled());
}

// Half-open on both axes: with x0 = 0 and x1 = 100, an x of 0 is inside and 100 is not. The plane
// is not compared. When the seam has no bounds to give, no point is inside and the requests that
// need one do nothing.
bool InsideMap(const AgentPos& p) {
    MapRect r{};
    if (!ChCliSeam().mapBounds(&r))
        return false;
    return r.x0 <= p.x && p.x < r.x1 && r.y0 <= p.y && p.y < r.y1;
}

// A refused move leaves the character where it stands; off the path map
// the displayed agents go back under the server's motion.
void Refused(ChCliAgent* a) {
    ChCliAgentStop(a);
    if (!ChCliSeam().isPathable(AgentGetPosition(a->agent)))
        AgResyncDisplayed();
}

// True when every quantity of the list is the item's current quantity.
bool AllCurrent(u32 count, const u32* items, const u32* quantities) {
    // A missing list counts as current, so a trade that gives quantities for one side only can
    // still pass.
    if (!quantities)
        return true;
    for (u32 i = 0; i < count; ++i) {
        u32 current = 0;
        // An item the client does not know fails the test even when the listed quantity is 0,
        // because the return value is looked at before the number.
        if (!ChCliSeam().itemQuantity(items[i], &current) || current != quantities[i])
            return false;
    }
    return true;
}

}  // namespace

// --- Heroes, pets and mercenaries ---------------------------------------------

void ChCliRequest23(u32 agent, u32 aiMode) {
    // The range is asserted ahead of the connection test, so a wrong mode shows up even while
    // offline.
    ASSERT_MSG(aiMode <= 2, "ChCliRequest23");
    if (Connected())
        CharSendHeroAiMode(agent, aiMode);
}

void ChCliRequest24(u32 agent, u32 target) {
    if (Connected())
        CharSendHeroTarget(agent, target);
}

void ChCliRequest25(u32 agent) {
    if (Connected())
        CharSendHeroCommand(agent);
}

void ChCliRequest30(u32 agent, const AgentPos& position) {
    if (Instance(1))
        CharSendHeroFlag(agent, &position);
}

void ChCliRequest31(const AgentPos& position) {
    if (Instance(1))
        CharSendHeroFlagAll(&position);
}

void ChCliRequest34(u32 hero) {
    // The party form ends one below ChCliRequest35: hero 38 is accepted there and asserts here.
    ASSERT_MSG(hero >= 1 && hero <= kHeroPartyMax, "ChCliRequest34");
    if (Instance(0))
        CharSendHeroRequestParty(hero);
}

void ChCliRequest35(u32 hero) {
    ASSERT_MSG(hero >= 1 && hero <= kHeroMax, "ChCliRequest35");
    if (Instance(0))
        CharSendHeroRequest(hero);
}

void ChCliHeroDismiss(u32 hero) {
    ASSERT_MSG(hero >= 1 && hero <= kHeroMax, "ChCliHeroDismiss");
    if (!Connected())
        return;
    HeroDisable(hero);
    HeroSetAppearance(hero, 0);
    CharSendHeroAppearance(hero, 0);
    // ChCliRequest35 makes its own test for instance type 0, so in another instance the new look
    // and message 89 still happen but 35 is not sent.
    ChCliRequest35(hero);
}

void ChCliHeroDress(u32 hero, u32 value) {
    ASSERT_MSG(hero >= 1 && hero <= kHeroMax, "ChCliHeroDress");
    if (!Connected())
        return;
    CompositeEquipment equipment{};
    CompositeGetEquipment(nullptr, &equipment);
    // The look shown here comes from the equipment just read; `value` plays no part in it and goes
    // only into the message.
    HeroSetAppearance(hero, equipment.appearance);
    // ChCliHeroDismiss sends 0 in this place, so the value is raised by one to stay distinct from
    // it: 0 goes out as 1 and 4 as 5.
    CharSendHeroAppearance(hero, value + 1);
    ChCliRequest35(hero);
}

// --- Skills -------------------------------------------------------------------

void ChCliRequest28(u32 agent, u32 slot) {
    ASSERT_MSG(slot <= 7, "ChCliRequest28");
    if (Connected())
        CharSendSkillBarSlot(agent, slot);
}

void ChCliRequest40(u32 agent, u32 skill) {
    if (Connected())
        CharSendSkillMonitorRequest(agent, skill);
}

void ChCliRequest64(u32 slot) {
    if (Alive())
        CharSendSkillPlacement(slot);
}

void ChCliRequest93() {
    if (Connected())
        CharSendSkillCaptureRequest();
}

void ChCliRequest94(u32 skill) {
    if (Connected())
        CharSendSkillCapture(skill);
}

void ChCliUseSkill(u32 user, u32 slot, u32 target, u32 value) {
    ASSERT_MSG(slot < CH_CLI_USE_SLOTS, "ChCliUseSkill");
    // A slot out of range is the caller's error, but from here on a failed condition can occur in
    // ordinary play and ends the call with nothing changed or sent.
    if (!Instance(1) || !Alive())
        return;
    u32 skill = 0;
    u32 copy = 0;
    // Id 0 counts as no skill, and ids from CONST_SKILL_COUNT up are refused before they can reach
    // the lookup.
    if (!SkillBarGetSlotSkill(user, slot, &skill, &copy) || !skill || skill >= CONST_SKILL_COUNT)
        return;
    if (SkillBarGetRechargeRemaining(user, slot) != 0)
        return;
    const ConstSkillRecord* r = s_skillLookup(skill);
    if (r->type == kSkillTypeNone || r->type == kSkillTypeNoUse)
        return;
    // Four skill types let the character walk on, and the flag bit gives the same to a skill of
    // another type. Type 5 with flags 0 stops the character, while type 5 with flags 0x800000 does
    // not.
    const bool keepsMoving = r->type == 3 || r->type == 15 || r->type == 16 || r->type == 20 ||
                             (r->flags & kSkillFlagKeepMoving);
    if (!keepsMoving)
        Stop();
    // Recorded before the message goes, with the same skill and copy that the message carries, so
    // the two can be matched.
    SkillPendingAdd(user, skill, copy);
    if (r->type == kSkillTypeOwnMessage)
        CharSendUseSkillType14(skill, copy, target, value);
    else
        CharSendUseSkill(skill, copy, target, value);
}

void ChCliRequestSetSkillLookup(ConstSkillLookup get) {
    s_skillLookup = get ? get : ConstSkillGet;
}

// --- Game view, effects, core actions and announcements -----------------------

void ChCliRequest36(u32 flag) {
    if (Connected())
        CharSendViewRequestFlag(flag);
}

void ChCliRequest37(u32 agent, u32 value) {
    if (Connected())
        CharSendEffectRequestAgent(agent, value);
}

void ChCliRequest38(u32 agent, u32 skill) {
    if (Connected())
        CharSendSkillRequestAgent(agent, skill);
}

void ChCliSendAnnounce(u32 kind, u32 agent) {
    if (Connected())
        CharSendAnnounce(kind, agent);
}

// Needs only Exists, unlike the other requests that stop the character, so it also goes out while
// the character is disabled.
void ChCliRequest42(u32 agent, u32 flag) {
    if (!Instance(1) || !Exists())
        return;
    Stop();
    CharSendCoreAction42(agent, flag);
}

void ChCliRequest44() {
    if (Alive())
        CharSendViewRequestAlive();
}

void ChCliRequest45(u32 value) {
    if (Exists())
        CharSendEffectRequest(value);
}

void ChCliRequest51(u32 value) {
    if (Connected())
        CharSendViewRequestValue(value);
}

void ChCliRequest55(u32 agent) {
    if (!Alive())
        return;
    Stop();
    CharSendCoreActionStop(agent);
}

void ChCliRequest61(u32 agent, u32 flag) {
    if (!Alive())
        return;
    Stop();
    CharSendCoreAction61(agent, flag);
}

void ChCliRequest70(u32 agent) {
    if (Connected())
        CharSendViewRequestAgent(agent);
}

void ChCliRequest72(u32 value) {
    if (Connected())
        CharSendViewRequestValue72(value);
}

void ChCliRequest77(u32 agent) {
    if (!Alive())
        return;
    Stop();
    CharSendViewRequestAgent77(agent);
}

void ChCliRequest85(u32 agent, u32 flag) {
    if (!Alive())
        return;
    Stop();
    CharSendCoreAction85(agent, flag);
}

// --- Items and weapons --------------------------------------------------------

void ChCliRequest41(u32 agent, u32 item1, u32 item2) {
    if (Connected())
        CharSendWeaponSet(agent, item1, item2);
}

void ChCliRequest48(u32 item) {
    if (Instance(1))
        CharSendItemRequestView(item, 1);
}

void ChCliRequest48Value(u32 item, u32 value) {
    if (Instance(1))
        CharSendItemRequestView(item, value);
}

void ChCliDropBundle() {
    // Exists must come first: it guarantees a controlled agent before the agent's id is read for
    // the bundle lookup.
    if (Exists() && ChCliGetAgentBundleItem(Controlled()->agent))
        CharSendDropBundle();
}

void ChCliUseItem(u32 item) {
    if (Connected())
        CharSendUseItem(item);
}

void ChCliUseItemOn(u32 agent, u32 item) {
    if (Connected())
        CharSendUseItemOn(agent, item);
}

void ChCliRequest54(u32 weaponSet) {
    if (Connected())
        CharSendWeaponSetChoose(weaponSet);
}

void ChCliRequest67(u32 agent, u32 flag) {
    if (!Alive())
        return;
    Stop();
    CharSendCoreAction67(agent, flag);
}

void ChCliRequest83(u32 value1, u32 value2, u32 value3) {
    if (Connected())
        CharSendItemRequest(value1, value2, value3);
}

void ChCliRequest84(u32 agent, u32 value1, u32 value2, u32 value3) {
    if (Connected())
        CharSendItemRequestOn(agent, value1, value2, value3);
}

void ChCliRequest86(u32 agent, u32 item) {
    if (!Alive())
        return;
    Stop();
    CharSendItemRequestViewOn(agent, item);
}

// --- NPC, guild and merchant services -----------------------------------------

void ChCliRequest56(u32 gold, u32 service, u32 count, const u32* services) {
    if (Alive())
        CharSendGuildService(gold, service, count, services);
}

void ChCliRequest57(u32 value, u32 kind, u32 amount) {
    if (Alive())
        CharSendGuildFaction(value, kind, amount);
}

void ChCliRequest58(u32 value, const char16_t* name, const char16_t* tag) {
    if (Alive())
        CharSendGuildRegister(value, name, tag);
}

void ChCliRequest60(u32 value, const u32 design[7]) {
    if (Alive())
        CharSendGuildTabard(value, design);
}

void ChCliRequest63(u32 code) {
    if (Alive())
        CharSendNpcServiceChoice(code);
}

void ChCliTrade(u32 kind, u32 goldGiven, u32 countGiven, const u32* itemsGiven, const u32* quantitiesGiven,
                u32 goldReceived, u32 countReceived, const u32* itemsReceived, const u32* quantitiesReceived) {
    if (!Alive())
        return;
    // A longer offer cannot be said in the message; sending part of it would
    // trade something else than what the player saw.
    if (countGiven > CH_CLI_TRADE_MAX || countReceived > CH_CLI_TRADE_MAX) {
        LogPrintfA(2, "ChCliTrade: %u and %u entries; at most %u each can be offered", countGiven, countReceived,
                   CH_CLI_TRADE_MAX);
        return;
    }
    // The quantity lists are dropped together or not at all. If the client holds 5 and 3 of two
    // items, offering {5, 3} for gold alone drops them, while {5, 2} keeps them as passed. Only
    // the local pointers change; the caller's arrays stay untouched.
    if ((quantitiesGiven || quantitiesReceived) && AllCurrent(countGiven, itemsGiven, quantitiesGiven) &&
        AllCurrent(countReceived, itemsReceived, quantitiesReceived)) {
        quantitiesGiven = nullptr;
        quantitiesReceived = nullptr;
    }
    CharSendTrade(kind, goldGiven, countGiven, itemsGiven, quantitiesGiven, goldReceived, countReceived,
                  itemsReceived, quantitiesReceived);
}

void ChCliRequest79(u32 kind) {
    if (Alive())
        CharSendTraderRequest(kind);
}

void ChCliRequest80(u32 kind, u32 flag, u32 goldGiven, u32 countGiven, const u32* itemsGiven, u32 goldReceived,
                    u32 countReceived, const u32* itemsReceived) {
    if (Alive())
        CharSendTraderQuote(kind, flag, goldGiven, countGiven, itemsGiven, goldReceived, countReceived,
                            itemsReceived);
}

void ChCliRequest82(u32 kind, const char16_t* name) {
    if (Alive())
        CharSendAccountNameRequest(kind, name);
}

void ChCliRequest87(u32 value) {
    if (Alive())
        CharSendNpcRequest(value);
}

// --- Other requests -----------------------------------------------------------

void ChCliRequest47(u32 value, u32 count, const ChCliPoint* points) {
    if (Connected())
        CharSendCompassDraw(value, count, points);
}

void ChCliRequest69(u32 agent, u32 value) {
    if (Connected())
        CharSendDeckRequest(agent, value);
}

void ChCliSetSecondaryProfession(u32 agent, u32 profession) {
    // Logged and dropped instead of asserted, so the program goes on after a bad number: 10
    // passes, 11 does not. The connection test is left to ChCliRequest69.
    if (profession > 10) {
        LogPrintfA(2, "ChCliRequest: secondary profession %u is no profession; not sent", profession);
        return;
    }
    ChCliRequest69(agent, profession);
}

void ChCliRequest71(u32 value) {
    if (Connected())
        CharSendPanelRequest(value);
}

void ChCliRequest73(u32 count, const u8* bytes) {
    if (Exists())
        CharSendCharPreferences(count, bytes);
}

void ChCliRequest76(const AgentPos& position) {
    if (InsideMap(position) && Alive())
        CharSendMapPositionRequest(&position);
}

void ChCliRequest88(u32 value) {
    if (Connected())
        CharSendHairStyle(value);
}

void ChCliRequest90(u32 value1, u32 value2) {
    if (Connected())
        CharSendInventoryRequest(value1, value2);
}

void ChCliRequest91(u32 value) {
    if (Connected())
        CharSendTitleChoose(value);
}

void ChCliRequest92() {
    if (Connected())
        CharSendTitleRequest();
}

void ChCliRequest99(u32 value1, u32 value2) {
    if (Connected())
        CharSendCharCreateRequest(value1, value2);
}

void ChCliRequest101(const char16_t* name, u32 value) {
    ASSERT_MSG(value <= 5, "ChCliRequest101");
    if (Connected())
        CharSendVote(name, value);
}

// --- Moving -------------------------------------------------------------------

void ChCliMoveDirection(const float direction[2], float forward, float scale, float sideways, u32 send) {
    ASSERT(direction);
    if (!Alive())
        return;
    ChCliAgent* a = Controlled();
    // Copied before the move begins, so the message carries the starting place even when a refused
    // move then stops the character or resyncs the agents.
    const AgentPos position = AgentGetPosition(a->agent);
    // Direction (0.6, 0.8) with scale 0.5 gives (0.3, 0.4). The agent receives both vectors, the
    // server only the scaled one.
    const float scaled[2] = {direction[0] * scale, direction[1] * scale};
    const u32 code = ChCliMoveType(forward, sideways);
    if (!ChCliAgentMoveDirection(a, position, direction, scaled, code))
        Refused(a);
    if (send)
        CharSendMoveDirection(&position, Vec2{scaled[0], scaled[1]}, code);
}

void ChCliMoveToPoint(const AgentPos& point) {
    if (!InsideMap(point) || !Alive())
        return;
    ChCliAgent* a = Controlled();
    if (!ChCliAgentMoveToPoint(a, point))
        Refused(a);
    CharSendMoveToPoint(&point);
}

void ChCliReportPosition() {
    if (!Alive())
        return;
    ChCliAgent* a = Controlled();
    // A reference, so the assignment further down updates the context itself and the next call
    // compares against it.
    AgentPos& last = ChCliContextGet()->lastReportedPosition;
    const AgentPos p = AgentGetPosition(a->agent);
    // Each axis is tested on its own: a step of (0.9, 0.9) sends nothing although it is about 1.27
    // long, while (1.0, 0) is reported. Small steps add up, because the stored position changes
    // only with a report.
    if (std::fabs(p.x - last.x) < 1.0f && std::fabs(p.y - last.y) < 1.0f && p.plane == last.plane)
        return;
    last = p;
    ChCliAgentHalt(a);
    CharSendReportPosition(&p);
}

// --- Control of the controlled character --------------------------------------

void ChCliTurnControlled(float input) {
    // Both ends are allowed, and a NaN fails the comparison and asserts too.
    ASSERT_MSG(input >= -1.0f && input <= 1.0f, "ChCliTurnControlled");
    // Reads the agent directly instead of through Alive, since turning is local and needs no
    // connection.
    ChCliAgent* a = Controlled();
    if (a && !(a->stateFlags & CH_STATE_DISABLED))
        ChCliAgentTurnInput(a, input);
}

void ChCliSetControlledFacing(const float facing[2]) {
    ASSERT(facing);
    ChCliAgent* a = Controlled();
    // While the character is disabled the facing is dropped, not kept for later.
    if (a && !(a->stateFlags & CH_STATE_DISABLED))
        ChCliAgentSetFacing(a, facing);
}

void ChCliSetControlledKeepFacing(u32 flag) {
    // No test of the disabled bit here, so the flag can change even when turning and facing are
    // ignored.
    if (ChCliAgent* a = Controlled())
        ChCliAgentSetKeepFacing(a, flag);
}
