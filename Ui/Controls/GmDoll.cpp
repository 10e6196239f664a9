/*
 * Keeps the values sent to a doll frame in one GmDollState per instance: each setter message
 * stores its part, and GM_DOLL_QUERY copies the whole state back to the sender.
 */
#include "Ui/Controls/GmDoll.h"

#include "Ui/Controls/UiCtlInstance.h"

namespace {

class Doll : public UiCtlBase {
public:
    u32 OnPhase(FrParam w) {
        if (w)
            m_state.phase = *reinterpret_cast<const float*>(w);
        return 0;
    }
    // The counter rises even when the same word arrives again, so it counts messages and not
    // changes.
    u32 OnAppearance(FrParam w) {
        m_state.appearance = u32(w);
        ++m_state.words;
        return 0;
    }
    u32 OnRotation(FrParam w) {
        m_state.rotation = i32(w);
        return 0;
    }
    // Accepts the message but keeps nothing of it.
    u32 OnView(FrParam) { return 0; }
    u32 OnOpacity(FrParam w) {
        if (w)
            m_state.opacity = *reinterpret_cast<const float*>(w);
        return 0;
    }
    u32 OnPreset(FrParam w) {
        m_state.preset = u32(w);
        return 0;
    }
    // Answers 1 even for a null pointer, when nothing is copied.
    u32 OnQuery(FrParam w) {
        if (w)
            *reinterpret_cast<GmDollState*>(w) = m_state;
        return 1;
    }

    static constexpr UiCtlMsgEntry<Doll> kMessages[] = {
        UiCtlAnswer(GM_DOLL_PHASE, &Doll::OnPhase),       UiCtlAnswer(GM_DOLL_APPEARANCE, &Doll::OnAppearance),
        UiCtlAnswer(GM_DOLL_ROTATION, &Doll::OnRotation), UiCtlAnswer(GM_DOLL_VIEW, &Doll::OnView),
        UiCtlAnswer(GM_DOLL_OPACITY, &Doll::OnOpacity),   UiCtlAnswer(GM_DOLL_PRESET, &Doll::OnPreset),
        UiCtlAnswer(GM_DOLL_QUERY, &Doll::OnQuery),
    };

private:
    // The fourth value is the opacity, so a new doll starts fully opaque.
    GmDollState m_state{0, 0, 0, 1, 0, 0};
};

}  // namespace

u32 GmDollProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<Doll>(msg, wparam, lparam);
}
