/*
 * Both ends of the gateway's control channel, a Unix socket that carries one request line and one
 * reply line per connection. On the server side listen() claims the path, incoming() admits
 * clients and collects their line, and answer() sends back what the handler returned and closes.
 * On the client side runControlCommand() turns arguments into a request and sendControl() delivers
 * it with blocking calls, needing no event loop. The first word of a reply is its status, which
 * sendControl() maps to the number it returns.
 */
#include "gateway/control.h"

#include "gateway/log_rule.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <memory>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace rv::gateway {

namespace {

// Root, or the gateway's own user.
bool permitted(qintptr fd) {
    // The kernel supplies these credentials, not the client; if they cannot be read, the peer is
    // refused.
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(int(fd), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return false;
    return cred.uid == 0 || cred.uid == ::geteuid();
}

QString systemText(int err) {
    return QString::fromLocal8Bit(std::strerror(err));
}

} // namespace

ControlServer::ControlServer(std::function<QString(const QString&)> handle, QObject* parent)
    : QObject(parent), handle_(std::move(handle)) {}

ControlServer::~ControlServer() {
    // Only a server that got to listen removes the file. After listen() has found another gateway
    // at the path, the file belongs to that one and must stay.
    if (server_ && server_->isListening()) {
        server_->close();
        QFile::remove(path_);
    }
}

QString ControlServer::listen(const QString& path) {
    path_ = path;
    // A socket file outlives a gateway that died, and its name would make the new bind fail. The
    // probe tells such a leftover from a live gateway, whose file must not be removed.
    if (QFileInfo::exists(path)) {
        QLocalSocket probe;
        probe.connectToServer(path);
        if (probe.waitForConnected(500))
            return QStringLiteral("%1: another gateway listens there").arg(path);
        QLocalServer::removeServer(path);
    }
    server_ = new QLocalServer(this);
    server_->setMaxPendingConnections(kControlClients);
    // No one but the owner between the socket's making and its mode.
    const mode_t was = ::umask(0077);
    // The umask belongs to the whole process, so it is put back at once, also when listening
    // fails.
    const bool ok = server_->listen(path);
    ::umask(was);
    if (!ok)
        return QStringLiteral("%1: %2").arg(path, server_->errorString());
    ::chmod(QFile::encodeName(path).constData(), 0600);
    connect(server_, &QLocalServer::newConnection, this, &ControlServer::incoming);
    return {};
}

// disconnectFromServer() lets pending bytes go out before it closes. The newline marks the reply
// as complete for sendControl().
void ControlServer::answer(QLocalSocket* s, const QString& reply) {
    s->write(reply.toUtf8() + '\n');
    s->disconnectFromServer();
}

void ControlServer::incoming() {
    while (QLocalSocket* s = server_->nextPendingConnection()) {
        // Connected ahead of the refusals below, so that refused sockets are freed too.
        connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
        if (*clients_ >= kControlClients) {
            answer(
                s,
                QStringLiteral("busy the gateway is answering %1 other requests; try again").arg(*clients_));
            continue;
        }
        if (!permitted(s->socketDescriptor())) {
            answer(s,
                   QStringLiteral("denied only root and the gateway's own user may use the control channel"));
            continue;
        }
        ++*clients_;
        // The count drops when the socket object goes, however the connection ended. The lambda
        // holds its own copy of the pointer instead of this: the sockets are children of server_,
        // so at shutdown they are destroyed after the ControlServer's members are gone.
        connect(s, &QObject::destroyed, [clients = clients_] { --*clients; });
        // Qt reads no more than this ahead: a client that sends without end costs nothing.
        s->setReadBufferSize(kControlLineMax + 1);
        // One limit for the whole request, not restarted by each piece that arrives; on expiry the
        // client is dropped without a reply. A stopped timer also marks the request as answered.
        auto* timer = new QTimer(s);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, s, [s] { s->abort(); });
        timer->start(kControlWaitMs);
        auto buffer = std::make_shared<QByteArray>();
        connect(s, &QLocalSocket::readyRead, s, [this, s, buffer, timer] {
            if (!timer->isActive())
                return; // answered already
            *buffer += s->read(kControlLineMax + 1 - buffer->size());
            // A request may come in pieces, so the buffer is kept between signals. It holds one
            // byte more than the longest line, the room for its newline: kControlLineMax bytes
            // without one still wait, one more is refused.
            const qsizetype end = buffer->indexOf('\n');
            if (end < 0 && buffer->size() <= kControlLineMax)
                return;
            timer->stop();
            if (end < 0) {
                answer(s,
                       QStringLiteral("bad a request is one line of at most %1 bytes").arg(kControlLineMax));
                return;
            }
            QByteArray line = buffer->left(end);
            if (line.endsWith('\r'))
                line.chop(1);
            answer(s, handle_(QString::fromUtf8(line).trimmed()));
        });
        // Bytes that came before readyRead was connected may raise no further signal, so the slot
        // is run by hand.
        if (s->bytesAvailable() > 0)
            emit s->readyRead();
    }
}

