#pragma once
// The own character's standing values: fifteen progress counters with a
// deferred notice of what changed, counters 235-238, the flag word, five
// bit arrays by map id, the explored-area bitmap (received as bands of run
// lengths), the slot table, titled values, bit array 251 and pair 253.
//
// Server data: a counter index above 14, explored data after it is complete,
// an explored width that is not a multiple of 32 or a side beyond
// CH_CLI_EXPLORED_SIDE_MAX, a reveal outside the bitmap, and slot or titled
// numbers from their limits on are logged and dropped.
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"
#include "Text/TextCoded.h"

struct ChCliMsgOps;
struct ChCliSlotEntry;
struct ChCliTitledValue;

// The largest explored area a map gives, cells a side; its band stream is
// at most a byte per cell plus the band heads (CH_CLI_EXPLORED_BYTES_MAX).
constexpr u32 CH_CLI_EXPLORED_SIDE_MAX = 4096;
constexpr u64 CH_CLI_EXPLORED_BYTES_MAX =
    u64(CH_CLI_EXPLORED_SIDE_MAX) * CH_CLI_EXPLORED_SIDE_MAX + 3 * (CH_CLI_EXPLORED_SIDE_MAX / 16);
// Slot and titled-value numbers index their tables.
constexpr u32 CH_CLI_SLOT_LIMIT = 1024;
constexpr u32 CH_CLI_TITLED_LIMIT = 1024;
// The progress counter whose gains post a chat line, and its channel.
constexpr u32 CH_CLI_PROGRESS_CHAT_COUNTER = 9;
constexpr u32 CH_CLI_PROGRESS_CHAT_CHANNEL = 10;
constexpr TextId CH_CLI_PROGRESS_CHAT_TEXT = 84410;

// Game events.
constexpr u32 PROGRESS_EVENT_SLOT = 0x10000065;      // the slot number itself
constexpr u32 PROGRESS_EVENT_COUNTER = 0x10000066;   // the counter index itself
constexpr u32 PROGRESS_EVENT_COUNTER_235 = 0x10000067;  // ... 0x1000006A for 238; no payload
constexpr u32 PROGRESS_EVENT_FLAGS = 0x1000006B;     // {mask, new flags}
constexpr u32 PROGRESS_EVENT_PAIR_253 = 0x1000006C;  // {a, b}
constexpr u32 PROGRESS_EVENT_EXPLORED = 0x1000008D;  // no payload
constexpr u32 PROGRESS_EVENT_MAP_BIT_5 = 0x100000BF;  // {map id, byte}
constexpr u32 PROGRESS_EVENT_MAP_FLAGS = 0x100000C4;  // no payload
constexpr u32 PROGRESS_EVENT_BIT_251 = 0x10000152;   // ProgressNotice

struct ProgressNotice {
    u32 zero;
    u32 one;
    const u32* values;  // {4, a, 0, b}
};

// Accessors for the interface. Out-of-range arguments (a caller's fault)
// answer 0 or an empty value with a log line.
u32 ChCliGetProgressValue(u32 index);
u32 ChCliGetCounter235();
u32 ChCliGetCounter236();
u32 ChCliGetCounter237();
u32 ChCliGetCounter238();
u32 ChCliGetCharacterFlags();
u32 ChCliGetCharacterFlag(u32 bit);
u32 ChCliGetMapFlags12(u32 map);
u32 ChCliGetMapFlags34(u32 map);
const BitArray& ChCliGetMapFlagArray(u32 array);  // 1..5
void ChCliGetExploredSize(u32* width, u32* height);
const TArray<u32>& ChCliGetExploredBits();
u32 ChCliNextUsedSlot(u32* cursor);  // 0xFFFFFFFF at the end
const ChCliSlotEntry* ChCliGetSlotEntry(u32 slot);
const char16_t* ChCliGetSlotText1(u32 slot);
const char16_t* ChCliGetSlotText2(u32 slot);
u32 ChCliGetSlotState(u32 slot);
const ChCliTitledValue* ChCliGetTitledEntry(u32 number);
// Coded strings in the text system's per-thread buffers.
const TextWord* ChCliGetTitledText(u32 number, u32 formFlag, u32 compose);
const TextWord* ChCliFormatTitleValue(u32 a, u32 b);
const BitArray& ChCliGetBitArray251();
u32 ChCliGetPairA();
u32 ChCliGetPairB();

// The band decoder: the explored bitmap of width x height cells from the
// band stream. Width must be a multiple of 32; false (and `bits` empty)
// otherwise. Streams that end early leave the rest unexplored.
bool ChCliDecodeExplored(u32 width, u32 height, const u8* data, u32 size, TArray<u32>* bits);

// The progress handlers into the character message table.
void ChCliProgressApplyOps(ChCliMsgOps* ops);
