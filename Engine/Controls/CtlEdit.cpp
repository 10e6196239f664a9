/*
 * Runs a text input box on the frame system: CtlEditProc takes the frame's messages and routes
 * them to the one CtlEdit object kept in the frame's instance slot. Typing, clipboard, mouse and
 * input method all work on the same zero-ended text with a caret and an anchor, and Refilter
 * brings changed text back within the style's character rules and the capacity. Redraw then leads
 * to a paint request, where Layout scrolls and sends text, selection and caret out as messages
 * that OnPaint and ClassMessage turn into quads and text. Notifying the parent can destroy the
 * box, so Key and OnFocus test the handle before going on.
 */
#include "Engine/Controls/CtlEdit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "App/Evt.h"
#include "Base/os/OsClipboard.h"
#include "Base/os/OsInput.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlEditObj.h"
#include "Engine/Controls/CtlImeCand.h"
#include "Engine/Controls/CtlImeReading.h"
#include "Engine/Controls/CtlLabel.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Controls/CtlText.h"

// Handle of the box that has the focus, or 0. OnFocus sets and clears it and the detach message
// clears it too, so it does not outlive its frame. Reporting and CompleteComposition compare
// against it, which keeps a box without focus from talking to the input method.
FrHandle g_ctlEditFocused = 0;

namespace {

constexpr u32 kKeyCapsLock = 5, kKeyEscape = 9, kKeyBackspace = 18, kKeyDelete = 19,
              kKeyEnter = 20, kKeyTab = 22, kKeyEnd = 23, kKeyHome = 24, kKeyLeft = 29,
              kKeyRight = 30, kKeyA = 65, kKeyC = 67, kKeyV = 86, kKeyX = 88,
              kKeyPadEnter = 105;
constexpr u32 kModAlt = 1, kModCtrl = 2, kModShift = 4;
constexpr float kHintSeconds = 0.15f;
constexpr u32 kImeWindowStyle = 0x120;
constexpr float kFar = 1.0e7f;  // an unbounded width for measuring

// Blank means the codes 9 to 13 (tab, line feed, vertical tab, form feed, carriage return) and the
// space. Word movement, blank folding and title casing share this test, so a change here alters
// all three.
bool IsBlank(char16_t c) {
    return (c >= 9 && c <= 13) || c == 32;
}

// Returns the character to store in place of c, or 0 to drop it. prev is the last character kept
// and next the one that follows, with 0 at either end of the text. The order matters: control
// codes become spaces first, then case is changed, and only then do the filters look at the
// result.
char16_t RuleFor(u32 style, char16_t c, char16_t prev, char16_t next) {
    // A line feed survives in a multi-line box alone; in a single-line one it becomes a space
    // here, so the line feed filter below never meets it. A pasted tab becomes a space in both.
    if ((c < 32 || c == 127) && !(c == 10 && (style & CTL_EDIT_MULTI_LINE)))
        c = 32;
    switch (style & (CTL_EDIT_LOWER | CTL_EDIT_UPPER)) {
    case CTL_EDIT_LOWER:
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c + 32);
        break;
    case CTL_EDIT_UPPER:
        if (c >= u'a' && c <= u'z')
            c = char16_t(c - 32);
        break;
    // Both case bits together capitalise words: a letter at the start or after a blank goes up,
    // the others go down. "nEW yORK" becomes "New York". The result depends on the character
    // before, which is why Refilter repeats the pass after a deletion or an insertion.
    case CTL_EDIT_LOWER | CTL_EDIT_UPPER:
        if (prev == 0 || IsBlank(prev)) {
            if (c >= u'a' && c <= u'z')
                c = char16_t(c - 32);
        } else if (c >= u'A' && c <= u'Z') {
            c = char16_t(c + 32);
        }
        break;
    default:
        break;
    }
    constexpr u32 kFiltering = CTL_EDIT_LETTERS | CTL_EDIT_FOLD_BLANKS | CTL_EDIT_NO_LINE_FEED |
                               CTL_EDIT_NO_BLANK | CTL_EDIT_DIGITS;
    if (!(style & kFiltering))
        return c;
    if ((style & CTL_EDIT_NO_LINE_FEED) && c == 10)
        return 0;
    if ((style & CTL_EDIT_NO_BLANK) && IsBlank(c))
        return 0;
    // Leading blanks are dropped, and of a run just the last blank stays, since the earlier ones
    // see a blank as next. In "a  b" the first space is dropped and the second kept. A single
    // blank at the very end also stays, because next is then 0, so a user can type on after it;
    // GetText and GetLength leave it out.
    if ((style & CTL_EDIT_FOLD_BLANKS) && IsBlank(c)) {
        if (prev == 0 || IsBlank(prev) || IsBlank(next))
            return 0;
        // Returning here lets the blank past the letter and digit tests below, which would drop
        // it.
        return 32;
    }
    // With both bits set a character needs to pass just one of the two tests, so letters and
    // digits are both kept. With neither set, whatever got past the blank filters is accepted.
    if (!(style & (CTL_EDIT_LETTERS | CTL_EDIT_DIGITS)))
        return c;
    if ((style & CTL_EDIT_LETTERS) && StrCharIsLetter(c))
        return c;
    if ((style & CTL_EDIT_DIGITS) && c >= u'0' && c <= u'9')
        return c;
    return 0;
}

// Sends a command to the input method through the graphics device. A device layer without this
// entry makes the call do nothing, so callers need no test of their own.
void ImeCommand(u32 kind) {
    const FrGraphicsOps& gr = FrGr();
    if (gr.deviceImeCommand)
        gr.deviceImeCommand(gr.deviceDefault ? gr.deviceDefault() : nullptr, kind, 0, 0);
}

// Fill colour for a part the box paints. Zero stands for no colour, and OnPaint then adds no quad
// for that kind.
u32 PaintColour(u32 kind) {
    switch (kind) {
    case 1: return 0xFFF0F0F0u;
    case 3: return 0x80FA3232u;
    case 5: return 0x80C8C832u;
    case 6: return 0xFF64C864u;
    case 7: return 0x8064C864u;
    case 8: return 0xFF32C8C8u;
    case 9: return 0x80FA3232u;
    case 10: return 0x4032C8C8u;
    case 11: return 0x40C8C832u;
    case 13: return 0x60A096DCu;
    default: return 0;
    }
}

CtlEdit* Obj(const FrMessage* msg) {
    CTL_EDIT_ASSERT(msg->instance && *msg->instance);
    return static_cast<CtlEdit*>(*msg->instance);
}

// The first word of the record tells its type: kind 0 is a layer record with the client rectangle,
// any other kind a part record with its own rectangle and layer. The word has to be read before
// the pointer is cast to either type.
void OnPaint(const FrMessage* msg, FrParam wparam) {
    const u32 kind = *reinterpret_cast<const u32*>(wparam);
    if (kind == 0) {
        // The frame system's own request for layer 0.
        auto* rec = reinterpret_cast<const FrPaintLayerRecord*>(wparam);
        const CtlEdit* e = Obj(msg);
        // A focused box that can be edited gets a lighter ground; a read-only one keeps the dark
        // ground even with the focus.
        const u32 colour =
            (FrFrameHasFocus(msg->frame) && !e->readOnly) ? 0xFF555555u : 0xFF464646u;
        const FrRect& c = rec->client;
        CtlAddColourQuad(msg->frame, FrRect{c.left + 1, c.bottom + 1, c.right - 1, c.top - 1},
                         colour, 0, nullptr);
        return;
    }
    CTL_EDIT_ASSERT(kind != 2);
    auto* rec = reinterpret_cast<const FrPartPaintRecord*>(wparam);
    if (const u32 colour = PaintColour(kind))
        CtlAddColourQuad(msg->frame, rec->rect, colour, rec->layer, rec->out);
}

