/*
 * Draws a character model in a UI frame with a smoothed orbit camera, preset focus points, zoom,
 * equipment slots and an optional scrolling ring as backdrop. GmDollProc takes the frame's
 * messages and passes them to a Doll, whose handlers store state, change the model or set camera
 * targets. The draw message runs Advance, which moves the smoothed values and gathers the models
 * to draw, and then Render, which sets up camera and lights and draws them. The model comes either
 * from a composite the doll creates or from an owner's composite it takes a reference to. Calls on
 * models go through one replaceable function table shared by the dolls, and a focus request that
 * comes before the model is ready waits for a later frame.
 */
#include "Ui/SkillsItems/Items/GmDoll.h"

#include <cmath>
#include <cstring>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Handle.h"
#include "Base/os/File.h"
#include "Client/Char/ChCliQuery.h"
#include "Client/Item/ItCliApi.h"
#include "Client/Item/ItCliContext.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Graphics/GrBuild.h"
#include "Engine/Graphics/GrDev.h"
#include "Engine/Graphics/GrMaterial.h"
#include "Engine/Graphics/GrTrans.h"
#include "Engine/Model/MdlQuery.h"
#include "Engine/Model/MdlUpdate.h"
#include "Ui/Controls/UiCharModel.h"
#include "Ui/Controls/UiCtlArt.h"
#include "Ui/Controls/UiCtlInstance.h"

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kTwoPi = 2 * kPi;
// Both view angles are in radians, about 52 and 10 degrees, and span the diagonal of the view (see
// Perspective).
constexpr float kWideFov = 0.90757126f;
constexpr float kMinFov = 0.17453294f;
constexpr float kFar = 250.0f;
// Smoothing times in seconds for GmDollSmooth; a larger one settles more slowly, so zoom trails
// the other camera values.
constexpr float kSmooth = 0.25f, kZoomSmooth = 0.5f;
constexpr u32 kStyleMouseUnit = 0x40;
constexpr u32 kHideMaskAll = 0xFFFFFFFFu;
constexpr u32 kCursorFile = 122693;
constexpr u32 kRingFiles[2] = {122669, 122670};
constexpr float kRingEye = 220.22f, kRingFar = 48000.0f;
// Neither tests nor writes depth: the character drawn after it stays whole.
constexpr u32 kRingMaterial = 0x60;

// The row index is the preset number that messages carry, so the order must not change. The
// columns are attach point key, height above that point, view angle, eye offset and whether to
// turn the camera. The z axis points down (Render's up vector is 0, 0, -1), so a positive height
// aims above the point and a negative eye offset raises the eye. An infinite angle means it is
// derived from the model's size.
const GmDollPreset kPresets[GM_DOLL_PRESETS] = {
    {0x8EBF, 8.7f, 0.22f, 0, 0},
    {0x8EBF, -13.5f, 0.51f, 0, 1},
    {0x9A20, -9.5f, 0.53f, 0, 0},
    {0x9A20, 0.1f, INFINITY, 0, 0},
    {0x9A20, 0, 0.09f, 0, 0},
    {0x9A20, 0.1f, 0.18f, -27.7f, 0},
    {0x2483CC, 34, 0.9075712f, 0, 0},
    {0x5F19EA9B, 3.7f, 0.42f, 0, 0},
    {0x932B878, 3.7f, 0.42f, 0, 0},
    {0x8EBF, 0, 0.33f, 0, 0},
    {0x8EBF, -20, 0.5f, 0, 0},
    {0x9A20, 0, 0.22f, 0, 0},
    {0x932A411, 12, 0.4f, 0, 0},
    {0x932B878, 0, 0.25f, 0, 0},
};

// ------------------------------------------------------------ engine side

HCompositePlayer EngineCreate(u32 kind, u32 flag, u32 appearance, HModel* model) {
    const float at[3] = {0, 0, 0};
    return CompositeCreatePlayer(kind, flag, appearance, at, model, nullptr);
}

bool EngineReady(HModel model) {
    return model && ModelHasGeometry(model);
}

void EngineUpdate(HModel model, TArray<HandleRecord*>* list, float seconds, u32 flags) {
    ModelApiUpdate(model, list, seconds, flags);
}

float EngineBoundTop(HModel model) {
    float a = 0, b = 0, c = 0;
    ModelGetBounds(model, 0, &a, &b, &c);
    return c;
}

// Item 0, or having no item context, counts as not held, and ApplyEquipment then empties the slot.
bool EngineHeld(u32 item) {
    return item && ItCliGetContext() && ItCliItemExists(item);
}

// The entries are positional and must follow the field order of GmDollModelOps. The lambdas fill
// in arguments the table's signatures leave out.
const GmDollModelOps kEngineOps = {
    EngineCreate,
    [](HCompositePlayer c, u32 a) { return CompositeSetAppearance(c, a, nullptr); },
    CompositeSetPartVisibility,
    [](HCompositePlayer c, u32 id, u32 flag, u32 dye) { CompositeSetItem(c, id, flag, dye); },
    CompositeGetModel,
    UiCharModelEquipSlot,
    EngineHeld,
    EngineReady,
    EngineUpdate,
    EngineBoundTop,
    ModelGetAttachPoints,
    ModelGetScale,
    ModelSetScale,
    ModelSetOpacity,
    [] { return false; },
};

const GmDollModelOps* s_ops = &kEngineOps;

const GmDollModelOps& DollOps() {
    return *s_ops;
}

// Brings an angle into one turn from 0. fmod keeps the sign of its input, so -0.5 stays -0.5 there
// and needs the added turn to become about 5.78.
float Wrap(float a) {
    a = std::fmod(a, kTwoPi);
    return a < 0 ? a + kTwoPi : a;
}

// The angle that faces along -dir, moved a turn when that brings it nearer.
float FacingAngle(float current, Vec3 dir) {
    float t = std::atan2(-dir.y, -dir.x);
    // With current at 6.0 and t at -3.0, adding a turn gives 3.28, which is 2.72 away instead of
    // 9, so the camera takes the short way round. The result may lie outside 0 to two pi; it has
    // to stay near current, not be wrapped.
    if (std::fabs(t + kTwoPi - current) < kPi && std::fabs(t + kTwoPi - current) < std::fabs(t - current))
        t += kTwoPi;
    else if (std::fabs(t - kTwoPi - current) < kPi && std::fabs(t - kTwoPi - current) < std::fabs(t - current))
        t -= kTwoPi;
    return t;
}

