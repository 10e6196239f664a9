/*
 * Creates, clones, changes and queries render models, each a list of parts that pair geometry with
 * a material. Handle-based entry points resolve to objects, which hold counted references to their
 * geometry, materials, view and light zones. Transform setters write a slot of the matrix palette
 * and mark it dirty; ray tests and requests for part matrices or spheres run the combiner first
 * when that is needed. Changing geometry, material, view or light zone requires that the model is
 * in no render queue, and a geometry change also rebuilds the palette while keeping its
 * transforms.
 */
#include "Engine/Graphics/GrModel.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <emmintrin.h>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Prop.h"
#include "Engine/Graphics/GrDdi.h"
#include "Engine/Graphics/GrGeosetQuery.h"
#include "Engine/Graphics/GrLight.h"
#include "Engine/Graphics/GrMaterial.h"
#include "Engine/Graphics/GrModelQueue.h"
#include "Engine/Graphics/GrTrans.h"
#include "Engine/Graphics/GrView.h"

namespace {

constexpr u32 KEY_MODEL = HandleKey("grmd");
constexpr u32 KEY_GEOMETRY = HandleKey("grgm");

u32 s_models = 0;
u32 s_badTransforms = 0;

// A geometry handle may name either a geoset or a dynamic geometry. An object that is not a geoset
// goes through the typed lookup for dynamic geometry.
GrIdObject* Geometry(HGrGeometry h) {
    ASSERT(h != nullptr);
    RefObject* raw = HandleLookup(h, KEY_GEOMETRY);
    ASSERT(raw != nullptr);
    auto* object = dynamic_cast<GrIdObject*>(raw);
    if (object && object->IdType() == GR_ID_GEOSET)
        return object;
    return GrIdFromHandle(GR_ID_DYNAMIC_GEOMETRY, h);
}

GrModel* Model(HGrModel h) {
    ASSERT(h != nullptr);
    return static_cast<GrModel*>(GrIdFromHandle(GR_ID_MODEL, h));
}

GrModelPart& Part(GrModel* m, u32 part) {
    ASSERT(part < m->parts.size());
    return m->parts[part];
}

void AssertNotQueued(const GrModel* m) {
    ASSERT_MSG(m->queuedCount == 0, "model is in a render queue");
}

// Overwrites the part's pointers without releasing them, so an occupied part must go through
// DropGeometry first. Exactly one kind is set; the other's pointers become null and its ids
// GR_ID_NONE. Dynamic geometry leaves rayGeoset null, which keeps such a part out of
// GrModelIntersectRay.
void SetGeometry(GrModelPart& p, GrIdObject* g) {
    if (g->IdType() == GR_ID_GEOSET) {
        auto* set = static_cast<GrGeoset*>(g);
        // Two references, one for `geoset` and one for `rayGeoset`; DropGeometry releases each.
        set->AddRef();
        set->AddRef();
        p.geoset = p.rayGeoset = set;
        p.dynamicGeometry = nullptr;
        GrGeosetGetIds(set, &p.geosetId, &p.vertexBlockId);
        p.dynamicGeometryId = GR_ID_NONE;
    } else {
        ASSERT(g->IdType() == GR_ID_DYNAMIC_GEOMETRY);
        auto* dyn = static_cast<GrDynamicGeometry*>(g);
        dyn->AddRef();
        p.dynamicGeometry = dyn;
        p.geoset = p.rayGeoset = nullptr;
        p.dynamicGeometryId = dyn->IdNumber();
        p.geosetId = p.vertexBlockId = GR_ID_NONE;
    }
}

void DropGeometry(GrModelPart& p) {
    if (p.geoset) {
        p.geoset->Release();
        p.rayGeoset->Release();
    }
    if (p.dynamicGeometry)
        p.dynamicGeometry->Release();
    // Cleared so that a second call releases nothing. The ids stay as they were until SetGeometry
    // writes them.
    p.geoset = p.rayGeoset = nullptr;
    p.dynamicGeometry = nullptr;
}

// The material's render key into the part; one reference taken.
void SetMaterial(GrModelPart& p, GrMaterial* mat) {
    ASSERT(mat != nullptr);
    // The previous material is not released here. Callers that replace one keep the old pointer
    // and release it after this call, so setting the same material again cannot drop its last
    // reference.
    mat->AddRef();
    p.material = mat;
    GrMatRenderKey k;
    GrMatGetRenderKey(mat, &k);
    p.sortOrder = k.sortOrder;
    p.programId = k.programId;
    p.programFlags = k.programFlags;
    p.materialId = k.textureSetId;
    p.drawFlags = k.materialFlags;
}

// Grows but never shrinks, so matrices already set keep their values and their places.
void GrowTo(std::vector<GrMatrix>& a, u32 n) {
    if (a.size() < n)
        a.resize(n, GrMatrix{});
}

// Texture and stage matrix arrays cover the materials' transform counts.
void SizeMatrixArrays(GrModel* m, GrMaterial* mat) {
    u32 n = GrMatGetTransformCount(mat);
    GrowTo(m->textureMatrices, n);
    if (mat->program->Flags() & GR_PROGRAM_BUMP)
        GrowTo(m->stageMatrices, n);
}

// Returns a model holding one reference that belongs to the caller. A null `visible` shows every
// part, and null `colors` makes every part opaque white. The palette is built last because it is
// derived from the finished parts.
GrModel* Construct(u32 count, GrIdObject* const* geometry, GrMaterial* const* materials,
                   const u32* visible, const u32* colors) {
    ASSERT(count >= 1 && geometry && materials);
    auto* m = new GrModel;
    m->AddRef();
    m->parts.resize(count);
    for (u32 i = 0; i < count; ++i) {
        GrModelPart& p = m->parts[i];
        p.modelId = m->IdNumber();
        p.partIndex = i;
        ASSERT(geometry[i] != nullptr);
        SetGeometry(p, geometry[i]);
        SetMaterial(p, materials[i]);
        p.visible = visible ? visible[i] : 1;
        p.color = colors ? colors[i] : 0xFFFFFFFF;
        SizeMatrixArrays(m, materials[i]);
    }
    GrCombinerBuild(&m->palette, count, m->parts.data());
    return m;
}

HGrModel Wrap(GrModel* m) {
    ASSERT_MSG(PropIsInteractive(), "PropIsInteractive()");
    // The handle is created before the construction reference is dropped; in the other order the
    // model could be destroyed before the handle owned it.
    HGrModel h = HandleCreate(m, "HGrModel", KEY_MODEL, nullptr, nullptr);
    m->Release();
    return h;
}

// The combiner's result is read: evaluate first when slots changed.
void Evaluate(GrModel* m, bool dynamicsToo) {
    // With `dynamicsToo`, a palette that has dynamic entries is combined at each call, even when
    // no slot changed.
    if (m->palette.dirty || (dynamicsToo && !m->palette.dynamics.empty()))
        GrCombinerRun(&m->palette, u32(m->parts.size()), m->parts.data(), m->tag);
}

// Geometry changed: rebuild the palette, keeping the transforms.
void Rebuild(GrModel* m) {
    std::vector<GrMatrix> saved;
    // Saved before the build, which lays the palette out afresh and would lose the transforms.
    GrCombinerSaveTransforms(&m->palette, &saved);
    GrCombinerBuild(&m->palette, u32(m->parts.size()), m->parts.data());
    GrCombinerRestoreTransforms(&m->palette, saved.data(), u32(saved.size()));
}

}  // namespace

