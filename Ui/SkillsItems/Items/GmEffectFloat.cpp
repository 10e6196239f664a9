/*
 * Animates a floater, one textured quad that fades in and swells over its parent, and builds a
 * three-line tooltip about an upkept skill. The floater's creation record travels through frame
 * creation to the attach message, where its state object is allocated and kept in the frame's
 * instance slot; ticks advance that state and paint requests turn it into a quad. Detach must come
 * last, as it frees the object. The tooltip makes its lines on attach, then measures and places
 * them with the same flags in the same order. It reads agent data through a replaceable function
 * table shared by the whole process.
 */
#include "Ui/SkillsItems/Items/GmEffectFloat.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <new>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Mem.h"
#include "Client/Char/ChCliContext.h"
#include "Client/Char/ChCliPlayer.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrMargins.h"
#include "Engine/Frame/FrMouse.h"
#include "Text/ConstTables.h"
#include "Ui/Controls/UiCtlTip.h"

namespace {

// The built-in tracks: fade in by a cube root, grow past the icon and
// settle back by a cube.
constexpr GmEffectFloaterKey kAlpha[] = {{0, GM_FLOATER_HOLD, 0.0f}, {0.2f, GM_FLOATER_EASE_OUT, 1.0f}};
constexpr GmEffectFloaterKey2 kOffset[] = {{0, GM_FLOATER_HOLD, {0.5f, 0.5f}}};
// At size 1 over a 40-unit icon, these keys take the quad from 10 units wide to 160 and back to
// 40.
constexpr GmEffectFloaterKey kScale[] = {
    {0, GM_FLOATER_HOLD, 0.25f}, {0.2f, GM_FLOATER_EASE_OUT, 4.0f}, {0.3f, GM_FLOATER_EASE_IN, 1.0f}};
// The same course with a lower peak: a 40-unit icon reaches 64 units instead of 160.
constexpr GmEffectFloaterKey kScaleCompact[] = {
    {0, GM_FLOATER_HOLD, 0.25f}, {0.2f, GM_FLOATER_EASE_OUT, 1.6f}, {0.3f, GM_FLOATER_EASE_IN, 1.0f}};
constexpr u32 kFloaterStyle = 0x480;

// Gives null before attach has filled the slot and after detach has cleared it, so handlers test
// the result before using it.
GmEffectFloater* Of(const FrMessage* msg) {
    return msg->instance ? static_cast<GmEffectFloater*>(*msg->instance) : nullptr;
}

void Draw(const GmEffectFloater* f, const FrPaintRecord* p) {
    // The dirty word holds one bit per layer; without this layer's bit, or without an image, there
    // is nothing to add.
    if (!(p->dirty & (1u << GM_FLOATER_LAYER)) || !f->image)
        return;
    const GmEffectFloaterPlace place = GmEffectFloaterPlaceOf(f, p->width, p->height);
    const FrRect& r = place.rect;
    // Written as negated comparisons so that a NaN edge is rejected along with an empty or
    // inverted rectangle.
    if (!(r.right > r.left) || !(r.top > r.bottom))
        return;
    HGrModel model = nullptr;
    // The frame system moves content models by the frame's place alone, so
    // the floater's scale and offset go into the quad itself.
    FrFrameAddQuad(f->frame, r, f->image, FrUv{f->texRect[2] - f->texRect[0], f->texRect[3] - f->texRect[1]},
                   FrUv{f->texRect[0], f->texRect[1]}, GM_FLOATER_LAYER, &model);
    if (model) {
        // The narrowing to a byte loses nothing, since the place's alpha was clamped to 0..255
        // beforehand.
        const u8 colour[4] = {255, 255, 255, u8(place.alpha)};
        FrGr().modelSetColor(model, colour);
    }
}

// --- Upkeep tooltip ----------------------------------------------------------

const GmUpkeepInfoNeighbours kUpkeepDefaults = {
    AvGetViewKind,
    [](AgentId agent) -> const TextWord* { return ChCliGetContext() ? ChCliGetAgentName(agent) : nullptr; },
};
// Never null, because the setter turns null into the defaults; the tooltip calls through it
// unchecked.
const GmUpkeepInfoNeighbours* g_upkeep = &kUpkeepDefaults;

// Must equal the number of lines GmUpkeepInfoBuild creates with ids 0, 1 and 2, because measuring
// and placing look the children up by these ids.
constexpr u32 kLines = 3;
constexpr u32 kLineStyle = 0x300;
// Left, against the top edge, each line taking its height off the rest:
// interface y grows upward, so the skill's name heads the tooltip.
constexpr u32 kPlaceFlags = MARGINS_LEFT | MARGINS_TOP | MARGINS_CONSUME_HEIGHT;
static_assert(kPlaceFlags == 0x114);

// A null text still creates the line, only without text set on it. The colour goes by the address
// of a parameter, so it is valid only until this call returns.
void Line(FrHandle tip, u32 id, u32 colour, const TextWord* text) {
    const FrHandle f = FrFrameCreate(tip, kLineStyle, id, CtlTextProc, 0, nullptr);
    if (!f || !FrFrameIsValid(f))
        return;
    FrFrameSend(f, CTL_TEXT_MSG_SET_COLOUR, FrParam(&colour), 0);
    if (text)
        CtlTextSetText(f, text);
}

}  // namespace

