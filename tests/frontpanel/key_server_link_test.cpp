// sanitizer: no-thread the link is a QTcpSocket served by the event loop
// The key-server link against a real loopback server: framing of what
// arrives (whole, split, run together, broken, oversized, in bursts), the
// exact bytes of what it sends, reconnection, and the key server's stand-in.
#include "FrontPanelTestUtil.h"
#include "KeyMessageFrame.h"
#include "KeyServerMessages.h"
#include "SocketThread.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// The QByteArray constructor used here copies the data, so passing a temporary vector, as key()
// does, leaves no dangling pointer.
QByteArray bytes(const std::vector<uint8_t>& v)
{
    return QByteArray(reinterpret_cast<const char*>(v.data()), static_cast<int>(v.size()));
}

// State 1 is the default, so key(99) is 28 bytes: the 20-byte header, a 4-byte code and then the
// state.
QByteArray key(uint32_t code, uint16_t state = 1)
{
    return bytes(keymsg::encodeKey(code, state));
}

// A header claiming `length`, of type `type`, followed by `payload`.
QByteArray framed(uint16_t length, uint16_t type, const QByteArray& payload, uint32_t word = 0)
{
    // Length sits at offset 0, type at 6 and the extra word at 16; the remaining header bytes stay
    // zero. The length is written as given and not compared with the payload, so a case can lie
    // about it. An honest one counts the header too: a 1-byte payload needs 21.
    std::vector<uint8_t> header(20, 0);
    keymsg::writeU16(header.data(), length);
    keymsg::writeU16(header.data() + 6, type);
    keymsg::writeU32(header.data() + 16, word);
    return bytes(header) + payload;
}

class KeyServerLinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The queue is reached through a function and outlives the fixture, so records left by an
        // earlier test would be taken as this test's first ones.
        commandQueue().clear();
        // Port 0 lets the system choose a free port, which the link is then given.
        ASSERT_TRUE(server_.listen(QHostAddress::LocalHost, 0));
        link_ = std::make_unique<SOCKETThread>(nullptr, server_.serverPort(), 50);
        // Take records the way the main window does: one per signal.
        QObject::connect(link_.get(), &SOCKETThread::datarecved, [this] {
            // Signals are counted even when the queue is empty, so signals_ can show a signal that
            // came without a record.
            ++signals_;
            if (!commandQueue().isEmpty())
                records_.push_back(commandQueue().takeFirst());
        });
        acceptPeer();
    }

    void TearDown() override
    {
        // The link goes first, so that it cannot queue anything after the clear.
        link_.reset();
        commandQueue().clear();
    }

    void acceptPeer()
    {
        // Both ends are waited for: the server may hold the connection before the link has handled
        // its own connected event. Reconnect tests call this again, which replaces peer_ with the
        // new socket.
        ASSERT_TRUE(processEventsUntil([this] { return server_.hasPendingConnections(); }, 20000));
        peer_ = server_.nextPendingConnection();
        ASSERT_TRUE(processEventsUntil([this] { return link_->isLinkConnected(); }, 20000));
    }

    void send(const QByteArray& data)
    {
        // write() only hands the bytes to the socket's buffer. Whatever flush() cannot pass on at
        // once goes out while a later wait runs the event loop.
        ASSERT_EQ(peer_->write(data), data.size());
        peer_->flush();
    }

    bool waitRecords(size_t n)
    {
        // The wait ends at n or more, so callers check the exact size afterwards to catch surplus
        // records.
        return processEventsUntil([&] { return records_.size() >= n; }, 30000);
    }

    QTcpServer server_;
    std::unique_ptr<SOCKETThread> link_;
    // Owned by server_, as QTcpServer makes its accepted sockets its children; the fixture does
    // not delete it.
    QTcpSocket* peer_ = nullptr;
    std::vector<CommandRecord> records_;
    int signals_ = 0;
};

