// The export controller on Windows: drives the running Jianying editor (5.9 or
// older, whose export dialog is still reachable through UI Automation). It opens
// the draft from the editor's home page, opens the export dialog, sets the name,
// folder, resolution and frame rate, starts the export and waits for the file.
//
// The editor's labels are its own (Chinese) texts; each step that cannot find its
// control refuses with a text naming it, so a changed editor shows where it broke.

#include <windows.h>
#include <ole2.h>
#include <oleauto.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "reelwright/draft/errors.hpp"
#include "reelwright/draft/export_controller.hpp"
#include "reelwright/draft/paths.hpp"
#include "reelwright/draft/uia_client.hpp"

namespace corvane::reelwright::draft {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The editor's window title and the labels of the controls the export goes through.
constexpr const wchar_t* kWindowTitle = L"剪映专业版";
constexpr const wchar_t* kExportButton = L"导出";
constexpr const wchar_t* kNameField = L"作品名称";
constexpr const wchar_t* kFolderField = L"导出至";
constexpr const wchar_t* kResolutionField = L"分辨率";
constexpr const wchar_t* kFramerateField = L"帧率";
constexpr const wchar_t* kCloseButton = L"关闭";

constexpr auto kFindTimeout = 30s;
constexpr auto kExportTimeout = 30min;

std::wstring wide(const std::string& utf8) {
  if (utf8.empty()) return L"";
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string narrow(const std::wstring& text) {
  if (text.empty()) return "";
  const int n =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) {
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  }
  return out;
}

[[noreturn]] void refuse(const std::string& why) { throw DraftError("Jianying export: " + why); }

class Bstr {
 public:
  explicit Bstr(const std::wstring& text) : b_(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  ~Bstr() { SysFreeString(b_); }
  BSTR get() const { return b_; }

 private:
  BSTR b_;
};

class Variant {
 public:
  Variant() { VariantInit(&v_); }
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;
  ~Variant() { VariantClear(&v_); }
  VARIANT* out() {
    VariantClear(&v_);
    return &v_;
  }
  const VARIANT& get() const { return v_; }

 private:
  VARIANT v_;
};

// COM for this thread, for the length of one controller.
class Apartment {
 public:
  Apartment() {
    const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    owned_ = SUCCEEDED(hr);  // S_FALSE too: every success is balanced
    if (FAILED(hr) && hr != RPC_E_CHANGED_MODE) refuse("COM is not available");
  }
  Apartment(const Apartment&) = delete;
  Apartment& operator=(const Apartment&) = delete;
  ~Apartment() {
    if (owned_) CoUninitialize();
  }

