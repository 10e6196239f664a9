#pragma once
// A text button that opens a web page chosen by a link kind and a value:
// a numbered address, or a page of the wiki for a quest, guild, map, skill
// or profession. Its tooltip shows where it leads.
#include "Engine/Frame/Fr.h"

enum UiLinkKind : u32 {
    UI_LINK_ADDRESS = 0,
    UI_LINK_QUEST = 1,
    UI_LINK_GUILD = 2,
    UI_LINK_MAP = 3,
    UI_LINK_SKILL = 4,
    UI_LINK_PROFESSION = 5,
    UI_LINK_NONE = 6,
};

enum UiWebLinkMessage : u32 {
    UI_WEBLINK_MSG_ADDRESS = 64,     // wparam: address number 1 to 51
    UI_WEBLINK_MSG_QUEST = 65,       // wparam: quest id below 1440
    UI_WEBLINK_MSG_GUILD = 66,       // wparam: guild name (UTF-16, not empty)
    UI_WEBLINK_MSG_MAP = 67,         // wparam: map id to 876; lparam: 1 for the explorable page
    UI_WEBLINK_MSG_SKILL = 68,       // wparam: skill id below 3410
    UI_WEBLINK_MSG_PROFESSION = 69,  // wparam: 0 to 10
    UI_WEBLINK_MSG_GET_LABEL = 70,   // wparam: TArray<char16_t>*, terminated
    UI_WEBLINK_MSG_GET_READY = 71,   // wparam: u32*
    UI_WEBLINK_MSG_SET_LABEL = 72,   // wparam: coded string
};

constexpr u32 UI_WEBLINK_OPENED_NOTE = 7;  // the button's text arrived; first: its tag
constexpr u32 UI_WEBLINK_ADDRESS_SIZE = 256;
constexpr u32 UI_WEBLINK_TIP_TEXT = 8;
constexpr u32 UI_WEBLINK_TIP_STYLE = 0x800;

struct UiWebLink {
    u32 kind;
    const char16_t* guild;  // kind 2
    u32 first, second;
};

// The wiki page a link names, "" for an address number.
void UiWebLinkPageName(const UiWebLink& link, char* out, u32 size);
// The address (UI_WEBLINK_ADDRESS_SIZE bytes); ranges as the messages above.
void UiWebLinkAddress(const UiWebLink& link, char* out);
// The address as the tooltip shows it: no scheme, and only the host of a
// wiki address.
void UiWebLinkTipText(const char* address, char* out, u32 size);

u32 UiCtlWebLinkProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
