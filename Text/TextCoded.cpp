/*
 * Builds, checks and rewrites coded strings, which are 0-terminated runs of words holding ids and
 * their arguments. Each encode opens its array for appending, pushes the id and arguments, adds
 * the terminator and validates the whole. The functions without an array parameter take a buffer
 * from the calling thread's context, and their results last until TextBuffersRecycle; the TextBuf
 * variants write into the caller's array. Validation marks the context as parsing, so only one can
 * run at a time on a thread.
 */
#include "Text/TextCoded.h"

#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/Str.h"
#include "Text/TextContext.h"
#include "Text/TextReader.h"

namespace {

void* CreateContext() {
    auto* ctx = new TextContext;
    ctx->handedOut.SetLinkOffset(i32(offsetof(TextBuffer, link)));
    ctx->free.SetLinkOffset(i32(offsetof(TextBuffer, link)));
    TextCacheInit(&ctx->cache);
    TextDecodeInit(ctx);
    return ctx;
}

void FreeList(TList<TextBuffer>* list) {
    while (TextBuffer* b = list->Head()) {
        list->Unlink(b);
        delete b;
    }
}

// No parse may be running. The context owns its buffers whether they are free or handed out, so
// results still held by callers end here.
void DestroyContext(void* value) {
    auto* ctx = static_cast<TextContext*>(value);
    ASSERT(!ctx->parse.start);
    TextDecodeDestroy(ctx);
    TextCacheDestroy(&ctx->cache);
    FreeList(&ctx->handedOut);
    FreeList(&ctx->free);
    delete ctx;
}

// Words of one value, most significant first.
u32 ValueWords(u64 value, TextWord out[5]) {
    // Division yields the least significant digit first, so the digits are gathered here and then
    // reversed. The do loop gives zero one word, too. WORD_VALUE_RANGE itself takes two:
    // WORD_VALUE_BASE + 1 with WORD_BIT_MORE set, then plain WORD_VALUE_BASE.
    TextWord digits[5];
    u32 n = 0;
    do {
        digits[n++] = TextWord(value % WORD_VALUE_RANGE + WORD_VALUE_BASE);
        value /= WORD_VALUE_RANGE;
    } while (value);
    for (u32 i = 0; i < n; ++i)
        out[i] = TextWord(digits[n - 1 - i] | (i + 1 < n ? WORD_BIT_MORE : 0));
    return n;
}

void PushValue(TArray<TextWord>* buf, u64 value) {
    TextWord words[5];
    const u32 n = ValueWords(value, words);
    for (u32 i = 0; i < n; ++i)
        buf->Push(words[i]);
}

void PushWords(TArray<TextWord>* buf, const TextWord* words, u32 n) {
    buf->Reserve(n);
    for (u32 i = 0; i < n; ++i)
        buf->Push(words[i]);
}

// Step 1 of every encode: an array holding a coded string loses its
// terminator and gains a separator. An array holding only the terminator
// gains none, since a string must start with a value word to be decoded.
void OpenForAppend(TArray<TextWord>* buf) {
    // The word count stays the same for a filled array, as the separator takes the place of the
    // terminator; CheckResult adds a new terminator at the end.
    const u32 n = buf->Count();
    if (!n)
        return;
    ASSERT_MSG((*buf)[n - 1] == TEXT_WORD_TERMINATOR, "array does not hold a coded string");
    buf->Truncate(n - 1);
    if (n > 1)
        buf->Push(TEXT_WORD_SEPARATOR);
}

void DumpWords(const TextWord* start, const TextWord* end) {
    char line[8 * 5 + 1];
    u32 used = 0;
    for (const TextWord* p = start; p < end; ++p) {
        // Four hex digits, a space and the terminator make the 6; the next word overwrites that
        // terminator, so a line of 8 words fills all 41 characters.
        StrPrintfA(line + used * 5, 6, "%04x ", u32(*p));
        if (++used == 8) {
            LogPrintfA(2, "%s", line);
            used = 0;
        }
    }
    if (used)
        LogPrintfA(2, "%s", line);
    LogPrintfA(2, "");
}

// Logs the words being parsed and, during a substitution, the template as well, then stops for
// good. It reads the bounds from the context, so TextValidateCoded must not clear them first.
[[noreturn]] void StrictFailure(TextContext* ctx, const char* condition) {
    LogPrintfA(2, "Text parser data string:");
    DumpWords(ctx->parse.start, ctx->parse.end);
    if (ctx->parse.substituting) {
        LogPrintfA(2, "Text parser substitute string %u:", ctx->parse.substId);
        const char16_t* t = ctx->parse.substTemplate;
        char line[8 * 5 + 1];
        u32 used = 0;
        for (u32 i = 0; t && i < ctx->parse.substLen; ++i) {
            StrPrintfA(line + used * 5, 6, "%04x ", u32(t[i]));
            if (++used == 8) {
                LogPrintfA(2, "%s", line);
                used = 0;
            }
        }
        if (used)
            LogPrintfA(2, "%s", line);
        LogPrintfA(2, "");
    }
    AssertFatal(condition, TL_FILE, __LINE__);
}

// Counts the words before the terminator; callers pass n + 1 where the terminator has to be
// included.
u32 Len(const TextWord* coded) {
    u32 n = 0;
    while (coded[n])
        ++n;
    return n;
}

// Validates a finished encode strictly.
void CheckResult(TArray<TextWord>* buf) {
    const u32 n = buf->Count();
    ASSERT_MSG(n > 0, "empty coded string");
    const TextWord last = (*buf)[n - 1];
    // Tested before the terminator goes on: a string must not end in a separator, an open literal
    // or a second terminator.
    ASSERT(last != TEXT_WORD_TERMINATOR && last != TEXT_WORD_SEPARATOR && last != CONCAT_LITERAL);
    buf->Push(TEXT_WORD_TERMINATOR);
    // Strict, so a malformed encode stops here instead of reaching the caller.
    TextValidateCoded(buf->Ptr(), buf->Ptr() + buf->Count(), true);
}

// Ids at or beyond the count are taken as not encrypted, as are all ids before registration. Id 70
// is bit 6 of word 2.
bool IsEncrypted(const TextContext* ctx, TextId id) {
    return ctx->encryptedBits && id < ctx->encryptedCount &&
           (ctx->encryptedBits[id / 32] >> (id % 32) & 1);
}

// Writes each argument as its code word followed by a body: literals and coded strings are closed
// by TERM_INTERMEDIATE, while a number marks its own end through WORD_BIT_MORE. A code of 0 ends
// the list early, so unused places at the end may be left zero.
void PushArgs(TArray<TextWord>* buf, TextArgs args) {
    for (const TextArg& a : args) {
        if (a.code == 0)
            break;
        ASSERT_MSG(a.code <= TEXT_ARG_LAST, "argument code 1..15");
        buf->Push(TextWord(WORD_VALUE_BASE + a.code));
        if (TextIsLiteralCode(a.code)) {
            ASSERT_MSG(a.literal, "null literal argument");
            // Brackets and backslashes get a backslash in front, so "a[b" is written as the four
            // units a, \, [, b.
            for (const char16_t* c = a.literal; *c; ++c) {
                char16_t u = *c;
                // Player and server text: a unit below 10 would end or break
                // the literal, so it is shown as a replacement character.
                if (u < STRING_CHAR_FIRST)
                    u = 0xFFFD;
                else if (u == u'[' || u == u'\\' || u == u']')
                    buf->Push(u'\\');
                buf->Push(TextWord(u));
            }
            buf->Push(TERM_INTERMEDIATE);
        } else if (TextIsSegmentCode(a.code)) {
            ASSERT_MSG(a.coded, "null coded string argument");
            const u32 n = Len(a.coded);
            ASSERT_MSG(n > 0, "empty coded string argument");
            // Checked on its own before it is embedded, so that a broken part is reported with its
            // own words. Its terminator is left out, since a 0 inside would cut the outer string
            // short.
            TextValidateCoded(a.coded, a.coded + n + 1, true);
            PushWords(buf, a.coded, n);
            buf->Push(TERM_INTERMEDIATE);
        } else {
            PushValue(buf, a.number);
        }
    }
}

void EncodeInto(TextContext* ctx, TArray<TextWord>* buf, TextId id, TextArgs args) {
    OpenForAppend(buf);
    if (IsEncrypted(ctx, id)) {
        LogPrintfA(2, "Text: Encoding encrypted string (%u). Check this string's security field.",
                   id);
        // The id is replaced by 0 while the arguments are still written after it.
        id = 0;
    }
    PushValue(buf, id);
    PushArgs(buf, args);
    CheckResult(buf);
}

// `coded` must not lie in `buf`: opening the array replaces its terminator, and growing it may
// move the words before they are copied.
void AppendCodedInto(TArray<TextWord>* buf, const TextWord* coded) {
    ASSERT_MSG(coded, "null coded string");
    const u32 n = Len(coded);
    ASSERT_MSG(n > 0, "empty coded string");
    TextValidateCoded(coded, coded + n + 1, true);
    OpenForAppend(buf);
    PushWords(buf, coded, n);
    CheckResult(buf);
}

// A fresh per-thread result, optionally starting as a copy of `coded`.
TArray<TextWord>* Result(TextContext* ctx, const TextWord* coded) {
    TextBuffer* b = TextBufferTake(ctx);
    b->words.Truncate(0);
    if (coded) {
        const u32 n = Len(coded);
        if (n)  // may be empty
            TextValidateCoded(coded, coded + n + 1, true);
        // The terminator is copied as well because OpenForAppend expects to find one. An empty
        // `coded` thus becomes a lone terminator, which is dropped there without adding a
        // separator.
        PushWords(&b->words, coded, n + 1);
    }
    return &b->words;
}

}  // namespace

