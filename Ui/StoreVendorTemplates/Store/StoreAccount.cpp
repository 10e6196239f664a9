/*
 * Implements three store account pages: one that links an existing account or chooses to create
 * one, one for personal details and one for login details. Each page builds its children on
 * attach, reacts to their notifications and tells its parent with code 6 whether its input is
 * complete. The parent collects the input by sending a page message with a buffer, which the
 * page's OnFill writes. Calls into the frame library can run other handlers and destroy frames, so
 * handles are tested again between steps. The free functions hold the age, phone, login name and
 * password rules, and the two new-account pages share the helpers and the RowLayout class.
 */
#include "Ui/StoreVendorTemplates/Store/StoreAccount.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "Base/crypt/CptApi.h"
#include "Base/os/File.h"
#include "Base/os/OsTime.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Str.h"
#include "Base/rtl/Time.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrKey.h"
#include "Engine/Frame/FrMargins.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrText.h"
#include "Text/ConstChar.h"
#include "Text/ConstItem.h"
#include "Text/TextCoded.h"
#include "Text/TextNameCheck.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlList.h"
#include "Ui/Controls/UiCtlPanel.h"
#include "Ui/Controls/UiCtlText.h"
#include "Ui/StoreVendorTemplates/Store/StoreAddress.h"
#include "Ui/StoreVendorTemplates/Store/StoreControls.h"
#include "Ui/StoreVendorTemplates/Store/StoreGroupProc.h"
#include "Ui/StoreVendorTemplates/Store/StoreProducts.h"
#include "Ui/StoreVendorTemplates/Store/StoreWindow.h"

// Named: the library is built in unity batches with the other pages.
namespace storeaccount {

constexpr TextId kLinkText = 34852, kCreateText = 34851, kNameHint = 34877, kPasswordHint = 172, kIntroText = 34850;
constexpr u32 kRadioStyle = 0x10300, kPasswordStyle = 0x400000, kLabelStyle = 0x300;
constexpr u32 kImageFile = 200561;
constexpr float kImageWidth = 256, kImageHeight = 128;
constexpr u32 kBright = 0xFFF0F0F0u, kGrey = 0xFFA0A0A0u;
constexpr u32 kPlaceTopLeft = 0x114;

// A labelled edit is a box around the real edit control, so text calls must go to this inner
// child. A zero box gives zero.
FrHandle EditOf(FrHandle box) {
    return box ? FrFrameGetChild(box, UI_LEDIT_EDIT) : 0;
}

// Offers two radios, link or create, and a name and password pair that is shown for the link
// choice. The page keeps no state of its own: the radios and the edits are asked whenever the
// answer is needed.
class LinkPage : public UiCtlBase {
public:
    void OnAttach(FrParam) override {
        const FrHandle f = Frame();
        if (const FrHandle back = FrFrameCreate(f, 0, STORE_LINK_BACKGROUND, UiCtlBackgroundProc, 0, nullptr))
            FrFrameSetMouseMask(back, 0, ~0u);
        const struct {
            u32 id;
            TextId text;
        } kRadios[] = {{STORE_LINK_RADIO_LINK, kLinkText}, {STORE_LINK_RADIO_CREATE, kCreateText}};
        for (const auto& r : kRadios) {
            // Creating one child can end the page, so the page is tested before each further
            // child. Returning here also skips the image, the text and the subscription below.
            if (!FrFrameIsValid(f))
                return;
            FrFrameCreate(f, kRadioStyle, r.id, UiCtlBtnProc, reinterpret_cast<FrParam>(TextEncodeId(r.text)), nullptr);
        }
        const struct {
            u32 id, style;
            TextId hint;
        } kEdits[] = {{STORE_LINK_NAME, 0, kNameHint}, {STORE_LINK_PASSWORD, kPasswordStyle, kPasswordHint}};
        for (const auto& e : kEdits) {
            if (!FrFrameIsValid(f))
                return;
            // This record lives for one pass of the loop, so the pointer handed to the creation
            // call is good only until the pass ends.
            const UiLabelledEdit edit{e.style, TextEncodeId(e.hint)};
            const FrHandle box =
                FrFrameCreate(f, 0, e.id, UiCtlLabelledEditProc, reinterpret_cast<FrParam>(&edit), nullptr);
            if (box && FrFrameIsValid(box)) {
                // The markup filter goes on the inner edit, not on the box around it, because the
                // inner control holds the text.
                if (const FrHandle inner = EditOf(box))
                    FrFramePushProc(inner, StoreMarkupFilterProc, 0);
                if (FrFrameIsValid(box))
                    FrFrameSend(box, UI_LEDIT_MSG_LABEL_COLOUR, kGrey, 0);
            }
        }
        if (!FrFrameIsValid(f))
            return;
        char16_t name[FILE_NAME_CHARS];
        FileIdToName(kImageFile, name);
        HGrMaterial material = FrModelMaterial(name, 7, 0);
        const CtlImgRecord image{material, FrUv{1, 1}, FrUv{0, 0}, FrSize{kImageWidth, kImageHeight}};
        FrFrameCreate(f, 0, STORE_LINK_IMAGE, CtlImgProc, reinterpret_cast<FrParam>(&image), nullptr);
        // The page gives up its own material handle once the creation call has returned, and keeps
        // no copy of it.
        HandleCloseSafe(material);
        if (FrFrameIsValid(f))
            FrFrameCreate(f, kLabelStyle, STORE_LINK_TEXT, CtlTextProc, reinterpret_cast<FrParam>(TextEncodeId(kIntroText)),
                          nullptr);
        // Subscribed last, when the children exist, since OnRebuilt looks up the create radio and
        // the edits.
        if (FrFrameIsValid(f))
            FrFrameSubscribe(f, STORE_BC_ACCOUNT_PAGES);
    }

    void OnChildNotify(FrParam w) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(w);
        if (!n)
            return;
        const FrHandle f = Frame();
        // Edits report completeness with code 6, and the radios report the choice with code 7: 1
        // for link, 0 for create.
        if ((n->senderId == STORE_LINK_NAME || n->senderId == STORE_LINK_PASSWORD) && n->code == CTL_EDIT_CHANGED) {
            Report();
        } else if (n->senderId == STORE_LINK_RADIO_LINK && n->code == CTL_BTN_CLICKED) {
            LinkLook(true);
            if (FrFrameIsValid(f))
                FrFrameNotifyParent(f, 7, 1, 0);
            // The link choice is followed by a completeness report, because the fields may already
            // hold text from before. The create choice sends none.
            if (FrFrameIsValid(f))
                Report();
        } else if (n->senderId == STORE_LINK_RADIO_CREATE && n->code == CTL_BTN_CLICKED) {
            CreateLook();
            if (FrFrameIsValid(f))
                FrFrameNotifyParent(f, 7, 0, 0);
        }
    }

