#pragma once
// The character being created: state, chapter, profession, sex, appearance
// words, slot dyes and options. Pages read it and change it through its
// operations, which broadcast the creation events below. A profession and
// each dye are mirrored on the game server's creation map; the context keeps
// at most one such request in flight and spaces them out.
#include "Engine/Frame/Fr.h"

constexpr u32 CR_STATES = 6;  // chapter, profession, sex, appearance, body, name
constexpr u32 CR_STATE_NONE = 6;
constexpr u32 CR_SLOTS = 9;
constexpr u32 CR_SLOT_NONE = 9;
constexpr u32 CR_PROFESSIONS = 11;
constexpr u32 CR_PROFESSION_NONE = 11;
constexpr u32 CR_CHAPTERS = 3;
constexpr u32 CR_WORDS = CR_CHAPTERS * 2 * CR_PROFESSIONS;
constexpr u32 CR_DYES = 8;
constexpr u32 CR_PROFESSION_SPACING_MS = 50;
constexpr u32 CR_DYE_SPACING_MS = 500;

enum : u32 {
    CR_STATE_CHAPTER = 0,
    CR_STATE_PROFESSION = 1,
    CR_STATE_SEX = 2,
    CR_STATE_APPEARANCE = 3,
    CR_STATE_BODY = 4,
    CR_STATE_NAME = 5,
};

// Fields of the packed appearance word.
enum : u32 {
    CR_FIELD_FACE = 0,
    CR_FIELD_HAIR_COLOUR = 1,
    CR_FIELD_HAIR_STYLE = 2,
    CR_FIELD_PROFESSION = 3,
    CR_FIELD_CAMPAIGN = 4,
    CR_FIELD_HEIGHT = 5,
    CR_FIELD_SEX = 6,
    CR_FIELD_SKIN = 7,
};
u32 CrAppearanceGet(u32 word, u32 field);
u32 CrAppearanceSet(u32 word, u32 field, u32 value);

// Option bits.
enum : u32 { CR_OPTION_SHOW_HEAD = 1, CR_OPTION_SECOND_MODE = 2 };

// Creation events; wparam points to the payload word where there is one.
enum : u32 {
    CR_EVENT_FEATURE = 0x20000000,  // field (3 when the profession changed)
    CR_EVENT_SEX = 0x20000001,
    CR_EVENT_CHAPTER = 0x20000002,  // chapter
    CR_EVENT_READY = 0x20000003,
    CR_EVENT_SLOT_ITEM = 0x20000004,  // creation slot
    CR_EVENT_OPTIONS = 0x20000005,
    CR_EVENT_PROFESSION = 0x20000006,
    CR_EVENT_STATE = 0x20000008,
};

struct CCrContext {
    u32 words[CR_WORDS];
    u32 nameValid, created, inFlight;
    u32 options;
    u32 chapterIndex;
    FrHandle scene;
    u32 sex;
    u32 state;
    u32 slotItem[CR_SLOTS];
    u32 slotColour[CR_SLOTS];
    u32 awaiting, queued;
    u32 lastDyeMs;
    u32 chapter;
    u32 profession;
    u32 lastProfessionMs;
    u32 pending;
    // A handler of an event may destroy the context's window and with it the
    // context: it is freed when the outermost call returns.
    u32 busy, doomed;
};

