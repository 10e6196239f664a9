// Progress counters, character flags, map flags, the explored-area bitmap,
// slots, titled values, bit array 251 and pair 253.
#include "Client/Char/ChCliProgress.h"

#include <algorithm>
#include <cstring>

#include "Base/rtl/Log.h"
#include "Client/Char/ChCliAgent.h"
#include "Client/Char/ChCliContext.h"
#include "Client/Char/ChCliMsgOps.h"
#include "Client/Char/ChCliSeam.h"

namespace {

// Limit handed to SetCut for both slot texts and for the text of a titled value.
constexpr u32 kCodedChars = 8;

ChCliContext* C() {
    return ChCliContextGet();
}

void Broadcast(u32 id, uintptr_t first) {
    ChCliSeam().broadcast(id, first);
}
// Callers pass the address of a local array or struct, which is gone once the handler returns, so
// a listener must copy what it wants to keep.
void BroadcastRecord(u32 id, const void* payload) {
    Broadcast(id, reinterpret_cast<uintptr_t>(payload));
}

// ---------------------------------------------------------------------------
// Counters

void Counters(const u32* values) {
    for (u32 i = 0; i < CH_CLI_PROGRESS_COUNTERS; ++i) {
        ChCliProgressCounter& p = C()->progress[i];
        // A counter whose last announced value was 0 is filled silently: 0 to 500 raises no event,
        // 500 to 700 does. Since value and notified end up equal, a notice still pending finds
        // nothing to report for gains made before this message.
        const bool due = p.notified != 0 && p.notified != values[i];
        p.value = p.notified = values[i];
        if (due)
            Broadcast(PROGRESS_EVENT_COUNTER, i);
    }
}

// Three steps: up to 10 gives 5, 11 to 15 gives 10, and 16 or more gives 15.
u32 ChatStep(u32 v) {
    return v >= 16 ? 15 : v <= 10 ? 5 : 10;
}

// One notice for every gain since the last one.
void RunProgressNotice() {
    ChCliContext* c = ChCliGetContext();
    if (!c || c->progressNoticePending != 1)
        return;  // the context was reset since the call was scheduled
    // Cleared before the broadcasts, so a gain that a listener causes schedules a fresh call
    // instead of being swallowed by this one.
    c->progressNoticePending = 0;
    // The changed indices are collected first and announced afterwards, so a listener reading
    // other counters through ChCliGetProgressValue already gets their new values.
    u32 changed[CH_CLI_PROGRESS_COUNTERS], n = 0;
    for (u32 i = 0; i < CH_CLI_PROGRESS_COUNTERS; ++i) {
        ChCliProgressCounter& p = c->progress[i];
        // Compares totals, not single gains: +100 and +50 make one event, while +5 followed by -5
        // makes none.
        if (p.value != p.notified) {
            p.notified = p.value;
            changed[n++] = i;
        }
    }
    for (u32 k = 0; k < n; ++k) {
        const u32 i = changed[k];
        Broadcast(PROGRESS_EVENT_COUNTER, i);
        if (i == CH_CLI_PROGRESS_CHAT_COUNTER) {
            const u32 v = c->progress[i].value;
            ChCliSeam().postText(CH_CLI_PROGRESS_CHAT_CHANNEL,
                                 TextEncodeIdArgs(CH_CLI_PROGRESS_CHAT_TEXT,
                                                  {TextArgNum(1, v), TextArgNum(2, ChatStep(v))}));
        }
    }
}

void CounterAdd(u32 index, u32 delta) {
    if (index >= CH_CLI_PROGRESS_COUNTERS) {
        LogPrintfA(2, "ChCli: progress counter %u beyond 14 dropped", index);
        return;
    }
    ChCliContext* c = C();
    // Unsigned wraparound makes a negative delta subtract: 0xFFFFFFFF takes 1 away. Only value
    // moves here; notified, which ChCliGetProgressValue returns, follows when the deferred notice
    // runs.
    c->progress[index].value += delta;
    // Losses change the counter but are not shown over the agent, and without a controlled player
    // there is no agent to show a gain on.
    if (c->controlled && i32(delta) >= 0) {
        const AgentId agent = c->controlled->agent;
        switch (index) {
        case 0: ChCliSeam().showProgressGain(agent, delta); break;
        case 1: ChCliSeam().showProgressGainKind(agent, 0, delta); break;
        case 3: ChCliSeam().showProgressGainKind(agent, 1, delta); break;
        case 5: ChCliSeam().showProgressGainKind(agent, 3, delta); break;
        case 11: ChCliSeam().showProgressGainKind(agent, 2, delta); break;
        default: break;
        }
    }
    // One scheduled call serves all gains until it runs; the flag keeps further gains from
    // scheduling more.
    if (c->progressNoticePending == 0) {
        c->progressNoticePending = 1;
        ChCliSeam().deferCall(RunProgressNotice);
    }
}

// K selects both the array element and the offset from the first event id, so the four event ids
// must stay consecutive.
template <u32 K>
void Counter235(u32 value) {
    C()->counters235[K] = value;
    Broadcast(PROGRESS_EVENT_COUNTER_235 + K, 0);
}

void CharFlags(u32 bits, u32 mask) {
    u32& f = C()->characterFlags;
    // Bits under mask are replaced and the others kept: flags 0110 with mask 0011 and bits 0001
    // become 0101.
    f = bits | (f & ~mask);
    const u32 e[2] = {mask, f};
    BroadcastRecord(PROGRESS_EVENT_FLAGS, e);
}

// ---------------------------------------------------------------------------
// Map flags

void Assign(BitArray* b, u32 bytes, const u32* words) {
    // The old content is released first, so the new array replaces it rather than merging. The
    // length is in bytes although the data comes as words.
    b->Free();
    b->Load(words, bytes);
}

void MapBitsAssign(u32 n1, const u32* b1, u32 n2, const u32* b2, u32 n3, const u32* b3, u32 n4, const u32* b4,
                   u32 n5, const u32* b5) {
    BitArray* f = C()->mapFlags;
    Assign(&f[0], n1, b1);
    Assign(&f[1], n2, b2);
    Assign(&f[2], n3, b3);
    Assign(&f[3], n4, b4);
    Assign(&f[4], n5, b5);
    // Sent once after all five arrays are replaced, so listeners don't see a mix of old and new
    // ones.
    Broadcast(PROGRESS_EVENT_MAP_FLAGS, 0);
}

// Map ids are 16-bit on the wire. A cleared bit drops trailing zero words.
void MapBitChange(u32 map, u32 flags) {
    // Bit 2 of flags picks the array pair, bit 0 goes to its first array and bit 1 to its second.
    // Flags 6 therefore clears the map's bit in mapFlags[2] and sets it in mapFlags[3].
    BitArray* pair = C()->mapFlags + ((flags & 4) ? 2 : 0);
    pair[0].SetField(map & 0xFFFF, 1, flags & 1);
    pair[1].SetField(map & 0xFFFF, 1, (flags >> 1) & 1);
    Broadcast(PROGRESS_EVENT_MAP_FLAGS, 0);
}

void MapBitSet(u32 map, u32 byte) {
    C()->mapFlags[4].SetField(map & 0xFFFF, 1, 1);
    // The byte is not stored; it reaches listeners only through this payload.
    const u32 e[2] = {map, byte};
    BroadcastRecord(PROGRESS_EVENT_MAP_BIT_5, e);
}

// ---------------------------------------------------------------------------
// Explored area

void DecodeInto(ChCliContext* c) {
    // Decoding goes into a local array, so a refused area leaves the previous bitmap and its size
    // in place. Either way the raw bytes are freed, which makes ExploredData drop anything that
    // arrives before the next announcement.
    TArray<u32> bits;
    if (ChCliDecodeExplored(c->mapDataWidth, c->mapDataHeight, c->mapData.Ptr(), c->mapData.Count(), &bits)) {
        c->exploredBitmap = std::move(bits);
        c->exploredWidth = c->mapDataWidth;
        c->exploredHeight = c->mapDataHeight;
    } else {
        LogPrintfA(2, "ChCli: explored area %u x %u is not a multiple of 32 wide; dropped", c->mapDataWidth,
                   c->mapDataHeight);
    }
    c->mapData.Free();
    c->mapDataReceived = 0;
}

void ExploredBegin(ChCliPair size, u32 bytes) {
    ChCliContext* c = C();
    // The reset comes before the limit check, so even a refused announcement cancels a
    // half-received transfer and its data is then dropped. The bitmap decoded earlier stays
    // usable.
    c->mapData.Free();
    c->mapDataReceived = 0;
    c->mapDataWidth = c->mapDataHeight = 0;
    if (size.a > CH_CLI_EXPLORED_SIDE_MAX || size.b > CH_CLI_EXPLORED_SIDE_MAX ||
        u64(bytes) > CH_CLI_EXPLORED_BYTES_MAX) {
        LogPrintfA(2, "ChCli: explored area %u x %u of %u bytes beyond %u cells a side refused", size.a, size.b,
                   bytes, CH_CLI_EXPLORED_SIDE_MAX);
        return;
    }
    c->mapDataWidth = size.a;
    c->mapDataHeight = size.b;
    c->mapData.SetCount(bytes);
    // With nothing to wait for, ExploredData would never trigger the decoding, so it happens here
    // and yields an all-clear bitmap.
    if (bytes == 0)
        DecodeInto(c);
}

void ExploredData(u32 count, const u32* words) {
    ChCliContext* c = C();
    const u32 size = c->mapData.Count();
    // Also catches the case of no transfer at all, where both numbers are 0, and keeps the
    // subtraction below from wrapping.
    if (c->mapDataReceived >= size) {
        LogPrintfA(2, "ChCli: explored data without an announced area dropped");
        return;
    }
    // Data arrives in whole words but the announced size is in bytes, so padding in the last word
    // is cut: 3 words for 10 announced bytes copy 10. The 64-bit product keeps a huge count from
    // wrapping.
    const u32 n = u32(std::min<u64>(4 * u64(count), size - c->mapDataReceived));
    std::memcpy(c->mapData.Ptr() + c->mapDataReceived, words, n);
    c->mapDataReceived += n;
    if (c->mapDataReceived == size)
        DecodeInto(c);
}

// Marks the cell and its neighbours, a 3 by 3 block clipped to the area. Nothing happens until a
// bitmap has been decoded.
void ExploredReveal(ChCliPair cell) {
    ChCliContext* c = C();
    if (!c->exploredBitmap.Count())
        return;
    const u32 x = cell.a, y = cell.b, w = c->exploredWidth, h = c->exploredHeight;
    if (x >= w || y >= h) {
        LogPrintfA(2, "ChCli: reveal at %u, %u outside the %u x %u area dropped", x, y, w, h);
        return;
    }
    const u32 x0 = x ? x - 1 : 0;
    // In a 64-wide area, x = 5 gives columns 4 to 6, x = 0 gives 0 and 1, and x = 63 gives 62 and
    // 63.
    const u32 count = std::min(x + 2, w) - x0;
    // At the top or bottom edge a row appears twice, which is harmless because bits are only ORed
    // in.
    const u32 rows[3] = {y ? y - 1 : 0, y, std::min(y + 1, h - 1)};
    for (u32 row : rows)
        for (u32 i = 0; i < count; ++i) {
            // Row by row, lowest bit first, the layout ChCliDecodeExplored writes: row 2, column 5
            // at width 64 is bit 133, which is bit 5 of word 4.
            const u64 bit = u64(row) * w + x0 + i;
            c->exploredBitmap[u32(bit / 32)] |= 1u << (bit % 32);
        }
    Broadcast(PROGRESS_EVENT_EXPLORED, 0);
}

// ---------------------------------------------------------------------------
// Slots, titled values, bit array 251, pair 253

void SlotSet(u32 slot, const u32* values, const char16_t* text1, const char16_t* text2) {
    TArray<ChCliSlotEntry>& t = C()->slots;
    if (slot >= CH_CLI_SLOT_LIMIT) {
        LogPrintfA(2, "ChCli: slot %u beyond the table limit %u refused", slot, CH_CLI_SLOT_LIMIT);
        return;
    }
    // The table grows on demand up to the slot, so the limit check must come first to bound the
    // allocation. The entry reference is taken only after growing, since that may move the
    // entries.
    if (slot >= t.Count())
        t.SetCount(slot + 1);
    ChCliSlotEntry& e = t[slot];
    std::memcpy(e.words, values, sizeof e.words);
    e.text1.SetCut(text1, kCodedChars);
    e.text2.SetCut(text2, kCodedChars);
    Broadcast(PROGRESS_EVENT_SLOT, slot);
}

void SlotValue(u32 slot, u32 value) {
    TArray<ChCliSlotEntry>& t = C()->slots;
    // Only a slot that already has a second text takes a new value; this message does not create
    // entries.
    if (slot >= t.Count() || t[slot].text2.IsEmpty())
        return;
    t[slot].words[1] = value;
    Broadcast(PROGRESS_EVENT_SLOT, slot);
}

// Stores without a broadcast. Bit 0 of a later decides how ChCliFormatTitleValue writes b.
void TitledValue(u32 number, ChCliPair values, const char16_t* text) {
    TArray<ChCliTitledValue>& t = C()->titledValues;
    if (number >= CH_CLI_TITLED_LIMIT) {
        LogPrintfA(2, "ChCli: titled value %u beyond the table limit %u refused", number, CH_CLI_TITLED_LIMIT);
        return;
    }
    if (number >= t.Count())
        t.SetCount(number + 1);
    t[number].a = values.a;
    t[number].b = values.b;
    t[number].text.SetCut(text, kCodedChars);
}

void BitArray251(u32 bytes, const u32* words) {
    Assign(&C()->bits251, bytes, words);
}

void BitArray251Set(u32 bit, u32 a, u32 b) {
    C()->bits251.SetField(bit & 0xFFFF, 1, 1);
    // The array keeps only the bit; a and b travel in the notice alone.
    const u32 values[4] = {4, a, 0, b};
    const ProgressNotice notice{0, 1, values};
    BroadcastRecord(PROGRESS_EVENT_BIT_251, &notice);
}

void Pair253(u32 a, u32 b) {
    C()->pair253[0] = a;
    C()->pair253[1] = b;
    const u32 e[2] = {a, b};
    BroadcastRecord(PROGRESS_EVENT_PAIR_253, e);
}

const char16_t* TextOrEmpty(const ChCliString& s) {
    return s.text ? s.text : u"";
}

}  // namespace

