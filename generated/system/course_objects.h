// The course objects' callbacks (a0 draw object, a1 course-object entry, a2 race state), the
// course-one light animation and the course geometry helpers.
#pragma once

#include "kravel/kravel.h"

// Placement and colour.
KRAVEL_FUNC(func_80009D10);   // placement with the entry's position and rotation
KRAVEL_FUNC(func_8000C000);   // the fifteen copies that call func_80009D10
KRAVEL_FUNC(func_8000C020);
KRAVEL_FUNC(func_8000C040);
KRAVEL_FUNC(func_8000C060);
KRAVEL_FUNC(func_8000C080);
KRAVEL_FUNC(func_8000C0A0);
KRAVEL_FUNC(func_8000C0C0);
KRAVEL_FUNC(func_8000C0E0);
KRAVEL_FUNC(func_8000C100);
KRAVEL_FUNC(func_8000C938);
KRAVEL_FUNC(func_8000C958);
KRAVEL_FUNC(func_8000C99C);
KRAVEL_FUNC(func_8000CBB4);
KRAVEL_FUNC(func_8000CBD4);
KRAVEL_FUNC(func_8000CBF4);
KRAVEL_FUNC(func_80009D70);   // position only, draw mode 4
KRAVEL_FUNC(func_80009DA4);   // position only, draw mode 1
KRAVEL_FUNC(func_80009DD8);   // translucent black (also at 0x80009E5C)
KRAVEL_FUNC(func_80009E5C);
KRAVEL_FUNC(func_8000A2C8);   // white, alpha 180
KRAVEL_FUNC(func_8000BB3C);   // colour table
KRAVEL_FUNC(func_80009EE0);   // red pulsing to white
KRAVEL_FUNC(func_8000A5B0);   // blue-grey pulse
KRAVEL_FUNC(func_8000BC04);   // pale pulse
KRAVEL_FUNC(func_8000A164);   // 32-step colour cycle
KRAVEL_FUNC(func_8000A350);   // blinking
KRAVEL_FUNC(func_8000A9FC);   // red, green and blue pulses

// Motion.
KRAVEL_FUNC(func_8000A0A8);   // bobbing
KRAVEL_FUNC(func_8000A65C);   // yaw swing
KRAVEL_FUNC(func_8000A808);   // pitch nod
KRAVEL_FUNC(func_8000BA4C);   // pitch nod, half a period later
KRAVEL_FUNC(func_8000A8F4);   // spin about y
KRAVEL_FUNC(func_8000A728);   // sways
KRAVEL_FUNC(func_8000ADB4);
KRAVEL_FUNC(func_8000B024);
KRAVEL_FUNC(func_8000AC24);   // sways with a glow
KRAVEL_FUNC(func_8000AE94);
KRAVEL_FUNC(func_8000B104);
KRAVEL_FUNC(func_8000B294);   // drifting shadows
KRAVEL_FUNC(func_8000B388);
KRAVEL_FUNC(func_8000B480);
KRAVEL_FUNC(func_8000B574);
KRAVEL_FUNC(func_8000B66C);
KRAVEL_FUNC(func_8000B764);
KRAVEL_FUNC(func_8000B85C);
KRAVEL_FUNC(func_8000B954);
KRAVEL_FUNC(func_8000C120);   // roll
KRAVEL_FUNC(func_8000C3D0);   // rocking
KRAVEL_FUNC(func_8000C4EC);   // backward turn
KRAVEL_FUNC(func_8000CC14);   // pitch turn

// Texture, keyframe, pendulum and lights.
KRAVEL_FUNC(func_80009F88);   // scrolling texture, translucent
KRAVEL_FUNC(func_8000BEDC);   // scrolling texture, opaque
KRAVEL_FUNC(func_8000C5B4);   // texture offset from the race state
KRAVEL_FUNC(func_8000C978);   // a0 race state; v0 the larger of its bytes +0x10, +0x64
KRAVEL_FUNC(func_8000BCB0);   // keyframed shadow
KRAVEL_FUNC(func_8000C1EC);   // pendulum
KRAVEL_FUNC(func_8000C6B4);   // spinning light, colour cycle; a3 variant
KRAVEL_FUNC(func_8000C4AC);
KRAVEL_FUNC(func_8000C4CC);
KRAVEL_FUNC(func_8000C9DC);   // spinning flickering light; a3 variant
KRAVEL_FUNC(func_8000C9BC);
KRAVEL_FUNC(func_8000CCD0);

// Course one's lights: a0 rig (unused).
KRAVEL_FUNC(func_80006888);

// Course geometry.
KRAVEL_FUNC(intersect_line_plane);   // a0 hit, a1 plane, a2 P, a3 V; f0 distance or -1.0
KRAVEL_FUNC(func_8000970C);          // a0 A, a1 B, a2 W, a3 Q; f0 distance from the edge plane
KRAVEL_FUNC(func_8000983C);          // the same, not normalised
KRAVEL_FUNC(func_8000991C);          // a0 first course triangle: the plane table
KRAVEL_FUNC(func_80009B94);          // a0 plane; a1-a3, sp+0x10-0x24 three vertices
