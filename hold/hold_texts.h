// Oskeret's names, as its resources and its file name spell them
// (UTF-8; the resource scripts read them under code page 65001).
#pragma once

#define OSKERET_DISPLAY_NAME "Oskeret"
#define OSKERET_PRODUCT_LINE "Oskeretフィルター for Adobe Premiere"
#define OSKERET_MATCH_NAME "Tolvaneth Oskeret"
#define OSKERET_FILE_NAME "Oskeret.prm"
