#pragma once

// Result codes shared by every engine operation that reports one (0 is success).
inline constexpr int k_resultOk = 0;
inline constexpr int k_resultFactorRefused = 2;
inline constexpr int k_resultOutOfMemory = 1000001;
inline constexpr int k_resultNotAllowed = 5000002;
inline constexpr int k_resultInvalidArgument = 5000003;
inline constexpr int k_resultSampleRateOutOfRange = 5000004;
inline constexpr int k_resultChannelCountOutOfRange = 5000005;
