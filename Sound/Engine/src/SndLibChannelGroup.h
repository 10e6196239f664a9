#pragma once
// A tree of channels and groups whose volume, pitch, mute and pause apply to
// everything below. A group's sound flows through its head unit into the
// parent's input unit, or into the system's channel-group target unit.
#include <cstdint>

#include "Sound/Engine/src/SndLibList.h"
#include "Sound/Engine/src/SndLibResult.h"

class SndLibChannelGroup;
class SndLibDsp;
class SndLibSystem;

// What a group asks of its channels (the list nodes' owners): re-apply the
// channel's own value through the groups above it, and take a new group.
struct SndLibGroupChannelOps {
    void (*applyVolume)(SndLibListNode* channel);
    void (*applyPitch)(SndLibListNode* channel);
    void (*applyMute)(SndLibListNode* channel);
    void (*applyPaused)(SndLibListNode* channel);
    // The node is already in the group's list.
    void (*moved)(SndLibListNode* channel, SndLibChannelGroup* group);
};
// Null: groups leave their channels alone. The previous ops are returned.
const SndLibGroupChannelOps* SndLibChannelGroupSetChannelOps(const SndLibGroupChannelOps* ops);

class SndLibChannelGroup {
public:
    // The system's operation: 37 for a null out argument, 42 without memory.
    static SndLibResult Create(SndLibSystem* system, const char* name, SndLibChannelGroup** group);

    // 37 for null.
    SndLibResult AddGroup(SndLibChannelGroup* child);
    // 36 for the master group. Channels and children go to the master group.
    SndLibResult Release();
    // The system's close: the master group too; with no master left the
    // children become top-level groups.
    SndLibResult ReleaseForClose();

    SndLibResult UpdateVolume();
    SndLibResult UpdatePitch();
    SndLibResult SetMute(bool mute, bool store);
    SndLibResult SetPaused(bool paused, bool store);

    SndLibResult SetVolume(float volume);
    SndLibResult SetPitch(float pitch);
    // Whether the group or one above it is muted or paused.
    bool MutedAbove() const;
    bool PausedAbove() const;

    // The node is the channel's; it joins the group's list.
    void AddChannel(SndLibListNode* channel);

    SndLibListNode m_node;  // in the system's list or the parent's children
    SndLibSystem* m_system = nullptr;
    SndLibDsp* m_head = nullptr;
    SndLibDsp* m_input = nullptr;
    SndLibChannelGroup* m_parent = nullptr;
    SndLibListNode* m_children = nullptr;  // made on first use
    SndLibListNode m_channels;
    char* m_name = nullptr;
    float m_volume = 1.0f;
    float m_effectiveVolume = 1.0f;
    float m_pitch = 1.0f;
    float m_effectivePitch = 1.0f;
    uint8_t m_paused = 0;
    uint8_t m_mute = 0;

private:
    SndLibResult ReleaseInternal(bool force);
};
