#pragma once
// The character client's handler operations: one per server message of the
// character set (132/216, 217/250 and 227/228 share one; so do 115/116,
// 160/161 and 163/164). The receive handlers of CharMsgRecv.cpp turn each
// decoded record into the operation's arguments and call it through the
// installed table.
//
// Everything here is server data. The operations log and drop what they
// cannot use (unknown agents, ids beyond a table, out-of-range values, lists
// that do not match); none of them ends the process on a server value, and
// none refuses a message: the connection stays.
//
// Arguments: scalars as 32-bit values, strings by address (terminated,
// valid during the call), an array as its element count and the address of
// its elements, a position as an AgentPos {x, y, plane, null} by address.
#include "Base/rtl/RtlMath.h"
#include "Base/rtl/Types.h"
#include "Client/Char/ChCliTypes.h"
#include "Engine/Services/AgentPos.h"

struct ChCliMsgOps {
    // Attributes
    void (*attribConfirm)(u32 agent, u32 changeId);
    void (*attribCreate)(u32 agent, u32 points, u32 secondPoints);
    void (*attribSetPoints)(u32 agent, u32 points);
    void (*attribSetSecondPoints)(u32 agent, u32 secondPoints);
    // m attributes: ids[0..m), ranks[0..m), values[0..m).
    void (*attribSetAll)(u32 agent, u32 m, const u32* ids, const u32* ranks, const u32* values);
    void (*attribSetOne)(u32 agent, u32 attribute, u32 rank, u32 value);

    // Effects on agents
    void (*buffSourceAdd)(u32 target, u32 source, u32 skill, u32 value, u32 effectId);
    void (*buffSourceRemove)(u32 agent, u32 effectId);
    void (*buffTargetAdd)(u32 agent, u32 source, u32 skill, u32 value, u32 effectId);
    void (*buffTargetAddTimed)(u32 agent, u32 skill, u32 value, u32 effectId, u32 duration);
    void (*buffTargetExtendTimed)(u32 agent, u32 value, u32 effectId, u32 duration);
    void (*buffTargetRemove)(u32 agent, u32 effectId);

    // Skills and skill bars
    void (*skillBarSetSlotFlag)(u32 agent, u32 slot, u32 flag);
    void (*skillBarSetSlotFlags)(u32 agent, u32 flags);
    void (*skillActivationBegin)(u32 agent, u32 skill, u32 copy);
    void (*skillActivationEnd)(u32 agent);
    void (*skillChargeGain)(u32 agent, u32 value);
    void (*skillChargeClear)(u32 agent);
    void (*skillChargeSet)(u32 agent, u32 skill, u32 copy, u32 charge);
    void (*skillChargeUse)(u32 agent, u32 skill, u32 copy);
    void (*skillUnlockedAssign)(u32 bytes, const u32* bits);
    void (*skillAvailableReplace)(u32 newSkill, u32 oldSkill, u32 oldCopy);
    void (*skillBarSetSlot)(u32 agent, u32 slot, u32 skill, u32 copy);
    // The copies are read for the skills' count.
    void (*skillBarSet)(u32 agent, u32 count, const u32* skills, const u32* copies, u32 flag);
    void (*skillAvailableAssign)(u32 count, const u32* bits);
    void (*skillAvailableAdd)(u32 skill, u32 copies);
    void (*skillAvailableSetCount)(u32 skill, u32 copies);
    void (*skillAvailableRemove)(u32 skill);
    void (*skillPendingRemove)(u32 agent, u32 skill, u32 copy);
    void (*skillPendingAdd)(u32 agent, u32 skill, u32 copy);
    void (*skillRechargeStart)(u32 agent, u32 skill, u32 copy, u32 seconds);
    void (*skillRechargeEnd)(u32 agent, u32 skill, u32 copy);
    void (*skillRechargeDisable)(u32 agent, u32 skill, u32 copy);
    // Total seconds as an integer, the remaining ones as float bits.
    void (*skillRechargeResume)(u32 agent, u32 skill, u32 copy, u32 total, u32 remaining);

