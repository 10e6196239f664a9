/*
 * Connects the platform's input methods to the engine's input records, either through the text
 * services framework (the Ctf calls) or through classic window messages, with the mode following
 * the keyboard layout. In classic mode ImeOnWindowMessage updates a private copy of the edit text
 * or attaches a data block, and ImeMakeInputRecord later turns the queued entry into a record for
 * the engine. File-level state in s_layer joins the two steps. ImeInitialize has to run before
 * ImeAttachWindow, which registers the callback table; ImeDetachWindow undoes both, after which
 * the layer must be initialised again.
 */
#include "Engine/Controls/ImeInput.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "Base/rtl/Array.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Engine/Controls/Ctf.h"
#include "Platform/PlatIme.h"
#include "Platform/PlatInput.h"
#include "Platform/PlatKeys.h"
#include "Platform/PlatOsVersion.h"
#include "Platform/PlatTsf.h"

namespace {

constexpr u32 WM_CHAR = 0x102, WM_KEYDOWN = 0x100, WM_SYSKEYDOWN = 0x104, WM_KEYUP = 0x101;
constexpr u32 WM_ACTIVATE = 0x06;
constexpr u32 WM_INPUTLANGCHANGE = 0x51, WM_IME_SETCONTEXT = 0x281, WM_IME_NOTIFY = 0x282;
constexpr u32 WM_IME_STARTCOMPOSITION = 0x10D, WM_IME_ENDCOMPOSITION = 0x10E,
              WM_IME_COMPOSITION = 0x10F;
constexpr u32 IMN_CLOSESTATUSWINDOW = 1, IMN_OPENSTATUSWINDOW = 2, IMN_CHANGECANDIDATE = 3,
              IMN_CLOSECANDIDATE = 4, IMN_OPENCANDIDATE = 5, IMN_SETCONVERSIONMODE = 6,
              IMN_SETOPENSTATUS = 8, IMN_PRIVATE = 14;
constexpr u32 MSG_READING = 0x8002, MSG_SIMPLIFIED_CHAR = 0x8003;
// 510 bytes are 255 UTF-16 units, the same limit PostReading sets for a reading.
constexpr u32 kMaxStringBytes = 510;
constexpr u32 kMaxClauses = 256;
constexpr u32 kMaxCandidateBlock = 1u << 20;
constexpr u32 kMaxVersionBlock = 8192;

// Cached answer of Identify for one layout. valid says the lookup was done, identified that the
// method was recognised; a failed lookup is cached as well, so files are not queried again for
// each message.
struct Identity {
    u32 layout = 0;
    bool valid = false;
    bool identified = false;
    u32 word = 0;  // major << 24 | minor << 16 | language
    u32 id = 0;
};

// The layer's copy of the focused edit box's text.
struct Composition {
    // Offsets count UTF-16 units. [start, end) is the part of the text that the next string from
    // the input method replaces.
    u32 start = 0, end = 0, cursor = 0, composing = 0, mode = 0, clauseCount = 0;
    // Holds a terminating zero, so Count() is the length plus one; TextLength takes the one off
    // again.
    TArray<char16_t> text;
    CtlEditClause clauses[kMaxClauses];
};

struct Layer {
    bool initialised = false;
    u32 mode = 0;  // 1 text services framework, 0 classic
    // Stays true while a legacy layout has forced classic mode, which is what lets SwitchMode
    // return to the framework later.
    bool frameworkAvailable = false;
    PlatWnd window = 0;
    // Set by ImeCommand kinds 0 and 1 and false after attaching. While it is false, classic
    // composition messages change nothing and yield no record.
    bool enabled = false;
    u32 layout = 0;
    u32 language = 0;
    u32 vertical = 0;
    u32 firstLabel = 1;
    bool readingFunction = false;
    Identity identity;
    u32 toolbarState = 0;
    bool toolbarHidden = false;
    // Tracks the classic open, change and close notifications. While a list is open, private
    // notifications do not fetch the reading.
    bool candidateOpen = false;
    // Owned: allocated by ImeInitialize and deleted by ImeDetachWindow.
    Composition* comp = nullptr;
} s_layer;

bool Framework() {
    return s_layer.mode == 1;
}

// The low 16 bits of a layout are its language id, with the primary language in the low 10 bits
// and the sublanguage above them. For 0x0804 the primary part is 0x04 and the sublanguage 2, which
// is Simplified Chinese; 0x0404 has sublanguage 1, Traditional.
u32 LanguageOf(u32 layout) {
    const u32 lang = layout & 0xFFFF;
    switch (lang & 0x3FF) {
    case 0x12: return IME_LANG_KOREAN;
    case 0x11: return IME_LANG_JAPANESE;
    case 0x04: {
        const u32 sub = lang >> 10;
        return sub == 1 ? u32(IME_LANG_CHINESE_TRADITIONAL) : sub == 2 ? u32(IME_LANG_CHINESE_SIMPLIFIED) : 0u;
    }
    default: return IME_LANG_NONE;
    }
}

bool IsChinese() {
    return s_layer.language == IME_LANG_CHINESE_TRADITIONAL ||
           s_layer.language == IME_LANG_CHINESE_SIMPLIFIED;
}

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

// Old Chinese input methods are told apart by file name and version.
const Identity& Identify(u32 layout) {
    // The returned reference points into s_layer, so a later call with another layout, or a reset
    // of the identity, changes what it shows.
    Identity& r = s_layer.identity;
    if (r.valid && r.layout == layout)
        return r;
    r = Identity{};
    r.layout = layout;
    r.valid = true;
    const u32 lang = layout & 0xFFFF;
    if (lang != 0x404 && lang != 0x804)
        return r;
    // Bits 16 to 28 of the layout, without the top three: 0xE0040804 gives 4.
    r.id = (layout >> 16) & 0x1FFF;
    const std::string file = Lower(PlatImeFileName(layout));
    // Ids up to 5 are kept as they are. Higher ones are replaced by a fixed id when the file name
    // starts with a known prefix, and otherwise stay too.
    if (r.id > 5) {
        const std::string head = file.substr(0, 5);
        if (head == "winab")
            r.id = 16;
        else if (head == "chenh")
            r.id = 32;
        else if (head == "pyjj4")
            r.id = 33;
        else if (head == "unisp")
            r.id = 34;
    }
    const bool reading = PlatImeHasReadingFunction(layout);
    // A method with a reading function counts as identified as soon as its version can be read.
    // One without it must match a known file name here and a known version below.
    if (!reading) {
        static const char* const kKnown[] = {"tintlgnt.ime", "cintlgnt.ime", "mstcipha.ime",
                                             "pintlgnt.ime", "msscipya.ime", "imsc40w.ime"};
        if (std::none_of(std::begin(kKnown), std::end(kKnown),
                         [&](const char* k) { return file == k; }))
            return r;
    }
    u32 version = 0;
    const u32 size = PlatImeFileVersion(PlatImeFileName(layout), &version);
    // Without a usable version, word stays 0, so PrivateAnswer finds no version group for this
    // method.
    if (size == 0 || size > kMaxVersionBlock)
        return r;
    // Keeps major and minor and puts the language in the low half: version 5.0 with language
    // 0x0404 gives 0x05000404, and the v compared below is 0x0500.
    r.word = (version & 0xFFFF0000u) | lang;
    if (reading) {
        r.identified = true;
        return r;
    }
    const u32 v = version >> 16;
    static const u32 kTraditional[] = {0x0402, 0x0403, 0x0404, 0x0500, 0x0501, 0x0502, 0x0600};
    static const u32 kSimplified[] = {0x0401, 0x0402, 0x0503, 0x0600};
    if (lang == 0x404)
        r.identified = std::find(std::begin(kTraditional), std::end(kTraditional), v) !=
                       std::end(kTraditional);
    else
        r.identified = std::find(std::begin(kSimplified), std::end(kSimplified), v) !=
                       std::end(kSimplified);
    return r;
}

bool Identified() {
    return IsChinese() && Identify(s_layer.layout).identified;
}

// Refreshes what s_layer derives from the layout. Layout and language must be stored first,
// because Identified() reads both.
void ExamineLayout(u32 layout) {
    // An unchanged layout costs nothing. Callers that need a fresh look clear s_layer.identity
    // beforehand, which defeats this test.
    if (layout == s_layer.layout && s_layer.initialised && s_layer.identity.valid)
        return;
    s_layer.layout = layout;
    s_layer.language = LanguageOf(layout);
    s_layer.readingFunction = PlatImeHasReadingFunction(layout);
    Identify(layout);
    // Japanese and Chinese candidate lists start out vertical; an identified Simplified Chinese
    // method goes back to horizontal just below.
    s_layer.vertical = s_layer.language == IME_LANG_NONE || s_layer.language == IME_LANG_KOREAN ? 0 : 1;
    if (s_layer.language == IME_LANG_CHINESE_SIMPLIFIED && Identified())
        s_layer.vertical = 0;
    // Candidate labels start at 1, except for the Traditional Chinese method with id 6, where they
    // start at 0.
    s_layer.firstLabel =
        (s_layer.language == IME_LANG_CHINESE_TRADITIONAL && ((layout >> 16) & 0x1FFF) == 6) ? 0 : 1;
}

// Reduces the method's id to a small number for the state record, with 0 for an unlisted one.
// Traditional ids 1 to 9 pass through, and 31 and 32 become 10 and 11. The language must be
// Chinese; StateRecord checks that before calling.
u32 ChineseSubKind() {
    if (s_layer.language == IME_LANG_CHINESE_TRADITIONAL) {
        const u32 bits = (s_layer.layout >> 16) & 0x1FFF;
        if (bits >= 1 && bits <= 9)
            return bits;
        return bits == 31 || bits == 32 ? bits - 21 : 0;
    }
    if (s_layer.language != IME_LANG_CHINESE_SIMPLIFIED)
        AssertFatal("Chinese layout", "ImeInput", 1);
    const u32 id = Identify(s_layer.layout).id;
    if (id >= 1 && id <= 5)
        return id;
    // Identify's file name ids are folded in here. Id 16 shares the number 4 with the method whose
    // own id is 4.
    switch (id) {
    case 14: return 6;
    case 16: return 4;
    case 33: return 7;
    case 34: return 8;
    default: return 0;
    }
}

// Fills out with the on or off state of the input method. Bit 0 of value means open, the sub kind
// sits from bit 16 up, and flags carries the language: an open Chinese method of sub kind 4 gives
// 0x00040001.
void StateRecord(u32 layout, OsInputRecord* out) {
    ExamineLayout(layout);
    const uintptr_t ctx = PlatImeContextOpen(s_layer.window);
    bool open = ctx && PlatImeGetOpenStatus(ctx);
    // Korean and Chinese methods can be open yet pass plain letters through, so they count as open
    // only in native conversion mode. For Japanese the open status is enough.
    if (open && (s_layer.language == IME_LANG_KOREAN || IsChinese())) {
        u32 conversion = 0, sentence = 0;
        if (!PlatImeGetConversionStatus(ctx, &conversion, &sentence) ||
            !(conversion & PLAT_IME_CMODE_NATIVE))
            open = false;
    }
    if (ctx)
        PlatImeContextClose(s_layer.window, ctx);
    u32 word = 0;
    if (open) {
        word = 1;
        if (IsChinese())
            word |= ChineseSubKind() << 16;
    }
    *out = OsInputRecord{};
    out->kind = OS_INPUT_IME_STATE;
    out->value = word;
    out->flags = s_layer.language;
}

// A UTF-16 string of the input method, checked: an odd or oversized answer
// is dropped.
bool ReadString(uintptr_t ctx, u32 what, std::u16string* out) {
    out->clear();
    const i32 bytes = PlatImeGetComposition(ctx, what, nullptr, 0);
    if (bytes < 0 || (bytes & 1) || u32(bytes) > kMaxStringBytes) {
        LogPrintfA(2, "ImeInput: composition string of %d bytes dropped", bytes);
        return false;
    }
    out->resize(u32(bytes) / 2);
    // The size was asked for in a separate call, so an answer of another length means the string
    // changed in between and is not used. An empty string skips this read and succeeds, which lets
    // CompositionUpdate clear the composing range.
    if (bytes && PlatImeGetComposition(ctx, what, out->data(), u32(bytes)) != bytes) {
        LogPrintfA(2, "ImeInput: composition string changed size, dropped");
        out->clear();
        return false;
    }
    return true;
}

Composition& Comp() {
    return *s_layer.comp;
}

u32 TextLength() {
    return Comp().text.Count() ? Comp().text.Count() - 1 : 0;
}

// Replaces [start, end) of the copy; the range is kept inside the text.
void Replace(const std::u16string& s) {
    Composition& c = Comp();
    // The edit box sets text and selection in separate calls, so the stored range may reach past
    // the text and is clamped before use.
    const u32 len = TextLength();
    c.start = std::min(c.start, len);
    c.end = std::clamp(c.end, c.start, len);
    // Does not move end; the caller sets it afterwards. Example: "abcde" with range [1, 3) and
    // four new units has a tail of 2 and a new length of 1 + 4 + 2 = 7, and "de" with its zero
    // moves from 3 to 5.
    const u32 tail = len - c.end;
    const u32 newLen = c.start + u32(s.size()) + tail;
    // When growing, the array is enlarged before the tail moves, so that the target exists. When
    // shrinking, the tail moves first, or SetCount would cut it off.
    if (newLen + 1 > c.text.Count()) {
        c.text.SetCount(newLen + 1);
        c.text.Move(c.start + u32(s.size()), c.end, tail + 1);
    } else {
        c.text.Move(c.start + u32(s.size()), c.end, tail + 1);
        c.text.SetCount(newLen + 1);
    }
    if (!s.empty())
        std::memcpy(c.text.Ptr() + c.start, s.data(), s.size() * 2);
    c.text[newLen] = 0;
}

// Japanese clauses: boundaries pair up; each clause takes its first
// character's attribute.
void BuildClauses(uintptr_t ctx, u32 len) {
    Composition& c = Comp();
    // Attributes come as one byte per character, clause boundaries as 32-bit offsets, which is why
    // the byte count below is divided by 4. The sizes asked for are capped to the two local
    // arrays.
    u8 attrs[256];
    u32 attrCount = 0;
    const i32 na = PlatImeGetComposition(ctx, PLAT_IME_COMPATTR, nullptr, 0);
    if (na > 0)
        attrCount = u32(std::max(0, PlatImeGetComposition(ctx, PLAT_IME_COMPATTR, attrs,
                                                          std::min<u32>(u32(na), 256))));
    attrCount = std::min<u32>(attrCount, 256);
    u32 bounds[256];
    u32 boundCount = 0;
    const i32 nb = PlatImeGetComposition(ctx, PLAT_IME_COMPCLAUSE, nullptr, 0);
    if (nb > 0) {
        const i32 got = PlatImeGetComposition(ctx, PLAT_IME_COMPCLAUSE, bounds,
                                              std::min<u32>(u32(nb), 1024));
        boundCount = got > 0 ? std::min<u32>(u32(got), 1024) / 4 : 0;
    }
    c.clauseCount = 0;
    // Boundaries must lie inside the string and never run backwards, since they become text
    // ranges. One bad boundary drops all clauses; the count was set to 0 first, so none are left
    // over from an earlier update.
    for (u32 i = 0; i < boundCount; ++i)
        if (bounds[i] > len || (i && bounds[i] < bounds[i - 1])) {
            LogPrintfA(2, "ImeInput: clause boundary %u of %u out of order, clauses dropped", i,
                       boundCount);
            return;
        }
    // Index of the current clause's first character in attrs. With length 5, boundaries 0, 2, 5
    // and attributes 1, 1, 2, 2, 2 the clauses are [0, 2) with 1 and [2, 5) with 2; the boundary
    // at 5 equals the length and ends the loop.
    u32 a = 0;
    for (u32 i = 0; i < boundCount && c.clauseCount < kMaxClauses; ++i) {
        const u32 from = bounds[i];
        if (from == len)
            break;
        // The list stopped short of the end of the string, so the rest becomes one last clause
        // with attribute 0.
        if (i + 1 == boundCount) {
            c.clauses[c.clauseCount++] = CtlEditClause{from, len, 0};
            break;
        }
        if (a >= attrCount)
            break;
        const u32 to = bounds[i + 1];
        c.clauses[c.clauseCount++] = CtlEditClause{from, to, attrs[a] > 5 ? 6u : attrs[a]};
        a += to - from;
    }
    // Boundaries count from the start of the composition; shifting them by c.start makes them
    // offsets into the whole text.
    for (u32 i = 0; i < c.clauseCount; ++i) {
        c.clauses[i].start += c.start;
        c.clauses[i].end += c.start;
    }
}

// Packs a reading into a zeroed block of a 16-byte header and 4 bytes per unit, cut at 255 units.
// With a message number the block is posted as an entry of its own; with 0 it is attached to the
// message being handled. It is not freed here, since it travels with the entry.
void PostReading(const std::u16string& s, u32 cursor, u32 horizontal, u32 message) {
    const u32 n = std::min<u32>(u32(s.size()), 255);
    auto* r = static_cast<ImeReadingRecord*>(MEMALLOC(16 + n * 4, MEM_FLAG_ZERO));
    r->horizontal = horizontal;
    r->count = n;
    r->cursor = cursor;
    r->bytes = n * 4;
    u16* w = reinterpret_cast<u16*>(r + 1);
    // Each unit fills the first half of a 4-byte cell; the second half stays 0 from the zeroed
    // allocation.
    for (u32 i = 0; i < n; ++i)
        w[i * 2] = s[i];
    if (message) {
        OsInputEntry e{0, message, 0, 0, r};
        OsInputPostMessage(&e);
    } else {
        OsInputAttachData(r);
    }
}

// Brings the private copy up to date before ImeMakeInputRecord builds a record from it. lParam
// tells which strings have changed; one message may carry a finished string and the start of the
// next.
void CompositionUpdate(intptr_t lParam) {
    const u32 flags = u32(lParam);
    if (!(flags & (PLAT_IME_RESULTSTR | PLAT_IME_COMPSTR)) || !s_layer.comp)
        return;
    const uintptr_t ctx = PlatImeContextOpen(s_layer.window);
    if (!ctx)
        return;
    Composition& c = Comp();
    std::u16string s;
    // The result has to go in first: it replaces the old composing range, and the range then
    // closes up behind it. With start 3 and a result of 2 units, start and end become 5, and a new
    // composing string is inserted there.
    if ((flags & PLAT_IME_RESULTSTR) && ReadString(ctx, PLAT_IME_RESULTSTR, &s)) {
        Replace(s);
        c.start += u32(s.size());
        c.end = c.start;
        c.cursor = c.start;
        c.composing = 0;
        c.clauseCount = 0;
    }
    if ((flags & PLAT_IME_COMPSTR) && ReadString(ctx, PLAT_IME_COMPSTR, &s)) {
        // An unidentified Traditional Chinese method delivers its composing string as a reading in
        // a separate entry, and the text copy stays as it was.
        if (s_layer.language == IME_LANG_CHINESE_TRADITIONAL && !Identified()) {
            PostReading(s, IME_NONE, 1, MSG_READING);
        } else {
            // For this item the return value is the cursor itself, not a byte count. It is checked
            // before Replace, so a bad cursor leaves the copy unchanged.
            const i32 cursor = PlatImeGetComposition(ctx, PLAT_IME_CURSORPOS, nullptr, 0);
            if (cursor < 0 || u32(cursor) > s.size()) {
                LogPrintfA(2, "ImeInput: composition cursor %d outside %u units, dropped", cursor,
                           u32(s.size()));
            } else {
                Replace(s);
                c.end = c.start + u32(s.size());
                c.cursor = c.start + u32(cursor);
                c.mode = s_layer.language == IME_LANG_KOREAN ? 1 : 0;
                c.composing = 1;
                if (s_layer.language == IME_LANG_JAPANESE)
                    BuildClauses(ctx, u32(s.size()));
            }
        }
    }
    PlatImeContextClose(s_layer.window, ctx);
}

// One page of the input method's candidate list, checked.
void* CandidateRecord() {
    const uintptr_t ctx = PlatImeContextOpen(s_layer.window);
    if (!ctx)
        return nullptr;
    // Copies the platform's CANDIDATELIST: six 32-bit fields (24 bytes), then a table of string
    // offsets, then the strings. A size that differs between the two calls rejects the list.
    const u32 size = PlatImeGetCandidateList(ctx, 0, nullptr, 0);
    TArray<u8> block;
    bool ok = size >= 24 && size <= kMaxCandidateBlock;
    if (ok) {
        block.SetCount(size);
        ok = PlatImeGetCandidateList(ctx, 0, block.Ptr(), size) == size;
    }
    PlatImeContextClose(s_layer.window, ctx);
    u32 head[6] = {};
    if (ok)
        std::memcpy(head, block.Ptr(), sizeof head);
    const u32 count = head[2], selection = head[3], listPageStart = head[4];
    // The table size is computed in 64 bits, so a huge count cannot wrap around and pass. After
    // this check 24 + 4 * count fits inside the block.
    ok = ok && head[0] <= size && u64(24) + u64(count) * 4 <= size && selection <= count &&
         listPageStart <= count;
    // Every string of the list lies inside the block and ends there.
    for (u32 i = 0; ok && i < count; ++i) {
        u32 at;
        std::memcpy(&at, block.Ptr() + 24 + 4 * i, 4);
        // An offset must point behind the table and be even, and a terminating zero unit must
        // follow before the block ends. The helpers str and unitsOf below read without bounds and
        // depend on this.
        ok = at >= 24 + 4 * count && at < size && !(at & 1);
        u32 k = at;
        while (ok && k + 1 < size && (block[k] | block[k + 1]))
            k += 2;
        ok = ok && k + 1 < size;
    }
    if (!ok) {
        LogPrintfA(2, "ImeInput: candidate list of %u bytes dropped", size);
        block.Free();
        return nullptr;
    }
    auto str = [&](u32 i) {
        u32 at;
        std::memcpy(&at, block.Ptr() + 24 + 4 * i, 4);
        return reinterpret_cast<const u8*>(block.Ptr() + at);
    };
    auto unitsOf = [&](u32 i) {
        const u8* p = str(i);
        u32 n = 0;
        while (p[n * 2] | p[n * 2 + 1])
            ++n;
        return n;
    };
    // pageStart is the first candidate of the page holding the selection, pageSize how many belong
    // to it.
    u32 pageStart, pageSize;
    const bool old = Identified();
    if (s_layer.language == IME_LANG_CHINESE_SIMPLIFIED && (old || Identify(s_layer.layout).id == 4)) {
        // Pages by length: a page holds candidates until their lengths pass 9.
        pageStart = 0;
        u32 sum = 0;
        for (u32 i = 0; i < count; ++i) {
            const u32 n = unitsOf(i);
            // Lengths 4, 3, 3, 5 with selection 2: the third candidate would bring the sum to 10,
            // so a page starts at 2, and the fourth still fits with 3 + 5 = 8. A candidate longer
            // than 9 gets a page to itself, because the first one of a page is never refused.
            if (sum + n > 9 && i != pageStart) {
                if (i > selection)
                    break;
                pageStart = i;
                sum = 0;
            }
            sum += n;
        }
        // Counts again from the page start, because the first loop ran on past the selection and
        // did not keep the page's size.
        pageSize = 0;
        sum = 0;
        for (u32 i = pageStart; i < count; ++i) {
            const u32 n = unitsOf(i);
            if (sum + n > 9 && i != pageStart)
                break;
            sum += n;
            ++pageSize;
        }
    } else {
        pageSize = std::min<u32>(head[5], 10);
        pageStart = listPageStart;
        // The page is worked out from the selection instead of the list's own page start:
        // selection 13 with pages of 9 starts at 13 - 4 = 9. A page size of 0 is excluded to avoid
        // dividing by it.
        if (s_layer.language == IME_LANG_JAPANESE && selection != listPageStart && pageSize)
            pageStart = selection - selection % pageSize;
    }
    auto* rec = static_cast<ImeCandidateRecord*>(MEMALLOC(IME_CANDIDATE_RECORD_SIZE, MEM_FLAG_ZERO));
    rec->vertical = s_layer.vertical;
    rec->total = count;
    rec->firstLabel = s_layer.firstLabel;
    rec->selected = selection;
    // For these methods no candidate is marked as selected in the record, although the selection
    // was still used for paging above.
    if (s_layer.language == IME_LANG_KOREAN || (IsChinese() && !old))
        rec->selected = IME_NONE;
    rec->pageStart = pageStart;
    rec->pageSize = pageSize;
    u16* outText = reinterpret_cast<u16*>(rec + 1);
    // The record has a fixed size; the room for text is counted in 16-bit units behind the 32-byte
    // header.
    const u32 capacity = (IME_CANDIDATE_RECORD_SIZE - 32) / 2;
    u32 at = 0, strings = 0;
    for (u32 i = pageStart; i < count && i < pageStart + pageSize; ++i) {
        const u8* p = str(i);
        u32 kept = 0;
        // Copies one candidate without units of 32 or below, that is, blanks and control
        // characters, and cuts it at 255 kept units. The capacity test reserves one unit for the
        // terminating zero.
        for (u32 k = 0; (p[k * 2] | p[k * 2 + 1]) && kept < 255; ++k) {
            const u16 unit = u16(p[k * 2] | (p[k * 2 + 1] << 8));
            if (unit <= 32)
                continue;
            if (at + kept + 1 >= capacity)
                break;
            outText[at + kept++] = unit;
        }
        // With no room left even for a terminator the copying stops, so stringCount can be smaller
        // than pageSize; readers have to go by stringCount.
        if (at + kept + 1 > capacity)
            break;
        outText[at + kept] = 0;
        at += kept + 1;
        ++strings;
    }
    rec->stringCount = strings;
    rec->stringBytes = at * 2;
    block.Free();
    return rec;
}

void ReadPrivateReading() {
    if (!s_layer.readingFunction)
        return;  // the old methods' private data is not read
    const uintptr_t ctx = PlatImeContextOpen(s_layer.window);
    if (!ctx)
        return;
    u32 cursor = 0;
    bool vertical = false;
    // The first call asks for the length alone; the second fetches at most 255 units and updates
    // cursor and direction.
    const u32 n = PlatImeGetReading(ctx, nullptr, 0, &cursor, &vertical);
    std::u16string s(std::min<u32>(n, 255), u'\0');
    if (n > 255)
        LogPrintfA(2, "ImeInput: reading of %u units cut", n);
    if (!s.empty())
        PlatImeGetReading(ctx, s.data(), u32(s.size()), &cursor, &vertical);
    PlatImeContextClose(s_layer.window, ctx);
    // The reading may have been cut, or the cursor may be out of range anyway; no cursor is better
    // than one outside the string.
    if (cursor > s.size())
        cursor = IME_NONE;
    PostReading(s, cursor, vertical ? 0 : 1, 0);
}

// Answer to a private notification, chosen by the method's version and language. For word
// 0x05020404 the version is 0x0502 and the language 0x0404, which is in the late group, so command
// 26 answers 1 and command 1 answers 0. Versions in neither group always answer 0.
intptr_t PrivateAnswer(u32 command) {
    const Identity& id = Identify(s_layer.layout);
    const u32 v = id.word >> 16, lang = id.word & 0xFFFF;
    const bool early = (lang == 0x804 && (v == 0x0401 || v == 0x0402)) ||
                       (lang == 0x404 && (v == 0x0402 || v == 0x0403 || v == 0x0404));
    const bool late = (lang == 0x404 && (v == 0x0500 || v == 0x0501 || v == 0x0502 || v == 0x0600)) ||
                      (lang == 0x804 && (v == 0x0503 || v == 0x0600));
    if (early && (command == 1 || command == 2))
        return 1;
    if (late && (command == 16 || command == 17 || command == 26 || command == 27 || command == 28))
        return 1;
    return 0;
}

// Characters of an open Simplified Chinese input method also go as 0x8003.
void SimplifiedChar(uintptr_t wParam, intptr_t lParam) {
    // Layouts below 0x20000000 have none of the top three bits set and are plain keyboards, which
    // are left alone, as are identified methods and ids 33 and 34.
    const Identity& id = Identify(s_layer.layout);
    if (s_layer.layout < 0x20000000 || id.identified || id.id == 33 || id.id == 34)
        return;
    if (PlatKeyIsDown(0x10))
        return;
    // Bits 16 to 23 of lParam are the scan code and bit 24 marks an extended key. This separates
    // the keypad from the arrow and editing keys, which share scan codes but are extended; the
    // keypad's divide key is the one that is extended itself.
    const u32 scan = (u32(lParam) >> 16) & 0xFF;
    const bool extended = (u32(lParam) >> 24) & 1;
    const bool keypad = (!extended && scan >= 0x47 && scan <= 0x53 && scan != 0x4A && scan != 0x4E) ||
                        (!extended && (scan == 0x37 || scan == 0x4A || scan == 0x4E)) ||
                        (extended && scan == 0x35);
    if ((id.id == 4 || id.id == 5) && keypad)
        return;
    const uintptr_t ctx = PlatImeContextOpen(s_layer.window);
    if (!ctx)
        return;
    u32 conversion = 0, sentence = 0;
    const bool open = PlatImeGetOpenStatus(ctx) &&
                      PlatImeGetConversionStatus(ctx, &conversion, &sentence);
    PlatImeContextClose(s_layer.window, ctx);
    // Method 4 also gets the message while Caps Lock is on, even if it is closed. The WM_CHAR
    // itself still takes its normal way, since the caller answers 0.
    if ((open && conversion != 0x500) || (id.id == 4 && PlatKeyIsToggled(0x14))) {
        OsInputEntry e{0, MSG_SIMPLIFIED_CHAR, wParam, lParam, nullptr};
        OsInputPostMessage(&e);
    }
}

// Packs the copy into one block: a 32-byte header, the text with its zero, then 12 bytes per
// clause. Five units and two clauses take 32 + 12 + 24 = 68 bytes. The block is handed to the
// input system and not freed here.
u32 BuildCompositionRecord(OsInputRecord* out) {
    Composition& c = Comp();
    const u32 textBytes = (TextLength() + 1) * 2;
    const u32 clauseBytes = c.clauseCount * 12;
    auto* r = static_cast<ImeCompositionRecord*>(MEMALLOC(32 + textBytes + clauseBytes, 0));
    *r = ImeCompositionRecord{c.start, c.end, c.cursor, c.composing, c.mode, c.clauseCount,
                              textBytes, clauseBytes};
    u8* p = reinterpret_cast<u8*>(r + 1);
    // An array without elements has no terminator to copy, but textBytes is still 2, so a zero
    // unit is written instead.
    if (c.text.Count())
        std::memcpy(p, c.text.Ptr(), textBytes);
    else
        std::memset(p, 0, 2);
    if (clauseBytes)
        std::memcpy(p + textBytes, c.clauses, clauseBytes);
    *out = OsInputRecord{};
    out->kind = OS_INPUT_COMPOSITION;
    out->data = OsInputKeepBlock(r);
    return 1;
}

// A new keyboard layout: legacy input-method layouts (top three bits set)
// take the classic mode, every other one the framework.
void SwitchMode(u32 layout) {
    // Example: 0xE0010411 has all three bits set and goes classic, 0x04110411 goes to the
    // framework. The caller makes sure that the framework is available.
    if ((layout & 0xE0000000u) != 0xE0000000u) {
        if (Framework())
            return;
        // The window gets its input context back first, since classic mode may have taken it away
        // while disabled; then the framework's focus follows the enabled flag.
        s_layer.mode = 1;
        if (s_layer.window)
            PlatImeAssociate(s_layer.window, true);
        if (s_layer.enabled)
            CtfSetFocus();
        else
            CtfKillFocus();
        return;
    }
    if (!Framework())
        return;
    s_layer.mode = 0;
    // Clearing the cached identity forces ExamineLayout to run in full even if the layout number
    // is unchanged.
    s_layer.identity = Identity{};
    ExamineLayout(layout);
    if (s_layer.window)
        PlatImeAssociate(s_layer.window, s_layer.enabled);
}

// Key with the exact state of both modifiers: {true, false, 0x08} matches Ctrl with Backspace, but
// not when Shift is held as well.
struct VkEntry {
    bool ctrl, shift;
    u32 vk;
};
const VkEntry kSwallowed[] = {
    {true, false, 0x08}, {true, false, 0x38}, {true, false, 0x59}, {true, false, 0x20},
    {true, false, 0x2E}, {false, false, 0x5D}, {false, false, 0x71}, {false, false, 0x72},
    {false, false, 0x73}, {false, false, 0x74}, {false, true, 0x75}, {true, false, 0x76},
    {false, true, 0x76}, {false, true, 0x77}, {true, false, 0x78}, {true, false, 0x79},
    {true, true, 0x79}, {true, false, 0x7A}, {true, false, 0x7B},
};

// The display's input method shows its own candidate box: at the caret.
void CaretRect(i32 left, i32 top, i32 right, i32 bottom) {
    if (Framework())
        CtfSetCaretRect(left, top, right, bottom);
    else if (s_layer.window)
        PlatImeSetCandidateBox(s_layer.window, left, top, right, bottom);
}

void OnFocus(bool gained) {
    if (gained)
        ImeOnSetFocus();
    else
        ImeOnKillFocus();
}

// The initialisers are positional, so their order has to match the members of OsImeLayer.
const OsImeLayer kLayer = {
    ImeOnWindowMessage,
    ImeGetMessage,
    ImeMakeInputRecord,
    ImeMakeFrameworkRecord,
    OnFocus,
    ImeSetText,
    ImeSetSelection,
    CaretRect,
};

}  // namespace

