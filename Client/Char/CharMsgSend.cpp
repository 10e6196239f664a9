// Client-to-server messages of the character set: their formats and the
// senders. Each sender lists its fields in format order as argument slots
// (values; strings and arrays by address, an array after its count) and the
// channel serialises them.
#include <bit>
#include <iterator>
#include <type_traits>

#include "Base/rtl/Assert.h"
#include "Client/Char/CharMsg.h"
#include "Client/Char/CharMsgFields.h"
#include "Client/Char/CharSend.h"
#include "Net/Login/Gc.h"

using namespace charmsg;

namespace {

// Attributes
constexpr u32 kAttribLower[] = {13, kAgent, kU32, kU32};
// Word 0 of a format is the message number; the words after it give the field types. Send never
// compares its arguments with these words, so a wrong order or number of values in a sender still
// compiles. A format and its sender have to change together.
constexpr u32 kAttribRaise[] = {15, kAgent, kU32, kU32};
// An array field takes two words, the element type with its bound and then kData, and two slots,
// the count and the address. Each of the two arrays here has its own count, which is why the
// sender passes the same count twice.
constexpr u32 kAttribSetRanks[] = {16, kAgent, U32s(16), kData, U32s(16), kData};
// Skills and skill bars
constexpr u32 kSkillBarSlot[] = {28, kAgent, kU32};
constexpr u32 kHeroSkillUse[] = {32, kAgent, kU32, kU32, kAgent};
constexpr u32 kHeroSkillCancel[] = {33, kAgent, kU32, kU32};
constexpr u32 kSkillMonitorRequest[] = {40, kAgent, kU32};
// The sender's argument order is the same as for kUseSkill: skill, copy, target, flag. Only the
// type of the first field differs, so the two formats can't be exchanged.
constexpr u32 kUseSkillType14[] = {43, kAgent, kU32, kAgent, kU8};  // the skill in an agent-id field
constexpr u32 kSkillPlacement[] = {64, kU32};
constexpr u32 kUseSkill[] = {74, kU32, kU32, kAgent, kU8};
constexpr u32 kSkillCaptureRequest[] = {93};
constexpr u32 kSkillCapture[] = {94, kU32};
constexpr u32 kSkillBarPlace[] = {95, kAgent, kU32, kU32, kU32};
// The bound of 8 is repeated as the clip limit in CharSendSkillBarAssign; change both together.
constexpr u32 kSkillBarAssign[] = {96, kAgent, U32s(8), kData};
constexpr u32 kSkillBarSwap[] = {97, kAgent, kU32, kU32, kU32, kU32};
constexpr u32 kSkillBarMove[] = {98, kAgent, kU32, kU32, kU32};
// Quests
constexpr u32 kQuestRequestLog[] = {18, kU32};
constexpr u32 kQuestRequestChallenge[] = {19, kU32};
// With no fields, the number is the whole message and Send builds a single slot.
constexpr u32 kQuestActiveNone[] = {20};
constexpr u32 kQuestActiveChoose[] = {22, kU32, kU8};
// Heroes, pets and mercenaries
constexpr u32 kHeroAiMode[] = {23, kAgent, kU32};
constexpr u32 kHeroTarget[] = {24, kAgent, kAgent};
constexpr u32 kHeroCommand[] = {25, kAgent};
// kVec2 is one word here but takes two slots, x and then y. This message therefore has four format
// words and five slots: number, agent, x, y, plane. A slot count can't be read off the word count.
constexpr u32 kHeroFlag[] = {30, kAgent, kVec2, kU32};
constexpr u32 kHeroFlagAll[] = {31, kVec2, kU32};
constexpr u32 kHeroAppearance[] = {89, kU16, kU32};
// Movement and positions
constexpr u32 kMoveDirection[] = {65, kVec2, kU32, kVec2, kU32};
constexpr u32 kMoveToPoint[] = {66, kVec2, kU32};
constexpr u32 kMovementState[] = {68, kU32, kU32};
constexpr u32 kReportPosition[] = {75, kVec2, kU32};
constexpr u32 kMapPositionRequest[] = {76, kVec2, kU32};
// Items and weapons
constexpr u32 kWeaponSet[] = {41, kAgent, kU32, kU32};
constexpr u32 kItemRequestView[] = {48, kU32, kU8};
constexpr u32 kDropBundle[] = {50};
constexpr u32 kUseItem[] = {52, kU32};
constexpr u32 kUseItemOn[] = {53, kAgent, kU32};
constexpr u32 kWeaponSetChoose[] = {54, kU8};
constexpr u32 kCoreAction67[] = {67, kAgent, kU8};
constexpr u32 kItemRequest[] = {83, kU8, kU16, kU8};
constexpr u32 kItemRequestOn[] = {84, kAgent, kU8, kU16, kU8};
constexpr u32 kItemRequestViewOn[] = {86, kAgent, kU32};
// Effects
constexpr u32 kEffectRequestAgent[] = {37, kAgent, kU32};
constexpr u32 kSkillRequestAgent[] = {38, kAgent, kU32};
constexpr u32 kEffectRequest[] = {45, kU32};
// Game view, core actions and announcements
constexpr u32 kViewRequestFlag[] = {36, kU8};
constexpr u32 kAnnounce[] = {39, kU8, kAgent};
constexpr u32 kCoreAction42[] = {42, kAgent, kU8};
constexpr u32 kViewRequestAlive[] = {44};
constexpr u32 kViewRequestValue[] = {51, kU32};
constexpr u32 kCoreActionStop[] = {55, kAgent};
constexpr u32 kCoreAction61[] = {61, kAgent, kU8};
constexpr u32 kViewRequestAgent[] = {70, kAgent};
constexpr u32 kViewRequestValue72[] = {72, kU32};
constexpr u32 kViewRequestAgent77[] = {77, kAgent};
constexpr u32 kCoreAction85[] = {85, kAgent, kU8};
// NPC, guild and merchant services
constexpr u32 kGuildService[] = {56, kU32, kU8, U32s(4), kData};
constexpr u32 kGuildFaction[] = {57, kU32, kU8, kU32};
// Both texts are passed as one address each, with no count slot, so the sender has to supply
// terminated text.
constexpr u32 kGuildRegister[] = {58, kU32, kName, kCode6};
// The seven fields after the first value take design[0] to design[6] in order. design[5] is the
// one that lands in the 16-bit field; the others go into 8-bit fields.
constexpr u32 kGuildTabard[] = {60, kU32, kU8, kU8, kU8, kU8, kU8, kU16, kU8};
constexpr u32 kNpcServiceChoice[] = {63, kU32};
constexpr u32 kTrade[] = {78, kU8, kU32, U32s(16), kData, kU32, U32s(16), kData};
constexpr u32 kTraderRequest[] = {79, kU8};
constexpr u32 kTraderQuote[] = {80, kU8, kU8, kU32, U32s(16), kData, kU32, U32s(16), kData};
// This is kTrade with a byte array added after each item array. Each byte array carries its own
// count slot, so each side's count is passed twice.
constexpr u32 kTradeFlagged[] = {81, kU8, kU32, U32s(16), kData, U8s(16), kData,
                                 kU32, U32s(16), kData, U8s(16), kData};
constexpr u32 kAccountNameRequest[] = {82, kU8, kFragment};
constexpr u32 kNpcRequest[] = {87, kU32};
// Other requests
constexpr u32 kHeroRequestParty[] = {34, kU16};
constexpr u32 kHeroRequest[] = {35, kU16};
// Each array element is one point, with both coordinates packed into a single word by
// CharSendCompassDraw.
constexpr u32 kCompassDraw[] = {47, kU32, U32s(16), kData};
constexpr u32 kDeckRequest[] = {69, kAgent, kU8};
constexpr u32 kPanelRequest[] = {71, kU8};
constexpr u32 kCharPreferences[] = {73, U8s(256), kData};
constexpr u32 kHairStyle[] = {88, kU32};
constexpr u32 kInventoryRequest[] = {90, kU32, kU32};
constexpr u32 kTitleChoose[] = {91, kU32};
constexpr u32 kTitleRequest[] = {92};
constexpr u32 kCharCreateRequest[] = {99, kU8, kU8};
constexpr u32 kVote[] = {101, kName, kU8};
// Registered; nothing sends them.
constexpr u32 kUnsent27[] = {27, kU32};
// Formats without a sender still need their table entries: they are included in the count checked
// against CHAR_MSG_SEND_COUNT, and dropping one would shift every later entry.
constexpr u32 kUnsent46[] = {46, kU32};
constexpr u32 kUnsent59[] = {59, kU32, U32s(4), kData};
constexpr u32 kUnsent62[] = {62, kU32, U32s(4), kData};
constexpr u32 kUnsent100[] = {100, kName};

// Needs the name of the array itself, so that the address and the word count in an entry come from
// the same format.
#define SEND(format) MsgSendDef{format, Words(format)}

// Entries stand in ascending message number, but the index is not the number: the first entry is
// message 13, and numbers such as 14, 17 and 21 have no entry. To find a message, compare word 0
// of its format. Put a new format at its place in the number order.
const MsgSendDef kSendTable[] = {
    SEND(kAttribLower),        SEND(kAttribRaise),        SEND(kAttribSetRanks),   SEND(kQuestRequestLog),
    SEND(kQuestRequestChallenge), SEND(kQuestActiveNone), SEND(kQuestActiveChoose), SEND(kHeroAiMode),
    SEND(kHeroTarget),         SEND(kHeroCommand),        SEND(kUnsent27),         SEND(kSkillBarSlot),
    SEND(kHeroFlag),           SEND(kHeroFlagAll),        SEND(kHeroSkillUse),     SEND(kHeroSkillCancel),
    SEND(kHeroRequestParty),   SEND(kHeroRequest),        SEND(kViewRequestFlag),  SEND(kEffectRequestAgent),
    SEND(kSkillRequestAgent),  SEND(kAnnounce),           SEND(kSkillMonitorRequest), SEND(kWeaponSet),
    SEND(kCoreAction42),       SEND(kUseSkillType14),     SEND(kViewRequestAlive), SEND(kEffectRequest),
    SEND(kUnsent46),           SEND(kCompassDraw),        SEND(kItemRequestView),  SEND(kDropBundle),
    SEND(kViewRequestValue),   SEND(kUseItem),            SEND(kUseItemOn),        SEND(kWeaponSetChoose),
    SEND(kCoreActionStop),     SEND(kGuildService),       SEND(kGuildFaction),     SEND(kGuildRegister),
    SEND(kUnsent59),           SEND(kGuildTabard),        SEND(kCoreAction61),     SEND(kUnsent62),
    SEND(kNpcServiceChoice),   SEND(kSkillPlacement),     SEND(kMoveDirection),    SEND(kMoveToPoint),
    SEND(kCoreAction67),       SEND(kMovementState),      SEND(kDeckRequest),      SEND(kViewRequestAgent),
    SEND(kPanelRequest),       SEND(kViewRequestValue72), SEND(kCharPreferences),  SEND(kUseSkill),
    SEND(kReportPosition),     SEND(kMapPositionRequest), SEND(kViewRequestAgent77), SEND(kTrade),
    SEND(kTraderRequest),      SEND(kTraderQuote),        SEND(kTradeFlagged),     SEND(kAccountNameRequest),
    SEND(kItemRequest),        SEND(kItemRequestOn),      SEND(kCoreAction85),     SEND(kItemRequestViewOn),
    SEND(kNpcRequest),         SEND(kHairStyle),          SEND(kHeroAppearance),   SEND(kInventoryRequest),
    SEND(kTitleChoose),        SEND(kTitleRequest),       SEND(kSkillCaptureRequest), SEND(kSkillCapture),
    SEND(kSkillBarPlace),      SEND(kSkillBarAssign),     SEND(kSkillBarSwap),     SEND(kSkillBarMove),
    SEND(kCharCreateRequest),  SEND(kUnsent100),          SEND(kVote),
};

#undef SEND

// Catches a format added or dropped without updating the shared count. It checks only how many
// entries there are, so a duplicate or misplaced entry that keeps the total gets through.
static_assert(std::size(kSendTable) == CHAR_MSG_SEND_COUNT);

// Null means that messages go to the game connection; otherwise the sink receives them instead.
CharSendSink s_sink = nullptr;

// One argument slot: a value, a float's bits or an address.
template <class T>
MsgArg Slot(T v) {
    // The type picks the conversion at compile time. Arrays reach this point as pointers, because
    // Send takes its arguments by value. A float keeps its bit pattern: 1.0f becomes 0x3F800000,
    // while a plain conversion to u32 would give 1 and lose fractions. Everything else goes
    // through u32, also for 8-bit and 16-bit fields; their width is stated only in the format.
    if constexpr (std::is_pointer_v<T>)
        return reinterpret_cast<MsgArg>(v);
    else if constexpr (std::is_same_v<T, float>)
        return std::bit_cast<u32>(v);
    else
        return MsgArg(u32(v));
}

// The format word that names the message, then its fields' slots.
template <class... A>
void Send(const u32* format, A... values) {
    // The slots live on the stack, and some of the addresses in them point to local buffers of the
    // senders. Whoever receives the slots must read or copy the arrays and texts before returning.
    // Only the number from the format is passed, not the format's address.
    const MsgArg slots[] = {format[0], Slot(values)...};
    // The sink replaces the connection rather than listening beside it, so GcGameConn isn't even
    // called while one is set. Without a sink the connection is passed on as it is;
    // CharSendCanSend is the test for callers to make first.
    if (s_sink)
        s_sink(slots, u32(std::size(slots)));
    else
        MsgConnSendArgs(GcGameConn(), slots, u32(std::size(slots)));
}

// x, y and plane of a position.
template <class... A>
void SendAt(const u32* format, const AgentPos* p, A... rest) {
    // The position is dereferenced on the next line, so null is not accepted.
    ASSERT(p);
    // The order fits a kVec2 followed by a kU32. It works only for formats that begin with the
    // position; further values follow the plane.
    Send(format, p->x, p->y, p->plane, rest...);
}

// Copies at most n - 1 characters, always terminated.
template <u32 N>
void Cut(char16_t (&out)[N], const char16_t* text) {
    // Null is not accepted; an empty text is fine and gives just the terminator.
    ASSERT(text);
    u32 i = 0;
    // N comes from the size of the buffer. With N = 6 the index runs from 0 to 4, so at most five
    // characters are copied and i ends at 5 at the latest, leaving room for the terminator. The
    // test of text[i] stops the read at the end of a shorter text.
    for (; i + 1 < N && text[i]; ++i)
        out[i] = text[i];
    out[i] = 0;
}

// Equals the array bounds in the trade and quote formats and sizes the flag buffers in
// CharSendTrade. These have to change together.
constexpr u32 kTradeMax = 16;

}  // namespace

