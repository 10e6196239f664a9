#pragma once
// Texts and constants that exist before any string file is loaded: the
// embedded text table, the start manifest and the program's own file id.
#include "Base/rtl/Types.h"

constexpr u32 CONST_TXT_EMB_ROWS = 61;

constexpr u32 CONST_TXT_EMB_VARIANTS = 11;

// The 8-bit text of a row (0..60) in the user's language, else English.
const char* ConstTxtEmbGet(u32 row);
// The variant (a language code 0..10) that the code-page class
// (OsCodePageIdOf) and the user's language choose.
u32 ConstTxtEmbVariant(u32 codePageClass, u32 language);
// variants[variant], or variant 0 where that one has no text.
const char* ConstTxtEmbPick(const char* const variants[CONST_TXT_EMB_VARIANTS], u32 variant);

// Lists of base ids: 0 the start manifest, 1 and 2 the first screen's
// downloads. The lists are build data, so they are a setting: without one,
// a small default list is used.
constexpr u32 CONST_MANIFEST_LISTS = 3;
const u32* ConstManifestGet(u32 list, u32* count);
// Copies ids; null restores the default list.
void ConstManifestSet(u32 list, const u32* ids, u32 count);
// Ids written in hexadecimal ("1001" or "0x1001"), separated by blanks,
// commas or line ends. false (list unchanged) on anything else.
bool ConstManifestSetText(u32 list, const char* text);

// The size the start manifest is given with.
constexpr u32 CONST_MANIFEST_SIZE = 379376;
u32 ConstManifestSize();

// The archive file id of the running program's own executable.
constexpr u32 CONST_PROGRAM_FILE_ID = 0x5C9F0;
u32 ConstManifestProgramFileId();