// Chooses the mode and sets up the state; a repeated call returns at once until ImeDetachWindow
// has cleared it.
void ImeInitialize() {
    if (s_layer.initialised)
        return;
    const PlatOsVersionInfo version = PlatOsVersionGet();
    if (!version.legacyFamily && version.major > 5)
        s_layer.frameworkAvailable = CtfStart() != 0;
    // The starting mode depends on the current layout as well: the framework is used only if none
    // of the layout's top three bits is set.
    s_layer.mode = s_layer.frameworkAvailable && (PlatImeKeyboardLayout() & 0xE0000000u) == 0 ? 1 : 0;
    // The toolbar is handled here only without the framework. Bit 0 of the returned state decides
    // whether the layer goes on managing it; if it is clear, the state is put back at once and
    // focus changes leave the toolbar alone.
    if (!s_layer.frameworkAvailable) {
        s_layer.toolbarState = PlatImeHideToolbar();
        s_layer.toolbarHidden = (s_layer.toolbarState & 1) != 0;
        if (!s_layer.toolbarHidden)
            PlatImeRestoreToolbar(s_layer.toolbarState);
    }
    s_layer.comp = new Composition;
    s_layer.comp->text.SetChunk(256);
    // One element, the zero, is the empty text; the rest of the code counts on the terminator
    // being there.
    s_layer.comp->text.SetCount(1);
    s_layer.comp->text[0] = 0;
    s_layer.initialised = true;
    s_layer.identity = Identity{};
    ExamineLayout(PlatImeKeyboardLayout());
}

