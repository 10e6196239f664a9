#pragma once
// Controllers as frame classes. A controller derives from UiCtlBase and
// overrides the slots it needs; UiCtlInstanceProc<T> is its frame class. The
// procedure makes one T per frame at attach (message 9), keeps it in the
// chain entry's instance slot, turns framework messages into slot calls
// (each before the procedures below see the message) and frees the
// controller after detach (message 11). Controllers are the bottom of their
// chain; other procedures may be pushed above them.
//
// Other messages reach a controller through an optional class message
// table, consulted before the slots:
//
//   class MyWindow : public UiCtlBase {
//       u32 OnSetValue(FrParam value);
//       void OnGameEvent(FrParam data);
//   public:
//       static constexpr UiCtlMsgEntry<MyWindow> kMessages[] = {
//           UiCtlAnswer(MSG_SET_VALUE, &MyWindow::OnSetValue),
//           UiCtlObserve(EVENT_ITEM_CHANGED, &MyWindow::OnGameEvent, UI_CTL_LPARAM),
//       };
//   };
//
// An answer consumes the message and its result is the procedure's; an
// observer is called and processing goes on; a filter lets processing go on
// only when it returns non-zero (the procedure then returns 0). Matching
// entries run in table order.
#include <cstddef>
#include <new>
#include <type_traits>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Mem.h"
#include "Engine/Frame/Fr.h"

template <class T>
u32 UiCtlInstanceProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// Slots in table order; none returns a value to the frame system. Slots 7,
// 11 and 12 keep the numbering and are never called.
class UiCtlBase {
public:
    UiCtlBase() = default;
    UiCtlBase(const UiCtlBase&) = delete;
    UiCtlBase& operator=(const UiCtlBase&) = delete;

    // 0 until the procedure binds the controller, before any slot runs.
    FrHandle Frame() const { return m_frame; }

    virtual void OnRender(FrParam) {}            // 54
    virtual void OnTick(FrParam) {}              // 55
    virtual void OnPaint(FrParam) {}             // 1
    virtual void OnChar(FrParam) {}              // 3
    virtual void OnQueryClose(FrParam) {}        // 7, lparam: the veto word
    virtual void OnPaintRequest(FrParam) {}      // 8
    virtual void OnAttach(FrParam) {}            // 9
    virtual void Unused7() final {}
    virtual void OnDetach() {}                   // 11
    virtual void OnEnable(FrParam) {}            // 12
    virtual void OnMargins(FrParam) {}           // 13, lparam: the FrRect to fill
    virtual void Unused11(FrParam) final {}
    virtual void Unused12(FrParam) final {}
    virtual void OnKeyDown(FrParam) {}           // 24
    virtual void OnBindingsChanged() {}          // 57
    virtual void OnLanguageChanged(FrParam) {}   // 58
    virtual void OnMouseDown(FrParam) {}         // 28
    virtual void OnHover(FrParam) {}             // 29
    virtual void OnMouseMove(FrParam) {}         // 36
    virtual void OnMouseUp(FrParam) {}           // 38
    virtual void OnPostedEvent(FrParam) {}       // 60
    virtual void OnChildNotify(FrParam) {}       // 40
    virtual void OnNotify(FrParam, FrParam) {}   // 41
    virtual void OnPlaced(FrParam) {}            // 42
    virtual void OnUpdate(FrParam) {}            // 61
    virtual void OnDraw(FrParam) {}              // 43
    virtual void OnShow(FrParam) {}              // 44
    virtual void OnResized(FrParam) {}           // 45
    virtual void OnMeasure(FrParam) {}           // 46
    virtual void OnTextReady(FrParam) {}         // 48
    virtual void OnTimer(FrParam) {}             // 49

protected:
    ~UiCtlBase() = default;  // destroyed as the bound class only

private:
    template <class T>
    friend u32 UiCtlInstanceProc(const FrMessage*, FrParam, FrParam);
    FrHandle m_frame = 0;
};

// Calls the slot of `msg`, if it has one, then the default processing, whose
// result it returns.
u32 UiCtlInstanceDispatch(UiCtlBase* controller, const FrMessage* msg, FrParam wparam,
                          FrParam lparam);
// The controller in the message's instance slot; fatal without one.
UiCtlBase* UiCtlInstanceGetController(const FrMessage* msg);

