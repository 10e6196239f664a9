/*
 * Holds the state of a character being created and paces the requests about it to the server.
 * Appearance stays local, as one packed word for each chapter, sex and profession, while
 * professions and dyes are sent. One request is outstanding at a time: sending sets inFlight, and
 * CrContextSetProfession, CrContextItemAdded or CrContextItemRemoved clears it. What cannot go at
 * once waits in pending or queued until CrContextPumpRequests sends it, so that function has to be
 * called repeatedly. Changes are broadcast as events, and the outside world is reached through a
 * replaceable table.
 */
#include "Ui/Pregame/UiCrContext.h"

#include <cstdarg>
#include <cstdio>

#include "App/PrApi.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Rand.h"
#include "Base/rtl/Time.h"
#include "Client/Char/CharSend.h"
#include "Client/Item/ItCliApi.h"
#include "Client/Item/ItCliContext.h"
#include "Client/Item/ItCliInv.h"
#include "Client/Item/ItCliItem.h"
#include "Client/Item/ItCliMsg.h"
#include "Sound/SndMusic.h"
#include "Text/ConstChar.h"
#include "Text/ConstTables.h"
#include "Text/TextCoded.h"

namespace {

struct FieldBits {
    u32 shift, width;
};
// Indexed by field number. The widths add up to 32 and no ranges overlap, so the word is full:
// widening one field means taking bits from another.
constexpr FieldBits kFields[8] = {{15, 5}, {10, 5}, {24, 6}, {20, 4}, {30, 2}, {1, 4}, {0, 1}, {5, 5}};

// Indexed by creation slot, giving the equipment slot used in requests. The two orders differ:
// slot 0 is equipment slot 4 and slot 3 is 6.
constexpr u32 kSlotEquip[CR_SLOTS] = {4, 2, 3, 6, 5, 0, 1, 9, 9};
constexpr u32 kDyes[CR_DYES] = {9, 2, 3, 4, 5, 6, 7, 8};
constexpr u32 kMusic[CR_PROFESSIONS] = {0,          0xBD8403A2, 0xBFC032E8, 0x84342CB6, 0x4362D1C8, 0xC7B94686,
                                        0x57339EEC, 0xA068CDB1, 0xD22A5138, 0xBD6A64DC, 0xBEC4444D};
constexpr u32 kMusicState = 4;
// Room in the arrays that offeredColours fills.
constexpr u32 kMaxOffered = 32;

const UiCrContextOps* s_ops = nullptr;

const UiCrContextOps& Ops() {
    return s_ops ? *s_ops : *UiCrContextDefaultOps();
}

// Text beyond 255 characters is cut; vsnprintf still ends the line with a null.
void Log(u32 level, const char* format, ...) {
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    Ops().log(level, line);
}

void Raise(u32 id) {
    Ops().broadcast(id, 0, 0);
}

// The event carries the address of a local, so receivers have to read the value during the
// broadcast.
void Raise(u32 id, u32 value) {
    const u32 payload = value;
    Ops().broadcast(id, reinterpret_cast<FrParam>(&payload), 0);
}

// Signed difference: the clock may wrap.
bool Elapsed(u32 since, u32 ms) {
    // With since at 0xFFFFFFF0 and now at 0x10 the difference is 0x20, so 32 ms are counted across
    // the wrap.
    return i32(Ops().now() - since) >= i32(ms);
}

// Each sex takes 11 words and each chapter 22: chapter index 1, sex 1, profession 3 gives 22 + 11
// + 3 = 36. A profession above 10 would land in another row.
u32 WordIndex(u32 chapterIndex, u32 sex, u32 profession) {
    return chapterIndex * 22 + sex * 11 + profession;
}

// The reference stays on the same word if chapter, sex or profession changes later, so fetch it
// again after such a change.
u32& Current(CCrContext* c) {
    return c->words[WordIndex(c->chapterIndex, c->sex, c->profession)];
}

bool Mapped(u32 field) {
    return field == CR_FIELD_HAIR_COLOUR || field == CR_FIELD_HAIR_STYLE || field == CR_FIELD_SKIN;
}

// Readiness is compared before and after, so the event goes out only on a real change; without a
// valid name nothing is raised.
void BeginRequest(CCrContext* c) {
    ASSERT_MSG(!c->inFlight, "one creation request at a time");
    const u32 before = CrContextIsReady(c);
    c->inFlight = 1;
    if (CrContextIsReady(c) != before)
        Raise(CR_EVENT_READY);
}

// Does not by itself make the context idle: a pending profession or a queued dye still holds
// readiness back.
void EndRequest(CCrContext* c) {
    const u32 before = CrContextIsReady(c);
    c->inFlight = 0;
    if (CrContextIsReady(c) != before)
        Raise(CR_EVENT_READY);
}

void PlayProfessionMusic(const CCrContext* c) {
    if (c->state == CR_STATE_PROFESSION)
        Ops().music(kMusicState, CrProfessionMusic(c->profession));
}

// Sends the profession and then the colour of each slot that has an equipment slot, all under a
// single inFlight. These dyes set no awaiting bits. In second mode the chapter goes out as 0.
void SendProfession(CCrContext* c, u32 profession) {
    const UiCrContextOps& o = Ops();
    c->pending = CR_PROFESSION_NONE;
    c->lastProfessionMs = o.now();
    BeginRequest(c);
    o.sendProfession(CrContextIsSecondMode(c) ? 0 : c->chapter, profession);
    for (u32 slot = 0; slot < CR_SLOTS; ++slot)
        if (kSlotEquip[slot] != CR_SLOT_NONE)
            o.sendDye(kSlotEquip[slot], c->slotColour[slot]);
}

// Waits for a request in flight but, unlike CrContextRequestProfession, not for the spacing. A
// profession already pending is overwritten, so the latest wins.
void QueueProfession(CCrContext* c, u32 profession) {
    if (!c->created && !c->inFlight) {
        SendProfession(c, profession);
        return;
    }
    c->pending = profession;
    c->lastProfessionMs = Ops().now();
}

// The awaiting bit keeps the slot busy until an item event for that slot clears it.
void SendColour(CCrContext* c, u32 slot) {
    const UiCrContextOps& o = Ops();
    c->awaiting |= 1u << slot;
    c->lastDyeMs = o.now();
    BeginRequest(c);
    o.sendDye(kSlotEquip[slot], c->slotColour[slot]);
}

void ColourChanged(CCrContext* c, u32 slot) {
    // A slot without an equipment slot has nothing on the server to dye: a
    // request for it would never be answered and creation would stay busy.
    if ((CrContextIsSecondMode(c) && !c->slotItem[slot]) || kSlotEquip[slot] == CR_SLOT_NONE) {
        // Withdraws a dye queued earlier as well. The colour stays in slotColour, and
        // SendProfession sends it later if the slot has an equipment slot.
        c->queued &= ~(1u << slot);
        return;
    }
    if (!c->created && !c->inFlight && Elapsed(c->lastDyeMs, CR_DYE_SPACING_MS)) {
        SendColour(c, slot);
        return;
    }
    // Each deferred change restarts the clock, so a quick run of clicks is held until they pause.
    // Only the slot is queued; SendColour reads the colour at sending time, so the last click
    // counts.
    c->lastDyeMs = Ops().now();
    c->queued |= 1u << slot;
}

void SetOptions(CCrContext* c, u32 options) {
    if (options == c->options)
        return;
    c->options = options;
    Raise(CR_EVENT_OPTIONS);
}

// The option changes before the state, so receivers of CR_EVENT_STATE already see the right mode.
void EnterMode(CCrContext* c, u32 second) {
    if (second)
        CrContextSetOption(c, CR_OPTION_SECOND_MODE);
    else
        CrContextClearOption(c, CR_OPTION_SECOND_MODE);
    Ops().setFlag(14, second);
    CrContextSetState(c, CR_STATE_CHAPTER);
}

// Defaults.

u32 FaceCount(u32 chapterIndex, u32 profession, u32 sex) {
    // Counting 0 outside 1 to 10 makes CrContextRandomAppearance give up on profession 0 without
    // asking the tables.
    return profession >= 1 && profession <= 10 ? ConstCharAppearanceCount(0, chapterIndex, profession, sex) : 0;
}

u32 HairStyleCount(u32 chapterIndex, u32 profession, u32 sex) {
    return profession >= 1 && profession <= 10 ? ConstCharAppearanceCount(2, chapterIndex, profession, sex) : 0;
}

// The colour tables keep no offered-at-creation flag yet: every choice is
// offered.
u32 OfferedColours(u32 feature, u32 chapterIndex, u32 sex, u32 profession, u32* out, u32 max) {
    if (profession < 1 || profession > 10)
        return 0;
    u32 n = ConstCharAppearanceCount(feature, chapterIndex, profession, sex);
    // Cut to the caller's array: 40 colours with room for 32 yield choices 0 to 31.
    n = n < max ? n : max;
    for (u32 i = 0; i < n; ++i)
        out[i] = i;
    return n;
}

u32 AppearanceCount(u32 feature, u32 chapterIndex, u32 profession, u32 sex) {
    return profession >= 1 && profession <= 10 && chapterIndex <= 2
               ? ConstCharAppearanceCount(feature, chapterIndex, profession, sex)
               : 0;
}

// A choice past the end comes back unchanged, so ConstCharChoiceToFlat is asked only about choices
// within the count.
u32 AppearanceValue(u32 feature, u32 choice, u32 chapterIndex, u32 profession, u32 sex) {
    if (choice >= AppearanceCount(feature, chapterIndex, profession, sex))
        return choice;
    return ConstCharChoiceToFlat(feature, profession, sex, choice, chapterIndex);
}

u32 ProfessionChapter(u32 profession) {
    return profession < CR_PROFESSIONS ? ConstProfessionChapter(profession) : 0;
}

// The item events carry the game server's ids: an item the client does not
// hold has no slot (the item client's query would end the program).
u32 ItemEquipSlot(u32 item) {
    if (!ItCliGetContext() || !ItCliItemFind(item))
        return ITCLI_EQUIP_SLOT_NONE;
    return ItCliGetItemEquipSlot(item);
}

u32 EquippedItem(u32 equipSlot) {
    // On the creation map the server may not have made the inventory yet.
    if (!ItCliGetContext() || !ItCliInventoryCurrent() || equipSlot >= ITCLI_EQUIP_SLOT_NONE)
        return 0;
    const u32 inventory = ItCliGetInventoryId();
    if (!inventory)
        return 0;
    u32 active = 0;
    return ItCliGetEquippedItem(inventory, equipSlot, &active);
}

// Filled by position, so the order has to follow the fields of UiCrContextOps. Argument orders
// differ between entries: offeredColours takes sex before profession, the counts take profession
// first.
const UiCrContextOps s_defaults = {
    TimeGetMs,
    RandU32,
    FrMsgBroadcast,
    CharSendCharCreateRequest,
    ItCliMsgSendCreationChoice,
    [](u32 state, u32 value) { SndMusicSetState(i32(state), i32(value)); },
    TextSetPlayerGender,
    [](u32 index, u32 value) { PrSetFlag(index, value); },
    FaceCount,
    HairStyleCount,
    OfferedColours,
    AppearanceCount,
    AppearanceValue,
    ProfessionChapter,
    ItemEquipSlot,
    EquippedItem,
    [](u32 level, const char* text) { LogPrintfA(level, "%s", text); },
};

}  // namespace