// Input starts out disabled, so a caller must send ImeCommand kind 1 before text can be composed.
void ImeAttachWindow(PlatWnd wnd) {
    s_layer.window = wnd;
    s_layer.enabled = false;
    // The framework is attached whenever it runs, so a layout change can
    // move to it; a window it cannot serve leaves the classic mode.
    if (s_layer.frameworkAvailable && !CtfAttachWindow(wnd)) {
        CtfStop();
        s_layer.frameworkAvailable = false;
        s_layer.mode = 0;
    }
    // In classic mode disabling means taking the input context away from the window. The callback
    // table is registered after that, once the mode is settled.
    if (!Framework())
        PlatImeAssociate(wnd, false);
    OsInputSetImeLayer(&kLayer);
}

// The callbacks are withdrawn first, so none of them arrives while the state is being taken apart.
// The window gets its input context back and the toolbar its earlier state.
void ImeDetachWindow() {
    OsInputSetImeLayer(nullptr);
    if (s_layer.window)
        PlatImeAssociate(s_layer.window, true);
    if (s_layer.frameworkAvailable)
        CtfStop();
    if (s_layer.toolbarHidden)
        PlatImeRestoreToolbar(s_layer.toolbarState);
    if (s_layer.comp) {
        s_layer.comp->text.Free();
        delete s_layer.comp;
    }
    // Clears initialised along with everything else, so ImeInitialize can run again and late
    // window messages are answered with 0.
    s_layer = Layer{};
}

