// The messages the front panel sends to the key server.
#pragma once

#include <QByteArray>

// Type 30, 21 bytes: the front-panel brightness value (the level times 3).
QByteArray frontPanelLevelMessage(int value);
// Type 34, 22 bytes: u16 2, leave DLNA mode.
QByteArray leaveDlnaMessage();
// Type 34, 23 bytes: 8, 0, 0, drop control.
QByteArray dropControlMessage();
// Type 6, 21 bytes: digital input 0, 1, 2 of the selection screen sent as
// 3, 2, 4. Another index gives an empty array.
QByteArray digitalInputMessage(int input);
// Type 20, 24 bytes: u32 0 (internet-radio screen).
QByteArray radioStartMessage();
// Type 36, 20 bytes (internet-radio screen).
QByteArray radioStopMessage();
