/*
 * Draws one picture from a material and converts between frame points and fractions of the
 * picture. Setting an image stores a duplicated material handle and the sizes, then asks for paint
 * and layout. Painting derives the quad and texture window from the style and records in placed
 * where the whole picture lies, including what the frame cuts off. The conversion messages read
 * that rectangle, so they answer from the last paint that computed it.
 */
#include "Engine/Controls/CtlImg.h"

#include <new>

#include "Base/rtl/Array.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Mem.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Frame/FrMouse.h"

namespace {

constexpr u32 kLayer = 5, kMask = 1u << kLayer;
constexpr u32 kTextureStack = 3;

struct CtlImgData {
    CtlImgData() { transforms.SetChunk(4); }
    FrSize picture{0, 0};
    FrRect placed{0, 0, 0, 0};
    HGrMaterial material = nullptr;
    FrUv windowSize{0, 0};
    FrUv windowOrigin{0, 0};
    TArray<CtlImgTransform> transforms;
};

CtlImgData* Data(const FrMessage* msg) {
    ASSERT(msg->instance && *msg->instance);
    return static_cast<CtlImgData*>(*msg->instance);
}

void SetImage(FrHandle frame, CtlImgData* d, const CtlImgRecord* r) {
    ASSERT(r != nullptr);
    // The new handle is duplicated before the old one is closed, so setting the material already
    // held cannot release it in between.
    HGrMaterial old = d->material;
    d->material = r->material ? HandleDup(r->material) : nullptr;
    HandleCloseSafe(old);
    d->windowSize = r->windowSize;
    d->windowOrigin = r->windowOrigin;
    d->picture = r->picture;
    FrFrameInvalidateContent(frame);
    FrFrameUpdateLayout(frame);
}

// The negated comparison makes NaN count as empty too.
bool Empty(FrSize s) {
    return !(s.width > 0.0f) || !(s.height > 0.0f);
}

void Draw(const FrMessage* msg, const FrPaintRecord* p) {
    const FrHandle frame = msg->frame;
    if (!Data(msg)->material || !(p->dirty & kMask))
        return;
    FrFrameUpdateLayout(frame);
    if (!FrFrameIsValid(frame))
        return;
    // The layout update may run handlers that replace the image, so the data is fetched and the
    // material tested again.
    CtlImgData* d = Data(msg);
    const float W = p->width, H = p->height;
    // A frame or picture without area has no aspect: nothing to draw.
    if (!d->material || Empty(FrSize{W, H}) || Empty(d->picture)) {
        d->placed = FrRect{0, 0, 0, 0};
        return;
    }
    const float A = W / H, P = d->picture.width / d->picture.height;
    float tx = 1, ty = 1;
    FrRect quad{0, 0, W, H};
    FrUv size = d->windowSize, origin = d->windowOrigin;
    const u32 style = msg->style;
    // The texture window shrinks on the overflowing axis. Frame 200 x 100 with a square picture: A
    // = 2, P = 1, so ty = 0.5 and the whole picture covers 200 x 200. Centred, placed is {0, -50,
    // 200, 150} and the v origin moves by a quarter of the window; anchored, placed is {0, 0, 200,
    // 200} and the origin stays. With both bits set, anchored wins.
    if (style & (CTL_IMG_FILL | CTL_IMG_FILL_ANCHORED)) {
        if (A <= P)
            tx = A / P;
        else
            ty = P / A;
        const float sx = W / tx, sy = H / ty;
        if (style & CTL_IMG_FILL_ANCHORED) {
            d->placed = FrRect{0, 0, sx, sy};
        } else {
            const float left = -(sx - W) / 2, bottom = -(sy - H) / 2;
            d->placed = FrRect{left, bottom, left + sx, bottom + sy};
            origin.u += (1 - tx) * d->windowSize.u / 2;
            origin.v += (1 - ty) * d->windowSize.v / 2;
        }
        size = FrUv{d->windowSize.u * tx, d->windowSize.v * ty};
    } else if (style & CTL_IMG_FIT) {
        // Here the quad shrinks and the texture window stays whole: frame 200 x 100 with a square
        // picture gives tx = 0.5, ox = 50 and the quad {50, 0, 150, 100}.
        if (A > P)
            tx = P / A;
        else
            ty = A / P;
        const float ox = W / 2 * (1 - tx), oy = H / 2 * (1 - ty);
        quad = FrRect{ox, oy, ox + W * tx, oy + H * ty};
        d->placed = quad;
    } else {
        d->placed = quad;
    }
    HGrModel model = nullptr;
    FrFrameAddQuad(frame, quad, d->material, size, origin, kLayer, &model);
    if (!d->transforms.Count())
        return;
    const FrGraphicsOps& gr = FrGr();
    gr.transPush(kTextureStack);
    for (const CtlImgTransform& t : d->transforms) {
        // Starting from identity keeps one transform from building on the one before.
        gr.transIdentity(kTextureStack);
        gr.transMultiplyRows(kTextureStack, t.rows[0], t.rows[1], t.rows[2]);
        gr.modelSetTextureTransform(model, t.stage);
    }
    gr.transPop(kTextureStack, 1);
}

void Measure(const FrMessage* msg, const FrMeasureRecord* r) {
    FrSize s = Data(msg)->picture;
    if (Empty(s)) {
        *r->wanted = FrSize{0, 0};
        return;
    }
    // Shrinks to the offer, never enlarges, and keeps the aspect: 400 x 200 offered 200 x 50
    // becomes 200 x 100, then 100 x 50.
    if (s.width > r->offeredWidth) {
        s.height *= r->offeredWidth / s.width;
        s.width = r->offeredWidth;
    }
    if (s.height > r->offeredHeight) {
        s.width *= r->offeredHeight / s.height;
        s.height = r->offeredHeight;
    }
    *r->wanted = s;
}

void CheckOrdered(const FrRect& r) {
    ASSERT_MSG(r.left <= r.right && r.bottom <= r.top, "placed rectangle out of order");
}

}  // namespace

