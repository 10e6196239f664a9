/*
 * Keeps a table of dressed figures addressed by index, each with a composite and a model handle
 * that the table closes. Placing stores where a figure stands; building closes the old handles,
 * composes new ones and poses the model from the stored placement, so a figure has to be placed
 * before the build that should use it. Rendering submits the models near a point, and shutdown
 * closes what is left. Composing and file requests go through a table of functions that can be
 * replaced.
 */
#include "Engine/AgentView/AvMannequin.h"

#include "Archive/Dn.h"
#include "Base/rtl/Log.h"

namespace {

constexpr u32 kMqFileRequestFlags = 16;
constexpr float kMqScale = 2.5f;

const AvMannequinOps kMannequinDefaults = {nullptr, DnRequestFiles};
const AvMannequinOps* s_mqOps = &kMannequinDefaults;

TArray<AvMannequin*> s_mannequins;

// Indices come with the character client's messages: those beyond the
// table are refused with a log line.
AvMannequin* MannequinSlot(u32 index, const char* what) {
    if (index >= AV_MANNEQUINS) {
        LogPrintfA(2, "AvMannequin: %s of mannequin %u refused", what, index);
        return nullptr;
    }
    // The table grows only as far as asked: a first call with index 5 makes six slots, and just
    // the last of them gets a record.
    if (index >= s_mannequins.Count()) {
        s_mannequins.SetChunk(64);
        while (s_mannequins.Count() <= index)
            s_mannequins.Push(nullptr);
    }
    if (!s_mannequins[index])
        s_mannequins[index] = new AvMannequin{{1.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, nullptr, nullptr};
    return s_mannequins[index];
}

void MannequinClose(AvMannequin* m) {
    HandleCloseSafe(m->composite);
    HandleCloseSafe(m->model);
    m->composite = nullptr;
    m->model = nullptr;
}

}  // namespace

void AvMannequinInstall(const AvMannequinOps* ops) {
    // The table is kept by pointer, so an installed one has to outlive its use here.
    s_mqOps = ops ? ops : &kMannequinDefaults;
}

const AvMannequinOps& AvMannequinOpsGet() {
    return *s_mqOps;
}

void AvMannequinPlace(u32 index, const float position[3], const float forward[2]) {
    AvMannequin* m = MannequinSlot(index, "placing");
    if (!m)
        return;
    m->forward[0] = forward[0];
    m->forward[1] = forward[1];
    for (u32 i = 0; i < 3; ++i)
        m->position[i] = position[i];
}

void AvMannequinBuild(u32 index, u32 appearance, u32 count, const u32* items, const u32* dyes,
                      const u32* flags) {
    AvMannequin* m = MannequinSlot(index, "building");
    if (!m)
        return;
    // Closed before the composer is looked up, so a build that fails leaves no model behind and
    // the renderer skips the figure.
    MannequinClose(m);
    if (!s_mqOps->compose) {
        LogPrintfA(2, "AvMannequin: no composite builder for mannequin %u", index);
        return;
    }
    TArray<u32> files;
    const AvMannequinItems list = {items ? count : 0, items, dyes, flags};
    HModel model = nullptr;
    m->composite = s_mqOps->compose(appearance, m->position, list, &model, &files);
    m->model = model;
    if (!m->composite) {
        // The composer may have set a model and still returned null; a model is not kept without
        // its composite.
        HandleCloseSafe(m->model);
        m->model = nullptr;
        LogPrintfA(2, "AvMannequin: mannequin %u could not be built", index);
        return;
    }
    // Asked for before the model is checked, so the files are requested even when the composite
    // came without a model.
    if (files.Count())
        s_mqOps->requestFiles(files.Count(), files.Ptr(), kMqFileRequestFlags);
    if (!m->model)
        return;
    const float forward[3] = {m->forward[0], m->forward[1], 0.0f};
    AvModelExt().setPosition(m->model, m->position, forward);
    AvModel().playSequence(m->model, AV_MANNEQUIN_SEQUENCE, 0);
    AvModel().setScale(m->model, kMqScale);
}

void AvMannequinRelease(u32 index) {
    // The record itself stays with its placement, so a later build under the same index stands at
    // the same spot.
    if (index < s_mannequins.Count() && s_mannequins[index])
        MannequinClose(s_mannequins[index]);
}

void AvMannequinRender(const float point[3], TArray<HGrModel>* list) {
    for (AvMannequin* m : s_mannequins) {
        if (!m || !m->model)
            continue;
        const float dx = m->position[0] - point[0];
        const float dy = m->position[1] - point[1];
        const float dz = m->position[2] - point[2];
        // Squares are compared to spare the root; a figure at exactly the range is not drawn.
        if (dx * dx + dy * dy + dz * dz < AV_MANNEQUIN_RANGE * AV_MANNEQUIN_RANGE)
            AvModel().update(m->model, list, 0.0f, 0);
    }
}

void AvMannequinShutdown() {
    for (AvMannequin*& m : s_mannequins) {
        if (!m)
            continue;
        MannequinClose(m);
        ASSERT_MSG(!m->composite && !m->model, "mannequin freed with its handles");
        delete m;
        m = nullptr;
    }
    s_mannequins.Free();
}

u32 AvMannequinCount() {
    return s_mannequins.Count();
}

const AvMannequin* AvMannequinGet(u32 index) {
    return index < s_mannequins.Count() ? s_mannequins[index] : nullptr;
}
