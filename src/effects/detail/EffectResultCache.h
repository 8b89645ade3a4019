// The store in which a detail effect keeps what its cheap per-pixel pass
// needs but its sliders do not change: planes, masks and smoothed images of
// the developed image, each computed once per key on a background task. It is
// the one cache of background results with room for five keys, so switching
// among a few regions or slider settings reuses earlier work.
#pragma once

#include <cstddef>

#include "filters/FutureCache.h"

namespace vusk {

inline constexpr std::size_t kEffectResultCacheCapacity = 5;

template <typename Key, typename Value>
using EffectResultCache = FutureCache<Key, Value, kEffectResultCacheCapacity>;

}  // namespace vusk
