#pragma once
// The friends window: the own status and five collapsible sections of the
// friend table (friends online and offline, ignored players and the two
// relations the client keeps alone), each entry with its action button.
// While the login state is not active it shows the re-authentication
// control instead.
#include "Engine/Frame/Fr.h"

struct FriendRecord;

constexpr u32 GM_FRIENDS_SECTIONS = 5;
constexpr u32 GM_FRIENDS_NO_SECTION = 5;
constexpr u32 GM_FRIENDS_ALL_EXPANDED = 0x1F;

// Items of the list's content and of a section's list.
enum : u32 {
    GM_FRIENDS_ITEM_STATUS = 1,
    GM_FRIENDS_ITEM_FIRST_SECTION = 2,
    GM_FRIENDS_SECTION_ADD_FRIEND = 1,
    GM_FRIENDS_SECTION_ADD_IGNORE = 2,
    GM_FRIENDS_SECTION_ENTRIES = 3,
    GM_FRIENDS_SECTION_HEADER = 4,
};
enum : u32 {
    GM_FRIENDS_FLAG_ADD_FRIEND = 0x20,
    GM_FRIENDS_FLAG_ADD_IGNORE = 0x40,
};
// Class messages of a section.
enum : u32 {
    GM_FRIENDS_MSG_ADD_ENTRY = 64,   // wparam: const FriendRecord*
    GM_FRIENDS_MSG_LIMIT = 65,       // wparam: the add lines allowed
    GM_FRIENDS_MSG_REMOVE = 66,      // wparam: entry id
    GM_FRIENDS_MSG_RESET_ADD = 67,   // wparam: non-zero clears them
};
constexpr u32 GM_FRIENDS_MAX_FRIENDS = 50;
constexpr u32 GM_FRIENDS_MAX_IGNORED = 10;
constexpr u32 GM_FRIENDS_TYPED_CHARS = 19;

// The section of an entry's relation and status, or GM_FRIENDS_NO_SECTION.
u32 GmFriendsEntryGroup(u32 relation, u32 status);
u32 GmFriendsGroupFlags(u32 section);
u32 GmFriendsGroupTitle(u32 section);
u32 GmFriendsGroupRelation(u32 section);
// One bit a section; outlives the window.
extern u32 GmFriendsExpanded;

// Answers message 46 with child 0's preferred size.
void FrDesiredSizeOfFirstChild(FrHandle frame, const FrMeasureRecord* measure);

u32 GmFriendsProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 GmFriendsListProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 GmFriendsStatusProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 GmFriendsSectionProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 GmFriendsEntryProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
