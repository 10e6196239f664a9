// What both trader pages share: the category rule, the calls they make
// and their item entries.
#include "Ui/StoreVendorTemplates/Vendor/VnTrade.h"

#include "Client/Char/ChCliPlayer.h"
#include "Client/Char/ChCliQuery.h"
#include "Client/Char/ChCliRequest.h"
#include "Client/Item/ItCliApi.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrMouse.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/UiCtlText.h"
#include "Ui/SkillsItems/Items/GmGold.h"
#include "Ui/SkillsItems/Items/GmTipItem.h"
#include "Ui/StoreVendorTemplates/Vendor/VnItem.h"
#include "Ui/StoreVendorTemplates/Vendor/VnMerchant.h"

namespace {

// What the real calls answer for an item the client lacks or can't read. Fed to VnTradeEligible,
// no type matches no category, 14 fails category 10 and 46 fails category 257, so an unknown item
// is refused there.
constexpr u32 kVnTradeNoType = 0xFFFFFFFFu;
constexpr u32 kVnTradeNoMod590 = 14, kVnTradeNoMod603 = 46, kVnTradeNoProfession = 11;

// Modifiers need the item's name data; an item without it has none.
bool VnTradeNamed(u32 item) {
    u32 key = 0;
    return ItCliItemExists(item) && ItCliGetNameKey(item, &key) != 0;
}

// Filled by position, so the order here must follow the fields of VnTradeOps. Each item reader
// checks that the item exists before it touches the record, and otherwise answers the absent
// value.
const VnTradeOps kVnTradeReal = {
    [](u32 kind, u32 priceCheck, u32 countGiven, const u32* given, u32 countTaken, const u32* taken) {
        // The request takes two arguments more than the quote operation; both go out as 0.
        ChCliRequest80(kind, priceCheck, 0, countGiven, given, 0, countTaken, taken);
    },
    ChCliRequest79,
    [](u32 item) { return ItCliItemExists(item) ? u32(ItCliGetItem(item)->itemType) : kVnTradeNoType; },
    [](u32 item) { return ItCliItemExists(item) ? ItCliGetItem(item)->itemFlags : 0u; },
    [](u32 item) {
        // The call also writes a first value, which is dropped; only the returned one is used.
        u32 first = 0;
        return VnTradeNamed(item) ? ItCliGetItemModifier590(item, &first) : kVnTradeNoMod590;
    },
    [](u32 item) { return VnTradeNamed(item) ? ItCliGetItemModifier(item, ITCLI_MOD_UPGRADE_GROUP) : kVnTradeNoMod603; },
    [](u32 item) { return ItCliItemExists(item) ? ItCliGetItemProfession(item) : kVnTradeNoProfession; },
    [] { return ChCliGetPrimaryProfession(ChCliGetPlayerAgentId()); },
};
// Holds a borrowed pointer: a table handed to VnTradeSetOps must stay alive until another one, or
// null, replaces it.
const VnTradeOps* s_vnTradeOps = &kVnTradeReal;

// Indexed by child id minus VN_TBUY_PROFESSION_FIRST. The order isn't numeric at the end: child 11
// gives 10, child 12 gives 9 and child 13 gives 0.
constexpr u32 kVnTradeProfessions[11] = {1, 2, 3, 4, 5, 6, 7, 8, 10, 9, 0};

}  // namespace

void VnTradeSetOps(const VnTradeOps* ops) { s_vnTradeOps = ops ? ops : &kVnTradeReal; }
const VnTradeOps& VnTradeUse() { return *s_vnTradeOps; }

// A pure rule on values already read, so it needs no item. The modifier arrives unsigned but is
// compared as signed: 0xFFFFFFFF counts as -1 and passes the test of category 10.
bool VnTradeEligible(u32 category, u32 type, u32 flags, u32 mod590, u32 mod603) {
    const i32 v = i32(mod590);
    switch (category) {
    // Of the modifier values, 0, 1 and 14 are refused; 2 or a negative one passes. As 14 also
    // stands for an absent modifier, an item without it is refused.
    case 10: return type == 10 && !(flags & 0x100) && (v < 0 || (v > 1 && v != 14));
    case 11: return type == 11 && !(flags & 0x100) && (flags & 0x20);
    case 14: return type == 14;
    case 31: return type == 31;
    case 257: return type == 8 && mod603 == 0 && !(flags & 0x800000);
    // Categories 11 and 258 both take type 11 and are split by flag 0x20: set leads to 11, clear
    // to 258, so no item fits both.
    case 258: return type == 11 && !(flags & (0x100 | 0x20 | 0x20000));
    default: return false;
    }
}

