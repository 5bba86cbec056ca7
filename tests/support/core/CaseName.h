#pragma once
// Readable names for the cases of parameterised suites, so a ctest line says which case it is.
#include <gtest/gtest.h>

#include <cctype>
#include <cstddef>
#include <string>
#include <string_view>

// A test name made of a text: letters and digits kept, any other run of characters one "_"; a
// minus before a digit reads "minus"; an empty text "empty". GoogleTest allows nothing else.
inline std::string CaseName(std::string_view text)
{
    std::string name;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const bool minus =
            c == '-' && i + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1]));
        if (std::isalnum(c)) {
            name += char(c);
        } else if (minus) {
            if (!name.empty() && name.back() != '_') name += '_';
            name += "minus";
        } else if (!name.empty() && name.back() != '_') {
            name += '_';
        }
    }
    while (!name.empty() && name.back() == '_') name.pop_back();
    return name.empty() ? std::string("empty") : name;
}

inline std::string CaseName(long long number)
{
    return CaseName(std::to_string(number));
}

// A name generator for a suite over an array of cases, naming each by text(case); a name an
// earlier case already has gets the case's index appended, so every name stays unique.
template <class T, size_t N, class F> auto NameCasesBy(const T (&table)[N], F text)
{
    return [&table, text](const ::testing::TestParamInfo<T>& info) {
        const std::string name = CaseName(text(table[info.index]));
        for (size_t j = 0; j < info.index; ++j)
            if (CaseName(text(table[j])) == name) return name + "_" + std::to_string(info.index);
        return name;
    };
}

// A name generator naming each case by text(case), for suites whose cases differ in that text;
// GoogleTest refuses a suite with two equal names, so a clash shows at once.
template <class T, class F> auto NameEachBy(F text)
{
    return [text](const ::testing::TestParamInfo<T>& p) { return CaseName(text(p.param)); };
}
