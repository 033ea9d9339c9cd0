// The wave-table loader: the first filter of every voice, bringing ADPCM frames (decoded by the
// microcode) or raw 16-bit samples into DMEM, following the wave's loop and filling with silence
// what lies past its end. Wave bytes are fetched through the game's DMA routine.
#include <algorithm>

#include "audio/records.h"

using namespace kravel;
using namespace kravel::audio;

namespace {

// Audio command opcodes, each in the top byte of a command's first word. The low 24 bits are left
// for the operand, which is why operands are masked before they are combined with these.
constexpr std::uint32_t adpcm = 0x01000000, clear = 0x02000000, loadbuff = 0x04000000, setbuff = 0x08000000,
                        dmemmove = 0x0A000000, loadadpcm = 0x0B000000, setloop = 0x0F000000;
// A bit of the flags in the adpcm command. Bit 0 comes from load::first, which is 1 until the
// first piece has been decoded.
constexpr std::uint32_t flag_loop = 2;
// One ADPCM frame is 9 bytes and decodes to 16 samples; the shifts by 4 and the masks with 15
// below rest on this.
constexpr std::uint32_t frame_bytes = 9;

// Signed view of a record word, so that differences of sample positions can go below zero and be
// clamped.
std::int32_t field(std::uint8_t* rdram, std::uint32_t f, std::uint32_t offset) {
    return std::int32_t(mem_w(rdram, f + offset));
}
void set_field(std::uint8_t* rdram, std::uint32_t f, std::uint32_t offset, std::int32_t value) {
    mem_w(rdram, f + offset) = std::uint32_t(value);
}

// The repeat count of a loop record; a loop whose end is not after its start would repeat a
// step of no samples for ever, so such a wave plays unlooped.
std::uint32_t loop_count_of(std::uint8_t* rdram, std::uint32_t record) {
    // The comparison is unsigned. The 0 returned sends both pull routines down their unlooped
    // path, which keeps loop_end - loop_start above zero wherever their repeat loops run.
    if (mem_w(rdram, record + loop::end) <= mem_w(rdram, record + loop::start)) return 0;
    return mem_w(rdram, record + loop::count);
}

// Calls the routine that alLoadNew stored, with the wave address, the length and the DMA state.
// The result is the address where the bytes can be loaded from; it need not be 8-byte aligned, so
// callers take its low three bits as an offset.
std::uint32_t dma(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t f, std::uint32_t address,
                  std::int32_t bytes) {
    return std::uint32_t(call_at(rdram, ctx, mem_w(rdram, f + load::dma), address, std::uint32_t(bytes),
                                 mem_w(rdram, f + load::dma_state)));
}

// _decodeChunk with its inputs in s0-s6.
std::uint32_t decode_chunk(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t cmd, std::int32_t bytes,
                           std::uint32_t f, std::uint32_t in, std::uint32_t flags, std::uint32_t out,
                           std::int32_t samples) {
    // These registers belong to the caller under the MIPS convention, so alAdpcmPull sets up
    // SavedRegisters before it comes here.
    set_s(ctx, 0, cmd);
    set_s(ctx, 1, std::uint32_t(bytes));
    set_s(ctx, 2, f);
    set_s(ctx, 3, in);
    set_s(ctx, 4, flags);
    set_s(ctx, 5, out);
    set_s(ctx, 6, std::uint32_t(samples));
    _decodeChunk(rdram, ctx);
    return std::uint32_t(v0(ctx));
}

void count_down(std::uint8_t* rdram, std::uint32_t f) {
    const std::int32_t count = field(rdram, f, load::loop_count);
    // A count of -1 repeats without end and is left alone. Zero is left alone too: taking one from
    // it would give -1 and turn a finished loop into an endless one.
    if (count != -1 && count != 0) set_field(rdram, f, load::loop_count, count - 1);
}

} // namespace

