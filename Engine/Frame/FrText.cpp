// The text layout: line breaking by the font's fit and the break tables,
// alignment, and text models; and coded strings decoded for frames.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>

#include "Base/rtl/Hash.h"
#include "Base/rtl/HashBytes.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrText.h"
#include "Text/TextDecode.h"

namespace {

// Sorted: searched by bisection.
constexpr char16_t kNoBegin[] = {
    0x0021, 0x0022, 0x0025, 0x0027, 0x0029, 0x002C, 0x002E, 0x003A, 0x003B, 0x003F, 0x005D,
    0x007D, 0x00B0, 0x00B7, 0x2013, 0x2014, 0x2019, 0x201D, 0x2022, 0x2025, 0x2026, 0x2027,
    0x2032, 0x2033, 0x3001, 0x3002, 0x3009, 0x300B, 0x300D, 0x300F, 0x3011, 0x3015, 0x301E,
    0x3041, 0x3043, 0x3045, 0x3047, 0x3049, 0x3063, 0x3083, 0x3085, 0x3087, 0x308E, 0x30A1,
    0x30A3, 0x30A5, 0x30A7, 0x30A9, 0x30C3, 0x30E3, 0x30E5, 0x30E7, 0x30EE, 0x30FB, 0x30FC,
    0xFF01, 0xFF05, 0xFF09, 0xFF0C, 0xFF0E, 0xFF1A, 0xFF1B, 0xFF1F, 0xFF3D, 0xFF5D, 0xFF61,
    0xFF64, 0xFF70, 0xFF9E, 0xFF9F, 0xFFE0};
// Characters that must not be the last on a line, opening brackets among them. 0x2019 stands in
// both tables, so inside a line no break falls on either side of it.
constexpr char16_t kNoEnd[] = {0x0028, 0x005B, 0x005C, 0x007B, 0x00A5, 0x2018,
                               0x2019, 0x201C, 0x2035, 0x3008, 0x300A, 0x300C,
                               0x300E, 0x3010, 0x3014, 0x301D, 0xFF04, 0xFF08,
                               0xFF3B, 0xFF5B, 0xFFE1, 0xFFE5, 0xFFE6};
static_assert(std::size(kNoBegin) == 71 && std::size(kNoEnd) == 23);
// A binary search over an unsorted table would silently miss entries, so a misplaced addition
// stops the build here.
static_assert(std::is_sorted(std::begin(kNoBegin), std::end(kNoBegin)));
static_assert(std::is_sorted(std::begin(kNoEnd), std::end(kNoEnd)));

bool CanBegin(char16_t c) {
    return !std::binary_search(std::begin(kNoBegin), std::end(kNoBegin), c);
}
bool CanEnd(char16_t c) {
    return !std::binary_search(std::begin(kNoEnd), std::end(kNoEnd), c);
}
// Scripts written without spaces between words: BreakAt allows a break before or after such a
// character, subject to the two tables.
bool IsCjk(char16_t c) {
    return (c >= 0x3000 && c <= 0x9FAF) || (c >= 0xAC00 && c <= 0xD7A3) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFDC);
}

// Offsets count code units from the start of the whole text. The white space or line feed at which
// a line was broken is not part of its count.
struct Line {
    u32 start, count;
    float width;
};

// The layout's lines, reused from call to call: a tall rectangle with a
// small font allows far more lines than a stack holds.
TArray<Line> s_lines;

// The settings of one layout run, with the line breaking built on them. It holds no position:
// Break gets the start and hands back the next one, so the caller drives the loop.
struct Breaker {
    HGrFont font;
    const char16_t* text;
    u32 length;
    float lineHeight;
    u32 drawFlags;
    bool single;

