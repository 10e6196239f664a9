#pragma once
// The game view's handling of the events about agents and their overhead
// items, the camera and cinematics, screen effects, heroes, chat notices,
// hints, preferences and the windows they open.
#include "Base/rtl/Types.h"
#include "Engine/Frame/Fr.h"
#include "Text/TextCoded.h"

// Overhead items, the camera and cinematics. Several senders hand the value
// itself as wparam ("value"); the others point wparam at their record.
enum : u32 {
    GM_EVENT_AGENT_CREATED = 0x10000007,   // value: agent
    GM_EVENT_AGENT_REMOVED = 0x10000008,   // value: agent
    GM_EVENT_AGENT_STATE = 0x10000009,
    GM_EVENT_NPC_SPEECH = 0x1000000c,      // GmSpeechEvent
    GM_EVENT_FLOAT_TEXT = 0x1000000d,      // AvOverheadText
    GM_EVENT_FLOAT_TEXT_END = 0x1000000e,  // {id}
    GM_EVENT_FLOAT_NUMBER = 0x1000000f,
    GM_EVENT_FLOAT_NUMBER_END = 0x10000010,
    GM_EVENT_FLOAT_MODEL = 0x10000011,
    GM_EVENT_FLOAT_MODEL_END = 0x10000012,
    GM_EVENT_BUBBLE = 0x10000017,          // GmBubbleEvent
    GM_EVENT_BUBBLE_END = 0x10000018,      // {agent}
    GM_EVENT_PLATE = 0x10000019,           // AvLabelEvent, read as AtNameRecord
    GM_EVENT_PLATE_END = 0x1000001a,       // value: agent
    GM_EVENT_PLATE_UPDATE = 0x1000001b,    // AvLabelEvent, forwarded as 0x1000001c
    GM_EVENT_OVERLAY = 0x1000001f,         // record
    GM_EVENT_SELECTION = 0x10000020,       // {agent, hover flag}
    GM_EVENT_CONTROLLED = 0x10000021,      // {player}
    GM_EVENT_FOCUS_AGENT = 0x10000022,     // value: agent
    GM_EVENT_PLAYER_GROUP = 0x10000048,    // value: player
    GM_EVENT_CHAT_AGENT = 0x1000007f,      // GmChatAgentEvent
    GM_EVENT_CHAT_PLAYER = 0x10000081,     // GmChatPlayerEvent
    GM_EVENT_CAMERA_VIEW = 0x1000006e,     // GmCameraViewEvent
    GM_EVENT_FOCUS_MARKER = 0x1000006f,    // {marker, ...}
    GM_EVENT_SHAKE = 0x10000070,           // {amplitude, seconds} (float bits)
    GM_EVENT_SHAKE_SMOOTH = 0x10000071,    // {amplitude, period, seconds}
    GM_EVENT_SHAKE_AGENT = 0x10000072,     // {amplitude, seconds, agent}
    GM_EVENT_SHAKE_POINT = 0x10000073,     // {amplitude, seconds, x, y}
    GM_EVENT_CINEMATIC_BEGUN = 0x10000075,
    GM_EVENT_CINEMATIC_ENDED = 0x10000079,
    GM_EVENT_ORBIT_ON = 0x1000008a,
    GM_EVENT_ORBIT_OFF = 0x1000008b,
    GM_EVENT_COMPLETED_FIRST = 0x1000014e,  // to 0x10000152: record
    GM_EVENT_COMPLETED_LAST = 0x10000152,
    GM_EVENT_EFFECT_ADDED = 0x10000055,    // GmEffectEvent
    GM_EVENT_EFFECT_REMOVED = 0x10000057,  // value: effect instance
    GM_EVENT_SCREEN_EFFECT = 0x10000034,   // {kind, intensity (float)}
    GM_EVENT_NOTICE_LABEL = 0x10000029,    // GmNoticeLabel
};

