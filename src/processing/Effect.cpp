/*
 * Runs effects under composed settings and guards the parameter lists they work with. A run enters
 * through processImageWrapper, which composes the settings unless useRunSettings has fixed them,
 * takes the library-wide lock if those settings ask for it, and then hands over to the subclass's
 * processImage. The settings have to come first because they decide about the lock. Parameter
 * lists pass through parametersMismatch before they replace the held one, and a list that does not
 * fit leaves the effect at its defaults.
 */
#include "processing/Effect.h"

#include <cmath>
#include <mutex>

#include "core/CpuTimer.h"
#include "core/FileUtils.h"
#include "core/Guard.h"
#include "core/WorkCounts.h"
#include "frame/Log.h"
#include "frame/ParameterNames.h"
#include "processing/EffectFactory.h"

namespace vusk {

// With an empty owner the aliasing shared_ptr has no control block, so nothing deletes the flag
// when the token goes.
std::shared_ptr<ImageProcessingStatus> EffectCallContext::cancelStatus() const {
    if (status) return status;
    if (!stopFlag) return nullptr;
    // The flag belongs to the caller and outlives the run: the token only points at it.
    return std::make_shared<ImageProcessingStatus>(
        std::shared_ptr<bool>(std::shared_ptr<bool>(), const_cast<bool*>(stopFlag)));
}

namespace {

// One lock for the whole library, taken by the runs of effects whose settings
// ask not to run alongside each other.
std::mutex& serialEffectMutex() {
    static std::mutex mutex;
    return mutex;
}

// Set while this thread holds the lock: a composite effect that holds it and
// runs a sub-effect asking for it again must not wait for itself.
thread_local bool holdsSerialEffectMutex = false;

// Only the outermost guard on a thread locks. A nested one leaves owns_ false, so its destructor
// neither unlocks nor clears the thread's mark while the outer run still needs both.
class SerialEffectRun {
public:
    explicit SerialEffectRun(bool wanted) {
        if (!wanted || holdsSerialEffectMutex) return;
        serialEffectMutex().lock();
        holdsSerialEffectMutex = true;
        owns_ = true;
    }
    ~SerialEffectRun() {
        if (!owns_) return;
        holdsSerialEffectMutex = false;
        serialEffectMutex().unlock();
    }
    SerialEffectRun(const SerialEffectRun&) = delete;
    SerialEffectRun& operator=(const SerialEffectRun&) = delete;

private:
    bool owns_ = false;
};

}  // namespace

// The whole tree is the base, so a key at its top reaches every effect unless the effect's own
// subtree or file sets it.
PropertyTree composeEffectSettings(const PropertyTree& settingsTree, const std::string& id, std::string key) {
    if (key.empty()) key = id;
    PropertyTree overlay;
    if (const auto subtree = settingsTree.get_child_optional(key)) overlay = *subtree;
    PropertyTree merged = mergePropertyTrees(settingsTree, overlay);

    const std::string settingsFile = merged.get<std::string>("settings_file", "");
    // A named file that exists ends the search. If it is missing, the per-effect file below still
    // gets its turn.
    if (!settingsFile.empty() && fileExists(settingsFile))
        return mergePropertyTrees(merged, readSettingsFile(settingsFile));

    // The per-effect file is named after the identifier, whatever the key.
    // Without a folder none is read: the folder a command happens to run in
    // must not change what it does.
    const std::string folder = settingsTree.get<std::string>("effects_config_dir", "");
    // The folder is taken from the top of settingsTree and not from merged, so a value in the
    // effect's subtree has no say here.
    if (folder.empty()) return merged;
    const std::string path = appendPathWithString(folder, id + ".json");
    if (fileExists(path)) return mergePropertyTrees(merged, readSettingsFile(path));
    return merged;
}

Effect::Effect() : Effect("VUSKEffect") {}

Effect::Effect(const std::string& id) : id_(id) {}

Effect::~Effect() { work_counts::forget(this); }

// The context goes in through the factory before the parameters, because setting it resets the
// list to defaults. Additional settings, the pass context and fixed run settings are not carried
// over. An internal effect gives null, since the factory refuses its identifier here.
std::shared_ptr<Effect> Effect::clone() const {
    std::shared_ptr<Effect> effect = EffectFactory::instance().makeEffectWithID(id(), getPrarmetersContext());
    if (!effect) return effect;
    effect->setParameters(getCurrentParameters());
    return effect;
}

void Effect::setParametersDefault() {
    parameters_.list = defaultParameters();
    needRecompute_ = true;
}

void Effect::setParametersTest(int n) {
    setParametersDefault();
    Parameter* p = findParameter(parameters_, param_name::Amount);
    if (!p) {
        if (parameters_.empty()) return;
        p = &parameters_[0];
    }
    // For n = 1 this is 0.632 * 0.3 + 0.7, about 0.89, so a range of -100 to 100 is set to about
    // 78.
    const double graded =
        (1.0 - std::exp(-static_cast<double>(n))) * static_cast<double>(0.3f) + static_cast<double>(0.7f);
    const float t = clampUnit(static_cast<float>(graded));
    p->setValue(p->minValue() + (p->maxValue() - p->minValue()) * t);
}

// The context must be stored before the list is rebuilt, because defaultParameters may depend on
// it. Values set earlier are lost, so set parameters after the context.
void Effect::setParametersContext(const std::shared_ptr<const EffectParametersContext>& context) {
    parametersContext_ = context;
    parameters_.list = defaultParameters();
}

bool Effect::isNeedProcessing() const {
    for (const Parameter& p : parameters_)
        if (p.isNonDefault()) return true;
    // An effect with an empty list ends here too and counts as not needing processing.
    return false;
}

void Effect::setAdditionalSettings(std::shared_ptr<const EffectAdditionalSettings> settings) {
    additionalSettings_ = std::move(settings);
}

void Effect::setContext(std::shared_ptr<EffectContext> ctx) { _ctx = std::move(ctx); }

// The recompute mark is set before the list is checked, so a refused list, which resets the values
// to defaults, also leads to a recompute.
bool Effect::setParameters(const std::vector<Parameter>& parameters, std::string* failure) {
    needRecompute_ = true;
    if (parameters.empty()) {
        setParametersDefault();
        return true;
    }
    const std::string mismatch = parametersMismatch(parameters);
    if (mismatch.empty()) {
        parameters_.list = parameters;
        return true;
    }
    VUSK_GUARD("Parameters is invalid! Effect will be processed with default parameters: " + mismatch);
    if (failure) *failure = mismatch;
    setParametersDefault();
    return false;
}

bool Effect::checkParameters(const std::vector<Parameter>& parameters) const {
    return parametersMismatch(parameters).empty();
}

// The count is checked against fresh descriptions, the single entries against the list the effect
// holds now. While that list is empty, the count alone decides.
std::string Effect::parametersMismatch(const std::vector<Parameter>& parameters) const {
    const std::vector<Parameter> own = defaultParameters();
    const auto quoted = [](const std::string& name) { return "\"" + name + "\""; };
    if (parameters.size() != own.size()) {
        std::string names;
        for (const Parameter& p : own) names += (names.empty() ? "" : ", ") + quoted(p.name());
        return std::to_string(parameters.size()) + " parameters given, " + id_ + " has " + std::to_string(own.size()) +
               " (" + names + ")";
    }
    const std::vector<Parameter>& current = parameters_.list;
    // The loop runs to current.size() and indexes both lists, so this keeps it inside parameters.
    if (current.size() > parameters.size()) return "the effect holds more parameters than it describes";
    for (std::size_t i = 0; i < current.size(); ++i) {
        if (current[i].isSameType(parameters[i])) continue;
        const std::string place = "parameter " + std::to_string(i + 1) + " ";
        // A differing name is reported first; what is left for the last message is a mismatch
        // under the same name.
        if (parameters[i].name() != current[i].name())
            return place + "is " + quoted(parameters[i].name()) + ", " + id_ + "'s is " + quoted(current[i].name());
        return place + quoted(current[i].name()) + " has another range, default or default data than " + id_ + "'s";
    }
    return {};
}

void Effect::readSettings(std::string key) {
    _settings = composeEffectSettings(settings(), id_, std::move(key));
    _verboseLevel = _settings.get<int>("verbose_level", 0);
}

// Composes into a new tree and leaves _settings alone. It does not go through readSettings, so
// whatever an override of that adds is not seen here.
PropertyTree Effect::settingsOfNextRun() const {
    return runSettingsFixed_ ? _settings : composeEffectSettings(settings(), id_, std::string());
}

// Does the work of readSettings, verbose level included, because the wrapper skips that call while
// the settings are fixed. After endRunSettings these values stay in place until the next wrapper
// run reads new ones.
void Effect::useRunSettings(PropertyTree composed) {
    _settings = std::move(composed);
    _verboseLevel = _settings.get<int>("verbose_level", 0);
    runSettingsFixed_ = true;
}

bool Effect::fail(std::string reason) {
    failureReason_ = std::move(reason);
    return false;
}

bool Effect::processImageWrapper(EffectCallContext& ctx) {
    // Started before the settings are read and the lock is taken, so the logged wall time includes
    // any wait for other effects.
    CpuTimer timer;
    failureReason_.clear();
    if (!runSettingsFixed_) readSettings(std::string());
    // Lives to the end of the function, so the lock is released on the failure return and when
    // processImage throws.
    const SerialEffectRun serialRun(_settings.get<bool>("disable_parallel_processing", false));

    // Read before the run, since processImage gets ctx by non-const reference and may change it. A
    // missing input is logged as 0 x 0.
    const int width = ctx.inImage ? ctx.inImage->width() : 0;
    const int height = ctx.inImage ? ctx.inImage->height() : 0;
    if (!processImage(ctx)) {
        LogWarning("%s processing %d x %d image failed!", id_.c_str(), width, height);
        if (!failureReason_.empty()) LogWarning("%s: %s", id_.c_str(), failureReason_.c_str());
        return false;
    }
    timer.stop();
    if (_settings.get<bool>("log_effect_performance", false)) {
        const int places = _settings.get<int>("effect_timer.decimal_places", 3);
        const std::string format =
            _settings.get<std::string>("effect_timer.format", "%ws wall, %us user + %ss system = %ts CPU (%p%)");
        const std::string elapsed = formatCpuTimes(timer.elapsed(), static_cast<short>(places), format);
        // The formatted times go in as an argument, so a percent sign in them is not taken for a
        // conversion.
        LogPerformance("%s on %d x %d elapsed time: %s", id_.c_str(), width, height, elapsed.c_str());
    }
    return true;
}

}  // namespace vusk