// Refuses style combinations that contradict each other. Folding needs the letter or digit filter
// beside it, and it cannot go with the style that drops blanks altogether, since RuleFor would
// drop each blank before it reached the folding step.
void CheckStyle(u32 style) {
    CTL_EDIT_ASSERT(!((style & CTL_EDIT_IME) && (style & CTL_EDIT_PASSWORD)));
    CTL_EDIT_ASSERT(!(style & CTL_EDIT_FOLD_BLANKS) ||
                    (style & (CTL_EDIT_LETTERS | CTL_EDIT_DIGITS)));
    CTL_EDIT_ASSERT(!((style & CTL_EDIT_FOLD_BLANKS) && (style & CTL_EDIT_NO_BLANK)));
}

}  // namespace

// Gives the caret a bar two pixels wide, centred on x, and moves it one pixel inward when it would
// stick out. With px 1 and left 0, x = 0 first gives -1 to 1 and then 0 to 2. One step is enough
// as long as x itself lies between left and right.
FrRect CtlEditCaretBar(float x, float bottom, float top, float left, float right, float px) {
    FrRect bar{x - px, bottom, x + px, top};
    if (bar.left < left) {
        bar.left += px;
        bar.right += px;
    } else if (bar.right > right) {
        bar.left -= px;
        bar.right -= px;
    }
    return bar;
}

CtlEditChildProcs CtlEditDefaultProcs() {
    return CtlEditChildProcs{CtlImeCandProc, CtlImeReadingProc, CtlScrollProc};
}

// ---------------------------------------------------------------- object

CtlEdit::CtlEdit(FrHandle f) : frame(f) {
    clauses.SetChunk(21);
    text.SetChunk(128);
    placeholder.SetChunk(128);
    marks.SetChunk(64);
    // The text holds its ending zero from the start, so Count is the length plus one. Reading
    // text[caret] is therefore valid even with the caret at the end, and the rest of the class
    // relies on that.
    text.SetCount(1);
    text[0] = 0;
}

CtlEdit::~CtlEdit() {
    clauses.Free();
    text.Free();
    placeholder.Free();
    marks.Free();
}

// The placeholder shows while the text is empty and no composition runs, but not before its
// decoded form has arrived: split is -1 until OnTextReady has appended it.
bool CtlEdit::PlaceholderShown() const {
    return Length() == 0 && !composing && placeholder.Count() >= 2 && split != -1;
}

// Returns what is drawn and measured rather than what is stored: the placeholder, the text, or one
// star for each character of a password. The result may point into scratch, so the caller frees
// scratch only after its last use. Stars match the text one for one, so indices found in the
// display hold for the text as well.
const char16_t* CtlEdit::Display(TArray<char16_t>* scratch, u32* length) const {
    if (PlaceholderShown()) {
        *length = CtlStrLen(Placeholder());
        return Placeholder();
    }
    *length = Length();
    if (!Style(CTL_EDIT_PASSWORD))
        return Text();
    scratch->SetCount(Length() + 1);
    for (u32 i = 0; i < Length(); ++i)
        (*scratch)[i] = u'*';
    (*scratch)[Length()] = 0;
    return scratch->Ptr();
}

// Works out which range is highlighted and whether the caret is drawn, without changing the real
// caret or anchor. The caret is drawn just when the highlighted range is empty and the box can be
// edited.
CtlEditDrawn CtlEdit::Drawn() const {
    CtlEditDrawn d{caret, anchor, caret, anchor, false, 8};
    if (PlaceholderShown() && FrFrameHasFocus(frame)) {
        const u32 n = CtlStrLen(Placeholder());
        // A focused box shows its placeholder as fully selected, with the caret end last. The
        // stored caret and anchor are left alone, since the text itself is empty.
        return CtlEditDrawn{0, n, n, 0, false, 8};
    }
    if (composing && compositionAsSelection) {
        d.a = anchor;
        d.b = caret;
        d.layer = 7;
        return d;
    }
    if (composing) {
        bool found = false;
        // The highlight runs from the start of the first clause with attribute 1 or 3 to the end
        // of the last such clause. When there is none the range collapses to the caret, which lets
        // the caret be drawn during a composition.
        for (const CtlEditClause& c : clauses) {
            if (c.attribute != 1 && c.attribute != 3)
                continue;
            if (!found)
                d.a = c.start;
            d.b = c.end;
            found = true;
        }
        if (!found)
            d.a = d.b = caret;
    }
    d.caretDrawn = !readOnly && d.a == d.b;
    return d;
}

// Number of characters that may still be inserted, counting the selection as free because an
// insertion replaces it. The capacity includes the ending zero. With capacity 10, text "abcd"
// (Count 5) and two characters selected, the answer is 2 + 10 - 5 = 7.
u32 CtlEdit::Room() const {
    // A composition may hold the text above the capacity: no room then.
    if (text.Count() > capacity)
        return 0;
    const u32 selection = caret > anchor ? caret - anchor : anchor - caret;
    return selection + capacity - text.Count();
}

char16_t CtlEdit::Rule(char16_t c, char16_t prev, char16_t next) const {
    return RuleFor(Style(), c, prev, next);
}

// Applies the character rules to the whole text and then cuts it to the capacity. With typed set,
// the characters are taken as already checked one by one, and the pass runs just for the styles
// whose result depends on neighbours. report forces the text and selection to be sent to the input
// method even when nothing was filtered or cut. During a composition the rules wait, so that its
// text is not altered underway.
void CtlEdit::Refilter(bool typed, bool report) {
    const u32 style = Style();
    bool ran = false;
    if ((!typed || (style & (CTL_EDIT_FOLD_BLANKS | CTL_EDIT_LOWER | CTL_EDIT_UPPER))) &&
        !composing) {
        ran = true;
        char16_t* t = text.Ptr();
        const u32 n = Length();
        u32 out = 0;
        char16_t prev = 0;
        for (u32 i = 0; i < n; ++i) {
            // The next character as it was: the output never passes i.
            const char16_t c = RuleFor(style, t[i], prev, t[i + 1]);
            if (!c) {
                // A dropped character that lay before the caret or anchor pulls that position back
                // by one. The test uses out and not i because both positions have already been
                // moved for earlier drops. Folding "a  b" with the caret at 4 drops one space at
                // out 1, and the caret ends at 3, still after the "b".
                if (out < caret)
                    --caret;
                if (out < anchor)
                    --anchor;
                continue;
            }
            t[out++] = c;
            prev = c;
        }
        t[out] = 0;
        text.Truncate(out + 1);
    }
    // The part between caret and anchor is not counted while a composition runs, so the text may
    // stand above the capacity until it ends. Deactivate calls Refilter again for that reason once
    // it has cancelled one.
    u64 counted = text.Count();
    if (composing)
        counted -= caret > anchor ? caret - anchor : anchor - caret;
    bool cut = false;
    // The cut keeps capacity - 1 characters and writes the ending zero in the last place. A
    // capacity of 10 leaves 9 characters, and a caret at 12 comes back to 9. The capacity must be
    // at least 1 here.
    if (counted > capacity) {
        text.Truncate(capacity);
        text[capacity - 1] = 0;
        caret = std::min(caret, capacity - 1);
        anchor = std::min(anchor, capacity - 1);
        cut = true;
    }
    if (ran || cut || report) {
        ReportText();
        ReportSelection();
    }
}