u32 VnTradeButtonProfession(u32 childId) {
    // Both bounds are tested so that the index stays within 0 to 10; any other child id answers
    // 11, no profession.
    return childId >= VN_TBUY_PROFESSION_FIRST && childId <= VN_TBUY_PROFESSION_LAST
               ? kVnTradeProfessions[childId - VN_TBUY_PROFESSION_FIRST]
               : kVnTradeNoProfession;
}

namespace {

constexpr TextId kVnSellGoldLabel = 1062, kVnSellGoldUnknown = 1063, kVnSellUnits = 1044;
constexpr TextId kVnBuyGoldLabel = 1053, kVnBuyGoldUnknown = 1054;
constexpr u32 kVnTradeGrey = 0xFFA0A0A0u, kVnTradeShort = 0xFFFC423Bu, kVnTradeNormal = 0xFFFFEAB8u;

bool VnTradeIsDetail(FrHandle f) { return FrFrameTestStyle(f, VN_ITEM_DETAIL) != 0; }

void VnTradeColour(FrHandle text, u32 colour) {
    // The colour travels as the address of this function's own parameter, which lives only until
    // the call returns.
    if (text && FrFrameIsValid(text))
        FrFrameSend(text, CTL_TEXT_MSG_SET_COLOUR, reinterpret_cast<FrParam>(&colour), 0);
}

// Message 71 of both entries. What the pages enable and disable is shown
// and hidden here: a disabled frame would still be drawn.
void VnTradeShowPrice(FrHandle f, u32 price) {
    // The amount is set in both forms, but only list entries go on to switch children. A price of
    // 0 means unknown: it hides the gold and shows the text, while 150 does the reverse.
    const FrHandle gold = FrFrameGetChild(f, VN_TRADE_ENTRY_GOLD);
    if (gold)
        FrFrameSend(gold, GM_GOLD_MSG_SET_AMOUNT, price, 0);
    if (!FrFrameIsValid(f) || VnTradeIsDetail(f))
        return;
    if (const FrHandle g = FrFrameGetChild(f, VN_TRADE_ENTRY_GOLD))
        FrFrameShow(g, price != 0);
    if (const FrHandle unknown = FrFrameGetChild(f, VN_TRADE_ENTRY_GOLD_UNKNOWN))
        FrFrameShow(unknown, price == 0);
}

// The list form's gold label and the text while no price is known.
void VnTradeListChildren(FrHandle f, TextId label, TextId unknown) {
    // Hidden until VnTradeShowPrice brings a price other than 0.
    if (const FrHandle gold = FrFrameGetChild(f, VN_TRADE_ENTRY_GOLD))
        FrFrameShow(gold, 0);
    if (!FrFrameIsValid(f))
        return;
    VnTradeColour(FrFrameCreate(f, 0, VN_TRADE_ENTRY_GOLD_LABEL, UiCtlTextProc,
                                reinterpret_cast<FrParam>(TextEncodeId(label)), u"TxtGoldLabel"),
                  kVnTradeGrey);
    if (!FrFrameIsValid(f))
        return;
    FrFrameCreate(f, 0, VN_TRADE_ENTRY_GOLD_UNKNOWN, UiCtlTextProc, reinterpret_cast<FrParam>(TextEncodeId(unknown)),
                  u"TxtGoldUnknown");
}

// A sell entry counts in trade units instead of single items, so its text, colour and tooltip all
// depend on the unit.
class VnTradeSellEntry : public VnItemObject {
public:
    void Refresh(bool whole) override {
        VnItemObject::Refresh(whole);
        if (!FrFrameIsValid(frame))
            return;
        // The detail style wins over stackability. With no item the flags are 0, so an empty list
        // entry gets the non-stackable form.
        const bool detail = VnTradeIsDetail(frame);
        const u32 flags = item ? VnMerchantUse().recordFlags(item) : 0;
        FrFrameApplyForm(frame, detail                           ? u"VnTradeSell-Item-Detail"
                                : flags & VN_MERCHANT_STACKABLE ? u"VnTradeSell-Item"
                                                                 : u"VnTradeSell-Item-NonStackable");
        const FrHandle text = FrFrameIsValid(frame) ? FrFrameGetChild(frame, VN_TRADE_ENTRY_QUANTITY) : 0;
        if (!text || !item)
            return;
        const u32 stack = VnMerchantUse().quantity(item);
        // Whole units only: a stack of 25 with a unit of 10 shows 2. A stack of 7 shows 0 in the
        // short colour, as it can't fill one unit. With a unit of 1, a single item hides the text
        // and a stack of 5 shows 5.
        const u32 units = stack / unit;
        FrFrameShow(text, unit > 1 || units > 1);
        if (!FrFrameIsValid(text))
            return;
        CtlTextSetText(text, TextEncodeIdArgs(kVnSellUnits, {TextArgNum(1, units)}));
        VnTradeColour(text, stack < unit ? kVnTradeShort : kVnTradeNormal);
    }

