#pragma once
// Golden screens for tests: a screen written out as text rows and, beside them, colour rows of
// legend keys, compared with a Screen cell by cell. Failures show both sides of every differing
// row, with control and high bytes as escapes, so a wrong cell is found at a glance.
//
//   ScreenPicture picture;
//   picture.legend = {{' ', colour(7, 0)}, {'w', colour(15, 0)}};
//   picture.rows = {" Hello"};
//   picture.colours = {" wwwww"};
//   EXPECT_TRUE(screenMatches(console.screen(), picture));
//
// Header-only: the test programs are made of their *_test.cpp files alone.

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "console/screen.h"

namespace veldor::testing {

inline Attribute colour(int foreground, int background) {
    return Attribute::of(foreground, background, false);
}

struct ScreenPicture {
    // Row 1 first. A row shorter than 80 bytes continues in blanks; missing rows are blank.
    std::vector<std::string> rows;
    // One legend key per cell. A shorter row continues, and missing rows are filled, with fillKey.
    std::vector<std::string> colours;
    std::map<char, Attribute> legend;
    char fillKey = ' ';
};

// The bytes as text: printable ASCII as it is, a backslash doubled, every other byte as \xNN.
inline std::string printable(std::string_view bytes) {
    std::string text;
    for (unsigned char byte : bytes) {
        if (byte == '\\') {
            text += "\\\\";
        } else if (byte >= 32 && byte < 127) {
            text += static_cast<char>(byte);
        } else {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02X", byte);
            text += escape;
        }
    }
    return text;
}

// The character bytes of `width` cells from (row, column), cut at column 80.
inline std::string cellText(const Screen& screen, int row, int column, int width) {
    std::string text;
    for (int c = column; c < column + width && c <= kScreenColumns; ++c) {
        text += static_cast<char>(screen.cell(row, c).character);
    }
    return text;
}

// The legend key of each cell of a row; '?' for an attribute the legend lacks.
inline std::string colourKeys(const Screen& screen, int row,
                              const std::map<char, Attribute>& legend) {
    std::string keys;
    for (int c = 1; c <= kScreenColumns; ++c) {
        char key = '?';
        for (const auto& [legendKey, attribute] : legend) {
            if (attribute == screen.cell(row, c).attribute) {
                key = legendKey;
                break;
            }
        }
        keys += key;
    }
    return keys;
}

// The attribute as "fg/bg" (with "+blink"), for messages.
inline std::string attributeText(Attribute attribute) {
    return std::to_string(attribute.foreground()) + "/" + std::to_string(attribute.background()) +
           (attribute.blink() ? "+blink" : "");
}

// Every row of the screen as text and colour keys, ready to paste into a ScreenPicture.
inline std::string screenDump(const Screen& screen, const std::map<char, Attribute>& legend) {
    std::string dump;
    for (int row = 1; row <= kScreenRows; ++row) {
        char number[8];
        std::snprintf(number, sizeof number, "%2d ", row);
        dump += number + std::string("|") + printable(screen.rowText(row)) + "|\n";
        dump += "   |" + colourKeys(screen, row, legend) + "|\n";
    }
    return dump;
}

inline ::testing::AssertionResult screenMatches(const Screen& screen,
                                                const ScreenPicture& picture) {
    std::string differences;
    for (int row = 1; row <= kScreenRows; ++row) {
        std::string text =
            row <= static_cast<int>(picture.rows.size()) ? picture.rows[row - 1] : "";
        std::string keys =
            row <= static_cast<int>(picture.colours.size()) ? picture.colours[row - 1] : "";
        if (text.size() > kScreenColumns || keys.size() > kScreenColumns) {
            return ::testing::AssertionFailure()
                   << "picture row " << row << " is longer than 80 cells";
        }
        text.resize(kScreenColumns, ' ');
        keys.resize(kScreenColumns, picture.fillKey);
        bool coloursDiffer = false;
        for (int c = 1; c <= kScreenColumns; ++c) {
            const auto found = picture.legend.find(keys[c - 1]);
            if (found == picture.legend.end()) {
                return ::testing::AssertionFailure()
                       << "picture row " << row << " column " << c << ": key '" << keys[c - 1]
                       << "' is not in the legend";
            }
            if (found->second != screen.cell(row, c).attribute) coloursDiffer = true;
        }
        const std::string actual = screen.rowText(row);
        if (actual != text) {
            differences += "row " + std::to_string(row) + " text\n  expected |" + printable(text) +
                           "|\n  actual   |" + printable(actual) + "|\n";
        }
        if (coloursDiffer) {
            differences += "row " + std::to_string(row) + " colours\n  expected |" + keys +
                           "|\n  actual   |" + colourKeys(screen, row, picture.legend) + "|\n";
        }
    }
    if (differences.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "screen differs from the picture:\n" << differences;
}

// The text stands at (row, column) and every one of its cells has the attribute.
inline ::testing::AssertionResult fieldIs(const Screen& screen, int row, int column,
                                          std::string_view text, Attribute attribute) {
    const std::string actual = cellText(screen, row, column, static_cast<int>(text.size()));
    if (actual != text) {
        return ::testing::AssertionFailure()
               << "row " << row << " column " << column << ": |" << printable(actual)
               << "| instead of |" << printable(text) << "|";
    }
    for (int c = column; c < column + static_cast<int>(text.size()); ++c) {
        if (screen.cell(row, c).attribute != attribute) {
            return ::testing::AssertionFailure() << "row " << row << " column " << c << ": colour "
                                                 << attributeText(screen.cell(row, c).attribute)
                                                 << " instead of " << attributeText(attribute);
        }
    }
    return ::testing::AssertionSuccess();
}

// The whole row reads `text` followed by blanks.
inline ::testing::AssertionResult rowIs(const Screen& screen, int row, std::string_view text) {
    std::string expected(text);
    expected.resize(kScreenColumns, ' ');
    const std::string actual = screen.rowText(row);
    if (actual == expected) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "row " << row << "\n  expected |" << printable(expected)
                                         << "|\n  actual   |" << printable(actual) << "|";
}

}  // namespace veldor::testing
