#include "FakePlayerEngine.h"

#include <chrono>

FakePlayerEngine::FakePlayerEngine() = default;

FakePlayerEngine::~FakePlayerEngine()
{
    uninit();
}

void FakePlayerEngine::record(const std::string& call)
{
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(call);
}

std::vector<std::string> FakePlayerEngine::calls() const
{
    // The copy is made under the lock, as the read thread may be adding calls through the handler.
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

int FakePlayerEngine::count(const std::string& prefix) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    int n = 0;
    // Matches by prefix, so "seek 5" also counts "seek 500".
    for (const std::string& c : calls_)
        if (c.compare(0, prefix.size(), prefix) == 0)
            ++n;
    return n;
}

std::vector<FakePlayerEngine::OpenCall> FakePlayerEngine::opens() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return opens_;
}

bool FakePlayerEngine::waitOpens(size_t n, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(mutex_);
    return jobsChanged_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                 [&] { return opens_.size() >= n; });
}

void FakePlayerEngine::setOutcome(OutcomeFn fn)
{
    std::lock_guard<std::mutex> lock(mutex_);
    outcome_ = std::move(fn);
}

void FakePlayerEngine::setOwner(const std::string& owner)
{
    std::lock_guard<std::mutex> lock(mutex_);
    owner_ = owner;
}

std::string FakePlayerEngine::getOutputOwner()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return owner_;
}

std::string FakePlayerEngine::getUrl()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return url_;
}

int FakePlayerEngine::init()
{
    record("init");
    // A set failure leaves the state as it was and starts no thread, though the call is logged.
    if (initResult_ != 0)
        return initResult_;
    state_ = 1;
    std::lock_guard<std::mutex> lock(mutex_);
    // A repeated init keeps the running thread. The new thread needs mutex_ before it can run a
    // job, so readerId_ is set by the time a handler calls stop from there.
    if (!running_) {
        running_ = true;
        reader_ = std::thread(&FakePlayerEngine::readLoop, this);
        readerId_ = reader_.get_id();
    }
    return 0;
}

void FakePlayerEngine::uninit()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A second call, such as the destructor's after an explicit one, returns here and logs
        // nothing.
        if (!running_ && !reader_.joinable())
            return;
        running_ = false;
        calls_.push_back("uninit");
    }
    jobsChanged_.notify_all();
    // Joined with mutex_ released, because the thread needs it to leave its wait. A thread cannot
    // join itself, so uninit must not run on the read thread.
    if (reader_.joinable())
        reader_.join();
    state_ = 0;
}

void FakePlayerEngine::readLoop()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        jobsChanged_.wait(lock, [this] { return !running_ || !jobs_.empty(); });
        // Checked before the queue, so jobs still waiting at shutdown are not run.
        if (!running_)
            break;
        std::function<void()> job = std::move(jobs_.front());
        jobs_.pop_front();
        // The job has left the queue but is not done; without this flag waitIdle would return
        // while it still runs.
        busy_ = true;
        lock.unlock();
        job();
        lock.lock();
        busy_ = false;
        jobsChanged_.notify_all();
    }
}

void FakePlayerEngine::runOutcome(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Manual:
        break;
    case Outcome::Fail:
        failOpen();
        break;
    case Outcome::Open:
        completeOpen();
        bufferReady();
        break;
    case Outcome::PlayToEnd:
        completeOpen();
        bufferReady();
        // The state is 5 only if Play was called by now, normally by the handler on event 257.
        // Otherwise no end is reported.
        if (state_ == 5)
            finishPlaying();
        break;
    }
}

bool FakePlayerEngine::waitIdle(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(mutex_);
    return jobsChanged_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                 [this] { return jobs_.empty() && !busy_; });
}

void FakePlayerEngine::emit(int code, int a, int b)
{
    // Loaded once, so the null test and the call use the same pointer even if another thread
    // changes the handler.
    if (IMessageHandler* h = handler_)
        h->onPlayerMessage(code, a, b);
}

