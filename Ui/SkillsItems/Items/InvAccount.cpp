/*
 * Runs the account storage window: item panes on pages below a gold display and two buttons that
 * move gold between character and storage. InvAccountProc keeps one Account per window, whose
 * Attach builds the children; afterwards child notifications, gold events and drops drive it.
 * Panes, material lookups, preferences and gold writes go through the replaceable InvAccountOps
 * table, while balances are read straight from the item client. A tab turns a dropped item into a
 * notification, which InvAccountPagesProc forwards to the matching page. All tabs share one
 * picture list, counted by s_tabs.
 */
#include "Ui/SkillsItems/Items/InvAccount.h"

#include <algorithm>
#include <cstring>

#include "App/PrApi.h"
#include "Base/os/File.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Client/Item/ItCliApi.h"
#include "Client/Item/ItCliContext.h"
#include "Client/Item/ItCliMsg.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrMargins.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrNonclient.h"
#include "Engine/Frame/FrText.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlPage.h"
#include "Ui/Controls/UiCtlText.h"
#include "Ui/Controls/UiTip.h"
#include "Ui/SkillsItems/Items/GmGold.h"
#include "Ui/SkillsItems/Items/GmGoldSplit.h"
#include "Ui/SkillsItems/Items/InvBag.h"
#include "Ui/SkillsItems/Items/InvElementBag.h"

namespace {

constexpr TextId kDeposit = 796, kWithdraw = 799, kDepositPrompt = 797, kDepositOk = 798, kWithdrawPrompt = 800,
                 kWithdrawOk = 801, kSinglePaneTitle = 18434, kMaterialsTip = 18435;
// Indexed by pane number, so the order must follow the panes.
constexpr TextId kPaneTips[INV_ACCOUNT_PANES] = {47760, 47761, 47762, 47763, 87534, 87535, 87536, 87537, 87538};
constexpr u32 kPagesStyle = 0x8B00, kPagesOwnStyle = 0x2000, kGoldStyle = 0x4300, kButtonStyle = 0x8300;
constexpr u32 kPaneStyle = INV_BAG_STYLE_NO_FOOTER;
constexpr u32 kDragGold = 3, kDragItem = 5, kTakenWhole = 5;
constexpr u32 kShift = 0x4;
constexpr u32 kTabPictures = 277149, kTabLayer = 5;
constexpr float kTabWidth = 43, kTabHeight = 32, kTabPictureLeft = 10, kTabPictureUp = 4;
constexpr u32 kPlace = 274, kSideTop = 0x10;
constexpr float kGoldHeight = 24, kButtonWidth = 120;

// Guards the item client reads below. While it is false both balances read as 0, and Buttons then
// hides both buttons.
bool ItemsUp() { return ItCliGetContext() != nullptr && ItCliHasInventory(); }
u32 Carried() { return ItemsUp() ? ItCliGetGoldCharacter() : 0u; }
u32 Stored() { return ItemsUp() ? ItCliGetGoldStorage() : 0u; }

// The entries are positional and must follow the field order of InvAccountOps. Several take a
// single u32, so a swapped pair could go unnoticed.
const InvAccountOps kDefaults = {
    [] { return ItemsUp() ? ItCliGetStorageBagCount() : 0u; },
    [](u32 bag) { return ItemsUp() && ItCliGetBagId(i32(bag)) ? 1u : 0u; },
    [](u32 item) {
        // The key itself is discarded; the lookup only has to succeed before the modifier is read.
        u32 key = 0;
        return item && ItCliGetContext() && ItCliItemExists(item) && ItCliGetNameKey(item, &key)
                   ? ItCliGetItemModifier(item, 592)
                   : INV_ACCOUNT_NO_MATERIAL;
    },
    [](u32 character, u32 storage) { ItCliSetGoldBalances(character, storage); },
    PrGetValue,
    [](u32 index, u32 value) { PrSetValue(index, value); },
    InvBagProc,
    InvElementBagProc,
};
// Never null, because InvAccountInstall puts the defaults back when given null; Ops() relies on
// that.
const InvAccountOps* s_ops = &kDefaults;
const InvAccountOps& Ops() { return *s_ops; }

// ---------------------------------------------------------------- tabs

HFrameImageList s_tabPictures = nullptr;
// Attached tabs across all storage windows. The first creates s_tabPictures and the last closes
// it.
u32 s_tabs = 0;

// A tab's frame id is the bitwise complement of its page number: page 0 has id 0xFFFFFFFF, page 2
// has 0xFFFFFFFD. Read as i32 such ids are negative, which is how InvAccountPagesProc recognises a
// tab as sender.
u32 PageOfTab(FrHandle tab) { return ~FrFrameGetId(tab); }

// Shared by the drop progress answer and the drop itself, so that what a tab offers to take and
// what it takes agree. The materials page accepts only items that have a material kind; the other
// pages accept any dragged item.
bool ItemTaken(u32 page, const FrDragMsg* d) {
    if (!d || d->parameter != kDragItem || !d->payload)
        return false;
    const u32 item = *static_cast<const u32*>(d->payload);
    return page != INV_ACCOUNT_MATERIALS || Ops().materialKind(item) != INV_ACCOUNT_NO_MATERIAL;
}

// Sends the click through the control, so drops and hovering follow the same path as a press by
// the player.
void Click(FrHandle f) {
    if (f && FrFrameIsValid(f))
        FrFrameSend(f, CTL_BTN_MSG_CLICK, 0, 0);
}

// ---------------------------------------------------------------- window

struct Account {
    FrHandle frame = 0;
    u32 extra = 0;

