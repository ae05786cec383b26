#pragma once
// POSIX signals into the event loop: the handler writes the signal's number into a socket pair, and a
// QSocketNotifier on the other end raises received() from the loop, where anything may be done.

#include <QObject>
#include <initializer_list>
#include <vector>

class QSocketNotifier;

namespace rv::gateway {

class SignalPipe : public QObject {
    Q_OBJECT
public:
    // Catches the signals `caught` from now on (one SignalPipe per process).
    explicit SignalPipe(std::initializer_list<int> caught, QObject* parent = nullptr);
    ~SignalPipe() override;

signals:
    void received(int signal);

private:
    QSocketNotifier* notifier_ = nullptr;
    std::vector<int> signals_;
};

} // namespace rv::gateway
