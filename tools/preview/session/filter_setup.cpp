/*
 * Turns --set options into values in a filter's parameter block, and runs the filter's setup call
 * while watching the dialogs it opens. CheckSettings has to accept the settings before
 * ApplySettings gets them, because the second relies on each name and number being good. RunSetup
 * clears the shared watch state, hooks its own thread for the length of the call, and reads from
 * watch afterwards what WatchDialogs and EndStuckDialog recorded there.
 */
#include "filter_setup.h"

#include <stdlib.h>
#include <string.h>

#include "text.h"

const FilterDescription* FindFilterDescription(const std::string& matchName) { return FilterByMatchName(matchName.c_str()); }

std::string ParamText(uint32_t value)
{
    // 2147483647 is the last value printed alone; 2147483648 is followed by its signed reading,
    // -2147483648.
    if (value <= uint32_t(INT32_MAX))
        return Printf("%lu", (unsigned long)value);
    return Printf("%lu (%ld signed)", (unsigned long)value, long(int32_t(value)));
}

// Names match without regard to case. The result points into the description, so it lasts as long
// as that does.
static const ParamField* FieldNamed(const FilterDescription& description, const std::string& name)
{
    for (uint32_t i = 0; i < description.fieldCount; ++i)
        if (_stricmp(description.fields[i].param.name, name.c_str()) == 0)
            return &description.fields[i].param;
    return nullptr;
}

// Any 32-bit value, signed or unsigned, in decimal.
static bool ParseValue(const std::string& text, uint32_t* value)
{
    // strtoll would turn an empty text into 0 with nothing left over, so it is refused first.
    if (text.empty())
        return false;
    char* end = nullptr;
    long long parsed = strtoll(text.c_str(), &end, 10);
    // Trailing characters leave *end nonzero. A number too big for long long comes back as its
    // nearest limit, which the range test refuses as well. "-1" passes and is stored as
    // 4294967295.
    if (*end || parsed < INT32_MIN || parsed > int64_t(UINT32_MAX))
        return false;
    *value = uint32_t(parsed);
    return true;
}

bool CheckSettings(const std::vector<Setting>& settings, const FilterDescription& description, std::string* error)
{
    for (const Setting& setting : settings) {
        if (!FieldNamed(description, setting.name)) {
            std::string names;
            for (uint32_t i = 0; i < description.fieldCount; ++i)
                names += std::string(i ? ", " : "") + description.fields[i].param.name;
            *error = "--set " + setting.name + ": " + description.displayName + " has no such value (it has " + names + ")";
            return false;
        }
        uint32_t value;
        if (!ParseValue(setting.value, &value)) {
            *error = "--set " + setting.name + "=" + setting.value + ": not a whole number";
            return false;
        }
    }
    return true;
}

void ApplySettings(const std::vector<Setting>& settings, const FilterDescription& description, void* block,
                   std::vector<std::string>* warnings)
{
    for (const Setting& setting : settings) {
        // Not null, and the parse below succeeds, for settings that CheckSettings accepted with
        // the same description. Settings are written in order, so the last of two for one field
        // wins.
        const ParamField* field = FieldNamed(description, setting.name);
        uint32_t value = 0;
        ParseValue(setting.value, &value);
        if (ClampParam(value, *field) != value)
            warnings->push_back(Printf("%s %s is outside %lu..%lu, which the settings dialog keeps; used as given",
                                       field->name, ParamText(value).c_str(), (unsigned long)field->minimum,
                                       (unsigned long)field->maximum));
        WriteParam(block, *field, value);
    }
}

// ---- setup ----

// What the hook saw of the one setup call in progress (calls come one at a time).
static struct {
    // File-wide because neither the hook nor the timer callback is handed a context pointer.
    bool confirm;
    DialogPlacement placement;
    // The first dialog to initialise during the call; null until then, and later ones do not
    // replace it.
    HWND dialog;
    bool confirmedByTimeout;
    // 0 while no timer is running.
    UINT_PTR timer;
} watch;

enum : UINT_PTR { kConfirmTimeoutMs = 5000 };

