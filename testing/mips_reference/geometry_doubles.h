/* The arithmetic of the geometry doubles that stand in for the game's line-plane intersection
 * and its two edge tests until those are translated: one way of computing what their contracts
 * leave open (the sum orders), compiled alike into the test kit's doubles and into the MIPS
 * reference programs, so that both give the same floats. Vectors are three floats; a plane is
 * nx, ny, nz, d. */
#ifndef KRAVEL_GEOMETRY_DOUBLES_H
#define KRAVEL_GEOMETRY_DOUBLES_H

#include <math.h>

/* Writes the hit point of the line P + t V with the plane and returns its distance from P, or
 * returns -1.0 without writing when V is parallel to the plane. */
static inline float kt_intersect_line_plane(float* hit, const float* plane, const float* p, const float* v) {
    float den = (plane[0] * v[0] + plane[1] * v[1]) + plane[2] * v[2];
    if (den == 0.0f) return -1.0f;
    float t = -(((plane[0] * p[0] + plane[1] * p[1]) + plane[2] * p[2]) + plane[3]) / den;
    float h0 = p[0] + t * v[0], h1 = p[1] + t * v[1], h2 = p[2] + t * v[2];
    hit[0] = h0;
    hit[1] = h1;
    hit[2] = h2;
    float d0 = h0 - p[0], d1 = h1 - p[1], d2 = h2 - p[2];
    return sqrtf((d0 * d0 + d1 * d1) + d2 * d2);
}

/* ((p1 - p0) x D) . (Q - p0), the cross product first multiplied by the reciprocal of its length
 * when `normalise` and its squared length is not 0.0. */
static inline float kt_edge_distance(const float* p0, const float* p1, const float* d, const float* q, int normalise) {
    float e0 = p1[0] - p0[0], e1 = p1[1] - p0[1], e2 = p1[2] - p0[2];
    float m0 = e1 * d[2] - e2 * d[1], m1 = e2 * d[0] - e0 * d[2], m2 = e0 * d[1] - e1 * d[0];
    if (normalise) {
        float length2 = (m0 * m0 + m1 * m1) + m2 * m2;
        float length = sqrtf(length2);
        if (length2 != 0.0f) {
            float r = 1.0f / length;
            m0 = m0 * r;
            m1 = m1 * r;
            m2 = m2 * r;
        }
    }
    return (m0 * (q[0] - p0[0]) + m1 * (q[1] - p0[1])) + m2 * (q[2] - p0[2]);
}

#endif
