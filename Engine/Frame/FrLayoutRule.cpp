// Layout rules: each places one child inside its parent (one of nine cells)
// or next to a child placed by an earlier rule, in a placing pass and in a
// measuring pass that adds up what the cells need.
#include <algorithm>
#include <cmath>

#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrText.h"

namespace {

// Computes positions and sizes of a frame's children from an ordered list of rules, and the size
// the frame needs to hold them. Both passes run FrLayoutRule::Place over a fresh FrLayoutContext,
// which keeps a rectangle for each of nine cells and a record of each placed child for later rules
// to refer to. FrLayoutApplyRules then moves and sizes the children, while FrLayoutMeasureRules
// only adds up the cells. Coordinates start at the bottom left with y upwards. Measuring or moving
// a child may destroy frames, so handles are tested again after such calls.
constexpr u32 kAbove = 0x01, kRightOf = 0x02, kLeftOf = 0x04, kBelow = 0x08, kGroup = 0x10,
              kGap = 0x20, kBottom = 0x40, kCentre = 0x80, kLeft = 0x100, kRight = 0x200,
              kTop = 0x400, kParent = 0x800, kFillWidth = 0x10000, kFillHeight = 0x20000,
              kNoHeight = 0x40000, kNoWidth = 0x80000, kMatch = 0x100000,
              kMatchUpper = 0x200000, kMatchLower = 0x400000, kUpper = 0x800000,
              kLower = 0x1000000, kOffset = 0x2000000, kBlockedEmpty = 0x4000000;
constexpr u32 kBeside = kRightOf | kLeftOf;
constexpr u32 kOver = kAbove | kBelow;


float W(const FrRect& r) {
    return r.right - r.left;
}
float H(const FrRect& r) {
    return r.top - r.bottom;
}
// A cell counts once it has width or height, so a child whose height
// counts as 0 (0x40000) still gives its width.
bool Occupied(const FrRect& r) {
    return r.right > r.left || r.top > r.bottom;
}
FrRect Union(const FrRect& a, const FrRect& b) {
    return FrRect{std::min(a.left, b.left), std::min(a.bottom, b.bottom),
                  std::max(a.right, b.right), std::max(a.top, b.top)};
}

// Column 0 is the centre, 1 the left and 2 the right, while rows run 0 bottom, 1 middle, 2 top.
// Without flags a rule falls in cell 3, the middle of the parent; top with right gives 2 * 3 + 2 =
// 8.
u32 Column(u32 flags) {
    return flags & kLeft ? 1 : flags & kRight ? 2 : 0;
}
u32 Row(u32 flags) {
    return flags & kBottom ? 0 : flags & kTop ? 2 : 1;
}
u32 Cell(u32 flags) {
    return Row(flags) * 3 + Column(flags);
}

float LineGap() {
    float h = 0;
    FrFontGet(0, nullptr, &h, nullptr);
    return h;
}

}  // namespace

struct FrLayoutRecord {
    u32 target;
    // A rule placed next to another child inherits this from it, so a whole chain counts in the
    // cell of the parent-anchored rule it began with.
    u32 anchor;  // anchoring flags
    FrRect rect;
};

// One pass over a frame's rules.
struct FrLayoutContext {
    FrFrameRecord* parent;
    // Width and height of the room: the client area when placing, the offered size when measuring.
    float D, E;
    bool measuring;
    FrRect cells[9];
    TArray<FrLayoutRecord> records;
    float gap = -1;  // font 0's line height once asked

    // Every cell starts as an empty rectangle at its anchor point, so the first union stretches
    // from there and counts the margin. With D = 200 and E = 100, cell 4 starts at (0, 50), and a
    // child from x 10 to 50 makes it 50 wide.
    FrLayoutContext(FrFrameRecord* p, float d, float e, bool m) : parent(p), D(d), E(e), measuring(m) {
        for (u32 cell = 0; cell < 9; ++cell) {
            u32 col = cell % 3, row = cell / 3;
            float x = col == 1 ? 0 : col == 2 ? D : D / 2;
            float y = row == 0 ? 0 : row == 2 ? E : E / 2;
            cells[cell] = FrRect{x, y, x, y};
        }
    }
    float Gap() {
        if (gap < 0)
            gap = LineGap();
        return gap;
    }
    // Width of a cell; centre-column cells count twice their reach from D / 2.
    float CellWidth(u32 cell) const {
        const FrRect& r = cells[cell];
        if (!Occupied(r))
            return 0;
        if (cell % 3 == 0)
            return 2 * std::max(std::fabs(r.left - D / 2), std::fabs(r.right - D / 2));
        return W(r);
    }
    // Middle-row cells count twice their reach from E / 2, as growth on one side has to be matched
    // on the other: with E = 100, a cell from 40 to 70 gives 2 * max(10, 20) = 40.
    float CellHeight(u32 cell) const {
        const FrRect& r = cells[cell];
        if (!Occupied(r))
            return 0;
        if (cell / 3 == 1)
            return 2 * std::max(std::fabs(r.bottom - E / 2), std::fabs(r.top - E / 2));
        return H(r);
    }
};

