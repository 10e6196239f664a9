// The font table (sets by language, size steps, entries by font id), the
// font cache, and the text styles.
#include "Base/rtl/Str.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrText.h"

namespace {

// Finds the font for an id under the current language and size step, and keeps the text styles
// that refer to font ids. FrFontRegister fills a table indexed by set, step and id, with face
// names and ranges in two shared arrays. FrFontGet builds a font on first request and caches it by
// id alone, so the cache holds for one selection only: a change of set or step must flush it, and
// then lays the frames out again. Styles live in a table of their own with a separate shutdown.
struct FontEntry {
    u32 flags = 0;
    u32 metric1 = 0, metric2 = 0;  // metric 2 = 0: not defined
    u32 faceCount = 0;
    u32 firstFace = 0, firstRange = 0;
};
using EntryArray = TArray<FontEntry>;

// One slot per font id; a null font means not built yet. Each slot owns its handle, even where
// several ids share a font.
struct CachedFont {
    HGrFont font = nullptr;
    u32 flags = 0;
    float height = 0;  // pixels
};

TArray<TArray<EntryArray>> s_sets;
// Names back to back, each ended by a zero; FontEntry::firstFace is the index of an entry's first
// character.
TArray<char16_t> s_faceNames;
TArray<FrFontRange> s_ranges;
TArray<CachedFont> s_cache;
u32 s_set = 0;
i32 s_step = 0;
void (*s_titleHook)() = nullptr;

TArray<FrTextStyle> s_styles;
constexpr FrTextStyle kDefaultStyle{0, 0, 0xFFFFFFFFu, nullptr};

// Falls back instead of failing: an unknown or empty set becomes set 0, and the step is clamped.
// With 3 steps, step 5 picks 2 and step -2 picks 0. Null means nothing is registered to choose
// from.
const EntryArray* Selection() {
    if (s_sets.Count() == 0)
        return nullptr;
    u32 set = s_set < s_sets.Count() && s_sets[s_set].Count() ? s_set : 0;
    TArray<EntryArray>& steps = s_sets[set];
    if (steps.Count() == 0)
        return nullptr;
    i32 step = s_step < 0 ? 0 : s_step;
    if (u32(step) >= steps.Count())
        step = i32(steps.Count() - 1);
    return &steps[u32(step)];
}

void CacheGrow(u32 count) {
    while (s_cache.Count() < count)
        s_cache.Push(CachedFont{});
}

// Slot 0 holds the default font and the other ids take handles on it. The cache must already reach
// id.
void CacheBuiltIn(u32 id) {
    if (!s_cache[0].font)
        s_cache[0] = CachedFont{FrGr().fontCreateDefault(), 0, 14.0f};
    if (id != 0)
        s_cache[id] = CachedFont{HandleDup(s_cache[0].font), 0, 14.0f};
}

void CacheEntry(const EntryArray& entries, u32 id) {
    // Starts at the id or the last entry and walks down past undefined ones: with 5 entries, id 9
    // starts at 4, and if 4 and 3 are undefined it uses 2. Signed, so the walk can end at -1.
    i32 k = i32(id < entries.Count() ? id : entries.Count() - 1);
    while (k >= 0 && entries[u32(k)].metric2 == 0)
        --k;
    ASSERT_MSG(k >= 0, "no usable font at or below the id");
    const FontEntry& e = entries[u32(k)];
    // k is at most id, so the slot exists, and the reference holds because nothing below grows the
    // cache.
    CachedFont& c = s_cache[u32(k)];
    if (!c.font) {
        if (e.faceCount) {
            FrGrMetrics m{float(e.metric1), float(e.metric2)};
            c.font = FrGr().fontCreate(0, &m);
            const char16_t* name = s_faceNames.Ptr() + e.firstFace;
            for (u32 i = 0; i < e.faceCount; ++i) {
                const FrFontRange& r = s_ranges[e.firstRange + i];
                // An empty name adds no face, but the pointer still steps over its zero to stay in
                // line with the ranges.
                if (*name)
                    FrGr().fontAddFace(c.font, char16_t(r.first), char16_t(r.last), name);
                name += StrLenW(name) + 1;
            }
            // The height comes from the font as made, not from the registered metric.
            FrGrMetrics got{};
            FrGr().fontGetMetrics(&got, c.font);
            c.height = got.lineHeight;
        } else {
            c.font = FrGr().fontCreateDefault();
            c.height = float(e.metric2);
        }
        c.flags = e.flags;
    }
    if (u32(k) != id)
        s_cache[id] = CachedFont{HandleDup(c.font), c.flags, c.height};
}

void Relayout() {
    FrScreenReapply();
    if (FrFrameRecord* root = FrRootRecordOrNull())
        FrRectResetLayout(root);
}

#define Rec(frame) FR_API_REC(frame)

}  // namespace

void FrFontRegister(u32 set, u32 step, u32 id, u32 effectFlags, u32 metric1, u32 metric2,
                    u32 faceCount, const char16_t* const* faces, const FrFontRange* ranges) {
    ASSERT_MSG(metric2 != 0, "font line height 0");
    ASSERT_MSG(!faceCount || (faces && ranges), "font faces without names or ranges");
    ASSERT(set < 0x10000 && step < 0x10000 && id < 0x10000);
    while (s_sets.Count() <= set)
        s_sets.Add();
    TArray<EntryArray>& steps = s_sets[set];
    while (steps.Count() <= step)
        steps.Add();
    EntryArray& entries = steps[step];
    // Gaps are filled with entries of metric2 0, which CacheEntry passes over.
    while (entries.Count() <= id)
        entries.Push(FontEntry{});
    FontEntry& e = entries[id];
    ASSERT_MSG(e.faceCount == 0, "font entry already has faces");
    // The two counts are read before the loop appends, so they index this entry's first name
    // character and first range.
    e = FontEntry{effectFlags, metric1, metric2, faceCount, s_faceNames.Count(), s_ranges.Count()};
    for (u32 i = 0; i < faceCount; ++i) {
        if (const char16_t* name = faces[i])
            for (; *name; ++name)
                s_faceNames.Push(*name);
        s_faceNames.Push(u'\0');
        s_ranges.Push(ranges[i]);
    }
}

