// The skill unlock page.
#include "Ui/StoreVendorTemplates/Vendor/VnUnlockSkill.h"

#include <algorithm>
#include <cstring>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Client/Account/AcctCli.h"
#include "Client/Char/ChCliPlayer.h"
#include "Client/Char/ChCliProgress.h"
#include "Client/Char/ChCliQuery.h"
#include "Client/Char/ChCliRequest.h"
#include "Client/Char/ChCliText.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrText.h"
#include "Text/ConstTables.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/SkillsItems/Skills/GmSkList.h"
#include "Ui/SkillsItems/Skills/GmSkListCtl.h"
#include "Ui/StoreVendorTemplates/Vendor/VnMerchant.h"
#include "Ui/StoreVendorTemplates/Vendor/VnProfession.h"
#include "Ui/StoreVendorTemplates/Vendor/VnService.h"

namespace {

// Runs the skill unlock page as a frame control that shows one profession's skills and sends
// unlock requests. Checking a profession button empties the list and asks the server for that
// profession; the answer arrives as an event and fills the list with unlocked and locked skills. A
// change of selection sets the cost display, and the unlock button then follows from the
// selection, the display's verdict on payment and the pending flag. Unlocking raises that flag,
// and only a done or failed answer for this service lowers it. Calls into the character client go
// through a replaceable table of functions.
constexpr TextId kVnUnlockText = 1078, kVnUnlockCancelText = 967, kVnUnlockHelpText = 1079, kVnUnlockTitle = 58902,
                 kVnUnlockUnknown = 3;
constexpr u32 kVnUnlockButtonStyle = 0x8100, kVnUnlockListStyle = 0x100, kVnUnlockBalanceStyle = 0x900,
              kVnUnlockCostStyle = 0x500, kVnUnlockHelpStyle = 0x100, kVnUnlockFirstProfessionStyle = 0x30100,
              kVnUnlockProfessionStyle = 0x10100;
// The "no link" mark is the table's count, one past the last valid id, so it can never name a real
// record.
constexpr u32 kVnUnlockElite = 0x4, kVnUnlockIsVariant = 0x400000, kVnUnlockNoLink = CONST_SKILL_COUNT;
constexpr u32 kVnUnlockKindSkill = 2, kVnUnlockKindElite = 3;
constexpr u32 kVnUnlockMaxProfession = 10;
constexpr float kVnUnlockGap = 4, kVnUnlockRowGap = 12, kVnUnlockCostGap = 5;

// The entries follow the field order of VnUnlockOps: skill, ownAgent, primary, request. The lambda
// captures nothing, so it converts to a plain function pointer while casting the agent id to u32.
const VnUnlockOps kVnUnlockReal = {
    ConstSkillGet,
    [] { return u32(ChCliGetPlayerAgentId()); },
    ChCliGetPrimaryProfession,
    ChCliRequest63,
};
const VnUnlockOps* s_vnUnlockOps = &kVnUnlockReal;
const VnUnlockOps& UnlockOps() { return *s_vnUnlockOps; }

// Ids from the server index the skill table: one beyond it, or 0, is
// skipped.
bool VnUnlockKnownId(u32 skill, const char* where) {
    if (skill != 0 && skill < CONST_SKILL_COUNT)
        return true;
    LogPrintfA(2, "VnUnlockSkill: %s skill %u beyond the table skipped", where, skill);
    return false;
}

// True only if the link can itself be used as a table index, so callers may return it as a skill
// id without another check.
bool VnUnlockLinked(const ConstSkillRecord* r) {
    return r->linkedSkill != kVnUnlockNoLink && r->linkedSkill < CONST_SKILL_COUNT;
}

class VnUnlockSkill : public UiCtlBase {
public:
    void OnAttach(FrParam w) override {
        VnServiceTakeOffer(w, VN_SERVICE_UNLOCK_SKILL);
        const FrHandle f = Frame();
        if (!Build())
            return;
        // While the primary profession is unknown this is 11, which matches no button, since they
        // carry 1 to 10. No button is then checked here and the title falls back to the unknown
        // text.
        const u32 own = UnlockOps().primary(UnlockOps().ownAgent());
        for (u32 id = VN_UNLOCK_PROFESSION_FIRST; id <= VN_UNLOCK_PROFESSION_LAST && FrFrameIsValid(f); ++id)
            if (VnUnlockButtonProfession(id) == own)
                if (const FrHandle b = Child(id))
                    FrFrameSend(b, CTL_BTN_MSG_SET_CHECKED, 1, 0);
        if (!FrFrameIsValid(f))
            return;
        // Brings the cost display and the unlock button in line with the list's selection before
        // the first event arrives.
        Selected();
        if (!FrFrameIsValid(f))
            return;
        Title(own);
        // The cast gives the braced list one element type, which the loop needs. The frame is
        // tested before each subscription, so the loop does nothing more once the frame is gone.
        for (const u32 e : {u32(ACCTCLI_EVENT_FEATURE), PROGRESS_EVENT_COUNTER, VN_EVENT_FAILED, VN_EVENT_SKILL_LISTS,
                            VN_EVENT_DONE, VN_EVENT_SKILL_UNLOCKED})
            if (FrFrameIsValid(f))
                FrFrameSubscribe(f, e);
    }