KRAVEL_FUNC(alLoadNew) {
    const std::uint32_t f = arg(ctx, 0);
    const std::uint32_t dma_setup = arg(ctx, 1);
    const std::uint32_t heap = arg(ctx, 2);
    Frame frame(ctx, 0x28);
    mem_w(rdram, f + filter::source) = 0;
    // ADPCM is the starting handler; alLoadParam replaces it when a table of the other type is
    // set.
    mem_w(rdram, f + filter::handler) = fn::adpcm_pull;
    mem_w(rdram, f + filter::set_param) = fn::load_param;
    mem_h(rdram, f + filter::inp) = 0;
    mem_h(rdram, f + filter::outp) = 0;
    mem_w(rdram, f + filter::type) = 0;
    // Two 32-byte blocks, each room for 16 samples: state carries the decoder from one piece to
    // the next, lstate holds the samples it resumes from at a loop start.
    mem_w(rdram, f + load::state) = heap_alloc(rdram, ctx, frame, heap, 1, 32);
    mem_w(rdram, f + load::lstate) = heap_alloc(rdram, ctx, frame, heap, 1, 32);
    // The set-up routine is given the address of the dma_state field, and what it returns becomes
    // the routine that dma() calls on each fetch.
    mem_w(rdram, f + load::dma) = std::uint32_t(call_at(rdram, ctx, dma_setup, f + load::dma_state));
    mem_w(rdram, f + load::lastsam) = 0;
    mem_w(rdram, f + load::first) = 1;
    mem_w(rdram, f + load::memin) = 0;
}

KRAVEL_FUNC(alLoadParam) {
    const std::uint32_t f = arg(ctx, 0);
    const std::uint32_t code = arg(ctx, 1);
    const std::uint32_t value = arg(ctx, 2);
    Frame frame(ctx, 0x20);
    // Reset rewinds the present wave. The loop count is read again because playing has counted it
    // down, while loop start and end still stand from set_table. A reset may come before a table
    // is set, hence the test for zero.
    if (code == code::reset) {
        mem_w(rdram, f + load::lastsam) = 0;
        mem_w(rdram, f + load::first) = 1;
        mem_w(rdram, f + load::sample) = 0;
        const std::uint32_t t = mem_w(rdram, f + load::table);
        if (t != 0) {
            mem_w(rdram, f + load::memin) = mem_w(rdram, t + wave::base);
            const std::uint8_t type = mem_b(rdram, t + wave::type);
            const std::uint32_t record = mem_w(rdram, t + wave::loop);
            if ((type == wave::adpcm || type == wave::raw16) && record != 0) {
                mem_w(rdram, f + load::loop_count) = loop_count_of(rdram, record);
            }
        }
    } else if (code == code::set_table) {
        const std::uint32_t t = value;
        mem_w(rdram, f + load::table) = t;
        mem_w(rdram, f + load::sample) = 0;
        mem_w(rdram, f + load::memin) = mem_w(rdram, t + wave::base);
        const std::uint8_t type = mem_b(rdram, t + wave::type);
        const std::uint32_t record = mem_w(rdram, t + wave::loop);
        if (type == wave::adpcm) {
            mem_w(rdram, f + filter::handler) = fn::adpcm_pull;
            const std::int32_t len = std::int32_t(mem_w(rdram, t + wave::len));
            // Rounds the length down to whole frames and writes it back to the wave table itself:
            // 100 bytes become 9 * 11 = 99. Doing so again changes nothing. The end-of-wave sums
            // in alAdpcmPull divide by 9 and rely on it.
            mem_w(rdram, t + wave::len) = std::uint32_t(frame_bytes * div32(len, frame_bytes).quot);
            const std::uint32_t book = mem_w(rdram, t + wave::book);
            // Size in bytes of the codebook: the product of its first two words times 16, so 2 and
            // 4 give 128. The mask keeps the multiplication by 16 inside 32 bits.
            mem_w(rdram, f + load::book_size) = ((mem_w(rdram, book) * mem_w(rdram, book + 4)) & 0x0FFFFFFF) * 16;
        } else if (type == wave::raw16) {
            mem_w(rdram, f + filter::handler) = fn::raw16_pull;
        }
        if (type == wave::adpcm || type == wave::raw16) {
            if (record != 0) {
                mem_w(rdram, f + load::loop_start) = mem_w(rdram, record + loop::start);
                mem_w(rdram, f + load::loop_end) = mem_w(rdram, record + loop::end);
                mem_w(rdram, f + load::loop_count) = loop_count_of(rdram, record);
                if (type == wave::adpcm) {
                    // The loop's decoder state is copied to the loader's own block, as the setloop
                    // command points there.
                    call(rdram, ctx, alCopy, record + loop::state, mem_w(rdram, f + load::lstate), 32);
                }
            } else {
                // Clears what an earlier looped wave left behind; a zero count is what the pull
                // routines test.
                mem_w(rdram, f + load::loop_count) = 0;
                mem_w(rdram, f + load::loop_start) = 0;
                mem_w(rdram, f + load::loop_end) = 0;
            }
        }
    }
    ret(ctx, 0);
}