    // Width of a run already known to fit, found by fitting it again; the fitted count is of no
    // interest here.
    float Measure(u32 start, u32 count, float width) const {
        u32 n = 0;
        float w = 0;
        FrGr().fontFitText(font, text + start, count, width, lineHeight, drawFlags, &n, &w);
        return w;
    }
    // Tells whether a line from `start` may end just before text[p]. In "ab cd" that holds at the
    // space but not at 'c', since a space before p does not by itself permit a break. Needs p <
    // length.
    bool BreakAt(u32 start, u32 p) const {
        char16_t c = text[p];
        // The line has no character before p to test, and at offset 0 reading one would leave the
        // text. Only white space can be broken at here, which gives an empty line.
        if (p == start)
            return c <= 0x20;
        char16_t before = text[p - 1];
        return (c <= 0x20 || IsCjk(c) || IsCjk(before)) && CanBegin(c) && CanEnd(before);
    }
    // One line from `start`; *next is where the following line starts.
    Line Break(u32 start, float width, bool indented, u32* next) const {
        u32 left = length - start;
        u32 c = 0;
        float fitWidth = 0;
        FrGr().fontFitText(font, text + start, left, width, lineHeight, drawFlags, &c, &fitWidth);
        // The count is used as an index below, so it is held to what is left of the text.
        c = std::min(c, left);
        // A single line takes whatever fits: it is not cut at line feeds or moved back to a word
        // boundary.
        if (single) {
            *next = start + c;
            return Line{start, c, fitWidth};
        }
        // `e` is the end of the fitted run, or the first line feed inside it. A line feed directly
        // after the run also passes the test below, so it does not produce an extra empty line.
        u32 e = start + c;
        for (u32 i = start; i < start + c; ++i)
            if (text[i] == u'\n') {
                e = i;
                break;
            }
        // A line feed always ends the line and is consumed with it.
        if (e < length && text[e] == u'\n') {
            *next = e + 1;
            return Finish(start, e, width, c, fitWidth);
        }
        if (e == length || c == left) {
            *next = e;
            return Finish(start, e, width, c, fitWidth);
        }
        // Goes back from the first character that did not fit, down to `start` itself. With "hello
        // world" and 8 units fitted, p runs 8, 7, 6 and stops at the space at 5: the line is
        // "hello" and the next starts at 6.
        for (u32 p = e + 1; p-- > start;) {
            if (!BreakAt(start, p))
                continue;
            // White space before the break is dropped from the line, so it does not count in the
            // width used for right and centred alignment.
            u32 end = p;
            while (end > start && text[end - 1] <= 0x20)
                --end;
            *next = text[p] <= 0x20 ? p + 1 : p;
            return Line{start, end - start, Measure(start, end - start, width)};
        }
        // The first line shares its row with earlier text. Rather than split a word there, it
        // stays empty and the word gets the full width of the next line; *next does not advance,
        // which the caller accepts only for an indented line.
        if (indented) {
            *next = start;
            return Line{start, 0, 0};
        }
        *next = e;
        // A word wider than a full line is split where the fit ended. When not even one character
        // fitted, *next equals `start` and the caller stops.
        return Finish(start, e, width, c, fitWidth);
    }
    // The width from the fit holds only if the line kept every fitted character; a shortened line
    // is measured again.
    Line Finish(u32 start, u32 end, float width, u32 fitted, float fitWidth) const {
        u32 n = end - start;
        return Line{start, n, n == fitted ? fitWidth : Measure(start, n, width)};
    }
};

// Of these four draw flags one at most may remain, and the order of kOrder decides which; other
// bits pass through. 0x52 becomes 0x42: 0x40 comes before 0x10, and 0x2 is kept.
u32 OnlyFirstOf(u32 flags) {
    constexpr u32 kOrder[] = {0x1, 0x8, 0x40, 0x10};
    constexpr u32 kAll = 0x1 | 0x8 | 0x40 | 0x10;
    for (u32 bit : kOrder)
        if (flags & bit)
            return (flags & ~kAll) | bit;
    return flags;
}

// Grows the extent to cover `r`; y runs upwards, so bottom is the smaller value.
void Merge(FrRect* extent, const FrRect& r) {
    extent->left = std::min(extent->left, r.left);
    extent->bottom = std::min(extent->bottom, r.bottom);
    extent->right = std::max(extent->right, r.right);
    extent->top = std::max(extent->top, r.top);
}

#define Rec(frame) FR_API_REC(frame)

// ---------------------------------------------------------------- requests

struct Request {
    // A handle rather than a record pointer, so that the answer can find out whether the frame
    // still exists.
    FrHandle frame;
    u32 tag;
    HashNode node;
};
// The requests still waiting for their text, at most one for each pair of frame and tag. The
// table's entries are allocated by FrFrameRequestText and freed through RequestFree.
THash<Request> s_requests;

