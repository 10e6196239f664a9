/*
 * Turns a command line into typed values, held in rows built from a caller's option table and read
 * back by slot. CmdParserParse sets up one ParseState and passes the text to ParseText, which cuts
 * it into tokens; HandleToken then gives each to a waiting option, the option reader, the @file
 * reader or the next positional row. File contents go back through ParseText with the same state,
 * so a waiting option and the positional count carry across file borders. An error travels up as
 * false and ends the whole parse. CmdSetProcessArgs has to run before a parse without a text,
 * which otherwise sees an empty line.
 */
#include "App/AppOptionsCmd.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Platform/PlatText.h"

namespace {

// Bounds both the recursion and ParseState::files: eight files may be open inside one another, a
// ninth is refused.
constexpr u32 kMaxFileDepth = 8;
// 1,048,576 bytes with the byte order mark; it also keeps the 32-bit size sums in HandleFile from
// wrapping.
constexpr u64 kMaxFileBytes = 1u << 20;

// One option with its current value. The type bits of `kind` decide which union member is valid,
// so readers check them first.
struct Row {
    u32 kind;
    // Points into the caller's table and is not copied, so the name strings must outlive the
    // parser.
    const char16_t* name;
    u32 slot;
    union {
        u32 flag;
        i32 integer;
        float real;
        const char16_t* text;
    } value;
    char16_t* own;  // the parser's copy of a text value
    // Zero for rows without a name; MatchName has to skip those, since an empty name would match
    // any text.
    u32 nameLen;
};

char16_t* s_processLine;
// Allocated units with the terminator, not the text length; the wipe in CmdSetProcessArgs covers
// all of them.
u32 s_processChars;

// Space, tab, CR, LF and 0x1A separate; double quotes group.
constexpr char16_t kSeparators[] = u" \t\r\n\x1A\"";

// `n` is the room in `out`. Callers pass the whole text's length plus one, so the longest possible
// token fits uncut.
bool NextToken(const char16_t*& cur, char16_t* out, u32 n) {
    return StrTokenW(&cur, out, n, kSeparators);
}

char16_t Fold(char16_t c) {
    return StrCharLower(c);
}

char16_t* CopyText(const char16_t* s) {
    u32 n = StrLenW(s);
    auto* copy = static_cast<char16_t*>(MEMALLOC(2 * (n + 1), 0));
    // The extra unit carries the terminator along. The copy belongs to the caller and goes back
    // through FreeText.
    std::memcpy(copy, s, 2 * (n + 1));
    return copy;
}

// Values may be secrets (the password): wiped before they are freed.
void FreeText(char16_t* s) {
    // Rows that never received a text have a null `own`.
    if (!s)
        return;
    MemZero(s, 2ull * StrLenW(s));
    MemFree(s);
}

// Base prefixes ("0x", a leading 0 for octal); the whole value must be used.
bool ParseInteger(const char16_t* v, i32* out) {
    // A quoted token can begin with a blank; it is refused here, so "5" passes and " 5" does not.
    if (!*v || *v == u' ' || *v == u'\t')
        return false;
    const char16_t* end = nullptr;
    i32 value = StrToIntAutoW(v, &end);
    // An `end` still at the start means no digits were read, and anything left over is refused
    // too: "12x" stops at the x and fails. `out` is then untouched.
    if (end == v || *end)
        return false;
    *out = value;
    return true;
}

// Follows the rules of ParseInteger; the value is read as a double and narrowed to float.
bool ParseReal(const char16_t* v, float* out) {
    if (!*v || *v == u' ' || *v == u'\t')
        return false;
    const char16_t* end = nullptr;
    double value = StrToFloatW(v, &end);
    if (end == v || *end)
        return false;
    *out = float(value);
    return true;
}

// Skips null parts and cuts at cap - 1 units so that the terminator always fits; `cap` must be at
// least 1.
void Concat(char16_t* out, u32 cap, std::initializer_list<const char16_t*> parts) {
    u32 n = 0;
    for (const char16_t* p : parts)
        for (; p && *p && n + 1 < cap; ++p)
            out[n++] = *p;
    out[n] = 0;
}

}  // namespace

