// Borderless window on Windows: GLFW's window procedure is replaced by one
// that removes the frame (WM_NCCALCSIZE), keeps a maximised window inside the
// work area and answers hit tests from the GUI's regions. Everything else is
// passed on to GLFW's procedure, kept in the window's user-data slot.
#include "platform/window.h"

#define GLFW_EXPOSE_NATIVE_WIN32
#include <GLFW/glfw3.h>
#include <GLFW/glfw3native.h>

#include <windows.h>

#include <dwmapi.h>

namespace {

HitTestFunction s_hit_test = nullptr;

LRESULT passOn(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto previous = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (previous)
        return CallWindowProcW(previous, hwnd, message, wParam, lParam);
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

bool isCompositionEnabled() {
    BOOL enabled = FALSE;
    return DwmIsCompositionEnabled(&enabled) == S_OK && enabled;
}

LRESULT hitTest(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    const int x = static_cast<short>(LOWORD(lParam));
    const int y = static_cast<short>(HIWORD(lParam));
    const int padded = GetSystemMetrics(SM_CXPADDEDBORDER);
    const BorderSize border{padded + GetSystemMetrics(SM_CXFRAME),
                            padded + GetSystemMetrics(SM_CYFRAME)};
    RECT r;
    if (!GetWindowRect(hwnd, &r))
        return HTNOWHERE;
    const int code = s_hit_test(x, y, WindowRect{r.left, r.top, r.right, r.bottom}, border);
    if (code != kHitClient)
        return code;
    passOn(hwnd, message, wParam, lParam); // GLFW still sees the hit test
    return HTCLIENT;
}

void fitMaximisedToWorkArea(HWND hwnd, LPARAM lParam) {
    WINDOWPLACEMENT placement{};
    placement.length = sizeof(placement);
    if (!GetWindowPlacement(hwnd, &placement) || placement.showCmd != SW_SHOWMAXIMIZED)
        return;
    HMONITOR monitor = MonitorFromWindow(hwnd, MONITOR_DEFAULTTONULL);
    if (!monitor)
        return;
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    if (!GetMonitorInfoW(monitor, &info))
        return;
    reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam)->rgrc[0] = info.rcWork;
}

LRESULT CALLBACK launcherWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_SIZE: {
        RECT rect;
        GetClientRect(hwnd, &rect);
        InvalidateRect(hwnd, &rect, FALSE);
        return passOn(hwnd, message, wParam, lParam);
    }
    case WM_NCCALCSIZE:
        if (!wParam)
            return passOn(hwnd, message, wParam, lParam);
        fitMaximisedToWorkArea(hwnd, lParam);
        return 1;
    case WM_NCHITTEST:
        return hitTest(hwnd, message, wParam, lParam);
    case WM_NCACTIVATE:
        if (!isCompositionEnabled())
            return 1; // no classic frame painted on activation
        return passOn(hwnd, message, wParam, lParam);
    default:
        return passOn(hwnd, message, wParam, lParam);
    }
}

} // namespace

FrameMetrics frameMetrics() {
    return FrameMetrics{GetSystemMetrics(SM_CXPADDEDBORDER), GetSystemMetrics(SM_CXFRAME),
                        GetSystemMetrics(SM_CYFRAME), GetSystemMetrics(SM_CYCAPTION)};
}

void applyBorderlessWindowHints() {}

void prepareBorderlessWindow(GLFWwindow* window, HitTestFunction hitTestFunction) {
    s_hit_test = hitTestFunction;
    HWND hwnd = glfwGetWin32Window(window);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, GetWindowLongPtrW(hwnd, GWLP_WNDPROC));
    SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(launcherWndProc));
    if (isCompositionEnabled()) {
        const MARGINS margins{1, 1, 1, 1};
        DwmExtendFrameIntoClientArea(hwnd, &margins);
    }
    // The client area was sized from the resizable-frame metrics, but GLFW's fixed-size
    // window has the thinner fixed frame: once the frame is gone, the window takes the size
    // those metrics meant (506 x 206), not its old outer size.
    RECT client{};
    GetClientRect(hwnd, &client);
    const FrameMetrics m = frameMetrics();
    const int border = m.paddedBorder + m.frameX;
    const int width = client.right - client.left + 2 * border;
    const int height = client.bottom - client.top + 2 * border + m.caption;
    SetWindowPos(hwnd, nullptr, 0, 0, width, height,
                 SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The system's own move loop drags the window on a caption hit.
void updateWindowDrag(GLFWwindow* /*window*/) {}
