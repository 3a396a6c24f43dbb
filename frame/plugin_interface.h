/* The host's plug-in interface, whole, as one C99 header.
 *
 * A plug-in is a 32-bit Windows DLL that exports five entry points by their
 * plain names (a .def file; no _name@12 decoration) and links its runtime
 * statically. Every entry point, callback and host service is cdecl: the
 * caller pops the arguments. A callee keeps esp, ebx, esi, edi and ebp,
 * returns with the direction flag clear and the x87 register stack empty,
 * and leaves the x87 control word, MXCSR and the SEH chain head (fs:[0]) as
 * it found them. `simhost check` holds every call to these rules.
 *
 * Threads: the host makes every call into a plug-in from its one simulation
 * thread, one call at a time, never two at once and never from a thread of
 * its own sound or loader work. A plug-in needs no lock and starts no thread.
 *
 * Order of the host's calls:
 *   1. DLLGetSDKVersion   may come first, or at any time
 *   2. DLLInitPrivate     the services table and the reference number
 *   3. DLLInit            fills the callback table and the information block
 *   4. the callbacks set in 3, as the simulation needs them, until unload
 *   5. DLLKill            at unload; nothing is called after it
 *
 * Every layout below is a byte layout of the 32-bit host: pointers, int32_t
 * and four-character codes are 4 bytes, doubles 8. The same header compiles
 * for a 64-bit build of the stand-in, where pointer tables grow with the
 * pointer size; slot numbers stay.
 *
 * This is the one place each layout, slot, code and signature is stated:
 * the C++ frame of our own plug-ins and the host stand-in build on it. */
#ifndef PLUGIN_INTERFACE_H
#define PLUGIN_INTERFACE_H

#include <stddef.h>
#include <stdint.h>

/* ---------------------------------------------------------------- conventions */

/* The calling convention of every function of the interface. */
#if defined(_WIN32) && (defined(__i386__) || defined(_M_IX86))
#define PLUGIN_CDECL __cdecl
#else
#define PLUGIN_CDECL
#endif

/* The five entry points are the plug-in's only exports: through the .def
 * file on Windows, by visibility elsewhere. */
#if defined(_WIN32)
#define PLUGIN_EXPORT
#else
#define PLUGIN_EXPORT __attribute__((visibility("default")))
#endif

/* A layout check that C99, C11, C++ and MSVC all accept: an array of size -1
 * does not compile. Used at file scope only. */
#define PLUGIN_LAYOUT_JOIN2(a, b) a##b
#define PLUGIN_LAYOUT_JOIN(a, b) PLUGIN_LAYOUT_JOIN2(a, b)
#define PLUGIN_LAYOUT_CHECK(condition) \
  typedef char PLUGIN_LAYOUT_JOIN(plugin_layout_check_, __LINE__)[(condition) ? 1 : -1]

/* True on the host's own target: 4-byte pointers, every table at the
 * offsets given below in bytes. */
#define PLUGIN_HOST_POINTER_SIZE (sizeof(void*) == 4)

/* ------------------------------------------------------------ four-char codes */

/* A code of four ASCII characters, the first in the most significant byte:
 * PLUGIN_FOURCC('g','e','t','d') is 0x67657464. Exact, trailing blanks and
 * underscores included ("int ", "vsi_"). */
typedef int32_t FourCC;
#define PLUGIN_FOURCC(a, b, c, d)                                                     \
  ((FourCC)(((uint32_t)(unsigned char)(a) << 24) | ((uint32_t)(unsigned char)(b) << 16) | \
            ((uint32_t)(unsigned char)(c) << 8) | (uint32_t)(unsigned char)(d)))

#define PLUGIN_GETD PLUGIN_FOURCC('g', 'e', 't', 'd') /* a variable read */
#define PLUGIN_SETD PLUGIN_FOURCC('s', 'e', 't', 'd') /* a variable write */
#define PLUGIN_REAL PLUGIN_FOURCC('r', 'e', 'a', 'l') /* valueType: a double */
#define PLUGIN_INT PLUGIN_FOURCC('i', 'n', 't', ' ')  /* valueType: an int32 */
#define PLUGIN_FORMAT_DOUBLE 6                        /* VarRequest.format of a double */
#define PLUGIN_FORMAT_INT 2                           /* VarRequest.format of an int32 */

