// Line-driven view of the coded-string code for the Python codec check.
// "E <structure>" prints the words our encoder writes for it; "D <words>"
// prints the tokens our reader finds and the validity; words in hex.
// Structure: segments "I id [K key] args..." closed by ";"; arguments
// "N code value", "S code units|-", "C code <structure>".
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/Prop.h"
#include "Text/TextCoded.h"
#include "Text/TextReader.h"

namespace {

// Owns the literal text of one "E" line. Nested strings share it, so it keeps growing while an
// outer segment is still being read.
struct Holder {
    std::vector<std::u16string> literals;
};

const TextWord* EncodeString(std::istringstream& in, Holder& h);

// Reads one segment from after its "I" up to the token that closes it, then encodes it into *out.
// That closing token is consumed here: another "I" sets *more, so the caller must not read it
// again. Returns false when the stream runs out before a closing token.
bool ReadSegment(std::istringstream& in, Holder& h, const TextWord** out, bool* more) {
    std::string tok;
    u64 id = 0, key = 0;
    bool hasKey = false;
    in >> id;
    std::vector<TextArg> args;
    for (;;) {
        if (!(in >> tok))
            return false;
        if (tok == "K") {
            in >> key;
            hasKey = true;
        } else if (tok == "N") {
            u32 code, value;
            in >> code >> value;
            args.push_back(TextArgNum(code, value));
        } else if (tok == "S") {
            u32 code;
            std::string units;
            in >> code >> units;
            std::u16string s;
            // A lone "-" stands for the empty literal, since >> cannot read an empty field. The
            // argument is still added, with no units. Otherwise "61,5b" gives the two units of
            // "a[".
            if (units != "-") {
                std::istringstream us(units);
                std::string u;
                while (std::getline(us, u, ','))
                    s.push_back(char16_t(std::strtoul(u.c_str(), nullptr, 16)));
            }
            h.literals.push_back(s);
            args.push_back(TextArgStr(code, nullptr));
            // The index counts from 1: the first literal is stored as 1, and the lookup after the
            // loop subtracts 1. A c_str() taken here could dangle once a later push_back moves the
            // strings.
            args.back().literal = reinterpret_cast<const char16_t*>(h.literals.size());
        } else if (tok == "C") {
            u32 code;
            in >> code;
            // The nested string is read from the same stream and takes its own ";" with it, so
            // this loop goes on with the outer segment's next argument.
            args.push_back(TextArgCoded(code, EncodeString(in, h)));
        } else {
            *more = tok == "I";
            break;
        }
    }
    // Literals were stored by index so that the vector may grow meanwhile.
    for (TextArg& a : args)
        if (TextIsLiteralCode(a.code))
            a.literal = h.literals[reinterpret_cast<uintptr_t>(a.literal) - 1].c_str();
    // TextArgs is an initializer list: pass through a fixed-size switch.
    auto call = [&](auto fn) {
        switch (args.size()) {
        case 0: return fn(TextArgs{});
        case 1: return fn(TextArgs{args[0]});
        case 2: return fn(TextArgs{args[0], args[1]});
        case 3: return fn(TextArgs{args[0], args[1], args[2]});
        case 4: return fn(TextArgs{args[0], args[1], args[2], args[3]});
        default: return fn(TextArgs{args[0], args[1], args[2], args[3], args[4]});
        }
    };
    if (hasKey) {
        // The key's words follow the id's directly, with one terminator after both, because
        // TextEncodeCodedIdArgs takes id and key as a single run of words and copies them.
        TextWord words[10];
        u32 n = TextWriteValue(id, words);
        TextWord kw[5];
        u32 kn = TextWriteValue(key, kw);
        for (u32 i = 0; i < kn; ++i)
            words[n++] = kw[i];
        words[n] = 0;
        *out = call([&](TextArgs a) { return TextEncodeCodedIdArgs(words, a); });
    } else {
        *out = call([&](TextArgs a) { return TextEncodeIdArgs(TextId(id), a); });
    }
    return true;
}

// Joins segments until one closes with something other than "I". Only the first "I" is read here;
// ReadSegment takes the later ones. A truncated structure aborts, so no partial encoding is
// printed.
const TextWord* EncodeString(std::istringstream& in, Holder& h) {
    std::string tok;
    in >> tok;  // "I"
    const TextWord* result = nullptr;
    bool more = true;
    while (more) {
        const TextWord* seg = nullptr;
        more = false;
        if (!ReadSegment(in, h, &seg, &more))
            std::abort();
        result = result ? TextConcat(result, seg) : seg;
    }
    return result;
}

// The end is exclusive, so an empty literal prints nothing after its colon. A caller that wants
// the terminator shown passes one word more, as the "E" branch does.
void PrintWords(const TextWord* begin, const TextWord* end) {
    for (const TextWord* p = begin; p < end; ++p)
        std::printf("%s%x", p == begin ? "" : ",", u32(*p));
}

}  // namespace

