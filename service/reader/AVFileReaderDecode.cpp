// CAVFileReader: the packet source, decoding, sample and picture
// conversion, time stamps and seeking. Opening is in AVFileReaderOpen.cpp.
#include "reader/AVFileReader.h"

#include <cstdio>
#include <cstring>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/samplefmt.h>
}

namespace {

constexpr AVRational kMicroseconds = {1, 1000000};

AVSampleFormat sampleFormatForBits(int bits) {
    switch (bits) {
        case 8: return AV_SAMPLE_FMT_U8;
        case 32: return AV_SAMPLE_FMT_S32;
        default: return AV_SAMPLE_FMT_S16;
    }
}

}  // namespace

bool CAVFileReader::ensurePcmCapacity(int bytes) {
    if (bytes <= pcmBufferSize_ && pcmBuffer_) return true;
    if (bytes <= 0) bytes = 1;
    uint8_t* grown = static_cast<uint8_t*>(av_realloc(pcmBuffer_, static_cast<size_t>(bytes)));
    if (!grown) return false;
    pcmBuffer_ = grown;
    pcmBufferSize_ = bytes;
    return true;
}

void CAVFileReader::setOutputFormat(int rate, int channels, int bits) {
    if (!audioOutput_) return;
    audioOutput_->sampleRate = rate;
    audioOutput_->channels = channels;
    audioOutput_->bitsPerSample = bits;
    int64_t bytes = static_cast<int64_t>(rate) * bits * channels / 8;
    if (bytes <= 0 || bytes > (1 << 28)) return;
    av_freep(&pcmBuffer_);
    pcmBufferSize_ = 0;
    ensurePcmCapacity(static_cast<int>(bytes));
    // A resampler built for the previous output no longer fits.
    swr_free(&resampler_);
    resamplerChannels_ = 0;
}

void CAVFileReader::freeHeldPacket() {
    if (packet_) releasePacket(packet_);
    packetHeld_ = 0;
    packetRemaining_ = 0;
}

void CAVFileReader::releaseDeliveredFrame() {
    if (frameDelivered_ && frame_) av_frame_unref(frame_);
    frameDelivered_ = 0;
}

bool CAVFileReader::inputReportsEof() const { return inputEofSeen_.load() != 0; }

bool CAVFileReader::inputReportsError() const { return inputErrorSeen_.load() != 0; }

void CAVFileReader::noteInputState(int readResult) {
    // Sampled right after a read, by the thread that read.
    if (!demuxer_ || !demuxer_->pb) {
        if (readResult == AVERROR_EOF) inputEofSeen_ = 1;
        return;
    }
    if (demuxer_->pb->eof_reached || readResult == AVERROR_EOF) inputEofSeen_ = 1;
    if (demuxer_->pb->error < 0 && demuxer_->pb->error != AVERROR_EOF) inputErrorSeen_ = 1;
}

bool CAVFileReader::pastSourceEnd(const AVPacket* packet) const {
    // The CD device does not always see the end of a disc image and goes on
    // delivering sectors past it; the disc's length in the table of contents
    // is the end.
    return audioCdSource_ && audioStream_ && packet->stream_index == audioStream_->index &&
           audioStream_->duration != AV_NOPTS_VALUE && audioStream_->duration > 0 &&
           packet->pts != AV_NOPTS_VALUE &&
           packet->pts >= (audioStream_->start_time != AV_NOPTS_VALUE ? audioStream_->start_time : 0) +
                              audioStream_->duration;
}

int CAVFileReader::demuxPacket(AVFormatContext* demuxer, AVPacket* packet) {
    std::lock_guard<std::recursive_mutex> guard(demuxMutex_);
    int result = av_read_frame(demuxer, packet);
    if (result >= 0 && pastSourceEnd(packet)) {
        av_packet_unref(packet);
        result = AVERROR_EOF;
    }
    if (result < 0 && !inputHasNothingYet(result)) noteInputState(result);
    return result;
}

