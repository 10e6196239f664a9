/*
 * Draws an animated border and a titled band, and joins a label and an edit box into one control.
 * The border keeps its textures, materials and model in the frame's instance slot from attachment
 * to detachment, and moves by shifting the texture on a model that is already built. The titled
 * panel stores nothing and paints from the frame's title. The labelled edit box keeps its state in
 * its two children, looks them up by id at each message and forwards to them.
 */
#include "Ui/Controls/UiCtlPanel.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "Base/rtl/Mem.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrNonclient.h"
#include "Engine/Frame/FrText.h"
#include "Ui/Controls/UiCtlArt.h"
#include "Ui/Controls/UiCtlEdit.h"

namespace {

// At attachment wparam is the address of the parameter, not the parameter itself.
FrParam CreationParam(FrParam wparam) {
    return *reinterpret_cast<const FrParam*>(wparam);
}

// ------------------------------------------------------------ animated selection

constexpr u32 kSelectionLayer = 9;
constexpr u32 kVertexFormat = 0x101;

// One per frame, made at attachment. The offset is in texture widths and stays from 0 up to but
// not including 1; the border is a fraction of the rectangle's sides. The handles are owned
// references, closed at detachment.
struct Scroller {
    float offset = 0;
    float speed = 0;
    float border = 0;
    HGrTexture texture = nullptr;
    HGrMaterial materials[2] = {};
    HGrModel model = nullptr;
};

// Two strips round the rectangle, the outer edge on it and the inner one
// the border width inside; u runs 0 to 1 once round, each strip has half of v.
HGrModel BuildModel(const Scroller* s, const FrRect& r) {
    // Y grows upwards, so the height is top minus bottom.
    const float w = r.right - r.left, h = r.top - r.bottom;
    // Each axis takes the fraction of its own side, so the border is wider along the longer one:
    // 100 by 50 with 0.12987 gives about 13 and 6.5.
    const float bx = s->border * w, by = s->border * h;
    // The fifth corner repeats the first so that u can end at 1 there. Sharing the vertex would
    // make the last side run from 0.75 back to 0.
    const float outer[5][2] = {{r.left, r.bottom}, {r.right, r.bottom}, {r.right, r.top},
                               {r.left, r.top}, {r.left, r.bottom}};
    const float inner[5][2] = {{r.left + bx, r.bottom + by}, {r.right - bx, r.bottom + by},
                               {r.right - bx, r.top - by}, {r.left + bx, r.top - by},
                               {r.left + bx, r.bottom + by}};
    // Even vertices lie on the outer edge and odd ones on the inner. Side k uses vertices 2k to
    // 2k+3 as two triangles, so the last side ends on 8 and 9, the repeated corner.
    static const u16 kIndices[24] = {0, 1, 2, 1, 3, 2, 2, 3, 4, 3, 5, 4,
                                     4, 5, 6, 5, 7, 6, 6, 7, 8, 7, 9, 8};
    HGrGeoset geosets[2];
    for (u32 strip = 0; strip < 2; ++strip) {
        // Strip 0 runs v from 0.5 to 1 and strip 1 from 0 to 0.5, both over the same positions.
        const float vOuter = strip == 0 ? 0.5f : 0.0f, vInner = vOuter + 0.5f;
        // Five corners of two vertices with five floats each: x, y, z, u, v. That is the stride of
        // 10 floats per corner used below.
        float v[50];
        for (u32 i = 0; i < 5; ++i) {
            const float u = 0.25f * float(i);
            float* o = v + i * 10;
            o[0] = outer[i][0], o[1] = outer[i][1], o[2] = 0, o[3] = u, o[4] = vOuter;
            o[5] = inner[i][0], o[6] = inner[i][1], o[7] = 0, o[8] = u, o[9] = vInner;
        }
        geosets[strip] = FrGr().geosetCreate(10, kVertexFormat, v, 24, kIndices, 0);
    }
    // The local geoset references are closed whether or not the model could be made; the caller
    // gets null when it could not.
    HGrModel model = FrGr().modelCreate(2, geosets, s->materials);
    for (HGrGeoset g : geosets)
        HandleCloseSafe(g);
    if (model)
        FrGr().modelSetTag(model, FR_MODEL_TAG);
    return model;
}

// Sets the texture shift of the current model, if there is one. Call it after each change of the
// offset and after each rebuild, because a new model starts without the shift.
void ApplyOffset(const Scroller* s) {
    if (!s->model)
        return;
    const FrGraphicsOps& gr = FrGr();
    const float shift[3] = {-s->offset, 0, 0};
    // Transform stack 3 is pushed first and popped last, so its earlier content is back when this
    // returns.
    gr.transPush(3);
    gr.transIdentity(3);
    gr.transTranslate(3, shift);
    gr.modelSetTextureTransform(s->model, 0);
    gr.transPop(3, 1);
}

// ------------------------------------------------------------ labelled edit

void LayOut(FrHandle frame, float width, float height) {
    // The label gets its natural size, centred in the height, and the edit box the rest after a
    // gap of half the font height. With 200 by 20, a label of 60 by 12 and font height 16, the
    // label sits at y 4 and the edit box starts at 68, 132 wide. Without a label it starts at 0; a
    // frame too narrow gives it width 0, not a negative one.
    const FrHandle edit = FrFrameGetChild(frame, UI_LEDIT_EDIT);
    const FrHandle label = FrFrameGetChild(frame, UI_LEDIT_LABEL);
    FrSize ls{0, 0};
    if (label) {
        FrFrameMeasure(&ls, label, FrSize{0, 0});
        FrFrameSetRect(label, FrPoint{0, std::max(0.0f, (height - ls.height) / 2)}, ls);
    }
    const float x = label ? ls.width + FrFrameGetFontHeight(frame) / 2 : 0;
    if (edit)
        FrFrameSetRect(edit, FrPoint{x, 0}, FrSize{std::max(0.0f, width - x), height});
}

}  // namespace

