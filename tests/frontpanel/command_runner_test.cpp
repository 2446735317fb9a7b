// sanitizer: no-thread QProcess watches its children from a thread of its own
// The command runner runs real programs from argument vectors: values reach
// the program as they are, output is captured or sent to a file, failures
// come back as codes.
#include "CommandRunner.h"
#include "ScratchDir.h"

#include <gtest/gtest.h>

namespace {

TEST(CommandRunner, ArgumentsReachTheProgramUnchanged)
{
    ProcessRunner runner;
    CommandResult result;
    const QString hostile = QStringLiteral("a b; echo injected $(id) `id` > /tmp/x \"q\" 'q'");
    EXPECT_EQ(runner.run(QStringLiteral("/usr/bin/printf"),
                         {QStringLiteral("[%s]\\n"), hostile, QString::fromUtf8("Café")},
                         CommandOptions(), &result),
              0);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(QString::fromUtf8(result.output),
              QStringLiteral("[") + hostile + QStringLiteral("]\n[") +
                  QString::fromUtf8("Café") + QStringLiteral("]\n"));
}

TEST(CommandRunner, OutputToAFile)
{
    ScratchDir dir;
    ProcessRunner runner;
    CommandOptions options;
    options.stdoutFile = QString::fromStdString(dir.file("out.txt"));
    dir.write("out.txt", "old content that is longer");
    EXPECT_EQ(runner.run(QStringLiteral("/bin/echo"), {QStringLiteral("fresh")}, options), 0);
    EXPECT_EQ(ScratchDir::read(dir.file("out.txt")), "fresh\n");
}

TEST(CommandRunner, FailuresComeBackAsCodes)
{
    ProcessRunner runner;
    CommandResult result;
    EXPECT_EQ(runner.run(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exit 3")},
                         CommandOptions(), &result),
              3);
    EXPECT_EQ(result.exitStatus, 3);
    EXPECT_EQ(runner.run(QStringLiteral("/nonexistent/program"), {}), -1);
    CommandOptions quick;
    quick.timeoutMs = 300;
    EXPECT_EQ(runner.run(QStringLiteral("/bin/sleep"), {QStringLiteral("600")}, quick), -2);
    EXPECT_EQ(runner.run(QStringLiteral("/bin/sh"),
                         {QStringLiteral("-c"), QStringLiteral("kill -9 $$")}),
              -2);
}

TEST(CommandRunner, BoardPathsResolveUnderTheBoardRoot)
{
    {
        ScopedEnv env("BOARD_ROOT", "/tmp/board");
        EXPECT_EQ(boardPath(QStringLiteral("/root/zelk/setting.conf")),
                  QStringLiteral("/tmp/board/root/zelk/setting.conf"));
        EXPECT_EQ(boardPath(QStringLiteral("relative")), QStringLiteral("relative"));
    }
    ScopedEnv env("BOARD_ROOT", "");
    EXPECT_EQ(boardPath(QStringLiteral("/run/shm/usb")), QStringLiteral("/run/shm/usb"));
}

TEST(CommandRunner, TheRunnerInUseCanBeReplaced)
{
    class Fixed : public CommandRunner {
    public:
        int run(const QString&, const QStringList&, const CommandOptions&, CommandResult*) override
        {
            return 42;
        }
    } fixed;
    setCommandRunner(&fixed);
    EXPECT_EQ(commandRunner().run(QStringLiteral("/bin/true"), {}), 42);
    setCommandRunner(nullptr);
    EXPECT_EQ(commandRunner().run(QStringLiteral("/bin/true"), {}), 0);
}

} // namespace
