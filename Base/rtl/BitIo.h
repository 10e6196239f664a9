#pragma once
// Bit streams that pack values of 1 to 32 bits least significant bit first
// (compact records such as preferences and template codes), and the upgrade
// chain that brings a stored record of an older version up to date.
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"

struct BitReader {
    u32 error;  // 1 once a read ran past the end; reads never clear it
    u32 held;   // valid bits in buffer
    u64 buffer;
    const u8* cursor;
    const u8* start;
    const u8* end;
};

void BitReaderClear(BitReader* r);
void BitReaderInit(BitReader* r, const void* data, u32 length);
void BitReaderInitArray(BitReader* r, const TArray<u8>& bytes);
// n <= 32. Past the end the error flag is set and missing bits read as 0.
u32 BitReaderRead(BitReader* r, u32 n);
bool BitReaderAtEnd(const BitReader* r);
u32 BitReaderBytesUsed(const BitReader* r);

struct BitWriter {
    u32 held;  // 0..7 between calls
    u64 buffer;
    TArray<u8>* output;
};

void BitWriterClear(BitWriter* w);
void BitWriterInit(BitWriter* w, TArray<u8>* output);
// n <= 32 and value < 2^n; completed bytes are appended at once.
void BitWriterWrite(BitWriter* w, u32 n, u32 value);
// Appends the pending bits as one byte (high bits 0); nothing when none.
void BitWriterFlush(BitWriter* w);

// One step from version v to v + 1: writes the upgraded record to out and
// returns nonzero, or returns 0 to stop the chain.
using RecordUpgradeFn = int (*)(u32 size, const u8* data, void* context, TArray<u8>* out);
// table[v] upgrades from v (a null entry stops the chain). The record as far
// as it got lands in output; returns the version reached.
u32 RecordUpgrade(u32 size, const u8* data, u32 version, u32 targetVersion, const RecordUpgradeFn* table,
                  void* context, TArray<u8>* output);
