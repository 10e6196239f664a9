// Definition records: creation, emptying and destruction, the dependency
// seam, file labels and the time units.
#include <cmath>
#include <new>

#include "Base/os/File.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Engine/Model/MdlDiag.h"
#include "Engine/Model/MdlLoad.h"
#include "Engine/Model/MdlTex.h"
#include "Engine/Model/MdlPreload.h"

namespace {

const ModelDepOps* s_depOps = nullptr;  // the cache

// Allocates the definition and its name as one block, with the name directly behind the struct.
// The name therefore lives exactly as long as the definition and must not be freed by itself.
template <class Def>
Def* CreateDef(const char16_t* name, u32 kind) {
    ASSERT(name != nullptr);
    const u32 bytes = StrBytesW(name);
    void* mem = MEMALLOC(u32(sizeof(Def) + bytes), MEM_FLAG_ZERO);
    Def* def = new (mem) Def();
    auto* copy = reinterpret_cast<char16_t*>(def + 1);
    MemCopy(copy, name, bytes);
    def->header.kind = kind;
    def->header.name = copy;
    return def;
}

// Zero every loader field (all of them follow the bookkeeping).
template <class Def>
void ZeroLoaderFields(Def* def) {
    // Everything declared from flags to the end of the struct is wiped, and what comes before it
    // survives. parent has to stay in front, since ModelAnimDefRefill reads it right after this.
    u8* from = reinterpret_cast<u8*>(&def->flags);
    MemZero(from, u32(reinterpret_cast<u8*>(def + 1) - from));
}

void SetDefaultBounds(ModelAnimDef* def) {
    static const float kDefault[3] = {36.0f, 72.0f, 0.0f};
    for (ModelBounds& b : def->bounds)
        for (u32 i = 0; i < 3; ++i)
            b.values[i] = kDefault[i];
}

}  // namespace

const ModelDepOps* ModelDepGetOps() {
    return s_depOps ? s_depOps : ModelCacheDepOps();
}

// Only the pointer is kept, so the table must outlive its use. Passing null brings back the
// cache's own operations.
void ModelDepInstall(const ModelDepOps* ops) {
    s_depOps = ops;
}

// Truncates toward zero at 100000 ticks per second: 1.5 gives 150000. The range is tested before
// the cast, because converting an out-of-range double to i32 is undefined; NaN fails the same
// test.
bool ModelSecondsToTicks(float seconds, i32* ticks) {
    const double v = std::trunc(double(seconds) * 100000.0);
    if (!(v >= -2147483648.0 && v <= 2147483647.0))
        return false;
    *ticks = i32(v);
    return true;
}

float ModelTicksToSeconds(i32 ticks) {
    return float(ticks) * MDL_SECONDS_PER_TICK;
}

ModelFileLabel::ModelFileLabel(const char16_t* name) : text(name), buffer{} {
    ASSERT(name != nullptr);
    // A name with a nonzero id is shown as that id from the label's own buffer; otherwise text
    // borrows the caller's string, which must outlive the label. Id 0x1234 prints as 0x001234, and
    // eight digits with prefix and terminator fill the 11 characters.
    if (u32 id = FileNameToId(name)) {
        StrPrintfW(buffer, 11, u"%#08x", id);
        text = buffer;
    }
}

ModelFileDef* ModelFileDefCreate(const char16_t* name) {
    return CreateDef<ModelFileDef>(name, MDL_DEF_KIND_FILE);
}

ModelAnimDef* ModelAnimDefCreate(const char16_t* name) {
    ModelAnimDef* def = CreateDef<ModelAnimDef>(name, MDL_DEF_KIND_ANIM);
    SetDefaultBounds(def);
    return def;
}

void ModelFileDefEmpty(ModelFileDef* def) {
    ASSERT(def != nullptr);
    // Both calls come before the fields are zeroed: ModelDiagFree walks its textures by
    // textureNameCount, which ZeroLoaderFields clears.
    ModelMaterialSetsDestroy(def);
    ModelDiagFree(def);
    for (u32 i = 0; i < MDL_BLIT_SLOTS; ++i) {
        HandleCloseSafe(def->blitTextures[i]);
        HandleCloseSafe(def->secondTextures[i]);
    }
    // The null tests cover a definition whose count is set but whose array was not allocated.
    // meshGeosets holds three slots per mesh.
    for (u32 i = 0; def->shapeGeosets && i < def->shapeCount; ++i)
        HandleCloseSafe(def->shapeGeosets[i]);
    for (u32 i = 0; def->meshGeosets && i < 3 * def->meshCount; ++i)
        HandleCloseSafe(def->meshGeosets[i]);
    for (u32 i = 0; def->textures && i < def->textureNameCount; ++i)
        HandleCloseSafe(def->textures[i]);
    void* blocks[] = {def->lights,          def->lightAnims,   def->emitters,
                      def->cloth,           def->lightning,    def->streaks,
                      def->meshes,          def->shapeGeosets, def->shapeData,
                      def->actionLists,     def->textureNames, def->names2,
                      def->materials.records, def->fileMaterials.records,
                      def->meshGeosets,     def->textures};
    for (void* b : blocks)
        MemFree(b);
    ZeroLoaderFields(def);
}