    // Looked up on each use instead of cached, since the dialogs come and go while the window
    // lives.
    FrHandle Child(u32 id) const { return FrFrameGetChild(frame, id); }

    // A button shows only if at least one coin could move: the source holds some and the target is
    // below its maximum. With 500 carried and 0 stored, deposit can show and withdraw hides.
    void Buttons() {
        const u32 c = Carried(), s = Stored();
        if (const FrHandle d = Child(INV_ACCOUNT_DEPOSIT))
            FrFrameShow(d, c > 0 && s < GM_GOLD_STORAGE_MAX ? 1 : 0);
        if (const FrHandle w = Child(INV_ACCOUNT_WITHDRAW))
            FrFrameShow(w, s > 0 && c < GM_GOLD_CHARACTER_MAX ? 1 : 0);
    }

    // Keeps at most one dialog per id by destroying the old one before creating the next.
    void Dialog(u32 id, u32 style, TextId prompt, TextId ok) {
        if (const FrHandle old = Child(id))
            FrFrameDestroy(old);
        // Destroying the old dialog runs other code, so both the window and the free id are
        // checked again before anything is created.
        if (!FrFrameIsValid(frame) || Child(id))
            return;
        // A local whose address is the creation parameter, so the dialog must have read it before
        // this method returns.
        const GmGoldSplitParam p{TextEncodeId(prompt), TextEncodeId(ok)};
        const FrHandle d = FrFrameCreate(frame, style, id, GmGoldSplitProc, FrParam(&p), nullptr);
        if (d && FrFrameIsValid(d))
            FrFramePushProc(d, UiCtlDlgProc, 0);
    }

    // A limit of 0 does nothing, a limit of 1 moves the coin at once because there is no amount to
    // choose, and anything higher opens the dialog. With 1 carried and 40 stored, a limit of 1
    // sets 0 and 41.
    void Deposit() {
        const u32 a = GmGoldDepositLimit();
        if (!a) {
            // The button hides in this state; a drop may still ask.
            LOG_SRC(2, "storage window: nothing can be deposited");
            return;
        }
        if (a == 1)
            Ops().setGold(Carried() - 1, Stored() + 1);
        else
            Dialog(INV_ACCOUNT_DEPOSIT_DIALOG, GM_GOLDSPLIT_DEPOSIT, kDepositPrompt, kDepositOk);
    }

