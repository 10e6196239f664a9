// Account editing: the wizard frame with its account type pages, the
// password reset page and the account content page; and the neighbours of
// both account frames.
#include "Base/rtl/Assert.h"
#include "Base/rtl/Mem.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrText.h"
#include "Net/Login/Gc.h"
#include "Net/Login/GcReq.h"
#include "Text/ConstChar.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlPage.h"
#include "Ui/Controls/UiCtlStat.h"
#include "Ui/Controls/UiCtlText.h"
#include "Ui/Pregame/UiAcctFlow.h"
#include "Ui/Pregame/UiAcctWizard.h"
#include "Ui/Pregame/UiApi.h"
#include "Ui/Pregame/UiArt.h"

namespace {

// Runs account editing as a small state machine. ActEditProc picks a first state from its style
// bits and the account type, and EditRefresh hands the row and state tables to ActWizardRefresh.
// Child notifications go to EditOnNotify, which records a choice, opens a web page or reports to
// the parent. The content page fills its two lists once, on attach, from ActEdContentLines. Both
// reach the login layer through UiAcctFlowN, so a table set with UiSetAcctFlowOps must be in place
// before a frame attaches to affect its start state and lists.
constexpr u32 kAll = ~0u;
// Mask bit of one state: 15 gives 0x8000. The state must lie in 0..31, as a wider shift is
// undefined.
constexpr u32 S(i32 state) {
    return 1u << u32(state);
}

// The type page's explanation: a label in font 8 on the account panel art.
u32 TypeExplainProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
        reinterpret_cast<FrClassQuery*>(wparam)->base = CtlTextProc;
        return 0;
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER: return 0;
    case FR_MSG_ATTACH: {
        // The base attaches first; the font is set only if the frame outlived that, and the base's
        // result is returned either way.
        const u32 r = CtlPassOn(msg, wparam, lparam);
        if (FrFrameIsValid(msg->frame))
            FrFrameSetFont(msg->frame, 8);
        return r;
    }
    default: break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

// A panel that shows the background art and lets clicks through.
u32 BorderProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == FR_MSG_ATTACH) {
        const u32 r = FrFrameDefProc(msg, wparam, lparam);
        if (FrFrameIsValid(msg->frame)) {
            FrFramePushProc(msg->frame, UiCtlBackgroundProc, 0);
            FrFrameSetMouseMask(msg->frame, 0, ~0u);
        }
        return r;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

enum : i32 {
    kStatePasswordReset = 13,
    kStateTypeDefault = 15,
    kStateContent = 16,
    kStateTypeZelCoinA = 18,
    kStateTypeZelCoinB = 19,
    kStateTypeQuorix = 21,
    kStateContentShown = 23,
};
constexpr u32 kTypeStates = S(kStateTypeDefault) | S(kStateTypeZelCoinA) | S(kStateTypeZelCoinB) | S(kStateTypeQuorix);
constexpr u32 kButtonStyle = 0x8000;

// Each row ties a child's id, name, proc, style and text to a mask of states. The name button has
// only state 15, while the password and address buttons have all four type states. States 16 and
// 23 differ in one row: the border belongs to 16 but not to 23.
const ActWizardRow kEditRows[] = {
    {ACT_EDIT_BOTTOM_BAR, u"BottomBar", UiArtBannerBarProc, 0, 0, kAll, -1, 0},
    {ACT_EDIT_CANCEL, u"BtnCancel", UiCtlBtnProc, kButtonStyle | 0x800, 24,
     S(13) | S(15) | S(16) | S(18) | S(19) | S(21) | S(23), 1, 0},
    {ACT_EDIT_NEXT, u"BtnNext", UiCtlBtnProc, kButtonStyle | 0x1000, 28, kTypeStates, 1, ACT_WIZ_NEXT_ONLY},
    {ACT_EDIT_TITLE, u"TopBarText", UiCtlTextProc, 0x9000, 348, kAll, 1, 0},
    {ACT_EDIT_PASSWORD_RESET, u"PasswordReset", ActEditWebProc, 0, 0, S(kStatePasswordReset), 0,
     ACT_WIZ_FOCUS | ACT_WIZ_BORDER},
    {ACT_EDIT_TYPE_EXPLAIN, u"TypeExplainText", TypeExplainProc, 0, 136, kTypeStates, -1, ACT_WIZ_BORDER},
    {ACT_EDIT_TYPE_NAME, u"TypeAccountNameBtn", UiCtlBtnProc, 0x10000, 137, S(kStateTypeDefault), 0, 0},
    {ACT_EDIT_TYPE_PASSWORD, u"TypePasswordBtn", UiCtlBtnProc, 0x10000, 140, kTypeStates, 0, 0},
    {ACT_EDIT_TYPE_ADDRESS, u"TypeAddressBtn", UiCtlBtnProc, 0x10000, 138, kTypeStates, 0, 0},
    {ACT_EDIT_BORDER, u"Border", BorderProc, 0, 0, kTypeStates | S(kStateContent), 0, 0},
    {ACT_EDIT_EXPLAIN_LINK, u"QuorixExplain", CtlTextMlProc, 0, 41047, kTypeStates, 1, 0},
    {ACT_EDIT_CONTENT, u"Content", ActEdContentProc, 0, 0, S(kStateContent) | S(kStateContentShown), 0,
     ACT_WIZ_BORDER},
};
constexpr u32 kEditRowCount = sizeof kEditRows / sizeof kEditRows[0];
const ActWizardState kEditStates[] = {
    {kStatePasswordReset, 339, u"ActEdit-Base"},        {kStateTypeDefault, 149, u"ActEdit-TypeDefault"},
    {kStateContent, 47370, u"ActEdit-Base"},            {kStateTypeZelCoinA, 151, u"ActEdit-TypeZelCoin"},
    {kStateTypeZelCoinB, 150, u"ActEdit-TypeZelCoin"},  {kStateTypeQuorix, 153, u"ActEdit-TypeQuorix"},
    {kStateContentShown, 154, u"ActEdit-Base"},
};
constexpr u32 kEditStateCount = sizeof kEditStates / sizeof kEditStates[0];
constexpr u32 kWebAccount = 17, kWebExplain = 34;

struct EditCtl {
    FrHandle frame;
    UiInterfaceState states;
};

void EditRefresh(EditCtl* c) {
    ActWizardRefresh(c->frame, c->states, kEditRows, kEditRowCount, kEditStates, kEditStateCount, ACT_EDIT_TITLE);
}

// Turns a type button and the current state into the next step. In state 18 password and address
// both give 7, in 19 both give 6; otherwise password gives 3, and address gives 10 in state 21 and
// 2 elsewhere. All results lie in 2..11, the range that EditOnNotify sends to the web page.
i32 TypeNext(u32 button, i32 state) {
    switch (button) {
    case ACT_EDIT_TYPE_NAME: return 11;
    case ACT_EDIT_TYPE_PASSWORD: return state == kStateTypeZelCoinA ? 7 : state == kStateTypeZelCoinB ? 6 : 3;
    default:
        return state == kStateTypeZelCoinA   ? 7
               : state == kStateTypeZelCoinB ? 6
               : state == kStateTypeQuorix   ? 10
                                             : 2;
    }
}

// The parent may close the frame when notified, which deletes c, so a notify to the parent must
// stay the last use of c in its case.
void EditOnNotify(EditCtl* c, const FrNotifyRecord* n) {
    UiInterfaceState& st = c->states;
    switch (n->senderId) {
    case ACT_EDIT_TYPE_NAME:
    case ACT_EDIT_TYPE_PASSWORD:
    case ACT_EDIT_TYPE_ADDRESS:
        // A click only records the choice; acting on it waits for Next.
        if (n->code == CTL_BTN_CLICKED) {
            UiInterfaceStateSetNext(&st, TypeNext(n->senderId, UiInterfaceStateGetCurrent(&st)));
            EditRefresh(c);
        }
        break;
    case ACT_EDIT_NEXT:
        if (n->code == CTL_BTN_CLICKED) {
            const i32 next = UiInterfaceStateGetNext(&st);
            // Steps 2 to 11 are done on the web page, so the wizard keeps its own page and state.
            // With a negative next the click does nothing.
            if (next >= 2 && next <= 11) {
                UiAcctFlowN().openWebPage(kWebAccount);
            } else if (next >= 0) {
                UiInterfaceStateForward(&st);
                EditRefresh(c);
            }
        }
        break;
    case ACT_EDIT_EXPLAIN_LINK:
        if (n->code == 7 && n->first == 1)
            UiAcctFlowN().openWebPage(kWebExplain);
        break;
    case ACT_EDIT_CANCEL:
        if (n->code == CTL_BTN_CLICKED) {
            ActWizardFadeOut(c->frame);
            FrFrameNotifyParent(c->frame, 6, 0, 0);
        }
        break;
    case ACT_EDIT_CONTENT:
        // Last hop of the store link: the text sends 7 to the content page, that page sends 6
        // here, and the parent gets 7, because Cancel already uses 6.
        if (n->code == 6)
            FrFrameNotifyParent(c->frame, 7, 0, 0);
        break;
    default: break;
    }
}

// ------------------------------------------------------------ content lists

struct ContentRow {
    // Bit n admits region or kind n; a mask of 0 admits all.
    u32 regionMask, kindMask;
    u64 contentMask;
    u32 chapter, text;
};
// Bit 62 lies above the bits the other rows use, at most 59 through i % 60, so no real row is
// taken for the marker.
constexpr u64 kMarker = 1ull << 62;
// List 1: the campaigns and the marker row.
const ContentRow kList1[5] = {
    {0, 0, 1ull << 0, 1, 91}, {0, 0, 1ull << 1, 2, 92}, {0, 0, 1ull << 2, 3, 51763}, {0, 0, 1ull << 3, 4, 57877},
    {0, 0, kMarker, 0, 86},
};
// List 0's region masks by row; its wording ids are the demo content's.
u32 List0Region(u32 row) {
    // Four groups of seven rows are tied to regions: 2 is region 1, 16 is region 4, 104 (8 + 32 +
    // 64) is regions 3, 5 and 6, and 5 (1 + 4) is regions 0 and 2. The other 17 of the 45 rows are
    // open to all, so each region from 0 to 6 gets 24.
    if (row >= 7 && row <= 13)
        return 2;
    if (row >= 14 && row <= 20)
        return 16;
    if (row >= 21 && row <= 27)
        return 104;
    if (row >= 28 && row <= 34)
        return 5;
    return 0;
}
constexpr u32 kList0Rows = 45, kList3Rows = 10;
constexpr u32 kList0TextBase = 62000, kList3TextBase = 62100;

struct Service {
    u32 first, last, text;  // ids first..last named text..text + (id - first); text 0: never listed
};
// Ranges must not overlap, because ServiceText takes the first match: id 4 falls in 3..5 and gives
// 40826 + 1 = 40827. Ids in no range, such as 35 or 100, get 0 and stay off the list.
const Service kServices[] = {
    {1, 2, 121},     {3, 5, 40826},    {6, 6, 40830},    {7, 7, 40829},    {8, 8, 40831},    {9, 15, 44147},
    {16, 16, 50974}, {17, 18, 54243},  {19, 19, 57315},  {20, 20, 59045},  {21, 21, 61656},  {22, 22, 61658},
    {23, 23, 61657}, {24, 24, 70137},  {25, 25, 68154},  {26, 26, 72193},  {27, 27, 78164},  {28, 28, 78154},
    {29, 29, 78156}, {30, 30, 78158},  {31, 31, 78160},  {32, 32, 78162},  {33, 33, 78166},  {34, 34, 78227},
    {37, 41, 81923}, {87, 87, 83468},  {88, 88, 78164},  {89, 93, 87525},  {94, 94, 87725},  {95, 95, 87958},
    {98, 99, 89046}, {101, 101, 89048}, {102, 104, 90036}, {105, 110, 92306}, {111, 117, 93073}, {118, 118, 93712},
    {119, 120, 94073}, {121, 123, 96313}, {124, 126, 97699}, {127, 128, 97764}, {129, 132, 97853},
};
constexpr u32 kCountedServices[] = {1, 2, 89, 90, 91, 92, 118, 119};
constexpr u32 kServiceCountText = 120, kNoContentText = 124;

u32 ServiceText(u32 id) {
    for (const Service& s : kServices)
        if (id >= s.first && id <= s.last)
            return s.text + (id - s.first);
    return 0;
}
bool ServiceCounted(u32 id) {
    for (u32 c : kCountedServices)
        if (c == id)
            return true;
    return false;
}

// A row is listed when both masks admit the caller. Region 5 against mask 104 gives 104 >> 5 = 3,
// low bit set; region 4 gives 6, low bit clear.
bool Listed(const ContentRow& r, i32 region, u32 kind) {
    if (r.contentMask == kMarker)
        return false;
    // The range test guards the shift, which is undefined from 32 up. A negative or too large
    // region gets only the rows with mask 0.
    const bool regionOk = r.regionMask == 0 || (region >= 0 && region < 32 && (r.regionMask >> u32(region) & 1));
    const bool kindOk = r.kindMask == 0 || (kind < 32 && (r.kindMask >> kind & 1));
    return regionOk && kindOk;
}

void AddRows(const ContentRow* rows, u32 count, i32 region, u32 kind, std::vector<ActContentLine>* out) {
    for (u32 i = 0; i < count; ++i)
        if (Listed(rows[i], region, kind))
            out->push_back(ActContentLine{rows[i].text, ConstChapterName(rows[i].chapter), 0});
}

// ------------------------------------------------------------ content page

u32 RowProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
        reinterpret_cast<FrClassQuery*>(wparam)->base = CtlTextProc;
        return 0;
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER: return 0;
    // Answered without the base, so the text control's own margins do not replace these.
    case FR_MSG_MARGINS:
        *reinterpret_cast<FrRect*>(lparam) = FrRect{3, 3, 3, 3};
        return 0;
    default: break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

// The filled fields choose the form. Service 89 with a count of 3 arrives as text 120, nested
// 87525, number 3: argument 1 becomes 3 and argument 10 the service's name. Without a number only
// argument 10 is filled, and without nested the text stands alone.
const TextWord* LineText(const ActContentLine& l) {
    if (l.number)
        return TextEncodeIdArgs(l.text, {TextArgNum(1, l.number), TextArgCoded(10, TextEncodeId(l.nested))});
    if (l.nested)
        return TextEncodeIdArgs(l.text, {TextArgCoded(10, TextEncodeId(l.nested))});
    return TextEncodeId(l.text);
}

FrHandle MakeList(FrHandle frame, u32 id, const char16_t* name) {
    const CtlViewContent content{0, CtlFrameListProc, 0};
    const FrHandle view = FrFrameCreate(frame, 0x8000, id, UiCtlViewProc, reinterpret_cast<FrParam>(&content), name);
    if (view)
        FrFramePushProc(view, UiCtlBackgroundProc, 4);
    return view;
}

// Does nothing for a view that was not created or has no content. Row ids start at 0 in each list
// and follow the order of the lines.
void Fill(FrHandle view, const std::vector<ActContentLine>& lines) {
    const FrHandle list = view ? CtlViewGetContent(view) : 0;
    if (!list)
        return;
    u32 id = 0;
    for (const ActContentLine& l : lines) {
        const CtlFrameListItem row{0, id++, RowProc, reinterpret_cast<FrParam>(LineText(l))};
        CtlFrameListAddItem(list, &row);
    }
}

// The frame may be gone after children are made, so it is checked again after each group. The form
// comes after the last child, when all of them exist.
void ContentBuild(FrHandle frame) {
    if (const FrHandle t = FrFrameCreate(frame, 0, ACT_CONTENT_MAJOR_TEXT, UiCtlLabelProc,
                                         reinterpret_cast<FrParam>(TextEncodeId(126)), u"TextMajor"))
        FrFrameSetFont(t, 8);
    const FrHandle major = MakeList(frame, ACT_CONTENT_MAJOR, u"ListMajor");
    if (const FrHandle t = FrFrameCreate(frame, 0, ACT_CONTENT_MINOR_TEXT, UiCtlLabelProc,
                                         reinterpret_cast<FrParam>(TextEncodeId(127)), u"TextMinor"))
        FrFrameSetFont(t, 8);
    const FrHandle minor = MakeList(frame, ACT_CONTENT_MINOR, u"ListMinor");
    if (!FrFrameIsValid(frame))
        return;
    std::vector<ActContentLine> a, b;
    const UiAcctFlowOps& n = UiAcctFlowN();
    ActEdContentLines(n.homeRegion(), n.accountType(), n.serviceCount, &a, &b);
    if (b.empty())
        b.push_back(ActContentLine{kNoContentText, 0, 0});
    Fill(major, a);
    Fill(minor, b);
    if (!FrFrameIsValid(frame))
        return;
    FrFrameCreate(frame, 0, ACT_CONTENT_STORE, CtlTextMlProc, reinterpret_cast<FrParam>(TextEncodeId(53716)),
                  u"TextStore");
    if (!FrFrameIsValid(frame))
        return;
    FrFrameApplyForm(frame, u"ActEdContent");
    FrFramePushProc(frame, ActBannerProc, 1);
}

}  // namespace