    // Places the children from the top down. Vertical coordinates grow upwards here, so a row is
    // used up by lowering the top of the remaining rectangle.
    void OnResized(FrParam w) override {
        const auto* r = reinterpret_cast<const FrSizeRecord*>(w);
        if (!r)
            return;
        const FrHandle f = Frame();
        const float a = FrFrameGetFontHeight(f) / 2;
        if (const FrHandle back = FrFrameGetChild(f, STORE_LINK_BACKGROUND))
            FrFrameSetRect(back, FrPoint{0, 0}, FrSize{r->clientWidth, r->clientHeight});
        FrRect rect{0, 0, r->clientWidth, r->clientHeight};
        FrFrameGetMargins(&rect, f);
        // FrFrameGetMargins left four margin widths in rect, which become edges here. Margins of
        // 10 left, 5 bottom, 10 right and 8 top in a 300 by 200 client give left 10, bottom 5,
        // right 290, top 192.
        rect = FrRect{rect.left, rect.bottom, r->clientWidth - rect.right, r->clientHeight - rect.top};
        for (u32 id : {u32(STORE_LINK_IMAGE), u32(STORE_LINK_TEXT)}) {
            if (const FrHandle c = FrFrameGetChild(f, id))
                MarginsPlace(c, kPlaceTopLeft, &rect, nullptr);
            MarginsInsetRect(MARGINS_TOP, &rect, a);
        }
        // The radios stacked at the width of the wider; the edits indented by it.
        float radio = 0;
        // A missing radio counts as width 0. With radios of 90 and 120 both are placed 120 wide
        // and the edits begin 120 further in.
        for (u32 id : {u32(STORE_LINK_RADIO_LINK), u32(STORE_LINK_RADIO_CREATE)}) {
            FrSize s{0, 0};
            if (const FrHandle c = FrFrameGetChild(f, id))
                FrFrameMeasure(&s, c, FrSize{rect.right - rect.left, rect.top - rect.bottom});
            radio = std::max(radio, s.width);
        }
        // The order of this list is the order on screen: the two edits sit below the link radio
        // they belong to and above the create radio.
        for (u32 id : {u32(STORE_LINK_RADIO_LINK), u32(STORE_LINK_NAME), u32(STORE_LINK_PASSWORD),
                       u32(STORE_LINK_RADIO_CREATE)}) {
            const FrHandle c = FrFrameGetChild(f, id);
            if (!c)
                continue;
            const bool edit = id == STORE_LINK_NAME || id == STORE_LINK_PASSWORD;
            // The indent is applied to a copy, and just the new top is carried back to rect, so
            // the indent of one edit does not add to that of the next row.
            FrRect row = rect;
            row.left += edit ? radio : 0;
            MarginsSizeSpec spec{MARGINS_WIDTH_FIXED, edit ? row.right - row.left : radio, 0, 0, 0, 0, 0};
            MarginsPlace(c, kPlaceTopLeft, &row, &spec);
            rect.top = row.top - a;
        }
    }

    u32 OnEmptyPassword(FrParam) {
        if (const FrHandle edit = EditOf(FrFrameGetChild(Frame(), STORE_LINK_PASSWORD)))
            CtlEditSetText(edit, u"");
        return 0;
    }

    // Fills a caller's buffer of at least STORE_LINK_CHARS units: the name from unit 0 and the
    // password from STORE_LINK_PASSWORD_AT.
    u32 OnFill(FrParam w) {
        auto* out = reinterpret_cast<char16_t*>(w);
        if (!out)
            return 0;
        const FrHandle f = Frame();
        if (const FrHandle edit = EditOf(FrFrameGetChild(f, STORE_LINK_NAME)))
            CtlEditGetText(edit, STORE_LINK_PASSWORD_AT, out);
        if (const FrHandle edit = EditOf(FrFrameGetChild(f, STORE_LINK_PASSWORD)))
            CtlEditGetText(edit, STORE_LINK_CHARS - STORE_LINK_PASSWORD_AT, out + STORE_LINK_PASSWORD_AT);
        // The last unit of both parts is forced to zero, so neither string can run into the other
        // or past the buffer.
        out[STORE_LINK_PASSWORD_AT - 1] = 0;
        out[STORE_LINK_CHARS - 1] = 0;
        return 0;
    }

    // The store rebuilt its account states: the choice shown again, told
    // to no one.
    u32 OnRebuilt(FrParam) {
        const FrHandle create = FrFrameGetChild(Frame(), STORE_LINK_RADIO_CREATE);
        u32 checked = 0;
        if (create)
            FrFrameSend(create, CTL_BTN_MSG_GET_CHECKED, 0, reinterpret_cast<FrParam>(&checked));
        // A missing create radio leaves checked at 0 and so counts as the link choice. ShowEdits
        // is called directly because a rebuild must not pull the focus to the name, as a click on
        // the link radio does.
        if (checked)
            CreateLook();
        else
            ShowEdits(true);
        return 0;
    }

    // Message 64 has a different meaning on each kind of page: here it goes to OnEmptyPassword,
    // while the personal and login pages answer it by filling a StoreAccountRecord. This page
    // fills its buffer on 65.
    static constexpr UiCtlMsgEntry<LinkPage> kMessages[] = {
        UiCtlAnswer(STORE_PAGE_MSG_64, &LinkPage::OnEmptyPassword),
        UiCtlAnswer(STORE_PAGE_MSG_65, &LinkPage::OnFill),
        UiCtlAnswer(STORE_BC_ACCOUNT_PAGES, &LinkPage::OnRebuilt),
    };

private:
    // Shows or hides both edits and sets their label colour to match. The page is tested on each
    // pass because showing a box can run other handlers.
    void ShowEdits(bool on) {
        const FrHandle f = Frame();
        for (u32 id : {u32(STORE_LINK_NAME), u32(STORE_LINK_PASSWORD)}) {
            const FrHandle box = FrFrameIsValid(f) ? FrFrameGetChild(f, id) : 0;
            if (!box)
                continue;
            FrFrameShow(box, on ? 1 : 0);
            if (FrFrameIsValid(box))
                FrFrameSend(box, UI_LEDIT_MSG_LABEL_COLOUR, on ? kBright : kGrey, 0);
        }
    }
    // The edits are shown before the name is given the focus, so the focus does not go to a hidden
    // control.
    void LinkLook(bool focus) {
        ShowEdits(true);
        if (focus && FrFrameIsValid(Frame()))
            if (const FrHandle edit = EditOf(FrFrameGetChild(Frame(), STORE_LINK_NAME)))
                FrFrameSetFocus(edit);
    }
    // Clears the focus after hiding the edits, so that typing does not go on into a field the
    // player no longer sees.
    void CreateLook() {
        ShowEdits(false);
        if (FrFrameIsValid(Frame()))
            FrFrameSetFocus(0);
    }
    // Sends 1 when both edits exist and hold at least one character, otherwise 0. The name and
    // password are not checked any further on this page.
    void Report() {
        const FrHandle f = Frame();
        bool filled = true;
        for (u32 id : {u32(STORE_LINK_NAME), u32(STORE_LINK_PASSWORD)}) {
            const FrHandle edit = EditOf(FrFrameGetChild(f, id));
            filled = filled && edit && CtlEditGetLength(edit) > 0;
        }
        FrFrameNotifyParent(f, 6, filled ? 1 : 0, 0);
    }
};

}  // namespace storeaccount

// Uses the default second template argument of StoreGroupProc, whereas the two new-account pages
// pass 0x400.
u32 StoreLinkPageProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return StoreGroupProc<storeaccount::LinkPage>(msg, wparam, lparam);
}

// The two pages that collect a new store account: personal details and
// login details. Both check their sections as the player types and mark the
// incomplete ones; neither refuses input.

bool StoreOldEnough(StoreDate birth, StoreDate today) {
    // The years are unsigned, so a birth year after the current one would wrap to a huge age if it
    // were subtracted.
    if (today.year < birth.year)
        return false;
    u32 age = today.year - birth.year;
    // Takes one year off until the birthday has come round. Born 15 June 2000, a player counts as
    // 12 on 14 June 2013 and as 13 a day later. Someone born later in the current year stays at 0
    // instead of wrapping.
    if (birth.month > today.month || (birth.month == today.month && birth.day > today.day))
        age = age ? age - 1 : 0;
    return age >= 13;
}

