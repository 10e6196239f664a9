#pragma once
// The output through a low-latency driver (type 10): the driver's thread
// calls back once per buffer half, and each call mixes one buffer of the
// driver's preferred size in float and writes it into the output channels
// in their sample types; inputs record from the same call.
#include "Platform/PlatAsio.h"
#include "Sound/Engine/src/SndLibOutput.h"

class SndLibAsioDriverList;

const SndLibOutputDescription* SndLibOutputAsioDescription();

struct SndLibAsioState {
    SndLibAsioDriverList* list;  // made on first need, owned
    int32_t inputs;
    int32_t outputs;
    int32_t minimum;
    int32_t maximum;
    int32_t preferred;
    int32_t granularity;
    bool outputReady;
    int32_t mixChannels;  // the channel count the mix buffer was made for
    float* mix;
    float* record;
    uint32_t recordWrite;  // frames
    bool recordLoop;
    PlatAsioCallbacks callbacks;
    PlatAsioBufferInfo* buffers;  // inputs first, then outputs
    PlatAsioChannelInfo* channels;
};

SndLibAsioState* SndLibAsioStateOf(SndLibOutput* output);

// The output object: driver queries make the list before any init, so an
// output released without a close still lets go of it.
class SndLibOutputAsio final : public SndLibOutput {
public:
    SndLibResult Release() override;
};

// One buffer half of the current output, as the driver's callback runs it.
void SndLibAsioProcess(int32_t half);
// The driver's message callback.
int32_t SndLibAsioMessage(int32_t selector, int32_t value);