 private:
  bool owned_ = false;
};

struct WindowSearch {
  HWND found = nullptr;
};

BOOL CALLBACK match_editor_window(HWND window, LPARAM param) {
  if (!IsWindowVisible(window)) return TRUE;
  wchar_t title[256] = {};
  GetWindowTextW(window, title, 256);
  if (std::wstring(title).find(kWindowTitle) != std::wstring::npos) {
    reinterpret_cast<WindowSearch*>(param)->found = window;
    return FALSE;
  }
  return TRUE;
}

HWND editor_window() {
  WindowSearch search;
  EnumWindows(&match_editor_window, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

void click_at(const RECT& box) {
  const int x = (box.left + box.right) / 2;
  const int y = (box.top + box.bottom) / 2;
  const int left = GetSystemMetrics(SM_XVIRTUALSCREEN);
  const int top = GetSystemMetrics(SM_YVIRTUALSCREEN);
  const int width = GetSystemMetrics(SM_CXVIRTUALSCREEN);
  const int height = GetSystemMetrics(SM_CYVIRTUALSCREEN);
  if (width <= 1 || height <= 1) refuse("no screen to click on");
  INPUT inputs[3] = {};
  for (INPUT& input : inputs) {
    input.type = INPUT_MOUSE;
    input.mi.dx = static_cast<LONG>((x - left) * 65535LL / (width - 1));
    input.mi.dy = static_cast<LONG>((y - top) * 65535LL / (height - 1));
  }
  inputs[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_VIRTUALDESK;
  inputs[1].mi.dwFlags = MOUSEEVENTF_LEFTDOWN | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_VIRTUALDESK;
  inputs[2].mi.dwFlags = MOUSEEVENTF_LEFTUP | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_VIRTUALDESK;
  if (SendInput(3, inputs, sizeof(INPUT)) != 3) refuse("the click was blocked (is the desktop locked?)");
}

class UiaExportController : public ExportController {
 public:
  UiaExportController() {
    const HRESULT hr = CoCreateInstance(uia::kClsidAutomation, nullptr, CLSCTX_INPROC_SERVER, uia::kIidAutomation,
                                        automation_.out_void());
    if (FAILED(hr) || !automation_) refuse("UI Automation is not available");
    if (editor_window() == nullptr) {
      refuse("the Jianying editor is not running; open JianyingPro (5.9 or older) on its home page");
    }
  }

  void export_draft(const ExportRequest& request) override {
    const std::filesystem::path target = to_path(request.output_path);
    const std::wstring stem = target.stem().wstring();
    const std::wstring folder = target.parent_path().wstring();

    HWND window = editor_window();
    if (window == nullptr) refuse("the Jianying editor has closed");
    ShowWindow(window, SW_RESTORE);
    SetForegroundWindow(window);

    click(
        wait_for(window, wide(request.draft_name), "the draft '" + request.draft_name + "' on the editor's home page"));
    press(wait_for(window, kExportButton, "the export button of the editing window"));
    set_text(wait_for(window, kNameField, "the name field of the export dialog"), stem);
    set_text(wait_for(window, kFolderField, "the folder field of the export dialog"), folder);
    choose(window, kResolutionField, wide(resolution_label(request.resolution)));
    choose(window, kFramerateField, wide(framerate_label(request.framerate)));
    press(last_button_named(window, kExportButton));

    const std::filesystem::path written = target.parent_path() / (stem + L".mp4");
    wait_until_written(window, written);
    if (written != target) {
      std::error_code ec;
      std::filesystem::rename(written, target, ec);
      if (ec) refuse("the video was written to " + path_text(written) + " but could not be moved: " + ec.message());
    }
  }

 private:
  uia::Ptr<uia::Element> root_of(HWND window) {
    uia::Ptr<uia::Element> root;
    if (FAILED(automation_->ElementFromHandle(window, root.out())) || !root) {
      refuse("the editor's window cannot be read");
    }
    return root;
  }

  uia::Ptr<uia::Condition> named(const std::wstring& name) {
    Bstr text(name);
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_BSTR;
    value.bstrVal = text.get();
    uia::Ptr<uia::Condition> condition;
    if (FAILED(automation_->CreatePropertyCondition(uia::kNamePropertyId, value, condition.out()))) {
      refuse("UI Automation refused a search");
    }
    return condition;
  }

  uia::Ptr<uia::Element> find(HWND window, const std::wstring& name) {
    uia::Ptr<uia::Element> root = root_of(window);
    uia::Ptr<uia::Condition> condition = named(name);
    uia::Ptr<uia::Element> found;
    root->FindFirst(uia::kTreeScopeDescendants, condition.get(), found.out());
    return found;
  }

  uia::Ptr<uia::Element> wait_for(HWND window, const std::wstring& name, const std::string& what) {
    const auto deadline = Clock::now() + kFindTimeout;
    while (Clock::now() < deadline) {
      if (auto found = find(window, name)) return found;
      std::this_thread::sleep_for(500ms);
    }
    refuse("cannot find " + what);
  }

  // The dialog's own export button comes after the editing window's in the tree.
  uia::Ptr<uia::Element> last_button_named(HWND window, const std::wstring& name) {
    uia::Ptr<uia::Element> root = root_of(window);
    uia::Ptr<uia::Condition> condition = named(name);
    uia::Ptr<uia::ElementArray> all;
    int length = 0;
    if (FAILED(root->FindAll(uia::kTreeScopeDescendants, condition.get(), all.out())) || !all ||
        FAILED(all->get_Length(&length)) || length < 1) {
      refuse("cannot find the export dialog's export button");
    }
    uia::Ptr<uia::Element> last;
    if (FAILED(all->GetElement(length - 1, last.out())) || !last) {
      refuse("cannot read the export dialog's export button");
    }
    return last;
  }

  RECT bounds(uia::Element& element) {
    Variant value;
    if (FAILED(element.GetCurrentPropertyValue(uia::kBoundingRectanglePropertyId, value.out()))) {
      refuse("a control has no place on the screen");
    }
    const VARIANT& v = value.get();
    if (v.vt != (VT_ARRAY | VT_R8) || v.parray == nullptr || v.parray->rgsabound[0].cElements < 4) {
      refuse("a control has no place on the screen");
    }
    const double* box = static_cast<const double*>(v.parray->pvData);
    return RECT{static_cast<LONG>(box[0]), static_cast<LONG>(box[1]), static_cast<LONG>(box[0] + box[2]),
                static_cast<LONG>(box[1] + box[3])};
  }

  void click(const uia::Ptr<uia::Element>& element) { click_at(bounds(*element.get())); }

  // Invoke where the control offers it, a click otherwise.
  void press(const uia::Ptr<uia::Element>& element) {
    uia::Ptr<uia::InvokePattern> invoke;
    if (SUCCEEDED(element->GetCurrentPatternAs(uia::kInvokePatternId, uia::kIidInvokePattern, invoke.out_void())) &&
        invoke && SUCCEEDED(invoke->Invoke())) {
      return;
    }
    click(element);
  }

  void set_text(const uia::Ptr<uia::Element>& element, const std::wstring& text) {
    uia::Ptr<uia::ValuePattern> value;
    Bstr content(text);
    if (FAILED(element->GetCurrentPatternAs(uia::kValuePatternId, uia::kIidValuePattern, value.out_void())) || !value ||
        FAILED(value->SetValue(content.get()))) {
      refuse("a field of the export dialog does not take text");
    }
  }

  // Opens a drop-down by its label and picks the entry of that name.
  void choose(HWND window, const std::wstring& field, const std::wstring& entry) {
    press(wait_for(window, field, "the field '" + narrow(field) + "' of the export dialog"));
    press(wait_for(window, entry, "the entry '" + narrow(entry) + "' of '" + narrow(field) + "'"));
  }

  void wait_until_written(HWND window, const std::filesystem::path& written) {
    const auto deadline = Clock::now() + kExportTimeout;
    while (Clock::now() < deadline) {
      std::error_code ec;
      if (std::filesystem::exists(written, ec)) {
        if (auto close = find(window, kCloseButton)) {
          press(close);
          return;
        }
      }
      if (editor_window() == nullptr) refuse("the editor closed during the export");
      std::this_thread::sleep_for(1s);
    }
    refuse("the export did not finish within 30 minutes");
  }

  Apartment apartment_;
  uia::Ptr<uia::Automation> automation_;
};

}  // namespace

std::unique_ptr<ExportController> open_export_controller() { return std::make_unique<UiaExportController>(); }

}  // namespace corvane::reelwright::draft
