/*
 * Shows an order's amounts and, after a purchase, the page that confirms it. OrderSummary makes
 * five labels and five price children; a STORE_SUMMARY_SET record fills the prices, and the layout
 * is worked out from the measured sizes of the children. ConfirmPage holds such a summary as a
 * child, along with a number text and two buttons, and hands the same record on to it. When a text
 * control reports that its text is laid out, the layout is updated, in the summary's case up to
 * the parent, so sizes settle from the inside out.
 */
#include "Ui/StoreVendorTemplates/Store/StoreSummary.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrMargins.h"
#include "Engine/Frame/FrText.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/StoreVendorTemplates/Store/StoreControls.h"

// Named: the library is built in unity batches with the other pages.
namespace storesummary {

// The rows in display order: label child, its text, amount child, and
// whether a zero amount disables the row.
struct SummaryRow {
    u32 label;
    TextId text;
    u32 amount;
    bool optional;
};
// A row's position here is its index in StoreSummaryRecord::amounts: amounts[0] goes to child 2
// with label 7, amounts[1] to child 1 with label 6. Labels 5 to 9 must each appear once, because
// OnAttach looks them up without a test for a miss.
constexpr SummaryRow kRows[STORE_SUMMARY_ROWS] = {
    {7, 34880, 2, false}, {6, 34885, 1, true}, {5, 34893, 0, true}, {8, 34883, 3, true}, {9, 34881, 4, false},
};
constexpr u32 kAmountStyle = 0x300, kLabelStyle = 0x2300;
constexpr u32 kCurrencies = 4;

// Gives a zero size for a child that does not exist, so the layout sums work without a test per
// child.
FrSize Measured(FrHandle f, FrSize offered) {
    FrSize s{0, 0};
    if (f)
        FrFrameMeasure(&s, f, offered);
    return s;
}

class OrderSummary : public UiCtlBase {
public:
    void OnAttach(FrParam) override {
        const FrHandle f = Frame();
        // The frame is tested again before each create, so no child is attached to a frame that
        // went away meanwhile.
        for (u32 i = 0; i < STORE_SUMMARY_ROWS && FrFrameIsValid(f); ++i)
            FrFrameCreate(f, kAmountStyle, STORE_SUMMARY_AMOUNT_FIRST + i, StorePriceLabelProc, 0, nullptr);
        // Labels in child order: 5 to 9.
        for (u32 id = STORE_SUMMARY_LABEL_FIRST; id < STORE_SUMMARY_LABEL_FIRST + STORE_SUMMARY_ROWS; ++id) {
            if (!FrFrameIsValid(f))
                return;
            // The ids run in child order while kRows is in display order, so the row is searched
            // for: id 5 finds the third row and its text 34893.
            const SummaryRow* row = std::find_if(std::begin(kRows), std::end(kRows),
                                                 [id](const SummaryRow& r) { return r.label == id; });
            FrFrameCreate(f, kLabelStyle, id, CtlTextProc, reinterpret_cast<FrParam>(TextEncodeId(row->text)), nullptr);
        }
    }

    // A label or amount that got its text changes the rows and the panel's
    // preferred size: the page places the panel anew.
    void OnChildNotify(FrParam w) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(w);
        if (!n || (n->code != CTL_TEXT_DISPLAYED && n->code != CTLTEXTML_LAID_OUT))
            return;
        const FrHandle f = Frame();
        // The panel's own layout goes first; the frame is tested again before its parent is asked
        // for, in case the update ended it.
        FrFrameUpdateLayout(f);
        if (const FrHandle parent = FrFrameIsValid(f) ? FrFrameGetParent(f) : 0)
            FrFrameUpdateLayout(parent);
    }

