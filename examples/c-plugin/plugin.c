/* A complete plug-in for the host, in C99: it watches the engine speed
 * ("rpm1") every frame, writes its own integer variable "fast" when it
 * changes (1 while the engine runs above 2500, else 0) and tells the pilot
 * once each time the engine starts running fast.
 *
 * Build it (README.txt in this folder has the same lines):
 *   i686-w64-mingw32-gcc -std=c99 -O2 -Wall -Wextra -msse2 -mfpmath=sse -shared -static-libgcc -I../../frame -o c_plugin.dll plugin.c plugin.def
 *   cl /nologo /O2 /W4 /I..\..\frame /LD plugin.c /link /DEF:plugin.def /OUT:c_plugin.dll
 * and check it before the simulator sees it:
 *   simhost check --strict c_plugin.dll */
#include <string.h>

#include "plugin_interface.h"

/* Everything is static: the host calls from one thread, one call at a time. */
static HostServices services;   /* the copy every service call goes through */
static int32_t referenceNumber; /* as DLLInitPrivate was handed it */
static int32_t wasFast = -1;    /* the last "fast" value written; none yet */

/* One record per request, kept for the whole load: the host may write any of
 * its fields, and each request writes only its own. */
static VarRequest readRpm;
static VarRequest writeFast;

static void PLUGIN_CDECL UpdateCallback(void) {
  int32_t fast;

  readRpm.operation = PLUGIN_GETD;
  readRpm.variable = PLUGIN_FOURCC('r', 'p', 'm', '1');
  readRpm.valueType = PLUGIN_REAL;
  readRpm.index = 1;
  readRpm.format = PLUGIN_FORMAT_DOUBLE;
  services.SendRequest(&readRpm); /* the value is in the record on return */
  fast = readRpm.value.real > 2500.0;

  if (fast == wasFast) return;
  /* An integer variable: valueType "int " and format 2, the value an int32 in
   * the record's first 4 bytes. */
  writeFast.operation = PLUGIN_SETD;
  writeFast.variable = PLUGIN_FOURCC('f', 'a', 's', 't');
  writeFast.valueType = PLUGIN_INT;
  writeFast.format = PLUGIN_FORMAT_INT;
  writeFast.value.integer = fast;
  services.SendRequest(&writeFast);

  if (fast) services.ShowText("Engine fast: ease the throttle", 30);
  wasFast = fast;
}

/* The five entry points, exported by plugin.def under these plain names. */

int32_t PLUGIN_CDECL DLLGetSDKVersion(void) { return PLUGIN_SDK_VERSION; }

int32_t PLUGIN_CDECL DLLInitPrivate(const void* hostServices, int32_t reference) {
  /* The host's table is valid during this call only: copy it, keep no pointer. */
  memcpy(&services, hostServices, sizeof services);
  referenceNumber = reference;
  return reference;
}

int32_t PLUGIN_CDECL DLLGetReferenceNumber(void) { return referenceNumber; }

/* Copies text with its NUL into a 128-byte field, leaving the bytes after it. */
static void SetText(char* field, const char* text) {
  size_t n = strlen(text);
  if (n > PLUGIN_INFO_TEXT_SIZE - 1) n = PLUGIN_INFO_TEXT_SIZE - 1;
  memcpy(field, text, n);
  field[n] = '\0';
}

int32_t PLUGIN_CDECL DLLInit(PluginCallbacks* callbacks, PluginInfo* info, int32_t registration) {
  (void)registration; /* no camera or other code to register */
  SetText(info->name, "C example");
  SetText(info->maker, "Example maker");
  SetText(info->author, "Example author");
  SetText(info->version, "1.00, 04/01/27 Example maker");
  SetText(info->contact, "author@example.org");
  info->hostValue = 100;
  callbacks->UpdateCallback = UpdateCallback; /* only the slot it uses */
  return 1;
}

void PLUGIN_CDECL DLLKill(void) {}