/* Class and item of the message that asks a plug-in for its camera. */
#define PLUGIN_CLASS_CAMERA PLUGIN_FOURCC('c', 'a', 'm', 'e')

/* ------------------------------------------------------------- small records */

/* An object of the simulation, as the host denotes it: 12 opaque bytes the
 * host fills (GetUserAircraft). Pass its address back; never look inside. */
typedef struct ObjectHandle {
  uint8_t opaque[12];
} ObjectHandle;
PLUGIN_LAYOUT_CHECK(sizeof(ObjectHandle) == 12);

/* Three doubles returned by value (OffsetPosition): the callee writes them
 * through a hidden result pointer passed first and returns that pointer;
 * the caller pops every argument, the hidden pointer included. */
typedef struct Position3 {
  double v[3];
} Position3;
PLUGIN_LAYOUT_CHECK(sizeof(Position3) == 24);

typedef int32_t SoundHandle;

/* The capacity a plug-in passes to GetObjectName for the aircraft's name. */
#define PLUGIN_AIRCRAFT_NAME_SIZE 32

/* ------------------------------------------------------------ the info block */

#define PLUGIN_INFO_TEXT_SIZE 128

/* PluginInfo: handed to DLLInit, owned by the host, valid during that call
 * only (do not keep the pointer). Each text is NUL-terminated inside its
 * 128 bytes; bytes after the NUL are the host's, leave them. Write nothing
 * past byte 644: the host's block may hold its own data there. */
typedef struct PluginInfo {
  char name[PLUGIN_INFO_TEXT_SIZE];    /*   0: the plug-in's name */
  char maker[PLUGIN_INFO_TEXT_SIZE];   /* 128: its maker */
  char author[PLUGIN_INFO_TEXT_SIZE];  /* 256: its author */
  char version[PLUGIN_INFO_TEXT_SIZE]; /* 384: "1.00, 29/12/01 Maker": number, date, maker */
  char contact[PLUGIN_INFO_TEXT_SIZE]; /* 512: an e-mail address */
  int32_t hostValue;                   /* 640: its meaning is the host's; plug-ins store 100 */
} PluginInfo;
PLUGIN_LAYOUT_CHECK(offsetof(PluginInfo, name) == 0);
PLUGIN_LAYOUT_CHECK(offsetof(PluginInfo, maker) == 128);
PLUGIN_LAYOUT_CHECK(offsetof(PluginInfo, author) == 256);
PLUGIN_LAYOUT_CHECK(offsetof(PluginInfo, version) == 384);
PLUGIN_LAYOUT_CHECK(offsetof(PluginInfo, contact) == 512);
PLUGIN_LAYOUT_CHECK(offsetof(PluginInfo, hostValue) == 640);
PLUGIN_LAYOUT_CHECK(sizeof(PluginInfo) == 644);

/* ------------------------------------------------------------- variables */

/* VarRequest: one read ("getd") or write ("setd") of a host variable,
 * 72 bytes, passed by address to SendRequest. Keep one static record per
 * request for the whole load: the host may write any field, and a request
 * writes only its own fields every time it is sent. */
