#pragma once
// The edit box's per-frame objects, shared by its two source files.
#include "Base/rtl/Array.h"
#include "Base/rtl/Assert.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrKey.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrText.h"

// One laid-out line: characters [start, start + count) of the display text,
// drawn from x `left` between `bottom` and `top`.
struct CtlEditLine {
    u32 start, count;
    float left, bottom, top;
};

struct CtlEditDrawn {
    u32 caret, other;  // the ends kept in view
    u32 a, b;          // the drawn range, either order
    bool caretDrawn;
    u32 layer;  // of the drawn range
};

class CtlEdit {
public:
    explicit CtlEdit(FrHandle frame);
    virtual ~CtlEdit();

    // Operations, in the order of the class's table.
    virtual u32 PlaceCaret(FrPoint point);
    virtual void SetText(const char16_t* text);
    virtual void Layout(const FrPaintRecord* p);
    virtual void Created();
    virtual void Key(const FrKeyEvent* key);
    void ButtonDown(const FrMouseMsg* m);
    virtual void Wheel(const FrMouseMsg*) {}
    virtual void ChildNotify(const FrNotifyRecord*) {}

    // Text state.
    u32 Length() const { return text.Count() - 1; }
    const char16_t* Text() const { return text.Ptr(); }
    u32 Style() const { return FrFrameTestStyle(frame, 0xFFFFFFFFu); }
    bool Style(u32 bits) const { return FrFrameTestStyle(frame, bits) != 0; }
    bool PlaceholderShown() const;
    const char16_t* Placeholder() const { return placeholder.Ptr() + split; }
    // The text measured and drawn; `scratch` holds asterisks for passwords.
    const char16_t* Display(TArray<char16_t>* scratch, u32* length) const;
    CtlEditDrawn Drawn() const;
    u32 Room() const;

    // Edits.
    char16_t Rule(char16_t c, char16_t prev, char16_t next) const;
    void Refilter(bool typed, bool report);
    u32 DeleteRange(u32 a, u32 b);
    void DeleteSelection();
    void Insert(const char16_t* units, u32 n);
    void Type(char16_t c);
    bool Copy();
    bool Cut();
    bool Paste();
    void SelectAll();
    u32 NextWordStart(u32 i) const;
    u32 PrevWordStart(u32 i) const;

    // Input method.
    bool Reporting() const;
    void ReportText();
    void ReportSelection();
    void CompleteComposition();
    void Activate();
    void Deactivate(bool notify, bool detaching);
    void OnComposition(const FrImeStringMsg* m);
    void PlaceImeWindows();
    FrHandle ImeWindow(u32 id, bool create);

    // Focus and the Caps Lock hint.
    void OnFocus(bool gained);
    void ShowCapsHint();
    void HideCapsHint();
    void PlaceCapsHint();

    // Drawing.
    void Redraw();
    void Paint(u32 kind, const FrRect& rect, u32 layer);
    void DrawRange(u32 a, u32 b, u32 kind, u32 layer, const CtlEditLine* lines, u32 lineCount,
                   const char16_t* display);
    void DrawMarksAndClauses(const CtlEditLine* lines, u32 lineCount, const char16_t* display,
                             u32 displayLength);
    void Indicator(const FrRect& square);
    float Width(const char16_t* s, u32 n) const;
    // The character boundary of `s` nearest to x.
    u32 Hit(const char16_t* s, u32 n, float x) const;

    FrHandle frame;
    u32 caret = 0;
    u32 anchor = 0;
    TArray<CtlEditClause> clauses;
    u32 composing = 0;
    u32 imeAttached = 0;
    u32 compositionAsSelection = 0;
    u32 imeLanguage = 0;
    u32 imeState = 0;
    FrPoint candidateAnchor{0, 0};
    float scrollX = 0;
    u32 capacity = 0xFFFF;
    u32 readOnly = 0;
    TArray<char16_t> text;
    TArray<char16_t> placeholder;
    i32 split = -1;
    TArray<u32> marks;
    FrPoint press{0, 0};
    u32 paintMask = 0;  // layers of the paint request in progress
    FrSize content{0, 0};  // of the last layout
};

class CtlEditMultiLine : public CtlEdit {
public:
    explicit CtlEditMultiLine(FrHandle frame);

    u32 PlaceCaret(FrPoint point) override;
    void SetText(const char16_t* text) override;
    void Layout(const FrPaintRecord* p) override;
    void Created() override;
    void Key(const FrKeyEvent* key) override;
    void Wheel(const FrMouseMsg* m) override;
    void ChildNotify(const FrNotifyRecord* n) override;

    struct View0 {
        u32 first, last;
    };
    View0 views[9] = {};
    i32 requestedFirstLine = -1;
    float goalX = 0;
    u8 takeGoalX = 0;
    // View 5 was chosen: the next layout brings the caret's line into view
    // as the text then is.
    bool bringCaret = false;
    FrRect area{0, 0, 0, 0};
    // Every line of the last layout, and the visible ones placed.
    TArray<CtlEditLine> lines;
    TArray<CtlEditLine> visibleLines;
    TArray<char16_t> display;  // the display text the lines index

private:
    bool CaretVisible() const { return caret >= views[0].first && caret <= views[0].last; }
    void ShowView(u32 v);
    void BringCaret();
    u32 LineOf(u32 index) const;
    void MoveVertical(u32 view, bool down, u32 mods);
};

#define CTL_EDIT_ASSERT(cond) ((cond) ? (void)0 : AssertFatal(#cond, "CtlEdit.cpp", __LINE__))

// What message 75 starts from before a skin answers it.
CtlEditChildProcs CtlEditDefaultProcs();

// A caret bar two pixels wide around x, moved by a pixel to stay whole
// between left and right (the client rectangle, where its layer shows).
FrRect CtlEditCaretBar(float x, float bottom, float top, float left, float right, float px);

// The focused edit box (process-wide; the interactive thread only).
extern FrHandle g_ctlEditFocused;
