/*
 * Runs the checkout page: it asks for a price quote, collects payment and billing data and tells
 * its parent when the purchase is complete. The page sends the session's cart as a quote request
 * from a timer, and the reply feeds the summary and the payment type list. The two sections report
 * their completeness with notify code 6, which the page folds into a bit mask and passes on. On
 * STORE_PAGE_MSG_64 one StorePurchaseRecord travels through the page to both sections, which write
 * their parts. Frames may vanish while handlers run, so validity is tested again after many calls.
 */
#include "Ui/StoreVendorTemplates/Store/StoreCheckout.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "Base/crypt/CptApi.h"
#include "Base/os/File.h"
#include "Base/os/OsTime.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Base/rtl/Time.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrKey.h"
#include "Engine/Frame/FrSystem.h"
#include "Engine/Frame/FrText.h"
#include "Net/Login/GcReq.h"
#include "Text/ConstChar.h"
#include "Text/ConstItem.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlList.h"
#include "Ui/Controls/UiCtlPanel.h"
#include "Ui/Pregame/UiError.h"
#include "Ui/StoreVendorTemplates/Store/StoreControls.h"
#include "Ui/StoreVendorTemplates/Store/StoreGroupProc.h"
#include "Ui/StoreVendorTemplates/Store/StoreSession.h"
#include "Ui/StoreVendorTemplates/Store/StoreShop.h"
#include "Ui/StoreVendorTemplates/Store/StoreSummary.h"
#include "Ui/StoreVendorTemplates/Store/StoreWindow.h"