int CAVFileReader::readPacket(AVFormatContext* demuxer, AVPacket* packet) {
    if (!demuxer || !packet) return -1;
    int result = demuxPacket(demuxer, packet);
    if (result >= 0) return 1;
    if (inputHasNothingYet(result)) return 0;
    if (result == AVERROR_EOF || inputReportsEof()) return AVERROR_EOF;
    if (result == AVERROR_EXIT) inputErrorSeen_ = 1;
    // Anything else ends the input too: a demuxer that cannot go on.
    return AVERROR_EOF;
}

int CAVFileReader::flushAudioDecoder() {
    if (audioContext_) avcodec_flush_buffers(audioContext_);
    return 0;
}

int CAVFileReader::flushVideoDecoder() {
    if (videoContext_) {
        avcodec_flush_buffers(videoContext_);
        videoDrainCount_ = videoContext_->delay;
    }
    return 0;
}

int CAVFileReader::readFrame(int* type, int64_t* timestamp, int64_t* duration, uint8_t** data,
                             int* size) {
    // Frames wholly before the start of a range are skipped here, a bounded
    // number per call.
    for (int skipped = 0; skipped < 64; ++skipped) {
        int result = readOneFrame(type, timestamp, duration, data, size);
        if (result != kFrameDropped) return result;
    }
    return 0;
}

int CAVFileReader::readOneFrame(int* type, int64_t* timestamp, int64_t* duration, uint8_t** data,
                                int* size) {
    *data = nullptr;
    *size = 0;
    if (audioStreamIndex_ < 0 && videoStreamIndex_ < 0) return -1;
    if (!audioContext_ && !videoContext_) return -1;
    releaseDeliveredFrame();
    if (rangeEnded_) {
        endReported_ = 1;
        return -5;
    }

    // Frames still inside the decoder from the last packet come first.
    if (pendingContext_) {
        AVCodecContext* context = pendingContext_;
        int result = avcodec_receive_frame(context, frame_);
        if (result == 0) {
            int index = context == audioContext_ ? audioStreamIndex_ : videoStreamIndex_;
            return deliverFrame(context, index, type, timestamp, duration, data, size);
        }
        pendingContext_ = nullptr;
    }

    if (inputEnded_) {
        if (audioFinished_ && videoFinished_) {
            printf("end of stream\r");
            endReported_ = 1;
            return -5;
        }
        bool audio = !audioFinished_;
        AVCodecContext* context = audio ? audioContext_ : videoContext_;
        int index = audio ? audioStreamIndex_ : videoStreamIndex_;
        if (context) {
            int& sent = audio ? audioDrainSent_ : videoDrainSent_;
            if (!sent) {
                avcodec_send_packet(context, nullptr);
                sent = 1;
            }
            if (avcodec_receive_frame(context, frame_) == 0)
                return deliverFrame(context, index, type, timestamp, duration, data, size);
        }
        if (audio) {
            audioFinished_ = 1;
            printf("audio stream finished \r");
        } else {
            videoFinished_ = 1;
            printf("video stream finished \r");
        }
        return 0;
    }

    if (!packetHeld_) {
        av_packet_unref(packet_);
        int result = nextPacket(packet_);
        if (result <= 0) {
            if (result != AVERROR_EOF && !inputReportsEof()) return inputReportsError() ? -1 : 0;
            printf("read file eof\r");
            inputEnded_ = 1;
            return inputReportsError() ? -1 : 0;
        }
        packetHeld_ = 1;
        packetRemaining_ = packet_->size;
    }

    AVCodecContext* context = nullptr;
    int index = packet_->stream_index;
    if (index == audioStreamIndex_ && audioContext_) context = audioContext_;
    else if (index == videoStreamIndex_ && videoContext_) context = videoContext_;
    if (!context || packet_->size <= 0) {
        // Another stream's packet, or an empty one (which a decoder would
        // take for the end of the stream).
        freeHeldPacket();
        return 0;
    }
    int result = avcodec_send_packet(context, packet_);
    if (result != AVERROR(EAGAIN)) {
        // Sent whole (or refused: the rest of the packet is dropped).
        freeHeldPacket();
        if (result < 0) return 0;
    }
    result = avcodec_receive_frame(context, frame_);
    if (result != 0) return 0;
    pendingContext_ = context;
    return deliverFrame(context, index, type, timestamp, duration, data, size);
}

