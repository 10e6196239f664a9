/*
 * Fills the map's parameters and its mission record, either with defaults or from stored component
 * data. MapParamsFromSize and MapParamsImport both produce a rectangle and a format word, whose
 * top byte is a generation number; MapParamsApply later turns that number into a model system
 * setting, and MapParamsReset switches the setting off. The mission functions load the overview
 * camera and three point lists and give bounded access to the points. The map reaches the create,
 * import and apply steps through the two tables at the end.
 */
#include "Engine/Map/MapParams.h"

#include "Base/rtl/Assert.h"
#include "Base/rtl/BufCursor.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/RtlMath.h"
#include "Base/rtl/Str.h"
#include "Engine/Map/MapNeighbours.h"

namespace {

constexpr float kInverseUnit = 1.0f / MAP_UNIT;
constexpr float kAngleScale = 0.024736950f;  // 2 pi / 254
constexpr u32 kDefaultFormat = 3u << MAP_FORMAT_GENERATION_SHIFT | MAP_FORMAT_BIT5;

u32 Generation(u32 format) {
    return format >> MAP_FORMAT_GENERATION_SHIFT;
}

// n x 3072, asserted exact.
i32 Units(float length) {
    // Rounds, then multiplies back to prove the length exact: 6144 gives 2, while 5000 also rounds
    // to 2 but comes back as 6144 and asserts.
    const i32 n = MathRoundToInt(length * kInverseUnit);
    ASSERT(float(n) * MAP_UNIT == length);
    return n;
}

}  // namespace

void MapParamsFromSize(MapParams* p, MapSize size) {
    const i32 n = Units(size.width), m = Units(size.height);
    *p = {};
    // Whole units are split around the origin, with the odd one going to the positive side: 3
    // units wide runs from -3072 to 6144.
    p->rect = {float(-(n / 2)) * MAP_UNIT, float(-(m / 2)) * MAP_UNIT, float(n - n / 2) * MAP_UNIT,
               float(m - m / 2) * MAP_UNIT};
    p->format = kDefaultFormat;
}

// Writes to `p` only after size, magic and version have passed, so a refused import leaves it
// unchanged.
bool MapParamsImport(MapParams* p, const char16_t* fileName, u32 size, const u8* data) {
    // Shorter than the record, which also refuses the 16-byte form.
    if (size < sizeof(MapParamsData))
        return false;
    MapParamsData d;
    MemCopy(&d, data, sizeof d);
    if (d.magic != MAP_PARAMS_MAGIC || d.version != MAP_PARAMS_VERSION)
        return false;
    p->rect = {d.rect[0], d.rect[1], d.rect[2], d.rect[3]};
    p->format = d.format;
    if (Generation(p->format) == 0)
        p->format |= 1u << MAP_FORMAT_GENERATION_SHIFT;
    if (Generation(p->format) >= 3)
        p->format |= MAP_FORMAT_BIT5;
    // The identifier is bound to the file it was loaded under.
    ASSERT(fileName && *fileName);
    // The name must not be empty, because the second hash starts at its second character.
    const u32 h = StrHashIW(fileName) ^ (StrHashIW(fileName + 1) << 1);
    for (u32 i = 0; i < 4; ++i)
        p->identifier[i] = d.identifier[i] ^ h;
    return true;
}

void MapParamsApply(const MapParams* p) {
    MapNeighboursInUse()->modelSetTextureMapMode(Generation(p->format) >= 3);
}

void MapParamsReset() {
    MapNeighboursInUse()->modelSetTextureMapMode(0);
}

// Gives each list one zero point, so index 0 is present without mission data.
void MissionInit(MapMission* m) {
    for (TArray<MissionPoint>& list : m->points)
        list.Push({0, 0, 0, 0});
    const float eye[3] = {0, 0, -7000}, target[3] = {0, 1, 0};
    MemCopy(m->eye, eye, sizeof eye);
    MemCopy(m->target, target, sizeof target);
}

// Points are appended, so the lists should be empty beforehand. Only a bad header fails; data cut
// short in the lists still returns true with the points read so far.
bool MissionImport(MapMission* m, u32 size, const u8* data) {
    BufCursor in(data, size);
    MissionData d;
    if (!in.Read(&d) || d.magic != MISSION_MAGIC || d.version != MISSION_VERSION)
        return false;
    MemCopy(m->eye, d.eye, sizeof d.eye);
    MemCopy(m->target, d.target, sizeof d.target);
    // A list that does not fit stays empty, and so do the lists after it.
    for (u32 list = 0; list < MISSION_LISTS; ++list) {
        u16 count;
        const u32 pointSize = list < 2 ? sizeof(MissionPackedPoint) : sizeof(MissionPlainPoint);
        if (!in.Read(&count) || u64(count) * pointSize > in.Left())
            break;
        TArray<MissionPoint>& points = m->points[list];
        if (list < 2)
            points.Reserve(count);
        for (u32 i = 0; i < count; ++i) {
            if (list < 2) {
                MissionPackedPoint q = {};
                in.Read(&q);
                // An angle byte of 127 becomes pi and -127 becomes -pi.
                points.Push({float(q.x), float(q.y), float(q.angle) * kAngleScale, q.value});
            } else {
                MissionPlainPoint q = {};
                in.Read(&q);
                points.Push({q.x, q.y, 0, 0});
            }
        }
    }
    return true;
}

// The pointer leads into the list's storage, so it does not survive the list growing.
const MissionPoint* MissionGetPoint(const MapMission* m, u32 list, u32 index) {
    ASSERT(list < MISSION_LISTS);
    return index < m->points[list].Count() ? &m->points[list][index] : nullptr;
}

u32 MissionGetCount(const MapMission* m, u32 list) {
    ASSERT(list < MISSION_LISTS);
    return m->points[list].Count();
}

const MapParamsOps g_mapParamsOps = {MapParamsFromSize, MapParamsImport, MapParamsApply,
                                      MapParamsReset};
const MapMissionOps g_mapMissionOps = {MissionInit, MissionImport};
