// The designed window's pixels while its boxes change alone (each over its copy of what is under it):
// the screen shows what a fresh paint of the whole window shows, and that is what the window paints
// without the copies.
#include "app/painting.h"
#include "link/socket_control.h"
#include "protocol/command_kind.h"
#include "protocol/frame.h"
#include "support/fixture.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <memory>
#include <vector>

using rv::frmMain;
using namespace rv::test;

namespace {

// The window's client area as the screen has it.
QImage onScreen(QWidget& w) {
    return w.screen()->grabWindow(w.winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

QImage painted(QWidget& w) {
    return w.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Runs the event loop, waiting for events, until `done` or for at most `ms`; true when done.
template <class Done> bool waitUntil(Done done, int ms = 10000) {
    const QDeadlineTimer deadline(ms);
    QTimer wake; // the wait ends with the deadline, whatever else comes
    wake.setSingleShot(true);
    wake.start(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Counts the paints of the widgets it watches.
struct PaintCount : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        paints += e->type() == QEvent::Paint;
        return false;
    }
};

// Ends `ms` after it is made, noting the paints counted by then. Timers fire in the order they fall
// due: a paint the window holds back for a change made after this began comes after it ends, and a
// paint due sooner than this ends comes before.
struct DelayEnd : QObject {
    explicit DelayEnd(const PaintCount& count, int ms = rv::kPaintDelayMs) {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setSingleShot(true);
        connect(&timer, &QTimer::timeout, this, [this, &count] { paintsThen = count.paints; });
        timer.start(ms);
    }
    bool ended() const { return paintsThen >= 0; }
    QTimer timer;
    int paintsThen = -1;
};

// Counts the update requests that reach a window (before its pacer holds them back or lets them
// through to paint).
struct UpdateRequests : QObject {
    explicit UpdateRequests(QWidget& w) : window(w) { window.installEventFilter(this); }
    ~UpdateRequests() override { window.removeEventFilter(this); }
    bool eventFilter(QObject*, QEvent* e) override {
        seen += e->type() == QEvent::UpdateRequest;
        return false;
    }
    QWidget& window;
    int seen = 0;
};

// Every paint the window holds back done: rounds of three delays, until one in which no update
// request reached the window. A held-back paint is let through within the round it was pending at,
// as its delay started before the round's; a request that reaches the window starts another round.
bool settle(QWidget& window) {
    UpdateRequests requests(window);
    PaintCount none;
    for (int round = 0; round < 20; ++round) {
        QCoreApplication::sendPostedEvents(); // the update requests asked for so far, held back
        requests.seen = 0;
        const DelayEnd end(none, 3 * rv::kPaintDelayMs);
        if (!waitUntil([&] { return end.ended(); }))
            return false;
        if (requests.seen == 0)
            return true;
    }
    return false;
}

// The window shown and painted, the focus on a button (no blinking text cursor); false when it was not
// shown in time.
bool shownSettled(frmMain& w) {
    w.show();
    if (!QTest::qWaitForWindowExposed(&w))
        return false;
    w.comDoOnce->setFocus();
    return settle(w);
}

QString linesText(int n) {
    QStringList lines;
    for (int i = 0; i < n; ++i)
        lines << QStringLiteral("01 03 06 09 29 16 2E 01 40 18 0B");
    return lines.join(QLatin1Char('\n'));
}

// What the handlers do to the boxes, by name.
void apply(frmMain& w, const QString& step) {
    if (step == QLatin1String("query")) { // no sensor: the boxes turn red, the box logs it
        w.comDoOnce_Click();
    } else if (step == QLatin1String("reply")) {
        w.CmdKind = rv::protocol::kDataQuery;
        w.setStateText(rv::receivedDataText(rv::asBytes(kReply)));
        w.DoData(*rv::protocol::parseReply(rv::asBytes(kReply)));
        w.lblCounter->setText(QStringLiteral("12"));
    } else if (step == QLatin1String("long")) { // more lines than the box shows: a range to scroll
        w.setStateText(linesText(40));
    } else if (step == QLatin1String("short")) {
        w.setStateText(linesText(2));
    } else if (step == QLatin1String("clear")) {
        w.setStateText(QString());
    } else if (step == QLatin1String("focus")) { // a value box's frame shows the focus, as after a Tab
        w.setAttribute(Qt::WA_KeyboardFocusChange);
        w.txtValue[1]->setFocus(Qt::TabFocusReason);
    } else if (step == QLatin1String("blur")) {
        w.comDoOnce->setFocus();
    }
}

} // namespace

class TstWindowPaint : public QObject {
    Q_OBJECT
private slots:
    void screenShowsTheDesignedPixels_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::newRow("as opened") << QStringList{};
        QTest::newRow("query waits") << QStringList{QStringLiteral("query")};
        QTest::newRow("reply decoded") << QStringList{QStringLiteral("query"), QStringLiteral("reply")};
        QTest::newRow("receive box scrolls, then fits")
            << QStringList{QStringLiteral("long"), QStringLiteral("short"), QStringLiteral("reply")};
        QTest::newRow("receive box fits, then scrolls")
            << QStringList{QStringLiteral("short"), QStringLiteral("clear"), QStringLiteral("long")};
        QTest::newRow("a value box takes the focus")
            << QStringList{QStringLiteral("query"), QStringLiteral("focus"), QStringLiteral("reply")};
        QTest::newRow("a value box takes the focus, then gives it up")
            << QStringList{QStringLiteral("focus"), QStringLiteral("reply"), QStringLiteral("blur")};
    }
    void screenShowsTheDesignedPixels() {
        QFETCH(QStringList, steps);
        WindowFixture f;
        frmMain& w = f.w();
        QApplication::setCursorFlashTime(0); // where a box takes the focus, a text cursor that does not blink
        QVERIFY(shownSettled(w));
        for (const QString& step : steps) {
            apply(w, step);
            QVERIFY(settle(w));
            QCOMPARE(onScreen(w), painted(w));
        }
        const QImage withCopies = painted(w);
        for (QWidget* box : w.findChildren<QWidget*>())
            rv::removeBackdrop(box);
        QVERIFY(settle(w));
        QCOMPARE(painted(w), withCopies);
        QCOMPARE(onScreen(w), withCopies);
    }

    // Two changes of a box before the window paints (a query's and its near sensor's reply's):
    // one paint, with the second; a change after that paint paints again.
    void changesWithinTheDelayPaintOnce_data() {
        QTest::addColumn<bool>("afterThePaint");
        QTest::addColumn<int>("paints");
        QTest::newRow("within the delay") << false << 1;
        QTest::newRow("after it") << true << 2;
    }
    void changesWithinTheDelayPaintOnce() {
        QFETCH(bool, afterThePaint);
        QFETCH(int, paints);
        WindowFixture f;
        frmMain& w = f.w();
        QVERIFY(shownSettled(w));
        PaintCount count;
        w.txtValue[0]->installEventFilter(&count);
        w.txtValue[0]->setText(QStringLiteral("1"));
        // The window's update request, as the event loop takes it; no timer runs until the next change.
        QCoreApplication::sendPostedEvents();
        if (afterThePaint)
            QVERIFY(waitUntil([&] { return count.paints == 1; }));
        w.txtValue[0]->setText(QStringLiteral("23.45"));
        QVERIFY(settle(w));
        QCOMPARE(count.paints, paints);
        QCOMPARE(onScreen(w), painted(w));
    }

    // The reply the step waited for, decoded: what the step and the reply changed paints before the
    // delay would have ended; a reply that follows within the delay (a flood) waits for it, as any
    // change does. Each change is measured against a delay of its own, begun just before it.
    void decodedReplyPaintsBeforeTheDelayEnds_data() {
        QTest::addColumn<QList<int>>("paintsWhenEachDelayEnds");
        QTest::newRow("one") << QList<int>{1};
        QTest::newRow("a second within the delay") << QList<int>{1, 1};
    }
    void decodedReplyPaintsBeforeTheDelayEnds() {
        QFETCH(QList<int>, paintsWhenEachDelayEnds);
        const int replies = int(paintsWhenEachDelayEnds.size());
        WindowFixture f;
        QVERIFY(f.startWithSensor());
        frmMain& w = f.w();
        QVERIFY(shownSettled(w));
        PaintCount count;
        w.txtValue[0]->installEventFilter(&count);
        w.CmdKind = rv::protocol::kDataQuery;
        const qint64 delayNs = qint64(rv::kPaintDelayMs) * 1000 * 1000;
        // A try counts only where every reply was handled within the delay of the first change: a
        // machine that took longer gives the window nothing to paint early, and tries again.
        for (int attempt = 0; attempt < 20; ++attempt) {
            count.paints = 0;
            std::vector<std::unique_ptr<DelayEnd>> ends;
            QElapsedTimer sinceFirst; // started before the first delay, so never shorter than the pacer's
            sinceFirst.start();
            bool inTime = true;
            for (int i = 0; i < replies && inTime; ++i) {
                ends.push_back(std::make_unique<DelayEnd>(count));
                w.txtValue[0]->setText(QStringLiteral("1"));
                QCoreApplication::sendPostedEvents(); // the update request, held back
                w.doWithData(kReply, w.FindTarget()->Index());
                inTime = sinceFirst.nsecsElapsed() < delayNs;
                if (!inTime || i + 1 == replies)
                    break;
                // The next reply comes once this one painted, or its delay ended without the paint.
                QVERIFY(waitUntil([&] { return count.paints > i || ends.back()->ended(); }));
                if (ends.back()->ended())
                    QCOMPARE(ends.back()->paintsThen, paintsWhenEachDelayEnds[i]);
            }
            if (!inTime) {
                QVERIFY(settle(w));
                continue;
            }
            QVERIFY(waitUntil([&] {
                return count.paints == replies &&
                       std::all_of(ends.begin(), ends.end(), [](const auto& e) { return e->ended(); });
            }));
            for (int i = 0; i < replies; ++i)
                QCOMPARE(ends[std::size_t(i)]->paintsThen, paintsWhenEachDelayEnds[i]);
            QCOMPARE(w.txtValue[0]->text(), QStringLiteral("23.45"));
            QVERIFY(settle(w));
            QCOMPARE(count.paints, replies);
            QCOMPARE(onScreen(w), painted(w));
            return;
        }
        QSKIP("this machine never handled the replies within the delay");
    }
};

QTEST_MAIN(TstWindowPaint)
#include "tst_window_paint.moc"
