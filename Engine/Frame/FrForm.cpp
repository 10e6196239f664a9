// Forms: where each child of a parent sits at the parent's designed size,
// and how it follows other sizes. Form files are outside data: problems are
// logged and skipped, never fatal.
#include <cmath>

#include "Base/os/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Profile.h"
#include "Base/rtl/Str.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrRecord.h"

namespace {

// Stores form layouts and works out child positions and sizes from them. Forms come from profile
// sections or from code; each one owns a run of consecutive records in the shared control table.
// Apply links a parent to its form by name hash and each matching child to its control index, then
// queues the children for layout. The position and size queries read those links back and adjust
// the designed values by the anchors. Records are only ever appended before shutdown, which keeps
// the stored indices valid.
struct FormRecord {
    u32 nameHash;
    u16 width, height;  // designed size
    u16 first, count;   // controls
};
static_assert(sizeof(FormRecord) == 12);

struct ControlRecord {
    u32 key;  // name hash, or child id for records from code
    u32 form;
    u32 flags;
    i16 x, y;
    u16 width, height;
    u16 minWidth, minHeight;
};
static_assert(sizeof(ControlRecord) == 24);

// Control indices are 16-bit.
constexpr u32 kMaxControls = 0xFFFF;

TArray<FormRecord> s_forms;  // sorted by name hash
// The controls of one form lie together, so they must all be appended before the next form is
// inserted.
TArray<ControlRecord> s_controls;

void TablesInit() {
    if (!s_forms.Chunk())
        s_forms.SetChunk(10);
    if (!s_controls.Chunk())
        s_controls.SetChunk(21);
}

// Binary search for the first form whose hash is not below the given one; the count when there is
// none.
u32 FormLowerBound(u32 hash) {
    u32 lo = 0, hi = s_forms.Count();
    while (lo < hi) {
        u32 mid = lo + (hi - lo) / 2;
        if (s_forms[mid].nameHash < hash)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// The pointer holds only until the next FormInsert, which moves records.
FormRecord* FormFind(u32 hash) {
    u32 at = FormLowerBound(hash);
    return at < s_forms.Count() && s_forms[at].nameHash == hash ? &s_forms[at] : nullptr;
}

// The hash must not be in the table yet. The caller sets count once the controls are appended.
FormRecord* FormInsert(u32 hash, u32 width, u32 height) {
    TablesInit();
    u32 at = FormLowerBound(hash);
    s_forms.Add();
    // Shifts the later forms up by one, from the end, to keep the order by hash.
    for (u32 i = s_forms.Count() - 1; i > at; --i)
        s_forms[i] = s_forms[i - 1];
    FormRecord& f = s_forms[at];
    f.nameHash = hash;
    f.width = u16(std::min<u32>(width, 0xFFFF));
    f.height = u16(std::min<u32>(height, 0xFFFF));
    // Controls appended from now on belong to this form.
    f.first = u16(std::min<u32>(s_controls.Count(), kMaxControls));
    f.count = 0;
    return &f;
}

// Whole units of a float, clamped into range (NaN gives 0).
i32 ToI32(float v) {
    if (!(v == v))
        return 0;
    // The bounds lie inside the 32-bit range, so the conversion cannot overflow.
    return i32(std::fmax(std::fmin(v, 2.0e9f), -2.0e9f));
}

i16 ClampI16(i64 v) {
    return i16(std::max<i64>(-32768, std::min<i64>(32767, v)));
}

u16 ClampU16(u64 v) {
    return u16(std::min<u64>(0xFFFF, v));
}

// False when the table is full.
bool ControlAppend(u32 key, u32 form, u32 flags, i64 x, i64 y, u64 w, u64 h, u64 minW, u64 minH) {
    TablesInit();
    if (s_controls.Count() >= kMaxControls)
        return false;
    s_controls.Push(ControlRecord{key, form, flags, ClampI16(x), ClampI16(y), ClampU16(w),
                                  ClampU16(h), ClampU16(minW), ClampU16(minH)});
    return true;
}

// Letters may come in either case and any order, and others are ignored: "LR" sets both side bits.
// Null or empty text gives 0, which centres the control on both axes.
u32 ParseAnchors(const char16_t* text) {
    u32 flags = 0;
    for (; text && *text; ++text) {
        switch (*text) {
        case u'B': case u'b': flags |= FR_FORM_BOTTOM; break;
        case u'L': case u'l': flags |= FR_FORM_LEFT; break;
        case u'R': case u'r': flags |= FR_FORM_RIGHT; break;
        case u'S': case u's': flags |= FR_FORM_SCREEN; break;
        case u'T': case u't': flags |= FR_FORM_TOP; break;
        default: break;
        }
    }
    return flags;
}

void LoadSection(HProfile profile, const char16_t* section, bool* full) {
    u32 hash = StrHashIW(section);
    // The first form with a hash wins; a later section of that name, or one that merely collides,
    // is skipped.
    if (FormFind(hash)) {
        LogPrintfA(2, "Frame: Form '%S' hashes to same value as an existing form.", section);
        return;
    }
    u32 width = ProfileGetUInt(profile, section, u"DefSize", 0, 0);
    u32 height = ProfileGetUInt(profile, section, u"DefSize", 0, 1);
    u32 first = FormInsert(hash, width, height)->first;
    TArray<u32> keys;
    keys.SetChunk(10);
    HProfKeyEnum e = ProfileEnumKeys(profile, section);
    while (const char16_t* key = ProfileKeyEnumNext(e)) {
        // This key holds the form's own size, not a control.
        if (StrCmpIW(key, u"DefSize") == 0)
            continue;
        u32 keyHash = StrHashIW(key);
        bool seen = false;
        for (u32 k : keys)
            seen |= k == keyHash;
        if (seen) {
            LogPrintfA(2,
                       "Frame: Control key '%S' in form '%S' hashes to the same value as another "
                       "key in the same section.",
                       key, section);
            continue;
        }
        keys.Push(keyHash);
        u32 flags = ParseAnchors(ProfileGetString(profile, section, key, u"", 4));
        // Values 0 to 3 are x, y, width and height, 4 holds the anchor letters read above, and 5
        // and 6 are the minimum size. Numbers left out become 0.
        if (!ControlAppend(keyHash, hash, flags, ProfileGetInt(profile, section, key, 0, 0),
                           ProfileGetInt(profile, section, key, 0, 1),
                           ProfileGetUInt(profile, section, key, 0, 2),
                           ProfileGetUInt(profile, section, key, 0, 3),
                           ProfileGetUInt(profile, section, key, 0, 5),
                           ProfileGetUInt(profile, section, key, 0, 6))) {
            if (!*full)
                LogPrintfA(2, "Frame: Form '%S' has more than %u controls in all; the rest are skipped.",
                           section, kMaxControls);
            *full = true;
            // Leaves only the key loop, so the enumeration is still closed and the controls that
            // did fit are still counted.
            break;
        }
        if (!(flags & FR_FORM_SCREEN)) {
            // With a left anchor alone x is used as it stands; the other combinations reckon with
            // the designed width. This only warns, and the control is kept.
            if ((flags & (FR_FORM_LEFT | FR_FORM_RIGHT)) != FR_FORM_LEFT && width == 0)
                LogPrintfA(2, "Control '%S' in form '%S' requires a non-zero 'DefSize' width value",
                           key, section);
            if ((flags & (FR_FORM_TOP | FR_FORM_BOTTOM)) != FR_FORM_TOP && height == 0)
                LogPrintfA(2, "Control '%S' in form '%S' requires a non-zero 'DefSize' height value",
                           key, section);
        }
    }
    ProfileClose(e);
    // All records since first are this form's: a start of 40 and a table of 46 give 6.
    FormFind(hash)->count = u16(s_controls.Count() - std::min<u32>(first, s_controls.Count()));
}

// A negative index means no form has placed the child.
const ControlRecord* Control(const FrFrameRecord* child) {
    if (child->form.controlIndex < 0)
        return nullptr;
    ASSERT_MSG(u32(child->form.controlIndex) < s_controls.Count(), "control index beyond the table");
    return &s_controls[u32(child->form.controlIndex)];
}

FrSize ScreenRounded() {
    float w, h;
    FrScreenGetSize(&w, &h);
    return FrSize{std::round(w), std::round(h)};
}

// Works on one axis. The near edge wins when both are anchored, as FrFormGetSize then does the
// stretching.
i64 FormPos(u32 flags, u32 nearBit, u32 farBit, i64 v, i64 len, i64 parent, i64 designed, i64 size) {
    if (flags & nearBit)
        return v;
    // Keeps the gap to the far edge: v 700, len and size 80, designed 800 and parent 1000 give
    // 900, so the gap is 20 as designed.
    if (flags & farBit)
        return parent + v + len - designed - size;
    // Keeps the offset between the two centres: the same numbers give 800, moved by half the
    // growth of 200. Each half is cut to a whole number by itself.
    return len / 2 + v + parent / 2 - designed / 2 - size / 2;
}

u32 Apply(FrFrameRecord* rec, u32 hash) {
    const FormRecord* form = FormFind(hash);
    if (!form)
        return 0;
    FrHandle h = rec->chain.handle;
    // Remembered even if no child matches, since the designed size is looked up through it.
    rec->form.formHash = i32(hash);
    u32 first = form->first, count = form->count;
    // Stops as soon as the parent's handle is no longer valid.
    for (u32 i = first; i < first + count && FrHandleIsValid(h); ++i) {
        const ControlRecord& c = s_controls[i];
        FrFrameRecord* child = (c.flags & FR_FORM_BY_ID)
                                   ? FrRelationFindChild(&rec->relation, c.key)
                                   : FrRelationFindChildByName(&rec->relation, c.key);
        // A child that does not exist now is passed over and gets its place only when the form is
        // applied again.
        if (!child)
            continue;
        child->form.controlIndex = i32(i);
        FrRectQueue(child, false);
    }
    return 1;
}

}  // namespace

void FrFormLoadFile(const char16_t* path) {
    FR_API_CHECK(path != nullptr);
    HFile file = FileOpen(path, FILE_READ, nullptr);
    const char16_t* text = nullptr;
    u32 size = 0;
    if (file)
        text = FileLockText(file, &size);
    // Covers both a failed open and a failed lock, so the file is closed only if it was opened.
    if (!text) {
        if (u32 id = FileNameToId(path))
            LogPrintfA(2, "Frame: Failed to load form file %#08x", id);
        else
            LogPrintfA(2, "Frame: Failed to load form file %S", path);
        if (file)
            HandleClose(file);
        return;
    }
    HProfile profile = ProfileCreate();
    // The size is in bytes, the parser counts characters: 200 bytes are 100.
    ProfileParse(profile, text, size / u32(sizeof(char16_t)));
    FileUnlock(file, text);
    HandleClose(file);
    FrFormLoadProfile(profile);
    ProfileClose(profile);
}

void FrFormLoadProfile(HProfile profile) {
    // Shared by all sections, so a full table is logged once per profile.
    bool full = false;
    HProfSectionEnum e = ProfileEnumSections(profile);
    while (const char16_t* section = ProfileSectionEnumNext(e))
        LoadSection(profile, section, &full);
    ProfileClose(e);
}

// Only the first call for a name builds the form. Later calls ignore the size and controls passed
// in and just apply what is stored. Returns 1 once applied.
u32 FrFormRegister(FrHandle frame, const char16_t* name, FrSize designed, u32 count,
                   const FrFormControl* controls) {
    FrFrameRecord* rec = FR_API_REC_OR_ROOT(frame);
    FR_API_CHECK(name != nullptr && count != 0 && controls != nullptr);
    u32 hash = StrHashIW(name);
    if (!FormFind(hash)) {
        // A negative or NaN size becomes 0 here; cast straight to unsigned, a negative one would
        // turn into a huge width.
        FormInsert(hash, u32(std::max(0, ToI32(designed.width))),
                   u32(std::max(0, ToI32(designed.height))));
        u32 added = 0;
        for (u32 i = 0; i < count; ++i) {
            const FrFormControl& c = controls[i];
            // The flag makes Apply look the child up by id instead of by name hash.
            if (!ControlAppend(c.id, hash, c.flags | FR_FORM_BY_ID, c.x, c.y, c.width, c.height,
                               c.minWidth, c.minHeight))
                break;
            ++added;
        }
        FormFind(hash)->count = u16(added);
    }
    return Apply(rec, hash);
}

u32 FrFrameApplyForm(FrHandle frame, const char16_t* name) {
    FrFrameRecord* rec = FR_API_REC_OR_ROOT(frame);
    FR_API_CHECK(name != nullptr);
    return Apply(rec, StrHashIW(name));
}

// Gives 0 by 0 for a frame that no form was applied to.
FrSize FrFormGetDesignedSize(const FrFrameRecord* rec) {
    if (rec->form.formHash == -1)
        return FrSize{0, 0};
    const FormRecord* form = FormFind(u32(rec->form.formHash));
    ASSERT_MSG(form != nullptr, "form hash not in the form table");
    return FrSize{float(form->width), float(form->height)};
}

FrSize FrFormGetMinSize(const FrFrameRecord* child) {
    const ControlRecord* c = Control(child);
    return c ? FrSize{float(c->minWidth), float(c->minHeight)} : FrSize{0, 0};
}

bool FrFormHasEntry(const FrFrameRecord* child) {
    return child->form.controlIndex >= 0;
}

// The result is relative to the parent. A child without an entry gets 0, 0.
void FrFormGetPosition(const FrFrameRecord* child, float parentX, float parentY, FrSize parent,
                       FrSize size, float* x, float* y) {
    const ControlRecord* c = Control(child);
    if (!c) {
        *x = *y = 0;
        return;
    }
    const FrFrameRecord* p = FrRelationParent(&child->relation);
    FrSize designed = p ? FrFormGetDesignedSize(p) : FrSize{0, 0};
    // The screen replaces only the parent's actual size; the designed size still comes from the
    // parent's form.
    if (c->flags & FR_FORM_SCREEN)
        parent = ScreenRounded();
    i64 px = FormPos(c->flags, FR_FORM_LEFT, FR_FORM_RIGHT, c->x, c->width, ToI32(parent.width),
                     ToI32(designed.width), ToI32(size.width));
    i64 py = FormPos(c->flags, FR_FORM_TOP, FR_FORM_BOTTOM, c->y, c->height, ToI32(parent.height),
                     ToI32(designed.height), ToI32(size.height));
    // Turns the screen position into one relative to the parent: 1820 on the screen with the
    // parent at 300 gives 1520.
    if (c->flags & FR_FORM_SCREEN) {
        px -= ToI32(parentX);
        py -= ToI32(parentY);
    }
    *x = float(px);
    *y = float(py);
}

FrSize FrFormGetSize(const FrFrameRecord* child, FrSize parent) {
    const ControlRecord* c = Control(child);
    if (!c)
        return FrSize{0, 0};
    const FrFrameRecord* p = FrRelationParent(&child->relation);
    FrSize designed = p ? FrFormGetDesignedSize(p) : FrSize{0, 0};
    if (c->flags & FR_FORM_SCREEN)
        parent = ScreenRounded();
    i64 w = c->width, h = c->height;
    // Only an axis anchored at both edges stretches. Designed at 800 with width 200, a parent of
    // 1000 gives 400, and one of 500 gives 1 instead of -100. A width of 0 stays 0.
    if ((c->flags & FR_FORM_LEFT) && (c->flags & FR_FORM_RIGHT) && w)
        w = std::max<i64>(1, w + ToI32(parent.width) - ToI32(designed.width));
    if ((c->flags & FR_FORM_TOP) && (c->flags & FR_FORM_BOTTOM) && h)
        h = std::max<i64>(1, h + ToI32(parent.height) - ToI32(designed.height));
    return FrSize{float(w), float(h)};
}

// Frames keep their form hash and control index, so no layout query may follow for frames still
// linked to a form.
void FrFormShutdown() {
    s_forms.Free();
    s_controls.Free();
}