int CAVFileReader::deliverFrame(AVCodecContext* context, int streamIndex, int* type,
                                int64_t* timestamp, int64_t* duration, uint8_t** data,
                                int* size) {
    AVFrame* frame = frame_;
    if (context == audioContext_) {
        *type = 1;
        *timestamp = frameTimestamp(frame, streamIndex);
        int64_t first = frame->pts;  // in samples, as frameTimestamp left it
        int wholeSamples = frame->nb_samples;
        RangeCut cut = cutFrameToRange(frame, &first);
        if (cut != RangeCut::Keep) {
            av_frame_unref(frame);
            if (cut == RangeCut::Drop) return kFrameDropped;
            rangeEnded_ = 1;
            endReported_ = 1;
            return -5;
        }
        if (first != frame->pts && frame->sample_rate > 0)
            *timestamp = av_rescale(first, 1000000, frame->sample_rate);
        AVSampleFormat format = sampleFormatForBits(audioOutput_->bitsPerSample);
        if (frame->format == format && frame->ch_layout.nb_channels == audioOutput_->channels &&
            frame->sample_rate == audioOutput_->sampleRate) {
            *data = frame->data[0];
            *size = av_samples_get_buffer_size(nullptr, frame->ch_layout.nb_channels,
                                               frame->nb_samples, format, 1);
            frameDelivered_ = 1;
        } else {
            *size = convertAudio(frame, &pcmBuffer_, &pcmBufferSize_, format);
            *data = pcmBuffer_;
        }
        AVRational base = audioStream_ ? audioStream_->time_base : context->pkt_timebase;
        bool whole = frame->nb_samples == wholeSamples;
        *duration = whole && frame->pkt_duration > 0
                        ? av_rescale_q(frame->pkt_duration, base, kMicroseconds)
                                            : (frame->sample_rate > 0
                                                   ? static_cast<int64_t>(frame->nb_samples) *
                                                         1000000 / frame->sample_rate
                                                   : 0);
    } else {
        *type = 2;
        int pictureSize = av_image_get_buffer_size(
            static_cast<AVPixelFormat>(pictureFormat_), videoOutput_->sampleRate,
            videoOutput_->channels, 1);
        if (pictureSize > 0 && pictureBuffer_ && pictureSize <= pictureBufferSize_) {
            if (frame->format == pictureFormat_ && frame->width == videoOutput_->sampleRate &&
                frame->height == videoOutput_->channels) {
                *size = av_image_copy_to_buffer(pictureBuffer_, pictureBufferSize_, frame->data,
                                                frame->linesize,
                                                static_cast<AVPixelFormat>(pictureFormat_),
                                                frame->width, frame->height, 1);
                if (*size < 0) *size = 0;
            } else {
                *size = convertVideo(frame, pictureBuffer_, pictureBufferSize_, pictureFormat_);
            }
        }
        *data = pictureBuffer_;
        AVRational base = videoStream_ ? videoStream_->time_base : context->pkt_timebase;
        *duration = frame->pkt_duration > 0 ? av_rescale_q(frame->pkt_duration, base, kMicroseconds) : 0;
        *timestamp = frameTimestamp(frame, streamIndex);
    }
    if (!frameDelivered_) av_frame_unref(frame);
    return *size;
}

