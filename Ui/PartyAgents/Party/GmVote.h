#pragma once
// The vote dialog of the game view's window table: the player picks one of
// six answers about a named subject and sends it. The chosen answer is kept
// in preference 29 between votes.
#include "Engine/Frame/Fr.h"

// Children.
enum : u32 {
    GM_VOTE_ANSWER_FIRST = 0,  // radio buttons 0-5
    GM_VOTE_CLOSE = 6,
    GM_VOTE_SEND = 7,
    GM_VOTE_IMAGE = 8,
    GM_VOTE_DESCRIPTION = 9,
    GM_VOTE_TITLE = 10,
};
constexpr u32 GM_VOTE_ANSWERS = 6;
constexpr u32 GM_VOTE_PREFERENCE = 29;
constexpr u32 GM_VOTE_DEFAULT_CODE = 2;

struct GmVoteNeighbours {
    void (*send)(const char16_t* name, u32 code);  // the character client's request 101
    u32 (*storedCode)();
    void (*storeCode)(u32 code);
};
const GmVoteNeighbours* GmVoteDefaultNeighbours();
void GmVoteSetNeighbours(const GmVoteNeighbours* n);  // null: the defaults

// The creation parameter is the character client's vote event {subject
// name, flag}; the name is copied at once.
u32 GmVoteProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// The answer code of radio child i and back; the description text of a code.
u32 GmVoteChildCode(u32 child);
u32 GmVoteCodeChild(u32 code);  // GM_VOTE_ANSWERS for a code outside 0-5
u32 GmVoteCodeText(u32 code);
