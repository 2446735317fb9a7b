/*
 * Runs the GPIO functions and the board controller against ordinary files in a temporary directory
 * that stands in for the kernel's sysfs tree. BOARD_ROOT points the code at that directory, so it
 * has to be set before any GPIO call and stay set while the calls run. FakeGpio creates the
 * control and pin files, the code under test writes them, and the tests read them back or preset
 * them to imitate board states. Nothing reacts to an export here, so pin directories exist only
 * where a test adds them. Each write replaces the file's content, so export and unexport show only
 * the last pin written.
 */
#include "Gpio.h"
#include "ScratchDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

// A fake sysfs GPIO tree under a temporary BOARD_ROOT: export and unexport
// files plus gpioN/{direction,value} for the pins a test asks for.
class FakeGpio {
public:
    // base is a path below the scratch directory, used to make the board root longer; when it is
    // empty the scratch directory itself is the root.
    explicit FakeGpio(const std::string& base = std::string()) : base_(base) {}

    void addControlFiles() const
    {
        write("export", "");
        write("unexport", "");
    }
    // The starting value ends in a newline, while the code writes bare digits, so a test can tell
    // an untouched "0\n" from a written "0".
    void addPin(int pin, const std::string& value = "0\n") const
    {
        write(pinFile(pin, "direction"), "in\n");
        write(pinFile(pin, "value"), value);
    }
    void addBoardPins() const
    {
        for (int pin : BoardPins)
            addPin(pin);
    }
    // Makes a file refuse every write: it becomes a link to /dev/full.
    void breakWrites(const std::string& relative) const
    {
        std::string full = path(relative);
        // symlink fails if the name already exists, so the plain file goes first.
        unlink(full.c_str());
        // /dev/full opens normally and then fails each write with ENOSPC, which reaches the write
        // error path and not the open one.
        ASSERT_EQ(symlink("/dev/full", full.c_str()), 0);
    }
    std::string read(const std::string& relative) const { return ScratchDir::read(path(relative)); }
    std::string value(int pin) const { return read(pinFile(pin, "value")); }
    std::string direction(int pin) const { return read(pinFile(pin, "direction")); }
    void setValue(int pin, const std::string& v) const { write(pinFile(pin, "value"), v); }
    bool exists(const std::string& relative) const { return ScratchDir::exists(path(relative)); }
    static std::string pinFile(int pin, const char* name) { return "gpio" + std::to_string(pin) + "/" + name; }

    const std::string& root() const { return dir_.path(); }
    // Differs from root() when a base is set: BOARD_ROOT must then be this path, because the tree
    // lies below the base.
    std::string boardRoot() const { return base_.empty() ? dir_.path() : dir_.file(base_); }

private:
    std::string path(const std::string& relative) const { return boardRoot() + "/sys/class/gpio/" + relative; }
    void write(const std::string& relative, const std::string& content) const
    {
        // ScratchDir::write takes a path relative to its own directory, so the base is joined here
        // and not through path(), which gives a full path.
        dir_.write((base_.empty() ? "" : base_ + "/") + "sys/class/gpio/" + relative, content);
    }

    ScratchDir dir_;
    std::string base_;
};

class GpioTest : public ::testing::Test {
protected:
    FakeGpio sysfs;
    // Declared after sysfs because its initialiser needs the directory's path; members are built
    // in order of declaration and destroyed in reverse.
    ScopedEnv root{"BOARD_ROOT", sysfs.root()};

    void SetUp() override { sysfs.addControlFiles(); }

    // Runs fn with standard output captured and returns what it printed.
    template <typename Fn>
    static std::string Printed(Fn fn)
    {
        // Text already in the buffer goes out before the redirection, so the result holds only
        // what fn prints.
        fflush(stdout);
        ::testing::internal::CaptureStdout();
        fn();
        fflush(stdout);
        return ::testing::internal::GetCapturedStdout();
    }
};

TEST_F(GpioTest, ExportAndUnexportWriteThePinNumber)
{
    for (int pin : {0, 7, 90, 121, 1023}) {
        EXPECT_EQ(GpioExport(pin), 0);
        EXPECT_EQ(sysfs.read("export"), std::to_string(pin));
        EXPECT_EQ(GpioUnexport(pin), 0);
        EXPECT_EQ(sysfs.read("unexport"), std::to_string(pin));
    }
}

