// The postal address page of account creation and the banner band of the
// account pages.
#include <cstring>
#include <string>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Str.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlImageList.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Frame/FrKey.h"
#include "Engine/Frame/FrMargins.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrText.h"
#include "Text/ConstItem.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/UiCtlArt.h"
#include "Ui/Controls/UiCtlEdit.h"
#include "Ui/Controls/UiCtlList.h"
#include "Ui/Controls/UiCtlStat.h"
#include "Ui/Controls/UiCtlText.h"
#include "Ui/Pregame/UiAcctFlow.h"
#include "Ui/Pregame/UiAcctWizard.h"
#include "Ui/Pregame/UiArt.h"

// Runs the postal address page: it creates the fields, copies an address in and out of them, and
// tells the parent whether the page is complete. A child's change reaches OnNotify, then Validate,
// which sets the status icon and notifies the parent. One field table drives creation, reading and
// writing, so all three agree on ids and lengths. Each page owns an AddressCtl from attach to
// detach, while the status icons are shared and counted by class registration. The banner painter
// and the campaign panel with its rows keep no state of their own.
const char* const g_actCountryPinned[ACT_COUNTRY_PINNED_COUNT] = {"CA", "FR", "DE", "IT", "ES", "GB", "US"};

namespace {

// Ties a label and its edit to a member of ActPostalAddress. The member must be an array of at
// least chars elements, because Read and Write reach it through the raw offset.
struct Field {
    u32 labelId, labelText;
    const char16_t* labelName;
    u32 editId, chars;
    const char16_t* editName;
    size_t offset;  // in ActPostalAddress
};
const Field kFields[6] = {
    {ACT_ADDR_FIRST_TEXT, 45, u"NameFirstText", ACT_ADDR_FIRST, 28, u"NameFirstEdit", offsetof(ActPostalAddress, first)},
    {ACT_ADDR_LAST_TEXT, 46, u"NameLastText", ACT_ADDR_LAST, 28, u"NameLastEdit", offsetof(ActPostalAddress, last)},
    {ACT_ADDR_LINE1_TEXT, 47, u"Address1Text", ACT_ADDR_LINE1, 32, u"Address1Edit", offsetof(ActPostalAddress, line1)},
    {ACT_ADDR_LINE2_TEXT, 48, u"Address2Text", ACT_ADDR_LINE2, 32, u"Address2Edit", offsetof(ActPostalAddress, line2)},
    {ACT_ADDR_CITY_TEXT, 49, u"CityText", ACT_ADDR_CITY, 28, u"CityEdit", offsetof(ActPostalAddress, city)},
    {ACT_ADDR_POSTAL_TEXT, 50, u"PostalText", ACT_ADDR_POSTAL, 12, u"PostalEdit", offsetof(ActPostalAddress, postal)},
};
constexpr u32 kPlaceholderText = 79;
// Two characters long, so it packs like a real code; Validate recognises it as no choice.
constexpr char kNoCountry[3] = "__";
constexpr float kCountryListHeight = 160;

HFrameImageList s_icons = nullptr;
// Counts class registrations, not pages: the first creates the icon list and the last one closes
// it.
u32 s_iconUsers = 0;

// The flag tells whether the latest class notification from a child was a change. Validate reports
// 6 only while it is set.
struct AddressCtl {
    FrHandle frame;
    bool changed;
};

// Country codes travel as the item data: the two letters in the low bytes.
u32 PackCode(const char* code) {
    // "CA" (0x43, 0x41) packs to 0x4143. The u8 casts stop a negative char from spreading its sign
    // into the upper bits.
    return u32(u8(code[0])) | u32(u8(code[1])) << 8;
}
// Reverses PackCode and adds a terminator, so out needs room for three characters: 0x4143 gives
// "CA".
void UnpackCode(u32 data, char16_t* out) {
    out[0] = char16_t(data & 0xFF);
    out[1] = char16_t(data >> 8 & 0xFF);
    out[2] = 0;
}
// The comparison is case-sensitive and a null code counts as unpinned. "DE" gives 2, its place in
// the pinned order.
i32 PinnedIndex(const char* code) {
    for (u32 i = 0; i < ACT_COUNTRY_PINNED_COUNT; ++i)
        if (code && code[0] == g_actCountryPinned[i][0] && code[1] == g_actCountryPinned[i][1])
            return i32(i);
    return -1;
}

// A missing edit counts as empty, which makes the address incomplete instead of failing.
u32 EditLength(FrHandle frame, u32 id) {
    const FrHandle edit = ActChild(frame, id);
    return edit ? CtlEditGetLength(edit) : 0;
}

FrHandle CountryList(FrHandle frame) {
    return ActChild(frame, ACT_ADDR_COUNTRY);
}

// The selected country's code, or "" without a list or selection.
std::u16string SelectedCode(FrHandle frame) {
    const FrHandle list = CountryList(frame);
    if (!list)
        return u"";
    const i32 selected = CtlDropListGetSelection(list);
    if (selected < 0)
        return u"";
    char16_t code[3];
    UnpackCode(CtlDropListGetItemData(list, selected), code);
    return code;
}

void SetStatus(FrHandle frame, u32 cell) {
    if (const FrHandle icon = ActChild(frame, ACT_ADDR_ICON)) {
        const CtlImageRef ref{s_icons, i32(cell)};
        FrFrameSend(icon, CTL_IMAGELIST_MSG_SET_IMAGE, reinterpret_cast<FrParam>(&ref), 0);
    }
}

void Validate(AddressCtl* c) {
    const FrHandle frame = c->frame;
    const std::u16string code = SelectedCode(frame);
    // The size test comes before the indexing because SelectedCode returns an empty string when
    // nothing is selected. The placeholder's "__" is refused, so a real country is required.
    const bool complete =
        ActCrAddressIsComplete(frame) && code.size() >= 2 && !(code[0] == u'_' && code[1] == u'_');
    SetStatus(frame, complete ? ACT_STATUS_VALID : ACT_STATUS_INVALID);
    // A complete address is reported as 6 only after a change; otherwise the parent gets 7, even
    // if the icon shows valid. The call comes last because the parent's handler may destroy the
    // page, and c with it.
    FrFrameNotifyParent(frame, complete && c->changed ? 6 : 7, 0, 0);
}

// The names are decoded after the items are added, so the list cannot
// weigh codes while it sorts: the items go in already in order, the
// placeholder, then the pinned countries, then the table's.
void FillCountries(FrHandle list) {
    CtlDropListAddItem(list, TextEncodeId(kPlaceholderText), PackCode(kNoCountry));
    const u32 n = ConstAddressCountryCount();
    // The pinned list is the outer loop, so its order wins over the table's. A pinned code the
    // table lacks adds no item.
    for (u32 p = 0; p < ACT_COUNTRY_PINNED_COUNT; ++p)
        for (u32 i = 0; i < n; ++i)
            if (const ConstAddressRecord* r = ConstAddressCountry(i); r && PinnedIndex(r->code) == i32(p))
                CtlDropListAddItem(list, TextEncodeId(r->name), PackCode(r->code));
    for (u32 i = 0; i < n; ++i)
        if (const ConstAddressRecord* r = ConstAddressCountry(i); r && PinnedIndex(r->code) < 0)
            CtlDropListAddItem(list, TextEncodeId(r->name), PackCode(r->code));
    CtlDropListSetPopupHeight(list, kCountryListHeight);
    // Row 0 is the placeholder, so a new page starts without a country. Write relies on the same
    // position for its fallback.
    FrFrameSend(list, CTL_DROP_MSG_SELECT, 0, 0);
}

void Build(AddressCtl* c) {
    const FrHandle frame = c->frame;
    if (const FrHandle t = FrFrameCreate(frame, 0, ACT_ADDR_EXPLAIN, UiCtlTextProc,
                                         reinterpret_cast<FrParam>(TextEncodeId(44)), u"AddressExplainText"))
        FrFrameSetFont(t, 8);
    ActWizardBorder(frame, ACT_ADDR_BORDER, u"Border");
    for (const Field& f : kFields) {
        // Creating a child can run handlers that destroy the page, so validity is tested again
        // before each further group of children.
        if (!FrFrameIsValid(frame))
            return;
        FrFrameCreate(frame, 0, f.labelId, UiCtlLabelProc, reinterpret_cast<FrParam>(TextEncodeId(f.labelText)),
                      f.labelName);
        // Read passes the same chars to CtlEditGetText, so capacity and buffer size come from one
        // number.
        if (const FrHandle edit = FrFrameCreate(frame, 0, f.editId, UiCtlEditProc, 0, f.editName))
            FrFrameSend(edit, CTL_EDIT_MSG_SET_CAPACITY, f.chars, 0);
    }
    if (!FrFrameIsValid(frame))
        return;
    FrFrameCreate(frame, 0, ACT_ADDR_COUNTRY_TEXT, UiCtlLabelProc, reinterpret_cast<FrParam>(TextEncodeId(51)),
                  u"CountryText");
    const FrHandle list = FrFrameCreate(frame, 1024, ACT_ADDR_COUNTRY, UiCtlDropListProc, 0, u"CountryDroplist");
    FrFrameCreate(frame, 2048, ACT_ADDR_ERROR, UiCtlTextProc, reinterpret_cast<FrParam>(TextEncodeId(43)),
                  u"ErrorAddress");
    const CtlImageRef invalid{s_icons, i32(ACT_STATUS_INVALID)};
    FrFrameCreate(frame, 768, ACT_ADDR_ICON, CtlImageListProc, reinterpret_cast<FrParam>(&invalid),
                  u"ErrorAddressImg");
    if (!FrFrameIsValid(frame))
        return;
    FrFrameApplyForm(frame, u"ActCrAddress");
    FrFramePushProc(frame, CtlDefGroupProc, 0);
    FrFramePushProc(frame, ActBannerProc, 5);
    // The list gets its own validity test because the steps since its creation may have destroyed
    // it.
    if (list && FrFrameIsValid(list))
        FillCountries(list);
}

// Needs a selected row, or the assert fires. The placeholder satisfies that and would be read as
// "__", so completeness has to be settled before the page is read.
void Read(FrHandle frame, ActPostalAddress* out) {
    for (const Field& f : kFields) {
        auto* field = reinterpret_cast<char16_t*>(reinterpret_cast<u8*>(out) + f.offset);
        // Emptying the field first leaves an empty string when the edit is missing.
        field[0] = 0;
        if (const FrHandle edit = ActChild(frame, f.editId))
            CtlEditGetText(edit, f.chars, field);
        // The last element is forced to zero whatever the edit returned, so a field of 28 holds at
        // most 27 characters.
        field[f.chars - 1] = 0;
    }
    const FrHandle list = CountryList(frame);
    ASSERT_MSG(list && CtlDropListGetSelection(list) >= 0, "address page without a country");
    // UnpackCode writes just three characters; clearing first leaves no old contents in the rest
    // of the member.
    std::memset(out->country, 0, sizeof out->country);
    UnpackCode(CtlDropListGetItemData(list, CtlDropListGetSelection(list)), out->country);
}

// Fills the page from an address. The input is only read, and the texts handed to the edits are
// local copies.
void Write(AddressCtl* c, const ActPostalAddress* in) {
    const FrHandle frame = c->frame;
    for (const Field& f : kFields) {
        const auto* field = reinterpret_cast<const char16_t*>(reinterpret_cast<const u8*>(in) + f.offset);
        // The copy is bounded by chars because the field may be full and lack a terminator. The
        // resize then cuts at the first zero: "Ann" in a field of 28 shrinks from 28 characters to
        // 3.
        std::u16string text(field, f.chars);
        text.resize(StrLenW(text.c_str()));
        if (const FrHandle edit = ActChild(frame, f.editId))
            CtlEditSetText(edit, text.c_str());
    }
    if (const FrHandle list = CountryList(frame)) {
        i32 found = -1;
        const u32 n = CtlDropListGetCount(list);
        for (u32 i = 0; i < n && found < 0; ++i) {
            char16_t code[3];
            UnpackCode(CtlDropListGetItemData(list, i32(i)), code);
            // Only the first two characters of the input country are used, and both must be
            // non-zero. Case is ignored here, unlike in PinnedIndex, so "gb" finds the row packed
            // from "GB".
            if (StrCmpIW(code, std::u16string(in->country, 2).c_str()) == 0 && in->country[0] && in->country[1])
                found = i32(i);
        }
        // An unknown or empty country falls back to row 0, the placeholder.
        FrFrameSend(list, CTL_DROP_MSG_SELECT, FrParam(found < 0 ? 0 : found), 0);
        if (found < 0)
            FrFrameSend(list, CTL_DROP_MSG_SELECT, FrParam(i32(-2)), 0);
    }
    // Runs after the texts and the country are in place, so the final status covers the whole
    // address. Whether the parent gets 6 still depends on the flag left by the last notification.
    Validate(c);
}

void OnNotify(AddressCtl* c, const FrNotifyRecord* n) {
    // Clicking the error text moves the focus to the first name, the first field of the table.
    if (n->senderId == ACT_ADDR_ERROR && n->code == FR_NOTIFY_MOUSE_DOWN) {
        if (const FrHandle edit = ActChild(c->frame, ACT_ADDR_FIRST))
            FrFrameSetFocus(edit);
        return;
    }
    // Codes below the class range leave the changed flag as it was.
    if (n->code < FR_NOTIFY_CLASS_FIRST)
        return;
    // Any child with CtlEditProc among its procs counts as an edit, so a new field needs no entry
    // here. The sender is tested first because FrFrameHasProc needs a frame.
    const bool change = n->code == 6 && (n->senderId == ACT_ADDR_COUNTRY ||
                                         (n->sender && FrFrameHasProc(n->sender, CtlEditProc)));
    // Any other class notification clears the flag without validating, so the parent hears nothing
    // at that moment.
    c->changed = change;
    if (change)
        Validate(c);
}

constexpr u32 kBannerClear = 191398, kBannerSet = 191400;

struct Campaign {
    u32 icon, name;
};
constexpr Campaign kCampaigns[ACT_CAMPAIGN_COUNT] = {{164429, 91}, {164431, 92}, {205456, 51763}, {326477, 57877}};
constexpr u32 kCampaignTitle = 53526;

// Placing and measuring share one routine so that the gap stays the same. Placing goes from the
// outside in: title, gap, rows. Measuring goes the other way: rows, gap, title. A change to one
// order needs the same change in the other. The measured pointer is used only when apply is false
// and may be null otherwise.
void CampaignsLayout(FrHandle frame, float width, float height, bool apply, FrSize* measured) {
    FrRect rect{0, 0, width, height};
    FrSize size{0, 0};
    // The gap under the title follows the font: a font height of 16 gives 8.
    const float half = FrFrameGetFontHeight(frame) / 2;
    if (apply) {
        MarginsPlace(ActChild(frame, 0), 276, &rect, nullptr);
        MarginsInsetRect(16, &rect, half);
        for (u32 i = 1; i <= ACT_CAMPAIGN_COUNT; ++i)
            MarginsPlace(ActChild(frame, i), 148, &rect, nullptr);
        return;
    }
    for (u32 i = 1; i <= ACT_CAMPAIGN_COUNT; ++i)
        MarginsMeasure(ActChild(frame, i), 133, &rect, &size, nullptr);
    MarginsInsetRectSum(16, &rect, half, &size);
    MarginsMeasure(ActChild(frame, 0), 261, &rect, &size, nullptr);
    *measured = size;
}

}  // namespace

