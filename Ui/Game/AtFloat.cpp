// Screen floats, the list of live floats and the sideways spreading.
#include "Ui/Game/AtFloat.h"

#include <cmath>
#include <cstddef>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Engine/Frame/FrGraphics.h"
#include "Ui/Game/AtCurve.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrSystem.h"
#include "Engine/Frame/FrText.h"

namespace {

// Runs the short-lived floats that rise over an agent and fade: text floats, and model floats
// driven by the keyframe curves. Both kinds spread sideways from the live floats, join the shared
// list and stay hidden until a render tick. Each tick then advances the offset and the alpha,
// updates the rectangle and places the frame. A float ends by destroying its own frame, which
// deletes the object, so nothing may touch it after that.
constexpr AtFloatMotion kMotions[2] = {{50, 40, 0.05f, 0.5f}, {50, 25, 0.25f, 0.75f}};

TList<AtFloatNode>& List() {
    static TList<AtFloatNode> list;
    // The list cannot find a node's link until the offset is set, so the first access sets it.
    if (list.LinkOffset() == LIST_OFFSET_UNSET)
        list.SetLinkOffset(i32(offsetof(AtFloatNode, link)));
    return list;
}

bool s_left = false;  // flips before use: the first spreading goes left

bool Overlap(const FrRect& a, const FrRect& b) {
    const float left = a.left > b.left ? a.left : b.left;
    const float right = a.right < b.right ? a.right : b.right;
    const float bottom = a.bottom > b.bottom ? a.bottom : b.bottom;
    const float top = a.top < b.top ? a.top : b.top;
    return left < right && bottom < top;
}

void Place(const AtBase* item) {
    FrFrameSetRect(item->frame, item->position, FrSize{0, 0});
}

void SendColour(AtFloat* f) {
    if (const FrHandle text = FrFrameGetChild(f->frame, AT_FLOAT_TEXT_CHILD))
        FrFrameSend(text, CTL_TEXT_MSG_SET_COLOUR, reinterpret_cast<FrParam>(&f->colour), 0);
}

// Measure (46) and the render tick (54), shared by both float families.
template <class Float>
u32 MeasureOrTick(Float* item, u32 id, FrParam w) {
    if (id == FR_MSG_MEASURE) {
        if (item) {
            const auto* m = reinterpret_cast<const FrMeasureRecord*>(w);
            item->Measure(FrSize{m->offeredWidth, m->offeredHeight}, m->wanted);
        }
        return 1;
    }
    // The tick may delete the item, so it is not used afterwards.
    if (item && w)
        item->Tick(reinterpret_cast<const FrRenderRecord*>(w)->step);
    return 0;
}

}  // namespace

const AtFloatMotion& AtFloatMotionOf(u32 motion) {
    ASSERT(motion < 2);
    return kMotions[motion];
}

void AtFloatListAppend(AtFloatNode* node) {
    List().InsertTail(node);
}

u32 AtFloatListCount() {
    u32 n = 0;
    for (AtFloatNode* f : List()) {
        (void)f;
        ++n;
    }
    return n;
}

AtFloatNode* AtFloatListHead() {
    return List().Head();
}

AtFloatNode* AtFloatListNext(AtFloatNode* node) {
    return List().Next(node);
}

void AtFloatTestResetDirection() {
    s_left = false;
}

// Pushes f sideways until it overlaps no listed float. The direction flips on each call, even if
// nothing has to move. Going left, f at 100..160 against g at 120..180 moves by 40 to 60..120.
void AtFloatSpread(AtBase* f, float margin) {
    s_left = !s_left;
    const float dir = s_left ? -1.0f : 1.0f;
    bool moved = false;
    for (AtFloatNode* g = List().Head(); g;) {
        if (g->item == f || !Overlap(f->rect, g->item->rect)) {
            g = List().Next(g);
            continue;
        }
        const float k = (f->rect.right - g->item->rect.left) * dir;
        f->offset.x += k;
        f->rect.left += k;
        f->rect.right += k;
        f->position.x += k;
        moved = true;
        // Back to the head, since the shift may have run into a float already passed. All shifts
        // of one call go the same way, so the scan ends.
        g = List().Head();
    }
    // The margin goes into the offset alone and shows once the next update rebuilds the rectangle
    // from it.
    if (moved)
        f->offset.x += margin * dir;
}

