/*
 * Keeps sound tags in a linked list whose nodes point back to their tags. Data enters through Add,
 * which makes a tag or renews a unique one, or through Merge and Append, which take over tags that
 * already exist. Copies of the data go through CopyData, so the terminator rule is applied in one
 * place. Get hands out pointers into the tag itself and clears its updated flag, which Init and
 * SetData raise.
 */
#include "Sound/Engine/src/SndLibTag.h"

#include <cstring>

#include "Sound/Engine/src/SndLibMemory.h"

namespace {

// Room for the data and, for text, its terminator.
uint64_t StoredLength(uint32_t length, int32_t dataType) {
    // UTF-8 text too: a tag reader hands it on as a C string.
    if (dataType == kSndLibTagText || dataType == kSndLibTagUtf8)
        return uint64_t(length) + 1;
    if (dataType == kSndLibTagUtf16 || dataType == kSndLibTagUtf16Be)
        return uint64_t(length) + 2;
    return length;
}

SndLibResult CopyData(const void* data, uint32_t length, int32_t dataType, void** out, uint32_t* stored) {
    const uint64_t size = StoredLength(length, dataType);
    // The sum is 64 bits wide, so text of 0xFFFFFFFF bytes gives 0x100000000 and is refused
    // instead of wrapping to 0.
    if (size > 0xFFFFFFFFu)
        return kSndLibErrInvalidParam;
    // At least one byte is asked for, so empty binary data still gets a pointer that is not null.
    void* copy = SndLibMemAllocZero(size_t(size ? size : 1), __FILE__, __LINE__);
    if (!copy)
        return kSndLibErrMemory;
    // A null source with a length leaves that many zero bytes.
    if (data && length)
        std::memcpy(copy, data, length);
    *out = copy;
    *stored = uint32_t(size);
    return kSndLibOk;
}

SndLibTag* TagOf(SndLibListNode* n) {
    return static_cast<SndLibTag*>(n->owner);
}

}  // namespace

SndLibResult SndLibTag::Init(int32_t k, const char* n, const void* d, uint32_t l, int32_t type) {
    if (!n)
        return kSndLibErrInvalidParam;
    const size_t nameLength = std::strlen(n) + 1;
    name = static_cast<char*>(SndLibMemAlloc(nameLength, __FILE__, __LINE__));
    if (!name)
        return kSndLibErrMemory;
    std::memcpy(name, n, nameLength);
    // A failure here leaves the name allocated; Add then frees the half-made tag through
    // SndLibTagFree.
    if (SndLibResult r = CopyData(d, l, type, &data, &length))
        return r;
    kind = k;
    dataType = type;
    updated = true;
    unique = false;
    return kSndLibOk;
}

SndLibResult SndLibTag::SetData(const void* d, uint32_t l) {
    const uint64_t stored = StoredLength(l, dataType);
    // Equal bytes keep the old block, so pointers a reader got from Get stay valid. The stored
    // length counts the terminator: for the text "abc" 4 is compared with 4, then 3 bytes are.
    const bool same = stored == length && (l == 0 || (data && d && std::memcmp(data, d, l) == 0));
    if (!same) {
        void* copy = nullptr;
        uint32_t size = 0;
        if (SndLibResult r = CopyData(d, l, dataType, &copy, &size))
            return r;
        // Freed only once the copy exists, so a failure keeps the old data, and d may even point
        // into it.
        SndLibMemFree(data, __FILE__, __LINE__);
        data = copy;
        length = size;
    }
    // Raised for equal data too, so a repeated value is reported again.
    updated = true;
    return kSndLibOk;
}

SndLibTag* SndLibTagCreate() {
    SndLibTag* t = SndLibNew<SndLibTag>(__FILE__, __LINE__);
    if (t)
        t->node.owner = t;
    return t;
}

void SndLibTagFree(SndLibTag* tag) {
    if (!tag)
        return;
    // Add and Merge also come here with a tag that is in no list, so Remove has to accept an
    // unlinked node.
    tag->node.Remove();
    SndLibMemFree(tag->name, __FILE__, __LINE__);
    SndLibMemFree(tag->data, __FILE__, __LINE__);
    SndLibDelete(tag, __FILE__, __LINE__);
}

