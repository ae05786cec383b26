#pragma once
// The frame codec: a frame's bytes, its sealing with the Modbus CRC-16, and the hex texts in which
// frames and received bytes are shown.

#include "protocol/crc.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <span>
#include <vector>

namespace rv {

// A frame: unsigned bytes, index 0 first on the wire, the CRC's low byte before its high byte last.
using Frame = std::vector<std::uint8_t>;

// Modbus CRC-16 over all of `bytes`: the protocol's one CRC.
using protocol::crc16;

// The CRC over bytes 0..j of `cmdstring`: HiByte gets its low 8 bits (sent first), LoByte its high 8 bits.
// j = -1 covers nothing and leaves FF FF. j must be below the frame's length.
void Crc16(const Frame& cmdstring, std::int16_t j, std::uint8_t& HiByte, std::uint8_t& LoByte);

// Runs Crc16 over bytes 0..j and stores the two CRC bytes at j+1 and j+2 (growing the frame if need be).
void sealFrame(Frame& frame, std::int16_t j, std::uint8_t& HiByte, std::uint8_t& LoByte);
// Appends the CRC of all the bytes so far, low byte first: for callers that need no CRC bytes back
// (the builders, the simulator). The same as sealFrame over bytes 0..size-1.
void seal(Frame& frame);

// One byte as two upper-case hex digits ("00" .. "FF").
QString FormatHex(std::uint8_t bb);

// Sent-frame form: every byte's two digits followed by one space ("01 03 ... CB ").
QString sentFrameText(std::span<const std::uint8_t> bytes);

// Received-data form: one space before every byte's two digits (" 01 03 06").
QString receivedDataText(std::span<const std::uint8_t> bytes);

// Conversions between frames and the byte arrays the sockets carry.
QByteArray toByteArray(const Frame& frame);
Frame toFrame(const QByteArray& bytes);

inline std::span<const std::uint8_t> asBytes(const QByteArray& a) {
    return {reinterpret_cast<const std::uint8_t*>(a.constData()), static_cast<std::size_t>(a.size())};
}

} // namespace rv
