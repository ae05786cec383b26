// The receive path through the real window, with fake sensors on loopback.
#include "commands/parameters.h"
#include "link/socket_control.h"
#include "support/fixture.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>

using rv::frmMain;
using namespace rv::test;
namespace texts = rv::texts;

namespace {

QString hexText(const QByteArray& bytes) {
    return rv::receivedDataText(rv::asBytes(bytes));
}

// `body` (hex) followed by its CRC, low byte first, as hex text for the tables.
QByteArray sealedHex(const char* body) {
    rv::Frame frame = rv::toFrame(QByteArray::fromHex(body));
    rv::seal(frame);
    return rv::toByteArray(frame).toHex();
}

QByteArray spoilt(QByteArray frame) {
    frame[frame.size() - 1] = static_cast<char>(frame[frame.size() - 1] ^ 0xFF);
    return frame;
}

// Every item the window's framing gives, as "slot:verdict:HEX" with "/n" for n pieces; verdicts
// I(ntact), C(RC failed), U(nframed), N (incomplete).
struct FrameLog {
    QObject context;
    QStringList items;
    qsizetype bytes = 0;
    QList<QByteArray> decoded; // the frames replyDecoded named
    explicit FrameLog(frmMain& w) {
        QObject::connect(&w, &frmMain::frameReceived, &context,
                         [this](int slot, const rv::protocol::Framed& f) {
                             QString item = QStringLiteral("%1:%2:%3")
                                                .arg(slot)
                                                .arg(QLatin1Char("ICUN"[int(f.verdict)]))
                                                .arg(QString::fromLatin1(f.bytes.toHex().toUpper()));
                             if (f.pieces != 1)
                                 item += QStringLiteral("/%1").arg(f.pieces);
                             items << item;
                             bytes += f.bytes.size();
                         });
        QObject::connect(&w, &frmMain::replyDecoded, &context,
                         [this](int, const QByteArray& frame, const std::vector<rv::response::Write>&) {
                             decoded << frame;
                         });
    }
};

QString item(int slot, char verdict, const QByteArray& bytes, int pieces = 1) {
    QString s = QStringLiteral("%1:%2:%3")
                    .arg(slot)
                    .arg(QLatin1Char(verdict))
                    .arg(QString::fromLatin1(bytes.toHex().toUpper()));
    if (pieces != 1)
        s += QStringLiteral("/%1").arg(pieces);
    return s;
}

QTimer* holdTimer(frmMain& w) {
    return w.findChild<QTimer*>(QStringLiteral("holdTimer"));
}

// Sends one chunk and waits until the window has handled it (the device line comes last).
bool deliver(WindowFixture& f, QTcpSocket* sensor, const QByteArray& chunk) {
    f.w().txtRecIP->clear();
    sensor->write(chunk);
    return QTest::qWaitFor([&] { return !f.w().txtRecIP->text().isEmpty(); }, 5000);
}

// Everything the decoder may write, as "name=value" entries.
QStringList decodedState(frmMain& w) {
    QStringList s;
    for (int i = 0; i < 2; ++i)
        s << QStringLiteral("value%1=%2 %3")
                 .arg(i)
                 .arg(w.txtValue[i]->text(), w.textColor(w.txtValue[i]) == Qt::black ? "black" : "red");
    s << QStringLiteral("err=%1").arg(w.lblErrCounter->text());
    s << QStringLiteral("faults=%1").arg(w.FaultCount);
    for (int i = 0; i < 8; ++i)
        s << QStringLiteral("set%1=%2").arg(i).arg(w.txtsetValue[i]->text());
    s << QStringLiteral("words=%1").arg(w.lblWords->text());
    s << QStringLiteral("setid0=%1").arg(w.txtSetID[0]->text());
    s << QStringLiteral("station=%1").arg(w.txtStationID->text());
    return s;
}

// The entries of `after` that differ from `before`.
QStringList changes(const QStringList& before, const QStringList& after) {
    QStringList out;
    for (qsizetype i = 0; i < after.size(); ++i)
        if (after[i] != before[i])
            out << after[i];
    return out;
}

// The window started, with one sensor connected and selected.
struct Started {
    WindowFixture f;
    QTcpSocket* sensor = f.startWithSensor();
    QString deviceLine(const QString& text = {}) const {
        return WindowFixture::peerOf(sensor) + texts::kPeerArrow + text + texts::kLineBreak;
    }
};

} // namespace

