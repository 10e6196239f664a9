// The guild registration page and its name-and-tag input.
#include "Ui/StoreVendorTemplates/Vendor/VnGuildRegister.h"

#include <algorithm>
#include <cstring>

#include "Base/rtl/Assert.h"
#include "Client/Guild/GuCli.h"
#include "Client/Item/ItCliMsg.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrKey.h"
#include "Engine/Frame/FrText.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlPage.h"
#include "Ui/Controls/UiNameCreator.h"
#include "Ui/SkillsItems/Items/GmGold.h"
#include "Ui/StoreVendorTemplates/Vendor/VnGuild.h"
#include "Ui/StoreVendorTemplates/Vendor/VnService.h"

namespace {

// Runs the page on which a player founds a guild, together with the name-and-tag input inside it.
// On attach the page takes the price from the offer, then builds a note for a guild member or the
// form for anyone else. An edit in the input travels up as VN_GINPUT_CHANGED, and the page answers
// by asking the input for its validity and showing or hiding Accept. Accept reads both texts,
// marks a request as pending and calls registerGuild; the done event closes the page, the failed
// event frees the button and shows an error. Handles are tested again between calls, so work stops
// once a frame is gone.
constexpr TextId kVnGregNote = 1032, kVnGregAccept = 35, kVnGregLeave = 967, kVnGregNameLabel = 1025,
                 kVnGregTagLabel = 1026;
constexpr u32 kVnGregButtonStyle = 0x8100, kVnGregNoteStyle = 0x100, kVnGregViewStyle = 0x8100,
              kVnGregGoldStyle = 0x8100, kVnGregInputStyle = 0x300, kVnGregLabelFont = 7,
              kVnGregLabelColour = 0xFFFFEAB8u;
// The failure code whose text takes the typed name as an argument; OnFailed reads the name back
// from the input for it.
constexpr u32 kVnGregNameTaken = 14;

// ---------------------------------------------------------------- input

void VnGinputLabel(FrHandle f, u32 id, TextId text) {
    if (const FrHandle label =
            FrFrameCreate(f, kVnGregInputStyle, id, CtlTextProc, reinterpret_cast<FrParam>(TextEncodeId(text)), nullptr)) {
        FrFrameSetFont(label, kVnGregLabelFont);
        // The colour is sent by address, so this local has to outlive the send below.
        u32 colour = kVnGregLabelColour;
        if (FrFrameIsValid(label))
            FrFrameSend(label, CTL_TEXT_MSG_SET_COLOUR, reinterpret_cast<FrParam>(&colour), 0);
    }
}

// Creates the four children in order and gives up as soon as the frame itself is gone. The handle
// of the name creator is kept, because the focus is set only after the last child exists.
void VnGinputBuild(FrHandle f) {
    VnGinputLabel(f, VN_GINPUT_NAME_LABEL, kVnGregNameLabel);
    if (!FrFrameIsValid(f))
        return;
    const FrHandle name = FrFrameCreate(f, kVnGregInputStyle, VN_GINPUT_NAME, UiNameCreatorProc, UI_NAME_GUILD, nullptr);
    if (!FrFrameIsValid(f))
        return;
    VnGinputLabel(f, VN_GINPUT_TAG_LABEL, kVnGregTagLabel);
    if (!FrFrameIsValid(f))
        return;
    FrFrameCreate(f, kVnGregInputStyle, VN_GINPUT_TAG, UiNameCreatorProc, UI_NAME_TAG, nullptr);
    // The keyboard focus goes to the edit inside the name creator, not to the creator itself. The
    // name handle is tested again because two more children were created since it was returned.
    if (name && FrFrameIsValid(name))
        if (const FrHandle edit = FrFrameGetChild(name, UI_NAME_CHILD_EDIT))
            FrFrameSetFocus(edit);
}

// The pieces from the top: label, name, label, tag, with the gaps after
// each; measuring and placing share it.
FrSize VnGinputPieces(FrHandle f, float width, float height, bool place) {
    // The gaps scale with the font. With a line of 16, labels 16 high, entries 20 high and a
    // height of 200, the pieces land at y 184, 156, 108 and 80, and the returned height is 120.
    const float line = FrFrameGetFontHeight(f);
    const struct {
        u32 id;
        float gapAfter;
    } kOrder[] = {{VN_GINPUT_NAME_LABEL, line / 2}, {VN_GINPUT_NAME, 2 * line}, {VN_GINPUT_TAG_LABEL, line / 2},
                  {VN_GINPUT_TAG, 0}};
    float y = 0, widest = 0;
    for (const auto& piece : kOrder) {
        // A missing child takes no room, and its gap is dropped with it.
        const FrHandle c = FrFrameGetChild(f, piece.id);
        if (!c)
            continue;
        FrSize s{0, 0};
        FrFrameMeasure(&s, c, FrSize{width, 0});
        // The height matters only here, to turn a distance from the top into a y that grows
        // upwards; a call that only measures can pass 0.
        if (place)
            FrFrameSetRect(c, FrPoint{0, height - y - s.height}, FrSize{width, s.height});
        widest = std::max(widest, s.width);
        y += s.height + piece.gapAfter;
    }
    return FrSize{widest, y};
}

// Copies one entry's text into the caller's buffer of n characters. A null buffer is fatal, even
// when n is 0.
void VnGinputCopy(FrHandle f, u32 child, FrParam n, FrParam buffer) {
    if (!buffer)
        AssertFatal("buffer", "VnGuildRegister", __LINE__);
    auto* out = reinterpret_cast<char16_t*>(buffer);
    // Ends the string at once, so a missing child leaves an empty text instead of old contents.
    // With n at 0 there is no room even for the terminator, so nothing is written here.
    if (n)
        out[0] = 0;
    if (const FrHandle c = FrFrameGetChild(f, child))
        FrFrameSend(c, UI_NAME_MSG_GET_TEXT, n, buffer);
}

u32 VnGinputValid(FrHandle f) {
    // The tag is asked first.
    for (const u32 id : {u32(VN_GINPUT_TAG), u32(VN_GINPUT_NAME)}) {
        // Starts at 0 so that a missing child, or one that leaves the answer alone, counts as
        // invalid. The first invalid entry ends the loop without asking the other.
        u32 valid = 0;
        const FrHandle c = FrFrameGetChild(f, id);
        if (c)
            FrFrameSend(c, UI_NAME_MSG_IS_VALID, 0, reinterpret_cast<FrParam>(&valid));
        if (!valid)
            return 0;
    }
    return 1;
}

// ---------------------------------------------------------------- page

class VnGuildRegister : public UiCtlBase {
public:
    // The price has to be taken before either build, since BuildForm shows it and UpdateAccept
    // compares the player's gold with it. The guild events are subscribed here because both states
    // need them; the other events wait for BuildForm.
    void OnAttach(FrParam w) override {
        m_price = VnServiceTakeOffer(w, VN_SERVICE_GUILD_REGISTER).value;
        const FrHandle f = Frame();
        FrFrameSubscribe(f, GUCLI_EVENT_JOINED);
        FrFrameSubscribe(f, GUCLI_EVENT_LEFT);
        if (VnGuildUse().ownGuild())
            BuildInGuild();
        else
            BuildForm();
    }

