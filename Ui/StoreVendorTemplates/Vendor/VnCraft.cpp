// The crafter page, its entries and their cost displays.
#include "Ui/StoreVendorTemplates/Vendor/VnCraft.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Base/os/File.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Client/Char/ChCliProgress.h"
#include "Client/Item/ItCliApi.h"
#include "Client/Item/ItCliMsg.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlImageList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrText.h"
#include "Text/ConstItem.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlPage.h"
#include "Ui/Controls/UiCtlText.h"
#include "Ui/Controls/UiTip.h"
#include "Ui/Pregame/UiError.h"
#include "Ui/SkillsItems/Items/GmGold.h"
#include "Ui/StoreVendorTemplates/Vendor/VnElementCache.h"
#include "Ui/StoreVendorTemplates/Vendor/VnItem.h"
#include "Ui/StoreVendorTemplates/Vendor/VnMerchant.h"
#include "Ui/StoreVendorTemplates/Vendor/VnQuantity.h"

namespace vncraft {

// Runs a crafter's page: the player picks one item of the server's offer, sees its costs in gold,
// skill points and materials, and sends the trade. List rows and the detail below them share one
// entry procedure; selecting a row gives the detail its item, and the detail's notification
// decides whether the craft button shows. Bag events update the shared element cache first and the
// entries after, because costs and maximum are read from its totals. Gold and skill point events
// reach the entries directly. A sent trade sets a pending bit, which the service's failed or done
// event clears.
constexpr TextId kHelp = 975, kGoldLabel = 1043, kCraftText = 972, kExitText = 967, kTooMany = 976;
constexpr TextId kNumber = 4, kTipHave = 973, kTipShort = 974, kCountOf = 2506, kSkillPointsName = 69952;
constexpr TextId kMaterialName = 3;  // the materials have no name table yet
// Two different reds are in use: a material count that is short takes kColourShort, skill points
// that are short take kColourPointsShort. When there are enough, materials return to the normal
// colour but skill points to white.
constexpr u32 kColourNormal = 0xFFFFEAB8u, kColourShort = 0xFFFC423Bu, kColourPointsShort = 0xFFFF0000u,
              kColourWhite = 0xFFFFFFFFu;
// Used both to read the player's points and to filter the progress event, so the two must stay the
// same number or entries would miss a change.
constexpr u32 kSkillPointCounter = 13;
constexpr u32 kElementSheet = 143027, kElementCell = 16, kElementSide = 128, kElementImages = 41;
constexpr u32 kSkillPointTexture = 329774;
// The formula's 0xF00 contains both 0x400 and 0x800, the detail and tip bits that the formula
// hands down to its icons.
constexpr u32 kFormulaStyle = 0xF00, kIconStyle = 0x301, kPointsStyle = 0x301, kQuantityStyle = 0x301;
constexpr u32 kEntryGoldStyle = 0x8300;
constexpr u32 kIconDetailStyle = 0x400, kIconTipStyle = 0x800;
// Only bag indexes 0 to 4 count as materials at hand; items put into or removed from a higher
// index do not touch the cache.
constexpr u32 kBagSlots = 5;
constexpr float kDetailHeight = 155, kEntryGoldWidth = 80, kEntryGoldHeight = 14, kQuantityWidth = 76,
                kQuantityHeight = 32, kListIconWidth = 20, kListIconHeight = 24, kDetailIconWidth = 39,
                kDetailIconHeight = 48, kIconSide = 16, kGap = 4, kIconGap = 3;

// Each item lookup asks first whether the client has the item, so an id that came from the server
// but is unknown here reads as no recipe, factor 0 or no kind, instead of reaching the getters.
const VnCraftOps kReal = {
    [](u32 item) { return ItCliItemExists(item) ? ItCliGetItemRecipeId(item) : CONST_CRAFT_NO_RECIPE; },
    [](u32 item) { return ItCliItemExists(item) ? ItCliGetItemRecipeFactor(item) : 0u; },
    [] { return ChCliGetProgressValue(kSkillPointCounter); },
    [](u32 item) { return ItCliItemExists(item) ? ItCliGetItemModifier(item, 592) : VN_ELEMENT_NO_KIND; },
};
// Never null, since SetOps puts kReal back for null. The pointer is kept and the table is not
// copied, so a replacement table must outlive its use.
const VnCraftOps* s_ops = &kReal;

// Shown and enabled together, as the styles make these children both
// hidden and disabled.
void Reveal(FrHandle f, bool on) {
    // Frame calls can end with the frame gone, so a handle is tested again after each call that
    // may do so. The same pattern runs through the whole page; keep the tests when adding a step
    // between two calls.
    if (!f || !FrFrameIsValid(f))
        return;
    FrFrameShow(f, on);
    if (FrFrameIsValid(f))
        FrFrameEnable(f, on);
}

// One procedure serves list rows and the detail, and this style bit is what tells them apart.
bool IsDetail(FrHandle f) { return FrFrameTestStyle(f, VN_ITEM_DETAIL) != 0; }

// For example 5,000,000,000 becomes 4,294,967,295, while 150 stays 150. Used where a 64-bit
// product goes into a 32-bit message field or text argument.
u32 Saturate(u64 v) { return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : u32(v); }

// count x factor x quantity: the factor is the server's, so the product
// saturates instead of wrapping.
u64 Needed(u32 count, u32 factor, u32 quantity) {
    // Two 32-bit factors always fit 64 bits, so only the second multiplication needs a test. Count
    // 10, factor 5 and quantity 3 give per = 50 and 150 in all. A quantity of 0 skips the division
    // and yields 0.
    const u64 per = u64(count) * factor;
    return quantity && per > ~0ull / quantity ? ~0ull : per * quantity;
}

void SetTextTip(FrHandle frame, const TextWord* text) {
    // The size is in bytes and includes one more word for the terminator. Null text leaves the
    // frame's present tip as it is.
    if (text)
        FrFrameSetTip(frame, 0, UiTipProc, text, (TextCodedLen(text) + 1) * sizeof(TextWord));
}

// The message carries the address of this function's own parameter, so the value is there only
// while the send runs.
void SetColour(FrHandle text, u32 colour) {
    if (text && FrFrameIsValid(text))
        FrFrameSend(text, CTL_TEXT_MSG_SET_COLOUR, reinterpret_cast<FrParam>(&colour), 0);
}

void SetText(FrHandle text, const TextWord* words) {
    if (text && FrFrameIsValid(text))
        FrFrameSend(text, CTL_TEXT_MSG_SET_TEXT, reinterpret_cast<FrParam>(words), 0);
}

const TextWord* Number(u64 n) { return TextEncodeIdArgs(kNumber, {TextArgNum(TEXT_ARG_NUM_FIRST, Saturate(n))}); }

// The item's recipe and factor, or null for the fields a server sent
// broken: no recipe, an id beyond the table or a factor of 0.
const ConstCraftRecipeRecord* RecipeOf(u32 item, u32* factor) {
    // Valid ids run from 1 to CONST_CRAFT_RECIPES inclusive. On null the caller's factor is left
    // untouched, so callers start it at 0. A null recipe makes the maximum 0 and the costs empty,
    // which keeps a broken item listed but not craftable.
    const u32 id = s_ops->recipeId(item);
    const u32 f = s_ops->recipeFactor(item);
    if (id == 0 || id > CONST_CRAFT_RECIPES || f == 0) {
        LogPrintfA(2, "VnCraft: item %u with recipe %u and factor %u cannot be crafted", item, id, f);
        return nullptr;
    }
    if (factor)
        *factor = f;
    return ConstCraftRecipeGet(id);
}

// A kind out of range or a missing cache counts as nothing held, so the material shows as short
// and is never used as an index.
u32 Held(u32 kind) { return kind < VN_ELEMENT_KINDS && VnElementCacheExists() ? VnElementCacheTotal(kind) : 0; }

// ---------------------------------------------------------------- material icon

struct IconObject {
    // Keeps the last state set, so that VN_CRAFT_ICON_GET can hand it back. It starts with no kind
    // and zero counts.
    VnCraftIconState state{VN_ELEMENT_NO_KIND, 0, 0};
};

// Child 0 is the image and child 1 the count; setting, measuring and placing all rely on these
// ids. The image starts at index -1, the same value an unknown kind gets later.
void IconBuild(FrHandle f) {
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(kElementSheet, name);
    const HFrameImageList sheet = FrImageListCreateFromFile(3, 1, 0, kElementCell, kElementCell, kElementSide,
                                                            kElementSide, name, kElementImages);
    const CtlImageRef ref{sheet, -1};
    FrFrameCreate(f, 0, 0, CtlImageListProc, reinterpret_cast<FrParam>(&ref), u"Image");
    // Closed before the validity test, so the handle is released even when the page goes away
    // while the child is being created.
    HandleCloseSafe(sheet);
    if (!FrFrameIsValid(f))
        return;
    FrFrameCreate(f, 0, 1, UiCtlTextProc, 0, u"TxtCount");
}

void IconSet(FrHandle f, IconObject* o, const VnCraftIconState& s) {
    o->state = s;
    // An unknown kind hides the picture but still shows the count, so the player sees that
    // something is asked for.
    const bool known = s.kind < VN_ELEMENT_KINDS;
    if (const FrHandle image = FrFrameGetChild(f, 0)) {
        FrFrameSend(image, CTL_IMAGELIST_MSG_SET_INDEX, known ? s.kind : u32(-1), 0);
        Reveal(image, known);
    }
    // Needed 50 with 20 held is short: the count turns red and the tip tells of 30 missing. Needed
    // 50 with 50 held is enough, as equality is not short.
    const bool shortOf = s.held < s.needed;
    const FrHandle text = FrFrameGetChild(f, 1);
    SetText(text, Number(s.needed));
    SetColour(text, shortOf ? kColourShort : kColourNormal);
    if (!FrFrameIsValid(f) || !FrFrameTestStyle(f, kIconTipStyle))
        return;
    // The "count of name" text is built first and then nested as a coded argument in either tip.
    // The subtraction stands only in the short branch, where held is below needed, so it cannot
    // wrap.
    const TextWord* base = TextEncodeIdArgs(kCountOf, {TextArgNum(TEXT_ARG_NUM_FIRST, s.needed),
                                                       TextArgCoded(TEXT_ARG_CODED_FIRST, TextEncodeId(kMaterialName))});
    SetTextTip(f, shortOf ? TextEncodeIdArgs(kTipShort, {TextArgCoded(TEXT_ARG_CODED_FIRST, base),
                                                         TextArgNum(TEXT_ARG_NUM_FIRST, s.needed - s.held)})
                          : TextEncodeIdArgs(kTipHave, {TextArgCoded(TEXT_ARG_CODED_FIRST, base)}));
}

// A missing child measures as 0 by 0, so the layouts can add up sizes without testing each child.
// Only the help text passes a width, as its height depends on the width it is given.
FrSize Natural(FrHandle c, float width = 0) {
    FrSize out{0, 0};
    if (c)
        FrFrameMeasure(&out, c, FrSize{width, 0});
    return out;
}

// Sizes below zero, which arise when the page is smaller than its fixed parts, are cut to 0. A
// missing child is skipped.
void Place(FrHandle c, float x, float y, float w, float h) {
    if (c)
        FrFrameSetRect(c, FrPoint{x, y}, FrSize{std::max(w, 0.0f), std::max(h, 0.0f)});
}

// ---------------------------------------------------------------- craft entry

class CraftEntry : public VnItemObject {
public:
    // The base class refreshes first, and that may end the frame. An entry without an item has no
    // recipe to look up and stops here.
    void Refresh(bool whole) override {
        VnItemObject::Refresh(whole);
        if (item && FrFrameIsValid(frame))
            Recompute(whole);
    }

