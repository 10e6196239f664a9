// The PvP item window reads the PvP and kept bits (0x10000000, 0x10) from the
// item data's flags word of the real item client, never from the record's
// own assigned / named / held bits.
#include <gtest/gtest.h>

#include "Base/rtl/Prop.h"
#include "Client/CliModule.h"
#include "Client/Item/ItCliApi.h"
#include "Client/Item/ItCliContext.h"
#include "Engine/Agent/AgWorld.h"
#include "Text/TextCoded.h"
#include "Ui/PartyAgents/Competitive/PvpItemCreate.h"
#include "Ui/PartyAgents/Competitive/PvpItemRules.h"

namespace PvpItemFlagsTest {
namespace {

class PvpItemFlags : public ::testing::Test {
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

TEST_F(PvpItemFlags, PvpCreatedBitsComeFromTheItemData) {
    const u32 cases[] = {0, PVP_FLAG_KEPT, PVP_FLAG_PVP, PVP_FLAG_PVP | PVP_FLAG_KEPT};
    u32 id = 40;
    for (u32 flags : cases) {
        SCOPED_TRACE(flags);
        const ItCliBaseData base{id, 1000, 24, 0, 0, 0, 0, flags, 0};
        u32 existed = 0;
        ItCliItemSetBase(&base, &existed);
        ItCliItemGet(id)->flags |= ITCLI_HELD;
        EXPECT_EQ(PvpDefaultNeighbours()->itemFlags(id), flags);
        ++id;
    }
}

}  // namespace
}  // namespace PvpItemFlagsTest