// Chat notices, hints, windows and the others.
enum : u32 {
    GM_EVENT_FEATURE_COUNT = 0x10000001,  // {feature index}
    GM_EVENT_HERO_ACTIVATED = 0x10000038,  // {hero, agent, ...}
    GM_EVENT_HERO_MODE = 0x1000003a,       // {hero, agent, w2, kind}
    GM_EVENT_GUILD_RECORD = 0x100000d2,    // value: const GuCliInvite*
    GM_EVENT_QUEST_ADDED = 0x10000147,     // {id, ...}
    GM_EVENT_NOTIFY_TEXT = 0x1000009f,     // wparam: the coded text
    GM_EVENT_CHAT_LINE = 0x1000007e,       // GmChatLineEvent
    GM_EVENT_HINT = 0x100000de,            // GmHintEvent
    GM_EVENT_HINT_END = 0x100000df,        // {hint id}
    GM_EVENT_ANNOUNCEMENT = 0x10000028,     // value: the markup text
    GM_EVENT_INV_ACCOUNT = 0x10000040,
    GM_EVENT_AUTO_TOURN = 0x10000041,
    GM_EVENT_FEATS = 0x10000042,
    GM_EVENT_HAIR_STYLE = 0x10000043,
    GM_EVENT_MERCENARIES = 0x10000044,
    GM_EVENT_BROADCAST_17C = 0x10000045,
    GM_EVENT_STOPPED = 0x1000004f,
    GM_EVENT_SKILL_CAPTURE = 0x10000052,
    GM_EVENT_PROGRESS = 0x10000066,         // value: the counter index
    GM_EVENT_VOTE = 0x1000006d,             // {w0, w1}
    GM_EVENT_CREDITS = 0x10000096,          // {value}
    GM_EVENT_CREDITS_DIALOG = 0x10000169,
    GM_EVENT_SCORE_SUMMARY = 0x10000156,
    GM_EVENT_AUTO_TOURN_TOGGLE = 0x10000168,
    GM_EVENT_AUTO_TOURN_RECORD = 0x10000185,
    GM_EVENT_DECK_BUILDER = 0x1000018b,     // {value}
    GM_EVENT_HAIR_STYLE_2 = 0x10000191,
    GM_EVENT_HELP_GUIDE = 0x10000194,
    GM_EVENT_NPC_DIALOG = 0x100000a3,       // GmNpcDialogEvent
    GM_EVENT_SKILL_PLACE = 0x100000a2,      // {w0, agent, ...}
    GM_EVENT_DISTRICT = 0x100000c2,         // value
    GM_EVENT_LABEL_RELEASE = 0x100000c8,
    GM_EVENT_LABEL_RELEASE_2 = 0x100000c9,
    GM_EVENT_COMMANDER_CLOSE = 0x10000195,  // {hero}
    GM_EVENT_COMMANDER_OPEN = 0x10000196,   // {hero}
    GM_EVENT_COMMANDER_TOGGLE = 0x10000197, // {hero}
    GM_EVENT_ATTRIB_DROPPED = 0x1000002d,   // ChCliAttribEvent
    GM_EVENT_ATTRIB_ENTRY = 0x10000030,     // ChCliAttribEvent
    GM_EVENT_FRIEND = 0x10000088,           // FriendChangedEvent
    GM_EVENT_GUILD_MEMBER = 0x100000d7,     // GuCliMemberUpdateEvent
    GM_EVENT_PRIVATE_MESSAGE = 0x1000008f,  // {name}
    GM_EVENT_HOTKEYS = 0x10000089,
    GM_EVENT_PREFERENCE = 0x1000013d,       // {index, value}
    GM_EVENT_PLACEMENT = 0x1000013f,        // {placement index}
    GM_EVENT_GADGET_RECORD = 0x100000a1,
    GM_EVENT_BROADCAST_TOGGLE = 0x1000017c,
};

