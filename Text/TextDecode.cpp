/*
 * Turns a coded string into display text by replacing ids with language strings, innermost nesting
 * first. TextDecodeAsync copies and parses the words, then asks the text cache for the ids that
 * have no ids nested in their arguments. TextDecodeStringReady takes each record, rewrites the
 * string with that id as literal text, and asks for parents whose nested parts have all become
 * text. Finish counts down the outstanding strings and, at zero, runs the fixup pass, calls the
 * callback and recycles the request. The parse tables, id list and template are scratch shared by
 * the thread's requests, valid only until the next parse.
 */
#include "Text/TextDecode.h"

#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Text/TextContext.h"
#include "Text/TextReader.h"
#include "Text/TextRecord.h"

// One decode in flight. It sits on the active list until its last string has arrived, then on the
// free list, keeping its arrays for reuse.
struct TextDecodeRequest {
    TextDecodeFn callback = nullptr;
    void* data = nullptr;
    u32 index = 0;
    // The buffers swap roles at each delivered string: words[index] is the current string and the
    // other one receives the next rewrite.
    TArray<TextWord> words[2];
    u32 language = 0;
    // Strings still to arrive, plus one held by TextDecodeAsync during set-up.
    u32 pending = 0;
    u32 female = 0;
    uintptr_t key = 0;
    HashNode node;
    ListLink link;
    TArray<char16_t> display;
    static void* operator new(size_t size) { return MEMALLOC(u32(size), 0); }
    static void operator delete(void* p) { MemFree(p); }
};