// The country is not tested here; Validate adds that condition. Either address line is enough, and
// only lengths are looked at, not what was typed.
u32 ActCrAddressIsComplete(FrHandle page) {
    return EditLength(page, ACT_ADDR_FIRST) && EditLength(page, ACT_ADDR_LAST) && EditLength(page, ACT_ADDR_CITY) &&
                   EditLength(page, ACT_ADDR_POSTAL) &&
                   (EditLength(page, ACT_ADDR_LINE1) || EditLength(page, ACT_ADDR_LINE2))
               ? 1
               : 0;
}

// Returns 1 when the first item sorts after the second, otherwise 0, so equal items also give 0.
// Null names compare as empty strings.
u32 ActCrAddressCountryCompare(const char16_t* nameA, const char* codeA, const char16_t* nameB, const char* codeB) {
    const i32 pa = PinnedIndex(codeA), pb = PinnedIndex(codeB);
    // The first pinned code either item has decides, unless both have it.
    if (pa >= 0 || pb >= 0) {
        // Takes the lower pinned index of the two, or the only one present. "FR" (1) against "DE"
        // (2) gives 1, which only the first item has, so the result is 0. An unpinned item against
        // "CA" (0) gives 0, which only the second has, so the result is 1. Two items with the same
        // code fall through to the names.
        const i32 first = pa < 0 ? pb : pb < 0 ? pa : (pa < pb ? pa : pb);
        const bool a = pa == first, b = pb == first;
        if (a && !b)
            return 0;
        if (b && !a)
            return 1;
    }
    return StrCmpIW(nameA ? nameA : u"", nameB ? nameB : u"") > 0 ? 1 : 0;
}

