"""The item client's messages: server 310-367 (but 331 and 340), client
104-138 (but 121). Inventory and bag ids travel as u16, item ids as u32; the
seconds of ItemAssign are a 32-bit float carried in a u32 field (see
f32_word).

Client 107, 113, 114, 116, 134 and 138 have formats that the client never
sends.
"""
import struct

from game_msg import group, u8, u16, u16s, u32, u32s, wstr


def f32_word(value):
    """The u32 field value that carries a 32-bit float."""
    return struct.unpack('<I', struct.pack('<f', value))[0]


def base():
    return [u32('item'), u32('model_file'), u8('type'), u8('type_byte_2'), u16('base_word'),
            u16('colour_plus_one'), u8('colour_byte'), u32('item_flags'), u32('base_value')]


def names():
    return [u32('name_key'), u32('quantity'), wstr('name_data', 64), group('modifiers', 64, u32('modifier'))]


def enter(catalogue):
    s, c = catalogue.module('item')

    # --- Server to client ---------------------------------------------------
    # Item records
    s(310, 'ItemAssign', u32('item'), u16('value'), u32('seconds'))
    s(313, 'ItemTextCell', u32('row'), u8('column'), *[wstr('text_%u' % i, 8) for i in range(1, 5)])
    s(314, 'ItemQuantity', u32('item'), u32('quantity'))
    s(315, 'ItemCustomText', u32('item'), wstr('text', 32))
    s(316, 'ItemFile', u32('item'), u32('file'))
    s(343, 'ItemValue', u32('item'), u32('value'))
    s(344, 'ItemValueClear', u32('item'))
    s(347, 'ItemAssignEnd', u32('item'), u16('value'))
    s(348, 'ItemKind', u32('item'), u8('kind'))
    s(351, 'ItemDestroy', u32('item_a'), u32('item_b'))
    s(352, 'ItemBase', *base())
    s(353, 'ItemBaseReplace', *base())
    s(354, 'ItemNames', u32('item'), *names())
    s(355, 'ItemBaseNames', *base(), *names())
    s(356, 'ItemBaseNamesReplace', *base(), *names())
    # Inventories, bags and weapon sets
    s(319, 'InvPutItem', u16('inventory'), u32('item'), u16('bag'), u8('slot'))
    s(320, 'InvBagCreate', u16('inventory'), u8('bag_type'), u8('index'), u16('bag'), u8('slot_count'),
      u32('container'))
    s(321, 'InvGoldAdd', u16('inventory'), u32('delta'))
    s(322, 'InvStorageGoldAdd', u16('inventory'), u32('delta'))
    s(323, 'InvDestroy', u16('inventory'))
    s(324, 'InvBagCompact', u16('inventory'), u16('bag'))
    s(325, 'InvCreate', u16('inventory'), u8('secondary'))
    s(326, 'InvDrop', u16('inventory'))
    s(327, 'InvBagAttachAt', u16('inventory'), u8('index'), u16('bag'), u8('slot_count'), u32('container'))
    s(328, 'InvWeaponSet', u16('inventory'), u8('set'), u32('weapon'), u32('offhand'))
    s(329, 'InvActiveSet', u16('inventory'), u8('set'))
    s(330, 'InvBagResize', u16('inventory'), u16('bag'), u8('slot_count'))
    s(332, 'InvMoveItem', u16('inventory'), u32('item'), u16('bag'), u8('slot'))
    s(333, 'InvBagSlotsSwap', u16('inventory'), u8('slot_a'), u8('slot_b'))
    s(334, 'InvTakeItem', u16('inventory'), u32('item'))
    s(335, 'InvBagDetach', u16('inventory'), u16('bag'))
    s(336, 'InvGoldSub', u16('inventory'), u32('amount'))
    s(337, 'InvStorageGoldSub', u16('inventory'), u32('amount'))
    s(338, 'InvHeldBundle', u16('inventory'), u32('item'))
    s(339, 'InvSwapItems', u16('inventory'), u32('item_a'), u32('item_b'))
    s(341, 'InvContainerPut', u16('inventory'), u32('item'), u16('bag'), u8('slot'))
    s(350, 'InvEquipDescription', u16('inventory'),
      group('entries', 7, u8('slot'), u16('item_word'), u8('count'), u16('value_1'), u16('value_2'),
            u16('value_3'), u16('colour')))
    # Market lists
    s(345, 'MarketStage', u32('item'), u32('a'), u32('b'), u32('age'))
    s(346, 'MarketCommit', u8('list'), u8('value'))
    # Read by the windows
    s(311, 'ItemNotice311', u32('value'))
    s(312, 'ItemNotice312', u32('a'), u32('b'))
    s(317, 'ItemNotice317', u8('kind'), u32('value'))
    s(318, 'ItemNotice318', u32('a'), u16('b'), u8('c'))
    s(342, 'ItemNotice342', u32('a'), u8('b'), u8('c'))
    s(349, 'ItemNotice349', u32('a'), u32('b'))
    s(357, 'ItemNotice357', u16('a'), u32('b'), u32s('values', 3))
    s(358, 'ItemNotice358')
    s(359, 'ItemNotice359')
    s(360, 'ItemNotice360')
    s(361, 'ItemNotice361', u8('value'))
    s(362, 'ItemViewValue', u16('value'), u16('agent'))
    s(363, 'ItemNotice363', u8('a'), u32('b'))
    s(364, 'ItemNotice364', u16('a'), u32('b'), u32s('values', 3))
    s(365, 'ItemNotice365')
    s(366, 'ItemNotice366')
    s(367, 'ItemNotice367', u8('value'))

    # --- Client to server ---------------------------------------------------
    c(104, 'ItemAsk', u32('item'))
    c(105, 'ItemPair', u32('item'), u32('second_item'), u8('value'))
    c(106, 'ItemChoice', u32('item'), u8('choice'), u16('bag'), u8('value'))
    c(107, 'Item107', u16('value'))
    c(108, 'ItemTrash', u32('item'))
    c(109, 'ItemOnItems', u32('item'), u32s('targets', 4))
    c(110, 'BagEquip', u32('bag_item'), u8('index_plus_one'))
    c(111, 'ItemOnItem', u32('item'), u32('target'))
    c(112, 'ItemValueSend', u32('item'), u32('value'))
    c(113, 'Item113', u32('a'), u32('b'))
    c(114, 'Item114', u32('a'), u32('b'))
    c(115, 'ItemCommand', u32('item'))
    c(116, 'Item116', u8('a'), group('entries', 6, u8('b'), u32('c')))
    c(117, 'ItemMove', u32('item'), u16('bag'), u8('slot'))
    c(118, 'BagRequest', u16('bag'))
    c(119, 'BagValue', u8('index'), u8('value'))
    c(120, 'ItemMoveQuantity', u32('item'), u32('quantity'), u16('bag'), u8('slot'))
    c(122, 'InventoryItems', u16('inventory'), u32('item_a'), u32('item_b'))
    c(123, 'ItemSignalA')
    c(124, 'ItemSignalB')
    c(125, 'ItemSignalC')
    c(126, 'ItemByte', u8('value'))
    c(127, 'GoldBalances', u32('character_gold'), u32('storage_gold'))
    c(128, 'BagItemTarget', u32('bag_item'), u16('bag'), u8('value_plus_one'))
    c(129, 'ItemSelect', u32('item'))
    c(130, 'ItemByteItem', u8('value'), u32('item'))
    c(131, 'InventoryItem', u16('inventory'), u32('item'))
    c(132, 'ItemSignalD')
    c(133, 'ItemSignalE')
    c(134, 'Item134', u8('value'))
    c(135, 'CreationChoice', u8('a'), u8('b'))
    c(136, 'EquipDescriptionRequest', u16('inventory'))
    c(137, 'PvpItemCreate', u16('inventory'), u16('pvp_item'), u16s('upgrades', 4), u8('a'), u8('b'), u8('c'))
    c(138, 'Item138', u8('a'), u8('b'), u8('c'))
