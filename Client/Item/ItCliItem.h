#pragma once
// Item records: the client's copy of every item the game server announced,
// with its base data, name data and modifier words, its composed names, and
// the item text table. Every operation works on the item context of the
// calling thread (ItCliContext.h).
//
// Item ids and text-table rows come from the server; handlers check them
// against the limits below (and the presence of the records they name)
// before calling in here, where a breach is a programming error.
#include "Base/rtl/Types.h"
#include "Engine/Services/AgentPos.h"
#include "Text/TextCoded.h"

// Item ids index a table of pointers: ids from here on are refused.
constexpr u32 ITCLI_ITEM_ID_LIMIT = 1u << 20;
// Rows of the item text table (book rows; the compiled book table has 33).
constexpr u32 ITCLI_TEXT_ROW_LIMIT = 1024;
constexpr u32 ITCLI_TEXT_STRINGS = 4;

constexpr u32 ITCLI_NO_COLOUR = 1513;
constexpr u8 ITCLI_KIND_NONE = 11;
constexpr u32 ITCLI_MOD_END = 0xC0000000u;
// Modifier words one item carries at most, the end word not counted.
constexpr u32 ITCLI_MOD_MAX = 64;
constexpr u32 ITCLI_MOD_BOOK_ROW = 647;  // value: row of the book tables, 33 = none
constexpr u32 ITCLI_BOOK_NONE = 33;
constexpr u8 ITCLI_TYPE_EXTRA_FILES = 43;

// Flags of the record.
enum : u32 {
    ITCLI_ASSIGNED = 0x1,  // an item timer runs
    ITCLI_NAMED = 0x2,     // name data present
    ITCLI_HELD = 0x4,      // in a bag slot or a bag's container
};
// Item flags of the base data.
enum : u32 {
    ITCLI_IF_COMPOSITE = 0x4,
    ITCLI_IF_BIT13 = 0x2000,  // cleared by message 347
};
constexpr u32 ITCLI_FILE_REGISTER = 0x80000000u;  // in the wire model file id

// The part of an item record the interface reads.
struct ItCliItemData {
    u32 modelFileId;
    u8 itemType;
    u8 typeByte2;
    u16 baseWord;
    u32 baseValue;
    u32 itemFlags;
    u32 nameKey;
    TextWord* nameForm3;  // owned, null when the composer gives none
    TextWord* nameData;   // owned coded strings
    TextWord* nameForm1;
    TextWord* nameForm2;
};

namespace ItemClient {

class CBag;

struct CItem {
    u32 itemId;
    AgentId agentId;  // 0: not in the world
    CBag* providedBag;
    CBag* holdingBag;
    u32* modifiers;  // ending with ITCLI_MOD_END; owned
    u32 modifierCount;  // the end word included
    char16_t* customText;  // owned
    ItCliItemData data;
    u32 flags;
    u32 nameValue;
    u16 colour;
    u8 colourByte;
    u8 quantity;
    u8 weaponSets;
    u8 kind;
    u8 slot;
};

}  // namespace ItemClient

// The nine base fields of messages 352, 353, 355 and 356, as their records
// hold them.
struct ItCliBaseData {
    u32 itemId;
    u32 modelFileId;  // with ITCLI_FILE_REGISTER
    u32 itemType;
    u32 typeByte2;
    u32 baseWord;
    u32 colourPlusOne;
    u32 colourByte;
    u32 itemFlags;
    u32 baseValue;
};

// Null when the id lies outside the table or names no item; never fatal.
ItemClient::CItem* ItCliItemFind(u32 itemId);
// The item, which must exist.
ItemClient::CItem* ItCliItemGet(u32 itemId);
// The slot must be empty and the id below the limit.
ItemClient::CItem* ItCliItemCreate(u32 itemId);
void ItCliItemSetBase(const ItCliBaseData* base, u32* existed);
// At most ITCLI_MOD_MAX modifier words, the last not the end word; the name
// data a valid coded string.
void ItCliItemSetNameData(u32 itemId, u32 nameKey, u32 quantity, const TextWord* nameData, u32 modCount,
                          const u32* mods);
void ItCliItemSetValue(u32 itemId, u32 value);
// Needs name data: the low byte becomes the quantity and forms 1 and 3 are
// composed again.
void ItCliItemSetQuantity(u32 itemId, u32 quantity);
void ItCliItemSetCustomText(u32 itemId, const char16_t* text);
void ItCliItemRebuildNames(ItemClient::CItem* item);
void ItCliItemNotifyChanged(ItemClient::CItem* item);
void ItCliItemDestroy(u32 itemId);
void ItCliItemDestroyAll();

// The first modifier word with the id: its argument (bits 8-17) or value
// (bits 0-17), else the default.
u32 ItCliModifierArg(const ItemClient::CItem* item, u32 id, u32 fallback);
u32 ItCliModifierValue(const ItemClient::CItem* item, u32 id, u32 fallback);
void ItCliModifierSet(ItemClient::CItem* item, u32 count, const u32* words);
constexpr u32 ItCliModifierId(u32 word) { return (word >> 20) & 0x3FF; }

// The item text table: a row below the limit, any column; copies the
// strings (null as empty).
void ItCliTextTableSet(u32 row, u32 column, const char16_t* const strings[ITCLI_TEXT_STRINGS]);
// 0 and nulls when the cell does not exist.
u32 ItCliTextTableGet(u32 row, u32 column, const char16_t* out[ITCLI_TEXT_STRINGS]);