// Meant to be pushed on top of a page's own proc: it adds a quad on a paint request and passes
// every message on, so the procs below still do their work.
u32 ActBannerProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == FR_MSG_PAINT_REQUEST) {
        const auto* p = reinterpret_cast<const FrPaintRecord*>(wparam);
        // The quad is added only when this dirty bit is set; other paint requests go straight
        // through.
        if (p->dirty & 2) {
            const UiArtName art = UiArtFile(msg->flags & 1 ? kBannerSet : kBannerClear);
            const HGrMaterial m = FrModelMaterial(art.text, 7, 0);
            // The band runs from 380 below the top value up to it and stops 8 short of the right
            // edge: top 400 and right 600 give 20 to 400, ending at 592.
            const FrRect r{p->frame.left, p->frame.top - 380, p->frame.right - 8, p->frame.top};
            FrFrameAddQuad(msg->frame, r, m, FrUv{1, 1}, FrUv{0, 0}, 1, nullptr);
            // This function's own material handle is closed on each pass, after the quad has taken
            // it; skipping this would leak one per repaint.
            HandleCloseSafe(m);
        }
    }
    return CtlPassOn(msg, wparam, lparam);
}

u32 ActCampaignsProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
        reinterpret_cast<FrClassQuery*>(wparam)->base = FrFrameDefProc;
        return 0;
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER: return 0;
    case FR_MSG_ATTACH: {
        const u32 r = FrFrameDefProc(msg, wparam, lparam);
        // Rows get ids 1 to ACT_CAMPAIGN_COUNT because id 0 belongs to the title, and
        // CampaignsLayout depends on that numbering. The index itself travels as the creation
        // parameter.
        for (u32 i = 0; i < ACT_CAMPAIGN_COUNT && FrFrameIsValid(frame); ++i)
            FrFrameCreate(frame, 768, i + 1, ActCampaignRowProc, FrParam(i), nullptr);
        if (!FrFrameIsValid(frame))
            return r;
        if (const FrHandle t = FrFrameCreate(frame, 0, 0, UiCtlTextProc,
                                             reinterpret_cast<FrParam>(TextEncodeId(kCampaignTitle)), nullptr))
            FrFrameSetFont(t, 7);
        if (FrFrameIsValid(frame))
            FrFramePushProc(frame, UiArtPanelProc, 0);
        return r;
    }
    case FR_MSG_RESIZED: {
        const auto* size = reinterpret_cast<const FrSizeRecord*>(wparam);
        // An empty client area is skipped, so the children are not laid out in a rectangle without
        // room.
        if (size && size->clientWidth > 0 && size->clientHeight > 0)
            CampaignsLayout(frame, size->clientWidth, size->clientHeight, true, nullptr);
        break;
    }
    case FR_MSG_MEASURE: {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        // The measure request is answered in full here and does not reach the default proc, unlike
        // a resize, which is passed on after the layout.
        if (m && m->wanted)
            CampaignsLayout(frame, m->offeredWidth, m->offeredHeight, false, m->wanted);
        return 0;
    }
    default: break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

