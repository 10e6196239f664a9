/*
 * Runs a scrolling list whose rows are vectors of separately allocated cells, driven by the
 * messages CtlListProc receives. A cell stores a coded string, asks the frame for its text under a
 * unique tag and appends the answer when it comes. Cached cell heights give the page, the first
 * row and the number of shown rows, which drawing, hit test and scroll bar then share. Attach
 * creates the shared CtlListData and must come first; detach frees it. A notification may end with
 * the parent destroying the list, so many helpers return false when the caller must stop.
 */
#include "Engine/Controls/CtlList.h"

#include <algorithm>
#include <cstring>
#include <cmath>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Array.h"
#include "Base/rtl/Mem.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlLabel.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Frame/FrKey.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrText.h"
#include "Text/TextCoded.h"

namespace {

// Bits of Cell::cache. kModels says the stored models fit the stored place, kMeasured that height
// is valid; a new text or width clears both, a change of selection only kModels.
constexpr u32 kModels = 0x1;
constexpr u32 kMeasured = 0x2;
constexpr u32 kLayer = 6, kHighlightLayer = 4;
constexpr float kNoTextHeight = 3;

// One allocation: this part, then the icon indices, then the data.
struct Cell {
    float x = 0, y = 0, width = 0;  // where the cached models were built
    float height = 0, hitHeight = 0;
    // Row height at the last drawing, compared before the models are reused, as a taller neighbour
    // moves this cell's edges too.
    float drawnHeight = 0;
    u32 cache = 0;
    u32 cellFlags = 0;
    u32 value = 0;
    u32 colour = 0;
    u32 textFlags = 0;
    // Flags of the last description applied; drawing looks here for CTL_CELL_COLOUR to choose
    // between the cell's own colour and the skin's.
    u32 lastFlags = 0;
    u32 tag = 0;
    TArray<char16_t> text;
    TArray<HGrModel> models;  // built by the last drawing, one reference each
    // Index in text where the decoded part begins, or -1 while there is none. It cannot be 0, as
    // the coded part comes first with at least its terminator.
    i32 decoded = -1;
    u32 dataSize = 0;
    u8* data = nullptr;
    u32 iconCount = 0;
    u32* icons = nullptr;

    bool HasText() const { return text.Count() != 0; }
    void ReleaseModels() {
        for (HGrModel m : models)
            HandleCloseSafe(m);
        models.SetCount(0);
        cache &= ~kModels;
    }
    const char16_t* Decoded() const { return decoded >= 0 ? text.Ptr() + decoded : nullptr; }
};

using Row = std::vector<Cell*>;

// State of one list, held from attach to detach behind the frame's instance pointer. Two ways of
// counting rows meet here: first leaves the header row out, while selected and hover are indices
// into rows with it included, so code that compares them adds or subtracts Header().
struct CtlListData {
    std::vector<float> widths;
    std::vector<Row> rows;
    CtlListMetrics metrics{};
    float contentWidth = 0, contentHeight = 0;
    float barWidth = 0;
    // Rows that fit when counted back from the end of the list, at least 1. It limits how far
    // first may go.
    u32 page = 1;
    i32 first = 0;
    i32 selected = -1;
    CtlListPos hover{-1, -1};
    // Whole rows that fit from first onwards, header left out; it can differ from page when
    // heights vary.
    u32 shown = 0;
    FrHandle frame = 0;
    u32 style = 0;
    HFrameImageList icons = nullptr;
    FrSize client{0, 0};     // frame size of the last resize
    FrSize barArea{0, 0};    // client size of the last resize, where the bar goes
    bool barOn = false;