// Removes the characters between a and b, given in either order, and returns the lower one. It
// leaves caret and anchor as they were; callers set both to the returned value, or they could
// point past the end.
u32 CtlEdit::DeleteRange(u32 a, u32 b) {
    const u32 lo = std::min(a, b), hi = std::max(a, b);
    CTL_EDIT_ASSERT(hi <= Length());
    if (lo == hi)
        return lo;
    const u32 count = text.Count();
    // The part moved down is count - hi long and so takes the ending zero along.
    text.Move(lo, hi, count - hi);
    text.Truncate(count - (hi - lo));
    return lo;
}

void CtlEdit::DeleteSelection() {
    if (caret == anchor)
        return;
    caret = anchor = DeleteRange(caret, anchor);
    Refilter(true, true);
    Redraw();
}

// Puts n characters at the caret and leaves the caret after them with nothing selected. It checks
// neither capacity nor rules: callers ask Room first, remove the selection themselves and run
// Refilter afterwards.
void CtlEdit::Insert(const char16_t* units, u32 n) {
    const u32 count = text.Count();
    text.SetCount(count + n);
    text.Move(caret + n, caret, count - caret);
    std::memcpy(text.Ptr() + caret, units, n * sizeof(char16_t));
    caret += n;
    anchor = caret;
}

// Takes one typed character. The tests for room and for the style come before any change, so a
// refused character leaves the selection in place instead of deleting it.
void CtlEdit::Type(char16_t c) {
    if (readOnly)
        return;
    HideCapsHint();
    if (!Room())
        return;
    c = Rule(c, caret ? text[caret - 1] : 0, text[caret]);
    if (!c)
        return;
    CompleteComposition();
    DeleteSelection();
    Insert(&c, 1);
    // The single character passed Rule above, so the typed form of Refilter is enough: it repairs
    // the case or blanks of the characters after the insertion.
    Refilter(true, true);
    Redraw();
    FrFrameNotifyParent(frame, CTL_EDIT_CHANGED, 0, 0);
}

// Copies the selection, or the placeholder when that is what the box shows. A password is never
// copied, and as Cut depends on this result, it cannot be cut either.
bool CtlEdit::Copy() {
    if (Style(CTL_EDIT_PASSWORD))
        return false;
    if (PlaceholderShown()) {
        OsClipboardSetText(Placeholder());
        return true;
    }
    if (caret == anchor)
        return false;
    const u32 lo = std::min(caret, anchor), hi = std::max(caret, anchor);
    // The clipboard call takes a zero-ended string, and the selection usually stops before the
    // text does, so it is copied out and given its own zero.
    std::vector<char16_t> copy(text.Ptr() + lo, text.Ptr() + hi);
    copy.push_back(0);
    OsClipboardSetText(copy.data());
    return true;
}

bool CtlEdit::Cut() {
    if (readOnly || !Copy())
        return false;
    DeleteSelection();
    return true;
}

bool CtlEdit::Paste() {
    if (readOnly || Style(CTL_EDIT_NO_PASTE))
        return false;
    // The composition is ended before Room is asked, because text above the capacity during a
    // composition makes Room answer 0.
    CompleteComposition();
    const u32 room = Room();
    if (!room)
        return false;
    TArray<char16_t> clip;
    // One more than the room is asked for, to leave a place for the ending zero. The loop then
    // counts up to the first zero and at most Count - 1, so an empty answer gives n = 0.
    OsClipboardGetText(room + 1, &clip);
    u32 n = 0;
    while (n + 1 < clip.Count() && clip[n])
        ++n;
    if (caret != anchor)
        caret = anchor = DeleteRange(caret, anchor);
    Insert(clip.Ptr(), n);
    clip.Free();
    // Pasted text has not been through Rule, so this is the full pass, not the typed one. The
    // parent is told by Key, not here.
    Refilter(false, true);
    Redraw();
    return true;
}

void CtlEdit::SelectAll() {
    caret = Length();
    anchor = 0;
}

// Skips the rest of the word and then the blanks after it. In "ab cd" a start at 1 gives 3, the
// place of "c"; in the last word the answer is the end of the text.
u32 CtlEdit::NextWordStart(u32 i) const {
    const u32 n = Length();
    while (i < n && !IsBlank(text[i]))
        ++i;
    while (i < n && IsBlank(text[i]))
        ++i;
    return i;
}

// Steps back over blanks and then to the first character of the word. In "ab cd" a start at 4
// gives 3, and a start at 2, on the blank, gives 0. Key passes caret - 1, so that a caret already
// at a word start moves on to the word before.
u32 CtlEdit::PrevWordStart(u32 i) const {
    i = std::min(i, Length());
    while (i > 0 && IsBlank(text[i]))
        --i;
    while (i > 0 && !IsBlank(text[i - 1]))
        --i;
    return i;
}

// ---------------------------------------------------------------- input method

bool CtlEdit::Reporting() const {
    return g_ctlEditFocused == frame && Style(CTL_EDIT_IME);
}

void CtlEdit::ReportText() {
    if (Reporting())
        OsImeSetText(Text(), text.Count());
}

void CtlEdit::ReportSelection() {
    if (Reporting())
        OsImeSetSelection(caret, caret, anchor);
}

// Asks the input method to finish what is being composed. It does nothing unless this box has the
// focus, is attached and is composing, so callers can use it freely before changing the text.
void CtlEdit::CompleteComposition() {
    if (g_ctlEditFocused == frame && imeAttached && composing)
        ImeCommand(CTL_EDIT_IME_COMPLETE);
}

// Attaches the input method once: imeAttached guards against a second enable command, and
// Deactivate clears it again.
void CtlEdit::Activate() {
    if (!Style(CTL_EDIT_IME) || imeAttached)
        return;
    imeAttached = 1;
    ImeCommand(CTL_EDIT_IME_ENABLE);
    EvtOsSetImeIndicator(imeState, 5);
}

// Detaches the input method and drops what belongs to it. With detaching set the frame is going
// away, so the child windows are left to it and there is no redraw or notification; the input
// method still gets its commands.
void CtlEdit::Deactivate(bool notify, bool detaching) {
    if (!imeAttached)
        return;
    const bool ended = composing;
    if (composing) {
        // The composition state is cleared before the cancel command goes out, so code that runs
        // during that command already sees a box that is not composing.
        composing = 0;
        clauses.Truncate(0);
        ImeCommand(CTL_EDIT_IME_CANCEL);
    }
    if (FrHandle cand = FrFrameGetChild(frame, CTL_EDIT_CHILD_CANDIDATES)) {
        if (!detaching)
            FrFrameDestroy(cand);
        ImeCommand(CTL_EDIT_IME_CLOSE_CANDIDATES);
    }
    const FrHandle reading = FrFrameGetChild(frame, CTL_EDIT_CHILD_READING);
    if (!detaching && reading)
        FrFrameDestroy(reading);
    imeAttached = 0;
    ImeCommand(CTL_EDIT_IME_DISABLE);
    // A zero language removes the indicator and its reserved space in Layout, and makes
    // OnComposition ignore later strings until message 19 sets a language again.
    imeLanguage = 0;
    EvtOsSetImeIndicator(imeState, 0);
    if (detaching)
        return;
    // The cancelled composition's text stays: it counts again.
    if (ended)
        Refilter(true, false);
    Redraw();
    if (notify)
        FrFrameNotifyParent(frame, CTL_EDIT_CHANGED, 0, 0);
}

