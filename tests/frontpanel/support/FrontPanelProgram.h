// The whole front-panel program as a child process in a scratch board root,
// driven by the key-server stand-in with a script. Used on the GUI thread
// of a test; each call waits on the event loop with a bound.
#pragma once

#include "PanelProgram.h"
#include "ScratchDir.h"

#include <QByteArray>
#include <QMap>
#include <QProcess>
#include <QString>

#include <string>

class ProgramRun {
public:
    // Installs the board-script stand-ins and a small board: a settings
    // file, the power-off picture, the frame buffer, the backlight file,
    // one label row and a USB storage folder.
    ProgramRun();

    // Starts the key-server stand-in with the script, then the program; may
    // be called again after finish() to start the program anew on the same
    // board. Fails the test (fatal) when either cannot be started.
    void start(const QString& script, const QMap<QString, QString>& extraEnv = {});

    // Waits (up to 60 s) for the program's end; its exit status, -1 when it
    // crashed or hung (it is then killed).
    int finish();

    // The board scripts' call log.
    std::string calls() const;

    // The settings file as the program left it ("/root/zelk/setting.conf").
    std::string settingsFile() const;

    ScratchDir board;
    QProcess keys;
    QProcess program;
    QByteArray out;
    QByteArray keyLog;
};

// Key codes the stand-in's scripts send: the board's own.
namespace programkeys {
using namespace panelkeys;
} // namespace programkeys

// "key CODE\n" for each code.
QString keyScript(std::initializer_list<int> codes);

// From the home menu to the settings entry and OK: the settings screen on
// row 0.
QString settingsMenuScript();

// Home menu to the settings entry, OK, down to the row, OK, then the keys
// that confirm; a sleep key last ends a run whose settings screen does not
// move yet.
QString settingsRowScript(int row, const QString& confirm);
