/*
 * Answers how much sound geometry blocks between two points, using two levels of trees: one holds
 * the objects' world boxes, and each object has its own holding its polygons in local space.
 * Adding a polygon or moving an object only queues the object. The next line query empties that
 * queue first, refreshing polygons and boxes, and then walks the world tree. For each object it
 * visits, the line is taken into that object's frame and run through its polygon tree, with the
 * running direct and reverb values carried from one object to the next.
 */
#include "Sound/Engine/src/SndLibGeometry.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "Sound/Engine/src/SndLibMemory.h"

// VisitObject casts a tree node straight back to its object, which holds only while the node is
// the first member.
static_assert(offsetof(SndLibGeoObject, node) == 0);

namespace {

const float kOrigin[3] = {0, 0, 0};

// The line in an object's frame: (point - position) times the matrix.
void ToLocal(const SndLibGeoObject& o, const float p[3], float out[3]) {
    // This multiplies by the transpose of the matrix UpdateObject applies, which undoes it only
    // for a pure rotation; a scaled matrix would not be inverted.
    const float d[3] = {p[0] - o.position[0], p[1] - o.position[1], p[2] - o.position[2]};
    for (int c = 0; c < 3; ++c)
        out[c] = d[0] * o.matrix[c] + d[1] * o.matrix[3 + c] + d[2] * o.matrix[6 + c];
}

uint32_t VisitObject(SndLibGeoNode* item, void* user) {
    auto* world = static_cast<SndLibGeoLine*>(user);
    auto* object = reinterpret_cast<SndLibGeoObject*>(item);
    SndLibGeoLine local{};
    ToLocal(*object, world->from, local.from);
    ToLocal(*object, world->to, local.to);
    // The values left by earlier objects go in and come back out below, so occlusion builds up
    // along the whole line instead of restarting at each object.
    local.direct = world->direct;
    local.reverb = world->reverb;
    const int ran = SndLibGeoLineWalk(*object->polygons, &local);
    world->direct = local.direct;
    world->reverb = local.reverb;
    return ran ? 1u : 0u;
}

}  // namespace

SndLibGeometryManager::SndLibGeometryManager(float worldSize) : m_tree(kOrigin, worldSize) {}

// Each release unlinks the object from the list, which is what ends the loop.
SndLibGeometryManager::~SndLibGeometryManager() {
    while (!m_objects.Empty())
        ReleaseObject(static_cast<SndLibGeoObject*>(m_objects.next->owner));
}

SndLibResult SndLibGeometryManager::CreateObject(int32_t maxPolygons, SndLibGeoObject** object) {
    if (!object)
        return kSndLibErrInvalidParam;
    *object = nullptr;
    if (maxPolygons < 1 || maxPolygons > (1 << 20))
        return kSndLibErrInvalidParam;
    auto* o = SndLibNew<SndLibGeoObject>(__FILE__, __LINE__);
    if (!o)
        return kSndLibErrMemory;
    o->manager = this;
    o->pendingNode.owner = o;
    o->objectNode.owner = o;
    m_objects.InsertBefore(&o->objectNode);
    o->node.flags = kSndLibGeoItem;
    o->polygons = SndLibNew<SndLibGeometryTree>(__FILE__, __LINE__, kOrigin, 1000.0f);
    o->polygonList = static_cast<SndLibGeoPolygon**>(
        SndLibMemAllocZero(size_t(maxPolygons) * sizeof(SndLibGeoPolygon*), __FILE__, __LINE__));
    o->polygonPending = static_cast<bool*>(SndLibMemAllocZero(size_t(maxPolygons), __FILE__, __LINE__));
    o->polygonCapacity = maxPolygons;
    // All three allocations are checked together, so ReleaseObject must cope with an object that
    // is only partly built.
    if (!o->polygons || !o->polygonList || !o->polygonPending) {
        ReleaseObject(o);
        return kSndLibErrMemory;
    }
    *object = o;
    return kSndLibOk;
}

// Unlinks the object from both lists and the world tree before freeing it, since ApplyPending and
// line queries would otherwise reach freed memory. Null is ignored.
void SndLibGeometryManager::ReleaseObject(SndLibGeoObject* o) {
    if (!o)
        return;
    o->pendingNode.Remove();
    o->objectNode.Remove();
    if (o->node.flags & kSndLibGeoInTree)
        m_tree.Remove(&o->node);
    for (int32_t i = 0; o->polygonList && i < o->polygonCount; ++i) {
        SndLibGeoPolygon* p = o->polygonList[i];
        if (o->polygons && (p->node.flags & kSndLibGeoInTree))
            o->polygons->Remove(&p->node);
        SndLibDelete(p, __FILE__, __LINE__);
    }
    SndLibDelete(o->polygons, __FILE__, __LINE__);
    SndLibMemFree(o->polygonList, __FILE__, __LINE__);
    SndLibMemFree(o->polygonPending, __FILE__, __LINE__);
    SndLibDelete(o, __FILE__, __LINE__);
    m_changed = true;
}

