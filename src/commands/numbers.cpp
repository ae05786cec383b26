#include "commands/numbers.h"

#include <QString>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace rv::numbers {

namespace {

bool isBlank(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}
bool isDigit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

int digitValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// Rough power of ten of an ASCII decimal text: above 0 for large numbers, below 0 for tiny ones.
long decimalMagnitude(const std::string& ascii) {
    long exponent = 0;
    const auto e = ascii.find('e');
    if (e != std::string::npos) {
        // Saturate: a 10,000-digit exponent must not overflow the count.
        for (std::size_t i = e + 1; i < ascii.size(); ++i)
            if (ascii[i] >= '0' && ascii[i] <= '9')
                exponent = std::min(exponent * 10 + (ascii[i] - '0'), 1000000L);
        if (ascii.find('-', e) != std::string::npos)
            exponent = -exponent;
    }
    const std::string mantissa = ascii.substr(0, e);
    const auto point = mantissa.find('.');
    const std::string whole = mantissa.substr(0, point);
    long intDigits = 0;
    bool seen = false;
    for (char c : whole) {
        if (c >= '1' && c <= '9')
            seen = true;
        if (seen && c >= '0' && c <= '9')
            ++intDigits;
    }
    if (intDigits > 0)
        return intDigits + exponent;
    long leadingZeros = 0;
    if (point != std::string::npos)
        for (std::size_t i = point + 1; i < mantissa.size() && mantissa[i] == '0'; ++i)
            ++leadingZeros;
    return exponent - leadingZeros;
}

// Converts an ASCII decimal text (optional '-', digits, '.', exponent) without locale.
std::optional<double> convert(const std::string& ascii) {
    if (ascii.empty())
        return std::nullopt;
    double value = 0;
    const char* first = ascii.data();
    const char* last = first + ascii.size();
    const auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        // Underflow is a tiny number, which reads as 0; overflow is refused.
        if (decimalMagnitude(ascii) < 0)
            return 0.0;
        return std::nullopt;
    }
    if (ec != std::errc() || ptr != last || !std::isfinite(value))
        return std::nullopt;
    return value;
}

constexpr double kInt64Limit = 9223372036854775808.0; // 2^63

// The longest decimal prefix of text[from, to): sign, digits, ".", digits, and an exponent when its
// letter is followed by digits. `ascii` gets it in the form std::from_chars reads.
struct DecimalScan {
    std::string ascii;
    int mantissaDigits = 0;
    qsizetype end = 0; // one past the last character taken
};

DecimalScan scanDecimal(QStringView text, qsizetype from, qsizetype to, bool letterD) {
    DecimalScan scan;
    qsizetype i = from;
    auto takeDigits = [&](std::string& out) {
        int count = 0;
        while (i < to && isDigit(text[i])) {
            out += static_cast<char>(text[i++].unicode());
            ++count;
        }
        return count;
    };
    if (i < to && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        if (text[i] == QLatin1Char('-'))
            scan.ascii += '-';
        ++i;
    }
    scan.mantissaDigits = takeDigits(scan.ascii);
    if (i < to && text[i] == QLatin1Char('.')) {
        scan.ascii += '.';
        ++i;
        scan.mantissaDigits += takeDigits(scan.ascii);
    }
    if (scan.mantissaDigits > 0 && i < to) {
        const QChar letter = text[i].toUpper();
        if (letter == QLatin1Char('E') || (letterD && letter == QLatin1Char('D'))) {
            const qsizetype mark = i;
            std::string exponent = "e";
            ++i;
            if (i < to && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-')))
                exponent += static_cast<char>(text[i++].unicode());
            if (takeDigits(exponent) > 0)
                scan.ascii += exponent;
            else
                i = mark; // a letter without digits is not part of the number
        }
    }
    scan.end = i;
    return scan;
}

} // namespace

std::optional<double> parse(QStringView text) {
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && isBlank(text[i]))
        ++i;
    qsizetype end = n;
    while (end > i && isBlank(text[end - 1]))
        --end;

    const DecimalScan scan = scanDecimal(text, i, end, false);
    if (scan.mantissaDigits == 0 || scan.end != end)
        return std::nullopt;
    return convert(scan.ascii);
}

std::optional<std::int64_t> floorInt(double value) {
    if (!std::isfinite(value))
        return std::nullopt;
    const double f = std::floor(value);
    if (f < -kInt64Limit || f >= kInt64Limit)
        return std::nullopt;
    return static_cast<std::int64_t>(f);
}

std::optional<std::int64_t> roundHalfEven(double value) {
    if (!std::isfinite(value))
        return std::nullopt;
    double r = std::floor(value);
    const double diff = value - r;
    if (diff > 0.5 || (diff == 0.5 && std::fmod(r, 2.0) != 0.0))
        r += 1.0;
    if (r < -kInt64Limit || r >= kInt64Limit)
        return std::nullopt;
    return static_cast<std::int64_t>(r);
}

std::optional<float> toSingle(double value) {
    if (!std::isfinite(value) || std::abs(value) > static_cast<double>(std::numeric_limits<float>::max()))
        return std::nullopt;
    return static_cast<float>(value);
}

std::optional<std::int64_t> floorOf(QStringView text) {
    const auto v = parse(text);
    return v ? floorInt(*v) : std::nullopt;
}

std::optional<std::int64_t> roundOf(QStringView text) {
    const auto v = parse(text);
    return v ? roundHalfEven(*v) : std::nullopt;
}

std::uint8_t byteOrZero(std::optional<std::int64_t> value) {
    if (!value || *value < 0 || *value > 255)
        return 0;
    return static_cast<std::uint8_t>(*value);
}

std::optional<double> prefixValue(QStringView text) {
    // Blanks, tabs and line feeds do not count anywhere in the text.
    QString s;
    s.reserve(text.size());
    for (QChar c : text) {
        if (c != QLatin1Char(' ') && c != QLatin1Char('\t') && c != QLatin1Char('\n') &&
            c != QLatin1Char('\r'))
            s += c;
    }
    const qsizetype n = s.size();
    if (n >= 2 && s[0] == QLatin1Char('&')) {
        const QChar kind = s[1].toUpper();
        int base = 0;
        if (kind == QLatin1Char('H'))
            base = 16;
        else if (kind == QLatin1Char('O'))
            base = 8;
        if (base != 0) {
            std::uint64_t v = 0;
            int digits = 0;
            for (qsizetype i = 2; i < n; ++i) {
                const int d = digitValue(s[i]);
                if (d < 0 || d >= base)
                    break;
                v = v * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
                ++digits;
                if (v > 0xFFFFFFFFull)
                    return std::nullopt;
            }
            if (digits == 0)
                return 0.0;
            const bool small = base == 16 ? digits <= 4 : v <= 0xFFFF;
            if (small)
                return static_cast<double>(static_cast<std::int16_t>(static_cast<std::uint16_t>(v)));
            return static_cast<double>(static_cast<std::int32_t>(static_cast<std::uint32_t>(v)));
        }
    }

    const DecimalScan scan = scanDecimal(s, 0, n, true);
    if (scan.mantissaDigits == 0)
        return 0.0;
    return convert(scan.ascii);
}

} // namespace rv::numbers