    // Heroes and pets
    void (*heroPetSetAiMode)(u32 agent, u32 aiMode);
    void (*heroPetSetTarget)(u32 agent, u32 target);
    void (*commandMoveToPoint)(u32 agent, const AgentPos* point);
    void (*heroActivate)(u32 hero, u32 agent, u32 inventory, u32 aiMode);
    // The short form passes appearance mode 0, zeros and no name.
    void (*heroDataAdd)(u32 hero, u32 level, u32 primary, u32 secondary, u32 value1, u32 value2, u32 flag,
                        u32 disabled, u32 appearanceMode, const u32* appearance, const u32* colours,
                        const char16_t* name);
    void (*heroDeactivate)(u32 agent);
    void (*heroDisable)(u32 hero);
    void (*heroEnable)(u32 hero);
    void (*heroSetValue2)(u32 hero, u32 value2);
    void (*petAdd)(u32 owner, u32 pet, const char16_t* name, u32 value1, u32 value2, u32 aiMode);
    void (*petRemove)(u32 owner);
    void (*petRename)(u32 owner, const char16_t* name);

    // Professions
    void (*professionSecondaryBits)(u32 agent, u32 bits);
    void (*professionSet)(u32 agent, u32 primary, u32 secondary, u32 flag);

    // Morale, observer and scores
    void (*moraleSet)(u32 agent, u32 value);
    void (*observerFocusAgent)(u32 agent, u32 flag);
    void (*observerFocusMarker)(u32 marker, u32 flag);
    void (*scoreWords)(u32 count, const u32* words);
    void (*scoreReset)(u32 value1, u32 value2);
    void (*scoreAppend)(u32 value1, u32 value2);

    // Players, NPCs and names
    void (*partyPlayerAgent)(u32 player, u32 agent);
    void (*agentLeft)(u32 agent);
    void (*npcRecord)(u32 npc, const ChCliCharRecord* record, const char16_t* name);
    void (*npcComposite)(u32 npc, u32 count, const u32* ids);  // ids: room for 8
    void (*playerName)(u32 player, const char16_t* name);
    void (*playerRecord)(u32 player, u32 agent, const ChCliCharRecord* record, const char16_t* name);
    void (*playerCleared)(u32 player);
    void (*agentListed)(u32 agent);
    void (*agentPackedWord)(u32 agent, u32 value);
    void (*agentCustomName)(u32 agent, const char16_t* name);
    void (*agentProfessions)(u32 agent, u32 primary, u32 secondary);
    void (*npcAgent)(u32 agent, u32 allegiance, u32 npcCharId);
    void (*agentCharacterOverride)(u32 agent, u32 npc);
    void (*ownName)(const char16_t* name);
    void (*playerGroup)(u32 player, u32 groupValue);
    void (*playerLeader)(u32 player, u32 leader);
    void (*ownAllegiance)(u32 allegiance);
    void (*playerValue245)(u32 player, u32 value);

    // Texts, chat lines and dialogue
    void (*textShow)(const char16_t* text);
    void (*textShowCoded)(const char16_t* code, const char16_t* text, u32 flag, u32 value);
    void (*textFragment)(const char16_t* fragment);
    void (*chatFromPlayer)(u32 player, u32 channel);
    void (*chatFromAgent)(u32 agent, const char16_t* code, u32 channel);
    void (*chatFromName)(const char16_t* sender, const char16_t* code, u32 channel);
    void (*chatFromPlayer2)(u32 player, u32 channel);
    void (*choiceFragment)(const char16_t* fragment);
    void (*agentChosen)(u32 agent);
    void (*listAAppend)(u32 count, const u32* values);
    void (*listAHandOver)(u32 kind);
    void (*listsHandOver)(u32 kind);
    void (*agentSpeech)(u32 agent, const char16_t* name, const char16_t* text, u32 flag);
    void (*agentText)(u32 agent, const char16_t* text);
    void (*speakerEvent)(u32 kind, u32 value);
    void (*speaker)(u32 agent);
    void (*speakerText)(u32 kind, const char16_t* text);
    void (*dialogueValue)(u32 kind, u32 value);
    void (*speakerValues)(u32 kind, u32 value, u32 count, const u32* values);  // values: room for 16
    void (*speakerPair)(u32 kind, u32 value1, u32 value2);
    void (*speakerByte)(u32 kind, u32 value);
    void (*speakerListA)(u32 kind, u32 value);
    void (*speakerPairs)(u32 kind);
    void (*dialogueKind)(u32 kind);
    void (*speakerTriple)(u32 kind, u32 value1, u32 value2, u32 value3);
    void (*dialoguePair)(u32 value1, u32 value2);
    void (*listsHandOverBoth)();
    void (*dialogueSignal)();
    void (*listBAppend)(u32 count, const u32* values);
    void (*listAppendBySelector)(u32 toListB, u32 count, const u32* values);
    void (*listsHandOverKind)(u32 kind);

