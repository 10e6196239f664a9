/*
 * Keeps the lists of known codecs, DSP units and outputs, and turns a description into a live
 * object. Registering copies the description into a record at the end of its list, and the handle
 * returned is the record's position, by which lookup and removal then find it. RegisterBuiltins
 * fills the lists from a fixed table. The Create functions choose a C++ class, allocate it
 * together with the plug-in's extra space and hand it the factory's m_system, so that must be set
 * before they run. Release empties the lists and deletes the factory.
 */
#include "Sound/Engine/src/SndLibPluginFactory.h"

#include <cstring>

#include "Sound/Engine/sfx/SndLibDspSfxReverb.h"
#include "Sound/Engine/src/SndLibCodec.h"
#include "Sound/Engine/src/SndLibDsp.h"
#include "Sound/Engine/src/SndLibDspEffects.h"
#include "Sound/Engine/src/SndLibDspResampler.h"
#include "Sound/Engine/src/SndLibMemory.h"
#include "Sound/Engine/src/SndLibOutput.h"
#include "Sound/Engine/src/SndLibOutputBuiltin.h"
#include "Sound/Engine/src/SndLibSystem.h"
#include "Sound/Engine/win32/SndLibDspSoundCard.h"
#include "Sound/Engine/win32/SndLibDspWaveTable.h"
#include "Sound/Engine/win32/SndLibOsMisc.h"
#include "Sound/Engine/win32/SndLibOutputAsio.h"
#include "Sound/Engine/win32/SndLibOutputDsound.h"
#include "Sound/Engine/win32/SndLibOutputOpenAl.h"
#include "Sound/Engine/win32/SndLibOutputWasapi.h"
#include "Sound/Engine/win32/SndLibOutputWinMm.h"

