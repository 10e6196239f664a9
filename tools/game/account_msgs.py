"""The account client's messages: server 16-19 and 23-30 (feature counts,
a text for the interface, and the three unlock sets); no client messages."""
from game_msg import group, u8, u16, u32, u32s, wstr


def enter(catalogue):
    s, _ = catalogue.module('account')
    s(16, 'AcctFeature', u16('feature'), u16('total'), u16('used'))
    s(17, 'AcctSet1Clear', u8('unlock'))
    s(18, 'AcctUpgradeClear', u16('upgrade'))
    s(19, 'AcctSkillClear', u16('skill'))
    s(23, 'AcctText', wstr('text', 122))
    s(24, 'AcctSet1Set', u8('unlock'), u8('value_1'), u32('value_2'), u32('value_3'), u8('quiet'))
    s(25, 'AcctSet1Replace', u32s('words', 8))
    s(26, 'AcctUpgradeSet', u16('upgrade'), u8('quiet'), group('modifiers', 64, u32('modifier')))
    s(27, 'AcctUpgradeStage', u16('upgrade'), group('modifiers', 64, u32('modifier')))
    s(28, 'AcctUpgradeCommit')
    s(29, 'AcctSkillSet', u16('skill'), u8('quiet'))
    s(30, 'AcctSkillReplace', u32s('words', 128))