// Expands run-length data in bands of 16 rows, each led by a two-byte little-endian length. Runs
// alternate between clear and set, starting with clear. On false the output is left empty;
// truncated data still returns true, with the undecoded cells clear.
bool ChCliDecodeExplored(u32 width, u32 height, const u8* data, u32 size, TArray<u32>* bits) {
    bits->Free();
    // Whole words per row let each band start on a word boundary.
    if (width % 32)
        return false;
    const u64 words = u64(width) * height / 32;
    ASSERT(words <= 0xFFFFFFFFu);
    bits->SetCount(u32(words));
    std::fill(bits->begin(), bits->end(), 0u);
    u32 pos = 0;
    // Only full bands are read, so at height 40 the last 8 rows stay clear. The subtraction cannot
    // wrap because pos is never moved past size.
    for (u32 band = 0; band < height / 16 && size - pos >= 2; ++band) {
        const u32 length = u32(data[pos]) | u32(data[pos + 1]) << 8;
        const u32 end = u32(std::min<u64>(u64(pos) + 2 + length, size));
        u32 p = pos + 2;
        // Each band has a fixed word range, so a short one does not shift the next: at width 64,
        // band 1 fills words 32 to 63.
        u32 word = u32(u64(width) * 16 * band / 32);
        const u32 wordEnd = u32(u64(width) * 16 * (band + 1) / 32);
        u32 acc = 0, filled = 0, value = 0;
        for (bool first = true; p < end && word < wordEnd; first = false, value ^= 1) {
            // Only the first run may be empty, so later ones are stored one less than their
            // length: bytes 3, 4 mean 3 clear cells, then 5 set. A byte of 255 continues the run,
            // so 255, 10 is 265 cells at the start and 266 later.
            u64 run = first ? 0 : 1;
            u32 byte;
            do {
                byte = data[p++];
                run += byte;
            } while (byte == 255 && p < end);
            if (byte == 255)
                break;  // the stream ends inside a run
            for (; run && word < wordEnd; --run) {
                acc |= value << filled;
                if (++filled == 32) {
                    (*bits)[word++] = acc;
                    acc = filled = 0;
                }
            }
        }
        // Moves by the stated length, not by what was consumed, so surplus bytes in a band are
        // skipped.
        pos = end;
    }
    return true;
}

