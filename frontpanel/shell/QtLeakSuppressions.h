// Qt 5.15's offscreen platform never frees its screen objects, and
// fontconfig keeps its font cache for the life of the process; the leak
// checker of sanitizer builds is told so, or every program that creates an
// application object on that platform fails at exit. Direct leaks of our own
// objects are still reported. Include in exactly one file per program and
// define there:
//   extern "C" const char* __lsan_default_suppressions() { return kQtLeakSuppressions; }
#pragma once

inline constexpr const char kQtLeakSuppressions[] =
    "leak:libqoffscreen.so\n"
    "leak:QScreen::QScreen\n"
    "leak:QPlatformScreen::QPlatformScreen\n"
    "leak:QWindowSystemInterface::handleScreenAdded\n"
    "leak:QtSharedPointer::ExternalRefCountData::getAndRef\n"
    "leak:QObject::QObject\n"
    // fontconfig keeps its font cache to the end of the process.
    "leak:libfontconfig.so\n";