GmEffectFloaterPlace GmEffectFloaterPlaceOf(const GmEffectFloater* f, float w, float h) {
    // Size and position are fractions of the given area, and the quad is centred on the position.
    // With w = 40, size 1, scale 4 and position 0.5, sw is 160 and x is 20, so the quad runs from
    // -60 to 100, well past the icon.
    const float sw = f->size * f->scale[0] * w, sh = f->size * f->scale[1] * h;
    const float x = f->position[0] * w, y = f->position[1] * h;
    const float a = std::clamp(f->opacity, 0.0f, 1.0f);
    // Rounds to the nearest step: opacity 0.5 gives 127.5, which becomes 128.
    return GmEffectFloaterPlace{FrRect{x - sw / 2, y - sh / 2, x + sw / 2, y + sh / 2}, u32(std::lround(a * 255))};
}

u32 GmEffectFloaterProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    case FR_MSG_ATTACH: {
        // A second attach would overwrite the slot and leak the first object.
        ASSERT_MSG(!Of(msg), "second floater record");
        // Two steps of indirection: wparam points at the creation parameter, whose value is in
        // turn the record's address.
        const auto* c =
            wparam ? reinterpret_cast<const GmEffectFloaterCreate*>(*reinterpret_cast<const FrParam*>(wparam)) : nullptr;
        ASSERT_MSG(c, "floater without its creation record");
        // Draw passes right minus left and bottom minus top as the texture extent, so this order
        // keeps both from going negative.
        ASSERT_MSG(c->texRect[0] <= c->texRect[2] && c->texRect[1] <= c->texRect[3],
                   "floater texture rectangle out of order");
        auto* f = new (MEMALLOC(sizeof(GmEffectFloater), MEM_FLAG_ZERO)) GmEffectFloater();
        // The frame and the slot are filled before setup runs, so a message handled during setup
        // already finds the object.
        f->frame = msg->frame;
        *msg->instance = f;
        FrFrameSetMouseMask(msg->frame, 0, ~0u);
        GmEffectFloaterSetup(f, c);
        return 0;
    }
    case FR_MSG_DETACH: {
        GmEffectFloater* f = Of(msg);
        ASSERT_MSG(f, "floater freed without its record");
        // Teardown runs while the slot still points at the object; the slot is then cleared before
        // the memory goes. Placement new on MEMALLOC storage calls for the explicit destructor and
        // MemFree instead of delete.
        GmEffectFloaterDestroy(f);
        *msg->instance = nullptr;
        f->~GmEffectFloater();
        MemFree(f);
        return 0;
    }
    case FR_MSG_TICK:
        if (GmEffectFloater* f = Of(msg); f && wparam) {
            GmEffectFloaterTick(f, reinterpret_cast<const float*>(wparam));
            return 0;
        }
        break;
    // Hands out the live object by pointer, or null if there is none; the pointer dies with the
    // frame's detach.
    case GM_FLOATER_MSG_RECORD:
        if (wparam)
            *reinterpret_cast<const GmEffectFloater**>(wparam) = Of(msg);
        return 0;
    case FR_MSG_PAINT_REQUEST:
        // Draws first, then leaves the switch so that the default procedure handles the paint
        // request too.
        if (const GmEffectFloater* f = Of(msg); f && wparam)
            Draw(f, reinterpret_cast<const FrPaintRecord*>(wparam));
        break;
    default:
        break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