// Carries out a request from the engine: 0 disables, 1 enables, 2 closes the candidates, 3 selects
// one, 4 selects one and moves the page to it, 5 cancels and 6 completes the composition. a is the
// candidate list and b the candidate. The framework has no separate cancel here, ignores 4 and
// makes no use of a.
void ImeCommand(u32 kind, u32 a, u32 b) {
    const PlatWnd wnd = s_layer.window;
    if (Framework()) {
        switch (kind) {
        case 0: s_layer.enabled = false; CtfKillFocus(); return;
        case 1: s_layer.enabled = true; CtfSetFocus(); return;
        case 2: CtfCloseCandidates(); return;
        case 3: CtfSelectCandidate(b); return;
        case 4: return;
        case 5:
        case 6: CtfEndComposition(); return;
        default: AssertFatal("kind <= 6", "ImeInput", 2);
        }
    }
    switch (kind) {
    case 0:
    case 1:
        s_layer.enabled = kind == 1;
        PlatImeAssociate(wnd, kind == 1);
        return;
    default: break;
    }
    // The remaining kinds talk to the window's input context; without one the request is dropped
    // silently.
    const uintptr_t ctx = PlatImeContextOpen(wnd);
    if (!ctx)
        return;
    switch (kind) {
    case 2: PlatImeNotify(ctx, PLAT_IME_NI_CLOSECANDIDATE, a, 0); break;
    case 3: PlatImeNotify(ctx, PLAT_IME_NI_SELECTCANDIDATESTR, a, b); break;
    case 4:
        PlatImeNotify(ctx, PLAT_IME_NI_SELECTCANDIDATESTR, a, b);
        PlatImeNotify(ctx, PLAT_IME_NI_SETCANDIDATE_PAGESTART, a, b);
        break;
    case 5: PlatImeNotify(ctx, PLAT_IME_NI_COMPOSITIONSTR, PLAT_IME_CPS_CANCEL, 0); break;
    case 6: PlatImeNotify(ctx, PLAT_IME_NI_COMPOSITIONSTR, PLAT_IME_CPS_COMPLETE, 0); break;
    default: AssertFatal("kind <= 6", "ImeInput", 2);
    }
    PlatImeContextClose(wnd, ctx);
}

