#pragma once
// The machine's IPv4 addresses, offered in the local address box for the server to listen on.

#include <QString>
#include <QStringList>
#include <cstdint>

struct ifaddrs;

namespace rv {

// At most this many interfaces are listed.
inline constexpr int kMaxInterfaces = 8;

// Nothing needs starting on this platform; kept as the once-only guard the address query calls first.
void StartSockets();
bool SocketsStarted();

// Replaces `list` with one "address;netmask" text per IPv4 interface address, in the system's order,
// at most eight. Returns 0, or the system's error code (the list is then left as it was).
std::int32_t GetLocalIPs(QStringList& list);

// The texts GetLocalIPs makes from an interface chain as getifaddrs returns it.
QStringList interfaceList(const ifaddrs* head);

// Dotted text of an IPv4 address in network byte order; "255.255.255.255" when it cannot be made.
QString IPToText(std::uint32_t address);

} // namespace rv