    // Mirrors Deposit with the balances exchanged, under its own limit and dialog id, so both
    // dialogs can be open together.
    void Withdraw() {
        const u32 a = GmGoldWithdrawLimit();
        if (!a) {
            // The inventory takes a storage coin drag whatever the limits.
            LOG_SRC(2, "storage window: nothing can be withdrawn");
            return;
        }
        if (a == 1)
            Ops().setGold(Carried() + 1, Stored() - 1);
        else
            Dialog(INV_ACCOUNT_WITHDRAW_DIALOG, GM_GOLDSPLIT_WITHDRAW, kWithdrawPrompt, kWithdrawOk);
    }

    // Carries out the amount chosen in a dialog. setGold receives both new totals, not a
    // difference, and their sum stays the same.
    void Move(bool deposit, u32 a) {
        const u32 c = Carried(), s = Stored();
        // The balances may have changed while the dialog was open. Without this test the unsigned
        // subtraction would wrap: 100 asked with 60 carried would give 4294967256.
        if (deposit ? a > c : a > s) {
            LOG_SRC(2, "storage window: %u gold asked with %u carried and %u stored", a, c, s);
            return;
        }
        if (deposit)
            Ops().setGold(c - a, s + a);
        else
            Ops().setGold(c + a, s - a);
    }

    // Switches on the sender before the code, because what a code and its first value mean depends
    // on the control that sent them.
    void Notify(const FrNotifyRecord* n) {
        switch (n->senderId) {
        case INV_ACCOUNT_PAGES:
            if (n->code == CTL_PAGE_SELECTED)
                Ops().setPrefValue(INV_ACCOUNT_PREF_PAGE, u32(n->first));
            return;
        case INV_ACCOUNT_GOLD: {
            // The cast happens before the code is known, so d may be read only after the code has
            // matched.
            const auto* d = reinterpret_cast<const FrDragMsg*>(n->first);
            if (n->code == GM_GOLD_DRAG_ENDED && d && d->result)
                Click(Child(INV_ACCOUNT_WITHDRAW));
            return;
        }
        case INV_ACCOUNT_DEPOSIT:
            if (n->code == CTL_BTN_CLICKED)
                Deposit();
            return;
        case INV_ACCOUNT_WITHDRAW:
            if (n->code == CTL_BTN_CLICKED)
                Withdraw();
            return;
        case INV_ACCOUNT_DEPOSIT_DIALOG:
        case INV_ACCOUNT_WITHDRAW_DIALOG:
            // Both dialogs report the chosen amount in first; the sender id alone decides the
            // direction.
            if (n->code == GM_GOLDSPLIT_CHOSEN)
                Move(n->senderId == INV_ACCOUNT_DEPOSIT_DIALOG, u32(n->first));
            return;
        default:
            return;
        }
    }

