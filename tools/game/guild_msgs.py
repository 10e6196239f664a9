"""The guild client's messages: server 279-309 (alliance, join and leave,
the guild list, guild records, invitations, members and their updates, the
announcement, results), client 183-195 (each with the transaction id
first)."""
from game_msg import blob, u8, u16, u32, wstr

CAPE = (u8('cape_1'), u8('cape_2'), u8('cape_3'), u8('cape_4'), u8('cape_5'), u16('cape_6'), u8('cape_7'))


def enter(catalogue):
    s, c = catalogue.module('guild')
    s(279, 'GuildAllianceAdd', u16('guild'), blob('guild_id', 16), u8('kind'), u32('value'))
    s(280, 'GuildAllianceRemove', blob('guild_id', 16))
    s(281, 'GuildJoined', u16('guild'), blob('guild_id', 16), u8('rank'))
    s(282, 'GuildLeft')
    s(283, 'GuildListEntry', u16('key'), u8('value_a'), u8('kind'), u32('value_b'), wstr('name', 32),
      wstr('tag', 6), *CAPE)
    s(284, 'GuildListComplete', u32('value_c'), u8('value_d'))
    s(285, 'GuildConnect')
    s(286, 'GuildRank', u8('rank'))
    s(287, 'GuildValueQ', u16('guild'), u32('value'))
    s(288, 'GuildEvent', u32('value'), wstr('text', 64))
    s(289, 'GuildShort', u16('guild'), blob('guild_id', 16), wstr('name', 32), wstr('tag', 6), u8('status'),
      *CAPE, u8('value_s'), u32('value_t'), u8('flags'))
    s(290, 'GuildFull', u16('guild'), blob('guild_id', 16), wstr('name', 32), wstr('tag', 6), u8('status'),
      u8('value_r'), *CAPE, u8('value_s'), u32('value_t'), u32('value_q'), u32('value_p'), u32('value_n'),
      u8('flags'))
    s(291, 'GuildValuesST', u16('guild'), u8('value_s'), u32('value_t'))
    s(292, 'GuildInviteAdd', blob('guild_id', 16), wstr('guild_name', 32), wstr('tag', 6), wstr('name', 20),
      u32('value_e'), u32('value_f'), u8('kind'))
    s(293, 'GuildInviteRemove', blob('guild_id', 16), u8('kind'))
    s(294, 'GuildValueN', u16('guild'), u32('value'))
    s(295, 'GuildStatus', u16('guild'), u8('status'))
    s(296, 'GuildMemberAdd', wstr('name', 20), wstr('second_name', 20), wstr('third_name', 20), wstr('text', 64),
      u32('unused'), u32('value_v'), u32('value_w'), u32('value_x'), u8('rank'))
    s(297, 'GuildMemberRemove', wstr('name', 20))
    s(298, 'GuildUpdateSecondName', wstr('second_name', 20))
    s(299, 'GuildUpdateApply', wstr('name', 20))
    s(300, 'GuildUpdateText', u32('unused'), wstr('text', 64))
    s(301, 'GuildUpdateValues', u32('value_v'), u32('value_x'))
    s(302, 'GuildUpdateRank', u8('rank'))
    s(303, 'GuildHall', u16('map'))
    s(304, 'GuildAnnouncement', wstr('text', 256), wstr('author', 20))
    s(305, 'GuildValueP', u16('guild'), u32('value'))
    s(306, 'GuildRemoved')
    s(307, 'GuildResult', u32('transaction'), u8('result'))
    s(308, 'GuildServerWord', u32('value'))
    s(309, 'GuildSignal309')
    c(183, 'GuildRequest183', u32('transaction'), wstr('name', 20))
    c(184, 'GuildRequest184', u32('transaction'), wstr('name', 20))
    c(185, 'GuildRequest185', u32('transaction'), wstr('guild_name', 32), u8('kind'))
    c(186, 'GuildInviteAnswer186', u32('transaction'), blob('guild_id', 16), u8('kind'))
    c(187, 'GuildInviteAnswer187', u32('transaction'), blob('guild_id', 16), u8('kind'))
    c(188, 'GuildRequest188', u32('transaction'), wstr('name', 20))
    c(189, 'GuildRequest189', u32('transaction'), u16('value'))
    c(190, 'GuildRequest190', u32('transaction'), wstr('name', 20))
    c(191, 'GuildRequest191', u32('transaction'))
    c(192, 'GuildRequest192', u32('transaction'))
    c(193, 'GuildRequest193', u32('transaction'), wstr('name', 20))
    c(194, 'GuildSetAnnouncement', u32('transaction'), wstr('text', 256))
    c(195, 'GuildRequest195', u32('transaction'), u8('kind'), wstr('guild_name', 32))
