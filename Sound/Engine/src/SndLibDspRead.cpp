/*
 * Pulls one block of audio through a unit of the DSP graph and applies queued changes to that
 * graph. Read asks each active input for its block, recursing up the graph, then either passes a
 * lone input straight on or mixes the inputs through their connection levels, and finally runs the
 * unit's own callback. Units with several outputs keep the result in a work buffer, and the
 * computed flag lets later readers take it from there. The scratch blocks belong to the system and
 * are shared by the whole recursion.
 */
#include <cstring>

#include "Sound/Engine/src/SndLibDsp.h"
#include "Sound/Engine/src/SndLibDspConnection.h"
#include "Sound/Engine/src/SndLibMemory.h"
#include "Sound/Engine/src/SndLibSystem.h"
#include "Sound/Engine/win32/SndLibOsMisc.h"

namespace {

void Clear(float* block, uint32_t frames, int channels) {
    if (block && channels > 0)
        std::memset(block, 0, size_t(frames) * size_t(channels) * sizeof(float));
}

void Copy(float* dest, const float* source, uint32_t frames, int channels) {
    // Source and destination may overlap, hence memmove; identical pointers need no work.
    if (dest != source && channels > 0)
        std::memmove(dest, source, size_t(frames) * size_t(channels) * sizeof(float));
}

// The ramp is over at once: the levels in effect become the target.
void FinishRamp(SndLibDspConnection* c) {
    for (int r = 0; r < c->m_rows; ++r)
        for (int col = 0; col < c->m_columns; ++col) {
            // Volume is folded into the current levels, whereas the target is kept without it.
            c->m_current[r][col] = c->m_volume * c->m_target[r][col];
            c->m_step[r][col] = 0.0f;
        }
    c->m_rampRemaining = 0;
}

}  // namespace

SndLibResult SndLibDspFilter::Read(float* in, float** out, uint32_t* length, int channels, int* outChannels,
                                   uint32_t speakerMode) {
    SndLibSystem* s = m_system;
    if (!s || !out || !length || !outChannels)
        return kSndLibErrInvalidParam;
    // The scratch and work blocks are handled in units of one mixer block, so longer requests are
    // shortened and the caller learns the real length through the pointer.
    if (*length > s->m_dspBufferLength)
        *length = s->m_dspBufferLength;
    if (channels > kSndLibMaxLevelRows)
        channels = kSndLibMaxLevelRows;
    uint32_t n = *length;
    float* result = in;
    int resultChannels = channels;
    // Assumed silent until an input delivers signal or the unit's own callback runs.
    m_flags |= kSndLibDspNoSignal;
    // Another output has already pulled this unit, so its stored block is handed out without
    // running the inputs again.
    if ((m_flags & kSndLibDspComputed) && m_workBuffer) {
        *out = m_workBuffer;
        *outChannels = m_workBufferChannels;
        m_flags &= ~uint32_t(kSndLibDspNoSignal);
        return kSndLibOk;
    }

    float* dest = m_workBuffer ? m_workBuffer : in;
    m_workBufferChannels = channels;
    // With nothing connected, the block would otherwise hold leftovers from earlier use.
    if (m_inputs.Empty()) {
        Clear(dest, n, channels);
        result = dest;
    }
    // Clearing is put off until something must be mixed, so a pass-through never pays for it.
    bool destReady = false;
    SndLibResult error = kSndLibOk;
    for (SndLibListNode* node = m_inputs.next; node != &m_inputs; node = node->next) {
        auto* c = static_cast<SndLibDspConnection*>(node->owner);
        SndLibDsp* input = c->m_input;
        bool signal = false;
        if ((input->m_flags & kSndLibDspActive) &&
            !(input->m_flags & (kSndLibDspFinished | kSndLibDspDisconnectPending))) {
            // Alternates between the two scratch blocks, so an input does not get the one handed
            // out just before.
            s->m_scratchIndex ^= 1;
            float* scratch = s->m_scratch[s->m_scratchIndex];
            result = nullptr;
            if (SndLibResult r = input->ReadEntry(scratch, &result, &n, channels, &resultChannels, speakerMode)) {
                // The loop ends, but the outputs are still filled in below and the error is
                // returned at the end; the unit's own callback is skipped.
                error = r;
                input->m_flags |= kSndLibDspComputed;
                break;
            }
            // An unusable channel count from the input is replaced by the requested one.
            if (resultChannels < 1 || resultChannels > kSndLibMaxLevelRows)
                resultChannels = channels;
            signal = !(input->m_flags & kSndLibDspNoSignal);
        }
        if (signal) {
            m_flags &= ~uint32_t(kSndLibDspNoSignal);
            const bool fixedMatches = !m_description.read || m_description.channels == 0 ||
                                      m_description.channels == resultChannels;
            // Mixing can be skipped when it would change nothing: a single input, full volume, a
            // channel count the callback accepts, and levels that are either not set up or an
            // identity matrix.
            const bool passThrough =
                m_inputCount <= 1 && c->m_volume == 1.0f && fixedMatches &&
                ((!c->m_levelsSetUp && m_description.category != kSndLibDspSoundCard) ||
                 (c->m_levelsSetUp && resultChannels == channels && c->IsIdentity(channels, resultChannels)));
            if (passThrough) {
                // The block lies in scratch memory that others will reuse, so a copy is kept for
                // the remaining outputs.
                if (m_outputCount > 1 && m_description.category != kSndLibDspResampler && m_workBuffer) {
                    if (result)
                        Copy(m_workBuffer, result, n, resultChannels);
                    else
                        Clear(m_workBuffer, n, resultChannels);
                    result = m_workBuffer;
                    m_workBufferChannels = resultChannels;
                }
                // No mix runs on this path to advance the ramp, so it is completed here.
                FinishRamp(c);
                input->m_flags |= kSndLibDspComputed;
                break;
            }
            // Levels are first built here because the input's real channel count is known only
            // after it has been read.
            if (!c->m_levelsSetUp) {
                if (channels == resultChannels && c->m_volume == 1.0f)
                    c->Identity();
                else
                    c->SetLevelsFromPan(0.0f, channels, resultChannels, speakerMode);
                c->m_levelsSetUp = 1;
            }
            // Clearing dest would wipe the very samples about to be mixed, so the mix moves to the
            // other scratch block.
            if (result == dest) {
                dest = dest == s->m_scratch[0] ? s->m_scratch[1] : s->m_scratch[0];
                s->m_scratchIndex = dest == s->m_scratch[0] ? 0 : 1;
                destReady = false;
            }
            if (!destReady) {
                Clear(dest, n, channels);
                destReady = true;
            }
            if (result)
                c->Mix(dest, result, channels, resultChannels, n);
            result = dest;
            resultChannels = channels;
        } else {
            // A silent input still needs a channel count, so the one from the previous block is
            // kept if there is one.
            resultChannels = m_lastOutputChannels ? m_lastOutputChannels : channels;
            if (!destReady) {
                Clear(dest, n, resultChannels);
                destReady = true;
            }
            result = dest;
        }
        input->m_flags |= kSndLibDspComputed;
    }

    // The callback reads from result and writes to in, which is why result is switched to in
    // afterwards.
    if (!error && m_description.read && !(m_flags & kSndLibDspBypass)) {
        const int inChannels = resultChannels;
        if (m_description.channels > 0) {
            // A unit with a fixed channel count decides the output layout, whatever its inputs
            // delivered.
            resultChannels = m_description.channels;
            if (in != result)
                Clear(in, n, resultChannels);
        } else if (m_inputs.Empty()) {
            Clear(result, n, resultChannels);
        }
        m_description.read(State(), result, in, n, inChannels, resultChannels);
        result = in;
        m_flags &= ~uint32_t(kSndLibDspNoSignal);
    }
    // Later outputs are served from the own buffer: it must hold what this
    // pass produced, after the unit's own processing too.
    if (m_outputCount > 1 && m_ownBuffer && result && result != m_workBuffer) {
        Copy(m_workBuffer, result, n, resultChannels);
        result = m_workBuffer;
        m_workBufferChannels = resultChannels;
    }
    if (m_history && result && m_historyLength) {
        // Fills a ring of whole interleaved frames. With a length of 1024, the frame after
        // position 1023 goes to position 0.
        for (uint32_t f = 0; f < n; ++f) {
            std::memcpy(m_history + size_t(m_historyPosition) * size_t(resultChannels),
                        result + size_t(f) * size_t(resultChannels), size_t(resultChannels) * sizeof(float));
            if (++m_historyPosition >= m_historyLength)
                m_historyPosition = 0;
        }
    }
    // Remembered for the next block, where a silent input falls back on it.
    m_lastOutputChannels = resultChannels;
    *out = result;
    *outChannels = resultChannels;
    *length = n;
    return error;
}