// Style bits win over the account type, and content over password: with both set the result is 23.
// Otherwise the type decides, and types without a case of their own give 15.
i32 ActEditStartState(u32 style, u32 accountType) {
    if (style & ACT_EDIT_STYLE_CONTENT)
        return kStateContentShown;
    if (style & ACT_EDIT_STYLE_PASSWORD)
        return kStatePasswordReset;
    switch (accountType) {
    case 4:
    case 13: return kStateTypeZelCoinB;
    case 8: return kStateTypeQuorix;
    case 9: return kStateTypeZelCoinA;
    case 10:
    case 12: return kStateContent;
    default: return kStateTypeDefault;
    }
}

// Borrows the frame's EditCtl through a private message that ActEditProc answers. If nothing fills
// c in, as after detach, the result is -1.
i32 ActEditGetState(FrHandle frame) {
    EditCtl* c = nullptr;
    FrFrameSend(frame, FR_MSG_CLASS_FIRST + 30, reinterpret_cast<FrParam>(&c), 0);
    return c ? UiInterfaceStateGetCurrent(&c->states) : -1;
}

// Works without frames. major gets the campaigns; minor gets list 0, list 3 and then the services
// by id. Both vectors are appended to, not cleared, so pass empty ones for a fresh list.
void ActEdContentLines(i32 region, u32 kind, u32 (*serviceCount)(u32 id), std::vector<ActContentLine>* major,
                       std::vector<ActContentLine>* minor) {
    AddRows(kList1, 5, region, kind, major);
    ContentRow list0[kList0Rows], list3[kList3Rows];
    for (u32 i = 0; i < kList0Rows; ++i)
        list0[i] = ContentRow{List0Region(i), 0, 1ull << (i % 60), 0, kList0TextBase + i};
    for (u32 i = 0; i < kList3Rows; ++i)
        list3[i] = ContentRow{0, 0, 1ull << (i % 60), 0, kList3TextBase + i};
    AddRows(list0, kList0Rows, region, kind, minor);
    AddRows(list3, kList3Rows, region, kind, minor);
    // A null serviceCount skips all services. An id needs both a count above 0 and a text; 133 is
    // in no range of kServices, so it is not listed whatever its count.
    for (u32 id = 1; id <= 133 && serviceCount; ++id) {
        const u32 count = serviceCount(id);
        const u32 text = ServiceText(id);
        if (!count || !text)
            continue;
        if (ServiceCounted(id))
            minor->push_back(ActContentLine{kServiceCountText, text, count});
        else
            minor->push_back(ActContentLine{text, 0, 0});
    }
}

