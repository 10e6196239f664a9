/*
 * Wraps a private copy of one UTF-16 string in a reference-counted data object that hands it out
 * as Unicode text in global memory. The constructor copies the text into a block of its own;
 * GetData allocates a second block for the caller and has GetDataHere fill it, and GetDataHere can
 * equally fill a block the caller brings. A live count, also open to other code through
 * CtfLiveAdd, rises in the constructor and falls in the destructor.
 */
#include "Engine/Controls/CtfDataOjb.h"

#include <cstring>

namespace {

u32 s_live = 0;

class CtfDataObject final : public PlatDataObject {
  public:
    CtfDataObject(const char16_t* text, u32 count) : count_(count) {
        CtfLiveAdd(1);
        // An empty string is not stored.
        if (count_) {
            // One unit more than the text for the terminator: 3 units take (3 + 1) * 2 = 8 bytes.
            block_ = PlatGlobalAlloc(0, (size_t(count_) + 1) * 2);
            if (void* p = block_ ? PlatGlobalLock(block_) : nullptr) {
                std::memcpy(p, text, size_t(count_) * 2);
                static_cast<char16_t*>(p)[count_] = 0;
                PlatGlobalUnlock(block_);
            } else {
                // A failed allocation or lock leaves an object that acts as an empty string; a
                // block that was allocated but not locked is still freed by the destructor.
                count_ = 0;
            }
        }
    }
    ~CtfDataObject() override {
        if (block_)
            PlatGlobalFree(block_);
        CtfLiveAdd(-1);
    }
    PlatResult QueryInterface(const PlatGuid& iid, void** out) override {
        if (!out)
            return kPlatPointer;
        *out = nullptr;
        if (iid == kPlatIidUnknown || iid == kPlatTfDataObject) {
            AddRef();
            *out = this;
            return kPlatOk;
        }
        return kPlatNoInterface;
    }
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override {
        const u32 n = --refs_;
        if (!n)
            delete this;
        return n;
    }
    PlatResult GetData(const PlatFormatEtc* format, PlatStgMedium* medium) override {
        if (!format || !medium)
            return kPlatInvalidArg;
        const uintptr_t h = PlatGlobalAlloc(PLAT_GMEM_MOVEABLE | PLAT_GMEM_SHARE, Bytes());
        if (!h)
            return kPlatOutOfMemory;
        *medium = PlatStgMedium{PLAT_TYMED_HGLOBAL, h, nullptr};
        // Format and medium are checked only in here, after the allocation, so a refusal has to
        // free the new block. The handle is then zeroed so the caller does not free it again. On
        // success the block belongs to the caller.
        const PlatResult r = GetDataHere(format, medium);
        if (PlatFailed(r)) {
            PlatGlobalFree(h);
            medium->global = 0;
        }
        return r;
    }
    PlatResult GetDataHere(const PlatFormatEtc* format, PlatStgMedium* medium) override {
        if (!format || !medium)
            return kPlatInvalidArg;
        if (format->format != PLAT_CF_UNICODETEXT)
            return kPlatDvFormatEtc;
        if (!(format->tymed & PLAT_TYMED_HGLOBAL) || medium->tymed != PLAT_TYMED_HGLOBAL)
            return kPlatDvTymed;
        // A larger block is accepted, since just the first Bytes() of it are written.
        if (PlatGlobalSize(medium->global) < Bytes())
            return kPlatStgMediumFull;
        auto* to = static_cast<char16_t*>(PlatGlobalLock(medium->global));
        if (!to)
            return kPlatStgMediumFull;
        // An empty string has no block to lock; the caller then gets a lone terminator.
        const void* from = count_ ? PlatGlobalLock(block_) : nullptr;
        if (from)
            std::memcpy(to, from, Bytes());
        else
            to[0] = 0;
        if (from)
            PlatGlobalUnlock(block_);
        PlatGlobalUnlock(medium->global);
        return kPlatOk;
    }
    PlatResult QueryGetData(const PlatFormatEtc* format) override {
        if (!format)
            return kPlatInvalidArg;
        if (format->aspect != PLAT_DVASPECT_CONTENT)
            return kPlatDvAspect;
        if (format->format != PLAT_CF_UNICODETEXT)
            return kPlatDvFormatEtc;
        if (!(format->tymed & PLAT_TYMED_HGLOBAL))
            return kPlatDvTymed;
        return kPlatOk;
    }
    PlatResult GetCanonicalFormatEtc(const PlatFormatEtc* in, PlatFormatEtc* out) override {
        if (!in || !out)
            return kPlatInvalidArg;
        *out = *in;
        // The text does not depend on a target device, so the answer names none.
        out->device = nullptr;
        return kPlatOk;
    }
    PlatResult SetData(const PlatFormatEtc*, PlatStgMedium*, bool) override { return kPlatNotImplemented; }
    PlatResult EnumFormatEtc(uint32_t, PlatUnknown**) override { return kPlatNotImplemented; }
    PlatResult DAdvise(const PlatFormatEtc*, uint32_t, PlatUnknown*, uint32_t*) override {
        return kPlatNotImplemented;
    }
    PlatResult DUnadvise(uint32_t) override { return kPlatNotImplemented; }
    PlatResult EnumDAdvise(PlatUnknown**) override { return kPlatNotImplemented; }

  private:
    // Counts the terminator, so an empty string still needs (0 + 1) * 2 = 2 bytes.
    size_t Bytes() const { return (size_t(count_) + 1) * 2; }
    u32 refs_ = 1;
    u32 count_;
    uintptr_t block_ = 0;
};

}  // namespace

PlatDataObject* CtfDataObjectCreate(const char16_t* text, u32 count) {
    return new CtfDataObject(text, count);
}

u32 CtfLiveObjects() {
    return s_live;
}

void CtfLiveAdd(i32 delta) {
    // The signed detour lets a delta of -1 lower the unsigned count: 3 becomes 2.
    s_live = u32(i32(s_live) + delta);
}
