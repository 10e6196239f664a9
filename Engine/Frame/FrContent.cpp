// Content layers: models kept per layer, repainted through paint messages
// when dirty, faded with the frame's alpha.
#include <cmath>
#include <cstddef>
#include <vector>

#include "Base/rtl/Log.h"
#include "Engine/Frame/FrNonclient.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrApi.h"

namespace {

// Keeps the models a frame shows and the fading that acts on them. Marking a frame dirty only puts
// it on a list; the tick takes frames off it, releases their dirty layers, sends the paint
// messages whose handlers add new models, and then moves these to the frame's place. The tick also
// blinks the caret, advances fades and shades, and destroys frames whose fade asked for it. A
// message can destroy the frame it goes to, so the handle is checked again before the record is
// used further.
constexpr u32 kFrameLayers = 0x20F;  // positioned with the frame rectangle; the rest with the client

// Linked through dirtyLink, as s_deferred is, so a part is on at most one of the two.
TList<FrContentPart> s_dirty;
TList<FrContentPart> s_deferred;  // repainted twice this tick already
// Shares fadeLink with s_destroy: a part is either fading or waiting to be destroyed.
TList<FrContentPart> s_fading;
TList<FrContentPart> s_destroy;  // fade ended with destruction asked
u32 s_tick = 1;

// Caret blink of the focus frame's layer 7.
constexpr u32 kCaretLayer = 7;
FrHandle s_focus = 0;
bool s_caretShown = true;
// Seconds since the caret last changed; a focus change restarts it, so a new caret first shows for
// a full half second.
float s_blink = 0.0f;

// The dark shade behind a modal frame, fading in over its first 0.25 s.
struct Shade {
    float elapsed = 0.0f;
    HGrModel model = nullptr;
    ListLink link;
    FrFrameRecord* owner = nullptr;
};
TList<Shade> s_shades;
HGrMaterial s_shadeMaterial = nullptr;
// Frames that have a shade; when it falls to 0 the shared material is released.
u32 s_shadeCount = 0;

// A list must know the offset of its link before anything is inserted, so the functions that
// insert call this first; offsets already set are left alone.
void ListsInit() {
    for (TList<FrContentPart>* l : {&s_dirty, &s_deferred})
        if (l->LinkOffset() == LIST_OFFSET_UNSET)
            l->SetLinkOffset(i32(offsetof(FrContentPart, dirtyLink)));
    if (s_shades.LinkOffset() == LIST_OFFSET_UNSET)
        s_shades.SetLinkOffset(i32(offsetof(Shade, link)));
    for (TList<FrContentPart>* l : {&s_fading, &s_destroy})
        if (l->LinkOffset() == LIST_OFFSET_UNSET)
            l->SetLinkOffset(i32(offsetof(FrContentPart, fadeLink)));
}

#define Rec(frame) FR_API_REC(frame)

bool Blocked(const FrFrameRecord* rec) {
    for (; rec; rec = FrRelationParent(&rec->relation))
        if (rec->state & FR_STATE_NOT_DRAWN)
            return true;
    return false;
}

// Adds to the layers already marked. Unlinking first takes the part off whichever of the two lists
// holds it, before it goes to the end of s_dirty.
void MarkDirty(FrFrameRecord* rec, u32 mask) {
    ListsInit();
    FrContentPart& c = rec->content;
    c.dirty |= mask;
    ListLinkUnlink(&c.dirtyLink);
    s_dirty.InsertTail(&c);
}

void MarkTreeDirty(FrFrameRecord* rec) {
    MarkDirty(rec, FR_CONTENT_ALL);
    for (FrRelation* r = rec->relation.children.Head(); r; r = rec->relation.children.Next(r))
        if (r->record)
            MarkTreeDirty(r->record);
}

void ReleaseLayer(FrFrameRecord* rec, u32 layer) {
    TArray<TArray<HGrModel>>& layers = rec->content.layers;
    if (layer >= layers.Count() || !layers[layer].Count())
        return;
    // The draw list lets go of the models before they close.
    FrDrawListInvalidate();
    // The handles move to a local array first, so the layer no longer lists them while they are
    // closed.
    TArray<HGrModel> models(std::move(layers[layer]));
    for (HGrModel m : models)
        HandleClose(m);
}

void ReleaseLayers(FrFrameRecord* rec, u32 mask) {
    for (u32 i = 0; i < rec->content.layers.Count(); ++i)
        if (mask & (1u << i))
            ReleaseLayer(rec, i);
}

// Client layers get only the scroll added, not the client corner, because their models too are
// made relative to the frame's corner. With a snapped corner of (100, 50) and a scroll of (0, 20),
// layer 0 goes to (100, 50) and layer 4 to (100, 70).
void LayerOffset(const FrFrameRecord* rec, u32 layer, float out[3]) {
    out[0] = FrSnapToPixel(rec->rect.frame.left);
    out[1] = FrSnapToPixel(rec->rect.frame.bottom);
    out[2] = 0.0f;
    if (!(kFrameLayers & (1u << layer))) {
        out[0] += float(rec->rect.scrollX);
        out[1] += float(rec->rect.scrollY);
    }
}

// Layers hold handles of their own: one model is one object, whatever the handle.
bool SameModel(HGrModel a, HGrModel b) {
    return a == b || (a && b && a->object == b->object);
}

// The pointer leads into the placements array and holds only until that array changes.
const FrModelPlacement* FindPlacement(const FrFrameRecord* rec, HGrModel m) {
    const TArray<FrModelPlacement>& all = rec->content.placements;
    for (u32 i = 0; i < all.Count(); ++i)
        if (SameModel(all[i].model, m))
            return &all[i];
    return nullptr;
}

// Frame offset first, then the placement's own offset, then its scale, so the scale does not
// stretch either offset. Setting the transform through the placement's handle moves the model on
// the layer, as both name one object.
void PlaceOne(const FrGraphicsOps& gr, const float frameOffset[3], const FrModelPlacement& p) {
    const float zero[3] = {0, 0, 0};
    gr.transPush(2);
    gr.transIdentity(2);
    gr.transTranslate(2, frameOffset);
    gr.transTranslate(2, p.offset);
    gr.transScaleOffset(2, p.scale, zero);
    gr.modelSetTransform(p.model, 0);
    gr.transPop(2, 1);
}

bool OnLayers(const FrFrameRecord* rec, HGrModel m) {
    for (u32 i = 0; i < rec->content.layers.Count(); ++i)
        for (HGrModel on : rec->content.layers[i])
            if (SameModel(on, m))
                return true;
    return false;
}

// After a repaint a placement whose model the frame no longer shows is let go.
void PrunePlacements(FrFrameRecord* rec) {
    TArray<FrModelPlacement>& all = rec->content.placements;
    // Counting down keeps a removal from making the loop skip an entry not yet checked.
    for (u32 i = all.Count(); i-- > 0;)
        if (!OnLayers(rec, all[i].model)) {
            HandleClose(all[i].model);
            all.DeleteUnordered(i);
        }
}

void ReleasePlacements(FrFrameRecord* rec) {
    TArray<FrModelPlacement>& all = rec->content.placements;
    for (u32 i = 0; i < all.Count(); ++i)
        HandleClose(all[i].model);
    all.Free();
}

// Models are made in the frame's own coordinates; the world stack moves
// them to the frame's place, client layers with the scroll offset too.
void Reposition(FrFrameRecord* rec, u32 mask) {
    const FrGraphicsOps* gr = nullptr;
    for (u32 i = 0; i < rec->content.layers.Count(); ++i) {
        if (!(mask & (1u << i)) || !rec->content.layers[i].Count())
            continue;
        // Fetched only when a layer really has models, so a frame with nothing to place does not
        // ask for the graphics operations.
        if (!gr) {
            gr = &FrGr();
        }
        float offset[3];
        LayerOffset(rec, i, offset);
        gr->transPush(2);
        gr->transIdentity(2);
        gr->transTranslate(2, offset);
        // PlaceOne pushes and pops a matrix of its own, so the layer's offset is on top again for
        // the next model.
        for (HGrModel m : rec->content.layers[i])
            if (const FrModelPlacement* p = FindPlacement(rec, m))
                PlaceOne(*gr, offset, *p);
            else
                gr->modelSetTransform(m, 0);
        gr->transPop(2, 1);
    }
}

// Multiplies the alphas up to and including the nearest window: 0.5 in a parent of 0.8 gives 0.4.
// Parents beyond a window do not count, which matches ApplyAlpha not descending into child
// windows.
float EffectiveAlpha(const FrFrameRecord* rec) {
    float a = 1.0f;
    for (; rec; rec = FrRelationParent(&rec->relation)) {
        a *= rec->content.alpha;
        if (rec->style & FR_STYLE_WINDOW)
            break;
    }
    return a < 0.0f ? 0.0f : a > 1.0f ? 1.0f : a;
}

// Rounds to the nearest step: 0.5 gives 128, and a value such as 0.001 gives 0, which ApplyAlpha
// treats as transparent.
u32 AlphaByte(float a) {
    return u32(std::lround(a * 255.0f));
}

// a is the effective alpha, with the parents' already multiplied in. It is passed down the tree,
// times each child's own alpha.
void ApplyAlpha(FrFrameRecord* rec, float a) {
    FrHandle h = rec->chain.handle;
    u32 byte = AlphaByte(a);
    bool transparent = byte == 0;
    if (transparent != bool(rec->state & FR_STATE_TRANSPARENT)) {
        FrFrameChangeState(rec, 0, 0, FR_STATE_TRANSPARENT);
        if (!FrHandleIsValid(h))
            return;
    }
    // Such a frame gets the value by message and its models are left alone; its children are still
    // handled below.
    if (rec->state & FR_STATE_OWN_ALPHA) {
        FrMsgSendTop(rec, FR_MSG_ALPHA, reinterpret_cast<FrParam>(&a), 0);
        if (!FrHandleIsValid(h))
            return;
    } else if (rec->content.layers.Count()) {
        const FrGraphicsOps& gr = FrGr();
        for (TArray<HGrModel>& layer : rec->content.layers)
            for (HGrModel m : layer)
                gr.modelSetAlpha(m, byte);
    }
    // Handles rather than pointers, because the messages sent for one child may change the tree or
    // destroy its siblings.
    std::vector<FrHandle> children;
    for (FrRelation* r = rec->relation.children.Head(); r; r = rec->relation.children.Next(r))
        if (r->record && !(r->record->style & FR_STYLE_WINDOW))
            children.push_back(r->record->chain.handle);
    for (FrHandle child : children)
        if (FrHandleIsValid(child)) {
            FrFrameRecord* c = FrHandleToRecord(child);
            ApplyAlpha(c, a * c->content.alpha);
        }
}

// A frame that is gone is simply ignored here, where Rec would be fatal; s_focus may be 0.
void ShowCaret(FrHandle frame, bool show) {
    if (!FrHandleIsValid(frame))
        return;
    FrFrameRecord* rec = FrHandleToRecord(frame);
    if (rec->content.layers.Count() <= kCaretLayer)
        return;
    for (HGrModel m : rec->content.layers[kCaretLayer])
        FrGr().modelSetVisible(m, show);
}

// Rises quickly and then levels off at a fifth of full alpha: 0 at the start, 38 after 0.125 s and
// 51 from 0.25 s on.
u32 ShadeAlpha(float elapsed) {
    float x = (0.25f - elapsed) * 4.0f;
    if (x < 0.0f)
        x = 0.0f;
    return u32(std::lround((0.2f - x * x * 0.2f) * 255.0f));
}

void ShadeRebuild(FrFrameRecord* rec) {
    auto* shade = static_cast<Shade*>(rec->content.shade);
    const FrGraphicsOps& gr = FrGr();
    // Made with the first shade drawn, released with the last shade.
    // The shade rises through the model's alpha, so the black must be blended
    // and its alpha scaled by the texture factor; a plain colour material
    // would be opaque whatever the model's colour.
    if (!s_shadeMaterial) {
        HGrTexture black = gr.buildColorTexture(0xFF000000u, 0);
        const u32 blend = 7, stage = 0x192;
        s_shadeMaterial = gr.materialCreate(1, &black, &blend, &stage, nullptr, nullptr, 0x3E0, 0);
        HandleClose(black);
    }
    if (shade->model) {
        FrDrawListInvalidate();
        HandleClose(shade->model);
        shade->model = nullptr;
    }
    const FrRect& root = FrRootRecord()->rect.frame;
    const FrRect& f = rec->rect.frame;
    float ox = FrSnapToPixel(f.left), oy = FrSnapToPixel(f.bottom);
    float offset[3] = {ox, oy, 0.0f};
    gr.transPush(2);
    gr.transIdentity(2);
    gr.transTranslate(2, offset);
    // The quad covers the root's rectangle, written relative to the frame's corner because the
    // world stack adds that corner back. With the corner at x 100 and a root from 0 to 800, it
    // spans -100 to 700.
    shade->model = FrModelQuad({root.left - ox, root.bottom - oy, root.right - ox, root.top - oy},
                               {0, 0}, {1, 1}, s_shadeMaterial);
    gr.transPop(2, 1);
    const u8 white[4] = {255, 255, 255, 255};
    gr.modelSetColor(shade->model, white);
    gr.modelSetAlpha(shade->model, ShadeAlpha(shade->elapsed));
    // The shade is on no layer and does not pass through FrContentAddModels, so the draw list has
    // to be told here.
    FrDrawListInvalidate();
}

void ShadeCreate(FrFrameRecord* rec) {
    ListsInit();
    ++s_shadeCount;
    auto* shade = new Shade;
    shade->owner = rec;
    rec->content.shade = shade;
    s_shades.InsertTail(shade);
}

void ShadeDestroy(FrFrameRecord* rec) {
    auto* shade = static_cast<Shade*>(rec->content.shade);
    if (!shade)
        return;
    rec->content.shade = nullptr;
    // As with layers, the draw list drops its reference before the handle is closed.
    if (shade->model) {
        FrDrawListInvalidate();
        HandleClose(shade->model);
    }
    delete shade;
    if (--s_shadeCount == 0 && s_shadeMaterial) {
        HandleClose(s_shadeMaterial);
        s_shadeMaterial = nullptr;
    }
}

// Finds the time at which the fade would have reached the present alpha: 1 to 0 over 2 s with
// alpha at 0.25 gives 1.5 s. Equal ends are skipped, as they would divide by zero.
void RecomputeElapsed(FrContentPart& c) {
    if (c.fadeDuration > 0.0f && c.fadeEnd != c.fadeStart)
        c.fadeElapsed = c.fadeDuration * (c.alpha - c.fadeStart) / (c.fadeEnd - c.fadeStart);
}

void Repaint(FrFrameRecord* rec) {
    FrContentPart& c = rec->content;
    FrHandle h = rec->chain.handle;
    const FrRect& f = rec->rect.frame;
    const FrRect& cl = rec->rect.client;
    float width = f.right - f.left, height = f.top - f.bottom;
    // Nothing can show, so the models are given up without sending any message. Returning here
    // also keeps the placements, which are pruned only after a real repaint.
    if (Blocked(rec) || width <= 0.0f || height <= 0.0f) {
        ReleaseLayers(rec, FR_CONTENT_ALL);
        return;
    }
    if (c.paintTick != s_tick) {
        c.paintTick = s_tick;
        c.paintCount = 0;
    }
    ++c.paintCount;
    // The mask is taken and dirty cleared before any handler runs, so bits found set afterwards
    // were raised during this repaint.
    u32 mask = c.dirty;
    ReleaseLayers(rec, mask);
    c.dirty = 0;
    // Opens just these layers to FrContentAddModels; it is reset to 0 once the handlers are done.
    c.painting = mask;
    // Relative to the frame's lower left corner: frame (100, 100, 300, 200) and client (110, 110,
    // 290, 180) give (10, 10, 190, 80).
    FrRect client{cl.left - f.left, cl.bottom - f.bottom, cl.right - f.left, cl.top - f.bottom};
    // Layer 0 has a message of its own, sent before the general request, so its models are added
    // first.
    if (mask & 1) {
        if (c.shade)
            ShadeRebuild(rec);
        FrPaintLayerRecord layer{0, nullptr, client};
        FrMsgSendTop(rec, FR_MSG_PAINT, reinterpret_cast<FrParam>(&layer), 0);
        // c and the rectangles are part of the record, so nothing of them may be read once the
        // frame is gone.
        if (!FrHandleIsValid(h))
            return;
    }
    FrPaintRecord paint{mask, width, height, FrRect{0, 0, width, height}, client, 0, 0};
    FrNcPaintZones(rec, &paint.pressedZone, &paint.hoverZone);
    FrMsgSendTop(rec, FR_MSG_PAINT_REQUEST, reinterpret_cast<FrParam>(&paint), 0);
    if (!FrHandleIsValid(h))
        return;
    c.painting = 0;
    // Has to follow the messages, since it places what the handlers added; pruning too can only
    // judge the finished layers.
    Reposition(rec, mask);
    PrunePlacements(rec);
    if (c.dirty)
        LogPrintfA(1, "Frame: Cyclical model invalidation detected (layers:%u)", c.dirty);
}

}  // namespace

