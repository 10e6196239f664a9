// The materials of one material set: per material record its stages with
// those of the active effects appended, the translucent and capture
// variants, and per file material its material file or the replacement the
// effects file names for the key.
#include <initializer_list>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Engine/Graphics/GrDdi.h"
#include "Engine/Graphics/GrMaterial.h"
#include "Engine/Model/Amet.h"
#include "Engine/Model/MdlPreload.h"
#include "Engine/Model/MdlDiag.h"
#include "Engine/Model/MdlTex.h"

namespace {

// Called by General with the finished stages just before the material is created, so materials
// from the built-in program or blended pass paths do not reach it. Null turns tracing off.
void (*s_trace)(const ModelStages&) = nullptr;

// Length of the arrays in ModelStages, so no stage index may reach it.
constexpr u32 kMaxStages = 16;
// A record with this sort order gets no effect stages in BuildOne. BuildTranslucent also hands the
// value out as the sort order of its earlier group.
constexpr u32 kSortNoEffects = 11;
constexpr u32 kSortTranslucentLate = 15;

HGrTexture Missing() {
    return ModelBuiltinTexture(MDL_TEX_MISSING);
}

// A stage without a texture samples white.
HGrTexture NoTexture() {
    return ModelBuiltinTexture(MDL_TEX_WHITE);
}

// Returns a duplicate of the built-in handle, so the set's slot holds a handle of its own, as it
// does for a material created for it.
HGrMaterial BuiltinRef(u32 which) {
    return HandleDup(ModelBuiltinMaterial(which));
}

// Stage textures: the model's blit texture of the slot, else the file's own;
// a name index past the names (or a name that could not be opened) gives the
// dark red missing texture.
HGrTexture StageTexture(const ModelTexBuild& b, u32 ref, u32 slotWord) {
    const ModelFileDef* d = b.def;
    // The low seven bits are the name index: a ref of 0x83 selects name 3. The range check comes
    // before the blit lookup, so a bad index shows as missing even when the slot has a blit
    // texture.
    const u32 index = ref & 0x7F;
    if (index >= d->textureNameCount)
        return Missing();
    // The low five bits are the blit slot. A value of MDL_BLIT_SLOTS or more, such as 31, matches
    // no slot and leaves the file's own texture.
    const u32 slot = slotWord & 0x1F;
    if (slot < MDL_BLIT_SLOTS && b.textures && b.textures[slot])
        return b.textures[slot];
    const HGrTexture t = d->textures ? d->textures[index] : nullptr;
    return t ? t : Missing();
}

// The stage table holds parallel columns in which the stages of successive records follow one
// another, and `first` is the sum of the stage counts before this record. Records of 2, 1 and 3
// stages start at 0, 2 and 3. The material flags and the sort order are left to the caller.
void RecordStages(const ModelTexBuild& b, const ModelMaterial& r, u32 first, ModelStages* st) {
    const ModelStageTable& t = b.def->materials.stages;
    // Strictly less than the maximum, because BuildCapture appends one stage without checking: a
    // record of 15 stages puts it at index 15, the last one there is.
    ASSERT(r.stageCount < kMaxStages);
    st->count = r.stageCount;
    for (u32 j = 0; j < r.stageCount; ++j) {
        st->textures[j] = StageTexture(b, t.textureIndex[first + j], t.blit[first + j]);
        st->ops[j] = t.textureOp[first + j];
        st->flags[j] = t.flags[first + j];
        st->coords[j] = t.coordSource[first + j];
        st->extra[j] = i32(t.word2[first + j]);
    }
}

// Takes the stages by value, so the alternate shading rewrite stays out of the caller's copy. A
// stage needs both 0x2 and 0x20 to be changed: flags 0x22 become 0x24, and one such stage is
// enough to put 0x2000 on the whole material.
HGrMaterial General(ModelStages st) {
    if (ModelGetAltShading())
        for (u32 j = 0; j < st.count; ++j)
            if ((st.flags[j] & 0x2) && (st.flags[j] & 0x20)) {
                st.flags[j] = (st.flags[j] & ~0x2u) | 0x4;
                st.materialFlags |= 0x2000;
            }
    if (s_trace)
        s_trace(st);
    const HGrMaterial m = GrMaterialCreate(st.count, st.textures, st.ops, st.flags, st.coords,
                                           st.extra, st.materialFlags, st.sort);
    ASSERT(m != nullptr);
    return m;
}

// Program kinds 1 and 2 try the built-in programs first; the loader keeps
// larger kinds, which build the general material.
bool Programmed(const ModelMaterial& r) {
    return r.byte6 == 1 || r.byte6 == 2;
}

bool OneOfOps(u32 op, std::initializer_list<u32> ops) {
    for (u32 o : ops)
        if (op == o)
            return true;
    return false;
}

// A record without stages draws white (a material needs one stage).
HGrMaterial NoStages() {
    return BuiltinRef(MDL_MAT_WHITE);
}

// Key 0 gives the record's plain material, which BuildTranslucent also uses as its fallback. Any
// other key appends the stages of that key's effect. `entry` is written only when an effect was
// applied, so the caller must preset it to null.
HGrMaterial BuildOne(const ModelTexBuild& b, u32 i, u32 first, u32 key, const u8** entry) {
    const ModelMaterial& r = b.def->materials.records[i];
    ModelStages st{};
    RecordStages(b, r, first, &st);
    if (!st.count)
        return NoStages();
    // Records with the no-effects sort order or with first operation 3 keep their plain stages
    // under any key. They skip the lookup too, so an unknown key does not turn them into the
    // missing-effect material.
    if (key != 0 && r.sortOrder != kSortNoEffects && st.ops[0] != 3) {
        u32 row;
        if (!AmetFindKey(b.effects, key, &row)) {
            LogPrintfA(1, "no effect found for 0x%x", key);
            return BuiltinRef(MDL_MAT_MISSING_EFFECT);
        }
        const u8* e = AmetEffect(b.effects, row);
        const u32 flags = AmetEffectFlags(e);
        // Effect stages go after the record's own until the arrays are full, and the rest are
        // dropped: a record of 14 stages takes the first two of an effect's four.
        for (u32 j = 0; j < AmetEffectStageCount(e) && st.count < kMaxStages; ++j) {
            const AmetStage s = AmetEffectStage(e, j);
            const u32 n = st.count++;
            st.textures[n] = s.source == AMET_SOURCE_COLOR     ? b.effects->colorTextures[s.index]
                             : s.source == AMET_SOURCE_TEXTURE ? b.effects->textures[s.index]
                                                               : NoTexture();
            st.ops[n] = s.op;
            st.flags[n] = s.flags;
            st.coords[n] = s.coord;
            // For effect stages this word is the transform slot or 0, whereas the record's own
            // stages keep the word from the file.
            st.extra[n] = (flags & AMET_EFFECT_ENV_TRANSFORM) ? i32(b.transformSlot) : 0;
        }
        // The result flags belong to the whole set, so one record with a tinting effect marks the
        // set as tinted.
        if (flags & AMET_EFFECT_TINT)
            b.set->resultFlags |= MDL_STATE_TINTED;
        if (flags & AMET_EFFECT_ENV_TRANSFORM)
            b.set->resultFlags |= MDL_STATE_ENV_TRANSFORM;
        *entry = e;
    }
    st.materialFlags = b.set->createFlags | r.stateBits;
    st.sort = r.sortOrder;
    if (Programmed(r))
        if (const HGrMaterial m = ModelBuiltinProgramMaterial(st, false))
            return m;
    return General(st);
}

// Tries, in order, the built-in program, a single blended pass and a rewrite of purely additive
// stages. If none fits, the record is drawn with its opaque material.
HGrMaterial BuildTranslucent(const ModelTexBuild& b, u32 i, u32 first) {
    const ModelMaterial& r = b.def->materials.records[i];
    ModelStages st{};
    RecordStages(b, r, first, &st);
    if (!st.count)
        return NoStages();
    st.materialFlags = b.set->createFlags | r.stateBits;
    if (Programmed(r)) {
        ModelStages p = st;
        p.sort = kSortTranslucentLate;
        if (const HGrMaterial m = ModelBuiltinProgramMaterial(p, true))
            return m;
    }
    // A record of order 5 with first operation 0 sorts at 11. The same record with order 11, or
    // with first operation 1, 2, 7 or 8, sorts at 15.
    st.sort = r.sortOrder == kSortNoEffects || OneOfOps(st.ops[0], {1, 2, 7, 8})
                  ? kSortTranslucentLate
                  : kSortNoEffects;
    // Operations 0, 13, 14 qualify as layered, while 0, 5 does not and can pass only through the
    // test for glowing below. With a single stage the loop does not run and the first operation
    // alone decides.
    bool layered = st.count <= 4 && OneOfOps(st.ops[0], {0, 1, 2, 7, 8});
    for (u32 j = 1; j < st.count; ++j)
        layered = layered && OneOfOps(st.ops[j], {13, 14});
    // Both bits, 0x20 and 0x02, must be set on the second stage; one of them is not enough.
    const bool glowing = st.count == 2 && st.ops[0] == 0 && st.ops[1] == 5 &&
                         (st.flags[1] & 0x22) == 0x22;
    if (layered || glowing)
        if (const HGrMaterial m = ModelBlendedPassMaterial(st, GR_MAT_OP_BLEND_ALPHA, true))
            return m;
    // Cannot be true for want of stages, since a record without any has already returned above.
    bool allAdd = true;
    for (u32 j = 0; j < st.count; ++j)
        allAdd = allAdd && st.ops[j] == 3 && !(st.flags[j] & 0x7);
    if (!allAdd) {
        // With key 0 no effect entry is produced, so nothing is lost by discarding this pointer.
        const u8* none = nullptr;
        return BuildOne(b, i, first, 0, &none);
    }
    // The low three flag bits are known to be clear here, so flags of 0x08 become 0x1A. The sort
    // order was chosen from the operations before this rewrite and is not recomputed.
    for (u32 j = 0; j < st.count; ++j) {
        st.ops[j] = 4;
        st.flags[j] |= 0x12;
    }
    return General(st);
}

// Appends a stage with the transparent built-in texture to the record's own stages. A record
// without stages is not turned away as in the other builders, but ends as one white stage.
HGrMaterial BuildCapture(const ModelTexBuild& b, u32 i, u32 first) {
    const ModelMaterial& r = b.def->materials.records[i];
    ModelStages st{};
    RecordStages(b, r, first, &st);
    // Read before the append, since for a record without stages the new stage lands in slot 0 and
    // would be taken for the record's own. Such a record counts as operation 0.
    const u32 firstOp = st.count ? st.ops[0] : 0;
    const u32 n = st.count++;
    st.textures[n] = ModelBuiltinTexture(MDL_TEX_TRANSPARENT);
    st.ops[n] = 1;
    st.flags[n] = 0;
    st.coords[n] = -1;
    st.extra[n] = 0;
    // The record's state bits are left out here, unlike in the opaque and translucent variants.
    st.materialFlags = b.set->createFlags | 0x10;
    if (Programmed(r)) {
        st.sort = r.sortOrder;
        if (const HGrMaterial m = ModelBuiltinProgramMaterial(st, false))
            return m;
    }
    st.sort = 0;
    if (firstOp == 0) {
        // One stage of white with the record's first-stage words.
        st.count = 1;
        st.textures[0] = ModelBuiltinTexture(MDL_TEX_WHITE);
        // With n at 0, slot 0 holds the appended stage, whose operation 1 and coordinate source -1
        // must not carry over to the white stage.
        if (n == 0)
            st.ops[0] = st.flags[0] = st.coords[0] = st.extra[0] = 0;
    }
    return General(st);
}

// The material file of file material i: the i-th name of the second string
// table, resolved against the model file.
bool FileMaterialName(const ModelFileDef* d, u32 i, char16_t out[OS_MAX_PATH]) {
    if (i >= d->names2Count)
        return false;
    return ModelResolveTextureName(d->header.name, d->names2[i], out);
}

HGrMaterial FromFile(const ModelTexBuild& b, const char16_t* name, u32 textureCount,
                     const HGrTexture* textures, u32 i) {
    const ModelFileMaterials& fm = b.def->fileMaterials;
    const ModelFileMaterial& r = fm.records[i];
    // The parameters are the first words of the named entries in the half-open range of this
    // record: firstNamed 4 and endNamed 7 pass entries 4, 5 and 6. Entries past 256 are dropped.
    u32 params[256];
    u32 n = 0;
    for (u32 k = r.firstNamed; k < r.endNamed && n < 256; ++k)
        params[n++] = fm.named[k].word1;
    // Bit 0x4000 is set while alternate shading is off, the reverse of General, which adds its bit
    // when it is on.
    const u32 flags =
        b.set->createFlags | r.stateBits | (ModelGetAltShading() ? 0 : 0x4000);
    const HGrMaterial m = GrMaterialCreateFromFile(name, textureCount, textures, n, params, flags);
    ASSERT(m != nullptr);
    return m;
}

HGrMaterial OwnFileMaterial(const ModelTexBuild& b, u32 i) {
    char16_t name[OS_MAX_PATH];
    if (!FileMaterialName(b.def, i, name))
        return BuiltinRef(MDL_MAT_WHITE);
    // The slot table belongs to the definition, not to one material, so each of its file materials
    // receives the same textures in slot order.
    const ModelFileMaterials& fm = b.def->fileMaterials;
    HGrTexture textures[256];
    u32 n = 0;
    for (u32 k = 0; k < fm.slotCount && n < 256; ++k)
        textures[n++] = StageTexture(b, fm.slots[k].textureIndex, fm.slots[k].blit);
    return FromFile(b, name, n, textures, i);
}

// The key string of a material file named by path: relative to the art
// root, lower case.
bool EffectKeyString(const char16_t* path, char16_t out[OS_MAX_PATH]) {
    const char16_t* root = ModelArtRoot();
    const u32 n = StrLenW(root);
    // An empty root is refused first, because a comparison over no characters could not tell one
    // path from another.
    if (!n || StrCmpIW(path, root, n) != 0)
        return false;
    // With a root of "c:/art/", the path "C:/Art/Unit/Foo.mat" becomes "unit\foo.mat". A path
    // equal to the root leaves an empty string, which is reported as failure at the end.
    StrCopyW(out, path + n, OS_MAX_PATH);
    // The file stores its names with the other separator.
    for (char16_t* c = out; *c; ++c) {
        if (*c >= u'A' && *c <= u'Z')
            *c = char16_t(*c + 32);
        else if (*c == u'/')
            *c = u'\\';
    }
    return *out != 0;
}

// Finds the key's row, then the reference of the material's own file by id or by key string, and
// where the two meet the replacement entry. If any step fails, the missing-effect material is
// returned and `entry` stays as the caller set it.
HGrMaterial KeyedFileMaterial(const ModelTexBuild& b, u32 i, u32 key, const u8** entry) {
    const ModelEffectSet* fx = b.effects;
    u32 row;
    if (!AmetFindKey(fx, key, &row)) {
        LogPrintfA(2, "no effect found for 0x%x", key);
        return BuiltinRef(MDL_MAT_MISSING_EFFECT);
    }
    char16_t name[OS_MAX_PATH];
    if (!FileMaterialName(b.def, i, name))
        return BuiltinRef(MDL_MAT_MISSING_EFFECT);
    // The key's replacement entry for the material's own file, or null.
    char16_t file[OS_MAX_PATH];
    u32 ref = 0;
    // The finder runs as the argument, so it has already written `ref` when the body reads it. The
    // body also fills `file`, which the last line needs, and an entry that yields no file name
    // counts as no entry.
    auto replacement = [&](bool found) -> const u8* {
        const u8* at = found ? AmetEntry(fx, row, ref) : nullptr;
        return at && AmetEntryFile(fx, at, file) ? at : nullptr;
    };
    const u8* e;
    if (AmetFlags(fx) & AMET_FLAG_IDS) {
        // An id of 0 skips the search and goes straight to the missing-effect material.
        const u32 id = FileNameToId(name);
        e = replacement(id && AmetFindReferenceId(fx, id, &ref));
        if (!e) {
            LogPrintfA(1, "binary material 0x%x lacks effect entry for for 0x%x", id, key);
            return BuiltinRef(MDL_MAT_MISSING_EFFECT);
        }
    } else {
        char16_t keyString[OS_MAX_PATH];
        if (!EffectKeyString(name, keyString)) {
            LogPrintfA(1, "unable to create effect key for model %S",
                       ModelFileLabel(b.def->header.name).text);
            return BuiltinRef(MDL_MAT_MISSING_EFFECT);
        }
        e = replacement(AmetFindReferenceName(fx, keyString, &ref));
        if (!e) {
            LogPrintfA(1, "binary material '%S' lacks effect entry for 0x%x", keyString, key);
            return BuiltinRef(MDL_MAT_MISSING_EFFECT);
        }
    }
    const ModelFileMaterials& fm = b.def->fileMaterials;
    HGrTexture textures[256];
    const u32 m = AmetEntryTextureCount(e) < 256 ? AmetEntryTextureCount(e) : 256;
    for (u32 k = 0; k < m; ++k) {
        u32 kind, index;
        AmetEntryTexture(e, k, &kind, &index);
        // The texture comes either from the effects' own table or from the material's slot with
        // that index. The latter goes through StageTexture, so the model's blit textures still
        // apply.
        if (kind == AMET_REPL_TEXTURE)
            textures[k] = fx->textures[index];
        else  // a slot the material lacks shows as missing
            textures[k] = index < fm.slotCount
                              ? StageTexture(b, fm.slots[index].textureIndex, fm.slots[index].blit)
                              : Missing();
    }
    *entry = e;
    // The replacement changes the file and the textures, while the parameters and state bits still
    // come from this definition's record.
    return FromFile(b, file, m, textures, i);
}

// Batch indexes of a file material with a replacement entry.
void EntryBatches(const ModelTexBuild& b, const u8* e, u32 i, bool skipOutside) {
    (void)i;
    for (u32 k = 0; k < AmetEntryParamCount(e); ++k) {
        const AmetParam p = AmetEntryParam(e, k);
        if (p.kind != AMET_PARAM_BATCH)
            continue;
        // The definition keeps no batch ranges of its own: first index 0.
        const u32 index = p.valueIndex;
        const u32 batches = b.def->meshCount;
        // With 3 meshes, index 2 is pushed as it is. Index 5 is pushed as 0, or left out when
        // `skipOutside` is set. Repeated indexes are kept.
        if (index < batches)
            b.set->batches.Push(index);
        else if (!skipOutside)
            b.set->batches.Push(0);
    }
}

}  // namespace

