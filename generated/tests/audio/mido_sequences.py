"""Writes the sequence player's format-0 MIDI files with mido and, for each file, the time mido
gives every channel message (its own tick-to-second conversion while iterating the file).

Usage: mido_sequences.py FOLDER. Writes FOLDER/NAME.mid and FOLDER/NAME.txt; each line of the
text is "type a b tick seconds" (a, b: the message's two data values, 0 where it has fewer).
"""
import sys

import mido


def message(kind, delta, **fields):
    return mido.Message(kind, time=delta, **fields)


def meta(kind, delta, **fields):
    return mido.MetaMessage(kind, time=delta, **fields)


# Division 96 under tempos of 5000, 2500 and 6250 us a tick; every controller the player reads.
CONTROLLERS = (96, [
    meta('track_name', 0, name='lead'),
    meta('set_tempo', 0, tempo=480000),
    message('program_change', 0, program=1),
    message('control_change', 0, control=10, value=100),
    message('control_change', 0, control=91, value=40),
    message('note_on', 0, note=60, velocity=100),
    message('control_change', 24, control=7, value=0),
    message('control_change', 6, control=10, value=20),
    message('control_change', 2, control=91, value=90),
    message('control_change', 4, control=7, value=127),
    message('polytouch', 4, note=60, value=0),
    message('aftertouch', 4, value=100),
    message('note_off', 4, note=60, velocity=0),
    message('note_on', 0, note=62, velocity=100),
    message('pitchwheel', 12, pitch=-8192),
    message('pitchwheel', 12, pitch=8191),
    meta('set_tempo', 24, tempo=240000),
    message('note_off', 0, note=62, velocity=0),
    message('pitchwheel', 0, pitch=0),
    message('control_change', 0, control=64, value=127),
    message('note_on', 10, note=64, velocity=100),
    message('note_off', 20, note=64, velocity=0),
    message('note_on', 10, note=65, velocity=100),
    message('aftertouch', 4, value=0),
    message('aftertouch', 6, value=100),
    message('control_change', 20, control=64, value=0),
    message('note_off', 10, note=65, velocity=0),
    meta('set_tempo', 0, tempo=600000),
    message('program_change', 0, program=5),
    message('note_on', 20, note=67, velocity=100),
    message('note_off', 20, note=67, velocity=0),
    meta('end_of_track', 0),
])

# Division 480 at the default tempo: a tick of 1041.67 us.
DIVISION_480 = (480, [
    message('note_on', 0, note=60, velocity=100),
    message('note_off', 240, note=60, velocity=0),
    message('note_on', 240, note=61, velocity=100),
    message('note_off', 240, note=61, velocity=0),
    message('note_on', 240, note=62, velocity=100),
    message('note_off', 240, note=62, velocity=0),
    message('note_on', 3600, note=63, velocity=100),
    message('note_off', 240, note=63, velocity=0),
    meta('end_of_track', 0),
])


def values(msg):
    if msg.type in ('note_on', 'note_off'):
        return msg.note, msg.velocity
    if msg.type == 'control_change':
        return msg.control, msg.value
    if msg.type == 'polytouch':
        return msg.note, msg.value
    if msg.type == 'aftertouch':
        return msg.value, 0
    if msg.type == 'program_change':
        return msg.program, 0
    if msg.type == 'pitchwheel':
        return msg.pitch, 0
    return None


def write(folder, name, division, events):
    mid = mido.MidiFile(type=0, ticks_per_beat=division)
    mid.tracks.append(mido.MidiTrack(events))
    path = f'{folder}/{name}.mid'
    mid.save(path)
    # Ticks from the track, seconds from mido's playback iteration of the saved file.
    ticks = []
    tick = 0
    for msg in mido.MidiFile(path).tracks[0]:
        tick += msg.time
        ticks.append((msg, tick))
    seconds = 0.0
    lines = []
    played = iter(ticks)
    for msg in mido.MidiFile(path):
        seconds += msg.time
        _, tick = next(played)
        v = values(msg)
        if v is not None:
            lines.append(f'{msg.type} {v[0]} {v[1]} {tick} {seconds!r}\n')
    with open(f'{folder}/{name}.txt', 'w') as out:
        out.writelines(lines)


def main():
    folder = sys.argv[1]
    write(folder, 'controllers', *CONTROLLERS)
    write(folder, 'division_480', *DIVISION_480)


if __name__ == '__main__':
    main()
