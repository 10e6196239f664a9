// The agent speech pop-up: a line an agent speaks, with the speaker's
// portrait, shown in turn by its HUD queue and copied into the chat log.
#include <algorithm>
#include <bit>
#include <vector>

#include "Base/rtl/Array.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrMargins.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrText.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlText.h"
#include "Ui/Controls/UiCtlTip.h"
#include "Ui/Controls/UiFrameQueue.h"
#include "Ui/Game/GmApi.h"
#include "Ui/Game/GmHud.h"
#include "Ui/Game/GmViewEvents6.h"
#include "Ui/PartyAgents/Agents/GmNpcDialog.h"

namespace {

// Copies the speaker's name and words out of the event on attach, then builds the text children
// and the portrait while the pop-up is fully transparent. The display time in m_seconds stays 0
// until the body reports its first layout, because it is read from the text as displayed. Show
// fades the pop-up in, starts timer 0 and sends the chat line; Hide stops the timer, fades out
// and, when asked, tells the queue the item is done. A waiting follower cuts a long line to
// GM_SPEECH_CUT_SECONDS, which both Show and OnWaiting apply.
constexpr u32 kSpeechNoMouse = FR_MOUSE_LEFT | FR_MOUSE_MIDDLE | FR_MOUSE_RIGHT;
constexpr u32 kSpeechStyleRight = 0x400;
constexpr float kSpeechGap = 4.0f, kSpeechFade = 1.0f, kSpeechMargin = 1.0f;
// Height offered to the texts when measuring, large enough that in practice only the width limits
// them.
constexpr float kSpeechTall = 10000.0f;

// The alpha travels as the float's bit pattern, so 1.0f goes out as 0x3f800000. A plain integer
// cast would turn every partial alpha into 0.
FrParam SpeechAlpha(FrHandle frame) {
    return FrParam(std::bit_cast<u32>(FrFrameGetAlpha(frame)));
}

class AgentDialogue : public GmHudQueueItem {
public:
    void OnAttach(FrParam wparam) override {
        const FrHandle frame = Frame();
        // wparam points at the creation parameter, which in turn holds the event pointer, hence
        // the two steps.
        const auto* e = reinterpret_cast<const GmSpeechEvent*>(*reinterpret_cast<const FrParam*>(wparam));
        ASSERT_MSG(e, "speech frame without its event");
        m_agent = e->agent;
        // The server's line carries no duration: it comes from the text.
        m_seconds = 0;
        // Name and text are kept as the item's own copies because Show uses them again for the
        // chat line, long after this call has returned.
        m_title = GmNpcCopyCoded(e->name);
        m_body = GmNpcCopyCoded(e->text);
        // An empty body gets no text child, so no layout report will ever set the time; it has to
        // be set here.
        if (m_body.empty()) {
            LogPrintfA(2, "GmAgentDialogue: agent %u said nothing readable", m_agent);
            m_seconds = GmTextReadingTime(u"");
        }
        AddText(GM_SPEECH_TITLE, m_title, 8);
        if (FrFrameIsValid(frame) && !m_body.empty())
            AddText(GM_SPEECH_BODY, m_body, 7);
        // Creating a child can run other code, so the frame is checked again before each further
        // use.
        if (!FrFrameIsValid(frame))
            return;
        FrFrameSetAlpha(frame, 0.0f);
        MakePortrait();
    }

    void OnTick(FrParam) override {
        // The portrait does not follow the pop-up's fade by itself; each tick hands it the current
        // alpha.
        if (const FrHandle p = FrFrameGetChild(Frame(), GM_SPEECH_PORTRAIT_CHILD))
            FrFrameSend(p, 72, SpeechAlpha(Frame()), 0);
    }

    void OnMouseDown(FrParam wparam) override {
        if (reinterpret_cast<const FrMouseMsg*>(wparam)->button == 0)
            FrFrameDestroy(Frame());
    }

    void OnChildNotify(FrParam wparam) override {
        auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        // Only the body's first layout counts: once m_seconds is above 0, later layouts, after a
        // resize for instance, leave the time alone.
        if (n->senderId != GM_SPEECH_BODY || n->code != CTLTEXTML_LAID_OUT || m_seconds > 0)
            return;
        TArray<char16_t> shown;
        FrFrameSend(n->sender, CTLTEXTML_MSG_GET_DISPLAY, 0, FrParam(&shown));
        // The reading time is taken from a bare pointer, so the text must end in a zero, even when
        // nothing was displayed.
        if (shown.Count() == 0 || shown[shown.Count() - 1] != 0)
            shown.Push(0);
        m_seconds = GmTextReadingTime(shown.Ptr());
        // If the queue made this item active before the layout came, it is shown now, with its
        // timer based on the real time.
        if (GmHintIsActive(Frame()))
            Show();
    }

