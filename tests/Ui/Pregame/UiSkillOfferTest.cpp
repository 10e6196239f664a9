// The concise skill text offer: either choice stores the form and clears the
// offer, the example skill's descriptions, the placement from the bottom,
// and the measure that gives the texts at least 400 units to wrap in.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "App/PrApi.h"
#include "Base/os/File.h"
#include "Base/rtl/Handle.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Frame/FrText.h"
#include "Text/ConstTables.h"
#include "Ui/Pregame/UiApi.h"
#include "Ui/Pregame/UiSkillOffer.h"
#include "tests/Ui/Pregame/UiCardKit.h"

namespace UiSkillOfferTest {
namespace {

using namespace cardtest;

std::map<u32, FrSize> g_sizes;          // what each child answers to a measure
std::map<u32, float> g_offered;         // the width each child was offered
std::vector<std::pair<u32, u32>> g_asked;  // descriptions asked for

// Pushed over a child's own procedure. A measure is recorded and answered here without reaching
// the child, attach and detach get a plain 0, and all else goes on to FrFrameDefProc.
u32 SizeSpy(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == FR_MSG_ATTACH || msg->id == FR_MSG_DETACH)
        return 0;
    if (msg->id == FR_MSG_MEASURE) {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        const u32 id = FrFrameGetId(msg->frame);
        g_offered[id] = m->offeredWidth;
        // The record may come without a place for the answer. An id missing from g_sizes answers a
        // zero size, since the lookup adds an empty entry.
        if (m->wanted)
            *m->wanted = g_sizes[id];
        return 0;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

// Takes the place of the real description source. The text id tells the two forms apart: 7001 for
// the concise one, 7002 for the full one.
const TextWord* Description(u32 skill, u32 concise) {
    g_asked.push_back({skill, concise});
    return TextEncodeId(concise ? 7001 : 7002);
}

// Each test starts with the preferences loaded from an archive in the empty file layer and with
// the dialog already created under a parent. The tests then talk to the dialog through messages
// and child notifications.
class SkillOffer : public CardKit {
protected:
    void SetUp() override {
        CardKit::SetUp();
        // Static, because its address is handed to PrSetNeighbours and is used after SetUp has
        // returned. It is filled anew from the defaults for each test.
        static PrNeighbours n;
        n = *PrDefaultNeighbours();
        n.broadcast = [](u32, const void*, u32) {};
        n.setTimer = [](EvtTimerFn, u32, float) {};
        n.killTimer = [](EvtTimerFn, u32) {};
        PrSetNeighbours(&n);
        PrTestReset();
        // The store lives in an archive of the test's empty file layer.
        m_archive = ArchiveOpen(u"/data/archive.dat", FILE_READ | FILE_WRITE, nullptr, nullptr);
        PropSetContext(nullptr);  // the default archive is set outside any context
        ArchiveSetDefault(m_archive);
        PropSetContext(m_context);
        PrLoad();
        static ConstSkillRecord skill{};
        skill.name = 5555;
        Neighbours().skillGet = [](u32) -> const ConstSkillRecord* { return &skill; };
        g_asked.clear();
        g_offered.clear();
        g_sizes.clear();
        // Must come before the dialog is created, because the dialog asks for both descriptions
        // while it is being built.
        UiSkillOfferSetDescription(Description);
        parent = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, ParentProc, 0, nullptr);
        dialog = FrFrameCreate(parent, 0, 2, ActDlgConciseSkillTextOfferProc, 0, nullptr);
    }
    // The frames go first, while the preferences and the description hook are still in place. The
    // default archive is unset before its handle is closed, so the default does not name a closed
    // archive.
    void TearDown() override {
        FrFrameDestroy(parent);
        UiSkillOfferSetDescription(nullptr);
        PrSetNeighbours(nullptr);
        PrTestReset();
        PropSetContext(nullptr);
        ArchiveSetDefault(nullptr);
        PropSetContext(m_context);
        HandleCloseSafe(m_archive);
        CardKit::TearDown();
    }
    HArchive m_archive = nullptr;
    void Spy() {
        // Children 0 and 1 are the buttons, 2 to 4 the texts.
        for (u32 id = 0; id < 5; ++id)
            FrFramePushProc(FrFrameGetChild(dialog, id), SizeSpy, 0);
    }
    FrHandle parent = 0, dialog = 0;
};

TEST_F(SkillOffer, EitherChoiceStoresTheFormAndClearsTheOffer) {
    struct Case {
        u32 button;
        u32 concise;
        u32 code;
    };
    for (const Case c : {Case{UI_SKILL_OFFER_CONCISE, 1, 6}, Case{UI_SKILL_OFFER_FULL, 0, 7}}) {
        // The first choice closes the dialog, so the second case needs a new one.
        if (!FrFrameIsValid(dialog))
            dialog = FrFrameCreate(parent, 0, 2, ActDlgConciseSkillTextOfferProc, 0, nullptr);
        PrSetFlag(UI_SKILL_OFFER_PREF_OFFER, 1);
        // Starts from the opposite form, so the check below holds only if the click stored the
        // choice.
        PrSetFlag(UI_SKILL_OFFER_PREF_CONCISE, 1 - c.concise);
        L().notes.clear();
        FrFrameNotifyParent(FrFrameGetChild(dialog, c.button), CTL_BTN_CLICKED, 0, 0);
        EXPECT_EQ(PrGetFlag(UI_SKILL_OFFER_PREF_OFFER), 0u) << c.button;
        EXPECT_EQ(PrGetFlag(UI_SKILL_OFFER_PREF_CONCISE), c.concise) << c.button;
        ASSERT_EQ(L().notes.size(), 1u);
        EXPECT_EQ(L().notes[0].code, c.code);
        EXPECT_FALSE(FrFrameIsValid(dialog));
    }
}

TEST_F(SkillOffer, ExamplesShowSkill345InBothForms) {
    // One request for each form, the concise one first, both made by the creation in SetUp.
    EXPECT_EQ(g_asked, (std::vector<std::pair<u32, u32>>{{345, 1}, {345, 0}}));
    for (u32 id = 0; id < 5; ++id)
        EXPECT_NE(FrFrameGetChild(dialog, id), 0u) << id;
    EXPECT_TRUE(FrFrameTestStyle(dialog, FR_STYLE_MODAL | FR_STYLE_WINDOW));
}

TEST_F(SkillOffer, MeasureGivesTheTextsAtLeast400Units) {
    struct Case {
        float buttonWidth;
        float offered;
    };
    // The skinned buttons measure 20 units wider than their faces.
    for (const Case c : {Case{80, 400}, Case{520, 540}}) {
        Spy();
        // Button 1 is given half the width of button 0, so button 0 decides the common width.
        g_sizes = {{0, {c.buttonWidth, 20}},
                   {1, {c.buttonWidth / 2, 22}},
                   {2, {390, 60}},
                   {3, {380, 40}},
                   {4, {300, 50}}};
        // What the frames measure to around the children's answers.
        FrSize measured[5];
        // The buttons are measured with no width offered, the texts with the width the case
        // expects, as the dialog is to do it.
        for (u32 id = 0; id < 5; ++id)
            FrFrameMeasure(&measured[id], FrFrameGetChild(dialog, id), FrSize{id < 2 ? 0.0f : c.offered, 0});
        const float buttons = std::max(measured[0].width, measured[1].width);
        FrSize wanted{};
        FrMeasureRecord record{0, 0, &wanted};
        const FrMessage msg{dialog, FR_MSG_MEASURE, nullptr, 0, 0, 0};
        ActDlgConciseSkillTextOfferProc(&msg, reinterpret_cast<FrParam>(&record), 0);
        // A face of 80 gives a button of 100, which is below the minimum, so the texts get 400. A
        // face of 520 gives 540, and the texts get that.
        const float text = std::max(buttons, 400.0f);
        EXPECT_FLOAT_EQ(text, c.offered);
        for (u32 id : {2u, 3u, 4u})
            EXPECT_FLOAT_EQ(g_offered[id], text) << c.buttonWidth << " child " << id;
        EXPECT_FLOAT_EQ(wanted.width, std::max({buttons, measured[2].width, measured[3].width, measured[4].width}));
        // The six line heights are the gaps of the stack: two above child 2, one above child 4,
        // two above child 1 and one above child 3.
        float height = 6 * FrFrameGetFontHeight(dialog);
        for (const FrSize& m : measured)
            height += m.height;
        EXPECT_FLOAT_EQ(wanted.height, height);
        // Spy pushes a procedure on each child every time it is called, so the next case starts
        // from a dialog without one.
        FrFrameDestroy(dialog);
        dialog = FrFrameCreate(parent, 0, 2, ActDlgConciseSkillTextOfferProc, 0, nullptr);
    }
}

TEST_F(SkillOffer, ChildrenStackFromTheBottomWithLineGaps) {
    Spy();
    g_sizes = {{0, {100, 20}}, {1, {120, 22}}, {2, {600, 60}}, {3, {600, 40}}, {4, {600, 50}}};
    FrSizeRecord size{600, 400, {0, 0, 600, 400}};
    const FrMessage msg{dialog, FR_MSG_RESIZED, nullptr, 0, 0, 0};
    ActDlgConciseSkillTextOfferProc(&msg, reinterpret_cast<FrParam>(&size), 0);
    // The new rectangles are applied by this pass, so it must run before the geometry is read.
    FrRectRelayoutPass();
    const float line = FrFrameGetFontHeight(dialog);
    FrSize m[5];
    for (u32 id = 0; id < 5; ++id)
        FrFrameMeasure(&m[id], FrFrameGetChild(dialog, id), FrSize{id < 2 ? 0.0f : 600.0f, 0});
    struct Want {
        u32 id;
        float x, y;
    };
    // Each y is the one below plus that child's height and gap. With heights of 60, 50, 22 and 40
    // for children 2, 4, 1 and 3 and a line of 10, the results would be 80, 140, 182 and 232.
    const float y4 = m[2].height + 2 * line, y1 = y4 + m[4].height + line, y3 = y1 + m[1].height + 2 * line,
                y0 = y3 + m[3].height + line;
    const Want want[] = {
        {2, 0, 0},
        {4, 0, y4},
        {1, (600 - m[1].width) / 2, y1},
        {3, 0, y3},
        {0, (600 - m[0].width) / 2, y0},
    };
    for (const Want& w : want) {
        FrPoint pos{};
        FrSize got{};
        FrFrameGetGeometry(FrFrameGetChild(dialog, w.id), &pos, &got, nullptr, nullptr);
        EXPECT_NEAR(pos.x, w.x, 0.01f) << w.id;
        EXPECT_NEAR(pos.y, w.y, 0.01f) << w.id;
        EXPECT_NEAR(got.height, m[w.id].height, 0.01f) << w.id;
        // Only the texts are stretched to the full width; the buttons keep their measured width
        // and are centred.
        if (w.id >= 2) {
            EXPECT_NEAR(got.width, 600.0f, 0.01f) << w.id;
        }
    }
}

TEST_F(SkillOffer, AttachingTwiceIsFatal) {
    // A slot that is not null means the frame already has its state. The value 1 is only a mark
    // and points to no object.
    void* slot = reinterpret_cast<void*>(1);
    FrParam value = 0;
    const FrMessage msg{dialog, FR_MSG_ATTACH, &slot, 0, 0, 0};
    EXPECT_DEATH(ActDlgConciseSkillTextOfferProc(&msg, reinterpret_cast<FrParam>(&value), 0), "attached twice");
}

}  // namespace
}  // namespace UiSkillOfferTest
