#include "dialog_driver.h"

#include <commctrl.h>
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <vector>

namespace {

// A script waiting for its dialog. A thread timer fires inside the dialog's
// modal loop; the script runs once a dialog that did not exist when it began
// waiting is the thread's live one (not an older one that a closing nested
// dialog gives back).
struct PendingScript {
    DialogScript script;
    std::vector<HWND> dialogsBefore;
    UINT_PTR timer = 0;
    bool ran = false;
};

std::vector<PendingScript*> pendingScripts;

bool IsDialogWindow(HWND window)
{
    char className[16];
    return GetClassNameA(window, className, sizeof className) && strcmp(className, "#32770") == 0;
}

BOOL CALLBACK CollectDialog(HWND window, LPARAM dialogs)
{
    if (IsDialogWindow(window))
        reinterpret_cast<std::vector<HWND>*>(dialogs)->push_back(window);
    return TRUE;
}

// The thread's top-level dialogs, shown or not.
std::vector<HWND> ThreadDialogs()
{
    std::vector<HWND> dialogs;
    EnumThreadWindows(GetCurrentThreadId(), CollectDialog, reinterpret_cast<LPARAM>(&dialogs));
    return dialogs;
}

// The new dialog on top of the modal stack: shown and not disabled by a nested one.
HWND NewLiveDialog(const std::vector<HWND>& before)
{
    for (HWND dialog : ThreadDialogs())
        if (IsWindowVisible(dialog) && IsWindowEnabled(dialog) &&
            std::find(before.begin(), before.end(), dialog) == before.end())
            return dialog;
    return nullptr;
}

void CALLBACK RunPendingScript(HWND, UINT, UINT_PTR timer, DWORD)
{
    PendingScript* pending = nullptr;
    for (PendingScript* candidate : pendingScripts)
        if (candidate->timer == timer)
            pending = candidate;
    if (!pending || pending->ran)
        return;
    // The modal loop shows its dialog only once the queue has run empty; until
    // then the timer keeps firing.
    HWND dialog = NewLiveDialog(pending->dialogsBefore);
    if (!dialog)
        return;
    KillTimer(nullptr, timer);
    pending->timer = 0;
    pending->ran = true;

    DialogWindow window(dialog);
    window.Pump();
    pending->script(window);
    if (window.Open()) {
        ADD_FAILURE() << "the script left its dialog open; ending it";
        EndDialog(dialog, 0);
    }
}

// The editor registers the common controls at start-up; the libraries rely on it.
void RegisterUpDownClass()
{
    INITCOMMONCONTROLSEX classes = {sizeof classes, ICC_UPDOWN_CLASS};
    InitCommonControlsEx(&classes);
}

}  // namespace

// Runs call with script waiting for the next dialog that comes up; true if it came.
static bool RunWaitingForDialog(const std::function<void()>& call, DialogScript script)
{
    RegisterUpDownClass();
    PendingScript pending;
    pending.script = std::move(script);
    pending.dialogsBefore = ThreadDialogs();
    pending.timer = SetTimer(nullptr, 0, USER_TIMER_MINIMUM, RunPendingScript);
    pendingScripts.push_back(&pending);

    call();

    if (pending.timer)
        KillTimer(nullptr, pending.timer);
    pendingScripts.pop_back();
    return pending.ran;
}

void RunWithDialog(const std::function<void()>& call, DialogScript script)
{
    if (!RunWaitingForDialog(call, std::move(script)))
        ADD_FAILURE() << "no dialog came up";
}

// An action that should open no dialog: one that does anyway fails the test
// and is ended, instead of waiting for a user forever.
static void RunOpeningNoDialog(const std::function<void()>& call)
{
    RunWaitingForDialog(call, [](DialogWindow& unexpected) {
        ADD_FAILURE() << "a dialog came up unasked: " << testing::PrintToString(unexpected.Caption());
        EndDialog(unexpected.Handle(), 0);
    });
}

short RunSetup(const PluginLibrary& library, FakeHost& host, DialogScript script)
{
    short result = -1;
    RunWithDialog([&] { result = library.Setup(host.Record()); }, std::move(script));
    return result;
}

void DialogWindow::Pump()
{
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (!IsDialogMessageA(window_, &message)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
    }
}

void DialogWindow::Type(int id, const char* text)
{
    RunOpeningNoDialog([&] {
        SendMessageA(Item(id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
        Pump();
    });
}

void DialogWindow::Click(int id)
{
    RunOpeningNoDialog([&] {
        SendMessageA(Item(id), BM_CLICK, 0, 0);
        Pump();
    });
}

void DialogWindow::Click(int id, DialogScript nested)
{
    RunWithDialog(
        [&] {
            SendMessageA(Item(id), BM_CLICK, 0, 0);
            Pump();
        },
        std::move(nested));
}

// Down and up, posted to the control, as the keyboard delivers them.
static void PostKey(HWND control, UINT key)
{
    PostMessageA(control, WM_KEYDOWN, key, 1);
    PostMessageA(control, WM_KEYUP, key, 0xC0000001);
}

void DialogWindow::PressKey(int id, UINT key)
{
    RunOpeningNoDialog([&] {
        SetFocus(Item(id));
        PostKey(Item(id), key);
        Pump();
    });
}

void DialogWindow::PressOnFocus(UINT key)
{
    HWND focus = GetFocus();
    if (focus != window_ && !IsChild(window_, focus))
        focus = window_;
    RunOpeningNoDialog([&] {
        PostKey(focus, key);
        Pump();
    });
}

void DialogWindow::CloseBox()
{
    RunOpeningNoDialog([&] {
        SendMessageA(window_, WM_SYSCOMMAND, SC_CLOSE, 0);
        Pump();
    });
}

INT_PTR DialogWindow::Command(int id, int code)
{
    auto procedure = reinterpret_cast<DLGPROC>(GetWindowLongPtrA(window_, DWLP_DLGPROC));
    INT_PTR result = 0;
    RunOpeningNoDialog([&] {
        result = procedure(window_, WM_COMMAND, MAKEWPARAM(id, code), 0);
        Pump();
    });
    return result;
}

std::string DialogWindow::Text(int id) const
{
    char text[256];
    int length = GetWindowTextA(Item(id), text, sizeof text);
    return std::string(text, length);
}

std::wstring DialogWindow::WideText(int id) const
{
    wchar_t text[256];
    int length = GetWindowTextW(Item(id), text, 256);
    return std::wstring(text, length);
}

std::wstring DialogWindow::Caption() const
{
    wchar_t text[256];
    int length = GetWindowTextW(window_, text, 256);
    return std::wstring(text, length);
}
