#include <gtest/gtest.h>

#include "Engine/Graphics/GrFvf.h"

namespace {

// Component sizes by bit, from the layout table; bit 7 carries nothing.
constexpr u32 kBitSize[16] = {12, 4, 12, 4, 12, 12, 12, 0, 8, 8, 8, 8, 8, 8, 8, 8};

TEST(GrFvfFormat, SizeIsSumOfComponents) {
    for (u32 f = 0; f < 0x10000; ++f) {
        if (f & 0x80)
            continue;
        u32 sum = 0;
        for (u32 b = 0; b < 16; ++b)
            if (f & (1u << b))
                sum += kBitSize[b];
        ASSERT_EQ(GrVertexFormatSize(f), sum) << std::hex << f;
    }
}

TEST(GrFvfFormat, MakeAndTexSets) {
    struct Case {
        bool normals;
        u32 sets, matrices, format, stride;
    } cases[] = {
        {true, 2, 1, 0x305, 40}, {false, 0, 4, 0x3, 16}, {false, 0, 0, 0x1, 12},
        {true, 8, 2, 0xff07, 92},
    };
    for (const Case& c : cases) {
        u32 f = 0, s = 0;
        GrVertexFormatMake(c.normals, c.sets, c.matrices, &f, &s);
        EXPECT_EQ(f, c.format);
        EXPECT_EQ(s, c.stride);
        EXPECT_EQ(GrVertexFormatTexSetCount(f), c.sets);
    }
    // The count follows the highest set; the offset skips every lower component.
    EXPECT_EQ(GrVertexFormatTexSetCount(0x401), 3u);
    EXPECT_EQ(GrVertexFormatTexOffset(0x34f, 1), 12u + 4 + 12 + 4 + 12 + 8);
}

}  // namespace
