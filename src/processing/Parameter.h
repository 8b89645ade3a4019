// One named control of an effect: a float inside a range with a default, the
// non-default and hidden flags, and optional structured data (a curve's
// points, a file path, named sets of floats, an image).
#pragma once

#include <boost/variant.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/Export.h"
#include "core/ImageData.h"

namespace vusk {

class VUSK_API Parameter {
public:
    // A name with a map from key to float, ordered by key.
    using EffectParameter = std::pair<std::string, std::map<std::string, float>>;
    // The alternatives' order is their type index, which stored lists and
    // callers rely on. A default-constructed value holds an empty float list.
    // Two values are equal when they hold the same alternative with equal
    // contents; images are equal only when they are the same object.
    using OptionalData = boost::variant<std::vector<float>, std::string, std::vector<EffectParameter>,
                                        std::shared_ptr<const _ImageData<PixelRGB<float>>>>;
    using ValueMapping = std::function<float(float)>;

    // value = defaultValue; both optional data are empty float lists. The
    // default is taken as given, also outside the range.
    Parameter(const std::string& name, float minValue, float maxValue, float defaultValue, bool hidden = false,
              ValueMapping mapping = {});
    // The flag starts false even when the two optional data differ.
    Parameter(const std::string& name, float minValue, float maxValue, float defaultValue,
              const OptionalData& defaultOptionalData, const OptionalData& optionalData, bool hidden = false,
              ValueMapping mapping = {});

    std::string name() const { return name_; }
    float value() const { return value_; }
    float defaultValue() const { return defaultValue_; }
    float minValue() const { return minValue_; }
    float maxValue() const { return maxValue_; }
    bool isHidden() const { return hidden_; }
    bool isNonDefault() const { return nonDefault_; }
    // Stored for the host; the library never calls it.
    const ValueMapping& valueMapping() const { return mapping_; }

    // Clamps v into the range (a NaN becomes the minimum) and stores it; true
    // when the stored value changed. The parameter is back at its default only
    // when value and optional data both are.
    bool setValue(float v);
    void setToDefault();

    OptionalData optionalData() const { return optionalData_; }
    const OptionalData& defaultOptionalData() const { return defaultOptionalData_; }
    // True when the current optional data changed.
    bool setOptionalData(const OptionalData& data);

    // Same name, range, default value and default optional data: the two
    // describe the same control, whatever their current state.
    bool isSameType(const Parameter& other) const;

    // Kept for callers that put parameters into containers needing it: any
    // two parameters compare equal. Use isSameType to compare descriptions.
    bool operator==(const Parameter&) const { return true; }

private:
    ValueMapping mapping_;
    std::string name_;
    float minValue_;
    float maxValue_;
    float defaultValue_;
    float value_;
    bool nonDefault_ = false;
    bool hidden_;
    OptionalData optionalData_;
    OptionalData defaultOptionalData_;
};

// The current parameter list of an effect (Effect::Parameters). The state
// word is 0 for a new effect and travels with copies of it.
struct VUSK_API EffectParameters {
    std::vector<Parameter> list;
    std::int32_t state = 0;

    EffectParameters() = default;
    EffectParameters(std::vector<Parameter> parameters) : list(std::move(parameters)) {}

    std::size_t size() const { return list.size(); }
    bool empty() const { return list.empty(); }
    Parameter& operator[](std::size_t i) { return list[i]; }
    const Parameter& operator[](std::size_t i) const { return list[i]; }
    auto begin() { return list.begin(); }
    auto end() { return list.end(); }
    auto begin() const { return list.begin(); }
    auto end() const { return list.end(); }
};

// The first parameter of that name in list order; null when there is none.
VUSK_API const Parameter* findParameter(const EffectParameters& parameters, const std::string& name);
VUSK_API Parameter* findParameter(EffectParameters& parameters, const std::string& name);
// The text the named parameter's optional data holds (a file's path); empty
// when it holds none (the default number list) or there is no such parameter.
VUSK_API std::string optionalDataText(const EffectParameters& parameters, const std::string& name);

// The value of the named parameter. A name the list does not hold prints
// "Warning! Mapping parameter '<name>' is incorrect" on standard output and
// gives 0.
VUSK_API float getParameterValue(const EffectParameters& parameters, const std::string& name);
// mapParameterToRange of the named parameter; a missing name warns as above
// and gives 0.
VUSK_API float mapParameterValue(const EffectParameters& parameters, const std::string& name, float outMin,
                                 float outMax, float outMid);
// The same with outMid halfway between outMin and outMax.
VUSK_API float mapParameterValue(const EffectParameters& parameters, const std::string& name, float outMin,
                                 float outMax);

// Piecewise-linear map of the parameter's value split at the middle of its
// range: minimum -> outMin, middle -> outMid, maximum -> outMax; values
// outside the range extrapolate along the nearer half. The list is unused.
VUSK_API float mapParameterToRange(const EffectParameters& parameters, const Parameter& parameter, float outMin,
                                   float outMax, float outMid);

}  // namespace vusk
