/*
 * Stands in for the real view page so that a test can see what the window told it. Each message is
 * stored by value and counted under its id less 64, and a query message reads both back through a
 * three-word buffer. Notifications take the opposite way, from a test through the page to its
 * parent.
 */
#pragma once
// A view page for the tournament window's own tests: it keeps what the
// window sends it (messages 64-69) and raises notifications on request.
#include "Engine/Frame/Fr.h"
#include "Ui/Controls/UiCtlInstance.h"

namespace atntest {

constexpr u32 kViewFirst = 64, kViewCount = 6;
// Private ids far above the recorded range, so the tests' own traffic is not counted.
constexpr u32 kRaise = 0x7FFFF001, kReceived = 0x7FFFF002;

class ViewRecorder : public UiCtlBase {
public:
    // Callers pass ids 64-69; message 66, for example, lands in slot 2. A later value replaces the
    // earlier one while the count grows.
    u32 OnAny(u32 id, FrParam value) {
        m_values[id - kViewFirst] = u32(value);
        ++m_counts[id - kViewFirst];
        return 0;
    }
    u32 On64(FrParam v) { return OnAny(64, v); }
    u32 On65(FrParam v) { return OnAny(65, v); }
    u32 On66(FrParam v) { return OnAny(66, v); }
    u32 On67(FrParam v) { return OnAny(67, v); }
    u32 On68(FrParam v) { return OnAny(68, v); }
    u32 On69(FrParam v) { return OnAny(69, v); }
    // q[0] carries the message id in; the last value and the count go out in q[1] and q[2]. The id
    // is used unchecked, since ViewReceived tests its range first.
    u32 OnReceived(FrParam wparam) {
        auto* q = reinterpret_cast<u32*>(wparam);
        q[1] = m_values[q[0] - kViewFirst];
        q[2] = m_counts[q[0] - kViewFirst];
        return 0;
    }

    static constexpr UiCtlMsgEntry<ViewRecorder> kMessages[] = {
        UiCtlAnswer(64, &ViewRecorder::On64), UiCtlAnswer(65, &ViewRecorder::On65),
        UiCtlAnswer(66, &ViewRecorder::On66), UiCtlAnswer(67, &ViewRecorder::On67),
        UiCtlAnswer(68, &ViewRecorder::On68), UiCtlAnswer(69, &ViewRecorder::On69),
        UiCtlAnswer(kReceived, &ViewRecorder::OnReceived),
    };

private:
    u32 m_values[kViewCount] = {};
    u32 m_counts[kViewCount] = {};
};

inline u32 ViewRecorderProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    // Handled ahead of the message table because it needs the frame's own handle to notify the
    // parent.
    if (msg->id == kRaise) {
        FrFrameNotifyParent(msg->frame, u32(wparam), lparam, 0);
        return 0;
    }
    return UiCtlInstanceProc<ViewRecorder>(msg, wparam, lparam);
}

// The last value of message 64-69 and how often it came (0: never).
inline u32 ViewReceived(FrHandle view, u32 msgId, u32* value) {
    u32 q[3] = {msgId, 0, 0};
    if (!view || !FrFrameIsValid(view) || msgId < kViewFirst || msgId >= kViewFirst + kViewCount)
        return 0;
    FrFrameSend(view, kReceived, FrParam(q), 0);
    if (value)
        *value = q[1];
    return q[2];
}

inline void ViewRaise(FrHandle view, u32 code, u32 value) {
    FrFrameSend(view, kRaise, code, value);
}

}  // namespace atntest
