// The guild faction donation page and its name box.
#include "Ui/StoreVendorTemplates/Vendor/VnGuildAdjustFaction.h"

#include <algorithm>
#include <cstring>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Client/ChatApi/CtApi.h"
#include "Client/Char/ChCliProgress.h"
#include "Client/Guild/GuCli.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrText.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/GmClock.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlText.h"
#include "Ui/StoreVendorTemplates/Vendor/VnGuild.h"
#include "Ui/StoreVendorTemplates/Vendor/VnService.h"

namespace {

// Indexed directly by faction number, so the position of a row is its key: VnFactionRowOf hands
// out row 0 or 1 and nothing else.
constexpr VnFactionRow kVnFactionRows[2] = {
    {1, 2, 3, 1012, 1011, 1013, 1014, 1015, 1016, 1017, 1021, 1020},
    {3, 4, 1, 1018, 31190, 31191, 31192, 31193, 31194, 31195, 1022, 1019},
};
constexpr TextId kVnFactionDonate = 1010, kVnFactionLeave = 967, kVnFactionUnknown = 3, kVnFactionEmpty = 1009;
// kVnFactionAllegianceNone is 4, outside the row indexes 0 and 1, so it can never equal a faction
// that has a row. kVnFactionNameTag comes back with the requested text and lets OnTextReady
// recognise its own request.
constexpr u32 kVnFactionTextStyle = 0x300, kVnFactionTitleStyle = 0x2300, kVnFactionButtonStyle = 0x8300,
              kVnFactionBoxStyle = 0x300, kVnFactionEditStyle = 0x248B00, kVnFactionTitleFont = 3,
              kVnFactionLabelFont = 8, kVnFactionAllegianceNone = 4, kVnFactionNameTag = 1;

// ---------------------------------------------------------------- name box
// The edit box keeps the letter case as typed (style 0x24BB00 less the
// capital-after-a-blank bits): a name with a capital inside a word could
// never be typed exactly otherwise.

struct VnNameBox {
    // One unit longer than the longest name, so a terminator always remains after
    // VN_NAMEBOX_EXPECT has zeroed the array and copied at most VN_FACTION_NAME_CHARS units.
    char16_t expected[VN_FACTION_NAME_CHARS + 1] = {};
    // The last comparison result. The edit handler compares against it, so the parent hears of a
    // change and not of every keystroke.
    bool matches = false;
};

void VnNameBoxText(FrHandle f, u32 id, const TextWord* text) {
    if (const FrHandle c = FrFrameGetChild(f, id))
        FrFrameSend(c, CTLTEXTML_MSG_SET_TEXT, reinterpret_cast<FrParam>(text), 0);
}

// An empty expected name never matches, an empty box included: the name
// may not have arrived.
bool VnNameBoxCompare(FrHandle f, const VnNameBox* b) {
    if (!b->expected[0])
        return false;
    // Zeroed first, so a missing edit box reads as an empty entry, which cannot equal the
    // non-empty expected name.
    char16_t typed[VN_FACTION_NAME_CHARS + 1] = {};
    if (const FrHandle edit = FrFrameGetChild(f, VN_NAMEBOX_EDIT))
        CtlEditGetText(edit, VN_FACTION_NAME_CHARS + 1, typed);
    // Code units up to the terminator: the box may leave old text behind it.
    for (u32 i = 0; i < VN_FACTION_NAME_CHARS; ++i) {
        // Exact comparison, case included. With "Anna" expected, a typed "Ann" fails at index 3
        // (terminator against 'a'), while "Anna" followed by a terminator and old text succeeds at
        // index 4.
        if (typed[i] != b->expected[i])
            return false;
        if (!typed[i])
            return true;
    }
    // Reached only when all VN_FACTION_NAME_CHARS units are equal and none of them is a
    // terminator, that is, for a name of the full length.
    return true;
}

FrSize VnNameBoxPieces(FrHandle f, float width, float height, bool place) {
    const float line = FrFrameGetFontHeight(f);
    const struct {
        u32 id;
        float gapAfter;
    } kOrder[] = {{VN_NAMEBOX_LABEL, line}, {VN_NAMEBOX_PROMPT, line}, {VN_NAMEBOX_EDIT, line / 2}};
    float y = 0;
    for (const auto& p : kOrder) {
        const FrHandle c = FrFrameGetChild(f, p.id);
        // A missing piece takes neither its height nor its gap.
        if (!c)
            continue;
        FrSize s{0, 0};
        FrFrameMeasure(&s, c, FrSize{width, 0});
        if (place)
            FrFrameSetRect(c, FrPoint{0, height - y - s.height}, FrSize{width, s.height});
        y += s.height + p.gapAfter;
    }
    return FrSize{width, y};
}

// ---------------------------------------------------------------- page

class VnGuildAdjustFaction : public UiCtlBase {
public:
    // Builds the page in a fixed order: offer, faction row, children, name request, first state,
    // subscriptions. The validity checks between the steps allow for the frame going away during a
    // create or a send.
    void OnAttach(FrParam w) override {
        VnServiceTakeOffer(w, VN_SERVICE_GUILD_FACTION);
        u32 words[5] = {};
        // w points to the creation parameter, which is itself a pointer to at least five u32
        // words; the faction is the fifth. The words are copied, so nothing here keeps a pointer
        // to the caller's block.
        std::memcpy(words, reinterpret_cast<const void*>(*reinterpret_cast<const FrParam*>(w)), sizeof words);
        m_faction = words[4];
        const FrHandle f = Frame();
        m_row = VnFactionRowOf(m_faction);
        // m_row then stays null for the life of the page. No donate button, name box or
        // subscription exists in this state, and the handlers that would read the row test it
        // first.
        if (!m_row) {
            // The faction is the server's: only leave and the unknown text.
            LogPrintfA(2, "VnGuildAdjustFaction: faction %u has no row; nothing to donate to", m_faction);
            Text(TextEncodeId(kVnFactionUnknown));
            if (FrFrameIsValid(f))
                Button(VN_FACTION_LEAVE, kVnFactionLeave);
            return;
        }
        if (!Build())
            return;
        if (const TextWord* name = VnGuildUse().ownName()) {
            // The answer comes through OnTextReady. Until then m_ownName is empty, so the
            // explanation is formatted without a name and the name box cannot match.
            FrFrameRequestText(f, name, kVnFactionNameTag);
        } else {
            LogPrintfA(2, "VnGuildAdjustFaction: the own name is not known; the name box cannot match");
        }
        Refresh();
        // Subscribed last, so these events are handled only after the children exist and the first
        // state has been applied.
        for (const u32 e : {u32(PROGRESS_EVENT_COUNTER), u32(VN_EVENT_FAILED), u32(VN_EVENT_DONE),
                            u32(GUCLI_EVENT_JOINED), u32(GUCLI_EVENT_LEFT), u32(GUCLI_EVENT_VALUES_ST)})
            if (FrFrameIsValid(f))
                FrFrameSubscribe(f, e);
    }