TEST_F(GpioTest, FailuresOfTheControlFiles)
{
    // A refused export (already exported) is reported and still counts as done;
    // a refused unexport is a failure.
    sysfs.breakWrites("export");
    sysfs.breakWrites("unexport");
    int result = 0;
    EXPECT_EQ(Printed([&] { result = GpioExport(20); }), "Failed to export gpio,gpio:20\r\n");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Printed([&] { result = GpioUnexport(20); }), "Failed to unexport gpio,gpio:20\r\n");
    EXPECT_EQ(result, -1);

    ScratchDir empty;
    // Points the code at a root with no sysfs tree, so the open fails instead of the write. Here
    // export returns -1 too, unlike the refused write above, which counts as done.
    ScopedEnv noSysfs("BOARD_ROOT", empty.path());
    EXPECT_EQ(Printed([&] { result = GpioExport(20); }), "Failed to open export for writing!\r\n");
    EXPECT_EQ(result, -1);
    EXPECT_EQ(Printed([&] { result = GpioUnexport(20); }), "Failed to open unexport for writing!\r\n");
    EXPECT_EQ(result, -1);
    EXPECT_FALSE(ScratchDir::exists(empty.file("sys/class/gpio/export")));
}

TEST_F(GpioTest, SetDirection)
{
    sysfs.addPin(90);
    struct Case { int output; const char* written; };
    // Any non-zero flag means output, -3 included. Going from "out" to "in" also shows that the
    // file is truncated on opening: writing over the old text would leave "int".
    const Case cases[] = {{1, "out"}, {0, "in"}, {-3, "out"}, {0, "in"}};
    for (const Case& c : cases) {
        EXPECT_EQ(GpioSetDirection(90, c.output), 0);
        EXPECT_EQ(sysfs.direction(90), c.written) << c.output;
    }
}

TEST_F(GpioTest, WriteValue)
{
    sysfs.addPin(121, "0\n");
    struct Case { int value; const char* written; };
    // Any non-zero value is written as "1", with no newline.
    const Case cases[] = {{1, "1"}, {0, "0"}, {5, "1"}, {-1, "1"}, {0, "0"}};
    for (const Case& c : cases) {
        EXPECT_EQ(GpioWriteValue(121, c.value), 0);
        EXPECT_EQ(sysfs.value(121), c.written) << c.value;
    }
}

TEST_F(GpioTest, ReadValue)
{
    sysfs.addPin(121);
    struct Case { const char* content; int expected; };
    // At most three characters are read, so "123456" gives 123. Leading digits are enough ("7x"
    // gives 7), and text with no digit at the start gives -1, the same result as a failed read.
    const Case cases[] = {
        {"1\n", 1}, {"0\n", 0}, {"1", 1}, {"0", 0}, {"12\n", 12}, {"123456", 123}, {"7x", 7}, {"", -1}, {"x\n", -1}, {"\n", -1},
    };
    for (const Case& c : cases) {
        sysfs.setValue(121, c.content);
        EXPECT_EQ(GpioReadValue(121), c.expected) << '"' << c.content << '"';
    }
    sysfs.setValue(121, "");
    EXPECT_EQ(Printed([] { GpioReadValue(121); }), "Failed to read value!\r\n");
}

TEST_F(GpioTest, PinFunctionsFailWithoutThePinDirectory)
{
    int result = 0;
    EXPECT_EQ(Printed([&] { result = GpioSetDirection(33, 1); }), "Failed to open gpio direction for writing!\r\n");
    EXPECT_EQ(result, -1);
    EXPECT_EQ(Printed([&] { result = GpioWriteValue(33, 1); }), "Failed to open gpio value for writing!\r\n");
    EXPECT_EQ(result, -1);
    EXPECT_EQ(Printed([&] { result = GpioReadValue(33); }), "Failed to open gpio value for reading!\r\n");
    EXPECT_EQ(result, -1);
    // Nothing is created where the kernel has no pin.
    EXPECT_FALSE(sysfs.exists("gpio33"));
}

// The files open but refuse the data, so the messages differ from those for a missing pin
// directory although the result is -1 in both cases.
TEST_F(GpioTest, PinWritesThatTheKernelRefuses)
{
    sysfs.addPin(6);
    sysfs.breakWrites(FakeGpio::pinFile(6, "direction"));
    sysfs.breakWrites(FakeGpio::pinFile(6, "value"));
    int result = 0;
    EXPECT_EQ(Printed([&] { result = GpioSetDirection(6, 1); }), "Failed to set direction!\r\n");
    EXPECT_EQ(result, -1);
    EXPECT_EQ(Printed([&] { result = GpioWriteValue(6, 1); }), "Failed to write value!\r\n");
    EXPECT_EQ(result, -1);
}

