/*
 * Opens a file, web stream or audio CD through FFmpeg and hands out its content in one of two
 * forms: readFrame gives decoded PCM or pictures, readRawPacket gives packets without decoding
 * them. init comes first; openInput then makes the demuxer, and openCodecs makes the decoders and
 * fills the output records that deliverFrame converts to. Both ways of reading go through
 * readPacket and share one packet and the end-of-input flags, which seek resets for a new
 * position. Returned data stays valid until the next read, seek or close.
 */
#include "reader/AVFileReader.h"

#include <dlfcn.h>

#include <iconv.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

extern "C" {
#include <libavdevice/version.h>
#include <libavutil/macros.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
}

#include "UrlCredentials.h"
#include "media/Metadata.h"

// Files, web streams (with the TLS, proxy and segment-decryption layers they
// stack on), FTP, RTMP, MMS and RTSP/RTP transports. The audio-CD device
// reads the drive itself and needs no protocol.
const char* const kReaderProtocolWhitelist =
    "file,http,https,tcp,tls,httpproxy,crypto,hls,ftp,"
    "rtmp,rtmps,rtmpt,rtmpts,mmsh,mmst,rtp,srtp,udp";

namespace {

// The unit of the timestamps and durations handed to callers; stream time bases are rescaled to
// it.
constexpr AVRational kMicroseconds = {1, 1000000};

// Gives interleaved formats only, so output always fits one buffer. A width without a case of its
// own falls to 16 bits: 24 gives S16.
AVSampleFormat sampleFormatForBits(int bits) {
    switch (bits) {
        case 8: return AV_SAMPLE_FMT_U8;
        case 32: return AV_SAMPLE_FMT_S32;
        default: return AV_SAMPLE_FMT_S16;
    }
}

// Float and double count as 32 because the result is fed back through sampleFormatForBits: a
// decoder that yields FLTP gets 32 here and is then converted to S32.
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

// Taking the array by reference keeps its size known, so a longer name is cut to 31 characters
// plus the terminator. A null name becomes "".
void copyName(char (&dst)[32], const char* src) {
    snprintf(dst, sizeof(dst), "%s", src ? src : "");
}

// Leading decimal number of a tag value (0 when there is none).
long leadingNumber(const char* text) {
    while (*text == ' ' || *text == '\t') ++text;
    // Parsing stops at the first character that is not a digit: "3/12" gives 3, "unknown" gives 0.
    return strtol(text, nullptr, 10);
}

}  // namespace

namespace {

// The input devices (the audio-CD reader among them) live in libavdevice,
// which pulls in libavfilter and its whole dependency tree: tens of
// megabytes mapped into a service that mostly plays files. It is loaded and
// registered the first time a device format is asked for.
bool loadInputDevices() {
    static std::once_flag once;
    static bool loaded = false;
    // The outcome is kept for the life of the process: a failed attempt is not repeated, and later
    // calls return the stored result.
    std::call_once(once, [] {
        // The name with the major version of the headers used for this build comes first, so that
        // the library fits them; the plain name is the fallback.
        const char* names[] = {"libavdevice.so." AV_STRINGIFY(LIBAVDEVICE_VERSION_MAJOR), "libavdevice.so"};
        for (const char* name : names) {
            // RTLD_NOW resolves the symbols here, so a library with missing dependencies fails at
            // this point and not in the middle of a later call.
            void* library = dlopen(name, RTLD_NOW | RTLD_GLOBAL);
            if (!library) continue;
            using RegisterAll = void (*)();
            auto registerAll = reinterpret_cast<RegisterAll>(dlsym(library, "avdevice_register_all"));
            if (registerAll) {
                // The library stays loaded after this, because the registered formats live inside
                // it.
                registerAll();
                loaded = true;
                return;
            }
            dlclose(library);
        }
        printf("error:load input devices fails: %s\r\n", dlerror());
    });
    return loaded;
}

}  // namespace

void registerFFmpeg() {
    static std::once_flag once;
    std::call_once(once, [] {
        av_log_set_level(AV_LOG_ERROR);
        avformat_network_init();
    });
}

// Looks among the formats already known first, so loading libavdevice is paid for only on a miss.
// The result is null when the name is unknown even then.
const AVInputFormat* findInputFormat(const char* name) {
    const AVInputFormat* format = av_find_input_format(name);
    if (!format && loadInputDevices()) format = av_find_input_format(name);
    if (!format) printf("Unknown input format: %s\n", name);
    return format;
}

// Failure is -1 and must be tested as "below 0": AV_PIX_FMT_YUV420P has the value 0 and is a valid
// result.
int pixelFormatOf(int code) {
    switch (code) {
        case 0: return AV_PIX_FMT_RGB24;
        case 1: return AV_PIX_FMT_RGB565LE;
        case 2: return AV_PIX_FMT_YUV420P;
        case 3: return AV_PIX_FMT_NV12;
        case 4: return AV_PIX_FMT_NV21;
        case 5: return AV_PIX_FMT_RGBA;
        default: return -1;
    }
}

// Copies nothing: the frame's planes are pointed into buffer, which must outlive their use. No
// buffer length is passed, so the caller has to provide enough room; rows are packed without
// padding, so 640x480 in RGB24 takes 921600 bytes.
bool fillPicture(uint8_t* buffer, int width, int height, int code, AVFrame* picture) {
    int format = pixelFormatOf(code);
    if (format < 0 || !picture) return false;
    int size = av_image_fill_arrays(picture->data, picture->linesize, buffer,
                                    static_cast<AVPixelFormat>(format), width, height, 1);
    return size > 0;
}

