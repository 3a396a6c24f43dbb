// Fault: the information block holds a byte that is not UTF-8, as an old DLL
// with a Windows-1252 "ü" in its name and author does. Tools must print it
// escaped, in text and JSON alike.
#include <cstring>

#include "fixture.h"

void FixtureInfo(PluginInfo* info) {
  fixture::WriteInfo(info, "M\xFCller's plug-in");
  std::strcpy(info->author, "J\xFCrgen M\xFCller");
}

void PLUGIN_CDECL FixtureUpdate() {}
