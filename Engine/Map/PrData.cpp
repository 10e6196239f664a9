// The props component's data: the bloat from the packed form the archive
// stores to the sized form, and the import of the sized form.
#include <cmath>

#include "Base/rtl/Assert.h"
#include "Base/rtl/HashBytes.h"
#include "Base/rtl/Str.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapLog.h"
#include "Engine/Map/MsChunk.h"
#include "Engine/Map/Props.h"

// The range is cut into 256 steps, so the step is the range times 0.00390625 and the last field is
// its inverse. A byte can reach the minimum exactly but stops one step short of the maximum.
PropQuantizer PropQuantizerMake(float minimum, float maximum) {
    return {minimum, (maximum - minimum) * 0.00390625f, 255.0f, 256.0f / (maximum - minimum)};
}

float PropQuantizerDecode(const PropQuantizer& q, u32 byte) {
    return float(byte) * q.step + q.minimum;
}

// Stopping one step short suits an angle, as 0 and the full turn would be the same direction. Byte
// 64 decodes to about 1.5708, a quarter turn.
const PropQuantizer g_propAngleQuantizer = PropQuantizerMake(0.0f, 6.2831855f);
// Byte 0 decodes to 0.0078125, so a packed scale cannot come out as zero; byte 128 gives
// 1.00390625 and byte 255 about 1.992.
const PropQuantizer g_propScaleQuantizer = PropQuantizerMake(0.0078125f, 2.0f);

// The two results are unit vectors at right angles for any input. With all angles 0, up is (0, 0,
// -1), since z grows downwards, and forward is (0, 1, 0). Angle c turns forward about up and
// leaves up alone: with a and b at 0, a quarter turn of c gives forward (1, 0, 0).
void PropAnglesToVectors(float a, float b, float c, float up[3], float forward[3]) {
    const float sa = std::sin(a), ca = std::cos(a);
    const float sb = std::sin(b), cb = std::cos(b);
    const float sc = std::sin(c), cc = std::cos(c);
    up[0] = -ca * sb;
    up[1] = -sa;
    up[2] = -ca * cb;
    forward[0] = sc * cb - sa * sb * cc;
    forward[1] = ca * cc;
    forward[2] = -sb * sc - sa * cb * cc;
}

namespace {

constexpr u32 kPacked = MAP_LEVEL_STRIPPED;
constexpr u32 kSized = MAP_LEVEL_BLOATED;

// A bounded read position over borrowed bytes. The readers below go through it, so a short input
// ends in a false or null result rather than a read past the end.
struct Cursor {
    const u8* p;
    const u8* end;

    // The next n bytes, or null (cursor kept) when fewer remain.
    const u8* Take(u64 n) {
        // Compares with the bytes left instead of forming p + n, which could overflow for a large
        // count.
        if (n > u64(end - p))
            return nullptr;
        const u8* at = p;
        p += n;
        return at;
    }
    // Copies the bytes out because values in the stream may lie at any address; on failure nothing
    // is written to out.
    bool Read(void* out, u32 n) {
        const u8* at = Take(n);
        if (at)
            MemCopy(out, at, n);
        return at != nullptr;
    }
    // The body of the sized chunk `tag` here; the cursor moves past it.
    bool Body(u32 tag, Cursor* body) {
        u32 size = 0;
        if (!MsChunkRead(kSized, &p, end, tag, &size))
            return false;
        *body = {p, p + size};
        // The body gets its own end, so reads of this chunk cannot run into the next one, and
        // bytes the reader leaves unread are skipped.
        p += size;
        return true;
    }
};

void Append(TArray<u8>* out, const void* data, u64 n) {
    const u64 at = out->Count();
    // The sum is taken in 64 bits so that the check sees an overflow before the count is narrowed
    // to 32.
    ASSERT(at + n <= 0xFFFFFFFFu);
    out->SetCount(u32(at + n));
    // An empty array may have no storage, so a length of 0 does not touch the pointer.
    if (n)
        MemCopy(out->Ptr() + at, data, u32(n));
}

template <class T>
void Put(TArray<u8>* out, const T& value) {
    Append(out, &value, sizeof value);
}

// Writes the layout that ImportBuildData reads back, a count and then the raw items, so a change
// to one must be made in both.
template <class T>
void PutArray(u32 tag, const TArray<T>& items, TArray<u8>* out) {
    u32 field = 0;
    MsChunkBegin(kSized, tag, 0, &field, out);
    Put(out, items.Count());
    Append(out, items.Ptr(), u64(items.Count()) * sizeof(T));
    MsChunkEnd(kSized, field, out);
}

// Both forms start with the same five bytes, so the bloat and the import share this check. Either
// version is accepted, while BloatAll writes PROPS_VERSION whichever it read.
bool ReadHeader(Cursor& in) {
    u32 magic = 0;
    u8 version = 0;
    if (!in.Read(&magic, 4) || !in.Read(&version, 1))
        return false;
    return magic == PROPS_MAGIC && (version == PROPS_VERSION || version == PROPS_VERSION_NEXT);
}

// Tag 4 and tag 6 entries name props by index; the prop must exist.
bool EntryNamesProp(u32 tag, u32 index, u32 count) {
    if (index < count)
        return true;
    MapLogPrintf(2, u"Props: tag %u entry names prop %u of %u", tag, index, count);
    return false;
}

}  // namespace

