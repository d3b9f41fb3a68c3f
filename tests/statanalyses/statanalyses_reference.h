// Reference numbers of the statistics analyses, made by make_reference.py (SciPy, statsmodels).
#pragma once
#include <vector>

namespace reference {
// Ten points close to y = 2x. The fitted line runs through the two means, 5.5 and 10.97, which
// ties the slope to the intercept: 10.97 - 1.981212 * 5.5 = 0.07333.
inline const std::vector<double> regx{1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 9.0, 10.0};
inline const std::vector<double> regy{2.1, 3.9, 6.2, 7.8, 9.9, 12.2, 13.8, 16.1, 18.0, 19.7};
inline constexpr double regr = 0.999611319781868;
inline constexpr double regslope = 1.981212121212121;
inline constexpr double regintercept = 0.07333333333333591;
inline constexpr double histsd = 7.378647873726218;
inline constexpr double zrightp = 0.054799291699557974;
// Both z intervals are centred on 104: the 80% bounds lie 3.2039 from it and the 90% bounds
// 4.1121, so the second interval encloses the first.
inline constexpr double zlow80 = 100.7961210861385;
inline constexpr double zhigh80 = 107.2038789138615;
inline constexpr double zlow90 = 99.88786593262132;
inline constexpr double zhigh90 = 108.11213406737868;
inline constexpr double tstat = -1.3228756555322925;
inline constexpr double tleftp = 0.11372640902988199;
inline constexpr double tlow95 = 3.2125120822041033;
inline constexpr double thigh95 = 6.787487917795897;
inline const std::vector<double> adx{12.0, 15.0, 9.0,  11.0, 14.0, 10.0, 13.0, 16.0, 8.0,  12.0,
                                     11.0, 13.0, 14.0, 9.0,  12.0, 15.0, 10.0, 11.0, 13.0, 12.0,
                                     17.0, 7.0,  12.0, 14.0, 11.0, 10.0, 13.0, 12.0, 16.0, 9.0};
inline constexpr double admean = 12.033333333333333;
// Sample standard deviation with n - 1 = 29 as divisor; dividing by 30 would give about 2.415.
inline constexpr double adsd = 2.456284456925405;
inline constexpr double adpvalue = 0.7303044262366574;
} // namespace reference