template <class T>
T* UiCtlInstanceGet(const FrMessage* msg) {
    return static_cast<T*>(UiCtlInstanceGetController(msg));
}

// ---------------------------------------------------------------- message table

enum UiCtlMsgKind : u8 { UI_CTL_ANSWER, UI_CTL_OBSERVE, UI_CTL_FILTER };
enum UiCtlArg : u8 { UI_CTL_WPARAM, UI_CTL_LPARAM };

template <class T>
struct UiCtlMsgEntry {
    u32 id;
    UiCtlMsgKind kind;
    UiCtlArg arg;
    u32 (T::*member)(FrParam);       // answers and filters
    void (T::*observer)(FrParam);    // member observers
    void (*function)(FrParam);       // free observers
};

template <class T>
constexpr UiCtlMsgEntry<T> UiCtlAnswer(u32 id, u32 (T::*fn)(FrParam),
                                       UiCtlArg arg = UI_CTL_WPARAM) {
    return {id, UI_CTL_ANSWER, arg, fn, nullptr, nullptr};
}
template <class T>
constexpr UiCtlMsgEntry<T> UiCtlFilter(u32 id, u32 (T::*fn)(FrParam),
                                       UiCtlArg arg = UI_CTL_WPARAM) {
    return {id, UI_CTL_FILTER, arg, fn, nullptr, nullptr};
}
template <class T>
constexpr UiCtlMsgEntry<T> UiCtlObserve(u32 id, void (T::*fn)(FrParam),
                                        UiCtlArg arg = UI_CTL_WPARAM) {
    return {id, UI_CTL_OBSERVE, arg, nullptr, fn, nullptr};
}
// A free observer needs no controller: UiCtlObserveFn<MyWindow>(id, &Fn).
template <class T>
constexpr UiCtlMsgEntry<T> UiCtlObserveFn(u32 id, void (*fn)(FrParam),
                                          UiCtlArg arg = UI_CTL_WPARAM) {
    return {id, UI_CTL_OBSERVE, arg, nullptr, nullptr, fn};
}

// ---------------------------------------------------------------- procedure

template <class T>
u32 UiCtlInstanceProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    static_assert(std::is_base_of_v<UiCtlBase, T>, "controllers derive from UiCtlBase");
    static_assert(alignof(T) <= alignof(std::max_align_t));
    if constexpr (requires { T::kMessages; }) {
        for (const UiCtlMsgEntry<T>& e : T::kMessages) {
            if (e.id != msg->id)
                continue;
            FrParam arg = e.arg == UI_CTL_LPARAM ? lparam : wparam;
            if (e.kind == UI_CTL_OBSERVE) {
                if (e.function)
                    e.function(arg);
                else
                    (UiCtlInstanceGet<T>(msg)->*e.observer)(arg);
            } else {
                u32 result = (UiCtlInstanceGet<T>(msg)->*e.member)(arg);
                if (e.kind == UI_CTL_ANSWER || !result)
                    return e.kind == UI_CTL_ANSWER ? result : 0;
            }
            // The handler may have destroyed the frame, and its slot with it.
            if (msg->frame && !FrFrameIsValid(msg->frame))
                return 0;
        }
    }

    if (msg->id == FR_MSG_ATTACH) {
        if (*msg->instance)
            AssertFatal("", "UiCtlInstance", 90);
        void* block = MemAlloc(sizeof(T), 0, "UiCtlInstance", 91);
        *msg->instance = static_cast<UiCtlBase*>(new (block) T());
        UiCtlInstanceGetController(msg)->m_frame = msg->frame;
    }

    if (!msg->instance || !*msg->instance)
        return 0;  // class-level, or before attach or after detach
    auto* controller = static_cast<UiCtlBase*>(*msg->instance);
    if (msg->id != FR_MSG_DETACH)
        return UiCtlInstanceDispatch(controller, msg, wparam, lparam);

    FrHandle frame = msg->frame;
    u32 result = UiCtlInstanceDispatch(controller, msg, wparam, lparam);
    T* bound;
    if (FrFrameIsValid(frame)) {
        bound = UiCtlInstanceGet<T>(msg);
        *msg->instance = nullptr;
    } else {
        // Destroyed from its own detach: the chain, slot and all, is gone.
        bound = static_cast<T*>(controller);
    }
    bound->~T();
    MemFree(bound);
    return result;
}