struct FrLayoutRule {
    u32 target, flags, reference;
    // Their meaning depends on the flags. With kOffset, first is a shift; with kLower a minimum
    // size; with kUpper alone a maximum; with none of these the fixed size. Second is read only
    // when kUpper and kLower are both set, and is then the maximum.
    FrPoint first{0, 0}, second{0, 0};
    i32 record = -1;  // this pass's record, -1 when the rule recorded nothing

    FrLayoutRule(u32 t, u32 f, u32 r) : target(t), flags(f), reference(r) {}
    virtual ~FrLayoutRule() = default;
    virtual void Measure(FrLayoutContext& ctx) { Place(ctx); }
    virtual void Place(FrLayoutContext& ctx);
    virtual bool Targets(u32 id) const { return target == id; }
};

namespace {

// Finds the child a rule refers to: 0xFFFFFFFF means the latest record, any other value the latest
// record of that target. Null when no such record has been made yet in this pass.
const FrLayoutRecord* Reference(const FrLayoutContext& ctx, u32 reference) {
    u32 n = ctx.records.Count();
    if (reference == 0xFFFFFFFFu)
        return n ? &ctx.records[n - 1] : nullptr;
    for (u32 i = n; i-- > 0;)
        if (ctx.records[i].target == reference)
            return &ctx.records[i];
    return nullptr;
}

// The outer edges of the occupied cells of a column or a row.
bool ColumnUnion(const FrLayoutContext& ctx, u32 col, FrRect* out) {
    bool any = false;
    for (u32 row = 0; row < 3; ++row) {
        const FrRect& c = ctx.cells[row * 3 + col];
        if (Occupied(c)) {
            *out = any ? Union(*out, c) : c;
            any = true;
        }
    }
    return any;
}
bool RowUnion(const FrLayoutContext& ctx, u32 row, FrRect* out) {
    bool any = false;
    for (u32 col = 0; col < 3; ++col) {
        const FrRect& c = ctx.cells[row * 3 + col];
        if (Occupied(c)) {
            *out = any ? Union(*out, c) : c;
            any = true;
        }
    }
    return any;
}

}  // namespace