// A smoothed point; each axis has its own velocity and is stepped independently of the others.
struct Smooth3 {
    Vec3 value, target, velocity;
    void Step(float time, float dt) {
        GmDollSmooth(&value.x, target.x, &velocity.x, time, dt);
        GmDollSmooth(&value.y, target.y, &velocity.y, time, dt);
        GmDollSmooth(&value.z, target.z, &velocity.z, time, dt);
    }
    void Snap() { value = target; }
};

// Colour channels are floats from 0 to 255 so that they can be smoothed; they become bytes in
// Ring.
struct Backdrop {
    float colour[4] = {255, 255, 255, 255};
    float target[4] = {255, 255, 255, 255};
    float velocity[4] = {};
    float opacity = 1.0f;
    float scroll = 0;
    HGrModel ring = nullptr;  // made at the first frame a 3D device draws
    bool tried = false;
};

// ------------------------------------------------------------ the doll

class Doll : public UiCtlBase {
public:
    // Lights and backdrop are made here, but no composite: that waits for an appearance, hidden
    // parts or composite item message, or for an owner's model.
    void OnAttach(FrParam) override {
        m_list.SetChunk(64);
        CreateLights();
        if (FrFrameTestStyle(Frame(), GM_DOLL_STYLE_BACKDROP)) {
            m_backdrop = new Backdrop;
            // The device answers for the shader material only outside a scene.
            if (Can3d(FrGr()) && ShaderTrial()) {
                m_backdrop->tried = true;
                m_backdrop->ring = BuildRing(FrGr(), Styled(GM_DOLL_STYLE_OWN_PASS));
            }
        }
        ApplyMouseMask();
    }

    // Frees the pointer first, so that a doll closed in the middle of a drag does not keep it
    // locked, then closes the handles the doll holds.
    void OnDetach() override {
        Unlock();
        DropComposite();
        for (HandleRecord*& l : m_light) {
            HandleCloseSafe(l);
            l = nullptr;
        }
        HandleCloseSafe(m_zone);
        m_zone = nullptr;
        if (m_backdrop)
            HandleCloseSafe(m_backdrop->ring);
        delete m_backdrop;
        m_backdrop = nullptr;
        m_list.Truncate(0);
    }

    void OnMouseDown(FrParam wparam) override {
        const auto* m = reinterpret_cast<const FrMouseMsg*>(wparam);
        if (!m)
            return;
        // The pointer stays put while a button turns the model; it is free
        // again once no button is held.
        if (m->button <= 2 && m_pointerLock && !m_locked) {
            FrPointerLock(1);
            m_locked = true;
        }
        FrFrameNotifyParent(Frame(), 6, wparam, 0);
    }

    void OnMouseUp(FrParam wparam) override {
        const auto* m = reinterpret_cast<const FrMouseMsg*>(wparam);
        if (m && !m->held)
            Unlock();
    }

    void OnHover(FrParam wparam) override { FrFrameNotifyParent(Frame(), 7, wparam, 0); }

    void OnResized(FrParam wparam) override {
        if (const auto* r = reinterpret_cast<const FrSizeRecord*>(wparam))
            m_size = FrSize{r->clientWidth, r->clientHeight};
    }

    // The record's argument points to the seconds since the last step. A missing, negative or
    // non-finite value becomes 0, which redraws without moving anything. Advance must come first
    // because it fills the model list Render draws.
    void OnDraw(FrParam wparam) override {
        const auto* rec = reinterpret_cast<const FrCustomDrawRecord*>(wparam);
        const float* step = rec ? reinterpret_cast<const float*>(rec->argument) : nullptr;
        Advance(step && std::isfinite(*step) && *step > 0 ? *step : 0.0f);
        Render();
    }

    u32 OnLockedMove(FrParam wparam) {
        const auto* m = reinterpret_cast<const FrMouseMsg*>(wparam);
        if (!m || (m->doubleClick & 2))
            return 0;
        // Value and target move together, so the turn follows the hand at once and a smoothed turn
        // already under way keeps its remaining distance.
        m_yaw.value -= 4 * m->x;
        m_yaw.target -= 4 * m->x;
        if (m_zoomKind != GM_DOLL_NO_ZOOM)
            Zoom(m->y);
        return 0;
    }

    u32 OnWheel(FrParam wparam) {
        const auto* m = reinterpret_cast<const FrMouseMsg*>(wparam);
        // For this message the button field carries a signed wheel amount, hence the cast: 120
        // becomes 0.12, and Zoom doubles that to a step of 0.24.
        if (m && m_zoomKind != GM_DOLL_NO_ZOOM)
            Zoom(float(i32(m->button)) * 0.001f);
        return 0;
    }

    // Sets for how many seconds Advance holds the animation still; zero, negative or non-finite
    // values end the hold. A null pointer leaves it as it was.
    u32 OnHold(FrParam w) {
        if (w) {
            const float s = *reinterpret_cast<const float*>(w);
            m_hold = std::isfinite(s) && s > 0 ? s : 0;
        }
        return 0;
    }

    u32 OnAppearance(FrParam w) {
        ++m_words;
        SetAppearance(u32(w));
        return 0;
    }

    // Takes the colour lowest byte first: 0x80FF4020 gives the targets 32, 64, 255 and 128. Ring
    // draws the first three and takes its alpha from the opacity instead. Without snap, Advance
    // moves the shown colour towards the target.
    u32 OnBackdrop(FrParam colour, FrParam snap) {
        ASSERT_MSG(m_backdrop, "a backdrop colour for a doll without a backdrop");
        for (u32 i = 0; i < 4; ++i) {
            m_backdrop->target[i] = float((u32(colour) >> (8 * i)) & 0xFF);
            if (snap)
                m_backdrop->colour[i] = m_backdrop->target[i];
        }
        return 0;
    }

    u32 OnHiddenParts(FrParam w) {
        const u32 mask = u32(w);
        if (mask == m_hidden)
            return 0;
        // The mask is stored before a composite is made because CreateComposite applies m_hidden
        // itself. A set bit hides a part, so the composite is given the complement as its visible
        // parts.
        m_hidden = mask;
        if (!m_composite && !m_ownerModel)
            CreateComposite();
        if (m_composite)
            DollOps().setPartMasks(m_composite, ~mask, kHideMaskAll, ~mask, kHideMaskAll);
        return 0;
    }

    u32 OnOwnerModel(FrParam w) {
        SetOwnerModel(reinterpret_cast<const HCompositePlayer*>(w), false);
        return 0;
    }
    u32 OnOwnerModelFixed(FrParam w) {
        SetOwnerModel(reinterpret_cast<const HCompositePlayer*>(w), true);
        return 0;
    }

