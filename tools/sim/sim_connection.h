#pragma once
// One simulated sensor on the wire: a TCP client to the tool's server that feeds what arrives to its
// SimSensor and writes the replies back, with the faults the options ask for.

#include "sim/sim_sensor.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <deque>
#include <random>

namespace rv::sim {

struct LinkSetup {
    QString host = QStringLiteral("127.0.0.1");
    QString bind; // local address to connect from; empty: any
    quint16 port = 8080;
    int number = 1;          // the sensor's number in printed lines, from 1
    int uploadMs = 0;        // 0: no unsolicited data
    int delayMs = 0;         // every reply this late
    bool split = false;      // every frame in two writes
    int splitAt = 0;         // the first write's length (at most the frame's but one); 0: random per frame
    double badCrc = 0;       // probability that a frame goes out with a spoilt CRC
    double exception = 0;    // probability that a request is answered with an exception reply
    double wrongAddress = 0; // probability that a reply comes from another device address
    int dropAfter = 0;       // close after this many frames sent; 0: never
    bool reconnect = false;
    quint32 seed = 1;

    int reconnectMs = 1000;      // pause before dialling again
    int connectTimeoutMs = 5000; // a connect that takes longer fails
    int splitGapMs = 20;         // between the two writes of a split frame, so they arrive apart
    int silenceMs = 1000;        // bytes that wait this long for the rest of a frame are noise
};

class SimConnection : public QObject {
    Q_OBJECT
public:
    SimConnection(const LinkSetup& link, const SensorSetup& sensor, QObject* parent = nullptr);
    ~SimConnection() override;

    // Dials the server.
    void start();
    // Ends for good: closes the connection and dials no more. Emits ended().
    void stop();

    SimSensor& sensor() { return sensor_; }
    bool isConnected() const;
    bool hasEnded() const { return ended_; }
    int framesSent() const { return sent_; }

signals:
    void served(const QString& line);    // one per request answered or frame uploaded, once written
    void event(const QString& line);     // connects, closes, retries
    void failed(const QString& error);   // could not connect and will not dial again
    void ended();                        // no more connections will be made
    void wrote(const QByteArray& bytes); // every write to the socket

private:
    struct Piece {
        QByteArray bytes;
        qint64 due;   // on clock_, in ms
        QString line; // set on the last piece of a frame
        bool last;
    };

    void dial();
    void onConnected();
    void onReadyRead();
    void onDisconnected();
    void onError(QAbstractSocket::SocketError error);
    void connectFailed(const QString& reason);
    // `what` names the request (or "upload"), `note` says what the sensor did.
    void enqueue(Frame frame, int delayMs, const QString& what, QString note);
    // The reply as --exception and --wrong-address make it; `note` says what was done.
    Frame misbehave(const Served& served, QString& note);
    void answer(const std::vector<Served>& served);
    void pump();
    void finish();
    void dropSocket();
    QString name() const;

    LinkSetup link_;
    SimSensor sensor_;
    QPointer<QTcpSocket> socket_;
    bool connected_ = false; // the current socket is connected
    bool stopping_ = false;
    bool ended_ = false;
    int sent_ = 0; // frames written on the current connection
    std::deque<Piece> queue_;
    QElapsedTimer clock_;
    QTimer sendTimer_, uploadTimer_, silenceTimer_, connectTimer_, retryTimer_;
    std::mt19937 faultRng_;
    std::mt19937 splitRng_; // of its own, so that --split leaves the --bad-crc draws as they were
    std::mt19937 replyRng_; // the same for --exception and --wrong-address
};

} // namespace rv::sim