namespace {

// The record holds its own copy of the description and is linked through node, whose owner leads
// back to the record. A module set here is unloaded when the record is removed.
struct CodecRecord {
    SndLibCodecDescription d;
    PlatModule* module = nullptr;
    SndLibListNode node;
};

// The loaded module is held in the description here, not beside it as for codecs.
struct DspRecord {
    SndLibDspDescription d;
    bool ownsParameters = false;  // a table the factory made for a loaded plug-in
    SndLibListNode node;
};

struct OutputRecord {
    SndLibOutputDescription d;
    SndLibListNode node;
};

// The cast is unchecked, so R must be the record type of the list the node came from.
template <class R>
R* RecordOf(SndLibListNode* node) {
    return static_cast<R*>(node->owner);
}

// Copies a description into a new record and reports its kind and position through pointers that
// may be null. The position must be counted before the record is linked, as the callers do, so the
// first entry gets 0.
template <class R, class D>
SndLibResult Append(SndLibListNode& list, const D& description, int32_t kindValue, int32_t* kind, int32_t* handle,
                    int32_t position) {
    R* record = SndLibNew<R>(__FILE__, __LINE__);
    if (!record)
        return kSndLibErrMemory;
    record->d = description;
    // The link field is cleared so that the copy carries over no values from the source.
    std::memset(record->d.factoryLink, 0, sizeof record->d.factoryLink);
    record->node.owner = record;
    // The list is circular with its head as the end mark, so inserting before the head appends.
    // That is what makes the earlier count equal to the new index.
    list.InsertBefore(&record->node);
    if (kind)
        *kind = kindValue;
    if (handle)
        *handle = position;
    return kSndLibOk;
}

// Returns an existing object untouched, or allocates one and runs its constructor in place. The
// flag tells the caller whether the object is its to delete on failure.
template <class T>
T* Construct(uint32_t objectSize, void* existing, bool* allocated) {
    *allocated = false;
    if (existing)
        return static_cast<T*>(existing);
    // The plug-in's extra data follows the object in the same zeroed block. For a class of 256
    // bytes, an objectSize of 400 allocates 400 and an objectSize of 0 allocates 256.
    const size_t size = objectSize > sizeof(T) ? objectSize : sizeof(T);
    void* memory = SndLibMemAllocZero(size, __FILE__, __LINE__);
    if (!memory)
        return nullptr;
    *allocated = true;
    return new (memory) T();
}

// One entry of the built-in registration. Entries whose plug-in this build
// lacks have no description yet and are passed over; they take their place
// here when they arrive, so the order below is the final one.
struct Builtin {
    int32_t kind;
    // Used by RegisterBuiltins only to recognise the wav codec; the registered name comes from the
    // description.
    const char* name;
    const void* (*describe)();
};

// Gives typed description getters one common signature, so a single table can hold all three
// kinds. RegisterBuiltins casts back by kind, so the kind and the wrapper of an entry must agree.
template <const SndLibOutputDescription* (*F)()>
const void* Describe() {
    return F();
}

template <const SndLibCodecDescription* (*F)()>
const void* DescribeCodec() {
    return F();
}

template <SndLibDspDescription* (*F)()>
const void* DescribeDsp() {
    return F();
}

// Handles count separately for each kind. On an empty factory DirectSound is output 0 and WinMM
// output 1, while the user reader, though last in the table, is codec 3.
const Builtin kBuiltins[] = {
    {kSndLibPluginOutput, "SndLib DirectSound Output", Describe<SndLibOutputDirectSoundDescription>},
    {kSndLibPluginOutput, "SndLib WinMM Output", Describe<SndLibOutputWinMmDescription>},
    {kSndLibPluginOutput, "SndLib WASAPI Output", Describe<SndLibOutputWasapiDescription>},
    {kSndLibPluginOutput, "SndLib ASIO Output", Describe<SndLibOutputAsioDescription>},
    {kSndLibPluginOutput, "SndLib OpenAL Output", Describe<SndLibOutputOpenAlDescription>},
    {kSndLibPluginOutput, "SndLib WavWriter Output - Non real-time", Describe<SndLibOutputWavWriterDescription>},
    {kSndLibPluginOutput, "SndLib NoSound Output", Describe<SndLibOutputNoSoundDescription>},
    {kSndLibPluginOutput, "SndLib NoSound Output - Non real-time", Describe<SndLibOutputNoSoundNrtDescription>},
    {kSndLibPluginCodec, "SndLib Tag Reader Codec", DescribeCodec<SndLibCodecTagDescription>},
    {kSndLibPluginCodec, "SndLib Wav Codec", DescribeCodec<SndLibCodecWavDescription>},
    {kSndLibPluginCodec, "SndLib Raw Codec", DescribeCodec<SndLibCodecRawDescription>},
    {kSndLibPluginDsp, "SndLib Oscillator", DescribeDsp<SndLibDspOscillatorDescription>},
    {kSndLibPluginDsp, "SndLib Lowpass", DescribeDsp<SndLibDspLowpassDescription>},
    {kSndLibPluginDsp, "SndLib IT Lowpass", DescribeDsp<SndLibDspItLowpassDescription>},
    {kSndLibPluginDsp, "SndLib Lowpass Simple", DescribeDsp<SndLibDspLowpassSimpleDescription>},
    {kSndLibPluginDsp, "SndLib Highpass", DescribeDsp<SndLibDspHighpassDescription>},
    {kSndLibPluginDsp, "SndLib Echo", DescribeDsp<SndLibDspEchoDescription>},
    {kSndLibPluginDsp, "SndLib Flange", DescribeDsp<SndLibDspFlangeDescription>},
    {kSndLibPluginDsp, "SndLib Distortion", DescribeDsp<SndLibDspDistortionDescription>},
    {kSndLibPluginDsp, "SndLib Normalize", DescribeDsp<SndLibDspNormalizeDescription>},
    {kSndLibPluginDsp, "SndLib ParamEQ", DescribeDsp<SndLibDspParamEqDescription>},
    {kSndLibPluginDsp, "SndLib Pitch Shifter", DescribeDsp<SndLibDspPitchShiftDescription>},
    {kSndLibPluginDsp, "SndLib Chorus", DescribeDsp<SndLibDspChorusDescription>},
    {kSndLibPluginDsp, "SndLib Reverb", DescribeDsp<SndLibDspReverbDescription>},
    {kSndLibPluginDsp, "SndLib IT Echo", DescribeDsp<SndLibDspItEchoDescription>},
    {kSndLibPluginDsp, "SndLib Compressor", DescribeDsp<SndLibDspCompressorDescription>},
    {kSndLibPluginDsp, "SFX Reverb", DescribeDsp<SndLibDspSfxReverbDescription>},
    {kSndLibPluginCodec, "SndLib User Reader Codec", DescribeCodec<SndLibCodecUserDescription>},
};

}  // namespace

