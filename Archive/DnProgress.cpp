/*
 * Turns the file client's raw counters into the figures a splash window shows, and runs a small
 * modal error window. DnTrackStart records a baseline of the counters and resets the shared
 * s_track state, so it has to run before the tracking figures mean anything. DnTrackUpdate commits
 * the archive when that is due, then passes the record to the progress and rate calculations, both
 * of which advance s_track. The two line functions pick a text row and its values from the
 * finished figures. Counters and archive actions are reached through s_source, which can be
 * replaced.
 */
#include "Archive/DnProgress.h"

#include "Archive/DnDlg.h"
#include "Archive/FcSrv.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Time.h"
#include "Platform/PlatThread.h"

namespace {

constexpr i64 kDefaultFileSize = 15360;
constexpr i64 kFileOverhead = 131072;
constexpr u32 kRingSize = 8;

void DefaultStoreNow() {}

// The file counters stay zero here, so released equals requested and DnTrackProgress reports full
// once bit 0 is clear.
u32 DefaultGetStatus(DnTrackStatus* out) {
    FcTransferRecord t{};
    FcSrvGetTransfer(&t);
    *out = DnTrackStatus{};
    out->received = t.received;
    out->size = t.size;
    out->totalBytes = t.total;
    return FcSrvStatus();
}

u32 DefaultDownloadsEnabled() {
    return 1;
}

void DefaultSetAutoCommit(u32) {}
void DefaultCommit() {}

constexpr DnTrackSource kDefaultSource{DefaultStoreNow, DefaultGetStatus,
                                       DefaultDownloadsEnabled, DefaultSetAutoCommit,
                                       DefaultCommit};
DnTrackSource s_source = kDefaultSource;

struct Sample {
    u32 bytes;
    u32 time;
};

struct Tracker {
    u32 bits = 0;
    DnTrackStatus baseline{};
    u32 progress = 0;
    // Bytes already spent on progress steps; what arrived beyond them is credit for the next
    // steps.
    u64 consumed = 0;
    u32 skew = 0;
    u32 lastReleased = 0;
    u32 lastTime = 0;
    // Bytes of 0 mark an empty slot; DnTrackRate stores only positive counts.
    Sample ring[kRingSize] = {};
    u32 newest = kRingSize - 1;
    u32 oldest = 0;
    u32 commitClock = 0;
} s_track;

// The signed difference survives a wrap of the millisecond clock while the two times are less than
// 2^31 ms apart.
i32 Since(u32 now, u32 then) {
    return i32(now - then);
}

u32 BytesSinceBaseline(const DnTrackStatus& r) {
    return r.totalBytes - s_track.baseline.totalBytes;
}

// Of the files downloaded since the baseline; blended with the default as if
// 32 files had been seen until 32 are. 64-bit throughout: byte counts times
// file counts pass 2^32 quickly.
i64 AverageFileSize(const DnTrackStatus& r) {
    const i64 bytes = BytesSinceBaseline(r);
    const i64 n = (i64(r.filesDone) - r.filesDoneWithoutDownload) -
                  (i64(s_track.baseline.filesDone) - s_track.baseline.filesDoneWithoutDownload);
    // The partly received file is taken out because n counts finished files only.
    const i64 body = bytes > i64(r.received) ? bytes - i64(r.received) : 0;
    i64 size = kDefaultFileSize;
    if (n >= 32) {
        size = body / n;
    } else if (n > 0) {
        // With n = 8 and a seen average of 23552, the 8192 excess weighs 8/32, giving 15360 + 2048
        // = 17408.
        size = ((body / n - kDefaultFileSize) * n + 32 * kDefaultFileSize) / 32;
    }
    return size < 0 ? 0 : size;
}

// Requested files not yet received, the one being received apart.
i64 FilesLeft(const DnTrackStatus& r) {
    // Without the filesDone test, a size still set after the last file would make the count -1.
    const u32 partial = r.filesDone < r.requested && r.size ? 1 : 0;
    return i64(r.requested) - r.filesDone - partial;
}

i64 RestOfCurrentFile(const DnTrackStatus& r) {
    return r.size > r.received ? i64(r.size) - r.received : 0;
}

}  // namespace

