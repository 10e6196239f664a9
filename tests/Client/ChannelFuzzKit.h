#pragma once
// Shared by the fuzz targets of the client modules' message sets: seeds read
// from a catalogue script's seed file, and one input fed to the game
// channel through the real decoder.
//   input byte 0: where the deliveries are cut (every byte 0 + 1);
//   the rest: plain game-channel bytes, enciphered here.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Base/crypt/CptApi.h"
#include "Net/Msg/Msg.h"
#include "tests/Net/Msg/MsgKeyed.h"

namespace channelfuzz {

// Each seed of the file (a 4-byte little-endian length and the bytes) with a
// cut byte in front, then all of them as one stream.
inline void LoadSeeds(const char* path, std::vector<std::string>* seeds) {
    std::ifstream in(path, std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string every(1, '\x00');
    size_t at = 0;
    while (at + 4 <= all.size()) {
        u32 n;
        std::memcpy(&n, all.data() + at, 4);
        at += 4;
        if (n > all.size() - at)
            break;
        seeds->push_back(char(seeds->size() % 8) + all.substr(at, n));
        every += all.substr(at, n);
        at += n;
    }
    seeds->push_back(every);
}

inline void NoConnection(MsgConn*) {}

// Feeds one input; afterDelivery() runs after every piece; opened() gets the
// connection once made and null before it goes.
template <class After>
void Feed(const u8* data, size_t size, After afterDelivery, void (*opened)(MsgConn*) = NoConnection) {
    static const u8 kKey[20] = {2, 7, 1, 8, 2, 8, 1, 8, 2, 8, 4, 5, 9, 0, 4, 5, 2, 3, 5, 3};
    if (size == 0)
        return;
    const size_t step = size_t(data[0]) + 1;
    MsgConn* conn = msgtest::ConnectKeyed(MSG_CHANNEL_GAME, kKey);
    if (!conn)
        return;
    opened(conn);
    CptRc4State server;
    MsgUtilRc4Init(&server, 20, kKey);
    std::vector<u8> stream(size - 1);
    MsgUtilRc4Crypt(&server, u32(size - 1), data + 1, stream.data());
    for (size_t at = 0; at < stream.size(); at += step) {
        const size_t piece = std::min(step, stream.size() - at);
        const u32 kept = MsgConnReceive(conn, stream.data() + at, u32(piece), nullptr);
        afterDelivery();
        if (!kept)
            break;
    }
    opened(nullptr);
    MsgConnDestroy(conn, 0, 0);
}

}  // namespace channelfuzz
