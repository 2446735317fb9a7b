// The source plugin manager and the plugin base.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "plugin/MediaSourcePlugin.h"
#include "plugin/PluginMgr.h"

namespace {

struct Journal {
    std::vector<std::string> calls;
};

class TestPlugin : public CMediaSourcePlugin {
public:
    TestPlugin(const std::string& name, const std::string& host, int initResult, Journal* journal)
        : initResult_(initResult), journal_(journal) {
        setName(name);
        setHost(host);
        setDescription("plugin for " + host);
    }
    ~TestPlugin() override { journal_->calls.push_back("delete " + getName()); }
    int init() override {
        journal_->calls.push_back("init " + getName());
        return initResult_;
    }
    int applyConfig() override {
        journal_->calls.push_back("applyConfig " + getName());
        return 0;
    }
    int canHandle(const std::string&) override { return 1; }
    void uninit() override { journal_->calls.push_back("uninit " + getName()); }
    int request(const std::string&) override { return 0; }

    // Reports through the callback stored by the base convert.
    int finish(int error, const char* address) { return complete(error, address); }

private:
    int initResult_;
    Journal* journal_;
};

struct Completion {
    int calls = 0;
    int error = 99;
    std::string address;
    CMediaSourcePlugin* plugin = nullptr;
};

int recordCompletion(void* context, CMediaSourcePlugin* plugin, int error, const char* address) {
    auto* c = static_cast<Completion*>(context);
    ++c->calls;
    c->error = error;
    c->address = address ? address : "";
    c->plugin = plugin;
    return 0;
}

class PluginMgrTest : public ::testing::Test {
protected:
    void TearDown() override { CPluginMgr::clearBuiltins(); }
    Journal journal;
};

TEST_F(PluginMgrTest, EmptyManagerFindsNothingAndUnloadsNothing) {
    CPluginMgr mgr;
    EXPECT_EQ(mgr.findPlugin("http://music.example/track/1"), nullptr);
    EXPECT_EQ(mgr.findPlugin(""), nullptr);
    mgr.unloadAll();
    EXPECT_EQ(mgr.count(), 0u);
}

TEST_F(PluginMgrTest, LoadKeepsOnlyPluginsWhoseInitSucceedsInOrder) {
    CPluginMgr::registerBuiltin("a", [this] { return new TestPlugin("a", "host-a", 0, &journal); });
    CPluginMgr::registerBuiltin("b", [this] { return new TestPlugin("b", "host-b", -1, &journal); });
    CPluginMgr::registerBuiltin("c", [this] { return new TestPlugin("c", "host-c", 0, &journal); });
    CPluginMgr mgr;
    EXPECT_EQ(mgr.loadPlugins(), 2);
    EXPECT_EQ(mgr.count(), 2u);
    std::vector<std::string> expected = {"init a", "applyConfig a", "init b", "delete b",
                                         "init c", "applyConfig c"};
    EXPECT_EQ(journal.calls, expected);

    ASSERT_NE(mgr.findPlugin("HOST-A"), nullptr);
    EXPECT_EQ(mgr.findPlugin("host-a")->getName(), "a");
    EXPECT_EQ(mgr.findPlugin("host-c")->getName(), "c");
    EXPECT_EQ(mgr.findPlugin("host-b"), nullptr);

    journal.calls.clear();
    mgr.unloadAll();
    std::vector<std::string> unloaded = {"uninit a", "delete a", "uninit c", "delete c"};
    EXPECT_EQ(journal.calls, unloaded);
    EXPECT_EQ(mgr.findPlugin("host-a"), nullptr);
    EXPECT_EQ(mgr.findPlugin("host-c"), nullptr);
}

TEST_F(PluginMgrTest, FirstMatchingPluginInListOrderWins) {
    CPluginMgr mgr;
    mgr.addPlugin(new TestPlugin("first", "same.host", 0, &journal));
    mgr.addPlugin(new TestPlugin("second", "same.host", 0, &journal));
    ASSERT_NE(mgr.findPlugin("Same.Host"), nullptr);
    EXPECT_EQ(mgr.findPlugin("Same.Host")->getName(), "first");
    mgr.unloadAll();
}

TEST_F(PluginMgrTest, BaseMatchComparesTheWholeAddressIgnoringCase) {
    TestPlugin plugin("p", "api.music.example", 0, &journal);
    struct Case {
        const char* address;
        int expected;
    } cases[] = {
        {"api.music.example", 1},
        {"API.Music.Example", 1},
        {"api.music.example/track", 0},
        {"http://api.music.example", 0},
        {"api.music.exampl", 0},
        {"", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(plugin.match(c.address), c.expected) << c.address;
}

TEST_F(PluginMgrTest, TextsAreCopiesAndConvertStoresTheCallback) {
    TestPlugin plugin("Name", "host", 0, &journal);
    EXPECT_EQ(plugin.getName(), "Name");
    EXPECT_EQ(plugin.getHost(), "host");
    EXPECT_EQ(plugin.getDescription(), "plugin for host");

    // Without a conversion there is no callback to report to.
    EXPECT_EQ(plugin.finish(0, "x"), 0);

    Completion first, second;
    EXPECT_EQ(plugin.convert("host/1", &first, &recordCompletion), 0);
    plugin.finish(0, "http://stream/1");
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(first.error, 0);
    EXPECT_EQ(first.address, "http://stream/1");
    EXPECT_EQ(first.plugin, &plugin);

    // The next conversion replaces callback and context.
    EXPECT_EQ(plugin.convert("host/2", &second, &recordCompletion), 0);
    plugin.finish(-3, nullptr);
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(second.calls, 1);
    EXPECT_EQ(second.error, -3);
    EXPECT_EQ(second.address, "");
}

}  // namespace
