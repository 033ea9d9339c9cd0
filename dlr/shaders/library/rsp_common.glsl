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