namespace {

u32 HashOf(uintptr_t key) {
    return u32(u64(key) ^ (u64(key) >> 32));
}

// Different pairs can XOR to the same key, so a lookup must also compare callback and data.
uintptr_t KeyOf(TextDecodeFn callback, void* data) {
    return reinterpret_cast<uintptr_t>(data) ^ reinterpret_cast<uintptr_t>(callback);
}

u32 Len(const TextWord* w) {
    u32 n = 0;
    while (w[n])
        ++n;
    return n;
}

// Fills the segment and argument tables of a valid coded string, without
// recursion (strings from servers may nest deeply).
bool ParseSegments(TextDecodeState* d, const TextWord* w, u32 count) {
    d->segs.Truncate(0);
    d->args.Truncate(0);
    d->open.Truncate(0);
    d->sep.Truncate(0);
    d->nest.Truncate(0);
    // Slots are kept one level deeper than the current token, so that the end of a nested argument
    // can index the level it closes.
    auto grow = [&](u32 depth) {
        while (d->open.Count() <= depth + 1) {
            d->open.Push(-1);
            d->sep.Push(-1);
            d->nest.Push(-1);
        }
    };
    auto close = [&](u32 depth, const TextWord* at) {
        if (depth < d->open.Count() && d->open[depth] >= 0) {
            d->segs[u32(d->open[depth])].end = u32(at - w);
            d->open[depth] = -1;
        }
    };
    TextReader reader(w, w + count);
    TextToken t;
    while (reader.Next(&t)) {
        const u32 depth = t.depth;
        grow(depth);
        switch (t.kind) {
        case TEXT_TOK_SEPARATOR:
            close(depth, t.begin);
            d->sep[depth] = i32(t.begin - w);
            break;
        case TEXT_TOK_ID: {
            close(depth, t.begin);
            TextSegInfo s{};
            // A preceding separator belongs to the segment, so replacing the segment swallows it
            // too. For a one-word id, a separator and another one-word id, the segments are words
            // [0,1) and [1,3).
            s.begin = d->sep[depth] >= 0 ? u32(d->sep[depth]) : u32(t.begin - w);
            s.id = TextId(t.value);
            // The parent is whichever segment is open one level up, since its argument contains
            // this one.
            s.parent = depth > 0 ? d->open[depth - 1] : -1;
            if (s.parent >= 0)
                ++d->segs[u32(s.parent)].hasChild;
            d->sep[depth] = -1;
            d->open[depth] = i32(d->segs.Push(s) - 1);
            break;
        }
        case TEXT_TOK_KEY:
            d->segs[u32(d->open[depth])].key = t.value;
            break;
        case TEXT_TOK_ARG: {
            // The range starts out empty just past the argument word; a literal or the end of the
            // nested content fills it in later.
            TextArgInfo a{d->open[depth], t.code, u32(t.end - w), u32(t.end - w), 0};
            const u32 index = d->args.Push(a) - 1;
            if (TextIsSegmentCode(t.code)) {
                grow(depth + 1);
                d->nest[depth + 1] = i32(index);
            }
            break;
        }
        case TEXT_TOK_NUMBER:
            d->args.Last().value = t.value;
            break;
        case TEXT_TOK_LITERAL:
            d->args.Last().begin = u32(t.begin - w);
            d->args.Last().end = u32(t.end - w) - 1;
            break;
        // Literal items make no segment and do not raise hasChild, so a parent's count shrinks
        // with each parse as its nested ids become text.
        case TEXT_TOK_LITERAL_ITEM:
            close(depth, t.begin);
            d->sep[depth] = -1;
            break;
        case TEXT_TOK_NEST_END:
            close(depth + 1, t.begin);
            d->args[u32(d->nest[depth + 1])].end = u32(t.begin - w);
            break;
        case TEXT_TOK_END:
            close(0, t.begin);
            break;
        }
    }
    return !reader.Error();
}

void PushChars(TArray<TextWord>* out, const char16_t* s) {
    for (; *s; ++s)
        out->Push(TextWord(*s));
}

// Writes decimal digits with a separator tag between groups of three and a plural tag at the end:
// 1234567 gives 1[sep]234[sep]567[plur]. Only the value 1 gets [sing]; 0 is written as "0" and
// gets [plur].
void PushNumber(TArray<TextWord>* out, u64 value) {
    char16_t digits[24];
    u32 n = 0;
    u64 v = value;
    do {
        digits[n++] = char16_t(u'0' + v % 10);
        v /= 10;
    } while (v);
    for (u32 i = n; i-- > 0;) {
        out->Push(digits[i]);
        if (i && i % 3 == 0)
            PushChars(out, u"[sep]");
    }
    PushChars(out, value == 1 ? u"[sing]" : u"[plur]");
}

// Placeholder hashes of "num1%" .. "num6%", "str1%" .. "str3%".
u32 SlotOf(const char16_t* name) {
    static const char16_t* const kNames[9] = {u"num1%", u"num2%", u"num3%", u"num4%", u"num5%",
                                              u"num6%", u"str1%", u"str2%", u"str3%"};
    static u32 hashes[9];
    static bool ready = false;
    if (!ready) {
        for (u32 i = 0; i < 9; ++i)
            hashes[i] = StrHashIW(kNames[i]);
        ready = true;
    }
    // The five characters include the closing '%', so a longer name such as "num12%" does not pass
    // for "num1%".
    const u32 h = StrHashIW(name, 5);
    for (u32 i = 0; i < 9; ++i)
        if (hashes[i] == h)
            return i + 1;
    return 0;
}

// Appends template `s` to `out`, filling placeholders from the arguments owned by segment `seg`.
// "%%" gives one '%'; an unknown placeholder, or one without an argument, gives nothing.
void Expand(TextDecodeState* d, const TextWord* w, i32 seg, const char16_t* s,
            TArray<TextWord>* out) {
    for (const char16_t* p = s; *p;) {
        if (*p != u'%') {
            out->Push(TextWord(*p++));
            continue;
        }
        if (p[1] == u'%') {
            out->Push(u'%');
            p += 2;
            continue;
        }
        const char16_t* close = p + 1;
        while (*close && *close != u'%')
            ++close;
        if (!*close)
            return;  // no closing '%': the rest is dropped
        const u32 slot = SlotOf(p + 1);
        p = close + 1;
        if (!slot)
            continue;
        const TextArgInfo* arg = nullptr;
        // A string slot also accepts the nested code three higher: "%str1%" is slot 7 and takes
        // code 7 or 10. If several arguments fit, the first in the string wins.
        for (const TextArgInfo& a : d->args)
            if (a.owner == seg && (a.code == slot || (slot >= 7 && a.code == slot + 3))) {
                arg = &a;
                break;
            }
        if (!arg)
            continue;
        if (TextIsLiteralCode(arg->code)) {
            for (u32 k = arg->begin; k < arg->end; ++k)
                out->Push(w[k]);
        } else if (TextIsSegmentCode(arg->code)) {
            // Literal items only by now: their characters.
            for (u32 k = arg->begin; k < arg->end; ++k)
                if (w[k] >= STRING_CHAR_FIRST)
                    out->Push(w[k]);
        } else {
            PushNumber(out, arg->value);
        }
    }
}

TextDecodeState* State(TextContext* ctx) {
    return &ctx->decode;
}

// The request may already be off the table, through Finish or a cancel, hence the link test.
void Recycle(TextContext* ctx, TextDecodeRequest* r) {
    TextDecodeState* d = State(ctx);
    if (r->node.entryLink.IsLinked())
        d->table.Remove(r);
    d->active.Unlink(r);
    r->callback = nullptr;
    r->data = nullptr;
    d->free.InsertTail(r);
}

void RequestIds(TextContext* ctx, TextDecodeRequest* r) {
    TextDecodeState* d = State(ctx);
    for (u32 id : d->ids) {
        // Counted before it is requested, so that pending covers the id by the time its record
        // arrives.
        ++r->pending;
        TextCacheRequest(r->language, id, r);
    }
    d->ids.Truncate(0);
}

void LogInvalid(const char16_t* text, u32 n) {
    LogPrintfA(2, "Invalid string:");
    // Eight entries of four hex digits and a space, plus the terminator.
    char line[8 * 5 + 1];
    u32 used = 0;
    for (u32 i = 0; i < n; ++i) {
        StrPrintfA(line + used * 5, 6, "%04x ", u32(text[i]));
        if (++used == 8) {
            LogPrintfA(2, "%s", line);
            used = 0;
        }
    }
    if (used)
        LogPrintfA(2, "%s", line);
}

// Drops one count and completes the request when none is left. A cancelled request passes through
// here as well, to be recycled without a call.
void Finish(TextContext* ctx, TextDecodeRequest* r) {
    ASSERT(r->pending > 0);
    if (--r->pending)
        return;
    TextDecodeState* d = State(ctx);
    const TArray<TextWord>& cur = r->words[r->index];
    d->fixupIn.Truncate(0);
    const u32 n = Len(cur.Ptr());
    d->fixupIn.Reserve(n + 1);
    for (u32 i = 0; i < n; ++i)
        d->fixupIn.Push(char16_t(cur[i]));
    d->fixupIn.Push(0);
    TextFixupPass(d->fixupIn.Ptr(), n, r->language, r->female, &ctx->fixupTokens, &r->display);
    // Count includes the terminator, which must not reach the control character test below.
    const u32 len = r->display.Count() - 1;
    for (u32 i = 0; i < len; ++i) {
        const char16_t c = r->display[i];
        // A control character other than a newline voids the whole text: it is logged and the
        // callback receives an empty string.
        if (c != u'\n' && c < 32) {
            LogInvalid(r->display.Ptr(), len);
            r->display.Truncate(0);
            r->display.Push(0);
            break;
        }
    }
    // Off the table first: a callback that cancels its own pair finds
    // nothing to recycle twice.
    if (r->node.entryLink.IsLinked())
        d->table.Remove(r);
    if (TextDecodeFn fn = r->callback)
        fn(r->data, r->display.Ptr());
    Recycle(ctx, r);
}

}  // namespace

