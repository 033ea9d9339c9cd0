// The registration list of this folder: every translated audio-library function at its N64
// address.
#include "audio/audio.h"

namespace kravel::audio {

namespace {

// Each row gives an address, the function that answers there and a name. The pairing is not one to
// one: __alNoOp stands at ten addresses, one of them named __alSeqNoOp, and alMainBusParam also
// serves the address named alAuxBusParam. A search by name or by function can therefore meet
// several rows, while the address tells them apart. Rows are grouped by subject and not sorted by
// address, so a binary search over the table as it stands would miss entries. Some rows are
// internal helpers with their own register convention: _decodeChunk takes its inputs in s0-s6, not
// in the argument registers.
constexpr TranslatedFunction functions[] = {
    // Heap, lists and small routines.
    {0x80065B00, alHeapInit, "alHeapInit"},
    {0x80065B40, alHeapDBAlloc, "alHeapDBAlloc"},
    {0x80074020, alCopy, "alCopy"},
    {0x80067B20, alLink, "alLink"},
    {0x80067AF0, alUnlink, "alUnlink"},
    {0x80067B44, alClose, "alClose"},
    {0x80074010, alSynSetPriority, "alSynSetPriority"},
    {0x80066D00, alCents2Ratio, "alCents2Ratio"},
    {0x80065BA0, __alNoOp, "__alNoOp"},
    {0x80065BA8, __alNoOp, "__alNoOp"},
    {0x80065C9C, __alNoOp, "__alNoOp"},
    {0x8006642C, __alNoOp, "__alNoOp"},
    {0x80066F8C, __alNoOp, "__alNoOp"},
    {0x80066F94, __alNoOp, "__alNoOp"},
    {0x80067FF0, __alNoOp, "__alNoOp"},
    {0x80068130, __alNoOp, "__alNoOp"},
    {0x800689A8, __alNoOp, "__alNoOp"},

    // Bank and sequence-bank files.
    {0x80065CA4, alBnkfNew, "alBnkfNew"},
    {0x80065BB0, __bnkfPatchInst, "__bnkfPatchInst"},
    {0x80065DA8, alSeqFileNew, "alSeqFileNew"},

    // Event queue.
    {0x8006A42C, alEvtqNew, "alEvtqNew"},
    {0x8006A27C, alEvtqPostEvent, "alEvtqPostEvent"},
    {0x8006A3A0, alEvtqNextEvent, "alEvtqNextEvent"},
    {0x8006A160, alEvtqFlushType, "alEvtqFlushType"},
    {0x8006A20C, alEvtqFlush, "alEvtqFlush"},

    // Buses and the save filter.
    {0x80071478, alAuxBusNew, "alAuxBusNew"},
    {0x80071424, alMainBusNew, "alMainBusNew"},
    {0x80071C20, alMainBusParam, "alMainBusParam"},
    {0x80073820, alMainBusParam, "alAuxBusParam"},
    {0x80073850, alAuxBusPull, "alAuxBusPull"},
    {0x80071C50, alMainBusPull, "alMainBusPull"},
    {0x800713E0, alSaveNew, "alSaveNew"},
    {0x80073930, alSaveParam, "alSaveParam"},
    {0x80073964, alSavePull, "alSavePull"},

    // Wave-table loader.
    {0x80071554, alLoadNew, "alLoadNew"},
    {0x80071D70, alLoadParam, "alLoadParam"},
    {0x8007241C, alAdpcmPull, "alAdpcmPull"},
    {0x80071F44, alRaw16Pull, "alRaw16Pull"},
    {0x800722F0, _decodeChunk, "_decodeChunk"},

    // Resampler.
    {0x800714CC, alResampleNew, "alResampleNew"},
    {0x800728C0, alResampleParam, "alResampleParam"},
    {0x800729AC, alResamplePull, "alResamplePull"},

    // Envelope mixer.
    {0x800715FC, alEnvmixerNew, "alEnvmixerNew"},
    {0x80072CD4, alEnvmixerParam, "alEnvmixerParam"},
    {0x800732CC, alEnvmixerPull, "alEnvmixerPull"},
    {0x80072F84, _pullSubFrame, "_pullSubFrame"},
    {0x80072DB4, _getRate, "_getRate"},
    {0x8007321C, _getVol, "_getVol"},
    {0x80072BE8, _frexp, "_frexp"},
    {0x80072BC0, _ldexp, "_ldexp"},

    // Synthesizer and the audio frame.
    {0x80067B7C, alInit, "alInit"},
    {0x800683D0, alSynNew, "alSynNew"},
    {0x8006A4A0, alSynAddPlayer, "alSynAddPlayer"},
    {0x80071250, alSynRemovePlayer, "alSynRemovePlayer"},
    {0x80071240, alSynDelete, "alSynDelete"},
    {0x80068138, alAudioFrame, "alAudioFrame"},
    {0x80068088, __collectLameVoices, "__collectLameVoices"},
    {0x80067E50, alSeqpDelete, "alSeqpDelete"},
    {0x80067E80, alSndpDelete, "alSndpDelete"},
    {0x80067FE0, osAiGetLengthReg, "osAiGetLengthReg"},

    // Standard MIDI file reader.
    {0x80073F38, alSeqNew, "alSeqNew"},
    {0x80073EB8, __alSeqRead32, "__alSeqRead32"},
    {0x80073F08, __alSeqRead16, "__alSeqRead16"},
    {0x80073E60, __alSeqNextDelta, "__alSeqNextDelta"},
    {0x800739F0, alSeqGetLoc, "alSeqGetLoc"},
    {0x80073A0C, alSeqSetLoc, "alSeqSetLoc"},
    {0x80073A28, alSeqGetTicks, "alSeqGetTicks"},
    {0x80073A30, __alNoOp, "__alSeqNoOp"},
    {0x80073A38, __alSeqReadVarLen, "__alSeqReadVarLen"},
    {0x80073A84, alSeqNextEvent, "alSeqNextEvent"},
    {0x80073C08, alSeqNewMarker, "alSeqNewMarker"},
    {0x80073D28, alSeqSecToTicks, "alSeqSecToTicks"},
    {0x80073E0C, alSeqTicksToSec, "alSeqTicksToSec"},

    // Compact MIDI sequence reader.
    {0x8006672C, alCSeqNew, "alCSeqNew"},
    {0x80066434, alCSeqNextEvent, "alCSeqNextEvent"},
    {0x80066B1C, __alCSeqNextDelta, "__alCSeqNextDelta"},
    {0x800661D0, alCSeqGetLoc, "alCSeqGetLoc"},
    {0x80066270, alCSeqSetLoc, "alCSeqSetLoc"},
    {0x80066840, alCSeqNewMarker, "alCSeqNewMarker"},
    {0x800669AC, alCSeqGetTicks, "alCSeqGetTicks"},
    {0x800669B4, alCSeqSecToTicks, "alCSeqSecToTicks"},
    {0x80066AB0, alCSeqTicksToSec, "alCSeqTicksToSec"},
    {0x80066310, __alCSeqGetTrackByte, "__alCSeqGetTrackByte"},
    {0x800663D4, __alCSeqReadVarLen, "__alCSeqReadVarLen"},

    // Effect unit.
    {0x80071B80, alSynAllocFX, "alSynAllocFX"},
    {0x80071740, alFxNew, "alFxNew"},
    {0x800716A0, _initLowPass, "_initLowPass"},
    {0x8007A75C, alFxPull, "alFxPull"},
    {0x8007A744, alFxParam, "alFxParam"},
    {0x8007A4E8, alFxParamHdl, "alFxParamHdl"},
    {0x80079E30, alFilterNew, "alFilterNew"},
    {0x80079FB0, _saveBuffer, "_saveBuffer"},
    {0x8007A138, _loadBuffer, "_loadBuffer"},
    {0x8007A2C4, _loadOutputBuffer, "_loadOutputBuffer"},
    {0x80079EF8, _filterBuffer, "_filterBuffer"},
    {0x80079E50, __fxModFunc, "__fxModFunc"},

    // Sound player.
    {0x800674E4, alSndpNew, "alSndpNew"},
    {0x80067620, alSndpAllocate, "alSndpAllocate"},
    {0x800678D0, alSndpDeallocate, "alSndpDeallocate"},
    {0x800676C0, alSndpSetSound, "alSndpSetSound"},
    {0x800678B0, alSndpGetState, "alSndpGetState"},
    {0x80067920, alSndpPlay, "alSndpPlay"},
    {0x80067860, alSndpStop, "alSndpStop"},
    {0x80067740, alSndpSetPan, "alSndpSetPan"},
    {0x800676E0, alSndpSetVol, "alSndpSetVol"},
    {0x80067800, alSndpSetPitch, "alSndpSetPitch"},
    {0x800677A0, alSndpSetFXMix, "alSndpSetFXMix"},
    {0x80066F9C, __sndpHandler, "__sndpHandler"},
    {0x80066F10, __sndpRemoveEvents, "__sndpRemoveEvents"},

    // Sequence player controls.
    {0x80066C90, alSeqpSetSeq, "alSeqpSetSeq"},
    {0x80065DF0, alSeqpSetBank, "alSeqpSetBank"},
    {0x80066CD0, alSeqpPlay, "alSeqpPlay"},
    {0x80066060, alSeqpStop, "alSeqpStop"},
    {0x80066020, alSeqpSetVol, "alSeqpSetVol"},

    // Sequence player.
    {0x80069FD4, alSeqpNew, "alSeqpNew"},
    {0x80069F64, __initChanState, "__initChanState"},
    {0x80068874, __resetPerfChanState, "__resetPerfChanState"},
    {0x80068820, __setInstChanState, "__setInstChanState"},
    {0x800688F4, __initFromBank, "__initFromBank"},
    {0x80068F20, __lookupSoundQuick, "__lookupSoundQuick"},
    {0x80068EB0, __mapVoice, "__mapVoice"},
    {0x80068C30, __unmapVoice, "__unmapVoice"},
    {0x80068E3C, __lookupVoice, "__lookupVoice"},
    {0x800689D4, __vsVol, "__vsVol"},
    {0x80068DF4, __vsPan, "__vsPan"},
    {0x800689B0, __vsEnvTimeLeft, "__vsEnvTimeLeft"},
    {0x80068A5C, __seqpReleaseVoice, "__seqpReleaseVoice"},
    {0x80068B88, __voiceNeedsNoteKill, "__voiceNeedsNoteKill"},
    {0x80069E60, __seqpStopOsc, "__seqpStopOsc"},
    {0x8006983C, __seqpHandler, "__seqpHandler"},
    {0x8006901C, __seqpHandleMidiEvent, "__seqpHandleMidiEvent"},
    {0x80068CA0, __seqpPostNextSeqEvent, "__seqpPostNextSeqEvent"},
    {0x80068D7C, __seqpSetTempo, "__seqpSetTempo"},

    // Voices and parameter updates.
    {0x8006A838, alSynAllocVoice, "alSynAllocVoice"},
    {0x8006A570, alSynFreeVoice, "alSynFreeVoice"},
    {0x800711B0, alSynStartVoice, "alSynStartVoice"},
    {0x8006A980, alSynStartVoiceParams, "alSynStartVoiceParams"},
    {0x8006A620, alSynSetVol, "alSynSetVol"},
    {0x8006A6C0, alSynSetPitch, "alSynSetPitch"},
    {0x8006AA70, alSynSetFXMix, "alSynSetFXMix"},
    {0x8006A4F0, alSynStopVoice, "alSynStopVoice"},
    {0x8006A750, __allocPVoice, "__allocPVoice"},
    {0x80068050, __freePVoice, "__freePVoice"},
    {0x80068100, __allocParam, "__allocParam"},
    {0x800680E8, __freeParam, "__freeParam"},
    {0x80067FF8, __timeToSamples, "__timeToSamples"},
};

} // namespace

// The span views the table itself and copies nothing. The array has static storage, so the view
// stays valid for the whole run, and its length comes from the array type: a new row is picked up
// without a count to change. The elements are const, so a caller that wants another order has to
// make its own copy.
std::span<const TranslatedFunction> audio_functions() { return functions; }

} // namespace kravel::audio