int CAVFileReader::convertAudio(AVFrame* frame, uint8_t** destination, int* destinationSize,
                                AVSampleFormat format) {
    int outChannels = audioOutput_->channels > 0 ? audioOutput_->channels : 2;
    int outRate = audioOutput_->sampleRate > 0 ? audioOutput_->sampleRate : frame->sample_rate;
    int bytesPerSample = av_get_bytes_per_sample(format);
    int inChannels = frame->ch_layout.nb_channels;
    if (!resampler_ && resamplerChannels_ == 0 && frame->sample_rate > 0 && inChannels > 0) {
        AVChannelLayout outLayout;
        AVChannelLayout inLayout;
        av_channel_layout_default(&outLayout, outChannels);
        if (frame->ch_layout.order != AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_copy(&inLayout, &frame->ch_layout);
        else
            av_channel_layout_default(&inLayout, inChannels);
        int result = swr_alloc_set_opts2(&resampler_, &outLayout, format, outRate, &inLayout,
                                         static_cast<AVSampleFormat>(frame->format),
                                         frame->sample_rate, 0, nullptr);
        if (result < 0 || swr_init(resampler_) < 0) {
            swr_free(&resampler_);
            printf("create resampler fails\r\n");
        }
        av_channel_layout_uninit(&inLayout);
        av_channel_layout_uninit(&outLayout);
        resamplerChannels_ = inChannels;
        resamplerFormat_ = frame->format;
        resamplerRate_ = frame->sample_rate;
    }

    if (resampler_ && inChannels == resamplerChannels_ && frame->format == resamplerFormat_ &&
        frame->sample_rate == resamplerRate_) {
        int capacity = swr_get_out_samples(resampler_, frame->nb_samples);
        if (capacity < 0) return 0;
        int64_t bytes = static_cast<int64_t>(capacity) * outChannels * bytesPerSample;
        if (bytes > INT32_MAX || !ensureBuffer(destination, destinationSize, static_cast<int>(bytes)))
            return 0;
        uint8_t* out[1] = {*destination};
        int converted = swr_convert(resampler_, out, capacity,
                                    const_cast<const uint8_t**>(frame->extended_data),
                                    frame->nb_samples);
        if (converted < 0) return 0;
        return outChannels * converted * bytesPerSample;
    }

    // No usable resampler (or the source changed its layout): silence of
    // the same length.
    if (frame->sample_rate <= 0) return 0;
    int64_t samples = static_cast<int64_t>(frame->nb_samples) * outRate / frame->sample_rate;
    int64_t bytes = samples * outChannels * bytesPerSample;
    if (bytes > INT32_MAX || !ensureBuffer(destination, destinationSize, static_cast<int>(bytes)))
        return 0;
    memset(*destination, 0, static_cast<size_t>(bytes));
    return static_cast<int>(bytes);
}

bool CAVFileReader::ensureBuffer(uint8_t** buffer, int* size, int bytes) {
    if (buffer == &pcmBuffer_) return ensurePcmCapacity(bytes);
    if (*buffer && *size >= bytes) return true;
    uint8_t* grown = static_cast<uint8_t*>(av_realloc(*buffer, static_cast<size_t>(bytes > 0 ? bytes : 1)));
    if (!grown) return false;
    *buffer = grown;
    *size = bytes;
    return true;
}

int CAVFileReader::convertVideo(AVFrame* frame, uint8_t* destination, int destinationSize,
                                int pictureFormat) {
    int width = videoOutput_->sampleRate;
    int height = videoOutput_->channels;
    auto outFormat = static_cast<AVPixelFormat>(pictureFormat);
    scaler_ = sws_getCachedContext(scaler_, frame->width, frame->height,
                                   static_cast<AVPixelFormat>(frame->format), width, height,
                                   outFormat, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
    if (!scaler_) return 0;
    int size = av_image_get_buffer_size(outFormat, width, height, 1);
    if (size <= 0 || size > destinationSize) return 0;
    uint8_t* planes[4];
    int lines[4];
    if (av_image_fill_arrays(planes, lines, destination, outFormat, width, height, 1) < 0) return 0;
    sws_scale(scaler_, frame->data, frame->linesize, 0, frame->height, planes, lines);
    return size;
}

int64_t CAVFileReader::frameTimestamp(AVFrame* frame, int streamIndex) {
    if (!frame) return 0;
    if (audioStream_ && streamIndex == audioStream_->index) {
        int rate = frame->sample_rate > 0 ? frame->sample_rate : 1;
        AVRational unit = {1, rate};
        int64_t value = AV_NOPTS_VALUE;
        if (frame->pts != AV_NOPTS_VALUE) {
            AVRational base = audioContext_ && audioContext_->pkt_timebase.num
                                  ? audioContext_->pkt_timebase
                                  : audioStream_->time_base;
            value = av_rescale_q(frame->pts, base, unit);
        } else if (frame->pkt_dts != AV_NOPTS_VALUE) {
            value = av_rescale_q(frame->pkt_dts, audioStream_->time_base, unit);
        } else {
            value = nextAudioTimestamp_;
        }
        frame->pts = value;
        if (value == AV_NOPTS_VALUE) return 0;
        nextAudioTimestamp_ = value + frame->nb_samples;
        return av_rescale_q(value, unit, kMicroseconds);
    }
    if (videoStream_ && streamIndex == videoStream_->index) {
        if (frame->best_effort_timestamp == AV_NOPTS_VALUE) return 0;
        return av_rescale_q(frame->best_effort_timestamp, videoStream_->time_base, kMicroseconds);
    }
    return 0;
}

int64_t CAVFileReader::packetTimestamp(AVPacket* packet, int streamIndex) {
    if (!packet) return 0;
    if (audioStream_ && streamIndex == audioStream_->index) {
        int rate = audioContext_ && audioContext_->sample_rate > 0 ? audioContext_->sample_rate : 1;
        AVRational unit = {1, rate};
        int64_t value = nextAudioTimestamp_;
        if (packet->pts != AV_NOPTS_VALUE)
            value = av_rescale_q(packet->pts, audioStream_->time_base, unit);
        if (value == AV_NOPTS_VALUE) return 0;
        int64_t length = packet->duration > 0
                             ? av_rescale_q(packet->duration, audioStream_->time_base, unit)
                             : 0;
        nextAudioTimestamp_ = value + length;
        return av_rescale_q(value, unit, kMicroseconds);
    }
    if (videoStream_ && streamIndex == videoStream_->index) {
        if (packet->pts == AV_NOPTS_VALUE) return 0;
        return av_rescale_q(packet->pts, videoStream_->time_base, kMicroseconds);
    }
    return 0;
}

int CAVFileReader::readRawPacket(int* type, int64_t* timestamp, int64_t* duration,
                                 uint8_t** data, int* size, int* keyFrame) {
    // Packets wholly before the start of a range are skipped here, a
    // bounded number per call.
    for (int skipped = 0; skipped < 64; ++skipped) {
        int result = readOneRawPacket(type, timestamp, duration, data, size, keyFrame);
        if (result != kFrameDropped) return result;
    }
    return 0;
}

int CAVFileReader::readOneRawPacket(int* type, int64_t* timestamp, int64_t* duration,
                                    uint8_t** data, int* size, int* keyFrame) {
    *data = nullptr;
    *size = 0;
    *keyFrame = 0;
    if (audioStreamIndex_ < 0 && videoStreamIndex_ < 0) return -1;
    if (!audioContext_ && !videoContext_) return -1;
    releaseDeliveredFrame();
    freeHeldPacket();
    pendingContext_ = nullptr;
    if (rangeEnded_) {
        endReported_ = 1;
        return -5;
    }

    int result = nextPacket(packet_);
    if (result <= 0) {
        if (result == AVERROR_EOF || inputReportsEof()) {
            inputEnded_ = 1;
            endReported_ = 1;
            return -5;
        }
        return inputReportsError() ? -1 : 0;
    }

    int index = packet_->stream_index;
    if (index == audioStreamIndex_) {
        *type = 1;
        *duration = av_rescale_q(packet_->duration, audioStream_->time_base, kMicroseconds);
    } else if (index == videoStreamIndex_) {
        *type = 2;
        *keyFrame = (packet_->flags & AV_PKT_FLAG_KEY) ? 1 : 0;
        *duration = av_rescale_q(packet_->duration, videoStream_->time_base, kMicroseconds);
        if (videoStream_->codecpar->codec_id == AV_CODEC_ID_H264) {
            if (!bitstreamFilter_) {
                const AVBitStreamFilter* filter = av_bsf_get_by_name("h264_mp4toannexb");
                if (filter && av_bsf_alloc(filter, &bitstreamFilter_) == 0) {
                    avcodec_parameters_copy(bitstreamFilter_->par_in, videoStream_->codecpar);
                    bitstreamFilter_->time_base_in = videoStream_->time_base;
                    if (av_bsf_init(bitstreamFilter_) < 0) av_bsf_free(&bitstreamFilter_);
                }
            }
            if (bitstreamFilter_ && av_bsf_send_packet(bitstreamFilter_, packet_) == 0) {
                // packet_ is now blank; take the filtered packet in its place.
                av_bsf_receive_packet(bitstreamFilter_, packet_);
            }
        }
    } else {
        av_packet_unref(packet_);
        return 1;
    }
    int64_t first = index == audioStreamIndex_ ? packetSample(packet_) : AV_NOPTS_VALUE;
    if (first == AV_NOPTS_VALUE && index == audioStreamIndex_) first = nextAudioTimestamp_;
    *timestamp = packetTimestamp(packet_, index);
    *data = packet_->data;
    *size = packet_->size;
    if (isDsd_ && index == audioStreamIndex_) {
        // Raw DSD plays to the byte of its range.
        int64_t placed = first;
        RangeCut cut = cutRawToRange(&placed, data, size);
        if (cut == RangeCut::Drop) {
            *data = nullptr;
            *size = 0;
            return kFrameDropped;
        }
        if (cut == RangeCut::End) {
            *data = nullptr;
            *size = 0;
            rangeEnded_ = 1;
            endReported_ = 1;
            return -5;
        }
        if (placed != first && sourceRate() > 0) *timestamp = av_rescale(placed, 1000000, sourceRate());
    }
    return *size;
}

double CAVFileReader::getSourceDuration() {
    if (!demuxer_) return 0.0;
    return sourceDuration_;
}

int CAVFileReader::seek(double seconds) {
    if (!demuxer_ || seconds < 0.0 || seconds >= getSourceDuration()) return -1;
    int64_t target = static_cast<int64_t>(seconds * 1000000.0);
    releaseDeliveredFrame();
    freeHeldPacket();
    pendingContext_ = nullptr;
    if (seekPacket_) av_packet_unref(seekPacket_);
    seekPacketHeld_ = 0;
    rangeEnded_ = 0;
    rangeStartSample_ = -1;

    printf("debug: seek ....\r");
    int result;
    {
        std::lock_guard<std::recursive_mutex> guard(demuxMutex_);
        if (audioStream_ && sourceRate() > 0) {
            // To the sample: land at or before it, drop what comes before.
            int64_t sample = sampleAt(seconds, sourceRate());
            result = seekToSample(sample);
            if (result >= 0) rangeStartSample_ = sample;
        } else {
            result = avformat_seek_file(demuxer_, -1, target - 50000, target, target + 50000,
                                        AVSEEK_FLAG_ANY | AVSEEK_FLAG_FRAME);
        }
    }
    printf("debug : seek ok\r");
    flushVideoDecoder();
    flushAudioDecoder();
    audioDrainSent_ = videoDrainSent_ = 0;
    if (result < 0) return -1;
    nextAudioTimestamp_ = AV_NOPTS_VALUE;
    inputEofSeen_ = 0;
    inputErrorSeen_ = 0;
    inputEnded_ = 0;
    endReported_ = 0;
    audioFinished_ = audioStreamIndex_ >= 0 ? 0 : 1;
    videoFinished_ = videoStreamIndex_ >= 0 ? 0 : 1;
    return 0;
}
