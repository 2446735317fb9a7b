#include "board/SerialPort.h"

#include <termios.h>

#include <cstdio>

namespace {

struct SpeedRow {
    int baud;
    speed_t code;
};
constexpr SpeedRow kSpeeds[] = {
    {4800, B4800},     {9600, B9600},     {19200, B19200},     {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400},   {460800, B460800},
    {500000, B500000},
};

} // namespace

int SerialSetup(int fd, int speed, SerialFlow flow, int bits, char parity, int stop)
{
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) {
        perror("tcgetattr error");
        return -1;
    }
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;

    const SpeedRow* row = nullptr;
    for (const SpeedRow& r : kSpeeds)
        if (r.baud == speed)
            row = &r;
    if (row == nullptr) {
        fprintf(stderr, "Unkown baude!\n");
        return -1;
    }
    cfsetispeed(&tio, row->code);
    cfsetospeed(&tio, row->code);

    tio.c_cflag &= ~CRTSCTS;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    switch (flow) {
    case SerialFlow::None:
        break;
    case SerialFlow::Hardware:
        tio.c_cflag |= CRTSCTS;
        break;
    case SerialFlow::Software:
        tio.c_iflag |= IXON | IXOFF | IXANY;
        break;
    default:
        fprintf(stderr, "Unkown c_flow!\n");
        return -1;
    }

    tio.c_cflag &= ~CSIZE;
    switch (bits) {
    case 5: tio.c_cflag |= CS5; break;
    case 6: tio.c_cflag |= CS6; break;
    case 7: tio.c_cflag |= CS7; break;
    case 8: tio.c_cflag |= CS8; break;
    default:
        fprintf(stderr, "Unkown bits!\n");
        return -1;
    }

    switch (parity) {
    case 'n': case 'N':
        tio.c_cflag &= ~(PARENB | CMSPAR);
        tio.c_iflag &= ~INPCK;
        break;
    case 'o': case 'O':
        tio.c_cflag |= PARENB | PARODD;
        tio.c_iflag |= INPCK;
        break;
    case 'e': case 'E':
        tio.c_cflag |= PARENB;
        tio.c_cflag &= ~PARODD;
        tio.c_iflag |= INPCK;
        break;
    case 's': case 'S': // space parity
        tio.c_cflag |= PARENB | CMSPAR;
        tio.c_cflag &= ~PARODD;
        break;
    default:
        fprintf(stderr, "Unkown parity!\n");
        return -1;
    }

    switch (stop) {
    case 1: tio.c_cflag &= ~CSTOPB; break;
    case 2: tio.c_cflag |= CSTOPB; break;
    default:
        fprintf(stderr, "Unkown stop!\n");
        return -1;
    }

    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    tcflush(fd, TCIFLUSH);
    if (tcsetattr(fd, TCSANOW, &tio) != 0) {
        perror("tcsetattr failed");
        return -1;
    }
    return 0;
}