// s0 command pointer, s1 byte count, s2 loader, s3 DMEM input, s4 flags, s5 DMEM output,
// s6 sample count; v0 the command pointer after the piece.
KRAVEL_FUNC(_decodeChunk) {
    std::uint32_t cmd = s_reg(ctx, 0);
    std::int32_t bytes = std::int32_t(s_reg(ctx, 1));
    const std::uint32_t f = s_reg(ctx, 2);
    const std::uint32_t in = s_reg(ctx, 3);
    const std::uint32_t flags = s_reg(ctx, 4);
    const std::uint32_t out = s_reg(ctx, 5);
    const std::uint32_t samples = s_reg(ctx, 6);
    Frame frame(ctx, 0x20);
    std::uint32_t k = 0;
    // With no bytes to fetch the DMA is skipped, but the decode command below is still emitted, as
    // samples left from the last frame may be all that is wanted.
    if (bytes >= 1) {
        const std::uint32_t v = dma(rdram, ctx, f, mem_w(rdram, f + load::memin), bytes);
        k = v & 7;
        bytes += std::int32_t(k);
        // The load starts at the aligned address below the data and is rounded up. For 27 bytes at
        // an address ending in 5, k is 5, bytes becomes 32 and the load length 40.
        cmd = emit(rdram, cmd, setbuff | in, (std::uint32_t(bytes) & ~7u) + 8);
        cmd = emit(rdram, cmd, loadbuff, v - k);
    }
    if (flags & flag_loop) cmd = emit(rdram, cmd, setloop, mem_w(rdram, f + load::lstate) & 0x1FFFFFFF);
    // A second setbuff, needed after the load has used the first: the input now starts k bytes in,
    // and the count is in bytes, two per sample.
    cmd = emit(rdram, cmd, setbuff | ((k + in) & 0xFFFF), (out << 16) + (samples & 0x7FFF) * 2);
    cmd = emit(rdram, cmd, adpcm | flags << 16, mem_w(rdram, f + load::state) & 0x1FFFFFFF);
    // Later pieces go on from the saved state instead of starting afresh.
    mem_w(rdram, f + load::first) = 0;
    ret_u(ctx, cmd);
}

