// FFmpeg-backed media reader: opens one source at a time (file, network
// stream, audio CD), probes it, picks the PCM format it will deliver, fills
// the track metadata and decodes audio (and, on request, video).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "reader/SmbInput.h"

class CMetadata;

// One format description. For video, sampleRate holds the width, channels
// the height and frameRate the frame rate.
struct FormatRecord {
    int sampleRate = 0;
    int channels = 0;
    int bitsPerSample = 0;
    float frameRate = 0.0f;
    int codecId = 0;  // FFmpeg codec id, or the service's picture format code
    char name[32] = {0};
    AVCodecContext* codecContext = nullptr;
};

// Protocols an address may use: local files, web streams, the streaming
// protocols of network radio. Everything else ("concat:", "pipe:", "data:",
// "subfile:", ...) is refused at open.
extern const char* const kReaderProtocolWhitelist;

// Registers FFmpeg's devices and network layer once per process.
void registerFFmpeg();
// FFmpeg's input format of that short name; null (with a message) when unknown.
const AVInputFormat* findInputFormat(const char* name);
// The service's picture format codes 0..5 to FFmpeg pixel formats; -1 otherwise.
int pixelFormatOf(int code);
// Fills picture planes over buffer for that format; true when FFmpeg reports a
// positive size.
bool fillPicture(uint8_t* buffer, int width, int height, int code, AVFrame* picture);
// The output rate the reader uses for a source rate and the render's range.
int chooseBestSampleRate(int rate, int maxRate, int minRate);
// Tag text to UTF-8. Valid UTF-8 is copied; anything else is converted from
// the character set named by LOCAL_LANG ("zh_CN.GBK" -> "GBK"), else
// ISO8859-1. Empty when no converter exists; the converted prefix when the
// conversion stops on an error.
std::optional<std::string> toUtf8(const char* text);
// True when text is well-formed UTF-8 (no overlongs, surrogates or > U+10FFFF).
bool isValidUtf8(const char* text, size_t length);

class CAVFileReader {
public:
    CAVFileReader();
    virtual ~CAVFileReader();
    CAVFileReader(const CAVFileReader&) = delete;
    CAVFileReader& operator=(const CAVFileReader&) = delete;

    virtual int setupStream(AVCodecContext* context);
    virtual int openCodecs();
    virtual int64_t frameTimestamp(AVFrame* frame, int streamIndex);
    virtual int64_t packetTimestamp(AVPacket* packet, int streamIndex);
    virtual int convertAudio(AVFrame* frame, uint8_t** destination, int* destinationSize,
                             AVSampleFormat format);
    virtual int convertVideo(AVFrame* frame, uint8_t* destination, int destinationSize,
                             int pictureFormat);
    virtual int readMetadata();
    virtual int flushVideoDecoder();
    virtual int flushAudioDecoder();
    // Packet source: >0 packet delivered, 0 none now, AVERROR_EOF at the end,
    // -1 aborted or input error.
    virtual int readPacket(AVFormatContext* demuxer, AVPacket* packet);
    virtual int openInput(const char* address, int audioCd);
    virtual int init();
    virtual void uninit();
    virtual int open(const char* address);
    virtual int openFile(const char* address, double seconds);
    virtual int openAudioCdInput(const char* address);
    virtual int openAudioCD(const char* address, double seconds);
    virtual int close();
    virtual double getSourceDuration();
    virtual int seek(double seconds);
    // type 1 audio, 2 video; timestamp and duration in microseconds. Returns
    // bytes delivered, 0 nothing this time, -5 end of source, -1 error. The
    // data stays valid until the next call on this reader.
    virtual int readFrame(int* type, int64_t* timestamp, int64_t* duration, uint8_t** data,
                          int* size);
    // Undecoded packet; 1 for a packet of an unselected stream.
    virtual int readRawPacket(int* type, int64_t* timestamp, int64_t* duration, uint8_t** data,
                              int* size, int* keyFrame);
    virtual CMetadata* getMetadata();

    void setSupportSampleRate(int maxRate, int minRate);
    void selectStreams(int mask);
    void setOutputFormat(int rate, int channels, int bits);

