// One thread that runs the blocking libsmbclient calls of an SMB input, so
// that the caller can give up on a stalled server: the caller waits for
// each call in short slices, watching FFmpeg's interrupt callback and a
// deadline, while the call itself goes on until libsmbclient's own time-out.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

extern "C" {
#include <libavformat/avio.h>
}

class SmbWorker {
public:
    SmbWorker();
    // Runs the jobs still queued (the last one releases the session), waits
    // up to a short bound for them, and leaves the thread to finish on its
    // own when a call is still blocked.
    ~SmbWorker();
    SmbWorker(const SmbWorker&) = delete;
    SmbWorker& operator=(const SmbWorker&) = delete;

    // Runs job on the worker and returns its result; AVERROR_EXIT when the
    // interrupt callback fires first, AVERROR(ETIMEDOUT) when timeoutMs
    // passes. Called from one thread at a time (the reader's).
    int run(std::function<int()> job, const AVIOInterruptCB& interrupt, int64_t timeoutMs);
    // Queues job without waiting for it.
    void post(std::function<int()> job);
    // The destructor shall not wait: a call was given up and may still be
    // blocked on the server.
    void abandon() { abandoned_ = true; }

private:
    struct Call {
        std::function<int()> job;
        bool done = false;
        int result = 0;
    };
    struct Shared {
        std::mutex mutex; // every field
        std::condition_variable wake;
        std::condition_variable finished;
        std::deque<std::shared_ptr<Call>> queue;
        bool quit = false;
        bool exited = false;
    };
    static void loop(std::shared_ptr<Shared> shared);

    std::shared_ptr<Shared> shared_;
    std::thread thread_;
    bool abandoned_ = false;
};
