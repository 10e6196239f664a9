// The login frame and its dialog fed login-server events of any size and
// content (login results, region, authentication type, message of the day,
// matrix-card answers, portal steps), between requests, answers and ticks:
// nothing may crash, assert or read past a payload.
#include <cstring>
#include <string>
#include <vector>

#include "tests/Ui/Pregame/UiLoginFuzzKit.h"

namespace {

using loginfuzz::Reader;

i32 g_server = -1, g_home = -1;
u32 g_flag = 0, g_version = 0;

const UiLoginOps kOps = [] {
    UiLoginOps ops = loginfuzz::QuietOps();
    ops.prFlag = [](u32) { return g_flag; };
    ops.optionFlag = [](u32) { return g_flag; };
    ops.textLanguage = [] { return g_flag % 11; };
    ops.localeRegion = [] { return i32(g_flag % 3) - 1; };
    ops.installedTerritory = [] { return g_server; };
    ops.serverTerritory = [](i32* out) -> i32 {
        *out = g_server;
        return g_server < 0 ? -1 : 0;
    };
    ops.homeRegion = [] { return g_home; };
    ops.eulaVersion = [](u32) { return g_version; };
    ops.suffixWord = [](u32 kind) -> const char16_t* { return kind % 2 ? u"north" : nullptr; };
    return ops;
}();

constexpr u32 kCodes[] = {10, 14, 15, 51, 191, 205, 13, 0};

// As the framework delivers it: to the login dialog, then the frame.
void Event(FrHandle frame, u32 code, const void* payload, u32 size) {
    FrAppEventRecord e{code, 0, size, payload};
    if (const FrHandle dialog = FrFrameGetChild(frame, ACT_FRLOGIN_DIALOG_FIRST + ACT_LOGIN_DLG_LOGIN))
        FrMsgSendTop(FrHandleToRecord(dialog), FR_MSG_APP_EVENT, reinterpret_cast<FrParam>(&e), 0);
    if (FrFrameIsValid(frame))
        FrMsgSendTop(FrHandleToRecord(frame), FR_MSG_APP_EVENT, reinterpret_cast<FrParam>(&e), 0);
}

}  // namespace

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    // flag, server, home, version, then {op, ...}.
    std::string success(4, '\0');
    success += std::string("\x01\x0e\x50\x01", 4) + std::string(336, '\0');
    seeds->push_back(success);
    std::string kinds("\x03\x05\x00\x11", 4);
    kinds += std::string("\x01\x0f\x04\x00\x03\x00\x00\x00", 8);
    kinds += std::string("\x01\x0e\x50\x01", 4) + std::string(8, '\x01') + std::string(328, '\0');
    kinds += std::string("\x02\x04\x00\x00\x00\x00\x03", 7);
    seeds->push_back(kinds);
    seeds->push_back(std::string("\x00\x01\x00\x00\x01\x00\x04\x01\x00\x00\x00\x01\x04\x04\xff\xff\xff\xff", 18));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool once = [] {
        loginfuzz::Start(&kOps);
        return true;
    }();
    (void)once;
    Reader r{data, size};
    g_flag = r.Byte();
    g_server = i32(r.Byte() % 9) - 1;
    g_home = i32(r.Byte() % 14) - 2;
    g_version = r.Byte() % 3 == 0 ? 0 : r.Byte();
    const FrHandle frame = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 0, ActFrLoginProc, 0, nullptr);
    if (!frame)
        return 0;
    std::vector<u8> payload;
    for (u32 steps = 0; r.More() && steps < 64 && FrFrameIsValid(frame); ++steps) {
        switch (r.Byte() % 6) {
        case 0:
        case 1: {  // an event with a payload of some size
            const u32 code = kCodes[r.Byte() % (sizeof kCodes / sizeof kCodes[0])];
            const u32 pick = r.Byte();
            const u32 length = pick < 80 ? 336 : pick < 160 ? 4 : pick % 400;
            Event(frame, code, loginfuzz::Payload(r, length, &payload), length);
            break;
        }
        case 2:  // the automatic login with a password
            ActFrLoginForward(frame, reinterpret_cast<FrParam>(u"secret"));
            break;
        case 3: {  // a child's notification with a word
            const u32 child = r.Byte() % 18;
            if (const FrHandle c = FrFrameGetChild(frame, child)) {
                FrNotifyRecord note{c, child, 6 + r.Byte() % 5, 0, 0, 0};
                FrMsgSendTop(FrHandleToRecord(frame), FR_MSG_CHILD_NOTIFY, reinterpret_cast<FrParam>(&note), 0);
            }
            break;
        }
        case 4:
            FrTimerTickAll(0.5f);
            break;
        default:
            FrFrameEnable(frame, r.Byte() & 1);
            break;
        }
    }
    loginfuzz::Close(frame);
    return 0;
}
