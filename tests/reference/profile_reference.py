#!/usr/bin/env python3
"""Reference values for the profile tests, worked out independently of the C++.

Python floats are IEEE 754 binary64 with correctly rounded + - * / and sqrt,
and Python never fuses or reorders operations, so writing the profile out
in its stated order gives the exact bits it must produce.  The script also
evaluates the orderings a careless build could produce (fused multiply-add,
Horner's scheme, multiplication by 1/r), so a row of the table can be seen
to tell them apart.  Its output is what tests/profile_test.cpp quotes.
"""
import math
from fractions import Fraction


def profile(n0, coef, point):
    a1, a2, a3, a4, k = coef
    x, y, z = point
    zc = 1.0 / k
    dz = z - zc
    r = math.sqrt((x * x + y * y) + dz * dz)
    ux, uy, uz = x / r, y / r, dz / r
    n = (((n0 + a1 * r) + a2 * r * r) + a3 * r * r * r) + a4 * r * r * r * r
    dn = ((a1 + (a2 + a2) * r) + a3 * 3.0 * r * r) + a4 * 4.0 * r * r * r
    s = n * dn
    return n, (ux * s, uy * s, uz * s)


def fma(a, b, c):
    return float(Fraction(a) * Fraction(b) + Fraction(c))


def contracted(n0, coef, point):
    """What -ffp-contract=fast makes of it on an FMA machine (one choice of many)."""
    a1, a2, a3, a4, k = coef
    x, y, z = point
    dz = z - 1.0 / k
    r = math.sqrt(fma(dz, dz, fma(x, x, y * y)))
    n = fma(a4 * r * r * r, r, fma(a3 * r * r, r, fma(a2 * r, r, fma(a1, r, n0))))
    dn = fma(a4 * 4.0 * r * r, r, fma(a3 * 3.0 * r, r, fma(a2 + a2, r, a1)))
    s = n * dn
    return n, (x / r * s, y / r * s, dz / r * s)


def horner(n0, coef, point):
    a1, a2, a3, a4, k = coef
    x, y, z = point
    dz = z - 1.0 / k
    r = math.sqrt(x * x + y * y + dz * dz)
    n = n0 + r * (a1 + r * (a2 + r * (a3 + r * a4)))
    dn = a1 + r * (2 * a2 + r * (3 * a3 + r * 4 * a4))
    s = n * dn
    return n, (x / r * s, y / r * s, dz / r * s)


def reciprocal(n0, coef, point):
    a1, a2, a3, a4, k = coef
    x, y, z = point
    n, _ = profile(n0, coef, point)
    dz = z - 1.0 / k
    r = math.sqrt((x * x + y * y) + dz * dz)
    dn = ((a1 + (a2 + a2) * r) + a3 * 3.0 * r * r) + a4 * 4.0 * r * r * r
    s = n * dn
    inv = 1.0 / r
    return n, (x * inv * s, y * inv * s, dz * inv * s)


CASES = [
    (1.5, (0.01, 0.0, 0.0, 0.0, 0.1), (3.0, 4.0, 10.0)),
    (1.6, (0.0, -0.01, 0.0, 0.0, -0.5), (0.0, 0.0, 0.0)),
    (1.0, (1.0, 1.0, 1.0, 1.0, 1.0), (0.0, 0.0, 0.0)),
    (1.5, (0.0, 0.0, 0.0, 0.0, 0.25), (1.0, 2.0, 3.0)),
    (1.6, (0.0031, -0.025, 0.0013, -0.00041, 0.5), (0.3, -0.7, 1.1)),
    (1.6, (0.0031, -0.025, 0.0013, -0.00041, 0.5), (-1.3, -0.2, 0.45)),
]

if __name__ == "__main__":
    for n0, coef, point in CASES:
        n, g = profile(n0, coef, point)
        print(f"n0={n0} coef={coef} point={point}")
        print(f"  n = {n.hex()}  ngradn = {', '.join(v.hex() for v in g)}")
        for other in (contracted, horner, reciprocal):
            print(f"  {other.__name__:10} differs: {other(n0, coef, point) != (n, g)}")
