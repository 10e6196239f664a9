// The skill trainer page.
#include "Ui/StoreVendorTemplates/Vendor/VnLearnSkill.h"

#include <cstring>

#include "Base/rtl/Array.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Client/Char/ChCliPlayer.h"
#include "Client/Char/ChCliProgress.h"
#include "Client/Char/ChCliQuery.h"
#include "Client/Char/ChCliRequest.h"
#include "Client/Char/ChCliSeam.h"
#include "Client/Char/ChCliSkill.h"
#include "Client/Char/ChCliText.h"
#include "Client/Item/ItCliApi.h"
#include "Client/Item/ItCliMsg.h"
#include "Client/Mission/MsCli.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Text/ConstTables.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/SkillsItems/Skills/GmSkList.h"
#include "Ui/SkillsItems/Skills/GmSkListCtl.h"
#include "Ui/StoreVendorTemplates/Vendor/VnMerchant.h"
#include "Ui/StoreVendorTemplates/Vendor/VnService.h"

namespace {

// Runs the trainer page: attaching builds the controls and lists the offered skills, a click on
// accept sends one request, and subscribed events bring the outcome back. The pending skill ties
// these together: Accept sets it, a gain of that same skill or a failure clears it, and Refresh
// withholds the button while it is set. On maps with variants the id in the list can differ from
// the id the server is asked for, so ids go through VnLearnShown on the way in and
// VnLearnRequested on the way out. Character and map state is read through a replaceable table of
// calls.
constexpr TextId kVnLearnAccept = 1039, kVnLearnCancel = 967, kVnLearnPoint = 2507, kVnLearnJoin = 9,
                 kVnLearnCost = 1047, kVnLearnTitleBoth = 58900, kVnLearnTitleOne = 58901, kVnLearnLiteral = 8;
constexpr u32 kVnLearnButtonStyle = 0x88000, kVnLearnCostColour = 0xFFF0F0F0u;
constexpr u32 kVnLearnVariantMap = 0x40000, kVnLearnVariantType = 4, kVnLearnIsVariant = 0x400000,
              kVnLearnKnownFlag = 0x10, kVnLearnNoLink = CONST_SKILL_COUNT, kVnLearnNone = 11;

// The initialisers are positional, so their order must follow the fields of VnLearnOps. The number
// of copies is reduced to 0 or 1 here, which is all the page asks.
const VnLearnOps kVnLearnReal = {
    ConstSkillGet,
    ChCliGetProgressValue,
    [](u32 skill) { return ChCliSkillAvailableCopies(skill) != 0 ? 1u : 0u; },
    MsCliGetMapFlags,
    MsCliGetMapType,
    [] { return u32(ChCliGetPlayerAgentId()); },
    ChCliGetPrimaryProfession,
    ChCliGetSecondaryProfession,
    ChCliRequest63,
};
// Not null at any time, since VnLearnSetOps puts the real table back for null. A table set from
// outside is kept by pointer, so it must live as long as it is in use.
const VnLearnOps* s_vnLearnOps = &kVnLearnReal;
const VnLearnOps& LearnOps() { return *s_vnLearnOps; }

// Copies the first word instead of reading through a typed pointer, so the record needs no
// particular type or alignment. A null record reads as 0, which VnLearnKnownId turns down as no
// skill.
u32 VnLearnWord(FrParam record) {
    u32 v = 0;
    if (record)
        std::memcpy(&v, reinterpret_cast<const void*>(record), sizeof v);
    return v;
}

// Ids from the server index the skill table: one beyond it, or 0 (no
// skill), is skipped.
bool VnLearnKnownId(u32 skill, const char* where) {
    // Accepts 1 to CONST_SKILL_COUNT - 1. This has to run before LearnOps().skill, which may be
    // asked for ids below the table's count only.
    if (skill != 0 && skill < CONST_SKILL_COUNT)
        return true;
    LogPrintfA(2, "VnLearnSkill: %s skill %u beyond the table skipped", where, skill);
    return false;
}

const TextWord* VnLearnMarkup(const char16_t* text) {
    // The literal carries the markup the text control decodes.
    return TextEncodeIdArgs(kVnLearnLiteral, {TextArgStr(TEXT_ARG_STR_FIRST, text)});
}

// A part of the cost, wrapped in the warning colour when it cannot be paid.
void VnLearnPart(TArray<TextWord>* buf, bool short_, const TextWord* part) {
    // Both tags hang on the same flag, so they come as a pair and the colour ends with this part
    // instead of running into the next one.
    if (short_)
        TextBufAppendCoded(buf, VnLearnMarkup(u"<c=@Warning>"));
    TextBufAppendCoded(buf, part);
    if (short_)
        TextBufAppendCoded(buf, VnLearnMarkup(u"</c>"));
}

// Between messages the page keeps just the variant mode and the pending skill; selection, points
// and gold are read afresh whenever they are needed.
class VnLearnSkill : public UiCtlBase {
public:
    // The variant mode is settled before the list is filled, because each row's id depends on it.
    // Subscribing comes last, after the rows, the cost and the title are in place.
    void OnAttach(FrParam w) override {
        VnServiceTakeOffer(w, VN_SERVICE_LEARN_SKILL);
        DialoguePairsEvent offer;
        // The attach parameter points at a word that holds the event's address, hence the two
        // steps. The copy is shallow: offer.pairs still points at the sender's array and is read
        // during this call only.
        std::memcpy(&offer, reinterpret_cast<const void*>(*reinterpret_cast<const FrParam*>(w)), sizeof offer);
        // Either sign is enough. It is read once, so that shown and requested ids are mapped in
        // the same way for the life of the page.
        m_variants = (LearnOps().mapFlags() & kVnLearnVariantMap) || LearnOps().mapType() == kVnLearnVariantType;
        const FrHandle f = Frame();
        if (!Build())
            return;
        FrFrameApplyForm(f, u"VnLearnSkill");
        // The frame is tested again before each pair, so filling stops once the page is gone. A
        // null array counts as an empty offer.
        for (u32 i = 0; offer.pairs && i < offer.count && FrFrameIsValid(f); ++i) {
            const u32 skill = offer.pairs[i].value;
            if (!VnLearnKnownId(skill, "offered"))
                continue;
            u32 state = offer.pairs[i].flag ? VN_LEARN_FLAGGED : 0;
            // The state comes out as 0, 3, 4 or 7: 4 for a flagged pair, plus 3 for a skill
            // already available. A skill whose record has the 0x10 flag is not marked as known
            // here, even when it is available.
            if (!(LearnOps().skill(skill)->flags & kVnLearnKnownFlag) && LearnOps().hasSkill(skill))
                state += VN_LEARN_KNOWN;
            // The tests above use the offered id and the list gets the shown one; OnSkillGained
            // maps in the same way to find the row again.
            Add(VnLearnShown(skill, m_variants), state);
        }
        if (!FrFrameIsValid(f))
            return;
        Refresh();
        Title();
        for (const u32 e : {CH_CLI_EVENT_PROFESSIONS, SKILL_EVENT_AVAILABLE_ADDED, PROGRESS_EVENT_COUNTER, VN_EVENT_FAILED,
                            u32(ITCLI_EVENT_GOLD)})
            if (FrFrameIsValid(f))
                FrFrameSubscribe(f, e);
    }

