// The tag reader: collects the ID3 tags at both ends of the data, moves the
// file's start past the tags at its start, and then declines the file so
// that the real codecs are asked, the tags kept for the one that accepts.
#include <cstdio>
#include <cstring>

#include "Sound/Engine/src/SndLibCodec.h"
#include "Sound/Engine/src/SndLibFile.h"
#include "Sound/Engine/src/SndLibMemory.h"
#include "Sound/Engine/src/SndLibSound.h"
#include "Sound/Engine/src/SndLibSoundCreate.h"

namespace {

// The marker and the fields read by ReadV1 add up to this: 3 + 30 + 30 + 30 + 4 + 30 + 1 = 128.
constexpr uint32_t kV1Bytes = 128;
// Frames of this size or more are stepped over, which bounds the memory that a size field in the
// file can ask for.
constexpr uint32_t kFrameLimit = 0x100000;
constexpr int kMaxEndTags = 64;  // a file of nothing but tags ends the scan all the same

enum : int32_t { kKindV1 = 1, kKindV2 = 2 };

// Succeeds once all the bytes arrive, even if the file reports its end at the same time. A short
// read becomes kSndLibErrFileBad, while other read errors pass through unchanged.
SndLibResult ReadExact(SndLibFile* f, void* buffer, uint32_t bytes) {
    uint32_t got = 0;
    const SndLibResult r = f->Read(buffer, 1, bytes, &got);
    if (got == bytes)
        return kSndLibOk;
    return r == kSndLibOk || r == kSndLibErrFileEof ? kSndLibErrFileBad : r;
}

SndLibResult SeekTo(SndLibFile* f, uint64_t position) {
    if (position > uint64_t(INT32_MAX))
        return kSndLibErrFileCouldNotSeek;
    return f->Seek(int32_t(position), 0);
}

// The length counts the terminating zero. Type 3 is the one TextType gives for encoding 0.
SndLibResult AddText(SndLibCodec* c, const char* name, const char* text) {
    return SndLibCodecAddTag(c, kKindV1, name, text, uint32_t(std::strlen(text)) + 1, 3, false);
}

// The file stands just after "TAG".
SndLibResult ReadV1(SndLibCodec* c, SndLibFile* f) {
    static const struct {
        const char* name;
        uint32_t bytes;
    } kFields[] = {{"TITLE", 30}, {"ARTIST", 30}, {"ALBUM", 30}, {"YEAR", 4}, {"COMMENT", 30}, {"GENRE", 1}};
    // Each buffer is one byte longer than the longest field and starts zeroed, so a field that
    // fills all its 30 bytes is still terminated.
    char fields[6][31] = {};
    for (int i = 0; i < 6; ++i)
        if (SndLibResult r = ReadExact(f, fields[i], kFields[i].bytes))
            return r;
    // Genre is left out of this loop because it is a number, not text. Empty text fields add no
    // tag.
    for (int i = 0; i < 5; ++i)
        if (fields[i][0])
            if (SndLibResult r = AddText(c, kFields[i].name, fields[i]))
                return r;
    char number[8];
    const auto* comment = reinterpret_cast<const uint8_t*>(fields[4]);
    // A zero followed by a nonzero last byte marks a track number stored in the comment's final
    // byte. The same zero ends the comment text, so the number does not leak into the COMMENT tag.
    if (comment[28] == 0 && comment[29] != 0) {
        std::snprintf(number, sizeof number, "%d", int(comment[29]));
        if (SndLibResult r = AddText(c, "TRACK", number))
            return r;
    }
    // The cast to unsigned keeps genres above 127 positive: byte 200 gives "200", not "-56".
    std::snprintf(number, sizeof number, "%d", int(uint8_t(fields[5][0])));
    return AddText(c, "GENRE", number);
}

// Each byte carries seven bits and its top bit is ignored, so the bytes 0, 0, 2, 1 give 2 * 128 +
// 1 = 257.
uint32_t Syncsafe(const uint8_t* p) {
    return uint32_t(p[0] & 0x7F) << 21 | uint32_t(p[1] & 0x7F) << 14 | uint32_t(p[2] & 0x7F) << 7 | (p[3] & 0x7F);
}

// An unknown encoding gives 0, the type also used for frames that are not text.
int32_t TextType(uint8_t encoding) {
    switch (encoding) {
    case 0: return 3;
    case 1: return 4;
    case 2: return 5;
    case 3: return 6;
    default: return 0;
    }
}

// The file stands just after "ID3". The frames are read up to the tag's
// size; a frame crossing the tag's end is skipped, and the file is left at
// the tag's end.
SndLibResult ReadV2(SndLibCodec* c, SndLibFile* f) {
    uint8_t header[7];
    if (SndLibResult r = ReadExact(f, header, 7))
        return r;
    uint64_t size = Syncsafe(header + 3);
    // The flag says a ten-byte footer follows the frames. Counting it puts the end past the
    // footer, so a later scan does not start inside it.
    if (header[2] & 0x10)
        size += 10;
    uint32_t at = 0;
    f->Tell(&at);
    const uint64_t end = uint64_t(at) + size;
    const uint32_t version = header[0] + 256u * header[1];
    const bool narrow = version < 3;
    uint64_t counter = 10;
    while (counter < size) {
        uint8_t frame[10] = {};
        // Old frames have a three-letter name and a three-byte size; later ones have a four-letter
        // name, a four-byte size and two more bytes that are read but not used.
        const uint32_t headerBytes = narrow ? 6 : 10;
        f->Tell(&at);
        if (at + uint64_t(headerBytes) > end)
            break;
        if (SndLibResult r = ReadExact(f, frame, headerBytes))
            return r;
        char id[5] = {};
        uint32_t frameSize;
        if (narrow) {
            std::memcpy(id, frame, 3);
            frameSize = uint32_t(frame[3]) << 16 | uint32_t(frame[4]) << 8 | frame[5];
        } else {
            std::memcpy(id, frame, 4);
            frameSize = uint32_t(frame[4]) << 24 | uint32_t(frame[5]) << 16 | uint32_t(frame[6]) << 8 | frame[7];
        }
        // The sum is made in 64 bits, so a huge frame size cannot wrap round and pass as fitting.
        if (uint64_t(at) + headerBytes + frameSize > end)
            break;
        bool usable = true;
        // Zero bytes are allowed in a name. Padding therefore reads as frames of size zero, which
        // the seek below steps over one header at a time.
        for (int i = 0; i < (narrow ? 3 : 4); ++i)
            if (id[i] != 0 && (uint8_t(id[i]) < 0x20 || uint8_t(id[i]) > 0x7F))
                usable = false;
        if (usable && frameSize > 0 && frameSize < kFrameLimit) {
            auto* data = static_cast<uint8_t*>(SndLibMemAlloc(frameSize, __FILE__, __LINE__));
            if (!data) {
                SeekTo(f, end);
                return kSndLibErrMemory;
            }
            // A frame that cannot be read ends this tag without an error: the tags already added
            // stay, and the file moves to the tag's end.
            if (ReadExact(f, data, frameSize) != kSndLibOk) {
                SndLibMemFree(data, __FILE__, __LINE__);
                SeekTo(f, end);
                return kSndLibOk;
            }
            SndLibResult r;
            // A text frame begins with its encoding byte, which becomes the tag's type and is left
            // out of the stored text. The check for a nonzero size guarantees that this byte
            // exists.
            if (id[0] == 'T')
                r = SndLibCodecAddTag(c, kKindV2, id, data + 1, frameSize - 1, TextType(data[0]), false);
            else
                r = SndLibCodecAddTag(c, kKindV2, id, data, frameSize, 0, false);
            // Freed before the result is looked at, so a failing add does not leak the buffer.
            SndLibMemFree(data, __FILE__, __LINE__);
            if (r)
                return r;
        } else if (SndLibResult r = SeekTo(f, uint64_t(at) + headerBytes + frameSize)) {
            return r;
        }
        counter += 10 + uint64_t(frameSize);
    }
    return SeekTo(f, end);
}

// The file stands just after a footer's "3DI"; `footer` is where the footer
// begins. Gives where the tag begins.
SndLibResult ReadFooterTag(SndLibCodec* c, SndLibFile* f, uint32_t footer, uint32_t* start) {
    uint8_t header[7];
    if (SndLibResult r = ReadExact(f, header, 7))
        return r;
    const uint64_t size = Syncsafe(header + 3);
    // A tag is a ten-byte header, the frames and the footer. A footer at 5010 with size 1000 puts
    // the start at 5010 - 1000 - 10 = 4000. A size reaching before the file's start is refused,
    // since the subtraction would wrap.
    if (footer < size + 10)
        return kSndLibErrFileBad;
    const uint32_t tagStart = uint32_t(footer - size - 10);
    // ReadV2 expects the file just after the three-byte marker.
    if (SndLibResult r = SeekTo(f, tagStart + 3))
        return r;
    if (SndLibResult r = ReadV2(c, f))
        return r;
    *start = tagStart;
    return SeekTo(f, tagStart);
}

// Walks backwards from the end, one tag a turn. In a file of 10000 bytes, a version 1 tag makes
// scanned 128; a 500-byte tag before it has its footer at 9862 and its start at 9372, making
// scanned 628. Files of unknown length are passed over without an error.
SndLibResult EndScan(SndLibCodec* c, SndLibFile* f) {
    uint32_t size = 0;
    if (f->GetSize(&size) != kSndLibOk || size == kSndLibFileUnknownLength)
        return kSndLibOk;
    // Bytes at the end already known to be tags.
    uint32_t scanned = 0;
    for (int tags = 0; tags < kMaxEndTags && scanned < size; ++tags) {
        const uint64_t mark = uint64_t(scanned) + kV1Bytes;
        if (mark > size || f->Seek(-int32_t(mark), 2) != kSndLibOk)
            return kSndLibOk;
        char id[3];
        if (SndLibResult r = ReadExact(f, id, 3))
            return r;
        if (std::memcmp(id, "TAG", 3) == 0) {
            if (SndLibResult r = ReadV1(c, f))
                return r;
            scanned = uint32_t(mark);
            uint32_t at = 0;
            f->Tell(&at);
            // The tag just read began at the file's start, so nothing lies before it.
            if (at <= kV1Bytes)
                return kSndLibOk;
            continue;
        }
        // A version 2 tag appended after the audio closes with a footer.
        if (uint64_t(scanned) + 10 > size)
            return kSndLibOk;
        const SndLibResult seek = f->Seek(-int32_t(scanned + 10), 2);
        if (seek == kSndLibErrFileCouldNotSeek)
            return kSndLibOk;
        if (seek)
            return seek;
        if (SndLibResult r = ReadExact(f, id, 3))
            return r;
        if (std::memcmp(id, "3DI", 3) != 0)
            return kSndLibOk;
        uint32_t start = 0;
        const SndLibResult r = ReadFooterTag(c, f, size - scanned - 10, &start);
        // A malformed footer tag just ends the scan, whereas other errors are passed on and stop
        // the open.
        if (r == kSndLibErrFileBad)
            return kSndLibOk;
        if (r)
            return r;
        // Each turn must reach further back than the last, or the loop would look at the same
        // bytes again.
        if (size - start <= scanned)
            return kSndLibOk;
        scanned = size - start;
    }
    return kSndLibOk;
}

// Steps over tags standing one after another and leaves the file at the first position that starts
// with neither marker.
SndLibResult ForwardScan(SndLibCodec* c, SndLibFile* f) {
    for (;;) {
        uint32_t start = 0;
        f->Tell(&start);
        uint8_t head[16];
        if (SndLibResult r = ReadExact(f, head, 16))
            return r;
        const bool v1 = std::memcmp(head, "TAG", 3) == 0, v2 = std::memcmp(head, "ID3", 3) == 0;
        if (!v1 && !v2)
            return SeekTo(f, start);
        // Sixteen bytes were read, so going back 13 leaves the file 3 bytes into the tag, where
        // ReadV1 and ReadV2 expect it.
        if (SndLibResult r = f->Seek(-13, 1))
            return r;
        if (SndLibResult r = v1 ? ReadV1(c, f) : ReadV2(c, f))
            return r;
        uint32_t now = 0;
        f->Tell(&now);
        // A tag that did not move the file forward would be found again without end.
        if (now <= start)
            return SeekTo(f, start);
    }
}

// Has no successful return. kSndLibErrFormat is the normal outcome after the tags are collected,
// while other errors mean that the scan itself failed.
SndLibResult TagOpen(SndLibCodecState* state, uint32_t mode, void*) {
    SndLibCodec* c = SndLibCodecOf(state);
    SndLibFile* f = c ? c->File() : nullptr;
    if (!f)
        return kSndLibErrInvalidParam;
    state->kind = kSndLibCodecKindTagReader;
    state->subsounds = 0;
    state->waveFormats = nullptr;
    if (mode & kSndLibModeNoTags)
        return kSndLibErrFormat;
    if (SndLibResult r = f->Seek(0, 0))
        return r;
    if (SndLibResult r = EndScan(c, f))
        return r;
    if (SndLibResult r = f->Seek(0, 0))
        return r;
    if (SndLibResult r = ForwardScan(c, f))
        return r;
    uint32_t audio = 0, offset = 0;
    f->Tell(&audio);
    f->GetStartOffset(&offset);
    // The position is relative to the current start offset, so the two are added: an offset of 100
    // and audio found at 1034 give 1134.
    f->SetStartOffset(offset + audio);
    // Moves the file to its new start, so that the next codec does not begin at a position counted
    // from the old one.
    if (SndLibResult r = f->Seek(0, 0))
        return r;
    return kSndLibErrFormat;
}

SndLibResult TagClose(SndLibCodecState*) {
    return kSndLibOk;
}

// Since TagOpen does not succeed, reading, closing and positioning have no data or state to work
// on.
SndLibResult TagRead(SndLibCodecState*, void*, uint32_t, uint32_t* read) {
    if (read)
        *read = 0;
    return kSndLibOk;
}

SndLibResult TagSetPosition(SndLibCodecState*, int32_t, uint32_t, uint32_t) {
    return kSndLibOk;
}

}  // namespace

const SndLibCodecDescription* SndLibCodecTagDescription() {
    static SndLibCodecDescription d;
    d = {};
    d.name = "SndLib Tag Reader Codec";
    d.version = 0x00010100;
    d.timeUnits = kSndLibTimePcm;
    d.open = TagOpen;
    d.close = TagClose;
    d.read = TagRead;
    d.setPosition = TagSetPosition;
    d.kind = kSndLibCodecKindTagReader;
    d.objectSize = sizeof(SndLibCodec);
    return &d;
}
