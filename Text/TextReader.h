#pragma once
// Token walk over the coded-string grammar. It keeps only a depth count, so
// strings nested arbitrarily deep (they come from servers) cost no stack.
#include "Text/TextCoded.h"

enum TextTokenKind : u8 {
    TEXT_TOK_SEPARATOR,     // word 2
    TEXT_TOK_ID,            // a segment's text id (value)
    TEXT_TOK_KEY,           // the segment's key (value)
    TEXT_TOK_ARG,           // an argument code word; `code` holds 1..15
    TEXT_TOK_NUMBER,        // the value of a numeric argument
    TEXT_TOK_LITERAL,       // a literal argument's characters and closing 1
    TEXT_TOK_LITERAL_ITEM,  // word 3, characters, word 1
    TEXT_TOK_NEST_END,      // the 1 that closes a nested string
    TEXT_TOK_END,           // the terminator
};

struct TextToken {
    TextTokenKind kind;
    u32 code;
    u64 value;
    const TextWord* begin;  // the token's words
    const TextWord* end;
    u32 depth;  // nesting depth the token lies at
};

class TextReader {
public:
    TextReader(const TextWord* start, const TextWord* end) : m_p(start), m_end(end) {}
    // False at the end of the string or on a grammar error (Error() then says
    // which condition broke, At() where).
    bool Next(TextToken* token);
    const char* Error() const { return m_error; }
    const TextWord* At() const { return m_p; }

private:
    enum State : u8 { ITEM, SEG_ID, AFTER_ID, ARGS, NUMBER, LITARG, AFTER_LITITEM, DONE };
    bool Fail(const char* condition);
    bool ReadValue(u64* value);
    bool ReadLiteral();
    bool Close(TextToken* token);

    const TextWord* m_p;
    const TextWord* m_end;
    u32 m_depth = 0;
    State m_state = ITEM;
    const char* m_error = nullptr;
};
