// The library manager's asynchronous listing: items reach the observer one
// by one in the screens' order, the observer may keep items, a new start
// cancels the listing in progress (and never waits for a screen's own
// listing), the screens' listing still works beside it, and stop ends the
// thread at once and says so.
#include "BrowseFixture.h"

#include "MediaLibraryMgr.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

const auto kBound = std::chrono::seconds(30);

class RecordingListener : public IMediaListObserver {
public:
    // Items whose title starts with this are kept (taken over).
    std::string keepPrefix;
    // Once this many items arrived, each further one waits for release().
    size_t holdAfter = SIZE_MAX;

    int onItemRead(CMediaItemExt* item, const std::string& directory) override
    {
        std::unique_lock<std::mutex> lock(m_);
        titles_.push_back(item->Name.empty() ? item->Url : item->Name);
        dirs_.push_back(directory);
        changed_.notify_all();
        if (titles_.size() > holdAfter)
            changed_.wait_for(lock, kBound, [this] { return released_; });
        if (!keepPrefix.empty() && item->Name.rfind(keepPrefix, 0) == 0) {
            kept_.emplace_back(item);
            return 1;
        }
        return 0;
    }
    void onListComplete(const std::string& directory) override
    {
        std::lock_guard<std::mutex> lock(m_);
        completed_.push_back(directory);
        changed_.notify_all();
    }
    void onListThreadStopped() override
    {
        std::lock_guard<std::mutex> lock(m_);
        ++stopped_;
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(m_);
        released_ = true;
        changed_.notify_all();
    }
    bool waitItems(size_t n)
    {
        std::unique_lock<std::mutex> lock(m_);
        return changed_.wait_for(lock, kBound, [&] { return titles_.size() >= n; });
    }
    bool waitCompleted(size_t n)
    {
        std::unique_lock<std::mutex> lock(m_);
        return changed_.wait_for(lock, kBound, [&] { return completed_.size() >= n; });
    }
    std::vector<std::string> titles()
    {
        std::lock_guard<std::mutex> lock(m_);
        return titles_;
    }
    std::vector<std::string> completed()
    {
        std::lock_guard<std::mutex> lock(m_);
        return completed_;
    }
    size_t keptCount()
    {
        std::lock_guard<std::mutex> lock(m_);
        return kept_.size();
    }
    int stopped()
    {
        std::lock_guard<std::mutex> lock(m_);
        return stopped_;
    }

private:
    std::mutex m_;
    std::condition_variable changed_;
    std::vector<std::string> titles_, dirs_, completed_;
    std::vector<std::unique_ptr<CMediaItemExt>> kept_;
    bool released_ = false;
    int stopped_ = 0;
};

// A helper thread joined however the test ends (a failed ASSERT returns
// early; an unjoined thread would end the whole program).
class Joined {
public:
    template <typename F>
    explicit Joined(F&& body) : thread_(std::forward<F>(body)) {}
    ~Joined() { join(); }
    Joined(const Joined&) = delete;
    Joined& operator=(const Joined&) = delete;
    void join()
    {
        if (thread_.joinable()) thread_.join();
    }

private:
    std::thread thread_;
};

// Stops the listing thread before the observer declared ahead of it goes.
struct ListThreadStopper {
    ~ListThreadStopper() { (void)CMediaLibraryMgr::getInstance()->stopListThread(); }
};

class MediaListThreadTest : public BrowseTest {
protected:
    ~MediaListThreadTest() override { (void)mgr()->stopListThread(); }
    static CMediaLibraryMgr* mgr() { return CMediaLibraryMgr::getInstance(); }
};

// Something that ended, told across threads.
class Flag {
public:
    void set()
    {
        std::lock_guard<std::mutex> lock(m_);
        set_ = true;
        changed_.notify_all();
    }
    bool wait(std::chrono::seconds bound)
    {
        std::unique_lock<std::mutex> lock(m_);
        return changed_.wait_for(lock, bound, [this] { return set_; });
    }

private:
    std::mutex m_;
    std::condition_variable changed_;
    bool set_ = false;
};

TEST_F(MediaListThreadTest, ItemsArriveInListingOrderAndKeptItemsStayTheObserversOwn)
{
    for (int i = 1; i <= 4; ++i)
        writeSong("storage/usb1/" + std::to_string(i) + ".wav", (i % 2 ? "Keep " : "Song ") + std::to_string(i));
    RecordingListener listener;
    ListThreadStopper stopper;
    listener.keepPrefix = "Keep";
    mgr()->setListener(&listener);
    EXPECT_EQ(mgr()->isListThreadRunning(), 0);
    ASSERT_EQ(mgr()->startList(board("/storage/usb1")), 0);
    EXPECT_EQ(mgr()->isListThreadRunning(), 1);
    ASSERT_TRUE(listener.waitCompleted(1));
    EXPECT_EQ(listener.titles(), (std::vector<std::string>{"Keep 1", "Song 2", "Keep 3", "Song 4"}));
    EXPECT_EQ(listener.keptCount(), 2u);
    EXPECT_EQ(listener.completed().front(), board("/storage/usb1"));

    // The screens' own listing gives the same entries, also while the thread waits.
    const QList<ListData> entries = listing(QStringLiteral("/storage/usb1"));
    ASSERT_EQ(entries.size(), 4);
    EXPECT_EQ(entries.at(1).title, QStringLiteral("Song 2"));

    writeSong("storage/usb2/a.wav", "Other");
    ASSERT_EQ(mgr()->startList("/storage/usb2"), 0) << "a board path is resolved like the screens'";
    ASSERT_TRUE(listener.waitCompleted(2));
    EXPECT_EQ(listener.titles().back(), "Other");

    EXPECT_EQ(mgr()->stopListThread(), 0);
    EXPECT_EQ(mgr()->isListThreadRunning(), 0);
    EXPECT_EQ(listener.stopped(), 1);
    EXPECT_EQ(mgr()->stopListThread(), 0) << "a second stop does nothing";
    EXPECT_EQ(listener.stopped(), 1);
}

