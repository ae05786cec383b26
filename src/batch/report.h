#pragma once
// The batch's report: one CSV record per row, in the conventions of the monitor's exports.

#include "batch/row.h"

#include <QString>
#include <QStringList>
#include <vector>

class QIODevice;

namespace rv::batch {

QStringList csvHeader();
QStringList csvFields(const Row& row);
// The byte order mark, the header and one record per row (the rows' results as their source).
// Returns empty, or the message to show, as shown.
QString writeCsv(QIODevice& out, const std::vector<Row>& rows);

} // namespace rv::batch
