// A scripted Japanese text service reaching a focused edit box and its
// candidate window through the OS input layer, the event translator and the
// frames, with the layer in text services framework mode.
#include <gtest/gtest.h>

#include <string>

#include "App/Evt.h"
#include "App/EvtInternal.h"
#include "Base/os/OsInput.h"
#include "Engine/Controls/CtfDataOjb.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlEditObj.h"
#include "Engine/Controls/CtlImeCand.h"
#include "Engine/Controls/ImeInput.h"
#include "Engine/Frame/FrKey.h"
#include "Platform/PlatIme.h"
#include "Platform/PlatTsf.h"
#include "tests/Engine/Controls/CtlTestKit.h"

using namespace ctltest;

namespace {

void CtfToLayer(HGrDevice, u32 kind, u32 a, u32 b) {
    ImeCommand(kind, a, b);
}

u32 EditSkin(const FrMessage* msg, FrParam w, FrParam l) {
    if (msg->id == CTL_EDIT_MSG_CHILD_PROCS) {
        reinterpret_cast<CtlEditChildProcs*>(l)->candidates = CtlImeCandProc;
        return 0;
    }
    return FrFrameDefProc(msg, w, l);
}

std::vector<u32> g_candidatePages;
u32 CandidateSpy(const FrMessage* msg, FrParam w, FrParam l) {
    if (msg->id == CTL_IME_CAND_MSG_SET)
        g_candidatePages.push_back(reinterpret_cast<const CtlImeCandRecord*>(w)->pageStart);
    return FrFrameDefProc(msg, w, l);
}

class CtfEditTest : public CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        m_ops = FrGr();
        m_ops.deviceImeCommand = CtfToLayer;
        FrGraphicsInstall(&m_ops);
        OsInputTestReset();
        EvtOsTestReset();
        ime.layout = 0x04110411;
        PlatImeUseScript(&ime);
        tsf.language = 0x0411;
        PlatTsfUseScript(&tsf);
        ImeInitialize();
        ImeAttachWindow(3);
        parent = Parent();
        g_candidatePages.clear();
    }
    void TearDown() override {
        ImeDetachWindow();
        PlatTsfUseScript(nullptr);
        PlatImeUseScript(nullptr);
        OsInputTestReset();
        CtlTest::TearDown();
        EXPECT_EQ(PlatTsfLiveObjects(), 0u);
        EXPECT_EQ(CtfLiveObjects(), 0u);
    }
    // Queued records through the translator to the frames.
    static u32 Pump() {
        EvtContext c;
        OsInputRecord r;
        u32 n = 0;
        while (OsInputNext(&r)) {
            EvtOsTranslate(&c, r);
            ++n;
        }
        EvtQueueReader reader;
        EvtQueueTakeAll(&c.input, &reader);
        EvtQueueItem item;
        while (EvtQueueNext(&reader, &item))
            FrOnKeyEvent(item.id, item.payload, item.size);
        EvtQueueEnd(&reader);
        return n;
    }
    static CtlEdit* Obj(FrHandle box) {
        for (const FrProcEntry& e : FrHandleToRecord(box)->chain.entries)
            if (e.proc == CtlEditProc)
                return static_cast<CtlEdit*>(e.instance);
        return nullptr;
    }
    static std::string State(FrHandle box) {
        CtlEdit* e = Obj(box);
        std::string s = Narrow(e->text.Ptr()) + " composing " + std::to_string(e->composing);
        for (const CtlEditClause& c : e->clauses)
            s += " " + std::to_string(c.start) + "-" + std::to_string(c.end) + ":" +
                 std::to_string(c.attribute);
        return s;
    }
    PlatImeScript ime;
    PlatTsfScript tsf;
    FrHandle parent = 0;

private:
    FrGraphicsOps m_ops{};
};

TEST_F(CtfEditTest, JapaneseSessionReachesTheBoxAndItsCandidateWindow) {
    ASSERT_EQ(ImeIsFrameworkMode(), 1u);
    const FrHandle box = Control(parent, CtlEditProc, CTL_EDIT_IME, 0, "ed", {100, 600, 400, 620});
    FrFramePushProc(box, EditSkin, 0);
    Paint();
    FrFrameSetFocus(box);
    EXPECT_EQ(PlatTsfFocusedDocument(), 2u);  // the game's document
    CtlEditSetText(box, u"ab");
    Pump();  // the open state: Japanese
    EXPECT_EQ(Obj(box)->imeLanguage, u32(IME_LANG_JAPANESE));

    // The service composes "kanji" after "ab": two clauses from the display attributes.
    PlatTsfStartComposition(2, 0);
    tsf.onLock = [](u32) {
        PlatTsTextChange c;
        PlatTsfStore()->SetText(0, 2, 2, u"kanji", 5, &c);
    };
    PlatResult session = 0;
    ASSERT_EQ(PlatTsfRequestLock(PLAT_TS_LF_READWRITE, &session), kPlatOk);
    tsf.onLock = nullptr;
    PlatTsfUpdateComposition(2, 5);
    PlatTsfEndEdit({{2, 2, 0}, {4, 3, 1}});
    EXPECT_EQ(Pump(), 1u);
    EXPECT_EQ(State(box), "abkanji composing 1 2-4:0 4-7:1");

    // Candidates: opened as the box's window, then a new page to it as 64.
    PlatTsfCandidates list;
    for (int i = 0; i < 25; ++i)
        list.items.push_back(std::u16string(1, char16_t('A' + i)));
    list.pages = {0, 9, 18};
    const u32 id = PlatTsfBeginCandidates(list);
    PlatTsfUpdateElement(id);
    Pump();
    const FrHandle cand = FrFrameGetChild(box, CTL_EDIT_CHILD_CANDIDATES);
    ASSERT_NE(cand, 0u);
    FrFramePushProc(cand, CandidateSpy, 0);
    PlatTsfCandidateData(id)->currentPage = 1;
    PlatTsfUpdateElement(id);
    Pump();
    EXPECT_EQ(g_candidatePages, std::vector<u32>{9});
    PlatTsfEndElement(id);
    Pump();
    EXPECT_EQ(FrFrameGetChild(box, CTL_EDIT_CHILD_CANDIDATES), 0u);

    // The composition ends with the converted text.
    PlatTsfEndComposition();
    PlatTsfEndEdit({});
    Pump();
    EXPECT_EQ(State(box), "abkanji composing 0");

    // Losing the focus moves the framework to the empty document.
    FrFrameSetFocus(parent);
    EXPECT_EQ(PlatTsfFocusedDocument(), 1u);
    FrFrameSetFocus(box);
    EXPECT_EQ(PlatTsfFocusedDocument(), 2u);
    Pump();

    // Shutting down posts nothing, whatever the service still has open.
    PlatTsfStartComposition(7, 0);
    PlatTsfBeginCandidates(list);
    ImeDetachWindow();
    OsInputRecord r;
    EXPECT_EQ(OsInputNext(&r), 0u);
}

}  // namespace
