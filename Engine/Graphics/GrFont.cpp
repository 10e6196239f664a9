/*
 * Holds bitmap fonts in a linked list, finds the glyph data for a character and measures text in
 * pixels. A lookup picks the range covering the character and reads its file on first need; that
 * marks the font's metrics dirty, and they must be recomputed before a glyph profile is read. Live
 * fonts share one pool of texture sheets, which is deleted with the last font. The frame check
 * stamps the time, and idle ranges are dropped by comparing their last use with that stamp.
 */
#include "Engine/Graphics/GrFont.h"

#include <algorithm>

#include "Base/os/File.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/Time.h"
#include "Engine/Graphics/FntBuiltin.h"
#include "Engine/Graphics/FntColor.h"
#include "Engine/Graphics/GrDev.h"
#include "Engine/Graphics/GrModel.h"
#include "Engine/Graphics/GrTexSheet.h"

namespace {

constexpr u32 KEY_FONT = HandleKey("grfo");
constexpr u32 KEY_MODEL = HandleKey("grmd");

// Process-wide font state.
GrFont* s_fonts = nullptr;
u32 s_live = 0;
u32 s_stamp = 0;
u32 s_builds = 0;
u32 s_pressure = 0;
u32 s_busy = 0;
bool s_stamped = false;

// One reference per live font: Init takes it and the font's destructor gives it back.
struct SheetPool {
    u32 refs = 0;
    std::vector<GrTextureSheet*> sheets;
};
SheetPool* s_pool = nullptr;

void PoolAddRef() {
    if (!s_pool) {
        s_pool = new SheetPool;
        s_pool->sheets.reserve(64);
    }
    ++s_pool->refs;
}

void PoolRelease() {
    ASSERT(s_pool && s_pool->refs);
    if (--s_pool->refs)
        return;
    for (GrTextureSheet* s : s_pool->sheets)
        GrTextureSheetDelete(s);
    delete s_pool;
    s_pool = nullptr;
}

// Leaves the state alone, so the caller has to set one that fits a range without data.
void ResetRange(GrFontRange* r) {
    r->data.clear();
    r->data.shrink_to_fit();
    FntHashClear(&r->table);
}

// Indexes the streams of r->data from code first. False when a stream runs
// past the data or the streams outnumber the range's codes; the range is
// left empty then.
bool IndexStreams(GrFontRange* r, u32 rangeIndex, bool resident) {
    const u8* data = r->data.data();
    const u32 size = u32(r->data.size());
    // Streams lie back to back and carry no code: the first belongs to r->first, the next to
    // r->first + 1. A resident range gets its end from their number, so 95 streams starting at 32
    // give an end of 127.
    u32 code = r->first;
    for (u32 off = 0; off < size; ++code) {
        FntGlyphInfo info{};
        u32 len = FntGlyphStreamLength(&info, data, size, off, rangeIndex);
        if (len == 0 || code > 0xFFFF || (!resident && code >= r->end)) {
            ResetRange(r);
            return false;
        }
        FntHashInsert(&r->table, code, info);
        off += len;
    }
    if (resident)
        r->end = code;
    return true;
}

// A failed range returns at once, so its file is not tried again. Success marks the metrics dirty
// because the new glyphs have no profiles until GrFontComputeMetrics has run.
void RangeLoad(GrFont* font, GrFontRange* r) {
    if (r->state == GR_RANGE_FAILED)
        return;
    HFile f = FileOpen(r->name.c_str(), FILE_READ, nullptr);
    bool ok = false;
    if (f) {
        u32 size = 0;
        const void* content = FileLock(f, &size);
        const u8* bytes = static_cast<const u8*>(content);
        r->data.assign(bytes, bytes + size);
        FileUnlock(f, content);
        HandleClose(f);
        FntHashClear(&r->table);
        ok = IndexStreams(r, u32(r - font->ranges.data()), false);
    }
    if (!ok) {
        LogPrintfA(2, "Failed to load font range 0x%x - 0x%x", r->first, r->end);
        r->state = GR_RANGE_FAILED;
        return;
    }
    r->state = GR_RANGE_LOADED;
    font->metricsDirty = 1;
}

bool Covers(const GrFontRange* r, u32 c) {
    return r && r->first <= c && c < r->end;
}

bool IsLetter(u32 c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0xC0 && c <= 0x17F);
}

