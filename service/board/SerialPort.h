// Serial line set-up through termios.
#pragma once

enum class SerialFlow { None = 0, Hardware = 1, Software = 2 };

// Sets fd's line raw (binary bytes pass unchanged, reads return what has
// arrived) with the given speed (4800 .. 500000 baud), flow control, data
// bits (5..8), parity ('N', 'O', 'E' or 'S', either case) and stop bits (1
// or 2). 0, or -1 after printing what was refused.
[[nodiscard]] int SerialSetup(int fd, int speed, SerialFlow flow, int bits, char parity, int stop);
