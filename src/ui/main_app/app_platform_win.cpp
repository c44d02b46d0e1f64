// The window's desktop on Windows: the shell's "open", the start-with-Windows value
// (read through the registry module) and the common item file dialogs. Main thread.
#include <windows.h>
// After windows.h, which they need.
#include <shellapi.h>
#include <shobjidl.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/path.h"
#include "core/shell_open_win.h"
#include "core/text.h"
#include "core/win_util_win.h"
#include "registry/shell_integration_win.h"
#include "ui/main_app/main_app.h"

namespace tav::ui {

namespace {

// One COM interface pointer, released when the owner goes.
template <class T>
class ComRef {
  public:
    ComRef() = default;
    // A copy would release the same reference twice.
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    ~ComRef() {
        if (p_ != nullptr) p_->Release();
    }
    // For calls that hand over a new reference. The pointer must still be null, because an old one
    // would be overwritten without its Release; each ComRef below is filled once.
    T** out() { return &p_; }
    void** out_void() { return reinterpret_cast<void**>(&p_); }
    T* operator->() const { return p_; }
    [[nodiscard]] T* get() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

  private:
    T* p_ = nullptr;
};

// COM for this thread while the scope lasts (a thread that has it already keeps it).
class ComScope {
  public:
    ComScope() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;
    ~ComScope() {
        // A thread already initialised in this mode reports S_FALSE, which counts as success and
        // needs its own CoUninitialize. A thread in the other mode gets an error, and
        // uninitialising then would take away a reference this scope never added.
        if (SUCCEEDED(result_)) CoUninitialize();
    }

  private:
    HRESULT result_;
};

// Sets up the dialog, shows it and turns the chosen item into a path. A cancel and a failed COM
// step both give nullopt, so the caller can't tell them apart.
std::optional<std::filesystem::path> run_dialog(const FileDialogRequest& request) {
    // Declared before every ComRef so that it is destroyed last: the interfaces must be released
    // while COM is still up.
    const ComScope com;
    ComRef<IFileDialog> dialog;
    const CLSID& clsid = request.save ? CLSID_FileSaveDialog : CLSID_FileOpenDialog;
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IFileDialog, dialog.out_void()))) {
        return std::nullopt;
    }
    FILEOPENDIALOGOPTIONS options = 0;
    if (SUCCEEDED(dialog->GetOptions(&options))) {
        // Added to the options the dialog already has, so its defaults stay. Only file system
        // items may be chosen, which the SIGDN_FILESYSPATH request at the end relies on.
        options |= FOS_FORCEFILESYSTEM;
        if (!request.save) options |= FOS_FILEMUSTEXIST;
        dialog->SetOptions(options);
    }

    // Names and patterns live as long as the dialog reads them.
    std::vector<std::pair<std::wstring, std::wstring>> filter_texts;
    const auto add_filter = [&](const std::string& patterns) {
        filter_texts.emplace_back(to_wide(fmt("{} ({})", request.filter_name, patterns)), to_wide(patterns));
    };
    // With the name "Images" and the extensions png and jpg, this gives two filters, "Images
    // (*.png)" and "Images (*.jpg)"; the other branch gives one, "Images (*.png;*.jpg)".
    if (request.filter_per_extension) {
        for (const std::string& ext : request.extensions) add_filter("*." + ext);
    } else {
        std::string patterns;
        for (const std::string& ext : request.extensions) {
            if (!patterns.empty()) patterns += ";";
            patterns += "*." + ext;
        }
        add_filter(patterns);
    }
    // These entries only point into the strings of `filter_texts`, so they are built once that
    // vector is complete: growing it could move the strings and leave the pointers dangling.
    std::vector<COMDLG_FILTERSPEC> filters;
    for (const auto& [name, spec] : filter_texts)
        filters.push_back(COMDLG_FILTERSPEC{name.c_str(), spec.c_str()});
    dialog->SetFileTypes(static_cast<UINT>(filters.size()), filters.data());
    if (request.filter_per_extension && !request.extensions.empty()) {
        // The dialog then puts the chosen filter's extension on a name that has none.
        dialog->SetDefaultExtension(to_wide(request.extensions.front()).c_str());
    }

    if (!request.folder.empty()) {
        ComRef<IShellItem> folder;
        const std::wstring folder_text = to_wide(path_to_utf8(request.folder));
        // A folder that can't be resolved, such as a deleted one, is no failure; the dialog then
        // picks its own starting place.
        if (SUCCEEDED(SHCreateItemFromParsingName(folder_text.c_str(), nullptr, IID_IShellItem,
                                                  folder.out_void()))) {
            dialog->SetFolder(folder.get());
        }
    }
    if (request.save && !request.default_name.empty()) {
        dialog->SetFileName(to_wide(request.default_name).c_str());
    }

    // Blocks until the user closes the dialog; whatever it should show has to be set before this
    // call.
    if (FAILED(dialog->Show(static_cast<HWND>(request.owner)))) return std::nullopt;  // cancelled
    ComRef<IShellItem> item;
    if (FAILED(dialog->GetResult(item.out()))) return std::nullopt;
    PWSTR chosen = nullptr;
    if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &chosen)) || chosen == nullptr) return std::nullopt;
    // The shell allocated this text, so it is copied out before CoTaskMemFree gives it back.
    std::string utf8 = from_wide(chosen);
    CoTaskMemFree(chosen);
    return path_from_utf8(utf8);
}

class Win32AppPlatform final : public AppPlatform {
  public:
    std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }

    // The qualifier matters: inside the class the plain name would find this member and call
    // itself.
    Result<void> open_with_shell(std::string_view target) override { return tav::open_with_shell(target); }

    bool is_autostart_enabled() override { return registry::is_autostart_enabled(); }

    Result<void> set_autostart(bool enabled) override {
        if (auto changed = registry::change_autostart(enabled); !changed) {
            // The error is a Windows error code; its system text becomes the detail.
            return fail("", system_error_text(static_cast<DWORD>(changed.error())));
        }
        return {};
    }

    std::optional<std::filesystem::path> run_file_dialog(const FileDialogRequest& request) override {
        return run_dialog(request);
    }
};

}  // namespace

std::shared_ptr<AppPlatform> make_system_app_platform() {
    return std::make_shared<Win32AppPlatform>();
}

}  // namespace tav::ui