GrFont* Lookup(HGrFont h) {
    auto* f = static_cast<GrFont*>(HandleLookup(h, KEY_FONT));
    ASSERT(f != nullptr);
    return f;
}

void Link(GrFont* f) {
    f->next = s_fonts;
    if (s_fonts)
        s_fonts->prev = f;
    s_fonts = f;
}

void Unlink(GrFont* f) {
    if (f->prev)
        f->prev->next = f->next;
    else if (s_fonts == f)
        s_fonts = f->next;
    if (f->next)
        f->next->prev = f->prev;
    f->prev = f->next = nullptr;
}

// The height limits matter later: measuring divides by the cell height, and a band buffer has at
// most 256 rows. The link, pool reference and live count taken here are undone in the destructor.
GrFont* Init(const GrFontStyle& style, GrFontSize cell) {
    ASSERT_MSG(cell.height >= 1 && cell.height <= GR_FONT_MAX_CELL_HEIGHT,
               "font cell height must be 1..256");
    auto* f = new GrFont;
    f->style = style;
    f->cellWidth = cell.width;
    f->cellHeight = cell.height;
    f->ranges.reserve(4);
    Link(f);
    PoolAddRef();
    ++s_live;
    return f;
}

HGrFont Wrap(GrFont* f) {
    ASSERT_MSG(PropIsInteractive(), "PropIsInteractive()");
    return HandleCreate(f, "HGrFont", KEY_FONT, nullptr, nullptr);
}

GrFontStyle DefaultStyle() {
    GrFontStyle s{};
    s.flags = GR_FONT_SPACING_AUTO | GR_FONT_SPACE_AUTO;
    s.a0 = 0;
    s.a1 = s.b0 = s.b1 = 255;
    return s;
}

// Ranges are referenced by pointer (most recently used); adding one may
// move the array, so both pointers start over.
GrFontRange* AppendRange(GrFont* f) {
    f->ranges.emplace_back();
    f->mru = f->second = nullptr;
    return &f->ranges.back();
}

}  // namespace

GrFont::~GrFont() {
    FntColorCacheAge(1);
    PoolRelease();
    Unlink(this);
    ranges.clear();
    --s_live;
}

HGrFont GrFontCreate(u32 autoLevels, GrFontSize cell) {
    GrFontStyle s = DefaultStyle();
    if (autoLevels) {
        s.flags = 0xFFFFFFFF;
        s.a0 = s.a1 = s.b0 = s.b1 = 0;
    }
    return Wrap(Init(s, cell));
}

HGrFont GrFontCreateBuiltin() {
    GrFont* f = Init(DefaultStyle(), {FNT_BUILTIN_CELL_WIDTH, FNT_BUILTIN_CELL_HEIGHT});
    GrFontRangeAddResident(f, FNT_BUILTIN_FIRST, FntBuiltinFont, FntBuiltinFontSize);
    return Wrap(f);
}

GrFont* GrFontFromHandle(HGrFont font) {
    return Lookup(font);
}

// Records the range without opening the file. Ranges are expected not to overlap: the two
// remembered ones are tried before the list, so which of two overlapping ranges answers would
// depend on earlier lookups.
void GrFontAddRange(HGrFont font, u32 first, u32 end, const char16_t* fileName) {
    GrFont* f = Lookup(font);
    ASSERT(fileName && first >= 1 && first < end && end <= 0x10000);
    GrFontRange* r = AppendRange(f);
    r->state = GR_RANGE_NOT_LOADED;
    r->name = fileName;
    r->first = first;
    r->end = end;
    r->lastUse = s_stamp;
    FntHashSetSize(&r->table, end - first + 1);
}

