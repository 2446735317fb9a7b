// The control server's local socket path: a second server never takes the
// path of one that still answers on it, and a leftover of a run that ended is
// still replaced.
#include "control/RemoteControl.h"

#include "ScratchDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Connects to the local socket at path: true when a server accepted.
bool Answers(const std::string& path)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", path.c_str());
    const bool ok = fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    if (fd >= 0)
        close(fd);
    return ok;
}

} // namespace

TEST(RemoteControlSocketPath, SecondServerLeavesALiveSocketToTheFirst)
{
    ScratchDir dir;
    const std::string path = dir.file("Sonvera.sock");
    CRemoteControl first;
    ASSERT_EQ(first.startUnix(path), 0);

    CRemoteControl second;
    EXPECT_EQ(second.startUnix(path), -1);
    EXPECT_EQ(second.socketPath(), "");
    EXPECT_EQ(second.stop(), -1);
    // The refused start neither removed nor replaced the first one's file.
    EXPECT_TRUE(Answers(path));
    EXPECT_EQ(first.socketPath(), path);

    // Once the first has stopped the path is free again.
    first.stop();
    EXPECT_FALSE(ScratchDir::exists(path));
    ASSERT_EQ(second.startUnix(path), 0);
    EXPECT_TRUE(Answers(path));
    second.stop();
}

TEST(RemoteControlSocketPath, SocketOfAServerThatEndedIsReplaced)
{
    ScratchDir dir;
    const std::string path = dir.file("Sonvera.sock");
    {
        // Listening once, then closed without removing its file: what a
        // crashed run leaves.
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        struct sockaddr_un addr {};
        addr.sun_family = AF_UNIX;
        snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", path.c_str());
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
        ASSERT_EQ(listen(fd, 1), 0);
        close(fd);
    }
    struct stat st;
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    ASSERT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_FALSE(Answers(path));

    CRemoteControl server;
    ASSERT_EQ(server.startUnix(path), 0);
    EXPECT_TRUE(Answers(path));
    server.stop();
    EXPECT_FALSE(ScratchDir::exists(path));
}