    void OnResized(FrParam wparam) override {
        auto* r = reinterpret_cast<const FrSizeRecord*>(wparam);
        const FrHandle frame = Frame();
        FrRect rect{0, 0, r->clientWidth, r->clientHeight};
        const bool right = FrFrameTestStyle(frame, kSpeechStyleRight);
        if (const FrHandle p = FrFrameGetChild(frame, GM_SPEECH_PORTRAIT_CHILD)) {
            MarginsSizeSpec spec{MARGINS_WIDTH_FIXED | MARGINS_HEIGHT_FIXED, GM_SPEECH_PORTRAIT, GM_SPEECH_PORTRAIT,
                                 0, 0, 0, 0};
            // The portrait goes to the side the frame style asks for and the texts share what is
            // left. Measure has to count the same portrait width and gap, or the texts would wrap
            // differently from what was measured.
            MarginsPlace(p, right ? 0x98 : 0x94, &rect, &spec);
            MarginsInsetRect(right ? MARGINS_RIGHT : MARGINS_LEFT, &rect, kSpeechGap);
        }
        if (const FrHandle t = FrFrameGetChild(frame, GM_SPEECH_TITLE)) {
            MarginsPlace(t, 0x130, &rect, nullptr);
            MarginsInsetRect(MARGINS_TOP, &rect, FrFrameGetFontHeight(frame));
        }
        if (const FrHandle b = FrFrameGetChild(frame, GM_SPEECH_BODY))
            MarginsPlace(b, 0x30, &rect, nullptr);
    }

    void Measure(const FrMeasureRecord* m) {
        const FrHandle frame = Frame();
        const bool portrait = FrFrameGetChild(frame, GM_SPEECH_PORTRAIT_CHILD) != 0;
        const float side = portrait ? GM_SPEECH_PORTRAIT + kSpeechGap : 0.0f;
        // Clamped so that an offer narrower than the portrait and its gap gives the texts a width
        // of 0, not a negative one.
        const float offered = std::max(0.0f, m->offeredWidth - side);
        FrSize title{}, body{};
        if (const FrHandle t = FrFrameGetChild(frame, GM_SPEECH_TITLE))
            FrFrameMeasure(&title, t, FrSize{offered, kSpeechTall});
        if (const FrHandle b = FrFrameGetChild(frame, GM_SPEECH_BODY))
            FrFrameMeasure(&body, b, FrSize{offered, kSpeechTall});
        // One font height is added between title and body, matching the inset OnResized makes
        // below the title.
        const float text = title.height + FrFrameGetFontHeight(frame) + body.height;
        *m->wanted = FrSize{side + std::max(title.width, body.width),
                            std::max(portrait ? GM_SPEECH_PORTRAIT : 0.0f, text)};
    }

    void OnTimer(FrParam wparam) override {
        if (reinterpret_cast<const FrTimerMessage*>(wparam)->id == 0)
            Hide(true);
    }

    // Handles the case where a follower arrives while this line is already up. A line past the cut
    // ends at once; a longer one has timer 0 set again for the remainder, so after 2 seconds it
    // gets the cut minus 2. A line whose time is within the cut keeps the timer Show gave it.
    u32 OnWaiting(FrParam) {
        const FrHandle frame = Frame();
        if (!GmHintIsActive(frame))
            return 0;
        const float shown = float(GmNpcN().nowMs() - m_shownAt) * 0.001f;
        if (shown >= GM_SPEECH_CUT_SECONDS)
            Hide(true);
        else if (m_seconds > GM_SPEECH_CUT_SECONDS)
            FrFrameSetTimer(frame, 0, GM_SPEECH_CUT_SECONDS - shown);
        return 0;
    }

    static constexpr UiCtlMsgEntry<AgentDialogue> kMessages[] = {
        UiCtlAnswer(UI_QUEUE_CHILD_WAITING, &AgentDialogue::OnWaiting),
    };

private:
    void AddText(u32 id, const std::vector<TextWord>& text, u32 font) {
        const FrHandle child =
            FrFrameCreate(Frame(), 0, id, CtlTextMlProc, FrParam(text.empty() ? nullptr : text.data()), nullptr);
        if (!FrFrameIsValid(child))
            return;
        FrFrameSetFont(child, font);
        FrFrameSetMouseMask(child, 0, kSpeechNoMouse);
    }

