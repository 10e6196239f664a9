// The tabard pickers: the pattern steps and their wraps, a random emblem
// that never repeats the current one, the colour entries and the values of
// the cape record they write, the brightness a designer without a cape
// starts from, the emblem grid scrolled to a taken emblem once laid out,
// the emblems' tint, and the arrow pictures.
#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "Base/os/File.h"
#include "Base/rtl/Rand.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrRecord.h"
#include "Text/ConstItem.h"
#include "Text/ConstWorld.h"
#include "Ui/SkillsItems/Items/GmCtlColorPick.h"
#include "Ui/StoreVendorTemplates/Vendor/VnGuildTabardPickers.h"
#include "tests/Engine/Controls/CtlTestKit.h"
#include "tests/Ui/StoreVendorTemplates/Vendor/VnGuildKit.h"

namespace vnguildtabardpickerstest {

namespace {

using vnguild::g_world;

class VnTabardPickersTest : public ctltest::CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        vnguild::Install();
        parent = Parent();
    }
    void TearDown() override {
        vnguild::Remove();
        CtlTest::TearDown();
    }
    FrHandle Picker(FrMsgProc proc, const u32* cape, FrRect r = {0, 0, 0, 0}) {
        FrHandle f = Control(parent, proc, 0, reinterpret_cast<FrParam>(cape), "picker", r);
        TakeNotes();
        return f;
    }
    static std::vector<u32> Written(FrHandle picker) {
        std::vector<u32> cape(7, 0xEEEE);
        FrFrameSend(picker, VN_PICKER_WRITE, 0, reinterpret_cast<FrParam>(cape.data()));
        return cape;
    }
    static void Click(FrHandle f) { FrFrameSend(f, CTL_BTN_MSG_CLICK, 0, 0); }

    FrHandle parent = 0;
};

TEST_F(VnTabardPickersTest, PatternStepsWrapAtBothEnds) {
    const struct {
        u32 pattern, variant, button;
        u32 wantPattern, wantVariant;
    } kCases[] = {
        {0, 0, VN_PATTERN_LEFT, 8, 31},  {8, 31, VN_PATTERN_RIGHT, 0, 0},   {3, 5, VN_PATTERN_LEFT, 3, 4},
        {3, 31, VN_PATTERN_RIGHT, 4, 0}, {0, 7, VN_PATTERN_LEFT_LARGE, 8, 7}, {8, 7, VN_PATTERN_RIGHT_LARGE, 0, 7},
        {4, 0, VN_PATTERN_LEFT, 3, 31},  {4, 9, VN_PATTERN_RIGHT_LARGE, 5, 9},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::to_string(c.pattern) + "/" + std::to_string(c.variant) + " button " + std::to_string(c.button));
        const u32 cape[7] = {0, 0, 0, c.pattern, c.variant, 0, 0};
        const FrHandle p = Picker(VnGuildTabardPatternProc, cape);
        Click(FrFrameGetChild(p, c.button));
        EXPECT_EQ(FrFrameSend(p, VN_PATTERN_GET, 0, 0), c.wantPattern << 8 | c.wantVariant);
        EXPECT_EQ(TakeNotes(), std::vector<std::string>{"picker6"});
        FrFrameDestroy(p);
    }
}

TEST_F(VnTabardPickersTest, PatternWritesItsValuesAndTheCarriedWord) {
    const u32 cape[7] = {1, 2, 3, 6, 20, 9, 0};
    const FrHandle p = Picker(VnGuildTabardPatternProc, cape);
    EXPECT_EQ(FrFrameSend(p, VN_PATTERN_GET, 0, 0), 6u << 8 | 20u);
    // Value 6 comes from the guild's own cape, 0 without one; the others
    // stay.
    EXPECT_EQ(Written(p), (std::vector<u32>{0xEEEE, 0xEEEE, 0xEEEE, 6, 20, 0xEEEE, 0}));
    g_world.guild = 2;
    g_world.hasCape = true;
    const u32 own[7] = {0, 0, 0, 0, 0, 0, 77};
    std::copy(own, own + 7, g_world.cape);
    EXPECT_EQ(Written(p)[6], 77u);
    // A record beyond the ranges is not taken; random stays in range.
    const u32 bad[7] = {0, 0, 0, 9, 40, 0, 0};
    FrFrameSend(p, VN_PICKER_TAKE, reinterpret_cast<FrParam>(bad), 0);
    EXPECT_EQ(FrFrameSend(p, VN_PATTERN_GET, 0, 0), 6u << 8 | 20u);
    RandSeed(7, 11);
    for (int i = 0; i < 200; ++i) {
        FrFrameSend(p, VN_PICKER_RANDOM, 0, 0);
        const u32 v = FrFrameSend(p, VN_PATTERN_GET, 0, 0);
        ASSERT_LT(v >> 8, 9u);
        ASSERT_LT(v & 0xFF, 32u);
    }
    EXPECT_DEATH(FrFrameSend(p, VN_PICKER_WRITE, 0, 0), "VnGuildTabardPattern");
}