    u32 Columns() const { return u32(widths.size()); }
    i32 Header() const { return (style & CTL_LIST_HEADER) ? 1 : 0; }
    i32 Count() const { return i32(rows.size()); }
};

// Tags are unique over every list so a late answer never lands in another cell.
u32 g_nextTag = 0;

CtlListData* Data(const FrMessage* msg) {
    ASSERT(msg->instance && *msg->instance);
    return static_cast<CtlListData*>(*msg->instance);
}

FrHandle Bar(const CtlListData* d) {
    return FrFrameGetChild(d->frame, 0);
}

// Places the cell, its icon indices and its data in one block: with 2 icons and 10 bytes of data,
// the indices start at sizeof(Cell) and the data 8 bytes later. Counts whose flag is missing are
// taken as 0. The sizes stay fixed for the cell's life, so Set can only overwrite what fits.
Cell* MakeCell(const CtlListCell& desc) {
    const u32 icons = (desc.flags & CTL_CELL_ICONS) ? desc.iconCount : 0;
    const u32 data = (desc.flags & CTL_CELL_DATA) ? desc.dataSize : 0;
    // Summed in 64 bits, since a large icon count times 4 could wrap in 32 and pass the check
    // below with too small a block.
    const u64 size = u64(sizeof(Cell)) + u64(icons) * sizeof(u32) + data;
    ASSERT_MSG(size < 0x40000000ull, "cell too large");
    auto* block = static_cast<u8*>(MEMALLOC(size_t(size), MEM_FLAG_ZERO));
    auto* c = new (block) Cell();
    c->iconCount = icons;
    c->icons = reinterpret_cast<u32*>(block + sizeof(Cell));
    c->dataSize = data;
    c->data = block + sizeof(Cell) + icons * sizeof(u32);
    if (icons) {
        ASSERT(desc.icons != nullptr);
        std::memcpy(c->icons, desc.icons, icons * sizeof(u32));
    }
    if (data) {
        ASSERT(desc.data != nullptr);
        std::memcpy(c->data, desc.data, data);
    }
    c->text.SetChunk(128);
    return c;
}

// The models' references are closed while the array still lists them. The destructor is called by
// hand because of the placement new, and MemFree then releases icons and data along with the cell.
void FreeCell(Cell* c) {
    for (HGrModel m : c->models)
        HandleCloseSafe(m);
    c->~Cell();
    MemFree(c);
}

// Decides whether the parent hears of a row being freed: a nonzero value or data size in one cell
// is enough, and a row without either goes silently.
bool RowHoldsData(const Row& row) {
    for (const Cell* c : row)
        if (c->dataSize || c->value)
            return true;
    return false;
}

// Stores the coded string and takes a new tag; the request follows once the
// cell sits in its row, as the answer may come before the call returns.
void StoreCoded(Cell* c, const char16_t* coded) {
    ASSERT(coded != nullptr);
    static_assert(sizeof(TextWord) == sizeof(char16_t));
    const u32 n = TextCodedLen(reinterpret_cast<const TextWord*>(coded)) + 1;
    c->text.SetCount(n);
    std::memcpy(c->text.Ptr(), coded, n * sizeof(char16_t));
    c->decoded = -1;
    c->cache = 0;
    c->tag = ++g_nextTag;
}

// Sends a copy of the words: OnTextReady may run inside the request and grow c->text, which can
// move the array the frame would be reading.
void RequestText(FrHandle frame, const Cell* c) {
    std::vector<TextWord> coded(c->text.Count());
    std::memcpy(coded.data(), c->text.Ptr(), coded.size() * sizeof(TextWord));
    FrFrameRequestText(frame, coded.data(), c->tag);
}

// Leaves the coded string alone for a new request: with 5 coded units, terminator included, the
// decoded text began at 5 and the array is cut back to 5.
void CutDecoded(Cell* c) {
    if (c->decoded > 0)
        c->text.Truncate(u32(c->decoded));
    c->decoded = -1;
    c->cache = 0;
}

// The first cell's flag speaks for the whole row. A row out of range, -1 included, counts as
// unselectable, so callers can pass an unchecked index.
bool Selectable(const CtlListData* d, i32 row) {
    return row >= 0 && row < d->Count() && !(d->rows[size_t(row)][0]->cellFlags & CTL_CELL_UNSELECTABLE);
}

// The standard measure: the decoded text in the frame's font, indented by
// the icons, at least one line; the owner-drawn list asks the parent.
FrSize MeasureCell(const CtlListData* d, i32 row, const Cell* c, u32 column, float width,
                   float height) {
    // The parent writes its answer through the pointer before the notification returns; one that
    // does not answer leaves the size at 0 by 0.
    if (d->style & CTL_LIST_OWNER_DRAWN) {
        FrSize size{0, 0};
        const CtlListMeasure n{row, i32(column), width, height, &size};
        FrFrameNotifyParent(d->frame, CTL_LIST_MEASURE_CELL, reinterpret_cast<FrParam>(&n), 0);
        return size;
    }
    const char16_t* t = c->Decoded();
    if (!t)
        return FrSize{0, kNoTextHeight};
    const float line = FrFrameGetFontHeight(d->frame);
    const float indent = float(c->iconCount) * line;
    const FrRect rect{0, 0, std::max(width - indent, 0.0f), height};
    FrSize size{0, 0};
    FrFrameMeasureText(&size, d->frame, t, CtlStrLen(t), &rect, 0, -1,
                       (c->cellFlags & CTL_CELL_TEXT_WRAP) ? 16u : 0u, nullptr);
    return FrSize{size.width + indent, std::max(size.height, line)};
}

// Measures once and then answers from the cache. The height depends on the column's share of the
// content width (0.25 of 200 is 50), so a new width has to clear kMeasured first, which
// SetContentSize does.
float CellHeight(const CtlListData* d, i32 row, Cell* c, u32 column) {
    if (c->cache & kMeasured)
        return c->height;
    c->height = MeasureCell(d, row, c, column, d->contentWidth * d->widths[column],
                            d->contentHeight).height;
    c->cache |= kMeasured;
    return c->height;
}

// The tallest cell sets the row's height. In an owner-drawn list a cell not yet measured makes
// this call notify the parent.
float RowHeight(const CtlListData* d, i32 row) {
    float h = 0;
    const Row& r = d->rows[size_t(row)];
    for (u32 col = 0; col < r.size(); ++col)
        h = std::max(h, CellHeight(d, row, r[col], col));
    return h;
}

u32 ScrollableRows(const CtlListData* d) {
    return u32(d->Count() - d->Header());
}

// Counts the whole rows that fit from first onwards, after the header and its gap. With a content
// height of 100, rows of 20 and a gap of 2, the sums run 20, 42, 64, 86, 108, so 4 rows are shown.
// A first row taller than the area gives 0.
void ComputeShown(CtlListData* d) {
    float used = d->Header() && d->Count() ? RowHeight(d, 0) + d->metrics.rowGap : 0;
    u32 n = 0;
    for (i32 row = d->Header() + d->first; row < d->Count(); ++row) {
        const float h = RowHeight(d, row) + (n ? d->metrics.rowGap : 0);
        if (used + h > d->contentHeight + 0.25f)
            break;
        used += h;
        ++n;
    }
    d->shown = n;
}

// The largest first that still fills the last page: 10 rows with a header and a page of 4 give 5,
// and rows 6 to 9 are then shown.
i32 MaxFirst(const CtlListData* d) {
    return std::max(0, d->Count() - i32(d->page) - d->Header());
}

// A bottom-up list runs against the bar: with 10 rows and a page of 4, first 0 puts the bar at 6
// and first 6 puts it at 0. Such a list has no header, as OnAttach asserts, so none is subtracted.
i32 BarPosition(const CtlListData* d) {
    return (d->style & CTL_LIST_BOTTOM_UP) ? d->Count() - i32(d->page) - d->first : d->first;
}

void UpdateBar(CtlListData* d) {
    const FrHandle bar = Bar(d);
    if (!bar)
        return;
    const CtlScrollRange range{0, i32(ScrollableRows(d))};
    FrFrameSend(bar, CTL_SCROLL_MSG_SET_RANGE, reinterpret_cast<FrParam>(&range), 0);
    FrFrameSend(bar, CTL_SCROLL_MSG_SET_POS, FrParam(BarPosition(d)), 0);
}

// Counts from the last row back, so the result holds for the end of the list whatever the heights
// above. With height 50, no gap and rows of 10, 10, 30, 30 the page is 1, though ComputeShown
// finds 3 rows from the top.
void ComputePage(CtlListData* d) {
    float used = d->Header() && d->Count() ? RowHeight(d, 0) : 0;
    u32 n = 0;
    for (i32 row = d->Count() - 1; row >= d->Header(); --row) {
        const float h = RowHeight(d, row) + (used > 0 ? d->metrics.rowGap : 0);
        if (used + h > d->contentHeight + 0.00001f)
            break;
        used += h;
        ++n;
    }
    // Even a last row taller than the area counts as a page, so MaxFirst lets the list scroll to
    // it but not past it.
    n = std::max(n, 1u);
    if (n != d->page) {
        d->page = n;
        if (const FrHandle bar = Bar(d))
            FrFrameSend(bar, CTL_SCROLL_MSG_SET_PAGE, n, 0);
    }
}

// Callers may pass a value out of range: with 10 rows, no header and a page of 4, 9 becomes 6 and
// -2 becomes 0.
void SetFirst(CtlListData* d, i32 first) {
    first = std::clamp(first, 0, MaxFirst(d));
    if (first == d->first)
        return;
    d->first = first;
    ComputeShown(d);
    FrFrameInvalidateContent(d->frame);
    if (const FrHandle bar = Bar(d))
        FrFrameSend(bar, CTL_SCROLL_MSG_SET_POS, FrParam(BarPosition(d)), 0);
}

// The shown rows never reach past the last one, even while the parent hears
// of a removal.
void Settle(CtlListData* d) {
    // page still counts the rows as they were; the caller's later Refresh computes it anew,
    // updates the bar and repaints.
    d->first = std::clamp(d->first, 0, MaxFirst(d));
    ComputeShown(d);
}

// The order matters: MaxFirst needs the new page, ComputeShown starts from the clamped first, and
// the bar's position is made from both.
void RefreshRows(CtlListData* d) {
    ComputePage(d);
    d->first = std::clamp(d->first, 0, MaxFirst(d));
    ComputeShown(d);
    UpdateBar(d);
    FrFrameInvalidateContent(d->frame);
}

void ForgetAll(CtlListData* d) {
    for (Row& row : d->rows)
        for (Cell* c : row)
            c->cache = 0;
}

bool BarNeeded(const CtlListData* d) {
    return (d->style & CTL_LIST_BAR_ALWAYS) || ScrollableRows(d) > d->page;
}

void SetContentSize(CtlListData* d, float width, float height) {
    if (width != d->contentWidth || height != d->contentHeight)
        ForgetAll(d);
    d->contentWidth = width;
    d->contentHeight = height;
}

// Content size, page and scroll bar for the frame size of the last resize.
void Layout(CtlListData* d) {
    const CtlListMetrics& m = d->metrics;
    // Each column brings a gap, the last one too: a frame 200 wide with 2 columns, gaps of 5 and
    // margins of 4 and 6 leaves 180 for the cells.
    const float width = d->client.width - (float(d->Columns()) * m.columnGap + m.left + m.right);
    SetContentSize(d, width, d->client.height - (m.bottom + m.top));
    // The need for a bar is judged at full width first; the bar's own width comes off only once it
    // is known to be shown.
    ComputePage(d);
    d->barWidth = 0;
    d->barOn = false;
    if (const FrHandle bar = Bar(d)) {
        UpdateBar(d);
        d->barOn = BarNeeded(d);
        FrFrameShow(bar, d->barOn ? 1 : 0);
        if (d->barOn) {
            FrSize size{0, 0};
            FrFrameMeasure(&size, bar, {0, d->barArea.height});
            const float x = (d->style & CTL_LIST_BAR_LEFT) ? 0 : d->barArea.width - size.width;
            FrFrameSetRect(bar, {x, 0}, {size.width, d->barArea.height});
            // The cells give up the bar's width and a quarter of a line as distance. Narrower text
            // may wrap into more lines, so the measurements are dropped and RefreshRows below
            // counts the page again.
            d->barWidth = size.width + 0.25f * FrFrameGetFontHeight(d->frame);
            SetContentSize(d, width - d->barWidth, d->contentHeight);
        }
    }
    RefreshRows(d);
}

// After rows came or went the scroll bar may have to appear or go.
void Refresh(CtlListData* d) {
    RefreshRows(d);
    // The bar changes the content width, so only a change in its need calls for a new layout.
    // Until the first resize the client height is 0 and there is nothing to lay out.
    if (Bar(d) && d->client.height > 0 && BarNeeded(d) != d->barOn)
        Layout(d);
}

// Keeps the measurement, as the selection plays no part in measuring a cell. A row of -1 is
// ignored.
void ForgetModels(CtlListData* d, i32 row) {
    if (row >= 0 && row < d->Count())
        for (Cell* c : d->rows[size_t(row)])
            c->cache &= ~kModels;
}

// Returns false when the frame did not survive the notification.
bool Select(CtlListData* d, i32 row, bool notify) {
    if (d->style & CTL_LIST_NO_SELECTION)
        return true;
    ASSERT_MSG(row >= -1 && row < d->Count(), "row out of range");
    if (row != d->selected) {
        // Asking for an unselectable row clears the selection instead.
        if (row >= 0 && !Selectable(d, row))
            row = -1;
        ForgetModels(d, d->selected);
        ForgetModels(d, row);
        d->selected = row;
        if (row >= 0) {
            // Brings the row into view: above the view it becomes the first row, below it the
            // last. With equal heights, first 2 and 4 shown, position 7 gives 7 - 4 + 1 = 4, so 4
            // to 7 are shown.
            const i32 at = row - d->Header();
            if (at < d->first)
                SetFirst(d, at);
            else if (at >= d->first + i32(d->shown))
                SetFirst(d, at - i32(d->shown) + 1);
        }
        FrFrameInvalidateContent(d->frame);
    }
    if (!notify)
        return true;
    const FrHandle frame = d->frame;
    FrFrameNotifyParent(frame, CTL_LIST_SELECTED, FrParam(d->selected), 0);
    return FrFrameIsValid(frame);
}

// Takes over only the fields whose flag is set. Icons and data are left to MakeCell and Set,
// because their room is fixed when the cell is made. With request false the caller has to call
// RequestText itself.
void ApplyDesc(FrHandle frame, Cell* c, const CtlListCell& desc, bool request) {
    if (desc.flags & CTL_CELL_FLAGS)
        c->cellFlags = desc.cellFlags;
    if (desc.flags & CTL_CELL_VALUE)
        c->value = desc.value;
    if (desc.flags & CTL_CELL_COLOUR) {
        c->colour = desc.colour;
        c->textFlags = desc.textFlags;
    }
    c->lastFlags = desc.flags;
    if (desc.flags & CTL_CELL_TEXT) {
        StoreCoded(c, desc.text);
        if (request)
            RequestText(frame, c);
    }
}

bool Insert(CtlListData* d, const CtlListCell* descs) {
    ASSERT(descs != nullptr);
    i32 at = d->Count();
    if (descs[0].flags & CTL_CELL_AT)
        at = descs[0].row;
    ASSERT_MSG(at >= 0 && at <= d->Count(), "row out of range");
    ASSERT_MSG(!(d->Header() && at == 0 && d->Count() > 0), "insert before the header row");
    Row row(d->Columns());
    for (u32 col = 0; col < d->Columns(); ++col) {
        row[col] = MakeCell(descs[col]);
        ApplyDesc(d->frame, row[col], descs[col], false);
    }
    d->rows.insert(d->rows.begin() + at, std::move(row));
    // Inserting at or above the selected row pushes it down: with row 2 selected, an insert at 2
    // makes it 3. An empty selection of -1 stays.
    if (d->selected >= at)
        ++d->selected;
    d->hover = CtlListPos{-1, -1};
    Refresh(d);
    const FrHandle frame = d->frame;
    for (Cell* c : d->rows[size_t(at)]) {
        if (!c->HasText())
            continue;
        RequestText(frame, c);
        if (!FrFrameIsValid(frame))
            return false;
    }
    return true;
}

// Takes the row out before its owner hears of it, so a parent that destroys
// the list from the notification cannot free it twice.
bool FreeRow(FrHandle frame, Row row, i32 index) {
    bool alive = true;
    if (RowHoldsData(row)) {
        FrFrameNotifyParent(frame, CTL_LIST_ROW_FREED, FrParam(index), 0);
        alive = FrFrameIsValid(frame);
    }
    // The row belongs to this call, so its cells are freed even when the frame is gone; nothing
    // here touches the list's data.
    for (Cell* c : row)
        FreeCell(c);
    return alive;
}

bool Remove(CtlListData* d, i32 row) {
    if (row == -1)
        row = d->selected;
    ASSERT_MSG(row >= 0 && row < d->Count(), "row out of range");
    ASSERT_MSG(!(d->Header() && row == 0), "removing the header row");
    Row taken = std::move(d->rows[size_t(row)]);
    d->rows.erase(d->rows.begin() + row);
    Settle(d);
    const FrHandle frame = d->frame;
    if (!FreeRow(frame, std::move(taken), row))
        return false;
    d->hover = CtlListPos{-1, -1};
    bool notify = false;
    if (row < d->selected) {
        --d->selected;
    } else if (row == d->selected) {
        // The removed row's index now names the row after it, so the search starts there, goes up,
        // and only then looks further down. Removing row 2 of 5 tries 2, 1, 0, then 3; removing
        // row 4 starts at 3. With no selectable row left, -1 remains.
        i32 next = -1;
        for (i32 r = std::min(row, d->Count() - 1); r >= 0 && next < 0; --r)
            if (Selectable(d, r))
                next = r;
        for (i32 r = row + 1; r < d->Count() && next < 0; ++r)
            if (Selectable(d, r))
                next = r;
        d->selected = next;
        notify = true;
    }
    Refresh(d);
    if (notify) {
        FrFrameNotifyParent(frame, CTL_LIST_SELECTED, FrParam(d->selected), 0);
        return FrFrameIsValid(frame);
    }
    return true;
}

// Works from the end and stops at the header. The count is read again on each pass, as the parent
// may change the rows while it hears of one being freed. The selection is dropped without a
// notification.
bool Clear(CtlListData* d) {
    const FrHandle frame = d->frame;
    while (d->Count() > d->Header()) {
        const i32 row = d->Count() - 1;
        Row taken = std::move(d->rows.back());
        d->rows.pop_back();
        if (d->selected == row)
            d->selected = -1;
        Settle(d);
        if (!FreeRow(frame, std::move(taken), row))
            return false;
    }
    d->first = 0;
    d->hover = CtlListPos{-1, -1};
    Refresh(d);
    return true;
}

// to is the place after the row has been taken out: moving 1 to 3 in A B C D gives A C D B.
void Move(CtlListData* d, const CtlListMove* m) {
    ASSERT(m != nullptr);
    ASSERT_MSG(m->from >= 0 && m->from < d->Count() && m->to >= 0 && m->to < d->Count(),
               "row out of range");
    ASSERT_MSG(!(d->Header() && (m->from == 0 || m->to == 0)), "moving the header row");
    Row taken = std::move(d->rows[size_t(m->from)]);
    d->rows.erase(d->rows.begin() + m->from);
    d->rows.insert(d->rows.begin() + m->to, std::move(taken));
    d->hover = CtlListPos{-1, -1};
    // The selection stays with its row. A move from 1 to 3 turns a selected 1 into 3 and lowers 2
    // and 3 by one; a move from 3 to 1 raises 1 and 2 by one.
    i32& s = d->selected;
    if (s == m->from)
        s = m->to;
    else if (m->from < s && s <= m->to)
        --s;
    else if (m->to <= s && s < m->from)
        ++s;
    FrFrameInvalidateContent(d->frame);
}

Cell* CellAt(CtlListData* d, i32 row, i32 column) {
    const u32 col = d->Columns() > 1 ? u32(column) : 0;
    ASSERT_MSG(row >= 0 && row < d->Count() && col < d->Columns(), "cell out of range");
    return d->rows[size_t(row)][col];
}

bool Matches(const Cell* c, const CtlListCell& desc) {
    if (desc.flags & CTL_CELL_TEXT) {
        if (!c->Decoded() || !desc.text)
            return false;
        const u32 n = TextCodedLen(reinterpret_cast<const TextWord*>(desc.text)) + 1;
        // The coded forms are compared, not the shown text. The length test keeps the comparison
        // inside the coded part, and the terminator counted in n stops a string from matching a
        // longer one that starts alike.
        if (n > u32(c->decoded) || std::memcmp(desc.text, c->text.Ptr(), n * sizeof(char16_t)))
            return false;
    }
    if ((desc.flags & CTL_CELL_FLAGS) && c->cellFlags != desc.cellFlags)
        return false;
    // Icons and data match by their beginning: 2 icons asked for are found in a cell that has 3,
    // if the first two agree.
    if (desc.flags & CTL_CELL_ICONS) {
        if (desc.iconCount > c->iconCount ||
            std::memcmp(desc.icons, c->icons, desc.iconCount * sizeof(u32)))
            return false;
    }
    if (desc.flags & CTL_CELL_DATA) {
        if (desc.dataSize > c->dataSize || std::memcmp(desc.data, c->data, desc.dataSize))
            return false;
    }
    if ((desc.flags & CTL_CELL_VALUE) && c->value != desc.value)
        return false;
    if ((desc.flags & CTL_CELL_COLOUR) &&
        (c->colour != desc.colour || c->textFlags != desc.textFlags))
        return false;
    return true;
}

void Find(CtlListData* d, CtlListCell* desc) {
    ASSERT(desc != nullptr);
    const u32 col = d->Columns() > 1 ? u32(desc->column) : 0;
    ASSERT_MSG(col < d->Columns(), "column out of range");
    desc->row = -1;
    for (i32 row = d->Header(); row < d->Count(); ++row)
        if (Matches(d->rows[size_t(row)][col], *desc)) {
            desc->row = row;
            return;
        }
}

void Read(CtlListData* d, CtlListCell* desc) {
    ASSERT(desc != nullptr);
    const i32 row = desc->row == -1 ? d->selected : desc->row;
    if (row < 0 || row >= d->Count()) {
        desc->row = -1;
        return;
    }
    const Cell* c = CellAt(d, row, desc->column);
    if (desc->flags & CTL_CELL_DATA) {
        // Copies what fits and then reports the cell's true size: room for 8 bytes against 20
        // stored copies 8 and returns 20, so the caller can ask again with enough room. The icons
        // below work alike.
        const u32 n = std::min(desc->dataSize, c->dataSize);
        if (n)
            std::memcpy(desc->data, c->data, n);
        desc->dataSize = c->dataSize;
    }
    if (desc->flags & CTL_CELL_ICONS) {
        const u32 n = std::min(desc->iconCount, c->iconCount);
        if (n)
            std::memcpy(desc->icons, c->icons, n * sizeof(u32));
        desc->iconCount = c->iconCount;
    }
    if (desc->flags & CTL_CELL_FLAGS)
        desc->cellFlags = c->cellFlags;
    if (desc->flags & CTL_CELL_VALUE)
        desc->value = c->value;
    if (desc->flags & CTL_CELL_COLOUR) {
        desc->colour = c->colour;
        desc->textFlags = c->textFlags;
    }
    if ((desc->flags & CTL_CELL_TEXT) && desc->text && desc->textCapacity) {
        // Hands out the decoded text, empty while it is awaited, cut to leave room for the
        // terminator: a capacity of 8 takes at most 7 units.
        const char16_t* t = c->Decoded() ? c->Decoded() : u"";
        const u32 n = std::min(CtlStrLen(t), desc->textCapacity - 1);
        std::memcpy(desc->text, t, n * sizeof(char16_t));
        desc->text[n] = 0;
    }
}

bool Set(CtlListData* d, const CtlListCell* desc) {
    ASSERT(desc != nullptr);
    const i32 row = desc->row == -1 ? d->selected : desc->row;
    // True says that the frame is alive, not that a cell was changed.
    if (row < 0 || row >= d->Count())
        return true;
    Cell* c = CellAt(d, row, desc->column);
    if (desc->flags & CTL_CELL_DATA) {
        ASSERT_MSG(desc->dataSize <= c->dataSize, "data larger than the cell");
        if (desc->dataSize)
            std::memcpy(c->data, desc->data, desc->dataSize);
    }
    if (desc->flags & CTL_CELL_ICONS) {
        ASSERT_MSG(desc->iconCount <= c->iconCount, "icons more than the cell holds");
        if (desc->iconCount)
            std::memcpy(c->icons, desc->icons, desc->iconCount * sizeof(u32));
    }
    if (desc->flags & CTL_CELL_TEXT)
        CutDecoded(c);
    ApplyDesc(d->frame, c, *desc, true);
    const FrHandle frame = d->frame;
    if (!FrFrameIsValid(frame))
        return false;
    c->cache = 0;
    Refresh(d);
    return true;
}

void Forget(CtlListData* d, const CtlListPos* p) {
    ASSERT(p != nullptr);
    const bool oneColumn = d->Columns() < 2;
    const i32 column = oneColumn ? (p->row == -1 ? -1 : 0) : p->column;
    for (i32 row = 0; row < d->Count(); ++row) {
        if (p->row != -1 && row != p->row)
            continue;
        for (u32 col = 0; col < d->Columns(); ++col)
            if (column == -1 || u32(column) == col)
                d->rows[size_t(row)][col]->cache = 0;
    }
    FrFrameInvalidateContent(d->frame);
    FrFrameUpdateLayout(d->frame);
}

// An answer whose tag no cell carries any more, because the text was replaced or its row removed,
// is dropped.
void OnTextReady(CtlListData* d, const FrTextReady* ready) {
    for (Row& row : d->rows)
        for (Cell* c : row) {
            if (c->tag != ready->tag || !c->HasText())
                continue;
            ASSERT_MSG(c->decoded == -1, "text for a cell that already has one");
            c->decoded = i32(c->text.Count());
            const u32 n = CtlStrLen(ready->text) + 1;
            c->text.SetCount(c->text.Count() + n);
            std::memcpy(c->text.Ptr() + c->decoded, ready->text, n * sizeof(char16_t));
            c->cache = 0;
            Refresh(d);
            FrFrameUpdateLayout(d->frame);
            return;
        }
}

// Works in two passes. First the texts are cut back and copied under new tags, so answers in the
// old language find no cell; then the requests go out from the copies, and the loop can stop
// without touching d when the frame is gone.
void OnLanguage(CtlListData* d) {
    const FrHandle frame = d->frame;
    std::vector<std::pair<u32, std::vector<TextWord>>> asks;
    for (Row& row : d->rows)
        for (Cell* c : row)
            if (c->HasText()) {
                CutDecoded(c);
                c->tag = ++g_nextTag;
                asks.emplace_back(c->tag, std::vector<TextWord>(c->text.Count()));
                std::memcpy(asks.back().second.data(), c->text.Ptr(),
                            c->text.Count() * sizeof(TextWord));
            }
    Refresh(d);
    // Answers may come at once and find their cells by tag.
    for (auto& ask : asks) {
        FrFrameRequestText(frame, ask.second.data(), ask.first);
        if (!FrFrameIsValid(frame))
            return;
    }
}

void OnBarNotify(CtlListData* d, const FrNotifyRecord* n) {
    if (n->sender != Bar(d))
        return;
    const bool up = d->style & CTL_LIST_BOTTOM_UP;
    const i32 dir = up ? -1 : 1;
    const i32 shown = i32(d->shown);
    switch (n->code) {
    case CTL_SCROLL_LINE_FORWARD: SetFirst(d, d->first + dir); break;
    case CTL_SCROLL_LINE_BACK: SetFirst(d, d->first - dir); break;
    // Goes one row less than the number shown, so the last row of the old view leads the new one:
    // first 0 with 5 shown becomes 4.
    case CTL_SCROLL_PAGE_FORWARD: SetFirst(d, d->first + (shown - 1) * dir); break;
    case CTL_SCROLL_PAGE_BACK: SetFirst(d, d->first - (shown + 1) * dir); break;
    case CTL_SCROLL_GOTO: {
        const i32 pos = i32(n->first);
        // Turns the position round as BarPosition does: with 10 rows and 4 shown, position 6 gives
        // first 0.
        SetFirst(d, up ? d->Count() - shown - pos : pos);
        break;
    }
    default: break;
    }
}

// Keys 28 and 30 go to the next selectable row of higher index, 29 and 31 to the nearest of lower
// index. With nothing selected the search begins at the first row after the header or at the last
// row. It does not wrap: at either end the selection stays and the parent hears nothing.
bool OnKey(CtlListData* d, u32 key) {
    if (key == 28 || key == 30) {
        for (i32 r = std::max(d->selected + 1, d->Header()); r < d->Count(); ++r)
            if (Selectable(d, r))
                return Select(d, r, true);
        return true;
    }
    if (key == 29 || key == 31) {
        const i32 from = d->selected < 0 ? d->Count() - 1 : d->selected - 1;
        for (i32 r = from; r >= 0; --r)
            if (Selectable(d, r))
                return Select(d, r, true);
    }
    return true;
}

void RaiseRowPoint(CtlListData* d, u32 code, const CtlListRowPoint* p) {
    ASSERT(p != nullptr);
    CtlListRowPoint out = *p;
    if (out.row == -1)
        out.row = d->selected;
    if (out.row < 0 || out.row >= d->Count())
        return;
    FrFrameNotifyParent(d->frame, code, reinterpret_cast<FrParam>(&out), 0);
}

// Shared by drawing, hit test and drag so they agree on the cells' place. barWidth is 0 while the
// bar is hidden.
float CellsLeft(const CtlListData* d) {
    return d->metrics.left + ((d->style & CTL_LIST_BAR_LEFT) ? d->barWidth : 0);
}

struct HitCell {
    i32 row = -1, column = -1;
    FrRect rect{0, 0, 0, 0};
};

// The rows on screen in drawing order: the header row, then the shown ones.
std::vector<i32> DrawnRows(const CtlListData* d) {
    std::vector<i32> rows;
    if (d->Header() && d->Count())
        rows.push_back(0);
    for (i32 i = 0; i < i32(d->shown); ++i) {
        const i32 row = d->Header() + d->first + i;
        if (row >= d->Count())
            break;
        rows.push_back(row);
    }
    return rows;
}

// The child ids from the frame up to the root, each as ",%d".
std::string FramePath(FrHandle frame) {
    std::string path;
    for (FrHandle f = frame; f && f != 1; f = FrFrameGetParent(f))
        path += "," + std::to_string(i32(FrFrameGetId(f)));
    return path;
}

HitCell HitTest(const CtlListData* d, float x, float y) {
    // shown must have been recomputed after rows went away; Settle does this before the parent can
    // hear of a removal.
    if (d->Header() + d->first + i32(d->shown) > d->Count()) {
        LogPrintfA(2, "Field out of bounds %s", FramePath(d->frame).c_str());
        AssertFatal("Field out of bounds", TL_FILE, __LINE__);
    }
    HitCell hit;
    const bool up = d->style & CTL_LIST_BOTTOM_UP;
    // y grows upwards, so the usual list starts at the top edge and goes down. With bottom 2,
    // content height 100, rows of 20 and a gap of 2, the first row spans 82 to 102 and the next 60
    // to 80; a point at 81 hits neither.
    float edge = up ? d->metrics.bottom : d->metrics.bottom + d->contentHeight;
    for (i32 row : DrawnRows(d)) {
        const float h = RowHeight(d, row);
        const float lower = up ? edge : edge - h;
        if (y >= lower && y < lower + h) {
            hit.row = row;
            hit.rect.bottom = lower;
            hit.rect.top = lower + h;
            break;
        }
        edge = up ? edge + h + d->metrics.rowGap : lower - d->metrics.rowGap;
    }
    if (hit.row < 0)
        return hit;
    float left = CellsLeft(d);
    for (u32 col = 0; col < d->Columns(); ++col) {
        const float w = d->contentWidth * d->widths[col];
        if (x >= left && x < left + w) {
            hit.column = i32(col);
            hit.rect.left = left;
            hit.rect.right = left + w;
            return hit;
        }
        left += w + d->metrics.columnGap;
    }
    // A point in a column gap or margin cancels the row as well, so callers need to test only the
    // row.
    hit.row = -1;
    return hit;
}

// The standard drawing: the icons as squares of one line from the left
// while they fit, then the text in the cell's own colour or the skin's.
bool DrawStandard(CtlListData* d, i32 row, Cell* c, const FrRect& rect) {
    const FrHandle frame = d->frame;
    const float line = FrFrameGetFontHeight(frame);
    float left = rect.left;
    if (d->icons)
        for (u32 i = 0; i < c->iconCount && left + line <= rect.right + 0.001f; ++i) {
            HGrModel model = nullptr;
            FrFrameAddImage(frame, FrRect{left, rect.top - line, left + line, rect.top}, d->icons,
                            c->icons[i], kLayer, &model);
            if (model)
                c->models.Push(HandleDup(model));
            left += line;
        }
    const char16_t* t = c->Decoded();
    if (!t)
        return true;
    // The indent counts icons that were left out too, just as MeasureCell does. The limit at the
    // right edge keeps the rectangle from turning inside out in a narrow cell.
    const FrRect textRect{std::min(rect.left + float(c->iconCount) * line, rect.right), rect.bottom,
                          rect.right, rect.top};
    if (c->lastFlags & CTL_CELL_COLOUR) {
        FrFrameAddText(frame, t, CtlStrLen(t), &textRect, 0, -1, c->textFlags, c->colour, nullptr,
                       &c->models, kLayer);
        return true;
    }
    // The skin picks the colour by the row's state.
    const u32 flags = (c->cellFlags & CTL_CELL_TEXT_WRAP) ? 16u : 0u;
    const FrTextLayout req{t, CtlStrLen(t), &textRect, 0, -1, flags, 0, nullptr, &c->models};
    const u32 id = row == d->selected   ? CTL_LIST_MSG_TEXT_SELECTED
                   : Selectable(d, row) ? CTL_LIST_MSG_TEXT
                                        : CTL_LIST_MSG_TEXT_DISABLED;
    FrFrameSend(frame, id, reinterpret_cast<FrParam>(&req), 0);
    return FrFrameIsValid(frame);
}

// Cells keep the models of their last drawing while they stay in place;
// rows scrolled out of view let theirs go.
void Draw(CtlListData* d, const FrPaintRecord* p) {
    const CtlListMetrics& m = d->metrics;
    // The edges below are worked out from contentHeight, so a paint area of another height would
    // put the rows in the wrong place.
    ASSERT_MSG(std::fabs(p->height - (d->contentHeight + m.bottom + m.top)) <= 0.001f,
               "paint area does not match the content height");
    const bool up = d->style & CTL_LIST_BOTTOM_UP;
    float edge = up ? m.bottom : m.bottom + d->contentHeight;
    const FrHandle frame = d->frame;
    const std::vector<i32> drawn = DrawnRows(d);
    for (i32 row = 0; row < d->Count(); ++row)
        if (std::find(drawn.begin(), drawn.end(), row) == drawn.end())
            for (Cell* c : d->rows[size_t(row)])
                c->ReleaseModels();
    for (i32 row : drawn) {
        const float h = RowHeight(d, row);
        const float lower = up ? edge : edge - h;
        float left = CellsLeft(d);
        // The skin draws the highlight as part 1 over the selected row.
        if (row == d->selected && (p->dirty & (1u << kHighlightLayer))) {
            FrFrameSendPaint(frame, 1, 0, FrRect{left, lower, left + d->contentWidth, lower + h},
                             kHighlightLayer, nullptr);
            if (!FrFrameIsValid(frame))
                return;
        }
        if (!(p->dirty & (1u << kLayer))) {
            edge = up ? edge + h + m.rowGap : lower - m.rowGap;
            continue;
        }
        // The row count is tested again for each cell, because the parent may remove rows while it
        // draws one.
        for (u32 col = 0; col < d->Columns() && size_t(row) < d->rows.size(); ++col) {
            const float w = d->contentWidth * d->widths[col];
            Cell* c = d->rows[size_t(row)][col];
            // Models are reused only if neither position nor size has changed, so a row that
            // scrolled to another place is built again.
            const bool cached = (c->cache & kModels) && c->x == left && c->y == lower &&
                                c->width == w && c->drawnHeight == h;
            if (cached) {
                FrFrameAddModels(frame, c->models.Count(), c->models.Ptr(), kLayer);
            } else {
                c->ReleaseModels();
                c->x = left;
                c->y = lower;
                c->width = w;
                c->drawnHeight = h;
                // Set before the drawing, so that a parent clearing the cache from its
                // notification is not overruled afterwards.
                c->cache |= kModels;
                const FrRect rect{left, lower, left + w, lower + h};
                if (d->style & CTL_LIST_OWNER_DRAWN) {
                    // The parent adds its models to the cell's list. One that adds none is not
                    // asked again until the cell moves, changes size or has its cache cleared.
                    const CtlListDraw n{row, i32(col), rect, {0, 0}, &c->models};
                    FrFrameNotifyParent(frame, CTL_LIST_DRAW_CELL, reinterpret_cast<FrParam>(&n), 0);
                    if (!FrFrameIsValid(frame))
                        return;
                } else if (!DrawStandard(d, row, c, rect)) {
                    return;
                }
            }
            left += w + m.columnGap;
        }
        edge = up ? edge + h + m.rowGap : lower - m.rowGap;
    }
}

FrPoint InParent(FrHandle frame, float x, float y) {
    FrPoint pos{0, 0};
    FrFrameGetGeometry(frame, &pos, nullptr, nullptr, nullptr);
    return FrPoint{pos.x + x, pos.y + y};
}

bool OnMouseDown(CtlListData* d, const FrMouseMsg* m) {
    const FrHandle frame = d->frame;
    const HitCell hit = HitTest(d, m->x, m->y);
    if (hit.row < 0 || !Selectable(d, hit.row))
        return true;
    if (!Select(d, hit.row, true))
        return false;
    // The parent may have changed the rows while it heard of the selection.
    if (hit.row >= d->Count())
        return true;
    const FrPoint p = InParent(frame, m->x, m->y);
    if (m->button == 0 && m->doubleClick) {
        const CtlListClick n{hit.row, hit.column, 0, p.x, p.y, 0, 0, 0, 0, 0, 0};
        FrFrameNotifyParent(frame, CTL_LIST_DOUBLE_CLICK, reinterpret_cast<FrParam>(&n), 0);
    } else if (m->held == 1) {
        // The value is read after the selection notice, so a change the parent made there is seen.
        const CtlListClick n{hit.row,
                             hit.column,
                             d->rows[size_t(hit.row)][size_t(hit.column)]->value,
                             p.x,
                             p.y,
                             m->x - hit.rect.left,
                             m->y - hit.rect.bottom,
                             hit.rect.right - hit.rect.left,
                             hit.rect.top - hit.rect.bottom,
                             m->held,
                             m->modifiers};
        FrFrameNotifyParent(frame, CTL_LIST_CLICK, reinterpret_cast<FrParam>(&n), 0);
    }
    return FrFrameIsValid(frame);
}

// Drag and drop over the list: the row under the point and its first cell.
bool NotifyDrag(CtlListData* d, u32 code, const FrDragMsg* m) {
    ASSERT(m != nullptr);
    const HitCell hit = HitTest(d, m->x, m->y);
    CtlListDrag n{hit.row, 0, 0, 0, m->x, m->y};
    if (hit.row >= 0) {
        n.value = d->rows[size_t(hit.row)][0]->value;
        // Measured from the first cell whichever column was hit, to go with the value, which is
        // the first cell's too.
        n.cellX = m->x - CellsLeft(d);
        n.cellY = m->y - hit.rect.bottom;
    }
    const FrPoint p = InParent(d->frame, m->x, m->y);
    n.x = p.x;
    n.y = p.y;
    const FrHandle frame = d->frame;
    FrFrameNotifyParent(frame, code, reinterpret_cast<FrParam>(&n), reinterpret_cast<FrParam>(m));
    return FrFrameIsValid(frame);
}

bool NotifyHover(CtlListData* d, u32 code, const HitCell& hit, float x, float y) {
    const FrPoint p = InParent(d->frame, x, y);
    const CtlListHover n{hit.row, hit.column,
                         d->rows[size_t(hit.row)][size_t(hit.column)]->value, p.x, p.y,
                         x - hit.rect.left, y - hit.rect.bottom};
    const FrHandle frame = d->frame;
    FrFrameNotifyParent(frame, code, reinterpret_cast<FrParam>(&n), 0);
    return FrFrameIsValid(frame);
}

bool OnMouseMove(CtlListData* d, const FrMouseMsg* m) {
    if (m->held)
        return true;
    const HitCell hit = HitTest(d, m->x, m->y);
    if (hit.row == d->hover.row && hit.column == d->hover.column)
        return true;
    const CtlListPos old = d->hover;
    d->hover = CtlListPos{hit.row, hit.column};
    if (old.row >= 0 && old.row < d->Count() && u32(old.column) < d->Columns()) {
        // Only the row and column of the old cell are known, so its rectangle stays 0 and the
        // offsets sent with CTL_LIST_HOVER_OUT are the point in the frame itself.
        HitCell was;
        was.row = old.row;
        was.column = old.column;
        if (!NotifyHover(d, CTL_LIST_HOVER_OUT, was, m->x, m->y))
            return false;
    }
    if (hit.row >= 0 && hit.row < d->Count())
        return NotifyHover(d, CTL_LIST_HOVER_IN, hit, m->x, m->y);
    return true;
}

// The widest row and the rows that fit the offered height, from the top,
// each cell measured with its column's share of the offered width.
FrSize Measure(CtlListData* d, const FrMeasureRecord* r) {
    const CtlListMetrics& m = d->metrics;
    const float gaps = float(d->Columns()) * m.columnGap;
    const float inner = r->offeredWidth - m.left - m.right - float(d->Columns() - 1) * m.columnGap;
    const FrHandle frame = d->frame;
    float width = 0, height = 0;
    bool fits = true;
    for (i32 row = 0; row < d->Count(); ++row) {
        float w = 0, h = 0;
        for (u32 col = 0; col < d->Columns(); ++col) {
            // Calls MeasureCell directly: the offered width need not be the content width, and its
            // heights must not land in the cache.
            const FrSize s = MeasureCell(d, row, d->rows[size_t(row)][col], col,
                                         inner * d->widths[col], r->offeredHeight);
            if (!FrFrameIsValid(frame))
                return FrSize{0, 0};
            w += s.width;
            h = std::max(h, s.height);
        }
        width = std::max(width, w);
        h += row ? m.rowGap : 0;
        // Once a row does not fit, the height stops growing, while the loop goes on for the widest
        // row. With 50 offered, rows of 20 and a gap of 2, the sums are 20, 42, 64, so the height
        // is 42 plus the margins.
        if (fits && height + h > r->offeredHeight + 0.00001f)
            fits = false;
        if (fits)
            height += h;
    }
    return FrSize{width + m.left + m.right + gaps, height + m.bottom + m.top};
}

void OnAttach(const FrMessage* msg, FrParam wparam) {
    ASSERT_MSG(!*msg->instance, "second list object");
    const FrHandle frame = msg->frame;
    auto* d = new (MEMALLOC(sizeof(CtlListData), MEM_FLAG_ZERO)) CtlListData();
    *msg->instance = d;
    d->frame = frame;
    d->style = msg->style;
    // Moves reach only frames that track hover.
    FrFrameSetMouseMask(frame, FR_MOUSE_RIGHT | FR_MOUSE_WHEEL | FR_MOUSE_HOVER, 0);
    FrFrameSubscribe(frame, FR_MSG_LANGUAGE);
    FrFrameCreate(frame, FR_STYLE_QUEUE_PARENT, 0, CtlScrollProc, 0, nullptr);
    const auto* create = reinterpret_cast<const CtlListCreate*>(*reinterpret_cast<const FrParam*>(wparam));
    if (!create) {
        d->widths.push_back(1.0f);
    } else {
        ASSERT_MSG(create->columns != 0, "empty column list");
        // The last column takes the rest, and its entry in widths is not read: 0.3 and 0.5 in a
        // list of three columns leave 0.2.
        float left = 1.0f;
        for (u32 i = 0; i + 1 < create->columns; ++i) {
            const float w = create->widths[i];
            ASSERT_MSG(w > -1.1920929e-7f && w <= left, "column width out of range");
            d->widths.push_back(w);
            left -= w;
        }
        d->widths.push_back(left);
    }
    if (d->Header()) {
        ASSERT_MSG(!(d->style & CTL_LIST_BOTTOM_UP), "header row in a bottom-up list");
        ASSERT_MSG(create && create->header, "header row without descriptions");
        std::vector<CtlListCell> head(create->header, create->header + d->Columns());
        for (CtlListCell& c : head) {
            c.flags |= CTL_CELL_AT;
            c.row = 0;
            // ApplyDesc ignores cellFlags unless CTL_CELL_FLAGS is set, so the flag is added here;
            // a value the caller did not flag is reset to 0 first.
            if (!(c.flags & CTL_CELL_FLAGS)) {
                c.flags |= CTL_CELL_FLAGS;
                c.cellFlags = 0;
            }
            c.cellFlags |= CTL_CELL_UNSELECTABLE;
        }
        if (!Insert(d, head.data()))
            return;
    }
    ComputePage(d);
}

void OnDetach(const FrMessage* msg) {
    auto* d = CtlTakeInstance<CtlListData>(msg, "list without a list object");
    const FrHandle frame = d->frame;
    // Each row leaves the list before the parent hears of it, as in FreeRow, but the loop runs on
    // even if the frame becomes invalid, because the cells still have to be freed. The header row
    // goes too.
    while (!d->rows.empty()) {
        const i32 row = d->Count() - 1;
        Row taken = std::move(d->rows.back());
        d->rows.pop_back();
        if (RowHoldsData(taken) && FrFrameIsValid(frame))
            FrFrameNotifyParent(frame, CTL_LIST_ROW_FREED, FrParam(row), 0);
        for (Cell* c : taken)
            FreeCell(c);
    }
    HandleCloseSafe(d->icons);
    d->~CtlListData();
    MemFree(d);
}

void OnResized(CtlListData* d, const FrSizeRecord* r) {
    // Rows fill the whole frame less the metrics' margins.
    d->client = FrSize{r->frame.right - r->frame.left, r->frame.top - r->frame.bottom};
    d->barArea = FrSize{r->clientWidth, r->clientHeight};
    Layout(d);
}

u32* Out(FrParam wparam) {
    auto* out = reinterpret_cast<u32*>(wparam);
    ASSERT(out != nullptr);
    return out;
}

}  // namespace

