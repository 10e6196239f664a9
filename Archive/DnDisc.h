#pragma once
// Installing the data archive from the installation discs: each disc holds
// an archive whose files are merged into the data archive, described by
// "CDROM.ini" in the folder above the install source.
#include "Archive/ExeFile.h"
#include "Base/rtl/Types.h"

// The disc window as the installer drives it.
struct DnDiscUi {
    void* (*create)();
    // 1 when OK was pressed or a device arrived, 0 when the window was closed.
    u32 (*prompt)(void* window, u32 disc);
    void (*setRange)(void* window, u64 copied, u64 discBytes, u64 totalBytes);
    // Bar position 0..100; the window redraws. 0 when the window was closed.
    u32 (*setPercent)(void* window, u32 percent);
    void (*destroy)(void* window);
};
// Null restores the stand-in, which has no window and answers every prompt
// with no.
void DnDiscSetUi(const DnDiscUi* ui);
// Where the data archive comes from (the patch flow's open archive).
void DnDiscSetDataArchive(ExeFileArchive* (*get)());

// 1 done (or no install source registered), 0 cancelled. Fatal without an
// open data archive.
u32 DnDiscInstall();

// The bar's percent: this disc's share done plus the discs before, at most 100.
u32 DnDiscPercent(u64 done, u64 total, u64 discBytes, u64 copiedBefore, u64 totalBytes);

// Test hook: the clock of the bar's 500 ms throttle (null: the real one).
void DnDiscTestSetClock(u32 (*nowMs)());