// Rows keep the order of the caller's table; `index` and `positional` both hold row numbers into
// them.
struct CmdParser {
    Row* rows;
    u32 count;
    // Row number by slot, for slots below `indexSize`. Slots the table lacks hold 0, which is also
    // a valid row, so FindRow compares the slot again.
    u32* index;
    u32 indexSize;
    u32 required;
    // Required rows come first, then optional ones, each group in table order.
    u32* positional;
    u32 positionalCount;
};

namespace {

// Lives for one CmdParserParse call and is shared by the command line and every file it pulls in.
struct ParseState {
    CmdParser* parser;
    CmdErrorCallback onError;
    CmdExtraCallback onExtra;
    void* user;
    // Option whose name ended its token and whose value is the next token; null when none is
    // waiting.
    Row* awaiting;
    const char16_t* awaitingToken;
    u32 positionalUsed;
    std::string files[kMaxFileDepth];  // @files being read, for self-inclusion
    u32 depth;
};

// Returns false in every case, so callers can report and leave in one statement.
bool Fail(ParseState& st, u32 error, const char16_t* token, const char16_t* value) {
    if (st.onError) {
        char16_t message[1024];
        switch (error) {
        case CMD_ERROR_INVALID_ARGUMENT: Concat(message, 1024, {u"Invalid argument: ", token}); break;
        case CMD_ERROR_INVALID_FILE: Concat(message, 1024, {u"Invalid file: ", token}); break;
        case CMD_ERROR_INVALID_VALUE:
            Concat(message, 1024, {u"Argument ", token, u" invalid value: ", value});
            break;
        case CMD_ERROR_TOO_FEW: Concat(message, 1024, {u"Too few arguments"}); break;
        default: Concat(message, 1024, {u"Too many arguments: ", token}); break;
        }
        // The message is on this stack frame, so a callback that keeps it must copy it. Null
        // strings are passed as empty ones.
        st.onError(message, error, token ? token : u"", value ? value : u"", st.user);
    }
    return false;
}

// `token` serves only the error message; `value` is what gets stored.
bool SetValue(ParseState& st, Row* row, const char16_t* value, const char16_t* token) {
    switch (row->kind & CMD_TYPE_MASK) {
    case CMD_TYPE_SWITCH:
        // A switch accepts "+", "-" or nothing after its separator: "=+" gives 1, "=-" gives 0, a
        // bare "=" acts like the plain switch, and "=1" is an error.
        if (value[0] == u'+' && !value[1])
            row->value.flag = 1;
        else if (value[0] == u'-' && !value[1])
            row->value.flag = 0;
        else if (!value[0])
            row->value.flag = (row->kind & CMD_FLAG_DEFAULT_ON) ? 0 : 1;
        else
            return Fail(st, CMD_ERROR_INVALID_VALUE, token, value);
        return true;
    case CMD_TYPE_REAL:
        if (!ParseReal(value, &row->value.real))
            return Fail(st, CMD_ERROR_INVALID_VALUE, token, value);
        return true;
    case CMD_TYPE_NUMBER:
    case CMD_TYPE_INTEGER:
        if (!ParseInteger(value, &row->value.integer))
            return Fail(st, CMD_ERROR_INVALID_VALUE, token, value);
        return true;
    default: {
        // A repeated option keeps its last text. `value.text` must move along with `own`, or the
        // getter would return freed memory.
        char16_t* copy = CopyText(value);
        FreeText(row->own);
        row->own = copy;
        row->value.text = copy;
        return true;
    }
    }
}

// Longest named row that `text` begins with; a row naming the whole text
// wins at once.
Row* MatchName(CmdParser* p, const char16_t* text) {
    // With rows "p" and "port", the text "port80" picks "port" and leaves "80" to the caller. Rows
    // of equal length go to the earlier one, because only a longer name replaces `best`.
    Row* best = nullptr;
    for (u32 i = 0; i < p->count; ++i) {
        Row* row = &p->rows[i];
        if ((row->kind & CMD_POSITIONAL_MASK) || !row->nameLen)
            continue;
        bool exact = (row->kind & CMD_FLAG_CASE_SENSITIVE) != 0;
        u32 k = 0;
        for (; k < row->nameLen; ++k) {
            char16_t a = text[k], b = row->name[k];
            // The test for the end of `text` comes first, so a name longer than the text never
            // reads past its terminator.
            if (!a || (exact ? a != b : Fold(a) != Fold(b)))
                break;
        }
        if (k < row->nameLen)
            continue;
        if (!text[k])
            return row;
        if (!best || row->nameLen > best->nameLen)
            best = row;
    }
    return best;
}

// Declared early because files recurse: ParseText, HandleToken, HandleFile and ParseText again.
bool ParseText(ParseState& st, const char16_t* text);

// Reads "@path" as UTF-16 little-endian text with a byte order mark and parses it in place of the
// token. Both buffers are wiped before they are freed, since such a file may hold a password.
bool HandleFile(ParseState& st, const char16_t* token) {
    char path[1024];
    StrWideToUtf8(path, token + 1, sizeof path);
    std::error_code ec;
    // Canonical form makes two spellings of one file, such as "a" and "./a", compare equal in the
    // self-inclusion test.
    std::string canonical = std::filesystem::weakly_canonical(path, ec).string();
    if (ec || !path[0] || st.depth >= kMaxFileDepth)
        return Fail(st, CMD_ERROR_INVALID_FILE, token, nullptr);
    // Only files still open are compared, so naming the same file twice in a row is allowed.
    for (u32 i = 0; i < st.depth; ++i)
        if (st.files[i] == canonical)
            return Fail(st, CMD_ERROR_INVALID_FILE, token, nullptr);  // includes itself
    // Regular files only: a pipe or device could block start-up for good.
    if (!std::filesystem::is_regular_file(canonical, ec) || ec)
        return Fail(st, CMD_ERROR_INVALID_FILE, token, nullptr);
    u64 size = std::filesystem::file_size(canonical, ec);
    std::ifstream in(canonical, std::ios::binary);
    // Two bytes are the mark alone and give an empty text; an odd size cannot be whole 16-bit
    // units.
    if (!in || ec || size < 2 || size > kMaxFileBytes || (size & 1))
        return Fail(st, CMD_ERROR_INVALID_FILE, token, nullptr);
    u32 bytes = u32(size);
    auto* raw = static_cast<u8*>(MEMALLOC(bytes + 2, 0));
    bool ok = bool(in.read(reinterpret_cast<char*>(raw), bytes));
    if (!ok || raw[0] != 0xFF || raw[1] != 0xFE) {
        MemZero(raw, bytes);
        MemFree(raw);
        return Fail(st, CMD_ERROR_INVALID_FILE, token, nullptr);
    }
    // A 10-byte file has 2 bytes of mark and 4 characters.
    u32 chars = (bytes - 2) / 2;
    auto* text = static_cast<char16_t*>(MEMALLOC(2 * (chars + 1), 0));
    for (u32 i = 0; i < chars; ++i)
        text[i] = char16_t(raw[2 + 2 * i] | (raw[3 + 2 * i] << 8));
    text[chars] = 0;
    MemZero(raw, bytes);
    MemFree(raw);
    // A zero inside ends the text, as it would for any caller's string.
    st.files[st.depth++] = canonical;
    ok = ParseText(st, text);
    // The entry is dropped whether or not the parse succeeded, so `depth` matches the files really
    // open.
    st.files[--st.depth].clear();
    MemZero(text, 2ull * chars);
    MemFree(text);
    return ok;
}

// Reads one token that may join several switches: with switches "a" and "b", "-a-b+" turns a off
// and b on. Switches set before an unknown name keep their new value. A lone "-" or "/" matches no
// row and is an error.
bool HandleOptions(ParseState& st, const char16_t* token) {
    CmdParser* p = st.parser;
    const char16_t* rest = token + 1;
    for (;;) {
        Row* row = MatchName(p, rest);
        if (!row)
            return Fail(st, CMD_ERROR_INVALID_ARGUMENT, token, nullptr);
        rest += row->nameLen;
        if ((row->kind & CMD_TYPE_MASK) != CMD_TYPE_SWITCH) {
            // An attached value takes the rest of the token, with or without a separator:
            // "-port=80", "-port:80" and "-port80" are the same.
            if (*rest == u'=' || *rest == u':')
                return SetValue(st, row, rest + 1, token);
            if (*rest)
                return SetValue(st, row, rest, token);
            st.awaiting = row;
            st.awaitingToken = row->name;  // the token's buffer is reused
            return true;
        }
        // After a separator the whole rest is the switch's value, so no further switch can follow
        // in this token.
        if (*rest == u'=' || *rest == u':')
            return SetValue(st, row, rest + 1, token);
        if (*rest == u'+' || *rest == u'-') {
            row->value.flag = *rest == u'+' ? 1 : 0;
            ++rest;
        } else {
            row->value.flag = (row->kind & CMD_FLAG_DEFAULT_ON) ? 0 : 1;
        }
        if (!*rest)
            return true;
    }
}

bool HandleToken(ParseState& st, const char16_t* token) {
    // Tested before the prefixes, so a waiting option takes "-5" or "/home" as its value and not
    // as a new option.
    if (st.awaiting) {
        Row* row = st.awaiting;
        st.awaiting = nullptr;
        return SetValue(st, row, token, st.awaitingToken);
    }
    // A slash also starts an option, so a positional argument cannot begin with one.
    if (token[0] == u'-' || token[0] == u'/')
        return HandleOptions(st, token);
    if (token[0] == u'@')
        return HandleFile(st, token);
    CmdParser* p = st.parser;
    if (st.positionalUsed < p->positionalCount)
        return SetValue(st, &p->rows[p->positional[st.positionalUsed++]], token, token);
    // Asked only once all positional rows are used up; without a callback the argument is an
    // error.
    if (st.onExtra && st.onExtra(token, st.user))
        return true;
    return Fail(st, CMD_ERROR_TOO_MANY, token, nullptr);
}

// Each nesting level has its own token buffer, so a file read in the middle of a line leaves the
// outer token intact.
bool ParseText(ParseState& st, const char16_t* text) {
    u32 n = StrLenW(text);
    auto* token = static_cast<char16_t*>(MEMALLOC(2 * (n + 1), 0));
    const char16_t* cur = text;
    bool ok = true;
    while (ok && NextToken(cur, token, n + 1)) {
        ok = HandleToken(st, token);
    }
    // Any token may have been the password, so the whole buffer is cleared, not just the last
    // token's length.
    MemZero(token, 2ull * (n + 1));
    MemFree(token);
    return ok;
}

Row* FindRow(const CmdParser* p, u32 slot) {
    ASSERT(p);
    u32 row = p->count;
    if (slot < p->indexSize) {
        row = p->index[slot];
    } else {
        // Slots beyond the index are rare large numbers and are searched row by row.
        for (u32 i = 0; i < p->count; ++i)
            if (p->rows[i].slot == slot) {
                row = i;
                break;
            }
    }
    // Catches both a failed search, where `row` is still `count`, and an index entry that is 0
    // only because the slot is unused.
    ASSERT_MSG(row < p->count && p->rows[row].slot == slot, "slot in the option table");
    return &p->rows[row];
}

}  // namespace

