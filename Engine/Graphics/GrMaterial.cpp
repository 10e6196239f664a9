/*
 * Builds materials from textures plus a stage program, and answers the queries a draw makes on
 * them. Each creation route turns its texture handles into refs, finds the shared texture set and
 * program for them, and hands both references to GrMatRecordAccess::Find, which returns an
 * existing equal record or adds a new one. Records over file data start unresolved with a
 * provisional sort order; GrMaterialResolve later reads the data once, may swap the program, and
 * settles validity and sort order. The sharing tables hold no references, so the destructors take
 * their entries out.
 */
#include "Engine/Graphics/GrMaterial.h"

#include <cstddef>

#include "Base/rtl/Assert.h"
#include "Base/rtl/HashBytes.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/Str.h"
#include "Base/os/File.h"
#include "Engine/Graphics/GrMatFile.h"
#include "Engine/Graphics/GrStage.h"
#include "Engine/Graphics/GrTexInt.h"

namespace {

// HandleLookup is given the same key a handle was created under, so Wrap and GrMaterialFromHandle
// must keep using one constant.
constexpr u32 KEY_MATERIAL = HandleKey("grmt");
constexpr u32 KEY_TEXTURE = HandleKey("grtx");

// Raised where Find creates an object and lowered in its destructor, so a hit on a shared object
// leaves the counts alone.
u32 s_materials = 0;
u32 s_sets = 0;

// Set up on first use rather than at program start; a slot count of zero marks a table that still
// needs its node offset.
THash<GrMatShareEntry>& SetTable() {
    static THash<GrMatShareEntry> t;
    if (t.SlotCount() == 0)
        t.Initialize(offsetof(GrMatShareEntry, node), 8);
    return t;
}

}  // namespace

struct GrMatSetAccess {
    // The shared set of these refs, one reference for the caller.
    static GrMatTextureSet* Find(u32 count, CIGrTextureRef* const* refs) {
        // The key is the raw pointer values in order. The same textures in another order, or one
        // of them listed twice, therefore make a different set, while a count of 0 gives an empty
        // key that all empty sets share.
        TArray<u8> key;
        key.SetCount(count * u32(sizeof(CIGrTextureRef*)));
        if (count)
            MemCopy(key.Ptr(), refs, key.Count());
        u32 hash;
        HashBytes(&hash, key.Ptr(), key.Count());
        THash<GrMatShareEntry>& t = SetTable();
        // The hash only narrows the search; length and bytes are compared as well, so two sets
        // with colliding hashes stay apart.
        GrMatShareEntry* twin = t.Find(hash, [&](const GrMatShareEntry* e) {
            return e->key->Count() == key.Count() &&
                   !MemCompare(e->key->Ptr(), key.Ptr(), key.Count());
        });
        if (twin) {
            auto* found = static_cast<GrMatTextureSet*>(twin->owner);
            found->AddRef();
            return found;
        }
        auto* s = new GrMatTextureSet;
        s->AddRef();
        ++s_sets;
        for (u32 i = 0; i < count; ++i) {
            ASSERT(refs[i] != nullptr);
            // The set keeps each ref alive, which also keeps the key sound: while the set is in
            // the table, no new ref can appear at an address its key contains.
            refs[i]->AddRef();
            s->m_refs.Push(refs[i]);
            s->m_ids.Push(GrTextureRefGetId(refs[i]));
            // One bit per cube texture, wrapping after 32: a cube at index 3 sets 0x8, and one at
            // index 35 sets the same bit.
            if (refs[i]->data->GetKind() == GR_TEX_KIND_CUBE)
                s->m_kinds |= 1u << (i & 31);
        }
        // Records the copy count these ids belong to, so that Ids() can skip the re-read until the
        // count moves.
        s->m_stamp = GrTextureGetCopyCount();
        s->m_key.SetCount(key.Count());
        if (key.Count())
            MemCopy(s->m_key.Ptr(), key.Ptr(), key.Count());
        // The entry must point at the set's own copy of the key, since the local one is gone when
        // this function returns.
        s->m_share.key = &s->m_key;
        s->m_share.owner = s;
        t.Add(&s->m_share, hash);
        GrIdRegister(GR_ID_TEXTURE_SET, s);
        return s;
    }
};