    void SetTooltip() override {
        if (!item)
            return;
        // The bundle tip carries the unit as well, so it is used only when a unit is more than one
        // item.
        if (unit < 2) {
            const GmTipItemBlock b{item, GM_TIP_ITEM_FLAGS};
            FrFrameSetTip(frame, 0, GmTipItemProc, &b, sizeof b);
        } else {
            const GmTipItemBundleBlock b{item, unit, GM_TIP_ITEM_FLAGS};
            FrFrameSetTip(frame, 0, GmTipItemBundleProc, &b, sizeof b);
        }
    }

    u32 unit = 1;  // never 0
};

// Buy entries keep no unit, so their tip is the single item form.
class VnTradeBuyEntry : public VnItemObject {
public:
    void SetTooltip() override {
        const GmTipItemBlock b{item, GM_TIP_ITEM_FLAGS};
        if (item)
            FrFrameSetTip(frame, 0, GmTipItemProc, &b, sizeof b);
    }
};

}  // namespace

u32 VnTradeSellEntryProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    // Stays null while no instance exists, as may be the case on attach; the unit message tests
    // for that.
    auto* o = msg->instance && *msg->instance
                  ? static_cast<VnTradeSellEntry*>(static_cast<VnItemObject*>(*msg->instance))
                  : nullptr;
    const FrHandle f = msg->frame;
    switch (msg->id) {
    case FR_MSG_ATTACH: {
        // The item object is made before the children here, the reverse of the buy entry.
        const u32 r = VnItemProcOf<VnTradeSellEntry>(msg, wparam, lparam);
        if (!FrFrameIsValid(f))
            return r;
        FrFrameCreate(f, 0, VN_TRADE_ENTRY_GOLD, GmGoldProc, 0, u"Gold");
        if (!FrFrameIsValid(f) || VnTradeIsDetail(f))
            return r;
        VnTradeListChildren(f, kVnSellGoldLabel, kVnSellGoldUnknown);
        if (!FrFrameIsValid(f))
            return r;
        if (const FrHandle text = FrFrameCreate(f, 0x8000, VN_TRADE_ENTRY_QUANTITY, UiCtlTextProc, 0, u"TxtQuantity"))
            FrFrameSend(text, CTL_TEXT_MSG_SET_FLAGS, 16, 0);
        // Read again because o was taken before the attach above could make the object. The
        // refresh has to wait until here, since it returns early without the quantity text.
        auto* made = static_cast<VnTradeSellEntry*>(static_cast<VnItemObject*>(*msg->instance));
        if (made && made->item && FrFrameIsValid(f))
            made->Refresh(true);
        return r;
    }
    case VN_TRADE_ENTRY_PRICE:
        VnTradeShowPrice(f, u32(wparam));
        return 0;
    case VN_TRADE_ENTRY_UNIT:
        if (o) {
            // A unit of 0 becomes 1 because Refresh divides by it.
            o->unit = u32(wparam) ? u32(wparam) : 1;
            if (!VnTradeIsDetail(f))
                o->SetTooltip();
            if (FrFrameIsValid(f))
                o->Refresh(false);
        }
        return 0;
    default:
        break;
    }
    return VnItemProcOf<VnTradeSellEntry>(msg, wparam, lparam);
}

u32 VnTradeBuyEntryProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle f = msg->frame;
    switch (msg->id) {
    case FR_MSG_ATTACH: {
        // The children come before the item object, and the form is applied last, when all of them
        // exist.
        const bool detail = VnTradeIsDetail(f);
        FrFrameCreate(f, detail ? u32(GM_GOLD_PRICE) : 0u, VN_TRADE_ENTRY_GOLD, GmGoldProc, 0, u"Gold");
        if (!FrFrameIsValid(f))
            return 0;
        if (!detail) {
            VnTradeListChildren(f, kVnBuyGoldLabel, kVnBuyGoldUnknown);
            if (!FrFrameIsValid(f))
                return 0;
        }
        const u32 r = VnItemProcOf<VnTradeBuyEntry>(msg, wparam, lparam);
        if (FrFrameIsValid(f))
            FrFrameApplyForm(f, detail ? u"VnTradeBuy-Item-Detail" : u"VnTradeBuy-Item");
        return r;
    }
    case VN_TRADE_ENTRY_PRICE:
        VnTradeShowPrice(f, u32(wparam));
        return 0;
    default:
        break;
    }
    return VnItemProcOf<VnTradeBuyEntry>(msg, wparam, lparam);
}