    // The record holds item, slot and dye in that order; a slot out of range is ignored before it
    // can index the arrays.
    u32 OnSlot(FrParam w) {
        const auto* s = reinterpret_cast<const u32*>(w);
        if (s && s[1] < GM_DOLL_SLOTS)
            SetSlot(s[1], s[0], s[2], 0);
        return 0;
    }

    u32 OnView(FrParam w) {
        const auto* v = reinterpret_cast<const u32*>(w);
        if (!v)
            return 0;
        // The record holds pointer lock, own cursor and zoom kind. A zoom kind outside the preset
        // table turns zooming off. The mouse mask depends on both the lock and the zoom kind, so
        // it is applied after both are set.
        m_pointerLock = v[0];
        m_zoomKind = v[2] < GM_DOLL_PRESETS ? v[2] : GM_DOLL_NO_ZOOM;
        ApplyMouseMask();
        // Without its own cursor the frame shows standard cursor 0.
        if (v[1]) {
            FrFrameSetCursorImage(Frame(), UiArtFile(kCursorFile).text, 16, 16);
            m_ownCursor = true;
        } else if (m_ownCursor) {
            FrFrameClearCursor(Frame());
            m_ownCursor = false;
        }
        return 0;
    }

    u32 OnOpacity(FrParam w) {
        if (!w)
            return 0;
        const float x = *reinterpret_cast<const float*>(w);
        // Clamps to 0 to 1, with non-finite input read as fully opaque. The model takes 0 to 255
        // rounded down, so 0.5 becomes 127. The value is kept even without a model, and
        // CreateComposite applies it later.
        m_opacity = std::isfinite(x) ? std::fmin(1.0f, std::fmax(0.0f, x)) : 1.0f;
        if (m_model)
            DollOps().setOpacity(m_model, u32(std::floor(m_opacity * 255)));
        if (m_backdrop)
            m_backdrop->opacity = m_opacity;
        return 0;
    }

    // Copies the seven words, so the caller's record need not outlive the message; a null pointer
    // clears the flag and leaves the old words in place.
    u32 OnOverrideRecord(FrParam w) {
        const auto* r = reinterpret_cast<const u32*>(w);
        m_hasOverride = r != nullptr;
        if (r)
            std::memcpy(m_override, r, sizeof m_override);
        ApplyOverride();
        return 0;
    }

    u32 OnOverrideValue(FrParam w) {
        if (u32(w) != m_overrideValue) {
            m_overrideValue = u32(w);
            ApplyOverride();
        }
        return 0;
    }

    u32 OnFlags(FrParam clear, FrParam set) {
        const u32 old = m_flags;
        // Bits are cleared first and then set, so a bit named in both masks ends up set.
        m_flags = u32(set) | (m_flags & ~u32(clear));
        const u32 changed = old ^ m_flags;
        if (changed & 1)
            ApplyOverride();
        // Bits 1, 2 and 3 belong to slots 4, 7 and 8. SetSlot reads m_flags when it dresses, so a
        // changed bit shows once its slot is dressed again with the same item and dye. Setting 4
        // on empty flags changes bit 2 and so dresses slot 7 again.
        const u32 slotOfBit[3] = {4, 7, 8};
        for (u32 b = 0; b < 3; ++b)
            if (changed & (2u << b))
                SetSlot(slotOfBit[b], m_items[slotOfBit[b]], m_dyes[slotOfBit[b]], 0);
        return 0;
    }

    // A number outside the table falls back to preset 3, the one with the derived view angle.
    u32 OnPreset(FrParam w, FrParam snap) {
        SetFocus(u32(w) < GM_DOLL_PRESETS ? u32(w) : 3, snap != 0);
        return 0;
    }

    // The item goes straight to the doll's own composite and is not kept in m_items, so a
    // composite created later does not receive it from here. A doll showing an owner's model
    // ignores it.
    u32 OnCompositeItem(FrParam w) {
        const auto* r = reinterpret_cast<const u32*>(w);
        if (!r || r[0] >= 3803)
            return 0;
        if (!m_composite && !m_ownerModel)
            CreateComposite();
        if (m_composite)
            DollOps().setItem(m_composite, r[0], r[1], r[2]);
        return 0;
    }

    // Fills the caller's whole state record and answers 1; a null record answers 0. The eye is
    // computed with the same function and inputs as in Render, so it matches what is drawn.
    u32 OnQuery(FrParam w) {
        auto* s = reinterpret_cast<GmDollState*>(w);
        if (!s)
            return 0;
        *s = GmDollState{};
        s->appearance = m_appearance;
        s->words = m_words;
        s->hold = m_hold;
        s->opacity = m_opacity;
        s->hiddenParts = i32(m_hidden);
        s->preset = m_focusKind;
        s->pendingPreset = m_requested;
        s->pendingSnap = m_requestedSnap;
        s->fov = m_fov.value;
        s->fovTarget = m_fov.target;
        s->yaw = m_yaw.value;
        s->yawTarget = m_yaw.target;
        s->zoom = m_zoom.value;
        s->zoomTarget = m_zoom.target;
        s->focus = m_focus.value;
        s->focusTarget = m_focus.target;
        s->eye = GmDollEye(m_focus.value, m_yaw.value, m_zoom.value, m_eyeOffset);
        s->zoomKind = m_zoomKind;
        s->pointerLock = m_pointerLock;
        s->flags = m_flags;
        s->mouseMask = MouseMask();
        std::memcpy(s->items, m_items, sizeof m_items);
        std::memcpy(s->dyes, m_dyes, sizeof m_dyes);
        if (m_backdrop) {
            std::memcpy(s->backdrop, m_backdrop->colour, sizeof s->backdrop);
            s->scroll = m_backdrop->scroll;
        }
        s->hasModel = m_model != nullptr;
        s->ownerModel = m_ownerModel;
        return 1;
    }