namespace storecheckout {

constexpr u32 kLabelStyle = 0x300;
constexpr float kPopupHeight = 160;
constexpr float kInactivitySeconds = 600, kRetrySeconds = 1.0f;
constexpr u32 kQuoteTimer = 0, kInactivityTimer = 1;
constexpr TextId kNoCountryText = 79, kYearText = 8, kOfferText = 34866, kValueText = 36099;
// Codes are packed with the first letter in the low byte, as PackCode does, so "US" is 0x5355. The
// match is case-sensitive: "Ot" has a small t.
constexpr u32 kNoCountry = u32('_') | u32('_') << 8, kUs = u32('U') | u32('S') << 8, kOther = u32('O') | u32('t') << 8;
// Indexed by the payment type number of the quote. OnTypes drops types 0 and 3, so those two
// entries are not shown.
constexpr TextId kTypeText[STORE_PAY_TYPES] = {100267, 34854, 34855, 34856, 34857, 34858, 34859,
                                               34860,  34861, 34862, 34863, 34864, 34865, 34866};

StoreQuoteRequestFn s_quoteRequest = nullptr;

// Gives 0 for an invalid parent, a missing child or one that is closing. The helpers below build
// on this and do nothing, or answer empty, for a control that is gone.
FrHandle Child(FrHandle f, u32 id) {
    const FrHandle c = f && FrFrameIsValid(f) ? FrFrameGetChild(f, id) : 0;
    return c && !FrFrameIsClosing(c) ? c : 0;
}
FrHandle EditOf(FrHandle section, u32 id) {
    const FrHandle box = Child(section, id);
    return box ? FrFrameGetChild(box, UI_LEDIT_EDIT) : 0;
}
u32 Length(FrHandle section, u32 id) {
    const FrHandle e = EditOf(section, id);
    return e ? CtlEditGetLength(e) : 0;
}
void ReadField(FrHandle section, u32 id, char16_t* field, u32 chars) {
    // Terminated before the read, so a missing edit leaves an empty string; the last character is
    // then forced to zero, so chars must be at least 1.
    field[0] = 0;
    if (const FrHandle e = EditOf(section, id))
        CtlEditGetText(e, chars, field);
    field[chars - 1] = 0;
}
void Enable(FrHandle section, u32 id, bool on) {
    if (const FrHandle c = Child(section, id))
        FrFrameEnable(c, on ? 1 : 0);
}
bool Enabled(FrHandle section, u32 id) {
    const FrHandle c = Child(section, id);
    return c && FrFrameIsEnabled(c);
}
i32 Selected(FrHandle section, u32 id) {
    const FrHandle l = Child(section, id);
    return l ? CtlDropListGetSelection(l) : -1;
}
void Select(FrHandle section, u32 id, i32 row) {
    const FrHandle l = Child(section, id);
    // A row outside the list is ignored, so asking for row 0 of an empty list has no effect.
    if (l && row >= 0 && u32(row) < CtlDropListGetCount(l))
        FrFrameSend(l, CTL_DROP_MSG_SELECT, FrParam(row), 0);
}
// A year list row's number, read back from its text.
u32 YearOf(FrHandle section, u32 id) {
    const FrHandle l = Child(section, id);
    const i32 row = l ? CtlDropListGetSelection(l) : -1;
    if (row < 0)
        return 0;
    // The item data is the year itself, stored by AddYears, so the result does not depend on the
    // row's text being decoded. 0 stands for no selection.
    return CtlDropListGetItemData(l, row);
}
void PrintNumber(char16_t* out, u32 chars, i64 value) {
    char text[24];
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
    u32 i = 0;
    // Stops one short of chars to leave room for the terminator; a number that does not fit loses
    // its last digits. chars must be at least 1.
    for (; text[i] && i + 1 < chars; ++i)
        out[i] = char16_t(text[i]);
    out[i] = 0;
}

struct EditRow {
    u32 id, style;
    TextId hint;
    u32 limit;
};
void MakeEdits(FrHandle f, std::initializer_list<EditRow> rows) {
    for (const EditRow& r : rows) {
        if (!FrFrameIsValid(f))
            return;
        const UiLabelledEdit edit{r.style, TextEncodeId(r.hint)};
        const FrHandle box = FrFrameCreate(f, 0, r.id, UiCtlLabelledEditProc, reinterpret_cast<FrParam>(&edit), nullptr);
        if (!box || !FrFrameIsValid(box))
            continue;
        FrFrameSend(box, CTL_EDIT_MSG_SET_CAPACITY, r.limit, 0);
        // The filter goes on the inner edit, which holds the text, not on the labelled box around
        // it.
        if (const FrHandle inner = FrFrameIsValid(box) ? FrFrameGetChild(box, UI_LEDIT_EDIT) : 0)
            FrFramePushProc(inner, StoreMarkupFilterProc, 0);
    }
}
FrHandle MakeLabel(FrHandle f, u32 id, u32 style, TextId text) {
    return FrFrameIsValid(f) ? FrFrameCreate(f, style + kLabelStyle, id, CtlTextProc,
                                             reinterpret_cast<FrParam>(TextEncodeId(text)), nullptr)
                             : 0;
}
FrHandle MakeList(FrHandle f, u32 id, u32 style) {
    const FrHandle l = FrFrameIsValid(f) ? FrFrameCreate(f, style, id, UiCtlDropListProc, 0, nullptr) : 0;
    if (l && FrFrameIsValid(l))
        CtlDropListSetPopupHeight(l, kPopupHeight);
    // A list that did not survive its setup comes back as 0, which AddYears, AddMonths and
    // AddAddressRows accept and skip.
    return l && FrFrameIsValid(l) ? l : 0;
}
void AddYears(FrHandle list, u32 from, u32 to) {
    // Both ends are included, so a span of year to year + 20 makes 21 rows.
    for (u32 y = from; list && y <= to; ++y) {
        char16_t digits[12];
        PrintNumber(digits, 12, y);
        CtlDropListAddItem(list, TextEncodeIdArgs(kYearText, {TextArgStr(7, digits)}), y);
    }
}
void AddMonths(FrHandle list) {
    // The item data is the month from 1 to 12, but readers use the row, which starts at 0, and add
    // 1.
    for (u32 m = 1; list && m <= 12; ++m)
        CtlDropListAddItem(list, TextEncodeId(ConstTimeMonthName(m, false)), m);
}
u32 ThisYear() {
    OsDateParts d{};
    OsFileTimeToLocalDate(&d, TimeGetFileTime());
    return d.year;
}

u32 PackCode(const char* code) {
    // The u8 casts keep a char above 127 from sign-extending into the other bits. "CA" becomes
    // 0x4143.
    return u32(u8(code[0])) | u32(u8(code[1])) << 8;
}
void WriteCode(char16_t* field, u32 code) {
    field[0] = char16_t(code & 0xFF);
    field[1] = char16_t(code >> 8 & 0xFF);
    field[2] = 0;
}
// Rows in the store's address order: the lead codes, then the table's.
void AddAddressRows(FrHandle list, const ConstAddressRecord* (*row)(u32), u32 count, bool placeholder) {
    if (!list)
        return;
    if (placeholder)
        CtlDropListAddItem(list, TextEncodeId(kNoCountryText), kNoCountry);
    static const char* const kLead[] = {"CA", "FR", "DE", "IT", "ES", "GB", "US"};
    auto lead = [](const char* code) {
        for (const char* l : kLead)
            if (code[0] == l[0] && code[1] == l[1])
                return true;
        return false;
    };
    // One pass over the table per lead code puts the leads in the order of kLead, and a last pass
    // adds the rest in table order. The state list goes through the same leads, so a state coded
    // CA or DE also moves to the front.
    for (const char* l : kLead)
        for (u32 i = 0; i < count; ++i)
            if (const ConstAddressRecord* r = row(i); r && r->code[0] == l[0] && r->code[1] == l[1])
                CtlDropListAddItem(list, TextEncodeId(r->name), PackCode(r->code));
    for (u32 i = 0; i < count; ++i)
        if (const ConstAddressRecord* r = row(i); r && !lead(r->code))
            CtlDropListAddItem(list, TextEncodeId(r->name), PackCode(r->code));
}

// A section's rows from the top: a label column, then the fields.
struct Row {
    u32 label;  // ~0u: none
    u32 fields[3];
    // Just the first count fields are read; a title row has 0.
    u32 count;
};
constexpr u32 kNone = ~0u;

FrSize MeasureOf(FrHandle c, float width) {
    FrSize s{0, 0};
    if (c)
        FrFrameMeasure(&s, c, FrSize{width, 0});
    return s;
}
float HintWidth(FrHandle box) {
    float s[2] = {0, 0};
    if (box)
        FrFrameSend(box, UI_LEDIT_MSG_LABEL_SIZE, reinterpret_cast<FrParam>(s), 0);
    return s[0];
}

// Places (or only measures) the rows; returns the height used.
float LayRows(FrHandle f, const Row* rows, u32 count, float width, float height, bool apply) {
    // Rows run downwards from the top edge, with y falling and rectangles placed by their lower
    // left corner. Measuring and placing share this arithmetic, so for one width OnMeasure reports
    // the height that OnResized fills. With a gap of 8 and rows 20 and 30 high, used is 8 + 28 +
    // 38 = 74.
    const float gap = FrFrameGetFontHeight(f) / 2;
    float column = 0;
    // The widest label sets the column for the whole section, so the fields of labelled rows share
    // one left edge.
    for (u32 i = 0; i < count; ++i)
        if (rows[i].label != kNone)
            column = std::max(column, MeasureOf(Child(f, rows[i].label), 0).width);
    float y = height - gap, used = gap;
    for (u32 i = 0; i < count; ++i) {
        const Row& r = rows[i];
        bool any = false;
        for (u32 k = 0; k < r.count; ++k)
            any = any || (Child(f, r.fields[k]) && FrFrameIsShown(Child(f, r.fields[k])));
        // An unlabelled row whose fields are hidden or gone takes no space; a labelled row keeps
        // its place.
        if (!any && r.label == kNone)
            continue;
        const float left = r.label != kNone ? gap + column + gap : gap;
        const float span = std::max(0.0f, width - gap - left);
        // The fields share the span equally after the gaps between them: a span of 308 with a gap
        // of 8 gives two fields 150 each.
        const float each = r.count ? std::max(0.0f, (span - gap * float(r.count - 1)) / float(r.count)) : 0;
        float h = 0;
        for (u32 k = 0; k < r.count; ++k) {
            const FrHandle c = Child(f, r.fields[k]);
            if (!c)
                continue;
            // A labelled edit lines its box up with the column.
            const float indent = r.label == kNone && r.count == 1 ? std::max(0.0f, column + gap - HintWidth(c)) : 0;
            // With gap 8, column 100 and a hint 60 wide the indent is 48: the control starts at 56
            // and its hint ends at 116, where the fields of labelled rows begin.
            const FrSize s = MeasureOf(c, each - indent);
            h = std::max(h, s.height);
            if (apply)
                FrFrameSetRect(c, FrPoint{left + indent + k * (each + gap), y - s.height}, FrSize{each - indent, s.height});
        }
        if (r.label != kNone)
            if (const FrHandle l = Child(f, r.label)) {
                // Placed after the fields because it is centred on the row's final height: in a
                // row 24 high a label 16 high keeps 4 above and below. Its right edge meets the
                // end of the column.
                const FrSize s = MeasureOf(l, column);
                h = std::max(h, s.height);
                if (apply)
                    FrFrameSetRect(l, FrPoint{gap + column - s.width, y - (h + s.height) / 2}, s);
            }
        y -= h + gap;
        used += h + gap;
    }
    return used;
}

// ------------------------------------------------------------ payment section

struct PaymentEntry {
    // value is ~0u when the quote gives no amount for the type.
    u32 type, value;
};

// Payment details whose needed fields depend on the chosen type. m_entries runs parallel to the
// rows of the type list, so a selected row leads straight to its type; OnTypes fills both and
// Reset empties both. Edits and choices end in Check, which reports to the page.
class PaymentSection : public UiCtlBase {
public:
    void OnAttach(FrParam) override {
        const FrHandle f = Frame();
        MakeEdits(f, {{STORE_PAY_HOLDER, 0x8000, 34879, 65},
                      {STORE_PAY_NUMBER, 0x200000, 34882, 20},
                      {STORE_PAY_CODE, 0x200000, 34884, 5},
                      {STORE_PAY_ACCOUNT1, 0, 43664, 65},
                      {STORE_PAY_ACCOUNT2, 0, 43663, 65},
                      {STORE_PAY_ACCOUNT3, 0x200000, 43662, 9},
                      {STORE_PAY_ISSUE, 0x200000, 43665, 33}});
        if (const FrHandle t = MakeLabel(f, STORE_PAY_TITLE, 0, 40462))
            FrFrameSetFont(t, 7);
        MakeLabel(f, STORE_PAY_EXPIRY_LABEL, 0x2000, 34886);
        MakeLabel(f, STORE_PAY_NOTE, 0, 1);
        MakeLabel(f, STORE_PAY_START_LABEL, 0x2000, 43666);
        const u32 year = ThisYear();
        AddMonths(MakeList(f, STORE_PAY_EXPIRY_MONTH, 1792));
        AddYears(MakeList(f, STORE_PAY_EXPIRY_YEAR, 1792), year, year + 20);
        AddMonths(MakeList(f, STORE_PAY_START_MONTH, 1793));
        AddYears(MakeList(f, STORE_PAY_START_YEAR, 1793), 2000, year);
        if (FrFrameIsValid(f))
            FrFrameCreate(f, 8961, STORE_PAY_WAIVE, UiCtlBtnProc, reinterpret_cast<FrParam>(TextEncodeId(44249)), nullptr);
        Image(STORE_PAY_IMAGE, 200550, FrSize{128, 32}, FrUv{1, 1});
        Image(STORE_PAY_IMAGE_CODE, 296977, FrSize{48, 29}, FrUv{0.75f, 0.453125f});
        Enable(f, STORE_PAY_IMAGE_CODE, false);
        // Hidden until a quote arrives; OnTypes shows it.
        if (const FrHandle l = MakeList(f, STORE_PAY_TYPE, 1794))
            FrFrameShow(l, 0);
        // Runs last because it clears, selects and enables the controls made above.
        Reset();
    }