void FrContentPartInit(FrFrameRecord* rec) {
    rec->content.owner = rec;
    rec->content.layers.SetChunk(16);
}

// Losing the modal style later does not remove the shade; it stays until the frame is destroyed.
void FrContentPartOnStyle(FrFrameRecord* rec) {
    if ((rec->style & FR_STYLE_MODAL) && !rec->content.shade)
        ShadeCreate(rec);
}

// Null without a shade, and also until layer 0 has been repainted for the first time.
HGrModel FrContentShadeModel(const FrFrameRecord* rec) {
    auto* shade = static_cast<const Shade*>(rec->content.shade);
    return shade ? shade->model : nullptr;
}

// Takes the part off every list before the record goes, since the lists link straight into it.
void FrContentPartDestroy(FrFrameRecord* rec) {
    FrContentPart& c = rec->content;
    if (s_focus == rec->chain.handle)
        s_focus = 0;
    ShadeDestroy(rec);
    ListLinkUnlink(&c.fadeLink);
    ListLinkUnlink(&c.dirtyLink);
    ReleaseLayers(rec, FR_CONTENT_ALL);
    c.layers.Free();
    ReleasePlacements(rec);
}

void FrContentOnState(FrFrameRecord* rec, u32 changed) {
    // Works in both directions: the repaint of a frame now hidden releases its models, and that of
    // a frame now shown paints them anew. A closing frame is spared the work.
    if ((changed & FR_STATE_NOT_DRAWN) && !(rec->state & FR_STATE_CLOSING))
        MarkTreeDirty(rec);
    if (changed & FR_STATE_FOCUS) {
        FrHandle h = rec->chain.handle;
        if (rec->state & FR_STATE_FOCUS) {
            // The new focus may be reported before the old frame loses its own, so the old caret
            // is hidden here.
            if (s_focus != h)
                ShowCaret(s_focus, false);
            s_focus = h;
        } else if (s_focus == h) {
            s_focus = 0;
        }
        ShowCaret(h, (rec->state & FR_STATE_FOCUS) != 0);
        s_caretShown = true;
        s_blink = 0.0f;
    }
}

