#pragma once

#include <QString>
#include <QStringView>
#include <optional>

namespace velmora::ui {

// The checks a browser applies to the sign-in form's e-mail (required, type email) and password
// (required, at least six characters) fields before it lets the form submit.
namespace formcheck {

inline constexpr int kMinPasswordLength = 6;

enum class Field { Email, Password };

struct Problem
{
    Field field;
    QString hint;
};

// The e-mail field's value as a browser would hold it: line breaks removed, surrounding ASCII
// white space removed, and a non-ASCII domain converted to its ASCII form.
QString sanitizeEmail(QStringView typed);
// The password field's value as a browser would hold it: line breaks removed.
QString sanitizePassword(QStringView typed);

// A "valid e-mail address" in the HTML standard's sense (ASCII only, no quoted local part).
bool isValidEmailAddress(QStringView address);

// The first offending field with its hint, or nothing when the form may be submitted.
std::optional<Problem> check(QStringView email, QStringView password);

} // namespace formcheck
} // namespace velmora::ui
