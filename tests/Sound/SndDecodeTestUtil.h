/*
 * Records what the sound system asks of its device while the mute device does the work, and builds
 * MP3 input with the expected PCM to compare against. RecDevice treats the newest sound created
 * without data as the stream, and collects the bytes written to it between Lock and Unlock. A test
 * can feed data from Mp3OfSize or WithAmp to the system and compare the collected bytes with
 * DecoderOutput. Volume changes are recorded without being passed on, and several other settings
 * are simply dropped.
 */
#pragma once
// A recording device over the mute device, MP3 data of a chosen size, and
// the decoder's own output as the oracle for what the decode thread writes.
#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "Sound/Mp3Api.h"
#include "Sound/MuteDev.h"
#include "Sound/SndCategory.h"
#include "Sound/SndMain.h"
#include "tests/Sound/Mp3TestUtil.h"

// Plays through the mute device and records what the sound system does to it.
class RecDevice final : public SndDevice {
public:
    struct Created {
        SndDevSound* sound;
        u32 bytes;
        std::vector<u8> data;
    };
    struct Volume {
        SndDevSound* sound;
        i32 mb;
    };
    // Held while sounds, volumes, plays and stream bytes are recorded, since the decode thread may
    // call the device while a test runs.
    std::mutex mu;
    std::vector<Created> created;
    std::vector<Volume> volumes;
    struct PlayCall {
        SndDevSound* sound;
        u32 atMs;
        u32 flags;
        i32 volumeMb;
        SndVec3 position;
    };
    std::vector<PlayCall> plays;
    // Bytes written through Lock/Unlock, in order, per the stream sound.
    SndDevSound* stream = nullptr;
    std::vector<u8> written;
    u32 locks = 0;
    u32 gapViolations = 0;
    u32 endLoops = 0;
    bool refuseDuplicate = false;
    std::vector<SndListenerEnv> environments;

    // Clears the records only; sounds in the mute device live on. The stream is forgotten too, so
    // later writes to it are not collected until a new one is created.
    void Reset() {
        std::lock_guard<std::mutex> g(mu);
        created.clear();
        volumes.clear();
        plays.clear();
        stream = nullptr;
        written.clear();
        locks = gapViolations = endLoops = 0;
        refuseDuplicate = false;
        environments.clear();
    }
    SndDevice* M() { return MuteDeviceGet(); }

