// Table records and helpers of the RSP vertex programs. Matrices are stored row by row and
// multiply row vectors on the left.
struct RSPViewport {
    float scale[3];
    float translate[3];
};

struct RSPFog {
    float mul;
    float offset;
};

struct RSPLight {
    float posDir[3];
    float col[3];
    float colc[3];
    uint kc;
    uint kl;
    uint kq;
};

struct RSPLookAt {
    float x[3];
    float y[3];
};

struct RSPMatrix {
    vec4 rows[4];
};

vec4 rowTimes(vec4 p, RSPMatrix m) { return p.x * m.rows[0] + p.y * m.rows[1] + p.z * m.rows[2] + p.w * m.rows[3]; }

// The column-vector product m times (d, 0).
vec3 transformDirection(vec3 d, RSPMatrix m) {
    return vec3(dot(d, m.rows[0].xyz), dot(d, m.rows[1].xyz), dot(d, m.rows[2].xyz));
}

vec3 normalizeSafe(vec3 v) {
    const float len = length(v);
    return (len > 0.0) ? (v / len) : v;
}

vec3 float3(float v[3]) { return vec3(v[0], v[1], v[2]); }

// acos to single precision (the built-in may be a coarse approximation): asin's odd
// polynomial on |x| <= 0.5, and acos(a) = 2 asin(sqrt((1 - a) / 2)) above.
float asinSmall(float x) {
    const float z = x * x;
    const float p = (((4.2163199048e-2 * z + 2.4181311049e-2) * z + 4.5470025998e-2) * z + 7.4953002686e-2) * z +
                    1.6666752422e-1;
    return x + x * z * p;
}

float preciseAcos(float x) {
    const float a = min(abs(x), 1.0);
    const float halfPi = 1.5707963268;
    const float r = (a > 0.5) ? (2.0 * asinSmall(sqrt((1.0 - a) * 0.5))) : (halfPi - asinSmall(a));
    return (x < 0.0) ? (3.1415926536 - r) : r;
}
