#pragma once
// Plain objects as frame classes. CtlInstanceProc<T> is the frame class of
// T, a record without a virtual table that derives from CtlObject. The
// procedure makes one T per frame at attach (message 9), keeps it in the
// chain entry's instance slot and frees it at detach (message 11). It calls
// the handlers T defines, found at compile time; a handler T leaves out
// costs nothing beyond the fetch of the object.
//
//   struct Counter : CtlObject {
//       u32 clicks = 0;
//       void OnCreate(FrParam) { FrFrameSubscribe(Frame(), FR_MSG_TICK); }
//       void OnMouseDown(FrParam) { ++clicks; }
//       void OnMeasure(FrParam w) { ... }  // after the procedures below
//       void OnMessage(const FrMessage* msg, FrParam w, FrParam l);  // the rest
//       static void OnClassQuery(FrClassQuery* q) { q->base = BaseProc; }
//   };
//   FrFrameCreate(parent, 0, id, CtlInstanceProc<Counter>, 0, nullptr);
//
// Handlers take the message's wparam, except OnNotify (wparam, lparam),
// OnQueryClose and OnMargins (lparam: the veto word and the margins to
// fill), OnDestroy (nothing) and OnMessage (the message and both). Every
// message but measure reaches the handler before the procedures below, and
// the procedure returns what those return; after the measure handler it
// returns what they returned before it.
#include <cstddef>
#include <new>
#include <type_traits>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Mem.h"
#include "Engine/Frame/Fr.h"

template <class T>
u32 CtlInstanceProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// Word 0 of every bound object.
struct CtlObject {
    FrHandle Frame() const { return m_frame; }  // set right after construction

private:
    template <class T>
    friend u32 CtlInstanceProc(const FrMessage*, FrParam, FrParam);
    FrHandle m_frame = 0;
};

// The object in the message's instance slot; fatal without one.
void* CtlInstanceGetObject(const FrMessage* msg);

template <class T>
T* CtlInstanceGet(const FrMessage* msg) {
    return static_cast<T*>(CtlInstanceGetObject(msg));
}

// Runs the destructor, frees the object and clears the slot; an empty slot
// is only cleared.
template <class T>
void CtlInstanceDestroyObject(const FrMessage* msg) {
    T* object = static_cast<T*>(*msg->instance);
    *msg->instance = nullptr;
    if (object) {
        object->~T();
        MemFree(object);
    }
}

