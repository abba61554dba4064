/*
 * Checks scheme_from_portal_value against raw, once-wrapped and twice-wrapped D-Bus variants, and
 * against an empty value and a string.
 */
#include "platform/desktop/appearance.h"

#include <gtest/gtest.h>

namespace tavlin_platform::appearance {
namespace {

TEST(SchemeFromPortalValue, OnlyPreferDarkIsDark) {
  // Puts a value in a QDBusVariant inside a QVariant, as a value arrives from the bus; applying it
  // twice gives the nested form.
  auto wrapped = [](QVariant v) { return QVariant::fromValue(QDBusVariant(v)); };
  const std::pair<QVariant, ColorScheme> cases[] = {
      {QVariant(1u), ColorScheme::Dark},
      {QVariant(2u), ColorScheme::Light},
      {QVariant(0u), ColorScheme::Light},
      {wrapped(QVariant(1u)), ColorScheme::Dark},
      {wrapped(wrapped(QVariant(1u))), ColorScheme::Dark},  // older portals wrap twice
      {wrapped(wrapped(QVariant(2u))), ColorScheme::Light},
      {QVariant(), ColorScheme::Light},
      {QVariant(QString("dark")), ColorScheme::Light},
  };
  for (const auto& [value, scheme] : cases)
    EXPECT_EQ(scheme_from_portal_value(value), scheme) << value.typeName();
}

}  // namespace
}  // namespace tavlin_platform::appearance
