"""Writes the compact player test's notes as a format-0 MIDI file with mido and prints, for every
note message, the time mido gives it while iterating the file.

Usage: compact_notes.py FILE.mid. Each printed line is "kind note tick microseconds" (kind on or
off; a note-on of velocity 0 is an off).
"""
import sys

import mido

DIVISION = 96
track = mido.MidiTrack([
    mido.Message('note_on', note=60, velocity=100, time=0),
    mido.Message('note_off', note=60, velocity=0, time=48),
    mido.Message('note_on', note=62, velocity=100, time=48),
    mido.MetaMessage('set_tempo', tempo=250000, time=64),
    mido.Message('note_off', note=62, velocity=0, time=32),
    mido.Message('note_on', note=64, velocity=100, time=32),
    mido.Message('note_on', note=64, velocity=0, time=32),
])
midi = mido.MidiFile(type=0, ticks_per_beat=DIVISION)
midi.tracks.append(track)
midi.save(sys.argv[1])

seconds = 0.0
tick = 0
for message in mido.MidiFile(sys.argv[1]):
    seconds += message.time
    if message.type in ('note_on', 'note_off'):
        kind = 'on' if message.type == 'note_on' and message.velocity > 0 else 'off'
        print(kind, message.note, round(seconds * 1e6))
