/*
 * Fixtures that, while they live, turn log output and game events into lines of text and give a
 * test its own property context. The log listener and the frame procedure are plain functions, so
 * they reach their fixture through file-level pointers, set in the constructor and cleared in the
 * destructor; a second live fixture of the same kind would take these over. TakeLines swaps the
 * list out, so each take returns only what came since the last.
 */
#include "tests/Client/CliTestKit.h"

#include <cstdio>

#include "Base/os/OsStr.h"
#include "Base/rtl/Log.h"
#include "Client/CliModule.h"
#include "Engine/Frame/FrRecord.h"

namespace clitest {

namespace {
Lines* g_logLines;
LogCapture::Form g_logForm;
EventRecorder::Describe g_describe;
Lines* g_eventLines;

void ListenLog(u32 level, const char16_t* text) {
    if (!g_logLines || level > 2)
        return;
    // For level 2 text "x", kErrors stores "x" and kLevelled stores "2 x"; level 1 is dropped by
    // the first.
    if (g_logForm == LogCapture::kErrors) {
        if (level == 2)
            g_logLines->push_back(OsWideToUtf8(text));
        return;
    }
    g_logLines->push_back(std::to_string(level) + " " + OsWideToUtf8(text));
}

u32 RecordEvent(const FrMessage* m, FrParam w, FrParam l) {
    if (m->id >= CLI_EVENT_BASE && g_eventLines) {
        g_eventLines->push_back(g_describe(m->id, w));
        return 0;
    }
    return FrFrameDefProc(m, w, l);
}
}  // namespace

Lines TakeLines(Lines* lines) {
    Lines out;
    out.swap(*lines);
    return out;
}

LogCapture::LogCapture(Form form) {
    g_logLines = &lines;
    g_logForm = form;
    LogAddListener(ListenLog);
}

LogCapture::~LogCapture() {
    LogRemoveListener(ListenLog);
    g_logLines = nullptr;
}

ContextWorld::ContextWorld(std::initializer_list<ContextSlot> with) : slots(with) {
    for (const ContextSlot& s : slots)
        s.registerSlot();
    previous = PropGetContext();
    context = PropContextCreate(PROP_FLAG_INTERACTIVE);
    PropSetContext(context);
}

ContextWorld::~ContextWorld() {
    PropSetContext(previous);
    // The slots are still registered here, since destroying the context calls their destroy
    // functions.
    PropContextDestroy(context);
    for (const ContextSlot& s : slots) {
        PropRegisterCreate(s.slot, nullptr);
        PropRegisterDestroy(s.slot, nullptr);
    }
}

EventRecorder::EventRecorder(Describe describe, const std::vector<u32>& codes) {
    g_eventLines = &lines;
    g_describe = describe;
    FrFrameRecordCreate(nullptr, 0, 0, RecordEvent, 0, nullptr);
    const FrHandle frame = FrFrameCreate(0, 0, 1, RecordEvent, 0, nullptr);
    for (u32 code : codes)
        FrFrameSubscribe(frame, code);
}

EventRecorder::~EventRecorder() {
    g_eventLines = nullptr;
    // The root may already be gone if the test tore it down itself.
    if (FrFrameRecord* r = FrRootRecordOrNull())
        FrFrameRecordDestroy(r);
    FrHandleReleaseDeferred();
    FrMsgShutdown();
    FrFormShutdown();
}

std::string EventRecorder::Hex(u32 code) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%08x", code);
    return text;
}

std::string EventRecorder::Words(FrParam w, u32 n) {
    std::string out;
    for (u32 i = 0; i < n; ++i)
        out += " " + std::to_string(reinterpret_cast<const u32*>(w)[i]);
    return out;
}

}  // namespace clitest
