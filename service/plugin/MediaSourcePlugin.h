// Base of the source plugins: a plugin claims the addresses of one host and
// turns them, asynchronously, into playable stream addresses.
#pragma once

#include <mutex>
#include <string>

class CMediaSourcePlugin;

// Completion of a conversion: error 0 with the converted address, or a
// non-zero error (address null or empty). Returns 0.
typedef int (*PluginCompletion)(void* context, CMediaSourcePlugin* plugin, int error,
                                const char* address);

class CMediaSourcePlugin {
public:
    CMediaSourcePlugin();
    virtual ~CMediaSourcePlugin();
    CMediaSourcePlugin(const CMediaSourcePlugin&) = delete;
    CMediaSourcePlugin& operator=(const CMediaSourcePlugin&) = delete;

    virtual int init() = 0;
    virtual int applyConfig() = 0;
    // Base behaviour: remembers address, context and callback. A plugin adds
    // the request it starts; 0 when the conversion was started. The callback
    // may run before convert returns (on the caller's thread) or later on the
    // plugin's own thread.
    virtual int convert(const std::string& address, void* context, PluginCompletion callback);
    // 1 when this plugin converts the address.
    virtual int canHandle(const std::string& address) = 0;
    virtual void uninit() = 0;
    // Base behaviour: 1 when the whole address equals the host, case ignored.
    virtual int match(const std::string& address);
    virtual int request(const std::string& address) = 0;

    std::string getName() const;
    std::string getHost() const;
    std::string getDescription() const;

protected:
    // Reports the end of the running conversion through the stored callback.
    int complete(int error, const char* address);

    void setName(const std::string& text);
    void setHost(const std::string& text);
    void setDescription(const std::string& text);

    // The conversion state below is written by the engine's thread in
    // convert and read by the plugin's own thread when it completes.
    mutable std::mutex lock_;
    std::string name_;
    std::string host_;
    std::string description_;
    PluginCompletion callback_ = nullptr;
    void* context_ = nullptr;
    std::string url_;
};
