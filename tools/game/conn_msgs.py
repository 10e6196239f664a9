"""The connection-level messages of the game channel (joining, pings, the
frame-rate question, close reasons and notices)."""
from game_msg import u32, wstr


def enter(catalogue):
    s, c = catalogue.module('conn')
    s(10, 'TransactionResult', u32('serial'), u32('code'))
    s(11, 'CloseReason', u32('reason'))
    s(12, 'FrameRateQuestion')
    s(13, 'PingSample', u32('ms'))
    s(14, 'ServerNotice', u32('value_1'), u32('value_2'), wstr('text_1', 256), wstr('text_2', 256))
    c(8, 'Leave')
    c(10, 'FrameRateReport', u32('value'))