// Different pairs may share a hash, so lookups also compare the frame and tag, or the request's
// address.
u32 RequestHash(FrHandle frame, u32 tag) {
    u32 key[2] = {frame, tag};
    u32 h = 0;
    HashBytes(&h, key, sizeof key);
    return h;
}

void RequestsInit() {
    if (s_requests.SlotCount() == 0) {
        s_requests.Initialize(u32(offsetof(Request, node)), 8);
        s_requests.SetMaxSlots(1024);
    }
}

// The hash node lies inside the request, so it leaves the table before its memory goes.
void RequestFree(Request* r) {
    s_requests.Remove(r);
    delete r;
}

// Called by the decoder with the finished text. The request is freed before the message is sent,
// so a handler may ask for the same tag again without meeting the old entry.
void OnDecoded(void* data, const char16_t* text) {
    auto* r = static_cast<Request*>(data);
    bool known = false;
    for (Request* e = s_requests.FindFirst(RequestHash(r->frame, r->tag)); e;
         e = s_requests.FindNext(e))
        known |= e == r;
    ASSERT_MSG(known, "decoded text for an unknown request");
    FrHandle frame = r->frame;
    // The record lives on this stack frame, so the receiver must not keep a pointer to it after
    // the message.
    FrTextReady ready{r->tag, text};
    RequestFree(r);
    if (FrFrameRecord* rec = FrHandleToRecord(frame))
        FrMsgSendTop(rec, FR_MSG_TEXT_READY, reinterpret_cast<FrParam>(&ready), 0);
}

}  // namespace

