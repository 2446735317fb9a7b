// One message received from the key server, as the dispatcher takes it.
#pragma once

#include <QList>

#include <cstdint>

struct CommandRecord {
    uint32_t keyCode = 0;   // type 31: the key code; else 0
    uint16_t keyState = 0;  // type 31: the key state; else 0
    uint16_t type = 0;      // the message type
    uint8_t payload[256] = {};  // the payload when it is 1..256 bytes long, else zeros
    uint16_t payloadLength = 0; // total length - 20
    uint32_t headerWord = 0;    // the header's u32 at byte 16
};

// The program-wide queue of received records, first in first out. The
// key-server link appends (GUI thread); the main window takes from the front.
QList<CommandRecord>& commandQueue();