TextContext* TextGetContext() {
    auto* ctx = static_cast<TextContext*>(PropGetSlot(PROP_SLOT_TEXT));
    ASSERT_MSG(ctx, "thread has no text context");
    return ctx;
}

// Takes the first free buffer or makes a new one, and keeps it listed as handed out until
// TextBuffersRecycle. A reused buffer still holds its old words, so Result and TextResolveIdArgs
// truncate it first.
TextBuffer* TextBufferTake(TextContext* ctx) {
    TextBuffer* b = ctx->free.Head();
    if (b) {
        ctx->free.Unlink(b);
        --ctx->freeCount;
    } else {
        b = new TextBuffer;
        b->words.SetChunk(TEXT_BUFFER_CHUNK);
        b->words.Reserve(TEXT_BUFFER_CHUNK);
    }
    ctx->handedOut.InsertTail(b);
    ++ctx->handedOutCount;
    return b;
}

void TextRegisterSlot() {
    PropRegisterCreate(PROP_SLOT_TEXT, CreateContext);
    PropRegisterDestroy(PROP_SLOT_TEXT, DestroyContext);
}

// Returns the number of words written; no terminator is added.
u32 TextWriteValue(u64 value, TextWord out[5]) {
    return ValueWords(value, out);
}

const TextWord* TextEncodeId(TextId id) {
    return TextEncodeIdArgs(id, {});
}

