// The matrix card: a picture of the 9 by 9 card with its headers and the
// three cells the server asks for, a code field and a keypad whose digit
// keys change places at every layout.
#include <cstring>
#include <string>

#include "Base/crypt/CptApi.h"
#include "Base/rtl/Array.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Rand.h"
#include "Base/rtl/Str.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrMargins.h"
#include "Engine/Frame/FrText.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/UiCtlArt.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlEdit.h"
#include "Ui/Controls/UiCtlText.h"
#include "Ui/Pregame/UiAcctDlg.h"

namespace {

// The text constants are ids that TextEncodeId or TextEncodeIdArgs turn into creation parameters.
// The style constants go straight into FrFrameCreate or the list items, so each belongs to one
// kind of child.
constexpr u32 kTextTitle = 58760, kTextCode = 58761, kTextSubmit = 31, kTextCancel = 24, kTextClear = 61655;
constexpr u32 kTextDigit = 8;
constexpr u32 kGridStyle = 768, kListStyle = 128, kCellStyle = 256, kLabelStyle = 0x9080;
constexpr u32 kTitleStyle = 256, kTitleFont = 7, kButtonStyle = 0x8100, kCodeStyle = 0x400100;
constexpr u32 kPadStyle = 768, kKeyStyle = 0x8000;
constexpr u32 kCellFrameFile = 282827;
// Four bytes blue, green, red, alpha: blue for headers, green for the marks.
constexpr u32 kHeaderColour = 0x7F0000FF, kMarkColour = 0x7F00FF00;
// Used both as a layer number when quads are added and as a bit index in dirty masks: layer 1 is
// mask 1 << 1 = 2.
constexpr u32 kCellLayer = 1;
// The card picture is a fixed square of 256, so each of its ten rows and columns comes to 25.6.
constexpr float kKey = 32, kGridSize = 256, kButtonWidth = 120;

// ------------------------------------------------------------ cells

struct CellState {
    // One per cell frame, allocated at attach and freed at detach by ActMatrixCellProc.
    FrHandle frame;
    // Stays 0 for a cell that is sent neither the header nor the mark message. Such a cell draws
    // only the frame art.
    u32 state;
    // One character and its terminator.
    char16_t label[2];
};

// Shared by all cells: loaded when the cell class registers and closed when it unregisters.
// DrawCell skips the art while it is null.
HGrMaterial s_cellFrame = nullptr;

// Returns 0 for a null parent and for a child that is absent or closing, so one test of the result
// covers all these cases.
FrHandle Child(FrHandle frame, u32 id) {
    const FrHandle c = frame ? FrFrameGetChild(frame, id) : 0;
    return c && !FrFrameIsClosing(c) ? c : 0;
}

// Stores the state that the next paint reads, updates the label child and marks the cell layer
// dirty. That leads to the paint request in which DrawCell adds the new quads. Without an instance
// it does nothing.
void SetCell(const FrMessage* msg, u32 state, FrParam character) {
    auto* c = static_cast<CellState*>(*msg->instance);
    if (!c)
        return;
    c->state = state;
    c->label[0] = char16_t(character);
    c->label[1] = 0;
    if (const FrHandle t = Child(msg->frame, ACT_MATRIX_CELL_LABEL))
        CtlTextSetPlainText(t, c->label);
    FrFrameInvalidateLayers(msg->frame, 1u << kCellLayer);
}

// Adds the colour quad first and the frame art second, both on the same layer. Cells in any other
// state get no colour.
void DrawCell(FrHandle frame, const CellState* c, const FrPaintRecord* p) {
    if (c->state == ACT_MATRIX_CELL_HEADER || c->state == ACT_MATRIX_CELL_MARK)
        CtlAddColourQuad(frame, p->frame, c->state == ACT_MATRIX_CELL_HEADER ? kHeaderColour : kMarkColour,
                         kCellLayer, nullptr);
    if (s_cellFrame)
        FrFrameAddQuad(frame, p->frame, s_cellFrame, FrUv{1, 1}, FrUv{0, 0}, kCellLayer, nullptr);
}

// Cells in item order, ten to a row from the top-left.
void GridLayout(const TArray<FrHandle>* items, const FrSizeRecord* size) {
    // Both sizes are tenths because the header row and header column come on top of the 9 by 9
    // code cells.
    const float w = size->clientWidth / 10, h = size->clientHeight / 10;
    for (u32 i = 0; i < items->Count(); ++i) {
        const u32 row = i / 10, column = i % 10;
        // Vertical positions count up from the bottom edge, so row 0 gets the largest one. In a
        // 256 high area row 0 lies at 230.4 and row 9 at 0; item 23 is row 2, column 3.
        FrFrameSetRect((*items)[i], FrPoint{column * w, size->clientHeight - (row + 1) * h}, FrSize{w, h});
    }
}

// Takes grid coordinates, where row 0 and column 0 hold the headers and the code cells run from 1
// to 9. A cell the list doesn't have is skipped silently.
void SendCell(FrHandle list, u32 row, u32 column, u32 message, char16_t character) {
    ASSERT_MSG(row <= 9 && column <= 9, "matrix card cell out of range");
    if (const FrHandle cell = CtlFrameListGetItem(list, ActMatrixCellId(row, column)))
        FrFrameSend(cell, message, character, 0);
}

// Works in a fixed order: the list, its layout callback, the hundred cells, then the header and
// mark messages. The messages look cells up by id, so they have to come after the cells. The
// challenge is read here and not kept.
void CreateGrid(FrHandle grid, const ActMatrixChallenge* challenge) {
    const FrHandle list = FrFrameCreate(grid, kListStyle, ACT_MATRIX_GRID_LIST, CtlFrameListProc, 0, nullptr);
    if (!list || !FrFrameIsValid(grid))
        return;
    // The list gets the function's address as a message parameter, so GridLayout's signature must
    // stay the one the list calls.
    FrFrameSend(list, CTL_FRAMELIST_MSG_SET_LAYOUT, reinterpret_cast<FrParam>(&GridLayout), 0);
    for (u32 r = 0; r < 10; ++r)
        for (u32 c = 0; c < 10; ++c) {
            // Items are added row by row, the order GridLayout turns back into rows and columns.
            // Changing the nesting of these loops would transpose the card.
            const CtlFrameListItem item{kCellStyle, ActMatrixCellId(r, c), ActMatrixCellProc, 0};
            CtlFrameListAddItem(list, &item);
        }
    for (u32 k = 1; k <= 9; ++k) {
        SendCell(list, k, 0, ACT_MATRIX_CELL_MSG_HEADER, char16_t(u'0' + k));
        SendCell(list, 0, k, ACT_MATRIX_CELL_MSG_HEADER, char16_t(u'A' + k - 1));
    }
    for (u32 k = 0; k < 3; ++k) {
        // Challenge cells count from 0, nine to a row, without the headers. Cell 40 gives row 40 /
        // 9 + 1 = 5 and column 40 % 9 + 1 = 5, the cell under E in row 5.
        const u32 n = challenge->cell[k];
        ASSERT_MSG(n < ACT_MATRIX_CELLS, "matrix card challenge cell out of range");
        // The mark shows the place in the asking order, 1 to 3. If the challenge names a cell
        // twice, the later number replaces the earlier one.
        SendCell(list, n / 9 + 1, n % 9 + 1, ACT_MATRIX_CELL_MSG_MARK, char16_t(u'1' + k));
    }
}

// ------------------------------------------------------------ keypad

void PadLayout(FrHandle pad, const FrSizeRecord* size) {
    // With a font height of 16 the gap is 8 and the step from one key to the next is 40.
    const float gap = FrFrameGetFontHeight(pad) / 2, step = kKey + gap;
    u32 positions[10];
    // Drawn anew at each call, so a mere resize also moves the digits.
    ActPinPadShuffle(positions);
    for (u32 n = 0; n < 10; ++n) {
        // The child id is the digit and p is only its place, so clicks report the right digit
        // wherever the key lies. Place 7 is column 1 of row 2: x = 40 and y = height - 120 at a
        // step of 40.
        const u32 p = positions[n];
        if (const FrHandle key = Child(pad, n))
            FrFrameSetRect(key, FrPoint{step * (p % 3), size->clientHeight - step * (p / 3 + 1)}, FrSize{kKey, kKey});
    }
    // Ten digits fill three rows and the first column of the fourth. This key takes the other two
    // columns, so it starts one step in and spans two keys and the gap between them, 72 at a gap
    // of 8.
    if (const FrHandle clear = Child(pad, ACT_PINPAD_CLEAR))
        FrFrameSetRect(clear, FrPoint{step, size->clientHeight - step * 4}, FrSize{2 * kKey + gap, kKey});
}

// Gives each digit key its own digit as child id. PadLayout and the click handling in
// ActPinPadProc both rely on that.
void CreatePad(FrHandle pad) {
    for (u32 n = 0; n < 10; ++n) {
        const char16_t digit[2] = {char16_t(u'0' + n), 0};
        FrFrameCreate(pad, kKeyStyle, n, UiCtlBtnProc,
                      reinterpret_cast<FrParam>(TextEncodeIdArgs(kTextDigit, {TextArgStr(7, digit)})), nullptr);
        // Creating a child can end with the pad itself gone, so the handle is tested before the
        // next key is made.
        if (!FrFrameIsValid(pad))
            return;
    }
    FrFrameCreate(pad, kKeyStyle, ACT_PINPAD_CLEAR, UiCtlBtnProc, reinterpret_cast<FrParam>(TextEncodeId(kTextClear)),
                  nullptr);
}

// ------------------------------------------------------------ dialog

FrHandle Code(FrHandle dialog) {
    return Child(dialog, ACT_MATRIX_CODE);
}

// Shows the submit button only while the code field exists and holds at least one character. Code
// that changes the field's text calls this afterwards.
void UpdateSubmit(FrHandle dialog) {
    if (const FrHandle submit = Child(dialog, ACT_MATRIX_SUBMIT)) {
        const FrHandle code = Code(dialog);
        FrFrameShow(submit, code && CtlEditGetLength(code) ? 1 : 0);
    }
}

// Overwrites the field's characters before emptying it, so that the typed
// code never outlives its hand-over.
void WipeField(FrHandle edit) {
    const u32 n = CtlEditGetLength(edit);
    if (n) {
        std::u16string blank(n, u' ');
        CtlEditSetText(edit, blank.c_str());
    }
    CtlEditSetText(edit, u"");
}

void EmptyCode(FrHandle dialog) {
    if (const FrHandle code = Code(dialog))
        WipeField(code);
}

// Hands the code to the parent as notification 7. The parent gets a pointer into this function's
// stack buffer, so it must copy the text before it returns.
void Submit(FrHandle dialog) {
    // Zero-filled, so a missing field hands over an empty string.
    char16_t code[ACT_MATRIX_CODE_CHARS + 1] = {};
    if (const FrHandle field = Code(dialog))
        CtlEditGetText(field, ACT_MATRIX_CODE_CHARS + 1, code);
    FrFrameNotifyParent(dialog, 7, reinterpret_cast<FrParam>(code), 0);
    // Wiped before the validity test, so the local copy is cleared even when the parent destroyed
    // the dialog during the notification.
    CptWipe(code, sizeof code);
    if (!FrFrameIsValid(dialog))
        return;
    // The dialog may stay open after the hand-over. It then starts again with an empty field and a
    // hidden submit button.
    EmptyCode(dialog);
    UpdateSubmit(dialog);
}

// Reads the whole text, adds one digit and writes the text back: 12 followed by key 5 becomes 125.
// Digits above 9 and a missing field are ignored.
void AppendDigit(FrHandle dialog, u32 digit) {
    const FrHandle field = Code(dialog);
    if (!field || digit > 9)
        return;
    char16_t code[ACT_MATRIX_CODE_CHARS + 1] = {};
    CtlEditGetText(field, ACT_MATRIX_CODE_CHARS + 1, code);
    const u32 n = StrLenW(code);
    // Further digits are dropped once the limit is reached. The terminator goes to index n + 1, at
    // most ACT_MATRIX_DIGITS_MAX, so that limit must not exceed ACT_MATRIX_CODE_CHARS.
    if (n < ACT_MATRIX_DIGITS_MAX) {
        code[n] = char16_t(u'0' + digit);
        code[n + 1] = 0;
        CtlEditSetText(field, code);
    }
    CptWipe(code, sizeof code);
    UpdateSubmit(dialog);
}

// Turns child events into edits of the code field or into notifications to the parent: 6 for
// cancel, 7 for submit. The keypad uses 6 and 7 too, for a digit and for clear, so the sender has
// to be looked at before the code.
void OnNotify(FrHandle dialog, const FrNotifyRecord* n) {
    // The field goes before the dialog's own detach: it is wiped on its way.
    if (n->code == FR_NOTIFY_DESTROYED) {
        if (n->senderId == ACT_MATRIX_CODE && n->sender)
            WipeField(n->sender);
        // No destroyed notification reaches the switch below, whichever child sent it.
        return;
    }
    switch (n->senderId) {
    case ACT_MATRIX_CANCEL:
        if (n->code == CTL_BTN_CLICKED)
            FrFrameNotifyParent(dialog, 6, 0, 0);
        break;
    case ACT_MATRIX_SUBMIT:
        if (n->code == CTL_BTN_CLICKED)
            Submit(dialog);
        break;
    case ACT_MATRIX_CODE:
        if (n->code == CTL_EDIT_CHANGED)
            UpdateSubmit(dialog);
        break;
    case ACT_MATRIX_PAD:
        if (n->code == 6) {
            // The keypad puts the digit in the first parameter.
            AppendDigit(dialog, u32(n->first));
        } else if (n->code == 7) {
            EmptyCode(dialog);
            UpdateSubmit(dialog);
        }
        break;
    default: break;
    }
}

// All steps work on one rectangle that the insets shrink, so their order is part of the layout:
// title, grid, the two buttons, keypad, then the code field and its caption. Measure has to follow
// changes made here.
void Layout(FrHandle dialog, const FrSizeRecord* size) {
    const float gap = FrFrameGetFontHeight(dialog) / 2;
    FrRect rect{0, 0, size->clientWidth, size->clientHeight};
    MarginsInsetRect(MARGINS_LEFT, &rect, gap);
    MarginsPlace(Child(dialog, ACT_MATRIX_TEXT), 276, &rect, nullptr);
    MarginsInsetRect(MARGINS_BOTTOM, &rect, gap);
    MarginsSizeSpec grid{};
    grid.flags = 9;
    grid.width = grid.height = kGridSize;
    MarginsPlace(Child(dialog, ACT_MATRIX_GRID), 148, &rect, &grid);
    MarginsInsetRect(MARGINS_LEFT, &rect, gap);
    for (u32 id : {ACT_MATRIX_CANCEL, ACT_MATRIX_SUBMIT}) {
        MarginsSizeSpec button{};
        button.flags = 1;
        button.width = kButtonWidth;
        MarginsPlace(Child(dialog, id), 261, &rect, &button);
    }
    MarginsInsetRect(MARGINS_TOP, &rect, gap);
    MarginsPlace(Child(dialog, ACT_MATRIX_PAD), 259, &rect, nullptr);
    MarginsSizeSpec field{};
    field.flags = 1;
    field.width = kButtonWidth;
    MarginsPlace(Child(dialog, ACT_MATRIX_CODE), 261, &rect, &field);
    MarginsPlace(Child(dialog, ACT_MATRIX_CODE_TEXT), 261, &rect, nullptr);
}

// Adds up the size Layout needs, with the same margins codes and the same grid size. Does nothing
// when the caller wants no result.
void Measure(FrHandle dialog, const FrMeasureRecord* m) {
    if (!m || !m->wanted)
        return;
    const float gap = FrFrameGetFontHeight(dialog) / 2;
    FrRect rect{0, 0, m->offeredWidth, m->offeredHeight};
    FrSize size{0, 0};
    MarginsInsetRectSum(MARGINS_LEFT, &rect, gap, &size);
    // The title is measured into its own size and only the height is taken over, so a long title
    // does not widen the dialog.
    FrSize text{0, 0};
    MarginsMeasure(Child(dialog, ACT_MATRIX_TEXT), 276, &rect, &text, nullptr);
    size.height += text.height;
    MarginsInsetRectSum(MARGINS_BOTTOM, &rect, gap, &size);
    MarginsSizeSpec grid{};
    grid.flags = 9;
    grid.width = grid.height = kGridSize;
    MarginsMeasure(Child(dialog, ACT_MATRIX_GRID), 148, &rect, &size, &grid);
    MarginsInsetRectSum(MARGINS_LEFT, &rect, gap, &size);
    // The column beside the grid is one button wide. With a font height of 16 the gap is 8, which
    // adds 128 to the width and 32 to the height. The keypad isn't measured here; at that font
    // height it asks for a width of 112.
    size.width += kButtonWidth + gap;
    size.height += 4 * gap;
    *m->wanted = size;
}

// Builds the children once at attach. The challenge pointer is only passed through to the grid,
// which reads it during its own attach.
void Create(FrHandle dialog, const ActMatrixChallenge* challenge) {
    FrFrameCreate(dialog, kGridStyle, ACT_MATRIX_GRID, ActMatrixGridProc, reinterpret_cast<FrParam>(challenge),
                  nullptr);
    if (!FrFrameIsValid(dialog))
        return;
    if (const FrHandle t = FrFrameCreate(dialog, kTitleStyle, ACT_MATRIX_TEXT, UiCtlTextProc,
                                         reinterpret_cast<FrParam>(TextEncodeId(kTextTitle)), nullptr))
        FrFrameSetFont(t, kTitleFont);
    // Starts hidden because the code field starts empty; UpdateSubmit shows it later.
    if (const FrHandle submit = FrFrameCreate(dialog, kButtonStyle, ACT_MATRIX_SUBMIT, UiCtlBtnProc,
                                              reinterpret_cast<FrParam>(TextEncodeId(kTextSubmit)), nullptr))
        FrFrameShow(submit, 0);
    FrFrameCreate(dialog, kButtonStyle, ACT_MATRIX_CANCEL, UiCtlBtnProc,
                  reinterpret_cast<FrParam>(TextEncodeId(kTextCancel)), nullptr);
    FrFrameCreate(dialog, kTitleStyle, ACT_MATRIX_CODE_TEXT, UiCtlTextProc,
                  reinterpret_cast<FrParam>(TextEncodeId(kTextCode)), nullptr);
    if (const FrHandle code = FrFrameCreate(dialog, kCodeStyle, ACT_MATRIX_CODE, UiCtlEditProc, 0, nullptr)) {
        // The field is set read-only, and the keypad's digits reach it through CtlEditSetText in
        // AppendDigit.
        FrFrameSend(code, CTL_EDIT_MSG_SET_READ_ONLY, 1, 0);
        // Counts the terminator, matching the buffers in Submit and AppendDigit.
        FrFrameSend(code, CTL_EDIT_MSG_SET_CAPACITY, ACT_MATRIX_CODE_CHARS + 1, 0);
    }
    FrFrameCreate(dialog, kPadStyle, ACT_MATRIX_PAD, ActPinPadProc, 0, nullptr);
}

}  // namespace