// The root is 3 * 200 + 2 = 602 characters long below the scratch directory. It is split into
// three names because common Linux file systems limit a single name to 255 bytes.
TEST(GpioPathTest, LongBoardRootIsNotTruncated)
{
    // A root far longer than any fixed path buffer.
    std::string deep = std::string(200, 'a') + "/" + std::string(200, 'b') + "/" + std::string(200, 'c');
    FakeGpio sysfs(deep);
    ScopedEnv root("BOARD_ROOT", sysfs.boardRoot());
    sysfs.addControlFiles();
    sysfs.addPin(90);
    EXPECT_EQ(GpioExport(90), 0);
    EXPECT_EQ(sysfs.read("export"), "90");
    EXPECT_EQ(GpioWriteValue(90, 1), 0);
    EXPECT_EQ(GpioReadValue(90), 1);
}

// The pin files must exist beforehand, since writing a number to the fake export file creates
// nothing. Pin 22 is the one raised; pin 20 keeping its newline shows that its value file was
// never written.
TEST_F(GpioTest, InitBoardPinsExportsEveryPinAsOutputAndRaises22)
{
    sysfs.addBoardPins();
    GPIOController::initBoardPins();
    for (int pin : BoardPins)
        EXPECT_EQ(sysfs.direction(pin), "out") << pin;
    EXPECT_EQ(sysfs.value(22), "1");
    EXPECT_EQ(sysfs.value(20), "0\n"); // other values untouched
    EXPECT_EQ(sysfs.read("export"), "22");  // the last pin of the set
}

TEST_F(GpioTest, ReleaseBoardPinsUnexportsInOrder)
{
    std::string out = Printed([] { releaseBoardPins(); });
    EXPECT_EQ(out, "");
    EXPECT_EQ(sysfs.read("unexport"), "22");

    // Without any sysfs every pin is still tried, each failure reported.
    ScratchDir empty;
    ScopedEnv noSysfs("BOARD_ROOT", empty.path());
    out = Printed([] { GPIOController::releaseBoardPins(); });
    std::string expected;
    // One line for each pin: a failure does not end the loop, so the later pins are still tried.
    for (int i = 0; i < kBoardPinCount; ++i)
        expected += "Failed to open unexport for writing!\r\n";
    EXPECT_EQ(out, expected);
}

// The order is part of the behaviour: export and release walk this table from the start, and other
// tests rely on 22 coming last.
TEST_F(GpioTest, BoardPinSetOrder)
{
    const int expected[] = {20, 104, 103, 58, 2, 3, 50, 52, 6, 7, 97, 114, 115, 62, 22};
    for (int i = 0; i < kBoardPinCount; ++i)
        EXPECT_EQ(BoardPins[i], expected[i]) << i;
}

class GpioControllerTest : public GpioTest {
protected:
    // Built after the base fixture has set BOARD_ROOT but before SetUp creates the pin files, so
    // constructing a controller must not depend on them.
    GPIOController board;
    void SetUp() override
    {
        // The override replaces the base SetUp, so without this call the export and unexport files
        // would be missing.
        GpioTest::SetUp();
        sysfs.addBoardPins();
    }
    // stoi stops at the newline, so "0\n" and "0" both give 0; an empty file would throw.
    int pin(int n) const { return std::stoi(sysfs.value(n)); }
};