// Expects d from 0 to 1; above 1 the fade-out would turn negative before the cast to unsigned.
// With fadeOutStart 0.5, d 0.75 gives 0.25 * 255 / 0.5 = 127.5, rounded to 128.
u32 AtFloatAlphaByte(const AtFloatMotion& m, float d) {
    if (d < m.fadeInEnd)
        return u32(std::lround(d * 255.0f / m.fadeInEnd));
    if (d > m.fadeOutStart)
        return u32(std::lround((1.0f - d) * 255.0f / (1.0f - m.fadeOutStart)));
    return 255;
}

AtFloat::AtFloat(FrHandle f) : AtBase(f) {
    node.item = this;
}

AtFloat::~AtFloat() {
    ListLinkUnlink(&node.link);
}

void AtFloat::Init(const AtFloatRecord* r) {
    agent = r->agent;
    colour = r->colour;
    // The rise starts here; Tick adds the 15 back to get the distance covered from 0.
    offset.y = -15.0f;
    scale = 1.0f;
    // The mapping is reversed: a non-zero value in the record selects entry 0 of the table, zero
    // selects entry 1.
    motion = r->motion ? 0u : 1u;
    // The text comes from a server message: one that is no coded string
    // leaves the float without a text.
    const TextWord* coded = r->text;
    if (coded && !TextIsValidCoded(coded)) {
        LogPrintfA(2, "AtFloat: a float over agent %u without a valid text", agent);
        coded = nullptr;
    }
    const FrHandle text = FrFrameCreate(frame, AT_FLOAT_TEXT_STYLE, AT_FLOAT_TEXT_CHILD, CtlTextProc,
                                        reinterpret_cast<FrParam>(coded), nullptr);
    if (FrFrameIsValid(text)) {
        SendColour(this);
        FrFrameSend(text, CTL_TEXT_MSG_SET_FLAGS, 16, 0);
        FrFrameSetFont(text, r->font);
    }
    // The flag must be set before Update, which reads it to choose the height. Update must precede
    // the spreading, which works on the rectangle. The float joins the list last, so it is spread
    // only against older ones.
    flags |= AT_ABOVE_HEAD;
    Update();
    Place(this);
    AtFloatSpread(this, 4.0f);
    // Stays hidden until the first tick, whose Update shows it again if the agent is in view.
    AtBaseHide(this);
    FrFrameSubscribe(frame, FR_MSG_RENDER);
    AtFloatListAppend(&node);
    // Out of the pointer's way without hiding it: a float is not clickable,
    // so its hit test answers no.
}

void AtFloat::Measure(FrSize available, FrSize* out) {
    *out = FrSize{0, 0};
    if (const FrHandle text = FrFrameGetChild(frame, AT_FLOAT_TEXT_CHILD))
        FrFrameMeasure(out, text, available);
}

void AtFloat::Tick(float dt) {
    const AtFloatMotion& m = AtFloatMotionOf(motion);
    offset.y += m.speed * dt;
    if (offset.y + 15.0f > m.riseLimit) {
        FrFrameDestroy(frame);  // deletes this float
        return;
    }
    const float d = (offset.y + 15.0f) / m.riseLimit;
    // Replaces only the top byte, the alpha, and keeps the colour from the record.
    colour = (colour & 0x00FFFFFFu) | (AtFloatAlphaByte(m, d) << 24);
    SendColour(this);
    Update();
    Place(this);
}