    void Attach(const InvAccountParam* p) {
        // Creating children runs other procedures, which could destroy this window, and its detach
        // deletes this object. The handle is therefore copied to a local, so the validity checks
        // below need no member of a deleted Account.
        const FrHandle f = frame;
        extra = p->extra;
        const FrHandle pages = FrFrameCreate(f, kPagesStyle, INV_ACCOUNT_PAGES, InvAccountPagesProc, 0, nullptr);
        if (!FrFrameIsValid(f) || !pages || !FrFrameIsValid(pages))
            return;
        u32 count = Ops().paneCount();
        if (!count) {
            LOG_SRC(2, "storage window: the server gives no storage pane; one is shown");
            count = 1;
        }
        // Page numbers from INV_ACCOUNT_PANES upward get the materials tip and picture, so
        // ordinary panes must stay below it.
        count = std::min(count, INV_ACCOUNT_PANES);
        // Panes that share the window with other pages go without a footer. A count of 1 without
        // materials gives style 0, and that lone pane also gets a title below; a count of 1 with
        // materials gives kPaneStyle.
        const u32 style = p->materials || count > 1 ? kPaneStyle : 0u;
        for (u32 i = 0; i < count && FrFrameIsValid(pages); ++i) {
            // A missing bag leaves a gap instead of shifting later panes. If pane 1 is absent the
            // pages are 0 and 2, so tips, pictures and the remembered page still match.
            if (!Ops().bagExists(i + INV_ACCOUNT_FIRST_BAG))
                continue;
            const CtlPageRecord r{nullptr, style, i32(i), Ops().paneProc, FrParam(i + INV_ACCOUNT_FIRST_BAG)};
            const FrHandle page = CtlPageAddPage(pages, &r);
            if (!style && page && FrFrameIsValid(page))
                FrFrameSetTitle(page, TextEncodeId(kSinglePaneTitle));
        }
        if (p->materials && FrFrameIsValid(pages)) {
            // Materials keeps its fixed page number however many panes exist, so a remembered
            // selection of it stays valid when panes are added.
            const CtlPageRecord r{nullptr, kPaneStyle, i32(INV_ACCOUNT_MATERIALS), Ops().materialsProc,
                                  FrParam(INV_ACCOUNT_MATERIALS_BAG)};
            CtlPageAddPage(pages, &r);
        }
        if (!FrFrameIsValid(pages))
            return;
        const u32 remembered = Ops().prefValue(INV_ACCOUNT_PREF_PAGE);
        // The remembered page may not exist in this window; then the page control's own selection
        // stands.
        if (CtlPageGetPage(pages, i32(remembered)))
            FrFrameSend(pages, CTL_PAGE_MSG_SELECT, remembered, 0);
        if (!FrFrameIsValid(f))
            return;
        const FrHandle gold = FrFrameCreate(f, kGoldStyle, INV_ACCOUNT_GOLD, GmGoldProc, 0, nullptr);
        if (gold && FrFrameIsValid(gold))
            FrFramePushProc(gold, UiCtlBackgroundProc, 0);
        if (!FrFrameIsValid(f))
            return;
        FrFrameCreate(f, kButtonStyle, INV_ACCOUNT_DEPOSIT, UiCtlBtnProc, FrParam(TextEncodeId(kDeposit)), nullptr);
        if (FrFrameIsValid(f))
            FrFrameCreate(f, kButtonStyle, INV_ACCOUNT_WITHDRAW, UiCtlBtnProc, FrParam(TextEncodeId(kWithdraw)),
                          nullptr);
        if (!FrFrameIsValid(f))
            return;
        FrFrameSetMouseMask(f, FR_MOUSE_DROP, 0);
        FrFrameSubscribe(f, ITCLI_EVENT_GOLD);
        FrFrameSubscribe(f, ITCLI_EVENT_STORAGE_GOLD);
        // Sets the initial visibility, which has to wait until both buttons exist; later changes
        // arrive through the two events just subscribed.
        Buttons();
    }

