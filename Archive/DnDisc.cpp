/*
 * Installs from a set of discs by merging each disc's archive into the open data archive, one disc
 * after another. For every disc it reads a description file, asks for another disc until number
 * and chapter fit, opens the archive and merges it while a progress bar is kept up to date. The
 * window calls, the source of the data archive and the clock are file-wide settings, to be put in
 * place before DnDiscInstall runs. The chapter is marked as installed only after the last disc.
 */
#include "Archive/DnDisc.h"

#include <string>

#include "Archive/InInstall.h"
#include "Base/os/OsPath.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Profile.h"
#include "Base/rtl/Str.h"
#include "Base/rtl/Time.h"
#include "Platform/PlatThread.h"

namespace {

using U16 = std::u16string;

constexpr u32 kMaxDiscs = 99;
constexpr u32 kBarPeriodMs = 500;

void* NoWindow() {
    static int window;
    return &window;
}

// Without a window the prompt answers 0, which cancels the install. Any other answer would make
// the loops in DnDiscInstall try the same missing disc forever.
const DnDiscUi kStandIn = {
    NoWindow,
    [](void*, u32 disc) -> u32 {
        LogPrintfA(2, "Disc install: no window to ask for disc %u", disc);
        return 0;
    },
    [](void*, u64, u64, u64) {},
    [](void*, u32) -> u32 { return 1; },
    [](void*) {},
};

DnDiscUi s_ui = kStandIn;
ExeFileArchive* (*s_dataArchive)() = nullptr;
u32 (*s_clock)() = nullptr;

u32 Now() {
    return s_clock ? s_clock() : PlatMonotonicMs();
}

struct Description {
    u64 discBytes = 1;
    u64 totalBytes = 1;
    u32 disc = 1;
    u32 discs = 1;
    i32 chapter = 0;
};

// Decimal digits only; anything else keeps the default.
u64 ReadBytes(HProfile profile, u32 index) {
    const char16_t* text = ProfileGetString(profile, u"CDROM", u"Bytes", u"", index);
    u64 value = 0;
    u32 digits = 0;
    for (; text[digits]; ++digits) {
        const char16_t c = text[digits];
        // Nineteen digits always fit in 64 bits; a twentieth might not, so it makes the whole
        // value invalid, like a character that is no digit. Empty text and zero also give 1.
        if (c < u'0' || c > u'9' || digits >= 19)
            return 1;
        value = value * 10 + u64(c - u'0');
    }
    return digits && value ? value : 1;
}

bool ReadDescription(const U16& path, Description* out) {
    HProfile profile = ProfileCreate();
    if (!ProfileAddFile(profile, path.c_str())) {
        ProfileClose(profile);
        return false;
    }
    out->discBytes = ReadBytes(profile, 0);
    out->totalBytes = ReadBytes(profile, 1);
    const i32 disc = ProfileGetInt(profile, u"CDROM", u"Disc", 1, 0);
    const i32 discs = ProfileGetInt(profile, u"CDROM", u"Disc", 1, 1);
    // Compared while still signed, so a negative number becomes 1 and not a huge one; 150 becomes
    // 99.
    out->disc = disc < 1 ? 1 : disc > i32(kMaxDiscs) ? kMaxDiscs : u32(disc);
    out->discs = discs < 1 ? 1 : discs > i32(kMaxDiscs) ? kMaxDiscs : u32(discs);
    out->chapter = ProfileGetInt(profile, u"CDROM", u"Chapter", 0, 0);
    ProfileClose(profile);
    return true;
}

U16 Join(const U16& folder, const U16& name) {
    if (folder.empty() || folder.back() == u'/' || folder.back() == u'\\')
        return folder + name;
    return folder + u'/' + name;
}

struct Copy {
    void* window;
    u64 discBytes;
    u64 copiedBefore;
    u64 totalBytes;
    u32 lastBar;
};

u32 CopyProgress(void* context, u64 done, u64 total) {
    Copy* c = static_cast<Copy*>(context);
    const u32 now = Now();
    // The signed difference survives the clock's wrap: from 0xFFFFFF00 to 100 is 356 ms. Between
    // updates the answer is 1 without asking the window, so its own answer reaches the merge about
    // twice a second at most.
    if (i32(now - c->lastBar) < i32(kBarPeriodMs))
        return 1;
    c->lastBar = now;
    return s_ui.setPercent(c->window, DnDiscPercent(done, total, c->discBytes, c->copiedBefore,
                                                    c->totalBytes));
}

}  // namespace

void DnDiscSetUi(const DnDiscUi* ui) {
    s_ui = ui ? *ui : kStandIn;
}

void DnDiscSetDataArchive(ExeFileArchive* (*get)()) {
    s_dataArchive = get;
}

void DnDiscTestSetClock(u32 (*nowMs)()) {
    s_clock = nowMs;
}

