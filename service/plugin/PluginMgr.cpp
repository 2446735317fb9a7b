/*
 * Keeps a process-wide list of named plugin factories and, in each manager, the plugins made from
 * them. loadPlugins creates and initialises the plugins, findPlugin picks one by address, and
 * unloadAll shuts them down and deletes them. The factory list and the plugin list have separate
 * mutexes.
 */
#include "plugin/PluginMgr.h"

#include <cstdio>
#include <utility>

#include "plugin/MediaSourcePlugin.h"

namespace {

struct Builtin {
    std::string name;
    CPluginMgr::Factory factory;
};

// Built on first use, so registration also works from static initialisers, whatever their order.
std::mutex& builtinMutex() {
    static std::mutex m;
    return m;
}

std::vector<Builtin>& builtins() {
    static std::vector<Builtin> list;
    return list;
}

}  // namespace

CPluginMgr::CPluginMgr() = default;

CPluginMgr::~CPluginMgr() = default;

void CPluginMgr::registerBuiltin(const std::string& name, Factory factory) {
    std::lock_guard<std::mutex> guard(builtinMutex());
    for (auto& b : builtins()) {
        // A known name gets the new factory but keeps its place in the load order.
        if (b.name == name) {
            b.factory = std::move(factory);
            return;
        }
    }
    builtins().push_back({name, std::move(factory)});
}

void CPluginMgr::clearBuiltins() {
    std::lock_guard<std::mutex> guard(builtinMutex());
    builtins().clear();
}

int CPluginMgr::loadPlugins() {
    std::vector<Builtin> list;
    {
        std::lock_guard<std::mutex> guard(builtinMutex());
        // Working on a copy lets factories and init run without the lock, so they may register
        // builtins themselves.
        list = builtins();
    }
    int loaded = 0;
    for (auto& b : list) {
        CMediaSourcePlugin* plugin = b.factory ? b.factory() : nullptr;
        if (!plugin) continue;
        if (plugin->init() != 0) {
            printf("debug: plugin %s init fails\r\n", b.name.c_str());
            // A plugin whose init failed is deleted without uninit.
            delete plugin;
            continue;
        }
        plugin->applyConfig();
        addPlugin(plugin);
        ++loaded;
    }
    return loaded;
}

void CPluginMgr::unloadAll() {
    std::vector<CMediaSourcePlugin*> list;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // Once swapped out, the plugins can no longer be found, and uninit runs without the mutex.
        // Pointers handed out earlier by findPlugin become invalid here.
        list.swap(plugins_);
    }
    for (CMediaSourcePlugin* plugin : list) {
        plugin->uninit();
        delete plugin;
    }
}

// The first match in load order wins. The manager keeps ownership of the result.
CMediaSourcePlugin* CPluginMgr::findPlugin(const std::string& address) {
    std::lock_guard<std::mutex> guard(mutex_);
    for (CMediaSourcePlugin* plugin : plugins_) {
        if (plugin->match(address) != 0) return plugin;
    }
    return nullptr;
}

// Takes ownership: unloadAll later deletes the plugin, so it must come from new and be added once.
void CPluginMgr::addPlugin(CMediaSourcePlugin* plugin) {
    if (!plugin) return;
    std::lock_guard<std::mutex> guard(mutex_);
    plugins_.push_back(plugin);
}

size_t CPluginMgr::count() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return plugins_.size();
}
