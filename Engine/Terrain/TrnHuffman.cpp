/*
 * Builds, reads, writes and applies canonical Huffman codes, where the counts per length and the
 * symbols in code order determine every code. TrnHuffmanCreate gives an empty table, which
 * TrnHuffmanReadTable or TrnHuffmanFromFrequencies fills with counts, symbols and total.
 * TrnHuffmanBuild derives the encoder's codes and the decoder's lookup tables from these three, so
 * it must follow a successful read; the frequency path calls it itself. TrnHuffmanEncode needs the
 * built codes, TrnHuffmanWriteTable just the counts and symbols.
 */
#include "Engine/Terrain/TrnHuffman.h"

#include <functional>
#include <queue>
#include <utility>
#include <vector>

namespace {

// v must not be 0, for which __builtin_clz is undefined; callers pass symbolCount - 1 with
// symbolCount >= 2, or test for zero first.
u32 HighestBit(u32 v) {
    return 31 - u32(__builtin_clz(v));
}

}  // namespace

TrnHuffmanTable* TrnHuffmanCreate(u32 symbolCount, u32 maxLength) {
    ASSERT(symbolCount >= 2);
    ASSERT(maxLength >= 1 && maxLength <= 31);
    auto* t = new (MEMALLOC(sizeof(TrnHuffmanTable), 0)) TrnHuffmanTable;
    t->symbolCount = symbolCount;
    t->maxLength = maxLength;
    // Enough bits for the largest symbol, symbolCount - 1: 256 symbols give 255, highest bit 7, so
    // 8 bits; 257 symbols need 9.
    t->symbolBits = HighestBit(symbolCount - 1) + 1;
    t->total = 0;
    t->counts.SetCount(maxLength + 1);
    MemZero(t->counts.Ptr(), 4 * (maxLength + 1));
    t->codes.SetCount(symbolCount);
    MemZero(t->codes.Ptr(), sizeof(TrnHuffmanCode) * symbolCount);
    t->firstIndex.SetCount(maxLength + 1);
    t->firstCode.SetCount(maxLength + 1);
    t->lastCode.SetCount(maxLength + 1);
    MemZero(t->fastSymbol, sizeof t->fastSymbol);
    MemZero(t->fastLength, sizeof t->fastLength);
    for (u32 l = 0; l <= maxLength; ++l) {
        t->firstIndex[l] = t->firstCode[l] = 0;
        t->lastCode[l] = 0xFFFFFFFFu;
    }
    return t;
}

void TrnHuffmanDestroy(TrnHuffmanTable* table) {
    ASSERT(table);
    // The table was made by placement new in MEMALLOC memory, so its array members need this
    // explicit destructor call before the block is freed.
    table->~TrnHuffmanTable();
    MemFree(table);
}

bool TrnHuffmanReadTable(TrnHuffmanTable* t, TrnBitReader* reader, u32 widthBits) {
    t->symbols.SetCount(0);
    // Stays 0 until every symbol has passed, so a failed read never leaves a non-zero total.
    t->total = 0;
    u32* counts = t->counts.Ptr();
    counts[0] = 0;
    u32 w = TrnBitReaderRead(reader, widthBits);
    u64 total = 0, space = 0;
    for (u32 l = 1; l <= t->maxLength; ++l) {
        if (!TrnBitReaderReadWidth(reader, w + 1, &counts[l]))
            return false;
        total += counts[l];
        // Each code of length l takes 2^(maxLength - l) of 2^maxLength slots. With maxLength 3 and
        // counts 1, 1, 2 that is 4 + 2 + 2 = 8, exactly full.
        space += u64(counts[l]) << (t->maxLength - l);
    }
    if (reader->bitsLeft == 0)
        return false;
    // More codes than the lengths leave room for would overrun the lookup
    // tables; symbols past the end would only read zero bits.
    if (space > u64(1) << t->maxLength || total * t->symbolBits > TrnBitReaderBitsRemaining(reader))
        return false;
    t->symbols.SetCount(u32(total));
    for (u32 i = 0; i < total; ++i) {
        u32 s = TrnBitReaderRead(reader, t->symbolBits);
        if (s >= t->symbolCount)
            return false;
        t->symbols[i] = s;
    }
    t->total = u32(total);
    return true;
}