    // Takes the maximum, fits the quantity edit to it, reads the quantity back and redraws the
    // costs for it. A fresh call means a new item: it resets the quantity to 1 and reports even if
    // nothing changed. Otherwise, as after a bag or gold event, the player's quantity is kept and
    // the parent is told only when the answer flips.
    void Recompute(bool fresh) {
        const u32 most = VnCraftMaximum(item);
        if (!FrFrameIsValid(frame))
            return;
        u32 q = 1;
        if (IsDetail(frame))
            if (const FrHandle quantity = FrFrameGetChild(frame, VN_CRAFT_ENTRY_QUANTITY)) {
                // The limit is at least 1, so the edit always has a valid range even if nothing
                // can be crafted. It is sent before the quantity is read back, so the costs follow
                // the value the edit holds under the new limit. With a maximum of 0 or 1 there is
                // nothing to choose and the edit is hidden.
                FrFrameSend(quantity, VN_QUANTITY_SET_MAXIMUM, std::max(most, 1u), 0);
                if (fresh && FrFrameIsValid(quantity))
                    FrFrameSend(quantity, VN_QUANTITY_SET_VALUE, 1, 0);
                Reveal(quantity, most > 1);
                if (FrFrameIsValid(quantity))
                    q = std::max(u32(FrFrameSend(quantity, VN_QUANTITY_GET, 0, 0)), 1u);
            }
        if (!FrFrameIsValid(frame))
            return;
        Costs(q);
        if (!FrFrameIsValid(frame))
            return;
        const bool now = most != 0;
        const bool changed = now != affordable;
        affordable = now;
        // The fresh case must report even without a change: the page hides the button when a row
        // is deselected and shows it again only on this notification. Going from one affordable
        // item to another would otherwise leave the button hidden.
        if (fresh || changed) {
            FrFrameInvalidateContent(frame);
            if (IsDetail(frame))
                FrFrameNotifyParent(frame, VN_CRAFT_AFFORDABLE, now ? 1 : 0, 0);
        }
    }

