/*
 * Builds sounds from files, network addresses, memory blocks, callbacks or user data.
 * SndLibSystemCreateSoundFront checks the request, then either runs
 * SndLibSystemCreateSoundInternal at once or hands an empty sound to a job that another thread
 * completes. The internal function opens a file object, offers it to the codecs in turn until one
 * accepts it, and then makes either a stream or one sample per subsound through
 * SndLibSystemCreateSample. Ownership moves step by step from a local Pending to the codec and the
 * sound, so an early return frees what has not been handed over. Sounds join the system's list
 * only after their set-up has succeeded.
 */
#include "Sound/Engine/src/SndLibSoundCreate.h"

#include <algorithm>
#include <cstring>

#include "Sound/Engine/src/SndLibAsync.h"
#include "Sound/Engine/src/SndLibCodec.h"
#include "Sound/Engine/src/SndLibFileNet.h"
#include "Sound/Engine/src/SndLibMemory.h"
#include "Sound/Engine/src/SndLibOutput.h"
#include "Sound/Engine/src/SndLibPluginFactory.h"
#include "Sound/Engine/src/SndLibSample.h"
#include "Sound/Engine/src/SndLibSoundGroup.h"
#include "Sound/Engine/src/SndLibStream.h"
#include "Sound/Engine/src/SndLibSystem.h"
#include "Sound/Engine/src/SndLibTag.h"
#include "Sound/Engine/win32/SndLibSoftwareSample.h"

namespace {

constexpr uint32_t kScratchBytes = 16384;
constexpr uint32_t kLoopBits = kSndLibModeLoopOff | kSndLibModeLoopNormal | kSndLibModeLoopBidi;

// The kind of file object to open; ChooseFile picks it and the switch in
// SndLibSystemCreateSoundInternal builds it.
enum class FileKind { Memory, Empty, Callback, Network, Disk };

bool StartsWithNoCase(const char* s, const char* prefix) {
    for (; *prefix; ++s, ++prefix) {
        const char c = *s >= 'A' && *s <= 'Z' ? char(*s + 32) : *s;
        if (c != *prefix)
            return false;
    }
    return true;
}

// Compares case as it stands, unlike the 8-bit version, so a UTF-16 name must carry its scheme in
// lower case to be taken as a network address.
bool StartsWithExactly(const char16_t* s, const char* prefix) {
    for (; *prefix; ++s, ++prefix)
        if (*s != char16_t(*prefix))
            return false;
    return true;
}

FileKind ChooseFile(const void* name, uint32_t mode, const SndLibCreateSoundInfo* info) {
    if (mode & (kSndLibModeMemory | kSndLibModeMemoryInPlace))
        return FileKind::Memory;
    if (mode & kSndLibModeUserData)
        return FileKind::Empty;
    if (info && info->fileOpen && info->fileClose && info->fileRead && info->fileSeek)
        return FileKind::Callback;
    static const char* const kPrefixes[] = {"http://", "http:\\", "https://", "https:\\", "mms://", "mms:\\"};
    for (const char* p : kPrefixes)
        if (name && ((mode & kSndLibModeUtf16Name) ? StartsWithExactly(static_cast<const char16_t*>(name), p)
                                                   : StartsWithNoCase(static_cast<const char*>(name), p)))
            return FileKind::Network;
    return FileKind::Disk;
}

// Looks at the 3D voice count for a 3D mode and at the 2D count otherwise. `any` is left unset on
// an error, which both callers treat like having no voices.
SndLibResult HardwareVoices(SndLibSystem* system, uint32_t mode, bool* any) {
    int32_t h2 = 0, h3 = 0;
    if (SndLibResult r = system->GetHardwareChannels(&h2, &h3, nullptr))
        return r;
    *any = (mode & kSndLibModeThreeD) ? h3 > 0 : h2 > 0;
    return kSndLibOk;
}

// The part of a file name after its last "\" or "/".
void NameFromFile(SndLibSound* s, const void* name, bool utf16) {
    // There is no name buffer when the sound was made with kSndLibModeNoName.
    if (!s->m_name || !name)
        return;
    if (utf16) {
        const auto* n = static_cast<const char16_t*>(name);
        const char16_t* start = n;
        // Each separator moves the start, so the last one wins: "fx\guns/shot.wav" gives
        // "shot.wav", and a path ending in a separator gives an empty name.
        for (const char16_t* p = n; *p; ++p)
            if (*p == u'\\' || *p == u'/')
                start = p + 1;
        // At most 128 units in the 256-byte buffer, terminated.
        const uint32_t units = std::min<uint32_t>(SndLibUtf16Length(start), kSndLibNameMax / 2 - 1);
        // The cap is 256 / 2 - 1 = 127 units, or 254 bytes, so the cleared last unit remains as
        // the terminator.
        std::memset(s->m_name, 0, kSndLibNameMax);
        SndLibUtf16Copy(reinterpret_cast<char16_t*>(s->m_name), start, units);
        return;
    }
    const char* n = static_cast<const char*>(name);
    const char* start = n;
    for (const char* p = n; *p; ++p)
        if (*p == '\\' || *p == '/')
            start = p + 1;
    // strncpy writes no terminator when the source has 255 or more characters, hence the explicit
    // zero after it.
    std::strncpy(s->m_name, start, kSndLibNameMax - 1);
    s->m_name[kSndLibNameMax - 1] = 0;
}

// "TITLE", else "TT2"; the tag stays marked as updated for its readers.
bool NameFromTags(SndLibSound* s, SndLibCodec* codec) {
    // Returns true as soon as either tag exists, even one without data, and the callers then do
    // not fall back to the file name.
    if (!s->m_name || !codec || !codec->m_tags)
        return false;
    for (const char* tagName : {"TITLE", "TT2"}) {
        SndLibTagInfo info = {};
        if (codec->m_tags->Get(tagName, 0, &info) != kSndLibOk)
            continue;
        // The list is a ring that ends at its own head. The data pointer identifies the tag that
        // Get has just reported.
        for (SndLibListNode* n = codec->m_tags->head.next; n != &codec->m_tags->head; n = n->next)
            if (static_cast<SndLibTag*>(n->owner)->data == info.data)
                static_cast<SndLibTag*>(n->owner)->updated = true;
        // Tag data is copied by its length, not as a string; the cap of 255 and the cleared buffer
        // keep the name terminated.
        const uint32_t length = std::min<uint32_t>(info.length, kSndLibNameMax - 1);
        std::memset(s->m_name, 0, kSndLibNameMax);
        if (info.data)
            std::memcpy(s->m_name, info.data, length);
        return true;
    }
    return false;
}

// The structure is cleared first, so a field the codec does not fill reads as zero. A codec
// without a getter of its own uses the default one.
SndLibResult WaveFormat(SndLibCodec* codec, int32_t index, SndLibWaveFormat* w) {
    std::memset(w, 0, sizeof *w);
    auto get = codec->m_description.getWaveFormat ? codec->m_description.getWaveFormat
                                                   : SndLibCodecDefaultGetWaveFormat;
    return get(&codec->m_state, index, w);
}

// What a failing creation lets go of.
struct Pending {
    // Held here until a codec's m_file takes it over or the creation closes it.
    SndLibFile* file = nullptr;
    // Tags rescued from a tag reader that did not accept the file. After a merge into the chosen
    // codec's list, this list is still freed here.
    SndLibTagList* kept = nullptr;
    SndLibCodec* codec = nullptr;
    // Set only for sounds made by this call. A sound handed out by a non-blocking creation stays
    // the caller's and is never recorded here.
    SndLibSound* sound = nullptr;
    // The sound goes first because its release takes the codec along; clearing `codec` then
    // prevents a second release. A successful creation clears `sound` before it returns.
    ~Pending() {
        if (sound) {
            sound->Release(true);  // its codec with it
            codec = nullptr;
        }
        SndLibCodecRelease(codec);
        SndLibFileFree(file);
        SndLibTagListFree(kept);
    }
};

}  // namespace