// The pointer carries no length; the table has CHAR_MSG_SEND_COUNT entries. It is static and
// constant, so it stays valid and needs no release.
const MsgSendDef* CharMsgSendTable() {
    return kSendTable;
}

void CharSendAttribLower(u32 agent, u32 changeId, u32 attribute) {
    Send(kAttribLower, agent, changeId, attribute);
}
void CharSendAttribRaise(u32 agent, u32 changeId, u32 attribute) {
    Send(kAttribRaise, agent, changeId, attribute);
}
void CharSendAttribSetRanks(u32 agent, u32 count, const u32* attributes, const u32* ranks) {
    // A longer list is cut without notice: with count 20, the first 16 attributes and their ranks
    // are sent. The same n goes with both arrays, so the pairs stay matched by index.
    const u32 n = count < 16 ? count : 16;
    Send(kAttribSetRanks, agent, n, attributes, n, ranks);
}

void CharSendSkillBarSlot(u32 agent, u32 slot) { Send(kSkillBarSlot, agent, slot); }
void CharSendHeroSkillUse(u32 agent, u32 skill, u32 copy, u32 target) {
    Send(kHeroSkillUse, agent, skill, copy, target);
}
void CharSendHeroSkillCancel(u32 agent, u32 skill, u32 copy) { Send(kHeroSkillCancel, agent, skill, copy); }
void CharSendSkillMonitorRequest(u32 agent, u32 skill) { Send(kSkillMonitorRequest, agent, skill); }
void CharSendUseSkillType14(u32 skill, u32 copy, u32 target, u32 flag) {
    Send(kUseSkillType14, skill, copy, target, flag);
}
void CharSendSkillPlacement(u32 slot) { Send(kSkillPlacement, slot); }
void CharSendUseSkill(u32 skill, u32 copy, u32 target, u32 flag) { Send(kUseSkill, skill, copy, target, flag); }
void CharSendSkillCaptureRequest() { Send(kSkillCaptureRequest); }
void CharSendSkillCapture(u32 skill) { Send(kSkillCapture, skill); }
void CharSendSkillBarPlace(u32 agent, u32 slot, u32 skill, u32 copy) {
    Send(kSkillBarPlace, agent, slot, skill, copy);
}
void CharSendSkillBarAssign(u32 agent, u32 count, const u32* skills) {
    // Clips to the format's bound instead of asserting, so a count of 10 sends the first eight
    // skills.
    Send(kSkillBarAssign, agent, count < 8 ? count : 8, skills);
}
void CharSendSkillBarSwap(u32 agent, u32 skill1, u32 copy1, u32 skill2, u32 copy2) {
    Send(kSkillBarSwap, agent, skill1, copy1, skill2, copy2);
}
void CharSendSkillBarMove(u32 agent, u32 skill, u32 copy, u32 slot) {
    Send(kSkillBarMove, agent, skill, copy, slot);
}

