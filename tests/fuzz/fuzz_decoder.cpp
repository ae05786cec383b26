// The reply formatter, over any chunk read as a reply, with every kind of command last sent and every
// parameter slot.
#include "response/decoder.h"

#include <fuzzer/FuzzedDataProvider.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    rv::response::DecoderState state;
    state.CmdKind = in.ConsumeIntegral<std::int16_t>();
    state.ReadIndex = in.ConsumeIntegral<std::int16_t>();
    state.FaultCount = in.ConsumeIntegral<std::int32_t>();
    state.startText = QString::fromUtf8(in.ConsumeRandomLengthString(24));
    state.errCounterCaption = QString::fromUtf8(in.ConsumeRandomLengthString(24));
    const std::vector<std::uint8_t> chunk = in.ConsumeRemainingBytes<std::uint8_t>();
    const auto reply = rv::protocol::parseReply(chunk);
    if (!reply)
        return 0;
    // The kinds the tool sends most often get a fair share of the runs.
    static constexpr std::int16_t kinds[] = {1, 2, 5};
    for (int pass = 0; pass < 2; ++pass) {
        const auto writes = rv::response::format(*reply, state);
        for (const auto& w : writes)
            if (w.text.size() > static_cast<qsizetype>(chunk.size()) + 32)
                __builtin_trap(); // a write never invents more text than the chunk holds
        state.CmdKind = kinds[static_cast<std::uint16_t>(state.CmdKind) % 3];
        state.ReadIndex = static_cast<std::int16_t>(static_cast<std::uint16_t>(state.ReadIndex) % 10 - 1);
    }
    return 0;
}