    void OnChildNotify(FrParam w) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(w);
        if (!n || n->code < FR_NOTIFY_CLASS_FIRST)
            return;
        // The profession buttons share one branch. The profession is read back from the sending
        // button instead of being worked out from its id, and other codes from these buttons end
        // here.
        if (n->senderId >= VN_UNLOCK_PROFESSION_FIRST && n->senderId <= VN_UNLOCK_PROFESSION_LAST) {
            if (n->code == CTL_BTN_CHECKED)
                if (const FrHandle b = Child(n->senderId))
                    Choose(FrFrameSend(b, VN_PROFESSION_GET, 0, 0));
            return;
        }
        if (n->senderId == VN_UNLOCK_BUTTON && n->code == CTL_BTN_CLICKED)
            Unlock();
        else if (n->senderId == VN_UNLOCK_CANCEL && n->code == CTL_BTN_CLICKED)
            VnServiceExit(Frame());
        else if (n->senderId == VN_UNLOCK_LIST && n->code == GM_SKLISTCTL_SELECTION)
            Selected();
    }

    void OnResized(FrParam w) override {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(w);
        if (s && s->clientWidth > 0 && s->clientHeight > 0)
            Layout(s->clientWidth, s->clientHeight);
    }

    // Fills the list from the server's answer, unlocked skills first. Clearing beforehand keeps
    // entries from an earlier answer from staying beside the new ones.
    void OnLists(FrParam r) {
        if (!VnServiceAnswerIsFor(r, VN_SERVICE_UNLOCK_SKILL))
            return;
        BothListsEvent e;
        std::memcpy(&e, reinterpret_cast<const void*>(r), sizeof e);
        const FrHandle f = Frame();
        if (const FrHandle list = Child(VN_UNLOCK_LIST))
            FrFrameSend(list, GM_SKLISTCTL_MSG_CLEAR, 0, 0);
        // A null array counts as empty whatever its count says. The frame is tested on each round
        // because adding an entry sends a message to the list.
        for (u32 i = 0; e.a && i < e.countA && FrFrameIsValid(f); ++i)
            if (VnUnlockKnownId(e.a[i], "unlocked"))
                Add(VnUnlockShown(e.a[i]), VN_UNLOCK_UNLOCKED);
        for (u32 i = 0; e.b && i < e.countB && FrFrameIsValid(f); ++i)
            if (VnUnlockKnownId(e.b[i], "locked"))
                Add(VnUnlockShown(e.b[i]), VN_UNLOCK_LOCKED);
    }
    // Moves a skill to the unlocked state by removing its entry and adding it again. A null record
    // leaves the id at 0, which VnUnlockKnownId rejects.
    void OnUnlocked(FrParam r) {
        u32 skill = 0;
        if (r)
            std::memcpy(&skill, reinterpret_cast<const void*>(r), sizeof skill);
        if (!VnUnlockKnownId(skill, "unlocked"))
            return;
        // The list holds the shown ids, so the server's id must be translated before the list is
        // searched.
        const u32 shown = VnUnlockShown(skill);
        const FrHandle list = Child(VN_UNLOCK_LIST);
        u32 copies = 0;
        if (list)
            FrFrameSend(list, GM_SKLISTCTL_MSG_COPIES, shown, reinterpret_cast<FrParam>(&copies));
        // A skill that is not listed, such as one of another profession, is not added.
        if (!copies || !FrFrameIsValid(list))
            return;
        FrFrameSend(list, GM_SKLISTCTL_MSG_REMOVE, shown, 0);
        if (FrFrameIsValid(Frame()))
            Add(shown, VN_UNLOCK_UNLOCKED);
    }
    void OnDone(FrParam r) {
        // An answer that comes while nothing is pending is dropped, so it neither refreshes the
        // page nor plays the sound.
        if (!VnServiceAnswerIsFor(r, VN_SERVICE_UNLOCK_SKILL) || !m_pending)
            return;
        m_pending = false;
        Refresh();
        if (FrFrameIsValid(Frame()))
            VnMerchantUse().sound(VN_UNLOCK_SOUND);
    }
    void OnFailed(FrParam r) {
        if (!VnServiceAnswerIsFor(r, VN_SERVICE_UNLOCK_SKILL) || !m_pending)
            return;
        // The flag must fall before Refresh, which keeps the button hidden as long as it is set.
        // The player can then try again after an error.
        m_pending = false;
        Refresh();
        if (FrFrameIsValid(Frame()))
            VnServiceShowError(Frame(), VN_UNLOCK_ERROR, VN_SERVICE_UNLOCK_SKILL, reinterpret_cast<const u32*>(r)[1]);
    }
    void OnCounter(FrParam index) {
        // The balance display redraws itself; the button follows it.
        if (u32(index) == VN_REWARD_COUNTER)
            Refresh();
    }
    void OnAccount(FrParam) { FrFrameQueueLayout(Frame()); }
    u32 OnGetPending(FrParam) { return m_pending ? 1 : 0; }