SndLibResult SndLibDspFilter::Release(bool freeMemory) {
    // Done first, because the base release may free the object itself.
    FreeHistory();
    return SndLibDsp::Release(freeMemory);
}

// Carries out one queued graph change and returns its result; an unknown command type gives an
// invalid parameter error.
SndLibResult SndLibDspApplyCommand(const SndLibDspCommand& cmd) {
    SndLibDsp* target = cmd.target;
    SndLibDsp* other = cmd.other;
    SndLibResult r = kSndLibOk;
    switch (cmd.type) {
    case kSndLibDspCmdAddInput:
    case kSndLibDspCmdAddInputChecked:
        r = target->AddInputApplied(other, cmd.connection, cmd.type == kSndLibDspCmdAddInputChecked, false, nullptr);
        // A refused connection was never linked: its record goes back.
        if (r && cmd.connection && cmd.connection->m_inputLink.Empty())
            target->m_system->m_connectionPool.GiveBack(cmd.connection, false);
        break;
    case kSndLibDspCmdDisconnectFrom:
        r = target->DisconnectFromApplied(other, nullptr, false);
        (other ? other : target)->m_flags &= ~uint32_t(kSndLibDspDisconnectPending);
        break;
    case kSndLibDspCmdDisconnectInputs:
        // The first argument selects inputs and the second outputs, as the cases below show.
        r = target->DisconnectAllApplied(true, false, false);
        break;
    case kSndLibDspCmdDisconnectOutputs:
    case kSndLibDspCmdDisconnectBoth:
        r = target->DisconnectAllApplied(cmd.type == kSndLibDspCmdDisconnectBoth, true, false);
        // Read skips inputs that carry this flag, so it must be cleared for the unit to be heard
        // when connected again.
        target->m_flags &= ~uint32_t(kSndLibDspDisconnectPending);
        break;
    case kSndLibDspCmdInsert:
        r = target->InsertApplied(other, cmd.index, cmd.connection, false);
        // As with adding an input, a connection that never got linked returns to the pool, while a
        // linked one stays with the graph.
        if (r && cmd.connection && cmd.connection->m_inputLink.Empty())
            target->m_system->m_connectionPool.GiveBack(cmd.connection, false);
        other->m_flags |= kSndLibDspInserted | kSndLibDspActive;
        other->Reset();
        break;
    default:
        r = kSndLibErrInvalidParam;
    }
    return r;
}