// Settles the open mode bits, then has the software output make one sample, or one mono sample per
// channel under a parent when the output cannot hold that many channels. `premade`, if given, is
// filled instead of a new object and stays the caller's on failure.
SndLibResult SndLibSystemCreateSample(SndLibSystem* system, uint32_t mode, const SndLibWaveFormat* f,
                                      SndLibSound** sound, SndLibSound* premade) {
    if (!sound)
        return kSndLibErrInvalidParam;
    *sound = nullptr;
    if (!system || !f)
        return kSndLibErrInvalidParam;
    // This length is turned down as out of memory before anything is allocated.
    if (f->lengthSamples == 0xFFFFFFFFu)
        return kSndLibErrMemory;
    // The caller's choice wins, then the format's. Hardware survives this block only if the format
    // asks for it and the voice count can be read and is above zero.
    if (!(mode & (kSndLibModeHardware | kSndLibModeSoftware))) {
        mode |= f->mode & (kSndLibModeHardware | kSndLibModeSoftware);
        bool voices = false;
        if (!(mode & kSndLibModeSoftware) && (HardwareVoices(system, mode, &voices) || !voices))
            mode = (mode & ~uint32_t(kSndLibModeHardware)) | kSndLibModeSoftware;
        // Hardware voices exist but neither side asked for them, so software is the default.
        if (!(mode & (kSndLibModeHardware | kSndLibModeSoftware)))
            mode |= kSndLibModeSoftware;
    }
    // Hardware samples come from the device outputs, which this build lacks.
    if (!(mode & kSndLibModeSoftware))
        return kSndLibErrUnsupported;
    if (!system->m_softwareOutput)
        return kSndLibErrNeedsSoftware;
    if (!(mode & (kSndLibMode2d | kSndLibModeThreeD)))
        mode |= (f->mode & kSndLibModeThreeD) ? kSndLibModeThreeD : kSndLibMode2d;
    if (!(mode & kLoopBits))
        mode |= f->mode & kLoopBits;
    // Leaves exactly one loop bit, with normal before bidi before off. All three set (0x7) become
    // 0x2, off with bidi (0x5) becomes 0x4, and none becomes 0x1.
    if (mode & kSndLibModeLoopNormal)
        mode &= ~uint32_t(kSndLibModeLoopOff | kSndLibModeLoopBidi);
    else if (mode & kSndLibModeLoopBidi)
        mode &= ~uint32_t(kSndLibModeLoopOff);
    else
        mode |= kSndLibModeLoopOff;
    if (f->mode & kSndLibModeCoded)
        mode = (mode & ~uint32_t(kSndLibModeSample)) | kSndLibModeCoded;
    else
        mode |= kSndLibModeSample;

    SndLibOutput* out = system->m_softwareOutput;
    // An output that does not report a limit is taken to hold one channel per sample.
    const int32_t limit = out->m_description.getSampleMaxChannels
                              ? out->m_description.getSampleMaxChannels(&out->m_state, mode, f->format)
                              : 1;
    // Refused only above both limits. With an output limit of 2, six channels become six mono
    // parts and 20 are refused; with a limit of 32, those 20 fit in one sample.
    if (f->channels > limit && f->channels > 16)
        return kSndLibErrTooManyChannels;
    // Above the output's channels per sample: a parent of mono parts,
    // locked as one interleaved sample.
    const bool parts = f->channels >= 2 && f->channels > limit;
    // A premade object must be a software sample, and it cannot stand in for a parent of parts,
    // which is a different class.
    auto* given = dynamic_cast<SndLibSoftwareSample*>(premade);
    if (premade && (parts || !given))
        return kSndLibErrUnsupported;
    SndLibSample* parent = nullptr;
    if (parts) {
        parent = SndLibNew<SndLibSample>(__FILE__, __LINE__);
        if (!parent)
            return kSndLibErrMemory;
        // Zeroed, so the parts not made yet are null if a later one fails and the parent is
        // released.
        parent->m_parts = static_cast<SndLibSample**>(
            SndLibMemAllocZero(sizeof(SndLibSample*) * size_t(f->channels), __FILE__, __LINE__));
        if (!parent->m_parts) {
            parent->Release(true);
            return kSndLibErrMemory;
        }
        parent->m_partCount = f->channels;
    }
    // Shared by single samples, parts and the parent; only the channel count differs. The default
    // distances of 1 and 10000 scale with the system's distance factor, so a factor of 2 gives 2
    // and 20000.
    auto describe = [&](SndLibSound* s, int32_t channels) {
        s->m_format = f->format;
        s->m_channels = channels;
        s->m_defaultFrequency = float(f->frequency);
        s->m_channelMask = f->channelMask;
        s->m_mode = mode;
        s->m_length = f->lengthSamples;
        s->m_system = system;
        s->m_minDistance = system->m_distanceFactor;
        s->m_maxDistance = 10000.0f * system->m_distanceFactor;
        s->m_loopStart = f->loopStart;
        // loopEnd is inclusive, and 0 stands for the last sample. With 1000 samples, a start of
        // 200 and an end of 0, the end is 999 and the loop length 999 - 200 + 1 = 800. An end
        // before the start loops the whole length.
        const uint32_t end = f->loopEnd ? f->loopEnd : (f->lengthSamples ? f->lengthSamples - 1 : 0);
        s->m_loopLength = end >= f->loopStart && f->lengthSamples ? end - f->loopStart + 1 : f->lengthSamples;
    };
    // Returns false only when the allocation fails; a sound that wants no name counts as success.
    // Copying 255 bytes into the zeroed buffer keeps the last one as terminator.
    auto nameBuffer = [&](SndLibSound* s) {
        if (mode & kSndLibModeNoName)
            return true;
        s->m_name = static_cast<char*>(SndLibMemAllocZero(kSndLibNameMax, __FILE__, __LINE__));
        if (s->m_name)
            std::memcpy(s->m_name, f->name, kSndLibNameMax - 1);
        return s->m_name != nullptr;
    };
    const int32_t count = parts ? f->channels : 1;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t channels = parts ? 1 : f->channels;
        const SndLibSampleDescription desc = {f->format, channels, f->lengthSamples};
        // Memory used in place is the user-memory bit: no data block then.
        SndLibSoftwareSample* s = given;
        SndLibResult r = system->m_softwareOutput->CreateSample(mode, &desc, &s);
        if (r == kSndLibOk && !s->m_name && !nameBuffer(s))
            r = kSndLibErrMemory;
        if (r != kSndLibOk) {
            // The failed part is not in m_parts yet, so it is released on its own; the finished
            // ones go with the parent.
            if (s && s != given)
                s->Release(true);
            if (parent)
                parent->Release(true);
            return r;
        }
        // A failed acquire does not fail the creation; the flag just records whether the block was
        // obtained.
        s->m_scratch = SndLibSharedBlockAcquire(kScratchBytes, __FILE__, __LINE__) != nullptr;
        describe(s, channels);
        if (!parts) {
            *sound = s;
            return kSndLibOk;
        }
        parent->m_parts[i] = s;
    }
    if (!nameBuffer(parent)) {
        parent->Release(true);
        return kSndLibErrMemory;
    }
    describe(parent, f->channels);
    *sound = parent;
    return kSndLibOk;
}

