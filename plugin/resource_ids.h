// Resource and control identifiers shared by code and resource scripts
// (plain #defines, so windres can read this file too).
#pragma once

#define IDD_SETTINGS 101
#define IDD_ABOUT 102
#define IDR_PIPL 16000

#define IDC_INTERVAL_SPIN 1001
#define IDC_INTERVAL 1002
#define IDC_ABOUT 1003
#define IDC_DURATION 1004
