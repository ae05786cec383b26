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

} // namespace

std::optional<double> parse(QStringView text) {
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && isBlank(text[i]))
        ++i;
    qsizetype end = n;
    while (end > i && isBlank(text[end - 1]))
        --end;

    std::string ascii;
    if (i < end && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        if (text[i] == QLatin1Char('-'))
            ascii += '-';
        ++i;
    }
    int mantissaDigits = 0;
    while (i < end && isDigit(text[i])) {
        ascii += static_cast<char>(text[i].unicode());
        ++i;
        ++mantissaDigits;
    }
    if (i < end && text[i] == QLatin1Char('.')) {
        ascii += '.';
        ++i;
        while (i < end && isDigit(text[i])) {
            ascii += static_cast<char>(text[i].unicode());
            ++i;
            ++mantissaDigits;
        }
    }
    if (mantissaDigits == 0)
        return std::nullopt;
    if (i < end && (text[i] == QLatin1Char('e') || text[i] == QLatin1Char('E'))) {
        ascii += 'e';
        ++i;
        if (i < end && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
            ascii += static_cast<char>(text[i].unicode());
            ++i;
        }
        int expDigits = 0;
        while (i < end && isDigit(text[i])) {
            ascii += static_cast<char>(text[i].unicode());
            ++i;
            ++expDigits;
        }
        if (expDigits == 0)
            return std::nullopt;
    }
    if (i != end)
        return std::nullopt;
    return convert(ascii);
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

    std::string ascii;
    qsizetype i = 0;
    if (i < n && (s[i] == QLatin1Char('+') || s[i] == QLatin1Char('-'))) {
        if (s[i] == QLatin1Char('-'))
            ascii += '-';
        ++i;
    }
    int mantissaDigits = 0;
    while (i < n && isDigit(s[i])) {
        ascii += static_cast<char>(s[i++].unicode());
        ++mantissaDigits;
    }
    if (i < n && s[i] == QLatin1Char('.')) {
        ascii += '.';
        ++i;
        while (i < n && isDigit(s[i])) {
            ascii += static_cast<char>(s[i++].unicode());
            ++mantissaDigits;
        }
    }
    if (mantissaDigits == 0)
        return 0.0;
    if (i + 1 < n && (s[i].toUpper() == QLatin1Char('E') || s[i].toUpper() == QLatin1Char('D'))) {
        std::string exp = "e";
        qsizetype j = i + 1;
        if (j < n && (s[j] == QLatin1Char('+') || s[j] == QLatin1Char('-')))
            exp += static_cast<char>(s[j++].unicode());
        int expDigits = 0;
        while (j < n && isDigit(s[j])) {
            exp += static_cast<char>(s[j++].unicode());
            ++expDigits;
        }
        if (expDigits > 0)
            ascii += exp;
    }
    if (ascii == "-" || ascii == "." || ascii == "-.")
        return 0.0;
    if (ascii.back() == '.')
        ascii.pop_back();
    if (!ascii.empty() && ascii.front() == '.')
        ascii.insert(ascii.begin(), '0');
    if (ascii.size() > 1 && ascii[0] == '-' && ascii[1] == '.')
        ascii.insert(ascii.begin() + 1, '0');
    return convert(ascii);
}

} // namespace rv::numbers