void GrFontRangeAddResident(GrFont* font, u32 first, const u8* bytes, u32 size) {
    ASSERT(first >= 1 && first <= 0xFFFF && (bytes || size == 0));
    GrFontRange* r = AppendRange(font);
    r->state = GR_RANGE_RESIDENT;
    r->first = first;
    r->lastUse = s_stamp;
    r->data.assign(bytes, bytes + size);
    ASSERT_MSG(IndexStreams(r, u32(font->ranges.size() - 1), true), "bad resident glyph data");
    font->metricsDirty = 1;
}

GrFontSize GrFontGetCellSize(HGrFont font) {
    GrFont* f = Lookup(font);
    return {f->cellWidth, f->cellHeight};
}

// False means the character is laid out as a space: code 32 itself, a code outside the ranges, or
// one whose range failed to load or lacks it. The pointers in out lead into the range and its
// table, so adding a range or purging idle ones can invalidate them. The lookup may leave the
// metrics dirty.
bool GrFontFindGlyph(GrFont* f, u32 c, GrFontGlyph* out) {
    if (c == 32)
        return false;
    GrFontRange* r = nullptr;
    if (Covers(f->mru, c)) {
        r = f->mru;
    } else if (Covers(f->second, c)) {
        std::swap(f->mru, f->second);
        r = f->mru;
    } else {
        for (GrFontRange& x : f->ranges) {
            if (Covers(&x, c)) {
                r = &x;
                break;
            }
        }
        if (!r)
            return false;
        f->second = f->mru;
        f->mru = r;
    }
    if (r->state != GR_RANGE_LOADED && r->state != GR_RANGE_RESIDENT)
        RangeLoad(f, r);
    r->lastUse = s_stamp;
    FntGlyphEntry* e = FntHashFind(&r->table, c);
    if (!e)
        return false;
    out->info = &e->info;
    out->range = r;
    return true;
}

// Works in two passes. The first derives the automatic levels from histograms of the loaded
// ranges; the second remakes the glyph profiles of all ranges, since one newly loaded range can
// move the threshold for the glyphs of the others.
void GrFontComputeMetrics(GrFont* f) {
    ASSERT(f->metricsDirty);
    f->metricsDirty = 0;
    GrFontStyle& s = f->style;
    if (s.flags & 0xF) {
        // Automatic levels start at the far end: merging the ranges below can lower b0 and can
        // raise a1 and b1.
        if (s.flags & GR_FONT_B0_AUTO)
            s.b0 = 255;
        if (s.flags & GR_FONT_A1_AUTO)
            s.a1 = 0;
        if (s.flags & GR_FONT_B1_AUTO)
            s.b1 = 0;
        for (GrFontRange& r : f->ranges) {
            // A range without glyph data (not loaded yet, idle or failed)
            // has no percentiles: counting it would pin B0 and A1 to 1.
            if (r.data.empty())
                continue;
            FntHist hist;
            FntHistBuild(&hist, r.data.data(), r.data.data() + r.data.size());
            if (s.flags & GR_FONT_B0_AUTO) {
                u32 from = FntHistPercentile(&hist, 1, 254, 50);
                s.b0 = u8(std::min<u32>(s.b0, FntHistPeak(&hist, from, 254)));
            }
            // The neighbours of b0 split the histogram: with b0 at 200, a1 is sought in 1 to 199
            // and b1 in 201 to 255.
            u32 lo = s.b0 > 1 ? s.b0 - 1u : s.b0;
            u32 hi = s.b0 < 255 ? s.b0 + 1u : s.b0;
            if (s.flags & GR_FONT_A0_ZERO)
                s.a0 = 0;
            if (s.flags & GR_FONT_A1_AUTO)
                s.a1 = u8(std::max<u32>(s.a1, FntHistPercentile(&hist, 1, lo, 90)));
            if (s.flags & GR_FONT_B1_AUTO)
                s.b1 = u8(std::max<u32>(s.b1, FntHistPercentile(&hist, hi, 255, 95)));
        }
    }
    s.threshold = u8((u32(s.a0) + s.a1) / 2);
    s.a1 = std::max(s.a0, s.a1);
    s.b1 = std::max(s.b0, s.b1);
    for (GrFontRange& r : f->ranges) {
        FntGlyphEntry* e = nullptr;
        u32 code = 0;
        while ((e = FntHashNext(&r.table, e, &code)) != nullptr)
            FntGlyphMakeProfile(&e->info, r.data.data(), u32(r.data.size()), f->cellHeight,
                                s.threshold, IsLetter(code));
    }
    // Spacing and space width both round up: a cell height of 32 gives (32 + 23) / 24 = 2 and (32
    // + 3) / 4 = 8, a height of 12 gives 1 and 3.
    if (s.flags & GR_FONT_SPACING_AUTO)
        s.spacing = (f->cellHeight + 23) / 24;
    if (s.flags & GR_FONT_SPACE_AUTO)
        s.spaceAdvance = (f->cellHeight + 3) / 4;
}