// Pins 20 and 103 select the multiple within a family, pin 104 the 48 kHz family and pin 58 DSD.
// For example 96000 is 48000 * 2: pin 20 high, 103 low, 104 high. Pin 58 alone separates 64 from
// 44100 and 128 from 352800. The rate is read back from the pins, so 66 and 130 return as 64 and
// 128.
TEST_F(GpioControllerTest, SampleRateTable)
{
    struct Case { int rate; int p20, p103, p104, dsd, filter; int readBack; };
    const Case cases[] = {
        {64, 0, 0, 0, 1, 1, 64},        {66, 0, 0, 0, 1, 1, 64},          {128, 1, 1, 0, 1, 1, 128},
        {130, 1, 1, 0, 1, 1, 128},      {44100, 0, 0, 0, 0, 1, 44100},    {88200, 1, 0, 0, 0, 1, 88200},
        {176400, 0, 1, 0, 0, 1, 176400}, {352800, 1, 1, 0, 0, 1, 352800}, {48000, 0, 0, 1, 0, 2, 48000},
        {96000, 1, 0, 1, 0, 2, 96000},  {192000, 0, 1, 1, 0, 2, 192000},  {384000, 1, 1, 1, 0, 2, 384000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(board.setSampleRate(c.rate), 0) << c.rate;
        EXPECT_EQ(pin(20), c.p20) << c.rate;
        EXPECT_EQ(pin(103), c.p103) << c.rate;
        EXPECT_EQ(pin(104), c.p104) << c.rate;
        EXPECT_EQ(pin(58), c.dsd) << c.rate;
        EXPECT_EQ(board.getFilter(), c.filter) << c.rate;
        EXPECT_EQ(board.getSampleRate(), c.readBack) << c.rate;
    }
}

TEST_F(GpioControllerTest, UnknownSampleRatesChangeNothing)
{
    board.setSampleRate(96000);
    // The offset of 2 is accepted only for the DSD codes, so 44102 is refused, and so are 256 and
    // 258, which have no row. Reading 96000 each time shows that the pins kept their earlier
    // pattern.
    for (int rate : {0, -1, 32000, 44102, 258, 256, 22050}) {
        EXPECT_EQ(board.setSampleRate(rate), -1) << rate;
        EXPECT_EQ(board.getSampleRate(), 96000) << rate;
    }
}

TEST_F(GpioControllerTest, SampleRateReadsZeroForPatternsOfNoRow)
{
    board.setSampleRate(44100);
    sysfs.setValue(58, "1");
    sysfs.setValue(104, "1"); // DSD with the 48 kHz family: no such row
    EXPECT_EQ(board.getSampleRate(), 0);
    // Setting the rate again restores a valid pattern, so each check below has only one thing
    // wrong.
    board.setSampleRate(44100);
    // A pin that reads as neither 0 nor 1 matches no row, and neither does one whose file is gone.
    sysfs.setValue(20, "2\n");
    EXPECT_EQ(board.getSampleRate(), 0);
    board.setSampleRate(44100);
    unlink((sysfs.root() + "/sys/class/gpio/gpio103/value").c_str());
    EXPECT_EQ(board.getSampleRate(), 0);
}

TEST_F(GpioControllerTest, BitsPerSample)
{
    struct Case { int bits; int p2, p3; };
    const Case cases[] = {{16, 0, 0}, {24, 1, 0}, {32, 0, 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(board.setBitsPerSample(c.bits), 0);
        EXPECT_EQ(pin(2), c.p2) << c.bits;
        EXPECT_EQ(pin(3), c.p3) << c.bits;
        EXPECT_EQ(board.getBitsPerSample(), c.bits);
    }
    EXPECT_EQ(board.setBitsPerSample(8), -1);
    EXPECT_EQ(board.getBitsPerSample(), 32);
    // Both pins high is a pattern no setting writes, and it reads as 0, not as one of the depths.
    sysfs.setValue(2, "1");
    sysfs.setValue(3, "1");
    EXPECT_EQ(board.getBitsPerSample(), 0);
}

TEST_F(GpioControllerTest, Filter)
{
    struct Case { int filter; int p50, p52, p115; };
    const Case cases[] = {{1, 1, 0, 0}, {2, 0, 1, 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(board.setFilter(c.filter), 0);
        EXPECT_EQ(pin(50), c.p50);
        EXPECT_EQ(pin(52), c.p52);
        EXPECT_EQ(pin(115), c.p115);
        EXPECT_EQ(board.getFilter(), c.filter);
    }
    EXPECT_EQ(board.setFilter(3), -1);
    EXPECT_EQ(board.getFilter(), 2);
    struct Read { const char* p50; const char* p52; int filter; };
    // Reading uses pins 50 and 52 only: pin 115 keeps its value throughout these cases. Pin 50
    // counts 1 and pin 52 counts 2, so both high gives 3, a value setFilter refuses. Only an exact
    // 1 counts, so "2" reads as low.
    const Read reads[] = {{"0", "0", 0}, {"1", "0", 1}, {"0", "1", 2}, {"1", "1", 3}, {"2", "0", 0}};
    for (const Read& r : reads) {
        sysfs.setValue(50, r.p50);
        sysfs.setValue(52, r.p52);
        EXPECT_EQ(board.getFilter(), r.filter) << r.p50 << r.p52;
    }
}

TEST_F(GpioControllerTest, MutePlayAndDsdMode)
{
    board.setMute(1);
    // The mute outputs are active low: muting drives pins 97 and 114 to 0.
    EXPECT_EQ(pin(97), 0);
    EXPECT_EQ(pin(114), 0);
    EXPECT_TRUE(board.isMuted());
    board.setMute(0);
    EXPECT_EQ(pin(97), 1);
    EXPECT_EQ(pin(114), 1);
    EXPECT_FALSE(board.isMuted());

    struct Step { int (GPIOController::*op)(); int p6; };
    const Step steps[] = {{&GPIOController::play, 1}, {&GPIOController::pause, 0}, {&GPIOController::resume, 1},
                          {&GPIOController::stop, 0}};
    for (const Step& s : steps) {
        EXPECT_EQ((board.*s.op)(), 0);
        EXPECT_EQ(pin(6), s.p6);
        EXPECT_EQ(board.getPlayState(), s.p6);
        // getPauseState returns the level of pin 6, exactly as getPlayState does, so it gives 1
        // while playing and 0 while paused.
        EXPECT_EQ(board.getPauseState(), s.p6);
    }

    board.setDsdMode(1);
    EXPECT_EQ(board.getDsdMode(), 1);
    board.setDsdMode(0);
    EXPECT_EQ(board.getDsdMode(), 0);
    EXPECT_EQ(board.openDevice(), 0);
    // closeDevice hands its argument back as the result.
    EXPECT_EQ(board.closeDevice(42), 42);
}

TEST_F(GpioControllerTest, AllHighAndAllLowLeaveTheirExceptions)
{
    GPIOController::setAllPinsLow();
    for (int p : {20, 104, 103, 58, 2, 3, 50, 52, 6, 7, 97, 114, 115})
        EXPECT_EQ(pin(p), 0) << p;
    // Both pins start at 0, so the first call cannot show that they are left out. They are raised
    // and the call repeated to prove it.
    sysfs.setValue(62, "1");
    sysfs.setValue(22, "1");
    GPIOController::setAllPinsLow();
    EXPECT_EQ(pin(62), 1);
    EXPECT_EQ(pin(22), 1);

    GPIOController::setAllPinsHigh();
    for (int p : {20, 104, 103, 58, 2, 3, 50, 52, 6, 7, 97, 62, 22})
        EXPECT_EQ(pin(p), 1) << p;
    // setAllPinsHigh leaves out 114 and 115, which still hold the 0 from setAllPinsLow.
    EXPECT_EQ(pin(114), 0);
    EXPECT_EQ(pin(115), 0);
}

TEST_F(GpioControllerTest, DumpAndReadPrintEachPin)
{
    sysfs.setValue(22, "1\n");
    std::string out = Printed([] { GPIOController::dumpPins(); });
    std::string expected;
    // The dump covers 13 pins in table order and leaves out 114 and 115.
    for (int p : {20, 104, 103, 58, 2, 3, 50, 52, 6, 7, 97, 62, 22})
        expected += "pin=" + std::to_string(p) + " ," + (p == 22 ? "1" : "0") + "\r\n";
    EXPECT_EQ(out, expected);
    // A starting value no pin read gives, so the check fails if the lambda does not assign it.
    int v = -5;
    EXPECT_EQ(Printed([&] { v = GPIOController::readPin22(); }), "pin=22 ,1\r\n");
    EXPECT_EQ(v, 1);
    EXPECT_EQ(Printed([&] { v = GPIOController::readPin62(); }), "pin=62 ,0\r\n");
    EXPECT_EQ(GPIOController::writePin(62, 1), 0);
    EXPECT_EQ(Printed([&] { v = GPIOController::readPin(62); }), "pin=62 ,1\r\n");
    EXPECT_EQ(v, 1);
}

// A subclass that replaces the DSD mode and filter operations takes over
// those parts of setSampleRate.
class RecordingController : public GPIOController {
public:
    // Both overrides report success without touching a pin, so a change on pin 50, 52, 58 or 115
    // could only come from the base class.
    int setDsdMode(int flag) override { dsd = flag; return 0; }
    int setFilter(int filter) override { lastFilter = filter; return 0; }
    int dsd = -1;
    int lastFilter = -1;
};

TEST_F(GpioControllerTest, SetSampleRateGoesThroughTheVirtualOperations)
{
    RecordingController sub;
    // With the base operations 130 would raise pin 58 for DSD and pin 50 for filter 1. Here both
    // stay low, while pins 20 and 103 are still written by setSampleRate itself.
    EXPECT_EQ(sub.setSampleRate(130), 0);
    EXPECT_EQ(sub.dsd, 1);
    EXPECT_EQ(sub.lastFilter, 1);
    EXPECT_EQ(pin(58), 0); // the real pin is left alone
    EXPECT_EQ(pin(50), 0);
    EXPECT_EQ(pin(20), 1);
    EXPECT_EQ(pin(103), 1);
}

TEST_F(GpioControllerTest, SetOperationsReportFailedWrites)
{
    // Only pin 103 refuses its write; one failed pin is enough for setSampleRate to return -1.
    sysfs.breakWrites(FakeGpio::pinFile(103, "value"));
    EXPECT_EQ(board.setSampleRate(44100), -1);
    EXPECT_EQ(pin(20), 0);
    EXPECT_EQ(pin(104), 0);
}

} // namespace
