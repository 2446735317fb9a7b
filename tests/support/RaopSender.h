// A small AirPlay (RAOP) sender for tests: RTSP over TCP (OPTIONS with an
// Apple-Challenge checked against the receiver's public key, ANNOUNCE with an
// RSA-OAEP encrypted AES key, SETUP, RECORD, SET_PARAMETER, FLUSH, TEARDOWN)
// and RTP over UDP with AES-128-CBC encrypted, uncompressed ALAC frames. It
// answers the receiver's timing requests and resend requests and sends a
// sync packet about once a second of audio, as a real sender does.
//
// Every call blocks for at most the timeout (10 s) and returns false with a
// reason in error() when the receiver does not answer as expected.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Writes a fresh 2048-bit RSA key as PKCS#1 PEM ("BEGIN RSA PRIVATE KEY").
bool WriteThrowawayAirplayKey(const std::string& path);

class RaopSender {
public:
    // frameLength: stereo frames per RTP packet (the ALAC fmtp value).
    explicit RaopSender(std::string keyFile, int frameLength = 352);
    ~RaopSender();
    RaopSender(const RaopSender&) = delete;
    RaopSender& operator=(const RaopSender&) = delete;

    // OPTIONS (challenge checked), ANNOUNCE, SETUP, RECORD; then one timing
    // packet to the receiver's timing port, as PulseAudio's sender does.
    bool start(int port);
    // Sends interleaved 16-bit stereo samples, framesPerMs frames per
    // millisecond of wall time (0: as fast as the socket takes them).
    bool sendAudio(const std::vector<int16_t>& samples, int framesPerMs = 88);
    // Serves timing and resend requests for ms milliseconds.
    void serve(int ms);
    bool setVolume(float db);
    bool setMetadata(const std::string& title, const std::string& artist, const std::string& album);
    bool setCover(const std::string& jpegBytes);
    bool flush();
    bool teardown();
    // Closes every socket without a word to the receiver.
    void vanish();
    // count packets of timing traffic straight at the receiver's timing port.
    void floodTiming(int count);

    // A raw request on the RTSP connection; the status code, or -1.
    int request(const std::string& method, const std::map<std::string, std::string>& headers,
                const std::string& contentType = std::string(), const std::string& body = std::string());

    const std::string& error() const { return error_; }
    int serverPort() const { return serverPort_; }
    int timingPort() const { return timingPort_; }

private:
    bool connectTcp(int port);
    bool readResponse(int& status, std::map<std::string, std::string>& headers, std::string& body);
    bool checkChallenge(const std::string& challenge, const std::string& response);
    std::string encryptAesKey();
    void sendPacket(const std::vector<uint8_t>& packet, int port, int fd);
    void sendSync();
    void pollIncoming(int timeoutMs);
    std::vector<uint8_t> makeAudioPacket(const int16_t* samples, int frames);

    std::string keyFile_;
    int frameLength_;
    std::string error_;
    int tcp_ = -1;
    int control_ = -1;  // our control socket (resend requests, sync, resends)
    int timing_ = -1;   // our timing socket
    int cseq_ = 0;
    int serverPort_ = 0, controlPort_ = 0, timingPort_ = 0;
    uint8_t aesKey_[16] = {}, aesIv_[16] = {};
    uint16_t seq_ = 0;
    uint32_t rtpTime_ = 0;
    uint32_t ssrc_ = 0x1234abcd;
    bool first_ = true;
    uint32_t framesSinceSync_ = 0;
    std::map<uint16_t, std::vector<uint8_t>> sent_;  // by sequence number, for resends
    std::string session_;
    std::map<std::string, std::string> lastHeaders_;
};