// Copies the characters allowed in a phone number and returns how many digits the input had.
// "12a-3" gives "12-3", returns 3 and sets removed. A null input gives an empty result, and
// removed may be null.
u32 StorePhoneFilter(const char16_t* in, char16_t* out, u32 outChars, bool* removed) {
    u32 n = 0, digits = 0;
    bool dropped = false;
    for (; in && *in; ++in) {
        const char16_t c = *in;
        const bool digit = c >= u'0' && c <= u'9';
        const bool keep = digit || c == u' ' || c == u'(' || c == u')' || c == u'+' || c == u'-' || c == u'/' ||
                          c == u'X' || c == u'x' || c == u'\\';
        if (!keep) {
            dropped = true;
            continue;
        }
        // Keeps one unit free for the terminator, and writes nothing when outChars is 0.
        if (n + 1 < outChars)
            out[n++] = c;
        // Digits are counted even when they no longer fit: "12345" with room for 4 units writes
        // "123" and returns 5. Such a cut does not set removed.
        digits += digit ? 1 : 0;
    }
    if (outChars)
        out[n] = 0;
    if (removed)
        *removed = dropped;
    return digits;
}

namespace storenewaccount {

// Accepts ASCII letters alone, so an accented letter counts as a non-letter in the name and
// password rules below.
bool IsLetter(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}
char16_t FoldAZ(char16_t c) {
    return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
}

}  // namespace storenewaccount

// Needs five or more characters and an ASCII letter in front: "ab12c" passes, "abcd" is too short
// and "1abcd" starts with a digit.
bool StoreLoginNameValid(const char16_t* name) {
    return name && StrLenW(name) > 4 && storenewaccount::IsLetter(name[0]);
}

// Accepts two entries that match without regard to ASCII case, have at least eight characters,
// start with a letter and contain a non-letter. "abcdefg1" with "ABCDEFG1" passes; "abcdefgh"
// twice does not, as it has letters alone.
bool StorePasswordValid(const char16_t* password, const char16_t* again) {
    using namespace storenewaccount;
    constexpr u32 kChars = 16;
    if (!password || !again)
        return false;
    for (u32 i = 0; i < kChars; ++i) {
        if (FoldAZ(password[i]) != FoldAZ(again[i]))
            return false;
        // The comparison above has passed, so a terminator here is also one in the other string,
        // and the loop reads past the end of neither.
        if (!password[i])
            break;
    }
    const u32 length = std::min(StrLenW(password), kChars);
    if (length <= 7 || !IsLetter(password[0]))
        return false;
    for (u32 i = 1; i < length; ++i)
        if (!IsLetter(password[i]))
            return true;
    return false;
}

