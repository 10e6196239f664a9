// Any received byte stream, in any pieces, before or after the key reply,
// is decoded or refused without a fault.
//   byte 0: bit 0 set feeds the rest before the keys (control messages);
//           bits 1-7 choose where the deliveries are cut.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Base/crypt/CptApi.h"
#include "Net/Msg/Msg.h"

namespace {

const u8 kKey[20] = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3, 2, 3, 8, 4};

u32 Accept(const void* record, void*) {
    // Touch the record's id so a bad pointer shows.
    u32 id;
    std::memcpy(&id, record, 4);
    return id != 0xFFFFFFFF;
}

u32 Discard(ExeSocket*, const void*, u32) {
    return 1;
}

bool Setup() {
    MsgAuthRegister(Accept);
    MsgGameConnRegister(Accept);
    MsgConnSetSocketSend(Discard);
    return true;
}

void Put(std::string* s, std::initializer_list<int> bytes) {
    for (int b : bytes)
        s->push_back(char(b));
}

}  // namespace

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    std::string s;
    s.push_back(char(0x0E));
    Put(&s, {1, 0, 0xEE, 0xFF, 0xC0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0});      // hello
    Put(&s, {4, 0, 77, 0, 0, 0, 3, 0, 'a', 0, 'b', 0, 'c', 0});                    // text
    Put(&s, {26, 0, 5, 0, 0, 0, 3, 1, 10, 2, 20, 3, 30});                          // group
    Put(&s, {14, 0, 1, 0, 0, 0, 2, 0, 0, 0, 8, 0, 1, 2, 3, 4, 5, 6, 7, 8});        // array
    Put(&s, {23, 0, 0, 0});                                                        // empty chunk
    Put(&s, {31, 0, 9, 0, 0, 0, 1, 0, 1, 0, 0, 0, 1, 0, 2, 0, 0, 0});              // two arrays
    seeds->push_back(s);
    std::string control;
    Put(&control, {0x01, 2, 6, 1, 0, 0, 0});
    seeds->push_back(control);
    std::string reply;
    Put(&reply, {0x03, 1, 22});
    reply.append(reinterpret_cast<const char*>(kKey), 20);
    seeds->push_back(reply);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = Setup();
    (void)ready;
    if (size == 0)
        return 0;
    const u8 mode = data[0];
    const u8* body = data + 1;
    size_t n = size - 1;

    // No key exchange: a zero secret makes the key reply carry the key itself.
    MsgConn* conn = MsgConnCreate(nullptr, MSG_CHANNEL_AUTH, MSG_STATE_KEY_EXCHANGE);
    const u8 zero[20] = {};
    MsgConnSetSecret(conn, 20, zero);

    std::vector<u8> stream;
    if (mode & 1) {
        stream.assign(body, body + n);
    } else {
        u8 reply[22] = {1, 22};
        std::memcpy(reply + 2, kKey, 20);
        if (!MsgConnReceive(conn, reply, 22, nullptr)) {
            MsgConnDestroy(conn, 0, 0);
            return 0;
        }
        CptRc4State server;
        MsgUtilRc4Init(&server, 20, kKey);
        stream.resize(n);
        MsgUtilRc4Crypt(&server, u32(n), body, stream.data());
    }

    const size_t step = (mode >> 1) + 1;
    size_t at = 0;
    while (at < stream.size()) {
        size_t piece = std::min(step, stream.size() - at);
        if (!MsgConnReceive(conn, stream.data() + at, u32(piece), nullptr))
            break;
        at += piece;
    }
    MsgConnDestroy(conn, 0, 0);
    return 0;
}
