/*
 * Builds the options window from a version line and a page control whose five tabs come from a
 * small table. The frame has no instance data: it works from its style, a page index kept for the
 * whole run and a saved placement. Attaching creates the children, adds the pages, selects and
 * announces one, and restores the placement last. Later page changes are broadcast, and the end of
 * a move or resize writes the placement back under the index the style selects.
 */
#include "Ui/Dialogs/DlgOptions.h"

#include "App/PrApi.h"
#include "Base/rtl/Time.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrMargins.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/UiCtlPage.h"
#include "Ui/Controls/UiCtlText.h"
#include "Ui/Dialogs/DlgCustomize.h"
#include "Ui/Dialogs/DlgKey.h"
#include "Ui/Dialogs/DlgOptGeneral.h"
#include "Ui/Dialogs/DlgOptGr.h"
#include "Ui/Dialogs/DlgOptSound.h"

namespace {

constexpr u32 kVersionText = 1346;
constexpr u32 kVersionFlags = 16;
constexpr u32 kPageStyle = 0x8000;
constexpr u32 kViewStyle = 0x8000;
// Written with each placement stored here and demanded of a record before it is applied.
constexpr u32 kPlacementFlags = 12;

// Survives closing the window, for the whole run.
i32 s_lastPage = 0;

struct PageDef {
    u32 tabText;
    FrMsgProc proc;  // null in the reduced variant for the last two
    bool inView;
};

// The array index becomes the page id, so the order must match DlgOptionsPage; index 4, for
// example, is the page that the customise style selects.
void DefinePages(bool reduced, PageDef out[5]) {
    out[0] = {38697, DlgOptGeneralProc, true};
    out[1] = {38700, DlgOptGrProc, true};
    out[2] = {38701, DlgOptSoundProc, true};
    out[3] = {38699, reduced ? nullptr : DlgKeyProc, false};
    out[4] = {38698, reduced ? nullptr : DlgCustomizeProc, false};
}

u32 PlacementOf(u32 style) {
    return (style & DLG_OPTIONS_REDUCED) ? DLG_OPTIONS_REDUCED_PLACEMENT : DLG_OPTIONS_PLACEMENT;
}

// Adds a tab in one of three forms: disabled over a default frame, with the page directly in it,
// or with the page as the single item of a frame list inside a view.
void AddPage(FrHandle pages, i32 id, const PageDef& def) {
    const TextWord* label = TextEncodeId(def.tabText);
    if (!def.proc) {
        // A tab without a page: present, but it can never be chosen.
        const CtlPageRecord rec{label, 0, id, FrFrameDefProc, 0};
        CtlPageAddPage(pages, &rec);
        FrFrameSend(pages, CTL_PAGE_MSG_DISABLE_TAB, FrParam(id), 0);
        return;
    }
    if (!def.inView) {
        const CtlPageRecord rec{label, 0, id, def.proc, 0};
        CtlPageAddPage(pages, &rec);
        return;
    }
    const CtlViewContent content{0, CtlFrameListProc, 0};
    const CtlPageRecord rec{label, kViewStyle, id, UiCtlViewProc, FrParam(&content)};
    const FrHandle view = CtlPageAddPage(pages, &rec);
    const FrHandle list = view ? CtlViewGetContent(view) : 0;
    // Without a view or list the tab stays, but holds no page.
    if (!list)
        return;
    const CtlFrameListItem item{0, 0, def.proc, 0};
    FrFrameSend(list, CTL_FRAMELIST_MSG_ADD, FrParam(&item), 0);
}

// A window opened for customisation leaves the remembered page alone, so the next ordinary opening
// returns to where the player was. The broadcast goes out in both cases.
void OnPageChanged(const FrMessage* msg, i32 page) {
    if (!(msg->style & DLG_OPTIONS_CUSTOMIZE))
        s_lastPage = page;
    FrMsgBroadcast(DLG_OPTIONS_CUSTOMIZING, page == DLG_OPTIONS_CUSTOMIZE_PAGE ? 1 : 0, 0);
}

void RestorePlacement(FrHandle self, u32 style) {
    PrPlacement p;
    PrGetPlacement(PlacementOf(style), &p);
    // The shown bit is ignored in the comparison. A record with other flags isn't applied, and the
    // window keeps the layout it already has.
    if ((p.flags & ~PR_PLACEMENT_SHOWN) != kPlacementFlags)
        return;
    PrFrameLayout l;
    PrPlacementToLayout(&p, &l);
    const FrLayoutBlock block{l.flags, l.left, l.top, l.right, l.bottom};
    FrFrameSetLayout(self, &block);
}

void StorePlacement(FrHandle self, u32 style) {
    const u32 index = PlacementOf(style);
    FrLayoutBlock block;
    FrFrameGetLayout(self, &block);
    const PrFrameLayout l{block.flags, block.a, block.b, block.c, block.d};
    PrPlacement p;
    PrPlacementFromLayout(index, &l, &p);
    // Set after the conversion so these flags replace the ones it produced. The shown bit is
    // carried over from the stored state, so moving the window doesn't change it.
    p.flags = kPlacementFlags | (PrIsPlacementSet(index) ? u32(PR_PLACEMENT_SHOWN) : 0u);
    PrSetPlacement(index, &p);
}

void Build(const FrMessage* msg) {
    const FrHandle self = msg->frame;
    const FrHandle version = FrFrameCreate(
        self, 0, DLG_OPTIONS_VERSION, UiCtlTextProc,
        FrParam(TextEncodeIdArgs(kVersionText, {TextArgNum(TEXT_ARG_NUM_FIRST, AppGetBuildId()),
                                                TextArgStr(TEXT_ARG_STR_FIRST, AppGetShortName())})),
        nullptr);
    FrFrameSend(version, CTL_TEXT_MSG_SET_FLAGS, kVersionFlags, 0);
    const FrHandle pages = FrFrameCreate(self, kPageStyle, DLG_OPTIONS_PAGES, UiCtlPageProc, 0, nullptr);
    PageDef defs[5];
    DefinePages((msg->style & DLG_OPTIONS_REDUCED) != 0, defs);
    for (i32 i = 0; i < 5; ++i)
        AddPage(pages, i, defs[i]);

    if (msg->style & DLG_OPTIONS_CUSTOMIZE)
        FrFrameSend(pages, CTL_PAGE_MSG_SELECT, FrParam(DLG_OPTIONS_CUSTOMIZE_PAGE), 0);
    else if (CtlPageIsTabEnabled(pages, s_lastPage))
        FrFrameSend(pages, CTL_PAGE_MSG_SELECT, FrParam(s_lastPage), 0);
    // Asks the control instead of trusting the request above, which may have been skipped. A
    // negative index means no page is selected, and nothing is announced.
    const i32 shown = CtlPageGetSelected(pages);
    if (shown >= 0)
        OnPageChanged(msg, shown);
    RestorePlacement(self, msg->style);
}

void Layout(FrHandle self, FrParam wparam) {
    const auto* r = reinterpret_cast<const FrSizeRecord*>(wparam);
    if (r->clientWidth == 0.0f || r->clientHeight == 0.0f)
        return;
    FrRect rect{0, 0, r->clientWidth, r->clientHeight};
    constexpr u32 kFlags = MARGINS_CONSUME_HEIGHT | MARGINS_LEFT | MARGINS_BOTTOM;
    if (const FrHandle version = FrFrameGetChild(self, DLG_OPTIONS_VERSION))
        MarginsPlace(version, kFlags, &rect, nullptr);
    if (const FrHandle pages = FrFrameGetChild(self, DLG_OPTIONS_PAGES)) {
        // The version line has taken its strip off the bottom, and the pages get exactly the rest:
        // 600 high with a 20 high version line leaves 580. Placing the pages first would break
        // this.
        MarginsSizeSpec spec{MARGINS_HEIGHT_FIXED, 0, rect.top - rect.bottom, 0, 0, 0, 0};
        MarginsPlace(pages, kFlags, &rect, &spec);
    }
}

}  // namespace

i32 DlgOptionsGetLastPage() {
    return s_lastPage;
}

// Changes only the remembered index; an open window doesn't switch pages.
void DlgOptionsSetLastPage(i32 page) {
    s_lastPage = page;
}

u32 DlgOptionsProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_ATTACH:
        Build(msg);
        return 0;
    case FR_MSG_CHILD_NOTIFY: {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        // The parent is tested along with the id, since frames inside the pages reuse small ids
        // such as 1.
        if (n->senderId == DLG_OPTIONS_PAGES && FrFrameGetParent(n->sender) == msg->frame &&
            n->code == CTL_PAGE_SELECTED)
            OnPageChanged(msg, i32(n->first));
        return 0;
    }
    case FR_MSG_RESIZED:
        Layout(msg->frame, wparam);
        return 0;
    case FR_MSG_MOVE_END:
    case FR_MSG_RESIZE_END:
        StorePlacement(msg->frame, msg->style);
        return 0;
    default:
        return FrFrameDefProc(msg, wparam, lparam);
    }
}
