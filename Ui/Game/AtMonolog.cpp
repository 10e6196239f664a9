// Speech bubbles.
#include "Ui/Game/AtMonolog.h"

#include <algorithm>

#include "Base/os/File.h"
#include "Base/rtl/Assert.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrText.h"
#include "Ui/Game/GmApi.h"

namespace {

// Turns a coded text into a speech bubble that removes itself. Attaching creates a hidden frame
// with a text child, and that child's notification delivers the decoded text. One copy is kept as
// decoded and a second is filtered; measuring and drawing use only the filtered one. Timer 0 then
// starts the fade that destroys the frame, and a changed filter setting rebuilds the filtered copy
// from the decoded one.
constexpr u32 kTextStyle = 0x40001;
constexpr u32 kTextureFlags = 48;
constexpr u32 kStageOp = 7;
constexpr u32 kStageFlags = 402;
constexpr u32 kMaterialFlags = 992;
constexpr u32 kVertexFormat = 0x101;

u32 Length(const char16_t* t) {
    u32 n = 0;
    while (t[n])
        ++n;
    return n;
}

// Index of the first `c` at or after `from`, or `n`.
u32 Find(const char16_t* t, u32 n, u32 from, char16_t c) {
    while (from < n && t[from] != c)
        ++from;
    return from;
}

// Works in place, since the write position never passes the read position. "[Sword;abc] ok" has
// its semicolon at 6 and its closing bracket at 10, so "[Sword" and then "] ok" are copied, giving
// "[Sword] ok". A group with a missing or empty part ends the scan, and the rest is copied
// unchanged.
u32 CleanBrackets(char16_t* t, u32 n) {
    u32 out = 0, resume = 0, pos = 0;
    for (;;) {
        const u32 open = Find(t, n, pos, u'[');
        if (open == n)
            break;
        const u32 semi = Find(t, n, open + 1, u';');
        if (semi == n || semi == open + 1)
            break;
        const u32 close = Find(t, n, semi + 1, u']');
        if (close == n || close == semi + 1)
            break;
        for (u32 i = resume; i < semi; ++i)
            t[out++] = t[i];
        // Resuming on the closing bracket, not after it, lets the next copy write the bracket
        // itself.
        resume = close;
        pos = close;
    }
    for (u32 i = resume; i < n; ++i)
        t[out++] = t[i];
    t[out] = 0;
    return out;
}

// Drops each <p> up to the first other '<', from which everything is copied as it stands:
// "<p>Hi<p>you<b>x<p>" becomes "Hiyou<b>x<p>".
u32 CleanParagraphs(char16_t* t, u32 n) {
    u32 out = 0, i = 0;
    while (i < n) {
        if (t[i] == u'<') {
            if (i + 2 < n && t[i + 1] == u'p' && t[i + 2] == u'>') {
                i += 3;
                continue;
            }
            break;
        }
        t[out++] = t[i++];
    }
    while (i < n)
        t[out++] = t[i++];
    t[out] = 0;
    return out;
}

// The count includes the terminator, so users of these arrays take Count() - 1 as the text length.
void SetText(TArray<char16_t>* a, const char16_t* text, u32 n) {
    a->SetCount(n + 1);
    std::copy(text, text + n, a->Ptr());
    (*a)[n] = 0;
}

// Starts from the decoded text each time, so a milder setting can bring back what a stricter one
// removed. The decoded array must already be set: with a count of 0 the subtraction would wrap.
void Refilter(AtMonolog* item, u32 setting) {
    SetText(&item->shown, item->unfiltered.Ptr(), item->unfiltered.Count() - 1);
    const u32 n = AtMonologFilter(item->shown.Ptr(), setting, item->flags & AT_SHORTEN);
    item->shown.SetCount(n + 1);
}

bool HasShown(const AtMonolog* item) {
    // A count of 0 means not decoded yet, and 1 means only the terminator is left; neither has
    // anything to draw.
    return item->shown.Count() > 1;
}

void TextDecoded(AtMonolog* item) {
    const FrHandle child = FrFrameGetChild(item->frame, AT_MONOLOG_TEXT_CHILD);
    TArray<char16_t> text;
    if (child)
        CtlTextGetDisplayText(child, &text);
    const char16_t* t = text.Count() ? text.Ptr() : u"";
    const u32 n = std::min(Length(t), text.Count() ? text.Count() : 0u);
    SetText(&item->unfiltered, t, n);
    Refilter(item, AtAgents().bubbleMode());
    // The reading time is taken from the filtered, perhaps shortened text. A lifetime given in the
    // record has its timer running since attach.
    if (!(item->flags & AT_GIVEN_LIFETIME))
        FrFrameSetTimer(item->frame, 0, GmTextReadingTime(item->shown.Ptr()));
    AtBaseShow(item);
    // Hidden since creation (kept out of the pointer's way); without this
    // the bubble would never be drawn. It takes no hits: not clickable.
    FrFrameShow(item->frame, 1);
    FrFrameInvalidateContent(item->frame);
}

void Draw(AtMonolog* item, FrHandle frame, const FrPaintRecord* p) {
    if (!(p->dirty & 1))
        return;
    float v[AT_MONOLOG_VERTICES * 5];
    u16 idx[AT_MONOLOG_INDICES];
    // Over the whole frame: the margins (4, 10, 4, 4) are the bubble's
    // borders and tail band; inside the client rectangle the 14 units of
    // border and band would fold over a one-line text.
    AtMonologMesh(p->frame, item->anchor.x - item->position.x, item->rect.right - item->rect.left, v, idx);
    const FrGraphicsOps& gr = FrGr();
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(AT_MONOLOG_TEXTURE_FILE, name);
    HGrTexture tex = gr.textureOpenFile(name, kTextureFlags);
    HGrMaterial mat = nullptr;
    if (tex) {
        // Each handle is closed once the next object has been built from it. If the texture,
        // material or geoset fails, there is no model and the text is drawn without a bubble.
        mat = gr.materialCreate(1, &tex, &kStageOp, &kStageFlags, nullptr, nullptr, kMaterialFlags, 0);
        HandleClose(tex);
    }
    HGrGeoset geo = gr.geosetCreate(AT_MONOLOG_VERTICES, kVertexFormat, v, AT_MONOLOG_INDICES, idx, 0);
    HGrModel model = mat && geo ? gr.modelCreate(1, &geo, &mat) : nullptr;
    HandleCloseSafe(geo);
    HandleCloseSafe(mat);
    if (model) {
        // The clamp keeps the product within a byte: 0.5 gives 127, and anything above 1 gives
        // 255.
        const float alpha = std::clamp(FrFrameGetAlpha(frame), 0.0f, 1.0f);
        const u8 colour[4] = {255, 255, 255, u8(alpha * 255.0f)};
        gr.modelSetColor(model, colour);
        gr.transPush(2);
        gr.transIdentity(2);
        gr.modelSetTransform(model, 0);
        gr.transPop(2, 1);
        FrFrameAddModels(frame, 1, &model, 0);
        HandleClose(model);
    }
    if (HasShown(item)) {
        const FrRect r{0, 0, p->width, p->height};
        FrFrameAddText(frame, item->shown.Ptr(), item->shown.Count() - 1, &r, 0, -1, 0, 0xFFFFFFFFu, nullptr, nullptr, 6);
    }
}

}  // namespace

