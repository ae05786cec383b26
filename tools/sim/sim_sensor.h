#pragma once
// One simulated sensor as a Modbus-RTU slave: requests are framed out of the byte stream, checked and
// answered. No sockets here, so tests drive it with plain bytes.

#include "protocol/codes.h"
#include "protocol/frame.h"
#include "protocol/registers.h"

#include <QString>
#include <array>
#include <cstdint>
#include <random>
#include <span>
#include <vector>

namespace rv::sim {

// The request to the address 0xFA with function 0x25 asks whoever listens for its address.
inline constexpr std::uint8_t kAddressReadStation = protocol::kAnyAddress;
inline constexpr std::uint8_t kAddressReadFunction = protocol::code(protocol::Function::ReadAddress);
inline constexpr std::uint8_t kReadFunction = protocol::code(protocol::Function::ReadHoldingRegisters);
inline constexpr std::uint8_t kWriteFunction = protocol::code(protocol::Function::WriteSingleRegister);

// Addresses a sensor may take: the range the tool's address change gives.
using protocol::kMaxAddress;
using protocol::kMinAddress;

// Modbus exception codes.
inline constexpr std::uint8_t kIllegalFunction = 1;
inline constexpr std::uint8_t kIllegalDataAddress = 2;
inline constexpr std::uint8_t kIllegalDataValue = 3;

// The raw temperature the tool shows as a fault reading (-0.01 as an unsigned register).
inline constexpr int kFaultRaw = protocol::signedReading(protocol::kFaultValue);
// What a temperature register can carry so that the tool shows it as it is: -455.35 to 200.00.
inline constexpr int kMinTemperatureRaw = protocol::signedReading(protocol::kNegativeAbove + 1);
inline constexpr int kMaxTemperatureRaw = protocol::kNegativeAbove;

struct SensorSetup {
    std::uint8_t address = 1;
    double temperature = 23.45; // degrees Celsius
    double humidity = 56.78;    // percent relative humidity
    std::uint16_t illuminance = 320;
    std::uint32_t deviceCode = 100001; // 24 bits
    std::uint32_t seed = 1;            // drift of the readings
    int faultAfter = 0;                // readings before the temperature probe fails; 0: never
};

// One request answered: the request frame as it came, the reply frame and a short description.
struct Served {
    Frame request;
    Frame reply;
    QString note;
};

class SimSensor {
public:
    explicit SimSensor(const SensorSetup& setup);

    // Appends bytes from the stream and answers every complete request addressed to this sensor, in
    // order. Bytes of a frame with a bad CRC are skipped one at a time until a good frame lines up;
    // good frames for another address are skipped whole.
    std::vector<Served> feed(std::span<const std::uint8_t> bytes);

    // After a silence on the line: the bytes that wait for the rest of a frame are taken as noise and
    // dropped one at a time, answering any request found behind them.
    std::vector<Served> flushStale();

    // Bytes that wait for the rest of a frame.
    std::size_t pending() const { return buffer_.size(); }
    // A new connection starts a new stream; what the sensor stores stays.
    void clearStream() { buffer_.clear(); }

    // The unsolicited frame of the upload mode: the reply to a data query of the three measurement
    // registers. Moves the readings on like a query does.
    Frame uploadFrame();

    // Register 2 of the parameter block: 1 while the sensor uploads on its own.
    bool uploading() const { return holding(0x02) == 1; }
    void setUploading(bool on) { setHolding(0x02, on ? 1 : 0); }

    std::uint8_t address() const { return address_; }

    // The measurement registers as the next read will give them: register 0 temperature x 100 (two's
    // complement), 1 humidity x 100, 2 illuminance.
    std::uint16_t measurement(int reg) const;

    // Parameter registers 0x02 to 0x1B as stored.
    std::uint16_t holding(int reg) const;
    void setHolding(int reg, std::uint16_t value);

    static constexpr int kFirstParameter = protocol::kParameterSlots.front().readRegister;
    static constexpr int kLastParameter =
        protocol::kParameterSlots.back().readRegister + protocol::kParameterSlots.back().readCount - 1;

    // Length of the request that starts the buffer, or 0 while too few bytes are there to tell.
    static std::size_t requestLength(std::span<const std::uint8_t> head);

private:
    std::vector<Served> process(bool stale);
    Served answer(const Frame& request);
    Served readRegisters(const Frame& request);
    Served writeRegister(const Frame& request);
    void drift();

    std::uint8_t address_;
    int temperatureBase_, humidityBase_, illuminanceBase_;
    int temperature_, humidity_, illuminance_;
    int faultAfter_;
    int readings_ = 0; // measurements given
    std::array<std::uint16_t, kLastParameter + 1> holding_{};
    std::mt19937 rng_;
    Frame buffer_;
};

// The frame `body` followed by its CRC, low byte first.
Frame sealed(Frame body);

// The exception reply: address, function | 0x80, code, CRC.
Frame exceptionReply(std::uint8_t station, std::uint8_t function, std::uint8_t code);

// True when the last two bytes of `frame` are the CRC of the bytes before them.
bool crcMatches(std::span<const std::uint8_t> frame);

// Hex text of a frame without the trailing space: "01 03 00 00 00 03 05 CB".
QString hexText(std::span<const std::uint8_t> frame);

} // namespace rv::sim
