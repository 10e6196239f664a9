/*
 * Plays the engine's mix through an ASIO driver and records the driver's inputs from the same
 * callback. Init loads a driver, has it make its buffers and publishes the state in s_current,
 * because the callbacks carry no context. The driver's thread then enters through Switch or
 * SwitchTimed, and SndLibAsioProcess records the inputs, has the engine mix one float buffer and
 * spreads it over the output channels in their own sample types. The driver list is made by
 * whichever query or Init needs it first and lives until Close, which withdraws s_current before
 * it frees what the callback reads.
 */
#include "Sound/Engine/win32/SndLibOutputAsio.h"

#include <atomic>
#include <cmath>
#include <cstring>

#include "Sound/Engine/src/SndLibMemory.h"
#include "Sound/Engine/src/SndLibSystem.h"
#include "Sound/Engine/win32/SndLibDspSoundCard.h"
#include "Sound/Engine/win32/asio/SndLibAsioDriverList.h"

namespace {

constexpr SndLibResult kNoDriverListed = 67;
// A speaker map value of 8 mutes an output. It is tested apart from the range check, because in a
// mix of more than eight channels 8 would be a valid index.
constexpr int32_t kMapSilence = 8;
// Outputs counted from the ninth on have no map entry and get silence.
constexpr int32_t kMapEntries = 8;
constexpr int32_t kMaxDriverChannels = 1024;  // more is no driver's answer
constexpr uint32_t kTimeValid = 3;

// The driver's callbacks carry no context: they reach the output here.
std::atomic<SndLibOutputState*> s_current{nullptr};

SndLibAsioState* Own(SndLibOutputState* state) {
    return SndLibAsioStateOf(state->output);
}

// Zero32 stands for the 32-bit containers with fewer significant bits: they are written as silence
// and read as zeros. None is a type not listed here, whose buffers are left untouched because
// their sample width is unknown.
enum class Kind { Int16, Int24, Int32, Float32, Float64, Zero32, None };

// Both byte orders of a width are handled alike.
Kind KindOf(int32_t type) {
    switch (type) {
    case kPlatAsioInt16Msb:
    case kPlatAsioInt16Lsb:
        return Kind::Int16;
    case kPlatAsioInt24Msb:
    case kPlatAsioInt24Lsb:
        return Kind::Int24;
    case kPlatAsioInt32Msb:
    case kPlatAsioInt32Lsb:
        return Kind::Int32;
    case kPlatAsioFloat32Msb:
    case kPlatAsioFloat32Lsb:
        return Kind::Float32;
    case kPlatAsioFloat64Msb:
    case kPlatAsioFloat64Lsb:
        return Kind::Float64;
    default:
        break;
    }
    // The two range tests rely on the driver constants of each byte order being consecutive.
    if ((type >= kPlatAsioInt32Msb16 && type <= kPlatAsioInt32Msb24) ||
        (type >= kPlatAsioInt32Lsb16 && type <= kPlatAsioInt32Lsb24))
        return Kind::Zero32;
    return Kind::None;
}

// Meant for the kinds SndLibConvert can handle. Float64 and Zero32 would also come out as float
// here, so ReadChannel and WriteChannel deal with those before they ask.
uint32_t FormatOf(Kind kind) {
    switch (kind) {
    case Kind::Int16:
        return kSndLibFormatPcm16;
    case Kind::Int24:
        return kSndLibFormatPcm24;
    case Kind::Int32:
        return kSndLibFormatPcm32;
    default:
        return kSndLibFormatFloat;
    }
}

// Bytes per sample in the driver's buffer; 0 tells WriteChannel that it can't know how much to
// write.
uint32_t WidthOf(Kind kind) {
    switch (kind) {
    case Kind::Int16:
        return 2;
    case Kind::Int24:
        return 3;
    case Kind::Int32:
    case Kind::Float32:
    case Kind::Zero32:
        return 4;
    case Kind::Float64:
        return 8;
    default:
        return 0;
    }
}

// Makes the list once and keeps it until Close deletes it, so the queries work before any Init.
SndLibResult EnsureList(SndLibAsioState* f) {
    if (!f->list)
        f->list = SndLibNew<SndLibAsioDriverList>(__FILE__, __LINE__);
    return f->list ? kSndLibOk : kSndLibErrMemory;
}

SndLibResult GetDriverCount(SndLibOutputState* state, int32_t* count) {
    SndLibAsioState* f = Own(state);
    if (SndLibResult r = EnsureList(f))
        return r;
    if (count)
        *count = f->list->Count();
    return kSndLibOk;
}

// Without a buffer to fill this succeeds at once, so the index is not checked and no list is made.
SndLibResult GetDriverName(SndLibOutputState* state, int32_t index, char* name, int32_t length) {
    SndLibAsioState* f = Own(state);
    if (!name || length <= 0)
        return kSndLibOk;
    if (SndLibResult r = EnsureList(f))
        return r;
    return f->list->DriverName(index, name, length) == 0 ? kSndLibOk : kSndLibErrInvalidParam;
}

// Answers only whether any driver is listed. The index is ignored and the caps word is not
// written, so it keeps the caller's value.
SndLibResult GetDriverCaps(SndLibOutputState* state, int32_t, uint32_t*) {
    SndLibAsioState* f = Own(state);
    if (SndLibResult r = EnsureList(f))
        return r;
    return f->list->Count() > 0 ? kSndLibOk : kNoDriverListed;
}

void Switch(int32_t half, int32_t processNow);
// Does nothing: the engine keeps the rate that Init read from the driver.
void RateChanged(double) {}
int32_t Message(int32_t selector, int32_t value, void*, double*) {
    return SndLibAsioMessage(selector, value);
}
// Both buffer callbacks end here, and the mixing is done before the return, on the driver's own
// thread.
PlatAsioTime* SwitchTimed(PlatAsioTime*, int32_t half, int32_t) {
    SndLibAsioProcess(half);
    return nullptr;
}

// The callback without time info gathers the position itself and then takes the same path as the
// timed one. The flags stay 0 if the driver gives no position.
void Switch(int32_t half, int32_t processNow) {
    PlatAsioTime time{};
    if (SndLibAsioGetSamplePosition(&time.samplePosition, &time.systemTime) == kPlatAsioOk)
        time.flags = kTimeValid;
    SwitchTimed(&time, half, processNow);
}

// Frees the array alone: the strings in it lie inside f->channels. The count has to return to 0
// because Init appends at that index.
void FreeNames(SndLibSystem* s) {
    if (!s)
        return;
    SndLibMemFree(s->m_outputChannelNames, __FILE__, __LINE__);
    s->m_outputChannelNames = nullptr;
    s->m_outputChannelNameCount = 0;
}

// Also the way to clean up after an Init that failed midway. Pointers are set to null as they go,
// since Release runs Close again on an output that may be closed already.
SndLibResult Close(SndLibOutputState* state) {
    SndLibAsioState* f = Own(state);
    // A late callback finds no output rather than freed buffers.
    SndLibOutputState* expected = state;
    // Withdraws the output only if it is the published one, so closing one output does not silence
    // another that was started later.
    s_current.compare_exchange_strong(expected, nullptr);
    // Outside Init, a non-null buffers pointer means the driver's buffers exist, because Init
    // frees and clears it when creating them fails. The driver lets go of its buffers before the
    // array describing them is freed.
    if (f->buffers) {
        SndLibAsioDisposeBuffers();
        SndLibMemFree(f->buffers, __FILE__, __LINE__);
        f->buffers = nullptr;
    }
    SndLibMemFree(f->channels, __FILE__, __LINE__);
    f->channels = nullptr;
    SndLibAsioExit();
    SndLibMemFree(f->mix, __FILE__, __LINE__);
    f->mix = nullptr;
    SndLibMemFree(f->record, __FILE__, __LINE__);
    f->record = nullptr;
    // The list loaded the driver, so it goes only after SndLibAsioExit.
    SndLibDelete(f->list, __FILE__, __LINE__);
    f->list = nullptr;
    FreeNames(state->output->m_system);
    f->outputReady = false;
    return kSndLibOk;
}

// The steps depend on each other: load, initialise, query, allocate, publish, create buffers, then
// read the channel infos. A failure after the load leaves the driver and the list in place for
// Close.
SndLibResult Init(SndLibOutputState* state, int32_t driver, uint32_t, int32_t* rate, int32_t outputChannels,
                  uint32_t* format, uint32_t, int32_t, void* driverData) {
    SndLibAsioState* f = Own(state);
    SndLibSystem* s = state->output->m_system;
    if (!s || !rate || !format || outputChannels <= 0)
        return kSndLibErrInvalidParam;
    if (SndLibResult r = EnsureList(f))
        return r;
    if (f->list->Count() == 0)
        return kSndLibErrOutputInit;
    if (driver < 0)
        driver = 0;
    char name[256];
    if (f->list->DriverName(driver, name, sizeof name) != 0 || !f->list->LoadDriver(name))
        return kSndLibErrOutputInit;
    // The mixer always runs in float for this output.
    *format = kSndLibFormatFloat;

    PlatAsioDriverInfo info{};
    info.systemHandle = driverData;
    // Held as a double until it is checked: below 2147483648 it fits an int32_t. The cast drops a
    // fraction, so 44100.5 would be reported as 44100.
    double driverRate = 0.0;
    if (SndLibAsioInit(&info) != kPlatAsioOk ||
        SndLibAsioGetBufferSize(&f->minimum, &f->maximum, &f->preferred, &f->granularity) != kPlatAsioOk ||
        SndLibAsioGetSampleRate(&driverRate) != kPlatAsioOk)
        return kSndLibErrOutputInit;
    // The driver's answers are outside data: a rate or size no mix can use
    // is a driver that cannot be used.
    if (!std::isfinite(driverRate) || driverRate < 1.0 || driverRate >= 2147483648.0 || f->preferred <= 0)
        return kSndLibErrOutputInit;
    *rate = int32_t(driverRate);
    // Asked once here to learn whether the driver takes this call; if so, SndLibAsioProcess makes
    // it after each half it has filled.
    f->outputReady = SndLibAsioOutputReady() == kPlatAsioOk;
    if (SndLibAsioGetChannels(&f->inputs, &f->outputs) != kPlatAsioOk || f->inputs < 0 || f->outputs < 0 ||
        f->inputs + f->outputs > kMaxDriverChannels)
        return kSndLibErrOutputInit;

    const int32_t total = f->inputs + f->outputs;
    // Worked out in 64 bits, where even the largest int32_t values can't overflow. With 512 frames
    // and 2 channels it is 512 * 2 * 4 = 4096 bytes.
    const uint64_t mixBytes = uint64_t(uint32_t(f->preferred)) * uint32_t(outputChannels) * sizeof(float);
    // A driver with no channels still gets one entry, so that null can only mean a failed
    // allocation.
    f->buffers = static_cast<PlatAsioBufferInfo*>(
        SndLibMemAllocZero(sizeof(PlatAsioBufferInfo) * size_t(total > 0 ? total : 1), __FILE__, __LINE__));
    f->channels = static_cast<PlatAsioChannelInfo*>(
        SndLibMemAllocZero(sizeof(PlatAsioChannelInfo) * size_t(total > 0 ? total : 1), __FILE__, __LINE__));
    f->mix = mixBytes <= kSndLibMemMaxSize
                 ? static_cast<float*>(SndLibMemAllocZero(size_t(mixBytes), __FILE__, __LINE__))
                 : nullptr;
    // Clearing the pointers matters as much as freeing them: Close takes a non-null buffers as
    // proof that the driver made its buffers, and the callback checks all three.
    auto freeThree = [f] {
        SndLibMemFree(f->buffers, __FILE__, __LINE__);
        SndLibMemFree(f->channels, __FILE__, __LINE__);
        SndLibMemFree(f->mix, __FILE__, __LINE__);
        f->buffers = nullptr;
        f->channels = nullptr;
        f->mix = nullptr;
    };
    if (!f->buffers || !f->channels || !f->mix) {
        freeThree();
        return kSndLibErrMemory;
    }
    f->mixChannels = outputChannels;
    // Channel numbers start again at 0 for the outputs. With 2 inputs and 4 outputs, entry 3 is
    // output channel 1.
    for (int32_t i = 0; i < total; ++i) {
        f->buffers[i].isInput = i < f->inputs ? 1 : 0;
        f->buffers[i].channel = i < f->inputs ? i : i - f->inputs;
    }
    // The table sits in the state because the driver goes on using it after this call returns.
    f->callbacks = {Switch, RateChanged, Message, SwitchTimed};
    // Published before the buffers are created, so a callback that comes early already finds the
    // output. If creation fails the state stays published, but the cleared pointers make the
    // callback return.
    s_current = state;
    if (SndLibAsioCreateBuffers(f->buffers, total, f->preferred, &f->callbacks) != kPlatAsioOk) {
        freeThree();
        return kSndLibErrOutputCreateBuffer;
    }

    // Drops the names of an earlier Init and resets the count, so the appends below start at 0.
    FreeNames(s);
    // Sized for all channels although only outputs are entered, so the appends can't run past the
    // end.
    s->m_outputChannelNames = static_cast<const char**>(
        SndLibMemAllocZero(sizeof(const char*) * size_t(total > 0 ? total : 1), __FILE__, __LINE__));
    if (!s->m_outputChannelNames)
        return kSndLibErrMemory;
    // Fills in the sample types that the callback converts by. If the driver refuses one channel
    // the loop ends: later entries keep type 0 and add no name, yet Init still succeeds.
    for (int32_t i = 0; i < total; ++i) {
        PlatAsioChannelInfo& c = f->channels[i];
        c.channel = f->buffers[i].channel;
        c.isInput = f->buffers[i].isInput;
        if (SndLibAsioGetChannelInfo(&c) != kPlatAsioOk)
            break;
        c.name[sizeof c.name - 1] = 0;
        // The system gets a pointer into f->channels, so the name lasts only as long as that
        // array.
        if (!c.isInput)
            s->m_outputChannelNames[s->m_outputChannelNameCount++] = c.name;
    }
    return kSndLibOk;
}

// Hands out the driver list, which stays owned by this state and is null until something has
// needed it.
SndLibResult GetHandle(SndLibOutputState* state, void** handle) {
    if (handle)
        *handle = Own(state)->list;
    return kSndLibOk;
}

SndLibResult Start(SndLibOutputState*) {
    return SndLibAsioStart() == kPlatAsioOk ? kSndLibOk : kSndLibErrOutputDriverCall;
}

SndLibResult Stop(SndLibOutputState*) {
    return SndLibAsioStop() == kPlatAsioOk ? kSndLibOk : kSndLibErrOutputDriverCall;
}

// Recording comes from the same driver as playback, so there is one entry whatever the list holds.
// Unlike GetDriverCount, a null count is an error.
SndLibResult RecordGetDriverCount(SndLibOutputState* state, int32_t* count) {
    if (SndLibResult r = EnsureList(Own(state)))
        return r;
    if (!count)
        return kSndLibErrInvalidParam;
    *count = 1;
    return kSndLibOk;
}

SndLibResult RecordGetDriverInfo(SndLibOutputState* state, int32_t index, char* name, int32_t length,
                                 SndLibGuid*) {
    if (index != 0)
        return kSndLibErrInvalidParam;
    return GetDriverName(state, 0, name, length);
}

// Only prepares the ring, since the driver delivers its inputs with the output. SndLibAsioProcess
// fills it once m_recording and m_recordSound are set on the output. Init must have run, as
// preferred is 0 or less otherwise.
SndLibResult RecordStart(SndLibOutputState* state, int32_t, void* soundPointer, int32_t loop) {
    SndLibAsioState* f = Own(state);
    SndLibOutput* o = state->output;
    auto* sound = static_cast<SndLibRecordSound*>(soundPointer);
    if (!sound || sound->m_channels <= 0 || f->preferred <= 0)
        return kSndLibErrInvalidParam;
    f->recordLoop = loop != 0;
    // Two driver buffers long, so the write position falls on the start or the middle: with 512
    // frames the ring has 1024 and writes begin at 0 or 512.
    o->m_recordBufferLength = 2 * uint32_t(f->preferred);
    o->m_recordFormat = kSndLibFormatFloat;
    o->m_recordChannels = sound->m_channels;
    o->m_recordRate = o->m_system ? o->m_system->m_softwareRate : 0;
    const uint64_t bytes = uint64_t(o->m_recordBufferLength) * uint32_t(sound->m_channels) * sizeof(float);
    SndLibMemFree(f->record, __FILE__, __LINE__);
    f->record = bytes <= kSndLibMemMaxSize
                    ? static_cast<float*>(SndLibMemAllocZero(size_t(bytes), __FILE__, __LINE__))
                    : nullptr;
    if (!f->record)
        return kSndLibErrMemory;
    f->recordWrite = 0;
    return kSndLibOk;
}

// Nothing to stop on the driver's side; the ring is kept until the next RecordStart or Close.
SndLibResult RecordStop(SndLibOutputState*) {
    return kSndLibOk;
}

SndLibResult RecordGetPosition(SndLibOutputState* state, uint32_t* samples) {
    if (!samples)
        return kSndLibErrInvalidParam;
    *samples = Own(state)->recordWrite;
    return kSndLibOk;
}

// Offset and length are in bytes. All four out pointers must be valid, because they are cleared
// before any check.
SndLibResult RecordLock(SndLibOutputState* state, uint32_t offset, uint32_t length, void** ptr1, void** ptr2,
                        uint32_t* len1, uint32_t* len2) {
    SndLibAsioState* f = Own(state);
    SndLibOutput* o = state->output;
    *ptr1 = *ptr2 = nullptr;
    *len1 = *len2 = 0;
    if (!o->m_recordSound)
        return kSndLibErrInternal;
    // A channel count below 1 gives a ring of 0 bytes, which the offset test then rejects.
    const uint64_t ring = uint64_t(o->m_recordBufferLength) * sizeof(float) *
                          uint32_t(o->m_recordChannels > 0 ? o->m_recordChannels : 0);
    if (!f->record || offset >= ring)
        return kSndLibErrInvalidParam;
    auto* base = reinterpret_cast<uint8_t*>(f->record);
    *ptr1 = base + offset;
    // With a ring of 8192 bytes, offset 6144 and length 4096, the first piece has 2048 bytes and
    // the second the remaining 2048 from the start.
    if (uint64_t(offset) + length > ring) {
        *len1 = uint32_t(ring - offset);
        // The rest wraps to the start, never past the first piece.
        const uint64_t rest = uint64_t(offset) + length - ring;
        *ptr2 = base;
        *len2 = uint32_t(rest < offset ? rest : offset);
    } else {
        *len1 = length;
    }
    return kSndLibOk;
}

// The lock handed out the ring's own memory, so there is nothing to copy back.
SndLibResult RecordUnlock(SndLibOutputState*, void*, void*, uint32_t, uint32_t) {
    return kSndLibOk;
}

// Driver frames of one input channel into its slot of each record frame.
void ReadChannel(float* dest, const void* source, int32_t type, uint32_t frames, uint32_t stride) {
    const Kind kind = KindOf(type);
    switch (kind) {
    case Kind::Int16:
    case Kind::Int24:
    case Kind::Int32:
    case Kind::Float32:
        // The driver's buffer holds one channel with samples side by side, while dest steps a
        // whole record frame each time.
        SndLibConvert(dest, source, kSndLibFormatFloat, FormatOf(kind), frames, stride, 1, 1.0f);
        break;
    case Kind::Float64:
        for (uint32_t i = 0; i < frames; ++i) {
            double v;
            // Copied bytewise, so the source needs no alignment for a double.
            std::memcpy(&v, static_cast<const uint8_t*>(source) + size_t(i) * 8, 8);
            dest[size_t(i) * stride] = float(v);
        }
        break;
    case Kind::Zero32:
        for (uint32_t i = 0; i < frames; ++i)
            dest[size_t(i) * stride] = 0.0f;
        break;
    case Kind::None:
        break;
    }
}

// One output channel's half from the mix, or silence without a source.
void WriteChannel(void* dest, const float* source, int32_t type, uint32_t frames, uint32_t stride) {
    const Kind kind = KindOf(type);
    const uint32_t width = WidthOf(kind);
    if (width == 0)
        return;
    // All-zero bytes mean zero in each integer and float type handled here, so one memset serves
    // them all.
    if (!source || kind == Kind::Zero32) {
        std::memset(dest, 0, size_t(frames) * width);
        return;
    }
    if (kind == Kind::Float64) {
        for (uint32_t i = 0; i < frames; ++i) {
            const double v = source[size_t(i) * stride];
            std::memcpy(static_cast<uint8_t*>(dest) + size_t(i) * 8, &v, 8);
        }
        return;
    }
    // The reverse of ReadChannel: the source steps over interleaved mix frames and the driver's
    // side is packed.
    SndLibConvert(dest, source, FormatOf(kind), kSndLibFormatFloat, frames, 1, stride, 1.0f);
}

}  // namespace