// Takes over the state of a composition. The record brings the complete text of the box, not just
// the composed part, so it replaces text, caret, anchor and clauses together.
void CtlEdit::OnComposition(const FrImeStringMsg* m) {
    if (readOnly || !imeLanguage)
        return;
    // The record comes from an input method: every index is kept inside its
    // own text before use.
    u32 n = 0;
    // Stops at the given length or at the first zero, whichever comes first; a null text counts as
    // empty.
    if (m->text)
        while (n < m->length && m->text[n])
            ++n;
    text.SetCount(n + 1);
    if (n)
        std::memcpy(text.Ptr(), m->text, n * sizeof(char16_t));
    text[n] = 0;
    caret = std::min(m->header[0], n);
    anchor = std::min(m->header[1], n);
    composing = m->header[3] ? 1 : 0;
    compositionAsSelection = m->header[4];
    const u32 count = m->second ? m->secondWord : 0;
    clauses.SetCount(count);
    const u8* raw = static_cast<const u8*>(m->second);
    for (u32 i = 0; i < count; ++i) {
        CtlEditClause c;
        // Each clause is copied out byte by byte because the raw record need not be aligned for
        // the structure.
        std::memcpy(&c, raw + u64(i) * sizeof c, sizeof c);
        // The start is limited first, so that the clamp of the end has a valid range. With n = 5 a
        // clause 4 to 9 becomes 4 to 5, and one of 7 to 9 becomes 5 to 5, which DrawRange skips as
        // empty.
        c.start = std::min(c.start, n);
        c.end = std::clamp(c.end, c.start, n);
        clauses[i] = c;
    }
    Refilter(true, false);
    Redraw();
    FrFrameNotifyParent(frame, CTL_EDIT_CHANGED, 0, 0);
}

// Finds one of the two input method windows, making it on request. The defaults are sent round in
// a message before the window is made, so a skin can put in its own procedures; a null procedure
// means that no window is made.
FrHandle CtlEdit::ImeWindow(u32 id, bool create) {
    FrHandle child = FrFrameGetChild(frame, id);
    if (child || !create)
        return child;
    CtlEditChildProcs procs = CtlEditDefaultProcs();
    FrFrameSend(frame, CTL_EDIT_MSG_CHILD_PROCS, 0, reinterpret_cast<FrParam>(&procs));
    if (!FrFrameIsValid(frame))
        return 0;
    const FrMsgProc proc = id == CTL_EDIT_CHILD_CANDIDATES ? procs.candidates : procs.reading;
    if (!proc)
        return 0;
    child = FrFrameCreate(frame, kImeWindowStyle, id, proc, 0, nullptr);
    return FrFrameIsValid(child) ? child : 0;
}

// Sets the reading window at the caret and the candidate window to the right of it, then tells the
// system where the caret is. The order of the ids in the loop decides which comes first, as ax
// carries the right edge from one to the next.
void CtlEdit::PlaceImeWindows() {
    FrRect margins{};
    FrFrameGetMargins(&margins, frame);
    const float inner = std::max(0.0f, content.width - margins.left - margins.right);
    float ax = candidateAnchor.x;
    for (u32 id : {CTL_EDIT_CHILD_READING, CTL_EDIT_CHILD_CANDIDATES}) {
        const FrHandle child = FrFrameGetChild(frame, id);
        if (!child)
            continue;
        FrSize size{};
        FrFrameMeasure(&size, child, FrSize{0, 0});
        // Keeps the window inside the client width, with the left edge winning if it is too wide.
        // For an inner width of 200 and a window of 60, an anchor at 180 gives x = 140.
        const float x = std::max(0.0f, std::min(ax, inner - size.width));
        FrFrameSetRect(child, FrPoint{x, candidateAnchor.y - size.height}, size);
        ax = x + size.width;
    }
    if (!Reporting())
        return;
    FrPoint a{}, b{};
    const float top = content.height - margins.top - margins.bottom;
    FrFramePointToFrame(&a, frame, FrPoint{candidateAnchor.x, top}, 0);
    FrFramePointToFrame(&b, frame, FrPoint{0, candidateAnchor.y}, 0);
    FrSize screen{};
    FrFrameGetGeometry(0, nullptr, &screen, nullptr, nullptr);
    const float px = FrGetPixelSize();
    auto X = [&](float x) { return i32(std::lround(x / px)); };
    // Frame coordinates grow upwards and screen pixels downwards, so y is taken from the screen
    // height. With a height of 600 and one unit per pixel, y = 150 becomes row 450.
    auto Y = [&](float y) { return i32(std::lround((screen.height - y) / px)); };
    OsImeSetCaretRect(X(a.x), Y(a.y), X(b.x), Y(b.y));
}

// ---------------------------------------------------------------- focus

void CtlEdit::OnFocus(bool gained) {
    // The handle is kept in a local because the calls below can destroy the box and this object;
    // the validity tests must not read a member.
    const FrHandle h = frame;
    if (gained) {
        // Set before anything else, since Reporting and CompleteComposition stay silent for a box
        // that is not recorded here.
        g_ctlEditFocused = h;
        if (FrIsKeyToggled(kKeyCapsLock))
            ShowCapsHint();
        if (!FrFrameIsValid(h))
            return;
        // Gaining the focus selects the whole text, so typing replaces it, unless the box is
        // read-only or its style keeps the selection.
        if (!readOnly && !Style(CTL_EDIT_KEEP_SELECTION)) {
            anchor = 0;
            caret = Length();
        }
        Redraw();
        FrFrameNotifyParent(h, CTL_EDIT_FOCUSED, 0, 0);
        if (!FrFrameIsValid(h) || !Style(CTL_EDIT_IME))
            return;
        Activate();
        ReportText();
        ReportSelection();
        return;
    }
    // Another box may already have recorded itself, so the global is cleared just when it still
    // names this one. With it cleared first, the Refilter inside Deactivate sends no text for a
    // box that has lost the focus.
    if (g_ctlEditFocused == h)
        g_ctlEditFocused = 0;
    HideCapsHint();
    Deactivate(true, false);
    if (!FrFrameIsValid(h))
        return;
    if (!Style(CTL_EDIT_KEEP_SELECTION))
        anchor = caret;
    Redraw();
    FrFrameNotifyParent(h, CTL_EDIT_UNFOCUSED, 0, 0);
}

// Shows the caps lock hint in password boxes alone. The hint text is asked for by message, and
// without an answer no hint appears.
void CtlEdit::ShowCapsHint() {
    if (!Style(CTL_EDIT_PASSWORD))
        return;
    FrHandle hint = FrFrameGetChild(frame, CTL_EDIT_CHILD_CAPS_HINT);
    if (!hint) {
        CtlEditCapsHint ask{nullptr, nullptr};
        FrFrameSend(frame, CTL_EDIT_MSG_CAPS_HINT, 0, reinterpret_cast<FrParam>(&ask));
        if (!FrFrameIsValid(frame) || !ask.text)
            return;
        hint = FrFrameCreate(frame, kImeWindowStyle, CTL_EDIT_CHILD_CAPS_HINT, CtlTextProc,
                             reinterpret_cast<FrParam>(ask.text), nullptr);
        if (!FrFrameIsValid(hint))
            return;
        if (ask.proc)
            FrFramePushProc(hint, ask.proc, 0);
        FrFrameSetAlpha(hint, 0);
        PlaceCapsHint();
    }
    // A new hint starts at alpha 0. One that is still fading out is taken up at its present alpha,
    // so it turns back without a jump.
    FrFrameFade(hint, 0, FrFrameGetAlpha(hint), 1, kHintSeconds);
}

void CtlEdit::HideCapsHint() {
    if (FrHandle hint = FrFrameGetChild(frame, CTL_EDIT_CHILD_CAPS_HINT))
        FrFrameFade(hint, FR_FADE_DESTROY, 1, 0, kHintSeconds);
}