// Kinds 0 and 2 repaint all layers, 1 and 3 only move the existing models, and 4 repaints the
// layers in mask, which the other kinds ignore.
void FrContentInvalidate(FrHandle frame, u32 kind, u32 mask) {
    FrFrameRecord* rec = Rec(frame);
    switch (kind) {
    case 0:
    case 2:
        MarkDirty(rec, FR_CONTENT_ALL);
        break;
    case 1:
    case 3:
        Reposition(rec, FR_CONTENT_ALL);
        break;
    case 4:
        ASSERT_MSG(mask != 0, "no layer to invalidate");
        MarkDirty(rec, mask & FR_CONTENT_ALL);
        break;
    default:
        AssertFatal("invalidation kind", TL_FILE, __LINE__);
    }
}

// Allowed only from a paint handler, for a layer in the mask being painted. With take set the
// layer takes over the caller's handles; otherwise it duplicates them and the caller keeps its
// own. Either way ReleaseLayer closes what the layer holds.
void FrContentAddModels(FrHandle frame, u32 count, const HandleRecord* const* models, u32 layer,
                        u32 take) {
    FrFrameRecord* rec = Rec(frame);
    FrContentPart& c = rec->content;
    ASSERT_MSG(count > 0 && models, "no models");
    ASSERT_MSG(layer < FR_CONTENT_LAYERS && (c.painting & (1u << layer)),
               "layer not being painted");
    // Fills the gap with empty layers, so that the index in the array is the layer's number.
    while (c.layers.Count() <= layer)
        c.layers.Add();
    TArray<HGrModel>& target = c.layers[layer];
    // Only models from here on are new; the visibility and alpha below are applied to them alone.
    u32 first = target.Count();
    for (u32 i = 0; i < count; ++i) {
        auto* m = const_cast<HGrModel>(models[i]);
        target.Push(take ? m : HandleDup(m));
    }
    // A repaint in the dark half of the blink must not flash the caret, and a frame without the
    // focus must not show one.
    if (layer == kCaretLayer) {
        bool show = s_focus == frame && s_caretShown;
        for (u32 i = first; i < target.Count(); ++i)
            FrGr().modelSetVisible(target[i], show);
    }
    if (!(rec->state & FR_STATE_OWN_ALPHA)) {
        u32 byte = AlphaByte(EffectiveAlpha(rec));
        if (byte < 255)
            for (u32 i = first; i < target.Count(); ++i)
                FrGr().modelSetAlpha(target[i], byte);
    }
    FrDrawListInvalidate();
}

