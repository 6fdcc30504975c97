#pragma once

// Radix-4 real FFT in single precision, in place on n floats (n a power of two, n >= 4).
//   isgn >= 0: forward. a[0] = X0, a[1] = X_{n/2}, a[2k] = Re Xk, a[2k+1] = Im Xk with the sign of
//              the e^(-i) DFT (Im Xk = -sum x[j] sin(2 pi j k / n)).
//   isgn < 0:  inverse of that layout, giving (n/2) times the input.
// ip is the work area of (int)sqrt(n/2) + 2 ints; ip[0] = 0 on the first call builds the tables.
// w holds the twiddle table (n/4 floats) followed by the cosine table (n/4 floats).
void rdft(int n, int isgn, float* a, int* ip, float* w);

// Bit-reversal permutation of the n/2 complex values in a[0 .. n-1]; ip is scratch of at most
// sqrt(n/2) ints.
void bitrv2(int n, int* ip, float* a);
// Complex radix-4 transforms of the n/2 complex values in a: natural order in, bit-reversed
// order out; w is the twiddle table built by rdft. cftfsub is the e^(+i) transform; cftbsub is
// the e^(-i) transform of the conjugated values (rdft's inverse hands it a conjugated spectrum).
void cftfsub(int n, float* a, const float* w);
void cftbsub(int n, float* a, const float* w);
