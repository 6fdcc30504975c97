#pragma once

// Linear gains of -6 dB to -96 dB in steps of 6 dB: 10^(-n/20), each the nearest double.
namespace ZuzevUvi::Utility
{

constexpr double AMP_6_DB = 0.5011872336272722;
constexpr double AMP_12_DB = 0.251188643150958;
constexpr double AMP_18_DB = 0.12589254117941673;
constexpr double AMP_24_DB = 0.06309573444801933;
constexpr double AMP_30_DB = 0.03162277660168379;
constexpr double AMP_36_DB = 0.015848931924611134;
constexpr double AMP_42_DB = 0.007943282347242816;
constexpr double AMP_48_DB = 0.0039810717055349725;
constexpr double AMP_54_DB = 0.00199526231496888;
constexpr double AMP_60_DB = 0.001;
constexpr double AMP_66_DB = 0.0005011872336272723;
constexpr double AMP_72_DB = 0.000251188643150958;
constexpr double AMP_78_DB = 0.00012589254117941672;
constexpr double AMP_84_DB = 6.309573444801932e-05;
constexpr double AMP_90_DB = 3.1622776601683795e-05;
// Floor of the level-to-decibel conversions: quieter levels count as silence.
constexpr double AMP_96_DB = 1.5848931924611134e-05;

} // namespace ZuzevUvi::Utility
