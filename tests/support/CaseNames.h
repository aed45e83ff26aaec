#pragma once
// Readable names and printed values for parameterised tests, so that ctest's list shows what
// each case is instead of its raw bytes.

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>

namespace CaseNames {

/// `text` in UpperCamelCase, keeping ASCII letters and digits only: "entry without id"
/// becomes "EntryWithoutId". A text without letters or digits becomes "Empty".
inline std::string camelCase(std::string_view text) {
    std::string name;
    bool wordStart = true;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x80 || !std::isalnum(u)) {
            wordStart = true;
            continue;
        }
        name += wordStart ? char(std::toupper(u)) : c;
        wordStart = false;
    }
    return name.empty() ? std::string("Empty") : name;
}

/// Names each case after its `description` member.
struct ByDescription {
    template <typename Param> std::string operator()(const ::testing::TestParamInfo<Param>& info) const {
        return camelCase(info.param.description);
    }
};

/// Names each case after its index and a label made from it: "3_HttpsKelvolabsExample". The index
/// keeps names unique where labels differ only in characters a name cannot hold.
template <typename Label> struct IndexedLabel {
    Label label;
    template <typename Param> std::string operator()(const ::testing::TestParamInfo<Param>& info) const {
        return std::to_string(info.index) + '_' + camelCase(label(info.param));
    }
};

template <typename Label> IndexedLabel(Label) -> IndexedLabel<Label>;

} // namespace CaseNames