    void OnChildNotify(FrParam w) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(w);
        // Codes below the class range are dropped first, so the comparisons below see codes of the
        // controls themselves. A selection change calls Refresh for the sake of the accept button;
        // the price does not depend on the row.
        if (!n || n->code < FR_NOTIFY_CLASS_FIRST)
            return;
        if (n->senderId == VN_LEARN_ACCEPT && n->code == CTL_BTN_CLICKED)
            Accept();
        else if (n->senderId == VN_LEARN_CANCEL && n->code == CTL_BTN_CLICKED)
            VnServiceExit(Frame());
        else if (n->senderId == VN_LEARN_LIST && n->code == GM_SKLISTCTL_SELECTION)
            Refresh();
    }

    // The title is written at attach and not redone, so a change of the own character's
    // professions closes the page. The first word of the record is the agent, and other agents are
    // ignored.
    void OnProfessions(FrParam r) {
        if (VnLearnWord(r) == LearnOps().ownAgent())
            VnServiceExit(Frame());
    }
    void OnSkillGained(FrParam r) {
        const u32 skill = VnLearnWord(r);
        // Skill 3 is turned away before the range check, so it is ignored without a log entry.
        if (skill == 3 || !VnLearnKnownId(skill, "gained"))
            return;
        const u32 shown = VnLearnShown(skill, m_variants);
        const FrHandle list = Child(VN_LEARN_LIST);
        // Stays 0 when there is no list or the list does not fill it in. Then no row is touched,
        // so gaining a skill that is not listed adds none.
        u32 copies = 0;
        if (list)
            FrFrameSend(list, GM_SKLISTCTL_MSG_COPIES, shown, reinterpret_cast<FrParam>(&copies));
        if (copies && FrFrameIsValid(list)) {
            // The row is replaced, not edited: it goes under its shown id and comes back with
            // state 3, which also drops a flagged mark of 4.
            FrFrameSend(list, GM_SKLISTCTL_MSG_REMOVE, shown, 0);
            if (FrFrameIsValid(Frame()))
                Add(shown, VN_LEARN_KNOWN);
        }
        // The pending id is in the form that was requested, so it is compared with the gained id
        // and not with the shown one. A skill gained some other way updates the list but leaves
        // the request pending.
        if (!FrFrameIsValid(Frame()) || !m_pending || skill != m_pending)
            return;
        m_pending = 0;
        VnMerchantUse().sound(VN_LEARN_SOUND);
        Refresh();
    }
    void OnCounter(FrParam r) {
        // The counter's index itself, not a record.
        if (u32(r) == VN_LEARN_POINTS)
            Refresh();
    }
    void OnGold(FrParam) { Refresh(); }
    void OnFailed(FrParam r) {
        if (!VnServiceAnswerIsFor(r, VN_SERVICE_LEARN_SKILL))
            return;
        // Cleared before Refresh, which would otherwise keep the button hidden and bar another
        // try. The second word of the record is passed on to the error display.
        m_pending = 0;
        Refresh();
        if (FrFrameIsValid(Frame()))
            VnServiceShowError(Frame(), VN_LEARN_ERROR, VN_SERVICE_LEARN_SKILL, reinterpret_cast<const u32*>(r)[1]);
    }
    u32 OnGetPending(FrParam) { return m_pending; }

