/*
 * Writes and reads RIFF WAVE files through stdio. The writer puts down a 44-byte header with an
 * empty data length, appends sample bytes while counting them, and patches the sizes when closed.
 * The reader loads the whole file, walks its chunks and hands back the first data chunk in the
 * format found ahead of it. Header fields are stored and fetched byte by byte, lowest first, so
 * the host's byte order does not matter to them.
 */
#include "Platform/PlatAudioInternal.h"

#include <cerrno>
#include <cstring>

namespace plataudio {
namespace {

void Put16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}
uint32_t Get16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
// The bytes 44 AC 00 00 give 0xAC44, a rate of 44100. Both halves are unsigned, so a top byte of
// 0x80 or more does not turn the value negative.
uint32_t Get32(const uint8_t* p) { return Get16(p) | Get16(p + 2) << 16; }

constexpr uint32_t kTagPcm = 1, kTagFloat = 3, kTagExtensible = 0xFFFE;
// Largest data a WAV file's 32-bit sizes can describe with its header.
constexpr uint64_t kMaxData = 0xFFFFFFFFull - 36;

}  // namespace

WavWriter::~WavWriter() { Close(); }

// Finishes any file still open before starting the new one, so one writer can be used for several
// files in turn.
bool WavWriter::Open(const std::string& path, const PlatAudioFormat& f, std::string* error) {
    Close();
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) {
        if (error)
            *error = "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    const uint32_t frameBytes = PlatAudioFrameBytes(f);
    uint8_t h[44];
    std::memcpy(h, "RIFF", 4);
    // The RIFF size leaves out its own 8 bytes of tag and size: 44 - 8 = 36 while there is no
    // data. Close adds the data bytes.
    Put32(h + 4, 36);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    Put32(h + 16, 16);
    Put16(h + 20, f.type == PlatSampleType::F32 ? kTagFloat : kTagPcm);
    Put16(h + 22, f.channels);
    Put32(h + 24, f.rate);
    // Bytes per second: stereo 32-bit samples at 48000 make 48000 x 8 = 384000.
    Put32(h + 28, f.rate * frameBytes);
    Put16(h + 32, frameBytes);
    Put16(h + 34, PlatAudioBytesPerSample(f.type) * 8);
    std::memcpy(h + 36, "data", 4);
    Put32(h + 40, 0);
    dataBytes_ = 0;
    if (std::fwrite(h, 1, sizeof h, file_) != sizeof h) {
        if (error)
            *error = "cannot write " + path;
        Close();
        return false;
    }
    return true;
}

bool WavWriter::Write(const uint8_t* data, uint32_t bytes) {
    // The sum is 64-bit and checked before anything is written, so a block that would pass the
    // limit is refused whole and the sizes Close stores still fit 32 bits.
    if (!file_ || dataBytes_ + bytes > kMaxData)
        return false;
    if (std::fwrite(data, 1, bytes, file_) != bytes)
        return false;
    dataBytes_ += bytes;
    return true;
}

// Goes back to offsets 4 and 40 to fill in the sizes: after 1000 data bytes they become 1036 and
// 1000. The null file_ makes a second call, or the destructor after a Close, do nothing.
void WavWriter::Close() {
    if (!file_)
        return;
    uint8_t size[4];
    Put32(size, uint32_t(36 + dataBytes_));
    std::fseek(file_, 4, SEEK_SET);
    std::fwrite(size, 1, 4, file_);
    Put32(size, uint32_t(dataBytes_));
    std::fseek(file_, 40, SEEK_SET);
    std::fwrite(size, 1, 4, file_);
    std::fclose(file_);
    file_ = nullptr;
}

// Both outputs are assigned only when a data chunk is accepted; on failure they keep what they
// held.
bool WavRead(const std::string& path, PlatAudioFormat* format, std::vector<uint8_t>* data,
             std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error)
            *error = path + ": " + why;
        return false;
    };
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return fail(std::strerror(errno));
    std::vector<uint8_t> bytes;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, file)) > 0) {
        if (bytes.size() + n > (uint64_t(1) << 30)) {
            std::fclose(file);
            return fail("larger than 1 GiB");
        }
        bytes.insert(bytes.end(), buf, buf + n);
    }
    std::fclose(file);
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        return fail("not a RIFF WAVE file");
    bool haveFormat = false;
    PlatAudioFormat f;
    uint64_t pos = 12;
    // A chunk needs its full 8-byte header to be looked at. Positions are 64-bit, so a size near 4
    // GiB moves past the end and stops the loop instead of wrapping.
    while (pos + 8 <= bytes.size()) {
        const uint8_t* chunk = bytes.data() + pos;
        const uint64_t size = Get32(chunk + 4);
        const uint64_t body = pos + 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (size < 16 || body + size > bytes.size())
                return fail("bad format chunk");
            const uint8_t* p = bytes.data() + body;
            uint32_t tag = Get16(p);
            const uint32_t channels = Get16(p + 2), rate = Get32(p + 4), bits = Get16(p + 14);
            if (tag == kTagExtensible) {
                // The sub-format GUID takes bytes 24 to 39 of the chunk body, hence at least 40.
                if (size < 40)
                    return fail("bad extensible format chunk");
                tag = Get16(p + 24);  // the sub-format GUID starts with the plain tag
            }
            if (tag == kTagFloat && bits == 32)
                f.type = PlatSampleType::F32;
            else if (tag == kTagPcm && bits == 8)
                f.type = PlatSampleType::U8;
            else if (tag == kTagPcm && bits == 16)
                f.type = PlatSampleType::S16;
            else if (tag == kTagPcm && bits == 24)
                f.type = PlatSampleType::S24;
            else if (tag == kTagPcm && bits == 32)
                f.type = PlatSampleType::S32;
            else
                return fail("unsupported sample format");
            f.channels = uint16_t(channels);
            f.rate = rate;
            if (channels > 8 || !PlatAudioFormatValid(f))
                return fail("unsupported channel count or rate");
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFormat)
                return fail("data before format");
            // A writer that never finished its header leaves the size short or
            // huge: take what the file holds, in whole frames.
            uint64_t avail = bytes.size() - body;
            uint64_t take = size < avail ? size : avail;
            // With 1003 bytes at hand and 4-byte frames, 1003 % 4 = 3 are dropped and 1000 are
            // kept.
            take -= take % PlatAudioFrameBytes(f);
            data->assign(bytes.begin() + body, bytes.begin() + body + take);
            *format = f;
            return true;
        }
        // Chunks start on even offsets: a 5-byte body at 20 is followed by a pad byte, so the next
        // chunk is at 26.
        pos = body + size + (size & 1);
    }
    return fail("no data chunk");
}

}  // namespace plataudio
