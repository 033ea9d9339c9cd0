// The game's sound engine: the audio manager (heap, banks, synthesizer, sample cache, audio
// thread), the music and sound-effect channels, the oscillators of the sequence player, the
// game's own compact sequence player, the sound manager and the vehicle-driven sounds.
#pragma once

#include <cstdint>

#include "common/translated.h"
#include "kravel/kravel.h"

// Audio manager.
KRAVEL_FUNC(func_80000450);   // audio system set-up
KRAVEL_FUNC(func_80001760);   // create: a0 synth config, a1 thread priority, a2 {rate, frames, commands}
KRAVEL_FUNC(func_80001A54);   // audio thread
KRAVEL_FUNC(func_80001CA0);   // one audio frame: a0 output to fill, a1 output finished last or 0
KRAVEL_FUNC(func_80001E50);   // task-done check
KRAVEL_FUNC(func_80002028);   // sample DMA set-up hook: a0 state slot; v0 the DMA callback
KRAVEL_FUNC(func_80001E90);   // sample DMA callback: a0 ROM offset, a1 length, a2 state
KRAVEL_FUNC(func_80002060);   // per-frame DMA housekeeping

// Music and sound-effect channels.
KRAVEL_FUNC(func_80000638);   // music set-up
KRAVEL_FUNC(func_8000144C);   // sound-effect set-up
KRAVEL_FUNC(func_80000978);   // per-frame music service
KRAVEL_FUNC(func_800015C4);   // per-frame sound-effect service
KRAVEL_FUNC(func_800008D0);   // a0 channel: starts the copy of its sequence data
KRAVEL_FUNC(func_800005C0);   // music start: a0 sequence, a1 channel
KRAVEL_FUNC(func_80000610);   // music stop: a0 channel
KRAVEL_FUNC(func_800013C0);   // sound start: a0 sound, a1 channel
KRAVEL_FUNC(func_80001418);   // sound stop: a0 channel
KRAVEL_FUNC(func_80001444);   // does nothing

// Oscillators.
KRAVEL_FUNC(func_80000AFC);   // a0 depth; f0 depth in cents
KRAVEL_FUNC(func_80000B4C);   // start: a0 &state, a1 &value, a2 type, a3 rate, [sp+0x10] depth, [sp+0x14] delay
KRAVEL_FUNC(func_80000E24);   // update: a0 state, a1 &value; v0 microseconds to the next update
KRAVEL_FUNC(func_800013A0);   // stop: a0 state

// Compact sequence player.
KRAVEL_FUNC(func_80004C50);   // create: a0 player, a1 configuration
KRAVEL_FUNC(func_80004DBC);   // voice handler: a0 player; v0 microseconds to the next call
KRAVEL_FUNC(func_800052FC);   // posts the next tick
KRAVEL_FUNC(func_8000536C);   // handles the next sequence event
KRAVEL_FUNC(func_80005434);   // MIDI message: a0 player, a1 event
KRAVEL_FUNC(func_80005D6C);   // meta message: a0 player, a1 event
KRAVEL_FUNC(func_80005EFC);   // repost: a0 event queue, a1 queue item
KRAVEL_FUNC(func_80005F9C);   // tempo to tick length: a0 player, a1 tempo (f32 bits)
KRAVEL_FUNC(alSynSetPan);     // a0 synthesizer, a1 voice, a2 pan

// Sound manager.
KRAVEL_FUNC(func_80002180);   // per-frame update
KRAVEL_FUNC(func_800048B0);   // music fade: f12 seconds, a1 fade in, a2 channel, a3 final level; v0 1 when done
KRAVEL_FUNC(func_80002E3C);   // a0 channel, a1 selector, a2 slot
KRAVEL_FUNC(func_80004A5C);   // resets the mix of the seven channels
KRAVEL_FUNC(func_80004BF8);   // stops the seven channels
KRAVEL_FUNC(func_80004A34);   // runs the sound-effect and music services

