// The sound tuning files: byte 0 chooses the category file (bit 0 clear) or
// the EAX preset file (set); the rest is the file. Categories then step
// their limits through the whole headroom range; presets are blended by four
// ambient voices whose environment values and volumes come from byte 0 and
// the file's length. No crash, no fatal assertion.
// The file is written to a folder under /tmp made once per process.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Base/rtl/Str.h"
#include "Sound/MuteDev.h"
#include "Sound/SndCategory.h"
#include "Sound/SndMain.h"
#include "Sound/SndThread.h"
#include "Sound/SndVoice.h"
#include "tests/Sound/SndAmbientOps.h"
#include "tests/Sound/SndTestIo.h"
#include "tools/sound/SndProfileBuild.h"

namespace {

u32 s_clock = 0;
i32 s_codes[4];

class Entry final : public SndCacheEntry {
public:
    Entry() {
        format = PlatWaveFormat{1, 1, 22050, 44100, 2, 16, 0};
        base = SndGetDevice()->CreateSound(0, &format, 4410, nullptr);
    }
    SndDevSound* TakeDeviceSound() override { return SndGetDevice()->DuplicateSound(base); }
    const PlatWaveFormat* Format() override { return &format; }
    void AddVoice(CSoundImp*) override {}
    void RemoveVoice(CSoundImp*) override {}
    float FilterLevel() override { return 0; }
    void AdvanceFilter(u32) override {}
    PlatWaveFormat format;
    SndDevSound* base;
};

// The folder goes when the process ends.
struct TempFolder {
    std::string dir, file;
    ~TempFolder() {
        if (!dir.empty())
            std::filesystem::remove_all(dir);
    }
};
TempFolder& Temp() {
    static TempFolder folder;
    return folder;
}

void Ready() {
    static bool ready = false;
    if (ready)
        return;
    ready = true;
    SndTestIoInit();
    char dir[] = "/tmp/tl-sndprofile-fuzz-XXXXXX";
    if (!mkdtemp(dir))
        std::abort();
    Temp().dir = dir;
    Temp().file = Temp().dir + "/file.ini";
    SndDecodeSetManual(true);
    SndDecodeSetClock([] { return s_clock; });
    SndSetDeviceChoice(SND_DEVICE_MUTE);
    SndInitialize(1);
    SndSetEax(1);
    SndVoiceSetScriptOps(&kSndAmbientOps);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Ready();
    if (size < 1)
        return 0;
    const u8 mode = data[0];
    if (FILE* f = std::fopen(Temp().file.c_str(), "wb")) {
        std::fwrite(data + 1, 1, size - 1, f);
        std::fclose(f);
    }
    char16_t name[512];
    StrCopyW(name, std::u16string(Temp().file.begin(), Temp().file.end()).c_str(), 512);
    SndCategoryFreeAll();
    if (!(mode & 1)) {
        SndLoadCategoryFile(name);
        for (float headroom : {1.0f, 0.5f, 0.0f, 0.75f}) {
            SndSetHeadroom(headroom);
            SndCategoryStep();
        }
        SndCategoryDefaultEntry()->GetLimit();
        return 0;
    }
    SndLoadEaxFile(name);
    static Entry entry;
    for (u32 i = 0; i < 4; ++i) {
        s_codes[i] = i32((mode >> (2 * i)) & 3) - (i == 3 ? 1 : 0);
        SndPlayRequest r;
        CSoundImp* v = SndVoiceCreate(nullptr, &entry, &r);
        v->request.userVolumeMb = -i32(size % 4000) * i32(i);
        v->StartScript(&s_codes[i]);
    }
    s_clock += 10;
    SndUpdate();
    SndReverbUpdate();
    SndEaxOff();
    // Entries go with the next file: no voice may point at them then.
    SndVoiceDeleteAll();
    return 0;
}

// Files of the fixture builder: every category key, every preset key, and
// values at and beyond their ranges.
extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    auto add = [&](u8 mode, const std::vector<SndProfileSection>& sections) {
        const std::vector<unsigned char> bytes = SndProfileBuild(sections);
        seeds->push_back(std::string(1, char(mode)) + std::string(bytes.begin(), bytes.end()));
    };
    add(0, {{u"ambient", {{u"MinSounds", u"2"}, {u"MaxSounds", u"10"}, {u"Volume", u"-300"},
                          {u"Effects", u"-500"}, {u"SoundType", u"1"}, {u"3DMode", u"2"}}},
            {u"music", {{u"MinSounds", u"5"}, {u"MaxSounds", u"5"}, {u"Solo", u"1"}}},
            {u"steps", {{u"MaxSounds", u"4294967295"}, {u"Mute", u"1"}}},
            {u"toolongname", {{u"MaxSounds", u"3"}}}});
    add(0x1B, {{u"hall", {{u"RoomEffect", u"-500"}, {u"DecayTime", u"2.0"},
                          {u"ReflectionsPan", u"0.5, -0.25, 1"}, {u"ReverbPan", u"1, 0, 0"}}},
               {u"cave", {{u"RoomEffect", u"-200"}, {u"Reverb", u"2147483647"},
                          {u"AirAbsorptionHF", u"-1e30"}, {u"EchoTime", u"nan"}}}});
    add(0xE5, {{u"all", {{u"RoomEffectHF", u"-100"}, {u"RoomEffectLF", u"0"},
                         {u"RoomRolloffFactor", u"0.5"}, {u"DecayHFRatio", u"0.83"},
                         {u"DecayLFRatio", u"1"}, {u"Reflections", u"-2147483648"},
                         {u"ReflectionsDelay", u"0.007"}, {u"EchoDepth", u"0.5"},
                         {u"ModulationTime", u"0.25"}, {u"ModulationDepth", u"0"},
                         {u"ReverbDelay", u"0.011"}, {u"EnvironmentDiffusion", u"1"}}}});
}
