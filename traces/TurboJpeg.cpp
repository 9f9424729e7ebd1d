/*
 * Picks how far a decode shrinks a picture from the factors TurboJPEG reports, in whatever order
 * it lists them.
 */
#include "traces/TurboJpeg.h"

#include <algorithm>

namespace traces {

int ReducedScaleDenominator(int width, int height, int longSide) {
  const int longest = std::max(width, height);
  int best = 1;
  int count = 0;
  const tjscalingfactor* factors = tjGetScalingFactors(&count);
  for (int i = 0; factors != nullptr && i < count; ++i) {
    const tjscalingfactor factor = factors[i];
    if (factor.num != 1 || factor.denom > 8) {
      continue;
    }
    // TJSCALED rounds up: a long side of 3993 at 1/8 gives 500, which still reaches a longSide of
    // 500.
    if (TJSCALED(longest, factor) >= longSide && factor.denom > best) {
      best = factor.denom;
    }
  }
  return best;
}

}  // namespace traces
