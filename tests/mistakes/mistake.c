/* Ten mistakes a builder new to this host makes, one per build of this file:
 * the C example's plug-in with MISTAKE set to one of the numbers below and
 * nothing else changed. The tests hold check and run to telling each one
 * where it happens.
 *
 *  1 KEPT_SERVICES         keeps the host's services pointer instead of a copy
 *  2 ZEROED_CALLBACKS      clears the whole callback table, then sets UpdateCallback alone
 *  3 INIT_RETURNS_ZERO     DLLInit returns 0, thinking 0 means success
 *  4 NAME_WITHOUT_NUL      copies a 128-byte name with no room for its NUL
 *  5 CLEARS_PAST_INFO      clears 1024 bytes of the 644-byte information block
 *  6 STDCALL_ENTRY_POINTS  entry points declared __stdcall (Win32), plain names in the .def
 *  7 STDCALL_CALLBACK      KeyCallback declared __stdcall (Win32)
 *  8 MISSPELLED_VARIABLE   reads "rpm " for "rpm1": a variable nobody sets
 *  9 INT_READ_OF_DOUBLE    reads the double "rpm1" with valueType "int " and format 2
 * 10 BUILT_AS_CXX          compiled as C++ without extern "C", exported by dllexport
 *
 * Mistakes 6 and 10 are built without the header's declarations of the entry
 * points, as by a builder with a header of their own: with them, neither
 * compiles (conflicting types for DLLInit; C++ gets extern "C" from them). */
#include <string.h>

#if MISTAKE == 6 || MISTAKE == 10
#define PLUGIN_INTERFACE_TYPES_ONLY
#endif
#include "plugin_interface.h"

#if MISTAKE == 6 && defined(_WIN32)
#define ENTRY __stdcall
#elif MISTAKE == 10 && defined(_WIN32)
#define ENTRY __declspec(dllexport)
#elif MISTAKE == 10
#define ENTRY __attribute__((visibility("default")))
#else
#define ENTRY PLUGIN_CDECL
#endif
#if MISTAKE == 7 && defined(_WIN32)
#define KEY_CALL __stdcall
#else
#define KEY_CALL PLUGIN_CDECL
#endif

#if MISTAKE == 1
static const HostServices* services;
#define SERVICES (*services)
#else
static HostServices services;
#define SERVICES services
#endif
static int32_t referenceNumber;
static VarRequest readRpm;

static void PLUGIN_CDECL UpdateCallback(void) {
  readRpm.operation = PLUGIN_GETD;
#if MISTAKE == 8
  readRpm.variable = PLUGIN_FOURCC('r', 'p', 'm', ' ');
#else
  readRpm.variable = PLUGIN_FOURCC('r', 'p', 'm', '1');
#endif
#if MISTAKE == 9
  readRpm.valueType = PLUGIN_INT;
  readRpm.format = PLUGIN_FORMAT_INT;
#else
  readRpm.valueType = PLUGIN_REAL;
  readRpm.format = PLUGIN_FORMAT_DOUBLE;
#endif
  readRpm.index = 1;
  SERVICES.SendRequest(&readRpm);
#if MISTAKE == 9
  if (readRpm.value.integer > 2500) SERVICES.ShowText("Engine fast", 30);
#else
  if (readRpm.value.real > 2500.0) SERVICES.ShowText("Engine fast", 30);
#endif
}

#if MISTAKE != 2
static void KEY_CALL KeyCallback(int32_t key, int32_t modifier) {
  if (key == 79 && modifier == 0) SERVICES.ShowText("End pressed", 30);
}
#endif

int32_t ENTRY DLLGetSDKVersion(void) { return PLUGIN_SDK_VERSION; }

int32_t ENTRY DLLInitPrivate(const void* hostServices, int32_t reference) {
#if MISTAKE == 1
  services = (const HostServices*)hostServices;
#else
  memcpy(&services, hostServices, sizeof services);
#endif
  referenceNumber = reference;
  return reference;
}

int32_t ENTRY DLLGetReferenceNumber(void) { return referenceNumber; }

static void SetText(char* field, const char* text) {
  size_t n = strlen(text);
  memcpy(field, text, n + 1);
}

int32_t ENTRY DLLInit(PluginCallbacks* callbacks, PluginInfo* info, int32_t registration) {
  (void)registration;
#if MISTAKE == 5
  memset(info, 0, 1024);
#endif
#if MISTAKE == 4
  memset(info->name, 'N', PLUGIN_INFO_TEXT_SIZE);
#else
  SetText(info->name, "mistake");
#endif
  SetText(info->maker, "Example maker");
  SetText(info->author, "Example author");
  SetText(info->version, "1.00, 04/01/27 Example maker");
  SetText(info->contact, "author@example.org");
  info->hostValue = 100;
#if MISTAKE == 2
  memset(callbacks, 0, sizeof *callbacks);
#endif
  callbacks->UpdateCallback = UpdateCallback;
#if MISTAKE != 2
  /* The cast a builder writes to quiet the compiler about mistake 7. */
  callbacks->KeyCallback = (KeyCallbackFn)KeyCallback;
#endif
#if MISTAKE == 3
  return 0;
#else
  return 1;
#endif
}

void ENTRY DLLKill(void) {}