// Tests the same bound that CreateGrid asserts, but answers false instead of stopping, also for
// null. Repeated cells pass.
bool ActMatrixChallengeValid(const ActMatrixChallenge* challenge) {
    if (!challenge)
        return false;
    for (u32 n : challenge->cell)
        if (n >= ACT_MATRIX_CELLS)
            return false;
    return true;
}

// positions[d] is the place of digit d: a value of 7 at index 3 puts key 3 in place 7. The list
// starts as 0 to 9 and is changed only by swaps, so no two keys share a place.
void ActPinPadShuffle(u32 positions[10]) {
    for (u32 i = 0; i < 10; ++i)
        positions[i] = i;
    for (u32 i = 0; i < 10; ++i) {
        const u32 j = u32(RandRange(0, 9));
        const u32 t = positions[i];
        positions[i] = positions[j];
        positions[j] = t;
    }
}

// Reads the state from the frame's user data, so the caller needs no access to the cell's
// instance. label may be null, otherwise it needs room for two characters. A null cell yields 0
// and an empty label.
u32 ActMatrixCellState(FrHandle cell, char16_t* label) {
    if (label)
        label[0] = label[1] = 0;
    if (!cell)
        return 0;
    if (const FrHandle t = label ? Child(cell, ACT_MATRIX_CELL_LABEL) : 0) {
        TArray<char16_t> text;
        CtlTextGetDisplayText(t, &text);
        label[0] = text.Count() ? text[0] : 0;
    }
    return FrFrameGetUserData(cell);
}

