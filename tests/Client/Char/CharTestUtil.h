#pragma once
// Shared by the character-message tests: the trace the handler operations
// write, wire bytes built by hand, and the catalogue's tools.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Client/Char/ChCliMsgOps.h"
#include "Client/Char/CharMsg.h"
#include "Net/Msg/Msg.h"
#include "tests/TestPython.h"

namespace chartest {

// Collects the trace lines of the default operations while it lives.
struct Trace {
    std::vector<std::string> lines;
    Trace() {
        ChCliMsgSetOps(nullptr);
        ChCliMsgSetTraceSink(Add, this);
    }
    ~Trace() { ChCliMsgSetTraceSink(nullptr, nullptr); }
    static void Add(void* self, const char* line) { static_cast<Trace*>(self)->lines.emplace_back(line); }
};

// The game channel with the connection-level and character formats, as the
// program registers it; unregistered again at the end.
struct GameChannel {
    static u32 Accept(const void*, void*) { return 1; }
    GameChannel() {
        MsgGameConnRegister(Accept);
        CharMsgRegister();
    }
    ~GameChannel() { MsgChannelUnregister(MSG_CHANNEL_GAME, 0); }
};

// Little-endian wire bytes.
struct Wire {
    std::vector<u8> bytes;
    Wire& U8(u32 v) {
        bytes.push_back(u8(v));
        return *this;
    }
    Wire& U16(u32 v) { return U8(v).U8(v >> 8); }
    Wire& U32(u32 v) { return U16(v).U16(v >> 16); }
    Wire& Id(u32 id) { return U16(id); }
    // A string of n characters c.
    Wire& Str(u32 n, char16_t c = u'x') {
        U16(n);
        for (u32 i = 0; i < n; ++i)
            U16(c);
        return *this;
    }
    Wire& Words(std::initializer_list<u32> words) {
        U16(u32(words.size()));
        for (u32 w : words)
            U32(w);
        return *this;
    }
};

// A length-counted UTF-16 string.
inline Wire& Text(Wire& w, const std::u16string& s) {
    w.U16(u32(s.size()));
    for (char16_t c : s)
        w.U16(c);
    return w;
}

inline std::string Python(const std::string& script) {
    return TestPython() + " '" + std::string(TL_TEST_SOURCE_DIR) + "/tools/game/" + script + "'";
}

// Standard output of a command; empty when it fails.
inline std::string Run(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    return pclose(p) == 0 ? out : std::string();
}

inline std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

}  // namespace chartest
