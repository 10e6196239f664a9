// The cinematic screen effects: letterbox bars, the skip button and its
// counter, subtitles, title cards and full-screen colour fades, all
// children of one frame over the world.
#include <algorithm>

#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Client/Cinematic/CiScript.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrKey.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrText.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Game/GmStage.h"

namespace {

// Shows cinematic effects as child controls of one frame, creating and destroying them as
// broadcast events arrive. Attaching subscribes to the events, the message table routes each to
// its handler, and the handlers share a few helpers for the bars, the cover and the subtitle.
// Which effects are active is mostly read from which children exist, looked up by id, so the
// helpers cope with missing ones; the one stored value is the payload of the last start, which the
// end event needs. Layout places whatever children are present when the frame is resized.
constexpr u32 kSkipStyle = 0x88900, kBarStyle = 0x100, kCoverStyle = 0x80, kCounterStyle = 0x101;
constexpr u32 kSubtitleStyle = 0, kSubtitleFont = 11, kSubtitleFormat = 16;
constexpr u32 kMaterialFlags = 992, kStageFlags = 18;
constexpr u32 kBlack = 0xff000000u;
constexpr u32 kBlackStage = 7;
constexpr TextId kSkipText = 755, kCounterText = 756, kNoticeText = 47340, kNoticeSubtitle = 47341;
constexpr float kNoticeSeconds = 5000.0f, kEndFade = 0.5f;

// Holds the same ten events as kMessages below. A new event needs an entry in both: here to be
// subscribed to, there to reach its handler.
const u32 kEvents[] = {GM_CINE_SKIP_COUNT, GM_CINE_START,     GM_CINE_SUBTITLE,    GM_CINE_TITLE_CARD,
                       GM_CINE_LETTERBOX,  GM_CINE_HIDE_SKIP, GM_CINE_END,         GM_CINE_COVER_OUT,
                       GM_CINE_COLOUR_FADE, GM_CINE_KEYS_CHANGED};

class Effects : public UiCtlBase {
public:
    void OnAttach(FrParam) override {
        const FrHandle frame = Frame();
        FrFrameSetMouseMask(frame, 0, ~0u);
        RegisterHotkey();
        // With the black style the cover is up at once, before an event arrives, and stays until
        // it is faded out or given another colour.
        if (FrFrameTestStyle(frame, GM_CINE_STYLE_BLACK))
            ColourFade(0.0f, kBlack, kBlackStage);
        for (u32 e : kEvents)
            FrFrameSubscribe(frame, e);
    }

    void OnKeyDown(FrParam wparam) override {
        const auto* e = reinterpret_cast<const FrKeyEvent*>(wparam);
        // The map flag is tested here as well as in RegisterHotkey, so a hotkey added earlier does
        // nothing once the flag is off.
        if (!e || e->key != GM_CINE_LETTERBOX_KEY || e->modifiers != GM_CINE_LETTERBOX_MODIFIERS ||
            !GmStageN().mapFlag2())
            return;
        // Toggles by asking whether the bottom bar exists, the same test Letterbox uses.
        Letterbox(!FrFrameGetChild(Frame(), GM_CINE_BAR_BOTTOM));
    }

    void OnChildNotify(FrParam wparam) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        if (!n || n->senderId != GM_CINE_SKIP || n->code != 6)
            return;
        // Hidden before the request goes out, so the button does not stay up for a second press.
        // OnStart builds a new one for the next cinematic.
        FrFrameShow(n->sender, 0);
        GmStageN().requestSkip();
    }

    void OnResized(FrParam wparam) override {
        const auto* r = reinterpret_cast<const FrSizeRecord*>(wparam);
        if (r)
            Layout(r->clientWidth, r->clientHeight);
    }

    void OnMeasure(FrParam wparam) override {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        // Takes all the space offered, so that the effects can cover the whole parent area.
        if (m && m->wanted)
            *m->wanted = FrSize{m->offeredWidth, m->offeredHeight};
    }

    void OnTimer(FrParam wparam) override {
        // Timer 0 belongs to the subtitle: OnSubtitle starts it and RemoveSubtitle stops it.
        if (reinterpret_cast<const FrTimerMessage*>(wparam)->id == 0)
            Destroy(GM_CINE_SUBTITLE_TEXT);
    }

