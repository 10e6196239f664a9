/*
 * Decodes compressed WAVE audio, one block at a time, into interleaved 16-bit PCM with FFmpeg's
 * libavcodec. The raw format bytes are parsed and checked first, and both the suggested output
 * format and the opened stream depend on that same check. An open stream owns its decoder, packet,
 * frame and a padded input buffer, which each conversion reuses, so one stream must not be used by
 * two threads at once. Sizes worked out from the block layout let a caller reserve output space
 * before converting.
 */
#include "Platform/PlatAcm.h"

#include <algorithm>
#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

static_assert(sizeof(PlatAcmFormat) == 20);  // 18 bytes as stored, padded here

struct PlatAcmStream {
    AVCodecContext* context = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    std::vector<uint8_t> padded;  // the block with the decoder's read-ahead room
    uint32_t blockAlign = 0;
    uint32_t channels = 0;
    uint32_t samplesPerBlock = 0;
};

namespace {

uint32_t Get16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t Get32(const uint8_t* p) { return Get16(p) | Get16(p + 2) << 16; }

bool ReadBase(const uint8_t* s, uint32_t bytes, PlatAcmFormat* f) {
    if (!s || bytes < 16)
        return false;
    f->formatTag = uint16_t(Get16(s));
    f->channels = uint16_t(Get16(s + 2));
    f->samplesPerSec = Get32(s + 4);
    f->avgBytesPerSec = Get32(s + 8);
    f->blockAlign = uint16_t(Get16(s + 12));
    f->bitsPerSample = uint16_t(Get16(s + 14));
    f->extraSize = bytes >= 18 ? uint16_t(Get16(s + 16)) : 0;
    // Cuts the extra size down to what is really there: 20 bytes that claim 32 extra give 2.
    // PlatAcmOpen relies on this when it copies from offset 18.
    if (18u + f->extraSize > bytes)
        f->extraSize = uint16_t(bytes > 18 ? bytes - 18 : 0);
    return true;
}

AVCodecID CodecOf(uint16_t tag) {
    switch (tag) {
    case 0x2: return AV_CODEC_ID_ADPCM_MS;
    case 0x11: return AV_CODEC_ID_ADPCM_IMA_WAV;
    case 0x6: return AV_CODEC_ID_PCM_ALAW;
    case 0x7: return AV_CODEC_ID_PCM_MULAW;
    case 0x31: return AV_CODEC_ID_GSM_MS;
    default: return AV_CODEC_ID_NONE;
    }
}

// Samples per channel in one source block; 0 for a block that cannot hold one.
uint32_t SamplesPerBlock(const PlatAcmFormat& f) {
    const uint32_t ch = f.channels, align = f.blockAlign;
    switch (f.formatTag) {
    // Each channel has a 7-byte header that holds two samples, and each further byte holds two:
    // mono with 256-byte blocks gives (256 - 7) * 2 + 2 = 500.
    case 0x2: return align >= 7 * ch ? (align - 7 * ch) * 2 / ch + 2 : 0;
    // Here the header is 4 bytes per channel and holds one sample: mono with 256-byte blocks gives
    // 252 * 2 + 1 = 505.
    case 0x11: return align >= 4 * ch ? (align - 4 * ch) * 2 / ch + 1 : 0;
    case 0x6:
    case 0x7: return align / ch;
    case 0x31: return align == 65 ? 320 : 0;
    default: return 0;
    }
}

// The channel test has to come before SamplesPerBlock, which divides by the channel count.
bool Usable(const PlatAcmFormat& f) {
    if (CodecOf(f.formatTag) == AV_CODEC_ID_NONE || f.channels == 0 || f.channels > 8 || f.samplesPerSec == 0 ||
        f.samplesPerSec > 768000 || f.blockAlign == 0)
        return false;
    if (f.formatTag == 0x31 && f.channels != 1)
        return false;
    if ((f.formatTag == 0x6 || f.formatTag == 0x7) && f.blockAlign % f.channels)
        return false;
    return SamplesPerBlock(f) > 0;
}

}  // namespace

bool PlatAcmSuggest(const uint8_t* source, uint32_t sourceBytes, PlatAcmFormat* destination) {
    PlatAcmFormat s = {};
    if (!destination || !ReadBase(source, sourceBytes, &s) || !Usable(s))
        return false;
    *destination = {};
    destination->formatTag = 1;
    destination->channels = s.channels;
    destination->samplesPerSec = s.samplesPerSec;
    destination->bitsPerSample = 16;
    destination->blockAlign = uint16_t(2u * s.channels);
    destination->avgBytesPerSec = s.samplesPerSec * destination->blockAlign;
    return true;
}

