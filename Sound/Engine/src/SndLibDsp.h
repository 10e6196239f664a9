#pragma once
// A unit of the mixing network. Units are pulled from the head: each asks its
// inputs for their blocks, mixes them through the connections into its work
// buffer and then runs its own processing. Changes of the network's shape are
// queued and applied between passes.
#include <cstdint>

#include "Sound/Engine/src/SndLibList.h"
#include "Sound/Engine/src/SndLibResult.h"

class SndLibDsp;
class SndLibDspConnection;
class SndLibSystem;
struct SndLibDspCommand;

struct SndLibDspState {
    SndLibDsp* unit = nullptr;
    void* instance = nullptr;
    uint16_t speakerMask = 0xFFFF;
};

struct SndLibDspParameterDesc {
    float minimum;
    float maximum;
    float defaultValue;
    char name[16];
    char label[16];
    const char* description;
};

using SndLibDspStateCallback = SndLibResult (*)(SndLibDspState* state);
using SndLibDspReadCallback = SndLibResult (*)(SndLibDspState* state, float* in, float* out, uint32_t length,
                                               int inChannels, int outChannels);
using SndLibDspSetPositionCallback = SndLibResult (*)(SndLibDspState* state, uint32_t position);
using SndLibDspSetParameterCallback = SndLibResult (*)(SndLibDspState* state, int index, float value);
using SndLibDspGetParameterCallback = SndLibResult (*)(SndLibDspState* state, int index, float* value, char* text);
using SndLibDspDialogCallback = SndLibResult (*)(SndLibDspState* state, void* window, int show);

enum SndLibDspCategory : int32_t {
    kSndLibDspEffect = 0,
    kSndLibDspCodec = 4,
    kSndLibDspSoundCard = 5,
    kSndLibDspWavetable = 6,
    kSndLibDspResampler = 7,
};

constexpr int32_t kSndLibDspTypeVst = 14;

struct SndLibDspDescription {
    char name[32];
    uint32_t version;
    int32_t channels;  // 0: as many as the input
    SndLibDspStateCallback create;
    SndLibDspStateCallback release;
    SndLibDspStateCallback reset;
    SndLibDspReadCallback read;
    SndLibDspSetPositionCallback setPosition;
    int32_t parameterCount;
    SndLibDspParameterDesc* parameters;
    SndLibDspSetParameterCallback setParameter;
    SndLibDspGetParameterCallback getParameter;
    SndLibDspDialogCallback configDialog;
    int32_t configWidth;
    int32_t configHeight;
    void* userValue;
    void* factoryLink[3];
    uint32_t reserved0;
    int32_t type;
    uint32_t objectSize;
    int32_t category;
    void* module;
    void* nativeInstance;
    uint32_t blockLength;
    uint32_t reserved1;
};

enum : uint32_t {
    kSndLibDspComputed = 0x01,
    kSndLibDspActive = 0x02,
    kSndLibDspBypass = 0x04,
    kSndLibDspFinished = 0x08,
    kSndLibDspNoSignal = 0x10,
    kSndLibDspInserted = 0x20,
    kSndLibDspDisconnectPending = 0x100,
};

// Queued command types.
enum : int {
    kSndLibDspCmdAddInput = 0,
    kSndLibDspCmdAddInputChecked = 1,
    kSndLibDspCmdDisconnectFrom = 2,
    kSndLibDspCmdDisconnectInputs = 3,
    kSndLibDspCmdDisconnectOutputs = 4,
    kSndLibDspCmdDisconnectBoth = 5,
    kSndLibDspCmdInsert = 6,
};

// A number for each unit made, never its address (the profiler sends it).
uint32_t SndLibDspNextSerial();

class SndLibDsp {
public:
    SndLibDsp() = default;
    SndLibDsp(const SndLibDsp&) = delete;
    SndLibDsp& operator=(const SndLibDsp&) = delete;
    virtual ~SndLibDsp() = default;

    // The base unit produces nothing: 33.
    virtual SndLibResult Read(float* in, float** out, uint32_t* length, int channels, int* outChannels,
                              uint32_t speakerMode);
    SndLibResult ReadEntry(float* in, float** out, uint32_t* length, int channels, int* outChannels,
                           uint32_t speakerMode) {
        return Read(in, out, length, channels, outChannels, speakerMode);
    }
    // Checks and copies the description: 37 or 75 when it does not fit.
    SndLibResult InitFromDescription(const SndLibDspDescription* description);
    virtual SndLibResult SetPosition(uint32_t position, bool recurse);
    // Stops nothing yet (channels arrive later); applies pending commands,
    // takes the unit out of the network and runs the release callback.
    virtual SndLibResult Release(bool freeMemory);
    SndLibResult GetSystem(SndLibSystem** system) const;
    // Queues the input with the loop check; the connection comes at once.
    SndLibResult AddInput(SndLibDsp* input, SndLibDspConnection** connection,
                          const SndLibDspConnection* templateConnection = nullptr);
    SndLibResult AddInputUnchecked(SndLibDsp* input, SndLibDspConnection** connection,
                                   const SndLibDspConnection* templateConnection = nullptr);
    SndLibResult Remove();
    SndLibResult Reset();
    SndLibResult SetParameter(int index, float value);
    SndLibResult GetParameter(int index, float* value, char* text, int textLength);
    SndLibResult GetParameterCount(int* count) const;
    SndLibResult GetParameterInfo(int index, char* name, char* label, char* description, int descriptionLength,
                                  float* minimum, float* maximum) const;
    SndLibResult ShowConfigDialog(void* window, bool show);
    SndLibResult GetInfo(char* name, uint32_t* version, int* channels, int* configWidth, int* configHeight) const;
    SndLibResult GetType(int32_t* type) const;
    SndLibResult SetDefaults(float frequency, float volume, float pan, int priority);
    SndLibResult GetDefaults(float* frequency, float* volume, float* pan, int* priority) const;
    SndLibResult SetUserData(void* value);
    SndLibResult GetUserData(void** value) const;