CmdParser* CmdParserCreate(const CmdOption* table, u32 count) {
    ASSERT(table || !count);
    // Zeroed memory matters: `positionalCount` and `required` are counted up from it, and each
    // row's `own` starts null.
    auto* p = static_cast<CmdParser*>(MEMALLOC(sizeof(CmdParser), MEM_FLAG_ZERO));
    p->count = count;
    p->rows = static_cast<Row*>(MEMALLOC(u32(sizeof(Row)) * (count ? count : 1), MEM_FLAG_ZERO));
    u32 maxSlot = 0;
    for (u32 i = 0; i < count; ++i) {
        Row& row = p->rows[i];
        row.kind = table[i].kind;
        row.name = table[i].name;
        row.slot = table[i].slot;
        row.nameLen = row.name ? StrLenW(row.name) : 0;
        ASSERT_MSG(!(row.kind & CMD_POSITIONAL_MASK) || !row.nameLen, "positional row without a name");
        switch (row.kind & CMD_TYPE_MASK) {
        case CMD_TYPE_SWITCH: row.value.flag = (row.kind & CMD_FLAG_DEFAULT_ON) ? 1 : 0; break;
        case CMD_TYPE_REAL: row.value.real = 0; break;
        case CMD_TYPE_NUMBER:
        case CMD_TYPE_INTEGER: row.value.integer = 0; break;
        case CMD_TYPE_TEXT: row.value.text = u""; break;
        default: AssertFatal("known option type", TL_FILE, __LINE__);
        }
        maxSlot = row.slot > maxSlot ? row.slot : maxSlot;
    }
    // The index never exceeds twice the row count, so one huge slot cannot blow it up: 3 rows with
    // a top slot of 1000 get 6 entries, 40 rows with a top slot of 49 get 50. The 64-bit sum keeps
    // maxSlot + 1 from wrapping.
    u64 size = u64(maxSlot) + 1 < 2ull * count ? u64(maxSlot) + 1 : 2ull * count;
    p->indexSize = u32(size);
    p->index = static_cast<u32*>(MEMALLOC(4 * (p->indexSize ? p->indexSize : 1), MEM_FLAG_ZERO));
    for (u32 i = 0; i < count; ++i)
        if (p->rows[i].slot < p->indexSize)
            p->index[p->rows[i].slot] = i;
    p->positional = static_cast<u32*>(MEMALLOC(4 * (count ? count : 1), 0));
    // The first pass lists required rows, the second optional ones. Arguments therefore fill the
    // required rows first, and CmdParserParse can find missing ones by a plain count.
    for (u32 pass = 0; pass < 2; ++pass)
        for (u32 i = 0; i < count; ++i) {
            u32 pos = p->rows[i].kind & CMD_POSITIONAL_MASK;
            if (pos && (pos == CMD_POSITIONAL_REQUIRED) == (pass == 0))
                p->positional[p->positionalCount++] = i;
            if (pass == 0 && pos == CMD_POSITIONAL_REQUIRED)
                ++p->required;
        }
    return p;
}