    void OnChildNotify(FrParam w) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(w);
        if (!n)
            return;
        // The tests below lean on the id order: edits up to STORE_PAY_ISSUE, date lists from
        // STORE_PAY_EXPIRY_MONTH to STORE_PAY_START_YEAR. An id added between them would change
        // which notices count.
        if (n->senderId == STORE_PAY_TYPE && n->code == CTL_DROP_SELECTED) {
            TypeChanged(u32(n->first));
        } else if (n->senderId == STORE_PAY_WAIVE && (n->code == CTL_BTN_CHECKED || n->code == CTL_BTN_UNCHECKED)) {
            for (u32 id : {u32(STORE_PAY_START_MONTH), u32(STORE_PAY_START_YEAR)})
                if (const FrHandle l = Child(Frame(), id))
                    FrFrameShow(l, n->code == CTL_BTN_CHECKED ? 0 : 1);
            Check();
        } else if (n->senderId <= STORE_PAY_ISSUE && n->code == CTL_EDIT_CHANGED) {
            Check();
        } else if ((n->senderId >= STORE_PAY_EXPIRY_MONTH && n->senderId <= STORE_PAY_START_YEAR) &&
                   n->code == CTL_DROP_SELECTED) {
            Check();
        }
    }

    void OnResized(FrParam w) override {
        if (const auto* r = reinterpret_cast<const FrSizeRecord*>(w))
            Lay(r->clientWidth, r->clientHeight, true);
    }
    void OnMeasure(FrParam w) override {
        // The large height is a dummy: with apply false it affects positions that are thrown away,
        // not the sum returned.
        if (auto* m = reinterpret_cast<const FrMeasureRecord*>(w); m && m->wanted)
            *m->wanted = FrSize{m->offeredWidth, Lay(m->offeredWidth, 1.0e6f, false)};
    }

    u32 OnReset(FrParam) {
        Reset();
        return 0;
    }

    u32 OnWrite(FrParam w) {
        auto* r = reinterpret_cast<StorePurchaseRecord*>(w);
        const FrHandle f = Frame();
        const i32 row = Selected(f, STORE_PAY_TYPE);
        // Without a valid type row the record is left as it came.
        if (!r || row < 0 || u32(row) >= m_count)
            return 0;
        const u32 t = m_entries[row].type;
        r->paymentType = t;
        ReadField(f, STORE_PAY_NUMBER, r->cardNumber, 64);
        ReadField(f, STORE_PAY_CODE, r->securityCode, 6);
        ReadField(f, STORE_PAY_HOLDER, r->holder, 64);
        if (t != 12) {
            const i32 month = Selected(f, STORE_PAY_EXPIRY_MONTH);
            // The row's year as its text prints it; the text itself may not
            // be decoded yet.
            char16_t year[6] = {};
            if (const u32 y = YearOf(f, STORE_PAY_EXPIRY_YEAR))
                PrintNumber(year, 6, y);
            char text[32];
            // Written as month, slash, four-digit year: row 2 with 2027 gives "03/2027". Without a
            // month it starts with "00/", and without a year nothing follows the slash.
            std::snprintf(text, sizeof text, "%02d/", month >= 0 ? month + 1 : 0);
            u32 i = 0;
            for (; text[i]; ++i)
                r->expiry[i] = char16_t(text[i]);
            for (u32 k = 0; year[k] && i + 1 < 64; ++k)
                r->expiry[i++] = year[k];
            r->expiry[i] = 0;
        }
        if (t == 8 || t == 9) {
            char16_t issue[33] = {};
            ReadField(f, STORE_PAY_ISSUE, issue, 33);
            u32 v = 0;
            // Reads leading digits and stops at the first other character, so "12a" gives 12 and
            // an empty field 0.
            for (u32 i = 0; issue[i] >= u'0' && issue[i] <= u'9'; ++i)
                v = v * 10 + u32(issue[i] - u'0');
            r->issue = v;
            if (t == 8 && Waived()) {
                r->startMonth = 0;
                r->startYear = 0;
            } else {
                const i32 month = Selected(f, STORE_PAY_START_MONTH);
                r->startMonth = month >= 0 ? u32(month) + 1 : 0;
                // Just the last two digits are stored, unlike in the expiry text: 2009 becomes 9.
                r->startYear = YearOf(f, STORE_PAY_START_YEAR) % 100;
            }
        }
        if (t == 12) {
            ReadField(f, STORE_PAY_ACCOUNT1, r->account1, 64);
            ReadField(f, STORE_PAY_ACCOUNT2, r->account2, 64);
            ReadField(f, STORE_PAY_ACCOUNT3, r->account3, 10);
        }
        return 0;
    }

