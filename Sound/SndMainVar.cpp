// Sound variables and callbacks: two tables keyed by the id itself.
#include <cstddef>
#include <new>

#include "Base/rtl/Hash.h"
#include "Base/rtl/List.h"
#include "Sound/SndMain.h"
#include "Sound/SndMusic.h"

namespace {

struct KeyValue {
    u32 id;
    HashNode node;
    i32 value;
};

// Unlike the pooled KeyValue, each record is its own heap block, since callbacks can be
// unregistered one by one.
struct CallbackRecord {
    u32 id;
    HashNode node;
    SndCallbackProc proc;
    uintptr_t userData;
};

struct VarState {
    TNodePool pool;
    // The offset tells the table where the link node sits inside a record.
    THash<KeyValue> vars{u32(offsetof(KeyValue, node)), 8};
    THash<CallbackRecord> callbacks{u32(offsetof(CallbackRecord, node)), 8};
    ~VarState();
};

VarState& S() {
    static VarState state;
    return state;
}

KeyValue* FindVar(u32 id) {
    return S().vars.Find(id, [id](const KeyValue* kv) { return kv->id == id; });
}

// Takes the state as a parameter because the destructor also calls it while the static object is
// going away. Variables get only their destructor in the loop; PoolFreeAll then returns their
// memory in one go, so it must come last.
void ResetTables(VarState& s) {
    for (CallbackRecord* r : s.callbacks) {
        s.callbacks.Remove(r);
        r->~CallbackRecord();
        MemFree(r);
    }
    for (KeyValue* kv : s.vars) {
        s.vars.Remove(kv);
        kv->~KeyValue();
    }
    PoolFreeAll(&s.pool);
}

VarState::~VarState() {
    ResetTables(*this);
}

CallbackRecord* FindCallback(u32 id) {
    return S().callbacks.Find(id, [id](const CallbackRecord* r) { return r->id == id; });
}

}  // namespace

void SndVarSet(u32 id, i32 value) {
    KeyValue* kv = FindVar(id);
    if (!kv) {
        kv = new (PoolAlloc(&S().pool, sizeof(KeyValue), "KeyValue")) KeyValue{id, {}, 0};
        S().vars.Add(kv, id);
    }
    // The value is stored before the music module is told, so a read from there already sees the
    // new one. SND_VAR_MUSIC_STATE2 is not passed on.
    kv->value = value;
    if (id == SND_VAR_MUSIC_STATE || id == SND_VAR_MUSIC_CONTEXT)
        SndMusicVarChanged(id, value);
}

// Reading an unknown id adds no record.
i32 SndVarGet(u32 id) {
    KeyValue* kv = FindVar(id);
    return kv ? kv->value : 0;
}

u32 SndVarCount() {
    u32 n = 0;
    for (KeyValue* kv : S().vars) {
        (void)kv;
        ++n;
    }
    return n;
}

void SndCallbackRegister(SndCallbackProc proc, u32 id, uintptr_t userData) {
    ASSERT_MSG(proc != nullptr, "sound callback without a function");
    auto* r = new (MEMALLOC(sizeof(CallbackRecord), 0)) CallbackRecord{id, {}, proc, userData};
    S().callbacks.Add(r, id);
}

// With two registrations of one id, removing the first lets the second be found. An unknown id is
// ignored.
void SndCallbackUnregister(u32 id) {
    CallbackRecord* r = FindCallback(id);
    if (!r)
        return;
    S().callbacks.Remove(r);
    r->~CallbackRecord();
    MemFree(r);
}

void SndCallbackInvoke(u32 id) {
    // The record is not touched after the call, so a callback may unregister itself.
    if (CallbackRecord* r = FindCallback(id))
        r->proc(r->userData);
}

void SndVarCallbackReset() {
    ResetTables(S());
}