    // Top to bottom: the gold, the two buttons, the pages.
    void Arrange(float width, float height, FrSize* measured) {
        // Serves both layout and measuring. With measured null the children are placed; otherwise
        // their sizes are only summed into it. Sharing the steps keeps the reported size in line
        // with the actual layout.
        const float line = FrFrameGetFontHeight(frame);
        // The space still free: each place and gap below takes its share off the top.
        FrRect rect{0, 0, width, height};
        const auto gap = [&](FrRect* r, float amount, FrSize* m, u32 sides) {
            if (m)
                MarginsInsetRectSum(sides, r, amount, m);
            else
                MarginsInsetRect(sides, r, amount);
        };
        // Hidden children are skipped and take up no room.
        const auto place = [&](FrHandle c, u32 flags, FrRect* r, FrSize* m, MarginsSizeSpec* spec) {
            if (!c || !FrFrameIsShown(c))
                return;
            if (m)
                MarginsMeasure(c, flags, r, m, spec);
            else
                MarginsPlace(c, flags, r, spec);
        };
        MarginsSizeSpec goldSpec{MARGINS_HEIGHT_FIXED, 0, kGoldHeight, 0, 0, 0, 0};
        place(Child(INV_ACCOUNT_GOLD), kPlace, &rect, measured, &goldSpec);
        gap(&rect, line / 2, measured, kSideTop);
        // The two buttons side by side in a strip, deposit at the left.
        float rowHeight = 0, widths = 0;
        // Needed in both modes, since placing also uses rowHeight. Each button counts at least
        // kButtonWidth: measured widths of 90 and 140 add up to 120 + 140 = 260, and the taller
        // one sets the row height.
        for (const u32 id : {INV_ACCOUNT_DEPOSIT, INV_ACCOUNT_WITHDRAW})
            if (const FrHandle c = Child(id)) {
                FrSize s{};
                FrFrameMeasure(&s, c, FrSize{width, height});
                rowHeight = std::max(rowHeight, s.height);
                widths += std::max(s.width, kButtonWidth);
            }
        if (measured) {
            // Only the width is raised here; the row's height is added by the gap below.
            measured->width = std::max(measured->width, widths);
        } else {
            // Hidden ones too: the gold may show them without a new layout.
            for (const u32 id : {INV_ACCOUNT_DEPOSIT, INV_ACCOUNT_WITHDRAW}) {
                // Vertical coordinates grow upward, so the row hangs down from rect.top: with top
                // 270 and rowHeight 30 it spans 240 to 270. It is rebuilt for each button so that
                // both start from the full row.
                FrRect strip{rect.left, rect.top - rowHeight, rect.right, rect.top};
                MarginsSizeSpec spec{MARGINS_WIDTH_MIN | MARGINS_HEIGHT_FIXED, kButtonWidth, rowHeight, 0, 0, 0, 0};
                if (const FrHandle c = Child(id))
                    MarginsPlace(c, (id == INV_ACCOUNT_DEPOSIT ? MARGINS_LEFT : MARGINS_RIGHT) | MARGINS_TOP, &strip,
                                 &spec);
            }
        }
        // Takes the button row out of the free space, or adds it to the measured height, even when
        // both buttons are hidden.
        gap(&rect, rowHeight, measured, kSideTop);
        gap(&rect, line, measured, kSideTop);
        MarginsSizeSpec none{};
        place(Child(INV_ACCOUNT_PAGES), kPlace, &rect, measured, &none);
    }
};

Account* AccountOf(const FrMessage* msg) {
    auto* a = static_cast<Account*>(*msg->instance);
    ASSERT_MSG(a, "storage window: no object");
    return a;
}

}  // namespace

// Stores the pointer, not a copy, so the table must outlive its use. The pane procedures are read
// while a window attaches, so pages already created keep theirs.
void InvAccountInstall(const InvAccountOps* ops) { s_ops = ops ? ops : &kDefaults; }
const InvAccountOps& InvAccountDefaults() { return kDefaults; }
const InvAccountOps& InvAccountInUse() { return Ops(); }

// Layered over UiCtlPageProc: it supplies the tab procedure and routes tab drops, and passes other
// messages on.
u32 InvAccountPagesProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY: {
        auto* q = reinterpret_cast<FrClassQuery*>(wparam);
        q->base = UiCtlPageProc;
        *q->style |= kPagesOwnStyle;
        return 0;
    }
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    case CTL_PAGE_MSG_METRICS: {
        // The base goes first, so that whatever it writes into the metrics cannot replace the
        // tabProc set afterwards.
        const u32 r = CtlPassOn(msg, wparam, lparam);
        if (wparam == 0 && lparam)
            reinterpret_cast<CtlPageMetrics*>(lparam)->tabProc = InvAccountTabProc;
        return r;
    }
    case FR_MSG_CHILD_NOTIFY: {
        // A tab's drop goes to its page, stored anywhere in the bag.
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        // Only tabs have negative ids, so anything else goes to the base.
        if (!n || n->code != INV_ACCOUNT_TAB_DROP || i32(n->senderId) >= 0)
            break;
        // Undoes the complement: sender 0xFFFFFFFD gives page 2.
        const FrHandle page = CtlPageGetPage(msg->frame, i32(~n->senderId));
        // first is the item and second the shift flag from the tab. The record lives on the stack,
        // so the page may use it only during the send.
        const InvBagStore store{u32(n->first), u32(n->second)};
        if (page && FrFrameIsValid(page))
            FrFrameSend(page, INV_BAG_MSG_STORE, FrParam(&store), 0);
        return 0;
    }
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

