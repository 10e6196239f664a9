// Notification texts of the "NotifyText" queue, the announcement window and
// the notices' neighbours.
#include <algorithm>

#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Client/Char/ChCliContext.h"
#include "Client/Char/ChCliNotice.h"
#include "Client/Char/ChCliPlayer.h"
#include "Client/Char/ChCliQuery.h"
#include "Client/Chat/CommCli.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrMargins.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Model/CpsTex.h"
#include "Text/ConstTables.h"
#include "Ui/Controls/UiCtlArt.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlPage.h"
#include "Ui/Controls/UiFrameQueue.h"
#include "Ui/Game/GmApi.h"
#include "Ui/Game/GmHud.h"
#include "Ui/Pregame/UiApi.h"
#include "Ui/SkillsItems/Skills/GmSkHelpers.h"

namespace {

// ---------------------------------------------------------------- neighbours

constexpr u32 kImageBlend = 7, kImageStage = 0x12, kMaterialFlags = 0;

// Takes over the texture handle and closes it once the material has been requested, so callers
// hand in a freshly opened texture and must not close it themselves. A null texture gives a null
// material.
HGrMaterial MaterialOver(HGrTexture texture) {
    if (!texture)
        return nullptr;
    u32 blend = kImageBlend, stage = kImageStage;
    const HGrMaterial m = FrGr().materialCreate(1, &texture, &blend, &stage, nullptr, nullptr, kMaterialFlags, 0);
    HandleClose(texture);
    return m;
}

// The entries are matched to the struct's fields by position, so a field added or moved in
// GmHudNeighbours needs the same change here.
const GmHudNeighbours s_defaults = {
    [](u32* cursor, const char16_t** text, u32* flags) {
        // Zeroed first because both outputs are written even when the call reports nothing more.
        ChCliNamedValueOut out{};
        const u32 more = ChCliNextNamedValue(cursor, &out);
        *text = out.text;
        *flags = out.value;
        return more;
    },
    [](u32 fileId) { UiPlaySound(UiArtFile(fileId).text, 0); },
    [](u32 slot) {
        // Skill 0 stands for nothing to report: no character context, no player agent yet, or a
        // failed skillbar lookup.
        u32 skill = 0, copy = 0;
        if (!ChCliGetContext())
            return 0u;
        const u32 agent = u32(ChCliGetPlayerAgentId());
        if (!agent || !ChCliGetSkillbarSkill(agent, slot, &skill, &copy))
            return 0u;
        return skill;
    },
    [](u32 fileId) { return MaterialOver(FrGr().textureOpenFile(UiArtFile(fileId).text, 0)); },
    [](u32 fileId) { return MaterialOver(CompositeLoadUiTexture(fileId)); },
    [](u32 channel, const TextWord* coded) { CommCliPostText(channel, coded); },
    [](u32 skill) { return skill < CONST_SKILL_COUNT ? GmSkTypeText(skill) : TextEncodeId(CONST_TEXT_NONE); },
};
const GmHudNeighbours* s_n = &s_defaults;

// ---------------------------------------------------------------- notification text

constexpr u32 kTextStyle = 0x9300;
constexpr u32 kTextFont = 8, kTextFormat = 8;
constexpr u32 kTextColour = 0xFFF0F0F0;
constexpr u32 kButtons = FR_MOUSE_LEFT | FR_MOUSE_MIDDLE | FR_MOUSE_RIGHT;
// Floor for the display time set in Show.
constexpr float kMinSeconds = 4.0f;

// One queued notice. It attaches fully transparent, waits for its text child to report that it is
// displayed, works out the reading time, and fades in once the queue says it is the active item.
// The timer then fades it out and tells the queue to move on.
class NotifyText : public GmHudQueueItem {
public:
    void OnAttach(FrParam wparam) override {
        const FrHandle frame = Frame();
        // The message carries a pointer to the creation parameter, and that parameter is itself
        // the coded text pointer, hence the double step.
        const auto* text = reinterpret_cast<const TextWord*>(*reinterpret_cast<const FrParam*>(wparam));
        // The text comes from the server: without a readable one the item
        // leaves at once and the queue goes on.
        if (!text || !TextCodedLen(text) || !TextIsValidCoded(text)) {
            LogPrintfA(2, "GmNotifyText: missing or malformed text, not shown");
            // UI_QUEUE_DONE is for an item that was not shown; one that ran its time reports
            // UI_QUEUE_DONE_SHOWN from Close.
            GmHudLeave(frame, UI_QUEUE_DONE);
            return;
        }
        FrFrameSetMouseMask(frame, 0, kButtons);
        FrFrameSetAlpha(frame, 0.0f);
        const FrHandle child = FrFrameCreate(frame, kTextStyle, 0, CtlTextProc, FrParam(text), nullptr);
        // Creating the child runs other message handlers, so both frames are checked again before
        // they are used.
        if (!FrFrameIsValid(frame) || !FrFrameIsValid(child))
            return;
        FrFrameSetFont(child, kTextFont);
        FrFrameSend(child, CTL_TEXT_MSG_SET_FLAGS, kTextFormat, 0);
        u32 colour = kTextColour;
        FrFrameSend(child, CTL_TEXT_MSG_SET_COLOUR, FrParam(&colour), 0);
    }

    void OnChildNotify(FrParam wparam) override {
        // The reading time needs the decoded text, so nothing is timed until child 0 reports it
        // displayed.
        auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        if (n->senderId == 0 && n->code == CTL_TEXT_DISPLAYED)
            Start();
    }

    void OnResized(FrParam wparam) override {
        auto* r = reinterpret_cast<const FrSizeRecord*>(wparam);
        // There is no child when OnAttach refused the text.
        if (const FrHandle child = FrFrameGetChild(Frame(), 0)) {
            FrRect rect{0, 0, r->clientWidth, r->clientHeight};
            MarginsPlace(child, 96, &rect, nullptr);
        }
    }

