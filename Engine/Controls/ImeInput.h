#pragma once
// The input-method layer: watches the game window's input-method messages,
// keeps a copy of the focused edit box's text in which compositions are
// applied, and turns what happens into input records for the frames.
#include "Base/os/OsInput.h"
#include "Engine/Controls/CtlEdit.h"

// What a composition record carries: this header, the text with its
// terminator, then the clauses.
struct ImeCompositionRecord {
    u32 start, end, cursor, composing, mode, clauseCount, textBytes, clauseBytes;
};
static_assert(sizeof(ImeCompositionRecord) == 32);

// One page of candidates: this header, then the terminated strings.
struct ImeCandidateRecord {
    u32 vertical, total, firstLabel, selected, pageStart, pageSize, stringCount, stringBytes;
};
static_assert(sizeof(ImeCandidateRecord) == 32);
constexpr u32 IME_CANDIDATE_RECORD_SIZE = 5152;

// The reading: this header, then count entries {u16 character, u16 0}.
struct ImeReadingRecord {
    u32 horizontal, count, cursor, bytes;
};
static_assert(sizeof(ImeReadingRecord) == 16);

constexpr u32 IME_NONE = 0xFFFFFFFFu;

enum ImeLanguage : u32 {
    IME_LANG_NONE = 0,
    IME_LANG_KOREAN = 1,
    IME_LANG_CHINESE_TRADITIONAL = 2,
    IME_LANG_CHINESE_SIMPLIFIED = 3,
    IME_LANG_JAPANESE = 4,
};

// Life of the layer with the render window.
void ImeInitialize();
void ImeAttachWindow(PlatWnd wnd);
void ImeDetachWindow();
// Commands 0-6: disable, enable, close candidate list a, select candidate b
// of list a, select b and start the page there, cancel, complete.
void ImeCommand(u32 kind, u32 a, u32 b);

// The hooks the OS input layer calls (also installed as its OsImeLayer).
intptr_t ImeOnWindowMessage(PlatWnd wnd, u32 msg, uintptr_t wParam, intptr_t lParam);
u32 ImeMakeInputRecord(const OsInputEntry* entry, OsInputRecord* out);
u32 ImeMakeFrameworkRecord(const OsInputEntry* entry, OsInputRecord* out);
bool ImeGetMessage(PlatMsg* out, bool* swallow);
void ImeOnSetFocus();
void ImeOnKillFocus();
void ImeSetText(const char16_t* text, u32 count);
u32 ImeSetSelection(u32 cursor, u32 a, u32 b);
void ImeSetWindowActive(bool active);

// The layer's view, for the edit box and tests.
u32 ImeLanguageKind();
// The language kind of a language id (a layout's low word).
u32 ImeLanguageKindOf(u32 language);
// 1 while the text services framework serves the window.
u32 ImeIsFrameworkMode();
u32 ImeIsEnabled();

// A Page Down or Page Up press and its release, queued for the game window
// as the input method's paging keys.
void ImeKeyPageDown();
void ImeKeyPageUp();
