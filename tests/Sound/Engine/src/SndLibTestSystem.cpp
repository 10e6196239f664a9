/*
 * Runs a sound engine system under a test's control and reads back what it mixed. Time comes from
 * one process-wide atomic clock, installed in the engine by the first live TestSystem and removed
 * by the last. The constructor chooses buffer size and output, Init starts the system, and Update
 * steps the clock before it runs the engine. Results come back through the WAV file in a private
 * temporary directory, or through the target unit's history once StartTap has asked for it.
 */
#include "tests/Sound/Engine/src/SndLibTestSystem.h"

#include "Sound/Engine/src/SndLibSoundCreate.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "Platform/PlatListen.h"
#include "Platform/PlatSocket.h"
#include "Platform/PlatThread.h"
#include "Sound/Engine/src/SndLibDsp.h"
#include "Sound/Engine/src/SndLibOutput.h"
#include "Sound/Engine/src/SndLibSystem.h"
#include "Sound/Engine/win32/SndLibOsMisc.h"

namespace sndlibtest {
namespace {

// Starts at one second and is not reset between systems, so a test that needs a known time must
// call SetClockUs.
std::atomic<uint64_t> g_clockUs{1000000};
std::atomic<int> g_clockUsers{0};
std::atomic<uint32_t> g_dirCounter{0};

uint16_t Get16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}

// Little-endian. The casts come before the shifts so that a top byte of 0x80 or more is not
// shifted into the sign bit of an int.
uint32_t Get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

// The listener exists only to get a number filled in. Nothing holds the port once it is closed, so
// use it soon.
uint16_t FreePort() {
    uint16_t port = 0;
    const int l = PlatListenLoopback(&port);
    PlatSocketClose(l);
    return port;
}

void SetClockUs(uint64_t us) {
    g_clockUs.store(us);
}

uint64_t ClockUs() {
    return g_clockUs.load();
}

std::vector<std::string> EngineThreads() {
    std::vector<std::string> found;
    for (const std::string& name : PlatProcessThreadNames())
        if (name.rfind("SndLib", 0) == 0)
            found.push_back(name);
    return found;
}

TestSystem::TestSystem(TestOutput output) : m_output(output) {
    if (g_clockUsers++ == 0)
        SndLibOsTestSetClock([] { return g_clockUs.load(); });
    namespace fs = std::filesystem;
    // Thread id plus counter keeps the directories of systems alive in the same process apart.
    const fs::path dir = fs::temp_directory_path() /
                         ("sndlib-system-" + std::to_string(PlatThreadCurrentId()) + "-" +
                          std::to_string(g_dirCounter++));
    std::error_code ec;
    fs::create_directories(dir, ec);
    m_dir = dir.string();
    m_wavPath = (dir / "out.wav").string();
    system = SndLibSystem::Create();
    if (!system)
        return;
    system->SetDspBufferSize(kBlockFrames, 4);
    system->SetOutput(output == TestOutput::WavWriter ? kSndLibOutputWavWriter : kSndLibOutputNoSoundNrt);
}

TestSystem::~TestSystem() {
    // Release comes first, so the engine is done with the WAV file before its directory goes and
    // still has the stepped clock while it closes.
    Release();
    std::error_code ec;
    std::filesystem::remove_all(m_dir, ec);
    if (--g_clockUsers == 0)
        SndLibOsTestSetClock(nullptr);
}

SndLibResult TestSystem::Init(int32_t maxChannels, uint32_t extraFlags) {
    if (!system)
        return kSndLibErrMemory;
    void* data = m_output == TestOutput::WavWriter ? const_cast<char*>(m_wavPath.c_str()) : nullptr;
    return system->Init(maxChannels, kSndLibInitNoStreamThread | extraFlags, data);
}

SndLibResult TestSystem::Update(uint32_t ms) {
    // Widened before the multiplication: in 32 bits, 4294968 ms times 1000 would wrap. The clock
    // moves even when there is no system.
    g_clockUs.fetch_add(uint64_t(ms) * 1000);
    return system ? system->Update() : kSndLibErrUninitialised;
}

SndLibResult TestSystem::Release() {
    SndLibResult r = kSndLibOk;
    if (system)
        r = system->Release();
    // Cleared even if the release failed, so a second call, such as the destructor's, does nothing
    // and returns kSndLibOk.
    system = nullptr;
    return r;
}

bool TestSystem::ReadWav(WavFile* wav) const {
    if (system && system->m_output) {
        void* handle = nullptr;
        if (system->m_output->m_description.getHandle &&
            system->m_output->m_description.getHandle(&system->m_output->m_state, &handle) == kSndLibOk && handle)
            std::fflush(static_cast<std::FILE*>(handle));
    }
    std::ifstream in(m_wavPath, std::ios::binary);
    std::vector<uint8_t> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The size test must come first, as it keeps the compares and field reads inside the buffer. A
    // missing file reads as empty and fails here, with `wav` untouched.
    if (raw.size() < 68 || std::memcmp(raw.data(), "RIFF", 4) != 0 || std::memcmp(raw.data() + 60, "data", 4) != 0)
        return false;
    wav->tag = Get16(&raw[20]);
    wav->channels = Get16(&raw[22]);
    wav->rate = Get32(&raw[24]);
    wav->bits = Get16(&raw[34]);
    wav->headerDataBytes = Get32(&raw[64]);
    // Takes the bytes up to the end of the file rather than trusting the header's count, which is
    // 0 while the writer runs.
    wav->data.assign(raw.begin() + 68, raw.end());
    return true;
}

SndLibResult TestSystem::CreatePcmSound(const std::vector<uint8_t>& pcm, uint32_t format, int32_t channels,
                                        int32_t rate, uint32_t mode, SndLibSound** sound) {
    SndLibCreateSoundInfo info = {};
    info.size = kSndLibCreateSoundInfoSize;
    info.length = uint32_t(pcm.size());
    info.channels = channels;
    info.frequency = rate;
    info.format = format;
    return SndLibSystemCreateSoundFront(system, pcm.data(), mode, &info, sound);
}

SndLibDsp* TestSystem::TargetUnit() const {
    return system ? system->m_targetUnit : nullptr;
}

SndLibResult TestSystem::StartTap() {
    SndLibDsp* unit = TargetUnit();
    return unit ? unit->StartHistory(kBlockFrames) : kSndLibErrUninitialised;
}

std::vector<float> TestSystem::Tap(int channels) const {
    SndLibDsp* unit = TargetUnit();
    float* history = nullptr;
    uint32_t position = 0, length = 0;
    if (unit)
        unit->GetHistory(&history, &position, &length);
    if (!history || channels <= 0)
        return {};
    // The length is in frames, so `channels` must match the unit's own count: 1024 stereo frames
    // give 2048 floats.
    return std::vector<float>(history, history + size_t(length) * size_t(channels));
}

}  // namespace sndlibtest
