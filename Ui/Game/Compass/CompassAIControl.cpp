/*
 * Draws the row of flag buttons and the clear button on the compass rim and decides which of them
 * the pointer is on. CompassButtonZone turns a point into a zone by geometry alone, At adds
 * whether that zone can be used now, and Hover keeps the result and invalidates the frame. The
 * next Paint picks image cells from the hover state and from fresh answers about mode, flags and
 * heroes, then brings the tip in line. Flag state is not kept here: the frame is asked by message
 * whenever it is needed.
 */
#include "Ui/Game/Compass/CompassAIControl.h"

#include <cmath>

#include "Base/rtl/Handle.h"
#include "Client/Char/ChCliPlayer.h"
#include "Engine/Frame/FrMouse.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/UiTip.h"
#include "Ui/Game/Compass/CompassFrame.h"
#include "Ui/Game/Compass/CompassGfx.h"

namespace {

// Where c = a / |(a, b)| changes from one button to the next, left to right.
constexpr float kBounds[6] = {-0.520667f, -0.251113f, 0.0528229f, 0.337979f, 0.619561f, 0.887481f};
// Indexed by tip kind 0 to 3; kinds 4 to 6 stand for hero slots 1 to 3 and use kHeroTip with the
// hero's name.
constexpr TextId kTipText[4] = {24, 51741, 50495, 51766};
constexpr TextId kHeroTip = 50496;

// `out` starts at zero, so a query that nobody answers reads as 0, which Flagged takes as "not
// set".
u32 Ask(FrHandle frame, u32 message, FrParam w = 0) {
    u32 out = 0;
    FrFrameSend(frame, message, w, FrParam(&out));
    return out;
}

class CompassAIControl final : public CompassButtons {
public:
    CompassAIControl(FrHandle frame, float size, HFrameImageList images)
        : m_frame(frame), m_images(images ? HandleDup(images) : nullptr) {
        m_ringMaterial = CompassMaterial(COMPASS_FLAG_RING_ART, 16, 7, 2432, 15);
        SetSize(size, size);
    }
    ~CompassAIControl() override {
        HandleCloseSafe(m_ring);
        HandleCloseSafe(m_ringMaterial);
        HandleCloseSafe(m_images);
    }

    void SetRect(const CompassRect& r) override { SetSize(r.x1 - r.x0, r.y1 - r.y0); }

    void Paint(FrHandle frame, u32 dirty) override {
        if (m_ring && (dirty & (1u << 4)))
            FrFrameAddModels(frame, 1, &m_ring, 4);
        // The layout is written for a frame 256 wide and scaled by u. Buttons are 64 wide but only
        // 32 apart, so neighbouring images overlap by half: at width 256 button 2 covers x 117 to
        // 181.
        const float u = m_w / 256;
        const u32 mode = Ask(m_frame, COMPASS_MSG_MODE);
        if (dirty & (1u << 5)) {
            for (u32 i = 0; i < 4; ++i) {
                const u32 cell = CompassButtonCell(i, Available(i), m_hovered, Flagged(i), mode);
                const float x = 53 * u + 32 * u * float(i);
                FrFrameAddImage(frame, {x, -u, x + 64 * u, 63 * u}, m_images, cell, 5, nullptr);
            }
        }
        if (dirty & (1u << 2))
            FrFrameAddImage(frame, {165 * u, 14 * u, 229 * u, 78 * u}, m_images,
                            CompassClearCell(AnySet(), m_clearHovered), 2, nullptr);
        UpdateTip();
    }

    void Update(CompassVec, CompassVec, float) override {}

    // Slot n needs at least n heroes, so the walk stops as soon as n are counted. Button 0 looks
    // for a single hero and, failing that, falls back on the party condition. Instance type 0 and
    // numbers above 3 have no button.
    bool Available(u32 n) override {
        const CompassNeighbours& w = *CompassNeighboursInUse();
        if (n > 3 || w.instanceType() == 0)
            return false;
        u32 cursor = 0, heroes = 0;
        while (heroes < (n ? n : 1) && w.heroNext(&cursor))
            ++heroes;
        if (n == 0)
            return heroes > 0 || w.partyCondition();
        return heroes >= n;
    }

    // Also claims points outside the band while something is hovered.
    bool Owns(FrPoint p) override {
        return m_hovered != COMPASS_NO_BUTTON || m_clearHovered ||
               CompassButtonZone(p.x, p.y, m_size) != COMPASS_ZONE_NONE;
    }

    u32 At(FrPoint p, bool* clearHovered, bool* unavailable) override {
        *clearHovered = false;
        *unavailable = false;
        const u32 zone = CompassButtonZone(p.x, p.y, m_size);
        if (zone < 4) {
            *unavailable = !Available(zone);
            return zone;
        }
        if (zone == 4) {
            *clearHovered = AnySet();
            *unavailable = !*clearHovered;
        }
        return COMPASS_NO_BUTTON;
    }

    // Pointing at an unusable button changes nothing, so the earlier hover stays. A point on no
    // button does pass through and clears it. Unchanged results return early to avoid needless
    // repaints.
    void Hover(FrPoint p) override {
        if (CompassButtonZone(p.x, p.y, m_size) == 4 && !AnySet())
            return;
        bool clear = false, unavailable = false;
        const u32 b = At(p, &clear, &unavailable);
        if (b != COMPASS_NO_BUTTON && unavailable)
            return;
        if (b == m_hovered && clear == m_clearHovered)
            return;
        FrFrameInvalidateContent(m_frame);
        m_hovered = b;
        m_clearHovered = clear;
    }

    CompassButtonsView Inspect() const { return {m_hovered, m_clearHovered, m_tipKind}; }