TEST_F(VnTabardPickersTest, ARandomEmblemNeverRepeatsTheCurrentOne) {
    const FrHandle p = Picker(VnGuildTabardEmblemProc, nullptr);
    EXPECT_EQ(FrFrameSend(p, VN_EMBLEM_GET, 0, 0), 0u);
    RandSeed(3, 5);
    std::set<u32> seen;
    u32 last = 0;
    for (int i = 0; i < 1000; ++i) {
        FrFrameSend(p, VN_PICKER_RANDOM, 0, 0);
        const u32 now = FrFrameSend(p, VN_EMBLEM_GET, 0, 0);
        ASSERT_NE(now, last) << "draw " << i;
        ASSERT_LT(now, 174u);
        seen.insert(now);
        last = now;
    }
    EXPECT_GT(seen.size(), 150u) << "the draws spread over the emblems";
    EXPECT_EQ(Written(p)[VN_CAPE_EMBLEM], last);
}

TEST_F(VnTabardPickersTest, ACellClickSelectsItsEmblemAndTakingScrollsOnceLaidOut) {
    const u32 cape[7] = {0, 0, 0, 0, 0, 12, 0};
    const FrHandle p = Picker(VnGuildTabardEmblemProc, cape);
    EXPECT_EQ(FrFrameSend(p, VN_EMBLEM_GET, 0, 0), 12u);
    const FrHandle list = CtlViewGetContent(FrFrameGetChild(p, VN_EMBLEM_VIEW));
    ASSERT_TRUE(list);
    for (u32 e = 0; e < 174; ++e)
        ASSERT_TRUE(CtlFrameListGetItem(list, e)) << e;
    // Without a size nothing can be scrolled to: the timer keeps trying.
    EXPECT_EQ(FrFrameSend(p, VN_EMBLEM_SCROLLED, 0, 0), 0u);
    FrTimerTickAll(0.15f);
    EXPECT_EQ(FrFrameSend(p, VN_EMBLEM_SCROLLED, 0, 0), 0u);
    EXPECT_GT(FrTimerCount(FrHandleToRecord(p)), 0u);
    const u32 take[7] = {0, 0, 0, 0, 0, 170, 0};
    FrFrameSend(p, VN_PICKER_TAKE, reinterpret_cast<FrParam>(take), 0);
    EXPECT_EQ(FrFrameSend(p, VN_EMBLEM_GET, 0, 0), 170u);
    // Laid out at 320 x 200: five cells a row, the last rows far below.
    FrFrameSetRect(p, {10, 10}, {320, 200});
    Paint();
    FrTimerTickAll(0.15f);
    EXPECT_EQ(FrFrameSend(p, VN_EMBLEM_SCROLLED, 0, 0), 1u);
    EXPECT_EQ(FrTimerCount(FrHandleToRecord(p)), 0u) << "the retries stop";
    Paint();
    const FrRect view = FrHandleToRecord(FrFrameGetChild(p, VN_EMBLEM_VIEW))->rect.frame;
    const FrRect cell = FrHandleToRecord(CtlFrameListGetItem(list, 170))->rect.frame;
    EXPECT_GE(cell.bottom, view.bottom - 0.5f);
    EXPECT_LE(cell.top, view.top + 0.5f);
    // A click on a cell selects it and tells the parent.
    FrFrameNotifyParent(CtlFrameListGetItem(list, 33), VN_PICKER_CHANGED, 0, 0);
    EXPECT_EQ(FrFrameSend(p, VN_EMBLEM_GET, 0, 0), 33u);
    EXPECT_EQ(TakeNotes(), std::vector<std::string>{"picker6=33"});
}

