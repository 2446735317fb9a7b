// FFmpeg set-up shared by every reader: the protocols an address may use,
// one-time registration, the input devices (loaded on first use) and the
// picture-format table of the video path.
#include "reader/AVFileReader.h"

#include <dlfcn.h>

#include <cstdio>
#include <mutex>

extern "C" {
#include <libavdevice/version.h>
#include <libavutil/imgutils.h>
#include <libavutil/macros.h>
}

// Files, web streams (with the TLS, proxy and segment-decryption layers they
// stack on), FTP, RTMP, MMS and RTSP/RTP transports. The audio-CD device
// reads the drive itself and needs no protocol.
const char* const kReaderProtocolWhitelist =
    "file,http,https,tcp,tls,httpproxy,crypto,hls,ftp,"
    "rtmp,rtmps,rtmpt,rtmpts,mmsh,mmst,rtp,srtp,udp";

namespace {

// The input devices (the audio-CD reader among them) live in libavdevice,
// which pulls in libavfilter and its whole dependency tree: tens of
// megabytes mapped into a service that mostly plays files. It is loaded and
// registered the first time a device format is asked for.
bool loadInputDevices() {
    static std::once_flag once;
    static bool loaded = false;
    std::call_once(once, [] {
        const char* names[] = {"libavdevice.so." AV_STRINGIFY(LIBAVDEVICE_VERSION_MAJOR), "libavdevice.so"};
        for (const char* name : names) {
            void* library = dlopen(name, RTLD_NOW | RTLD_GLOBAL);
            if (!library) continue;
            using RegisterAll = void (*)();
            auto registerAll = reinterpret_cast<RegisterAll>(dlsym(library, "avdevice_register_all"));
            if (registerAll) {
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

const AVInputFormat* findInputFormat(const char* name) {
    const AVInputFormat* format = av_find_input_format(name);
    if (!format && loadInputDevices()) format = av_find_input_format(name);
    if (!format) printf("Unknown input format: %s\n", name);
    return format;
}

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

bool fillPicture(uint8_t* buffer, int width, int height, int code, AVFrame* picture) {
    int format = pixelFormatOf(code);
    if (format < 0 || !picture) return false;
    int size = av_image_fill_arrays(picture->data, picture->linesize, buffer,
                                    static_cast<AVPixelFormat>(format), width, height, 1);
    return size > 0;
}
