// The templates read the PvP-created bits (0x10000000 with 0x10) from the
// item data's flags word of the real item client, never from the record's
// own assigned / named / held bits.
#include <gtest/gtest.h>

#include "Base/rtl/Prop.h"
#include "Client/CliModule.h"
#include "Client/Item/ItCliApi.h"
#include "Client/Item/ItCliContext.h"
#include "Engine/Agent/AgWorld.h"
#include "Text/TextCoded.h"
#include "Ui/StoreVendorTemplates/Templates/Templates.h"

namespace TemplatesItemFlagsTest {
namespace {

class TemplatesItemFlags : public ::testing::Test {
protected:
    void SetUp() override {
        TextRegisterSlot();
        AgWorldRegisterSlot();
        ItCliRegisterSlot();
        m_ctx = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropSetContext(m_ctx);
    }
    void TearDown() override {
        PropSetContext(nullptr);
        PropContextDestroy(m_ctx);
        for (u32 slot : {AG_PROP_SLOT, u32(CLI_SLOT_ITEM)}) {
            PropRegisterCreate(slot, nullptr);
            PropRegisterDestroy(slot, nullptr);
        }
    }
    PropContext* m_ctx = nullptr;
};

TEST_F(TemplatesItemFlags, PvpCreatedBitsComeFromTheItemData) {
    const u32 cases[] = {0, 0x10, TEMPLATE_PVP_ITEM_CREATED, TEMPLATE_PVP_ITEM_CREATED | 0x10};
    u32 id = 40;
    for (u32 flags : cases) {
        SCOPED_TRACE(flags);
        const ItCliBaseData base{id, 1000, 24, 0, 0, 0, 0, flags, 0};
        u32 existed = 0;
        ItCliItemSetBase(&base, &existed);
        ItCliItemGet(id)->flags |= ITCLI_HELD;
        EXPECT_EQ(TemplatesDefaultNeighbours()->itemFlags(id), flags);
        ++id;
    }
}

}  // namespace
}  // namespace TemplatesItemFlagsTest
