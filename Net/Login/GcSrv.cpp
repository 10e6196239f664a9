// Network events on the interactive thread: one record per live connection,
// each happening handed to the handler of its server kind, then the request
// queue is pumped.
#include <cstring>
#include <unordered_map>

#include "Base/os/ExeSocket.h"
#include "Base/rtl/Assert.h"
#include "Net/Login/Gc.h"

namespace {

using Handler = u32 (*)(u32, GcConnRecord*, u32, const void*, void**);

// Zeroed at connect, so handlerRecord is null at the handler's first call; its address goes along
// with every later call, which lets the handler keep state per connection.
struct SrvRecord {
    GcConnRecord conn;
    void* handlerRecord;
    Handler handler;
};

// Keyed by conn.key, the tag later events carry. Element addresses survive a rehash, so the &conn
// given to a handler holds until the erase.
std::unordered_map<u32, SrvRecord> s_records;

Handler HandlerOf(u32 kind) {
    if (kind == GC_SERVER_AUTH)
        return GcAuthHandler;
    ASSERT(kind == GC_SERVER_GAME);
    return GcGameHandler;
}

}  // namespace

// True for a known code, even when data of the wrong size is dropped; an unknown code gives false
// without pumping.
bool GcSrvDispatch(u32 tag, u32 code, const void* data, u32 size) {
    switch (code) {
    case GC_NET_FAILED: {
        if (size != 4)
            break;
        u32 kind;
        std::memcpy(&kind, data, 4);
        // No record exists for a failed connection, so the handler gets event 0 and null pointers.
        HandlerOf(kind)(0, nullptr, 0, nullptr, nullptr);
        break;
    }
    case GC_NET_CONNECTED: {
        if (size != sizeof(GcConnRecord))
            break;
        SrvRecord r{};
        std::memcpy(&r.conn, data, sizeof r.conn);
        r.handler = HandlerOf(r.conn.kind);
        auto [it, fresh] = s_records.emplace(r.conn.key, r);
        ASSERT(fresh);
        // Works on the map's copy, not on r, or what the handler stores would be lost. A zero
        // return only shuts the socket; the record stays until GC_NET_DESTROY.
        if (!it->second.handler(1, &it->second.conn, sizeof r.conn, data, &it->second.handlerRecord))
            ExeSocketShutdown(it->second.conn.socket, 1);
        break;
    }
    case GC_NET_RECEIVED: {
        auto it = s_records.find(tag);
        if (it != s_records.end() &&
            !it->second.handler(4, &it->second.conn, size, data, &it->second.handlerRecord))
            ExeSocketShutdown(it->second.conn.socket, 1);
        break;
    }
    case GC_NET_CLOSED: {
        auto it = s_records.find(tag);
        if (it != s_records.end()) {
            it->second.handler(2, &it->second.conn, 0, nullptr, &it->second.handlerRecord);
            // After the events already queued for this key.
            GcPost(tag, GC_NET_DESTROY, nullptr, 0);
        }
        break;
    }
    case GC_NET_DESTROY: {
        auto it = s_records.find(tag);
        if (it != s_records.end()) {
            // Event 3 comes before the erase because its pointers lead into the record.
            it->second.handler(3, &it->second.conn, 0, nullptr, &it->second.handlerRecord);
            s_records.erase(it);
            GcConnRelease(tag);
        }
        break;
    }
    case GC_NET_LOOKUP:
        break;
    default:
        return false;
    }
    GcTransactionPump();
    return true;
}

void GcSrvCloseAll() {
    for (auto& [key, r] : s_records)
        ExeSocketShutdown(r.conn.socket, 1);
}

// Tears down at once, with no posted destroy; clearing after the loop keeps the iteration valid.
void GcSrvDestroyAll() {
    for (auto& [key, r] : s_records) {
        r.handler(3, &r.conn, 0, nullptr, &r.handlerRecord);
        GcConnRelease(key);
    }
    s_records.clear();
}
