// The static address screen: the address and netmask read from the kernel
// (the loopback interface; an interface that does not exist), digit editing
// and the cursor over the three edits as tables, the stored addresses, and
// the automatic mode in which the keys change nothing.
#include "AddressForms.h"
#include "BoardRootTest.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace {

const QString kZeros = QStringLiteral("000.000.000.000");

class AddressFormsTest : public BoardRootTest {
protected:
    ~AddressFormsTest() override { wiredInterfaceName = QStringLiteral("eth0"); }
    IPSettingForm form;
};

TEST_F(AddressFormsTest, ReadsAddressAndNetmaskOfTheInterface)
{
    form.lineEdit_3->setText(QStringLiteral("192.168.001.001"));
    wiredInterfaceName = QStringLiteral("lo");
    form.digitCursor = 20;
    settingDhcp = 1;
    ASSERT_EQ(form.loadCurrentAddress(), 0);
    EXPECT_EQ(form.lineEdit->text().toStdString(), "127.000.000.001");
    EXPECT_EQ(form.lineEdit_2->text().toStdString(), "255.000.000.000");
    EXPECT_EQ(form.lineEdit_3->text().toStdString(), "192.168.001.001"); // the gateway is kept
    EXPECT_EQ(form.digitCursor, 1);
    EXPECT_EQ(form.lineEdit->cursorPosition(), 0);
    EXPECT_EQ(form.label_3->text().toStdString(), "自动获取ip");
}

TEST_F(AddressFormsTest, AnInterfaceWithoutAddressLeavesTheEdits)
{
    form.lineEdit->setText(QStringLiteral("010.000.000.002"));
    const char* const names[] = {"nosuch0", "", "a-name-longer-than-ifnamsiz"};
    for (const char* name : names) {
        wiredInterfaceName = QString::fromUtf8(name);
        EXPECT_EQ(form.loadCurrentAddress(), -1) << name;
        EXPECT_EQ(form.lineEdit->text().toStdString(), "010.000.000.002") << name;
        EXPECT_EQ(form.lineEdit_2->text(), kZeros) << name;
    }
}

TEST_F(AddressFormsTest, DigitEditing)
{
    struct Case {
        int cursor;
        int delta;
        const char* ip;
        const char* gateway;
        const char* ipAfter;
        const char* gatewayAfter;
    };
    const Case cases[] = {
        {1, 1, "192.168.001.010", "000.000.000.000", "292.168.001.010", "000.000.000.000"},
        {1, -1, "092.168.001.010", "000.000.000.000", "992.168.001.010", "000.000.000.000"},
        {3, 1, "199.168.001.010", "000.000.000.000", "190.168.001.010", "000.000.000.000"},
        {4, 1, "192.168.001.010", "000.000.000.000", "192.168.001.010", "000.000.000.000"},
        {15, 1, "192.168.001.010", "000.000.000.000", "192.168.001.011", "000.000.000.000"},
        {16, 1, "192.168.001.010", "000.000.000.000", "192.168.001.010", "000.000.000.000"},
        {32, -1, "192.168.001.010", "000.000.000.000", "192.168.001.010", "000.000.000.000"},
        {33, 1, "192.168.001.010", "000.000.000.000", "192.168.001.010", "100.000.000.000"},
        {47, -1, "192.168.001.010", "000.000.000.000", "192.168.001.010", "000.000.000.009"},
        {48, 1, "192.168.001.010", "000.000.000.000", "192.168.001.010", "000.000.000.000"},
        {60, 1, "192.168.001.010", "000.000.000.000", "192.168.001.010", "000.000.000.000"},
    };
    for (const Case& c : cases) {
        form.lineEdit->setText(QString::fromUtf8(c.ip));
        form.lineEdit_3->setText(QString::fromUtf8(c.gateway));
        form.digitCursor = c.cursor;
        form.changeDigit(c.delta);
        EXPECT_EQ(form.lineEdit->text().toStdString(), c.ipAfter) << c.cursor;
        EXPECT_EQ(form.lineEdit_3->text().toStdString(), c.gatewayAfter) << c.cursor;
        EXPECT_EQ(form.digitCursor, c.cursor); // Up and Down leave the cursor
    }
    // The netmask's first digit is cursor 17.
    form.lineEdit_2->setText(QStringLiteral("255.255.255.000"));
    form.digitCursor = 17;
    form.changeDigit(1);
    EXPECT_EQ(form.lineEdit_2->text().toStdString(), "355.255.255.000");
}

TEST_F(AddressFormsTest, CursorOverTheThreeEdits)
{
    struct Step {
        char key; // 'L' or 'R'
        int cursor;
        int edit; // 0 IP, 1 netmask, 2 gateway
        int position;
    };
    // From the start: left stays, right runs through the IP edit into the
    // netmask, and beyond the gateway's end the cursor stays at the end
    // until as many lefts come back.
    const Step steps[] = {
        {'L', 1, 0, 0},   {'R', 2, 0, 1},   {'L', 1, 0, 0},
    };
    QLineEdit* const edits[] = {form.lineEdit, form.lineEdit_2, form.lineEdit_3};
    auto check = [&](const Step& s, int i) {
        EXPECT_EQ(form.digitCursor, s.cursor) << i;
        EXPECT_EQ(edits[s.edit]->cursorPosition(), s.position) << i;
    };
    for (int i = 0; i < static_cast<int>(sizeof steps / sizeof steps[0]); ++i) {
        steps[i].key == 'L' ? form.cursorLeft() : form.cursorRight();
        check(steps[i], i);
    }
    struct Target {
        int cursor;
        int edit;
        int position;
    };
    const Target targets[] = {{16, 0, 15}, {17, 1, 0}, {32, 1, 15}, {33, 2, 0},
                              {48, 2, 15}, {51, 2, 15}};
    for (const Target& t : targets) {
        while (form.digitCursor < t.cursor)
            form.cursorRight();
        EXPECT_EQ(form.digitCursor, t.cursor);
        EXPECT_EQ(edits[t.edit]->cursorPosition(), t.position) << t.cursor;
    }
    // Three presses beyond the end: three lefts before the cursor moves.
    for (int i = 0; i < 3; ++i) {
        form.cursorLeft();
        EXPECT_EQ(form.lineEdit_3->cursorPosition(), 15) << i;
    }
    form.cursorLeft();
    EXPECT_EQ(form.digitCursor, 47);
    EXPECT_EQ(form.lineEdit_3->cursorPosition(), 14);
}

