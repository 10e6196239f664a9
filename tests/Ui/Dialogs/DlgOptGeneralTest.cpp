// The general options page: check boxes to flags, the floater slider, the
// filter list, and the language lists waiting for every language's own name.
#include <fstream>
#include <vector>

#include "App/PrApi.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlSlider.h"
#include "Text/TextLang.h"
#include "Ui/Dialogs/DlgOptGeneral.h"
#include "tests/Ui/Dialogs/DlgTestKit.h"

using namespace ctltest;

namespace {

constexpr u32 kRowFiles = 70;
// SetUp writes these files of each language row into the archive and passes over those that the
// build directory lacks.
constexpr u32 kNameFiles[] = {2, 43, 56, 57, 69};
constexpr u32 FileId(u32 row, u32 file) { return 0x4A000 + row * 64 + file; }

// Everything the page's hooks read or record. SetUp replaces the whole object, so nothing carries
// over from one test to the next.
struct Fakes {
    // Language codes in force: the hooks use slot 0 for the text and any other slot for the voice.
    i32 text = 0, voice = 0;
    u32 refuse = 0;  // refusal code for every set, 0: allowed
    u32 region = 0;
    std::vector<std::vector<u32>> sets;  // {code, slot}
    // One coded message per error box the page asked for, copied word by word.
    std::vector<std::vector<TextWord>> errors;
    std::vector<u32> filterEvents;
};
Fakes g;

// The entries are matched to the struct by position, so they must stay in its member order. They
// capture nothing and work on g instead. The second one permits everything and reports refusal
// code 0.
const DlgOptGeneralHooks kHooks = {
    [](u32 slot) { return slot == 0 ? g.text : g.voice; },
    [](u32, u32, u32* r) -> u32 {
        if (r)
            *r = 0;
        return 1;
    },
    [](u32 code, u32 slot, u32* r) -> u32 {
        // The attempt is recorded before the refusal is looked at, so refused sets are in the list
        // too.
        g.sets.push_back({code, slot});
        // A refusal leaves both languages untouched, which lets a test tell a restored list from
        // an accepted change.
        if (g.refuse) {
            *r = g.refuse;
            return 0;
        }
        (slot == 0 ? g.text : g.voice) = i32(code);
        return 1;
    },
    [](FrHandle, u32, const TextWord* text, u32, u32) -> FrHandle {
        // The words are copied up to the coded length, so the record does not depend on the
        // caller's buffer after the hook returns.
        g.errors.emplace_back(text, text + TextCodedLen(text));
        return 0;
    },
    []() { return g.region; },
};

class DlgOptGeneralTest : public dlgtest::DlgPageTest {
protected:
    void SetUp() override {
        StartFramesAndText();
        for (u32 row = 0; row < kRows; ++row) {
            for (u32 file : kNameFiles) {
                // Appended in steps: one long expression draws a false bounds warning at -O2.
                std::string path = TL_TEST_BUILD_DIR;
                path += "/tests/Ui/Dialogs/opt_strings/";
                path += std::to_string(row);
                path += '/';
                path += std::to_string(file);
                path += ".bin";
                // Binary mode keeps the bytes as they are; newline translation would corrupt the
                // string files on some platforms.
                std::ifstream in(path, std::ios::binary);
                if (!in.good())
                    continue;
                // The extra parentheses round the first argument stop this from being parsed as a
                // function declaration.
                const std::string bytes((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
                u32 error = 0;
                HFile f = FileOpenById(FileId(row, file), FILE_WRITE, &error);
                ASSERT_TRUE(f);
                FileWrite(f, bytes.data(), u32(bytes.size()));
                HandleClose(f);
            }
        }
        SetLanguageFiles(FileId(0, 0), kRowFiles);
        StartPreferences(nullptr, false);
        // The state is reset before the hooks that use it are installed and before a page can call
        // them.
        g = Fakes();
        DlgOptGeneralSetHooks(&kHooks);
        parent = FrFrameCreate(0, 0, 0, ParentProc, 0, nullptr);
        // The page broadcasts filter changes; the parent has to subscribe or ParentProc would not
        // see them.
        FrFrameSubscribe(parent, DLG_OPTGEN_FILTER_EVENT);
    }
    void TearDown() override {
        // The page is not destroyed on its own: as a child it goes with the parent, while the
        // hooks are still installed.
        FrFrameDestroy(parent);
        DlgOptGeneralSetHooks(nullptr);
        StopAll();
    }
    // Records the mode that the event carries in wparam, then lets the default handling run for
    // this message as for the others.
    static u32 ParentProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
        if (msg->id == DLG_OPTGEN_FILTER_EVENT)
            g.filterEvents.push_back(u32(wparam));
        return FrFrameDefProc(msg, wparam, lparam);
    }
    // The parameter is handed to the page at creation. With the default 0 the filter list is
    // enabled; the test that passes 1 expects it locked.
    FrHandle Open(FrParam param = 0) {
        page = FrFrameCreate(parent, 0, 0, DlgOptGeneralProc, param, nullptr);
        return page;
    }
    FrHandle C(u32 id) { return FrFrameGetChild(page, id); }
    // A choice in a drop list's popup: the selection, then its notification.
    void Choose(u32 list, u32 index) {
        FrFrameSend(C(list), CTL_DROP_MSG_SELECT, index, 0);
        FrFrameNotifyParent(C(list), CTL_DROP_SELECTED, index, 0);
    }
    // The struct goes both ways: the row number is passed in and the item's data comes back in the
    // same object.
    u32 Data(u32 list, i32 index) {
        CtlDropListData d{index, 0};
        FrFrameSend(C(list), CTL_DROP_MSG_GET_DATA, FrParam(&d), 0);
        return d.data;
    }
    // Finds the first row holding the given data, or -1. Tests look languages up by code this way
    // instead of relying on the order of the rows.
    i32 IndexOf(u32 list, u32 data) {
        for (u32 i = 0; i < CtlDropListGetCount(C(list)); ++i)
            if (Data(list, i32(i)) == data)
                return i32(i);
        return -1;
    }
    // Gives the data of the chosen row rather than its number, so results can be compared with
    // modes and language codes.
    u32 Selected(u32 list) { return Data(list, CtlDropListGetSelection(C(list))); }

    FrHandle parent = 0, page = 0;
};

TEST_F(DlgOptGeneralTest, CheckBoxesStoreTheirFlags) {
    Open();
    // The page's own table drives the loop, so a box added there is covered without a change here.
    for (u32 i = 0; i < DlgOptGeneralCheckCount(); ++i) {
        const DlgOptGeneralCheck* c = DlgOptGeneralCheckGet(i);
        const FrHandle box = C(c->id);
        ASSERT_TRUE(box) << c->id;
        EXPECT_TRUE(FrFrameTestStyle(box, 0x2000));
        // Shown from the flag as loaded.
        EXPECT_EQ(CtlBtnIsChecked(box) != 0, (PrGetFlag(c->flag) != 0) != c->inverted) << c->id;
        // Checking comes first and unchecking second, so both directions are seen to reach the
        // store.
        for (u32 checked : {1u, 0u}) {
            FrFrameSend(box, CTL_BTN_MSG_SET_CHECKED, checked, 0);
            FrFrameNotifyParent(box, checked ? CTL_BTN_CHECKED : CTL_BTN_UNCHECKED, 0, 0);
            EXPECT_EQ(PrGetFlag(c->flag), c->inverted ? 1 - checked : checked) << c->id;
        }
    }
    // Unchecking the walk box stores 23 as 1, checking it 0.
    FrFrameNotifyParent(C(8), CTL_BTN_UNCHECKED, 0, 0);
    EXPECT_EQ(PrGetFlag(23), 1u);
    // Here the notification is sent without setting the box, so the stored value has to follow
    // from the notification itself.
    FrFrameNotifyParent(C(8), CTL_BTN_CHECKED, 0, 0);
    EXPECT_EQ(PrGetFlag(23), 0u);
    // The ratings box is only for home region 1.
    EXPECT_FALSE(C(DLG_OPTGEN_RATINGS));
    // The slider stores the floater scale when released.
    FrFrameNotifyParent(C(DLG_OPTGEN_FLOATER), CTL_SLIDER_RELEASED, 37, 0);
    EXPECT_EQ(PrGetValue(7), 37u);
}

TEST_F(DlgOptGeneralTest, RatingsBoxAndLockedFilter) {
    // The region is set before Open because the page decides while it is being built whether to
    // create the box.
    g.region = 1;
    Open(1);
    ASSERT_TRUE(C(DLG_OPTGEN_RATINGS));
    FrFrameNotifyParent(C(DLG_OPTGEN_RATINGS), CTL_BTN_CHECKED, 0, 0);
    EXPECT_EQ(PrGetFlag(18), 1u);
    EXPECT_FALSE(FrFrameIsEnabled(C(DLG_OPTGEN_FILTER)));
}

TEST_F(DlgOptGeneralTest, FilterListWritesTheModeAndBroadcasts) {
    Open();
    EXPECT_TRUE(FrFrameIsEnabled(C(DLG_OPTGEN_FILTER)));
    EXPECT_EQ(Selected(DLG_OPTGEN_FILTER), PrGetBubbleMode());
    struct Case {
        u32 mode, flag2, flag3;
    } cases[] = {{0, 0, 1}, {2, 1, 0}, {1, 0, 0}};
    for (const Case& c : cases) {
        Choose(DLG_OPTGEN_FILTER, c.mode);
        EXPECT_EQ(PrGetFlag(2), c.flag2);
        EXPECT_EQ(PrGetFlag(3), c.flag3);
        EXPECT_EQ(PrGetBubbleMode(), c.mode);
        ASSERT_FALSE(g.filterEvents.empty());
        EXPECT_EQ(g.filterEvents.back(), c.mode);
    }
    // Three choices give exactly three events, so neither opening the page nor a choice broadcasts
    // an extra one.
    EXPECT_EQ(g.filterEvents.size(), 3u);
}

TEST_F(DlgOptGeneralTest, LanguageListsWaitForEveryOwnName) {
    Open();
    EXPECT_FALSE(FrFrameIsEnabled(C(DLG_OPTGEN_LANGUAGES)));
    EXPECT_FALSE(FrFrameIsEnabled(C(DLG_OPTGEN_AUDIO)));
    // Until this delivery the names are still pending, and both lists stay disabled so that no
    // choice can be made from unfinished rows.
    Deliver();
    EXPECT_TRUE(FrFrameIsEnabled(C(DLG_OPTGEN_LANGUAGES)));
    EXPECT_TRUE(FrFrameIsEnabled(C(DLG_OPTGEN_AUDIO)));
    // The voice list starts with "same as the text", chosen while flag 19 is set.
    EXPECT_EQ(Data(DLG_OPTGEN_AUDIO, 0), DLG_OPTGEN_SAME_AS_TEXT);
    EXPECT_EQ(Selected(DLG_OPTGEN_LANGUAGES), 0u);
    // Other languages show their own names beside the current language's.
    Deliver();
    // Looks the row up by language code and returns its displayed text.
    auto shown = [this](u32 list, u32 code) {
        char16_t text[64] = {};
        CtlDropListGetItemText(C(list), IndexOf(list, code), 64, text);
        return Narrow(text);
    };
    // The current language has a single name to show; the others get two, with the second in
    // parentheses.
    EXPECT_EQ(shown(DLG_OPTGEN_LANGUAGES, 0), "Lang0");
    EXPECT_EQ(shown(DLG_OPTGEN_LANGUAGES, 2), "Name2 (Lang2)");
    EXPECT_EQ(shown(DLG_OPTGEN_AUDIO, 3), "Name3 (Lang3)");
}

TEST_F(DlgOptGeneralTest, ANewTextLanguageRefillsTheLists) {
    Open();
    Deliver();
    // Kept for comparison afterwards: a refill that appended without clearing would raise the
    // count.
    const u32 items = CtlDropListGetCount(C(DLG_OPTGEN_LANGUAGES));
    // The hook must already report the new language when the page refills, since the selected row
    // is taken from it.
    g.text = 2;
    TextSetLanguage(2);
    FrSetLanguage(2, 0);
    Deliver();
    EXPECT_EQ(Selected(DLG_OPTGEN_LANGUAGES), 2u);
    EXPECT_EQ(CtlDropListGetCount(C(DLG_OPTGEN_LANGUAGES)), items);
}

TEST_F(DlgOptGeneralTest, VoiceFollowsTheTextWhileTheFirstItemIsChosen) {
    // Following is turned off and the voice set to 2 before Open, so the page starts with a voice
    // that differs from the text.
    PrSetFlag(19, 0);
    g.voice = 2;
    Open();
    Deliver();
    EXPECT_EQ(Selected(DLG_OPTGEN_AUDIO), 2u);
    Choose(DLG_OPTGEN_AUDIO, 0);
    EXPECT_EQ(PrGetFlag(19), 1u);
    // Choosing row 0 takes effect at once: the voice becomes the text language, 0, without waiting
    // for the next text change.
    EXPECT_EQ(g.voice, 0);
    const i32 german = IndexOf(DLG_OPTGEN_LANGUAGES, 3);
    // A missing item would give -1, which turns into a huge row number in the cast below.
    ASSERT_GE(german, 0);
    Choose(DLG_OPTGEN_LANGUAGES, u32(german));
    EXPECT_EQ(g.text, 3);
    EXPECT_EQ(g.voice, 3);
    // Another voice language turns following off.
    Choose(DLG_OPTGEN_AUDIO, u32(IndexOf(DLG_OPTGEN_AUDIO, 2)));
    EXPECT_EQ(PrGetFlag(19), 0u);
    Choose(DLG_OPTGEN_LANGUAGES, u32(IndexOf(DLG_OPTGEN_LANGUAGES, 4)));
    EXPECT_EQ(g.text, 4);
    // With following off, the text moves on to 4 while the voice keeps the 2 chosen for it.
    EXPECT_EQ(g.voice, 2);
}

TEST_F(DlgOptGeneralTest, RefusedLanguageRestoresTheListAndShowsTheError) {
    Open();
    Deliver();
    // The two codes lead to different messages: 3 to text 40930 and 1 to text 1382.
    for (u32 refusal : {1u, 3u}) {
        g.refuse = refusal;
        Choose(DLG_OPTGEN_LANGUAGES, u32(IndexOf(DLG_OPTGEN_LANGUAGES, 2)));
        EXPECT_EQ(g.text, 0);
        EXPECT_EQ(Selected(DLG_OPTGEN_LANGUAGES), 0u);
        ASSERT_FALSE(g.errors.empty());
        // The expected message is encoded in the same form as the page's, with the refused
        // language's name nested as a coded argument. The comparison is therefore on words and
        // needs no loaded strings.
        const TextWord* want = TextEncodeIdArgs(
            refusal == 3 ? 40930 : 1382,
            {TextArgCoded(TEXT_ARG_CODED_FIRST, TextEncodeId(LangNameTextId(2)))});
        EXPECT_EQ(g.errors.back(), std::vector<TextWord>(want, want + TextCodedLen(want)));
    }
    // One refusal shows one error; putting the list back must not start another attempt that is
    // refused in turn.
    EXPECT_EQ(g.errors.size(), 2u);
}

}  // namespace
