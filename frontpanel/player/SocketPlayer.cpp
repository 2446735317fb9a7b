// Connection, commands and mirrors of the player client; what arrives is
// handled in SocketPlayerReceive.cpp.
#include "SocketPlayer.h"

#include "Common.h"
#include "ControlCommand.h"
#include "PlayerLog.h"
#include "SocketPlayerCallback.h"

#include <chrono>
#include <thread>

namespace {
const char kDefaultHost[] = "127.0.0.1";
} // namespace

class CSocketPlayer::Link : public MTcpSocketObserver {
public:
    explicit Link(CSocketPlayer& player) : player_(player) {}
    void OnConnected(int code) override { player_.CSocketPlayer::OnConnected(code); }
    void OnDataReceived(const char* data, int length) override
    {
        player_.CSocketPlayer::OnDataReceived(data, length);
    }
    void OnClosed() override { player_.CSocketPlayer::OnClosed(); }
    int OnSendReady(int offset, int pending) override { return player_.CSocketPlayer::OnSendReady(offset, pending); }
    void OnSocketError(int code) override { player_.CSocketPlayer::OnSocketError(code); }

private:
    CSocketPlayer& player_;
};

CSocketPlayer::CSocketPlayer() : host_(kDefaultHost), port_(ControlPort()), link_(new Link(*this)) {}

CSocketPlayer::~CSocketPlayer()
{
    // The worker must be gone before any member it touches.
    EndConnection();
}

void CSocketPlayer::EndConnection()
{
    if (tcpClient_)
        tcpClient_->Close();
    std::lock_guard<std::mutex> lock(sendMutex_);
    tcpClient_.reset();
}

void CSocketPlayer::Shutdown()
{
    if (InPlayerCallback(this)) {
        PlayerLog("shutdown refused inside a callback of the connection");
        return;
    }
    EndConnection();
}

void CSocketPlayer::SetServer(const std::string& host, int port)
{
    host_ = host;
    port_ = port;
}

int CSocketPlayer::Connect(const std::string& clientName, int clientType)
{
    reconnectCount_ = 0;
    if (state_ != kPlayerNew)
        return -1;
    {
        std::lock_guard<std::mutex> lock(textMutex_);
        clientName_ = clientName;
    }
    clientType_ = clientType;
    std::unique_ptr<CTcpClient> client(new CTcpClient(TcpTimingProfile::FrontPanel()));
    client->SetObserver(link_.get());
    CTcpClient* raw = client.get();
    {
        std::lock_guard<std::mutex> lock(sendMutex_);
        tcpClient_ = std::move(client);
    }
    // The state goes first: the worker's OnConnected looks for it.
    state_ = kPlayerConnecting;
    if (port_ <= 0 || port_ > 65535 || raw->Connect(host_.c_str(), static_cast<uint16_t>(port_)) != 0) {
        PlayerLog("fails:connect to server fails");
        state_ = kPlayerDisconnected;
    }
    return 0;
}

int CSocketPlayer::Reconnect()
{
    if (InPlayerCallback(this)) {
        PlayerLog("reconnect refused inside a callback of the connection");
        return -1;
    }
    if (!tcpClient_)
        return -1;
    // Joins the old worker; nothing of the old connection runs after this.
    tcpClient_->Reset();
    cutter_.Clear();
    ClearModePending();
    if (serviceAway_)
        ++awayRetries_;
    state_ = kPlayerConnecting;
    if (port_ <= 0 || port_ > 65535
        || tcpClient_->Connect(host_.c_str(), static_cast<uint16_t>(port_)) != 0) {
        state_ = kPlayerDisconnected;
        if (awayRetries_ <= 1)
            PlayerLog("fails:connect to server fails");
        return -1;
    }
    return 0;
}

void CSocketPlayer::Disconnect()
{
    if (InPlayerCallback(this)) {
        PlayerLog("disconnect refused inside a callback of the connection");
        return;
    }
    if (state_ <= 0 || !tcpClient_)
        return;
    EndConnection();
}

void CSocketPlayer::OnConnected(int code)
{
    PlayerCallbackScope scope(this);
    int state = state_;
    if (state != kPlayerConnecting) {
        PlayerLog("fails : state error,%d", state);
        return;
    }
    reconnectCount_ = 0;
    ClearModePending();
    Register(GetClientName(), clientType_);
    // While the service is away a peer that accepts and drops at once would
    // make this a line per attempt; the reply's "back" line says it instead.
    if (!serviceAway_)
        PlayerLog("register device app");
}

void CSocketPlayer::OnClosed()
{
    PlayerCallbackScope scope(this);
    if (!serviceAway_)
        PlayerLog("socket is closed ");
    // The count first: whoever sees -2 sees this close counted.
    CountCloseAndRequestReconnect();
    BeginOutage();
    state_ = kPlayerDisconnected;
}