u32 ActEditWebProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
        reinterpret_cast<FrClassQuery*>(wparam)->base = FrFrameDefProc;
        return 0;
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER: return 0;
    case FR_MSG_ATTACH: {
        const u32 r = FrFrameDefProc(msg, wparam, lparam);
        const FrHandle frame = msg->frame;
        if (const FrHandle t = FrFrameCreate(frame, 0x9000, 1, UiCtlLabelProc,
                                             reinterpret_cast<FrParam>(TextEncodeId(97913)), u"Title"))
            FrFrameSetFont(t, 8);
        if (FrFrameIsValid(frame))
            FrFrameApplyForm(frame, u"ActEditWeb");
        return r;
    }
    default: break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

u32 ActEdContentProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
        reinterpret_cast<FrClassQuery*>(wparam)->base = FrFrameDefProc;
        return 0;
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER: return 0;
    case FR_MSG_ATTACH: {
        const u32 r = FrFrameDefProc(msg, wparam, lparam);
        if (FrFrameIsValid(msg->frame))
            ContentBuild(msg->frame);
        return r;
    }
    case FR_MSG_CHILD_NOTIFY: {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        // Returns at once after the notify, because the parent may close this frame while handling
        // it.
        if (n->senderId == ACT_CONTENT_STORE && n->code == 7) {
            FrFrameNotifyParent(msg->frame, 6, 0, 0);
            return 0;
        }
        break;
    }
    default: break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