    static constexpr UiCtlMsgEntry<VnUnlockSkill> kMessages[] = {
        UiCtlObserve(VN_EVENT_SKILL_LISTS, &VnUnlockSkill::OnLists),
        UiCtlObserve(VN_EVENT_SKILL_UNLOCKED, &VnUnlockSkill::OnUnlocked),
        UiCtlObserve(VN_EVENT_DONE, &VnUnlockSkill::OnDone),
        UiCtlObserve(VN_EVENT_FAILED, &VnUnlockSkill::OnFailed),
        UiCtlObserve(PROGRESS_EVENT_COUNTER, &VnUnlockSkill::OnCounter),
        UiCtlObserve(u32(ACCTCLI_EVENT_FEATURE), &VnUnlockSkill::OnAccount),
        UiCtlAnswer(VN_UNLOCK_GET_PENDING, &VnUnlockSkill::OnGetPending),
    };

private:
    FrHandle Child(u32 id) const { return FrFrameGetChild(Frame(), id); }

    // Creates the children and returns false as soon as the page's own frame is gone, which tells
    // OnAttach to stop. The frame is tested after each creation because a child's procedure runs
    // during it.
    bool Build() {
        const FrHandle f = Frame();
        FrFrameCreate(f, kVnUnlockButtonStyle, VN_UNLOCK_BUTTON, UiCtlBtnProc,
                      reinterpret_cast<FrParam>(TextEncodeId(kVnUnlockText)), nullptr);
        if (!FrFrameIsValid(f))
            return false;
        FrFrameCreate(f, kVnUnlockButtonStyle, VN_UNLOCK_CANCEL, UiCtlBtnProc,
                      reinterpret_cast<FrParam>(TextEncodeId(kVnUnlockCancelText)), nullptr);
        if (!FrFrameIsValid(f))
            return false;
        if (const FrHandle list = FrFrameCreate(f, kVnUnlockListStyle, VN_UNLOCK_LIST, GmCtlSkListProc, 0, nullptr)) {
            // The agent is set before the kind, and the list is tested in between because handling
            // the first message could end it.
            FrFrameSend(list, GM_SKLISTCTL_MSG_AGENT, UnlockOps().ownAgent(), 0);
            if (FrFrameIsValid(list))
                FrFrameSend(list, GM_SKLISTCTL_MSG_KIND, 4, 0);
        }
        if (!FrFrameIsValid(f))
            return false;
        FrFrameCreate(f, kVnUnlockBalanceStyle, VN_UNLOCK_BALANCE, VnRewardPointsProc, 0, nullptr);
        if (!FrFrameIsValid(f))
            return false;
        // Starts hidden; Cost shows it once a locked skill is selected.
        if (const FrHandle cost = FrFrameCreate(f, kVnUnlockCostStyle, VN_UNLOCK_COST, VnRewardPointsProc, 0, nullptr))
            FrFrameShow(cost, 0);
        if (!FrFrameIsValid(f))
            return false;
        if (const FrHandle help = FrFrameCreate(f, kVnUnlockHelpStyle, VN_UNLOCK_HELP, CtlTextMlProc, 0, nullptr))
            FrFrameSend(help, CTLTEXTML_MSG_SET_TEXT, reinterpret_cast<FrParam>(TextEncodeId(kVnUnlockHelpText)), 0);
        // Counts down from 17 to 8: id starts at 18, and the test lowers it before the body runs.
        // The button created first, id 17, gets the style with the extra 0x20000 bit.
        for (u32 id = VN_UNLOCK_PROFESSION_LAST + 1; id-- > VN_UNLOCK_PROFESSION_FIRST && FrFrameIsValid(f);) {
            const u32 style = id == VN_UNLOCK_PROFESSION_LAST ? kVnUnlockFirstProfessionStyle : kVnUnlockProfessionStyle;
            if (const FrHandle b = FrFrameCreate(f, style, id, VnProfessionButtonProc, 0, nullptr))
                FrFrameSend(b, VN_PROFESSION_SET, VnUnlockButtonProfession(id), 0);
        }
        return FrFrameIsValid(f) != 0;
    }