AtMonolog::AtMonolog(FrHandle f, AgentId key) : AtAvoid(f, key) {
    shown.SetChunk(128);
    unfiltered.SetChunk(128);
}

// The chat filter works on the cleaned text and changes it in place, so the length is counted
// again before the shortening test.
u32 AtMonologFilter(char16_t* text, u32 setting, u32 shorten) {
    const u32 start = Length(text);
    u32 n = CleanBrackets(text, start);
    n = CleanParagraphs(text, n);
    AtAgents().filterText(text, setting);
    n = Length(text);
    // A text of 40 characters keeps its first 28 and gains three dots, 31 in all; one of exactly
    // 31 stays whole.
    if (shorten && n > AT_MONOLOG_SHORT_LENGTH) {
        text[28] = text[29] = text[30] = u'.';
        text[31] = 0;
        n = AT_MONOLOG_SHORT_LENGTH;
    }
    ASSERT_MSG(n <= start, "filtered text grew");
    return n;
}

// Builds a grid of six columns and four rows in which t is the left edge of the 8 unit wide tail.
// With a width of 100 and the anchor at 50, t is 46 and the tail is centred on the anchor. Anchors
// at 0 and 100 give 4 and 88, which keeps the tail between the 4 unit borders.
void AtMonologMesh(const FrRect& c, float a, float fw, float v[AT_MONOLOG_VERTICES * 5], u16 idx[AT_MONOLOG_INDICES]) {
    const float left = c.left, right = c.right, bottom = c.bottom, top = c.top;
    const float t = left + std::max(4.0f, std::min(std::max(0.0f, std::min(a, fw)) - 4.0f, (right - left) - 12.0f));
    const float xs[6] = {left, left + 4, t, t + 8, right - 4, right};
    const float ys[4] = {top, top - 4, bottom + 10, bottom};
    static constexpr float us[6] = {0, 0.0625f, 0.4375f, 0.5625f, 0.9375f, 1};
    static constexpr float vs[4] = {0, 0.0625f, 0.84375f, 1};
    for (u32 col = 0; col < 6; ++col)
        for (u32 row = 0; row < 4; ++row) {
            // Vertices are stored column by column, so a vertex has the number col * 4 + row,
            // which the index loop relies on.
            float* p = v + (col * 4 + row) * 5;
            p[0] = xs[col], p[1] = ys[row], p[2] = 0, p[3] = us[col], p[4] = vs[row];
        }
    u32 k = 0;
    for (u32 col = 0; col < 5; ++col)
        for (u32 row = 0; row < 3; ++row) {
            const u16 a0 = u16(col * 4 + row);
            // Two triangles a cell: the first cell gives 0, 4, 5 and 0, 5, 1. Fifteen cells of six
            // indices fill the 90.
            const u16 cell[6] = {a0, u16(a0 + 4), u16(a0 + 5), a0, u16(a0 + 5), u16(a0 + 1)};
            for (u16 x : cell)
                idx[k++] = x;
        }
}