// Holding a drag over a tab opens its page after a delay, so the player can drop inside it;
// dropping on the tab itself hands the item to the page without opening it, unless shift is held.
u32 InvAccountTabProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    case FR_MSG_ATTACH: {
        // The picture list lives while any tab does.
        if (s_tabs++ == 0) {
            char16_t name[FILE_NAME_CHARS];
            FileIdToName(kTabPictures, name);
            s_tabPictures = FrImageListCreateFromFile(17, 7, 18, 32, 32, 128, 128, name, 10);
        }
        const u32 page = PageOfTab(frame);
        const TextId tip = page < INV_ACCOUNT_PANES ? kPaneTips[page] : kMaterialsTip;
        const TextWord* text = TextEncodeId(tip);
        FrFrameSetTip(frame, 0, UiTipProc, text, (TextCodedLen(text) + 1) * sizeof(TextWord));
        FrFrameSetTipPlacement(frame, 10, 5, FrPoint{0, 0});
        FrFrameSetMouseMask(frame, FR_MOUSE_DROP, 0);
        break;
    }
    case FR_MSG_DETACH:
        // The zero test keeps an unmatched detach from wrapping the count.
        if (s_tabs && --s_tabs == 0) {
            HandleCloseSafe(s_tabPictures);
            s_tabPictures = nullptr;
        }
        break;
    case FR_MSG_PAINT_REQUEST: {
        const auto* r = reinterpret_cast<const FrPaintRecord*>(wparam);
        if (r && (r->dirty & 1u) && s_tabPictures) {
            // The picture is a square of the tab's shorter side. A 43 by 32 tab gives side 32,
            // drawn from 10 to 42 across and 4 to 36 up.
            const float side = std::min(r->frame.right - r->frame.left, r->frame.top - r->frame.bottom);
            const float left = r->frame.left + kTabPictureLeft, bottom = r->frame.bottom + kTabPictureUp;
            const u32 page = PageOfTab(frame);
            FrFrameAddImage(frame, FrRect{left, bottom, left + side, bottom + side}, s_tabPictures,
                            page < INV_ACCOUNT_PANES ? page : INV_ACCOUNT_MATERIALS, kTabLayer, nullptr);
        }
        break;
    }
    case FR_MSG_MARGINS:
        if (lparam)
            *reinterpret_cast<FrRect*>(lparam) = FrRect{0, 0, 0, 0};
        return 0;
    case FR_MSG_MEASURE:
        if (const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam); m && m->wanted)
            *m->wanted = FrSize{kTabWidth, kTabHeight};
        return 0;
    case FR_MSG_DRAG_OVER:
        // A nonzero wparam starts the hover timer and zero stops it. The dragged thing is not
        // examined, so even one this tab refuses can open the page.
        if (wparam)
            FrFrameSetTimer(frame, INV_ACCOUNT_TAB_TIMER, INV_ACCOUNT_TAB_HOVER);
        else
            FrFrameKillTimer(frame, INV_ACCOUNT_TAB_TIMER);
        return 0;
    case FR_MSG_TIMER: {
        const auto* t = reinterpret_cast<const FrTimerMessage*>(wparam);
        if (!t || t->id != INV_ACCOUNT_TAB_TIMER)
            break;
        // Stopped before the click so that one hover opens the page once.
        FrFrameKillTimer(frame, INV_ACCOUNT_TAB_TIMER);
        Click(frame);
        return 0;
    }
    case FR_MSG_DROP_PROGRESS: {
        const auto* d = reinterpret_cast<const FrDragMsg*>(wparam);
        // Only answers whether the item would be taken; nothing moves yet. For a refusal the
        // result is left as it was.
        if (ItemTaken(PageOfTab(frame), d))
            *reinterpret_cast<i32*>(d->result) = kTakenWhole;
        return 0;
    }
    case FR_MSG_DROP: {
        const auto* d = reinterpret_cast<const FrDragMsg*>(wparam);
        // Comes before the acceptance test, so a refused drop does not open the page later either.
        FrFrameKillTimer(frame, INV_ACCOUNT_TAB_TIMER);
        if (!ItemTaken(PageOfTab(frame), d))
            return 0;
        // Shift travels with the item as the second value and also opens the page, after the item
        // has been handed over.
        const u32 shift = (d->modifiers & kShift) ? 1u : 0u;
        FrFrameNotifyParent(frame, INV_ACCOUNT_TAB_DROP, *static_cast<const u32*>(d->payload), shift);
        if (shift)
            Click(frame);
        return 0;
    }
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

