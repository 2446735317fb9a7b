// CAVFileReader: opening, probing, stream set-up, metadata and close.
// Decoding, conversion and seeking are in AVFileReaderDecode.cpp.
#include "UrlCredentials.h"
#include "reader/AVFileReader.h"

#include <strings.h>
#include <sys/stat.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavutil/opt.h>
}

#include "media/Metadata.h"

namespace {

int bitsForSampleFormat(AVSampleFormat format) {
    switch (format) {
        case AV_SAMPLE_FMT_U8:
        case AV_SAMPLE_FMT_U8P: return 8;
        case AV_SAMPLE_FMT_S32:
        case AV_SAMPLE_FMT_S32P:
        case AV_SAMPLE_FMT_FLT:
        case AV_SAMPLE_FMT_FLTP:
        case AV_SAMPLE_FMT_DBL:
        case AV_SAMPLE_FMT_DBLP: return 32;
        default: return 16;
    }
}

bool isDsdCodec(AVCodecID id) {
    return id == AV_CODEC_ID_DSD_LSBF || id == AV_CODEC_ID_DSD_MSBF ||
           id == AV_CODEC_ID_DSD_LSBF_PLANAR || id == AV_CODEC_ID_DSD_MSBF_PLANAR;
}

void copyName(char (&dst)[32], const char* src) {
    snprintf(dst, sizeof(dst), "%s", src ? src : "");
}

// Leading decimal number of a tag value (0 when there is none).
long leadingNumber(const char* text) {
    while (*text == ' ' || *text == '\t') ++text;
    return strtol(text, nullptr, 10);
}

int64_t steadyNowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The file-system path an address names: the address itself, or what
// follows "file:"; empty for a URL of any other protocol.
std::string localPathOf(const char* address) {
    if (strncmp(address, "file:", 5) == 0) return address + 5;
    const char* p = address;
    if (isalpha(static_cast<unsigned char>(*p))) {
        while (isalnum(static_cast<unsigned char>(*p)) || *p == '+' || *p == '-' || *p == '.') ++p;
        if (*p == ':') return std::string();
    }
    return address;
}

// A path that exists but is no regular file (a FIFO, a device, a socket, a
// directory): opening it can block for ever (a FIFO without a writer) or
// read without end.
bool isSpecialFile(const char* address) {
    std::string path = localPathOf(address);
    struct stat status;
    return !path.empty() && stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode);
}

}  // namespace

int chooseBestSampleRate(int rate, int maxRate, int minRate) {
    printf("choose best sample:%d,(%d--%d)", rate, maxRate, minRate);
    if (rate < maxRate) return rate > minRate ? rate : minRate;
    if (rate == maxRate || maxRate <= 0) return rate;
    while (rate > maxRate) rate /= 2;
    return rate;
}

CAVFileReader::CAVFileReader() = default;

CAVFileReader::~CAVFileReader() {
    if (initialized_) {
        close();
        uninit();
    } else {
        delete metadata_;
        metadata_ = nullptr;
    }
}

int CAVFileReader::init() {
    if (initialized_) return 1;
    audioOutput_ = new FormatRecord();
    audioCodec_ = new FormatRecord();
    videoOutput_ = new FormatRecord();
    videoCodec_ = new FormatRecord();
    if (!metadata_) metadata_ = new CMetadata();
    path_.clear();
    streamMask_ = 3;
    audioStreamIndex_ = -1;
    videoStreamIndex_ = -1;
    endReported_ = inputEnded_ = rotation_ = 0;
    audioFinished_ = videoFinished_ = 1;
    isDsd_ = resamplerChannels_ = coverSize_ = 0;
    pictureFormat_ = AV_PIX_FMT_RGB24;
    initialized_ = 1;
    return 0;
}

void CAVFileReader::uninit() {
    if (initialized_) {
        if (demuxer_) close();
        delete audioOutput_;
        delete audioCodec_;
        delete videoOutput_;
        delete videoCodec_;
        audioOutput_ = audioCodec_ = videoOutput_ = videoCodec_ = nullptr;
        path_.clear();
        initialized_ = 0;
        endReported_ = inputEnded_ = isDsd_ = 0;
    }
    delete metadata_;
    metadata_ = nullptr;
}

void CAVFileReader::setSupportSampleRate(int maxRate, int minRate) {
    printf("set support sample rate: %d ,%d \r\n", maxRate, minRate);
    maxSampleRate_ = maxRate;
    minSampleRate_ = minRate;
}

