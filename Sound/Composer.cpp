// The add-on music bridge: registry value, library, eight exports.
#include "Sound/Composer.h"

#include <string>

#include "Base/os/OsStr.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Platform/PlatLibrary.h"
#include "Platform/PlatRegistry.h"

namespace {

using InitializeFn = u32 (*)();
using VoidFn = void (*)();
using StartFn = u32 (*)(const u32* context);
using FormatFn = u32 (*)(PlatWaveFormat* format);
using DataFn = u32 (*)(void* dest, u32 bytes);
using VolumeFn = u32 (*)();

// One set per process. The pointers are null unless ComposerLoad filled them. current is the
// handle of the running stream, 0 for none; counter is the last handle given out.
struct Bridge {
    u32 state = COMPOSER_NONE;
    PlatLibrary* library = nullptr;
    InitializeFn initialize = nullptr;
    VoidFn destroy = nullptr;
    void* setLogging = nullptr;
    StartFn start = nullptr;
    VoidFn stop = nullptr;
    FormatFn getFormat = nullptr;
    DataFn getData = nullptr;
    VolumeFn getVolume = nullptr;
    u32 current = 0;
    u32 counter = 0;
};

Bridge s_bridge;

const char16_t kKey[] = u"Software\\AddOnMusic";
const char16_t kValue[] = u"MusicPath";
constexpr size_t kMaxPath = 512;

// The first root that has the key decides, machine before user. If its value is missing or no
// string, the result is empty and the user root is not asked. A path over 512 characters counts as
// none rather than being cut short.
std::u16string MusicPath() {
    std::u16string text;
    u32 dword = 0;
    for (PlatRegRoot root : {PlatRegRoot::Machine, PlatRegRoot::User}) {
        if (!PlatRegKeyExists(root, kKey))
            continue;
        if (PlatRegRead(root, kKey, kValue, &text, &dword) != kPlatRegString)
            text.clear();
        break;
    }
    return text.size() > kMaxPath ? std::u16string() : text;
}

// Stores the lookup result even when it is null. The && chain in ComposerLoad stops at the first
// missing export.
template <class F>
bool Resolve(F* out, const char* name) {
    *out = reinterpret_cast<F>(PlatLibrarySymbol(s_bridge.library, name));
    return *out != nullptr;
}

}  // namespace

u32 ComposerLoad() {
    Bridge& b = s_bridge;
    b.state = COMPOSER_NONE;
    std::u16string folder = MusicPath();
    if (folder.empty())
        return 0;
    // Set before the load so that ComposerUnload, which the failure path calls, can carry this
    // state over its reset.
    b.state = COMPOSER_CONFIGURED;
    std::string path = OsWideToUtf8(folder.c_str());
    if (path.back() != '/')
        path += '/';
    path += COMPOSER_LIBRARY_FILE;
    std::string why;
    // Only an absolute path is loaded: no search path is consulted.
    b.library = PlatLibraryLoad(path.c_str(), &why);
    bool ok = b.library && Resolve(&b.initialize, "ComposerInitialize") &&
              Resolve(&b.destroy, "ComposerDestroy") && Resolve(&b.setLogging, "ComposerSetLogging") &&
              Resolve(&b.start, "ComposerStart") && Resolve(&b.stop, "ComposerStop") &&
              Resolve(&b.getFormat, "ComposerGetFormat") && Resolve(&b.getData, "ComposerGetData") &&
              Resolve(&b.getVolume, "ComposerGetVolume");
    if (ok)
        ok = b.initialize() != 0;
    if (!ok) {
        if (!b.library)
            LogPrintfA(2, "Add-on music library not loaded: %s", why.c_str());
        ComposerUnload();
        return 0;
    }
    b.state = COMPOSER_READY;
    return 1;
}

// Also the clean-up for a half-finished load, hence the test of destroy. The library goes after
// destroy has run, since that code lives in it.
void ComposerUnload() {
    Bridge& b = s_bridge;
    if (b.destroy)
        b.destroy();
    PlatLibraryUnload(b.library);
    u32 state = b.state;
    u32 counter = b.counter;
    b = Bridge();
    b.counter = counter;  // old handles stay stale
    if (state == COMPOSER_CONFIGURED)
        b.state = COMPOSER_CONFIGURED;
}

u32 ComposerStartStream(const u32 context[6]) {
    Bridge& b = s_bridge;
    if (!b.start || !b.start(context))
        return 0;
    b.state = COMPOSER_STREAMING;
    // A new start replaces the current handle, so calls with the former one are refused from here
    // on. When the counter wraps from 0xFFFFFFFF to 0, the second increment gives 1.
    b.current = ++b.counter;
    if (!b.current)
        b.current = ++b.counter;  // 0 is no stream
    return b.current;
}

void ComposerStopStream(u32 stream) {
    Bridge& b = s_bridge;
    // A stale handle must not stop its successor: with stream 6 running, a stop for 5 does
    // nothing.
    if (!stream || stream != b.current)
        return;
    ASSERT_MSG(b.stop != nullptr, "add-on music stop unresolved");
    b.stop();
    b.current = 0;
    b.state = COMPOSER_READY;
}

u32 ComposerGetStreamFormat(u32 stream, PlatWaveFormat* format) {
    Bridge& b = s_bridge;
    if (!stream || stream != b.current || !b.getFormat)
        return 0;
    return b.getFormat(format) ? 1 : 0;
}

// Repeats until the request is full or the library gives 0 bytes, as one call may deliver less.
// For 4096 bytes, answers of 3000 and 1096 take two rounds. The result may be short; the rest of
// dest is left as it was.
u32 ComposerReadStream(u32 stream, void* dest, u32 bytes) {
    Bridge& b = s_bridge;
    if (!stream || stream != b.current || !b.getData)
        return 0;
    u8* out = static_cast<u8*>(dest);
    u32 total = 0;
    while (total < bytes) {
        u32 got = b.getData(out + total, bytes - total);
        if (got == 0)
            break;
        // Never count more than was asked for.
        total += got < bytes - total ? got : bytes - total;
    }
    return total;
}

u32 ComposerGetStreamVolume(u32 stream) {
    Bridge& b = s_bridge;
    if (!stream || stream != b.current || !b.getVolume)
        return 0;
    return b.getVolume();
}

u32 ComposerGetState() {
    return s_bridge.state;
}
