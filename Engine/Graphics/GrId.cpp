/*
 * Gives objects a number within their type and tracks which numbers each device has been marked as
 * using. Registering takes a slot in the type's table, and lookups turn a number or handle back
 * into the object. Marking sets a bit for the device, and that bit later decides whether it
 * receives a release or texture-region command. Unregistering sends the releases first and only
 * then frees the number. A separate bit set per device gathers wanted textures until it is
 * cleared. The tables and sets are static and shared by all callers.
 */
#include "Engine/Graphics/GrId.h"

#include "Base/rtl/Array.h"
#include "Base/rtl/Log.h"
#include "Engine/Graphics/GrDev.h"

namespace {

// An object's id is its index in objects, so entries never move; a freed slot holds null and its
// number waits in free.
struct IdTable {
    TArray<GrIdObject*> objects;
    TArray<u32> free;
};

struct DeviceSets {
    // Set by EnsureSets on first use. GrIdDeviceFree empties the arrays but leaves this set.
    u32 exists;
    TArray<u32> bits[GR_ID_TYPE_COUNT];
    TArray<u32> wanted;
    u32 wantedCount;
};

IdTable s_tables[GR_ID_TYPE_COUNT];
TArray<DeviceSets> s_devices;
// Lets release and texture updates skip the device scan until some device has marked an id of the
// type.
u32 s_used[GR_ID_TYPE_COUNT];
GrIdHandleResolver s_resolvers[GR_ID_TYPE_COUNT];

IdTable& Table(u32 type) {
    ASSERT(type < GR_ID_TYPE_COUNT);
    IdTable& t = s_tables[type];
    // The table is set up on first use, so every access has to come through here for slot 0 to be
    // in place.
    if (t.objects.Count() == 0) {
        t.objects.SetChunk(64);
        t.free.SetChunk(64);
        t.objects.Push(nullptr);  // number 0 names nothing
    }
    return t;
}

// Growing the array may move its entries, so do not hold a returned reference across a call for a
// higher device number.
DeviceSets& EnsureSets(u32 device) {
    if (device >= s_devices.Count()) {
        u32 old = s_devices.Count();
        s_devices.SetCount(device + 1);
        // Clears the skipped devices too, since FindSets reads their flag. Growing from length 1
        // for device 3 adds 1, 2 and 3, but only 3 is then marked as existing.
        for (u32 i = old; i <= device; ++i)
            s_devices[i].exists = s_devices[i].wantedCount = 0;
    }
    DeviceSets& sets = s_devices[device];
    if (!sets.exists) {
        sets.exists = 1;
        for (auto& b : sets.bits)
            b.SetChunk(64);
        sets.wanted.SetChunk(64);
        sets.wantedCount = 0;
    }
    return sets;
}

DeviceSets* FindSets(u32 device) {
    if (device >= s_devices.Count() || !s_devices[device].exists)
        return nullptr;
    return &s_devices[device];
}

// Grows a bit set zero-filled to cover bit n.
void CoverBit(TArray<u32>& words, u32 n) {
    // Bit 40 lies in word 1, so two words are needed.
    u32 need = n / 32 + 1;
    u32 old = words.Count();
    if (need > old) {
        words.SetCount(need);
        for (u32 i = old; i < need; ++i)
            words[i] = 0;
    }
}

// An id past the end of the array reads as not set, so a test never has to grow it. Id 70 is bit 6
// of word 2.
bool TestBit(const TArray<u32>& words, u32 n) {
    return n / 32 < words.Count() && (words[n / 32] >> (n % 32) & 1);
}

}  // namespace

// The derived part is already gone here, so the unregistering below may use only the base fields.
GrIdObject::~GrIdObject() {
    ASSERT((m_type < GR_ID_TYPE_COUNT) == (m_id != GR_ID_NONE));
    if (m_id != GR_ID_NONE)
        GrIdUnregister(this);
}

u32 GrIdRegister(u32 type, GrIdObject* object) {
    ASSERT(object != nullptr);
    ASSERT(object->m_id == GR_ID_NONE);
    IdTable& t = Table(type);
    u32 id;
    if (t.free.Count()) {
        // The number freed last is handed out first, so an id can soon name a different object of
        // the same type.
        id = t.free.Pop();
        t.objects[id] = object;
    } else {
        id = t.objects.Push(object) - 1;
    }
    object->m_id = id;
    object->m_type = type;
    return id;
}

