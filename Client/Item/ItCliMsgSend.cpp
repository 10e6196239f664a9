// Client-to-server formats of the item set. Their senders build a record
// {id, slots} and hand it over with CliSend.
#include <iterator>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Mem.h"

#include "Client/Item/ItCliMsg.h"

using namespace climsg;

namespace {

constexpr u32 kItemRequest[] = {104, kU32};
constexpr u32 kItemPair[] = {105, kU32, kU32, kU8};
constexpr u32 kItemChoice[] = {106, kU32, kU8, kU16, kU8};
constexpr u32 k107[] = {107, kU16};
constexpr u32 kItemTrash[] = {108, kU32};
constexpr u32 kItemOnItems[] = {109, kU32, List32(4), kData};
constexpr u32 kBagEquip[] = {110, kU32, kU8};
constexpr u32 kItemOnItem[] = {111, kU32, kU32};
constexpr u32 kItemValue[] = {112, kU32, kU32};
constexpr u32 k113[] = {113, kU32, kU32};
constexpr u32 k114[] = {114, kU32, kU32};
constexpr u32 kItemCommand[] = {115, kU32};
constexpr u32 k116[] = {116, kU8, Group(6), kU8, kU32};
constexpr u32 kMoveItem[] = {117, kU32, kU16, kU8};
constexpr u32 kBagRequest[] = {118, kU16};
constexpr u32 kBagValue[] = {119, kU8, kU8};
constexpr u32 kMoveItemQuantity[] = {120, kU32, kU32, kU16, kU8};
constexpr u32 kInventoryItems[] = {122, kU16, kU32, kU32};
constexpr u32 kSignalA[] = {123};
constexpr u32 kSignalB[] = {124};
constexpr u32 kSignalC[] = {125};
constexpr u32 kByte[] = {126, kU8};
constexpr u32 kGoldBalances[] = {127, kU32, kU32};
constexpr u32 kBagItemTarget[] = {128, kU32, kU16, kU8};
constexpr u32 kItemSelect[] = {129, kU32};
constexpr u32 kItemByte[] = {130, kU8, kU32};
constexpr u32 kInventoryItem[] = {131, kU16, kU32};
constexpr u32 kSignalD[] = {132};
constexpr u32 kSignalE[] = {133};
constexpr u32 k134[] = {134, kU8};
constexpr u32 kCreationChoice[] = {135, kU8, kU8};
constexpr u32 kEquipDescription[] = {136, kU16};
constexpr u32 kPvpItem[] = {137, kU16, kU16, List16(4), kData, kU8, kU8, kU8};
constexpr u32 k138[] = {138, kU8, kU8, kU8};

const MsgSendDef kSends[] = {
    CliSendEntry(kItemRequest),    CliSendEntry(kItemPair),       CliSendEntry(kItemChoice),
    CliSendEntry(k107),            CliSendEntry(kItemTrash),      CliSendEntry(kItemOnItems),
    CliSendEntry(kBagEquip),       CliSendEntry(kItemOnItem),     CliSendEntry(kItemValue),
    CliSendEntry(k113),            CliSendEntry(k114),            CliSendEntry(kItemCommand),
    CliSendEntry(k116),            CliSendEntry(kMoveItem),       CliSendEntry(kBagRequest),
    CliSendEntry(kBagValue),       CliSendEntry(kMoveItemQuantity), CliSendEntry(kInventoryItems),
    CliSendEntry(kSignalA),        CliSendEntry(kSignalB),        CliSendEntry(kSignalC),
    CliSendEntry(kByte),           CliSendEntry(kGoldBalances),   CliSendEntry(kBagItemTarget),
    CliSendEntry(kItemSelect),     CliSendEntry(kItemByte),       CliSendEntry(kInventoryItem),
    CliSendEntry(kSignalD),        CliSendEntry(kSignalE),        CliSendEntry(k134),
    CliSendEntry(kCreationChoice), CliSendEntry(kEquipDescription), CliSendEntry(kPvpItem),
    CliSendEntry(k138),
};
static_assert(std::size(kSends) == ITCLI_MSG_SEND_COUNT);

}  // namespace

const MsgSendDef* ItCliMsgSendTable() {
    return kSends;
}

