// Entry points of the compression library, the decoder and the encoder.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "Base/compress/CmpDict.h"
#include "Base/compress/CmpHuff.h"
#include "Base/compress/CmpIo.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"

using namespace ICmp;

namespace {

void LogSink(u32 level, const char* text) { LogPrintfA(level, "%s", text); }
CmpLogSink s_logSink = LogSink;

bool Overlap(const void* a, u64 na, const void* b, u64 nb) {
    if (!na || !nb)
        return false;
    auto pa = reinterpret_cast<uintptr_t>(a);
    auto pb = reinterpret_cast<uintptr_t>(b);
    return pa < pb + nb && pb < pa + na;
}

constexpr u32 kNone = 0xFFFFFFFF;
constexpr i64 kResyncRange = 256;  // plus MD: how far a dictionary match may jump and still resync

// ---------------------------------------------------------------- decoder

bool Decode(u8* out, u32 outSize, const u8* in, u32 inSize, const u8* dict, u32 dictSize) {
    BitReader br(in, inSize);
    u32 mode = br.Read(4);
    if (mode > 1)
        return false;
    u32 matchOffset = br.Read(4);
    u32 dictOffset = mode ? br.Read(4) : 0;
    u32 litSyms = mode ? kLitSymsDict : kLitSymsPlain;

    HuffDecoder lit, dist, off;
    u32 pos = 0;
    i64 expected = 0, last = 0;
    while (pos < outSize) {
        if (!ReadDescription(br, litSyms, &lit) || !ReadDescription(br, kDistSyms, &dist))
            return false;
        if (mode && !ReadDescription(br, kDictSyms, &off))
            return false;
        for (u32 left = (br.Read(4) + 1) * kBlockUnit; left > 0 && pos < outSize; --left) {
            int sym = lit.Decode(br);
            if (sym < 0)
                return false;
            if (sym < 256) {
                out[pos++] = u8(sym);
                ++expected;
            } else if (sym < 285) {
                u32 c = u32(sym) - 256;
                u32 len = kLenBase[c] + br.Read(kLenExtra[c]) + matchOffset + 1;
                int d = dist.Decode(br);
                if (d < 0 || u32(d) >= kDistUsed)
                    return false;
                u32 back = kDistBase[d] + br.Read(kDistExtra[d]) + 1;
                if (back > pos || len > outSize - pos)
                    return false;
                u8* dst = out + pos;
                const u8* src = dst - back;
                if (back >= 8 && outSize - pos - len >= 8) {
                    // Eight bytes a step, overrunning into room not yet
                    // written; a source at least a step behind stays ahead.
                    for (u32 i = 0; i < len; i += 8) {
                        u64 w;
                        std::memcpy(&w, src + i, 8);
                        std::memcpy(dst + i, &w, 8);
                    }
                } else if (back >= len)
                    MemCopy(dst, src, len);
                else
                    for (u32 i = 0; i < len; ++i)  // overlapping: repeats the last `back` bytes
                        dst[i] = src[i];
                pos += len;
                expected += len;
            } else if (mode && u32(sym) < kLitSymsDict) {
                u32 c = u32(sym) - 285;
                u32 len = kLenBase[c] + br.Read(kLenExtra[c]) + dictOffset + 1;
                int w = off.Decode(br);
                if (w < 0)
                    return false;
                u32 k = u32(w) >> 1;
                i64 mag = i64(OffsetBase(k)) + br.Read(OffsetExtra(k));
                i64 p = expected + ((w & 1) ? -mag : mag);
                if (p < 0 || p + len > dictSize || len > outSize - pos)
                    return false;
                MemCopy(out + pos, dict + p, len);
                pos += len;
                i64 jump = p - last;
                if (jump <= kResyncRange + dictOffset && -jump <= kResyncRange + dictOffset)
                    expected = p + len;
                else
                    expected += len;
                last = p;
            } else {
                return false;
            }
        }
    }
    return true;
}

// ---------------------------------------------------------------- encoder

u32 Hash3(const u8* p) { return (kHashBytesTable[p[0]] + kHashBytesTable[p[1]] + kHashBytesTable[p[2]]) & (kWindow - 1); }

// Once a match reaches kLongPrefix bytes only candidates sharing that prefix
// can beat it; they are walked on a second chain of their own.
constexpr u32 kLongPrefix = 8;
constexpr u32 kLongHashBits = 15;

u32 HashLong(const u8* p) {
    u64 x = 0;
    std::memcpy(&x, p, kLongPrefix);
    return u32((x * 0x9E3779B97F4A7C15ull) >> (64 - kLongHashBits));
}

u32 Load32(const u8* p) {
    u32 v;
    std::memcpy(&v, p, 4);
    return v;
}

// A search looked at no more than this many chain entries ...
constexpr u32 kMaxTries = 255;
// ... and stopped at these entries once it held a match of more than 9 bytes.
bool CrossesCheckpoint(u32 from, u32 to) {  // a checkpoint in (from, to]
    for (u32 t : {63u, 127u, 191u})
        if (from < t && t <= to)
            return true;
    return false;
}

constexpr u32 kMaxBlockSyms = 16 * kBlockUnit;

struct Sym {
    u16 lit;     // literal/length symbol
    u8 extra1;   // length extra value
    u8 code2;    // distance or dictionary-offset symbol
    u32 extra2;  // its extra value
};

// The per-bucket tables are as large as the window whatever the input, and
// were most of the cost of compressing a short message. Each thread keeps a
// set clean between runs: a run resets only the buckets it touched.
struct EncoderTables {
    u32* head;         // per bucket: its latest position
    u32* bucketCount;  // per bucket: positions inserted so far
    u32* longHead;
    EncoderTables() {
        head = static_cast<u32*>(MEMALLOC(kWindow * sizeof(u32), 0));
        bucketCount = static_cast<u32*>(MEMALLOC(kWindow * sizeof(u32), MEM_FLAG_ZERO));
        longHead = static_cast<u32*>(MEMALLOC((1u << kLongHashBits) * sizeof(u32), 0));
        MemFill(head, 0xFF, kWindow * sizeof(u32));
        MemFill(longHead, 0xFF, (1u << kLongHashBits) * sizeof(u32));
    }
    ~EncoderTables() {
        MemFree(head);
        MemFree(bucketCount);
        MemFree(longHead);
    }
    EncoderTables(const EncoderTables&) = delete;
    EncoderTables& operator=(const EncoderTables&) = delete;
};

EncoderTables& ThreadEncoderTables() {
    thread_local EncoderTables tables;
    return tables;
}

class Encoder {
public:
    Encoder(u8* out, u32 capWords, const u8* in, u32 n, const u8* dict, u32 dictSize)
        : m_bw(out, capWords), m_in(in), m_n(n), m_mode(dict ? 1 : 0),
          m_litSyms(dict ? kLitSymsDict : kLitSymsPlain), m_dict(dict, dictSize) {
        EncoderTables& tables = ThreadEncoderTables();
        m_head = tables.head;
        m_bucketCount = tables.bucketCount;
        m_longHead = tables.longHead;
        // A block never holds more symbols than there are input bytes.
        m_chain = static_cast<u32*>(MEMALLOC(std::min(n, kWindow) * sizeof(u32), 0));
        m_seq = static_cast<u32*>(MEMALLOC(std::min(n, kWindow) * sizeof(u32), 0));
        m_longChain = static_cast<u32*>(MEMALLOC(std::min(n, kWindow) * sizeof(u32), 0));
        m_syms = static_cast<Sym*>(MEMALLOC(std::min(n, kMaxBlockSyms) * sizeof(Sym), 0));
    }
    ~Encoder() {
        // Every touched bucket is the hash of a position below m_insertEnd.
        if (m_insertEnd > kWindow / 8) {
            MemFill(m_head, 0xFF, kWindow * sizeof(u32));
            MemZero(m_bucketCount, kWindow * sizeof(u32));
            MemFill(m_longHead, 0xFF, (1u << kLongHashBits) * sizeof(u32));
        } else {
            for (u32 pos = 0; pos < m_insertEnd; ++pos) {
                const u32 h = Hash3(m_in + pos);
                m_head[h] = kNone;
                m_bucketCount[h] = 0;
                if (pos + kLongPrefix <= m_n)
                    m_longHead[HashLong(m_in + pos)] = kNone;
            }
        }
        MemFree(m_chain);
        MemFree(m_seq);
        MemFree(m_longChain);
        MemFree(m_syms);
    }
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;