float UiCtlAnimSelectionSpeed(u32 style) {
    return (style & UI_ANIMSEL_THIN) ? 0.2f : 0.5f;
}

// The thin value is 0.4 of the normal one, the same ratio as between the two speeds.
float UiCtlAnimSelectionBorder(u32 style) {
    return (style & UI_ANIMSEL_THIN) ? 0.051948f : 0.12987f;
}

u32 UiCtlAnimSelectionProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    case FR_MSG_ATTACH: {
        // The slot must be empty; a controller already there would be overwritten and lost.
        ASSERT_MSG(!*msg->instance, "second selection controller");
        auto* s = new (MEMALLOC(sizeof(Scroller), 0)) Scroller();
        s->speed = UiCtlAnimSelectionSpeed(msg->style);
        s->border = UiCtlAnimSelectionBorder(msg->style);
        const UiArtName n = UiArtFile(UI_ANIMSEL_TEXTURE);
        s->texture = FrGr().textureOpenFile(n.text, 32);
        // When the texture does not open, both materials stay null and the paint request adds
        // nothing.
        if (s->texture) {
            const u32 stage = 4;
            // Both materials use the one texture and differ in a single flag.
            const u32 flags[2] = {794, 794 | 0x800};
            for (u32 i = 0; i < 2; ++i)
                s->materials[i] = FrGr().materialCreate(1, &s->texture, &stage, &flags[i], nullptr,
                                                        nullptr, 480, 15);
        }
        *msg->instance = s;
        // The data is in its slot before the message goes on, so handlers run by it find a
        // controller. The frame may be gone afterwards, hence the test before the timer starts.
        const u32 r = CtlPassOn(msg, wparam, lparam);
        if (FrFrameIsValid(frame))
            FrFrameSetTimer(frame, 0, UI_ANIMSEL_STEP);
        return r;
    }
    case FR_MSG_DETACH: {
        auto* s = CtlTakeInstance<Scroller>(msg, "selection without controller");
        HandleCloseSafe(s->model);
        for (HGrMaterial m : s->materials)
            HandleCloseSafe(m);
        HandleCloseSafe(s->texture);
        // The memory came from placement new, so the destructor is called by hand before the block
        // is freed.
        s->~Scroller();
        MemFree(s);
        break;
    }
    case FR_MSG_TIMER: {
        auto* t = reinterpret_cast<const FrTimerMessage*>(wparam);
        // Timers with another id are left to the base.
        if (t->id != 0)
            break;
        auto* s = static_cast<Scroller*>(*msg->instance);
        // Re-armed at the start of the next picture: a timer set while the
        // timers are walked is walked again at once, and a step longer than
        // the delay would then never end.
        FrFrameSubscribe(frame, FR_MSG_RENDER);
        // Subtracting the floor wraps the offset whatever the elapsed time: 0.98 plus 0.1 seconds
        // at speed 0.5 is 1.03, which becomes 0.03.
        s->offset += t->elapsed * s->speed;
        s->offset -= std::floor(s->offset);
        ApplyOffset(s);
        FrFrameInvalidateContent(frame);
        return 0;
    }
    case FR_MSG_RENDER:
        // One shot: the timer subscribes, the next picture unsubscribes and arms the timer again,
        // so each step waits for a picture.
        FrFrameUnsubscribe(frame, FR_MSG_RENDER);
        FrFrameSetTimer(frame, 0, UI_ANIMSEL_STEP);
        break;
    case FR_MSG_PAINT_REQUEST: {
        auto* p = reinterpret_cast<const FrPaintRecord*>(wparam);
        auto* s = static_cast<Scroller*>(*msg->instance);
        if ((p->dirty & (1u << kSelectionLayer)) && s->materials[0] && s->materials[1]) {
            // The geometry depends on the frame's rectangle, so the model is rebuilt here. The new
            // one is kept as well as added to the layer, because the timer shifts its texture
            // later.
            HandleCloseSafe(s->model);
            s->model = BuildModel(s, p->frame);
            ApplyOffset(s);
            if (s->model)
                FrFrameAddModels(frame, 1, &s->model, kSelectionLayer);
        }
        break;
    }
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