    u32 SoundAddRef(SndDevSound* s) override { return M()->SoundAddRef(s); }
    SndDevSound* CreateSound(u32 flags, const PlatWaveFormat* f, u32 bytes, const void* data) override {
        SndDevSound* s = M()->CreateSound(flags, f, bytes, data);
        std::lock_guard<std::mutex> g(mu);
        Created c{s, bytes, {}};
        // Copies the bytes, so a test can read them after the caller's buffer is gone.
        if (data)
            c.data.assign(static_cast<const u8*>(data), static_cast<const u8*>(data) + bytes);
        created.push_back(std::move(c));
        if (!data)
            stream = s;
        return s;
    }
    void Shutdown() override { M()->Shutdown(); }
    SndDevSound* DuplicateSound(SndDevSound* s) override {
        return refuseDuplicate ? nullptr : M()->DuplicateSound(s);
    }
    u32 HasFailed() override { return 0; }
    u32 DuplicateCount() override { return 0; }
    const char* DeviceName() override { return "Recording Device"; }
    u32 EaxLevel() override { return 0; }
    u32 Hw2dChannels() override { return 0; }
    u32 Hw3dChannels() override { return 0; }
    u32 GetPosition(SndDevSound* s, u32* p) override { return M()->GetPosition(s, p); }
    u32 SpeakerCode() override { return 0; }
    const char* VendorName() override { return "Recording Vendor"; }
    u32 Init() override { return M()->Init(); }
    u32 Lock(SndDevSound* s, u32 offset, u32 bytes, void** first, u32* firstBytes, void** second,
             u32* secondBytes) override {
        std::lock_guard<std::mutex> g(mu);
        // Only locks of the stream are counted, and the first one, the initial fill, is not
        // checked for the gap.
        if (s == stream && locks++ > 0) {
            // Refills must stay 32 bytes behind the play cursor.
            u32 size = SizeOf(s);
            u32 play = 0;
            M()->GetPosition(s, &play);
            // Bytes from the write offset forward to the play cursor, around the ring. With size
            // 1000, cursor 200 and offset 600 this is 600, so a refill of up to 568 bytes passes.
            // Adding the size first keeps the unsigned difference from going below zero.
            u32 room = u32((u64(play) + size - offset) % size);
            if (u64(bytes) + 32 > room)
                ++gapViolations;
        }
        return M()->Lock(s, offset, bytes, first, firstBytes, second, secondBytes);
    }
    void Play(const SndPlayRequest* r, const PlatWaveFormat* f, SndDevSound* s) override {
        {
            std::lock_guard<std::mutex> g(mu);
            plays.push_back({s, SndGetTimeMs(), r->flags, r->volumeMb, r->position});
        }
        M()->Play(r, f, s);
    }
    u32 IsPlaying(SndDevSound* s) override { return M()->IsPlaying(s); }
    void Release(SndDevSound* s) override { M()->Release(s); }
    void SetMaxEaxVersion(u32) override {}
    void SetMaxHwVoices(u32) override {}
    void SetForceStereo(u32) override {}
    void Set3dSettings(float, float, float, float) override {}
    void Reset3dFailure() override {}
    void EndLoop(SndDevSound* s) override {
        ++endLoops;
        M()->EndLoop(s);
    }
    void Update() override {}
    void SetFrequency(SndDevSound*, u32) override {}
    void UpdateListener(const SndVec3* p, const SndVec3* f) override { M()->UpdateListener(p, f); }
    void SetEnvironment(const SndListenerEnv* env) override { environments.push_back(*env); }
    void SetPan(SndDevSound*, float) override {}
    void Set3dPosition(SndDevSound*, const SndVec3*) override {}
    void SetVoiceEnvironment(SndDevSound*, const SndVoiceEnv*) override {}
    void SetVolume(SndDevSound* s, i32 mb) override {
        std::lock_guard<std::mutex> g(mu);
        volumes.push_back({s, mb});
    }
    // The bytes are copied before the mute device unlocks, while both pointers are still valid.
    // The second part is where the locked range wraps to the buffer's start, so it follows the
    // first.
    void Unlock(SndDevSound* s, void* first, u32 firstBytes, void* second, u32 secondBytes) override {
        {
            std::lock_guard<std::mutex> g(mu);
            if (s == stream) {
                const u8* a = static_cast<const u8*>(first);
                written.insert(written.end(), a, a + firstBytes);
                if (second) {
                    const u8* b = static_cast<const u8*>(second);
                    written.insert(written.end(), b, b + secondBytes);
                }
            }
        }
        M()->Unlock(s, first, firstBytes, second, secondBytes);
    }

private:
    // Lock calls this with mu already held, so it must not take the mutex again. The newest record
    // wins, because a released sound's address can be used again. The fallback of 1 keeps the
    // modulo in Lock from dividing by zero.
    u32 SizeOf(SndDevSound* s) {
        for (auto c = created.rbegin(); c != created.rend(); ++c) {
            if (c->sound == s)
                return c->bytes;
        }
        return 1;
    }
};

// MP3 data of exactly `bytes` bytes: a fixture repeated and cut.
inline std::vector<u8> Mp3OfSize(size_t bytes) {
    std::vector<u8> f = Mp3LoadFixture("cbr320_st.mp3");
    std::vector<u8> out;
    while (out.size() < bytes)
        out.insert(out.end(), f.begin(), f.end());
    // The cut may fall inside a frame, so the data can end in a partial one.
    out.resize(bytes);
    return out;
}

// Builds an 11-byte header, three letters and two 32-bit values with the low byte first, so 1105
// is stored as 51 04 00 00 in hex.
inline std::vector<u8> WithAmp(u32 leading, u32 trailing, const std::vector<u8>& mp3) {
    std::vector<u8> out = {'A', 'M', 'P'};
    for (u32 v : {leading, trailing}) {
        for (int i = 0; i < 4; ++i)
            out.push_back(u8(v >> (8 * i)));
    }
    out.insert(out.end(), mp3.begin(), mp3.end());
    return out;
}

// The decoder's own output for the bytes, frames without output passed over
// while the stream moves on (as the decode thread reads them).
inline std::vector<u8> DecoderOutput(const std::vector<u8>& mp3) {
    Mp3Startup();
    auto dec = std::make_unique<Mp3Decoder>();
    std::vector<u8> out;
    if (Mp3Open(dec.get(), mp3.data(), u32(mp3.size()), nullptr) != 1)
        return out;
    // Holds the largest Layer III frame: 1152 samples in two channels of 2 bytes make 4608. The
    // decoder lowers room by what it writes, so the output is the buffer size less what is left.
    u8 frame[4608];
    for (;;) {
        // A result of 0 ends the loop only if the position did not move; otherwise the decoder
        // passed over data and may still find a frame.
        u32 before = dec->streamPos;
        u8* p = frame;
        u32 room = sizeof(frame);
        int r = Mp3DecodeFrame(dec.get(), &p, &room);
        if (r == 1)
            out.insert(out.end(), frame, frame + (sizeof(frame) - room));
        else if (r == 0 && dec->streamPos == before)
            break;
    }
    return out;
}
