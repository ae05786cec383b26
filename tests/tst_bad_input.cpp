// Hostile texts in every box that a command reads: each command shows its own message (or, where the
// box is read with errors suppressed, sends its documented frame) and nothing else goes out.
#include "commands/texts.h"
#include "link/socket_control.h"
#include "protocol/frame.h"
#include "support/fixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>
#include <memory>

using rv::frmMain;
using rv::test::Recorded;
using rv::test::WindowFixture;
namespace texts = rv::texts;

namespace {

// Sent after each refused command: the first bytes the sensor sees must be these.
const QByteArray kMarker = QByteArray::fromHex("A5A5A5A5");

// Texts that are no number in any box; "&H10" reads as a number only in the port box.
struct Text {
    const char* name;
    QString text;
};
QList<Text> hostileTexts() {
    return {
        {"empty", QString()},
        {"blanks", QStringLiteral("   \t ")},
        {"abc", QStringLiteral("abc")},
        {"1e999", QStringLiteral("1e999")},
        {"-1e999", QStringLiteral("-1e999")},
        {"NaN", QStringLiteral("NaN")},
        {"inf", QStringLiteral("inf")},
        {"full-width 12", QStringLiteral("１２")},
        {"10,000 digits", QString(10000, QLatin1Char('9'))},
        {"10,000 digits, fraction",
         QStringLiteral("0.") + QString(9998, QLatin1Char('7')) + QStringLiteral("x")},
        {"0x10", QStringLiteral("0x10")},
        {"&H10", QStringLiteral("&H10")},
    };
}

enum Command { Query, Write, KeyStep, Read, Change, Cycle };

struct Box {
    const char* name; // objectName of the box
    Command command;
    int index;       // slot or write index
    QString message; // the refusal; empty: the documented frame goes out instead
    QByteArray sent; // that frame (hex)
};

QList<Box> boxes() {
    QList<Box> out = {
        {"txtStationID", Query, 0, texts::kStationFormat, {}},
        {"txtFunID", Query, 0, texts::kFunctionFormat, {}},
        {"txtDataLength", Query, 0, texts::kLengthFormat, {}},
        {"txtStartID", Query, 0, texts::kStartFormat, {}},
    };
    for (int slot = 0; slot <= 6; ++slot)
        out.append({nullptr, Write, slot, texts::kValueFormat, {}});
    out.append({"txtStationID", Write, 2, texts::kStationFormat, {}});
    out.append({"txtStationID", KeyStep, 12, texts::kStationFormat, {}});
    // The read suppresses errors: a box that gives no byte is sent as 0.
    out.append({"txtStationID", Read, 0, {}, "00 03 00 02 00 01 24 1B"});
    out.append({"txtFunID", Read, 0, {}, "01 00 00 02 00 01"});
    out.append({"txtSetID_0", Change, 0, texts::kOldAddressFormat, {}});
    out.append({"txtSetID_1", Change, 0, texts::kNewAddressFormat, {}});
    out.append({"txtTimerSet", Cycle, 0, texts::kPeriodFormat, {}});
    return out;
}

// A frame from hex; six bytes get their CRC.
QByteArray sealed(QByteArray hex) {
    rv::Frame f;
    for (char c : QByteArray::fromHex(hex.replace(' ', "")))
        f.push_back(static_cast<std::uint8_t>(c));
    if (f.size() == 6)
        rv::seal(f);
    return rv::toByteArray(f);
}

void run(frmMain& w, Command command, int index) {
    switch (command) {
    case Query:
        w.comDoOnce->click();
        break;
    case Write:
        w.cmdSet[static_cast<std::size_t>(index)]->click();
        break;
    case KeyStep:
        w.cmdSet_Click(index);
        break;
    case Read:
        w.cmdREAD[static_cast<std::size_t>(index)]->click();
        break;
    case Change:
        w.cmdChangeID->click();
        break;
    case Cycle:
        w.cmdOneM->click();
        break;
    }
}

// Every box a command reads, with the text it had when the window opened.
const char* const kDefaults[][2] = {
    {"txtStationID", "1"},  {"txtFunID", "3"},      {"txtStartID", "0"},     {"txtDataLength", "3"},
    {"txtSetID_0", "1"},    {"txtSetID_1", "1"},    {"txtTimerSet", "1000"}, {"txtsetValue_0", "0"},
    {"txtsetValue_1", "0"}, {"txtsetValue_2", "1"}, {"txtsetValue_3", "1"},  {"txtsetValue_4", "1"},
    {"txtsetValue_5", "1"}, {"txtsetValue_6", "0"},
};

} // namespace

