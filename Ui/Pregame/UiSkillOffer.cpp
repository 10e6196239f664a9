/*
 * Runs a modal dialog that shows one skill in its concise and full wording and stores which of
 * them the user picks. On attach it allocates a small record and creates the children with their
 * texts already coded, so a description function installed later does not change an open dialog.
 * Measuring and resizing treat the children as one column with the same gaps. A click on either
 * button writes both preferences, tells the parent and then destroys the frame. Creating, placing
 * and notifying can end with the frame gone, so its validity is tested before it is used again.
 */
#include "Ui/Pregame/UiSkillOffer.h"

#include <algorithm>

#include "App/PrApi.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Mem.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrMargins.h"
#include "Engine/Frame/FrText.h"
#include "Text/ConstTables.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Pregame/UiApi.h"

namespace {

constexpr u32 kButtonStyle = 0x8300, kTextStyle = 0x300;
constexpr u32 kConciseButtonText = 81865, kFullButtonText = 81866, kExplanationText = 81867;
constexpr u32 kConciseExampleText = 81868, kFullExampleText = 81869;

// The program installs the skill windows' description through the game
// view; alone, the record's own text stands in.
const TextWord* StandInDescription(u32 skill, u32 concise) {
    const ConstSkillRecord* record = UiNeighboursInUse()->skillGet(skill);
    // An unknown skill gets the coding of text id 0, the same fallback Example uses for a missing
    // name.
    if (!record)
        return TextEncodeId(0);
    return TextEncodeId(concise ? record->conciseDescription : record->description);
}
UiSkillDescriptionFn s_description = StandInDescription;

// Hangs on the frame's instance pointer from attach until detach frees it.
struct Offer {
    FrHandle frame;
};

// Fills a template text with two coded arguments, the skill's name first and its description
// second. The result is handed to the text child as its creation parameter.
FrParam Example(u32 textId, u32 concise) {
    const ConstSkillRecord* record = UiNeighboursInUse()->skillGet(UI_SKILL_OFFER_SKILL);
    const TextWord* name = TextEncodeId(record ? record->name : 0);
    const TextWord* description = s_description(UI_SKILL_OFFER_SKILL, concise);
    return reinterpret_cast<FrParam>(TextEncodeIdArgs(
        textId, {TextArgCoded(TEXT_ARG_CODED_FIRST, name), TextArgCoded(TEXT_ARG_CODED_FIRST + 1, description)}));
}

void Create(FrHandle f) {
    struct Child {
        u32 id;
        u32 style;
        FrMsgProc proc;
    };
    const Child children[] = {
        {UI_SKILL_OFFER_CONCISE, kButtonStyle, UiCtlBtnProc},
        {UI_SKILL_OFFER_FULL, kButtonStyle, UiCtlBtnProc},
        {UI_SKILL_OFFER_TEXT, kTextStyle, CtlTextMlProc},
        {UI_SKILL_OFFER_CONCISE_EXAMPLE, kTextStyle, CtlTextMlProc},
        {UI_SKILL_OFFER_FULL_EXAMPLE, kTextStyle, CtlTextMlProc},
    };
    for (const Child& c : children) {
        FrParam text = 0;
        switch (c.id) {
        case UI_SKILL_OFFER_CONCISE: text = reinterpret_cast<FrParam>(TextEncodeId(kConciseButtonText)); break;
        case UI_SKILL_OFFER_FULL: text = reinterpret_cast<FrParam>(TextEncodeId(kFullButtonText)); break;
        case UI_SKILL_OFFER_TEXT: text = reinterpret_cast<FrParam>(TextEncodeId(kExplanationText)); break;
        case UI_SKILL_OFFER_CONCISE_EXAMPLE: text = Example(kConciseExampleText, 1); break;
        // The full example is the only id of the table left for this branch; a new child needs its
        // own case or it would show this text.
        default: text = Example(kFullExampleText, 0); break;
        }
        FrFrameCreate(f, c.style, c.id, c.proc, text, nullptr);
        // The frame can be destroyed while a child is being created, and then no further child may
        // be added to it.
        if (!FrFrameIsValid(f))
            return;
    }
}

void Choose(FrHandle f, u32 button) {
    // Both flags are written before the parent hears of the choice, so a parent that reads them in
    // its handler sees the new values.
    PrSetFlag(UI_SKILL_OFFER_PREF_CONCISE, button == UI_SKILL_OFFER_CONCISE ? 1 : 0);
    PrSetFlag(UI_SKILL_OFFER_PREF_OFFER, 0);
    // The parent gets code 6 for concise and 7 for full. It may destroy the dialog in response,
    // hence the test before destroying it here.
    FrFrameNotifyParent(f, button == UI_SKILL_OFFER_CONCISE ? 6 : 7, 0, 0);
    if (FrFrameIsValid(f))
        FrFrameDestroy(f);
}

void Place(FrHandle f, const FrSizeRecord* size) {
    const float line = FrFrameGetFontHeight(f);
    FrRect rect{0, 0, size->clientWidth, size->clientHeight};
    constexpr u32 kFull = MARGINS_BOTTOM | MARGINS_FILL_WIDTH | MARGINS_CONSUME_HEIGHT;
    constexpr u32 kCentred = MARGINS_BOTTOM | MARGINS_CENTER | MARGINS_CONSUME_HEIGHT;
    // Children are placed in the order of this table, each taking its height off the shared rect
    // before the gap is taken, in font lines. The gaps add up to 2 + 1 + 2 + 1 = 6 lines, the
    // figure Measure uses, so a change here has to be made there too.
    const struct {
        u32 id, flags;
        float gapAfter;
    } steps[] = {
        {UI_SKILL_OFFER_TEXT, kFull, 2},        {UI_SKILL_OFFER_FULL_EXAMPLE, kFull, 1},
        {UI_SKILL_OFFER_FULL, kCentred, 2},     {UI_SKILL_OFFER_CONCISE_EXAMPLE, kFull, 1},
        {UI_SKILL_OFFER_CONCISE, kCentred, 0},
    };
    for (const auto& s : steps) {
        // A missing child is passed over, but its gap is still taken from the rect.
        if (const FrHandle child = FrFrameGetChild(f, s.id))
            MarginsPlace(child, s.flags, &rect, nullptr);
        if (!FrFrameIsValid(f))
            return;
        if (s.gapAfter > 0)
            MarginsInsetRect(MARGINS_BOTTOM, &rect, s.gapAfter * line);
    }
}

FrSize MeasureChild(FrHandle f, u32 id, float width) {
    FrSize out{0, 0};
    if (const FrHandle child = FrFrameGetChild(f, id))
        FrFrameMeasure(&out, child, FrSize{width, 0});
    return out;
}

void Measure(FrHandle f, const FrMeasureRecord* m) {
    // The buttons come first because the width offered to the texts depends on them. Buttons 120
    // and 180 wide give the texts the minimum of 400, while one 450 wide gives them 450.
    const FrSize concise = MeasureChild(f, UI_SKILL_OFFER_CONCISE, 0);
    const FrSize full = MeasureChild(f, UI_SKILL_OFFER_FULL, 0);
    const float buttons = std::max(concise.width, full.width);
    const float width = std::max(buttons, UI_SKILL_OFFER_MIN_TEXT_WIDTH);
    const FrSize text = MeasureChild(f, UI_SKILL_OFFER_TEXT, width);
    const FrSize conciseExample = MeasureChild(f, UI_SKILL_OFFER_CONCISE_EXAMPLE, width);
    const FrSize fullExample = MeasureChild(f, UI_SKILL_OFFER_FULL_EXAMPLE, width);
    if (!m->wanted)
        return;
    // The width reported is that of the widest child, not the width offered: if no text needs more
    // than 350 and the buttons need 180, the result is 350. With a font height of 16 the gaps add
    // 96 to the height.
    m->wanted->width = std::max({buttons, conciseExample.width, fullExample.width, text.width});
    m->wanted->height = 6 * FrFrameGetFontHeight(f) + concise.height + full.height + text.height +
                        conciseExample.height + fullExample.height;
}

}  // namespace