// Registration gives the model the id number that its parts carry as modelId.
GrModel::GrModel() {
    GrIdRegister(GR_ID_MODEL, this);
    ++s_models;
}

GrModel::~GrModel() {
    // A queue or cache still counts on the model here, so the tag is logged before the assertion
    // to show which model it was.
    if (queuedCount) {
        LogPrintfA(2, "Model 0x%x closed while queued for render.\n", tag);
        ASSERT_MSG(false, "Model closed while in render queue");
    }
    if (cacheCount) {
        LogPrintfA(2, "Model 0x%x closed while cached.\n", tag);
        ASSERT_MSG(false, "Model closed while cached");
    }
    for (u32 i = u32(parts.size()); i-- > 0;) {
        parts[i].material->Release();
        DropGeometry(parts[i]);
    }
    // Views go back through GrTransReleaseView, as in BindView, while zones are released directly.
    if (view)
        GrTransReleaseView(view);
    if (lightZone)
        lightZone->Release();
    if (extraLightZone)
        extraLightZone->Release();
    --s_models;
}

// Returns the bare object with no handle; the caller owns one reference and must release it.
GrModel* GrModelNew(u32 count, GrIdObject* const* geometry, GrMaterial* const* materials,
                    const u32* visible, const u32* colors) {
    return Construct(count, geometry, materials, visible, colors);
}

