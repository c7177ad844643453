#!/usr/bin/env python3
"""The Runge-Kutta-Nystrom pair RKN8(6)9FM of Dormand, El-Mikkawy and Prince
(IMA J. Numer. Anal. 7, 1987, 235-250) in exact rationals: its order
conditions, checked in exact arithmetic, and the tracer's table
(tools/grinprobe/trace/internal/rkn86_table.h), checked to hold the correctly
rounded double of each rational.

    rkn86_order.py [PATH/TO/rkn86_table.h]    exit 0 when all holds

Trees.  The Taylor series of y(h) for y'' = f(y) runs over rooted trees
whose vertices are f-nodes ("black": f and its derivatives) and y'-leaves
("white": the initial velocity, never differentiated).  A black vertex may
have any multiset of children, each a white leaf or a black subtree; the
root is black.  A tree's order is rho = 2 (black vertices) + (white leaves);
its elementary differential enters y at h^rho and y' at h^(rho-1).

Weights.  The exact flow is a method with a continuum of stages,
    y(theta h) = y0 + theta h y0' + h^2 int_0^theta (theta - s) f(y(s h)) ds,
so the recursion that gives a method's stage weight
    Phi_i(t) = prod over children: c_i (white), sum_j a_ij Phi_j(u) (black u)
gives for the exact flow Phi(theta; t) = k(t) theta^(rho-2), with
    k(t) = prod over black children u of k(u) / ((rho(u) - 1) rho(u)).
The conditions, tree by tree:
    y :  sum_i b_i  Phi_i(t) = k(t) / ((rho - 1) rho)   for rho(t) <= p,
    y':  sum_i bp_i Phi_i(t) = k(t) / (rho - 1)          for rho(t) <= p + 1.
A quadrature h sum_i w_i g(Y_i) of a smooth g(y) over the step (the optical
path: g = n^2) has the velocity's conditions with a g-node at the root, so
w = bp integrates it to the velocity's order.

The checker is checked too: the tree counts per order are the known 1, 1,
2, 3, 6, 10, 20, 36, 72; the classical three-stage RKN4 comes out of order
4; a coefficient moved by 1e-12 drops the order at once.
"""
import re
import sys
from fractions import Fraction as F
from functools import lru_cache
from pathlib import Path

W = "w"  # a white leaf


def rkn86():
    """c, a (a[i][j], j < i), b, bp and the order-6 formula's bh, bph."""
    c = [F(0), F(1, 20), F(1, 10), F(3, 10), F(1, 2), F(7, 10), F(9, 10), F(1), F(1)]
    b = [F(223, 7938), F(0), F(1175, 8064), F(925, 6048), F(41, 448), F(925, 14112), F(1175, 72576), F(0), F(0)]
    rows = [
        [],
        [F(1, 800)],
        [F(1, 600), F(1, 300)],
        [F(9, 200), F(-9, 100), F(9, 100)],
        [F(-66701, 197352), F(28325, 32892), F(-2665, 5482), F(2170, 24669)],
        [F(227015747, 304251000), F(-54897451, 30425100), F(12942349, 10141700), F(-9499, 304251), F(539, 9250)],
        [F(-1131891597, 901789000), F(41964921, 12882700), F(-6663147, 3220675), F(270954, 644135),
         F(-108, 5875), F(114, 1645)],
        [F(13836959, 3667458), F(-17731450, 1833729), F(1063919505, 156478208), F(-33213845, 39119552),
         F(13335, 28544), F(-705, 14272), F(1645, 57088)],
        b[:8],
    ]
    a = [r + [F(0)] * (9 - len(r)) for r in rows]
    bp = [F(223, 7938), F(0), F(5875, 36288), F(4625, 21168), F(41, 224), F(4625, 21168), F(5875, 36288),
          F(223, 7938), F(0)]
    bh = [F(7987313, 109941300), F(0), F(1610737, 44674560), F(10023263, 33505920), F(-497221, 12409600),
          F(10023263, 78180480), F(1610737, 402071040), F(0), F(0)]
    bph = [F(7987313, 109941300), F(0), F(1610737, 40207104), F(10023263, 23454144), F(-497221, 6204800),
           F(10023263, 23454144), F(1610737, 40207104), F(-4251941, 54970650), F(3, 20)]
    return dict(c=c, a=a, b=b, bp=bp, bh=bh, bph=bph)


def rho(t):
    return 2 + sum(1 if u == W else rho(u) for u in t)