u32 AtMonologProc(const FrMessage* msg, FrParam w, FrParam l) {
    AtMonolog* item = static_cast<AtMonolog*>(AtItemOf(msg));
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
        // Created hidden: nothing shows before the text is decoded.
        if (w)
            *reinterpret_cast<FrClassQuery*>(w)->style |= FR_STYLE_HIDDEN;
        return 0;
    case FR_MSG_ATTACH: {
        // The message parameter points to the slot holding the creation parameter, hence the
        // double step to the record.
        const auto* r = reinterpret_cast<const AtMonologRecord*>(*reinterpret_cast<const FrParam*>(w));
        ASSERT_MSG(r != nullptr, "speech bubble without a record");
        item = new AtMonolog(msg->frame, r->agent);
        *msg->instance = item;
        item->agent = r->agent;
        AtBaseHide(item);
        if (r->shorten)
            item->flags |= AT_SHORTEN;
        // A given lifetime counts from creation, so it includes the decoding time; 2500 gives 2.5
        // seconds.
        if (r->lifetimeMs) {
            FrFrameSetTimer(msg->frame, 0, float(r->lifetimeMs) * 0.001f);
            item->flags |= AT_GIVEN_LIFETIME;
        }
        // Before the text: a string already at hand is decoded, and the
        // bubble shown, while the child is created.
        FrFrameShow(msg->frame, 0);
        const FrHandle text = FrFrameCreate(msg->frame, kTextStyle, AT_MONOLOG_TEXT_CHILD, CtlTextProc,
                                            reinterpret_cast<FrParam>(r->text), nullptr);
        if (FrFrameIsValid(text)) {
            static constexpr u8 kWhite[4] = {255, 255, 255, 255};
            FrFrameSend(text, CTL_TEXT_MSG_TINT, reinterpret_cast<FrParam>(kWhite), 0);
        }
        FrFrameSubscribe(msg->frame, AT_MONOLOG_FILTER_CHANGED);
        item->flags |= AT_ABOVE_HEAD;
        return 1;
    }
    case FR_MSG_DETACH:
        delete item;
        *msg->instance = nullptr;
        return 1;
    case FR_MSG_MARGINS:
        // The 10 below makes room for the tail.
        *reinterpret_cast<FrRect*>(l) = FrRect{4, 10, 4, 4};
        return 0;
    case FR_MSG_PAINT_REQUEST:
        if (item)
            Draw(item, msg->frame, reinterpret_cast<const FrPaintRecord*>(w));
        return 0;
    case FR_MSG_CHILD_NOTIFY: {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(w);
        if (item && n->senderId == AT_MONOLOG_TEXT_CHILD && n->code == CTL_TEXT_DISPLAYED)
            TextDecoded(item);
        return FrFrameDefProc(msg, w, l);
    }
    case FR_MSG_MEASURE: {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(w);
        FrSize s{0, 0};
        // Until there is text to show, the wanted size is just the 2 by 2 padding.
        if (item && HasShown(item)) {
            const FrRect r{0, 0, std::min(m->offeredWidth, AT_MONOLOG_MAX_WIDTH), m->offeredHeight};
            FrFrameMeasureText(&s, msg->frame, item->shown.Ptr(), item->shown.Count() - 1, &r, 0, -1, 0, nullptr);
        }
        *m->wanted = FrSize{s.width + 2.0f, s.height + 2.0f};
        return 1;
    }
    case FR_MSG_TIMER:
        // The timer is stopped before the fade starts, so that the fade is started once.
        if (w && reinterpret_cast<const FrTimerMessage*>(w)->id == 0) {
            FrFrameKillTimer(msg->frame, 0);
            FrFrameFade(msg->frame, FR_FADE_DESTROY, 1.0f, 0.0f, 1.0f);
        }
        return 0;
    case AT_MONOLOG_FILTER_CHANGED:
        // A bubble still waiting for its text needs nothing here, because decoding reads the
        // current setting itself. The lifetime timer is left as it was.
        if (item && w && HasShown(item) && item->unfiltered.Count()) {
            Refilter(item, reinterpret_cast<const u32*>(w)[0]);
            FrFrameInvalidateContent(item->frame);
        }
        return 1;
    default:
        return AtBaseDefProc(msg, w, l);
    }
}