GrModel* GrModelCreateObject(u32 count, GrIdObject* const* geometry,
                             GrMaterial* const* materials, const u32* visible,
                             const u32* colors) {
    return Construct(count, geometry, materials, visible, colors);
}

HGrModel GrModelCreate(u32 count, const HGrGeometry* geometry, const HGrMaterial* materials,
                       const u32* visible, const u32* colors) {
    ASSERT(count >= 1 && geometry && materials);
    std::vector<GrIdObject*> g(count);
    std::vector<GrMaterial*> mats(count);
    // All handles are resolved before the model is constructed, so Construct deals only in
    // objects.
    for (u32 i = 0; i < count; ++i) {
        g[i] = Geometry(geometry[i]);
        mats[i] = GrMaterialFromHandle(materials[i]);
    }
    return Wrap(Construct(count, g.data(), mats.data(), visible, colors));
}

// Bakes several geosets into one new geoset and returns a one-part model of it. Source i is
// transformed by its own three matrix rows, and its texture coordinates by its own pair of axes.
// Each hex digit of `texCoordWord`, lowest first, governs one texture set: 1 fills it with the
// source's x and y translation, 2 zeroes it, and other digits leave it as appended.
HGrModel GrModelCreateMerged(u32 count, const HGrGeometry* geosets, HGrMaterial material,
                             const float (*rowX)[4], const float (*rowY)[4],
                             const float (*rowZ)[4], const float (*u)[3], const float (*v)[3],
                             u32 texCoordWord) {
    ASSERT(count >= 1 && geosets && rowX && rowY && rowZ && u && v);
    GrMaterial* mat = GrMaterialFromHandle(material);
    std::vector<GrGeoset*> src(count);
    u64 vertices = 0, indices = 0;
    for (u32 i = 0; i < count; ++i) {
        src[i] = GrGeosetFromHandle(geosets[i]);
        ASSERT_MSG(GrGeosetGetRangeCount(src[i]) <= 1, "merged geometry with several ranges");
        vertices += GrGeosetGetVertexCount(src[i]);
        indices += GrGeosetGetIndexCount(src[i]);
    }
    // Indices are 16 bits wide, so the merged geoset can address at most 65536 vertices.
    ASSERT(vertices <= 0x10000 && indices < 0x80000000u);
    u32 sets = mat->set->Count();
    if (texCoordWord) {
        // Finds the highest texture set named: for 0x200 the top bit is 9, and 9 / 4 + 1 gives
        // three sets. Zero is excluded above because 31 - 32 would wrap.
        u32 top = 31 - u32(std::countl_zero(texCoordWord));
        sets = std::max(sets, top / 4 + 1);
    }
    void* outVertices = nullptr;
    u32* format = nullptr;
    u16* outIndices = nullptr;
    GrGeoset* merged = GrGeosetCreateBlank(u32(vertices), sets, u32(indices), &outVertices,
                                           &format, &outIndices);
    u32 vertexBase = 0, indexPos = 0;
    const u32 stride = merged->stride;
    for (u32 i = 0; i < count; ++i) {
        GrMatrix matrix, texMatrix;
        GrMatrixSetRows(&matrix, rowX[i], rowY[i], rowZ[i]);
        GrMatrixSetAxes2(&texMatrix, u[i], v[i]);
        // Remembered because the append advances vertexBase, while the fills below need the start
        // of this source's vertices.
        u32 first = vertexBase;
        GrGeosetAppendTo(src[i], outVertices, *format, outIndices, &vertexBase, &indexPos,
                         &matrix, &texMatrix);
        u8* dst = static_cast<u8*>(outVertices) + u64(first) * stride;
        for (u32 k = 0; k < 8; ++k) {
            u32 nibble = texCoordWord >> (4 * k) & 15;
            if (nibble == 1) {
                const float uv[2] = {matrix.m[0][3], matrix.m[1][3]};
                GrGeosetFillTexSet(src[i], dst, *format, stride, uv, k);
            } else if (nibble == 2) {
                GrGeosetZeroTexSet(src[i], dst, *format, stride, k);
            }
        }
    }
    ASSERT(vertexBase == vertices && indexPos == indices);
    GrIdObject* g = merged;
    HGrModel h = Wrap(Construct(1, &g, &mat, nullptr, nullptr));
    // The model holds its own references by now, so the one from creation is dropped.
    merged->Release();
    return h;
}

