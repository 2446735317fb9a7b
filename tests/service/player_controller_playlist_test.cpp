// Playlists loaded from the playlist folder, next/previous, and the
// references the controller must refuse.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "ControllerHarness.h"

namespace {

// Sends out what is queued and gives the result of the latest "play" reply. The recorded messages
// are cleared afterwards, so a second call in the same test sees only later replies; notifications
// recorded up to then are lost with them.
int PlayResult(ControllerHarness& h)
{
    h.drain();
    auto replies = h.sender.find("play");
    // A missing reply gives a number that is neither 0 nor -1, so it fails whichever result the
    // caller expects. The early return also avoids calling back() on an empty vector, which is
    // undefined.
    if (replies.empty())
        return 12345;
    int r = replies.back().integer("result");
    h.sender.clear();
    return r;
}

// The fake engine's record of opens is not cleared by PlayResult, so this list covers the whole
// test so far, oldest first.
std::vector<std::string> OpenedUrls(ControllerHarness& h)
{
    std::vector<std::string> out;
    for (const auto& o : h.fake->opens())
        out.push_back(o.url);
    return out;
}

// The file goes into the JSON text unescaped, so it must not hold a quote or a backslash. Tests
// that pass type 1 for a playlist show that the reference, not the requested type, makes it a
// playlist.
std::string Play(const std::string& file, int type = 3)
{
    return R"({"cmd":"play","type":)" + std::to_string(type) + R"(,"file":")" + file +
           R"(","client-name":"device_app"})";
}

TEST(Playlist, HttpReferenceReadsTheLocalFileByNameAndPlaysTheIndex)
{
    ControllerHarness h;
    h.playlist("rock.m3u8", {"/m/0.flac", "/m/1.flac", "/m/2.flac", "/m/3.flac", "/m/4.flac"});
    h.start();
    h.command(Play("http://192.168.1.9:8080/some/where/playlist/rock.m3u8?index=3&key=k1", 1));
    EXPECT_EQ(PlayResult(h), -1) << "the path must start with /playlist/";

    // Only the folders before /playlist/ differ from the refused reference above. The single
    // opened URL below therefore also shows that the refused one opened nothing.
    h.command(Play("http://192.168.1.9:8080/playlist/rock.m3u8?index=3&key=k1", 1));
    EXPECT_EQ(PlayResult(h), 0);
    EXPECT_EQ(OpenedUrls(h), (std::vector<std::string>{"/m/3.flac"}));
    EXPECT_EQ(h.controller->playType(), 3);
    EXPECT_EQ(h.controller->playlistIndex(), 3);
    // The path is kept as the client sent it, with host and query, although the entries came from
    // the local file.
    EXPECT_EQ(h.controller->playPath(), "http://192.168.1.9:8080/playlist/rock.m3u8?index=3&key=k1");
    EXPECT_EQ(h.controller->sourceClient(), "device_app");
}

TEST(Playlist, IndexOutOfRangeOrNotANumberPlaysTheFirstEntry)
{
    // With entries 0 and 1, index 9 lies past the end, -2 before the start, and abc is no number;
    // the last two give no index at all. A new harness per query keeps the list of opened URLs to
    // one entry.
    for (const char* query : {"?index=9", "?index=-2", "?index=abc", "?key=x", ""}) {
        ControllerHarness h;
        h.playlist("a.m3u", {"/m/0.flac", "/m/1.flac"});
        h.start();
        h.command(Play(std::string("/playlist/a.m3u") + query));
        EXPECT_EQ(PlayResult(h), 0) << query;
        EXPECT_EQ(OpenedUrls(h), (std::vector<std::string>{"/m/0.flac"})) << query;
    }
}

