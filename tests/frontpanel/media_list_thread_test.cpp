// The library manager's asynchronous listing: items reach the observer one
// by one in the screens' order, the observer may keep items, a new start
// cancels the listing in progress, the screens' listing still works beside
// it, and stop ends the thread at once and says so.
#include "BrowseFixture.h"

#include "MediaLibraryMgr.h"

#include <gtest/gtest.h>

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

class MediaListThreadTest : public BrowseTest {
protected:
    ~MediaListThreadTest() override { (void)mgr()->stopListThread(); }
    static CMediaLibraryMgr* mgr() { return CMediaLibraryMgr::getInstance(); }
};

TEST_F(MediaListThreadTest, ItemsArriveInListingOrderAndKeptItemsStayTheObserversOwn)
{
    for (int i = 1; i <= 4; ++i)
        writeSong("storage/usb1/" + std::to_string(i) + ".wav", (i % 2 ? "Keep " : "Song ") + std::to_string(i));
    RecordingListener listener;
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
    listener.holdAfter = 1;  // the second item waits inside the observer
    mgr()->setListener(&listener);
    ASSERT_EQ(mgr()->startList(board("/storage/usb1")), 0);
    ASSERT_TRUE(listener.waitItems(2));
    // startList waits for the cancel to be noticed, which happens once the
    // held item returns: release it once the cancel is asked for.
    std::thread releaser([&] {
        const auto deadline = std::chrono::steady_clock::now() + kBound;
        while (!mgr()->listCancelRequested() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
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

TEST_F(MediaListThreadTest, UnreadableFolderCompletesEmptyAndReleaseStopsTheThread)
{
    RecordingListener listener;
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
