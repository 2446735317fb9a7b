// An IHttpWebClientObserver that records every call for tests.
#pragma once

#include "net/HttpClient.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace nettest {

// Turns client callbacks into data a test can inspect from another thread. The callbacks append
// events, body text and piece lengths under mutex_, and the accessors return copies taken under
// the same lock. An ending, either completion or error, raises ended_ and wakes WaitEnd(), after
// which a test can read the outcome, status and headers.
class HttpRecorder : public IHttpWebClientObserver {
public:
    // How OnHttpData answers: go on until the peer closes, or stop once
    // the body reaches Content-Length (redirections end at once).
    enum class Policy { UntilClose, ContentLength };

    explicit HttpRecorder(Policy policy = Policy::UntilClose) : policy_(policy) {}
    // Not owned. While it is null, status is recorded as 0, headers stay empty and the
    // ContentLength policy stops at the first piece.
    CHttpClient* client = nullptr;

    void OnHttpConnected() override { Note("connected"); }
    void OnHttpHeaders() override { Note("headers"); }
    int OnHttpData(const char* data, int offset, int length) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        body_.append(data + offset);
        pieces_.push_back(length);
        if (policy_ == Policy::UntilClose)
            return length;
        int status = client ? client->GetStatusCode() : 0;
        if (status >= 300 && status <= 399)
            return 0;
        // atol gives 0 for text without a number, so such a length stops the transfer at the first
        // piece.
        long expected = client ? std::atol(client->GetResponseHeaders().Get("Content-Length").c_str()) : 0;
        // With an expected length of 10, a stored body of 6 asks for more and a body of 10 returns
        // 0.
        return static_cast<long>(body_.size()) < expected ? length : 0;
    }
    void OnHttpComplete() override
    {
        {
            // The lock covers just this block, since Note() takes the same non-recursive mutex.
            // Status and headers are stored before Note() raises ended_, so a thread released by
            // WaitEnd() already sees them.
            std::lock_guard<std::mutex> lock(mutex_);
            status_ = client ? client->GetStatusCode() : 0;
            if (client)
                headers_ = client->GetResponseHeaders();
        }
        Note("complete");
    }
    void OnHttpError(int code) override { Note("error:" + std::to_string(code)); }

    // ended_ is never reset, so once an ending is recorded later calls return true at once, even
    // if the recorder is reused.
    bool WaitEnd(int timeoutMs = 20000)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return cond_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return ended_ > 0; });
    }
    std::vector<std::string> events()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }
    // The final event: "complete" or "error:<code>".
    std::string outcome()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Searches from the newest event back, skipping events that are not endings. The result is
        // empty while nothing has ended.
        for (auto it = events_.rbegin(); it != events_.rend(); ++it)
            if (*it == "complete" || it->rfind("error:", 0) == 0)
                return *it;
        return "";
    }
    int endings()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return ended_;
    }
    std::string body()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return body_;
    }
    std::vector<int> pieces()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return pieces_;
    }
    int status()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return status_;
    }
    HeaderMap headers()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return headers_;
    }

private:
    // Callers must not hold mutex_. The event and the ending count change together, so a reader
    // never sees one without the other.
    void Note(const std::string& e)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(e);
        if (e == "complete" || e.rfind("error:", 0) == 0)
            ++ended_;
        cond_.notify_all();
    }

    Policy policy_;
    std::mutex mutex_;
    std::condition_variable cond_;
    std::vector<std::string> events_;
    std::string body_;
    std::vector<int> pieces_;
    int ended_ = 0;
    int status_ = 0;
    HeaderMap headers_;
};

} // namespace nettest
