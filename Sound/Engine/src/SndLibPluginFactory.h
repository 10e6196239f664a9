#pragma once
// The registered descriptions of the three plug-in kinds (codecs, DSP unit
// types and outputs) and the objects made from them. A plug-in's handle is
// its position in its list, counted from 0 in registration order.
#include <cstdint>

#include "Sound/Engine/src/SndLibList.h"
#include "Sound/Engine/src/SndLibResult.h"

class SndLibCodec;
class SndLibDsp;
class SndLibOutput;
class SndLibSystem;
struct SndLibCodecDescription;
struct SndLibDspDescription;
struct SndLibOutputDescription;

enum : int32_t {
    kSndLibPluginOutput = 0,
    kSndLibPluginCodec = 1,
    kSndLibPluginDsp = 2,
};

// First word of a native VST instance.
constexpr uint32_t kSndLibVstMagic = 0x56737450;

class SndLibPluginFactory {
public:
    // On the engine's memory; null without memory.
    static SndLibPluginFactory* Create();

    void SetSystem(SndLibSystem* system) { m_system = system; }
    // 37 for a path of 256 characters or more.
    SndLibResult SetPluginPath(const char* path);
    const char* PluginPath() const { return m_path; }

    // 37 for null, 42 without memory; kind and handle are written when
    // their out arguments are given.
    SndLibResult RegisterCodec(const SndLibCodecDescription* description, int32_t* kind, int32_t* handle);
    SndLibResult RegisterDsp(const SndLibDspDescription* description, int32_t* kind, int32_t* handle);
    SndLibResult RegisterOutput(const SndLibOutputDescription* description, int32_t* kind, int32_t* handle);
    SndLibResult GetCodecCount(int32_t* count) const;
    SndLibResult GetDspCount(int32_t* count) const;
    SndLibResult GetOutputCount(int32_t* count) const;
    // 66 for an index beyond the list, 37 for a null out argument.
    SndLibResult GetCodec(int32_t index, SndLibCodecDescription** description) const;
    SndLibResult GetDsp(int32_t index, SndLibDspDescription** description) const;
    SndLibResult GetOutput(int32_t index, SndLibOutputDescription** description) const;
    // Frees the record and the library it came from; later handles move
    // down by one. 37 for an unknown kind.
    SndLibResult Unregister(int32_t kind, int32_t index);
    // Unregisters every codec, DSP type and output, then frees the factory.
    void Release();

    // 37 for null arguments, 42 without memory.
    SndLibResult CreateCodec(const SndLibCodecDescription* description, SndLibCodec** codec);
    // A unit already in *unit is set up in place. 25 for categories 1 to 3,
    // 37 for unknown ones, 78 for unit classes this build lacks; errors of
    // the unit's initialisation or create callback come back after the
    // unit's memory is freed.
    SndLibResult CreateDsp(const SndLibDspDescription* description, SndLibDsp** unit);
    // A polling description makes the polled class (owner of the mixer
    // thread), others the plain output; the state's mix function is the mix
    // step. 37 for null arguments, 42 without memory.
    SndLibResult CreateOutput(const SndLibOutputDescription* description, SndLibOutput** output);

    // The system's registration at init, in the fixed order of the built-in
    // table; `wavCodec` gets the WAV codec's handle (-1 while it is absent).
    SndLibResult RegisterBuiltins(int32_t* wavCodec);

private:
    SndLibPluginFactory() = default;
    ~SndLibPluginFactory() = default;
    template <class T, class... A>
    friend T* SndLibNew(const char*, int, A&&...);
    template <class T>
    friend void SndLibDelete(T*, const char*, int);

    static SndLibListNode* Nth(const SndLibListNode& list, int32_t index);
    static int32_t Count(const SndLibListNode& list);

    char m_path[256] = {};
    SndLibListNode m_codecs;
    SndLibListNode m_dsps;
    SndLibListNode m_outputs;
    SndLibSystem* m_system = nullptr;
};

