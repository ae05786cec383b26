#pragma once
// Values the tests and the benchmarks share: the data query after start-up and a reply to it, the
// designed key, and the colours the value boxes take.

#include <QByteArray>
#include <QColor>
#include <QString>

namespace rv::test {

// The data query after start-up (address 1, function 3, start 0, three registers) and its send-box text.
inline const QByteArray kQuery = QByteArray::fromHex("01030000000305CB");
inline const QString kQueryText = QStringLiteral("01 03 00 00 00 03 05 CB ");
// A reply to it with three registers: 23.45 degrees, 56.78 %RH and 320.
inline const QByteArray kReply = QByteArray::fromHex("0103060929162E0140180B");

// The key box's designed start text.
inline const QString kKey = QStringLiteral("5b21a9d04f3e8c67a1d2b09e4f6a3c87");

// The value boxes' text colours: red while the data query waits, black once a reply is decoded; blue
// is no colour of the tool's, for telling "untouched" apart.
inline const QColor kRed(255, 0, 0);
inline const QColor kBlack(0, 0, 0);
inline const QColor kBlue(0, 0, 255);

} // namespace rv::test