    static constexpr UiCtlMsgEntry<VnLearnSkill> kMessages[] = {
        UiCtlObserve(CH_CLI_EVENT_PROFESSIONS, &VnLearnSkill::OnProfessions),
        UiCtlObserve(SKILL_EVENT_AVAILABLE_ADDED, &VnLearnSkill::OnSkillGained),
        UiCtlObserve(PROGRESS_EVENT_COUNTER, &VnLearnSkill::OnCounter),
        UiCtlObserve(ITCLI_EVENT_GOLD, &VnLearnSkill::OnGold),
        UiCtlObserve(VN_EVENT_FAILED, &VnLearnSkill::OnFailed),
        UiCtlAnswer(VN_LEARN_GET_PENDING, &VnLearnSkill::OnGetPending),
    };

private:
    FrHandle Child(u32 id) const { return FrFrameGetChild(Frame(), id); }

    // Returns false as soon as the page's own frame is no longer valid, and OnAttach then stops. A
    // list or cost control that could not be created is passed over; later code looks children up
    // by id and does without those it does not find.
    bool Build() {
        const FrHandle f = Frame();
        FrFrameCreate(f, kVnLearnButtonStyle, VN_LEARN_ACCEPT, UiCtlBtnProc,
                      reinterpret_cast<FrParam>(TextEncodeId(kVnLearnAccept)), u"BtnAccept");
        if (!FrFrameIsValid(f))
            return false;
        FrFrameCreate(f, kVnLearnButtonStyle, VN_LEARN_CANCEL, UiCtlBtnProc,
                      reinterpret_cast<FrParam>(TextEncodeId(kVnLearnCancel)), u"BtnCancel");
        if (!FrFrameIsValid(f))
            return false;
        if (const FrHandle list = FrFrameCreate(f, 0, VN_LEARN_LIST, GmCtlSkListProc, 0, u"ListStock")) {
            FrFrameSend(list, GM_SKLISTCTL_MSG_FILTER, FrParam(i32(-3)), 0);
            if (FrFrameIsValid(list))
                FrFrameSend(list, GM_SKLISTCTL_MSG_AGENT, LearnOps().ownAgent(), 0);
            if (FrFrameIsValid(list))
                FrFrameSend(list, GM_SKLISTCTL_MSG_KIND, 3, 0);
        }
        if (!FrFrameIsValid(f))
            return false;
        if (const FrHandle cost = FrFrameCreate(f, 0, VN_LEARN_COST, CtlTextMlProc, 0, u"TxtCost")) {
            FrFrameSend(cost, CTLTEXTML_MSG_TEXT_COLOUR, kVnLearnCostColour, 0);
        }
        return FrFrameIsValid(f) != 0;
    }

