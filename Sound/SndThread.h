#pragma once
// The decode thread: MP3 sounds decoded into device sounds, streamed sounds'
// circular buffers kept filled, stopped sounds faded out. The interactive
// thread queues tasks through one locked list and polls them by handle.
#include <cstdint>

#include "Base/os/File.h"
#include "Base/rtl/Handle.h"
#include "Sound/SndDevice.h"

class SndFilter;

using HDecodeTask = HandleRecord*;
constexpr u32 SND_HDECODETASK_KEY = HandleKey("sdec");

// The "AMP" header some sound files begin with: samples to drop at the
// front and at the end of the decoded data.
constexpr u32 SND_AMP_HEADER_BYTES = 11;
struct SndAmpHeader {
    bool present = false;
    u32 leading = 0;
    u32 trailing = 0;
};
SndAmpHeader SndDecodeReadAmpHeader(const void* data, u32 size);

bool SndDecodeThreadStart();
void SndDecodeThreadStop();
bool SndDecodeIsStream(const void* data, u32 size, u32 flags);
// An MP3 stream task with flag 0x40000000, else an MP3 load task. With a file
// the task locks the data through its own handle on it; without one the
// caller keeps data alive until the task is gone.
HDecodeTask SndDecodeLoad(HFile file, const void* data, u32 size, u32 flags, SndFilter* filter);
// Streams the add-on music provider's stream `stream`.
HDecodeTask SndDecodeAddOnStream(u32 stream);
void SndDecodeFade(SndDevSound* sound, u32 fadeMs, i32 volumeMb);
// 1 when the task is finished (or gone): then *sound holds a reference of its
// device sound (or null). The handle is closed and *task cleared unless the
// task is a stream that still has its device sound.
u32 SndDecodePoll(HDecodeTask* task, SndDevSound** sound, u32* bytes, PlatWaveFormat* format);
using SndDecodeCallback = void (*)(uintptr_t user);
// The callback runs when the task is deleted (at once when it is gone).
void SndDecodeSetCallback(HDecodeTask task, SndDecodeCallback callback, uintptr_t user);
void SndDecodeReap();
u32 SndDecodeLoadTaskCount();

// The add-on music provider as the thread uses it; the default has none.
struct SndAddOnOps {
    u32 (*load)();    // at thread start
    void (*unload)();  // at thread stop
    u32 (*getFormat)(u32 stream, PlatWaveFormat* format);
    u32 (*read)(u32 stream, void* dest, u32 bytes);  // bytes written, 0 at the end
    void (*stop)(u32 stream);  // when the stream's task is deleted
};
void SndDecodeSetAddOnOps(const SndAddOnOps* ops);  // null restores the default

// Test seams. Manual mode: start makes no thread, passes run on the caller
// through SndDecodeRunPass. The clock defaults to the process clock. The pass
// hook runs on the decode thread after every pass.
void SndDecodeSetManual(bool manual);
u32 SndDecodeRunPass();  // the timeout for the next wait
void SndDecodeSetClock(u32 (*clock)());
void SndDecodeSetPassHook(void (*hook)());
u32 SndDecodeActiveCount();
u32 SndDecodeFinishedCount();
