/*
 * Shows the window for a skill tome: a list of unlocked skills that match the tome's profession
 * and elite flag, with learn and cancel buttons. Creation copies the record, builds the children,
 * fills the list and then subscribes to events. Skill events refill the list, while a change of
 * profession or the loss of the item closes the window. Learning sends the item and the selected
 * skill, then destroys the frame. Outside data and the send go through the table at g_tome, which
 * can be exchanged. Sending to or creating a frame may destroy this one, so its validity is tested
 * again between steps.
 */
#include "Ui/SkillsItems/Skills/GmSkTome.h"

#include <algorithm>

#include "Base/rtl/Log.h"
#include "Client/Account/AcctCli.h"
#include "Client/Char/ChCliPlayer.h"
#include "Client/Char/ChCliQuery.h"
#include "Client/Item/ItCliApi.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrMargins.h"
#include "Engine/Frame/FrText.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/SkillsItems/Skills/GmSkListCtl.h"

namespace {

// The pointer starts as null, so an account without a set gives null, which Fill treats as not
// arrived.
const BitArray* AccountUnlocked() {
    const BitArray* set = nullptr;
    AcctCliGetSkillSet(&set);
    return set;
}

// The skill lookup checks the id against the table size first and gives null beyond it, so Fill
// can test for null.
const GmSkTomeNeighbours kTomeDefaults = {
    ChCliGetPlayerAgentId,
    ChCliSkillAvailableCopies,
    AccountUnlocked,
    [](u32 skill) -> const ConstSkillRecord* { return skill < CONST_SKILL_COUNT ? ConstSkillGet(skill) : nullptr; },
    [](u32 item, u32 skill) { ItCliSendItemValue(item, skill); },
};
// Holds the table's address and not a copy, so an exchanged table has to live as long as it is in
// use.
const GmSkTomeNeighbours* g_tome = &kTomeDefaults;

constexpr u32 kLearnText = 58763, kCancelText = 24, kTomeText = 58764, kLabel = 58899, kLabelElite = 58898;
constexpr u32 kButtonStyle = 0x8100, kTextStyle = 0x100;
constexpr u32 kEvProfessions = 0x1000004E, kEvLearned = 0x10000051, kEvKnownReset = 0x1000005F;
constexpr u32 kEvLost = 0x10000060, kEvHeroAdded = 0x100000C0, kEvHeroReset = 0x100000C1, kEvItemGone = 0x100000EE;
constexpr u32 kMaxProfession = 10;
constexpr float kMinButton = 100;

struct Tome : CtlObject {
    GmSkTomeRecord record{};
    bool refused = false;  // closes once created: a frame is not destroyed while it attaches

    FrHandle Child(u32 id) const { return FrFrameGetChild(Frame(), id); }

    void OnCreate(FrParam p) {
        const FrHandle f = Frame();
        // p points at a word that holds the record's address. The record is copied, as events
        // compare against it long after creation.
        const auto* r = p ? reinterpret_cast<const GmSkTomeRecord*>(*reinterpret_cast<const FrParam*>(p)) : nullptr;
        ASSERT_MSG(r, "GmSkTome: no record");
        record = *r;
        // The record is the server's: a tome of no profession closes itself.
        if (record.item == 0 || record.profession > kMaxProfession) {
            LogPrintfA(2, "GmSkTome: tome item %u names profession %u; closed", record.item, record.profession);
            refused = true;
            return;
        }
        FrFrameCreate(f, kButtonStyle, GM_SKTOME_LEARN, UiCtlBtnProc, FrParam(TextEncodeId(kLearnText)), nullptr);
        if (FrFrameIsValid(f))
            FrFrameCreate(f, kButtonStyle, GM_SKTOME_CANCEL, UiCtlBtnProc, FrParam(TextEncodeId(kCancelText)),
                          nullptr);
        if (!FrFrameIsValid(f))
            return;
        const FrHandle list = FrFrameCreate(f, 0, GM_SKTOME_LIST, GmCtlSkListProc, 0, nullptr);
        if (list && FrFrameIsValid(list)) {
            FrFrameSend(list, GM_SKLISTCTL_MSG_FILTER, GM_SKTOME_FILTER, 0);
            FrFrameSend(list, GM_SKLISTCTL_MSG_AGENT, g_tome->playerAgent(), 0);
            FrFrameSend(list, GM_SKLISTCTL_MSG_KIND, GM_SKLIST_KIND_TOME, 0);
            // The elite label is a fixed text; the other one takes the profession's name as its
            // argument.
            const TextWord* label =
                record.elite ? TextEncodeId(kLabelElite)
                             : TextEncodeIdArgs(kLabel, {TextArgCoded(TEXT_ARG_CODED_FIRST,
                                                                      TextEncodeId(ConstProfessionName(record.profession)))});
            if (FrFrameIsValid(list))
                FrFrameSend(list, GM_SKLISTCTL_MSG_LABEL, FrParam(label), 0);
        }
        if (FrFrameIsValid(f))
            FrFrameCreate(f, kTextStyle, GM_SKTOME_TEXT, CtlTextMlProc, FrParam(TextEncodeId(kTomeText)), nullptr);
        if (FrFrameIsValid(f))
            Fill();
        if (FrFrameIsValid(f))
            UpdateLearn();
        // Subscribing comes last, so these events cannot ask for a refill before the list has its
        // first contents.
        for (const u32 id : {kEvProfessions, kEvLearned, kEvKnownReset, kEvLost, kEvHeroAdded, kEvHeroReset, kEvItemGone})
            if (FrFrameIsValid(f))
                FrFrameSubscribe(f, id);
    }

