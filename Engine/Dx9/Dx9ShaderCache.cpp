/*
 * Deduplicates shader blobs by content, hands out device shader objects made from them, and builds
 * vertex shaders from a key when no blob is given. Adding a blob yields an index into a registry,
 * and the shader getters take that index, so it must still hold a reference. A vertex shader made
 * from a blob is filed both in the key table and on its blob, and goes away with the blob's last
 * reference; generated ones stay until the cache is destroyed. A device refusal is remembered as a
 * null shader, so creation is tried once per entry.
 */
#include "Engine/Dx9/Dx9ShaderCache.h"

#include <cstddef>
#include <cstring>
#include <string>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/HashBytes.h"
#include "Base/rtl/Log.h"
#include "Engine/Dx9/Dx9Device.h"
#include "Engine/Dx9/Dx9ShaderGen.h"

namespace {

// Read only on a miss for a generated shader, so changing it leaves shaders already in the table
// as they are.
Dx9ShaderGenerateFn s_generate = nullptr;

struct VsEntry;

// Holds its own copies of the tokens, registers and names, so the caller's material data need not
// outlive the registration.
struct BlobEntry {
    std::vector<u32> tokens;
    std::vector<u32> registers;
    std::vector<std::string> names;
    u32 index = 0;
    // Add calls not yet matched by a release; the entry is deleted when this reaches zero.
    u32 refs = 0;
    bool pixel = false;
    HashNode node;
    // Pixel blobs: made on first use.
    bool made = false;
    Dx9ConstMap map;
    // Stays null for vertex blobs, whose shaders belong to their VsEntry objects.
    PlatGfxPixelShader* shader = nullptr;
    // Vertex blobs: the vertex-shader entries made from them.
    std::vector<VsEntry*> vertexEntries;
};

// Keyed by what was asked for, not by the simplified lighting that may have been built. A null
// shader records a failed creation.
struct VsEntry {
    Dx9VsKey key;
    Dx9ConstMap map;
    PlatGfxVertexShader* shader = nullptr;
    HashNode node;
};

// XOR ignores the order of the words, so keys with the same words in another order collide;
// SameKey tells them apart.
u32 KeyHash(const Dx9VsKey& k) {
    u32 h = k.lighting ^ k.format ^ static_cast<u32>(k.blob);
    for (u32 i = 0; i < k.count; ++i)
        h ^= k.words[i];
    return h;
}

bool SameKey(const Dx9VsKey& a, const Dx9VsKey& b) {
    return a.lighting == b.lighting && a.format == b.format && a.blob == b.blob && a.count == b.count &&
           std::memcmp(a.words, b.words, sizeof(u32) * a.count) == 0;
}

// Names are joined without terminators, so "ab","c" and "a","bc" hash alike. SameBlob compares
// them one by one and settles such collisions.
u32 BlobHash(const Dx9BlobView& b) {
    std::vector<u8> bytes;
    auto put = [&bytes](const void* p, size_t n) {
        const u8* c = static_cast<const u8*>(p);
        bytes.insert(bytes.end(), c, c + n);
    };
    put(b.tokens, sizeof(u32) * b.tokenCount);
    put(b.registers, sizeof(u32) * b.constCount);
    for (u32 i = 0; i < b.constCount; ++i)
        put(b.names[i], std::strlen(b.names[i]));
    u32 h = 0;
    HashBytes(&h, bytes.data(), static_cast<u32>(bytes.size()));
    return h;
}

bool SameBlob(const BlobEntry* e, const Dx9BlobView& b) {
    if (e->tokens.size() != b.tokenCount || e->registers.size() != b.constCount)
        return false;
    if (std::memcmp(e->tokens.data(), b.tokens, sizeof(u32) * b.tokenCount) != 0)
        return false;
    // Without constants both pointers may be null, which memcmp does not allow even for zero
    // bytes.
    if (b.constCount && std::memcmp(e->registers.data(), b.registers, sizeof(u32) * b.constCount) != 0)
        return false;
    for (u32 i = 0; i < b.constCount; ++i)
        if (e->names[i] != b.names[i])
            return false;
    return true;
}

// The view borrows from the entry and from `names`; both must stay alive and unchanged while it is
// used.
Dx9BlobView ViewOf(const BlobEntry* e, std::vector<const char*>* names) {
    names->clear();
    for (const std::string& n : e->names)
        names->push_back(n.c_str());
    return Dx9BlobView{e->tokens.data(), static_cast<u32>(e->tokens.size()), e->registers.data(),
                       static_cast<u32>(e->registers.size()), names->data()};
}

}  // namespace