    // The costs of quantity q.
    void Costs(u32 q) {
        // A recipe of 50 gold at quantity 3 shows 150. Without a recipe the gold shows 0, the
        // points are hidden, and the formula receives recipe 0, for which it hides all its icons.
        // Points go by value, the formula's state by address.
        u32 factor = 0;
        const ConstCraftRecipeRecord* r = RecipeOf(item, &factor);
        if (const FrHandle gold = FrFrameGetChild(frame, VN_CRAFT_ENTRY_GOLD))
            FrFrameSend(gold, GM_GOLD_MSG_SET_AMOUNT, r ? Saturate(u64(q) * r->gold) : 0, 0);
        if (!FrFrameIsValid(frame))
            return;
        if (const FrHandle points = FrFrameGetChild(frame, VN_CRAFT_ENTRY_POINTS)) {
            const bool any = r && r->skillPoints;
            if (any)
                FrFrameSend(points, VN_CRAFT_SET, Saturate(u64(q) * r->skillPoints), 0);
            // Hidden when the recipe asks for no points; the layout passes over hidden costs, so
            // no hole is left in the row.
            Reveal(points, any);
        }
        if (!FrFrameIsValid(frame))
            return;
        if (const FrHandle formula = FrFrameGetChild(frame, VN_CRAFT_ENTRY_FORMULA)) {
            const VnCraftFormulaState s{r ? s_ops->recipeId(item) : 0, factor, q};
            FrFrameSend(formula, VN_CRAFT_SET, reinterpret_cast<FrParam>(&s), 0);
        }
        if (FrFrameIsValid(frame))
            FrFrameQueueLayout(frame);
    }

    bool Uses(u32 kind) {
        // A kind out of range says nothing about what changed, so every entry counts as affected
        // and recomputes, rather than keeping a stale cost.
        if (kind >= VN_ELEMENT_KINDS)
            return true;
        const ConstCraftRecipeRecord* r = RecipeOf(item, nullptr);
        for (u32 i = 0; r && i < r->materialCount && i < CONST_CRAFT_MATERIALS_MAX; ++i)
            if (r->materials[i].kind == kind)
                return true;
        return false;
    }

    // The answer last worked out. It starts false, so a first recompute that is not fresh reports
    // only when the item turns out affordable.
    bool affordable = false;
};

CraftEntry* EntryOf(const FrMessage* msg) {
    // The instance slot holds the pointer as its base VnItemObject, so the cast goes through that
    // type before going down to CraftEntry. It may be null before attach has made the object, and
    // callers test for that.
    return msg->instance ? static_cast<CraftEntry*>(static_cast<VnItemObject*>(*msg->instance)) : nullptr;
}

void EntryBuild(FrHandle f) {
    const bool detail = IsDetail(f);
    FrFrameCreate(f, kEntryGoldStyle, VN_CRAFT_ENTRY_GOLD, GmGoldProc, 0, u"Gold");
    if (!FrFrameIsValid(f))
        return;
    FrFrameCreate(f, kFormulaStyle, VN_CRAFT_ENTRY_FORMULA, VnCraftFormulaProc, 0, u"Formula");
    if (!FrFrameIsValid(f))
        return;
    FrFrameCreate(f, kPointsStyle, VN_CRAFT_ENTRY_POINTS, VnCraftPointsProc, 0, u"SkillPoint");
    if (!FrFrameIsValid(f))
        return;
    // Only the detail has a quantity edit, so list rows always show the cost of one craft and
    // answer 1 when asked for their quantity.
    if (detail)
        FrFrameCreate(f, kQuantityStyle, VN_CRAFT_ENTRY_QUANTITY, VnQuantityProc, 0, u"QuantityEdit");
}

// Heights are counted up from the lower edge: a part's y is its bottom, and `top - height` lines
// parts up along their upper edges.
void EntryLayout(FrHandle f, float width, float height) {
    const float font = FrFrameGetFontHeight(f);
    const FrHandle icon = FrFrameGetChild(f, VN_ITEM_ICON), name = FrFrameGetChild(f, VN_ITEM_NAME);
    const FrHandle gold = FrFrameGetChild(f, VN_CRAFT_ENTRY_GOLD), formula = FrFrameGetChild(f, VN_CRAFT_ENTRY_FORMULA);
    const FrHandle points = FrFrameGetChild(f, VN_CRAFT_ENTRY_POINTS);
    Place(FrFrameGetChild(f, VN_ITEM_SELECTION), 0, 0, width, height);
    // The costs from the right edge, one font height apart.
    float right = width;
    // Moves `right` leftwards as it places gold, formula and points, and returns the tallest of
    // them. With width 400, font 12, a formula 60 wide and points 40 wide, gold starts at 320, the
    // formula at 248 and the points at 196. The name then uses what remains to the left, so costs
    // must be placed before it.
    auto costs = [&](float top) {
        float tallest = kEntryGoldHeight;
        right -= kEntryGoldWidth;
        Place(gold, right, top - kEntryGoldHeight, kEntryGoldWidth, kEntryGoldHeight);
        for (const FrHandle c : {formula, points}) {
            if (!c || !FrFrameIsShown(c))
                continue;
            const FrSize s = Natural(c);
            right -= font + s.width;
            Place(c, right, top - s.height, s.width, s.height);
            tallest = std::max(tallest, s.height);
        }
        return tallest;
    };
    if (!IsDetail(f)) {
        const float mid = height / 2;
        costs(mid + kEntryGoldHeight / 2);
        Place(icon, 0, mid - kListIconHeight / 2, kListIconWidth, kListIconHeight);
        Place(name, kListIconWidth + kGap, 0, std::max(right - font - kListIconWidth - kGap, 0.0f), height);
        return;
    }
    // With height 155 and a cost row of 16, top is 139. A shown quantity edit takes 103 to 135 and
    // lowers top to 103. The icon's bottom is at 107, so the description ends at 99, under the
    // lower of the two. With the edit hidden it ends at 103.
    const float row = costs(height);
    float top = height - row;
    if (const FrHandle quantity = FrFrameGetChild(f, VN_CRAFT_ENTRY_QUANTITY); quantity && FrFrameIsShown(quantity)) {
        Place(quantity, width - kQuantityWidth, top - kQuantityHeight - kGap, kQuantityWidth, kQuantityHeight);
        top -= kQuantityHeight + kGap;
    }
    Place(icon, 0, height - kDetailIconHeight, kDetailIconWidth, kDetailIconHeight);
    const float nameLeft = kDetailIconWidth + kGap;
    Place(name, nameLeft, height - kDetailIconHeight, std::max(right - font - nameLeft, 0.0f), kDetailIconHeight);
    const float descTop = std::min(top, height - kDetailIconHeight) - kGap;
    Place(FrFrameGetChild(f, VN_ITEM_DESCRIPTION), 0, 0, width, std::max(descTop, 0.0f));
}

// ---------------------------------------------------------------- the page

class VnCraft : public UiCtlBase {
public:
    void OnAttach(FrParam w) override {
        VnServiceTakeOffer(w, VN_SERVICE_CRAFT);
        VnCraftOffer offer{};
        // The attach parameter's first word points to the offer. Its item array belongs to the
        // sender, so the ids are copied into m_items here and the array is not used after attach.
        std::memcpy(&offer, reinterpret_cast<const void*>(*reinterpret_cast<const FrParam*>(w)), sizeof offer);
        if (offer.items)
            for (u32 i = 0; i < offer.count; ++i)
                // The offer is the server's: an item named twice is listed once.
                if (offer.items[i] && std::find(m_items.begin(), m_items.end(), offer.items[i]) == m_items.end())
                    m_items.push_back(offer.items[i]);
        // One cache at most: a second crafter page shares the first's.
        if (!VnElementCacheExists()) {
            // Must come before the entries are built: they work out costs as they attach, and
            // without a cache every material would count as 0 held.
            VnElementCacheCreate();
            m_ownsCache = true;
        }
        const FrHandle f = Frame();
        // Every event handled in kMessages needs its subscription here. VN_CRAFT_GET_PENDING needs
        // none, as it is sent to the page directly.
        for (const u32 e : {u32(VN_EVENT_FAILED), u32(VN_EVENT_DONE), u32(ITCLI_EVENT_ITEM_PUT),
                            u32(ITCLI_EVENT_ITEM_REMOVED), u32(ITCLI_EVENT_ITEM_CHANGED)})
            if (FrFrameIsValid(f))
                FrFrameSubscribe(f, e);
        if (!FrFrameIsValid(f) || !Build())
            return;
        FrFrameApplyForm(f, u"VnCraft");
        if (FrFrameIsValid(f))
            Fill();
    }