    void OnTextReady(FrParam w) override {
        const auto* r = reinterpret_cast<const FrTextReady*>(w);
        if (!r || r->tag != kVnFactionNameTag || !m_row)
            return;
        // A null text becomes an empty name, which never matches. What must be typed is the name
        // after CtStripNameSuffix, cut to the size of the buffer.
        CtStripNameSuffix(m_ownName, r->text ? r->text : u"", VN_FACTION_NAME_CHARS + 1);
        const FrHandle f = Frame();
        // Repeated here because the explanation takes the own name as an argument, and earlier
        // calls may have formatted it empty.
        Explain();
        if (!FrFrameIsValid(f))
            return;
        if (const FrHandle box = Child(VN_FACTION_NAME_BOX)) {
            FrFrameSend(box, VN_NAMEBOX_EXPECT, reinterpret_cast<FrParam>(m_ownName),
                        reinterpret_cast<FrParam>(GuildName()));
            // VN_NAMEBOX_EXPECT recomputes the match without notifying, so the page has to ask.
            // Otherwise a name typed before the text arrived would leave the donate button
            // disabled until the next change of the match.
            if (FrFrameIsValid(box))
                SetMatch(FrFrameSend(box, VN_NAMEBOX_MATCHES, 0, 0) != 0);
        }
        if (FrFrameIsValid(f))
            UpdateDonate();
    }

