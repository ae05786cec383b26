/*
 * Cuts Modbus requests out of a byte stream and answers them from a small register store. Incoming
 * bytes gather in a buffer; requestLength tells how long the frame at the front must be,
 * crcMatches confirms it, and answer passes a copy to the read or write path by its function code.
 * Parameters live in holding_, while the readings are three walking values that measurement turns
 * into registers. drift moves those on after a reading has gone into a reply, so the first data
 * query gives the start values. The same setup and the same requests give the same replies.
 */
#include "sim/sim_sensor.h"

#include "protocol/lengths.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace rv::sim {

namespace {

// How far the drift takes a reading from its start value, in register units.
constexpr int kTemperatureSpan = 150; // 1.50 degrees
constexpr int kHumiditySpan = 300;    // 3.00 %RH
constexpr int kIlluminanceSpan = 40;  // lux

using protocol::kParameterSlots;
using protocol::ValueWidth;

constexpr int kAddressRegister = protocol::kAddressRegisterHigh << 8;
// A parameter is written at this base plus the register it is read from: the device code, read at
// register 6, is written at 0x0A06.
constexpr int kWriteBase = protocol::kWriteRegisterHigh << 8;
// The Modbus limit for one read. The byte count of the reply is a single byte, and 2 * 125 = 250
// still fits it.
constexpr int kMaxReadCount = 125;

// The stored key before any key write: 32 characters in the key's registers.
constexpr char kFactoryKey[] = "5b21a9d04f3e8c67a1d2b09e4f6a3c87";

// The width of the parameter a write to `reg` sets; none for a register that is no slot's.
std::optional<ValueWidth> writeWidth(int reg) {
    // The key slot is passed over because its writes come in steps, which isKeyStep recognises.
    // Just the first register of a slot matches, so 0x0A07, the second half of the device code,
    // gives no width.
    for (const protocol::ParameterSlot& s : kParameterSlots)
        if (reg == kWriteBase + s.readRegister && s.width != ValueWidth::Key)
            return s.width;
    return std::nullopt;
}

bool isCodeWrite(int reg) {
    return writeWidth(reg) == ValueWidth::Bits24;
}

bool isKeyStep(int reg) {
    return reg >= kWriteBase && protocol::isKeyStepIndex(reg - kWriteBase);
}

// Big-endian, as Modbus sends its registers. The caller must know that at + 1 lies inside the
// frame.
int word(std::span<const std::uint8_t> f, std::size_t at) {
    return f[at] << 8 | f[at + 1];
}

void putWord(Frame& f, int value) {
    f.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
    f.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

QString registerText(int reg) {
    // The digits are put in upper case before the prefix is joined, so register 0x0A0C reads
    // 0x0A0C and not 0X0A0C.
    return QLatin1String("0x") + QString::number(reg, 16).toUpper().rightJustified(4, QLatin1Char('0'));
}

// One step of a reading's random walk: -3 to +3 units, turned back at the edge of its span and of the
// range the register can carry.
int stepped(int value, int base, int span, int lo, int hi, std::mt19937& rng) {
    // The cast comes before the subtraction: the generator's result is unsigned and would wrap
    // below 3. One draw is taken per call, whatever the outcome, which keeps the sequence of a
    // seed fixed. At 2494 with base 2345 and span 150, a step of +3 would end 152 away, so it
    // becomes -3 and gives 2491.
    int step = static_cast<int>(rng() % 7) - 3;
    if (std::abs(value + step - base) > span)
        step = -step;
    return std::clamp(value + step, lo, hi);
}

} // namespace

Frame sealed(Frame body) {
    seal(body);
    return body;
}

Frame exceptionReply(std::uint8_t station, std::uint8_t function, std::uint8_t code) {
    return sealed({station, static_cast<std::uint8_t>(function | 0x80), code});
}

bool crcMatches(std::span<const std::uint8_t> frame) {
    // A CRC needs at least one byte in front of it; the test also keeps the size arithmetic below
    // from wrapping.
    if (frame.size() < 3)
        return false;
    const std::uint16_t crc = crc16(frame.first(frame.size() - 2));
    return frame[frame.size() - 2] == (crc & 0xFF) && frame[frame.size() - 1] == (crc >> 8);
}

QString hexText(std::span<const std::uint8_t> frame) {
    QString text = sentFrameText(frame);
    text.chop(1);
    return text;
}

// The bases are declared before the current values in the class, so they are set by the time the
// current values copy them. lround matters because 23.45 * 100 may fall just short of 2345, and a
// plain cast would then give 2344.
SimSensor::SimSensor(const SensorSetup& setup)
    : address_(setup.address),
      temperatureBase_(std::clamp(static_cast<int>(std::lround(setup.temperature * 100)), kMinTemperatureRaw,
                                  kMaxTemperatureRaw)),
      humidityBase_(std::clamp(static_cast<int>(std::lround(setup.humidity * 100)), 0, 10000)),
      illuminanceBase_(setup.illuminance), temperature_(temperatureBase_), humidity_(humidityBase_),
      illuminance_(illuminanceBase_), faultAfter_(setup.faultAfter), rng_(setup.seed) {
    const auto at = [](int slot, int word = 0) {
        return static_cast<std::size_t>(kParameterSlots[static_cast<std::size_t>(slot)].readRegister + word);
    };
    holding_[at(2)] = 1000; // temperature correction: neutral
    holding_[at(3)] = 1000; // humidity correction: neutral
    // 24-bit values take two registers, the top 8 bits first: 100001 is 0x0186A1 and is stored as
    // 0x0001 and 0x86A1.
    holding_[at(4)] = static_cast<std::uint16_t>((setup.deviceCode >> 16) & 0xFF);
    holding_[at(4, 1)] = static_cast<std::uint16_t>(setup.deviceCode & 0xFFFF);
    holding_[at(5, 1)] = 1; // temperature code
    // Two characters go into each register, the first in the high byte. The cast to an unsigned
    // byte keeps a negative char from spreading its sign over the other half.
    for (int i = 0; i < kParameterSlots[protocol::kKeySlot].readCount; ++i)
        holding_[at(protocol::kKeySlot, i)] =
            static_cast<std::uint16_t>(static_cast<std::uint8_t>(kFactoryKey[2 * i]) << 8 |
                                       static_cast<std::uint8_t>(kFactoryKey[2 * i + 1]));
}

std::uint16_t SimSensor::measurement(int reg) const {
    switch (reg) {
    case protocol::kTemperatureRegister:
        // readings_ counts the readings already given, so with faultAfter 3 the first three are
        // real and the fourth and later ones carry the fault value.
        if (faultAfter_ > 0 && readings_ >= faultAfter_)
            return protocol::kFaultValue; // the probe failed
        // Two's complement for readings below zero: -5.25 degrees is -525 and goes out as 0xFDF3.
        return static_cast<std::uint16_t>(temperature_ & 0xFFFF);
    case protocol::kHumidityRegister:
        return static_cast<std::uint16_t>(humidity_);
    case protocol::kDataRegisters - 1: // the third, which nothing shows
        return static_cast<std::uint16_t>(illuminance_);
    default:
        return 0;
    }
}

std::uint16_t SimSensor::holding(int reg) const {
    // Registers outside the parameter block read as 0 here and are ignored by setHolding, which
    // keeps both inside the array.
    return reg >= kFirstParameter && reg <= kLastParameter ? holding_[static_cast<std::size_t>(reg)] : 0;
}

void SimSensor::setHolding(int reg, std::uint16_t value) {
    if (reg >= kFirstParameter && reg <= kLastParameter)
        holding_[static_cast<std::size_t>(reg)] = value;
}

std::size_t SimSensor::requestLength(std::span<const std::uint8_t> head) {
    if (head.size() < 2)
        return 0;
    if (head[1] != kWriteFunction)
        return protocol::kShortFrame; // reads, the address read and anything unknown come as eight bytes
    // A write may be eight or ten bytes long, and the register in bytes 2 and 3 decides which.
    if (head.size() < 4)
        return 0;
    const int reg = word(head, 2);
    return isCodeWrite(reg) || isKeyStep(reg) ? protocol::kLongFrame : protocol::kShortFrame;
}

std::vector<Served> SimSensor::feed(std::span<const std::uint8_t> bytes) {
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    return process(false);
}

std::vector<Served> SimSensor::flushStale() {
    return process(true);
}

std::vector<Served> SimSensor::process(bool stale) {
    std::vector<Served> served;
    std::size_t pos = 0;
    // pos moves over the buffer and the used bytes are erased once after the loop, so the views
    // into buffer_ stay valid while frames are being answered.
    while (pos < buffer_.size()) {
        const auto rest = std::span<const std::uint8_t>(buffer_).subspan(pos);
        const std::size_t length = requestLength(rest);
        // Without the stale flag the loop stops here and keeps the tail for the next feed. With
        // it, the first byte is given up and the search goes on, so a whole request behind a
        // broken head is still answered.
        if (length == 0 || rest.size() < length) {
            if (!stale)
                break;
            ++pos;
            continue;
        }
        const auto frame = rest.first(length);
        if (!crcMatches(frame)) {
            ++pos; // not a frame boundary after all: look one byte further
            continue;
        }
        // The address read is accepted whatever address the sensor has, since the asker does not
        // know it yet.
        const bool forUs =
            frame[0] == address_ || (frame[0] == kAddressReadStation && frame[1] == kAddressReadFunction);
        if (forUs)
            served.push_back(answer(Frame(frame.begin(), frame.end())));
        // A frame with a good CRC is passed whole even when it is for another station, so its
        // inside is not searched for a request.
        pos += length;
    }
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(pos));
    return served;
}

