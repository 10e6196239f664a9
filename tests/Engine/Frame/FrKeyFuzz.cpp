// Random records of the character, key and input-method events reach a
// focused frame: dropped or delivered, never read past.
#include <cstring>
#include <vector>

#include "Engine/Frame/FrKey.h"
#include "Engine/Frame/FrRecord.h"

namespace {
volatile u32 g_sink;

void Touch(const void* p, u64 n) {
    const u8* b = static_cast<const u8*>(p);
    u32 sum = 0;
    for (u64 i = 0; i < n; ++i)
        sum += b[i];
    g_sink = sum;
}

// Reads every byte a message says it carries, as the edit box would.
u32 Proc(const FrMessage* msg, FrParam w, FrParam l) {
    switch (msg->id) {
    case 16:
    case 18: {
        auto* m = reinterpret_cast<const FrImeTextMsg*>(w);
        Touch(m->data, m->header[7]);
        break;
    }
    case 21: {
        auto* m = reinterpret_cast<const FrImeListMsg*>(w);
        Touch(m->data, m->header[3] > u64(m->header[1]) * 4 ? m->header[3] : u64(m->header[1]) * 4);
        break;
    }
    case 23: {
        auto* m = reinterpret_cast<const FrImeStringMsg*>(w);
        Touch(m->text, u64(m->length) * 2);
        if (m->second)
            Touch(m->second, u64(m->secondWord) * 12);
        break;
    }
    case 3:
    case 24:
    case 26:
        Touch(reinterpret_cast<const void*>(w), sizeof(FrKeyEvent));
        break;
    default:
        break;
    }
    return FrFrameDefProc(msg, w, l);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const u32 ids[] = {3, 10, 11, 12, 13, 14, 15, 16, 17, 18, 20, 21};
    FrFrameRecord* root = FrFrameRecordCreate(nullptr, 0, 0, Proc, 0, nullptr);
    FrHandle f = FrFrameCreate(0, 0, 1, Proc, 0, nullptr);
    FrFrameSetFocus(f);
    FrFrameAddCharHook(f, 0x10);
    while (size >= 2) {
        u32 id = ids[data[0] % (sizeof ids / sizeof ids[0])];
        u32 n = data[1];
        data += 2, size -= 2;
        if (n > size)
            n = u32(size);
        std::vector<u8> copy(data, data + n);  // exact size so ASan sees overreads
        FrOnKeyEvent(id, copy.data(), n);
        data += n, size -= n;
    }
    FrFrameSetFocus(0);
    FrFrameRecordDestroy(root);
    FrHandleReleaseDeferred();
    FrMsgShutdown();
    return 0;
}