    // Quests, map markers and reported positions
    void (*questAdd)(u32 quest, const AgentPos* marker, u32 map, u32 flags, const char16_t* text1,
                     const char16_t* text2, const char16_t* text3, u32 value);
    void (*questCompleted)(u32 quest);
    void (*questCompletedBits)(u32 bytes, const u32* bits);
    void (*questTexts)(u32 quest, const char16_t* text1, const char16_t* text2);
    void (*questMarker)(u32 quest, const AgentPos* marker, u32 map);
    void (*questAddUnmarked)(u32 quest, u32 flags, const char16_t* text1, const char16_t* text2,
                             const char16_t* text3, u32 value);
    void (*questMarkerMoved)(u32 quest, const AgentPos* marker, u32 map);
    void (*questRemoved)(u32 quest);
    void (*questSetActive)(u32 quest, const AgentPos* marker, u32 map);
    void (*questText2)(u32 quest, const char16_t* text);
    void (*reportedPosition)(const AgentPos* position);
    void (*markerSet)(u32 marker, const AgentPos* position, u32 kind, u32 value1, u32 value2, const char16_t* label);
    void (*markerRemoved)(u32 marker);
    void (*markerKind)(u32 marker, u32 kind);
    void (*markerValue)(u32 marker, u32 value);
    void (*playerPoints)(u32 player, u32 value, u32 count, const ChCliPoint* points);
    void (*point)(ChCliPoint point, u32 value);

    // Progress counters, flags and map state
    void (*exploredData)(u32 count, const u32* words);
    void (*exploredBegin)(ChCliPair size, u32 byteSize);
    void (*exploredReveal)(ChCliPair cell);
    void (*mapBitsAssign)(u32 bytes1, const u32* bits1, u32 bytes2, const u32* bits2, u32 bytes3,
                          const u32* bits3, u32 bytes4, const u32* bits4, u32 bytes5, const u32* bits5);
    void (*mapBitChange)(u32 map, u32 flags);
    void (*mapBitSet)(u32 map, u32 flag);
    void (*counters)(const u32* counters);  // 15
    void (*counter235)(u32 value);
    void (*counter236)(u32 value);
    void (*counter237)(u32 value);
    void (*counter238)(u32 value);
    void (*counterAdd)(u32 counter, u32 delta);
    void (*charFlags)(u32 bits, u32 mask);
    void (*titledValue)(u32 number, ChCliPair values, const char16_t* code);
    void (*slotValue)(u32 slot, u32 value);
    void (*slotSet)(u32 slot, const u32* values, const char16_t* code1, const char16_t* code2);  // 8 values
    void (*bitArray251)(u32 bytes, const u32* words);
    void (*bitArray251Set)(u32 bit, u32 value1, u32 value2);
    void (*pair253)(u32 value1, u32 value2);

    // Agent events and agent-view messages
    void (*agentEvent54)(u32 agent, u32 value1, u32 value2);
    void (*agentByte72)(u32 agent, u32 value);
    void (*ownAgentEvent92)(u32 agent, u32 target, u32 value);
    // Five 32-bit, five 16-bit and five 8-bit values, each widened to 32 bits.
    void (*targetInfo)(u32 id, u32 value1, u32 value2, const u32* values3, const u32* values8,
                       const u32* values13);
    void (*agentViewEvent136)(u32 id);
    void (*agentViewEvent137)(u32 id, const Vec3* position, const Vec2* direction);
    void (*agentStateValues)(u32 agent, u32 value1, u32 value2);
    // Messages 160 and 163 pass other = 0; the float form carries float bits.
    void (*agentEventInt)(u32 kind, u32 agent, u32 other, u32 value);
    void (*agentViewEvent162)(const AgentPos* position, u32 agent, u32 value1, u32 value2, u32 value3);
    void (*agentEventFloat)(u32 kind, u32 agent, u32 other, u32 value);
    void (*agentViewEvent165)(u32 agent, const AgentPos* position, u32 value1, u32 value2, u32 value3,
                              u32 flag);
    void (*agentViewEvent168)(u32 agent, u32 value1, u32 value2);
    void (*soundAtPosition)(const AgentPos* position, u32 soundFile);
    void (*agentViewFile)(u32 agent, u32 fileId);
    void (*agentViewEvent191)(u32 agent);
    void (*agentStateValue241)(u32 agent, u32 value);
    void (*agentStateValue242)(u32 agent, u32 value);

