#pragma once
// Minimal intrusive list for this layer's queues and registry.
// (To be replaced by the shared container once it is available.)

struct OsListLink {
    OsListLink* prev = nullptr;
    OsListLink* next = nullptr;
    bool Linked() const { return next != nullptr; }
};

struct OsList {
    OsListLink head{&head, &head};
    bool Empty() const { return head.next == &head; }
    OsListLink* First() { return Empty() ? nullptr : head.next; }
    void PushBack(OsListLink* l) {
        l->prev = head.prev;
        l->next = &head;
        head.prev->next = l;
        head.prev = l;
    }
    static void Unlink(OsListLink* l) {
        if (!l->Linked())
            return;
        l->prev->next = l->next;
        l->next->prev = l->prev;
        l->prev = l->next = nullptr;
    }
    template <class F>
    void ForEach(F f) {
        for (OsListLink* l = head.next; l != &head;) {
            OsListLink* next = l->next;
            f(l);
            l = next;
        }
    }
};

#define OS_CONTAINER(ptr, type, member) \
    reinterpret_cast<type*>(reinterpret_cast<char*>(ptr) - offsetof(type, member))
