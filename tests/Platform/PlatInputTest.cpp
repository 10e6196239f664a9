#include <gtest/gtest.h>

#include "Platform/PlatInput.h"

TEST(PlatInput, LayoutsMapPhysicalKeysApart) {
    const uint32_t us = PlatKeyboardLoadLayout("00000409");
    const uint32_t de = PlatKeyboardLoadLayout("00000407");
    ASSERT_EQ(us, PLAT_LAYOUT_US);
    ASSERT_EQ(de, PLAT_LAYOUT_GERMAN);
    EXPECT_EQ(PlatKeyboardLoadLayout("0000040C"), 0u);
    struct {
        uint32_t scan;
        uint32_t usVk, deVk;
        char16_t deChar;
    } cases[] = {
        {0x15, 'Y', 'Z', u'Z'},       {0x2C, 'Z', 'Y', u'Y'},     {0x1E, 'A', 'A', u'A'},
        {0x1A, 0xDB, 0xBA, u'\u00DC'}, {0x0C, 0xBD, 0xDB, u'\u00DF'}, {0x02, '1', '1', u'1'},
        {0x3B, 0x70, 0x70, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PlatKeyboardScanToVk(us, c.scan, false), c.usVk) << c.scan;
        EXPECT_EQ(PlatKeyboardScanToVk(de, c.scan, false), c.deVk) << c.scan;
        EXPECT_EQ(PlatKeyboardVkToScan(us, c.usVk), c.scan) << c.scan;
        EXPECT_EQ(PlatKeyboardVkToChar(de, c.deVk), c.deChar) << c.scan;
    }
    EXPECT_EQ(PlatKeyboardScanToVk(us, 0x35, true), 0x6Fu);  // pad divide
    EXPECT_EQ(PlatKeyboardScanToVk(us, 200, false), 0u);
    EXPECT_EQ(PlatKeyboardCurrent(), us);
}
