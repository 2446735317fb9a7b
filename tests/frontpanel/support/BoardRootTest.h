// A test fixture with a private board root (BOARD_ROOT) holding
// "/root/zelk", "/run/shm" and "/root/image", and the program-wide settings
// and Wi-Fi values back at their start values.
#pragma once

#include "DeviceSettings.h"
#include "ScratchDir.h"
#include "WifiConfig.h"

#include <QString>

#include <gtest/gtest.h>

class BoardRootTest : public ::testing::Test {
public:
    BoardRootTest() : env_("BOARD_ROOT", dir_.path())
    {
        dir_.mkdirs("root/zelk");
        dir_.mkdirs("root/image");
        dir_.mkdirs("run/shm");
        resetProgramValues();
    }
    ~BoardRootTest() override { resetProgramValues(); }

    static void resetProgramValues()
    {
        resetSettingsToDefaults();
        wifiScanList.clear();
        savedSsids.clear();
        savedPasswords.clear();
        currentSsid.clear();
        lastConnectSsid.clear();
        wifiPassword.clear();
    }
    // The full path of a board file.
    QString boardFile(const char* relative) const
    {
        return QString::fromStdString(dir_.file(relative));
    }

    ScratchDir dir_;
    ScopedEnv env_;
};
