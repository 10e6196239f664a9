/*
 * Maps library names to export tables or to the system's OpenAL, and hands out module objects that
 * hide the difference. Loading lowers the name, searches the registry under its mutex and, for
 * OpenAL, prepares the environment before dlopen. Symbol lookup then goes either to the loader or
 * through the table. Freeing a module closes its library and deletes any configuration file made
 * for it.
 */
#include "Platform/PlatModule.h"

#include "Platform/PlatDsound.h"
#include "Platform/PlatMmTimer.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

// Either exports and count are set or handle is, never both; config is non-empty only beside a
// handle.
struct PlatModule {
    const PlatModuleExport* exports = nullptr;  // a built-in table
    size_t count = 0;
    void* handle = nullptr;  // a system library
    std::string config;      // OpenAL's configuration file, removed on free
};

namespace {

struct Table {
    const PlatModuleExport* exports;
    size_t count;
};

// Changes A to Z only, independent of locale, so registering, unregistering and loading agree on
// the key.
std::string Lower(const char* s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return out;
}

const PlatModuleExport kAvrt[] = {
    {"AvSetMmThreadCharacteristicsA", reinterpret_cast<void*>(&PlatMmSetThreadClass)},
    {"AvRevertMmThreadCharacteristics", reinterpret_cast<void*>(&PlatMmRevertThreadClass)},
};

const PlatModuleExport kDsound[] = {
    {"DirectSoundCreate8", reinterpret_cast<void*>(&PlatDsCreate8)},
    {"DirectSoundCreate", reinterpret_cast<void*>(&PlatDsCreate)},
    {"DirectSoundEnumerateA", reinterpret_cast<void*>(&PlatDsEnumerate)},
    {"DirectSoundCaptureCreate8", reinterpret_cast<void*>(&PlatDsCaptureCreate8)},
    {"DirectSoundCaptureCreate", reinterpret_cast<void*>(&PlatDsCaptureCreate)},
    {"DirectSoundCaptureEnumerateA", reinterpret_cast<void*>(&PlatDsCaptureEnumerate)},
    {"GetDeviceID", reinterpret_cast<void*>(&PlatDsGetDeviceId)},
};
// Loaded and held only; nothing is looked up in it.
const PlatModuleExport kDsound3d[] = {
    {"DllCanUnloadNow", nullptr},
};

struct Registry {
    std::mutex mutex;
    std::map<std::string, Table> tables;
    Registry() {
        tables["avrt.dll"] = {kAvrt, sizeof kAvrt / sizeof kAvrt[0]};
        tables["dsound.dll"] = {kDsound, sizeof kDsound / sizeof kDsound[0]};
        // Count 0 hides the placeholder row: the name loads, but each symbol lookup in it gives
        // null.
        tables["dsound3d.dll"] = {kDsound3d, 0};
    }
};

// Built on first use, so a registration made during static initialisation already finds the
// built-in tables.
Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

// OpenAL reads its configuration once, when it first starts: the setting
// is turned into its driver list and a configuration file before loading.
bool ConfigureOpenAl(std::string* config, std::string* error) {
    const char* v = std::getenv("TL_AUDIO");
    std::string setting = v ? v : "";
    // Leaves the environment as it is, so OpenAL picks its own driver.
    if (setting.empty() || setting == "sdl")
        return true;
    if (setting == "null" || setting == "stepped") {
        setenv("ALSOFT_DRIVERS", "null", 1);
        return true;
    }
    // rfind from position 0 tests the prefix only. Size 4 means "wav:" without a path, and a line
    // break in the path would start a new line in the configuration file.
    if (setting.rfind("wav:", 0) != 0 || setting.size() == 4 ||
        setting.find_first_of("\r\n") != std::string::npos) {
        if (error)
            *error = "TL_AUDIO: unknown value \"" + setting + "\"";
        return false;
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/tl-openal-XXXXXX";
    // mkstemp replaces the X characters in place, so path then names the file actually created.
    int fd = mkstemp(path.data());
    if (fd < 0) {
        if (error)
            *error = "cannot write the OpenAL configuration: " + std::string(std::strerror(errno));
        return false;
    }
    // substr(4) cuts off "wav:", so "wav:/tmp/a.wav" gives the line "file=/tmp/a.wav".
    std::string text = "[general]\ndrivers=wave\n[wave]\nfile=" + setting.substr(4) + "\n";
    bool ok = write(fd, text.data(), text.size()) == ssize_t(text.size());
    close(fd);
    if (!ok) {
        unlink(path.c_str());
        if (error)
            *error = "cannot write the OpenAL configuration";
        return false;
    }
    // Set only once the file is completely written, so a failure above leaves both variables
    // unchanged.
    setenv("ALSOFT_DRIVERS", "wave", 1);
    setenv("ALSOFT_CONF", path.c_str(), 1);
    *config = path;
    return true;
}

}  // namespace

// Stores the pointer, not a copy of the table. Modules already loaded keep the table they were
// given, even after a replacement or an unregistration.
void PlatModuleRegister(const char* name, const PlatModuleExport* exports, size_t count) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.tables[Lower(name)] = {exports, count};
}

void PlatModuleUnregister(const char* name) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.tables.erase(Lower(name));
}

PlatModule* PlatModuleLoad(const char* name, std::string* error) {
    if (!name) {
        if (error)
            *error = "no library name";
        return nullptr;
    }
    const std::string key = Lower(name);
    Registry& r = TheRegistry();
    // Held to the end of the load, so two loads can't change the OpenAL environment at the same
    // time.
    std::lock_guard<std::mutex> lock(r.mutex);
    // Tables come first, so one registered as "openal32.dll" takes precedence over the system
    // library.
    if (auto it = r.tables.find(key); it != r.tables.end())
        return new PlatModule{it->second.exports, it->second.count, nullptr, {}};
    if (key == "openal32.dll") {
        std::string config;
        if (!ConfigureOpenAl(&config, error))
            return nullptr;
        void* handle = dlopen("libopenal.so.1", RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            // No module will own the configuration file after this failure, so it is removed here.
            if (!config.empty())
                unlink(config.c_str());
            if (error) {
                const char* text = dlerror();
                *error = text ? text : "cannot load OpenAL";
            }
            return nullptr;
        }
        return new PlatModule{nullptr, 0, handle, config};
    }
    if (error)
        *error = std::string("no library named \"") + name + "\"";
    return nullptr;
}

// Table names are compared exactly, unlike library names, which ignore case.
void* PlatModuleSymbol(PlatModule* module, const char* name) {
    if (!module || !name)
        return nullptr;
    if (module->handle)
        return dlsym(module->handle, name);
    for (size_t i = 0; i < module->count; ++i)
        if (std::strcmp(module->exports[i].name, name) == 0)
            return module->exports[i].address;
    return nullptr;
}

void PlatModuleFree(PlatModule* module) {
    if (!module)
        return;
    if (module->handle)
        dlclose(module->handle);
    // Removed only after the library is closed, so the file exists for as long as this module
    // holds OpenAL.
    if (!module->config.empty())
        unlink(module->config.c_str());
    delete module;
}