// Handles one cell. The state is kept twice, in the instance for painting and in the user data for
// ActMatrixCellState, and the header and mark messages set both.
u32 ActMatrixCellProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY: return 0;
    case FR_MSG_CLASS_REGISTER:
        if (!s_cellFrame) {
            const UiArtName name = UiArtFile(kCellFrameFile);
            s_cellFrame = FrModelMaterial(name.text, 7, 0);
        }
        return 0;
    case FR_MSG_CLASS_UNREGISTER:
        HandleCloseSafe(s_cellFrame);
        // Cleared so that a later registration loads the art again.
        s_cellFrame = nullptr;
        return 0;
    case FR_MSG_ATTACH: {
        // Zeroed memory gives the cell state 0 and an empty label until a message arrives.
        auto* c = static_cast<CellState*>(MEMALLOC(sizeof(CellState), MEM_FLAG_ZERO));
        c->frame = frame;
        *msg->instance = c;
        const u32 r = FrFrameDefProc(msg, wparam, lparam);
        // The label is created with no size and stretched over the cell by the resize message.
        if (FrFrameIsValid(frame))
            if (const FrHandle t = FrFrameCreate(frame, kLabelStyle, ACT_MATRIX_CELL_LABEL, UiCtlTextProc, 0, nullptr))
                FrFrameSetRect(t, FrPoint{0, 0}, FrSize{0, 0});
        return r;
    }
    // The instance pointer is cleared before the memory is freed, so a message arriving later
    // finds null; painting and SetCell both test for it.
    case FR_MSG_DETACH:
        if (auto* c = static_cast<CellState*>(*msg->instance)) {
            *msg->instance = nullptr;
            MemFree(c);
        }
        break;
    case FR_MSG_RESIZED:
        if (const FrHandle t = Child(frame, ACT_MATRIX_CELL_LABEL)) {
            const auto* size = reinterpret_cast<const FrSizeRecord*>(wparam);
            FrFrameSetRect(t, FrPoint{0, 0}, FrSize{size->clientWidth, size->clientHeight});
        }
        return 0;
    case FR_MSG_PAINT_REQUEST:
        if (const auto* c = static_cast<const CellState*>(*msg->instance)) {
            const auto* p = reinterpret_cast<const FrPaintRecord*>(wparam);
            // Quads are added only when this layer was asked for, the one SetCell invalidates.
            if (p->dirty & (1u << kCellLayer))
                DrawCell(frame, c, p);
        }
        break;
    case ACT_MATRIX_CELL_MSG_HEADER:
    case ACT_MATRIX_CELL_MSG_MARK: {
        const u32 state = msg->id == ACT_MATRIX_CELL_MSG_HEADER ? ACT_MATRIX_CELL_HEADER : ACT_MATRIX_CELL_MARK;
        SetCell(msg, state, wparam);
        FrFrameSetUserData(frame, state);
        return 0;
    }
    default: break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

