#pragma once
// The party search's description pane: the own listing's text and its
// listing type, as the party search window posts them.
#include "Base/rtl/Types.h"
#include "Engine/Frame/Fr.h"

enum PtSearchDescriptionChild : u32 {
    PT_SEARCH_DESC_EDIT = 0,
    PT_SEARCH_DESC_TYPES = 1,
};
constexpr u32 PT_SEARCH_DESC_CHARS = 32;
constexpr u32 PT_SEARCH_DESC_PROMPT = 57316;

enum PtSearchDescriptionMessage : u32 {
    PT_SEARCH_DESC_MSG_TEXT = 64,    // wparam: buffer size in characters; lparam: char16_t* (required)
    PT_SEARCH_DESC_MSG_LENGTH = 65,  // wparam: u32* out
    PT_SEARCH_DESC_MSG_TYPE = 66,    // wparam: u32* out, the chosen listing type
    PT_SEARCH_DESC_MSG_SHOW = 67,    // wparam: 1 starts an empty text
};
enum PtSearchDescriptionNotify : u32 {
    PT_SEARCH_DESC_ENTER = 6,
    PT_SEARCH_DESC_TYPE = 7,  // first: the type chosen
};

u32 PtSearchDescriptionProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
