#pragma once
// The socket control: one listening socket or one connection slot, with the members and events the
// window's handlers use. Events are delivered on the GUI thread.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <cstdint>
#include <memory>

class QTcpSocket;

namespace rv {

class SocketControl : public QObject {
    Q_OBJECT
public:
    // State values; only 0 (closed) is relied upon by the handlers.
    enum : std::int16_t { sckClosed = 0, sckListening = 2, sckConnected = 7, sckClosing = 8, sckError = 9 };

    explicit SocketControl(int index = 0, QObject* parent = nullptr);
    ~SocketControl() override;

    int Index() const { return index_; }

    // Listener. Each returns false on failure, with the reason in LastError().
    bool Bind(double port, const QString& address);
    bool Listen();

    // Any control.
    void Close();
    // Adopts the pending connection `requestID` (from ConnectionRequest) into this slot.
    bool Accept(qintptr requestID);
    // The bytes go out unchanged and in order; false when they cannot be sent.
    bool SendData(const QByteArray& data);
    // All waiting data.
    QByteArray GetData();
    std::int16_t State() const;
    QString RemoteHostIP() const;
    std::int32_t RemotePort() const;
    QString LastError() const { return lastError_; }

signals:
    void ConnectionRequest(qintptr requestID);
    void DataArrival(int Index, qint64 bytesTotal);
    void Closed(int Index);
    void Error(int Index, const QString& Description);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
    int index_;
    QString lastError_;
};

} // namespace rv
