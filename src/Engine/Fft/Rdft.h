#pragma once

// Real FFT in single precision, in place on n floats (n a power of two, n >= 4).
//   isgn >= 0: forward. a[0] = X0, a[1] = X_{n/2}, a[2k] = Re Xk, a[2k+1] = Im Xk with the sign of
//              the e^(-i) DFT (Im Xk = -sum x[j] sin(2 pi j k / n)).
//   isgn < 0:  inverse of that layout, giving (n/2) times the input.
// The half-length complex transform inside is a Stockham radix-4 one (natural order, no
// bit-reversal pass). ip points at one int: ip[0] != n on the first call builds the tables.
// w holds the tables and the work area, rdftWorkSize(n) floats; the tables stay valid while ip[0]
// is n, and one w serves one transform at a time.
void rdft(int n, int isgn, float* a, int* ip, float* w);
int rdftWorkSize(int n);
