#include "link/socket_control.h"

namespace rv {

struct SocketControl::Impl {};

SocketControl::SocketControl(int index, QObject* parent) : QObject(parent), d(new Impl), index_(index) {}
SocketControl::~SocketControl() = default;
bool SocketControl::Bind(double, const QString&) { return false; }
bool SocketControl::Listen() { return false; }
void SocketControl::Close() {}
bool SocketControl::Accept(qintptr) { return false; }
bool SocketControl::SendData(const QByteArray&) { return false; }
QByteArray SocketControl::GetData() { return {}; }
std::int16_t SocketControl::State() const { return 0; }
QString SocketControl::RemoteHostIP() const { return {}; }
std::int32_t SocketControl::RemotePort() const { return 0; }

} // namespace rv
