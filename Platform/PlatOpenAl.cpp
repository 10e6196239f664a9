/*
 * Pairs export names with table slots by position: the address found for name i belongs in slot i.
 * Nothing but order ties the two lists, so a name and its field have to be added, moved or removed
 * together.
 */
#include "Platform/PlatOpenAl.h"

#include <cstring>

// A name too many does not compile, but one too few leaves a null pointer at the end of the list.
const char* const kPlatAlEntryNames[kPlatAlEntryCount] = {
    "alEnable", "alDisable", "alIsEnabled", "alGetBoolean", "alGetInteger", "alGetFloat", "alGetDouble",
    "alGetBooleanv", "alGetIntegerv", "alGetFloatv", "alGetDoublev", "alGetString", "alGetError",
    "alIsExtensionPresent", "alGetProcAddress", "alGetEnumValue", "alListeneri", "alListenerf", "alListener3f",
    "alListenerfv", "alGetListeneri", "alGetListenerf", "alGetListener3f", "alGetListenerfv", "alGenSources",
    "alDeleteSources", "alIsSource", "alSourcei", "alSourcef", "alSource3f", "alSourcefv", "alGetSourcei",
    "alGetSourcef", "alGetSourcefv", "alSourcePlayv", "alSourcePausev", "alSourceStopv", "alSourcePlay",
    "alSourcePause", "alSourceStop", "alGenBuffers", "alDeleteBuffers", "alIsBuffer", "alBufferData",
    "alGetBufferi", "alGetBufferf", "alSourceQueueBuffers", "alSourceUnqueueBuffers", "alDistanceModel",
    "alDopplerFactor", "alDopplerVelocity", "alcGetString", "alcGetIntegerv", "alcOpenDevice", "alcCloseDevice",
    "alcCreateContext", "alcMakeContextCurrent", "alcProcessContext", "alcGetCurrentContext",
    "alcGetContextsDevice", "alcSuspendContext", "alcDestroyContext", "alcGetError", "alcIsExtensionPresent",
    "alcGetProcAddress", "alcGetEnumValue", "alSpeedOfSound",
};

// Index 12, alGetError, lands at byte 96 with 8-byte pointers, which is the getError field. The
// address is stored untyped and unchecked, a null one included.
void PlatAlTableSet(PlatAlTable* table, size_t index, void* address) {
    // Every field is one function pointer, so the table is an array of them.
    std::memcpy(reinterpret_cast<char*>(table) + index * sizeof(void*), &address, sizeof(void*));
}
