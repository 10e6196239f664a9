/*
 * Implements a tabbed page control as a frame procedure: each page is a child frame with a tab
 * button beside it, and one page is shown at a time. Messages reach CtlPageProc, which adds pages,
 * selects, lays out and measures through the helpers above it, and the functions at the end wrap
 * those messages for callers. A click on a tab comes back as a child notification and leads to
 * Select, as the select message does. Sizes and the procedures put on tabs and pages come from a
 * metrics message the control sends to itself. Frame calls can run handlers that destroy frames,
 * so handles are tested again after them.
 */
#include "Engine/Controls/CtlPage.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Mem.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlShared.h"

namespace {

constexpr u32 kTabStyle = u32(CTL_BTN_CLICK_ON_PRESS) | u32(FR_STYLE_QUEUE_PARENT);
// New tabs start on the low layer; Select lifts the chosen tab to the raised one and puts the
// previous tab back down.
constexpr i32 kTabKeyLow = -1, kTabKeyRaised = 1;

// One record per control, allocated on attach and freed on detach, so a pointer to it must not be
// used once the frame is gone.
struct CtlPageData {
    FrHandle frame;
    i32 selected;  // -1 none
};

CtlPageData* Data(const FrMessage* msg) {
    ASSERT(msg->instance && *msg->instance);
    return static_cast<CtlPageData*>(*msg->instance);
}

// A page's child id is its page number p >= 0 and its tab's id is ~p, so the sign alone tells them
// apart: page 0 has tab -1, page 3 has tab -4. Applying ~ again gives the page back.
bool IsTab(FrHandle child) {
    return i32(FrFrameGetId(child)) < 0;
}

FrHandle TabOf(FrHandle frame, i32 page) {
    return FrFrameGetChild(frame, ~u32(page));
}

FrHandle PageOf(FrHandle frame, i32 page) {
    return FrFrameGetChild(frame, u32(page));
}

// Negative numbers are refused because they would land in the id range of the tabs.
i32 PageId(FrParam wparam) {
    const i32 id = i32(wparam);
    ASSERT_MSG(id >= 0, "CtlPage.cpp");
    return id;
}

// The next sibling is read before fn runs, so the walk does not need c to survive the call.
// Callbacks that can destroy frames must still test the handles they use.
template <class Fn>
void ForEachChild(FrHandle frame, Fn fn) {
    for (FrHandle c = FrFrameGetRelative(frame, 1, 0); c;) {
        const FrHandle next = FrFrameGetRelative(frame, 5, c);
        fn(c);
        c = next;
    }
}

// Hidden tabs count too, so the result is the number of pages added, not of tabs on screen.
u32 TabCount(FrHandle frame) {
    u32 n = 0;
    ForEachChild(frame, [&n](FrHandle c) { n += IsTab(c) ? 1 : 0; });
    return n;
}

// True only with the style set and fewer than two tabs. The tab strip then takes no room and the
// page gets the whole client area.
bool SingleTab(FrHandle frame, u32 style) {
    return (style & CTL_PAGE_SINGLE_TAB) && TabCount(frame) < 2;
}

// Starts from zeroed metrics, so a field nobody fills in reads as 0 or null. Callers test the
// frame afterwards, since a handler answers the message.
CtlPageMetrics AskMetrics(FrHandle frame, bool single) {
    CtlPageMetrics m{};
    FrFrameSend(frame, CTL_PAGE_MSG_METRICS, single ? 1 : 0, reinterpret_cast<FrParam>(&m));
    return m;
}

float Wanted(FrHandle tab) {
    FrSize s{0, 0};
    FrFrameMeasure(&s, tab, FrSize{0, 0});
    return s.width;
}

// Returns false when a handler destroyed the control.
bool Select(const FrMessage* msg, i32 page, bool notify) {
    const FrHandle frame = msg->frame;
    CtlPageData* d = Data(msg);
    // Selecting the current page again does nothing and sends no notification.
    if (d->selected == page)
        return true;
    const FrHandle pageFrame = PageOf(frame, page);
    const FrHandle tab = TabOf(frame, page);
    ASSERT_MSG(pageFrame && tab, "CtlPage.cpp");
    // With -1, as when the first page is added, there is no old page to hide or tab to uncheck.
    if (d->selected >= 0) {
        const i32 old = d->selected;
        if (FrHandle p = PageOf(frame, old))
            FrFrameShow(p, 0);
        // Hiding the old page may already have destroyed the control, so the frame is tested
        // before its tab is looked up.
        if (FrHandle t = FrFrameIsValid(frame) ? TabOf(frame, old) : 0) {
            FrFrameSend(t, CTL_BTN_MSG_SET_CHECKED, 0, 0);
            if (FrFrameIsValid(t))
                FrFrameSetLayer(t, kTabKeyLow);
        }
        if (!FrFrameIsValid(frame))
            return false;
    }
    if (FrFrameIsValid(pageFrame))
        FrFrameShow(pageFrame, 1);
    if (FrFrameIsValid(tab)) {
        FrFrameSend(tab, CTL_BTN_MSG_SET_CHECKED, 1, 0);
        if (FrFrameIsValid(tab))
            FrFrameSetLayer(tab, kTabKeyRaised);
    }
    if (!FrFrameIsValid(frame))
        return false;
    FrFrameInvalidateContent(frame);
    FrFrameQueueLayout(frame);
    // With a size taken from the shown page, switching pages can change the wanted size, so the
    // layout is brought up to date at once, not just queued.
    if (msg->style & (CTL_PAGE_HEIGHT_OF_SHOWN | CTL_PAGE_WIDTH_OF_SHOWN)) {
        FrFrameUpdateLayout(frame);
        if (!FrFrameIsValid(frame))
            return false;
    }
    // The record is fetched anew after the validity tests, as detach frees it. It is written
    // before activation and notification, so handlers of either already read the new page.
    Data(msg)->selected = page;
    if (FrFrameIsValid(pageFrame))
        FrFrameActivate(pageFrame);
    // Only a click on a tab asks for this; selection by message or by adding the first page stays
    // silent towards the parent.
    if (notify && FrFrameIsValid(frame))
        FrFrameNotifyParent(frame, CTL_PAGE_SELECTED, FrParam(page), 0);
    return FrFrameIsValid(frame);
}

void AddPage(const FrMessage* msg, const CtlPageRecord* r, FrHandle* out) {
    ASSERT(r != nullptr);
    const i32 p = r->id;
    ASSERT_MSG(p >= 0, "CtlPage.cpp");
    const FrHandle frame = msg->frame;
    // Must be read before the page is created, as that child would make the list non-empty.
    const bool first = FrFrameGetRelative(frame, 1, 0) == 0;

    const FrHandle page = FrFrameCreate(frame, r->style | FR_STYLE_LAYOUT_PARENT, u32(p), r->proc,
                                        r->param, nullptr);
    if (!FrFrameIsValid(frame))
        return;
    // Pages stay hidden until Select shows them.
    if (FrFrameIsValid(page))
        FrFrameShow(page, 0);
    // Stored before the tab is made, so the caller has the page handle even if a later step
    // returns early.
    if (out)
        *out = page;
    const FrHandle tab = FrFrameCreate(frame, kTabStyle, ~u32(p), CtlBtnProc,
                                       reinterpret_cast<FrParam>(r->label), nullptr);
    if (!FrFrameIsValid(frame))
        return;
    if (FrFrameIsValid(tab))
        FrFrameSetLayer(tab, kTabKeyLow);

    // The new tab is already counted: under the single-tab style the first page gives true and the
    // second gives false, and the metrics asked for next follow that.
    const bool single = SingleTab(frame, msg->style);
    const CtlPageMetrics m = AskMetrics(frame, single);
    if (!FrFrameIsValid(frame))
        return;
    // The chain index stays in the user data so that single-tab mode can
    // swap the procedure when the second page comes.
    if (FrFrameIsValid(tab))
        FrFrameSetUserData(tab, FrFramePushProc(tab, m.tabProc, 0));
    if (FrFrameIsValid(page))
        FrFrameSetUserData(page, FrFramePushProc(page, m.pageProc, 0));
    if (!FrFrameIsValid(frame))
        return;

    // The first page selects itself, since otherwise nothing would be shown. Its tab is hidden
    // only after Select, which works on both frames.
    if (first) {
        if (FrFrameIsValid(page) && FrFrameIsValid(tab)) {
            if (!Select(msg, p, false))
                return;
            if (single && FrFrameIsValid(tab))
                FrFrameShow(tab, 0);
        }
    } else if (msg->style & CTL_PAGE_SINGLE_TAB) {
        // From the second page on, the older children trade the procedures of single-tab mode for
        // the normal ones, at the chain index kept in their user data, and the hidden first tab
        // appears. The new pair is skipped because it was just given these procedures.
        ForEachChild(frame, [&](FrHandle c) {
            if (c == tab || c == page || !FrFrameIsValid(frame) || !FrFrameIsValid(c))
                return;
            if (IsTab(c)) {
                FrFrameReplaceProc(c, FrFrameGetUserData(c), m.tabProc, 0);
                if (FrFrameIsValid(c))
                    FrFrameShow(c, 1);
            } else {
                FrFrameReplaceProc(c, FrFrameGetUserData(c), m.pageProc, 0);
            }
        });
    }
    if (!FrFrameIsValid(frame))
        return;
    FrFrameInvalidateContent(frame);
    FrFrameQueueLayout(frame);
}

// The largest tab width that lets the shown tabs fit one row of `room`:
// lowered step by step to the widest tab still below it, or shared evenly
// once every narrower tab is below an even share.
float WidthCap(const float* wanted, u32 count, float room, float gap) {
    // Example with no gap, room 120 and wanted widths 100, 50 and 30: the sum 180 is too wide, so
    // the cap drops to 100 and then 50, where the sum is still 130. The widest tab below the cap
    // is now 30, less than the even share of 40, so 40 is returned and the tabs take 40, 40 and
    // 30. The cap falls with every pass, which ends the loop. With no tabs the sum is 0 and the
    // cap stays infinite.
    float cap = std::numeric_limits<float>::infinity();
    for (;;) {
        float sum = 0, largest = 0;
        for (u32 i = 0; i < count; ++i) {
            const float w = std::min(wanted[i], cap);
            sum += w + gap;
            if (w < cap)
                largest = std::max(largest, w);
        }
        if (sum <= room)
            return cap;
        if (count && largest < room / float(count))
            return room / float(count);
        // Without room at all nothing ever fits: at 0 the tabs take their
        // minimum width.
        if (!(largest > 0) || !(largest < cap))
            return 0;
        cap = largest;
    }
}

void Layout(const FrMessage* msg, const FrSizeRecord* r) {
    const FrHandle frame = msg->frame;
    const float W = r->clientWidth, H = r->clientHeight;
    const bool single = SingleTab(frame, msg->style);
    const CtlPageMetrics m = AskMetrics(frame, single);
    if (!FrFrameIsValid(frame))
        return;
    // Height left for the pages: all of it in single-tab mode, otherwise what lies below the
    // lowest tab row.
    float D = H;
    if (!single) {
        // Handles are gathered first because measuring a tab may run handlers that change the
        // children.
        std::vector<FrHandle> tabs;
        ForEachChild(frame, [&tabs](FrHandle c) {
            if (IsTab(c) && FrFrameIsShown(c))
                tabs.push_back(c);
        });
        std::vector<float> wanted;
        // A tab that has gone still gets an entry, which keeps wanted and tabs on the same index.
        for (FrHandle t : tabs)
            wanted.push_back(FrFrameIsValid(t) ? Wanted(t) : 0.0f);
        if (!FrFrameIsValid(frame))
            return;
        // Wrapping tabs keep their wanted width and move to further rows; without wrapping they
        // are narrowed to fit one row.
        const bool wrap = msg->style & CTL_PAGE_WRAP_TABS;
        float cap = std::numeric_limits<float>::infinity();
        if (!wrap)
            cap = WidthCap(wanted.data(), u32(tabs.size()),
                           std::max(0.0f, W - m.left), m.gap);
        // y grows upwards, so the first row sits at the top edge and further rows go down. With H
        // 200 and tab height 20 the rows stand at 180 and 160, and with spacing 0 two rows leave
        // the pages a height of 160.
        float x = m.left, y = H - m.tabHeight;
        for (size_t i = 0; i < tabs.size(); ++i) {
            if (!FrFrameIsValid(tabs[i]))
                continue;
            // The minimum width wins over the cap: a cap of 40 with a minimum of 50 gives 50, so a
            // crowded row can run past the right edge.
            const float w = std::max(std::min(wanted[i], cap), m.minTabWidth);
            if (wrap && x + w + m.gap > W) {
                x = m.left;
                y -= m.tabHeight;
            }
            FrFrameSetRect(tabs[i], FrPoint{x, y}, FrSize{w, m.tabHeight});
            x += w + m.gap;
        }
        D = std::max(0.0f, y - m.spacing);
    }
    ForEachChild(frame, [&](FrHandle c) {
        if (!FrFrameIsValid(frame) || IsTab(c))
            return;
        // Hidden pages get the same rectangle as the shown one.
        FrFrameSetRect(c, FrPoint{0, 0}, FrSize{W, D});
        if ((msg->style & CTL_PAGE_WRAP_TABS) && FrFrameIsValid(frame))
            FrFrameUpdateLayout(frame);
    });
}

// Wants the largest page width and height, or those of the selected page alone where a style says
// so, plus the tab rows. Pages of 300 x 100 and 200 x 150 give 300 x 150; with the height of the
// shown page and the first one selected, 300 x 100. The width of the tabs is not part of the
// result.
void Measure(const FrMessage* msg, const FrMeasureRecord* r) {
    const FrHandle frame = msg->frame;
    const i32 selected = Data(msg)->selected;
    const FrSize offered{r->offeredWidth, r->offeredHeight};
    FrSize out{0, 0};
    std::vector<FrHandle> pages;
    ForEachChild(frame, [&pages](FrHandle c) {
        if (!IsTab(c))
            pages.push_back(c);
    });
    for (FrHandle p : pages) {
        if (!FrFrameIsValid(p))
            continue;
        FrSize s{0, 0};
        FrFrameMeasure(&s, p, offered);
        const bool isSelected = i32(FrFrameGetId(p)) == selected;
        if (msg->style & CTL_PAGE_WIDTH_OF_SHOWN) {
            if (isSelected)
                out.width = s.width;
        } else {
            out.width = std::max(out.width, s.width);
        }
        if (msg->style & CTL_PAGE_HEIGHT_OF_SHOWN) {
            if (isSelected)
                out.height = s.height;
        } else {
            out.height = std::max(out.height, s.height);
        }
    }
    if (!FrFrameIsValid(frame))
        return;
    const bool single = SingleTab(frame, msg->style);
    const CtlPageMetrics m = AskMetrics(frame, single);
    if (!FrFrameIsValid(frame))
        return;
    if (msg->style & CTL_PAGE_WRAP_TABS) {
        // Rows beyond the first, read from where the shown tabs now stand.
        float low = 0, high = 0, tallest = 0;
        bool any = false;
        ForEachChild(frame, [&](FrHandle c) {
            if (!IsTab(c) || !FrFrameIsShown(c))
                return;
            FrPoint pos{};
            FrSize size{};
            FrFrameGetGeometry(c, &pos, &size, nullptr, nullptr);
            low = any ? std::min(low, pos.y) : pos.y;
            high = any ? std::max(high, pos.y) : pos.y;
            tallest = std::max(tallest, size.height);
            any = true;
        });
        // Tabs at y 180 and 160 with height 20 give 20 / 20 = 1 extra row. The first row is added
        // separately below.
        if (any && tallest > 0)
            out.height += m.tabHeight * std::floor((high - low) / tallest);
    }
    if (!single)
        out.height += m.tabHeight;
    *r->wanted = out;
}

// Clicks on tabs become selections, and other tab notifications stop here. Notifications from a
// page go to the parent wrapped with the page id; the notice lives on the stack, so the parent
// must copy what it wants to keep.
void OnChildNotify(const FrMessage* msg, const FrNotifyRecord* n) {
    const i32 id = i32(n->senderId);
    if (id < 0) {
        if (n->code == CTL_BTN_CLICKED)
            Select(msg, ~id, true);
        return;
    }
    CtlPageNotice notice{id, n->code, n->first};
    FrFrameNotifyParent(msg->frame, CTL_PAGE_NOTICE, reinterpret_cast<FrParam>(&notice), 0);
}

template <class T>
T* Out(FrParam p) {
    ASSERT_MSG(p != 0, "CtlPage.cpp");
    return reinterpret_cast<T*>(p);
}

}  // namespace