typedef struct VarRequest {
  FourCC operation;      /*  0: PLUGIN_GETD or PLUGIN_SETD */
  FourCC variable;       /*  4: the variable's code, e.g. 'rpm1' */
  FourCC valueType;      /*  8: PLUGIN_REAL or PLUGIN_INT, on the requests that set it */
  uint8_t reserved12[12];
  /* 24: a read's result, filled by the host before SendRequest returns, or
   * a write's value. A double; an int32 in the first 4 bytes when valueType
   * is "int " or format is 2 (any code), and for "mfSS". */
  union {
    double real;
    int32_t integer;
    uint8_t bytes[8];
  } value;
  int32_t index;         /* 32: 1 on the requests that set it */
  int32_t format;        /* 36: PLUGIN_FORMAT_DOUBLE or PLUGIN_FORMAT_INT */
  uint8_t reserved40[16];
  FourCC variable2;      /* 56: the variable's code again, on the requests that set it */
  uint8_t reserved60[12];
} VarRequest;
PLUGIN_LAYOUT_CHECK(sizeof(VarRequest) == 72);
PLUGIN_LAYOUT_CHECK(offsetof(VarRequest, operation) == 0);
PLUGIN_LAYOUT_CHECK(offsetof(VarRequest, variable) == 4);
PLUGIN_LAYOUT_CHECK(offsetof(VarRequest, valueType) == 8);
PLUGIN_LAYOUT_CHECK(offsetof(VarRequest, value) == 24);
PLUGIN_LAYOUT_CHECK(offsetof(VarRequest, index) == 32);
PLUGIN_LAYOUT_CHECK(offsetof(VarRequest, format) == 36);
PLUGIN_LAYOUT_CHECK(offsetof(VarRequest, variable2) == 56);

/* ------------------------------------------------------------- callbacks */

/* Every callback is called by the host's simulation thread, after DLLInit
 * and before DLLKill, one call at a time. It may call any host service
 * through the plug-in's copy of the table; it must return (no longjmp, no
 * exception out of it) and keep the calling contract above. */

/* Slot 4. The host asks for a registered code's block: for classCode
 * "came", itemCode the camera's code. The plug-in stores a block it got from
 * GetPluginBlock in *answer. answer: one pointer, the host's, valid for the
 * call. */
typedef void(PLUGIN_CDECL* MessageCallbackFn)(int32_t classCode, int32_t itemCode, int32_t** answer);

/* Slot 6. Called once a frame while the host simulates. */
typedef void(PLUGIN_CDECL* UpdateCallbackFn)(void);

/* Slot 17. A key: key is a PC scan code (set 1, e.g. 75 left arrow), modifier
 * 0 plain or 1 with the modifier. */
typedef void(PLUGIN_CDECL* KeyCallbackFn)(int32_t key, int32_t modifier);

/* Slot 24. Places the active camera, once a frame while it is the plug-in's.
 * position: 3 doubles, the reference position; angles: at least 2 doubles,
 * pitch and heading in radians; result: 3 doubles to write, the camera's
 * position. All three are the host's, valid for the call only, and result
 * may be the same array as position: read before writing. */
typedef void(PLUGIN_CDECL* CameraCallbackFn)(int32_t ignored, const double* position, const double* angles,
                                             double* result);

/* Slot 25. A query of the host's; answer 0. */
typedef int32_t(PLUGIN_CDECL* QueryCallbackFn)(void);

#define PLUGIN_CALLBACK_SLOTS 26

/* PluginCallbacks: handed to DLLInit, owned by the host, valid during that
 * call only. Write the slots you use, each with a function of the slot's
 * type, never NULL; leave every other slot as the host set it, and write
 * nothing past slot 25. */
typedef struct PluginCallbacks {
  void* reserved0[4];               /* slots 0-3 */
  MessageCallbackFn MessageCallback; /* slot 4, byte 16 */
  void* reserved5;                  /* slot 5 */
  UpdateCallbackFn UpdateCallback;   /* slot 6, byte 24 */
  void* reserved7[10];              /* slots 7-16 */
  KeyCallbackFn KeyCallback;         /* slot 17, byte 68 */
  void* reserved18[6];              /* slots 18-23 */
  CameraCallbackFn CameraCallback;   /* slot 24, byte 96 */
  QueryCallbackFn QueryCallback;     /* slot 25, byte 100 */
} PluginCallbacks;
PLUGIN_LAYOUT_CHECK(offsetof(PluginCallbacks, MessageCallback) == 4 * sizeof(void*));
PLUGIN_LAYOUT_CHECK(offsetof(PluginCallbacks, UpdateCallback) == 6 * sizeof(void*));
PLUGIN_LAYOUT_CHECK(offsetof(PluginCallbacks, KeyCallback) == 17 * sizeof(void*));
PLUGIN_LAYOUT_CHECK(offsetof(PluginCallbacks, CameraCallback) == 24 * sizeof(void*));
PLUGIN_LAYOUT_CHECK(offsetof(PluginCallbacks, QueryCallback) == 25 * sizeof(void*));
PLUGIN_LAYOUT_CHECK(sizeof(PluginCallbacks) == PLUGIN_CALLBACK_SLOTS * sizeof(void*));
PLUGIN_LAYOUT_CHECK(!PLUGIN_HOST_POINTER_SIZE || offsetof(PluginCallbacks, QueryCallback) == 100);

