#include "Sound/Engine/win32/asio/SndLibAsioDriverList.h"

#include <atomic>
#include <cstring>
#include <string>

#include "Platform/PlatFile.h"
#include "Platform/PlatRegistry.h"
#include "Sound/Engine/src/SndLibMemory.h"

namespace {

constexpr uint32_t kInProcessServer = 1;
constexpr size_t kKeyNameMax = 128;
constexpr size_t kClassTextMax = 256;
constexpr size_t kClassIdChars = 100;
constexpr size_t kClassKeyMax = 512;

std::atomic<PlatAsioDriver*> s_driver{nullptr};

// The 8-bit code page is UTF-8.
std::string Narrow(const std::u16string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        else if (c >= 0xD800 && c < 0xE000)
            c = 0xFFFD;
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | c >> 6);
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | c >> 12);
            out += char(0x80 | (c >> 6 & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | c >> 18);
            out += char(0x80 | (c >> 12 & 0x3F));
            out += char(0x80 | (c >> 6 & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::u16string Lower(std::u16string text) {
    for (char16_t& c : text)
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c + 0x20);
    return text;
}

// A class passes when the class root lists it with a server file that exists
// now; the search ends at the first name that matches.
bool ClassRegistered(const std::u16string& classText) {
    const std::u16string wanted = Lower(classText);
    const std::u16string root = std::u16string(kPlatComClassKey) + u"\\clsid";
    std::u16string name;
    for (uint32_t i = 0; PlatRegEnumKey(kPlatComClassRoot, root, i, &name); ++i) {
        if (name.size() >= kClassKeyMax || Lower(name) != wanted)
            continue;
        std::u16string path;
        if (PlatRegRead(kPlatComClassRoot, root + u"\\" + name + u"\\InprocServer32", u"", &path, nullptr) !=
            kPlatRegString)
            return false;
        const std::string file = Narrow(path);
        return !file.empty() && file.size() < kClassKeyMax && (PlatPathKind(file.c_str()) & PLAT_KIND_FILE) != 0;
    }
    return false;
}

void CopyCut(char* dest, size_t size, const std::string& text) {
    const size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(dest, text.data(), n);
    dest[n] = 0;
}

// Null when the key is not usable or memory runs out.
SndLibAsioDriverEntry* MakeEntry(const std::u16string& key, int32_t id) {
    const std::u16string path = std::u16string(kPlatAsioKey) + u"\\" + key;
    std::u16string classText;
    if (PlatRegRead(PlatRegRoot::Machine, path, u"clsid", &classText, nullptr) != kPlatRegString ||
        classText.size() >= kClassTextMax || !ClassRegistered(classText))
        return nullptr;
    auto* e = static_cast<SndLibAsioDriverEntry*>(SndLibMemAllocZero(sizeof(SndLibAsioDriverEntry), __FILE__, __LINE__));
    if (!e)
        return nullptr;
    e->id = id;
    if (PlatFailed(PlatGuidFromText(std::u16string_view(classText).substr(0, kClassIdChars), &e->classId)))
        e->classId = {};
    std::u16string description;
    if (PlatRegRead(PlatRegRoot::Machine, path, u"description", &description, nullptr) == kPlatRegString)
        CopyCut(e->name, sizeof e->name, Narrow(description));
    else
        CopyCut(e->name, sizeof e->name, Narrow(key));
    return e;
}

}  // namespace

SndLibAsioDriverList::SndLibAsioDriverList() {
    SndLibAsioDriverEntry** tail = &m_first;
    std::u16string key;
    for (uint32_t i = 0; PlatRegEnumKey(PlatRegRoot::Machine, kPlatAsioKey, i, &key); ++i) {
        if (key.size() >= kKeyNameMax)
            continue;
        if (SndLibAsioDriverEntry* e = MakeEntry(key, m_count)) {
            *tail = e;
            tail = &e->next;
            ++m_count;
        }
    }
    if (m_count > 0)
        PlatComInitialize();
}

SndLibAsioDriverList::~SndLibAsioDriverList() {
    if (m_count <= 0)
        return;
    // Last to first, as they were appended.
    while (m_first) {
        SndLibAsioDriverEntry** last = &m_first;
        while ((*last)->next)
            last = &(*last)->next;
        SndLibAsioDriverEntry* e = *last;
        *last = nullptr;
        if (e->driver) {
            // The host forgets a driver whose object goes.
            PlatAsioDriver* expected = e->driver;
            s_driver.compare_exchange_strong(expected, nullptr);
            e->driver->Release();
        }
        SndLibMemFree(e, __FILE__, __LINE__);
    }
    m_count = 0;
    m_current = -1;
    PlatComUninitialize();
}

SndLibAsioDriverEntry* SndLibAsioDriverList::Entry(int32_t id) const {
    for (SndLibAsioDriverEntry* e = m_first; e; e = e->next)
        if (e->id == id)
            return e;
    return nullptr;
}

int32_t SndLibAsioDriverList::OpenDriver(int32_t id, PlatAsioDriver** out) {
    if (!out)
        return kSndLibAsioBadArgument;
    SndLibAsioDriverEntry* e = Entry(id);
    if (!e)
        return kSndLibAsioNoSuchDriver;
    if (e->driver)
        return kSndLibAsioAlreadyOpen;
    void* made = nullptr;
    const PlatResult r = PlatComCreateInstance(e->classId, nullptr, kInProcessServer, e->classId, &made);
    if (PlatFailed(r) || !made)
        return PlatFailed(r) ? r : kSndLibAsioNoDriver;
    e->driver = static_cast<PlatAsioDriver*>(made);
    *out = e->driver;
    return r;
}

int32_t SndLibAsioDriverList::CloseDriver(int32_t id) {
    SndLibAsioDriverEntry* e = Entry(id);
    if (e && e->driver) {
        PlatAsioDriver* expected = e->driver;
        s_driver.compare_exchange_strong(expected, nullptr);
        e->driver->Release();
        e->driver = nullptr;
    }
    return 0;
}

int32_t SndLibAsioDriverList::DriverName(int32_t id, char* buffer, int32_t size) const {
    if (!buffer || size <= 0)
        return kSndLibAsioBadArgument;
    const SndLibAsioDriverEntry* e = Entry(id);
    if (!e)
        return kSndLibAsioNoSuchDriver;
    const size_t length = std::strlen(e->name);
    if (length < size_t(size)) {
        std::memcpy(buffer, e->name, length + 1);
    } else if (size >= 4) {
        std::memcpy(buffer, e->name, size_t(size) - 4);
        std::memcpy(buffer + size - 4, "...", 4);
    } else {
        buffer[0] = 0;  // no room for even the dots
    }
    return 0;
}

bool SndLibAsioDriverList::CurrentDriverName(char* name) const {
    name[0] = 0;
    if (m_current < 0)
        return false;
    return DriverName(m_current, name, 32) == 0;
}

bool SndLibAsioDriverList::LoadDriver(const char* name) {
    if (!name)
        return false;
    char candidate[32];
    int32_t id = -1;
    for (int32_t i = 0; i < m_count && id < 0; ++i)
        if (DriverName(i, candidate, sizeof candidate) == 0 && std::strcmp(candidate, name) == 0)
            id = i;
    if (id < 0)
        return false;
    char previous[32];
    const bool hadPrevious = CurrentDriverName(previous);
    RemoveCurrentDriver();
    PlatAsioDriver* opened = nullptr;
    if (OpenDriver(id, &opened) == 0 && opened) {
        s_driver = opened;
        m_current = id;
        return true;
    }
    s_driver = nullptr;
    if (hadPrevious && std::strcmp(previous, candidate) != 0)
        LoadDriver(previous);
    return false;
}

void SndLibAsioDriverList::RemoveCurrentDriver() {
    if (m_current >= 0) {
        CloseDriver(m_current);
        m_current = -1;
    }
}

PlatAsioDriver* SndLibAsioCurrentDriver() {
    return s_driver;
}

int32_t SndLibAsioInit(PlatAsioDriverInfo* info) {
    info->driverVersion = 0;
    std::strcpy(info->name, "No ASIO Driver");
    PlatAsioDriver* d = s_driver;
    if (!d)
        return kSndLibAsioNoDriver;
    if (d->Init(info->systemHandle)) {
        std::strcpy(info->errorMessage, "No ASIO Driver Error");
        d->GetDriverName(info->name);
        info->name[sizeof info->name - 1] = 0;
        info->driverVersion = d->GetDriverVersion();
        return kPlatAsioOk;
    }
    d->GetErrorMessage(info->errorMessage);
    info->errorMessage[sizeof info->errorMessage - 1] = 0;
    s_driver = nullptr;
    return kSndLibAsioNoDriver;
}

void SndLibAsioExit() {
    s_driver = nullptr;
}

int32_t SndLibAsioStart() {
    PlatAsioDriver* d = s_driver;
    return d ? d->Start() : kSndLibAsioNoDriver;
}

int32_t SndLibAsioStop() {
    PlatAsioDriver* d = s_driver;
    return d ? d->Stop() : kSndLibAsioNoDriver;
}

int32_t SndLibAsioGetChannels(int32_t* inputs, int32_t* outputs) {
    PlatAsioDriver* d = s_driver;
    if (!d) {
        *inputs = *outputs = 0;
        return kSndLibAsioNoDriver;
    }
    return d->GetChannels(inputs, outputs);
}

int32_t SndLibAsioGetBufferSize(int32_t* minimum, int32_t* maximum, int32_t* preferred, int32_t* granularity) {
    PlatAsioDriver* d = s_driver;
    if (!d) {
        *minimum = *maximum = *preferred = *granularity = 0;
        return kSndLibAsioNoDriver;
    }
    return d->GetBufferSize(minimum, maximum, preferred, granularity);
}

int32_t SndLibAsioGetSampleRate(double* rate) {
    PlatAsioDriver* d = s_driver;
    return d ? d->GetSampleRate(rate) : kSndLibAsioNoDriver;
}

int32_t SndLibAsioGetSamplePosition(PlatAsioWide* position, PlatAsioWide* systemTime) {
    PlatAsioDriver* d = s_driver;
    return d ? d->GetSamplePosition(position, systemTime) : kSndLibAsioNoDriver;
}

int32_t SndLibAsioGetChannelInfo(PlatAsioChannelInfo* info) {
    PlatAsioDriver* d = s_driver;
    if (!d) {
        info->group = -1;
        info->type = 0;
        std::strcpy(info->name, "None");
        return kSndLibAsioNoDriver;
    }
    return d->GetChannelInfo(info);
}

int32_t SndLibAsioCreateBuffers(PlatAsioBufferInfo* infos, int32_t count, int32_t size,
                                const PlatAsioCallbacks* callbacks) {
    PlatAsioDriver* d = s_driver;
    if (!d) {
        for (int32_t i = 0; infos && i < count; ++i)
            infos[i].buffers[0] = infos[i].buffers[1] = nullptr;
        return kSndLibAsioNoDriver;
    }
    return d->CreateBuffers(infos, count, size, callbacks);
}

int32_t SndLibAsioDisposeBuffers() {
    PlatAsioDriver* d = s_driver;
    return d ? d->DisposeBuffers() : kSndLibAsioNoDriver;
}

int32_t SndLibAsioOutputReady() {
    PlatAsioDriver* d = s_driver;
    return d ? d->OutputReady() : kSndLibAsioNoDriver;
}