// The entry leaves the table first, while m_key and the refs still exist; a later Find would
// otherwise compare against a dead key.
GrMatTextureSet::~GrMatTextureSet() {
    SetTable().Remove(&m_share);
    for (CIGrTextureRef* r : m_refs)
        r->Release();
    --s_sets;
}

// The copy count is global, so a switch of any texture makes each set re-read its ids once, at its
// next call. The returned pointer leads into m_ids, whose contents a later call may rewrite.
const u32* GrMatTextureSet::Ids() {
    u32 now = GrTextureGetCopyCount();
    if (now != m_stamp) {
        for (u32 i = m_refs.Count(); i-- > 0;)
            m_ids[i] = GrTextureRefGetId(m_refs[i]);
        m_stamp = now;
    }
    return m_ids.Ptr();
}

// A negative answer is not kept and the refs are tested again next time. After the first positive
// answer they are not looked at again, even if a ref is switched later.
bool GrMatTextureSet::Loaded() {
    if (m_ready)
        return true;
    for (CIGrTextureRef* r : m_refs)
        if (!r->data->IsCurrent())
            return false;
    m_ready = 1;
    return true;
}

// ---------------------------------------------------------------------------
// Material records.

struct GrMatRecordAccess {
    // Linked through GrMaterial::Link, whose owner field leads back to the record.
    static THash<GrMaterial::Link>& Table() {
        static THash<GrMaterial::Link> t;
        if (t.SlotCount() == 0)
            t.Initialize(offsetof(GrMaterial::Link, node), 8);
        return t;
    }

    // Takes the caller's references on set and program; one reference on
    // the shared record for the caller.
    static GrMaterial* Find(GrMatTextureSet* set, GrMatProgram* program, u32 flags,
                            u32 sortOrder) {
        // File records match whatever the sort order, because theirs is replaced from the file's
        // header when they resolve.
        const bool file = program->IsFromData();
        // Sort order stays out of the hash; built materials that differ only in it share a hash
        // value and are told apart by the comparison. Cutting the pointers to 32 bits is harmless
        // for the same reason.
        u32 hash = u32(reinterpret_cast<uintptr_t>(set)) ^ flags ^
                   u32(reinterpret_cast<uintptr_t>(program));
        GrMaterial::Link* link = Table().Find(hash, [&](const GrMaterial::Link* l) {
            const GrMaterial* m = l->owner;
            // Compares the m_key fields, not program and sortOrder, since GrMaterialResolve may
            // have changed those. A second request with the original inputs thus still finds the
            // resolved record.
            return m->set == set && m->m_keyProgram == program && m->m_keyFlags == flags &&
                   (file || m->m_keySort == sortOrder);
        });
        if (link) {
            GrMaterial* twin = link->owner;
            // The twin already holds its own references to this set and program, so the caller's
            // are surplus and dropping them cannot free either.
            set->Release();
            program->Release();
            twin->AddRef();
            return twin;
        }
        auto* m = new GrMaterial;
        m->AddRef();
        ++s_materials;
        m->set = set;
        m->program = program;
        // The record needs two references on the program, one for `program` and one for
        // m_keyProgram; the caller's covers the first. When a resolve releases `program`, the
        // second keeps the key's address from being reused by another program.
        program->AddRef();
        m->m_keyProgram = program;
        m->flags = m->m_keyFlags = flags;
        m->sortOrder = m->m_keySort = sortOrder;
        // Built programs have no file data to read, so their records count as resolved from the
        // start.
        m->resolved = file ? 0 : 1;
        m->m_hash = hash;
        m->m_kept = true;
        m->m_link.owner = m;
        Table().Add(&m->m_link, hash);
        return m;
    }
};

// Both program references are dropped, even when the two fields still name the same object.
GrMaterial::~GrMaterial() {
    if (m_kept)
        GrMatRecordAccess::Table().Remove(&m_link);
    set->Release();
    program->Release();
    m_keyProgram->Release();
    --s_materials;
}

