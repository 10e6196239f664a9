/*
 * Moves the keyboard focus among the controls of a dialog. A control's procedure turns Tab and
 * left clicks into focus changes, and the group's procedure passes the focus to its first tab stop
 * when it is activated, clicked or focused itself. Both rest on one depth-first walk that offers
 * candidate frames to a callback, climbs through plain parents and wraps at the nearest group, so
 * Tab stays inside it. Setting the focus or enabling a frame can end frames, so handles are tested
 * again before further use.
 */
#include "Engine/Controls/CtlDef.h"

#include <vector>

#include "Base/rtl/Assert.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrKey.h"
#include "Engine/Frame/FrMouse.h"

namespace {

constexpr u32 kKeyTab = 22;
constexpr u32 kModShift = 4;

// Relative kinds in each direction: first child, next sibling.
constexpr u32 kFirst[2] = {1, 3};
constexpr u32 kNext[2] = {5, 6};

// A walk offers a frame only if it runs CtlDefProc, is enabled and is shown; the tab stop style is
// left to the callback.
bool IsCandidate(FrHandle frame) {
    return FrFrameHasProc(frame, CtlDefProc) && FrFrameIsEnabledInWindow(frame) &&
           FrFrameIsShownInTree(frame);
}

struct Walk {
    u32 dir;
    CtlWalkFn callback;
    void* data;
};

// Post-order: the children's subtrees come first, then the frame itself. 1 means the walk is over,
// because the callback said so or the stop frame was met, whose children are not entered. The loop
// asks for the sibling of the child just visited, so a callback that returns 0 must leave that
// child in the tree.
u32 VisitSubtree(const Walk& w, FrHandle frame, FrHandle stop) {
    ASSERT(frame != 0 && FrFrameIsValid(frame));
    if (frame == stop)
        return 1;
    for (FrHandle child = FrFrameGetRelative(frame, kFirst[w.dir], 0); child;
         child = FrFrameGetRelative(frame, kNext[w.dir], child))
        if (VisitSubtree(w, child, stop))
            return 1;
    if (IsCandidate(frame))
        return w.callback(frame, w.data);
    return 0;
}

u32 FocusIfTabStop(FrHandle candidate, void*) {
    if (!FrFrameTestStyle(candidate, CTL_STYLE_TAB_STOP))
        return 0;
    // A frame that refuses the focus still ends the walk.
    FrFrameSetFocus(candidate);
    return 1;
}

void WalkFromFirstChild(FrHandle group) {
    CtlDefFocusWalk(FrFrameGetRelative(group, kFirst[0], 0), 0, FocusIfTabStop, nullptr);
}

// Windows inside the group, and all below them, keep their own state.
void PropagateEnable(FrHandle frame, u32 enable) {
    // The children are listed before the first one changes, since enabling a frame can run code
    // that destroys or reorders its siblings.
    std::vector<FrHandle> children;
    for (FrHandle c = FrFrameGetRelative(frame, kFirst[0], 0); c;
         c = FrFrameGetRelative(frame, kNext[0], c))
        if (!FrFrameTestStyle(c, FR_STYLE_WINDOW))
            children.push_back(c);
    for (FrHandle c : children) {
        if (!FrFrameIsValid(c))
            continue;
        FrFrameEnable(c, enable);
        if (FrFrameIsValid(c))
            PropagateEnable(c, enable);
    }
}

}  // namespace

void CtlDefFocusWalk(FrHandle start, u32 flags, CtlWalkFn callback, void* data) {
    if (!start)
        return;
    // CTL_WALK_BACKWARD is 1, so the masked flag also serves as the index into kFirst and kNext.
    const Walk w{flags & CTL_WALK_BACKWARD, callback, data};
    if (!(flags & CTL_WALK_SKIP_START) && VisitSubtree(w, start, 0))
        return;
    // With children A, B, C in a group and B as the start, a forward walk offers B unless it is
    // skipped, then C, wraps to A, and ends on meeting B again. Without a group it climbs until
    // there is no parent.
    FrHandle r = start;
    for (FrHandle g = FrFrameGetParent(r); g; g = FrFrameGetParent(r)) {
        FrHandle n = FrFrameGetRelative(g, kNext[w.dir], r);
        if (!n) {
            if (!FrFrameHasProc(g, CtlDefGroupProc)) {
                r = g;  // climb; the parent itself is not offered on the way up
                continue;
            }
            n = FrFrameGetRelative(g, kFirst[w.dir], 0);  // wrap inside the group
        }
        if (VisitSubtree(w, n, start))
            return;
        r = n;
    }
}

