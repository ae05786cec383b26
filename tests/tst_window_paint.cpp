// The designed window's pixels while its boxes change alone (each over its copy of what is under it):
// the screen shows what a fresh paint of the whole window shows, and that is what the window paints
// without the copies.
#include "app/painting.h"
#include "commands/command_kind.h"
#include "commands/frame.h"
#include "link/socket_control.h"
#include "support/fixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QtTest>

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

// The pending repaints done (the window paints kPaintDelayMs after a change).
void settle() {
    QTest::qWait(3 * rv::kPaintDelayMs);
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// The window shown and painted, the focus on a button (no blinking text cursor); false when it was not
// shown in time.
bool shownSettled(frmMain& w) {
    w.show();
    if (!QTest::qWaitForWindowExposed(&w))
        return false;
    w.comDoOnce->setFocus();
    settle();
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
        w.CmdKind = rv::commands::kDataQuery;
        w.setStateText(rv::receivedDataText(rv::asBytes(kReply)));
        w.DoData(kReply);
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
            settle();
            QCOMPARE(onScreen(w), painted(w));
        }
        const QImage withCopies = painted(w);
        for (QWidget* box : w.findChildren<QWidget*>())
            rv::removeBackdrop(box);
        settle();
        QCOMPARE(painted(w), withCopies);
        QCOMPARE(onScreen(w), withCopies);
    }

    // Two changes of a box before the window paints (a query's and its near sensor's reply's):
    // one paint, with the second; a change that comes later paints again.
    void changesWithinTheDelayPaintOnce_data() {
        QTest::addColumn<int>("replyAfterMs");
        QTest::addColumn<int>("paints");
        QTest::newRow("within the delay") << 0 << 1;
        QTest::newRow("after it") << 10 * rv::kPaintDelayMs << 2;
    }
    void changesWithinTheDelayPaintOnce() {
        QFETCH(int, replyAfterMs);
        QFETCH(int, paints);
        WindowFixture f;
        frmMain& w = f.w();
        QVERIFY(shownSettled(w));
        PaintCount count;
        w.txtValue[0]->installEventFilter(&count);
        w.txtValue[0]->setText(QStringLiteral("1"));
        QCoreApplication::sendPostedEvents(); // the window's update request, as the event loop takes it
        QCoreApplication::processEvents();
        if (replyAfterMs > 0)
            QTest::qWait(replyAfterMs);
        w.txtValue[0]->setText(QStringLiteral("23.45"));
        settle();
        QCOMPARE(count.paints, paints);
        QCOMPARE(onScreen(w), painted(w));
    }

    // The reply the step waited for, decoded: what the step and the reply changed paints in the next
    // pass of the event loop, without waiting out the delay; a reply that follows within the delay
    // (a flood) waits for it, as any change does.
    void decodedReplyPaintsInTheNextPass_data() {
        QTest::addColumn<int>("replies");
        QTest::addColumn<QList<int>>("paintsAfterEachPass");
        QTest::newRow("one") << 1 << QList<int>{1};
        QTest::newRow("a second within the delay") << 2 << QList<int>{1, 1};
    }
    void decodedReplyPaintsInTheNextPass() {
        QFETCH(int, replies);
        QFETCH(QList<int>, paintsAfterEachPass);
        WindowFixture f;
        QVERIFY(f.startWithSensor());
        frmMain& w = f.w();
        QVERIFY(shownSettled(w));
        PaintCount count;
        w.txtValue[0]->installEventFilter(&count);
        w.CmdKind = rv::commands::kDataQuery;
        QElapsedTimer sinceFirst; // started before the first paint, so never shorter than the pacer's
        sinceFirst.start();
        for (int i = 0; i < replies; ++i) {
            w.txtValue[0]->setText(QStringLiteral("1"));
            QCoreApplication::sendPostedEvents(); // the update request, held back
            w.doWithData(kReply, w.FindTarget()->Index());
            if (i > 0 && sinceFirst.elapsed() >= rv::kPaintDelayMs)
                QSKIP("this machine took longer than the delay between the two replies");
            QCoreApplication::processEvents(); // one pass, no waiting
            QCOMPARE(count.paints, paintsAfterEachPass[i]);
        }
        settle();
        QCOMPARE(count.paints, replies);
        QCOMPARE(w.txtValue[0]->text(), QStringLiteral("23.45"));
        QCOMPARE(onScreen(w), painted(w));
    }
};

QTEST_MAIN(TstWindowPaint)
#include "tst_window_paint.moc"
