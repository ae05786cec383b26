/*
 * Brings Unix signals into the Qt event loop: the handler writes the signal's number as one byte
 * to a socket pair, and a notifier at the other end emits received().
 */
#include "gateway/signal_pipe.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace rv::gateway {

namespace {
int pipeFds[2] = {-1, -1};

void onSignal(int signal) {
    // The interrupted code may be about to read errno, which write() can change.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t n = ::write(pipeFds[0], &byte, 1);
    errno = saved;
}
} // namespace

SignalPipe::SignalPipe(std::initializer_list<int> caught, QObject* parent) : QObject(parent) {
    // Non-blocking, so a full buffer cannot hang the handler and the read loop ends once drained.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pipeFds) != 0)
        return;
    notifier_ = new QSocketNotifier(pipeFds[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        unsigned char byte = 0;
        while (::read(pipeFds[1], &byte, 1) == 1)
            emit received(byte);
    });
    signals_.assign(caught.begin(), caught.end());
    for (const int s : signals_) {
        struct sigaction sa {};
        sa.sa_handler = onSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        ::sigaction(s, &sa, nullptr);
    }
}

SignalPipe::~SignalPipe() {
    // Default actions return before the descriptors close, so later signals do not write to a
    // closed one.
    for (const int s : signals_)
        std::signal(s, SIG_DFL);
    for (int& fd : pipeFds)
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
}

} // namespace rv::gateway
