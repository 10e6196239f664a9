#pragma once
// The engine's intrusive lists: circular, doubly linked nodes that name their
// owner. An empty list is a head linked to itself, and so is an unlinked node.

struct SndLibListNode {
    SndLibListNode* next = this;
    SndLibListNode* prev = this;
    void* owner = nullptr;

    SndLibListNode() = default;
    SndLibListNode(const SndLibListNode&) = delete;
    SndLibListNode& operator=(const SndLibListNode&) = delete;

    bool Empty() const { return next == this; }
    // Links `node` (unlinking it first) directly after this node.
    void InsertAfter(SndLibListNode* node) {
        node->Remove();
        node->prev = this;
        node->next = next;
        next->prev = node;
        next = node;
    }
    // Links `node` directly before this node: at the end when this is a head.
    void InsertBefore(SndLibListNode* node) { prev->InsertAfter(node); }
    void Remove() {
        prev->next = next;
        next->prev = prev;
        next = prev = this;
    }
};