    // The backdrop, flags and preset messages are absent here because their handlers need both
    // parameters; GmDollProc calls those directly.
    static constexpr UiCtlMsgEntry<Doll> kMessages[] = {
        UiCtlAnswer(FR_MSG_LOCKED_MOVE, &Doll::OnLockedMove),
        UiCtlAnswer(FR_MSG_WHEEL, &Doll::OnWheel),
        UiCtlAnswer(GM_DOLL_HOLD, &Doll::OnHold),
        UiCtlAnswer(GM_DOLL_APPEARANCE, &Doll::OnAppearance),
        UiCtlAnswer(GM_DOLL_HIDDEN_PARTS, &Doll::OnHiddenParts),
        UiCtlAnswer(GM_DOLL_OWNER_MODEL, &Doll::OnOwnerModel),
        UiCtlAnswer(GM_DOLL_OWNER_MODEL_FIXED, &Doll::OnOwnerModelFixed),
        UiCtlAnswer(GM_DOLL_SLOT, &Doll::OnSlot),
        UiCtlAnswer(GM_DOLL_VIEW, &Doll::OnView),
        UiCtlAnswer(GM_DOLL_OPACITY, &Doll::OnOpacity),
        UiCtlAnswer(GM_DOLL_OVERRIDE_RECORD, &Doll::OnOverrideRecord),
        UiCtlAnswer(GM_DOLL_OVERRIDE_VALUE, &Doll::OnOverrideValue),
        UiCtlAnswer(GM_DOLL_COMPOSITE_ITEM, &Doll::OnCompositeItem),
        UiCtlAnswer(GM_DOLL_QUERY, &Doll::OnQuery),
    };

private:
    // Goes by m_locked and not by m_pointerLock, so the pointer is still released when a view
    // message turns locking off in the middle of a drag.
    void Unlock() {
        if (m_locked)
            FrPointerLock(0);
        m_locked = false;
    }

    u32 MouseMask() const {
        return (m_pointerLock ? 0x15u : 0x11u) | (m_zoomKind != GM_DOLL_NO_ZOOM ? 0x22u : 0u);
    }

    // The complement goes along with the mask, so the call names the bits that are off as well as
    // those that are on.
    void ApplyMouseMask() { FrFrameSetMouseMask(Frame(), MouseMask(), ~MouseMask()); }

    bool Styled(u32 bit) const { return FrFrameTestStyle(Frame(), bit) != 0; }

    // Preset heights are taken as they are when the model is scaled to a height of 72, and
    // stretched by 1.18 when it keeps its own size.
    float HeightScale() const { return Styled(GM_DOLL_STYLE_SCALED) ? 1.0f : 1.18f; }

    // An appearance of 0 means none was given, and the character data lookup stands in for it.
    u32 Word() const {
        return m_appearance ? m_appearance : ChCliCharDataLookupA(3, 1);
    }

    // ---- composite

    void CreateComposite() {
        // Requires that no composite exists. On success the doll owns the composite, the model and
        // a second reference to the composite, all closed by DropComposite. On failure it closes
        // whatever model came back and leaves the members unset, so callers must test m_composite.
        ASSERT_MSG(!m_composite, "a second composite for one doll");
        HModel model = nullptr;
        const u32 kind = Styled(GM_DOLL_STYLE_KIND7) ? 7 : 6;
        m_composite = DollOps().create(kind, Styled(GM_DOLL_STYLE_FLAG800) ? 1 : 0, Word(), &model);
        if (!m_composite) {
            HandleCloseSafe(model);
            return;
        }
        m_ownComposite = true;
        m_model = model;
        ApplyOverride();
        if (m_hidden)
            DollOps().setPartMasks(m_composite, ~m_hidden, kHideMaskAll, ~m_hidden, kHideMaskAll);
        // This must be set before ApplyEquipment, since SetSlot merely records the item while
        // m_compositeModel is null.
        m_compositeModel = HandleDup(m_composite);
        if (m_model && m_opacity < 1.0f)
            DollOps().setOpacity(m_model, u32(std::floor(m_opacity * 255)));
        ApplyEquipment();
    }

    // Closes the model handles and, if the doll made it, the composite. Items, dyes, appearance
    // and hidden parts stay, so the next CreateComposite can restore the look. The model list is
    // emptied because its pointers come from the model being closed.
    void DropComposite() {
        HandleCloseSafe(m_compositeModel);
        HandleCloseSafe(m_model);
        if (m_ownComposite)
            HandleCloseSafe(m_composite);
        m_compositeModel = m_model = m_composite = nullptr;
        m_ownComposite = false;
        m_list.Truncate(0);
    }

    // The override belongs to the composite, whose calls this build lacks:
    // the record and value are kept for when it has them.
    void ApplyOverride() {}

    // Dresses every slot from the stored arrays, first emptying those whose item is no longer
    // held.
    void ApplyEquipment() {
        for (u32 i = 0; i < GM_DOLL_SLOTS; ++i) {
            if (m_items[i] && !DollOps().itemHeld(m_items[i]))
                m_items[i] = m_dyes[i] = 0;
            SetSlot(i, m_items[i], m_dyes[i], 0);
        }
        if (m_model && Styled(GM_DOLL_STYLE_SCALED)) {
            // Scales the model so that its top bound comes to 72 units: a bound of 60 gives 1.2.
            // The absolute value is needed because up is negative z. A zero or tiny bound would
            // give an endless or huge scale and is skipped.
            const float h = std::fabs(DollOps().boundTop(m_model));
            if (h > 0 && std::isfinite(72 / h) && 72 / h < 10000)
                DollOps().setScale(m_model, 72 / h);
        }
        SetSlot(0, m_items[0], m_dyes[0], 2);
    }

    // Stores the item and dye, then dresses the slot if there is a composite. With the undressed
    // style nothing is stored either. The drawn argument supplies the starting flags, to which the
    // empty-slot bits from m_flags are added.
    void SetSlot(u32 slot, u32 item, u32 dye, u32 drawn) {
        if (Styled(GM_DOLL_STYLE_UNDRESSED))
            return;
        m_items[slot] = item;
        m_dyes[slot] = dye;
        if (!m_compositeModel)
            return;
        ASSERT_MSG(m_model, "dressing a doll without a model");
        u32 flags = drawn;
        flags |= (m_flags & 2) ? u32(UI_CHARMODEL_EMPTY_4) : 0u;
        flags |= (m_flags & 4) ? u32(UI_CHARMODEL_EMPTY_7) : 0u;
        flags |= (m_flags & 8) ? u32(UI_CHARMODEL_EMPTY_8) : 0u;
        // Works on a copy: for an owner's model the slots from 2 up are passed as empty, while
        // m_items keeps the real items for a composite of the doll's own.
        u32 items[GM_DOLL_SLOTS];
        std::memcpy(items, m_items, sizeof items);
        if (m_ownerModel)
            for (u32 i = 2; i < GM_DOLL_SLOTS; ++i)
                items[i] = 0;
        DollOps().dressSlot(m_compositeModel, m_model, items, m_dyes, slot, flags);
    }