struct Dx9ShaderCache {
    Dx9Device* dev;
    std::vector<u32> tokens;  // the generator's output, capacity kept
    std::vector<u32> generatedMap;
    THash<VsEntry> vertexShaders{offsetof(VsEntry, node), 64};
    // Indexed by the numbers handed out; null where a number is free.
    std::vector<BlobEntry*> registry;
    std::vector<u32> freeIndexes;  // most recently freed last
    THash<BlobEntry> pixelBlobs{offsetof(BlobEntry, node), 64};
    THash<BlobEntry> vertexBlobs{offsetof(BlobEntry, node), 64};
};

void Dx9ShaderCacheSetGenerator(Dx9ShaderGenerateFn fn) {
    s_generate = fn;
}

Dx9ShaderCache* Dx9ShaderCacheCreate(Dx9Device* dev) {
    Dx9ShaderCache* c = new Dx9ShaderCache();
    c->dev = dev;
    c->tokens.reserve(64);
    return c;
}

namespace {

void DeleteVsEntry(Dx9ShaderCache* c, VsEntry* e) {
    c->vertexShaders.Remove(e);
    ComRelease(&e->shader);
    delete e;
}

// Leaves the registry alone: the release path clears the slot beforehand, and on destruction the
// registry goes with the cache.
void DestroyBlob(Dx9ShaderCache* c, BlobEntry* e) {
    ASSERT(e->refs == 0);
    ComRelease(&e->shader);
    (e->pixel ? c->pixelBlobs : c->vertexBlobs).Remove(e);
    delete e;
}

}  // namespace

void Dx9ShaderCacheDestroy(Dx9ShaderCache* c) {
    if (!c)
        return;
    // Vertex shaders go first. The blobs' vertexEntries then dangle, which is harmless because
    // DestroyBlob does not read them.
    while (VsEntry* e = c->vertexShaders.Head())
        DeleteVsEntry(c, e);
    for (THash<BlobEntry>* t : {&c->pixelBlobs, &c->vertexBlobs})
        while (BlobEntry* e = t->Head()) {
            // Outstanding references are dropped here to satisfy the assert in DestroyBlob.
            e->refs = 0;
            DestroyBlob(c, e);
        }
    delete c;
}

u32 Dx9ShaderCacheAddBlob(Dx9ShaderCache* c, const Dx9BlobView& b) {
    ASSERT(b.tokens && b.tokenCount);
    // The high half of a version token is 0xFFFF for pixel shaders and 0xFFFE for vertex shaders,
    // so 0xFFFE0101 falls below the limit.
    const bool pixel = b.tokens[0] >= 0xFFFF0000u;
    THash<BlobEntry>& table = pixel ? c->pixelBlobs : c->vertexBlobs;
    const u32 hash = BlobHash(b);
    BlobEntry* e = table.Find(hash, [&b](const BlobEntry* x) { return SameBlob(x, b); });
    if (!e) {
        e = new BlobEntry();
        e->tokens.assign(b.tokens, b.tokens + b.tokenCount);
        e->registers.assign(b.registers, b.registers + b.constCount);
        for (u32 i = 0; i < b.constCount; ++i)
            e->names.emplace_back(b.names[i]);
        e->pixel = pixel;
        // Reusing freed numbers keeps the registry from growing as materials come and go.
        if (!c->freeIndexes.empty()) {
            e->index = c->freeIndexes.back();
            c->freeIndexes.pop_back();
            c->registry[e->index] = e;
        } else {
            e->index = static_cast<u32>(c->registry.size());
            c->registry.push_back(e);
        }
        table.Add(e, hash);
    }
    ++e->refs;
    return e->index;
}

