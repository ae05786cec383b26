#include "support/fixture.h"

#include "app/painting.h"
#include "link/socket_control.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QHostAddress>
#include <QLineEdit>
#include <QListWidget>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

namespace rv::test {

DescriptorReserve::DescriptorReserve(int descriptors)
    : saved(SocketControl::setDescriptorReserve(descriptors)) {}

DescriptorReserve::~DescriptorReserve() {
    SocketControl::setDescriptorReserve(saved);
}

WindowFixture::WindowFixture(const QStringList& localIPs) : window_(std::make_unique<frmMain>()) {
    // As the program does at its start: the painting helper thread exists from now on, so that
    // descriptor counts taken later do not see it appear.
    limitPaintHelpers();
    window_->messageBoxHook = [this](const QString& text, const QString& title) {
        messages.append({text, title});
    };
    window_->endProgram = [this] { ++endProgramCalls; };
    window_->localIPsSource = [localIPs](QStringList& list) {
        list = localIPs;
        return std::int32_t(0);
    };
    for (const QString& entry : localIPs) {
        const QString address = entry.section(QLatin1Char(';'), 0, 0);
        if (address != QLatin1String("127.0.0.1")) {
            serverAddress_ = address;
            break;
        }
    }
    port_ = freePort();
    window_->Text2->setText(QString::number(port_));
}

WindowFixture::~WindowFixture() {
    // Sensors go first, so that the window never sees events from half-destroyed peers.
    qDeleteAll(sensors_);
    sensors_.clear();
    window_.reset();
}

void WindowFixture::start() {
    window_->Form_Load();
}

QString asShown(QString text) {
    return text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
}

void runEventsFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

quint16 WindowFixture::freePort() {
    // Below the system's range of ephemeral ports, so that no client socket of a test running beside
    // this one can take it; free on every address, so that a server listening on all of them binds too.
    static QRandomGenerator pick(static_cast<quint32>(QCoreApplication::applicationPid()) ^
                                 static_cast<quint32>(QDateTime::currentMSecsSinceEpoch()));
    for (int attempt = 0; attempt < 200; ++attempt) {
        const auto port = static_cast<quint16>(pick.bounded(20000, 32000));
        QTcpServer probe;
        if (probe.listen(QHostAddress::AnyIPv4, port))
            return port;
    }
    return 0;
}

QTcpSocket* WindowFixture::connectRaw(int timeoutMs) {
    auto* sensor = new QTcpSocket;
    sensors_.append(sensor);
    // An empty list address means the server listens on every IPv4 address: reach it on loopback.
    const QString host = serverAddress_.isEmpty() ? QStringLiteral("127.0.0.1") : serverAddress_;
    sensor->connectToHost(QHostAddress(host), port_);
    if (!QTest::qWaitFor([&] { return sensor->state() == QAbstractSocket::ConnectedState; }, timeoutMs))
        return nullptr;
    return sensor;
}

QTcpSocket* WindowFixture::connectSensor(int timeoutMs) {
    const int before = window_->List1->count();
    QTcpSocket* sensor = connectRaw(timeoutMs);
    if (!sensor)
        return nullptr;
    if (!QTest::qWaitFor([&] { return window_->List1->count() > before; }, timeoutMs))
        return nullptr;
    return sensor;
}

QTcpSocket* WindowFixture::connectSelectedSensor(int timeoutMs) {
    QTcpSocket* sensor = connectSensor(timeoutMs);
    if (!sensor)
        return nullptr;
    // The newest entry under its peer address (an entry of a closed connection may name it too).
    const auto items = window_->List1->findItems(peerOf(sensor), Qt::MatchExactly);
    if (items.isEmpty())
        return nullptr;
    window_->List1->setCurrentItem(items.last());
    return sensor;
}

QTcpSocket* WindowFixture::startWithSensor(int timeoutMs) {
    start();
    return connectSelectedSensor(timeoutMs);
}

QByteArray WindowFixture::readSensor(QTcpSocket* sensor, int n, int timeoutMs) {
    if (!sensor)
        return {};
    [[maybe_unused]] const bool all =
        QTest::qWaitFor([&] { return sensor->bytesAvailable() >= n; }, timeoutMs);
    return sensor->read(n);
}

QString WindowFixture::peerOf(const QTcpSocket* sensor) {
    return sensor->localAddress().toString() + QLatin1Char(':') + QString::number(sensor->localPort());
}

} // namespace rv::test