    void SetAppearance(u32 word) {
        // Read before m_appearance changes, because Word depends on it and the old word is needed
        // for the comparison below.
        const u32 before = Word();
        m_appearance = word;
        // An owner's model keeps its looks; the word is just stored for a later composite of the
        // doll's own.
        if (m_ownerModel)
            return;
        if (!m_composite) {
            CreateComposite();
            if (!m_composite)
                return;
        }
        // When the composite refuses the new word, it is rebuilt from scratch; the stored items
        // and hidden parts are applied again on creation.
        if (!DollOps().setAppearance(m_composite, Word())) {
            DropComposite();
            CreateComposite();
        }
        // The profession sits in bits 20 to 23 and the size in bits 1 to 4. Going from 0x100004 to
        // 0x100006 keeps profession 1 and changes the size from 2 to 3; the camera then jumps to
        // its new place instead of gliding there. The zero-second update runs first, so that
        // ZoomFocus reads attach points after it.
        const u32 profession = (before >> 20) & 0xF, size = (before >> 1) & 0xF;
        const u32 now = Word();
        if (((now >> 20) & 0xF) == profession && ((now >> 1) & 0xF) != size && m_model &&
            DollOps().ready(m_model)) {
            DollOps().update(m_model, nullptr, 0, 4);
            m_list.Truncate(0);
            if (m_zoomKind != GM_DOLL_NO_ZOOM)
                ZoomFocus();
            m_fov.value = m_fov.target;
            m_focus.Snap();
        }
    }

    void SetOwnerModel(const HCompositePlayer* given, bool fixedFov) {
        // Must be read before DropComposite, which clears the flag. A null owner brings back a
        // composite of the doll's own if it was showing one until now; after an owner's model the
        // doll stays empty until a later message creates one.
        const bool hadOwn = m_ownComposite;
        DropComposite();
        m_ownerModel = false;
        // The fixed view angle lasts: a later call without it does not turn it off.
        if (fixedFov)
            m_fixedFov = true;
        if (given && *given) {
            // The doll holds its own reference to the owner's composite. DropComposite closes
            // m_model too, so getModel has to return a handle the doll may close. m_composite
            // stays null, which keeps appearance, mask and item changes away from the owner's
            // composite.
            m_compositeModel = HandleDup(*given);
            m_model = DollOps().getModel(m_compositeModel);
            m_ownerModel = true;
            if (m_model)
                ApplyEquipment();
            else
                HandleCloseSafe(m_compositeModel), m_compositeModel = nullptr, m_ownerModel = false;
        } else if (hadOwn) {
            CreateComposite();
        }
    }

    // ---- focus and zoom

    bool FocusPoint(u32 kind, Vec3* at) {
        // Finds the point a preset looks at and, as side effects, sets m_presetFov, m_eyeOffset
        // and, for a facing preset, the yaw target. Returns false and changes nothing while the
        // model is not ready. A model without the attach point falls back to the origin.
        if (!m_model || !DollOps().ready(m_model))
            return false;
        const GmDollPreset& row = kPresets[kind];
        TArray<Vec3> positions, directions;
        DollOps().attachPoints(m_model, row.key, &positions, &directions);
        const Vec3 p0 = positions.Count() ? positions[0] : Vec3{0, 0, 0};
        const Vec3 d0 = directions.Count() ? directions[0] : Vec3{0, 1, 0};
        // No camera point is kept by these model files: the attach point
        // stands in for it.
        *at = Vec3{p0.x, p0.y, p0.z - row.height * HeightScale()};
        // Turns the camera to look along the attach point's direction. The current yaw is wrapped
        // first because FacingAngle corrects by a single turn at most, and dragging can build up
        // many.
        if (row.face) {
            m_yaw.value = Wrap(m_yaw.value);
            m_yaw.target = FacingAngle(m_yaw.value, d0);
        }
        m_presetFov = std::isinf(row.fov)
                          ? GmDollDerivedFov(DollOps().scale(m_model), DollOps().boundTop(m_model), p0.z)
                          : row.fov;
        m_eyeOffset = row.eyeOffset;
        return true;
    }

    void SetFocus(u32 kind, bool snap) {
        // Until the model has its geometry the attach points cannot be read, so the request is
        // kept for Advance. A newer request replaces an older one.
        if (!m_model || !DollOps().ready(m_model)) {
            m_requested = kind;
            m_requestedSnap = snap;
            return;
        }
        m_focusKind = kind;
        const u32 z = m_zoomKind;
        // Choosing the zoom kind itself zooms fully in, and other presets zoom out to 0. Preset 6
        // under a different zoom kind does no more than zoom out, and just when the target is
        // above 0.9, so a partial zoom set by the user is kept.
        if (kind == z || kind != 6 || z == GM_DOLL_NO_ZOOM) {
            Vec3 at{};
            if (FocusPoint(kind, &at)) {
                m_zoom.target = kind == z ? 1.0f : 0.0f;
                m_fov.target = m_fixedFov ? kMinFov : m_presetFov;
                m_focus.target = at;
            }
        } else if (m_zoom.target > 0.9f) {
            m_zoom.target = 0;
        }
        if (snap) {
            m_fov.value = m_fov.target;
            m_yaw.value = m_yaw.target;
            m_zoom.value = m_zoom.target;
            m_focus.Snap();
        }
    }

    void Zoom(float d) {
        if (m_zoomKind == GM_DOLL_NO_ZOOM || !std::isfinite(d))
            return;
        // Twice the movement is added and the result kept within 0 to 1. Value and target are set
        // alike, so the zoom answers at once and stops any smoothed zoom under way.
        const float z = std::fmin(1.0f, std::fmax(0.0f, m_zoom.value + 2 * d));
        m_zoom.value = m_zoom.target = z;
        ZoomFocus();
    }

    // Derives view angle and focus from the zoom value: 0 is the wide view of the whole figure, 1
    // the zoom preset.
    void ZoomFocus() {
        Vec3 at{};
        // FocusPoint may turn the yaw for a facing preset; since this runs on each frame while
        // zooming is on, the yaw is put back so the user can still turn the model.
        const float yaw = m_yaw.value, yawTarget = m_yaw.target;
        if (!FocusPoint(m_zoomKind, &at))
            return;
        m_yaw.value = yaw;
        m_yaw.target = yawTarget;
        const float z = m_zoom.value, h = 34 * HeightScale();
        // For a preset angle of 0.22, half zoom gives 0.9076 + (0.22 - 0.9076) * 0.5, about 0.564.
        // The focus moves the same way, from a point h above the origin to the preset's point.
        m_fov.value = m_fov.target = kWideFov + (m_presetFov - kWideFov) * z;
        m_focus.value = m_focus.target = Vec3{at.x * z, at.y * z, -h + (at.z + h) * z};
    }