    void OnChildNotify(FrParam w) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(w);
        if (!n || n->code < FR_NOTIFY_CLASS_FIRST)
            return;
        if (n->senderId == VN_FACTION_LEAVE && n->code == CTL_BTN_CLICKED) {
            VnServiceExit(Frame());
        } else if (n->senderId == VN_FACTION_DONATE && n->code == CTL_BTN_CLICKED) {
            Donate();
        } else if (n->senderId == VN_FACTION_NAME_BOX) {
            if (n->code == VN_NAMEBOX_MATCH_CHANGED) {
                SetMatch(n->first != 0);
                UpdateDonate();
            } else if (n->code == VN_NAMEBOX_CONFIRMED) {
                // Enter goes through the button instead of calling Donate directly, so a hidden or
                // disabled button refuses it just as it would refuse the mouse. That covers
                // missing points and a donation already pending.
                const FrHandle donate = Child(VN_FACTION_DONATE);
                if (donate && FrFrameIsShown(donate) && FrFrameIsEnabled(donate))
                    FrFrameSend(donate, CTL_BTN_MSG_CLICK, 0, 0);
            }
        }
    }

    void OnResized(FrParam w) override {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(w);
        if (s)
            Layout(s->clientWidth, s->clientHeight);
    }

    void OnCounter(FrParam index) {
        // Changes of other progress counters are ignored; a change of either counter in the row
        // re-reads everything.
        if (m_row && (u32(index) == m_row->ownCounter || u32(index) == m_row->otherCounter))
            Refresh();
    }
    void OnGuild(FrParam) {
        if (m_row)
            Refresh();
    }
    void OnDone(FrParam r) {
        // An answer counts only while this page has a donation pending and only for its own
        // service; others leave the state alone.
        if (!(m_flags & 2) || !VnServiceAnswerIsFor(r, VN_SERVICE_GUILD_FACTION))
            return;
        // Cleared before the updates, since both read this bit. The match bit is kept, so the
        // button becomes usable again at once if the terms are still met and the name is still
        // typed.
        m_flags &= ~2u;
        UpdateBox();
        if (FrFrameIsValid(Frame()))
            UpdateDonate();
    }
    void OnFailed(FrParam r) {
        if (!(m_flags & 2) || !VnServiceAnswerIsFor(r, VN_SERVICE_GUILD_FACTION))
            return;
        m_flags &= ~2u;
        VnFailedRecord rec;
        // Copied out before the frame calls below, so the error code does not depend on the
        // event's memory after they have run.
        std::memcpy(&rec, reinterpret_cast<const void*>(r), sizeof rec);
        const FrHandle f = Frame();
        UpdateBox();
        if (FrFrameIsValid(f))
            UpdateDonate();
        if (FrFrameIsValid(f))
            VnServiceShowError(f, VN_FACTION_ERROR, VN_SERVICE_GUILD_FACTION, rec.code);
    }
    u32 OnGetState(FrParam text) {
        // The text pointer is optional; the flags are returned either way, bit 1 for the name
        // match and bit 2 for a pending donation.
        if (text)
            *reinterpret_cast<TextId*>(text) = m_text;
        return m_flags;
    }

    static constexpr UiCtlMsgEntry<VnGuildAdjustFaction> kMessages[] = {
        UiCtlObserve(PROGRESS_EVENT_COUNTER, &VnGuildAdjustFaction::OnCounter),
        UiCtlObserve(GUCLI_EVENT_JOINED, &VnGuildAdjustFaction::OnGuild),
        UiCtlObserve(GUCLI_EVENT_LEFT, &VnGuildAdjustFaction::OnGuild),
        UiCtlObserve(GUCLI_EVENT_VALUES_ST, &VnGuildAdjustFaction::OnGuild),
        UiCtlObserve(VN_EVENT_DONE, &VnGuildAdjustFaction::OnDone),
        UiCtlObserve(VN_EVENT_FAILED, &VnGuildAdjustFaction::OnFailed),
        UiCtlAnswer(VN_FACTION_GET_STATE, &VnGuildAdjustFaction::OnGetState, UI_CTL_LPARAM),
    };

private:
    // One reading of the guild and progress values. ready implies eligible, and eligible implies
    // guild.
    struct Terms {
        u32 allegiance, points, allianceFaction, alliancePoints;
        bool guild, eligible, ready;
    };

