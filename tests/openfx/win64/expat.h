// The part of expat's interface that HostSupport's plug-in cache names, for
// the Windows test host, which has no expat to link: the host never reads a
// cache file (it scans its plug-in folder each run), so a parser that refuses
// every document stands in for expat's.
#pragma once

typedef char XML_Char;
typedef struct XML_ParserStruct* XML_Parser;
typedef unsigned char XML_Bool;
#define XML_TRUE ((XML_Bool)1)
#define XML_FALSE ((XML_Bool)0)
enum XML_Status { XML_STATUS_ERROR = 0, XML_STATUS_OK = 1 };
enum XML_Error { XML_ERROR_NONE, XML_ERROR_NO_MEMORY };
typedef void (*XML_StartElementHandler)(void* userData, const XML_Char* name, const XML_Char** attributes);
typedef void (*XML_EndElementHandler)(void* userData, const XML_Char* name);
typedef void (*XML_CharacterDataHandler)(void* userData, const XML_Char* text, int length);

XML_Parser XML_ParserCreate(const XML_Char* encoding);
void XML_SetElementHandler(XML_Parser parser, XML_StartElementHandler start, XML_EndElementHandler end);
void XML_SetCharacterDataHandler(XML_Parser parser, XML_CharacterDataHandler handler);
enum XML_Status XML_Parse(XML_Parser parser, const char* text, int length, int isFinal);
enum XML_Error XML_GetErrorCode(XML_Parser parser);
void XML_ParserFree(XML_Parser parser);
