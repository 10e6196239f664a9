#pragma once
// Shared by the client modules' tests: captured log lines, an interactive
// context carrying the slots a module needs, and a frame that writes every
// game event it is subscribed to as a line. One of each lives at a time.
#include <initializer_list>
#include <string>
#include <vector>

#include "Base/rtl/Prop.h"
#include "Engine/Frame/Fr.h"

namespace clitest {

using Lines = std::vector<std::string>;

Lines TakeLines(Lines* lines);

// Log lines as text: of level 2 only, or up to level 2 as "level text".
struct LogCapture {
    enum Form { kErrors, kLevelled };
    Lines lines;
    explicit LogCapture(Form form = kErrors);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    Lines Take() { return TakeLines(&lines); }
};

// A slot registered while the world lives, and dropped after.
struct ContextSlot {
    void (*registerSlot)();
    u32 slot;
};

// Contexts made while it lives carry the given slots; one of them is current.
struct ContextWorld {
    PropContext* previous = nullptr;
    PropContext* context = nullptr;
    std::vector<ContextSlot> slots;
    explicit ContextWorld(std::initializer_list<ContextSlot> with);
    ~ContextWorld();
    ContextWorld(const ContextWorld&) = delete;
    ContextWorld& operator=(const ContextWorld&) = delete;
};

// A root record and a frame subscribed to the codes; each game event it
// gets is written by `describe`. Tears the frame layer down after.
struct EventRecorder {
    using Describe = std::string (*)(u32 code, FrParam w);
    Lines lines;
    EventRecorder(Describe describe, const std::vector<u32>& codes);
    ~EventRecorder();
    EventRecorder(const EventRecorder&) = delete;
    EventRecorder& operator=(const EventRecorder&) = delete;
    Lines Take() { return TakeLines(&lines); }

    // "0x10000097"
    static std::string Hex(u32 code);
    // The first n words of a payload, each after a space.
    static std::string Words(FrParam w, u32 n);
};

}  // namespace clitest
