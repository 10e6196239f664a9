// Party search: the advertised entries by index, the own entry and the two
// request bit sets, with their messages and requests.
#include <cstring>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Client/Party/PyCli.h"
#include "Engine/Frame/Fr.h"

using namespace pycli;

namespace {

PyCliSearch& S() {
    return Ctx()->search;
}

// A bit beyond the last word reads as 0, so the sets need not be as long as the entry array. Bit
// 37 is bit 5 of word 1.
u32 TestBit(const TArray<u32>& bits, u32 i) {
    const u32 word = i / 32;
    return word < bits.Count() ? (bits[word] >> (i % 32)) & 1 : 0;
}

void SetBit(TArray<u32>* bits, u32 i) {
    const u32 word = i / 32;
    if (word >= bits->Count()) {
        // The words from the old end up to the new one are zeroed before the bit goes in, because
        // TestBit would take whatever stands there for requests.
        const u32 old = bits->Count();
        bits->SetCount(word + 1);
        for (u32 w = old; w <= word; ++w)
            (*bits)[w] = 0;
    }
    (*bits)[word] |= 1u << (i % 32);
}

// Trailing words that became 0 are dropped.
void ClearBit(TArray<u32>* bits, u32 i) {
    const u32 word = i / 32;
    if (word >= bits->Count())
        return;
    (*bits)[word] &= ~(1u << (i % 32));
    // With bits 3 and 70 set the array has three words; clearing 70 empties the last two, and one
    // word is left.
    u32 count = bits->Count();
    while (count && (*bits)[count - 1] == 0)
        --count;
    bits->Truncate(count);
}

PyCliSearchEntry* Entry(u32 i) {
    TArray<PyCliSearchEntry*>& entries = S().entries;
    return i < entries.Count() ? entries[i] : nullptr;
}

bool BothExist(u32 msg, u32 from, u32 to) {
    if (Entry(from) && Entry(to))
        return true;
    LogPrintfA(2, "PyCliSearch: message %u names entries %u and %u, not both of which exist", msg, from, to);
    return false;
}

}  // namespace

// A request is kept from the own entry's side: the bit number is the other entry, and the set
// tells the direction. A request between two other entries changes nothing and sends no event.
void PyCliSearchOnRequestSet(u32 from, u32 to) {
    if (!BothExist(473, from, to))
        return;
    PyCliSearch& s = S();
    if (from == s.ownEntry) {
        SetBit(&s.requestsTo, to);
        CliBroadcast(PYCLI_EVENT_SEARCH_TO, {to});
    } else if (to == s.ownEntry) {
        SetBit(&s.requestsFrom, from);
        CliBroadcast(PYCLI_EVENT_SEARCH_FROM, {from});
    }
}

void PyCliSearchOnRequestClear(u32 from, u32 to) {
    if (!BothExist(474, from, to))
        return;
    PyCliSearch& s = S();
    if (from == s.ownEntry) {
        ClearBit(&s.requestsTo, to);
        CliBroadcast(PYCLI_EVENT_SEARCH_CLEARED, {to});
    } else if (to == s.ownEntry) {
        ClearBit(&s.requestsFrom, from);
        CliBroadcast(PYCLI_EVENT_SEARCH_CLEARED, {from});
    } else {
        // Between two others there is no bit to clear, yet listeners are told, with 0 in place of
        // an entry.
        CliBroadcast(PYCLI_EVENT_SEARCH_CLEARED, {0});
    }
}

// The index picks the slot, and a known entry is overwritten in place, so a pointer from
// PyCliSearchGetEntry stays good across updates.
void PyCliSearchOnEntry(const PyCliSearchEntry& fields) {
    TArray<PyCliSearchEntry*>& entries = S().entries;
    const u32 i = fields.index;
    if (i >= entries.Count()) {
        const u32 old = entries.Count();
        entries.SetCount(i + 1);
        for (u32 k = old; k <= i; ++k)
            entries[k] = nullptr;
    }
    PyCliSearchEntry*& slot = entries[i];
    const bool fresh = slot == nullptr;
    if (fresh)
        slot = static_cast<PyCliSearchEntry*>(MEMALLOC(sizeof(PyCliSearchEntry), MEM_FLAG_ZERO));
    *slot = fields;
    if (fresh) {
        FrMsgBroadcast(PYCLI_EVENT_SEARCH_ADDED, FrParam(slot), 0);
    } else {
        // Mask 0 goes with a whole record, 1 with valueG and valueH, 2 with valueE and 4 with the
        // category. The event lives on the stack, so its address holds good only during the
        // broadcast.
        const PyCliSearchChangeEvent e{slot, 0};
        FrMsgBroadcast(PYCLI_EVENT_SEARCH_CHANGED, FrParam(&e), 0);
    }
}

