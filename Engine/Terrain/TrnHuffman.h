#pragma once
// Canonical Huffman codes of the terrain codecs: the table is sent as code
// counts per length and the symbols in code order; codes of up to 8 bits
// decode with one lookup, longer ones walk a bit per length.
#include "Base/rtl/Array.h"
#include "Engine/Terrain/TrnBitStore.h"

struct TrnHuffmanCode {
    u32 code;
    u32 length;  // 0: the symbol has no code
};

struct TrnHuffmanTable {
    u32 symbolCount;
    u32 total;      // symbols that have codes
    u32 maxLength;  // longest code length
    u32 symbolBits;
    TArray<u32> counts;   // codes per length, [0] = 0; maxLength + 1 entries
    TArray<u32> symbols;  // the coded symbols in code order
    TArray<TrnHuffmanCode> codes;  // by symbol
    u32 fastSymbol[256];
    u32 fastLength[256];  // 0 where no code of at most 8 bits starts the byte
    TArray<u32> firstIndex, firstCode, lastCode;  // per length; lastCode ~0u: none
};

// symbolCount >= 2; maxLength 1..31.
TrnHuffmanTable* TrnHuffmanCreate(u32 symbolCount, u32 maxLength);
void TrnHuffmanDestroy(TrnHuffmanTable* table);

// A count width field of `widthBits`, maxLength counts of that width + 1
// bits, then the symbols. False for a table the data cannot hold: a count
// width past 32, counts beyond the code space, symbols past the end of the
// range or outside the alphabet.
bool TrnHuffmanReadTable(TrnHuffmanTable* table, TrnBitReader* reader, u32 widthBits);
// Canonical codes from counts and symbols, and the decoding tables; only
// after a successful read (or from frequencies).
void TrnHuffmanBuild(TrnHuffmanTable* table);
// Past the end the data reads as zero bits; a bit pattern without a code
// gives its first eight bits.
inline u32 TrnHuffmanDecode(const TrnHuffmanTable* table, TrnBitReader* reader) {
    u32 p = TrnBitReaderPeek(reader, 8);
    if (u32 length = table->fastLength[p]) {
        TrnBitReaderSkip(reader, length);
        return table->fastSymbol[p];
    }
    TrnBitReaderSkip(reader, 8);
    u32 code = p;
    for (u32 length = 9; length <= table->maxLength; ++length) {
        code = code * 2 + TrnBitReaderRead(reader, 1);
        u32 last = table->lastCode.Ptr()[length];
        if (last != 0xFFFFFFFFu && code <= last)
            return table->symbols.Ptr()[table->firstIndex.Ptr()[length] + code - table->firstCode.Ptr()[length]];
    }
    return p;
}

// Encoding side. Code lengths from symbol frequencies (frequencies has
// symbolCount entries; at least one non-zero), limited to maxLength, then
// Build. Ties break on the symbol, so the result is reproducible.
void TrnHuffmanFromFrequencies(TrnHuffmanTable* table, const u32* frequencies);
// The table in the form TrnHuffmanReadTable reads.
void TrnHuffmanWriteTable(const TrnHuffmanTable* table, TrnBitWriter* writer, u32 widthBits);
// The symbol must have a code.
void TrnHuffmanEncode(const TrnHuffmanTable* table, TrnBitWriter* writer, u32 symbol);