Served SimSensor::answer(const Frame& request) {
    switch (request[1]) {
    case kReadFunction:
        return readRegisters(request);
    case kWriteFunction:
        return writeRegister(request);
    case kAddressReadFunction:
        return {request, sealed({kAddressReadStation, kAddressReadFunction, 0x01, address_}),
                QStringLiteral("address read: %1").arg(address_)};
    default:
        return {request, exceptionReply(request[0], request[1], kIllegalFunction),
                QStringLiteral("function %1 unknown: exception 1").arg(request[1])};
    }
}

Served SimSensor::readRegisters(const Frame& request) {
    const int start = word(request, 2);
    const int count = word(request, 4);
    // The count is checked before the range, so a read of no register gives exception 3 even at a
    // valid start.
    if (count < 1 || count > kMaxReadCount)
        return {request, exceptionReply(request[0], request[1], kIllegalDataValue),
                QStringLiteral("read of %1 registers: exception 3").arg(count)};
    const int last = start + count - 1;
    if (last > kLastParameter)
        return {request, exceptionReply(request[0], request[1], kIllegalDataAddress),
                QStringLiteral("read %1 x%2: exception 2").arg(registerText(start)).arg(count)};

    // Register 2 belongs to two blocks: a read from register 0 or 1 is the measurement block and gets
    // the illuminance there; a read from register 2 on is the parameter block and gets the upload mode.
    const bool measuring = start < kFirstParameter;
    Frame reply{request[0], request[1], static_cast<std::uint8_t>(2 * count)};
    for (int reg = start; reg <= last; ++reg)
        putWord(reply, measuring && reg < protocol::kDataRegisters ? measurement(reg) : holding(reg));
    // The note is built from the same values as the reply, so this has to come before drift.
    Served served{request, sealed(std::move(reply)),
                  measuring ? QStringLiteral("data query: %1 C %2 %RH %3 lx")
                                  .arg(measurement(protocol::kTemperatureRegister) == protocol::kFaultValue
                                           ? QStringLiteral("fault")
                                           : QString::number(temperature_ / 100.0, 'f', 2))
                                  .arg(humidity_ / 100.0, 0, 'f', 2)
                                  .arg(illuminance_)
                            : QStringLiteral("read %1 x%2").arg(registerText(start)).arg(count)};
    if (measuring)
        drift();
    return served;
}