const UiCrContextOps* UiCrContextDefaultOps() {
    return &s_defaults;
}

void UiCrContextSetOps(const UiCrContextOps* ops) {
    s_ops = ops;
}

// The result is unsigned: -8 stored in a four-bit field reads back as 8, and the caller has to
// extend the sign.
u32 CrAppearanceGet(u32 word, u32 field) {
    ASSERT(field < 8);
    const FieldBits f = kFields[field];
    return (word >> f.shift) & ((1u << f.width) - 1);
}

// Bits beyond the field's width are dropped, not carried into a neighbour. Field 5 has shift 1 and
// width 4, so its mask is 0x1E: value 3 adds 6 to the word, and so does 19.
u32 CrAppearanceSet(u32 word, u32 field, u32 value) {
    ASSERT(field < 8);
    const FieldBits f = kFields[field];
    const u32 mask = ((1u << f.width) - 1) << f.shift;
    return (word & ~mask) | ((value << f.shift) & mask);
}

u32 CrSlotEquipSlot(u32 slot) {
    return slot < CR_SLOTS ? kSlotEquip[slot] : CR_SLOT_NONE;
}

// The first match wins: equipment slot 6 gives slot 3.
u32 CrSlotFromEquipSlot(u32 equip) {
    for (u32 slot = 0; slot < CR_SLOTS; ++slot)
        if (kSlotEquip[slot] == equip)
            return slot;
    return CR_SLOT_NONE;
}

