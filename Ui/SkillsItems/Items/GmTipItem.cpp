/*
 * Shows item tooltips as child text lines, with texts drawn from the GmItemArt operations. The
 * exported procedures differ only in the kind they hand to TipProc. On attach the owner's
 * parameter becomes a heap record kept in the frame's instance slot, then the lines are made and
 * filled, and kinds other than the material one subscribe to GM_TIP_ITEM_CHANGED to be refilled
 * later. Measuring and layout walk the same lines in separate code, so a change of spacing has to
 * be made in both. The record lives until detach.
 */
#include "Ui/SkillsItems/Items/GmTipItem.h"

#include <algorithm>

#include "Base/rtl/Assert.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrMargins.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrText.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/UiCtlTip.h"
#include "Ui/SkillsItems/Items/GmItemArt.h"

namespace {

enum TipKind : u32 { kTipItem, kTipPvp, kTipUpgrade, kTipQuantity, kTipPair, kTipBundle, kTipMaterial };

constexpr u32 kLineStyle = 0x300;
constexpr u32 kLinePlace = 0x114;  // MarginsPlace: against the edge, consuming its height
constexpr u32 kCutSide = 0x10;
constexpr u32 kPvpItems = 340, kMaterials = 41;

// One record per tooltip frame. The values are copied out of the owner's block, so later refills
// do not read the block again. Fields a kind does not use stay 0, such as flags for a material.
struct ItemTip {
    FrHandle frame;
    TipKind kind;
    u32 item;    // or the table index
    u32 second;  // the other item, the quantity or the bundle size
    u32 flags;
};

// Null when the message has no instance slot or the slot is empty, which is why the resize,
// measure and change handlers test the result.
ItemTip* TipOf(const FrMessage* msg) {
    return msg->instance ? static_cast<ItemTip*>(*msg->instance) : nullptr;
}

FrHandle MakeLine(FrHandle tip, u32 id) {
    const FrHandle f = FrFrameCreate(tip, kLineStyle, id, CtlTextMlProc, 0, nullptr);
    // A result of 0 only says there is no line to style. Whether the tip itself survived is a
    // separate question, which MakePair asks.
    if (!FrFrameIsValid(f))
        return 0;
    FrFrameSetMouseMask(f, 0, 0xFFFFFFFFu);
    return f;
}

// Server name data may compose to an empty text, which the decoder refuses:
// it counts as missing.
const TextWord* OrNone(const TextWord* text) {
    return text && text[0] ? text : TextEncodeId(GM_TIP_TEXT_NONE);
}

void SetLine(FrHandle tip, u32 id, const TextWord* text) {
    if (const FrHandle f = FrFrameGetChild(tip, id))
        FrFrameSend(f, CTLTEXTML_MSG_SET_TEXT, reinterpret_cast<FrParam>(text), 0);
}

// Only the plain item tooltip of an owner-styled tip asks whose item it is.
u32 OwnerValue(const ItemTip* t) {
    // 0 stands for "no owner value": another kind, no owner style, an item in no inventory, an
    // inventory without an agent, or an agent that is no character. Each lookup feeds the next, so
    // their order is fixed.
    if (t->kind != kTipItem || !FrFrameTestStyle(t->frame, GM_TIP_ITEM_OWNER_STYLE))
        return 0;
    const GmItemArtOps& a = GmItemArt();
    const u32 inventory = a.itemOwnerInventory(t->item);
    if (!inventory)
        return 0;
    const u32 agent = a.inventoryAgent(inventory);
    return agent && a.isCharacter(agent) ? a.characterValue(agent) : 0;
}

// Writes one title and description pair. Both pointers start null, so a text the lookup leaves
// unset ends up as GM_TIP_TEXT_NONE through OrNone. For the competitive and upgrade kinds, item is
// a table index and not an item id.
void FillItem(const ItemTip* t, u32 item, u32 quantity, u32 title, u32 description) {
    const GmItemArtOps& a = GmItemArt();
    const TextWord* name = nullptr;
    const TextWord* detail = nullptr;
    switch (t->kind) {
    case kTipPvp: a.pvpItemTexts(item, t->flags, &name, &detail); break;
    case kTipUpgrade: a.upgradeTexts(item, t->flags, &name, &detail); break;
    default: a.itemTexts(item, t->flags, quantity, OwnerValue(t), &name, &detail); break;
    }
    SetLine(t->frame, title, OrNone(name));
    SetLine(t->frame, description, OrNone(detail));
}

void FillBundle(const ItemTip* t) {
    const GmItemArtOps& a = GmItemArt();
    // Whole bundles only: 25 items in bundles of 10 give n = 2, while 7 give n = 0 and choose the
    // "no bundle" text, which names just the bundle size. The divisor is the one FromBlock asserts
    // to be non-zero.
    const u32 n = a.itemQuantity(t->item) / t->second;
    const TextWord* name = OrNone(a.itemName(t->item, t->flags));
    const TextWord* line =
        n > 0 ? TextEncodeIdArgs(GM_TIP_TEXT_BUNDLES, {TextArgCoded(10, name), TextArgNum(1, n), TextArgNum(2, t->second)})
              : TextEncodeIdArgs(GM_TIP_TEXT_NO_BUNDLE, {TextArgCoded(10, name), TextArgNum(1, t->second)});
    SetLine(t->frame, GM_TIP_LINE_BUNDLE, line);
}

void FillMaterial(const ItemTip* t) {
    TextId name = 0;
    u32 flags = 0;
    GmItemArt().material(t->item, &name, &flags);
    SetLine(t->frame, GM_TIP_LINE_TITLE, TextEncodeId(name));
    SetLine(t->frame, GM_TIP_LINE_DESCRIPTION,
            TextEncodeId((flags & 1) ? GM_TIP_TEXT_MATERIAL_RARE : GM_TIP_TEXT_MATERIAL));
}

// Fills the first pair, both on attach and after a change. Only the quantity kind passes its
// second value on as a quantity; for a pair or a bundle that value means something else, so they
// pass 0.
void FillFirst(const ItemTip* t) {
    switch (t->kind) {
    case kTipMaterial: FillMaterial(t); return;
    case kTipQuantity: FillItem(t, t->item, t->second, GM_TIP_LINE_TITLE, GM_TIP_LINE_DESCRIPTION); return;
    default: FillItem(t, t->item, 0, GM_TIP_LINE_TITLE, GM_TIP_LINE_DESCRIPTION); return;
    }
}

// The result tells whether the tip frame still exists, not whether both lines were made. On false
// the caller must stop, since detaching the tip deletes its record. The title is the only line
// given its own font.
bool MakePair(FrHandle tip, u32 title, u32 description) {
    const FrHandle t = MakeLine(tip, title);
    if (!FrFrameIsValid(tip))
        return false;
    if (t)
        FrFrameSetFont(t, GM_TIP_ITEM_TITLE_FONT);
    MakeLine(tip, description);
    return FrFrameIsValid(tip) != 0;
}

ItemTip* FromBlock(const FrMessage* msg, TipKind kind, FrParam param) {
    auto* t = new ItemTip{msg->frame, kind, 0, 0, 0};
    // For a material the parameter is the index itself and must not be read as a pointer; index 0
    // is valid, so this comes before the null check.
    if (kind == kTipMaterial) {
        ASSERT_MSG(param < kMaterials, "material tooltip: index out of range");
        t->item = u32(param);
        return t;
    }
    ASSERT_MSG(param, "item tooltip: no parameter block");
    const auto* w = reinterpret_cast<const u32*>(param);
    t->item = w[0];
    // The two-word blocks hold item and flags. The three-word ones put the second value in
    // between, so the flags move from w[1] to w[2].
    if (kind == kTipItem || kind == kTipPvp || kind == kTipUpgrade) {
        t->flags = w[1];
    } else {
        t->second = w[1];
        t->flags = w[2];
    }
    ASSERT_MSG(kind != kTipBundle || t->second, "item tooltip: bundle of 0");
    ASSERT_MSG(kind != kTipPvp || t->item < kPvpItems, "item tooltip: competitive item out of range");
    return t;
}

void Attach(const FrMessage* msg, TipKind kind, FrParam param) {
    // The record goes into the slot before any line is made, so that a detach during their
    // creation finds it and frees it.
    ItemTip* t = FromBlock(msg, kind, param);
    *msg->instance = t;
    const FrHandle f = msg->frame;
    if (!MakePair(f, GM_TIP_LINE_TITLE, GM_TIP_LINE_DESCRIPTION))
        return;
    FillFirst(t);
    if (kind == kTipPair) {
        if (!MakePair(f, GM_TIP_LINE_TITLE_B, GM_TIP_LINE_DESCRIPTION_B))
            return;
        FillItem(t, t->second, 0, GM_TIP_LINE_TITLE_B, GM_TIP_LINE_DESCRIPTION_B);
    } else if (kind == kTipBundle) {
        MakeLine(f, GM_TIP_LINE_BUNDLE);
        if (!FrFrameIsValid(f))
            return;
        FillBundle(t);
    }
    // A material's texts depend only on its table index, so no item change can affect them.
    if (kind != kTipMaterial)
        FrFrameSubscribe(f, GM_TIP_ITEM_CHANGED);
}

void OnItemChanged(const ItemTip* t, FrParam wparam) {
    const auto* id = reinterpret_cast<const u32*>(wparam);
    if (!id || !*id || t->kind == kTipMaterial)
        return;
    // These kinds hold a table index, which could equal the id of an unrelated item; without this
    // test such a change would refill the wrong tip.
    const bool tableRow = t->kind == kTipPvp || t->kind == kTipUpgrade;
    if (tableRow)
        return;
    if (*id == t->item) {
        FillFirst(t);
        if (t->kind == kTipBundle && FrFrameIsValid(t->frame))
            FillBundle(t);
    }
    // Tested apart from the first item rather than as an else: a pair of 7 and 7 has to refill
    // both halves when item 7 changes.
    if (t->kind == kTipPair && *id == t->second && FrFrameIsValid(t->frame))
        FillItem(t, t->second, 0, GM_TIP_LINE_TITLE_B, GM_TIP_LINE_DESCRIPTION_B);
}

// The line measurer behind GmTipLines; its context is the ItemTip. A line that was never made
// measures as 0 by 0.
FrSize MeasureChild(void* context, u32 line, FrSize offered) {
    FrSize out{0, 0};
    if (const FrHandle f = FrFrameGetChild(static_cast<ItemTip*>(context)->frame, line))
        FrFrameMeasure(&out, f, offered);
    return out;
}

void Measure(ItemTip* t, const FrMeasureRecord* m) {
    const GmTipLines lines{MeasureChild, t};
    const FrSize offered{m->offeredWidth, m->offeredHeight};
    switch (t->kind) {
    case kTipPair: *m->wanted = GmTipMeasurePair(lines, offered, FrFrameGetFontHeight(t->frame)); break;
    case kTipBundle: *m->wanted = GmTipMeasureBundle(lines, offered, FrFrameGetFontHeight(t->frame)); break;
    default: *m->wanted = GmTipMeasureTwoLines(lines, GM_TIP_LINE_TITLE, GM_TIP_LINE_DESCRIPTION, offered); break;
    }
}

void PlaceLine(const ItemTip* t, u32 id, FrRect* r) {
    if (const FrHandle f = FrFrameGetChild(t->frame, id))
        MarginsPlace(f, kLinePlace, r, nullptr);
}

// The cut comes whether or not the description has any height.
void PlaceTwo(const ItemTip* t, u32 title, u32 description, FrRect* r) {
    PlaceLine(t, title, r);
    MarginsInsetRect(kCutSide, r, GM_TIP_ITEM_GAP);
    PlaceLine(t, description, r);
}

// Each placed line and each cut shrinks r, so the calls run in reading order. The extra cuts, half
// a font line for a pair and a whole one for a bundle, match the amounts added by GmTipMeasurePair
// and GmTipMeasureBundle.
void Layout(const ItemTip* t, const FrSizeRecord* size) {
    FrRect r{0, 0, size->clientWidth, size->clientHeight};
    PlaceTwo(t, GM_TIP_LINE_TITLE, GM_TIP_LINE_DESCRIPTION, &r);
    if (t->kind == kTipPair) {
        MarginsInsetRect(kCutSide, &r, FrFrameGetFontHeight(t->frame) / 2);
        PlaceTwo(t, GM_TIP_LINE_TITLE_B, GM_TIP_LINE_DESCRIPTION_B, &r);
    } else if (t->kind == kTipBundle) {
        MarginsInsetRect(kCutSide, &r, FrFrameGetFontHeight(t->frame));
        PlaceLine(t, GM_TIP_LINE_BUNDLE, &r);
    }
}

// Shared by the exported procedures. Resize, measure and change messages end here; attach goes to
// the base first, and detach goes to it after the record is freed.
u32 TipProc(TipKind kind, const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY: {
        auto* q = reinterpret_cast<FrClassQuery*>(wparam);
        q->base = UiCtlTipProc;
        q->baseParam = 0;
        return 0;
    }
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    case FR_MSG_ATTACH: {
        const u32 r = CtlPassOn(msg, wparam, lparam);
        // The base has already handled the attach, so the frame is checked before it is built on.
        // wparam points at the parameter, which is either a block address or a material index.
        if (FrFrameIsValid(msg->frame))
            Attach(msg, kind, wparam ? *reinterpret_cast<const FrParam*>(wparam) : 0);
        return r;
    }
    case FR_MSG_DETACH:
        delete TipOf(msg);
        *msg->instance = nullptr;
        break;
    case FR_MSG_RESIZED:
        if (ItemTip* t = TipOf(msg))
            Layout(t, reinterpret_cast<const FrSizeRecord*>(wparam));
        return 0;
    case FR_MSG_MEASURE:
        if (ItemTip* t = TipOf(msg))
            Measure(t, reinterpret_cast<const FrMeasureRecord*>(wparam));
        return 0;
    case GM_TIP_ITEM_CHANGED:
        if (ItemTip* t = TipOf(msg))
            OnItemChanged(t, wparam);
        return 0;
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

}  // namespace

// The title is measured first and the description gets the height that is left. Offered 600 by
// 100, with a title of 120 by 16 and a description of 380 by 40, the width is capped at 400, the
// description is offered 84, and the result is 380 by 61 (16 + 5 + 40).
FrSize GmTipMeasureTwoLines(const GmTipLines& lines, u32 title, u32 description, FrSize offered) {
    const float w = std::min(offered.width, GM_TIP_ITEM_MAX_WIDTH), h = offered.height;
    const FrSize t = lines.measure(lines.context, title, FrSize{w, h});
    const float wt = std::min(std::max(t.width, 0.0f), w);
    const float ht = std::min(t.height, h);
    const FrSize d = lines.measure(lines.context, description, FrSize{w, h - ht});
    float height = ht;
    // A description without height adds no gap, so such a tip is as high as its title.
    if (d.height != 0)
        height = std::min(height + GM_TIP_ITEM_GAP, h);
    height = std::min(height + d.height, h);
    return FrSize{std::min(std::max(wt, d.width), w), height};
}

// Stacks two measured pairs with half a font line between: heights 61 and 61 with a font line of
// 16 give 130. The second pair is offered what the first left, but not less than 0.
FrSize GmTipMeasurePair(const GmTipLines& lines, FrSize offered, float fontLine) {
    const float w = std::min(offered.width, GM_TIP_ITEM_MAX_WIDTH);
    const FrSize a = GmTipMeasureTwoLines(lines, GM_TIP_LINE_TITLE, GM_TIP_LINE_DESCRIPTION, FrSize{w, offered.height});
    const FrSize b = GmTipMeasureTwoLines(lines, GM_TIP_LINE_TITLE_B, GM_TIP_LINE_DESCRIPTION_B,
                                          FrSize{w, std::max(offered.height - a.height, 0.0f)});
    return FrSize{std::max(a.width, b.width), a.height + b.height + fontLine / 2};
}

FrSize GmTipMeasureBundle(const GmTipLines& lines, FrSize offered, float fontLine) {
    const float w = std::min(offered.width, GM_TIP_ITEM_MAX_WIDTH), h = offered.height;
    const FrSize a = GmTipMeasureTwoLines(lines, GM_TIP_LINE_TITLE, GM_TIP_LINE_DESCRIPTION, FrSize{w, h});
    // The blank font line counts as used before the bundle line is measured: with 61 used, a font
    // line of 16 and 100 offered, the bundle line gets 23. The clamp keeps that remainder from
    // going negative.
    const float sofar = std::min(h, a.height + fontLine);
    const FrSize b = lines.measure(lines.context, GM_TIP_LINE_BUNDLE, FrSize{w, h - sofar});
    return FrSize{std::min(std::max(a.width, b.width), w), std::min(h, sofar + b.height)};
}

u32 GmTipItemProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return TipProc(kTipItem, msg, wparam, lparam);
}
u32 GmTipItemPvpProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return TipProc(kTipPvp, msg, wparam, lparam);
}
u32 GmTipItemUpgradeProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return TipProc(kTipUpgrade, msg, wparam, lparam);
}
u32 GmTipItemQuantityProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return TipProc(kTipQuantity, msg, wparam, lparam);
}
u32 GmTipItemPairProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return TipProc(kTipPair, msg, wparam, lparam);
}
u32 GmTipItemBundleProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return TipProc(kTipBundle, msg, wparam, lparam);
}
u32 GmTipItemMaterialProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return TipProc(kTipMaterial, msg, wparam, lparam);
}