void PyCliSearchOnOwnEntry(u32 entry) {
    PyCliSearch& s = S();
    s.ownEntry = entry;
    // The bits were relative to the former own entry and mean nothing for the new one.
    s.requestsTo.Free();
    s.requestsFrom.Free();
    CliBroadcast(PYCLI_EVENT_SEARCH_OWN, {entry});
}

void PyCliSearchOnEntryGone(u32 entry) {
    PyCliSearch& s = S();
    // The bits go first, so that a later entry under the same index does not inherit them, and the
    // cleared event goes out while the record can still be looked up.
    if (TestBit(s.requestsFrom, entry) || TestBit(s.requestsTo, entry)) {
        ClearBit(&s.requestsFrom, entry);
        ClearBit(&s.requestsTo, entry);
        CliBroadcast(PYCLI_EVENT_SEARCH_CLEARED, {entry});
    }
    if (PyCliSearchEntry* e = Entry(entry)) {
        MemFree(e);
        s.entries[entry] = nullptr;
    }
    // By now a listener that looks the entry up gets null. The event is sent for an index without
    // a record as well.
    CliBroadcast(PYCLI_EVENT_SEARCH_GONE, {entry});
}

void PyCliSearchOnValues(u32 entry, u32 g, u32 h) {
    PyCliSearchEntry* e = Entry(entry);
    if (!e)
        return;
    e->valueG = g;
    e->valueH = h;
    const PyCliSearchChangeEvent ev{e, 1};
    FrMsgBroadcast(PYCLI_EVENT_SEARCH_CHANGED, FrParam(&ev), 0);
}

void PyCliSearchOnCategory(u32 entry, u32 category, u32 valueE) {
    PyCliSearchEntry* e = Entry(entry);
    if (!e)
        return;
    u32 mask = 0;
    if (e->category != category)
        mask |= 4;
    if (e->valueE != valueE)
        mask |= 2;
    e->category = category;
    e->valueE = valueE;
    if (mask) {
        const PyCliSearchChangeEvent ev{e, mask};
        FrMsgBroadcast(PYCLI_EVENT_SEARCH_CHANGED, FrParam(&ev), 0);
    }
}

void PyCliSearchReset() {
    TArray<PyCliSearchEntry*>& entries = S().entries;
    for (PyCliSearchEntry* e : entries)
        MemFree(e);
    entries.Free();
}

u32 PyCliSearchGetOwnIndex() {
    return S().ownEntry;
}

const PyCliSearchEntry* PyCliSearchGetEntry(u32 entry) {
    return Entry(entry);
}

// Start with *position at 0. It is left one past the entry returned: for slots null, A, null, B
// the calls give A with 2, B with 4, then null.
const PyCliSearchEntry* PyCliSearchNextEntry(u32* position) {
    TArray<PyCliSearchEntry*>& entries = S().entries;
    while (*position < entries.Count())
        if (const PyCliSearchEntry* e = entries[(*position)++])
            return e;
    return nullptr;
}

u32 PyCliSearchHasRequestFrom(u32 entry) {
    return TestBit(S().requestsFrom, entry);
}

u32 PyCliSearchHasRequestTo(u32 entry) {
    return TestBit(S().requestsTo, entry);
}

void PyCliSearchAdvertise(u32 category, const char16_t* text, u32 entry) {
    if (!PyCliIsLeader())
        return;
    // An unknown entry is sent as 0. The text starts zeroed, so no stray stack contents follow a
    // short one.
    struct {
        u32 id, category;
        char16_t text[PYCLI_SEARCH_TEXT_CHARS];
        u32 entry;
    } r{174, category, {}, Entry(entry) ? entry : 0};
    StrCopyW(r.text, text ? text : u"", PYCLI_SEARCH_TEXT_CHARS);
    CliSend(r);
}

void PyCliSearchWithdraw() {
    if (PyCliIsLeader())
        CliSendId(175);
}

// Nothing is marked here; the bit in requestsTo is set by PyCliSearchOnRequestSet.
void PyCliSearchRequest(u32 entry) {
    if (Entry(entry)) {
        const struct {
            u32 id, entry;
        } r{176, entry};
        CliSend(r);
    }
}

void PyCliSearchCancelRequest(u32 entry) {
    if (Entry(entry)) {
        const struct {
            u32 id, entry;
        } r{177, entry};
        CliSend(r);
    }
}

void PyCliSearchSetCategory(u32 category) {
    if (!S().ownEntry)
        return;
    const struct {
        u32 id, category;
    } r{178, category};
    CliSend(r);
}
