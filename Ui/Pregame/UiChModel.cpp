/*
 * Builds, animates and fades a character model through a replaceable table of operations. Setting
 * an appearance creates the composite and the main model, which dressing and equipping require, so
 * it has to come first. Each update then closes the previous frame's drawn handles, advances fade
 * and animation, and keeps duplicates of the new handles for the list and extent queries. At most
 * one model is active at a time, and its composite serves as the library's default. Lifetime is by
 * reference count, with the last release closing every handle the model owns.
 */
#include "Ui/Pregame/UiChModel.h"

#include <cmath>
#include <cstring>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Text/CharData.h"

namespace {

const UiChModelOps* s_ops = nullptr;
const UiChModelOps& N() {
    return s_ops ? *s_ops : *UiChModelDefaultOps();
}

// Holds no reference; UiChModelReleaseParts clears it so that it can't outlive the model.
CUiChModel* s_active = nullptr;

constexpr u32 kAppearanceRow = 1;
constexpr float kFadePerSecond = 4.0f;

// The handles in drawn are the model's own duplicates, so each is closed once. Emptying the array
// makes a repeated call harmless.
void CloseDrawn(CUiChModel* m) {
    for (HGrModel g : m->drawn)
        N().close(g);
    m->drawn.SetCount(0);
}

bool SameDye(const UiChDye& a, const UiChDye& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace

CUiChModel::CUiChModel() {
    drawn.SetChunk(64);
    for (TArray<u32>& row : rows)
        row.SetChunk(64);
    static const u32 kDefaultRows[UI_CH_MODEL_ROWS] = {0, 0x8985FC38, 0, 0x7F6FAA22, 0xC2420D5A, 0xD0EB63A4,
                                                        0x372E7A83};
    // A zero leaves the row empty, as with rows 0 and 2; UiChModelPlayRow then falls back to the
    // first key of row 1.
    for (u32 r = 0; r < UI_CH_MODEL_ROWS; ++r)
        if (kDefaultRows[r]) {
            rows[r].SetCount(1);
            rows[r][0] = kDefaultRows[r];
        }
}

CUiChModel::~CUiChModel() {
    ASSERT_MSG(refs == 0, "character model destroyed with references left");
    UiChModelReleaseParts(this);
}

void UiChModelSetOps(const UiChModelOps* ops) {
    s_ops = ops;
}

CUiChModel* UiChModelCreate() {
    return new CUiChModel;
}

void UiChModelAddRef(CUiChModel* m) {
    ASSERT(m);
    ++m->refs;
}

// Creation takes no reference itself, so a caller pairs each AddRef with one Release; the Release
// that reaches zero deletes the model.
void UiChModelRelease(CUiChModel* m) {
    if (!m)
        return;
    ASSERT_MSG(m->refs > 0, "character model released too often");
    if (--m->refs == 0)
        delete m;
}

// Order matters: the default composite is withdrawn before it is closed, and the linked model is
// detached while both it and the main model are still open. Pointers are nulled, so a second call
// does nothing.
void UiChModelReleaseParts(CUiChModel* m) {
    ASSERT(m);
    if (s_active == m) {
        N().compositeSetDefault(nullptr);
        s_active = nullptr;
    }
    CloseDrawn(m);
    if (m->linked && m->main)
        N().modelDetach(m->main, N().modelLinkLocation(m->linked), m->linked);
    for (HandleRecord** h : {&m->composite, &m->main, &m->linked})
        if (*h) {
            N().close(*h);
            *h = nullptr;
        }
}

// Picks a random key of the row, then a random sequence among those the model has for that key.
// With first 4, count 3 and a random value of 8, the index is 4 + 8 % 3 = 6. A key without
// sequences plays index 0.
void UiChModelPlayRow(CUiChModel* m, u32 row, u32 playFlags) {
    ASSERT(m && row < UI_CH_MODEL_ROWS);
    u32 key;
    if (m->rows[row].Count()) {
        key = m->rows[row][N().random() % m->rows[row].Count()];
    } else {
        ASSERT_MSG(m->rows[kAppearanceRow].Count(), "no keys in the appearance row");
        key = m->rows[kAppearanceRow][0];
    }
    if (!m->main)
        return;
    u32 first = 0, count = 0;
    N().findSequence(m->main, key, &first, &count);
    const u32 index = count ? first + N().random() % count : 0;
    m->sequence = index;
    m->length = N().sequenceSeconds(m->main, index);
    m->elapsed = 0;
    N().playSequence(m->main, index, playFlags);
}

void UiChModelSetAppearance(CUiChModel* m, u32 appearance) {
    ASSERT(m);
    m->appearance = appearance;
    // When the existing composite accepts the appearance, the main model and its running animation
    // are left alone.
    if (m->composite && N().compositeSetAppearance(m->composite, appearance, nullptr))
        return;
    if (m->composite) {
        N().close(m->composite);
        m->composite = nullptr;
    }
    HModel model = nullptr;
    m->composite = N().compositeCreate(appearance, m->position, &model);
    if (!m->composite || !model) {
        // The composite data come from the archive: without them the
        // character is not drawn, and the program goes on.
        LogPrintfA(2, "Character model: no player composite for appearance %#x", appearance);
        // Creation may have yielded one of the two without the other; whichever exists must be
        // closed.
        for (HandleRecord* h : {m->composite, model})
            if (h)
                N().close(h);
        m->composite = nullptr;
        if (m->main) {
            N().close(m->main);
            m->main = nullptr;
        }
        CloseDrawn(m);
        return;
    }
    // The composite that was the default has been closed above, so the new one has to take its
    // place.
    if (s_active == m)
        N().compositeSetDefault(m->composite);
    if (m->main) {
        N().close(m->main);
        m->main = model;
        UiChModelPlayRow(m, kAppearanceRow, 2);
        TArray<HGrModel> notCollected;  // the library's handles; none are kept
        N().modelUpdate(m->main, &notCollected, m->elapsed);
    } else {
        m->main = model;
        UiChModelPlayRow(m, kAppearanceRow, 0);
    }
    N().modelSetPosition(m->main, m->position, m->forward);
    // The collected handles belong to the earlier state; until the next update the model lists
    // nothing and its extent is 0.
    CloseDrawn(m);
}

void UiChModelSetItem(CUiChModel* m, u32 item, const UiChDye* dye, u32 flag) {
    ASSERT(m);
    ASSERT_MSG(m->composite, "character model without a composite");
    N().compositeSetItem(m->composite, item, dye, flag);
}

void UiChModelClearItems(CUiChModel* m) {
    ASSERT(m);
    ASSERT_MSG(m->composite, "character model without a composite");
    N().compositeClearItems(m->composite);
}

// Keeps the given dye if it equals one of the default dyes, otherwise draws a random default. An
// item number of 0 leaves that slot bare.
void UiChModelDressDefault(CUiChModel* m, u32 campaign, const UiChDye* dye) {
    ASSERT(m && dye);
    UiChModelClearItems(m);
    UiChDye chosen = *dye;
    bool isDefault = false;
    for (u32 i = 0; i < UI_CH_MODEL_DEFAULT_DYES && !isDefault; ++i) {
        UiChDye d{};
        N().defaultDye(i, &d);
        isDefault = SameDye(d, *dye);
    }
    if (!isDefault)
        N().defaultDye(N().random() % UI_CH_MODEL_DEFAULT_DYES, &chosen);
    const u32 profession = CharDataUnpack(3, m->appearance);
    for (u32 slot = 0; slot < 4; ++slot) {
        u32 flag = 0;
        if (const u32 item = N().starterItem(campaign, profession, slot, &flag))
            N().compositeSetItem(m->composite, item, &chosen, flag);
    }
}

// The new model is kept only if it has geometry and there is a main model to attach it to;
// otherwise it is closed here.
void UiChModelLinkFile(CUiChModel* m, u32 fileId) {
    ASSERT(m);
    ASSERT_MSG(!m->linked, "character model already has a linked model");
    HModel model = N().modelCreate(fileId);
    if (!model)
        return;
    if (N().modelHasGeometry(model) && m->main) {
        m->linked = model;
        N().modelAttach(m->main, N().modelLinkLocation(model), model);
    } else {
        N().close(model);
    }
}

void UiChModelSetEquipment(CUiChModel* m, u32 item, u32 slot) {
    ASSERT(m && slot < UI_CH_MODEL_SLOTS);
    ASSERT_MSG(m->composite && m->main, "character model without a composite");
    // Recorded before the call, since equipSlot receives the whole array and reads the new item
    // from it.
    m->equipment[slot] = item;
    N().equipSlot(m->composite, m->main, m->equipment, slot);
}

// Stored even without a main model, because UiChModelSetAppearance applies it to the one it
// creates.
void UiChModelSetPosition(CUiChModel* m, const float position[3], const float forward[3]) {
    ASSERT(m && position && forward);
    std::memcpy(m->position, position, sizeof m->position);
    std::memcpy(m->forward, forward, sizeof m->forward);
    if (m->main)
        N().modelSetPosition(m->main, m->position, m->forward);
}

// A count of 0 empties the row and allows null keys. Row 1 must keep at least one key, as empty
// rows fall back to it.
void UiChModelSetRowKeys(CUiChModel* m, u32 row, u32 count, const u32* keys) {
    ASSERT(m);
    ASSERT_MSG(row < UI_CH_MODEL_ROWS, "animation row out of range");
    ASSERT(keys || count == 0);
    m->rows[row].SetCount(count);
    if (count)
        std::memcpy(m->rows[row].Ptr(), keys, count * sizeof(u32));
}

void UiChModelRandomizeStart(CUiChModel* m) {
    ASSERT(m);
    m->flags |= 1;
}

void UiChModelSetActive(CUiChModel* m) {
    s_active = m;
    N().compositeSetDefault(m ? m->composite : nullptr);
}

CUiChModel* UiChModelGetActive() {
    return s_active;
}

void UiChModelApplyHighlight(CUiChModel* m) {
    ASSERT(m);
    if (m->main)
        N().modelEffect(m->main, UI_CH_MODEL_HIGHLIGHT_EFFECT, m->highlight != 0);
}

void UiChModelUpdate(CUiChModel* m, float dt, TArray<HGrModel>* out) {
    ASSERT(m);
    CloseDrawn(m);
    if (!m->main)
        return;
    // Moves by 4 per second and stops exactly on the target, which ends the fade. From 0 to 1 with
    // dt 0.1 the steps are 0.4, 0.8 and 1; 0.4 is sent as 102 of 255.
    if (m->opacity != m->targetOpacity) {
        const float step = kFadePerSecond * dt;
        if (m->opacity < m->targetOpacity)
            m->opacity = m->opacity + step > m->targetOpacity ? m->targetOpacity : m->opacity + step;
        else
            m->opacity = m->opacity - step < m->targetOpacity ? m->targetOpacity : m->opacity - step;
        N().modelSetOpacity(m->main, u32(std::lround(m->opacity * 255.0f)));
    }
    m->elapsed += dt;
    if (m->opacity == 0.0f)
        return;
    // Runs once, and only after the opacity check, so the request waits until the model is
    // visible. The start lies at 0 to 49 percent of the sequence: 25 with a length of 4 seconds
    // gives 1 second.
    if (m->flags & 1) {
        m->flags &= ~1u;
        dt = float(N().random() % 50) * m->length * 0.01f;
        m->elapsed = dt;
    }
    TArray<HGrModel> got;
    N().modelUpdate(m->main, &got, dt);
    for (HGrModel g : got) {
        m->drawn.SetCount(m->drawn.Count() + 1);
        m->drawn.Last() = N().dup(g);
    }
    if (out)
        UiChModelGetModels(m, out);
}

// Appends to what out already holds. The handles are not duplicated: they stay the model's and are
// closed by its next update.
void UiChModelGetModels(CUiChModel* m, TArray<HGrModel>* out) {
    ASSERT(m && out);
    const u32 start = out->Count();
    out->SetCount(start + m->drawn.Count());
    for (u32 i = 0; i < m->drawn.Count(); ++i)
        (*out)[start + i] = m->drawn[i];
}

void UiChModelGetAttachPoints(CUiChModel* m, u32 key, TArray<float>* points, TArray<float>* directions) {
    ASSERT(m);
    if (m->main && N().modelHasGeometry(m->main))
        N().modelAttachPoints(m->main, key, points, directions);
}

float UiChModelGetScale(CUiChModel* m) {
    ASSERT(m);
    return m->main ? N().modelScale(m->main) : 1.0f;
}

// Finds the extent at both ends of appearance field 5 by setting -8 and then 7 and collecting a
// factor for each. With e 2, scale 1 and factors 0.9 and 1.1, out is 1.8 and 2.2. Needs handles
// from an update, else all results are 0.
void UiChModelGetExtent(CUiChModel* m, float out[2], float* raw) {
    ASSERT(m && out);
    out[0] = out[1] = 0;
    if (raw)
        *raw = 0;
    if (!m->composite || !m->main || !m->drawn.Count())
        return;
    const u32 clear = m->appearance & ~CharDataPack(5, 0xF);
    float low = 1, high = 1;
    N().compositeSetAppearance(m->composite, clear | CharDataPack(5, u32(-8)), &low);
    N().compositeSetAppearance(m->composite, clear | CharDataPack(5, 7), &high);
    // Puts the real appearance back, or the composite would keep the trial value.
    N().compositeSetAppearance(m->composite, m->appearance, nullptr);
    const float e = N().modelsExtent(m->drawn.Ptr(), m->drawn.Count());
    const float s = N().modelScale(m->main);
    if (s != 0) {
        out[0] = e / s * low;
        out[1] = e / s * high;
    }
    if (raw)
        *raw = e;
}

const UiChModelOps& UiChModelOpsInUse() {
    return s_ops ? *s_ops : *UiChModelDefaultOps();
}