    // Words of output, or more than fit when the packed form cannot win.
    u64 Run();

private:
    // Each position also records its place in its bucket's order, so a
    // search on the long chain knows how far down the bucket it has come.
    void Insert(u32 pos) {
        const u32 slot = pos & (kWindow - 1);
        m_insertEnd = std::max(m_insertEnd, pos + 1);
        u32 h = Hash3(m_in + pos);
        m_chain[slot] = m_head[h];
        m_head[h] = pos;
        m_seq[slot] = ++m_bucketCount[h];
        if (pos + kLongPrefix <= m_n) {
            u32 hl = HashLong(m_in + pos);
            m_longChain[slot] = m_longHead[hl];
            m_longHead[hl] = pos;
        }
    }
    Match FindLong(u32 pos, u32 h, u32 from, u32 fromRank, Match m) const;
    Match FindOrdinary(u32 pos) const;
    void EmitLiteral(u8 b);
    void EmitMatch(u32 len, u32 dist);
    void EmitDictMatch(u32 at, u32 len, u32 p);
    void Push(const Sym& s, bool isMatch);
    void WriteBlock();

    BitWriter m_bw;
    const u8* m_in;
    u32 m_n;
    u32 m_mode;
    u32 m_litSyms;
    u32* m_head;
    u32* m_chain;
    u32* m_seq;          // per position: its number in its bucket, from 1
    u32* m_bucketCount;  // per bucket: positions inserted so far
    u32* m_longHead;
    u32* m_longChain;
    Sym* m_syms;
    DictFinder m_dict;
    u32 m_insertEnd = 0;  // past the last position inserted
    u32 m_count = 0;    // symbols in the block
    u32 m_matches = 0;  // matches of both kinds in the block
    u32 m_remembered = 0;
    u32 m_litFreq[kLitSymsDict] = {};
    u32 m_distFreq[kDistSyms] = {};
    u32 m_offFreq[kDictSyms] = {};
    i64 m_expected = 0;
    i64 m_last = 0;
    bool m_lost = false;  // output already larger than the input allows
};

Match Encoder::FindOrdinary(u32 pos) const {
    const u8* cur = m_in + pos;
    const u32 h = Hash3(cur);
    u32 best = 0, dist = 0, tries = 0;
    for (u32 cand = m_head[h]; cand != kNone && pos - cand <= kWindow && pos + best < m_n;
         cand = m_chain[cand & (kWindow - 1)]) {
        if (tries == kMaxTries || ((tries == 63 || tries == 127 || tries == 191) && best > 9))
            break;
        ++tries;
        const u8* c = m_in + cand;
        // Only a candidate equal through byte `best` can beat best: four
        // bytes ending there filter most of the others at once.
        if (best >= 3 ? Load32(c + best - 3) != Load32(cur + best - 3) : c[best] != cur[best])
            continue;
        if (c[0] != cur[0] || c[1] != cur[1] || c[2] != cur[2])
            continue;
        u32 len = MatchLength(c, cur, kMinMatch, std::min(kMaxMatch, m_n - pos));
        if (len > best) {
            best = len;
            dist = pos - cand;
            if (len == kMaxMatch)
                break;
            if (len >= kLongPrefix)
                return FindLong(pos, h, cand, tries - 1, Match{best, dist});
        }
    }
    return best ? Match{best, dist} : Match{};
}

// Goes on from `from`, entry fromRank of the bucket h, visiting only the
// positions that share the long prefix; every other entry could not have
// beaten m. Ranks from the bucket counts keep the same stopping points.
Match Encoder::FindLong(u32 pos, u32 h, u32 from, u32 fromRank, Match m) const {
    const u8* cur = m_in + pos;
    const u32 top = m_bucketCount[h];
    u32 best = m.len, dist = m.where, rank = fromRank;
    for (u32 cand = m_longChain[from & (kWindow - 1)]; cand != kNone && pos - cand <= kWindow && pos + best < m_n;
         cand = m_longChain[cand & (kWindow - 1)]) {
        const u8* c = m_in + cand;
        if (c[0] != cur[0] || c[1] != cur[1] || c[2] != cur[2])
            continue;  // another bucket's position, or one that cannot match
        const u32 r = top - m_seq[cand & (kWindow - 1)];
        if (r >= kMaxTries || (best > 9 && CrossesCheckpoint(rank, r)))
            break;
        rank = r;
        if (Load32(c + best - 3) != Load32(cur + best - 3))
            continue;
        u32 len = MatchLength(c, cur, kMinMatch, std::min(kMaxMatch, m_n - pos));
        if (len > best) {
            best = len;
            dist = pos - cand;
            if (len == kMaxMatch)
                break;
        }
    }
    return Match{best, dist};
}

void Encoder::Push(const Sym& s, bool isMatch) {
    m_syms[m_count++] = s;
    ++m_litFreq[s.lit];
    m_matches += isMatch;
    if (m_count % kBlockUnit)
        return;
    if (m_count < kMaxBlockSyms && u32(2 * m_matches - m_remembered) < 5120)
        m_remembered = m_matches;
    else
        WriteBlock();
}

void Encoder::EmitLiteral(u8 b) {
    ++m_expected;
    Push({b, 0, 0, 0}, false);
}

void Encoder::EmitMatch(u32 len, u32 dist) {
    u32 v = len - kMatchOffset - 1;
    u32 c = LenCode(v);
    u32 d = DistCode(dist - 1);
    ++m_distFreq[d];
    m_expected += len;
    Push({u16(256 + c), u8(v - kLenBase[c]), u8(d), dist - 1 - kDistBase[d]}, true);
}

void Encoder::EmitDictMatch(u32 at, u32 len, u32 p) {
    i64 s = i64(p) - m_expected;
    i64 mag = s < 0 ? -s : s;
    if (mag > 0x7FFFFFFF) {  // beyond the offset codes: spell it out
        for (u32 i = 0; i < len; ++i)
            EmitLiteral(m_in[at + i]);
        return;
    }
    u32 v = len - kDictMatchOffset - 1;
    u32 c = LenCode(v);
    u32 k = OffsetCode(u32(mag));
    u32 w = 2 * k + (s > 0 ? 0 : 1);
    ++m_offFreq[w];
    i64 jump = i64(p) - m_last;
    if (jump <= kResyncRange + kDictMatchOffset && -jump <= kResyncRange + kDictMatchOffset)
        m_expected = i64(p) + len;
    else
        m_expected += len;
    m_last = p;
    Push({u16(285 + c), u8(v - kLenBase[c]), u8(w), u32(mag) - OffsetBase(k)}, true);
}

void Encoder::WriteBlock() {
    u8 litLen[kLitSymsDict], distLen[kDistSyms], offLen[kDictSyms];
    u32 litCode[kLitSymsDict], distCode[kDistSyms], offCode[kDictSyms];
    HuffBuildLengths(m_litFreq, m_litSyms, kMaxCodeLen, litLen);
    HuffBuildLengths(m_distFreq, kDistSyms, kMaxCodeLen, distLen);
    HuffAssignCodes(litLen, m_litSyms, litCode);
    HuffAssignCodes(distLen, kDistSyms, distCode);
    WriteDescription(m_bw, litLen, m_litSyms);
    WriteDescription(m_bw, distLen, kDistSyms);
    if (m_mode) {
        HuffBuildLengths(m_offFreq, kDictSyms, kMaxCodeLen, offLen);
        HuffAssignCodes(offLen, kDictSyms, offCode);
        WriteDescription(m_bw, offLen, kDictSyms);
    }
    m_bw.Write((m_count + kBlockUnit - 1) / kBlockUnit - 1, 4);
    for (u32 i = 0; i < m_count; ++i) {
        const Sym& s = m_syms[i];
        m_bw.Write(litCode[s.lit], litLen[s.lit]);
        if (s.lit < 256)
            continue;
        if (s.lit < 285) {
            u32 c = s.lit - 256u;
            m_bw.Write(s.extra1, kLenExtra[c]);
            m_bw.Write(distCode[s.code2], distLen[s.code2]);
            m_bw.Write(s.extra2, kDistExtra[s.code2]);
        } else {
            u32 c = s.lit - 285u;
            m_bw.Write(s.extra1, kLenExtra[c]);
            m_bw.Write(offCode[s.code2], offLen[s.code2]);
            m_bw.Write(s.extra2, OffsetExtra(s.code2 >> 1));
        }
    }
    m_count = m_matches = m_remembered = 0;
    std::fill(std::begin(m_litFreq), std::end(m_litFreq), 0u);
    std::fill(std::begin(m_distFreq), std::end(m_distFreq), 0u);
    std::fill(std::begin(m_offFreq), std::end(m_offFreq), 0u);
    if (m_bw.Words() * 4 + 4 > m_n)
        m_lost = true;
}

u64 Encoder::Run() {
    m_bw.Write(m_mode, 4);
    m_bw.Write(kMatchOffset, 4);
    if (m_mode)
        m_bw.Write(kDictMatchOffset, 4);

    // One-step lazy matching: a match waits one position to see whether the
    // next one starts a longer match.
    Match pending;
    bool pendingDict = false;
    u32 pos = 0;
    while (pos < m_n && !m_lost) {
        Match cur;
        bool curDict = false;
        if (pos + kMinMatch <= m_n) {
            cur = FindOrdinary(pos);
            Insert(pos);
        }
        if (m_mode) {
            Match d = m_dict.Find(m_in, pos, m_n);
            if (d.len > cur.len) {
                cur = d;
                curDict = true;
            }
        }
        if (pending.len) {
            if (pending.len >= cur.len) {
                u32 at = pos - 1;
                if (pendingDict)
                    EmitDictMatch(at, pending.len, pending.where);
                else
                    EmitMatch(pending.len, pending.where);
                u32 end = at + pending.len;
                for (u32 q = pos + 1; q < end && q + kMinMatch <= m_n; ++q)
                    Insert(q);
                pos = end;
                pending = {};
                continue;
            }
            EmitLiteral(m_in[pos - 1]);
            pending = cur;
            pendingDict = curDict;
        } else if (cur.len) {
            pending = cur;
            pendingDict = curDict;
        } else {
            EmitLiteral(m_in[pos]);
        }
        ++pos;
    }
    if (!m_lost && m_count)
        WriteBlock();
    m_bw.Flush();
    return m_bw.Words();
}

}  // namespace

