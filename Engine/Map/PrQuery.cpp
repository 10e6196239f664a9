// What the props answer about themselves, and the changes other parts of the
// client make to single props: sequences, colours, texture callbacks.
#include <cmath>

#include "Base/rtl/Assert.h"
#include "Base/rtl/RtlMath.h"
#include "Engine/Map/Props.h"

namespace {

// The range is checked by assertion only, so callers must pass a valid index. The prop comes back
// writable even from const props.
IProps::Prop* At(const Props* props, u32 index) {
    ASSERT(props && index < props->props.Count());
    return props->props[index];
}

// Copies the bytes, as reading a float through an integer pointer would break the language's
// aliasing rules.
u32 Bits(float f) {
    u32 u;
    MemCopy(&u, &f, 4);
    return u;
}

// The editable texture of slot 2, else of slot 1, restored from the model
// file's; null when neither slot has one. The caller closes it.
HGrTexture RestoredColourTexture(HModel model, u32* fromSlot2) {
    const PropModelOps& ops = PropModel();
    // The unsigned counter stops at 1 and must not reach 0, which is not a slot searched here.
    for (u32 slot = 2; slot >= 1; --slot) {
        HGrTexture editable = nullptr, file = nullptr;
        ops.getTexture(model, slot, &editable, &file);
        // getTexture hands out two handles; only the editable one is wanted, so the other is
        // closed on each pass.
        HandleCloseSafe(file);
        if (editable) {
            // Restoring first means a new colour or callback starts from the file's texture and
            // does not build on the last change.
            ops.restoreTexture(model, slot);
            *fromSlot2 = slot == 2 ? 1 : 0;
            return editable;
        }
    }
    return nullptr;
}

// Needs a prop that has a model and a colour other than 0. A model without an editable texture in
// slot 1 or 2 is left as it is.
void ApplyColour(const Props* props, const IProps::Prop* prop) {
    u32 fromSlot2 = 0;
    HGrTexture texture = RestoredColourTexture(prop->model, &fromSlot2);
    if (!texture)
        return;
    const PropColour& c = props->colours[prop->colour];
    u32 values[5];
    // The table stores floats, while the service takes their raw bits.
    for (u32 i = 0; i < 5; ++i)
        values[i] = Bits(c.values[i]);
    PropService().textureAddLevel(texture, values);
    HandleClose(texture);
}

void ApplyCallback(const Props* props, const IProps::Prop* prop) {
    u32 fromSlot2 = 0;
    HGrTexture texture = RestoredColourTexture(prop->model, &fromSlot2);
    if (!texture)
        return;
    // Entry 0 runs no callback, but the texture has already been restored above, and that is how
    // clearing a callback undoes its effect.
    if (prop->callback) {
        const PropCallbackEntry& e = props->callbacks[prop->callback];
        e.callback(texture, e.key, fromSlot2);
    }
    HandleClose(texture);
}

}  // namespace

// Called when a model has just been made. Colour and callback work on the same texture, so only
// one is applied, and the callback comes first.
void PropsApplyStoredLook(const Props* props, const IProps::Prop* prop) {
    if (prop->callback)
        ApplyCallback(props, prop);
    else if (prop->colour)
        ApplyColour(props, prop);
}

void PropsRestoreTexture(Props* props, u32 index, u32 slot) {
    IProps::Prop* prop = At(props, index);
    ASSERT(slot < PROP_MODEL_TEXTURE_SLOTS);
    // Touches only the live model; the colour and callback stored in the prop stay as they are.
    if (prop->model)
        PropModel().restoreTexture(prop->model, slot);
}

void PropsPlaySequence(Props* props, u32 index, u32 sequence, u32 flags) {
    IProps::Prop* prop = At(props, index);
    // Stored even without a model, so that PropsCreateModel can start the same sequence later.
    prop->sequence = sequence;
    prop->playFlags = flags;
    if (prop->model)
        PropModel().playSequence(prop->model, sequence, flags);
}

// Props refer to colours by index, and equal colours share an entry. The five words are floats
// passed as raw bits.
void PropsSetColour(Props* props, u32 index, const u32 values[5]) {
    IProps::Prop* prop = At(props, index);
    ASSERT(values);
    PropColour wanted = {};
    for (u32 i = 0; i < 5; ++i) {
        // Only a quick filter: XOR ignores order, so the words 1, 2 and 2, 1 hash alike, and the
        // values must still be compared.
        wanted.hash ^= values[i];
        MemCopy(&wanted.values[i], &values[i], 4);
    }
    u32 found = 0;
    // Starts at 1 because entry 0 means no colour, so a search result of 0 can stand for not
    // found.
    for (u32 i = 1; i < props->colours.Count() && !found; ++i) {
        const PropColour& c = props->colours[i];
        bool same = c.hash == wanted.hash;
        for (u32 k = 0; k < 5 && same; ++k)
            same = c.values[k] == wanted.values[k];
        if (same)
            found = i;
    }
    if (!found) {
        // The prop keeps the index in 16 bits, so the new index must fit.
        ASSERT(props->colours.Count() <= 0xFFFF);
        found = props->colours.Count();
        props->colours.Push(wanted);
    }
    // Nothing has changed, so the texture work is spared.
    if (found == prop->colour)
        return;
    prop->colour = u16(found);
    if (prop->model)
        ApplyColour(props, prop);
}