TEST(Playlist, SameFileAndKeyIsNotReloaded)
{
    ControllerHarness h;
    h.playlist("a.m3u", {"/m/0.flac", "/m/1.flac"});
    h.start();
    h.command(Play("/playlist/a.m3u?index=1&key=k1"));
    EXPECT_EQ(PlayResult(h), 0);
    // The fake's open was never completed, so the test sets the playing state and clears the
    // loading mark by hand before it plays again.
    h.fake->setState(5);
    h.fake->setLoading(false);
    // The file on disk now differs in count (3 instead of 2) and in path (/n instead of /m), so
    // both the kept and the reloaded entries can be told apart below.
    h.playlist("a.m3u", {"/n/0.flac", "/n/1.flac", "/n/2.flac"});

    h.command(Play("/playlist/a.m3u?index=1&key=k1"));
    EXPECT_EQ(PlayResult(h), 0);
    EXPECT_EQ(h.controller->playlistCount(), 2) << "kept entries";
    h.fake->setLoading(false);

    // Index 2 exists only in the new file. With the two kept entries it would be out of range and
    // fall back to the first, so /n/2.flac proves that the file was read again.
    h.command(Play("/playlist/a.m3u?index=2&key=k2"));
    EXPECT_EQ(PlayResult(h), 0);
    EXPECT_EQ(h.controller->playlistCount(), 3) << "another key reloads";
    EXPECT_EQ(OpenedUrls(h), (std::vector<std::string>{"/m/1.flac", "/m/1.flac", "/n/2.flac"}));
}

TEST(Playlist, DefaultFolderUnderTheBoardRoot)
{
    ControllerHarness h;
    unsetenv("PLAYLIST_PATH");
    h.dir.write("root/zelk/playlist/b.m3u", "/m/b.flac\n");
    h.start();
    h.command(Play("/playlist/b.m3u"));
    EXPECT_EQ(PlayResult(h), 0);
    EXPECT_EQ(OpenedUrls(h), (std::vector<std::string>{"/m/b.flac"}));
}

TEST(Playlist, FolderSettingWithoutTrailingSlash)
{
    ControllerHarness h;
    // The file lies outside the lists folder used by the other tests, so it is found only if
    // PLAYLIST_PATH is honoured and a slash is put between folder and name.
    h.dir.write("other/c.m3u", "/m/c.flac\n");
    ScopedEnv folder("PLAYLIST_PATH", h.dir.file("other"));
    h.start();
    h.command(Play("/playlist/c.m3u"));
    EXPECT_EQ(PlayResult(h), 0);
    EXPECT_EQ(OpenedUrls(h), (std::vector<std::string>{"/m/c.flac"}));
}

TEST(Playlist, ExtensionsMakeAPlaylistWhateverTheType)
{
    // Type 1 is sent each time, yet the play type becomes 3, whatever the case of the extension
    // and with or without a query. It is set even though the load fails.
    for (const char* file : {"/playlist/x.M3U", "/playlist/x.m3u8?index=0", "/playlist/x.PLS"}) {
        ControllerHarness h;
        h.start();
        h.command(Play(file, 1));
        EXPECT_EQ(PlayResult(h), -1) << file; // none of them exists
        EXPECT_EQ(h.controller->playType(), 3) << file;
        EXPECT_TRUE(h.fake->opens().empty());
    }
}

// The expected reply and opened URLs for one file content. The reference carries no index, so at
// most the first usable entry is opened, even where the content lists two.
struct ContentCase {
    const char* name;
    std::string content;
    int result;
    std::vector<std::string> opened;
};

// GoogleTest finds this overload by the argument's namespace and prints the case name in failure
// messages instead of the raw bytes of the struct.
void PrintTo(const ContentCase& c, std::ostream* os)
{
    *os << c.name;
}

class PlaylistContent : public ::testing::TestWithParam<ContentCase> {};

TEST_P(PlaylistContent, LoadsWhatIsThere)
{
    const ContentCase& c = GetParam();
    ControllerHarness h;
    // Written byte for byte, so line ends, broken UTF-8 and a missing final line feed reach the
    // loader exactly as the case spells them.
    h.dir.write("lists/p.m3u", c.content);
    h.start();
    h.command(Play("/playlist/p.m3u"));
    EXPECT_EQ(PlayResult(h), c.result);
    EXPECT_EQ(OpenedUrls(h), c.opened);
    EXPECT_EQ(h.controller->playType(), 3);
}

