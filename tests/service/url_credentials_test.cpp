#include "UrlCredentials.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char* in;
    const char* out;
};

class UrlWithoutCredentialsTest : public ::testing::TestWithParam<Case> {};

TEST_P(UrlWithoutCredentialsTest, UserinfoIsRemovedAndNothingElse)
{
    EXPECT_EQ(UrlWithoutCredentials(GetParam().in), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, UrlWithoutCredentialsTest,
    ::testing::Values(Case{"smb://bob:pw@nas/m/a.flac", "smb://nas/m/a.flac"},
                      Case{"smb://HOME;bob:pw@nas:445/m/a.flac", "smb://nas:445/m/a.flac"},
                      Case{"smb://bob:p@ss@nas/m", "smb://nas/m"},        // last "@" ends the userinfo
                      Case{"smb://nas/m/a@b.flac", "smb://nas/m/a@b.flac"}, // "@" in the path stays
                      Case{"http://u:p@h/x?y=a@b", "http://h/x?y=a@b"},
                      Case{"smb://u:p@nas", "smb://nas"},
                      Case{"smb://nas", "smb://nas"},
                      Case{"/music/a@b.flac", "/music/a@b.flac"},
                      Case{"", ""}));

} // namespace