void CharSendQuestRequestLog(u32 quest) { Send(kQuestRequestLog, quest); }
void CharSendQuestRequestChallenge(u32 quest) { Send(kQuestRequestChallenge, quest); }
void CharSendQuestActiveNone() { Send(kQuestActiveNone); }
void CharSendQuestActiveChoose(u32 quest, u32 noMarker) { Send(kQuestActiveChoose, quest, noMarker); }

void CharSendHeroAiMode(u32 agent, u32 aiMode) { Send(kHeroAiMode, agent, aiMode); }
void CharSendHeroTarget(u32 agent, u32 target) { Send(kHeroTarget, agent, target); }
void CharSendHeroCommand(u32 agent) { Send(kHeroCommand, agent); }
void CharSendHeroFlag(u32 agent, const AgentPos* position) {
    ASSERT(position);
    // Spelled out rather than sent through SendAt, because the agent comes before the position in
    // this format.
    Send(kHeroFlag, agent, position->x, position->y, position->plane);
}
void CharSendHeroFlagAll(const AgentPos* position) { SendAt(kHeroFlagAll, position); }
void CharSendHeroAppearance(u32 hero, u32 appearance) { Send(kHeroAppearance, hero, appearance); }

void CharSendMoveDirection(const AgentPos* position, Vec2 direction, u32 directionCode) {
    // The direction is split into its two floats, since Slot takes single values and not a Vec2.
    SendAt(kMoveDirection, position, direction.x, direction.y, directionCode);
}
void CharSendMoveToPoint(const AgentPos* position) { SendAt(kMoveToPoint, position); }
void CharSendMovementState(u32 value1, u32 value2) { Send(kMovementState, value1, value2); }
void CharSendReportPosition(const AgentPos* position) { SendAt(kReportPosition, position); }
void CharSendMapPositionRequest(const AgentPos* position) { SendAt(kMapPositionRequest, position); }