// Named: the library is built in unity batches with the other pages.
namespace storenewaccount {

constexpr u32 kListStyle = 1792, kStateListStyle = 1793, kCheckStyle = 0x10300, kLoginCheckStyle = 0x2300;
constexpr u32 kLabelStyle = 0x300;
constexpr float kPopupHeight = 160;
constexpr TextId kNoCountryText = 79, kDayText = 4, kYearText = 8;
// Row 0 of the year list stands for kFirstYear, and OnFill and CheckBirth add the row number to
// it. kMinimumAge must agree with the 13 in StoreOldEnough, or the list would offer years that the
// check refuses or leave out years it accepts.
constexpr u32 kFirstYear = 1900, kMinimumAge = 13;
constexpr u32 kPlaceTopLeft = 0x114;

// Codes travel as item data: the two letters in the low bytes.
u32 PackCode(const char* code) {
    // "US" packs to 0x5355, with the first letter in the low byte. The u8 casts keep a negative
    // char from spreading into the higher bits.
    return u32(u8(code[0])) | u32(u8(code[1])) << 8;
}
// kNoCountry is the code of the placeholder row and differs from 0, which stands for no row at
// all; a test for a real country has to exclude both. kOther also serves as the state code written
// for other countries.
constexpr u32 kNoCountry = u32('_') | u32('_') << 8, kUs = u32('U') | u32('S') << 8, kOther = u32('O') | u32('t') << 8;

FrHandle EditOf(FrHandle page, u32 id) {
    const FrHandle box = FrFrameGetChild(page, id);
    return box ? FrFrameGetChild(box, UI_LEDIT_EDIT) : 0;
}
u32 Length(FrHandle page, u32 id) {
    const FrHandle edit = EditOf(page, id);
    return edit ? CtlEditGetLength(edit) : 0;
}
// Reads an edit into a record field of `chars` units, cut and terminated.
void ReadField(FrHandle page, u32 id, char16_t* field, u32 chars) {
    // Gives an empty string when the edit is missing. The field needs at least one unit, since the
    // last one is written below.
    field[0] = 0;
    if (const FrHandle edit = EditOf(page, id))
        CtlEditGetText(edit, chars, field);
    field[chars - 1] = 0;
}
// Reverses PackCode and needs room for three units: 0x5355 becomes "US" with a terminator.
void WriteCode(char16_t* field, u32 code) {
    field[0] = char16_t(code & 0xFF);
    field[1] = char16_t(code >> 8 & 0xFF);
    field[2] = 0;
}
// A missing button counts as unchecked, and any non-zero answer becomes 1.
u32 Checked(FrHandle page, u32 id) {
    u32 checked = 0;
    if (const FrHandle b = FrFrameGetChild(page, id))
        FrFrameSend(b, CTL_BTN_MSG_GET_CHECKED, 0, reinterpret_cast<FrParam>(&checked));
    return checked ? 1 : 0;
}
// Returns -1 for a missing list, so callers can treat every negative value as no choice.
i32 Selected(FrHandle page, u32 id) {
    const FrHandle list = FrFrameGetChild(page, id);
    return list ? CtlDropListGetSelection(list) : -1;
}

// Describes one labelled edit. frameStyle goes to the frame that is created, style into the record
// for the edit, and limit is sent as the capacity afterwards.
struct EditRow {
    u32 id, frameStyle, style;
    TextId hint;
    u32 limit;
};

void MakeEdits(FrHandle f, std::initializer_list<EditRow> rows) {
    for (const EditRow& r : rows) {
        // A lost page ends the work, while a box that failed or vanished is skipped further down
        // and the next row is still made.
        if (!FrFrameIsValid(f))
            return;
        const UiLabelledEdit edit{r.style, TextEncodeId(r.hint)};
        const FrHandle box = FrFrameCreate(f, r.frameStyle, r.id, UiCtlLabelledEditProc, reinterpret_cast<FrParam>(&edit),
                                           nullptr);
        if (!box || !FrFrameIsValid(box))
            continue;
        FrFrameSend(box, CTL_EDIT_MSG_SET_CAPACITY, r.limit, 0);
        // Setting the capacity ran the box's procedure, so the box is tested again before its
        // inner edit is looked up.
        if (const FrHandle inner = FrFrameIsValid(box) ? FrFrameGetChild(box, UI_LEDIT_EDIT) : 0)
            FrFramePushProc(inner, StoreMarkupFilterProc, 0);
    }
}

struct LabelRow {
    u32 id, frameStyle;
    TextId text;
};
// The row's style is added to kLabelStyle. The styles in use share no bits with it, so adding
// equals combining: 0x2001 becomes 0x2301.
void MakeLabels(FrHandle f, std::initializer_list<LabelRow> rows) {
    for (const LabelRow& r : rows)
        if (FrFrameIsValid(f))
            FrFrameCreate(f, r.frameStyle + kLabelStyle, r.id, CtlTextProc, reinterpret_cast<FrParam>(TextEncodeId(r.text)),
                          nullptr);
}

// The background has child id 0, and both pages' layout code looks it up by that number to stretch
// it over the client area.
void MakeBackground(FrHandle f) {
    if (const FrHandle back = FrFrameCreate(f, 0, 0, UiCtlBackgroundProc, 0, nullptr))
        FrFrameSetMouseMask(back, 0, ~0u);
}

// Takes the incomplete state, the opposite of a section bit, so the Report methods pass the bit
// inverted.
void SetMarker(FrHandle page, u32 id, bool incomplete) {
    if (const FrHandle m = FrFrameGetChild(page, id))
        FrFrameSend(m, STORE_MARKER_SET, incomplete ? 1 : 0, 0);
}

// Height of a child at a given width. A missing child gives 0 and so takes up no height in its
// row.
float Measured(FrHandle c, float width) {
    FrSize s{0, 0};
    if (c)
        FrFrameMeasure(&s, c, FrSize{width, 0});
    return s.height;
}
float LabelWidth(FrHandle c) {
    FrSize s{0, 0};
    if (c)
        FrFrameMeasure(&s, c, FrSize{0, 0});
    return s.width;
}
// The box writes two floats through the pointer, and the first is used as the width. The array
// must have room for both.
float HintWidth(FrHandle box) {
    float s[2] = {0, 0};
    if (box)
        FrFrameSend(box, UI_LEDIT_MSG_LABEL_SIZE, reinterpret_cast<FrParam>(s), 0);
    return s[0];
}

// Lays out one page: rows from the top, a label column on the left, the
// section markers in a column on the right beside their rows.
class RowLayout {
public:
    // Pass the widest hint or label as column and the widest marker as markerWidth. A markerWidth
    // of 0 removes the marker column.
    RowLayout(FrHandle page, float width, float height, float column, float markerWidth)
        : m_page(page), m_gap(FrFrameGetFontHeight(page) / 2), m_column(column), m_markerWidth(markerWidth) {
        // The rectangle first receives margin widths and is then turned into edges, as in
        // LinkPage::OnResized. m_y starts at the top edge and goes down as rows are finished.
        m_rect = FrRect{0, 0, width, height};
        FrFrameGetMargins(&m_rect, page);
        m_rect = FrRect{m_rect.left, m_rect.bottom, width - m_rect.right, height - m_rect.top};
        m_y = m_rect.top;
    }
    float Top() const { return m_y; }
    // Right edge for the rows, leaving space for the markers and one gap. With an edge of 290,
    // markers of 20 and a gap of 6 it is 264; without markers it stays 290.
    float Right() const { return m_rect.right - m_markerWidth - (m_markerWidth > 0 ? m_gap : 0); }
    // A labelled edit: its own hint right-aligned to the column.
    void EditAt(u32 id, float left, float right, float* rowHeight) {
        const FrHandle c = FrFrameGetChild(m_page, id);
        if (!c)
            return;
        // Moves the box right by what its hint lacks to the column width. With a column of 100 and
        // a hint of 60 the box starts 40 in, so its hint ends at 100 like the others.
        const float x = left + std::max(0.0f, m_column - HintWidth(c));
        const float h = Measured(c, std::max(0.0f, right - x));
        // A frame is placed by its lower left corner, so the height is taken off the row's top.
        // The row itself stays open until the caller passes the collected height to Next.
        FrFrameSetRect(c, FrPoint{x, m_y - h}, FrSize{std::max(0.0f, right - x), h});
        *rowHeight = std::max(*rowHeight, h);
    }
    // A label in the column and a child after it.
    void Labelled(u32 label, u32 id, float* rowHeight, float left, float right) {
        // A label or child id of 0 leaves that part out, while the child still starts after the
        // column.
        const FrHandle l = label ? FrFrameGetChild(m_page, label) : 0;
        const FrHandle c = id ? FrFrameGetChild(m_page, id) : 0;
        float h = 0;
        const float x = left + m_column + m_gap;
        if (c) {
            h = std::max(h, Measured(c, std::max(0.0f, right - x)));
            FrFrameSetRect(c, FrPoint{x, m_y - h}, FrSize{std::max(0.0f, right - x), h});
        }
        if (l) {
            const float w = std::min(LabelWidth(l), m_column);
            const float lh = Measured(l, w);
            // Right-aligns the label to the column and centres it on the taller of the two. At m_y
            // 100, a child of 24 covers 76 to 100 and a label of 12 covers 82 to 94.
            FrFrameSetRect(l, FrPoint{left + m_column - w, m_y - std::max(h, lh) / 2 - lh / 2}, FrSize{w, lh});
            h = std::max(h, lh);
        }
        *rowHeight = std::max(*rowHeight, h);
    }
    // Uses the whole row for one child and moves on by itself, unlike EditAt and Labelled, which
    // need a call to Next. A missing child takes no row.
    void Full(u32 id) {
        const FrHandle c = FrFrameGetChild(m_page, id);
        if (!c)
            return;
        const float w = std::max(0.0f, Right() - m_rect.left);
        const float h = Measured(c, w);
        FrFrameSetRect(c, FrPoint{m_rect.left, m_y - h}, FrSize{w, h});
        Next(h);
    }
    void Next(float rowHeight) { m_y -= rowHeight + m_gap; }
    // Call this after the section's rows are finished, with the Top value taken before the first
    // of them; the distance between the two is the band to centre in.
    void Marker(u32 id, float top) {
        const FrHandle m = FrFrameGetChild(m_page, id);
        if (!m || m_markerWidth <= 0)
            return;
        const float h = Measured(m, m_markerWidth);
        const float band = top - m_y;
        // With top 200, m_y 140 and a marker of 20, the marker covers 160 to 180, the middle of
        // the band. A marker taller than its band hangs from the top instead.
        FrFrameSetRect(m, FrPoint{m_rect.right - m_markerWidth, top - std::max(h, band) / 2 - h / 2},
                       FrSize{m_markerWidth, h});
    }
    float Left() const { return m_rect.left; }
    float Gap() const { return m_gap; }

private:
    FrHandle m_page;
    FrRect m_rect;
    float m_gap, m_column, m_markerWidth, m_y;
};

// Needs the marker ids to be consecutive from first. It returns 0 when no marker exists, which
// lets RowLayout give the rows the full width.
float MarkerWidth(FrHandle page, u32 first, u32 count) {
    float w = 0;
    for (u32 i = 0; i < count; ++i)
        if (const FrHandle m = FrFrameGetChild(page, first + i)) {
            FrSize s{0, 0};
            FrFrameMeasure(&s, m, FrSize{0, 0});
            w = std::max(w, s.width);
        }
    return w;
}

// ------------------------------------------------------------ personal details

constexpr u32 kSectionName = 1, kSectionBirth = 2, kSectionAddress = 4, kSectionPhone = 8, kSectionEmail = 16;

// Collects name, birth date, address, phone and e-mail. Bit i of m_bits stands for section i and
// marker STORE_NEW_MARKER_FIRST + i, so the section constants, the marker texts and the marker
// placement in Layout must keep the same order.
class NewAccountPage : public UiCtlBase {
public:
    void OnAttach(FrParam) override {
        const FrHandle f = Frame();
        MakeBackground(f);
        const struct {
            u32 id, style;
        } kLists[] = {{STORE_NEW_COUNTRY, kListStyle},   {STORE_NEW_BIRTH_MONTH, kListStyle},
                      {STORE_NEW_BIRTH_DAY, kListStyle}, {STORE_NEW_BIRTH_YEAR, kListStyle},
                      {STORE_NEW_STATE, kStateListStyle}};
        for (const auto& l : kLists) {
            if (!FrFrameIsValid(f))
                return;
            if (const FrHandle list = FrFrameCreate(f, l.style, l.id, UiCtlDropListProc, 0, nullptr))
                if (FrFrameIsValid(list))
                    CtlDropListSetPopupHeight(list, kPopupHeight);
        }
        if (!FrFrameIsValid(f))
            return;
        FrFrameCreate(f, kCheckStyle, STORE_NEW_CHECK_SENT, UiCtlBtnProc, reinterpret_cast<FrParam>(TextEncodeId(420)),
                      nullptr);
        if (FrFrameIsValid(f))
            FrFrameCreate(f, kCheckStyle, STORE_NEW_CHECK_KEPT, UiCtlBtnProc,
                          reinterpret_cast<FrParam>(TextEncodeId(421)), nullptr);
        MakeEdits(f, {{STORE_NEW_FIRST_NAME, 0, 0x8000, 34867, 29},
                      {STORE_NEW_LAST_NAME, 0, 0x8000, 34868, 29},
                      {STORE_NEW_STREET1, 0, 0x8000, 34872, 33},
                      {STORE_NEW_STREET2, 0, 0x8000, 1, 33},
                      {STORE_NEW_CITY, 0, 0x8000, 36095, 29},
                      {STORE_NEW_POSTAL, 0, 0, 34887, 13},
                      {STORE_NEW_STATE_NAME, 1, 0x8000, 40399, 33},
                      {STORE_NEW_PHONE, 0, 0, 34874, 19},
                      {STORE_NEW_EMAIL, 0, 0, 34876, 51}});
        // The plain numbers 17 to 22 are child ids that Layout uses again to place these labels;
        // change them in both places.
        MakeLabels(f, {{17, 0x2000, 36097},
                       {18, 0x2000, 34871},
                       {19, 0, 40398},
                       {20, 0, 34873},
                       {21, 0x2000, 34875},
                       {22, 0x2001, 36096}});
        const TextId kMarkers[5] = {41043, 44248, 41046, 41045, 41044};
        // The markers start as incomplete, which matches the m_bits value of 0 set at the end of
        // the build.
        for (u32 i = 0; i < 5 && FrFrameIsValid(f); ++i)
            if (const FrHandle m = FrFrameCreate(f, 0, STORE_NEW_MARKER_FIRST + i, StoreFieldMarkerProc,
                                                 FrParam(kMarkers[i]), nullptr))
                if (FrFrameIsValid(m))
                    FrFrameSend(m, STORE_MARKER_SET, 1, 0);
        if (!FrFrameIsValid(f))
            return;
        // The lists must have their rows before the first choices are made below. Country row 0 is
        // the placeholder, so the player starts without a country.
        FillDates();
        FillCountries();
        FillStates();
        if (!FrFrameIsValid(f))
            return;
        if (const FrHandle l = FrFrameGetChild(f, STORE_NEW_COUNTRY))
            FrFrameSend(l, CTL_DROP_MSG_SELECT, 0, 0);
        // Row 1 is also the fallback that RefillStates uses, and it is chosen only when the list
        // has at least two rows.
        if (const FrHandle l = FrFrameIsValid(f) ? FrFrameGetChild(f, STORE_NEW_STATE) : 0)
            if (CtlDropListGetCount(l) > 1)
                FrFrameSend(l, CTL_DROP_MSG_SELECT, 1, 0);
        if (!FrFrameIsValid(f))
            return;
        // Drops any section bits set by notifications during the build, so that a fresh page
        // starts out as incomplete.
        m_bits = 0;
        ApplyEnabling();
        FrFrameSubscribe(f, FR_MSG_LANGUAGE);
        if (FrFrameIsValid(f))
            FrFrameSubscribe(f, 60);
    }

