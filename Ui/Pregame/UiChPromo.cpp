// The store promotion of the selection screen: a headline, a body line, a
// picture and a button, chosen by the promotion flags of the login server's
// reply. Any click on it goes to the screen, which opens the store page.
#include <algorithm>
#include <iterator>

#include "Base/os/File.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrMargins.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrText.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlText.h"
#include "Ui/Pregame/UiChParts.h"

namespace {

// Marks a panel that has had no flags message yet. It differs from 0, which is a real answer and
// selects the fallback offer.
constexpr u32 kNoFlags = 0xFFFFFFFF;
constexpr u32 kOfferHeadline = 33141;
constexpr u32 kButtonText = 60;
constexpr u32 kPictureLayer = 7;
constexpr u32 kWhite = 0xFFFFFFFF;

enum : u32 {
    kBig = 0x4,
    // The bits whose rows stand between 0x4 and 0x100 in both tables below; any of them wins over
    // 0x100, which the layout relies on.
    kFirstWide = 0x20 | 0x8 | 0x40 | 0x40000 | 0x80 | 0x80000,
    kWideMeasured = kFirstWide | 0x100 | 0x200 | 0x20000,
};

// One promotion's pair of texts. A row matches when the flags share at least one bit with it, not
// only when they contain all of its bits.
struct TextRow {
    u32 bits;
    u32 first, second;
    bool headlineFirst;  // else the body takes the first text
};
// Row order is the priority, not bit value: flags 0x28 hold both 0x20 and 0x8 and take the 0x20
// row, so the headline is 90032.
constexpr TextRow kTextRows[] = {
    {0x4, 78771, 78769, true},      {0x20, 90032, 1, true},        {0x8, 88095, 1, true},
    {0x40, 92292, 1, true},         {0x40000, 97696, 1, true},     {0x80, 92301, 1, true},
    {0x80000, 97847, 1, true},      {0x100, 92305, 1, true},       {0x200, 93070, 1, true},
    {0x800, 88094, 94065, false},   {0x1000, 88094, 1, false},     {0x2000, 88094, 88093, false},
    {0x4000 | 0x8000 | 0x10000, 94706, 94707, false},              {0x20000, 96311, 1, true},
};

enum Region : u32 { kWide, kMargin6, kMargin48, kRegionBig };
struct PictureRow {
    u32 bit;
    u32 file;
    Region region;
};
// The bits follow the same order as in kTextRows, so that text and picture come from the same
// promotion when several bits are set; a new bit needs the same rank in both. 0x4000, 0x8000 and
// 0x10000 share one text row but have a picture each.
constexpr PictureRow kPictureRows[] = {
    {0x4, 347724, kRegionBig},  {0x20, 357496, kWide},      {0x8, 350610, kWide},       {0x40, 361131, kWide},
    {0x40000, 373559, kWide},   {0x80, 368342, kWide},      {0x80000, 375814, kWide},   {0x100, 353692, kWide},
    {0x200, 365006, kWide},     {0x800, 369091, kMargin6},  {0x1000, 354845, kMargin6}, {0x2000, 350610, kMargin48},
    {0x4000, 369579, kWide},    {0x8000, 369577, kWide},    {0x10000, 369573, kWide},   {0x20000, 371690, kWide},
};
constexpr u32 kOfferFile = 344384, kOfferMargin = 20;

// Cuts m texels off the left and right of a 256 texel texture and keeps the full height: m = 20
// gives x 20 and width 216. m must stay below 128, or the unsigned width reaches 0 and then wraps.
UiChPromoPicture Margin(u32 file, u32 m) {
    return {file, m, 0, 256 - 2 * m, 256, 256};
}

// Everything shown derives from m_flags. Attaching creates the children; the flags message then
// stores the word, replaces the texts, and asks for new content and a new layout. Until that
// message arrives the panel paints nothing, measures as zero and leaves its children unplaced.
// Clicks on the panel and on its button both reach the parent as code 6, so the parent needs no
// knowledge of which was hit.
class Promo : public UiCtlBase {
public:
    void OnAttach(FrParam) override {
        const FrHandle f = Frame();
        // This headline stays if the first flags match no text row, since OnFlags then sends no
        // texts; the body likewise keeps its null text.
        Line(UI_CHPROMO_HEADLINE, 9, TextEncodeId(kOfferHeadline));
        Line(UI_CHPROMO_BODY, 7, nullptr);
        if (const FrHandle b = FrFrameCreate(f, 0x88100, UI_CHPROMO_BUTTON, UiCtlBtnProc,
                                             reinterpret_cast<FrParam>(TextEncodeId(kButtonText)), nullptr))
            FrFramePushProc(b, UiCtlBtnProc, 2);
        FrFrameSetMouseMask(f, FR_MOUSE_LEFT, 0);
    }

