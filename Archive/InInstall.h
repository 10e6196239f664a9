#pragma once
// The client installs and uninstalls itself: its registry data, the program
// file in the chosen folder and every desktop registration, each change an
// action that can be undone. What an installation made is recorded under the
// install key; rollback and uninstall remove only what was recorded.
#include "Base/rtl/Types.h"

constexpr u32 IN_TEXT_COUNT = 15;
constexpr u32 IN_TEXT_UNINSTALLED = 14;

// The game's library identifier.
extern const u8 kInGameGuid[16];

// Once; a second call is fatal. Null entries (or a null table) keep the
// English text of that row.
void InInitialize(const char* const texts[IN_TEXT_COUNT], const u8 guid[16]);
// Index above 14 is fatal, as is any use before InInitialize.
const char* InGetText(u32 index);
void InGetTextW(u32 index, u32 size, char16_t* out);
const char16_t* InGetProductName();

// The registered program, the user's first; scopeBits (optional) gets 2 when
// found for the user, 1 for the machine. Empty when none or not absolute.
void InGetInstalledPath(u32 size, char16_t* out, u32* scopeBits);
void InGetCdPath(char16_t* out, u32 size);
// Writes "CD" under both roots; a null text deletes the install key there.
void InSetCdPath(const char16_t* productName, const char16_t* text);
void InMarkChapterInstalled(i32 chapter);
// -1 when absent.
i32 InGetTerritory();
void InSetTerritory(i32 territory);
// The user's documents folder joined with the product name; empty when
// there is no documents folder.
void InGetUserDocumentsFolder(char16_t* out, u32 size);
// No parental controls here: always 1.
u32 InCheckParentalAccess();

// Installs the signed program bytes as target (beside it as ".tmp" when
// target is the running program), registers it and hands over to the new
// program. 1 when installed and started; 0 when refused or rolled back.
u32 InInstallProgram(const void* data, u32 size, const void* signature, u32 signatureSize,
                     const char16_t* target, u32 restart);
// Removes what the recorded installation made and tells the user. 1 when
// everything recorded is gone (or nothing was installed).
u32 InUninstall();

// Tests: forget the texts so InInitialize may run again; the handover that
// starts the new program (null: the real one). The running program's path
// follows InstTestSetProgramPath.
void InTestReset();
void InTestSetHandover(u32 (*run)(const void* data, u32 size, const void* signature,
                                  u32 signatureSize, const char16_t* target, u32 restart));
