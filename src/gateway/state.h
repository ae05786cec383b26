#pragma once
// What the gateway keeps in its state directory: the device codes found shared, one decimal code a
// line in "shared-codes", so that after a restart a shared code never names a sensor.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <set>

namespace rv::gateway {

struct SharedCodes {
    std::set<std::uint32_t> codes;
    QStringList warnings; // lines that were not a code, a file that could not be read
};

QString sharedCodesPath(const QString& stateDir);
// A missing file is no codes and no warning.
SharedCodes loadSharedCodes(const QString& stateDir);
// Writes the file whole (creating the directory); returns the error, empty on success.
QString saveSharedCodes(const QString& stateDir, const std::set<std::uint32_t>& codes);

} // namespace rv::gateway