void CAVFileReader::setOpenLimits(int64_t bytes, int milliseconds) {
    openByteLimit_ = bytes > 0 ? bytes : kOpenByteLimit;
    openTimeLimitMs_ = milliseconds > 0 ? milliseconds : kOpenTimeLimitMs;
}

int CAVFileReader::interruptCallback(void* opaque) {
    auto* reader = static_cast<CAVFileReader*>(opaque);
    const std::atomic<bool>* cancel = reader->cancelFlag_.load();
    if (reader->interrupted_.load() || (cancel && cancel->load())) return 1;
    return reader->openBoundReached() ? 1 : 0;
}

bool CAVFileReader::openBoundReached() {
    // Only while an open is in progress, on the thread that opens.
    if (!openingContext_) return false;
    if (openLimitHit_) return true;
    const AVIOContext* input = openingContext_->pb;
    if (input && input->bytes_read > openByteLimit_) {
        printf("open input fails: more than %lld bytes read while probing\r\n",
               static_cast<long long>(openByteLimit_));
        openLimitHit_ = 1;
    } else if (steadyNowNs() > openDeadlineNs_) {
        printf("open input fails: not opened within %d ms\r\n", openTimeLimitMs_);
        openLimitHit_ = 1;
    }
    return openLimitHit_ != 0;
}

int CAVFileReader::open(const char* address) { return openInput(address, 0); }

int CAVFileReader::openAudioCdInput(const char* address) { return openInput(address, 1); }

int CAVFileReader::openFile(const char* address, double seconds) {
    int result = open(address);
    if (result == 0 && seconds > 0.0) seek(seconds);
    return result;
}

int CAVFileReader::openAudioCD(const char* address, double seconds) {
    int result = openAudioCdInput(address);
    if (result == 0 && seconds > 0.0) seek(seconds);
    return result;
}

int CAVFileReader::openInput(const char* address, int audioCd) {
    if (demuxer_) return -1;
    if (!initialized_ || !address) return -1;
    registerFFmpeg();
    if (!audioCd && isSpecialFile(address)) {
        printf("open input fails: %s (not a regular file)\r\n", address);
        return -1;
    }

    interrupted_ = 0;
    nextAudioTimestamp_ = AV_NOPTS_VALUE;
    inputEnded_ = endReported_ = isDsd_ = rotation_ = resamplerChannels_ = coverSize_ = 0;
    inputEofSeen_ = 0;
    inputErrorSeen_ = 0;
    av_packet_free(&packet_);
    packet_ = av_packet_alloc();
    packetHeld_ = 0;
    packetRemaining_ = 0;
    pendingContext_ = nullptr;
    frameDelivered_ = 0;
    av_frame_free(&frame_);
    frame_ = av_frame_alloc();
    audioFinished_ = videoFinished_ = 0;
    audioDrainSent_ = videoDrainSent_ = 0;
    swr_free(&resampler_);
    sws_freeContext(scaler_);
    scaler_ = nullptr;
    if (metadata_) metadata_->clear();
    sourceDuration_ = 0.0;
    clearRange();

    AVFormatContext* context = avformat_alloc_context();
    if (!context || !packet_ || !frame_) {
        avformat_free_context(context);
        return -1;
    }
    context->interrupt_callback.callback = &CAVFileReader::interruptCallback;
    context->interrupt_callback.opaque = this;
    // Watched by interruptCallback until the open is done: a source that
    // sends endless bytes which never make a stream fails here.
    openingContext_ = context;
    openLimitHit_ = 0;
    openDeadlineNs_ = steadyNowNs() + static_cast<int64_t>(openTimeLimitMs_) * 1000000;

    AVDictionary* options = nullptr;
    const AVInputFormat* format = nullptr;
    if (audioCd) {
        format = findInputFormat("libcdio");
        if (!format) printf("error:not find libcdio format\r\n");
        av_dict_set(&options, "paranoia_mode", "full", 0);
    }
    av_dict_set(&options, "protocol_whitelist", kReaderProtocolWhitelist, 0);
    // A network source that delivers nothing for this long fails its read.
    av_dict_set(&options, "rw_timeout", "30000000", 0);
    // https sources must show a certificate that chains to a trusted
    // authority and names the host (FFmpeg does not check unless asked).
    // SONVERA_CA_FILE names the authorities to trust instead of the system's.
    av_dict_set(&options, "tls_verify", "1", 0);
    if (const char* caFile = getenv("SONVERA_CA_FILE"); caFile && *caFile)
        av_dict_set(&options, "ca_file", caFile, 0);

    // Files on SMB shares are read through libsmbclient by an input of our own.
    std::unique_ptr<SmbInput> smbInput;
    int result = AttachSmbInput(context, address, options, smbInput);
    if (result >= 0) result = avformat_open_input(&context, address, format, &options);
    else avformat_free_context(context);
    av_dict_free(&options);
    if (result < 0) {
        openingContext_ = nullptr;
        char text[128];
        av_strerror(result, text, sizeof(text));
        printf("open input fails: %s (%s)\r\n", UrlWithoutCredentials(address).c_str(), text);
        return -1;  // avformat_open_input freed the context
    }
    demuxer_ = context;
    smbInput_ = std::move(smbInput);
    audioCdSource_ = audioCd;
    path_.assign(address, strnlen(address, 4096));

    {
        std::lock_guard<std::recursive_mutex> guard(demuxMutex_);
        result = avformat_find_stream_info(demuxer_, nullptr);
    }
    if (result < 0) {
        result = -1;
    } else {
        result = openCodecs();
    }
    if (demuxer_->duration != AV_NOPTS_VALUE && demuxer_->duration > 0)
        sourceDuration_ = demuxer_->duration / 1000000.0;

    if (audioStream_ && audioOutput_->sampleRate > 0 && audioOutput_->channels > 0) {
        int bits = audioOutput_->bitsPerSample > 0 ? audioOutput_->bitsPerSample : 16;
        ensurePcmCapacity(audioOutput_->sampleRate * audioOutput_->channels * bits / 8);
    }
    if (videoStream_ && videoOutput_->sampleRate > 0 && videoOutput_->channels > 0) {
        pictureBufferSize_ = videoOutput_->sampleRate * videoOutput_->channels * 3;
        pictureBuffer_ = static_cast<uint8_t*>(av_malloc(pictureBufferSize_));
        if (!pictureBuffer_) pictureBufferSize_ = 0;
    }

    readMetadata();
    if (openLimitHit_) result = -1;
    openingContext_ = nullptr;

    if (result < 0) {
        close();
        return -1;
    }
    return 0;
}

