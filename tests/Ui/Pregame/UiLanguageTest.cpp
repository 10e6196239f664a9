// The text and audio language slots: the rules of what may be chosen, the
// selection with what it tells other parts, the temporary language and the
// string files.
#include <gtest/gtest.h>

#include "tests/Ui/Pregame/UiStateKit.h"

// Named after the file, so that its helpers may share a build unit with others.
namespace uilanguagetest {

namespace {

using statetest::S;
using Lines = std::vector<std::string>;

class Language : public ::testing::Test {
protected:
    void SetUp() override {
        statetest::Install();
        UiLanguageReset();
    }
    void TearDown() override {
        UiLanguageReset();
        statetest::Uninstall();
    }
};

TEST_F(Language, Rules) {
    const struct {
        u32 mode;
        i32 territory, home;
        u32 flag3, code, slot, allowed, reason;
    } cases[] = {
        // The kind of the slot.
        {3, 0, 0, 1, 7, 0, 0, 2},
        {3, 0, 0, 1, 6, 1, 0, 2},
        {3, 0, 0, 1, 0, 2, 0, 2},
        {3, 0, 0, 1, 18, 0, 0, 2},
        // Before login: anything of the right kind, but territories 5 and 6.
        {1, 0, 0, 0, 10, 0, 1, 0},
        {10, 2, 5, 0, 3, 0, 1, 0},
        {1, 5, 0, 0, 7, 1, 1, 0},
        {1, 6, 0, 0, 0, 1, 1, 0},
        {1, 5, 0, 0, 3, 1, 0, 0},
        {10, 6, 0, 0, 0, 0, 0, 0},
        // The mission client's bit allows what fits.
        {3, 0, 0, 1, 7, 1, 1, 0},
        {6, 0, 5, 1, 11, 0, 1, 0},
        // The store refuses 6 and 11 up.
        {6, 0, 0, 0, 6, 0, 0, 3},
        {6, 0, 0, 0, 11, 0, 0, 3},
        {6, 0, 0, 0, 17, 0, 0, 3},
        {6, 0, 0, 0, 5, 0, 1, 0},
        // Home regions 5 and 6.
        {3, 0, 5, 0, 0, 1, 1, 0},
        {3, 0, 5, 0, 0, 0, 0, 4},
        {3, 0, 6, 0, 7, 1, 1, 0},
        {3, 0, 6, 0, 2, 1, 0, 4},
        // Other home regions.
        {3, 0, 0, 0, 7, 1, 0, 1},
        {3, 0, 2, 0, 0, 0, 1, 0},
        {3, 0, -1, 0, 4, 1, 1, 0},
    };
    for (const auto& c : cases) {
        S().screenMode = c.mode, S().territory = c.territory, S().home = c.home, S().flag3 = c.flag3;
        u32 reason = 99;
        EXPECT_EQ(UiLanguageIsAllowed(c.code, c.slot, &reason), c.allowed)
            << c.mode << " " << c.territory << " " << c.home << " " << c.flag3 << " " << c.code << " " << c.slot;
        EXPECT_EQ(reason, c.reason) << c.code << " " << c.slot;
        // A refusal leaves the selection.
        if (c.slot <= 1) {
            const i32 before = UiLanguageGetSelection(c.slot);
            EXPECT_EQ(UiLanguageSelectIfAllowed(c.code, c.slot, nullptr), c.allowed);
            EXPECT_EQ(UiLanguageGetSelection(c.slot), c.allowed ? i32(c.code) : before);
        }
    }
}

TEST_F(Language, SelectTellsTheOtherPartsOnce) {
    for (u32 slot = 0; slot <= 1; ++slot) {
        EXPECT_EQ(UiLanguageGetSelection(slot), -1);
        EXPECT_EQ(UiLanguageGetEffective(slot), -1);
    }
    UiLanguageSelect(3, UI_LANGUAGE_TEXT);
    EXPECT_EQ(S().Take(), (Lines{"pref 10 3", "text language 3", "login language 3", "url language 3",
                                 "mission language 3", "frame language 3 0"}));
    UiLanguageSelect(2, UI_LANGUAGE_AUDIO);
    EXPECT_EQ(S().Take(), (Lines{"mission audio 2", "pref 11 2"}));
    EXPECT_EQ(UiLanguageGetSelection(UI_LANGUAGE_TEXT), 3);
    EXPECT_EQ(UiLanguageGetSelection(UI_LANGUAGE_AUDIO), 2);

    // Selecting it again changes nothing, the temporary code included.
    EXPECT_EQ(UiLanguageToggleEnglish(), 0u);
    S().Take();
    UiLanguageSelect(3, UI_LANGUAGE_TEXT);
    EXPECT_TRUE(S().Take().empty());
    EXPECT_EQ(UiLanguageGetEffective(UI_LANGUAGE_TEXT), 0);
    // Another code ends it.
    UiLanguageSelect(4, UI_LANGUAGE_TEXT);
    EXPECT_EQ(UiLanguageGetEffective(UI_LANGUAGE_TEXT), 4);
}

TEST_F(Language, TemporaryLanguage) {
    S().locale = 3;
    UiLanguageSelect(3, UI_LANGUAGE_TEXT);
    S().Take();
    // The held key: English, then back to the default.
    EXPECT_EQ(UiLanguageToggleEnglish(), 0u);
    EXPECT_EQ(S().Take(), (Lines{"text language 0", "frame language 0 3"}));
    EXPECT_EQ(UiLanguageGetEffective(UI_LANGUAGE_TEXT), 0);
    EXPECT_EQ(UiLanguageGetSelection(UI_LANGUAGE_TEXT), 3);
    EXPECT_EQ(UiLanguageToggleEnglish(), 3u);
    EXPECT_EQ(S().Take(), (Lines{"text language 3", "frame language 3 2"}));
    // Both codes the effective one: b, nothing done.
    EXPECT_EQ(UiLanguageSetTemporary(3, 3, UI_LANGUAGE_TEXT), 3u);
    EXPECT_TRUE(S().Take().empty());
    // A code not allowed: 0, nothing done.
    S().home = 5;
    EXPECT_EQ(UiLanguageSetTemporary(2, 2, UI_LANGUAGE_TEXT), 0u);
    EXPECT_TRUE(S().Take().empty());

    // Clearing: nothing while the selected code is not allowed now.
    S().home = 0;
    UiLanguageToggleEnglish();
    S().Take();
    S().home = 5;
    UiLanguageRestore();
    EXPECT_TRUE(S().Take().empty());
    EXPECT_EQ(UiLanguageGetEffective(UI_LANGUAGE_TEXT), 0);
    S().home = 0;
    UiLanguageRestore();
    EXPECT_EQ(S().Take(), (Lines{"text language 3", "frame language 3 2"}));
    EXPECT_EQ(UiLanguageGetEffective(UI_LANGUAGE_TEXT), 3);
    UiLanguageRestore();
    EXPECT_TRUE(S().Take().empty());

    // The audio slot keeps its temporary code without telling the text.
    UiLanguageSelect(1, UI_LANGUAGE_AUDIO);
    S().Take();
    EXPECT_EQ(UiLanguageSetTemporary(4, 4, UI_LANGUAGE_AUDIO), 4u);
    EXPECT_EQ(UiLanguageGetEffective(UI_LANGUAGE_AUDIO), 4);
    UiLanguageClearTemporary(UI_LANGUAGE_AUDIO);
    EXPECT_EQ(UiLanguageGetEffective(UI_LANGUAGE_AUDIO), 1);
    EXPECT_TRUE(S().Take().empty());
}

TEST_F(Language, Defaults) {
    const struct {
        u32 locale;
        i32 home;
        u32 text, audio;
    } cases[] = {
        {4, 0, 4, 4},   // the locale
        {6, 0, 6, 0},   // a text language that is no voice
        {7, 0, 0, 0},   // not a text language: the first allowed
        {7, 5, 7, 7},   // nothing of 0..10 allowed: the locale's
        {17, 0, 17, 0},
    };
    for (const auto& c : cases) {
        UiLanguageReset();
        S().locale = c.locale, S().home = c.home;
        EXPECT_EQ(UiLanguageDefault(), c.text) << c.locale << " " << c.home;
        EXPECT_EQ(UiLanguageDefaultAudio(), c.locale < 18 && (c.locale <= 5 || c.locale == 7) ? c.locale : 0u);
        UiLanguageResetToDefaults();
        // Home region 5 refuses the text code it cannot select; the
        // defaults select regardless.
        EXPECT_EQ(UiLanguageGetSelection(UI_LANGUAGE_TEXT), i32(c.text));
        EXPECT_EQ(UiLanguageGetSelection(UI_LANGUAGE_AUDIO), i32(c.audio)) << c.locale;
    }
}

TEST_F(Language, StringFiles) {
    UiLanguageRegisterFiles();
    EXPECT_EQ(S().Take(), (Lines{"loader 1024", "files 0 99", "files 1 99", "files 2 99", "files 3 99", "files 4 99",
                                 "files 5 99", "files 6 99", "files 8 99", "files 17 99", "files 7 99",
                                 "files 9 99", "files 10 99"}));
    ASSERT_NE(S().loader, nullptr);
    S().loader(123456);
    EXPECT_EQ(S().Take(), Lines{"request 123456 16"});
}

}  // namespace

}  // namespace uilanguagetest