SndLibResult SndLibGeometryManager::AddPolygon(SndLibGeoObject* o, float directOcclusion, float reverbOcclusion,
                                               bool doubleSided, const float* vertices, int32_t vertexCount,
                                               int32_t* index) {
    // The ranges are written as negated tests so that a NaN occlusion, which fails every
    // comparison, is refused too.
    if (!o || !vertices || vertexCount < 3 || !(directOcclusion >= 0.0f && directOcclusion <= 1.0f) ||
        !(reverbOcclusion >= 0.0f && reverbOcclusion <= 1.0f))
        return kSndLibErrInvalidParam;
    if (o->polygonCount >= o->polygonCapacity)
        return kSndLibErrMaxAudible;
    auto* p = SndLibNew<SndLibGeoPolygon>(__FILE__, __LINE__);
    if (!p)
        return kSndLibErrMemory;
    p->node.flags = kSndLibGeoItem;
    p->flags = doubleSided ? kSndLibPolygonDoubleSided : 0;
    p->directOcclusion = directOcclusion;
    p->reverbOcclusion = reverbOcclusion;
    p->vertices.assign(vertices, vertices + size_t(vertexCount) * 3);
    const int32_t i = o->polygonCount++;
    o->polygonList[i] = p;
    // The polygon enters the object's tree only when UpdateObject sees this flag.
    o->polygonPending[i] = true;
    if (index)
        *index = i;
    MarkPending(o);
    return kSndLibOk;
}

// A null matrix or position leaves that part as it was. Polygon flags stay untouched, so a move
// recomputes only the object's world box.
SndLibResult SndLibGeometryManager::SetTransform(SndLibGeoObject* o, const float matrix[9],
                                                 const float position[3]) {
    if (!o)
        return kSndLibErrInvalidParam;
    if (matrix)
        std::memcpy(o->matrix, matrix, sizeof(o->matrix));
    if (position)
        std::memcpy(o->position, position, sizeof(o->position));
    MarkPending(o);
    return kSndLibOk;
}

void SndLibGeometryManager::MarkPending(SndLibGeoObject* o) {
    // An object already queued is not linked again, so several changes before a query cost one
    // update.
    if (o->pendingNode.Empty())
        m_pending.InsertBefore(&o->pendingNode);
    m_changed = true;
}

void SndLibGeometryManager::UpdateObject(SndLibGeoObject* o) {
    for (int32_t i = 0; i < o->polygonCount; ++i) {
        if (!o->polygonPending[i])
            continue;
        o->polygonPending[i] = false;
        SndLibGeoPolygon* p = o->polygonList[i];
        SndLibGeoPolygonUpdate(p);
        if (p->node.flags & kSndLibGeoInTree)
            o->polygons->Remove(&p->node);
        // A degenerate polygon stays out of the tree but keeps its place in the list, so the
        // indices given out by AddPolygon do not shift.
        if (!(p->flags & kSndLibPolygonDegenerate))
            o->polygons->Insert(&p->node);
    }
    float local[6];
    o->polygons->OverallBounds(local);
    const float centre[3] = {(local[0] + local[1]) * 0.5f, (local[2] + local[3]) * 0.5f,
                             (local[4] + local[5]) * 0.5f};
    const float half[3] = {(local[1] - local[0]) * 0.5f, (local[3] - local[2]) * 0.5f,
                           (local[5] - local[4]) * 0.5f};
    for (int r = 0; r < 3; ++r) {
        const float* m = &o->matrix[3 * r];
        const float c = m[0] * centre[0] + m[1] * centre[1] + m[2] * centre[2] + o->position[r];
        // Absolute values give the half size of the upright box around the turned one. With half
        // sizes 2, 1, 0 and a quarter turn about z, row 0 is (0, -1, 0) and gives 1, while row 1
        // is (1, 0, 0) and gives 2.
        const float h = std::fabs(m[0]) * half[0] + std::fabs(m[1]) * half[1] + std::fabs(m[2]) * half[2];
        o->node.box[2 * r] = c - h;
        o->node.box[2 * r + 1] = c + h;
    }
    if (o->node.flags & kSndLibGeoInTree)
        m_tree.Update(&o->node);
    else
        m_tree.Insert(&o->node);
}

void SndLibGeometryManager::ApplyPending() {
    while (!m_pending.Empty()) {
        auto* o = static_cast<SndLibGeoObject*>(m_pending.next->owner);
        o->pendingNode.Remove();
        UpdateObject(o);
    }
}

// Gives one minus what is left of each value after the walk: 0.25 left means an occlusion of 0.75.
// Both output pointers must be valid.
void SndLibGeometryManager::LineOcclusion(const float from[3], const float to[3], float* directOcclusion,
                                          float* reverbOcclusion) {
    ApplyPending();
    SndLibGeoLine line{{from[0], from[1], from[2]}, {to[0], to[1], to[2]}};
    m_tree.LineQuery(VisitObject, &line, from, to);
    *directOcclusion = 1.0f - line.direct;
    *reverbOcclusion = 1.0f - line.reverb;
}