/* ------------------------------------------------------------- host services */

/* Each service is called by the plug-in on the host's thread, from an entry
 * point after DLLInitPrivate or from a callback, through the plug-in's own
 * copy of the table. "Relies on" is all a caller may count on. */

/* Slot 0. referenceNumber: the one DLLInitPrivate was handed. Relies on: a
 * host block of 32-bit words the plug-in may write; the host's, lives until
 * unload. */
typedef int32_t*(PLUGIN_CDECL* GetPluginBlockFn)(int32_t referenceNumber);
/* Slot 5. Registers a code, e.g. class "came" item "intr" for a camera, with
 * DLLInit's registration value. Relies on: nothing. */
typedef void(PLUGIN_CDECL* RegisterCodeFn)(int32_t registration, FourCC classCode, FourCC itemCode);
/* Slot 6. Sends a VarRequest (72 bytes, the plug-in's, read and written
 * during the call only). Relies on: a read has filled request->value on
 * return; the result is the host's. */
typedef int32_t(PLUGIN_CDECL* SendRequestFn)(VarRequest* request);
/* Slot 57. fileName: NUL-terminated, read during the call; the host looks
 * the file up itself. Relies on: a sound handle. */
typedef SoundHandle(PLUGIN_CDECL* LoadSoundFn)(const char* fileName);
/* Slot 59. Relies on: 0 when the sound must be loaded anew. */
typedef int32_t(PLUGIN_CDECL* SoundStatusFn)(SoundHandle sound);
/* Slot 60. level: a 32-bit float, its meaning the host's. Relies on: nothing. */
typedef void(PLUGIN_CDECL* StartSoundFn)(SoundHandle sound, float level);
/* Slot 115. Relies on: *handle (12 bytes, the plug-in's) holds the user
 * aircraft's handle on return. */
typedef void(PLUGIN_CDECL* GetUserAircraftFn)(ObjectHandle* handle);
/* Slot 143. Names a part of the object's model, e.g. "head". Relies on: nothing. */
typedef void(PLUGIN_CDECL* NamedPartFn)(const ObjectHandle* handle, const char* partName);
/* Slot 144. Relies on: the object's NUL-terminated name in buffer, at most
 * capacity bytes (the plug-in's; PLUGIN_AIRCRAFT_NAME_SIZE for the aircraft).
 * Compare without reading past capacity: the host may leave it unterminated. */
typedef void(PLUGIN_CDECL* GetObjectNameFn)(const ObjectHandle* handle, char* buffer, int32_t capacity);
/* Slot 148. The host may write 8 bytes at value. Relies on: nothing. */
typedef void(PLUGIN_CDECL* ObjectValueFn)(const ObjectHandle* handle, void* value);
/* Slot 169. Relies on: a 32-bit state flag in *state. */
typedef void(PLUGIN_CDECL* ObjectStateFn)(const ObjectHandle* handle, int32_t* state);
/* Slot 215. Relies on: a position, the host's way of offsetting position by
 * offset, returned by value (see Position3). */
