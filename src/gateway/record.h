#pragma once
// The record of --record: one CSV row per reading (time, identity, name, peer, address, temperature,
// humidity) in the monitor's conventions, through the tool recorder's writer (monitor/line_file.h).
// Rows are gathered and written at most a second late (flush()); past maxBytes the file is rotated into
// FILE.1 .. FILE.keep (the oldest dropped). reopen() closes and opens the path again, for an external
// logrotate. Under faults it goes on by itself:
// - a write that fails (a full disk) leaves the file at its last whole row; the rows that did not go
//   out are lost and counted until a write succeeds again, at a later flush;
// - a path that no longer names the open file (removed, moved away, replaced) is noticed at the next
//   flush, and a new file is opened there;
// - a rotation that fails leaves the rows going into the file past the limit, tried again a limit on.
// What it has to say comes back as lines for the log rule, each with its cause.

#include "monitor/line_file.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

namespace rv::gateway {

QStringList recordHeader();

class RecordFile {
public:
    struct Line {
        QString cause; // the log rule's key
        QString text;
    };
    using Lines = QList<Line>;

    RecordFile();
    ~RecordFile();

    // `maxBytes` 0: never rotate. Returns the error, empty on success.
    QString open(const QString& path, qint64 maxBytes, int keep);
    // Appends one row (the fields as they are; the caller guards texts a peer chose).
    Lines append(const QStringList& fields);
    // Writes what was gathered, to a new file if the path no longer names the open one.
    Lines flush();
    // Writes what was gathered to the file open (what that has to say into `said`), then opens the
    // path anew. Returns the error.
    QString reopen(Lines* said = nullptr);
    Lines close();

    // Recording: opened, and not closed since (the file may be failing meanwhile).
    bool isOpen() const { return !path_.isEmpty(); }
    QString path() const { return path_; }
    // Rows in the record's files: those written.
    std::uint64_t rows() const { return rows_; }
    int rotations() const { return rotations_; }

private:
    QString openFile();
    static QByteArray head();
    qint64 fileSize() const;
    void write(Lines& said);
    void rotate(Lines& said);
    void failed(const QString& reason, std::size_t lost, Lines& said);

    monitor::LineFile file_;
    QString path_;
    qint64 maxBytes_ = 0;
    qint64 rotateAt_ = 0;
    int keep_ = 10;
    qint64 size_ = 0; // of the file, with what is gathered
    QByteArray pending_;
    std::vector<qsizetype> ends_; // where each gathered row ends
    bool failing_ = false;
    std::uint64_t lost_ = 0; // rows lost since the writes began failing
    std::uint64_t rows_ = 0;
    int rotations_ = 0;
};

} // namespace rv::gateway