int CAVFileReader::openCodecs() {
    int videoResult = -1;
    AVStream* video = nullptr;
    AVStream* audio = nullptr;
    for (unsigned i = 0; i < demuxer_->nb_streams; ++i) {
        AVStream* st = demuxer_->streams[i];
        if (!video && st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) video = st;
        if (!audio && st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) audio = st;
    }

    if (video) {
        const AVCodec* decoder = avcodec_find_decoder(video->codecpar->codec_id);
        if (decoder) {
            AVCodecContext* context = avcodec_alloc_context3(decoder);
            if (context && avcodec_parameters_to_context(context, video->codecpar) >= 0) {
                context->pkt_timebase = video->time_base;
                videoStream_ = video;
                videoDecoder_ = decoder;
                videoContext_ = context;
                videoStreamIndex_ = (streamMask_ & 2) ? video->index : -1;
                setupStream(context);
                videoResult = avcodec_open2(context, decoder, nullptr);
                videoDrainCount_ = context->delay;
                if (videoResult < 0) {
                    avcodec_free_context(&videoContext_);
                    videoStream_ = nullptr;
                    videoDecoder_ = nullptr;
                    videoStreamIndex_ = -1;
                }
            } else {
                avcodec_free_context(&context);
            }
        }
    }
    if (!videoContext_) {
        videoStreamIndex_ = -1;
        videoFinished_ = 1;
    } else if (videoStreamIndex_ < 0) {
        videoFinished_ = 1;
    }

    if (audio) {
        const AVCodec* decoder = avcodec_find_decoder(audio->codecpar->codec_id);
        if (!decoder) goto fail;
        AVCodecContext* context = avcodec_alloc_context3(decoder);
        if (!context) goto fail;
        if (avcodec_parameters_to_context(context, audio->codecpar) < 0) {
            avcodec_free_context(&context);
            goto fail;
        }
        context->pkt_timebase = audio->time_base;
        audioStream_ = audio;
        audioDecoder_ = decoder;
        audioContext_ = context;
        audioStreamIndex_ = (streamMask_ & 1) ? audio->index : -1;
        audioFinished_ = audioStreamIndex_ < 0 ? 1 : 0;
        if (setupStream(context) < 0) goto fail;
        context->thread_count = 2;
        int result = avcodec_open2(context, decoder, nullptr);
        audioDrainCount_ = context->delay;
        if (result < 0) goto fail;
        return result;
    }

    audioFinished_ = 1;
    audioStreamIndex_ = -1;
    if (videoResult < 0) goto fail;
    return videoResult;

fail:
    avcodec_free_context(&audioContext_);
    avcodec_free_context(&videoContext_);
    audioStream_ = videoStream_ = nullptr;
    audioDecoder_ = videoDecoder_ = nullptr;
    audioStreamIndex_ = videoStreamIndex_ = -1;
    audioFinished_ = videoFinished_ = 1;
    return -1;
}

