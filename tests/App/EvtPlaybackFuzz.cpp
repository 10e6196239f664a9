// Any playback file replays, or is refused, without a fault.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "App/EvtInternal.h"
#include "Base/rtl/Time.h"

namespace {

// The clock the event system reads through Now(). It is set back to 5000 for each input, so a run
// depends on the bytes alone.
u32 g_now;
u32 Now() {
    return g_now;
}

// The volatile write keeps the compiler from dropping the sum, and with it the reads in Touch.
volatile u32 g_sink;

// Reads every payload byte, so a short payload shows under the sanitiser.
void Touch(EvtCallRecord* call, const void* payload) {
    const u8* p = static_cast<const u8*>(payload);
    u32 sum = call->id;
    for (u32 i = 0; i < call->size; ++i)
        sum += p[i];
    g_sink = sum;
    // Some posts also start a 10 ms timer with Touch as its handler, so timer calls get mixed into
    // the replay. The choice hangs on the bytes: a sum of 16 sets one, a sum of 17 does not.
    if (call->id == EvtIdPost && (sum & 7) == 0)
        EvtSetTimer(Touch, sum, 0.01f);
}

void Start(EvtCallRecord* call, const void* payload) {
    Touch(call, payload);
    for (u32 id = 0; id < EVT_HANDLER_IDS; ++id)
        if (id != EvtIdStart)
            EvtRegisterHandler(id, Touch, 0);
}

std::string Header() {
    u32 head[2] = {EVT_REC_MAGIC, AppGetBuildId()};
    return std::string(reinterpret_cast<const char*>(head), 8);
}

// Builds one record: the id with its top bit set, a low-byte-first 16-bit length if the id has a
// variable payload, then the payload. Rec(30, 15 bytes, true) starts 9E 0F 00.
std::string Rec(u8 id, const std::string& payload, bool variable) {
    std::string r(1, char(id | 0x80));
    if (variable) {
        r.push_back(char(payload.size() & 0xFF));
        r.push_back(char(payload.size() >> 8));
    }
    return r + payload;
}

std::string U32s(std::initializer_list<u32> words) {
    std::string s;
    for (u32 w : words)
        s.append(reinterpret_cast<const char*>(&w), 4);
    return s;
}

}  // namespace

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    std::string start = Rec(4, U32s({0x12345678, 0x01D9A1B2, 1000, 4}) + "abcd", true);
    std::string body = start + Rec(1, U32s({16}), false) +
                       Rec(30, U32s({7, 1, 3}) + "xyz", true) +
                       Rec(20, U32s({12, 0, 1}), false) + Rec(2, U32s({16}), false) +
                       Rec(36, U32s({0, 0}), false) + Rec(35, U32s({9}), false) +
                       Rec(24, U32s({1, 0, 0, 0, 2, 0}), false) + Rec(1, U32s({16}), false) +
                       Rec(2, U32s({16}), false);
    seeds->push_back("\x01" + body);
    seeds->push_back("\x00" + Header() + body);
    seeds->push_back("\x01" + start + Rec(6, "", false) + Rec(33, "", false));
    // Input-method events with their records inline.
    const std::string strings("a\0b\0", 4);
    seeds->push_back("\x01" + start + Rec(10, U32s({1, 5, 1, 0, 0, 9, 2, 4}) + strings, true) +
                     Rec(12, U32s({0, 5, 1, 0xFFFFFFFF, 0, 9, 2, 4}) + strings, true) +
                     Rec(15, U32s({1, 1, 0xFFFFFFFF, 4, 0x3105}), true) +
                     Rec(18, U32s({0, 1, 1, 1, 0, 1, 4, 12, 0}) + strings + U32s({0, 1, 1}),
                         true) +
                     Rec(1, U32s({16}), false));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Without this, data[0] would be read past the end and size - 1 would wrap round.
    if (size == 0)
        return 0;
    // First byte 1: the rest follows a valid header; else the bytes are the file.
    std::string file = data[0] == 1 ? Header() : std::string();
    file.append(reinterpret_cast<const char*>(data + 1), size - 1);
    EvtTestSetManual(true);
    EvtTestSetClock(Now);
    g_now = 5000;
    char error[300];
    EvtSource* source = EvtFileFromBytes(file.data(), u32(file.size()), error, sizeof(error));
    // Refusal is a good outcome. No context exists yet, so nothing has to be drained.
    if (!source)
        return 0;
    EvtContext* c = EvtContextCreate(
        EVT_CTX_INTERACTIVE | EVT_CTX_REPLAYING | EVT_CTX_QUIT_WHEN_EXHAUSTED, Start, 0, nullptr,
        source, nullptr);
    EvtSchedule(c);
    // The first 1000 steps let the record run out by itself. The count is also what keeps c usable
    // at step 1000: it is the only context made here, so a count above zero means it still lives.
    for (u32 i = 0; i < 2000 && EvtContextCount() > 0; ++i) {
        if (i == 1000) {
            EvtBarrierPass(c, 9);
            EvtQuit();  // a record that waits for ever is ended
        }
        EvtScheduler(g_now, 1);
        g_now += 3;
    }
    // A context that outlives the quit by 1000 steps is a hang, and the trap makes the fuzzer
    // report it.
    if (EvtContextCount() != 0)
        __builtin_trap();
    // Clears the quit, which would otherwise carry over into the next input.
    EvtTestReset();
    return 0;
}
