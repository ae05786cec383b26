/*
 * Turns the system's chain of network interfaces into address and netmask texts. GetLocalIPs
 * fetches the chain, has interfaceList read it and then frees it; the texts are copies, so the
 * list outlives the chain.
 */
#include "link/local_ips.h"

#include <arpa/inet.h>
#include <cerrno>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace rv {

namespace {
bool started = false;

const QString kNoText = QStringLiteral("255.255.255.255");

QString addressText(const sockaddr* sa) {
    if (!sa || sa->sa_family != AF_INET)
        return kNoText;
    return IPToText(reinterpret_cast<const sockaddr_in*>(sa)->sin_addr.s_addr);
}
} // namespace

void StartSockets() {
    if (started)
        return;
    started = true;
}

bool SocketsStarted() {
    return started;
}

QString IPToText(std::uint32_t address) {
    in_addr in{};
    in.s_addr = address;
    char buf[INET_ADDRSTRLEN] = {};
    if (!inet_ntop(AF_INET, &in, buf, sizeof buf))
        return kNoText;
    return QString::fromLatin1(buf).left(32);
}

QStringList interfaceList(const ifaddrs* head) {
    QStringList list;
    // The cap counts listed entries, not visited ones, so skipped IPv6 entries use up none of it.
    for (const ifaddrs* ifa = head; ifa && list.size() < kMaxInterfaces; ifa = ifa->ifa_next) {
        if (!ifa->ifa_addr || ifa->ifa_addr->sa_family != AF_INET)
            continue;
        list << addressText(ifa->ifa_addr) + QLatin1Char(';') + addressText(ifa->ifa_netmask);
    }
    return list;
}

std::int32_t GetLocalIPs(QStringList& list) {
    StartSockets();
    ifaddrs* head = nullptr;
    if (getifaddrs(&head) != 0)
        return errno != 0 ? errno : -1;
    list = interfaceList(head);
    freeifaddrs(head);
    return 0;
}

} // namespace rv