// With `nonBlocking` set, `*sound` is an input: the empty sound that CreateNonBlocking made, which
// is filled here and stays the caller's on failure. Otherwise it is cleared first and set only on
// success.
SndLibResult SndLibSystemCreateSoundInternal(SndLibSystem* system, const void* name, uint32_t mode,
                                             const SndLibCreateSoundInfo* info, bool nonBlocking,
                                             SndLibSound** sound) {
    if (!sound || !system)
        return kSndLibErrInvalidParam;
    if (!nonBlocking)
        *sound = nullptr;
    // A structure of another size would have its fields in other places, so it is refused before
    // any of them is read.
    if (info && info->size != kSndLibCreateSoundInfoSize)
        return kSndLibErrInvalidParam;
    // Keeps the bits as the caller gave them. The codec receives them, and the stream-by-default
    // test below needs to see a sample bit that the next lines may remove.
    const uint32_t given = mode;
    uint32_t mark = 0;
    SndLibMemThreadMark(&mark);

    // Stream beats coded, and coded beats sample, so later code sees one kind of data.
    if (mode & kSndLibModeStream)
        mode &= ~uint32_t(kSndLibModeSample | kSndLibModeCoded);
    if (mode & kSndLibModeCoded)
        mode &= ~uint32_t(kSndLibModeSample);
    // Must come before the next test: 2D drops the 3D-only bits, which would otherwise switch 3D
    // on.
    if (mode & kSndLibMode2d)
        mode &= ~kSndLibMode3dOnlyBits;
    if (mode & kSndLibMode3dOnlyBits)
        mode |= kSndLibModeThreeD;
    if (!(mode & kSndLibModeSoftware)) {
        bool voices = false;
        if (HardwareVoices(system, mode, &voices) || !voices)
            mode = (mode & ~uint32_t(kSndLibModeHardware)) | kSndLibModeSoftware;
    }
    // Raw and user data have no header to take a format from, so the caller must supply channels,
    // frequency and format.
    if ((mode & (kSndLibModeUserData | kSndLibModeRaw)) &&
        (!info || info->channels <= 0 || !info->frequency || !info->format))
        return kSndLibErrInvalidParam;

    Pending p;
    switch (ChooseFile(name, mode, info)) {
    case FileKind::Memory:
        p.file = SndLibNew<SndLibMemoryFile>(__FILE__, __LINE__);
        break;
    case FileKind::Empty:
        p.file = SndLibNew<SndLibEmptyFile>(__FILE__, __LINE__);
        // The codec choice below tests raw before user data, so a leftover raw bit would pick the
        // wrong codec.
        mode &= ~uint32_t(kSndLibModeRaw);
        break;
    case FileKind::Callback:
        if (auto* f = SndLibNew<SndLibCallbackFile>(__FILE__, __LINE__)) {
            f->m_open = info->fileOpen;
            f->m_close = info->fileClose;
            f->m_read = info->fileRead;
            f->m_seek = info->fileSeek;
            p.file = f;
        }
        break;
    case FileKind::Network:
        p.file = SndLibNew<SndLibNetFile>(__FILE__, __LINE__);
        // Stored before Open, so that a caller polling the state sees the connection phase while
        // Open runs.
        if (p.file && nonBlocking && *sound)
            (*sound)->m_openState.store(kSndLibOpenConnecting, std::memory_order_release);
        break;
    case FileKind::Disk:
        p.file = SndLibNew<SndLibDiskFile>(__FILE__, __LINE__);
        break;
    }
    if (!p.file)
        return kSndLibErrMemory;
    p.file->m_system = system;
    const bool utf16 = (mode & kSndLibModeUtf16Name) != 0;
    if (SndLibResult r = p.file->Open(name, info ? info->length : 0, utf16, info ? info->key : nullptr)) {
        SndLibDelete(p.file, __FILE__, __LINE__);  // nothing to close
        // Already deleted, so Pending must not free it again.
        p.file = nullptr;
        return r;
    }
    if (nonBlocking && *sound && dynamic_cast<SndLibNetFile*>(p.file))
        (*sound)->m_openState.store(kSndLibOpenBuffering, std::memory_order_release);
    if (info)
        p.file->SetStartOffset(info->fileOffset);

    SndLibPluginFactory* factory = system->m_pluginFactory;
    int32_t codecs = 0;
    if (!factory || factory->GetCodecCount(&codecs))
        return kSndLibErrUninitialised;
    SndLibWaveFormat w = {};
    // The first codec to accept the file wins, so the factory's order is the order of preference.
    for (int32_t i = 0; i < codecs && !p.codec; ++i) {
        SndLibCodecDescription* d = nullptr;
        if (factory->GetCodec(i, &d) || !d)
            continue;
        // A suggested kind skips the others, except that a suggestion of 13 also lets the tag
        // reader try. In user data mode the suggestion is ignored.
        if (info && info->suggestedCodec && !(mode & kSndLibModeUserData) && d->kind != info->suggestedCodec &&
            !(info->suggestedCodec == 13 && d->kind == kSndLibCodecKindTagReader))
            continue;
        const bool raw = d->kind == kSndLibCodecKindRaw, user = d->kind == kSndLibCodecKindUser;
        // The raw and user codecs run only when the mode asks for them, and then no other kind
        // does.
        if ((mode & kSndLibModeRaw) ? !raw : (mode & kSndLibModeUserData) ? !user : (raw || user))
            continue;
        SndLibCodec* c = nullptr;
        if (SndLibResult r = factory->CreateCodec(d, &c))
            return r;
        c->m_state.file = p.file;
        c->m_mode = mode;
        c->m_modeGiven = given;
        c->m_system = system;
        c->m_state.kind = d->kind;
        c->m_flags |= kSndLibCodecOpening;
        const SndLibResult r = d->open ? d->open(&c->m_state, mode, const_cast<SndLibCreateSoundInfo*>(info))
                                       : kSndLibErrFormat;
        c->m_flags &= ~kSndLibCodecOpening;
        if (r != kSndLibOk) {
            // The tags are moved out before the refused codec is released. Only the first such
            // list is kept.
            if (d->kind == kSndLibCodecKindTagReader && !p.kept) {
                p.kept = c->m_tags;
                c->m_tags = nullptr;
            }
            // Detached first, because the same file is offered to the next codec.
            c->m_state.file = nullptr;
            SndLibCodecRelease(c);
            // These two results mean that the codec does not know the data; any other error ends
            // the search and the creation.
            if (r == kSndLibErrFormat || r == kSndLibErrFileEof)
                continue;
            return r;
        }
        p.codec = c;
        // Opening may have changed the codec's mode word, so the rest works with that version.
        mode = c->m_mode;
    }
    if (!p.codec)
        return kSndLibErrFormat;
    SndLibCodec* codec = p.codec;
    if (SndLibResult r = WaveFormat(codec, 0, &w))
        return r;
    codec->m_blockSize = w.blockSize;

    // A count from the caller overrides the codec's. Zero gives a single sound without a parent,
    // while even a count of one gives a parent with one subsound.
    const int32_t n = info && info->subsoundCount > 0 ? info->subsoundCount : codec->m_state.subsounds;
    if (p.kept) {
        if (!codec->m_tags) {
            codec->m_tags = p.kept;
            p.kept = nullptr;
        } else if (SndLibResult r = codec->m_tags->Merge(p.kept)) {
            return r;
        }
    }
    if (w.channels > system->m_maxInputChannels)
        return kSndLibErrTooManyChannels;
    // A codec may prefer streaming, but a sample bit in the caller's original mode overrules that.
    if (codec->m_description.streamByDefault && !(given & kSndLibModeSample))
        mode |= kSndLibModeStream;
    if (mode & kSndLibModeStream) {
        // The non-blocking sound was made before the codec was known, so it has to be a stream
        // already; any other class ends in an internal error.
        auto* st = nonBlocking ? dynamic_cast<SndLibStream*>(*sound) : SndLibNew<SndLibStream>(__FILE__, __LINE__);
        if (!st)
            return nonBlocking ? kSndLibErrInternal : kSndLibErrMemory;
        if (!nonBlocking)
            p.sound = st;
        st->m_codec = codec;
        p.codec = nullptr;
        // The codec releases the file with itself.
        codec->m_file = p.file;
        // The stream now owns the codec and the codec owns the file, so a failing set-up frees all
        // three through p.sound when the stream was made here.
        p.file = nullptr;
        st->m_type = codec->m_state.kind;
        if (SndLibResult r = SndLibStreamSetUp(st, system, mode, info, n, &w))
            return r;
        st->Attach(system);
        // A name already present wins, then a tag, then the file name. In the memory and user data
        // modes there is no path to take a name from.
        if (st->m_name && !st->m_name[0] && !NameFromTags(st, codec) &&
            !(mode & (kSndLibModeMemory | kSndLibModeMemoryInPlace | kSndLibModeUserData)))
            NameFromFile(st, name, utf16);
        // For a non-blocking sound the ready state is not set here, since the creation's job is
        // still running.
        if (!nonBlocking)
            st->m_openState.store(kSndLibOpenReady, std::memory_order_release);
        st->m_memoryUsed += SndLibMemThreadUsedSince(mark);
        p.sound = nullptr;
        *sound = st;
        return kSndLibOk;
    }

    SndLibSound* parent = nullptr;
    if (n >= 1) {
        parent = nonBlocking ? *sound : SndLibNew<SndLibSample>(__FILE__, __LINE__);
        if (!parent)
            return kSndLibErrMemory;
        if (!nonBlocking)
            p.sound = parent;
        // Zeroed, so subsounds that are skipped or not made yet read as null.
        parent->m_subsounds = static_cast<SndLibSound**>(
            SndLibMemAllocZero(sizeof(SndLibSound*) * size_t(n), __FILE__, __LINE__));
        if (!parent->m_subsounds)
            return kSndLibErrMemory;
        parent->m_subsoundCount = n;
        if (!(mode & kSndLibModeNoName) && !parent->m_name &&
            !(parent->m_name = static_cast<char*>(SndLibMemAllocZero(kSndLibNameMax, __FILE__, __LINE__))))
            return kSndLibErrMemory;
        parent->m_codec = codec;
        // The parent owns the codec from here on, and its release frees it.
        p.codec = nullptr;
        parent->m_system = system;
        parent->m_mode = mode;
        parent->m_minDistance = system->m_distanceFactor;
        parent->m_maxDistance = 10000.0f * system->m_distanceFactor;
        if (info) {
            parent->m_readCallback = info->readCallback;
            parent->m_seekCallback = info->seekCallback;
            parent->m_userData = info->userData;
        }
    }

    SndLibSound* result = parent;
    SndLibResult last = kSndLibOk;
    // Without a parent the body runs once, for index 0.
    for (int32_t i = 0; i < std::max(n, 1); ++i) {
        // With a list, only the listed subsounds are loaded; the others keep their null entry in
        // the parent.
        if (info && info->subsoundList && info->subsoundListCount > 0 &&
            std::find(info->subsoundList, info->subsoundList + info->subsoundListCount, i) ==
                info->subsoundList + info->subsoundListCount)
            continue;
        // Read again for each index, since subsounds of one codec can differ in format and length.
        if (SndLibResult r = WaveFormat(codec, i, &w))
            return r;
        if (info && (info->channelOrder == 1 || info->channelOrder == 2))
            w.channelMask = info->channelOrder == 1 ? 0x10000000u : 0x20000000u;
        // A copy per subsound: only three formats can stay coded, and dropping the bit for one
        // must not affect the next.
        uint32_t sampleMode = mode;
        if ((sampleMode & kSndLibModeCoded) && w.format != kSndLibFormatBlock64 && w.format != kSndLibFormatCodedA &&
            w.format != kSndLibFormatCodedB)
            sampleMode &= ~uint32_t(kSndLibModeCoded);
        // Data that is not coded can be played from the caller's memory only if the codec agrees
        // to it.
        if ((sampleMode & kSndLibModeMemoryInPlace) && !(sampleMode & kSndLibModeCoded)) {
            if (!codec->m_description.useInPlace)
                return kSndLibErrCantUseInMemory;
            if (SndLibResult r = codec->m_description.useInPlace(&codec->m_state))
                return r;
        }
        SndLibSound* sample = nullptr;
        // A non-blocking creation fills the sample it handed out; that one
        // stays the caller's on failure.
        SndLibSound* premade = !parent && nonBlocking ? *sound : nullptr;
        if (SndLibResult r = SndLibSystemCreateSample(system, sampleMode, &w, &sample, premade))
            return r;
        if (!parent) {
            if (!premade)
                p.sound = sample;
            result = sample;
            sample->m_codec = codec;
            // The sample carries the codec now. In a blocking call p.sound was set just before, so
            // a later error still releases both.
            p.codec = nullptr;
            if (info) {
                sample->m_readCallback = info->readCallback;
                sample->m_seekCallback = info->seekCallback;
                sample->m_userData = info->userData;
            }
        } else {
            parent->m_subsounds[i] = sample;
            ++parent->m_subsoundsSet;
            sample->m_parent = parent;
            // The same codec pointer as the parent's, which is how SharesParentCodec recognises a
            // subsound that does not own its codec.
            sample->m_codec = codec;
            sample->m_readCallback = parent->m_readCallback;
            sample->m_userData = parent->m_userData;
        }
        sample->m_subsoundIndex = i;
        sample->m_type = codec->m_state.kind;
        if (codec->m_description.soundCreated)
            if (SndLibResult r = codec->m_description.soundCreated(&codec->m_state, i, sample))
                return r;
        const bool coded = (sampleMode & kSndLibModeCoded) != 0;
        // Moves the codec to the start of this subsound, counted in raw bytes for coded data. It
        // has to precede the Tell below, which takes the file position as the start of the data.
        if (SndLibResult r = SndLibCodecSetPosition(codec, i, 0, coded ? kSndLibTimeRawBytes : kSndLibTimePcm))
            return r;
        if (info && info->seekCallback)
            info->seekCallback(info->userData, i, 0);
        if (sampleMode & kSndLibModeMemoryInPlace) {
            uint32_t at = 0;
            p.file->Tell(&at);
            // The position counts from the start offset, so both are added: an offset of 100 and a
            // position of 44 give name + 144. The sample points into the caller's block, which
            // must therefore outlive it.
            uint8_t* base = const_cast<uint8_t*>(static_cast<const uint8_t*>(name)) + p.file->m_startOffset + at;
            if (auto* one = dynamic_cast<SndLibSoftwareSample*>(sample)) {
                one->m_data = base;
            } else if (auto* whole = dynamic_cast<SndLibSample*>(sample)) {
                // Each part starts one channel's share of the data further.
                for (int32_t k = 0; k < whole->m_partCount; ++k)
                    if (auto* part = dynamic_cast<SndLibSoftwareSample*>(whole->m_parts[k]))
                        part->m_data = base + size_t(k) * part->m_lengthBytes;
            }
        } else if (!(mode & kSndLibModeOpenOnly)) {
            uint32_t read = 0;
            last = sample->FillFromCodec(0, sample->m_length, &read);
            // Reaching the end of the file early is accepted, so a file shorter than its header
            // says still gives a sound.
            if (last != kSndLibOk && last != kSndLibErrFileEof)
                return last;
            // A loop over the whole length shrinks to what was read: 900 of 1000 samples give a
            // loop of 900, while m_length stays 1000. A loop the file set itself is left alone.
            if (read < sample->m_length && sample->m_loopLength == sample->m_length)
                sample->m_loopLength = read;
            sample->m_position = 0;
        }
    }
    // The samples are filled or point into memory, so the file can be closed; the codec's pointer
    // is cleared first so that it does not dangle. An open-only sound keeps its file for later
    // reads.
    if (!(mode & kSndLibModeOpenOnly)) {
        SndLibSound* holder = parent ? parent : result;
        if (holder && holder->m_codec) {
            holder->m_codec->m_state.file = nullptr;
            SndLibFileFree(p.file);
            p.file = nullptr;
        }
    }
    // Reached without a parent when the caller's subsound list leaves out index 0.
    if (!result)
        return kSndLibErrFormat;
    // The file now belongs to the codec, which releases it.
    if (p.file) {
        result->m_codec->m_file = p.file;
        p.file = nullptr;
    }
    // Done after every subsound has succeeded, so a failed creation leaves nothing in the system's
    // list.
    result->Attach(system);
    if (parent)
        for (int32_t i = 0; i < parent->m_subsoundCount; ++i)
            if (parent->m_subsounds[i])
                parent->m_subsounds[i]->Attach(system);

    if (result->m_name && !result->m_name[0] && !NameFromTags(result, result->m_codec) &&
        !(mode & (kSndLibModeMemory | kSndLibModeMemoryInPlace | kSndLibModeUserData)))
        NameFromFile(result, name, utf16);
    if (!nonBlocking)
        result->m_openState.store(kSndLibOpenReady, std::memory_order_release);
    result->m_memoryUsed += SndLibMemThreadUsedSince(mark);
    // Success: without this, Pending would release the sound on return.
    p.sound = nullptr;
    *sound = result;
    return kSndLibOk;
}