// Owns the EditCtl: attach creates it, detach deletes it, and message FR_MSG_CLASS_FIRST + 30
// lends it out. A borrower must not keep the pointer past detach.
u32 ActEditProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY: {
        auto* q = reinterpret_cast<FrClassQuery*>(wparam);
        q->base = FrFrameDefProc;
        *q->style |= FR_STYLE_FILL_PARENT;
        return 0;
    }
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER: return 0;
    case FR_MSG_ATTACH: {
        ASSERT_MSG(!*msg->instance, "account editing attached twice");
        auto* c = new EditCtl;
        c->frame = frame;
        // 24 is one more than kStateContentShown, the highest state used.
        UiInterfaceStateInit(&c->states, 24);
        *msg->instance = c;
        const u32 r = FrFrameDefProc(msg, wparam, lparam);
        // A frame that died in the default attach may already have had its detach, which deletes
        // c, so c is not touched again.
        if (!FrFrameIsValid(frame))
            return r;
        UiInterfaceStateSetCurrent(&c->states, ActEditStartState(msg->style, UiAcctFlowN().accountType()));
        EditRefresh(c);
        return r;
    }
    case FR_MSG_DETACH:
        // The slot is cleared before the delete, so a late notification or state query finds null
        // and not freed memory.
        if (auto* c = static_cast<EditCtl*>(*msg->instance)) {
            *msg->instance = nullptr;
            delete c;
        }
        break;
    case FR_MSG_CHILD_NOTIFY:
        if (auto* c = static_cast<EditCtl*>(*msg->instance))
            EditOnNotify(c, reinterpret_cast<const FrNotifyRecord*>(wparam));
        if (!FrFrameIsValid(frame))
            return 0;
        break;
    case FR_MSG_CLASS_FIRST + 30:
        if (wparam)
            *reinterpret_cast<EditCtl**>(wparam) = static_cast<EditCtl*>(*msg->instance);
        return 0;
    default: break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

// ------------------------------------------------------------ neighbours

namespace {

// Filled by position, so the entries must keep the order of UiAcctFlowOps. The first two are
// adapters: one supplies GcCreateAccount's third argument, the other spreads the address struct
// over seven arguments.
const UiAcctFlowOps s_flowDefaults = {
    [](const char16_t* email, const char16_t* password) { GcCreateAccount(email, password, u""); },
    [](const ActPostalAddress* a) {
        GcSetAccountDetails(a->first, a->last, a->line1, a->line2, a->postal, a->city, a->country);
    },
    GcCancelRequests,
    GcLogOut,
    GcGetAccountType,
    GcGetHomeRegion,
    GcGetAccountServiceCount,
    UiOpenUrl,
};
const UiAcctFlowOps* s_flowOps = nullptr;

}  // namespace

const UiAcctFlowOps* UiAcctFlowDefaultOps() {
    return &s_flowDefaults;
}

// Keeps the pointer, not a copy, so the table must outlive its use here. Null brings the defaults
// back.
void UiSetAcctFlowOps(const UiAcctFlowOps* ops) {
    s_flowOps = ops;
}

const UiAcctFlowOps& UiAcctFlowN() {
    return s_flowOps ? *s_flowOps : s_flowDefaults;
}
