// The guild tabard page.
#include "Ui/StoreVendorTemplates/Vendor/VnGuildTabard.h"

#include <algorithm>
#include <cstring>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Client/Guild/GuCli.h"
#include "Client/Item/ItCliMsg.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrText.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/SkillsItems/Items/GmAgentDoll.h"
#include "Ui/SkillsItems/Items/GmGold.h"
#include "Ui/StoreVendorTemplates/Vendor/VnGuild.h"
#include "Ui/StoreVendorTemplates/Vendor/VnGuildTabardPickers.h"
#include "Ui/StoreVendorTemplates/Vendor/VnService.h"

namespace {

// Runs the page on which a guild's cape is designed and paid for. It switches between a notice for
// players without a guild and a designer with a preview doll and three pickers, and each state has
// its own subscriptions and children. The design is held in m_design: a picker's change or a
// random roll is written into it, sent to the doll, and then compared with the guild's cape to
// decide whether Accept is offered. Accept sends the design with the price and marks a request as
// pending until the done event closes the page or the failed event shows an error.
constexpr TextId kVnTabardNoGuild = 1037, kVnTabardHelp = 1027, kVnTabardAccept = 35, kVnTabardRandom = 34,
                 kVnTabardLeave = 967;
constexpr u32 kVnTabardTextStyle = 0x10000, kVnTabardLeaveStyle = 0x88000, kVnTabardButtonStyle = 0x8000,
              kVnTabardGoldStyle = 0x8000, kVnTabardHelpFont = 8;
constexpr u32 kVnTabardZoomFlag = 8, kVnTabardViewNear = 6, kVnTabardViewWhole = 1;
// The events of the designer state, subscribed by EnterDesigner and dropped by OnLeft.
// GUCLI_EVENT_JOINED is not among them, since it is wanted only while the player has no guild.
constexpr u32 kVnTabardDesignerEvents[] = {VN_EVENT_FAILED, VN_EVENT_DONE, ITCLI_EVENT_GOLD, GUCLI_EVENT_RANK,
                                           GUCLI_EVENT_LEFT};
// The pickers Randomize goes through. A further picker would also have to be added to the sender
// test in OnChildNotify and to the table in BuildDesigner.
constexpr u32 kVnTabardPickers[] = {VN_TABARD_COLOURS, VN_TABARD_EMBLEMS, VN_TABARD_PATTERNS};

class VnGuildTabard : public UiCtlBase {
public:
    void OnAttach(FrParam w) override {
        // The creation parameter arrives through a pointer. A null pointer and a zero parameter
        // both end in the assertion, before the offer is read.
        const FrParam p = w ? *reinterpret_cast<const FrParam*>(w) : 0;
        if (!p)
            AssertFatal("offer", "VnGuildTabard", __LINE__);
        // Taken before either state is entered, because BuildDesigner shows the price and
        // UpdateAccept compares gold with it.
        m_price = VnServiceTakeOffer(w, VN_SERVICE_GUILD_TABARD).value;
        if (VnGuildUse().ownGuild())
            EnterDesigner();
        else
            EnterNoGuild();
    }

    void OnChildNotify(FrParam w) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(w);
        if (!n || n->code < FR_NOTIFY_CLASS_FIRST)
            return;
        // Picker changes count only in the designer, and only from the three picker children; a
        // change from another sender falls through to the button test and ends there.
        if (m_state == VN_TABARD_DESIGNER && n->code == VN_PICKER_CHANGED &&
            (n->senderId == VN_TABARD_COLOURS || n->senderId == VN_TABARD_EMBLEMS || n->senderId == VN_TABARD_PATTERNS)) {
            PickerChanged(n->senderId);
            return;
        }
        if (n->code != CTL_BTN_CLICKED)
            return;
        switch (n->senderId) {
        // Leave is the one button both states have, so it works without a state test; the other
        // three need the designer.
        case VN_TABARD_LEAVE:
            VnServiceExit(Frame());
            break;
        case VN_TABARD_ACCEPT:
            if (m_state == VN_TABARD_DESIGNER)
                Accept();
            break;
        case VN_TABARD_RANDOM:
            if (m_state == VN_TABARD_DESIGNER)
                Randomize();
            break;
        case VN_TABARD_ZOOM:
            if (m_state == VN_TABARD_DESIGNER)
                Zoom();
            break;
        default:
            break;
        }
    }

    void OnResized(FrParam w) override {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(w);
        if (s)
            Layout(s->clientWidth, s->clientHeight);
    }

