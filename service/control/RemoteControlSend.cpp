// The control server's sending side: one paced queue per client socket.
#include "control/RemoteControl.h"

#include "Common.h"
#include "ControlCommand.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Monotonic milliseconds for the send pacing.
int64_t SteadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

size_t CRemoteControl::queuedFrames(int fd)
{
    ScopedLock lock(clientMutex_);
    auto it = outboxes_.find(fd);
    return it == outboxes_.end() ? 0 : it->second.frames.size();
}

int CRemoteControl::queueFrameLocked(int fd, const std::string& text, bool status, uint64_t batch)
{
    auto it = outboxes_.find(fd);
    if (it == outboxes_.end())
        return -1;
    Outbox& box = it->second;
    // A newer status record takes the place of one from an earlier broadcast
    // that has not begun to leave: the client gets the current state, and a
    // client that falls behind does not pile them up.
    if (status) {
        size_t first = box.sentOfFront > 0 ? 1 : 0;
        for (size_t i = first; i < box.frames.size(); ++i) {
            if (box.frames[i].status && box.frames[i].batch != batch) {
                box.queuedBytes -= box.frames[i].text.size();
                box.frames.erase(box.frames.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
        }
    }
    size_t oldest = box.sentOfFront > 0 ? 1 : 0;
    while (box.frames.size() > oldest &&
           (box.frames.size() >= kMaxQueuedFrames || box.queuedBytes + text.size() > kMaxQueuedBytes)) {
        printf("debug send message fails, client %d is behind:%s\r\n", fd,
               LogExcerpt(box.frames[oldest].text).c_str());
        box.queuedBytes -= box.frames[oldest].text.size();
        box.frames.erase(box.frames.begin() + static_cast<std::ptrdiff_t>(oldest));
    }
    box.frames.push_back(OutgoingFrame{text, status, batch});
    box.queuedBytes += text.size();
    flushLocked(fd, box, SteadyMs());
    return 0;
}

int64_t CRemoteControl::dueMs(const Outbox& box, int64_t now)
{
    if (box.frames.empty())
        return -1;
    if (box.blockedSinceMs >= 0)
        return box.retryMs;
    if (box.sentOfFront > 0)
        return now;
    int64_t due = box.nextFrameMs;
    if (box.frames.front().status)
        due = std::max(due, box.nextStatusMs);
    return due;
}

void CRemoteControl::flushLocked(int fd, Outbox& box, int64_t now)
{
    while (!box.frames.empty()) {
        int64_t due = dueMs(box, now);
        if (due > now)
            return;
        OutgoingFrame& front = box.frames.front();
        ssize_t n = send(fd, front.text.data() + box.sentOfFront, front.text.size() - box.sentOfFront,
                         MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            box.sentOfFront += static_cast<size_t>(n);
            box.blockedSinceMs = -1;
            if (box.sentOfFront < front.text.size())
                continue; // the socket may take more at once, or say it is full
            // The spacing counts from the end of the frame's last write; one
            // millisecond more covers the fraction the clock reading dropped.
            int64_t done = SteadyMs() + 1;
            box.nextFrameMs = done + kFrameSpacingMs;
            if (front.status)
                box.nextStatusMs = done + kStatusSpacingMs;
            box.queuedBytes -= front.text.size();
            box.frames.pop_front();
            box.sentOfFront = 0;
            box.retryPrinted = false;
            now = done;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!box.retryPrinted)
                printf("send msg fails,retry agin ...\r\n");
            box.retryPrinted = true;
            if (box.blockedSinceMs < 0)
                box.blockedSinceMs = now;
            box.retryMs = now + kFrameSpacingMs;
            // A frame already begun must be finished or the client's stream
            // breaks; one not begun is given up once the client has taken
            // nothing for long enough.
            if (box.sentOfFront == 0 && now - box.blockedSinceMs >= kGiveUpMs) {
                printf("debug send message fails:%s\r\n", LogExcerpt(front.text).c_str());
                box.queuedBytes -= front.text.size();
                box.frames.pop_front();
                box.retryPrinted = false;
                box.nextFrameMs = now + kFrameSpacingMs;
            }
            return;
        }
        // Another error: the connection is broken and its hang-up closes it.
        box.frames.clear();
        box.queuedBytes = 0;
        box.sentOfFront = 0;
        return;
    }
}

int64_t CRemoteControl::flushAll()
{
    ScopedLock lock(clientMutex_);
    int64_t now = SteadyMs();
    int64_t earliest = -1;
    for (auto& [fd, box] : outboxes_) {
        if (box.frames.empty())
            continue;
        flushLocked(fd, box, now);
        int64_t due = dueMs(box, now);
        if (due >= 0 && (earliest < 0 || due < earliest))
            earliest = due;
    }
    return earliest < 0 ? -1 : std::max<int64_t>(0, earliest - SteadyMs());
}

void CRemoteControl::wake()
{
    ScopedLock lock(wakeMutex_);
    if (wakeFd_ >= 0) {
        uint64_t one = 1;
        ssize_t ignored = write(wakeFd_, &one, sizeof(one));
        (void)ignored;
    }
}

int CRemoteControl::SendCommandResponse(CControlCommand* message)
{
    if (message == nullptr) {
        printf("send command response fails 2\r\n");
        printf("SendCommandResponse completed\r\n");
        return -1;
    }
    if (message->GetFd() <= 0) {
        printf("send command response fails\r\n");
        printf("SendCommandResponse completed\r\n");
        return -1;
    }
    int result;
    {
        ScopedLock lock(clientMutex_);
        result = queueFrameLocked(message->GetFd(), message->Serialize(), false, 0);
    }
    if (result != 0) {
        printf("send command response fails\r\n");
        return -1;
    }
    wake(); // from another thread: the service thread's wait must end before the frame is due
    return 0;
}

int CRemoteControl::Broadcast(CControlCommand* message)
{
    if (message == nullptr)
        return -1;
    std::string frame = message->Serialize();
    if (frame.empty())
        return -1;
    int flag = message->GetInt("flag");
    int fd = message->GetFd();
    const bool status = message->GetCmd() == "query";
    {
        ScopedLock lock(clientMutex_);
        uint64_t batch = nextBatch_++;
        for (const RemoteClientInfo& info : clients_) {
            if (flag != 0 && info.fd == fd)
                continue;
            queueFrameLocked(info.fd, frame, status, batch);
        }
    }
    wake();
    return 0;
}
