// Party windows of every body (formation, team roster, observe panel) and a
// redirect dialog, all live, fed random party change broadcasts with random
// party indexes and entry records (or none), leadership changes, random
// retints, the game view's messages, the bodies' notifications and
// resizes, with windows destroyed and made again. Nothing may crash or
// assert.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "Client/Party/PyCli.h"
#include "Ui/PartyAgents/Party/PtFrame.h"
#include "Ui/PartyAgents/Party/PtRedirect.h"
#include "Ui/PartyAgents/Party/PtUtil.h"
#include "tests/Base/os/FileFake.h"
#include "tests/FuzzReader.h"
#include "tests/Ui/Game/GmFuzzKit.h"

namespace {

// Turns the fuzz input into up to 300 actions on three party windows and a redirect dialog under
// one shared parent. The main loop and the scripted neighbours read from the same reader, g_r, so
// a question asked by a window also uses up input and shifts the actions after it. The frame
// system is started once per process and kept, while the windows are made and destroyed for each
// input.
FakeFileLayer g_files;
FrHandle g_parent = 0;
FuzzReader* g_r = nullptr;
u32 g_observing = 0, g_instance = 0;
bool g_formation = true;

// Gives 0 to n - 1 from one input byte, and 0 when no input is being run. n must not be 0.
u32 Small(u32 n) {
    return g_r ? g_r->Byte() % n : 0;
}
// About two in three words are small, from 0 to 9, so they often hit real indexes; the rest are
// edge values. Bytes 1 and 12 give 2, while bytes 0 and 3 give 0xFFFFFFFF.
u32 AnyWord() {
    static const u32 kOdd[] = {0, 1, 0xFFFF, 0xFFFFFFFF, 0x80000000};
    return Small(3) ? Small(10) : kOdd[Small(5)];
}

const PtFrameNeighbours* Scripted() {
    static PtFrameNeighbours n;
    n = *PtFrameDefaultNeighbours();
    n.observing = [] { return g_observing; };
    n.instanceType = [] { return g_instance; };
    n.formationMap = [] { return g_formation; };
    // Drawn anew at each call, so two questions in a row may get different sizes, and a size may
    // be 0 or huge.
    n.partySize = [] { return AnyWord(); };
    n.maxPartySize = [] { return AnyWord(); };
    n.ownTeamKey = [] { return Small(4) ? 1 + Small(8) : 0; };
    n.teamColour = [](u32 key) { return key < 9 ? 0xFF000000u | key : 0u; };
    n.colour = [](u32 index) { return 0xFF000000u | index; };
    // Keys divisible by 3, including 0, have no name, so the windows also meet null texts.
    n.teamName = [](u32 key) { return key % 3 ? TextEncodeId(key) : nullptr; };
    n.actionKey = [](u32) { return Small(2) ? TextEncodeId(9) : nullptr; };
    n.random = [] { return g_r ? g_r->Word() : 0u; };
    // The window's side of its bodies: a scripted body raises their notes.
    n.observeProc = PtBodyStandInProc;
    return &n;
}

// The kind steers which body the window picks. The answers are globals shared by the windows, so
// opening one also changes what the others hear when they ask later.
FrHandle Open(u32 kind) {
    g_observing = kind == 2;
    g_instance = kind == 0 || Small(2) ? 1 : 0;
    g_formation = Small(2);
    return FrFrameCreate(g_parent, 0x20, Small(2) ? 88 : 133, PtFrameProc, 0, nullptr);
}

// Returns the first body found, or 0 when the window has none, which callers check before sending.
FrHandle Body(FrHandle party) {
    for (u32 id : {PT_FRAME_ROSTER, PT_FRAME_FORMATION, PT_FRAME_OBSERVE})
        if (const FrHandle c = FrFrameGetChild(party, id))
            return c;
    return 0;
}

constexpr u32 kCodes[] = {0x10000118, 0x10000119, 0x1000011A, 0x1000011B, 0x1000011C, 0x10000120,
                          0x10000125, 0x1000012F, PYCLI_EVENT_LEADER, PT_FRAME_RETINT, 0x10000113};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The frame system, neighbours and parent outlive a single input, so they are set up in the
    // first call alone.
    static bool started = false;
    if (!started) {
        gmfuzz::StartFrames(&g_files, 10);
        PtFrameSetNeighbours(Scripted());
        g_parent = gmfuzz::MakeParent();
        started = true;
    }
    FuzzReader r{data, size};
    g_r = &r;
    FrHandle windows[3] = {};
    for (u32 k = 0; k < 3; ++k)
        windows[k] = Open(k);
    FrHandle redirect = FrFrameCreate(g_parent, 0, 89, PtRedirectProc, 0, u"DlgRedirect");
    // The step limit bounds the time that a long input can take.
    for (u32 steps = 0; r.More() && steps < 300; ++steps) {
        const u32 k = Small(3);
        // A reference, so that the window made in case 5 replaces the old handle in the array and
        // is cleaned up at the end.
        FrHandle& any = windows[k];
        const bool live = any && FrFrameIsValid(any);
        switch (r.Byte() % 8) {
        case 0: {  // a broadcast with a random payload of its shape, or none
            const u32 code = kCodes[Small(std::size(kCodes))];
            const PyCliPlayerEntry player{AnyWord(), AnyWord(), AnyWord()};
            const PyCliHenchmanEntry henchman{AnyWord(), {}, AnyWord(), AnyWord()};
            const PyCliHeroEntry hero{AnyWord(), AnyWord(), AnyWord(), 0, 0, AnyWord()};
            // The codes that announce an entry carry its record.
            const void* record = code == 0x10000118 ? static_cast<const void*>(&henchman)
                                 : code == 0x1000011B ? static_cast<const void*>(&hero)
                                                      : static_cast<const void*>(&player);
            // One record in four is null, which differs from the missing payload chosen by shape 0
            // below.
            const PyCliEntryEvent entry{AnyWord(), Small(4) ? record : nullptr};
            const u32 words[4] = {AnyWord(), AnyWord(), AnyWord(), AnyWord()};
            // These three codes get an entry event; the others get four plain words, so a handler
            // doesn't read words as a record pointer.
            const bool carriesEntry = code == 0x10000118 || code == 0x1000011B || code == 0x10000120;
            const u32 shape = Small(3);
            FrMsgBroadcast(code, shape == 0 ? 0 : carriesEntry ? FrParam(&entry) : FrParam(words), 0);
            break;
        }
        case 1:  // the body raises a notification
            if (live)
                if (const FrHandle b = Body(any))
                    FrFrameSend(b, PT_STANDIN_MSG_RAISE, 6 + Small(4), AnyWord());
            break;
        case 2:  // the body changes size
            if (live)
                if (const FrHandle b = Body(any)) {
                    const FrSize s{float(r.Byte() * 3), float(r.Byte() * 3)};
                    FrFrameSend(b, PT_STANDIN_MSG_SIZE, FrParam(&s), 0);
                }
            break;
        case 3: {  // the game view's messages
            u32 out = 0;
            const u32 record[2] = {AnyWord(), AnyWord()};
            // The payload follows the message: 64 gets a place for its answer, 67 a bare word, and
            // 65 and 66 a pointer to two words.
            const u32 message = 64 + Small(4);
            if (live)
                FrFrameSend(any, message, message == 64 ? FrParam(&out) : message == 67 ? AnyWord() : FrParam(record), 0);
            break;
        }
        case 4:
            if (live) {
                FrFrameSetRect(any, {0, 0}, {float(r.Byte() * 4), float(r.Byte() * 2)});
                FrRectRelayoutPass();
            }
            break;
        case 5:
            // Covers both ways for a window to go, closing and destroying, and then refills the
            // slot with the same kind.
            if (live && Small(2))
                FrFrameClose(any);
            else if (live)
                FrFrameDestroy(any);
            any = Open(k);
            break;
        case 6:
            if (redirect && FrFrameIsValid(redirect))
                FrFrameNotifyParent(FrFrameGetChild(redirect, PT_REDIRECT_BUTTON), 6, 0, 0);
            else
                redirect = FrFrameCreate(g_parent, 0, 89, PtRedirectProc, 0, u"DlgRedirect");
            break;
        case 7:
            FrContentTick(0);
            break;
        }
    }
    // Runs while g_r is still set, so questions asked during destruction can still be answered
    // from the input.
    for (FrHandle f : windows)
        if (f && FrFrameIsValid(f))
            FrFrameDestroy(f);
    if (redirect && FrFrameIsValid(redirect))
        FrFrameDestroy(redirect);
    FrContentTick(0);
    // The reader is local to this call, so the pointer must not outlive it; Small then falls back
    // to 0.
    g_r = nullptr;
    return 0;
}

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    // The fixed seed makes the four 900-byte starting inputs the same in every run.
    std::mt19937 g(140);
    for (u32 k = 0; k < 4; ++k) {
        std::string s(900, 0);
        for (char& c : s)
            c = char(g() & 0xFF);
        seeds->push_back(s);
    }
}