    // Rechecks just the section the sender belongs to, then refreshes the markers and the parent.
    // Senders not listed, such as the two check boxes, cause no report.
    void OnChildNotify(FrParam w) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(w);
        if (!n || n->code != 6)
            return;
        const FrHandle f = Frame();
        switch (n->senderId) {
        case STORE_NEW_FIRST_NAME:
        case STORE_NEW_LAST_NAME: CheckName(); break;
        case STORE_NEW_BIRTH_MONTH:
        case STORE_NEW_BIRTH_DAY:
        case STORE_NEW_BIRTH_YEAR:
            CheckBirth();
            CheckAddress();
            break;
        case STORE_NEW_COUNTRY:
            // The order matters: ApplyEnabling reads the new code, and CheckAddress then asks
            // whether the state name edit is enabled.
            m_country = ListCode(STORE_NEW_COUNTRY, i32(n->first));
            ApplyEnabling();
            CheckAddress();
            break;
        case STORE_NEW_STATE:
            m_state = ListCode(STORE_NEW_STATE, i32(n->first));
            ApplyEnabling();
            CheckAddress();
            break;
        case STORE_NEW_STREET1:
        case STORE_NEW_STREET2:
        case STORE_NEW_CITY:
        case STORE_NEW_POSTAL:
        case STORE_NEW_STATE_NAME: CheckAddress(); break;
        case STORE_NEW_PHONE: CheckPhone(); break;
        case STORE_NEW_EMAIL: CheckEmail(); break;
        default: return;
        }
        if (FrFrameIsValid(f))
            Report();
    }

    void OnShow(FrParam w) override {
        if (w)
            ApplyEnabling();
    }

    void OnLanguageChanged(FrParam) override {
        RefillCountries();
        RefillStates();
    }

    void OnResized(FrParam w) override {
        const auto* r = reinterpret_cast<const FrSizeRecord*>(w);
        if (r)
            Layout(r->clientWidth, r->clientHeight);
    }

    // Writes this page's part of the record. LoginDetailsPage writes other fields of the same
    // record type, so one record can go through both pages.
    u32 OnFill(FrParam w) {
        auto* a = reinterpret_cast<StoreAccountRecord*>(w);
        if (!a)
            return 0;
        const FrHandle f = Frame();
        const i32 year = Selected(f, STORE_NEW_BIRTH_YEAR), month = Selected(f, STORE_NEW_BIRTH_MONTH),
                  day = Selected(f, STORE_NEW_BIRTH_DAY);
        // Turns row numbers into dates: year row 90 is 1990 and month row 0 is 1. A list without a
        // choice gives 0.
        a->birthYear = year >= 0 ? kFirstYear + u32(year) : 0;
        a->birthMonth = month >= 0 ? u32(month) + 1 : 0;
        a->birthDay = day >= 0 ? u32(day) + 1 : 0;
        a->check6 = Checked(f, STORE_NEW_CHECK_SENT);
        // The counts here and below must not exceed the record's arrays, because ReadField writes
        // the last unit it is told about.
        ReadField(f, STORE_NEW_FIRST_NAME, a->firstName, 28);
        ReadField(f, STORE_NEW_LAST_NAME, a->lastName, 28);
        ReadField(f, STORE_NEW_STREET1, a->street1, 32);
        ReadField(f, STORE_NEW_STREET2, a->street2, 32);
        ReadField(f, STORE_NEW_CITY, a->city, 28);
        // A United States address gets its chosen state; any other country, or a missing state,
        // gets the "Ot" code.
        WriteCode(a->stateCode, m_country == kUs && m_state ? m_state : kOther);
        a->stateName[0] = 0;
        // The name is read only while its edit is in use, so text left in the disabled edit does
        // not reach the record.
        if (StateNameEnabled())
            ReadField(f, STORE_NEW_STATE_NAME, a->stateName, 32);
        if (m_country)
            WriteCode(a->countryCode, m_country);
        else
            a->countryCode[0] = 0;
        a->unused[0] = 0;
        ReadField(f, STORE_NEW_POSTAL, a->postalCode, 12);
        ReadField(f, STORE_NEW_PHONE, a->phone, 20);
        ReadField(f, STORE_NEW_EMAIL, a->email, 64);
        return 0;
    }

