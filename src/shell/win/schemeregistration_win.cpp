// The scheme association in the registry of the current user (Windows only).

#include "shell/schemeregistration.h"

#include <qt_windows.h>
#include <string>

namespace velmora::shell {

namespace {

// Registry functions return their error code directly, so it is passed in here and not fetched
// with GetLastError.
QString systemError(LSTATUS status)
{
    return qt_error_string(int(status));
}

// Opens the key, creating it if it is missing, and overwrites the value. An error text starts with
// the key it concerns.
std::optional<QString> writeValue(const RegistryValue& value)
{
    HKEY key = nullptr;
    const std::wstring path = value.key.toStdWString();
    LSTATUS status =
        RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_READ | KEY_WRITE, nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS)
        return value.key + QStringLiteral(": ") + systemError(status);
    const std::wstring name = value.name.toStdWString();
    const std::wstring data = value.data.toStdWString();
    // A null name addresses the key's default value. The size is in bytes and includes the
    // terminating null: "abc" takes (3 + 1) * 2 = 8.
    status = RegSetValueExW(key, value.name.isEmpty() ? nullptr : name.c_str(), 0, REG_SZ,
                            reinterpret_cast<const BYTE*>(data.c_str()),
                            DWORD((data.size() + 1) * sizeof(wchar_t)));
    // Closed before the status is looked at, so the failure path releases the key too.
    RegCloseKey(key);
    if (status != ERROR_SUCCESS)
        return value.key + QStringLiteral(": ") + systemError(status);
    return std::nullopt;
}

} // namespace

// Stops at the first failure and leaves the values already written in place.
std::optional<QString> registerScheme(const SchemeTarget& target)
{
    for (const RegistryValue& value : windowsSchemeValues(target)) {
        if (auto error = writeValue(value))
            return error;
    }
    return std::nullopt;
}

std::optional<QString> unregisterScheme(const SchemeTarget& target)
{
    const std::wstring key = windowsSchemeKey(target.scheme).toStdWString();
    std::optional<QString> failure;
    // A machine-wide key (if an installer for all users wrote one) goes first, then the user's.
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        const LSTATUS status = RegDeleteTreeW(root, key.c_str());
        // A key that is not there counts as removed. After any other error the loop still goes on
        // to the next root, and the first error is the one reported.
        if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND && !failure)
            failure = systemError(status);
    }
    return failure;
}

} // namespace velmora::shell