    // ---- frame

    void Advance(float dt) {
        // Steps camera and backdrop, serves a waiting focus request, then updates the model and
        // collects what to draw. Without a model nothing moves, the backdrop included.
        if (!m_model)
            return;
        m_fov.Step(kSmooth, dt);
        m_yaw.Step(kSmooth, dt);
        m_zoom.Step(kZoomSmooth, dt);
        m_focus.Step(kSmooth, dt);
        if (m_backdrop) {
            for (u32 i = 0; i < 4; ++i)
                GmDollSmooth(&m_backdrop->colour[i], m_backdrop->target[i], &m_backdrop->velocity[i], kSmooth, dt);
            // The remainder keeps the offset small, so the float does not lose the fine steps
            // after a long time on screen.
            m_backdrop->scroll = std::fmod(m_backdrop->scroll + 0.1f * dt, 4096.0f);
        }
        if (m_requested != GM_DOLL_NO_ZOOM && DollOps().ready(m_model)) {
            const u32 k = m_requested;
            // Cleared before SetFocus runs, because SetFocus may store a request again.
            m_requested = GM_DOLL_NO_ZOOM;
            SetFocus(k, m_requestedSnap);
        }
        if (m_zoomKind != GM_DOLL_NO_ZOOM) {
            // Replaces the view angle and focus stepped above, so with zooming on they follow the
            // smoothed zoom value alone.
            ZoomFocus();
        } else if (m_focusKind == 3) {
            Vec3 at{};
            if (FocusPoint(3, &at))
                m_focus.value = m_focus.target = at;
        }
        m_list.Truncate(0);
        // With all parts hidden the model is not updated and the list stays empty, so just the
        // ring can be drawn.
        if (m_hidden != kHideMaskAll) {
            float t = dt;
            // During a hold the model is updated with zero seconds: it stands still but is still
            // collected, and the camera goes on moving. The frame in which the hold runs out is
            // held too, so 0.05 seconds left with a step of 0.1 gives no animation in that frame.
            if (m_hold > 0) {
                m_hold = std::fmax(0.0f, m_hold - dt);
                t = 0;
            }
            DollOps().update(m_model, &m_list, t, 0);
        }
    }

    void Render() {
        if (!m_model)
            return;
        const FrGraphicsOps& gr = FrGr();
        if (!Can3d(gr))
            return;
        const Vec3 p = m_focus.value;
        const float yaw = m_yaw.value;
        const Vec3 d{-std::cos(yaw), -std::sin(yaw), 0};
        const Vec3 eye = GmDollEye(p, yaw, m_zoom.value, m_eyeOffset);
        // The lights take the view direction, so they turn with the camera and light the side the
        // viewer sees.
        SetLights(d);
        // The pushes are undone in reverse order at the end, so other drawing finds its transforms
        // as they were. A return added between them would leave the stacks unbalanced.
        gr.transPush(0);
        gr.transPush(1);
        gr.transPush(2);
        gr.transIdentity(0);
        gr.transIdentity(1);
        gr.transIdentity(2);
        const float e[3] = {eye.x, eye.y, eye.z}, at[3] = {p.x, p.y, p.z}, up[3] = {0, 0, -1};
        gr.transLookAt(1, e, at, up);
        Perspective(m_fov.value, kFar);
        const HGrDevice device = gr.deviceDefault();
        const bool ownPass = Styled(GM_DOLL_STYLE_OWN_PASS);
        // The debug views show the models alone.
        const HGrModel ring = device && GrDeviceGetDebugMode(device) ? nullptr : Ring(gr);
        // Pushed after Advance emptied and refilled the list, so it is in there once per draw.
        if (ring && !ownPass)
            m_list.Push(ring);
        if (m_list.Count()) {
            gr.modelsSetView(m_list.Count(), m_list.Ptr());
            if (m_zone)
                gr.modelsSetLightZone(m_list.Count(), m_list.Ptr(), m_zone);
        }
        // Fog and haze are turned off within a push and pop, which keeps the change to this doll's
        // drawing.
        gr.deviceFogPush(device);
        gr.deviceSetFog(device, 0);
        gr.deviceSetHaze(device, 0);
        gr.deviceClear(device, 2, ownPass ? 0xFF000000u : 0);
        if (ring && ownPass)
            RenderRing(gr, device, ring, e, at, up);
        // The lights are on just around the model call and off again after it, so they do not
        // reach other drawing.
        for (HandleRecord* l : m_light)
            if (l)
                gr.lightEnable(l, 1);
        if (m_list.Count())
            gr.deviceRenderModels(device, m_list.Count(), m_list.Ptr(), 0);
        for (HandleRecord* l : m_light)
            if (l)
                gr.lightEnable(l, 0);
        gr.deviceFogPop(device);
        gr.transPop(2, 1);
        gr.transPop(1, 1);
        gr.transPop(0, 1);
    }

    // Devices without a 3D path (the frame recorder of tests) draw nothing.
    static bool Can3d(const FrGraphicsOps& gr) {
        // Covers the calls Render makes without testing them; a new one used there must be added
        // here. The ring's further calls are tested in BuildRing.
        return gr.transPush && gr.transPop && gr.transIdentity && gr.transLookAt && gr.deviceDefault &&
               gr.deviceFogPush && gr.deviceFogPop && gr.deviceSetFog && gr.deviceSetHaze && gr.deviceClear &&
               gr.deviceRenderModels && gr.modelsSetView && gr.modelsSetLightZone && gr.lightEnable &&
               gr.lightSetDirection;
    }

