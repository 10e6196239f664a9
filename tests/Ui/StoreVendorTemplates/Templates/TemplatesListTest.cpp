// The browser list's sort order over a shuffled mix of items, and its folder
// path going down and up, a path too long for the list's buffer included.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "Ui/StoreVendorTemplates/Templates/TemplatesList.h"

namespace TemplatesListTest {
namespace {

TEST(TemplatesListOrder, FoldersParentFirstThenLoadableTemplatesInNaturalOrder) {
    auto folder = [](const char16_t* n) { return TemplatesListKey{false, false, false, n}; };
    auto tmpl = [](const char16_t* n, bool grey = false) { return TemplatesListKey{true, false, grey, n}; };
    const std::vector<TemplatesListKey> want = {
        {false, true, false, u".."},
        folder(u"Arena"),
        folder(u"Build9"),
        folder(u"Build10"),
        folder(u"a"),
        tmpl(u"B"),
        tmpl(u"Zealot"),
        tmpl(u"a"),
        tmpl(u"Aardvark", true),  // first by name, but not loadable
        tmpl(u"Mend2", true),
        tmpl(u"Mend12", true),
    };
    std::vector<TemplatesListKey> keys = want;
    std::mt19937 random(7);
    for (int round = 0; round < 5; ++round) {
        std::shuffle(keys.begin(), keys.end(), random);
        std::sort(keys.begin(), keys.end(),
                  [](const TemplatesListKey& a, const TemplatesListKey& b) { return TemplatesListCompare(a, b) < 0; });
        for (size_t i = 0; i < want.size(); ++i)
            EXPECT_EQ(std::u16string(keys[i].name), std::u16string(want[i].name)) << "place " << i;
    }
    EXPECT_EQ(TemplatesListCompare(tmpl(u"Same"), tmpl(u"Same")), 0);
}

TEST(TemplatesListPath, OpensAndGoesUpAndRefusesWhatDoesNotFit) {
    char16_t path[TEMPLATE_FOLDER_PATH_CHARS] = u"\\";
    ASSERT_TRUE(TemplatesFolderPathOpen(path, u"\\Arena"));
    EXPECT_EQ(std::u16string(path), u"\\Arena\\");
    ASSERT_TRUE(TemplatesFolderPathOpen(path, u"\\Arena\\Team 2"));
    EXPECT_EQ(std::u16string(path), u"\\Arena\\Team 2\\");
    TemplatesFolderPathUp(path);
    EXPECT_EQ(std::u16string(path), u"\\Arena\\");
    TemplatesFolderPathUp(path);
    EXPECT_EQ(std::u16string(path), u"\\");
    TemplatesFolderPathUp(path);
    EXPECT_EQ(std::u16string(path), u"\\") << "the root has no parent";

    // 258 characters and a backslash fill the buffer with its terminator;
    // one more would have been cut to another folder's path.
    struct Case {
        size_t length;
        bool opens;
    };
    for (const Case c : {Case{258, true}, Case{259, false}, Case{400, false}}) {
        std::u16string deep = u"\\Deep";
        deep.resize(c.length, u'x');
        char16_t at[TEMPLATE_FOLDER_PATH_CHARS] = u"\\Arena\\";
        EXPECT_EQ(TemplatesFolderPathOpen(at, deep.c_str()), c.opens) << c.length;
        EXPECT_EQ(std::u16string(at), c.opens ? deep + u"\\" : u"\\Arena\\") << c.length;
    }
}

}  // namespace
}  // namespace TemplatesListTest