u32 ChCliGetProgressValue(u32 index) {
    if (index >= CH_CLI_PROGRESS_COUNTERS) {
        LogPrintfA(2, "ChCli: progress counter %u asked beyond 14", index);
        return 0;
    }
    // Returns the announced value, which lags behind CounterAdd until the deferred notice has run.
    return C()->progress[index].notified;
}

u32 ChCliGetCounter235() {
    return C()->counters235[0];
}
u32 ChCliGetCounter236() {
    return C()->counters235[1];
}
u32 ChCliGetCounter237() {
    return C()->counters235[2];
}
u32 ChCliGetCounter238() {
    return C()->counters235[3];
}

u32 ChCliGetCharacterFlags() {
    return C()->characterFlags;
}

u32 ChCliGetCharacterFlag(u32 bit) {
    // Only the low eight flags can be asked for; a higher bit number reads as 0 and never reaches
    // the shift.
    return bit < 8 ? (C()->characterFlags >> bit) & 1 : 0;
}

u32 ChCliGetMapFlags12(u32 map) {
    const BitArray* f = C()->mapFlags;
    // The first array counts 2 and the second 1, the reverse of the bit order MapBitChange takes.
    return u32(f[0].Test(map)) * 2 + u32(f[1].Test(map));
}

u32 ChCliGetMapFlags34(u32 map) {
    const BitArray* f = C()->mapFlags;
    return u32(f[2].Test(map)) * 2 + u32(f[3].Test(map));
}

