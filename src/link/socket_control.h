#pragma once
// The socket control: one listening socket or one connection slot, with the members and events the
// window's handlers use. Events are delivered on the GUI thread, from the event loop.
//
// States: 0 closed; 1 bound; 2 listening; 7 connected; 8 the peer has closed (until Close());
// 9 error (until Close()). Only "0 is closed" is relied upon by the handlers.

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
    enum : std::int16_t {
        sckClosed = 0,
        sckOpen = 1,
        sckListening = 2,
        sckConnected = 7,
        sckClosing = 8,
        sckError = 9
    };

    explicit SocketControl(int index = 0, QObject* parent = nullptr);
    ~SocketControl() override;

    int Index() const { return index_; }

    // Listener. Bind takes a port that is a whole number 1..65535 and an IPv4 address as text (empty:
    // every IPv4 address of the machine). Each returns false on failure, with the reason in LastError().
    virtual bool Bind(double port, const QString& address);
    virtual bool Listen();

    // Any control: closes the socket; State() reads 0 afterwards. RemoteHostIP/RemotePort keep the
    // last peer.
    virtual void Close();
    // Adopts the pending connection `requestID` (from ConnectionRequest) into this closed slot.
    // A request that no slot adopts during its ConnectionRequest is closed.
    virtual bool Accept(qintptr requestID);
    // The bytes go out unchanged, in order and at once; false when they cannot be sent.
    virtual bool SendData(const QByteArray& data);
    // All waiting data.
    virtual QByteArray GetData();
    virtual std::int16_t State() const;
    virtual QString RemoteHostIP() const;
    virtual std::int32_t RemotePort() const;
    QString LastError() const { return lastError_; }

    // The local port the listener is bound to (0 when none).
    quint16 LocalPort() const;
    // Listener: takes no connections for up to `ms`, or until ResumeAccepting(); they wait in the
    // system's backlog meanwhile, where they cost no descriptor. From a Refused handler, the connections
    // after the refused one wait too, so that room made for them goes to the next in line. Not while
    // the backlog is half full or more: then the listener goes on taking (and refusing) them.
    void HoldAccepting(int ms);
    void ResumeAccepting();
    // Hands the pending connection `requestID` over as a bare descriptor, which the caller then owns
    // and closes; false when there is no such request.
    static bool TakeRequest(qintptr requestID);
    // The peer address ("ip:port") of a pending request, empty when it cannot be read.
    static QString RequestPeerAddress(qintptr requestID);
    // The connection's socket (null when none); for diagnostics and fault injection in tests.
    QTcpSocket* socket() const;
    // Moves whenever any control is created, destroyed or closed. While it stands still, a control whose
    // own state (SocketControl::State) read non-zero still does; a subclass may answer State() as it likes.
    static std::uint64_t ChangeCount();
    // The slots whose peer address may have changed, in order: one entry each time a control is
    // created, destroyed or accepts a connection, numbered from 1. AddressChanges() is the number of
    // the last; AddressChangeAt(n) is entry n's slot index, or -1 when it is no longer kept (the last
    // kAddressLogSize are). A slot table follows them instead of reading every slot again.
    static std::uint64_t AddressChanges();
    static int AddressChangeAt(std::uint64_t n);
    static constexpr std::size_t kAddressLogSize = 4096;

protected:
    // For a control that answers RemoteHostIP/RemotePort itself: its answers have changed.
    void AddressChanged();

public:
    // How long one pass of the event loop may spend raising connection requests (20 ms); the rest wait
    // for the next passes in arrival order. Tests set 0, so that every request after a pass's first
    // waits. Returns the budget it replaces.
    static qint64 setRequestBudgetMs(qint64 ms);
    // Descriptors kept below the soft limit for the tool itself (threads, the display, files): a
    // connection that would take one of them is refused. Tests lower it. Returns the reserve it replaces.
    static constexpr int kDescriptorReserve = 64;
    // Connections the listener takes from the system before they are handed over; the rest wait in the
    // system's backlog, where a peer that gives up costs no descriptor of ours, until that backlog is an
    // eighth full: then the listener takes all, since a full backlog loses connections. A queue longer
    // than this is swept of peers that have gone whenever it has grown by this much since.
    static constexpr int kWaitingBound = 64;
    static int setDescriptorReserve(int descriptors);
    // The system's backlog asked for at Listen (the system caps it).
    static constexpr int kListenBacklog = 4096;
    // Tests lower it. Returns the backlog it replaces.
    static int setListenBacklog(int connections);

signals:
    void ConnectionRequest(qintptr requestID);
    // Listener: a connection was taken and closed at once (with a reset), since only the reserve of
    // descriptors was left; `peer` is its "ip:port", empty when it could not be read.
    void Refused(const QString& peer);
    // Listener: taking connections failed for want of descriptors or memory; it pauses for a moment
    // (or until a slot frees a descriptor) and tries again.
    void AcceptError(const QString& description);
    void DataArrival(int Index, qint64 bytesTotal);
    void Closed(int Index);
    void Error(int Index, const QString& Description);

protected:
    void setLastError(const QString& text) { lastError_ = text; }

private:
    struct Impl;
    friend struct Impl;
    std::unique_ptr<Impl> d;
    int index_;
    QString lastError_;
};

} // namespace rv
