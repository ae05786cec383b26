#pragma once
// The one way the tool reads numbers typed into boxes.
//
// A number is: blanks (spaces, tabs) around, an optional sign, digits with an optional "." and fraction
// (".5" and "1." count), an optional exponent (e or E, optional sign, digits). The decimal separator is
// always ".", whatever the locale. Nothing else counts: no thousands separators, no hex prefix, no
// full-width digits, no NaN or infinity, and no value beyond the range of a double ("1e400").

#include <QStringView>
#include <cstdint>
#include <optional>

namespace rv::numbers {

// The value of a text that is a number, else nothing.
std::optional<double> parse(QStringView text);
inline bool isNumber(QStringView text) {
    return parse(text).has_value();
}

// Rounded down to an integer; nothing when it does not fit a signed 64-bit integer.
std::optional<std::int64_t> floorInt(double value);
// Rounded to the nearest integer, a half to the even neighbour (2.5 -> 2, 3.5 -> 4); nothing when it
// does not fit a signed 64-bit integer.
std::optional<std::int64_t> roundHalfEven(double value);
// The value in single precision; nothing when it overflows a float.
std::optional<float> toSingle(double value);

// Shorthands over parse(): the text's value rounded down / rounded half to even.
std::optional<std::int64_t> floorOf(QStringView text);
std::optional<std::int64_t> roundOf(QStringView text);

// A byte from a box where errors are suppressed: the integer if it lies in 0..255, else 0.
std::uint8_t byteOrZero(std::optional<std::int64_t> value);

// The port box's reading: from the start for as long as the text forms a number (sign, digits, ".",
// exponent), blanks, tabs and line feeds skipped wherever they stand; "&H" / "&O" make the rest a
// hexadecimal / octal number (up to 4 digits a signed 16-bit value, up to 8 a signed 32-bit one);
// a text that does not begin with a number gives 0. Nothing when the value cannot be represented
// (a decimal beyond a double's range, a hex or octal number beyond 32 bits).
std::optional<double> prefixValue(QStringView text);

} // namespace rv::numbers