// Brings a source rate under maxRate by halving, which keeps a simple ratio to the source: 176400
// with a maximum of 48000 goes to 88200 and then 44100. A rate below maxRate is raised to minRate
// if it is lower, so 8000 with a minimum of 44100 gives 44100.
int chooseBestSampleRate(int rate, int maxRate, int minRate) {
    printf("choose best sample:%d,(%d--%d)", rate, maxRate, minRate);
    if (rate < maxRate) return rate > minRate ? rate : minRate;
    // A maximum of 0 or less means no upper limit. It must leave here, since with a negative
    // maximum the loop below would stay at 0 and not end.
    if (rate == maxRate || maxRate <= 0) return rate;
    while (rate > maxRate) rate /= 2;
    return rate;
}

// Strict check by lead byte, continuation bytes and code point. E2 82 AC starts with 2, becomes
// 0x82 and then 0x20AC, and passes. Empty text is valid.
bool isValidUtf8(const char* text, size_t length) {
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    size_t i = 0;
    while (i < length) {
        unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t need;
        uint32_t cp;
        if (c >= 0xC2 && c <= 0xDF) {
            need = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            need = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            need = 3;
            cp = c & 0x07;
        } else {
            return false;  // stray continuation, overlong lead (C0/C1) or above F4
        }
        for (size_t k = 1; k <= need; ++k) {
            // Catches both a sequence cut off by the end of the text and a byte that is not a
            // continuation (10xxxxxx).
            if (i + k >= length || (s[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        // Refuses overlong forms, which spell a small code point with too many bytes: E0 80 80
        // decodes to 0, below the 0x800 that three bytes start at. Two-byte overlongs were already
        // refused by the lead byte.
        if ((need == 2 && cp < 0x800) || (need == 3 && cp < 0x10000)) return false;
        // Surrogate halves belong to UTF-16 and are not characters in UTF-8.
        if (cp >= 0xD800 && cp <= 0xDFFF) return false;
        // The lead byte F4 still reaches beyond Unicode: F4 90 80 80 decodes to 0x110000.
        if (cp > 0x10FFFF) return false;
        i += need + 1;
    }
    return true;
}

// Valid UTF-8 is returned unchanged; other text is converted from the character set named in
// LOCAL_LANG, or from Latin-1. No value comes back for null text or a character set iconv does not
// know.
std::optional<std::string> toUtf8(const char* text) {
    if (!text) return std::nullopt;
    size_t length = strlen(text);
    if (isValidUtf8(text, length)) return std::string(text, length);

    std::string from = "ISO8859-1";
    const char* lang = getenv("LOCAL_LANG");
    // Expects a five-character locale, a dot and the character set: "zh_CN.GBK" gives "GBK". The
    // minimum length of 7 makes sure something follows the dot. "C.UTF-8" has no dot at index 5,
    // so Latin-1 stays.
    if (lang && strlen(lang) >= 7 && lang[5] == '.') from = lang + 6;

    iconv_t cd = iconv_open("UTF-8", from.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;

    // A UTF-8 character takes at most four bytes, so this has room for one character per input
    // byte. The extra byte is held back from iconv.
    std::vector<char> out(4 * length + 1, 0);
    char* in = const_cast<char*>(text);
    size_t inLeft = length;
    char* outPtr = out.data();
    size_t outLeft = out.size() - 1;
    // A failure here is only logged; the part converted up to the bad byte is still returned.
    if (iconv(cd, &in, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1)) {
        printf("convert from :%s to %s fails\r\n", from.c_str(), "UTF-8");
    }
    iconv_close(cd);
    return std::string(out.data(), static_cast<size_t>(outPtr - out.data()));
}

// ---------------------------------------------------------------------------

CAVFileReader::CAVFileReader() = default;

// close is called here even if no demuxer is open, because a failed open can leave a packet and a
// frame behind, and uninit calls close only for an open demuxer.
CAVFileReader::~CAVFileReader() {
    if (initialized_) {
        close();
        uninit();
    } else {
        delete metadata_;
        metadata_ = nullptr;
    }
}

// Returns 0 when it has set the reader up and 1 when it was set up already; in that case nothing
// is reset.
int CAVFileReader::init() {
    if (initialized_) return 1;
    audioOutput_ = new FormatRecord();
    audioCodec_ = new FormatRecord();
    videoOutput_ = new FormatRecord();
    videoCodec_ = new FormatRecord();
    if (!metadata_) metadata_ = new CMetadata();
    path_.clear();
    // Bit 0 selects audio and bit 1 video, so 3 asks for both.
    streamMask_ = 3;
    audioStreamIndex_ = -1;
    videoStreamIndex_ = -1;
    endReported_ = inputEnded_ = rotation_ = 0;
    // A stream counts as finished until it is opened and selected, so readFrame does not wait for
    // one that is missing.
    audioFinished_ = videoFinished_ = 1;
    isDsd_ = resamplerChannels_ = coverSize_ = 0;
    pictureFormat_ = AV_PIX_FMT_RGB24;
    initialized_ = 1;
    return 0;
}

void CAVFileReader::uninit() {
    if (initialized_) {
        // close writes to the format records, so it has to run before they are deleted.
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
    // Runs even when init was not called. Pointers obtained from getMetadata or the format getters
    // must not be used after uninit.
    delete metadata_;
    metadata_ = nullptr;
}

// Read by setupStream while a source is being opened, so new limits take effect with the next
// open.
void CAVFileReader::setSupportSampleRate(int maxRate, int minRate) {
    printf("set support sample rate: %d ,%d \r\n", maxRate, minRate);
    maxSampleRate_ = maxRate;
    minSampleRate_ = minRate;
}

// FFmpeg polls this during blocking input; 1 makes it give up with AVERROR_EXIT. It may run while
// another thread sets the flag, hence the atomic load.
int CAVFileReader::interruptCallback(void* opaque) {
    auto* reader = static_cast<CAVFileReader*>(opaque);
    return reader->interrupted_.load() ? 1 : 0;
}

int CAVFileReader::open(const char* address) { return openInput(address, 0); }

int CAVFileReader::openAudioCdInput(const char* address) { return openInput(address, 1); }

// The result is that of the open alone. If the seek is refused, for example because the duration
// is unknown, the source is still open and reads from its beginning.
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

// Opens the demuxer, then the decoders, buffers and tags. It refuses to replace an open source:
// the caller must close first. The result is 0 or -1, and after -1 no source is open.
int CAVFileReader::openInput(const char* address, int audioCd) {
    if (demuxer_) return -1;
    if (!initialized_ || !address) return -1;
    registerFFmpeg();

    // Drops an interrupt left from an earlier source, which would otherwise abort this open at
    // once.
    interrupted_ = 0;
    nextAudioTimestamp_ = AV_NOPTS_VALUE;
    inputEnded_ = endReported_ = isDsd_ = rotation_ = resamplerChannels_ = coverSize_ = 0;
    inputEofSeen_ = 0;
    inputErrorSeen_ = 0;
    // A previous open that failed before the demuxer was stored leaves its packet and frame
    // behind; they are released here before new ones are made.
    av_packet_free(&packet_);
    packet_ = av_packet_alloc();
    packetHeld_ = 0;
    packetRemaining_ = 0;
    pendingContext_ = nullptr;
    frameDelivered_ = 0;
    av_frame_free(&frame_);
    frame_ = av_frame_alloc();
    // Both streams start as unfinished; openCodecs marks those that are absent or not selected.
    audioFinished_ = videoFinished_ = 0;
    audioDrainSent_ = videoDrainSent_ = 0;
    swr_free(&resampler_);
    sws_freeContext(scaler_);
    scaler_ = nullptr;
    if (metadata_) metadata_->clear();
    sourceDuration_ = 0.0;

    AVFormatContext* context = avformat_alloc_context();
    if (!context || !packet_ || !frame_) {
        // avformat_free_context accepts null, so it does not matter which of the three allocations
        // failed.
        avformat_free_context(context);
        return -1;
    }
    // Must be in place before avformat_open_input, which can itself block on a network source.
    context->interrupt_callback.callback = &CAVFileReader::interruptCallback;
    context->interrupt_callback.opaque = this;

    AVDictionary* options = nullptr;
    const AVInputFormat* format = nullptr;
    if (audioCd) {
        format = findInputFormat("libcdio");
        if (!format) printf("error:not find libcdio format\r\n");
        av_dict_set(&options, "paranoia_mode", "full", 0);
    }
    // FFmpeg refuses protocols outside this list, also for the addresses that a playlist refers
    // to.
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
    // The context has two possible owners on failure: if attaching fails it is still ours and is
    // freed here, while avformat_open_input frees it itself.
    int result = AttachSmbInput(context, address, options, smbInput);
    if (result >= 0) result = avformat_open_input(&context, address, format, &options);
    else avformat_free_context(context);
    // FFmpeg leaves the entries it did not use in the dictionary, so it has to be freed after
    // success as well.
    av_dict_free(&options);
    if (result < 0) {
        char text[128];
        av_strerror(result, text, sizeof(text));
        printf("open input fails: %s (%s)\r\n", UrlWithoutCredentials(address).c_str(), text);
        return -1;  // avformat_open_input freed the context
    }
    // From here on the demuxer belongs to the reader, and a failure is cleaned up by close at the
    // end of this method instead of by an early return.
    demuxer_ = context;
    // Kept as long as the demuxer, which reads through it.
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
    // FFmpeg gives the duration in microseconds: 2500000 becomes 2.5. An unknown duration stays 0,
    // which makes seek refuse every position.
    if (demuxer_->duration != AV_NOPTS_VALUE && demuxer_->duration > 0)
        sourceDuration_ = demuxer_->duration / 1000000.0;

    if (audioStream_ && audioOutput_->sampleRate > 0 && audioOutput_->channels > 0) {
        int bits = audioOutput_->bitsPerSample > 0 ? audioOutput_->bitsPerSample : 16;
        // Starts with room for one second of output: 44100 Hz, 2 channels and 16 bits take 176400
        // bytes. convertAudio enlarges the buffer when a frame needs more.
        ensurePcmCapacity(audioOutput_->sampleRate * audioOutput_->channels * bits / 8);
    }
    if (videoStream_ && videoOutput_->sampleRate > 0 && videoOutput_->channels > 0) {
        // For video the record carries the width in sampleRate and the height in channels. Three
        // bytes per pixel fit RGB24, so 1920x1080 takes 6220800 bytes.
        pictureBufferSize_ = videoOutput_->sampleRate * videoOutput_->channels * 3;
        pictureBuffer_ = static_cast<uint8_t*>(av_malloc(pictureBufferSize_));
        if (!pictureBuffer_) pictureBufferSize_ = 0;
    }

    // The result is ignored on purpose of playback: a source without tags is still a good source.
    readMetadata();

    if (result < 0) {
        close();
        return -1;
    }
    return 0;
}

// Opens the first video and the first audio stream. Video is optional beside audio: if its decoder
// fails, the audio still decides the result. A failure of the audio decoder ends the whole open,
// and without audio the video must succeed.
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
                // Tells the decoder the unit of the packet timestamps; the audio counterpart below
                // is also read by frameTimestamp.
                context->pkt_timebase = video->time_base;
                // Stored before setupStream, which reads the frame rate from videoStream_.
                videoStream_ = video;
                videoDecoder_ = decoder;
                videoContext_ = context;
                // A stream that is not selected still gets its decoder but has index -1, so its
                // packets are skipped and selectStreams can switch it on later.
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
        // Opened but not selected: it counts as finished, so the end of the input does not wait
        // for it.
        videoFinished_ = 1;
    }

    if (audio) {
        const AVCodec* decoder = avcodec_find_decoder(audio->codecpar->codec_id);
        if (!decoder) goto fail;
        AVCodecContext* context = avcodec_alloc_context3(decoder);
        if (!context) goto fail;
        if (avcodec_parameters_to_context(context, audio->codecpar) < 0) {
            // audioContext_ is not set yet, so the cleanup at fail would not reach this context.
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
        // Has to be set before avcodec_open2, which is where the decoder sets up its threads.
        context->thread_count = 2;
        int result = avcodec_open2(context, decoder, nullptr);
        audioDrainCount_ = context->delay;
        if (result < 0) goto fail;
        return result;
    }

    audioFinished_ = 1;
    audioStreamIndex_ = -1;
    // videoResult is still -1 when there was no video stream, so a source with neither kind fails
    // here.
    if (videoResult < 0) goto fail;
    return videoResult;

fail:
    // Undoes whatever was set up; freeing a context that is null is allowed. The demuxer is left
    // to openInput, which closes it on failure.
    avcodec_free_context(&audioContext_);
    avcodec_free_context(&videoContext_);
    audioStream_ = videoStream_ = nullptr;
    audioDecoder_ = videoDecoder_ = nullptr;
    audioStreamIndex_ = videoStreamIndex_ = -1;
    audioFinished_ = videoFinished_ = 1;
    return -1;
}

// Fills two records per stream: the codec record describes the source and the output record
// describes what the reader delivers. It runs before the decoder is opened, so the values come
// from the stream's parameters.
int CAVFileReader::setupStream(AVCodecContext* context) {
    if (!context) return -1;
    if (context->codec_type == AVMEDIA_TYPE_AUDIO) {
        printf("find audio stream \r");
        int channels = context->ch_layout.nb_channels;
        audioOutput_->sampleRate = context->sample_rate;
        audioOutput_->channels = channels;
        audioOutput_->bitsPerSample = bitsForSampleFormat(context->sample_fmt);
        *audioCodec_ = *audioOutput_;
        // The decoded format can be wider than the source: 24-bit FLAC is decoded into 32-bit
        // samples, so the codec record says 24 and the output record 32.
        if (context->bits_per_raw_sample > 0) audioCodec_->bitsPerSample = context->bits_per_raw_sample;
        audioCodec_->codecId = context->codec_id;
        // More than two channels are mixed down to stereo and mono stays mono. The codec record
        // was copied before this and keeps the source's count.
        if (channels > 1) audioOutput_->channels = 2;

        if (isDsdCodec(context->codec_id)) isDsd_ = 1;
        printf("codec output sample rate:%d\r\n", context->sample_rate);
        // DSD sources get a fixed PCM rate, to which the supported limits are not applied.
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
        // Width and height are stored in sampleRate and channels. The coded size is preferred when
        // known; deliverFrame scales frames of another size to it.
        videoOutput_->sampleRate = context->coded_width > 0 ? context->coded_width : context->width;
        videoOutput_->channels = context->coded_height > 0 ? context->coded_height : context->height;
        // A zero denominator means the rate is unknown, and dividing by it would give no usable
        // number.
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

// Returns 1 only if a title tag was stored; other tags may have been stored even when it returns
// -1. Rotation and cover come first, so a source without audio gets them too.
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
    // Some containers, Ogg among them, keep their tags on the stream and not on the file, so the
    // audio stream is the second place to look.
    if (av_dict_count(tags) == 0) tags = audioStream_->metadata;
    if (av_dict_count(tags) == 0) return -1;

    if (!metadata_) metadata_ = new CMetadata();
    const char* slash = strrchr(path_.c_str(), '/');
    // The file name stands in until a title tag replaces it: "/music/a.flac" gives "a.flac".
    metadata_->setTitle(slash ? slash + 1 : path_.c_str());

    bool titleFound = false;
    const AVDictionaryEntry* tag = nullptr;
    // The empty key together with AV_DICT_IGNORE_SUFFIX matches every entry, and passing the
    // previous one continues after it.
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
        // The number serves only as a test. Track "3/12" passes and is stored as that text, while
        // "0" or "unknown" is skipped.
        if (numeric && leadingNumber(tag->value) == 0) continue;
        std::optional<std::string> text = toUtf8(tag->value);
        if (!text) continue;
        (metadata_->*setter)(text->c_str());
        // The file name set above does not count; titleFound records that the source itself had a
        // title.
        if (setter == setTitle) titleFound = true;
    }
    if (!titleFound) return -1;
    printf("debug:\r\n title : %s \r\n arits : %s \r\n", metadata_->getTitle().c_str(),
           metadata_->getArtist().c_str());
    return 1;
}

// Releases everything that belongs to one source but keeps the records, the metadata object and
// the stream selection for the next open. It can be called with nothing open.
int CAVFileReader::close() {
    rotation_ = 0;
    resamplerChannels_ = 0;
    avcodec_free_context(&videoContext_);
    avcodec_free_context(&audioContext_);
    if (demuxer_) {
        std::lock_guard<std::recursive_mutex> guard(demuxMutex_);
        // Also sets demuxer_ to null. The streams belonged to the demuxer, so the pointers to them
        // are cleared right after.
        avformat_close_input(&demuxer_);
        smbInput_.reset();  // after the demuxer that read through it
    }
    audioStream_ = videoStream_ = nullptr;
    audioDecoder_ = videoDecoder_ = nullptr;
    audioStreamIndex_ = videoStreamIndex_ = -1;
    audioFinished_ = videoFinished_ = 1;
    pendingContext_ = nullptr;
    av_bsf_free(&bitstreamFilter_);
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
    // The records are blanked, not deleted, so pointers from the format getters survive a close
    // but then show empty values.
    for (FormatRecord* record : {audioOutput_, audioCodec_, videoOutput_, videoCodec_})
        if (record) *record = FormatRecord();
    return 0;
}

CMetadata* CAVFileReader::getMetadata() { return metadata_; }

// Null unless an audio stream is open. The record stays owned by the reader; the same goes for the
// two getters below.
FormatRecord* CAVFileReader::getAudioOutputFormat() { return audioStream_ ? audioOutput_ : nullptr; }
FormatRecord* CAVFileReader::getVideoOutputFormat() { return videoStream_ ? videoOutput_ : nullptr; }
FormatRecord* CAVFileReader::getAudioCodecFormat() { return audioStream_ ? audioCodec_ : nullptr; }

// Works before and after open: the mask is kept for later opens, and streams already open are
// switched at once. A mask of 1 leaves audio alone, and the video then counts as finished.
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

// ---------------------------------------------------------------------------
// Decoding

bool CAVFileReader::ensurePcmCapacity(int bytes) {
    if (bytes <= pcmBufferSize_ && pcmBuffer_) return true;
    // Asking for at least one byte makes a successful result a real block and not null.
    if (bytes <= 0) bytes = 1;
    uint8_t* grown = static_cast<uint8_t*>(av_realloc(pcmBuffer_, static_cast<size_t>(bytes)));
    // On failure av_realloc leaves the old block alone, so buffer and size still belong together.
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
    // One second of output, computed in 64 bits so that large values do not overflow: 192000 Hz,
    // 32 bits and 2 channels give 1536000 bytes.
    int64_t bytes = static_cast<int64_t>(rate) * bits * channels / 8;
    if (bytes <= 0 || bytes > (1 << 28)) return;
    av_freep(&pcmBuffer_);
    pcmBufferSize_ = 0;
    ensurePcmCapacity(static_cast<int>(bytes));
    // A resampler built for the previous output no longer fits.
    swr_free(&resampler_);
    // convertAudio builds a resampler only while this is 0, so without the reset it would not make
    // a new one.
    resamplerChannels_ = 0;
}

void CAVFileReader::freeHeldPacket() {
    // Drops the packet's data but keeps the packet itself for the next read.
    if (packet_) av_packet_unref(packet_);
    packetHeld_ = 0;
    packetRemaining_ = 0;
}

// A frame already in the output format is handed out without a copy, so its data must live until
// the caller comes back. The next read or seek lets it go here.
void CAVFileReader::releaseDeliveredFrame() {
    if (frameDelivered_ && frame_) av_frame_unref(frame_);
    frameDelivered_ = 0;
}

bool CAVFileReader::inputReportsEof() const { return inputEofSeen_.load() != 0; }

bool CAVFileReader::inputReportsError() const { return inputErrorSeen_.load() != 0; }

void CAVFileReader::noteInputState(int readResult) {
    // Sampled right after a read, by the thread that read.
    if (!demuxer_ || !demuxer_->pb) {
        // Devices and some protocols have no I/O context, so the result of the read is the only
        // sign of the end.
        if (readResult == AVERROR_EOF) inputEofSeen_ = 1;
        return;
    }
    if (demuxer_->pb->eof_reached || readResult == AVERROR_EOF) inputEofSeen_ = 1;
    // The flags are only set here, not cleared; openInput and a successful seek clear them.
    if (demuxer_->pb->error < 0 && demuxer_->pb->error != AVERROR_EOF) inputErrorSeen_ = 1;
}

// Compared in the stream's own time units: with a start of 0 and a duration of 1000, a packet at
// 999 is kept and one at 1000 is past the end. Sources other than a CD are not limited.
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

// Returns 1 with a packet, 0 when the input has nothing yet, and AVERROR_EOF when it has ended for
// whatever reason; inputReportsError then tells a failure from a normal end.
int CAVFileReader::readPacket(AVFormatContext* demuxer, AVPacket* packet) {
    if (!demuxer || !packet) return -1;
    int result;
    {
        std::lock_guard<std::recursive_mutex> guard(demuxMutex_);
        result = av_read_frame(demuxer, packet);
        if (result >= 0 && pastSourceEnd(packet)) {
            // The result now says that there is no packet, so callers will not release it.
            av_packet_unref(packet);
            result = AVERROR_EOF;
        }
        // Still under the lock, because it looks into the demuxer's I/O context.
        if (result < 0) noteInputState(result);
    }
    if (result >= 0) return 1;
    if (result == AVERROR(EAGAIN)) return 0;
    if (result == AVERROR_EOF || inputReportsEof()) return AVERROR_EOF;
    // An interrupted read counts as an error, so readFrame gives -1 instead of taking it for a
    // normal end.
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
        // Set again to the decoder's delay, as openCodecs did after opening it.
        videoDrainCount_ = videoContext_->delay;
    }
    return 0;
}

// Does one step per call. A positive result is the size of the frame delivered; 0 means nothing
// came out this time and the caller should call again; -1 is an error or nothing to read; -5 means
// the selected streams are used up. Data from the previous call becomes invalid.
int CAVFileReader::readFrame(int* type, int64_t* timestamp, int64_t* duration, uint8_t** data,
                             int* size) {
    *data = nullptr;
    *size = 0;
    if (audioStreamIndex_ < 0 && videoStreamIndex_ < 0) return -1;
    if (!audioContext_ && !videoContext_) return -1;
    releaseDeliveredFrame();

    // Frames still inside the decoder from the last packet come first.
    if (pendingContext_) {
        AVCodecContext* context = pendingContext_;
        // One packet can hold several frames. The decoder stays pending until it has no more to
        // give, and then the method goes on to the next packet in the same call.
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
        // Audio is drained first; video follows once audioFinished_ is set.
        bool audio = !audioFinished_;
        AVCodecContext* context = audio ? audioContext_ : videoContext_;
        int index = audio ? audioStreamIndex_ : videoStreamIndex_;
        if (context) {
            int& sent = audio ? audioDrainSent_ : videoDrainSent_;
            if (!sent) {
                // An empty packet tells the decoder that no more input follows, so it releases the
                // frames it held back. It may be sent once; the flag guards against a second time
                // until seek clears it.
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
        // Not the end yet: the next call drains the other stream or reports -5.
        return 0;
    }

    // A packet is still held if the decoder refused it last time with EAGAIN; it is then offered
    // again before a new one is read.
    if (!packetHeld_) {
        av_packet_unref(packet_);
        int result = readPacket(demuxer_, packet_);
        if (result <= 0) {
            if (result != AVERROR_EOF && !inputReportsEof()) return inputReportsError() ? -1 : 0;
            printf("read file eof\r");
            // The end of the input is not the end of the output, since the decoders may still hold
            // frames. The calls that follow drain them.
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
    // EAGAIN means the decoder wants its frames fetched before it takes more, so the packet stays
    // held while one is received below.
    if (result != AVERROR(EAGAIN)) {
        // Sent whole (or refused: the rest of the packet is dropped).
        freeHeldPacket();
        // A packet the decoder rejects is skipped and decoding goes on with the next one.
        if (result < 0) return 0;
    }
    result = avcodec_receive_frame(context, frame_);
    // Often normal: a decoder may need several packets before the first frame comes out.
    if (result != 0) return 0;
    // Makes the next call look for further frames of this packet before reading on.
    pendingContext_ = context;
    return deliverFrame(context, index, type, timestamp, duration, data, size);
}

int CAVFileReader::deliverFrame(AVCodecContext* context, int streamIndex, int* type,
                                int64_t* timestamp, int64_t* duration, uint8_t** data,
                                int* size) {
    AVFrame* frame = frame_;
    if (context == audioContext_) {
        *type = 1;
        AVSampleFormat format = sampleFormatForBits(audioOutput_->bitsPerSample);
        // Format, channel count and rate already fit, so the frame's own memory is handed out
        // without conversion. This works because the target formats are interleaved and fit in one
        // plane.
        if (frame->format == format && frame->ch_layout.nb_channels == audioOutput_->channels &&
            frame->sample_rate == audioOutput_->sampleRate) {
            *data = frame->data[0];
            *size = av_samples_get_buffer_size(nullptr, frame->ch_layout.nb_channels,
                                               frame->nb_samples, format, 1);
            // Keeps the frame referenced past this method; releaseDeliveredFrame drops it on the
            // next read.
            frameDelivered_ = 1;
        } else {
            *size = convertAudio(frame, &pcmBuffer_, &pcmBufferSize_, format);
            *data = pcmBuffer_;
        }
        // Without a duration in the frame, audio falls back to its sample count: 1152 samples at
        // 44100 Hz last 26122 microseconds.
        AVRational base = audioStream_ ? audioStream_->time_base : context->pkt_timebase;
        *duration = frame->pkt_duration > 0 ? av_rescale_q(frame->pkt_duration, base, kMicroseconds)
                                            : (frame->sample_rate > 0
                                                   ? static_cast<int64_t>(frame->nb_samples) *
                                                         1000000 / frame->sample_rate
                                                   : 0);
    } else {
        *type = 2;
        int pictureSize = av_image_get_buffer_size(
            static_cast<AVPixelFormat>(pictureFormat_), videoOutput_->sampleRate,
            videoOutput_->channels, 1);
        // A picture that would not fit the buffer is not converted, and the size stays 0.
        if (pictureSize > 0 && pictureBuffer_ && pictureSize <= pictureBufferSize_) {
            if (frame->format == pictureFormat_ && frame->width == videoOutput_->sampleRate &&
                frame->height == videoOutput_->channels) {
                *size = av_image_copy_to_buffer(pictureBuffer_, pictureBufferSize_, frame->data,
                                                frame->linesize,
                                                static_cast<AVPixelFormat>(pictureFormat_),
                                                frame->width, frame->height, 1);
                // Negative results have meanings of their own in readFrame, so a failed copy is
                // reported as 0.
                if (*size < 0) *size = 0;
            } else {
                *size = convertVideo(frame, pictureBuffer_, pictureBufferSize_, pictureFormat_);
            }
        }
        *data = pictureBuffer_;
        AVRational base = videoStream_ ? videoStream_->time_base : context->pkt_timebase;
        *duration = frame->pkt_duration > 0 ? av_rescale_q(frame->pkt_duration, base, kMicroseconds) : 0;
    }
    *timestamp = frameTimestamp(frame, streamIndex);
    // Comes after the timestamp has been read, because releasing the frame clears its fields.
    if (!frameDelivered_) av_frame_unref(frame);
    return *size;
}

// Converts a frame to the output rate, channels and sample format and returns the bytes written.
// The resampler is made for the first frame that needs it and kept; a frame it was not built for
// takes the fallback at the end.
int CAVFileReader::convertAudio(AVFrame* frame, uint8_t** destination, int* destinationSize,
                                AVSampleFormat format) {
    int outChannels = audioOutput_->channels > 0 ? audioOutput_->channels : 2;
    int outRate = audioOutput_->sampleRate > 0 ? audioOutput_->sampleRate : frame->sample_rate;
    int bytesPerSample = av_get_bytes_per_sample(format);
    int inChannels = frame->ch_layout.nb_channels;
    // resamplerChannels_ at 0 means no attempt was made yet. It is set below even if creation
    // fails, so a failure is not repeated for each frame.
    if (!resampler_ && resamplerChannels_ == 0 && frame->sample_rate > 0 && inChannels > 0) {
        AVChannelLayout outLayout;
        AVChannelLayout inLayout;
        av_channel_layout_default(&outLayout, outChannels);
        // A decoder may know only the number of channels and not their places; the usual layout
        // for that number is then assumed.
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
        // An upper bound that includes samples still held inside the resampler; the real count
        // comes from swr_convert and can be smaller.
        int capacity = swr_get_out_samples(resampler_, frame->nb_samples);
        if (capacity < 0) return 0;
        int64_t bytes = static_cast<int64_t>(capacity) * outChannels * bytesPerSample;
        if (bytes > INT32_MAX || !ensureBuffer(destination, destinationSize, static_cast<int>(bytes)))
            return 0;
        uint8_t* out[1] = {*destination};
        // extended_data is used because planar audio with more than eight channels does not fit
        // into data.
        int converted = swr_convert(resampler_, out, capacity,
                                    const_cast<const uint8_t**>(frame->extended_data),
                                    frame->nb_samples);
        if (converted < 0) return 0;
        // Counts the samples really produced: 1000 samples, 2 channels and 2 bytes give 4000.
        return outChannels * converted * bytesPerSample;
    }

    // No usable resampler (or the source changed its layout): silence of
    // the same length.
    if (frame->sample_rate <= 0) return 0;
    // Keeps the frame's playing time at the output rate: 1024 samples from 48000 to 44100 Hz
    // become 940, which is 3760 bytes for 16-bit stereo.
    int64_t samples = static_cast<int64_t>(frame->nb_samples) * outRate / frame->sample_rate;
    int64_t bytes = samples * outChannels * bytesPerSample;
    if (bytes > INT32_MAX || !ensureBuffer(destination, destinationSize, static_cast<int>(bytes)))
        return 0;
    memset(*destination, 0, static_cast<size_t>(bytes));
    return static_cast<int>(bytes);
}

bool CAVFileReader::ensureBuffer(uint8_t** buffer, int* size, int bytes) {
    // The PCM buffer goes through its own method, which keeps pointer and size up to date
    // together.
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
    // Reuses the scaler while size and formats stay the same and replaces it when they change, so
    // a source may change its picture size midway. The old pointer must not be used after the
    // call.
    scaler_ = sws_getCachedContext(scaler_, frame->width, frame->height,
                                   static_cast<AVPixelFormat>(frame->format), width, height,
                                   outFormat, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
    if (!scaler_) return 0;
    int size = av_image_get_buffer_size(outFormat, width, height, 1);
    // Checked before scaling, since sws_scale is not told how large the destination is.
    if (size <= 0 || size > destinationSize) return 0;
    uint8_t* planes[4];
    int lines[4];
    if (av_image_fill_arrays(planes, lines, destination, outFormat, width, height, 1) < 0) return 0;
    sws_scale(scaler_, frame->data, frame->linesize, 0, frame->height, planes, lines);
    return size;
}

// Gives the frame's time in microseconds. Audio is counted in samples on the way: the frame's own
// timestamp comes first, then that of its packet, then the position predicted from the previous
// frame.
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
            // A pts of 90000 in units of 1/90000 becomes 48000 samples at 48000 Hz, which is
            // reported as 1000000 microseconds.
            value = av_rescale_q(frame->pts, base, unit);
        } else if (frame->pkt_dts != AV_NOPTS_VALUE) {
            value = av_rescale_q(frame->pkt_dts, audioStream_->time_base, unit);
        } else {
            value = nextAudioTimestamp_;
        }
        frame->pts = value;
        // No timestamp has been seen since the open or the last seek, so there is nothing to
        // predict from either.
        if (value == AV_NOPTS_VALUE) return 0;
        // The prediction for a following frame without a timestamp: 48000 plus 1024 samples gives
        // 49024.
        nextAudioTimestamp_ = value + frame->nb_samples;
        return av_rescale_q(value, unit, kMicroseconds);
    }
    if (videoStream_ && streamIndex == videoStream_->index) {
        // FFmpeg's estimate is used for video because it also covers frames whose pts is missing
        // or out of order.
        if (frame->best_effort_timestamp == AV_NOPTS_VALUE) return 0;
        return av_rescale_q(frame->best_effort_timestamp, videoStream_->time_base, kMicroseconds);
    }
    return 0;
}

// The counterpart of frameTimestamp for packets that are not decoded: the prediction moves on by
// the packet's duration, since its sample count is not known here. A packet without a duration
// leaves the prediction at its own start.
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

// Returns the packet's size, -5 at the end, 0 when nothing is available yet and -1 on an error. A
// packet of a stream that is not selected gives 1 with data still null, so the caller has to look
// at data and not at the result alone.
int CAVFileReader::readRawPacket(int* type, int64_t* timestamp, int64_t* duration,
                                 uint8_t** data, int* size, int* keyFrame) {
    *data = nullptr;
    *size = 0;
    *keyFrame = 0;
    if (audioStreamIndex_ < 0 && videoStreamIndex_ < 0) return -1;
    if (!audioContext_ && !videoContext_) return -1;
    releaseDeliveredFrame();
    // Drops what readFrame may have kept, so a change from decoded to raw reading goes on with the
    // next packet of the input.
    freeHeldPacket();
    pendingContext_ = nullptr;

    int result = readPacket(demuxer_, packet_);
    if (result <= 0) {
        if (result == AVERROR_EOF || inputReportsEof()) {
            inputEnded_ = 1;
            // No decoder has to be drained here, so the end is reported at once.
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
        // MP4 and similar containers store H.264 units with a length in front; this filter puts
        // start codes there instead, the form used by raw streams.
        if (videoStream_->codecpar->codec_id == AV_CODEC_ID_H264) {
            // Made with the first H.264 packet and kept until close.
            if (!bitstreamFilter_) {
                const AVBitStreamFilter* filter = av_bsf_get_by_name("h264_mp4toannexb");
                if (filter && av_bsf_alloc(filter, &bitstreamFilter_) == 0) {
                    avcodec_parameters_copy(bitstreamFilter_->par_in, videoStream_->codecpar);
                    bitstreamFilter_->time_base_in = videoStream_->time_base;
                    // Without a working filter the packet goes out as the container stored it.
                    if (av_bsf_init(bitstreamFilter_) < 0) av_bsf_free(&bitstreamFilter_);
                }
            }
            if (bitstreamFilter_ && av_bsf_send_packet(bitstreamFilter_, packet_) == 0) {
                // packet_ is now blank; take the filtered packet in its place.
                av_bsf_receive_packet(bitstreamFilter_, packet_);
            }
        }
    } else {
        // Releases the foreign packet at once; type and timestamp are left untouched.
        av_packet_unref(packet_);
        return 1;
    }
    *timestamp = packetTimestamp(packet_, index);
    *data = packet_->data;
    *size = packet_->size;
    return *size;
}

double CAVFileReader::getSourceDuration() {
    if (!demuxer_) return 0.0;
    return sourceDuration_;
}

int CAVFileReader::seek(double seconds) {
    // A position needs a known duration and must lie before it, so sources without one, such as
    // live streams, cannot be sought.
    if (!demuxer_ || seconds < 0.0 || seconds >= getSourceDuration()) return -1;
    // With stream -1 FFmpeg takes the target in microseconds: 2.5 seconds become 2500000.
    int64_t target = static_cast<int64_t>(seconds * 1000000.0);
    releaseDeliveredFrame();
    freeHeldPacket();
    pendingContext_ = nullptr;

    printf("debug: seek ....\r");
    int result;
    {
        std::lock_guard<std::recursive_mutex> guard(demuxMutex_);
        // Accepts a landing point up to 50 ms to either side: for 2500000 that is 2450000 to
        // 2550000. AVSEEK_FLAG_ANY allows frames that are not key frames.
        result = avformat_seek_file(demuxer_, -1, target - 50000, target, target + 50000,
                                    AVSEEK_FLAG_ANY | AVSEEK_FLAG_FRAME);
    }
    printf("debug : seek ok\r");
    // Without the flush the decoders would still give out frames from the old position. It runs
    // even if the seek failed.
    flushVideoDecoder();
    flushAudioDecoder();
    // Flushing also takes a decoder out of its draining state, so the empty packet may be sent
    // again at the next end.
    audioDrainSent_ = videoDrainSent_ = 0;
    if (result < 0) return -1;
    // The prediction belongs to the old position and must not be carried over to the new one.
    nextAudioTimestamp_ = AV_NOPTS_VALUE;
    inputEofSeen_ = 0;
    inputErrorSeen_ = 0;
    inputEnded_ = 0;
    endReported_ = 0;
    // A seek after the end brings the selected streams back; those that are not selected stay
    // finished.
    audioFinished_ = audioStreamIndex_ >= 0 ? 0 : 1;
    videoFinished_ = videoStreamIndex_ >= 0 ? 0 : 1;
    return 0;
}
