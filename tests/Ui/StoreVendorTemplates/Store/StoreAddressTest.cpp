// The country and state lists' order: the leading codes in their fixed
// order, then the displayed names with only A-Z folded.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "Ui/StoreVendorTemplates/Store/StoreAddress.h"

namespace storeaddresstest {

namespace {

struct Row {
    const char* code;
    const char16_t* name;
};

TEST(StoreAddressTest, LeadingCodesComeFirstThenNamesFoldingAToZ) {
    struct Case {
        Row a, b;
        // Both false means that the two rows are equal in order, which a sort needs for rows it
        // may not tell apart.
        bool before, after;  // a before b, b before a
    };
    // Two rows with the same leading code tie even when their names differ, as Canada and Kanada
    // do. The code match minds case, so "us" is no leading code and falls behind "US". Unfolded,
    // "afghanistan" would come after "Albania", as small letters have higher codes than capitals.
    const Case kCases[] = {
        {{"__", u"Choose"}, {"CA", u"Canada"}, true, false},
        {{"US", u"United States"}, {"AF", u"Afghanistan"}, true, false},
        {{"FR", u"France"}, {"DE", u"Germany"}, true, false},  // the fixed order, not the names
        {{"GB", u"United Kingdom"}, {"ES", u"Spain"}, false, true},
        {{"AF", u"afghanistan"}, {"AL", u"Albania"}, true, false},
        {{"AL", u"ALBANIA"}, {"AL", u"albania"}, false, false},
        {{"ZW", u"Zimbabwe"}, {"AX", u"\u00C5land"}, true, false},  // only A-Z fold
        {{"Ot", u"Other"}, {"PE", u"Peru"}, true, false},
        {{"CA", u"Canada"}, {"CA", u"Kanada"}, false, false},
        {{nullptr, nullptr}, {"AD", u"Andorra"}, true, false},
        {{"us", u"lower us"}, {"US", u"United States"}, false, true},
    };
    // Only the first row of a case may have a null code, so only that one is guarded in the
    // messages.
    for (const Case& c : kCases) {
        EXPECT_EQ(StoreAddressBefore(c.a.code, c.a.name, c.b.code, c.b.name), c.before)
            << (c.a.code ? c.a.code : "null") << " / " << c.b.code;
        EXPECT_EQ(StoreAddressBefore(c.b.code, c.b.name, c.a.code, c.a.name), c.after)
            << c.b.code << " / " << (c.a.code ? c.a.code : "null");
    }
}

TEST(StoreAddressTest, AShuffledListSortsIntoTheListOrder) {
    // No two rows tie, so just one order is right although std::sort is not stable. "afghanistan"
    // before Austria and "other" between Belgium and South Africa hold only if the case is folded.
    const std::vector<Row> want = {
        {"__", u"Choose"},     {"CA", u"Canada"},  {"FR", u"France"},        {"DE", u"Germany"},
        {"IT", u"Italy"},      {"ES", u"Spain"},   {"GB", u"United Kingdom"}, {"US", u"United States"},
        {"AF", u"afghanistan"}, {"AT", u"Austria"}, {"BE", u"Belgium"},       {"Ot", u"other"},
        {"ZA", u"South Africa"}, {"ZW", u"Zimbabwe"},
    };
    // The fixed seed repeats the same shuffles on each run, so a failing round can be run again.
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        std::vector<Row> rows = want;
        std::shuffle(rows.begin(), rows.end(), random);
        std::sort(rows.begin(), rows.end(),
                  [](const Row& a, const Row& b) { return StoreAddressBefore(a.code, a.name, b.code, b.name); });
        for (size_t i = 0; i < want.size(); ++i)
            ASSERT_EQ(std::string(rows[i].code), want[i].code) << "round " << round << ", row " << i;
    }
}

}  // namespace
}  // namespace storeaddresstest
