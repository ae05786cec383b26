#pragma once
// A hostile sensor: it answers the address read, the device-code read and the data query as a sensor
// does, and from its code read on writes valid uploads (the data query's reply, sent on its own) as fast
// as the connection takes them. Raw sockets in a thread of its own, on loopback; it stops at stop(),
// at its deadline or when the gateway closes the connection, whichever comes first.

#include "protocol/crc.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace rv::gateway::test {

class UploadFlood {
public:
    // Dials 127.0.0.1:`port` as the sensor at `address` with the device code `code`, for at most `runMs`.
    UploadFlood(std::uint16_t port, std::uint8_t address, std::uint32_t code, int runMs)
        : address_(address), code_(code), runMs_(runMs), thread_([this, port] { run(port); }) {}
    ~UploadFlood() { stop(); }
    UploadFlood(const UploadFlood&) = delete;
    UploadFlood& operator=(const UploadFlood&) = delete;

    void stop() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    bool flooding() const { return uploads_ > 0; }
    std::uint64_t uploads() const { return uploads_; } // upload frames the system took, about

    // The data query's reply with temperature `t` and humidity `h` in hundredths.
    static std::string dataReply(std::uint8_t address, int t, int h) {
        return sealed({char(address), 0x03, 0x06, char(t >> 8), char(t), char(h >> 8), char(h), 0x01, 0x40});
    }

private:
    static std::string sealed(std::string body) {
        const std::uint16_t crc =
            protocol::crc16({reinterpret_cast<const std::uint8_t*>(body.data()), body.size()});
        body += char(crc & 0xff);
        body += char(crc >> 8);
        return body;
    }

    // Answers each eight-byte request: the address read, the code read and the data query.
    void answer(std::string& in, std::string& out) {
        while (in.size() >= 8) {
            const std::string q = in.substr(0, 8);
            in.erase(0, 8);
            const auto b = [&q](int i) { return std::uint8_t(q[std::size_t(i)]); };
            if (b(0) == 0xFA && b(1) == 0x25) {
                out += sealed({char(0xFA), 0x25, 0x01, char(address_)});
            } else if (b(0) == address_ && b(1) == 0x03 && b(3) == 0x06 && b(5) == 0x02) {
                out += sealed(
                    {char(address_), 0x03, 0x04, 0x00, char(code_ >> 16), char(code_ >> 8), char(code_)});
                floodOn_ = true;
            } else if (b(0) == address_ && b(1) == 0x03 && b(3) == 0x00 && b(5) == 0x03) {
                out += dataReply(address_, 2345, 5678);
            }
        }
    }

    void run(std::uint16_t port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
            if (fd >= 0)
                ::close(fd);
            return;
        }
        // 4 KiB of uploads at a time, whole frames, so that a reply appended after them lands whole.
        std::string chunk;
        while (chunk.size() < 4096)
            chunk += dataReply(address_, 1234, 4321);
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(runMs_);
        std::string in, out;
        std::uint64_t flooded = 0; // bytes written since the flood began: uploads but for a reply or two
        char buffer[4096];
        while (!stop_ && std::chrono::steady_clock::now() < end) {
            if (floodOn_ && out.size() < chunk.size())
                out += chunk;
            pollfd p{fd, short(POLLIN | (out.empty() ? 0 : POLLOUT)), 0};
            if (::poll(&p, 1, 50) < 0 && errno != EINTR)
                break;
            if (p.revents & (POLLERR | POLLHUP))
                break;
            if (p.revents & POLLIN) {
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
                if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
                    break;
                if (n > 0) {
                    in.append(buffer, std::size_t(n));
                    answer(in, out);
                }
            }
            if ((p.revents & POLLOUT) && !out.empty()) {
                const ssize_t n = ::send(fd, out.data(), out.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
                if (n < 0 && errno != EAGAIN && errno != EINTR)
                    break;
                if (n > 0) {
                    out.erase(0, std::size_t(n));
                    if (floodOn_)
                        uploads_ = (flooded += std::uint64_t(n)) / 11;
                }
            }
        }
        ::close(fd);
    }

    const std::uint8_t address_;
    const std::uint32_t code_;
    const int runMs_;
    std::atomic<bool> stop_ = false;
    std::atomic<bool> floodOn_ = false;
    std::atomic<std::uint64_t> uploads_ = 0;
    std::thread thread_;
};

} // namespace rv::gateway::test
