// The reader's SMB input against a real Samba server (Debian's smbd on a
// loopback port, a share in a temporary folder): files decode as they do
// locally, seeks land, failures are errors, a stalled server gives way to
// the interrupt, and credentials never appear in what the reader prints.
#include "reader/AVFileReaderExt.h"
#include "reader/SmbInput.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "AudioFixtures.h"
#include "LoopbackServer.h"
#include "ReaderTestUtil.h"
#include "SambaServer.h"
#include "ScratchDir.h"
#include "ServiceHarness.h"

using fixtures::PcmSpec;

namespace {

struct ParseCase {
    const char* address;
    bool ok;
    const char* url;
    int port;
    const char* workgroup;
    const char* user;
    const char* password;
};

class SmbAddressTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(SmbAddressTest, CredentialsAndPortComeOutOfTheAddress)
{
    const ParseCase& c = GetParam();
    SmbAddress a;
    ASSERT_EQ(ParseSmbAddress(c.address, a), c.ok) << c.address;
    if (!c.ok)
        return;
    EXPECT_EQ(a.url, c.url);
    EXPECT_EQ(a.port, c.port);
    EXPECT_EQ(a.workgroup, c.workgroup);
    EXPECT_EQ(a.user, c.user);
    EXPECT_EQ(a.password, c.password);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, SmbAddressTest,
    ::testing::Values(
        ParseCase{"smb://nas/music/a.flac", true, "smb://nas/music/a.flac", 0, "", "", ""},
        ParseCase{"SMB://nas:1445/music/a b.flac", true, "smb://nas/music/a b.flac", 1445, "", "", ""},
        ParseCase{"smb://bob:p%40ss%3Aw@nas/m/x.wav", true, "smb://nas/m/x.wav", 0, "", "bob", "p@ss:w"},
        ParseCase{"smb://HOME;bob:pw@10.0.0.2:445/m/x.wav", true, "smb://10.0.0.2/m/x.wav", 445, "HOME", "bob",
                  "pw"},
        ParseCase{"smb://bob@nas/m/x.wav", true, "smb://nas/m/x.wav", 0, "", "bob", ""},
        ParseCase{"smb://[::1]:4455/m/x.wav", true, "smb://[::1]/m/x.wav", 4455, "", "", ""},
        ParseCase{"smb://nas:0/m", false}, ParseCase{"smb://nas:99999/m", false},
        ParseCase{"smb://nas:12ab/m", false}, ParseCase{"smb:///m/x.wav", false},
        ParseCase{"smb://user:pw@/m", false}, ParseCase{"http://nas/m", false}));

class SmbReaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!smb.start())
            GTEST_SKIP() << "Samba server unavailable: " << smb.reason();
        registerFFmpeg();
        ASSERT_EQ(reader.init(), 0);
        reader.setSupportSampleRate(768000, 32000);
    }
    void configureLikeTheEngine()
    {
        FormatRecord* out = reader.getAudioOutputFormat();
        ASSERT_NE(out, nullptr);
        reader.setOutputFormat(out->sampleRate, 2, 32);
        reader.selectStreams(1);
    }
    DecodedAudio decodeLocal(const std::string& path, double seconds = 0.0)
    {
        CAVFileReaderExt local;
        EXPECT_EQ(local.init(), 0);
        local.setSupportSampleRate(768000, 32000);
        EXPECT_EQ(local.openFile(path.c_str(), seconds), 0);
        local.setOutputFormat(local.getAudioOutputFormat()->sampleRate, 2, 32);
        local.selectStreams(1);
        DecodedAudio a = decodeAll(local);
        local.closeFile();
        return a;
    }

    SambaServer smb;
    CAVFileReaderExt reader;
};