    // The ring and its two scrolling layers, in the backdrop's colour.
    HGrModel Ring(const FrGraphicsOps& gr) {
        if (!m_backdrop)
            return nullptr;
        Backdrop& b = *m_backdrop;
        // Building is tried once; if it fails, later frames go without a ring instead of opening
        // the files again.
        if (!b.tried) {
            b.tried = true;
            b.ring = BuildRing(gr, Styled(GM_DOLL_STYLE_OWN_PASS) && ShaderTrial());
        }
        if (!b.ring)
            return nullptr;
        // The layers repeat at different scales and slide in opposite directions at different
        // speeds: a scroll of 10 shifts them by 4 and -6.
        const float k[2] = {6.14141f, 3.87879f}, shift[2] = {0.4f * b.scroll, -0.6f * b.scroll};
        gr.transPush(3);
        for (u32 layer = 0; layer < 2; ++layer) {
            const float scale[3] = {k[layer], k[layer], 1}, offset[3] = {shift[layer], 0, 0};
            gr.transIdentity(3);
            gr.transScaleOffset(3, scale, offset);
            gr.modelSetTextureTransform(b.ring, layer);
        }
        gr.transPop(3, 1);
        // The ring stands at the origin of its own camera's world.
        gr.transPush(2);
        gr.transIdentity(2);
        gr.modelSetTransform(b.ring, 0);
        gr.transPop(2, 1);
        u8 colour[4];
        for (u32 i = 0; i < 3; ++i)
            colour[i] = u8(std::fmin(255.0f, std::fmax(0.0f, b.colour[i])));
        colour[3] = u8(std::floor(b.opacity * 255));
        gr.modelSetColor(b.ring, colour);
        return b.ring;
    }

    static bool ShaderTrial() { return GrDeviceExists() && !GrDeviceIsSceneOpen(nullptr); }

    // The shader material when the device takes it, else null.
    static HGrMaterial ShaderMaterial(const FrGraphicsOps& gr, HGrTexture* textures) {
        // The new material is closed again when it is invalid or the device refuses it; null tells
        // BuildRing to make the plain one.
        if (!gr.deviceMaterialSupported || !gr.deviceDefault)
            return nullptr;
        const u32 transforms[2] = {0, 1};
        HGrMaterial m = GrMaterialCreateFromData(kGmDollRingRecord.size, kGmDollRingRecord.bytes, 2, textures, 2,
                                                 transforms, kRingMaterial);
        if (m && (!GrMaterialIsValid(m) || !gr.deviceMaterialSupported(gr.deviceDefault(), m))) {
            HandleClose(m);
            m = nullptr;
        }
        return m;
    }

    static HGrModel BuildRing(const FrGraphicsOps& gr, bool tryShader) {
        // Returns the ring model, which the backdrop then owns, or null when a graphics call, a
        // texture or the material is lacking. Needs both textures. The local texture and material
        // handles are closed here on each path that opened them.
        if (!gr.textureOpenFile || !gr.materialCreate || !gr.modelSetTextureTransform || !gr.modelSetColor ||
            !gr.transScaleOffset || !gr.modelSetTransform)
            return nullptr;
        HGrTexture textures[2] = {};
        for (u32 i = 0; i < 2; ++i) {
            char16_t name[FILE_NAME_CHARS];
            FileIdToName(kRingFiles[i], name);
            textures[i] = gr.textureOpenFile(name, 0);
        }
        HGrModel ring = nullptr;
        if (textures[0] && textures[1]) {
            HGrMaterial material = tryShader ? ShaderMaterial(gr, textures) : nullptr;
            if (!material) {
                // The first layer tinted by the model colour, the second added over it.
                const u32 ops[2] = {0, 3}, stages[2] = {0x81A, 0x800};
                const i32 transforms[2] = {0, 1};
                material = gr.materialCreate(2, textures, ops, stages, nullptr, transforms, kRingMaterial, 0);
            }
            if (material) {
                const float centre[2] = {0, 0}, heights[2] = {131.263f, -131.263f};
                ring = GrBuildCylinderModel(centre, heights, 184.369f, 32, material);
                HandleClose(material);
            }
        }
        for (HGrTexture t : textures)
            HandleCloseSafe(t);
        return ring;
    }

    // Drawn first from its own fixed camera; the character's camera comes back after.
    void RenderRing(const FrGraphicsOps& gr, HGrDevice device, HGrModel ring, const float* eye,
                    const float* at, const float* up) {
        // The eye is fixed, so the backdrop stays put while the character is turned or zoomed.
        // View and projection are both set back afterwards, since the character is drawn next.
        const float ringEye[3] = {0, kRingEye, 0}, origin[3] = {0, 0, 0};
        gr.transIdentity(1);
        gr.transLookAt(1, ringEye, origin, up);
        Perspective(kWideFov, kRingFar);
        gr.modelsSetView(1, &ring);
        gr.deviceRenderModels(device, 1, &ring, 0);
        gr.transIdentity(1);
        gr.transLookAt(1, eye, at, up);
        Perspective(m_fov.value, kFar);
    }

    void Perspective(float fov, float far) {
        FrFrameSetPerspective(Frame(), fov, far);
        FrRect v{};
        FrFrameGetVisibleRect(&v, Frame());
        // Top minus bottom is the height, so y grows upwards here. The negated tests also catch
        // NaN; an empty view or zero angle leaves the projection transform unchanged.
        const float w = v.right - v.left, h = v.top - v.bottom;
        if (!(w > 0 && h > 0) || !(fov > 0))
            return;
        // The angle spans the diagonal at the far distance. A 300 by 400 view has k = 0.75 and a
        // root of 1.25, so half the height is 0.8 and half the width 0.6 of tan(fov / 2) * far,
        // and their diagonal is exactly 1.
        const float k = w / h, t = std::tan(fov / 2) * far / std::sqrt(k * k + 1);
        const float rect[4] = {-k * t, -t, k * t, t};
        GrTransIdentity(GR_TRANS_PROJECTION);
        GrTransFrustum(GR_TRANS_PROJECTION, rect, far);
    }

    // Makes two lights in a zone of their own. If a call or the zone is lacking the handles stay
    // null, which SetLights and Render test for.
    void CreateLights() {
        const FrGraphicsOps& gr = FrGr();
        if (!gr.lightZoneCreate || !gr.lightCreateInZone || !gr.lightSetColor2)
            return;
        m_zone = gr.lightZoneCreate(1);
        if (!m_zone)
            return;
        const float k = DollOps().textureMode() ? 0.5f : 1.0f;
        const u32 c0 = 0xFFD1A486u, c0b = 0xFF626270u, c1 = 0xFF7DCDFFu, black = 0xFF000000u;
        // Colours go as the bytes of the ARGB word: blue, green, red.
        m_light[0] = gr.lightCreateInZone(m_zone, reinterpret_cast<const u8*>(&c0), 0.347f * 1.5f * k);
        m_light[1] = gr.lightCreateInZone(m_zone, reinterpret_cast<const u8*>(&c1), 0.323232f * 1.5f * k);
        if (m_light[0])
            gr.lightSetColor2(m_light[0], reinterpret_cast<const u8*>(&c0b), 1.0f * k);
        if (m_light[1])
            gr.lightSetColor2(m_light[1], reinterpret_cast<const u8*>(&black), 0);
    }

