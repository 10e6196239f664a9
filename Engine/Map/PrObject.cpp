// The props object: its props and shared model-file records, each prop's
// model made on first use, and the render modes.
#include <cmath>
#include <cstddef>
#include <new>

#include "Base/rtl/Assert.h"
#include "Base/rtl/HashBytes.h"
#include "Base/rtl/Str.h"
#include "Engine/Map/MapLog.h"
#include "Engine/Map/Props.h"

namespace {

// Used while a model file's real radius is unknown; PropsCreateModel later files the prop under
// the measured one.
constexpr float kDefaultRadius = 200.0f;
constexpr u32 kLayer = 3;

// The partition's rectangle: the map's, when the grid can cover it.
bool PartitionRect(const MapRect& bounds, float rect[4]) {
    // One partition cell in map units. The limits below count in cells: a side of 0 or 255.4 cells
    // passes, while 255.5 or an inverted rectangle fails and leaves rect as it was.
    const float cell = float(PROPS_PARTITION_CELLS * 96);
    const float w = (bounds.x1 - bounds.x0) / cell, h = (bounds.y1 - bounds.y0) / cell;
    // Also false for NaN.
    if (!(w >= 0 && w < 255.5f && h >= 0 && h < 255.5f))
        return false;
    rect[0] = bounds.x0;
    rect[1] = bounds.y0;
    rect[2] = bounds.x1;
    rect[3] = bounds.y1;
    return true;
}

// The hash and the comparison both ignore case and must go on agreeing; names that differ only in
// case share one record, which keeps the first spelling. Sharing lets bounds measured for one prop
// serve the others of that file.
PropModelFile* FindOrAddFile(Props* props, const char16_t* name) {
    const u32 hash = StrHashIW(name);
    PropModelFile* file = props->files.Find(
        hash, [name](const PropModelFile* f) { return StrCmpIW(f->name, name) == 0; });
    if (file)
        return file;
    // The block is zeroed, so fields the constructor does not set start at 0, which the radius and
    // flag tests read as not measured yet.
    file = new (MEMALLOC(sizeof(PropModelFile), MEM_FLAG_ZERO)) PropModelFile;
    file->name = StrDupW(name);
    props->files.Add(file, hash);
    return file;
}

// Gives the display mode for a render mode, with 0 for props whose flags exclude them. Mode 5
// falls to the default, as it works through the texture mode set in ApplyRenderMode.
u32 RenderModeValue(u32 mode, u32 flags) {
    switch (mode) {
        case 0:
            return (flags & PROP_NO_OUTLINE) ? 0 : 2;
        case 1:
            // Compares the whole flag word, so a bit above PROP_NO_SIGHT gives 0 just as
            // PROP_NO_SIGHT does.
            return flags < PROP_NO_SIGHT ? 1 : 0;
        case 2:
            return (flags & (PROP_NO_OUTLINE | PROP_NO_SIGHT)) ? 0 : 3;
        case 3:
            return 9;
        case 4:
            return 10;
        default:
            return 0;
    }
}

void ApplyRenderMode(const IProps::Prop* prop, u32 mode, u32 previous) {
    const PropModelOps& model = PropModel();
    // Mode 5 is the one mode that changes the texture mode, so leaving it must undo that. Going
    // from 4 to 5 sets texture mode 2 and display mode 0; leaving 5 sets texture mode 0 again.
    if (previous == 5)
        model.setTextureMode(prop->model, 0);
    if (mode == 5)
        model.setTextureMode(prop->model, 2);
    model.setDisplayMode(prop->model, RenderModeValue(mode, prop->flags));
}

// Takes a handle of our own, so that PropsCreateModel can close each texture slot alike.
HGrTexture Dup(HGrTexture texture) {
    return texture ? HandleDup(texture) : nullptr;
}

}  // namespace

