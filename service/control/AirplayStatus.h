// The AirPlay receiver as the command controller sees it.
#pragma once

#include <string>

// Reports of the receiver to the controller.
class CAirplayServiceDelegate {
public:
    virtual ~CAirplayServiceDelegate() = default;
    // Never called by the receiver.
    virtual void onAirplayReserved1() {}
    virtual void onAirplayReserved2() {}
    // The sender's track metadata changed (receiver's threads).
    virtual void onAirplayMetadata() = 0;
    // The sender's volume changed, in percent.
    virtual void onAirplayVolume(int percent) = 0;
};

// What the controller reads of the receiver for its AirPlay status record.
class IAirplayStatus {
public:
    virtual ~IAirplayStatus() = default;
    // 0 stopped, 1 initialised, 2 started, 3 a sender streams and has sent
    // its metadata.
    virtual int getState() = 0;
    // Copies of the sender's title, artist and album.
    virtual void getMetadataTexts(std::string& title, std::string& artist,
                                  std::string& album) = 0;
};

// The receiver of a service built without AirPlay: never active.
class CInactiveAirplay : public IAirplayStatus {
public:
    int getState() override { return 0; }
    void getMetadataTexts(std::string& title, std::string& artist,
                          std::string& album) override
    {
        title.clear();
        artist.clear();
        album.clear();
    }
};