// The clone gets its own palette, matrices and parts but shares geometry, materials, view and
// light zone; only the extra light zone is duplicated. Layer, tag and the queue and cache counts
// are not carried over, so cloning a queued model does not make the clone queued.
HGrModel GrModelClone(HGrModel handle) {
    GrModel* src = Model(handle);
    auto* m = new GrModel;
    m->AddRef();
    m->palette = src->palette;
    m->stageMatrices = src->stageMatrices;
    m->textureMatrices = src->textureMatrices;
    m->parts = src->parts;
    for (GrModelPart& p : m->parts) {
        // The copied parts still carry the source's id.
        p.modelId = m->IdNumber();
        if (p.geoset) {
            // Copying a part copies bare pointers, so each needs a reference of its own to match
            // what DropGeometry and the destructor release.
            p.geoset->AddRef();
            p.rayGeoset->AddRef();
        }
        if (p.dynamicGeometry)
            p.dynamicGeometry->AddRef();
        p.material->AddRef();
    }
    if (src->view) {
        src->view->AddRef();
        m->view = src->view;
    }
    if (src->lightZone) {
        src->lightZone->AddRef();
        m->lightZone = src->lightZone;
    }
    if (src->extraLightZone)
        m->extraLightZone = GrLightZoneClone(src->extraLightZone);
    return Wrap(m);
}

GrModel* GrModelFromHandle(HGrModel model) {
    return Model(model);
}

// Takes the top of the same matrix stack that GrModelLoadTransform loads, so the two can carry a
// slot's matrix out and back.
void GrModelSetTransform(HGrModel handle, u32 slot) {
    GrModelSetSlotMatrix(Model(handle), slot, GrTransGetTop(2));
}

