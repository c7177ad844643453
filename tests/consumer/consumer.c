/* A C host linked against the installed module: the header is plain C. */
#include <stdio.h>
#include <string.h>

#include <tolm_udg_sph.h>

int main(void)
{
    char tag[4];
    const double n0 = 1.5;
    const double coef[5] = {0.01, 0.0, 0.0, 0.0, 0.1};
    const double xyz[3] = {3.0, 4.0, 10.0};
    double n, ngradn[3];

    tolmumrtype(tag);
    tolm_udg_sph(NULL, &n0, coef, xyz, &n, ngradn);
    printf("%s %a %a %a %a\n", tag, n, ngradn[0], ngradn[1], ngradn[2]);
    /* 1.55 and (0.0093, 0.0124, 0), to the bit. */
    return strcmp(tag, "GRN") != 0 || n != 0x1.8cccccccccccdp+0 || ngradn[0] != 0x1.30be0ded288cfp-7 ||
           ngradn[1] != 0x1.9652bd3c36114p-7 || ngradn[2] != 0.0;
}
