/*
 * Shows a page of input method candidates as rows, with page buttons, a scroll bar and a counter
 * beside them. A candidate record reaches Set, which pushes texts and states into the children and
 * keeps the page start, highlight and direction; Measure and Resize lay the children out by that
 * direction. ChildNotify turns clicks into device commands or page keys and leaves the kept state
 * alone, which changes with the next record. Sending to a child can destroy the window, so the
 * frame is checked after such calls before the instance is used again.
 */
#include "Engine/Controls/CtlImeCand.h"

#include <algorithm>
#include <cstddef>
#include <new>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextSelectable.h"
#include "Engine/Controls/ImeInput.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrKey.h"

// The record arrives as the key part delivers messages 16 and 18.
static_assert(sizeof(CtlImeCandRecord) == sizeof(FrImeTextMsg) &&
              offsetof(CtlImeCandRecord, strings) == offsetof(FrImeTextMsg, data));

namespace {

constexpr u32 kStyleButton = 0x8000, kStyleRow = 0x1300, kStyleScroll = 0,
              kStyleCounter = 0x24000;
constexpr u32 kMaskBackground = 0x1;
// Children that sit at the right, in the order they are placed from it.
constexpr u32 kSideChildren[] = {CTL_IME_CAND_COUNTER, CTL_IME_CAND_NEXT, CTL_IME_CAND_PREV,
                                 CTL_IME_CAND_SCROLL};

// What later messages need from the last record. The candidate texts are not kept here; they are
// handed to the rows.
struct CtlImeCandData {
    FrHandle frame;
    u32 pageStart;
    i32 highlighted;  // row of the page, -1 none
    u32 vertical;
};

CtlImeCandData* Data(const FrMessage* msg) {
    ASSERT_MSG(msg->instance && *msg->instance, "candidate window without an instance");
    return static_cast<CtlImeCandData*>(*msg->instance);
}

// The device hook is optional: without it the command is dropped, and without a default device the
// hook gets null.
void Command(u32 kind, u32 a, u32 b) {
    const FrGraphicsOps& gr = FrGr();
    if (gr.deviceImeCommand)
        gr.deviceImeCommand(gr.deviceDefault ? gr.deviceDefault() : nullptr, kind, a, b);
}

// Fills in the defaults, then sends them to the frame itself so that a proc layered over this one
// can overwrite fields. Nothing is cached, so a changed skin counts from the next call. The
// handler may destroy the frame, so callers check it before going on.
CtlImeCandSkin Skin(FrHandle frame) {
    CtlImeCandSkin s{CtlImeCandNextProc, CtlImeCandPrevProc, CtlImeCandRowProc, CtlScrollProc,
                     CtlTextProc, 2, 0, 6, 16, 60, 24};
    FrFrameSend(frame, CTL_IME_CAND_MSG_SKIN, 0, reinterpret_cast<FrParam>(&s));
    return s;
}

// The space to the left of a side child, since Resize takes it off after placing the child from
// the right. The next button gets 0, so the previous button stands directly against it.
float Gap(const CtlImeCandSkin& s, u32 child) {
    switch (child) {
    case CTL_IME_CAND_COUNTER:
        return s.gapCounter;
    case CTL_IME_CAND_PREV:
        return s.gapPrev;
    case CTL_IME_CAND_SCROLL:
        return s.gapScroll;
    default:
        return 0;
    }
}

void Create(const FrMessage* msg) {
    ASSERT_MSG(!*msg->instance, "second candidate window instance");
    const FrHandle frame = msg->frame;
    auto* d = static_cast<CtlImeCandData*>(MEMALLOC(sizeof(CtlImeCandData), MEM_FLAG_ZERO));
    d->frame = frame;
    // Zeroed memory would mean row 0 is highlighted. The instance is stored before Skin and the
    // child creation below, because messages they cause may come back to this proc, where Data
    // asserts an instance.
    d->highlighted = -1;
    *msg->instance = d;
    const CtlImeCandSkin s = Skin(frame);
    if (!FrFrameIsValid(frame))
        return;
    struct Child {
        u32 id;
        u32 style;
        FrMsgProc proc;
    };
    const Child children[] = {{CTL_IME_CAND_NEXT, kStyleButton, s.next},
                              {CTL_IME_CAND_PREV, kStyleButton, s.prev},
                              {CTL_IME_CAND_SCROLL, kStyleScroll, s.scroll},
                              {CTL_IME_CAND_COUNTER, kStyleCounter, s.counter}};
    for (const Child& c : children) {
        FrFrameCreate(frame, c.style, c.id, c.proc, 0, nullptr);
        if (!FrFrameIsValid(frame))
            return;
    }
    // The rows are made once, for the largest page; Set then shows or hides them instead of
    // creating rows for a record.
    for (u32 id = CTL_IME_CAND_ROW_FIRST; id <= CTL_IME_CAND_ROW_LAST; ++id) {
        FrFrameCreate(frame, kStyleRow, id, s.row, 0, nullptr);
        if (!FrFrameIsValid(frame))
            return;
    }
}

// Sends a message to a child that may be missing; false when the window went.
bool ToChild(FrHandle frame, u32 id, u32 msgId, FrParam wparam, FrParam lparam) {
    if (const FrHandle child = FrFrameGetChild(frame, id))
        FrFrameSend(child, msgId, wparam, lparam);
    return FrFrameIsValid(frame) != 0;
}

// A missing child counts as success: false means the window itself has gone, and the caller must
// return without touching the instance.
bool ShowChild(FrHandle frame, u32 id, bool show) {
    if (const FrHandle child = FrFrameGetChild(frame, id))
        FrFrameShow(child, show ? 1 : 0);
    return FrFrameIsValid(frame) != 0;
}

bool EnableChild(FrHandle frame, u32 id, bool enable) {
    if (const FrHandle child = FrFrameGetChild(frame, id))
        FrFrameEnable(child, enable ? 1 : 0);
    return FrFrameIsValid(frame) != 0;
}

// Applies a record in order: rows, side children, counter, highlight, kept state. Each early
// return below the asserts means that the frame is no longer valid, so there is nothing to roll
// back.
void Set(const FrMessage* msg, const CtlImeCandRecord* r) {
    ASSERT_MSG(r != nullptr, "CtlImeCand");
    ASSERT_MSG(r->count <= CTL_IME_CAND_ROWS && r->pageSize <= CTL_IME_CAND_ROWS,
               "more than ten candidates on a page");
    const FrHandle frame = msg->frame;
    const CtlImeCandSkin skin = Skin(frame);
    if (!FrFrameIsValid(frame))
        return;
    const bool shownSelection = r->selected != CTL_IME_NO_SELECTION;
    const float labelWidth = r->vertical ? skin.labelWidthVertical : skin.labelWidthHorizontal;

    // Strings are read only inside the record's size.
    const char16_t* p = r->strings;
    // size counts bytes, so 9 bytes give 4 characters. With null strings p equals end, and the
    // rows are sent a null text.
    const char16_t* end = p ? p + r->size / sizeof(char16_t) : p;
    TArray<char16_t> text;
    for (u32 i = 0; i < CTL_IME_CAND_ROWS; ++i) {
        const FrHandle row = FrFrameGetChild(frame, CTL_IME_CAND_ROW_FIRST + i);
        if (!row)
            continue;
        // Rows are shown by page size but enabled by count, so a short last page keeps its shape:
        // with a page size of 9 and a count of 4, rows 0 to 3 are enabled, 4 to 8 are shown
        // disabled and row 9 is hidden.
        FrFrameShow(row, i < r->pageSize ? 1 : 0);
        if (FrFrameIsValid(row) && i < r->pageSize)
            FrFrameEnable(row, i < r->count ? 1 : 0);
        if (!FrFrameIsValid(frame))
            return;
        if (!ToChild(frame, CTL_IME_CAND_ROW_FIRST + i, CTL_TEXTSEL_MSG_SET_SELECTABLE,
                     shownSelection ? 1 : 0, 0))
            return;
        // Labels are single digits that wrap: from a firstLabel of 1 the ten rows read 1 to 9 and
        // then 0.
        const CtlTextSelectableLabel label{i32((r->firstLabel + i) % 10), labelWidth};
        if (!ToChild(frame, CTL_IME_CAND_ROW_FIRST + i, CTL_TEXTSEL_MSG_SET_LABEL,
                     reinterpret_cast<FrParam>(&label), 0))
            return;
        const char16_t* string = nullptr;
        if (i < r->count && p < end) {
            text.Truncate(0);
            // The strings lie one after another, each ended by a zero. A last string without one
            // stops at end, and the copy gets its own terminator.
            while (p < end && *p)
                *text.Add() = *p++;
            *text.Add() = 0;
            ++p;
            string = text.Ptr();
        }
        if (!ToChild(frame, CTL_IME_CAND_ROW_FIRST + i, CTL_TEXTSEL_MSG_SET_PLAIN,
                     reinterpret_cast<FrParam>(string), 0))
            return;
    }

    // Paging controls need a selection: buttons in a horizontal window, the scroll bar in a
    // vertical one. The counter shows in a horizontal window either way.
    const bool buttons = shownSelection && !r->vertical;
    if (!ShowChild(frame, CTL_IME_CAND_NEXT, buttons) ||
        !ShowChild(frame, CTL_IME_CAND_PREV, buttons) ||
        !ShowChild(frame, CTL_IME_CAND_SCROLL, shownSelection && r->vertical) ||
        !ShowChild(frame, CTL_IME_CAND_COUNTER, !r->vertical))
        return;
    if (buttons) {
        // Summed in 64 bits so that a large page start cannot wrap. With 20 candidates, a page
        // from 9 with 9 shown ends at 18 and leaves next enabled; a page from 18 with 2 ends at 20
        // and disables it.
        const u64 shownEnd = u64(r->pageStart) + r->count;
        if (!EnableChild(frame, CTL_IME_CAND_NEXT, shownEnd < r->total) ||
            !EnableChild(frame, CTL_IME_CAND_PREV, r->pageStart != 0))
            return;
    }
    if (shownSelection && r->vertical) {
        // Positions are candidate indices, so 20 candidates give 0 to 19. The max keeps a total of
        // 0 from wrapping and gives 0 to 0.
        const CtlScrollRange range{0, i32(std::max(r->total, 1u) - 1)};
        if (!ToChild(frame, CTL_IME_CAND_SCROLL, CTL_SCROLL_MSG_SET_RANGE,
                     reinterpret_cast<FrParam>(&range), 0) ||
            !ToChild(frame, CTL_IME_CAND_SCROLL, CTL_SCROLL_MSG_SET_PAGE, r->pageSize, 0) ||
            !ToChild(frame, CTL_IME_CAND_SCROLL, CTL_SCROLL_MSG_SET_POS, FrParam(i32(r->pageStart)),
                     0))
            return;
    }
    if (!r->vertical) {
        // A page size of 0 would divide by zero: count single candidates then.
        const u32 page = r->pageSize ? r->pageSize : 1;
        // Two ten-digit numbers, the slash and the terminator take 22 characters, so the buffer
        // holds the largest values.
        char16_t counter[31];
        // With a selection the counter names the candidate: index 11 of 20 reads 12/20. Without
        // one it names the page: start 9, page size 9 and total 20 read 2/3, the page count being
        // rounded up.
        if (shownSelection)
            StrPrintfW(counter, 31, u"%u/%u", r->selected + 1, r->total);
        else
            StrPrintfW(counter, 31, u"%u/%u", r->pageStart / page + 1, (r->total - 1 + page) / page);
        if (const FrHandle c = FrFrameGetChild(frame, CTL_IME_CAND_COUNTER)) {
            CtlTextSetPlainText(c, counter);
            if (!FrFrameIsValid(frame))
                return;
        }
    }

    i32 highlight = -1;
    // The selection may lie outside the page, which leaves no row highlighted. With a page from 9
    // and a count of 9, candidate 11 is row 2, while 18 is already past the end.
    if (shownSelection && r->selected >= r->pageStart && u64(r->selected) < u64(r->pageStart) + r->count)
        highlight = i32(r->selected - r->pageStart);
    CtlImeCandData* d = Data(msg);
    // Rows are compared, not candidates: going from candidate 2 on a page from 0 to candidate 11
    // on a page from 9 stays on row 2 and sends nothing. The new row is stored before the sends,
    // and the old one is unselected first.
    if (highlight != d->highlighted) {
        const i32 old = d->highlighted;
        d->highlighted = highlight;
        if (old != -1 &&
            !ToChild(frame, CTL_IME_CAND_ROW_FIRST + u32(old), CTL_TEXTSEL_MSG_UNSELECT, 0, 0))
            return;
        if (highlight != -1 &&
            !ToChild(frame, CTL_IME_CAND_ROW_FIRST + u32(highlight), CTL_TEXTSEL_MSG_SELECT, 0, 0))
            return;
        d = Data(msg);
    }
    // The layout is queued, and the new direction stored below is what Measure and Resize must
    // find when it runs.
    if (d->vertical != r->vertical)
        FrFrameQueueLayout(frame);
    d->pageStart = r->pageStart;
    d->vertical = r->vertical;
}

void ChildNotify(const FrMessage* msg, const FrNotifyRecord* n) {
    const FrHandle frame = msg->frame;
    // The sender is sorted out before the code, because notification codes are numbered per
    // control and mean nothing without the id.
    const u32 id = n->senderId;
    if (id >= CTL_IME_CAND_ROW_FIRST && id <= CTL_IME_CAND_ROW_LAST) {
        if (n->code == CTL_TEXTSEL_ACTIVATED) {
            // Rows know just their place on the page, so the page start is added: row 2 on a page
            // from 9 selects candidate 11. The candidates are closed after the selection has been
            // sent.
            Command(CTL_IME_CMD_SELECT, 0, id - CTL_IME_CAND_ROW_FIRST + Data(msg)->pageStart);
            Command(CTL_IME_CMD_CLOSE_CANDIDATES, 0, 0);
        }
        return;
    }
    if (id == CTL_IME_CAND_NEXT && n->code == CTL_BTN_CLICKED) {
        ImeKeyPageDown();
        return;
    }
    if (id == CTL_IME_CAND_PREV && n->code == CTL_BTN_CLICKED) {
        ImeKeyPageUp();
        return;
    }
    // Scroll codes are taken as one unbroken range, so a code inside it without a case of its own
    // is handled as a jump to n->first.
    if (id != CTL_IME_CAND_SCROLL || n->code < CTL_SCROLL_LINE_FORWARD || n->code > CTL_SCROLL_GOTO)
        return;
    const FrHandle bar = n->sender;
    const i32 start = i32(Data(msg)->pageStart);
    u32 page = 0;
    // The scroll bar takes its out pointers in wparam, not in lparam as the skin message does.
    FrFrameSend(bar, CTL_SCROLL_MSG_GET_PAGE, reinterpret_cast<FrParam>(&page), 0);
    i32 pos = start;
    switch (n->code) {
    case CTL_SCROLL_LINE_FORWARD:
        pos = start + 1;
        break;
    case CTL_SCROLL_LINE_BACK:
        pos = start - 1;
        break;
    case CTL_SCROLL_PAGE_FORWARD:
        // Paging keeps one candidate in view: from 9 with a page of 9, forward goes to 17 and back
        // goes to 1.
        pos = start + i32(page) - 1;
        break;
    case CTL_SCROLL_PAGE_BACK:
        pos = start - i32(page) + 1;
        break;
    default:
        pos = i32(n->first);
        break;
    }
    FrFrameSend(bar, CTL_SCROLL_MSG_SET_POS, FrParam(pos), 0);
    if (!FrFrameIsValid(frame) || !FrFrameIsValid(bar))
        return;
    // The bar is asked where it ended up, and that position goes into the command. pos itself can
    // lie outside the range, as with -1 after a line back from 0.
    i32 now = 0;
    FrFrameSend(bar, CTL_SCROLL_MSG_GET_POS, reinterpret_cast<FrParam>(&now), 0);
    Command(CTL_IME_CMD_SELECT_PAGE, 0, u32(now));
}

// Adds up the visible children: stacked rows give the widest width and the summed height, rows
// side by side the reverse. Three rows of 40 by 20 make 40 by 60 or 120 by 20. Side children then
// add width but no height, so the rows alone decide how tall the window wants to be.
void Measure(const FrMessage* msg, const FrMeasureRecord* r) {
    const FrHandle frame = msg->frame;
    const CtlImeCandSkin skin = Skin(frame);
    if (!FrFrameIsValid(frame))
        return;
    const bool vertical = Data(msg)->vertical != 0;
    FrSize size{vertical ? skin.minWidthVertical : 0.0f, 0};
    for (u32 id = CTL_IME_CAND_ROW_FIRST; id <= CTL_IME_CAND_ROW_LAST; ++id) {
        const FrHandle row = FrFrameGetChild(frame, id);
        if (!row || !FrFrameIsShown(row))
            continue;
        FrSize s{0, 0};
        FrFrameMeasure(&s, row, {r->offeredWidth, 0});
        if (vertical) {
            size.width = std::max(size.width, s.width);
            size.height += s.height;
        } else {
            size.width += s.width;
            size.height = std::max(size.height, s.height);
        }
    }
    for (u32 id : kSideChildren) {
        const FrHandle child = FrFrameGetChild(frame, id);
        if (!child || !FrFrameIsShown(child))
            continue;
        // The gap is added before measuring, so the child is offered just what remains: 200
        // offered, 120 used and a gap of 6 leave 74.
        size.width += Gap(skin, id);
        FrSize s{0, 0};
        FrFrameMeasure(&s, child, {r->offeredWidth - size.width, r->offeredHeight});
        size.width += s.width;
    }
    *r->wanted = size;
}

// Side children take their width from the right first, at full height, and the rows share what is
// left. free is the remaining space, with y growing upwards; the min and max calls keep it from
// turning inside out when the children need more than there is.
void Resize(const FrMessage* msg, const FrSizeRecord* r) {
    const FrHandle frame = msg->frame;
    const CtlImeCandSkin skin = Skin(frame);
    if (!FrFrameIsValid(frame))
        return;
    FrRect free{0, 0, r->clientWidth, r->clientHeight};
    for (u32 id : kSideChildren) {
        const FrHandle child = FrFrameGetChild(frame, id);
        if (!child || !FrFrameIsShown(child))
            continue;
        FrSize s{0, 0};
        FrFrameMeasure(&s, child, {free.right - free.left, free.top - free.bottom});
        // In a client 200 wide, a counter of 30 covers 170 to 200, and with a gap of 6 the next
        // child ends at 164.
        FrFrameSetRect(child, {free.right - s.width, free.bottom}, {s.width, free.top - free.bottom});
        free.right = std::max(free.left, free.right - s.width - Gap(skin, id));
    }
    const bool vertical = Data(msg)->vertical != 0;
    for (u32 id = CTL_IME_CAND_ROW_FIRST; id <= CTL_IME_CAND_ROW_LAST; ++id) {
        const FrHandle row = FrFrameGetChild(frame, id);
        if (!row || !FrFrameIsShown(row))
            continue;
        FrSize s{0, 0};
        FrFrameMeasure(&s, row, {free.right - free.left, 0});
        if (vertical) {
            // The first row goes to the top, so its lower edge is top minus height: with 100 high
            // and rows of 20, they start at 80, then 60. Stacked rows take the full free width,
            // not their measured one.
            FrFrameSetRect(row, {free.left, free.top - s.height}, {free.right - free.left, s.height});
            free.top = std::max(free.bottom, free.top - s.height);
        } else {
            FrFrameSetRect(row, {free.left, free.bottom}, {s.width, free.top - free.bottom});
            free.left = std::min(free.right, free.left + s.width);
        }
    }
}

}  // namespace

