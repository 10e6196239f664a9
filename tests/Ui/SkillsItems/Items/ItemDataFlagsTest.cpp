// The salvage and dye windows read the item data's flags word of the real
// item client (materials, no-materials and dyed bits), never the record's
// own assigned / named / held bits, which every held item carries.
#include <gtest/gtest.h>

#include "Client/Item/ItCliApi.h"
#include "Client/Item/ItCliItem.h"
#include "Text/ConstItem.h"
#include "Ui/SkillsItems/Items/GmDye.h"
#include "Ui/SkillsItems/Items/InvSalvage.h"
#include "tests/Ui/SkillsItems/Items/ItemsKit.h"

namespace ItemDataFlagsTest {
namespace {

using namespace itemskit;

class ItemDataFlags : public ItemsTest {
protected:
    // A held item with the given data flags.
    void Held(u32 id, u32 flags) {
        const ItCliBaseData base{id, 1000, 24, 0, 0, 0, 0, flags, 0};
        u32 existed = 0;
        ItCliItemSetBase(&base, &existed);
        ItCliItemGet(id)->flags |= ITCLI_HELD;
        ASSERT_NE(ItCliGetItemFlags(id), 0u);
    }
};

TEST_F(ItemDataFlags, SalvageAndDyeReadTheItemDataFlags) {
    const u32 cases[] = {0, 1u << 8, 1u << 12, 1u << 19, ITEM_FLAG_DYED, (1u << 19) | ITEM_FLAG_DYED};
    u32 id = 60;
    for (u32 flags : cases) {
        SCOPED_TRACE(flags);
        Held(id, flags);
        EXPECT_EQ(InvSalvageDefaults().itemFlags(id), flags);
        EXPECT_EQ(GmDyeDefaults().itemFlags(id), flags);
        ++id;
    }
}

}  // namespace
}  // namespace ItemDataFlagsTest