void CSocketPlayer::OnSocketError(int code)
{
    PlayerCallbackScope scope(this);
    if (!serviceAway_)
        PlayerLog("socket error:%d", code);
    CountCloseAndRequestReconnect();
    BeginOutage();
    state_ = kPlayerDisconnected;
}

void CSocketPlayer::BeginOutage()
{
    if (serviceAway_)
        return;
    awayRetries_ = 0;
    // Worker thread: the TCP client lives until its worker is joined.
    if (tcpClient_)
        tcpClient_->SetQuiet(true);
    PlayerLog(everRegistered_ ? "the playback service went away; reconnecting every second"
                              : "the playback service cannot be reached; retrying every second");
    serviceAway_ = true;
}

void CSocketPlayer::EndOutage()
{
    everRegistered_ = true;
    // Begin and end both run on the worker: no other thread clears the flag.
    if (!serviceAway_)
        return;
    if (tcpClient_)
        tcpClient_->SetQuiet(false);
    PlayerLog("the playback service is back after %d reconnection attempts", awayRetries_.load());
    serviceAway_ = false;
}

int CSocketPlayer::OnSendReady(int offset, int pending)
{
    return 0;
}

void CSocketPlayer::CountCloseAndRequestReconnect()
{
    if (!tcpClient_ || !tcpClient_->IsClosed())
        return;
    int count = ++reconnectCount_;
    if (count >= kReconnectLimit || serviceAway_)
        return;
    // The program has no one-shot timer for this: the owner's 1-second
    // timer calls Reconnect while the state is -2.
    PlayerLog("connection lost, reconnect in 1000 ms (attempt %d)", count);
}

int CSocketPlayer::OnReconnectTimer(CSocketPlayer* player)
{
    PlayerLog("reconnect to the playback service");
    if (player != nullptr)
        player->Reconnect();
    return 0;
}

int CSocketPlayer::Send(CControlCommand* command)
{
    if (command == nullptr) {
        PlayerLog("send message error");
        return -1;
    }
    const std::string frame = command->Serialize();
    if (frame.empty())
        return -1;
    const int length = static_cast<int>(frame.size());
    // One sender at a time, and every frame at least kSendPauseMs after the
    // one before it, so that the service reads one per pass. The pause is
    // taken before a frame that follows another too soon, not after every
    // frame: a lone command (a volume step) leaves at once and the calling
    // thread goes on drawing.
    std::lock_guard<std::mutex> lock(sendMutex_);
    if (!tcpClient_)
        return -1;
    if (lastSendValid_)
        std::this_thread::sleep_until(lastSend_ + std::chrono::milliseconds(kSendPauseMs));
    int sent = tcpClient_->WriteAll(frame.data(), length);
    lastSend_ = std::chrono::steady_clock::now();
    lastSendValid_ = true;
    if (sent != length) {
        // A cut frame is no message: the caller sees a failure. While the
        // service is away the outage has been reported once already.
        if (!serviceAway_)
            PlayerLog("send of \"%s\" failed (%d of %d bytes)", command->GetCmd().c_str(), sent, length);
        return -1;
    }
    return sent;
}

std::unique_ptr<CControlCommand> CSocketPlayer::NewCommand(const char* cmd) const
{
    std::unique_ptr<CControlCommand> command(new CControlCommand(0));
    command->SetCmd(cmd);
    command->SetString("client-name", GetClientName());
    return command;
}

void CSocketPlayer::ClearModePending()
{
    modePending_ = false;
    statusSkipCount_ = 0;
}

namespace {
// Sets the state a command leads to before it is sent (its reply may be
// handled on the worker before the send's pause ends) and puts the old
// state back when the send failed and nothing newer came in meanwhile.
class StateDuringSend {
public:
    StateDuringSend(std::atomic<int>& state, int next) : state_(state), next_(next), old_(state.exchange(next)) {}
    int finish(int sent)
    {
        if (sent > 0)
            return 0;
        int expected = next_;
        state_.compare_exchange_strong(expected, old_);
        return -1;
    }

private:
    std::atomic<int>& state_;
    int next_;
    int old_;
};
} // namespace

int CSocketPlayer::Register(const std::string& name, int type)
{
    if (state_ != kPlayerConnecting)
        return -1;
    CControlCommand command(0);
    command.SetCmd("register");
    command.SetString("clientName", name);
    command.SetInt("clientType", type);
    state_ = kPlayerRegistering;
    if (Send(&command) <= 0) {
        state_ = kPlayerDisconnected;
        return -1;
    }
    return 0;
}

int CSocketPlayer::Unregister()
{
    if (state_ < kPlayerRegistering)
        return -1;
    CControlCommand command(0);
    command.SetCmd("unregister");
    StateDuringSend change(state_, kPlayerConnecting);
    return change.finish(Send(&command));
}