TEST_F(MediaListThreadTest, NewStartCancelsTheListingInProgressAndStopIsPrompt)
{
    for (int i = 1; i <= 6; ++i)
        writeSong("storage/usb1/" + std::to_string(i) + ".wav", "Song " + std::to_string(i));
    writeSong("storage/usb2/x.wav", "Next");
    RecordingListener listener;
    ListThreadStopper stopper;
    listener.holdAfter = 1;  // the second item waits inside the observer
    mgr()->setListener(&listener);
    ASSERT_EQ(mgr()->startList(board("/storage/usb1")), 0);
    ASSERT_TRUE(listener.waitItems(2));
    // startList waits for the cancel to be noticed, which happens once the
    // held item returns: release it once the cancel is asked for.
    Joined releaser([&] {
        EXPECT_TRUE(mgr()->waitListCancelRequested(30000));
        listener.release();
    });
    ASSERT_EQ(mgr()->startList(board("/storage/usb2")), 0);
    releaser.join();
    ASSERT_TRUE(listener.waitCompleted(2));
    const std::vector<std::string> titles = listener.titles();
    EXPECT_EQ(titles.back(), "Next");
    EXPECT_EQ(titles, (std::vector<std::string>{"Song 1", "Song 2", "Next"}))
        << "the first folder stopped after the item it was on";
    EXPECT_EQ(listener.completed().at(0), board("/storage/usb1")) << "a cancelled listing still completes";

    EXPECT_EQ(mgr()->stopListThread(), 0);
    EXPECT_EQ(listener.stopped(), 1);
}

TEST_F(MediaListThreadTest, StartDoesNotWaitForAScreensOwnListing)
{
    writeSong("storage/usb1/1.wav", "Song 1");
    // A screen's listing held inside the ".cdda" track file it reads: a pipe
    // whose writer this test keeps open.
    const std::string held = board("/storage/usb3/hold.cdda");
    ASSERT_EQ(::mkdir(board("/storage/usb3").c_str(), 0755), 0);
    ASSERT_EQ(::mkfifo(held.c_str(), 0644), 0);
    RecordingListener listener;
    ListThreadStopper stopper;
    mgr()->setListener(&listener);

    int writer = -1;
    Joined screen([&] {
        CMediaItemList list;
        (void)mgr()->listExt(board("/storage/usb3").c_str(), &list);
    });
    // The pipe opens for writing once the listing has it open for reading.
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    while (writer < 0 && std::chrono::steady_clock::now() < deadline) {
        writer = ::open(held.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const bool readerOpened = writer >= 0;
    // Failing that, a writer that also reads lets a late reader see the end.
    if (!readerOpened) writer = ::open(held.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    struct Closer {
        int& fd;
        ~Closer()
        {
            if (fd >= 0) ::close(fd);
            fd = -1;
        }
    } closeWriter{writer};
    ASSERT_TRUE(readerOpened) << "the screen's listing never opened the track file";

    Flag started;
    Joined starter([&] {
        EXPECT_EQ(mgr()->startList(board("/storage/usb1")), 0);
        started.set();
    });
    // Well inside the 30 s a cancel may wait for the thread's own listing.
    EXPECT_TRUE(started.wait(std::chrono::seconds(15))) << "startList waited for the screen's listing";
    ::close(writer);  // the screen's listing reads the end and finishes
    writer = -1;
    starter.join();
    screen.join();
    ASSERT_TRUE(listener.waitCompleted(1));
    EXPECT_EQ(listener.titles(), (std::vector<std::string>{"Song 1"}));
}

TEST_F(MediaListThreadTest, UnreadableFolderCompletesEmptyAndReleaseStopsTheThread)
{
    RecordingListener listener;
    ListThreadStopper stopper;
    mgr()->setListener(&listener);
    ASSERT_EQ(mgr()->startList(board("/storage/missing")), 0);
    ASSERT_TRUE(listener.waitCompleted(1));
    EXPECT_TRUE(listener.titles().empty());
    // Releasing the manager with the thread running stops it first.
    CMediaLibraryMgr::release();
    EXPECT_EQ(listener.stopped(), 1);
    EXPECT_EQ(CMediaLibraryMgr::getInstance()->openDatabases(), 0);
}

}  // namespace