u32 ActCampaignRowProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
        reinterpret_cast<FrClassQuery*>(wparam)->base = FrFrameDefProc;
        return 0;
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER: return 0;
    case FR_MSG_ATTACH: {
        const u32 r = FrFrameDefProc(msg, wparam, lparam);
        // At attach wparam points to the creation parameter instead of holding it. A missing or
        // out-of-range index becomes row 0, which keeps the table access in bounds.
        const FrParam param = wparam ? *reinterpret_cast<const FrParam*>(wparam) : 0;
        const u32 row = param < ACT_CAMPAIGN_COUNT ? u32(param) : 0;
        const UiArtName art = UiArtFile(kCampaigns[row].icon);
        const HGrMaterial icon = FrModelMaterial(art.text, 7, 0);
        const CtlImgRecord picture{icon, FrUv{1, 1}, FrUv{0, 0}, FrSize{64, 64}};
        FrFrameCreate(frame, 768, 0, CtlImgProc, reinterpret_cast<FrParam>(&picture), nullptr);
        // Closed only after the picture frame is created, since the record passed to it carries
        // this handle. It happens before the validity test so that the early return does not leak
        // it.
        HandleCloseSafe(icon);
        if (!FrFrameIsValid(frame))
            return r;
        if (const FrHandle t = FrFrameCreate(frame, 0, 1, UiCtlTextProc,
                                             reinterpret_cast<FrParam>(TextEncodeId(kCampaigns[row].name)), nullptr))
            FrFrameSetFont(t, 1);
        return r;
    }
    case FR_MSG_RESIZED: {
        const auto* size = reinterpret_cast<const FrSizeRecord*>(wparam);
        if (!size)
            break;
        FrRect rect{0, 0, size->clientWidth, size->clientHeight};
        // The icon is placed first, then half a font height of gap, then the name with a fixed
        // width of 120. The measure case below must allow for the same parts.
        MarginsPlace(ActChild(frame, 0), 148, &rect, nullptr);
        MarginsInsetRect(4, &rect, FrFrameGetFontHeight(frame) / 2);
        MarginsSizeSpec name{};
        name.flags = MARGINS_WIDTH_FIXED;
        name.width = 120;
        MarginsPlace(ActChild(frame, 1), 134, &rect, &name);
        break;
    }
    case FR_MSG_MEASURE: {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        // 184 is the 64 wide icon plus the 120 wide name. Of the 1.5 font heights, half covers the
        // gap and one is spare: a height of 16 gives 24 + 184 = 208.
        if (m && m->wanted)
            *m->wanted = FrSize{FrFrameGetFontHeight(frame) * 1.5f + 184, 64};
        return 0;
    }
    default: break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