void ModelTexSetTrace(void (*trace)(const ModelStages& stages)) {
    s_trace = trace;
}

bool ModelResolveTextureName(const char16_t* owner, const char16_t* name,
                             char16_t out[OS_MAX_PATH]) {
    if (FileNameToId(owner)) {
        // The length must stay below the limit to leave room for the terminator, so a name that is
        // too long fails instead of being cut to a different one.
        if (StrLenW(name) >= OS_MAX_PATH)
            return false;
        StrCopyW(out, name, OS_MAX_PATH);
        return true;
    }
    if (!ModelResolveFileName(owner, name, out))
        return false;
    for (char16_t* c = out; *c; ++c)
        if (*c >= u'A' && *c <= u'Z')
            *c = char16_t(*c + 32);
    return true;
}

namespace {

// The mip-level view: each record's stages over the view's textures.
HGrMaterial BuildMipView(const ModelTexBuild& b, u32 i, u32 first) {
    // The cast is there because ModelMipViewTexture is given a definition it may change.
    ModelFileDef* d = const_cast<ModelFileDef*>(b.def);
    const ModelMaterial& r = d->materials.records[i];
    const ModelStageTable& t = d->materials.stages;
    ModelStages st{};
    ASSERT(r.stageCount < kMaxStages);
    st.count = r.stageCount;
    if (!st.count)
        return NoStages();
    for (u32 j = 0; j < r.stageCount; ++j) {
        // The blit slot word is ignored, so the view is built from the file's named textures even
        // where the model overrides them.
        const u32 index = t.textureIndex[first + j] & 0x7F;
        st.textures[j] = index < d->textureNameCount ? ModelMipViewTexture(d, index) : Missing();
        st.ops[j] = t.textureOp[first + j];
        st.flags[j] = t.flags[first + j];
        st.coords[j] = t.coordSource[first + j];
        st.extra[j] = i32(t.word2[first + j]);
    }
    st.materialFlags = r.stateBits;
    st.sort = r.sortOrder;
    return General(st);
}

HGrMaterial FileMipView(const ModelTexBuild& b, u32 i) {
    ModelFileDef* d = const_cast<ModelFileDef*>(b.def);
    char16_t name[OS_MAX_PATH];
    if (!FileMaterialName(d, i, name))
        return BuiltinRef(MDL_MAT_WHITE);
    const ModelFileMaterials& fm = d->fileMaterials;
    HGrTexture textures[256];
    u32 n = 0;
    for (u32 k = 0; k < fm.slotCount && n < 256; ++k) {
        const u32 index = fm.slots[k].textureIndex & 0x7F;
        textures[n++] = index < d->textureNameCount ? ModelMipViewTexture(d, index) : Missing();
    }
    return FromFile(b, name, n, textures, i);
}

// The diagnostic views' sets; false for any other key.
bool BuildDiagnostic(const ModelTexBuild& b) {
    // These sets use no effects: the entries are not written and stay null from the zero-filled
    // block.
    const u32 key = b.set->key;
    if (key != MDL_KEY_MIP_VIEW && key != MDL_KEY_PLAIN_VIEW)
        return false;
    const ModelFileDef* d = b.def;
    ModelMaterialSet* set = b.set;
    u32 first = 0;
    for (u32 i = 0; i < d->materials.count; ++i) {
        set->materials[i] = key == MDL_KEY_PLAIN_VIEW ? BuiltinRef(MDL_MAT_PLAIN)
                                                      : BuildMipView(b, i, first);
        first += d->materials.records[i].stageCount;
    }
    for (u32 i = 0; i < d->fileMaterials.count; ++i) {
        const u32 at = d->materials.count + i;
        // An empty range: file materials of a diagnostic set have no batch indexes.
        set->batchFirst[at] = set->batchEnd[at] = set->batches.Count();
        set->materials[at] =
            key == MDL_KEY_PLAIN_VIEW ? BuiltinRef(MDL_MAT_PLAIN) : FileMipView(b, i);
    }
    return true;
}

}  // namespace