    FrHandle Child(u32 id) const { return FrFrameGetChild(Frame(), id); }

    FrHandle Button(u32 id, TextId text) {
        return FrFrameCreate(Frame(), kVnFactionButtonStyle, id, UiCtlBtnProc,
                             reinterpret_cast<FrParam>(TextEncodeId(text)), nullptr);
    }

    void Text(const TextWord* text) {
        const FrHandle f = Frame();
        FrHandle t = Child(VN_FACTION_TEXT);
        // Created on first use and reused afterwards, so the page without a row and the full page
        // share this path.
        if (!t) {
            t = FrFrameCreate(f, kVnFactionTextStyle, VN_FACTION_TEXT, CtlTextMlProc, 0, nullptr);
            if (t && FrFrameIsValid(t))
                FrFrameSetMouseMask(t, 0, ~0u);
        }
        if (t && FrFrameIsValid(t))
            FrFrameSend(t, CTLTEXTML_MSG_SET_TEXT, reinterpret_cast<FrParam>(text), 0);
    }

    // Creates the children once and returns false as soon as the frame is gone, which tells
    // OnAttach to stop.
    bool Build() {
        const FrHandle f = Frame();
        Text(TextEncodeId(kVnFactionUnknown));
        if (!FrFrameIsValid(f))
            return false;
        const TextWord* title = TextEncodeIdArgs(
            m_row->title, {TextArgNum(TEXT_ARG_NUM_FIRST, VN_FACTION_AMOUNT), TextArgNum(TEXT_ARG_NUM_FIRST + 1, VN_FACTION_AMOUNT)});
        if (const FrHandle t = FrFrameCreate(f, kVnFactionTitleStyle, VN_FACTION_TITLE, CtlTextProc,
                                             reinterpret_cast<FrParam>(title), nullptr))
            FrFrameSetFont(t, kVnFactionTitleFont);
        if (!FrFrameIsValid(f))
            return false;
        if (const FrHandle donate = Button(VN_FACTION_DONATE, kVnFactionDonate)) {
            // Starts hidden and disabled, so it cannot be clicked before Refresh has checked the
            // terms.
            FrFrameShow(donate, 0);
            if (FrFrameIsValid(donate))
                FrFrameEnable(donate, 0);
        }
        if (!FrFrameIsValid(f))
            return false;
        Button(VN_FACTION_LEAVE, kVnFactionLeave);
        if (!FrFrameIsValid(f))
            return false;
        // The faction travels by value as the creation parameter; the name box looks up its own
        // row with it.
        if (const FrHandle box = FrFrameCreate(f, kVnFactionBoxStyle, VN_FACTION_NAME_BOX, VnGuildNameBoxProc,
                                               FrParam(m_faction), nullptr))
            FrFramePushProc(box, UiCtlBackgroundProc, UI_BACK_DARK);
        return FrFrameIsValid(f) != 0;
    }

    const char16_t* GuildName() const {
        const char16_t* name = VnGuildUse().allianceName();
        return name ? name : u"";
    }

    // Queries the values afresh on each call. Nothing is cached, so the update methods can be
    // called in any order after an event. m_row must not be null.
    Terms Read() const {
        const VnGuildOps& ops = VnGuildUse();
        Terms t{};
        t.allegiance = ops.allegiance();
        t.points = ops.progress(m_row->ownCounter);
        ops.alliance(&t.allianceFaction, &t.alliancePoints);
        t.guild = ops.ownGuild() != 0;
        // Needs a guild, an alliance of this faction, and an own allegiance that is either none or
        // this faction. For faction 1, allegiance 4 or 1 passes and 0 fails.
        t.eligible = t.guild && (t.allegiance == kVnFactionAllegianceNone || t.allegiance == m_faction) &&
                     t.allianceFaction == m_faction;
        t.ready = t.eligible && t.points >= VN_FACTION_AMOUNT;
        return t;
    }