    void Forget() override {
        m_hovered = COMPASS_NO_BUTTON;
        m_clearHovered = false;
        FrFrameInvalidateContent(m_frame);
    }

private:
    // The ring model is rebuilt only when the smaller side changes, but m_w and m_h are stored
    // first because Paint and the tip offsets depend on them even if the ring stays.
    void SetSize(float w, float h) {
        m_w = w;
        m_h = h;
        const float size = std::fmin(w, h);
        if (m_ring && size == m_size)
            return;
        m_size = size;
        // The ring's square in the frame's own units (the frame places its content).
        HandleCloseSafe(m_ring);
        m_ring = CompassQuadModel({0, 0, m_size, m_size}, {-1, 1, 1, -1}, m_ringMaterial);
        CompassSetTextureRows(m_ring, 0, CompassRoseFixedRows());
    }
    bool Flagged(u32 i) const { return Ask(m_frame, COMPASS_MSG_FLAG_SET, i) != 0; }
    bool AnySet() const {
        for (u32 i = 0; i < 4; ++i)
            if (Flagged(i))
                return true;
        return false;
    }

    void SetTip(const TextWord* coded) {
        FrFrameSetTip(m_frame, 0, UiTipProc, coded, (TextCodedLen(coded) + 1) * sizeof(TextWord));
        // The tip opens toward the screen's middle, judged by the frame's corner.
        FrPoint corner{0, 0};
        FrFramePointToFrame(&corner, m_frame, {0, 0}, 0);
        FrSize screen{0, 0};
        FrFrameGetGeometry(0, nullptr, &screen, nullptr, nullptr);
        if (screen.width / 4 >= corner.x)
            FrFrameSetTipPlacement(m_frame, 5, 10, {-m_w / 4, m_h / 10});
        else
            FrFrameSetTipPlacement(m_frame, 3, 12, {m_w / 4, m_h / 10});
    }

    // Sets the tip again only when its kind changes or the frame has lost it. A set flag outranks
    // the button's own tip, so hovering hero slot 2 gives kind 5 without a flag and kind 1 with
    // one.
    void UpdateTip() {
        if (m_clearHovered) {
            if (m_tipKind == 0 && FrFrameHasTip(m_frame))
                return;
            m_tipKind = 0;
            SetTip(TextEncodeId(kTipText[0]));
            return;
        }
        if (m_hovered == COMPASS_NO_BUTTON) {
            if (m_tipKind != COMPASS_TIP_NONE)
                FrFrameClearTip(m_frame);
            m_tipKind = COMPASS_TIP_NONE;
            return;
        }
        const u32 t = m_hovered;
        const CompassNeighbours& w = *CompassNeighboursInUse();
        u32 kind = 4 + t - 1;
        if (Flagged(t))
            kind = 1;
        else if (t == 0)
            kind = w.partyFlag7() ? 3 : 2;
        if (kind == m_tipKind && FrFrameHasTip(m_frame))
            return;
        m_tipKind = kind;
        if (kind < 4) {
            SetTip(TextEncodeId(kTipText[kind]));
            return;
        }
        const u32 agent = CompassHeroAgentId(t);
        if (!agent)
            return;
        const TextWord* name = w.agentName(agent);
        if (name)
            SetTip(TextEncodeIdArgs(kHeroTip, {TextArgCoded(10, name)}));
    }

    FrHandle m_frame;
    HFrameImageList m_images;
    HGrMaterial m_ringMaterial = nullptr;
    HGrModel m_ring = nullptr;
    u32 m_hovered = COMPASS_NO_BUTTON;
    // 0 is the clear button, 1 a flag already set, 2 and 3 the party button, 4 to 6 hero slots.
    u32 m_tipKind = COMPASS_TIP_NONE;
    bool m_clearHovered = false;
    float m_w = 0, m_h = 0, m_size = 0;
};

}  // namespace

CompassButtons* CompassAIControlCreate(FrHandle frame, float size, HFrameImageList images) {
    return new CompassAIControl(frame, size, images);
}

CompassButtonsView CompassButtonsInspect(CompassButtons* buttons) {
    return static_cast<CompassAIControl*>(buttons)->Inspect();
}

// The band lies between radii 23/64 and 31/64 of s, on the side where b is negative. For s = 100
// the point (50, 8) gives a = 0, b = -0.42 and r2 = 0.1764, inside the band; c = 0 then falls
// between kBounds[1] and kBounds[2], so the zone is 1.
u32 CompassButtonZone(float x, float y, float s) {
    if (!(s > 0))
        return COMPASS_ZONE_NONE;
    const float a = x / s - 0.5f, b = y / s - 0.5f;
    const float r2 = a * a + b * b;
    if (!(b < 0) || !(r2 > 529.0f / 4096) || !(r2 < 961.0f / 4096))
        return COMPASS_ZONE_NONE;
    const float c = a / std::sqrt(r2);
    for (u32 i = 0; i < 5; ++i)
        if (kBounds[i] < c && c < kBounds[i + 1])
            return i;
    return COMPASS_ZONE_BAND;
}

// Cells come in groups of four: plain, hovered, flagged, hovered while flagged or active, active
// mode, unavailable. The order of the tests sets the precedence; a hovered, flagged button 2 takes
// cell 14.
u32 CompassButtonCell(u32 i, bool available, u32 hovered, bool flagged, u32 mode) {
    if (!available)
        return 20 + i;
    if (i == hovered)
        return flagged || i == mode ? 12 + i : 4 + i;
    if (i == mode)
        return 16 + i;
    return flagged ? 8 + i : i;
}

u32 CompassClearCell(bool anySet, bool clearHovered) {
    return !anySet ? 26 : clearHovered ? 25 : 24;
}