void DnTrackSetSource(const DnTrackSource* source) {
    // Starting from the defaults keeps members of an earlier source from surviving where the new
    // one has null.
    s_source = kDefaultSource;
    if (!source)
        return;
    if (source->storeNow)
        s_source.storeNow = source->storeNow;
    if (source->getStatus)
        s_source.getStatus = source->getStatus;
    if (source->downloadsEnabled)
        s_source.downloadsEnabled = source->downloadsEnabled;
    if (source->setAutoCommit)
        s_source.setAutoCommit = source->setAutoCommit;
    if (source->commit)
        s_source.commit = source->commit;
}

void DnTrackStart(u32 filesLeftUnknown, u32 forbidLowPriority) {
    s_source.setAutoCommit(0);
    s_track.bits = (filesLeftUnknown ? 1u : 0u) | (forbidLowPriority ? 2u : 0u);
    s_source.storeNow();
    // Read after storeNow, so counter changes made by that call belong to the baseline and not to
    // the progress.
    s_source.getStatus(&s_track.baseline);
    const u32 now = TimeGetMs();
    s_track.progress = 0;
    s_track.consumed = 0;
    s_track.skew = 0;
    s_track.lastReleased = s_track.baseline.released;
    s_track.lastTime = now;
    for (Sample& s : s_track.ring)
        s = Sample{};
    s_track.newest = kRingSize - 1;
    s_track.oldest = 0;
    s_track.commitClock = now;
}

// Baseline and progress stay as they are; only the flags are cleared and automatic commits resume.
void DnTrackEnd() {
    s_source.setAutoCommit(1);
    s_track.bits &= ~3u;
}

u32 DnTrackFlags() {
    return s_track.bits;
}

void DnTrackClearFilesUnknown() {
    s_track.bits &= ~1u;
}

u32 DnTrackBytes(u32 status, const DnTrackStatus& record) {
    return status == 2 || status == 3 ? BytesSinceBaseline(record) : 0;
}

// Progress only rises between two starts. Full is reached solely when every requested file is
// released, and then holds even if more files are requested later.
u32 DnTrackProgress(const DnTrackStatus& r) {
    Tracker& t = s_track;
    if ((t.bits & 1) || r.pending)
        return t.progress;
    if (r.released == r.requested)
        t.progress = DN_PROGRESS_FULL;
    if (t.progress == DN_PROGRESS_FULL)
        return DN_PROGRESS_FULL;

    const i64 bytes = BytesSinceBaseline(r);
    const i64 left = FilesLeft(r);
    ASSERT_MSG(left >= 0, "DnTrack: more files done than requested");
    const i64 estimate = left * AverageFileSize(r) + (left > 0 ? kFileOverhead : 0) + RestOfCurrentFile(r);

    // Files released faster than one per 10 ms were there already.
    const u32 now = TimeGetMs();
    // 50 files released within 200 ms exceed the 20 allowed, so 30 go into the skew.
    const u32 dt = (now - t.lastTime) / 10;
    const u32 releasedNow = r.released - t.lastReleased;
    if (r.released >= t.lastReleased && releasedNow > dt)
        t.skew += releasedNow - dt;
    t.lastTime = now;
    t.lastReleased = r.released;

    i64 k = i64(r.released) - t.skew - t.baseline.released;
    if (k < 0)
        k = 0;
    const i64 d = (i64(r.requested) - r.released) + k;
    // Limits progress to the share of files released plus one, rounded: with 10 files to count and
    // 4 released, 5 * 4096 / 10 = 2048.
    const i64 cap = d <= 0 ? i64(DN_PROGRESS_FULL) : ((k + 1) * 4096 + d / 2) / d;

    i64 progress = t.progress;
    i64 consumed = i64(t.consumed);
    while (progress < 4095) {
        // Spreads unspent and expected bytes over the steps left to 4095, rounded up. With 1000
        // bytes here and 408500 to come, a step costs 409500 / 4095 = 100, so ten steps are paid
        // for.
        const i64 cost = (bytes - consumed - progress + estimate + 4094) / (4095 - progress);
        if (bytes - consumed < cost || progress >= cap)
            break;
        ++progress;
        consumed += cost;
    }
    t.progress = u32(progress);
    t.consumed = u64(consumed);
    return t.progress;
}

