/*
 * Pairs plain structs with the handlers that take them by const reference, so a handler copies
 * whatever it keeps. Each struct starts with its u32 message number, which is logged when a
 * message is dropped. RecId, RecWord, RecPair and RecTriple are shared by several messages and
 * also carry outgoing requests, so the meaning of a, b and c depends on the user.
 */
#pragma once
// Decoded records of the connection, clock, progress and feat messages, as
// the message table hands them to their handlers: {u32 id, fields}, every
// integer widened to 32 bits, a string(n) as n units, a group as its count
// and its repetitions.
#include "Client/Mission/MsCli.h"

namespace mscli {

constexpr u32 kTextUnits = 122;
constexpr u32 kFeatTextUnits = 64;
constexpr u32 kFeatStringUnits = 20;

struct RecClockStart {
    u32 id;
    char16_t text[kTextUnits];
    u32 flags, elapsed, limit;
};
struct RecClockText {
    u32 id;
    char16_t text[kTextUnits];
    u32 flag;
};
struct RecFeatDetail {
    u32 id, category, kind, feat, index, value;
    char16_t text[kFeatTextUnits];
    u32 count;
    char16_t strings[MSCLI_FEAT_STRINGS][kFeatStringUnits];
};
struct RecProgressAdd {
    u32 id, index;
    char16_t text1[kTextUnits];
    char16_t text2[kTextUnits];
    u32 value, rate, fill, pair0, pair1;
};
struct RecProgressUpdate {
    u32 id, index, value, rate, fill, pair0, pair1;
};
struct RecProgressText {
    u32 id, index;
    char16_t text1[kTextUnits];
    char16_t text2[kTextUnits];
};
struct RecRedirect {
    u32 id;
    u8 key[MSCLI_KEY_BYTES];
    u32 server, region, map, town, value;
};
struct RecId {
    u32 id;
};
struct RecWord {
    u32 id, a;
};
// OnTeamEvent reads a as the event and b as the team key; OnTournListRemove reads a tournament and
// a value.
struct RecPair {
    u32 id, a, b;
};

struct RecTriple {
    u32 id, a, b, c;
};
// OnMatchAdd takes flagA from bit 0 of `bits` and flagB from bit 1. The name may fill its field
// without a terminator.
struct RecMatchTeam {
    u32 bits, value, values[5], value16, value8;
    char16_t name[MSCLI_MATCH_NAME_UNITS];
};
struct RecMatchAdd {
    u32 id, match, value1, value2, value3, value4, value5, count;
    RecMatchTeam teams[MSCLI_MATCH_TEAMS];
};
// f.words[2] is an age in seconds here, but a Unix time in the stored tournament.
struct RecTourn {
    u32 id;
    MsCliTournFields f;
};
constexpr u32 kTourNameUnits = 64;
struct RecTourList {
    u32 id, tournament, value, state;
    char16_t name[kTourNameUnits];
};
// OnMatchParty copies the arrays by the size of their targets, so lengths and element types must
// match MsCliMatchParty.
struct RecMatchParty {
    u32 id, value1;
    char16_t name[64];
    char16_t tag[6];
    u32 value2;
    u32 bytes1[4], shorts1[2], bytes2[4], shorts2[2], words[3];
    u32 value3;
};
constexpr u32 kIdListBytes = 1024;
struct RecIdList {
    u32 id, count;
    u8 bytes[kIdListBytes];
};
struct RecVersions {
    u32 id, count;
    struct {
        u32 map, version, a, b;
    } pairs[16];
};

// A rebuild runs from OnTournBegin to OnTournCommit. OnMatchParty comes before its OnMatchAttach,
// and OnMatchAdd before OnMatchesCommit.
void OnTournBegin(const RecId& r);
void OnTournCommit(const RecId& r);
void OnTournAdd(const RecTourn& r);
void OnTournRemove(const RecWord& r);
void OnTournClear(const RecWord& r);
void OnTournReplace(const RecTourn& r);
void OnTournListAdd(const RecTourList& r);
void OnTournListRemove(const RecPair& r);
void OnTournListUpdate(const RecTourList& r);
void OnMatchParty(const RecMatchParty& r);
void OnMatchAttach(const RecTriple& r);
void OnTeamEvent(const RecPair& r);
void OnMatchAdd(const RecMatchAdd& r);
void OnMatchesCommit(const RecId& r);
void OnIdList(const RecIdList& r);
void OnIdListBuffer(const RecWord& r);
void OnManifestPhase(const RecTriple& r);
void OnManifestVersions(const RecVersions& r);

void OnClockRemove(const RecId& r);
void OnClockMove(const RecWord& r);
void OnClockStart(const RecClockStart& r);
void OnClockStop(const RecWord& r);
void OnClockText(const RecClockText& r);
void OnFeatDetail(const RecFeatDetail& r);
void OnFeatDone(const RecPair& r);
void OnProgressAdd(const RecProgressAdd& r);
void OnProgressRemove(const RecWord& r);
void OnProgressUpdate(const RecProgressUpdate& r);
void OnProgressText(const RecProgressText& r);
void OnResumeStart(const RecId& r);
void OnRedirect(const RecRedirect& r);

}  // namespace mscli