namespace {

bool Translucent(const GrMatProgram* p) {
    return p->Flags() & GR_PROGRAM_TRANSLUCENT;
}

// Returns a nonzero order that suits the program. With 0 asked, the flag bits are tested from low
// to high, so 0x300000 gives 12, and without them the default is 11 or 2. An unsuitable request is
// logged and replaced by the default: asking for 5 gives 2 on an opaque material but stays 5 on a
// translucent one.
u32 SortOrderFor(u32 flags, const GrMatProgram* p, u32 asked) {
    ASSERT(asked <= 16);
    const bool translucent = Translucent(p);
    if (asked == 0) {
        if (flags & 0x100000)
            return 12;
        if (flags & 0x200000)
            return 13;
        if (flags & 0x400000)
            return 14;
        return translucent ? 11 : 2;
    }
    if (translucent) {
        if (asked >= 1 && asked <= 3) {
            LogPrintfA(2, "Sort order %u not valid for translucent material", asked);
            return 11;
        }
        return asked;
    }
    if ((asked >= 1 && asked <= 3) || (asked >= 12 && asked <= 14))
        return asked;
    LogPrintfA(2, "Sort order %u not valid for opaque material", asked);
    return 2;
}

// Clears bits 17 to 19 unless the program has mixed passes, so that materials differing only in
// those bits share a record. For example, 0xA0001 becomes 0x1.
u32 MaterialFlagsFor(u32 flags, const GrMatProgram* p) {
    if (!(p->Flags() & GR_PROGRAM_MIXED_PASSES))
        flags &= ~0xE0000u;
    return flags;
}

// Set and program references pass to the record.
GrMaterial* Build(GrMatTextureSet* set, GrMatProgram* program, u32 flags, u32 asked) {
    u32 sort = SortOrderFor(flags, program, asked);
    return GrMatRecordAccess::Find(set, program, MaterialFlagsFor(flags, program), sort);
}

// Consumes the caller's reference. The handle must hold its own by the time of the release, or a
// new record would be destroyed there.
HGrMaterial Wrap(GrMaterial* m) {
    ASSERT_MSG(PropIsInteractive(), "PropIsInteractive()");
    HGrMaterial h = HandleCreate(m, "HGrMaterial", KEY_MATERIAL, nullptr, nullptr);
    m->Release();
    return h;
}

// Takes no reference; the texture set adds its own when it is created. A null handle or one to
// another type stops at the asserts.
CIGrTextureRef* TextureRef(HGrTexture h) {
    ASSERT(h != nullptr);
    auto* ref = dynamic_cast<CIGrTextureRef*>(HandleLookup(h, KEY_TEXTURE));
    ASSERT(ref != nullptr);
    return ref;
}

GrMaterial* CreateFromRefs(u32 count, CIGrTextureRef* const* refs, const u32* ops,
                           const u32* stageFlags, const i32* coords, const i32* transforms,
                           u32 flags, u32 sortOrder) {
    ASSERT(count >= 1 && refs && ops && sortOrder <= 16);
    // An opaque replace hides every texture below it.
    u32 from = 0;
    // Searches from the top for the highest replace. With ops {3, 0, 5} it stops at index 1, so
    // texture 0 is dropped and two remain. Index 0 needs no test, as `from` is already 0.
    for (u32 i = count; i-- > 1;) {
        ASSERT(ops[i] < GR_MAT_OP_TEXTURE_OPS);
        if (ops[i] == 0) {
            from = i;
            break;
        }
    }
    u32 n = count - from;
    // The refs and each per-texture list move by the same offset, or the flags and coordinates
    // would belong to the wrong textures. Trimming before the lookups also lets materials that
    // differ only in hidden textures share one set.
    GrMatTextureSet* set = GrMatSetAccess::Find(n, refs + from);
    GrMatProgram* program =
        GrMatProgramFindOps(n, ops + from, stageFlags ? stageFlags + from : nullptr,
                            coords ? coords + from : nullptr,
                            transforms ? transforms + from : nullptr,
                            GrMatProgramFlagsFor(flags, sortOrder));
    return Build(set, program, flags, sortOrder);
}

// Takes over the caller's reference on `data`. Textures are not trimmed here, because the stages
// that use them are in the data and refer to the list as given.
GrMaterial* CreateFromFileData(GrMatData* data, u32 textureCount, const HGrTexture* textures,
                               u32 transformCount, const u32* transforms, u32 flags) {
    ASSERT(textureCount == 0 || textures != nullptr);
    ASSERT(textureCount < 0x10000);
    TArray<CIGrTextureRef*> refs;
    for (u32 i = 0; i < textureCount; ++i)
        refs.Push(TextureRef(textures[i]));
    GrMatTextureSet* set = GrMatSetAccess::Find(textureCount, refs.Ptr());
    GrMatProgram* program = GrMatProgramFindFile(data, transformCount, transforms,
                                                 GrMatFileFlagsToProgramFlags(flags));
    // Must follow the program lookup: the program is what keeps the data reachable for
    // GrMatProgramData from here on.
    data->Release();
    // Skips Build, as the final program flags are unknown until the data is read. The 2 is a
    // provisional, nonzero sort order that stays if the resolve fails early.
    return GrMatRecordAccess::Find(set, program, flags, 2);
}

}  // namespace