    void Add(u32 skill, u32 state) {
        // The item is a local, so its address is good for the length of this send only.
        const GmSkListItem item{skill, state};
        if (const FrHandle list = Child(VN_LEARN_LIST))
            FrFrameSend(list, GM_SKLISTCTL_MSG_ADD, reinterpret_cast<FrParam>(&item), 0);
    }

    void Title() {
        const u32 own = LearnOps().ownAgent();
        const u32 primary = LearnOps().primary(own), secondary = LearnOps().secondary(own);
        // Ids 0 to 10 are looked up by name; 11, the value while unknown, and anything above it
        // take text 3 and do not reach ConstProfessionName.
        auto name = [](u32 p) { return p < kVnLearnNone ? TextEncodeId(ConstProfessionName(p)) : TextEncodeId(3); };
        const TextWord* title =
            secondary < kVnLearnNone && secondary != 0
                ? TextEncodeIdArgs(kVnLearnTitleBoth, {TextArgCoded(TEXT_ARG_CODED_FIRST, name(primary)),
                                                        TextArgCoded(TEXT_ARG_CODED_FIRST + 1, name(secondary))})
                : TextEncodeIdArgs(kVnLearnTitleOne, {TextArgCoded(TEXT_ARG_CODED_FIRST, name(primary))});
        if (const FrHandle list = Child(VN_LEARN_LIST))
            FrFrameSend(list, GM_SKLISTCTL_MSG_LABEL, reinterpret_cast<FrParam>(title), 0);
    }

    void Refresh() {
        // Starts zeroed, so a missing list or an empty selection leaves skill 0 and the button
        // stays hidden.
        GmSkListItem selected{};
        if (const FrHandle list = Child(VN_LEARN_LIST))
            FrFrameSend(list, GM_SKLISTCTL_MSG_SELECTED, reinterpret_cast<FrParam>(&selected), 0);
        const u32 points = LearnOps().progress(VN_LEARN_POINTS);
        const u32 price = VnLearnSkillPrice(LearnOps().progress(VN_LEARN_SPENT), points);
        const u32 gold = VnMerchantUse().gold();
        TArray<TextWord> buf;
        // The cost is one point and then the gold, each coloured on its own. With 0 points, 500
        // gold and a price of 1000 both parts are warnings; with 1 point and exactly 1000 gold
        // neither is.
        VnLearnPart(&buf, points < 1, TextEncodeIdArgs(kVnLearnPoint, {TextArgNum(1, 1)}));
        TextBufAppendId(&buf, kVnLearnJoin);
        VnLearnPart(&buf, gold < price, ItCliFormatMoney(price, true));
        const TextWord* text = TextEncodeIdArgs(kVnLearnCost, {TextArgCoded(TEXT_ARG_CODED_FIRST, buf.Ptr())});
        if (const FrHandle cost = Child(VN_LEARN_COST))
            FrFrameSend(cost, CTLTEXTML_MSG_SET_TEXT, reinterpret_cast<FrParam>(text), 0);
        if (!FrFrameIsValid(Frame()))
            return;
        // All five conditions must hold. Bit 0 of the flags marks a known skill: state 3 or 7 bars
        // the purchase, while 4, flagged only, does not.
        const bool offer = selected.skill && !m_pending && !(selected.flags & 1) && gold >= price && points != 0;
        if (const FrHandle accept = Child(VN_LEARN_ACCEPT)) {
            FrFrameShow(accept, offer);
            if (FrFrameIsValid(accept))
                FrFrameEnable(accept, offer);
        }
    }

