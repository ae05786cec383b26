// Where the monitor window opens: beside the main window where the screen has room for it, else over
// the main window but never over the value boxes and the data-query buttons; always on the screen.
// The program runs on one configured offscreen screen of 1024 x 768 (see initMain).
#include "app/monitor_session.h"
#include "app/monitor_window.h"
#include "app/placement.h"
#include "support/fixture.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMargins>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>

using rv::MonitorPlacement;
using rv::MonitorSession;
using rv::placeMonitor;
using rv::test::WindowFixture;
using Side = MonitorPlacement::Side;

Q_DECLARE_METATYPE(MonitorPlacement::Side)

namespace {

// A window manager's frame: borders and a title bar, as the table's main window and monitor get them.
const QMargins kFrame(4, 28, 4, 4);
// The monitor's size before it was ever shown, as a frame.
const QSize kPreferred = QSize(980, 600).grownBy(kFrame);

QRect globalRect(const QWidget* w) {
    return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
}

// The widgets the monitor must leave visible, found by their own names.
QList<QRect> keptWidgets(rv::frmMain& w) {
    QList<QRect> out;
    for (const QWidget* k : {static_cast<QWidget*>(w.txtValue[0]), static_cast<QWidget*>(w.txtValue[1]),
                             static_cast<QWidget*>(w.lblDanWei[1]), static_cast<QWidget*>(w.lblDanWei[5]),
                             static_cast<QWidget*>(w.comDoOnce), static_cast<QWidget*>(w.cmdOneM),
                             static_cast<QWidget*>(w.cmdStopOnce)})
        out << globalRect(k);
    return out;
}

bool intersectsAny(const QRect& r, const QList<QRect>& list) {
    return std::any_of(list.begin(), list.end(), [&](const QRect& k) { return r.intersects(k); });
}

} // namespace

class TstPlacement : public QObject {
    Q_OBJECT
public:
    // Before the application exists: one offscreen screen of 1024 x 768, from a configuration file.
    static void initMain() {
        static QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("screens.json"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(path));
        file.write(R"({"screens":[{"name":"s","x":0,"y":0,"width":1024,"height":768,)"
                   R"("logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]})");
        file.close();
        qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + QFile::encodeName(path));
    }

private:
    // The designed main window's client size and kept-clear rectangles, relative to its client area.
    QSize client_;
    QList<QRect> kept_;

