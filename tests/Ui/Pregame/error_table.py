"""The error texts written down a second time, from the tables alone, and the
cases the interface's texts are checked against: one line per case,
"kind code sub flags region minutes reason home addr0 addr1 login|number|words",
addresses as "a.b.c.d:port" or "-", words in hex as the coded-string codec
writes them."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "Text"))
from coded_codec import encode  # noqa: E402

NAME = "Ab"

GENERAL = {c: 1262 for c in (3, 4, 10, 13, 15, 16, 19, 20, 24, 40, 42, 46, 48, 50, 56, 57, 72, 109, 127, 241)}
GENERAL.update({
    5: 1258, 6: 1255, 7: 1257, 9: 1283, 11: 1265, 12: 1256, 17: 1279, 26: 1264, 34: 1302, 35: 1282,
    41: 1266, 43: 1267, 44: 1268, 45: 1271, 47: 1281, 49: 1263, 58: 1253, 93: 1284, 94: 1299,
    95: 1300, 102: 1244, 103: 1243, 104: 1246, 105: 1247, 107: 1254, 116: 1288, 119: 1250,
    120: 1248, 121: 1249, 122: 1251, 125: 1297, 126: 1298, 133: 1245, 140: 1306, 141: 1305,
    164: 1259, 165: 1260, 180: 61773, 181: 41983, 186: 47358, 207: 59815, 223: 81475,
})
NESTED = {128: (81872, 81862), 167: (31413, 31412)}

SUB_RANGES = """1001-1008 39379-39386; 1009-1021 39388-39400; 1022 38529; 1023-1032 39401-39410;
1036-1049 39411-39424; 1051-1071 39425-39445; 1072 40463; 1073-1078 39446-39451; 1079-1080 38534-38535;
1081-1082 39452-39453; 1083-1087 39372-39376; 1088-1089 39454-39455; 1090 39377; 1091-1092 39456-39457;
1093 39378; 1094-1110 39458-39474; 1111 39387; 1112-1125 39475-39488; 1126 40833; 1129 78168;
1131 38529; 1132 77601; 1133 77643; 1175 58887; 1187 68153; 1188 77602; 1189 81086;
1190-1203 81326-81339; 1204 81088; 1205-1238 81340-81373; 1239-1240 81089-81090; 1241-1252 81374-81385;
1253 81091; 1254-1255 81386-81387; 1256-1257 81092-81093; 1258-1288 81388-81418; 1289 81094;
1290-1296 81419-81425; 1297 81095; 1298-1322 81426-81450; 1323 81096; 1324-1338 81451-81465;
1339 81087; 1340-1346 81466-81472"""


def sub_table():
    out = {}
    for part in SUB_RANGES.replace("\n", " ").split(";"):
        src, dst = part.split()
        a, b = (src.split("-") + [src])[:2]
        c, d = (dst.split("-") + [dst])[:2]
        a, b, c, d = int(a), int(b), int(c), int(d)
        assert b - a == d - c
        for k in range(b - a + 1):
            out[a + k] = c + k
    return out


SUB = sub_table()
PERMANENT = {4: 1315, 5: 1309, 6: 1308, 7: 1307, 16: 1311, 17: 1312, 18: 1313, 19: 1314, 20: 81870,
             26: 81875, 27: 81874, 29: 88053, 30: 88053}
TEMPORARY = {1: 1319, 2: 1321, 4: 1322, 5: 1318, 6: 1317, 7: 1316, 10: 1320, 12: 1324, 13: 1325,
             14: 1326, 15: 1327, 16: 1328, 17: 1329, 18: 1330, 19: 1331, 21: 1333, 22: 1334, 28: 85985,
             29: 88053, 30: 88053}
REGION_NAMES = {0: 2576, 1: 2580, 2: 2578, 3: 2581, 4: 2579, 5: 2577, 6: 2577, -2: 2575}


def seg(tid, *args):
    return [("seg", tid, None, list(args))]


def units(s):
    return [ord(c) for c in s]


def general(code):
    if code in NESTED:
        a, b = NESTED[code]
        return seg(a, ("C", 10, seg(b)))
    return seg(GENERAL.get(code, 1272))


def named(tid):
    return seg(tid, ("S", 7, units(NAME)))


def address(a):
    return seg(8, ("S", 7, units(a)))


def region_text(region, addr):
    r = seg(REGION_NAMES.get(region, 100267))
    if addr == "-":
        return seg(1295, ("C", 10, r), ("C", 11, seg(17)))
    return seg(1296, ("C", 10, r), ("C", 11, address(addr)), ("C", 12, seg(17)))


def suspension(minutes, reason):
    if minutes == 0:
        return seg(1271)
    h = max(1, -(-minutes // 60))
    if h > 8759:
        return seg(PERMANENT.get(reason, 1310))
    if reason == 25:
        return seg(79423, ("C", 10, seg(81877)), ("N", 1, h))
    return seg(TEMPORARY.get(reason, 1323), ("N", 1, h))


def rename(code):
    return {25: named(1273), 29: named(1274), 31: named(1275)}.get(code)


def event_text(kind, code, sub, flags, region, minutes, reason, home, addrs, login):
    """(number, structure)"""
    number = code
    text = None
    given = None
    names = False
    if kind == 13:
        names, given = True, addrs[0]
        text = named(1270) if code == 22 else None
    elif kind == 14:
        names, given = True, addrs[0]
        if code == 8:
            return number, region_text(region, given)
        table = {18: seg(1280), 21: named(1277), 32: seg(1261), 128: seg(81872, ("C", 10, seg(81862))),
                 224: seg(81871), 225: seg(81873, ("C", 10, seg(81864))), 226: seg(82873), 227: seg(89055)}
        text = suspension(minutes, reason) if code == 45 else table.get(code)
    elif kind == 16:
        text = {22: named(1270), 70: seg(1252)}.get(code)
    elif kind == 18:
        text = {21: named(1277), 67: named(1278), 68: seg(1269)}.get(code)
    elif kind == 22:
        names, given = True, addrs[0]
    elif kind == 30:
        names, given = True, addrs[1]
    elif kind == 29:
        names, given = True, addrs[0]
        if code == 19:
            text = seg(1290 if flags else 1289)
        elif code == 33:
            text = seg(1291)
    elif kind == 35:
        names, given = True, addrs[0]
        if code == 8:
            return number, region_text(home, given)
    elif kind == 37:
        text = rename(code)
    elif kind == 203:
        text = {232: named(88054), 235: named(87738)}.get(code) or rename(code)
    elif kind in (55, 59, 60):
        if code == 173:
            text = seg(40825)
        elif code == 174:
            text = seg(41252)
        elif code in (175, 179):
            number = (code * 10000 + sub) % 2 ** 32
            if sub in SUB:
                text = seg(SUB[sub])
    if text is None:
        text = general(code)
    if not names:
        return number, text
    shown = [a for a in [given] if a != "-"]
    if number == 7 and login != "-" and login != given:
        shown.append(login)
    if len(shown) == 1:
        text = seg(1241, ("C", 10, text), ("C", 11, address(shown[0])))
    elif len(shown) == 2:
        text = seg(38864, ("C", 10, text), ("C", 11, address(shown[0])), ("C", 12, address(shown[1])))
    return number, text


KINDS = [13, 14, 16, 18, 22, 29, 30, 35, 37, 55, 59, 60, 203]
SPECIAL = sorted({8, 18, 19, 21, 22, 25, 29, 31, 32, 33, 45, 67, 68, 70, 128, 167, 173, 174, 175, 179,
                  224, 225, 226, 227, 232, 235})
A1, A2 = "10.1.2.3:6112", "192.168.7.9:80"


def cases():
    base = dict(sub=0, flags=0, region=0, minutes=0, reason=0, home=0, addrs=("-", "-"), login="-")
    # The general table through a kind without rows.
    for code in list(range(0, 260)) + [1000, 65535, 4294967295]:
        yield dict(base, kind=1, code=code)
    # Every kind with its own codes and a few general ones, with and
    # without addresses; code 7 also with the login connection's address.
    for kind in KINDS:
        for code in SPECIAL + [3, 5, 7, 241, 999]:
            for addrs in (("-", "-"), (A1, "-"), ("-", A2), (A1, A2)):
                for login in ("-", A1, A2) if code == 7 else ("-",):
                    yield dict(base, kind=kind, code=code, addrs=addrs, login=login, region=2, home=5,
                               flags=1 if code == 19 and addrs[0] == "-" else 0)
    # Sub-codes of the account service.
    for kind in (55, 59, 60):
        for code in (175, 179):
            subs = range(990, 1360) if kind == 55 else (1000, 1001, 1050, 1131, 1346, 1347)
            for sub in list(subs) + [0, 4294967295]:
                yield dict(base, kind=kind, code=code, sub=sub)
    # Suspensions.
    for minutes in (0, 1, 59, 60, 61, 525480, 525481, 525540, 525541, 600000, 4294967295):
        for reason in range(0, 32):
            yield dict(base, kind=14, code=45, minutes=minutes, reason=reason, addrs=(A1, "-"))
    # Regions, with and without an address.
    for region in (-3, -2, -1, 0, 1, 2, 3, 4, 5, 6, 7):
        for addr in ("-", A1):
            yield dict(base, kind=14, code=8, region=region, addrs=(addr, A2))
            yield dict(base, kind=35, code=8, home=region, addrs=(addr, A2))


def main():
    out = []
    for c in cases():
        number, text = event_text(c["kind"], c["code"], c["sub"], c["flags"], c["region"], c["minutes"],
                                  c["reason"], c["home"], c["addrs"], c["login"])
        fields = [c["kind"], c["code"], c["sub"], c["flags"], c["region"], c["minutes"], c["reason"],
                  c["home"], c["addrs"][0], c["addrs"][1], c["login"]]
        words = " ".join("%x" % w for w in encode(text)[:-1])
        out.append("%s|%u|%s" % (" ".join(str(f) for f in fields), number, words))
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
