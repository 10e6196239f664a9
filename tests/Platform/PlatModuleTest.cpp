/*
 * Exercises module loading by Windows-style names: a built-in table, a table registered by the
 * test, names that must be refused, and OpenAL. The OpenAL tests set TL_AUDIO first and then fork,
 * so the child inherits the chosen sink. The child resolves its entry points through the module
 * functions, may play a tone, and reports the failing stage as its exit code. For the wav sink the
 * parent then measures the tone in the file the child left.
 */
#include "Platform/PlatModule.h"

#include "tests/Platform/AudioTestUtil.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

using namespace audiotest;

namespace {

int FakeExport() { return 42; }

// Runs `body` in a child process and answers its exit status: OpenAL reads
// its configuration once per process, so each configuration gets its own.
int InChild(int (*body)(const char* arg), const char* arg) {
    pid_t pid = fork();
    // _exit skips the exit handlers and buffered output inherited from the parent, so the test
    // runner's own work is not done twice.
    if (pid == 0)
        _exit(body(arg));
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal gives 100, which lies outside the codes 0 to 5 that PlayOpenAl
    // returns.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

// The entry points the engine's OpenAL output fills by name.
const char* const kOpenAlNames[] = {
    "alEnable", "alDisable", "alIsEnabled", "alGetBoolean", "alGetInteger", "alGetFloat",
    "alGetDouble", "alGetBooleanv", "alGetIntegerv", "alGetFloatv", "alGetDoublev", "alGetString",
    "alGetError", "alIsExtensionPresent", "alGetProcAddress", "alGetEnumValue", "alListeneri",
    "alListenerf", "alListener3f", "alListenerfv", "alGetListeneri", "alGetListenerf",
    "alGetListener3f", "alGetListenerfv", "alGenSources", "alDeleteSources", "alIsSource",
    "alSourcei", "alSourcef", "alSource3f", "alSourcefv", "alGetSourcei", "alGetSourcef",
    "alGetSourcefv", "alSourcePlayv", "alSourcePausev", "alSourceStopv", "alSourcePlay",
    "alSourcePause", "alSourceStop", "alGenBuffers", "alDeleteBuffers", "alIsBuffer",
    "alBufferData", "alGetBufferi", "alGetBufferf", "alSourceQueueBuffers",
    "alSourceUnqueueBuffers", "alDistanceModel", "alDopplerFactor", "alDopplerVelocity",
    "alcGetString", "alcGetIntegerv", "alcOpenDevice", "alcCloseDevice", "alcCreateContext",
    "alcMakeContextCurrent", "alcProcessContext", "alcGetCurrentContext", "alcGetContextsDevice",
    "alcSuspendContext", "alcDestroyContext", "alcGetError", "alcIsExtensionPresent",
    "alcGetProcAddress", "alcGetEnumValue", "alSpeedOfSound",
};

// The cast is unchecked: F must match the real signature of the export, and a missing name comes
// back as a null pointer.
template <class F>
F Sym(PlatModule* m, const char* name) {
    return reinterpret_cast<F>(PlatModuleSymbol(m, name));
}

// Opens OpenAL's default device; with `seconds` > 0 also plays a 1 kHz tone
// for that long. Exit code 0 on success.
int PlayOpenAl(const char* seconds) {
    PlatModule* al = PlatModuleLoad("OpenAL32.dll", nullptr);
    if (!al)
        return 1;
    // Resolving the whole list first means the function pointers fetched below are not null when
    // they are called.
    for (const char* name : kOpenAlNames)
        if (!PlatModuleSymbol(al, name))
            return 2;
    auto open = Sym<void* (*)(const char*)>(al, "alcOpenDevice");
    auto closeDevice = Sym<char (*)(void*)>(al, "alcCloseDevice");
    auto createContext = Sym<void* (*)(void*, const int*)>(al, "alcCreateContext");
    auto makeCurrent = Sym<char (*)(void*)>(al, "alcMakeContextCurrent");
    auto destroyContext = Sym<void (*)(void*)>(al, "alcDestroyContext");
    auto genBuffers = Sym<void (*)(int, unsigned*)>(al, "alGenBuffers");
    auto bufferData = Sym<void (*)(unsigned, int, const void*, int, int)>(al, "alBufferData");
    auto genSources = Sym<void (*)(int, unsigned*)>(al, "alGenSources");
    auto sourcei = Sym<void (*)(unsigned, int, int)>(al, "alSourcei");
    auto play = Sym<void (*)(unsigned)>(al, "alSourcePlay");
    auto getError = Sym<int (*)()>(al, "alGetError");
    void* device = open(nullptr);
    if (!device)
        return 3;
    // "0" skips the playback block, so the device is just opened and closed.
    const double secs = std::atof(seconds);
    if (secs > 0) {
        void* context = createContext(device, nullptr);
        if (!context || !makeCurrent(context))
            return 4;
        // 0.5 s at 44100 Hz makes 22050 samples, which is 44100 bytes when handed to bufferData.
        std::vector<int16_t> tone(size_t(secs * 44100));
        for (size_t i = 0; i < tone.size(); ++i)
            tone[i] = Sine16(i, 1000, 44100, 0.5);
        unsigned buffer = 0, source = 0;
        genBuffers(1, &buffer);
        bufferData(buffer, 0x1101 /* mono 16 */, tone.data(), int(tone.size() * 2), 44100);
        genSources(1, &source);
        sourcei(source, 0x1009 /* buffer */, int(buffer));
        play(source);
        // OpenAL keeps an error until it is asked for, so one check covers the calls from
        // genBuffers to play.
        if (getError() != 0)
            return 5;
        // Playback runs on its own while this thread sleeps; the extra 0.3 s lets the end of the
        // tone reach the sink before teardown.
        std::this_thread::sleep_for(std::chrono::duration<double>(secs + 0.3));
        // The context is made non-current before it is destroyed, and destroyed before its device
        // is closed.
        makeCurrent(nullptr);
        destroyContext(context);
    }
    closeDevice(device);
    PlatModuleFree(al);
    return 0;
}

}  // namespace

TEST(PlatModule, BuiltInTablesAnswerTheirExportsOnly) {
    std::string error;
    // Upper case on purpose: module names match whatever their case, as the fake.dll, Fake.dll and
    // FAKE.dll calls below also show.
    PlatModule* avrt = PlatModuleLoad("AVRT.DLL", &error);
    ASSERT_NE(avrt, nullptr) << error;
    using SetClass = void* (*)(const char*, uint32_t*);
    auto set = reinterpret_cast<SetClass>(PlatModuleSymbol(avrt, "AvSetMmThreadCharacteristicsA"));
    ASSERT_NE(set, nullptr);
    uint32_t index = 0;
    EXPECT_NE(set("Pro Audio", &index), nullptr);
    // Export names must match exactly; the W variant is not in the table and gives null, as does a
    // null name.
    EXPECT_EQ(PlatModuleSymbol(avrt, "AvSetMmThreadCharacteristicsW"), nullptr);
    EXPECT_EQ(PlatModuleSymbol(avrt, nullptr), nullptr);
    PlatModuleFree(avrt);

    const PlatModuleExport fake[] = {{"FakeExport", reinterpret_cast<void*>(&FakeExport)}};
    PlatModuleRegister("fake.dll", fake, 1);
    PlatModule* m = PlatModuleLoad("Fake.dll", &error);
    ASSERT_NE(m, nullptr) << error;
    EXPECT_EQ(reinterpret_cast<int (*)()>(PlatModuleSymbol(m, "FakeExport"))(), 42);
    // Symbols are looked up in the module given, so an export of another table is not found here.
    EXPECT_EQ(PlatModuleSymbol(m, "AvSetMmThreadCharacteristicsA"), nullptr);
    PlatModuleFree(m);
    PlatModuleUnregister("FAKE.dll");
    // After unregistering, the same name no longer loads; the null error pointer shows that the
    // message is optional.
    EXPECT_EQ(PlatModuleLoad("fake.dll", nullptr), nullptr);
    PlatModuleFree(nullptr);
}

TEST(PlatModule, UnknownNamesAndPathsAreNotLoaded) {
    // Real system libraries are in the list, by file name and by full path, to show that a name is
    // not simply passed on to the system loader.
    for (const char* name : {"kernel32.dll", "libc.so.6", "/lib/x86_64-linux-gnu/libc.so.6",
                             "libopenal.so.1", "", "ddraw.dll"}) {
        std::string error;
        EXPECT_EQ(PlatModuleLoad(name, &error), nullptr) << name;
        EXPECT_FALSE(error.empty()) << name;
    }
    EXPECT_EQ(PlatModuleLoad(nullptr, nullptr), nullptr);
}

TEST(PlatModule, OpenAlWithTheNullSinkOpensADevice) {
    ScopedEnv sink("TL_AUDIO", "null");
    EXPECT_EQ(InChild(PlayOpenAl, "0"), 0);
}

TEST(PlatModule, OpenAlWithTheWavSinkWritesTheTone) {
    TempDir dir;
    const std::string path = dir.Path("openal.wav");
    ScopedEnv sink("TL_AUDIO", ("wav:" + path).c_str());
    ASSERT_EQ(InChild(PlayOpenAl, "0.5"), 0);
    const std::string raw = dir.Path("openal.raw");
    // remix 1 keeps the first channel, and no rate is given, so the raw samples stay at the wav
    // file's own rate.
    RunCommand("sox '" + path + "' -t raw -e signed -b 16 -c 1 '" + raw + "' remix 1 2>&1");
    std::vector<double> samples = Channel16(ReadFile(raw), 1, 0);
    // The device runs before the source starts: skip to the tone.
    auto first = std::find_if(samples.begin(), samples.end(), [](double v) { return std::abs(v) > 0.05; });
    // The tone lasts 0.5 s, 22050 samples at 44100 Hz, so 20000 fit inside it with some room for
    // the start threshold.
    ASSERT_GT(samples.end() - first, 20000);
    std::vector<double> played(first, first + 20000);
    // The rate comes from the file because the device may mix at another rate than the 44100 Hz of
    // the source.
    const double rate = std::strtod(RunCommand("soxi -r '" + path + "' 2>/dev/null").c_str(), nullptr);
    ASSERT_GT(rate, 0);
    EXPECT_GT(ToneAmplitude(played, rate, 1000), 0.1);
    // Little energy at 1234 Hz shows that the 1000 Hz result is a clean tone and not noise spread
    // over the band.
    EXPECT_LT(ToneAmplitude(played, rate, 1234), 0.02);
}
