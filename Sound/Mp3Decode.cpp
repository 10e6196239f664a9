// Frame search, header and side information, and the bit reservoir.
#include <cstring>

#include "Sound/Mp3Internal.h"

namespace {

const u32 kBitrates[2][15] = {
    {0, 8000, 16000, 24000, 32000, 40000, 48000, 56000, 64000, 80000, 96000, 112000, 128000, 144000, 160000},
    {0, 32000, 40000, 48000, 56000, 64000, 80000, 96000, 112000, 128000, 160000, 192000, 224000, 256000, 320000},
};
const u32 kRates[3][3] = {{22050, 24000, 16000}, {44100, 48000, 32000}, {11025, 12000, 8000}};

constexpr u32 kSearchLimit = 4096;

u32 Mp3ReadBytes(Mp3Decoder* dec, u8* to, u32 count, i64 pos) {
    if (pos >= 0)
        dec->readPos = u32(pos);
    if (dec->readPos >= dec->size)
        return 0;
    u32 n = dec->size - dec->readPos < count ? dec->size - dec->readPos : count;
    std::memcpy(to, dec->data + dec->readPos, n);
    dec->readPos += n;
    return n;
}

u32 HeaderBits(Mp3Decoder* dec, u32 count) {
    u32 v = 0;
    for (u32 i = 0; i < count; ++i) {
        u32 p = dec->headerBitPos++;
        v = v << 1 | (dec->headerBytes[p >> 3] >> (7 - (p & 7)) & 1);
    }
    return v;
}

void ParseHeader(const u8* b, Mp3Header* h) {
    h->extension = !(b[1] >> 4 & 1);
    h->version = b[1] >> 3 & 1;
    h->layer = b[1] >> 1 & 3;
    h->protection = b[1] & 1;
    h->bitrateIndex = b[2] >> 4;
    h->sampleIndex = b[2] >> 2 & 3;
    h->padding = b[2] >> 1 & 1;
    h->privateBit = b[2] & 1;
    h->mode = b[3] >> 6;
    h->modeExt = b[3] >> 4 & 3;
    h->copyright = b[3] >> 3 & 1;
    h->original = b[3] >> 2 & 1;
    h->emphasis = b[3] & 3;
}

bool Mp3ReadSideInfo(Mp3Decoder* dec) {
    const Mp3Header& h = dec->header;
    bool mpeg1 = h.version == 1;
    u32 ch = h.mode == 3 ? 1 : 2;
    u32 len = mpeg1 ? (ch == 2 ? 32 : 17) : (ch == 2 ? 17 : 9);
    if (Mp3ReadBytes(dec, dec->headerBytes + dec->headerSize, len, -1) != len)
        return false;
    dec->channels = ch;
    dec->granules = mpeg1 ? 2 : 1;
    dec->sideInfoLength = len;
    dec->headerBitPos = dec->headerSize * 8;

    Mp3SideInfo& s = dec->side;
    std::memset(&s, 0, sizeof(s));
    s.mainDataBegin = u16(HeaderBits(dec, mpeg1 ? 9 : 8));
    HeaderBits(dec, mpeg1 ? (ch == 1 ? 5 : 3) : (ch == 1 ? 1 : 2));
    if (mpeg1)
        for (u32 c = 0; c < ch; ++c)
            for (u32 b = 0; b < 4; ++b)
                s.scfsi[c][b] = u8(HeaderBits(dec, 1));
    for (u32 gr = 0; gr < dec->granules; ++gr)
        for (u32 c = 0; c < ch; ++c) {
            Mp3Granule& g = s.gr[gr][c];
            g.part23Length = u16(HeaderBits(dec, 12));
            g.bigValues = u16(HeaderBits(dec, 9));
            g.globalGain = u16(HeaderBits(dec, 8));
            g.scalefacCompress = u16(HeaderBits(dec, mpeg1 ? 4 : 9));
            g.windowSwitching = u8(HeaderBits(dec, 1));
            if (g.windowSwitching) {
                g.blockType = u8(HeaderBits(dec, 2));
                g.mixedBlock = u8(HeaderBits(dec, 1));
                g.tableSelect[0] = u8(HeaderBits(dec, 5));
                g.tableSelect[1] = u8(HeaderBits(dec, 5));
                for (u32 w = 0; w < 3; ++w)
                    g.subblockGain[w] = u8(HeaderBits(dec, 3));
            } else {
                for (u32 r = 0; r < 3; ++r)
                    g.tableSelect[r] = u8(HeaderBits(dec, 5));
                g.region0Count = u8(HeaderBits(dec, 4));
                g.region1Count = u8(HeaderBits(dec, 3));
            }
            if (mpeg1)
                g.preflag = u8(HeaderBits(dec, 1));
            g.scalefacScale = u8(HeaderBits(dec, 1));
            g.count1Table = u8(HeaderBits(dec, 1));
        }
    return true;
}

}  // namespace

