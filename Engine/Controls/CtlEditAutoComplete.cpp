/*
 * Extends the edit box with a drop list of completions. The candidates live in a hash table that
 * outlasts the list; rows are built from them when the list opens and go when it is destroyed. A
 * change notice from the box filters the rows and, if the text grew, writes the first shown row
 * into the box with the added part selected. Up and down step through the shown rows, and
 * activating a row takes its text and closes the list. Frame calls can destroy the box, and its
 * data with it, so handles are tested again before further use.
 */
#include "Engine/Controls/CtlEditAutoComplete.h"

#include <algorithm>
#include <cstddef>
#include <new>

#include "Base/rtl/Array.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Controls/CtlTextSelectable.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrKey.h"

namespace {

constexpr u32 kListId = 0;
constexpr u32 kListStyle = 0x8128, kRowStyle = 0x3801;
constexpr u32 kKeyDown = 28, kKeyUp = 31;

// Allocated and freed by hand: the table links candidates through the embedded node, so whoever
// removes one must also destroy and free it.
struct Candidate {
    HashNode node;
    TArray<char16_t> text;  // terminated
    u32 generation;
    u32 id;
};

struct CtlEditAutoCompleteData {
    // The text starts as a lone terminator, so Len gives 0 before anything has been typed.
    CtlEditAutoCompleteData() : table(offsetof(Candidate, node), 32) {
        last.SetChunk(128);
        *last.Add() = 0;
    }
    FrHandle frame = 0;
    TArray<char16_t> last;  // the text as typed, terminated
    THash<Candidate> table;
    // Alternates between 0 and 1. Between calls of SetCandidates every candidate in the table
    // carries this value.
    u32 generation = 0;
    // Counts up and is not wound back when candidates go; the same number names the candidate's
    // row in the list.
    u32 nextId = 0;
    // Set while the box's text is changed from here: its change notice is
    // not typing.
    bool setting = false;
};

CtlEditAutoCompleteData* Data(const FrMessage* msg) {
    ASSERT_MSG(msg->instance && *msg->instance, "auto-complete edit without an instance");
    return static_cast<CtlEditAutoCompleteData*>(*msg->instance);
}

// The array must hold at least its terminator; a count of 0 would wrap round to a huge length.
u32 Len(const TArray<char16_t>& t) {
    return t.Count() - 1;
}

void ReadText(FrHandle box, TArray<char16_t>* out) {
    const u32 n = CtlEditGetLength(box);
    out->SetCount(n + 1);
    CtlEditGetText(box, n + 1, out->Ptr());
    (*out)[n] = 0;
    // The count is cut to the first terminator, so Len matches the string really copied even if
    // that is shorter than the length reported before.
    out->SetCount(StrLenW(out->Ptr()) + 1);
}

FrHandle View(FrHandle box) {
    return FrFrameGetChild(box, kListId);
}

FrHandle ListOf(FrHandle view) {
    return view ? CtlViewGetContent(view) : 0;
}

// The defaults are sent through the box's own chain, where a proc ahead of this one can overwrite
// them. CtlEditAutoCompleteProc answers the message by leaving them alone.
CtlEditAutoCompleteMetrics Metrics(FrHandle box) {
    CtlEditAutoCompleteMetrics m{CtlTextSelectableProc, CtlViewProc, 0, 0, 0, 0, 100};
    FrFrameSend(box, CTL_EDIT_AC_MSG_METRICS, 0, reinterpret_cast<FrParam>(&m));
    return m;
}

void AddRow(FrHandle list, FrMsgProc proc, const Candidate* c) {
    const CtlFrameListItem item{kRowStyle, c->id, proc, 0};
    const FrHandle row = CtlFrameListAddItem(list, &item);
    if (!row || !FrFrameIsValid(row))
        return;
    FrFrameSend(row, CTL_TEXTSEL_MSG_SET_PLAIN, reinterpret_cast<FrParam>(c->text.Ptr()), 0);
    // Placed by the comparator with an empty text: in place now.
    if (FrFrameIsValid(list) && CtlFrameListGetItem(list, c->id))
        CtlFrameListResortItem(list, c->id);
}

// A row with a text is shown when it starts with the typed text.
void Filter(FrHandle list, FrHandle row, u32 id, const TArray<char16_t>& typed) {
    // An empty text means the row has not decoded its string yet. It is left as it is, and
    // ListNotify filters it once the decoded note arrives.
    TArray<char16_t> text;
    CtlTextSelectableGetText(row, &text);
    if (Len(text) == 0)
        return;
    // Only as many units as were typed are compared, ignoring case: typed "an" compares two units,
    // so "Anna" is shown and "Bob" hidden.
    const u32 shown = StrCmpIW(text.Ptr(), typed.Ptr(), Len(typed)) == 0 ? 1 : 0;
    CtlFrameListShowItem(list, id, shown);
}

void FilterAll(FrHandle list, const TArray<char16_t>& typed) {
    FrHandle row = 0;
    u32 id = 0;
    // Walks hidden rows too, unlike the Shown variant, so rows hidden by a longer text can come
    // back when it is shortened.
    CtlFrameListGetRelative(list, CTL_FRAMELIST_FIRST, 0, &row, &id);
    while (row && FrFrameIsValid(list)) {
        Filter(list, row, id, typed);
        if (!FrFrameIsValid(list))
            return;
        CtlFrameListGetRelative(list, CTL_FRAMELIST_AFTER, id, &row, &id);
    }
}

void CreateList(FrHandle box, CtlEditAutoCompleteData* d) {
    ASSERT_MSG(!View(box), "the drop list exists already");
    const CtlEditAutoCompleteMetrics m = Metrics(box);
    if (!FrFrameIsValid(box))
        return;
    const CtlViewContent content{0, CtlFrameListSelectProc, 0};
    const FrHandle view =
        FrFrameCreate(box, kListStyle, kListId, m.list, reinterpret_cast<FrParam>(&content), nullptr);
    if (!FrFrameIsValid(view))
        return;
    FrFrameSetLayer(view, -1);
    const FrHandle list = ListOf(view);
    if (!list)
        return;
    for (const Candidate* c : d->table) {
        AddRow(list, m.row, c);
        if (!FrFrameIsValid(list))
            return;
    }
    // Set after the loop, so the rows above are added without this comparator; rows that
    // SetCandidates adds later to an open list do meet it.
    CtlFrameListSetComparator(list, CtlTextSelectableCompare);
}

// While the flag is up, the change notice does not reach TextChanged, so the remembered typed text
// survives completion and walking. If the box died during the call, d is freed and must not be
// written.
void SetBoxText(FrHandle box, CtlEditAutoCompleteData* d, const char16_t* text) {
    d->setting = true;
    CtlEditSetText(box, text);
    if (FrFrameIsValid(box))
        d->setting = false;
}

// Replaces the whole set while keeping candidates that appear in both. Strings are separated by
// terminators, the last one may lack its own, and empty ones are skipped. A null pointer skips the
// parsing, so every candidate is removed.
void SetCandidates(FrHandle box, CtlEditAutoCompleteData* d, const CtlEditAutoCompleteSet* s) {
    ASSERT_MSG(s != nullptr, "CtlEditAutoComplete");
    // One flipped bit is enough to tell old from new. With Ann and Bob stamped 1, a call with Bob
    // and Cat stamps 0: Bob is restamped, Cat is added with 0, and Ann, still 1, is removed below.
    const u32 generation = d->generation ^ 1;
    const FrHandle list = ListOf(View(box));
    const CtlEditAutoCompleteMetrics m = list ? Metrics(box) : CtlEditAutoCompleteMetrics{};
    const char16_t* p = s->strings;
    const char16_t* end = p ? p + s->length : p;
    TArray<char16_t> text;
    while (p && p < end) {
        text.Truncate(0);
        while (p < end && *p)
            *text.Add() = *p++;
        *text.Add() = 0;
        ++p;
        if (Len(text) == 0)
            continue;
        const u32 hash = StrHashIW(text.Ptr());
        // Candidates match without regard to case, so "ann" after "Ann" adds nothing and the first
        // spelling stays.
        Candidate* c = d->table.Find(hash, [&text](const Candidate* e) {
            return StrCmpIW(e->text.Ptr(), text.Ptr()) == 0;
        });
        if (c) {
            c->generation = generation;
            continue;
        }
        c = new (MEMALLOC(sizeof(Candidate), MEM_FLAG_ZERO)) Candidate();
        c->text.SetChunk(128);
        c->text.SetCount(text.Count());
        std::copy(text.Ptr(), text.Ptr() + text.Count(), c->text.Ptr());
        c->generation = generation;
        c->id = d->nextId++;
        d->table.Add(c, hash);
        // Without an open list the table alone is updated; CreateList makes the rows later.
        if (list && FrFrameIsValid(list))
            AddRow(list, m.row, c);
    }
    for (Candidate* c : d->table) {
        if (c->generation == generation)
            continue;
        // The row leaves the list while the candidate still exists, since its id is read from
        // there.
        if (list && FrFrameIsValid(list) && CtlFrameListGetItem(list, c->id))
            FrFrameSend(list, CTL_FRAMELIST_MSG_REMOVE, c->id, 0);
        d->table.Remove(c);
        c->~Candidate();
        MemFree(c);
    }
    d->generation = generation;
}

// Runs only for changes not made through SetBoxText. An empty text closes the list unless the
// style keeps it for empty text as well.
void TextChanged(const FrMessage* msg) {
    const FrHandle box = msg->frame;
    CtlEditAutoCompleteData* d = Data(msg);
    TArray<char16_t> typed;
    ReadText(box, &typed);
    if (Len(typed) != 0 || (msg->style & CTL_EDIT_AC_ALWAYS)) {
        if (FrFrameHasFocus(box)) {
            if (!View(box))
                CreateList(box, d);
            if (!FrFrameIsValid(box))
                return;
            if (const FrHandle list = ListOf(View(box)))
                FilterAll(list, typed);
            if (!FrFrameIsValid(box))
                return;
        }
        const FrHandle list = ListOf(View(box));
        // Completion happens only when the text grew. After "an" became "Anna", deleting the
        // selected "na" leaves two units against two remembered, so nothing is filled in again and
        // the deletion holds.
        if (Len(d->last) < Len(typed)) {
            FrHandle row = 0;
            if (list)
                CtlFrameListGetRelativeShown(list, CTL_FRAMELIST_FIRST, 0, &row, nullptr);
            TArray<char16_t> first;
            if (row)
                CtlTextSelectableGetText(row, &first);
            // A row whose text is not decoded yet is shorter than what was typed and would wipe it
            // out, so it is not used.
            if (row && Len(first) >= Len(typed)) {
                SetBoxText(box, d, first.Ptr());
                if (!FrFrameIsValid(box))
                    return;
                // The caret goes to the end and the anchor behind the typed part: for "an" and
                // "Anna" that is 4 and 2, so "na" is selected and the next character typed
                // replaces it.
                CtlEditSetSelection(box, Len(first), Len(typed));
                if (!FrFrameIsValid(box))
                    return;
            }
        } else if (list) {
            CtlFrameListClearSelection(list);
        }
    } else {
        FrFrameDestroy(View(box));
    }
    if (!FrFrameIsValid(box))
        return;
    // What was typed is remembered, not the completed text in the box. The next comparison of
    // lengths and the way back in Walk both depend on this.
    d = Data(msg);
    d->last.SetCount(typed.Count());
    std::copy(typed.Ptr(), typed.Ptr() + typed.Count(), d->last.Ptr());
}

// With no row selected, down starts at the first shown row and up at the last. Stepping past an
// end clears the selection and restores the typed text, so the next press enters the list again.
void Walk(const FrMessage* msg, bool down) {
    const FrHandle box = msg->frame;
    const FrHandle view = View(box);
    const FrHandle list = ListOf(view);
    if (!list)
        return;
    CtlEditAutoCompleteData* d = Data(msg);
    u32 selected = 0;
    FrHandle row = 0;
    u32 id = 0;
    if (CtlFrameListGetSelection(list, &selected)) {
        CtlFrameListGetRelativeShown(list, down ? CTL_FRAMELIST_AFTER : CTL_FRAMELIST_BEFORE,
                                     selected, &row, &id);
        if (!row) {
            // Past either end: back to what was typed.
            CtlFrameListClearSelection(list);
            if (FrFrameIsValid(box))
                SetBoxText(box, d, d->last.Ptr());
            return;
        }
    } else {
        CtlFrameListGetRelativeShown(list, down ? CTL_FRAMELIST_FIRST : CTL_FRAMELIST_LAST, 0,
                                     &row, &id);
        if (!row)
            return;
    }
    CtlFrameListSelect(list, id);
    if (!FrFrameIsValid(box) || !FrFrameIsValid(row))
        return;
    TArray<char16_t> text;
    CtlTextSelectableGetText(row, &text);
    SetBoxText(box, d, text.Ptr());
    if (!FrFrameIsValid(box) || !FrFrameIsValid(row) || !FrFrameIsValid(view))
        return;
    // The row's position and size become a rectangle that the view scrolls to, so the selected row
    // stays in sight.
    FrPoint pos{0, 0};
    FrSize size{0, 0};
    FrFrameGetGeometry(row, &pos, &size, nullptr, nullptr);
    const FrRect rect{pos.x, pos.y, pos.x + size.width, pos.y + size.height};
    CtlViewMakeVisible(view, &rect);
}

void ListNotify(const FrMessage* msg, const CtlFrameListNote* note) {
    const FrHandle box = msg->frame;
    CtlEditAutoCompleteData* d = Data(msg);
    if (note->code == CTL_TEXTSEL_ACTIVATED) {
        // The text is copied out of the row first, because the view that holds the row is
        // destroyed below.
        TArray<char16_t> text;
        CtlTextSelectableGetText(note->item, &text);
        SetBoxText(box, d, text.Ptr());
        if (!FrFrameIsValid(box))
            return;
        // Caret at the end and anchor at 0 select the whole text, so typing on replaces it.
        CtlEditSetSelection(box, Len(text), 0);
        if (FrFrameIsValid(box))
            FrFrameDestroy(View(box));
        return;
    }
    if (note->code == CTL_TEXTSEL_DECODED && note->first == 0) {
        const FrHandle list = ListOf(View(box));
        if (!list)
            return;
        // The row was sorted and filtered while its text was still empty, so both are done again
        // now that the text is known.
        CtlFrameListResortItem(list, note->id);
        TArray<char16_t> typed;
        ReadText(box, &typed);
        if (FrFrameIsValid(list) && FrFrameIsValid(note->item))
            Filter(list, note->item, note->id, typed);
    }
}

// The list hangs below the box, or stands above it where the screen ends.
void Place(FrHandle box, const FrSizeRecord* r) {
    const FrHandle view = View(box);
    if (!view)
        return;
    const CtlEditAutoCompleteMetrics m = Metrics(box);
    if (!FrFrameIsValid(view))
        return;
    const FrRect& f = r->frame;  // the box, in its client's coordinates
    const float width = std::max(f.right - f.left - m.left + m.extraWidth, 0.0f);
    FrSize wanted{0, 0};
    FrFrameMeasure(&wanted, view, {width, 0});
    const float height = std::min(wanted.height, m.maxHeight);
    // Y grows upward and the point is the list's lower left corner. With the box's bottom at 50,
    // no gap and a height of 80 it comes to -30; if that is also below 0 in the root frame, the
    // list's lower edge moves to the box's top plus gapAbove.
    FrPoint at{f.left + m.left, f.bottom + m.gapBelow - height};
    FrPoint root{0, 0};
    FrFramePointToFrame(&root, box, at, 0);
    if (root.y < 0)
        at.y = f.top + m.gapAbove;
    FrFrameSetRect(view, at, {width, height});
}

}  // namespace

u32 CtlEditAutoCompleteProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle box = msg->frame;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
        reinterpret_cast<FrClassQuery*>(wparam)->base = CtlEditProc;
        break;
    case FR_MSG_ATTACH: {
        ASSERT_MSG(!*msg->instance, "second auto-complete edit instance");
        auto* d = new (MEMALLOC(sizeof(CtlEditAutoCompleteData), MEM_FLAG_ZERO))
            CtlEditAutoCompleteData();
        d->frame = box;
        *msg->instance = d;
        break;
    }
    case FR_MSG_DETACH: {
        auto* d = CtlTakeInstance<CtlEditAutoCompleteData>(msg, "auto-complete edit without an instance");
        // The table does not own its candidates, so they are unlinked, destroyed and freed one by
        // one before the table itself goes.
        while (Candidate* c = d->table.Head()) {
            d->table.Remove(c);
            c->~Candidate();
            MemFree(c);
        }
        d->~CtlEditAutoCompleteData();
        MemFree(d);
        break;
    }
    case FR_MSG_KEY_DOWN: {
        const u32 key = reinterpret_cast<const FrKeyEvent*>(wparam)->key;
        if (key == kKeyDown || key == kKeyUp) {
            Walk(msg, key == kKeyDown);
            // Both keys end here even without a list, so the edit box underneath does not act on
            // them.
            return 0;
        }
        break;
    }
    case FR_MSG_FOCUS:
        // Losing the focus closes the list. Gaining it opens one only with the style for it,
        // filtered by the text already in the box.
        if (!wparam) {
            FrFrameDestroy(View(box));
        } else if ((msg->style & CTL_EDIT_AC_ALWAYS) && !View(box)) {
            CreateList(box, Data(msg));
            if (!FrFrameIsValid(box))
                return 0;
            if (const FrHandle list = ListOf(View(box))) {
                TArray<char16_t> typed;
                ReadText(box, &typed);
                FilterAll(list, typed);
            }
        }
        if (!FrFrameIsValid(box))
            return 0;
        break;
    case FR_MSG_CHILD_NOTIFY: {
        auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        if (n->senderId == kListId && n->code == CTL_FRAMELIST_ITEM_NOTE && n->sender == View(box)) {
            ListNotify(msg, reinterpret_cast<const CtlFrameListNote*>(n->first));
            if (!FrFrameIsValid(box))
                return 0;
        }
        break;
    }
    case FR_MSG_NOTIFY: {
        auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        // The box's own change notice passes through its chain; the setting flag separates typing
        // from text written by SetBoxText.
        if (n->sender == box && n->code == CTL_EDIT_CHANGED && !Data(msg)->setting) {
            TextChanged(msg);
            if (!FrFrameIsValid(box))
                return 0;
        }
        break;
    }
    case FR_MSG_RESIZED:
        Place(box, reinterpret_cast<const FrSizeRecord*>(wparam));
        if (!FrFrameIsValid(box))
            return 0;
        break;
    case CTL_EDIT_AC_MSG_SET:
        SetCandidates(box, Data(msg), reinterpret_cast<const CtlEditAutoCompleteSet*>(wparam));
        return 0;
    case CTL_EDIT_AC_MSG_METRICS:
        return 0;
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

// The length counts char16_t units including the terminators between strings: "Ann" and "Bob",
// each terminated, make 8.
void CtlEditAutoCompleteSetCandidates(FrHandle frame, const char16_t* strings, u32 length) {
    const CtlEditAutoCompleteSet s{strings, 0, length};
    FrFrameSend(frame, CTL_EDIT_AC_MSG_SET, reinterpret_cast<FrParam>(&s), 0);
}
