// The commands through the real window: what each changes on the window, the no-target path, the
// refusals, and (with a loopback sensor) the frames that go out.
#include "app/frmMain.h"
#include "commands/messages.h"
#include "link/tick.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QtTest>

using rv::frmMain;
namespace msg = rv::messages;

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

struct Recorded {
    QString text;
    QString title;
};

// A window whose message boxes are recorded instead of shown.
struct RecordingWindow {
    frmMain w;
    QList<Recorded> boxes;
    QString appTitle;
    RecordingWindow() {
        w.messageBoxHook = [this](const QString& text, const QString& title) { boxes.append({text, title}); };
        // The title an untitled box carries.
        w.MsgBox(QStringLiteral("probe"));
        appTitle = boxes.takeLast().title;
    }
};

const QColor kRed(255, 0, 0);
const QColor kBlue(0, 0, 255);

} // namespace

class TstCommandsWindow : public QObject {
    Q_OBJECT
private slots:
    void noTarget_data();
    void noTarget();
    void refused_data();
    void refused();
    void keyCheckTooShort();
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
    RecordingWindow r;
    frmMain& w = r.w;
    w.txtCommand->setText(QStringLiteral("earlier"));
    w.setStateText(QStringLiteral("old reply"));
    w.setTextColor(w.txtValue[0], kBlue);
    w.setTextColor(w.txtValue[1], kBlue);
    w.ReadIndex = 6;

    const std::uint32_t start = rv::GetTickCount();
    run(w, command);
    QVERIFY(rv::GetTickCount() - start >= 300u);

    QVERIFY(r.boxes.isEmpty());
    QCOMPARE(w.stateText(), QStringLiteral("no select client\n"));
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
    QTest::newRow("query address abc") << int(Query) << "txtStationID"
                                       << "abc" << msg::kStationFormat;
    QTest::newRow("query length 25") << int(Query) << "txtDataLength"
                                     << "25" << msg::kLengthRange;
    QTest::newRow("write value abc") << int(Write2) << "txtsetValue_2"
                                     << "abc" << msg::kValueFormat;
    QTest::newRow("write 65536") << int(Write2) << "txtsetValue_2"
                                 << "65536" << msg::kValueRange16;
    QTest::newRow("write address 256") << int(Write2) << "txtStationID"
                                       << "256" << msg::kStationRange;
    QTest::newRow("key step address abc") << int(KeyStep0) << "txtStationID"
                                          << "abc" << msg::kStationFormat;
    QTest::newRow("change to 250") << int(AddressChange) << "txtSetID_1"
                                   << "250" << msg::kNewAddressAbove;
    QTest::newRow("change to 0") << int(AddressChange) << "txtSetID_1"
                                 << "0" << msg::kAddressBelowOne;
    QTest::newRow("change from 256") << int(AddressChange) << "txtSetID_0"
                                     << "256" << msg::kOldAddressAbove;
}

// A refused command shows its one message with the application title and changes nothing else.
void TstCommandsWindow::refused() {
    QFETCH(int, command);
    QFETCH(QString, box);
    QFETCH(QString, text);
    QFETCH(QString, message);
    RecordingWindow r;
    frmMain& w = r.w;
    auto* edit = w.findChild<QLineEdit*>(box);
    QVERIFY2(edit, qPrintable(box));
    edit->setText(text);
    w.setStateText(QStringLiteral("old reply"));
    w.setTextColor(w.txtValue[0], kBlue);
    w.CmdKind = 2;
    w.ReadIndex = 4;

    run(w, command);

    QCOMPARE(r.boxes.size(), 1);
    QCOMPARE(r.boxes[0].text, message);
    QCOMPARE(r.boxes[0].title, r.appTitle);
    QCOMPARE(w.stateText(), QStringLiteral("old reply"));
    QCOMPARE(w.textColor(w.txtValue[0]), kBlue);
    QCOMPARE(int(w.CmdKind), 2);
    QCOMPARE(int(w.ReadIndex), 4);
    QVERIFY(w.txtCommand->text().isEmpty());
}

void TstCommandsWindow::keyCheckTooShort() {
    RecordingWindow r;
    frmMain& w = r.w;
    w.txtsetValue[7]->setText(QString(27, QLatin1Char('k')));
    w.KeyStep = 5;
    w.cmdSetKey_Click();
    QCOMPARE(w.lblWords->text(), QStringLiteral("27"));
    QCOMPARE(r.boxes.size(), 1);
    QCOMPARE(r.boxes[0].text, QStringLiteral("对不起，APPKEY必须为28个字符或以上"));
    QCOMPARE(r.boxes[0].title, r.appTitle);
    QVERIFY(!w.Timer1->Enabled());
    QCOMPARE(int(w.KeyStep), 5);
}

QTEST_MAIN(TstCommandsWindow)
#include "tst_commands_window.moc"
