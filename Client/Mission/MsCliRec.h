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
struct RecPair {
    u32 id, a, b;
};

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