// Rounds a small block up to at least 256 in whole codec blocks, then fits as many blocks as the
// buffer holds, but no fewer than two. A codec block of 36 with a buffer of 1000 gives 8 * 36 =
// 288 and 3 * 288 = 864; a block of 1152 gives 2304. Two zeros give 256 and 512.
void SndLibStreamDecodeSizes(uint32_t codecBlock, uint32_t decodeBuffer, uint32_t* block, uint32_t* length) {
    uint32_t b = codecBlock ? codecBlock : decodeBuffer;
    if (b < 256) {
        const uint32_t unit = b ? b : 1;
        b = (256 + unit - 1) / unit * unit;
    }
    // 64-bit, because doubling a block of 2^31 or more would overflow 32 bits; the result is
    // capped instead.
    const uint64_t whole = uint64_t(decodeBuffer) / b * b;
    *block = b;
    *length = uint32_t(std::min<uint64_t>(std::max<uint64_t>(whole, uint64_t(b) * 2), 0xFFFFFFFFu));
}

namespace {

// An empty sound in state 1, handed to the non-blocking thread.
SndLibResult CreateNonBlocking(SndLibSystem* system, const void* name, uint32_t mode,
                               const SndLibCreateSoundInfo* info, SndLibSound** sound) {
    if (info && info->size != kSndLibCreateSoundInfoSize)
        return kSndLibErrInvalidParam;
    if (!system->m_softwareOutput)
        return kSndLibErrNeedsSoftware;
    SndLibSound* s = nullptr;
    // The codec is not known yet, so the caller's stream bit alone decides the class.
    if (mode & kSndLibModeStream) {
        if (!(s = SndLibNew<SndLibStream>(__FILE__, __LINE__)))
            return kSndLibErrMemory;
    } else {
        SndLibSoftwareSample* sample = nullptr;
        // No description yet: the output makes an empty sample, which SndLibSystemCreateSample
        // later passes back to it with the real format.
        if (SndLibResult r = system->m_softwareOutput->CreateSample(mode, nullptr, &sample))
            return r;
        s = sample;
    }
    auto* job = SndLibNew<SndLibAsyncRecord>(__FILE__, __LINE__);
    if (!job) {
        s->Release(true);
        return kSndLibErrMemory;
    }
    if (mode & (kSndLibModeMemory | kSndLibModeMemoryInPlace)) {
        // Only the pointer is kept, so the caller's block must stay valid until the job has run.
        job->memory = name;
    } else if (mode & kSndLibModeUtf16Name) {
        // Names are copied into the record, at most 255 units, so the caller's text may go once
        // this call returns.
        const auto* n = static_cast<const char16_t*>(name);
        for (int i = 0; i < 255 && n[i]; ++i)
            job->name[i] = n[i];
    } else {
        std::strncpy(reinterpret_cast<char*>(job->name), static_cast<const char*>(name), 255);
    }
    if (info) {
        // Copies the structure but not what its pointers lead to; those targets must last until
        // the job is done.
        job->info = *info;
        job->hasInfo = true;
    }
    job->sound = s;
    job->mode = mode;
    s->m_job = job;
    s->m_mode = mode;
    s->m_system = system;
    s->m_openState.store(kSndLibOpenLoading, std::memory_order_release);
    if (info && info->soundGroup)
        s->SetSoundGroup(info->soundGroup);
    if (SndLibResult r = SndLibAsyncSubmit(job)) {
        s->m_openState.store(kSndLibOpenError, std::memory_order_release);
        s->Release(true);
        return r;
    }
    *sound = s;
    // Queued only after `*sound` is set, so the caller's pointer is filled before the job can run.
    SndLibAsyncQueue(job);
    return kSndLibOk;
}

}  // namespace