    void OnChildNotify(FrParam w) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(w);
        // Only class notifications are of interest; codes below FR_NOTIFY_CLASS_FIRST are dropped
        // before the sender is looked at.
        if (!n || n->code < FR_NOTIFY_CLASS_FIRST)
            return;
        if (n->senderId == VN_GREG_LEAVE && n->code == CTL_BTN_CLICKED)
            VnServiceExit(Frame());
        else if (n->senderId == VN_GREG_ACCEPT && n->code == CTL_BTN_CLICKED)
            Accept();
        else if (n->senderId == VN_GREG_INPUT && n->code == VN_GINPUT_CHANGED)
            UpdateAccept();
    }

    void OnResized(FrParam w) override {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(w);
        if (s)
            Layout(s->clientWidth, s->clientHeight);
    }

    // Joining a guild closes the page in either state, even while a registration is still pending.
    void OnJoined(FrParam) { VnServiceExit(Frame()); }
    // Turns the member's note into the form. When the form is already up there is nothing to
    // replace, and returning early also keeps BuildForm from subscribing and creating its children
    // twice.
    void OnLeft(FrParam) {
        if (m_state == VN_GREG_FORM)
            return;
        const FrHandle f = Frame();
        for (const u32 id : {u32(VN_GREG_NOTE), u32(VN_GREG_LEAVE)})
            if (const FrHandle c = FrFrameGetChild(f, id); c && FrFrameIsValid(f))
                FrFrameDestroy(c);
        if (!FrFrameIsValid(f))
            return;
        // BuildForm asserts this state, so it has to be reset after the old children are gone and
        // before the call.
        m_state = VN_GREG_NONE;
        BuildForm();
        if (FrFrameIsValid(f))
            FrFrameUpdateLayout(f);
    }
    void OnGold(FrParam) { UpdateAccept(); }
    void OnDone(FrParam r) {
        // An answer counts only while this page has a request pending and only if it belongs to
        // the registration service; other answers are ignored.
        if (!(m_flags & 1) || !VnServiceAnswerIsFor(r, VN_SERVICE_GUILD_REGISTER))
            return;
        m_flags &= ~1u;
        VnServiceExit(Frame());
    }
    void OnFailed(FrParam r) {
        if (!(m_flags & 1) || !VnServiceAnswerIsFor(r, VN_SERVICE_GUILD_REGISTER))
            return;
        // Cleared before UpdateAccept, which keeps the button off for as long as the bit is set.
        m_flags &= ~1u;
        // The record is copied to a local, so the code can still be read after the calls below
        // whatever becomes of the sender's record.
        VnFailedRecord rec;
        std::memcpy(&rec, reinterpret_cast<const void*>(r), sizeof rec);
        const FrHandle f = Frame();
        UpdateAccept();
        if (!FrFrameIsValid(f))
            return;
        const TextId id = VnServiceErrorText(VN_SERVICE_GUILD_REGISTER, rec.code);
        const TextWord* text = TextEncodeId(id);
        // Declared outside the branch so that the buffer is still alive when VnGuildShowError uses
        // the text built from it. The extra character is for the terminator.
        char16_t name[VN_GREG_NAME_CHARS + 1] = {};
        if (rec.code == kVnGregNameTaken) {
            ReadInput(VN_GINPUT_GET_NAME, name, VN_GREG_NAME_CHARS + 1);
            text = TextEncodeIdArgs(id, {TextArgStr(TEXT_ARG_STR_FIRST, name)});
        }
        if (FrFrameIsValid(f))
            VnGuildShowError(f, VN_GREG_ERROR, text);
    }
    // The state is the return value, and the flags are written only when the caller gave a
    // pointer.
    u32 OnGetState(FrParam flags) {
        if (flags)
            *reinterpret_cast<u32*>(flags) = m_flags;
        return m_state;
    }