// Sees window messages as they arrive. In framework mode it acts on activation alone and answers 0
// throughout. In classic mode it collects the data that ImeMakeInputRecord needs later, so
// composition strings are read here, while they are current.
intptr_t ImeOnWindowMessage(PlatWnd /*wnd*/, u32 msg, uintptr_t wParam, intptr_t lParam) {
    if (!s_layer.initialised)
        return 0;
    if (Framework()) {
        if (msg == WM_ACTIVATE)
            ImeSetWindowActive((wParam & 0xFFFF) != 0);
        return 0;
    }
    switch (msg) {
    case WM_IME_STARTCOMPOSITION:
    case WM_IME_ENDCOMPOSITION:
    case WM_INPUTLANGCHANGE: return 1;
    case WM_IME_COMPOSITION:
        // Without a language (or while disabled) the method's strings stay out.
        if (s_layer.language != IME_LANG_NONE && s_layer.enabled)
            CompositionUpdate(lParam);
        return 1;
    case WM_IME_SETCONTEXT: return 0;  // the game window is no popup
    case WM_IME_NOTIFY:
        switch (u32(wParam)) {
        case IMN_CLOSESTATUSWINDOW:
        case IMN_OPENSTATUSWINDOW:
        case IMN_SETCONVERSIONMODE:
        case IMN_SETOPENSTATUS: return 0;
        case IMN_OPENCANDIDATE:
        case IMN_CHANGECANDIDATE:
            // lParam is a set of bits, one per candidate list. The value 1 means list 0 alone, the
            // one CandidateRecord reads.
            if (lParam != 1)
                return 0;
            s_layer.candidateOpen = true;
            // A rejected list attaches nothing, and ImeMakeInputRecord then finds no data and
            // makes no record.
            if (void* rec = CandidateRecord()) {
                OsInputAttachData(rec);
                return 1;
            }
            return 0;
        case IMN_CLOSECANDIDATE:
            if (lParam != 1)
                return 0;
            s_layer.candidateOpen = false;
            return (s_layer.language == IME_LANG_CHINESE_SIMPLIFIED && Identify(s_layer.layout).id == 16)
                       ? 0
                       : 1;
        case IMN_PRIVATE:
            // Private notifications have a meaning particular to each method, so they are
            // interpreted for identified ones only.
            if (!Identified())
                return 0;
            if (!s_layer.candidateOpen)
                ReadPrivateReading();
            return PrivateAnswer(u32(lParam));
        default: return 1;
        }
    case WM_CHAR:
        if (s_layer.language == IME_LANG_CHINESE_SIMPLIFIED)
            SimplifiedChar(wParam, lParam);
        return 0;
    default: return 0;
    }
}