    // Filled once: a later quote leaves the list as the player set it.
    u32 OnTypes(FrParam w) {
        const auto* q = reinterpret_cast<const StoreQuoteRecord*>(w);
        const FrHandle f = Frame();
        const FrHandle list = Child(f, STORE_PAY_TYPE);
        // A list with rows is left alone, so new types get in only after Reset has emptied it.
        if (!q || !list || CtlDropListGetCount(list) != 0)
            return 0;
        m_count = 0;
        i32 chosen = -1;
        const u32 n = std::min(q->count, STORE_QUOTE_TYPES);
        for (u32 i = 0; i < n && m_count < STORE_PAY_TYPES; ++i) {
            const u32 t = q->types[i];
            if (t == 0 || t >= STORE_PAY_TYPES) {
                LogPrintfA(2, "Store: quote offers payment type %u; left out", t);
                continue;
            }
            if (t == 3)
                continue;
            // Indexed by m_count, not i, because dropped types leave gaps in the quote: types 1,
            // 3, 13 fill entries 0 and 1, the same numbers as their list rows.
            m_entries[m_count] = PaymentEntry{t, q->values[i]};
            const TextWord* text = q->values[i] == ~0u
                                       ? TextEncodeId(kTypeText[t])
                                       : TextEncodeIdArgs(kOfferText, {TextArgCoded(10, TextEncodeId(kTypeText[t]))});
            CtlDropListAddItem(list, text, t);
            if (!FrFrameIsValid(list))
                return 0;
            if (q->values[i] != ~0u) {
                // A type with a value is selected as it is added, so the last such type wins.
                // m_count has to grow first, since TypeChanged rejects rows at or past it.
                chosen = i32(m_count);
                ++m_count;
                FrFrameSend(list, CTL_DROP_MSG_SELECT, FrParam(chosen), 0);
                TypeChanged(u32(chosen));
                if (!FrFrameIsValid(f))
                    return 0;
                continue;
            }
            ++m_count;
        }
        // No type had a value, so the first row is chosen to give the fields a type to follow.
        if (chosen < 0 && m_count > 0) {
            FrFrameSend(list, CTL_DROP_MSG_SELECT, 0, 0);
            TypeChanged(0);
        }
        if (const FrHandle l = Child(f, STORE_PAY_TYPE))
            FrFrameShow(l, 1);
        return 0;
    }

    static constexpr UiCtlMsgEntry<PaymentSection> kMessages[] = {
        UiCtlAnswer(STORE_PAY_MSG_RESET, &PaymentSection::OnReset),
        UiCtlAnswer(STORE_PAY_MSG_WRITE, &PaymentSection::OnWrite),
        UiCtlAnswer(STORE_PAY_MSG_TYPES, &PaymentSection::OnTypes),
    };

private:
    void Image(u32 id, u32 file, FrSize size, FrUv window) {
        const FrHandle f = Frame();
        if (!FrFrameIsValid(f))
            return;
        char16_t name[FILE_NAME_CHARS];
        FileIdToName(file, name);
        HGrMaterial material = StoreMaterialFromFile(name, 0);
        const CtlImgRecord image{material, window, FrUv{0, 0}, size};
        FrFrameCreate(f, 0, id, CtlImgProc, reinterpret_cast<FrParam>(&image), nullptr);
        // The material handle belongs to this method, which closes it after the create call
        // whether or not a control was made.
        HandleCloseSafe(material);
    }

    bool Waived() {
        u32 checked = 0;
        if (const FrHandle b = Child(Frame(), STORE_PAY_WAIVE))
            FrFrameSend(b, CTL_BTN_MSG_GET_CHECKED, 0, reinterpret_cast<FrParam>(&checked));
        return checked != 0;
    }

    // Empties the list and m_count together, which is what lets the next quote fill the list
    // again, and returns the controls to the set enabled before a type is known.
    void Reset() {
        const FrHandle f = Frame();
        if (const FrHandle l = Child(f, STORE_PAY_TYPE))
            FrFrameSend(l, CTL_DROP_MSG_CLEAR, 0, 0);
        m_count = 0;
        // The holder's name stays for the next purchase.
        for (u32 id : {u32(STORE_PAY_NUMBER), u32(STORE_PAY_CODE), u32(STORE_PAY_ACCOUNT3), u32(STORE_PAY_ACCOUNT2),
                       u32(STORE_PAY_ACCOUNT1), u32(STORE_PAY_ISSUE)})
            if (const FrHandle e = EditOf(f, id))
                CtlEditSetText(e, u"");
        for (u32 id : {u32(STORE_PAY_EXPIRY_MONTH), u32(STORE_PAY_EXPIRY_YEAR), u32(STORE_PAY_START_MONTH),
                       u32(STORE_PAY_START_YEAR)})
            Select(f, id, 0);
        for (u32 id : {0u, 1u, 2u, 11u, 12u, 8u})
            Enable(f, id, true);
        for (u32 id : {3u, 4u, 5u, 6u, 10u, 13u, 14u, 15u, 17u})
            Enable(f, id, false);
        Enable(f, STORE_PAY_NOTE, true);
    }

    // Turns controls on by type number. Types 1 to 12 use the ids 0, 1 and 2; type 12 adds 3, 4
    // and 5 and goes without 8, 11 and 12, which types 1 to 11 have; types 8 and 9 add 6, 10, 13
    // and 14; type 8 alone has the waive button and the code image. Type 13 uses none of these.
    void TypeChanged(u32 row) {
        if (row >= m_count)
            return;
        const FrHandle f = Frame();
        const u32 t = m_entries[row].type;
        for (u32 id : {0u, 1u, 2u})
            Enable(f, id, t >= 1 && t <= 12);
        for (u32 id : {3u, 4u, 5u})
            Enable(f, id, t == 12);
        for (u32 id : {11u, 12u, 8u})
            Enable(f, id, t >= 1 && t <= 11);
        for (u32 id : {6u, 10u, 13u, 14u})
            Enable(f, id, t == 8 || t == 9);
        Enable(f, STORE_PAY_WAIVE, t == 8);
        Enable(f, STORE_PAY_IMAGE_CODE, t == 8);
        if (const FrHandle note = Child(f, STORE_PAY_NOTE)) {
            if (t == 13) {
                FrFrameEnable(note, 0);
                char16_t digits[16];
                PrintNumber(digits, 16, i32(m_entries[row].value));
                if (FrFrameIsValid(note))
                    CtlTextSetText(note, TextEncodeIdArgs(kValueText, {TextArgStr(7, digits)}));
            } else {
                FrFrameEnable(note, 1);
            }
        }
        if (const FrHandle e = EditOf(f, t == 13 ? STORE_PAY_HOLDER : STORE_PAY_NUMBER))
            FrFrameSetFocus(e);
        Check();
        if (FrFrameIsValid(f))
            FrFrameQueueLayout(f);
    }

