#pragma once
// Typed handles: one module gives another an object without exposing it. A
// handle is the address of a record naming the object, its type name and a
// four-character access key; every lookup checks the key, so a handle passed
// to the wrong module ends the process instead of corrupting memory.
#include <cstddef>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Types.h"

// Base of every handle-managed object. Counts are plain: an object is used by
// one thread at a time or under its owner's lock.
class RefObject {
public:
    RefObject() = default;
    RefObject(const RefObject&) = delete;
    RefObject& operator=(const RefObject&) = delete;
    virtual ~RefObject() { ASSERT(m_refCount == 0); }

    void AddRef() { ++m_refCount; }
    void Release() {
        ASSERT(m_refCount != 0);
        if (--m_refCount == 0)
            delete this;
    }
    u32 RefCount() const { return m_refCount; }

    static void* operator new(size_t size) { return MEMALLOC(static_cast<u32>(size), 0); }
    static void operator delete(void* block) { MemFree(block); }

private:
    u32 m_refCount = 0;
};

struct HandleRecord;
using HandleCloseProc = void (*)(HandleRecord* record);
using HandleDupProc = void (*)(HandleRecord* oldRecord, HandleRecord* newRecord);

struct HandleRecord {
    RefObject* object;  // null once the handle is closed
    union {
        const char* typeName;    // static name such as "HFile"
        HandleRecord* nextFree;  // while the record is free
    };
    u32 accessKey;  // 0 = no check; HANDLE_KEY_FREE in a free record
    HandleCloseProc onClose;
    HandleDupProc onDup;
};

constexpr u32 HANDLE_KEY_FREE = 0xFFFFFFFF;

// The value of a multi-character constant: HandleKey("file") == 'file',
// HandleKey("cmd") == 'cmd' (first character most significant).
template <size_t N>
constexpr u32 HandleKey(const char (&text)[N]) {
    static_assert(N >= 2 && N <= 5, "one to four characters");
    u32 v = 0;
    for (size_t i = 0; i + 1 < N; ++i)
        v = (v << 8) | static_cast<u8>(text[i]);
    return v;
}

// Handle types of the system and their access keys.
struct HandleTypeInfo {
    const char* typeName;
    u32 accessKey;
};
extern const HandleTypeInfo HandleTypeTable[];
extern const u32 HandleTypeCount;

// The object's reference count grows by one. A null object is fatal.
HandleRecord* HandleCreate(RefObject* object, const char* typeName, u32 accessKey,
                           HandleCloseProc onClose, HandleDupProc onDup);
// Null gives null; a closed handle or a wrong key (when the record has one)
// is fatal. Takes no lock.
RefObject* HandleLookup(HandleRecord* handle, u32 accessKey);
// Releases the object's reference, clears the record and runs the close
// callback. A null or closed handle is fatal.
void HandleClose(HandleRecord* handle);
void HandleCloseSafe(HandleRecord* handle);  // ignores null
// A second handle on the same object (one more reference); runs the
// duplicate callback. A null or closed handle is fatal.
HandleRecord* HandleDup(HandleRecord* handle);