// Turns a queued entry into a record; 1 means out is to be delivered, 0 that there is nothing to
// report. out is cleared in either case.
u32 ImeMakeInputRecord(const OsInputEntry* e, OsInputRecord* out) {
    if (!out)
        AssertFatal("out", "ImeInput", 3);
    *out = OsInputRecord{};
    if (!s_layer.initialised)
        return 0;
    // The mode is switched before it is tested, so a change to a framework layout ends just below
    // without a classic record, while a change to a legacy layout goes on to report its state.
    if (s_layer.frameworkAvailable && e->message == WM_INPUTLANGCHANGE)
        SwitchMode(u32(e->lParam));
    if (Framework())
        return 0;
    switch (e->message) {
    case WM_IME_SETCONTEXT:
        if (!e->wParam)
            return 0;
        StateRecord(PlatImeKeyboardLayout(), out);
        return 1;
    case WM_INPUTLANGCHANGE: {
        const u32 layout = u32(e->lParam);
        // Cleared so that a layout reported again is examined afresh. This must come before
        // StateRecord, which relies on the language and identity stored for the layout.
        s_layer.identity = Identity{};
        ExamineLayout(layout);
        if (const uintptr_t ctx = PlatImeContextOpen(s_layer.window)) {
            PlatImeShowReadingWindow(ctx, false);
            PlatImeContextClose(s_layer.window, ctx);
        }
        StateRecord(layout, out);
        return 1;
    }
    case WM_IME_STARTCOMPOSITION: return 0;
    case WM_IME_ENDCOMPOSITION: {
        // A display's input method keeps talking while the layer is off or
        // the layout has no language: its compositions stay out.
        if (!s_layer.enabled || s_layer.language == IME_LANG_NONE)
            return 0;
        // The range closes up at its end, so text already in place is kept and the next
        // composition goes behind it; composing 0 in the record marks the end.
        Composition& c = Comp();
        c.start = c.end;
        c.cursor = c.composing = c.mode = c.clauseCount = 0;
        return BuildCompositionRecord(out);
    }
    case WM_IME_COMPOSITION:
        if (!s_layer.enabled || s_layer.language == IME_LANG_NONE)
            return 0;
        return BuildCompositionRecord(out);
    case WM_IME_NOTIFY:
        switch (u32(e->wParam)) {
        case IMN_CHANGECANDIDATE:
        case IMN_OPENCANDIDATE:
            if (!e->extra)
                return 0;
            out->kind = e->wParam == IMN_OPENCANDIDATE ? OS_INPUT_CANDIDATE_OPEN
                                                       : OS_INPUT_CANDIDATE_CHANGE;
            return 1;  // the OS layer keeps the entry's record for it
        case IMN_CLOSECANDIDATE: out->kind = OS_INPUT_CANDIDATE_CLOSE; return 1;
        case IMN_SETCONVERSIONMODE:
        case IMN_SETOPENSTATUS: StateRecord(PlatImeKeyboardLayout(), out); return 1;
        case IMN_PRIVATE:
            if (!e->extra)
                return 0;
            out->kind = OS_INPUT_IME_PRIVATE;
            return 1;
        default: return 0;
        }
    case MSG_READING:
        if (!e->extra)
            return 0;
        out->kind = OS_INPUT_IME_PRIVATE;
        return 1;
    default: return 0;
    }
}

