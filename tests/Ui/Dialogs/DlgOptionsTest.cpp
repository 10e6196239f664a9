// The options window: its pages in both variants, the page kept from one
// opening to the next, the customisation broadcast and the placement.
#include <vector>

#include "App/PrApi.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrKey.h"
#include "Engine/Frame/FrRecord.h"
#include "Text/ConstChar.h"
#include "Ui/Dialogs/DlgOptGeneral.h"
#include "Ui/Dialogs/DlgOptions.h"
#include "tests/Engine/Controls/CtlTestKit.h"

using namespace ctltest;

namespace {

std::vector<u32> g_customizing;

u32 Listener(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == DLG_OPTIONS_CUSTOMIZING) {
        g_customizing.push_back(u32(wparam));
        return 0;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

class DlgOptionsTest : public FrameTest {
protected:
    void SetUp() override {
        InstallRecorder();
        FrameTest::SetUp();
        K().logging = false;
        FrScreenSetSize(1600, 1200);
        FrRectRelayoutPass();
        const char16_t* faces[] = {u"Body"};
        const FrFontRange ranges[] = {{0, 0xFFFF}};
        FrFontRegister(0, 0, 0, 0, 10, 10, 1, faces, ranges);
        FileSetLayer(&m_layer);
        m_archive = ArchiveOpen(u"/data/archive.dat", FILE_READ | FILE_WRITE, nullptr, nullptr);
        ArchiveSetDefault(m_archive);
        TextRegisterSlot();
        m_ctx = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropSetContext(m_ctx);
        TextSetFileLoader(NoLoader, TEXT_STRINGS_PER_FILE);
        // No string files at all: every text decodes to nothing.
        for (u32 row = 0; row < kRows; ++row) {
            const char16_t* names[kFileCount];
            for (u32 i = 0; i < kFileCount; ++i) {
                FileIdToName(0x4B000 + row * kFileCount + i, m_names[row][i]);
                names[i] = m_names[row][i];
            }
            TextSetLanguageFiles(row, kFileCount, names);
        }
        TextSetLanguage(0);

        static PrNeighbours n;  // the store keeps the pointer
        n = *PrDefaultNeighbours();
        n.broadcast = [](u32, const void*, u32) {};
        n.setTimer = [](EvtTimerFn, u32, float) {};
        n.killTimer = [](EvtTimerFn, u32) {};
        // The key page inside reads and writes the bindings as the game's.
        n.defaultKeyBindings = ConstKeyDefaultBindings;
        n.setKeyBindings = [](u32 count, const u32* keys) { FrKeySetBindings(count, keys); };
        PrSetNeighbours(&n);
        PrLoad();
        DlgOptionsSetLastPage(0);
        g_customizing.clear();
        parent = FrFrameCreate(0, 0, 0, FrFrameDefProc, 0, nullptr);
        FrFrameSetRect(parent, {0, 0}, {1600, 1200});
        const FrHandle listener = FrFrameCreate(parent, 0, 99, Listener, 0, nullptr);
        FrFrameSubscribe(listener, DLG_OPTIONS_CUSTOMIZING);
    }
    void TearDown() override {
        Close();
        FrFrameDestroy(parent);
        Deliver();
        PrSetNeighbours(nullptr);
        FrameTest::TearDown();
        EXPECT_EQ(FrTextPendingCount(), 0u);
        FrContentTick(0);
        FrFontShutdown();
        FrTextStyleShutdown();
        FrModelFlushCache();
        EXPECT_EQ(RecLiveObjects(), 0);
        RemoveRecorder();
        PropSetContext(nullptr);
        PropContextDestroy(m_ctx);
        HandleCloseSafe(m_archive);
        FileSetLayer(nullptr);
    }
    void Deliver() {
        m_layer.ready = true;
        for (int i = 0; i < 40 && FrTextPendingCount(); ++i)
            TextCacheUpdate(32);
        m_layer.ready = false;
    }

public:
    FrHandle Open(u32 style = 0) {
        Close();
        win = FrFrameCreate(parent, style, 7, DlgOptionsProc, 0, nullptr);
        return win;
    }
    void Close() {
        if (win && FrFrameIsValid(win))
            FrFrameDestroy(win);
        win = 0;
    }
    FrHandle Pages() { return FrFrameGetChild(win, DLG_OPTIONS_PAGES); }
    // As a click on the page's tab does it.
    void Click(i32 page) {
        FrFrameSend(Pages(), CTL_PAGE_MSG_SELECT, FrParam(page), 0);
        FrFrameNotifyParent(Pages(), CTL_PAGE_SELECTED, FrParam(page), 0);
    }
    i32 Shown() { return CtlPageGetSelected(Pages()); }
    static PrPlacement Placement(u32 index) {
        PrPlacement p;
        PrGetPlacement(index, &p);
        return p;
    }
    // Where an interactive move leaves the window: anchored left and top.
    void MoveTo(float x, float y, float w, float h) {
        const FrLayoutBlock block{FR_ANCHOR_LEFT | FR_ANCHOR_TOP, x, y + h, x + w, y};
        FrFrameSetLayout(win, &block);
        FrMsgSendTop(FrHandleToRecord(win), FR_MSG_MOVE_END, 0, 0);
    }

    static constexpr u32 kFileCount = 64;
    static constexpr u32 kRows = DLG_OPTGEN_LANGUAGE_NAMES;
    char16_t m_names[kRows][kFileCount][FILE_NAME_CHARS];
    GatedLayer m_layer;
    HArchive m_archive = nullptr;
    PropContext* m_ctx = nullptr;
    FrHandle parent = 0, win = 0;
};

TEST_F(DlgOptionsTest, BuildsTheFivePagesAndTheVersionLine) {
    Open();
    ASSERT_TRUE(FrFrameGetChild(win, DLG_OPTIONS_VERSION));
    ASSERT_TRUE(Pages());
    for (i32 p = 0; p < 5; ++p) {
        EXPECT_TRUE(CtlPageGetPage(Pages(), p)) << p;
        EXPECT_TRUE(CtlPageIsTabEnabled(Pages(), p)) << p;
    }
    EXPECT_EQ(Shown(), 0);
}

TEST_F(DlgOptionsTest, ReopensOnTheLastPageExceptWhenOpenedForCustomisation) {
    Open();
    Click(DLG_OPTIONS_SOUND);
    Close();
    Open();
    EXPECT_EQ(Shown(), DLG_OPTIONS_SOUND);

    // 0x800 opens on the customisation page and remembers nothing.
    Open(DLG_OPTIONS_CUSTOMIZE);
    EXPECT_EQ(Shown(), DLG_OPTIONS_CUSTOMIZE_PAGE);
    Click(DLG_OPTIONS_GRAPHICS);
    Close();
    EXPECT_EQ(DlgOptionsGetLastPage(), DLG_OPTIONS_SOUND);
    Open();
    EXPECT_EQ(Shown(), DLG_OPTIONS_SOUND);
}

TEST_F(DlgOptionsTest, ReducedVariantDisablesTheLastTwoTabsAndKeepsItsOwnPlacement) {
    DlgOptionsSetLastPage(DLG_OPTIONS_KEYS);
    Open(DLG_OPTIONS_REDUCED);
    for (i32 p = 0; p < 5; ++p)
        EXPECT_EQ(CtlPageIsTabEnabled(Pages(), p) != 0, p < 3) << p;
    // The remembered page cannot be shown: the first page stays.
    EXPECT_EQ(Shown(), 0);

    const PrPlacement full = Placement(DLG_OPTIONS_PLACEMENT);
    MoveTo(100, 50, 400, 300);
    const PrPlacement p = Placement(DLG_OPTIONS_REDUCED_PLACEMENT);
    EXPECT_EQ(p.flags, 12u);
    EXPECT_EQ(p.left, 100.0f);
    EXPECT_EQ(p.right, 500.0f);
    const PrPlacement fullAfter = Placement(DLG_OPTIONS_PLACEMENT);
    EXPECT_TRUE(PrPlacementsEqual(&full, &fullAfter));
}

TEST_F(DlgOptionsTest, SwitchingToCustomisationAndAwayBroadcastsOneThenZero) {
    Open();
    ASSERT_EQ(g_customizing, std::vector<u32>{0});  // the page shown at the build
    Click(DLG_OPTIONS_CUSTOMIZE_PAGE);
    Click(DLG_OPTIONS_GENERAL);
    EXPECT_EQ(g_customizing, (std::vector<u32>{0, 1, 0}));
    g_customizing.clear();
    Open(DLG_OPTIONS_CUSTOMIZE);
    EXPECT_EQ(g_customizing, std::vector<u32>{1});
}

TEST_F(DlgOptionsTest, PlacementIsStoredWithFlags12AndRestoredOnlyFromThose) {
    Open();
    PrSetPlacementShown(DLG_OPTIONS_PLACEMENT, true);
    MoveTo(120, 40, 600, 500);
    PrPlacement p = Placement(DLG_OPTIONS_PLACEMENT);
    EXPECT_EQ(p.flags, 13u);  // the set bit survives
    FrMsgSendTop(FrHandleToRecord(win), FR_MSG_RESIZE_END, 0, 0);
    EXPECT_EQ(Placement(DLG_OPTIONS_PLACEMENT).flags, 13u);

    Open();
    FrLayoutBlock l;
    FrFrameGetLayout(win, &l);
    EXPECT_EQ(l.flags, u32(FR_ANCHOR_LEFT | FR_ANCHOR_TOP));
    EXPECT_EQ(l.a, 120.0f);
    EXPECT_EQ(l.c, 720.0f);
    EXPECT_EQ(l.d, 40.0f);
    EXPECT_EQ(l.b, 540.0f);

    // Any other anchoring is not the window's: it keeps its own place.
    p.flags = 12 | 0x10;
    PrSetPlacement(DLG_OPTIONS_PLACEMENT, &p);
    Open();
    FrFrameGetLayout(win, &l);
    EXPECT_NE(l.a, 120.0f);
}

}  // namespace