@lru_cache(maxsize=None)
def trees_of_order(r):
    """The black trees of order r, each a sorted tuple of its children."""
    if r < 2:
        return ()
    kids = [W] + [u for rr in range(2, r - 1) for u in trees_of_order(rr)]
    out = set()

    def grow(rest, start, acc):
        if rest == 0:
            out.add(tuple(acc))
            return
        for i in range(start, len(kids)):
            w = 1 if kids[i] == W else rho(kids[i])
            if w <= rest:
                grow(rest - w, i, acc + [kids[i]])

    grow(r - 2, 0, [])
    return tuple(sorted(out, key=repr))


@lru_cache(maxsize=None)
def k_exact(t):
    out = F(1)
    for u in t:
        if u != W:
            out *= k_exact(u) / ((rho(u) - 1) * rho(u))
    return out


def residuals(m, weights, velocity, r):
    """sum_i w_i Phi_i(t) minus the exact flow's, for the trees of order r."""
    s = len(m["c"])
    cache = {}

    def phi(t):
        if t not in cache:
            out = [F(1)] * s
            for u in t:
                if u == W:
                    out = [out[i] * m["c"][i] for i in range(s)]
                else:
                    pu = phi(u)
                    out = [out[i] * sum(m["a"][i][j] * pu[j] for j in range(i)) for i in range(s)]
            cache[t] = out
        return cache[t]

    exact = (lambda t: k_exact(t) / (r - 1)) if velocity else (lambda t: k_exact(t) / ((r - 1) * r))
    return [sum(w * x for w, x in zip(weights, phi(t))) - exact(t) for t in trees_of_order(r)]


def order(m, b, bp):
    """The largest p with the position conditions up to p and the velocity's
    up to p + 1 holding exactly."""
    p = 0
    while p < 12:
        if (p + 1 >= 2 and any(residuals(m, b, False, p + 1))) or any(residuals(m, bp, True, p + 2)):
            return p
        p += 1
    return p


def header_values(text, name):
    body = re.search(r"double " + name + r"\[stages\] = \{(.*?)\};", text, re.S).group(1)
    return [float.fromhex(x) if x != "0.0" else 0.0 for x in re.findall(r"(-?0x[0-9a-f.]+p[+-]\d+|0\.0),", body)]


def check_header(m, path):
    """Each literal of the table is the correctly rounded double of its
    rational; the error weights b - bh, bp - bph rounded once."""
    text = Path(path).read_text()
    good = True
    for name, exact in (("c", m["c"]), ("b", m["b"]), ("bp", m["bp"]),
                        ("eb", [x - y for x, y in zip(m["b"], m["bh"])]),
                        ("ebp", [x - y for x, y in zip(m["bp"], m["bph"])])):
        same = header_values(text, name) == [float(x) for x in exact]
        print(f"table {name:3s}: {'correctly rounded' if same else 'WRONG'}")
        good &= same
    rows = re.search(r"double a\[stages\]\[stages\] = \{(.*?)\n\};", text, re.S).group(1)
    a = [[float.fromhex(x) if x != "0.0" else 0.0 for x in re.findall(r"(-?0x[0-9a-f.]+p[+-]\d+|0\.0)", r)]
         for r in re.findall(r"\{([^{}]*)\}", rows)]
    same = a == [[float(x) for x in row] for row in m["a"]]
    print(f"table a  : {'correctly rounded' if same else 'WRONG'}")
    return good and same


def main():
    good = True
    counts = [len(trees_of_order(r)) for r in range(2, 11)]
    print("trees of order 2..10:", counts)
    good &= counts == [1, 1, 2, 3, 6, 10, 20, 36, 72]
    classic = dict(c=[F(0), F(1, 2), F(1)], a=[[F(0)] * 3, [F(1, 8), F(0), F(0)], [F(0), F(1, 2), F(0)]])
    p = order(classic, [F(1, 6), F(1, 3), F(0)], [F(1, 6), F(2, 3), F(1, 6)])
    print("classical RKN4: order", p)
    good &= p == 4
    m = rkn86()
    high, low = order(m, m["b"], m["bp"]), order(m, m["bh"], m["bph"])
    print(f"RKN8(6)9FM: order {high}, embedded order {low}")
    good &= (high, low) == (8, 6)
    moved = dict(m, a=[row[:] for row in m["a"]])
    moved["a"][5][2] += F(1, 10**12)
    p = order(moved, m["b"], m["bp"])
    print("with a[5][2] moved by 1e-12: order", p)
    good &= p < 8
    if len(sys.argv) > 1:
        good &= check_header(m, sys.argv[1])
    print("all hold" if good else "FAILED")
    return 0 if good else 1


if __name__ == "__main__":
    sys.exit(main())
