// Main of the front-panel tests: one application object for the whole run,
// on the offscreen platform unless the environment names another (Xvfb for
// the screenshot tests).
#include <QApplication>
#include <gtest/gtest.h>

#include <cstdlib>

// Qt 5.15's offscreen platform plugin never frees its screen and cursor
// objects; the leak checker is told so (full stacks, so the plugin's frames
// are seen behind Qt's allocations).
extern "C" const char* __lsan_default_suppressions() { return "leak:libqoffscreen.so\n"; }
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
