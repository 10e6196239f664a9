// The layer inside the program: posts go to the interactive event context,
// whose event 30 handler hands the network events to GcSrvDispatch.
#include <cstring>

#include "App/Evt.h"
#include "Net/Login/Gc.h"

namespace {

u32 PostToContext(void* context, u32 tag, u32 code, const void* data, u32 size) {
    return EvtPost(static_cast<EvtContext*>(context), tag, code, data, size);
}

void OnPost(EvtCallRecord* call, const void* payload) {
    u32 head[3];
    if (call->size < sizeof head)
        return;
    std::memcpy(head, payload, sizeof head);
    if (head[2] != call->size - sizeof head)
        return;
    const u8* data = static_cast<const u8*>(payload) + sizeof head;
    if (GcSrvDispatch(head[1], head[0], data, head[2]))
        *call->stop = 1;
}

}  // namespace

void GcSrvRegister() {
    GcSetPoster(PostToContext, EvtGetContext());
    EvtRegisterHandler(EvtIdPost, OnPost, 1);
}

void GcSrvUnregister() {
    EvtUnregisterHandler(EvtIdPost, OnPost);
    GcSetPoster(nullptr, nullptr);
}