TEST_F(KeyServerLinkTest, TwoMessagesInOneWrite)
{
    send(key(10, 1) + key(128, 2));
    ASSERT_TRUE(waitRecords(2));
    ASSERT_EQ(records_.size(), 2u);
    EXPECT_EQ(records_[0].type, 31);
    EXPECT_EQ(records_[0].keyCode, 10u);
    EXPECT_EQ(records_[0].keyState, 1);
    // The payload length leaves out the header: 28 bytes on the wire give 8.
    EXPECT_EQ(records_[0].payloadLength, 8);
    EXPECT_EQ(records_[1].keyCode, 128u);
    EXPECT_EQ(records_[1].keyState, 2);
    // One signal for each record, even though both messages came in one write. A receiver that
    // takes one record per signal would otherwise fall behind.
    EXPECT_EQ(signals_, 2);
    EXPECT_EQ(link_->bufferedBytes(), 0);
}

TEST_F(KeyServerLinkTest, MessageSplitAtEveryByte)
{
    // The message is 28 bytes, so the cuts run from 1 to 27: below 20 they split the header, at 20
    // they fall between header and payload, and above that they split the payload.
    const QByteArray message = bytes(keymsg::encode(31, {0x83, 0, 0, 0, 2, 0, 0, 0}, 0x12345678));
    for (int cut = 1; cut < message.size(); ++cut) {
        // Without this, waitRecords(1) would be satisfied at once by the record from the previous
        // cut.
        records_.clear();
        send(message.left(cut));
        // TCP may join two writes into one read. Waiting until the link holds exactly the first
        // part makes sure that it really sees the message in two pieces.
        ASSERT_TRUE(processEventsUntil([&] { return link_->bufferedBytes() == cut; }, 30000))
            << "cut " << cut;
        EXPECT_TRUE(records_.empty()) << "cut " << cut;
        send(message.mid(cut));
        ASSERT_TRUE(waitRecords(1)) << "cut " << cut;
        ASSERT_EQ(records_.size(), 1u);
        EXPECT_EQ(records_[0].keyCode, 0x83u);
        EXPECT_EQ(records_[0].keyState, 2);
        EXPECT_EQ(records_[0].headerWord, 0x12345678u);
        EXPECT_EQ(link_->bufferedBytes(), 0);
    }
}

// A message the key server should not send (or seldom does), then key 99.
struct OddCase {
    const char* name;
    QByteArray data;
    bool sentinelSameWrite; // false: the stream restarts, so key 99 comes in a write of its own
    // The link's total count after the whole case, not only the errors seen before key 99.
    int framingErrors;
    std::vector<CommandRecord> expected; // before key 99; payload checked as given
};

// Builds an expected record. The payload may hold at most 256 bytes, and length is given
// separately because a message can report more than was copied. The header word is left alone,
// since Framing does not compare it.
CommandRecord rec(uint16_t type, uint32_t code, uint16_t state, uint16_t length,
                  std::vector<uint8_t> payload = {})
{
    CommandRecord r;
    r.type = type;
    r.keyCode = code;
    r.keyState = state;
    r.payloadLength = length;
    for (size_t i = 0; i < payload.size(); ++i)
        r.payload[i] = payload[i];
    return r;
}

// GoogleTest finds this through the type's namespace and prints the case name instead of a dump of
// the object's bytes.
void PrintTo(const OddCase& c, std::ostream* os)
{
    *os << c.name;
}

class OddLengthTest : public KeyServerLinkTest, public ::testing::WithParamInterface<OddCase> {};

