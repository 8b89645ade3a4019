// The command line read into Options: the usage text, the options and their values.

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <sstream>

#include "frame/Vusk.h"
#include "Cli.h"

namespace vusk::cli {

namespace {

// The options a misspelt one is compared with.
const std::vector<std::string> kOptionNames = {"--settings",     "--resources", "--preset", "--effect", "--quality",
                                               "--bits",         "--quiet",     "--hdr",    "--align",  "--deghost",
                                               "--list-effects", "--help",      "--version"};

// Strips spaces and tabs from both ends only, so " a b " gives "a b". Blank text returns early,
// since there is no first character to cut from.
std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    const auto e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

// The Name=value items after an effect's colon, split on commas. A comma (or
// a quote or backslash) is taken literally after a backslash, and anywhere
// between double quotes, which are dropped: a file name may hold commas.
std::vector<std::string> splitEffectItems(const std::string& text, const std::string& id) {
    // Starting with one item means empty text yields a single empty item, which parseEffect skips.
    std::vector<std::string> items(1);
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // At the last character this is '\0', so a trailing backslash matches no escape and is
        // kept as it stands. So is a backslash before any other character: C:\tmp keeps its own.
        const char after = i + 1 < text.size() ? text[i + 1] : '\0';
        if (c == '\\' && (after == ',' || after == '"' || after == '\\'))
            items.back() += text[++i];
        else if (c == '"')
            quoted = !quoted;
        else if (c == ',' && !quoted)
            items.emplace_back();
        else
            items.back() += c;
    }
    if (quoted) throw CliError{"--effect " + id + ": a double quote is not closed"};
    return items;
}

// Cuts the text at its first colon, so later colons belong to the values. "A:X=1,Y=b:c" gives id A
// with X=1 and Y=b:c. Whether the effect and its parameters exist is left to checkEffectRequests.
EffectRequest parseEffect(const std::string& spec) {
    EffectRequest req;
    const auto colon = spec.find(':');
    req.id = trim(spec.substr(0, colon));
    if (req.id.empty()) throw CliError{"--effect needs an effect identifier, e.g. VUSKExposureEffect:Exposure=30"};
    if (colon == std::string::npos) return req;
    for (const std::string& item : splitEffectItems(spec.substr(colon + 1), req.id)) {
        // Blank items are passed over, so "A:X=1," is the same as "A:X=1".
        if (trim(item).empty()) continue;
        // The first '=' ends the name; any further ones stay in the value, as a file name may hold
        // them.
        const auto eq = item.find('=');
        if (eq == std::string::npos)
            throw CliError{"parameter '" + trim(item) + "' of " + req.id + " needs a value (Name=value)"};
        req.values.emplace_back(trim(item.substr(0, eq)), trim(item.substr(eq + 1)));
    }
    return req;
}

// The deghosting amounts that mean something: from 0, the default, to
// well past the most sensitive setting in use.
constexpr int kMaxDeghostAmount = 10;

// The whole number text gives, within [low, high].
int parseInt(const std::string& flag, const std::string& text, int low, int high) {
    char* end = nullptr;
    // strtol sets errno on overflow but never clears it, so an old ERANGE would refuse a good
    // number.
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    // Empty text needs its own test: strtol stops at its terminator at once and would pass it as
    // 0. "8.5" stops at the point and is refused.
    if (text.empty() || *end != '\0') throw CliError{flag + " needs a whole number, not '" + text + "'"};
    // An overflowing number comes back as the limit of long, which could equal high where long is
    // no wider than int; ERANGE tells them apart.
    if (errno == ERANGE || v < low || v > high)
        throw CliError{flag + " must be from " + std::to_string(low) + " to " + std::to_string(high) + ", not " + text};
    return static_cast<int>(v);
}

// The library's version as its number reads, "0.37".
std::string libraryVersion() {
    std::ostringstream text;
    text << vuskVersionNumber();
    return text.str();
}

}  // namespace

const char* const kUsage =
    "usage: vusk [--settings DIR] [--resources DIR] [--preset FILE] [--effect ID[:Name=value,...]]...\n"
    "            [--quality 1-100] [--bits 8|16] [--quiet] [--] INPUT OUTPUT\n"
    "       vusk [options] --hdr [--align] [--deghost 0-10] INPUT... OUTPUT\n"
    "       vusk --list-effects [ID]\n"
    "       vusk --help | --version\n";

// Reads the arguments in one pass, then checks how they combine. A repeated single-valued option
// keeps its last value, while --effect adds one request each time, in order. A lone "-" counts as
// a file.
Options parseArguments(int argc, char** argv) {
    Options o;
    if (argc <= 1) throw UsageError{};
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // After "--" every argument is a file, even one that starts with '-'.
        if (optionsEnded) {
            o.positional.push_back(a);
            continue;
        }
        // Moves i past the value, so the loop does not read it again as an option. The value is
        // taken whatever it looks like, even with a leading '-'.
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) throw CliError{a + " needs a value"};
            return argv[++i];
        };
        if (a == "--")
            optionsEnded = true;
        else if (a == "--settings")
            o.settingsDir = next();
        else if (a == "--resources")
            o.resourcesDir = next();
        else if (a == "--preset")
            o.presetFile = next();
        else if (a == "--effect")
            o.effects.push_back(parseEffect(next()));
        else if (a == "--quality")
            o.quality = parseInt(a, next(), 1, 100);
        else if (a == "--bits") {
            // Compared as text, so "08" is refused, though parseInt would read it as 8.
            const std::string bits = next();
            if (bits != "8" && bits != "16") throw CliError{"--bits must be 8 or 16, not '" + bits + "'"};
            o.bits = bits == "8" ? 8 : 16;
        } else if (a == "--list-effects")
            o.listEffects = true;
        else if (a == "--quiet")
            o.quiet = true;
        else if (a == "--hdr")
            o.hdr = true;
        else if (a == "--align")
            o.align = true;
        else if (a == "--deghost") {
            // A separate flag, because 0 is a valid amount and cannot mean "not asked for".
            o.deghost = true;
            o.deghostAmount = parseInt(a, next(), 0, kMaxDeghostAmount);
        } else if (a == "--help" || a == "-h") {
            // Exits at once, so later arguments and the checks after the loop are not reached.
            std::cout << kUsage;
            std::exit(0);
        } else if (a == "--version") {
            std::cout << "vusk " << libraryVersion() << "\n";
            std::exit(0);
        } else if (a.size() > 1 && a[0] == '-')
            throw CliError{"unknown option " + a + didYouMean(a, kOptionNames)};
        else
            o.positional.push_back(a);
    }
    // These checks wait for the end of the loop because options may come in any order: --align may
    // stand before --hdr.
    if ((o.align || o.deghost) && !o.hdr) throw CliError{"--align and --deghost need --hdr"};
    if (o.listEffects && o.positional.size() > 1) throw CliError{"--list-effects takes at most one effect identifier"};
    // The last file is OUTPUT and the ones before it are frames, so two is the least that leaves a
    // frame to read.
    if (!o.listEffects && o.hdr && o.positional.size() < 2) throw CliError{"expected INPUT... and OUTPUT"};
    if (!o.listEffects && !o.hdr && o.positional.size() != 2) throw CliError{"expected INPUT and OUTPUT"};
    return o;
}

}  // namespace vusk::cli