    void OnDetach() override {
        // Only the page that made the cache destroys it; a page that found one already there
        // leaves it alone.
        if (m_ownsCache)
            VnElementCacheDestroy();
        m_ownsCache = false;
    }

    void OnChildNotify(FrParam w) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(w);
        // Codes below the class range are not the controls' own notifications and are ignored.
        // Past this point the sender's child id picks the handler.
        if (!n || n->code < FR_NOTIFY_CLASS_FIRST)
            return;
        switch (n->senderId) {
        case VN_CRAFT_BUTTON:
            if (n->code == CTL_BTN_CLICKED)
                Craft();
            break;
        case VN_CRAFT_EXIT:
            if (n->code == CTL_BTN_CLICKED)
                VnServiceExit(Frame());
            break;
        case VN_CRAFT_LIST:
            ListNotify(n);
            break;
        case VN_CRAFT_DETAIL:
            // This is the one place that shows the craft button; deselection and a failed check in
            // Craft only hide it.
            if (n->code == VN_CRAFT_AFFORDABLE)
                Reveal(Child(VN_CRAFT_BUTTON), n->first != 0);
            break;
        default:
            break;
        }
    }

    void OnResized(FrParam w) override {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(w);
        if (s && s->clientWidth > 0 && s->clientHeight > 0)
            Layout(s->clientWidth, s->clientHeight);
    }

    void OnFailed(FrParam record) {
        // An answer counts only while a trade of this page is outstanding and only if it is for
        // the craft service, so other services' answers neither clear the bit nor show an error
        // here.
        if (!(m_flags & 1) || !VnServiceAnswerIsFor(record, VN_SERVICE_CRAFT))
            return;
        m_flags &= ~1u;
        VnFailedRecord r;
        std::memcpy(&r, reinterpret_cast<const void*>(record), sizeof r);
        VnServiceShowError(Frame(), VN_CRAFT_ERROR, VN_SERVICE_CRAFT, r.code);
    }
    void OnDone(FrParam record) {
        if (!(m_flags & 1) || !VnServiceAnswerIsFor(record, VN_SERVICE_CRAFT))
            return;
        m_flags &= ~1u;
        VnMerchantUse().sound(VN_CRAFT_SOUND);
    }
    // {inventory, item, bag index, slot}
    void OnPut(FrParam record) {
        u32 r[3] = {};
        if (!record || !VnElementCacheExists())
            return;
        std::memcpy(r, reinterpret_cast<const void*>(record), sizeof r);
        // The entries are told after the cache has taken the item, because they read the new total
        // from it. When the cache reports no change, nothing is recomputed.
        if (r[2] < kBagSlots && VnElementCacheAdd(r[1]))
            Material(s_ops->materialKind(r[1]));
    }
    void OnRemoved(FrParam record) {
        u32 r[3] = {};
        if (!record || !VnElementCacheExists())
            return;
        std::memcpy(r, reinterpret_cast<const void*>(record), sizeof r);
        if (r[2] >= kBagSlots)
            return;
        // The kind is asked for before the cache drops the item, and the entries are told after.
        // If the client no longer knows the item, the kind is the no-kind value.
        const u32 kind = s_ops->materialKind(r[1]);
        if (VnElementCacheRemove(r[1]))
            Material(kind);
    }
    void OnChanged(FrParam record) {
        u32 item = 0;
        if (!record || !VnElementCacheExists())
            return;
        std::memcpy(&item, reinterpret_cast<const void*>(record), sizeof item);
        // This record carries only the item and no bag index, so whether the item matters is left
        // to the cache's answer.
        if (VnElementCacheUpdate(item))
            Material(s_ops->materialKind(item));
    }
    u32 OnPending(FrParam) { return m_flags & 1; }