// Works out the child's room, then its size, then its position, and records the result. A missing
// child still leaves a record of size 0, so later rules can refer to it.
void FrLayoutRule::Place(FrLayoutContext& ctx) {
    record = -1;
    const u32 f = flags;
    const float D = ctx.D, E = ctx.E;
    FrFrameRecord* t = FrRelationFindChild(&ctx.parent->relation, target);
    const bool window = t && (t->style & FR_STYLE_WINDOW);
    // A window-style child adds nothing to the parent's need and gets no record in this pass; when
    // placed, it is also not held inside the parent.
    if (ctx.measuring && window)
        return;
    const float gap = f & kGap ? ctx.Gap() : 0.0f;
    const float ox = f & kOffset ? first.x : 0.0f, oy = f & kOffset ? first.y : 0.0f;

    const FrLayoutRecord* ref = Reference(ctx, reference);
    FrRect R = ref ? ref->rect : FrRect{0, 0, 0, 0};
    const u32 anchor = f & kParent ? f : ref ? ref->anchor : 0;
    // Moves the reference edge out to that of the whole column or row. With children 40 and 70
    // wide stacked in the left column, a group rule to the right starts after 70 even if it refers
    // to the narrower one.
    if ((f & kGroup) && ref) {
        FrRect u;
        if ((f & kBeside) && ColumnUnion(ctx, Column(ref->anchor), &u)) {
            if (f & kRightOf)
                R.right = u.right;
            if (f & kLeftOf)
                R.left = u.left;
        }
        if ((f & kOver) && RowUnion(ctx, Row(ref->anchor), &u)) {
            if (f & kAbove)
                R.top = u.top;
            if (f & kBelow)
                R.bottom = u.bottom;
        }
    }
    const float Rw = W(R), Rh = H(R);

    float width = 0, height = 0;
    // A child that is not drawn takes no space under this flag, but still gets a position and a
    // record.
    if (t && !((f & kBlockedEmpty) && (t->state & FR_STATE_NOT_DRAWN))) {
        float aw, ah;
        if (window) {
            aw = ah = 1;
        } else {
            // The room left in the rule's direction. With D = 200, a reference ending at x 60 and
            // a gap of 12, a child to its right has 200 - 60 - 12 = 128. A centred child has twice
            // the smaller distance to an edge. The result may be negative.
            float cx = (R.left + R.right) / 2, cy = (R.bottom + R.top) / 2;
            if (f & kParent)
                aw = D;
            else if (f & kRightOf)
                aw = D - R.right - ox - gap;
            else if (f & kLeftOf)
                aw = ox + R.left - gap;
            else if (f & kLeft)
                aw = D - R.left - ox;
            else if (f & kCentre)
                aw = 2 * std::min(ox + cx, D - cx - ox);
            else if (f & kRight)
                aw = ox + R.right;
            else
                aw = D;
            aw = std::min(aw, D);
            if (f & kParent)
                ah = E;
            else if (f & kAbove)
                ah = E - R.top - oy - gap;
            else if (f & kBelow)
                ah = oy + R.bottom - gap;
            else if (f & kBottom)
                ah = E - R.bottom - oy;
            else if (f & kCentre)
                ah = 2 * std::min(oy + cy, E - cy - oy);
            else if (f & kTop)
                ah = oy + R.top;
            else
                ah = E;
            ah = std::min(ah, E);
        }
        if (!(f & (kUpper | kLower | kOffset))) {
            width = first.x;
            height = first.y;
        }
        // Fills are left out of measuring, where the child's own size is wanted; otherwise the
        // need would simply repeat the size offered.
        if (!ctx.measuring) {
            if (f & kFillWidth)
                width = aw;
            if (f & kFillHeight)
                height = ah;
        }
        if (f & kUpper) {
            // A zero component means no limit in that direction.
            FrPoint limit = f & kLower ? second : first;
            if (limit.x != 0)
                aw = std::min(aw, limit.x);
            if (limit.y != 0)
                ah = std::min(ah, limit.y);
        }
        if (f & kMatchUpper) {
            if (f & kBeside)
                ah = std::min(ah, Rh);
            if (f & kOver)
                aw = std::min(aw, Rw);
        }
        // Applied after the upper limits, so the minimum wins when they conflict: a maximum of 30
        // and a minimum of 50 give room of 50.
        if (f & kLower) {
            aw = std::max(aw, first.x);
            ah = std::max(ah, first.y);
        }
        if (f & kMatchLower) {
            if (f & kBeside)
                ah = std::max(ah, Rh);
            if (f & kOver)
                aw = std::max(aw, Rw);
        }
        if (f & kMatch) {
            if (f & kBeside)
                height = Rh;
            if (f & kOver)
                width = Rw;
        }
        // A fill of a negative room counts as unsized too: the frame would
        // otherwise measure itself later and leave its parent.
        if (width <= 0 || height <= 0) {
            FrHandle h = t->chain.handle;
            // A dimension already known is passed as it is and only the unknown one gets the
            // available room, so a text can find its height for a fixed width. Only the unknown
            // dimensions are taken from the answer.
            FrSize pref = FrRectMeasure(t, FrSize{width > 0 ? width : aw, height > 0 ? height : ah});
            if (!FrHandleIsValid(h)) {
                // The child was destroyed while being measured. The size it returned is still
                // recorded, but the child is not touched again.
                t = nullptr;
            } else {
                t->style |= FR_STYLE_QUEUE_PARENT | FR_STYLE_LAYOUT_PARENT;
            }
            if (width <= 0)
                width = pref.width;
            if (height <= 0)
                height = pref.height;
        }
        // The lower bounds are needed again here, since the measured size may be smaller than the
        // room it was offered.
        if (f & kLower) {
            width = std::max(width, first.x);
            height = std::max(height, first.y);
        }
        if (f & kMatchLower) {
            if (f & kBeside)
                height = std::max(height, Rh);
            if (f & kOver)
                width = std::max(width, Rw);
        }
        // These flags hide a dimension from the parent's need only; in the placing pass the child
        // keeps its real size.
        if (ctx.measuring) {
            if (f & kNoWidth)
                width = 0;
            if (f & kNoHeight)
                height = 0;
        }
        width = std::max(width, 0.0f);
        height = std::max(height, 0.0f);
        // A NaN passes through std::max, because its comparison is false, so this test has to
        // follow the clamp. It also catches infinity.
        if (!std::isfinite(width))
            width = 0;
        if (!std::isfinite(height))
            height = 0;
    }

    // Each axis takes the first flag that applies, with kParent before all others. If a rule names
    // no direction on an axis, the inherited anchor decides: a child right of a top-anchored one
    // gets its x from that child and its y from the parent's top edge.
    float x, y;
    if (f & kParent)
        x = f & kLeft ? 0 : f & kRight ? D - width : (D - width) / 2;
    else if (f & kRightOf)
        x = R.right + gap;
    else if (f & kLeftOf)
        x = R.left - width - gap;
    else if (f & kLeft)
        x = R.left;
    else if (f & kCentre)
        x = (R.left + R.right) / 2 - width / 2;
    else if (f & kRight)
        x = R.right - width;
    else
        x = anchor & kLeft ? 0 : anchor & kRight ? D - width : (D - width) / 2;
    if (f & kParent)
        y = f & kBottom ? 0 : f & kTop ? E - height : (E - height) / 2;
    else if (f & kAbove)
        y = R.top + gap;
    else if (f & kBelow)
        y = R.bottom - height - gap;
    else if (f & kBottom)
        y = R.bottom;
    else if (f & kCentre)
        y = (R.bottom + R.top) / 2 - height / 2;
    else if (f & kTop)
        y = R.top - height;
    else
        y = anchor & kBottom ? 0 : anchor & kTop ? E - height : (E - height) / 2;
    x += ox;
    y += oy;
    if (!window) {
        // The lower clamp is applied last, so a child wider than its parent starts at 0 and sticks
        // out on the right.
        x = std::max(0.0f, std::min(x, D - width));
        y = std::max(0.0f, std::min(y, E - height));
    }

    FrRect rect{x, y, x + width, y + height};
    FrRect& cell = ctx.cells[Cell(anchor)];
    // Counted in the cell of the inherited anchor, which need not be the cell this rule's own
    // flags would give.
    cell = Union(cell, rect);
    record = i32(ctx.records.Push(FrLayoutRecord{target, anchor, rect})) - 1;
    if (!ctx.measuring && t && FrHandleIsValid(t->chain.handle)) {
        FrHandle h = t->chain.handle;
        // Moving the child may destroy it, hence the second test before the size is set.
        FrFrameSetPos(h, FrPoint{x, y});
        if (FrHandleIsValid(h))
            FrFrameSetSize(h, FrSize{width, height});
    }
}

