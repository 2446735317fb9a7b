// Tags, format and length of music files through FFmpeg.
#include "tagloom.h"
#include "text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <strings.h>
#include <sys/stat.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

namespace {

// Extensions of the music files the player plays, with the FFmpeg demuxer
// that reads them (tried first, which spares probing every format).
struct AudioExtension {
    const char* ext;
    const char* demuxer;
};
const AudioExtension kAudioExtensions[] = {
    {"wav", "wav"},   {"flac", "flac"}, {"mp3", "mp3"},  {"m4a", "mov"},  {"aac", "aac"},
    {"ape", "ape"},   {"wv", "wv"},     {"ogg", "ogg"},  {"oga", "ogg"},  {"opus", "ogg"},
    {"dsf", "dsf"},   {"dff", "iff"},   {"aif", "aiff"}, {"aiff", "aiff"}, {"alac", "mov"},
    {"wma", "asf"},   {"mka", "matroska"}, {"mp2", "mp3"}, {"ac3", "ac3"}, {"dts", "dts"}};

const AudioExtension* findExtension(const char* ext)
{
    if (!ext) return nullptr;
    for (const AudioExtension& known : kAudioExtensions)
        if (strcasecmp(ext, known.ext) == 0) return &known;
    return nullptr;
}

const char* extensionOf(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    const char* name = slash ? slash + 1 : path;
    const char* dot = std::strrchr(name, '.');
    return dot ? dot + 1 : nullptr;
}

bool isRegularFile(const char* path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// Owns an opened input.
class InputContext {
public:
    InputContext() = default;
    ~InputContext() { avformat_close_input(&ctx_); }
    InputContext(const InputContext&) = delete;
    InputContext& operator=(const InputContext&) = delete;
    int open(const char* path, const AVInputFormat* format)
    {
        return avformat_open_input(&ctx_, path, format, nullptr);
    }
    AVFormatContext* get() const { return ctx_; }
    void close() { avformat_close_input(&ctx_); }

private:
    AVFormatContext* ctx_ = nullptr;
};

// The value of a tag in the container, else in the audio stream.
const char* findTag(const AVFormatContext* ctx, const AVStream* stream, const char* key)
{
    const AVDictionaryEntry* e = av_dict_get(ctx->metadata, key, nullptr, 0);
    if ((!e || !*e->value) && stream) e = av_dict_get(stream->metadata, key, nullptr, 0);
    return e && *e->value ? e->value : nullptr;
}

char* dupText(const char* raw, const std::string& charset)
{
    if (!raw) return nullptr;
    std::string text = tagloom::toUtf8(raw, charset);
    return strdup(text.c_str());
}

bool isDsd(AVCodecID id)
{
    return id == AV_CODEC_ID_DSD_LSBF || id == AV_CODEC_ID_DSD_MSBF ||
           id == AV_CODEC_ID_DSD_LSBF_PLANAR || id == AV_CODEC_ID_DSD_MSBF_PLANAR;
}

bool lsbFirst(AVCodecID id)
{
    return id == AV_CODEC_ID_DSD_LSBF || id == AV_CODEC_ID_DSD_LSBF_PLANAR;
}

int channelsOf(const AVCodecParameters* par)
{
#if LIBAVUTIL_VERSION_INT >= AV_VERSION_INT(57, 28, 100)
    return par->ch_layout.nb_channels;
#else
    return par->channels;
#endif
}

// Opens path with that demuxer (null: probe) and finds its audio stream:
// the stream's index, or -1 (the context is then closed).
int openAudio(InputContext* input, const char* path, const AVInputFormat* format)
{
    if (input->open(path, format) < 0) return -1;
    AVFormatContext* ctx = input->get();
    int index = av_find_best_stream(ctx, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    // Most containers state format and length in their header. Reading
    // packets (stream info) costs far more: it probes the audio of a PCM WAV
    // against every format. Do it only when the header leaves a gap.
    const bool headerKnows = index >= 0 && ctx->streams[index]->codecpar->sample_rate > 0 &&
                             channelsOf(ctx->streams[index]->codecpar) > 0 &&
                             (ctx->streams[index]->duration != AV_NOPTS_VALUE ||
                              ctx->duration != AV_NOPTS_VALUE);
    if (!headerKnows) {
        index = avformat_find_stream_info(ctx, nullptr) < 0
                    ? -1
                    : av_find_best_stream(ctx, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    }
    if (index < 0) input->close();
    return index;
}

}  // namespace

extern "C" {

int ffmpeg_initialzie(void)
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_ERROR); });
    return 0;
}