    static constexpr UiCtlMsgEntry<VnCraft> kMessages[] = {
        UiCtlObserve(VN_EVENT_FAILED, &VnCraft::OnFailed),
        UiCtlObserve(VN_EVENT_DONE, &VnCraft::OnDone),
        UiCtlObserve(ITCLI_EVENT_ITEM_PUT, &VnCraft::OnPut),
        UiCtlObserve(ITCLI_EVENT_ITEM_REMOVED, &VnCraft::OnRemoved),
        UiCtlObserve(ITCLI_EVENT_ITEM_CHANGED, &VnCraft::OnChanged),
        UiCtlAnswer(VN_CRAFT_GET_PENDING, &VnCraft::OnPending),
    };

private:
    FrHandle Child(u32 id) const { return FrFrameGetChild(Frame(), id); }
    // The frame list is the content of a scrolling view, not a child of the page, so it is looked
    // up through the view. It is fetched anew before each use because its frame may have gone in
    // between.
    FrHandle List() const {
        const FrHandle view = Child(VN_CRAFT_LIST);
        return view ? CtlViewGetContent(view) : 0;
    }

    // Creates the children in order and returns false as soon as the page itself has gone, so the
    // caller neither applies the form nor fills the list.
    bool Build() {
        const FrHandle f = Frame();
        FrFrameCreate(f, 0x10000, VN_CRAFT_HELP, UiCtlTextProc, reinterpret_cast<FrParam>(TextEncodeId(kHelp)),
                      u"TxtHelp");
        if (!FrFrameIsValid(f))
            return false;
        FrFrameCreate(f, GM_GOLD_NO_DRAG | GM_GOLD_FOLLOW_CHARACTER, VN_CRAFT_GOLD, GmGoldProc, 0, u"GoldInv");
        if (!FrFrameIsValid(f))
            return false;
        SetColour(FrFrameCreate(f, 0x4000, VN_CRAFT_GOLD_LABEL, UiCtlTextProc,
                                reinterpret_cast<FrParam>(TextEncodeId(kGoldLabel)), u"TxtGold"),
                  kColourNormal);
        if (!FrFrameIsValid(f))
            return false;
        const CtlViewContent content{0x6000, CtlFrameListSelectProc, 0};
        if (const FrHandle view = FrFrameCreate(f, 0x8000, VN_CRAFT_LIST, UiCtlViewProc,
                                                reinterpret_cast<FrParam>(&content), u"ListItems"))
            if (FrFrameIsValid(view))
                FrFramePushProc(view, UiCtlBackgroundProc, 0);
        if (!FrFrameIsValid(f))
            return false;
        // Starts hidden and disabled with no item; selecting a row gives it one and reveals it.
        FrFrameCreate(f, u32(VN_ITEM_DETAIL) | FR_STYLE_HIDDEN | FR_STYLE_DISABLED, VN_CRAFT_DETAIL,
                      VnCraftEntryProc, 0, u"Detail");
        if (!FrFrameIsValid(f))
            return false;
        Reveal(FrFrameCreate(f, 0x8002, VN_CRAFT_BUTTON, UiCtlBtnProc,
                             reinterpret_cast<FrParam>(TextEncodeId(kCraftText)), u"BtnCraft"),
               false);
        if (!FrFrameIsValid(f))
            return false;
        FrFrameCreate(f, 0x8000, VN_CRAFT_EXIT, UiCtlBtnProc, reinterpret_cast<FrParam>(TextEncodeId(kExitText)),
                      u"BtnExit");
        return FrFrameIsValid(f) != 0;
    }

    void Fill() {
        for (const u32 item : m_items) {
            const FrHandle list = List();
            if (!list || !FrFrameIsValid(Frame()))
                return;
            const u32 record[1] = {item};
            // The item id doubles as the list key: Material finds entries by it, and the selection
            // notification hands it back as the item to show. That is why ids in m_items must be
            // unique. The entry itself gets a one-word record, the same form VN_ITEM_SET takes.
            const CtlFrameListItem entry{0, item, VnCraftEntryProc, reinterpret_cast<FrParam>(record)};
            CtlFrameListAddItem(list, &entry);
        }
    }

    void ListNotify(const FrNotifyRecord* n) {
        const FrHandle detail = Child(VN_CRAFT_DETAIL);
        switch (n->code) {
        case CTL_FRAMELIST_DESELECTED:
            if (detail) {
                // The detail forgets its item as it is hidden, so later gold or material events
                // find no item there and cannot bring the button back.
                FrFrameSend(detail, VN_ITEM_FORGET, 0, 0);
                Reveal(detail, false);
            }
            Reveal(Child(VN_CRAFT_BUTTON), false);
            break;
        case CTL_FRAMELIST_SELECTED:
            if (detail) {
                const u32 record[1] = {u32(n->first)};
                // The item is set while the detail is still hidden, and the detail is then looked
                // up again, since the send may have ended it.
                FrFrameSend(detail, VN_ITEM_SET, reinterpret_cast<FrParam>(record), 0);
                Reveal(Child(VN_CRAFT_DETAIL), true);
            }
            break;
        case CTL_FRAMELIST_ITEM_NOTE: {
            const auto* note = reinterpret_cast<const CtlFrameListNote*>(n->first);
            if (note && note->code == 8) {
                // A double click crafts only what the button offers.
                const FrHandle button = Child(VN_CRAFT_BUTTON);
                if (button && FrFrameIsShown(button) && FrFrameIsEnabled(button))
                    FrFrameSend(button, CTL_BTN_MSG_CLICK, 0, 0);
            }
            break;
        }
        default:
            break;
        }
    }

    // Message 72 to the detail and every entry.
    void Material(u32 kind) {
        const FrHandle f = Frame();
        if (const FrHandle detail = Child(VN_CRAFT_DETAIL))
            FrFrameSend(detail, VN_CRAFT_ENTRY_MATERIAL, kind, 0);
        // The list is looked up again on each pass, as recomputing an entry can end frames. Items
        // without an entry are skipped.
        for (const u32 item : m_items) {
            const FrHandle list = FrFrameIsValid(f) ? List() : 0;
            if (!list)
                return;
            if (const FrHandle entry = CtlFrameListGetItem(list, item))
                FrFrameSend(entry, VN_CRAFT_ENTRY_MATERIAL, kind, 0);
        }
    }

