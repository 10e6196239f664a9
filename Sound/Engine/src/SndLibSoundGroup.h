#pragma once
// A group of sounds whose number heard at once may be limited.
#include <cstdint>

#include "Sound/Engine/src/SndLibList.h"
#include "Sound/Engine/src/SndLibResult.h"

class SndLibSystem;

// What a group asks of its member sounds (the list nodes' owners): the
// number of channels the sound plays on. Null: 0 for every sound.
using SndLibSoundPlayingFn = int32_t (*)(SndLibListNode* sound);
SndLibSoundPlayingFn SndLibSoundGroupSetPlayingFn(SndLibSoundPlayingFn fn);

enum : int32_t {
    kSndLibMaxAudibleFail = 0,
    kSndLibMaxAudibleMute = 1,
    kSndLibMaxAudibleSteal = 2,
};

class SndLibSoundGroup {
public:
    // The system's operation: 37 for a null out argument, 42 without memory.
    static SndLibResult Create(SndLibSystem* system, const char* name, SndLibSoundGroup** group);
    // 37 for null.
    SndLibResult GetNumPlaying(int32_t* count) const;
    // Members go to the master sound group (unlinked when this is the master).
    SndLibResult Release();
    // The node is the sound's; it joins the members.
    void AddSound(SndLibListNode* sound);

    SndLibListNode m_node;  // in the system's list
    SndLibSystem* m_system = nullptr;
    SndLibListNode m_members;
    char* m_name = nullptr;
    int32_t m_maxAudible = -1;
    int32_t m_maxAudibleBehavior = kSndLibMaxAudibleFail;
    int32_t m_count = 0;
    float m_muteFadeSeconds = 0.0f;
    float m_volume = 1.0f;
};