int CAVFileReader::setupStream(AVCodecContext* context) {
    if (!context) return -1;
    if (context->codec_type == AVMEDIA_TYPE_AUDIO) {
        printf("find audio stream \r");
        int channels = context->ch_layout.nb_channels;
        audioOutput_->sampleRate = context->sample_rate;
        audioOutput_->channels = channels;
        audioOutput_->bitsPerSample = bitsForSampleFormat(context->sample_fmt);
        *audioCodec_ = *audioOutput_;
        if (context->bits_per_raw_sample > 0) audioCodec_->bitsPerSample = context->bits_per_raw_sample;
        audioCodec_->codecId = context->codec_id;
        if (channels > 1) audioOutput_->channels = 2;

        if (isDsdCodec(context->codec_id)) isDsd_ = 1;
        printf("codec output sample rate:%d\r\n", context->sample_rate);
        audioOutput_->sampleRate =
            isDsd_ ? 192000 : chooseBestSampleRate(context->sample_rate, maxSampleRate_, minSampleRate_);
        printf("output audio sample rate:%d\r\n", audioOutput_->sampleRate);

        audioCodec_->codecContext = context;
        copyName(audioCodec_->name,
                 context->codec ? context->codec->name : avcodec_get_name(context->codec_id));
        copyName(audioOutput_->name, "PCM");
        return 0;
    }
    if (context->codec_type == AVMEDIA_TYPE_VIDEO) {
        printf("find video stream \r");
        videoOutput_->sampleRate = context->coded_width > 0 ? context->coded_width : context->width;
        videoOutput_->channels = context->coded_height > 0 ? context->coded_height : context->height;
        if (videoStream_ && videoStream_->avg_frame_rate.den > 0)
            videoOutput_->frameRate = static_cast<float>(av_q2d(videoStream_->avg_frame_rate));
        videoOutput_->codecId = 0;
        *videoCodec_ = *videoOutput_;
        videoCodec_->codecContext = context;
        videoCodec_->codecId = context->codec_id;
        copyName(videoCodec_->name,
                 context->codec ? context->codec->name : avcodec_get_name(context->codec_id));
        copyName(videoOutput_->name, "RGB888");
        return 0;
    }
    return -1;
}

