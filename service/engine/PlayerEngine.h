// The playback engine as the command controller drives it.
//
// CHiFiMusicPlayer implements IPlayerEngine; the controller owns one engine
// and receives its events through IMessageHandler. Tests drive the
// controller with a recording engine behind the same interface.
#pragma once

#include <string>

class CMetadata;
class CAudioRender;

// The engine's state as getState() reports it (and the status record's
// "state" key).
enum class EngineState : int {
    Uninitialized = 0, // constructed, or after uninit
    Idle = 1,          // initialised, nothing open (also while an open waits)
    Opened = 2,        // a source is open and being buffered, not rendering
    Seeking = 3,       // a seek command is queued
    Paused = 4,        // rendering paused, or everything has been played out
    Playing = 5,       // the render runs
    Stopping = 6,      // a stop command is queued
    Error = -1,        // the last open or plugin conversion failed
};

// Event codes passed to IMessageHandler::onPlayerMessage.
enum class PlayerMessage : int {
    OpenCompleted = 256,  // an open command opened the source (state 2)
    BufferReady = 257,    // enough audio buffered after an open or seek
    PlayCompleted = 258,  // the render has played everything (state was 5)
    RenderEvent = 260,    // the render reported an event (a = value)
    SeekCompleted = 261,  // a seek command has been executed (state 2)
    PlayError = -1,       // open/conversion failed (a = 0), Play in a wrong
                          // state (a = -2), or a render error (a = code)
};

// How DSD sources reach the output (setOutputMode).
enum class OutputMode : int {
    DsdDirect = 1, // raw DSD to the output
    DsdToPcm = 2,  // DSD converted to PCM (the default)
};

// Receiver of the engine's events. Called on the engine's own threads
// (file-read thread, render thread, or the caller of Play); never while the
// engine holds its own mutex.
class IMessageHandler {
public:
    virtual ~IMessageHandler() = default;
    virtual void onPlayerMessage(int code, int a, int b) = 0;
};

class IPlayerEngine {
public:
    virtual ~IPlayerEngine() = default;

    // Life cycle (controller's thread).
    // 0 on success; negative when the engine cannot run (the controller then
    // deletes it and runs without one).
    virtual int init() = 0;
    virtual void uninit() = 0;
    // The handler is not owned; null means no events are sent.
    virtual void setMessageHandler(IMessageHandler* handler) = 0;

    // Requests. open/play return 1 when the open was queued, 0 when refused
    // (output owned by another producer, read thread not running, an earlier
    // open still loading, or a source still open). endMs <= 0 plays to the end.
    virtual int play(const std::string& url) = 0; // open(url, 0, -1)
    virtual int open(const std::string& url, int startMs, int endMs) = 0;
    virtual void closeMusicFile() = 0;
    // Starts or resumes rendering in states 2 and 4; in any other state it
    // reports event -1 with code -2.
    virtual void Play() = 0;
    // Returns with the engine idle: synchronously on the file-read thread,
    // otherwise after the read thread ran the stop or after about 500 ms.
    // An open still pending is given up (its blocking reads are interrupted)
    // and ends without an event; the engine then takes the next open.
    virtual void stop() = 0;
    virtual void pause() = 0;          // only in state 5
    virtual void seek(int ms) = 0;     // only in states 4 and 5; ms relative to the range start

    // Queries (any thread).
    virtual double getDuration() = 0;  // ms; 0 unless a source is open
    virtual double getPosition() = 0;  // ms relative to the range start
    virtual int getSampleRate() = 0;   // Hz, or the DSD format code in direct DSD output
    virtual int getChannels() = 0;
    virtual int getBitsPerSample() = 0;
    virtual int getState() = 0;        // an EngineState value
    virtual bool isOpened() = 0;       // state 2 to 5
    virtual bool isNotLoading() = 0;   // no open request pending
    virtual std::string getUrl() = 0;  // copy of the current address
    // The reader's tag record (guarded by its own lock), or null without a reader.
    virtual CMetadata* getMetadata() = 0;

    // The shared audio output (for the AirPlay receiver), and its current
    // owner name ("" when free or when there is no render).
    virtual CAudioRender* getAudioRender() = 0;
    virtual std::string getOutputOwner() = 0;

    // Volume and mute pass straight to the render.
    virtual void setVolume(int volume) = 0;
    virtual int getVolume() = 0;
    virtual bool isMuted() = 0;
    virtual void setMute(int mute) = 0;

    // An OutputMode value; applies to the next open.
    virtual void setOutputMode(int mode) = 0;
};
