/*
 * Turns a draw's feature key into a Direct3D 8 vertex shader and keeps the shader constants on the
 * device up to date. Binding looks the key up in a per-device cache, creates the shader on a miss
 * and sets it if it is not already current. Constant setters only write a slot array; the flush
 * then maps the bound shader's slots to registers and sends what differs from the register copies.
 * So a bind must succeed before a flush. Cache, slots and register copies live in one state object
 * per device, made on first use.
 */
#include "Engine/Dx8/DxShadObj.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "Base/rtl/Assert.h"
#include "Base/rtl/HashBytes.h"
#include "Base/rtl/Log.h"
#include "Engine/Dx8/DxDevice.h"
#include "Engine/Dx8/DxShadProg.h"

namespace {

// Longest run of registers sent in one call; it also sizes the flush's stack buffer.
constexpr u32 kRunMax = 15;
constexpr u32 kProgramDualLight = 0x800, kProgramFarPlane = 0x8000, kProgramShaders = 0x10000000;
constexpr u32 kVertexProgramType = 10;

PlatGfxResult DriverCreate(DxDevice* dev, const u32* declaration, const u32* tokens, u32* handle) {
    return dev->device->CreateVertexShader(declaration, tokens, handle, 0);
}
// Without a device there is nothing to delete, so cached objects can still be freed after the
// device is gone.
PlatGfxResult DriverDestroy(DxDevice* dev, u32 handle) {
    if (!dev->device)
        return PLATGFX_OK;
    return dev->device->DeleteVertexShader(handle);
}
PlatGfxResult DriverSet(DxDevice* dev, u32 handle) {
    return dev->device->SetVertexShader(handle);
}
PlatGfxResult DriverVsConsts(DxDevice* dev, u32 reg, const float* values, u32 count) {
    return dev->device->SetVertexShaderConstant(reg, values, count);
}
PlatGfxResult DriverPsConst(DxDevice* dev, u32 reg, const float* value) {
    return dev->device->SetPixelShaderConstant(reg, value, 1);
}

// One table for all devices; the vertex shader and constant calls below go through it, while pixel
// shaders are deleted on the device directly.
DxShadDriver s_driver{&DriverCreate, &DriverDestroy, &DriverSet, &DriverVsConsts, &DriverPsConst};

// Grows the array with zeros up to the slot. Growth may move the storage, so the reference must
// not be kept across another call.
DxVec4& Slot(DxShadState& s, u32 slot) {
    if (slot >= s.slots.size())
        s.slots.resize(slot + 1, DxVec4{0, 0, 0, 0});
    return s.slots[slot];
}

// Hashing raw bytes works because the key is 21 four-byte fields with no padding. A new field must
// keep it that way, or equal keys could hash and compare as different.
u32 KeyHash(const DxShaderKey& key) {
    u32 h = HASH_BYTES_SEED;
    HashBytes(&h, &key, sizeof key);
    return h;
}

bool SameKey(const DxShaderKey& a, const DxShaderKey& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Removes the object from its bucket and drops the bucket once empty, which invalidates iterators
// to it. Callers must not be walking the table or the bucket.
void Unlink(std::unordered_map<u32, std::vector<DxShaderObject*>>& table, u32 hash, DxShaderObject* o) {
    auto it = table.find(hash);
    if (it == table.end())
        return;
    auto& v = it->second;
    v.erase(std::remove(v.begin(), v.end(), o), v.end());
    if (v.empty())
        table.erase(it);
}

void FreeObject(DxDevice* dev, DxShadState& s, DxShaderObject* o) {
    if (o->handle)
        s_driver.destroy(dev, o->handle);
    // The driver may hand the same handle value out again; a stale one here would make the next
    // bind skip setting the new shader.
    if (s.currentHandle == o->handle && o->handle)
        s.currentHandle = 0;
    // The tables hold plain pointers, so both must let go of the object before it is deleted. Only
    // keys with a material program are in the second table.
    Unlink(s.byKey, o->hash, o);
    if (o->key.vertexShader != -1)
        Unlink(s.byWord, HashDword(u32(o->key.vertexShader)), o);
    if (s.last == o)
        s.last = nullptr;
    if (s.current == o)
        s.current = nullptr;
    delete o;
}

// Builds the object's shader, dropping lights while the driver refuses.
void Create(DxDevice* dev, DxShaderObject* o, u32 programPresent) {
    const u32 caps = dev->adapter.capsFlags;
    const std::vector<u32> decl = DxShadDeclaration(o->key.fvf, caps);
    // Lights are dropped from this copy only. The object keeps the key that was asked for, so the
    // next lookup finds the reduced shader instead of trying again.
    DxShaderKey work = o->key;
    std::vector<u32> tokens;
    PlatGfxResult hr = PLATGFX_OK;
    for (;;) {
        o->handle = 0;
        if (!DxShadAsmGenerate(caps, work, programPresent, &tokens, &o->consts, &o->flags))
            return;  // a refused material program: logged, the pass is not drawn
        hr = s_driver.create(dev, decl.data(), tokens.data(), &o->handle);
        if (!PlatGfxFailed(hr))
            return;
        o->handle = 0;
        o->consts.clear();
        // Point lights go first, then directional lights down to one. With 3 directional and 2
        // point lights the tries are 3+2, 3+1, 3+0, 2+0 and 1+0, and then it gives up with handle
        // 0 and no constants.
        if (work.pointLights)
            --work.pointLights;
        else if (work.dirLights >= 2)
            --work.dirLights;
        else
            break;
    }
    LogPrintfA(2, "Error creating shader: 0x%x fvf, %u dir lights, %u point lights, haze mode: %u, dual light: %s, "
                  "skinned: %s\n",
               work.fvf, work.dirLights, work.pointLights, work.fogMode, work.dualLight ? "true" : "false",
               (work.fvf & DX_FVF_POSITION_MASK) == DX_FVF_XYZB1 ? "true" : "false");
    std::string pairs;
    char buf[40];
    for (u32 k = 0; k < 7; ++k) {
        std::snprintf(buf, sizeof buf, "[0x%x 0x%x] ", work.texCoords[k], work.texTransforms[k]);
        pairs += buf;
    }
    LogPrintfA(2, "%s\n", pairs.c_str());
    DX_CHECK(hr);
}

// Fog and haze live in the constant array, where the shaders' flush finds
// them, and go to their registers at once; the register copy follows so the
// flush does not take a stale value for the device's.
void FogConstant(DxDevice* dev, u32 reg, const float value[4]) {
    // The same number serves as slot and as register here, so it must be below the size of the
    // register copy.
    DxShadSetConst(dev, reg, value);
    DxShadState& s = DxShadOf(dev);
    std::memcpy(s.vsRegs[reg].data(), value, 16);
    s.vsKnown[reg] = true;
    DX_CHECK(s_driver.vsConsts(dev, reg, value, 1));
}

}  // namespace

// The reference is writable: replacing an entry redirects that call for every device.
DxShadDriver& DxShadDriverOf() {
    return s_driver;
}

DxShadState& DxShadOf(DxDevice* dev) {
    if (!dev->shad) {
        // The pointer must be stored before the reset, which calls back into this function and
        // would otherwise recurse without end.
        dev->shad = new DxShadState();
        DxShadReset(dev);  // the fixed slots before anything reads them
    }
    return *dev->shad;
}

void DxShadDestroy(DxDevice* dev) {
    if (!dev->shad)
        return;
    // The release reads the state object, so it has to come before the delete.
    DxShadReleaseAll(dev);
    delete dev->shad;
    dev->shad = nullptr;
}

void DxShadReset(DxDevice* dev) {
    DxShadState& s = DxShadOf(dev);
    DxShadForgetStates(dev);
    s.slots.assign(DX_CONST_SLOTS, DxVec4{0, 0, 0, 0});
    // The same capability bit picks the type of input register 2 in DxShadDeclaration; the two
    // choices must stay in step.
    const float f = (dev->adapter.capsFlags & DX_CAPS_UBYTE4) ? 3.0f : 768.0f;
    s.slots[70] = {1, 1, 1, 1};
    s.slots[71] = {0, 0.5f, 1, 2};
    s.slots[72] = {0.5f, 0.5f, 0.5f, 0.5f};
    s.slots[73] = {1, 1, 1, 1};
    s.slots[74] = {f, f, f, f};
}

// Changes the array only; the device sees the value at the next flush whose shader lists this
// slot.
void DxShadSetConst(DxDevice* dev, u32 slot, const float value[4]) {
    std::memcpy(Slot(DxShadOf(dev), slot).data(), value, 16);
}

void DxShadSetConst3(DxDevice* dev, u32 slot, const float rows[12]) {
    for (u32 r = 0; r < 3; ++r)
        DxShadSetConst(dev, slot + r, rows + 4 * r);
}

void DxShadSetConst4(DxDevice* dev, u32 slot, const float rows[16]) {
    for (u32 r = 0; r < 4; ++r)
        DxShadSetConst(dev, slot + r, rows + 4 * r);
}

// Folds inputs that cannot matter into fixed values, so that draws differing only in those share
// one shader. Without normals, for example, the light counts and the dual light flag become 0.
DxShaderKey DxShadMakeKey(const DxShadKeyInput& in) {
    DxShaderKey k{};
    const bool normals = in.fvf & DX_FVF_NORMAL;
    k.dualLight = normals && (in.programFlags & kProgramDualLight) ? 1 : 0;
    k.fvf = in.fvf;
    k.fogMode = (!in.programPresent || !in.fogOn) ? 2 : in.hazeOn ? 1 : 0;
    k.dirLights = normals ? in.dirLights : 0;
    k.pointLights = normals ? in.pointLights : 0;
    k.farPlane = (in.programFlags & kProgramFarPlane) ? 1 : 0;
    // One less than the stage count, and 0 for no stages, so the subtraction cannot wrap. With 3
    // stages, entries 0 and 1 come from the input, and entries 2 to 6 get their own index and no
    // transform.
    const u32 textured = in.stages ? in.stages - 1 : 0;
    for (u32 i = 0; i < 7; ++i) {
        k.texCoords[i] = i < textured ? in.texCoords[i] : i;
        k.texTransforms[i] = i < textured ? in.texTransforms[i] : 0;
    }
    k.vertexShader = in.vertexShader;
    return k;
}

// Builds the Direct3D 8 declaration for stream 0. Elements are read from the vertex in token
// order, so the pushes must follow the vertex layout. Format 0x112 (position, normal, one texture
// set) gives 0x20000000, 0x40020000, 0x40020003, 0x40010007 and the end token.
std::vector<u32> DxShadDeclaration(u32 fvf, u32 caps) {
    std::vector<u32> d = {0x20000000u, 0x40020000u};
    const u32 position = fvf & DX_FVF_POSITION_MASK;
    ASSERT_MSG(position == DX_FVF_XYZ || position == DX_FVF_XYZB1, "vertex format without a usable position");
    // The extra four bytes after the position go to register 2, as UBYTE4 where the device has it
    // and as D3DCOLOR otherwise.
    if (position == DX_FVF_XYZB1)
        d.push_back((caps & DX_CAPS_UBYTE4) ? 0x40050002u : 0x40040002u);
    if (fvf & DX_FVF_NORMAL)
        d.push_back(0x40020003u);
    if (fvf & DX_FVF_DIFFUSE)
        d.push_back(0x40040005u);
    const u32 sets = fvf >> DX_FVF_TEXCOUNT_SHIFT & 0xF;
    // Each set is two floats, in registers from 7 up.
    for (u32 i = 0; i < sets; ++i)
        d.push_back(0x40010007u + i);
    d.push_back(0xFFFFFFFFu);
    return d;
}

bool DxShadBindVertexShader(DxDevice* dev, const DxShadKeyInput& in, u32* flags) {
    return DxShadBindKey(dev, DxShadMakeKey(in), in.programPresent, flags);
}

// Returns false when the key has no usable shader; the flags are still written, but the previously
// bound shader stays current. The last key is tried first, as successive draws often repeat it.
bool DxShadBindKey(DxDevice* dev, const DxShaderKey& key, u32 programPresent, u32* flags) {
    DxShadState& s = DxShadOf(dev);
    DxShaderObject* o = nullptr;
    if (s.last && SameKey(s.last->key, key)) {
        o = s.last;
    } else {
        const u32 hash = KeyHash(key);
        auto it = s.byKey.find(hash);
        // Different keys can share a hash, so the full key decides.
        if (it != s.byKey.end())
            for (DxShaderObject* c : it->second)
                if (c->hash == hash && SameKey(c->key, key))
                    o = c;
        if (!o) {
            o = new DxShaderObject{{}, 0, 0, key, hash};
            Create(dev, o, programPresent);
            // Objects whose creation failed are cached too, so a bad key is not generated and
            // logged again on each draw.
            s.byKey[hash].push_back(o);
            if (key.vertexShader != -1) {
                s.byWord[HashDword(u32(key.vertexShader))].push_back(o);
                GrDdiCallback<GrCbMarkUsed>(&DxState8().callbacks, GR_CB_MARK_USED)(dev->index, kVertexProgramType,
                                                                                  u32(key.vertexShader));
            }
        }
    }
    s.last = o;
    *flags = o->flags;
    if (!o->handle)
        return false;
    s.current = o;
    if (o->handle != s.currentHandle) {
        DX_CHECK(s_driver.set(dev, o->handle));
        s.currentHandle = o->handle;
    }
    return true;
}

// Slots below 96 come from the array. Higher ones are material constants, looked up in the
// overrides, then in the engine's table, and zero if in neither. Slot 101 is id 5, floats 20 to 23
// of the table.
DxVec4 DxShadConstValue(DxDevice* dev, u32 slot, const DxShadOverride* overrides, u32 overrideCount) {
    DxShadState& s = DxShadOf(dev);
    if (slot < DX_CONST_MATERIAL) {
        ASSERT_MSG(slot < s.slots.size(), "constant slot never set");
        return s.slots[slot];
    }
    const u32 id = slot - DX_CONST_MATERIAL;
    const DxShadOverride* end = overrides + overrideCount;
    // The binary search needs the overrides sorted by ascending id.
    const DxShadOverride* it =
        std::lower_bound(overrides, end, id, [](const DxShadOverride& o, u32 v) { return o.id < v; });
    if (overrideCount && it != end && it->id == id)
        return {it->value[0], it->value[1], it->value[2], it->value[3]};
    u32 count = 0;
    const float* table = nullptr;
    GrDdiCallback<GrCbGetShaderConsts>(&DxState8().callbacks, GR_CB_GET_SHADER_CONSTS)(dev->index, &count, &table);
    if (table && id < count)
        return {table[4 * id], table[4 * id + 1], table[4 * id + 2], table[4 * id + 3]};
    return {0, 0, 0, 0};
}

// Sends the bound shader's constants in runs of consecutive registers. A list with registers 4, 5,
// 6, 10 makes two runs, 4 to 6 and 10 alone; 16 in a row split into 15 and 1.
void DxShadFlushVertexConsts(DxDevice* dev, const DxShadOverride* overrides, u32 overrideCount) {
    DxShadState& s = DxShadOf(dev);
    ASSERT_MSG(s.current, "constants flushed without a vertex shader");
    const DxConstList& list = s.current->consts;
    float run[4 * kRunMax];
    for (size_t i = 0; i < list.size();) {
        const u32 first = list[i].reg;
        u32 n = 0;
        // The first entry always matches, so each pass of the outer loop consumes at least one
        // entry and the loop ends.
        while (i < list.size() && n < kRunMax && list[i].reg == first + n) {
            ASSERT_MSG(list[i].reg < DX_CONST_SLOTS, "constant register out of range");
            const DxVec4 v = DxShadConstValue(dev, list[i].slot, overrides, overrideCount);
            std::memcpy(run + 4 * n, v.data(), 16);
            ++n;
            ++i;
        }
        // The device keeps what it was sent: an unchanged run is not sent again.
        bool changed = false;
        // One changed or unknown register is enough to send the whole run.
        for (u32 k = 0; k < n; ++k)
            changed |= !s.vsKnown[first + k] || std::memcmp(s.vsRegs[first + k].data(), run + 4 * k, 16) != 0;
        if (!changed)
            continue;
        for (u32 k = 0; k < n; ++k) {
            std::memcpy(s.vsRegs[first + k].data(), run + 4 * k, 16);
            s.vsKnown[first + k] = true;
        }
        DX_CHECK(s_driver.vsConsts(dev, first, run, n));
    }
}

void DxShadSetMaterialPsConsts(DxDevice* dev, u32 programFlags, const DxConstList* consts,
                               const DxShadOverride* overrides, u32 overrideCount) {
    if (!(programFlags & kProgramShaders) || !consts)
        return;
    DxShadState& s = DxShadOf(dev);
    for (const DxConstPair& p : *consts) {
        // Pixel shaders 1.x have eight constant registers, 0 to 7.
        ASSERT_MSG(p.reg <= 7, "pixel constant register out of range");
        const DxVec4 v = DxShadConstValue(dev, p.slot, overrides, overrideCount);
        // Unlike the vertex flush, each register is compared and sent on its own.
        if (s.psKnown[p.reg] && s.psRegs[p.reg] == v)
            continue;
        s.psRegs[p.reg] = v;
        s.psKnown[p.reg] = true;
        DX_CHECK(s_driver.psConst(dev, p.reg, v.data()));
    }
}

void DxShadReleaseVertexShaders(DxDevice* dev, u32 id) {
    DxShadState& s = DxShadOf(dev);
    auto it = s.byWord.find(HashDword(id));
    if (it == s.byWord.end())
        return;
    std::vector<DxShaderObject*> doomed;
    // The bucket is keyed by hash and may hold other ids, hence the test. Matches are collected
    // first because FreeObject edits this vector and may erase the bucket.
    for (DxShaderObject* o : it->second)
        if (o->key.vertexShader == i32(id))
            doomed.push_back(o);
    for (DxShaderObject* o : doomed)
        FreeObject(dev, s, o);
}

// Empties the cache and forgets the register contents, so the next flush sends everything again.
// The constant slots keep their values. Without a device only the bookkeeping is dropped.
void DxShadReleaseAll(DxDevice* dev) {
    if (!dev->shad)
        return;
    DxShadState& s = *dev->shad;
    if (dev->device) {
        // The pixel shader is unbound before the handles are deleted, so none is deleted while
        // set.
        if (s.pixelShader)
            DX_CHECK(dev->device->SetPixelShader(0));
        for (DxShadPixelShader& ps : s.pixelShaders)
            if (ps.handle)
                DX_CHECK(dev->device->DeletePixelShader(ps.handle));
    }
    s.pixelShaders.clear();
    s.pixelShader = 0;
    // Copied out first, since FreeObject removes entries from the table being walked.
    std::vector<DxShaderObject*> all;
    for (auto& [hash, v] : s.byKey)
        all.insert(all.end(), v.begin(), v.end());
    for (DxShaderObject* o : all)
        FreeObject(dev, s, o);
    s.byKey.clear();
    s.byWord.clear();
    std::fill(std::begin(s.vsKnown), std::end(s.vsKnown), false);
    std::fill(std::begin(s.psKnown), std::end(s.psKnown), false);
    s.last = s.current = nullptr;
    s.currentHandle = 0;
}

// Fog code that goes through this setter then keeps the slot array and register copies in step
// with the device.
void DxShadInstallFogSetter() {
    DxVsConstantSetter() = &FogConstant;
}