u64 DnTrackBytesLeft(const DnTrackStatus& r) {
    const i64 left = FilesLeft(r);
    return u64((left > 0 ? left * AverageFileSize(r) : 0) + RestOfCurrentFile(r));
}

u32 DnTrackRate(const DnTrackStatus& r) {
    Tracker& t = s_track;
    const u32 bytes = BytesSinceBaseline(r);
    const u32 now = TimeGetMs();
    if (bytes > t.ring[t.newest].bytes) {
        // The oldest slot is overwritten and becomes the newest, so a full ring spans seven
        // intervals.
        t.newest = t.oldest;
        t.oldest = (t.oldest + 1) % kRingSize;
        t.ring[t.newest] = Sample{bytes, now};
    }
    u64 count = 0, db = 0, dt = 0;
    for (u32 i = t.oldest; i != t.newest; i = (i + 1) % kRingSize) {
        const Sample& a = t.ring[i];
        const Sample& b = t.ring[(i + 1) % kRingSize];
        if (!a.bytes)
            continue;
        ++count;
        db += b.bytes - a.bytes;
        dt += b.time - a.time;
    }
    if (!count)
        return 0;
    // A stall stretches the last interval, so the rate falls while no data comes.
    const i64 quiet = Since(now, t.ring[t.newest].time);
    // Silence up to twice the average interval is free. For 70000 bytes in 7 intervals of 100 ms,
    // a 900 ms silence adds 700 ms and halves the rate from 100000 to 50000.
    const u64 limit = 2 * dt / count;
    if (quiet > 0 && u64(quiet) > limit)
        dt += u64(quiet) - limit;
    if (!dt)
        return 0;
    const u64 rate = (db * 1000 + dt / 2) / dt;
    return rate > 0xFFFFFFFFu ? 0xFFFFFFFFu : u32(rate);
}

DnTrackFigures DnTrackUpdate(u32 status, const DnTrackStatus& r) {
    ASSERT_MSG(status <= 4, "DnTrack: unknown status");
    DnTrackFigures f{};
    if (!s_source.downloadsEnabled()) {
        const bool unknown = s_track.bits & 1;
        f.progress = unknown ? 0 : DN_PROGRESS_FULL;
        f.percent = unknown ? 0 : 100;
        f.phase = DN_PHASE_DONE;
        f.filesLeft = unknown ? -1 : 0;
        f.key = f.percent;
        return f;
    }
    const u32 now = TimeGetMs();
    if (Since(now, s_track.commitClock) >= i32(DN_COMMIT_MS)) {
        s_source.commit();
        s_track.commitClock = now;
    }
    f.progress = DnTrackProgress(r);
    f.percent = f.progress * 100 / DN_PROGRESS_FULL;
    // Called whatever the status, so the ring keeps taking samples; the result is shown only for
    // status 2 and 3.
    const u32 rate = DnTrackRate(r);
    f.filesLeft = -1;
    if (status <= 1) {
        f.phase = DN_PHASE_CONNECTING;
    } else if (status <= 3) {
        f.bytes = DnTrackBytes(status, r);
        f.rate = rate;
        // Done needs full progress too: while the file count is unknown, equal counters still show
        // as connecting.
        if (r.filesDone < r.requested)
            f.phase = DN_PHASE_DOWNLOADING;
        else if (r.released < r.requested)
            f.phase = DN_PHASE_DECOMPRESSING;
        else
            f.phase = f.progress == DN_PROGRESS_FULL ? DN_PHASE_DONE : DN_PHASE_CONNECTING;
        if (!(s_track.bits & 1) && !r.pending)
            f.filesLeft = i32(r.requested - r.released);
    } else {
        f.phase = DN_PHASE_FAILED;
    }
    // The top seven bits equal the percentage: progress 2048 gives 50 << 25. The phase starts at
    // bit 22, and an unknown files count adds -1 modulo 2^32.
    f.key = u32((u64(f.progress) * 819200) & 0xFE000000u) + f.phase * 0x400000u + f.bytes + f.rate +
            u32(f.filesLeft);
    return f;
}

