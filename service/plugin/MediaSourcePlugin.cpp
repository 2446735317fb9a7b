/*
 * Keeps a plugin's descriptive texts and the state of one conversion behind a single mutex.
 * convert stores the callback with its context, and complete later passes the outcome to it;
 * another convert before that replaces what was stored.
 */
#include "plugin/MediaSourcePlugin.h"

#include <strings.h>

CMediaSourcePlugin::CMediaSourcePlugin() = default;

CMediaSourcePlugin::~CMediaSourcePlugin() = default;

int CMediaSourcePlugin::convert(const std::string& address, void* context,
                                PluginCompletion callback) {
    std::lock_guard<std::mutex> guard(lock_);
    callback_ = callback;
    context_ = context;
    url_ = address;
    return 0;
}

int CMediaSourcePlugin::match(const std::string& address) {
    std::lock_guard<std::mutex> guard(lock_);
    // "Example.org" matches the host "example.org", but "example.org/a" already fails on length.
    return address.size() == host_.size() && strcasecmp(address.c_str(), host_.c_str()) == 0;
}

int CMediaSourcePlugin::complete(int error, const char* address) {
    PluginCompletion callback;
    void* context;
    {
        std::lock_guard<std::mutex> guard(lock_);
        callback = callback_;
        context = context_;
    }
    // Called without the lock, which is not recursive: the callback may itself call convert or a
    // getter. With no callback stored the result is 0.
    if (!callback) return 0;
    return callback(context, this, error, address);
}

std::string CMediaSourcePlugin::getName() const {
    // Returns a copy made under the lock, so a later setName cannot change it.
    std::lock_guard<std::mutex> guard(lock_);
    return name_;
}

std::string CMediaSourcePlugin::getHost() const {
    std::lock_guard<std::mutex> guard(lock_);
    return host_;
}

std::string CMediaSourcePlugin::getDescription() const {
    std::lock_guard<std::mutex> guard(lock_);
    return description_;
}

void CMediaSourcePlugin::setName(const std::string& text) {
    std::lock_guard<std::mutex> guard(lock_);
    name_ = text;
}

void CMediaSourcePlugin::setHost(const std::string& text) {
    std::lock_guard<std::mutex> guard(lock_);
    host_ = text;
}

void CMediaSourcePlugin::setDescription(const std::string& text) {
    std::lock_guard<std::mutex> guard(lock_);
    description_ = text;
}
