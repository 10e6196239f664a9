// Frame search, header and side information, and the bit reservoir.
#include <cstring>

#include "Base/rtl/Log.h"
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

// A header this stream can decode: layer III, a bitrate that gives a frame
// length (index 0 is free format, which is not supported), a known rate, and
// the reference's version, extension and rate once there is one.
bool Decodable(const Mp3Decoder* dec, const Mp3Header& h) {
    if (h.layer != 1 || h.bitrateIndex == 0 || h.bitrateIndex == 15 || h.sampleIndex == 3)
        return false;
    const Mp3Header& r = dec->reference;
    return !dec->referenceFound ||
           (h.version == r.version && h.extension == r.extension && h.sampleIndex == r.sampleIndex);
}

u32 FrameSize(const Mp3Header& h) {
    u32 table = h.version ? 1 : h.extension ? 2 : 0;
    return kBitrates[h.version][h.bitrateIndex] * (h.version ? 144 : 72) / kRates[table][h.sampleIndex] +
           h.padding;
}

// A false sync in other bytes rarely has a real header where its length
// says the next frame starts; a frame that ends the data has none to show.
bool NextHeaderAgrees(const Mp3Decoder* dec, u32 at, const Mp3Header& h) {
    u64 next = u64(at) + FrameSize(h);
    if (next == dec->size)
        return true;
    if (next + 4 > dec->size)
        return false;
    const u8* b = dec->data + next;
    if (b[0] != 0xFF || (b[1] & 0xE0) != 0xE0)
        return false;
    Mp3Header n;
    ParseHeader(b, &n);
    return Decodable(dec, n) && n.version == h.version && n.extension == h.extension &&
           n.sampleIndex == h.sampleIndex;
}

// An ID3v2 tag: "ID3", version and revision below 0xFF, flags, and a size
// of four 7-bit bytes, not counting the 10-byte header and footer (flag
// 0x10). Tags are skipped whole, however large: pictures in them hold bytes
// that look like frames. Answers the position after them, or false when a
// tag runs past the data.
bool SkipId3v2(const Mp3Decoder* dec, u32* pos) {
    for (;;) {
        u64 at = *pos;
        if (at + 10 > dec->size)
            return true;
        const u8* b = dec->data + at;
        if (b[0] != 'I' || b[1] != 'D' || b[2] != '3' || b[3] == 0xFF || b[4] == 0xFF ||
            ((b[6] | b[7] | b[8] | b[9]) & 0x80))
            return true;
        u64 size = u64(b[6]) << 21 | u64(b[7]) << 14 | u64(b[8]) << 7 | b[9];
        u64 end = at + 10 + size + ((b[5] & 0x10) ? 10 : 0);
        if (end > dec->size)
            return false;
        *pos = u32(end);
    }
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
    if (!SkipId3v2(dec, &start))
        return 0;
    u32 cur = start;
    bool freeFormat = false;
    for (;;) {
        // Sync: eleven set bits.
        u32 window = 0;
        u32 have = 0;
        for (;;) {
            u8 b;
            if (cur - start > kSearchLimit || Mp3ReadBytes(dec, &b, 1, cur) != 1) {
                if (freeFormat)
                    LogPrintfA(2, "MP3: free format (bitrate index 0) is not supported; no frame decoded");
                return 0;
            }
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
        bool ok = Decodable(dec, h);
        if (!ok && h.bitrateIndex == 0) {
            Mp3Header withLength = h;
            withLength.bitrateIndex = 1;
            freeFormat = freeFormat || Decodable(dec, withLength);
        }
        // Frames found where the search started follow the last one; others
        // must show the next header where their length says.
        if (ok && (!dec->referenceFound || at != start))
            ok = NextHeaderAgrees(dec, at, h);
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
        dec->frameSize = FrameSize(h);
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
