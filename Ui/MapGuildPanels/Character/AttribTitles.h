#pragma once
// The character sheet's title page: one entry a title track with points,
// its rank, its bar towards the next rank and the box that shows the title
// with the character's name.
#include "Engine/Frame/Fr.h"
#include "Ui/MapGuildPanels/Character/AttribTitle.h"

enum : u32 {
    ATTRIB_TITLES_VIEW = 0,
    ATTRIB_ENTRY_BOX = 0,
    ATTRIB_ENTRY_DIVIDER = 1,
    ATTRIB_ENTRY_BAR = 2,
    ATTRIB_ENTRY_RANK = 3,
    ATTRIB_EVENT_DISPLAYED_TITLE = 0x10000064,  // {player}
    ATTRIB_EVENT_TITLE = 0x10000065,            // {title id}
};

// The track and its rank as the page reads them; false for a title the
// page does not list (no track, or an id outside the compiled titles).
bool AttribTitleViewOf(u32 title, AttribTitleView* out);

// The entry's tooltip: the rank reached at the top rank, else the track's
// tip with the next rank and its threshold, and the first shown rank while
// below it. A track without a usable tip shows the title's name.
const TextWord* AttribTitleTip(u32 title);

u32 AttribTitlesProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
// Creation parameter: the title id.
u32 AttribTitleEntryProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