typedef Position3(PLUGIN_CDECL* OffsetPositionFn)(const double (*position)[3], const double (*offset)[3]);
/* Slot 217. Asks the host for the camera with this code, from its next frame. */
typedef void(PLUGIN_CDECL* SelectCameraFn)(FourCC camera);
/* Slot 218. Relies on: the code of the active camera. */
typedef FourCC(PLUGIN_CDECL* CurrentCameraFn)(void);
/* Slot 227. pitch and heading in radians, 32-bit floats; unused 0. */
typedef void(PLUGIN_CDECL* SetViewDirectionFn)(float pitch, float heading, int32_t unused);
/* Slot 229. Shows text (NUL-terminated, read during the call) to the pilot
 * for duration in the host's units (about one a frame). */
typedef void(PLUGIN_CDECL* ShowTextFn)(const char* text, int32_t duration);
/* Slot 526. Sets the named animation of the object's model to value. */
typedef void(PLUGIN_CDECL* SetPartAnimationFn)(const ObjectHandle* handle, const char* name, int32_t value);

/* A service slot the interface gives no type: what it takes and returns is
 * the host's. Do not call one you do not know. */
typedef void(PLUGIN_CDECL* ReservedServiceFn)(void);

#define PLUGIN_SERVICE_SLOTS 537

/* HostServices: the host's table of 537 service pointers (2148 bytes),
 * handed to DLLInitPrivate. Copy it there and call through the copy: the
 * host's table is valid during that call only. */
typedef struct HostServices {
  GetPluginBlockFn GetPluginBlock;     /* 0 */
  ReservedServiceFn reserved1[4];      /* 1-4 */
  RegisterCodeFn RegisterCode;         /* 5 */
  SendRequestFn SendRequest;           /* 6 */
  ReservedServiceFn reserved7[50];     /* 7-56 */
  LoadSoundFn LoadSound;               /* 57 */
  ReservedServiceFn reserved58;        /* 58 */
  SoundStatusFn SoundStatus;           /* 59 */
  StartSoundFn StartSound;             /* 60 */
  ReservedServiceFn reserved61[54];    /* 61-114 */
  GetUserAircraftFn GetUserAircraft;   /* 115 */
  ReservedServiceFn reserved116[27];   /* 116-142 */
  NamedPartFn NamedPart;               /* 143 */
  GetObjectNameFn GetObjectName;       /* 144 */
  ReservedServiceFn reserved145[3];    /* 145-147 */
  ObjectValueFn ObjectValue;           /* 148 */
  ReservedServiceFn reserved149[20];   /* 149-168 */
  ObjectStateFn ObjectState;           /* 169 */
  ReservedServiceFn reserved170[45];   /* 170-214 */
  OffsetPositionFn OffsetPosition;     /* 215 */
  ReservedServiceFn reserved216;       /* 216 */
  SelectCameraFn SelectCamera;         /* 217 */
  CurrentCameraFn CurrentCamera;       /* 218 */
  ReservedServiceFn reserved219[8];    /* 219-226 */
  SetViewDirectionFn SetViewDirection; /* 227 */
  ReservedServiceFn reserved228;       /* 228 */
  ShowTextFn ShowText;                 /* 229 */
  ReservedServiceFn reserved230[296];  /* 230-525 */
  SetPartAnimationFn SetPartAnimation; /* 526 */
  ReservedServiceFn reserved527[10];   /* 527-536 */
} HostServices;
#define PLUGIN_SERVICE_SLOT_CHECK(field, slot) \
  PLUGIN_LAYOUT_CHECK(offsetof(HostServices, field) == (slot) * sizeof(void*))
