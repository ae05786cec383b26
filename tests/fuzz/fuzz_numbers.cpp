// The number reading of boxes: every text either reads or is refused, the same way each time.
#include "commands/numbers.h"

#include <QString>
#include <cmath>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    namespace num = rv::numbers;
    const auto v = num::parse(text);
    if (v) {
        if (!std::isfinite(*v))
            __builtin_trap();
        if (num::parse(text) != v)
            __builtin_trap();
        (void)num::floorInt(*v);
        (void)num::roundHalfEven(*v);
        (void)num::toSingle(*v);
    }
    (void)num::byteOrZero(num::floorOf(text));
    (void)num::roundOf(text);
    if (const auto p = num::prefixValue(text); p && std::isnan(*p))
        __builtin_trap();
    return 0;
}
