// rkn86_table.h -- the Runge-Kutta-Nystrom pair RKN8(6)9FM of Dormand,
// El-Mikkawy and Prince (IMA J. Numer. Anal. 7, 1987, 235-250) for
// y'' = f(y).  tests/reference/rkn86_order.py holds the exact rationals,
// verifies their order conditions (order 8: all 1+1+2+3+6+10+20+36 position
// and 1+...+72 velocity conditions hold exactly; embedded order 6) and that
// each literal here is the correctly rounded double of the rational beside
// it (the error weights eb, ebp rounded once from their exact differences).
//
// Stage i (0-based) is at Y_i = y0 + c_i h y0' + h^2 sum_j a_ij F_j, F_i = f(Y_i).
// Stage 8 is the end point (c = 1, row a_8 = b): the next step's stage 0.
#ifndef GRINPROBE_RKN86_TABLE_H
#define GRINPROBE_RKN86_TABLE_H

namespace rkn86 {

inline constexpr int stages = 9;

// nodes
inline constexpr double c[stages] = {
    0.0, // 0
    0x1.999999999999ap-5, // 1/20
    0x1.999999999999ap-4, // 1/10
    0x1.3333333333333p-2, // 3/10
    0x1.0000000000000p-1, // 1/2
    0x1.6666666666666p-1, // 7/10
    0x1.ccccccccccccdp-1, // 9/10
    0x1.0000000000000p+0, // 1
    0x1.0000000000000p+0, // 1
};

// the coupling a[i][j], j < i
inline constexpr double a[stages][stages] = {
    {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0},
    // (stage 0: y0)
    {0x1.47ae147ae147bp-10, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0},
    // 1/800
    {0x1.b4e81b4e81b4fp-10, 0x1.b4e81b4e81b4fp-9, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0},
    // 1/600, 1/300
    {0x1.70a3d70a3d70ap-5, -0x1.70a3d70a3d70ap-4, 0x1.70a3d70a3d70ap-4, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0},
    // 9/200, -9/100, 9/100
    {-0x1.5a176401c8f00p-2, 0x1.b8e8de688ab9ap-1, -0x1.f1cdc0ad5812bp-2, 0x1.684d9f782e3dep-4, 0.0, 0.0, 0.0, 0.0, 0.0},
    // -66701/197352, 28325/32892, -2665/5482, 2170/24669
    {0x1.7e06e214b89e8p-1, -0x1.cde9b69388085p+0, 0x1.46b1e2e085186p+0, -0x1.ff86153e04235p-6, 0x1.dd599d2479fe9p-5, 0.0, 0.0, 0.0, 0.0},
    // 227015747/304251000, -54897451/30425100, 12942349/10141700, -9499/304251, 539/9250
    {-0x1.415251cc04595p+0, 0x1.a0f48dc02f053p+1, -0x1.08d09f136e37ep+1, 0x1.aebe4f0f42008p-2, -0x1.2d2fcd1ae2acap-6, 0x1.1bdb45dff10f7p-4, 0.0, 0.0, 0.0},
    // -1131891597/901789000, 41964921/12882700, -6663147/3220675, 270954/644135, -108/5875, 114/1645
    {0x1.e2ee7279a3eb3p+1, -0x1.356d787f526ecp+3, 0x1.b32558b9f0520p+2, -0x1.b2b4a2bb2de61p-1, 0x1.de62b9f91cb31p-2, -0x1.94a9e6be90a55p-5, 0x1.d81b8d33a8c0ep-6, 0.0, 0.0},
    // 13836959/3667458, -17731450/1833729, 1063919505/156478208, -33213845/39119552, 13335/28544, -705/14272, 1645/57088
    {0x1.cc4566e096abfp-6, 0.0, 0x1.2a69a69a69a6ap-3, 0x1.393a3e4e8f93ap-3, 0x1.76db6db6db6dbp-4, 0x1.0c7b10d59fa32p-4, 0x1.094177a5b33ecp-6, 0.0, 0.0},
    // 223/7938, 0, 1175/8064, 925/6048, 41/448, 925/14112, 1175/72576, 0
};

// position weights, order 8 (zero on stages 1, 7, 8)
inline constexpr double b[stages] = {
    0x1.cc4566e096abfp-6, // 223/7938
    0.0, // 0
    0x1.2a69a69a69a6ap-3, // 1175/8064
    0x1.393a3e4e8f93ap-3, // 925/6048
    0x1.76db6db6db6dbp-4, // 41/448
    0x1.0c7b10d59fa32p-4, // 925/14112
    0x1.094177a5b33ecp-6, // 1175/72576
    0.0, // 0
    0.0, // 0
};

// velocity weights, order 8 (zero on stages 1, 8); also the weights of the
// path's quadrature h sum bp_i n_i^2, which is then of order 8 too
inline constexpr double bp[stages] = {
    0x1.cc4566e096abfp-6, // 223/7938
    0.0, // 0
    0x1.4b91d58f200e7p-3, // 5875/36288
    0x1.bf77c6b95f653p-3, // 4625/21168
    0x1.76db6db6db6dbp-3, // 41/224
    0x1.bf77c6b95f653p-3, // 4625/21168
    0x1.4b91d58f200e7p-3, // 5875/36288
    0x1.cc4566e096abfp-6, // 223/7938
    0.0, // 0
};

// b - bh: the position weights minus the order-6 formula's
inline constexpr double eb[stages] = {
    -0x1.6d04df09e4aeep-5, // -544307/12215700
    0.0, // 0
    0x1.c124fe712c633p-4, // 544307/4963840
    -0x1.2b6dfef61d977p-3, // -544307/3722880
    0x1.0d7c98aa4dd52p-3, // 1632921/12409600
    -0x1.00a76cd2f4cafp-4, // -544307/8686720
    0x1.8f3d53f2d21f4p-7, // 544307/44674560
    0.0, // 0
    0.0, // 0
};

// bp - bph: the velocity weights minus the order-6 formula's
inline constexpr double ebp[stages] = {
    -0x1.6d04df09e4aeep-5, // -544307/12215700
    0.0, // 0
    0x1.f30ca8ef86a71p-4, // 544307/4467456
    -0x1.abc1b55f97fcfp-3, // -544307/2606016
    0x1.0d7c98aa4dd52p-2, // 1632921/6204800
    -0x1.abc1b55f97fcfp-3, // -544307/2606016
    0x1.f30ca8ef86a71p-4, // 544307/4467456
    0x1.afe3f6e1740efp-4, // 322012/3053925
    -0x1.3333333333333p-3, // -3/20
};

} // namespace rkn86

#endif