// The slot is translated through palette.map to its place among the matrices. A matrix with a
// value that is not finite, a squared row length that overflows or a translation of 1,000,000 or
// more is replaced by identity, so the model stays drawable. Either way the palette becomes dirty.
void GrModelSetSlotMatrix(GrModel* m, u32 slot, const GrMatrix* top) {
    ASSERT(slot < m->palette.map.size());
    ASSERT_MSG(!(top->kind & GR_MATRIX_OFFCENTER), "projective model transform");
    float sq[3];
    // Any value that is not finite would reach bounds and sorting. Posing
    // writes every bone through here each frame: one test for the twelve
    // values and the three squared lengths (all exponent bits set).
    const __m128i inf = _mm_set1_epi32(0x7F800000);
    __m128i special = _mm_setzero_si128();
    bool far = false;
    for (u32 i = 0; i < 3; ++i) {
        const __m128 row = _mm_loadu_ps(top->m[i]);
        // Masking leaves only the exponent bits, which are all set for infinities and NaNs alone.
        // 1.0 leaves 0x3F800000 and passes; a NaN of 0x7FC00000 leaves 0x7F800000 and is caught.
        special = _mm_or_si128(special, _mm_cmpeq_epi32(_mm_and_si128(_mm_castps_si128(row), inf), inf));
        // Finite entries can still overflow when squared, for example 1e20 in a float, so the sums
        // are tested as well.
        sq[i] = top->m[i][0] * top->m[i][0] + top->m[i][1] * top->m[i][1] +
                top->m[i][2] * top->m[i][2];
        // A NaN compares false here, but the exponent test above has already caught it.
        far |= std::fabs(top->m[i][3]) >= 1000000.0f;
    }
    const __m128i lengths = _mm_castps_si128(_mm_setr_ps(sq[0], sq[1], sq[2], 0.0f));
    special = _mm_or_si128(special, _mm_cmpeq_epi32(_mm_and_si128(lengths, inf), inf));
    const bool bad = far || _mm_movemask_epi8(special) != 0;
    GrMatrix& dst = m->palette.matrices[m->palette.map[slot]];
    if (bad) {
        // Only the first eight are logged, since a broken animation could repeat this for each
        // bone and frame. GrModelTestReset starts the count again.
        if (s_badTransforms++ < 8) {
            LogPrintfA(2, "Bad transform (index %d) set on model 0x%x. (%f, %f, %f)", i32(slot),
                       m->tag, double(sq[0]), double(sq[1]), double(sq[2]));
            for (u32 i = 0; i < 3; ++i)
                LogPrintfA(2, "(%f, %f, %f, %f)", double(top->m[i][0]), double(top->m[i][1]),
                           double(top->m[i][2]), double(top->m[i][3]));
        }
        GrMatrixIdentity(&dst);
    } else {
        for (u32 i = 0; i < 3; ++i)
            _mm_storeu_ps(dst.m[i], _mm_loadu_ps(top->m[i]));
        dst.kind = top->kind;
    }
    m->palette.dirty = 1;
}

void GrModelSetSlotIdentity(GrModel* m, u32 slot) {
    ASSERT(slot < m->palette.map.size());
    GrMatrixIdentity(&m->palette.matrices[m->palette.map[slot]]);
    m->palette.dirty = 1;
}

void GrModelResetTransform(GrModel* m, u32 slot) {
    GrModelSetSlotIdentity(m, slot);
}

// Loads the matrix held for the slot without running the combiner first.
void GrModelLoadTransform(HGrModel handle, u32 slot) {
    GrModel* m = Model(handle);
    GrTransLoad(2, GrModelGetSlotMatrix(m, slot));
}

void GrModelSetTextureTransform(HGrModel handle, u32 index) {
    GrModel* m = Model(handle);
    // The index may lie past the end: setting index 3 in an array of one grows it to four, with
    // entries 1 and 2 at their defaults.
    GrowTo(m->textureMatrices, index + 1);
    m->textureMatrices[index] = *GrTransGetTop(3);
}

void GrModelSetStageMatrix(HGrModel handle, u32 index) {
    GrModel* m = Model(handle);
    GrowTo(m->stageMatrices, index + 1);
    m->stageMatrices[index] = *GrTransGetTop(4);
}

void GrModelSetColor(HGrModel handle, const u32* argb) {
    GrModel* m = Model(handle);
    ASSERT(argb != nullptr);
    // Replaces all four channels, so an alpha from GrModelSetAlpha is overwritten too.
    for (u32 i = u32(m->parts.size()); i-- > 0;)
        m->parts[i].color = *argb;
}

void GrModelSetPartColor(HGrModel handle, u32 part, const u32* argb) {
    ASSERT(argb != nullptr);
    Part(Model(handle), part).color = *argb;
}

void GrModelSetAlpha(HGrModel handle, u32 alpha) {
    GrModel* m = Model(handle);
    ASSERT(alpha <= 255);
    // Only the top byte changes: alpha 128 turns 0xFF336699 into 0x80336699.
    for (GrModelPart& p : m->parts)
        p.color = (p.color & 0x00FFFFFF) | alpha << 24;
}

void GrModelSetVisible(HGrModel handle, u32 visible) {
    for (GrModelPart& p : Model(handle)->parts)
        p.visible = visible;
}

void GrModelSetPartVisible(HGrModel handle, u32 part, u32 visible) {
    Part(Model(handle), part).visible = visible;
}

void GrModelSetLayer(HGrModel handle, u32 layer) {
    Model(handle)->layer = layer;
}

