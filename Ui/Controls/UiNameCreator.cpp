/*
 * Runs a name-entry form: an alphabet list, an edit field, a status line, a hint and the rule rows
 * that apply. UiNameCreatorProc keeps a Creator for its frame and UiNameRuleRowProc a Row for each
 * rule row. A new alphabet goes through UpdateRows and UpdateHint before Check, because Check
 * reports to the rows just listed; a text change needs only Check. Check runs the installed name
 * check, marks characters, updates status and rows and decides `valid`, and the parent is notified
 * afterwards.
 */
#include "Ui/Controls/UiNameCreator.h"

#include <new>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Mem.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlImageList.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrKey.h"
#include "Engine/Frame/FrMargins.h"
#include "Engine/Frame/FrText.h"
#include "Net/Login/Gc.h"
#include "Text/TextCoded.h"
#include "Text/TextNameCheck.h"
#include "Ui/Controls/UiCtlArt.h"
#include "Ui/Controls/UiCtlEdit.h"
#include "Ui/Controls/UiCtlList.h"
#include "Ui/Controls/UiCtlText.h"

namespace {

constexpr u32 kEditStyle = 0x24BB00, kTagEditStyle = 0x248B00, kRowStyle = 0x300;
constexpr u32 kPieceFlags = 0x114, kRowPieceFlags = 0x86;
constexpr float kEditWidth = 250.0f;
constexpr TextId kLabelText = 1165, kFirstAlphabetText = 1166, kCountText = 1171,
                 kAcceptedText = 1172, kTooLongText = 1173, kFirstHintText = 1175,
                 kNoAlphabetText = 3;
constexpr u32 kTooLong = 0x01;

// Rule table: bits and the row that shows them, in walking order.
struct RulePair {
    u32 bits, row;
};
// Row 2 stands for two bits. The table order is the display order: the tag mask 0x73 holds 0x01,
// 0x02, 0x40 and 0x30, which gives rows 0, 1, 5 and 2.
constexpr RulePair kRules[] = {{0x01, 0}, {0x02, 1}, {0x04, 3}, {0x08, 4}, {0x40, 5}, {0x30, 2}};

// ------------------------------------------------------------ neighbours

void DefaultCheck(u32 kind, char16_t* out, const char16_t* name, u32 bufSize, u32 alphabet,
                  u32* result, u32* left) {
    switch (kind) {
    case UI_NAME_CHARACTER: GmNameCheckName(out, name, bufSize, alphabet, result, left); break;
    case UI_NAME_GUILD: GmNameCheckLongName(out, name, bufSize, alphabet, result, left); break;
    default: GmNameCheckTag(out, name, bufSize, alphabet, result, left); break;
    }
}
const UiNameCreatorOps kDefaultOps = {GcGetHomeRegion, DefaultCheck};
const UiNameCreatorOps* g_ops = &kDefaultOps;

// ------------------------------------------------------------ rule rows

struct RowArt {
    bool live = false;
    HFrameImageList icons = nullptr;
};
// Shared by all rule rows: loaded when the row class is registered and released when it is
// unregistered.
RowArt s_rowArt;
constexpr u32 kIconFile = 157942, kIconSatisfied = 1, kIconBroken = 3;

// A row starts unsatisfied and without an alphabet, until the form sends it
// UI_NAMEROW_MSG_ALPHABET and UI_NAMEROW_MSG_SATISFIED.
struct Row {
    FrHandle frame = 0;
    u32 row = 0;
    u32 kind = 0;
    u32 alphabet = UI_NAMEROW_NO_ALPHABET;
    u32 satisfied = 0;
};

// Derives text and icon from the row's fields. It finds both children by id, so they must exist
// before the first call. The text 1179 of row 0 becomes 1180 once satisfied.
void RowRefresh(Row* r) {
    u32 id = 0, number = 0;
    UiNameRowText(r->row, r->kind, r->alphabet, &id, &number);
    // The satisfied form is the next text.
    CtlTextSetText(FrFrameGetChild(r->frame, UI_NAMEROW_CHILD_TEXT),
                   TextEncodeIdArgs(id + (r->satisfied ? 1 : 0), {TextArgNum(1, number)}));
    FrFrameSend(FrFrameGetChild(r->frame, UI_NAMEROW_CHILD_ICON), CTL_IMAGELIST_MSG_SET_INDEX,
                r->satisfied ? kIconSatisfied : kIconBroken, 0);
}

// Both children work on the same `rect`, so the text gets what the icon leaves. A null `size`
// means placing, otherwise the pieces are measured.
void RowPieces(FrHandle frame, FrRect* rect, FrSize* size) {
    for (u32 child : {UI_NAMEROW_CHILD_ICON, UI_NAMEROW_CHILD_TEXT}) {
        const FrHandle f = FrFrameGetChild(frame, child);
        if (size)
            MarginsMeasure(f, kRowPieceFlags, rect, size, nullptr);
        else
            MarginsPlace(f, kRowPieceFlags, rect, nullptr);
    }
}

// ------------------------------------------------------------ the form

struct Creator {
    FrHandle frame = 0;
    u32 kind = 0;
    // The outcome of the last Check; UI_NAME_MSG_IS_VALID answers with it and does not check
    // again.
    u32 valid = 0;
    u32 alphabet = UI_NAMEROW_NO_ALPHABET;
    // Set while Build runs, so that notifications from the children are ignored until the form is
    // complete.
    u32 building = 0;
    u32 rows[UI_NAME_ROWS] = {};  // shown rows in their order
    u32 rowCount = 0;
};

FrHandle Child(const Creator* c, u32 id) {
    return FrFrameGetChild(c->frame, id);
}

Creator* Get(const FrMessage* msg) {
    return static_cast<Creator*>(*msg->instance);
}

u32 SelectedAlphabet(const Creator* c) {
    const FrHandle list = Child(c, UI_NAME_CHILD_ALPHABETS);
    // The alphabet is the item's data, not its index, since the region decides which alphabets are
    // listed and in what order.
    const u32 alphabet = CtlDropListGetItemData(list, CtlDropListGetSelection(list));
    ASSERT_MSG(alphabet <= 4, "alphabet of the list above 4");
    return alphabet;
}

void Relayout(const Creator* c) {
    FrFrameQueueLayout(c->frame);
    FrFrameUpdateLayout(c->frame);
}

void UpdateRows(Creator* c) {
    // Rows are hidden rather than destroyed, so a row made for one alphabet is reused when a later
    // one needs it.
    for (u32 row = 0; row < UI_NAME_ROWS; ++row)
        if (const FrHandle f = Child(c, UI_NAME_CHILD_FIRST_ROW + row))
            FrFrameShow(f, 0);
    c->rowCount = 0;
    u32 left = UiNameRuleMask(c->kind, c->alphabet);
    for (;;) {
        // Takes the first pair with a bit still in `left`. All bits of that pair are cleared
        // below, so a pair comes up at most once, 0x30 yields a single row and `rows` cannot
        // overflow. Bits that no pair covers show no row.
        const RulePair* pair = nullptr;
        for (const RulePair& p : kRules)
            if (p.bits & left) {
                pair = &p;
                break;
            }
        if (!pair)
            break;
        const u32 id = UI_NAME_CHILD_FIRST_ROW + pair->row;
        FrHandle f = Child(c, id);
        if (!f) {
            // A local is enough, because the row copies both fields while it is being attached.
            const UiNameRowParam param{pair->row, c->kind};
            f = FrFrameCreate(c->frame, kRowStyle, id, UiNameRuleRowProc, FrParam(&param),
                              nullptr);
        }
        FrFrameShow(f, 1);
        // A reused row may have been created in another order; moving each shown row to the end
        // puts them in walking order.
        FrFrameMoveSibling(f, 1, 0);  // to the end
        FrFrameSend(f, UI_NAMEROW_MSG_ALPHABET, c->alphabet, 0);
        c->rows[c->rowCount++] = pair->row;
        left &= ~pair->bits;
    }
    Relayout(c);
}

void UpdateHint(Creator* c) {
    const FrHandle hint = Child(c, UI_NAME_CHILD_HINT);
    // Tags and alphabet 0 have no hint. Alphabet 3 takes text 1175 + 3 - 1 = 1177.
    const u32 show = c->kind != UI_NAME_TAG && c->alphabet >= 1 && c->alphabet <= 4;
    if (show)
        CtlTextSetText(hint, TextEncodeId(kFirstHintText + c->alphabet - 1));
    if (show != FrFrameIsShown(hint)) {
        FrFrameShow(hint, show);
        Relayout(c);
    }
}

// Refreshes everything that depends on the text. `rows` must already match the alphabet, since
// only the rows listed there hear of the result.
void Check(Creator* c) {
    const FrHandle edit = Child(c, UI_NAME_CHILD_EDIT);
    char16_t name[UI_NAME_CHECK_CHARS] = {}, marked[UI_NAME_CHECK_CHARS] = {};
    CtlEditGetText(edit, UI_NAME_CHECK_CHARS, name);
    u32 result = 0, count = 0;
    g_ops->check(c->kind, marked, name, UI_NAME_CHECK_CHARS, c->alphabet, &result, &count);

    // Marks: the check's '#', and everything it did not see.
    u32 checked = 0;
    while (checked < UI_NAME_CHECK_CHARS && marked[checked])
        ++checked;
    const u32 length = CtlEditGetLength(edit);
    TArray<u32> marks;
    // With a field length of 5 and a check output of "a#c", `checked` is 3 and the marks are 0, 1,
    // 0, 1, 1. The length comes from the control and not from the buffer, so that each character
    // of the field gets a mark.
    for (u32 i = 0; i < length; ++i)
        marks.Push(i < checked ? (marked[i] == u'#' ? 1u : 0u) : 1u);
    CtlEditSetCharList(edit, length, marks.Ptr());

    // Being too long outranks the count, and the accepted text appears when neither applies.
    const TextWord* status = (result & kTooLong) ? TextEncodeId(kTooLongText)
                             : count               ? TextEncodeIdArgs(kCountText, {TextArgNum(1, count)})
                                                   : TextEncodeId(kAcceptedText);
    FrFrameSend(Child(c, UI_NAME_CHILD_STATUS), CTLTEXTML_MSG_SET_TEXT, FrParam(status), 0);

    // A row is satisfied when none of its bits is in the result; for row 2 either 0x10 or 0x20
    // breaks it.
    for (u32 i = 0; i < c->rowCount; ++i) {
        const u32 row = c->rows[i];
        FrFrameSend(Child(c, UI_NAME_CHILD_FIRST_ROW + row), UI_NAMEROW_MSG_SATISFIED,
                    (result & UiNameRowBits(row)) ? 0 : 1, 0);
    }
    // Any result bit makes the name invalid, even one that has no row on show.
    c->valid = result ? 0 : 1;
}

// Both updates read `alphabet`, so it is set first. The callers run Check next, because the rows
// still carry the state of an earlier check or their initial one.
void AlphabetChanged(Creator* c) {
    c->alphabet = SelectedAlphabet(c);
    UpdateRows(c);
    UpdateHint(c);
}

void Build(Creator* c) {
    const FrHandle frame = c->frame;
    // Creating children and selecting an item can notify this frame while other children are still
    // missing. Those notifications are dropped, and the updates are made once at the end instead.
    c->building = 1;
    const FrHandle list = FrFrameCreate(frame, 0, UI_NAME_CHILD_ALPHABETS, UiCtlDropListProc, 0,
                                        nullptr);
    FrFrameCreate(frame, c->kind == UI_NAME_TAG ? kTagEditStyle : kEditStyle, UI_NAME_CHILD_EDIT,
                  UiCtlEditProc, 0, nullptr);
    FrFrameCreate(frame, 0, UI_NAME_CHILD_HINT, UiCtlTextProc, 0, nullptr);
    const FrHandle label = FrFrameCreate(frame, 0, UI_NAME_CHILD_LABEL, UiCtlTextProc,
                                         FrParam(TextEncodeId(kLabelText)), nullptr);
    FrFrameCreate(frame, 0, UI_NAME_CHILD_STATUS, CtlTextMlProc, 0, nullptr);

    u32 count = 0;
    const u32* alphabets = GmNameRegionScripts(g_ops->homeRegion(), &count);
    for (u32 i = 0; i < count; ++i) {
        ASSERT_MSG(alphabets[i] <= 4, "unknown alphabet for an alphabet text");
        CtlDropListAddItem(list, TextEncodeId(kFirstAlphabetText + alphabets[i]), alphabets[i]);
    }
    // Selecting the first item gives SelectedAlphabet something to read in AlphabetChanged below.
    FrFrameSend(list, CTL_DROP_MSG_SELECT, 0, 0);
    // A single alphabet leaves nothing to choose. The list is hidden and not left out because
    // SelectedAlphabet still reads it; Pieces skips both children by looking at the label alone.
    if (count == 1) {
        FrFrameShow(list, 0);
        FrFrameShow(label, 0);
    }
    // The hint starts hidden; the first alphabet decides.
    FrFrameShow(Child(c, UI_NAME_CHILD_HINT), 0);
    AlphabetChanged(c);
    // Gives the status, the rows and `valid` their first values from the field as created.
    Check(c);
    c->building = 0;
}

// The pieces from the top; with `size` measured instead of placed.
void Pieces(const Creator* c, FrRect rect, FrSize* size) {
    const float h = FrFrameGetFontHeight(c->frame);
    auto piece = [&](FrHandle f, MarginsSizeSpec* spec) {
        if (size)
            MarginsMeasure(f, kPieceFlags, &rect, size, spec);
        else
            MarginsPlace(f, kPieceFlags, &rect, spec);
    };
    auto gap = [&](float amount) {
        if (size)
            MarginsInsetRectSum(MARGINS_TOP, &rect, amount, size);
        else
            MarginsInsetRect(MARGINS_TOP, &rect, amount);
    };
    const FrHandle label = Child(c, UI_NAME_CHILD_LABEL);
    if (FrFrameIsShown(label)) {
        piece(label, nullptr);
        piece(Child(c, UI_NAME_CHILD_ALPHABETS), nullptr);
        gap(h / 4);
    }
    MarginsSizeSpec edit{MARGINS_WIDTH_FIXED, kEditWidth, 0, 0, 0, 0, 0};
    piece(Child(c, UI_NAME_CHILD_EDIT), &edit);
    gap(h / 2);
    piece(Child(c, UI_NAME_CHILD_STATUS), nullptr);
    const FrHandle hint = Child(c, UI_NAME_CHILD_HINT);
    if (FrFrameIsShown(hint)) {
        gap(h);
        piece(hint, nullptr);
    }
    for (u32 i = 0; i < c->rowCount; ++i) {
        gap(h / 2);
        piece(Child(c, UI_NAME_CHILD_FIRST_ROW + c->rows[i]), nullptr);
    }
}

}  // namespace