// ---------------------------------------------------------------- passes

void FrLayoutApplyRules(FrFrameRecord* rec) {
    if (rec->rules.Count() == 0)
        return;
    FrHandle h = rec->chain.handle;
    FrLayoutContext ctx(rec, W(rec->rect.client), H(rec->rect.client), false);
    for (u32 i = 0; i < rec->rules.Count(); ++i) {
        rec->rules[i]->Place(ctx);
        // The rules belong to the frame, so neither they nor rec may be touched once its handle
        // has become invalid.
        if (!FrHandleIsValid(h))
            return;
    }
}

// Runs the rules without moving anything, then takes the largest need of any row, column or
// related pair. Returns 0 by 0 for a frame without rules or one destroyed on the way.
FrSize FrLayoutMeasureRules(FrFrameRecord* rec, FrSize offered) {
    const u32 n = rec->rules.Count();
    if (n == 0)
        return FrSize{0, 0};
    FrHandle h = rec->chain.handle;
    FrLayoutContext ctx(rec, offered.width, offered.height, true);
    for (u32 i = 0; i < rec->rules.Count(); ++i) {
        rec->rules[i]->Measure(ctx);
        if (!FrHandleIsValid(h))
            return FrSize{0, 0};
    }
    const float gap = ctx.Gap();
    float needW = 0, needH = 0;
    for (u32 line = 0; line < 3; ++line) {
        // Rows give widths: cells line*3 + column, the centre column first.
        u32 occupiedRow = 0, occupiedCol = 0;
        for (u32 k = 0; k < 3; ++k) {
            occupiedRow += Occupied(ctx.cells[line * 3 + k]);
            occupiedCol += Occupied(ctx.cells[k * 3 + line]);
        }
        if (occupiedRow) {
            u32 c = line * 3, l = c + 1, r = c + 2;
            // With a centre cell, both sides must be as wide as the wider one or the centre would
            // shift. For left 40, centre 60, right 20 and gap 10 the need is 60 + 2 * 40 + 2 * 10
            // = 160; without the centre it is 40 + 20 + 10 = 70.
            float v = Occupied(ctx.cells[c])
                          ? ctx.CellWidth(c) + 2 * std::max(ctx.CellWidth(l), ctx.CellWidth(r))
                          : ctx.CellWidth(l) + ctx.CellWidth(r);
            needW = std::max(needW, v + gap * float(occupiedRow - 1));
        }
        if (occupiedCol) {
            u32 b = line, m = 3 + line, t = 6 + line;
            float v = Occupied(ctx.cells[m])
                          ? ctx.CellHeight(m) + 2 * std::max(ctx.CellHeight(b), ctx.CellHeight(t))
                          : ctx.CellHeight(b) + ctx.CellHeight(t);
            needH = std::max(needH, v + gap * float(occupiedCol - 1));
        }
    }
    // Covers rules that are anchored to the parent and also name a neighbour. Place positions them
    // by the parent alone, so only here is room added for both side by side or one above the
    // other.
    for (u32 i = 0; i < rec->rules.Count(); ++i) {
        const FrLayoutRule* rule = rec->rules[i];
        const u32 f = rule->flags;
        if (!(f & kParent) || !(f & (kBeside | kOver)) || rule->record < 0)
            continue;
        const FrLayoutRecord* ref = nullptr;
        if (rule->reference == 0xFFFFFFFFu) {
            if (rule->record > 0)
                ref = &ctx.records[u32(rule->record - 1)];
        } else {
            // Looks only at records made before this rule's own, the same ones Reference could see
            // when the rule was placed.
            for (u32 k = u32(rule->record); k-- > 0;)
                if (ctx.records[k].target == rule->reference) {
                    ref = &ctx.records[k];
                    break;
                }
        }
        if (!ref)
            continue;
        u32 e = Cell(ref->anchor), fc = Cell(ctx.records[u32(rule->record)].anchor);
        if (f & kBeside) {
            float we = ctx.CellWidth(e), wf = ctx.CellWidth(fc), d;
            // If one of the two is centred, the other's width and the gap count on both sides: a
            // centred 60 next to 30 with gap 10 needs 60 + 2 * (30 + 10) = 140. Otherwise the
            // widths and one gap add up.
            if (fc % 3 == 0)
                d = wf + 2 * (we + gap);
            else if (e % 3 == 0)
                d = we + 2 * (wf + gap);
            else
                d = we + wf + gap;
            needW = std::max(needW, d);
        }
        if (f & kOver) {
            float he = ctx.CellHeight(e), hf = ctx.CellHeight(fc), d;
            if (fc / 3 == 1)
                d = hf + 2 * (he + gap);
            else if (e / 3 == 1)
                d = he + 2 * (hf + gap);
            else
                d = he + hf + gap;
            needH = std::max(needH, d);
        }
    }
    return FrSize{needW, needH};
}

void FrLayoutRulesFree(FrFrameRecord* rec) {
    // The frame owns its rules, and the virtual destructor lets derived rules be deleted through
    // the base pointer.
    for (FrLayoutRule* r : rec->rules)
        delete r;
    rec->rules.Free();
}

// Sets the pairs of a rule already added, where index is its place in the order of adding. New
// rules start with both pairs at zero.
void FrLayoutRuleSetPairs(FrHandle frame, u32 index, FrPoint first, FrPoint second) {
    FrFrameRecord* rec = FrHandleToRecord(frame);
    ASSERT(index < rec->rules.Count());
    rec->rules[index]->first = first;
    rec->rules[index]->second = second;
    FrRectQueue(rec, false);
}

void FrFrameAddLayoutRule(FrHandle frame, u32 target, u32 flags, u32 reference) {
    FrFrameRecord* rec = FR_API_REC(frame);
    // The first rule has no earlier child to refer to, so it is always anchored to the parent,
    // whatever flags the caller gave.
    if (rec->rules.Count() == 0)
        flags |= kParent;
    rec->rules.Push(new FrLayoutRule(target, flags, reference));
    FrRectQueue(rec, false);
}