void CtlEdit::PlaceCapsHint() {
    const FrHandle hint = FrFrameGetChild(frame, CTL_EDIT_CHILD_CAPS_HINT);
    if (!hint)
        return;
    FrSize size{}, own{};
    FrFrameMeasure(&size, hint, FrSize{200, kFar});
    FrFrameGetGeometry(frame, nullptr, &own, nullptr, nullptr);
    FrRect m{};
    FrFrameGetMargins(&m, frame);
    // Right edge 16 units in from the box's, top on the box's top.
    const FrPoint at{own.width - m.left - 16 - size.width, own.height - m.bottom - size.height};
    FrFrameSetRect(hint, at, size);
}

// ---------------------------------------------------------------- drawing

void CtlEdit::Redraw() {
    FrFrameInvalidateContent(frame);
    FrFrameUpdateLayout(frame);
}

// Sends a part out for painting if its layer is among those the current paint request marked
// dirty. paintMask comes from Layout, so the call makes sense just within one.
void CtlEdit::Paint(u32 kind, const FrRect& rect, u32 layer) {
    if (paintMask & (1u << layer))
        FrFrameSendPaint(frame, kind, 0, rect, layer, nullptr);
}

float CtlEdit::Width(const char16_t* s, u32 n) const {
    if (!n)
        return 0;
    const FrRect rect{0, 0, kFar, kFar};
    FrSize size{};
    FrFrameMeasureText(&size, frame, s, n, &rect, FR_TEXT_SINGLE_LINE, -1, 0, nullptr);
    return size.width;
}

// Finds the caret position nearest to x by measuring how many characters fit in that width. For a
// character from 20 to 30, x = 26 gives the position after it, and x = 25, exactly between, the
// one before.
u32 CtlEdit::Hit(const char16_t* s, u32 n, float x) const {
    if (x <= 0 || !n)
        return 0;
    const FrRect rect{0, 0, x, kFar};
    u32 fit = 0;
    FrTextOutput out;
    out.flags = FR_OUT_CONSUMED;
    out.consumed = &fit;
    FrSize size{};
    FrFrameMeasureText(&size, frame, s, n, &rect, FR_TEXT_SINGLE_LINE, -1, 0, &out);
    out.lines.Free();
    if (fit >= n)
        return n;
    // x lies over character `fit`: the nearer of its edges, a tie to the left.
    const float left = Width(s, fit), right = Width(s, fit + 1);
    return right - x < x - left ? fit + 1 : fit;
}

// Paints the part of a range that falls on each line, with a and b in either order. A line of 20
// characters from 10 shows of the range 5 to 15 just 10 to 15. Both edges are measured from the
// start of the line.
void CtlEdit::DrawRange(u32 a, u32 b, u32 kind, u32 layer, const CtlEditLine* lines,
                        u32 lineCount, const char16_t* display) {
    const u32 lo = std::min(a, b), hi = std::max(a, b);
    for (u32 i = 0; i < lineCount; ++i) {
        const CtlEditLine& l = lines[i];
        const u32 rs = std::max(lo, l.start), re = std::min(hi, l.start + l.count);
        if (rs >= re)
            continue;
        const float x0 = l.left + Width(display + l.start, rs - l.start);
        const float x1 = l.left + Width(display + l.start, re - l.start);
        Paint(kind, FrRect{x0, l.bottom, x1, l.top}, layer);
    }
}

void CtlEdit::DrawMarksAndClauses(const CtlEditLine* lines, u32 lineCount,
                                  const char16_t* display, u32 displayLength) {
    const u32 m = std::min(marks.Count(), displayLength);
    // Equal neighbouring marks are painted as one run, and mark 0 paints nothing. The marks 1, 1,
    // 0, 3 give kind 3 over characters 0 and 1, and kind 5 over character 3.
    for (u32 i = 0; i < m;) {
        const u32 v = marks[i];
        u32 j = i + 1;
        while (j < m && marks[j] == v)
            ++j;
        if (v && v + 2 != 2)
            DrawRange(i, j, v + 2, 4, lines, lineCount, display);
        i = j;
    }
    for (const CtlEditClause& c : clauses) {
        // Attributes come from the input method: none may wrap to kind 2.
        const u64 kind = u64(c.attribute) + CTL_EDIT_PAINT_CLAUSE_FIRST;
        if (kind <= 0xFFFFFFFFu)
            DrawRange(c.start, c.end, u32(kind), 4, lines, lineCount, display);
    }
}

void CtlEdit::Indicator(const FrRect& square) {
    Paint(CTL_EDIT_PAINT_INDICATOR, square, 9);
}

// ---------------------------------------------------------------- operations

u32 CtlEdit::PlaceCaret(FrPoint point) {
    if (PlaceholderShown()) {
        caret = 0;
        return 1;
    }
    FrRect m{};
    FrFrameGetMargins(&m, frame);
    // The text lies in the client rectangle: the point is taken from its edge.
    const float inClient = point.x - m.left;
    // scrollX is added to text positions when drawing, so it is taken off here. With a left margin
    // of 4 and scrollX -80, a point at 30 lies 26 into the client area and 106 into the text.
    const float x = inClient - scrollX;
    const float inner = std::max(0.0f, content.width - m.left - m.right);
    if (x <= 0) {
        caret = 0;
    } else if (inClient > inner) {
        caret = Length();
    } else {
        TArray<char16_t> scratch;
        u32 n = 0;
        const char16_t* display = Display(&scratch, &n);
        caret = std::min(Hit(display, n, x), Length());
        scratch.Free();
    }
    return 1;
}

// Replaces the whole text and puts the caret at its end. A running composition is completed first,
// because OnComposition replaces the entire text and could later overwrite the new one. The parent
// gets no change notification from here, unlike after typing.
void CtlEdit::SetText(const char16_t* t) {
    CompleteComposition();
    const u32 n = CtlStrLen(t);
    text.SetCount(n + 1);
    std::memcpy(text.Ptr(), t, (n + 1) * sizeof(char16_t));
    caret = anchor = n;
    Refilter(false, true);
    Redraw();
}