u32 CtlImeCandProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_PAINT_REQUEST: {
        auto* p = reinterpret_cast<const FrPaintRecord*>(wparam);
        if (p->dirty & kMaskBackground)
            CtlAddColourQuad(frame, p->client, 0x80000000u, 0, nullptr);
        break;
    }
    case FR_MSG_CREATED:
        Create(msg);
        break;
    case FR_MSG_DETACH: {
        auto* d = CtlTakeInstance<CtlImeCandData>(msg, "candidate window without an instance");
        MemFree(d);
        break;
    }
    case FR_MSG_CHILD_NOTIFY:
        ChildNotify(msg, reinterpret_cast<const FrNotifyRecord*>(wparam));
        break;
    case FR_MSG_RESIZED:
        Resize(msg, reinterpret_cast<const FrSizeRecord*>(wparam));
        break;
    case FR_MSG_MEASURE:
        // Ends here, so that nothing further along replaces the size just written.
        Measure(msg, reinterpret_cast<const FrMeasureRecord*>(wparam));
        return 0;
    case CTL_IME_CAND_MSG_SET:
        Set(msg, reinterpret_cast<const CtlImeCandRecord*>(wparam));
        return 0;
    // Leaving the record untouched is the answer: the defaults from Skin stand unless a proc above
    // has changed them.
    case CTL_IME_CAND_MSG_SKIN:
        return 0;
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