u32 CrDyeColour(u32 index) {
    ASSERT(index < CR_DYES);
    return kDyes[index];
}

u32 CrProfessionMusic(u32 profession) {
    return profession < CR_PROFESSIONS ? kMusic[profession] : 0;
}

// Faces are numbered on through the chapters: with 5 and 4 faces in the first two, choice 1 at
// chapter index 2 becomes 5 + 4 + 1 = 10. Mapped fields go through a lookup except at chapter
// index 0; elsewhere choice and value are equal.
u32 CrContextChoiceToValue(u32 field, u32 choice, u32 chapterIndex, u32 sex, u32 profession) {
    const UiCrContextOps& o = Ops();
    if (field == CR_FIELD_FACE) {
        u32 value = choice;
        for (u32 b = 0; b < chapterIndex && b < 2; ++b)
            value += o.appearanceCount(CR_FIELD_FACE, b, profession, sex);
        return value;
    }
    if (Mapped(field) && chapterIndex != 0)
        return o.appearanceValue(field, choice, chapterIndex, profession, sex);
    return choice;
}

// Inverts the conversion by trying each choice. A value that no choice produces is returned as it
// is, so the result may lie outside the choice count.
u32 CrContextValueToChoice(u32 field, u32 value, u32 chapterIndex, u32 sex, u32 profession) {
    if (field != CR_FIELD_FACE && !(Mapped(field) && chapterIndex != 0))
        return value;
    const u32 count = Ops().appearanceCount(field, chapterIndex, profession, sex);
    for (u32 choice = 0; choice < count; ++choice)
        if (CrContextChoiceToValue(field, choice, chapterIndex, sex, profession) == value)
            return choice;
    return value;
}

