// The game's audio library as translated code: the audio heap and lists, bank files, the event
// queue, the synthesizer with its voices and parameter updates, and the filter chain that writes
// each frame's RSP audio command list (loader, resampler, envelope mixer, buses, save filter).
// The list is run by rsp_ucode_7F330 (kravel/rsp.h), a native interpreter of the command format.
#pragma once

#include <span>

#include "common/translated.h"
#include "kravel/kravel.h"

// Heap, lists and small routines.
KRAVEL_FUNC(alHeapInit);
KRAVEL_FUNC(alHeapDBAlloc);
KRAVEL_FUNC(alCopy);
KRAVEL_FUNC(alLink);
KRAVEL_FUNC(alUnlink);
KRAVEL_FUNC(alClose);
KRAVEL_FUNC(alSynSetPriority);
KRAVEL_FUNC(alCents2Ratio);
KRAVEL_FUNC(__alNoOp);

// Bank and sequence-bank files.
KRAVEL_FUNC(alBnkfNew);
KRAVEL_FUNC(__bnkfPatchInst);
KRAVEL_FUNC(alSeqFileNew);

// Event queue.
KRAVEL_FUNC(alEvtqNew);
KRAVEL_FUNC(alEvtqPostEvent);
KRAVEL_FUNC(alEvtqNextEvent);
KRAVEL_FUNC(alEvtqFlushType);
KRAVEL_FUNC(alEvtqFlush);

// Buses and the save filter.
KRAVEL_FUNC(alAuxBusNew);
KRAVEL_FUNC(alMainBusNew);
KRAVEL_FUNC(alMainBusParam);
KRAVEL_FUNC(alAuxBusPull);
KRAVEL_FUNC(alMainBusPull);
KRAVEL_FUNC(alSaveNew);
KRAVEL_FUNC(alSaveParam);
KRAVEL_FUNC(alSavePull);

// Wave-table loader. _decodeChunk takes its inputs in s0-s6: command pointer, byte count,
// loader, DMEM input offset, ADPCM flags, DMEM output offset, sample count.
KRAVEL_FUNC(alLoadNew);
KRAVEL_FUNC(alLoadParam);
KRAVEL_FUNC(alAdpcmPull);
KRAVEL_FUNC(alRaw16Pull);
KRAVEL_FUNC(_decodeChunk);

// Resampler.
KRAVEL_FUNC(alResampleNew);
KRAVEL_FUNC(alResampleParam);
KRAVEL_FUNC(alResamplePull);

// Envelope mixer. _pullSubFrame takes s3 mixer, s5 sample count, s6 address of the input cell,
// s0 address of the output-offset cell and t0 command pointer; _getRate takes the current and
// target volumes in f16 and f14 (doubles), the ramp length in a0 and in s1 the address of the
// u16 that receives the rate's fraction.
KRAVEL_FUNC(alEnvmixerNew);
KRAVEL_FUNC(alEnvmixerParam);
KRAVEL_FUNC(alEnvmixerPull);
KRAVEL_FUNC(_pullSubFrame);
KRAVEL_FUNC(_getRate);
KRAVEL_FUNC(_getVol);
KRAVEL_FUNC(_frexp);
KRAVEL_FUNC(_ldexp);

// Synthesizer and the audio frame.
KRAVEL_FUNC(alInit);
KRAVEL_FUNC(alSynNew);
KRAVEL_FUNC(alSynAddPlayer);
KRAVEL_FUNC(alSynRemovePlayer);
KRAVEL_FUNC(alSynDelete);
KRAVEL_FUNC(alAudioFrame);
KRAVEL_FUNC(__collectLameVoices);
KRAVEL_FUNC(alSeqpDelete);
KRAVEL_FUNC(alSndpDelete);
KRAVEL_FUNC(osAiGetLengthReg);

// Voices and parameter updates.
KRAVEL_FUNC(alSynAllocVoice);
KRAVEL_FUNC(alSynFreeVoice);
KRAVEL_FUNC(alSynStartVoice);
KRAVEL_FUNC(alSynStartVoiceParams);
KRAVEL_FUNC(alSynSetVol);
KRAVEL_FUNC(alSynSetPitch);
KRAVEL_FUNC(alSynSetFXMix);
KRAVEL_FUNC(alSynStopVoice);
KRAVEL_FUNC(__allocPVoice);
KRAVEL_FUNC(__freePVoice);
KRAVEL_FUNC(__allocParam);
KRAVEL_FUNC(__freeParam);
KRAVEL_FUNC(__timeToSamples);

