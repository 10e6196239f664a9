// The NPC dialog window and a speech pop-up drawn on the OpenGL device
// (headless) at 1280 x 1024 from the demo interface data: a dialog with its
// speaker, a text with two links that become options with icons, a skill
// option and a plain button; and a speech pop-up in its frame queue with a
// portrait. Each against its stored picture in golden/. Skipped where no
// EGL context can be made. TL_UPDATE_GOLDEN=1 writes the pictures anew.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "App/PrApi.h"
#include "Base/os/File.h"
#include "Engine/Controls/CtlView.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlText.h"
#include "Ui/Controls/UiFrameQueue.h"
#include "Ui/Game/GmViewEvents6.h"
#include "Ui/PartyAgents/Agents/GmNpcDialog.h"
#include "Ui/SkillsItems/Skills/GmCtlTextureCache.h"
#include "tests/Ui/Game/GameGlKit.h"

namespace GmNpcDialogGlTest {
namespace {

using namespace uigltest;

constexpr u32 kSkill = 5, kSkillIcon = 0x10005;
constexpr u32 kSpeaker = 7;

// The portrait stands for the 3D preview until it is built: a plain slate.
u32 PortraitStandIn(const FrMessage* m, FrParam w, FrParam l) {
    // Attach and detach are answered here; a paint request adds the quad and then still goes on to
    // the default procedure.
    if (m->id == FR_MSG_ATTACH || m->id == FR_MSG_DETACH)
        return 0;
    if (m->id == FR_MSG_PAINT_REQUEST) {
        auto* p = reinterpret_cast<const FrPaintRecord*>(w);
        if (p->dirty & 1) {
            const HGrMaterial slate = FrGr().buildColorMaterial(0xFF5A6E82u, 0);
            FrFrameAddQuad(m->frame, p->frame, slate, FrUv{1, 1}, FrUv{0, 0}, 0, nullptr);
            // Each such paint builds a new material, so its handle is closed once the quad has
            // been added.
            HandleClose(slate);
        }
    }
    return FrFrameDefProc(m, w, l);
}

// Refills the table from the defaults on each call, so no test sees another's changes. The fixed
// answers, above all a clock that stands at 1000 ms, keep the pictures repeatable.
const GmNpcNeighbours* Scripted() {
    static GmNpcNeighbours n;
    n = *GmNpcDefaultNeighbours();
    n.agentLive = [](u32 agent) { return agent == kSpeaker ? 1u : 0u; };
    n.characterName = [](u32) { return TextEncodeIdArgs(20, {TextArgStr(7, u"Warden Ilsa")}); };
    n.send63 = [](u32) {};
    n.send87 = [](u32) {};
    n.playUiSound = [](u32) {};
    n.nowMs = [] { return 1000u; };
    n.appearance = [](u32) { return 1u; };
    n.isPlayerCharacter = [](u32) { return 0u; };
    n.nextComposite = [](u32, u32*, u32*) { return 0u; };
    n.previewProc = PortraitStandIn;
    n.skillTipProc = nullptr;
    return &n;
}


// Sets up the preferences, neighbours, icon art and root frame both tests draw with. Returning
// early from SetUp does not stop a test body, so each test checks started again before it touches
// a frame.
class NpcDialogGl : public GameGlKit {
protected:
    void SetUp() override {
        GameGlKit::SetUp();
        if (!started)
            return;
        // The dialog skin reads the Escape preference.
        static PrNeighbours pr;
        // Must be in place before PrLoad. Broadcasts go on to the frames, while the timer calls do
        // nothing.
        pr = *PrDefaultNeighbours();
        pr.broadcast = [](u32 id, const void* data, u32) { FrMsgBroadcast(id, FrParam(data), 0); };
        pr.setTimer = [](EvtTimerFn, u32, float) {};
        pr.killTimer = [](EvtTimerFn, u32) {};
        PrSetNeighbours(&pr);
        PrLoad();
        GmNpcSetNeighbours(Scripted());
        GmCtlTextureSetOps(DemoIconOps());
        // Restarts the sequence, so a picture does not depend on queues an earlier test used.
        UiFrameQueueSetSequence(0);
        char16_t name[FILE_NAME_CHARS];
        FileIdToName(kSkillIcon, name);
        // Puts the demo picture into the fake archive as stream 0 of the icon's file id, where the
        // skill option's icon can be loaded from.
        FakeFileLayer::Archive(FileGetVolume(m_archive))->streams[{kSkillIcon, 0}] = DemoArt()[name];
        view = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 6, ParentProc, 0, nullptr);
        // Gives the root its size before a test places anything in it.
        FrRectRelayoutPass();
    }
    void TearDown() override {
        if (started) {
            // Frames go first, then the deferred handles, and only then are the neighbour tables
            // taken away, so a frame being destroyed can still call them.
            FrFrameDestroy(view);
            FrContentTick(0);
            FrHandleReleaseDeferred();
            GmNpcSetNeighbours(nullptr);
            GmCtlTextureSetOps(nullptr);
            PrSetNeighbours(nullptr);
        }
        GameGlKit::TearDown();
    }
    // Text is pumped on both sides of the 1.5 second advance, so that text requested during that
    // time is also in the picture.
    std::vector<u32> Shot() {
        PumpText();
        Advance(1.5f);
        PumpText();
        return Picture();
    }
    // Copies the text with the word that ends it, so several texts can be held at once. The caller
    // must keep the vector alive while an event or option points into it.
    static std::vector<TextWord> Words(const char16_t* text) {
        const TextWord* coded = Literal(text);
        return std::vector<TextWord>(coded, coded + TextCodedLen(coded) + 1);
    }

