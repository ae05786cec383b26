#pragma once
// A file appended to in whole lines, written straight to the system (no buffer of our own): the one
// writer of the tool's recorder and the gateway's record. A write that fails leaves the file at the
// end of its last whole line (a file is cut back; a device or a pipe cannot be) and gives the system's
// error; the next write starts on a line of its own whatever the file ended in; a file that is empty
// gets the head (the byte order mark and the header) before its first line.

#include <QByteArray>
#include <QString>
#include <memory>
#include <vector>

class QFile;

namespace rv::monitor {

// The system's text for an errno value.
QString systemReason(int error);

class LineFile {
public:
    LineFile();
    ~LineFile();
    LineFile(const LineFile&) = delete;
    LineFile& operator=(const LineFile&) = delete;

    // Opens `path` for appending (a device or a pipe: for writing, as it is). Returns empty, or the
    // reason it cannot be written.
    QString open(const QString& path, const QByteArray& head);
    void close();
    bool isOpen() const { return file_ != nullptr; }

    struct Written {
        std::size_t lines = 0; // of those given, how many are in the file
        int error = 0;         // errno of the write that failed; 0 when all went out
    };
    // Appends `bytes`: lines back to back, line i ending at ends[i] (ascending, the last at the end).
    Written append(const QByteArray& bytes, const std::vector<qsizetype>& ends);
    Written append(const QByteArray& line) { return append(line, {line.size()}); }

    // Whether `path` still names the open file: false once it was removed, or another file took its
    // place. A device or a pipe always is.
    bool namedBy(const QString& path) const;
    // The size of the file as it was left by the last write.
    qint64 size() const { return size_; }

private:
    std::unique_ptr<QFile> file_;
    QByteArray head_;
    qint64 size_ = 0;
    bool regular_ = false;    // a file, which can be cut back
    bool headDue_ = false;    // the file is empty
    bool lineEndDue_ = false; // the file ends inside a line
};

} // namespace rv::monitor