Served SimSensor::writeRegister(const Frame& request) {
    const int reg = word(request, 2);
    const int value = word(request, 4);
    if (reg == kAddressRegister) {
        // The full 16-bit value is tested before it is narrowed: 0x0105 is refused as 261 instead
        // of becoming address 5.
        if (value < kMinAddress || value > kMaxAddress)
            return {request, exceptionReply(request[0], request[1], kIllegalDataValue),
                    QStringLiteral("address %1 refused: exception 3").arg(value)};
        const std::uint8_t old = address_;
        address_ = static_cast<std::uint8_t>(value);
        // The echo still carries the old address; the new one counts from the next request on.
        return {request, request, QStringLiteral("address change: %1 -> %2").arg(old).arg(value)};
    }
    if (writeWidth(reg) == ValueWidth::Bits16 && request.size() == 8) {
        setHolding(reg - kWriteBase, static_cast<std::uint16_t>(value));
        return {request, request, QStringLiteral("write %1 = %2").arg(registerText(reg)).arg(value)};
    }
    // requestLength gives ten bytes to 24-bit codes and key steps alone, so both are stored here
    // the same way: bytes 4 and 5 at the register, bytes 6 and 7 at the one after it.
    if (request.size() == 10) {
        const int low = word(request, 6);
        setHolding(reg - kWriteBase, static_cast<std::uint16_t>(value));
        setHolding(reg - kWriteBase + 1, static_cast<std::uint16_t>(low));
        if (isKeyStep(reg)) {
            QString chars;
            for (std::size_t i = 4; i < 8; ++i) // printable as they are, anything else as a dot
                chars += request[i] >= 0x20 && request[i] < 0x7F ? QLatin1Char(static_cast<char>(request[i]))
                                                                 : QLatin1Char('.');
            return {request, request, QStringLiteral("key step %1 = \"%2\"").arg(registerText(reg), chars)};
        }
        return {request, request,
                QStringLiteral("write %1 = %2").arg(registerText(reg)).arg((value & 0xFF) << 16 | low)};
    }
    return {request, exceptionReply(request[0], request[1], kIllegalDataAddress),
            QStringLiteral("write %1: exception 2").arg(registerText(reg))};
}

Frame SimSensor::uploadFrame() {
    Frame reply{address_, kReadFunction, 2 * protocol::kDataRegisters};
    for (int reg = 0; reg < protocol::kDataRegisters; ++reg)
        putWord(reply, measurement(reg));
    drift();
    return sealed(std::move(reply));
}

void SimSensor::drift() {
    ++readings_;
    int t = stepped(temperature_, temperatureBase_, kTemperatureSpan, kMinTemperatureRaw, kMaxTemperatureRaw,
                    rng_);
    // The walk crosses the fault value in the direction it was going: up to 0, otherwise down to
    // -2.
    if (t == kFaultRaw) // -0.01 would read as the fault value: step over it
        t = t > temperature_ ? 0 : -2;
    temperature_ = t;
    humidity_ = stepped(humidity_, humidityBase_, kHumiditySpan, 0, 10000, rng_);
    illuminance_ = stepped(illuminance_, illuminanceBase_, kIlluminanceSpan, 0, 0xFFFF, rng_);
}

} // namespace rv::sim