FrHandle CtlDefFindGroup(FrHandle frame) {
    for (FrHandle p = FrFrameGetParent(frame); p; p = FrFrameGetParent(p))
        if (FrFrameHasProc(p, CtlDefGroupProc))
            return p;
    return 0;
}

void CtlDefFocusFirst(FrHandle group) {
    if (FrFrameIsAncestor(group, FrGetFocusFrame()))
        return;
    WalkFromFirstChild(group);
}

u32 CtlDefProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_PAINT: {
        // Part 0 is the control's own background: a plain control has none.
        const u32 part = *reinterpret_cast<const u32*>(wparam);
        if (part == 0)
            return 0;
        // Skins answer the other parts above; the framework's plain paint
        // below takes the layer record of the content part.
        auto* rec = reinterpret_cast<FrPartPaintRecord*>(wparam);
        // The part record is repacked as a layer record, and the model the default paint leaves
        // there goes back through rec->out.
        FrPaintLayerRecord layer{rec->layer, nullptr, rec->rect};
        u32 r = FrFrameDefProc(msg, reinterpret_cast<FrParam>(&layer), lparam);
        if (rec->out)
            *rec->out = reinterpret_cast<HGrModel>(layer.model);
        return r;
    }
    case FR_MSG_CLASS_QUERY:
        reinterpret_cast<FrClassQuery*>(wparam)->base = FrSolidPaintProc;
        break;
    case FR_MSG_ATTACH:
        if (!FrFrameHasProc(msg->frame, CtlDefProc))
            AssertFatal("", "CtlDef.cpp", __LINE__);
        break;
    case FR_MSG_KEY_DOWN: {
        auto* key = reinterpret_cast<const FrKeyEvent*>(wparam);
        if (key->key == kKeyTab && CtlDefFindGroup(msg->frame)) {
            // The modifiers must match exactly: Tab with a further modifier moves nothing. After a
            // move the key still goes on to the default procedure.
            if (key->modifiers == kModShift)
                CtlDefFocusWalk(msg->frame, CTL_WALK_BACKWARD | CTL_WALK_SKIP_START,
                                FocusIfTabStop, nullptr);
            else if (key->modifiers == 0)
                CtlDefFocusWalk(msg->frame, CTL_WALK_SKIP_START, FocusIfTabStop, nullptr);
            if (!FrFrameIsValid(msg->frame))
                return 0;
        }
        break;
    }
    case FR_MSG_MOUSE_DOWN:
        if (reinterpret_cast<const FrMouseMsg*>(wparam)->button == 0 &&
            (msg->style & CTL_STYLE_TAB_STOP)) {
            FrFrameSetFocus(msg->frame);
            if (!FrFrameIsValid(msg->frame))
                return 0;
        }
        break;
    default:
        break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

u32 CtlDefGroupProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_ACTIVATE:
        if (wparam)
            CtlDefFocusFirst(frame);
        break;
    case FR_MSG_ATTACH:
        if (!FrFrameHasProc(frame, CtlDefGroupProc))
            AssertFatal("", "CtlDef.cpp", __LINE__);
        break;
    case FR_MSG_ENABLE:
        PropagateEnable(frame, u32(wparam));
        break;
    case FR_MSG_FOCUS:
        if (wparam) {
            WalkFromFirstChild(frame);
            // No tab stop took it: nothing keeps the focus.
            if (FrFrameIsValid(frame) && FrGetFocusFrame() == frame)
                FrFrameSetFocus(0);
        }
        break;
    case FR_MSG_MOUSE_DOWN:
        CtlDefFocusFirst(frame);
        break;
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}
