#pragma once
// A clickable text: one colour, another while the pointer is over it,
// clicked by the left button or by Enter, numpad Enter and Space while it
// holds the focus. Coded or plain text as the static text.
#include "Engine/Frame/Fr.h"
#include "Text/TextCoded.h"

enum CtlTextBtnStyle : u32 {
    CTL_TEXTBTN_CLICK_ON_PRESS = 0x800,
    CTL_TEXTBTN_KEEP_MODELS = 0x1000,  // tinted with the model tint
};

enum CtlTextBtnMessage : u32 {
    CTL_TEXTBTN_MSG_CLICK = 64,
    CTL_TEXTBTN_MSG_GET_NORMAL = 65,  // wparam: u32*
    CTL_TEXTBTN_MSG_GET_HOVER = 66,   // wparam: u32*
    CTL_TEXTBTN_MSG_GET_TEXT = 67,    // wparam: CtlTextBtnBuffer*
    CTL_TEXTBTN_MSG_GET_LENGTH = 68,  // wparam: u32*
    CTL_TEXTBTN_MSG_SET_NORMAL = 69,  // wparam: const u32* (ARGB)
    CTL_TEXTBTN_MSG_SET_FLAGS = 70,   // wparam: const u32*
    CTL_TEXTBTN_MSG_SET_HOVER = 71,   // wparam: const u32* (ARGB)
    CTL_TEXTBTN_MSG_SET_TINT = 72,    // wparam: four bytes B, G, R, A
    CTL_TEXTBTN_MSG_SET_TEXT = 73,    // wparam: coded string
    CTL_TEXTBTN_MSG_SET_PLAIN = 74,   // wparam: const CtlTextBtnPlain*
};

enum CtlTextBtnNotify : u32 {
    CTL_TEXTBTN_CLICKED = 6,
    CTL_TEXTBTN_HOVER = 7,      // first: 1 entered, 0 left
    CTL_TEXTBTN_DISPLAYED = 8,  // first: the request's tag
};

struct CtlTextBtnBuffer {
    char16_t* text;
    u32 capacity;  // code units, terminator included
};
struct CtlTextBtnPlain {
    const char16_t* text;
    u32 max;  // code units kept at most
};

// Creation parameter: the label as a coded string, or null.
u32 CtlTextBtnProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

void CtlTextBtnGetText(FrHandle frame, char16_t* buffer, u32 capacity);
u32 CtlTextBtnGetLength(FrHandle frame);
void CtlTextBtnSetTextFlags(FrHandle frame, u32 flags);
void CtlTextBtnSetText(FrHandle frame, const TextWord* text);
void CtlTextBtnSetPlainText(FrHandle frame, const char16_t* text, u32 max);
