#pragma once
// A unit of the mixing network, as far as its connections see it: the system
// it belongs to and the lists of connections into and out of it.
#include "Sound/Engine/src/SndLibList.h"

class SndLibSystem;

class SndLibDsp {
public:
    SndLibSystem* m_system = nullptr;
    SndLibListNode m_inputs;   // input-side links of the connections feeding this unit
    SndLibListNode m_outputs;  // output-side links of the connections this unit feeds
};
