// The manual page is written by hand: its header must name the version the program reports.

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace veldor {
namespace {

TEST(ManualPage, HeaderNamesTheProjectVersion) {
    std::ifstream page(std::string(VELDOR_SOURCE_DIR) + "/doc/veldor.1");
    ASSERT_TRUE(page) << "doc/veldor.1 is missing";
    std::string header;
    std::getline(page, header);
    ASSERT_EQ(header.rfind(".TH VELDOR 1 ", 0), 0u) << header;
    EXPECT_NE(header.find("\"veldor " VELDOR_PROJECT_VERSION "\""), std::string::npos)
        << header << "\nnames another version than " << VELDOR_PROJECT_VERSION;
}

}  // namespace
}  // namespace veldor