// Holds the list of cells and keeps it as large as itself. The cells are then placed by
// GridLayout.
u32 ActMatrixGridProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER: return 0;
    case FR_MSG_ATTACH: {
        // At attach wparam points to the creation parameter, here the address of the challenge. It
        // has to stay valid only until attach returns.
        const FrParam* param = reinterpret_cast<const FrParam*>(wparam);
        const auto* challenge = reinterpret_cast<const ActMatrixChallenge*>(param ? *param : 0);
        ASSERT_MSG(challenge, "matrix card without a challenge");
        const u32 r = FrFrameDefProc(msg, wparam, lparam);
        if (FrFrameIsValid(frame))
            CreateGrid(frame, challenge);
        return r;
    }
    case FR_MSG_RESIZED:
        if (const FrHandle list = Child(frame, ACT_MATRIX_GRID_LIST)) {
            const auto* size = reinterpret_cast<const FrSizeRecord*>(wparam);
            FrFrameSetRect(list, FrPoint{0, 0}, FrSize{size->clientWidth, size->clientHeight});
        }
        return 0;
    default: break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

// Translates button clicks for the dialog: notification 6 carries the digit, 7 asks to clear.
// Clicks end here, while other notifications are passed on.
u32 ActPinPadProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER: return 0;
    case FR_MSG_ATTACH: {
        const u32 r = FrFrameDefProc(msg, wparam, lparam);
        if (FrFrameIsValid(frame))
            CreatePad(frame);
        return r;
    }
    case FR_MSG_CHILD_NOTIFY: {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        if (n->code == CTL_BTN_CLICKED) {
            if (n->senderId < 10)
                FrFrameNotifyParent(frame, 6, n->senderId, 0);
            else if (n->senderId == ACT_PINPAD_CLEAR)
                FrFrameNotifyParent(frame, 7, ACT_PINPAD_CLEAR, 0);
            return 0;
        }
        break;
    }
    case FR_MSG_RESIZED:
        PadLayout(frame, reinterpret_cast<const FrSizeRecord*>(wparam));
        return 0;
    case FR_MSG_MEASURE: {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        const float fh = FrFrameGetFontHeight(frame);
        // Across, this is three keys of 32 and two gaps of half a font height: 96 + 16 = 112 at a
        // font height of 16.
        if (m && m->wanted)
            *m->wanted = FrSize{96 + fh, 128 + 1.5f * fh};
        return 0;
    }
    default: break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

