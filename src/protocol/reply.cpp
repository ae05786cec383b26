/*
 * Sorts a received frame into a shape by its function and reads values out of it. Counted replies
 * and write echoes get their shape after the length agrees as well. registers, measurementOf and
 * parameterValue then yield values for the Registers shape and come back empty for the others.
 * shapeFits and addressFits compare a parsed reply with a Request, one by function and length, the
 * other by device address.
 */
#include "protocol/reply.h"

#include "protocol/codes.h"
#include "protocol/registers.h"

#include <algorithm>

namespace rv::protocol {

std::optional<Reply> parseReply(std::span<const std::uint8_t> b) {
    const std::size_t n = b.size();
    if (n < kMinFrame)
        return std::nullopt;
    Reply r;
    r.address = b[0];
    r.function = b[1];
    r.frame.assign(b.begin(), b.end());
    // Behind the count byte; a 4-byte frame (a function of no declared length) has none.
    r.data.assign(b.begin() + std::ptrdiff_t(std::min(kCountedDataAt, n - kCrcBytes)), b.end() - kCrcBytes);
    const FunctionRule rule = ruleOf(r.function);
    // A frame whose length contradicts its function keeps the default shape Other. Its frame and
    // data stay filled, so wordsBehindCount can still read it.
    switch (rule.shape) {
    case Shape::Exception:
        r.shape = Shape::Exception;
        r.exceptionCode = b[2];
        break;
    case Shape::Registers:
    case Shape::AddressReport:
        // An address report has one data byte, the address.
        if (n == countedLength(b[2]) && (rule.shape == Shape::Registers || b[2] == kAddressReportCount)) {
            r.shape = rule.shape;
            r.byteCount = b[2];
            if (rule.shape == Shape::AddressReport)
                r.reportedAddress = b[kCountedDataAt];
        }
        break;
    case Shape::WriteEcho:
        if (isWriteLength(n)) {
            r.shape = Shape::WriteEcho;
            r.data.assign(b.begin() + 2, b.end() - kCrcBytes); // register and value
        }
        break;
    case Shape::Other:
        break;
    }
    return r;
}

std::vector<std::uint16_t> wordsBehindCount(const Reply& r) {
    std::vector<std::uint16_t> out;
    const std::vector<std::uint8_t>& f = r.frame;
    if (f.size() < kCountedOverhead)
        return out;
    const std::size_t end = f.size() - kCrcBytes;
    out.reserve((end - kCountedDataAt) / 2);
    // For a nine-byte frame with data 00 FA 02 58, end is 7 and i takes 3 and 5, giving 250 and
    // 600. Testing i + 1 keeps a lone data byte from being paired with a CRC byte.
    for (std::size_t i = kCountedDataAt; i + 1 < end; i += 2)
        out.push_back(static_cast<std::uint16_t>(f[i] << 8 | f[i + 1]));
    return out;
}

std::vector<std::uint16_t> registers(const Reply& r) {
    if (r.shape != Shape::Registers)
        return {};
    return wordsBehindCount(r);
}

Measurement measurementOf(const Reply& r, std::uint8_t startRegister) {
    Measurement m;
    const std::vector<std::uint16_t> values = registers(r);
    for (std::size_t k = 0; k < values.size(); ++k) {
        // With startRegister 1 the first value is the humidity and the temperature stays unset.
        const std::size_t reg = startRegister + k;
        if (reg != kTemperatureRegister && reg != kHumidityRegister)
            continue;
        auto& value = reg == kTemperatureRegister ? m.temperature : m.humidity;
        // The fault test must come first: signedReading would turn 65535 into -1, a believable
        // reading of -0.01.
        if (values[k] == kFaultValue) {
            m.fault = true;
            (reg == kTemperatureRegister ? m.temperatureFault : m.humidityFault) = true;
        } else {
            value = signedReading(values[k]);
        }
    }
    return m;
}

std::optional<std::uint32_t> parameterValue(const Reply& r, int slot) {
    if (r.shape != Shape::Registers || slot < 0 || slot >= kKeySlot)
        return std::nullopt;
    const ParameterSlot& p = kParameterSlots[static_cast<std::size_t>(slot)];
    // The exact size guarantees that the bytes indexed below exist.
    if (r.data.size() != registerBytes(p.readCount))
        return std::nullopt;
    const std::vector<std::uint8_t>& d = r.data;
    if (p.width == ValueWidth::Bits16)
        return std::uint32_t(d[0]) << 8 | d[1];
    // The top byte d[0] is ignored: 00 01 86 A0 gives 100000.
    return std::uint32_t(d[1]) << 16 | std::uint32_t(d[2]) << 8 | d[3];
}

bool shapeFits(const Request& q, const Reply& r) {
    // Exceptions are matched by function alone, with the exception bit cleared; an Unknown request
    // accepts none.
    if (r.shape == Shape::Exception)
        return q.kind != Kind::Unknown && (r.function & ~kExceptionBit) == q.function;
    switch (q.kind) {
    case Kind::DataQuery:
        return r.shape == Shape::Registers && r.function == q.function &&
               r.byteCount == registerBytes(q.count);
    // The expected length comes from the slot table because describe leaves count at 0 for a
    // parameter read.
    case Kind::ParameterRead:
        return r.shape == Shape::Registers && r.function == q.function && q.slot >= 0 &&
               r.byteCount == registerBytes(kParameterSlots[static_cast<std::size_t>(q.slot)].readCount);
    case Kind::ParameterWrite:
    case Kind::KeyStep:
    case Kind::AddressChange:
        // The echo is as long as the write.
        return r.shape == Shape::WriteEcho && r.function == q.function && r.frame.size() == requestLength(q);
    case Kind::AddressRead:
        return r.shape == Shape::AddressReport;
    case Kind::Unknown:
        break;
    }
    return false;
}

bool addressFits(const Request& q, const Reply& r) {
    return r.address == q.address || (q.kind == Kind::AddressChange && r.address == q.newAddress);
}

} // namespace rv::protocol
