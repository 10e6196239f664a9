#pragma once
// The guild hall's service page: the services the NPC offers, each with its
// icon, name and price or the owned mark, a detail of the selected one and
// the purchase.
#include "Base/rtl/Types.h"
#include "Engine/Frame/Fr.h"
#include "Text/TextCoded.h"

constexpr u32 VN_GSERVICE_NONE = 15;
constexpr u32 VN_GSERVICE_LAST = 14;      // services priced by the game tables
constexpr u32 VN_GSERVICE_NO_ICON = 14;
constexpr u32 VN_GSERVICE_ICON_SHEET = 175137;
constexpr u32 VN_GSERVICE_BOUGHT_TEXT = 1834;
constexpr u32 VN_GSERVICE_BUTTON_WIDTH = 120;

struct VnGuildServiceRow {
    TextId name, description;
    u32 icon;
};
// Service 0-31; a service without a row has text 100267 and no icon.
VnGuildServiceRow VnGuildServiceRowOf(u32 service);

enum VnGuildAddServiceChild : u32 {
    VN_GSERVICE_TITLE = 0,
    VN_GSERVICE_BUY = 1,
    VN_GSERVICE_LEAVE = 2,
    VN_GSERVICE_LIST = 3,    // a scroll view over the selectable list
    VN_GSERVICE_DETAIL = 4,  // an entry in detail mode
    VN_GSERVICE_ERROR = 5,
};
// Answers the pending service; lparam (u32*, may be null) receives the
// owned mask.
constexpr u32 VN_GSERVICE_GET_STATE = 0x7F000321;
// The buy button's tooltip text; lparam: const TextWord** (null: none).
constexpr u32 VN_GSERVICE_GET_TIP = 0x7F000322;

u32 VnGuildAddServiceProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// The service entry; style bit 0x400 is the detail mode. Creation
// parameter: const u32[2] {service, owned flag}.
constexpr u32 VN_GENTRY_DETAIL = 0x400;
enum VnGuildEntryChild : u32 {
    VN_GENTRY_ICON = 0,
    VN_GENTRY_OWNED = 1,
    VN_GENTRY_NAME = 2,  // its user value: the service shown
    VN_GENTRY_DESCRIPTION = 3,
    VN_GENTRY_GOLD = 4,
    VN_GENTRY_SELECTION = 5,
};
enum VnGuildEntryMessage : u32 {
    VN_GENTRY_UNSELECT = 64,
    VN_GENTRY_SELECT = 65,
    VN_GENTRY_SET_OWNED = 66,  // wparam: flag
    VN_GENTRY_SHOW = 67,       // wparam: service
};
u32 VnGuildServiceEntryProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