void CharSendWeaponSet(u32 agent, u32 item1, u32 item2) { Send(kWeaponSet, agent, item1, item2); }
void CharSendItemRequestView(u32 item, u32 flag) { Send(kItemRequestView, item, flag); }
void CharSendDropBundle() { Send(kDropBundle); }
void CharSendUseItem(u32 item) { Send(kUseItem, item); }
void CharSendUseItemOn(u32 agent, u32 item) { Send(kUseItemOn, agent, item); }
void CharSendWeaponSetChoose(u32 weaponSet) { Send(kWeaponSetChoose, weaponSet); }
void CharSendCoreAction67(u32 agent, u32 flag) { Send(kCoreAction67, agent, flag); }
void CharSendItemRequest(u32 value1, u32 value2, u32 value3) { Send(kItemRequest, value1, value2, value3); }
void CharSendItemRequestOn(u32 agent, u32 value1, u32 value2, u32 value3) {
    Send(kItemRequestOn, agent, value1, value2, value3);
}
void CharSendItemRequestViewOn(u32 agent, u32 item) { Send(kItemRequestViewOn, agent, item); }

void CharSendEffectRequestAgent(u32 agent, u32 value) { Send(kEffectRequestAgent, agent, value); }
void CharSendSkillRequestAgent(u32 agent, u32 skill) { Send(kSkillRequestAgent, agent, skill); }
void CharSendEffectRequest(u32 value) { Send(kEffectRequest, value); }