// Ends the life of every text CmdParserGetText returned.
void CmdParserDestroy(CmdParser* p) {
    ASSERT(p);
    MemFree(p->positional);
    MemFree(p->index);
    for (u32 i = p->count; i-- > 0;)
        FreeText(p->rows[i].own);
    MemFree(p->rows);
    MemFree(p);
}

bool CmdParserParse(CmdParser* p, const char16_t* commandLine, CmdErrorCallback onError, CmdExtraCallback onExtra,
                    void* user) {
    ASSERT(p);
    // Only the parse state is fresh; row values stay from an earlier parse until they are set
    // again.
    ParseState st{};
    st.parser = p;
    st.onError = onError;
    st.onExtra = onExtra;
    st.user = user;
    const char16_t* text = commandLine;
    char16_t* skipBuffer = nullptr;
    if (!text) {
        text = s_processLine ? s_processLine : u"";
        // The program path goes first.
        skipBuffer = static_cast<char16_t*>(MEMALLOC(2 * (StrLenW(text) + 1), 0));
        // Read only to move `text` past the program path; the token itself is dropped.
        NextToken(text, skipBuffer, StrLenW(text) + 1);
        MemFree(skipBuffer);
        while (*text == u' ')
            ++text;
    }
    bool ok = ParseText(st, text);
    // Checked only after a clean parse, so one call reports at most one error.
    if (ok && st.positionalUsed < p->required)
        ok = Fail(st, CMD_ERROR_TOO_FEW, nullptr, nullptr);
    return ok;
}