struct GmSpeechEvent {
    u32 agent;
    const char16_t* name;  // coded
    const char16_t* text;  // coded
    u32 secondWindow;
};
struct GmBubbleEvent {
    u32 agent;
    const char16_t* text;  // coded
};
struct GmChatAgentEvent {
    u32 kind;
    const TextWord* text;
    const char16_t* name;
    u32 agent;
    u32 suppress;
};
struct GmChatPlayerEvent {
    u32 kind;
    const TextWord* text;
    u32 player;
};
struct GmChatLineEvent {
    u32 channel;
    const TextWord* text;
};
struct GmCameraViewEvent {
    float* eye;
    float* lookAt;
    float* fov;
};
struct GmEffectRecord {
    u32 skill;
    u32 parameter;
    u32 instance;
};
struct GmEffectEvent {
    u32 agent;
    const GmEffectRecord* effect;
};
struct GmNoticeLabel {
    const char16_t* text;      // coded, null when empty
    const char16_t* subtitle;  // coded, null when empty
    u32 flag;
    float seconds;
    u32 colour;
};
struct GmHeroEvent {
    u32 hero;
    u32 agent;
    u32 w2;
    u32 kind;
};
struct GmHintEvent {
    u32 id;
    const char16_t* text;
    u32 w2;
    u32 milliseconds;
    u32 w4;
};
struct GmNpcDialogEvent {
    u32 w0;
    u32 agent;
    const char16_t* text;
};
// The screen-effect presets and the post-processing calls they make.
struct GmScreenPreset {
    float a, b, c, d, e, f;
    u8 tint[3];
};
constexpr u32 GM_SCREEN_PRESETS = 9;
extern const GmScreenPreset GmScreenPresets[GM_SCREEN_PRESETS];

constexpr u32 GM_VIEW_NOTICE_LABEL = 0;
constexpr u32 GM_VIEW_CREDITS = 2, GM_VIEW_CREDITS_DIALOG = 3;
constexpr u32 GM_VIEW_COMPLETION = 8, GM_VIEW_OVERLAY = 9;
constexpr u32 GM_VIEW_NPC_QUEUE_1 = 91, GM_VIEW_NPC_QUEUE_2 = 92;
constexpr u32 GM_VIEW_HINT_QUEUE = 94, GM_VIEW_NOTIFY_QUEUE = 95;
constexpr u32 GM_VIEW_DISTRICT = 75, GM_VIEW_FEATS = 29, GM_VIEW_TRADE_BUTTON = 111;
constexpr u32 GM_VIEW_ERROR_SOUND = 230194;
constexpr u32 GM_VIEW_ORBIT_ON_SOUND = 265625, GM_VIEW_ORBIT_OFF_SOUND = 265626;
constexpr float GM_VIEW_SHAKE_FALLOFF = 0.0032f;
constexpr u32 GM_VIEW_ERROR_CHANNEL = 7;
constexpr u32 GM_VIEW_HERO_CHANNEL = 11;
constexpr u32 GM_VIEW_MARKER_WHITE = 0xffffffffu, GM_VIEW_MARKER_OTHER = 0xff00ffffu;

