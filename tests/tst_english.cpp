// The English interface (--lang en), offscreen: every widget of the main window and the monitor, the
// context menu, the monitor's tables and every message box raised through the designed paths show no
// CJK character, and every caption fits its widget at the designed font. The files keep the source
// words. The batch bar below the sensor table is not walked yet: its texts are put on it untranslated.
#include "app/batch_runner.h"
#include "app/language.h"
#include "app/monitor_models.h"
#include "app/monitor_session.h"
#include "app/monitor_window.h"
#include "commands/frame.h"
#include "commands/texts.h"
#include "link/socket_control.h"
#include "monitor/csv.h"
#include "monitor/texts.h"
#include "monitor/traffic_log.h"
#include "support/fixture.h"
#include "support/shown_texts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <functional>

using rv::frmMain;
using rv::MonitorSession;
using rv::test::hasCjk;
using rv::test::WindowFixture;
namespace texts = rv::texts;
namespace mt = rv::monitor::texts;

namespace {

QString describe(const QWidget* w) {
    return QStringLiteral("%1 (%2)").arg(w->objectName(), QString::fromLatin1(w->metaObject()->className()));
}

// Every widget under `root` (itself included) but those under `skip`: no CJK in what it shows, and
// its caption fits. Returns the problems found.
QStringList walk(QWidget* root, const QWidget* skip = nullptr) {
    QStringList problems;
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* w : widgets) {
        if (skip && (w == skip || skip->isAncestorOf(w)))
            continue;
        for (const QString& t : rv::test::ownTexts(w))
            if (hasCjk(t))
                problems << QStringLiteral("%1 shows \"%2\"").arg(describe(w), t);
        if (const QString box = rv::test::labelRunsInto(w); !box.isEmpty())
            problems << QStringLiteral("%1 runs into %2").arg(describe(w), box);
        if (const auto fit = rv::test::captionFit(w); fit && fit->needed > fit->room)
            problems << QStringLiteral("%1: \"%2\" takes %3 px of %4")
                            .arg(describe(w), fit->text)
                            .arg(fit->needed)
                            .arg(fit->room);
    }
    return problems;
}

// The texts of every header section and every cell of `model` (display and tooltip) but the columns
// in `data` (what sensors sent, peers): what a view of it shows.
QStringList cjkInModel(const QAbstractItemModel& model, const QList<int>& data = {}) {
    QStringList problems;
    for (int c = 0; c < model.columnCount(); ++c) {
        for (int role : {int(Qt::DisplayRole), int(Qt::ToolTipRole)}) {
            const QString h = model.headerData(c, Qt::Horizontal, role).toString();
            if (hasCjk(h))
                problems << QStringLiteral("header %1: \"%2\"").arg(c).arg(h);
            if (data.contains(c))
                continue;
            for (int r = 0; r < model.rowCount(); ++r) {
                const QString t = model.index(r, c).data(role).toString();
                if (hasCjk(t))
                    problems << QStringLiteral("row %1 column %2: \"%3\"").arg(r).arg(c).arg(t);
            }
        }
    }
    return problems;
}

// One message box as it was shown: its title, its text and its buttons' texts.
struct Shown {
    QString title;
    QString text;
    QStringList buttons;
};

// Answers every modal message box as soon as it shows, after noting what it showed.
class BoxWatcher : public QObject {
public:
    BoxWatcher() {
        timer_.setInterval(5);
        connect(&timer_, &QTimer::timeout, this, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            Shown s{box->windowTitle(), box->text(), {}};
            for (QAbstractButton* b : box->buttons())
                s.buttons << b->text();
            boxes << s;
            box->done(QMessageBox::Ok);
        });
        timer_.start();
    }
    QList<Shown> boxes;

private:
    QTimer timer_;
};

// A designed bad input: what to set up and run, and the message it must show.
struct BadInput {
    std::function<void(WindowFixture&)> run;
    QString message;
    QString title;
};

void type(frmMain& w, const char* box, const QString& text) {
    auto* edit = w.findChild<QLineEdit*>(QLatin1String(box));
    QVERIFY2(edit, box);
    edit->setText(text);
}

} // namespace