void CtlEdit::Layout(const FrPaintRecord* p) {
    paintMask = p->dirty;
    content = FrSize{p->width, p->height};
    // Text, selection and caret show only inside the client rectangle (their
    // layers' viewport), so they are laid out there and scrolled within it.
    const FrRect& c = p->client;
    const float w = std::max(0.0f, c.right - c.left);
    TArray<char16_t> scratch;
    u32 n = 0;
    const char16_t* display = Display(&scratch, &n);
    const float fontHeight = FrFrameGetFontHeight(frame);
    // Space kept free at the left for the input method indicator while a language is set.
    const float reserve = imeLanguage ? 1.2f * fontHeight : 0.0f;
    const CtlEditDrawn d = Drawn();
    auto X = [&](u32 i) { return Width(display, std::min(i, n)); };
    const float total = Width(display, n);
    const float xCaret = X(d.caret), xOther = X(d.other);

    float sx = scrollX;
    // Text that fits entirely is drawn from the left edge, after the reserve, which also undoes an
    // earlier scroll once the text has become short.
    if (w - reserve > total) {
        sx = reserve;
    } else {
        // Both ends of the selection are brought into view, the caret last, so that it wins when
        // the two do not fit together.
        const float ends[2] = {xOther, xCaret};
        for (u32 k = 0; k < 2; ++k) {
            const float x = ends[k] + sx;
            if (x > w) {
                // Scrolling goes in steps of 80 units (0.0125 is 1/80), so the text does not shift
                // with each character. An end 30 units past the right edge moves the text by one
                // full step.
                sx -= std::ceil((x - w) * 0.0125f) * 80.0f;
            } else if (x < reserve) {
                const float steps = (reserve - x) * 0.0125f;
                sx += (k ? std::ceil(steps) : std::floor(steps)) * 80.0f;
            }
        }
        // Limits the scroll so that no gap opens at either end. With w = 100, total = 150 and no
        // reserve, a caret at the end first gives -80, and the limit w - total makes it -50, with
        // the last character flush to the right edge.
        sx = std::min(std::max(sx, w - total), reserve);
    }
    scrollX = sx;

    // The text goes out as a message to the box itself, where ClassMessage adds it to layer 6; a
    // procedure laid over the box can answer it differently.
    if (paintMask & (1u << 6))
        FrFrameSendDrawText(frame, CTL_EDIT_MSG_DRAW_TEXT, display, n,
                            FrRect{c.left + sx, c.bottom, c.left + w, c.top},
                            FR_TEXT_MIDDLE | FR_TEXT_SINGLE_LINE, 0, 0, nullptr, nullptr);
    if (d.a != d.b) {
        const float xa = X(d.a) + sx, xb = X(d.b) + sx;
        // The highlight is cut to the visible width, since a scrolled selection may start or end
        // outside it.
        const float lo = std::clamp(std::min(xa, xb), 0.0f, w);
        const float hi = std::clamp(std::max(xa, xb), 0.0f, w);
        Paint(CTL_EDIT_PAINT_SELECTION, FrRect{c.left + lo, c.bottom, c.left + hi, c.top},
              d.layer);
    }
    const float px = FrGetPixelSize();
    if (d.caretDrawn) {
        Paint(CTL_EDIT_PAINT_CARET, CtlEditCaretBar(c.left + xCaret + sx, c.bottom, c.top, c.left, c.left + w, px), 7);
    }
    if (imeLanguage) {
        const float s = std::max(fontHeight, 16 * px);
        const float left = c.left + 1, bottom = p->height / 2 - s / 2;
        Indicator(FrRect{left, bottom, left + s, bottom + s});
        // Children are placed from the client corner, like the text.
        candidateAnchor = FrPoint{xCaret + sx, 0};
        PlaceImeWindows();
    }
    const CtlEditLine line{0, n, c.left + sx, c.bottom, c.top};
    DrawMarksAndClauses(&line, 1, display, n);
    scratch.Free();
}

void CtlEdit::Created() {
    FrFrameSetScroll(frame, FrPoint{0, 0});
}

// Handles one key press. The branches do their edit and set flags, and the notification, redraw
// and report follow once at the end. Keys held with Alt are left to others.
void CtlEdit::Key(const FrKeyEvent* k) {
    const u32 mods = k->modifiers;
    if (mods & kModAlt)
        return;
    const bool ctrl = mods & kModCtrl, shift = mods & kModShift;
    const FrHandle h = frame;
    bool notify = false, redraw = false, report = false;
    switch (k->key) {
    case kKeyCapsLock:
        if (FrIsKeyToggled(kKeyCapsLock))
            ShowCapsHint();
        else
            HideCapsHint();
        redraw = true;
        break;
    case kKeyEscape:
        FrFrameNotifyParent(h, CTL_EDIT_ESCAPE, 0, 0);
        break;
    // Backspace takes the selection or else the one character before the caret. Refilter is told
    // to report, so the input method hears of the new text without the report flag.
    case kKeyBackspace:
        if (readOnly)
            break;
        if (caret != anchor)
            caret = anchor = DeleteRange(caret, anchor);
        else if (caret)
            caret = anchor = DeleteRange(caret - 1, caret);
        Refilter(true, true);
        notify = redraw = true;
        break;
    case kKeyDelete:
        if (readOnly)
            break;
        if (caret != anchor)
            caret = anchor = DeleteRange(caret, anchor);
        else if (caret < Length())
            caret = anchor = DeleteRange(caret, caret + 1);
        Refilter(true, true);
        notify = redraw = true;
        break;
    case kKeyEnter:
    case kKeyPadEnter:
        FrFrameNotifyParent(h, CTL_EDIT_ENTER, 0, 0);
        break;
    case kKeyTab:
        FrFrameNotifyParent(h, CTL_EDIT_TAB, 0, 0);
        break;
    case kKeyEnd:
        caret = Length();
        if (!shift)
            anchor = caret;
        redraw = report = true;
        break;
    case kKeyHome:
        caret = 0;
        if (!shift)
            anchor = caret;
        redraw = report = true;
        break;
    case kKeyLeft:
        if (!ctrl) {
            // Without Shift an arrow first gives up the selection and goes to its edge on that
            // side, without a further step. With caret 7 and anchor 3, left goes to 3 and right
            // stays at 7.
            if (caret != anchor && !shift)
                caret = std::min(caret, anchor);
            else if (caret)
                --caret;
        } else if (caret) {
            caret = PrevWordStart(caret - 1);
        }
        if (!shift)
            anchor = caret;
        redraw = report = true;
        break;
    case kKeyRight:
        if (!ctrl) {
            if (caret != anchor && !shift)
                caret = std::max(caret, anchor);
            else if (caret < Length())
                ++caret;
        } else if (caret < Length()) {
            caret = NextWordStart(caret + 1);
        }
        if (!shift)
            anchor = caret;
        redraw = report = true;
        break;
    case kKeyA:
        if (ctrl) {
            SelectAll();
            report = true;
        }
        redraw = true;
        break;
    case kKeyC:
        if (ctrl)
            Copy();
        break;
    case kKeyV:
        if (!ctrl)
            redraw = true;
        else if (Paste())
            notify = redraw = true;
        break;
    case kKeyX:
        if (!ctrl)
            redraw = true;
        else if (Cut())
            notify = redraw = true;
        break;
    default:
        break;
    }
    // A handler may have destroyed the box, and this object with it.
    if (!FrFrameIsValid(h))
        return;
    if (notify) {
        FrFrameNotifyParent(h, CTL_EDIT_CHANGED, 0, 0);
        if (!FrFrameIsValid(h))
            return;
    }
    if (redraw)
        Redraw();
    if (report)
        ReportSelection();
}

// While composing, a press just ends the composition. The caret is not placed, as the text may
// change under the point.
void CtlEdit::ButtonDown(const FrMouseMsg* m) {
    if (composing) {
        CompleteComposition();
        return;
    }
    if (m->button != 0)
        return;
    // Kept for OnDrag, which measures the movement from here.
    press = FrPoint{m->x, m->y};
    if (m->doubleClick) {
        // Selects the word around the present caret together with the blanks after it. In "ab cd"
        // a caret at 1 gives anchor 0 and caret 3. The anchor must be found first, because the
        // next line changes the caret.
        anchor = PrevWordStart(caret);
        caret = NextWordStart(caret);
    } else if (PlaceCaret(press) && !(m->modifiers & kModShift)) {
        anchor = caret;
    }
    Redraw();
    ReportSelection();
}

// ---------------------------------------------------------------- procedure

