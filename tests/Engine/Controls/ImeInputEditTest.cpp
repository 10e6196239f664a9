// A scripted input method's composition reaching a focused edit box through
// the OS input layer, the event translator and the frames, live and from a
// recording.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "App/Evt.h"
#include "App/EvtInternal.h"
#include "Base/os/OsInput.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlEditObj.h"
#include "Engine/Controls/ImeInput.h"
#include "Engine/Frame/FrKey.h"
#include "Platform/PlatIme.h"
#include "tests/Engine/Controls/CtlTestKit.h"

using namespace ctltest;

namespace {

// Routes the device's input method hook straight to ImeCommand, so that what a focused edit box
// asks of its graphics device reaches the layer under test. The device handle has no counterpart
// there and is dropped.
void ImeEditToLayer(HGrDevice, u32 kind, u32 a, u32 b) {
    ImeCommand(kind, a, b);
}

// Packs the words in host byte order, four bytes each, so {0, 2, 5} becomes a 12-byte clause
// block.
std::vector<u8> Bytes(std::initializer_list<u32> words) {
    std::vector<u8> b(words.size() * 4);
    std::memcpy(b.data(), std::data(words), b.size());
    return b;
}

class ImeInputEditTest : public CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        // Starts from the operations the base fixture works with and replaces one hook, so
        // painting goes on as before. The table is a member so that the installed pointer stays
        // good for the whole test.
        m_ops = FrGr();
        m_ops.deviceImeCommand = ImeEditToLayer;
        FrGraphicsInstall(&m_ops);
        OsInputTestReset();
        EvtOsTestReset();
        PlatImeUseScript(&script);
        // The script and its layout are in place before the layer is initialized and attached, so
        // whichever step asks for the layout finds the Japanese one.
        script.layout = 0xE0010411;
        ImeInitialize();
        // Deliver sends its messages to this same window number.
        ImeAttachWindow(3);
        parent = Parent();
        recorder = EvtRecCreate(1u << 20);
    }
    void TearDown() override {
        EvtRecDestroy(recorder);
        // Detaches while the script is still installed, so anything the layer asks or tells on the
        // way out still has a receiver.
        ImeDetachWindow();
        PlatImeUseScript(nullptr);
        OsInputTestReset();
        CtlTest::TearDown();
    }
    FrHandle FocusedBox() {
        FrHandle b = Control(parent, CtlEditProc, CTL_EDIT_IME, 0, "ed", {0, 0, 200, 20});
        Paint();
        FrFrameSetFocus(b);
        return b;
    }
    // The window's messages through the OS layer and the translator to the
    // frames; each event is also recorded.
    void Deliver(u32 msg, uintptr_t w, intptr_t l) {
        OsInputWndMessage(3, msg, w, l);
        EvtContext c;
        OsInputRecord r;
        // One message can give several records, so all of them are translated before the events
        // are taken from the context.
        while (OsInputNext(&r))
            EvtOsTranslate(&c, r);
        EvtQueueReader reader;
        EvtQueueTakeAll(&c.input, &reader);
        EvtQueueItem item;
        while (EvtQueueNext(&reader, &item)) {
            // Recorded ahead of the dispatch, so the recording holds the payload as it was before
            // a frame handled it.
            EvtRecAppend(recorder, item.id, item.size, item.payload, 1);
            FrOnKeyEvent(item.id, item.payload, item.size);
        }
        EvtQueueEnd(&reader);
    }
    // Finds the control behind a frame by looking in its procedure chain for the entry of
    // CtlEditProc. Another kind of frame gives nullptr, which State does not check, so State takes
    // edit boxes only.
    static CtlEdit* Obj(FrHandle box) {
        for (const FrProcEntry& e : FrHandleToRecord(box)->chain.entries)
            if (e.proc == CtlEditProc)
                return static_cast<CtlEdit*>(e.instance);
        return nullptr;
    }
    // Folds text, composing flag and clauses into one string, so a single comparison covers the
    // whole visible state of a box.
    static std::string State(FrHandle box) {
        CtlEdit* e = Obj(box);
        std::string s = Narrow(e->text.Ptr()) + " composing " + std::to_string(e->composing);
        for (const CtlEditClause& c : e->clauses)
            s += " " + std::to_string(c.start) + "-" + std::to_string(c.end) + ":" +
                 std::to_string(c.attribute);
        return s;
    }
    PlatImeScript script;
    FrHandle parent = 0;
    EvtRecorder* recorder = nullptr;

private:
    FrGraphicsOps m_ops{};
};

TEST_F(ImeInputEditTest, JapaneseCompositionReachesTheBoxLiveAndReplayed) {
    const FrHandle box = FocusedBox();
    EXPECT_EQ(ImeIsEnabled(), 1u);  // the box asked for the input method
    CtlEditSetText(box, u"ab");
    Deliver(0x281, 1, 0);  // state: Japanese, open
    script.composition = u"kanji";
    script.cursor = 5;
    script.attributes = {0, 0, 1, 1, 1};
    // Neighbouring boundaries form the clauses 0-2 and 2-5. The two units of "ab" in front shift
    // them to 2-4 and 4-7, with attribute 0 over the first and 1 over the second.
    script.clauses = Bytes({0, 2, 5});
    Deliver(0x10D, 0, 0);
    Deliver(0x10F, 0, 0x8 | 0x10 | 0x20 | 0x80);
    const std::string live = State(box);
    EXPECT_EQ(live, "abkanji composing 1 2-4:0 4-7:1");

    // The recording replays into a fresh box alike.
    const std::string path =
        ::testing::TempDir() + "ime_replay_" + std::to_string(getpid()) + ".rec";
    // Widening byte by byte is right for an ASCII path only. The process id in the name keeps
    // parallel runs apart.
    std::u16string wpath(path.begin(), path.end());
    ASSERT_EQ(EvtRecSave(recorder, wpath.c_str()), 1u);
    std::ifstream in(path, std::ios::binary);
    std::vector<u8> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Removed before the checks on the content, so a failing one leaves no file behind.
    std::remove(path.c_str());
    ASSERT_GE(file.size(), 8u);
    u32 build = 0;
    ASSERT_EQ(EvtRecCheckHeader(file.data(), file.data() + file.size(), &build), 1u);

    FrFrameDestroy(box);
    const FrHandle again = FocusedBox();
    CtlEditSetText(again, u"ab");
    // The items begin behind the 8 header bytes, whose presence was asserted above.
    const u8* cursor = file.data() + 8;
    EvtRecItem item;
    u32 compositions = 0;
    while (EvtRecParse(&cursor, file.data() + file.size(), &item)) {
        compositions += item.id == 18 ? 1 : 0;
        // Replayed events reach the frames from the event queue, aligned.
        std::vector<u32> aligned((item.size + 3) / 4);
        // An item without payload leaves the vector empty. Its data() may then be null, which
        // memcpy must not get even for zero bytes.
        if (item.size)
            std::memcpy(aligned.data(), item.payload, item.size);
        FrOnKeyEvent(item.id, aligned.data(), item.size);
    }
    // Parsing must have stopped because the file was used up, not because an item could not be
    // read.
    EXPECT_EQ(cursor, file.data() + file.size());
    // The message that starts the composition adds no such event; only the update does.
    EXPECT_EQ(compositions, 1u);
    EXPECT_EQ(State(again), live);
}

}  // namespace