    FormatRecord* getAudioOutputFormat();
    FormatRecord* getVideoOutputFormat();
    FormatRecord* getAudioCodecFormat();
    int isDsd() const { return isDsd_; }
    int getEndReported() const { return endReported_; }
    bool hasAudio() const { return audioStream_ != nullptr; }
    bool hasVideo() const { return videoStream_ != nullptr; }
    int getRotation() const { return rotation_; }
    const char* getPath() const { return path_.c_str(); }
    AVFormatContext* getFormatContext() { return demuxer_; }
    int getAudioStreamIndex() const { return audioStreamIndex_; }
    int getVideoStreamIndex() const { return videoStreamIndex_; }
    int isInitialized() const { return initialized_; }
    // Bytes of the attached picture found at the last open (0 without one).
    int getCoverSize() const { return coverSize_; }

    // Ends the source at this position (seconds from the start of the
    // file; 0 or below: no end): the frame or raw DSD packet that crosses it
    // is cut at its sample and the next read reports the end (-5). Called
    // after a successful open, on the thread that reads; cleared by the
    // next open.
    void setRangeEnd(double seconds);
    // The sample at `seconds` for a rate: the time rounded to whole
    // microseconds, then to the nearest sample (halves up).
    static int64_t sampleAt(double seconds, int rate);

    // Ends any FFmpeg call of this reader that is blocked on its input (an
    // open or a read of a stalled network source); the open or read fails.
    // Cleared by the next open.
    void interrupt() { interrupted_ = 1; }
    // A flag of the caller's that interrupts like interrupt() while it is
    // set, and that no open clears (null for none).
    void setCancelFlag(const std::atomic<bool>* flag) { cancelFlag_ = flag; }

    // Bounds on each open (connecting, probing the format and the streams,
    // reading the tags): the input bytes it may read and the time it may
    // take. A source past either bound fails the open with -1. Values of 0
    // or below restore the defaults. Called before the open, same thread.
    static constexpr int64_t kOpenByteLimit = int64_t{32} << 20;
    static constexpr int kOpenTimeLimitMs = 20000;
    void setOpenLimits(int64_t bytes, int milliseconds);

protected:
    static int interruptCallback(void* opaque);
    // True (and remembered until the open ends) once the open in progress
    // has read more than its byte bound or run past its deadline.
    bool openBoundReached();
    void freeHeldPacket();
    // Gives up a spent packet of the decoding side (the held packet once
    // decoded or handed out). Here it is freed; the read-ahead reader hands
    // it back to the thread that read it. Decoding thread.
    virtual void releasePacket(AVPacket* packet) { av_packet_unref(packet); }
    bool ensurePcmCapacity(int bytes);
    void releaseDeliveredFrame();
    // What the last read of the input left behind (sampled by the reading
    // thread right after each read, so the decoding side need not touch the
    // demuxer's I/O context).
    virtual bool inputReportsEof() const;
    bool inputReportsError() const;
    void noteInputState(int readResult);
    // Reads the next packet of the input under the demuxer lock (a packet
    // past the end of an audio-CD source reads as the end) and notes the
    // input's state after a failed read. Returns av_read_frame's result.
    // Called by whichever thread reads the input.
    virtual int demuxPacket(AVFormatContext* demuxer, AVPacket* packet);
    // The demuxer has nothing at the moment but has not ended (EAGAIN): both
    // readers try again later.
    static bool inputHasNothingYet(int readResult) { return readResult == AVERROR(EAGAIN); }
    // True for a packet beyond the end of an audio-CD source.
    bool pastSourceEnd(const AVPacket* packet) const;
    bool ensureBuffer(uint8_t** buffer, int* size, int bytes);

    // Play range (AVFileReaderRange.cpp). Keep: deliver (possibly cut);
    // Drop: wholly before the start; End: at or past the end.
    enum class RangeCut { Keep, Drop, End };
    int sourceRate() const;
    void clearRange();
    int64_t packetSample(const AVPacket* packet) const;
    // Demuxer lock held: moves the input at or before the target sample and
    // holds the first audio packet from there in seekPacket_.
    int seekToSample(int64_t target);
    int readLandingPacket();
    // The packet held by a seek, else the packet source's next one.
    int nextPacket(AVPacket* packet);
    RangeCut cutToRange(int64_t* first, int64_t length, int64_t* dropFront, int64_t* keep);
    RangeCut cutFrameToRange(AVFrame* frame, int64_t* first);
    RangeCut cutRawToRange(int64_t* first, uint8_t** data, int* size);
    // readFrame's and readRawPacket's single steps; kFrameDropped for a
    // frame or packet wholly before the start of the range.
    static constexpr int kFrameDropped = -1000;
    int readOneFrame(int* type, int64_t* timestamp, int64_t* duration, uint8_t** data, int* size);
    int readOneRawPacket(int* type, int64_t* timestamp, int64_t* duration, uint8_t** data,
                         int* size, int* keyFrame);
    int deliverFrame(AVCodecContext* context, int streamIndex, int* type, int64_t* timestamp,
                     int64_t* duration, uint8_t** data, int* size);

