// Hints: the tutorial bubbles of the "Hint" queue, with a picture on the
// side of the screen's centre the bubble is on.
#include <algorithm>

#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrMargins.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrText.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlTip.h"
#include "Ui/Controls/UiFrameQueue.h"
#include "Ui/Game/GmApi.h"
#include "Ui/Game/GmHud.h"
#include "Ui/SkillsItems/Skills/GmCtlSkImage.h"

namespace {

constexpr u32 kButtons = FR_MOUSE_LEFT | FR_MOUSE_MIDDLE | FR_MOUSE_RIGHT;
constexpr u32 kTextStyle = 768, kImageStyle = 8192;
constexpr u32 kFont = 7;
constexpr float kImageSide = 96.0f, kSkillSide = 64.0f, kGap = 4.0f;
constexpr u32 kHideMsg = 0x7FFFFFE0;  // wparam: notify flag

// The bubble starts invisible. Its display time comes from the record, or from the laid out text
// when the record gives none. Show fades it in and starts timer 0; that timer or the hide message
// ends in Hide, which fades it out and, if asked, tells the queue that it is done.
class Hint : public GmHudQueueItem {
public:
    void OnAttach(FrParam wparam) override {
        const FrHandle frame = Frame();
        // The parameter points to a value that is itself the record's address, hence the two
        // steps.
        const auto* r = reinterpret_cast<const GmHintRecord*>(*reinterpret_cast<const FrParam*>(wparam));
        if (!r) {
            LogPrintfA(2, "GmHint: no record, not shown");
            GmHudLeave(frame, UI_QUEUE_DONE_SHOWN);
            return;
        }
        // 2500 milliseconds become 2.5 seconds; 0 leaves the time to be worked out from the text.
        m_seconds = float(r->milliseconds) * 0.001f;
        m_kind = r->kind;
        m_left = true;
        FrFrameSetFont(frame, kFont);
        // For these kinds the offset from the first one is the skill bar slot, and skill 0 adds no
        // icon. The record's image file is looked at only for other kinds, so a hint gets at most
        // one picture.
        if (m_kind >= GM_HINT_KIND_SLOT_FIRST && m_kind <= GM_HINT_KIND_SLOT_LAST) {
            const u32 skill = GmHudN().skillbarSkill(m_kind - GM_HINT_KIND_SLOT_FIRST);
            // The bar's skills come from the server: one past the table shows no icon.
            if (skill >= CONST_SKILL_COUNT) {
                LogPrintfA(2, "GmHint: bar skill %u beyond the skill table, no icon", skill);
            } else if (skill) {
                const FrHandle icon = FrFrameCreate(frame, 0, GM_HINT_SKILL, GmCtlSkImageProc, 0, nullptr);
                // The hint may be gone once a child has been created, so the frame is checked
                // before any member is used again.
                if (!FrFrameIsValid(frame))
                    return;
                if (FrFrameIsValid(icon)) {
                    FrFrameSetMouseMask(icon, 0, kButtons);
                    FrFrameSend(icon, GM_SKIMG_MSG_SKILL, skill, 0);
                }
            }
        } else if (r->imageFile) {
            AddImage(r->imageFile);
            if (!FrFrameIsValid(frame))
                return;
        }
        const TextWord* text = r->text;
        if (text && !TextIsValidCoded(text)) {
            LogPrintfA(2, "GmHint %u: malformed text left out", r->id);
            text = nullptr;
        }
        if (text) {
            const FrHandle child = FrFrameCreate(frame, kTextStyle, GM_HINT_TEXT, CtlTextMlProc, FrParam(text), nullptr);
            if (!FrFrameIsValid(frame))
                return;
            if (FrFrameIsValid(child))
                FrFrameSetMouseMask(child, 0, kButtons);
        } else if (m_seconds <= 0) {
            // Without a text no reading time ever comes: the hint would hold
            // its queue for good.
            m_seconds = GmTextReadingTime(u"");
        }
        // Stays unseen until Show fades it in.
        FrFrameSetAlpha(frame, 0.0f);
    }

    void OnChildNotify(FrParam wparam) override {
        auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        // Only the text child's layout counts, and only while there is no time yet; once the time
        // is positive, later layouts change nothing.
        if (n->senderId != GM_HINT_TEXT || n->code != CTLTEXTML_LAID_OUT || m_seconds > 0)
            return;
        const FrHandle frame = Frame();
        TArray<char16_t> shown;
        FrFrameSend(n->sender, CTLTEXTML_MSG_GET_DISPLAY, 0, FrParam(&shown));
        // The reading time is taken from a plain string pointer, so a missing terminator is added,
        // also to an empty array.
        if (shown.Count() == 0 || shown[shown.Count() - 1] != 0)
            shown.Push(0);
        m_seconds = GmTextReadingTime(shown.Ptr());
        // The parent writes its answer into now. A hint that is already the active one is shown
        // here, as its time has only just become known.
        u32 now = 0;
        FrFrameNotifyParent(frame, UI_QUEUE_IS_ACTIVE, FrParam(&now), 0);
        if (now && FrFrameIsValid(frame))
            Show();
    }

    void OnPlaced(FrParam wparam) override {
        auto* p = reinterpret_cast<const FrPlaceRecord*>(wparam);
        FrPoint centre{};
        // The hint's middle is compared in screen coordinates: on a screen 1600 wide, 700 is left
        // and 800 is already right.
        FrFramePointToFrame(&centre, Frame(), FrPoint{p->width / 2, p->height / 2}, 0);
        FrSize screen{};
        FrFrameGetGeometry(0, nullptr, &screen, nullptr, nullptr);
        const bool left = centre.x < screen.width / 2;
        // A new layout is queued only when the side changes, so a placement on the same side asks
        // for no further one.
        if (left == m_left)
            return;
        m_left = left;
        FrFrameQueueLayout(Frame());
    }