u32 AtFloatProc(const FrMessage* msg, FrParam w, FrParam l) {
    AtFloat* item = static_cast<AtFloat*>(AtItemOf(msg));
    switch (msg->id) {
    case FR_MSG_ATTACH: {
        const auto* r = reinterpret_cast<const AtFloatRecord*>(*reinterpret_cast<const FrParam*>(w));
        ASSERT_MSG(r != nullptr, "float without a record");
        // The instance is stored before Init runs, so that messages reaching the frame during the
        // set-up find their item.
        item = new AtFloat(msg->frame);
        *msg->instance = item;
        item->Init(r);
        return 1;
    }
    case FR_MSG_DETACH:
        if (item) {
            ListLinkUnlink(&item->node.link);
            delete item;
        }
        *msg->instance = nullptr;
        return 1;
    case FR_MSG_MEASURE:
    case FR_MSG_RENDER:
        return MeasureOrTick(item, msg->id, w);
    default:
        return AtBaseDefProc(msg, w, l);
    }
}

// Takes the squared distance d2, used only for a live agent. Text scale 1 and pref 100 give 0.8 +
// 0.7 = 1.5; a live agent at d2 3000000 multiplies that by 0.8 to 1.2. A text scale above 1
// shrinks the float, and the result never falls below 0.5.
float AtModelFloatStartScale(float textScale, u32 pref, bool live, float d2) {
    float s = textScale > 0 ? std::fmin(1.0f, 1.0f / textScale) : 1.0f;
    s *= float(pref) * 0.01f * 0.8f + 0.7f;
    if (live)
        s *= 1.1f - 0.3f * d2 / 3000000.0f;
    return std::fmax(s, 0.5f);
}

namespace {

// The model's transform: scaled uniformly by the float's current model
// scale and moved to where the frame is. The framework moves a layer's
// models with their frame but does not keep a scale, so the float places its
// model again whenever it ticks or its frame is placed.
void PlaceModel(AtModelFloat* item) {
    if (!item->model)
        return;
    FrPoint origin{0, 0};
    FrFramePointToFrame(&origin, item->frame, FrPoint{0, 0}, 0);
    const float k = item->modelScale;
    const float scale[3] = {k, k, k};
    // Puts the scaled model's centre on the frame's centre line. With origin 100, s 1, frameCentre
    // 30, k 0.5 and modelCentre 20, the offset is 120 and the centre lands at 120 + 10 = 130.
    const float at[3] = {FrSnapToPixel(origin.x + item->s * item->frameCentre - k * item->modelCentre),
                         FrSnapToPixel(origin.y), 0};
    const FrGraphicsOps& gr = FrGr();
    gr.transPush(2);
    gr.transIdentity(2);
    gr.transScaleOffset(2, scale, at);
    gr.modelSetTransform(item->model, 0);
    gr.transPop(2, 1);
}

float SquaredDistance(AgentId agent) {
    const AtAgentOps& a = AtAgents();
    float eye[3] = {0, 0, 0}, pos[3] = {0, 0, 0};
    a.cameraEye(eye);
    a.position(agent, pos);
    const float dx = eye[0] - pos[0], dy = eye[1] - pos[1], dz = eye[2] - pos[2];
    return dx * dx + dy * dy + dz * dz;
}

}  // namespace

AtModelFloat::AtModelFloat(FrHandle f) : AtBase(f) {
    node.item = this;
}

AtModelFloat::~AtModelFloat() {
    ListLinkUnlink(&node.link);
    HandleCloseSafe(model);
}

// The box uses the fixed start scale s, not the animated modelScale, so it keeps its size while
// the model grows and shrinks.
u32 AtModelFloat::Update() {
    if (!AtBaseProject(this))
        return 0;
    AtBaseSetRect(this, s * width, s * height);
    return 1;
}

void AtModelFloat::Measure(FrSize, FrSize* out) {
    *out = FrSize{s * width, s * height};
}

