#include "PlayerLog.h"

#include <QDebug>

#include <cstdarg>
#include <cstdio>

void PlayerLog(const char* format, ...)
{
    // Formatted here so that no caller text ever reaches Qt as a format.
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    qDebug("%s", line);
}