    GmSkListItem Selected() const {
        // Zeroed first, so without a list or an answer the skill stays 0, which means nothing is
        // selected.
        GmSkListItem item{};
        if (const FrHandle list = Child(GM_SKTOME_LIST))
            FrFrameSend(list, GM_SKLISTCTL_MSG_SELECTED, FrParam(&item), 0);
        return item;
    }

    // The learn button goes with a selected skill the player does not own.
    void UpdateLearn() {
        // Bit 1 of the flags is the owned mark that Fill sets. The frame is tested after the
        // query, since sending a message may have destroyed it.
        const GmSkListItem item = Selected();
        if (const FrHandle learn = FrFrameIsValid(Frame()) ? Child(GM_SKTOME_LEARN) : 0)
            FrFrameEnable(learn, item.skill && !(item.flags & 2) ? 1 : 0);
    }

    // Rebuilds the list from the unlocked set and keeps the player's selection. The selection has
    // to be read before the clear, which would lose it.
    void Fill() {
        const FrHandle f = Frame(), list = Child(GM_SKTOME_LIST);
        if (!list)
            return;
        const GmSkListItem remembered = Selected();
        FrFrameSend(list, GM_SKLISTCTL_MSG_CLEAR, 0, 0);
        const BitArray* unlocked = g_tome->unlocked();
        // The list stays empty here; a later skill event calls Fill again.
        if (!unlocked) {
            LogPrintfA(2, "GmSkTome: the account's unlocked skills have not arrived");
            return;
        }
        bool beyond = false;
        // Walks every bit of the set, 32 to a word: 3 words give skills 0 to 95. Both frames are
        // tested on each pass because adding an item sends a message.
        for (u32 bit = 0; bit < unlocked->WordCount() * 32 && FrFrameIsValid(f) && FrFrameIsValid(list); ++bit) {
            if (!unlocked->Test(bit))
                continue;
            // Only noted here, so that many such bits give one log line after the loop.
            if (bit >= CONST_SKILL_COUNT) {
                beyond = true;
                continue;
            }
            // Bit 0 stands for no skill. Both elite values are reduced to true or false before the
            // comparison, so any nonzero flag in the record counts as elite.
            const ConstSkillRecord* r = bit ? g_tome->skill(bit) : nullptr;
            if (!r || r->profession != record.profession || ((r->flags & SKILL_FLAG_ELITE) != 0) != (record.elite != 0))
                continue;
            // An owned skill stays in the list with bits 0 and 1 set (3); bit 1 is what keeps the
            // learn button off for it.
            const GmSkListItem item{bit, g_tome->owned(bit) ? 3u : 0u};
            FrFrameSend(list, GM_SKLISTCTL_MSG_ADD, FrParam(&item), 0);
        }
        if (beyond)
            LogPrintfA(2, "GmSkTome: unlocked skills beyond the skill table left out");
        if (remembered.skill && remembered.skill < CONST_SKILL_COUNT && FrFrameIsValid(f) && FrFrameIsValid(list))
            FrFrameSend(list, GM_SKLISTCTL_MSG_SELECT, remembered.skill, 0);
    }