// What these handlers reach outside the view. The defaults call the
// subsystems, or stand in for owners not built yet (named at the defaults).
struct GmViewEvents6Neighbours {
    // agents
    u32 (*playerOfAgent)(u32 agent);  // 0: not a player's character
    u32 (*playerAgent)(u32 player);   // 0: none
    u32 (*ownPlayer)();
    u32 (*agentLive)(u32 agent);
    u32 (*playerRecord)(u32 player, u32 out[2]);  // {player, party size}; 0: none
    u32 (*allegiance)(u32 agent);
    void (*agentPosition)(u32 agent, float out[3]);
    u32 (*focusAgent)();
    u32 (*target)();
    void (*examine)(u32 agent);
    // camera and walking
    void (*camAgentGone)(u32 agent);
    void (*camFocusAgent)(u32 agent);
    void (*camFocusMarker)(u32 marker);
    void (*camView)(float eye[3], float lookAt[3], float* fov);
    void (*camShake)(float amplitude, float seconds);
    void (*camShakeSmooth)(float amplitude, float period, float seconds);
    void (*camRequest)(u32 slot, i32 value);
    void (*camEffectAdded)(u32 skill, u32 parameter, u32 instance);
    void (*camEffectRemoved)(u32 instance);
    void (*camInvertY)(u32 on);
    void (*walkBegin)(u32 agent);
    void (*walkAutorunOff)();
    void (*walkStepNow)();
    void (*walkDoubleTap)(u32 on);
    void (*avFrameBegin)();
    void (*avFrameEnd)();
    void (*avSetting)(u32 index, u32 value);
    void (*secondFilter)();
    // labels
    void (*labelShow)(FrHandle view, const GmNoticeLabel* label);
    void (*labelRemoveAll)();
    // post-processing
    u32 (*ppReady)();
    void (*ppFadeIn)(float seconds);
    void (*ppFadeOut)(float seconds);
    void (*ppPair)(float amount, float scale);
    void (*ppTint)(const u8 colour[3], float amount, float saturation);
    void (*ppTriple)(float amount, float frequency, float speed);
    // chat notices and hero notices
    void (*postChat)(u32 channel, const TextWord* coded);
    void (*uiSound)(u32 fileId);
    u32 (*featureCount)(u32 feature);
    TextId (*featureText)(u32 feature);
    const TextWord* (*agentName)(u32 agent);  // coded; null: none
    const char16_t* (*heroCustomName)(u32 hero);  // null or empty: none
    u32 (*attribPoints)(u32 agent, u32* second);
    const TextWord* (*actionKeyName)(u32 action);  // coded
    u32 (*heroSkillsEmpty)(u32 agent);
    u32 (*heroHasRequiredItem)(u32 agent);
    const char16_t* (*questName)(u32 id);
    const char16_t* (*guildOwnName)();
    u32 (*progressValue)(u32 index);
    // windows and contexts
    u32 (*commanderSlot)(u32 hero, u32* slot);  // 0: no commander entry
    u32 (*heroAgent)(u32 hero);                 // 0: no hero data or no agent
    void (*skillListUpdate)(u32 w0, u32 w1);
    void (*personFirstText)(u32 list, const char16_t* text, const char16_t* name);
    void (*personSecondText)(u32 list, const char16_t* text, const char16_t* name);
    u32 (*developerFlag)();
    void (*startMenuIcons)(FrHandle view);
    void (*reregisterHotkeys)(FrHandle view);
    // classes of the children: overhead items, then those whose owners are
    // not built yet
    FrMsgProc bubbleProc;  // creation parameter: const AtMonologRecord*
    FrMsgProc plateProc;   // const AtNameRecord*
    FrMsgProc markerProc;  // const AtPartyRecord*
    FrMsgProc floatTextProc;  // const AtFloatRecord*
    FrMsgProc floatNumberProc;
    FrMsgProc floatModelProc;
    FrMsgProc overlayProc;
    FrMsgProc completionProc;
    FrMsgProc creditsProc;
    FrMsgProc scoreProc;
    FrMsgProc dialogueItemProc;
};
const GmViewEvents6Neighbours* GmViewEvents6DefaultNeighbours();
void GmViewEvents6SetNeighbours(const GmViewEvents6Neighbours* n);  // null: the defaults
const GmViewEvents6Neighbours* GmViewEvents6NeighboursInUse();

// Stands in for the overhead items and children not built yet: keeps its
// creation parameter's first word as its user value and draws nothing.
u32 GmViewItemStandInProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

void GmViewEvents6Begin(FrHandle view);
// 1 when the message was one of these handlers'; its result in *result.
u32 GmViewEvents6Message(const FrMessage* msg, FrParam wparam, FrParam lparam, u32* result);

// The party marker of player n (only where the map allows markers).
void GmViewPartyMarker(FrHandle view, u32 player);
// Applies preset `kind` at `intensity`; kinds above 8 are logged.
void GmViewScreenEffect(u32 kind, float intensity);
// The error line: a coded text on channel 7.
void GmViewErrorLine(FrHandle view, const TextWord* coded);
// The hero notices; `atCreation` adds the skill-bar and item notices.
void GmViewHeroNotices(u32 hero, u32 agent, u32 atCreation);