const TextWord* TextEncodeIdArgs(TextId id, TextArgs args) {
    TextContext* ctx = TextGetContext();
    TArray<TextWord>* buf = Result(ctx, nullptr);
    EncodeInto(ctx, buf, id, args);
    return buf->Ptr();
}

// Takes over only the leading value of `encoded`, plus a second one when that begins with
// WORD_BIT_MORE; whatever follows is left out and replaced by `args`.
const TextWord* TextEncodeCodedIdArgs(const TextWord* encoded, TextArgs args) {
    ASSERT(encoded);
    TArray<TextWord>* buf = Result(TextGetContext(), nullptr);
    auto copyValue = [&](const TextWord* p) {
        for (;;) {
            const u32 w = *p;
            ASSERT_MSG((w & ~u32(WORD_BIT_MORE)) >= WORD_VALUE_BASE, "not a value word");
            buf->Push(TextWord(w));
            ++p;
            if (!(w & WORD_BIT_MORE))
                return p;
        }
    };
    const TextWord* p = copyValue(encoded);
    // The terminator has no WORD_BIT_MORE, so a string that ends after its first value stops here.
    // A second value of a single word is not copied either.
    if (*p & WORD_BIT_MORE)
        copyValue(p);
    PushArgs(buf, args);
    CheckResult(buf);
    return buf->Ptr();
}

const TextWord* TextAppendId(const TextWord* coded, TextId id) {
    return TextAppendIdArgs(coded, id, {});
}

// `coded` itself is not changed: the new segment is added to a copy, and an empty `coded` gives
// just the new segment.
const TextWord* TextAppendIdArgs(const TextWord* coded, TextId id, TextArgs args) {
    ASSERT_MSG(coded, "null coded string");
    TextContext* ctx = TextGetContext();
    TArray<TextWord>* buf = Result(ctx, coded);
    EncodeInto(ctx, buf, id, args);
    return buf->Ptr();
}