int Mp3FindFrame(Mp3Decoder* dec, i64 pos) {
    u32 start = pos >= 0 ? u32(pos) : dec->streamPos;
    u32 cur = start;
    for (;;) {
        // Sync: eleven set bits.
        u32 window = 0;
        u32 have = 0;
        for (;;) {
            if (cur - start > kSearchLimit)
                return 0;
            u8 b;
            if (Mp3ReadBytes(dec, &b, 1, cur) != 1)
                return 0;
            ++cur;
            window = (window << 8 | b) & 0xFFFF;
            if (++have >= 2 && (window & 0xFFE0) == 0xFFE0)
                break;
        }
        u32 at = cur - 2;
        dec->headerBytes[0] = u8(window >> 8);
        dec->headerBytes[1] = u8(window);
        if (Mp3ReadBytes(dec, dec->headerBytes + 2, 2, -1) != 2)
            return 0;
        Mp3Header h;
        ParseHeader(dec->headerBytes, &h);
        bool ok = h.bitrateIndex != 15 && h.sampleIndex != 3 && h.layer == 1;
        if (ok && dec->referenceFound) {
            const Mp3Header& r = dec->reference;
            ok = h.version == r.version && h.extension == r.extension && h.sampleIndex == r.sampleIndex;
        }
        if (!ok) {
            cur = at + 1;
            continue;
        }
        if (!dec->referenceFound) {
            dec->reference = h;
            dec->referenceFound = 1;
        }
        dec->header = h;
        dec->headerSize = 4;
        if (!h.protection) {
            if (Mp3ReadBytes(dec, dec->headerBytes + 4, 2, -1) != 2)
                return 0;
            dec->headerSize = 6;
        }
        if (!Mp3ReadSideInfo(dec))
            return 0;
        u32 table = h.version ? 1 : h.extension ? 2 : 0;
        dec->bitrate = kBitrates[h.version][h.bitrateIndex];
        dec->sampleRate = kRates[table][h.sampleIndex];
        dec->frameSize = dec->bitrate * (h.version ? 144 : 72) / dec->sampleRate + h.padding;
        i32 main = i32(dec->frameSize) - i32(dec->sideInfoLength) - i32(dec->headerSize);
        dec->mainDataLength = main > 0 ? u32(main) : 0;
        dec->streamPos = dec->readPos;
        return 1;
    }
}

i32 Mp3FillReservoir(Mp3Decoder* dec) {
    if (dec->fillPos + dec->mainDataLength >= 8188) {
        std::memmove(dec->reservoir, dec->reservoir + 4096, 4096);
        dec->fillPos -= 4096;
        dec->bitPos = dec->bitPos > 32768 ? dec->bitPos - 32768 : 0;
    }
    u32 len = dec->mainDataLength;
    if (len > sizeof(dec->reservoir) - dec->fillPos)
        len = sizeof(dec->reservoir) - dec->fillPos;  // cannot happen with valid frame sizes
    u32 got = Mp3ReadBytes(dec, dec->reservoir + dec->fillPos, len, dec->streamPos);
    std::memset(dec->reservoir + dec->fillPos + got, 0, len - got);
    u32 startByte = dec->fillPos;
    dec->streamPos += dec->mainDataLength;
    dec->fillPos += len;
    if (dec->side.mainDataBegin > startByte)
        return -1;
    return i32(startByte);
}
