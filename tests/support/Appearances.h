#pragma once

#include "Preferences/Controls/DesignSystem.h"

#include <gtest/gtest.h>

#include <string>

// The palettes a screenshot or a pixel probe runs in, named for the test's name.
struct AppearanceCase
{
    const char *name;
    DesignSystem::Appearance appearance;
};

inline auto bothAppearances()
{
    return ::testing::Values(AppearanceCase{"light", DesignSystem::Appearance::light},
                             AppearanceCase{"dark", DesignSystem::Appearance::dark});
}

inline std::string appearanceName(const ::testing::TestParamInfo<AppearanceCase> &info)
{
    return info.param.name;
}