    u32 OnSkipCount(FrParam w) {
        const u32* words = reinterpret_cast<const u32*>(w);
        const FrHandle counter = FrFrameGetChild(Frame(), GM_CINE_COUNTER);
        // The cinematic client follows the server's order of messages.
        if (!counter) {
            LogPrintfA(2, "GmCinematic: a skip count before the start, ignored");
            return 0;
        }
        // A null payload reads as 0 of 0, which hides the counter. Otherwise the first word is the
        // count and the second the total, so {2, 5} shows the counter with 2 and 5 as its
        // arguments.
        const u32 count = words ? words[0] : 0, total = words ? words[1] : 0;
        // Created hidden (style bit 1): drawn while anyone wants to skip.
        FrFrameShow(counter, count != 0);
        CtlTextSetText(counter, TextEncodeIdArgs(kCounterText, {TextArgNum(1, count), TextArgNum(2, total)}));
        return 0;
    }

    u32 OnStart(FrParam w) {
        const FrHandle frame = Frame();
        // A start while one runs begins afresh.
        Destroy(GM_CINE_SKIP);
        Destroy(GM_CINE_COUNTER);
        const FrHandle skip = FrFrameCreate(frame, kSkipStyle, GM_CINE_SKIP, UiCtlBtnProc,
                                            FrParam(TextEncodeId(kSkipText)), nullptr);
        if (FrFrameIsValid(skip))
            FrFrameSetLayer(skip, 2);
        const FrHandle counter = FrFrameCreate(frame, kCounterStyle, GM_CINE_COUNTER, CtlTextProc, 0, nullptr);
        if (FrFrameIsValid(counter))
            FrFrameSetLayer(counter, 2);
        Letterbox(true);
        m_payload = w ? *reinterpret_cast<const u32*>(w) : 0;
        // A start with no payload, or with 0, has nothing else to show: it puts up the black cover
        // and the notice. The notice's 5000 seconds are over 83 minutes, so in practice OnEnd
        // takes it down.
        if (!m_payload) {
            ColourFade(0.0f, kBlack, kBlackStage);
            const GmLabelNotice notice{TextEncodeId(kNoticeText), TextEncodeId(kNoticeSubtitle), 0, kNoticeSeconds,
                                       0xffffffffu};
            if (const FrHandle label = GmLabelShow(frame, GM_CINE_NOTICE, &notice))
                FrFrameSetLayer(label, 0);
        }
        return 0;
    }

    u32 OnSubtitle(FrParam w) {
        const auto* e = reinterpret_cast<const CiLineEvent*>(w);
        const FrHandle frame = Frame();
        // Comes before the checks, so an unreadable subtitle still clears the previous one. It
        // also stops the old timer, which could otherwise remove the new text too early.
        RemoveSubtitle();
        if (!e || !e->text || !TextIsValidCoded(e->text)) {
            LogPrintfA(2, "GmCinematic: a subtitle without a readable text, left out");
            return 0;
        }
        FrHandle text = FrFrameCreate(frame, kSubtitleStyle, GM_CINE_SUBTITLE_TEXT, CtlTextMlProc, 0, nullptr);
        if (!FrFrameIsValid(text))
            return 0;
        FrFrameSetLayer(text, 2);
        FrFrameSetFont(text, kSubtitleFont);
        FrFrameSend(text, CTLTEXTML_MSG_STYLE_FLAGS, kSubtitleFormat, 0);
        FrFrameSend(text, CTLTEXTML_MSG_SET_TEXT, FrParam(e->text), 0);
        // The event gives milliseconds and the timer takes seconds: 2500 becomes 2.5.
        FrFrameSetTimer(frame, 0, float(e->ms) * 0.001f);
        return 0;
    }

    u32 OnTitleCard(FrParam w) {
        const auto* e = reinterpret_cast<const CiTitleEvent*>(w);
        if (!e)
            return 0;
        // Uses the same child id as the notice of OnStart. The value is in milliseconds, so 4000
        // shows the card for 4 seconds.
        const GmLabelNotice notice{e->a, e->b, 0, float(e->value) * 0.001f, 0xffffffffu};
        if (const FrHandle label = GmLabelShow(Frame(), GM_CINE_NOTICE, &notice))
            FrFrameSetLayer(label, 0);
        return 0;
    }

    u32 OnLetterbox(FrParam w) {
        // A null payload turns the bars off, as a zero does.
        Letterbox(w && *reinterpret_cast<const u32*>(w) != 0);
        return 0;
    }

    u32 OnEnd(FrParam) {
        // An end without a start removes what there is.
        Destroy(GM_CINE_SKIP);
        Destroy(GM_CINE_COUNTER);
        Letterbox(false);
        RemoveSubtitle();
        CoverOut(kEndFade);
        // Must be read before the reset below. After a start with a nonzero payload, a title card
        // still on screen is left to run out its own time; otherwise the notice child is removed
        // at once.
        if (!m_payload)
            Destroy(GM_CINE_NOTICE);
        m_payload = 0;
        return 0;
    }