    void OnPaintRequest(FrParam wparam) override {
        const auto* p = reinterpret_cast<const FrPaintRecord*>(wparam);
        if (m_flags == kNoFlags || !(p->dirty & 1))
            return;
        UiChPromoPicture pic;
        UiChPromoPictureFor(m_flags, &pic);
        char16_t name[FILE_NAME_CHARS];
        FileIdToName(pic.file, name);
        // The texture is square, so one size serves both dimensions. The second texel pair is the
        // region's width and height, not its far corner.
        FrFrameAddTexturedQuad(Frame(), p->frame, name, pic.textureSize, pic.textureSize, FrTexelPoint{pic.x, pic.y},
                               FrTexelPoint{pic.width, pic.height}, 7, 0, kPictureLayer, nullptr);
    }

    void OnMouseDown(FrParam wparam) override {
        const auto* m = reinterpret_cast<const FrMouseMsg*>(wparam);
        if (m && m->button == 0)
            FrFrameNotifyParent(Frame(), 6, 0, 0);
    }

    void OnChildNotify(FrParam wparam) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        // The button's click arrives as a notification, not through OnMouseDown, and is passed up
        // with the same code.
        if (n->senderId == UI_CHPROMO_BUTTON && n->code == CTL_BTN_CLICKED)
            FrFrameNotifyParent(Frame(), 6, 0, 0);
    }

    void OnResized(FrParam wparam) override {
        if (m_flags == kNoFlags)
            return;
        const auto* r = reinterpret_cast<const FrSizeRecord*>(wparam);
        const FrHandle f = Frame();
        const float gap = FrFrameGetFontHeight(f) / 2;
        // One rectangle is narrowed step by step, so the order of insets and placements decides
        // where each child goes. The button is placed before the gap is taken off the bottom; the
        // two lines are placed after it.
        FrRect rect{0, 0, r->clientWidth, r->clientHeight};
        MarginsInsetRect(MARGINS_TOP | MARGINS_BOTTOM, &rect, 15);
        if (m_flags & kBig) {
            MarginsInsetRect(MARGINS_LEFT, &rect, 20);
            MarginsInsetRect(MARGINS_RIGHT, &rect, 15);
            // Keeps the children out of the upper part of the big picture: at 263 by 392 the
            // insets so far leave 228 by 252.
            MarginsInsetRect(MARGINS_TOP, &rect, 110);
            MarginsPlace(FrFrameGetChild(f, UI_CHPROMO_BUTTON), 259, &rect, nullptr);
            MarginsInsetRect(MARGINS_BOTTOM, &rect, gap);
            MarginsPlace(FrFrameGetChild(f, UI_CHPROMO_HEADLINE), 274, &rect, nullptr);
            MarginsPlace(FrFrameGetChild(f, UI_CHPROMO_BODY), 274, &rect, nullptr);
            return;
        }
        MarginsInsetRect(MARGINS_LEFT, &rect, 15);
        // The extra inset applies only when the 0x100 row is the one chosen: 0x100 alone gets it,
        // 0x120 does not, because 0x20 ranks first. The big case has already returned.
        if ((m_flags & 0x100) && !(m_flags & kFirstWide))
            MarginsInsetRect(MARGINS_TOP, &rect, 15);
        MarginsPlace(FrFrameGetChild(f, UI_CHPROMO_BUTTON), 259, &rect, nullptr);
        MarginsInsetRect(MARGINS_BOTTOM, &rect, gap);
        MarginsPlace(FrFrameGetChild(f, UI_CHPROMO_BODY), 259, &rect, nullptr);
        MarginsPlace(FrFrameGetChild(f, UI_CHPROMO_HEADLINE), 259, &rect, nullptr);
    }

