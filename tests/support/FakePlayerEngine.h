// A playback engine that records every call and plays nothing. It follows
// the real engine's state rules; what an accepted open leads to is either
// driven by the test (completeOpen, bufferReady, ...) or chosen per address
// by an outcome function and then run on the fake's own read thread, the
// way the real engine reports from its file-read thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/PlayerEngine.h"
#include "media/Metadata.h"

class FakePlayerEngine : public IPlayerEngine {
public:
    enum class Outcome {
        Manual,    // nothing happens until the test says so
        Fail,      // open fails: state -1, event -1
        Open,      // opens: events 256 and 257 (the controller then calls Play)
        PlayToEnd, // opens, plays and ends: 256, 257, then 258
    };
    using OutcomeFn = std::function<Outcome(const std::string& url)>;

    struct OpenCall {
        std::string url;
        int startMs;
        int endMs;
    };

    FakePlayerEngine();
    ~FakePlayerEngine() override;

    // Set-up (before or while the controller runs).
    void setInitResult(int result) { initResult_ = result; }
    void setAcceptOpen(bool accept) { acceptOpen_ = accept; }
    void setOutcome(OutcomeFn fn);
    void setOwner(const std::string& owner);
    void setState(int state) { state_ = state; }
    void setLoading(bool loading) { loading_ = loading; }
    // A stop from another thread than the read thread hands the event code
    // to the read thread and waits (bounded) until the controller has handled
    // it there, as the real stop waits for its read thread.
    void setStopRaisesOnReadThread(bool on) { stopRaises_ = on; }
    bool stopWaitTimedOut() const { return stopTimedOut_; }
    void setDuration(double ms) { duration_ = ms; }
    void setPosition(double ms) { position_ = ms; }
    void setFormat(int rate, int channels, int bits)
    {
        rate_ = rate;
        channels_ = channels;
        bits_ = bits;
    }
    CMetadata& tags() { return tags_; }

    // Events the test drives, on the calling thread.
    void completeOpen();  // state 2, not loading, event 256
    void bufferReady();   // event 257
    void finishPlaying(); // state 4, event 258
    void failOpen();      // state -1, not loading, event -1
    void emit(int code, int a = 0, int b = 0);

    // Waits until the read thread has nothing left to do.
    bool waitIdle(int timeoutMs = 20000);

    // What was called, in order ("open <url> <start> <end>", "stop", ...).
    std::vector<std::string> calls() const;
    int count(const std::string& prefix) const;
    std::vector<OpenCall> opens() const;
    // Waits until at least n opens have been recorded; false after the bound.
    bool waitOpens(size_t n, int timeoutMs);
    int outputMode() const { return outputMode_; }
    int volume() const { return volume_; }
    bool muted() const { return muted_; }
    IMessageHandler* handler() const { return handler_; }

    // IPlayerEngine
    int init() override;
    void uninit() override;
    void setMessageHandler(IMessageHandler* handler) override { handler_ = handler; }
    int play(const std::string& url) override { return open(url, 0, -1); }
    int open(const std::string& url, int startMs, int endMs) override;
    void closeMusicFile() override;
    void Play() override;
    void stop() override;
    void pause() override;
    void seek(int ms) override;
    double getDuration() override;
    double getPosition() override;
    int getSampleRate() override { return rate_; }
    int getChannels() override { return channels_; }
    int getBitsPerSample() override { return bits_; }
    int getState() override { return state_; }
    bool isOpened() override
    {
        int s = state_;
        return s >= 2 && s <= 5;
    }
    bool isNotLoading() override { return !loading_; }
    std::string getUrl() override;
    CMetadata* getMetadata() override { return &tags_; }
    CAudioRender* getAudioRender() override { return nullptr; }
    std::string getOutputOwner() override;
    void setVolume(int volume) override;
    int getVolume() override { return volume_; }
    bool isMuted() override { return muted_; }
    void setMute(int mute) override;
    void setOutputMode(int mode) override;

private:
    void record(const std::string& call);
    void readLoop();
    void runOutcome(Outcome outcome);

    std::atomic<int> initResult_{0};
    std::atomic<bool> acceptOpen_{true};
    std::atomic<int> state_{0};
    std::atomic<bool> loading_{false};
    std::atomic<double> duration_{0.0};
    std::atomic<double> position_{0.0};
    std::atomic<int> rate_{44100};
    std::atomic<int> channels_{2};
    std::atomic<int> bits_{16};
    std::atomic<int> outputMode_{2};
    std::atomic<int> volume_{0};
    std::atomic<bool> muted_{false};
    std::atomic<bool> stopRaises_{false};
    std::atomic<bool> stopTimedOut_{false};
    std::atomic<IMessageHandler*> handler_{nullptr};
    CMetadata tags_;

    mutable std::mutex mutex_; // calls, url, owner, outcome, jobs
    std::vector<std::string> calls_;
    std::vector<OpenCall> opens_;
    std::string url_;
    std::string owner_;
    OutcomeFn outcome_;

    std::condition_variable jobsChanged_;
    std::deque<std::function<void()>> jobs_;
    bool busy_ = false;
    bool running_ = false;
    std::thread reader_;
    std::thread::id readerId_;
};
