#!/usr/bin/env python3
# Seeds of the font and SVG fuzz target, written into the folder given: a Debian font face
# (fonts-dejavu-core) and the test icon, each after its selector byte (1 a face, 0 an SVG).
import os
import sys

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
here = os.path.dirname(os.path.abspath(__file__))
with open('/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf', 'rb') as f:
    face = f.read()
with open(os.path.join(out, 'face.bin'), 'wb') as f:
    f.write(b'\x01' + face)
with open(os.path.join(here, '..', 'tests', 'data', 'icons', 'settings.svg'), 'rb') as f:
    icon = f.read()
with open(os.path.join(out, 'icon.bin'), 'wb') as f:
    f.write(b'\x00' + icon)
