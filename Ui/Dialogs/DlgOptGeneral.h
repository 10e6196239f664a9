#pragma once
// The general page of the options window: text and voice languages, the
// filter mode, and the check boxes and slider of mouse, targeting, tooltip
// and interface behaviour. Every control writes its preference at once.
#include "Engine/Frame/Fr.h"
#include "Text/TextCoded.h"

// Frame class of the page; a non-zero creation parameter locks the filter list.
u32 DlgOptGeneralProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

enum DlgOptGeneralChild : u32 {
    DLG_OPTGEN_HEADER = 0,
    DLG_OPTGEN_LANGUAGES_TEXT = 1,
    DLG_OPTGEN_LANGUAGES = 2,
    DLG_OPTGEN_AUDIO_TEXT = 3,
    DLG_OPTGEN_AUDIO = 4,
    DLG_OPTGEN_FILTER_TEXT = 5,
    DLG_OPTGEN_FILTER = 6,
    DLG_OPTGEN_RATINGS = 10,
    DLG_OPTGEN_FLOATER_LABEL = 21,
    DLG_OPTGEN_FLOATER = 22,
};
constexpr u32 DLG_OPTGEN_LANGUAGE_NAMES = 11;
constexpr u32 DLG_OPTGEN_SAME_AS_TEXT = 0xFFFF;  // voice list's first item
constexpr u32 DLG_OPTGEN_FILTER_EVENT = 0x1000013C;

// A check box of the page: child id, form name, text and flag; inverted boxes
// are checked while their flag is 0.
struct DlgOptGeneralCheck {
    u32 id;
    const char16_t* name;
    u32 text;
    u32 flag;
    bool inverted;
};
u32 DlgOptGeneralCheckCount();
const DlgOptGeneralCheck* DlgOptGeneralCheckGet(u32 index);

// The pre-game screens' language choice and error box, and the account's
// home region; null restores the defaults (every language allowed, the
// choice kept in the language preferences, no error box, region 0).
struct DlgOptGeneralHooks {
    i32 (*languageGetSelection)(u32 slot);  // 0 text, 1 voice
    u32 (*languageCheck)(u32 code, u32 slot, u32* refusal);
    u32 (*languageSet)(u32 code, u32 slot, u32* refusal);
    FrHandle (*errorDialog)(FrHandle parent, u32 childId, const TextWord* text, u32 flagA, u32 flagB);
    u32 (*homeRegion)();
};
void DlgOptGeneralSetHooks(const DlgOptGeneralHooks* hooks);
