#pragma once
// The page table both account frames are built from: each child is visible
// in a set of wizard states; the table creates it once and afterwards only
// enables, disables, shows and hides it. A child outside the current state
// is disabled and hidden.
#include "Engine/Frame/Fr.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/UiInterfaceState.h"

enum : u32 {
    ACT_WIZ_FOCUS = 0x1,      // takes the focus unless the focus is inside it
    ACT_WIZ_NEXT_ONLY = 0x4,  // shown only while the state has a next link
    ACT_WIZ_BORDER = 0x8,     // the panel art pushed on it
};

struct ActWizardRow {
    u32 id;
    const char16_t* name;
    FrMsgProc proc;
    u32 style;
    u32 text;    // creation parameter: this text id coded, or 0 for none
    u32 states;  // bit s: shown in state s; ~0: every state
    i32 layer;
    u32 flags;
};

struct ActWizardState {
    i32 state;
    u32 title;
    const char16_t* form;
};

// Brings the children to the current state and sets the title child's text
// and the state's form. A state outside the table is fatal.
void ActWizardRefresh(FrHandle frame, const UiInterfaceState& states, const ActWizardRow* rows, u32 count,
                      const ActWizardState* titles, u32 titleCount, u32 titleChild);
// Hides every table child that exists, or shows again those the current
// state shows.
void ActWizardShowPages(FrHandle frame, const UiInterfaceState& states, const ActWizardRow* rows, u32 count,
                        u32 show);
// The light background panel of an account page, behind the page's children
// and letting clicks through.
void ActWizardBorder(FrHandle frame, u32 id, const char16_t* name);
// Fades the frame's content out over a quarter second.
void ActWizardFadeOut(FrHandle frame);
// The child that is alive and not closing, or 0.
FrHandle ActChild(FrHandle frame, u32 id);
