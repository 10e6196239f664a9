#pragma once
// MPEG audio layer III decoder: a whole file held in memory in, 16-bit PCM
// out, one frame per call. The caller owns the decoder's memory; one thread
// decodes at a time (the stereo stage shares module scratch).
#include "Base/rtl/Types.h"
#include "Platform/PlatWaveFormat.h"

struct Mp3Header {
    u8 extension;  // set for the 8-12 kHz extension
    u8 version;    // 1 = MPEG-1, 0 = MPEG-2
    u8 layer;      // 1 = layer III
    u8 protection; // 0 = a CRC follows the header
    u8 bitrateIndex;
    u8 sampleIndex;
    u8 padding;
    u8 privateBit;
    u8 mode;       // 3 = single channel, 1 = joint stereo
    u8 modeExt;    // bit 0 intensity, bit 1 mid/side
    u8 copyright;
    u8 original;
    u8 emphasis;
};

struct Mp3Granule {
    u16 part23Length;
    u16 bigValues;
    u16 globalGain;
    u16 scalefacCompress;
    u8 windowSwitching;
    u8 blockType;
    u8 mixedBlock;
    u8 tableSelect[3];
    u8 subblockGain[3];
    u8 region0Count;
    u8 region1Count;
    u8 preflag;
    u8 scalefacScale;
    u8 count1Table;
};

struct Mp3SideInfo {
    u16 mainDataBegin;
    u8 scfsi[2][4];
    Mp3Granule gr[2][2];  // [granule][channel]
};

struct Mp3Decoder {
    // input
    const u8* data;
    u32 size;
    u32 readPos;
    u32 streamPos;  // where the next header search starts
    // the frame being decoded
    u8 headerBytes[4 + 2 + 32];
    u32 headerBitPos;
    u32 headerSize;  // 4, or 6 with a CRC
    Mp3Header header;
    Mp3Header reference;
    u8 referenceFound;
    Mp3SideInfo side;
    u32 bitrate;     // bits per second
    u32 sampleRate;  // Hz
    u32 frameSize;
    u32 mainDataLength;
    u32 channels;
    u32 granules;
    u32 sideInfoLength;
    // bit reservoir
    u8 reservoir[8192];
    u32 fillPos;  // bytes
    i32 bitPos;   // bits
    // decoding state
    u8 scalefacLong[2][2][22];       // [granule][channel][band]
    u8 scalefacShort[2][2][13][3];   // [granule][channel][band][window]
    u8 isIllegal[2][40];             // MPEG-2 intensity: largest position per band (long, then short)
    u16 codes[2][576];               // magnitude in the low 14 bits, sign 0x4000
    u32 nonzero[2];
    u32 zeroCount[2];
    alignas(16) float spectrum[2][576];
    alignas(16) float overlap[2][32][18];
    alignas(16) float synth[2][16][64];  // ring of the last 16 matrixing outputs
    u32 ringIndex[2];
    // output
    alignas(16) u8 pcm[32768];
    u32 produced;
    u32 handedOut;
    // control
    i32 nextPos;  // 0 after Mp3Open, -1 = continue where the last frame ended
};

// Builds the module tables; later calls return at once.
void Mp3Startup();
// Binds the bytes and reads the first frame; 0 when there is none. Fills
// *format (when given) with the stream's 16-bit PCM format.
int Mp3Open(Mp3Decoder* dec, const void* data, u32 size, PlatWaveFormat* format);
// Decodes the next frame to *out: 1 with output, 0 without (end of stream, or
// a frame whose main data lies before the data held), -2 when it does not fit
// in *freeBytes (the frame is lost). Advances *out and lowers *freeBytes.
int Mp3DecodeFrame(Mp3Decoder* dec, u8** out, u32* freeBytes);
// PCM bytes of one frame.
u32 Mp3FrameBytes(u32 sampleRate, u32 channels, u32 bytesPerSample);
