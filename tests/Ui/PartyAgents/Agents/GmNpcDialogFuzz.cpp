// NPC dialogs and speech pop-ups fed random server data: option records of
// types 0-40 with any value and extra (skill ids past the table, page
// numbers outside the page table), dialog texts (malformed, long) with
// random link lists, presses and releases on options, the page answers,
// and speech events with random texts at live queues between random ticks,
// queue messages and clicks. Nothing may crash or assert; a page is only
// opened within the page table and only known skills reach the icon.
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrMouse.h"
#include "Text/ConstTables.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/UiFrameQueue.h"
#include "Ui/Game/GmHud.h"
#include "Ui/Game/GmViewEvents6.h"
#include "Ui/PartyAgents/Agents/GmNpcDialog.h"
#include "tests/FuzzReader.h"
#include "tests/Ui/Game/GmFuzzKit.h"
#include "tests/Ui/SkillsItems/Skills/SkIconKit.h"

namespace {

using Reader = FuzzReader;
using Words = std::vector<TextWord>;
// Owns each text NpcText builds during one input. Adding at the back of a deque leaves earlier
// elements where they are, so pointers handed out hold until the clear at the end of the run.
std::deque<Words> g_npcTexts;
FakeFileLayer g_npcFiles;
FrHandle g_npcParent;
// The clock nowMs reads, in milliseconds. Tick steps advance it, and it carries on from one input
// to the next.
u32 g_npcNow = 0;

// Picks one of four ways: raw words, null, or (twice as likely) a well-formed coded text. With
// nonEmpty the null case falls through to the coded text, and the first raw word gets its low bit
// set, so it cannot be a terminating zero.
const char16_t* NpcText(Reader& r, bool nonEmpty) {
    Words w;
    switch (r.Byte() % 4) {
    case 0: {  // raw words
        const u32 n = 1 + r.Byte() % 12;
        for (u32 k = 0; k < n; ++k)
            w.push_back(TextWord(r.Word() | (nonEmpty && k == 0 ? 1 : 0)));
        w.push_back(0);
        break;
    }
    case 1:
        if (!nonEmpty)
            return nullptr;
        [[fallthrough]];
    default: {
        // An odd byte gives 1 to 40 letters, an even one 200 to 710.
        std::u16string s(r.Byte() % 2 ? 1 + r.Byte() % 40 : 200 + r.Byte() * 2, u'y');
        const TextWord* coded = TextEncodeIdArgs(20, {TextArgStr(7, s.c_str())});
        // Copies one word past the counted length, so the text carries its end with it and no
        // longer depends on the encoder's result.
        w.assign(coded, coded + TextCodedLen(coded) + 1);
        break;
    }
    }
    g_npcTexts.push_back(std::move(w));
    return reinterpret_cast<const char16_t*>(g_npcTexts.back().data());
}

u32 NpcPreview(const FrMessage* m, FrParam w, FrParam l) {
    if (m->id == FR_MSG_ATTACH || m->id == FR_MSG_DETACH)
        return 0;
    return FrFrameDefProc(m, w, l);
}

// Runs once per process. The neighbour tables are static because only their addresses are handed
// over, and they have to outlive this call.
void NpcStart() {
    gmfuzz::StartFrames(&g_npcFiles, 100);
    skkit::Install();
    static GmHudNeighbours hud;
    hud = *GmHudDefaultNeighbours();
    hud.playUiSound = [](u32 file) { FuzzCheck(file == GM_SPEECH_SOUND); };
    GmHudSetNeighbours(&hud);
    static GmNpcNeighbours n;
    n = *GmNpcDefaultNeighbours();
    // The bits of the agent number script the answers: 1 live, 2 named, 4 has an appearance, 8 is
    // a player character, 16 has composites. Agent 19 (16 + 2 + 1) is live, named and has
    // composites, but no appearance.
    n.agentLive = [](u32 agent) { return agent & 1; };
    n.characterName = [](u32 agent) -> const TextWord* { return agent & 2 ? TextEncodeId(7) : nullptr; };
    n.gadgetName = [](u32 agent) -> const char16_t* { return agent & 2 ? u"Lever" : nullptr; };
    n.send63 = [](u32) {};
    n.send87 = [](u32) {};
    // The page rule: whatever value an option carried, a page outside 1 to 51 must not get this
    // far.
    n.openPage = [](u32 page) { FuzzCheck(page >= 1 && page <= 51); };
    n.playUiSound = [](u32 file) { FuzzCheck(file == GM_SPEECH_SOUND); };
    n.nowMs = [] { return g_npcNow; };
    n.appearance = [](u32 agent) { return agent & 4; };
    n.isPlayerCharacter = [](u32 agent) { return agent & 8; };
    // From a cursor of 0 this yields ids 0, 1 and 2, then returns 0, so a caller's loop ends.
    n.nextComposite = [](u32 agent, u32* cursor, u32* id) {
        if (!(agent & 16) || *cursor >= 3)
            return 0u;
        *id = (*cursor)++;
        return 1u;
    };
    n.previewProc = NpcPreview;
    GmNpcSetNeighbours(&n);
    g_npcParent = gmfuzz::MakeParent();
}

// A random frame under `root`, at most a few levels down.
FrHandle NpcAnyFrame(FrHandle root, Reader& r) {
    if (!root || !FrFrameIsValid(root))
        return 0;
    FrHandle c = root;
    // Goes down 0 to 3 levels, so root itself can be the answer. Relation 1 fetches a child and
    // relation 5 steps to the next sibling; skipping past the last sibling stops the descent at
    // the current frame.
    for (u32 depth = r.Byte() % 4; c && depth; --depth) {
        FrHandle k = FrFrameGetRelative(c, 1, 0);
        for (u32 skip = r.Byte() % 6; k && skip; --skip)
            k = FrFrameGetRelative(c, 5, k);
        if (!k)
            break;
        c = k;
    }
    return c;
}

}  // namespace

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    // One seed per step kind: the first byte selects that case, and the repeats serve as its
    // arguments and as later steps.
    for (u32 op = 0; op < 10; ++op)
        seeds->push_back(std::string(48, char(op)) + std::string("\x01\x1b\x05\x1c\x0c\x80\x02", 7));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = false;
    if (!started) {
        NpcStart();
        started = true;
    }
    Reader r{data, size};
    FrHandle queues[2];
    for (u32 k = 0; k < 2; ++k)
        queues[k] = FrFrameCreate(g_npcParent, 0, 91 + k, UiFrameQueueProc, 0, nullptr);
    FrHandle window = 0;
    // A deque, since queued pop-ups are given the address of their event and later additions must
    // not move it. It outlives the queues, which are destroyed before the function returns.
    std::deque<GmSpeechEvent> speech;
    for (u32 steps = 0; r.More() && steps < 160; ++steps) {
        switch (r.Byte() % 10) {
        case 0: {  // a dialog opens, replacing the last one
            if (window)
                FrFrameDestroy(window);
            const GmNpcDialogEvent e{r.Byte() % 4, r.Byte(), NpcText(r, true)};
            window = FrFrameCreate(g_npcParent, 0, 42, GmNpcInteractProc, FrParam(&e), nullptr);
            FrFrameSetRect(window, {10, 10}, {float(r.Byte() * 3), float(r.Byte() * 3)});
            break;
        }
        case 1: {
            // A low bit decides between any word and a small number: 0 to 129 for the value, 0 to
            // 59 for the extra. The option is broadcast whether or not a dialog is open.
            const GmNpcOption o{r.Byte() % 41, NpcText(r, false), r.Byte() & 1 ? r.Word() : r.Byte() % 130,
                                r.Byte() & 1 ? r.Word() : r.Byte() % 60};
            FrMsgBroadcast(GM_NPC_EVENT_OPTION, FrParam(&o), 0);
            break;
        }
        case 2: {  // the text's links
            if (!window || !FrFrameIsValid(window))
                break;
            const FrHandle view = FrFrameGetChild(window, GM_NPC_VIEW);
            FrHandle content = 0;
            // The content frame comes back through the pointer. It starts at 0, so a message
            // nobody answers ends this case.
            if (view)
                FrFrameSend(view, 0x7FFFFFFC, 0, FrParam(&content));
            const FrHandle text = content ? FrFrameGetChild(content, GM_NPC_TEXT) : 0;
            if (!text)
                break;
            std::vector<CtlTextMlLink> links(r.Byte() % 5);
            // Ids are any word or 125 to 132, and a byte divisible by 3 leaves the link without
            // text. The list itself may be empty.
            for (CtlTextMlLink& l : links)
                l = {i32(r.Byte() & 1 ? r.Word() : 125 + r.Byte() % 8), r.Byte() % 3 ? u"Go" : nullptr};
            const CtlTextMlLinks list{u32(links.size()), links.data()};
            // Sent as the text control's own notification, so the dialog handles the random links
            // as if they came from its text.
            FrFrameNotifyParent(text, CTLTEXTML_LINKS, FrParam(&list), 0);
            break;
        }
        case 3: {  // a notification from anything in the window
            if (!window || !FrFrameIsValid(window))
                break;
            const FrHandle c = NpcAnyFrame(window, r);
            // The window itself is left out because its notification would go to the shared
            // parent, not to the dialog.
            if (c && c != window && FrFrameIsValid(c))
                FrFrameNotifyParent(c, 6 + r.Byte() % 3, 0, 0);
            break;
        }
        case 4:
            FrMsgBroadcast(r.Byte() & 1 ? GM_NPC_EVENT_PAGE_DECLINED : GM_NPC_EVENT_PAGE_OPENED, 0, 0);
            break;
        case 5: {
            speech.push_back({r.Byte(), NpcText(r, false), NpcText(r, false), r.Byte() & 1});
            // The second field is only 0 to 3, so several pop-ups can carry the same one.
            const UiPlacementChild c{r.Byte() & 1 ? 0x400u : 0u, r.Byte() % 4, GmAgentDialogueProc,
                                     FrParam(&speech.back())};
            FrFrameSend(queues[r.Byte() & 1], UI_QUEUE_MSG_ADD, FrParam(&c), 0);
            break;
        }
        case 6: {  // the queue's messages to one of its items
            const FrHandle c = FrFrameGetRelative(queues[r.Byte() & 1], 1, 0);
            if (!c)
                break;
            // Only the close message gets a pointer to this flag; the other two get 0.
            u32 flag = 1;
            const u32 msg = UI_QUEUE_CHILD_ACTIVE + r.Byte() % 3;
            FrFrameSend(c, msg, msg == UI_QUEUE_CHILD_CLOSE ? FrParam(&flag) : 0, 0);
            break;
        }
        case 7: {
            const float seconds = float(r.Byte()) / 16.0f;
            // Moves the clock by the same span as the timers, and before them, so a handler that
            // reads the time sees the new value. A byte of 40 is 2.5 seconds, or 2500 ms.
            g_npcNow += u32(seconds * 1000.0f);
            FrTimerTickAll(seconds);
            FrContentTick(seconds);
            break;
        }
        case 8: {  // mouse over, press and release anywhere
            // Lays out first, so the mouse meets frames at their current rectangles.
            FrRectRelayoutPass();
            FrMouseEvent e{0, 0, float(r.Byte()) / 255.0f, float(r.Byte()) / 255.0f, 1, 0};
            FrOnMouseMove(&e);
            FrOnMouseDown(&e);
            e.held = 0;
            // Half the releases may land at another x, so a press can end away from the frame it
            // began on.
            if (r.Byte() & 1)
                e.x = float(r.Byte()) / 255.0f;
            FrOnMouseUp(&e);
            break;
        }
        default: {
            const FrHandle any = NpcAnyFrame(r.Byte() & 1 ? window : queues[r.Byte() & 1], r);
            if (any && FrFrameIsValid(any)) {
                FrSize s{};
                FrFrameMeasure(&s, any, FrSize{float(r.Byte() * 4), float(r.Byte() * 4)});
            }
            FrRectRelayoutPass();
            FrContentTick(0);
            break;
        }
        }
    }
    if (window)
        FrFrameDestroy(window);
    FrFrameDestroy(queues[0]);
    FrFrameDestroy(queues[1]);
    // The texts are cleared only after the frames are destroyed and a last content tick has run,
    // as both may still read them.
    FrContentTick(0);
    g_npcTexts.clear();
    return 0;
}