    void Add(u32 skill, u32 state) {
        const GmSkListItem item{skill, state};
        if (const FrHandle list = Child(VN_UNLOCK_LIST))
            FrFrameSend(list, GM_SKLISTCTL_MSG_ADD, reinterpret_cast<FrParam>(&item), 0);
    }

    // Asks the list each time instead of keeping a copy. The item starts zeroed, so without a list
    // the skill is 0, which callers read as no selection.
    GmSkListItem Selection() const {
        GmSkListItem s{};
        if (const FrHandle list = Child(VN_UNLOCK_LIST))
            FrFrameSend(list, GM_SKLISTCTL_MSG_SELECTED, reinterpret_cast<FrParam>(&s), 0);
        return s;
    }

    // The own profession is 11 while unknown: the title then names none.
    void Title(u32 profession) {
        const TextWord* name = profession <= kVnUnlockMaxProfession ? TextEncodeId(ConstProfessionName(profession))
                                                                     : TextEncodeId(kVnUnlockUnknown);
        const TextWord* title = TextEncodeIdArgs(kVnUnlockTitle, {TextArgCoded(TEXT_ARG_CODED_FIRST, name)});
        if (const FrHandle list = Child(VN_UNLOCK_LIST))
            FrFrameSend(list, GM_SKLISTCTL_MSG_LABEL, reinterpret_cast<FrParam>(title), 0);
    }