const std::string kLong(6000, 'a');

// A file without entries is refused with -1. In CrLf the carriage return must not stay on the
// path, or "/m/a.flac\r" would be opened. The bytes C0 AF are never valid UTF-8, so that entry
// goes and ok.flac becomes index 0; the dot after \xaf ends the hex escape, which would otherwise
// swallow further hex digits.
INSTANTIATE_TEST_SUITE_P(
    Files, PlaylistContent,
    ::testing::Values(
        ContentCase{"Empty", "", -1, {}},
        ContentCase{"HeaderOnly", "#EXTM3U\n", -1, {}},
        ContentCase{"CommentsOnly", "#EXTM3U\n#EXTINF:10,Song\n\n", -1, {}},
        ContentCase{"CrLf", "#EXTM3U\r\n#EXTINF:10,Band - Song\r\n/m/a.flac\r\n/m/b.flac\r\n", 0,
                    {"/m/a.flac"}},
        ContentCase{"InvalidUtf8EntryDropped", "#EXTM3U\n/m/\xc0\xaf.flac\n/m/ok.flac\n", 0,
                    {"/m/ok.flac"}},
        ContentCase{"NoFinalLineFeed", "/m/only.flac", 0, {"/m/only.flac"}}),
    [](const ::testing::TestParamInfo<ContentCase>& info) { return std::string(info.param.name); });

struct RefusedCase {
    const char* name;
    std::string file;
};

void PrintTo(const RefusedCase& c, std::ostream* os)
{
    *os << c.name;
}

class RefusedReference : public ::testing::TestWithParam<RefusedCase> {};

// Each reference is refused with -1 and nothing outside the folder is read,
// even though the scratch root holds a playlist that an escape would reach.
TEST_P(RefusedReference, NothingIsOpened)
{
    ControllerHarness h;
    // One step above the lists folder, where "../evil.m3u" would land. Without this file a
    // traversal that got through would still answer -1, merely because nothing was there.
    h.dir.write("evil.m3u", "/m/evil.flac\n");
    h.dir.write("root/zelk/evil.m3u", "/m/evil.flac\n");
    // The directory and the FIFO have ordinary playlist names, so they must be refused for what
    // they are. A blocking open of a FIFO without a writer would hang. The assertion matters
    // because without the FIFO its case would pass as a missing file.
    h.dir.mkdirs("lists/folder.m3u");
    ASSERT_EQ(mkfifo(h.dir.file("lists/fifo.m3u").c_str(), 0600), 0);
    h.start();
    h.command(Play(GetParam().file));
    EXPECT_EQ(PlayResult(h), -1);
    EXPECT_TRUE(h.fake->opens().empty());
    EXPECT_EQ(h.controller->playType(), 3);
}