class TstEnglish : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        int changes = 0;
        struct Counter : QObject {
            int* n;
            explicit Counter(int* c) : n(c) {}
            bool eventFilter(QObject* o, QEvent* e) override {
                *n += o == qApp && e->type() == QEvent::LanguageChange;
                return false;
            }
        } counter(&changes);
        qApp->installEventFilter(&counter);
        QVERIFY(rv::installLanguage(rv::Language::English));
        QCoreApplication::processEvents();
        qApp->removeEventFilter(&counter);
        QVERIFY(changes > 0);
        QCOMPARE(rv::shown(texts::kListenCaption), QStringLiteral("Start"));
    }

    void mainWindow() {
        WindowFixture f;
        f.start();
        f.w().show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.w()));
        const QStringList problems = walk(&f.w());
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
        QVERIFY(!hasCjk(f.w().windowTitle()));
    }

    void addressCaptionKeepsItsGap() {
        WindowFixture f;
        QVERIFY(f.w().Label2[7]->text() != texts::kChangeAddressCaption);
        QCOMPARE(rv::test::addressGapProblem(f.w()), QString());
    }

    void messageBoxes_data() {
        QTest::addColumn<int>("input");
        const QStringList names = {"query address abc", "query function abc",    "query length abc",
                                   "query start abc",   "query length 25",       "write value abc",
                                   "write 65536",       "write a code 16777216", "write address 256",
                                   "key too short",     "key not ASCII",         "change from abc",
                                   "change to abc",     "change to 0",           "change to 250",
                                   "change from 256",   "cycle period abc",      "cycle period 49",
                                   "port taken",        "no local address",      "sensor gone"};
        for (int i = 0; i < names.size(); ++i)
            QTest::newRow(qPrintable(names[i])) << i;
    }
    // Each designed bad input through its designed path: the real message box shows the message in
    // English with an English title and buttons.
    void messageBoxes() {
        QFETCH(int, input);
        const auto refused = [](const char* box, const char* text, auto click, const QString& message) {
            return BadInput{[=](WindowFixture& f) {
                                type(f.w(), box, QString::fromUtf8(text));
                                click(f.w());
                            },
                            message, QString()};
        };
        const auto query = [](frmMain& w) { w.comDoOnce->click(); };
        const auto write2 = [](frmMain& w) { w.cmdSet[2]->click(); };
        const auto change = [](frmMain& w) { w.cmdChangeID->click(); };
        const auto cycle = [](frmMain& w) { w.cmdOneM->click(); };
        const QList<BadInput> inputs = {
            refused("txtStationID", "abc", query, texts::kStationFormat),
            refused("txtFunID", "abc", query, texts::kFunctionFormat),
            refused("txtDataLength", "abc", query, texts::kLengthFormat),
            refused("txtStartID", "abc", query, texts::kStartFormat),
            refused("txtDataLength", "25", query, texts::kLengthRange),
            refused("txtsetValue_2", "abc", write2, texts::kValueFormat),
            refused("txtsetValue_2", "65536", write2, texts::kValueRange16),
            refused(
                "txtsetValue_4", "16777216", [](frmMain& w) { w.cmdSet_Click(4); }, texts::kValueRange24),
            refused("txtStationID", "256", write2, texts::kStationRange),
            refused(
                "txtsetValue_7", "short", [](frmMain& w) { w.cmdSetKey_Click(); }, texts::kKeyLength),
            {[](WindowFixture& f) {
                 QTcpSocket* sensor = f.startWithSensor();
                 QVERIFY(sensor);
                 QString key(32, QLatin1Char('k'));
                 key[1] = QChar(0x6E29);
                 f.w().txtsetValue[7]->setText(key);
                 f.w().cmdSetKey_Click();
                 QTRY_VERIFY_WITH_TIMEOUT(!f.w().Timer1->Enabled(), 10000);
             },
             texts::kKeyCharacters, QString()},
            refused("txtSetID_0", "abc", change, texts::kOldAddressFormat),
            refused("txtSetID_1", "abc", change, texts::kNewAddressFormat),
            refused("txtSetID_1", "0", change, texts::kAddressBelowOne),
            refused("txtSetID_1", "250", change, texts::kNewAddressAbove),
            refused("txtSetID_0", "256", change, texts::kOldAddressAbove),
            refused("txtTimerSet", "abc", cycle, texts::kPeriodFormat),
            refused("txtTimerSet", "49", cycle, texts::kPeriodRange),
            {[](WindowFixture& f) {
                 static QTcpServer other;
                 other.close();
                 QVERIFY(other.listen(QHostAddress(QStringLiteral("127.0.0.2")), f.port()));
                 f.start();
                 other.close();
             },
             texts::kBindFailed, QString()},
            {[](WindowFixture& f) {
                 f.w().localIPsSource = [](QStringList& list) {
                     list.clear();
                     return std::int32_t(0);
                 };
                 f.w().FillLocalIP();
             },
             texts::kLocalIPsFailed, QString()},
            {[](WindowFixture& f) {
                 f.start();
                 QTcpSocket* s1 = f.connectSensor();
                 QVERIFY(s1 && f.connectSensor());
                 s1->disconnectFromHost();
                 QTRY_COMPARE(f.w().tcpclient[0]->State(), rv::SocketControl::sckClosed);
                 f.w().senddata(f.w().FindTarget(), rv::toFrame(rv::test::kQuery));
             },
             texts::kSendFailed, texts::kSendFailedTitle},
        };
        QCOMPARE(inputs.size(), 21);
        const BadInput& bad = inputs[input];

        WindowFixture f;
        f.w().messageBoxHook = nullptr; // the real box, answered by the watcher
        BoxWatcher watcher;
        bad.run(f);
        QTRY_VERIFY(!watcher.boxes.isEmpty());
        const Shown& box = watcher.boxes.first();
        QCOMPARE(box.text, rv::shown(bad.message));
        QVERIFY2(box.text != bad.message, qPrintable(box.text));
        QCOMPARE(box.title, rv::shown(bad.title.isEmpty() ? texts::kAppTitle : bad.title));
        for (const Shown& b : watcher.boxes)
            for (const QString& t : QStringList{b.title, b.text} + b.buttons)
                QVERIFY2(!hasCjk(t), qPrintable(t));
        QCOMPARE(box.buttons, QStringList{QStringLiteral("OK")});
    }

    // The monitor with every kind of verdict and event in its record, the context menu, the tabs,
    // both tables and the status line.
    void monitor() {
        WindowFixture f;
        MonitorSession session(f.w());
        f.start();
        QTcpSocket* sensor = f.connectSensor();
        QVERIFY(sensor);
        f.w().show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.w()));
        feedEveryVerdict(session.monitor());

        QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(5, 5),
                               f.w().List1->viewport()->mapToGlobal(QPoint(5, 5)));
        QCoreApplication::sendEvent(f.w().List1->viewport(), &menu);
        QVERIFY(session.listMenu());
        for (const QAction* a : session.listMenu()->actions())
            QVERIFY2(!hasCjk(a->text()), qPrintable(a->text()));
        session.listMenu()->hide();

        rv::MonitorWindow* m = session.open();
        QVERIFY(QTest::qWaitForWindowExposed(m));
        m->publish();
        m->updateStatus();
        QStringList problems = walk(m, m->batchRunner());
        auto* tabs = m->findChild<QTabWidget*>();
        QVERIFY(tabs);
        for (int i = 0; i < tabs->count(); ++i)
            if (hasCjk(tabs->tabText(i)))
                problems << QStringLiteral("tab \"%1\"").arg(tabs->tabText(i));
        problems << cjkInModel(*m->trafficModel(), {rv::TrafficModel::Sensor, rv::TrafficModel::Data});
        problems << cjkInModel(*m->sensorModel(), {rv::SensorModel::Peer});
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
        QVERIFY(m->trafficModel()->rowCount() >= 20);
    }

    // The files keep their source words: the traffic export's direction and verdict, and the headers
    // of both files, are those of the catalogues, whatever the view shows.
    void filesKeepSourceWords() {
        WindowFixture f;
        MonitorSession session(f.w());
        feedEveryVerdict(session.monitor());
        const rv::monitor::TrafficLog& log = session.monitor().log();
        QBuffer traffic;
        traffic.open(QIODevice::WriteOnly);
        QCOMPARE(rv::monitor::writeTrafficCsv(traffic, log), QString());
        const auto records = rv::monitor::parseCsv(traffic.data());
        QVERIFY(records);
        QCOMPARE(records->size(), log.size() + 1);
        QCOMPARE(records->at(0), (QStringList{mt::kColumnTime, mt::kColumnSensor, mt::kColumnDirection,
                                              mt::kColumnData, mt::kColumnLength, mt::kColumnVerdict}));
        int translated = 0;
        for (std::size_t i = 0; i < log.size(); ++i) {
            const rv::monitor::LogEntry& e = log.at(i);
            const QStringList& r = records->at(i + 1);
            QCOMPARE(r.at(2), rv::monitor::directionText(e.direction));
            QVERIFY(hasCjk(r.at(2)));
            QCOMPARE(r.at(5), rv::monitor::verdictText(e));
            translated += rv::monitor::verdictText(e, rv::Wording::Shown) != r.at(5);
        }
        QCOMPARE(translated, int(log.size()));
        QBuffer readings;
        readings.open(QIODevice::WriteOnly);
        QCOMPARE(rv::monitor::writeReadingsCsv(readings, session.monitor().readings()), QString());
        const auto readingRecords = rv::monitor::parseCsv(readings.data());
        QVERIFY(readingRecords && !readingRecords->empty());
        QCOMPARE(readingRecords->at(0), rv::monitor::readingsCsvHeader());
        QVERIFY(hasCjk(readingRecords->at(0).join(QString())));
    }