    // Ties events to handlers. The gold, done and failed events are subscribed by BuildForm, so
    // the member's note does not ask for them.
    static constexpr UiCtlMsgEntry<VnGuildRegister> kMessages[] = {
        UiCtlObserve(GUCLI_EVENT_JOINED, &VnGuildRegister::OnJoined),
        UiCtlObserve(GUCLI_EVENT_LEFT, &VnGuildRegister::OnLeft),
        UiCtlObserve(ITCLI_EVENT_GOLD, &VnGuildRegister::OnGold),
        UiCtlObserve(VN_EVENT_DONE, &VnGuildRegister::OnDone),
        UiCtlObserve(VN_EVENT_FAILED, &VnGuildRegister::OnFailed),
        UiCtlAnswer(VN_GREG_GET_STATE, &VnGuildRegister::OnGetState, UI_CTL_LPARAM),
    };

private:
    FrHandle Child(u32 id) const { return FrFrameGetChild(Frame(), id); }

    FrHandle Button(u32 id, TextId text) {
        return FrFrameCreate(Frame(), kVnGregButtonStyle, id, UiCtlBtnProc, reinterpret_cast<FrParam>(TextEncodeId(text)),
                             nullptr);
    }

    // Requires the state to be VN_GREG_NONE. The guild's name may be null and is replaced before
    // it becomes a text argument.
    void BuildInGuild() {
        if (m_state != VN_GREG_NONE)
            AssertFatal("state == 0", "VnGuildRegister", __LINE__);
        m_state = VN_GREG_IN_GUILD;
        const FrHandle f = Frame();
        const char16_t* guild = VnGuildUse().guildName(VnGuildUse().ownGuild());
        const TextWord* note = TextEncodeIdArgs(kVnGregNote, {TextArgStr(TEXT_ARG_STR_FIRST, guild ? guild : u"")});
        FrFrameCreate(f, kVnGregNoteStyle, VN_GREG_NOTE, CtlTextProc, reinterpret_cast<FrParam>(note), nullptr);
        if (FrFrameIsValid(f))
            Button(VN_GREG_LEAVE, kVnGregLeave);
    }

