// Merchant prices and the quantity clamp against a Python model of their
// rules: server values over the whole unsigned range and any float factor.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "Ui/StoreVendorTemplates/Vendor/VnMerchant.h"
#include "Ui/StoreVendorTemplates/Vendor/VnQuantity.h"
#include "tests/TestOracle.h"

namespace vnmerchanttest {

namespace {

// Each model test writes a batch of request lines, has a Python script answer them in one call,
// and compares the answers with what the C++ functions return. Answers carry no key, so their
// order alone ties them to the cases. Small tables of fixed results sit beside the batches and
// need no script.
constexpr const char* kOracle = "tests/Ui/StoreVendorTemplates/Vendor/vn_merchant_oracle.py";

TEST(VnMerchantTest, PricesMaximaAndAffordabilityEqualTheModel) {
    const u32 values[] = {0, 1, 12, 50, 100, 4194303, 4194304, 16777217, 0x40000000, 0x7FFFFFFF, 0xFFFFFFFF};
    // Buying doubles the value before the factor applies: 50 at 1.5 gives 150, so value 1 at 0.25
    // gives the tie 0.5.
    const float factors[] = {1.5f,
                             1.0f,
                             0.5f,
                             0.333f,
                             0.25f,  // value 1 gives a tie at 0.5
                             0.0f,
                             -1.0f,
                             1e-30f,
                             1e30f,
                             std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::quiet_NaN()};
    const u32 golds[] = {0, 95, 150, 100000, 0xFFFFFFFF};
    const u32 flags[] = {0, VN_MERCHANT_STACKABLE};
    const u32 quantities[] = {1, 3, 250};
    std::ostringstream in;
    struct Case {
        u32 value;
        float factor;
        u32 gold, flags, quantity;
    };
    std::vector<Case> cases;
    for (u32 v : values)
        for (float f : factors)
            for (u32 g : golds)
                for (u32 fl : flags)
                    for (u32 q : quantities) {
                        // The case and its request line are added together, so want[i] answers
                        // cases[i]. The factor travels as its bit pattern, which carries NaN,
                        // infinity and 1e-30 without loss in decimal text.
                        cases.push_back({v, f, g, fl, q});
                        in << "price " << v << " " << std::bit_cast<u32>(f) << " " << g << " " << fl << " " << q << "\n";
                    }
    int status = -1;
    const std::vector<std::string> want = TestOracleLines(kOracle, in.str(), &status);
    ASSERT_EQ(status, 0);
    // The loop below indexes want by case number, so a short answer must stop the test here.
    ASSERT_EQ(want.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const u32 unit = VnMerchantBuyUnit(c.value, c.factor);
        // The total needs 64 bits: 250 times a unit price of 0xFFFFFFFF is far past 32.
        const u64 total = VnMerchantTotal(c.quantity, unit);
        std::ostringstream got;
        got << VnMerchantSellUnit(c.value) << " " << unit << " " << VnMerchantBuyMaximum(c.gold, unit, c.flags) << " "
            << total << " " << VnMerchantAffordable(c.gold, total) << " " << VnMerchantSendable(total);
        ASSERT_EQ(got.str(), want[i]) << "value " << c.value << " factor " << c.factor << " gold " << c.gold
                                      << " flags " << c.flags << " quantity " << c.quantity;
    }
}

TEST(VnMerchantTest, TheRoundingSaturatesAndAgreesWithTheFastOneInItsRange) {
    // Ties go to the even neighbour: 0.5 gives 0, while 1.5 and 2.5 both give 2. NaN and negatives
    // give 0. 4294967040 is the largest float below 2^32, and from 2^32 on the result stays at
    // 0xFFFFFFFF.
    const struct {
        float x;
        u32 want;
    } kCases[] = {
        {std::numeric_limits<float>::quiet_NaN(), 0}, {-1e30f, 0}, {-1.0f, 0}, {-0.5f, 0}, {0.5f, 0},
        {1.5f, 2}, {2.5f, 2}, {4194302.5f, 4194302}, {4194303.0f, 4194303}, {4294967040.0f, 4294967040u},
        {4294967296.0f, 0xFFFFFFFF}, {std::numeric_limits<float>::infinity(), 0xFFFFFFFF},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(VnMerchantRound(c.x), c.want) << c.x;
    // The named examples: 50 at factor 1.5 costs 150; 95 gold at 100 a
    // piece still allow one (never none); cheap stacks reach 250.
    EXPECT_EQ(VnMerchantBuyUnit(50, 1.5f), 150u);
    // 95 / 100 is 0 in whole numbers, but the maximum is held at 1 or more; refusing the purchase
    // is left to the affordability test.
    EXPECT_EQ(VnMerchantBuyMaximum(95, 100, 0), 1u);
    EXPECT_FALSE(VnMerchantAffordable(95, VnMerchantTotal(1, 100)));
    EXPECT_EQ(VnMerchantBuyMaximum(100000, 1, VN_MERCHANT_STACKABLE), 250u);
    EXPECT_EQ(VnMerchantBuyMaximum(100000, 1, 0), 10u);
    // A product past 32 bits is neither affordable nor sent.
    EXPECT_FALSE(VnMerchantAffordable(0xFFFFFFFF, VnMerchantTotal(3, 0x80000000u)));
    // 3 * 0x80000000 is 0x180000000. Cut to 32 bits it would be 0x80000000, which would look like
    // a valid price.
    EXPECT_FALSE(VnMerchantSendable(VnMerchantTotal(3, 0x80000000u)));
}

TEST(VnMerchantTest, TheQuantityClampAndParseEqualTheModel) {
    const u32 steps[] = {1, 5, 7, 250};
    const u32 maxima[] = {1, 10, 23, 250, 0xFFFFFFFF};
    const u32 values[] = {0, 1, 3, 4, 5, 17, 23, 99, 250, 251, 0xFFFFFFFE, 0xFFFFFFFF};
    std::ostringstream in;
    for (u32 s : steps)
        for (u32 m : maxima)
            for (u32 v : values)
                in << "clamp " << v << " " << s << " " << m << "\n";
    int status = -1;
    const std::vector<std::string> want = TestOracleLines(kOracle, in.str(), &status);
    ASSERT_EQ(status, 0);
    size_t i = 0;
    for (u32 s : steps)
        for (u32 m : maxima)
            for (u32 v : values) {
                // Checked before want[i++] reads the entry; the comparison of i after the loops
                // catches surplus answers.
                ASSERT_LT(i, want.size());
                EXPECT_EQ(std::to_string(VnQuantityClamp(v, s, m)), want[i++]) << v << " " << s << " " << m;
            }
    EXPECT_EQ(i, want.size());
    // Parsing stops at the first character that is not a digit, so "12x3" gives 12 and "abc" gives
    // 0. Numbers past 32 bits saturate instead of wrapping: 4294967296 would otherwise read as 0.
    const struct {
        const char16_t* text;
        u32 want;
    } kTexts[] = {{u"", 0}, {u"abc", 0}, {u"17", 17}, {u"0042", 42}, {u"12x3", 12},
                  {u"4294967295", 0xFFFFFFFF}, {u"4294967296", 0xFFFFFFFF}, {u"99999999999", 0xFFFFFFFF}};
    for (const auto& t : kTexts)
        EXPECT_EQ(VnQuantityParse(t.text), t.want);
}

}  // namespace
}  // namespace vnmerchanttest