// What the context calls outside itself. The defaults call the game
// clients, the tables and the clock; tests put recorders in; null restores
// the defaults.
struct UiCrContextOps {
    u32 (*now)();
    u32 (*random)();
    void (*broadcast)(u32 id, FrParam wparam, FrParam lparam);
    void (*sendProfession)(u32 chapter, u32 profession);  // game message 99
    void (*sendDye)(u32 equipSlot, u32 colour);           // game message 135
    void (*music)(u32 state, u32 value);
    void (*setGender)(u32 female);
    void (*setFlag)(u32 index, u32 value);
    // Composite data counts: faces and hair styles of a chapter index.
    u32 (*faceCount)(u32 chapterIndex, u32 profession, u32 sex);
    u32 (*hairStyleCount)(u32 chapterIndex, u32 profession, u32 sex);
    // The choices offered at creation of hair colour (feature 1) or skin
    // colour (7), at most `max` of them; returns their number.
    u32 (*offeredColours)(u32 feature, u32 chapterIndex, u32 sex, u32 profession, u32* out, u32 max);
    // The compiled appearance tables: choices of a feature, and the stored
    // value of a choice for chapter indexes 1 and 2.
    u32 (*appearanceCount)(u32 feature, u32 chapterIndex, u32 profession, u32 sex);
    u32 (*appearanceValue)(u32 feature, u32 choice, u32 chapterIndex, u32 profession, u32 sex);
    u32 (*professionChapter)(u32 profession);
    // The item client: an item's equipment slot (9 outside the equipment),
    // and the item at an equipment slot of the own inventory (0 for none).
    u32 (*itemEquipSlot)(u32 item);
    u32 (*equippedItem)(u32 equipSlot);
    void (*log)(u32 level, const char* text);
};
const UiCrContextOps* UiCrContextDefaultOps();
void UiCrContextSetOps(const UiCrContextOps* ops);

u32 CrSlotEquipSlot(u32 slot);       // 9 for none
u32 CrSlotFromEquipSlot(u32 equip);  // 9 for none
u32 CrDyeColour(u32 index);          // 0-7
u32 CrProfessionMusic(u32 profession);

CCrContext* CrContextCreate(FrHandle scene);
void CrContextDestroy(CCrContext* c);
void CrContextEnterFirstMode(CCrContext* c);
void CrContextEnterSecondMode(CCrContext* c);
u32 CrContextRandomAppearance(u32 chapterIndex, u32 profession, u32 sex);
// Choice index to stored value, and back (a value not found comes back).
u32 CrContextChoiceToValue(u32 field, u32 choice, u32 chapterIndex, u32 sex, u32 profession);
u32 CrContextValueToChoice(u32 field, u32 value, u32 chapterIndex, u32 sex, u32 profession);

u32 CrContextGetState(const CCrContext* c);
u32 CrContextGetChapter(const CCrContext* c);
u32 CrContextGetChapterIndex(const CCrContext* c);
u32 CrContextGetSex(const CCrContext* c);
u32 CrContextGetProfession(const CCrContext* c);
u32 CrContextGetAppearance(const CCrContext* c);
u32 CrContextGetAppearanceOf(const CCrContext* c, u32 sex);
u32 CrContextGetFeature(const CCrContext* c, u32 field);  // the choice
// The choices offered now of a face, hair style, hair colour or skin; 0 for
// other fields.
u32 CrContextChoiceCount(const CCrContext* c, u32 field);
u32 CrContextGetSlotItem(const CCrContext* c, u32 slot);
u32 CrContextGetSlotColour(const CCrContext* c, u32 slot);
u32 CrContextIsSlotBusy(const CCrContext* c, u32 slot);
u32 CrContextTestOption(const CCrContext* c, u32 bits);
u32 CrContextIsSecondMode(const CCrContext* c);
u32 CrContextProfessionAllowed(const CCrContext* c, u32 profession);
u32 CrContextIsIdle(const CCrContext* c);
u32 CrContextIsReady(const CCrContext* c);
FrHandle CrContextGetScene(const CCrContext* c);

void CrContextSetState(CCrContext* c, u32 state);
void CrContextSetChapter(CCrContext* c, u32 chapter);
void CrContextRequestProfession(CCrContext* c, u32 profession);
void CrContextSetProfession(CCrContext* c, u32 profession);
void CrContextSetSex(CCrContext* c, u32 sex);
void CrContextSetFeature(CCrContext* c, u32 field, u32 choice);
void CrContextSetSlotColour(CCrContext* c, u32 slot, u32 colour);
void CrContextSetOption(CCrContext* c, u32 bits);
void CrContextClearOption(CCrContext* c, u32 bits);
void CrContextSetNameValid(CCrContext* c, u32 valid);
void CrContextMarkCreated(CCrContext* c);
void CrContextItemAdded(CCrContext* c, u32 item);
void CrContextItemRemoved(CCrContext* c, u32 item);
void CrContextPumpRequests(CCrContext* c);