// Works in two passes: first the text is broken into s_lines, then each line is placed, since
// vertical alignment needs the line count. The shared s_lines means a run must not start inside
// another.
void FrTextLayoutRun(u32 frameStyle, const FrTextLayout* req) {
    ASSERT_MSG(req->text != nullptr, "layout of a null text");
    ASSERT_MSG(req->output || req->models, "layout without an output");
    const FrTextStyle& style = FrTextStyleGet(req->style == -1 ? frameStyle : u32(req->style));
    HGrFont font = nullptr;
    float H = 0;
    u32 fontFlags = 0;
    FrFontGet(style.font, &font, &H, &fontFlags);
    ASSERT_MSG(H != 0, "font line height 0");
    const u32 drawFlags = OnlyFirstOf(req->drawFlags | style.flags | fontFlags);
    u32 colour = req->colour >> 24 ? req->colour : style.colour;
    ASSERT_MSG(colour >> 24, "text colour with alpha 0");

    // Stands in when the caller wants only models. Its flags stay 0, so the tests below need no
    // null check and nothing is written to it.
    static FrTextOutput s_empty;
    FrTextOutput* out = req->output ? req->output : &s_empty;
    const bool flow = (out->flags & FR_OUT_FLOW) && out->flow;
    FrRect r = *req->rect;
    // The flow's y is an offset from the rectangle's top, falling as lines are added; the clamp
    // keeps a flow that has run past the bottom from turning the rectangle over.
    if (flow)
        r.top = std::max(r.top + out->flow->y, r.bottom);
    float w = r.right - r.left, h = r.top - r.bottom;
    if (w < 0 || h < 0)
        w = h = 0;

    // Counts lines of height H with a gap of 2, rounded to the nearest and at least one. With H =
    // 12, a height of 40 gives 42 / 14 = 3 lines; a height of 32 gives 2.43, so 2.
    u32 limit;
    if (req->layoutFlags & FR_TEXT_SINGLE_LINE)
        limit = 1;
    else if (h > 4194303.0f)
        limit = 1000;
    else
        limit = std::max(1u, u32(std::lround((h + 2) / (H + 2))));

    const float pixel = FrGetPixelSize();
    const float flowX = flow ? out->flow->x : 0.0f;
    Breaker b{font, req->text, req->length, H / pixel, drawFlags,
              bool(req->layoutFlags & FR_TEXT_SINGLE_LINE)};
    s_lines.Truncate(0);
    u32 pos = 0;
    while (s_lines.Count() < limit && pos < req->length) {
        bool first = s_lines.Count() == 0;
        bool indented = first && flowX > 0;
        u32 next = pos;
        // Only the first line loses the width that earlier text has taken; later ones start at the
        // rectangle's left edge.
        Line line = b.Break(pos, first ? w - flowX : w, indented, &next);
        s_lines.Push(line);
        if (next == pos && !indented)
            break;  // nothing fits: the rest cannot be laid out
        pos = next;
    }
    const u32 n = s_lines.Count();

    if (out->flags & FR_OUT_LINES)
        out->lines.Reserve(n);
    // Less than the length when the lines ran out, so a caller can go on from there; line feeds
    // and spaces swallowed at breaks are counted.
    if ((out->flags & FR_OUT_CONSUMED) && out->consumed)
        *out->consumed = pos;
    const bool extent = (out->flags & FR_OUT_EXTENT) && out->extent;
    // Starts inverted so that the first Merge sets real edges. Without lines it stays so, which
    // FrFrameMeasureText turns into a zero size.
    if (extent)
        *out->extent = FrRect{r.right, r.top, r.left, r.bottom};

    // Bottom edge of the first line; the others follow below it. For the middle case with H = 12,
    // two lines and a rectangle from 0 to 100, it is (28 - 2 + 100) / 2 - 12 = 51. Bottom wins
    // over middle when both are set.
    const u32 lf = req->layoutFlags;
    float y;
    if (lf & FR_TEXT_BOTTOM)
        y = r.bottom + float(n - 1) * (H + 2);
    else if (lf & FR_TEXT_MIDDLE)
        y = ((H + 2) * float(n) - 2 + r.top + r.bottom) / 2 - H;
    else
        y = r.top - H;
    if (y > r.top)
        y = r.top;

    for (u32 i = 0; i < n; ++i) {
        const Line& line = s_lines[i];
        float x;
        if (lf & FR_TEXT_RIGHT)
            x = r.right - line.width;
        else if (lf & FR_TEXT_CENTRE)
            x = (r.left + r.right) / 2 - line.width / 2;
        else
            x = r.left;
        if (flow) {
            if (i == 0) {
                // A centred line was fitted into the width right of flowX, whose centre lies only
                // half of flowX further right. With width 100, flowX 20 and a line of 40, x goes
                // from 30 to 40.
                x += (lf & FR_TEXT_CENTRE) && !(lf & FR_TEXT_RIGHT) ? flowX / 2 : flowX;
                if (extent)
                    out->extent->left = x;
            } else {
                out->flow->y -= H + 2 * pixel;
            }
            // Relative to the rectangle's left edge, like the flow's x on entry, so the next text
            // can continue right after this line.
            out->flow->x = x + line.width - r.left;
        }
        FrRect lr;
        // Only the line's rectangle is snapped to whole pixels: with a pixel of 0.5, 10.3 becomes
        // 10.5. The running y keeps its exact value, so rounding errors do not add up.
        lr.left = std::round(x / pixel) * pixel;
        lr.bottom = std::round(y / pixel) * pixel;
        lr.right = lr.left + line.width;
        lr.top = lr.bottom + H;
        if (extent)
            Merge(out->extent, lr);
        // The entry points into the caller's text, which must outlive the list.
        if (out->flags & FR_OUT_LINES)
            out->lines.Push(FrTextLine{req->text + line.start, line.count, line.width, lr});
        if (req->models && H != 0) {
            FrPoint at{lr.left, lr.bottom};
            // A line for which no model comes back adds nothing, so the list can be shorter than
            // the line count.
            if (HGrModel m = FrGr().fontBuildModel(font, req->text + line.start, line.count, H,
                                                   &at, &lr, colour, drawFlags))
                req->models->Push(m);
        }
        y -= H + 2 * pixel;
    }
    // The handle belongs to this run and is needed up to the last model; an early return added
    // above would have to close it too.
    HandleClose(font);
}