    // Swaps the notice for the designer. The old children are cleared first because both states
    // use the child ids of the help text and the Leave button.
    void OnJoined(FrParam) {
        if (m_state != VN_TABARD_NO_GUILD)
            return;
        Clear();
        FrFrameUnsubscribe(Frame(), GUCLI_EVENT_JOINED);
        if (FrFrameIsValid(Frame()))
            EnterDesigner();
    }
    // The reverse of OnJoined: drops the designer's children and its subscriptions, then shows the
    // notice if the frame still exists.
    void OnLeft(FrParam) {
        if (m_state != VN_TABARD_DESIGNER)
            return;
        Clear();
        for (const u32 e : kVnTabardDesignerEvents)
            FrFrameUnsubscribe(Frame(), e);
        if (FrFrameIsValid(Frame()))
            EnterNoGuild();
    }
    // Serves both the rank and the gold event, as each can change whether the player may accept.
    void OnUpdate(FrParam) {
        if (m_state == VN_TABARD_DESIGNER)
            UpdateAccept();
    }
    void OnDone(FrParam r) {
        // Without a pending request, or for another service's answer, nothing happens.
        if (!(m_flags & 1) || !VnServiceAnswerIsFor(r, VN_SERVICE_GUILD_TABARD))
            return;
        m_flags &= ~1u;
        VnServiceExit(Frame());
    }
    void OnFailed(FrParam r) {
        if (!(m_flags & 1) || !VnServiceAnswerIsFor(r, VN_SERVICE_GUILD_TABARD))
            return;
        // Has to be cleared before UpdateAccept, which would otherwise keep the button hidden and
        // the player could not try again.
        m_flags &= ~1u;
        VnFailedRecord rec;
        std::memcpy(&rec, reinterpret_cast<const void*>(r), sizeof rec);
        UpdateAccept();
        // Its own child id, replacing the one before: child 0 is the help.
        if (FrFrameIsValid(Frame()))
            VnServiceShowError(Frame(), VN_TABARD_ERROR, VN_SERVICE_GUILD_TABARD, rec.code);
    }
    u32 OnGetState(FrParam out) {
        // With a pointer given, the caller's array needs room for 2 + VN_CAPE_WORDS values: the
        // flags, the view toggle, then the design. A null pointer gets just the state.
        if (auto* o = reinterpret_cast<u32*>(out)) {
            o[0] = m_flags;
            o[1] = m_zoomed;
            std::memcpy(o + 2, m_design, sizeof m_design);
        }
        return m_state;
    }

    static constexpr UiCtlMsgEntry<VnGuildTabard> kMessages[] = {
        UiCtlObserve(GUCLI_EVENT_JOINED, &VnGuildTabard::OnJoined),
        UiCtlObserve(GUCLI_EVENT_LEFT, &VnGuildTabard::OnLeft),
        UiCtlObserve(GUCLI_EVENT_RANK, &VnGuildTabard::OnUpdate),
        UiCtlObserve(ITCLI_EVENT_GOLD, &VnGuildTabard::OnUpdate),
        UiCtlObserve(VN_EVENT_DONE, &VnGuildTabard::OnDone),
        UiCtlObserve(VN_EVENT_FAILED, &VnGuildTabard::OnFailed),
        UiCtlAnswer(VN_TABARD_GET_STATE, &VnGuildTabard::OnGetState, UI_CTL_LPARAM),
    };

private:
    FrHandle Child(u32 id) const { return FrFrameGetChild(Frame(), id); }

    // The guild's cape when it has one within range. The record is the
    // server's: a value out of range would reach fatal bounds in the
    // pickers, so such a cape counts as none.
    const u32* GuildCape() const {
        // Returns the pointer from guildCape itself, not a copy. A null result means that the
        // guild has no cape or one that failed the range test, and callers treat both alike.
        const VnGuildOps& ops = VnGuildUse();
        const u32* cape = ops.guildCape(ops.ownGuild());
        if (cape && !VnCapeInRange(cape)) {
            LogPrintfA(2, "VnGuildTabard: guild cape out of range (%u %u %u %u %u %u); designing a new one", cape[0],
                       cape[1], cape[2], cape[3], cape[4], cape[5]);
            return nullptr;
        }
        return cape;
    }