// Each cell's emblem texture gets the fixed tint (hue and brightness 15)
// once, in emblem order, on the cell's own texture.
TEST_F(VnTabardPickersTest, EveryEmblemIsTintedOnceWhenItsCellOpens) {
    frtest::Rec().log.clear();
    Picker(VnGuildTabardEmblemProc, nullptr);
    ColorAdjust a = COLOR_ADJUST_NEUTRAL;
    ConstColorFromPacked(0xFF, &a);
    char tint[160];
    std::snprintf(tint, sizeof tint, " %u %g %g %g %g", std::bit_cast<u32>(a.brightness), double(a.contrast),
                  double(a.hue), double(a.saturation), double(a.lightness));
    std::vector<std::string> want, got;
    for (u32 e = 0; e < 174; ++e) {
        char16_t name[FILE_NAME_CHARS];
        FileIdToName(ConstGuildEmblemFile(e), name);
        std::string label;  // the recorder's UTF-8 of the pseudo name
        for (const char16_t* c = name; *c; ++c) {
            const u32 v = *c;
            if (v < 0x80) {
                label += char(v);
            } else if (v < 0x800) {
                label += {char(0xC0 | v >> 6), char(0x80 | (v & 0x3F))};
            } else {
                label += {char(0xE0 | v >> 12), char(0x80 | (v >> 6 & 0x3F)), char(0x80 | (v & 0x3F))};
            }
        }
        want.push_back("level " + label + tint);
    }
    for (const std::string& line : frtest::Rec().log)
        if (line.rfind("level ", 0) == 0)
            got.push_back(line);
    EXPECT_EQ(got, want);
}

// A cell is composed in its slot: frame, emblem over it, and the highlight
// blended on top for the chosen cell alone; choosing another moves it.
TEST_F(VnTabardPickersTest, OnlyTheChosenCellComposesTheHighlight) {
    // Where in the emblem sheets the highlight and the frame were blitted.
    const auto targets = [](const char* rect) {
        std::set<std::string> at;
        for (const std::string& line : frtest::Rec().log)
            if (line.rfind("blt ", 0) == 0 && line.find(rect) != std::string::npos)
                at.insert(line.substr(4, line.find(" <- ") - 4));
        frtest::Rec().log.clear();
        return at;
    };
    constexpr const char* kHighlight = "[64,0,128,64] 0 1";
    constexpr const char* kFrame = "[128,0,192,64] 0 0";
    frtest::Rec().log.clear();
    const u32 cape[7] = {0, 0, 0, 0, 0, 7, 0};
    const FrHandle p = Picker(VnGuildTabardEmblemProc, cape);
    FrFrameSetRect(p, {0, 0}, {320, 400});
    Paint();
    const std::vector<std::string> log = frtest::Rec().log;
    const std::set<std::string> first = targets(kHighlight);
    EXPECT_EQ(first.size(), 1u);
    frtest::Rec().log = log;
    EXPECT_GE(targets(kFrame).size(), 10u) << "every painted cell gets its frame";
    const u32 take[7] = {0, 0, 0, 0, 0, 9, 0};
    FrFrameSend(p, VN_PICKER_TAKE, reinterpret_cast<FrParam>(take), 0);
    Paint();
    const std::set<std::string> second = targets(kHighlight);
    EXPECT_EQ(second.size(), 1u);
    EXPECT_NE(first, second) << "the chosen cell's slot, not the old one's";
}

