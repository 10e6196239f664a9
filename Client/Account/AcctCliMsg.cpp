/*
 * Routes the account messages from the server to the functions that change the account state. A
 * message is described by a record struct, a format array that starts with the message number, and
 * an On function; kRecvs binds the three together. AcctCliMsgRegister hands that table over, after
 * which a received record reaches its On function, which passes the fields on and limits word
 * counts where there are any. Nothing is stored here.
 */
#include <iterator>

#include "Base/rtl/Prop.h"
#include "Client/Account/AcctCliIntern.h"
#include "Client/CliModule.h"
#include "Engine/Frame/Fr.h"

using namespace climsg;

namespace {

// Each limit sizes both a record's array and the matching format, so changing it here keeps the
// two in step.
constexpr u32 kSet1Words = 8;
constexpr u32 kSkillWords = 128;
constexpr u32 kUpgradeWords = 64;
constexpr u32 kTextUnits = 122;

// Serves messages 17, 18 and 19, whose formats each carry one field. Record members are u32 even
// where the format says kU8 or kU16.
struct RecId {
    u32 id, a;
};
struct RecFeature {
    u32 id, feature, total, used;
};
struct RecText {
    u32 id;
    char16_t text[kTextUnits];
};
struct RecSet1 {
    u32 id, a, v1, v2, v3, quiet;
};
template <u32 N>
struct RecWords {
    u32 id, count;
    u32 words[N];
};
struct RecUpgrade {
    u32 id, a, quiet, count;
    u32 words[kUpgradeWords];
};
// Kept apart from RecUpgrade because message 27 has no quiet field; sharing that record would put
// the count in the wrong member.
struct RecStage {
    u32 id, a, count;
    u32 words[kUpgradeWords];
};
struct RecSkill {
    u32 id, a, quiet;
};

// The decoder keeps counts within their formats; the records hold that
// many words.
template <u32 N>
u32 Bounded(u32 count) {
    // A count of 9 against the 8 words of kSet1Words gives 8, so a handler is never told of more
    // words than the record holds.
    return count < N ? count : N;
}

void OnFeature(const RecFeature& r) {
    AcctCliSetFeature(r.feature, r.total, r.used);
}
void OnSet1Clear(const RecId& r) {
    AcctCliSet1Clear(r.a);
}
void OnUpgradeClear(const RecId& r) {
    AcctCliUpgradeClear(r.a);
}
void OnSkillClear(const RecId& r) {
    AcctCliSkillClear(r.a);
}
void OnText(const RecText& r) {
    // The record is const, so the terminator goes into a copy. It overwrites the last unit,
    // leaving at most 121 characters. Listeners get a pointer into this local, which is gone once
    // the function returns, so text needed later must be copied.
    RecText copy = r;
    copy.text[kTextUnits - 1] = 0;
    FrMsgBroadcast(ACCTCLI_EVENT_TEXT, FrParam(copy.text), 0);
}
void OnSet1Set(const RecSet1& r) {
    AcctCliSet1Set(r.a, r.v1, r.v2, r.v3, r.quiet);
}
void OnSet1Replace(const RecWords<kSet1Words>& r) {
    AcctCliSet1Replace(Bounded<kSet1Words>(r.count), r.words);
}
void OnUpgradeSet(const RecUpgrade& r) {
    AcctCliUpgradeSet(r.a, r.quiet, Bounded<kUpgradeWords>(r.count), r.words);
}
void OnUpgradeStage(const RecStage& r) {
    AcctCliUpgradeStage(r.a, Bounded<kUpgradeWords>(r.count), r.words);
}
void OnSkillSet(const RecSkill& r) {
    AcctCliSkillSet(r.a, r.quiet);
}
void OnSkillReplace(const RecWords<kSkillWords>& r) {
    AcctCliSkillReplace(Bounded<kSkillWords>(r.count), r.words);
}

constexpr u32 kFeature[] = {16, kU16, kU16, kU16};
constexpr u32 kSet1Clear[] = {17, kU8};
constexpr u32 kUpgradeClear[] = {18, kU16};
constexpr u32 kSkillClear[] = {19, kU16};
constexpr u32 kText[] = {23, Str(kTextUnits)};
constexpr u32 kSet1Set[] = {24, kU8, kU8, kU32, kU32, kU8};
constexpr u32 kSet1Replace[] = {25, List32(kSet1Words), kData};
constexpr u32 kUpgradeSet[] = {26, kU16, kU8, Group(kUpgradeWords), kU32};
constexpr u32 kUpgradeStage[] = {27, kU16, Group(kUpgradeWords), kU32};
constexpr u32 kUpgradeCommit[] = {28};
constexpr u32 kSkillSet[] = {29, kU16, kU8};
constexpr u32 kSkillReplace[] = {30, List32(kSkillWords), kData};

struct RecBare {
    u32 id;
};
// Message 28 has no fields after its number, so the record goes unread.
void OnCommit(const RecBare&) {
    AcctCliUpgradeCommit();
}

const CliRecvDef kRecvs[] = {
    CliRecvEntry<RecFeature, OnFeature>(kFeature),
    CliRecvEntry<RecId, OnSet1Clear>(kSet1Clear),
    CliRecvEntry<RecId, OnUpgradeClear>(kUpgradeClear),
    CliRecvEntry<RecId, OnSkillClear>(kSkillClear),
    CliRecvEntry<RecText, OnText>(kText),
    CliRecvEntry<RecSet1, OnSet1Set>(kSet1Set),
    CliRecvEntry<RecWords<kSet1Words>, OnSet1Replace>(kSet1Replace),
    CliRecvEntry<RecUpgrade, OnUpgradeSet>(kUpgradeSet),
    CliRecvEntry<RecStage, OnUpgradeStage>(kUpgradeStage),
    CliRecvEntry<RecBare, OnCommit>(kUpgradeCommit),
    CliRecvEntry<RecSkill, OnSkillSet>(kSkillSet),
    CliRecvEntry<RecWords<kSkillWords>, OnSkillReplace>(kSkillReplace),
};
// Registration passes the header's constant rather than the array's size, so a row added or
// dropped alone stops the build. Messages 16-19 and 23-30 make 4 + 8 = 12.
static_assert(std::size(kRecvs) == ACCTCLI_MSG_RECV_COUNT);

}  // namespace

void AcctCliMsgRegister() {
    CliMsgRegister(CLI_SET_ACCOUNT, nullptr, 0, kRecvs, ACCTCLI_MSG_RECV_COUNT);
}

// The table has no end marker; a caller walks it with ACCTCLI_MSG_RECV_COUNT. It is static, so the
// pointer stays valid and must not be freed.
const CliRecvDef* AcctCliMsgRecvTable() {
    return kRecvs;
}