    void Clear() {
        const FrHandle f = Frame();
        // Relies on VN_TABARD_ERROR being the highest child id: a child numbered above it would
        // survive the change of state. The frame is tested before each step, as destroying a child
        // may end it.
        for (u32 id = 0; id <= VN_TABARD_ERROR && FrFrameIsValid(f); ++id)
            if (const FrHandle c = Child(id))
                FrFrameDestroy(c);
        m_state = VN_TABARD_NONE;
    }

    // A text of 0 creates the button without a caption, as for the zoom button.
    FrHandle Button(u32 id, u32 style, TextId text, const char16_t* name) {
        return FrFrameCreate(Frame(), style, id, UiCtlBtnProc, text ? reinterpret_cast<FrParam>(TextEncodeId(text)) : 0,
                             name);
    }

    // Listens only for joining a guild, the one event that leads out of this state.
    void EnterNoGuild() {
        const FrHandle f = Frame();
        m_state = VN_TABARD_NO_GUILD;
        FrFrameSubscribe(f, GUCLI_EVENT_JOINED);
        FrFrameCreate(f, kVnTabardTextStyle, VN_TABARD_HELP, CtlTextProc,
                      reinterpret_cast<FrParam>(TextEncodeId(kVnTabardNoGuild)), nullptr);
        if (!FrFrameIsValid(f))
            return;
        Button(VN_TABARD_LEAVE, kVnTabardLeaveStyle, kVnTabardLeave, nullptr);
        if (!FrFrameIsValid(f))
            return;
        // The form is applied once the children exist, and the layout is refreshed after it.
        FrFrameApplyForm(f, u"VnGuildTabard-Empty");
        if (FrFrameIsValid(f))
            FrFrameUpdateLayout(f);
    }

    // Builds the children first, then fills m_design, then decides on Accept, because each step
    // reads what the one before produced. A false result from BuildDesigner means the frame is
    // gone.
    void EnterDesigner() {
        const FrHandle f = Frame();
        m_state = VN_TABARD_DESIGNER;
        for (const u32 e : kVnTabardDesignerEvents)
            FrFrameSubscribe(f, e);
        if (!BuildDesigner())
            return;
        if (const u32* cape = GuildCape()) {
            // The pickers were created with this same cape, so the design matches them without
            // asking. It also equals the guild's cape, so UpdateAccept keeps Accept off until
            // something is changed.
            std::memcpy(m_design, cape, sizeof m_design);
            Preview();
        } else {
            // With no usable cape to start from, the pickers roll a design and write it into
            // m_design.
            Randomize();
        }
        if (!FrFrameIsValid(f))
            return;
        UpdateAccept();
        if (!FrFrameIsValid(f))
            return;
        FrFrameApplyForm(f, u"VnGuildTabard-Full");
        if (FrFrameIsValid(f))
            FrFrameUpdateLayout(f);
    }

    // Creates the designer's children and returns false as soon as the frame is gone, which tells
    // EnterDesigner to stop.
    bool BuildDesigner() {
        const FrHandle f = Frame();
        if (const FrHandle help = FrFrameCreate(f, kVnTabardTextStyle, VN_TABARD_HELP, CtlTextProc,
                                                reinterpret_cast<FrParam>(TextEncodeId(kVnTabardHelp)), nullptr))
            FrFrameSetFont(help, kVnTabardHelpFont);
        if (!FrFrameIsValid(f))
            return false;
        if (const FrHandle doll = FrFrameCreate(f, 0, VN_TABARD_DOLL, GmAgentDollProc, 0, u"Doll")) {
            FrFrameMoveSibling(doll, 2, 0);  // behind its siblings
            if (FrFrameIsValid(doll))
                FrFrameSend(doll, GM_AGENT_DOLL_MSG_AGENT, VnGuildUse().ownAgent(), 0);
            // The doll starts in the whole view, which is what the initial value 1 of m_zoomed
            // stands for.
            if (FrFrameIsValid(doll))
                FrFrameSend(doll, GM_AGENT_DOLL_MSG_FOCUS, kVnTabardViewWhole, 0);
        }
        if (!FrFrameIsValid(f))
            return false;
        if (const FrHandle zoom = Button(VN_TABARD_ZOOM, kVnTabardButtonStyle, 0, u"BtnZoom"))
            FrFramePushProc(zoom, VnGuildArrowImageProc, kVnTabardZoomFlag);
        if (!FrFrameIsValid(f))
            return false;
        // The pickers start from the guild's cape, or from nothing.
        const FrParam cape = reinterpret_cast<FrParam>(GuildCape());
        const struct {
            u32 id;
            FrMsgProc proc;
            const char16_t* name;
        } kPickers[] = {{VN_TABARD_COLOURS, VnGuildTabardColorProc, u"ColorPicker"},
                        {VN_TABARD_PATTERNS, VnGuildTabardPatternProc, u"PatternPicker"},
                        {VN_TABARD_EMBLEMS, VnGuildTabardEmblemProc, u"EmblemPicker"}};
        for (const auto& p : kPickers) {
            // Each picker gets the same cape pointer, null when there is none. GuildCape has
            // already turned away values out of range.
            FrFrameCreate(f, 0, p.id, p.proc, cape, p.name);
            if (!FrFrameIsValid(f))
                return false;
        }
        if (const FrHandle gold = FrFrameCreate(f, kVnTabardGoldStyle, VN_TABARD_GOLD, GmGoldProc, 0, u"Gold"))
            FrFrameSend(gold, GM_GOLD_MSG_SET_AMOUNT, m_price, 0);
        if (!FrFrameIsValid(f))
            return false;
        Button(VN_TABARD_ACCEPT, kVnTabardButtonStyle, kVnTabardAccept, u"BtnAccept");
        if (!FrFrameIsValid(f))
            return false;
        Button(VN_TABARD_RANDOM, kVnTabardButtonStyle, kVnTabardRandom, u"BtnRandom");
        if (!FrFrameIsValid(f))
            return false;
        Button(VN_TABARD_LEAVE, kVnTabardButtonStyle, kVnTabardLeave, u"BtnCancel");
        return FrFrameIsValid(f) != 0;
    }