// Expects the agent, model, width and height to be set already. The count below does not include
// this float, which joins the list at the end.
void AtModelFloatStart(AtModelFloat* item) {
    const AtAgentOps& a = AtAgents();
    item->modelScale = AT_MODEL_FLOAT_UNIT_SCALE;
    const bool live = a.isLive(item->agent) != 0;
    item->s = AtModelFloatStartScale(a.textScale(), a.prefValue(AT_FLOAT_SIZE_PREF), live,
                                     live ? SquaredDistance(item->agent) : 0.0f);
    item->flags |= AT_ABOVE_BODY;
    item->Update();
    Place(item);
    const u32 count = AtFloatListCount();
    if (count >= 2) {
        AtFloatSpread(item, 10.0f);
    } else if (count == 1) {
        const FrRect& r = AtFloatListHead()->item->rect;
        // An all-zero rectangle overlaps nothing, so AtFloatSpread would leave both floats on the
        // same spot.
        if (r.left != 0 || r.bottom != 0 || r.right != 0 || r.top != 0) {
            AtFloatSpread(item, 10.0f);
        } else {
            // The only other float was never placed: step clear of it.
            const float k = item->width * item->s + 10.0f;
            item->offset.x += k;
            item->rect.left += k;
            item->rect.right += k;
            item->position.x += k;
        }
    }
    // Taken after the spreading. Tick sets the height from this base plus the curve's value, so
    // steps do not add up.
    item->baseOffset = item->offset;
    PlaceModel(item);
    AtBaseHide(item);
    FrFrameSubscribe(item->frame, FR_MSG_RENDER);
    AtFloatListAppend(&item->node);
    // Not hidden: see the screen float's set-up.
}

void AtModelFloat::Tick(float dt) {
    if (!model)
        return;
    const AtFloatCurveSet& set = AtFloatCurves(kind);
    time += dt;
    if (time > set.duration) {
        FrFrameDestroy(frame);  // deletes this float
        return;
    }
    const AtCurve& sc = set.curves[AT_CURVE_SCALE];
    const AtCurve& al = set.curves[AT_CURVE_ALPHA];
    const AtCurve& ri = set.curves[AT_CURVE_RISE];
    // Both values are clamped because the splines can leave the range of their keys.
    const float sv = std::fmax(0.0f, AtCurveEval(sc.keys, sc.count, time, sc.smooth) * s);
    alpha = std::fmin(1.0f, std::fmax(0.0f, AtCurveEval(al.keys, al.count, time, al.smooth)));
    offset.y = AtCurveEval(ri.keys, ri.count, time, ri.smooth) * s + baseOffset.y;
    // A float that has become invisible ends here, even before its duration is over.
    if (alpha == 0 || sv == 0) {
        FrFrameDestroy(frame);
        return;
    }
    FrFrameSetAlpha(frame, alpha);
    modelScale = sv;
    Update();
    // The frame is placed first, because PlaceModel reads the origin from it.
    Place(this);
    PlaceModel(this);
}

u32 AtModelFloatDefProc(const FrMessage* msg, FrParam w, FrParam l) {
    AtModelFloat* item = static_cast<AtModelFloat*>(AtItemOf(msg));
    switch (msg->id) {
    // Returns without the base procedure, so a model float draws no background quad.
    case FR_MSG_PAINT_REQUEST:
        if (item && item->model)
            FrFrameAddModels(msg->frame, 1, &item->model, AT_MODEL_FLOAT_LAYER);
        return 0;
    case FR_MSG_MEASURE:
    case FR_MSG_RENDER:
        return MeasureOrTick(item, msg->id, w);
    case FR_MSG_DETACH:
        delete item;
        *msg->instance = nullptr;
        return 1;
    // The model's transform is built from the frame's origin, so it must be set again when the
    // frame moves.
    case FR_MSG_PLACED:
        if (item)
            PlaceModel(item);
        return AtBaseDefProc(msg, w, l);
    default:
        return AtBaseDefProc(msg, w, l);
    }
}