void UiNameCreatorInstall(const UiNameCreatorOps* ops) {
    // The pointer is kept and not the contents, so `ops` must outlive its use. Null brings back
    // the built-in functions, and forms already built use the new table at their next check.
    g_ops = ops ? ops : &kDefaultOps;
}

u32 UiNameRowBits(u32 row) {
    for (const RulePair& p : kRules)
        if (p.row == row)
            return p.bits;
    AssertFatal("rule row above 5", TL_FILE, __LINE__);
}

u32 UiNameRuleMask(u32 kind, u32 alphabet) {
    ASSERT_MSG(kind <= 2, "name kind above 2");
    // The rules of a tag do not depend on the alphabet, which is ignored for that kind.
    return kind == UI_NAME_TAG ? 0x73 : GmNameRules(alphabet);
}

// Yields the unsatisfied form of the text. RowRefresh adds 1 for the satisfied one, so each rule's
// id needs its counterpart directly after it. `number` stays 0 except in rows 0 and 1.
void UiNameRowText(u32 row, u32 kind, u32 alphabet, u32* textId, u32* number) {
    ASSERT_MSG(row < UI_NAME_ROWS, "rule row above 5");
    *number = 0;
    if (alphabet == UI_NAMEROW_NO_ALPHABET) {
        *textId = kNoAlphabetText;
        return;
    }
    ASSERT_MSG(alphabet <= 4, "unknown alphabet for a rule row");
    switch (row) {
    case 0:
    case 1: {
        u32 min = 0, max = 0;
        // One call yields both limits; row 0 states the maximum and row 1 the minimum.
        GmNameLimits(kind, alphabet, &min, &max);
        *textId = row == 0 ? 1179 : 1181;
        *number = row == 0 ? max : min;
        return;
    }
    case 2: {
        // Indexed by alphabet: alphabet 2 gives 1197, shown as 1198 once satisfied.
        constexpr TextId kTexts[5] = {1193, 1195, 1197, 1199, 1201};
        *textId = kind == UI_NAME_TAG ? 1203 : kTexts[alphabet];
        return;
    }
    case 3: {
        // Latin names have no rule of the script's own characters.
        ASSERT_MSG(alphabet != NAME_SCRIPT_LATIN, "own-character rule of the Latin alphabet");
        constexpr TextId kTexts[5] = {18430, 1185, 1191, 1187, 1189};
        *textId = kTexts[alphabet];
        return;
    }
    case 4: *textId = 1191; return;
    // Only row 5 gets here, because of the range check at the top.
    default: *textId = 1205; return;
    }
}