void Dx9ShaderCacheReleaseBlob(Dx9ShaderCache* c, u32 index) {
    ASSERT(index < c->registry.size() && c->registry[index]);
    BlobEntry* e = c->registry[index];
    // Last reference: the index becomes free, and everything keyed by it has to go before another
    // blob can take the number.
    if (e->refs == 1) {
        c->registry[index] = nullptr;
        c->freeIndexes.push_back(index);
        // A key holds the blob only as an index. If these entries stayed, the next blob given this
        // index would find the old blob's shader.
        for (VsEntry* v : e->vertexEntries)
            DeleteVsEntry(c, v);
        e->vertexEntries.clear();
    }
    if (--e->refs == 0)
        DestroyBlob(c, e);
}

u32 Dx9ShaderCacheBlobRefs(const Dx9ShaderCache* c, u32 index) {
    return index < c->registry.size() && c->registry[index] ? c->registry[index]->refs : 0;
}

PlatGfxPixelShader* Dx9ShaderCacheGetPixelShader(Dx9ShaderCache* c, u32 index, const Dx9ConstMap** map) {
    ASSERT(index < c->registry.size() && c->registry[index]);
    BlobEntry* e = c->registry[index];
    ASSERT(e->index == index && e->pixel);
    if (!e->made) {
        // Set before the attempt, so a refused shader is not tried again; the map is filled either
        // way.
        e->made = true;
        c->dev->device->CreatePixelShader(e->tokens.data(), &e->shader);  // null on refusal
        std::vector<const char*> names;
        Dx9BuildConstMap(ViewOf(e, &names), &e->map);
    }
    *map = &e->map;
    return e->shader;
}

void Dx9SortConstPairs(u32* pairs, u32 count) {
    if (count < 2)
        return;
    auto swap = [pairs](u32 i, u32 j) {
        std::swap(pairs[2 * i], pairs[2 * j]);
        std::swap(pairs[2 * i + 1], pairs[2 * j + 1]);
    };
    // Ranges still to sort; the larger half is pushed so the stack stays
    // within log2(count) entries.
    struct Range {
        u32 lo, hi;  // inclusive
    };
    Range stack[64];
    u32 top = 0;
    stack[top++] = {0, count - 1};
    while (top) {
        Range r = stack[--top];
        while (r.lo < r.hi) {
            // The middle element becomes the pivot, which splits input that is already sorted
            // evenly instead of one element at a time.
            swap((r.lo + r.hi) / 2, r.hi);
            const u32 pivot = pairs[2 * r.hi];
            u32 store = r.lo;
            for (u32 i = r.lo; i < r.hi; ++i)
                if (pairs[2 * i] < pivot)
                    swap(i, store++);
            // The pivot is now in its final place and belongs to neither half.
            swap(store, r.hi);
            // The test on store avoids wrapping below zero; the left range is empty in that case
            // and goes unused.
            Range left{r.lo, store ? store - 1 : 0}, right{store + 1, r.hi};
            const bool leftEmpty = store == r.lo, rightEmpty = store >= r.hi;
            if (leftEmpty) {
                r = right;
                if (rightEmpty)
                    break;
                continue;
            }
            if (rightEmpty) {
                r = left;
                continue;
            }
            if (left.hi - left.lo > right.hi - right.lo) {
                stack[top++] = left;
                r = right;
            } else {
                stack[top++] = right;
                r = left;
            }
        }
    }
}

