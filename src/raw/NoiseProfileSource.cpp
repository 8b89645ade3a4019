// The developer tool that turns a JSON noise-profile database into the
// declaration of the built-in table; nothing calls it at run time.
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <climits>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "raw/NoiseProfile.h"

namespace vusk {

namespace {

namespace pt = boost::property_tree;

using Profiles = std::map<std::string, std::map<int, noiseprofile_data_t>>;

// The first three numbers of a coefficient array; fewer cannot fill a record.
void readCoefficients(const pt::ptree& profile, const char* key, float (&out)[3]) {
    std::vector<float> values;
    for (const auto& item : profile.get_child(key)) values.push_back(item.second.get_value<float>());
    if (values.size() < 3)
        throw pt::ptree_bad_data(std::string("fewer than three coefficients in \"") + key + "\"", key);
    for (int c = 0; c < 3; ++c) out[c] = values[static_cast<std::size_t>(c)];
}

Profiles readProfiles(const pt::ptree& root) {
    Profiles profiles;
    for (const auto& makerItem : root.get_child("noiseprofiles")) {
        const pt::ptree& maker = makerItem.second;
        const std::string makerName = maker.get<std::string>("maker");
        for (const auto& modelItem : maker.get_child("models")) {
            const pt::ptree& model = modelItem.second;
            std::map<int, noiseprofile_data_t> byIso;
            for (const auto& profileItem : model.get_child("profiles")) {
                const pt::ptree& profile = profileItem.second;
                noiseprofile_data_t data{};
                readCoefficients(profile, "a", data.a);
                readCoefficients(profile, "b", data.b);
                byIso[profile.get<int>("iso")] = data;
            }
            // A model listed twice keeps only its later listing.
            profiles[makerName + " " + model.get<std::string>("model")] = std::move(byIso);
        }
    }
    return profiles;
}

// Six significant digits; a whole number gets ".0" so the literal stays a
// float. A value that already prints with a point or an exponent ("1e+06")
// only takes the suffix, so every literal compiles.
std::string floatLiteral(float v) {
    std::ostringstream text;
    text << v;
    std::string s = text.str();
    const bool whole = std::isfinite(v) && v > static_cast<float>(INT_MIN) && v < static_cast<float>(INT_MAX) &&
                       static_cast<float>(static_cast<int>(v)) == v;
    if (whole && s.find_first_of(".e") == std::string::npos) s += ".0";
    return s + "f";
}

// The key as a C++ string literal: quotes and backslashes escaped.
std::string quoted(const std::string& key) {
    std::string s = "\"";
    for (char ch : key) {
        if (ch == '"' || ch == '\\') s += '\\';
        s += ch;
    }
    return s + "\"";
}

void writeCoefficients(std::ostream& out, const float (&v)[3], const char* name) {
    out << "\t\t\t\t\t{ " << floatLiteral(v[0]) << ", " << floatLiteral(v[1]) << ", " << floatLiteral(v[2]) << " }, // "
        << name << "\n";
}

void writeTable(std::ostream& out, const Profiles& profiles) {
    out << "const std::map<std::string, std::map<int, noiseprofile_data_t>> noiseprofiles = \n";
    out << "{\n";
    for (const auto& [camera, byIso] : profiles) {
        out << "\t{\n";
        out << "\t\t" << quoted(camera) << ",\n";
        out << "\t\t{\n";
        for (const auto& [iso, data] : byIso) {
            out << "\t\t\t{\n";
            out << "\t\t\t\t" << iso << ", // iso\n";
            out << "\t\t\t\t{\n";
            writeCoefficients(out, data.a, "a");
            writeCoefficients(out, data.b, "b");
            out << "\t\t\t\t},\n";
            out << "\t\t\t},\n";
        }
        out << "\t\t},\n";
        out << "\t},\n";
    }
    out << "}";
}

}  // namespace

bool generateNoiseProfileSource(const std::string& path, std::ostream& out, std::ostream& err,
                                std::span<const char* const> cameras) {
    Profiles profiles;
    bool complete = true;
    if (!path.empty()) {
        pt::ptree root;
        try {
            pt::read_json(path, root);
            profiles = readProfiles(root);
        } catch (const pt::json_parser_error& e) {
            err << "Error parsing settings file \"" << path << "\": " << e.message() << std::endl;
            complete = false;
        }
    }
    // After a parse error the table is empty already, and naming every
    // listed camera as missing would bury the error.
    if (complete && !cameras.empty()) {
        Profiles listed;
        for (const char* camera : cameras) {
            const auto found = profiles.find(camera);
            if (found == profiles.end()) {
                err << "The noise-profile database \"" << path << "\" has no camera \"" << camera << "\"" << std::endl;
                complete = false;
            } else {
                listed.insert(*found);
            }
        }
        profiles = std::move(listed);
    }
    writeTable(out, profiles);
    return complete;
}

}  // namespace vusk
