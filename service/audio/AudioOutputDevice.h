// The one audio output of the service, shared by owner name.
//
// Two producers use the output: the playback engine ("HiFiMusicPlayer") and
// the AirPlay receiver ("airplay"). A producer locks the output under its
// name before it uses it; further locks under the same name only count up,
// and the output is free again when every lock has been released. Every
// operation takes the device's own mutex, so a test and a change never
// interleave with another thread's change; a caller's test-then-lock
// sequence as a whole is not atomic, so the result of lock() decides.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

// Owner names in use.
constexpr const char* kOwnerMusicPlayer = "HiFiMusicPlayer";
constexpr const char* kOwnerAirplay = "airplay";

class AudioOutputDevice {
public:
    AudioOutputDevice() = default;
    virtual ~AudioOutputDevice() = default;
    AudioOutputDevice(const AudioOutputDevice&) = delete;
    AudioOutputDevice& operator=(const AudioOutputDevice&) = delete;

    // Kind of device; 0 for every output the service has.
    virtual int getDeviceType();

    virtual bool isOwner(const std::string& name);
    // True while nobody owns the output.
    virtual bool isFree();
    // 0 when the output was free or already owned by name (the lock count
    // grows by one); -1 when another owner holds it (nothing changes).
    virtual int lock(const std::string& name);
    // 0 when name owns the output (the count drops by one and the output is
    // free at 0); -1 when name is not the owner (nothing changes).
    virtual int unlock(const std::string& name);
    // The current owner ("" when free).
    virtual std::string getOwner();

    // Times the current owner has locked the output.
    uint32_t getLockCount();

    std::string getName();
    void setName(const std::string& name);

private:
    std::mutex mutex_;
    std::string name_;
    std::string owner_;
    uint32_t lockCount_ = 0;
};