// Fills the set's arrays with the material records first and the file materials after them, so
// file material i sits at materials.count + i. The set must arrive with its key, creation flags
// and zeroed arrays in place, since the builders read the first two and add to the result flags.
void ModelBuildMaterials(const ModelTexBuild& b) {
    if (BuildDiagnostic(b))
        return;
    ModelMaterialSet* set = b.set;
    const ModelFileDef* d = b.def;
    const bool loaded = b.effects && b.effects->header;
    set->effects = loaded ? b.effects : nullptr;
    // Entries point into the effects data, so the generation is stored with them to show later
    // whether they still hold.
    set->effectsGeneration = loaded ? b.effects->generation : 0;
    const u32 key = set->key;
    u32 first = 0;
    for (u32 i = 0; i < d->materials.count; ++i) {
        const u8* entry = nullptr;
        HGrMaterial m;
        if (key == MDL_KEY_TRANSLUCENT)
            m = BuildTranslucent(b, i, first);
        else if (key == MDL_KEY_CAPTURE)
            m = BuildCapture(b, i, first);
        else
            m = BuildOne(b, i, first, key, &entry);
        set->materials[i] = m;
        set->entries[i] = entry;
        // Must advance for every record, whichever builder ran, or all later records would read
        // the wrong rows of the stage table.
        first += d->materials.records[i].stageCount;
    }
    for (u32 i = 0; i < d->fileMaterials.count; ++i) {
        const u32 at = d->materials.count + i;
        const u8* entry = nullptr;
        // Taken before and after the entry's indexes are pushed, the two counts enclose this
        // material's part of the shared batch list. They are equal when it has none.
        set->batchFirst[at] = set->batches.Count();
        // Unlike the material records, file materials look up a replacement for the translucent
        // and capture keys as well. Without loaded effects they use their own file under any key.
        set->materials[at] =
            key && loaded ? KeyedFileMaterial(b, i, key, &entry) : OwnFileMaterial(b, i);
        set->entries[at] = entry;
        if (entry && key != MDL_KEY_CAPTURE)
            EntryBatches(b, entry, i, key == MDL_KEY_TRANSLUCENT);
        set->batchEnd[at] = set->batches.Count();
    }
    if (key == MDL_KEY_TRANSLUCENT)
        set->resultFlags |= MDL_SET_TRANSLUCENT;
    u32 row;
    // BuildOne reports tint only for material records, so a definition made up of file materials
    // would miss it. Keys up to the capture key are not effect keys and are left out.
    if (key > MDL_KEY_CAPTURE && d->fileMaterials.count && loaded &&
        AmetFindKey(b.effects, key, &row) &&
        (AmetEffectFlags(AmetEffect(b.effects, row)) & AMET_EFFECT_TINT))
        set->resultFlags |= MDL_STATE_TINTED;
}
