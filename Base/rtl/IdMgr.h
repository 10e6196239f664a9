#pragma once
// Table of objects indexed by small integer ids; freed ids are reused, the
// most recently freed first.
#include "Base/rtl/Array.h"

template <class T>
class IdMgr {
public:
    u32 Alloc(T* object) {
        ASSERT(object != nullptr);
        if (m_free.Count()) {
            u32 id = m_free.Pop();
            m_objects[id] = object;
            return id;
        }
        m_objects.Push(object);
        return m_objects.Count() - 1;
    }
    T* Lookup(u32 id) const {
        ASSERT(id < m_objects.Count());
        T* object = m_objects[id];
        ASSERT(object != nullptr);
        return object;
    }
    // Null for an id never handed out or free now.
    T* Find(u32 id) const { return id < m_objects.Count() ? m_objects[id] : nullptr; }
    void Free(u32 id) {
        ASSERT(id < m_objects.Count());
        ASSERT(m_objects[id] != nullptr);
        m_objects[id] = nullptr;
        m_free.Push(id);
    }
    // Slots ever handed out, free ones included.
    u32 Count() const { return m_objects.Count(); }

private:
    TArray<T*> m_objects;
    TArray<u32> m_free;
};