void FakePlayerEngine::completeOpen()
{
    state_ = 2;
    loading_ = false;
    emit(256);
}

void FakePlayerEngine::bufferReady()
{
    emit(257);
}

void FakePlayerEngine::finishPlaying()
{
    state_ = 4;
    emit(258);
}

void FakePlayerEngine::failOpen()
{
    // State and loading flag change before the event, so the handler can already open the next
    // address from within it.
    state_ = -1;
    loading_ = false;
    emit(-1, 0);
}

int FakePlayerEngine::open(const std::string& url, int startMs, int endMs)
{
    record("open " + url + " " + std::to_string(startMs) + " " + std::to_string(endMs));
    int s = state_;
    // A refused open appears in calls() but not in opens(). Only states 1, 6 and -1 accept one, so
    // from state 5 a stop or closeMusicFile must come first.
    if (!acceptOpen_ || loading_ || !(s == 1 || s == 6 || s == -1))
        return 0;
    state_ = 1;
    loading_ = true;
    Outcome outcome = Outcome::Manual;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        url_ = url;
        opens_.push_back({url, startMs, endMs});
        // Runs with mutex_ held, so the outcome function must not call methods that lock it, such
        // as calls() or setOwner().
        if (outcome_)
            outcome = outcome_(url);
        if (outcome != Outcome::Manual && running_) {
            jobs_.push_back([this, outcome] { runOutcome(outcome); });
            jobsChanged_.notify_all();
        }
    }
    return 1;
}

void FakePlayerEngine::closeMusicFile()
{
    record("closeMusicFile");
    state_ = 1;
}

void FakePlayerEngine::Play()
{
    record("Play");
    int s = state_;
    if (s == 2 || s == 4) {
        state_ = 5;
        return;
    }
    emit(-1, -2);
}

void FakePlayerEngine::stop()
{
    record("stop");
    int s = state_;
    if (s == 0 || (s == 1 && !loading_))
        return;
    // Like the engine: a pending open is given up, without an event.
    loading_ = false;
    state_ = 6;
    if (stopRaises_ && std::this_thread::get_id() != readerId_) {
        auto done = std::make_shared<std::atomic<bool>>(false);
        std::unique_lock<std::mutex> lock(mutex_);
        jobs_.push_back([this, done] {
            emit(261);
            std::lock_guard<std::mutex> l(mutex_);
            *done = true;
            jobsChanged_.notify_all();
        });
        jobsChanged_.notify_all();
        if (!jobsChanged_.wait_for(lock, std::chrono::seconds(20), [&] { return done->load(); }))
            stopTimedOut_ = true;
    }
    state_ = 1;
}

void FakePlayerEngine::pause()
{
    record("pause");
    if (state_ == 5)
        state_ = 4;
}

void FakePlayerEngine::seek(int ms)
{
    record("seek " + std::to_string(ms));
    int s = state_;
    // The target is only logged; position_ stays as the test set it.
    if (s == 4 || s == 5)
        state_ = 3;
}

double FakePlayerEngine::getDuration()
{
    int s = state_;
    // The state is read once so that all comparisons see the same value. State 3, entered by seek,
    // gives 0 here, while getPosition still reports the position.
    return (s == 2 || s == 4 || s == 5) ? duration_.load() : 0.0;
}

double FakePlayerEngine::getPosition()
{
    int s = state_;
    return (s >= 2 && s <= 5) ? position_.load() : 0.0;
}

void FakePlayerEngine::setVolume(int volume)
{
    record("setVolume " + std::to_string(volume));
    volume_ = volume;
}

void FakePlayerEngine::setMute(int mute)
{
    record("setMute " + std::to_string(mute));
    muted_ = mute != 0;
}

void FakePlayerEngine::setOutputMode(int mode)
{
    record("setOutputMode " + std::to_string(mode));
    outputMode_ = mode;
}