    // Works in two passes: the widest amount fixes the right column, then the labels get what is
    // left after a gap of half a font height. With a client width of 200, h of 8 and a widest
    // amount of 50, labels are 142 wide and amounts start at 150.
    void OnResized(FrParam w) override {
        const FrHandle f = Frame();
        const auto* r = reinterpret_cast<const FrSizeRecord*>(w);
        if (!r)
            return;
        const float h = FrFrameGetFontHeight(f) / 2;
        float widest = 0;
        for (const SummaryRow& row : kRows)
            widest = std::max(widest, Measured(FrFrameGetChild(f, row.amount), FrSize{r->clientWidth, r->clientHeight}).width);
        const float labelWidth = std::max(0.0f, r->clientWidth - widest - h);
        // Rows from the top down; frames stand on their bottom edge.
        float y = h;
        for (const SummaryRow& row : kRows) {
            const FrHandle label = FrFrameGetChild(f, row.label);
            const FrHandle amount = FrFrameGetChild(f, row.amount);
            // Measured at the column's final width, so that a text that wraps there counts with
            // its real height.
            const float lh = Measured(label, FrSize{labelWidth, r->clientHeight}).height;
            const float ah = Measured(amount, FrSize{widest, r->clientHeight}).height;
            const float tall = std::max(lh, ah);
            // y is the distance from the top, turned here into a bottom edge: in a client 100
            // high, a label 16 high at y 8 stands at 76.
            if (label)
                FrFrameSetRect(label, FrPoint{0, r->clientHeight - y - lh}, FrSize{labelWidth, lh});
            if (amount)
                FrFrameSetRect(amount, FrPoint{labelWidth + h, r->clientHeight - y - ah}, FrSize{widest, ah});
            // The taller of the two sets the step, so neither can run into the next row.
            y += tall + h;
        }
    }

    // Adds up the height that OnResized lays out, one gap at the top and one after each row. Five
    // rows 16 high with h of 8 ask for 8 + 5 * 24 = 128.
    void OnMeasure(FrParam w) override {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(w);
        if (!m || !m->wanted)
            return;
        const FrHandle f = Frame();
        const float h = FrFrameGetFontHeight(f) / 2;
        const FrSize offered{m->offeredWidth, m->offeredHeight};
        float width = 0, height = h;
        for (const SummaryRow& row : kRows) {
            const FrSize l = Measured(FrFrameGetChild(f, row.label), offered);
            const FrSize a = Measured(FrFrameGetChild(f, row.amount), offered);
            width = std::max(width, l.width + a.width);
            height += std::max(l.height, a.height) + h;
        }
        *m->wanted = FrSize{width + 3 * h, height};
    }

    u32 OnSet(FrParam w) {
        const auto* record = reinterpret_cast<const StoreSummaryRecord*>(w);
        if (!record)
            return 0;
        const FrHandle f = Frame();
        // The index comes with the server's quote: one past the table changes
        // nothing rather than reading beyond the four entries.
        if (record->currency >= kCurrencies) {
            LogPrintfW(2, u"StoreOrderSummary: currency %u unknown", record->currency);
            return 0;
        }
        for (u32 i = 0; i < STORE_SUMMARY_ROWS && FrFrameIsValid(f); ++i) {
            const SummaryRow& row = kRows[i];
            // An infinite or NaN amount is shown as zero, which also disables an optional row.
            const float value = std::isfinite(record->amounts[i]) ? record->amounts[i] : 0.0f;
            const bool shown = !row.optional || value > 0;
            // The price child takes one slot per currency, and just the record's slot is filled:
            // currency 2 with an amount of 9.5 gives 0, 0, 9.5, 0.
            StorePriceRecord price{{0, 0, 0, 0}, record->currency, 0};
            if (shown)
                price.prices[record->currency] = value;
            if (const FrHandle amount = FrFrameGetChild(f, row.amount)) {
                FrFrameSend(amount, STORE_PRICE_LABEL_SET, reinterpret_cast<FrParam>(&price), 0);
                if (row.optional && FrFrameIsValid(amount))
                    FrFrameEnable(amount, shown ? 1 : 0);
            }
            if (const FrHandle label = row.optional && FrFrameIsValid(f) ? FrFrameGetChild(f, row.label) : 0)
                FrFrameEnable(label, shown ? 1 : 0);
        }
        // New prices can change the widest amount, so the columns are worked out again.
        FrFrameUpdateLayout(f);
        return 0;
    }