const BitArray& ChCliGetMapFlagArray(u32 array) {
    // Arrays are numbered from 1 here, while mapFlags is indexed from 0.
    ASSERT(array >= 1 && array <= 5);
    return C()->mapFlags[array - 1];
}

void ChCliGetExploredSize(u32* width, u32* height) {
    *width = C()->exploredWidth;
    *height = C()->exploredHeight;
}

const TArray<u32>& ChCliGetExploredBits() {
    return C()->exploredBitmap;
}

// Start with the cursor at 0 and pass it back unchanged; it is left just past the returned slot. A
// slot counts as used while words[1] is nonzero, so SlotValue with 0 hides it. 0xFFFFFFFF marks
// the end, as 0 is a valid slot.
u32 ChCliNextUsedSlot(u32* cursor) {
    const TArray<ChCliSlotEntry>& t = C()->slots;
    for (; *cursor < t.Count(); ++*cursor)
        if (t[*cursor].words[1])
            return (*cursor)++;
    return 0xFFFFFFFF;
}

// The pointer leads into the table, so don't hold it across a SlotSet, which may grow the table.
const ChCliSlotEntry* ChCliGetSlotEntry(u32 slot) {
    TArray<ChCliSlotEntry>& t = C()->slots;
    return slot < t.Count() ? &t[slot] : nullptr;
}