u32 UiNameRuleRowProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY: {
        auto* q = reinterpret_cast<FrClassQuery*>(wparam);
        // Here the creation parameter is a pointer to a record, and the attach branch relies on
        // these checks when it copies the fields.
        auto* p = reinterpret_cast<const UiNameRowParam*>(q->param);
        ASSERT_MSG(p && p->row < UI_NAME_ROWS, "rule row above 5");
        ASSERT_MSG(p->kind <= 2, "name kind above 2");
        return 0;
    }
    case FR_MSG_CLASS_REGISTER:
        UiArtClaim(&s_rowArt.live, "UiNameCreator", __LINE__);
        s_rowArt.icons = UiArtImageList(kIconFile, 32, 32, 64, 64, 4);
        return 0;
    case FR_MSG_CLASS_UNREGISTER:
        UiArtRelease(&s_rowArt.live, "UiNameCreator", __LINE__);
        HandleCloseSafe(s_rowArt.icons);
        s_rowArt.icons = nullptr;
        return 0;
    case FR_MSG_ATTACH: {
        auto* p = reinterpret_cast<const UiNameRowParam*>(*reinterpret_cast<const FrParam*>(wparam));
        const u32 r = CtlPassOn(msg, wparam, lparam);
        // The frame may be gone once the message has been passed on; then no instance is made and
        // the result is returned as it is.
        if (!FrFrameIsValid(frame))
            return r;
        ASSERT_MSG(!*msg->instance, "second rule row instance");
        // Built in memory from MEMALLOC, which is why the detach branch calls the destructor and
        // MemFree instead of delete.
        auto* row = new (MEMALLOC(sizeof(Row), MEM_FLAG_ZERO)) Row();
        row->frame = frame;
        row->row = p->row;
        row->kind = p->kind;
        *msg->instance = row;
        // The broken icon matches the initial `satisfied` of 0.
        const CtlImageRef icon{s_rowArt.icons, i32(kIconBroken)};
        FrFrameCreate(frame, 0, UI_NAMEROW_CHILD_ICON, CtlImageListProc, FrParam(&icon), nullptr);
        FrFrameCreate(frame, 0, UI_NAMEROW_CHILD_TEXT, UiCtlTextProc, 0, nullptr);
        RowRefresh(row);
        return r;
    }
    case FR_MSG_DETACH: {
        Row* row = CtlTakeInstance<Row>(msg, "rule row without an instance");
        row->~Row();
        MemFree(row);
        break;
    }
    case UI_NAMEROW_MSG_ALPHABET:
    case UI_NAMEROW_MSG_SATISFIED: {
        Row* row = static_cast<Row*>(*msg->instance);
        if (msg->id == UI_NAMEROW_MSG_ALPHABET)
            row->alphabet = u32(wparam);
        else
            row->satisfied = wparam ? 1 : 0;
        RowRefresh(row);
        return 0;
    }
    case FR_MSG_RESIZED: {
        auto* s = reinterpret_cast<const FrSizeRecord*>(wparam);
        FrRect rect{0, 0, s->clientWidth, s->clientHeight};
        RowPieces(frame, &rect, nullptr);
        break;
    }
    case FR_MSG_MEASURE: {
        auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        FrRect rect{0, 0, m->offeredWidth, m->offeredHeight};
        FrSize size{0, 0};
        // Measuring is answered here, while a resize is still passed on after the children are
        // placed.
        RowPieces(frame, &rect, &size);
        *m->wanted = size;
        return 0;
    }
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