DnStatusLine DnTrackStatusLine(const DnTrackFigures& f) {
    DnStatusLine line{14, 0, {0, 0, 0}};
    switch (f.phase) {
    case DN_PHASE_DOWNLOADING: {
        const u32 kbPerSecond = u32((u64(f.rate) + 512) / 1024);
        // From 1024000 bytes on, the amount is split into units of that size and tenths: 2560000
        // gives 2 and 5.
        if (f.bytes < 1024000)
            line = DnStatusLine{18, 2, {f.bytes / 1024, kbPerSecond, 0}};
        else
            line = DnStatusLine{17, 3, {f.bytes / 1024000, (f.bytes / 102400) % 10, kbPerSecond}};
        break;
    }
    case DN_PHASE_DECOMPRESSING:
        line.row = 19;
        break;
    case DN_PHASE_DONE:
        line.row = 20;
        break;
    case DN_PHASE_FAILED:
        line.row = 21;
        break;
    default:
        break;
    }
    return line;
}

DnStatusLine DnTrackFilesLine(const DnTrackFigures& f) {
    if (f.filesLeft < 0)
        return DnStatusLine{0, 0, {0, 0, 0}};
    return DnStatusLine{f.filesLeft == 1 ? 22u : 23u, 1, {u32(f.filesLeft), 0, 0}};
}

// --- error window -----------------------------------------------------------

namespace {

constexpr u32 kErrorOk = 1;
void (*s_errorHook)(DnDlg*) = nullptr;

class DnErrorWindow : public DnDlg {
public:
    // Only sets the flag; the loop in DnErrorShow ends on it and destroys the window.
    void OnCommand(u32 id) override {
        if (id == kErrorOk)
            done = true;
    }
    bool done = false;
};

}  // namespace

void DnErrorSetPassHook(void (*hook)(DnDlg* window)) {
    s_errorHook = hook;
}

void DnErrorShow(const char16_t* message) {
    constexpr u32 kEdge = 0xFF7F9DB9;
    DnErrorWindow w;
    w.Create(DnTextRowUtf8(DN_ROW_PRODUCT).c_str(), 512, 360, 1);
    const std::u16string ok = DnTextRow(DN_ROW_OK);
    w.AddControls({
        new DnFilledBox(0, {0, 0, 512, 360}, DN_FACE),
        new DnFilledBox(0, {16, 16, 496, 300}, DN_WHITE),
        new DnFramedBox(0, {16, 16, 496, 300}, kEdge),
        new DnText(0, {32, 32, 480, 284}, DN_BLACK, DN_TEXT_LINES, message ? message : u""),
        new DnButton(kErrorOk, {218, 318, 294, 342}, DN_CTL_DEFAULT, DN_FACE, DN_BLACK, ok.c_str()),
    });
    // The hook runs before the pump, so an answer it gives ends the loop in the same pass without
    // the sleep. A pump result of 0 also ends it, and each way out reaches Destroy.
    while (!w.done && w.Exists()) {
        if (s_errorHook)
            s_errorHook(&w);
        if (!OsWindowPump(0))
            break;
        if (!w.done)
            PlatSleepMs(10);
    }
    w.Destroy();
}
