// Opens a URL with the default handler through one ShellExecuteExW call (Windows only).

#include "shell/externalurl.h"

#include <objbase.h>
#include <qt_windows.h>
#include <shellapi.h>
#include <string>

namespace velmora::shell {

namespace {

class ShellExecuteLauncher final : public UrlLauncher
{
public:
    std::optional<QString> launch(const QString& url) override
    {
        // The shell may hand the request to COM objects: this worker thread needs its apartment.
        const HRESULT com =
            CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        const std::wstring file = url.toStdWString();
        SHELLEXECUTEINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = 0;
        info.hwnd = nullptr;
        info.lpVerb = nullptr;
        info.lpFile = file.c_str();
        info.lpParameters = nullptr;
        info.lpDirectory = nullptr;
        info.nShow = SW_SHOWNORMAL;
        const bool opened = ShellExecuteExW(&info);
        const DWORD error = opened ? ERROR_SUCCESS : GetLastError();
        if (SUCCEEDED(com))
            CoUninitialize();
        if (opened)
            return std::nullopt;
        return qt_error_string(int(error));
    }
};

} // namespace

std::unique_ptr<UrlLauncher> makeSystemUrlLauncher()
{
    return std::make_unique<ShellExecuteLauncher>();
}

} // namespace velmora::shell
