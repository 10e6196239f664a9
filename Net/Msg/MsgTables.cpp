// Formats of the login-server channel and of the connection-level part of
// the game channel. Word 0 is the message id; the rest describe the fields.
#include "Base/rtl/Assert.h"
#include "Net/Msg/Msg.h"

namespace {

// f must be the array itself, since a pointer would lose the length. The count includes the id
// word: kAuthSend0 gives 2, and kAuthSend46, which has no fields, gives 1.
#define SEND(f) MsgSendDef{f, u32(sizeof(f) / sizeof(u32))}
// The handler stays null here because these tables are constants built before a handler is known;
// RegisterWith fills it in on a copy.
#define RECV(f) MsgRecvDef{f, u32(sizeof(f) / sizeof(u32)), nullptr}

// Client to server.
constexpr u32 kAuthSend0[] = {0, 0x404};
// Don't count on a common first field: messages 1, 15, 17 and 38 do not open with 0x404, and 46
// has no fields at all.
constexpr u32 kAuthSend1[] = {1, 0x2017, 0x2017};
constexpr u32 kAuthSend2[] = {2, 0x404, 0x1005};
constexpr u32 kAuthSend3[] = {3, 0x404, 0x4017, 0x1409, 0x1A17};
constexpr u32 kAuthSend4[] = {4, 0x404, 0x404, 0x1409, 0x4017, 0x1417, 0x1417};
constexpr u32 kAuthSend5[] = {5, 0x404, 0x404, 0x1409, 0x1409, 0x4017};
constexpr u32 kAuthSend6[] = {6, 0x404, 0x404};
constexpr u32 kAuthSend7[] = {7, 0x404, 0x1417};
constexpr u32 kAuthSend8[] = {8, 0x404, 0x1417};
constexpr u32 kAuthSend9[] = {9, 0x404, 0x1417, 0x400B, 0x6};
// In these tables each word ending in hex 0B or 2B is directly followed by 0x6, and no other field
// is 0x6, so move or remove the two together. The 0x6 still counts as a word: this format is 5
// words long.
constexpr u32 kAuthSend10[] = {10, 0x404, 0x1417};
constexpr u32 kAuthSend11[] = {11, 0x404, 0x404, 0x404, 0x404};
constexpr u32 kAuthSend12[] = {12, 0x404, 0x404, 0x1417};
constexpr u32 kAuthSend13[] = {13, 0x404};
constexpr u32 kAuthSend14[] = {14, 0x404};
constexpr u32 kAuthSend15[] = {15, 0x5C0B, 0x6, 0x1005};
constexpr u32 kAuthSend16[] = {16, 0x404};
constexpr u32 kAuthSend17[] = {17, 0x10017};
constexpr u32 kAuthSend18[] = {18, 0x404, 0x404, 0x1409, 0x4017, 0x6817, 0x1417, 0x1417};
constexpr u32 kAuthSend19[] = {19, 0x404, 0x404};
constexpr u32 kAuthSend20[] = {20, 0x404, 0x404, 0x4017, 0x4017, 0x10017};
constexpr u32 kAuthSend21[] = {21, 0x404};
constexpr u32 kAuthSend22[] = {22, 0x404};
constexpr u32 kAuthSend23[] = {23, 0x404};
constexpr u32 kAuthSend24[] = {24, 0x404, 0x4017};
constexpr u32 kAuthSend25[] = {25, 0x404, 0x404, 0x1409, 0x1409};
constexpr u32 kAuthSend26[] = {26, 0x404, 0x404, 0x1417, 0x1417};
constexpr u32 kAuthSend27[] = {27, 0x404, 0x1417, 0x1417};
// There is no id 28, so from here on an entry's position in kAuthSends is below its id; 30 and 47
// are skipped as well.
constexpr u32 kAuthSend29[] = {29, 0x404, 0x404};
constexpr u32 kAuthSend31[] = {31, 0x404, 0x404, 0x404, 0x404, 0x404, 0x404, 0x4017, 0x1017, 0x10017, 0x2017, 0x1C17, 0x1C17, 0x2017, 0x2017, 0x1C17, 0x417, 0x2017, 0x417, 0x1C17, 0xC17, 0x1417, 0x4017};
constexpr u32 kAuthSend32[] = {32, 0x404, 0x2000B, 0x6};
constexpr u32 kAuthSend33[] = {33, 0x404, 0x404};
constexpr u32 kAuthSend34[] = {34, 0x404};
constexpr u32 kAuthSend35[] = {35, 0x404};
constexpr u32 kAuthSend36[] = {36, 0x404, 0x4017, 0x1017};
constexpr u32 kAuthSend37[] = {37, 0x404, 0x404, 0x404, 0x404, 0x404, 0x1005};
constexpr u32 kAuthSend38[] = {38, 0x104};
constexpr u32 kAuthSend39[] = {39, 0x404};
constexpr u32 kAuthSend40[] = {40, 0x404, 0x1C17, 0x1C17, 0x2017, 0x2017, 0xC17, 0x1C17, 0x1C17};
constexpr u32 kAuthSend41[] = {41, 0x404, 0x404, 0x404, 0x404, 0x404, 0x404};
constexpr u32 kAuthSend42[] = {42, 0x404, 0x1417, 0x1417};
constexpr u32 kAuthSend43[] = {43, 0x404, 0x802B, 0x6, 0x802B, 0x6};
constexpr u32 kAuthSend44[] = {44, 0x404, 0x404, 0x404, 0x404, 0x404, 0x404, 0x2017, 0x4017, 0x4017, 0x1C17, 0x417, 0x417, 0xC17, 0x817, 0x2017, 0x1C17, 0x4017, 0x4017, 0xA17, 0x617, 0x802B, 0x6, 0x802B, 0x6};
constexpr u32 kAuthSend45[] = {45, 0x404};
constexpr u32 kAuthSend46[] = {46};
constexpr u32 kAuthSend48[] = {48, 0x404};
constexpr u32 kAuthSend49[] = {49, 0x404};
constexpr u32 kAuthSend50[] = {50, 0x404, 0xA17};
constexpr u32 kAuthSend51[] = {51, 0x404, 0x404, 0x404, 0x404, 0x1217};
constexpr u32 kAuthSend52[] = {52, 0x404, 0x404, 0x404};
constexpr u32 kAuthSend53[] = {53, 0x404};
// Close to message 44 but not the same: 0x10005 follows the six 0x404 words, and the 0x617 near
// the end is gone. Both come to 25 words, so a matching length does not prove that the right
// format was used.
constexpr u32 kAuthSend54[] = {54, 0x404, 0x404, 0x404, 0x404, 0x404, 0x404, 0x10005, 0x2017, 0x4017, 0x4017, 0x1C17, 0x417, 0x417, 0xC17, 0x817, 0x2017, 0x1C17, 0x4017, 0x4017, 0xA17, 0x802B, 0x6, 0x802B, 0x6};
constexpr u32 kAuthSend55[] = {55, 0x404, 0x1417, 0x1417};
constexpr u32 kAuthSend56[] = {56, 0x404, 0x1005, 0x1005, 0x1417, 0x1417};

// Server to client.
constexpr u32 kAuthRecv0[] = {0, 0x404};
constexpr u32 kAuthRecv1[] = {1, 0x404, 0x404, 0x404, 0x404};
constexpr u32 kAuthRecv2[] = {2, 0x404, 0x404};
constexpr u32 kAuthRecv3[] = {3, 0x404, 0x404};
constexpr u32 kAuthRecv4[] = {4, 0x404, 0x80017};
constexpr u32 kAuthRecv5[] = {5, 0x404, 0x1C17, 0x1C17, 0x2017, 0x2017, 0xC17, 0x1C17, 0x1C17};
constexpr u32 kAuthRecv7[] = {7, 0x404, 0x1005, 0x404, 0x1417, 0x400B, 0x6};
constexpr u32 kAuthRecv8[] = {8, 0x404, 0x404, 0x1805, 0x404};
constexpr u32 kAuthRecv9[] = {9, 0x404, 0x404, 0x404, 0x1805, 0x404};
constexpr u32 kAuthRecv10[] = {10, 0x404, 0x404, 0x1417};
constexpr u32 kAuthRecv11[] = {11, 0x404, 0x1417, 0x1417};
constexpr u32 kAuthRecv12[] = {12, 0x404, 0x1417, 0x10017};
constexpr u32 kAuthRecv13[] = {13, 0x404, 0x404, 0x10017, 0x10017};
constexpr u32 kAuthRecv14[] = {14, 0x404, 0x404, 0x200B, 0x6};
constexpr u32 kAuthRecv16[] = {16, 0x404, 0x404, 0x1005, 0x1417, 0x1417, 0x10017};
constexpr u32 kAuthRecv17[] = {17, 0x404, 0x404, 0x404, 0x805, 0x805, 0x1005, 0x1005, 0x404, 0xC80B, 0x6, 0x104, 0x404};
// Same fields as message 16, so only the id tells the two apart; 32 and 33 are another such pair.
constexpr u32 kAuthRecv18[] = {18, 0x404, 0x404, 0x1005, 0x1417, 0x1417, 0x10017};
constexpr u32 kAuthRecv19[] = {19, 0x404};
constexpr u32 kAuthRecv20[] = {20, 0x404, 0x404};
constexpr u32 kAuthRecv22[] = {22, 0x404, 0x4000B, 0x6};
constexpr u32 kAuthRecv23[] = {23, 0x10000B, 0x6};
constexpr u32 kAuthRecv24[] = {24, 0x404, 0x805, 0x805, 0xC80B, 0x6};
constexpr u32 kAuthRecv26[] = {26, 0x404, 0xB0C, 0x104, 0x104};
constexpr u32 kAuthRecv27[] = {27, 0x404, 0x404, 0x404, 0x404};
constexpr u32 kAuthRecv28[] = {28, 0x404, 0x404};
constexpr u32 kAuthRecv29[] = {29, 0x404, 0x404, 0x404};
constexpr u32 kAuthRecv30[] = {30, 0x404, 0x404, 0x404, 0x404, 0x404, 0x404, 0x404, 0x404, 0x404};
constexpr u32 kAuthRecv31[] = {31, 0x404, 0x102B, 0x6, 0x102B, 0x6};
constexpr u32 kAuthRecv32[] = {32, 0x404, 0x204, 0x104, 0x104, 0x1417};
constexpr u32 kAuthRecv33[] = {33, 0x404, 0x204, 0x104, 0x104, 0x1417};
constexpr u32 kAuthRecv34[] = {34, 0x404, 0xC05};
constexpr u32 kAuthRecv35[] = {35, 0x404, 0x404, 0x1005, 0x1005, 0x1005, 0x1017};
constexpr u32 kAuthRecv36[] = {36, 0x404, 0x404, 0x404, 0x417, 0x1417, 0x1017};
constexpr u32 kAuthRecv38[] = {38, 0x404, 0x404};

// 54 entries in rising id order with gaps, so the index is not the id: index 28 holds message 29.
// A format array left out of this list still compiles but is not registered.
const MsgSendDef kAuthSends[] = {
    SEND(kAuthSend0),
    SEND(kAuthSend1),
    SEND(kAuthSend2),
    SEND(kAuthSend3),
    SEND(kAuthSend4),
    SEND(kAuthSend5),
    SEND(kAuthSend6),
    SEND(kAuthSend7),
    SEND(kAuthSend8),
    SEND(kAuthSend9),
    SEND(kAuthSend10),
    SEND(kAuthSend11),
    SEND(kAuthSend12),
    SEND(kAuthSend13),
    SEND(kAuthSend14),
    SEND(kAuthSend15),
    SEND(kAuthSend16),
    SEND(kAuthSend17),
    SEND(kAuthSend18),
    SEND(kAuthSend19),
    SEND(kAuthSend20),
    SEND(kAuthSend21),
    SEND(kAuthSend22),
    SEND(kAuthSend23),
    SEND(kAuthSend24),
    SEND(kAuthSend25),
    SEND(kAuthSend26),
    SEND(kAuthSend27),
    SEND(kAuthSend29),
    SEND(kAuthSend31),
    SEND(kAuthSend32),
    SEND(kAuthSend33),
    SEND(kAuthSend34),
    SEND(kAuthSend35),
    SEND(kAuthSend36),
    SEND(kAuthSend37),
    SEND(kAuthSend38),
    SEND(kAuthSend39),
    SEND(kAuthSend40),
    SEND(kAuthSend41),
    SEND(kAuthSend42),
    SEND(kAuthSend43),
    SEND(kAuthSend44),
    SEND(kAuthSend45),
    SEND(kAuthSend46),
    SEND(kAuthSend48),
    SEND(kAuthSend49),
    SEND(kAuthSend50),
    SEND(kAuthSend51),
    SEND(kAuthSend52),
    SEND(kAuthSend53),
    SEND(kAuthSend54),
    SEND(kAuthSend55),
    SEND(kAuthSend56),
};
// 34 entries, each with a null handler. Ids 6, 15, 21, 25 and 37 are skipped, so index 6 holds
// message 7.
const MsgRecvDef kAuthRecvs[] = {
    RECV(kAuthRecv0),
    RECV(kAuthRecv1),
    RECV(kAuthRecv2),
    RECV(kAuthRecv3),
    RECV(kAuthRecv4),
    RECV(kAuthRecv5),
    RECV(kAuthRecv7),
    RECV(kAuthRecv8),
    RECV(kAuthRecv9),
    RECV(kAuthRecv10),
    RECV(kAuthRecv11),
    RECV(kAuthRecv12),
    RECV(kAuthRecv13),
    RECV(kAuthRecv14),
    RECV(kAuthRecv16),
    RECV(kAuthRecv17),
    RECV(kAuthRecv18),
    RECV(kAuthRecv19),
    RECV(kAuthRecv20),
    RECV(kAuthRecv22),
    RECV(kAuthRecv23),
    RECV(kAuthRecv24),
    RECV(kAuthRecv26),
    RECV(kAuthRecv27),
    RECV(kAuthRecv28),
    RECV(kAuthRecv29),
    RECV(kAuthRecv30),
    RECV(kAuthRecv31),
    RECV(kAuthRecv32),
    RECV(kAuthRecv33),
    RECV(kAuthRecv34),
    RECV(kAuthRecv35),
    RECV(kAuthRecv36),
    RECV(kAuthRecv38),
};

// Only connection-level messages of the game channel are listed, so the ids start at 8 for sends
// and 10 for receives.
constexpr u32 kGameSend8[] = {8};
constexpr u32 kGameSend10[] = {10, 0x404};
constexpr u32 kGameRecv10[] = {10, 0x404, 0x404};
constexpr u32 kGameRecv11[] = {11, 0x404};
constexpr u32 kGameRecv12[] = {12};
constexpr u32 kGameRecv13[] = {13, 0x404};
constexpr u32 kGameRecv14[] = {14, 0x404, 0x404, 0x10017, 0x10017};

const MsgSendDef kGameSends[] = {SEND(kGameSend8), SEND(kGameSend10)};
const MsgRecvDef kGameRecvs[] = {RECV(kGameRecv10), RECV(kGameRecv11), RECV(kGameRecv12),
                                 RECV(kGameRecv13), RECV(kGameRecv14)};

#undef SEND
#undef RECV

// Takes the table by reference so that its array type, and with it the length, survives; a pointer
// would compile too and give a wrong count. For kAuthSends the result is 54.
constexpr u32 Count(const auto& table) {
    return u32(sizeof(table) / sizeof(table[0]));
}

// Registers one channel's tables with a single handler for every receive format. N is deduced from
// the receive table, so that must be passed as an array, while the sends come as a pointer with
// their own count.
template <u32 N>
void RegisterWith(u32 key1, const MsgSendDef* sends, u32 sendCount, const MsgRecvDef (&recvs)[N],
                  MsgRecvHandler handler) {
    ASSERT(handler);
    // The shared receive table is const and has null handlers, so the entries are rebuilt here
    // with the handler set. This copy ends with the call; the format words it points to are static
    // and stay valid.
    MsgRecvDef defs[N];
    for (u32 i = 0; i < N; ++i)
        defs[i] = {recvs[i].format, recvs[i].words, handler};
    // The channel is registered under the pair key1 and 0, and the same pair has to be used to
    // unregister it.
    MsgChannelRegister(key1, 0, sends, sendCount, defs, N);
}

}  // namespace

// handler must not be null. It is set for all 34 login-server formats alike, so it has to serve
// every one of them.
void MsgAuthRegister(MsgRecvHandler handler) {
    RegisterWith(MSG_CHANNEL_AUTH, kAuthSends, Count(kAuthSends), kAuthRecvs, handler);
}

// Passes the same key pair that RegisterWith used; the two must change together.
void MsgAuthUnregister() {
    MsgChannelUnregister(MSG_CHANNEL_AUTH, 0);
}

void MsgGameConnRegister(MsgRecvHandler handler) {
    RegisterWith(MSG_CHANNEL_GAME, kGameSends, Count(kGameSends), kGameRecvs, handler);
}

// Returns pointers to the static tables and needs no registration first. The receive entries have
// null handlers even while the channel is registered, because RegisterWith changes only its copy.
MsgTable MsgAuthTable() {
    return {kAuthSends, Count(kAuthSends), kAuthRecvs, Count(kAuthRecvs)};
}

MsgTable MsgGameConnTable() {
    return {kGameSends, Count(kGameSends), kGameRecvs, Count(kGameRecvs)};
}