    bool Complete() {
        const FrHandle f = Frame();
        const i32 row = Selected(f, STORE_PAY_TYPE);
        if (row < 0 || u32(row) >= m_count)
            return false;
        const u32 t = m_entries[row].type;
        if (t == 13)
            return true;
        if (!Length(f, STORE_PAY_HOLDER) || !Length(f, STORE_PAY_NUMBER))
            return false;
        // Types 4 and 5 need a code of four characters, the others three.
        if (Length(f, STORE_PAY_CODE) < (t == 4 || t == 5 ? 4u : 3u))
            return false;
        if (t == 8 || t == 9) {
            // A waived start date ends the check here, so the dates are not compared.
            if (t == 8 && Waived())
                return true;
            const u32 ey = YearOf(f, STORE_PAY_EXPIRY_YEAR), sy = YearOf(f, STORE_PAY_START_YEAR);
            const i32 em = Selected(f, STORE_PAY_EXPIRY_MONTH), sm = Selected(f, STORE_PAY_START_MONTH);
            // Expiry must be later than start. The month lists share one order, so rows compare
            // directly: 3/2024 to 4/2024 passes, 3/2024 to 3/2024 does not.
            return ey > sy || (ey == sy && em > sm);
        }
        if (t == 12)
            return Length(f, STORE_PAY_ACCOUNT1) && Length(f, STORE_PAY_ACCOUNT2) && Length(f, STORE_PAY_ACCOUNT3);
        return true;
    }
    void Check() {
        const FrHandle f = Frame();
        // Code 6 with 1 or 0 reaches CheckoutPage::OnChildNotify, which sets or clears
        // kPaymentBit.
        if (FrFrameIsValid(f))
            FrFrameNotifyParent(f, 6, Complete() ? 1 : 0, 0);
    }

    float Lay(float width, float height, bool apply) {
        static const Row kRows[] = {
            {STORE_PAY_TITLE, {kNone}, 0},
            {kNone, {STORE_PAY_TYPE, STORE_PAY_IMAGE}, 2},
            {kNone, {STORE_PAY_HOLDER}, 1},
            {kNone, {STORE_PAY_NUMBER}, 1},
            {kNone, {STORE_PAY_CODE, STORE_PAY_IMAGE_CODE}, 2},
            {STORE_PAY_EXPIRY_LABEL, {STORE_PAY_EXPIRY_MONTH, STORE_PAY_EXPIRY_YEAR}, 2},
            {kNone, {STORE_PAY_ISSUE}, 1},
            {STORE_PAY_START_LABEL, {STORE_PAY_START_MONTH, STORE_PAY_START_YEAR}, 2},
            {kNone, {STORE_PAY_WAIVE}, 1},
            {kNone, {STORE_PAY_ACCOUNT1}, 1},
            {kNone, {STORE_PAY_ACCOUNT2}, 1},
            {kNone, {STORE_PAY_ACCOUNT3}, 1},
            {kNone, {STORE_PAY_NOTE}, 1},
        };
        return LayRows(Frame(), kRows, sizeof kRows / sizeof kRows[0], width, height, apply);
    }

    PaymentEntry m_entries[STORE_PAY_TYPES] = {};
    u32 m_count = 0;
};

// ------------------------------------------------------------ billing section

class BillingSection : public UiCtlBase {
public:
    void OnAttach(FrParam) override {
        const FrHandle f = Frame();
        MakeEdits(f, {{STORE_BILL_STREET1, 0x8000, 34872, 33},
                      {STORE_BILL_STREET2, 0x8000, 1, 33},
                      {STORE_BILL_CITY, 0x8000, 36095, 29},
                      {STORE_BILL_STATE_NAME, 0x8000, 40399, 29},
                      {STORE_BILL_COUNTRY_NAME, 0x8000, 40399, 29},
                      {STORE_BILL_POSTAL, 0, 34887, 13}});
        if (const FrHandle t = MakeLabel(f, STORE_BILL_TITLE, 0, 40461))
            FrFrameSetFont(t, 7);
        MakeLabel(f, STORE_BILL_COUNTRY_LABEL, 0x2000, 36097);
        MakeLabel(f, STORE_BILL_STATE_LABEL, 0x2000, 36096);
        AddAddressRows(MakeList(f, STORE_BILL_COUNTRY, 1792), ConstAddressCountry, ConstAddressCountryCount(), true);
        AddAddressRows(MakeList(f, STORE_BILL_STATE, 1793), ConstAddressState, ConstAddressStateCount(), false);
        // Row 0 of the country list is the placeholder, which Complete rejects, so the player has
        // to choose; the state list has no placeholder.
        Select(f, STORE_BILL_COUNTRY, 0);
        Select(f, STORE_BILL_STATE, 1);
        for (u32 id : {u32(STORE_BILL_STATE_NAME), u32(STORE_BILL_COUNTRY_NAME), u32(STORE_BILL_STATE_LABEL)})
            Enable(f, id, false);
        if (FrFrameIsValid(f))
            FrFrameSubscribe(f, FR_MSG_LANGUAGE);
    }