// A dialog that ignores OK would keep the preview waiting for ever.
static void CALLBACK EndStuckDialog(HWND, UINT, UINT_PTR timer, DWORD)
{
    // A timer set with SetTimer repeats until killed; this one is to fire once.
    KillTimer(nullptr, timer);
    watch.timer = 0;
    // The handle may outlast the dialog, hence IsWindow. EndDialog closes the box as if OK had
    // been its answer, and the flag lets the caller tell this from a dialog that closed by itself.
    if (watch.confirm && watch.dialog && IsWindow(watch.dialog)) {
        watch.confirmedByTimeout = true;
        EndDialog(watch.dialog, IDOK);
    }
}

// Centred on its owner, but never over the owner's title, and on the owner's screen.
static void PlaceOverOwner(HWND dialog)
{
    HWND owner = GetWindow(dialog, GW_OWNER);
    if (!owner || !IsWindowVisible(owner))
        return;
    RECT frame, own;
    GetWindowRect(owner, &frame);
    GetWindowRect(dialog, &own);
    int width = own.right - own.left, height = own.bottom - own.top;
    // An owner from 100 to 900 and a dialog 300 wide give x = 100 + (800 - 300) / 2 = 350.
    int x = frame.left + (frame.right - frame.left - width) / 2;
    int y = frame.top + (frame.bottom - frame.top - height) / 2;
    POINT clientTop = {0, 0};
    ClientToScreen(owner, &clientTop);
    // The client area begins below the title bar, so a dialog taller than the owner is moved down
    // to there.
    y = y > clientTop.y ? y : clientTop.y;
    MONITORINFO monitor = {};
    monitor.cbSize = sizeof monitor;
    if (GetMonitorInfoW(MonitorFromWindow(owner, MONITOR_DEFAULTTONEAREST), &monitor)) {
        const RECT& work = monitor.rcWork;
        // Right and bottom are fitted first, left and top last, so a dialog larger than the work
        // area keeps its upper left corner on screen: 1200 wide on 0..1000 goes to -200, then to
        // 0.
        x = x + width > work.right ? work.right - width : x;
        y = y + height > work.bottom ? work.bottom - height : y;
        x = x < work.left ? work.left : x;
        y = y < work.top ? work.top : y;
    }
    SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// This kind of hook runs after the window procedure has handled the message, so at WM_INITDIALOG
// the filter has already filled in its controls.
static LRESULT CALLBACK WatchDialogs(int code, WPARAM wParam, LPARAM lParam)
{
    const CWPRETSTRUCT* message = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
    // Every dialog of the call, the ones the filter's own dialog opens too.
    if (code == HC_ACTION && message->message == WM_INITDIALOG && !watch.confirm &&
        watch.placement == DialogPlacement::OverOwner)
        PlaceOverOwner(message->hwnd);
    if (code == HC_ACTION && message->message == WM_INITDIALOG && !watch.dialog) {
        watch.dialog = message->hwnd;
        if (watch.confirm) {
            SetWindowPos(message->hwnd, nullptr, -32000, -32000, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            // Posted, not sent: the click waits for the dialog's own message loop, after
            // initialisation has finished.
            PostMessageW(message->hwnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                         reinterpret_cast<LPARAM>(GetDlgItem(message->hwnd, IDOK)));
            watch.timer = SetTimer(nullptr, 0, kConfirmTimeoutMs, EndStuckDialog);
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

SetupOutcome RunSetup(const FilterLibrary& library, RecordHandle record, bool confirm, DialogPlacement placement)
{
    watch.confirm = confirm;
    watch.placement = placement;
    watch.dialog = nullptr;
    watch.confirmedByTimeout = false;
    watch.timer = 0;
    HHOOK hook = SetWindowsHookExW(WH_CALLWNDPROCRET, WatchDialogs, nullptr, GetCurrentThreadId());
    SetupOutcome outcome;
    outcome.result = library.xFilter(SelectorSetup, record);
    if (hook)
        UnhookWindowsHookEx(hook);
    // Still set when the dialog closed before the timeout. Left running, the timer could fire
    // during a later setup call and end that call's dialog early.
    if (watch.timer)
        KillTimer(nullptr, watch.timer);
    outcome.dialogOpened = watch.dialog != nullptr;
    outcome.confirmedByTimeout = watch.confirmedByTimeout;
    return outcome;
}

bool DisplayAvailable()
{
    // The window has no WS_VISIBLE style, so nothing appears on screen while probing.
    HWND probe = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    if (!probe)
        return false;
    DestroyWindow(probe);
    return true;
}