// A handler T declares under one of the names must take the listed argument.
#define CTL_INSTANCE_HANDLER(name, ...)                                                      \
    if constexpr (requires(T & t, FrParam p) { t.name(__VA_ARGS__); }) {                     \
        object->name(__VA_ARGS__);                                                           \
    } else {                                                                                 \
        static_assert(!requires { &T::name; }, #name " has the wrong parameters");          \
        (void)object;                                                                        \
    }

#define CTL_INSTANCE_ROUTE(id, name, ...)                                                    \
    case id: {                                                                               \
        T* object = CtlInstanceGet<T>(msg);                                                  \
        FrParam p = wparam;                                                                  \
        (void)p;                                                                             \
        CTL_INSTANCE_HANDLER(name, __VA_ARGS__)                                              \
        break;                                                                               \
    }

template <class T>
u32 CtlInstanceProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    static_assert(std::is_base_of_v<CtlObject, T> && !std::is_polymorphic_v<T>,
                  "bound objects derive from CtlObject and have no virtual table");
    static_assert(alignof(T) <= alignof(std::max_align_t));
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
        if constexpr (requires(FrClassQuery* q) { T::OnClassQuery(q); })
            T::OnClassQuery(reinterpret_cast<FrClassQuery*>(wparam));
        return 0;
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    case FR_MSG_ATTACH: {
        if (*msg->instance)
            AssertFatal("", "CtlInstance", 137);
        void* block = MemAlloc(sizeof(T), 0, "CtlInstance", 138);
        T* object = new (block) T();
        *msg->instance = object;
        static_cast<CtlObject*>(object)->m_frame = msg->frame;
        FrParam p = wparam;
        CTL_INSTANCE_HANDLER(OnCreate, p)
        break;
    }
    case FR_MSG_DETACH: {
        T* object = static_cast<T*>(*msg->instance);
        FrHandle frame = msg->frame;
        if (object) {
            if constexpr (requires(T& t) { t.OnDestroy(); })
                object->OnDestroy();
            else
                static_assert(!requires { &T::OnDestroy; }, "OnDestroy takes nothing");
        }
        if (FrFrameIsValid(frame)) {
            CtlInstanceDestroyObject<T>(msg);
        } else if (object) {
            // Destroyed from its own detach: the chain, slot and all, is gone.
            object->~T();
            MemFree(object);
        }
        break;
    }
    CTL_INSTANCE_ROUTE(FR_MSG_PAINT, OnPaint, p)
    CTL_INSTANCE_ROUTE(FR_MSG_CHARACTER, OnChar, p)
    CTL_INSTANCE_ROUTE(FR_MSG_QUERY_CLOSE, OnQueryClose, lparam)
    CTL_INSTANCE_ROUTE(FR_MSG_PAINT_REQUEST, OnPaintRequest, p)
    CTL_INSTANCE_ROUTE(FR_MSG_ENABLE, OnEnable, p)
    CTL_INSTANCE_ROUTE(FR_MSG_MARGINS, OnMargins, lparam)
    CTL_INSTANCE_ROUTE(FR_MSG_KEY_DOWN, OnKeyDown, p)
    CTL_INSTANCE_ROUTE(FR_MSG_MOUSE_DOWN, OnMouseDown, p)
    CTL_INSTANCE_ROUTE(FR_MSG_HOVER, OnHover, p)
    CTL_INSTANCE_ROUTE(FR_MSG_DRAG_END, OnDragEnd, p)
    CTL_INSTANCE_ROUTE(FR_MSG_DRAG_PROGRESS, OnDragProgress, p)
    CTL_INSTANCE_ROUTE(FR_MSG_DROP, OnDrop, p)
    CTL_INSTANCE_ROUTE(FR_MSG_DRAG_OVER, OnDragOver, p)
    CTL_INSTANCE_ROUTE(FR_MSG_DROP_PROGRESS, OnDropProgress, p)
    CTL_INSTANCE_ROUTE(FR_MSG_MOUSE_MOVE, OnMouseMove, p)
    CTL_INSTANCE_ROUTE(FR_MSG_MOUSE_UP, OnMouseUp, p)
    CTL_INSTANCE_ROUTE(FR_MSG_CHILD_NOTIFY, OnChildNotify, p)
    CTL_INSTANCE_ROUTE(FR_MSG_NOTIFY, OnNotify, p, lparam)
    CTL_INSTANCE_ROUTE(FR_MSG_PLACED, OnPlaced, p)
    CTL_INSTANCE_ROUTE(FR_MSG_CUSTOM_DRAW, OnDraw, p)
    CTL_INSTANCE_ROUTE(FR_MSG_SHOW, OnShow, p)
    CTL_INSTANCE_ROUTE(FR_MSG_RESIZED, OnResized, p)
    CTL_INSTANCE_ROUTE(FR_MSG_TEXT_READY, OnTextReady, p)
    CTL_INSTANCE_ROUTE(FR_MSG_TIMER, OnTimer, p)
    CTL_INSTANCE_ROUTE(FR_MSG_RENDER, OnRender, p)
    CTL_INSTANCE_ROUTE(FR_MSG_TICK, OnTick, p)
    CTL_INSTANCE_ROUTE(FR_MSG_KEY_BINDINGS, OnBindingsChanged, p)
    CTL_INSTANCE_ROUTE(FR_MSG_LANGUAGE, OnLanguageChanged, p)
    CTL_INSTANCE_ROUTE(FR_MSG_HOVER_CHANGED, OnHoverChanged, p)
    CTL_INSTANCE_ROUTE(FR_MSG_APP_EVENT, OnPostedEvent, p)
    CTL_INSTANCE_ROUTE(FR_MSG_UPDATE, OnUpdate, p)
    case FR_MSG_MEASURE: {
        // The class corrects what the procedures below measured.
        u32 result = FrFrameDefProc(msg, wparam, lparam);
        if (!FrFrameIsValid(msg->frame))
            return result;
        T* object = CtlInstanceGet<T>(msg);
        FrParam p = wparam;
        CTL_INSTANCE_HANDLER(OnMeasure, p)
        return result;
    }
    default:
        if (msg->instance) {
            if (!*msg->instance)
                AssertFatal("", "CtlInstance", 255);
            T* object = static_cast<T*>(*msg->instance);
            if constexpr (requires(T& t) { t.OnMessage(msg, wparam, lparam); })
                object->OnMessage(msg, wparam, lparam);
            else
                static_assert(!requires { &T::OnMessage; }, "OnMessage has the wrong parameters");
        }
        break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

#undef CTL_INSTANCE_ROUTE
#undef CTL_INSTANCE_HANDLER