    static constexpr UiCtlMsgEntry<NewAccountPage> kMessages[] = {
        UiCtlAnswer(STORE_PAGE_MSG_64, &NewAccountPage::OnFill),
    };

private:
    // Turns a row into its packed code. A negative row, one past the end or a missing list gives
    // 0, the value for no choice.
    u32 ListCode(u32 id, i32 row) {
        const FrHandle list = FrFrameGetChild(Frame(), id);
        if (!list || row < 0 || u32(row) >= CtlDropListGetCount(list))
            return 0;
        return CtlDropListGetItemData(list, row);
    }
    // A typed state name applies to the United States with the "Ot" row chosen, the one case where
    // the list has no code for the state.
    bool StateNameEnabled() const { return m_country == kUs && m_state == kOther; }

    // Brings the state list, its label and the state name edit into line with m_country and
    // m_state. It relies on both being up to date, so store a new code before calling it.
    void ApplyEnabling() {
        const FrHandle f = Frame();
        const bool us = m_country == kUs;
        for (u32 id : {u32(STORE_NEW_STATE), u32(STORE_NEW_LABEL_STATE)})
            if (const FrHandle c = FrFrameIsValid(f) ? FrFrameGetChild(f, id) : 0)
                FrFrameEnable(c, us ? 1 : 0);
        if (const FrHandle c = FrFrameIsValid(f) ? FrFrameGetChild(f, STORE_NEW_STATE_NAME) : 0)
            FrFrameEnable(c, StateNameEnabled() ? 1 : 0);
    }

    void FillDates() {
        const FrHandle f = Frame();
        // OnFill and CheckBirth work from the row number, not the item data, so the rows have to
        // stay in calendar order without a leading extra row.
        if (const FrHandle l = FrFrameGetChild(f, STORE_NEW_BIRTH_MONTH))
            for (u32 m = 1; m <= 12; ++m)
                CtlDropListAddItem(l, TextEncodeId(ConstTimeMonthName(m, false)), m);
        if (const FrHandle l = FrFrameIsValid(f) ? FrFrameGetChild(f, STORE_NEW_BIRTH_DAY) : 0)
            for (u32 d = 1; d <= 31; ++d)
                CtlDropListAddItem(l, TextEncodeIdArgs(kDayText, {TextArgNum(1, d)}), d);
        const StoreDate today = Today();
        // In 2020 the last year offered is 2007. Players who turn 13 later that year can still
        // pick it, and StoreOldEnough then decides by month and day.
        if (const FrHandle l = FrFrameIsValid(f) ? FrFrameGetChild(f, STORE_NEW_BIRTH_YEAR) : 0)
            for (u32 y = kFirstYear; y + kMinimumAge <= today.year; ++y) {
                // The digits come out last first and are turned round: 1987 is collected as 7891.
                // Twelve units hold the ten digits of the largest u32 and a terminator.
                char16_t digits[12], rev[12];
                u32 n = 0;
                for (u32 v = y; v; v /= 10)
                    rev[n++] = char16_t(u'0' + v % 10);
                for (u32 i = 0; i < n; ++i)
                    digits[i] = rev[n - 1 - i];
                digits[n] = 0;
                CtlDropListAddItem(l, TextEncodeIdArgs(kYearText, {TextArgStr(7, digits)}), y);
            }
    }

    // Rows in the store's address order: the lead codes, then the table.
    static void AddRows(FrHandle list, const ConstAddressRecord* (*row)(u32), u32 count, bool placeholder) {
        // The placeholder has to be added first, since the callers select it as row 0.
        if (placeholder)
            CtlDropListAddItem(list, TextEncodeId(kNoCountryText), kNoCountry);
        // Each lead code scans the whole table, so these rows follow the order of this list and
        // not that of the table. A lead code without a record adds nothing, and a state whose code
        // equals a lead code moves up too.
        static const char* const kLead[] = {"CA", "FR", "DE", "IT", "ES", "GB", "US"};
        for (const char* lead : kLead)
            for (u32 i = 0; i < count; ++i)
                if (const ConstAddressRecord* r = row(i); r && r->code[0] == lead[0] && r->code[1] == lead[1])
                    CtlDropListAddItem(list, TextEncodeId(r->name), PackCode(r->code));
        for (u32 i = 0; i < count; ++i) {
            const ConstAddressRecord* r = row(i);
            if (!r)
                continue;
            bool lead = false;
            // Records already added by the lead pass are left out, so they do not appear twice.
            for (const char* l : kLead)
                lead = lead || (r->code[0] == l[0] && r->code[1] == l[1]);
            if (!lead)
                CtlDropListAddItem(list, TextEncodeId(r->name), PackCode(r->code));
        }
    }
    void FillCountries() {
        if (const FrHandle l = FrFrameGetChild(Frame(), STORE_NEW_COUNTRY))
            AddRows(l, ConstAddressCountry, ConstAddressCountryCount(), true);
    }
    void FillStates() {
        if (const FrHandle l = FrFrameGetChild(Frame(), STORE_NEW_STATE))
            AddRows(l, ConstAddressState, ConstAddressStateCount(), false);
    }
    // A new language: the rows again with the stored choice kept; without
    // one the list stands as it was made.
    void Refill(u32 id, u32 code, const ConstAddressRecord* (*row)(u32), u32 count, bool placeholder,
                i32 fallback) {
        // Rebuilds one list in the new language and selects the row that carries code. A code of 0
        // means nothing was chosen, and the fallback row is selected instead.
        const FrHandle l = FrFrameGetChild(Frame(), id);
        if (!l)
            return;
        FrFrameSend(l, CTL_DROP_MSG_CLEAR, 0, 0);
        if (!FrFrameIsValid(l))
            return;
        // The placeholder returns only while there is no stored choice.
        AddRows(l, row, count, placeholder && !code);
        i32 pick = fallback;
        const u32 n = CtlDropListGetCount(l);
        // Searches by code because the row number may have changed, for instance when the
        // placeholder is gone.
        for (u32 i = 0; code && i < n; ++i)
            if (CtlDropListGetItemData(l, i32(i)) == code)
                pick = i32(i);
        // Guards the fallback as well: row 1 in a list with a single row selects nothing.
        if (pick >= 0 && u32(pick) < n)
            FrFrameSend(l, CTL_DROP_MSG_SELECT, FrParam(pick), 0);
    }
    void RefillCountries() {
        // The placeholder's code is passed as 0, so the placeholder row is added again and
        // selected.
        const u32 kept = m_country;
        Refill(STORE_NEW_COUNTRY, kept && kept != kNoCountry ? kept : 0, ConstAddressCountry,
               ConstAddressCountryCount(), true, 0);
        // Notifications raised by clearing and selecting can reach OnChildNotify and overwrite the
        // member, so the saved code is put back. RefillStates does the same for m_state.
        m_country = kept;
    }
    void RefillStates() {
        const u32 kept = m_state;
        if (FrFrameIsValid(Frame()))
            Refill(STORE_NEW_STATE, kept, ConstAddressState, ConstAddressStateCount(), false, 1);
        m_state = kept;
    }

    // Uses the player's local calendar day, which is what the age check compares with.
    static StoreDate Today() {
        OsDateParts d{};
        OsFileTimeToLocalDate(&d, TimeGetFileTime());
        return StoreDate{d.year, d.month, d.day};
    }

    void Set(u32 bit, bool on) { m_bits = on ? (m_bits | bit) : (m_bits & ~bit); }

