#pragma once
// The phone payment page: two method tiles, a detail panel per method with
// the provider's numbers, and the code the player received.
#include <string>

#include "Base/rtl/Types.h"
#include "Engine/Frame/Fr.h"

// Page children.
enum : u32 {
    STORE_PHONE_TILE0 = 0,
    STORE_PHONE_TILE1 = 1,
    STORE_PHONE_PANEL0 = 2,
    STORE_PHONE_PANEL1 = 3,
    STORE_PHONE_WAIT = 4,
};
// Detail panel children.
enum : u32 {
    STORE_PHONE_SEND = 0,
    STORE_PHONE_IMAGE4 = 4,
    STORE_PHONE_CODE = 6,
    STORE_PHONE_PRICE = 7,
    STORE_PHONE_NAME = 8,
    STORE_PHONE_STEPS = 9,
    STORE_PHONE_HOW_LINK = 10,
    STORE_PHONE_PRIVACY = 13,
    STORE_PHONE_SUPPORT = 14,
    STORE_PHONE_TERMS = 15,
    STORE_PHONE_HOW = 17,
};
// Detail panel messages: 64 resets the code entry, 65 {GcStore22Result*}
// shows the details, 66 {StorePriceRecord*} the price.
constexpr u32 STORE_PHONE_MSG_RESET = 64, STORE_PHONE_MSG_DETAILS = 65, STORE_PHONE_MSG_PRICE = 66;
// A tile's price: its message 64 {StorePriceRecord*}.
constexpr u32 STORE_PHONE_TILE_PRICE = 64;
// Codes longer than this are cut.
constexpr u32 STORE_PHONE_CODE_CHARS = 18;
constexpr u32 STORE_PHONE_NO_METHOD = 2;

u32 StorePhonePageProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 StorePhoneTileProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 StorePhonePanelProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 StorePhoneHowProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// The provider's pages. An empty result: nothing to open (an empty row or
// no host set). A product outside the table is a fault of the caller.
enum : u32 { STORE_PHONE_LINK_TERMS = 0, STORE_PHONE_LINK_PRIVACY = 1, STORE_PHONE_LINK_SUPPORT = 2 };
bool StorePhoneHasRegion(u32 product);
std::string StorePhoneLinkTable(u32 link, u32 product, u32 method, u32 kind);
// The provider's host name ([Store] PhoneHost); empty: no page opens.
// False, and no host kept, for anything but a plain host name.
bool StorePhoneSetHost(const char* host);

// The requests; null restores the login server's.
using StorePhoneDetailsFn = void (*)(u32 serverProduct, u32 methodFlag);
using StorePhoneSubmitFn = void (*)(u32 serverProduct, u32 methodFlag, u32 one, const char16_t* code);
void StorePhoneSetRequests(StorePhoneDetailsFn details, StorePhoneSubmitFn submit);