u32 UiNameCreatorProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
        ASSERT_MSG(reinterpret_cast<FrClassQuery*>(wparam)->param <= 2, "name kind above 2");
        return 0;
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    case FR_MSG_ATTACH: {
        // For this class the parameter is the kind itself, not a pointer to a record as with the
        // rule rows.
        const u32 kind = u32(*reinterpret_cast<const FrParam*>(wparam));
        const u32 r = CtlPassOn(msg, wparam, lparam);
        if (!FrFrameIsValid(frame))
            return r;
        ASSERT_MSG(!*msg->instance, "second name creator instance");
        auto* c = new (MEMALLOC(sizeof(Creator), MEM_FLAG_ZERO)) Creator();
        c->frame = frame;
        c->kind = kind;
        *msg->instance = c;
        // The instance is stored first, because Build lays out the form and the measure and resize
        // branches need it for that.
        Build(c);
        return r;
    }
    case FR_MSG_DETACH: {
        Creator* c = CtlTakeInstance<Creator>(msg, "name creator without an instance");
        c->~Creator();
        MemFree(c);
        break;
    }
    case FR_MSG_ENABLE:
        // Walks the direct children, so the rule rows created so far follow the frame's state too.
        for (FrHandle child = FrFrameGetRelative(frame, 1, 0); child;
             child = FrFrameGetRelative(frame, 5, child))
            FrFrameEnable(child, wparam ? 1 : 0);
        break;
    case FR_MSG_FOCUS:
        // Hands the focus on to the edit field, so that the user can type as soon as the form has
        // it.
        if (wparam && Get(msg))
            FrFrameSetFocus(Child(Get(msg), UI_NAME_CHILD_EDIT));
        break;
    case FR_MSG_CHILD_NOTIFY: {
        auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        Creator* c = Get(msg);
        // Child ids identify a sender only among the children of one parent, so a notification
        // from a deeper frame must not be matched against the ids below.
        if (!c || c->building || FrFrameGetParent(n->sender) != frame)
            break;
        if (n->senderId == UI_NAME_CHILD_ALPHABETS && n->code == CTL_DROP_SELECTED)
            AlphabetChanged(c);
        else if (n->senderId != UI_NAME_CHILD_EDIT || n->code != CTL_EDIT_CHANGED)
            break;
        Check(c);
        // Comes after Check, so a parent that asks UI_NAME_MSG_IS_VALID in reply gets the new
        // answer.
        FrFrameNotifyParent(frame, UI_NAME_CHANGED, 0, 0);
        break;
    }
    case UI_NAME_MSG_GET_TEXT:
        // wparam is the buffer size and lparam the buffer. This and the next two queries need an
        // attached form.
        CtlEditGetText(Child(Get(msg), UI_NAME_CHILD_EDIT), u32(wparam),
                       reinterpret_cast<char16_t*>(lparam));
        return 0;
    case UI_NAME_MSG_GET_LENGTH:
        *reinterpret_cast<u32*>(lparam) = CtlEditGetLength(Child(Get(msg), UI_NAME_CHILD_EDIT));
        return 0;
    case UI_NAME_MSG_IS_VALID:
        *reinterpret_cast<u32*>(lparam) = Get(msg)->valid;
        return 0;
    case FR_MSG_RESIZED: {
        auto* s = reinterpret_cast<const FrSizeRecord*>(wparam);
        if (Creator* c = Get(msg))
            Pieces(c, {0, 0, s->clientWidth, s->clientHeight}, nullptr);
        break;
    }
    case FR_MSG_MEASURE: {
        auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        Creator* c = Get(msg);
        // Without an instance there are no pieces to measure, and the message is passed on.
        if (!c)
            break;
        FrSize size{0, 0};
        Pieces(c, {0, 0, m->offeredWidth, m->offeredHeight}, &size);
        *m->wanted = size;
        return 0;
    }
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}