    static constexpr UiCtlMsgEntry<OrderSummary> kMessages[] = {
        UiCtlAnswer(STORE_SUMMARY_SET, &OrderSummary::OnSet),
    };
};

// ------------------------------------------------------------ confirmation

constexpr TextId kShopOnText = 38394, kCloseText = 38393, kNumberText = 34894;
constexpr u32 kButtonStyle = 0x8300, kNumberStyle = 0x300;
constexpr u32 kPlaceCentreTop = 274, kPlaceRightTop = 24, kPlaceLeftTop = 20;

// Keeps no state of its own: what it shows lives in its children, so a new result simply
// overwrites the old one there.
class ConfirmPage : public UiCtlBase {
public:
    void OnAttach(FrParam) override {
        const FrHandle f = Frame();
        FrFrameCreate(f, kButtonStyle, STORE_CONFIRM_SHOP, UiCtlBtnProc,
                      reinterpret_cast<FrParam>(TextEncodeId(kShopOnText)), nullptr);
        if (FrFrameIsValid(f))
            FrFrameCreate(f, kButtonStyle, STORE_CONFIRM_CLOSE, UiCtlBtnProc,
                          reinterpret_cast<FrParam>(TextEncodeId(kCloseText)), nullptr);
        if (FrFrameIsValid(f))
            FrFrameCreate(f, kNumberStyle, STORE_CONFIRM_TEXT, CtlTextProc, 0, nullptr);
        // The summary starts without amounts; OnResult brings them later.
        if (FrFrameIsValid(f))
            FrFrameCreate(f, 0, STORE_CONFIRM_SUMMARY, StoreOrderSummaryProc, 0, nullptr);
    }