private:
    // Sent commands of every kind, replies good and bad, text, uploads and every connection event.
    static void feedEveryVerdict(rv::monitor::Monitor& m) {
        m.serverStarted(QStringLiteral("127.0.0.9:8080"));
        m.connected(0, QStringLiteral("127.0.0.9:4001"));
        m.connected(1, QStringLiteral("127.0.0.9:4002"));
        const auto hex = [](const char* h) { return QByteArray::fromHex(h); };
        m.sent(0, hex("01030000000305cb"), 1);
        m.received(0, hex("0103060929162e0140180b")); // a data query's reply
        m.sent(0, hex("01030000000305cb"), 1);
        m.received(0, hex("0103060929162e014018"));   // CRC missing: a bad CRC
        m.sent(0, hex("010300020001240a"), 2);        // a parameter read
        m.received(0, hex("018302c0f1"));             // an exception
        m.sent(0, hex("0106000203e8280c"), 3, false); // a write whose send failed
        m.received(0, hex("0203060929162e01234cd2")); // another address, or unsolicited
        m.received(0, hex("0103"));                   // too short
        m.received(1, QByteArray("T=23.4\n"), rv::monitor::Reception::text());
        m.sent(1, hex("FA250200000199FE"), 5); // the address read
        m.sent(1, hex("0106000000020800"), 5); // an address change, by its kind
        rv::monitor::Reception joined;
        joined.pieces = 3;
        m.received(1, hex("0103060929162e0140180b"), joined);
        rv::monitor::Reception held;
        held.incomplete = true;
        held.ended = rv::protocol::HoldEnd::Closed;
        m.received(1, hex("01030609"), held);
        m.sent(1, hex("01999999"), 0); // an unknown command
        m.connectionError(1, QStringLiteral("reset by peer"));
        m.closed(1);
        m.listenFailed(QStringLiteral("address in use"));
        m.acceptFailed(QStringLiteral("127.0.0.9:4003"), mt::kNoSlot);
        m.refused(QStringLiteral("127.0.0.9:4004"));
        m.serverStopped();
    }
};

QTEST_MAIN(TstEnglish)
#include "tst_english.moc"