void GrModelSetLayerObject(GrModel* m, u32 layer) {
    m->layer = layer;
}

void GrModelPutLayer(GrModel* m, u32 layer) {
    m->layer = layer;
}

void GrModelSetTag(HGrModel handle, u32 tag) {
    Model(handle)->tag = tag;
}

namespace {

void BindView(GrModel* m, GrViewSnapshot* v) {
    AssertNotQueued(m);
    // The new view gains its reference before the old one is released, because both may be the
    // same snapshot.
    v->AddRef();
    if (m->view)
        GrTransReleaseView(m->view);
    m->view = v;
}

// A null zone detaches the current one. As in BindView, the new reference comes first in case the
// zone is unchanged.
void BindZone(GrModel* m, GrLightZone* zone) {
    AssertNotQueued(m);
    if (zone)
        zone->AddRef();
    if (m->lightZone)
        m->lightZone->Release();
    m->lightZone = zone;
}

}  // namespace

void GrModelSetView(HGrModel handle) {
    GrModel* m = Model(handle);
    BindView(m, GrTransGetView());
}

// The snapshot is fetched once, so all the models share one view. It is returned even when `count`
// is zero.
GrViewSnapshot* GrModelsSetView(u32 count, const HGrModel* models) {
    ASSERT(count == 0 || models);
    GrViewSnapshot* v = GrTransGetView();
    for (u32 i = 0; i < count; ++i)
        BindView(Model(models[i]), v);
    return v;
}

void GrModelsSetLightZone(u32 count, const HGrModel* models, HGrLightZone zone) {
    ASSERT(count == 0 || models);
    // A null handle is allowed and removes the light zone from every listed model.
    GrLightZone* z = zone ? GrLightZoneFromHandle(zone) : nullptr;
    for (u32 i = 0; i < count; ++i)
        BindZone(Model(models[i]), z);
}

void GrModelsSetCurrentLightZone(u32 count, const HGrModel* models) {
    ASSERT(count == 0 || models);
    GrLightZone* z = GrLightZoneGetCurrent();
    for (u32 i = 0; i < count; ++i)
        BindZone(Model(models[i]), z);
}

void GrModelSetPartGeometry(HGrModel handle, u32 part, HGrGeometry geometry) {
    GrModel* m = Model(handle);
    GrIdObject* g = Geometry(geometry);
    AssertNotQueued(m);
    GrModelPart& p = Part(m, part);
    g->AddRef();  // the old geometry may be the new one
    DropGeometry(p);
    SetGeometry(p, g);
    // SetGeometry took the part's own references, so the temporary one can go.
    g->Release();
    Rebuild(m);
    // Each change of geometry or material ends with this call for the model's id; changes of
    // colour, visibility, constants or transform do without it.
    GrIdRelease(GR_ID_MODEL, m->IdNumber());
}

// Replaces the geometry of the first `count` parts and leaves the rest alone. The palette is
// rebuilt once, after all of them are in place.
void GrModelSetGeometries(HGrModel handle, u32 count, const HGrGeometry* geometry) {
    GrModel* m = Model(handle);
    ASSERT(geometry && count >= 1 && count <= m->parts.size());
    AssertNotQueued(m);
    std::vector<GrIdObject*> g(count);
    for (u32 i = 0; i < count; ++i) {
        g[i] = Geometry(geometry[i]);
        // All the new geometry is held before any old one is dropped. When two parts swap
        // geometry, dropping part 0 could otherwise destroy what part 1 is about to receive.
        g[i]->AddRef();
    }
    for (u32 i = 0; i < count; ++i) {
        DropGeometry(m->parts[i]);
        SetGeometry(m->parts[i], g[i]);
        g[i]->Release();
    }
    Rebuild(m);
    GrIdRelease(GR_ID_MODEL, m->IdNumber());
}