    // Gathers the payment for the selected item and sends it. The recipe and the maximum are
    // looked up again here, not taken from what the entry last showed. Without a detail or an item
    // the button could not have been shown, so those cases are fatal.
    void Craft() {
        const FrHandle detail = Child(VN_CRAFT_DETAIL);
        if (!detail)
            AssertFatal("detail", "VnCraft", __LINE__);
        u32 item = 0;
        FrFrameSend(detail, VN_ITEM_GET_ID, reinterpret_cast<FrParam>(&item), 0);
        if (!item)
            AssertFatal("item", "VnCraft", __LINE__);
        const u32 q = std::max(u32(FrFrameSend(detail, VN_CRAFT_ENTRY_GET_QUANTITY, 0, 0)), 1u);
        u32 factor = 0;
        const ConstCraftRecipeRecord* r = RecipeOf(item, &factor);
        // The button shows only for an affordable item; materials or gold
        // may have gone since.
        if (!r || VnCraftMaximum(item) == 0) {
            Reveal(Child(VN_CRAFT_BUTTON), false);
            return;
        }
        // Kept in 64 bits, so that the limit test before the trade sees the true product and the
        // cast to 32 bits there loses nothing.
        const u64 gold = u64(q) * r->gold;
        std::vector<u32> stacks, counts;
        for (u32 i = 0; i < r->materialCount && i < CONST_CRAFT_MATERIALS_MAX && VnElementCacheExists(); ++i) {
            const ConstCraftMaterial& m = r->materials[i];
            if (m.kind >= VN_ELEMENT_KINDS)
                continue;
            // Whole stacks are collected until they cover the need. For 120 with stacks of 50, 40
            // and 60, the sums run 50, 90, 150 and all three are taken. The counts sent are the
            // full stack sizes, not the 120 needed.
            const u64 need = Needed(m.count, factor, q);
            u64 sum = 0;
            u32 cursor = 0;
            // The cursor starts at 0 for each material and is moved on by the cache; the end
            // cursor or a stack id of 0 ends the walk.
            while (sum < need && cursor != VN_ELEMENT_CURSOR_END) {
                const u32 stack = VnElementCacheNext(m.kind, &cursor);
                if (!stack)
                    break;
                stacks.push_back(stack);
                counts.push_back(VnMerchantUse().quantity(stack));
                sum += counts.back();
            }
        }
        // The limit holds for all materials together, so it is tested after the last one. Nothing
        // has been sent at this point, and the player gets the error dialog instead.
        if (stacks.size() > VN_CRAFT_MAX_STACKS) {
            UiErrorBox();
            return;
        }
        if (gold > 0xFFFFFFFFull)
            return;
        // The stacks and counts arrays run in parallel and must have the same length. One kind of
        // item is asked for in return, q of it.
        VnMerchantUse().trade(VN_SERVICE_CRAFT, u32(gold), u32(stacks.size()), stacks.data(), counts.data(), 0, 1,
                              &item, &q);
        m_flags |= 1;
    }

    void UiErrorBox() {
        // The dialog uses a fixed child id, so an earlier one still open is removed first and a
        // repeated failure replaces it.
        if (const FrHandle old = Child(VN_CRAFT_ERROR))
            FrFrameDestroy(old);
        if (FrFrameIsValid(Frame()))
            UiErrorDialogCreate(Frame(), VN_CRAFT_ERROR, TextEncodeId(kTooMany), 0, 0);
    }

    // Help sits at the top, the buttons and gold at the bottom, the detail above them, and the
    // list takes the rest. With height 500, help 30 and buttons 24, the detail fills 28 to 183 and
    // the list 187 to 466. The detail and the craft button keep their room while hidden, so
    // selecting a row moves nothing.
    void Layout(float width, float height) {
        const FrSize help = Natural(Child(VN_CRAFT_HELP), width);
        float top = height - help.height;
        Place(Child(VN_CRAFT_HELP), 0, top, width, help.height);
        const FrSize buttons = Natural(Child(VN_CRAFT_EXIT));
        float right = width;
        // Exit comes first and so stays at the right edge; the craft button appears to its left.
        for (const u32 id : {u32(VN_CRAFT_EXIT), u32(VN_CRAFT_BUTTON)}) {
            const FrSize b = Natural(Child(id));
            right -= b.width;
            Place(Child(id), right, 0, b.width, b.height);
            right -= kGap;
        }
        const FrSize gold = Natural(Child(VN_CRAFT_GOLD));
        const FrSize label = Natural(Child(VN_CRAFT_GOLD_LABEL));
        Place(Child(VN_CRAFT_GOLD_LABEL), 0, 0, label.width, buttons.height);
        Place(Child(VN_CRAFT_GOLD), label.width + kGap, 0, gold.width, buttons.height);
        float bottom = buttons.height + kGap;
        Place(Child(VN_CRAFT_DETAIL), 0, bottom, width, kDetailHeight);
        bottom += kDetailHeight + kGap;
        top -= kGap;
        Place(Child(VN_CRAFT_LIST), 0, bottom, width, top - bottom);
    }

    // Bit 0 is set from the sending of a trade until its answer.
    u32 m_flags = 0;
    bool m_ownsCache = false;
    // The offered ids in the server's order, without zeros or duplicates.
    std::vector<u32> m_items;
};


u32 Maximum(u32 item) {
    u32 factor = 0;
    const ConstCraftRecipeRecord* r = RecipeOf(item, &factor);
    if (!r)
        return 0;
    // Starts at the largest count and is lowered by each cost in turn. With 1000 gold at 100 each,
    // 3 skill points at 1 each, and 120 held of a material with count 10 and factor 5, the limits
    // are 10, 3 and 2, so 2. Costs of 0 gold or 0 points set no limit.
    u64 most = 0xFFFFFFFFu;
    if (r->gold)
        most = VnMerchantUse().gold() / r->gold;
    if (r->skillPoints)
        most = std::min<u64>(most, s_ops->skillPoints() / r->skillPoints);
    for (u32 i = 0; i < r->materialCount && i < CONST_CRAFT_MATERIALS_MAX; ++i) {
        const u64 per = u64(factor) * r->materials[i].count;
        // The factor cannot be 0 here, so per is 0 only for a material with a count of 0; the
        // result is then 0 and the division is avoided.
        most = per ? std::min<u64>(most, Held(r->materials[i].kind) / per) : 0;
    }
    const u32 flags = VnMerchantUse().recordFlags(item);
    if (flags & VN_CRAFT_SINGLE)
        return 1;
    return u32(std::min<u64>(most, flags & VN_MERCHANT_STACKABLE ? VN_MERCHANT_STACK_MAX : VN_MERCHANT_SINGLE_MAX));
}

