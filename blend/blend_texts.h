// Lindqvar's names, as its resources and its file name spell them
// (UTF-8; the resource scripts read them under code page 65001).
#pragma once

#define LINDQVAR_DISPLAY_NAME "Lindqvar"
#define LINDQVAR_PRODUCT_LINE "Lindqvarフィルター for Adobe Premiere"
#define LINDQVAR_MATCH_NAME "Tolvaneth Lindqvar"
#define LINDQVAR_FILE_NAME "Lindqvar.prm"
