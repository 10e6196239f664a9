// Any byte stream on the game channel, in any pieces, through the real
// decoder into the quest, marker, progress, text, dialogue, notice and
// agent-event handlers with their tables: no fault, and the tables stay within their
// limits.
//   byte 0: where the deliveries are cut (every byte 0 + 1).
// Seeds: every character server message, built by tools/game/char_script.py.
#include <cstdint>
#include <string>
#include <vector>

#include "Base/rtl/Prop.h"
#include "Client/Char/ChCliAgentEvent.h"
#include "Client/Char/ChCliAgentState.h"
#include "Client/Char/ChCliContext.h"
#include "Client/Char/ChCliMsgOps.h"
#include "Client/Char/ChCliNotice.h"
#include "Client/Char/ChCliProgress.h"
#include "Client/Char/ChCliQuest.h"
#include "Client/Char/ChCliSeam.h"
#include "Client/Char/ChCliText.h"
#include "Client/Char/CharMsg.h"
#include "Engine/Agent/AgWorld.h"
#include "Text/TextCoded.h"
#include "tests/Client/ChannelFuzzKit.h"

namespace {

u32 Accept(const void*, void*) {
    return 1;
}

// Runs once per process, from the static in the fuzz entry. The slots, formats and operation
// tables set here are shared by every input, while the context is made anew for each one.
bool Setup() {
    AgWorldRegisterSlot();
    TextRegisterSlot();
    CharMsgRegisterSlot();
    MsgGameConnRegister(Accept);
    CharMsgRegister();
    MsgConnSetSocketSend(msgtest::DiscardSend);
    // Static, so the installed address stays valid after Setup returns. The three callbacks
    // replaced below do nothing, which keeps the handlers' outward requests inside the process.
    static ChCliSeamOps seam = ChCliSeamDefaults();
    seam.broadcast = [](u32, uintptr_t) {};
    seam.requestFile = [](u32) {};
    seam.storePreferenceValue = [](u32) {};
    ChCliSeamInstall(&seam);
    // Starts as a copy of the trace operations. An operation that none of the Apply calls below
    // replaces therefore still traces its arguments.
    static ChCliMsgOps ops = *ChCliMsgTraceOps();
    ChCliQuestApplyOps(&ops);
    ChCliProgressApplyOps(&ops);
    ChCliTextApplyOps(&ops);
    ChCliNoticeApplyOps(&ops);
    ChCliAgentStateApplyOps(&ops);
    ChCliAgentEventApplyOps(&ops);
    ChCliMsgSetOps(&ops);
    return true;
}

}  // namespace

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    channelfuzz::LoadSeeds(CHAR_FUZZ_SEEDS, seeds);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = Setup();
    (void)ready;
    PropContext* previous = PropGetContext();
    // A fresh context for each input keeps the tables one stream filled from counting against the
    // next.
    PropContext* context = PropContextCreate(PROP_FLAG_INTERACTIVE);
    PropSetContext(context);
    // Has to follow PropSetContext, so the bounds go to the world of this input's context.
    AgWorldSetBounds({-3072, -3072, 3072, 3072});
    channelfuzz::Feed(data, size, [] {});
    const ChCliContext* c = ChCliContextGet();
    // Reaching a limit exactly is allowed; only passing it traps. The bitmap must match its size
    // exactly at 32 tiles a word: 64 by 64 tiles are 4096 bits, so 128 words. The u64 casts keep
    // both products from wrapping.
    if (c->questLog.markers.Count() > CH_CLI_MARKER_LIMIT || c->slots.Count() > CH_CLI_SLOT_LIMIT ||
        c->titledValues.Count() > CH_CLI_TITLED_LIMIT ||
        u64(c->exploredBitmap.Count()) * 32 != u64(c->exploredWidth) * c->exploredHeight ||
        c->mapData.Count() > CH_CLI_EXPLORED_BYTES_MAX || c->textBuffer.Count() > CH_CLI_TEXT_UNITS_MAX ||
        c->choiceTextBuffer.Count() > CH_CLI_TEXT_UNITS_MAX || c->valueListA.Count() > CH_CLI_VALUE_LIST_MAX ||
        c->valueListB.Count() > CH_CLI_VALUE_LIST_MAX || c->notices.Count() > CH_CLI_NOTICE_LIST_MAX ||
        c->keyValues.Count() > CH_CLI_NOTICE_LIST_MAX || c->agentSounds.Count() > CH_CLI_SOUNDS_MAX)
        __builtin_trap();
    // Quest-log readers over whatever the stream left.
    u32 cursor = 0;
    for (u32 id; (id = ChCliNextQuest(&cursor)) != 0xFFFFFFFF;) {
        ChCliQuestTitle t;
        ChCliQuestDescription d;
        ChCliGetQuestTitleTexts(id, &t);
        ChCliGetQuestDescription(id, &d);
    }
    ChCliMarkerInfo m;
    // The body is empty because the walk itself is the check: each marker is read into m.
    for (cursor = 0; ChCliNextMarker(&cursor, &m);) {
    }
    for (u32 n = 0; n < c->titledValues.Count(); ++n)
        ChCliGetTitledText(n, n & 1, 1);
    // The cursor already stands one past the entry just returned, hence the index cursor - 1: a
    // cursor of 3 means entry 2.
    for (cursor = 0; ChCliNextLabelledEntry(&cursor) != 0xFFFFFFFF;) {
        ChCliLabelledOut l;
        ChCliGetLabelledEntry(c->labelledEntries[cursor - 1].id, &l);
    }
    TextBuffersRecycle();
    // The old context becomes current again before this one is destroyed.
    PropSetContext(previous);
    PropContextDestroy(context);
    return 0;
}
