// Client-to-server formats of the item set. Their senders build a record
// {id, slots} and hand it over with CliSend.
#include <iterator>

#include "Client/Item/ItCliMsg.h"

using namespace climsg;

namespace {

// Each format starts with the message id, followed by the widths on the wire. The record a sender
// builds has to list its slots in the same order.
constexpr u32 kItemRequest[] = {104, kU32};
constexpr u32 kItemPair[] = {105, kU32, kU32, kU8};
constexpr u32 kItemChoice[] = {106, kU32, kU8, kU16, kU8};
constexpr u32 k107[] = {107, kU16};
constexpr u32 kItemTrash[] = {108, kU32};
// A fixed item word is followed by a list of at most four 32-bit words.
constexpr u32 kItemOnItems[] = {109, kU32, List32(4), kData};
constexpr u32 kBagEquip[] = {110, kU32, kU8};
constexpr u32 kItemOnItem[] = {111, kU32, kU32};
constexpr u32 kItemValue[] = {112, kU32, kU32};
constexpr u32 k113[] = {113, kU32, kU32};
constexpr u32 k114[] = {114, kU32, kU32};
constexpr u32 kItemCommand[] = {115, kU32};
// The two descriptors after the group are what it repeats, up to six times.
constexpr u32 k116[] = {116, kU8, Group(6), kU8, kU32};
constexpr u32 kMoveItem[] = {117, kU32, kU16, kU8};
constexpr u32 kBagRequest[] = {118, kU16};
constexpr u32 kBagValue[] = {119, kU8, kU8};
constexpr u32 kMoveItemQuantity[] = {120, kU32, kU32, kU16, kU8};
// Id 121 has no format, so position in the table and id shift against each other from here on.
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
// The list sits in the middle of the message, and three single bytes follow it.
constexpr u32 kPvpItem[] = {137, kU16, kU16, List16(4), kData, kU8, kU8, kU8};
constexpr u32 k138[] = {138, kU8, kU8, kU8};

// Sorted by id. A new format has to be entered here as well, since only the entries of this table
// are registered.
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
// Registration passes the constant, so it must equal the array's size: 34 entries, ids 104 to 138
// without 121.
static_assert(std::size(kSends) == ITCLI_MSG_SEND_COUNT);

}  // namespace

const MsgSendDef* ItCliMsgSendTable() {
    return kSends;
}

// Registers both directions under the item set. The receive table comes through its accessor
// because the array is local to the other source file, and a static_assert beside each table
// vouches for its count.
void ItCliMsgRegister() {
    CliMsgRegister(CLI_SET_ITEM, kSends, ITCLI_MSG_SEND_COUNT, ItCliMsgRecvTable(), ITCLI_MSG_RECV_COUNT);
}
