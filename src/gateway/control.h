#pragma once
// The control channel: commands to a running gateway (`rv4836-gateway unshare CODE`) over a Unix socket
// in the service's runtime folder. Only root and the gateway's own user may use it: the socket is mode
// 0600 and each peer's credentials (SO_PEERCRED) are checked. One request a connection: a line of at
// most kControlLineMax bytes within kControlWaitMs, answered by one line "<status> <text>" (status ok,
// bad, unknown, denied or busy), then the connection is closed; at most kControlClients at once. So no
// client can hold the gateway's thread or grow its memory.

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QLocalServer;
class QLocalSocket;

namespace rv::gateway {

inline constexpr int kControlLineMax = 256;
inline constexpr int kControlWaitMs = 2000;
inline constexpr int kControlClients = 4;

// Where the service's socket is: its RuntimeDirectory (the default of --control).
inline QString defaultControlPath() {
    return QStringLiteral("/run/rv4836/control");
}

class ControlServer : public QObject {
    Q_OBJECT
public:
    // `handle` answers a request line (its end taken off) with the reply line.
    explicit ControlServer(std::function<QString(const QString&)> handle, QObject* parent = nullptr);
    ~ControlServer() override;
    // Listens at `path`; a socket left there by a gateway that is gone is replaced, a live one is not.
    // Returns the error, empty on success.
    QString listen(const QString& path);

private:
    void incoming();
    void answer(QLocalSocket* s, const QString& reply);

    std::function<QString(const QString&)> handle_;
    QLocalServer* server_ = nullptr;
    QString path_;
    std::shared_ptr<int> clients_ = std::make_shared<int>(0); // answered now; outlives this for their ends
};

// The client's side: sends `request` to the gateway listening at `path` and waits up to `waitMs` for its
// reply. The text to show, and the exit status: 0 done, 1 no answer or another failure, 2 a bad request,
// 3 no gateway running there, 4 not permitted, 5 an unknown code.
struct ControlReply {
    int exitCode = 1;
    QString text;
};
ControlReply sendControl(const QString& path, const QString& request, int waitMs = 5000);

// `rv4836-gateway unshare CODE [--control PATH]`: `arguments` after the program's name.
ControlReply runControlCommand(const QStringList& arguments);

} // namespace rv::gateway
