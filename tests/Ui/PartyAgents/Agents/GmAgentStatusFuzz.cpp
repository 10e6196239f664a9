// Agent status bars of every style, name labels, icon strips and the target
// frame fed random agent-view and party events (created, removed, state
// flags, markers, selection, ready flags) with random payloads, between
// ticks, clicks, class messages, enables and resizes, while the scripted
// agent view answers random floats (NaN, infinities, negatives, values
// above 1), random colour bytes, marker values and view kinds. Nothing may
// crash or assert.
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "Client/Party/PyCli.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrSystem.h"
#include "Ui/PartyAgents/Agents/GmAgentStatus.h"
#include "tests/Base/os/FileFake.h"
#include "tests/FuzzReader.h"
#include "tests/Ui/Game/GmFuzzKit.h"

namespace {

// Turns the fuzzer's bytes into a script of up to 300 steps over eight frames under one shared
// parent. The first call starts the frame system, installs the scripted neighbours and makes that
// parent; later calls in the same process reuse them. Steps and neighbour answers draw from the
// same reader through g_r, so each question a widget asks uses up bytes and shifts the steps that
// follow. g_r points at a reader on the entry point's stack, so it is set at the start of each run
// and cleared after the frames are destroyed.
FakeFileLayer g_files;
FrHandle g_parent = 0;
FuzzReader* g_r = nullptr;

// Gives 0 when no reader is set, because the scripted callbacks stay installed between runs.
u32 Next() {
    return g_r ? g_r->Word() : 0;
}
// Takes one byte modulo n, so n must not be 0 and the answer lies in 0 to n - 1.
u32 Small(u32 n) {
    return g_r ? g_r->Byte() % n : 0;
}
// The low bit picks the source: an odd word selects one of the nine special values, an even one is
// read as signed and divided by 2^20, giving about -2048 to 2048. For example 0x00080000 gives
// 0.5.
float AnyFloat() {
    static const float kOdd[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                 -std::numeric_limits<float>::infinity(), -1.0f, 0.0f, 1.0f, 1.5f, 1e30f, -1e30f};
    const u32 w = Next();
    if (w & 1)
        return kOdd[(w >> 1) % std::size(kOdd)];
    return float(i32(w)) / float(1 << 20);
}

const GmAgentNeighbours* Scripted() {
    static GmAgentNeighbours n;
    n.viewKind = [](AgentId) {
        // The 5 passed to Small below has to follow the length of this table.
        static const u32 kKinds[] = {0, 219, 512, 1024, 7};
        return kKinds[Small(5)];
    };
    n.live = [](AgentId) { return Small(2) != 0; };
    n.isCharacter = [](AgentId) { return Small(3) != 0; };
    n.stateFlags = [](AgentId) { return Next(); };
    // A braced list is evaluated from left to right, so the same input gives the same fields on
    // each replay.
    n.bar = [](AgentId, u32) { return AvCharBarReadout{AnyFloat(), AnyFloat(), AnyFloat(), Next(), Next()}; };
    n.professions = [](AgentId, u32* p, u32* s) {
        *p = Small(16);
        *s = Small(16);
    };
    n.level = [](AgentId) { return Next() & 0x1FF; };
    n.colourByte = [](AgentId) { return Small(255); };
    n.marker = [](AgentId) { return Small(8); };
    n.nameColour = [](AgentId) { return Next(); };
    n.allegiance = [](AgentId) { return Small(8); };
    // Half the answers are one fixed word, the "cnon" value of the target name colour test, which
    // a random 32-bit word would hardly ever hit.
    n.createWord = [](AgentId) { return Small(2) ? 0x6E6F6E63u : Next(); };
    n.selected = [] { return AgentId(Small(6)); };
    n.target = [] { return AgentId(Small(6)); };
    // Stores no selection. It only broadcasts, and selected and target draw a new number per call,
    // so two reads in one handler may disagree.
    n.select = [](AgentId) { FrMsgBroadcast(GM_AGENT_EVENT_SELECTION, 0, 0); };
    n.playerAgent = [](u32) { return AgentId(Small(6)); };
    n.playerName = [](u32) { return Small(2) ? TextEncodeId(Small(40)) : nullptr; };
    n.agentName = [](AgentId) { return Small(2) ? TextEncodeId(Small(40)) : nullptr; };
    n.gadgetName = [](AgentId) { return Small(2) ? TextEncodeId(Small(40)) : nullptr; };
    n.itemViewName = [](AgentId) { return Small(2) ? TextEncodeId(Small(40)) : nullptr; };
    n.announce = [](u32, AgentId) {};
    n.modifierDown = [] { return Small(2) != 0; };
    n.instanceType = [] { return Small(3); };
    n.observing = [] { return Small(2); };
    n.mapFlags = [] { return Next(); };
    n.ownPlayer = [] { return Small(4); };
    n.inOwnParty = [](u32) { return Small(2) != 0; };
    n.readyFlag = [](u32) { return Small(2); };
    return &n;
}

constexpr u32 kStyles[] = {0x24800, 0x28800, 0x8100, 0xC000, 0x4000, 0x48000, 0x18C400 | 0x10000, 0x102000 | 0xC000,
                           0x2A800};
constexpr u32 kEvents[] = {AV_EVENT_CHAR_CREATED, AV_EVENT_CHAR_REMOVED, AV_EVENT_STATE_FLAGS,
                           GM_AGENT_EVENT_MARKER, GM_AGENT_EVENT_SELECTION, GM_AGENT_EVENT_READY,
                           AV_EVENT_RANK, AV_EVENT_PROFESSIONS, GM_AGENT_EVENT_NAME};

// Gives 0 for an emptied slot and for a handle whose frame is no longer valid; the callers then
// skip their step.
FrHandle Any(FrHandle* frames, u32 count) {
    const FrHandle f = frames[Small(count)];
    return f && FrFrameIsValid(f) ? f : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = false;
    if (!started) {
        gmfuzz::StartFrames(&g_files, 10);
        GmAgentSetNeighbours(Scripted());
        g_parent = gmfuzz::MakeParent();
        started = true;
    }
    FuzzReader r{data, size};
    g_r = &r;
    FrHandle frames[8] = {};
    for (u32 i = 0; i < 5; ++i)
        frames[i] = FrFrameCreate(g_parent, kStyles[r.Byte() % std::size(kStyles)], 0, GmAgentStatusProc, Small(6),
                                  nullptr);
    frames[5] = FrFrameCreate(g_parent, 0, 0, GmAgentSelectionProc, 0, nullptr);
    frames[6] = FrFrameCreate(g_parent, r.Byte() & 0x3C00, 0, GmAgentNameLabelProc, 0, nullptr);
    frames[7] = FrFrameCreate(g_parent, 0, 0, GmAgentStatusDotProc, Small(6), nullptr);
    // The cap bounds the time a long input can take; a short one ends when its bytes run out.
    for (u32 steps = 0; r.More() && steps < 300; ++steps) {
        switch (r.Byte() % 7) {
        case 0: {  // an event with a random payload
            const u32 code = kEvents[r.Byte() % std::size(kEvents)];
            const u32 words[3] = {Small(6), Next(), Next()};
            const u32 player = Small(5);
            const PyCliEntryEvent entry{Small(2), Small(4) ? &player : nullptr};
            // The payload's shape must suit the event: created and removed carry the agent id in
            // the parameter itself, ready points to an entry, the others point to three words or,
            // one time in eight, are null. A bare id where a pointer is expected would be read as
            // an address.
            const FrParam payload = code == AV_EVENT_CHAR_CREATED || code == AV_EVENT_CHAR_REMOVED ? FrParam(words[0])
                                    : code == GM_AGENT_EVENT_READY ? FrParam(&entry)
                                    : Small(8) ? FrParam(words)
                                               : 0;
            FrMsgBroadcast(code, payload, 0);
            break;
        }
        case 1: {
            const FrTickRecord t{0.016f, 0.016f};
            FrMsgBroadcastInternal(FR_MSG_TICK, FrParam(&t), 0);
            // Advances content time by 0 to just under 4 seconds (255 / 64).
            FrContentTick(r.Byte() / 64.0f);
            break;
        }
        case 2:  // a class message to a bar, label or strip
            if (const FrHandle f = Any(frames, 8)) {
                const u32 words[3] = {Next(), Next(), Next()};
                const u32 msg = 64 + r.Byte() % 8;
                // Messages 68 to 70 carry pointers, and their meaning depends on the class: 69
                // gets the words except on the label in slot 6, 70 gets them only on that label.
                // Other pairings get an encoded text or null, and the remaining message numbers a
                // plain number.
                const bool pointer = msg == 68 || msg == 69 || msg == 70;
                const FrParam value = pointer ? (msg == 69 && f != frames[6] ? FrParam(words)
                                                 : msg == 70 && f == frames[6] ? FrParam(words)
                                                 : Small(2) ? FrParam(TextEncodeId(Small(30))) : 0)
                                              : FrParam(Small(2) ? Small(6) : Next());
                FrFrameSend(f, msg, value, 0);
            }
            break;
        case 3:  // a press
            if (const FrHandle f = Any(frames, 8)) {
                const FrMouseMsg m{r.Byte() % 3, r.Byte() % 2, 1, 1, 1, 1, r.Byte()};
                FrMsgSendTop(FrHandleToRecord(f), FR_MSG_MOUSE_DOWN, FrParam(&m), 0);
            }
            break;
        case 4:
            if (const FrHandle f = Any(frames, 8)) {
                const float w = float(r.Byte() * 3), h = float(r.Byte());
                FrFrameSetRect(f, {float(r.Byte()), float(r.Byte())}, {w, h});
                // Runs the layout at once, so widths and heights of 0 reach the children's layout
                // too.
                FrRectRelayoutPass();
            }
            break;
        case 5:
            if (const FrHandle f = Any(frames, 8))
                FrFrameShow(f, r.Byte() & 1);
            break;
        case 6: {
            const u32 i = Small(8);
            // Destroys only one time in four, since a slot is not refilled and the script would
            // soon run out of frames.
            if (frames[i] && FrFrameIsValid(frames[i]) && Small(4) == 0) {
                FrFrameDestroy(frames[i]);
                frames[i] = 0;
            }
            break;
        }
        }
    }
    // Slots emptied by step 6 hold 0, and the others are checked again before they are destroyed.
    for (FrHandle f : frames)
        if (f && FrFrameIsValid(f))
            FrFrameDestroy(f);
    FrContentTick(0);
    g_r = nullptr;
    return 0;
}

// Long random scripts: every step kind with payloads of every size.
extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    // The fixed seed gives the same four inputs on each run; one generator serves all of them, so
    // they differ from each other.
    std::mt19937 g(117);
    for (u32 k = 0; k < 4; ++k) {
        std::string s(800, 0);
        for (char& c : s)
            c = char(g() & 0xFF);
        seeds->push_back(s);
    }
}