void GrIdUnregister(GrIdObject* object) {
    ASSERT(object->m_id != GR_ID_NONE);
    ASSERT(object->m_type < GR_ID_TYPE_COUNT);
    u32 type = object->m_type, id = object->m_id;
    // Must come before the number goes on the free list, so that devices are told to drop it
    // before a new object can take it.
    GrIdRelease(type, id);
    IdTable& t = Table(type);
    ASSERT(id < t.objects.Count());
    ASSERT(t.objects[id] != nullptr);
    t.objects[id] = nullptr;
    t.free.Push(id);
    // Both fields go back together; the destructor asserts that they agree and uses m_id to avoid
    // unregistering twice.
    object->m_id = GR_ID_NONE;
    object->m_type = GR_ID_TYPE_COUNT;
}

// Number 0 answers null, while a freed number is logged and asserted. GrIdLookupLive refuses 0 as
// well, and GrIdLookupIfLive answers null for a freed slot.
GrIdObject* GrIdLookup(u32 type, u32 number) {
    IdTable& t = Table(type);
    ASSERT(number < t.objects.Count());
    if (number == 0)
        return nullptr;
    GrIdObject* object = t.objects[number];
    if (!object) {
        LogPrintfA(2, "Dereferenced id object of type %u is null.\n", type);
        ASSERT(object != nullptr);
    }
    ASSERT(object->IdType() == type);
    return object;
}

GrIdObject* GrIdLookupLive(u32 type, u32 number) {
    GrIdObject* object = GrIdLookup(type, number);
    ASSERT(object != nullptr);
    return object;
}

GrIdObject* GrIdLookupIfLive(u32 type, u32 number) {
    IdTable& t = Table(type);
    ASSERT(number < t.objects.Count());
    GrIdObject* object = t.objects[number];
    ASSERT(!object || object->IdType() == type);
    return object;
}

// Counts slot 0 and freed slots, so it is a limit for walking the numbers, not the number of live
// objects.
u32 GrIdTableLength(u32 type) {
    return Table(type).objects.Count();
}

void GrIdSetHandleResolver(u32 type, GrIdHandleResolver resolver) {
    ASSERT(type < GR_ID_TYPE_COUNT);
    s_resolvers[type] = resolver;
}

GrIdObject* GrIdFromHandle(u32 type, HandleRecord* handle) {
    static const u32 keys[GR_ID_TYPE_COUNT] = {
        0, HandleKey("grdv"), HandleKey("grgm"), 0, HandleKey("grgm"), 0,
        HandleKey("grmd"), HandleKey("grpg"), 0, HandleKey("grmp"), HandleKey("grmp"),
        HandleKey("grtx")};
    ASSERT(type < GR_ID_TYPE_COUNT);
    RefObject* raw = HandleLookup(handle, keys[type]);
    ASSERT(raw != nullptr);
    // Without a resolver the handle's object must itself be the id object, as it is simply cast.
    GrIdObject* object = s_resolvers[type] ? s_resolvers[type](raw) : static_cast<GrIdObject*>(raw);
    ASSERT(object != nullptr);
    // Some types share a handle key, such as 2 and 4, so the key alone does not prove the type.
    if (object->IdType() != type) {
        LogPrintfA(2, "Unexpected type on id object.  Expected %u, got %u.\n", type,
                   object->IdType());
        ASSERT(object->IdType() == type);
    }
    return object;
}

void GrIdMarkUsed(u32 device, u32 type, u32 id) {
    ASSERT(type < GR_ID_TYPE_COUNT);
    GrIdLookupLive(GR_ID_DEVICE, device);
    TArray<u32>& bits = EnsureSets(device).bits[type];
    CoverBit(bits, id);
    bits[id / 32] |= 1u << (id % 32);
    s_used[type] = 1;
}

