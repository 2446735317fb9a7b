// Main of the front-panel tests: one application object for the whole run,
// on the offscreen platform unless the environment names another (Xvfb for
// the screenshot tests).
#include "QtLeakSuppressions.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <cstdlib>

extern "C" const char* __lsan_default_suppressions()
{
    return kQtLeakSuppressions;
}

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Kept until the process ends, never destroyed: Qt 5.15's offscreen
    // platform leaves its screen objects behind when the application object
    // goes, which the leak checker of the sanitizer builds reports.
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
