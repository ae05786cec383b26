// The English interface (--lang en), offscreen: every widget of the main window and the monitor, the
// context menu, the monitor's tables, the batch bar and its progress window, and every message box
// raised through the designed paths show no CJK character, and every caption fits its widget at the
// designed font. A batch's results show in English while its report keeps the source words, as the
// other files do.
#include "app/batch_runner.h"
#include "app/language.h"
#include "app/monitor_models.h"
#include "app/monitor_session.h"
#include "app/monitor_window.h"
#include "batch/batch.h"
#include "batch/report.h"
#include "commands/texts.h"
#include "link/socket_control.h"
#include "monitor/csv.h"
#include "monitor/texts.h"
#include "monitor/traffic_log.h"
#include "protocol/frame.h"
#include "sim/sim_connection.h"
#include "sim/sim_options.h"
#include "support/fixture.h"
#include "support/shown_texts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

using rv::frmMain;
using rv::MonitorSession;
using rv::test::hasCjk;
using rv::test::WindowFixture;
namespace texts = rv::texts;
namespace mt = rv::monitor::texts;
namespace batch = rv::batch;
namespace sim = rv::sim;

namespace {

// A widget without an object name still gets its class in the failure line, so the result then
// starts with a blank and the bracketed class name.
QString describe(const QWidget* w) {
    return QStringLiteral("%1 (%2)").arg(w->objectName(), QString::fromLatin1(w->metaObject()->className()));
}

// Every widget under `root` (itself included) but those under `skip`: no CJK in what it shows, and
// its caption fits. Returns the problems found.
QStringList walk(QWidget* root, const QWidget* skip = nullptr) {
    // Problems are gathered rather than asserted one by one, so a single run lists every offending
    // widget; callers join the list into one failure message.
    QStringList problems;
    // findChildren descends the whole tree but leaves out `root` itself, so it is put back in
    // front; a window's own title would otherwise go unread.
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* w : widgets) {
        if (skip && (w == skip || skip->isAncestorOf(w)))
            continue;
        for (const QString& t : rv::test::ownTexts(w))
            if (hasCjk(t))
                problems << QStringLiteral("%1 shows \"%2\"").arg(describe(w), t);
        // An empty string from labelRunsInto means the label is clear of its neighbours; otherwise
        // the string names what it runs into.
        if (const QString box = rv::test::labelRunsInto(w); !box.isEmpty())
            problems << QStringLiteral("%1 runs into %2").arg(describe(w), box);
        // A widget for which captionFit gives no value is passed over. A caption exactly as wide
        // as its room passes: 80 px of 80 is fine, 81 of 80 is reported.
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
    // Walks the model directly instead of a view, so rows scrolled out of sight are covered too.
    // Only top-level rows are read, which suits flat tables. An empty model yields no cell
    // problems, so a caller that depends on the cells must check the row count itself.
    QStringList problems;
    for (int c = 0; c < model.columnCount(); ++c) {
        for (int role : {int(Qt::DisplayRole), int(Qt::ToolTipRole)}) {
            const QString h = model.headerData(c, Qt::Horizontal, role).toString();
            if (hasCjk(h))
                problems << QStringLiteral("header %1: \"%2\"").arg(c).arg(h);
            // The header has been checked by now: a column listed in `data` is excused for its
            // cells, not for its heading.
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
    // A modal box runs its own event loop inside the call that raised it, so code after that call
    // cannot answer it. The timer keeps firing in that nested loop and closes the box from there.
    // The watcher must therefore exist before the code that raises the box runs.
    BoxWatcher() {
        timer_.setInterval(5);
        connect(&timer_, &QTimer::timeout, this, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            // The texts are copied out and stored before done() ends the box, because the box may
            // be destroyed once its event loop returns.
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
    // `run` gets a fixture that has not been started, so a case that needs the server or a sensor
    // starts them itself. An empty `title` stands for the application's usual title.
    std::function<void(WindowFixture&)> run;
    QString message;
    QString title;
};

// Finds the box by object name, so a renamed box fails with the name that was looked for. QVERIFY2
// returns from this helper alone: the failure is recorded, but the caller carries on with its next
// step.
void type(frmMain& w, const char* box, const QString& text) {
    auto* edit = w.findChild<QLineEdit*>(QLatin1String(box));
    QVERIFY2(edit, box);
    edit->setText(text);
}

} // namespace

// The language is installed once, in initTestCase, and holds for the whole process; the other
// tests rely on it and do not set it again. Qt Test runs initTestCase first and skips the rest if
// it fails. Each test that needs a window builds its own fixture, so no window state passes
// between them.
class TstEnglish : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        int changes = 0;
        // A filter on the application object sees the events of every object in the GUI thread, so
        // it counts just the LanguageChange addressed to qApp itself. It returns false to let each
        // event go on to its receiver; swallowing one would keep the windows from hearing of the
        // change.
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
        // Lets a language change that was posted rather than sent arrive while the filter is still
        // in place.
        QCoreApplication::processEvents();
        qApp->removeEventFilter(&counter);
        QVERIFY(changes > 0);
        // One known caption proves that lookups really reach the English catalogue. A catalogue
        // that loads but translates nothing would pass the checks above.
        QCOMPARE(rv::shown(texts::kListenCaption), QStringLiteral("Start"));
    }

    void mainWindow() {
        WindowFixture f;
        f.start();
        // The window is shown and exposed before the walk, since Qt applies styles and layouts on
        // showing and the caption widths are measured against the final sizes.
        f.w().show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.w()));
        const QStringList problems = walk(&f.w());
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
        QVERIFY(!hasCjk(f.w().windowTitle()));
    }

