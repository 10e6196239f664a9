// The preferences kept on the login server: a copy of what the server holds,
// so that an unchanged record is never uploaded again.
#include <cstring>
#include <vector>

#include "Base/rtl/Assert.h"
#include "Net/Login/GcReq.h"
#include "Net/Msg/Msg.h"

namespace {

// -1 refused (no copy from the server this session), 0 in step, otherwise
// the result of the last upload.
i32 s_state = -1;
std::vector<u8> s_copy;

struct StorePrefsRequest final : GcRequest {
    std::vector<u8> data;

    StorePrefsRequest() : GcRequest(0x07) {}

    void Send() override {
        const u32 total = u32(data.size());
        GcReqSend({33, serial, total});
        for (u32 at = 0; at < total; at += GC_PREFS_CHUNK) {
            const u32 n = total - at < GC_PREFS_CHUNK ? total - at : GC_PREFS_CHUNK;
            GcReqSend({32, serial, n, reinterpret_cast<MsgArg>(data.data() + at)});
        }
    }
    void Complete() override {
        s_state = i32(result);
        GcPost(0, GC_EVENT_STORE_PREFS, &result, 4);
    }
};

}  // namespace

void GcPrefsOnSession() { s_state = -1; }

void GcPrefsOnServerCopy(const u8* data, u32 size) {
    if (size > GC_PREFS_MAX)
        return;
    s_copy.assign(data, data + size);
    s_state = 0;
}

u32 GcStorePreferences(u32 size, const void* data) {
    ASSERT(size <= GC_PREFS_MAX && (data || size == 0));
    if (s_state == -1)
        return 0;
    const u8* bytes = static_cast<const u8*>(data);
    if (s_state == 0 && size == s_copy.size() && (size == 0 || std::memcmp(bytes, s_copy.data(), size) == 0))
        return 1;
    auto* t = new StorePrefsRequest;
    t->data.assign(bytes, bytes + size);
    s_copy = t->data;
    GcTransactionQueue(t);
    GcTransactionPump();
    return 1;
}

u32 GcGetStoredPreferences(std::vector<u8>* out) {
    ASSERT(s_state != -1);
    *out = s_copy;
    return u32(s_copy.size());
}

i32 GcGetStoredPreferencesState() { return s_state; }