SndLibAsioState* SndLibAsioStateOf(SndLibOutput* output) {
    return output->Extra<SndLibAsioState>();
}

// Runs on the driver's thread. It returns without touching the half whenever the output isn't
// fully set up.
void SndLibAsioProcess(int32_t half) {
    SndLibOutputState* state = s_current;
    if (!state || half < 0 || half > 1)
        return;
    SndLibOutput* o = state->output;
    SndLibAsioState* f = Own(state);
    SndLibSystem* s = o->m_system;
    int32_t channels = 0;
    if (!s || s->GetSoftwareFormat(nullptr, nullptr, &channels, nullptr, nullptr, nullptr) != kSndLibOk)
        return;
    // The mix buffer was sized for mixChannels, so a system that now reports another count would
    // overrun it or be read with the wrong stride.
    if (channels <= 0 || channels != f->mixChannels || !f->mix || !f->buffers || !f->channels)
        return;
    const uint32_t frames = uint32_t(f->preferred);
    const int32_t total = f->inputs + f->outputs;

    SndLibRecordSound* sound = o->m_recordSound;
    // The ring was allocated for m_recordChannels, so a sound with a different channel count must
    // not be written into it.
    if (o->m_recording && sound && f->record && o->m_recordChannels == sound->m_channels &&
        o->m_recordBufferLength >= frames) {
        const uint32_t stride = uint32_t(sound->m_channels);
        for (int32_t i = 0; i < total; ++i) {
            const PlatAsioBufferInfo& b = f->buffers[i];
            // Driver inputs beyond the sound's channels are dropped. Sound channels without an
            // input keep the zeros the ring was allocated with.
            if (!b.isInput || b.channel < 0 || b.channel >= sound->m_channels || !b.buffers[half])
                continue;
            if (f->recordWrite + frames > o->m_recordBufferLength)
                break;
            // With recordWrite 512, a stride of 2 and channel 1, the first sample goes to float
            // 1025.
            ReadChannel(f->record + size_t(f->recordWrite) * stride + uint32_t(b.channel), b.buffers[half],
                        f->channels[i].type, frames, stride);
        }
        // Moves on once per half, after all inputs have used the same position. In a ring of 1024,
        // the step from 512 reaches the end: a looping record goes back to 0, any other stops
        // there.
        f->recordWrite += frames;
        if (f->recordWrite >= o->m_recordBufferLength) {
            if (f->recordLoop)
                f->recordWrite -= o->m_recordBufferLength;
            else
                o->m_recording = false;
        }
    }

    if (state->mix(state, f->mix, frames) != kSndLibOk)
        return;

    // Counts the outputs that take a map entry, which is separate from the index into the buffers,
    // where the inputs come first.
    int32_t entry = 0;
    for (int32_t i = 0; i < total; ++i) {
        const PlatAsioBufferInfo& b = f->buffers[i];
        if (b.isInput || b.channel < 0 || b.channel >= channels)
            continue;
        // The map says which mix channel feeds each output: with entries 1 and 0 first, a stereo
        // mix comes out with its sides swapped.
        const int32_t map = entry < kMapEntries ? s->m_asioSpeakerMap[entry] : kMapSilence;
        ++entry;
        // An entry past the mix's channels would read beyond it: silence.
        const float* source = map >= 0 && map < channels && map != kMapSilence ? f->mix + map : nullptr;
        if (b.buffers[half])
            WriteChannel(b.buffers[half], source, f->channels[i].type, frames, uint32_t(channels));
    }
    // Tells the driver the half is complete, so it has to follow the last WriteChannel.
    if (f->outputReady)
        SndLibAsioOutputReady();
}