    // Switches the page to another profession. The old entries and their cost go at once, so
    // nothing from the previous profession can be unlocked while the answer is on its way.
    void Choose(u32 profession) {
        const FrHandle f = Frame();
        if (const FrHandle list = Child(VN_UNLOCK_LIST))
            FrFrameSend(list, GM_SKLISTCTL_MSG_CLEAR, 0, 0);
        if (!FrFrameIsValid(f))
            return;
        Cost(GmSkListItem{});
        if (!FrFrameIsValid(f))
            return;
        // The service sits in bits 24 to 31 and the profession in bits 16 to 23, with the low word
        // left 0. Profession 3 adds 0x30000.
        UnlockOps().request(u32(VN_SERVICE_UNLOCK_SKILL) << 24 | (profession & 0xFF) << 16);
        Title(profession);
    }

    void Selected() { Cost(Selection()); }

    // The cost display and the button for a selection.
    void Cost(GmSkListItem s) {
        const FrHandle cost = Child(VN_UNLOCK_COST);
        // Bit 0 of the flags marks an unlocked entry: state 5 has it, state 0 does not. The range
        // test also protects the table read below.
        const bool priced = s.skill && s.skill < CONST_SKILL_COUNT && !(s.flags & 1);
        if (cost) {
            const bool elite = priced && (UnlockOps().skill(s.skill)->flags & kVnUnlockElite);
            // An elite skill gets kind 3 and a price of 3000, another locked skill kind 2 and
            // 1000. Without a price the kind is set to no cost and the display is hidden.
            FrFrameSend(cost, VN_REWARD_SET_KIND,
                        !priced ? VN_REWARD_NO_COST : elite ? kVnUnlockKindElite : kVnUnlockKindSkill, 0);
            if (priced && FrFrameIsValid(cost))
                FrFrameSend(cost, VN_REWARD_SET_COST, elite ? VN_UNLOCK_ELITE_PRICE : VN_UNLOCK_PRICE, 0);
            if (FrFrameIsValid(cost))
                FrFrameShow(cost, priced);
        }
        if (FrFrameIsValid(Frame()))
            Refresh();
    }

    // Offers the unlock only if nothing is pending, a locked skill is selected and the cost
    // display says it can be paid. As the display judges by the price it was last given, Cost has
    // to set that price before calling here.
    void Refresh() {
        bool offer = false;
        if (!m_pending) {
            const GmSkListItem s = Selection();
            const FrHandle cost = Child(VN_UNLOCK_COST);
            offer = s.skill && !(s.flags & 1) && cost && FrFrameSend(cost, VN_REWARD_CAN_PAY, 0, 0);
        }
        if (const FrHandle b = Child(VN_UNLOCK_BUTTON)) {
            FrFrameShow(b, offer);
            if (FrFrameIsValid(b))
                FrFrameEnable(b, offer);
        }
    }

    // Sends the request for the selected skill. Refresh hides and disables the button in the
    // states that are fatal here, so a click should not arrive in them.
    void Unlock() {
        const GmSkListItem s = Selection();
        if (m_pending || !s.skill)
            AssertFatal("!pending && selected", "VnUnlockSkill", __LINE__);
        // The list's id is turned back into the one the server expects. The skill fills the low 16
        // bits, where Choose puts its profession above them.
        UnlockOps().request(u32(VN_SERVICE_UNLOCK_SKILL) << 24 | (VnUnlockRequested(s.skill) & 0xFFFF));
        // Set before Refresh, so that the button disappears until OnDone or OnFailed clears the
        // flag.
        m_pending = true;
        Refresh();
    }

    FrSize Natural(u32 id, float width) const {
        FrSize out{0, 0};
        if (const FrHandle c = Child(id))
            FrFrameMeasure(&out, c, FrSize{width, 0});
        return out;
    }
    // Negative sizes become 0. In a low frame the space left for the list, top minus listBottom,
    // can fall below zero.
    void Place(u32 id, float x, float y, float w, float h) const {
        if (const FrHandle c = Child(id))
            FrFrameSetRect(c, FrPoint{x, y}, FrSize{std::max(w, 0.0f), std::max(h, 0.0f)});
    }