    void Explain() {
        const Terms t = Read();
        TextId id;
        // The order of the tests decides which obstacle is named when several apply: a player of
        // the other allegiance without a guild gets textB, not textF. Points of exactly
        // VN_FACTION_AMOUNT give textA, the same limit that ready uses.
        if (t.allegiance != kVnFactionAllegianceNone && t.allegiance != m_faction)
            id = m_row->textB;
        else if (!t.guild)
            id = m_row->textF;
        else if (t.allianceFaction != m_faction)
            id = m_row->textD;
        else if (t.points < VN_FACTION_LOW)
            id = m_row->textC;
        else if (t.points >= VN_FACTION_AMOUNT)
            id = m_row->textA;
        else
            id = m_row->textE;
        m_text = id;
        // Each of the texts is given the same five arguments in the same slots, so the choice of
        // id does not affect this call.
        Text(TextEncodeIdArgs(id, {TextArgNum(TEXT_ARG_NUM_FIRST, t.alliancePoints),
                                   TextArgNum(TEXT_ARG_NUM_FIRST + 1, t.points),
                                   TextArgNum(TEXT_ARG_NUM_FIRST + 2, VN_FACTION_AMOUNT),
                                   TextArgStr(TEXT_ARG_STR_FIRST, m_ownName),
                                   TextArgStr(TEXT_ARG_STR_FIRST + 1, GuildName())}));
    }

    void Refresh() {
        const FrHandle f = Frame();
        Explain();
        if (!FrFrameIsValid(f))
            return;
        const Terms t = Read();
        // Acts only on a real change of visibility. A new layout is then needed because Layout
        // leaves out hidden pieces and moves the rest up.
        if (const FrHandle title = Child(VN_FACTION_TITLE); title && (FrFrameIsShown(title) != 0) != t.eligible) {
            FrFrameShow(title, t.eligible);
            if (FrFrameIsValid(f))
                FrFrameQueueLayout(f);
        }
        if (!FrFrameIsValid(f))
            return;
        UpdateBox();
        if (FrFrameIsValid(f))
            UpdateDonate();
    }

    // Present while ready; usable while no donation is pending.
    void UpdateBox() {
        const FrHandle box = Child(VN_FACTION_NAME_BOX);
        if (!box)
            return;
        const bool ready = Read().ready;
        if ((FrFrameIsShown(box) != 0) != ready) {
            FrFrameShow(box, ready);
            if (FrFrameIsValid(Frame()))
                FrFrameQueueLayout(Frame());
        }
        // While a donation is pending the box stays visible but disabled, so the typed name cannot
        // change under the request.
        if (FrFrameIsValid(box))
            FrFrameEnable(box, ready && !(m_flags & 2));
    }

    void UpdateDonate() {
        const FrHandle donate = Child(VN_FACTION_DONATE);
        if (!donate)
            return;
        const bool ready = Read().ready;
        FrFrameShow(donate, ready);
        // With ready true, flags 1 enable the button, while 0 (no match) and 3 (match, but
        // pending) disable it. No layout is queued, because Layout reserves the button's place
        // even while it is hidden.
        if (FrFrameIsValid(donate))
            FrFrameEnable(donate, ready && (m_flags & 1) && !(m_flags & 2));
    }

    void SetMatch(bool on) { m_flags = on ? m_flags | 1u : m_flags & ~1u; }

    void Donate() {
        // A second donation must not start before the first is answered. The disabled button keeps
        // clicks away, and this check guards that rule.
        if (m_flags & 2)
            AssertFatal("!pending", "VnGuildAdjustFaction", __LINE__);
        // Set before the request goes out: OnDone and OnFailed ignore answers without this bit,
        // even one that arrived during the donate call.
        m_flags |= 2;
        const FrHandle f = Frame();
        UpdateBox();
        if (FrFrameIsValid(f))
            UpdateDonate();
        VnGuildUse().donate(0, m_faction, VN_FACTION_AMOUNT);
    }

