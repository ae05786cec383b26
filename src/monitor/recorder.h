#pragma once
// The recorder of `--record FILE.csv`: every decoded reading appended as it arrives, one line each,
// written straight to the system (no buffer of our own), so an unattended run loses at most the line
// being written. It never stops the tool: a path that cannot be written gives one message and nothing
// is recorded; a write that fails later (a full disk) gives one message with the system's reason, the
// file is cut back to its last whole line, and the recording stops.

#include "monitor/line_file.h"
#include "monitor/readings.h"

#include <QString>

namespace rv::monitor {

class Recorder {
public:
    Recorder();
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Opens `path` for appending; a file that is empty gets the byte order mark and the header with
    // the first reading. Returns empty, or the message to show when the path cannot be written.
    QString open(const QString& path);
    // Appends one reading. Returns the message to show the first time a write fails (the recording
    // stops then); empty otherwise, also when not recording.
    QString append(const Reading& r);
    void close();

    bool recording() const { return file_.isOpen(); }
    QString path() const { return path_; }
    std::uint64_t written() const { return written_; }
    // The message of the failure that kept the last recording from starting or stopped it; empty
    // while none did.
    QString failure() const { return failure_; }

private:
    QString fail(const QString& reason);

    LineFile file_;
    QString path_;
    QString failure_;
    std::uint64_t written_ = 0;
};

} // namespace rv::monitor