Props::Props(const MapRect& bounds) {
    props.SetChunk(64);
    files.Initialize(u32(offsetof(PropModelFile, node)), 8);
    idTable.Initialize(u32(offsetof(PropIdRecord, node)), 8);
    colours.SetChunk(10);
    colours.Push({});  // entry 0 stands for none
    callbacks.SetChunk(32);
    callbacks.Push({});
    always.SetChunk(64);
    mainList.SetChunk(64);
    reflectionList.SetChunk(64);
    models.SetChunk(64);
    PartitionInit(&partition);
    // Tells the partition where its link sits inside a prop, so it needs no nodes of its own.
    partition.memberOffset = i32(offsetof(IProps::Prop, member));
    float rect[4] = {};
    if (!PartitionRect(bounds, rect))
        MapLogPrintf(2, u"Props: map bounds (%g,%g,%g,%g) out of range", double(bounds.x0),
                     double(bounds.y0), double(bounds.x1), double(bounds.y1));
    // Runs even when the bounds were refused; the rectangle is then all zeros and the map still
    // loads.
    PartitionSetBounds(&partition, rect, PROPS_PARTITION_CELLS);
    // Rounded up so that a partly covered cell counts: a range of 2.1 cells gives 3.
    viewCells = u32(std::ceil(PROPS_VIEW_RANGE / float(PROPS_PARTITION_CELLS * 96)));
}

Props::~Props() {
    PartitionClear(&partition);  // its tags point into the props
    for (IProps::Prop* prop : props) {
        HandleCloseSafe(prop->model);
        MemFree(prop->textureOverride);
        // Props live in the pool, so the destructor is called by hand before the memory goes back.
        prop->~Prop();
        PoolFree(&pool, prop);
    }
    while (PropModelFile* file = files.Head()) {
        // The table's link is inside the record, so the record must leave the table before it is
        // freed.
        files.Remove(file);
        MemFree(file->name);
        file->~PropModelFile();
        MemFree(file);
    }
}

// Built inside a block from MEMALLOC, so it must be released through PropsDestroy and not with
// delete.
Props* PropsCreate(const MapRect& bounds) {
    return new (MEMALLOC(sizeof(Props), MEM_FLAG_ZERO)) Props(bounds);
}

void PropsDestroy(Props* props) {
    ASSERT(props);
    props->~Props();
    MemFree(props);
}

// Props must be created in index order. No model is made here: the prop gets its state and a place
// where the gathering can find it, and PropsCreateModel does the rest on first use.
IProps::Prop* PropsCreateProp(Props* props, u32 index, const char16_t* file,
                              const PropRecord& record) {
    ASSERT(props && file && index == props->props.Count());
    auto* prop = new (PoolAlloc(&props->pool, sizeof(IProps::Prop), TL_FILE)) IProps::Prop();
    prop->index = index;
    MemCopy(prop->position, record.position, sizeof prop->position);
    MemCopy(prop->forward, record.forward, sizeof prop->forward);
    MemCopy(prop->up, record.up, sizeof prop->up);
    prop->scale = record.scale;
    prop->flags = record.flags;
    prop->opacity = 1.0f;
    prop->fadeDelay = 1.5f;
    prop->file = FindOrAddFile(props, file);
    props->props.Push(prop);
    float radius = record.radius;
    // A radius of 0 means none was stored. A measured file radius of 50 at scale 1.5 then gives
    // 75; an unmeasured file gives the default of 200.
    if (radius == 0)
        radius = prop->file->radius > 0 ? prop->file->radius * prop->scale : kDefaultRadius;
    if (prop->flags & PROP_ALWAYS)
        props->always.Push(prop);
    else
        PartitionUpdateCircle(&props->partition, prop, prop->position[0], prop->position[1],
                              radius);
    return prop;
}