private slots:
    void initTestCase() {
        WindowFixture f;
        client_ = f.w().size();
        const QPoint origin = f.w().mapToGlobal(QPoint(0, 0));
        const QList<QRect> kept = rv::monitorKeepsClear(f.w());
        for (const QRect& w : keptWidgets(f.w()))
            QVERIFY(std::any_of(kept.begin(), kept.end(), [&](const QRect& k) { return k.contains(w); }));
        for (const QRect& r : kept)
            kept_ << r.translated(-origin);
    }

    // On each screen with the main window where it opens (centred) or moved to the right edge.
    void placement_data() {
        QTest::addColumn<QRect>("screen");
        QTest::addColumn<bool>("rightEdge");
        QTest::addColumn<Side>("side");
        QTest::addColumn<QRect>("expected");
        // Nowhere beside: over the main window's top corner, clear of the value boxes.
        QTest::newRow("1024x768") << QRect(0, 0, 1024, 768) << false << Side::Over << QRect(464, 0, 560, 360);
        QTest::newRow("1280x1024") << QRect(0, 0, 1280, 1024) << false << Side::Over << QRect(0, 0, 560, 360);
        QTest::newRow("1366x768") << QRect(0, 0, 1366, 768) << false << Side::Over << QRect(806, 0, 560, 360);
        QTest::newRow("1920x1080") << QRect(0, 0, 1920, 1080) << false << Side::Over << QRect(0, 0, 560, 360);
        // Beside, sized into the free space.
        QTest::newRow("1920x1080, right edge")
            << QRect(0, 0, 1920, 1080) << true << Side::Left << QRect(0, 276, 892, 632);
        QTest::newRow("2560x1440") << QRect(0, 0, 2560, 1440) << false << Side::Right
                                   << QRect(1802, 456, 758, 632);
        QTest::newRow("second screen 2560x1440, right edge")
            << QRect(1920, 0, 2560, 1440) << true << Side::Left << QRect(2464, 456, 988, 632);
        QTest::newRow("1080x1920 portrait")
            << QRect(0, 0, 1080, 1920) << false << Side::Below << QRect(34, 1264, 988, 632);
        // No clear place of the minimum size: smaller, still clear of the value boxes.
        QTest::newRow("800x600, narrower than the window")
            << QRect(0, 0, 800, 600) << false << Side::Squeezed << QRect(347, 0, 453, 360);
    }
    void placement() {
        QFETCH(QRect, screen);
        QFETCH(bool, rightEdge);
        QFETCH(Side, side);
        QFETCH(QRect, expected);
        // The designed window centres its client area on the screen, its frame's corner at that point.
        QRect mainFrame(screen.center() - QRect(QPoint(), client_).center(), client_.grownBy(kFrame));
        if (rightEdge)
            mainFrame.moveRight(screen.right());
        const QPoint origin = mainFrame.topLeft() + QPoint(kFrame.left(), kFrame.top());
        QList<QRect> kept;
        for (const QRect& r : kept_)
            kept << r.translated(origin);

        const MonitorPlacement placed = placeMonitor(mainFrame, screen, kPreferred, kept);
        const QRect& m = placed.frame;
        const QSize least = rv::kMonitorMinimum;
        QVERIFY2(screen.contains(m), "on the screen");
        QVERIFY2(m.width() <= kPreferred.width() && m.height() <= kPreferred.height(),
                 "no larger than it was");
        if (side == Side::Squeezed)
            QVERIFY2(m.width() >= least.width() / 2 && m.height() >= least.height() / 2,
                     "at least half its minimum");
        else
            QVERIFY2(m.width() >= least.width() && m.height() >= least.height(),
                     "no smaller than its minimum");
        QVERIFY2(!intersectsAny(m, kept), "the value boxes and the query buttons stay visible");
        if (side == Side::Right || side == Side::Left || side == Side::Below)
            QVERIFY2(!m.intersects(mainFrame), "beside the main window");
        QCOMPARE(placed.side, side);
        QCOMPARE(m, expected);
    }

    // When no clear place is even half the minimum, the minimum size covers the least of what is kept:
    // of three bands across the screen (30, 10 and 10 px high), the two thin ones.
    void lastResortCoversLeast() {
        const QRect screen(0, 0, 800, 600);
        const QList<QRect> bands{QRect(0, 100, 800, 30), QRect(0, 250, 800, 10), QRect(0, 430, 800, 10)};
        const MonitorPlacement placed = placeMonitor(screen, screen, QSize(700, 500), bands);
        QCOMPARE(placed.side, Side::Covering);
        QCOMPARE(placed.frame, QRect(240, 130, 560, 360));
    }

    // The real windows on the configured 1024 x 768 screen, the tightest of the table: the monitor's frame
    // lands where the placement puts it, with the offscreen frames around both windows.
    void monitorOpensWherePlaced() {
        WindowFixture f;
        MonitorSession session(f.w());
        f.start();
        f.w().show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.w()));
        const QRect avail = f.w().screen()->availableGeometry();
        QCOMPARE(avail, QRect(0, 0, 1024, 768));
        const QRect mainFrame = f.w().frameGeometry();
        const QRect client = f.w().geometry();
        QVERIFY2(mainFrame != client, "the windows have frames");
        const QMargins margins(client.left() - mainFrame.left(), client.top() - mainFrame.top(),
                               mainFrame.right() - client.right(), mainFrame.bottom() - client.bottom());
        // Without the window's own minimum: it must let itself be as small as the placement asks.
        const MonitorPlacement expected =
            placeMonitor(mainFrame, avail, QSize(980, 600).grownBy(margins), rv::monitorKeepsClear(f.w()));
        QCOMPARE(expected.side, Side::Over);

        rv::MonitorWindow* m = session.open();
        QVERIFY(QTest::qWaitForWindowExposed(m));
        QTRY_COMPARE(m->frameGeometry(), expected.frame);
        QVERIFY(avail.contains(m->frameGeometry()));
        QVERIFY2(!intersectsAny(m->frameGeometry(), keptWidgets(f.w())),
                 "value boxes and query buttons visible");
        QCOMPARE(m->size(), expected.frame.size().shrunkBy(margins));

        // Placed the first time only: moved and closed, it opens again where it was left.
        m->move(20, 30);
        QTRY_COMPARE(m->frameGeometry().topLeft(), QPoint(20, 30));
        m->close();
        QCOMPARE(session.open(), m);
        QCOMPARE(m->frameGeometry().topLeft(), QPoint(20, 30));
    }
};

QTEST_MAIN(TstPlacement)
#include "tst_placement.moc"