    void Accept() {
        GmSkListItem selected{};
        if (const FrHandle list = Child(VN_LEARN_LIST))
            FrFrameSend(list, GM_SKLISTCTL_MSG_SELECTED, reinterpret_cast<FrParam>(&selected), 0);
        // Refresh hides the button when a request is pending or no skill is selected, so a click
        // that gets here in either state is a broken page state and not a user's mistake.
        if (m_pending || !selected.skill)
            AssertFatal("!pending && selected", "VnLearnSkill", __LINE__);
        const u32 skill = VnLearnRequested(selected.skill, m_variants);
        // The service goes in the top byte and the skill in the 24 bits below it, so skill 300
        // adds 0x12C to the shifted service number.
        LearnOps().request(u32(VN_SERVICE_LEARN_SKILL) << 24 | skill);
        m_pending = skill;
        if (const FrHandle accept = Child(VN_LEARN_ACCEPT)) {
            // Hidden at once without a full Refresh, since the cost text has not changed. Refresh
            // can show the button again once the pending skill is 0.
            FrFrameShow(accept, 0);
            if (FrFrameIsValid(accept))
                FrFrameEnable(accept, 0);
        }
    }

    bool m_variants = false;
    u32 m_pending = 0;
};

}  // namespace

// The price is looked up at the difference of the counters: 20 spent and 5 points give the price
// at 15.
u32 VnLearnSkillPrice(u32 spent, u32 points) { return ChCliSkillPriceAt(spent - points); }

// Follows the link from a plain skill to its variant. If 100 links to 2000 and 2000 carries the
// variant flag, 100 becomes 2000 and 2000 stays as it is.
u32 VnLearnShown(u32 skill, bool variants) {
    if (!variants || skill >= CONST_SKILL_COUNT)
        return skill;
    const ConstSkillRecord* r = LearnOps().skill(skill);
    // A link equal to the table's count means no link; the range test also turns away anything
    // above it.
    return r->linkedSkill != kVnLearnNoLink && r->linkedSkill < CONST_SKILL_COUNT && !(r->flags & kVnLearnIsVariant)
               ? r->linkedSkill
               : skill;
}

// The way back from VnLearnShown, with the flag test reversed: just a variant is followed, so 2000
// gives 100 again when the two records link to each other.
u32 VnLearnRequested(u32 skill, bool variants) {
    if (!variants || skill >= CONST_SKILL_COUNT)
        return skill;
    const ConstSkillRecord* r = LearnOps().skill(skill);
    return r->linkedSkill != kVnLearnNoLink && r->linkedSkill < CONST_SKILL_COUNT && (r->flags & kVnLearnIsVariant)
               ? r->linkedSkill
               : skill;
}

u32 VnLearnSkillProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<VnLearnSkill>(msg, wparam, lparam);
}

// Pages already open are affected too, because they look the table up at each call.
void VnLearnSetOps(const VnLearnOps* ops) { s_vnLearnOps = ops ? ops : &kVnLearnReal; }
