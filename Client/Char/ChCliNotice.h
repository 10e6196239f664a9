#pragma once
// The other character messages: the character summary, small values and
// lists the interface reads (requested files, key values, notices, named
// values, labelled entries, preference values), and the messages passed
// straight to the interface as game events.
//
// Server data: 49 while a summary exists, 50 and 51 without one and 122
// with bit 28 are logged and dropped; the lists stop at their bounds.
#include "Base/rtl/Types.h"

struct ChCliMsgOps;
struct ChCliSummary;

// Lists grown by the server, one entry a message.
constexpr u32 CH_CLI_NOTICE_LIST_MAX = 4096;

// Game events.
constexpr u32 NOTICE_EVENT_SUMMARY_CREATED = 0x1000002A;  // ChCliSummary
constexpr u32 NOTICE_EVENT_SUMMARY_NAME = 0x1000002B;     // ChCliSummary
constexpr u32 NOTICE_EVENT_SUMMARY_VALUES = 0x1000002C;   // ChCliSummary
constexpr u32 NOTICE_EVENT_VALUE_112 = 0x10000035;        // {value}
constexpr u32 NOTICE_EVENT_KEY_VALUE = 0x10000046;        // {key, value}
constexpr u32 NOTICE_EVENT_NOTICES = 0x10000150;          // NoticeListEvent
constexpr u32 NOTICE_EVENT_NAMED_VALUE = 0x10000145;      // NamedValueEvent
constexpr u32 NOTICE_EVENT_NAMED_CLEARED = 0x10000146;    // no payload
constexpr u32 NOTICE_EVENT_LABELLED = 0x10000153;         // LabelledEvent
constexpr u32 NOTICE_EVENT_LABELLED_FLAG = 0x10000154;    // {id}
constexpr u32 NOTICE_EVENT_LABELLED_TEXT = 0x10000155;    // {id}
constexpr u32 NOTICE_EVENT_PREFERENCE = 0x10000061;       // the value itself
constexpr u32 NOTICE_EVENT_PREFERENCE_A = 0x1000005E;     // {a}
constexpr u32 NOTICE_EVENT_CLEARED = 0x10000013;          // no payload
constexpr u32 NOTICE_EVENT_69 = 0x10000070;               // {a, b}
constexpr u32 NOTICE_EVENT_70 = 0x10000072;               // {a, b, agent}
constexpr u32 NOTICE_EVENT_71 = 0x10000073;               // {a, b, x, y, plane, 0}
constexpr u32 NOTICE_EVENT_RECORD_78 = 0x1000014E;        // NoticeRecord
constexpr u32 NOTICE_EVENT_RECORD_108 = 0x1000014F;       // NoticeRecord
constexpr u32 NOTICE_EVENT_RECORD_151 = 0x10000151;       // NoticeRecord151
constexpr u32 NOTICE_EVENT_107 = 0x10000034;              // {b, a x 0.2, a, 0}
constexpr u32 NOTICE_EVENT_HEROES = 0x100000B4;           // HeroListEvent
constexpr u32 NOTICE_EVENT_TIMED = 0x100000DE;            // TimedNoticeEvent
constexpr u32 NOTICE_EVENT_TIMED_END = 0x100000DF;        // {value}
constexpr u32 NOTICE_EVENT_126 = 0x100000A0;              // ChCliTextEvent
constexpr u32 NOTICE_EVENT_AGENT_SKILL = 0x100000A2;      // {skill, agent, available}
constexpr u32 NOTICE_EVENT_KIND_0 = 0x10000040;           // {a, flags & 1, flags & 2}; kinds 1-5 follow
constexpr u32 NOTICE_EVENT_193 = 0x10000156;              // Event193
constexpr u32 NOTICE_EVENT_185 = 0x10000144;              // {0, 0, 1}
constexpr u32 NOTICE_EVENT_248 = 0x100000BA;              // {a, b}
constexpr u32 NOTICE_EVENT_254 = 0x1000006D;              // NameByteEvent

// Payload of four events: the value record starts with the word 4.
struct NoticeRecord {
    u32 zero;
    u32 present;
    const u32* values;  // null when absent
};
struct NoticeRecord151 {
    NoticeRecord record;
    u32 b;
    u32 a;
};
struct NoticeListEvent {
    const char16_t* text;
    u32 count;
    const struct ChCliNotice* notices;
    u32 kind;
};
struct NamedValueEvent {
    const char16_t* text;
    u32 value;
};
struct LabelledEvent {
    u32 id;
    const char16_t* text;
    u32 flags;
};
struct HeroListEvent {
    u32 kind;
    u32 count;
    const struct HeroData* heroes;
};
struct TimedNoticeEvent {
    u32 a;
    const char16_t* text;
    u32 c;
    u32 milliseconds;  // b x 1000 + 500
    u32 d;
};
struct Event193 {
    u32 a;
    const char16_t* text1;
    u32 b;
    const char16_t* text2;
    u32 c;
};
struct NameByteEvent {
    const char16_t* name;
    u32 value;
};

struct ChCliNamedValueOut {
    const char16_t* text;
    u32 value;
};
struct ChCliLabelledOut {
    const char16_t* text;
    u32 flags;
};

// Accessors for the interface.
const ChCliSummary* ChCliGetContextHead();
u32 ChCliGetValue112();
u32 ChCliGetValue124();
u32 ChCliFindKeyValue(u32 key);
// The value the server last set for an agent (the key-value list keyed by
// agent id); 0 when none.
u32 ChCliGetAgentValue(u32 agent);
u32 ChCliNextNamedValue(u32* cursor, ChCliNamedValueOut* out);
u32 ChCliNextLabelledEntry(u32* cursor);  // 0xFFFFFFFF at the end
// 0 (and an empty text) for an id not in the table.
u32 ChCliGetLabelledEntry(u32 id, ChCliLabelledOut* out);

// The handlers into the character message table.
void ChCliNoticeApplyOps(ChCliMsgOps* ops);