// Uses the order as asked, because SortOrderFor can correct it only once the program made with
// these flags exists.
u32 GrMatProgramFlagsFor(u32 materialFlags, u32 sortOrder) {
    return GrMatFlagsToProgramFlags(materialFlags) | (sortOrder == 1 ? 0x2000u : 0u);
}

HGrMaterial GrMaterialCreate(u32 count, const HGrTexture* textures, const u32* ops,
                             const u32* stageFlags, const i32* coords, const i32* transforms,
                             u32 flags, u32 sortOrder) {
    ASSERT(count >= 1 && count < 0x10000 && textures && ops);
    TArray<CIGrTextureRef*> refs;
    for (u32 i = 0; i < count; ++i)
        refs.Push(TextureRef(textures[i]));
    return Wrap(CreateFromRefs(count, refs.Ptr(), ops, stageFlags, coords, transforms, flags,
                               sortOrder));
}

GrMaterial* GrMaterialCreateFromTextures(u32 count, CIGrTextureRef* const* textures,
                                         const u32* ops, const u32* stageFlags,
                                         const i32* coords, const i32* transforms, u32 flags,
                                         u32 sortOrder) {
    ASSERT(count >= 1 && count < 0x10000);
    return CreateFromRefs(count, textures, ops, stageFlags, coords, transforms, flags, sortOrder);
}

HGrMaterial GrMaterialCreateEx(u32 passCount, const u32* passOps, const u32* passStageCounts,
                               u32 stageCount, const u32* operands, const HGrTexture* textures,
                               const u32* colorOps, const u32* alphaOps, const u32* stageFlags,
                               const i32* coords, const i32* transforms, u32 flags,
                               u32 sortOrder) {
    ASSERT(passCount >= 1 && passOps && passStageCounts && sortOrder <= 16);
    ASSERT(stageCount < 0x10000);
    ASSERT(stageCount == 0 || (operands && textures && colorOps && alphaOps));
    // Summed in 64 bits so that large counts cannot wrap round and match stageCount by accident.
    u64 total = 0;
    for (u32 p = 0; p < passCount; ++p)
        total += passStageCounts[p];
    ASSERT(total == stageCount);
    // Texture slots count the given textures in order; null entries are -1.
    TArray<CIGrTextureRef*> refs;
    // Textures {A, null, B} give slots {0, -1, 1} and refs {A, B}. A texture named by two stages
    // gets two slots.
    TArray<i32> slots;
    for (u32 i = 0; i < stageCount; ++i) {
        ASSERT(colorOps[i] < GR_MAT_OP_COUNT && alphaOps[i] < GR_MAT_OP_COUNT);
        if (textures[i]) {
            slots.Push(i32(refs.Count()));
            refs.Push(TextureRef(textures[i]));
        } else {
            slots.Push(-1);
        }
    }
    GrMatTextureSet* set = GrMatSetAccess::Find(refs.Count(), refs.Ptr());
    GrMatProgram* program = GrMatProgramFindExplicit(
        passCount, passOps, passStageCounts, operands, slots.Ptr(), colorOps, alphaOps,
        stageFlags, coords, transforms, GrMatProgramFlagsFor(flags, sortOrder));
    return Wrap(Build(set, program, flags, sortOrder));
}