    // Held items
    void (*heldItemsHands)(u32 agent, const u32* items);  // slots 0 and 1
    void (*heldItemsAll)(u32 agent, const u32* items);    // slots 0 to 8
    void (*heldItemSet)(u32 agent, u32 slot, u32 item);

    // Other handlers
    void (*summaryCreate)(const char16_t* name, u32 value1, u32 value2, u32 value3, u32 value4, u32 value5, u32 value6);
    void (*summaryName)(const char16_t* name);
    void (*summaryValues)(u32 value1, u32 value2, u32 value3, u32 value4, u32 value5, u32 value6);
    void (*event69)(u32 value1, u32 value2);
    void (*event70)(u32 agent, u32 value1, u32 value2);
    void (*event71)(const AgentPos* position, u32 value1, u32 value2);
    void (*noticeRecord78)(u32 value1, u32 value2, u32 value3);
    void (*presentationFlags)(u32 flags);
    void (*fileRequest)(u32 fileId);
    void (*event107)(u32 value1, u32 value2);
    void (*noticeRecord108)(u32 value1, u32 value2, u32 value3);
    void (*value112)(u32 value);
    void (*heroList)(u32 kind, u32 count, const HeroData* heroes);
    void (*timedNotice)(u32 flags, const char16_t* code, u32 seconds, u32 value1, u32 value2);
    void (*timedNoticeEnd)(u32 flags);
    void (*value124)(u32 value);
    void (*value125)(u32 value);
    void (*textEvent126)(const ChCliTextEvent* event);
    void (*agentSkill)(u32 agent, u32 skill);
    void (*agentKindEvent)(const ChCliAgentKindEvent* event);
    void (*keyValueAdd)(u32 agent, u32 value);
    void (*noticeRecord151)(u32 flags1, u32 flags2, u32 value1, u32 value2, u32 value3);
    void (*noticeListHandOver)(u32 kind, const char16_t* text);
    void (*noticeAppend)(u32 kind, u32 value1, u32 value2, u32 value3);
    void (*namedValuesClear)();
    void (*event185)();
    void (*namedValueAdd)(const char16_t* text, u32 value);
    void (*namedValuesFree)();
    void (*labelledEntryInsert)(u32 entry, u32 flags, const char16_t* text);
    void (*labelledEntryFlag)(u32 entry);
    void (*labelledEntryText)(u32 entry, const char16_t* text);
    void (*event193)(u32 value1, const char16_t* text1, u32 value2, const char16_t* text2, u32 value3);
    void (*preferenceValues)(u32 agent, u32 value);
    void (*event248)(u32 value1, u32 value2);
    void (*event254)(const char16_t* name, u32 flag);

    // Handed on by the forwarding code itself
    void (*serverPreferences)(u32 count, const u8* bytes);
    void (*removeAgentRecords)(u32 agent);
};

// The table the receive handlers call; null installs the default.
void ChCliMsgSetOps(const ChCliMsgOps* ops);
const ChCliMsgOps* ChCliMsgGetOps();

// Operations that only write one trace line per call: the default until
// the operations land, and the seam the dispatch tests read.
const ChCliMsgOps* ChCliMsgTraceOps();

// A trace line is the operation's name and its arguments, space-separated:
// numbers in decimal, floats as %.9g, strings quoted with printable ASCII
// kept and every other UTF-16 unit as \uXXXX, an array as its count and
// [elements], a record or position as {words}. Null stops the tracing.
using ChCliTraceSink = void (*)(void* user, const char* line);
void ChCliMsgSetTraceSink(ChCliTraceSink sink, void* user);
