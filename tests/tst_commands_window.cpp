// The commands through the real window: what each changes on the window, the no-target path, the
// refusals, and (with a loopback sensor) the frames that go out.
#include "app/frmMain.h"
#include "commands/parameters.h"
#include "commands/texts.h"
#include "link/tick.h"
#include "support/fixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>

using rv::frmMain;
using namespace rv::test;
namespace texts = rv::texts;

namespace {

enum Command { Query, Read0, Write2, KeyStep0, AddressRead, AddressChange };

void run(frmMain& w, int command) {
    switch (command) {
    case Query:
        w.comDoOnce_Click();
        break;
    case Read0:
        w.cmdREAD_Click(0);
        break;
    case Write2:
        w.cmdSet_Click(2);
        break;
    case KeyStep0:
        w.cmdSet_Click(12);
        break;
    case AddressRead:
        w.cmdReadAdd_Click();
        break;
    case AddressChange:
        w.cmdChangeID_Click();
        break;
    }
}

// Starts the key write of `key`, its steps 20 ms apart.
void startKeyWrite(frmMain& w, const QString& key) {
    w.txtsetValue[7]->setText(key);
    w.Timer1->setInterval(20);
    w.cmdSetKey_Click();
}

// The sensor's next frames: `n` bytes, as hex ("0103...").
QByteArray nextHex(WindowFixture& f, QTcpSocket* sensor, int n) {
    return f.readSensor(sensor, n).toHex().toUpper();
}

} // namespace

class TstCommandsWindow : public QObject {
    Q_OBJECT
private slots:
    void noTarget_data();
    void noTarget();
    void refused_data();
    void refused();
    void keyCheckTooShort();
    void sentFrames_data();
    void sentFrames();
    void keyWrite();
    void keyStepRefusedStopsSequence();
    void readIndexKeptByWrite();
    void commandInsideWait();
};

void TstCommandsWindow::noTarget_data() {
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("kind");
    QTest::newRow("data query") << int(Query) << 1;
    QTest::newRow("parameter read") << int(Read0) << 2;
    QTest::newRow("parameter write") << int(Write2) << 3;
    QTest::newRow("key step") << int(KeyStep0) << 3;
    QTest::newRow("address read") << int(AddressRead) << 5;
    QTest::newRow("address change") << int(AddressChange) << 5;
}

// Nothing listed: the receive box is emptied and then holds only the no-target line, nothing reaches
// the send box, the kind is set all the same and the command still waits its 300 ms.
void TstCommandsWindow::noTarget() {
    QFETCH(int, command);
    QFETCH(int, kind);
    WindowFixture f;
    frmMain& w = f.w();
    w.txtCommand->setText(QStringLiteral("earlier"));
    w.setStateText(QStringLiteral("old reply"));
    w.setTextColor(w.txtValue[0], kBlue);
    w.setTextColor(w.txtValue[1], kBlue);
    w.ReadIndex = 6;

    const std::uint32_t start = rv::GetTickCount();
    run(w, command);
    QVERIFY(rv::GetTickCount() - start >= 300u);

    QVERIFY(f.messages.isEmpty());
    QCOMPARE(w.stateText(), asShown(texts::kNoTarget));
    QCOMPARE(w.txtCommand->text(), QStringLiteral("earlier"));
    QCOMPARE(int(w.CmdKind), kind);
    QCOMPARE(int(w.ReadIndex), command == Read0 ? 0 : 6);
    // Only the data query marks the value boxes as waiting.
    const QColor expected = command == Query ? kRed : kBlue;
    QCOMPARE(w.textColor(w.txtValue[0]), expected);
    QCOMPARE(w.textColor(w.txtValue[1]), expected);
}

void TstCommandsWindow::refused_data() {
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    // clang-format off
    QTest::newRow("query address abc")    << int(Query)         << "txtStationID"  << "abc"   << texts::kStationFormat;
    QTest::newRow("query length 25")      << int(Query)         << "txtDataLength" << "25"    << texts::kLengthRange;
    QTest::newRow("write value abc")      << int(Write2)        << "txtsetValue_2" << "abc"   << texts::kValueFormat;
    QTest::newRow("write 65536")          << int(Write2)        << "txtsetValue_2" << "65536" << texts::kValueRange16;
    QTest::newRow("write address 256")    << int(Write2)        << "txtStationID"  << "256"   << texts::kStationRange;
    QTest::newRow("key step address abc") << int(KeyStep0)      << "txtStationID"  << "abc"   << texts::kStationFormat;
    QTest::newRow("change to 250")        << int(AddressChange) << "txtSetID_1"    << "250"   << texts::kNewAddressAbove;
    QTest::newRow("change to 0")          << int(AddressChange) << "txtSetID_1"    << "0"     << texts::kAddressBelowOne;
    QTest::newRow("change from 256")      << int(AddressChange) << "txtSetID_0"    << "256"   << texts::kOldAddressAbove;
    // clang-format on
}

