// Texts both libraries carry in their About box and version block. Plain
// #defines, read by the resource scripts and by the tests.
#pragma once

#define MAKER_NAME "Tolvaneth"
// About box and LegalCopyright; short enough for the About box's 92-unit line.
#define MAKER_NOTICE "(C) 2026 Tolvaneth"
// FileVersion and ProductVersion; the fixed numbers stay 1.0.0.0.
#define VERSION_TEXT "1, 1, 0, 0"