int is_audio(const char* path)
{
    if (!path) return 0;
    return findExtension(extensionOf(path)) && isRegularFile(path) ? 1 : 0;
}

int readtags(const char* path, tagloom_tags* tags, void* scratch, const char* local_lang,
             const char* ext)
{
    if (!path || !tags) return -1;
    std::memset(tags, 0, sizeof *tags);
    if (scratch) std::memset(scratch, 0, TAGLOOM_SCRATCH_SIZE);
    if (!isRegularFile(path)) return -1;

    // The demuxer the extension names, then (a mislabelled file) any.
    const AudioExtension* known = findExtension(extensionOf(path));
    const AVInputFormat* hint = known ? av_find_input_format(known->demuxer) : nullptr;
    InputContext input;
    int index = openAudio(&input, path, hint);
    // A failed open leaves the context empty, so it can be tried again.
    if (index < 0 && hint) index = openAudio(&input, path, nullptr);
    AVFormatContext* ctx = input.get();
    if (index < 0) return -1;
    const AVStream* stream = ctx->streams[index];
    const AVCodecParameters* par = stream->codecpar;

    std::string charset = tagloom::charsetOf(local_lang);
    tags->title = dupText(findTag(ctx, stream, "title"), charset);
    tags->album = dupText(findTag(ctx, stream, "album"), charset);
    tags->artist = dupText(findTag(ctx, stream, "artist"), charset);

    const char* slash = std::strrchr(path, '/');
    std::string name = slash ? slash + 1 : path;
    if (ext && *ext && name.size() > std::strlen(ext) + 1) name.resize(name.size() - std::strlen(ext) - 1);
    tags->fallback_title = dupText(name.c_str(), charset);

    if (isDsd(par->codec_id)) {
        // FFmpeg gives the byte rate of a DSD channel; DSD64 is 64 x 44100 bits.
        unsigned multiple = static_cast<unsigned>((int64_t)par->sample_rate * 8 / 44100);
        tags->sample_rate = multiple + (lsbFirst(par->codec_id) ? 2 : 0);
        tags->bits_per_sample = 1;
    } else {
        tags->sample_rate = par->sample_rate > 0 ? static_cast<unsigned>(par->sample_rate) : 0;
        int bits = par->bits_per_raw_sample > 0 ? par->bits_per_raw_sample : par->bits_per_coded_sample;
        tags->bits_per_sample = bits > 0 ? static_cast<unsigned>(bits) : 0;
    }
    int channels = channelsOf(par);
    tags->channels = channels > 0 ? static_cast<unsigned>(channels) : 0;
    int64_t us = AV_NOPTS_VALUE;
    if (stream->duration != AV_NOPTS_VALUE)
        us = av_rescale_q(stream->duration, stream->time_base, AVRational{1, AV_TIME_BASE});
    else
        us = ctx->duration;
    tags->duration = us > 0 ? static_cast<unsigned>((us + AV_TIME_BASE / 2) / AV_TIME_BASE) : 0;
    return 0;
}

void freetags(tagloom_tags* tags)
{
    if (!tags) return;
    std::free(tags->fallback_title);
    std::free(tags->title);
    std::free(tags->album);
    std::free(tags->artist);
    tags->fallback_title = tags->title = tags->album = tags->artist = nullptr;
}

int is_cuelist(const char* path)
{
    if (!path) return 0;
    const char* ext = extensionOf(path);
    return ext && strcasecmp(ext, "cue") == 0 && isRegularFile(path) ? 1 : 0;
}

}  // extern "C"
