#pragma once
// For fuzz targets and benchmarks: a connection whose keys are agreed
// without the key exchange (a zero secret makes the key reply carry the key
// itself), and a socket sink that drops what it is given.
#include <cstring>

#include "Net/Msg/Msg.h"

namespace msgtest {

// Null when the channel is not registered or the reply was refused.
inline MsgConn* ConnectKeyed(u32 key1, const u8 key[MSG_SECRET_BYTES]) {
    MsgConn* conn = MsgConnCreate(nullptr, key1, MSG_STATE_KEY_EXCHANGE);
    if (!conn)
        return nullptr;
    const u8 zero[MSG_SECRET_BYTES] = {};
    MsgConnSetSecret(conn, MSG_SECRET_BYTES, zero);
    u8 reply[2 + MSG_SECRET_BYTES] = {1, 2 + MSG_SECRET_BYTES};
    std::memcpy(reply + 2, key, MSG_SECRET_BYTES);
    if (!MsgConnReceive(conn, reply, sizeof reply, nullptr)) {
        MsgConnDestroy(conn, 0, 0);
        return nullptr;
    }
    return conn;
}

inline u32 DiscardSend(ExeSocket*, const void*, u32) {
    return 1;
}

}  // namespace msgtest