    u32 OnHideSkip(FrParam) {
        if (const FrHandle skip = FrFrameGetChild(Frame(), GM_CINE_SKIP))
            FrFrameShow(skip, 0);
        return 0;
    }

    u32 OnCoverOut(FrParam w) {
        if (w)
            CoverOut(reinterpret_cast<const CiFadeEvent*>(w)->seconds);
        return 0;
    }

    u32 OnColourFade(FrParam w) {
        if (const auto* e = reinterpret_cast<const CiScreenEvent*>(w))
            ColourFade(e->seconds, e->colour, e->mode);
        return 0;
    }

    u32 OnKeysChanged(FrParam) {
        // Clearing first keeps the old key from staying registered beside the new one, and
        // registering again also takes in the current map flag.
        FrFrameClearHotkeys(Frame());
        RegisterHotkey();
        return 0;
    }

    static constexpr UiCtlMsgEntry<Effects> kMessages[] = {
        UiCtlAnswer(GM_CINE_SKIP_COUNT, &Effects::OnSkipCount),
        UiCtlAnswer(GM_CINE_START, &Effects::OnStart),
        UiCtlAnswer(GM_CINE_SUBTITLE, &Effects::OnSubtitle),
        UiCtlAnswer(GM_CINE_TITLE_CARD, &Effects::OnTitleCard),
        UiCtlAnswer(GM_CINE_LETTERBOX, &Effects::OnLetterbox),
        UiCtlAnswer(GM_CINE_END, &Effects::OnEnd),
        UiCtlAnswer(GM_CINE_HIDE_SKIP, &Effects::OnHideSkip),
        UiCtlAnswer(GM_CINE_COVER_OUT, &Effects::OnCoverOut),
        UiCtlAnswer(GM_CINE_COLOUR_FADE, &Effects::OnColourFade),
        UiCtlAnswer(GM_CINE_KEYS_CHANGED, &Effects::OnKeysChanged),
    };

private:
    void RegisterHotkey() {
        if (GmStageN().mapFlag2())
            FrFrameAddHotkey(Frame(), GM_CINE_LETTERBOX_KEY, GM_CINE_LETTERBOX_KEY_FLAGS);
    }

    void Destroy(u32 id) {
        if (const FrHandle child = FrFrameGetChild(Frame(), id))
            FrFrameDestroy(child);
    }

    void RemoveSubtitle() {
        // The timer goes first, so that it cannot fire later for a subtitle created after this
        // call.
        FrFrameKillTimer(Frame(), 0);
        Destroy(GM_CINE_SUBTITLE_TEXT);
    }

    void Letterbox(bool on) {
        const FrHandle frame = Frame();
        // The bottom bar stands for both, so asking for the state already shown changes nothing
        // and a repeated start does not rebuild the bars.
        const bool shown = FrFrameGetChild(frame, GM_CINE_BAR_BOTTOM) != 0;
        if (on == shown)
            return;
        // The bars come and go together; a stray one goes too.
        Destroy(GM_CINE_BAR_BOTTOM);
        Destroy(GM_CINE_BAR_TOP);
        if (!on)
            return;
        const HGrMaterial black = FrGr().buildColorMaterial(kBlack, kMaterialFlags);
        const CtlImgRecord image{black, FrUv{1, 1}, FrUv{0, 0}, FrSize{1, 1}};
        for (u32 id : {u32(GM_CINE_BAR_BOTTOM), u32(GM_CINE_BAR_TOP)}) {
            const FrHandle bar = FrFrameCreate(frame, kBarStyle, id, CtlImgProc, 0, nullptr);
            // If one bar cannot be created, the other is still made and the material is still
            // closed below.
            if (!FrFrameIsValid(bar))
                continue;
            // Layers here: the cover is at -1, the notice or title card at 0, the bars at 1, and
            // the skip button, counter and subtitle at 2, since Layout puts those three inside the
            // bars.
            FrFrameSetLayer(bar, 1);
            FrFrameSend(bar, CTL_IMG_MSG_SET_IMAGE, FrParam(&image), 0);
        }
        // Both bars share this one material, so the local handle is closed only after the loop.
        HandleCloseSafe(black);
    }