TEST_F(SmbReaderTest, FilesOnTheShareDecodeAsTheyDoLocally)
{
    PcmSpec spec{44100, 2, 16, 44100 * 3};
    ASSERT_TRUE(fixtures::writeFlac(smb.shareFile("a.flac"), spec));
    fixtures::writeWav(smb.shareFile("b.wav"), PcmSpec{96000, 2, 24, 96000});
    for (const char* name : {"a.flac", "b.wav"}) {
        DecodedAudio local = decodeLocal(smb.shareFile(name));
        testing::internal::CaptureStdout();
        int opened = reader.open(smb.url(name).c_str());
        std::string printed = testing::internal::GetCapturedStdout();
        ASSERT_EQ(opened, 0) << name << "\n" << printed << smb.log();
        EXPECT_EQ(printed.find(SambaServer::kPassword), std::string::npos) << printed;
        configureLikeTheEngine();
        DecodedAudio remote = decodeAll(reader);
        EXPECT_EQ(remote.lastResult, -5) << name;
        EXPECT_FALSE(remote.bytes.empty()) << name;
        EXPECT_TRUE(remote.bytes == local.bytes) << name;
        reader.closeFile();
    }
}

TEST_F(SmbReaderTest, SeekLandsOnTheShare)
{
    PcmSpec spec{44100, 2, 16, 44100 * 6};
    ASSERT_TRUE(fixtures::writeFlac(smb.shareFile("seek.flac"), spec));
    ASSERT_EQ(reader.openFile(smb.url("seek.flac").c_str(), 4.0), 0) << smb.log();
    configureLikeTheEngine();
    DecodedAudio a = decodeAll(reader);
    ASSERT_EQ(a.lastResult, -5);
    // Where the same seek lands on the local file (FLAC seeks to a frame).
    EXPECT_TRUE(a.bytes == decodeLocal(smb.shareFile("seek.flac"), 4.0).bytes);
    std::vector<int32_t> samples = fixtures::unpackSamples(a.bytes.data(), a.bytes.size(), 32);
    int64_t first = locatePattern(samples, spec, 32, 0, spec.frames);
    EXPECT_NEAR(static_cast<double>(first), 4.0 * 44100, 44100 * 0.1);
}

TEST_F(SmbReaderTest, MissingFilesAndWrongCredentialsFailTheOpenWithoutShowingThem)
{
    fixtures::writeWav(smb.shareFile("there.wav"), PcmSpec{44100, 2, 16, 4410});
    const std::string wrong = "Wr0ng-Secret";
    for (const std::string& address : {smb.url("missing.wav"), smb.url("there.wav", wrong),
                                       smb.plainUrl("there.wav")}) {
        testing::internal::CaptureStdout();
        int opened = reader.open(address.c_str());
        std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(opened, -1) << address;
        EXPECT_EQ(printed.find(SambaServer::kPassword), std::string::npos) << printed;
        EXPECT_EQ(printed.find(wrong), std::string::npos) << printed;
        EXPECT_NE(printed.find("open input fails"), std::string::npos) << printed;
    }
    // The reader opens again afterwards.
    ASSERT_EQ(reader.open(smb.url("there.wav").c_str()), 0);
}

TEST_F(SmbReaderTest, KilledServerEndsTheReadsInAnError)
{
    PcmSpec spec{44100, 2, 16, 44100 * 60};
    fixtures::writeWav(smb.shareFile("long.wav"), spec);
    ASSERT_EQ(reader.open(smb.url("long.wav").c_str()), 0);
    configureLikeTheEngine();
    DecodedAudio first = decodeAll(reader, 44100 * 8);
    ASSERT_FALSE(first.bytes.empty());
    smb.kill();
    // Some is still queued; after it the reads fail (or end) instead of hanging.
    DecodedAudio rest = decodeAll(reader, -1, 1000000);
    EXPECT_NE(rest.lastResult, 0) << "the reader neither ended nor failed";
    EXPECT_LT(first.bytes.size() + rest.bytes.size(), static_cast<size_t>(spec.frames * 8));
    reader.closeFile();
}

TEST(SmbStall, InterruptEndsAnOpenOnAServerThatNeverAnswers)
{
    nettest::SilentListener silent;
    ASSERT_GT(silent.port(), 0);
    registerFFmpeg();
    CAVFileReaderExt reader;
    ASSERT_EQ(reader.init(), 0);
    std::string address = "smb://u:pw@127.0.0.1:" + std::to_string(silent.port()) + "/music/a.flac";
    auto opening = std::async(std::launch::async, [&] { return reader.open(address.c_str()); });
    // Still blocked on the server.
    EXPECT_EQ(opening.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    reader.interrupt();
    ASSERT_EQ(opening.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(opening.get(), -1);
}

} // namespace
