/*
 * Keeps a control's value clamped, tracks whether it has left its default, and finds and rescales
 * values by name. The value and the optional data share one non-default flag, so each setter
 * checks the other half before clearing it. The functions that take a name go through one linear
 * search, and the mapping ones end in mapParameterToRange, which does the arithmetic.
 */
#include "processing/Parameter.h"

#include <iostream>

namespace vusk {

Parameter::Parameter(const std::string& name, float minValue, float maxValue, float defaultValue, bool hidden,
                     ValueMapping mapping)
    : Parameter(name, minValue, maxValue, defaultValue, OptionalData(), OptionalData(), hidden, std::move(mapping)) {}

Parameter::Parameter(const std::string& name, float minValue, float maxValue, float defaultValue,
                     const OptionalData& defaultOptionalData, const OptionalData& optionalData, bool hidden,
                     ValueMapping mapping)
    : mapping_(std::move(mapping)),
      name_(name),
      minValue_(minValue),
      maxValue_(maxValue),
      defaultValue_(defaultValue),
      value_(defaultValue),
      hidden_(hidden),
      optionalData_(optionalData),
      defaultOptionalData_(defaultOptionalData) {}

bool Parameter::setValue(float v) {
    const float before = value_;
    // Written so that a NaN fails the first test and becomes the minimum.
    float c = v > minValue_ ? v : minValue_;
    if (c > maxValue_) c = maxValue_;
    // With range 0 to 10, default 5 and changed optional data, setting 5 stores 5 but keeps the
    // flag raised. The test uses the clamped value, so a default outside the range is reached
    // again only through setToDefault.
    if (c == defaultValue_ && optionalData_ == defaultOptionalData_) {
        value_ = defaultValue_;
        nonDefault_ = false;
    } else {
        value_ = c;
        nonDefault_ = true;
    }
    // Compares stored values: with 10 held as the maximum, setting 20 reports no change.
    return before != value_;
}

void Parameter::setToDefault() {
    value_ = defaultValue_;
    optionalData_ = defaultOptionalData_;
    nonDefault_ = false;
}

bool Parameter::setOptionalData(const OptionalData& data) {
    const OptionalData before = optionalData_;
    if (data == defaultOptionalData_ && value_ == defaultValue_) {
        nonDefault_ = false;
        optionalData_ = defaultOptionalData_;
    } else {
        nonDefault_ = true;
        optionalData_ = data;
    }
    return !(before == optionalData_);
}

bool Parameter::isSameType(const Parameter& other) const {
    return name_ == other.name_ && minValue_ == other.minValue_ && maxValue_ == other.maxValue_ &&
           defaultValue_ == other.defaultValue_ && defaultOptionalData_ == other.defaultOptionalData_;
}

const Parameter* findParameter(const EffectParameters& parameters, const std::string& name) {
    for (const Parameter& p : parameters.list)
        if (p.name() == name) return &p;
    return nullptr;
}

Parameter* findParameter(EffectParameters& parameters, const std::string& name) {
    // The inner cast picks the const overload; without it the function would call itself forever.
    // The outer one gives back the write access the caller's list already had.
    return const_cast<Parameter*>(findParameter(static_cast<const EffectParameters&>(parameters), name));
}

std::string optionalDataText(const EffectParameters& parameters, const std::string& name) {
    const Parameter* parameter = findParameter(parameters, name);
    if (!parameter) return {};
    // The accessor returns a copy, so it is held in a local: text points into it until the return.
    const Parameter::OptionalData data = parameter->optionalData();
    const std::string* text = boost::get<std::string>(&data);
    return text ? *text : std::string();
}

namespace {

void warnMissingParameter(const std::string& name) {
    std::cout << "Warning! Mapping parameter '" << name << "' is incorrect" << std::endl;
}

}  // namespace

float getParameterValue(const EffectParameters& parameters, const std::string& name) {
    const Parameter* p = findParameter(parameters, name);
    if (!p) {
        warnMissingParameter(name);
        return 0.0f;
    }
    return p->value();
}

float mapParameterValue(const EffectParameters& parameters, const std::string& name, float outMin, float outMax,
                        float outMid) {
    const Parameter* p = findParameter(parameters, name);
    if (!p) {
        warnMissingParameter(name);
        return 0.0f;
    }
    return mapParameterToRange(parameters, *p, outMin, outMax, outMid);
}

float mapParameterValue(const EffectParameters& parameters, const std::string& name, float outMin, float outMax) {
    // With the middle output halfway, both halves have the same slope and the map is one straight
    // line.
    return mapParameterValue(parameters, name, outMin, outMax, (outMin + outMax) * 0.5f);
}

float mapParameterToRange(const EffectParameters&, const Parameter& parameter, float outMin, float outMax,
                          float outMid) {
    const float minimum = parameter.minValue();
    const float maximum = parameter.maxValue();
    const float value = parameter.value();
    const float mid = (minimum + maximum) * 0.5f;
    // A range of one point has no halves to scale; dividing by its zero width
    // would hand NaN to the pixel loops.
    if (!(maximum > minimum)) return outMid;
    // Example with range 0 to 100 and outputs 0, 1 and 4: the middle is 50, so 75 gives 3 / 50 *
    // 25 + 1 = 2.5, and 25 takes the lower half and gives 1 / 50 * 25 + 0 = 0.5.
    if (value >= mid) return (outMax - outMid) / (maximum - mid) * (value - mid) + outMid;
    return (outMid - outMin) / (mid - minimum) * (value - minimum) + outMin;
}

}  // namespace vusk