TEST_F(AddressFormsTest, SavedAddressesDropLeadingZeros)
{
    struct Case {
        const char* edit;
        const char* stored;
    };
    const Case cases[] = {
        {"192.168.001.010", "192.168.1.10"},
        {"010.000.000.001", "10.0.0.1"},
        {"999.999.999.999", "999.999.999.999"},
        {"000.000.000.000", "0.0.0.0"},
        {"abc.1x.002.", "0.0.2.0"}, // not numbers: 0
        {"1.2", "1.2.0.0"},
    };
    for (const Case& c : cases) {
        form.lineEdit->setText(QString::fromUtf8(c.edit));
        form.lineEdit_2->setText(QStringLiteral("255.255.255.000"));
        form.lineEdit_3->setText(QString::fromUtf8(c.edit));
        form.saveAddresses();
        EXPECT_EQ(settingIp.toStdString(), c.stored) << c.edit;
        EXPECT_EQ(settingNetmask.toStdString(), "255.255.255.0");
        EXPECT_EQ(settingGateway.toStdString(), c.stored) << c.edit;
    }
}

TEST_F(AddressFormsTest, AutomaticModeIgnoresTheKeys)
{
    wiredInterfaceName = QStringLiteral("lo");
    settingDhcp = 1;
    ASSERT_EQ(form.loadCurrentAddress(), 0);
    settingIp = QStringLiteral("kept");
    form.cursorRight();
    form.changeDigit(1);
    form.saveAddresses();
    EXPECT_EQ(form.digitCursor, 1);
    EXPECT_EQ(form.lineEdit->text().toStdString(), "127.000.000.001");
    EXPECT_EQ(settingIp.toStdString(), "kept");
}

TEST_F(AddressFormsTest, TextsByLanguage)
{
    struct Case {
        int language;
        uint8_t dhcp;
        const char* subtitle;
        const char* gateway;
    };
    const Case cases[] = {
        {1, 0, "Configure IP Manually", "gate way"},
        {1, 1, "Obtain an IP Automatically", "gate way"},
        {2, 0, "IPを手動選択", "gate way"}, // no Japanese gateway caption: kept
        {0, 1, "自动获取ip", "网关"},
    };
    for (const Case& c : cases) {
        settingLanguage = c.language;
        settingDhcp = c.dhcp;
        form.show();
        EXPECT_EQ(form.label_3->text().toStdString(), c.subtitle) << c.language;
        EXPECT_EQ(form.label_5->text().toStdString(), c.gateway) << c.language;
        form.hide();
    }
}

// A static address set up as a person does it: the manual row on the DHCP
// screen, then every digit reached with Right and turned with Down, OK, and
// the settings saved on leaving the network menu.
TEST_F(AddressFormsTest, StaticAddressTypedDigitByDigitReachesTheSettingsFile)
{
    DHCPSelectForm dhcp;
    dhcp.moveSelection(1);
    // OK on the DHCP screen.
    settingDhcp = dhcp.selectedRow == 0 ? 1 : 0;
    wiredInterfaceName = QStringLiteral("lo");
    ASSERT_EQ(form.loadCurrentAddress(), 0);
    const QString wanted = QStringLiteral("192.168.001.010") + QStringLiteral("255.255.255.000") +
                           QStringLiteral("192.168.001.001");
    QLineEdit* const edits[] = {form.lineEdit, form.lineEdit_2, form.lineEdit_3};
    int presses = 0;
    for (int i = 0; i < wanted.size(); ++i) {
        const int edit = i / 15;
        const int position = i % 15;
        while (form.digitCursor < 1 + edit * 16 + position)
            form.cursorRight();
        if (!wanted.at(i).isDigit())
            continue;
        for (int guard = 0; edits[edit]->text().at(position) != wanted.at(i) && guard < 10; ++guard) {
            form.changeDigit(1);
            ++presses;
        }
        ASSERT_EQ(edits[edit]->text().at(position), wanted.at(i)) << i;
    }
    EXPECT_GT(presses, 10);
    // OK on the address screen, Back from the network menu.
    form.saveAddresses();
    ASSERT_EQ(saveSettings(), 0);
    QFile file(QString::fromStdString(dir_.file("root/zelk/setting.conf")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    EXPECT_TRUE(lines.contains("dhcpFLAG 0"));
    EXPECT_TRUE(lines.contains("ip 192.168.1.10"));
    EXPECT_TRUE(lines.contains("netmask 255.255.255.0"));
    EXPECT_TRUE(lines.contains("gateway 192.168.1.1"));
}

} // namespace
