#pragma once
// The composite data file: per race, profession and list kind the composite
// ids that exist, and per composite id the model and texture files of one
// part. Read once at start-up into three flat tables; composite id 0 is
// never valid.
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"

constexpr u32 CPS_DATA_FILE_ID = 13290;
constexpr u32 CPS_LIST_KINDS = 20;
constexpr u32 CPS_PROFESSIONS = 11;
constexpr u32 CPS_DEF_WORDS = 12;
constexpr u32 CPS_FILE_WORDS = 11;       // words 1-11, one header bit each
constexpr u32 CPS_TYPE_NONE = 20;        // the type of an unknown id
constexpr u32 CPS_TYPE_FIRST_ITEM = 14;
constexpr u32 CPS_COMPONENT_NONE = 8;
constexpr u32 CPS_SEX_OFFSET = 5;        // words of sex 1 follow those of sex 0

enum : u32 {
    CPS_HEADER_FILES = 0x7FF,
    CPS_HEADER_DYE_WHOLE_B = 0x800,
    CPS_HEADER_KEEP_BASE = 0x4000,
    CPS_HEADER_DEV = 0x20000,
};

// File words: 1 geometry, 2 texture A, 3 A mask, 4 texture B, 5 B mask; 6-10
// the same for sex 1; 11 geometry of both sexes.
enum : u32 {
    CPS_WORD_GEOMETRY = 1,
    CPS_WORD_TEX_A = 2,
    CPS_WORD_MASK_A = 3,
    CPS_WORD_TEX_B = 4,
    CPS_WORD_MASK_B = 5,
    CPS_WORD_SHARED_GEOMETRY = 11,
};

enum : u32 {
    CPS_LIST_SKELETON = 1,
    CPS_LIST_SKELETON_ALT = 2,
    CPS_LIST_BASE_FIRST = 3,  // the base body parts: kinds 3-6
    CPS_LIST_BASE_LAST = 6,
    CPS_LIST_EMBLEM = 9,
    CPS_LIST_FACE_SEX1 = 10,
    CPS_LIST_FACE_SEX0 = 11,
    CPS_LIST_HAIR_SEX1 = 12,
    CPS_LIST_HAIR_SEX0 = 13,
};

struct CompositeDef {
    u32 words[CPS_DEF_WORDS];
};
static_assert(sizeof(CompositeDef) == 48);

inline u32 CompositeDefType(const CompositeDef& d) {
    return d.words[0] >> 22;
}
inline u32 CompositeDefProfession(const CompositeDef& d) {
    return (d.words[0] >> 18) & 15;
}

// The walk over the file's bytes; `param` goes to every callback. `header`
// returns the new record, which `word` then fills.
struct CompositeDataCallbacks {
    void* param;
    void (*raceCount)(void* param, u32 count);
    // `ids`: count little-endian u16, unaligned.
    void (*list)(void* param, u32 race, u32 profession, u32 kind, u32 count, const u8* ids);
    void* (*header)(void* param, u32 header);
    void (*word)(void* param, void* record, u32 bit, u32 value);
};

// 1 when the walk reached the end cleanly; 0 on any read past the end.
u32 CompositeDataParse(const void* data, u32 size, const CompositeDataCallbacks* callbacks);
// Discards the tables and loads them from archive file `fileId`; 0 (logged,
// tables empty) when it cannot be opened or does not parse, and a file that
// does not parse is removed from the archive.
u32 CompositeDataLoad(u32 fileId);
// The same from bytes; 0 (and empty tables) when they do not parse.
u32 CompositeDataLoadBytes(const void* data, u32 size);
void CompositeDataClear();

u32 CompositeRaceCount();
u32 CompositeDefCount();  // including record 0
// id 0 and ids beyond the table are fatal: the program's own callers only.
const CompositeDef* CompositeGetDef(u32 id);
// For ids that come from items, characters and servers: null for 0 and ids
// beyond the table.
const CompositeDef* CompositeFindDef(u32 id);
// The same, logging "<what>: unknown composite id %u" when there is none.
const CompositeDef* CompositeFindDefLogged(u32 id, const char* what);

// Null with count 0 when the list is empty; an empty list of professions
// 7-10 reads the race of their campaign.
const u16* CompositeGetList(u32 kind, u32 race, u32 profession, u32* count);
u32 CompositeGetType(u32 id);
u32 CompositeIsItem(u32 id);
u32 CompositeMatches(u32 id, u32 profession, u32 type);
u32 ComponentOfComposite(const CompositeDef* def);  // 0-7, 8 undefined
// 1 for the texture words (2-5, 7-10), whose id + 1 is the low-resolution file.
u32 CompositeFieldIsTexture(u32 word);
void CompositeFileName(u32 fileId, char16_t* out, u32 capacity);

// Appends the files of the listed ids; unknown ids are logged and skipped.
void CompositeAddToManifest(u32 count, const u32* ids, TArray<u32>* files);
// Every definition's files, the low-resolution file for texture words.
void CompositeAddAllToManifest(TArray<u32>* files);
// The files of the base body parts (list kinds 3-6 of every race and
// profession), each composite once; ids beyond the table are skipped.
void CompositeAddBaseToManifest(TArray<u32>* files);