int CSocketPlayer::Play(const PlayerItem& item, int startMs, int endMs)
{
    if (state_ <= kPlayerRegistering)
        return -1;
    {
        std::lock_guard<std::mutex> lock(textMutex_);
        currentItem_ = item;
        file_.clear();
        playlist_.clear();
    }
    sampleRate_ = 44100;
    channels_ = 2;
    bitsPerSample_ = 16;
    position_ = 0;
    duration_ = 0;
    std::unique_ptr<CControlCommand> command = NewCommand("play");
    if (!item.url.empty())
        command->SetString("file", item.url);
    command->SetInt("type", 1);
    command->SetInt("start", startMs);
    command->SetInt("end", endMs);
    command->SetString("title", item.name);
    command->SetString("artist", item.artist);
    command->SetString("album", item.album);
    command->SetString("albumArtUrl", item.albumArtUrl);
    StateDuringSend change(state_, kPlayerPlaySent);
    return change.finish(Send(command.get()));
}

int CSocketPlayer::PlayFile(const std::string& path, int startMs, int endMs)
{
    PlayerItem item;
    item.url = path;
    return Play(item, startMs, endMs);
}

int CSocketPlayer::Resume()
{
    int state = state_;
    if (state != kPlayerPlaySent && state != kPlayerPaused)
        return -1;
    std::unique_ptr<CControlCommand> command = NewCommand("play");
    command->SetInt("type", 0);
    StateDuringSend change(state_, kPlayerPlaying);
    return change.finish(Send(command.get()));
}

int CSocketPlayer::Pause()
{
    if (state_ != kPlayerPlaying)
        return -1;
    std::unique_ptr<CControlCommand> command = NewCommand("pause");
    StateDuringSend change(state_, kPlayerPaused);
    return change.finish(Send(command.get()));
}

int CSocketPlayer::Seek(int positionMs)
{
    if (state_ != kPlayerPlaying)
        return -1;
    PlayerLog("debug: position:%d", positionMs);
    position_ = positionMs;
    ClearModePending();
    std::unique_ptr<CControlCommand> command = NewCommand("seek");
    command->SetInt("position", positionMs);
    StateDuringSend change(state_, kPlayerSeeking);
    return change.finish(Send(command.get()));
}

int CSocketPlayer::Stop()
{
    if (state_ <= kPlayerRegistering)
        return -1;
    std::unique_ptr<CControlCommand> command = NewCommand("stop");
    int sent = Send(command.get());
    {
        std::lock_guard<std::mutex> lock(textMutex_);
        currentItem_.clear();
    }
    // The state follows the reply.
    return sent > 0 ? 0 : -1;
}

int CSocketPlayer::Mute(int value)
{
    if (state_ <= kPlayerRegistering)
        return -1;
    ClearModePending();
    std::unique_ptr<CControlCommand> command = NewCommand("mute");
    command->SetInt("value", value);
    if (Send(command.get()) <= 0)
        return -1;
    isMute_ = value;
    return 0;
}

int CSocketPlayer::SetVolume(int value)
{
    if (state_ <= kPlayerRegistering)
        return -1;
    volume_ = value;
    ClearModePending();
    std::unique_ptr<CControlCommand> command = NewCommand("setVolume");
    command->SetInt("value", value);
    return Send(command.get()) > 0 ? 0 : -1;
}

int CSocketPlayer::SetPlayMode(int value)
{
    if (state_ <= kPlayerRegistering)
        return -1;
    // Before the send: a status record read meanwhile still holds the old mode.
    modePending_ = true;
    statusSkipCount_ = 0;
    std::unique_ptr<CControlCommand> command = NewCommand("setPlayMode");
    command->SetInt("value", value);
    return Send(command.get()) > 0 ? 0 : -1;
}

int CSocketPlayer::Query()
{
    if (state_ < kPlayerRegistering)
        return -1;
    std::unique_ptr<CControlCommand> command = NewCommand("query");
    return Send(command.get()) > 0 ? 0 : -1;
}

std::string CSocketPlayer::GetCurrentFile() const
{
    std::lock_guard<std::mutex> lock(textMutex_);
    return file_;
}

std::string CSocketPlayer::GetPlaylist() const
{
    std::lock_guard<std::mutex> lock(textMutex_);
    return playlist_;
}

std::string CSocketPlayer::GetTitle() const
{
    std::lock_guard<std::mutex> lock(textMutex_);
    return currentItem_.name;
}

std::string CSocketPlayer::GetArtist() const
{
    std::lock_guard<std::mutex> lock(textMutex_);
    return currentItem_.artist;
}

std::string CSocketPlayer::GetAlbum() const
{
    std::lock_guard<std::mutex> lock(textMutex_);
    return currentItem_.album;
}

std::string CSocketPlayer::GetAlbumArtUrl() const
{
    std::lock_guard<std::mutex> lock(textMutex_);
    return currentItem_.albumArtUrl;
}

PlayerItem CSocketPlayer::GetCurrentItem() const
{
    std::lock_guard<std::mutex> lock(textMutex_);
    return currentItem_;
}

std::string CSocketPlayer::GetClientName() const
{
    std::lock_guard<std::mutex> lock(textMutex_);
    return clientName_;
}
