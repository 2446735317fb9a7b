// The list of source plugins of the service, in load order.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CMediaSourcePlugin;

class CPluginMgr {
public:
    // Makes one built-in plugin (null when it cannot be made).
    using Factory = std::function<CMediaSourcePlugin*()>;

    CPluginMgr();
    // Frees the list itself, not the plugins (unloadAll deletes them).
    virtual ~CPluginMgr();
    CPluginMgr(const CPluginMgr&) = delete;
    CPluginMgr& operator=(const CPluginMgr&) = delete;

    // Creates each built-in plugin, initialises it and, when that gives 0,
    // applies its configuration and appends it. Returns the number loaded.
    virtual int loadPlugins();
    // Uninitialises and deletes every plugin; the list is emptied.
    void unloadAll();
    // The first plugin whose match(address) is not 0, or null.
    CMediaSourcePlugin* findPlugin(const std::string& address);

    // Appends an initialised plugin (owned from now on).
    void addPlugin(CMediaSourcePlugin* plugin);
    size_t count() const;

    // The built-in plugins loadPlugins creates, in order. A plugin module
    // registers its factory once at start-up.
    static void registerBuiltin(const std::string& name, Factory factory);
    static void clearBuiltins();

private:
    mutable std::mutex mutex_;
    std::vector<CMediaSourcePlugin*> plugins_;
};