TEST_P(OddLengthTest, Framing)
{
    const OddCase& c = GetParam();
    // When key 99 directly follows the odd message, reading it correctly proves that the link
    // consumed exactly the right number of bytes. One byte too many or too few would spoil its
    // header.
    if (c.sentinelSameWrite) {
        send(c.data + key(99));
    } else {
        send(c.data);
        // Key 99 must wait until the error has been counted; sent earlier, it could be thrown away
        // together with the bad bytes.
        ASSERT_TRUE(processEventsUntil([&] { return link_->framingErrors() == c.framingErrors; },
                                       30000));
        send(key(99));
    }
    // One more than expected, for key 99.
    ASSERT_TRUE(waitRecords(c.expected.size() + 1));
    ASSERT_EQ(records_.size(), c.expected.size() + 1);
    for (size_t i = 0; i < c.expected.size(); ++i) {
        const CommandRecord& want = c.expected[i];
        const CommandRecord& got = records_[i];
        EXPECT_EQ(got.type, want.type) << i;
        EXPECT_EQ(got.keyCode, want.keyCode) << i;
        EXPECT_EQ(got.keyState, want.keyState) << i;
        EXPECT_EQ(got.payloadLength, want.payloadLength) << i;
        // All 256 bytes are compared, not just payloadLength of them, so stray bytes beyond a
        // short payload also fail the test.
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(got.payload), 256),
                  QByteArray(reinterpret_cast<const char*>(want.payload), 256))
            << i;
    }
    EXPECT_EQ(records_.back().keyCode, 99u);
    EXPECT_EQ(link_->framingErrors(), c.framingErrors);
}

QByteArray filled(int n, char c)
{
    return QByteArray(n, c);
}

// Lengths under 20 cannot cover the header, so the next message cannot be located. Lengths of
// 20000 and 65535 are too big to deliver but still tell how much to skip: one error, no record,
// and the stream stays in step. Short key payloads read as zero where bytes are missing, so 34 12
// gives code 0x1234 and state 0. Only type 31 fills in the code. A 256-byte payload is copied; a
// 300-byte one reports its length with no bytes copied. The names become test names, so they must
// be unique and contain only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, OddLengthTest,
    ::testing::Values(
        OddCase{"LengthBelowHeader", framed(10, 31, filled(8, 'x')), false, 1, {}},
        OddCase{"LengthZero", framed(0, 31, QByteArray()), false, 1, {}},
        OddCase{"LengthAboveBuffer", framed(20000, 31, filled(19980, '\xaa')), true, 1, {}},
        OddCase{"LengthLargestField", framed(65535, 40, filled(65515, '\x1c')), true, 1, {}},
        OddCase{"BatteryOneByte", framed(21, 39, QByteArray(1, '\x07')), true, 0,
                {rec(39, 0, 0, 1, {7})}},
        OddCase{"EmptyPayload", framed(20, 32, QByteArray()), true, 0, {rec(32, 0, 0, 0)}},
        OddCase{"KeyCodeOnly", framed(24, 31, QByteArray("\x4d\0\0\0", 4)), true, 0,
                {rec(31, 77, 0, 4, {0x4d, 0, 0, 0})}},
        OddCase{"KeyHalfCode", framed(22, 31, QByteArray("\x34\x12", 2)), true, 0,
                {rec(31, 0x1234, 0, 2, {0x34, 0x12})}},
        OddCase{"KeyNoPayload", framed(20, 31, QByteArray()), true, 0, {rec(31, 0, 0, 0)}},
        OddCase{"KeyLongerThanUsual", framed(32, 31, QByteArray("\x0a\0\0\0\x01\0\0\0abcd", 12)),
                true, 0, {rec(31, 10, 1, 12, {10, 0, 0, 0, 1, 0, 0, 0, 'a', 'b', 'c', 'd'})}},
        OddCase{"Payload256Copied", framed(276, 40, filled(256, '\x05')), true, 0,
                {rec(40, 0, 0, 256, std::vector<uint8_t>(256, 5))}},
        OddCase{"Payload300NotCopied", framed(320, 40, filled(300, '\x05')), true, 0,
                {rec(40, 0, 0, 300)}},
        OddCase{"OtherType", framed(21, 2, QByteArray(1, '\x01')), true, 0,
                {rec(2, 0, 0, 1, {1})}}),
    [](const ::testing::TestParamInfo<OddCase>& p) { return std::string(p.param.name); });