HGrMaterial GrMaterialCreateFromPrograms(u32 passCount, const HGrMaterialProgram* programs,
                                         const HGrMaterialProgram* seconds,
                                         const u32* textureCounts, const HGrTexture* textures,
                                         const u32* stageFlags, const i32* coords,
                                         const i32* transforms, const u32* blendOps, u32 flags,
                                         u32 sortOrder) {
    ASSERT(passCount >= 1 && passCount < 0x10000 && programs && textureCounts && blendOps);
    ASSERT(sortOrder <= 16);
    TArray<GrMatShaderProgram*> first, second;
    u64 total = 0;
    for (u32 p = 0; p < passCount; ++p) {
        ASSERT(blendOps[p] < GR_MAT_OP_COUNT);
        first.Push(GrMatShaderProgramFromHandle(programs[p]));
        // A missing second program is stored as null, which keeps both lists indexed by pass.
        second.Push(seconds && seconds[p] ? GrMatShaderProgramFromHandle(seconds[p]) : nullptr);
        total += textureCounts[p];
    }
    ASSERT(total < 0x10000 && (total == 0 || textures));
    TArray<CIGrTextureRef*> refs;
    for (u32 i = 0; i < u32(total); ++i)
        refs.Push(TextureRef(textures[i]));
    GrMatTextureSet* set = GrMatSetAccess::Find(refs.Count(), refs.Ptr());
    GrMatProgram* program = GrMatProgramFindPasses(
        passCount, first.Ptr(), seconds ? second.Ptr() : nullptr, textureCounts, blendOps,
        stageFlags, coords, transforms, GrMatProgramFlagsFor(flags, sortOrder));
    return Wrap(Build(set, program, flags, sortOrder));
}

// The bytes are at hand, so the record is resolved before the handle is made. If an equal record
// was already resolved, that call returns at once.
HGrMaterial GrMaterialCreateFromData(u32 size, const void* bytes, u32 textureCount,
                                     const HGrTexture* textures, u32 transformCount,
                                     const u32* transforms, u32 flags) {
    ASSERT(size == 0 || bytes != nullptr);
    GrMatData* data = GrMatDataFromImage(size, bytes);
    GrMaterial* m =
        CreateFromFileData(data, textureCount, textures, transformCount, transforms, flags);
    GrMaterialResolve(m);
    return Wrap(m);
}

// Leaves the record unresolved, so creation does not force the load; the first query that resolves
// pays for it.
HGrMaterial GrMaterialCreateFromFile(const char16_t* name, u32 textureCount,
                                     const HGrTexture* textures, u32 transformCount,
                                     const u32* transforms, u32 flags) {
    ASSERT(name != nullptr);
    GrMatData* data = GrMatDataFromFile(name);
    return Wrap(CreateFromFileData(data, textureCount, textures, transformCount, transforms,
                                   flags));
}

GrMaterial* GrMaterialFromHandle(HGrMaterial material) {
    auto* m = dynamic_cast<GrMaterial*>(HandleLookup(material, KEY_MATERIAL));
    ASSERT(m != nullptr);
    return m;
}

// ---------------------------------------------------------------------------
// Resolve and queries.