// A refused command shows its one message with the application title and changes nothing else.
void TstCommandsWindow::refused() {
    QFETCH(int, command);
    QFETCH(QString, box);
    QFETCH(QString, text);
    QFETCH(QString, message);
    WindowFixture f;
    frmMain& w = f.w();
    auto* edit = w.findChild<QLineEdit*>(box);
    QVERIFY2(edit, qPrintable(box));
    edit->setText(text);
    w.setStateText(QStringLiteral("old reply"));
    w.setTextColor(w.txtValue[0], kBlue);
    w.CmdKind = 2;
    w.ReadIndex = 4;

    run(w, command);

    QCOMPARE(f.messages.size(), 1);
    QCOMPARE(f.messages[0].text, message);
    QCOMPARE(f.messages[0].title, texts::kAppTitle);
    QCOMPARE(w.stateText(), QStringLiteral("old reply"));
    QCOMPARE(w.textColor(w.txtValue[0]), kBlue);
    QCOMPARE(int(w.CmdKind), 2);
    QCOMPARE(int(w.ReadIndex), 4);
    QVERIFY(w.txtCommand->text().isEmpty());
}

void TstCommandsWindow::keyCheckTooShort() {
    WindowFixture f;
    frmMain& w = f.w();
    w.txtsetValue[7]->setText(QString(27, QLatin1Char('k')));
    w.KeyStep = 5;
    w.cmdSetKey_Click();
    QCOMPARE(w.lblWords->text(), QStringLiteral("27"));
    QCOMPARE(f.messages.size(), 1);
    QCOMPARE(f.messages[0].text, texts::kKeyLength);
    QCOMPARE(f.messages[0].title, texts::kAppTitle);
    QVERIFY(!w.Timer1->Enabled());
    QCOMPARE(int(w.KeyStep), 5);
}

void TstCommandsWindow::sentFrames_data() {
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<int>("kind");
    // clang-format off
    QTest::newRow("data query after start-up")          << int(Query)         << "txtFunID"      << "3"    << QByteArray("01030000000305CB")     << 1;
    QTest::newRow("parameter read, function 3.5")       << int(Read0)         << "txtFunID"      << "3.5"  << QByteArray("010400020001900A")     << 2;
    QTest::newRow("parameter write 1000")               << int(Write2)        << "txtsetValue_2" << "1000" << QByteArray("01060A0403E8CB6D")     << 3;
    QTest::newRow("key step 0")                         << int(KeyStep0)      << "txtStationID"  << "1"    << QByteArray("01060A0C356232318DCA") << 3;
    QTest::newRow("address read, letters in the boxes") << int(AddressRead)   << "txtStationID"  << "abc"  << QByteArray("FA250200000199FE")     << 5;
    QTest::newRow("address change 1 to 2")              << int(AddressChange) << "txtSetID_1"    << "2"    << QByteArray("01060B0000020A2F")     << 5;
    // clang-format on
}

// With a sensor selected: the frame goes out byte for byte and shows in the send box, the receive box
// is emptied, the kind is set, and only the data query turns the value boxes red.
void TstCommandsWindow::sentFrames() {
    QFETCH(int, command);
    QFETCH(QString, box);
    QFETCH(QString, text);
    QFETCH(QByteArray, frame);
    QFETCH(int, kind);
    WindowFixture f;
    QTcpSocket* sensor = f.startWithSensor();
    QVERIFY(sensor);
    frmMain& w = f.w();
    w.findChild<QLineEdit*>(box)->setText(text);
    w.setStateText(QStringLiteral("old reply"));
    w.setTextColor(w.txtValue[0], kBlue);
    w.setTextColor(w.txtValue[1], kBlue);

    run(w, command);

    QCOMPARE(nextHex(f, sensor, int(frame.size() / 2)), frame);
    QCOMPARE(w.txtCommand->text().remove(QLatin1Char(' ')), QString::fromLatin1(frame));
    QVERIFY(w.txtCommand->text().endsWith(QLatin1Char(' ')));
    QVERIFY(w.stateText().isEmpty());
    QCOMPARE(int(w.CmdKind), kind);
    const QByteArray crc = frame.right(4);
    QCOMPARE(QByteArray::number(w.HiByte, 16).rightJustified(2, '0').toUpper(), crc.left(2));
    QCOMPARE(QByteArray::number(w.LoByte, 16).rightJustified(2, '0').toUpper(), crc.right(2));
    const QColor expected = command == Query ? kRed : kBlue;
    QCOMPARE(w.textColor(w.txtValue[0]), expected);
    QCOMPARE(w.textColor(w.txtValue[1]), expected);
    QVERIFY(f.messages.isEmpty());
}