u32 FrContentLayerCount(FrHandle frame, u32 layer) {
    FrFrameRecord* rec = Rec(frame);
    return layer < rec->content.layers.Count() ? rec->content.layers[layer].Count() : 0;
}

// Sets the frame's own factor; the models get it multiplied by the parents' alphas.
void FrFrameSetAlpha(FrHandle frame, float alpha) {
    FrFrameRecord* rec = Rec(frame);
    FR_API_CHECK(alpha >= 0.0f && alpha <= 1.0f);
    FrContentPart& c = rec->content;
    if (c.alpha == alpha)
        return;
    c.alpha = alpha;
    // A running fade continues from the new alpha instead of jumping back to its former course at
    // the next tick.
    if (c.fadeLink.IsLinked())
        RecomputeElapsed(c);
    ApplyAlpha(rec, EffectiveAlpha(rec));
}

float FrFrameGetAlpha(FrHandle frame) {
    return Rec(frame)->content.alpha;
}

void FrFrameSetOwnAlpha(FrHandle frame, u32 on) {
    FrFrameRecord* rec = Rec(frame);
    if (bool(on) != bool(rec->state & FR_STATE_OWN_ALPHA))
        FrFrameChangeState(rec, 0, 0, FR_STATE_OWN_ALPHA);
}