namespace {

// Null when the GRSN chunk is missing or compiles with room for every
// stage in each pass; else why not.
const char* CheckStages(GrMatData* data, u32 textureCount, u32 transformCount) {
    // Static storage keeps these large buffers off the stack, but makes the function
    // non-reentrant.
    static GrMatFileStages st;
    const char* why = nullptr;
    GrMatGrsnResult r =
        GrMatReadGrsn(data->Size(), data->Bytes(), textureCount, transformCount, &st, &why);
    if (r == GR_GRSN_MISSING)
        return nullptr;
    if (r == GR_GRSN_BAD)
        return why;
    // Room for a texture and a combine stage per texture in every pass;
    // every pass places at least one texture or combine.
    static u32 caps[2 * GR_MAT_MAX_STAGES + 2];
    static GrMatStage records[2 * GR_MAT_MAX_STAGES + 1];
    // Walks the passes as a back end would until the compiler reports the last one. With 3 stages
    // each pass has room for 7 records and at most 8 passes are tried; running out without a last
    // pass counts as a failure.
    for (u32 pass = 0; pass < 2 * st.count + 2; ++pass) {
        caps[pass] = 2 * st.count + 1;
        u32 last = 0;
        if (!GrStageCompileChecked(st.count, st.ops, st.flags, pass, caps, records, &last))
            return "stages cannot be compiled";
        if (last)
            return nullptr;
    }
    return "stages cannot be compiled";
}

// Archive files are shown by their id, as the load step does.
void LogBadData(GrMatData* data, const char* what, const char* why) {
    const char16_t* file = data->Name();
    if (!file) {
        LogPrintfA(2, "Embedded material %s invalid: %s", what, why);
    } else if (u32 id = FileNameToId(file)) {
        char shown[16];
        StrPrintfA(shown, sizeof shown, "%#08x", id);
        LogPrintfA(2, "Material '%s' %s invalid: %s", shown, what, why);
    } else {
        LogPrintfA(2, "Material '%S' %s invalid: %s", file, what, why);
    }
}

}  // namespace

// Checks the data against what the caller supplied. Too few textures or transforms make the
// material invalid, while too many, or differing texture kinds, are merely logged.
void GrMaterialResolve(GrMaterial* m) {
    if (m->resolved)
        return;
    // Set before the work starts, so a failed resolve is not repeated and its messages are not
    // logged at each query.
    m->resolved = 1;
    GrMatData* data = GrMatProgramData(m->program);
    ASSERT(data != nullptr);
    // The chunks can be read only after the load has finished, so this may wait for the file.
    data->ForceLoad();
    GrMatGrmt grmt;
    const char* why;
    if (!GrMatReadGrmt(data->Size(), data->Bytes(), &grmt, &why)) {
        // A missing header is the load's failure, already told.
        if (GrMatChunkFind(data->Size(), data->Bytes(), GR_MAT_CHUNK_GRMT))
            LogBadData(data, "header", why);
        m->valid = 0;
        return;
    }
    if (grmt.texArrayRange > 8) {
        LOG_ONCE(0, "Material texArrayRange %u invalid.", u32(grmt.texArrayRange));
        m->valid = 0;
        return;
    }
    if (grmt.texTransformRange > 8) {
        LOG_ONCE(0, "Material texTransformRange %u invalid.", u32(grmt.texTransformRange));
        m->valid = 0;
        return;
    }
    u32 have = m->set->Count();
    if (have != grmt.textureCount) {
        LogPrintfA(0, "Material expected %u textures but got %u.", u32(grmt.textureCount), have);
        if (have < grmt.textureCount) {
            m->valid = 0;
            return;
        }
    }
    const char16_t* name = data->Name();
    if (m->set->KindBits() != grmt.kindBits) {
        if (name)
            LogPrintfA(2, "Material '%S' texture types 0x%x don't match collage 0x%x!", name,
                       u32(grmt.kindBits), m->set->KindBits());
        else
            LogPrintfA(2, "Embedded material texture types 0x%x don't match collage 0x%x!",
                       u32(grmt.kindBits), m->set->KindBits());
    }
    GrMatProgram* fp = m->program;
    u32 given = 0;
    const u32* list = GrMatProgramTransforms(fp, &given);
    if (given != grmt.texTransformRange) {
        if (name)
            LogPrintfA(0, "Material %S expected %u texture transform indices but got %u.", name,
                       u32(grmt.texTransformRange), given);
        else
            LogPrintfA(0, "Embedded material expected %u texture transform indices but got %u.",
                       u32(grmt.texTransformRange), given);
        if (given < grmt.texTransformRange) {
            m->valid = 0;
            return;
        }
    }
    // Replaces the provisional order given at creation.
    m->sortOrder = GrMatFileSortOrder(grmt.sortCode);
    u32 flags = GrMatFileFlagsToProgramFlags(m->flags) | GrMatGrmtFlagsToProgramFlags(grmt.fileFlags);
    if (flags != fp->Flags()) {
        // `list` came from the old program, so the lookup has to come before the release. The old
        // program and its data outlive the swap through m_keyProgram, which is why `data` can
        // still be used below.
        GrMatProgram* np = GrMatProgramFindFile(data, given, list, flags);
        m->program->Release();
        m->program = np;
    }
    // Goes to the program now in use, so it must come after the swap.
    GrMatProgramSetCoordCount(m->program, grmt.texArrayRange);
    // A stage list that is broken or that the compiler cannot place draws
    // nothing.
    const char* bad = CheckStages(data, grmt.textureCount, given);
    if (bad) {
        LogBadData(data, "stages", bad);
        m->valid = 0;
    }
}