// Selector 1 answers 1 for the values 2, 3 and 5 to 9, so value 4 gets 0, as does a selector
// without a case.
int32_t SndLibAsioMessage(int32_t selector, int32_t value) {
    switch (selector) {
    case 1:
        return value == 2 || value == 3 || (value >= 5 && value <= 9) ? 1 : 0;
    case 2:
        return 2;
    case 3:
    case 5:
    case 6:
    case 7:
        return 1;
    default:
        return 0;
    }
}

// The factory finds the fields after the plain output's.
static_assert(sizeof(SndLibOutputAsio) == sizeof(SndLibOutput));

// Close comes first, while the state behind the object is still there to be emptied.
SndLibResult SndLibOutputAsio::Release() {
    Close(&m_state);
    return SndLibOutput::Release();
}

const SndLibOutputDescription* SndLibOutputAsioDescription() {
    static const SndLibOutputDescription d = [] {
        SndLibOutputDescription r = {};
        r.name = "SndLib ASIO Output";
        r.version = kSndLibOutputVersion;
        // Not polled: the driver's callback asks for each buffer.
        r.polling = 0;
        r.getDriverCount = GetDriverCount;
        r.getDriverName = GetDriverName;
        r.getDriverCaps = GetDriverCaps;
        r.init = Init;
        r.close = Close;
        r.getHandle = GetHandle;
        r.start = Start;
        r.stop = Stop;
        r.recordGetDriverCount = RecordGetDriverCount;
        r.recordGetDriverInfo = RecordGetDriverInfo;
        r.recordStart = RecordStart;
        r.recordStop = RecordStop;
        r.recordGetPosition = RecordGetPosition;
        r.recordLock = RecordLock;
        r.recordUnlock = RecordUnlock;
        r.type = kSndLibOutputAsio;
        // Room for the plain output and, behind it, the state that Extra finds.
        r.objectSize = SndLibOutputObjectSize(false, sizeof(SndLibAsioState));
        return r;
    }();
    return &d;
}