u32 EntryProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle f = msg->frame;
    switch (msg->id) {
    case FR_MSG_ATTACH: {
        // The base procedure runs first because it creates the object. The cost children are made
        // only after it, so the costs are refreshed once more below, when there is something to
        // show them.
        const u32 r = VnItemProcOf<CraftEntry>(msg, wparam, lparam);
        if (!FrFrameIsValid(f))
            return r;
        FrFrameSubscribe(f, ITCLI_EVENT_GOLD);
        FrFrameSubscribe(f, PROGRESS_EVENT_COUNTER);
        EntryBuild(f);
        if (CraftEntry* o = EntryOf(msg); o && o->item && FrFrameIsValid(f))
            o->Refresh(true);
        return r;
    }
    case FR_MSG_CHILD_NOTIFY: {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        CraftEntry* o = EntryOf(msg);
        if (n && o && n->senderId == VN_CRAFT_ENTRY_QUANTITY && n->code == VN_QUANTITY_CHANGED) {
            if (o->item)
                o->Costs(std::max(u32(n->first), 1u));
            return 0;
        }
        break;
    }
    case FR_MSG_MEASURE: {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        if (m && m->wanted) {
            // A list row is two lines of text high but never lower than its icon: font 14 gives
            // 28, font 10 gives 24.
            const float font = FrFrameGetFontHeight(f);
            *m->wanted = IsDetail(f) ? FrSize{m->offeredWidth, kDetailHeight}
                                     : FrSize{m->offeredWidth, std::max(2 * font, kListIconHeight)};
            return 0;
        }
        break;
    }
    case FR_MSG_RESIZED: {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(wparam);
        if (s)
            EntryLayout(f, s->clientWidth, s->clientHeight);
        break;
    }
    case VN_CRAFT_ENTRY_GET_QUANTITY: {
        if (!IsDetail(f))
            return 1;
        const FrHandle quantity = FrFrameGetChild(f, VN_CRAFT_ENTRY_QUANTITY);
        return quantity ? FrFrameSend(quantity, VN_QUANTITY_GET, 0, 0) : 1;
    }
    case VN_CRAFT_ENTRY_GET_AFFORDABLE: {
        const CraftEntry* o = EntryOf(msg);
        return o && o->affordable ? 1 : 0;
    }
    case VN_CRAFT_ENTRY_MATERIAL:
        // Entries whose recipe does not use the changed kind skip the work. The call is not fresh,
        // so the chosen quantity survives.
        if (CraftEntry* o = EntryOf(msg); o && o->item && o->Uses(u32(wparam)))
            o->Recompute(false);
        return 0;
    case ITCLI_EVENT_GOLD:
        if (CraftEntry* o = EntryOf(msg); o && o->item)
            o->Recompute(false);
        break;
    case PROGRESS_EVENT_COUNTER:
        // The event covers all progress counters, so others than the skill points are passed over.
        if (CraftEntry* o = EntryOf(msg); o && o->item && u32(wparam) == kSkillPointCounter)
            o->Recompute(false);
        break;
    default:
        break;
    }
    return VnItemProcOf<CraftEntry>(msg, wparam, lparam);
}