u32 CtlImgProc(const FrMessage* msg, FrParam wparam, FrParam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_PAINT_REQUEST:
        Draw(msg, reinterpret_cast<const FrPaintRecord*>(wparam));
        break;
    case FR_MSG_ATTACH: {
        ASSERT_MSG(!*msg->instance, "second image instance");
        auto* d = new (MEMALLOC(sizeof(CtlImgData), MEM_FLAG_ZERO)) CtlImgData();
        *msg->instance = d;
        FrFrameSetMouseMask(frame, 0, 0xFFFFFFFFu);
        // A null creation parameter is allowed: the frame then has no material and draws nothing
        // until message 66 sets one.
        if (auto* r = reinterpret_cast<const CtlImgRecord*>(*reinterpret_cast<const FrParam*>(wparam)))
            SetImage(frame, d, r);
        break;
    }
    case FR_MSG_DETACH: {
        auto* d = CtlTakeInstance<CtlImgData>(msg, "image without an instance");
        HandleCloseSafe(d->material);
        d->~CtlImgData();
        MemFree(d);
        break;
    }
    case FR_MSG_MOUSE_DOWN:
    case FR_MSG_HOVER:
    case FR_MSG_DRAG_END:
        CtlPictureNotice(frame, msg->id, wparam);
        break;
    case FR_MSG_MEASURE:
        Measure(msg, reinterpret_cast<const FrMeasureRecord*>(wparam));
        break;
    case CTL_IMG_MSG_FRACTION_TO_POINT: {
        auto* q = reinterpret_cast<const CtlImgPointQuery*>(wparam);
        ASSERT(q != nullptr && q->out != nullptr);
        // Fractions count y from the upper edge while frame y grows upward, hence 1 - y. With
        // placed {0, -50, 200, 150}, fraction (0.5, 0.25) becomes point (100, 100).
        const FrRect& r = Data(msg)->placed;
        CheckOrdered(r);
        *q->out = FrPoint{r.left + (r.right - r.left) * q->x,
                          r.bottom + (1 - q->y) * (r.top - r.bottom)};
        break;
    }
    case CTL_IMG_MSG_POINT_TO_FRACTION: {
        auto* q = reinterpret_cast<const CtlImgPointQuery*>(wparam);
        ASSERT(q != nullptr && q->out != nullptr);
        const FrRect& r = Data(msg)->placed;
        CheckOrdered(r);
        const float w = r.right - r.left, h = r.top - r.bottom;
        // A rectangle without extent, as before the first paint, answers {0, 0} instead of
        // dividing by zero.
        if (w == 0 || h == 0)
            *q->out = FrPoint{0, 0};
        else
            *q->out = FrPoint{(q->x - r.left) / w, 1 - (q->y - r.bottom) / h};
        break;
    }
    case CTL_IMG_MSG_SET_IMAGE:
        SetImage(frame, Data(msg), reinterpret_cast<const CtlImgRecord*>(wparam));
        break;
    case CTL_IMG_MSG_SET_TRANSFORMS: {
        auto* t = reinterpret_cast<const CtlImgTransforms*>(wparam);
        ASSERT(t != nullptr && (t->count == 0 || t->records != nullptr));
        CtlImgData* d = Data(msg);
        // The new list replaces the old one; a count of 0 clears it. Measuring does not use
        // transforms, so repainting is enough.
        d->transforms.Truncate(0);
        for (u32 i = 0; i < t->count; ++i)
            d->transforms.Push(t->records[i]);
        FrFrameInvalidateContent(frame);
        break;
    }
    default:
        break;
    }
    // The class is the bottom of its chain: nothing is passed on.
    return 0;
}

void CtlImgSetImage(FrHandle frame, HGrMaterial material, FrSize picture, FrUv windowSize,
                    FrUv windowOrigin) {
    // The handler duplicates the material, so the caller keeps its own handle.
    const CtlImgRecord r{material, windowSize, windowOrigin, picture};
    FrFrameSend(frame, CTL_IMG_MSG_SET_IMAGE, reinterpret_cast<FrParam>(&r), 0);
}