    void CheckName() {
        Set(kSectionName, Length(Frame(), STORE_NEW_FIRST_NAME) && Length(Frame(), STORE_NEW_LAST_NAME));
    }
    void CheckBirth() {
        const FrHandle f = Frame();
        const i32 year = Selected(f, STORE_NEW_BIRTH_YEAR), month = Selected(f, STORE_NEW_BIRTH_MONTH),
                  day = Selected(f, STORE_NEW_BIRTH_DAY);
        // The three row tests come first, so a -1 is not converted to an unsigned date part.
        Set(kSectionBirth, year >= 0 && month >= 0 && day >= 0 &&
                               StoreOldEnough(StoreDate{kFirstYear + u32(year), u32(month) + 1, u32(day) + 1}, Today()));
    }
    void CheckAddress() {
        const FrHandle f = Frame();
        const bool edits = Length(f, STORE_NEW_STREET1) && Length(f, STORE_NEW_POSTAL) && Length(f, STORE_NEW_CITY);
        const FrHandle stateName = FrFrameGetChild(f, STORE_NEW_STATE_NAME);
        // The state name is required only while its edit is enabled, so its state must be set
        // before this check. The second street line is optional.
        const bool stateOk = !stateName || !FrFrameIsEnabled(stateName) || Length(f, STORE_NEW_STATE_NAME);
        Set(kSectionAddress, edits && stateOk && m_country && m_country != kNoCountry);
    }
    void CheckPhone() {
        const FrHandle edit = EditOf(Frame(), STORE_NEW_PHONE);
        if (!edit)
            return Set(kSectionPhone, false);
        char16_t text[20] = {}, kept[20] = {};
        CtlEditGetText(edit, 20, text);
        text[19] = 0;
        bool removed = false;
        // The filter cleans the text and counts its digits in one pass; at least nine digits make
        // the section complete. The bit is stored before the edit is rewritten, because the
        // rewrite leads back into this method.
        const u32 digits = StorePhoneFilter(text, kept, 20, &removed);
        Set(kSectionPhone, digits >= 9);
        // Rewriting raises another change, which finds nothing to remove.
        if (removed)
            CtlEditSetText(edit, kept);
    }
    void CheckEmail() {
        const FrHandle edit = EditOf(Frame(), STORE_NEW_EMAIL);
        char16_t text[64] = {}, out[64] = {};
        if (edit)
            CtlEditGetText(edit, 64, text);
        text[63] = 0;
        // A result of 0 from GmEmailCheck counts as valid. A missing edit leaves the section
        // incomplete.
        Set(kSectionEmail, edit && GmEmailCheck(out, text, 64, 0) == 0);
    }

    // Updates the five markers first and the parent last. The parent gets 1 only when m_bits
    // equals STORE_NEW_COMPLETE.
    void Report() {
        const FrHandle f = Frame();
        for (u32 i = 0; i < 5 && FrFrameIsValid(f); ++i)
            SetMarker(f, STORE_NEW_MARKER_FIRST + i, !(m_bits & (1u << i)));
        if (FrFrameIsValid(f))
            FrFrameNotifyParent(f, 6, m_bits == STORE_NEW_COMPLETE ? 1 : 0, 0);
    }

    void Layout(float width, float height) {
        const FrHandle f = Frame();
        if (const FrHandle back = FrFrameGetChild(f, 0))
            FrFrameSetRect(back, FrPoint{0, 0}, FrSize{width, height});
        float column = 0;
        // The edit ids from first name to e-mail are walked as a range, so new edits must be
        // numbered inside it to count for the column width.
        for (u32 id = STORE_NEW_FIRST_NAME; id <= STORE_NEW_EMAIL; ++id)
            column = std::max(column, HintWidth(FrFrameGetChild(f, id)));
        // Labels 19 and 20 are missing here because they take a full row and would make the column
        // far too wide.
        for (u32 id : {17u, 18u, 21u, 22u})
            column = std::max(column, LabelWidth(FrFrameGetChild(f, id)));
        RowLayout L(f, width, height, column, MarkerWidth(f, STORE_NEW_MARKER_FIRST, 5));
        const float left = L.Left(), right = L.Right();
        auto edit = [&](u32 id) {
            float h = 0;
            L.EditAt(id, left, right, &h);
            L.Next(h);
        };
        // Name.
        float top = L.Top();
        edit(STORE_NEW_FIRST_NAME);
        edit(STORE_NEW_LAST_NAME);
        L.Marker(STORE_NEW_MARKER_FIRST, top);
        // Birth date: the three lists in one row.
        top = L.Top();
        {
            float h = 0;
            const float x = left + column + L.Gap();
            // The three lists share what is left after two gaps: with 312 to spare and a gap of 6
            // each is 100 wide, at offsets 0, 106 and 212.
            const float w = std::max(0.0f, (right - x - 2 * L.Gap()) / 3);
            L.Labelled(18, 0, &h, left, right);
            for (u32 i = 0; i < 3; ++i) {
                const FrHandle c = FrFrameGetChild(f, STORE_NEW_BIRTH_MONTH + i);
                if (!c)
                    continue;
                const float ch = Measured(c, w);
                FrFrameSetRect(c, FrPoint{x + i * (w + L.Gap()), L.Top() - ch}, FrSize{w, ch});
                h = std::max(h, ch);
            }
            L.Next(h);
        }
        L.Marker(STORE_NEW_MARKER_FIRST + 1, top);
        // Address.
        top = L.Top();
        // This heading comes after top was taken, so the address marker is centred on heading and
        // fields together. The heading for the phone is placed before top and does not count.
        L.Full(19);
        edit(STORE_NEW_STREET1);
        edit(STORE_NEW_STREET2);
        edit(STORE_NEW_CITY);
        {
            float h = 0;
            // Postal code and state name share a row, half a gap either side of the middle: from 0
            // to 400 with a gap of 6, one ends at 197 and the other starts at 203.
            const float mid = left + (right - left) / 2;
            L.EditAt(STORE_NEW_POSTAL, left, mid - L.Gap() / 2, &h);
            if (const FrHandle c = FrFrameGetChild(f, STORE_NEW_STATE_NAME)) {
                const float x = mid + L.Gap() / 2;
                const float ch = Measured(c, std::max(0.0f, right - x));
                FrFrameSetRect(c, FrPoint{x, L.Top() - ch}, FrSize{std::max(0.0f, right - x), ch});
                h = std::max(h, ch);
            }
            L.Next(h);
        }
        for (u32 pair : {0u, 1u}) {
            float h = 0;
            // Pair 0 is the country with label 17, pair 1 the state with label 22.
            L.Labelled(pair ? 22 : 17, pair ? STORE_NEW_STATE : STORE_NEW_COUNTRY, &h, left, right);
            L.Next(h);
        }
        L.Marker(STORE_NEW_MARKER_FIRST + 2, top);
        // Phone and e-mail.
        L.Full(20);
        top = L.Top();
        edit(STORE_NEW_PHONE);
        L.Marker(STORE_NEW_MARKER_FIRST + 3, top);
        top = L.Top();
        edit(STORE_NEW_EMAIL);
        L.Marker(STORE_NEW_MARKER_FIRST + 4, top);
        {
            float h = 0;
            L.Labelled(21, STORE_NEW_CHECK_SENT, &h, left, right);
            L.Next(h);
            h = 0;
            // Without a label the second check box still starts after the column and so lines up
            // under the first.
            L.Labelled(0, STORE_NEW_CHECK_KEPT, &h, left, right);
            L.Next(h);
        }
    }

    // The country and state are packed codes taken from the list notifications, with 0 until one
    // arrives. m_bits holds one bit for each complete section.
    u32 m_country = 0, m_state = 0, m_bits = 0;
};

// ------------------------------------------------------------ login details

constexpr u32 kSectionLogin = 1, kSectionPassword = 2, kSectionQuestion = 4;

