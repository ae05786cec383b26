/*
 * Builds read requests as values and turns them into bytes ready to send. The request functions
 * only fill in fields and check nothing. readFrame then picks the byte layout by kind and has
 * sealedFrame append the CRC.
 */
#include "protocol/encode.h"

#include "protocol/codes.h"
#include "protocol/registers.h"

namespace rv::protocol {

namespace {
Frame sealedFrame(Frame body) {
    seal(body);
    return body;
}

constexpr std::uint8_t kRead = code(Function::ReadHoldingRegisters);
} // namespace

Request addressRead() {
    Request q;
    q.kind = Kind::AddressRead;
    q.address = kAnyAddress;
    q.function = code(Function::ReadAddress);
    return q;
}

Request parameterRead(std::uint8_t address, int slot) {
    Request q;
    q.kind = Kind::ParameterRead;
    q.address = address;
    q.function = kRead;
    q.slot = static_cast<std::int8_t>(slot);
    return q;
}

Request dataQuery(std::uint8_t address, std::uint8_t start, std::uint8_t count) {
    Request q;
    q.kind = Kind::DataQuery;
    q.address = address;
    q.function = kRead;
    q.start = start;
    q.count = count;
    return q;
}

Frame readFrame(const Request& q) {
    switch (q.kind) {
    case Kind::AddressRead:
        return sealedFrame(Frame(kAddressReadBody.begin(), kAddressReadBody.end()));
    case Kind::ParameterRead: {
        // The slot indexes the table below, so one out of range gives an empty frame instead.
        if (q.slot < 0 || q.slot >= kSlotCount)
            return {};
        const ParameterSlot& s = kParameterSlots[static_cast<std::size_t>(q.slot)];
        return sealedFrame({q.address, kRead, 0, s.readRegister, 0, s.readCount});
    }
    case Kind::DataQuery:
        // Start and count are one byte each, so their high bytes are 0: address 1, start 0, count
        // 3 gives 01 03 00 00 00 03, then CRC 05 CB.
        return sealedFrame({q.address, kRead, 0, q.start, 0, q.count});
    default:
        return {};
    }
}

} // namespace rv::protocol