KRAVEL_FUNC(alAdpcmPull) {
    const std::uint32_t f = arg(ctx, 0);
    const std::uint32_t outp = arg(ctx, 1);
    const std::int32_t n = arg_s(ctx, 2);
    std::uint32_t cmd = stack_arg(rdram, ctx, 0x10);
    if (n == 0) {
        ret_u(ctx, cmd);
        return;
    }
    // Has to come before the first decode_chunk, which overwrites s0-s6.
    SavedRegisters saved(ctx);
    Frame frame(ctx, 0x48);
    const std::uint32_t table = mem_w(rdram, f + load::table);
    // The coefficients start 8 bytes into the book, after the two words that gave its size.
    cmd = emit(rdram, cmd, loadadpcm | (mem_w(rdram, f + load::book_size) & 0xFFFFFF),
               (mem_w(rdram, table + wave::book) + 8) & 0x1FFFFFFF);

    const std::int32_t sample = field(rdram, f, load::sample);
    const std::int32_t loop_start = field(rdram, f, load::loop_start);
    const std::int32_t loop_end = field(rdram, f, load::loop_end);
    // Strictly less: a pull that ends exactly on the loop end is still plain. The next one then
    // enters the loop branch with n_sam 0 and goes straight on to the loop start.
    const bool looped = std::uint32_t(loop_end) < std::uint32_t(sample + n) && field(rdram, f, load::loop_count) != 0;
    const std::int32_t n_sam = looped ? loop_end - sample : n;
    std::int32_t lastsam = field(rdram, f, load::lastsam);
    // lastsam is how many samples of the last decoded frame are used up, 0 meaning none are left
    // over. With lastsam 5 and n 40, 11 samples remain, 29 must be decoded, and that takes 2
    // frames or 18 bytes.
    const std::int32_t n_over = lastsam != 0 ? 16 - lastsam : 0;
    std::int32_t n_dec = std::max(n_sam - n_over, 0);
    std::int32_t frames = (n_dec + 15) >> 4;
    // The decoder puts the previous frame's 16 samples in front of the new ones. The output
    // position skips the used part of them, 10 bytes for lastsam 5, or all 32 bytes when nothing
    // is left over.
    const auto advance_output = [&] {
        mem_h(rdram, outp) = std::uint16_t(mem_h(rdram, outp) + (lastsam != 0 ? 2 * lastsam : 32));
    };

    if (looped) {
        cmd = decode_chunk(rdram, ctx, cmd, std::int32_t(frame_bytes) * frames, f, 0,
                           mem_w(rdram, f + load::first), mem_h(rdram, outp), n_dec);
        advance_output();
        lastsam = loop_start & 15;
        // The frame that holds the loop start comes from lstate, so fetching resumes at the frame
        // after it. For loop_start 100, lastsam is 4 and memin is base + 9 * 6 + 9 = base + 63.
        mem_w(rdram, f + load::memin) =
            mem_w(rdram, table + wave::base) + frame_bytes * (std::uint32_t(loop_start) >> 4) + frame_bytes;
        set_field(rdram, f, load::sample, loop_start);
        std::int32_t d = mem_h(rdram, outp);
        std::int32_t m = n_sam;
        std::int32_t remaining = n;
        for (;;) {
            remaining -= m;
            // Each repeat is decoded behind the piece before it and then moved down against it. If
            // the first output began at 0 with lastsam 5 and 2 frames, d is 10 and 96 bytes are
            // filled; (96 + 10) & ~31 gives 96, the first free byte.
            const std::int32_t scratch = ((frames + 1) * 32 + d) & ~31;
            const std::int32_t dst = d + 2 * m;
            count_down(rdram, f);
            m = std::min(remaining, loop_end - loop_start);
            // The first 16 samples come from the loop state, so that many fewer are decoded.
            n_dec = std::max(lastsam + m - 16, 0);
            frames = (n_dec + 15) >> 4;
            cmd = decode_chunk(rdram, ctx, cmd, std::int32_t(frame_bytes) * frames, f, 0,
                               mem_w(rdram, f + load::first) | flag_loop, std::uint32_t(scratch), n_dec);
            // Skips the samples that lie before the loop start in its frame and closes the gap to
            // the previous piece.
            cmd = emit(rdram, cmd, dmemmove | (std::uint32_t(scratch + 2 * lastsam) & 0xFFFFFF),
                       std::uint32_t(dst) << 16 | (std::uint32_t(2 * m) & 0xFFFF));
            d = dst;
            if (m >= remaining) break;
            loop_poll(rdram, ctx);
        }
        set_field(rdram, f, load::lastsam, (lastsam + m) & 15);
        set_field(rdram, f, load::sample, loop_start + m);
        // memin moves after the last repeat and not inside the loop, because each repeat fetches
        // from the same loop start.
        mem_w(rdram, f + load::memin) += frame_bytes * std::uint32_t(frames);
    } else {
        const std::int32_t bytes = std::int32_t(frame_bytes) * frames;
        const std::uint32_t memin = mem_w(rdram, f + load::memin);
        // How far the wanted frames reach past the end of the wave; negative while the end is
        // still ahead.
        const std::int32_t past = std::int32_t(memin + std::uint32_t(bytes) - mem_w(rdram, table + wave::base) -
                                               mem_w(rdram, table + wave::len));
        const std::int32_t over = std::max(past, 0);
        // Whole frames past the end become silence, at most as many samples as are at hand. With 3
        // frames wanted and 18 bytes of them past the end, 32 samples are cleared and 9 bytes
        // loaded.
        const std::int32_t n_clear = std::min(16 * (over / 9), n_over + n_sam);
        // Can be zero or negative once memin has moved beyond the end; _decodeChunk then makes no
        // DMA call.
        const std::int32_t n_load = bytes - over;
        bool decoded = false;
        if ((n_clear & ~15) < n) {
            cmd = decode_chunk(rdram, ctx, cmd, n_load, f, 0, mem_w(rdram, f + load::first), mem_h(rdram, outp),
                               n_sam - n_clear);
            advance_output();
            set_field(rdram, f, load::lastsam, (n + lastsam) & 15);
            set_field(rdram, f, load::sample, field(rdram, f, load::sample) + n);
            decoded = true;
        } else {
            set_field(rdram, f, load::lastsam, 0);
        }
        // Moves on by the full amount even past the end, so that later pulls find themselves past
        // it too and stay silent.
        mem_w(rdram, f + load::memin) = memin + std::uint32_t(bytes);
        if (n_clear > 0) {
            // Nothing of the last frame may carry over into the next pull once silence has begun.
            set_field(rdram, f, load::lastsam, 0);
            // The silence follows the decoded part: with lastsam 0, n 48 and 32 samples to clear,
            // it starts 32 bytes in, after 16 decoded samples. With nothing decoded it starts at
            // the output position.
            const std::int32_t d = decoded ? 2 * (n_over + n_sam) - 2 * n_clear : 0;
            cmd = emit(rdram, cmd, clear | (std::uint32_t(d + mem_h(rdram, outp)) & 0xFFFFFF),
                       std::uint32_t(2 * n_clear));
        }
    }
    ret_u(ctx, cmd);
}