PLUGIN_SERVICE_SLOT_CHECK(GetPluginBlock, 0);
PLUGIN_SERVICE_SLOT_CHECK(RegisterCode, 5);
PLUGIN_SERVICE_SLOT_CHECK(SendRequest, 6);
PLUGIN_SERVICE_SLOT_CHECK(LoadSound, 57);
PLUGIN_SERVICE_SLOT_CHECK(SoundStatus, 59);
PLUGIN_SERVICE_SLOT_CHECK(StartSound, 60);
PLUGIN_SERVICE_SLOT_CHECK(GetUserAircraft, 115);
PLUGIN_SERVICE_SLOT_CHECK(NamedPart, 143);
PLUGIN_SERVICE_SLOT_CHECK(GetObjectName, 144);
PLUGIN_SERVICE_SLOT_CHECK(ObjectValue, 148);
PLUGIN_SERVICE_SLOT_CHECK(ObjectState, 169);
PLUGIN_SERVICE_SLOT_CHECK(OffsetPosition, 215);
PLUGIN_SERVICE_SLOT_CHECK(SelectCamera, 217);
PLUGIN_SERVICE_SLOT_CHECK(CurrentCamera, 218);
PLUGIN_SERVICE_SLOT_CHECK(SetViewDirection, 227);
PLUGIN_SERVICE_SLOT_CHECK(ShowText, 229);
PLUGIN_SERVICE_SLOT_CHECK(SetPartAnimation, 526);
PLUGIN_LAYOUT_CHECK(sizeof(HostServices) == PLUGIN_SERVICE_SLOTS * sizeof(void*));
PLUGIN_LAYOUT_CHECK(!PLUGIN_HOST_POINTER_SIZE || sizeof(HostServices) == 2148);

/* ------------------------------------------------------------- entry points */

#define PLUGIN_SDK_VERSION 200

/* The entry points' types, as the host looks them up by name. */
typedef int32_t(PLUGIN_CDECL* DLLGetSDKVersionFn)(void);
typedef int32_t(PLUGIN_CDECL* DLLInitPrivateFn)(const void* services, int32_t reference);
typedef int32_t(PLUGIN_CDECL* DLLGetReferenceNumberFn)(void);
typedef int32_t(PLUGIN_CDECL* DLLInitFn)(PluginCallbacks* callbacks, PluginInfo* info, int32_t registration);
typedef void(PLUGIN_CDECL* DLLKillFn)(void);

#endif /* PLUGIN_INTERFACE_H */

/* The declarations a plug-in defines, so that the compiler holds each
 * definition to its type. A host, or a test plug-in that breaks them on
 * purpose, defines PLUGIN_INTERFACE_TYPES_ONLY first. */
#if !defined(PLUGIN_INTERFACE_TYPES_ONLY) && !defined(PLUGIN_INTERFACE_ENTRY_POINTS)
#define PLUGIN_INTERFACE_ENTRY_POINTS
#ifdef __cplusplus
extern "C" {
#endif

/* Called by the host, first or at any time, on its thread. Returns
 * PLUGIN_SDK_VERSION. Touches nothing. */
PLUGIN_EXPORT int32_t PLUGIN_CDECL DLLGetSDKVersion(void);

/* Called by the host once before DLLInit (again only to replace both).
 * services: the host's HostServices, 2148 bytes, valid during this call
 * only: copy the whole table into a static and make every later service call
 * through the copy; never keep the pointer. reference: store it and return it;
 * GetPluginBlock takes it. */
PLUGIN_EXPORT int32_t PLUGIN_CDECL DLLInitPrivate(const void* services, int32_t reference);

/* Called by the host at any time. Returns the stored reference number, 0
 * before DLLInitPrivate. */
PLUGIN_EXPORT int32_t PLUGIN_CDECL DLLGetReferenceNumber(void);

/* Called by the host once, after DLLInitPrivate. callbacks (26 slots) and
 * info (644 bytes) are the host's, valid during this call only. Fill info's
 * texts, store 100 in hostValue, set the callback slots you use (never to
 * NULL), register codes with registration (RegisterCode), and return 1: any
 * other result tells the host the plug-in did not start. Services may be
 * called here, through the copy. */
PLUGIN_EXPORT int32_t PLUGIN_CDECL DLLInit(PluginCallbacks* callbacks, PluginInfo* info, int32_t registration);

/* Called by the host once, at unload; no call follows. Free nothing the host
 * owns; the host's tables are gone. */
PLUGIN_EXPORT void PLUGIN_CDECL DLLKill(void);

#ifdef __cplusplus
}
#endif
#endif /* PLUGIN_INTERFACE_ENTRY_POINTS */
