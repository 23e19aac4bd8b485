#pragma once

namespace tuq {

// Rounds to 4 decimals: scale by 10000, round half away from zero, scale back.
double round4(double value);

}  // namespace tuq