// Without FR_FADE_RESTART the fade joins its course at the present alpha, so a half-faded frame
// does not jump. Nothing changes on the models until the next tick.
void FrFrameFade(FrHandle frame, u32 flags, float startAlpha, float endAlpha, float seconds) {
    FrFrameRecord* rec = Rec(frame);
    FR_API_CHECK(seconds >= 0.0f);
    FR_API_CHECK(startAlpha >= 0.0f && startAlpha <= 1.0f && endAlpha >= 0.0f && endAlpha <= 1.0f);
    FrContentPart& c = rec->content;
    if (flags & FR_FADE_RESTART)
        c.alpha = startAlpha;
    c.fadeFlags = flags;
    c.fadeStart = startAlpha;
    c.fadeEnd = endAlpha;
    c.fadeDuration = seconds;
    RecomputeElapsed(c);
    ListsInit();
    // This also takes the part off s_destroy, so a new fade cancels a destruction still waiting.
    ListLinkUnlink(&c.fadeLink);
    s_fading.InsertTail(&c);
}

void FrContentTick(float seconds) {
    ListsInit();
    ++s_tick;
    // A frame that dirties itself while painting is painted once more now;
    // later repeats wait for the next tick.
    while (FrContentPart* c = s_dirty.Head()) {
        s_dirty.Unlink(c);
        // Without this limit a frame that dirties itself in each paint would keep the loop from
        // ending.
        if (c->paintTick == s_tick && c->paintCount >= 2) {
            LogPrintfA(1, "Frame: Repeated model invalidation deferred to the next picture (layers:%u)",
                       c->dirty);
            s_deferred.InsertTail(c);
            continue;
        }
        Repaint(c->owner);
    }
    // Put back only after the loop above has emptied s_dirty, which makes them due at the next
    // tick.
    while (FrContentPart* c = s_deferred.Head()) {
        s_deferred.Unlink(c);
        s_dirty.InsertTail(c);
    }

    // Runs before the fades are advanced, so a frame whose fade ends in this tick is destroyed in
    // the next one.
    while (FrContentPart* c = s_destroy.Head()) {
        s_destroy.Unlink(c);
        FrFrameRecordDestroy(c->owner);
    }

    s_blink += seconds;
    if (s_blink >= 0.5f) {
        s_caretShown = !s_caretShown;
        ShowCaret(s_focus, s_caretShown);
        s_blink = 0.0f;
    }

    // Applying alpha sends messages that may end fades or destroy frames, so the loop goes over
    // copied handles and checks each one again.
    std::vector<FrHandle> fading;
    for (FrContentPart* c = s_fading.Head(); c; c = s_fading.Next(c))
        fading.push_back(c->owner->chain.handle);
    for (FrHandle h : fading) {
        if (!FrHandleIsValid(h))
            continue;
        FrFrameRecord* rec = FrHandleToRecord(h);
        FrContentPart& c = rec->content;
        if (!c.fadeLink.IsLinked())
            continue;
        c.fadeElapsed += seconds;
        // Past the end the factor is held at 1, so a long tick lands exactly on fadeEnd. A
        // duration of 0 goes there directly, without dividing.
        if (c.fadeDuration > 0.0f) {
            float t = c.fadeElapsed / c.fadeDuration;
            c.alpha = c.fadeStart + (t < 1.0f ? t : 1.0f) * (c.fadeEnd - c.fadeStart);
        } else {
            c.alpha = c.fadeEnd;
        }
        ApplyAlpha(rec, EffectiveAlpha(rec));
        // A handler may have destroyed the frame or taken it off the list; its fade must then not
        // be finished here.
        if (!FrHandleIsValid(h) || !c.fadeLink.IsLinked())
            continue;
        if (c.fadeElapsed >= c.fadeDuration) {
            ListLinkUnlink(&c.fadeLink);
            if (c.fadeFlags & FR_FADE_FOCUS) {
                FrKeyFocusAfterFade(rec);
                if (!FrHandleIsValid(h))
                    continue;
            }
            // fadeLink was freed just above, so it can now hold the part on s_destroy.
            if (c.fadeFlags & FR_FADE_DESTROY)
                s_destroy.InsertTail(&c);
        }
    }

    for (Shade* shade = s_shades.Head(); shade;) {
        // Taken first, because the shade may leave the list below. It does so only after getting
        // its final alpha.
        Shade* next = s_shades.Next(shade);
        shade->elapsed += seconds;
        if (shade->model)
            FrGr().modelSetAlpha(shade->model, ShadeAlpha(shade->elapsed));
        if (shade->elapsed >= 0.25f)
            s_shades.Unlink(shade);
        shade = next;
    }
}

