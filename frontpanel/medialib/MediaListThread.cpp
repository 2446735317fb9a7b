// The media library manager's asynchronous listing: a thread that lists
// queued directories the way listExt does and hands each item to an
// observer as soon as it is made.
#include "MediaLibraryMgr.h"

#include <QDebug>

#include <chrono>
#include <memory>
#include <unistd.h>

namespace {
// Longest a cancel waits for the listing to notice (it notices after the
// entry it is reading: one file's tags).
constexpr auto kCancelBound = std::chrono::seconds(30);
}  // namespace

int CMediaLibraryMgr::startList(const std::string& directory)
{
    cancelListing();
    {
        std::lock_guard<std::mutex> lock(mQueueMutex);
        mPendingDirs.push_back(directory);
    }
    mQueueChanged.notify_all();
    if (mThreadRunning) return 0;
    mThreadRunning = true;
    try {
        mListThread = std::thread([this] { listThreadBody(); });
    } catch (...) {
        mThreadRunning = false;
        qDebug("create async list thread fails");
        return -1;
    }
    return 0;
}

void CMediaLibraryMgr::cancelListing()
{
    // Only the thread's own listing is cancelled: the screens' listings
    // never look at the request, so there is nothing to wait for there.
    std::unique_lock<std::mutex> lock(mQueueMutex);
    if (!mThreadListing) return;
    qDebug("cancel read list");
    mCancelList = true;
    mListStateChanged.notify_all();
    if (!mListStateChanged.wait_for(lock, kCancelBound, [this] { return !mThreadListing; }))
        qWarning("the cancelled listing did not stop in time");
}

bool CMediaLibraryMgr::waitListCancelRequested(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(mQueueMutex);
    return mListStateChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                      [this] { return mCancelList.load(); });
}

bool CMediaLibraryMgr::handToListener(CMediaItemList* list, size_t index, const std::string& directory)
{
    if (!mThreadRunning || mCancelList) return false;
    CMediaItemExt* item = list->ext(index);
    if (item && mListener && mListener->onItemRead(item, directory) != 0)
        (void)list->release(index);  // the observer owns it now
    if (item && !item->isContainer && item->Class != itemclass::kCueTrack) usleep(10);
    return mThreadRunning && !mCancelList;
}

void CMediaLibraryMgr::listThreadBody()
{
    while (mThreadRunning) {
        std::string directory;
        {
            std::unique_lock<std::mutex> lock(mQueueMutex);
            // Woken by a new directory or by stop; the bound only keeps a
            // lost wake-up from mattering.
            mQueueChanged.wait_for(lock, std::chrono::milliseconds(100),
                                   [this] { return !mPendingDirs.empty() || !mThreadRunning; });
            if (!mThreadRunning) break;
            if (mPendingDirs.empty()) continue;
            directory = mPendingDirs.front();
            mPendingDirs.pop_front();
            mThreadListing = true;
            mCancelList = false;  // a cancel concerns the directory before this one
        }
        CMediaItemList list;
        (void)listWith(directory.c_str(), &list, &CMediaLibraryMgr::handToListener);
        {
            std::lock_guard<std::mutex> lock(mQueueMutex);
            mThreadListing = false;
        }
        mListStateChanged.notify_all();
        if (mListener) mListener->onListComplete(directory);
        list.clear();  // the items the observer did not take
    }
}

int CMediaLibraryMgr::stopListThread()
{
    if (!mThreadRunning && !mListThread.joinable()) return 0;
    mThreadRunning = false;
    mQueueChanged.notify_all();
    if (mListThread.joinable()) mListThread.join();
    {
        std::lock_guard<std::mutex> lock(mQueueMutex);
        mPendingDirs.clear();
    }
    if (mListener) mListener->onListThreadStopped();
    return 0;
}
