/*
 * Turns batch rows into CSV text and writes it to an open device in one piece. csvHeader() and
 * csvFields() build their columns separately, so a column added to one must be added at the same
 * place in the other.
 */
#include "batch/report.h"

#include "monitor/csv.h"
#include "monitor/texts.h"
#include "response/decoder.h"

#include <QFileDevice>
#include <QIODevice>

namespace rv::batch {

QStringList csvHeader() {
    QStringList h{monitor::texts::kColumnSensor, monitor::texts::kColumnAddressBefore,
                  monitor::texts::kColumnAddressAfter};
    for (int s = 0; s < kCodeSlots; ++s)
        h << monitor::texts::kSlotNames[s];
    h << monitor::texts::kColumnTemperature << monitor::texts::kColumnHumidity << monitor::texts::kColumnFault
      << monitor::texts::kColumnResult << monitor::texts::kColumnTime;
    return h;
}

QStringList csvFields(const Row& row) {
    QStringList f{row.peer, numberOrEmpty(row.addressBefore), numberOrEmpty(row.addressAfter)};
    for (const auto& v : row.parameters)
        f << (v ? QString::number(*v) : QString());
    // The fault cell is 0 only when a reading came in without a fault; it is blank when the row
    // has neither readings nor a fault.
    const bool queried = row.temperature || row.humidity || row.fault;
    f << (row.temperature ? response::formatReading(*row.temperature) : QString())
      << (row.humidity ? response::formatReading(*row.humidity) : QString())
      << (queried ? (row.fault ? QStringLiteral("1") : QStringLiteral("0")) : QString())
      << resultText(row, Wording::Source) << (row.wallMs ? monitor::isoLocalTime(row.wallMs) : QString());
    return f;
}

QString writeCsv(QIODevice& out, const std::vector<Row>& rows) {
    QString text = monitor::csvRecord(csvHeader());
    for (const Row& r : rows)
        text += monitor::csvRecord(csvFields(r));
    const QByteArray bytes = monitor::utf8Bom() + text.toUtf8();
    // A short write counts as a failure.
    bool ok = out.isWritable() && out.write(bytes) == bytes.size();
    // A file buffers what is written, so an error such as a full disk may show only at the flush.
    if (auto* file = qobject_cast<QFileDevice*>(&out); ok && file)
        ok = file->flush();
    return ok ? QString() : shown(monitor::texts::kExportFailed).arg(out.errorString());
}

} // namespace rv::batch