FrSize* FrFrameMeasureText(FrSize* out, FrHandle frame, const char16_t* text, u32 length,
                           const FrRect* rect, u32 layoutFlags, i32 style, u32 drawFlags,
                           FrTextOutput* output) {
    FrFrameRecord* rec = Rec(frame);
    FR_API_CHECK(text != nullptr);
    FrRect local{};
    FrTextOutput own;
    FrTextOutput* o = output ? output : &own;
    FrRect* savedExtent = o->extent;
    const u32 savedFlags = o->flags;
    // The extent is switched on for this run only, in the caller's output if there is one; its
    // flags and pointer are put back afterwards, while the other results stay with the caller.
    o->flags |= FR_OUT_EXTENT;
    if (!o->extent)
        o->extent = &local;
    FrRect& extent = *o->extent;
    FrTextLayout req{text, length, rect, layoutFlags, style, drawFlags, 0, o, nullptr};
    FrTextLayoutRun(rec->textStyle, &req);
    o->flags = savedFlags;
    o->extent = savedExtent;
    if (extent.right < extent.left || extent.top < extent.bottom)
        *out = FrSize{0, 0};
    else
        *out = FrSize{extent.right - extent.left, extent.top - extent.bottom};
    return out;
}

void FrFrameLayoutText(FrHandle frame, const char16_t* text, u32 length, const FrRect* rect,
                       u32 layoutFlags, i32 style, u32 drawFlags, u32 colour,
                       FrTextOutput* output, TArray<HGrModel>* models) {
    FrFrameRecord* rec = Rec(frame);
    FR_API_CHECK(text != nullptr);
    FrTextLayout req{text, length, rect, layoutFlags, style, drawFlags, colour, output, models};
    FrTextLayoutRun(rec->textStyle, &req);
}

u32 FrFrameAddText(FrHandle frame, const char16_t* text, u32 length, const FrRect* rect,
                   u32 layoutFlags, i32 style, u32 drawFlags, u32 colour, FrTextOutput* output,
                   TArray<HGrModel>* models, u32 layer) {
    Rec(frame);
    FR_API_CHECK(text != nullptr);
    FR_API_CHECK(layer < FR_CONTENT_LAYERS);
    TArray<HGrModel> local;
    TArray<HGrModel>* list = models ? models : &local;
    // The caller's list may already hold models; only those appended from here on are added to the
    // frame.
    u32 first = list->Count();
    FrFrameLayoutText(frame, text, length, rect, layoutFlags, style, drawFlags, colour, output,
                      list);
    // The last argument tells the two cases apart: 0 when the caller's list keeps the models, 1
    // when they were only in the local one.
    u32 added = list->Count() - first;
    if (added)
        FrContentAddModels(frame, added, list->Ptr() + first, layer, models ? 0 : 1);
    return added;
}

// ---------------------------------------------------------------- requests

void FrFrameRequestText(FrHandle frame, const TextWord* coded, u32 tag) {
    ASSERT_MSG(coded != nullptr, "text request without a coded string");
    Rec(frame);
    RequestsInit();
    u32 hash = RequestHash(frame, tag);
    // A new request replaces a pending one with the same frame and tag. The decoding is cancelled
    // first, as the decoder holds the pointer that is about to be freed.
    if (Request* old = s_requests.Find(
            hash, [&](const Request* e) { return e->frame == frame && e->tag == tag; })) {
        TextDecodeCancel(OnDecoded, old);
        RequestFree(old);
    }
    auto* r = new Request{frame, tag, {}};
    // It must be in the table before decoding starts: an immediate answer looks it up there and
    // frees it, so `r` is not to be used after the call.
    s_requests.Add(r, hash);
    TextDecodeAsync(coded, OnDecoded, r);  // may answer at once
}

void FrTextCancelRequests(FrHandle frame) {
    if (s_requests.SlotCount() == 0)
        return;
    // The hash needs the tag as well, so finding all requests of one frame takes a walk over the
    // table. The successor is read before the current entry may be freed.
    for (Request* r = s_requests.Head(); r;) {
        Request* next = s_requests.Next(r);
        if (r->frame == frame) {
            TextDecodeCancel(OnDecoded, r);
            RequestFree(r);
        }
        r = next;
    }
}

u32 FrTextPendingCount() {
    u32 n = 0;
    for (Request* r = s_requests.Head(); r; r = s_requests.Next(r))
        ++n;
    return n;
}
