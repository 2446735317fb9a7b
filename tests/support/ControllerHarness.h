// A command controller wired to a recording fake engine and a recording
// sender, with the board's files in a scratch folder.
#pragma once

#include <json/json.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ControlCommand.h"
#include "FakePlayerEngine.h"
#include "RecordingSender.h"
#include "ScratchDir.h"
#include "control/PlayerController.h"

class ControllerHarness {
public:
    ControllerHarness()
        : board_("BOARD_ROOT", dir.path()), lists_("PLAYLIST_PATH", dir.file("lists"))
    {
        dir.mkdirs("root/zelk");
        dir.mkdirs("lists");
    }

    ~ControllerHarness()
    {
        if (controller)
            controller->release();
    }

    // Builds and initialises the controller; the fake engine is made by init.
    void start(std::function<void(FakePlayerEngine&)> prepare = nullptr, bool withEngine = true)
    {
        auto factory = [this, prepare, withEngine]() -> std::unique_ptr<IPlayerEngine> {
            if (!withEngine)
                return nullptr;
            auto engine = std::make_unique<FakePlayerEngine>();
            fake = engine.get();
            if (prepare)
                prepare(*engine);
            return engine;
        };
        controller.reset(new CPlayerController(factory));
        controller->setSender(&sender);
        controller->init();
        if (controller->getPlayer() == nullptr)
            fake = nullptr;
    }

    static std::unique_ptr<CControlCommand> message(const std::string& json, int fd = 7)
    {
        std::unique_ptr<CControlCommand> m(new CControlCommand(fd));
        const std::string frame = "--b--\n" + json + "\n\n--0--\n";
        if (m->Parse(frame) != 0)
            throw std::runtime_error("test request does not parse: " + json);
        return m;
    }

    // Hands one request to the controller as the control server would.
    void command(const std::string& json, int fd = 7)
    {
        auto m = message(json, fd);
        controller->onCommand(m.get());
    }

    // Sends everything queued, one message per call as the server's loop does.
    void drain()
    {
        for (int i = 0; i < 100000 && controller->onIdle() != -1; ++i) {
        }
    }

    // Polls (draining the queue) until pred holds; generous bound.
    bool waitFor(const std::function<bool()>& pred, int timeoutMs = 20000)
    {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < until) {
            drain();
            if (pred())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        drain();
        return pred();
    }

    std::string playlist(const std::string& name, const std::vector<std::string>& entries)
    {
        std::string text = "#EXTM3U\n";
        for (const std::string& e : entries)
            text += e + "\n";
        return dir.write("lists/" + name, text);
    }

    ScratchDir dir;
    RecordingSender sender;
    std::unique_ptr<CPlayerController> controller;
    FakePlayerEngine* fake = nullptr; // owned by the controller

private:
    ScopedEnv board_;
    ScopedEnv lists_;
};