    void MakePortrait() {
        const FrHandle frame = Frame();
        // Called on attach and again from Show, so a speaker whose appearance was not known at
        // first gets a second chance; an existing portrait is kept.
        if (FrFrameGetChild(frame, GM_SPEECH_PORTRAIT_CHILD))
            return;
        const GmNpcNeighbours& n = GmNpcN();
        const u32 appearance = n.appearance(m_agent);
        if (!appearance || !n.previewProc) {
            // Without a portrait there is nothing for OnTick to update.
            FrFrameUnsubscribe(frame, FR_MSG_TICK);
            return;
        }
        const u32 style = n.isPlayerCharacter(m_agent) ? 0xA000 : 0x2000;
        const FrHandle p = FrFrameCreate(frame, style, GM_SPEECH_PORTRAIT_CHILD, n.previewProc, 0, nullptr);
        if (!FrFrameIsValid(p))
            return;
        FrFramePushProc(p, UiCtlBackgroundProc, 0);
        const u32 camera[3] = {0, 0, 14};
        FrFrameSend(p, 71, FrParam(camera), 0);
        std::vector<u32> composite;
        u32 cursor = 0, id = 0;
        // Collects at most 64 ids; the cursor carries the position from one call to the next.
        while (composite.size() < 64 && n.nextComposite(m_agent, &cursor, &id))
            composite.push_back(id);
        // Composite ids take precedence: the appearance is set to 0 and the list sent in its
        // place. The single appearance is used only when there are no ids.
        if (!composite.empty()) {
            FrFrameSend(p, 68, 0, 0);
            FrFrameSend(p, 65, FrParam(composite.data()), composite.size());
        } else {
            FrFrameSend(p, 68, appearance, 0);
        }
        const u32 pose[2] = {3, 1};
        FrFrameSend(p, 76, FrParam(pose), 0);
        FrFrameSend(p, 72, SpeechAlpha(frame), 0);
        FrFrameSubscribe(frame, FR_MSG_TICK);
    }

    void EndQuietly() override { Hide(false); }

    void Show() override {
        const FrHandle frame = Frame();
        MakePortrait();
        if (!FrFrameIsValid(frame))
            return;
        FrFrameFade(frame, 0, 0.0f, 1.0f, kSpeechFade);
        // Starts at 0, so a parent that does not answer counts as having no follower.
        u32 follower = 0;
        FrFrameNotifyParent(frame, UI_QUEUE_HAS_FOLLOWER, FrParam(&follower), 0);
        const bool cut = follower && m_seconds > GM_SPEECH_CUT_SECONDS;
        // A cut line gets exactly the cut time; any other gets its reading time plus one second,
        // as long as the fade-in takes.
        FrFrameSetTimer(frame, 0, cut ? GM_SPEECH_CUT_SECONDS : m_seconds + kSpeechMargin);
        GmNpcN().playUiSound(GM_SPEECH_SOUND);
        const GmChatAgentEvent line{11, m_body.empty() ? nullptr : m_body.data(),
                                    m_title.empty() ? nullptr : reinterpret_cast<const char16_t*>(m_title.data()),
                                    m_agent, 1};
        // An unreadable line still takes its turn on screen but puts nothing in the chat log.
        if (line.text)
            FrMsgBroadcast(GM_EVENT_CHAT_AGENT, FrParam(&line), 0);
        m_shownAt = GmNpcN().nowMs();
    }

    // The timer is killed first so that it cannot end the item a second time. EndQuietly passes
    // false, which leaves the queue without a done notice; the timer and the follower cut pass
    // true.
    void Hide(bool notify) {
        const FrHandle frame = Frame();
        FrFrameKillTimer(frame, 0);
        FrFrameFade(frame, 0, 1.0f, 0.0f, kSpeechFade);
        if (notify)
            FrFrameNotifyParent(frame, UI_QUEUE_DONE_SHOWN, 0, 0);
    }

    u32 m_agent = 0;
    u32 m_shownAt = 0;
    std::vector<TextWord> m_title, m_body;
};

}  // namespace

u32 GmAgentDialogueProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return GmHudNoticeProc<AgentDialogue, UiCtlTipProc, 0>(msg, wparam, lparam);
}