void CharSendViewRequestFlag(u32 flag) { Send(kViewRequestFlag, flag); }
void CharSendAnnounce(u32 kind, u32 agent) { Send(kAnnounce, kind, agent); }
void CharSendCoreAction42(u32 agent, u32 flag) { Send(kCoreAction42, agent, flag); }
void CharSendViewRequestAlive() { Send(kViewRequestAlive); }
void CharSendViewRequestValue(u32 value) { Send(kViewRequestValue, value); }
void CharSendCoreActionStop(u32 agent) { Send(kCoreActionStop, agent); }
void CharSendCoreAction61(u32 agent, u32 flag) { Send(kCoreAction61, agent, flag); }
void CharSendViewRequestAgent(u32 agent) { Send(kViewRequestAgent, agent); }
void CharSendViewRequestValue72(u32 value) { Send(kViewRequestValue72, value); }
void CharSendViewRequestAgent77(u32 agent) { Send(kViewRequestAgent77, agent); }
void CharSendCoreAction85(u32 agent, u32 flag) { Send(kCoreAction85, agent, flag); }

void CharSendGuildService(u32 gold, u32 service, u32 count, const u32* services) {
    // Unlike the clipped lists above, a count over the bound is treated as a caller's mistake
    // here.
    ASSERT(count <= 4);
    Send(kGuildService, gold, service, count, services);
}
void CharSendGuildFaction(u32 value, u32 kind, u32 amount) { Send(kGuildFaction, value, kind, amount); }
void CharSendGuildRegister(u32 value, const char16_t* name, const char16_t* tag) {
    // The buffers set the limits: 31 characters of name and 5 of tag, each plus the terminator.
    // Longer texts are cut.
    char16_t n[32];
    char16_t t[6];
    Cut(n, name);
    Cut(t, tag);
    Send(kGuildRegister, value, n, t);
}
// The 7 in the parameter is not enforced by the language, as the array arrives as a pointer. The
// caller must supply seven readable entries.
void CharSendGuildTabard(u32 value, const u32 design[7]) {
    ASSERT(design);
    Send(kGuildTabard, value, design[0], design[1], design[2], design[3], design[4], design[5], design[6]);
}
void CharSendNpcServiceChoice(u32 code) { Send(kNpcServiceChoice, code); }

