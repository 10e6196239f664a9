/*
 * Keeps the tree of channel groups and pushes volume, pitch, mute and pause down it. A change on
 * one group recurses through its children and then reaches the channels through a table of
 * function pointers, so this code handles channels only as list nodes. Volume and pitch are cached
 * as products along the path from the top, while mute and pause stay in the group where they were
 * set and are looked up by walking the parents. With a software output each group also owns a
 * mixing unit, which is rewired when the group gets a new parent.
 */
#include "Sound/Engine/src/SndLibChannelGroup.h"

#include <atomic>
#include <cstring>

#include "Sound/Engine/src/SndLibDsp.h"
#include "Sound/Engine/src/SndLibMemory.h"
#include "Sound/Engine/src/SndLibOutput.h"
#include "Sound/Engine/src/SndLibPluginFactory.h"
#include "Sound/Engine/src/SndLibString.h"
#include "Sound/Engine/src/SndLibSystem.h"

namespace {

// Holds the caller's pointer, not a copy, so the table must outlive its use here. The acquire
// loads pair with the exchange, so a thread that sees the pointer also sees the filled table.
std::atomic<const SndLibGroupChannelOps*> g_channelOps{nullptr};

constexpr char kUnitName[] = "ChannelGroup";
constexpr size_t kUnitNameChars = 18;

// Valid only for nodes of group lists, whose owner Create sets to the group; a channel's node must
// not be passed here.
SndLibChannelGroup* GroupOf(SndLibListNode* node) {
    return static_cast<SndLibChannelGroup*>(node->owner);
}

template <class F>
void ForEachChannel(SndLibChannelGroup* g, F apply) {
    const SndLibGroupChannelOps* ops = g_channelOps.load(std::memory_order_acquire);
    if (!ops)
        return;
    for (SndLibListNode* n = g->m_channels.next; n != &g->m_channels;) {
        // The next node is read before the call, so an operation may take its own channel out of
        // the list.
        SndLibListNode* next = n->next;
        apply(ops, n);
        n = next;
    }
}

template <class F>
void ForEachChild(SndLibChannelGroup* g, F apply) {
    if (!g->m_children)
        return;
    for (SndLibListNode* n = g->m_children->next; n != g->m_children; n = n->next)
        apply(GroupOf(n));
}

}  // namespace

const SndLibGroupChannelOps* SndLibChannelGroupSetChannelOps(const SndLibGroupChannelOps* ops) {
    return g_channelOps.exchange(ops, std::memory_order_acq_rel);
}

// The group joins the system's list before the steps that can fail, so each later failure can be
// undone by ReleaseInternal. The out pointer is null until everything has succeeded.
SndLibResult SndLibChannelGroup::Create(SndLibSystem* s, const char* name, SndLibChannelGroup** out) {
    if (!out || !s)
        return kSndLibErrInvalidParam;
    *out = nullptr;
    SndLibChannelGroup* g = SndLibNew<SndLibChannelGroup>(__FILE__, __LINE__);
    if (!g)
        return kSndLibErrMemory;
    g->m_node.owner = g;
    g->m_system = s;
    s->m_channelGroups.InsertBefore(&g->m_node);
    if (name) {
        g->m_name = SndLibStrDup(name);
        if (!g->m_name) {
            g->ReleaseInternal(true);
            return kSndLibErrMemory;
        }
    }
    if (s->m_softwareOutput && s->m_targetUnit && s->m_pluginFactory) {
        SndLibDspDescription d = {};
        SndLibStrCopy(d.name, kUnitName);
        if (name) {
            SndLibStrCat(d.name, ":");
            SndLibStrCatN(d.name, name, kUnitNameChars);
        }
        d.version = kSndLibDspVersion;
        d.category = kSndLibDspEffect;
        SndLibDsp* unit = nullptr;
        SndLibResult r = s->m_pluginFactory->CreateDsp(&d, &unit);
        if (r == kSndLibOk) {
            // Stored before the unit is connected, so that ReleaseInternal also releases it when
            // connecting fails. Head and input are the same unit here.
            g->m_head = g->m_input = unit;
            unit->SetDefaults(float(s->m_softwareRate), unit->m_defaultVolume, unit->m_defaultPan,
                              unit->m_defaultPriority);
            unit->m_flags |= kSndLibDspActive;
            r = s->m_targetUnit->AddInputUnchecked(unit, nullptr);
        }
        if (r != kSndLibOk) {
            g->ReleaseInternal(true);
            return r;
        }
    }
    if (name && s->m_output && SndLibStrCmp(name, "music") == 0)
        s->m_output->m_musicGroup = g;
    *out = g;
    return kSndLibOk;
}

