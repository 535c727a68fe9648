// Drives a library's modal dialogs the way a user would, from inside their own
// modal loops on the test's thread.
//
// A script is handed the dialog once it is on screen and the dialog manager has
// handled everything that its opening posted (so the settings dialogs' own
// EN_CHANGE notifications have run). Each action of the script returns after
// the messages it led to have been handled as the modal loop handles them,
// IsDialogMessage included. A script ends its dialog (OK, Cancel, Esc, close
// box); one that leaves it open fails the test and the dialog is ended. An
// action that opens a dialog nobody waits for (only Click with a nested
// script may) fails the test too, and that dialog is ended.
//
// The test host registers the up-down class, as the editor does, before any
// dialog is opened.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "../../plugin/resource_ids.h"  // the controls scripts name
#include "fake_host.h"
#include "plugin_library.h"

class DialogWindow;
using DialogScript = std::function<void(DialogWindow&)>;

class DialogWindow {
public:
    explicit DialogWindow(HWND window) : window_(window) {}

    HWND Handle() const { return window_; }
    HWND Item(int id) const { return GetDlgItem(window_, id); }

    // What the user does.
    void Type(int id, const char* text);          // replaces a field's text, as typing does
    void Click(int id);                           // a button click
    void Click(int id, DialogScript nested);      // a click that opens a modal dialog, driven by nested
    void PressKey(int id, UINT key);              // focuses the control, presses and releases key
    void PressEscape() { PressOnFocus(VK_ESCAPE); }
    void PressEnter() { PressOnFocus(VK_RETURN); }
    void PressOnFocus(UINT key);                  // on the focused control, or the dialog
    void CloseBox();                              // the caption's close box

    // A WM_COMMAND as the dialog manager hands it to the dialog procedure, lParam 0;
    // gives the procedure's own result (TRUE or FALSE).
    INT_PTR Command(int id, int code);

    // What the user sees.
    std::string Text(int id) const;               // in the ANSI code page
    std::wstring WideText(int id) const;
    std::wstring Caption() const;
    bool Enabled(int id) const { return IsWindowEnabled(Item(id)) != FALSE; }
    bool Focused(int id) const { return GetFocus() == Item(id); }
    bool Open() const { return IsWindow(window_) && IsWindowVisible(window_); }
    bool Live() const { return Open() && IsWindowEnabled(window_); }  // not under a nested modal dialog

    // Handles everything posted so far, as the modal loop would.
    void Pump();

private:
    HWND window_;
};

// Runs call, which opens a modal dialog (and returns once it has ended), with
// script driving that dialog. Fails the test if no dialog came up.
void RunWithDialog(const std::function<void()>& call, DialogScript script);

// The setup selector through xFilter, with script driving the settings dialog;
// gives setup's result.
short RunSetup(const PluginLibrary& library, FakeHost& host, DialogScript script);