    void OnTimer(FrParam wparam) override {
        if (reinterpret_cast<const FrTimerMessage*>(wparam)->id == 0)
            Close(true);
    }


private:
    // Runs its body once per item: a set m_seconds marks the time as known, so a repeated
    // displayed notice neither measures again nor restarts the fade.
    void Start() {
        if (m_seconds > 0)
            return;
        const FrHandle frame = Frame();
        TArray<char16_t> shown;
        CtlTextGetDisplayText(FrFrameGetChild(frame, 0), &shown);
        // GmTextReadingTime gets a bare pointer, so the text must end in a zero; an empty array
        // becomes a single terminator.
        if (shown.Count() == 0 || shown[shown.Count() - 1] != 0)
            shown.Push(0);
        m_seconds = GmTextReadingTime(shown.Ptr());
        // The parent answers through this pointer. Left at 0, the item stays transparent until
        // Show is called for it, with m_seconds already stored for that moment.
        u32 now = 0;
        FrFrameNotifyParent(frame, UI_QUEUE_IS_ACTIVE, FrParam(&now), 0);
        if (now && FrFrameIsValid(frame))
            Show();
    }
    // Same fade-out as at the end of the timer, but without telling the queue.
    void EndQuietly() override { Close(false); }
    void Show() override {
        const FrHandle frame = Frame();
        FrFrameFade(frame, 0, 0.0f, 1.0f, 1.0f);
        // Reading time plus one second, but at least kMinSeconds: 2.0 gives 3.0 and is raised to
        // 4.0, while 6.5 gives 7.5.
        FrFrameSetTimer(frame, 0, std::max(m_seconds + 1.0f, kMinSeconds));
    }
    void Close(bool notify) {
        const FrHandle frame = Frame();
        // Stopped first, so the timer cannot fire again during the fade-out and report the item
        // done twice.
        FrFrameKillTimer(frame, 0);
        FrFrameFade(frame, 1, 1.0f, 0.0f, 1.0f);
        if (notify && FrFrameIsValid(frame))
            FrFrameNotifyParent(frame, UI_QUEUE_DONE_SHOWN, 0, 0);
    }

};

// The desired size comes after the default processing: the text at the
// offered width, as high as it needs.
void MeasureNotify(const FrMessage* msg, FrParam wparam) {
    auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
    const FrHandle child = FrFrameGetChild(msg->frame, 0);
    if (!m || !child)
        return;
    // The rectangle starts far outside the offer so that the offered height does not limit the
    // text: an offer 50 high leaves 10050 to measure in, while the width stays as offered.
    FrRect rect{0, -10000.0f, m->offeredWidth, m->offeredHeight};
    FrSize size{};
    MarginsMeasure(child, 20, &rect, &size, nullptr);
    *m->wanted = size;
}

// ---------------------------------------------------------------- announcement

constexpr u32 kViewStyle = 0x8080;

void AttachAnnouncement(const FrMessage* msg, FrParam wparam) {
    const FrHandle frame = msg->frame;
    const auto* text = reinterpret_cast<const TextWord*>(*reinterpret_cast<const FrParam*>(wparam));
    if (!text || !TextIsValidCoded(text)) {
        LogPrintfA(2, "GmAnnouncement: no readable text, not opened");
        // Code 0 makes GmHudLeave skip the parent notice.
        GmHudLeave(frame, 0);
        return;
    }
    // content lives on this stack frame, so its address is good only for the duration of the
    // create call.
    const CtlViewContent content{0, CtlTextMlProc, FrParam(text)};
    FrFrameCreate(frame, kViewStyle, 0, UiCtlViewProc, FrParam(&content), nullptr);
}

}  // namespace

const GmHudNeighbours* GmHudDefaultNeighbours() {
    return &s_defaults;
}

// The pointer is kept and the table is not copied, so n must stay alive until another table is
// set.
void GmHudSetNeighbours(const GmHudNeighbours* n) {
    s_n = n ? n : &s_defaults;
}

const GmHudNeighbours& GmHudN() {
    return *s_n;
}

// Hides the frame at once, then tells the parent if there is a code, then has the frame destroyed.
// The notice can lead the parent to remove the frame itself, which is why validity is tested
// before the fade.
void GmHudLeave(FrHandle frame, u32 code) {
    FrFrameSetAlpha(frame, 0.0f);
    if (code)
        FrFrameNotifyParent(frame, code, 0, 0);
    // A frame cannot go while it is being made: it goes at the next picture.
    if (FrFrameIsValid(frame))
        FrFrameFade(frame, FR_FADE_DESTROY, 0.0f, 0.0f, 0.0f);
}

u32 GmNotifyTextProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    // Default processing goes first because MeasureNotify overwrites the wanted size it leaves;
    // handling a message may also end the frame, so the frame is tested afterwards.
    const u32 r = GmHudQueueItemProc<NotifyText>(msg, wparam, lparam);
    if (msg->id == FR_MSG_MEASURE && msg->frame && FrFrameIsValid(msg->frame))
        MeasureNotify(msg, wparam);
    return r;
}

u32 GmAnnouncementProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
        reinterpret_cast<FrClassQuery*>(wparam)->base = CtlDefGroupProc;
        return 0;
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    case FR_MSG_ATTACH: {
        // The base class attaches before the view is created inside the frame, and its result is
        // returned whether or not the text was readable.
        const u32 r = CtlPassOn(msg, wparam, lparam);
        if (FrFrameIsValid(msg->frame))
            AttachAnnouncement(msg, wparam);
        return r;
    }
    default:
        return CtlPassOn(msg, wparam, lparam);
    }
}