void GrModelSetPartMaterial(HGrModel handle, u32 part, HGrMaterial material) {
    GrModel* m = Model(handle);
    GrMaterial* mat = GrMaterialFromHandle(material);
    AssertNotQueued(m);
    GrModelPart& p = Part(m, part);
    GrMaterial* old = p.material;
    SetMaterial(p, mat);
    old->Release();
    // The arrays only grow, so a material with fewer transforms leaves the earlier matrices in
    // place.
    SizeMatrixArrays(m, mat);
    GrIdRelease(GR_ID_MODEL, m->IdNumber());
}

void GrModelSetMaterial(HGrModel handle, HGrMaterial material) {
    GrModel* m = Model(handle);
    GrMaterial* mat = GrMaterialFromHandle(material);
    AssertNotQueued(m);
    for (GrModelPart& p : m->parts) {
        GrMaterial* old = p.material;
        SetMaterial(p, mat);
        old->Release();
    }
    SizeMatrixArrays(m, mat);
    GrIdRelease(GR_ID_MODEL, m->IdNumber());
}

void GrModelSetPartConstant(HGrModel handle, u32 part, u32 key, const float value[4]) {
    ASSERT(value != nullptr);
    GrModelPart& p = Part(Model(handle), part);
    // Constants stay sorted by key with one entry per key, which the binary search relies on. With
    // keys 2 and 5 present, key 4 is inserted between them, while setting key 5 again overwrites
    // its value.
    auto at = std::lower_bound(p.constants.begin(), p.constants.end(), key,
                               [](const GrModelConstant& c, u32 k) { return c.key < k; });
    if (at == p.constants.end() || at->key != key)
        at = p.constants.insert(at, GrModelConstant{key, {}});
    for (u32 i = 0; i < 4; ++i)
        at->value[i] = value[i];
}

// Caching is counted, not flagged: a model cached twice must be uncached twice before it may be
// destroyed.
void GrModelsCache(u32 count, const HGrModel* models) {
    ASSERT(count == 0 || models);
    for (u32 i = 0; i < count; ++i)
        ++Model(models[i])->cacheCount;
}

void GrModelsUncache(u32 count, const HGrModel* models) {
    ASSERT(count == 0 || models);
    for (u32 i = 0; i < count; ++i) {
        GrModel* m = Model(models[i]);
        ASSERT(m->cacheCount != 0);
        --m->cacheCount;
    }
}

// Returns nonzero when a visible part with a geoset is hit. `*nearest` must hold the search limit
// on entry and is handed on to each part's test. A `k` of zero tests a plain ray; other values
// test a cone. Bit 0 of `flags` leaves out translucent parts.
u32 GrModelIntersectRay(HGrModel handle, const float origin[3], const float dir[3], float k,
                        float* nearest, u32 flags) {
    GrModel* m = Model(handle);
    ASSERT(origin && dir && nearest);
    float len2 = dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2];
    // The direction must have nearly unit length: 1.005 squares to about 1.010 and passes, while
    // 1.02 squares to 1.0404 and fails. The negated comparison rejects NaN as well.
    if (!(std::fabs(len2 - 1.0f) <= 0.02f)) {
        LogPrintfA(2, "(%g, %g, %g) magnitude %g", double(dir[0]), double(dir[1]),
                   double(dir[2]), double(std::sqrt(len2)));
        ASSERT_MSG(false, "Invalid unit vector");
    }
    // The part bounds and matrices read below come from the combiner, so pending slot changes must
    // be applied first.
    Evaluate(m, false);
    u32 hit = 0;
    for (u32 i = u32(m->parts.size()); i-- > 0;) {
        GrModelPart& p = m->parts[i];
        if (!p.visible || !p.rayGeoset)
            continue;
        if ((flags & 1) && (p.programFlags & GR_PROGRAM_TRANSLUCENT))
            continue;
        if (k == 0) {
            // A part whose bound is entered no nearer than the current limit cannot improve on it.
            // The cone branch checks only the bound and does not use the limit.
            if (!(GrBoundRayEntry(&p.bound, origin, dir) < *nearest))
                continue;
        } else if (!GrBoundInCone(&p.bound, origin, dir, k)) {
            continue;
        }
        const GrMatrix* run = &m->palette.matrices[m->palette.starts[i]];
        hit |= GrGeosetIntersectConeRanges(p.rayGeoset, run, origin, dir, k, nearest);
    }
    return hit;
}