    void SetLights(Vec3 d) {
        const FrGraphicsOps& gr = FrGr();
        const float a = 0.253866f, t = 0.507732f;
        // Turns the view direction sideways by a, then tilts it by t. Positive z is down, so the
        // first light shines downwards from beside the camera, while the second shines straight
        // along the view. Both directions have length 1 when d has.
        const float hx = d.x * std::cos(a) - d.y * std::sin(a), hy = d.x * std::sin(a) + d.y * std::cos(a);
        const float dir0[3] = {hx * std::cos(t), hy * std::cos(t), std::sin(t)};
        const float dir1[3] = {d.x, d.y, d.z};
        if (m_light[0])
            gr.lightSetDirection(m_light[0], dir0);
        if (m_light[1])
            gr.lightSetDirection(m_light[1], dir1);
    }

    // state
    u32 m_appearance = 0, m_words = 0;
    Backdrop* m_backdrop = nullptr;
    // Starts 34 units above the origin, as up is negative z.
    Smooth3 m_focus{{0, 0, -34}, {0, 0, -34}, {0, 0, 0}};
    // The composite the doll made itself; null while an owner's model is shown.
    HandleRecord* m_composite = nullptr;
    // A reference of its own to the composite being shown, whether the doll's or an owner's;
    // SetSlot dresses through this one.
    HandleRecord* m_compositeModel = nullptr;
    HModel m_model = nullptr;
    bool m_ownComposite = false, m_ownerModel = false, m_fixedFov = false;
    u32 m_hidden = 0;
    GmSmoothed m_fov{kWideFov, kWideFov, 0};
    FrSize m_size{};
    u32 m_items[GM_DOLL_SLOTS] = {}, m_dyes[GM_DOLL_SLOTS] = {};
    HandleRecord* m_light[2] = {};
    HandleRecord* m_zone = nullptr;
    GmSmoothed m_zoom{0, 0, 0};
    u32 m_zoomKind = GM_DOLL_NO_ZOOM, m_pointerLock = 1;
    // Rebuilt by each Advance; the entries are plain pointers that the doll does not close.
    TArray<HandleRecord*> m_list;
    // A quarter turn puts the eye on the positive y side of the focus, looking along negative y.
    GmSmoothed m_yaw{kPi / 2, kPi / 2, 0};
    float m_hold = 0;
    u32 m_override[7] = {};
    bool m_hasOverride = false;
    u32 m_overrideValue = 0, m_flags = 0;
    float m_eyeOffset = 0, m_presetFov = kWideFov, m_opacity = 1.0f;
    // GM_DOLL_NO_ZOOM also stands for no preset chosen and no request waiting.
    u32 m_focusKind = GM_DOLL_NO_ZOOM, m_requested = GM_DOLL_NO_ZOOM;
    bool m_requestedSnap = false;
    bool m_ownCursor = false, m_locked = false;
};

}  // namespace

// Moves v towards t as a critically damped spring, carrying its speed in u. Time must not be zero;
// a dt of zero leaves both unchanged.
void GmDollSmooth(float* v, float t, float* u, float time, float dt) {
    const float w = 2 / time, x = w * dt;
    // Approximates exp(-x) and stays between 0 and 1 for x from 0 up, so a long frame does not
    // make the motion blow up. From v = 0, u = 0 to t = 1 with time 0.25 and dt 0.125: w is 8, x
    // is 1, e is 0.375, and v becomes 0.25 with u at 3.
    const float e = 1 / (1 + x + x * x / 2 + x * x * x / 6);
    const float c = *v - t, tmp = (*u + w * c) * dt;
    *u = (*u - w * tmp) * e;
    *v = t + (c + tmp) * e;
}

void GmSmoothed::Step(float time, float dt) {
    GmDollSmooth(&value, target, &velocity, time, dt);
}

Vec3 GmDollEye(Vec3 p, float yaw, float zoom, float eyeOffset) {
    const float dx = -std::cos(yaw), dy = -std::sin(yaw);
    // At zoom 0 the eye is 109.18 back and 13.41 up, which is 110 from the point; at zoom 1 it is
    // 110 back, level but for the offset. Values between are mixed in a straight line.
    const Vec3 v{p.x - 109.18008f * dx, p.y - 109.18008f * dy, p.z - 13.405627f};
    const Vec3 o{p.x - 110 * dx, p.y - 110 * dy, p.z + eyeOffset};
    return Vec3{v.x + (o.x - v.x) * zoom, v.y + (o.y - v.y) * zoom, v.z + (o.z - v.z) * zoom};
}

float GmDollDerivedFov(float scale, float boundTop, float pointZ) {
    // Takes 0.7 of the distance between the scaled top bound and the point, seen from 110 units
    // away. Scale 1, a bound of -72 and a point at 0 give 50.4 and an angle of about 0.86. Small
    // or non-finite results become the minimum angle.
    const float y = 0.7f * std::fabs(scale * boundTop + pointZ);
    const float fov = 2 * std::atan2(y, 110.0f);
    return std::isfinite(fov) ? std::fmax(fov, kMinFov) : kMinFov;
}

const GmDollPreset& GmDollPresetRow(u32 kind) {
    ASSERT_MSG(kind < GM_DOLL_PRESETS, "doll focus kind");
    return kPresets[kind];
}

// Null brings back the engine's table. The pointer is kept, so the table must outlive its use.
// Existing dolls switch at once and would pass handles from the old table to the new one, so
// change it before creating them.
void GmDollSetModelOps(const GmDollModelOps* ops) {
    s_ops = ops ? ops : &kEngineOps;
}

u32 GmDollProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    // Answered before any Doll is looked up, since it concerns the class's style and not an
    // instance.
    if (msg->id == FR_MSG_CLASS_QUERY) {
        *reinterpret_cast<FrClassQuery*>(wparam)->style |= kStyleMouseUnit;
        return 0;
    }
    // Messages of two values take them as the two parameters.
    switch (msg->id) {
    case GM_DOLL_BACKDROP: return UiCtlInstanceGet<Doll>(msg)->OnBackdrop(wparam, lparam);
    case GM_DOLL_FLAGS: return UiCtlInstanceGet<Doll>(msg)->OnFlags(wparam, lparam);
    case GM_DOLL_PRESET: return UiCtlInstanceGet<Doll>(msg)->OnPreset(wparam, lparam);
    default: break;
    }
    return UiCtlInstanceProc<Doll>(msg, wparam, lparam);
}