namespace {

// Extends the selection while the button is held: only the caret follows the mouse, and the anchor
// stays where the press put it.
void OnDrag(CtlEdit* e, const FrMouseMsg* m) {
    if (e->composing || !(m->held & 1))
        return;
    const float dx = m->x - e->press.x, dy = m->y - e->press.y;
    // A move message without real movement is ignored. Otherwise one arriving at the spot of a
    // double click would place the caret there and spoil the word just selected.
    if (dx * dx + dy * dy <= 1.1920929e-7f)
        return;
    if (e->PlaceCaret(FrPoint{m->x, m->y})) {
        e->Redraw();
        e->ReportSelection();
    }
}

// An empty display still asks for a square of one font height, so the box does not collapse to
// nothing.
void OnMeasure(const FrMessage* msg, const FrMeasureRecord* r) {
    CtlEdit* e = Obj(msg);
    TArray<char16_t> scratch;
    u32 n = 0;
    const char16_t* display = e->Display(&scratch, &n);
    if (!n) {
        const float h = FrFrameGetFontHeight(msg->frame);
        *r->wanted = FrSize{h, h};
    } else {
        const FrRect rect{0, 0, r->offeredWidth, r->offeredHeight};
        const u32 flags = (msg->style & CTL_EDIT_MULTI_LINE) ? 0u : u32(FR_TEXT_SINGLE_LINE);
        FrFrameMeasureText(r->wanted, msg->frame, display, n, &rect, flags, -1, 0, nullptr);
    }
    scratch.Free();
}

void RequestPlaceholder(CtlEdit* e) {
    // A copy: an answer at once appends to the array.
    const TArray<char16_t>& p = e->placeholder;
    std::vector<TextWord> coded(p.Ptr(), p.Ptr() + p.Count());
    FrFrameRequestText(e->frame, coded.data(), 0);
}

// Stores the coded placeholder with its ending zero and asks for the decoded text. Null or an
// empty code removes the placeholder, and an answer that arrives later is ignored because the
// array is then too short.
void SetPlaceholder(CtlEdit* e, const TextWord* coded) {
    e->split = -1;
    if (!coded || !coded[0]) {
        e->placeholder.Free();
        e->Redraw();
        return;
    }
    FrFrameSubscribe(e->frame, FR_MSG_LANGUAGE);
    const u32 n = TextCodedLen(coded) + 1;
    e->placeholder.SetCount(n);
    std::memcpy(e->placeholder.Ptr(), coded, n * sizeof(char16_t));
    RequestPlaceholder(e);
}

// Appends the decoded text behind the coded one and marks the border with split. Six coded words
// and the answer "Name" give split = 6 and a count of 11. A repeated answer first cuts the array
// back to split, so it replaces the old text. Tag 0 is the one RequestPlaceholder asks with.
void OnTextReady(CtlEdit* e, const FrTextReady* ready) {
    if (ready->tag != 0 || e->placeholder.Count() < 2)
        return;
    if (e->split != -1)
        e->placeholder.Truncate(u32(e->split));
    e->split = i32(e->placeholder.Count());
    const u32 n = CtlStrLen(ready->text) + 1;
    e->placeholder.SetCount(e->placeholder.Count() + n);
    std::memcpy(e->placeholder.Ptr() + e->split, ready->text, n * sizeof(char16_t));
    if (!e->Length())
        e->Redraw();
}

// Drops the text of the old language, keeps the coded form and asks again. Until the answer comes,
// split is -1 and no placeholder shows.
void OnLanguage(CtlEdit* e) {
    if (e->placeholder.Count() < 2)
        return;
    if (e->split != -1)
        e->placeholder.Truncate(u32(e->split));
    e->split = -1;
    RequestPlaceholder(e);
}

void SetCharList(CtlEdit* e, const CtlEditCharList* list) {
    CTL_EDIT_ASSERT(list != nullptr);
    CTL_EDIT_ASSERT(list->count == 0 || list->marks != nullptr);
    // An unchanged list causes no repaint, so a parent can send its marks as often as it likes.
    if (list->count == e->marks.Count() &&
        (!list->count || std::memcmp(list->marks, e->marks.Ptr(), list->count * 4) == 0))
        return;
    e->marks.SetCount(list->count);
    if (list->count)
        std::memcpy(e->marks.Ptr(), list->marks, list->count * 4);
    FrFrameInvalidateContent(e->frame);
}

// Copies at most size - 1 characters and adds the ending zero; size 0 writes nothing. The trailing
// blank is tested after the cut: "ab cd" with folding and size 4 is first cut to "ab " and then
// given out as "ab".
void GetText(CtlEdit* e, u32 size, char16_t* out, u32 style) {
    CTL_EDIT_ASSERT(out != nullptr);
    if (!size)
        return;
    u32 n = std::min(e->Length(), size - 1);
    if ((style & CTL_EDIT_FOLD_BLANKS) && n && IsBlank(e->text[n - 1]))
        --n;
    std::memcpy(out, e->Text(), n * sizeof(char16_t));
    out[n] = 0;
}

// Leaves out the same trailing blank as GetText, so a buffer of this length plus one holds the
// full result.
u32 GetLength(const CtlEdit* e, u32 style) {
    u32 n = e->Length();
    if ((style & CTL_EDIT_FOLD_BLANKS) && n && IsBlank(e->text[n - 1]))
        --n;
    return n;
}

void ImeMessage(CtlEdit* e, u32 id, FrParam wparam, FrParam lparam) {
    switch (id) {
    // Message 16 updates the candidate window just when one is open, while 18 also opens it. Both
    // pass their parameters on to the window unchanged.
    case 16:
        if (FrHandle c = e->ImeWindow(CTL_EDIT_CHILD_CANDIDATES, false))
            FrFrameSend(c, FR_MSG_CLASS_FIRST, wparam, lparam);
        break;
    case 17:
        if (FrHandle c = e->ImeWindow(CTL_EDIT_CHILD_CANDIDATES, false))
            FrFrameDestroy(c);
        break;
    case 18:
        if (FrHandle c = e->ImeWindow(CTL_EDIT_CHILD_CANDIDATES, true))
            FrFrameSend(c, FR_MSG_CLASS_FIRST, wparam, lparam);
        break;
    case 19: {
        auto* w = reinterpret_cast<const u32*>(wparam);
        CTL_EDIT_ASSERT(w != nullptr);
        if (e->imeState != w[0] || e->imeLanguage != w[1]) {
            e->imeState = w[0];
            e->imeLanguage = w[1];
            e->Redraw();
        }
        break;
    }
    case 20:
        if (FrHandle c = e->ImeWindow(CTL_EDIT_CHILD_READING, false))
            FrFrameDestroy(c);
        break;
    case 21:
        if (FrHandle c = e->ImeWindow(CTL_EDIT_CHILD_READING, true))
            FrFrameSend(c, FR_MSG_CLASS_FIRST, wparam, lparam);
        break;
    case 22: {
        auto* w = reinterpret_cast<const u32*>(wparam);
        CTL_EDIT_ASSERT(w != nullptr);
        const u32 n = e->Length();
        const u32 a = std::min(w[0], n), b = std::min(w[1], n), c = std::min(w[2], n);
        e->caret = a;
        // The record gives the caret and the two ends of the selection; the anchor is the end that
        // is not the caret. The words 5, 5, 2 give anchor 2, and 2, 5, 2 give anchor 5.
        e->anchor = a == c ? b : c;
        e->Redraw();
        break;
    }
    case 23:
        CTL_EDIT_ASSERT(wparam != 0);
        e->OnComposition(reinterpret_cast<const FrImeStringMsg*>(wparam));
        break;
    default:
        break;
    }
}

void ClassMessage(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    CtlEdit* e = Obj(msg);
    switch (msg->id) {
    case CTL_EDIT_MSG_GET_READ_ONLY:
        CTL_EDIT_ASSERT(lparam != 0);
        *reinterpret_cast<u32*>(lparam) = e->readOnly;
        break;
    case CTL_EDIT_MSG_GET_TEXT:
        CTL_EDIT_ASSERT(lparam != 0);
        GetText(e, u32(wparam), reinterpret_cast<char16_t*>(lparam), msg->style);
        break;
    case CTL_EDIT_MSG_GET_LENGTH:
        CTL_EDIT_ASSERT(lparam != 0);
        *reinterpret_cast<u32*>(lparam) = GetLength(e, msg->style);
        break;
    case CTL_EDIT_MSG_SET_CHAR_LIST:
        SetCharList(e, reinterpret_cast<const CtlEditCharList*>(wparam));
        break;
    case CTL_EDIT_MSG_SET_CAPACITY:
        // Zero is refused because Refilter writes the ending zero at capacity - 1, which would
        // wrap.
        CTL_EDIT_ASSERT(wparam != 0 && wparam <= 0xFFFFFFFFu);
        e->capacity = u32(wparam);
        if (e->text.Count() > e->capacity) {
            e->Refilter(true, false);
            e->Redraw();
        }
        break;
    case CTL_EDIT_MSG_SET_READ_ONLY:
        e->readOnly = u32(wparam);
        e->CompleteComposition();
        e->Redraw();
        break;
    case CTL_EDIT_MSG_SET_PLACEHOLDER:
        SetPlaceholder(e, reinterpret_cast<const TextWord*>(wparam));
        break;
    case CTL_EDIT_MSG_SET_SELECTION: {
        auto* s = reinterpret_cast<const CtlEditSelection*>(wparam);
        CTL_EDIT_ASSERT(s != nullptr);
        // Comparing with Count rather than the length allows a position right at the end of the
        // text.
        CTL_EDIT_ASSERT(s->caret < e->text.Count() && s->anchor < e->text.Count());
        e->caret = s->caret;
        e->anchor = s->anchor;
        e->Redraw();
        e->ReportSelection();
        break;
    }
    case CTL_EDIT_MSG_SET_TEXT:
        CTL_EDIT_ASSERT(wparam != 0);
        e->SetText(reinterpret_cast<const char16_t*>(wparam));
        break;
    case CTL_EDIT_MSG_DRAW_TEXT:
        if (e->paintMask & (1u << 6))
            FrFrameAddTextRecord(msg->frame, reinterpret_cast<const FrTextDrawRecord*>(wparam));
        break;
    default:
        break;
    }
}

}  // namespace