// Counterpart for messages of the framework side. Composition, candidate open, candidate change
// and private records need a data block and are refused without one; the other two carry none and
// always succeed.
u32 ImeMakeFrameworkRecord(const OsInputEntry* e, OsInputRecord* out) {
    if (!out)
        AssertFatal("out", "ImeInput", 4);
    *out = OsInputRecord{};
    switch (e->message) {
    case 0x8005: out->kind = OS_INPUT_COMPOSITION; break;
    case 0x8006: out->kind = OS_INPUT_CANDIDATE_OPEN; break;
    case 0x8007: out->kind = OS_INPUT_CANDIDATE_CHANGE; break;
    case 0x8009: out->kind = OS_INPUT_IME_PRIVATE; break;
    case 0x8008: out->kind = OS_INPUT_CANDIDATE_CLOSE; return 1;
    case 0x800A: out->kind = OS_INPUT_IME_OTHER; return 1;
    default: return 0;
    }
    return e->extra ? 1 : 0;
}

// Returns false when no message is waiting. swallow tells the caller to drop a key; in framework
// mode that is decided by the framework for key presses and releases.
bool ImeGetMessage(PlatMsg* out, bool* swallow) {
    *swallow = false;
    if (Framework()) {
        if (!CtfPeekMessage(out, PLAT_PM_REMOVE))
            return false;
        if (out->msg == WM_KEYDOWN)
            *swallow = CtfKeyDown(*out) != 0;
        else if (out->msg == WM_KEYUP)
            *swallow = CtfKeyUp(*out) != 0;
        return true;
    }
    if (!PlatPeekMessage(out, 0))
        return false;
    // Key code 229 means that the input method has taken the key, so the real one must be asked
    // for. If it is one of the listed combinations, it is swallowed.
    if ((out->msg == WM_KEYDOWN || out->msg == WM_SYSKEYDOWN) && (out->wParam & 0xFFFF) == 229) {
        const u32 vk = PlatImeVirtualKey(out->wnd);
        const bool ctrl = PlatKeyIsDown(0x11), shift = PlatKeyIsDown(0x10);
        for (const VkEntry& k : kSwallowed)
            if (k.vk == vk && k.ctrl == ctrl && k.shift == shift)
                *swallow = true;
    }
    return true;
}

