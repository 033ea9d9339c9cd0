// The sequence player's controls: each posts one event with delay 0 into the player's event
// queue (at offset 0x48 of any player record), for the player's handler on the audio thread.
#include "audio/records.h"

using namespace kravel;
using namespace kravel::audio;

namespace {

constexpr std::uint32_t player_queue = 0x48;
constexpr std::int16_t set_vol = 10, set_seq = 13, set_bank = 14, play = 15, stop_request = 17;

// The event at sp+0x18 of the function's 40-byte frame (ra at sp+0x14): its type and, when
// `word` is set, the data word at +4; the rest of the record is not written.
void post(std::uint8_t* rdram, kravel_context* ctx, std::int16_t type, const std::uint32_t* word,
          const std::uint16_t* half) {
    const std::uint32_t player = arg(ctx, 0);
    Frame frame(ctx, 40);
    mem_w(rdram, frame.at(0x14)) = std::uint32_t(ctx->r31);
    const std::uint32_t event = frame.at(0x18);
    mem_h(rdram, event) = std::uint16_t(type);
    if (word) mem_w(rdram, event + 4) = *word;
    if (half) mem_h(rdram, event + 4) = *half;
    call(rdram, ctx, alEvtqPostEvent, player + player_queue, event, 0);
}

} // namespace

KRAVEL_FUNC(alSeqpSetSeq) {
    const std::uint32_t seq = arg(ctx, 1);
    post(rdram, ctx, set_seq, &seq, nullptr);
}

KRAVEL_FUNC(alSeqpSetBank) {
    const std::uint32_t bank = arg(ctx, 1);
    post(rdram, ctx, set_bank, &bank, nullptr);
}

KRAVEL_FUNC(alSeqpPlay) { post(rdram, ctx, play, nullptr, nullptr); }

KRAVEL_FUNC(alSeqpStop) { post(rdram, ctx, stop_request, nullptr, nullptr); }

KRAVEL_FUNC(alSeqpSetVol) {
    const std::uint16_t volume = std::uint16_t(arg(ctx, 1));
    post(rdram, ctx, set_vol, nullptr, &volume);
}
