/*
 * Keeps one sink advised on a set of global compartments and passes the GUID of a changed one to a
 * plain callback. Watching finds or adds an entry, advises the sink through the compartment's
 * source interface and keeps the cookie; reading looks the entry up by GUID and asks the
 * compartment for its value. The sink's destructor asserts an empty list, so CtfCompartmentStop
 * has to run before the last reference is released.
 */
#include "Engine/Controls/CtfCompartment.h"

#include "Base/rtl/Array.h"
#include "Base/rtl/Assert.h"
#include "Engine/Controls/CtfDataOjb.h"

namespace {

// Stands for "no advise in force"; Unadvise returns at once for such an entry.
constexpr u32 kNoCookie = 0xFFFFFFFFu;

struct Watched {
    PlatGuid id;
    PlatTfCompartment* compartment;
    u32 cookie;
};

void Unadvise(Watched& e) {
    if (e.cookie == kNoCookie)
        return;
    PlatTfSource* source = nullptr;
    if (!PlatFailed(e.compartment->QueryInterface(kPlatTfSource, reinterpret_cast<void**>(&source)))) {
        source->UnadviseSink(e.cookie);
        source->Release();
    }
    // Cleared even if the source interface was refused, so a second call for the entry does
    // nothing.
    e.cookie = kNoCookie;
}

}  // namespace

class CtfCompartmentSink final : public PlatTfCompartmentEventSink {
  public:
    explicit CtfCompartmentSink(CtfCompartmentCallback callback) : callback_(callback) {
        CtfLiveAdd(1);
        watched.SetChunk(10);
    }
    ~CtfCompartmentSink() override {
        ASSERT_MSG(watched.Count() == 0, "compartment sink released while advised");
        CtfLiveAdd(-1);
    }
    PlatResult QueryInterface(const PlatGuid& iid, void** out) override {
        if (!out)
            return kPlatPointer;
        *out = nullptr;
        if (iid == kPlatIidUnknown || iid == kPlatTfCompartmentEventSink) {
            AddRef();
            *out = this;
            return kPlatOk;
        }
        return kPlatNoInterface;
    }
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override {
        // The count is kept in a local because refs_ is gone once the object deletes itself.
        const u32 n = --refs_;
        if (!n)
            delete this;
        return n;
    }
    PlatResult OnChange(const PlatGuid& id) override {
        if (callback_)
            callback_(id);
        return kPlatOk;
    }
    i32 Find(const PlatGuid& id) {
        for (u32 i = 0; i < watched.Count(); ++i)
            if (watched[i].id == id)
                return i32(i);
        return -1;
    }
    void Remove(u32 i) {
        // Unadvise still calls through the compartment, so the reference is given up only
        // afterwards.
        Unadvise(watched[i]);
        watched[i].compartment->Release();
        watched.Delete(i);
    }

    TArray<Watched> watched;

  private:
    u32 refs_ = 1;
    CtfCompartmentCallback callback_;
};

CtfCompartmentSink* CtfCompartmentCreate(CtfCompartmentCallback callback) {
    return new CtfCompartmentSink(callback);
}

bool CtfCompartmentWatch(CtfCompartmentSink* sink, PlatTfThreadMgr* threadMgr, const PlatGuid& id) {
    if (!sink || !threadMgr)
        return false;
    const i32 at = sink->Find(id);
    u32 index;
    if (at >= 0) {
        index = u32(at);
        // The old advise ends first: the entry holds one cookie, and the new one would overwrite
        // the only means of ending it.
        Unadvise(sink->watched[index]);
    } else {
        PlatTfCompartmentMgr* mgr = nullptr;
        if (PlatFailed(threadMgr->GetGlobalCompartment(&mgr)))
            return false;
        PlatTfCompartment* compartment = nullptr;
        const PlatResult r = mgr->GetCompartment(id, &compartment);
        mgr->Release();
        if (PlatFailed(r))
            return false;
        // The entry takes over the reference GetCompartment returned; Remove gives it back.
        index = sink->watched.Push(Watched{id, compartment, kNoCookie}) - 1;
    }
    Watched& e = sink->watched[index];
    PlatTfSource* source = nullptr;
    bool ok = !PlatFailed(e.compartment->QueryInterface(kPlatTfSource, reinterpret_cast<void**>(&source)));
    if (ok) {
        u32 cookie = kNoCookie;
        ok = !PlatFailed(source->AdviseSink(kPlatTfCompartmentEventSink, sink, &cookie));
        source->Release();
        if (ok)
            e.cookie = cookie;
    }
    if (!ok)
        sink->Remove(index);
    return ok;
}

bool CtfCompartmentRead(CtfCompartmentSink* sink, const PlatGuid& id, i32* value) {
    *value = 0;
    const i32 at = sink ? sink->Find(id) : -1;
    if (at < 0)
        return false;
    PlatVariant v;
    // Any type other than a 32-bit integer counts as no value, and the caller keeps the 0 stored
    // at the top.
    if (PlatFailed(sink->watched[u32(at)].compartment->GetValue(&v)) || v.vt != PLAT_VT_I4)
        return false;
    *value = v.value;
    return true;
}

void CtfCompartmentStop(CtfCompartmentSink* sink) {
    // Working from the end keeps the remaining indices valid.
    while (sink && sink->watched.Count())
        sink->Remove(sink->watched.Count() - 1);
}

void CtfCompartmentRelease(CtfCompartmentSink* sink) {
    if (sink)
        sink->Release();
}