SndLibPluginFactory* SndLibPluginFactory::Create() {
    return SndLibNew<SndLibPluginFactory>(__FILE__, __LINE__);
}

// Walks from the head and gives null for a negative index or one past the end. Positions are not
// stable: removing an entry moves the later ones down, so an old handle may then name another
// entry.
SndLibListNode* SndLibPluginFactory::Nth(const SndLibListNode& list, int32_t index) {
    if (index < 0)
        return nullptr;
    for (SndLibListNode* n = list.next; n != &list; n = n->next)
        if (index-- == 0)
            return n;
    return nullptr;
}

int32_t SndLibPluginFactory::Count(const SndLibListNode& list) {
    int32_t count = 0;
    for (SndLibListNode* n = list.next; n != &list; n = n->next)
        ++count;
    return count;
}

SndLibResult SndLibPluginFactory::SetPluginPath(const char* path) {
    if (!path)
        return kSndLibErrInvalidParam;
    // The scan stops at the size of m_path, so an overlong path is refused, not cut. The longest
    // path accepted is one character short of the array, and the copy takes the terminator along.
    const size_t length = strnlen(path, sizeof m_path);
    if (length >= sizeof m_path)
        return kSndLibErrInvalidParam;
    std::memcpy(m_path, path, length + 1);
    return kSndLibOk;
}

SndLibResult SndLibPluginFactory::RegisterCodec(const SndLibCodecDescription* d, int32_t* kind, int32_t* handle) {
    if (!d)
        return kSndLibErrInvalidParam;
    return Append<CodecRecord>(m_codecs, *d, kSndLibPluginCodec, kind, handle, Count(m_codecs));
}

SndLibResult SndLibPluginFactory::RegisterDsp(const SndLibDspDescription* d, int32_t* kind, int32_t* handle) {
    if (!d)
        return kSndLibErrInvalidParam;
    SndLibDspDescription copy = *d;
    // Terminating the copy lets the name be read as a string even if the source filled the whole
    // array.
    copy.name[sizeof copy.name - 1] = 0;
    return Append<DspRecord>(m_dsps, copy, kSndLibPluginDsp, kind, handle, Count(m_dsps));
}

SndLibResult SndLibPluginFactory::RegisterOutput(const SndLibOutputDescription* d, int32_t* kind,
                                                 int32_t* handle) {
    if (!d)
        return kSndLibErrInvalidParam;
    return Append<OutputRecord>(m_outputs, *d, kSndLibPluginOutput, kind, handle, Count(m_outputs));
}

SndLibResult SndLibPluginFactory::GetCodecCount(int32_t* count) const {
    if (!count)
        return kSndLibErrInvalidParam;
    *count = Count(m_codecs);
    return kSndLibOk;
}

SndLibResult SndLibPluginFactory::GetDspCount(int32_t* count) const {
    if (!count)
        return kSndLibErrInvalidParam;
    *count = Count(m_dsps);
    return kSndLibOk;
}

SndLibResult SndLibPluginFactory::GetOutputCount(int32_t* count) const {
    if (!count)
        return kSndLibErrInvalidParam;
    *count = Count(m_outputs);
    return kSndLibOk;
}

// Hands out a pointer into the record, not a copy: changes made through it alter the registered
// entry, and it dangles once that entry is unregistered. A bad index sets the pointer to null.
// GetDsp and GetOutput work the same way.
SndLibResult SndLibPluginFactory::GetCodec(int32_t index, SndLibCodecDescription** d) const {
    if (!d)
        return kSndLibErrInvalidParam;
    SndLibListNode* n = Nth(m_codecs, index);
    *d = n ? &RecordOf<CodecRecord>(n)->d : nullptr;
    return n ? kSndLibOk : kSndLibErrPlugin;
}

SndLibResult SndLibPluginFactory::GetDsp(int32_t index, SndLibDspDescription** d) const {
    if (!d)
        return kSndLibErrInvalidParam;
    SndLibListNode* n = Nth(m_dsps, index);
    *d = n ? &RecordOf<DspRecord>(n)->d : nullptr;
    return n ? kSndLibOk : kSndLibErrPlugin;
}