// Key 0 clears the callback. A key already in the table keeps the function it was first given, so
// the argument matters only for a new key and must not be null then.
void PropsSetTextureCallback(Props* props, u32 index, u32 key, PropTextureCallback callback) {
    IProps::Prop* prop = At(props, index);
    u32 found = 0;
    if (key) {
        for (u32 i = 1; i < props->callbacks.Count() && !found; ++i)
            if (props->callbacks[i].key == key)
                found = i;
        if (!found) {
            ASSERT(callback && props->callbacks.Count() <= 0xFFFF);
            found = props->callbacks.Count();
            props->callbacks.Push({key, callback});
        }
    }
    prop->callback = u16(found);
    // Called for key 0 too, as this is what puts the file's texture back.
    if (prop->model)
        ApplyCallback(props, prop);
}

// Tests the segment against an upright cylinder built from the file's measured bounds, so it needs
// no exact geometry. The distance is measured in the horizontal plane up to t1 and is written only
// on a hit.
bool PropsIntersectBounds(const Props* props, u32 index, const float start[3],
                          const float direction[3], float length, float* distance) {
    const IProps::Prop* prop = At(props, index);
    ASSERT(start && direction && distance);
    if (length < 0.1f)
        return false;
    const PropModelFile* file = prop->file;
    const Circle circle = {{prop->position[0], prop->position[1]}, file->radius * prop->scale};
    // The file's top and bottom count upwards while z grows downwards, hence the subtraction. At z
    // 100 and scale 2, a top of 30 gives 40 and a bottom of -5 gives 110.
    const float top = prop->position[2] - prop->scale * file->top;
    const float bottom = prop->position[2] - prop->scale * file->bottom;
    const float d[3] = {direction[0] * length, direction[1] * length, direction[2] * length};
    float t1 = 0, t2 = 0;
    if (!MathSegmentCircleTouch2d(circle, {start[0], start[1]}, {d[0], d[1]}, &t1, &t2))
        return false;
    // The heights where the segment enters and leaves the circle. It misses only if both lie above
    // the top or both below the bottom: with a top at 40, heights 20 and 30 miss, while 20 and 60
    // cross it.
    const float z1 = start[2] + t1 * d[2], z2 = start[2] + t2 * d[2];
    // z grows downwards.
    if ((z1 <= top && z2 <= top) || (z1 >= bottom && z2 >= bottom))
        return false;
    *distance = std::sqrt(t1 * d[0] * t1 * d[0] + t1 * d[1] * t1 * d[1]);
    return true;
}

bool PropsIntersectModel(Props* props, u32 index, const float start[3], const float direction[3],
                         float* distance) {
    const IProps::Prop* prop = At(props, index);
    ASSERT(start && direction && distance);
    // The range into props->models belongs to the frame that wrote the stamp; with an older stamp
    // it may point at other props' entries, so the answer is no.
    if (!prop->model || !prop->modelCount || prop->stamp != props->frameStamp)
        return false;
    ASSERT(u64(prop->firstModel) + prop->modelCount <= props->models.Count());
    u32 hit = 0;
    // Goes through all the parts without stopping at the first hit, with the same distance passed
    // to each.
    for (u32 k = 0; k < prop->modelCount; ++k)
        hit |= PropService().intersectRay(props->models[prop->firstModel + k], start, direction, 0,
                                          distance, 0);
    return hit != 0;
}

bool PropsIntersectRay(Props* props, const float start[3], const float direction[3], float* distance,
                       u32* index, u32* set) {
    ASSERT(props && start && direction && distance && index && set);
    *index = 0;
    *set = 0;
    bool hit = false;
    // Only the props in the main list are tested. A later hit replaces the index and set of an
    // earlier one, and distance is passed on from prop to prop.
    for (const IProps::Prop* prop : props->mainList) {
        u32 number = 0;
        if (prop->model &&
            PropModel().intersectGeometry(prop->model, start, direction, 0, distance, &number)) {
            *index = prop->index;
            *set = number;
            hit = true;
        }
    }
    return hit;
}

bool PropsQueryAltitude(const Props* props, u32 index, u32 surface, const float point[3],
                        float radius, float* altitude) {
    const IProps::Prop* prop = At(props, index);
    ASSERT(altitude && point);
    *altitude = 0;
    // Callers count surfaces from 0 and the model from 1, so surface 0 asks for number 1. Without
    // a model the result is false and the altitude 0.
    return prop->model &&
           PropModel().queryAltitude(prop->model, point, surface + 1, radius, altitude);
}

// Appends one entry per prop, with or without a model, and does not clear the array first.
void PropsExport(const Props* props, TArray<PropExport>* out) {
    ASSERT(props && out);
    for (const IProps::Prop* prop : props->props) {
        PropExport e = {};
        e.file = prop->file->name;
        MemCopy(e.position, prop->position, sizeof e.position);
        MemCopy(e.forward, prop->forward, sizeof e.forward);
        MemCopy(e.up, prop->up, sizeof e.up);
        e.scale = prop->scale;
        // -1 marks a prop without an id.
        e.id = prop->id ? i32(prop->id->id) : -1;
        e.flags = prop->flags;
        out->Push(e);
    }
}

// The pointer leads into the props' own array, so it must not be freed or used after they are
// destroyed. PropsImport fills that array only when told to keep build data.
const u16* PropsGetOutlineOwners(const Props* props, u32* count) {
    ASSERT(props && count);
    *count = props->owners.Count();
    return props->owners.Ptr();
}

// Adds to what the caller's arrays already hold. Nothing is added when the build data was not
// kept.
void PropsAppendOutlines(const Props* props, TArray<PropPathing>* pathing,
                         TArray<PropPoint>* walls) {
    ASSERT(props && pathing && walls);
    for (const PropPathing& p : props->pathing)
        pathing->Push(p);
    for (const PropPoint& w : props->walls)
        walls->Push(w);
}