u32 ActCrAddressProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
        reinterpret_cast<FrClassQuery*>(wparam)->base = FrFrameDefProc;
        return 0;
    case FR_MSG_CLASS_REGISTER:
        // Pages show cells of this list, so it has to exist before the first one is built; later
        // registrations only raise the count.
        if (s_iconUsers++ == 0)
            s_icons = UiArtImageList(ACT_STATUS_ART, 32, 32, 64, 64, 4);
        return 0;
    case FR_MSG_CLASS_UNREGISTER:
        ASSERT_MSG(s_iconUsers > 0, "address icons released when absent");
        // The pointer is reset with the close, so a later registration starts again from an empty
        // state.
        if (--s_iconUsers == 0 && s_icons) {
            HandleClose(s_icons);
            s_icons = nullptr;
        }
        return 0;
    case FR_MSG_ATTACH: {
        ASSERT_MSG(!*msg->instance, "address page attached twice");
        // The instance is stored before the default proc and Build run, because children created
        // there can already send notifications that look it up.
        auto* c = new AddressCtl{frame, false};
        *msg->instance = c;
        const u32 r = FrFrameDefProc(msg, wparam, lparam);
        // If the default proc destroyed the frame, the detach case has already deleted c, so Build
        // may run only while the frame is valid.
        if (FrFrameIsValid(frame))
            Build(c);
        return r;
    }
    case FR_MSG_DETACH:
        // The instance is cleared before the delete, so a message arriving later finds null and
        // not a freed page.
        if (auto* c = static_cast<AddressCtl*>(*msg->instance)) {
            *msg->instance = nullptr;
            delete c;
        }
        break;
    case FR_MSG_CHILD_NOTIFY:
        if (auto* c = static_cast<AddressCtl*>(*msg->instance))
            OnNotify(c, reinterpret_cast<const FrNotifyRecord*>(wparam));
        // The notification may have led the parent to destroy this page; the default proc must not
        // run on a dead frame.
        if (!FrFrameIsValid(frame))
            return 0;
        break;
    case ACT_ADDR_MSG_READ:
        if (wparam)
            Read(frame, reinterpret_cast<ActPostalAddress*>(wparam));
        return 0;
    case ACT_ADDR_MSG_WRITE:
        // Writing needs both the instance and an address; a request lacking either is ignored and
        // still returns 0.
        if (auto* c = static_cast<AddressCtl*>(*msg->instance); c && wparam)
            Write(c, reinterpret_cast<const ActPostalAddress*>(wparam));
        return 0;
    default: break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}