void CmpSetLogSink(CmpLogSink sink) { s_logSink = sink ? sink : LogSink; }

void CmpCompress(void* output, u32* outSize, const void* input, u32 inputSize, const void* dict,
                 u32 dictSize, u32 flags) {
    ASSERT(flags == 0);
    ASSERT(outSize);
    ASSERT(input || !inputSize);
    ASSERT(output || !inputSize);
    ASSERT(dict || !dictSize);
    ASSERT(!Overlap(output, inputSize, input, inputSize));
    ASSERT(!Overlap(output, inputSize, dict, dictSize));
    ASSERT(!Overlap(input, inputSize, dict, dictSize));

    // The dictionary's chain must fit one allocation; a bigger one is ignored.
    bool useDict = dict && dictSize && 2 * u64(dictSize) >= inputSize &&
                   2 * u64(inputSize) >= dictSize && u64(dictSize) * sizeof(u32) <= MEM_MAX_SIZE;
    if (inputSize >= 8) {
        Encoder enc(static_cast<u8*>(output), inputSize / 4, static_cast<const u8*>(input), inputSize,
                    useDict ? static_cast<const u8*>(dict) : nullptr, useDict ? dictSize : 0);
        u64 words = enc.Run();
        if (words * 4 + 4 <= inputSize) {
            *outSize = u32(words * 4);
            return;
        }
    }
    MemCopy(output, input, inputSize);
    *outSize = inputSize;
}

bool CmpDecompress(void* output, u32 outputSize, const void* input, u32 inputSize, const void* dict,
                   u32 dictSize) {
    ASSERT(output || !outputSize);
    ASSERT(input || !inputSize);
    ASSERT(dict || !dictSize);
    ASSERT(!Overlap(output, outputSize, input, inputSize));
    ASSERT(!Overlap(output, outputSize, dict, dictSize));
    ASSERT(!Overlap(input, inputSize, dict, dictSize));

    bool ok;
    if (inputSize == outputSize) {
        MemCopy(output, input, inputSize);
        ok = true;
    } else {
        ok = inputSize < outputSize && Decode(static_cast<u8*>(output), outputSize, static_cast<const u8*>(input),
                                              inputSize, static_cast<const u8*>(dict), dictSize);
    }
    if (!ok)
        s_logSink(2, "CmpDecompress(): corrupt data");
    return ok;
}
