#pragma once

#include "ScopedLocale.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

// A fixture whose tests run once in the C locale and once under a German one, where the C library's decimal
// separator is a comma: INSTANTIATE_LOCALE_TESTS(SuiteName).
class LocaleTest : public ::testing::TestWithParam<const char *>
{
protected:
    void SetUp() override
    {
        const bool c = std::string(GetParam()) == "C";
        m_name = c ? std::string("C") : ScopedLocale::commaDecimalName();
        ASSERT_FALSE(m_name.empty()) << "no German locale installed or generated (is the locales package missing?)";
        m_locale = std::make_unique<ScopedLocale>(m_name);
        ASSERT_TRUE(m_locale->isActive());
        ASSERT_EQ(ScopedLocale::decimalPoint(), c ? "." : ",");
    }
    void TearDown() override { m_locale.reset(); }

private:
    std::string m_name;
    std::unique_ptr<ScopedLocale> m_locale;
};

#define INSTANTIATE_LOCALE_TESTS(suite)                                                                                \
    INSTANTIATE_TEST_SUITE_P(Locales, suite, ::testing::Values("C", "CommaDecimal"),                                   \
                             [](const auto &info) { return std::string(info.param); })
