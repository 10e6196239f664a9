/*
 * Stands in for an audio driver in tests: settings decide what it reports, and buffer switches run
 * on a timer thread or by hand. Install writes the registry entries and registers Make as the
 * class factory; Make copies the current settings into a new driver and records it for Last.
 * CreateBuffers must precede Start or Step, because a switch does nothing without buffers and
 * callbacks. Each switch runs the callback for one half, then appends the outputs' bytes to a
 * record that Written copies out.
 */
#include "tools/sound/AsioFakeDriver.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <fstream>

#include "Platform/PlatCom.h"
#include "Platform/PlatRegistry.h"

namespace asiofake {

namespace {

std::mutex s_lock;
Settings s_settings;
std::atomic<Driver*> s_last{nullptr};
std::vector<PlatGuid> s_classes;
std::vector<std::u16string> s_keys;  // machine-root keys, deepest last

// Bytes per sample of a sample type. CreateBuffers sizes the blocks with it and Step counts the
// bytes to copy with it, so both must see the same width or the copy would leave the block. Type
// 17 at 256 frames gives 3 * 256 = 768 bytes.
uint32_t Width(int32_t type) {
    switch (type) {
    case 0:
    case 16:
        return 2;
    case 1:
    case 17:
        return 3;
    case 4:
    case 20:
        return 8;
    default:
        return 4;
    }
}

// One code unit per byte with no decoding, so only ASCII text comes through unchanged.
std::u16string Wide(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

class FakeDriver final : public PlatComObject<PlatAsioDriver>, public Driver {
  public:
    FakeDriver(const PlatGuid& clsid, const Settings& settings) : PlatComObject(clsid), m_s(settings) {}
    ~FakeDriver() override {
        // The thread goes first, since a switch still in progress would be using the buffers freed
        // next.
        StopThread();
        FreeBuffers();
        Driver* self = this;
        // Clears the pointer only if it still names this object; when a newer driver has been made
        // meanwhile, Last keeps returning that one.
        s_last.compare_exchange_strong(self, nullptr);
    }

    int32_t Init(void*) override { return m_s.initOk ? 1 : 0; }
    void GetDriverName(char* name) override {
        std::strncpy(name, m_s.name.c_str(), 31);
        // strncpy adds no terminator when the name has 31 characters or more. The caller's array
        // must hold 32 bytes.
        name[31] = 0;
    }
    int32_t GetDriverVersion() override { return 7; }
    void GetErrorMessage(char* text) override { std::strcpy(text, "fake refused"); }
    int32_t Start() override {
        // Assigning over a thread that is still joinable would terminate the program, so a second
        // Start ends the first run.
        StopThread();
        // Set before the thread exists, because Run leaves its loop as soon as it reads false.
        m_running = true;
        m_thread = std::thread([this] { Run(); });
        return kPlatAsioOk;
    }
    int32_t Stop() override {
        StopThread();
        return kPlatAsioOk;
    }
    int32_t GetChannels(int32_t* inputs, int32_t* outputs) override {
        *inputs = m_s.inputs;
        *outputs = m_s.outputs;
        return kPlatAsioOk;
    }
    int32_t GetLatencies(int32_t* input, int32_t* output) override {
        *input = *output = m_s.preferred;
        return kPlatAsioOk;
    }
    int32_t GetBufferSize(int32_t* minimum, int32_t* maximum, int32_t* preferred, int32_t* granularity) override {
        *minimum = m_s.minimum;
        *maximum = m_s.maximum;
        *preferred = m_s.preferred;
        *granularity = m_s.granularity;
        return kPlatAsioOk;
    }
    // Exact comparison: only the configured rate is accepted, and SetSampleRate refuses every
    // change.
    int32_t CanSampleRate(double rate) override { return rate == m_s.rate ? kPlatAsioOk : kPlatAsioNoClock; }
    int32_t GetSampleRate(double* rate) override {
        *rate = m_s.rate;
        return kPlatAsioOk;
    }
    int32_t SetSampleRate(double) override { return kPlatAsioInvalidMode; }
    int32_t GetClockSources(void*, int32_t* count) override {
        *count = 0;
        return kPlatAsioOk;
    }
    int32_t SetClockSource(int32_t) override { return kPlatAsioOk; }
    int32_t GetSamplePosition(PlatAsioWide* position, PlatAsioWide* systemTime) override {
        // Completed switches times the preferred size, split into high and low words: 3 switches
        // at 256 give {0, 768}. During a callback the current switch is not counted yet.
        const uint64_t p = uint64_t(m_switches.load()) * uint64_t(m_s.preferred);
        *position = {uint32_t(p >> 32), uint32_t(p)};
        *systemTime = {0, 0};
        return kPlatAsioOk;
    }
    int32_t GetChannelInfo(PlatAsioChannelInfo* info) override {
        // Numbers the records with inputs first, then outputs: with 2 inputs, output 1 is record
        // 3. The default of -1 matches no valid channel.
        const int32_t index = info->isInput ? info->channel : m_s.inputs + info->channel;
        if (index == m_s.channelInfoFailsAt)
            return kPlatAsioInvalidParameter;
        info->isActive = 1;
        info->group = 0;
        info->type = TypeOf(info->isInput != 0, info->channel);
        std::snprintf(info->name, sizeof info->name, "%s %d", info->isInput ? "In" : "Out", int(info->channel));
        return kPlatAsioOk;
    }
    int32_t CreateBuffers(PlatAsioBufferInfo* infos, int32_t count, int32_t size,
                          const PlatAsioCallbacks* callbacks) override {
        // A configured refusal returns before anything is touched, so earlier buffers stay in
        // place.
        if (m_s.createBuffers != kPlatAsioOk)
            return m_s.createBuffers;
        FreeBuffers();
        // The caller's array is kept by pointer, not copied, and FreeBuffers writes to it again;
        // it must outlive the buffers. The callbacks are copied.
        m_infos = infos;
        m_count = count;
        m_size = size;
        m_callbacks = *callbacks;
        for (int32_t i = 0; i < count; ++i) {
            const uint32_t width = Width(TypeOf(infos[i].isInput != 0, infos[i].channel));
            for (void*& b : infos[i].buffers) {
                // The trailing parentheses zero the block, so a half nobody has filled reads as
                // zero bytes.
                b = new uint8_t[size_t(size) * width]();
                m_owned.push_back(static_cast<uint8_t*>(b));
            }
        }
        std::lock_guard<std::mutex> hold(m_writtenLock);
        m_written.assign(size_t(m_s.outputs > 0 ? m_s.outputs : 0), {});
        return kPlatAsioOk;
    }
    int32_t DisposeBuffers() override {
        StopThread();
        FreeBuffers();
        return kPlatAsioOk;
    }
    int32_t ControlPanel() override { return kPlatAsioOk; }
    int32_t Future(int32_t, void*) override { return kPlatAsioInvalidParameter; }
    int32_t OutputReady() override {
        ++m_outputReady;
        return m_s.outputReady;
    }

    void Step(int32_t half) override {
        if (!m_callbacks.bufferSwitch || !m_infos)
            return;
        // Called before the lock is taken, so that the callback may itself call Written; the mutex
        // is not recursive.
        m_callbacks.bufferSwitch(half, 1);
        ++m_switches;
        std::lock_guard<std::mutex> hold(m_writtenLock);
        for (int32_t i = 0; i < m_count; ++i) {
            const PlatAsioBufferInfo& b = m_infos[i];
            if (b.isInput || b.channel < 0 || size_t(b.channel) >= m_written.size())
                continue;
            const uint8_t* p = static_cast<const uint8_t*>(b.buffers[half]);
            const size_t bytes = size_t(m_size) * Width(TypeOf(false, b.channel));
            m_written[size_t(b.channel)].insert(m_written[size_t(b.channel)].end(), p, p + bytes);
        }
    }
    const PlatAsioBufferInfo* Buffers(int32_t* count, int32_t* size) const override {
        *count = m_count;
        *size = m_size;
        return m_infos;
    }
    std::vector<std::vector<uint8_t>> Written() override {
        std::lock_guard<std::mutex> hold(m_writtenLock);
        return m_written;
    }
    int32_t OutputReadyCalls() const override { return m_outputReady; }
    int32_t Switches() const override { return m_switches; }
    bool Running() const override { return m_running; }

  private:
    int32_t TypeOf(bool input, int32_t channel) const {
        const std::vector<int32_t>& types = input ? m_s.inputTypes : m_s.outputTypes;
        return channel >= 0 && size_t(channel) < types.size() ? types[size_t(channel)] : kPlatAsioInt16Lsb;
    }
    // Paced by the clock, as a device would be: the next switch is due one
    // buffer period after the last was due.
    void Run() {
        const auto period = std::chrono::duration<double>(double(m_size) / m_s.rate);
        auto due = std::chrono::steady_clock::now();
        int32_t half = 0;
        while (m_running) {
            Step(half);
            half ^= 1;
            // Advances from the previous due time rather than from now, so lateness does not add
            // up. 256 frames at 48000 make about 5.33 ms; after a slow callback the sleep returns
            // at once until the schedule is caught up.
            due += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
            std::this_thread::sleep_until(due);
        }
    }
    // Clears the flag, then waits for the loop to notice, which can take the rest of a buffer
    // period. Does no harm when no thread was started.
    void StopThread() {
        m_running = false;
        if (m_thread.joinable())
            m_thread.join();
    }
    void FreeBuffers() {
        for (uint8_t* b : m_owned)
            delete[] b;
        m_owned.clear();
        // Nulls the pointers in the caller's array too, so none is left pointing at freed memory.
        // The written record is kept and can still be read after disposal.
        for (int32_t i = 0; m_infos && i < m_count; ++i)
            m_infos[i].buffers[0] = m_infos[i].buffers[1] = nullptr;
        m_infos = nullptr;
        m_count = 0;
        m_callbacks = {};
    }

    // A copy taken at creation; later changes through Current affect only drivers made afterwards.
    Settings m_s;
    PlatAsioBufferInfo* m_infos = nullptr;
    int32_t m_count = 0;
    int32_t m_size = 0;
    PlatAsioCallbacks m_callbacks{};
    std::vector<uint8_t*> m_owned;
    std::mutex m_writtenLock;
    std::vector<std::vector<uint8_t>> m_written;
    std::atomic<int32_t> m_outputReady{0};
    std::atomic<int32_t> m_switches{0};
    std::atomic<bool> m_running{false};
    std::thread m_thread;
};

PlatResult Make(const PlatGuid& iid, void** out) {
    Settings settings;
    {
        // Held only for the copy, so construction runs without the lock.
        std::lock_guard<std::mutex> hold(s_lock);
        settings = s_settings;
    }
    auto* d = new FakeDriver(iid, settings);
    s_last = d;
    *out = static_cast<PlatAsioDriver*>(d);
    return kPlatOk;
}

}  // namespace

Settings& Current() {
    return s_settings;
}

void Reset() {
    std::lock_guard<std::mutex> hold(s_lock);
    s_settings = Settings{};
}

Driver* Last() {
    return s_last;
}

void Install(const PlatGuid& clsid, const std::u16string& key, const char16_t* description,
             const std::string& serverFile) {
    const std::u16string text = Wide(PlatGuidToText(clsid));
    const std::u16string driverKey = std::u16string(kPlatAsioKey) + u"\\" + key;
    const std::u16string classKey = std::u16string(kPlatComClassKey) + u"\\clsid\\" + text;
    PlatRegCreateKey(PlatRegRoot::Machine, driverKey);
    PlatRegWriteString(PlatRegRoot::Machine, driverKey, u"clsid", text);
    if (description)
        PlatRegWriteString(PlatRegRoot::Machine, driverKey, u"description", description);
    PlatRegCreateKey(kPlatComClassRoot, classKey + u"\\InprocServer32");
    PlatRegWriteString(kPlatComClassRoot, classKey + u"\\InprocServer32", u"", Wide(serverFile));
    // Opening for output creates the file, or empties one already there.
    std::ofstream(serverFile).close();
    PlatComRegisterClass(clsid, Make);
    std::lock_guard<std::mutex> hold(s_lock);
    s_classes.push_back(clsid);
    s_keys.push_back(driverKey);
    s_keys.push_back(classKey);
    s_keys.push_back(classKey + u"\\InprocServer32");
}

void UninstallAll() {
    std::lock_guard<std::mutex> hold(s_lock);
    for (const PlatGuid& c : s_classes)
        PlatComUnregisterClass(c);
    s_classes.clear();
    // Backwards, because Install lists a parent key before its subkey and the subkey has to go
    // first.
    for (auto k = s_keys.rbegin(); k != s_keys.rend(); ++k)
        PlatRegDeleteKey(PlatRegRoot::Machine, *k);
    s_keys.clear();
}

Scope::Scope() {
    std::random_device rd;
    // Two random numbers in the name keep scopes in parallel test runs from sharing a folder.
    m_dir = (std::filesystem::temp_directory_path() / ("tl-asio-" + std::to_string(rd()) + std::to_string(rd())))
                .string();
    std::filesystem::create_directories(m_dir);
    PlatRegSetFolder(m_dir.c_str());
    Reset();
}

Scope::~Scope() {
    // Must come before the registry folder is reset, so that the deletions act on this scope's
    // registry.
    UninstallAll();
    Reset();
    PlatRegSetFolder(nullptr);
    std::error_code ignored;
    // The error_code overload reports failure without throwing, which matters inside a destructor.
    std::filesystem::remove_all(m_dir, ignored);
}

}  // namespace asiofake