    // Network queries; `lock` applies the pending commands first and holds
    // the command lock.
    SndLibResult GetInput(int index, SndLibDsp** unit, SndLibDspConnection** connection, bool lock);
    SndLibResult GetOutput(int index, SndLibDsp** unit, SndLibDspConnection** connection, bool lock);
    SndLibResult GetInputCount(int* count, bool lock);
    SndLibResult GetOutputCount(int* count, bool lock);
    // Queued disconnections; the unit losing its outputs is skipped at once.
    SndLibResult DisconnectFrom(SndLibDsp* target);
    SndLibResult DisconnectAll(bool inputs, bool outputs);
    // Queued: `unit` becomes input number `index`, the old input feeds it.
    SndLibResult Insert(SndLibDsp* unit, int index, SndLibDspConnection** connection);

    // Applied forms, for the command runner and callers holding the locks.
    SndLibResult AddInputApplied(SndLibDsp* input, SndLibDspConnection* connection, bool loopCheck, bool lock,
                                 SndLibDspConnection** out);
    SndLibResult DisconnectFromApplied(SndLibDsp* target, SndLibDspConnection* connection, bool lock);
    SndLibResult DisconnectAllApplied(bool inputs, bool outputs, bool lock);
    SndLibResult InsertApplied(SndLibDsp* unit, int index, SndLibDspConnection* connection, bool lock);
    SndLibResult RemoveApplied(bool lock);

    bool IsUpstream(const SndLibDsp* target) const;
    SndLibResult SetDepth(int depth);
    void EndOfPass();
    void SetFinished(bool finished, bool immediate);
    void SetDescriptionUserValue(void* value) { m_description.userValue = value; }
    SndLibResult StartHistory(uint32_t length);
    void GetHistory(float** buffer, uint32_t* writePosition, uint32_t* length) const;
    void FreeHistory();

    SndLibSystem* m_system = nullptr;
    SndLibDspState m_state;
    SndLibListNode m_inputs;   // input-side links of the connections feeding this unit
    int m_inputCount = 0;
    SndLibListNode m_outputs;  // output-side links of the connections this unit feeds
    int m_outputCount = 0;
    void* m_ownBuffer = nullptr;
    void* m_userData = nullptr;
    int m_depth = -1;
    int m_lastOutputChannels = 0;
    SndLibDspDescription m_description = {};
    float m_defaultFrequency = 44100.0f;
    float m_defaultVolume = 1.0f;
    float m_defaultPan = 0.0f;
    int m_defaultPriority = 128;
    float* m_workBuffer = nullptr;
    uint32_t m_flags = 0;
    uint32_t m_serial = SndLibDspNextSerial();
    uint8_t m_finishedByte = 0;
    uint8_t* m_finishedRequest = &m_finishedByte;
    float* m_history = nullptr;
    uint32_t m_historyPosition = 0;
    uint32_t m_historyLength = 0;
    int m_workBufferChannels = 0;
    void* m_vstInstance = nullptr;       // a native VST plug-in this unit wraps
    SndLibListNode* m_vstEntry = nullptr;  // its entry in the system's VST list
    // The wrapped plug-in's idle entry, called by every system update.
    SndLibDspStateCallback m_vstUpdate = nullptr;
    void* m_winampModule = nullptr;

protected:
    SndLibDspState* State() {
        m_state.unit = this;
        return &m_state;
    }

private:
    SndLibResult Queue(int type, SndLibDsp* other, SndLibDspConnection* connection, int index);
    SndLibResult TakeConnection(const SndLibDspConnection* templateConnection, SndLibDspConnection** connection);
    void UseDepthBuffer();
    SndLibResult DisconnectEverything(bool lock);
};

// The effect unit: mixes its inputs and runs its read callback.
class SndLibDspFilter : public SndLibDsp {
public:
    SndLibResult Read(float* in, float** out, uint32_t* length, int channels, int* outChannels,
                      uint32_t speakerMode) override;
    SndLibResult Release(bool freeMemory) override;
};

// Applies one queued command (the runner's step).
SndLibResult SndLibDspApplyCommand(const SndLibDspCommand& command);
