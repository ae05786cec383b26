#include "response/text.h"

#include <QStringDecoder>
#include <cerrno>
#include <iconv.h>

namespace rv::response {

QString byteText(std::span<const std::uint8_t> bytes) {
    QString text(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
    QChar* out = text.data();
    for (std::uint8_t b : bytes)
        *out++ = QChar(static_cast<char16_t>(b));
    return text;
}

bool decodeGb18030(const QByteArray& bytes, QString& out) {
    iconv_t cd = iconv_open("UTF-8", "GB18030");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    // GB18030 needs at most 4 UTF-8 bytes for every 2 input bytes, and 4 for 4.
    QByteArray utf8(bytes.size() * 2 + 4, Qt::Uninitialized);
    char* in = const_cast<char*>(bytes.constData());
    std::size_t inLeft = static_cast<std::size_t>(bytes.size());
    char* dst = utf8.data();
    std::size_t outLeft = static_cast<std::size_t>(utf8.size());
    bool ok = true;
    while (inLeft > 0) {
        if (iconv(cd, &in, &inLeft, &dst, &outLeft) != static_cast<std::size_t>(-1))
            continue;
        if (errno == E2BIG) {
            const qsizetype used = dst - utf8.data();
            utf8.resize(utf8.size() * 2);
            dst = utf8.data() + used;
            outLeft = static_cast<std::size_t>(utf8.size() - used);
            continue;
        }
        ok = false; // EILSEQ: not GB18030; EINVAL: cut off inside a character
        break;
    }
    // Flush any shift state.
    if (ok && iconv(cd, nullptr, nullptr, &dst, &outLeft) == static_cast<std::size_t>(-1))
        ok = false;
    iconv_close(cd);
    if (!ok)
        return false;
    utf8.truncate(dst - utf8.data());
    out = QString::fromUtf8(utf8);
    return true;
}

QString chunkText(const QByteArray& bytes) {
    // Stateless: a chunk is judged by itself. ConvertInitialBom keeps a leading BOM as a character.
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    if (decodeGb18030(bytes, text))
        return text;
    return QString::fromLatin1(bytes);
}

} // namespace rv::response