// The names lie end to end, each with its terminator, and an empty one ends the list: "ab", "c",
// "" gives offsets 0 and 3. A name's place in this list is the number that records store. With
// null names the list stays empty, and ImportProps then rejects the first prop it meets.
void PropsNameOffsets(const char16_t* names, TArray<u32>* out) {
    if (!names)
        return;
    for (u32 at = 0; names[at]; at += StrLenW(names + at) + 1)
        out->Push(at);
}

namespace {

// Packed to sized.

struct BloatState {
    MsProgress* progress;
    const char16_t* names;
    u32 propCount = 0;
    TArray<PropPathing> pathing;
    TArray<u16> owners;
    TArray<PropPoint> walls;
};

bool BloatProps(Cursor& in, BloatState& state, TArray<u8>* out) {
    if (!MsChunkRead(kPacked, &in.p, in.end, PROPS_TAG_PROPS, nullptr))
        return false;
    u32 field = 0;
    MsChunkBegin(kSized, PROPS_TAG_PROPS, 0, &field, out);
    u16 count = 0;
    if (!in.Read(&count, 2))
        return false;
    Put(out, count);
    state.propCount = count;
    if (count) {
        // Kept as an offset, not a pointer, because each Put may move the output's storage.
        const u32 start = out->Count();
        for (u32 i = 0; i < count; ++i) {
            PropPackedRecord r;
            if (!in.Read(&r, sizeof r))
                return false;
            // Zeroing matters: the radius is not set here, and a radius of 0 tells PropsCreateProp
            // to choose one itself.
            PropRecord s = {};
            s.model = r.model;
            MemCopy(s.position, r.position, sizeof s.position);
            float up[3], forward[3];  // the packed record's fields are not aligned
            PropAnglesToVectors(PropQuantizerDecode(g_propAngleQuantizer, r.angles[0]),
                                PropQuantizerDecode(g_propAngleQuantizer, r.angles[1]),
                                PropQuantizerDecode(g_propAngleQuantizer, r.angles[2]), up,
                                forward);
            MemCopy(s.up, up, sizeof up);
            MemCopy(s.forward, forward, sizeof forward);
            s.scale = PropQuantizerDecode(g_propScaleQuantizer, r.scale);
            s.flags = r.flags;
            s.pointCount = r.pointCount;
            Put(out, s);
            for (u32 k = 0; k < r.pointCount; ++k) {
                PropPackedPoint d;
                if (!in.Read(&d, sizeof d))
                    return false;
                // Packed points are offsets from the prop and sized points are map positions: a
                // prop at x 100 with dx -3 gives 97.
                Put(out, PropPoint{float(d.dx) + s.position[0], float(d.dy) + s.position[1]});
            }
        }
        TArray<PropWallPoint3> walls;
        // Runs while the chunk is still open, over the sized records and points just written. It
        // fills the pathing and owner arrays directly. Without props it is not called, and the
        // three build chunks are written empty.
        if (!PropService().outlineBuild(count, out->Count() - start, out->Ptr() + start,
                                        state.names, state.progress, &state.pathing, &state.owners,
                                        &walls))
            return false;
        // The sized form keeps wall points flat, so the third coordinate is dropped.
        for (const PropWallPoint3& w : walls)
            state.walls.Push({w.x, w.y});
    }
    MsChunkEnd(kSized, field, out);
    return true;
}

// Tag 4 {u16 count, count x {u16 id, u16 prop}} and tag 6 {0, u16 count,
// count x {u16 prop, u16 name}} are copied as they are.
bool BloatEntries(Cursor& in, u32 tag, u32 propCount, TArray<u8>* out) {
    const bool textures = tag == PROPS_TAG_TEXTURES;
    u8 zero = 0;
    if (textures && (!in.Read(&zero, 1) || zero != 0))
        return false;
    u16 count = 0;
    if (!in.Read(&count, 2))
        return false;
    // Taking the whole block first proves that the input holds all the entries, so the loop needs
    // no further length checks.
    const u8* entries = in.Take(u64(count) * 4);
    if (!entries)
        return false;
    for (u32 i = 0; i < count; ++i) {
        u16 pair[2];
        MemCopy(pair, entries + i * 4, 4);
        // The prop is the second number of a tag 4 pair but the first of a tag 6 pair: {7, 2}
        // names prop 2 in the one and prop 7 in the other.
        if (!EntryNamesProp(tag, pair[textures ? 0 : 1], propCount))
            return false;
    }
    u32 field = 0;
    MsChunkBegin(kSized, tag, 0, &field, out);
    if (textures)
        Put(out, zero);
    Put(out, count);
    Append(out, entries, u64(count) * 4);
    MsChunkEnd(kSized, field, out);
    return true;
}

// The chunk order written here is the order ImportAll expects. The props come first because they
// set the count that both entry chunks are checked against.
bool BloatAll(Cursor& in, BloatState& state, TArray<u8>* out) {
    if (!ReadHeader(in))
        return false;
    Put(out, PROPS_MAGIC);
    Put(out, PROPS_VERSION);
    if (!BloatProps(in, state, out))
        return false;
    PutArray(PROPS_TAG_PATHING, state.pathing, out);
    PutArray(PROPS_TAG_OWNERS, state.owners, out);
    PutArray(PROPS_TAG_WALLS, state.walls, out);
    if (!MsChunkRead(kPacked, &in.p, in.end, PROPS_TAG_IDS, nullptr) ||
        !BloatEntries(in, PROPS_TAG_IDS, state.propCount, out))
        return false;
    // The textures chunk is optional. The position is put back when it is absent, so that the end
    // tag is looked for in the same place.
    const u8* before = in.p;
    if (!MsChunkRead(kPacked, &in.p, in.end, PROPS_TAG_TEXTURES, nullptr))
        in.p = before;
    else if (!BloatEntries(in, PROPS_TAG_TEXTURES, state.propCount, out))
        return false;
    if (!MsChunkRead(kPacked, &in.p, in.end, PROPS_TAG_END, nullptr))
        return false;
    MsChunkBegin(kSized, PROPS_TAG_END, 0, nullptr, out);
    return true;
}

// The sized form into the object.

bool ImportProps(Props* props, Cursor& in, const char16_t* names, const TArray<u32>& offsets) {
    Cursor body;
    u16 count = 0;
    if (!in.Body(PROPS_TAG_PROPS, &body) || !body.Read(&count, 2))
        return false;
    props->props.Reserve(count);
    for (u32 i = 0; i < count; ++i) {
        PropRecord r;
        // The model number is checked before it indexes the offsets, since it comes straight from
        // the data.
        if (!body.Read(&r, sizeof r) || r.model >= offsets.Count())
            return false;
        // Passing i keeps each prop's index equal to its place in the array, which PropsCreateProp
        // asserts and the id and texture entries rely on.
        IProps::Prop* prop = PropsCreateProp(props, i, names + offsets[r.model], r);
        const u8* points = body.Take(u64(r.pointCount) * sizeof(PropPoint));
        if (!points)
            return false;
        // The props share one point array, and each keeps a start index because growing the array
        // may move it.
        prop->pointStart = props->points.Count();
        prop->pointCount = r.pointCount;
        props->points.SetCount(prop->pointStart + r.pointCount);
        MemCopy(props->points.Ptr() + prop->pointStart, points,
                r.pointCount * u32(sizeof(PropPoint)));
    }
    return true;
}

// Tags 1 to 3: {u32 count, count x T}, kept only when asked.
template <class T>
bool ImportBuildData(Cursor& in, u32 tag, bool keep, TArray<T>* items) {
    Cursor body;
    u32 count = 0;
    if (!in.Body(tag, &body) || !body.Read(&count, 4))
        return false;
    // The length is checked even when the data is not kept, so a damaged chunk fails the import
    // either way.
    const u8* data = body.Take(u64(count) * sizeof(T));
    if (!data)
        return false;
    if (keep) {
        items->SetCount(count);
        MemCopy(items->Ptr(), data, count * u32(sizeof(T)));
    }
    return true;
}

bool ImportIds(Props* props, Cursor& in) {
    Cursor body;
    u16 count = 0;
    if (!in.Body(PROPS_TAG_IDS, &body) || !body.Read(&count, 2))
        return false;
    if (count == 0)
        return true;
    const u8* entries = body.Take(u64(count) * sizeof(PropIdEntry));
    if (!entries)
        return false;
    ASSERT(props->ids.Count() == 0);
    props->ids.SetCount(count);  // never moves again: the table links into it
    for (u32 i = 0; i < count; ++i) {
        PropIdEntry e;
        MemCopy(&e, entries + i * sizeof e, sizeof e);
        // Guards the array access below. The props must therefore be imported before the ids.
        if (!EntryNamesProp(PROPS_TAG_IDS, e.prop, props->props.Count()))
            return false;
        PropIdRecord* record = &props->ids[i];
        record->id = e.id;
        record->prop = e.prop;
        props->idTable.Add(record, HashDword(record->id));
        IProps::Prop* prop = props->props[e.prop];
        // If two entries name the same prop, the later one becomes its id, while both records are
        // added to the table.
        prop->id = record;
        // The mark makes PropsCreateModel give the model an infinite switch distance;
        // PROP_ID_UNMARKED in the stored flags keeps it off.
        if (!(prop->flags & PROP_ID_UNMARKED))
            prop->flags |= PROP_HAS_ID;
    }
    return true;
}

bool ImportTextures(Props* props, Cursor& in, const char16_t* names, const TArray<u32>& offsets) {
    Cursor body;
    const u8* before = in.p;
    if (!in.Body(PROPS_TAG_TEXTURES, &body)) {
        in.p = before;
        return true;
    }
    u8 zero = 0;
    u16 count = 0;
    if (!body.Read(&zero, 1) || zero != 0 || !body.Read(&count, 2))
        return false;
    const u8* entries = body.Take(u64(count) * sizeof(PropTextureEntry));
    if (!entries)
        return false;
    for (u32 i = 0; i < count; ++i) {
        PropTextureEntry e;
        MemCopy(&e, entries + i * sizeof e, sizeof e);
        if (!EntryNamesProp(PROPS_TAG_TEXTURES, e.prop, props->props.Count()))
            return false;
        IProps::Prop* prop = props->props[e.prop];
        // A prop may be named twice: the earlier copy is freed and the last entry wins.
        MemFree(prop->textureOverride);
        // Unlike a bad model number, a name number out of range does not fail the import; the prop
        // is left without an override.
        prop->textureOverride =
            e.name < offsets.Count() ? StrDupW(names + offsets[e.name]) : nullptr;
    }
    return true;
}

// The chain runs from left to right and stops at the first failure, so its order is the file's
// chunk order. The names are copied where they are kept, so they need not outlive the call.
bool ImportAll(Props* props, Cursor& in, const char16_t* names, bool keep) {
    TArray<u32> offsets;
    PropsNameOffsets(names, &offsets);
    Cursor end;
    return ReadHeader(in) && ImportProps(props, in, names, offsets) &&
           ImportBuildData(in, PROPS_TAG_PATHING, keep, &props->pathing) &&
           ImportBuildData(in, PROPS_TAG_OWNERS, keep, &props->owners) &&
           ImportBuildData(in, PROPS_TAG_WALLS, keep, &props->walls) && ImportIds(props, in) &&
           ImportTextures(props, in, names, offsets) && in.Body(PROPS_TAG_END, &end);
}

}  // namespace

bool PropsBloat(u32 size, const u8* data, const char16_t* names, MsProgress* progress,
                TArray<u8>* out) {
    ASSERT(size && data && out);
    BloatState state;
    state.progress = progress;
    state.names = names;
    state.pathing.SetChunk(10);
    state.owners.SetChunk(128);
    state.walls.SetChunk(32);
    const u32 start = out->Count();
    Cursor in = {data, data + size};
    if (BloatAll(in, state, out))
        return true;
    // Removes the partial result and keeps whatever the caller had in the array before.
    out->Truncate(start);
    return false;
}

// Reads the sized form that PropsBloat writes, not the packed one. The caller owns the result and
// releases it with PropsDestroy; on failure the half-filled object is destroyed here.
Props* PropsImport(const MapRect& bounds, u32 size, const u8* data, const char16_t* names,
                   u32 flags) {
    ASSERT(size && data);
    Props* props = PropsCreate(bounds);
    Cursor in = {data, data + size};
    if (ImportAll(props, in, names, (flags & PROPS_IMPORT_BUILD_DATA) != 0))
        return props;
    PropsDestroy(props);
    return nullptr;
}