    void OnChildNotify(FrParam w) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(w);
        // Lists and edits are both heard on code 6. A list's new code is stored before
        // ApplyEnabling runs, and Check comes last because Complete looks at which controls are
        // enabled.
        if (!n || n->code != 6)
            return;
        if (n->senderId == STORE_BILL_COUNTRY) {
            m_country = CodeAt(STORE_BILL_COUNTRY, i32(n->first));
            ApplyEnabling();
            if (FrFrameIsValid(Frame()))
                FrFrameQueueLayout(Frame());
        } else if (n->senderId == STORE_BILL_STATE) {
            m_state = CodeAt(STORE_BILL_STATE, i32(n->first));
            ApplyEnabling();
            if (FrFrameIsValid(Frame()))
                FrFrameQueueLayout(Frame());
        } else if (n->senderId > STORE_BILL_POSTAL) {
            return;
        }
        Check();
    }

    void OnShow(FrParam w) override {
        if (w)
            ApplyEnabling();
    }

    void OnLanguageChanged(FrParam) override {
        Refill(STORE_BILL_COUNTRY, m_country, ConstAddressCountry, ConstAddressCountryCount());
        Refill(STORE_BILL_STATE, m_state, ConstAddressState, ConstAddressStateCount());
    }

    void OnResized(FrParam w) override {
        if (const auto* r = reinterpret_cast<const FrSizeRecord*>(w))
            Lay(r->clientWidth, r->clientHeight, true);
    }
    void OnMeasure(FrParam w) override {
        if (auto* m = reinterpret_cast<const FrMeasureRecord*>(w); m && m->wanted)
            *m->wanted = FrSize{m->offeredWidth, Lay(m->offeredWidth, 1.0e6f, false)};
    }

    u32 OnWrite(FrParam w) {
        auto* r = reinterpret_cast<StorePurchaseRecord*>(w);
        if (!r)
            return 0;
        const FrHandle f = Frame();
        constexpr u32 kStreet = 64;
        ReadField(f, STORE_BILL_STREET1, r->street, kStreet);
        char16_t second[kStreet] = {};
        ReadField(f, STORE_BILL_STREET2, second, kStreet);
        if (second[0]) {
            // The two lines share one field with a newline between: "1 Main St" and "Apt 2" become
            // one string of 15 characters. The joined text is cut at 63 characters to keep the
            // terminator.
            u32 at = StrLenW(r->street);
            if (at + 1 < kStreet)
                r->street[at++] = 10;
            for (u32 k = 0; second[k] && at + 1 < kStreet; ++k)
                r->street[at++] = second[k];
            r->street[at] = 0;
        }
        ReadField(f, STORE_BILL_CITY, r->city, 28);
        // With no choice the record's country code is left as it came.
        if (m_country)
            WriteCode(r->countryCode, m_country);
        // Emptied first, because the typed name counts just while its edit is enabled.
        r->countryName[0] = 0;
        if (Enabled(f, STORE_BILL_COUNTRY_NAME))
            ReadField(f, STORE_BILL_COUNTRY_NAME, r->countryName, 28);
        // Outside the US, or with no state chosen, the state code is written as "Ot".
        WriteCode(r->stateCode, m_country == kUs && m_state ? m_state : kOther);
        r->stateName[0] = 0;
        if (Enabled(f, STORE_BILL_STATE_NAME))
            ReadField(f, STORE_BILL_STATE_NAME, r->stateName, 28);
        ReadField(f, STORE_BILL_POSTAL, r->postalCode, 12);
        return 0;
    }

    static constexpr UiCtlMsgEntry<BillingSection> kMessages[] = {
        UiCtlAnswer(STORE_PAGE_MSG_64, &BillingSection::OnWrite),
    };

private:
    u32 CodeAt(u32 id, i32 row) {
        const FrHandle l = Child(Frame(), id);
        return l && row >= 0 && u32(row) < CtlDropListGetCount(l) ? CtlDropListGetItemData(l, row) : 0;
    }
    void ApplyEnabling() {
        const FrHandle f = Frame();
        // Country decides first: the state list is for the US alone, and the typed state name
        // needs both the US and the state "Ot". The typed country name belongs to country "Ot".
        Enable(f, STORE_BILL_COUNTRY_NAME, m_country == kOther);
        Enable(f, STORE_BILL_STATE, m_country == kUs);
        Enable(f, STORE_BILL_STATE_LABEL, m_country == kUs);
        Enable(f, STORE_BILL_STATE_NAME, m_country == kUs && m_state == kOther);
    }
    // A new language: refilled only for a stored choice, which stays chosen.
    void Refill(u32 id, u32 code, const ConstAddressRecord* (*row)(u32), u32 count) {
        const FrHandle l = Child(Frame(), id);
        if (!l)
            return;
        if (!code) {
            Select(Frame(), id, 1);
            return;
        }
        FrFrameSend(l, CTL_DROP_MSG_CLEAR, 0, 0);
        if (!FrFrameIsValid(l))
            return;
        // The country list loses its placeholder here, so its rows move up by one and the choice
        // is found by code, not by its former row.
        AddAddressRows(l, row, count, false);
        for (u32 i = 0; i < CtlDropListGetCount(l); ++i)
            if (CtlDropListGetItemData(l, i32(i)) == code) {
                FrFrameSend(l, CTL_DROP_MSG_SELECT, FrParam(i), 0);
                break;
            }
    }
    bool Complete() {
        const FrHandle f = Frame();
        if (!Length(f, STORE_BILL_STREET1) || !Length(f, STORE_BILL_CITY))
            return false;
        if (Enabled(f, STORE_BILL_STATE_NAME) && !Length(f, STORE_BILL_STATE_NAME))
            return false;
        // A typed country name replaces the list check. 0 (no choice yet) and "__" (the
        // placeholder) both count as no country.
        if (Enabled(f, STORE_BILL_COUNTRY_NAME) ? !Length(f, STORE_BILL_COUNTRY_NAME)
                                                : (!m_country || m_country == kNoCountry))
            return false;
        return Length(f, STORE_BILL_POSTAL) > 0;
    }
    void Check() {
        const FrHandle f = Frame();
        if (FrFrameIsValid(f))
            FrFrameNotifyParent(f, 6, Complete() ? 1 : 0, 0);
    }
    float Lay(float width, float height, bool apply) {
        static const Row kRows[] = {
            {STORE_BILL_TITLE, {kNone}, 0},
            {kNone, {STORE_BILL_STREET1}, 1},
            {kNone, {STORE_BILL_STREET2}, 1},
            {kNone, {STORE_BILL_CITY}, 1},
            {STORE_BILL_COUNTRY_LABEL, {STORE_BILL_COUNTRY}, 1},
            {kNone, {STORE_BILL_COUNTRY_NAME}, 1},
            {STORE_BILL_STATE_LABEL, {STORE_BILL_STATE}, 1},
            {kNone, {STORE_BILL_STATE_NAME}, 1},
            {kNone, {STORE_BILL_POSTAL}, 1},
        };
        return LayRows(Frame(), kRows, sizeof kRows / sizeof kRows[0], width, height, apply);
    }

    // Packed codes of the chosen rows, kept apart from the lists so they outlive a refill; 0 means
    // no choice yet.
    u32 m_country = 0, m_state = 0;
};

// ------------------------------------------------------------ checkout page

constexpr u32 kBillingBit = 1, kPaymentBit = 2, kQuoteBit = 4, kQuantitiesBit = 8;