int CAVFileReader::readMetadata() {
    if (!demuxer_) return -1;
    if (videoStream_) {
        AVDictionaryEntry* rotate = av_dict_get(videoStream_->metadata, "rotate", nullptr, 0);
        if (rotate && rotate->value) rotation_ = atoi(rotate->value);
        if (videoStream_->disposition & AV_DISPOSITION_ATTACHED_PIC) {
            // The demuxer keeps the picture as the stream's attached packet,
            // so the input position is untouched (works without seeking).
            const AVPacket& picture = videoStream_->attached_pic;
            printf("find cover image ...\r");
            printf("image size:%d\r\n", picture.size);
            printf("malloc size:%d\r\n", picture.size);
            if (picture.size > 0 && picture.data) {
                printf("process cover image ok\r");
                if (metadata_) metadata_->setCover(picture.data, picture.size);
                coverSize_ = picture.size;
            }
        }
    }

    if (!audioStream_) return -1;
    AVDictionary* tags = demuxer_->metadata;
    if (av_dict_count(tags) == 0) tags = audioStream_->metadata;
    if (av_dict_count(tags) == 0) return -1;

    if (!metadata_) metadata_ = new CMetadata();
    const char* slash = strrchr(path_.c_str(), '/');
    metadata_->setTitle(slash ? slash + 1 : path_.c_str());

    bool titleFound = false;
    const AVDictionaryEntry* tag = nullptr;
    while ((tag = av_dict_get(tags, "", tag, AV_DICT_IGNORE_SUFFIX)) != nullptr) {
        if (!tag->key || !tag->value) continue;
        using Setter = void (CMetadata::*)(const char*);
        const Setter setTitle = &CMetadata::setTitle;
        Setter setter = nullptr;
        bool numeric = false;
        if (!strcasecmp(tag->key, "title")) setter = setTitle;
        else if (!strcasecmp(tag->key, "artist")) setter = static_cast<Setter>(&CMetadata::setArtist);
        else if (!strcasecmp(tag->key, "lyric")) setter = static_cast<Setter>(&CMetadata::setLyric);
        else if (!strcasecmp(tag->key, "album")) setter = static_cast<Setter>(&CMetadata::setAlbum);
        else if (!strcasecmp(tag->key, "TYER")) { setter = static_cast<Setter>(&CMetadata::setYear); numeric = true; }
        else if (!strcasecmp(tag->key, "genre")) setter = static_cast<Setter>(&CMetadata::setGenre);
        else if (!strcasecmp(tag->key, "track")) { setter = static_cast<Setter>(&CMetadata::setTrack); numeric = true; }
        if (!setter) continue;
        if (numeric && leadingNumber(tag->value) == 0) continue;
        std::optional<std::string> text = toUtf8(tag->value);
        if (!text) continue;
        (metadata_->*setter)(text->c_str());
        if (setter == setTitle) titleFound = true;
    }
    if (!titleFound) return -1;
    printf("debug:\r\n title : %s \r\n arits : %s \r\n", metadata_->getTitle().c_str(),
           metadata_->getArtist().c_str());
    return 1;
}

int CAVFileReader::close() {
    rotation_ = 0;
    resamplerChannels_ = 0;
    avcodec_free_context(&videoContext_);
    avcodec_free_context(&audioContext_);
    if (demuxer_) {
        std::lock_guard<std::recursive_mutex> guard(demuxMutex_);
        avformat_close_input(&demuxer_);
        smbInput_.reset();  // after the demuxer that read through it
    }
    audioStream_ = videoStream_ = nullptr;
    audioDecoder_ = videoDecoder_ = nullptr;
    audioStreamIndex_ = videoStreamIndex_ = -1;
    audioFinished_ = videoFinished_ = 1;
    pendingContext_ = nullptr;
    av_bsf_free(&bitstreamFilter_);
    clearRange();
    av_packet_free(&seekPacket_);
    av_packet_free(&packet_);
    packetHeld_ = 0;
    packetRemaining_ = 0;
    av_frame_free(&frame_);
    frameDelivered_ = 0;
    swr_free(&resampler_);
    sws_freeContext(scaler_);
    scaler_ = nullptr;
    av_freep(&pcmBuffer_);
    pcmBufferSize_ = 0;
    av_freep(&pictureBuffer_);
    pictureBufferSize_ = 0;
    sourceDuration_ = 0.0;
    if (metadata_) metadata_->clear();
    for (FormatRecord* record : {audioOutput_, audioCodec_, videoOutput_, videoCodec_})
        if (record) *record = FormatRecord();
    return 0;
}

CMetadata* CAVFileReader::getMetadata() { return metadata_; }

FormatRecord* CAVFileReader::getAudioOutputFormat() { return audioStream_ ? audioOutput_ : nullptr; }
FormatRecord* CAVFileReader::getVideoOutputFormat() { return videoStream_ ? videoOutput_ : nullptr; }
FormatRecord* CAVFileReader::getAudioCodecFormat() { return audioStream_ ? audioCodec_ : nullptr; }

void CAVFileReader::selectStreams(int mask) {
    streamMask_ = mask;
    if ((mask & 1) && audioStream_) {
        audioStreamIndex_ = audioStream_->index;
        audioFinished_ = 0;
    } else {
        audioStreamIndex_ = -1;
        audioFinished_ = 1;
    }
    if ((mask & 2) && videoStream_) {
        videoStreamIndex_ = videoStream_->index;
        videoFinished_ = 0;
    } else {
        videoStreamIndex_ = -1;
        videoFinished_ = 1;
    }
}