SndLibResult SndLibChannelGroup::AddGroup(SndLibChannelGroup* child) {
    if (!child || child == this)
        return kSndLibErrInvalidParam;
    // A group under its own child would take itself out of the tree.
    for (SndLibChannelGroup* p = m_parent; p; p = p->m_parent)
        if (p == child)
            return kSndLibErrInvalidParam;
    if (!m_children) {
        m_children = SndLibNew<SndLibListNode>(__FILE__, __LINE__);
        if (!m_children)
            return kSndLibErrMemory;
    }
    // A group's node sits in one list at a time, either the system's or a parent's, so it leaves
    // the old one before joining this one.
    child->m_node.Remove();
    if (child->m_head)
        if (SndLibResult r = child->m_head->DisconnectAll(false, true))
            return r;
    m_children->InsertBefore(&child->m_node);
    child->m_parent = this;
    if (child->m_head && m_input)
        if (SndLibResult r = m_input->AddInput(child->m_head, nullptr))
            return r;
    // The parent must be set by now, because the volume and pitch updates multiply by its
    // effective values. Passing false for store keeps the child's own flags and only makes the
    // channels below re-apply theirs.
    child->SetMute(child->m_mute != 0, false);
    child->SetPaused(child->m_paused != 0, false);
    child->UpdateVolume();
    child->UpdatePitch();
    return kSndLibOk;
}

SndLibResult SndLibChannelGroup::Release() {
    return ReleaseInternal(false);
}

SndLibResult SndLibChannelGroup::ReleaseForClose() {
    return ReleaseInternal(true);
}

SndLibResult SndLibChannelGroup::ReleaseInternal(bool force) {
    SndLibSystem* s = m_system;
    SndLibChannelGroup* master = s ? s->m_masterChannelGroup : nullptr;
    if (this == master) {
        if (!force)
            return kSndLibErrInvalidHandle;
        // Clearing both pointers makes the loops below detach channels and children instead of
        // handing them to the group being released.
        s->m_masterChannelGroup = master = nullptr;
    }
    // Takes the first node until none is left, so each pass has to move that node off this list or
    // the loop would not end.
    while (!m_channels.Empty()) {
        SndLibListNode* n = m_channels.next;
        if (!master) {
            n->Remove();
            continue;
        }
        master->AddChannel(n);
        if (const SndLibGroupChannelOps* ops = g_channelOps.load(std::memory_order_acquire)) {
            // The channel learns its new group first, since the four calls after it re-apply its
            // values through the groups above.
            if (ops->moved)
                ops->moved(n, master);
            for (void (*apply)(SndLibListNode*) : {ops->applyVolume, ops->applyPitch, ops->applyMute, ops->applyPaused})
                if (apply)
                    apply(n);
        }
    }
    // One unit often serves as both input and head, and must be released only once.
    if (m_input && m_input != m_head)
        m_input->Release(true);
    if (m_head)
        m_head->Release(true);
    m_head = m_input = nullptr;
    SndLibMemFree(m_name, __FILE__, __LINE__);
    m_name = nullptr;
    if (m_children) {
        while (!m_children->Empty()) {
            SndLibChannelGroup* child = GroupOf(m_children->next);
            if (master)
                master->AddGroup(child);
            // Without a master, or when the master could not take it.
            if (m_children->next == &child->m_node) {
                // Taking the child off by hand also keeps the loop finite, as it would otherwise
                // meet the same first child again.
                child->m_node.Remove();
                child->m_parent = nullptr;
                if (s)
                    s->m_channelGroups.InsertBefore(&child->m_node);
            }
        }
        SndLibDelete(m_children, __FILE__, __LINE__);
        m_children = nullptr;
    }
    if (s && s->m_output && s->m_output->m_musicGroup == this)
        s->m_output->m_musicGroup = nullptr;
    m_node.Remove();
    // The group is gone after this, so neither callers nor code added here may touch its members.
    SndLibDelete(this, __FILE__, __LINE__);
    return kSndLibOk;
}