    void OnMeasure(FrParam wparam) override {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        if (m && m->wanted)
            *m->wanted = m_flags == kNoFlags ? FrSize{0, 0} : UiChPromoMeasure(m_flags);
    }

private:
    void Line(u32 id, u32 font, const TextWord* text) {
        const FrHandle c = FrFrameCreate(Frame(), 0x1300, id, UiCtlTextProc, reinterpret_cast<FrParam>(text), nullptr);
        if (!c || !FrFrameIsValid(c))
            return;
        FrFrameSetFont(c, font);
        FrFrameSend(c, CTL_TEXT_MSG_SET_FLAGS, 8, 0);
        const u32 white = kWhite;
        FrFrameSend(c, CTL_TEXT_MSG_SET_COLOUR, reinterpret_cast<FrParam>(&white), 0);
    }
    void SetText(u32 id, u32 text) {
        if (const FrHandle c = FrFrameGetChild(Frame(), id))
            FrFrameSend(c, CTL_TEXT_MSG_SET_TEXT, reinterpret_cast<FrParam>(TextEncodeId(text)), 0);
    }

    u32 OnFlags(FrParam flags) {
        m_flags = u32(flags);
        UiChPromoTexts texts{};
        // Flags without a matching row leave the current texts in place.
        if (UiChPromoTextsFor(m_flags, &texts)) {
            SetText(UI_CHPROMO_HEADLINE, texts.headline);
            SetText(UI_CHPROMO_BODY, texts.body);
        }
        // The picture and the child positions both depend on the flags, so content and layout are
        // each requested anew.
        FrFrameInvalidateContent(Frame());
        FrFrameQueueLayout(Frame());
        return 0;
    }

    u32 m_flags = kNoFlags;

public:
    static constexpr UiCtlMsgEntry<Promo> kMessages[] = {
        UiCtlAnswer(UI_CHPROMO_MSG_FLAGS, &Promo::OnFlags),
    };
};

}  // namespace

u32 UiChPromoProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<Promo>(msg, wparam, lparam);
}

// Flags 0x2000 show the swap: the row holds 88094 then 88093 with headlineFirst false, so the
// headline is 88093 and the body 88094. Without a match both ids are 0 and the result is false.
bool UiChPromoTextsFor(u32 flags, UiChPromoTexts* out) {
    for (const TextRow& row : kTextRows) {
        if (!(flags & row.bits))
            continue;
        *out = row.headlineFirst ? UiChPromoTexts{row.first, row.second} : UiChPromoTexts{row.second, row.first};
        return true;
    }
    *out = UiChPromoTexts{0, 0};
    return false;
}

void UiChPromoPictureFor(u32 flags, UiChPromoPicture* out) {
    for (const PictureRow& row : kPictureRows) {
        if (!(flags & row.bit))
            continue;
        // Each region returns at once, so the fallback after the loop is reached only when no bit
        // matched. The big region ends exactly at the texture's edge, 249 + 263 = 512; flags
        // 0x2000 give x 48 and width 160.
        switch (row.region) {
        case kRegionBig: *out = {row.file, 249, 0, 263, 392, 512}; return;
        case kWide: *out = {row.file, 6, 0, 244, 256, 256}; return;
        case kMargin6: *out = Margin(row.file, 6); return;
        case kMargin48: *out = Margin(row.file, 48); return;
        }
    }
    *out = Margin(kOfferFile, kOfferMargin);
}

FrSize UiChPromoMeasure(u32 flags) {
    // Tested first because 0x4 also heads both tables; the size equals the texel region of the big
    // picture.
    if (flags & kBig)
        return FrSize{263, 392};
    if (flags & kWideMeasured)
        return FrSize{244, 256};
    // 216 by 256, the region of the fallback picture, so flags of 0 measure exactly what is
    // painted.
    return FrSize{256 - 2 * kOfferMargin, 256};
}