    // Requires the state to be VN_GREG_NONE, as after attach or after OnLeft has cleared the note.
    // The children are created one by one, with the frame tested after each.
    void BuildForm() {
        if (m_state != VN_GREG_NONE)
            AssertFatal("state == 0", "VnGuildRegister", __LINE__);
        m_state = VN_GREG_FORM;
        const FrHandle f = Frame();
        for (const u32 e : {u32(VN_EVENT_FAILED), u32(VN_EVENT_DONE), u32(ITCLI_EVENT_GOLD)})
            FrFrameSubscribe(f, e);
        Button(VN_GREG_ACCEPT, kVnGregAccept);
        if (!FrFrameIsValid(f))
            return;
        Button(VN_GREG_LEAVE, kVnGregLeave);
        if (!FrFrameIsValid(f))
            return;
        // The view receives this description by address during creation; it names VnGuildInputProc
        // as the procedure of the content that Input() later fetches.
        const CtlViewContent content{0, VnGuildInputProc, 0};
        FrFrameCreate(f, kVnGregViewStyle, VN_GREG_INPUT, UiCtlViewProc, reinterpret_cast<FrParam>(&content), nullptr);
        if (!FrFrameIsValid(f))
            return;
        if (const FrHandle gold = FrFrameCreate(f, kVnGregGoldStyle, VN_GREG_GOLD, GmGoldProc, 0, nullptr))
            FrFrameSend(gold, GM_GOLD_MSG_SET_AMOUNT, m_price, 0);
        // Comes last because it needs both the Accept button and the input to exist.
        if (FrFrameIsValid(f))
            UpdateAccept();
    }

    // The child is the scroll view, which does not take the input's messages itself, so the
    // content frame is looked up. The result is 0 when there is no view.
    FrHandle Input() const {
        const FrHandle view = Child(VN_GREG_INPUT);
        return view ? CtlViewGetContent(view) : 0;
    }
    // Leaves the buffer untouched when there is no input, which is why the callers fill theirs
    // with zeros first. The size counts the terminator: 33 for a name, 6 for a tag.
    void ReadInput(u32 msg, char16_t* out, u32 size) const {
        if (const FrHandle input = Input())
            FrFrameSend(input, msg, size, reinterpret_cast<FrParam>(out));
    }

    // Sets Accept from scratch out of the pending bit, guild, gold and input, so it can be called
    // after a change to one of them. Gold equal to the price is enough: with a price of 100, 100
    // passes and 99 does not. The input is asked last, only when the cheaper tests hold.
    void UpdateAccept() {
        const FrHandle accept = Child(VN_GREG_ACCEPT);
        if (!accept)
            return;
        const VnGuildOps& ops = VnGuildUse();
        const FrHandle input = Input();
        const bool on = !(m_flags & 1) && !ops.ownGuild() && ops.gold() >= m_price && input &&
                        FrFrameSend(input, VN_GINPUT_IS_VALID, 0, 0) != 0;
        // The button may have gone while the input was answering, so it is tested before use and
        // again between the two calls.
        if (!FrFrameIsValid(accept))
            return;
        FrFrameShow(accept, on);
        if (FrFrameIsValid(accept))
            FrFrameEnable(accept, on);
    }

    void Accept() {
        if (m_flags & 1)
            return;  // a click queued behind the first
        const FrHandle accept = Child(VN_GREG_ACCEPT);
        // The button goes off before the input is read; OnFailed turns it on again through
        // UpdateAccept if the conditions still hold.
        if (accept) {
            FrFrameShow(accept, 0);
            if (FrFrameIsValid(accept))
                FrFrameEnable(accept, 0);
        }
        char16_t name[VN_GREG_NAME_CHARS + 1] = {}, tag[VN_GREG_TAG_CHARS + 1] = {};
        ReadInput(VN_GINPUT_GET_NAME, name, VN_GREG_NAME_CHARS + 1);
        ReadInput(VN_GINPUT_GET_TAG, tag, VN_GREG_TAG_CHARS + 1);
        // Set before the request goes out, because OnDone and OnFailed ignore an answer that
        // arrives while the bit is clear.
        m_flags |= 1;
        VnGuildUse().registerGuild(m_price, name, tag);
    }