    FrHandle view = 0;
};

TEST_F(NpcDialogGl, DialogWithLinksSkillAndPlainButtonMatchesTheStoredPicture) {
    if (!started)
        GTEST_SKIP() << "no EGL context";
    const std::vector<TextWord> text = Words(
        u"Travellers are welcome in Lakeside, as long as they keep the peace. "
        u"<a=127>Show me your wares</a> or <a=130>teach me a skill</a>.");
    const GmNpcDialogEvent e{1, kSpeaker, reinterpret_cast<const char16_t*>(text.data())};
    const FrHandle window = FrFrameCreate(view, 0x20, 42, GmNpcInteractProc, FrParam(&e), u"NPCInteract");
    ASSERT_TRUE(FrFrameIsValid(window));
    // Adds the dialog skin on top of the dialog's own procedure.
    FrFramePushProc(window, UiCtlDlgProc, 0x01);
    const std::vector<TextWord> skill = Words(u"Learn Mending Light"), farewell = Words(u"Farewell");
    const GmNpcOption learn{GM_NPC_TYPE_SKILL, reinterpret_cast<const char16_t*>(skill.data()), 3, kSkill};
    const GmNpcOption bye{GM_NPC_TYPE_BUTTON, reinterpret_cast<const char16_t*>(farewell.data()), 128, 0};
    // Options arrive by broadcast, so the window has to exist by now.
    FrMsgBroadcast(GM_NPC_EVENT_OPTION, FrParam(&learn), 0);
    FrMsgBroadcast(GM_NPC_EVENT_OPTION, FrParam(&bye), 0);
    // Text is pumped before measuring so that the size can take it into account. The window then
    // gets at least 360 x 300, even if it measures smaller.
    PumpText();
    FrSize size{};
    FrFrameMeasure(&size, window, FrSize{1280, 1024});
    FrFrameSetRect(window, {440, 300}, {std::max(size.width, 360.0f), std::max(size.height, 300.0f)});
    const std::vector<u32> shot = Shot();
    FrHandle content = CtlViewGetContent(FrFrameGetChild(window, GM_NPC_VIEW));
    ASSERT_TRUE(content);
    // Both link options carry the same child id, so fetching a child by id could not tell one from
    // two; the content's children are walked and counted instead.
    u32 links = 0;
    for (FrHandle c = FrFrameGetRelative(content, 1, 0); c; c = FrFrameGetRelative(content, 5, c))
        links += FrFrameGetId(c) == GM_NPC_LINK;
    EXPECT_EQ(links, 2u) << "the text's two links";
    EXPECT_TRUE(FrFrameGetChild(window, GM_NPC_BUTTON));
    // About 1.5 percent of the 1,310,720 pixels. A blank picture fails here even when the stored
    // pictures are being written anew.
    EXPECT_GT(CountOtherThan(shot, 0), 20000u) << "the dialog is missing";
    CompareGolden(shot, "npc_dialog", "tests/Ui/PartyAgents/golden");
}

TEST_F(NpcDialogGl, SpeechPopUpWithItsPortraitMatchesTheStoredPicture) {
    if (!started)
        GTEST_SKIP() << "no EGL context";
    const FrHandle queue = FrFrameCreate(view, 0, 91, UiFrameQueueProc, 0, nullptr);
    // Centred across the screen: 340 + 600 / 2 = 640, half of 1280.
    FrFrameSetRect(queue, {340, 600}, {600, 200});
    const std::vector<TextWord> title = Words(u"Warden Ilsa"),
                                body = Words(u"Keep your blade sheathed inside the walls, stranger.");
    const GmSpeechEvent e{kSpeaker, reinterpret_cast<const char16_t*>(title.data()),
                          reinterpret_cast<const char16_t*>(body.data()), 1};
    const UiPlacementChild c{0, kSpeaker, GmAgentDialogueProc, FrParam(&e)};
    // The queue answers the add message with the new pop-up's frame, which is needed below to look
    // up the portrait.
    const FrHandle speech = FrFrameSend(queue, UI_QUEUE_MSG_ADD, FrParam(&c), 0);
    ASSERT_TRUE(speech);
    const std::vector<u32> shot = Shot();
    EXPECT_TRUE(FrFrameGetChild(speech, GM_SPEECH_PORTRAIT_CHILD));
    EXPECT_GT(CountOtherThan(shot, 0), 8000u) << "the speech is missing";
    CompareGolden(shot, "speech", "tests/Ui/PartyAgents/golden");
}

}  // namespace
}  // namespace GmNpcDialogGlTest
