#include "KeyServerMessages.h"

#include "KeyMessageFrame.h"

namespace {

QByteArray message(uint16_t type, const std::vector<uint8_t>& payload)
{
    const std::vector<uint8_t> bytes = keymsg::encode(type, payload);
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()));
}

} // namespace

QByteArray frontPanelLevelMessage(int value)
{
    return message(keymsg::kTypeFrontPanelLevel, {static_cast<uint8_t>(value)});
}

QByteArray leaveDlnaMessage()
{
    return message(keymsg::kTypeDlna, {2, 0});
}

QByteArray dropControlMessage()
{
    return message(keymsg::kTypeDlna, {8, 0, 0});
}

QByteArray digitalInputMessage(int input)
{
    static const uint8_t codes[] = {3, 2, 4};
    if (input < 0 || input > 2)
        return QByteArray();
    return message(keymsg::kTypeDigitalInput, {codes[input]});
}

QByteArray radioStartMessage()
{
    return message(keymsg::kTypeRadio20, {0, 0, 0, 0});
}

QByteArray radioStopMessage()
{
    return message(keymsg::kTypeRadio36, {});
}