// A message is handled here and then passed on through CtlPassOn. Where a handler reports that the
// frame is gone, the procedure returns 0 at once instead, because the instance may no longer
// exist.
u32 CtlListProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
        reinterpret_cast<FrClassQuery*>(wparam)->base = CtlDefProc;
        break;
    case FR_MSG_PAINT_REQUEST:
        Draw(Data(msg), reinterpret_cast<const FrPaintRecord*>(wparam));
        break;
    case FR_MSG_ATTACH:
        OnAttach(msg, wparam);
        break;
    case FR_MSG_CREATED: {
        CtlListData* d = Data(msg);
        // The metrics are zero until this message is answered; there is no case for it below, so
        // the values have to come from another procedure.
        FrFrameSend(frame, CTL_LIST_MSG_METRICS, 0, reinterpret_cast<FrParam>(&d->metrics));
        if (d->metrics.barProc && Bar(d))
            FrFramePushProc(Bar(d), d->metrics.barProc, 0);
        break;
    }
    case FR_MSG_DETACH:
        OnDetach(msg);
        break;
    case FR_MSG_KEY_DOWN:
        if (!OnKey(Data(msg), reinterpret_cast<const FrKeyEvent*>(wparam)->key))
            return 0;
        break;
    case FR_MSG_MOUSE_DOWN:
        if (!OnMouseDown(Data(msg), reinterpret_cast<const FrMouseMsg*>(wparam)))
            return 0;
        break;
    case FR_MSG_MOUSE_MOVE:
        if (!OnMouseMove(Data(msg), reinterpret_cast<const FrMouseMsg*>(wparam)))
            return 0;
        break;
    case FR_MSG_DRAG_END:
    case FR_MSG_DRAG_PROGRESS:
    case FR_MSG_DROP:
    case FR_MSG_DROP_PROGRESS: {
        // Indexed by the distance from FR_MSG_DRAG_END, so the order follows the message ids; the
        // 0 fills the id between FR_MSG_DROP and FR_MSG_DROP_PROGRESS, which does not reach this
        // case.
        static constexpr u32 kCodes[] = {CTL_LIST_DRAG_END, CTL_LIST_DRAG_PROGRESS, CTL_LIST_DROP,
                                         0, CTL_LIST_DROP_PROGRESS};
        if (!NotifyDrag(Data(msg), kCodes[msg->id - FR_MSG_DRAG_END],
                        reinterpret_cast<const FrDragMsg*>(wparam)))
            return 0;
        break;
    }
    case FR_MSG_HOVER:
        if (!wparam)
            Data(msg)->hover = CtlListPos{-1, -1};
        break;
    case FR_MSG_MOUSE_UP: {
        auto* m = reinterpret_cast<const FrMouseMsg*>(wparam);
        const CtlListData* d = Data(msg);
        // The release acts on the selected row, wherever the point is, and only for buttons 0 and
        // 2.
        if (d->selected < 0 || (m->button != 0 && m->button != 2))
            break;
        const CtlListRowPoint p{d->selected, 0, m->x, m->y};
        FrFrameSend(frame, m->button == 0 ? CTL_LIST_MSG_ACTIVATE : CTL_LIST_MSG_CONTEXT,
                    reinterpret_cast<FrParam>(&p), 0);
        if (!FrFrameIsValid(frame))
            return 0;
        break;
    }
    case FR_MSG_WHEEL: {
        CtlListData* d = Data(msg);
        // The button field carries the signed turn here. Only its sign counts: one message scrolls
        // one row, towards the start for a positive turn and the other way in a bottom-up list.
        const i32 delta = i32(reinterpret_cast<const FrMouseMsg*>(wparam)->button);
        i32 step = delta > 0 ? -1 : 1;
        if (d->style & CTL_LIST_BOTTOM_UP)
            step = -step;
        SetFirst(d, d->first + step);
        break;
    }
    case FR_MSG_CHILD_NOTIFY:
        OnBarNotify(Data(msg), reinterpret_cast<const FrNotifyRecord*>(wparam));
        break;
    case FR_MSG_RESIZED:
        OnResized(Data(msg), reinterpret_cast<const FrSizeRecord*>(wparam));
        break;
    case FR_MSG_MEASURE: {
        auto* r = reinterpret_cast<const FrMeasureRecord*>(wparam);
        *r->wanted = Measure(Data(msg), r);
        if (!FrFrameIsValid(frame))
            return 0;
        break;
    }
    case FR_MSG_FONT: {
        CtlListData* d = Data(msg);
        for (Row& row : d->rows)
            for (Cell* c : row)
                c->cache = 0;
        FrFrameInvalidateContent(frame);
        FrFrameUpdateLayout(frame);
        break;
    }
    case FR_MSG_TEXT_READY:
        OnTextReady(Data(msg), reinterpret_cast<const FrTextReady*>(wparam));
        break;
    case FR_MSG_LANGUAGE:
        OnLanguage(Data(msg));
        break;
    case CTL_LIST_MSG_TEXT:
    case CTL_LIST_MSG_TEXT_DISABLED:
    case CTL_LIST_MSG_TEXT_SELECTED: {
        auto* r = reinterpret_cast<const FrTextLayout*>(wparam);
        ASSERT(r != nullptr);
        FrFrameAddText(frame, r->text, r->length, r->rect, r->layoutFlags, r->style, r->drawFlags,
                       r->colour, r->output, r->models, kLayer);
        break;
    }
    case CTL_LIST_MSG_INSERT:
        if (!Insert(Data(msg), reinterpret_cast<const CtlListCell*>(wparam)))
            return 0;
        break;
    case CTL_LIST_MSG_CLEAR:
        if (!Clear(Data(msg)))
            return 0;
        break;
    case CTL_LIST_MSG_REMOVE:
        if (!Remove(Data(msg), i32(wparam)))
            return 0;
        break;
    case CTL_LIST_MSG_FORGET:
        Forget(Data(msg), reinterpret_cast<const CtlListPos*>(wparam));
        break;
    case CTL_LIST_MSG_FIND:
        Find(Data(msg), reinterpret_cast<CtlListCell*>(wparam));
        break;
    case CTL_LIST_MSG_HIT_TEST: {
        auto* h = reinterpret_cast<CtlListHit*>(wparam);
        ASSERT(h != nullptr);
        const HitCell hit = HitTest(Data(msg), h->x, h->y);
        h->row = hit.row;
        h->column = hit.column;
        break;
    }
    case CTL_LIST_MSG_GET:
        Read(Data(msg), reinterpret_cast<CtlListCell*>(wparam));
        break;
    case CTL_LIST_MSG_GET_COUNT:
        *Out(wparam) = u32(Data(msg)->Count());
        break;
    case CTL_LIST_MSG_GET_FIRST:
        *Out(wparam) = u32(Data(msg)->first);
        break;
    case CTL_LIST_MSG_GET_SELECTED:
        *Out(wparam) = u32(Data(msg)->selected);
        break;
    case CTL_LIST_MSG_ACTIVATE:
    case CTL_LIST_MSG_CONTEXT:
        RaiseRowPoint(Data(msg), msg->id == CTL_LIST_MSG_ACTIVATE ? CTL_LIST_ACTIVATED : CTL_LIST_CONTEXT,
                      reinterpret_cast<const CtlListRowPoint*>(wparam));
        if (!FrFrameIsValid(frame))
            return 0;
        break;
    case CTL_LIST_MSG_MOVE:
        Move(Data(msg), reinterpret_cast<const CtlListMove*>(wparam));
        break;
    case CTL_LIST_MSG_SET:
        if (!Set(Data(msg), reinterpret_cast<const CtlListCell*>(wparam)))
            return 0;
        break;
    case CTL_LIST_MSG_SCROLL_TO: {
        CtlListData* d = Data(msg);
        // The row index counts the header, first does not: row 5 in a list with a header becomes
        // 4. Row 0 would give -1, which SetFirst clamps to 0.
        SetFirst(d, i32(wparam) - d->Header());
        break;
    }
    case CTL_LIST_MSG_ICONS: {
        CtlListData* d = Data(msg);
        HFrameImageList old = d->icons;
        // The new list is duplicated before the old one is closed, so passing the same handle
        // again does not lose it.
        d->icons = wparam ? HandleDup(reinterpret_cast<HFrameImageList>(wparam)) : nullptr;
        HandleCloseSafe(old);
        ForgetAll(d);
        FrFrameInvalidateContent(frame);
        break;
    }
    case CTL_LIST_MSG_PUSH_BAR_PROC:
        if (const FrHandle bar = Bar(Data(msg)))
            FrFramePushProc(bar, reinterpret_cast<FrMsgProc>(wparam), 0);
        break;
    case CTL_LIST_MSG_SELECT: {
        CtlListData* d = Data(msg);
        const i32 row = i32(wparam);
        // An index out of range is ignored here, since Select would assert on it; -1 clears the
        // selection. The parent is not told.
        if (row < -1 || row >= d->Count())
            break;
        Select(d, row, false);
        break;
    }
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}
