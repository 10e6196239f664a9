#pragma once
// The output to the platform's audio endpoints (type 9), mixed by the timer
// and recording through a timer of its own.
#include "Sound/Engine/src/SndLibOutput.h"

const SndLibOutputDescription* SndLibOutputWasapiDescription();

// The output object: driver queries read the endpoint lists before any init,
// so an output released without a close still lets go of them and of COM.
class SndLibOutputWasapi final : public SndLibOutput {
public:
    SndLibResult Release() override;
};

// The endpoint id's GUID: the text is 17 characters, a brace and the GUID.
// False, with the record zeroed, for a text of any other shape.
bool SndLibWasapiIdGuid(const char16_t* id, SndLibGuid* guid);