SndLibResult SndLibPluginFactory::GetOutput(int32_t index, SndLibOutputDescription** d) const {
    if (!d)
        return kSndLibErrInvalidParam;
    SndLibListNode* n = Nth(m_outputs, index);
    *d = n ? &RecordOf<OutputRecord>(n)->d : nullptr;
    return n ? kSndLibOk : kSndLibErrPlugin;
}

// Removes the record at a position and releases what it holds, unloading its module if it has one.
SndLibResult SndLibPluginFactory::Unregister(int32_t kind, int32_t index) {
    switch (kind) {
    case kSndLibPluginOutput: {
        SndLibListNode* n = Nth(m_outputs, index);
        if (!n)
            return kSndLibErrPlugin;
        OutputRecord* r = RecordOf<OutputRecord>(n);
        if (r->d.module)
            SndLibLibraryFree(r->d.module);
        // The node is part of the record, so it must leave the list before the record is deleted.
        n->Remove();
        SndLibDelete(r, __FILE__, __LINE__);
        return kSndLibOk;
    }
    case kSndLibPluginCodec: {
        SndLibListNode* n = Nth(m_codecs, index);
        if (!n)
            return kSndLibErrPlugin;
        CodecRecord* r = RecordOf<CodecRecord>(n);
        if (r->module)
            SndLibLibraryFree(r->module);
        n->Remove();
        SndLibDelete(r, __FILE__, __LINE__);
        return kSndLibOk;
    }
    case kSndLibPluginDsp: {
        SndLibListNode* n = Nth(m_dsps, index);
        if (!n)
            return kSndLibErrPlugin;
        DspRecord* r = RecordOf<DspRecord>(n);
        // Only a table made by the factory is freed; any other parameter table stays with its
        // owner. The flag and the pointer are in the record, so this has to come before its
        // deletion.
        if (r->d.nativeInstance && r->ownsParameters)
            SndLibMemFree(r->d.parameters, __FILE__, __LINE__);
        if (r->d.module)
            SndLibLibraryFree(static_cast<PlatModule*>(r->d.module));
        n->Remove();
        SndLibDelete(r, __FILE__, __LINE__);
        return kSndLibOk;
    }
    default:
        return kSndLibErrInvalidParam;
    }
}

// Removing position 0 until it fails empties a list, since the next record moves into the free
// place. Objects made from loaded plug-ins must be gone by now, as their callbacks lead into
// modules that are unloaded here. The factory must not be used afterwards.
void SndLibPluginFactory::Release() {
    while (Unregister(kSndLibPluginCodec, 0) == kSndLibOk) {
    }
    while (Unregister(kSndLibPluginDsp, 0) == kSndLibOk) {
    }
    while (Unregister(kSndLibPluginOutput, 0) == kSndLibOk) {
    }
    SndLibDelete(this, __FILE__, __LINE__);
}

SndLibResult SndLibPluginFactory::CreateCodec(const SndLibCodecDescription* d, SndLibCodec** codec) {
    if (!d || !codec)
        return kSndLibErrInvalidParam;
    bool allocated = false;
    SndLibCodec* c = Construct<SndLibCodec>(d->objectSize, nullptr, &allocated);
    *codec = c;
    if (!c)
        return kSndLibErrMemory;
    c->m_system = m_system;
    // The codec works from its own copy, so later changes to the registered entry do not reach it.
    c->m_description = *d;
    std::memset(c->m_description.factoryLink, 0, sizeof c->m_description.factoryLink);
    // Filling in the default here lets callers use getWaveFormat without testing for null.
    if (!c->m_description.getWaveFormat)
        c->m_description.getWaveFormat = SndLibCodecDefaultGetWaveFormat;
    return kSndLibOk;
}

