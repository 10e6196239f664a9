#include "Archive/DnProgress.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "Archive/DnDlg.h"
#include "Base/rtl/Time.h"

namespace {

struct Fake {
    static inline u32 now = 0;
    static inline DnTrackStatus status{};
    static inline u32 enabled = 1;
    static inline int commits = 0, stores = 0;
    static inline int autoCommit = -1;
    static u32 Now() { return now; }
    static u64 FileTime() { return 0; }
    static u32 GetStatus(DnTrackStatus* out) {
        *out = status;
        return 2;
    }
};

const DnTrackSource kSource{
    [] { ++Fake::stores; },
    Fake::GetStatus,
    [] { return Fake::enabled; },
    [](u32 on) { Fake::autoCommit = int(on); },
    [] { ++Fake::commits; },
};

class DnTrack : public ::testing::Test {
protected:
    void SetUp() override {
        Fake::now = 1000;
        Fake::status = DnTrackStatus{};
        Fake::enabled = 1;
        Fake::commits = Fake::stores = 0;
        Fake::autoCommit = -1;
        TimeSetSources(Fake::Now, Fake::FileTime);
        DnTrackSetSource(&kSource);
    }
    void TearDown() override {
        DnTrackEnd();
        DnTrackSetSource(nullptr);
        TimeSetSources(nullptr, nullptr);
    }
    // A status after `bytes` more bytes and the given counts.
    static DnTrackStatus At(u32 bytes, u32 requested, u32 done, u32 released) {
        DnTrackStatus s = Fake::status;
        s.totalBytes += bytes;
        s.requested = requested;
        s.filesDone = done;
        s.released = released;
        return s;
    }
};

TEST_F(DnTrack, StartTakesTheBaselineAndEndRestoresCommits) {
    Fake::status = DnTrackStatus{0, 0, 5, 2, 5, 5, 123456, 0};
    DnTrackStart(1, 1);
    EXPECT_EQ(Fake::autoCommit, 0);
    EXPECT_EQ(Fake::stores, 1);
    EXPECT_EQ(DnTrackFlags(), 3u);
    // Bytes count from the baseline, and only while connected.
    DnTrackStatus s = Fake::status;
    s.totalBytes += 1000;
    EXPECT_EQ(DnTrackBytes(2, s), 1000u);
    EXPECT_EQ(DnTrackBytes(3, s), 1000u);
    EXPECT_EQ(DnTrackBytes(1, s), 0u);
    EXPECT_EQ(DnTrackBytes(4, s), 0u);
    // Files left stay unknown until a request clears bit 0.
    EXPECT_EQ(DnTrackUpdate(2, At(0, 9, 5, 5)).filesLeft, -1);
    DnTrackClearFilesUnknown();
    EXPECT_EQ(DnTrackUpdate(2, At(0, 9, 5, 5)).filesLeft, 4);
    DnTrackEnd();
    EXPECT_EQ(Fake::autoCommit, 1);
    EXPECT_EQ(DnTrackFlags(), 0u);
    EXPECT_DEATH(DnTrackUpdate(5, s), "");
}

TEST_F(DnTrack, RateFollowsTheSamplesAndFallsInAStall) {
    DnTrackStart(0, 0);
    const struct {
        u32 time, bytes;
    } samples[] = {{0, 1000}, {100, 2000}, {200, 3000}, {300, 4000}};
    u32 rate = 0;
    for (const auto& s : samples) {
        Fake::now = 1000 + s.time;
        rate = DnTrackRate(At(s.bytes, 10, 0, 0));
    }
    EXPECT_EQ(rate, 10000u);
    // Nothing new: within twice the mean interval the rate holds, beyond it falls.
    Fake::now = 1000 + 500;
    EXPECT_EQ(DnTrackRate(At(4000, 10, 0, 0)), 10000u);
    Fake::now = 1000 + 800;
    EXPECT_EQ(DnTrackRate(At(4000, 10, 0, 0)), (3000u * 1000 + 300) / 600);
    // Rates above 4 MB/s need 64-bit sums: 50 MB within a second.
    DnTrackStart(0, 0);
    for (u32 i = 0; i <= 10; ++i) {
        Fake::now = 5000 + i * 100;
        rate = DnTrackRate(At(1 + i * 5000000, 10, 0, 0));
    }
    EXPECT_EQ(rate, 50000000u);
}

TEST_F(DnTrack, ProgressNeverRunsAheadOfTheReleasedFiles) {
    DnTrackStart(0, 0);
    // 10 files requested, none released: however many bytes, at most
    // ((1 x 4096 + 5) / 10).
    u32 progress = 0;
    for (u32 step = 1; step <= 50; ++step) {
        Fake::now += 1000;
        progress = DnTrackProgress(At(step * 1000000, 10, 0, 0));
        EXPECT_LE(progress, 410u);
    }
    EXPECT_EQ(progress, 410u);
    // Everything released: full at once.
    EXPECT_EQ(DnTrackProgress(At(50000000, 10, 10, 10)), 4096u);
    EXPECT_EQ(DnTrackProgress(At(0, 10, 0, 0)), 4096u);
}

TEST_F(DnTrack, FilesPresentAtStartCountAsSkew) {
    DnTrackStart(0, 0);
    // 100 files; 90 were in the archive and are released within 5 ms.
    Fake::now += 5;
    const u32 early = DnTrackProgress(At(0, 100, 90, 90));
    EXPECT_LE(early, 410u);
    // The bar then moves with the bytes of the ten downloads, never beyond one
    // file past the released ones.
    DnTrackStatus s = At(0, 100, 90, 90);
    s.filesDoneWithoutDownload = 90;
    u32 last = early;
    for (u32 f = 1; f <= 9; ++f) {
        Fake::now += 2000;
        s.totalBytes += 20000;
        s.filesDone = s.released = 90 + f;
        const u32 p = DnTrackProgress(s);
        EXPECT_GE(p, last);
        EXPECT_LE(p, ((f + 1) * 4096 + 5) / 10) << f;
        last = p;
    }
    EXPECT_GT(last, 2000u);
}

TEST_F(DnTrack, ProgressStepsStayExactPastFourGigabytes) {
    // 40000 files of 200 KB: the estimate of what is still to come passes 2^32
    // long before the byte counter does, and the bar must still follow the bytes.
    Fake::status.totalBytes = 0xFFFF0000u;  // the counter wraps on the way
    DnTrackStart(0, 0);
    DnTrackStatus s = Fake::status;
    s.requested = 40000;
    u32 last = 0;
    for (u32 f = 0; f <= 20000; f += 4000) {
        Fake::now += 100000;
        s.filesDone = s.released = f;
        s.totalBytes = Fake::status.totalBytes + f * 200000;
        const u32 p = DnTrackProgress(s);
        EXPECT_GE(p, last);
        EXPECT_NEAR(p, u64(f) * 4096 / 40000, 4) << f;
        last = p;
    }
    s.filesDone = s.released = s.requested;
    EXPECT_EQ(DnTrackProgress(s), 4096u);
}

// Bytes still to come: the rest of the file being received and the files not
// yet received at the average size of those downloaded since the baseline
// (15360 until one is, blended with it until 32 are), in 64 bits.
TEST_F(DnTrack, BytesLeftFollowTheAverageDownloadedFile) {
    Fake::status = DnTrackStatus{0, 0, 7, 7, 7, 7, 5000, 0};
    DnTrackStart(0, 0);
    const struct {
        const char* name;
        DnTrackStatus record;  // counts and bytes on top of the baseline
        u64 left;
    } cases[] = {
        {"nothing downloaded yet", {0, 0, 0, 0, 0, 3, 0, 0}, 3 * 15360},
        {"one being received", {4000, 10000, 0, 0, 0, 3, 4000, 0}, 2 * 15360 + 6000},
        {"16 downloaded, blended", {0, 0, 16, 0, 16, 20, 16 * 35360, 0}, 4 * ((35360 + 15360) / 2)},
        {"40 downloaded", {0, 0, 40, 0, 40, 50, 40 * 100000, 0}, 10 * 100000},
        {"present files are no downloads", {0, 0, 10, 10, 10, 12, 0, 0}, 2 * 15360},
        {"all stored", {0, 0, 50, 0, 50, 50, 40 * 100000, 0}, 0},
        {"past 4 GB", {0, 0, 0, 0, 0, 0x10000000, 0, 0}, u64(0x10000000) * 15360},
    };
    for (const auto& c : cases) {
        DnTrackStatus r = c.record;
        r.filesDone += 7;
        r.filesDoneWithoutDownload += 7;
        r.released += 7;
        r.requested += 7;
        r.totalBytes += 5000;
        EXPECT_EQ(DnTrackBytesLeft(r), c.left) << c.name;
    }
}

TEST_F(DnTrack, FiguresByStatusAndTheArchiveCommitsEveryFiveSeconds) {
    DnTrackStart(0, 0);
    const struct {
        u32 status, requested, done, released, phase;
    } cases[] = {
        {0, 4, 0, 0, DN_PHASE_CONNECTING}, {1, 4, 0, 0, DN_PHASE_CONNECTING},
        {2, 4, 1, 1, DN_PHASE_DOWNLOADING}, {3, 4, 4, 2, DN_PHASE_DECOMPRESSING},
        {3, 4, 4, 4, DN_PHASE_DONE},       {4, 4, 1, 1, DN_PHASE_FAILED},
    };
    u32 lastKey = 0, lastPhase = ~0u;
    for (const auto& c : cases) {
        Fake::now += 100;
        const DnTrackFigures f = DnTrackUpdate(c.status, At(5000, c.requested, c.done, c.released));
        EXPECT_EQ(f.phase, c.phase) << c.status << " " << c.released;
        EXPECT_EQ(f.percent, f.progress * 100 / 4096);
        EXPECT_EQ(f.bytes, c.status == 2 || c.status == 3 ? 5000u : 0u);
        if (f.phase != lastPhase) {
            EXPECT_NE(f.key, lastKey);
        }
        lastKey = f.key;
        lastPhase = f.phase;
    }
    EXPECT_EQ(Fake::commits, 0);
    Fake::now += 5000;
    DnTrackUpdate(2, At(0, 4, 1, 1));
    Fake::now += 4999;
    DnTrackUpdate(2, At(0, 4, 1, 1));
    EXPECT_EQ(Fake::commits, 1);
    Fake::now += 1;
    DnTrackUpdate(2, At(0, 4, 1, 1));
    EXPECT_EQ(Fake::commits, 2);

    // Downloads disabled: done, at 100 % unless the files are not yet known.
    Fake::enabled = 0;
    DnTrackFigures f = DnTrackUpdate(2, At(0, 4, 1, 1));
    EXPECT_EQ(f.percent, 100u);
    EXPECT_EQ(f.progress, 4096u);
    EXPECT_EQ(f.phase, DN_PHASE_DONE);
    EXPECT_EQ(f.key, 100u);
    DnTrackStart(1, 0);
    f = DnTrackUpdate(2, At(0, 4, 1, 1));
    EXPECT_EQ(f.percent, 0u);
    EXPECT_EQ(f.phase, DN_PHASE_DONE);
}

TEST(DnTrackLines, StatusAndFilesLinesOfTheSplashWindow) {
    const struct {
        u32 phase, bytes, rate;
        i32 filesLeft;
        DnStatusLine status, files;
    } cases[] = {
        {DN_PHASE_DOWNLOADING, 1536000, 40960, 2, {17, 3, {1, 5, 40}}, {23, 1, {2}}},
        {DN_PHASE_DOWNLOADING, 1023999, 511, 1, {18, 2, {999, 0}}, {22, 1, {1}}},
        {DN_PHASE_DOWNLOADING, 1024000, 512, 0, {17, 3, {1, 0, 1}}, {23, 1, {0}}},
        {DN_PHASE_CONNECTING, 0, 0, -1, {14, 0, {}}, {0, 0, {}}},
        {DN_PHASE_DECOMPRESSING, 9, 9, 3, {19, 0, {}}, {23, 1, {3}}},
        {DN_PHASE_DONE, 9, 9, 0, {20, 0, {}}, {23, 1, {0}}},
        {DN_PHASE_FAILED, 9, 9, -1, {21, 0, {}}, {0, 0, {}}},
    };
    for (const auto& c : cases) {
        DnTrackFigures f{};
        f.phase = c.phase;
        f.bytes = c.bytes;
        f.rate = c.rate;
        f.filesLeft = c.filesLeft;
        for (const auto& [got, want] : {std::pair{DnTrackStatusLine(f), c.status},
                                        std::pair{DnTrackFilesLine(f), c.files}}) {
            EXPECT_EQ(got.row, want.row) << c.bytes;
            ASSERT_EQ(got.count, want.count) << c.bytes;
            for (u32 i = 0; i < got.count; ++i)
                EXPECT_EQ(got.values[i], want.values[i]) << c.bytes << " value " << i;
        }
    }
}

// The error window runs until OK is clicked, or until the window is gone.
int s_errorPasses = 0;

TEST(DnError, RunsUntilOkOrTheWindowGoes) {
    DnSetTextRows([](u32 row) -> const char* { return row == 13 ? "OK" : "Korvanthel"; });
    s_errorPasses = 0;
    DnErrorSetPassHook([](DnDlg* w) {
        if (++s_errorPasses == 1) {
            DnCtl* ok = w->FindById(1);
            ASSERT_NE(ok, nullptr);
            EXPECT_EQ(std::u16string(ok->Text()), u"OK");
            const intptr_t at = ((ok->top + 5) << 16) | (ok->left + 5);
            PlatPostMessage(OsWindowHandle(w), 0x201, 1, at);
            PlatPostMessage(OsWindowHandle(w), 0x202, 0, at);
        } else if (s_errorPasses > 500) {
            PlatPostMessage(OsWindowHandle(w), PLAT_WM_CLOSE, 0, 0);
        }
    });
    DnErrorShow(u"Unable To Connect\n\nCheck the connection.");
    EXPECT_GE(s_errorPasses, 2);
    EXPECT_LT(s_errorPasses, 100);

    s_errorPasses = 0;
    DnErrorSetPassHook([](DnDlg* w) {
        ++s_errorPasses;
        PlatPostMessage(OsWindowHandle(w), PLAT_WM_CLOSE, 0, 0);
    });
    DnErrorShow(u"gone");
    EXPECT_LT(s_errorPasses, 5);
    DnErrorSetPassHook(nullptr);
    DnSetTextRows(nullptr);
    EXPECT_EQ(OsWindowPump(0), 0u);
}

}  // namespace
