/*
 * Stands in for a control sender by turning each non-null message into a SentMessage and appending
 * it to a list. Both send methods go through record and differ only in the broadcast flag. The
 * mutex guards the list, and readers get copies, so a test can inspect them while other threads
 * keep sending.
 */
#include "RecordingSender.h"

#include "ControlCommand.h"

int RecordingSender::record(bool broadcast, CControlCommand* message)
{
    if (!message)
        return -1;
    SentMessage m;
    m.broadcast = broadcast;
    m.fd = message->GetFd();
    m.cmd = message->GetCmd();
    // The frame is what would go on the wire: read its body back.
    const std::string frame = message->Serialize();
    const std::string start = "--b--\n";
    size_t at = frame.find(start);
    Json::CharReaderBuilder builder;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    // Searching from the back keeps a "--0--" inside the body from cutting it short. If either
    // marker is absent, body stays a null value but the message is still recorded.
    size_t end = frame.rfind("--0--");
    if (at != std::string::npos && end != std::string::npos) {
        const std::string body = frame.substr(at + start.size(), end - at - start.size());
        reader->parse(body.data(), body.data() + body.size(), &m.body, &errors);
    }
    m.at = std::chrono::steady_clock::now();
    // Serializing and parsing are done before the lock, so it is held only for the append.
    std::lock_guard<std::mutex> lock(mutex_);
    sent_.push_back(std::move(m));
    return 0;
}

int RecordingSender::SendCommandResponse(CControlCommand* message)
{
    return record(false, message);
}

int RecordingSender::Broadcast(CControlCommand* message)
{
    return record(true, message);
}

std::vector<SentMessage> RecordingSender::sent() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return sent_;
}

std::vector<SentMessage> RecordingSender::find(const std::string& cmd, const std::string& msg) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<SentMessage> out;
    for (const SentMessage& m : sent_)
        if (m.cmd == cmd && (msg.empty() || m.msg() == msg))
            out.push_back(m);
    return out;
}

void RecordingSender::clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    sent_.clear();
}