    // The size a child wants at the given width, or 0 by 0 when it does not exist, so Layout can
    // measure without testing each child first.
    FrSize Natural(u32 id, float width) const {
        FrSize out{0, 0};
        if (const FrHandle c = Child(id))
            FrFrameMeasure(&out, c, FrSize{width, 0});
        return out;
    }
    // A missing child is skipped and negative sizes become 0, so a page too small for its parts
    // yields empty rectangles.
    void Place(u32 id, float x, float y, float w, float h) const {
        if (const FrHandle c = Child(id))
            FrFrameSetRect(c, FrPoint{x, y}, FrSize{std::max(w, 0.0f), std::max(h, 0.0f)});
    }

    // From the top: the note; along the bottom: gold at the left, the
    // buttons at the right; the input in between. y grows upwards.
    void Layout(float width, float height) {
        float top = height;
        if (Child(VN_GREG_NOTE)) {
            const FrSize note = Natural(VN_GREG_NOTE, width);
            top -= note.height;
            Place(VN_GREG_NOTE, 0, top, width, note.height);
        }
        float band = 0;
        for (const u32 id : {u32(VN_GREG_ACCEPT), u32(VN_GREG_LEAVE)})
            band = std::max(band, Natural(id, VN_GREG_BUTTON_WIDTH).height);
        // Works from the right edge inwards. At a width of 400, Leave is placed at 300 and Accept
        // at 200, which leaves 200 for the gold. Without Accept, Leave keeps its place.
        float right = width;
        for (const u32 id : {u32(VN_GREG_LEAVE), u32(VN_GREG_ACCEPT)}) {
            if (!Child(id))
                continue;
            right -= VN_GREG_BUTTON_WIDTH;
            Place(id, right, 0, VN_GREG_BUTTON_WIDTH, band);
        }
        if (Child(VN_GREG_GOLD)) {
            // Gold is limited to the room left of the buttons and centred in their band: 16 high
            // in a band of 24 gives y 4.
            const FrSize gold = Natural(VN_GREG_GOLD, right);
            Place(VN_GREG_GOLD, 0, (band - gold.height) / 2, std::min(gold.width, right), gold.height);
        }
        Place(VN_GREG_INPUT, 0, band, width, top - band);
    }

    // Bit 0 of m_flags is set from Accept until the matching answer. m_price stays as taken on
    // attach. m_state leaves VN_GREG_NONE with the first build and can later change only from the
    // note to the form, through VN_GREG_NONE.
    u32 m_price = 0, m_flags = 0, m_state = VN_GREG_NONE;
};

u32 VnGuildRegisterPageProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<VnGuildRegister>(msg, wparam, lparam);
}

}  // namespace

// Answers the class query itself and hands the other messages to the page instance.
u32 VnGuildRegisterProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    // The focus group is the base: the keyboard goes to the first control.
    if (msg->id == FR_MSG_CLASS_QUERY) {
        reinterpret_cast<FrClassQuery*>(wparam)->base = CtlDefGroupProc;
        return 0;
    }
    return VnGuildRegisterPageProc(msg, wparam, lparam);
}

// Keeps no data of its own: texts and validity live in the two name creators, and each request is
// passed on to them.
u32 VnGuildInputProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle f = msg->frame;
    switch (msg->id) {
    case FR_MSG_ATTACH:
        VnGinputBuild(f);
        return 0;
    case FR_MSG_CHILD_NOTIFY: {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        if (n && n->code == UI_NAME_CHANGED && (n->senderId == VN_GINPUT_NAME || n->senderId == VN_GINPUT_TAG)) {
            // The parent learns only that something changed, not which entry or what text; it asks
            // with VN_GINPUT_IS_VALID or the two text messages.
            FrFrameNotifyParent(f, VN_GINPUT_CHANGED, 0, 0);
            return 0;
        }
        break;
    }
    case FR_MSG_MEASURE: {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        if (m && m->wanted)
            *m->wanted = VnGinputPieces(f, m->offeredWidth, 0, false);
        return 0;
    }
    case FR_MSG_RESIZED: {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(wparam);
        if (s)
            VnGinputPieces(f, s->clientWidth, s->clientHeight, true);
        // Unlike measuring, a resize still goes on to FrFrameDefProc after the pieces are placed.
        break;
    }
    case VN_GINPUT_GET_NAME:
        VnGinputCopy(f, VN_GINPUT_NAME, wparam, lparam);
        return 0;
    case VN_GINPUT_GET_TAG:
        VnGinputCopy(f, VN_GINPUT_TAG, wparam, lparam);
        return 0;
    case VN_GINPUT_IS_VALID:
        return VnGinputValid(f);
    default:
        break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}