SndLibResult SndLibChannelGroup::UpdateVolume() {
    // Set before the recursion because children read it: a parent at 0.5 and an own volume of 0.4
    // give 0.2, and a child at 0.5 then gets 0.1.
    m_effectiveVolume = m_volume * (m_parent ? m_parent->m_effectiveVolume : 1.0f);
    ForEachChild(this, [](SndLibChannelGroup* c) { c->UpdateVolume(); });
    ForEachChannel(this, [](const SndLibGroupChannelOps* ops, SndLibListNode* n) {
        if (ops->applyVolume)
            ops->applyVolume(n);
    });
    return kSndLibOk;
}

SndLibResult SndLibChannelGroup::UpdatePitch() {
    // Same order as in UpdateVolume: the product must be ready before the children multiply by it.
    m_effectivePitch = m_pitch * (m_parent ? m_parent->m_effectivePitch : 1.0f);
    ForEachChild(this, [](SndLibChannelGroup* c) { c->UpdatePitch(); });
    ForEachChannel(this, [](const SndLibGroupChannelOps* ops, SndLibListNode* n) {
        if (ops->applyPitch)
            ops->applyPitch(n);
    });
    return kSndLibOk;
}

// Only the group called with store set changes its flag. Children are visited with store off, so
// unmuting a parent leaves a child that was muted itself still muted.
SndLibResult SndLibChannelGroup::SetMute(bool mute, bool store) {
    if (store)
        m_mute = mute ? 1 : 0;
    ForEachChild(this, [mute](SndLibChannelGroup* c) { c->SetMute(mute, false); });
    ForEachChannel(this, [](const SndLibGroupChannelOps* ops, SndLibListNode* n) {
        if (ops->applyMute)
            ops->applyMute(n);
    });
    return kSndLibOk;
}

SndLibResult SndLibChannelGroup::SetPaused(bool paused, bool store) {
    if (store)
        m_paused = paused ? 1 : 0;
    ForEachChild(this, [paused](SndLibChannelGroup* c) { c->SetPaused(paused, false); });
    ForEachChannel(this, [](const SndLibGroupChannelOps* ops, SndLibListNode* n) {
        if (ops->applyPaused)
            ops->applyPaused(n);
    });
    return kSndLibOk;
}

SndLibResult SndLibChannelGroup::SetVolume(float volume) {
    m_volume = volume;
    return UpdateVolume();
}

SndLibResult SndLibChannelGroup::SetPitch(float pitch) {
    m_pitch = pitch;
    return UpdatePitch();
}

// Starts at the group itself and walks to the top, since a mute set higher up is not copied into
// the groups below.
bool SndLibChannelGroup::MutedAbove() const {
    for (const SndLibChannelGroup* g = this; g; g = g->m_parent)
        if (g->m_mute)
            return true;
    return false;
}

bool SndLibChannelGroup::PausedAbove() const {
    for (const SndLibChannelGroup* g = this; g; g = g->m_parent)
        if (g->m_paused)
            return true;
    return false;
}

void SndLibChannelGroup::AddChannel(SndLibListNode* channel) {
    if (channel)
        m_channels.InsertBefore(channel);
}