int main() {
    TextRegisterSlot();
    // Encoding on a thread without a context is fatal, so this one is set before the first line is
    // read and stays for all of them.
    PropContext* ctx = PropContextCreate(PROP_FLAG_INTERACTIVE);
    PropSetContext(ctx);
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string cmd;
        in >> cmd;
        if (cmd == "E") {
            Holder h;
            const TextWord* w = EncodeString(in, h);
            PrintWords(w, w + TextCodedLen(w) + 1);
            std::printf("\n");
        } else if (cmd == "D") {
            std::vector<TextWord> words;
            std::string hex;
            // Skipping the blanks first keeps them out of the first hex word; the rest of the line
            // is then split at commas.
            std::getline(in >> std::ws, hex);
            std::istringstream hs(hex);
            std::string u;
            while (std::getline(hs, u, ','))
                words.push_back(TextWord(std::strtoul(u.c_str(), nullptr, 16)));
            TextReader reader(words.data(), words.data() + words.size());
            TextToken t;
            bool ended = false;
            while (reader.Next(&t)) {
                // Indexed by t.kind, so the order must match the TEXT_TOK_ values.
                static const char* const kNames[] = {"SEP", "ID",   "KEY",      "ARG", "NUM",
                                                     "LIT", "ITEM", "NEST_END", "END"};
                std::printf("%s", kNames[t.kind]);
                if (t.kind == TEXT_TOK_ID || t.kind == TEXT_TOK_KEY || t.kind == TEXT_TOK_NUMBER)
                    std::printf(":%llx", (unsigned long long)t.value);
                if (t.kind == TEXT_TOK_ARG)
                    std::printf(":%u", t.code);
                if (t.kind == TEXT_TOK_LITERAL || t.kind == TEXT_TOK_LITERAL_ITEM) {
                    std::printf(":");
                    PrintWords(t.begin, t.end);
                }
                std::printf(" ");
                // Overwritten for each token, so it ends up true only if the last token read was
                // END. Input that stops the reader earlier prints 0.
                ended = t.kind == TEXT_TOK_END;
            }
            const bool validRange = TextValidateCoded(words.data(), words.data() + words.size(),
                                                      false) != nullptr;
            // The third number needs a final 0 before it may call the functions that take only a
            // pointer, as they have no other bound. Comparing the length then rejects words after
            // an earlier terminator: 100,0,100,0 has length 1, and 1 + 1 is not 4.
            std::printf("| %d %d %u\n", ended ? 1 : 0, validRange ? 1 : 0,
                        words.empty() || words.back() != 0
                            ? 0u
                            : TextIsValidCoded(words.data()) && TextCodedLen(words.data()) + 1 ==
                                                                     words.size());
        }
        // The encoded words live in recycled buffers, so this must come after they are printed.
        TextBuffersRecycle();
        std::fflush(stdout);
    }
    PropSetContext(nullptr);
    PropContextDestroy(ctx);
    return 0;
}
