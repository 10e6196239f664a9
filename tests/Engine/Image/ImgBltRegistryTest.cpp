/*
 * Checks the converter registry and the lookup that picks one or two converters for a request.
 * ExpectedKeys models which converters exist and Resolves models which requests can be served,
 * both written from rules and not read from the registry. One test compares the registry with the
 * first model; another asks for every combination of destination, source and flags 0 to 5 and
 * expects a direct converter, a pair through ARGB 8888, or a refusal. When a converter is added or
 * removed, the models and the fixed count of 154 must change with it.
 */
#include <gtest/gtest.h>

#include <set>
#include <tuple>
#include <vector>

#include "Engine/Image/ImgBlt.h"

// Named after the file, so that its helpers may share a build unit with others.
namespace imgbltregistrytest {

namespace {

using Key = std::tuple<int, int, int>;  // destination, source, flags

// Relies on the block formats being the last ones in the enumeration, as the loops from DXT1
// upward below do.
bool IsBlock(int f) {
    return f >= IMG_FMT_DXT1;
}

// The registered keys, built group by group from the rules of the list.
std::set<Key> ExpectedKeys() {
    std::set<Key> k;
    const int argb = IMG_FMT_ARGB8888;
    for (int f = 0; f < IMG_FMT_COUNT; ++f) {
        k.insert({f, f, 0});
        // Other formats convert to ARGB 8888 and back, which makes it the meeting point for pairs
        // without their own converter. R32F has only the way out.
        if (f != argb) {
            k.insert({argb, f, 0});
            if (f != IMG_FMT_R32F)
                k.insert({f, argb, 0});
        }
        if (f != IMG_FMT_R32F && f != IMG_FMT_DXTN) {
            k.insert({f, f, 1});
            // VU88 has a flags 1 converter from itself but none from ARGB 8888, so other sources
            // cannot reach it with that flag.
            if (f != argb && f != IMG_FMT_VU88)
                k.insert({f, argb, 1});
        }
    }
    // Pairs served in one step although most could also go through ARGB 8888. Their order here
    // does not matter, since they go into a set.
    const Key shortcuts[] = {
        {IMG_FMT_DXT5, IMG_FMT_ARGB4444, 0}, {IMG_FMT_RGB565, IMG_FMT_L8, 0},
        {IMG_FMT_ARGB4444, IMG_FMT_A8, 0},   {IMG_FMT_RGB888, IMG_FMT_P8, 0},
        {IMG_FMT_ARGB1555, IMG_FMT_DXT1, 0}, {IMG_FMT_RGB565, IMG_FMT_DXT1, 0},
        {IMG_FMT_L8, IMG_FMT_DXT1, 0},       {IMG_FMT_A8, IMG_FMT_DXT1, 0},
        {IMG_FMT_DXT3, IMG_FMT_DXT1, 0},     {IMG_FMT_DXT5, IMG_FMT_DXT1, 0},
        {IMG_FMT_ARGB4444, IMG_FMT_DXT2, 0}, {IMG_FMT_ARGB4444, IMG_FMT_DXT3, 0},
        {IMG_FMT_DXT1, IMG_FMT_DXT3, 0},     {IMG_FMT_ARGB4444, IMG_FMT_DXT4, 0},
        {IMG_FMT_ARGB4444, IMG_FMT_DXT5, 0}, {IMG_FMT_DXT3, IMG_FMT_DXT5, 0},
        {IMG_FMT_ARGB4444, IMG_FMT_DXTA, 0}, {IMG_FMT_DXT5, IMG_FMT_DXTA, 0},
        {IMG_FMT_RGB565, IMG_FMT_DXTL, 0},   {IMG_FMT_DXT1, IMG_FMT_DXTL, 0},
        {IMG_FMT_DXT1, IMG_FMT_DXT2, 1},     {IMG_FMT_DXT3, IMG_FMT_DXT2, 1},
        {IMG_FMT_DXT1, IMG_FMT_DXT3, 1},     {IMG_FMT_DXT5, IMG_FMT_ARGB4444, 1},
        {IMG_FMT_DXT1, argb, 2},
        {IMG_FMT_DXT3, IMG_FMT_DXT2, 3},     {IMG_FMT_DXT1, IMG_FMT_DXT5, 3},
        {IMG_FMT_DXT3, IMG_FMT_DXTA, 4},     {IMG_FMT_DXT5, IMG_FMT_DXTA, 4},
        {IMG_FMT_DXT5, IMG_FMT_DXT5, 5},
    };
    k.insert(std::begin(shortcuts), std::end(shortcuts));
    for (int f = IMG_FMT_DXT1; f <= IMG_FMT_DXTL; ++f)
        k.insert({f, argb, 3});
    for (int f = IMG_FMT_DXT1; f <= IMG_FMT_DXT5; ++f)
        k.insert({f, f, 3});
    for (int f : {IMG_FMT_DXT1, IMG_FMT_DXT3, IMG_FMT_DXT5}) {
        k.insert({f, argb, 4});
        k.insert({f, f, 4});
    }
    return k;
}

// Whether a request resolves at all, from the rules per flag value.
bool Resolves(int dst, int src, int flags) {
    switch (flags) {
    // R32F can be written only from itself, because nothing leads to it from ARGB 8888.
    case 0: return dst != IMG_FMT_R32F || src == IMG_FMT_R32F;
    case 1:
        if (dst == IMG_FMT_VU88)
            return src == IMG_FMT_VU88;
        return dst != IMG_FMT_R32F && dst != IMG_FMT_DXTN;
    case 2: return dst == IMG_FMT_DXT1;
    case 3: return IsBlock(dst) && dst != IMG_FMT_DXTN;
    case 4: return dst == IMG_FMT_DXT1 || dst == IMG_FMT_DXT3 || dst == IMG_FMT_DXT5;
    // The sole flags 5 key is DXT5 to itself; with no flags 5 key from ARGB 8888, no other source
    // has a route.
    case 5: return dst == IMG_FMT_DXT5 && src == IMG_FMT_DXT5;
    default: return false;
    }
}

class ImgBltRegistry : public ::testing::Test {
protected:
    void SetUp() override { ImgConvRegisterAll(); }
};

TEST_F(ImgBltRegistry, HoldsExactlyTheListedKeysInOrder) {
    std::set<Key> expected = ExpectedKeys();
    std::set<Key> seen;
    std::vector<Key> order;
    for (const ImgConverter* c : ImgConverterRegistry()) {
        Key key{int(c->dstFormat), int(c->srcFormat), int(c->flags)};
        // The set comparison below would hide a key registered twice, so each insertion is
        // checked.
        EXPECT_TRUE(seen.insert(key).second) << "duplicate";
        EXPECT_EQ(c->node.hash, ImgConverterHash(c->dstFormat, c->srcFormat, c->flags));
        order.push_back(key);
    }
    EXPECT_EQ(seen, expected);
    // 23 formats give this total: 66 plain keys, 40 with flags 1 from the loop, 30 shortcuts and
    // 18 from the last two groups.
    EXPECT_EQ(seen.size(), 154u);
    // Registration order: flags 0 first, then increasing flags.
    for (size_t i = 1; i < order.size(); ++i)
        EXPECT_LE(std::get<2>(order[i - 1]), std::get<2>(order[i]));
    // The bucket count grew by doubling within its cap.
    u32 slots = ImgConverterRegistry().SlotCount();
    // A power of two shares no bit with the number below it: 256 & 255 is 0.
    EXPECT_TRUE(slots >= 8 && slots <= 1024 && (slots & (slots - 1)) == 0);
    // A second registration call changes nothing.
    ImgConvRegisterAll();
    // Counted by walking the registry again. SetUp registers before each test, so repeated calls
    // must not add entries.
    u32 n = 0;
    for (const ImgConverter* c : ImgConverterRegistry()) {
        (void)c;
        ++n;
    }
    EXPECT_EQ(n, 154u);
}

TEST_F(ImgBltRegistry, EveryRequestResolvesDirectlyThroughArgbOrNotAtAll) {
    std::set<Key> direct = ExpectedKeys();
    for (int dst = 0; dst < IMG_FMT_COUNT; ++dst) {
        for (int src = 0; src < IMG_FMT_COUNT; ++src) {
            for (int flags = 0; flags <= 5; ++flags) {
                const ImgConverter *first, *second;
                bool ok = ImgBltResolve(dst, src, flags, 1, &first, &second);
                SCOPED_TRACE(::testing::Message() << dst << " <- " << src << " flags " << flags);
                // Tested before the two-step case because a direct converter takes precedence
                // where both routes exist.
                if (direct.count({dst, src, flags})) {
                    ASSERT_TRUE(ok);
                    EXPECT_EQ(first, ImgConverterFind(dst, src, flags));
                    EXPECT_EQ(second, nullptr);
                } else if (Resolves(dst, src, flags)) {
                    ASSERT_TRUE(ok);
                    // The first step is a plain conversion with flags 0; the requested flags apply
                    // only in the second step, where the destination is written.
                    EXPECT_EQ(first, ImgConverterFind(IMG_FMT_ARGB8888, src, 0));
                    EXPECT_EQ(second, ImgConverterFind(dst, IMG_FMT_ARGB8888, flags));
                    // Without this check, a null second converter would equal a failed lookup and
                    // the line above would pass.
                    ASSERT_NE(second, nullptr);
                } else {
                    EXPECT_FALSE(ok);
                }
            }
        }
    }
}

TEST_F(ImgBltRegistry, SameFormatWithOtherPalettesGoesThroughArgb) {
    const ImgConverter *first, *second;
    // The fourth argument is 0 for differing palettes. A P8 to P8 converter is registered, but
    // copied indices would then pick other colours, so the lookup has to pass over it.
    ASSERT_TRUE(ImgBltResolve(IMG_FMT_P8, IMG_FMT_P8, 0, 0, &first, &second));
    EXPECT_EQ(first, ImgConverterFind(IMG_FMT_ARGB8888, IMG_FMT_P8, 0));
    EXPECT_EQ(second, ImgConverterFind(IMG_FMT_P8, IMG_FMT_ARGB8888, 0));
    // A blend keeps the direct key whatever the palettes.
    ASSERT_TRUE(ImgBltResolve(IMG_FMT_P8, IMG_FMT_P8, 1, 0, &first, &second));
    EXPECT_EQ(first, ImgConverterFind(IMG_FMT_P8, IMG_FMT_P8, 1));
    EXPECT_EQ(second, nullptr);
}

TEST_F(ImgBltRegistry, UnservedRequestIsFatal) {
    const ImgConverter *first, *second;
    // ImgBltResolve returns false for such requests, while this function must end the program.
    // Neither R32F from another format nor DXTN with flags 1 has a route.
    EXPECT_DEATH(ImgBltFindConverter(IMG_FMT_R32F, IMG_FMT_RGB888, 0, 1, &first, &second),
                 "ImgBlt");
    EXPECT_DEATH(ImgBltFindConverter(IMG_FMT_DXTN, IMG_FMT_ARGB8888, 1, 1, &first, &second),
                 "ImgBlt");
}

}  // namespace

}  // namespace imgbltregistrytest