// A button in all but its label: the class query names CtlBtnProc as the base, and messages
// without a case here are passed on.
u32 CtlImeCandNextProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
        reinterpret_cast<FrClassQuery*>(wparam)->base = CtlBtnProc;
        return 0;
    case FR_MSG_ATTACH:
        CtlBtnSetLabel(msg->frame, u">");
        return 0;
    default:
        return CtlPassOn(msg, wparam, lparam);
    }
}

u32 CtlImeCandPrevProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
        reinterpret_cast<FrClassQuery*>(wparam)->base = CtlBtnProc;
        return 0;
    case FR_MSG_ATTACH:
        CtlBtnSetLabel(msg->frame, u"<");
        return 0;
    default:
        return CtlPassOn(msg, wparam, lparam);
    }
}

u32 CtlImeCandRowProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
        reinterpret_cast<FrClassQuery*>(wparam)->base = CtlTextSelectableProc;
        return 0;
    case CTL_TEXTSEL_MSG_DRAW_LABEL: {
        // Numbers stand centred in their column.
        FrTextDrawRecord centred = *reinterpret_cast<const FrTextDrawRecord*>(wparam);
        // The flag goes into a copy, since the incoming record is const and belongs to the sender.
        // The copy lives on the stack, long enough for the pass-on below.
        centred.layoutFlags |= FR_TEXT_CENTRE;
        return CtlPassOn(msg, reinterpret_cast<FrParam>(&centred), lparam);
    }
    default:
        return CtlPassOn(msg, wparam, lparam);
    }
}