// Returns 0 for ok, 2 for a bad request or path, 3 when no gateway listens, 4 when access is
// denied, 5 for unknown and 1 for everything else.
ControlReply sendControl(const QString& path, const QString& request, int waitMs) {
    const QByteArray where = QFile::encodeName(path);
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    // The path needs a terminating zero within sun_path, so one that fills it exactly is refused
    // as well.
    if (where.isEmpty() || std::size_t(where.size()) >= sizeof sa.sun_path)
        return {2, QStringLiteral("%1: not a usable socket path").arg(escaped(path))};
    std::memcpy(sa.sun_path, where.constData(), std::size_t(where.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return {1, QStringLiteral("cannot make a socket: %1").arg(systemText(errno))};
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
        // Saved first, because the calls that build the message may change errno.
        const int err = errno;
        // Either there is no socket file, or one is left with nobody listening.
        if (err == ENOENT || err == ECONNREFUSED)
            return {3, QStringLiteral("no gateway is running with its control socket at %1 (%2)")
                           .arg(escaped(path), systemText(err))};
        if (err == EACCES || err == EPERM)
            return {4, QStringLiteral("%1: %2: only root and the gateway's own user may use it")
                           .arg(escaped(path), systemText(err))};
        return {1, QStringLiteral("%1: %2").arg(escaped(path), systemText(err))};
    }
    // MSG_NOSIGNAL makes a closed peer an error here instead of a SIGPIPE that would end the
    // process.
    const QByteArray line = request.toUtf8() + '\n';
    // A gateway that refuses the peer answers at once and closes: its answer is still to be read.
    const int sendError =
        ::send(fd, line.constData(), std::size_t(line.size()), MSG_NOSIGNAL) == line.size() ? 0 : errno;
    QByteArray reply;
    // A fixed deadline, so a reply that trickles in cannot extend the wait.
    const qint64 until = QDateTime::currentMSecsSinceEpoch() + waitMs;
    while (!reply.contains('\n') && reply.size() <= 4096) {
        const qint64 left = until - QDateTime::currentMSecsSinceEpoch();
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, int(left)) <= 0)
            return {1, QStringLiteral("no answer from the gateway at %1 within %2 s")
                           .arg(escaped(path))
                           .arg(waitMs / 1000)};
        char buffer[512];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        reply.append(buffer, n);
    }
    // Without a newline indexOf() gives -1 and left() an empty array, so a reply cut short counts
    // as no answer.
    const QString text = QString::fromUtf8(reply.left(reply.indexOf('\n'))).trimmed();
    const QString status = text.section(QLatin1Char(' '), 0, 0);
    const QString said = escaped(text.section(QLatin1Char(' '), 1));
    if (status == QLatin1String("ok"))
        return {0, said};
    if (status == QLatin1String("bad"))
        return {2, said};
    if (status == QLatin1String("denied"))
        return {4, said};
    if (status == QLatin1String("unknown"))
        return {5, said};
    // A failed send matters only when no answer came either.
    if (text.isEmpty() && sendError != 0)
        return {1,
                QStringLiteral("%1: cannot send the request: %2").arg(escaped(path), systemText(sendError))};
    if (text.isEmpty())
        return {
            1,
            QStringLiteral("the gateway at %1 closed the connection without an answer").arg(escaped(path))};
    // Any other status ends here: a "busy" reply gives 1 and the words after it, a reply of a
    // single word is shown whole.
    return {1, said.isEmpty() ? escaped(text) : said};
}

ControlReply runControlCommand(const QStringList& arguments) {
    QString path = defaultControlPath();
    QStringList words;
    // --control may stand anywhere among the words, and the last one given wins.
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (a == QLatin1String("--control")) {
            if (i + 1 >= arguments.size())
                return {2, QStringLiteral("--control: expected a path")};
            path = arguments[++i];
        } else if (a.startsWith(QLatin1String("--control="))) {
            path = a.mid(10);
        } else {
            words << a;
        }
    }
    if (words.size() == 2 && words[0] == QLatin1String("forget"))
        return sendControl(path, QStringLiteral("forget %1").arg(words[1]));
    if (words.size() != 2 || words[0] != QLatin1String("unshare"))
        return {2, QStringLiteral("expected: unshare CODE or forget IDENTITY [--control PATH]")};
    bool ok = false;
    const qlonglong code = words[1].toLongLong(&ok);
    // The digit test refuses "+5" and leading blanks, which toLongLong() would take. An empty word
    // already fails through ok, so at(0) is not reached.
    if (!ok || code < 0 || code > 0xFFFFFF || !words[1].at(0).isDigit())
        return {2, QStringLiteral("unshare: expected a device code from 0 to 16777215, got \"%1\"")
                       .arg(escaped(words[1]))};
    // The parsed number is sent, not the typed text: "007" goes out as 7.
    return sendControl(path, QStringLiteral("unshare %1").arg(code));
}

} // namespace rv::gateway
