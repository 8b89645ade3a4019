// The words of the command's messages: suggestions for a misspelt name, text
// made safe for the terminal, and why a file could not be opened.
#include <algorithm>
#include <cctype>

#include "Cli.h"

namespace vusk::cli {

namespace {

// Case-blind edit distance, for suggesting the identifier a user meant.
std::size_t editDistance(const std::string& a, const std::string& b) {
    const auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The known words nearest to word, for suggesting the one a user meant: the
// closest within a quarter of its length in edits (and those one edit
// further), else those that contain it; at most three.
std::vector<std::string> nearestNames(const std::string& word, const std::vector<std::string>& known) {
    std::vector<std::pair<std::size_t, std::string>> near;
    for (const std::string& k : known) {
        const std::size_t d = editDistance(word, k);
        if (d <= std::max<std::size_t>(2, word.size() / 4)) near.emplace_back(d, k);
    }
    if (near.empty()) {
        const auto lowered = [](std::string t) {
            for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            return t;
        };
        for (const std::string& k : known)
            if (word.size() >= 3 && lowered(k).find(lowered(word)) != std::string::npos) near.emplace_back(k.size(), k);
    }
    std::sort(near.begin(), near.end());
    if (!near.empty())
        near.erase(
            std::find_if(near.begin(), near.end(), [&](const auto& n) { return n.first > near.front().first + 1; }),
            near.end());
    if (near.size() > 3) near.resize(3);
    std::vector<std::string> names;
    for (auto& n : near) names.push_back(std::move(n.second));
    return names;
}

}  // namespace

// "; did you mean A, B or C?" for the nearest known words, or nothing.
std::string didYouMean(const std::string& word, const std::vector<std::string>& known) {
    const std::vector<std::string> near = nearestNames(word, known);
    std::string text;
    for (std::size_t i = 0; i < near.size(); ++i)
        text += (i == 0 ? "; did you mean " : i + 1 == near.size() ? " or " : ", ") + near[i];
    return near.empty() ? text : text + "?";
}

// A message for the terminal: the bytes of a file it quotes (a damaged
// header's marker, a name with a line break) are shown as \xNN escapes, so
// that it stays one line of plain text.
std::string terminalText(const std::string& text) {
    std::string shown;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F) {
            shown += c;
            continue;
        }
        char escape[5];
        std::snprintf(escape, sizeof escape, "\\x%02X", byte);
        shown += escape;
    }
    return shown;
}

// ImageMagick starts its messages with the program's name, which the failure
// line already gives once.
std::string withoutProgramPrefix(std::string text) {
    const std::string prefix = "vusk: ";
    while (text.rfind(prefix, 0) == 0) text.erase(0, prefix.size());
    return text;
}

// Why a file could not be opened, in the user's words: the reader's own
// reason when it gave one, else what its code means.
std::string openFailureText(ImageReaderErrorCode code, const std::string& reason) {
    if (!reason.empty()) return reason;
    switch (code) {
        case OK: return "no image in it";
        case READ_FAILED: return "cannot read file";
        case FILE_NOT_FOUND: return "file not found";
        case INVALID_SIZE: return "the image has no valid size";
        // What the reader cannot take on: a camera raw file (not developed by
        // this build) or a colour layout it cannot convert.
        case UNKNOWN_ERROR: return "unsupported file format";
        case CANCELLED: return "opening was cancelled";
        case UNSUPPORTED_FORMAT: return "unsupported file format";
    }
    return "reader error " + std::to_string(static_cast<int>(code));
}

}  // namespace vusk::cli
