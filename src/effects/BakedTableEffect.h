// What the effects whose per-pixel rule is baked into one colour table have
// in common: the table, keyed by the mapped settings the rule depends on. Its
// fills count as Work::TableFill of the effect, by which a caller sees that a
// run refilled it only when that key changed; a clone counts its own.
#pragma once

#include <cstddef>
#include <string>

#include "effects/BakedColorTable.h"
#include "processing/Effect.h"

namespace vusk {

class BakedTableEffect : public Effect {
protected:
    // keyLength: how many mapped values the table is keyed by.
    BakedTableEffect(const std::string& id, std::size_t keyLength, int lutSize = BakedColorTable::kDefaultLutSize)
        : Effect(id), table_(keyLength, lutSize, this) {}

    BakedColorTable table_;
};

}  // namespace vusk