    void Preview() {
        // The doll is given the address of m_design, so a change to the array is followed by
        // another call to this method.
        if (const FrHandle doll = Child(VN_TABARD_DOLL))
            FrFrameSend(doll, GM_AGENT_DOLL_MSG_CAPE, reinterpret_cast<FrParam>(m_design), 0);
    }

    // Works in two passes: the pickers are first told to roll, and only then asked to write their
    // choices into the one shared m_design. The doll is updated once, after the last write.
    void Randomize() {
        const FrHandle f = Frame();
        for (const u32 id : kVnTabardPickers)
            if (const FrHandle p = Child(id); p && FrFrameIsValid(f))
                FrFrameSend(p, VN_PICKER_RANDOM, 0, 0);
        for (const u32 id : kVnTabardPickers)
            if (const FrHandle p = Child(id); p && FrFrameIsValid(f))
                FrFrameSend(p, VN_PICKER_WRITE, 0, reinterpret_cast<FrParam>(m_design));
        if (!FrFrameIsValid(f))
            return;
        Preview();
        if (FrFrameIsValid(f))
            UpdateAccept();
    }

    // Only the picker that changed writes again; the choices of the other two are already in
    // m_design from earlier.
    void PickerChanged(u32 id) {
        const FrHandle f = Frame();
        if (const FrHandle p = Child(id))
            FrFrameSend(p, VN_PICKER_WRITE, 0, reinterpret_cast<FrParam>(m_design));
        if (!FrFrameIsValid(f))
            return;
        Preview();
        if (FrFrameIsValid(f))
            UpdateAccept();
    }

    void UpdateAccept() {
        const FrHandle accept = Child(VN_TABARD_ACCEPT);
        if (!accept)
            return;
        const VnGuildOps& ops = VnGuildUse();
        // The guild is tested first, so the cape is not asked for guild 0. This is the cape as
        // guildCape gives it, without the range test of GuildCape.
        const u32* cape = ops.ownGuild() ? ops.guildCape(ops.ownGuild()) : nullptr;
        // Accept needs no pending request, a guild, enough gold, at least the leader's rank and a
        // design that differs from the present cape. One differing word is enough, and a guild
        // without a cape passes the last test with whatever design is shown.
        const bool on = !(m_flags & 1) && ops.ownGuild() && ops.gold() >= m_price &&
                        ops.ownRank() >= VN_TABARD_LEADER_RANK &&
                        (!cape || std::memcmp(cape, m_design, sizeof m_design) != 0);
        FrFrameShow(accept, on);
        // Showing the button may end it, so the handle is tested before the second call.
        if (FrFrameIsValid(accept))
            FrFrameEnable(accept, on);
    }

    void Accept() {
        if (m_flags & 1)
            return;  // a click queued behind the first
        VnGuildUse().setCape(m_price, m_design);
        m_flags |= 1;
        // With the pending bit set this hides and disables Accept; OnFailed is what can bring it
        // back.
        UpdateAccept();
    }

