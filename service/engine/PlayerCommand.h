// Commands queued for the engine's file-read thread. The queue owns them; the
// thread deletes each one once it has been executed.
#pragma once

#include <cstdint>
#include <string>

class CPlayerCommandBase {
public:
    enum Type { Open = 1, Stop = 5, Seek = 6 };

    explicit CPlayerCommandBase(int type) : type(type) {}
    virtual ~CPlayerCommandBase() = default;

    int type;
};

class COpenMusicCommand : public CPlayerCommandBase {
public:
    enum ConvertState { NotStarted = 0, Waiting = 1, Converted = 2, Failed = -1 };

    COpenMusicCommand(const std::string& address, int start, int end)
        : CPlayerCommandBase(Open), url(address), startMs(start), endMs(end),
          requestedUrl(address) {}

    // The address to open; a source plugin's conversion replaces it.
    std::string url;
    int startMs = 0;
    int endMs = -1;
    // Written by the plugin's completion (possibly on another thread) under
    // the engine's conversion lock.
    int convertState = NotStarted;
    int64_t convertStartTime = 0;  // ms on the steady clock when convert was called
    std::string requestedUrl;
};

class CPlayerSeekCommand : public CPlayerCommandBase {
public:
    explicit CPlayerSeekCommand(double position) : CPlayerCommandBase(Seek), positionMs(position) {}

    double positionMs;
};
