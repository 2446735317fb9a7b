// The reader's input for files on SMB shares ("smb://[[domain;]user[:password]@]
// host[:port]/share/path"), over libsmbclient: an FFmpeg I/O context that
// opens, reads and seeks the file, set on the demuxer in place of a protocol,
// so probing, the read-ahead thread and the engine see an ordinary input.
//
// Every libsmbclient call runs on the input's own worker thread; the reading
// thread waits for it in short slices, so the demuxer's interrupt callback
// (the engine's stop) and the reader's read time-out end a call on a stalled
// or vanished server quickly. After such an end the input fails every
// further call. Credentials go to libsmbclient only; nothing here logs an
// address with them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

// "smb://" in any letter case.
bool IsSmbAddress(const char* address);

// An smb:// address taken apart: the address without credentials and port,
// the port (0 when none is given) and the percent-decoded credentials.
struct SmbAddress {
    std::string url;
    int port = 0;
    std::string workgroup;
    std::string user;
    std::string password;
};
// False when the address is no smb:// address with a host.
bool ParseSmbAddress(const std::string& address, SmbAddress& out);

struct SmbSession;
class SmbWorker;

class SmbInput {
public:
    ~SmbInput();
    SmbInput(const SmbInput&) = delete;
    SmbInput& operator=(const SmbInput&) = delete;

    // Opens the file. timeoutUs bounds every call (the reader's read
    // time-out); interrupt is the demuxer's callback. 0 with out set, or a
    // negative FFmpeg error code (AVERROR_EXIT when interrupted).
    [[nodiscard]] static int open(const char* address, const AVIOInterruptCB& interrupt,
                                  int64_t timeoutUs, std::unique_ptr<SmbInput>& out);

    // The I/O context to set as the demuxer's pb; owned by this object,
    // which must outlive the demuxer.
    AVIOContext* io() const { return io_; }
    int64_t size() const { return size_; }

private:
    SmbInput();
    static int readPacket(void* opaque, uint8_t* buf, int size);
    static int64_t seek(void* opaque, int64_t offset, int whence);
    int call(std::function<int()> job);

    std::shared_ptr<SmbSession> session_;
    std::unique_ptr<SmbWorker> worker_;
    AVIOInterruptCB interrupt_{};
    int64_t timeoutMs_ = 0;
    int64_t size_ = -1;
    bool broken_ = false; // a call was given up: the session's state is unknown
    AVIOContext* io_ = nullptr;
};

// The reader's hook: for an smb:// address, makes input and sets it as the
// demuxer's I/O, taking the time-out from the "rw_timeout" option (in
// microseconds). 0 for other addresses (input stays empty) and on success;
// a negative FFmpeg error code when the file cannot be opened.
[[nodiscard]] int AttachSmbInput(AVFormatContext* demuxer, const char* address,
                                 const AVDictionary* options, std::unique_ptr<SmbInput>& input);