// Chooses a class by category, initialises the unit from the description, runs the setup its
// category needs and calls the plug-in's create last. If *unit is already set, that object is
// initialised in place instead of a new one. The pointer is written only on success, so a failure
// leaves it as it was.
SndLibResult SndLibPluginFactory::CreateDsp(const SndLibDspDescription* d, SndLibDsp** unit) {
    if (!d || !unit)
        return kSndLibErrInvalidParam;
    bool allocated = false;
    SndLibDsp* u = *unit;
    if (!u) {
        switch (d->category) {
        case kSndLibDspEffect:
            u = Construct<SndLibDspFilter>(d->objectSize, nullptr, &allocated);
            break;
        // These categories have no class here and report a format error, while a value outside the
        // list is an invalid parameter.
        case 1:
        case 2:
        case 3:
            return kSndLibErrFormat;
        case kSndLibDspCodec:
            u = Construct<SndLibDspCodecUnit>(d->objectSize, nullptr, &allocated);
            break;
        case kSndLibDspResampler:
            u = Construct<SndLibDspResampler>(d->objectSize, nullptr, &allocated);
            break;
        case kSndLibDspSoundCard:
            u = Construct<SndLibDspSoundCard>(d->objectSize, nullptr, &allocated);
            break;
        case kSndLibDspWavetable:
            u = Construct<SndLibDspWaveTable>(d->objectSize, nullptr, &allocated);
            break;
        default:
            return kSndLibErrInvalidParam;
        }
        if (!u)
            return kSndLibErrMemory;
    }
    SndLibDspResampler* resampler = nullptr;
    // The cast gives null when the object is not a resampler, which can happen with a unit
    // supplied by the caller; the ring steps are then skipped.
    if (d->category == kSndLibDspCodec || d->category == kSndLibDspResampler)
        resampler = dynamic_cast<SndLibDspResampler*>(u);
    // Undoes what has been done so far: the ring, the VST list entry, and the unit itself only if
    // this call allocated it. The entry must go before the unit, or the system's list would keep a
    // node that points to a deleted object.
    auto fail = [&](SndLibResult r) {
        if (resampler)
            resampler->FreeRing();
        if (u->m_vstEntry) {
            u->m_vstEntry->Remove();
            SndLibDelete(u->m_vstEntry, __FILE__, __LINE__);
            u->m_vstEntry = nullptr;
        }
        if (allocated)
            SndLibDelete(u, __FILE__, __LINE__);
        return r;
    };
    u->m_system = m_system;
    if (SndLibResult r = u->InitFromDescription(d))
        return fail(r);
    if (resampler)
        if (SndLibResult r = resampler->InitResampler(d))
            return fail(r);
    if (d->category == kSndLibDspWavetable)
        if (auto* table = dynamic_cast<SndLibDspWaveTable*>(u))
            table->Prepare();
    // Unlike the wavetable step above, this one can fail, and the unit is then undone.
    if (d->category == kSndLibDspSoundCard)
        if (auto* card = dynamic_cast<SndLibDspSoundCard*>(u))
            if (SndLibResult r = card->Prepare())
                return fail(r);
    // Without a create callback the unit is finished here, and the native instance and
    // m_state.unit below are not set up.
    if (!d->create) {
        *unit = u;
        return kSndLibOk;
    }
    if (d->nativeInstance) {
        uint32_t magic = 0;
        // The first four bytes tell a VST instance from others, so a native instance must have at
        // least that many readable. Copying them makes no demand on the pointer's alignment.
        std::memcpy(&magic, d->nativeInstance, sizeof magic);
        if (magic == kSndLibVstMagic) {
            u->m_vstInstance = d->nativeInstance;
            // The unit is entered in the system's VST list through a node of its own, whose owner
            // leads back to the unit. Without a system there is no list to join, and only the
            // instance is stored.
            if (m_system) {
                u->m_vstEntry = SndLibNew<SndLibListNode>(__FILE__, __LINE__);
                if (!u->m_vstEntry)
                    return fail(kSndLibErrMemory);
                u->m_vstEntry->owner = u;
                m_system->m_vstUnits.InsertBefore(u->m_vstEntry);
            }
        } else if (std::strncmp(d->name, "WINAMP", 6) == 0) {
            // Reached when the name begins with WINAMP; an instance that fits neither test is not
            // recorded here.
            u->m_winampModule = d->nativeInstance;
        }
    }
    // The callback receives only the state, so the link to the unit must be in place before the
    // call.
    u->m_state.unit = u;
    if (SndLibResult r = d->create(&u->m_state))
        return fail(r);
    *unit = u;
    return kSndLibOk;
}