class TstBadInput : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        f_ = std::make_unique<WindowFixture>();
        f_->start();
        sensor_ = f_->connectSensor();
        QVERIFY(sensor_);
        f_->w().List1->setCurrentRow(0);
        QVERIFY(f_->w().FindTarget());
    }
    void cleanupTestCase() { f_.reset(); }

    void init() {
        frmMain& w = f_->w();
        for (const auto& d : kDefaults) {
            auto* box = w.findChild<QLineEdit*>(QString::fromLatin1(d[0]));
            QVERIFY2(box, d[0]);
            box->setText(QString::fromLatin1(d[1]));
        }
        w.cmdStopOnce_Click();
        w.Timer1->setEnabled(false);
        w.txtCommand->clear();
        w.setStateText(QStringLiteral("kept"));
        w.lblCounter->setText(QStringLiteral("7"));
        w.lblErrCounter->setText(QStringLiteral("7"));
        w.CmdKind = 9;
        f_->messages.clear();
        sensor_->readAll();
    }

    void everyBox_data() {
        QTest::addColumn<QString>("boxName");
        QTest::addColumn<int>("command");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QByteArray>("sent");
        for (const Box& b : boxes()) {
            const QString name =
                b.name ? QString::fromLatin1(b.name) : QStringLiteral("txtsetValue_%1").arg(b.index);
            const char* what = b.command == Write   ? "write"
                               : b.command == Read  ? "read"
                               : b.command == Query ? "query"
                                                    : "";
            for (const Text& t : hostileTexts())
                QTest::addRow("%s %s %s", what, qPrintable(name), t.name)
                    << name << int(b.command) << b.index << t.text << b.message
                    << (b.sent.isEmpty() ? QByteArray() : sealed(b.sent));
        }
    }
    void everyBox() {
        QFETCH(QString, boxName);
        QFETCH(int, command);
        QFETCH(int, index);
        QFETCH(QString, text);
        QFETCH(QString, message);
        QFETCH(QByteArray, sent);
        frmMain& w = f_->w();
        auto* box = w.findChild<QLineEdit*>(boxName);
        QVERIFY2(box, qPrintable(boxName));
        box->setText(text);

        run(w, static_cast<Command>(command), index);

        if (!message.isEmpty()) {
            QCOMPARE(f_->messages, (QList<Recorded>{{message, texts::kAppTitle}}));
            QVERIFY(w.txtCommand->text().isEmpty());
            QCOMPARE(w.stateText(), QStringLiteral("kept"));
            QCOMPARE(int(w.CmdKind), 9);
        } else {
            QCOMPARE(f_->messages.size(), 0);
        }
        if (static_cast<Command>(command) == Cycle) {
            // The counters start afresh, the cycle does not.
            QCOMPARE(w.lblCounter->text(), QStringLiteral("1"));
            QCOMPARE(w.lblErrCounter->text(), QStringLiteral("1"));
            QVERIFY(!w.Timer2->isTicking());
        }
        // Whatever went out arrives before the marker.
        w.senddata(w.FindTarget(), rv::Frame(kMarker.begin(), kMarker.end()));
        QCOMPARE(f_->readSensor(sensor_, int(sent.size() + kMarker.size())).toHex(),
                 (sent + kMarker).toHex());
        QCOMPARE(f_->messages.size(), message.isEmpty() ? 0 : 1);
    }

    // The start handler reads the port box by its own rule: a text that begins with no number is 0,
    // one beyond a double's range fails, "&H10" is 16.
    void portBox_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("port"); // 0: the start fails
        for (const Text& t : hostileTexts())
            QTest::newRow(t.name) << t.text << (t.text == QLatin1String("&H10") ? 16 : 0);
    }
    void portBox() {
        QFETCH(QString, text);
        QFETCH(int, port);
        // Port 16 needs a right this process may lack, or may be taken: then the start fails too.
        if (port != 0) {
            QTcpServer probe;
            if (!probe.listen(QHostAddress(QStringLiteral("127.0.0.2")), quint16(port)))
                port = 0;
        }
        WindowFixture f;
        f.w().Text2->setText(text);
        f.start();
        frmMain& w = f.w();
        if (port == 0) {
            QCOMPARE(f.messages, (QList<Recorded>{{texts::kBindFailed, texts::kAppTitle}}));
            QCOMPARE(w.tcpserver->State(), rv::SocketControl::sckClosed);
            QVERIFY(w.CmdListen->isEnabled());
        } else {
            QCOMPARE(f.messages.size(), 0);
            QCOMPARE(int(w.tcpserver->LocalPort()), port);
            QVERIFY(!w.CmdListen->isEnabled());
        }
        // The operator corrects the port and starts again.
        w.cmdStopSock_Click();
        w.Text2->setText(QString::number(f.port()));
        w.CmdListen->click();
        QCOMPARE(w.tcpserver->LocalPort(), f.port());
        QVERIFY(f.connectSensor());
    }

private:
    std::unique_ptr<WindowFixture> f_;
    QTcpSocket* sensor_ = nullptr;
};

QTEST_MAIN(TstBadInput)
#include "tst_bad_input.moc"