    void OnChildNotify(FrParam w) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(w);
        if (n && n->senderId == STORE_CONFIRM_TEXT && n->code == CTL_TEXT_DISPLAYED) {
            FrFrameUpdateLayout(Frame());  // the number's text has its size now
            return;
        }
        if (!n || n->code != CTL_BTN_CLICKED)
            return;
        // Needed because the choice below treats whatever is not the shop button as close.
        if (n->senderId != STORE_CONFIRM_SHOP && n->senderId != STORE_CONFIRM_CLOSE)
            return;
        StoreClickSound();
        // StoreWindow::Notify answers these: 7 empties the cart and returns to the start page, 6
        // closes the store.
        if (FrFrameIsValid(Frame()))
            FrFrameNotifyParent(Frame(), n->senderId == STORE_CONFIRM_SHOP ? 7 : 6, 0, 0);
    }

    void OnResized(FrParam w) override {
        const auto* r = reinterpret_cast<const FrSizeRecord*>(w);
        if (!r)
            return;
        const FrHandle f = Frame();
        const float line = FrFrameGetFontHeight(f), a = line / 2;
        FrRect rect{0, 0, r->clientWidth, r->clientHeight};
        MarginsInsetRect(MARGINS_BOTTOM, &rect, a);
        if (const FrHandle text = FrFrameGetChild(f, STORE_CONFIRM_TEXT))
            MarginsPlace(text, kPlaceCentreTop, &rect, nullptr);
        MarginsInsetRect(MARGINS_BOTTOM, &rect, a);
        MarginsInsetRect(MARGINS_BOTTOM, &rect, 2 * line);
        if (const FrHandle summary = FrFrameGetChild(f, STORE_CONFIRM_SUMMARY))
            MarginsPlace(summary, kPlaceCentreTop, &rect, nullptr);
        MarginsInsetRect(MARGINS_BOTTOM, &rect, 2 * line);
        // One full line separates the buttons: with a middle of 100 and a of 8, the left half ends
        // at 92 and the right one starts at 108. The max and min below keep a narrow page from
        // turning either half inside out.
        const float middle = (rect.left + rect.right) / 2;
        FrRect before{rect.left, rect.bottom, std::max(rect.left, middle - a), rect.top};
        FrRect after{std::min(rect.right, middle + a), rect.bottom, rect.right, rect.top};
        if (const FrHandle shop = FrFrameGetChild(f, STORE_CONFIRM_SHOP))
            MarginsPlace(shop, kPlaceRightTop, &before, nullptr);
        if (const FrHandle close = FrFrameGetChild(f, STORE_CONFIRM_CLOSE))
            MarginsPlace(close, kPlaceLeftTop, &after, nullptr);
    }

    void OnMeasure(FrParam w) override {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(w);
        if (!m || !m->wanted)
            return;
        const FrHandle f = Frame();
        const float line = FrFrameGetFontHeight(f), a = line / 2;
        const FrSize offered{m->offeredWidth, m->offeredHeight};
        const FrSize text = Measured(FrFrameGetChild(f, STORE_CONFIRM_TEXT), offered);
        const FrSize summary = Measured(FrFrameGetChild(f, STORE_CONFIRM_SUMMARY), offered);
        const FrSize shop = Measured(FrFrameGetChild(f, STORE_CONFIRM_SHOP), offered);
        const FrSize close = Measured(FrFrameGetChild(f, STORE_CONFIRM_CLOSE), offered);
        // The two buttons share a row, so their widths add up with the gap of 2 * a, while the
        // height counts the shop button alone. A line of 16, a text of 16, a summary of 128 and a
        // button of 24 give 8 + 16 + 32 + 128 + 32 + 24 + 16 = 256.
        const float width = std::max({text.width, summary.width, shop.width + close.width + 2 * a});
        *m->wanted = FrSize{width, a + text.height + 2 * line + summary.height + 2 * line + shop.height + line};
    }

    u32 OnResult(FrParam w) {
        const auto* record = reinterpret_cast<const StoreSummaryRecord*>(w);
        if (!record)
            return 0;
        const FrHandle f = Frame();
        char printed[16];
        // Sixteen characters are enough: the longest result, -2147483648, takes 11 and a
        // terminator.
        std::snprintf(printed, sizeof printed, "%d", i32(record->number));
        char16_t number[16];
        u32 n = 0;
        // The digits are ASCII, so widening each byte gives the UTF-16 text.
        for (; printed[n]; ++n)
            number[n] = char16_t(u8(printed[n]));
        number[n] = 0;
        if (const FrHandle text = FrFrameGetChild(f, STORE_CONFIRM_TEXT))
            FrFrameSend(text, CTL_TEXT_MSG_SET_TEXT,
                        reinterpret_cast<FrParam>(TextEncodeIdArgs(kNumberText, {TextArgStr(TEXT_ARG_STR_FIRST, number)})),
                        0);
        // The record goes on unchanged, since both classes read the same layout under
        // STORE_SUMMARY_SET. The frame is tested first because the message to the text may have
        // ended it.
        if (const FrHandle summary = FrFrameIsValid(f) ? FrFrameGetChild(f, STORE_CONFIRM_SUMMARY) : 0)
            FrFrameSend(summary, STORE_SUMMARY_SET, w, 0);
        if (FrFrameIsValid(f))
            FrFrameUpdateLayout(f);
        return 0;
    }

    static constexpr UiCtlMsgEntry<ConfirmPage> kMessages[] = {
        UiCtlAnswer(STORE_SUMMARY_SET, &ConfirmPage::OnResult),
    };
};

}  // namespace storesummary

using storesummary::ConfirmPage;
using storesummary::OrderSummary;

u32 StoreConfirmPageProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<ConfirmPage>(msg, wparam, lparam);
}

u32 StoreOrderSummaryProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<OrderSummary>(msg, wparam, lparam);
}