void UiSkillOfferSetDescription(UiSkillDescriptionFn fn) {
    s_description = fn ? fn : StandInDescription;
}

UiSkillDescriptionFn UiSkillOfferDescriptionInUse() {
    return s_description;
}

u32 ActDlgConciseSkillTextOfferProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle f = msg->frame;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
        *reinterpret_cast<FrClassQuery*>(wparam)->style |= FR_STYLE_MODAL | FR_STYLE_WINDOW;
        return 0;
    case FR_MSG_ATTACH: {
        ASSERT_MSG(!*msg->instance, "concise skill text offer attached twice");
        auto* offer = static_cast<Offer*>(MEMALLOC(sizeof(Offer), 0));
        // The record is stored before the children are created, so a detach during Create finds it
        // and frees it.
        offer->frame = f;
        *msg->instance = offer;
        Create(f);
        return 0;
    }
    // Pushes the dialog procedure onto the frame, then lets the message go on to the default
    // handling.
    case FR_MSG_CREATED:
        FrFramePushProc(f, UiCtlDlgProc, 0);
        break;
    case FR_MSG_DETACH:
        if (msg->instance && *msg->instance) {
            MemFree(*msg->instance);
            *msg->instance = nullptr;
        }
        return 0;
    case FR_MSG_CHILD_NOTIFY: {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        if (n && n->code == CTL_BTN_CLICKED &&
            (n->senderId == UI_SKILL_OFFER_CONCISE || n->senderId == UI_SKILL_OFFER_FULL)) {
            // The frame is normally gone after this call, so the message ends here without the
            // default procedure.
            Choose(f, n->senderId);
            return 0;
        }
        break;
    }
    case FR_MSG_RESIZED:
        if (wparam)
            Place(f, reinterpret_cast<const FrSizeRecord*>(wparam));
        break;
    case FR_MSG_MEASURE:
        if (wparam) {
            Measure(f, reinterpret_cast<const FrMeasureRecord*>(wparam));
            return 0;
        }
        break;
    default:
        break;
    }
    // A handler above may have ended the frame, and the default procedure must not run on a dead
    // one.
    if (f && !FrFrameIsValid(f))
        return 0;
    return FrFrameDefProc(msg, wparam, lparam);
}