u32 InvAccountProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
        reinterpret_cast<FrClassQuery*>(wparam)->base = CtlDefGroupProc;
        return 0;
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    case FR_MSG_ATTACH: {
        ASSERT_MSG(!*msg->instance, "storage window: attached twice");
        // wparam points to a cell that holds the address of the InvAccountParam, hence the two
        // steps. A null wparam ends in the assertion below.
        const auto* p = reinterpret_cast<const InvAccountParam*>(wparam ? *reinterpret_cast<const FrParam*>(wparam) : 0);
        ASSERT_MSG(p, "storage window: no parameter");
        auto* a = new Account;
        a->frame = frame;
        *msg->instance = a;
        // The instance is stored before this call because children may notify the window while
        // being created, and AccountOf must find the object then. The object may be gone when the
        // call returns, so it is not touched again.
        a->Attach(p);
        return 0;
    }
    case FR_MSG_DETACH:
        delete CtlTakeInstance<Account>(msg, "storage window: no object");
        return 0;
    case FR_MSG_CHILD_NOTIFY:
        if (wparam)
            AccountOf(msg)->Notify(reinterpret_cast<const FrNotifyRecord*>(wparam));
        return 0;
    case ITCLI_EVENT_GOLD:
    case ITCLI_EVENT_STORAGE_GOLD:
        AccountOf(msg)->Buttons();
        return 0;
    case FR_MSG_DROP_PROGRESS: {
        const auto* d = reinterpret_cast<const FrDragMsg*>(wparam);
        // With nothing to deposit the result is left alone, so the window does not offer to take
        // the coins.
        if (d && d->parameter == kDragGold && GmGoldDepositLimit() > 0)
            *reinterpret_cast<i32*>(d->result) = kTakenWhole;
        return 0;
    }
    case FR_MSG_DROP: {
        const auto* d = reinterpret_cast<const FrDragMsg*>(wparam);
        // No limit is tested here, because Deposit works it out afresh when the click comes back.
        if (d && d->parameter == kDragGold)
            Click(AccountOf(msg)->Child(INV_ACCOUNT_DEPOSIT));
        return 0;
    }
    case FR_MSG_RESIZED:
        if (const auto* r = reinterpret_cast<const FrSizeRecord*>(wparam))
            AccountOf(msg)->Arrange(r->clientWidth, r->clientHeight, nullptr);
        break;
    case FR_MSG_MEASURE: {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        if (!m || !m->wanted)
            return 0;
        // Starts at zero because Arrange adds to it and takes maxima against it.
        FrSize size{};
        AccountOf(msg)->Arrange(m->offeredWidth, m->offeredHeight, &size);
        *m->wanted = size;
        return 0;
    }
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}
