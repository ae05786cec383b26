#pragma once
// The record of --record: one CSV row per reading (time, identity, name, peer, address, temperature,
// humidity) in the monitor's conventions. Rows are gathered and written at most a second late (flush());
// past maxBytes the file is rotated into FILE.1 .. FILE.keep (the oldest dropped). reopen() closes and
// opens the path again, for an external logrotate. A write that fails is told once and the rows are
// dropped until the next reopen.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>

class QFile;

namespace rv::gateway {

QStringList recordHeader();

class RecordFile {
public:
    RecordFile();
    ~RecordFile();

    // `maxBytes` 0: never rotate. Returns the error, empty on success.
    QString open(const QString& path, qint64 maxBytes, int keep);
    // Appends one row (the fields as they are; the caller guards texts a peer chose). Returns the
    // error the first time a write fails.
    QString append(const QStringList& fields);
    // Writes what was gathered. Returns the error the first time a write fails.
    QString flush();
    QString reopen();
    void close();

    bool isOpen() const { return file_ != nullptr; }
    QString path() const { return path_; }
    std::uint64_t rows() const { return rows_; }
    int rotations() const { return rotations_; }

private:
    QString openFile();
    QString rotate();
    QString failed(const QString& reason);

    std::unique_ptr<QFile> file_;
    QString path_;
    qint64 maxBytes_ = 0;
    int keep_ = 10;
    qint64 size_ = 0; // of the file, with what is gathered
    QByteArray pending_;
    bool broken_ = false;
    std::uint64_t rows_ = 0;
    int rotations_ = 0;
};

} // namespace rv::gateway