const char16_t* ChCliGetSlotText1(u32 slot) {
    const ChCliSlotEntry* e = ChCliGetSlotEntry(slot);
    return e ? TextOrEmpty(e->text1) : u"";
}

const char16_t* ChCliGetSlotText2(u32 slot) {
    const ChCliSlotEntry* e = ChCliGetSlotEntry(slot);
    return e ? TextOrEmpty(e->text2) : u"";
}

// A slot outside the table and one whose value is 0 both give 0.
u32 ChCliGetSlotState(u32 slot) {
    const ChCliSlotEntry* e = ChCliGetSlotEntry(slot);
    return e ? e->words[1] : 0;
}

const ChCliTitledValue* ChCliGetTitledEntry(u32 number) {
    TArray<ChCliTitledValue>& t = C()->titledValues;
    return number < t.Count() ? &t[number] : nullptr;
}

// With an odd a, b is in tenths: 125 is passed as 12 and 5. Otherwise b is passed whole.
const TextWord* ChCliFormatTitleValue(u32 a, u32 b) {
    if (a & 1)
        return TextEncodeIdArgs(33145, {TextArgNum(1, b / 10), TextArgNum(2, b % 10)});
    return TextEncodeIdArgs(4, {TextArgNum(1, b)});
}

// Without compose the stored text comes back as it is, or an empty string, never null. With
// compose a missing entry is formatted as value 0 under the head text that formFlag picks.
const TextWord* ChCliGetTitledText(u32 number, u32 formFlag, u32 compose) {
    const ChCliTitledValue* e = ChCliGetTitledEntry(number);
    const TextWord* text = e && e->text.text ? reinterpret_cast<const TextWord*>(e->text.text) : nullptr;
    static const TextWord kEmpty[1] = {0};
    if (!compose)
        return text ? text : kEmpty;
    const TextWord* value = ChCliFormatTitleValue(e ? e->a : 0, e ? e->b : 0);
    const TextWord* head = TextEncodeId(formFlag ? 10 : 11);
    // The server's text nests only when it is a coded string; else the
    // number stands alone.
    if (!text || !TextIsValidCoded(text))
        return TextAppendIdArgs(head, 33146, {TextArgCoded(11, value)});
    return TextAppendIdArgs(head, 33146, {TextArgCoded(10, text), TextArgCoded(11, value)});
}

const BitArray& ChCliGetBitArray251() {
    return C()->bits251;
}

u32 ChCliGetPairA() {
    return C()->pair253[0];
}
u32 ChCliGetPairB() {
    return C()->pair253[1];
}

// Sets only this module's entries and leaves the rest of the table alone, so modules can fill one
// table in turn.
void ChCliProgressApplyOps(ChCliMsgOps* ops) {
    ops->exploredData = ExploredData;
    ops->exploredBegin = ExploredBegin;
    ops->exploredReveal = ExploredReveal;
    ops->mapBitsAssign = MapBitsAssign;
    ops->mapBitChange = MapBitChange;
    ops->mapBitSet = MapBitSet;
    ops->counters = Counters;
    ops->counter235 = Counter235<0>;
    ops->counter236 = Counter235<1>;
    ops->counter237 = Counter235<2>;
    ops->counter238 = Counter235<3>;
    ops->counterAdd = CounterAdd;
    ops->charFlags = CharFlags;
    ops->titledValue = TitledValue;
    ops->slotValue = SlotValue;
    ops->slotSet = SlotSet;
    ops->bitArray251 = BitArray251;
    ops->bitArray251Set = BitArray251Set;
    ops->pair253 = Pair253;
}
