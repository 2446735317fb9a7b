// What the command controller sends through: the control server in the
// service, a recording sender in tests.
#pragma once

class CControlCommand;

class IControlSender {
public:
    virtual ~IControlSender() = default;
    // Sends the message's frame to the message's own socket; 0 or -1.
    // The message stays the caller's.
    virtual int SendCommandResponse(CControlCommand* message) = 0;
    // Sends the message's frame to every registered client (skipping the
    // message's own socket when its "flag" is not 0); 0 or -1.
    virtual int Broadcast(CControlCommand* message) = 0;
    // A message has been queued (from any thread): the sending thread takes
    // it on its next pass instead of waiting out its idle pause.
    virtual void wake() {}
};