    FrSize Natural(u32 id, float width) const {
        FrSize out{0, 0};
        if (const FrHandle c = Child(id))
            FrFrameMeasure(&out, c, FrSize{width, 0});
        return out;
    }
    void Place(u32 id, float x, float y, float w, float h) const {
        // Negative sizes, possible when the page is very small, are raised to zero.
        if (const FrHandle c = Child(id))
            FrFrameSetRect(c, FrPoint{x, y}, FrSize{std::max(w, 0.0f), std::max(h, 0.0f)});
    }

    // Text, title and (when present) the name box from the top with a line
    // between; the buttons along the bottom at the right. y grows upwards.
    void Layout(float width, float height) {
        const float line = FrFrameGetFontHeight(Frame());
        float top = height;
        for (const u32 id : {u32(VN_FACTION_TEXT), u32(VN_FACTION_TITLE), u32(VN_FACTION_NAME_BOX)}) {
            const FrHandle c = Child(id);
            if (!c || !FrFrameIsShown(c))
                continue;
            const FrSize s = Natural(id, width);
            top -= s.height;
            Place(id, 0, top, width, s.height);
            top -= line;
        }
        float band = 0, right = width;
        // Leave comes first and so gets the right edge, with donate to its left. The test is for
        // existence, not visibility, so leave does not move when donate appears.
        for (const u32 id : {u32(VN_FACTION_LEAVE), u32(VN_FACTION_DONATE)}) {
            if (!Child(id))
                continue;
            const FrSize b = Natural(id, VN_FACTION_BUTTON_WIDTH);
            band = std::max(band, b.height);
            right -= VN_FACTION_BUTTON_WIDTH;
            Place(id, right, 0, VN_FACTION_BUTTON_WIDTH, band);
        }
    }

    // Points into the static table and is not owned; null means a faction without a row.
    const VnFactionRow* m_row = nullptr;
    char16_t m_ownName[VN_FACTION_NAME_CHARS + 1] = {};
    // m_flags holds bit 1 while the typed name matches and bit 2 from Donate until the answer
    // arrives. Both also leave the page through OnGetState.
    u32 m_faction = 0, m_flags = 0;
    TextId m_text = kVnFactionUnknown;
};

}  // namespace

// Null for a faction of 2 or more; callers must test the result.
const VnFactionRow* VnFactionRowOf(u32 faction) { return faction < 2 ? &kVnFactionRows[faction] : nullptr; }

u32 VnGuildAdjustFactionProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<VnGuildAdjustFaction>(msg, wparam, lparam);
}