u32 CrContextRandomAppearance(u32 chapterIndex, u32 profession, u32 sex) {
    const UiCrContextOps& o = Ops();
    const u32 faces = o.faceCount(chapterIndex, profession, sex);
    const u32 styles = o.hairStyleCount(chapterIndex, profession, sex);
    u32 hair[kMaxOffered], skin[kMaxOffered];
    const u32 hairs = o.offeredColours(CR_FIELD_HAIR_COLOUR, chapterIndex, sex, profession, hair, kMaxOffered);
    const u32 skins = o.offeredColours(CR_FIELD_SKIN, chapterIndex, sex, profession, skin, kMaxOffered);
    // An empty list would make a remainder below divide by zero, so the word is 0 instead.
    if (!faces || !styles || !hairs || !skins)
        return 0;
    u32 word = 0;
    word = CrAppearanceSet(word, CR_FIELD_FACE,
                           CrContextChoiceToValue(CR_FIELD_FACE, o.random() % faces, chapterIndex, sex, profession));
    word = CrAppearanceSet(
        word, CR_FIELD_HAIR_STYLE,
        CrContextChoiceToValue(CR_FIELD_HAIR_STYLE, o.random() % styles, chapterIndex, sex, profession));
    word = CrAppearanceSet(
        word, CR_FIELD_HAIR_COLOUR,
        CrContextChoiceToValue(CR_FIELD_HAIR_COLOUR, hair[o.random() % hairs], chapterIndex, sex, profession));
    word = CrAppearanceSet(word, CR_FIELD_SKIN,
                           CrContextChoiceToValue(CR_FIELD_SKIN, skin[o.random() % skins], chapterIndex, sex, profession));
    // Gives -8 to 7. As u32, -8 is 0xFFFFFFF8, and the mask in CrAppearanceSet trims the surplus
    // ones.
    word = CrAppearanceSet(word, CR_FIELD_HEIGHT, u32(i32(o.random() & 15) - 8));
    word = CrAppearanceSet(word, CR_FIELD_CAMPAIGN, chapterIndex);
    word = CrAppearanceSet(word, CR_FIELD_PROFESSION, profession);
    return CrAppearanceSet(word, CR_FIELD_SEX, sex);
}

