#pragma once
// One sender per client message of the character set. A sender builds the
// message from its arguments and hands it to the game connection; it looks
// at no client state and refuses nothing: the request operations that call
// it decide what may go out. Names are cut to their field; the array bounds
// written below are obligations of the caller (fatal when broken), and so is
// a game connection (GcGameConn) to send on.
#include "Base/rtl/RtlMath.h"
#include "Base/rtl/Types.h"
#include "Client/Char/ChCliTypes.h"
#include "Engine/Services/AgentPos.h"

// Where the senders' messages go: the game connection, unless a sink is set
// (fuzz targets). The sink gets the message id first, then the argument
// slots. Null puts the connection back.
using CharSendSink = void (*)(const uintptr_t* slots, u32 count);
void CharSendSetSink(CharSendSink sink);
// True when there is somewhere to send: a game connection or a sink.
bool CharSendCanSend();

// Attributes
void CharSendAttribLower(u32 agent, u32 changeId, u32 attribute);  // 13
void CharSendAttribRaise(u32 agent, u32 changeId, u32 attribute);  // 15
// 16: the first 16 of each list.
void CharSendAttribSetRanks(u32 agent, u32 count, const u32* attributes, const u32* ranks);

// Skills and skill bars
void CharSendSkillBarSlot(u32 agent, u32 slot);                              // 28
void CharSendHeroSkillUse(u32 agent, u32 skill, u32 copy, u32 target);       // 32
void CharSendHeroSkillCancel(u32 agent, u32 skill, u32 copy);                // 33
void CharSendSkillMonitorRequest(u32 agent, u32 skill);                      // 40
void CharSendUseSkillType14(u32 skill, u32 copy, u32 target, u32 flag);      // 43
void CharSendSkillPlacement(u32 slot);                                       // 64
void CharSendUseSkill(u32 skill, u32 copy, u32 target, u32 flag);            // 74
void CharSendSkillCaptureRequest();                                          // 93
void CharSendSkillCapture(u32 skill);                                        // 94
void CharSendSkillBarPlace(u32 agent, u32 slot, u32 skill, u32 copy);        // 95
void CharSendSkillBarAssign(u32 agent, u32 count, const u32* skills);        // 96: the first 8
void CharSendSkillBarSwap(u32 agent, u32 skill1, u32 copy1, u32 skill2, u32 copy2);  // 97
void CharSendSkillBarMove(u32 agent, u32 skill, u32 copy, u32 slot);         // 98

// Quests
void CharSendQuestRequestLog(u32 quest);                   // 18
void CharSendQuestRequestChallenge(u32 quest);             // 19
void CharSendQuestActiveNone();                            // 20
void CharSendQuestActiveChoose(u32 quest, u32 noMarker);   // 22

// Heroes, pets and mercenaries; positions are x, y and plane of an AgentPos
void CharSendHeroAiMode(u32 agent, u32 aiMode);                  // 23
void CharSendHeroTarget(u32 agent, u32 target);                  // 24
void CharSendHeroCommand(u32 agent);                             // 25
void CharSendHeroFlag(u32 agent, const AgentPos* position);      // 30
void CharSendHeroFlagAll(const AgentPos* position);              // 31
void CharSendHeroAppearance(u32 hero, u32 appearance);           // 89

// Movement and positions
void CharSendMoveDirection(const AgentPos* position, Vec2 direction, u32 directionCode);  // 65
void CharSendMoveToPoint(const AgentPos* position);          // 66
void CharSendMovementState(u32 value1, u32 value2);          // 68
void CharSendReportPosition(const AgentPos* position);       // 75
void CharSendMapPositionRequest(const AgentPos* position);   // 76

