#pragma once

#include <QString>

// The maker's contact details the legal documents give: one place, so both documents say the same.
namespace LegalContact {

inline const QString email = QStringLiteral("contact@quillvane.example");
inline const QString website = QStringLiteral("https://quillvane.example");

} // namespace LegalContact