const TextWord* TextConcat(const TextWord* a, const TextWord* b) {
    ASSERT_MSG(a, "null coded string");
    TArray<TextWord>* buf = Result(TextGetContext(), a);
    AppendCodedInto(buf, b);
    return buf->Ptr();
}

// Adds arguments to the last segment instead of opening a new one. Returns null if `coded` is null
// or invalid, ends in a literal item, or does not validate with the new words; wrong entries in
// `args` still fail the asserts of PushArgs.
const TextWord* TextAddArgs(const TextWord* coded, TextArgs args) {
    if (!TextIsValidCoded(coded))
        return nullptr;
    // Words after a literal item would start a segment of their own.
    TextReader reader(coded, coded + Len(coded) + 1);
    TextToken t;
    bool literalLast = false;
    while (reader.Next(&t))
        if (t.depth == 0 && t.kind != TEXT_TOK_END)
            literalLast = t.kind == TEXT_TOK_LITERAL_ITEM;
    if (literalLast)
        return nullptr;
    TArray<TextWord>* buf = Result(TextGetContext(), coded);
    // Only the terminator goes and no separator takes its place, so the new words continue the
    // segment.
    buf->Truncate(buf->Count() - 1);
    PushArgs(buf, args);
    buf->Push(TEXT_WORD_TERMINATOR);
    return TextValidateCoded(buf->Ptr(), buf->Ptr() + buf->Count(), false) ? buf->Ptr() : nullptr;
}

const TextWord* TextBufEncodeId(TArray<TextWord>* buf, TextId id) {
    return TextBufEncodeIdArgs(buf, id, {});
}

// Replaces whatever `buf` held. The returned pointer is into `buf`, so it lasts until that array
// changes and does not depend on recycling.
const TextWord* TextBufEncodeIdArgs(TArray<TextWord>* buf, TextId id, TextArgs args) {
    ASSERT(buf);
    buf->Truncate(0);
    EncodeInto(TextGetContext(), buf, id, args);
    return buf->Ptr();
}

const TextWord* TextBufAppendId(TArray<TextWord>* buf, TextId id) {
    return TextBufAppendIdArgs(buf, id, {});
}

// Starts a new segment after the string already in `buf`; an array with no words works too and
// gets no separator.
const TextWord* TextBufAppendIdArgs(TArray<TextWord>* buf, TextId id, TextArgs args) {
    ASSERT(buf);
    EncodeInto(TextGetContext(), buf, id, args);
    return buf->Ptr();
}

const TextWord* TextBufAppendCoded(TArray<TextWord>* buf, const TextWord* coded) {
    ASSERT(buf);
    AppendCodedInto(buf, coded);
    return buf->Ptr();
}

// Replaces numeric arguments with codes from `first` to `last`, at most three codes, by names from
// `fn`. The offset from `first` is kept: `first` + 1 becomes TEXT_ARG_CODED_FIRST + 1 when a name
// is returned, or an empty text argument TEXT_ARG_STR_FIRST + 1 when it is null.
const TextWord* TextResolveIdArgs(const TextWord* coded, u32 first, u32 last, TextResolveFn fn,
                                  void* param) {
    ASSERT(coded && fn);
    ASSERT(first <= last && last - first <= 2 && TextIsNumericCode(first) &&
           TextIsNumericCode(last));
    TextContext* ctx = TextGetContext();
    TextBuffer* b = TextBufferTake(ctx);
    TArray<TextWord>* out = &b->words;
    out->Truncate(0);
    const u32 n = Len(coded);
    // Reads the tokens directly rather than through TextValidateCoded, which would mark a parse as
    // running and make any encode inside the callback fail its assert.
    TextReader reader(coded, coded + n + 1);
    TextToken t;
    bool ok = true;
    while (reader.Next(&t)) {
        if (t.kind == TEXT_TOK_ARG && t.code >= first && t.code <= last) {
            // The value follows its code as a token of its own and is consumed here, so the old
            // number is not copied.
            TextToken value;
            if (!reader.Next(&value)) {
                ok = false;
                break;
            }
            // The callback may encode (and so take buffers) itself.
            const TextWord* name = fn(u32(value.value), param);
            if (name) {
                out->Push(TextWord(WORD_VALUE_BASE + TEXT_ARG_CODED_FIRST + (t.code - first)));
                PushWords(out, name, Len(name));
            } else {
                out->Push(TextWord(WORD_VALUE_BASE + TEXT_ARG_STR_FIRST + (t.code - first)));
            }
            out->Push(TERM_INTERMEDIATE);
            continue;
        }
        // All other tokens are copied word for word, the end token included.
        PushWords(out, t.begin, u32(t.end - t.begin));
        if (t.kind == TEXT_TOK_END)
            break;
    }
    if (reader.Error())
        ok = false;
    if (ok && (!out->Count() || !TextValidateCoded(out->Ptr(), out->Ptr() + out->Count(), false)))
        ok = false;
    if (!ok) {
        // Broken input or an unusable name gives the text of id 0 instead of a partial result, so
        // the caller never gets null.
        out->Truncate(0);
        PushValue(out, 0);
        out->Push(TEXT_WORD_TERMINATOR);
    }
    return out->Ptr();
}