void Dx9BuildConstMap(const Dx9BlobView& b, Dx9ConstMap* out) {
    out->pairs.clear();
    auto reg = GrDdiCallback<GrCbMatConstRegister>(&Dx9State().callbacks, GR_CB_MAT_CONST_REGISTER);
    for (u32 i = 0; i < b.constCount; ++i) {
        // A name that is not built in is passed to the callback with its register count, and the
        // id it returns is offset past the built-in slots. A register word of 0x00030004 means
        // three registers from c4.
        u32 slot = Dx9FindConstSlot(b.names[i]);
        if (slot == kDx9ConstSlots)
            slot = kDx9ConstSlots + reg(b.names[i], b.registers[i] >> 16);
        out->pairs.push_back(slot);
        out->pairs.push_back(b.registers[i]);
    }
    Dx9SortConstPairs(out->pairs.data(), out->Count());
}

namespace {

// One step simpler: a point light fewer, else a directional one, else no
// lights and no fog. False when there is nothing left to drop.
bool Simplify(u32* w) {
    // Bits 3-5 count point lights, bits 0-2 directional ones, bits 6-7 hold the fog mode. Starting
    // from 0x10A the tries are 0x10A, 0x102, 0x101, 0x100 and 0x180, after which it gives up. Bits
    // from 8 up are kept throughout.
    if (*w & 0x38) {
        *w -= 0x8;
        return true;
    }
    if (*w & 0x7) {
        *w -= 0x1;
        return true;
    }
    if ((*w >> 6 & 3) == 2)
        return false;
    *w = (*w & ~0xFFu) | 0x80;
    return true;
}

}  // namespace

PlatGfxVertexShader* Dx9ShaderCacheGetVertexShader(Dx9ShaderCache* c, const Dx9ConstMap** map, i32 blob,
                                                   u32 lighting, u32 format, u32 count, const u32* words,
                                                   u32 boneCount) {
    // Clearing the unused fields gives each blob one key, whatever the caller passed along with
    // it.
    if (blob != -1)
        lighting = format = count = 0;
    ASSERT(count <= 7);
    Dx9VsKey key{lighting, format, blob, count, {}};
    if (count)
        std::memcpy(key.words, words, sizeof(u32) * count);
    const u32 hash = KeyHash(key);
    VsEntry* e = c->vertexShaders.Find(hash, [&key](const VsEntry* x) { return SameKey(x->key, key); });
    if (e) {
        *map = &e->map;
        return e->shader;
    }
    e = new VsEntry();
    e->key = key;
    // Filed before creation, so a failure is found by the next lookup and returns null without
    // another round of attempts.
    c->vertexShaders.Add(e, hash);
    PlatGfx9Device* d = c->dev->device;
    if (blob != -1) {
        ASSERT(static_cast<u32>(blob) < c->registry.size() && c->registry[blob]);
        BlobEntry* b = c->registry[blob];
        ASSERT(!b->pixel);
        // Lets the blob's last release find and delete this entry.
        b->vertexEntries.push_back(e);
        std::vector<const char*> names;
        Dx9BuildConstMap(ViewOf(b, &names), &e->map);
        DX9_CHECK(d->CreateVertexShader(b->tokens.data(), &e->shader));
    } else {
        Dx9ShaderGenerateFn generate = s_generate ? s_generate : &Dx9ShaderGenerate;
        // Only this copy is simplified. The key keeps the requested lighting, so the same request
        // finds the reduced shader directly.
        u32 w = lighting;
        for (;;) {
            // The buffers are shared by all generated shaders and still hold the previous attempt.
            c->tokens.clear();
            c->generatedMap.clear();
            if (generate(&c->tokens, &c->generatedMap, w, format, count, key.words, boneCount) &&
                !c->tokens.empty() && !PlatGfxFailed(d->CreateVertexShader(c->tokens.data(), &e->shader)) &&
                e->shader)
                break;
            e->shader = nullptr;
            LogPrintfA(2, "Failed to create vertex shader, reducing complexity.\n");
            if (!Simplify(&w))
                break;
        }
        // Copied only on success; after a failure the caller gets an empty map beside the null
        // shader.
        if (e->shader)
            e->map.pairs = c->generatedMap;
    }
    *map = &e->map;
    return e->shader;
}
