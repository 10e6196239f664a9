#include "Ui/SkillsItems/Skills/GmSkPrefs.h"

#include "Base/rtl/Assert.h"

namespace {

constexpr GmSkPrefPair kKey16[] = {{2, 2}, {0, 0}, {1, 1}};
constexpr GmSkPrefPair kKey17[] = {{0, 0}, {1, 1}, {2, 2}, {3, 7}, {4, 3}, {5, 4}, {6, 5}, {7, 6}};

}  // namespace

const GmSkPrefPair* GmSkListPrefValues(u32 key, u32* count) {
    ASSERT(count);
    switch (key) {
    case 16:
    case 18:
        *count = 3;
        return kKey16;
    case 17:
        *count = 8;
        return kKey17;
    default:
        *count = 0;
        return nullptr;
    }
}