void CharSendTrade(u32 kind, u32 goldGiven, u32 countGiven, const u32* itemsGiven, const u32* flagsGiven,
                   u32 goldReceived, u32 countReceived, const u32* itemsReceived, const u32* flagsReceived) {
    // Has to come before the flag loops, which write one byte per item into buffers of kTradeMax
    // entries.
    ASSERT(countGiven <= kTradeMax && countReceived <= kTradeMax);
    // The shorter message is used only when neither side has flags. As soon as one side has them,
    // both sides need a flag array, because kTradeFlagged has no form with just one.
    if (!flagsGiven && !flagsReceived) {
        Send(kTrade, kind, goldGiven, countGiven, itemsGiven, goldReceived, countReceived, itemsReceived);
        return;
    }
    // The flags arrive as u32 but the format wants bytes, so they are narrowed into local arrays
    // that last for the duration of the send.
    u8 given[kTradeMax];
    u8 received[kTradeMax];
    // A side without flags gets 1 for each item. With flagsGiven {0, 1} and no flagsReceived for
    // three items, given becomes {0, 1} and received {1, 1, 1}. Entries beyond the count stay
    // unset and are not covered by the count that is sent.
    for (u32 i = 0; i < countGiven; ++i)
        given[i] = flagsGiven ? u8(flagsGiven[i]) : 1;
    for (u32 i = 0; i < countReceived; ++i)
        received[i] = flagsReceived ? u8(flagsReceived[i]) : 1;
    Send(kTradeFlagged, kind, goldGiven, countGiven, itemsGiven, countGiven, given, goldReceived, countReceived,
         itemsReceived, countReceived, received);
}
void CharSendTraderRequest(u32 kind) { Send(kTraderRequest, kind); }
void CharSendTraderQuote(u32 kind, u32 flag, u32 goldGiven, u32 countGiven, const u32* itemsGiven,
                         u32 goldReceived, u32 countReceived, const u32* itemsReceived) {
    ASSERT(countGiven <= kTradeMax && countReceived <= kTradeMax);
    // Any nonzero flag is sent as 1. Even 256, whose low byte is zero, therefore still counts as
    // set in the 8-bit field.
    Send(kTraderQuote, kind, flag ? 1u : 0u, goldGiven, countGiven, itemsGiven, goldReceived, countReceived,
         itemsReceived);
}
void CharSendAccountNameRequest(u32 kind, const char16_t* name) {
    // Room for 121 characters and the terminator; a longer name is cut.
    char16_t n[122];
    Cut(n, name);
    Send(kAccountNameRequest, kind, n);
}
void CharSendNpcRequest(u32 value) { Send(kNpcRequest, value); }

