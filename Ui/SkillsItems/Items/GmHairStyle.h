#pragma once
// The hair style window: the own character's hair style, hair colour, face,
// skin colour and body size picked from strips of small previews (the size
// with a slider), optionally the other sex, shown on a large preview and
// sent as a new appearance word at the cost of one of the account's two
// styling services.
#include "Engine/Frame/Fr.h"

u32 GmHairStyleProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 GmStylistPickerProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 GmStylistOptionProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 GmStylistPreviewProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

enum GmHairChild : u32 {
    GM_HAIR_APPLY = 0,
    GM_HAIR_CANCEL = 1,
    GM_HAIR_RANDOM = 3,
    GM_HAIR_PREVIEW = 4,
    GM_HAIR_COLOR_LABEL = 5,
    GM_HAIR_STYLE_LABEL = 6,
    GM_HAIR_SCALE_LABEL = 8,  // the skin colour's label shares the id
    GM_HAIR_FACE_LABEL = 9,
    GM_HAIR_INFO = 10,
    GM_HAIR_COST = 11,
    GM_HAIR_SEX = 12,
    GM_HAIR_HELM = 13,
    GM_HAIR_STYLE_PICKER = 14,
    GM_HAIR_COLOR_PICKER = 15,
    GM_HAIR_FACE_PICKER = 16,
    GM_HAIR_SKIN_PICKER = 17,
    GM_HAIR_SIZE = 18,
    GM_HAIR_CONFIRM = 19,
};

// Appearance-word fields the window changes.
enum GmHairFeature : u32 {
    GM_HAIR_FIELD_FACE = 0,
    GM_HAIR_FIELD_COLOR = 1,
    GM_HAIR_FIELD_STYLE = 2,
    GM_HAIR_FIELD_PROFESSION = 3,
    GM_HAIR_FIELD_SIZE = 5,
    GM_HAIR_FIELD_SEX = 6,
    GM_HAIR_FIELD_SKIN = 7,
};

enum GmStylistPickerMessage : u32 {
    GM_STYLIST_MSG_BASE = 78,     // wparam: the base word; refills
    GM_STYLIST_MSG_SELECT = 79,   // wparam: index
    GM_STYLIST_MSG_MAXIMUM = 80,  // wparam: the last index
    GM_STYLIST_MSG_FEATURE = 81,  // wparam: 0, 1, 2 or 7
    GM_STYLIST_MSG_REFILL = 82,   // refills and scrolls to the selected entry
};
// An option entry's selected flag.
constexpr u32 GM_STYLIST_OPTION_SELECTED = 78;

enum GmStylistPreviewMessage : u32 {
    GM_STYLIST_PREVIEW_FACE = 79,
    GM_STYLIST_PREVIEW_SEX = 80,
    GM_STYLIST_PREVIEW_COLOR = 81,
    GM_STYLIST_PREVIEW_STYLE = 82,
    GM_STYLIST_PREVIEW_SIZE = 83,  // applied without a fade
    GM_STYLIST_PREVIEW_SKIN = 84,
    GM_STYLIST_PREVIEW_HELM = 85,
};

constexpr u32 GM_STYLIST_OPTION_COLOR = 0xFF100060, GM_STYLIST_OPTION_SELECTED_COLOR = 0xFFF0D050;
constexpr u32 GM_STYLIST_PREVIEW_COLOR_BACK = 0xFF808080;
constexpr u32 GM_STYLIST_ART = 144524, GM_STYLIST_ART_SELECTED = 257163;
constexpr float GM_STYLIST_OPTION_SIDE = 84.0f;
constexpr float GM_STYLIST_FADE_STEP = 0.01666f;
constexpr u32 GM_HAIR_SERVICE = 101, GM_HAIR_SERVICE_SEX = 102;
constexpr u32 GM_HAIR_SOUND_APPLY = 144759;

// The word of the chosen look: the own word with each value in its range
// put into its field (the size value v as the offset v - 8) and the sex
// flipped when asked; values out of range keep the own field.
u32 GmHairComposeWord(u32 own, u32 style, u32 color, u32 skin, u32 face, u32 size, u32 flipSex);
// The hair-colour strip's pictures: some hair styles show another style.
u32 GmHairColorSubstitute(u32 word);
// A setter's wrap: one past the last index is the first, further is the last.
u32 GmHairWrap(u32 value, u32 maximum);

// What the window reads and asks of the modules; tests install fakes.
struct GmHairNeighbours {
    u32 (*ownWord)();  // the own composite's appearance word; 0: none
    u32 (*characterFlags)();
    u32 (*inventory)();                            // 0: no current inventory
    u32 (*equippedItem)(u32 inventory, u32 slot);  // 0: none or not usable
    u32 (*helmSlot)();                             // the headgear's equipment slot
    u32 (*serviceRemaining)(u32 service);
    void (*sendAppearance)(u32 word);
    void (*playSound)(u32 fileId);
    u32 (*random)();
};
const GmHairNeighbours* GmHairDefaultNeighbours();
void GmHairSetNeighbours(const GmHairNeighbours* n);  // null: the defaults