u32 ActMatrixCardProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
        // Names the group control as base class. That is why attach goes through CtlPassOn here,
        // while the cell, grid and keypad call FrFrameDefProc.
        reinterpret_cast<FrClassQuery*>(wparam)->base = CtlDefGroupProc;
        return 0;
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER: return 0;
    case FR_MSG_ATTACH: {
        const FrParam* param = reinterpret_cast<const FrParam*>(wparam);
        const auto* challenge = reinterpret_cast<const ActMatrixChallenge*>(param ? *param : 0);
        ASSERT_MSG(challenge, "matrix card without a challenge");
        const u32 r = CtlPassOn(msg, wparam, lparam);
        if (FrFrameIsValid(frame))
            Create(frame, challenge);
        return r;
    }
    case FR_MSG_CHILD_NOTIFY:
        OnNotify(frame, reinterpret_cast<const FrNotifyRecord*>(wparam));
        // Cancel and submit notify the parent, which may destroy this dialog. The message must not
        // be passed on for a frame that is gone.
        if (!FrFrameIsValid(frame))
            return 0;
        break;
    case FR_MSG_RESIZED:
        Layout(frame, reinterpret_cast<const FrSizeRecord*>(wparam));
        return 0;
    case FR_MSG_MEASURE:
        Measure(frame, reinterpret_cast<const FrMeasureRecord*>(wparam));
        return 0;
    default: break;
    }
    return CtlPassOn(msg, wparam, lparam);
}
