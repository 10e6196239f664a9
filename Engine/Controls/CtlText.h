#pragma once
// Static text: a label holding a coded string (shown once decoded, asked
// again on each language change) or plain text. Clicks pass through it.
// Style 0x40000 keeps the text models of the last drawing so that their
// colour can change without a new layout.
#include "Base/rtl/Array.h"
#include "Engine/Frame/Fr.h"
#include "Text/TextCoded.h"

enum CtlTextStyle : u32 {
    CTL_TEXT_CENTRE = 0x1000,
    CTL_TEXT_RIGHT = 0x2000,
    CTL_TEXT_BOTTOM = 0x4000,
    CTL_TEXT_MIDDLE = 0x8000,
    CTL_TEXT_SINGLE_LINE = 0x20000,  // an empty label keeps one line's height
    CTL_TEXT_KEEP_MODELS = 0x40000,
};

enum CtlTextMessage : u32 {
    CTL_TEXT_MSG_GET_STORED = 64,   // lparam: TArray<char16_t>*
    CTL_TEXT_MSG_GET_COLOUR = 65,   // lparam: u32*
    CTL_TEXT_MSG_GET_DISPLAY = 66,  // lparam: TArray<char16_t>*
    CTL_TEXT_MSG_TINT = 67,         // wparam: four bytes B, G, R, A
    CTL_TEXT_MSG_SET_COLOUR = 68,   // wparam: u32* (ARGB)
    CTL_TEXT_MSG_SET_FLAGS = 69,    // wparam: text flags
    CTL_TEXT_MSG_SET_TEXT = 70,     // wparam: coded string
    CTL_TEXT_MSG_SET_PLAIN = 71,    // wparam: UTF-16 string
};

constexpr u32 CTL_TEXT_DISPLAYED = 6;  // notification; first: the request's tag

// Creation parameter: the text as a coded string, or null.
u32 CtlTextProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

void CtlTextSetText(FrHandle frame, const TextWord* text);
void CtlTextSetPlainText(FrHandle frame, const char16_t* text);
void CtlTextGetDisplayText(FrHandle frame, TArray<char16_t>* out);