// Part i owns the matrices from starts[i] up to starts[i + 1], so `starts` has one entry more than
// there are parts: with {0, 3, 5}, part 1 has two matrices beginning at 3. The pointer leads into
// the palette and must not be kept across a geometry change.
const GrMatrix* GrModelGetPartMatrices(GrModel* m, u32 part, u32* count) {
    ASSERT(part < m->parts.size());
    Evaluate(m, false);
    *count = m->palette.starts[part + 1] - m->palette.starts[part];
    return &m->palette.matrices[m->palette.starts[part]];
}

GrIdObject* GrModelGetPartGeometry(GrModel* m, u32 part) {
    GrModelPart& p = Part(m, part);
    if (p.dynamicGeometry)
        return p.dynamicGeometry;
    return p.geoset;
}

// The matrix is writable, but nothing is marked dirty here; a caller that changes it must set
// palette.dirty, as GrModelSetSlotMatrix does, or later queries may use old results.
GrMatrix* GrModelGetSlotMatrix(GrModel* m, u32 slot) {
    ASSERT(slot < m->palette.map.size());
    return &m->palette.matrices[m->palette.map[slot]];
}

const GrSphere* GrModelGetSpheres(GrModel* m, u32* count) {
    // Dynamic entries are included, so their spheres are computed anew at each call.
    Evaluate(m, true);
    *count = u32(m->palette.spheres.size());
    return m->palette.spheres.data();
}

const GrMatrix* GrModelGetStageMatrices(GrModel* m, u32* count) {
    *count = u32(m->stageMatrices.size());
    return m->stageMatrices.data();
}

const GrMatrix* GrModelGetTextureMatrices(GrModel* m, u32* count) {
    *count = u32(m->textureMatrices.size());
    return m->textureMatrices.data();
}

// Finds the upright cylinder about `center` that encloses the spheres of all the models. When
// there are none to enclose, the radius is 0 and zRange stays inverted at (INFINITY, -INFINITY),
// which callers must expect.
void GrBoundModelsCylinder(u32 count, GrModel* const* models, const float center[2],
                           float* radius, float zRange[2]) {
    ASSERT(count == 0 || models);
    float r = 0;
    zRange[0] = INFINITY;
    zRange[1] = -INFINITY;
    for (u32 i = 0; i < count; ++i) {
        u32 n = 0;
        const GrSphere* s = GrModelGetSpheres(models[i], &n);
        for (u32 j = 0; j < n; ++j) {
            // A sphere of zero radius encloses nothing, and its centre must not stretch the
            // result.
            if (s[j].r == 0)
                continue;
            float dx = s[j].c[0] - center[0], dy = s[j].c[1] - center[1];
            // The farthest point of the sphere from the axis: with the axis at the origin, a
            // sphere at (3, 4, 1) of radius 2 reaches 5 + 2 = 7 and spans z from -1 to 3.
            float reach = std::sqrt(dx * dx + dy * dy) + s[j].r;
            r = reach > r ? reach : r;
            zRange[0] = std::min(zRange[0], s[j].c[2] - s[j].r);
            zRange[1] = std::max(zRange[1], s[j].c[2] + s[j].r);
        }
    }
    *radius = r;
}

// The id must belong to a live model, as the lookup's result is used directly.
u32 GrDdiGetModelTag(u32 modelId) {
    return static_cast<GrModel*>(GrIdLookupLive(GR_ID_MODEL, modelId))->tag;
}

// Registers the tag lookup so that the device layer can turn a model id into its tag, then starts
// the model queue.
void GrModelStartup() {
    GrDdiSetCallback(GR_CB_GET_MODEL_TAG, reinterpret_cast<GrDdiProc>(&GrDdiGetModelTag));
    GrModelQueueStartup();
}

// Models constructed and not yet destroyed, whether or not a handle refers to them.
u32 GrModelLiveCount() {
    return s_models;
}

// Lets the next eight bad transforms be logged again; the live model count is left alone.
void GrModelTestReset() {
    s_badTransforms = 0;
}
