// The receive path's byte and text conversions.
#include "response/text.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString upload = rv::response::byteText(bytes);
    if (upload.size() != bytes.size())
        __builtin_trap(); // one character per byte, nothing lost
    for (qsizetype i = 0; i < bytes.size(); ++i)
        if (upload[i].unicode() != static_cast<std::uint8_t>(bytes[i]))
            __builtin_trap();
    const QString text = rv::response::chunkText(bytes);
    if (!bytes.isEmpty() && text.isEmpty())
        __builtin_trap(); // a chunk never reads as nothing
    QString gb;
    (void)rv::response::decodeGb18030(bytes, gb);
    return 0;
}
