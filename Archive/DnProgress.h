#pragma once
// Progress of the patcher's downloads as the splash and loading screens show
// it: a smooth 0..4096 value that moves only as bytes arrive, the transfer
// rate, the files left; and the archive commits at most every 5 s meanwhile.
// Interactive thread only. Also the patcher's native error window.
#include "Base/rtl/Types.h"

// The file client's counters, in the order of its 32-byte status record.
struct DnTrackStatus {
    u32 received;  // of the file being received, 0 when none
    u32 size;      // of that file
    u32 filesDone;
    u32 filesDoneWithoutDownload;
    u32 released;
    u32 requested;
    u32 totalBytes;  // file-data bytes since the client started
    u32 pending;     // 1 while the number of files is not known yet
};
static_assert(sizeof(DnTrackStatus) == 32);

enum : u32 {
    DN_PHASE_CONNECTING = 0,
    DN_PHASE_DOWNLOADING = 2,
    DN_PHASE_DECOMPRESSING = 3,
    DN_PHASE_DONE = 4,
    DN_PHASE_FAILED = 5,
};

struct DnTrackFigures {
    u32 progress;  // 0..4096
    u32 percent;
    u32 phase;
    u32 bytes;  // since tracking began
    u32 rate;   // bytes per second
    i32 filesLeft;  // -1 when not known
    u32 key;        // changes whenever a shown figure changes
};

constexpr u32 DN_PROGRESS_FULL = 4096;
constexpr u32 DN_COMMIT_MS = 5000;

// Where the tracker reads and what it drives. The patch flow plugs in the
// file client and the archive; members left null keep the defaults (no
// counters but the pool's transfer bytes, downloads enabled, no archive).
struct DnTrackSource {
    void (*storeNow)();
    // Fills the record, returns the file client's status (0..4).
    u32 (*getStatus)(DnTrackStatus* out);
    u32 (*downloadsEnabled)();
    void (*setAutoCommit)(u32 on);
    void (*commit)();  // the archive's pending changes
};
// Null restores the defaults.
void DnTrackSetSource(const DnTrackSource* source);

void DnTrackStart(u32 filesLeftUnknown, u32 forbidLowPriority);
void DnTrackEnd();
// A status above 4 is a programming error.
DnTrackFigures DnTrackUpdate(u32 status, const DnTrackStatus& record);
u32 DnTrackBytes(u32 status, const DnTrackStatus& record);
u32 DnTrackProgress(const DnTrackStatus& record);
u32 DnTrackRate(const DnTrackStatus& record);
// Bytes still to come: the rest of the file being received and the files
// not yet received at the average size seen since the baseline.
u64 DnTrackBytesLeft(const DnTrackStatus& record);
// Bit 0: files left unknown; bit 1: low-priority requests forbidden.
u32 DnTrackFlags();
// A download request that knows its files clears bit 0.
void DnTrackClearFilesUnknown();

// What a splash window's status line shows for the figures: a row of the
// embedded text table and the values it is formatted with.
struct DnStatusLine {
    u32 row;
    u32 count;
    u32 values[3];
};
DnStatusLine DnTrackStatusLine(const DnTrackFigures& figures);
// The files line: count 0 when it stays empty.
DnStatusLine DnTrackFilesLine(const DnTrackFigures& figures);

// The error window: the message and an OK button, run until OK or until the
// window is gone.
void DnErrorShow(const char16_t* message);
// Called on each pass of the error window's loop (null: none): lets a
// headless run or a test answer it.
class DnDlg;
void DnErrorSetPassHook(void (*hook)(DnDlg* window));