    // From the top down; the frame's y grows upwards.
    void Layout(float width, float height) {
        // The running upper edge: each block lowers it by its height and is then placed with its
        // bottom there. What remains above the cost display goes to the list.
        float top = height;
        const FrSize help = Natural(VN_UNLOCK_HELP, width);
        top -= help.height;
        Place(VN_UNLOCK_HELP, 0, top, width, help.height);
        top -= FrFrameGetFontHeight(Frame()) / 2;
        const FrSize balance = Natural(VN_UNLOCK_BALANCE, width);
        top -= balance.height;
        Place(VN_UNLOCK_BALANCE, 0, top, width, balance.height);
        top -= kVnUnlockGap;
        float x = 0, tallest = 0;
        for (u32 id = VN_UNLOCK_PROFESSION_FIRST; id <= VN_UNLOCK_PROFESSION_LAST; ++id) {
            const FrSize b = Natural(id, 0);
            // The buttons hang from a common upper edge, and the tallest sets the height of the
            // row. With ten buttons 32 wide, the last starts at 9 * (32 + 4) = 324.
            Place(id, x, top - b.height, b.width, b.height);
            x += b.width + kVnUnlockGap;
            tallest = std::max(tallest, b.height);
        }
        top -= tallest + kVnUnlockRowGap;
        // The buttons along the bottom, Cancel at the right edge.
        float right = width, buttons = 0;
        // Goes from right to left. In a width of 400, a Cancel of natural width 80 is widened to
        // 100 and starts at 300; an unlock button of 130 then starts at 170.
        for (const u32 id : {u32(VN_UNLOCK_CANCEL), u32(VN_UNLOCK_BUTTON)}) {
            const FrSize b = Natural(id, 0);
            const float w = std::max(b.width, float(VN_UNLOCK_MIN_BUTTON));
            right -= w;
            Place(id, right, 0, w, b.height);
            buttons = std::max(buttons, b.height);
        }
        const FrSize cost = Natural(VN_UNLOCK_COST, width);
        const float costBottom = buttons + kVnUnlockCostGap;
        Place(VN_UNLOCK_COST, 0, costBottom, width, cost.height);
        const float listBottom = costBottom + cost.height;
        Place(VN_UNLOCK_LIST, 0, listBottom, width, top - listBottom);
    }

    // True from a sent unlock request until its done or failed answer; choosing another profession
    // does not clear it.
    bool m_pending = false;
};

}  // namespace

u32 VnUnlockButtonProfession(u32 id) {
    // The last two are swapped: child 16 stands for profession 10 and child 17 for profession 9.
    // An id outside 8 to 17 gives VN_PROFESSION_NONE.
    constexpr u32 kProfessions[10] = {1, 2, 3, 4, 5, 6, 7, 8, 10, 9};
    return id >= VN_UNLOCK_PROFESSION_FIRST && id <= VN_UNLOCK_PROFESSION_LAST
               ? kProfessions[id - VN_UNLOCK_PROFESSION_FIRST]
               : VN_PROFESSION_NONE;
}

// Replaces a skill by its link only when it lacks the variant flag. If plain skill 20 links to
// variant 900, 900 is listed; a variant or an unlinked skill stays as it is.
u32 VnUnlockShown(u32 skill) {
    if (skill >= CONST_SKILL_COUNT)
        return skill;
    const ConstSkillRecord* r = UnlockOps().skill(skill);
    return VnUnlockLinked(r) && !(r->flags & kVnUnlockIsVariant) ? r->linkedSkill : skill;
}

// The opposite direction: only a variant is replaced by its link. If variant 900 links back to 20,
// selecting 900 requests 20.
u32 VnUnlockRequested(u32 skill) {
    if (skill >= CONST_SKILL_COUNT)
        return skill;
    const ConstSkillRecord* r = UnlockOps().skill(skill);
    return VnUnlockLinked(r) && (r->flags & kVnUnlockIsVariant) ? r->linkedSkill : skill;
}

u32 VnUnlockSkillProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<VnUnlockSkill>(msg, wparam, lparam);
}

// Keeps the pointer and not a copy, so the table must stay alive until another one or null is set.
void VnUnlockSetOps(const VnUnlockOps* ops) { s_vnUnlockOps = ops ? ops : &kVnUnlockReal; }
