/*
 * Splits a coded string into tokens, one for each successful call of Next, with a state machine
 * instead of recursion. m_state holds what the grammar expects at m_p, and m_depth counts the open
 * nested strings, so an argument that opens one just raises the count and goes back to ITEM.
 * ReadValue, ReadLiteral and Close consume the words of a token, and Fail ends the walk. Since
 * DONE is final, a caller tells a normal end from an error by whether Error() is null.
 */
#include "Text/TextReader.h"

bool TextReader::Fail(const char* condition) {
    m_error = condition;
    m_state = DONE;
    return false;
}

// Reads digits in base WORD_VALUE_RANGE, highest first, each stored with WORD_VALUE_BASE added;
// WORD_BIT_MORE marks that another follows. Digits 1 and 5 give 1 * WORD_VALUE_RANGE + 5. The
// result is stored only on success.
bool TextReader::ReadValue(u64* value) {
    u64 v = 0;
    for (;;) {
        if (m_p >= m_end)
            return Fail("data < term");
        const u32 w = *m_p;
        if ((w & ~u32(WORD_BIT_MORE)) < WORD_VALUE_BASE)
            return Fail("(value & ~WORD_BIT_MORE) >= WORD_VALUE_BASE");
        // Advancing after the checks leaves At() on the offending word when one fails.
        ++m_p;
        if (w & WORD_BIT_MORE) {
            v = (v + (w & 0x7FFF) - WORD_VALUE_BASE) * WORD_VALUE_RANGE;
        } else {
            v += w - WORD_VALUE_BASE;
            break;
        }
    }
    *value = v;
    return true;
}

bool TextReader::ReadLiteral() {
    for (;;) {
        if (m_p >= m_end)
            return Fail("data < term");
        const u32 w = *m_p;
        if (w == TERM_INTERMEDIATE)
            break;
        if (w < STRING_CHAR_FIRST)
            return Fail("(*data == TERM_INTERMEDIATE) || (*data >= STRING_CHAR_FIRST)");
        ++m_p;
    }
    // The closing word cannot be the last one, because the string's own terminator still has to
    // follow.
    if (m_p + 1 >= m_end)
        return Fail("data + 1 < term");
    ++m_p;
    return true;
}

// At a word 0 or 1 that ends the string or a nested one.
bool TextReader::Close(TextToken* token) {
    token->begin = m_p;
    if (*m_p == TEXT_WORD_TERMINATOR) {
        if (m_depth != 0)
            return Fail("depth == 0");
        // The terminator must be the very last word of the range, so trailing words are an error.
        if (m_p + 1 != m_end)
            return Fail("data + 1 == term");
        token->kind = TEXT_TOK_END;
        m_state = DONE;
    } else {
        if (m_depth == 0)
            return Fail("depth > 0");
        if (m_p + 1 >= m_end)
            return Fail("data + 1 < term");
        --m_depth;
        token->kind = TEXT_TOK_NEST_END;
        // A nested string is an argument of the segment around it, so that segment's further
        // arguments come next.
        m_state = ARGS;
    }
    ++m_p;
    token->end = m_p;
    // Taken after the decrement: a closing token carries the depth of the outer string, as the
    // argument word that opened it does.
    token->depth = m_depth;
    return true;
}

bool TextReader::Next(TextToken* token) {
    token->code = 0;
    token->value = 0;
    for (;;) {
        token->begin = m_p;
        token->depth = m_depth;
        switch (m_state) {
        case DONE:
            return false;
        case ITEM: {
            if (m_p >= m_end)
                return Fail("data < term");
            const u32 w = *m_p;
            if (w == CONCAT_LITERAL) {
                ++m_p;
                if (!ReadLiteral())
                    return false;
                token->kind = TEXT_TOK_LITERAL_ITEM;
                m_state = AFTER_LITITEM;
                token->end = m_p;
                return true;
            }
            // Set before the separator test, so an id must follow whether or not a separator was
            // there.
            m_state = SEG_ID;
            if (w == TEXT_WORD_SEPARATOR) {
                ++m_p;
                token->kind = TEXT_TOK_SEPARATOR;
                token->end = m_p;
                return true;
            }
            continue;
        }
        case SEG_ID:
            if (!ReadValue(&token->value))
                return false;
            token->kind = TEXT_TOK_ID;
            token->end = m_p;
            m_state = AFTER_ID;
            return true;
        case AFTER_ID:
            m_state = ARGS;
            // A key is told from an argument code by the continuation bit on its first word, so it
            // takes at least two words.
            if (m_p < m_end && (*m_p & WORD_BIT_MORE)) {
                if (!ReadValue(&token->value))
                    return false;
                token->kind = TEXT_TOK_KEY;
                token->end = m_p;
                return true;
            }
            continue;
        case ARGS: {
            if (m_p >= m_end)
                return Fail("data < term");
            const u32 w = *m_p;
            if (w == TEXT_WORD_TERMINATOR || w == TERM_INTERMEDIATE)
                return Close(token);
            if (w == TEXT_WORD_SEPARATOR || w == CONCAT_LITERAL) {
                m_state = ITEM;
                continue;
            }
            if (!TextIsParamWord(w))
                return Fail("IsParam(data)");
            ++m_p;
            token->kind = TEXT_TOK_ARG;
            token->code = w - WORD_VALUE_BASE;
            token->end = m_p;
            if (TextIsSegmentCode(token->code)) {
                ++m_depth;
                m_state = ITEM;
            } else if (TextIsLiteralCode(token->code)) {
                m_state = LITARG;
            } else {
                m_state = NUMBER;
            }
            return true;
        }
        case NUMBER:
            if (!ReadValue(&token->value))
                return false;
            token->kind = TEXT_TOK_NUMBER;
            token->end = m_p;
            m_state = ARGS;
            return true;
        case LITARG:
            if (!ReadLiteral())
                return false;
            token->kind = TEXT_TOK_LITERAL;
            token->end = m_p;
            m_state = ARGS;
            return true;
        // A literal item has no arguments: either the string closes here or another item starts.
        case AFTER_LITITEM: {
            if (m_p >= m_end)
                return Fail("data < term");
            const u32 w = *m_p;
            if (w == TEXT_WORD_TERMINATOR || w == TERM_INTERMEDIATE)
                return Close(token);
            m_state = ITEM;
            continue;
        }
        }
    }
}