    FormatRecord* audioOutput_ = nullptr;
    FormatRecord* audioCodec_ = nullptr;
    FormatRecord* videoOutput_ = nullptr;
    FormatRecord* videoCodec_ = nullptr;

    int audioStreamIndex_ = -1;
    int videoStreamIndex_ = -1;
    int endReported_ = 0;
    int inputEnded_ = 0;
    std::string path_;
    int initialized_ = 0;
    int rotation_ = 0;
    int maxSampleRate_ = 192000;
    int minSampleRate_ = 32000;

    AVFormatContext* demuxer_ = nullptr;
    AVStream* audioStream_ = nullptr;
    const AVCodec* audioDecoder_ = nullptr;
    AVCodecContext* audioContext_ = nullptr;
    AVCodecContext* videoContext_ = nullptr;
    AVStream* videoStream_ = nullptr;
    const AVCodec* videoDecoder_ = nullptr;

    AVPacket* packet_ = nullptr;  // the held packet
    int packetHeld_ = 0;          // packet_ holds data not yet sent to a decoder
    int packetRemaining_ = 0;
    AVCodecContext* pendingContext_ = nullptr;  // decoder that may hold more frames

    AVFrame* frame_ = nullptr;
    int frameDelivered_ = 0;  // frame_ still backs the data handed out last

    int audioFinished_ = 1;
    int videoFinished_ = 1;
    int audioDrainSent_ = 0;
    int videoDrainSent_ = 0;
    int64_t nextAudioTimestamp_ = AV_NOPTS_VALUE;

    uint8_t* pcmBuffer_ = nullptr;
    int pcmBufferSize_ = 0;
    uint8_t* pictureBuffer_ = nullptr;
    int pictureBufferSize_ = 0;

    SwrContext* resampler_ = nullptr;
    SwsContext* scaler_ = nullptr;
    int pictureFormat_ = AV_PIX_FMT_RGB24;
    int streamMask_ = 3;
    AVBSFContext* bitstreamFilter_ = nullptr;
    int videoDrainCount_ = 0;
    int audioDrainCount_ = 0;
    CMetadata* metadata_ = nullptr;
    int resamplerChannels_ = 0;
    int isDsd_ = 0;
    int coverSize_ = 0;
    int audioCdSource_ = 0;

    // Samples before rangeStartSample_ are dropped (set by a seek), the
    // source ends at rangeEndSample_; -1 when unset. Reading thread only.
    int64_t rangeStartSample_ = -1;
    int64_t rangeEndSample_ = -1;
    int rangeEnded_ = 0;
    AVPacket* seekPacket_ = nullptr;  // first packet where a seek landed
    int seekPacketHeld_ = 0;
    std::vector<uint8_t> rangeBuffer_;  // a planar DSD packet cut at the range

    int resamplerFormat_ = -1;
    int resamplerRate_ = 0;
    double sourceDuration_ = 0.0;

    std::atomic<int> interrupted_{0};
    std::atomic<const std::atomic<bool>*> cancelFlag_{nullptr};
    std::unique_ptr<SmbInput> smbInput_;  // the demuxer's input for smb:// addresses
    // The open in progress and its bounds; used by the opening thread only
    // (the read-ahead thread starts after the open has cleared the context).
    AVFormatContext* openingContext_ = nullptr;
    int openLimitHit_ = 0;
    int64_t openDeadlineNs_ = 0;
    int64_t openByteLimit_ = kOpenByteLimit;
    int openTimeLimitMs_ = kOpenTimeLimitMs;
    std::atomic<int> inputEofSeen_{0};
    std::atomic<int> inputErrorSeen_{0};
    // Held while the demuxer is read, probed or moved; the read-ahead thread
    // of the subclass reads under it too.
    std::recursive_mutex demuxMutex_;
};