// The entry point for both ways of creating. The name may be null only in user data mode, and
// `*sound` stays null on failure.
SndLibResult SndLibSystemCreateSoundFront(SndLibSystem* system, const void* name, uint32_t mode,
                                          const SndLibCreateSoundInfo* info, SndLibSound** sound) {
    if (!system->m_initialised)
        return kSndLibErrUninitialised;
    if (!sound || (!name && !(mode & kSndLibModeUserData)))
        return kSndLibErrInvalidParam;
    *sound = nullptr;
    // A non-blocking request without a choice counts as hardware, so combined with in-place memory
    // and no stream bit it is refused below. Otherwise the internal function still falls back to
    // software when there are no voices.
    if ((mode & kSndLibModeNonBlocking) && !(mode & (kSndLibModeHardware | kSndLibModeSoftware)))
        mode |= kSndLibModeHardware;
    if (!(mode & kSndLibModeSoftware) && !system->m_output)
        return kSndLibErrOutputNoHardware;
    if ((mode & kSndLibModeHardware) && (mode & kSndLibModeMemoryInPlace) && !(mode & kSndLibModeStream))
        return kSndLibErrNeedsSoftware;
    if (mode & kSndLibModeNonBlocking)
        return CreateNonBlocking(system, name, mode, info, sound);
    const SndLibResult r = SndLibSystemCreateSoundInternal(system, name, mode, info, false, sound);
    // Joined only after success; the non-blocking path joins the group itself before it queues the
    // job.
    if (r == kSndLibOk && *sound && info && info->soundGroup)
        (*sound)->SetSoundGroup(info->soundGroup);
    return r;
}