void TrnHuffmanBuild(TrnHuffmanTable* t) {
    const u32* counts = t->counts.Ptr();
    u64 space = 0, total = 0;
    for (u32 l = 1; l <= t->maxLength; ++l) {
        space += u64(counts[l]) << (t->maxLength - l);
        total += counts[l];
    }
    ASSERT(space <= u64(1) << t->maxLength);
    ASSERT(total == t->total && total == t->symbols.Count());

    MemZero(t->codes.Ptr(), sizeof(TrnHuffmanCode) * t->symbolCount);
    MemZero(t->fastSymbol, sizeof t->fastSymbol);
    MemZero(t->fastLength, sizeof t->fastLength);
    u32 code = 0, index = 0;
    for (u32 l = 1; l <= t->maxLength; ++l) {
        if (counts[l] == 0) {
            t->lastCode[l] = 0xFFFFFFFFu;
        } else {
            t->firstIndex[l] = index;
            t->firstCode[l] = code;
            t->lastCode[l] = code + counts[l] - 1;
        }
        // Codes of one length are consecutive, and the doubling after this loop appends the next
        // bit: counts 1, 1, 2 give 0, 10, 110, 111.
        for (u32 k = 0; k < counts[l]; ++k, ++index, ++code) {
            u32 s = t->symbols[index];
            // A symbol listed twice keeps its later code for encoding, while both codes decode to
            // it.
            t->codes[s] = {code, l};
            if (l <= 8) {
                // A short code owns every byte that starts with it: code 10 of length 2 fills 64
                // entries from 2 << 6 = 128 to 191.
                u32 first = code << (8 - l), n = 1u << (8 - l);
                for (u32 e = first; e < first + n; ++e) {
                    t->fastSymbol[e] = s;
                    t->fastLength[e] = l;
                }
            }
        }
        code *= 2;
    }
}

namespace {

// Depth of every symbol in the Huffman tree of the non-zero frequencies;
// nodes are taken by (weight, order), leaves ordered by symbol, inner nodes
// after every leaf in the order they were made.
void TreeDepths(const std::vector<u64>& freq, std::vector<u32>* depth) {
    u32 n = u32(freq.size());
    depth->assign(n, 0);
    using Item = std::pair<u64, u32>;
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> heap;
    for (u32 s = 0; s < n; ++s)
        if (freq[s])
            heap.push({freq[s], s});
    // A lone symbol would be the root with depth 0, which means no code; depth 1 gives it one bit.
    if (heap.size() == 1) {
        (*depth)[heap.top().second] = 1;
        return;
    }
    std::vector<std::pair<u32, u32>> children;  // of inner node n + i
    while (heap.size() > 1) {
        Item a = heap.top();
        heap.pop();
        Item b = heap.top();
        heap.pop();
        children.push_back({a.second, b.second});
        heap.push({a.first + b.first, n + u32(children.size()) - 1});
    }
    // A parent is made after its children, so walking back from the root, the last node made,
    // finds each inner depth ready. Frequencies 5, 1, 1 give depths 1, 2, 2.
    std::vector<u32> inner(children.size(), 0);
    for (size_t i = children.size(); i-- > 0;) {
        for (u32 c : {children[i].first, children[i].second}) {
            if (c >= n)
                inner[c - n] = inner[i] + 1;
            else
                (*depth)[c] = inner[i] + 1;
        }
    }
}

}  // namespace

void TrnHuffmanFromFrequencies(TrnHuffmanTable* t, const u32* frequencies) {
    // This bound makes the loop below end: halving rounds up, so non-zero weights settle at 1
    // while zeros stay 0, and equal weights over at most 2^maxLength symbols give a tree at most
    // maxLength deep.
    ASSERT(t->symbolCount <= u64(1) << t->maxLength);
    std::vector<u64> freq(frequencies, frequencies + t->symbolCount);
    std::vector<u32> depth;
    for (;;) {
        TreeDepths(freq, &depth);
        u32 deepest = 0;
        for (u32 d : depth)
            deepest = d > deepest ? d : deepest;
        ASSERT(deepest > 0);
        if (deepest <= t->maxLength)
            break;
        // Flatter weights until the tree fits.
        for (u64& f : freq)
            f = (f + 1) / 2;
    }
    u32* counts = t->counts.Ptr();
    MemZero(counts, 4 * (t->maxLength + 1));
    t->symbols.SetCount(0);
    // By length, then by symbol: the order in which TrnHuffmanBuild hands out codes.
    for (u32 l = 1; l <= t->maxLength; ++l)
        for (u32 s = 0; s < t->symbolCount; ++s)
            if (depth[s] == l) {
                t->symbols.Push(s);
                ++counts[l];
            }
    t->total = t->symbols.Count();
    TrnHuffmanBuild(t);
}

void TrnHuffmanWriteTable(const TrnHuffmanTable* t, TrnBitWriter* writer, u32 widthBits) {
    u32 largest = 0;
    for (u32 l = 1; l <= t->maxLength; ++l)
        largest = t->counts[l] > largest ? t->counts[l] : largest;
    // The field stores width - 1, matching the w + 1 in TrnHuffmanReadTable. A largest count of 5
    // needs 3 bits and stores 2; without codes the width is still 1.
    u32 width = largest ? HighestBit(largest) + 1 : 1;
    ASSERT(width < 32 && (width - 1) >> widthBits == 0);
    TrnBitWriterWrite(writer, width - 1, widthBits);
    for (u32 l = 1; l <= t->maxLength; ++l)
        TrnBitWriterWrite(writer, t->counts[l], width);
    for (u32 s : t->symbols)
        TrnBitWriterWrite(writer, s, t->symbolBits);
}

void TrnHuffmanEncode(const TrnHuffmanTable* t, TrnBitWriter* writer, u32 symbol) {
    const TrnHuffmanCode& c = t->codes[symbol];
    ASSERT(c.length);
    TrnBitWriterWrite(writer, c.code, c.length);
}
