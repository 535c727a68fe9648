// Lindqvar's own controls in its settings dialog, beside the shared ones
// (plain #defines, so windres can read this file too).
#pragma once

#define IDC_COUNT 1005
#define IDC_COUNT_SPIN 1006
#define IDC_START_LEVEL 1007
#define IDC_END_LEVEL 1008
#define IDC_START_SPIN 1009
#define IDC_END_SPIN 1010
