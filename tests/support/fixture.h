#pragma once
// The window fixture for window and link tests: a real frmMain whose message boxes and program end
// are recorded, whose local address list is injected, and whose port box holds a free loopback port.
//
//   rv::test::WindowFixture f;              // local list {"127.0.0.2;255.0.0.0"}: listens on 127.0.0.2
//   f.start();                              // Form_Load: fills Combo1, ClientCount 1, starts the server
//   QTcpSocket* s = f.connectSensor();      // a fake sensor, accepted and listed (null on timeout)
//   f.w().comDoOnce->click();
//   QCOMPARE(f.readSensor(s, 8), rv::test::kQuery);
//   QCOMPARE(f.messages.size(), 0);
//
// Every wait is bounded (default 5 s) and event-driven; nothing sleeps a fixed time. The fixture owns
// the sensors and closes them before the window.

#include "app/frmMain.h"
#include "commands/texts.h"
#include "support/constants.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

class QTcpSocket;

namespace rv::test {

// A text as the receive box keeps it: every CRLF is one line break.
QString asShown(QString text);

// Runs the event loop for a measured span (a measurement window, not a wait for something).
void runEventsFor(int ms);

// One message box the window showed (title already resolved: empty becomes the application title).
struct Recorded {
    QString text;
    QString title;
    bool operator==(const Recorded&) const = default;
};

// Sets the socket control's descriptor reserve for as long as it lives.
struct DescriptorReserve {
    explicit DescriptorReserve(int descriptors);
    ~DescriptorReserve();
    DescriptorReserve(const DescriptorReserve&) = delete;
    DescriptorReserve& operator=(const DescriptorReserve&) = delete;
    int saved;
};

class WindowFixture {
public:
    explicit WindowFixture(const QStringList& localIPs = {QStringLiteral("127.0.0.2;255.0.0.0")});
    ~WindowFixture();
    WindowFixture(const WindowFixture&) = delete;
    WindowFixture& operator=(const WindowFixture&) = delete;

    frmMain& w() { return *window_; }
    // Runs the start-up (Form_Load).
    void start();
    // The port put into the port box (free when the fixture was made).
    quint16 port() const { return port_; }
    // The address the server listens on: the first local address that is not 127.0.0.1.
    QString serverAddress() const { return serverAddress_; }

    // Connects a fake sensor from loopback and waits until the window has listed one entry more.
    // Returns the socket (owned by the fixture), or null when that did not happen in time.
    QTcpSocket* connectSensor(int timeoutMs = 5000);
    // Connects a fake sensor as connectSensor does and selects its entry in the connection list.
    QTcpSocket* connectSelectedSensor(int timeoutMs = 5000);
    // The start-up, then one sensor connected and selected: the window ready for a command.
    QTcpSocket* startWithSensor(int timeoutMs = 5000);
    // Connects a fake sensor and waits only for the TCP connection itself (for refused requests).
    QTcpSocket* connectRaw(int timeoutMs = 5000);
    // Waits until the sensor has received `n` bytes, then reads them; on timeout returns what came.
    QByteArray readSensor(QTcpSocket* sensor, int n, int timeoutMs = 5000);
    // The peer address under which the window lists a sensor ("ip:port").
    static QString peerOf(const QTcpSocket* sensor);

    // Message boxes shown, in order, and how often the program would have ended.
    QList<Recorded> messages;
    int endProgramCalls = 0;

    // A free TCP port on 127.0.0.2 (best effort: free when asked).
    static quint16 freePort();

private:
    std::unique_ptr<frmMain> window_;
    QList<QTcpSocket*> sensors_;
    quint16 port_ = 0;
    QString serverAddress_;
};

} // namespace rv::test