// Reads tokens up to the end token and returns the position after it. On failure it returns null,
// or does not return at all when `strict` is set.
const TextWord* TextValidateCoded(const TextWord* start, const TextWord* end, bool strict) {
    ASSERT(start && end >= start);
    TextContext* ctx = TextGetContext();
    // parse.start doubles as the mark of a running parse, which is why it must be null here and is
    // cleared before a normal return.
    ASSERT_MSG(!ctx->parse.start, "a parse is already running");
    ctx->parse.start = start;
    ctx->parse.end = end;
    TextReader reader(start, end);
    TextToken t;
    const TextWord* result = nullptr;
    while (reader.Next(&t)) {
        if (t.kind == TEXT_TOK_END) {
            result = t.end;
            break;
        }
    }
    if (!result && strict)
        StrictFailure(ctx, reader.Error() ? reader.Error() : "data + 1 == term");
    ASSERT_MSG(ctx->parse.start, "no parse is running");
    ctx->parse.start = ctx->parse.end = nullptr;
    return result;
}

// The first word must be a value word, whether or not more words of that value follow; an empty
// string fails this test. The string must be 0-terminated, since its length is measured before it
// is validated.
u32 TextIsValidCoded(const TextWord* coded) {
    if (!coded || (coded[0] & ~u32(WORD_BIT_MORE)) < WORD_VALUE_BASE)
        return 0;
    const u32 n = Len(coded);
    return TextValidateCoded(coded, coded + n + 1, false) ? 1 : 0;
}

u32 TextCodedLen(const TextWord* coded) {
    return Len(coded);
}

// Ends the life of every result handed out on this thread, so it must run when no such pointer is
// still in use.
void TextBuffersRecycle() {
    TextContext* ctx = TextGetContext();
    // Back to the front in the order taken, so that the next frame gets the
    // same buffers for the same texts and none has to grow again.
    while (TextBuffer* b = ctx->handedOut.Tail()) {
        ctx->handedOut.Unlink(b);
        ctx->free.InsertHead(b);
    }
    ctx->freeCount += ctx->handedOutCount;
    ctx->handedOutCount = 0;
    while (ctx->freeCount > TEXT_FREE_BUFFERS_KEPT) {
        // Trims from the tail, where the buffers that went unused the longest stand, so those just
        // returned are kept first.
        TextBuffer* b = ctx->free.Tail();
        ctx->free.Unlink(b);
        delete b;
        --ctx->freeCount;
    }
}

u32 TextBuffersFreeCount() {
    return TextGetContext()->freeCount;
}

u32 TextBuffersHandedOut() {
    return TextGetContext()->handedOutCount;
}

// `bits` holds one bit per id, 32 to a word, so 100 ids need 4 words. A second registration may
// bring another table but must keep the count.
void TextSetEncryptedIds(u32 count, const u32* bits) {
    ASSERT(bits);
    TextContext* ctx = TextGetContext();
    ASSERT_MSG(!ctx->encryptedBits || ctx->encryptedCount == count,
               "encrypted ids registered again with another count");
    ctx->encryptedCount = count;
    ctx->encryptedBits = bits;
}

u32 TextGetLanguage() {
    return TextGetContext()->language;
}

// Applies to the calling thread only, as each thread has its own context.
void TextSetLanguage(u32 language) {
    TextGetContext()->language = language;
}

void TextSetPlayerGender(u32 female) {
    ASSERT(female <= 1);
    TextGetContext()->playerGender = female;
}

u32 TextGetPlayerGender() {
    return TextGetContext()->playerGender;
}
