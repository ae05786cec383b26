/*
 * Ties the monitor to the main window: the window's signals feed the monitor, and F2 or the list's
 * context menu opens the monitor's own window. The feed and the one-second sweep start in the
 * constructor, so they run whether or not that window exists; it is built at the first open() and
 * kept. Failures of the recording or the inventory become log warnings and notices that block
 * nothing. A recording failure during a batch is held until the batch ends.
 */
#include "app/monitor_session.h"

#include "app/batch_runner.h"
#include "app/frmMain.h"
#include "app/monitor_window.h"
#include "app/placement.h"
#include "commands/texts.h"
#include "monitor/texts.h"

#include <QContextMenuEvent>
#include <QDebug>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMargins>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <utility>

namespace rv {

namespace {
// Gives the client area in screen coordinates, without any window frame.
QRect globalRect(const QWidget* w) {
    return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
}
} // namespace

// Lists the parts of the main window that the monitor should not cover at first. Each label is
// joined with its value field into one rectangle, so the gap between them counts too. Screen
// coordinates are needed because placeMonitor() gets them together with the screen's area.
QList<QRect> monitorKeepsClear(const frmMain& w) {
    QList<QRect> out;
    out << globalRect(w.lblDanWei[1]).united(globalRect(w.txtValue[0]));
    out << globalRect(w.lblDanWei[5]).united(globalRect(w.txtValue[1]));
    for (const QWidget* b : {w.comDoOnce, w.cmdOneM, w.cmdStopOnce})
        out << globalRect(b);
    return out;
}

// The main window becomes the parent and would delete this object as a child. A session on the
// stack, as in main(), must therefore be declared after the window, so that it is destroyed first
// and leaves the parent's list.
MonitorSession::MonitorSession(frmMain& window, const monitor::Clock& clock, const monitor::Limits& limits)
    : QObject(&window), main_(window), monitor_(clock, limits) {
    wire();
    shortcut_ = new QShortcut(QKeySequence(Qt::Key_F2), &main_);
    shortcut_->setObjectName(QStringLiteral("monitorShortcut"));
    shortcut_->setContext(Qt::WindowShortcut);
    connect(shortcut_, &QShortcut::activated, this, [this] { open(); });
    // The list's right click is taken before the view sees it, so it never moves the selection.
    main_.List1->viewport()->installEventFilter(this);
    // The list itself needs the filter too: the keyboard's menu key sends its event to the widget
    // with the focus, while mouse events go to the viewport.
    main_.List1->installEventFilter(this);
    sweep_.setInterval(1000);
    connect(&sweep_, &QTimer::timeout, this, [this] { monitor_.sweep(); });
    sweep_.start();
    connect(&monitor_, &monitor::Monitor::recordingFailed, this,
            [this](const QString& message) { recordingFailed(message); });
}

MonitorSession::~MonitorSession() = default;

// Connects the window's signals to the monitor and nothing the other way, so observing does not
// steer the main window.
void MonitorSession::wire() {
    using monitor::Reception;
    frmMain* w = &main_;
    monitor::Monitor* m = &monitor_;
    connect(w, &frmMain::frameSent, m,
            [m](int slot, const QByteArray& bytes, const protocol::Request& request, bool delivered) {
                m->sent(slot, bytes, request, delivered);
            });
    // Text chunks and frames both end in received(); the Reception tells the monitor which way the
    // bytes were read and, for a frame, what the framing found.
    connect(w, &frmMain::textChunkReceived, m,
            [m](int slot, const QByteArray& bytes) { m->received(slot, bytes, Reception::text()); });
    connect(w, &frmMain::frameReceived, m,
            [m](int slot, const protocol::Framed& f) { m->received(slot, f.bytes, Reception::framed(f)); });
    connect(w, &frmMain::connectionAccepted, m, &monitor::Monitor::connected);
    connect(w, &frmMain::connectionClosed, m, &monitor::Monitor::closed);
    connect(w, &frmMain::connectionError, m, &monitor::Monitor::connectionError);
    connect(w, &frmMain::acceptFailed, m, &monitor::Monitor::acceptFailed);
    connect(w, &frmMain::connectionRefused, m, &monitor::Monitor::refused);
    connect(w, &frmMain::serverStarted, m, &monitor::Monitor::serverStarted);
    connect(w, &frmMain::serverStopped, m, &monitor::Monitor::serverStopped);
    connect(w, &frmMain::listenFailed, m, &monitor::Monitor::listenFailed);
}

// Builds and places the window on the first call only. Later calls just show it and bring it to
// the front, so a place and size the user chose are kept.
MonitorWindow* MonitorSession::open() {
    const bool first = !window_;
    if (first)
        window_ = std::make_unique<MonitorWindow>(monitor_, main_);
    if (first) {
        // The monitor has no frame before it is first shown: take the main window's as its own.
        const QRect frame = main_.frameGeometry();
        const QRect client = main_.geometry();
        // The frame's thickness on each side. With a frame from x 100 to 907 and a client area
        // from 104 to 903, left and right are 4 each.
        const QMargins margins(client.left() - frame.left(), client.top() - frame.top(),
                               frame.right() - client.right(), frame.bottom() - client.bottom());
        const QRect avail = main_.screen() ? main_.screen()->availableGeometry() : QRect(0, 0, 1920, 1080);
        // placeMonitor() reckons in whole frames, so both this size and the wanted one are grown
        // by the margins; the result is shrunk again for resize().
        const QSize smallest = window_->minimumSizeHint().expandedTo(window_->minimumSize()).grownBy(margins);
        const MonitorPlacement placed =
            placeMonitor(frame, avail, window_->size().grownBy(margins), monitorKeepsClear(main_), smallest);
        // move() places the frame, resize() sizes the client area.
        window_->resize(placed.frame.size().shrunkBy(margins));
        window_->move(placed.frame.topLeft());
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
    return window_.get();
}

// Returns an empty string on success. A failure is both reported to the user here and returned, so
// the caller need not show it again.
QString MonitorSession::startRecording(const QString& path) {
    const QString message = monitor_.startRecording(path);
    if (!message.isEmpty())
        recordingFailed(message);
    return message;
}

QString MonitorSession::loadInventory(const QString& path) {
    // Read into a local object first: if reading fails, the monitor keeps the inventory it had.
    monitor::Inventory inventory;
    if (const std::optional<monitor::InventoryProblem> p = inventory.read(path)) {
        const QString message = shown(monitor::texts::kInventoryUnused).arg(monitor::shownText(*p));
        qWarning().noquote() << message;
        showNotice(message, QStringLiteral("inventoryNotice"));
        return message;
    }
    monitor_.setInventory(std::move(inventory));
    return {};
}

void MonitorSession::recordingFailed(const QString& message) {
    // Never a designed message box: one is modal, which holds the cyclic query's ticks back, and a
    // batch's step would take it for its own result.
    qWarning().noquote() << message;
    if (window_)
        window_->updateStatus(); // a window made later shows it from the recorder
    BatchRunner* batch = window_ ? window_->batchRunner() : nullptr;
    if (batch && batch->batch().running()) {
        // Connects only for the first held notice, as one connection shows them all; one for each
        // failure would be needless.
        if (heldNotices_.isEmpty())
            connect(
                batch, &BatchRunner::ended, this,
                [this] {
                    // The exchange empties the list as it hands it over, so a failure in a later
                    // batch finds it empty and connects again.
                    for (const QString& held : std::exchange(heldNotices_, {}))
                        showNotice(held);
                },
                Qt::SingleShotConnection);
        heldNotices_ << message;
        return;
    }
    showNotice(message);
}

// show() returns at once and the box deletes itself when closed, so nobody keeps a pointer to it
// and several can be open together.
void MonitorSession::showNotice(const QString& message, const QString& objectName) {
    auto* notice = new QMessageBox(QMessageBox::Warning, texts::kAppTitle, message, QMessageBox::Ok, &main_);
    notice->setObjectName(objectName);
    notice->setAttribute(Qt::WA_DeleteOnClose);
    notice->setWindowModality(Qt::NonModal);
    notice->show();
}

// Returning true ends the event here. Right presses, releases and double clicks are swallowed,
// while other buttons pass on to the list as usual.
bool MonitorSession::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::RightButton)
            return true;
        break;
    case QEvent::ContextMenu:
        showListMenu(static_cast<QContextMenuEvent*>(event)->globalPos());
        return true;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void MonitorSession::showListMenu(const QPoint& globalPos) {
    // Built once and reused, since the main window owns it and a new menu for each click would
    // pile up there.
    if (!listMenu_) {
        listMenu_ = new QMenu(&main_);
        listMenu_->setObjectName(QStringLiteral("monitorMenu"));
        QAction* openAction = listMenu_->addAction(shown(monitor::texts::window::kOpenMonitor));
        openAction->setObjectName(QStringLiteral("monitorOpenAction"));
        openAction->setShortcut(QKeySequence(Qt::Key_F2));
        connect(openAction, &QAction::triggered, this, [this] { open(); });
    }
    // popup() returns without waiting for a choice, unlike exec(), so the event filter that called
    // it finishes at once.
    listMenu_->popup(globalPos);
}

} // namespace rv