// Holds the state of one checkout. m_bits records what is in place: the billing and payment bits
// follow the sections' reports, the quote bit is cleared by RequestAfter and set by a good reply,
// and the quantities bit is cleared when SendQuote finds a cart entry of quantity 0. A quote is
// requested when the page opens, on STORE_PAGE_MSG_65, after a busy answer and when the error
// child reports code 7.
class CheckoutPage : public UiCtlBase {
public:
    void OnAttach(FrParam) override {
        const FrHandle f = Frame();
        if (const FrHandle c = FrFrameCreate(f, 0, STORE_CHECKOUT_PAYMENT, StorePaymentSectionProc, 0, nullptr))
            if (FrFrameIsValid(c))
                FrFramePushProc(c, StorePanelProc, 0);
        if (FrFrameIsValid(f))
            FrFrameCreate(f, 1792, STORE_CHECKOUT_CART, StoreCartListProc, 0, nullptr);
        if (FrFrameIsValid(f))
            if (const FrHandle c = FrFrameCreate(f, 0, STORE_CHECKOUT_SUMMARY, StoreOrderSummaryProc, 0, nullptr))
                if (FrFrameIsValid(c))
                    FrFramePushProc(c, StorePanelProc, 0);
        if (FrFrameIsValid(f))
            if (const FrHandle c = FrFrameCreate(f, 0, STORE_CHECKOUT_BILLING, StoreBillingSectionProc, 0, nullptr))
                if (FrFrameIsValid(c))
                    FrFramePushProc(c, StorePanelProc, 0);
        MakeLabel(f, STORE_CHECKOUT_TEXT, 0, 37711);
        if (!FrFrameIsValid(f))
            return;
        FrFrameSubscribe(f, FR_MSG_APP_EVENT);
        if (FrFrameIsValid(f))
            FrFrameSubscribe(f, STORE_BC_PAYMENT_RESULT);
        // The first quote takes the timer path too, so it leaves from OnTimer rather than from the
        // middle of attaching.
        if (FrFrameIsValid(f))
            RequestAfter(0);
    }

    void OnTimer(FrParam w) override {
        const auto* t = reinterpret_cast<const FrTimerMessage*>(w);
        if (!t)
            return;
        if (t->id == kQuoteTimer) {
            // Killed before the work so it fires once; RequestAfter may set it again.
            FrFrameKillTimer(Frame(), kQuoteTimer);
            SendQuote();
        } else if (t->id == kInactivityTimer) {
            FrFrameKillTimer(Frame(), kInactivityTimer);
            // Code 7 tells the parent that 600 seconds went by without a section report or a fill.
            FrFrameNotifyParent(Frame(), 7, 0, 0);
        }
    }

    void OnPostedEvent(FrParam w) override {
        const auto* e = reinterpret_cast<const FrAppEventRecord*>(w);
        if (!e || e->code != GC_EVENT_STORE_23)
            return;
        StoreQuoteRecord q{};
        // A short payload leaves the remaining fields zero and a longer one is cut to the record.
        // An event without payload counts as a failure.
        if (e->extra)
            std::memcpy(&q, e->extra, std::min<size_t>(e->size, sizeof q));
        else
            q.result = ~0u;
        const FrHandle f = Frame();
        // Values out of range turn a good result into a failure, so neither child gets a currency
        // above 3 or more than STORE_QUOTE_TYPES types.
        if (q.result == 0 && (q.currency > 3 || q.count > STORE_QUOTE_TYPES)) {
            LogPrintfA(2, "Store: quote with currency %u and %u payment types refused", q.currency, q.count);
            q.result = ~0u;
        }
        if (q.result == 0) {
            SetBits(m_bits | kQuoteBit);
            if (const FrHandle s = Child(f, STORE_CHECKOUT_SUMMARY))
                FrFrameSend(s, STORE_SUMMARY_SET, reinterpret_cast<FrParam>(&q), 0);
            if (const FrHandle p = Child(f, STORE_CHECKOUT_PAYMENT))
                FrFrameSend(p, STORE_PAY_MSG_TYPES, reinterpret_cast<FrParam>(&q), 0);
        } else if (q.result == STORE_QUOTE_RESULT_BUSY) {
            // Busy is not shown to the player; the request goes out again after a second.
            RequestAfter(kRetrySeconds);
        } else {
            // A former error child is closed first, so one stands at a time under this id.
            if (const FrHandle old = Child(f, STORE_CHECKOUT_ERROR))
                FrFrameDestroy(old);
            if (!FrFrameIsValid(f))
                return;
            UiErrorEvent err{};
            err.code = q.result;
            UiErrorShowEvent(f, STORE_CHECKOUT_ERROR, GC_EVENT_STORE_23, &err);
        }
    }

    // A purchase finished (1: taken).
    u32 OnPaymentResult(FrParam w) {
        const FrHandle f = Frame();
        // OnFill hid the cart when the record was collected; it comes back whether or not the
        // purchase was taken.
        if (const FrHandle c = Child(f, STORE_CHECKOUT_CART))
            FrFrameShow(c, 1);
        if (w && FrFrameIsValid(f)) {
            if (const FrHandle p = Child(f, STORE_CHECKOUT_PAYMENT))
                FrFrameSend(p, STORE_PAY_MSG_RESET, 0, 0);
            // Billing and quote stay: 15 becomes 5. The quantities bit returns with the next
            // SendQuote that finds no zero quantity, the payment bit with the next complete
            // report.
            if (FrFrameIsValid(f))
                SetBits(m_bits & ~(kPaymentBit | kQuantitiesBit));
        }
        return 0;
    }

