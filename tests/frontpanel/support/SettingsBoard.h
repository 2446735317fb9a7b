// A temporary board for the settings screens' tests: BOARD_ROOT points at a
// scratch folder, the device settings and the label table start empty, and
// a label table in four languages can be written.
#pragma once

#include "ScratchDir.h"

#include <QString>

#include <memory>
#include <string>

class SettingsBoard {
public:
    SettingsBoard();
    ~SettingsBoard();

    // Writes "/root/labeltext" with the settings menu's texts and, at entry
    // 43, the language names, and loads it; rows: how many rows to keep
    // (all by default).
    void writeLabelTable(int rows = -1);
    // The board file's full path.
    std::string file(const std::string& boardPath) const;
    std::string write(const std::string& boardPath, const std::string& content) const;
    const ScratchDir& dir() const { return dir_; }

private:
    ScratchDir dir_;
    std::unique_ptr<ScopedEnv> env_;
};
