/*
 * Draws the compass rose as one textured square over the disc, with three texture layers of which
 * only the last turns with the heading. The constructor makes the material once; Build makes the
 * model from it, again whenever the rectangle changes. Without the art there is no material, and
 * the later calls do nothing.
 */
#include "Ui/Game/Compass/CompassModel.h"

#include "Base/os/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"

namespace {

constexpr u32 kTextureStack = 3;

// The transform setter takes no matrix, so the rows must be on the texture stack when it is
// called; the pop restores the stack. The stage is a transform slot, not a texture index.
void SetRows(HGrModel model, u32 stage, const CompassRoseRows& r) {
    const FrGraphicsOps& gr = FrGr();
    gr.transPush(kTextureStack);
    gr.transIdentity(kTextureStack);
    gr.transMultiplyRows(kTextureStack, r.m[0], r.m[1], r.m[2]);
    gr.modelSetTextureTransform(model, stage);
    gr.transPop(kTextureStack, 1);
}

}  // namespace

CompassModel::CompassModel(const CompassRect& disc) : m_disc(disc) {
    const FrGraphicsOps& gr = FrGr();
    HGrTexture textures[3] = {};
    for (u32 i = 0; i < 3; ++i) {
        char16_t name[FILE_NAME_CHARS];
        FileIdToName(COMPASS_ROSE_FILES[i], name);
        textures[i] = gr.textureOpenFile(name, 0);
    }
    bool complete = true;
    for (HGrTexture t : textures)
        complete = complete && t;
    if (!complete) {
        // The art is missing: the disc goes without a rose.
        LogPrintfA(1, "Compass: rose art missing");
        for (HGrTexture t : textures)
            HandleCloseSafe(t);
        return;
    }
    // The glass and the wedge take the fixed transform (slot 1), the
    // doubling layer the turning one (slot 0); all read coordinate set 0.
    const u32 ops[3] = {7, 7, 14};
    const u32 stages[3] = {2432, 2432, 1051008};
    const i32 transforms[3] = {1, 1, 0};
    m_material = gr.materialCreate(3, textures, ops, stages, nullptr, transforms, 992, 15);
    for (HGrTexture t : textures)
        HandleCloseSafe(t);
    Build();
}

CompassModel::~CompassModel() {
    HandleCloseSafe(m_model);
    HandleCloseSafe(m_material);
}

void CompassModel::SetRect(const CompassRect& disc) {
    // An unchanged rectangle keeps the model.
    const bool same = disc.x0 == m_disc.x0 && disc.y0 == m_disc.y0 && disc.x1 == m_disc.x1 && disc.y1 == m_disc.y1;
    m_disc = disc;
    if (!same)
        Build();
}

// The square over the disc, in the frame's units (the frame places its
// content), with texture coordinates from -1 to 1.
void CompassModel::Build() {
    HandleCloseSafe(m_model);
    // Cleared at once so that a failed build leaves null, which Paint and Update check, and not a
    // closed handle.
    m_model = nullptr;
    if (!m_material)
        return;
    const FrGraphicsOps& gr = FrGr();
    // The width serves for both sides.
    const float x0 = m_disc.x0, y0 = m_disc.y0, side = m_disc.x1 - m_disc.x0;
    const float v[20] = {x0, y0, 0, -1, -1, x0 + side, y0, 0, 1, -1,
                         x0, y0 + side, 0, -1, 1, x0 + side, y0 + side, 0, 1, 1};
    static const u16 kIndices[6] = {0, 2, 1, 1, 2, 3};
    HGrGeoset geoset = gr.geosetCreate(4, 0x101, v, 6, kIndices, 0);
    if (geoset)
        m_model = gr.modelCreate(1, &geoset, &m_material);
    HandleCloseSafe(geoset);
    if (!m_model)
        return;
    gr.modelSetLayer(m_model, COMPASS_ROSE_MODEL_LAYER);
    SetRows(m_model, 1, CompassRoseFixedRows());
    // A new model lacks the turn, so the last heading is applied again without waiting for the
    // next update.
    Update(m_heading);
}

void CompassModel::Paint(FrHandle frame, u32 dirty) {
    if (m_model && (dirty & (1u << COMPASS_ROSE_CONTENT_LAYER)))
        FrFrameAddModels(frame, 1, &m_model, COMPASS_ROSE_CONTENT_LAYER);
}

void CompassModel::Update(CompassVec heading) {
    m_heading = heading;
    if (m_model)
        SetRows(m_model, 0, CompassRoseTurnRows(heading));
}