    // m_zoomed is 1 in the whole view and 0 in the near one. It starts at 1, so the first click
    // stores 0 and sends kVnTabardViewNear, and the second stores 1 and sends kVnTabardViewWhole.
    void Zoom() {
        const bool was = m_zoomed != 0;
        m_zoomed = was ? 0 : 1;
        if (const FrHandle doll = Child(VN_TABARD_DOLL))
            FrFrameSend(doll, GM_AGENT_DOLL_MSG_FOCUS, was ? kVnTabardViewNear : kVnTabardViewWhole, 0);
    }

    // Gives 0 by 0 for a missing child, so Layout can serve the notice as well, which has just the
    // help text and Leave.
    FrSize Natural(u32 id, float width) const {
        FrSize out{0, 0};
        if (const FrHandle c = Child(id))
            FrFrameMeasure(&out, c, FrSize{width, 0});
        return out;
    }
    // Ignores missing children and raises negative sizes to 0, which happens when the page is
    // lower than its contents.
    void Place(u32 id, float x, float y, float w, float h) const {
        if (const FrHandle c = Child(id))
            FrFrameSetRect(c, FrPoint{x, y}, FrSize{std::max(w, 0.0f), std::max(h, 0.0f)});
    }

    // The help on top; the buttons along the bottom with the gold at the
    // left; the preview in the left third and the pickers stacked on the
    // right (colours, pattern, emblems). y grows upwards.
    void Layout(float width, float height) {
        const FrSize help = Natural(VN_TABARD_HELP, width);
        const float top = height - help.height;
        Place(VN_TABARD_HELP, 0, top, width, help.height);
        float band = 0, right = width;
        // Placed from the right edge inwards, each at least 100 wide. At a width of 600 with
        // narrow buttons, Leave is at 500, Random at 400 and Accept at 300. The band takes the
        // height of the tallest button.
        for (const u32 id : {u32(VN_TABARD_LEAVE), u32(VN_TABARD_RANDOM), u32(VN_TABARD_ACCEPT)}) {
            if (!Child(id))
                continue;
            const FrSize b = Natural(id, 0);
            const float w = std::max(b.width, 100.0f);
            right -= w;
            Place(id, right, 0, w, b.height);
            band = std::max(band, b.height);
        }
        const FrSize gold = Natural(VN_TABARD_GOLD, 0);
        Place(VN_TABARD_GOLD, 0, (band - gold.height) / 2, gold.width, gold.height);
        // Leaves 4 free above the buttons and 4 below the help. With a height of 400, help 40 high
        // and a band of 24, top is 360, bottom 28 and room 328.
        const float bottom = band + 4, room = top - 4 - bottom;
        const float dollWidth = width / 3;
        Place(VN_TABARD_DOLL, 0, bottom, dollWidth, room);
        // Puts the zoom button in the doll's upper right corner, 4 in from both edges: with a doll
        // 200 wide and top at 360 it covers x 175 to 196 and y 331 to 352.
        Place(VN_TABARD_ZOOM, dollWidth - 25, top - 29, 21, 21);
        const float x = dollWidth + 8, w = width - x;
        const FrSize colours = Natural(VN_TABARD_COLOURS, w), patterns = Natural(VN_TABARD_PATTERNS, w);
        // Stacks downwards with gaps of 4. With top at 360, colours 60 high and patterns 50 high,
        // they land at y 296 and 242.
        float y = top - 4 - colours.height;
        Place(VN_TABARD_COLOURS, x, y, w, colours.height);
        y -= patterns.height + 4;
        Place(VN_TABARD_PATTERNS, x, y, w, patterns.height);
        // The emblems take what is left above the button band: with y at 242 and bottom at 28 they
        // are 210 high.
        Place(VN_TABARD_EMBLEMS, x, bottom, w, y - 4 - bottom);
    }

    // Bit 0 of m_flags marks a request sent by Accept and not yet answered. m_state decides which
    // buttons and events are obeyed.
    u32 m_flags = 0, m_price = 0, m_state = VN_TABARD_NONE, m_zoomed = 1;
    // The design on show, in the word order of the guild's cape record, so that it can be copied
    // from it and compared with it as a block.
    u32 m_design[VN_CAPE_WORDS] = {};
};

}  // namespace

u32 VnGuildTabardProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<VnGuildTabard>(msg, wparam, lparam);
}