// Moves a pen along the text until a character would pass limit, then returns the width before it.
// GrFontRenderBand makes the same pen moves; the two must stay in step, or the drawn text no
// longer fits the measured width. count includes mnemonic markers, so it is an offset into the
// text.
GrFontSize GrFontMeasure(GrFont* f, const char16_t* first, const char16_t* last, u32 limit,
                         u32 flags, u32* count) {
    if (f->metricsDirty)
        GrFontComputeMetrics(f);
    const u32 s = f->style.spacing + ((flags & GR_TEXT_BOLD) ? 1 : 0);
    const u32 e = (flags & GR_TEXT_BOLD) ? 1 : 0;
    u32 n = 0;
    FntPen pen;
    FntPenClear(&pen);
    u32 prevProfiled = 1;
    u32 w = 0;
    bool mark = false;
    for (const char16_t* p = first; p != last && *p; ++p) {
        // The underscore marks the next character and takes no room. A second one in a row is laid
        // out as a glyph, so "__" shows one underscore.
        if ((flags & GR_TEXT_MNEMONIC) && *p == u'_' && !mark) {
            mark = true;
            ++n;
            continue;
        }
        mark = false;
        const u32 before = w;
        GrFontGlyph g;
        const bool found = GrFontFindGlyph(f, *p, &g);
        // The lookup may just have loaded a range whose glyphs have no profiles yet; this fills
        // them in before the profile is read.
        if (f->metricsDirty)
            GrFontComputeMetrics(f);
        u32 profiled = 1;
        if (found) {
            const FntGlyphProfile& pr = g.info->profile;
            profiled = pr.profiled;
            FntPenPlace(&pen, pr, (profiled && !prevProfiled) ? s : 0, prevProfiled);
            w = FntPenCommit(&pen, pr, profiled ? s : e);
        } else {
            w = FntPenAdvanceBox(&pen, f->style.spaceAdvance) + f->style.spaceAdvance;
        }
        if (w > limit) {
            w = before;
            break;
        }
        ++n;
        prevProfiled = profiled;
    }
    if (count)
        *count = n;
    return {w, f->cellHeight};
}

void GrFontMeasureText(HGrFont font, const char16_t* text, u32 length, float maxWidth,
                       float height, u32 flags, u32* count, float* width) {
    GrFont* f = Lookup(font);
    ASSERT(text != nullptr);
    ASSERT(height > 0);
    ASSERT(count || width);
    // Converts to cell pixels, rounding to nearest: cell height 32, height 0.5 and maxWidth 2 give
    // (64 + 0.25) / 0.5 = 128.5, cut to 128.
    const float raw = (float(f->cellHeight) * maxWidth + height * 0.5f) / height;
    // A negative width fits nothing; beyond 32 bits there is no limit.
    u32 limit = 0;
    if (raw >= 4294967296.0f)
        limit = 0xFFFFFFFF;
    else if (raw >= 1.0f)
        limit = u32(raw);
    u32 n = 0;
    GrFontSize r = GrFontMeasure(f, text, text + length, limit, flags, &n);
    if (count)
        *count = n;
    if (width)
        *width = height * float(r.width) / float(f->cellHeight);
}