u32 CmdParserGetFlag(const CmdParser* p, u32 slot) {
    Row* row = FindRow(p, slot);
    ASSERT((row->kind & CMD_TYPE_MASK) == CMD_TYPE_SWITCH);
    return row->value.flag;
}

i32 CmdParserGetInt(const CmdParser* p, u32 slot) {
    Row* row = FindRow(p, slot);
    u32 type = row->kind & CMD_TYPE_MASK;
    ASSERT(type == CMD_TYPE_INTEGER || type == CMD_TYPE_NUMBER);
    return row->value.integer;
}

float CmdParserGetReal(const CmdParser* p, u32 slot) {
    Row* row = FindRow(p, slot);
    ASSERT((row->kind & CMD_TYPE_MASK) == CMD_TYPE_REAL);
    return row->value.real;
}

// The text belongs to the parser and is valid until the slot is set again or the parser is
// destroyed.
const char16_t* CmdParserGetText(const CmdParser* p, u32 slot) {
    Row* row = FindRow(p, slot);
    ASSERT((row->kind & CMD_TYPE_MASK) == CMD_TYPE_TEXT);
    return row->value.text;
}

u32 CmdParserIndexSize(const CmdParser* p) {
    return p->indexSize;
}

void CmdSetProcessArgs(int argc, const char* const* argv) {
    if (s_processLine) {
        MemZero(s_processLine, 2ull * s_processChars);
        MemFree(s_processLine);
        s_processLine = nullptr;
    }
    // One unit for the terminator, and per argument 3 for a space and two quotes. The arguments a
    // and b c reserve 1 + 4 + 6 = 11 units; the line needs 8.
    u64 total = 1;
    for (int i = 0; i < argc; ++i)
        total += 3 + std::strlen(argv[i]);  // UTF-16 never needs more units than UTF-8 bytes
    ASSERT(total < MEM_MAX_SIZE / 2);
    s_processChars = u32(total);
    s_processLine = static_cast<char16_t*>(MEMALLOC(2 * s_processChars, 0));
    u32 n = 0;
    for (int i = 0; i < argc; ++i) {
        const char* arg = argv[i];
        // An empty argument needs quotes, or it would vanish between two spaces.
        bool quote = !*arg;
        // These are the separators of kSeparators apart from the quote, which is removed below.
        for (const char* c = arg; *c; ++c)
            quote |= *c == ' ' || *c == '\t' || *c == '\r' || *c == '\n' || *c == 0x1A;
        if (i)
            s_processLine[n++] = u' ';
        if (quote)
            s_processLine[n++] = u'"';
        PlatAnsiToWide(arg, s_processLine + n, s_processChars - n);
        u32 written = StrLenW(s_processLine + n);
        u32 kept = 0;
        // Closes the gaps in place; `kept` never passes `k`, so no unread unit is overwritten.
        for (u32 k = 0; k < written; ++k)
            if (s_processLine[n + k] != u'"')
                s_processLine[n + kept++] = s_processLine[n + k];
        n += kept;
        if (quote)
            s_processLine[n++] = u'"';
    }
    // Also cuts off units left behind the end when quotes were dropped from the last argument.
    s_processLine[n] = 0;
}