// False when the model system makes none; the prop is then left out of the
// pass and tried again next time.
bool PropsCreateModel(Props* props, IProps::Prop* prop) {
    ASSERT(!prop->model);
    const PropServiceOps& service = PropService();
    const PropModelOps& model = PropModel();
    // Cleared so that unused slots are null when the closing loop reaches them.
    HGrTexture textures[PROP_MODEL_TEXTURE_SLOTS] = {};
    if (prop->textureOverride)
        textures[3] = service.openTexture(prop->textureOverride);
    if (prop->flags & PROP_CUBE_MAP)
        textures[4] = Dup(service.cubeMap(prop->position));
    if (prop->flags & PROP_RENDER_TARGET)
        textures[5] = Dup(service.renderTarget());
    prop->model = model.create(prop->file->name, prop->position,
                               (prop->flags & PROP_MODEL_FLAG) * 8, textures);
    if (prop->model) {
        // The sequence and look may have been set before there was a model; the prop remembered
        // them, and they are applied now.
        model.playSequence(prop->model, prop->sequence, prop->playFlags);
        PropsApplyStoredLook(props, prop);
        if (prop->flags & (PROP_ALWAYS | PROP_HAS_ID))
            model.setSwitchDistance(prop->model, INFINITY);
        // The previous mode is given as 6, which is not 5, so nothing is undone on a fresh model.
        ApplyRenderMode(prop, props->renderMode, 6);
    }
    // Runs before the failure return, so the handles are released whether or not a model was made.
    for (HGrTexture texture : textures)
        HandleCloseSafe(texture);
    if (!prop->model)
        return false;
    PropModelFile* file = prop->file;
    // Measured once per file, from the first model made of it. The values are kept unscaled, and
    // their users multiply by each prop's own scale.
    if (!(file->flags & PROP_FILE_BOUNDS)) {
        model.getBounds(prop->model, 0, &file->radius, &file->top, &file->bottom);
        file->flags |= PROP_FILE_BOUNDS;
        if (model.getFileFlags(prop->model) & 0x40)
            file->flags |= PROP_FILE_NO_FADE;
    }
    model.setPositionAndUp(prop->model, prop->position, prop->forward, prop->up);
    if (prop->scale != 1.0f)
        model.setScale(prop->model, prop->scale);
    // Props of the always list stay out of the partition: gathered from both
    // they would be faded and drawn twice a frame.
    if (!(prop->flags & PROP_ALWAYS))
        PartitionUpdateCircle(&props->partition, prop, prop->position[0], prop->position[1],
                              file->radius * prop->scale);
    model.setLayer(prop->model, kLayer);
    return true;
}

void PropsSetFadeEnabled(Props* props, bool enabled) {
    ASSERT(props);
    props->fadeDisabled = enabled ? 0 : 1;
}

void PropsCycleRenderMode(Props* props) {
    ASSERT(props);
    const u32 previous = props->renderMode;
    props->renderMode = previous >= PROPS_RENDER_MODES - 1 ? 0 : previous + 1;
    // Props without a model are skipped; they take the current mode when PropsCreateModel makes
    // one.
    for (IProps::Prop* prop : props->props)
        if (prop->model)
            ApplyRenderMode(prop, props->renderMode, previous);
}

u32 PropsGetCount(const Props* props) {
    return props->props.Count();
}

// The key must be hashed as ImportIds hashed it, or the lookup would miss. An unknown id gives
// MAP_PROP_NONE.
u32 PropsFindById(const Props* props, u32 key) {
    const PropIdRecord* record =
        props->idTable.Find(HashDword(key), [key](const PropIdRecord* r) { return r->id == key; });
    return record ? record->prop : MAP_PROP_NONE;
}

// Null means either an index out of range or a prop whose model has not been made yet.
HModel PropsGetModel(Props* props, u32 index) {
    return index < props->props.Count() ? props->props[index]->model : nullptr;
}

// The file name is known from the import on, but it is given only once the model exists.
const char16_t* PropsGetModelFileName(const Props* props, u32 index) {
    return index < props->props.Count() && props->props[index]->model
               ? props->props[index]->file->name
               : nullptr;
}

namespace {

const MapPropsFrameOps kFrameOps = {
    PropsSetView, PropsAnimate, PropsSetFadeEnabled, PropsCycleRenderMode,
    PropsGetCount, PropsFindById, PropsGetModel, PropsGetModelFileName,
    // The path data's surface ordinals count from 0.
    [](Props* props, u32 index, u32 ordinal, const float point[3], float radius, float* altitude) {
        return PropsQueryAltitude(props, index, ordinal, point, radius, altitude);
    },
    PropsIntersectRay,
    [](Props* props, u32 index, const float origin[3], const float direction[3], float reach) {
        // This entry answers only yes or no, so the distance goes to a local and is dropped.
        float distance = 0;
        return PropsIntersectBounds(props, index, origin, direction, reach, &distance);
    },
    PropsIntersectModel, PropsRestoreTexture, PropsPlaySequence, PropsSetColour,
    PropsSetTextureCallback,
};

}  // namespace

const MapPropsOps g_propsMapOps = {PropsCreate, PropsImport, PropsDestroy, PropsBloat, &kFrameOps};