HGrModel GrFontBuildModel(HGrFont font, const char16_t* text, u32 length, float height,
                          const GrFontPos& position, const GrFontClip& clip, u32 colour,
                          u32 flags) {
    GrFont* f = Lookup(font);
    ASSERT(text != nullptr);
    ASSERT(height > 0);
    ++s_builds;
    GrModel* m = GrFontBuildText(f, text, text + length, height, position, clip, colour, flags);
    ASSERT_MSG(PropIsInteractive(), "PropIsInteractive()");
    HGrModel h = HandleCreate(m, "HGrModel", KEY_MODEL, nullptr, nullptr);
    m->Release();
    return h;
}

// Builds up pressure while many text models are made. The first frame with over 50 builds counts
// as zero, so a single burst is forgiven; later ones count in full and each check takes one off.
// At 60 builds a frame the pressure runs 0, 59, 118 and so on, and is reset in the fifteenth
// frame, when it reaches 827. A gap of more than 100 ms between checks also resets it.
void GrFontFrameCheck() {
    u32 n = s_builds;
    if (n > 50) {
        if (s_busy++ == 0)
            n = 0;
    } else if (s_busy) {
        --s_busy;
    }
    s_pressure += n;
    s_builds = 0;
    // The signed difference below stays right when the 32-bit millisecond count wraps, and
    // s_stamped keeps the first check from being compared with a stamp of 0.
    const u32 t = TimeGetMs();
    if (s_pressure >= 800) {
        // "Extremely frequent calls" would go to the debug trace with the
        // sheet count; that trace does nothing in this build.
        s_pressure = 0;
    } else if (s_stamped && i32(t - s_stamp) > 100) {
        s_pressure = 0;
    } else if (s_pressure) {
        --s_pressure;
    }
    s_stamp = t;
    s_stamped = true;
}

// Drops file ranges unused for over five minutes, measured to the last frame check. Resident
// ranges have no file to come back from and are passed over. The unloaded state, unlike the failed
// one, lets GrFontFindGlyph read the file again.
void GrFontPurgeIdle() {
    for (GrFont* f = s_fonts; f; f = f->next) {
        for (GrFontRange& r : f->ranges) {
            if (r.state == GR_RANGE_LOADED && s_stamp - r.lastUse > GR_FONT_IDLE_MS) {
                ResetRange(&r);
                r.state = GR_RANGE_UNLOADED;
            }
        }
    }
}

void GrFontInstallDeviceHooks() {
    GrDeviceGetHooks()->fontFrameCheck = &GrFontFrameCheck;
}

// Offers the page to each sheet in order; a new sheet when none has room.
CIGrTextureRef* GrFontSheetAlloc(ImgLevelTable* page, const ImgSize& pageSize,
                                 const ImgSize& size, ImgRect* rect) {
    ASSERT(s_pool != nullptr);
    for (GrTextureSheet* s : s_pool->sheets) {
        if (CIGrTextureRef* r =
                GrTextureSheetAllocBlt(s, size, page, IMG_FMT_ARGB4444, pageSize, 1, rect))
            return r;
    }
    GrTextureSheet* s = GrTextureSheetNew({GR_FONT_SHEET_SIDE, GR_FONT_SHEET_SIDE},
                                          IMG_FMT_ARGB4444, GR_FONT_SHEET_FLAGS);
    s_pool->sheets.push_back(s);
    // Text pages are at most 256 by 256, the size of a sheet, so a new sheet is expected to have
    // room.
    CIGrTextureRef* r = GrTextureSheetAllocBlt(s, size, page, IMG_FMT_ARGB4444, pageSize, 1, rect);
    ASSERT(r != nullptr);
    return r;
}

GrFontFrameState GrFontGetFrameState() {
    return {s_builds, s_pressure, s_busy, s_stamp};
}

u32 GrFontSheetCount() {
    return s_pool ? u32(s_pool->sheets.size()) : 0;
}

GrTextureSheet* GrFontSheet(u32 i) {
    ASSERT(s_pool && i < s_pool->sheets.size());
    return s_pool->sheets[i];
}

u32 GrFontLiveCount() {
    return s_live;
}

void GrFontTestReset() {
    s_stamp = s_builds = s_pressure = s_busy = 0;
    s_stamped = false;
}