KRAVEL_FUNC(alRaw16Pull) {
    const std::uint32_t f = arg(ctx, 0);
    const std::uint32_t outp = arg(ctx, 1);
    const std::int32_t n = arg_s(ctx, 2);
    std::uint32_t cmd = stack_arg(rdram, ctx, 0x10);
    if (n == 0) {
        ret_u(ctx, cmd);
        return;
    }
    Frame frame(ctx, 0x40);
    const std::uint32_t table = mem_w(rdram, f + load::table);
    const std::int32_t sample = field(rdram, f, load::sample);
    const std::int32_t loop_start = field(rdram, f, load::loop_start);
    const std::int32_t loop_end = field(rdram, f, load::loop_end);
    // Same strict test as in alAdpcmPull: a pull that ends on the loop end stays plain, and the
    // next one starts with m 0 and skips the first load.
    if (std::uint32_t(sample + n) > std::uint32_t(loop_end) && field(rdram, f, load::loop_count) != 0) {
        std::int32_t m = loop_end - sample;
        std::uint32_t k = 0;
        if (m > 0) {
            const std::uint32_t v = dma(rdram, ctx, f, mem_w(rdram, f + load::memin), 2 * m);
            k = v & 7;
            cmd = emit(rdram, cmd, setbuff | mem_h(rdram, outp), (((k + 2 * std::uint32_t(m)) & ~7u) + 8) & 0xFFF8);
            cmd = emit(rdram, cmd, loadbuff, v & ~7u);
        }
        // The load began k bytes before the wanted data, so the output position handed back moves
        // up by k to the first real sample.
        mem_h(rdram, outp) = std::uint16_t(mem_h(rdram, outp) + k);
        set_field(rdram, f, load::sample, loop_start);
        mem_w(rdram, f + load::memin) = mem_w(rdram, table + wave::base) + 2 * std::uint32_t(loop_start);
        std::int32_t dst = mem_h(rdram, outp);
        std::int32_t remaining = n;
        for (;;) {
            dst += 2 * m;
            remaining -= m;
            count_down(rdram, f);
            m = std::min(remaining, loop_end - loop_start);
            const std::uint32_t v = dma(rdram, ctx, f, mem_w(rdram, f + load::memin), 2 * m);
            k = v & 7;
            // Loads go to an 8-byte boundary, while the next piece has to start right behind the
            // last. With dst 0x14C and k 2, a is 4: the data is loaded at 0x150, the wanted part
            // begins at 0x152 and is moved down to 0x14C.
            const std::uint32_t a = (dst & 7) != 0 ? 8 - std::uint32_t(dst & 7) : 0;
            cmd = emit(rdram, cmd, setbuff | (std::uint32_t(dst) + a), ((k + 2 * std::uint32_t(m)) & ~7u) + 8);
            cmd = emit(rdram, cmd, loadbuff, v - k);
            if (k != 0 || a != 0) {
                cmd = emit(rdram, cmd, dmemmove | ((k + std::uint32_t(dst) + a) & 0xFFFFFF),
                           std::uint32_t(dst) << 16 | 2 * std::uint32_t(m));
            }
            // m is at most remaining, so this ends the loop when the piece covers all that was
            // left. Sample and memin are then advanced by this last piece alone, as each repeat
            // began again at the loop start.
            if (m >= remaining) break;
            loop_poll(rdram, ctx);
        }
        set_field(rdram, f, load::sample, field(rdram, f, load::sample) + m);
        mem_w(rdram, f + load::memin) += 2 * std::uint32_t(m);
    } else {
        const std::int32_t bytes = 2 * n;
        const std::uint32_t memin = mem_w(rdram, f + load::memin);
        const std::int32_t past = std::int32_t(memin + std::uint32_t(bytes) - mem_w(rdram, table + wave::base) -
                                               mem_w(rdram, table + wave::len));
        // Clamped to the size of the pull, so a wave that ended earlier gives nothing to load and
        // a clear of the whole pull.
        const std::int32_t over = std::min(std::max(past, 0), bytes);
        if (over < bytes) {
            const std::uint32_t v = dma(rdram, ctx, f, memin, bytes - over);
            const std::uint32_t k = v & 7;
            cmd = emit(rdram, cmd, setbuff | mem_h(rdram, outp),
                       (((k + std::uint32_t(bytes - over)) & ~7u) + 8) & 0xFFF8);
            cmd = emit(rdram, cmd, loadbuff, v & ~7u);
            mem_h(rdram, outp) = std::uint16_t(mem_h(rdram, outp) + k);
            set_field(rdram, f, load::sample, sample + n);
        }
        mem_w(rdram, f + load::memin) = memin + std::uint32_t(bytes);
        if (over > 0) {
            // Reads the output position again, as the load above may have moved it by k. With 368
            // bytes wanted and 100 of them past the end, 268 are loaded and the clear starts 268
            // bytes in.
            cmd = emit(rdram, cmd, clear | ((mem_h(rdram, outp) + std::uint32_t(bytes - over)) & 0xFFFFFF),
                       std::uint32_t(over));
        }
    }
    ret_u(ctx, cmd);
}
