#pragma once
// Glyph streams: run-length coded 8-bit coverage, one stream per character
// code, read a nibble at a time. Also the per-range glyph table, the coverage
// histogram, the per-quarter glyph profiles, the pen that places glyphs on a
// line, and drawing one clipped glyph into a coverage buffer.
//
// Streams come from archive files, so every reader is bounded by the end of
// the bytes it was given and reports a malformed stream (bad mode nibble, a
// run past width x height, data ending inside a stream) instead of trusting it.
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"

// The 16 coverage levels of the stream format.
extern const u8 FntLevelTable[16];

struct FntRle {
    const u8* cur = nullptr;
    const u8* end = nullptr;
    u32 highNext = 0;  // the low nibble of *cur is used; its high one comes next
    u32 width = 0, height = 0, top = 0;
    u32 left = 0;     // pixels left in the stream
    u32 runLeft = 0;  // pixels left in the current run
    u8 value = 0;
    u8 mode = 0;
    u8 bad = 0;  // malformed or truncated: no further pixels
};

// Reads the header and the first run of the stream at [p, end).
// False when it is malformed.
bool FntRleOpen(FntRle* r, const u8* p, const u8* end);
u32 FntRleNibble(FntRle* r);
u32 FntRleNext(FntRle* r, u8* value);
u32 FntRleNextRun(FntRle* r, u8* value, u32* length);
u32 FntRleSkip(FntRle* r, u32 n);  // n = 0xFFFFFFFF: to the end
const u8* FntRleEnd(const FntRle* r);
// Every pixel was read and nothing was malformed.
inline bool FntRleComplete(const FntRle* r) { return !r->bad && r->left == 0; }

struct FntGlyphProfile {
    u32 left[4];
    u32 width[4];
    u32 profiled;
};

struct FntGlyphInfo {
    u32 offset;  // of the stream in its range's glyph data
    FntGlyphProfile profile;
    u32 rangeIndex;
};

struct FntGlyphSizeWH {
    u32 width, height;
};

// Length in bytes of the stream at data[offset..size), 0 when it is malformed
// or runs past size. Records offset and range index in `info`.
u32 FntGlyphStreamLength(FntGlyphInfo* info, const u8* data, u32 size, u32 offset, u32 rangeIndex);
// {0, 0} for a malformed stream.
FntGlyphSizeWH FntGlyphSize(const FntGlyphInfo* info, const u8* data, u32 size);

// Glyph table: primary slots 0..mask, overflow entries past them.
struct FntGlyphEntry {
    FntGlyphInfo info{};
    u16 code = 0;  // 0: free slot
    u32 chain = 0;  // 0: end of the chain
};

struct FntGlyphTable {
    TArray<FntGlyphEntry> entries;
    u32 mask = 2047;
};

void FntHashSetSize(FntGlyphTable* table, u32 n);
void FntHashInsert(FntGlyphTable* table, u32 code, const FntGlyphInfo& info);
FntGlyphEntry* FntHashFind(FntGlyphTable* table, u32 code);
// The entry after `entry` (or the first when null) with a nonzero code.
FntGlyphEntry* FntHashNext(FntGlyphTable* table, FntGlyphEntry* entry, u32* code);
void FntHashClear(FntGlyphTable* table);

struct FntHist {
    u32 count[256];
};

// Counts every stream of [data, end); false (counts so far kept) when a
// stream is malformed or runs past end.
bool FntHistBuild(FntHist* hist, const u8* data, const u8* end);
u32 FntHistPeak(const FntHist* hist, u32 lo, u32 hi);
u32 FntHistPercentile(const FntHist* hist, u32 lo, u32 hi, u32 percent);

// Fills info->profile from the glyph's stream; false for a malformed stream
// (the profile then holds no ink).
bool FntGlyphMakeProfile(FntGlyphInfo* info, const u8* data, u32 size, u32 cellHeight,
                         u32 threshold, u32 letter);

struct FntPen {
    u32 x;
    u32 edge[4];
};

void FntPenClear(FntPen* pen);
void FntPenInit(FntPen* pen, u32 x);
u32 FntPenAdvanceBox(FntPen* pen, u32 width);
u32 FntPenPlace(FntPen* pen, const FntGlyphProfile& g, u32 spacing, u32 force);
u32 FntPenCommit(FntPen* pen, const FntGlyphProfile& g, u32 amount);

// Glyph columns [x0, x1), cell rows [y0, y1).
struct FntClip {
    i32 x0, y0, x1, y1;
};

// `dst` is the buffer position of glyph column x0 on cell row y0; each byte
// drawn becomes the larger of itself and the glyph's coverage. False for a
// malformed stream (rows already drawn stay).
bool FntGlyphBlit(const FntGlyphInfo* info, u8* dst, const u8* data, u32 size, u32 pitch,
                  const FntClip& clip);