// The caller owns the result and frees it with CrContextDestroy. Fields are set directly, so no
// event is raised and no request is sent.
CCrContext* CrContextCreate(FrHandle scene) {
    const UiCrContextOps& o = Ops();
    auto* c = new CCrContext{};
    c->scene = scene;
    c->state = CR_STATE_NONE;
    o.setFlag(13, 1);
    o.setFlag(15, 0);
    o.setFlag(16, 0);
    c->profession = 1;
    c->pending = CR_PROFESSION_NONE;
    c->sex = o.random() & 1;
    o.setGender(c->sex);
    // Every combination gets its look now, so switching sex, chapter or profession and back finds
    // the earlier look again.
    for (u32 i = 0; i < CR_CHAPTERS; ++i)
        for (u32 j = 0; j < 2; ++j)
            for (u32 k = 0; k < CR_PROFESSIONS; ++k)
                c->words[WordIndex(i, j, k)] = CrContextRandomAppearance(i, k, j);
    const u32 dye = kDyes[o.random() % CR_DYES];
    for (u32& colour : c->slotColour)
        colour = dye;
    return c;
}

void CrContextDestroy(CCrContext* c) {
    delete c;
}

void CrContextEnterFirstMode(CCrContext* c) {
    EnterMode(c, 0);
}

void CrContextEnterSecondMode(CCrContext* c) {
    EnterMode(c, 1);
}

u32 CrContextGetState(const CCrContext* c) {
    return c->state;
}
u32 CrContextGetChapter(const CCrContext* c) {
    return c->chapter;
}
u32 CrContextGetChapterIndex(const CCrContext* c) {
    return c->chapterIndex;
}
u32 CrContextGetSex(const CCrContext* c) {
    return c->sex;
}
u32 CrContextGetProfession(const CCrContext* c) {
    return c->profession;
}
u32 CrContextGetAppearance(const CCrContext* c) {
    return c->words[WordIndex(c->chapterIndex, c->sex, c->profession)];
}
u32 CrContextGetAppearanceOf(const CCrContext* c, u32 sex) {
    ASSERT(sex <= 1);
    return c->words[WordIndex(c->chapterIndex, sex, c->profession)];
}

// Decodes with the campaign stored in the word, the same one CrContextSetFeature encodes with.
u32 CrContextGetFeature(const CCrContext* c, u32 field) {
    const u32 word = CrContextGetAppearance(c);
    return CrContextValueToChoice(field, CrAppearanceGet(word, field), CrAppearanceGet(word, CR_FIELD_CAMPAIGN),
                                  c->sex, c->profession);
}

u32 CrContextChoiceCount(const CCrContext* c, u32 field) {
    const UiCrContextOps& o = Ops();
    switch (field) {
    case CR_FIELD_FACE: return o.faceCount(c->chapterIndex, c->profession, c->sex);
    case CR_FIELD_HAIR_STYLE: return o.hairStyleCount(c->chapterIndex, c->profession, c->sex);
    case CR_FIELD_HAIR_COLOUR:
    case CR_FIELD_SKIN: {
        // Only the count is wanted; the array is there because offeredColours writes its list.
        u32 offered[kMaxOffered];
        return o.offeredColours(field, c->chapterIndex, c->sex, c->profession, offered, kMaxOffered);
    }
    default: return 0;
    }
}

