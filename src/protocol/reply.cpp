#include "protocol/reply.h"

#include "protocol/codes.h"
#include "protocol/registers.h"

#include <algorithm>

namespace rv::protocol {

std::optional<Reply> parseReply(std::span<const std::uint8_t> b) {
    const std::size_t n = b.size();
    if (n < 4)
        return std::nullopt;
    Reply r;
    r.address = b[0];
    r.function = b[1];
    r.frame.assign(b.begin(), b.end());
    // Behind the count byte; a 4-byte frame (a function of no declared length) has none.
    r.data.assign(b.begin() + std::ptrdiff_t(std::min<std::size_t>(3, n - 2)), b.end() - 2);
    if (r.function & kExceptionBit) {
        r.shape = Shape::Exception;
        r.exceptionCode = b[2];
        return r;
    }
    switch (static_cast<Function>(r.function)) {
    case Function::ReadCoils:
    case Function::ReadDiscreteInputs:
    case Function::ReadHoldingRegisters:
    case Function::ReadInputRegisters:
        if (n == 5 + std::size_t(b[2])) {
            r.shape = Shape::Registers;
            r.byteCount = b[2];
        }
        break;
    case Function::WriteSingleRegister:
        if (n == 8 || n == 10) {
            r.shape = Shape::WriteEcho;
            r.data.assign(b.begin() + 2, b.end() - 2); // register and value
        }
        break;
    case Function::ReadAddress:
        if (n == 6 && b[2] == kAddressReportCount) {
            r.shape = Shape::AddressReport;
            r.byteCount = b[2];
            r.reportedAddress = b[3];
        }
        break;
    default:
        break;
    }
    return r;
}

std::vector<std::uint16_t> registers(const Reply& r) {
    std::vector<std::uint16_t> out;
    if (r.shape != Shape::Registers)
        return out;
    for (std::size_t i = 0; i + 1 < r.data.size(); i += 2)
        out.push_back(static_cast<std::uint16_t>(r.data[i] << 8 | r.data[i + 1]));
    return out;
}

Measurement measurementOf(const Reply& r, std::uint8_t startRegister) {
    Measurement m;
    const std::vector<std::uint16_t> values = registers(r);
    for (std::size_t k = 0; k < values.size(); ++k) {
        const std::size_t reg = startRegister + k;
        if (reg != kTemperatureRegister && reg != kHumidityRegister)
            continue;
        auto& value = reg == kTemperatureRegister ? m.temperature : m.humidity;
        if (values[k] == kFaultValue)
            m.fault = true;
        else
            value = signedReading(values[k]);
    }
    return m;
}

std::optional<std::uint32_t> parameterValue(const Reply& r, int slot) {
    if (r.shape != Shape::Registers || slot < 0 || slot >= kKeySlot)
        return std::nullopt;
    const ParameterSlot& p = kParameterSlots[static_cast<std::size_t>(slot)];
    if (r.data.size() != 2u * p.readCount)
        return std::nullopt;
    const std::vector<std::uint8_t>& d = r.data;
    if (p.width == ValueWidth::Bits16)
        return std::uint32_t(d[0]) << 8 | d[1];
    return std::uint32_t(d[1]) << 16 | std::uint32_t(d[2]) << 8 | d[3];
}

bool shapeFits(const Request& q, const Reply& r) {
    if (r.shape == Shape::Exception)
        return q.kind != Kind::Unknown && (r.function & ~kExceptionBit) == q.function;
    switch (q.kind) {
    case Kind::DataQuery:
        return r.shape == Shape::Registers && r.function == q.function && r.byteCount == 2 * q.count;
    case Kind::ParameterRead:
        return r.shape == Shape::Registers && r.function == q.function && q.slot >= 0 &&
               r.byteCount == 2 * kParameterSlots[static_cast<std::size_t>(q.slot)].readCount;
    case Kind::ParameterWrite:
    case Kind::KeyStep:
    case Kind::AddressChange:
        // The echo is as long as the write: 10 bytes for a 24-bit value or a key step, else 8.
        return r.shape == Shape::WriteEcho && r.function == q.function &&
               r.frame.size() ==
                   (q.kind == Kind::KeyStep ||
                            (q.kind == Kind::ParameterWrite && q.slot >= 0 &&
                             kParameterSlots[static_cast<std::size_t>(q.slot)].width == ValueWidth::Bits24)
                        ? 10u
                        : 8u);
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