    void ColourFade(float seconds, u32 colour, u32 stage) {
        const FrHandle frame = Frame();
        // An existing cover is reused, so a second fade changes its colour in place instead of
        // stacking another cover.
        FrHandle cover = FrFrameGetChild(frame, GM_CINE_COVER);
        if (!cover) {
            cover = FrFrameCreate(frame, kCoverStyle, GM_CINE_COVER, CtlImgProc, 0, nullptr);
            if (!FrFrameIsValid(cover))
                return;
            // A new cover starts transparent, so it does not flash at full strength before its
            // image and fade are set.
            FrFrameSetAlpha(cover, 0.0f);
            FrFrameSetLayer(cover, -1);
        }
        const FrGraphicsOps& gr = FrGr();
        const HGrTexture texture = gr.buildColorTexture(colour, 0);
        const u32 stages[1] = {stage}, flags[1] = {kStageFlags};
        const HGrMaterial material = gr.materialCreate(1, &texture, stages, flags, nullptr, nullptr, kMaterialFlags, 0);
        const CtlImgRecord image{material, FrUv{1, 1}, FrUv{0, 0}, FrSize{1, 1}};
        FrFrameSend(cover, CTL_IMG_MSG_SET_IMAGE, FrParam(&image), 0);
        HandleCloseSafe(texture);
        HandleCloseSafe(material);
        // Script values: a fade time that is not a positive number is none.
        if (seconds > 0.0f && seconds < 1e6f) {
            FrFrameFade(cover, 0, 0.0f, 1.0f, seconds);
        } else {
            FrFrameSetAlpha(cover, 1.0f);
            FrFrameFade(cover, FR_FADE_RESTART, 1.0f, 1.0f, 0.0f);
        }
    }

    void CoverOut(float seconds) {
        // The fade destroys the cover when it ends, so the next ColourFade creates a new one. An
        // unusable time becomes 0, and without a cover nothing happens.
        if (const FrHandle cover = FrFrameGetChild(Frame(), GM_CINE_COVER))
            FrFrameFade(cover, FR_FADE_DESTROY, 1.0f, 0.0f, seconds > 0.0f && seconds < 1e6f ? seconds : 0.0f);
    }

    void Layout(float w, float h) {
        const FrHandle frame = Frame();
        // Both bars have the same height, so the bottom one serves for the two.
        const float t = GmCinematicBarHeight(w, h).bottom;
        // The vertical axis runs upwards: y = 0 is the bottom edge, and the top bar starts at h -
        // t.
        if (const FrHandle bar = FrFrameGetChild(frame, GM_CINE_BAR_BOTTOM))
            FrFrameSetRect(bar, FrPoint{0, 0}, FrSize{w, t});
        if (const FrHandle bar = FrFrameGetChild(frame, GM_CINE_BAR_TOP))
            FrFrameSetRect(bar, FrPoint{0, h - t}, FrSize{w, t});
        FrSize s{};
        if (const FrHandle skip = FrFrameGetChild(frame, GM_CINE_SKIP)) {
            FrFrameMeasure(&s, skip, FrSize{w, t});
            // The skip button sits at the right end of the bottom bar. The counter is centred in
            // the top bar and the subtitle in the bottom one, whose text gets at most 80% of the
            // width before it is measured.
            FrFrameSetRect(skip, FrPoint{w - s.width, 0}, s);
        }
        if (const FrHandle counter = FrFrameGetChild(frame, GM_CINE_COUNTER)) {
            FrFrameMeasure(&s, counter, FrSize{w, t});
            FrFrameSetRect(counter, FrPoint{w / 2 - s.width / 2, h - t / 2 - s.height / 2}, s);
        }
        if (const FrHandle text = FrFrameGetChild(frame, GM_CINE_SUBTITLE_TEXT)) {
            FrFrameMeasure(&s, text, FrSize{0.8f * w, t});
            FrFrameSetRect(text, FrPoint{w / 2 - s.width / 2, t / 2 - s.height / 2}, s);
        }
    }

    // First word of the last start, 0 before a start and after an end.
    u32 m_payload = 0;
};

}  // namespace

GmBarHeights GmCinematicBarHeight(float width, float height) {
    // The bars together take what is left over a picture about 1.85 times as wide as it is high,
    // but at least an eighth and at most half of the height. At 1024x768 that is 768 - 553.5 =
    // 214.5, about 107 each. At 1920x1080 only 42.2 would be left, so the eighth applies: 135, or
    // 67.5 each.
    const float total = std::max(std::min(height - width * 0.5405405f, height / 2), height / 8);
    const float t = total / 2;
    return GmBarHeights{0, t, 0, t};
}

u32 GmCinematicEffectsProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<Effects>(msg, wparam, lparam);
}
