// What the effects whose per-pixel rule is baked into one colour table have
// in common: the table, keyed by the mapped settings the rule depends on, and
// the count of its fills, by which a caller sees that a run refilled it only
// when that key changed.
#pragma once

#include <cstddef>
#include <string>

#include "effects/BakedColorTable.h"
#include "processing/Effect.h"

namespace vusk {

class BakedTableEffect : public Effect {
public:
    // How often the colour table has been filled; a clone has its own.
    int tableFillCount() const { return table_.fillCount(); }

protected:
    // keyLength: how many mapped values the table is keyed by.
    BakedTableEffect(const std::string& id, std::size_t keyLength, int lutSize = BakedColorTable::kDefaultLutSize)
        : Effect(id), table_(keyLength, lutSize) {}

    BakedColorTable table_;
};

}  // namespace vusk