// The top margin of 20 keeps the content clear of the band that the paint request draws in it.
u32 UiCtlTitledPanelProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    case FR_MSG_MARGINS:
        *reinterpret_cast<FrRect*>(lparam) = FrRect{0, 0, 0, 20};
        return 0;
    case FR_MSG_PAINT_REQUEST: {
        auto* p = reinterpret_cast<const FrPaintRecord*>(wparam);
        // With the top at 100 the band's art runs from 80 to 112, so it stands 12 above the frame,
        // while the title stays between 80 and 100.
        const FrRect& f = p->frame;
        if (p->dirty & 1)
            UiArtNineGrid(frame, FrRect{f.left + 5, f.top - 20, f.right - 5, f.top + 12},
                          UI_PANEL_BAND_ART, 128, 32, UI_LAYER_ART);
        // Bit 3, the title's layer. A null or empty title adds no text.
        if (p->dirty & 8) {
            const char16_t* title = FrFrameGetTitle(frame);
            if (title && title[0]) {
                const FrRect band{f.left + 32, f.top - 20, f.right - 32, f.top};
                u32 n = 0;
                while (title[n])
                    ++n;
                FrFrameAddText(frame, title, n, &band, 20, -1, 0, UI_PANEL_TITLE_COLOUR, nullptr,
                               nullptr, 3);
            }
        }
        break;
    }
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