TEST_F(VnTabardPickersTest, ColourEntriesMapToTheirCapeValues) {
    // Background 0x12, pattern colour 0x34, emblem colour 0x56.
    const u32 cape[7] = {0x12, 0x34, 0x56, 0, 0, 0, 0};
    const FrHandle p = Picker(VnGuildTabardColorProc, cape);
    u32 packed[3] = {};
    EXPECT_EQ(FrFrameSend(p, VN_COLOUR_GET, 0, reinterpret_cast<FrParam>(packed)), u32(VN_COLOUR_EMBLEM));
    EXPECT_EQ((std::vector<u32>(packed, packed + 3)), (std::vector<u32>{0x12, 0x56, 0x34}));
    i32 slider = -1;
    FrFrameSend(FrFrameGetChild(p, VN_COLOUR_BRIGHTNESS), CTL_SLIDER_MSG_GET_VALUE, reinterpret_cast<FrParam>(&slider), 0);
    EXPECT_EQ(slider, 6) << "the emblem entry's brightness";
    // The pattern entry, then a palette colour: value 1 changes, not 2.
    FrFrameNotifyParent(FrFrameGetChild(p, VN_COLOUR_PATTERN), CTL_BTN_CHECKED, 0, 0);
    EXPECT_EQ(FrFrameSend(p, VN_COLOUR_GET, 0, 0), u32(VN_COLOUR_PATTERN));
    FrFrameSend(FrFrameGetChild(p, VN_COLOUR_BRIGHTNESS), CTL_SLIDER_MSG_GET_VALUE, reinterpret_cast<FrParam>(&slider), 0);
    EXPECT_EQ(slider, 4);
    TakeNotes();
    FrFrameNotifyParent(FrFrameGetChild(p, VN_COLOUR_PALETTE), GM_COLOR_PICK_NOTE_PICKED, 9, 0);
    EXPECT_EQ(TakeNotes(), std::vector<std::string>{"picker6"});
    EXPECT_EQ(Written(p), (std::vector<u32>{0x12, 0x94, 0x56, 0xEEEE, 0xEEEE, 0xEEEE, 0xEEEE}));
    // The slider sets the brightness of the same entry.
    FrFrameNotifyParent(FrFrameGetChild(p, VN_COLOUR_BRIGHTNESS), CTL_SLIDER_CHANGED, 15, 0);
    EXPECT_EQ(Written(p)[VN_CAPE_PATTERN_COLOUR], 0x9Fu);
    EXPECT_EQ(Written(p)[VN_CAPE_EMBLEM_COLOUR], 0x56u);
    // Random keeps every entry packable.
    RandSeed(1, 2);
    for (int i = 0; i < 100; ++i) {
        FrFrameSend(p, VN_PICKER_RANDOM, 0, 0);
        const std::vector<u32> c = Written(p);
        ASSERT_LT(c[0] | c[1] | c[2], 256u);
    }
}

TEST_F(VnTabardPickersTest, WithoutACapeEveryEntryStartsAtBrightnessEight) {
    const FrHandle p = Picker(VnGuildTabardColorProc, nullptr);
    i32 slider = -1;
    FrFrameSend(FrFrameGetChild(p, VN_COLOUR_BRIGHTNESS), CTL_SLIDER_MSG_GET_VALUE, reinterpret_cast<FrParam>(&slider), 0);
    EXPECT_EQ(slider, 8);
    EXPECT_EQ(Written(p), (std::vector<u32>{8, 8, 8, 0xEEEE, 0xEEEE, 0xEEEE, 0xEEEE}));
    u32 checked = 0;
    FrFrameSend(FrFrameGetChild(p, VN_COLOUR_EMBLEM), CTL_BTN_MSG_GET_CHECKED, 0, reinterpret_cast<FrParam>(&checked));
    EXPECT_EQ(checked, 1u) << "the emblem entry is checked at creation";
    // Values beyond a packed colour are not taken.
    const u32 bad[7] = {300, 1, 2, 0, 0, 0, 0};
    FrFrameSend(p, VN_PICKER_TAKE, reinterpret_cast<FrParam>(bad), 0);
    EXPECT_EQ(Written(p)[0], 8u);
}

TEST_F(VnTabardPickersTest, ArrowImagesByFlagAndPress) {
    const struct {
        u32 flags;
        u32 pressed, released;
    } kCases[] = {{1, 1, 0}, {2, 5, 4}, {4, 7, 6}, {8, 9, 8}, {0, 3, 2}};
    for (const auto& c : kCases) {
        EXPECT_EQ(VnGuildArrowImage(c.flags, true), c.pressed) << c.flags;
        EXPECT_EQ(VnGuildArrowImage(c.flags, false), c.released) << c.flags;
    }
}

}  // namespace

}  // namespace vnguildtabardpickerstest
