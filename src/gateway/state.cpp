/*
 * Reads and rewrites the list of shared device codes as a text file, with both directions taking
 * the path from sharedCodesPath. Loading has no failure result: problems become warnings beside
 * whatever codes could be read. Saving replaces the whole content, so the caller passes the full
 * list, and skipped lines of the old file are gone afterwards.
 */
#include "gateway/state.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <set>

namespace rv::gateway {

QString sharedCodesPath(const QString& stateDir) {
    return QDir(stateDir).filePath(QStringLiteral("shared-codes"));
}

SharedCodes loadSharedCodes(const QString& stateDir) {
    SharedCodes out;
    QFile f(sharedCodesPath(stateDir));
    if (!f.exists())
        return out;
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        out.warnings
            << QStringLiteral("%1: cannot read the shared codes: %2").arg(f.fileName(), f.errorString());
        return out;
    }
    std::set<std::uint32_t> seen;
    int number = 0;
    while (!f.atEnd()) {
        ++number;
        const QString line = QString::fromUtf8(f.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        bool ok = false;
        const qlonglong code = line.toLongLong(&ok);
        // A code fits in 24 bits: 16777215 is kept, but 16777216, -1 and 12x are each skipped with
        // a warning.
        if (ok && code >= 0 && code <= 0xFFFFFF) {
            if (seen.insert(std::uint32_t(code)).second)
                out.codes.push_back(std::uint32_t(code));
        } else
            out.warnings << QStringLiteral("%1:%2: not a device code, skipped: %3")
                                .arg(f.fileName())
                                .arg(number)
                                .arg(line);
    }
    return out;
}

QString saveSharedCodes(const QString& stateDir, const std::vector<std::uint32_t>& codes) {
    if (!QDir().mkpath(stateDir))
        return QStringLiteral("%1: cannot create the state directory").arg(stateDir);
    QSaveFile f(sharedCodesPath(stateDir));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Text))
        return QStringLiteral("%1: %2").arg(f.fileName(), f.errorString());
    QByteArray text("# Device codes seen on more than one sensor, the oldest found first; they never name "
                    "a sensor.\n");
    for (const std::uint32_t c : codes)
        text += QByteArray::number(c) + '\n';
    // The result needs no check here: QSaveFile remembers a failed write, and commit() then fails
    // and leaves the old file in place.
    f.write(text);
    if (!f.commit())
        return QStringLiteral("%1: %2").arg(f.fileName(), f.errorString());
    return {};
}

} // namespace rv::gateway
