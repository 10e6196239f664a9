#pragma once
// A sound-script assembler for tests: one instruction per line or per ';',
// a mnemonic and at most one operand; "name:" defines a label for jumps;
// "byte N" emits a raw byte (truncated instructions, bad opcodes). Written
// from the file format alone: "fflt", version byte 8, then chunk 1 (UTF-16
// strings, 0-separated) and chunk 2 (byte code), each {u32 id, u32 size, data}.
#include <cstdint>
#include <string>
#include <vector>

namespace sndasm {

// Byte code of the source; false with a message on a bad line.
bool Assemble(const std::string& source, std::vector<uint8_t>* code, std::string* error);

// The string table chunk: every string followed by a 0 unit, unless
// terminateLast is false for the last one.
std::vector<uint8_t> StringChunk(const std::vector<std::u16string>& strings,
                                 bool terminateLast = true);

struct Chunk {
    uint32_t id;
    std::vector<uint8_t> data;
};
std::vector<uint8_t> ChunkedFile(uint8_t version, const std::vector<Chunk>& chunks);

// The usual script file: chunk 1 from the strings (left out when empty) and
// chunk 2 from the source. Aborts on a source that does not assemble.
std::vector<uint8_t> ScriptFile(const std::string& source,
                                const std::vector<std::u16string>& strings = {});

}  // namespace sndasm
