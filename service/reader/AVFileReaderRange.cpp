// CAVFileReader: play ranges to the sample. A seek lands at or before its
// target and the decoded samples before the target are dropped; an end set
// by setRangeEnd cuts the frame (or raw DSD packet) that crosses it.
// Positions are counted in samples of the source: PCM frames, or for DSD
// bytes per channel.
#include "reader/AVFileReader.h"

#include <cmath>
#include <cstdio>
#include <cstring>

int64_t CAVFileReader::sampleAt(double seconds, int rate) {
    if (seconds <= 0.0 || rate <= 0) return 0;
    // Through whole microseconds, so that a time given in milliseconds maps
    // to the same sample however it was turned into seconds.
    int64_t micros = std::llround(seconds * 1000000.0);
    return (micros * rate + 500000) / 1000000;
}

int CAVFileReader::sourceRate() const {
    return audioContext_ && audioContext_->sample_rate > 0 ? audioContext_->sample_rate : 0;
}

void CAVFileReader::setRangeEnd(double seconds) {
    int rate = sourceRate();
    rangeEndSample_ = seconds > 0.0 && rate > 0 ? sampleAt(seconds, rate) : -1;
    rangeEnded_ = 0;
}

void CAVFileReader::clearRange() {
    rangeStartSample_ = -1;
    rangeEndSample_ = -1;
    rangeEnded_ = 0;
    if (seekPacket_) av_packet_unref(seekPacket_);
    seekPacketHeld_ = 0;
}

int64_t CAVFileReader::packetSample(const AVPacket* packet) const {
    int rate = sourceRate();
    if (!audioStream_ || rate <= 0 || packet->pts == AV_NOPTS_VALUE) return AV_NOPTS_VALUE;
    return av_rescale_q(packet->pts, audioStream_->time_base, AVRational{1, rate});
}

int CAVFileReader::seekToSample(int64_t target) {
    // Demuxer lock held by the caller. Most demuxers land at or before a
    // target when asked to (the FLAC seek table, PCM by byte position);
    // where one lands after it, the first packet shows it and the seek is
    // repeated further back, at last from the start of the stream.
    AVRational unit{1, sourceRate()};
    int64_t stepBack = unit.den;  // one second, doubled on every retry
    int64_t aim = target;
    for (int attempt = 0; attempt < 12; ++attempt) {
        int64_t ts = av_rescale_rnd(aim, audioStream_->time_base.den * static_cast<int64_t>(unit.num),
                                    audioStream_->time_base.num * static_cast<int64_t>(unit.den),
                                    AV_ROUND_DOWN);
        int result = aim <= 0 ? av_seek_frame(demuxer_, audioStream_->index, 0, AVSEEK_FLAG_BACKWARD)
                              : avformat_seek_file(demuxer_, audioStream_->index, INT64_MIN, ts, ts, 0);
        // A source that cannot seek (a live stream) is asked once only.
        if (result < 0) return result;
        int landed = readLandingPacket();
        if (landed < 0 || aim <= 0) return 0;
        int64_t first = packetSample(seekPacket_);
        if (first == AV_NOPTS_VALUE || first <= target) return 0;
        av_packet_unref(seekPacket_);
        seekPacketHeld_ = 0;
        aim = target - stepBack;
        stepBack *= 2;
        if (aim < 0 || attempt >= 9) aim = 0;  // at last from the very start
    }
    return -1;
}

int CAVFileReader::readLandingPacket() {
    if (!seekPacket_) seekPacket_ = av_packet_alloc();
    if (!seekPacket_) return -1;
    av_packet_unref(seekPacket_);
    seekPacketHeld_ = 0;
    // Packets of other streams (a cover, video) before the first audio one
    // are dropped, as the decoding side would.
    for (int skipped = 0; skipped < 1000; ++skipped) {
        int result = demuxPacket(demuxer_, seekPacket_);
        if (result < 0) return result;
        if (seekPacket_->stream_index == audioStream_->index) {
            seekPacketHeld_ = 1;
            return 0;
        }
        av_packet_unref(seekPacket_);
    }
    return -1;
}