// A key of 40 characters: eight key frames, one per tick, carrying characters 1 to 32 to registers
// 0A0C .. 0A1A; the ninth tick sends nothing and stops the timer.
void TstCommandsWindow::keyWrite() {
    WindowFixture f;
    QTcpSocket* sensor = f.startWithSensor();
    QVERIFY(sensor);
    frmMain& w = f.w();
    const QString key = kKey + QStringLiteral("ABCDEFGH");
    startKeyWrite(w, key);
    QCOMPARE(w.lblWords->text(), QStringLiteral("40"));
    QVERIFY(w.Timer1->Enabled());
    QCOMPARE(int(w.KeyStep), 0);

    QTRY_VERIFY_WITH_TIMEOUT(!w.Timer1->Enabled(), 10000);
    QCOMPARE(int(w.KeyStep), 8);
    const QByteArray sent = f.readSensor(sensor, 80);
    QCOMPARE(sent.size(), 80);
    for (int k = 0; k < 8; ++k) {
        const QByteArray frame = sent.mid(10 * k, 10);
        QCOMPARE(frame.left(3), QByteArray::fromHex("01060A"));
        QCOMPARE(int(quint8(frame[3])), 0x0C + 2 * k);
        QCOMPARE(frame.mid(4, 4), key.mid(4 * k, 4).toLatin1());
        const std::uint16_t crc = rv::crc16(rv::asBytes(frame.left(8)));
        QCOMPARE(quint8(frame[8]), quint8(crc & 0xFF));
        QCOMPARE(quint8(frame[9]), quint8(crc >> 8));
    }
    QCOMPARE(int(w.CmdKind), 3);
    // Nothing came after the eighth frame: the next bytes are those of a later command.
    w.cmdReadAdd_Click();
    QCOMPARE(nextHex(f, sensor, 8), QByteArray("FA250200000199FE"));
    QVERIFY(f.messages.isEmpty());
}

// A key character outside ASCII refuses its step once and ends the sequence; earlier steps went out.
void TstCommandsWindow::keyStepRefusedStopsSequence() {
    WindowFixture f;
    QTcpSocket* sensor = f.startWithSensor();
    QVERIFY(sensor);
    frmMain& w = f.w();
    QString key = kKey;
    key[9] = QChar(0x6E29); // in the characters of key step 2
    startKeyWrite(w, key);
    QTRY_VERIFY_WITH_TIMEOUT(!w.Timer1->Enabled(), 10000);
    QCOMPARE(f.messages.size(), 1);
    QCOMPARE(f.messages[0].text, texts::kKeyCharacters);
    const QByteArray sent = f.readSensor(sensor, 20);
    QCOMPARE(int(quint8(sent[3])), 0x0C);
    QCOMPARE(int(quint8(sent[13])), 0x0E);
    w.cmdReadAdd_Click();
    QCOMPARE(nextHex(f, sensor, 8), QByteArray("FA250200000199FE"));
    QCOMPARE(f.messages.size(), 1);
}

void TstCommandsWindow::readIndexKeptByWrite() {
    WindowFixture f;
    QTcpSocket* sensor = f.startWithSensor();
    QVERIFY(sensor);
    frmMain& w = f.w();
    w.cmdREAD[5]->click();
    QCOMPARE(nextHex(f, sensor, 8), QByteArray("010300080002"
                                               "45C9"));
    QCOMPARE(int(w.ReadIndex), 5);
    QCOMPARE(int(w.CmdKind), 2);
    w.cmdSet[0]->click();
    QCOMPARE(nextHex(f, sensor, 8), QByteArray("01060A020000"
                                               "2BD2"));
    QCOMPARE(int(w.CmdKind), 3);
    QCOMPARE(int(w.ReadIndex), 5);
}

// A command clicked during another's wait runs at once, to its end, inside that wait.
void TstCommandsWindow::commandInsideWait() {
    WindowFixture f;
    QTcpSocket* sensor = f.startWithSensor();
    QVERIFY(sensor);
    frmMain& w = f.w();
    bool innerDone = false;
    QTimer::singleShot(50, &w, [&] {
        w.cmdReadAdd->click();
        innerDone = true;
    });
    w.comDoOnce->click();
    QVERIFY(innerDone);
    QCOMPARE(int(w.CmdKind), 5); // the later command's kind wins
    QCOMPARE(nextHex(f, sensor, 16), QByteArray("010300000003"
                                                "05CB"
                                                "FA2502000001"
                                                "99FE"));
    QCOMPARE(w.txtCommand->text(), QStringLiteral("FA 25 02 00 00 01 99 FE "));
}

QTEST_MAIN(TstCommandsWindow)
#include "tst_commands_window.moc"