// Keeps an offset and scale for one model of the frame, applied on top of the layer's position
// each time the frame is placed. Calling it again for the same model replaces the values.
void FrFrameSetModelPlacement(FrHandle frame, HGrModel model, const float offset[3],
                              const float scale[3]) {
    FrFrameRecord* rec = Rec(frame);
    ASSERT(model && offset && scale);
    ASSERT(scale[0] > 0 && scale[1] > 0 && scale[2] > 0);
    TArray<FrModelPlacement>& all = rec->content.placements;
    auto* p = const_cast<FrModelPlacement*>(FindPlacement(rec, model));
    if (!p) {
        if (!all.Count())
            all.SetChunk(4);
        // The placement duplicates the handle, so it does not depend on the caller's;
        // PrunePlacements or ReleasePlacements closes it.
        p = &all[all.Push(FrModelPlacement{HandleDup(model), {}, {}}) - 1];
    }
    for (u32 i = 0; i < 3; ++i) {
        p->offset[i] = offset[i];
        p->scale[i] = scale[i];
    }
    // A model already on a layer moves at once; one painted later is placed
    // by the repaint's positioning.
    for (u32 i = 0; i < rec->content.layers.Count(); ++i)
        for (HGrModel m : rec->content.layers[i])
            if (SameModel(m, model)) {
                // The first layer found is enough: the transform belongs to the model object,
                // which has only one.
                float at[3];
                LayerOffset(rec, i, at);
                PlaceOne(FrGr(), at, *p);
                return;
            }
}
