#pragma once
// The person list: short-lived records, one per person and kind of report
// (0 came online, 1 went offline), in which the game view gathers the name
// the friend list and the name the guild roster report for the same person.
// A record lives 2 seconds of ticks. The list lives with the game context.
#include "Base/rtl/Types.h"

constexpr float GM_PERSON_SECONDS = 2.0f;

void GmPersonCreate();
bool GmPersonExists();
// The record of (kind, key name), made when missing, takes the friend-list
// name (first) or the guild-roster name (second).
void GmPersonSetFirstText(u32 kind, const char16_t* friendName, const char16_t* key);
void GmPersonSetSecondText(u32 kind, const char16_t* guildName, const char16_t* key);
void GmPersonTick(float seconds);
void GmPersonReset();    // drops every record
void GmPersonDestroy();  // drops every record and the list

// What a record holds, for tests: false when (kind, key) has none.
struct GmPersonView {
    float remaining;
    const char16_t* key;
    const char16_t* friendName;  // empty until set
    const char16_t* guildName;
};
bool GmPersonFind(u32 kind, const char16_t* key, GmPersonView* out);
u32 GmPersonCount();