// Each output may be null. The caller gets its own font handle to close; the height is scaled from
// pixels by FrGetPixelSize.
void FrFontGet(u32 id, HGrFont* font, float* lineHeight, u32* effectFlags) {
    ASSERT(id < 0x10000);
    CacheGrow(id + 1);
    if (!s_cache[id].font) {
        const EntryArray* entries = Selection();
        if (!entries || entries->Count() == 0)
            CacheBuiltIn(id);
        else
            CacheEntry(*entries, id);
    }
    const CachedFont& c = s_cache[id];
    if (font)
        *font = HandleDup(c.font);
    if (lineHeight)
        *lineHeight = c.height * FrGetPixelSize();
    if (effectFlags)
        *effectFlags = c.flags;
}

// Handles given out by FrFontGet are duplicates and stay with their holders.
void FrFontCacheFlush() {
    for (CachedFont& c : s_cache)
        HandleCloseSafe(c.font);
    s_cache.Free();
}

void FrFontShutdown() {
    FrFontCacheFlush();
    s_sets.Free();
    s_faceNames.Free();
    s_ranges.Free();
    s_set = 0;
    s_step = 0;
}

void FrFontSetTitleHook(void (*relayTitles)()) {
    s_titleHook = relayTitles;
}

// Bit 0 of flags leaves fonts and layout alone, and bit 1 is passed on in the message. Fonts
// change before the hook and the broadcast, so receivers measure with the new ones. The record is
// on the stack, so a handler must not keep the pointer.
void FrSetLanguage(u32 language, u32 flags) {
    if (!(flags & 1)) {
        s_set = language;
        FrFontCacheFlush();
        Relayout();
    }
    if (s_titleHook)
        s_titleHook();
    FrLanguageRecord record{language, (flags >> 1) & 1};
    FrMsgBroadcastInternal(FR_MSG_LANGUAGE, reinterpret_cast<FrParam>(&record), 0);
}

void FrSetFontSizeStep(i32 step) {
    // Kept as given; Selection clamps it on each use.
    s_step = step;
    FrFontCacheFlush();
    Relayout();
}

i32 FrGetFontSizeStep() {
    return s_step;
}

u32 FrIsFontSizeAuto() {
    return 0;
}

float FrGetFontScale() {
    ASSERT_MSG(s_step >= -9, "font size step below -9");
    // Steps below 0 use the fonts of step 0 and take a tenth off each: -3 gives 0.7, and -9 gives
    // 0.1, the last value above zero.
    if (s_step < 0)
        return 1.0f + float(s_step) * 0.1f;
    const EntryArray* cur = Selection();
    if (!cur || s_sets[0].Count() == 0)
        return 1.0f;
    const EntryArray& base = s_sets[0][0];
    if (&base == cur || base.Count() == 0 || base[0].metric2 == 0)
        return 1.0f;
    // A current set without a first entry would give a scale of 0.
    if (cur->Count() == 0 || (*cur)[0].metric2 == 0)
        return 1.0f;
    // Compares first entries with set 0, step 0: heights 15 and 12 give 1.25.
    return float((*cur)[0].metric2) / float(base[0].metric2);
}

// ---------------------------------------------------------------- styles

void FrTextStyleDefine(u32 index, u32 font, u32 flags, u32 colour, const char16_t* name) {
    ASSERT_MSG(colour >> 24, "text style colour with alpha 0");
    ASSERT(index < 0x10000);
    if (s_styles.Chunk() == 0)
        s_styles.SetChunk(16);
    // Skipped indices get the default style, whose null name FrTextStyleFind passes over.
    while (s_styles.Count() <= index)
        s_styles.Push(kDefaultStyle);
    s_styles[index] = FrTextStyle{font, flags, colour, name};
}

// Ignores case; the lowest matching index wins, and -1 means none.
i32 FrTextStyleFind(const char16_t* name) {
    ASSERT(name != nullptr);
    for (u32 i = 0; i < s_styles.Count(); ++i)
        if (s_styles[i].name && StrCmpIW(s_styles[i].name, name) == 0)
            return i32(i);
    return -1;
}

// An index past the end gives the last style: with 5 styles, 9 gives style 4.
const FrTextStyle& FrTextStyleGet(u32 index) {
    if (s_styles.Count() == 0)
        return kDefaultStyle;
    return s_styles[index < s_styles.Count() ? index : s_styles.Count() - 1];
}

void FrTextStyleShutdown() {
    s_styles.Free();
}

void FrFrameSetFont(FrHandle frame, u32 style) {
    FrFrameRecord* rec = Rec(frame);
    // Stored before the message goes out, so a handler already reads the new style.
    rec->textStyle = style;
    FrMsgSendTop(rec, FR_MSG_FONT, 0, 0);
}

float FrFontGetHeight(u32 style) {
    // Checked here because FrTextStyleGet would quietly turn it into the last style.
    FR_API_CHECK(style != 0xFFFFFFFFu);
    float h = 0;
    FrFontGet(FrTextStyleGet(style).font, nullptr, &h, nullptr);
    return h;
}

float FrFrameGetFontHeight(FrHandle frame) {
    return FrFontGetHeight(Rec(frame)->textStyle);
}
