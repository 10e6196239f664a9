/*
 * Writes the mix to a WAV file instead of a device. Init takes format, rate and channel count from
 * the system and allocates one mix block, Start opens the file and writes a header with no data
 * counted yet, each Update appends a mixed block, and Stop rewrites the header with the final
 * size. The open file pointer marks a running writer: Update does nothing without it, and Start
 * refuses to run twice.
 */
#include <cstdio>
#include <cstring>

#include "Sound/Engine/src/SndLibMemory.h"
#include "Sound/Engine/src/SndLibOutputBuiltin.h"
#include "Sound/Engine/src/SndLibString.h"
#include "Sound/Engine/src/SndLibSystem.h"

namespace {

constexpr char kDefaultName[] = "sndliboutput.wav";

struct Fields {
    // A copy, as Start opens the file after Init has returned and the caller's string may be gone
    // by then.
    char fileName[256];
    void* block;
    uint32_t blockLength;
    uint32_t blockBytes;
    int32_t channels;
    int32_t rate;
    uint32_t bits;
    uint32_t format;
    uint32_t dataBytes;
    std::FILE* file;
};

Fields* Own(SndLibOutputState* state) {
    return state->output->Extra<Fields>();
}

// Stores the low byte first, as WAV requires, whatever the machine's byte order: 44100, or 0xAC44,
// becomes 44 AC.
void Put16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void Put32(uint8_t* p, uint32_t v) {
    Put16(p, v);
    Put16(p + 2, v >> 16);
}

// KSDATAFORMAT_SUBTYPE_IEEE_FLOAT as stored.
constexpr uint8_t kFloatGuid[16] = {0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                    0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Serves both the first write and the final rewrite by seeking to the start. It leaves the file
// position just behind the header, so a call between two updates would make the next block
// overwrite audio.
bool WriteHeader(Fields* f) {
    uint8_t header[kSndLibWavHeaderBytes];
    SndLibWavWriterHeader(header, f->format, f->channels, f->rate, f->bits, f->dataBytes);
    return std::fseek(f->file, 0, SEEK_SET) == 0 && std::fwrite(header, 1, sizeof header, f->file) == sizeof header;
}

SndLibResult GetDriverName(SndLibOutputState*, int32_t, char* name, int32_t length) {
    if (!name || length < 0)
        return kSndLibErrInvalidParam;
    SndLibStrCopyN(name, kDefaultName, size_t(length));
    return kSndLibOk;
}

// Ignores the rate, channels and format passed in and reads the system's software settings. Of the
// arguments only the block length and driverData count, the latter being an optional file name.
SndLibResult Init(SndLibOutputState* state, int32_t, uint32_t, int32_t*, int32_t, uint32_t*, uint32_t dspLength,
                  int32_t, void* driverData) {
    SndLibSystem* s = state->output->m_system;
    if (!s)
        return kSndLibErrUninitialised;
    Fields* f = Own(state);
    const char* name = driverData ? static_cast<const char*>(driverData) : kDefaultName;
    // A name that does not fit is refused rather than cut to another file.
    if (strnlen(name, sizeof f->fileName) >= sizeof f->fileName)
        return kSndLibErrInvalidParam;
    uint32_t bits = 0;
    if (SndLibFormatBits(s->m_softwareFormat, &bits) != kSndLibOk || bits == 0 || s->m_outputChannels <= 0)
        return kSndLibErrFormat;
    f->rate = s->m_softwareRate;
    f->format = s->m_softwareFormat;
    f->channels = s->m_outputChannels;
    f->bits = bits;
    const uint64_t bytes = uint64_t(dspLength) * uint64_t(f->channels) * (bits / 8);
    f->block = bytes && bytes <= UINT32_MAX ? SndLibMemAllocZero(size_t(bytes), __FILE__, __LINE__) : nullptr;
    if (!f->block)
        return kSndLibErrMemory;
    f->blockLength = dspLength;
    f->blockBytes = uint32_t(bytes);
    SndLibStrCopy(f->fileName, name);
    return kSndLibOk;
}

SndLibResult Start(SndLibOutputState* state) {
    Fields* f = Own(state);
    // Opening again would lose the open stream, and the "wb" mode would empty the file recorded so
    // far.
    if (f->file)
        return kSndLibErrInitialised;
    f->file = std::fopen(f->fileName, "wb");
    if (!f->file)
        return kSndLibErrFileNotFound;
    f->dataBytes = 0;
    return WriteHeader(f) ? kSndLibOk : kSndLibErrFileBad;
}

SndLibResult Stop(SndLibOutputState* state) {
    Fields* f = Own(state);
    // Stopping an idle writer succeeds, which lets Close call Stop without a test.
    if (!f->file)
        return kSndLibOk;
    const bool written = WriteHeader(f);
    // The close result counts too, since buffered data may fail to reach the disk only at this
    // point.
    const bool closed = std::fclose(f->file) == 0;
    // Cleared even after a failure: the stream is gone once fclose returns, and a second Stop must
    // not touch it.
    f->file = nullptr;
    return written && closed ? kSndLibOk : kSndLibErrFileBad;
}

SndLibResult Update(SndLibOutputState* state) {
    Fields* f = Own(state);
    if (!f->block || !f->file)
        return kSndLibOk;
    // A failed mix is not reported; the block is left out of the file.
    if (state->mix(state, f->block, f->blockLength) != kSndLibOk)
        return kSndLibOk;
    // The header's sizes are 32 bits: the file ends where they would wrap.
    if (uint64_t(f->dataBytes) + f->blockBytes + 60 > UINT32_MAX)
        return kSndLibErrFileBad;
    if (std::fwrite(f->block, 1, f->blockBytes, f->file) != f->blockBytes)
        return kSndLibErrFileBad;
    // Counted only after a complete write, so a block that failed is not in the header's size.
    f->dataBytes += f->blockBytes;
    return kSndLibOk;
}

// The handle is the std::FILE pointer, null while the writer is stopped.
SndLibResult GetHandle(SndLibOutputState* state, void** handle) {
    if (!handle)
        return kSndLibErrInvalidParam;
    *handle = Own(state)->file;
    return kSndLibOk;
}

SndLibResult Close(SndLibOutputState* state) {
    Fields* f = Own(state);
    // A writer closed without a stop still gets its sizes.
    Stop(state);
    SndLibMemFree(f->block, __FILE__, __LINE__);
    f->block = nullptr;
    return kSndLibOk;
}

}  // namespace

// Lays out 12 bytes of RIFF and WAVE, 8 of format chunk header, 40 of format body and 8 of data
// chunk header, 68 in all. The format body keeps its full size for the plain tags too, with the
// unused part zero.
void SndLibWavWriterHeader(uint8_t (&h)[kSndLibWavHeaderBytes], uint32_t format, int32_t channels, int32_t rate,
                           uint32_t bits, uint32_t dataBytes) {
    std::memset(h, 0, sizeof h);
    const bool isFloat = format == kSndLibFormatFloat;
    // 32-bit float with more than two channels takes the extensible tag; other float output takes
    // 3 and everything else 1.
    const uint32_t tag = isFloat && bits == 32 && channels > 2 ? 0xFFFE : (isFloat ? 3 : 1);
    const uint32_t ch = uint32_t(channels);
    std::memcpy(h, "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 68 - 8 = 60, plus the audio.
    Put32(h + 4, dataBytes + 60);
    std::memcpy(h + 8, "WAVE", 4);
    std::memcpy(h + 12, "fmt ", 4);
    Put32(h + 16, 40);
    Put16(h + 20, tag);
    Put16(h + 22, ch);
    Put32(h + 24, uint32_t(rate));
    // Bytes per second, then bytes per frame: 16-bit stereo at 48000 Hz gives 192000 and 4.
    Put32(h + 28, uint32_t(uint64_t(bits) * uint32_t(rate) * ch / 8));
    Put16(h + 32, bits * ch / 8);
    Put16(h + 34, bits);
    // The 22 extension bytes are the valid bits, a channel mask left at zero by the memset, and
    // the subtype GUID.
    if (tag == 0xFFFE) {
        Put16(h + 36, 22);
        Put16(h + 38, bits);
        std::memcpy(h + 44, kFloatGuid, 16);
    }
    std::memcpy(h + 60, "data", 4);
    Put32(h + 64, dataBytes);
}

const SndLibOutputDescription* SndLibOutputWavWriterDescription() {
    static const SndLibOutputDescription d = [] {
        SndLibOutputDescription r = {};
        r.name = "SndLib WavWriter Output - Non real-time";
        r.version = kSndLibOutputVersion;
        r.getDriverCount = SndLibOutputOneDriver;
        r.getDriverName = GetDriverName;
        r.getDriverCaps = SndLibOutputDeviceFreeCaps;
        r.init = Init;
        r.close = Close;
        r.update = Update;
        r.getHandle = GetHandle;
        r.start = Start;
        r.stop = Stop;
        r.type = kSndLibOutputWavWriter;
        r.objectSize = SndLibOutputObjectSize(false, sizeof(Fields));
        return r;
    }();
    return &d;
}
