// The whole player on one scratch board root, as a person meets it: a
// private Xvfb of 800x480, the real Sonvera playing into the FPGA board
// stand-in (its capture holds the exact bytes played), the board pictures,
// the board-script stand-ins, the sample library on "usb1", and the real
// `frontpanel` driven by key messages from a key server in the test.
//
//   PanelRig rig;
//   fixtures::writeFlac(rig.storage("Mine/a.flac"), ...);   // before start()
//   ASSERT_TRUE(rig.start());
//   rig.key(panelkeys::kRight);
//   ASSERT_TRUE(rig.waitLine("some log line"));
//   const QImage shot = rig.screenshot("home");
//
// Used on the test's main thread; every wait is bounded and ends early on
// its condition. Children die with the test (parent-death signal), and the
// destructor ends them all.
#pragma once

#include "KorvelStandIn.h"
#include "PanelProgram.h"
#include "ServiceHarness.h"
#include "XvfbDisplay.h"

#include <QImage>
#include <QString>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

class PanelRig {
public:
    static constexpr int kWaitMs = 30000;

    PanelRig();
    ~PanelRig();
    PanelRig(const PanelRig&) = delete;
    PanelRig& operator=(const PanelRig&) = delete;

    // --- before start() ---
    const std::string& board() const { return service.boardRoot(); }
    // A file or folder of the board root ("root/zelk/setting.conf").
    std::string boardFile(const std::string& relative) const { return board() + "/" + relative; }
    // A path on the USB stick "usb1" (the sample library's storage root);
    // its folder is created.
    std::string storage(const std::string& relative) const;
    // Environment of the front panel's next start (start() or restartPanel()).
    void setPanelEnv(const std::string& name, const std::string& value) { panelEnv_[name] = value; }
    // A line for the settings file before start() (e.g. "digitout 0").
    void addSetting(const std::string& line) { settings_ += line + "\n"; }

    // Lays out the board, starts Xvfb, the service, the key server and the
    // front panel, and waits until the home screen is drawn and the front
    // panel took its key connection.
    ::testing::AssertionResult start(int timeoutMs = 90000);

    // --- keys and waits ---
    // Sends one key; false when no front panel is connected.
    bool key(uint32_t code);
    // Sends the keys one by one, each after the screen went quiet (no frame
    // for 150 ms, up to 5 s) so none overtakes the screen it is meant for.
    bool keys(std::initializer_list<uint32_t> codes);
    // Waits until `done` holds; true when it did.
    static bool waitUntil(const std::function<bool()>& done, int timeoutMs = kWaitMs);
    // Waits for a front-panel output line after the last key (or after
    // `afterUs`, panelMonotonicUs(), when given).
    bool waitLine(const std::string& text, int timeoutMs = kWaitMs, long long afterUs = -1);
    // Waits until the service's output holds the text n times.
    bool waitService(const std::string& text, int count = 1, int timeoutMs = kWaitMs);
    // Waits until no frame was drawn for quietMs (frames painting only
    // `ignore` do not count); false when the screen kept changing.
    bool settle(int quietMs = 300, int timeoutMs = 10000, const std::string& ignore = std::string());
    // The instant (panelMonotonicUs) just before the last key was written.
    long long lastKeyUs() const { return lastKeyUs_; }

    // --- the board ---
    KorvelRecord record() const { return KorvelRecord(KorvelOutputDir(board())); }
    long long captureSize() const;
    // Waits until the capture holds at least `bytes` bytes.
    bool waitCapture(long long bytes, int timeoutMs = kWaitMs) const;
    // The board scripts' call log and the settings file.
    std::string calls() const;
    std::string settingsFile() const;

    // --- the screen ---
    // A picture of the X screen, also written as <artifacts>/<name>.png.
    // A null image when it could not be taken (with a test failure).
    QImage screenshot(const QString& name);
    // Screenshots until one `shows` what the test waits for (the screen may
    // still be catching up with the last key or the service); the last one
    // taken when none did within timeoutMs.
    QImage screenshotShowing(const QString& name, const std::function<bool(const QImage&)>& shows,
                             int timeoutMs = kWaitMs);

    // --- restarts ---
    // Kills the service (SIGKILL) and waits for its end.
    void killService();
    // Starts the service again on the same board and port.
    ::testing::AssertionResult restartService();
    // Ends the front panel (SIGTERM); its exit status.
    int stopPanel();
    // Starts the front panel again on the same board (with the environment
    // as setPanelEnv left it) and waits as start().
    ::testing::AssertionResult restartPanel(int timeoutMs = 60000);

    // Text describing the run for failure messages: the front panel's
    // output tail and the service's.
    std::string describe();

    ServiceHarness service;
    PanelKeyServer keyServer;
    std::unique_ptr<XvfbDisplay> xvfb;
    std::unique_ptr<PanelProgram> panel;

private:
    ::testing::AssertionResult startPanel(int timeoutMs);

    std::map<std::string, std::string> panelEnv_;
    std::string settings_;
    long long lastKeyUs_ = 0;
};