void GrIdRelease(u32 type, u32 id) {
    ASSERT(type < GR_ID_TYPE_COUNT);
    if (!s_used[type])
        return;
    // Runs from the highest device down to 1: a length of 4 visits 3, 2 and 1. Entry 0 is skipped
    // because number 0 names nothing.
    for (u32 d = s_devices.Count(); d-- > 1;) {
        DeviceSets* sets = FindSets(d);
        if (!sets || !TestBit(sets->bits[type], id))
            continue;
        // Cleared so that a later object with this number does not count as known to the device
        // until it is marked again.
        sets->bits[type][id / 32] &= ~(1u << (id % 32));
        auto* cmd = static_cast<GrDdiCmdReleaseId*>(
            GrDeviceAllocCommand(d, 0, sizeof(GrDdiCmdReleaseId)));
        cmd->h.opcode = GR_DDI_RELEASE_ID;
        cmd->type = type;
        cmd->id = id;
    }
}

void GrIdWantTextures(u32 device, u32 count, const u32* ids, u32 mask, float priority) {
    ASSERT(priority >= 0);
    DeviceSets& sets = EnsureSets(device);
    for (u32 i = 0; i < count; ++i) {
        u32 id = ids[i];
        if (id == GR_ID_NONE)
            continue;
        // Bit i of mask selects ids[i], so mask 5 with three ids takes the first and third. With
        // 32 or more ids the mask is ignored, which also keeps the shift in range.
        if (count < 32 && !(mask >> i & 1))
            continue;
        CoverBit(sets.wanted, id);
        u32& word = sets.wanted[id / 32];
        u32 bit = 1u << (id % 32);
        // Counts an id once however often it is asked for.
        if (!(word & bit)) {
            word |= bit;
            ++sets.wantedCount;
        }
    }
}

void GrIdSendTextureList(u32 device) {
    DeviceSets* sets = FindSets(device);
    if (!sets || sets->wanted.Count() == 0)
        return;
    // The command carries the bit set itself, so count is in words, not textures: three words
    // cover ids up to 95 and take 12 bytes.
    u32 n = sets->wanted.Count();
    auto* cmd = static_cast<GrDdiCmdWanted*>(
        GrDeviceAllocCommand(device, 1, sizeof(GrDdiCmdWanted) + 4 * n));
    cmd->h.opcode = GR_DDI_WANTED_TEXTURES;
    cmd->count = n;
    MemCopy(cmd + 1, sets->wanted.Ptr(), 4 * n);
}

void GrIdClearTextureList(u32 device) {
    DeviceSets* sets = FindSets(device);
    if (!sets)
        return;
    // Keeps the length, so the next send still goes out, with all bits clear, and tells the device
    // that nothing is wanted.
    for (u32& w : sets->wanted)
        w = 0;
    sets->wantedCount = 0;
}

void GrIdTextureChanged(u32 id, const u32 region[4]) {
    if (!s_used[GR_ID_TEXTURE])
        return;
    for (u32 d = s_devices.Count(); d-- > 1;) {
        DeviceSets* sets = FindSets(d);
        if (!sets || !TestBit(sets->bits[GR_ID_TEXTURE], id))
            continue;
        auto* cmd = static_cast<GrDdiCmdTextureRegion*>(
            GrDeviceAllocCommand(d, 1, sizeof(GrDdiCmdTextureRegion)));
        cmd->h.opcode = GR_DDI_TEXTURE_REGION;
        cmd->textureId = id;
        for (u32 i = 0; i < 4; ++i)
            cmd->region[i] = region[i];
    }
}

// Sends no release commands; it only forgets the marks, so a later device with this number starts
// with none.
void GrIdDeviceFree(u32 device) {
    DeviceSets* sets = FindSets(device);
    if (!sets)
        return;
    for (auto& b : sets->bits)
        b.Free();
    sets->wanted.Free();
    sets->wantedCount = 0;
}

bool GrIdDeviceHas(u32 device, u32 type, u32 id) {
    DeviceSets* sets = FindSets(device);
    return sets && type < GR_ID_TYPE_COUNT && TestBit(sets->bits[type], id);
}

// Every object must be unregistered first. Emptying the tables makes Table set up slot 0 again on
// the next use; the handle resolvers stay in place.
void GrIdTestReset() {
    for (auto& t : s_tables) {
        for (GrIdObject* o : t.objects)
            ASSERT(o == nullptr);
        t.objects.Free();
        t.free.Free();
    }
    s_devices.Free();
    for (u32& u : s_used)
        u = 0;
}