    void OnChildNotify(FrParam p) {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(p);
        const FrHandle f = Frame();
        // Ids are unique only among siblings, so a notification from a deeper frame with the same
        // id must not count as one of these buttons.
        if (!n || FrFrameGetParent(n->sender) != f)
            return;
        if (n->senderId == GM_SKTOME_LEARN && n->code == 6) {
            const GmSkListItem item = Selected();
            // UpdateLearn keeps the button disabled without a selection, so a press with none
            // means the two have fallen out of step.
            ASSERT_MSG(item.skill != 0, "GmSkTome: learn without a selected skill");
            g_tome->useTome(record.item, item.skill);
            // Destroyed last: the send above still reads the record, and nothing may touch this
            // object afterwards.
            FrFrameDestroy(f);
        } else if (n->senderId == GM_SKTOME_CANCEL && n->code == 6) {
            FrFrameDestroy(f);
        } else if (n->senderId == GM_SKTOME_LIST && n->code == GM_SKLISTCTL_SELECTION) {
            UpdateLearn();
        }
    }

    // Works from the bottom up: buttons, then the text at the top, then the list in what is left.
    // Cancel is placed first and so takes the right edge, with learn to its left; each is at least
    // 100 wide.
    void OnResized(FrParam p) {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(p);
        const float g = FrFrameGetFontHeight(Frame()) / 2;
        FrRect r{0, 0, s->clientWidth, s->clientHeight};
        float buttons = 0;
        for (const u32 id : {u32(GM_SKTOME_CANCEL), u32(GM_SKTOME_LEARN)})
            if (const FrHandle b = Child(id)) {
                MarginsSizeSpec spec{MARGINS_WIDTH_MIN, kMinButton, 0, 0, 0, 0, 0};
                MarginsPlace(b, MARGINS_BOTTOM | MARGINS_RIGHT | MARGINS_CONSUME_WIDTH, &r, &spec);
                buttons = std::max(buttons, spec.resultHeight);
            }
        // Starts again from the full area, as the buttons used up width, and cuts off a strip as
        // high as the taller button.
        r = {0, 0, s->clientWidth, s->clientHeight};
        MarginsInsetRect(MARGINS_BOTTOM, &r, buttons);
        if (const FrHandle text = Child(GM_SKTOME_TEXT))
            MarginsPlace(text, MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_CONSUME_HEIGHT, &r, nullptr);
        // Half a font height is kept free above and below the list: a font height of 16 gives 8
        // each.
        MarginsInsetRect(MARGINS_TOP, &r, g);
        MarginsInsetRect(MARGINS_BOTTOM, &r, g);
        if (const FrHandle list = Child(GM_SKTOME_LIST))
            MarginsPlace(list, MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, &r, nullptr);
    }

    void OnMessage(const FrMessage* msg, FrParam w, FrParam) {
        const auto* words = reinterpret_cast<const u32*>(w);
        // A refused tome has no children or subscriptions, so it ignores all messages until the
        // created one, when it can be destroyed.
        if (refused) {
            if (msg->id == FR_MSG_CREATED)
                FrFrameDestroy(Frame());
            return;
        }
        switch (msg->id) {
        case kEvProfessions:
            // The first word is the agent, the next two are its professions. The tome closes only
            // if neither matches: for profession 3, the pair 5 and 3 keeps it open, 5 and 0 closes
            // it.
            if (words && words[0] == g_tome->playerAgent() && words[1] != record.profession &&
                words[2] != record.profession)
                FrFrameDestroy(Frame());
            return;
        case kEvItemGone:
            if (words && words[1] == record.item)
                FrFrameDestroy(Frame());
            return;
        case kEvLearned:
        case kEvKnownReset:
        case kEvLost:
        case kEvHeroAdded:
        case kEvHeroReset:
            // Ownership may have changed even where the selection has not, so the learn button is
            // worked out again after the refill.
            Fill();
            if (FrFrameIsValid(Frame()))
                UpdateLearn();
            return;
        default: return;
        }
    }
};

}  // namespace

const GmSkTomeNeighbours* GmSkTomeDefaultNeighbours() {
    return &kTomeDefaults;
}
void GmSkTomeSetNeighbours(const GmSkTomeNeighbours* n) {
    // Null brings back the defaults, so g_tome can be called through without a test.
    g_tome = n ? n : &kTomeDefaults;
}

u32 GmSkTomeProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return CtlInstanceProc<Tome>(msg, wparam, lparam);
}