// Collects the login name, the password typed twice, and a question with its answer. As on the
// personal page, bit i of m_bits belongs to marker STORE_LOGIN_MARKER_FIRST + i.
class LoginDetailsPage : public UiCtlBase {
public:
    void OnAttach(FrParam) override {
        const FrHandle f = Frame();
        MakeBackground(f);
        if (FrFrameIsValid(f))
            FrFrameCreate(f, kLoginCheckStyle, STORE_LOGIN_CHECK, UiCtlBtnProc,
                          reinterpret_cast<FrParam>(TextEncodeId(40397)), nullptr);
        MakeEdits(f, {{STORE_LOGIN_NAME, 0, 0x200800, 34877, 13},
                      {STORE_LOGIN_PASSWORD, 0, 0x500000, 34878, 14},
                      {STORE_LOGIN_PASSWORD_AGAIN, 0, 0x500000, 36098, 14},
                      {STORE_LOGIN_QUESTION, 0, 0x8000, 34869, 257},
                      {STORE_LOGIN_ANSWER, 0, 0x8000, 34870, 33}});
        // Child ids 7 to 10 are used again in OnResized, where each takes a full row.
        MakeLabels(f, {{7, 0x2000, 40396}, {8, 0, 34873}, {9, 0, 40395}, {10, 0, 40394}});
        const TextId kMarkers[3] = {36300, 36301, 36302};
        for (u32 i = 0; i < 3 && FrFrameIsValid(f); ++i)
            if (const FrHandle m = FrFrameCreate(f, 0, STORE_LOGIN_MARKER_FIRST + i, StoreFieldMarkerProc,
                                                 FrParam(kMarkers[i]), nullptr))
                if (FrFrameIsValid(m)) {
                    FrFrameSend(m, STORE_MARKER_SET, 1, 0);
                    // Shown with the page.
                    if (FrFrameIsValid(m))
                        FrFrameShow(m, 0);
                }
        if (FrFrameIsValid(f))
            FrFrameSubscribe(f, 60);
    }

    void OnChildNotify(FrParam w) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(w);
        if (!n || n->code != 6)
            return;
        const FrHandle f = Frame();
        switch (n->senderId) {
        case STORE_LOGIN_NAME: {
            char16_t name[16] = {};
            ReadField(f, STORE_LOGIN_NAME, name, 16);
            Set(kSectionLogin, StoreLoginNameValid(name));
            break;
        }
        case STORE_LOGIN_PASSWORD:
        case STORE_LOGIN_PASSWORD_AGAIN: {
            char16_t a[16] = {}, b[16] = {};
            // A change in either password edit rechecks both, since the section depends on the two
            // matching.
            ReadField(f, STORE_LOGIN_PASSWORD, a, 16);
            ReadField(f, STORE_LOGIN_PASSWORD_AGAIN, b, 16);
            Set(kSectionPassword, StorePasswordValid(a, b));
            // Both copies are wiped before they leave scope, so the typed passwords do not linger
            // on the stack.
            CptWipe(a, sizeof a);
            CptWipe(b, sizeof b);
            break;
        }
        case STORE_LOGIN_QUESTION:
        case STORE_LOGIN_ANSWER:
            // The question needs at least three characters and the answer at least one.
            Set(kSectionQuestion, Length(f, STORE_LOGIN_QUESTION) > 2 && Length(f, STORE_LOGIN_ANSWER) > 0);
            break;
        default: return;
        }
        Report();
    }

    // Reveals the markers that OnAttach created hidden. A hide message is ignored, so they stay
    // visible within the page from then on.
    void OnShow(FrParam w) override {
        if (!w)
            return;
        const FrHandle f = Frame();
        for (u32 i = 0; i < 3 && FrFrameIsValid(f); ++i)
            if (const FrHandle m = FrFrameGetChild(f, STORE_LOGIN_MARKER_FIRST + i))
                FrFrameShow(m, 1);
    }

    void OnResized(FrParam w) override {
        const auto* r = reinterpret_cast<const FrSizeRecord*>(w);
        if (!r)
            return;
        const FrHandle f = Frame();
        if (const FrHandle back = FrFrameGetChild(f, 0))
            FrFrameSetRect(back, FrPoint{0, 0}, FrSize{r->clientWidth, r->clientHeight});
        float column = 0;
        // Relies on the ids from the login name to the answer being consecutive, with the edits
        // inside that range.
        for (u32 id = STORE_LOGIN_NAME; id <= STORE_LOGIN_ANSWER; ++id)
            column = std::max(column, HintWidth(FrFrameGetChild(f, id)));
        RowLayout L(f, r->clientWidth, r->clientHeight, column, MarkerWidth(f, STORE_LOGIN_MARKER_FIRST, 3));
        const float left = L.Left(), right = L.Right();
        auto edit = [&](u32 id) {
            float h = 0;
            L.EditAt(id, left, right, &h);
            L.Next(h);
        };
        L.Full(7);
        // Each top is taken after the heading, so a marker is centred on its edits alone. The last
        // text and the check box belong to no section and get no marker.
        float top = L.Top();
        edit(STORE_LOGIN_NAME);
        L.Marker(STORE_LOGIN_MARKER_FIRST, top);
        L.Full(8);
        top = L.Top();
        edit(STORE_LOGIN_PASSWORD);
        edit(STORE_LOGIN_PASSWORD_AGAIN);
        L.Marker(STORE_LOGIN_MARKER_FIRST + 1, top);
        L.Full(9);
        top = L.Top();
        edit(STORE_LOGIN_QUESTION);
        edit(STORE_LOGIN_ANSWER);
        L.Marker(STORE_LOGIN_MARKER_FIRST + 2, top);
        L.Full(10);
        L.Full(STORE_LOGIN_CHECK);
    }

    // The repeated password is not handed over; it serves the comparison in OnChildNotify alone.
    u32 OnFill(FrParam w) {
        auto* a = reinterpret_cast<StoreAccountRecord*>(w);
        if (!a)
            return 0;
        const FrHandle f = Frame();
        ReadField(f, STORE_LOGIN_NAME, a->login, 36);
        ReadField(f, STORE_LOGIN_PASSWORD, a->password, 16);
        ReadField(f, STORE_LOGIN_QUESTION, a->question, 256);
        ReadField(f, STORE_LOGIN_ANSWER, a->answer, 32);
        a->check1 = Checked(f, STORE_LOGIN_CHECK);
        return 0;
    }

    static constexpr UiCtlMsgEntry<LoginDetailsPage> kMessages[] = {
        UiCtlAnswer(STORE_PAGE_MSG_64, &LoginDetailsPage::OnFill),
    };

private:
    void Set(u32 bit, bool on) { m_bits = on ? (m_bits | bit) : (m_bits & ~bit); }
    void Report() {
        const FrHandle f = Frame();
        for (u32 i = 0; i < 3 && FrFrameIsValid(f); ++i)
            SetMarker(f, STORE_LOGIN_MARKER_FIRST + i, !(m_bits & (1u << i)));
        // The markers are kept up to date in any case, but the parent is told only while this page
        // is shown, so a hidden page cannot change the parent's view of completeness.
        if (FrFrameIsValid(f) && FrFrameIsShown(f))
            FrFrameNotifyParent(f, 6, m_bits == STORE_LOGIN_COMPLETE ? 1 : 0, 0);
    }

    u32 m_bits = 0;
};

// Binds a page class to the shared group procedure with 0x400 as the second argument, so both
// new-account pages are set up alike.
template <class Page>
u32 NewPageProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return StoreGroupProc<Page, 0x400>(msg, wparam, lparam);
}

}  // namespace storenewaccount

u32 StoreNewAccountPageProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return storenewaccount::NewPageProc<storenewaccount::NewAccountPage>(msg, wparam, lparam);
}

u32 StoreLoginDetailsPageProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return storenewaccount::NewPageProc<storenewaccount::LoginDetailsPage>(msg, wparam, lparam);
}