// Standard MIDI file reader.
KRAVEL_FUNC(alSeqNew);
KRAVEL_FUNC(__alSeqRead32);
KRAVEL_FUNC(__alSeqRead16);
KRAVEL_FUNC(__alSeqNextDelta);
KRAVEL_FUNC(__alSeqReadVarLen);
KRAVEL_FUNC(alSeqNextEvent);
KRAVEL_FUNC(alSeqNewMarker);
KRAVEL_FUNC(alSeqGetLoc);
KRAVEL_FUNC(alSeqSetLoc);
KRAVEL_FUNC(alSeqGetTicks);
KRAVEL_FUNC(alSeqSecToTicks);
KRAVEL_FUNC(alSeqTicksToSec);

// Compact MIDI sequence reader. __alCSeqReadVarLen takes the reader in t2 and the track in t3
// and builds its result in t1 (returned in v0 too).
KRAVEL_FUNC(alCSeqNew);
KRAVEL_FUNC(alCSeqNextEvent);
KRAVEL_FUNC(__alCSeqNextDelta);
KRAVEL_FUNC(alCSeqGetLoc);
KRAVEL_FUNC(alCSeqSetLoc);
KRAVEL_FUNC(alCSeqNewMarker);
KRAVEL_FUNC(alCSeqGetTicks);
KRAVEL_FUNC(alCSeqSecToTicks);
KRAVEL_FUNC(alCSeqTicksToSec);
KRAVEL_FUNC(__alCSeqGetTrackByte);
KRAVEL_FUNC(__alCSeqReadVarLen);

// Effect unit.
KRAVEL_FUNC(alSynAllocFX);
KRAVEL_FUNC(alFxNew);
KRAVEL_FUNC(_initLowPass);
KRAVEL_FUNC(alFxPull);
KRAVEL_FUNC(alFxParam);
KRAVEL_FUNC(alFxParamHdl);
KRAVEL_FUNC(alFilterNew);
KRAVEL_FUNC(_saveBuffer);
KRAVEL_FUNC(_loadBuffer);
KRAVEL_FUNC(_loadOutputBuffer);
KRAVEL_FUNC(_filterBuffer);
KRAVEL_FUNC(__fxModFunc);

// Sound player. __sndpRemoveEvents takes the event queue in s2 and the sound state in s3.
KRAVEL_FUNC(alSndpNew);
KRAVEL_FUNC(alSndpAllocate);
KRAVEL_FUNC(alSndpDeallocate);
KRAVEL_FUNC(alSndpSetSound);
KRAVEL_FUNC(alSndpGetState);
KRAVEL_FUNC(alSndpPlay);
KRAVEL_FUNC(alSndpStop);
KRAVEL_FUNC(alSndpSetPan);
KRAVEL_FUNC(alSndpSetVol);
KRAVEL_FUNC(alSndpSetPitch);
KRAVEL_FUNC(alSndpSetFXMix);
KRAVEL_FUNC(__sndpHandler);
KRAVEL_FUNC(__sndpRemoveEvents);

// Sequence player controls.
KRAVEL_FUNC(alSeqpSetSeq);
KRAVEL_FUNC(alSeqpSetBank);
KRAVEL_FUNC(alSeqpPlay);
KRAVEL_FUNC(alSeqpStop);
KRAVEL_FUNC(alSeqpSetVol);

// Sequence player. __seqpHandleMidiEvent takes the player in s1 and may change s0 and s2-s8.
KRAVEL_FUNC(alSeqpNew);
KRAVEL_FUNC(__initChanState);
KRAVEL_FUNC(__resetPerfChanState);
KRAVEL_FUNC(__setInstChanState);
KRAVEL_FUNC(__initFromBank);
KRAVEL_FUNC(__lookupSoundQuick);
KRAVEL_FUNC(__mapVoice);
KRAVEL_FUNC(__unmapVoice);
KRAVEL_FUNC(__lookupVoice);
KRAVEL_FUNC(__vsVol);
KRAVEL_FUNC(__vsPan);
KRAVEL_FUNC(__vsEnvTimeLeft);
KRAVEL_FUNC(__seqpReleaseVoice);
KRAVEL_FUNC(__voiceNeedsNoteKill);
KRAVEL_FUNC(__seqpStopOsc);
KRAVEL_FUNC(__seqpHandler);
KRAVEL_FUNC(__seqpHandleMidiEvent);
KRAVEL_FUNC(__seqpPostNextSeqEvent);
KRAVEL_FUNC(__seqpSetTempo);

namespace kravel::audio {

// Every function of this folder at its N64 address, for the function lookup.
std::span<const TranslatedFunction> audio_functions();

} // namespace kravel::audio
