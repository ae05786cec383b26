#pragma once
// Byte-to-character conversions of the receive path.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <span>

namespace rv::response {

// The upload text and the key text: one character per byte, in byte order. 0x00-0x7F are ASCII,
// 0x80-0xFF the Latin-1 character of the same code, so nothing is lost; a NUL is kept as a character.
QString byteText(std::span<const std::uint8_t> bytes);
inline QString byteText(const QByteArray& bytes) {
    return byteText(
        {reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())});
}

// A chunk read as text: UTF-8 when it is valid UTF-8, else GB18030 when it decodes whole, else Latin-1.
QString chunkText(const QByteArray& bytes);

// The GB18030 reading of `bytes`; false (and `out` untouched) when they are not valid GB18030 or the
// conversion is not available on this system.
bool decodeGb18030(const QByteArray& bytes, QString& out);

} // namespace rv::response
