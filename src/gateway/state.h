#pragma once
// What the gateway keeps in its state directory: the device codes found shared, one decimal code a
// line in "shared-codes", the oldest found first, so that after a restart a shared code never names a
// sensor.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

namespace rv::gateway {

struct SharedCodes {
    std::vector<std::uint32_t> codes; // in the file's order, each once
    QStringList warnings;             // lines that were not a code, a file that could not be read
};

QString sharedCodesPath(const QString& stateDir);
// A missing file is no codes and no warning.
SharedCodes loadSharedCodes(const QString& stateDir);
// Writes the file whole (creating the directory); returns the error, empty on success.
QString saveSharedCodes(const QString& stateDir, const std::vector<std::uint32_t>& codes);

} // namespace rv::gateway