namespace {

// A clone owns only its dependency clones and their array.
void EmptyClone(ModelAnimDef* def) {
    for (u32 i = 0; def->deps && i < def->depCount; ++i)
        ModelDefRelease(&def->deps[i]->header, true);
    MemFree(def->deps);
    for (void*& b : def->combined) {
        MemFree(b);
        b = nullptr;
    }
    ZeroLoaderFields(def);
    SetDefaultBounds(def);
}

}  // namespace

ModelAnimDef* ModelAnimDefClone(ModelAnimDef* source) {
    ASSERT(source && !source->parent);
    ModelAnimDef* clone = ModelAnimDefCreate(source->header.name);
    clone->parent = source;
    // The clone keeps its source referenced until ModelAnimDefDestroy releases it.
    ModelDefAddRef(&source->header);
    ModelAnimDefRefill(clone);
    return clone;
}

// Copies the parent's loader fields byte for byte, so apart from deps the clone points at the
// parent's arrays. Once the parent is emptied those pointers are stale, and the clone must be
// refilled before it is used again.
void ModelAnimDefRefill(ModelAnimDef* clone) {
    ASSERT(clone && clone->parent);
    EmptyClone(clone);
    const ModelAnimDef* from = clone->parent;
    const u8* src = reinterpret_cast<const u8*>(&from->flags);
    MemCopy(&clone->flags, src, u32(reinterpret_cast<const u8*>(from + 1) - src));
    // The copy brought in the parent's own deps pointer. It is replaced before anything could
    // release or free it through the clone.
    clone->deps = nullptr;
    if (!from->depCount)
        return;
    clone->deps = static_cast<ModelAnimDef**>(
        MEMALLOC(u32(sizeof(ModelAnimDef*) * u64(from->depCount)), MEM_FLAG_ZERO));
    for (u32 i = 0; i < from->depCount; ++i) {
        ModelAnimDef* dep = from->deps[i];
        ASSERT_MSG(dep && !dep->parent, "dependency missing or itself a clone");
        clone->deps[i] = ModelAnimDefClone(dep);
        // This reference is the one EmptyClone gives back.
        ModelDefAddRef(&clone->deps[i]->header);
    }
}

void ModelAnimDefEmpty(ModelAnimDef* def) {
    ASSERT(def != nullptr);
    // A clone must leave here, since the arrays freed below belong to its parent.
    if (def->parent) {
        EmptyClone(def);
        return;
    }
    for (u32 i = 0; def->deps && i < def->depCount; ++i)
        if (def->deps[i])
            ModelDepGetOps()->release(def->deps[i], 0);
    void* blocks[] = {def->sequences,     def->soundEvents,      def->soundNames,
                      def->events,        def->timedActionTimes, def->timedActions,
                      def->animStrings2,  def->layers,           def->bones,
                      def->visibilityTracks, def->textureAnims,  def->unnamedTracks,
                      def->colorTracks,   def->scalarTracks,     def->float4Tracks,
                      def->byteTracks,    def->attachPoints,     def->depNames,
                      def->deps};
    for (void* b : blocks)
        MemFree(b);
    ZeroLoaderFields(def);
    SetDefaultBounds(def);
}

void ModelFileDefDestroy(ModelFileDef* def) {
    if (!def)
        return;
    ModelFileDefEmpty(def);
    // Emptying leaves the header alone, so its data goes here.
    MemFree(def->header.data);
    def->~ModelFileDef();
    MemFree(def);
}

void ModelAnimDefDestroy(ModelAnimDef* def) {
    if (!def)
        return;
    ModelAnimDefEmpty(def);
    // parent is still set after emptying. It is released last, when the clone no longer holds
    // pointers into it.
    if (def->parent)
        ModelDefRelease(&def->parent->header, false);
    MemFree(def->header.data);
    def->~ModelAnimDef();
    MemFree(def);
}