// Asks what is worn now and does not use slotItem, which follows the item events.
u32 CrContextGetSlotItem(const CCrContext*, u32 slot) {
    const u32 equip = CrSlotEquipSlot(slot);
    return equip == CR_SLOT_NONE ? 0 : Ops().equippedItem(equip);
}

u32 CrContextGetSlotColour(const CCrContext* c, u32 slot) {
    ASSERT(slot < CR_SLOTS);
    return c->slotColour[slot];
}

u32 CrContextIsSlotBusy(const CCrContext* c, u32 slot) {
    ASSERT(slot < CR_SLOTS);
    return ((c->queued | c->awaiting) >> slot) & 1;
}

u32 CrContextTestOption(const CCrContext* c, u32 bits) {
    return c->options & bits;
}

u32 CrContextIsSecondMode(const CCrContext* c) {
    return (c->options & CR_OPTION_SECOND_MODE) ? 1 : 0;
}

// A profession whose chapter is 0 is open in every chapter.
u32 CrContextProfessionAllowed(const CCrContext* c, u32 profession) {
    const u32 chapter = Ops().professionChapter(profession);
    return chapter == 0 || chapter == c->chapter;
}

// The awaiting bits are left out, so a slot can still be busy while the context is idle.
u32 CrContextIsIdle(const CCrContext* c) {
    return !c->inFlight && !c->queued && c->pending == CR_PROFESSION_NONE;
}

u32 CrContextIsReady(const CCrContext* c) {
    return c->nameValid && CrContextIsIdle(c);
}

FrHandle CrContextGetScene(const CCrContext* c) {
    return c->scene;
}

void CrContextSetState(CCrContext* c, u32 state) {
    ASSERT_MSG(state < CR_STATES, "creation state");
    if (state == c->state)
        return;
    c->state = state;
    Raise(CR_EVENT_STATE);
    PlayProfessionMusic(c);
}

// Chapter 0 only drops the pending profession; index, words and profession stay. Chapters 1 to 3
// become index 0 to 2, and 0xFFFFFFFF becomes index 0.
void CrContextSetChapter(CCrContext* c, u32 chapter) {
    ASSERT_MSG(chapter < 4 || chapter == 0xFFFFFFFFu, "creation chapter");
    c->chapter = chapter;
    if (chapter != 0) {
        c->chapterIndex = chapter >= 1 && chapter <= 3 ? chapter - 1 : 0;
        u32& word = Current(c);
        word = CrAppearanceSet(word, CR_FIELD_CAMPAIGN, c->chapterIndex);
        const u32 from = Ops().professionChapter(c->profession);
        // A profession from chapter 2 falls back to 1 when chapter 3 is chosen. This is only the
        // request: c->profession changes later, in CrContextSetProfession.
        const u32 profession = from == 1 || from == chapter ? c->profession : 1;
        QueueProfession(c, profession);
    } else {
        c->pending = CR_PROFESSION_NONE;
    }
    Raise(CR_EVENT_CHAPTER, chapter);
}

// The first request after a pause goes at once. Ones that follow too soon replace each other in
// pending and restart the clock, so flicking through professions sends the last.
void CrContextRequestProfession(CCrContext* c, u32 profession) {
    if (!c->created && !c->inFlight && Elapsed(c->lastProfessionMs, CR_PROFESSION_SPACING_MS)) {
        SendProfession(c, profession);
        return;
    }
    c->lastProfessionMs = Ops().now();
    c->pending = profession;
}

void CrContextSetProfession(CCrContext* c, u32 profession) {
    // The game server's word: it indexes the appearance words.
    if (profession >= CR_PROFESSIONS) {
        Log(2, "Creation: profession %u from the game server is none of ours", profession);
        return;
    }
    // Set before the events, so receivers already read the new profession's word; the request ends
    // after them, so a readiness event comes last.
    c->profession = profession;
    Raise(CR_EVENT_PROFESSION);
    Raise(CR_EVENT_FEATURE, CR_FIELD_PROFESSION);
    EndRequest(c);
    PlayProfessionMusic(c);
}