// Hides the toolbar again while the game has the focus; ImeOnKillFocus gives it back to the other
// programs.
void ImeOnSetFocus() {
    if (Framework())
        CtfOnWindowFocus();
    else if (s_layer.toolbarHidden)
        PlatImeHideToolbar();
}

void ImeOnKillFocus() {
    if (!Framework() && s_layer.toolbarHidden)
        PlatImeRestoreToolbar(s_layer.toolbarState);
}

// Replaces the copy of the edit box's text. Range and cursor are left as they are, so
// ImeSetSelection should follow if they have changed.
void ImeSetText(const char16_t* text, u32 count) {
    if (Framework()) {
        CtfSetText(text, count);
        return;
    }
    if (!s_layer.comp)
        return;
    TArray<char16_t>& t = s_layer.comp->text;
    u32 n = 0;
    // count includes the terminator: with count 6 at most 5 units are copied, fewer if a zero
    // comes earlier. A null text or a count of 0 gives the empty string.
    while (text && n + 1 < count && text[n])
        ++n;
    t.SetCount(n + 1);
    if (n)
        std::memcpy(t.Ptr(), text, n * 2);
    t[n] = 0;
}

// a and b may come in either order: 7 and 3 give the range [3, 7). They are not checked against
// the text here; Replace clamps the range when it is used.
u32 ImeSetSelection(u32 cursor, u32 a, u32 b) {
    if (Framework())
        return CtfSetSelection(cursor, a, b);
    if (!s_layer.comp)
        return 0;
    Composition& c = Comp();
    c.cursor = cursor;
    c.start = std::min(a, b);
    c.end = std::max(a, b);
    return 1;
}

// The framework shows its own windows only while the game window is inactive. The composition is
// ended on either change, so none is carried across.
void ImeSetWindowActive(bool active) {
    if (!Framework())
        return;
    CtfSetShowOwnUi(!active);
    CtfEndComposition();
}

u32 ImeLanguageKind() {
    return s_layer.language;
}

// Takes a full layout as well as a bare language id, since LanguageOf looks at the low 16 bits
// alone.
u32 ImeLanguageKindOf(u32 language) {
    return LanguageOf(language);
}

u32 ImeIsFrameworkMode() {
    return Framework() ? 1 : 0;
}

u32 ImeIsEnabled() {
    return s_layer.enabled ? 1 : 0;
}

// A press alone would leave the key held in the event system for good, so
// the release goes with it.
void ImeKeyPageDown() {
    OsInputPagePress(true);
}

void ImeKeyPageUp() {
    OsInputPagePress(false);
}
