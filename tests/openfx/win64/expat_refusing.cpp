#include "expat.h"

XML_Parser XML_ParserCreate(const XML_Char*) { return nullptr; }
void XML_SetElementHandler(XML_Parser, XML_StartElementHandler, XML_EndElementHandler) {}
void XML_SetCharacterDataHandler(XML_Parser, XML_CharacterDataHandler) {}
enum XML_Status XML_Parse(XML_Parser, const char*, int, int) { return XML_STATUS_ERROR; }
enum XML_Error XML_GetErrorCode(XML_Parser) { return XML_ERROR_NO_MEMORY; }
void XML_ParserFree(XML_Parser) {}