    void OnResized(FrParam wparam) override {
        auto* r = reinterpret_cast<const FrSizeRecord*>(wparam);
        FrRect rect{0, 0, r->clientWidth, r->clientHeight};
        MarginsSizeSpec spec{};
        // The picture is placed first and the gap taken off, so the text gets what remains of the
        // rectangle. Measure goes through the same order and must stay in step with this.
        if (const FrHandle picture = Picture(&spec)) {
            MarginsPlace(picture, m_left ? 148 : 152, &rect, &spec);
            MarginsInsetRect(m_left ? 0x04 : 0x08, &rect, kGap);
        }
        if (const FrHandle text = FrFrameGetChild(Frame(), GM_HINT_TEXT))
            MarginsPlace(text, 48, &rect, nullptr);
    }

    void OnTimer(FrParam wparam) override {
        if (reinterpret_cast<const FrTimerMessage*>(wparam)->id == 0)
            Hide(true);
    }

    void Measure(const FrMeasureRecord* m) {
        // The height is in effect unlimited, so the text can report what it needs at the offered
        // width.
        FrRect rect{0, 0, m->offeredWidth, 10000.0f};
        FrSize picture{};
        MarginsSizeSpec spec{};
        if (const FrHandle p = Picture(&spec)) {
            MarginsMeasure(p, m_left ? 148 : 152, &rect, &picture, &spec);
            MarginsInsetRectSum(m_left ? 0x04 : 0x08, &rect, kGap, &picture);
        }
        FrSize text{};
        if (const FrHandle t = FrFrameGetChild(Frame(), GM_HINT_TEXT))
            MarginsMeasure(t, 276, &rect, &text, nullptr);
        *m->wanted = FrSize{picture.width + text.width, std::max(picture.height, text.height)};
    }

    u32 OnHide(FrParam notify) {
        Hide(notify != 0);
        return 0;
    }

    static constexpr UiCtlMsgEntry<Hint> kMessages[] = {
        UiCtlAnswer(kHideMsg, &Hint::OnHide),
    };

private:
    // The image file id comes from the server: one that does not open
    // leaves the hint without a picture.
    void AddImage(u32 fileId) {
        const FrHandle frame = Frame();
        const HGrMaterial material = GmHudN().imageMaterial(fileId);
        if (!material) {
            LogPrintfA(2, "GmHint: image file %u does not open, shown without it", fileId);
            return;
        }
        const CtlImgRecord image{material, FrUv{1, 1}, FrUv{0, 0}, FrSize{kImageSide, kImageSide}};
        FrFrameCreate(frame, kImageStyle, GM_HINT_IMAGE, CtlImgProc, FrParam(&image), nullptr);
        // The image child has been created by now, and the hint keeps no handle to the material
        // for itself.
        HandleClose(material);
    }

    // Looks for the image first and then for the skill icon, with sides of 96 and 64. The spec is
    // filled even when neither exists and null is returned.
    FrHandle Picture(MarginsSizeSpec* spec) const {
        const FrHandle frame = Frame();
        FrHandle p = FrFrameGetChild(frame, GM_HINT_IMAGE);
        float side = kImageSide;
        if (!p) {
            p = FrFrameGetChild(frame, GM_HINT_SKILL);
            side = kSkillSide;
        }
        *spec = MarginsSizeSpec{MARGINS_WIDTH_FIXED | MARGINS_HEIGHT_FIXED, side, side, 0, 0, 0, 0};
        return p;
    }

    // Fades out without reporting to the queue.
    void EndQuietly() override { Hide(false); }
    void Show() override {
        const FrHandle frame = Frame();
        // A countdown still running from before must not end this showing early.
        FrFrameKillTimer(frame, 0);
        FrFrameFade(frame, 0, 0.0f, 1.0f, 1.0f);
        // One second is added to the display time: 5 seconds of reading set the timer to 6.
        FrFrameSetTimer(frame, 0, m_seconds + 1.0f);
        // Receivers of the broadcast may do away with the hint, so the frame is checked before it
        // is activated.
        FrMsgBroadcast(GM_HINT_EVENT_SHOWN, m_kind, 0);
        if (FrFrameIsValid(frame))
            FrFrameActivate(frame);
    }

    void Hide(bool notify) {
        const FrHandle frame = Frame();
        FrFrameKillTimer(frame, 0);
        FrFrameFade(frame, 0, 1.0f, 0.0f, 1.0f);
        // Comes last because the parent may remove the hint in response; nothing of it is used
        // afterwards.
        if (notify)
            FrFrameNotifyParent(frame, UI_QUEUE_DONE_SHOWN, 0, 0);
    }

    u32 m_kind = 18;
    // The side that measuring and layout use; true until a placement finds the hint in the right
    // half.
    bool m_left = true;
};

}  // namespace

u32 GmHintProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return GmHudNoticeProc<Hint, UiCtlHintProc>(msg, wparam, lparam);
}

// A handle that is no longer valid is ignored. With notify non-zero the queue is also told that
// the hint is done.
void GmHintHide(FrHandle hint, u32 notify) {
    if (FrFrameIsValid(hint))
        FrFrameSend(hint, kHideMsg, notify, 0);
}

u32 GmHintIsActive(FrHandle hint) {
    if (!FrFrameIsValid(hint))
        return 0;
    // Starts at 0, so the hint counts as inactive if its parent leaves the question unanswered.
    u32 now = 0;
    FrFrameNotifyParent(hint, UI_QUEUE_IS_ACTIVE, FrParam(&now), 0);
    return now;
}
