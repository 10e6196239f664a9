"""The trade session client's messages: server 0-9, client 0-7."""
from game_msg import u8, u32


def enter(catalogue):
    s, c = catalogue.module('trade')
    s(0, 'TradeAsked', u32('partner'))
    s(1, 'TradeResult', u8('result'))
    s(2, 'TradeValue', u8('zero'), u32('value'))
    s(3, 'TradePartnerGold', u32('gold'))
    s(4, 'TradePartnerItem', u32('item'), u8('quantity'))
    s(5, 'TradeOpened', u32('partner'))
    s(6, 'TradeSignal6')
    s(7, 'TradePartnerVoided')
    s(8, 'TradePartnerEmptied')
    s(9, 'TradeEnded')
    c(0, 'TradeAnswer', u32('partner'))
    c(1, 'TradeStart')
    c(2, 'TradeAddItem', u32('item'), u8('quantity'))
    c(3, 'TradeSubmit', u32('gold'))
    c(4, 'TradeConfirm')
    c(5, 'TradeRemoveItem', u32('item'), u8('quantity'))
    c(6, 'TradeRetract')
    c(7, 'TradeAccept')