// %2E is a dot and %2F a slash, so "..%2Fevil.m3u" decodes to "../evil.m3u". A decoded %00 would
// end a C string right after "evil.m3u", and "%2" lacks its second digit. The raw space in
// HttpBadPath is refused, while the same space as %20 is accepted in
// EncodedNameInsideTheFolderIsFound.
INSTANTIATE_TEST_SUITE_P(
    References, RefusedReference,
    ::testing::Values(
        RefusedCase{"Missing", "/playlist/none.m3u"},
        RefusedCase{"NotUnderPlaylist", "/music/x.m3u"},
        RefusedCase{"Relative", "playlist/evil.m3u"},
        RefusedCase{"Https", "https://host/playlist/evil.m3u"},
        RefusedCase{"HttpBadPath", "http://host/playlist/a b.m3u"},
        RefusedCase{"PlainTraversal", "/playlist/../evil.m3u"},
        RefusedCase{"EncodedTraversal", "/playlist/..%2Fevil.m3u"},
        RefusedCase{"EncodedTraversalUpper", "/playlist/%2E%2E%2F%2E%2E%2Froot%2Fzelk%2Fevil.m3u"},
        RefusedCase{"HttpEncodedTraversal", "http://host/playlist/..%2f..%2fevil.m3u?index=0"},
        RefusedCase{"EncodedDotDot", "/playlist/%2e%2e"},
        RefusedCase{"EncodedNul", "/playlist/evil.m3u%00.txt"},
        RefusedCase{"TruncatedEscape", "/playlist/evil.m3u%2"},
        RefusedCase{"FolderOnly", "/playlist/"},
        RefusedCase{"ADirectory", "/playlist/folder.m3u"},
        RefusedCase{"AFifo", "/playlist/fifo.m3u"}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

TEST(Playlist, OverLongLineDoesNotHideTheEntriesAfterIt)
{
    ControllerHarness h;
    h.dir.write("lists/p.m3u", "#EXTM3U\n" + kLong + "\n/m/after.flac\n");
    h.start();
    h.command(Play("/playlist/p.m3u"));
    EXPECT_EQ(PlayResult(h), 0);
    // Whether the long line itself counts as an entry is left open. "previous" from index 0 wraps
    // to the last entry, which is after.flac with one entry or two.
    ASSERT_GE(h.controller->playlistCount(), 1);
    h.fake->setLoading(false);
    h.command(R"({"cmd":"previous"})");
    h.drain();
    EXPECT_EQ(h.fake->opens().back().url, "/m/after.flac");
}

TEST(Playlist, EncodedNameInsideTheFolderIsFound)
{
    ControllerHarness h;
    h.playlist("my list.m3u", {"/m/x.flac"});
    h.start();
    h.command(Play("http://host/playlist/my%20list.m3u"));
    EXPECT_EQ(PlayResult(h), 0);
    EXPECT_EQ(OpenedUrls(h), (std::vector<std::string>{"/m/x.flac"}));
    h.fake->setLoading(false);
    // An upper-case scheme, a login, a bracketed IPv6 host and a port must all be skipped to find
    // the path, although colons appear in several of these parts.
    h.command(Play("HTTP://user:secret@[::1]:8080/playlist/my%20list.m3u?key=z"));
    EXPECT_EQ(PlayResult(h), 0);
    EXPECT_EQ(h.fake->opens().size(), 2u);
}

TEST(Playlist, NextAndPreviousWrapAround)
{
    ControllerHarness h;
    h.playlist("a.m3u", {"/m/0.flac", "/m/1.flac", "/m/2.flac"});
    h.start();
    h.command(Play("/playlist/a.m3u"));
    EXPECT_EQ(PlayResult(h), 0);
    struct Step {
        const char* cmd;
        int index;
    };
    // Play starts at index 0 of 3, so "previous" wraps back to 2 and the first "next" wraps
    // forward to 0. The remaining steps walk through 1 and 2 and wrap once more.
    for (Step s : {Step{"previous", 2}, Step{"next", 0}, Step{"next", 1}, Step{"next", 2}, Step{"next", 0}}) {
        h.fake->setLoading(false);
        h.fake->setState(5);
        int stops = h.fake->count("stop");
        h.command(std::string(R"({"cmd":")") + s.cmd + "\"}");
        h.drain();
        // The sender is not cleared between steps and "next" occurs four times, so only the last
        // reply belongs to this step.
        EXPECT_EQ(h.sender.find(s.cmd).back().integer("result"), 0);
        EXPECT_EQ(h.controller->playlistIndex(), s.index) << s.cmd;
        EXPECT_EQ(h.fake->opens().back().url, "/m/" + std::to_string(s.index) + ".flac");
        EXPECT_GE(h.fake->count("stop"), stops + 1);
    }
}

TEST(Playlist, NextForOneItemOnlyStops)
{
    ControllerHarness h;
    h.start();
    h.command(Play("/m/a.flac", 1));
    h.fake->setLoading(false);
    // Starting from state 5 makes the final state 1 a real change, caused by the stop. The one
    // recorded open is that of the play command.
    h.fake->setState(5);
    h.command(R"({"cmd":"next"})");
    h.drain();
    EXPECT_EQ(h.sender.find("next").at(0).integer("result"), 0);
    EXPECT_EQ(h.fake->opens().size(), 1u);
    EXPECT_EQ(h.fake->getState(), 1);
}

} // namespace
