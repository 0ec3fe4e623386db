// How far the text read is from the text sent, as the receiver tests and the
// sensitivity benchmarks count it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <vector>

namespace tarnwic::testing {

// Edit distance between the text read and the text sent over the length of
// the text sent: substitutions (unreadable '_' included), insertions and
// deletions each count one.
inline double CharacterErrorRate(std::string_view read, std::string_view sent) {
    if (sent.empty()) return read.empty() ? 0.0 : 1.0;
    std::vector<size_t> row(sent.size() + 1);
    for (size_t j = 0; j <= sent.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= read.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= sent.size(); ++j) {
            const size_t above = row[j];
            row[j] = std::min(
                {above + 1, row[j - 1] + 1, diagonal + (read[i - 1] == sent[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return static_cast<double>(row[sent.size()]) / sent.size();
}

}  // namespace tarnwic::testing