// Does not resolve. Without flag 0x2 a material is ready unless already found invalid; with it, a
// file material answers 0 until another query has resolved it and its textures are current.
u32 GrMatIsReady(GrMaterial* m) {
    if (!m->valid)
        return 0;
    if (!(m->flags & 0x2))
        return 1;
    return m->resolved && m->set->Loaded();
}

// Resolving comes first because it can change the program and the sort order, and a key taken
// earlier would name the old ones.
void GrMatGetRenderKey(GrMaterial* m, GrMatRenderKey* key) {
    GrMaterialResolve(m);
    ASSERT(m->sortOrder != 0 && m->program != nullptr);
    key->programId = m->program->IdNumber();
    key->programFlags = m->program->Flags();
    key->textureSetId = m->set->IdNumber();
    key->materialFlags = m->flags;
    key->sortOrder = m->sortOrder;
}

u32 GrMatGetTexCoordCount(GrMaterial* m) {
    GrMaterialResolve(m);
    return m->program->CoordCount();
}

u32 GrMatGetTransformCount(GrMaterial* m) {
    GrMaterialResolve(m);
    return m->program->TransformCount();
}

u32 GrMatIsValid(GrMaterial* m) {
    GrMaterialResolve(m);
    return m->valid;
}

// Works with the program the record has now and does not resolve it here. Ids() supplies one id
// per texture in set order, matching the count passed along.
void GrMatWantTextures(GrMaterial* m, u32 device, u32 quality, float distance) {
    const u32* ids = m->set->Ids();
    u32 mask = m->program->TextureMask(quality);
    GrIdWantTextures(device, m->set->Count(), ids, mask, distance);
}

u32 GrMaterialIsReady(HGrMaterial material) {
    return GrMatIsReady(GrMaterialFromHandle(material));
}

void GrMaterialGetRenderKey(HGrMaterial material, GrMatRenderKey* key) {
    GrMatGetRenderKey(GrMaterialFromHandle(material), key);
}

u32 GrMaterialGetTexCoordCount(HGrMaterial material) {
    return GrMatGetTexCoordCount(GrMaterialFromHandle(material));
}

u32 GrMaterialGetTransformCount(HGrMaterial material) {
    return GrMatGetTransformCount(GrMaterialFromHandle(material));
}

u32 GrMaterialIsValid(HGrMaterial material) {
    return GrMatIsValid(GrMaterialFromHandle(material));
}

void GrMaterialWantTextures(HGrMaterial material, u32 device, u32 quality, float distance) {
    GrMatWantTextures(GrMaterialFromHandle(material), device, quality, distance);
}

// Goes through Ids(), so the back end sees switched textures under an unchanged set id. The array
// belongs to the set and must not be used after the set is gone.
const u32* GrMatCbGetTextureIds(u32 textureSetId, u32* count) {
    auto* s = static_cast<GrMatTextureSet*>(GrIdLookupLive(GR_ID_TEXTURE_SET, textureSetId));
    *count = s->Count();
    return s->Ids();
}

u32 GrMaterialLiveCount() {
    return s_materials;
}

u32 GrMatTextureSetLiveCount() {
    return s_sets;
}
