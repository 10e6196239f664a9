/*
 * Implements one unit of the mixing graph, joined to others by connections that sit in the input
 * list of the reading unit and the output list of the feeding one. AddInput, Insert and the
 * Disconnect calls only queue a command on the system, while the methods ending in Applied relink
 * the lists at once under the network and command locks. Relinking also keeps each unit's depth
 * and work buffer in step with its place in the graph. Position, parameter and reset calls go to
 * the callbacks of the unit's description.
 */
#include "Sound/Engine/src/SndLibDsp.h"

#include <atomic>
#include <cstring>

#include "Sound/Engine/src/SndLibDspConnection.h"
#include "Sound/Engine/src/SndLibMemory.h"
#include "Sound/Engine/src/SndLibString.h"
#include "Sound/Engine/src/SndLibSystem.h"
#include "Sound/Engine/win32/SndLibOsMisc.h"

namespace {

float Clamp(float v, float lo, float hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

SndLibDspConnection* Connection(SndLibListNode* link) {
    // Both links of a connection carry it as owner, so this works for input and output lists
    // alike.
    return static_cast<SndLibDspConnection*>(link->owner);
}

// Copies at most n characters and terminates when there is room.
void CopyText(char* dest, const char* src, size_t n) {
    size_t i = 0;
    for (; i < n && src && src[i]; ++i)
        dest[i] = src[i];
    if (i < n)
        dest[i] = 0;
}

// Longest chain of inputs below `unit`, stopping once it passes `limit`.
int Height(const SndLibDsp* unit, int limit) {
    // Past the limit the exact height no longer matters, only that the caller sees more than
    // `limit`. The cut also keeps the recursion finite on a ring.
    if (limit < 0)
        return 1;
    int best = 0;
    for (SndLibListNode* n = unit->m_inputs.next; n != &unit->m_inputs; n = n->next) {
        const int h = 1 + Height(Connection(n)->m_input, limit - 1);
        if (h > best)
            best = h;
        if (best > limit)
            break;
    }
    return best;
}

bool Upstream(const SndLibDsp* unit, const SndLibDsp* target, int budget) {
    // A unit counts as upstream of itself, so linking a unit to itself is refused too.
    if (unit == target || budget <= 0)
        return true;  // a walk this deep means a cycle already slipped in
    for (SndLibListNode* n = unit->m_inputs.next; n != &unit->m_inputs; n = n->next)
        if (Upstream(Connection(n)->m_input, target, budget - 1))
            return true;
    return false;
}

// Network lock, then command lock, when asked.
struct NetworkGuard {
    // Members are built in the order declared here, so this line fixes the lock order: network
    // first, and released last. Methods that already hold both pass lock = false to the ones they
    // call.
    SndLibLockGuard network, command;
    NetworkGuard(SndLibSystem* s, bool lock)
        : network(lock ? s->m_networkLock : nullptr), command(lock ? s->m_commandLock : nullptr) {}
};

}  // namespace

SndLibResult SndLibDsp::Read(float*, float**, uint32_t*, int, int*, uint32_t) {
    return kSndLibErrInternal;
}

SndLibResult SndLibDsp::InitFromDescription(const SndLibDspDescription* d) {
    if (!d || d->channels < 0 || !m_system)
        return kSndLibErrInvalidParam;
    const int outputChannels = m_system->m_outputChannels;
    // Effects may leave the channel count at 0 but not exceed the system's output, codecs and
    // categories 1 to 3 must name one, and a resampler must not.
    switch (d->category) {
    case kSndLibDspEffect:
        if (d->channels > outputChannels)
            return kSndLibErrTooManyChannels;
        break;
    case 1:
    case 2:
    case 3:
    case kSndLibDspCodec:
        if (d->channels == 0)
            return kSndLibErrInvalidParam;
        break;
    case kSndLibDspSoundCard:
    case kSndLibDspWavetable:
        break;
    case kSndLibDspResampler:
        if (d->channels != 0)
            return kSndLibErrInvalidParam;
        break;
    default:
        return kSndLibErrInvalidParam;
    }
    // Nothing is stored before the checks pass, so a refused description leaves the unit as it
    // was.
    m_description = *d;
    m_flags &= ~uint32_t(kSndLibDspActive | kSndLibDspInserted);
    m_state.speakerMask = 0xFFFF;
    return kSndLibOk;
}

SndLibResult SndLibDsp::SetPosition(uint32_t position, bool recurse) {
    // Inputs are moved before the unit itself, and their results are dropped: the caller learns
    // only of this unit's callback. A unit reachable by two paths is set twice.
    if (recurse)
        for (SndLibListNode* n = m_inputs.next; n != &m_inputs; n = n->next)
            Connection(n)->m_input->SetPosition(position, true);
    return m_description.setPosition ? m_description.setPosition(State(), position) : kSndLibOk;
}

uint32_t SndLibDspNextSerial() {
    static std::atomic<uint32_t> serial{0};
    // fetch_add returns the old value, so the first serial is 1. Relaxed order is enough because
    // only the number itself has to be unique.
    return serial.fetch_add(1, std::memory_order_relaxed) + 1;
}

SndLibResult SndLibDsp::Release(bool freeMemory) {
    if (m_system) {
        // Queued commands hold plain pointers to their units, so they are run before this one goes
        // away.
        SndLibSystemRunDspCommands(m_system, true);
        if (RemoveApplied(true) != kSndLibOk)
            Queue(kSndLibDspCmdDisconnectBoth, nullptr, nullptr, 0);
    }
    SndLibMemFree(m_ownBuffer, __FILE__, __LINE__);
    m_ownBuffer = nullptr;
    // The work buffer may point into the block just freed, so it is cleared along with it.
    m_workBuffer = nullptr;
    if (m_vstEntry) {
        m_vstEntry->Remove();
        SndLibDelete(m_vstEntry, __FILE__, __LINE__);
        m_vstEntry = nullptr;
    }
    // The callback still gets a valid State(), so it has to come before the object is deleted.
    if (m_description.release)
        m_description.release(State());
    // Without freeMemory the object's storage stays with the caller, though its buffers are
    // already gone.
    if (freeMemory)
        SndLibDelete(this, __FILE__, __LINE__);
    return kSndLibOk;
}

SndLibResult SndLibDsp::GetSystem(SndLibSystem** system) const {
    if (!system)
        return kSndLibErrInvalidParam;
    *system = m_system;
    return kSndLibOk;
}

SndLibResult SndLibDsp::TakeConnection(const SndLibDspConnection* from, SndLibDspConnection** out) {
    SndLibDspConnection* c = nullptr;
    if (SndLibResult r = m_system->m_connectionPool.Take(&c, true))
        return r;
    // A given connection serves as the pattern for the new one's settings; without it they start
    // from the reset state.
    if (from) {
        c->CopyFrom(*from);
    } else {
        c->Reset();
    }
    *out = c;
    return kSndLibOk;
}

SndLibResult SndLibDsp::AddInput(SndLibDsp* input, SndLibDspConnection** connection,
                                 const SndLibDspConnection* from) {
    if (!input || !m_system)
        return kSndLibErrInvalidParam;
    // AddInputApplied repeats this test, since commands queued earlier can still change the output
    // count before this one runs.
    if ((m_description.category == kSndLibDspResampler && input->m_outputCount > 0) ||
        input->m_description.category == kSndLibDspSoundCard)
        return kSndLibErrDspConnection;
    SndLibDspConnection* c = nullptr;
    if (SndLibResult r = TakeConnection(from, &c))
        return r;
    // Known now so that the caller may set pan levels before the command runs.
    c->m_input = input;
    c->m_output = this;
    if (connection)
        *connection = c;
    // Success means only that the command is queued; the link itself can still be refused when it
    // is applied.
    return Queue(kSndLibDspCmdAddInputChecked, input, c, 0);
}

// Leaves out the category test at queue time and queues a different command type, but otherwise
// prepares the connection as AddInput does.
SndLibResult SndLibDsp::AddInputUnchecked(SndLibDsp* input, SndLibDspConnection** connection,
                                          const SndLibDspConnection* from) {
    if (!input || !m_system)
        return kSndLibErrInvalidParam;
    SndLibDspConnection* c = nullptr;
    if (SndLibResult r = TakeConnection(from, &c))
        return r;
    c->m_input = input;
    c->m_output = this;
    if (connection)
        *connection = c;
    return Queue(kSndLibDspCmdAddInput, input, c, 0);
}

SndLibResult SndLibDsp::Queue(int type, SndLibDsp* other, SndLibDspConnection* connection, int index) {
    SndLibSystem* s = m_system;
    SndLibLockGuard guard(s->m_commandLock);
    // Commands come from a fixed free list. When it is used up, the pending ones are run here to
    // get nodes back, so a queueing call may end up doing the relinking work itself.
    if (s->m_commandsFree.Empty())
        SndLibSystemRunDspCommands(s, true);
    if (s->m_commandsFree.Empty())
        return kSndLibErrInternal;  // only while the runner itself queues
    SndLibListNode* node = s->m_commandsFree.next;
    auto* cmd = static_cast<SndLibDspCommand*>(node->owner);
    cmd->target = this;
    cmd->other = other;
    cmd->connection = connection;
    cmd->type = type;
    cmd->index = index;
    // Inserting before the head of a circular list appends at its tail, so commands stay in the
    // order they were queued.
    s->m_commandsPending.InsertBefore(node);
    // The flag marks the unit about to lose an output: the input named in `other`, or this unit
    // when no target is given or its own outputs go. Dropping only the inputs sets no flag.
    if (type == kSndLibDspCmdDisconnectFrom)
        (other ? other : this)->m_flags |= kSndLibDspDisconnectPending;
    else if (type == kSndLibDspCmdDisconnectOutputs || type == kSndLibDspCmdDisconnectBoth)
        m_flags |= kSndLibDspDisconnectPending;
    return kSndLibOk;
}

SndLibResult SndLibDsp::Remove() {
    return RemoveApplied(true);
}

SndLibResult SndLibDsp::Reset() {
    return m_description.reset ? m_description.reset(State()) : kSndLibErrUnsupported;
}

SndLibResult SndLibDsp::SetParameter(int index, float value) {
    if (!m_description.setParameter)
        return kSndLibErrUnsupported;
    if (index < 0 || index >= m_description.parameterCount || !m_description.parameters)
        return kSndLibErrInvalidParam;
    const SndLibDspParameterDesc& p = m_description.parameters[index];
    // Values outside the declared range are pulled to its edge, so with a range of 0 to 1 a value
    // of 1.5 reaches the callback as 1.
    return m_description.setParameter(State(), index, Clamp(value, p.minimum, p.maximum));
}

SndLibResult SndLibDsp::GetParameter(int index, float* value, char* text, int textLength) {
    if (!m_description.getParameter)
        return kSndLibErrUnsupported;
    if (index < 0 || index >= m_description.parameterCount)
        return kSndLibErrInvalidParam;
    // The callback writes its text here rather than into the caller's buffer, which may be
    // shorter. Value and text are handed out even if it fails, as 0 and an empty string when it
    // wrote nothing.
    char buffer[32] = {};
    float v = 0.0f;
    const SndLibResult r = m_description.getParameter(State(), index, &v, buffer);
    buffer[31] = 0;
    if (value)
        *value = v;
    // At most 16 characters go out, whatever textLength says, and a text that fills the space gets
    // no terminator.
    if (text && textLength > 0)
        CopyText(text, buffer, size_t(textLength < 16 ? textLength : 16));
    return r;
}

SndLibResult SndLibDsp::GetParameterCount(int* count) const {
    if (!count)
        return kSndLibErrInvalidParam;
    *count = m_description.parameterCount;
    return kSndLibOk;
}

SndLibResult SndLibDsp::GetParameterInfo(int index, char* name, char* label, char* description,
                                         int descriptionLength, float* minimum, float* maximum) const {
    if (index < 0 || index >= m_description.parameterCount || !m_description.parameters)
        return kSndLibErrInvalidParam;
    const SndLibDspParameterDesc& p = m_description.parameters[index];
    // The whole array is copied, not just the text, so the caller's buffer must be as large as the
    // field in SndLibDspParameterDesc. The same holds for the label.
    if (name)
        std::memcpy(name, p.name, sizeof p.name);
    if (label)
        std::memcpy(label, p.label, sizeof p.label);
    if (description && descriptionLength > 0) {
        description[0] = 0;
        CopyText(description, p.description ? p.description : "", size_t(descriptionLength));
        // CopyText leaves a full buffer without a terminator, so the last byte is forced to zero:
        // with a length of 8, "Resonance" becomes "Resonan".
        description[descriptionLength - 1] = 0;
    }
    if (minimum)
        *minimum = p.minimum;
    if (maximum)
        *maximum = p.maximum;
    return kSndLibOk;
}

SndLibResult SndLibDsp::ShowConfigDialog(void* window, bool show) {
    return m_description.configDialog ? m_description.configDialog(State(), window, show ? 1 : 0)
                                      : kSndLibErrUnsupported;
}

SndLibResult SndLibDsp::GetInfo(char* name, uint32_t* version, int* channels, int* width, int* height) const {
    // No length is passed in, so the caller's buffer must have room for the full name field.
    if (name)
        CopyText(name, m_description.name, sizeof m_description.name);
    if (version)
        *version = m_description.version;
    if (channels)
        *channels = m_description.channels;
    if (width)
        *width = m_description.configWidth;
    if (height)
        *height = m_description.configHeight;
    return kSndLibOk;
}

SndLibResult SndLibDsp::GetType(int32_t* type) const {
    if (!type)
        return kSndLibErrInvalidParam;
    *type = m_description.type;
    return kSndLibOk;
}

SndLibResult SndLibDsp::SetDefaults(float frequency, float volume, float pan, int priority) {
    m_defaultFrequency = frequency;
    // Volume is held to 0 to 1, pan to -1 to 1 and priority to 0 to 256, without an error for
    // values outside. The frequency is stored as given.
    m_defaultVolume = Clamp(volume, 0.0f, 1.0f);
    m_defaultPan = Clamp(pan, -1.0f, 1.0f);
    m_defaultPriority = priority < 0 ? 0 : (priority > 256 ? 256 : priority);
    return kSndLibOk;
}

SndLibResult SndLibDsp::GetDefaults(float* frequency, float* volume, float* pan, int* priority) const {
    if (frequency)
        *frequency = m_defaultFrequency;
    if (volume)
        *volume = m_defaultVolume;
    if (pan)
        *pan = m_defaultPan;
    if (priority)
        *priority = m_defaultPriority;
    return kSndLibOk;
}

SndLibResult SndLibDsp::SetUserData(void* value) {
    m_userData = value;
    return kSndLibOk;
}

SndLibResult SndLibDsp::GetUserData(void** value) const {
    if (!value)
        return kSndLibErrInvalidParam;
    *value = m_userData;
    return kSndLibOk;
}

// The count is read after the pending commands ran: they may change it.
static SndLibResult NthLink(SndLibDsp* self, SndLibListNode* head, const int* count, int index, bool inputs,
                            SndLibDsp** unit, SndLibDspConnection** connection, bool lock) {
    SndLibSystem* s = self->m_system;
    if (lock && s)
        SndLibSystemRunDspCommands(s, false);
    SndLibLockGuard guard(lock && s ? s->m_commandLock : nullptr);
    // An empty list gives a different error from a bad index; InsertApplied treats both as
    // "nothing there".
    if (head->Empty())
        return kSndLibErrInternal;
    if (index < 0 || index >= *count)
        return kSndLibErrInvalidParam;
    SndLibListNode* n = head->next;
    for (int i = 0; i < index; ++i)
        n = n->next;
    SndLibDspConnection* c = Connection(n);
    // The lock ends with this call, so the pointers handed out are not protected against later
    // relinking.
    if (unit)
        *unit = inputs ? c->m_input : c->m_output;
    if (connection)
        *connection = c;
    return kSndLibOk;
}

// Pass lock = false only with the locks already held, as InsertApplied does; pending commands are
// then not run first.
SndLibResult SndLibDsp::GetInput(int index, SndLibDsp** unit, SndLibDspConnection** connection, bool lock) {
    return NthLink(this, &m_inputs, &m_inputCount, index, true, unit, connection, lock);
}

SndLibResult SndLibDsp::GetOutput(int index, SndLibDsp** unit, SndLibDspConnection** connection, bool lock) {
    return NthLink(this, &m_outputs, &m_outputCount, index, false, unit, connection, lock);
}

SndLibResult SndLibDsp::GetInputCount(int* count, bool lock) {
    if (!count)
        return kSndLibErrInvalidParam;
    // Running the queue first lets a caller see the effect of links it queued just before.
    if (lock && m_system)
        SndLibSystemRunDspCommands(m_system, false);
    SndLibLockGuard guard(lock && m_system ? m_system->m_commandLock : nullptr);
    *count = m_inputCount;
    return kSndLibOk;
}

SndLibResult SndLibDsp::GetOutputCount(int* count, bool lock) {
    if (!count)
        return kSndLibErrInvalidParam;
    if (lock && m_system)
        SndLibSystemRunDspCommands(m_system, false);
    SndLibLockGuard guard(lock && m_system ? m_system->m_commandLock : nullptr);
    *count = m_outputCount;
    return kSndLibOk;
}

SndLibResult SndLibDsp::DisconnectFrom(SndLibDsp* target) {
    if (!m_system)
        return kSndLibErrInvalidParam;
    // A null target is allowed and ends in DisconnectEverything when the command is applied.
    return Queue(kSndLibDspCmdDisconnectFrom, target, nullptr, 0);
}

SndLibResult SndLibDsp::DisconnectAll(bool inputs, bool outputs) {
    if (!m_system)
        return kSndLibErrInvalidParam;
    if (inputs && outputs)
        return Queue(kSndLibDspCmdDisconnectBoth, nullptr, nullptr, 0);
    if (inputs)
        return Queue(kSndLibDspCmdDisconnectInputs, nullptr, nullptr, 0);
    if (outputs)
        return Queue(kSndLibDspCmdDisconnectOutputs, nullptr, nullptr, 0);
    // With neither side asked for, nothing is queued and the call succeeds.
    return kSndLibOk;
}

SndLibResult SndLibDsp::Insert(SndLibDsp* unit, int index, SndLibDspConnection** connection) {
    if (!unit || !m_system)
        return kSndLibErrInvalidParam;
    SndLibDspConnection* c = nullptr;
    if (SndLibResult r = TakeConnection(nullptr, &c))
        return r;
    c->m_input = unit;
    c->m_output = this;
    if (connection)
        *connection = c;
    return Queue(kSndLibDspCmdInsert, unit, c, index);
}

void SndLibDsp::UseDepthBuffer() {
    // Units at the same depth share one buffer of the system. A unit with its own buffer keeps
    // that, and a depth outside the table leaves the work buffer null.
    if (!m_ownBuffer)
        m_workBuffer = m_depth >= 0 && m_depth < kSndLibMaxDepth ? m_system->m_depth[m_depth] : nullptr;
}

SndLibResult SndLibDsp::AddInputApplied(SndLibDsp* input, SndLibDspConnection* connection, bool loopCheck,
                                        bool lock, SndLibDspConnection** out) {
    SndLibSystem* s = m_system;
    if (!input || !s)
        return kSndLibErrInvalidParam;
    if ((m_description.category == kSndLibDspResampler && input->m_outputCount > 0) ||
        input->m_description.category == kSndLibDspSoundCard)
        return kSndLibErrDspConnection;
    // If this unit already feeds `input`, directly or through others, the new link would close a
    // ring.
    if (loopCheck && input->IsUpstream(this)) {
        if (s->m_errorCallback)
            s->m_errorCallback(s, 3, this, input);
        return kSndLibErrDspConnection;
    }
    // There are only 128 depth buffers: a chain that would reach past them
    // is refused like a cycle.
    if (m_depth >= 0 && m_depth + 1 + Height(input, kSndLibMaxDepth) >= kSndLibMaxDepth) {
        if (s->m_errorCallback)
            s->m_errorCallback(s, kSndLibErrDspConnection, this, input);
        return kSndLibErrDspConnection;
    }
    NetworkGuard guard(s, lock);
    SndLibDspConnection* c = connection;
    if (!c) {
        if (SndLibResult r = s->m_connectionPool.Take(&c, false))
            return r;
        c->Reset();
    }
    m_inputs.InsertBefore(&c->m_inputLink);
    input->m_outputs.InsertBefore(&c->m_outputLink);
    // The counts must follow the lists exactly: RemoveApplied and the choice of buffer go by the
    // counts alone. They also have to be raised before SetDepth, which reads m_outputCount.
    ++m_inputCount;
    ++input->m_outputCount;
    c->m_input = input;
    c->m_output = this;
    if (out)
        *out = c;
    SndLibResult result = kSndLibOk;
    if (m_depth >= 0)
        result = input->SetDepth(m_depth + 1);
    UseDepthBuffer();
    // A second reader needs the result to survive while other units overwrite the shared depth
    // buffer, so the input now gets a buffer of its own.
    if (input->m_outputCount > 1 && !input->m_ownBuffer) {
        input->m_ownBuffer = SndLibSystemAllocMixBuffer(s);
        if (!input->m_ownBuffer)
            return kSndLibErrMemory;
        // Only the work pointer is aligned; m_ownBuffer keeps the address that has to be freed.
        input->m_workBuffer = SndLibAlign16(input->m_ownBuffer);
    }
    return result;
}

SndLibResult SndLibDsp::SetDepth(int depth) {
    // A unit with several readers stays at its deepest level: reached at depth 5 and then at 2, it
    // remains at 5. With a single reader the depth may also fall.
    if (m_outputCount > 1 && depth < m_depth)
        return kSndLibOk;
    // This bound also ends the recursion should the inputs form a ring, since the depth grows with
    // each step.
    if (depth < 0 || depth >= kSndLibMaxDepth)
        return kSndLibErrDspConnection;
    m_depth = depth;
    SndLibResult result = kSndLibOk;
    if (depth > 0 && !m_ownBuffer)
        result = SndLibSystemDepthBuffer(m_system, depth - 1);
    // One failing branch does not stop the others from getting their depth; the last error is the
    // one returned.
    for (SndLibListNode* n = m_inputs.next; n != &m_inputs; n = n->next)
        if (SndLibResult r = Connection(n)->m_input->SetDepth(depth + 1))
            result = r;
    UseDepthBuffer();
    return result;
}

SndLibResult SndLibDsp::DisconnectFromApplied(SndLibDsp* target, SndLibDspConnection* connection, bool lock) {
    SndLibSystem* s = m_system;
    if (!s)
        return kSndLibErrInvalidParam;
    if (!target)
        return DisconnectEverything(lock);
    NetworkGuard guard(s, lock);
    SndLibDspConnection* c = connection;
    // Without a connection the first link to the target is taken, so two units joined twice lose
    // one link per call.
    if (!c)
        for (SndLibListNode* n = m_inputs.next; n != &m_inputs; n = n->next)
            if (Connection(n)->m_input == target) {
                c = Connection(n);
                break;
            }
    // A connection passed in must really join these two units; otherwise the counts of the wrong
    // units would be lowered.
    if (!c || c->m_output != this || c->m_input != target)
        return kSndLibErrDspConnect;
    c->m_inputLink.Remove();
    c->m_outputLink.Remove();
    --m_inputCount;
    --target->m_outputCount;
    // With at most one reader left the private buffer is no longer needed. The pointer has to be
    // null before UseDepthBuffer, which does nothing while an own buffer is set.
    if (target->m_outputCount <= 1 && target->m_ownBuffer) {
        SndLibMemFree(target->m_ownBuffer, __FILE__, __LINE__);
        target->m_ownBuffer = nullptr;
        target->UseDepthBuffer();
    }
    EndOfPass();
    // The target can no longer be reached through this unit's inputs, so its side has to be reset
    // separately.
    target->EndOfPass();
    return s->m_connectionPool.GiveBack(c, false);
}

SndLibResult SndLibDsp::DisconnectEverything(bool lock) {
    NetworkGuard guard(m_system, lock);
    // Each successful call removes one link, which is what ends the loop; an error leaves at once
    // with the remaining links intact.
    while (!m_inputs.Empty())
        if (SndLibResult r = DisconnectFromApplied(Connection(m_inputs.next)->m_input, nullptr, false))
            return r;
    while (!m_outputs.Empty())
        if (SndLibResult r = Connection(m_outputs.next)->m_output->DisconnectFromApplied(this, nullptr, false))
            return r;
    return kSndLibOk;
}

SndLibResult SndLibDsp::DisconnectAllApplied(bool inputs, bool outputs, bool lock) {
    if (!m_system)
        return kSndLibErrInvalidParam;
    NetworkGuard guard(m_system, lock);
    if (inputs)
        for (int i = m_inputCount; i > 0 && !m_inputs.Empty(); --i)
            if (SndLibResult r = DisconnectFromApplied(Connection(m_inputs.next)->m_input, nullptr, false))
                return r;
    if (outputs)
        for (int i = m_outputCount; i > 0 && !m_outputs.Empty(); --i)
            if (SndLibResult r = Connection(m_outputs.next)->m_output->DisconnectFromApplied(this, nullptr, false))
                return r;
    return kSndLibOk;
}

SndLibResult SndLibDsp::InsertApplied(SndLibDsp* unit, int index, SndLibDspConnection* connection, bool lock) {
    if (!unit || !m_system)
        return kSndLibErrInvalidParam;
    NetworkGuard guard(m_system, lock);
    // The unit must leave its old place first. An inserted one is taken out so that its former
    // neighbours are joined again, any other is simply cut loose.
    if (unit->m_flags & kSndLibDspInserted)
        unit->RemoveApplied(false);
    else
        unit->DisconnectEverything(false);
    SndLibDsp* old = nullptr;
    // Looked up only now, because detaching the unit may have shifted the inputs of this one.
    if (GetInput(index, &old, nullptr, false) == kSndLibOk)
        DisconnectFromApplied(old, nullptr, false);
    if (SndLibResult r = AddInputApplied(unit, connection, false, false, nullptr))
        return r;
    // The old input moves behind the unit, giving old -> unit -> this. If there was no input at
    // the index, the unit is just added.
    return old ? unit->AddInputApplied(old, nullptr, false, false, nullptr) : kSndLibOk;
}

SndLibResult SndLibDsp::RemoveApplied(bool lock) {
    if (!m_system)
        return kSndLibErrInvalidParam;
    NetworkGuard guard(m_system, lock);
    // With exactly one neighbour on each side the gap can be closed. In other shapes it is unclear
    // who should join whom, so the unit is only cut off.
    if (m_inputCount == 1 && m_outputCount == 1) {
        m_flags &= ~uint32_t(kSndLibDspActive);
        // Both neighbours are noted first, since the links that lead to them are gone after
        // DisconnectEverything.
        SndLibDsp* from = Connection(m_inputs.next)->m_input;
        SndLibDsp* to = Connection(m_outputs.next)->m_output;
        if (SndLibResult r = DisconnectEverything(false))
            return r;
        // The joining link is a fresh one in its reset state, so settings of the two old links are
        // not carried over.
        const SndLibResult r = to->AddInputApplied(from, nullptr, false, false, nullptr);
        m_flags &= ~uint32_t(kSndLibDspInserted);
        return r;
    }
    if (m_inputCount == 0 && m_outputCount == 0)
        return kSndLibOk;
    m_flags &= ~uint32_t(kSndLibDspInserted);
    return DisconnectEverything(false);
}

bool SndLibDsp::IsUpstream(const SndLibDsp* target) const {
    // The budget is far above the depth allowed in a sound graph, so running out is taken as a
    // ring and answered with true.
    return Upstream(this, target, 4 * kSndLibMaxDepth);
}

void SndLibDsp::EndOfPass() {
    m_flags &= ~uint32_t(kSndLibDspComputed);
    // A deferred SetFinished leaves its request here, and it turns into the flag only at this
    // point, not in the middle of a pass.
    if (*m_finishedRequest) {
        m_flags |= kSndLibDspFinished;
        *m_finishedRequest = 0;
    }
    for (SndLibListNode* n = m_inputs.next; n != &m_inputs; n = n->next)
        Connection(n)->m_input->EndOfPass();
}

void SndLibDsp::SetFinished(bool finished, bool immediate) {
    if (!finished) {
        *m_finishedRequest = 0;
        m_flags &= ~uint32_t(kSndLibDspFinished);
    } else if (immediate) {
        SndLibLockGuard guard(m_system ? m_system->m_networkLock : nullptr);
        *m_finishedRequest = 0;
        m_flags |= kSndLibDspFinished;
    } else {
        *m_finishedRequest = 1;
    }
}

SndLibResult SndLibDsp::StartHistory(uint32_t length) {
    if (!m_system)
        return kSndLibErrInvalidParam;
    SndLibLockGuard guard(m_system->m_networkLock);
    // Asking again for the same length keeps the buffer with its contents and position.
    if (m_history && length == m_historyLength)
        return kSndLibOk;
    SndLibMemFree(m_history, __FILE__, __LINE__);
    m_history = nullptr;
    m_historyLength = 0;
    // Floats per mix buffer divided by frames per buffer gives the channels: 8192 / 1024 = 8. A
    // history of 512 frames then takes 512 * 8 * 4 = 16384 bytes.
    const uint64_t channels = SndLibSystemMixBufferFloats(m_system) / (m_system->m_dspBufferLength ? m_system->m_dspBufferLength : 1);
    const uint64_t bytes = uint64_t(length) * channels * 4;
    // The old history is already freed here, so a length of 0 or an oversized one leaves the unit
    // without any.
    if (length == 0 || bytes > UINT32_MAX)
        return kSndLibErrMemory;
    m_history = static_cast<float*>(SndLibMemAllocZero(size_t(bytes), __FILE__, __LINE__));
    if (!m_history)
        return kSndLibErrMemory;
    m_historyLength = length;
    m_historyPosition = 0;
    return kSndLibOk;
}

void SndLibDsp::GetHistory(float** buffer, uint32_t* position, uint32_t* length) const {
    // The pointer stays valid only until FreeHistory, or StartHistory with another length, frees
    // the block.
    if (buffer)
        *buffer = m_history;
    if (position)
        *position = m_historyPosition;
    if (length)
        *length = m_historyLength;
}

void SndLibDsp::FreeHistory() {
    SndLibLockGuard guard(m_system ? m_system->m_networkLock : nullptr);
    SndLibMemFree(m_history, __FILE__, __LINE__);
    m_history = nullptr;
    m_historyLength = 0;
    m_historyPosition = 0;
}