u32 FormulaProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle f = msg->frame;
    switch (msg->id) {
    case FR_MSG_ATTACH: {
        FrFrameSetMouseMask(f, 0, ~0u);
        const u32 style = kIconStyle | (FrFrameTestStyle(f, kIconDetailStyle) ? kIconDetailStyle : 0) |
                          (FrFrameTestStyle(f, kIconTipStyle) ? kIconTipStyle : 0);
        // All icons are made once, hidden, with the material's index as child id. Setting a recipe
        // then only fills and reveals the first few and creates no frames.
        for (u32 i = 0; i < CONST_CRAFT_MATERIALS_MAX && FrFrameIsValid(f); ++i)
            Reveal(FrFrameCreate(f, style, i, VnCraftIconProc, 0, nullptr), false);
        return 0;
    }
    case VN_CRAFT_SET: {
        const auto* s = reinterpret_cast<const VnCraftFormulaState*>(wparam);
        // Recipe 0, sent for an item that cannot be crafted, gives a null record and a count of 0,
        // so every icon is hidden.
        const ConstCraftRecipeRecord* r =
            s && s->recipe >= 1 && s->recipe <= CONST_CRAFT_RECIPES ? ConstCraftRecipeGet(s->recipe) : nullptr;
        // Capped so that a record claiming more materials than the maximum cannot lead to reading
        // past its array.
        const u32 count = r ? std::min(r->materialCount, CONST_CRAFT_MATERIALS_MAX) : 0;
        for (u32 i = 0; i < CONST_CRAFT_MATERIALS_MAX && FrFrameIsValid(f); ++i) {
            const FrHandle icon = FrFrameGetChild(f, i);
            if (!icon)
                continue;
            if (i < count) {
                const ConstCraftMaterial& m = r->materials[i];
                const VnCraftIconState st{m.kind, Saturate(Needed(m.count, s->factor, s->quantity)), Held(m.kind)};
                FrFrameSend(icon, VN_CRAFT_SET, reinterpret_cast<FrParam>(&st), 0);
            }
            Reveal(icon, i < count);
        }
        if (FrFrameIsValid(f))
            FrFrameQueueLayout(f);
        return 0;
    }
    case FR_MSG_MEASURE: {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        if (!m || !m->wanted)
            break;
        // Shown icons only: their widths add up and the tallest sets the height. This has to match
        // the placing below, which skips the same hidden icons.
        FrSize total{0, 0};
        for (u32 i = 0; i < CONST_CRAFT_MATERIALS_MAX; ++i)
            if (const FrHandle icon = FrFrameGetChild(f, i); icon && FrFrameIsShown(icon)) {
                const FrSize s = Natural(icon);
                total.width += s.width;
                total.height = std::max(total.height, s.height);
            }
        *m->wanted = total;
        return 0;
    }
    case FR_MSG_RESIZED: {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(wparam);
        if (!s)
            break;
        // Right to left from the right edge, centred vertically.
        float right = s->clientWidth;
        // The first material ends up rightmost. Two icons of width 40 in a width of 100 go to 60
        // and 20.
        for (u32 i = 0; i < CONST_CRAFT_MATERIALS_MAX; ++i)
            if (const FrHandle icon = FrFrameGetChild(f, i); icon && FrFrameIsShown(icon)) {
                const FrSize n = Natural(icon);
                right -= n.width;
                Place(icon, right, (s->clientHeight - n.height) / 2, n.width, n.height);
            }
        break;
    }
    default:
        break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

u32 IconProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle f = msg->frame;
    auto* o = msg->instance ? static_cast<IconObject*>(*msg->instance) : nullptr;
    switch (msg->id) {
    case FR_MSG_ATTACH:
        *msg->instance = new IconObject;
        IconBuild(f);
        return 0;
    case FR_MSG_DETACH:
        // The object lives from attach to detach. The slot is cleared after the delete, so a later
        // message finds null, which the other cases test for.
        delete o;
        *msg->instance = nullptr;
        return 0;
    case VN_CRAFT_SET:
        if (o && wparam)
            IconSet(f, o, *reinterpret_cast<const VnCraftIconState*>(wparam));
        if (FrFrameIsValid(f))
            FrFrameQueueLayout(f);
        return 0;
    case VN_CRAFT_ICON_GET:
        if (o && lparam)
            *reinterpret_cast<VnCraftIconState*>(lparam) = o->state;
        return 1;
    case FR_MSG_MEASURE: {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        if (!m || !m->wanted)
            break;
        // Count on the left, a gap of 3, then the picture of 16 at the right edge: a count 20 wide
        // gives 39. The placing below uses the same figures, so change them together.
        const FrSize text = Natural(FrFrameGetChild(f, 1));
        *m->wanted = FrSize{text.width + kIconGap + kIconSide, std::max(kIconSide, text.height)};
        return 0;
    }
    case FR_MSG_RESIZED: {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(wparam);
        if (!s)
            break;
        const FrSize text = Natural(FrFrameGetChild(f, 1));
        Place(FrFrameGetChild(f, 1), 0, (s->clientHeight - text.height) / 2, text.width, text.height);
        Place(FrFrameGetChild(f, 0), s->clientWidth - kIconSide, (s->clientHeight - kIconSide) / 2, kIconSide,
              kIconSide);
        break;
    }
    default:
        break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

u32 PointsProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle f = msg->frame;
    switch (msg->id) {
    case FR_MSG_ATTACH: {
        if (const FrHandle text = FrFrameCreate(f, 0, 0, CtlTextMlProc, 0, u"TxtPoints"))
            FrFrameSetMouseMask(text, 0, ~0u);
        if (!FrFrameIsValid(f))
            return 0;
        char16_t name[FILE_NAME_CHARS];
        FileIdToName(kSkillPointTexture, name);
        const HFrameImageList sheet =
            FrImageListCreateFromFile(3, 1, 0, u32(kIconSide), u32(kIconSide), u32(kIconSide), u32(kIconSide), name, 1);
        const CtlImageRef ref{sheet, 0};
        FrFrameCreate(f, 0, 1, CtlImageListProc, reinterpret_cast<FrParam>(&ref), u"ImgPoints");
        HandleCloseSafe(sheet);
        return 0;
    }
    case VN_CRAFT_SET: {
        // The amount travels in wparam itself, not behind a pointer as with the formula and the
        // icons.
        const u32 n = u32(wparam);
        // The player's points are read at each set and not stored. When they change, the entry's
        // counter event leads back here through Recompute and Costs, which renews the colour and
        // the tip.
        const u32 have = s_ops->skillPoints();
        const FrHandle text = FrFrameGetChild(f, 0);
        if (text)
            FrFrameSend(text, CTLTEXTML_MSG_SET_TEXT, reinterpret_cast<FrParam>(Number(n)), 0);
        SetColour(text, have < n ? kColourPointsShort : kColourWhite);
        if (!FrFrameIsValid(f))
            return 0;
        const TextWord* base = TextEncodeIdArgs(kCountOf, {TextArgNum(TEXT_ARG_NUM_FIRST, n),
                                                           TextArgCoded(TEXT_ARG_CODED_FIRST, TextEncodeId(kSkillPointsName))});
        // Needing 5 with 3 at hand tells of 2 missing. As in the icons, the difference is formed
        // only when the points are short.
        SetTextTip(f, have < n ? TextEncodeIdArgs(kTipShort, {TextArgCoded(TEXT_ARG_CODED_FIRST, base),
                                                              TextArgNum(TEXT_ARG_NUM_FIRST, n - have)})
                               : TextEncodeIdArgs(kTipHave, {TextArgCoded(TEXT_ARG_CODED_FIRST, base)}));
        FrFrameQueueLayout(f);
        return 0;
    }
    case FR_MSG_MEASURE: {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        if (!m || !m->wanted)
            break;
        const FrSize text = Natural(FrFrameGetChild(f, 0));
        *m->wanted = FrSize{text.width + kIconGap + kIconSide, std::max(text.height, kIconSide)};
        return 0;
    }
    case FR_MSG_RESIZED: {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(wparam);
        if (!s)
            break;
        const FrSize text = Natural(FrFrameGetChild(f, 0));
        Place(FrFrameGetChild(f, 0), 0, (s->clientHeight - text.height) / 2, text.width, text.height);
        Place(FrFrameGetChild(f, 1), s->clientWidth - kIconSide, (s->clientHeight - kIconSide) / 2, kIconSide, kIconSide);
        break;
    }
    default:
        break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

u32 PageProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<VnCraft>(msg, wparam, lparam);
}

void SetOps(const VnCraftOps* ops) { s_ops = ops ? ops : &kReal; }

}  // namespace vncraft

// These public names forward into the namespace. The code above creates its child frames through
// the same public procedures, so each frame type has a single entry point.
u32 VnCraftMaximum(u32 item) { return vncraft::Maximum(item); }
u32 VnCraftEntryProc(const FrMessage* msg, FrParam wparam, FrParam lparam) { return vncraft::EntryProc(msg, wparam, lparam); }
u32 VnCraftFormulaProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return vncraft::FormulaProc(msg, wparam, lparam);
}
u32 VnCraftIconProc(const FrMessage* msg, FrParam wparam, FrParam lparam) { return vncraft::IconProc(msg, wparam, lparam); }
u32 VnCraftPointsProc(const FrMessage* msg, FrParam wparam, FrParam lparam) { return vncraft::PointsProc(msg, wparam, lparam); }
u32 VnCraftProc(const FrMessage* msg, FrParam wparam, FrParam lparam) { return vncraft::PageProc(msg, wparam, lparam); }
void VnCraftSetOps(const VnCraftOps* ops) { vncraft::SetOps(ops); }