// Must run before the first decode, because the lists and the table need their link offsets.
void TextDecodeInit(TextContext* ctx) {
    TextDecodeState* d = State(ctx);
    d->free.SetLinkOffset(i32(offsetof(TextDecodeRequest, link)));
    d->active.SetLinkOffset(i32(offsetof(TextDecodeRequest, link)));
    d->table.Initialize(u32(offsetof(TextDecodeRequest, node)), 16);
    d->ids.SetChunk(64);
    d->raw.SetChunk(256);
    d->tmpl.SetChunk(128);
    ctx->cache.deliver = TextDecodeStringReady;
}

void TextDecodeDestroy(TextContext* ctx) {
    TextDecodeState* d = State(ctx);
    // Cancelled requests are off the table but may still be on the active list, which is why both
    // lists are emptied below.
    ASSERT_MSG(d->table.IsEmpty(), "decode requests still registered");
    for (TList<TextDecodeRequest>* list : {&d->free, &d->active})
        while (TextDecodeRequest* r = list->Head()) {
            list->Unlink(r);
            delete r;
        }
    d->table.Destroy();
}

// The callback may run before this returns, if the last Finish below finds that no string is
// outstanding.
TextDecodeRequest* TextDecodeAsync(const TextWord* coded, TextDecodeFn callback, void* data) {
    ASSERT(coded && callback);
    ASSERT_MSG((coded[0] & ~u32(WORD_BIT_MORE)) >= WORD_VALUE_BASE,
               "a decoded string starts with a text id");
    const u32 count = Len(coded) + 1;
    TextContext* ctx = TextGetContext();
    TextDecodeState* d = State(ctx);
    TextDecodeRequest* r = d->free.Head();
    if (r)
        d->free.Unlink(r);
    else
        r = new TextDecodeRequest;
    d->active.InsertTail(r);
    r->callback = callback;
    r->data = data;
    r->key = KeyOf(callback, data);
    d->table.Add(r, HashOf(r->key));
    r->index = 0;
    // Language and gender are fixed here, so a later change of either does not mix into a decode
    // under way.
    r->language = ctx->language;
    r->female = ctx->playerGender;
    // This extra count keeps deliveries from completing the request before all its ids are asked
    // for; the Finish at the end drops it.
    r->pending = 1;
    r->words[1].Truncate(0);

    if (!ParseSegments(d, coded, count))
        TextValidateCoded(coded, coded + count, true);  // logs the dump and ends
    TArray<TextWord>& cur = r->words[0];
    cur.SetCount(count);
    MemCopy(cur.Ptr(), coded, count * 2);

    // Ids beyond the language's files (server strings are checked for
    // grammar only) become id 0.
    const u64 limit = u64(TextCacheRowFileCount(r->language)) * ctx->cache.perFile;
    bool beyond = false;
    for (const TextSegInfo& s : d->segs)
        beyond |= s.id >= limit;
    // Only the id's own words are swapped for the single word of id 0; keys and arguments are
    // copied as they were. Word positions can shift, so the tables are parsed again.
    if (beyond) {
        cur.Truncate(0);
        TextReader reader(coded, coded + count);
        TextToken t;
        while (reader.Next(&t)) {
            if (t.kind == TEXT_TOK_ID && t.value >= limit) {
                LogPrintfA(2, "Text: id %llu is beyond the files of language %u; showing id 0",
                           (unsigned long long)t.value, r->language);
                cur.Push(WORD_VALUE_BASE);
                continue;
            }
            for (const TextWord* p = t.begin; p < t.end; ++p)
                cur.Push(*p);
        }
        ParseSegments(d, cur.Ptr(), cur.Count());
    }
    // Segments with nested ids wait, because their arguments must be plain text before Expand can
    // insert them.
    for (const TextSegInfo& s : d->segs)
        if (!s.hasChild)
            d->ids.Push(s.id);
    RequestIds(ctx, r);
    TextCacheUpdate(0);
    Finish(ctx, r);
    return r;
}