TEST_F(KeyServerLinkTest, BurstOfKeysArrivesInOrder)
{
    // Each key message takes 28 bytes, and 5000 times 28 is 140000.
    constexpr int kKeys = 5000; // 140000 bytes: many times the receive buffer
    QByteArray burst;
    for (int i = 0; i < kKeys; ++i)
        burst += key(static_cast<uint32_t>(i), static_cast<uint16_t>(i % 3));
    send(burst);
    ASSERT_TRUE(waitRecords(kKeys));
    ASSERT_EQ(records_.size(), static_cast<size_t>(kKeys));
    for (int i = 0; i < kKeys; ++i) {
        // ASSERT stops at the first wrong key; after one slip, thousands of later ones could fail
        // as well.
        ASSERT_EQ(records_[i].keyCode, static_cast<uint32_t>(i));
        ASSERT_EQ(records_[i].keyState, i % 3);
    }
    EXPECT_EQ(link_->framingErrors(), 0);
}

QByteArray fromHex(const char* hex)
{
    // QByteArray::fromHex skips characters that are not hex digits, so the spaces in the literals
    // are only for reading.
    return QByteArray::fromHex(QByteArray(hex));
}

TEST_F(KeyServerLinkTest, ExactBytesOfEveryMessageSent)
{
    struct Sent {
        const char* name;
        QByteArray message;
        QByteArray wire;
    };
    // Numbers are little-endian: 1500 is length 21 and 1e00 is type 30. The level goes out
    // unchanged as the last byte. The digital inputs do not: 0, 1 and 2 are sent as 3, 2 and 4.
    // Leaving DLNA and dropping control share type 34 and differ in their payload. Radio stop is a
    // bare 20-byte header.
    const std::vector<Sent> cases = {
        {"front-panel level 3", frontPanelLevelMessage(9),
         fromHex("1500 0000 0000 1e00 0000 0000 0000 0000 0000 0000 09")},
        {"front-panel level 0", frontPanelLevelMessage(0),
         fromHex("1500 0000 0000 1e00 0000 0000 0000 0000 0000 0000 00")},
        {"leave DLNA", leaveDlnaMessage(),
         fromHex("1600 0000 0000 2200 0000 0000 0000 0000 0000 0000 0200")},
        {"drop control", dropControlMessage(),
         fromHex("1700 0000 0000 2200 0000 0000 0000 0000 0000 0000 080000")},
        {"digital input 0", digitalInputMessage(0),
         fromHex("1500 0000 0000 0600 0000 0000 0000 0000 0000 0000 03")},
        {"digital input 1", digitalInputMessage(1),
         fromHex("1500 0000 0000 0600 0000 0000 0000 0000 0000 0000 02")},
        {"digital input 2", digitalInputMessage(2),
         fromHex("1500 0000 0000 0600 0000 0000 0000 0000 0000 0000 04")},
        {"radio 20", radioStartMessage(),
         fromHex("1800 0000 0000 1400 0000 0000 0000 0000 0000 0000 00000000")},
        {"radio 36", radioStopMessage(),
         fromHex("1400 0000 0000 2400 0000 0000 0000 0000 0000 0000")},
    };
    QByteArray expected;
    for (const Sent& s : cases) {
        // Compared as hex so that a failure prints readable text.
        EXPECT_EQ(s.message.toHex(), s.wire.toHex()) << s.name;
        EXPECT_EQ(link_->senddata(s.message), 0) << s.name;
        expected += s.wire;
    }
    QByteArray received;
    ASSERT_TRUE(processEventsUntil(
        [&] {
            // The nine messages may arrive in any number of pieces, so they are gathered until all
            // 194 bytes are there. Comparing the whole stream also checks their order and that
            // nothing was put between them.
            received += peer_->readAll();
            return received.size() >= expected.size();
        },
        30000));
    EXPECT_EQ(received.toHex(), expected.toHex());
    // Inputs outside 0 to 2 give an empty message rather than some default input.
    EXPECT_TRUE(digitalInputMessage(3).isEmpty());
    EXPECT_TRUE(digitalInputMessage(-1).isEmpty());
}

TEST_F(KeyServerLinkTest, ReconnectsAfterTheServerDropsIt)
{
    peer_->abort();
    // The test never asks the link to reconnect; it must come back by itself for this to pass.
    acceptPeer();
    send(key(27));
    ASSERT_TRUE(waitRecords(1));
    EXPECT_EQ(records_[0].keyCode, 27u);
}

