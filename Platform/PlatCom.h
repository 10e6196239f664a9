#pragma once
// Component-object basics: result codes of the platform's shape, class ids,
// objects with query, add-reference and release, per-thread initialisation
// and a process-wide class table filled by code only (nothing is ever loaded
// from a path the registry names).
#include "Platform/PlatRegistry.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using PlatResult = int32_t;
constexpr PlatResult kPlatOk = 0;
constexpr PlatResult kPlatFalse = 1;
constexpr PlatResult kPlatNotImplemented = int32_t(0x80004001u);
constexpr PlatResult kPlatNoInterface = int32_t(0x80004002u);
constexpr PlatResult kPlatPointer = int32_t(0x80004003u);
constexpr PlatResult kPlatFail = int32_t(0x80004005u);
constexpr PlatResult kPlatOutOfMemory = int32_t(0x8007000Eu);
constexpr PlatResult kPlatInvalidArg = int32_t(0x80070057u);
constexpr PlatResult kPlatNotFound = int32_t(0x80070490u);
constexpr PlatResult kPlatClassNotRegistered = int32_t(0x80040154u);
constexpr PlatResult kPlatNoAggregation = int32_t(0x80040110u);
constexpr PlatResult kPlatNotInitialised = int32_t(0x800401F0u);
constexpr PlatResult kPlatBadClassText = int32_t(0x800401F3u);
inline bool PlatFailed(PlatResult r) { return r < 0; }

struct PlatGuid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
    bool operator==(const PlatGuid& o) const;
    bool operator<(const PlatGuid& o) const;
};
static_assert(sizeof(PlatGuid) == 16, "class ids are 16 bytes");

// "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}", either case; anything else
// (short, bad digit, no braces) gives kPlatBadClassText.
PlatResult PlatGuidFromText(std::u16string_view text, PlatGuid* guid);
PlatResult PlatGuidFromText(std::string_view text, PlatGuid* guid);
std::string PlatGuidToText(const PlatGuid& guid);  // upper case, braced

extern const PlatGuid kPlatIidUnknown;  // {00000000-0000-0000-C000-000000000046}

class PlatUnknown {
  public:
    virtual PlatResult QueryInterface(const PlatGuid& iid, void** out) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

  protected:
    virtual ~PlatUnknown() = default;
};

// Reference counting for an object of one interface; the object answers
// kPlatIidUnknown, `iid` and `alias` (a later version of the same interface),
// and is deleted by its last Release.
template <class Interface>
class PlatComObject : public Interface {
  public:
    explicit PlatComObject(const PlatGuid& iid, const PlatGuid& alias = kPlatIidUnknown)
        : iid_(iid), alias_(alias) {}
    PlatResult QueryInterface(const PlatGuid& iid, void** out) override {
        if (!out)
            return kPlatPointer;
        if (iid == iid_ || iid == alias_ || iid == kPlatIidUnknown) {
            AddRef();
            *out = static_cast<Interface*>(this);
            return kPlatOk;
        }
        *out = nullptr;
        return kPlatNoInterface;
    }
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override {
        uint32_t left = --refs_;
        if (left == 0)
            delete this;
        return left;
    }

  private:
    PlatGuid iid_;
    PlatGuid alias_;
    std::atomic<uint32_t> refs_{1};
};

// First call on a thread answers kPlatOk, later ones kPlatFalse; each must be
// matched by an uninitialise.
PlatResult PlatComInitialize();
void PlatComUninitialize();
uint32_t PlatComThreadCount();

// A factory makes a new object and asks it for `iid`.
using PlatComFactory = PlatResult (*)(const PlatGuid& iid, void** out);
void PlatComRegisterClass(const PlatGuid& clsid, PlatComFactory factory);
void PlatComUnregisterClass(const PlatGuid& clsid);
// kPlatClassNotRegistered for an unknown class; kPlatNotInitialised on a
// thread that has not initialised; outer objects are not supported.
PlatResult PlatComCreateInstance(const PlatGuid& clsid, PlatUnknown* outer, uint32_t context,
                                 const PlatGuid& iid, void** out);

void* PlatComTaskAlloc(size_t bytes);
void PlatComTaskFree(void* memory);  // null allowed

// Where class ids are described: the registry stand-in's machine root.
constexpr PlatRegRoot kPlatComClassRoot = PlatRegRoot::Machine;
constexpr const char16_t* kPlatComClassKey = u"Software\\Classes";