// Vehicle-driven sounds.
KRAVEL_FUNC(func_80002F74);   // engine pitch: a0 vehicle, a1 channel
KRAVEL_FUNC(func_80003030);   // contact sound: a0 vehicle, a1 channel, a2 pan mode
KRAVEL_FUNC(func_800031D8);   // contact sound start: a0 channel, a1 variant flag, a2 contact code
KRAVEL_FUNC(func_80003288);   // node sound: a0 vehicle, a1 channel, a2 pan mode
KRAVEL_FUNC(func_80003344);   // course ambience of one vehicle: a0 vehicle
KRAVEL_FUNC(func_80003A4C);   // course ambience: a0 vehicle, a1 channel, a2 pan, a3 slot
KRAVEL_FUNC(func_80003FC8);   // delayed engine copy: a0 vehicle, a1 channel, a2 second channel, a3 selector, [sp+0x10] slot

namespace kravel::system::sound {

// Records and words of the sound engine (N64 addresses).
namespace addr {
inline constexpr std::uint32_t heap_buffer = 0x800C7CD8;
inline constexpr std::uint32_t heap_base = 0x800C7CE0;
inline constexpr std::uint32_t heap_length = 270000;
inline constexpr std::uint32_t audio_heap = 0x80109B88;
inline constexpr std::uint32_t bank_file_1 = 0x80109B98;
inline constexpr std::uint32_t bank_file_2 = 0x80109B9C;
inline constexpr std::uint32_t synth_config = 0x80109BA0;
inline constexpr std::uint32_t output_mode = 0x8019E4A0;      // u8: 1 centres every pan
inline constexpr std::uint32_t music_volume = 0x8019E4A2;     // u16
inline constexpr std::uint32_t sfx_volumes = 0x8019E4A4;      // u16[7]
inline constexpr std::uint32_t frame_size = 0x8010C75C;
inline constexpr std::uint32_t frame_min = 0x8010C758;
inline constexpr std::uint32_t frame_max = 0x8010C760;
inline constexpr std::uint32_t max_commands = 0x8010C764;
inline constexpr std::uint32_t globals_ptr = 0x80092E40;
inline constexpr std::uint32_t audio_globals = 0x8010A3D8;
inline constexpr std::uint32_t cmd_lists = 0x8010A190;
inline constexpr std::uint32_t outputs = 0x8010A198;
inline constexpr std::uint32_t audio_thread = 0x8010A1A8;
inline constexpr std::uint32_t audio_stack_top = 0x8010C428;
inline constexpr std::uint32_t audio_queue = 0x8010A358;
inline constexpr std::uint32_t audio_messages = 0x8010A370;
inline constexpr std::uint32_t spare_queue = 0x8010A398;
inline constexpr std::uint32_t spare_messages = 0x8010A3B0;
inline constexpr std::uint32_t dma_queue = 0x8010C948;
inline constexpr std::uint32_t dma_messages = 0x8010C960;
inline constexpr std::uint32_t dma_iomsgs = 0x8010C768;
inline constexpr std::uint32_t dma_state = 0x8010C428;
inline constexpr std::uint32_t dma_buffers = 0x8010C438;
inline constexpr std::uint32_t frame_counter = 0x8007F554;
inline constexpr std::uint32_t dma_count = 0x8007F558;
inline constexpr std::uint32_t retrace_count = 0x8007F550;
inline constexpr std::uint32_t cmd_index = 0x8007F55C;
inline constexpr std::uint32_t task_done_word = 0x8007F560;
inline constexpr std::uint32_t ai_length = 0xA4500004;

inline constexpr std::uint32_t music_channel = 0x80109BC8;
inline constexpr std::uint32_t music_dma_queue = 0x80109BE8;
inline constexpr std::uint32_t seq_bank = 0x80109C18;
inline constexpr std::uint32_t sfx_bank = 0x80109C1C;
inline constexpr std::uint32_t sfx_instrument = 0x80109C20;
inline constexpr std::uint32_t sfx_sound = 0x80109C24;
inline constexpr std::uint32_t sfx_channels = 0x80109C28;   // 7 x 24 bytes
inline constexpr std::uint32_t osc_free_list = 0x80109CD0;

inline constexpr std::uint32_t game_state = 0x8013FF88;
inline constexpr std::uint32_t game_options = 0x8013FF90;
inline constexpr std::uint32_t course = 0x8013FF9B;          // s8
inline constexpr std::uint32_t race_phase = 0x8013FF38;
inline constexpr std::uint32_t place_1 = 0x8013FF3C, place_2 = 0x8013FF40;
inline constexpr std::uint32_t course_record_ptr = 0x8013FF68;
inline constexpr std::uint32_t vehicle_1 = 0x8013FFB0, vehicle_2 = 0x80142050;

// Sound manager globals.
inline constexpr std::uint32_t kind_loop_playing = 0x80081EF8;
inline constexpr std::uint32_t ambient_playing = 0x80081EFC;   // u8[2]
inline constexpr std::uint32_t last_select = 0x80081F00;       // u8[2]
inline constexpr std::uint32_t delay_counter = 0x80081F04, delay_armed = 0x80081F08, delay_active = 0x80081F0C,
                               last_kind = 0x80081F10;           // u8[2] each
inline constexpr std::uint32_t race_music_step = 0x80081F18;
inline constexpr std::uint32_t results_armed = 0x80081F1C;
inline constexpr std::uint32_t finish_armed = 0x80081F20;
inline constexpr std::uint32_t pause_armed = 0x80081F24;
inline constexpr std::uint32_t start_counter = 0x80081F28;
inline constexpr std::uint32_t fade_counter = 0x80081F2C;
inline constexpr std::uint32_t saved_volumes = 0x8010C9F0;     // s32[7]
inline constexpr std::uint32_t pause_saved = 0x8010CA0C;
inline constexpr std::uint32_t ambient_node = 0x8010CA10;      // u16[2]
inline constexpr std::uint32_t ambient_sound = 0x8010CA14;     // s16[2]
inline constexpr std::uint32_t countdown_volumes = 0x8010CA18; // u16[2]
inline constexpr std::uint32_t fade_delta = 0x8010CA1C;
inline constexpr std::uint32_t fade_steps = 0x8010CA20;
inline constexpr std::uint32_t ambient_volume_copy = 0x8010C9B0;   // s16
inline constexpr std::uint32_t source_angle = 0x8010C9B8;      // f32[2]
inline constexpr std::uint32_t source_distance = 0x8010C9C0;   // f32[2]
inline constexpr std::uint32_t pitch_history = 0x8010C9C8;     // f32[2][5]
} // namespace addr

// Game data of the ROM that this code reads.
namespace data {
inline constexpr std::uint32_t music_commands = 0x80094D90;   // jump table of the music service
inline constexpr std::uint32_t depth_step = 0x80094DA4;       // f32
inline constexpr std::uint32_t tremolo_scale = 0x80094DA8;    // f64
inline constexpr std::uint32_t vibrato_scale = 0x80094DB0;    // f64
inline constexpr std::uint32_t cents_up = 0x80098950;         // f32
inline constexpr std::uint32_t cents_down = 0x80098954;       // f32
inline constexpr std::uint32_t speed_multiplier = 0x80094E00; // f64
inline constexpr std::uint32_t speed_divisor = 0x80094E08;    // f64
inline constexpr std::uint32_t pitch_decay = 0x80094E10;      // f64
} // namespace data

// Cartridge offsets.
namespace rom {
inline constexpr std::uint32_t bank_file_1 = 0x49FAD0, bank_file_1_size = 0x3620, bank_data_1 = 0x4A30F0;
inline constexpr std::uint32_t bank_file_2 = 0x5A0490, bank_file_2_size = 0x23B0, bank_data_2 = 0x5A2840;
inline constexpr std::uint32_t seq_bank = 0x57B330;
} // namespace rom

// Offsets of the channel records.
namespace music {
inline constexpr std::uint32_t sequence = 0x00, command = 0x04, player = 0x08, reader = 0x0C, data = 0x10,
                               level = 0x14, iomsg = 0x1C;
inline constexpr std::uint32_t data_size = 20000;
} // namespace music
namespace sfx {
inline constexpr std::uint32_t size = 24, sndp = 0x00, sound = 0x04, sound_id = 0x06, command = 0x08, volume = 0x0C,
                               pan = 0x0E, fx_mix = 0x0F, pitch = 0x14;
inline constexpr std::uint32_t channel(std::uint32_t c) { return addr::sfx_channels + size * c; }
} // namespace sfx

// Routines of neighbouring folders, reached through the function lookup.
namespace fn {
inline constexpr std::uint32_t alHeapDBAlloc = 0x80065B40;
inline constexpr std::uint32_t alBnkfNew = 0x80065CA4;
inline constexpr std::uint32_t alInit = 0x80067B7C;
inline constexpr std::uint32_t alClose = 0x80067B44;
inline constexpr std::uint32_t alLink = 0x80067B20;
inline constexpr std::uint32_t alUnlink = 0x80067AF0;
inline constexpr std::uint32_t alAudioFrame = 0x80068138;
inline constexpr std::uint32_t alSynRemovePlayer = 0x80071250;
inline constexpr std::uint32_t alSynAddPlayer = 0x8006A4A0;
inline constexpr std::uint32_t alEvtqNew = 0x8006A42C;
inline constexpr std::uint32_t alEvtqPostEvent = 0x8006A27C;
inline constexpr std::uint32_t alEvtqNextEvent = 0x8006A3A0;
inline constexpr std::uint32_t alEvtqFlushType = 0x8006A160;
inline constexpr std::uint32_t alCSeqNew = 0x8006672C;
inline constexpr std::uint32_t alCSeqNextEvent = 0x80066434;
inline constexpr std::uint32_t alCSeqNextDelta = 0x80066B1C;
inline constexpr std::uint32_t alSndpNew = 0x800674E4;
inline constexpr std::uint32_t alSndpAllocate = 0x80067620;
inline constexpr std::uint32_t alSndpPlay = 0x80067920;
inline constexpr std::uint32_t alSndpSetVol = 0x800676E0;
inline constexpr std::uint32_t alSndpSetPan = 0x80067740;
inline constexpr std::uint32_t alSndpSetFXMix = 0x800677A0;
inline constexpr std::uint32_t initChanState = 0x80069F64;
inline constexpr std::uint32_t initFromBank = 0x800688F4;
inline constexpr std::uint32_t setInstChanState = 0x80068820;
inline constexpr std::uint32_t lookupSoundQuick = 0x80068F20;
inline constexpr std::uint32_t mapVoice = 0x80068EB0;
inline constexpr std::uint32_t lookupVoice = 0x80068E3C;
inline constexpr std::uint32_t unmapVoice = 0x80068C30;
inline constexpr std::uint32_t seqpReleaseVoice = 0x80068A5C;
inline constexpr std::uint32_t seqpStopOsc = 0x80069E60;
inline constexpr std::uint32_t voiceNeedsNoteKill = 0x80068B88;
inline constexpr std::uint32_t vsVol = 0x800689D4;
inline constexpr std::uint32_t alSynAllocVoice = 0x8006A838;
inline constexpr std::uint32_t alSynFreeVoice = 0x8006A570;
inline constexpr std::uint32_t alSynStartVoiceParams = 0x8006A980;
inline constexpr std::uint32_t alSynStopVoice = 0x8006A4F0;
inline constexpr std::uint32_t alSynSetVol = 0x8006A620;
inline constexpr std::uint32_t alSynSetPitch = 0x8006A6C0;
inline constexpr std::uint32_t alSynSetFXMix = 0x8006AA70;
inline constexpr std::uint32_t cents_to_ratio = 0x80066D00;
inline constexpr std::uint32_t sinf = 0x80066D50;
inline constexpr std::uint32_t vehicle_direction = 0x8005C4C0;   // func_8005C4C0
} // namespace fn

} // namespace kravel::system::sound
