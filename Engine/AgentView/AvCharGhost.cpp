// Pending ghosts: one-shot effect models that wait for their file.
#include <cstddef>

#include "Base/os/File.h"
#include "Base/rtl/Log.h"
#include "Engine/AgentView/AvCharAnim.h"
#include "Engine/AgentView/AvGhost.h"
#include "Engine/AgentView/AvViews.h"

using IAgentView::PendingGhost;

namespace {

// A model that reports this link location is worn as a pair: Create makes a second copy and
// attaches one at kPairFirst and one at kPairSecond.
constexpr u32 kLinkLocationPair = 0x1d0cf4fe;
constexpr u32 kPairSecond = 1595533979;
constexpr u32 kPairFirst = 0x932b878;
constexpr u32 kFileNoLink = 0x200;
constexpr u32 kFileFollows = 0x10;
constexpr u32 kFileBeam = 0x20;

// The link offset is set on first use, before anything can be inserted, because the list has to
// know where the link sits inside a PendingGhost.
TList<PendingGhost>& Pending() {
    static TList<PendingGhost> list;
    if (list.LinkOffset() == LIST_OFFSET_UNSET)
        list.SetLinkOffset(i32(offsetof(PendingGhost, link)));
    return list;
}

// Does not free the request, not even when the model cannot be made; both callers delete it
// afterwards.
void Create(PendingGhost* p) {
    AvCharView* owner = p->owner;
    const u32 flags = p->createFlags + ((p->ghostFlags & AV_GHOST_BUILD_10) ? 0xa : 0x2);
    HModel model = AvModel().create(p->name.c_str(), p->point, flags);
    if (!model) {
        LogPrintfA(2, "AvCharGhost: effect model cannot be made");
        return;
    }
    AvModelExt().setLayer(model, 2);
    const u32 fileFlags = AvModel().getFileFlags(model);
    const u32 location = AvModelExt().linkLocation(model);
    // A model without a link location, or whose file forbids linking, cannot be worn and becomes a
    // free-standing ghost below even in attach mode. If the owner has no model yet, the effect is
    // dropped.
    if ((p->mode & AV_PGHOST_ATTACH) && location && !(fileFlags & kFileNoLink)) {
        if (owner->m_model) {
            if (location == kLinkLocationPair) {
                if (HModel second = AvModel().create(p->name.c_str(), p->point, flags)) {
                    AvModelExt().setLayer(second, 2);
                    AvModelExt().attach(owner->m_model, kPairSecond, second, 3);
                    HandleClose(second);
                }
                AvModelExt().attach(owner->m_model, kPairFirst, model, 3);
            } else {
                AvModelExt().attach(owner->m_model, location, model, 3);
            }
        }
        HandleClose(model);
        return;
    }
    // Nothing is left to wait for here: the file has either loaded or has no id that could be
    // preloaded.
    const u32 ghostFlags = p->ghostFlags | AV_GHOST_NO_WAIT;
    AvGhost* g = (p->mode & AV_PGHOST_POINT)
                     ? AvGhostCreate(model, p->key, p->value, p->point, ghostFlags)
                     : AvGhostCreateAtAgent(model, p->key, p->value, owner->m_agent, ghostFlags);
    HandleClose(model);
    const u32 noLink = (fileFlags & kFileNoLink) != 0;
    if (!(p->mode & AV_PGHOST_POINT) &&
        ((p->mode & AV_PGHOST_FOLLOW) || (fileFlags & kFileFollows) || (p->ghostFlags & 0x8) ||
         noLink))
        AvGhostBindAgent(g, owner->m_agent);
    // The request may have waited a while, so the target is checked again. A no-link file turns
    // towards it, and that takes precedence over the beam flag.
    if (p->follow && AvScene().agentIsActive(p->follow)) {
        if (noLink)
            AvGhostFaceTarget(g, p->follow);
        else if (fileFlags & kFileBeam)
            AvGhostBeamTo(g, p->follow);
    }
    // The factor is 1/14, so an owner with a selection radius of 14 gets scale 1 and one of 28
    // gets scale 2.
    if (p->mode & AV_PGHOST_SCALE)
        AvGhostSetScale(g, owner->SelectionBound().radius * 0.071428575f);
}

}  // namespace

PendingGhost* AvPendingGhostAlloc(AvCharView* owner) {
    ASSERT(owner);
    PendingGhost* p = new PendingGhost;
    p->owner = owner;
    return p;
}

// Takes ownership of the request: it is either queued or turned into an effect and deleted, so the
// caller must not touch it afterwards.
void AvPendingGhostSubmit(PendingGhost* p, const char16_t* file) {
    p->fileId = FileNameToId(file);
    p->name = file;
    // A name without an id skips the queue, since AvCharPreloadGhosts can retry by id only. The
    // name is cleared when queuing because that retry derives it again from the id.
    if (p->fileId && !AvModel().preload(file)) {
        p->name.clear();
        Pending().InsertTail(p);
        return;
    }
    Create(p);
    delete p;
}

void AvCharRequestGhost(AvCharView* view, const char16_t* file, AgentId follow) {
    PendingGhost* p = AvPendingGhostAlloc(view);
    p->mode = AV_PGHOST_ATTACH;
    p->follow = follow;
    if (view->m_viewFlags & AV_CHAR_FOCUSED)
        p->createFlags = 0x8;
    AvPendingGhostSubmit(p, file);
}

// Unlike AvCharRequestGhost this does not ask for attach mode, so the key, duration and flags
// reach a ghost of their own.
void AvCharRequestGhostKeyed(AvCharView* view, const char16_t* file, AgentId agent, u32 key,
                             float duration, u32 flags) {
    PendingGhost* p = AvPendingGhostAlloc(view);
    p->follow = agent;
    p->key = key;
    p->value = duration;
    p->ghostFlags = flags;
    if (view->m_viewFlags & AV_CHAR_FOCUSED)
        p->createFlags = 0x8;
    AvPendingGhostSubmit(p, file);
}

void AvCharRequestGhostById(AvCharView* view, u32 fileId, AgentId follow) {
    char16_t name[FILE_NAME_CHARS];
    if (!AvFileIdToName(fileId, name))
        return;
    AvCharRequestGhost(view, name, follow);
}

// Retries the queued requests. Those whose file is still not there stay queued for the next call.
void AvCharPreloadGhosts() {
    for (PendingGhost* p : Pending()) {
        ASSERT_MSG(p->fileId != 0, "pending ghost without a file");
        char16_t name[FILE_NAME_CHARS];
        FileIdToName(p->fileId, name);
        if (!AvModel().preload(name))
            continue;
        ListLinkUnlink(&p->link);
        p->name = name;
        Create(p);
        delete p;
    }
}

// Requests hold a plain pointer to their owner, so this has to run before the view goes away.
// Requests that merely target the view's agent go too; the m_agent test keeps a zero id from
// matching requests without a target.
void AvCharDropGhosts(AvCharView* view) {
    for (PendingGhost* p : Pending())
        if (p->owner == view || (view->m_agent && p->follow == view->m_agent))
            delete p;
}

u32 AvCharPendingGhostCount() {
    u32 n = 0;
    for (PendingGhost* p : Pending()) {
        (void)p;
        ++n;
    }
    return n;
}