// Handles each message and then passes it on with CtlPassOn, except painting, which is answered
// here alone. The object exists between the attach and detach messages; the class query and the
// margins are answered without it.
u32 CtlEditProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_PAINT:
        OnPaint(msg, wparam);
        return 0;
    case FR_MSG_CHARACTER:
        Obj(msg)->Type(char16_t(reinterpret_cast<const FrKeyEvent*>(wparam)->key & 0xFFFF));
        break;
    case FR_MSG_CLASS_QUERY: {
        auto* q = reinterpret_cast<FrClassQuery*>(wparam);
        CheckStyle(*q->style);
        q->base = CtlDefProc;
        *q->style |= CTL_STYLE_TAB_STOP;
        break;
    }
    case FR_MSG_PAINT_REQUEST:
        Obj(msg)->Layout(reinterpret_cast<const FrPaintRecord*>(wparam));
        break;
    case FR_MSG_ATTACH: {
        CTL_EDIT_ASSERT(!*msg->instance);
        CtlEdit* e;
        // The object is built in zeroed memory from the frame's allocator call, so it has to be
        // taken down by an explicit destructor call and MemFree, as the detach branch does, and
        // not by delete.
        if (msg->style & CTL_EDIT_MULTI_LINE)
            e = new (MEMALLOC(sizeof(CtlEditMultiLine), MEM_FLAG_ZERO)) CtlEditMultiLine(frame);
        else
            e = new (MEMALLOC(sizeof(CtlEdit), MEM_FLAG_ZERO)) CtlEdit(frame);
        *msg->instance = e;
        break;
    }
    case FR_MSG_CREATED:
        Obj(msg)->Created();
        break;
    case FR_MSG_DETACH: {
        CTL_EDIT_ASSERT(*msg->instance);
        auto* e = static_cast<CtlEdit*>(*msg->instance);
        *msg->instance = nullptr;
        // The slot is already empty at this point, and Obj asserts on an empty slot. Deactivate is
        // therefore told that the box is detaching, which keeps it from redrawing or notifying.
        e->Deactivate(false, true);
        if (g_ctlEditFocused == frame)
            g_ctlEditFocused = 0;
        e->~CtlEdit();
        MemFree(e);
        break;
    }
    case FR_MSG_MARGINS:
        *reinterpret_cast<FrRect*>(lparam) = FrRect{4, 4, 4, 4};
        break;
    case 16:
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
    case 22:
    case 23:
        ImeMessage(Obj(msg), msg->id, wparam, lparam);
        break;
    case FR_MSG_KEY_DOWN:
        Obj(msg)->Key(reinterpret_cast<const FrKeyEvent*>(wparam));
        break;
    case FR_MSG_FOCUS:
        Obj(msg)->OnFocus(wparam != 0);
        break;
    case FR_MSG_MOUSE_DOWN:
        Obj(msg)->ButtonDown(reinterpret_cast<const FrMouseMsg*>(wparam));
        break;
    case FR_MSG_MOUSE_MOVE:
        OnDrag(Obj(msg), reinterpret_cast<const FrMouseMsg*>(wparam));
        break;
    case FR_MSG_WHEEL:
        Obj(msg)->Wheel(reinterpret_cast<const FrMouseMsg*>(wparam));
        break;
    case FR_MSG_CHILD_NOTIFY:
        Obj(msg)->ChildNotify(reinterpret_cast<const FrNotifyRecord*>(wparam));
        break;
    case FR_MSG_RESIZED:
        // Both helpers do nothing for windows that are not open, so a resize needs no test of
        // which ones exist.
        Obj(msg)->PlaceCapsHint();
        if (FrFrameIsValid(frame))
            Obj(msg)->PlaceImeWindows();
        break;
    case FR_MSG_MEASURE:
        OnMeasure(msg, reinterpret_cast<const FrMeasureRecord*>(wparam));
        break;
    case FR_MSG_FONT:
        Obj(msg)->Redraw();
        break;
    case FR_MSG_TEXT_READY:
        OnTextReady(Obj(msg), reinterpret_cast<const FrTextReady*>(wparam));
        break;
    case FR_MSG_LANGUAGE:
        OnLanguage(Obj(msg));
        break;
    default:
        if (msg->id >= CTL_EDIT_MSG_GET_READ_ONLY && msg->id <= CTL_EDIT_MSG_CHILD_PROCS)
            ClassMessage(msg, wparam, lparam);
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

// The size counts the ending zero. The call goes through a message, so a procedure laid over the
// box can take part in the answer.
void CtlEditGetText(FrHandle frame, u32 size, char16_t* buffer) {
    CTL_EDIT_ASSERT(buffer != nullptr);
    FrFrameSend(frame, CTL_EDIT_MSG_GET_TEXT, size, reinterpret_cast<FrParam>(buffer));
}

u32 CtlEditGetLength(FrHandle frame) {
    u32 n = 0;
    FrFrameSend(frame, CTL_EDIT_MSG_GET_LENGTH, 0, reinterpret_cast<FrParam>(&n));
    return n;
}

void CtlEditSetCharList(FrHandle frame, u32 count, const u32* marks) {
    const CtlEditCharList list{count, marks};
    FrFrameSend(frame, CTL_EDIT_MSG_SET_CHAR_LIST, reinterpret_cast<FrParam>(&list), 0);
}

void CtlEditSetSelection(FrHandle frame, u32 caret, u32 anchor) {
    const CtlEditSelection s{caret, anchor};
    FrFrameSend(frame, CTL_EDIT_MSG_SET_SELECTION, reinterpret_cast<FrParam>(&s), 0);
}

void CtlEditSetText(FrHandle frame, const char16_t* text) {
    CTL_EDIT_ASSERT(text != nullptr);
    FrFrameSend(frame, CTL_EDIT_MSG_SET_TEXT, reinterpret_cast<FrParam>(text), 0);
}

FrHandle CtlEditGetFocused() {
    return g_ctlEditFocused;
}
