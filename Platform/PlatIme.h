#pragma once
// The desktop input method, asked in the shape of its classic services: the
// game window's input context, composition strings, candidate lists,
// readings and the keyboard layout. Answers are the input method's own data:
// callers check every size, count and index.
//
// Two back ends: the display's (SDL2: compositions, cursor, results, open
// state, candidate box) and a script that tests fill for every service.
#include <cstdint>
#include <string>
#include <vector>

#include "Platform/PlatWindow.h"

// What a composition-string query asks for.
constexpr uint32_t PLAT_IME_COMPATTR = 0x10, PLAT_IME_COMPCLAUSE = 0x20,
                   PLAT_IME_CURSORPOS = 0x80, PLAT_IME_COMPSTR = 0x8, PLAT_IME_RESULTSTR = 0x800;
// Notifications: close a candidate list, select a candidate, set the page
// start, and act on the composition (complete or cancel).
constexpr uint32_t PLAT_IME_NI_COMPOSITIONSTR = 0x15, PLAT_IME_NI_CLOSECANDIDATE = 0x11,
                   PLAT_IME_NI_SELECTCANDIDATESTR = 0x12, PLAT_IME_NI_SETCANDIDATE_PAGESTART = 0x16;
constexpr uint32_t PLAT_IME_CPS_COMPLETE = 1, PLAT_IME_CPS_CANCEL = 4;
constexpr uint32_t PLAT_IME_CMODE_NATIVE = 1;

// The script: what the input method answers and what it was told.
struct PlatImeScript {
    uint32_t layout = 0x04090409;  // keyboard layout handle
    std::u16string composition;
    std::u16string result;
    uint32_t cursor = 0;
    std::vector<uint8_t> attributes;  // one byte per unit
    std::vector<uint8_t> clauses;     // raw u32 boundaries, as the method sends them
    std::vector<uint8_t> candidates;  // a raw candidate list block (see PlatImeCandidateBlock)
    bool open = true;
    uint32_t conversion = PLAT_IME_CMODE_NATIVE;
    std::string fileName;          // of the layout's input method, "" for none
    uint32_t fileVersion = 0;      // major << 24 | minor << 16, 0 for no version block
    uint32_t versionBlockSize = 64;
    bool hasReadingFunction = false;
    std::u16string reading;
    uint32_t readingCursor = 0;
    bool readingVertical = false;
    uint32_t virtualKey = 0;  // the real key behind 229
    bool contextFails = false;
    // Told:
    bool associated = false;  // the own context is the window's
    std::vector<std::string> told;
};

// Installs a script (null: the display's back end). The script is the
// caller's; it stays installed until replaced.
void PlatImeUseScript(PlatImeScript* script);
PlatImeScript* PlatImeCurrentScript();

// Builds a candidate list block as the input method hands it out: {size,
// style, count, selection, page start, page size, offsets[count]} and the
// terminated strings.
std::vector<uint8_t> PlatImeCandidateBlock(const std::vector<std::u16string>& items,
                                           uint32_t selection, uint32_t pageStart,
                                           uint32_t pageSize);

// The input context of the game window: 0 when none.
uintptr_t PlatImeContextOpen(PlatWnd wnd);
void PlatImeContextClose(PlatWnd wnd, uintptr_t context);
// Gives the window the layer's context (enable) or none (disable).
void PlatImeAssociate(PlatWnd wnd, bool own);
// Bytes of a composition string, attributes or clauses (size 0: the size
// needed); for CURSORPOS the cursor. Negative on failure.
int32_t PlatImeGetComposition(uintptr_t context, uint32_t what, void* buffer, uint32_t size);
// The candidate list block: its size when size is 0.
uint32_t PlatImeGetCandidateList(uintptr_t context, uint32_t index, void* buffer, uint32_t size);
bool PlatImeGetOpenStatus(uintptr_t context);
bool PlatImeGetConversionStatus(uintptr_t context, uint32_t* conversion, uint32_t* sentence);
bool PlatImeNotify(uintptr_t context, uint32_t action, uint32_t index, uint32_t value);
uint32_t PlatImeKeyboardLayout();
// The file of the layout's input method, "" for none.
std::string PlatImeFileName(uint32_t layout);
// The version block's size (0 for none) and {major << 24 | minor << 16}.
uint32_t PlatImeFileVersion(const std::string& file, uint32_t* version);
// The input method's own reading-string function: false when it has none.
bool PlatImeHasReadingFunction(uint32_t layout);
// Units of the reading (count only when buffer is null), its cursor and
// whether the method shows it vertically.
uint32_t PlatImeGetReading(uintptr_t context, char16_t* buffer, uint32_t capacity,
                           uint32_t* cursor, bool* vertical);
void PlatImeShowReadingWindow(uintptr_t context, bool show);
// The key a 229 key message stands for.
uint32_t PlatImeVirtualKey(PlatWnd wnd);
// Where the input method's own candidate box goes (client pixels): the
// display's input method keeps its window, so it is placed at the caret.
void PlatImeSetCandidateBox(PlatWnd wnd, int32_t left, int32_t top, int32_t right, int32_t bottom);
// The language bar: hidden until restored with what hiding returned.
uint32_t PlatImeHideToolbar();
void PlatImeRestoreToolbar(uint32_t state);