u32 VnGuildNameBoxProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle f = msg->frame;
    // Null before attach and after detach, hence the tests of b in the handlers below.
    auto* b = msg->instance ? static_cast<VnNameBox*>(*msg->instance) : nullptr;
    switch (msg->id) {
    case FR_MSG_ATTACH: {
        // Stored before any child is created, so an early return still leaves the object for
        // FR_MSG_DETACH to free.
        b = new VnNameBox;
        *msg->instance = b;
        const FrParam param = wparam ? *reinterpret_cast<const FrParam*>(wparam) : 0;
        const VnFactionRow* row = VnFactionRowOf(u32(param));
        // The page creates this box only after finding its own row, so a faction without one is a
        // programming error here.
        if (!row)
            AssertFatal("faction", "VnGuildAdjustFaction", __LINE__);
        for (const u32 id : {u32(VN_NAMEBOX_LABEL), u32(VN_NAMEBOX_PROMPT)}) {
            const FrHandle t = FrFrameCreate(f, kVnFactionTextStyle, id, CtlTextMlProc, 0, nullptr);
            if (!FrFrameIsValid(f))
                return 0;
            if (!t)
                continue;
            FrFrameSetMouseMask(t, 0, ~0u);
            if (id == VN_NAMEBOX_LABEL && FrFrameIsValid(t))
                FrFrameSetFont(t, kVnFactionLabelFont);
            if (FrFrameIsValid(t))
                FrFrameSend(t, CTLTEXTML_MSG_SET_TEXT,
                            reinterpret_cast<FrParam>(TextEncodeId(id == VN_NAMEBOX_LABEL ? row->label : row->prompt)), 0);
        }
        if (const FrHandle edit = FrFrameCreate(f, kVnFactionEditStyle, VN_NAMEBOX_EDIT, GmClockEditProc, 0, nullptr)) {
            // Counts the terminator, matching the buffer size that VnNameBoxCompare reads with.
            FrFrameSend(edit, CTL_EDIT_MSG_SET_CAPACITY, VN_FACTION_NAME_CHARS + 1, 0);
            if (FrFrameIsValid(edit))
                FrFrameSend(edit, CTL_EDIT_MSG_SET_PLACEHOLDER, reinterpret_cast<FrParam>(TextEncodeId(kVnFactionEmpty)), 0);
        }
        // The row stays reachable through the faction kept as user data.
        if (FrFrameIsValid(f))
            FrFrameSetUserData(f, u32(param));
        return 0;
    }
    case FR_MSG_DETACH:
        if (b) {
            *msg->instance = nullptr;
            delete b;
        }
        return 0;
    case FR_MSG_CHILD_NOTIFY: {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        if (!b || !n || n->senderId != VN_NAMEBOX_EDIT)
            break;
        if (n->code == CTL_EDIT_CHANGED) {
            const bool now = VnNameBoxCompare(f, b);
            if (now != b->matches) {
                // Stored before the parent is told, so a VN_NAMEBOX_MATCHES query from within the
                // notification already gets the new value. The edit box's user data mirrors it as
                // 1 or 0.
                b->matches = now;
                if (const FrHandle edit = FrFrameGetChild(f, VN_NAMEBOX_EDIT))
                    FrFrameSetUserData(edit, now ? 1 : 0);
                FrFrameNotifyParent(f, VN_NAMEBOX_MATCH_CHANGED, now ? 1 : 0, 0);
            }
            return 0;
        }
        if (n->code == CTL_EDIT_ENTER) {
            // Enter on a wrong name is consumed without telling the parent.
            if (b->matches)
                FrFrameNotifyParent(f, VN_NAMEBOX_CONFIRMED, 0, 0);
            return 0;
        }
        break;
    }
    case FR_MSG_MEASURE: {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        if (m && m->wanted)
            *m->wanted = VnNameBoxPieces(f, m->offeredWidth, 0, false);
        return 0;
    }
    case FR_MSG_RESIZED: {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(wparam);
        if (s)
            VnNameBoxPieces(f, s->clientWidth, s->clientHeight, true);
        break;
    }
    case VN_NAMEBOX_MATCHES:
        return b && b->matches ? 1 : 0;
    case VN_NAMEBOX_EXPECT: {
        if (!b)
            return 0;
        // Clears the rest of an earlier, longer name and guarantees the terminator. A null name
        // leaves the expectation empty, which never matches.
        std::memset(b->expected, 0, sizeof b->expected);
        if (const auto* name = reinterpret_cast<const char16_t*>(wparam))
            for (u32 i = 0; i < VN_FACTION_NAME_CHARS && name[i]; ++i)
                b->expected[i] = name[i];
        const auto* guild = reinterpret_cast<const char16_t*>(lparam);
        if (const VnFactionRow* row = VnFactionRowOf(FrFrameGetUserData(f)))
            VnNameBoxText(f, VN_NAMEBOX_PROMPT,
                          TextEncodeIdArgs(row->prompt, {TextArgStr(TEXT_ARG_STR_FIRST, b->expected),
                                                         TextArgStr(TEXT_ARG_STR_FIRST + 1, guild ? guild : u"")}));
        // Recomputed without telling the page, which asks.
        if (FrFrameIsValid(f)) {
            // Runs only if the frame outlived the prompt update, because b is deleted on detach.
            b->matches = VnNameBoxCompare(f, b);
            if (const FrHandle edit = FrFrameGetChild(f, VN_NAMEBOX_EDIT))
                FrFrameSetUserData(edit, b->matches ? 1 : 0);
        }
        return 0;
    }
    default:
        break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}