int CAVFileReader::nextPacket(AVPacket* packet) {
    if (seekPacketHeld_) {
        av_packet_unref(packet);
        av_packet_move_ref(packet, seekPacket_);
        seekPacketHeld_ = 0;
        return 1;
    }
    return readPacket(demuxer_, packet);
}

CAVFileReader::RangeCut CAVFileReader::cutToRange(int64_t* first, int64_t length,
                                                  int64_t* dropFront, int64_t* keep) {
    *dropFront = 0;
    *keep = length;
    if (*first == AV_NOPTS_VALUE) {
        // Nothing to place the piece by: it plays whole.
        rangeStartSample_ = -1;
        return RangeCut::Keep;
    }
    if (rangeStartSample_ >= 0) {
        if (*first + length <= rangeStartSample_) return RangeCut::Drop;
        if (*first < rangeStartSample_) {
            *dropFront = rangeStartSample_ - *first;
            *keep -= *dropFront;
            *first = rangeStartSample_;
        }
        rangeStartSample_ = -1;
    }
    if (rangeEndSample_ >= 0) {
        if (*first >= rangeEndSample_) return RangeCut::End;
        if (*first + *keep > rangeEndSample_) {
            *keep = rangeEndSample_ - *first;
            rangeEnded_ = 1;  // the next call reports the end
        }
    }
    return RangeCut::Keep;
}

CAVFileReader::RangeCut CAVFileReader::cutFrameToRange(AVFrame* frame, int64_t* first) {
    int64_t dropFront = 0, keep = 0;
    RangeCut cut = cutToRange(first, frame->nb_samples, &dropFront, &keep);
    if (cut != RangeCut::Keep || (dropFront == 0 && keep == frame->nb_samples)) return cut;
    auto format = static_cast<AVSampleFormat>(frame->format);
    int channels = frame->ch_layout.nb_channels;
    int bytes = av_get_bytes_per_sample(format);
    bool planar = av_sample_fmt_is_planar(format) != 0;
    int planes = planar ? channels : 1;
    int64_t step = dropFront * bytes * (planar ? 1 : channels);
    // The frame's buffers stay as they are; only the views move.
    for (int p = 0; p < planes; ++p) {
        frame->extended_data[p] += step;
        if (frame->extended_data != frame->data && p < AV_NUM_DATA_POINTERS) frame->data[p] += step;
    }
    frame->nb_samples = static_cast<int>(keep);
    return cut;
}

CAVFileReader::RangeCut CAVFileReader::cutRawToRange(int64_t* first, uint8_t** data, int* size) {
    int channels = audioContext_ ? audioContext_->ch_layout.nb_channels : 0;
    if (channels <= 0) return RangeCut::Keep;
    int64_t perChannel = *size / channels;
    int64_t dropFront = 0, keep = 0;
    RangeCut cut = cutToRange(first, perChannel, &dropFront, &keep);
    if (cut != RangeCut::Keep || (dropFront == 0 && keep == perChannel)) return cut;
    FormatRecord* codec = audioCodec_;
    bool planar = codec && strstr(codec->name, "planar") != nullptr;
    if (!planar) {
        // Interleaved: whole bytes of every channel, in order.
        *data += dropFront * channels;
        *size = static_cast<int>(keep * channels);
        return cut;
    }
    // Planar: each channel's block is cut alike and the blocks closed up.
    rangeBuffer_.resize(static_cast<size_t>(keep * channels));
    for (int c = 0; c < channels; ++c)
        memcpy(rangeBuffer_.data() + c * keep, *data + c * perChannel + dropFront, static_cast<size_t>(keep));
    *data = rangeBuffer_.data();
    *size = static_cast<int>(keep * channels);
    return cut;
}