void TextDecodeCancel(TextDecodeFn callback, void* data) {
    TextContext* ctx = TextGetContext();
    TextDecodeState* d = State(ctx);
    const uintptr_t key = KeyOf(callback, data);
    // The same pair may be registered more than once, so this repeats until none is found.
    for (;;) {
        TextDecodeRequest* r = d->table.Find(HashOf(key), [&](const TextDecodeRequest* e) {
            return e->callback == callback && e->data == data;
        });
        if (!r)
            return;
        d->table.Remove(r);
        r->callback = nullptr;
        r->data = nullptr;
        // A request with strings outstanding stays active, since later deliveries still carry its
        // pointer; its last Finish recycles it.
        if (r->pending == 0)
            Recycle(ctx, r);
    }
}

// Replaces each childless segment that has this id. If none is left, the string is copied
// unchanged and the count still drops.
void TextDecodeStringReady(TextDecodeRequest* r, TextId id, const u8* record) {
    TextContext* ctx = TextGetContext();
    TextDecodeState* d = State(ctx);
    const TArray<TextWord>& src = r->words[r->index];
    // The rewrite goes to the other buffer because Expand still reads argument text from the
    // source words.
    r->index ^= 1;
    TArray<TextWord>& dst = r->words[r->index];
    dst.Truncate(0);
    const TextWord* w = src.Ptr();
    const u32 count = Len(w) + 1;
    // The source is the previous step's output; a broken one is our fault,
    // reported with the dump of the string and the template at hand.
    if (!ParseSegments(d, w, count)) {
        ctx->parse.substituting = true;
        ctx->parse.substId = id;
        ctx->parse.substTemplate = d->tmpl.Ptr();
        ctx->parse.substLen = d->tmpl.Count();
        TextValidateCoded(w, w + count, true);
    }

    u64 key = 0;
    for (const TextSegInfo& s : d->segs)
        if (s.id == id)
            key = s.key;
    TextRecordUnpack(record, key, &d->raw, &d->tmpl);

    // `at` is the next source word to copy. With words id A, separator, id B, terminator and B
    // arriving, word 0 is copied, the literal replaces words 1 and 2, and the last loop copies the
    // terminator.
    u32 at = 0;
    for (u32 i = 0; i < d->segs.Count(); ++i) {
        TextSegInfo& s = d->segs[i];
        if (s.id != id || s.hasChild)
            continue;
        s.replaced = 1;
        for (; at < s.begin; ++at)
            dst.Push(w[at]);
        dst.Push(CONCAT_LITERAL);
        Expand(d, w, i32(i), d->tmpl.Ptr(), &dst);
        dst.Push(TERM_INTERMEDIATE);
        at = s.end;
    }
    for (; at < count; ++at)
        dst.Push(w[at]);
    // Parents whose nested segments are all literal now are asked again.
    for (TextSegInfo& s : d->segs)
        s.replacedChildren = 0;
    for (const TextSegInfo& s : d->segs)
        if (s.parent >= 0 && s.replaced)
            ++d->segs[u32(s.parent)].replacedChildren;
    // Take a parent with two different nested ids: the first delivery replaces 1 of 2, so it
    // waits; the next parse counts only one child, 1 of 1 is replaced, and the parent is
    // requested.
    for (const TextSegInfo& s : d->segs)
        if (!s.replaced && s.hasChild && s.replacedChildren == s.hasChild)
            d->ids.Push(s.id);
    // Parents must be counted before Finish drops this string's count, or pending could reach zero
    // with ids still unreplaced.
    RequestIds(ctx, r);
    Finish(ctx, r);
}
