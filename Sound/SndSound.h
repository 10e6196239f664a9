#pragma once
// What the front end and the voices share: the play request, the handle
// object behind HSound, the volume categories.
#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"
#include "Sound/SndDevice.h"

enum SndCategory : u32 {
    SND_CAT_BACKGROUND = 0,
    SND_CAT_EFFECT = 1,
    SND_CAT_INTERFACE = 2,
    SND_CAT_MUSIC = 3,
    SND_CAT_DIALOG = 4,
    SND_CATEGORIES = 5,
};

// Voice flag word bits the front end reads or sets.
constexpr u32 SND_FLAG_CATEGORY_MASK = 0xF;
constexpr u32 SND_FLAG_LOOP = 0x10;
constexpr u32 SND_FLAG_NO_HANDLE = 0x40;
constexpr u32 SND_FLAG_PAN = 0x100;
constexpr u32 SND_FLAG_3D = 0x400;
constexpr u32 SND_FLAG_OWN_SCALE = 0x1000;
constexpr u32 SND_FLAG_HANDLELESS = 0x80000000;

struct SndEnvelopePoint {
    union {
        i32 mb;     // volume
        float val;  // frequency ratio, pan
    };
    u32 timeMs;
};

struct SndEnvelope {
    TArray<SndEnvelopePoint> points;
    u32 cursor = 0;
    u32 elapsedMs = 0;

    SndEnvelope() = default;
    SndEnvelope(const SndEnvelope& other) { *this = other; }
    SndEnvelope& operator=(const SndEnvelope& other) {
        if (this != &other) {
            points.SetCount(0);
            for (const SndEnvelopePoint& p : other.points)
                points.Push(p);
            cursor = other.cursor;
            elapsedMs = other.elapsedMs;
        }
        return *this;
    }
};

struct SndPlayRequest {
    u32 flags = 0;
    i32 volumeOffsetMb = 0;
    i32 userVolumeMb = 0;
    i32 volumeMb = 0;
    float pan = 0;
    float frequencyRatio = 0;
    float distanceScale = 0;
    u32 playTimeMs = 0;
    SndVec3 position{0, 0, 0};
    u32 categoryEntry = 0;
    SndEnvelope volumeEnv;
    SndEnvelope frequencyEnv;
    SndEnvelope panEnv;
};

struct CSoundImp;  // a voice

// The object behind an HSound; the voice and the handle point at each other
// while both live.
class CSoundHandle : public RefObject {
public:
    CSoundImp* voice = nullptr;
    ~CSoundHandle() override;
    // From the handle pool.
    static void* operator new(size_t size);
    static void operator delete(void* block);
};

using HSound = HandleRecord*;
constexpr u32 SND_HSOUND_KEY = HandleKey("asnd");