SndLibTagList* SndLibTagListCreate() {
    return SndLibNew<SndLibTagList>(__FILE__, __LINE__);
}

void SndLibTagListFree(SndLibTagList* list) {
    if (!list)
        return;
    // SndLibTagFree unlinks the tag, which is what moves this loop on.
    while (!list->head.Empty())
        SndLibTagFree(TagOf(list->head.next));
    SndLibDelete(list, __FILE__, __LINE__);
}

SndLibResult SndLibTagList::Count(int32_t* count, int32_t* updatedCount) const {
    int32_t all = 0, changed = 0;
    for (SndLibListNode* n = head.next; n != &head; n = n->next) {
        ++all;
        changed += TagOf(n)->updated ? 1 : 0;
    }
    if (count)
        *count = all;
    if (updatedCount)
        *updatedCount = changed;
    return kSndLibOk;
}

SndLibResult SndLibTagList::Get(const char* name, int32_t index, SndLibTagInfo* info) {
    if (!info)
        return kSndLibErrInvalidParam;
    SndLibTag* found = nullptr;
    int32_t seen = 0;
    for (SndLibListNode* n = head.next; n != &head && !found; n = n->next) {
        SndLibTag* t = TagOf(n);
        const bool named = !name || std::strcmp(t->name, name) == 0;
        // From 0 up the index counts matching tags only: with a name, index 1 is the second tag of
        // that name, updated or not.
        if (index < 0) {
            if (t->updated && named)
                found = t;
        } else if (named && seen++ == index) {
            found = t;
        }
    }
    if (!found)
        return kSndLibErrTagNotFound;
    *info = {found->kind, found->dataType, found->name, found->data, found->length, found->updated ? 1 : 0};
    // Cleared after info took the flag. Repeated calls with a negative index so walk through the
    // changed tags and end in kSndLibErrTagNotFound.
    found->updated = false;
    return kSndLibOk;
}

SndLibResult SndLibTagList::Add(int32_t kind, const char* name, const void* data, uint32_t length,
                                int32_t dataType, bool unique) {
    if (!name)
        return kSndLibErrInvalidParam;
    if (unique)
        for (SndLibListNode* n = head.next; n != &head; n = n->next) {
            SndLibTag* t = TagOf(n);
            // Kind and name must both match here, whereas Merge goes by the name alone.
            if (t->kind == kind && std::strcmp(t->name, name) == 0) {
                t->unique = true;
                return t->SetData(data, length);
            }
        }
    SndLibTag* t = SndLibTagCreate();
    if (!t)
        return kSndLibErrMemory;
    if (SndLibResult r = t->Init(kind, name, data, length, dataType)) {
        SndLibTagFree(t);
        return r;
    }
    t->unique = unique;
    head.InsertBefore(&t->node);
    return kSndLibOk;
}

SndLibResult SndLibTagList::Merge(SndLibTagList* other) {
    if (!other)
        return kSndLibErrInvalidParam;
    while (!other->head.Empty()) {
        SndLibTag* moved = TagOf(other->head.next);
        moved->node.Remove();
        SndLibTag* existing = nullptr;
        if (moved->unique)
            for (SndLibListNode* n = head.next; n != &head && !existing; n = n->next)
                if (std::strcmp(TagOf(n)->name, moved->name) == 0)
                    existing = TagOf(n);
        if (!existing) {
            head.InsertBefore(&moved->node);
            continue;
        }
        // The existing tag keeps its own type; the moved bytes come without
        // the terminator room the moved tag added.
        const uint32_t room = uint32_t(StoredLength(0, moved->dataType));
        // Moved text "abc" has length 4 and room 1, so 3 bytes go in and SetData adds the room of
        // the existing type.
        const SndLibResult r = existing->SetData(moved->data, moved->length - room);
        SndLibTagFree(moved);
        // The tags not yet reached stay in the other list; the one that failed is already freed.
        if (r)
            return r;
    }
    return kSndLibOk;
}

SndLibResult SndLibTagList::Append(SndLibTag* tag) {
    if (!tag)
        return kSndLibErrInvalidParam;
    // The list owns the tag from here on, as SndLibTagListFree frees whatever is linked. No names
    // are compared, so a duplicate goes in as well.
    head.InsertBefore(&tag->node);
    return kSndLibOk;
}
