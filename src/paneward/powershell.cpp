#include "paneward/powershell.hpp"

#include "common/utf8.hpp"
#include "paneward/matching.hpp"
#include "paneward/scripted.hpp"
#include "paneward/text.hpp"

namespace corvane::paneward::powershell {
namespace {

// The callback runs in a scope of its own: a plain `$results +=` there would fill a
// local copy and leave the outer list empty, so it appends to the script's variable.
const char* const list_script_text = R"PS(
Add-Type @"
using System;
using System.Runtime.InteropServices;
using System.Text;
public class WinAPI {
    [DllImport("user32.dll")]
    public static extern bool EnumWindows(EnumWindowsProc lpEnumFunc, IntPtr lParam);
    [DllImport("user32.dll")]
    public static extern bool IsWindowVisible(IntPtr hWnd);
    [DllImport("user32.dll", CharSet=CharSet.Unicode)]
    public static extern int GetWindowText(IntPtr hWnd, System.Text.StringBuilder lpString, int nMaxCount);
    [DllImport("user32.dll")]
    public static extern bool GetWindowRect(IntPtr hWnd, out RECT lpRect);
    [DllImport("user32.dll")]
    public static extern IntPtr GetForegroundWindow();
    [DllImport("user32.dll")]
    public static extern int GetWindowTextLength(IntPtr hWnd);
    public delegate bool EnumWindowsProc(IntPtr hWnd, IntPtr lParam);
    [StructLayout(LayoutKind.Sequential)]
    public struct RECT { public int Left, Top, Right, Bottom; }
}
"@
$activeHwnd = [WinAPI]::GetForegroundWindow()
$script:results = @()
$callback = [WinAPI+EnumWindowsProc]{
    param($hwnd, $lParam)
    if ([WinAPI]::IsWindowVisible($hwnd)) {
        $len = [WinAPI]::GetWindowTextLength($hwnd)
        if ($len -gt 0) {
            $sb = New-Object System.Text.StringBuilder($len + 1)
            [WinAPI]::GetWindowText($hwnd, $sb, $sb.Capacity) | Out-Null
            $title = $sb.ToString()
            if ($title) {
                $rect = New-Object WinAPI+RECT
                [WinAPI]::GetWindowRect($hwnd, [ref]$rect) | Out-Null
                $isActive = ($hwnd -eq $activeHwnd)
                $script:results += "$title|$($rect.Left)|$($rect.Top)|$($rect.Right - $rect.Left)|$($rect.Bottom - $rect.Top)|$isActive"
            }
        }
    }
    return $true
}
[WinAPI]::EnumWindows($callback, [IntPtr]::Zero) | Out-Null
$script:results -join "`n"
)PS";

const char* const focus_script_head = R"PS(
Add-Type @"
using System;
using System.Runtime.InteropServices;
using System.Text;
public class WinFocus {
    [DllImport("user32.dll")]
    public static extern bool SetForegroundWindow(IntPtr hWnd);
    [DllImport("user32.dll")]
    public static extern bool ShowWindow(IntPtr hWnd, int nCmdShow);
    [DllImport("user32.dll", CharSet=CharSet.Unicode)]
    public static extern int GetWindowText(IntPtr hWnd, System.Text.StringBuilder lpString, int nMaxCount);
    [DllImport("user32.dll")]
    public static extern bool EnumWindows(EnumWindowsProc lpEnumFunc, IntPtr lParam);
    public delegate bool EnumWindowsProc(IntPtr hWnd, IntPtr lParam);
}
"@
)PS";

const char* const focus_script_tail = R"PS(
$callback = [WinFocus+EnumWindowsProc]{
    param($hwnd, $lParam)
    $sb = New-Object System.Text.StringBuilder(256)
    [WinFocus]::GetWindowText($hwnd, $sb, 256) | Out-Null
    if ($sb.ToString() -eq $targetTitle) {
        [WinFocus]::ShowWindow($hwnd, 9)  # SW_RESTORE
        [WinFocus]::SetForegroundWindow($hwnd)
        @MAXIMIZE@
        return $false
    }
    return $true
}
[WinFocus]::EnumWindows($callback, [IntPtr]::Zero) | Out-Null
)PS";

std::vector<std::string> powershell_argv(const std::string& script) {
  return {"powershell", "-NoProfile", "-Command", script};
}

const ScriptProgram program{"[powershell]", &powershell_argv};

}  // namespace

const std::string& list_script() {
  static const std::string text = list_script_text;
  return text;
}

Windows parse_window_lines(const std::string& output) {
  Windows out;
  const std::string_view all = utf8::trim(output);
  if (all.empty()) return out;
  for (std::string_view raw : split(all, "\n")) {
    const auto fields = split(utf8::trim(raw), "|");
    if (fields.size() < 6) continue;
    const auto left = parse_decimal(fields[1]);
    const auto top = parse_decimal(fields[2]);
    const auto width = parse_decimal(fields[3]);
    const auto height = parse_decimal(fields[4]);
    if (!left || !top || !width || !height) continue;
    WindowInfo window;
    window.title = std::string(fields[0]);
    window.left = *left;
    window.top = *top;
    window.width = *width;
    window.height = *height;
    window.visible = true;
    // PowerShell prints True or False; only "true" in any letter case counts.
    std::string flag(utf8::trim(fields[5]));
    for (char& c : flag) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    window.active = flag == "true";
    window.source = "powershell";
    out.push_back(std::move(window));
  }
  return out;
}

std::string single_quoted(const std::string& title) {
  // PowerShell reads U+0027 and the typographic single quotes U+2018 to U+201B as
  // quote marks: each is written twice, so no title can end the string early.
  std::string out = "'";
  std::size_t pos = 0;
  while (pos < title.size()) {
    const std::size_t start = pos;
    const char32_t c = utf8::next(title, pos);
    const std::string_view piece(title.data() + start, pos - start);
    out.append(piece);
    if (c == U'\'' || (c >= 0x2018 && c <= 0x201B)) out.append(piece);
  }
  return out + "'";
}

std::string focus_script(const std::string& title, bool maximize) {
  std::string tail = focus_script_tail;
  const std::string marker = "@MAXIMIZE@";
  tail.replace(tail.find(marker), marker.size(), maximize ? "[WinFocus]::ShowWindow($hwnd, 3)  # SW_MAXIMIZE" : "");
  return focus_script_head + std::string("$targetTitle = ") + single_quoted(title) + tail;
}

Windows list(const Services& services, Platform platform) {
  if (!platform.windows) return {};
  return list_by_script(services, program, list_script(), [](int exit_code, const std::string& text) {
    if (exit_code != 0 || utf8::trim(text).empty()) return Windows{};
    return parse_window_lines(text);
  });
}

Windows find(const Services& services, Platform platform, const std::vector<std::string>& terms) {
  return match_windows(list(services, platform), terms, services);
}

std::optional<WindowInfo> focus(const Services& services, Platform platform, const std::vector<std::string>& terms,
                                bool maximize) {
  if (!platform.windows) return std::nullopt;
  return focus_by_script(services, program, find(services, platform, terms),
                         [&](const WindowInfo& target) { return focus_script(target.title, maximize); });
}

}  // namespace corvane::paneward::powershell