void CharSendHeroRequestParty(u32 hero) { Send(kHeroRequestParty, hero); }
void CharSendHeroRequest(u32 hero) { Send(kHeroRequest, hero); }
void CharSendCompassDraw(u32 value, u32 count, const ChCliPoint* points) {
    // Protects the 16-word buffer below. A null list is allowed only with count 0, where the loop
    // doesn't run and points is never read.
    ASSERT(count <= 16 && (points || count == 0));
    u32 words[16];
    // x goes into the low half and y into the high half: x = 5, y = 3 gives 0x00030005. The mask
    // keeps the upper bits of x, such as the sign bits of a negative value, out of y. The shift
    // pushes out the upper bits of y by itself.
    for (u32 i = 0; i < count; ++i)
        words[i] = (u32(points[i].x) & 0xFFFF) | (u32(points[i].y) << 16);
    Send(kCompassDraw, value, count, words);
}
void CharSendDeckRequest(u32 agent, u32 value) { Send(kDeckRequest, agent, value); }
void CharSendPanelRequest(u32 value) { Send(kPanelRequest, value); }
void CharSendCharPreferences(u32 count, const u8* bytes) {
    // The bound of the format's byte array. The bytes are passed by the caller's own address,
    // without a local copy.
    ASSERT(count <= 256);
    Send(kCharPreferences, count, bytes);
}
void CharSendHairStyle(u32 value) { Send(kHairStyle, value); }
void CharSendInventoryRequest(u32 value1, u32 value2) { Send(kInventoryRequest, value1, value2); }
void CharSendTitleChoose(u32 value) { Send(kTitleChoose, value); }
void CharSendTitleRequest() { Send(kTitleRequest); }
void CharSendCharCreateRequest(u32 value1, u32 value2) { Send(kCharCreateRequest, value1, value2); }
// The name comes first in this format, ahead of the value, and is cut to 31 characters.
void CharSendVote(const char16_t* name, u32 value) {
    char16_t n[32];
    Cut(n, name);
    Send(kVote, n, value);
}

// Takes effect from the next message on. Passing null returns to sending over the game connection.
void CharSendSetSink(CharSendSink sink) {
    s_sink = sink;
}

// True with a sink set even when there is no game connection, matching the choice made in Send.
// The senders don't call this themselves.
bool CharSendCanSend() {
    return s_sink || GcGameConn();
}