PlatAcmStream* PlatAcmOpen(const uint8_t* source, uint32_t sourceBytes, const PlatAcmFormat& destination) {
    PlatAcmFormat s = {};
    if (!ReadBase(source, sourceBytes, &s) || !Usable(s))
        return nullptr;
    // The decoder's output is not resampled or remixed, so rate and channels must match the
    // source.
    if (destination.formatTag != 1 || destination.bitsPerSample != 16 || destination.channels != s.channels ||
        destination.samplesPerSec != s.samplesPerSec)
        return nullptr;
    // A damaged block is the caller's to report, not the library's.
    static const bool quiet = [] {
        av_log_set_level(AV_LOG_QUIET);
        return true;
    }();
    (void)quiet;
    const AVCodec* codec = avcodec_find_decoder(CodecOf(s.formatTag));
    if (!codec)
        return nullptr;
    auto* stream = new PlatAcmStream;
    stream->blockAlign = s.blockAlign;
    stream->channels = s.channels;
    stream->samplesPerBlock = SamplesPerBlock(s);
    AVCodecContext* c = stream->context = avcodec_alloc_context3(codec);
    stream->packet = av_packet_alloc();
    stream->frame = av_frame_alloc();
    bool ok = c && stream->packet && stream->frame;
    if (ok) {
        av_channel_layout_default(&c->ch_layout, s.channels);
        c->sample_rate = int(s.samplesPerSec);
        c->block_align = s.blockAlign;
        c->bits_per_coded_sample = s.bitsPerSample;
        // With one thread the decoder does not hold frames back for other threads, so a block's
        // output comes from its own call.
        c->thread_count = 1;
        if (s.extraSize) {
            // FFmpeg needs zeroed padding after the extra data and frees the buffer together with
            // the context, hence its own allocator.
            c->extradata = static_cast<uint8_t*>(av_mallocz(size_t(s.extraSize) + AV_INPUT_BUFFER_PADDING_SIZE));
            ok = c->extradata != nullptr;
            if (ok) {
                std::memcpy(c->extradata, source + 18, s.extraSize);
                c->extradata_size = s.extraSize;
            }
        }
    }
    if (ok)
        ok = avcodec_open2(c, codec, nullptr) == 0;
    if (!ok) {
        // Close copes with a half-built stream, so every failure after the allocation ends here.
        PlatAcmClose(stream);
        return nullptr;
    }
    stream->padded.assign(size_t(s.blockAlign) + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    return stream;
}

uint64_t PlatAcmDestinationSize(const PlatAcmStream* stream, uint64_t sourceBytes) {
    if (!stream || !stream->blockAlign)
        return 0;
    // Dividing first drops a partial block: 1000 bytes of mono in 256-byte blocks of 505 samples
    // make 3 * 505 * 2 = 3030.
    return sourceBytes / stream->blockAlign * stream->samplesPerBlock * stream->channels * 2;
}

bool PlatAcmConvert(PlatAcmStream* stream, const uint8_t* block, uint32_t blockBytes, uint8_t* destination,
                    uint32_t capacity, uint32_t* produced) {
    if (produced)
        *produced = 0;
    if (!stream || !block || !destination || blockBytes != stream->blockAlign)
        return false;
    std::memcpy(stream->padded.data(), block, blockBytes);
    // The decoder may read past the end of the block, so the bytes after it must be zero.
    std::fill(stream->padded.begin() + blockBytes, stream->padded.end(), uint8_t(0));
    AVPacket* p = stream->packet;
    p->data = stream->padded.data();
    p->size = int(blockBytes);
    if (avcodec_send_packet(stream->context, p) != 0)
        return false;
    uint32_t out = 0;
    const uint32_t ch = stream->channels;
    bool ok = true;
    // Keeps draining after a bad frame, since frames left behind would come out with the next
    // block.
    while (avcodec_receive_frame(stream->context, stream->frame) == 0) {
        AVFrame* f = stream->frame;
        const bool planar = f->format == AV_SAMPLE_FMT_S16P;
        if ((!planar && f->format != AV_SAMPLE_FMT_S16) || uint32_t(f->ch_layout.nb_channels) != ch ||
            f->nb_samples < 0) {
            ok = false;
        } else {
            const uint64_t bytes = uint64_t(f->nb_samples) * ch * 2;
            // bytes is 64-bit, so the sum cannot wrap; a frame that does not fit is dropped whole.
            if (out + bytes > capacity) {
                ok = false;
            } else {
                auto* d = reinterpret_cast<int16_t*>(destination + out);
                for (int i = 0; i < f->nb_samples; ++i)
                    for (uint32_t k = 0; k < ch; ++k) {
                        // Planar frames keep one plane per channel; packed ones hold the channels
                        // side by side in the first plane.
                        const int16_t v = planar ? reinterpret_cast<const int16_t*>(f->extended_data[k])[i]
                                                 : reinterpret_cast<const int16_t*>(f->extended_data[0])[i * ch + k];
                        std::memcpy(d + size_t(i) * ch + k, &v, 2);
                    }
                out += uint32_t(bytes);
            }
        }
        av_frame_unref(f);
    }
    // Set even when a frame was refused: it counts the bytes of the frames that were written.
    if (produced)
        *produced = out;
    return ok;
}

void PlatAcmClose(PlatAcmStream* stream) {
    if (!stream)
        return;
    av_frame_free(&stream->frame);
    av_packet_free(&stream->packet);
    avcodec_free_context(&stream->context);
    delete stream;
}