    void OnChildNotify(FrParam w) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(w);
        if (!n)
            return;
        if ((n->senderId == STORE_CHECKOUT_PAYMENT || n->senderId == STORE_CHECKOUT_BILLING) && n->code == 6) {
            const u32 bit = n->senderId == STORE_CHECKOUT_PAYMENT ? kPaymentBit : kBillingBit;
            SetBits(n->first ? (m_bits | bit) : (m_bits & ~bit));
            // A report from a section counts as activity. The timer is not started on attach, so
            // the first report or fill starts it.
            if (FrFrameIsValid(Frame()))
                RestartInactivity();
        } else if (n->senderId == STORE_CHECKOUT_ERROR && n->code == 7) {
            SendQuote();
        }
    }

    void OnResized(FrParam w) override {
        const auto* r = reinterpret_cast<const FrSizeRecord*>(w);
        if (!r)
            return;
        const FrHandle f = Frame();
        const float line = FrFrameGetFontHeight(f);
        const float half = std::max(0.0f, (r->clientWidth - line) / 2);
        const FrHandle pay = Child(f, STORE_CHECKOUT_PAYMENT), bill = Child(f, STORE_CHECKOUT_BILLING);
        // Both panels take the taller one's height. With a width of 620 and a line of 20, half is
        // 300 and billing starts at x 320.
        const float block = std::max(MeasureOf(pay, half).height, MeasureOf(bill, half).height);
        float y = r->clientHeight;
        if (pay)
            FrFrameSetRect(pay, FrPoint{0, y - block}, FrSize{half, block});
        if (bill)
            FrFrameSetRect(bill, FrPoint{r->clientWidth - half, y - block}, FrSize{half, block});
        y -= block + line / 2;
        float right = r->clientWidth;
        if (const FrHandle text = Child(f, STORE_CHECKOUT_TEXT)) {
            const FrSize s = MeasureOf(text, r->clientWidth);
            FrFrameSetRect(text, FrPoint{0, y - s.height}, FrSize{r->clientWidth, s.height});
            y -= s.height + line / 2;
        }
        if (const FrHandle summary = Child(f, STORE_CHECKOUT_SUMMARY)) {
            const FrSize s = MeasureOf(summary, half);
            FrFrameSetRect(summary, FrPoint{r->clientWidth - s.width, y - s.height}, s);
            right = r->clientWidth - s.width - line;
        }
        // Laid out last, since it takes what the others leave: from the bottom up to y and from
        // the left to the summary.
        if (const FrHandle cart = Child(f, STORE_CHECKOUT_CART))
            FrFrameSetRect(cart, FrPoint{0, 0}, FrSize{std::max(0.0f, right), std::max(0.0f, y)});
    }

    u32 OnFill(FrParam w) {
        auto* r = reinterpret_cast<StorePurchaseRecord*>(w);
        if (!r)
            return 0;
        const FrHandle f = Frame();
        if (const StoreSession* s = Session()) {
            // At most 100 entries are written. An entry without a record keeps its slot with
            // product 0, so products and quantities stay in step.
            const u32 n = u32(std::min<size_t>(s->cart.size(), 100));
            r->count = n;
            for (u32 i = 0; i < n; ++i) {
                const StoreCartEntry& e = s->cart[i];
                r->products[i] = e.record ? StoreProductServerId(e.record->id) : 0;
                r->quantities[i] = e.quantity;
            }
        }
        if (const FrHandle p = Child(f, STORE_CHECKOUT_PAYMENT))
            FrFrameSend(p, STORE_PAY_MSG_WRITE, w, 0);
        if (const FrHandle b = Child(f, STORE_CHECKOUT_BILLING))
            FrFrameSend(b, STORE_PAGE_MSG_64, w, 0);
        // Hidden until OnPaymentResult shows it again.
        if (const FrHandle c = Child(f, STORE_CHECKOUT_CART))
            FrFrameShow(c, 0);
        if (FrFrameIsValid(f))
            RestartInactivity();
        return 0;
    }

    u32 OnRefresh(FrParam) {
        // Repeated changes within the second merge into one request, since RequestAfter restarts
        // the timer: changes at 0, 0.4 and 0.8 seconds send one quote at 1.8.
        RequestAfter(kRetrySeconds);
        return 0;
    }

    static constexpr UiCtlMsgEntry<CheckoutPage> kMessages[] = {
        UiCtlAnswer(STORE_PAGE_MSG_64, &CheckoutPage::OnFill),
        UiCtlAnswer(STORE_PAGE_MSG_65, &CheckoutPage::OnRefresh),
        UiCtlAnswer(STORE_BC_PAYMENT_RESULT, &CheckoutPage::OnPaymentResult),
    };

private:
    static StoreSession* Session() {
        StoreSession* s = nullptr;
        // s stays null when nobody answers the broadcast, so callers test it.
        FrMsgBroadcast(STORE_BC_GET_SESSION, 0, reinterpret_cast<FrParam>(&s));
        return s;
    }

    void RestartInactivity() {
        FrFrameKillTimer(Frame(), kInactivityTimer);
        FrFrameSetTimer(Frame(), kInactivityTimer, kInactivitySeconds);
    }

    void RequestAfter(float seconds) {
        // Cleared at once, so an old quote does not keep counting while a new one is pending.
        SetBits(m_bits & ~kQuoteBit);
        const FrHandle f = Frame();
        if (!FrFrameIsValid(f))
            return;
        FrFrameKillTimer(f, kQuoteTimer);
        FrFrameSetTimer(f, kQuoteTimer, seconds);
    }

    void SendQuote() {
        const StoreSession* s = Session();
        u32 products[128], quantities[128], n = 0;
        bool zero = false;
        if (s)
            for (const StoreCartEntry& e : s->cart) {
                // An entry of quantity 0 is left out of the request, but it clears the quantities
                // bit below.
                if (e.quantity == 0) {
                    zero = true;
                    continue;
                }
                if (n < 128 && e.record) {
                    products[n] = StoreProductServerId(e.record->id);
                    quantities[n++] = e.quantity;
                }
            }
        SetBits(zero ? (m_bits & ~kQuantitiesBit) : (m_bits | kQuantitiesBit));
        if (!FrFrameIsValid(Frame()))
            return;
        if (n) {
            (s_quoteRequest ? s_quoteRequest : GcStoreRequest23)(n, products, quantities);
            return;
        }
        // With nothing to price no request is made, and the summary gets an empty quote in the
        // session's currency. The quote bit stays as it is, since a reply is what sets it.
        StoreQuoteRecord empty{};
        empty.currency = s ? s->currency : 0;
        if (const FrHandle summary = Child(Frame(), STORE_CHECKOUT_SUMMARY))
            FrFrameSend(summary, STORE_SUMMARY_SET, reinterpret_cast<FrParam>(&empty), 0);
    }

    // Told to the store only when the value changes.
    void SetBits(u32 bits) {
        const u32 old = m_bits;
        // Stored before the parent is told, so a handler that calls back meets the new bits.
        m_bits = bits;
        if (old != bits && FrFrameIsValid(Frame()))
            FrFrameNotifyParent(Frame(), 6, bits == STORE_CHECKOUT_COMPLETE ? 1 : 0, 0);
    }

    u32 m_bits = 0;
};

}  // namespace storecheckout

// Each proc hands its messages to StoreGroupProc with its own class, whose kMessages table names
// the handlers for the extra messages.
u32 StoreCheckoutPageProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return StoreGroupProc<storecheckout::CheckoutPage>(msg, wparam, lparam);
}
u32 StorePaymentSectionProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return StoreGroupProc<storecheckout::PaymentSection>(msg, wparam, lparam);
}
u32 StoreBillingSectionProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return StoreGroupProc<storecheckout::BillingSection>(msg, wparam, lparam);
}
// A null fn brings back GcStoreRequest23.
void StoreCheckoutSetQuoteRequest(StoreQuoteRequestFn fn) {
    storecheckout::s_quoteRequest = fn;
}