// Items and weapons
void CharSendWeaponSet(u32 agent, u32 item1, u32 item2);                   // 41
void CharSendItemRequestView(u32 item, u32 flag);                          // 48
void CharSendDropBundle();                                                 // 50
void CharSendUseItem(u32 item);                                            // 52
void CharSendUseItemOn(u32 agent, u32 item);                               // 53
void CharSendWeaponSetChoose(u32 weaponSet);                               // 54
void CharSendCoreAction67(u32 agent, u32 flag);                            // 67
void CharSendItemRequest(u32 value1, u32 value2, u32 value3);              // 83
void CharSendItemRequestOn(u32 agent, u32 value1, u32 value2, u32 value3); // 84
void CharSendItemRequestViewOn(u32 agent, u32 item);                       // 86

// Effects
void CharSendEffectRequestAgent(u32 agent, u32 value);  // 37
void CharSendSkillRequestAgent(u32 agent, u32 skill);   // 38
void CharSendEffectRequest(u32 value);                  // 45

// Game view, core actions and announcements
void CharSendViewRequestFlag(u32 flag);            // 36
void CharSendAnnounce(u32 kind, u32 agent);        // 39
void CharSendCoreAction42(u32 agent, u32 flag);    // 42
void CharSendViewRequestAlive();                   // 44
void CharSendViewRequestValue(u32 value);          // 51
void CharSendCoreActionStop(u32 agent);            // 55
void CharSendCoreAction61(u32 agent, u32 flag);    // 61
void CharSendViewRequestAgent(u32 agent);          // 70
void CharSendViewRequestValue72(u32 value);        // 72
void CharSendViewRequestAgent77(u32 agent);        // 77
void CharSendCoreAction85(u32 agent, u32 flag);    // 85

// NPC, guild and merchant services
void CharSendGuildService(u32 gold, u32 service, u32 count, const u32* services);  // 56: count <= 4
void CharSendGuildFaction(u32 value, u32 kind, u32 amount);                        // 57
// 58: the name cut to 31 characters, the tag to 5.
void CharSendGuildRegister(u32 value, const char16_t* name, const char16_t* tag);
void CharSendGuildTabard(u32 value, const u32 design[7]);                          // 60
void CharSendNpcServiceChoice(u32 code);                                           // 63
// 78, or 81 when either flag list is given (one value per entry; its low byte
// is sent, 1 for each entry of a list without flags). Counts <= 16.
void CharSendTrade(u32 kind, u32 goldGiven, u32 countGiven, const u32* itemsGiven, const u32* flagsGiven,
                   u32 goldReceived, u32 countReceived, const u32* itemsReceived, const u32* flagsReceived);
void CharSendTraderRequest(u32 kind);  // 79
// 80: the flag sent as 0 or 1. Counts <= 16.
void CharSendTraderQuote(u32 kind, u32 flag, u32 goldGiven, u32 countGiven, const u32* itemsGiven,
                         u32 goldReceived, u32 countReceived, const u32* itemsReceived);
void CharSendAccountNameRequest(u32 kind, const char16_t* name);  // 82: cut to 121 characters
void CharSendNpcRequest(u32 value);                               // 87

// Other requests
void CharSendHeroRequestParty(u32 hero);                                  // 34
void CharSendHeroRequest(u32 hero);                                       // 35
// 47: each point as (x AND 0xFFFF) OR (y << 16); count <= 16.
void CharSendCompassDraw(u32 value, u32 count, const ChCliPoint* points);
void CharSendDeckRequest(u32 agent, u32 value);                           // 69
void CharSendPanelRequest(u32 value);                                     // 71
void CharSendCharPreferences(u32 count, const u8* bytes);                 // 73: count <= 256
void CharSendHairStyle(u32 value);                                        // 88
void CharSendInventoryRequest(u32 value1, u32 value2);                    // 90
void CharSendTitleChoose(u32 value);                                      // 91
void CharSendTitleRequest();                                              // 92
void CharSendCharCreateRequest(u32 value1, u32 value2);                   // 99
void CharSendVote(const char16_t* name, u32 value);                       // 101: cut to 31 characters