u32 UiCtlLabelledEditProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    // Tested before the switch, so messages 64 to 75 never reach it; the control's own messages
    // have to lie outside that range. Without an edit box the answer is 0.
    if (msg->id >= UI_LEDIT_MSG_EDIT_FIRST && msg->id <= UI_LEDIT_MSG_EDIT_LAST) {
        const FrHandle edit = FrFrameGetChild(frame, UI_LEDIT_EDIT);
        return edit ? FrFrameSend(edit, msg->id, wparam, lparam) : 0;
    }
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    case FR_MSG_ATTACH: {
        const auto* p = reinterpret_cast<const UiLabelledEdit*>(CreationParam(wparam));
        ASSERT_MSG(p, "labelled edit box without its parameter");
        // The record is copied before other handlers run. The label is copied as a pointer only,
        // so its text must last until it is sent to the label below.
        const UiLabelledEdit params = *p;
        const u32 r = CtlPassOn(msg, wparam, lparam);
        if (!FrFrameIsValid(frame))
            return r;
        FrFrameCreate(frame, params.style | 0x300, UI_LEDIT_EDIT, UiCtlEditProc, 0, nullptr);
        if (!FrFrameIsValid(frame))
            return r;
        const FrHandle label = FrFrameCreate(frame, 0x300, UI_LEDIT_LABEL, CtlTextMlProc, 0, nullptr);
        // From here on the label is tested again before each call, as the one before may have
        // destroyed it.
        if (!FrFrameIsValid(frame) || !FrFrameIsValid(label))
            return r;
        if (params.label)
            FrFrameSend(label, CTLTEXTML_MSG_SET_TEXT, reinterpret_cast<FrParam>(params.label), 0);
        if (FrFrameIsValid(label))
            FrFrameSend(label, CTLTEXTML_MSG_STYLE_FLAGS, 16, 0);
        if (FrFrameIsValid(label))
            FrFrameSetMouseMask(label, 0, FR_MOUSE_LEFT | FR_MOUSE_MIDDLE | FR_MOUSE_RIGHT);
        return r;
    }
    // Measured with the same zero offer as in the layout, so the caller sees the size the label
    // really gets. Without a label both numbers are 0.
    case UI_LEDIT_MSG_LABEL_SIZE: {
        auto* out = reinterpret_cast<float*>(wparam);
        FrSize s{0, 0};
        if (const FrHandle label = FrFrameGetChild(frame, UI_LEDIT_LABEL))
            FrFrameMeasure(&s, label, FrSize{0, 0});
        out[0] = s.width;
        out[1] = s.height;
        return 0;
    }
    case UI_LEDIT_MSG_LABEL_COLOUR:
        if (const FrHandle label = FrFrameGetChild(frame, UI_LEDIT_LABEL))
            FrFrameSend(label, CTLTEXTML_MSG_TEXT_COLOUR, wparam, 0);
        return 0;
    // The frame changes first and the edit box follows; the label is not told.
    case FR_MSG_ENABLE: {
        const u32 r = CtlPassOn(msg, wparam, lparam);
        if (FrFrameIsValid(frame))
            if (const FrHandle edit = FrFrameGetChild(frame, UI_LEDIT_EDIT))
                FrFrameEnable(edit, wparam ? 1 : 0);
        return r;
    }
    case FR_MSG_CHILD_NOTIFY: {
        auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        // Codes 6 to 11 of the edit box are sent on in this frame's own name, so the parent deals
        // with one control. Comparing the handle as well as the id keeps out another frame that
        // uses the same id.
        if (n->senderId == UI_LEDIT_EDIT && n->sender == FrFrameGetChild(frame, UI_LEDIT_EDIT) &&
            n->code >= 6 && n->code <= 11) {
            FrFrameNotifyParent(frame, n->code, n->first, n->second);
            return 0;
        }
        break;
    }
    case FR_MSG_RESIZED: {
        auto* s = reinterpret_cast<const FrSizeRecord*>(wparam);
        LayOut(frame, s->clientWidth, s->clientHeight);
        break;
    }
    // Takes the whole offered width and the taller of the two children: a label of 12 and an edit
    // box of 20 give 20.
    case FR_MSG_MEASURE: {
        auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        FrSize ls{0, 0}, es{0, 0};
        if (const FrHandle label = FrFrameGetChild(frame, UI_LEDIT_LABEL))
            FrFrameMeasure(&ls, label, FrSize{0, 0});
        if (const FrHandle edit = FrFrameGetChild(frame, UI_LEDIT_EDIT))
            FrFrameMeasure(&es, edit, FrSize{m->offeredWidth, 0});
        *m->wanted = FrSize{m->offeredWidth, std::max(ls.height, es.height)};
        return 0;
    }
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}