namespace {

template <u32 N>
struct Words {
    u32 id;
    u32 fields[N];
};

template <class... F>
void SendWords(u32 id, F... fields) {
    Words<sizeof...(F)> r{id, {u32(fields)...}};
    CliSend(r);
}

struct RecOnItems {
    u32 id, item, count, targets[ITCLI_ON_ITEMS_MAX];
};
static_assert(sizeof(RecOnItems) == 28);
// The decoder's 16-bit list slots: count, then the entries.
struct RecPvpItem {
    u32 id, inventory, pvpItem, count;
    u16 upgrades[4];
    u32 a, b, c;
};
static_assert(sizeof(RecPvpItem) == 36);

}  // namespace

void ItCliMsgSendItemRequest(u32 item) { SendWords(104, item); }
void ItCliMsgSendItemPair(u32 item, u32 second, u32 value) { SendWords(105, item, second, value); }
void ItCliMsgSendItemChoice(u32 item, u32 choice, u32 bagId, u32 value) { SendWords(106, item, choice, bagId, value); }
void ItCliMsgSendItemTrash(u32 item) { SendWords(108, item); }
void ItCliMsgSendItemOnItems(u32 item, u32 count, const u32* targets) {
    ASSERT(count <= ITCLI_ON_ITEMS_MAX && (targets || !count));
    RecOnItems r{109, item, count, {}};
    MemCopy(r.targets, targets, count * sizeof(u32));
    CliSend(r);
}
void ItCliMsgSendBagEquip(u32 bagItem, u32 indexPlusOne) { SendWords(110, bagItem, indexPlusOne); }
void ItCliMsgSendItemOnItem(u32 item, u32 target) { SendWords(111, item, target); }
void ItCliMsgSendItemValue(u32 item, u32 value) { SendWords(112, item, value); }
void ItCliMsgSendItemCommand(u32 item) { SendWords(115, item); }
void ItCliMsgSendMoveItem(u32 item, u32 bagId, u32 slot) { SendWords(117, item, bagId, slot); }
void ItCliMsgSendBagRequest(u32 bagId) { SendWords(118, bagId); }
void ItCliMsgSendBagValue(u32 bagIndex, u32 value) { SendWords(119, bagIndex, value); }
void ItCliMsgSendMoveItemQuantity(u32 item, u32 quantity, u32 bagId, u32 slot) {
    SendWords(120, item, quantity, bagId, slot);
}
void ItCliMsgSendInventoryItems(u32 inventory, u32 itemA, u32 itemB) { SendWords(122, inventory, itemA, itemB); }
void ItCliMsgSendSignal(u32 id) {
    ASSERT(id == 123 || id == 124 || id == 125 || id == 132 || id == 133);
    CliSendId(id);
}
void ItCliMsgSendByte(u32 value) { SendWords(126, value); }
void ItCliMsgSendGoldBalances(u32 gold, u32 storageGold) { SendWords(127, gold, storageGold); }
void ItCliMsgSendBagItemTarget(u32 bagItem, u32 bagId, u32 valuePlusOne) {
    SendWords(128, bagItem, bagId, valuePlusOne);
}
void ItCliMsgSendItemSelect(u32 item) { SendWords(129, item); }
void ItCliMsgSendItemByte(u32 value, u32 item) { SendWords(130, value, item); }
void ItCliMsgSendInventoryItem(u32 inventory, u32 item) { SendWords(131, inventory, item); }
void ItCliMsgSendCreationChoice(u32 a, u32 b) { SendWords(135, a, b); }
void ItCliMsgSendEquipDescription(u32 inventory) { SendWords(136, inventory); }
void ItCliMsgSendPvpItem(u32 inventory, u32 pvpItem, u32 count, const u32* upgrades, u32 a, u32 b, u32 c) {
    ASSERT(count <= ITCLI_PVP_UPGRADES_MAX && (upgrades || !count));
    RecPvpItem r{137, inventory, pvpItem, count, {}, a, b, c};
    for (u32 i = 0; i < count; ++i)
        r.upgrades[i] = u16(upgrades[i]);
    CliSend(r);
}

void ItCliMsgRegister() {
    CliMsgRegister(CLI_SET_ITEM, kSends, ITCLI_MSG_SEND_COUNT, ItCliMsgRecvTable(), ITCLI_MSG_RECV_COUNT);
}
