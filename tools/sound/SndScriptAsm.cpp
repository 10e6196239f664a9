/*
 * Turns script text into byte code and wraps it, with an optional string table, into a chunked
 * file. Assembly emits bytes line by line while noting label positions and leaving gaps for jumps
 * to labels, then fills the gaps once all labels are known. The string and file builders share the
 * same little-endian writer.
 */
#include "tools/sound/SndScriptAsm.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>

namespace sndasm {
namespace {

// Opcode numbers are the mnemonics' index.
const char* const kNames[48] = {
    "load",    "store",    "push",    "drop",     "add",     "sub",      "lt",     "jz",
    "jnz",     "jmp",      "end",     "wait",     "rand",    "play",     "pan",    "vol",
    "freq",    "mode3d",   "op18",    "time",     "venv",    "penv",     "fenv",   "volmb",
    "cat",     "mstate",   "music",   "waitkids", "eq",      "env",      "mactive", "mstopall",
    "msetstate", "flag2000", "mstate2", "mbit",   "filter",  "callback", "mfade",  "randx",
    "ne",      "catfade",  "envfade", "dscale",   "setlocal", "getlocal", "setvar", "getvar",
};

// Size of the operand that follows each opcode: 1 byte for load and store, 4 for push, 2 for the
// three jumps, and 0 for instructions that take none.
int OperandBytes(int op) {
    if (op == 0 || op == 1)
        return 1;
    if (op == 2)
        return 4;
    if (op >= 7 && op <= 9)
        return 2;
    return 0;
}

// Appends the low bytes of v, lowest first: 0x1234 in 2 bytes gives 34 12.
void Put(std::vector<uint8_t>* out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out->push_back(uint8_t(v >> (8 * i)));
}

}  // namespace

// code is cleared first and may hold partial output after a failure; error is written only on
// failure.
bool Assemble(const std::string& source, std::vector<uint8_t>* code, std::string* error) {
    std::map<std::string, int> ops;
    for (int i = 0; i < 48; ++i)
        ops[kNames[i]] = i;
    std::string text = source;
    // Replacing characters one for one keeps the length, so "x: jmp x" simply splits into a label
    // line and an instruction line.
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == ';' || (text[i] == ' ' && i && text[i - 1] == ':'))
            text[i] = '\n';  // a label ends its line too
    // A two-byte gap in the code, at offset at, that waits for the address of label.
    struct Fixup {
        size_t at;
        std::string label;
    };
    std::map<std::string, uint32_t> labels;
    std::vector<Fixup> fixups;
    std::istringstream lines(text);
    std::string line;
    code->clear();
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string name, operand, extra;
        if (!(words >> name))
            continue;
        words >> operand;
        if (words >> extra) {
            *error = "too many operands: " + line;
            return false;
        }
        if (name.back() == ':') {
            // A label's value is its offset from the start of the code. Defining it again replaces
            // the earlier value for every jump to it.
            labels[name.substr(0, name.size() - 1)] = uint32_t(code->size());
            continue;
        }
        char* end = nullptr;
        // Base 0 accepts decimal, 0x hexadecimal and leading-zero octal. The number must use up
        // the whole operand, so 12x is not numeric.
        long long value = operand.empty() ? 0 : std::strtoll(operand.c_str(), &end, 0);
        bool numeric = !operand.empty() && end && *end == 0;
        if (name == "byte") {
            if (!numeric) {
                *error = "byte needs a number: " + line;
                return false;
            }
            code->push_back(uint8_t(value));
            continue;
        }
        auto it = ops.find(name);
        if (it == ops.end()) {
            *error = "unknown mnemonic: " + name;
            return false;
        }
        int op = it->second, bytes = OperandBytes(op);
        // Rejects both a missing operand and one given to an instruction that takes none.
        if ((bytes == 0) != operand.empty()) {
            *error = "wrong operand count: " + line;
            return false;
        }
        code->push_back(uint8_t(op));
        // A numeric jump target is emitted as it stands; any other text is taken as a label. In
        // "push 1; x: jmp x" the push fills 5 bytes, so the jump ends up as 09 05 00.
        if (bytes == 2 && !numeric) {
            fixups.push_back({code->size(), operand});
            Put(code, 0, 2);
        } else if (bytes) {
            if (!numeric) {
                *error = "bad number: " + line;
                return false;
            }
            Put(code, uint32_t(value), bytes);
        }
    }
    // Done after the last line so that jumps can refer to labels defined further down.
    for (const Fixup& f : fixups) {
        auto it = labels.find(f.label);
        if (it == labels.end()) {
            *error = "unknown label: " + f.label;
            return false;
        }
        (*code)[f.at] = uint8_t(it->second);
        (*code)[f.at + 1] = uint8_t(it->second >> 8);
    }
    return true;
}

std::vector<uint8_t> StringChunk(const std::vector<std::u16string>& strings, bool terminateLast) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < strings.size(); ++i) {
        for (char16_t u : strings[i])
            Put(&out, u, 2);
        // Without the last terminator, strings a and b give 61 00 00 00 62 00.
        if (terminateLast || i + 1 < strings.size())
            Put(&out, 0, 2);
    }
    return out;
}

std::vector<uint8_t> ChunkedFile(uint8_t version, const std::vector<Chunk>& chunks) {
    std::vector<uint8_t> out = {'f', 'f', 'l', 't', version};
    for (const Chunk& c : chunks) {
        Put(&out, c.id, 4);
        // The size covers the data alone, not the 8 bytes of id and size before it.
        Put(&out, uint32_t(c.data.size()), 4);
        out.insert(out.end(), c.data.begin(), c.data.end());
    }
    return out;
}

std::vector<uint8_t> ScriptFile(const std::string& source,
                                const std::vector<std::u16string>& strings) {
    std::vector<uint8_t> code;
    std::string error;
    // A bad script is a mistake in the test itself, so it stops the program with the message
    // instead of returning a file.
    if (!Assemble(source, &code, &error)) {
        std::fprintf(stderr, "sndasm: %s\n", error.c_str());
        std::abort();
    }
    std::vector<Chunk> chunks;
    if (!strings.empty())
        chunks.push_back({1, StringChunk(strings)});
    chunks.push_back({2, code});
    return ChunkedFile(8, chunks);
}

}  // namespace sndasm
