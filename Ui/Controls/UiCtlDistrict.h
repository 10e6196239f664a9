#pragma once
// District choice. A map runs as several instances, told apart by server
// region, district language and district number. The compact selector is one
// drop list (the current map's districts, the region's other languages, the
// international districts and an entry that opens the picker); in travel
// mode a choice asks for confirmation and broadcasts a travel request. The
// picker is a small dialog of three drop lists (region group, language,
// district) with OK and Cancel. Both are controllers bound to their frames.
#include "Engine/Frame/Fr.h"
#include "Text/TextCoded.h"

constexpr i32 DISTRICT_MAP_NONE = 877;

// Travels in messages and broadcasts as it is.
struct DistrictLocation {
    i32 map;       // 877: none
    i32 region;    // server region 0 to 6, -2 international
    i32 language;  // district language as the district knows it
    i32 district;  // 1 and up; 0 any district of the region and language
};
static_assert(sizeof(DistrictLocation) == 16);

// Placeholders of the picker while a list has no selection.
constexpr u32 DISTRICT_GROUP_NONE = 6;
constexpr i32 DISTRICT_REGION_NONE = 7;
constexpr i32 DISTRICT_LANGUAGE_NONE = 18;
constexpr i32 DISTRICT_NUMBER_NONE = -1;

// Region groups, the picker's first list.
constexpr u32 DISTRICT_GROUP_COUNT = 6;
constexpr u32 DISTRICT_GROUP_INTERNATIONAL = 5;

// Data of the compact selector's entries.
enum DistrictItemKind : u32 {
    DISTRICT_ITEM_REGION = 0,         // a region and language, any district
    DISTRICT_ITEM_REGION_PICKER = 1,  // the same, through the picker (decoded, never made)
    DISTRICT_ITEM_OTHER = 2,          // opens the picker
    DISTRICT_ITEM_DISTRICT = 3,       // one district
};
struct DistrictItem {
    u32 kind;
    i32 region;
    i32 language;
    u32 district;
};
// Region in bits 24-31 and language in 16-23 (both signed), kind in 12-15,
// district in 0-11; each field is cut to its width.
u32 DistrictItemPack(u32 kind, i32 region, i32 language, u32 district);
DistrictItem DistrictItemUnpack(u32 code);

// 1 for regions 0 to 6 and -2.
u32 DistrictRegionIsKnown(i32 region);
// Fatal for an unknown region.
u32 DistrictGroupOfRegion(i32 region);
// DISTRICT_REGION_NONE when the group has no region for the language.
i32 DistrictRegionOfGroup(u32 group, u32 language);
// The language a list shows for a region.
u32 DistrictDisplayLanguage(i32 region, u32 language);

// Coded texts, valid until the thread's text buffers are recycled.
const TextWord* DistrictGroupText(u32 group);
const TextWord* DistrictRegionText(i32 region, u32 language);
const TextWord* DistrictNumberText(u32 district);
const TextWord* DistrictItemText(u32 code);

// The services of other parts of the client. Every entry is set: the
// defaults call what exists (the login client's regions, the preferences,
// the map table) and stand in, as the absent ones would answer, for the
// district counts (none), the text language (none chosen) and the running
// map instance (none). Tests put fakes in.
struct UiDistrictServices {
    // District counts per map and region: state 0 no record, 1 fresh or
    // asked for, 2 older than 30 s; the count of one district language.
    u32 (*countsState)(u32 map, i32 region);
    u32 (*countsGet)(u32 map, i32 region, u32 language);
    void (*countsRequest)(u32 map, i32 region);
    // The player's language of slot 0 (text) or 1 (voice); -1 until chosen.
    i32 (*languageSelection)(u32 slot);
    // The running map instance.
    u32 (*instanceMap)();
    u32 (*instanceLanguage)();  // its district language
    u32 (*instanceDistrict)();
    i32 (*homeRegion)();
    i32 (*currentRegion)();
    u32 (*prValue)(u32 index);
    u32 (*mapType)(u32 map);  // the map table's type word
};
const UiDistrictServices* UiDistrictDefaultServices();
// null restores the defaults.
void UiDistrictSetServices(const UiDistrictServices* services);

// Value preferences of the way back from the international districts.
constexpr u32 DISTRICT_PREF_LANGUAGE = 5;
constexpr u32 DISTRICT_PREF_REGION = 6;
// Type word of the maps that offer no choice to players who may play
// internationally.
constexpr u32 DISTRICT_MAP_TYPE_FIXED = 19;

// Message 64 (both classes): lparam a const DistrictLocation*.
constexpr u32 DISTRICT_MSG_SET_LOCATION = 64;

// Broadcasts. Records are passed by pointer in wparam.
constexpr u32 DISTRICT_EVENT_PARTY_CHANGED = 0x10000116;
constexpr u32 DISTRICT_EVENT_PARTY_STATE = 0x1000012D;  // {state}: 0 when it ends
constexpr u32 DISTRICT_EVENT_COUNTS = 0x1000016C;       // {map, region}
constexpr u32 DISTRICT_EVENT_TRAVEL_ENDED = 0x1000016F;
constexpr u32 DISTRICT_EVENT_TRAVEL = 0x10000178;       // DistrictLocation

// The picker. Style 0x400: its OK button reads "travel". Notifications to
// the parent carry a const DistrictLocation* as first word; after 64 and 65
// the picker destroys itself.
enum DistrictPickerChild : u32 {
    DISTRICT_PICKER_OK = 0,
    DISTRICT_PICKER_CANCEL = 1,
    DISTRICT_PICKER_DISTRICTS = 2,
    DISTRICT_PICKER_LANGUAGES = 3,
    DISTRICT_PICKER_GROUPS = 4,
};
enum DistrictPickerNotify : u32 {
    DISTRICT_PICKER_CHOSEN = 64,
    DISTRICT_PICKER_CANCELLED = 65,
    DISTRICT_PICKER_CHANGED = 66,
};
constexpr u32 DISTRICT_PICKER_TRAVEL = 0x400;
u32 UiCtlDistrictPickerProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// The compact selector. Style 0x800: travel mode; 0x400: the list takes the
// selector's width. Outside travel mode a choice is notified with code 6 and
// a const DistrictLocation* as first word.
enum DistrictSelectorChild : u32 {
    DISTRICT_SELECTOR_LIST = 0,
    DISTRICT_SELECTOR_PICKER = 1,
    DISTRICT_SELECTOR_CONFIRM = 2,
};
constexpr u32 DISTRICT_SELECTOR_FULL_WIDTH = 0x400;
constexpr u32 DISTRICT_SELECTOR_TRAVEL = 0x800;
constexpr u32 DISTRICT_SELECTOR_CHOSEN = 6;
// Busy bits: what the selector waits for.
enum DistrictBusy : u32 {
    DISTRICT_BUSY_COUNTS = 0,
    DISTRICT_BUSY_TRAVEL = 1,
    DISTRICT_BUSY_PICKER = 2,
    DISTRICT_BUSY_CONFIRM = 3,
};
u32 UiCtlDistrictProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
// Test view of a selector: its busy bits, current and pending locations.
u32 UiCtlDistrictBusy(FrHandle selector);
DistrictLocation UiCtlDistrictCurrent(FrHandle selector);
DistrictLocation UiCtlDistrictPending(FrHandle selector);
