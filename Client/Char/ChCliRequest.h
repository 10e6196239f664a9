#pragma once
// The player's requests to the game server and the control of the own
// character. Each request checks its condition, sometimes changes the
// client's own state at once, and calls the message's sender (CharSend.h);
// a refused condition sends nothing and changes nothing. Conditions:
//   alive   - a controlled character without the dead bit (0x10) of its
//             state flags;
//   exists  - a controlled character;
//   instance 0 / 1 - the map's instance type;
//   stop    - the controlled character stops moving and acting first.
// Without a game connection no request sends or changes anything: a window
// may stay open across a lost connection. Arguments outside their documented
// ranges are the caller's fault (fatal).
#include "Base/rtl/RtlMath.h"
#include "Base/rtl/Types.h"
#include "Client/Char/ChCliTypes.h"
#include "Engine/Services/AgentPos.h"
#include "Text/ConstTables.h"

// Lists of trade offers hold at most this many entries.
constexpr u32 CH_CLI_TRADE_MAX = 16;
// The skill-bar slots ChCliUseSkill takes.
constexpr u32 CH_CLI_USE_SLOTS = 8;

// Heroes, pets and mercenaries.
void ChCliRequest23(u32 agent, u32 aiMode);                  // aiMode 0..2
void ChCliRequest24(u32 agent, u32 target);
void ChCliRequest25(u32 agent);
void ChCliRequest30(u32 agent, const AgentPos& position);    // instance 1
void ChCliRequest31(const AgentPos& position);               // instance 1
void ChCliRequest34(u32 hero);                               // hero 1..37; instance 0
void ChCliRequest35(u32 hero);                               // hero 1..38; instance 0
// Disabled and given its own look here at once, then messages 89 (hero, 0)
// and 35.
void ChCliHeroDismiss(u32 hero);
// Dressed in the own composite's equipment here, then 89 (hero, value + 1)
// and 35.
void ChCliHeroDress(u32 hero, u32 value);

// Skills.
void ChCliRequest28(u32 agent, u32 slot);  // slot 0..7
void ChCliRequest40(u32 agent, u32 skill);
void ChCliRequest64(u32 slot);             // alive
void ChCliRequest93();
void ChCliRequest94(u32 skill);
// Instance 1, alive, a skill in the slot (0..7) whose recharge is over:
// records the use as pending and sends 43 (skill type 14) or 74; types 0
// and 17 send nothing.
void ChCliUseSkill(u32 user, u32 slot, u32 target, u32 value);
// Tests read skills from a table of their own; null restores ConstSkillGet.
void ChCliRequestSetSkillLookup(ConstSkillLookup get);

// Game view, effects, core actions and announcements.
void ChCliRequest36(u32 flag);
void ChCliRequest37(u32 agent, u32 value);
void ChCliRequest38(u32 agent, u32 skill);
void ChCliSendAnnounce(u32 kind, u32 agent);           // 39
void ChCliRequest42(u32 agent, u32 flag);              // instance 1, exists; stop
void ChCliRequest44();                                 // alive
void ChCliRequest45(u32 value);                        // exists
void ChCliRequest51(u32 value);
void ChCliRequest55(u32 agent);                        // alive; stop
void ChCliRequest61(u32 agent, u32 flag);              // alive; stop
void ChCliRequest70(u32 agent);
void ChCliRequest72(u32 value);
void ChCliRequest77(u32 agent);                        // alive; stop
void ChCliRequest85(u32 agent, u32 flag);              // alive; stop

// Items and weapons.
void ChCliRequest41(u32 agent, u32 item1, u32 item2);
void ChCliRequest48(u32 item);                         // instance 1; (item, 1)
void ChCliRequest48Value(u32 item, u32 value);         // instance 1
void ChCliDropBundle();                                // exists, holding a bundle
void ChCliUseItem(u32 item);                           // 52
void ChCliUseItemOn(u32 agent, u32 item);              // 53
void ChCliRequest54(u32 weaponSet);
void ChCliRequest67(u32 agent, u32 flag);              // alive; stop
void ChCliRequest83(u32 value1, u32 value2, u32 value3);
void ChCliRequest84(u32 agent, u32 value1, u32 value2, u32 value3);
void ChCliRequest86(u32 agent, u32 item);              // alive; stop

// NPC, guild and merchant services; all need alive.
void ChCliRequest56(u32 gold, u32 service, u32 count, const u32* services);  // count <= 4
void ChCliRequest57(u32 value, u32 kind, u32 amount);
void ChCliRequest58(u32 value, const char16_t* name, const char16_t* tag);
void ChCliRequest60(u32 value, const u32 design[7]);
void ChCliRequest63(u32 code);
// 78, or 81 with the quantity lists (one per entry, either may be null).
// When every quantity given is the item's current quantity the lists are
// dropped and 78 goes. More than CH_CLI_TRADE_MAX entries in a list are
// refused with a log line.
void ChCliTrade(u32 kind, u32 goldGiven, u32 countGiven, const u32* itemsGiven, const u32* quantitiesGiven,
                u32 goldReceived, u32 countReceived, const u32* itemsReceived, const u32* quantitiesReceived);
void ChCliRequest79(u32 kind);
void ChCliRequest80(u32 kind, u32 flag, u32 goldGiven, u32 countGiven, const u32* itemsGiven,
                    u32 goldReceived, u32 countReceived, const u32* itemsReceived);  // counts <= 16
void ChCliRequest82(u32 kind, const char16_t* name);
void ChCliRequest87(u32 value);

// Other requests.
void ChCliRequest47(u32 value, u32 count, const ChCliPoint* points);  // count <= 16
void ChCliRequest69(u32 agent, u32 value);
// Message 69: the agent's secondary profession changes to `profession` (0-10).
void ChCliSetSecondaryProfession(u32 agent, u32 profession);
void ChCliRequest71(u32 value);
void ChCliRequest73(u32 count, const u8* bytes);  // exists; count <= 256
void ChCliRequest76(const AgentPos& position);     // inside the map; alive
void ChCliRequest88(u32 value);
void ChCliRequest90(u32 value1, u32 value2);
void ChCliRequest91(u32 value);
void ChCliRequest92();
void ChCliRequest99(u32 value1, u32 value2);
void ChCliRequest101(const char16_t* name, u32 value);  // value 0..5

// Moving the controlled character (alive). The direction code follows the
// signs of the forward input a and the sideways input c; 65 goes when
// asked to, also after a refused move.
void ChCliMoveDirection(const float direction[2], float forward, float scale, float sideways, u32 send);
// Inside the map bounds: moves and sends 66, also after a refused move.
void ChCliMoveToPoint(const AgentPos& point);
// Sends 75 when the controlled agent moved 1 unit or more, or changed plane,
// since the last report.
void ChCliReportPosition();

// Control of the controlled character; no message.
void ChCliTurnControlled(float input);  // -1..1; alive
void ChCliSetControlledFacing(const float facing[2]);  // alive
void ChCliSetControlledKeepFacing(u32 flag);           // exists
