#include "Net/Msg/MsgProp.h"

#include <atomic>
#include <new>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Mem.h"

namespace {

// Stand-in for the per-thread context's slot until that module is wired in:
// each thread gets the slot value the registered create function makes, and
// the destroy function runs when the thread ends.
std::atomic<bool> s_registered{false};

struct ThreadSlot {
    void* value = nullptr;
    bool made = false;
    ~ThreadSlot() {
        if (value)
            MsgPropDestroy(value);
    }
};
thread_local ThreadSlot t_slot;

}  // namespace

void* MsgPropCreate() {
    void* mem = MEMALLOC(sizeof(MsgPropTable), 0);
    auto* table = new (mem) MsgPropTable;
    table->conns.SetChunk(MSG_PROP_GROWTH);
    return table;
}

void MsgPropDestroy(void* table) {
    ASSERT(table);
    auto* t = static_cast<MsgPropTable*>(table);
    t->~MsgPropTable();
    MemFree(t);
}

void MsgPropRegister() {
    s_registered.store(true);
}

MsgPropTable* MsgPropGetTable() {
    if (!t_slot.made && s_registered.load()) {
        t_slot.made = true;
        t_slot.value = MsgPropCreate();
    }
    return static_cast<MsgPropTable*>(t_slot.value);
}

void MsgPropClear(MsgConn* conn, u32 index) {
    MsgPropTable* table = MsgPropGetTable();
    ASSERT(table);
    ASSERT(index < table->conns.Count());
    ASSERT(table->conns[index] == conn);
    table->conns[index] = nullptr;
}
