#pragma once
// The descriptor tables of every preference: name, record id, scope, rules
// and default. Constant data; the store and the record code look them up.
#include "Base/rtl/Types.h"

enum PrScope : u32 {
    PR_SCOPE_ACCOUNT = 0,
    PR_SCOPE_CHARACTER = 1,
    PR_SCOPE_LOCAL = 2,
};
constexpr u32 PR_SCOPE_COUNT = 3;

constexpr u32 PR_CHOICE_COUNT = 7;
constexpr u32 PR_FLAG_COUNT = 83;
constexpr u32 PR_STRING_COUNT = 3;
constexpr u32 PR_VALUE_COUNT = 36;
constexpr u32 PR_PLACEMENT_COUNT = 101;
constexpr u32 PR_KEY_COUNT = 117;
constexpr u32 PR_STRING_CHARS = 256;  // with the terminator

// How a preference gets its default.
enum PrDefault : u8 {
    PR_DEF_NONE = 0,         // never set
    PR_DEF_FIXED = 1,        // the def field
    PR_DEF_RECOMMENDED = 2,  // recommended graphics
    PR_DEF_LANGUAGE = 3,     // the user's default language
    PR_DEF_CODE_FIRST = 4,   // first value of the code list
    PR_DEF_LOAD_ONLY = 5,    // the def field, at load only (kept across an account reset)
};

struct PrCodePair {
    u32 value;
    u32 code;
};

using PrClampFn = u32 (*)(u32 index, u32 value);
using PrCodeListFn = const PrCodePair* (*)(u32 index, u32* count);

struct PrChoiceDesc {
    const char16_t* name;
    u32 count;
    const i32* values;
    u32 recordId;
    PrScope scope;
    PrDefault defKind;
    i32 def;
};

struct PrFlagDesc {
    const char16_t* name;  // null for rows that never reach the profile
    u32 recordId;
    PrScope scope;
    PrDefault defKind;
    u32 def;
};

enum : u32 { PR_STRING_CASE_SENSITIVE = 0x1 };
struct PrStringDesc {
    const char16_t* name;
    u32 flags;
    u32 recordId;
    PrScope scope;
};

enum : u32 { PR_VALUE_CHECK = 0x1 };
struct PrValueDesc {
    const char16_t* name;
    u32 flags;
    u32 recordId;
    PrScope scope;
    PrClampFn clamp;
    PrCodeListFn codes;
    PrDefault defKind;
    u32 def;
};

enum : u32 { PR_PLACEMENT_DEFAULT_SHOWN = 0x1 };
struct PrPlacementDesc {
    u32 recordId;
    PrScope scope;
    u32 flags;
};

const PrChoiceDesc* PrGetChoiceDesc(u32 index);
const PrFlagDesc* PrGetFlagDesc(u32 index);
const PrStringDesc* PrGetStringDesc(u32 index);
const PrValueDesc* PrGetValueDesc(u32 index);
const PrPlacementDesc* PrGetPlacementDesc(u32 index);

// The first row at or after *cursor of the scope (cursor moved to it), or
// null at the end. Iterate with ++cursor.
const PrChoiceDesc* PrNextChoiceDesc(PrScope scope, u32* cursor);
const PrFlagDesc* PrNextFlagDesc(PrScope scope, u32* cursor);
const PrStringDesc* PrNextStringDesc(PrScope scope, u32* cursor);
const PrValueDesc* PrNextValueDesc(PrScope scope, u32* cursor);
const PrPlacementDesc* PrNextPlacementDesc(PrScope scope, u32* cursor);

// Index of the row with the record id, or the row count when none has it.
u32 PrFindFlag(u32 recordId);
u32 PrFindValue(u32 recordId);
u32 PrFindPlacement(u32 recordId);

u32 PrClampClientValue(u32 index, u32 value);
u32 PrClampLanguage(u32 index, u32 value);
u32 PrClampAudioLanguage(u32 index, u32 value);

bool PrLangIsText(u32 language);
bool PrLangIsAudio(u32 language);