TEST_F(KeyServerLinkTest, PartialMessageDoesNotSurviveReconnect)
{
    // Fifteen bytes are less than a header, so the link has to hold them. If they outlived the
    // connection, the next 13 bytes would complete a 28-byte message whose code came from the
    // middle of key 11's header.
    send(key(10).left(15));
    ASSERT_TRUE(processEventsUntil([&] { return link_->bufferedBytes() == 15; }, 30000));
    peer_->abort();
    acceptPeer();
    send(key(11));
    ASSERT_TRUE(waitRecords(1));
    EXPECT_EQ(records_[0].keyCode, 11u);
}

TEST(KeyServerLinkDown, SendWithoutServerFailsAndReports)
{
    quint16 port = 0;
    {
        // The probe only finds a free port. It closes at the end of the block, so nothing listens
        // there when the link tries it.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    SOCKETThread link(nullptr, port, 60000);
    // The first attempt must have failed before sending, or the send could meet a connection still
    // in progress.
    ASSERT_TRUE(processEventsUntil(
        [&] { return link.state() == QAbstractSocket::UnconnectedState && !link.isLinkConnected(); },
        20000));
    link.setConnectWaitMs(20000);
    // Refused at once: the send does not wait for a connection that is not coming.
    ASSERT_TRUE(processEventsUntil([&] { return link.senddata(frontPanelLevelMessage(3)) == -1; },
                                   30000));
}

TEST(KeyServerPort, FromEnvironment)
{
    qputenv("KEYSERVER_PORT", "2345");
    EXPECT_EQ(keyServerPort(), 2345);
    // A port must fit in 16 bits, so 70000 falls back to 2020, as do text with trailing letters
    // and an unset variable.
    qputenv("KEYSERVER_PORT", "70000");
    EXPECT_EQ(keyServerPort(), 2020);
    qputenv("KEYSERVER_PORT", "12ab");
    EXPECT_EQ(keyServerPort(), 2020);
    qunsetenv("KEYSERVER_PORT");
    EXPECT_EQ(keyServerPort(), 2020);
}

// The stand-in drives the link from a script and logs what the link sends.
TEST(KeyServerStandIn, ScriptDrivesTheLinkAndLogsWhatItReceives)
{
    commandQueue().clear();
    QProcess standIn;
    // Errors and normal output share one stream, so the output printed on failure shows both.
    standIn.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KEYSERVER_PORT"), QStringLiteral("0")); // a free port
    standIn.setProcessEnvironment(env);
    standIn.start(QStringLiteral(SONVERA_BUILD_DIR "/bin/keyserver_standin"),
                  {QStringLiteral("--script"), QStringLiteral("-")});
    ASSERT_TRUE(standIn.waitForStarted(20000));
    // The script goes in through standard input. The raw line spells out a 20-byte header by hand:
    // 0x14 is its length and 0x1f, at offset 6, is type 31, which makes a key message without
    // payload.
    standIn.write("# a person's session\n"
                  "key 10\n"
                  "key 128 2\n"
                  "hold 129 3 20\n"
                  "battery 4\n"
                  "volume\n"
                  "help 2\n"
                  "raw 0x14 0 0 0 0 0 0x1f 0 0 0 0 0 0 0 0 0 0 0 0 0\n"
                  "expect 30\n"
                  "expect 34\n"
                  "expect 6\n"
                  "sleep 10\n"
                  "quit\n");
    // Ends the script's input; the text written above is still delivered first.
    standIn.closeWriteChannel();
    QByteArray output;
    quint16 port = 0;
    ASSERT_TRUE(processEventsUntil(
        [&] {
            output += standIn.readAll();
            const int at = output.indexOf("listening on 127.0.0.1:");
            // The newline is required because the output may arrive in pieces, and a port number
            // cut short would still parse.
            const int end = output.indexOf('\n', at);
            if (at < 0 || end < 0)
                return false;
            // 23 is the length of the text searched for, so the number starts right after the
            // colon.
            port = static_cast<quint16>(output.mid(at + 23, end - at - 23).trimmed().toInt());
            return true;
        },
        20000))
        << output.constData();
    ASSERT_NE(port, 0);

    SOCKETThread link(nullptr, port, 50);
    std::vector<CommandRecord> records;
    QObject::connect(&link, &SOCKETThread::datarecved, [&] {
        if (!commandQueue().isEmpty())
            records.push_back(commandQueue().takeFirst());
    });
    // Nine records: one for each key line, three for the hold, and one each for battery, volume,
    // help and raw.
    ASSERT_TRUE(processEventsUntil([&] { return records.size() >= 9; }, 30000));
    ASSERT_EQ(records.size(), 9u);
    const std::vector<std::pair<int, uint32_t>> want = {
        {31, 10}, {31, 128}, {31, 129}, {31, 129}, {31, 129}, {39, 0}, {32, 0}, {40, 0}, {31, 0}};
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(records[i].type, want[i].first) << i;
        EXPECT_EQ(records[i].keyCode, want[i].second) << i;
    }
    // The first key line gives no state and arrives with state 1.
    EXPECT_EQ(records[0].keyState, 1);
    EXPECT_EQ(records[1].keyState, 2);
    EXPECT_EQ(records[5].payload[0], 4);
    EXPECT_EQ(records[7].payload[0], 2);
    EXPECT_EQ(records[8].payloadLength, 0);

    // Sent in the order of the script's expect lines: types 30, 34 and 6.
    EXPECT_EQ(link.senddata(frontPanelLevelMessage(3)), 0);
    EXPECT_EQ(link.senddata(dropControlMessage()), 0);
    EXPECT_EQ(link.senddata(digitalInputMessage(1)), 0);
    ASSERT_TRUE(processEventsUntil([&] { return standIn.state() == QProcess::NotRunning; }, 30000));
    output += standIn.readAll();
    EXPECT_EQ(standIn.exitCode(), 0) << output.constData();
    EXPECT_NE(output.indexOf("received type 30 length 21 payload [03] (front-panel brightness 3)"),
              -1)
        << output.constData();
    EXPECT_NE(output.indexOf("received type 34 length 23 payload [08 00 00] (drop control)"), -1)
        << output.constData();
    EXPECT_NE(output.indexOf("received type 6 length 21 payload [02] (digital input 2)"), -1)
        << output.constData();
    EXPECT_EQ(output.indexOf("did not arrive"), -1) << output.constData();
}