// Cases that break still hand the message to CtlPassOn; those that return end it here.
u32 CtlPageProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
        reinterpret_cast<FrClassQuery*>(wparam)->base = CtlDefProc;
        break;
    case FR_MSG_ATTACH: {
        ASSERT_MSG(!*msg->instance, "second page control instance");
        auto* d = static_cast<CtlPageData*>(MEMALLOC(sizeof(CtlPageData), MEM_FLAG_ZERO));
        d->frame = frame;
        // Zeroed memory would name page 0, a valid page, so "none" has to be set explicitly.
        d->selected = -1;
        *msg->instance = d;
        break;
    }
    case FR_MSG_DETACH:
        MemFree(CtlTakeInstance<CtlPageData>(msg, "page control without an instance"));
        break;
    case FR_MSG_CHILD_NOTIFY:
        OnChildNotify(msg, reinterpret_cast<const FrNotifyRecord*>(wparam));
        break;
    case FR_MSG_RESIZED:
        Layout(msg, reinterpret_cast<const FrSizeRecord*>(wparam));
        break;
    case FR_MSG_MEASURE:
        Measure(msg, reinterpret_cast<const FrMeasureRecord*>(wparam));
        break;
    case CTL_PAGE_MSG_ADD:
        AddPage(msg, reinterpret_cast<const CtlPageRecord*>(wparam),
                reinterpret_cast<FrHandle*>(lparam));
        break;
    case CTL_PAGE_MSG_DISABLE_TAB:
    case CTL_PAGE_MSG_ENABLE_TAB: {
        const FrHandle tab = TabOf(frame, PageId(wparam));
        ASSERT_MSG(tab != 0, "CtlPage.cpp");
        // Only the tab is enabled or disabled; the page frame and the selection stay as they are.
        FrFrameEnable(tab, msg->id == CTL_PAGE_MSG_ENABLE_TAB ? 1 : 0);
        break;
    }
    case CTL_PAGE_MSG_GET_SELECTED:
        *Out<i32>(lparam) = Data(msg)->selected;
        break;
    case CTL_PAGE_MSG_GET_PAGE: {
        const i32 p = PageId(wparam);
        *Out<FrHandle>(lparam) = PageOf(frame, p);
        break;
    }
    // Pure arithmetic on the id, for example -4 gives 3; it does not check that such a tab exists.
    case CTL_PAGE_MSG_PAGE_OF_TAB: {
        const i32 tab = i32(wparam);
        ASSERT_MSG(tab < 0, "CtlPage.cpp");
        *Out<i32>(lparam) = ~tab;
        break;
    }
    case CTL_PAGE_MSG_TAB_ENABLED: {
        const FrHandle tab = TabOf(frame, PageId(wparam));
        ASSERT_MSG(tab != 0, "CtlPage.cpp");
        *Out<u32>(lparam) = FrFrameIsEnabled(tab) ? 1 : 0;
        break;
    }
    // False means the control was destroyed during the switch, so the message must not be passed
    // on.
    case CTL_PAGE_MSG_SELECT:
        if (!Select(msg, PageId(wparam), false))
            return 0;
        break;
    // The control's own fallback metrics, with no procedures for tabs or pages.
    case CTL_PAGE_MSG_METRICS:
        *Out<CtlPageMetrics>(lparam) = CtlPageMetrics{nullptr, nullptr, 0, 1.0f, 0, 20.0f, 0};
        return 0;
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