u32 DnDiscPercent(u64 done, u64 total, u64 discBytes, u64 copiedBefore, u64 totalBytes) {
    // Exact fractions: 0.35 + 0.3 in doubles is just below 0.65, and the
    // bar is cut, not rounded.
    __extension__ typedef unsigned __int128 Wide;
    // With every input at most 2^56, the sum of products stays within 2^113, and times 100 still
    // fits in 128 bits.
    constexpr u64 kLimit = u64(1) << 56;
    auto clamp = [](u64 v) { return v < kLimit ? v : kLimit; };
    done = clamp(done);
    total = clamp(total);
    discBytes = clamp(discBytes);
    copiedBefore = clamp(copiedBefore);
    totalBytes = clamp(totalBytes);
    if (totalBytes == 0)
        return 0;
    // With nothing to copy, this disc adds nothing and only the earlier ones count.
    if (total == 0) {
        done = 0;
        total = 1;
    }
    if (done > total)
        done = total;
    // Puts this disc's share and the earlier discs over one denominator. With 50 of 100 done, 700
    // bytes on this disc, 300 before it and 1000 in all, it is 6500000 / 100000 = 65.
    const Wide num = (Wide(done) * discBytes + Wide(copiedBefore) * total) * 100;
    const Wide den = Wide(total) * totalBytes;
    const Wide percent = num / den;
    return percent >= 100 ? 100 : u32(percent);
}

// Returns 0 only when the user or the merge cancelled. Without a source path there is nothing to
// install, which counts as success.
u32 DnDiscInstall() {
    char16_t source[OS_MAX_PATH];
    InGetCdPath(source, OS_MAX_PATH);
    if (!source[0])
        return 1;
    ExeFileArchive* data = s_dataArchive ? s_dataArchive() : nullptr;
    if (!data)
        AssertFatal("the data archive is open", TL_FILE, __LINE__);
    const U16 ini = Join(source, u"../CDROM.ini");
    void* window = s_ui.create();
    bool cancelled = false;
    bool haveFirst = false;
    Description first;
    u64 copied = 0;
    for (u32 n = 1; n <= kMaxDiscs && !cancelled; ++n) {
        Description d;
        // The disc already in the drive is tried before anyone is asked. If disc 2 lies there at
        // the start, haveFirst is still false and the prompt asks for disc 1.
        for (;;) {
            if (ReadDescription(ini, &d)) {
                // The totals come from disc 1 itself: another disc put in
                // first must not decide which chapter is accepted.
                if (!haveFirst && n == 1 && d.disc == 1) {
                    first = d;
                    haveFirst = true;
                }
                if (d.disc == n && haveFirst && d.chapter == first.chapter)
                    break;
            }
            if (!s_ui.prompt(window, n)) {
                cancelled = true;
                break;
            }
        }
        if (cancelled)
            break;
        char16_t name[32];
        if (n == 1)
            StrPrintfW(name, 32, u"%s.dat", AppGetShortName());
        else
            StrPrintfW(name, 32, u"%s%u.dat", AppGetShortName(), n);
        const U16 path = Join(source, name);
        ExeFileArchive* disc = nullptr;
        for (;;) {
            u32 error = 0;
            disc = ExeFileArchiveOpen(path.c_str(), EXE_FILE_OPEN_READ, &error, nullptr);
            if (disc && disc == data) {  // the source names the data archive itself
                // The open handed out a reference of its own, which has to be given back before
                // the path is tried again.
                ExeFileArchiveRelease(disc);
                disc = nullptr;
            }
            if (disc)
                break;
            LogPrintfW(2, u"Disc install: cannot open '%s' [%u]", path.c_str(), error);
            if (!s_ui.prompt(window, n)) {
                cancelled = true;
                break;
            }
        }
        if (cancelled)
            break;
        // Values from the disc never make an impossible range.
        const u64 total = first.totalBytes < copied + d.discBytes ? copied + d.discBytes
                                                                  : first.totalBytes;
        s_ui.setRange(window, copied, d.discBytes, total);
        // Setting the last update one period back lets the first progress call draw at once.
        Copy copy{window, d.discBytes, copied, total, Now() - kBarPeriodMs};
        TArray<ArchiveEnumRecord> list;
        ExeFileEnumerate(disc, &list);
        ExeFileMerge(disc, data, &list, CopyProgress, &copy, &cancelled);
        // Released before the cancel test, so both ways out give the disc archive back.
        ExeFileArchiveRelease(disc);
        if (cancelled)
            break;
        // The count comes from disc 1 and is at most 99, so a complete install always ends here
        // and not by the loop running out.
        if (n >= first.discs) {
            InMarkChapterInstalled(first.chapter);
            break;
        }
        // Adds the size the disc declared, not the bytes merged, so the next range begins where
        // this one ended.
        copied += d.discBytes;
    }
    s_ui.destroy(window);
    return cancelled ? 0 : 1;
}