TEST(KeyServerStandIn, BadScriptLineIsRefusedBeforeListening)
{
    // In the first case a valid line comes before the bad one, which checks that the reported line
    // number is counted and not fixed at 1.
    const struct {
        const char* script;
        const char* message;
    } cases[] = {{"key 10\nkey ten\n", "script line 2: not a number: ten"},
                 {"battery 300\n", "script line 1: battery VALUE (0..255)"},
                 {"jump 3\n", "script line 1: unknown command: jump"},
                 {"hold 128\n", "script line 1: hold: wrong number of arguments"}};
    for (const auto& c : cases) {
        QProcess standIn;
        standIn.setProcessChannelMode(QProcess::MergedChannels);
        standIn.start(QStringLiteral(SONVERA_BUILD_DIR "/bin/keyserver_standin"),
                      {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--script"),
                       QStringLiteral("-")});
        ASSERT_TRUE(standIn.waitForStarted(20000));
        standIn.write(c.script);
        standIn.closeWriteChannel();
        ASSERT_TRUE(standIn.waitForFinished(30000));
        const QByteArray out = standIn.readAll();
        // Exit code 2 marks a refused script, while the completed session above ends with 0.
        EXPECT_EQ(standIn.exitCode(), 2) << c.script;
        EXPECT_TRUE(out.contains(c.message)) << out.constData();
        // The whole script is checked before the port is opened, so even the valid first line of
        // the first case is never played to a client.
        EXPECT_FALSE(out.contains("listening")) << out.constData();
    }
}

} // namespace
