#include "reader/SmbWorker.h"

#include <cerrno>
#include <chrono>

extern "C" {
#include <libavutil/error.h>
}

namespace {

// How often a waiting caller looks at the interrupt callback.
constexpr auto kSlice = std::chrono::milliseconds(20);
// How long the destructor waits for the session to be released.
constexpr auto kReleaseWait = std::chrono::seconds(2);

bool Interrupted(const AVIOInterruptCB& cb)
{
    return cb.callback != nullptr && cb.callback(cb.opaque) != 0;
}

} // namespace

SmbWorker::SmbWorker() : shared_(std::make_shared<Shared>())
{
    thread_ = std::thread(&SmbWorker::loop, shared_);
}

SmbWorker::~SmbWorker()
{
    std::unique_lock<std::mutex> lock(shared_->mutex);
    shared_->quit = true;
    shared_->wake.notify_all();
    auto wait = abandoned_ ? std::chrono::seconds(0) : kReleaseWait;
    bool exited = shared_->finished.wait_for(lock, wait, [this] { return shared_->exited; });
    lock.unlock();
    if (exited)
        thread_.join();
    else
        thread_.detach(); // blocked in libsmbclient; it ends at the library's time-out
}

void SmbWorker::loop(std::shared_ptr<Shared> shared)
{
    std::unique_lock<std::mutex> lock(shared->mutex);
    for (;;) {
        shared->wake.wait(lock, [&] { return shared->quit || !shared->queue.empty(); });
        if (shared->queue.empty())
            break; // quit with nothing left to run
        std::shared_ptr<Call> call = shared->queue.front();
        shared->queue.pop_front();
        lock.unlock();
        int result = call->job();
        call->job = nullptr; // drops what the job holds, here on the worker
        lock.lock();
        call->result = result;
        call->done = true;
        shared->finished.notify_all();
    }
    shared->exited = true;
    shared->finished.notify_all();
}

void SmbWorker::post(std::function<int()> job)
{
    auto call = std::make_shared<Call>();
    call->job = std::move(job);
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->queue.push_back(call);
    shared_->wake.notify_all();
}

int SmbWorker::run(std::function<int()> job, const AVIOInterruptCB& interrupt, int64_t timeoutMs)
{
    auto call = std::make_shared<Call>();
    call->job = std::move(job);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock<std::mutex> lock(shared_->mutex);
    shared_->queue.push_back(call);
    shared_->wake.notify_all();
    while (!call->done) {
        if (Interrupted(interrupt))
            return AVERROR_EXIT;
        if (std::chrono::steady_clock::now() >= deadline)
            return AVERROR(ETIMEDOUT);
        shared_->finished.wait_for(lock, kSlice);
    }
    return call->result;
}
