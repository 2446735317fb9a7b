// An MTcpSocketObserver that records every call for tests.
#pragma once

#include "TcpClient.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace nettest {

// The callbacks write under one mutex and wake the waiting test; the accessors return copies, so a
// test can look at results while the client's thread is still delivering. The event list holds
// just connects, closes and errors. Data and send-ready calls are kept apart from it, so a test
// can compare the list exactly however the stream was split.
class TcpRecorder : public MTcpSocketObserver {
public:
    void OnConnected(int code) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back("connected:" + std::to_string(code));
        cond_.notify_all();
    }
    void OnDataReceived(const char* data, int length) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        data_.append(data, static_cast<size_t>(length));
        ++pieces_;
        if (length > maxPiece_)
            maxPiece_ = length;
        // Reads one byte past the reported length, so the sender must own that byte and have set
        // it to zero. One piece without the terminator leaves the flag set for good.
        if (data[length] != '\0')
            unterminated_ = true;
        cond_.notify_all();
    }
    void OnClosed() override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back("closed");
        cond_.notify_all();
    }
    int OnSendReady(int, int) override
    {
        // The feed is copied under the lock but runs outside it. It may therefore be slow or use
        // this recorder's own accessors, which would deadlock on the non-recursive mutex if it
        // were still held.
        std::function<int()> feed;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++sendReady_;
            feed = feed_;
        }
        return feed ? feed() : 0;
    }
    void OnSocketError(int code) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back("error:" + std::to_string(code));
        cond_.notify_all();
    }

    // Called from OnSendReady; returns what OnSendReady returns.
    void SetFeed(std::function<int()> feed)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        feed_ = std::move(feed);
    }

    // Searches the whole history, so an event that came before the call is found at once. Nothing
    // is consumed: a second wait for the same text succeeds immediately. Returns false on
    // time-out.
    bool WaitEvent(const std::string& event, int timeoutMs = 20000)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return cond_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
            for (auto& e : events_)
                if (e == event)
                    return true;
            return false;
        });
    }
    bool WaitAnyEvent(int timeoutMs = 20000)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return cond_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return !events_.empty(); });
    }
    // Counts bytes since construction, not since the call, and may return with more than asked
    // for.
    bool WaitData(size_t bytes, int timeoutMs = 20000)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return cond_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return data_.size() >= bytes; });
    }
    std::vector<std::string> events()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }
    std::string data()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return data_;
    }
    int pieces()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return pieces_;
    }
    int maxPiece()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return maxPiece_;
    }
    bool unterminated()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return unterminated_;
    }
    int sendReady()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return sendReady_;
    }

private:
    std::mutex mutex_;
    std::condition_variable cond_;
    std::vector<std::string> events_;
    std::string data_;
    int pieces_ = 0;
    int maxPiece_ = 0;
    bool unterminated_ = false;
    int sendReady_ = 0;
    std::function<int()> feed_;
};

} // namespace nettest