// Returns 0 if the control went away before the page handle was stored.
FrHandle CtlPageAddPage(FrHandle frame, const CtlPageRecord* page) {
    FrHandle out = 0;
    FrFrameSend(frame, CTL_PAGE_MSG_ADD, reinterpret_cast<FrParam>(page),
                reinterpret_cast<FrParam>(&out));
    return out;
}

// Returns 0 when no page has this id.
FrHandle CtlPageGetPage(FrHandle frame, i32 page) {
    FrHandle out = 0;
    FrFrameSend(frame, CTL_PAGE_MSG_GET_PAGE, FrParam(page), reinterpret_cast<FrParam>(&out));
    return out;
}

i32 CtlPageIdOfTab(FrHandle frame, i32 tab) {
    i32 out = -1;
    FrFrameSend(frame, CTL_PAGE_MSG_PAGE_OF_TAB, FrParam(tab), reinterpret_cast<FrParam>(&out));
    return out;
}

// The page must exist, as the handler asserts that its tab is found.
u32 CtlPageIsTabEnabled(FrHandle frame, i32 page) {
    u32 out = 0;
    FrFrameSend(frame, CTL_PAGE_MSG_TAB_ENABLED, FrParam(page), reinterpret_cast<FrParam>(&out));
    return out;
}

// Returns -1 while no page is selected, which is the case until the first one is added.
i32 CtlPageGetSelected(FrHandle frame) {
    i32 out = -1;
    FrFrameSend(frame, CTL_PAGE_MSG_GET_SELECTED, 0, reinterpret_cast<FrParam>(&out));
    return out;
}