FrHandle GmEffectFloaterCreateOver(FrHandle parent, u32 childId, bool compact, HGrMaterial material,
                                   const float texRect[4]) {
    // The record is a local, while the tracks it points at have static storage: setup may keep the
    // track pointers but not the record's address. Each track's count must come from the same
    // array as its pointer, hence the paired choice on compact.
    const GmEffectFloaterCreate c{material,
                                  {texRect[0], texRect[1], texRect[2], texRect[3]},
                                  {1, 1},
                                  kAlpha,
                                  u32(std::size(kAlpha)),
                                  kOffset,
                                  u32(std::size(kOffset)),
                                  compact ? kScaleCompact : kScale,
                                  u32(compact ? std::size(kScaleCompact) : std::size(kScale))};
    const FrHandle f = FrFrameCreate(parent, kFloaterStyle, childId, GmEffectFloaterProc, FrParam(&c), nullptr);
    if (f && FrFrameIsValid(f))
        FrFrameSetMouseMask(f, 0, ~0u);
    return f;
}

void GmUpkeepInfoBuild(FrHandle tip, const GmUpkeepInfoBlock* b) {
    ASSERT_MSG(b, "upkeep tooltip without its block");
    // Skill ids come from the server: one beyond the table has no name.
    const TextWord* name = b->skill < CONST_SKILL_COUNT ? TextEncodeId(ConstSkillGet(b->skill)->name) : nullptr;
    Line(tip, 0, GM_UPKEEP_SKILL_COLOUR, name);
    const TextWord* agent = nullptr;
    // The name is asked for only when the target's view kind is a character; another kind, or a
    // character whose name is null, gets the fallback text.
    if (g_upkeep->viewKind(b->target) == GM_UPKEEP_CHARACTER_VIEW)
        agent = g_upkeep->agentName(b->target);
    Line(tip, 1, GM_UPKEEP_TEXT_COLOUR, agent ? agent : TextEncodeId(GM_UPKEEP_NOT_A_CHARACTER));
    Line(tip, 2, GM_UPKEEP_TEXT_COLOUR, TextEncodeId(GM_UPKEEP_HINT));
    if (FrFrameIsValid(tip))
        FrFrameSetMouseMask(tip, 0, ~0u);
}

u32 GmUpkeepInfoProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
        // Names the tooltip procedure as base class, and adds a style bit if the query carries a
        // style word.
        if (auto* q = reinterpret_cast<FrClassQuery*>(wparam)) {
            q->base = UiCtlTipProc;
            q->baseParam = 0;
            if (q->style)
                *q->style |= 0x20;
        }
        return 0;
    case FR_MSG_ATTACH: {
        // The base handles attach first and its result is returned; the frame is checked again
        // afterwards before lines are added to it.
        const u32 r = FrFrameDefProc(msg, wparam, lparam);
        if (FrFrameIsValid(msg->frame))
            GmUpkeepInfoBuild(msg->frame, wparam ? reinterpret_cast<const GmUpkeepInfoBlock*>(
                                                       *reinterpret_cast<const FrParam*>(wparam))
                                                 : nullptr);
        return r;
    }
    case FR_MSG_RESIZED: {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(wparam);
        // Each placed line takes its height off this rectangle, so ids must be visited in order.
        // With a height of 60 and lines of 20, the top edge moves from 60 to 40 to 20. A null size
        // record gives an empty rectangle.
        FrRect rect{0, 0, s ? s->clientWidth : 0, s ? s->clientHeight : 0};
        for (u32 i = 0; i < kLines; ++i)
            if (const FrHandle line = FrFrameGetChild(msg->frame, i))
                MarginsPlace(line, kPlaceFlags, &rect, nullptr);
        break;
    }
    case FR_MSG_MEASURE: {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        // Uses the flags and order of the resize handler, so that the size asked for fits the
        // later placement. The size builds up over the lines and is the whole answer, without the
        // base procedure.
        FrRect rect{0, 0, m->offeredWidth, m->offeredHeight};
        FrSize size{0, 0};
        for (u32 i = 0; i < kLines; ++i)
            if (const FrHandle line = FrFrameGetChild(msg->frame, i))
                MarginsMeasure(line, kPlaceFlags, &rect, &size, nullptr);
        *m->wanted = size;
        return 0;
    }
    default:
        break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

const GmUpkeepInfoNeighbours* GmUpkeepInfoDefaultNeighbours() {
    return &kUpkeepDefaults;
}
void GmUpkeepInfoSetNeighbours(const GmUpkeepInfoNeighbours* n) {
    // Keeps the pointer without copying the table, so the table must outlive its use here and have
    // both functions set.
    g_upkeep = n ? n : &kUpkeepDefaults;
}
const GmUpkeepInfoNeighbours* GmUpkeepInfoNeighboursInUse() {
    return g_upkeep;
}