// Finds the class by comparing the description's close function with those of the built-in
// outputs, so a description that shares a built-in's close gets that class whatever its name is.
// No plug-in callback runs here; init is left for later.
SndLibResult SndLibPluginFactory::CreateOutput(const SndLibOutputDescription* d, SndLibOutput** output) {
    if (!d || !output)
        return kSndLibErrInvalidParam;
    *output = nullptr;
    bool allocated = false;
    SndLibOutput* o = nullptr;
    // Testing close for null first keeps a description without one from matching a built-in that
    // has none either.
    if (d->polling && d->close && d->close == SndLibOutputOpenAlDescription()->close) {
        // The object is of the derived class, but the extra offset is taken from the polled base,
        // to match the size a polling description asks for. Fields added to the derived class past
        // that offset would share bytes with the plug-in's data.
        o = Construct<SndLibOutputOpenAl>(d->objectSize, nullptr, &allocated);
        if (o)
            o->m_extraOffset = SndLibOutputExtraOffset(sizeof(SndLibOutputPolled));
    } else if (d->polling && d->close && d->close == SndLibOutputDirectSoundDescription()->close) {
        o = Construct<SndLibOutputDirectSound>(d->objectSize, nullptr, &allocated);
        if (o)
            o->m_extraOffset = SndLibOutputExtraOffset(sizeof(SndLibOutputPolled));
    } else if (d->polling && d->close && d->close == SndLibOutputWinMmDescription()->close) {
        o = Construct<SndLibOutputWinMm>(d->objectSize, nullptr, &allocated);
        if (o)
            o->m_extraOffset = SndLibOutputExtraOffset(sizeof(SndLibOutputPolled));
    } else if (d->polling) {
        // Other polling descriptions, such as the no-sound output, need only the shared polled
        // class.
        o = Construct<SndLibOutputPolled>(d->objectSize, nullptr, &allocated);
        if (o)
            o->m_extraOffset = SndLibOutputExtraOffset(sizeof(SndLibOutputPolled));
    } else if (d->close && d->close == SndLibOutputWasapiDescription()->close) {
        o = Construct<SndLibOutputWasapi>(d->objectSize, nullptr, &allocated);
        if (o)
            o->m_extraOffset = SndLibOutputExtraOffset(sizeof(SndLibOutput));
    } else if (d->close && d->close == SndLibOutputAsioDescription()->close) {
        o = Construct<SndLibOutputAsio>(d->objectSize, nullptr, &allocated);
        if (o)
            o->m_extraOffset = SndLibOutputExtraOffset(sizeof(SndLibOutput));
    } else {
        // Whatever is left does not poll, such as the WAV writer, and keeps its extra data behind
        // the plain output.
        o = Construct<SndLibOutput>(d->objectSize, nullptr, &allocated);
        if (o)
            o->m_extraOffset = SndLibOutputExtraOffset(sizeof(SndLibOutput));
    }
    if (!o)
        return kSndLibErrMemory;
    o->m_description = *d;
    std::memset(o->m_description.factoryLink, 0, sizeof o->m_description.factoryLink);
    // Callbacks get only the state and reach the object and its extra data through this link, as
    // Own does in the built-in outputs.
    o->m_state.output = o;
    o->m_state.mix = SndLibOutputMix;
    o->m_system = m_system;
    *output = o;
    return kSndLibOk;
}

// Registers the table in order and stops at the first failure, leaving the entries before it
// registered. The optional wavCodec receives the wav codec's handle, which is 1 on an empty
// factory, or stays at -1 if that entry was not registered.
SndLibResult SndLibPluginFactory::RegisterBuiltins(int32_t* wavCodec) {
    if (wavCodec)
        *wavCodec = -1;
    for (const Builtin& b : kBuiltins) {
        if (!b.describe)
            continue;
        int32_t handle = -1;
        // Stays in force when the kind matches no case, so an unknown kind ends the registration
        // with an error.
        SndLibResult r = kSndLibErrInvalidParam;
        switch (b.kind) {
        case kSndLibPluginOutput:
            r = RegisterOutput(static_cast<const SndLibOutputDescription*>(b.describe()), nullptr, &handle);
            break;
        case kSndLibPluginCodec:
            r = RegisterCodec(static_cast<const SndLibCodecDescription*>(b.describe()), nullptr, &handle);
            if (r == kSndLibOk && wavCodec && std::strcmp(b.name, "SndLib Wav Codec") == 0)
                *wavCodec = handle;
            break;
        case kSndLibPluginDsp:
            r = RegisterDsp(static_cast<const SndLibDspDescription*>(b.describe()), nullptr, &handle);
            break;
        }
        if (r != kSndLibOk)
            return r;
    }
    return kSndLibOk;
}
