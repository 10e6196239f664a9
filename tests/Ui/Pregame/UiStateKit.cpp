/*
 * Stands in for the calls the pregame UI state makes to the rest of the program. Install creates
 * one State and hands over a table of lambdas, which answer from that State and append a text line
 * for most calls. Message boxes are real frames whose later class messages BoxProc files with
 * their Box, so a test acts, then reads the log, pages and boxes through S(). Nothing here may
 * reach S() before Install or after Uninstall.
 */
#include "tests/Ui/Pregame/UiStateKit.h"

#include <cstdio>

#include "Base/os/OsStr.h"

namespace statetest {
namespace {

State* g_state = nullptr;

std::string N(u64 v) {
    return std::to_string(v);
}

u32 BoxProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    // Neither message touches S(), so a frame can attach or detach while no State exists.
    if (msg->id == FR_MSG_ATTACH || msg->id == FR_MSG_DETACH)
        return 0;
    if (msg->id >= FR_MSG_CLASS_FIRST) {
        // MakeBox adds the Box after FrFrameCreate returns, so a class message sent during
        // creation matches no entry and is dropped.
        for (Box& b : S().boxes)
            if (b.frame == msg->frame)
                b.labels[msg->id] = W(reinterpret_cast<const TextWord*>(wparam));
        return 0;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

FrHandle MakeBox(FrHandle parent, u32 id, u32 style, const TextWord* text) {
    const FrHandle frame = FrFrameCreate(parent, style, id, BoxProc, 0, nullptr);
    S().boxes.push_back(Box{frame, FrFrameGetId(parent), id, style, W(text), {}});
    return frame;
}

}  // namespace

// Copies up to, but without, the terminating zero word; null gives an empty vector.
Words W(const TextWord* coded) {
    Words out;
    for (; coded && *coded; ++coded)
        out.push_back(*coded);
    return out;
}

std::string Hex(const TextWord* coded) {
    std::string out;
    // Room for a space, six hex digits and the terminator. The words 0x108 and 0x5 come out as
    // "108 5".
    char part[8];
    for (const TextWord* w = coded; w && *w; ++w) {
        std::snprintf(part, sizeof part, "%s%x", out.empty() ? "" : " ", *w);
        out += part;
    }
    return out;
}

// Searches newest first and skips destroyed frames, so a reused id finds the latest live box. The
// pointer goes into the vector, and the next MakeBox may invalidate it.
Box* State::FindBox(u32 id) {
    for (auto it = boxes.rbegin(); it != boxes.rend(); ++it)
        if (it->id == id && FrFrameIsValid(it->frame))
            return &*it;
    return nullptr;
}

State& S() {
    return *g_state;
}

ExeSockAddr Address(const std::string& text) {
    ExeSockAddr a{};
    const std::u16string wide = OsUtf8ToWide(text);
    ExeAddrParse(&a, wide.c_str(), 0);
    return a;
}

const UiStateNeighbours* RecorderTable() {
    // Filled by position, so the entries must keep the field order of UiStateNeighbours. The
    // lambdas capture nothing and look up S() on each call, which lets the one static table serve
    // every State.
    static const UiStateNeighbours table = {
        [] { return S().minutes; },
        [] { return S().ms; },
        [] { S().L("game create"); },
        [] { S().L("game reset"); },
        [] { S().L("game destroy"); },
        [](u32 id, EvtHandler h) {
            S().L("handler " + N(id));
            S().handler = h;
        },
        [](u32 id, EvtHandler) {
            S().L("unhandler " + N(id));
            S().handler = nullptr;
        },
        [](u32 id, FrParam w, FrParam) {
            const u32* key = reinterpret_cast<const u32*>(w);
            S().L("broadcast " + N(id) + " " + N(key[0]) + " " + N(key[1]));
        },
        [] { return S().connected; },
        [] { S().L("login without credentials"); },
        [](u32 kind, u32 map, u32 key) { S().L("query " + N(kind) + " " + N(map) + " " + N(key)); },
        [](u32 language) { S().L("login language " + N(language)); },
        [](ExeSockAddr* out) -> u32 {
            // Without an address the caller gets 0 and its output stays unwritten.
            if (S().loginAddress.empty())
                return 0;
            *out = Address(S().loginAddress);
            return 1;
        },
        [] { return S().home; },
        [] { return S().flag3; },
        [](u32 map) { return map + 100; },
        [](u32 language) { S().L("mission language " + N(language)); },
        [](u32 language) { S().L("mission audio " + N(language)); },
        [] { return S().territory; },
        [] { return S().screenMode; },
        [] { return S().locale; },
        [](u32 language) { S().L("text language " + N(language)); },
        [](u32 language, u32 flags) { S().L("frame language " + N(language) + " " + N(flags)); },
        [](u32 language) { S().L("url language " + N(language)); },
        [](TextFileLoader loader, u32 perFile) {
            S().loader = loader;
            S().L("loader " + N(perFile));
        },
        [](u32 row, u32 count, const char16_t* const*) { S().L("files " + N(row) + " " + N(count)); },
        [](u32 file, u32 flags) { S().L("request " + N(file) + " " + N(flags)); },
        [](u32 index, u32 value) {
            S().L("pref " + N(index) + " " + N(value));
            return 1u;
        },
        MakeBox,
        [](FrHandle parent, u32 id) {
            S().L("reauth dialog");
            return MakeBox(parent, id, 48, nullptr);
        },
        [](u32 page) { S().pages.push_back(page); },
    };
    return &table;
}

void Install() {
    delete g_state;
    g_state = new State;
    UiSetStateNeighbours(RecorderTable());
}

void Uninstall() {
    // The table goes first, so no call can reach the State once it is deleted.
    UiSetStateNeighbours(nullptr);
    delete g_state;
    g_state = nullptr;
}

}  // namespace statetest