// No word is altered: the same chapter and profession now index the other sex's word.
void CrContextSetSex(CCrContext* c, u32 sex) {
    ASSERT(sex <= 1);
    if (sex == c->sex)
        return;
    c->sex = sex;
    Ops().setGender(sex == 1);
    Raise(CR_EVENT_SEX);
}

// Takes the choice as a page shows it, not the stored value. The three refused fields mirror what
// selects the word, so they are changed elsewhere.
void CrContextSetFeature(CCrContext* c, u32 field, u32 choice) {
    ASSERT_MSG(field <= 7 && field != CR_FIELD_PROFESSION && field != CR_FIELD_CAMPAIGN && field != CR_FIELD_SEX,
               "appearance feature");
    u32& word = Current(c);
    const u32 value =
        CrContextChoiceToValue(field, choice, CrAppearanceGet(word, CR_FIELD_CAMPAIGN), c->sex, c->profession);
    const u32 changed = CrAppearanceSet(word, field, value);
    if (changed == word)
        return;
    word = changed;
    Raise(CR_EVENT_FEATURE, field);
}

void CrContextSetSlotColour(CCrContext* c, u32 slot, u32 colour) {
    ASSERT_MSG(slot < CR_SLOTS, "creation slot");
    if (c->slotColour[slot] == colour)
        return;
    c->slotColour[slot] = colour;
    ColourChanged(c, slot);
}

void CrContextSetOption(CCrContext* c, u32 bits) {
    SetOptions(c, c->options | bits);
}

void CrContextClearOption(CCrContext* c, u32 bits) {
    SetOptions(c, c->options & ~bits);
}

void CrContextSetNameValid(CCrContext* c, u32 valid) {
    const u32 before = CrContextIsReady(c);
    c->nameValid = valid ? 1 : 0;
    if (CrContextIsReady(c) != before)
        Raise(CR_EVENT_READY);
}

// From now on nothing is sent: new choices only collect in pending and queued, and
// CrContextPumpRequests returns early.
void CrContextMarkCreated(CCrContext* c) {
    c->created = 1;
}

// Ends the request in flight even if the item belongs to no creation slot.
void CrContextItemAdded(CCrContext* c, u32 item) {
    const u32 slot = CrSlotFromEquipSlot(Ops().itemEquipSlot(item));
    if (slot < CR_SLOTS) {
        c->slotItem[slot] = item;
        c->awaiting &= ~(1u << slot);
        Raise(CR_EVENT_SLOT_ITEM, slot);
    }
    EndRequest(c);
}

void CrContextItemRemoved(CCrContext* c, u32 item) {
    for (u32 slot = 0; slot < CR_SLOTS; ++slot) {
        // Empty slots hold 0, so without the second test an item id of 0 would match the first of
        // them.
        if (c->slotItem[slot] != item || !item)
            continue;
        c->slotItem[slot] = 0;
        c->awaiting &= ~(1u << slot);
        Raise(CR_EVENT_SLOT_ITEM, slot);
        break;
    }
    EndRequest(c);
}

// Starts at most one request per call. The profession goes before the dyes, and SendProfession
// sends the slots' current colours along with it.
void CrContextPumpRequests(CCrContext* c) {
    if (c->created || c->inFlight)
        return;
    if (c->pending != CR_PROFESSION_NONE && Elapsed(c->lastProfessionMs, CR_PROFESSION_SPACING_MS)) {
        SendProfession(c, c->pending);
        return;
    }
    if (c->queued && Elapsed(c->lastDyeMs, CR_DYE_SPACING_MS)) {
        // Finds the lowest queued slot; queued is not 0 here, so the loop ends. Bits 10100 give
        // slot 2 and leave 10000 for a later call.
        u32 slot = 0;
        while (!(c->queued & (1u << slot)))
            ++slot;
        // Sent before its bit goes, so readiness does not flicker.
        SendColour(c, slot);
        c->queued &= ~(1u << slot);
    }
}