    void addressCaptionKeepsItsGap() {
        WindowFixture f;
        // First makes sure the caption has been replaced by its translation; with the source text
        // still in place, the gap check below would say nothing about the English wording.
        QVERIFY(f.w().Label2[7]->text() != texts::kChangeAddressCaption);
        QCOMPARE(rv::test::addressGapProblem(f.w()), QString());
    }

    void messageBoxes_data() {
        QTest::addColumn<int>("input");
        // A name's position is the index into the `inputs` list of messageBoxes(): "query length
        // 25" is number 4 here and must be entry 4 there. A new case goes at the same place in
        // both lists, and the size check of 21 changes with it.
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
        // Makes a case that types `text` into the box named `box` and then triggers `click`. The
        // inner lambda captures by copy because it runs long after this call has returned; the two
        // char pointers stay valid because string literals are passed.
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
        // The 16-bit and 24-bit cases use the first value that does not fit: 65536 is 2^16 and
        // 16777216 is 2^24. The new address is refused at 250 and the old one at 256, each with a
        // message of its own, so the two limits must not be merged.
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
                 // The key has the full 32 characters with one non-ASCII character among them. A
                 // shorter key would be stopped by the length message of the case before and not
                 // reach the character check.
                 QString key(32, QLatin1Char('k'));
                 key[1] = QChar(0x6E29);
                 f.w().txtsetValue[7]->setText(key);
                 f.w().cmdSetKey_Click();
                 // Waits until Timer1 is off, so that its ticks do not run on into the checks and
                 // the teardown of the fixture.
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
                 // The server is static and so outlives the case; it is closed before use and
                 // again afterwards to give the port back. It must be listening before f.start(),
                 // as the port has to be taken already when the window tries to bind it.
                 static QTcpServer other;
                 other.close();
                 QVERIFY(other.listen(QHostAddress(QStringLiteral("127.0.0.2")), f.port()));
                 f.start();
                 other.close();
             },
             texts::kBindFailed, QString()},
            {[](WindowFixture& f) {
                 // Replaces the source of local addresses with one that finds none, so the outcome
                 // does not depend on the machine's network. It has to be in place before
                 // FillLocalIP() asks for the list.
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
                 // The send has to wait until the window's own socket has noticed the disconnect.
                 // Until then the socket may still count as connected and accept the data, and no
                 // message would appear.
                 QTRY_COMPARE(f.w().tcpclient[0]->State(), rv::SocketControl::sckClosed);
                 f.w().senddata(f.w().FindTarget(), rv::toFrame(rv::test::kQuery));
             },
             texts::kSendFailed, texts::kSendFailedTitle},
        };
        // Catches a case added to or removed from this list; swapped entries it cannot see.
        QCOMPARE(inputs.size(), 21);
        const BadInput& bad = inputs[input];

        WindowFixture f;
        f.w().messageBoxHook = nullptr; // the real box, answered by the watcher
        BoxWatcher watcher;
        bad.run(f);
        // A box may also come up after `run` has returned, so the check keeps processing events
        // until one was seen.
        QTRY_VERIFY(!watcher.boxes.isEmpty());
        // The first box is the one the case is about. Any that follow are still searched for CJK
        // below.
        const Shown& box = watcher.boxes.first();
        QCOMPARE(box.text, rv::shown(bad.message));
        // Needed beside the comparison above: were a translation missing and the source text
        // handed back, both sides there would be the same Chinese text and agree.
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
        // Feeds the monitor directly, before its window is opened, so the tables have to pick up
        // what was recorded earlier. The real server and sensor above serve the list and its
        // context menu.
        feedEveryVerdict(session.monitor());

        QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(5, 5),
                               f.w().List1->viewport()->mapToGlobal(QPoint(5, 5)));
        // sendEvent delivers at once, so the menu can be looked up on the next line without
        // waiting for events.
        QCoreApplication::sendEvent(f.w().List1->viewport(), &menu);
        QVERIFY(session.listMenu());
        for (const QAction* a : session.listMenu()->actions())
            QVERIFY2(!hasCjk(a->text()), qPrintable(a->text()));
        session.listMenu()->hide();

        rv::MonitorWindow* m = session.open();
        QVERIFY(QTest::qWaitForWindowExposed(m));
        // Publishing and the status update are called by hand, so that the tables and the status
        // line hold the fed events before anything is read.
        m->publish();
        m->updateStatus();
        QStringList problems = walk(m);
        auto* tabs = m->findChild<QTabWidget*>();
        QVERIFY(tabs);
        // Tab captions are painted by the tab bar and are not widgets of their own, so they are
        // read here separately.
        for (int i = 0; i < tabs->count(); ++i)
            if (hasCjk(tabs->tabText(i)))
                problems << QStringLiteral("tab \"%1\"").arg(tabs->tabText(i));
        problems << cjkInModel(*m->trafficModel(), {rv::TrafficModel::Sensor, rv::TrafficModel::Data});
        problems << cjkInModel(*m->sensorModel(), {rv::SensorModel::Peer});
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
        // Guards against a check of empty tables: the feed alone makes 24 calls on the monitor, so
        // fewer than 20 rows means that events were lost on the way.
        QVERIFY(m->trafficModel()->rowCount() >= 20);
    }

    // The files keep their source words: the traffic export's direction and verdict, and the headers
    // of both files, are those of the catalogues, whatever the view shows.
    void filesKeepSourceWords() {
        // The server is not started, so the log holds just what the feed puts in. Its entries can
        // then be matched one to one with the CSV records, shifted by one for the header.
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
            // Counts the entries whose shown verdict differs from the written one. The total must
            // equal the log's size, so each fed event needs a translated verdict; a new kind of
            // event without one fails here.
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

    // Every kind of batch result: its source is the row's result (the report's word, Chinese) and it
    // shows in English.
    void batchResultWords_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("code");
        using K = batch::Why::Kind;
        // `text` is filled for the Whole and StepText kinds, which carry a ready sentence; `code`
        // matters for the Exception kind. The other kinds build their wording from the step and
        // the numbers set in the test.
        QTest::newRow("success") << int(K::Whole) << mt::kBatchSuccess << 0;
        QTest::newRow("success, no echo") << int(K::Whole) << mt::kBatchSuccessNoEcho << 0;
        QTest::newRow("cancelled") << int(K::Whole) << mt::kBatchCancelled << 0;
        QTest::newRow("gone") << int(K::Whole) << mt::kBatchDisconnected << 0;
        QTest::newRow("crc") << int(K::StepText) << mt::kBatchCrcFailed << 0;
        QTest::newRow("mismatch") << int(K::StepText) << mt::kBatchMismatch << 0;
        QTest::newRow("not sent") << int(K::StepText) << mt::kBatchNotSent << 0;
        QTest::newRow("refused") << int(K::StepText) << texts::kValueRange16 << 0;
        QTest::newRow("no reply") << int(K::NoReply) << QString() << 0;
        QTest::newRow("value") << int(K::VerifyValue) << QString() << 0;
        QTest::newRow("address") << int(K::VerifyAddress) << QString() << 0;
        QTest::newRow("exception") << int(K::Exception) << QString() << 0x02;
        QTest::newRow("unknown exception") << int(K::Exception) << QString() << 0x42;
    }
    void batchResultWords() {
        QFETCH(int, kind);
        QFETCH(QString, text);
        QFETCH(int, code);
        batch::Plan plan;
        plan.operation = batch::Operation::WriteParameter;
        plan.slot = 1;
        plan.value = QStringLiteral("30");
        const batch::Script script = batch::scriptOf(plan, 30);
        // Tries the reason at every step of the script, because the wording also names the step
        // and each step's name needs its own translation.
        for (std::size_t at = 0; at < script.steps.size(); ++at) {
            batch::Why why;
            why.kind = batch::Why::Kind(kind);
            why.text = text;
            why.step = batch::stepOf(script, at, QStringLiteral("5"), -1);
            // Expected 30 against read 31 gives the value check a real difference to word. The
            // numbers are set whatever the kind, so the loop needs no case of its own for each.
            why.expected = 30;
            why.read = 31;
            why.code = static_cast<std::uint8_t>(code);
            batch::Row row;
            row.setResult(why);
            const QString source = batch::resultText(row, rv::Wording::Source);
            const QString shown = batch::resultText(row, rv::Wording::Shown);
            QCOMPARE(source, row.result);
            QCOMPARE(batch::csvFields(row).at(batch::csvHeader().indexOf(mt::kColumnResult)), row.result);
            QVERIFY2(hasCjk(source), qPrintable(source));
            QVERIFY2(!hasCjk(shown), qPrintable(shown));
            // A percent sign left over means that a placeholder such as %1 was not filled, for
            // example because the translation has more of them than the source.
            QVERIFY2(!shown.contains(QLatin1Char('%')), qPrintable(shown));
        }
        // The step a change names: the address it had and the one it was to get.
        batch::Plan assign;
        assign.operation = batch::Operation::AssignAddresses;
        batch::Row row;
        batch::Why why;
        why.kind = batch::Why::Kind::Exception;
        why.step = batch::stepOf(batch::scriptOf(assign, 0), 1, QStringLiteral("5"), 17);
        why.code = 0x04;
        row.setResult(why);
        const QString shown = batch::resultText(row, rv::Wording::Shown);
        QVERIFY2(!hasCjk(shown) && shown.contains(QLatin1String("5")) && shown.contains(QLatin1String("17")),
                 qPrintable(shown));
    }

    // A "读取" over simulated sensors, one of them clean and the others failing each its own way: the
    // batch bar, its progress window and the result cells are English; the report keeps the source
    // words. A range past 249 is refused in English.
    void batchInEnglish() {
        WindowFixture f;
        MonitorSession session(f.w());
        f.start();
        enum Fault { None, Exception, BadCrc, TooSlow };
        const std::vector<Fault> faults{None, Exception, BadCrc, TooSlow};
        std::vector<std::unique_ptr<sim::SimConnection>> sensors;
        for (std::size_t i = 0; i < faults.size(); ++i) {
            sim::LinkSetup link;
            link.host = f.serverAddress();
            link.port = f.port();
            link.seed = 7 + static_cast<quint32>(i);
            // A probability of 1.0 spoils every reply, retries included, so the outcome does not
            // hang on the seed.
            link.exception = faults[i] == Exception ? 1.0 : 0;
            link.badCrc = faults[i] == BadCrc ? 1.0 : 0;
            link.delayMs = faults[i] == TooSlow ? 700 : 0; // past the retry's wait too
            sensors.push_back(
                std::make_unique<sim::SimConnection>(link, sim::sensorSetup({}, static_cast<int>(i))));
            sensors.back()->start();
            // Each sensor must be listed before the next one starts. This keeps the list in the
            // order of `faults`, which the expected statuses and the report's rows below rely on.
            QTRY_COMPARE_WITH_TIMEOUT(f.w().List1->count(), static_cast<int>(i) + 1, 15000);
        }
        rv::MonitorWindow* m = session.open();
        QVERIFY(QTest::qWaitForWindowExposed(m));
        m->tabs()->setCurrentIndex(1);
        m->publish();
        rv::BatchRunner& r = *m->batchRunner();

        QStringList problems;
        r.operation()->setCurrentIndex(rv::BatchRunner::ReadIndex);
        r.selectAllOnline();
        QCOMPARE(r.selectedSensors().size(), faults.size());
        // The progress window as it shows while a step waits for its reply, and after each step.
        QStringList labels;
        // Runs from both the timer and the step callback. A label already seen is skipped, so the
        // dialog is walked once per wording instead of every 20 ms.
        const auto look = [&] {
            if (QProgressDialog* dialog = r.progress(); dialog && !labels.contains(dialog->labelText())) {
                labels << dialog->labelText();
                problems << walk(dialog);
            }
        };
        QTimer watch;
        watch.setInterval(20);
        QObject::connect(&watch, &QTimer::timeout, look);
        watch.start();
        r.stepDone = look;
        // start() returns when the batch is over and processes events while it waits, which is
        // what lets the timer look at the progress window in between. Both hooks must be set
        // before this call.
        QCOMPARE(r.start(), QString());
        watch.stop();
        // Proves that the progress window was really caught at work; with no labels gathered, the
        // CJK checks on it would pass without having looked at anything.
        QVERIFY2(
            std::any_of(labels.cbegin(), labels.cend(),
                        [](const QString& l) { return l.contains(QLatin1String("Read parameter Upload")); }),
            qPrintable(labels.join(QLatin1Char('\n'))));
        for (const QString& l : labels)
            if (hasCjk(l))
                problems << QStringLiteral("progress \"%1\"").arg(l);
        problems << walk(m);
        problems << cjkInModel(*m->sensorModel(), {rv::SensorModel::Peer});
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));

        std::vector<batch::Status> statuses;
        for (const batch::Row& row : r.batch().rows())
            statuses.push_back(row.status);
        QCOMPARE(statuses, (std::vector<batch::Status>{batch::Status::Success, batch::Status::Exception,
                                                       batch::Status::CrcFailed, batch::Status::NoReply}));
        // The result cells show each row's result in English: its step and why, as the view words them.
        const QAbstractItemModel* table = m->sensorView()->model();
        // The view may order its rows differently from the batch, so each row is found by its peer
        // address and not by its index.
        for (const batch::Row& row : r.batch().rows()) {
            int at = -1;
            for (int v = 0; v < table->rowCount(); ++v)
                if (table->index(v, rv::SensorModel::Peer).data().toString() == row.peer)
                    at = v;
            QVERIFY2(at >= 0, qPrintable(row.peer));
            const QModelIndex cell = table->index(at, rv::SensorModel::Result);
            QCOMPARE(cell.data().toString(), batch::resultText(row, rv::Wording::Shown));
            QCOMPARE(cell.data(Qt::ToolTipRole).toString(), cell.data().toString());
            QVERIFY2(cell.data().toString() != row.result, qPrintable(row.result));
        }

        // The report: Chinese headers and results, as the rows keep them.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("batch.csv"));
        QCOMPARE(r.exportTo(path), QString());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const auto records = rv::monitor::parseCsv(file.readAll());
        QVERIFY(records);
        QCOMPARE(records->size(), faults.size() + 1);
        QCOMPARE(records->at(0), batch::csvHeader());
        QVERIFY(hasCjk(records->at(0).join(QString())));
        const auto result = static_cast<int>(batch::csvHeader().indexOf(mt::kColumnResult));
        for (std::size_t i = 0; i < faults.size(); ++i) {
            const QString written = records->at(i + 1).at(result);
            QCOMPARE(written, r.batch().rows()[i].result);
            QVERIFY2(hasCjk(written), qPrintable(written));
        }
        // A report that cannot be written says so in English.
        const QString failed = r.exportTo(dir.filePath(QStringLiteral("no/such/folder/batch.csv")));
        QVERIFY2(!failed.isEmpty() && !hasCjk(failed), qPrintable(failed));

        // Four addresses from 247 would need 250: refused, in English, before anything is sent.
        f.messages.clear();
        r.operation()->setCurrentIndex(rv::BatchRunner::AssignIndex);
        r.startAddress()->setText(QStringLiteral("247"));
        r.selectAllOnline();
        const QString refused = r.start();
        // The arguments are the first address, the number of sensors and the last address needed:
        // 247 + 4 - 1 = 250.
        QCOMPARE(refused, rv::shown(mt::kBatchAddressRange).arg(247).arg(4).arg(250));
        QVERIFY2(!hasCjk(refused), qPrintable(refused));
        QCOMPARE(f.messages.size(), 1);
        QVERIFY2(!hasCjk(rv::shown(f.messages.first().text)), qPrintable(f.messages.first().text));

        for (auto& s : sensors)
            s->stop();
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
        // The whole reply above has 11 bytes: address, function, the count 06, six data bytes and
        // two CRC bytes. This one stops after 10, in the middle of the CRC.
        m.received(0, hex("0103060929162e014018"));   // CRC missing: a bad CRC
        m.sent(0, hex("010300020001240a"), 2);        // a parameter read
        // In Modbus an exception repeats the function with its top bit set, so 03 comes back as
        // 83, followed by the code 02.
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
        // The four bytes announce six data bytes that do not come; the reception is marked as
        // incomplete and as ended by the connection closing.
        held.incomplete = true;
        held.ended = rv::protocol::HoldEnd::Closed;
        m.received(1, hex("01030609"), held);
        m.sent(1, hex("01999999"), 0); // an unknown command
        m.connectionError(1, QStringLiteral("reset by peer"));
        m.closed(1);
        m.listenFailed(QStringLiteral("address in use"));
        // A connection that could not be accepted has no slot, so this event carries the peer's
        // address instead of a sensor index.
        m.acceptFailed(QStringLiteral("127.0.0.9:4003"), mt::kNoSlot);
        m.refused(QStringLiteral("127.0.0.9:4004"));
        m.serverStopped();
    }
};

QTEST_MAIN(TstEnglish)
#include "tst_english.moc"