class TstReceiveWindow : public QObject {
    Q_OBJECT
private slots:
    // The worked replies, each decoded by the window from a real connection.
    void workedReplies_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("slot");
        QTest::addColumn<QString>("start");
        QTest::addColumn<int>("faults");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QByteArray>("chunk");
        QTest::addColumn<QStringList>("changed");
        const QString z = QStringLiteral("0");
        auto list = [](const char* s) {
            return QString::fromUtf8(s).split(QLatin1Char('|'), Qt::SkipEmptyParts);
        };
        // clang-format off
        QTest::newRow("1") << 1 << 0 << z << 0 << z << QByteArray("020306092916 2E01234CD2") << list("value0=23.45 black|value1=56.78 black|err=1");
        QTest::newRow("2") << 1 << 0 << z << 0 << z << QByteArray("020304FDF3138805FA") << list("value0=-5.25 black|value1=50.00 black|err=1");
        QTest::newRow("3") << 1 << 0 << z << 1 << QStringLiteral("1") << QByteArray("020304FFFF1388C441") << list("value0=0 black|value1=50.00 black|err=3|faults=2");
        QTest::newRow("4") << 1 << 0 << z << 0 << z << QByteArray("0103044E204E211969") << list("value0=200.00 black|value1=-455.35 black|err=1");
        QTest::newRow("5") << 1 << 0 << z << 0 << z << QByteArray("02030105300F") << list("err=1");
        QTest::newRow("6: start 2") << 1 << 0 << QStringLiteral("2") << 0 << z << sealedHex("020306 0929 FFFF 0123") << list("err=2|faults=1");
        QTest::newRow("6: start -1") << 1 << 0 << QStringLiteral("-1") << 0 << z << sealedHex("02030C 0001 FFFF 0003 0004 0929 162E") << list("value0=23.45 black|value1=56.78 black|err=2|faults=1");
        QTest::newRow("6: start 13") << 1 << 0 << QStringLiteral("13") << 0 << z << sealedHex("020304092916 2E") << list("value0=23.45 black|value1=56.78 black|err=1");
        QTest::newRow("6: start not a number") << 1 << 0 << QStringLiteral("?") << 0 << z << sealedHex("020304092916 2E") << list("value0=23.45 black|value1=56.78 black|err=1");
        QTest::newRow("7") << 2 << 1 << z << 0 << z << QByteArray("02030203E8FCFA") << list("set1=1000");
        QTest::newRow("8: 1000") << 2 << 5 << z << 0 << z << QByteArray("020304000003E8C98D") << list("set5=1000");
        QTest::newRow("8: 65536") << 2 << 5 << z << 0 << z << QByteArray("02030400010000 98F3") << list("set5=65536");
        QTest::newRow("slot 6, six bytes: kept") << 2 << 6 << z << 0 << z << sealedHex("02030100") << QStringList();
        QTest::newRow("9") << 2 << 7 << z << 0 << z << sealedHex("020320" "30313233343536373839616263646566" "30313233343536373839414243444546") << list("set7=0123456789abcdef0123456789ABCDEF|words=32");
        QTest::newRow("10") << 5 << 0 << z << 0 << z << QByteArray("FA2501076165") << list("setid0=7|station=7");
        // clang-format on
        for (int kind : {1, 2, 5})
            QTest::addRow("11: kind %d", kind)
                << kind << 1 << z << 0 << z << QByteArray("0283023 0F1") << QStringList();
        QTest::newRow("12") << 3 << 0 << z << 0 << z << QByteArray("020306092916 2E01234CD2")
                            << QStringList();
    }
    void workedReplies() {
        QFETCH(int, kind);
        QFETCH(int, slot);
        QFETCH(QString, start);
        QFETCH(int, faults);
        QFETCH(QString, caption);
        QFETCH(QByteArray, chunk);
        QFETCH(QStringList, changed);
        Started s;
        QVERIFY(s.sensor);
        frmMain& w = s.f.w();
        w.CmdKind = std::int16_t(kind);
        w.ReadIndex = std::int16_t(slot);
        w.txtStartID->setText(start);
        w.FaultCount = faults;
        w.lblErrCounter->setText(caption);
        w.setTextColor(w.txtValue[0], kRed);
        w.setTextColor(w.txtValue[1], kRed);
        const QStringList before = decodedState(w);
        const QByteArray bytes = QByteArray::fromHex(chunk);
        QVERIFY(deliver(s.f, s.sensor, bytes));
        QCOMPARE(w.stateText(), hexText(bytes));
        QCOMPARE(changes(before, decodedState(w)), changed);
        QCOMPARE(w.txtRecIP->text(), s.deviceLine());
        QCOMPARE(w.frontPicture(), w.imgConnected);
    }

    // A query sent with "单次" and answered within its wait, in the order the operator sees.
    void queryAnsweredInOrder() {
        Started s;
        QVERIFY(s.sensor);
        frmMain& w = s.f.w();
        const QByteArray reply = QByteArray::fromHex("02030409291 62E9 51B");
        QObject::connect(s.sensor, &QTcpSocket::readyRead, s.sensor, [&] {
            if (s.sensor->readAll().size() == 8)
                s.sensor->write(reply);
        });
        QStringList seen;
        auto note = [&](const char* what) {
            const QString entry =
                QString::fromLatin1(what) + (w.frontPicture() == w.imgConnected ? "+green" : "");
            if (seen.isEmpty() || seen.last() != entry)
                seen << entry;
        };
        connect(w.txtState, &QPlainTextEdit::textChanged, this, [&] {
            if (!w.stateText().isEmpty())
                note("state");
        });
        connect(w.txtValue[0], &QLineEdit::textChanged, this, [&] { note("value0"); });
        connect(w.txtValue[1], &QLineEdit::textChanged, this, [&] { note("value1"); });
        connect(w.txtUpload, &QLineEdit::textChanged, this, [&] { note("upload"); });
        connect(w.txtRecIP, &QLineEdit::textChanged, this, [&] { note("device"); });
        QCOMPARE(w.frontPicture(), w.imgNotConnected);

        w.comDoOnce->click(); // returns after its 300 ms wait, in which the reply is handled
        QCOMPARE(seen, QStringList({"state", "value0", "value1", "upload+green", "device+green"}));
        QCOMPARE(w.stateText(), hexText(reply));
        QCOMPARE(w.txtValue[0]->text(), QStringLiteral("23.45"));
        QCOMPARE(w.txtValue[1]->text(), QStringLiteral("56.78"));
        QCOMPARE(w.textColor(w.txtValue[0]), kBlack);
        QCOMPARE(w.textColor(w.txtValue[1]), kBlack);
        QCOMPARE(w.lblErrCounter->text(), QStringLiteral("1"));
        QCOMPARE(w.txtUpload->text(), QString::fromLatin1(reply));
        QCOMPARE(w.txtRecIP->text(), s.deviceLine());
        QCOMPARE(w.txtCommand->text(), kQueryText);
        QVERIFY(s.f.messages.isEmpty());
    }

    void shortChunkShownNotDecoded() {
        Started s;
        QVERIFY(s.sensor);
        frmMain& w = s.f.w();
        w.CmdKind = 1;
        const QStringList before = decodedState(w);
        const QByteArray chunk = QByteArray::fromHex("0203040929");
        QVERIFY(deliver(s.f, s.sensor, chunk));
        QCOMPARE(w.stateText(), hexText(chunk));
        QCOMPARE(w.txtUpload->text(), QString::fromLatin1(chunk));
        QCOMPARE(w.frontPicture(), w.imgConnected);
        QCOMPARE(w.txtRecIP->text(), s.deviceLine());
        QCOMPARE(decodedState(w), before);
    }

    void uploadTextKeepsEveryByte() {
        Started s;
        QVERIFY(s.sensor);
        frmMain& w = s.f.w();
        const QByteArray chunk("A\0\r\n\xB5\xFFz", 7);
        QVERIFY(deliver(s.f, s.sensor, chunk));
        QCOMPARE(w.txtUpload->text().size(), 7);
        QCOMPARE(w.txtUpload->text(), QString::fromLatin1(chunk));
    }

    void textModeTouchesOnlyTheDeviceBox_data() {
        QTest::addColumn<QByteArray>("chunk");
        QTest::addColumn<QString>("text");
        QTest::newRow("ascii") << QByteArray("T=23.4") << QStringLiteral("T=23.4");
        QTest::newRow("utf-8") << QByteArray("温度=23.4") << QStringLiteral("温度=23.4");
        QTest::newRow("gb18030") << QByteArray::fromHex("CEC2B6C83D32332E34") << QStringLiteral("温度=23.4");
        QTest::newRow("neither: Latin-1") << QByteArray::fromHex("FF3D32") << QString::fromUtf16(u"\u00FF=2");
        QTest::newRow("with a NUL") << QByteArray("T\0=1", 4) << QString::fromUtf16(u"T\u0000=1", 4);
    }
    void textModeTouchesOnlyTheDeviceBox() {
        QFETCH(QByteArray, chunk);
        QFETCH(QString, text);
        Started s;
        QVERIFY(s.sensor);
        frmMain& w = s.f.w();
        w.CmdKind = 1;
        w.setStateText(texts::kNoTarget);
        w.txtUpload->setText(QStringLiteral("old"));
        const QStringList before = decodedState(w);
        w.Check1->setChecked(false);
        QVERIFY(deliver(s.f, s.sensor, chunk));
        QCOMPARE(w.txtRecIP->text(), s.deviceLine(text));
        QCOMPARE(w.stateText(), asShown(texts::kNoTarget));
        QCOMPARE(w.txtUpload->text(), QStringLiteral("old"));
        QCOMPARE(w.frontPicture(), w.imgNotConnected);
        QCOMPARE(decodedState(w), before);
    }

    void modeReadForEveryChunk() {
        Started s;
        QVERIFY(s.sensor);
        frmMain& w = s.f.w();
        w.CmdKind = 1;
        const QByteArray reply = QByteArray::fromHex("0203040929162E951B");
        w.appendState(texts::kNoTarget);
        QVERIFY(w.stateText().endsWith(asShown(texts::kNoTarget)));
        QVERIFY(deliver(s.f, s.sensor, reply)); // replaces the whole log
        QCOMPARE(w.stateText(), hexText(reply));
        QCOMPARE(w.lblErrCounter->text(), QStringLiteral("1"));

        w.Check1->setChecked(false);
        QVERIFY(deliver(s.f, s.sensor, "T=23.4"));
        QCOMPARE(w.txtRecIP->text(), s.deviceLine(QStringLiteral("T=23.4")));
        QCOMPARE(w.stateText(), hexText(reply));
        QCOMPARE(w.lblErrCounter->text(), QStringLiteral("1"));

        w.Check1->setChecked(true);
        const QByteArray second = QByteArray::fromHex("020304FDF31388 05FA");
        QVERIFY(deliver(s.f, s.sensor, second));
        QCOMPARE(w.stateText(), hexText(second));
        QCOMPARE(w.txtValue[0]->text(), QStringLiteral("-5.25"));
        QCOMPARE(w.lblErrCounter->text(), QStringLiteral("2"));
        QCOMPARE(w.txtRecIP->text(), s.deviceLine());
    }

    // A frame from a connection the operator does not work with (not selected, never sent to) is
    // shown with its sender, framed for the observers, and changes no designed box or counter; the
    // same frame from the worked sensor is decoded. Cases of an attack run: a peer never asked sends
    // a reading; another peer's reply after a parameter read; another peer's frame after an address
    // read, which would send the next commands to its address.
    void framesOfOtherSensors_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("slot");
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QStringList>("fromWorked");
        QTest::newRow("a reading, never asked")
            << 1 << 0 << QByteArray::fromHex(sealedHex("01030465147AED"))
            << QStringList{"value0=-396.60 black", "value1=-340.67 black", "err=1"};
        QTest::newRow("after a parameter read")
            << 2 << 0 << QByteArray::fromHex(sealedHex("800302002A")) << QStringList{"set0=42"};
        QTest::newRow("after an address read") << 5 << 0 << QByteArray::fromHex(sealedHex("BB2501BB"))
                                               << QStringList{"setid0=187", "station=187"};
    }
    void framesOfOtherSensors() {
        QFETCH(int, kind);
        QFETCH(int, slot);
        QFETCH(QByteArray, frame);
        QFETCH(QStringList, fromWorked);
        Started s;
        QTcpSocket* other = s.f.connectSensor();
        QVERIFY(s.sensor && other);
        frmMain& w = s.f.w();
        FrameLog log(w);
        QCOMPARE(w.List1->currentRow(), 0); // the first sensor stays the selected one
        w.CmdKind = std::int16_t(kind);
        w.ReadIndex = std::int16_t(slot);
        w.senddata(w.FindTarget(), rv::toFrame(kQuery));
        QCOMPARE(s.f.readSensor(s.sensor, kQuery.size()), kQuery);
        const QStringList before = decodedState(w);
        QVERIFY(deliver(s.f, other, frame));
        QCOMPARE(w.stateText(), hexText(frame));
        QCOMPARE(w.txtRecIP->text(), WindowFixture::peerOf(other) + texts::kPeerArrow + texts::kLineBreak);
        QCOMPARE(decodedState(w), before);
        QCOMPARE(log.items, QStringList{item(1, 'I', frame)});
        QVERIFY(log.decoded.isEmpty());
        QVERIFY(deliver(s.f, s.sensor, frame));
        QCOMPARE(changes(before, decodedState(w)), fromWorked);
        QCOMPARE(log.decoded, QList<QByteArray>{frame});
    }

    // Two sensors upload at once: the boxes follow the selected one only, and the one last sent to
    // while it is still answering; picking the other makes its uploads the ones shown.
    void boxesFollowTheWorkedSensor() {
        Started s;
        QTcpSocket* other = s.f.connectSensor();
        QVERIFY(s.sensor && other);
        frmMain& w = s.f.w();
        w.CmdKind = 1;
        const QByteArray first = QByteArray::fromHex("0203060929162E01234CD2"); // 23.45, 56.78
        const QByteArray second = QByteArray::fromHex("020304FDF3138805FA");    // -5.25, 50.00
        QVERIFY(deliver(s.f, s.sensor, first));
        QVERIFY(deliver(s.f, other, second));
        QCOMPARE(w.txtValue[0]->text(), QStringLiteral("23.45"));
        QCOMPARE(w.lblErrCounter->text(), QStringLiteral("1"));
        // A query to the first, then the second picked: a late reply of the first still counts.
        w.senddata(w.FindTarget(), rv::toFrame(kQuery));
        w.List1->setCurrentRow(1);
        QVERIFY(deliver(s.f, other, second));
        QCOMPARE(w.txtValue[0]->text(), QStringLiteral("-5.25"));
        QVERIFY(deliver(s.f, s.sensor, first));
        QCOMPARE(w.txtValue[0]->text(), QStringLiteral("23.45"));
        QCOMPARE(w.lblErrCounter->text(), QStringLiteral("3"));
        // Sent to the second now: the first is neither picked nor asked.
        w.senddata(w.FindTarget(), rv::toFrame(kQuery));
        QVERIFY(deliver(s.f, s.sensor, first));
        QVERIFY(deliver(s.f, other, second));
        QCOMPARE(w.txtValue[0]->text(), QStringLiteral("-5.25"));
        QCOMPARE(w.txtValue[1]->text(), QStringLiteral("50.00"));
        QCOMPARE(w.lblErrCounter->text(), QStringLiteral("4"));
    }

    void greenStaysAfterCloseAndStop() {
        Started s;
        QVERIFY(s.sensor);
        frmMain& w = s.f.w();
        QVERIFY(deliver(s.f, s.sensor, QByteArray::fromHex("01")));
        QCOMPARE(w.frontPicture(), w.imgConnected);
        s.sensor->disconnectFromHost();
        QTRY_COMPARE(w.List1->count(), 1); // the entry stays until the stop
        w.cmdStopSock->click();
        QCOMPARE(w.List1->count(), 0);
        QCOMPARE(w.frontPicture(), w.imgConnected);
    }

    // Boxes take texts of any length: a long chunk is shown whole. It is longer than any frame, so it
    // is not decoded; the longest frame (251 key bytes) is decoded whole.
    void longChunkShownWhole() {
        Started s;
        frmMain& w = s.f.w();
        w.CmdKind = 2;
        w.ReadIndex = 7;
        QByteArray chunk =
            QByteArray::fromHex("020300") + QByteArray(40000, 'k') + QByteArray::fromHex("7777");
        w.doWithData(chunk, 0);
        QCOMPARE(w.stateText().size(), chunk.size() * 3);
        QCOMPARE(w.txtsetValue[7]->text(), kKey);
        for (QLineEdit* box : {w.txtUpload, w.txtRecIP})
            QVERIFY(box->maxLength() > chunk.size() * 3);

        const QByteArray longest =
            QByteArray::fromHex(sealedHex(("0203FB" + QByteArray(251, 'k').toHex()).constData()));
        QCOMPARE(longest.size(), 256);
        w.doWithData(longest, 0);
        QCOMPARE(w.txtsetValue[7]->text(), QString(251, QLatin1Char('k')));
        QCOMPARE(w.lblWords->text(), QStringLiteral("251"));
    }

    // Each reply's text replaces what the box held, whatever that was: the box shows it from its first
    // line with the caret before it, as a fresh text, and keeps logging after it.
    void replyTextReplacesTheBox_data() {
        QTest::addColumn<int>("logged"); // accept lines in the box before
        QTest::addColumn<bool>("focused");
        QTest::newRow("empty") << 0 << false;
        QTest::newRow("long log, scrolled to its end") << 200 << false;
        QTest::newRow("long log, the box focused") << 200 << true;
    }
    void replyTextReplacesTheBox() {
        QFETCH(int, logged);
        QFETCH(bool, focused);
        Started s;
        frmMain& w = s.f.w();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        for (int i = 0; i < logged; ++i)
            w.appendState(QStringLiteral("127.0.0.1:%1->Connected\r\n").arg(4000 + i));
        QCoreApplication::processEvents();
        QScrollBar* bar = w.txtState->verticalScrollBar();
        bar->setValue(bar->maximum());
        if (focused)
            w.txtState->setFocus();
        const QString reply = hexText(QByteArray::fromHex(sealedHex("010306092916")));
        w.setStateText(reply + QStringLiteral("\r\n") + reply);
        QCoreApplication::processEvents();
        QCOMPARE(w.stateText(), reply + QLatin1Char('\n') + reply);
        QCOMPARE(bar->value(), 0);
        QCOMPARE(w.txtState->textCursor().position(), 0);
        w.appendState(QStringLiteral("next\r\n"));
        QCOMPARE(w.stateText(), reply + QLatin1Char('\n') + reply + QStringLiteral("next\n"));
    }

    // The data query's reply in two pieces, cut at every point (0: in one piece), each piece its own
    // event: the first changes nothing, and the end is exactly that of the reply in one piece.
    void splitReplyEndsAsWhole_data() {
        QTest::addColumn<int>("at");
        const QByteArray reply = QByteArray::fromHex("020306092916 2E01234CD2");
        for (int at = 0; at < reply.size(); ++at)
            QTest::addRow("%d + %d", at, int(reply.size()) - at) << at;
    }
    void splitReplyEndsAsWhole() {
        QFETCH(int, at);
        const QByteArray reply = QByteArray::fromHex("020306092916 2E01234CD2");
        Started s;
        QVERIFY(s.sensor);
        frmMain& w = s.f.w();
        FrameLog log(w);
        w.CmdKind = 1;
        w.setTextColor(w.txtValue[0], kRed);
        w.setTextColor(w.txtValue[1], kRed);
        const QStringList before = decodedState(w);
        const auto applied = rv::response::format(
            *rv::protocol::parseReply(rv::asBytes(reply)),
            {w.CmdKind, w.ReadIndex, w.txtStartID->text(), w.FaultCount, w.lblErrCounter->text()});
        QSignalSpy decodedSpy(&w, &frmMain::replyDecoded);
        if (at > 0) {
            QVERIFY(deliver(s.f, s.sensor, reply.left(at)));
            QCOMPARE(w.stateText(), hexText(reply.left(at)));
            QCOMPARE(decodedState(w), before);
            QVERIFY(holdTimer(w)->isActive());
        }
        QVERIFY(deliver(s.f, s.sensor, reply.mid(at)));
        QCOMPARE(w.stateText(), hexText(reply.mid(at))); // the second piece came by itself
        QCOMPARE(changes(before, decodedState(w)),
                 QStringList({"value0=23.45 black", "value1=56.78 black", "err=1"}));
        QCOMPARE(log.items, QStringList{item(0, 'I', reply, at > 0 ? 2 : 1)});
        QCOMPARE(log.decoded, QList<QByteArray>{reply});
        QCOMPARE(decodedSpy.size(), 1);
        QCOMPARE(decodedSpy.at(0).at(2).value<std::vector<rv::response::Write>>(), applied);
        QVERIFY(!holdTimer(w)->isActive());
        QCOMPARE(w.txtRecIP->text(), s.deviceLine());
        QCOMPARE(w.frontPicture(), w.imgConnected);
    }

    // Only intact frames are decoded: a spoilt CRC, junk around a reply and random bytes change no
    // box and no counter, and junk in front of a reply costs only the junk. Chunks are delivered one
    // by one; the end is taken once every byte has come out of the framing (the hold may end first).
    void onlyIntactFramesDecoded_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("slot");
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<QStringList>("changed");
        using L = QList<QByteArray>;
        const QByteArray query = QByteArray::fromHex("020306092916 2E01234CD2");
        const QByteArray read = QByteArray::fromHex("02030203E8FCFA");
        const QByteArray address = QByteArray::fromHex("FA2501076165");
        const QByteArray junk = QByteArray::fromHex("6C00FD F8C8DB 6C11");
        const QByteArray readings = QByteArray::fromHex("020304FDF8C8DB1122"); // -5.20 as it was
        const QStringList values{"value0=23.45 black", "value1=56.78 black", "err=1"};
        // clang-format off
        QTest::newRow("bad CRC") << 1 << 0 << L{spoilt(query)} << QStringList();
        QTest::newRow("bad CRC, split") << 1 << 0 << L{spoilt(query).left(4), spoilt(query).mid(4)} << QStringList();
        QTest::newRow("bad CRC, then a good reply") << 1 << 0 << L{spoilt(query), query} << values;
        QTest::newRow("readings with a bad CRC") << 1 << 0 << L{readings} << QStringList();
        QTest::newRow("junk before a reply") << 1 << 0 << L{junk + query} << values;
        QTest::newRow("junk, then a reply") << 1 << 0 << L{junk, query} << values;
        QTest::newRow("junk after a parameter read") << 2 << 1 << L{read + junk} << QStringList{"set1=1000"};
        QTest::newRow("junk after a parameter read, apart") << 2 << 1 << L{read, junk} << QStringList{"set1=1000"};
        QTest::newRow("junk after an address read") << 5 << 0 << L{address + junk} << QStringList{"setid0=7", "station=7"};
        QTest::newRow("junk after an address read, apart") << 5 << 0 << L{address, junk} << QStringList{"setid0=7", "station=7"};
        QTest::newRow("two replies joined") << 1 << 0 << L{query + query} << QStringList{"value0=23.45 black", "value1=56.78 black", "err=2"};
        // clang-format on
    }
    void onlyIntactFramesDecoded() {
        QFETCH(int, kind);
        QFETCH(int, slot);
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(QStringList, changed);
        Started s;
        QVERIFY(s.sensor);
        frmMain& w = s.f.w();
        FrameLog log(w);
        w.CmdKind = std::int16_t(kind);
        w.ReadIndex = std::int16_t(slot);
        w.setTextColor(w.txtValue[0], kRed);
        w.setTextColor(w.txtValue[1], kRed);
        const QStringList before = decodedState(w);
        qsizetype total = 0;
        for (const QByteArray& chunk : chunks) {
            QVERIFY(deliver(s.f, s.sensor, chunk));
            QCOMPARE(w.stateText(), hexText(chunk));
            total += chunk.size();
        }
        QTRY_COMPARE(log.bytes, total);
        QCOMPARE(changes(before, decodedState(w)), changed);
        QVERIFY(!holdTimer(w)->isActive());
    }

    // Two connections deliver their replies in pieces, taking turns: each reply is joined from its
    // own connection's pieces.
    void interleavedConnections() {
        Started s;
        QTcpSocket* other = s.f.connectSensor();
        QVERIFY(s.sensor && other);
        frmMain& w = s.f.w();
        FrameLog log(w);
        w.CmdKind = 1;
        const QByteArray first = QByteArray::fromHex("020306092916 2E01234CD2");
        const QByteArray second = QByteArray::fromHex("020304FDF3138805FA");
        QVERIFY(deliver(s.f, s.sensor, first.left(3)));
        QVERIFY(deliver(s.f, other, second.left(5)));
        QVERIFY(deliver(s.f, s.sensor, first.mid(3)));
        QCOMPARE(w.txtValue[0]->text(), QStringLiteral("23.45"));
        QCOMPARE(w.txtValue[1]->text(), QStringLiteral("56.78"));
        QVERIFY(deliver(s.f, other, second.mid(5)));
        // The other sensor is not the one worked with: framed, not decoded into the boxes.
        QCOMPARE(w.txtValue[0]->text(), QStringLiteral("23.45"));
        QCOMPARE(w.txtValue[1]->text(), QStringLiteral("56.78"));
        QCOMPARE(w.lblErrCounter->text(), QStringLiteral("1"));
        QCOMPARE(log.items, QStringList({item(0, 'I', first, 2), item(1, 'I', second, 2)}));
        QCOMPARE(log.decoded, QList<QByteArray>{first});
        QCOMPARE(w.txtRecIP->text(), WindowFixture::peerOf(other) + texts::kPeerArrow + texts::kLineBreak);
    }

    // A key step's 10-byte echo in two pieces, its first eight bytes no frame of their own. With a data
    // query sent in between, the echo is still framed whole and decoded for the query (the command
    // last sent), and the query's reply joined to its end is decoded after it.
    void keyStepEcho_data() {
        QTest::addColumn<bool>("queryBetween");
        QTest::newRow("no query between") << false;
        QTest::newRow("query between") << true;
    }
    void keyStepEcho() {
        QFETCH(bool, queryBetween);
        Started s;
        QVERIFY(s.sensor);
        frmMain& w = s.f.w();
        FrameLog log(w);
        const auto step =
            rv::commands::buildParameterWrite(rv::commands::keyStepIndex(0), QStringLiteral("1"), kKey);
        QVERIFY(step.accepted());
        const QByteArray echo = rv::toByteArray(*step.frame);
        QCOMPARE(echo.size(), 10);
        w.CmdKind = 3;
        w.senddata(w.FindTarget(), *step.frame);
        const QByteArray reply = QByteArray::fromHex("020306092916 2E01234CD2");
        if (queryBetween) {
            w.CmdKind = 1;
            w.senddata(w.FindTarget(), rv::toFrame(kQuery));
        }
        const QStringList before = decodedState(w);
        QVERIFY(deliver(s.f, s.sensor, echo.left(8)));
        QCOMPARE(decodedState(w), before);
        QVERIFY(deliver(s.f, s.sensor, echo.mid(8) + (queryBetween ? reply : QByteArray())));
        if (queryBetween) {
            QCOMPARE(log.items, QStringList({item(0, 'I', echo, 2), item(0, 'I', reply)}));
            QCOMPARE(changes(before, decodedState(w)).filter(QStringLiteral("err=")), QStringList{"err=2"});
            QCOMPARE(w.txtValue[0]->text(), QStringLiteral("23.45"));
            QCOMPARE(w.txtValue[1]->text(), QStringLiteral("56.78"));
        } else {
            QCOMPARE(log.items, QStringList{item(0, 'I', echo, 2)});
            QCOMPARE(decodedState(w), before);
        }
        QVERIFY(s.f.messages.isEmpty());
    }

    // What a connection holds is given up when the hex box is cleared, the connection closes and its
    // slot takes a new one, the server stops, or the hold ends: given to the observers as it was held
    // (incomplete), never decoded; the rest that comes then is not joined to it, and the hold timer is
    // idle.
    void heldBytesDropped_data() {
        QTest::addColumn<QString>("event");
        QTest::newRow("hex box cleared and ticked again") << QStringLiteral("hex");
        QTest::newRow("closed, the slot taken again") << QStringLiteral("close");
        QTest::newRow("server stopped and started") << QStringLiteral("stop");
        QTest::newRow("the hold ends") << QStringLiteral("hold");
    }
    void heldBytesDropped() {
        QFETCH(QString, event);
        Started s;
        QVERIFY(s.sensor);
        frmMain& w = s.f.w();
        FrameLog log(w);
        w.CmdKind = 1;
        const QByteArray reply = QByteArray::fromHex("020306092916 2E01234CD2");
        QVERIFY(deliver(s.f, s.sensor, reply.left(5)));
        QVERIFY(holdTimer(w)->isActive());
        QTcpSocket* sender = s.sensor;
        if (event == QLatin1String("hex")) {
            w.Check1->setChecked(false);
            w.Check1->setChecked(true);
        } else if (event == QLatin1String("close")) {
            s.sensor->disconnectFromHost();
            QTRY_VERIFY(w.txtRecIP->text().endsWith(texts::kClosed + texts::kLineBreak));
            sender = s.f.connectSelectedSensor();
            QVERIFY(sender);
            QCOMPARE(w.ClientCount, std::int16_t(1)); // the same slot
        } else if (event == QLatin1String("stop")) {
            w.cmdStopSock->click();
            w.CmdListen->click();
            sender = s.f.connectSelectedSensor();
            QVERIFY(sender);
        }
        QTRY_COMPARE(log.items, QStringList{item(0, 'N', reply.left(5))});
        QVERIFY(!holdTimer(w)->isActive());
        const QStringList before = decodedState(w);
        QVERIFY(deliver(s.f, sender, reply.mid(5)));
        QTRY_COMPARE(log.bytes, reply.size());
        QCOMPARE(decodedState(w), before);
        QVERIFY(log.decoded.isEmpty());
    }
};

QTEST_MAIN(TstReceiveWindow)
#include "tst_receive_window.moc"
